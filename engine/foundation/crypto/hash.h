#pragma once
// Message digests: `THash` and the MD4 family (MD4, RIPEMD-128, RIPEMD-256),
// which share one 64-byte block buffer and a 64-bit length counter.
//
// Not thread-safe: a hash object is used by one thread at a time.
// Invariants: FCount is the number of bytes hashed since Init; the block
// buffer holds the FCount mod 64 bytes not yet transformed.

#include <memory>

#include "engine/foundation/crypto/protection.h"

class THash;

// A hash class: its name, digest size and factory.
struct THashClassInfo {
  const char* ClassName;
  Integer DigestKeySize;
  std::unique_ptr<THash> (*Create)();
};
using THashClass = const THashClassInfo*;

class THash : public TProtection {
 public:
  using TProtection::TProtection;

  virtual void Init() = 0;
  virtual void Calc(const void* Buffer, Integer Size) = 0;
  virtual void Done() = 0;
  // The digest left by Done.
  virtual const Byte* DigestKey() const = 0;
  virtual Integer DigestKeySize() const = 0;
  virtual THashClass ClassType() const = 0;
  const char* ClassName() const { return ClassType()->ClassName; }

  // The digest in the given string format.
  AnsiString DigestStr(Integer Format) const;
  // Init, Calc over Buffer, Done.
  void CalcBuffer(const void* Buffer, Integer Size);

  // As a protection, a hash digests what passes through it for the actions
  // it has enabled, and leaves the data unchanged.
  void CodeInit(TPAction Action) override;
  void CodeDone(TPAction Action) override;
  void CodeBuf(void* Buffer, Integer Size, TPAction Action) override;
};

class THash_MD4 : public THash {
 public:
  explicit THash_MD4(std::shared_ptr<TProtection> Protection = nullptr);
  ~THash_MD4() override;

  void Init() override;
  void Calc(const void* Buffer, Integer Size) override;
  void Done() override;
  const Byte* DigestKey() const override { return FDigestBytes; }
  Integer DigestKeySize() const override { return 16; }
  THashClass ClassType() const override { return Class(); }
  static THashClass Class();

 protected:
  // Compresses one 64-byte block into FDigest.
  virtual void Transform(const Byte* Block);
  // Words of chaining state that Done writes out (4 for a 16-byte digest).
  virtual int DigestWords() const { return 4; }

  uint32_t FDigest[8] = {};

 private:
  Byte FBuffer[64] = {};
  uint64_t FCount = 0;
  Byte FDigestBytes[32] = {};
};

class THash_RipeMD128 : public THash_MD4 {
 public:
  using THash_MD4::THash_MD4;
  THashClass ClassType() const override { return Class(); }
  static THashClass Class();

 protected:
  void Transform(const Byte* Block) override;
};

class THash_RipeMD256 : public THash_MD4 {
 public:
  explicit THash_RipeMD256(std::shared_ptr<TProtection> Protection = nullptr);
  void Init() override;
  Integer DigestKeySize() const override { return 32; }
  THashClass ClassType() const override { return Class(); }
  static THashClass Class();

 protected:
  void Transform(const Byte* Block) override;
  int DigestWords() const override { return 8; }
};
