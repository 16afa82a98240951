#pragma once
// Rijndael with 128-bit blocks, as standardised for AES. A key of up to 16
// bytes is used as a 128-bit key, up to 24 as 192, longer as 256 (shorter
// keys are filled with zero bytes).
// Thread-safety and invariants: those of TCipher.

#include "engine/foundation/crypto/cipher.h"

class TCipher_Rijndael : public TCipher {
 public:
  explicit TCipher_Rijndael(const AnsiString& Password = "", std::shared_ptr<TProtection> Protection = nullptr);
  TCipherClass ClassType() const override { return Class(); }
  static TCipherClass Class();

  void EncodeBlock(const void* Source, void* Dest) const override;
  void DecodeBlock(const void* Source, void* Dest) const override;
  Integer Rounds() const { return FRounds; }

 protected:
  void SetupKey(const Byte* Key, Integer Size) override;

 private:
  Integer FRounds = 10;
};
