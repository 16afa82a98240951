/*
 * Implements the key set-up, chaining and name registry shared by the block ciphers; derived
 * classes supply SetupKey and the single-block operations. InitKey hashes a text and passes the
 * digest to Init, which wipes the old state, builds the key schedule, sets the vector and only
 * then marks the cipher initialized. The buffer calls then advance FFeedback, so consecutive calls
 * continue one chain until Done sets it back to the vector. The generator state and the class
 * registry are shared by the whole process, each behind its own mutex.
 */
#include "engine/foundation/crypto/cipher.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/foundation/crypto/cipher_rijndael.h"
#include "engine/foundation/crypto/crypto_util.h"
#include "platform/rtl/format.h"

using namespace crypto;

std::atomic<bool> StrictCipherKeySize{false};

namespace crypto {
namespace {

// The largest block of the library (triple DES over 24 bytes) rounded up.
constexpr int kMaxBlock = 32;

std::mutex gRandomLock;
uint32_t gRandomSeed = 0;
bool gRandomSeeded = false;

uint32_t ClockSeed() {
  timespec wall{}, counter{};
  clock_gettime(CLOCK_REALTIME, &wall);
  clock_gettime(CLOCK_MONOTONIC, &counter);
  const uint64_t millisOfDay = (static_cast<uint64_t>(wall.tv_sec) % 86400) * 1000 + wall.tv_nsec / 1000000;
  const uint64_t ticks = static_cast<uint64_t>(counter.tv_sec) * 1000000000u + counter.tv_nsec;
  return static_cast<uint32_t>(millisOfDay) ^ static_cast<uint32_t>(ticks) ^ static_cast<uint32_t>(ticks >> 32);
}

}  // namespace

void RandomFill(void* Buffer, size_t Size) {
  std::lock_guard guard(gRandomLock);
  if (!gRandomSeeded) {
    gRandomSeed = ClockSeed();
    gRandomSeeded = true;
  }
  auto* p = static_cast<uint8_t*>(Buffer);
  uint32_t x = gRandomSeed;
  for (size_t i = 0; i < Size; ++i) {
    // The buffer's old byte is mixed into the low byte of the state, so earlier contents influence
    // the result and the buffer must be initialized. From state 0, an old byte of 1 gives state
    // 0x08088406 and output 8.
    x = ((x & ~0xFFu) | ((x ^ p[i]) & 0xFFu)) * 134775813u + 1;
    p[i] = static_cast<uint8_t>(x >> 24);
  }
  gRandomSeed = x;
}

}  // namespace crypto

// ---- TCipher ----

TCipher::TCipher(TCipherClass Class, std::shared_ptr<TProtection> Protection)
    : TProtection(std::move(Protection)),
      FBufSize(Class->BlockSize),
      FKeySize(Class->MaxKeySize),
      FUserSize(Class->ScheduleSize),
      FHashClass(THash_RipeMD256::Class()),
      FBuffer(static_cast<size_t>(FBufSize)),
      FVector(static_cast<size_t>(FBufSize)),
      FFeedback(static_cast<size_t>(FBufSize)),
      FUser(new uint32_t[static_cast<size_t>(FUserSize + 3) / 4]) {
  // FUser is allocated without initial values, so this gives the schedule its first defined
  // contents.
  TCipher::Wipe();
}

TCipher::~TCipher() { TCipher::Wipe(); }

void TCipher::SetHashClass(THashClass Value) {
  if (!Value) Value = THash_RipeMD256::Class();
  // Choosing the current class again keeps the existing hash object; a real change drops it and
  // Hash() creates the new one on demand.
  if (Value == FHashClass) return;
  FHash.reset();
  FHashClass = Value;
}

THash& TCipher::Hash() {
  if (!FHash) FHash = FHashClass->Create();
  return *FHash;
}

void TCipher::SetFlag(int Index, bool Value) {
  if (Value) FFlags |= 1u << Index;
  else FFlags &= ~(1u << Index);
}

void TCipher::Wipe() {
  SetFlag(0, false);
  SetFlag(1, false);
  // Rounded up to whole words exactly as in the allocation: 10 bytes become 12.
  const size_t userBytes = static_cast<size_t>(FUserSize + 3) / 4 * 4;
  for (int pattern : {0xAA, 0x55}) {
    SecureFill(FBuffer.data(), pattern, FBuffer.size());
    SecureFill(FVector.data(), pattern, FVector.size());
    SecureFill(FFeedback.data(), pattern, FFeedback.size());
    SecureFill(FUser.get(), pattern, userBytes);
  }
  // InitVector enciphers this 0xFF block when the caller gives no vector, so the value affects all
  // later output and must not change.
  std::memset(FVector.data(), 0xFF, FVector.size());
  std::memset(FFeedback.data(), 0xFF, FFeedback.size());
  SecureFill(FBuffer.data(), 0, FBuffer.size());
  SecureFill(FUser.get(), 0, userBytes);
}

void TCipher::Done() {
  // The feedback reached so far is kept in FBuffer before the chain restarts. If the chain has not
  // moved, FBuffer stays as it was.
  if (FFeedback != FVector) {
    FBuffer = FFeedback;
    FFeedback = FVector;
  }
}

// With a null IVector this enciphers the vector in place, so the key schedule must already be
// built. The copy uses memmove because IVector may point at FVector itself.
void TCipher::InitVector(const void* IVector) {
  if (IVector) std::memmove(FVector.data(), IVector, FVector.size());
  else EncodeBlock(FVector.data(), FVector.data());
  FFeedback = FVector;
  SetFlag(1, true);
}

void TCipher::Init(const void* Key, Integer Size, const void* IVector) {
  SetFlag(1, false);
  // The vector may be this cipher's own vector buffer: Wipe sets it to all
  // 0xFF first, which is the vector every page starts from.
  Wipe();
  if (Size < 0) Size = 0;
  if (Size > FKeySize) {
    // The wipe has already happened, so a refused key leaves the cipher uninitialized rather than
    // on its previous key.
    if (StrictCipherKeySize)
      throw ECipherException(
          Format("Length from Encryptionkey is invalid.\r\nKeysize for %s must be to %d-%d bytes",
                 {ClassName(), 0, FKeySize}),
          errCipherKeySize);
    Size = FKeySize;
  }
  SetupKey(static_cast<const Byte*>(Key), Size);
  InitVector(IVector);
  SetFlag(0, true);
}

void TCipher::InitKey(const AnsiString& Key, const void* IVector) {
  THash& hash = Hash();
  hash.Init();
  hash.Calc(Key.data(), static_cast<Integer>(Key.size()));
  hash.Done();
  // A 32-byte digest gives a key of 8 bytes for a cipher limited to 8, and of 32 bytes for one
  // limited to 56. As n never exceeds FKeySize, Init cannot refuse the length.
  const Integer n = std::min(hash.DigestKeySize(), FKeySize);
  // Sets the upper limit for DigestKeySize(), since the whole digest is copied here.
  Byte digest[64];
  std::memcpy(digest, hash.DigestKey(), static_cast<size_t>(hash.DigestKeySize()));
  hash.Init();
  Init(digest, n, IVector);
  // The plain digest must not stay in memory.
  EncodeChained(digest, digest, n, FFeedback.data());
  // Enciphering the digest may have advanced the feedback; without this the first buffer would not
  // start from the vector.
  Done();
  SecureFill(digest, 0, sizeof(digest));
  SetFlag(0, true);
}

void TCipher::CheckInitialized() const {
  if (!Initialized())
    throw ECipherException(Format("%s is not initialized call Init() or InitKey() before.", {ClassName()}),
                           errCipherNotInitialized);
}

void TCipher::CheckMode() const {
  if (FMode != 0)
    throw ECipherException(Format("Cipher mode %d is not supported by %s.", {static_cast<int>(FMode), ClassName()}),
                           errCipherMode);
}

// A stream may be split over several calls only at block boundaries, because a tail does not
// advance the feedback. With 8-byte blocks, 20 bytes may go as 16 and 4, but 10 and 10 give
// different output.
void TCipher::EncodeBuffer(const void* Source, void* Dest, Integer Size) {
  CheckInitialized();
  CheckMode();
  EncodeChained(Source, Dest, Size, FFeedback.data());
}

void TCipher::DecodeBuffer(const void* Source, void* Dest, Integer Size) {
  CheckInitialized();
  CheckMode();
  DecodeChained(Source, Dest, Size, FFeedback.data());
}

void TCipher::EncodeChained(const void* Source, void* Dest, Integer Size, Byte* Feedback) const {
  const auto* s = static_cast<const Byte*>(Source);
  auto* d = static_cast<Byte*>(Dest);
  const size_t B = static_cast<size_t>(FBufSize);
  // Holds one block, so BlockSize must not exceed kMaxBlock.
  Byte work[kMaxBlock];
  size_t left = Size > 0 ? static_cast<size_t>(Size) : 0;
  for (; left >= B; left -= B, s += B, d += B) {
    XorBuffers(s, Feedback, work, B);
    EncodeBlock(work, d);
    XorBuffers(d, Feedback, Feedback, B);
  }
  if (left) {
    EncodeBlock(Feedback, work);
    XorBuffers(s, work, d, left);
  }
  SecureFill(work, 0, sizeof(work));
}

void TCipher::DecodeChained(const void* Source, void* Dest, Integer Size, Byte* Feedback) const {
  const auto* s = static_cast<const Byte*>(Source);
  auto* d = static_cast<Byte*>(Dest);
  const size_t B = static_cast<size_t>(FBufSize);
  Byte work[kMaxBlock], cipherBlock[kMaxBlock];
  size_t left = Size > 0 ? static_cast<size_t>(Size) : 0;
  for (; left >= B; left -= B, s += B, d += B) {
    // When Dest is Source, writing the plain block destroys the cipher block that the feedback
    // update still needs, hence the copy.
    std::memcpy(cipherBlock, s, B);
    DecodeBlock(cipherBlock, work);
    XorBuffers(work, Feedback, d, B);
    XorBuffers(cipherBlock, Feedback, Feedback, B);
  }
  if (left) {
    // The tail is enciphered here too, not deciphered: XOR with the same E(F) bytes undoes itself.
    EncodeBlock(Feedback, work);
    XorBuffers(s, work, d, left);
  }
  SecureFill(work, 0, sizeof(work));
}

void TCipher::CodeInit(TPAction Action) {
  if (!(FFlags & 2))
    throw ECipherException(Format("%s is not initialized call Init() or InitKey() before.", {ClassName()}),
                           errCipherNotInitialized);
  // A wipe runs from random feedback instead of the vector, paCalc leaves the chain where it is,
  // and other actions restart it.
  if (Action == paWipe) RandomFill(FFeedback.data(), FFeedback.size());
  else if (Action != paCalc) Done();
  TProtection::CodeInit(Action);
}

void TCipher::CodeDone(TPAction Action) {
  // The inherited step runs first here but last in CodeInit, so the two nest.
  TProtection::CodeDone(Action);
  if (!(FFlags & 2))
    throw ECipherException(Format("%s is not initialized call Init() or InitKey() before.", {ClassName()}),
                           errCipherNotInitialized);
  if (Action == paWipe) RandomFill(FFeedback.data(), FFeedback.size());
  else if (Action != paCalc) Done();
}

void TCipher::CodeBuf(void* Buffer, Integer Size, TPAction Action) {
  // Decoding undoes encoding in reverse order: encoding runs the inherited step and then the
  // cipher, so decoding must run the cipher first.
  if (Action == paDecode) {
    if (ActionEnabled(Action)) DecodeBuffer(Buffer, Buffer, Size);
    TProtection::CodeBuf(Buffer, Size, Action);
  } else {
    TProtection::CodeBuf(Buffer, Size, Action);
    if (ActionEnabled(Action)) EncodeBuffer(Buffer, Buffer, Size);
  }
}

// ---- Registry by name ----

namespace {

struct TCipherRegistry {
  std::mutex lock;
  std::vector<TCipherClass> classes;
};

TCipherRegistry& CipherRegistry() {
  // Built on first use and never freed, so classes can be registered during static initialization
  // and looked up during shutdown.
  static TCipherRegistry* registry = [] {
    auto* r = new TCipherRegistry;
    r->classes.push_back(TCipher_Rijndael::Class());
    return r;
  }();
  return *registry;
}

bool SameTextAscii(const AnsiString& a, const AnsiString& b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

AnsiString CipherRegistryName(TCipherClass Class) {
  const std::string_view name = Class->ClassName;
  const size_t underscore = name.find('_');
  // "TCipher_3TDES" gives "3TDES"; a name without an underscore only loses a leading "T".
  if (underscore != std::string_view::npos) return AnsiString(name.substr(underscore + 1));
  return AnsiString(name.substr(name.starts_with('T') ? 1 : 0));
}

void RegisterCipher(TCipherClass Class) {
  if (!Class) return;
  TCipherRegistry& r = CipherRegistry();
  std::lock_guard guard(r.lock);
  // Registering a class twice keeps its first position, which matters because CipherByName returns
  // the earliest match.
  if (std::find(r.classes.begin(), r.classes.end(), Class) == r.classes.end()) r.classes.push_back(Class);
}

void UnregisterCipher(TCipherClass Class) {
  TCipherRegistry& r = CipherRegistry();
  std::lock_guard guard(r.lock);
  r.classes.erase(std::remove(r.classes.begin(), r.classes.end(), Class), r.classes.end());
}

// Ignores case and returns nullptr for an unknown name. The pointer is used after the lock is
// released, so a class record must outlive its registration.
TCipherClass CipherByName(const AnsiString& Name) {
  TCipherRegistry& r = CipherRegistry();
  std::lock_guard guard(r.lock);
  for (TCipherClass cls : r.classes)
    if (SameTextAscii(CipherRegistryName(cls), Name)) return cls;
  return nullptr;
}
