#include "engine/foundation/crypto/page_cipher.h"

#include <list>
#include <mutex>
#include <string>

#include "engine/foundation/crypto/cipher_blowfish.h"
#include "engine/foundation/crypto/cipher_des.h"
#include "engine/foundation/crypto/cipher_rijndael.h"
#include "engine/foundation/crypto/cipher_square.h"
#include "engine/foundation/crypto/cipher_twofish.h"
#include "engine/foundation/crypto/crypto_util.h"

const char* const CryptoAlgorithmNames[CryptoAlgorithmCount] = {
    "Rijndael_128", "Rijndael_256", "DES_Single", "DES_Triple", "Blowfish", "Twofish_128", "Twofish_256", "Square"};

namespace crypto {
namespace {

struct TRow {
  TCipherClass (*cipher)();
  THashClass (*hash)();
};

const TRow kRows[CryptoAlgorithmCount] = {
    {TCipher_Rijndael::Class, THash_RipeMD128::Class}, {TCipher_Rijndael::Class, THash_RipeMD256::Class},
    {TCipher_1DES::Class, THash_RipeMD128::Class},     {TCipher_3TDES::Class, THash_RipeMD128::Class},
    {TCipher_Blowfish::Class, THash_RipeMD256::Class}, {TCipher_Twofish::Class, THash_RipeMD128::Class},
    {TCipher_Twofish::Class, THash_RipeMD256::Class},  {TCipher_Square::Class, THash_RipeMD128::Class},
};

// A few passwords are in use at a time (one per open database); the bound
// only keeps a long-running process from collecting old keys.
constexpr size_t kCacheEntries = 16;

struct TEntry {
  Byte id;
  std::string password;
  std::shared_ptr<const TCipher> cipher;
};

class TKeyCache {
 public:
  std::shared_ptr<const TCipher> Get(Byte id, const AnsiString& password) {
    {
      std::lock_guard guard(lock_);
      for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->id == id && it->password == password) {
          entries_.splice(entries_.begin(), entries_, it);
          return entries_.front().cipher;
        }
    }
    // Built outside the lock: a Blowfish or Twofish schedule takes a while.
    std::shared_ptr<const TCipher> cipher = CreateCryptoCipher(id, password);
    std::lock_guard guard(lock_);
    entries_.push_front(TEntry{id, password, cipher});
    while (entries_.size() > kCacheEntries) {
      SecureFill(entries_.back().password.data(), 0, entries_.back().password.size());
      entries_.pop_back();
    }
    return cipher;
  }

  void Clear() {
    std::lock_guard guard(lock_);
    for (auto& e : entries_) SecureFill(e.password.data(), 0, e.password.size());
    entries_.clear();
  }

 private:
  std::mutex lock_;
  std::list<TEntry> entries_;
};

TKeyCache& KeyCache() {
  static TKeyCache* cache = new TKeyCache;
  return *cache;
}

template <bool Encrypt>
void CodeBuffer(Byte CryptoId, void* Buffer, Integer Size, const AnsiString& Password) {
  if (CryptoId >= CryptoAlgorithmCount || Size <= 0) return;
  const std::shared_ptr<const TCipher> cipher = KeyCache().Get(CryptoId, Password);
  Byte feedback[32];
  std::memcpy(feedback, cipher->Feedback(), static_cast<size_t>(cipher->BufSize()));
  if (Encrypt) cipher->EncodeChained(Buffer, Buffer, Size, feedback);
  else cipher->DecodeChained(Buffer, Buffer, Size, feedback);
  SecureFill(feedback, 0, sizeof(feedback));
}

}  // namespace
}  // namespace crypto

TCipherClass CryptoAlgorithmCipher(Byte CryptoId) {
  return CryptoId < CryptoAlgorithmCount ? crypto::kRows[CryptoId].cipher() : nullptr;
}

THashClass CryptoAlgorithmHash(Byte CryptoId) {
  return CryptoId < CryptoAlgorithmCount ? crypto::kRows[CryptoId].hash() : nullptr;
}

std::unique_ptr<TCipher> CreateCryptoCipher(Byte CryptoId, const AnsiString& Password) {
  if (CryptoId >= CryptoAlgorithmCount) return nullptr;
  // The password given to the constructor keys it once with the default
  // hash; the row's hash then replaces that key. Handing InitKey the
  // cipher's own vector buffer, which the key set-up has just filled with
  // 0xFF, makes every page start from the all-0xFF vector.
  std::unique_ptr<TCipher> cipher = CryptoAlgorithmCipher(CryptoId)->Create(Password);
  cipher->SetHashClass(CryptoAlgorithmHash(CryptoId));
  cipher->InitKey(Password, cipher->Vector());
  return cipher;
}

void EncryptBuffer(Byte CryptoId, void* Buffer, Integer Size, const AnsiString& Password) {
  crypto::CodeBuffer<true>(CryptoId, Buffer, Size, Password);
}

void DecryptBuffer(Byte CryptoId, void* Buffer, Integer Size, const AnsiString& Password) {
  crypto::CodeBuffer<false>(CryptoId, Buffer, Size, Password);
}

void ClearCryptoKeyCache() { crypto::KeyCache().Clear(); }
