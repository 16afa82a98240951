#pragma once
// Square: 16-byte blocks, a 16-byte key (a shorter key is filled with zero
// bytes), eight rounds. The block is a 4x4 byte matrix stored row by row.
// Thread-safety and invariants: those of TCipher.

#include "engine/foundation/crypto/cipher.h"

class TCipher_Square : public TCipher {
 public:
  explicit TCipher_Square(const AnsiString& Password = "", std::shared_ptr<TProtection> Protection = nullptr);
  TCipherClass ClassType() const override { return Class(); }
  static TCipherClass Class();

  void EncodeBlock(const void* Source, void* Dest) const override;
  void DecodeBlock(const void* Source, void* Dest) const override;

 protected:
  void SetupKey(const Byte* Key, Integer Size) override;
};
