#pragma once
// The engine's crypto algorithm ids (stored in the database file) and the
// page coding built on them: for id n, the cipher of row n keyed with the
// row's hash of the password, every page starting from the vector of all
// 0xFF bytes, in chaining mode 0. Ids 8 and above leave the buffer alone.
//
// Keyed ciphers are cached per (password, id), so coding a page neither
// re-hashes the password nor rebuilds the key schedule; the output is the
// same as building the cipher afresh for every page. The cache is bounded,
// guarded by a mutex, and its ciphers are only read (each call keeps its own
// feedback), so page coding is safe from any thread.
//
// Security properties are those of the stored format: unsalted single-hash
// keys, a fixed starting vector and length-preserving coding; a wrong
// password is caught only by the caller's CRC check.

#include <memory>

#include "engine/foundation/crypto/cipher.h"
#include "engine/foundation/crypto/hash.h"

enum TABSCryptoAlgorithm : Byte {
  craRijndael_128 = 0,
  craRijndael_256 = 1,
  craDES_Single = 2,
  craDES_Triple = 3,
  craBlowfish = 4,
  craTwofish_128 = 5,
  craTwofish_256 = 6,
  craSquare = 7,
};

constexpr int CryptoAlgorithmCount = 8;

// The password of a database as the dataset layer hands it to the engine:
// the password text (ANSI bytes) and the crypto algorithm id it is used with.
struct TABSPassword {
  AnsiString Password;
  Byte CryptoAlgorithm = craRijndael_128;
};

// The names in id order: "Rijndael_128" .. "Square".
extern const char* const CryptoAlgorithmNames[CryptoAlgorithmCount];

// The cipher and key-hash classes of an id; nullptr for ids 8 and above.
TCipherClass CryptoAlgorithmCipher(Byte CryptoId);
THashClass CryptoAlgorithmHash(Byte CryptoId);

// A new cipher of the id's row, keyed from Password with the row's hash and
// the vector of all 0xFF bytes; nullptr for ids 8 and above.
std::unique_ptr<TCipher> CreateCryptoCipher(Byte CryptoId, const AnsiString& Password);

// Enciphers or deciphers Size bytes in place. Password is the text's ANSI
// bytes (code page 1250), hashed without terminator.
void EncryptBuffer(Byte CryptoId, void* Buffer, Integer Size, const AnsiString& Password);
void DecryptBuffer(Byte CryptoId, void* Buffer, Integer Size, const AnsiString& Password);

// Drops (and wipes) every cached key schedule.
void ClearCryptoKeyCache();
