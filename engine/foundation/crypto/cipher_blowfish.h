#pragma once
// Blowfish: 8-byte blocks read as two big-endian words, keys of 1 to 56
// bytes (an empty key leaves the initial digits of pi unchanged).
// Thread-safety and invariants: those of TCipher.

#include "engine/foundation/crypto/cipher.h"

class TCipher_Blowfish : public TCipher {
 public:
  explicit TCipher_Blowfish(const AnsiString& Password = "", std::shared_ptr<TProtection> Protection = nullptr);
  TCipherClass ClassType() const override { return Class(); }
  static TCipherClass Class();

  void EncodeBlock(const void* Source, void* Dest) const override;
  void DecodeBlock(const void* Source, void* Dest) const override;

 protected:
  void SetupKey(const Byte* Key, Integer Size) override;
};
