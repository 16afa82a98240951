#pragma once
// Twofish: 16-byte blocks, keys of 128, 192 or 256 bits (a shorter key is
// filled with zero bytes up to the next of these sizes). The schedule holds
// the 40 round subkeys and the four key-dependent S-boxes already combined
// with the MDS matrix.
// Thread-safety and invariants: those of TCipher.

#include "engine/foundation/crypto/cipher.h"

class TCipher_Twofish : public TCipher {
 public:
  explicit TCipher_Twofish(const AnsiString& Password = "", std::shared_ptr<TProtection> Protection = nullptr);
  TCipherClass ClassType() const override { return Class(); }
  static TCipherClass Class();

  void EncodeBlock(const void* Source, void* Dest) const override;
  void DecodeBlock(const void* Source, void* Dest) const override;

 protected:
  void SetupKey(const Byte* Key, Integer Size) override;
};
