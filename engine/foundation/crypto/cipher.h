#pragma once
// `TCipher`: a block cipher whose key is set up through a hash, coding
// buffers in the library's chaining mode 0.
//
// Mode 0, with B the block size and F the feedback (F starts as the vector):
//   encode each whole block S: D := E(S xor F); F := D xor F
//   decode each whole block S: D := D(S) xor F; F := S xor F
//   a tail of t < B bytes, both ways: D := S xor the first t bytes of E(F);
//   F is left as it is.
// The length never changes. The other mode values (1-7) name chaining modes
// this library does not provide; coding in them raises ECipherException.
//
// Not thread-safe: one cipher object is used by one thread at a time, except
// that the const members (EncodeBlock, DecodeBlock, EncodeChained,
// DecodeChained) only read the key schedule and may run concurrently on a
// keyed cipher that nobody changes.
// Invariants: the vector, feedback and work buffer are one block each; the
// key schedule is UserSize() bytes; flag bit 0 (initialized) implies a key
// schedule built by Init, flag bit 1 (vector set) a vector set by InitVector.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/crypto/hash.h"
#include "engine/foundation/crypto/protection.h"

class ECipherException : public Exception {
 public:
  ECipherException(std::string Msg, Integer Code) : Exception(std::move(Msg)), ErrorCode(Code) {}
  Integer ErrorCode;
};

// Error codes of ECipherException.
constexpr Integer errCipherKeySize = 2;
constexpr Integer errCipherNotInitialized = 3;
constexpr Integer errCipherMode = 4;

class TCipher;

// A cipher class: its name, sizes (block, maximum key, key schedule, in
// bytes) and factory (a non-empty password is set as the key at once).
struct TCipherClassInfo {
  const char* ClassName;
  Integer BlockSize;
  Integer MaxKeySize;
  Integer ScheduleSize;
  std::unique_ptr<TCipher> (*Create)(const AnsiString& Password);
};
using TCipherClass = const TCipherClassInfo*;

// When set, a key longer than the cipher's maximum is refused (code 2);
// otherwise it is cut to the maximum. Off by default.
extern std::atomic<bool> StrictCipherKeySize;

class TCipher : public TProtection {
 public:
  ~TCipher() override;

  virtual TCipherClass ClassType() const = 0;
  const char* ClassName() const { return ClassType()->ClassName; }
  Integer BufSize() const { return FBufSize; }
  Integer KeySize() const { return FKeySize; }
  Integer UserSize() const { return FUserSize; }

  Byte GetMode() const { return FMode; }
  void SetMode(Byte Value) { FMode = Value; }
  THashClass GetHashClass() const { return FHashClass; }
  // nullptr selects the default hash class (RIPEMD-256).
  void SetHashClass(THashClass Value);
  // The key hash, created on first use.
  THash& Hash();

  bool Initialized() const { return (FFlags & 1) != 0; }
  Cardinal GetFlags() const { return FFlags; }
  const Byte* Vector() const { return FVector.data(); }
  Byte* Vector() { return FVector.data(); }
  const Byte* Feedback() const { return FFeedback.data(); }

  // Key set-up from a text: the key is the hash of the text's bytes, cut to
  // KeySize(). IVector: one block to copy into the vector, or nullptr to
  // use the vector (all 0xFF) enciphered with the new key.
  void InitKey(const AnsiString& Key, const void* IVector);
  // Key set-up from raw key bytes (Size < 0 counts as 0).
  void Init(const void* Key, Integer Size, const void* IVector);
  // Restarts the chaining: feedback := vector.
  virtual void Done();
  // Forgets key and vector: flags cleared, buffers overwritten, then vector
  // and feedback all 0xFF, work buffer and key schedule all 0.
  virtual void Wipe();

  // Source and Dest may be the same buffer.
  void EncodeBuffer(const void* Source, void* Dest, Integer Size);
  void DecodeBuffer(const void* Source, void* Dest, Integer Size);

  // One block with the current key schedule. Source and Dest may be equal.
  virtual void EncodeBlock(const void* Source, void* Dest) const = 0;
  virtual void DecodeBlock(const void* Source, void* Dest) const = 0;

  // Mode 0 over a feedback block held by the caller (updated in place), so
  // that one keyed cipher can serve concurrent callers. REQUIRES: the cipher
  // is initialized; Feedback has BufSize() bytes.
  void EncodeChained(const void* Source, void* Dest, Integer Size, Byte* Feedback) const;
  void DecodeChained(const void* Source, void* Dest, Integer Size, Byte* Feedback) const;

  void CodeInit(TPAction Action) override;
  void CodeDone(TPAction Action) override;
  void CodeBuf(void* Buffer, Integer Size, TPAction Action) override;

 protected:
  TCipher(TCipherClass Class, std::shared_ptr<TProtection> Protection);

  // Builds the key schedule from Size (0..KeySize()) key bytes.
  virtual void SetupKey(const Byte* Key, Integer Size) = 0;
  void SetFlag(int Index, bool Value);
  void InitVector(const void* IVector);

  // The key schedule: UserSize() bytes as 32-bit words.
  uint32_t* Schedule() { return FUser.get(); }
  const uint32_t* Schedule() const { return FUser.get(); }

 private:
  void CheckInitialized() const;
  void CheckMode() const;

  Integer FBufSize;
  Integer FKeySize;
  Integer FUserSize;
  Byte FMode = 0;
  Cardinal FFlags = 0;
  THashClass FHashClass;
  std::unique_ptr<THash> FHash;
  std::vector<Byte> FBuffer;    // work buffer
  std::vector<Byte> FVector;
  std::vector<Byte> FFeedback;
  std::unique_ptr<uint32_t[]> FUser;  // key schedule
};

// The registry of cipher classes by name ("Rijndael" for TCipher_Rijndael:
// the class name less "T" and everything up to the first "_"). Start-up
// registers TCipher_Rijndael.
void RegisterCipher(TCipherClass Class);
void UnregisterCipher(TCipherClass Class);
TCipherClass CipherByName(const AnsiString& Name);
AnsiString CipherRegistryName(TCipherClass Class);

namespace crypto {
// The library's pseudo-random fill (a linear congruential generator seeded
// once from the clocks); not for secrets.
void RandomFill(void* Buffer, size_t Size);
}  // namespace crypto
