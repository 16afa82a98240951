#include "engine/foundation/memory_manager.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/own_error_codes.h"
#include "platform/rtl/memory_status.h"

constinit TABSMemoryManager MemoryManager;

namespace engine_foundation {
namespace {

constexpr uint32_t kSignature = 0xACCACCAC;
constexpr uint32_t kGuard = 0xACCEACCE;
// What a block costs the caller's view of memory (header 9, guard 4); the
// method table is searched with user size + this.
constexpr Int64 kLogicalOverhead = 13;
// Physical prefix in front of the user data: the 9-byte header at its end.
constexpr size_t kPrefix = 16;
constexpr size_t kSizeOffset = 9;    // before the user data
constexpr size_t kMethodOffset = 5;  // before the user data
constexpr size_t kSignatureOffset = 4;
constexpr size_t kGuardSize = 4;

struct MethodRecord {
  Int64 MaxSize;
  Byte Method;
};
constexpr MethodRecord kMethodTable[4] = {{726, 0}, {64500, 2}, {1048576, 0}, {2147483647, 2}};
constexpr Byte kDefaultMethod = 2;

Byte ChooseMethod(Int64 Total) {
  for (int i = 3; i >= 0; --i)
    if (kMethodTable[i].MaxSize >= Total) return kMethodTable[i].Method;
  return kDefaultMethod;
}

void PutU32(Byte* p, uint32_t v) {
  p[0] = static_cast<Byte>(v);
  p[1] = static_cast<Byte>(v >> 8);
  p[2] = static_cast<Byte>(v >> 16);
  p[3] = static_cast<Byte>(v >> 24);
}

uint32_t GetU32(const Byte* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

size_t PhysicalSize(uint32_t UserSize) { return kPrefix + UserSize + kGuardSize; }

Byte* Allocate(Byte Method, size_t Bytes) {
  switch (Method) {
    case 0:
    case 2:  // the global heap is the process heap here
      return static_cast<Byte*>(std::malloc(Bytes));
    case 1: {
      void* p = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      return p == MAP_FAILED ? nullptr : static_cast<Byte*>(p);
    }
    default:
      throw EABSException(30340, "Unknown GetMem method type: %d", {static_cast<int>(Method)});
  }
}

void Release(Byte Method, Byte* Block, size_t Bytes) {
  if (Method == 1)
    munmap(Block, Bytes);
  else
    std::free(Block);
}

bool HasSignature(const void* P) {
  return GetU32(static_cast<const Byte*>(P) - kSignatureOffset) == kSignature;
}

}  // namespace
}  // namespace engine_foundation

using namespace engine_foundation;

void TABSMemoryManager::Reserve(Integer Size) {
  // The bytes are reserved against the limit in one atomic step.
  Integer limit = FMemoryLimit.load();
  if (limit > 0) {
    Int64 current = FAllocatedSize.load();
    do {
      if (current + Size > limit)
        throw EABSException(30004, "Memory limit exceeded (Limit = %d bytes)", {limit});
    } while (!FAllocatedSize.compare_exchange_weak(current, current + Size));
  } else {
    FAllocatedSize.fetch_add(Size);
  }
}

namespace {

// Writes the header and the guard of a block of UserSize bytes; the user
// data.
Byte* Frame(Byte* Block, uint32_t UserSize, Byte Method) {
  Byte* user = Block + kPrefix;
  PutU32(user - kSizeOffset, UserSize);
  user[-static_cast<ptrdiff_t>(kMethodOffset)] = Method;
  PutU32(user - kSignatureOffset, kSignature);
  PutU32(user + UserSize, kGuard);
  return user;
}

}  // namespace

void* TABSMemoryManager::DoGetMem(Integer Size) {
  if (Size == 0) throw EABSException(30286, "Cannot allocate 0 bytes");
  // Sizes often come from files; a negative one is as wrong as 0.
  if (Size < 0) throw EABSException(abs_error::kNegativeAllocation, "Cannot allocate %d bytes", {Size});
  Reserve(Size);
  const uint32_t userSize = static_cast<uint32_t>(Size);
  const Byte method = ChooseMethod(Int64{Size} + kLogicalOverhead);
  Byte* block = nullptr;
  if (Size == MemoryChunkSize && method != 1) block = TakeCachedChunk();
  try {
    if (block == nullptr) block = Allocate(method, PhysicalSize(userSize));
  } catch (...) {
    FAllocatedSize.fetch_sub(Size);
    throw;
  }
  if (block == nullptr) {
    FAllocatedSize.fetch_sub(Size);
    throw EABSException(abs_error::kOutOfMemory, "Out of memory: cannot allocate %d bytes", {Size});
  }
  return Frame(block, userSize, method);
}

void TABSMemoryManager::DoFreeMem(void*& P, Integer InvalidPointerCode, bool Keep) {
  if (P == nullptr) return;
  if (!HasSignature(P)) throw EABSException(InvalidPointerCode, "Invalid pointer");
  Byte* user = static_cast<Byte*>(P);
  const uint32_t userSize = GetU32(user - kSizeOffset);
  const Byte method = user[-static_cast<ptrdiff_t>(kMethodOffset)];
  const bool overrun = GetU32(user + userSize) != kGuard;
  FAllocatedSize.fetch_sub(userSize);
  // A second free of the same pointer must not find a signature.
  PutU32(user - kSignatureOffset, 0);
  const bool kept = Keep && userSize == static_cast<uint32_t>(MemoryChunkSize) && method != 1 && !overrun &&
                    CacheChunk(user - kPrefix);
  if (!kept) Release(method, user - kPrefix, PhysicalSize(userSize));
  P = nullptr;
  if (overrun) throw EABSException(30137, "Memory overrun detected");
}

Byte* TABSMemoryManager::TakeCachedChunk() {
  if (FCachedChunkBytes.load(std::memory_order_relaxed) == 0) return nullptr;
  std::lock_guard<TSpinLock> lock(FChunkLock);
  Byte* block = FCachedChunks;
  if (block == nullptr) return nullptr;
  std::memcpy(&FCachedChunks, block + kPrefix, sizeof FCachedChunks);
  FCachedChunkBytes.fetch_sub(MemoryChunkSize);
  return block;
}

bool TABSMemoryManager::CacheChunk(Byte* Block) {
  if (FChunkCacheLimit < 0) {
    // Read once, outside the lock: the figure only bounds the cache.
    const Int64 limit = GetAvailableMemory() / 10;
    std::lock_guard<TSpinLock> lock(FChunkLock);
    if (FChunkCacheLimit < 0) FChunkCacheLimit = limit;
  }
  std::lock_guard<TSpinLock> lock(FChunkLock);
  if (FClosed || FCachedChunkBytes.load() + MemoryChunkSize > FChunkCacheLimit) return false;
  std::memcpy(Block + kPrefix, &FCachedChunks, sizeof FCachedChunks);
  FCachedChunks = Block;
  FCachedChunkBytes.fetch_add(MemoryChunkSize);
  return true;
}

void TABSMemoryManager::ReleaseCachedChunks() {
  Byte* list;
  {
    std::lock_guard<TSpinLock> lock(FChunkLock);
    list = FCachedChunks;
    FCachedChunks = nullptr;
    FCachedChunkBytes.store(0);
  }
  while (list != nullptr) {
    Byte* next;
    std::memcpy(&next, list + kPrefix, sizeof next);
    Release(2, list, PhysicalSize(static_cast<uint32_t>(MemoryChunkSize)));
    list = next;
  }
}

void TABSMemoryManager::ReleaseFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void TABSMemoryManager::SetChunkCacheLimit(Int64 Bytes) {
  {
    std::lock_guard<TSpinLock> lock(FChunkLock);
    FChunkCacheLimit = std::max<Int64>(Bytes, 0);
  }
  if (Bytes <= 0) ReleaseCachedChunks();
}

TABSMemoryManager::~TABSMemoryManager() {
  {
    std::lock_guard<TSpinLock> lock(FChunkLock);
    FClosed = true;
  }
  ReleaseCachedChunks();
}

void* TABSMemoryManager::GetMem(Integer Size) {
  FGetMemCount.fetch_add(1, std::memory_order_relaxed);
  return DoGetMem(Size);
}

void* TABSMemoryManager::AllocMem(Integer Size) {
  FAllocMemCount.fetch_add(1, std::memory_order_relaxed);
  void* p = DoGetMem(Size);
  std::memset(p, 0, static_cast<size_t>(Size));
  return p;
}

void TABSMemoryManager::FreeMem(void*& P) {
  FFreeMemCount.fetch_add(1, std::memory_order_relaxed);
  DoFreeMem(P, 30001);
}

void TABSMemoryManager::ReleaseMem(void*& P) {
  FFreeMemCount.fetch_add(1, std::memory_order_relaxed);
  DoFreeMem(P, 30001, false);
}

void TABSMemoryManager::ReallocMem(void*& P, Integer NewSize, bool ZeroFill) {
  FReallocMemCount.fetch_add(1, std::memory_order_relaxed);
  if (P == nullptr || !HasSignature(P)) throw EABSException(30002, "Invalid pointer");
  Byte* user = static_cast<Byte*>(P);
  const Integer oldSize = static_cast<Integer>(GetU32(user - kSizeOffset));
  const Byte method = user[-static_cast<ptrdiff_t>(kMethodOffset)];
  // An overrun block's bytes cannot be trusted: it is released and the
  // caller is left with nil.
  if (GetU32(user + oldSize) != kGuard) DoFreeMem(P, 30001);
  if (NewSize == 0) throw EABSException(30286, "Cannot allocate 0 bytes");
  if (NewSize < 0) throw EABSException(abs_error::kNegativeAllocation, "Cannot allocate %d bytes", {NewSize});
  if (method == 1) {
    // A mapped block moves: a new block, the common prefix, the old freed.
    void* fresh = DoGetMem(NewSize);
    std::memcpy(fresh, P, static_cast<size_t>(std::min(NewSize, oldSize)));
    if (ZeroFill && oldSize < NewSize)
      std::memset(static_cast<Byte*>(fresh) + oldSize, 0, static_cast<size_t>(NewSize - oldSize));
    DoFreeMem(P, 30001);
    P = fresh;
    return;
  }
  if (NewSize > oldSize) Reserve(NewSize - oldSize);
  // The heap resizes in place where it can, and remaps a large block
  // instead of copying it.
  auto* block = static_cast<Byte*>(std::realloc(user - kPrefix, PhysicalSize(static_cast<uint32_t>(NewSize))));
  if (block == nullptr) {
    if (NewSize > oldSize) FAllocatedSize.fetch_sub(NewSize - oldSize);
    throw EABSException(abs_error::kOutOfMemory, "Out of memory: cannot allocate %d bytes", {NewSize});
  }
  if (NewSize < oldSize) FAllocatedSize.fetch_sub(oldSize - NewSize);
  Byte* fresh = Frame(block, static_cast<uint32_t>(NewSize), method);
  if (ZeroFill && oldSize < NewSize) std::memset(fresh + oldSize, 0, static_cast<size_t>(NewSize - oldSize));
  P = fresh;
}

Integer TABSMemoryManager::GetMemSize(const void* P) const {
  if (P == nullptr) return 0;
  if (!HasSignature(P)) throw EABSException(30005, "Invalid pointer");
  return static_cast<Integer>(GetU32(static_cast<const Byte*>(P) - kSizeOffset));
}

Integer TABSMemoryManager::GetAvailableMemory() {
  TMemoryStatus status;
  GlobalMemoryStatus(status);
  const Integer result =
      static_cast<Integer>(std::min<Cardinal>(status.dwAvailPhys, std::numeric_limits<Integer>::max()));
  FAvailableMemory.store(result);
  Integer limit = FMemoryLimit.load();
  if (limit > 0 && limit < result) return limit;
  return result;
}

void SafeMove(const void* Source, void* Dest, Integer Count) {
  // Closely overlapping ranges are the reason this routine exists; memmove
  // gives exactly the result of a copy through a separate buffer for every
  // overlap.
  if (Count > 0) std::memmove(Dest, Source, static_cast<size_t>(Count));
}
