#pragma once
// DES and its triple forms.
//
// TCipher_1DES: DES (FIPS 46-3) on 8-byte blocks with an 8-byte key (parity
// bits ignored; a shorter key is filled with zero bytes).
// TCipher_3DES: DES-EDE on 8-byte blocks with three keys, the three 8-byte
// parts of a zero-filled 24-byte key buffer: encrypt with K1, decrypt with
// K2, encrypt with K3; decryption runs the inverses in reverse order.
// TCipher_3TDES: the same three stages over a 24-byte block of three DES
// blocks; see cipher_des.cpp for how the blocks mix between stages.
// Thread-safety and invariants: those of TCipher.

#include "engine/foundation/crypto/cipher.h"

class TCipher_1DES : public TCipher {
 public:
  explicit TCipher_1DES(const AnsiString& Password = "", std::shared_ptr<TProtection> Protection = nullptr);
  TCipherClass ClassType() const override { return Class(); }
  static TCipherClass Class();

  void EncodeBlock(const void* Source, void* Dest) const override;
  void DecodeBlock(const void* Source, void* Dest) const override;

 protected:
  TCipher_1DES(TCipherClass Class, std::shared_ptr<TProtection> Protection);
  void SetupKey(const Byte* Key, Integer Size) override;
};

class TCipher_3DES : public TCipher_1DES {
 public:
  explicit TCipher_3DES(const AnsiString& Password = "", std::shared_ptr<TProtection> Protection = nullptr);
  TCipherClass ClassType() const override { return Class(); }
  static TCipherClass Class();

  void EncodeBlock(const void* Source, void* Dest) const override;
  void DecodeBlock(const void* Source, void* Dest) const override;

 protected:
  TCipher_3DES(TCipherClass Class, std::shared_ptr<TProtection> Protection);
  void SetupKey(const Byte* Key, Integer Size) override;
};

class TCipher_3TDES : public TCipher_3DES {
 public:
  explicit TCipher_3TDES(const AnsiString& Password = "", std::shared_ptr<TProtection> Protection = nullptr);
  TCipherClass ClassType() const override { return Class(); }
  static TCipherClass Class();

  void EncodeBlock(const void* Source, void* Dest) const override;
  void DecodeBlock(const void* Source, void* Dest) const override;
};
