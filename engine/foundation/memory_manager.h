#pragma once
// The engine memory manager: every buffer the engine allocates (values,
// records, pages, stream blocks) comes from the one global `MemoryManager`.
//
// Each block carries a header and a trailing guard so that the manager can
// recognise its own blocks, notice a write past the end of a block when the
// block is freed, keep an exact running total of the user bytes allocated and
// enforce an optional limit on that total.
//
// Block layout around the pointer P handed to callers:
//   P - 9 : user size, u32 little-endian
//   P - 5 : allocation method (0 heap, 1 page mapping, 2 global heap)
//   P - 4 : signature 0xACCACCAC
//   P     : user bytes
//   P + n : guard 0xACCEACCE
// The header sits at the end of a 16-byte prefix so that user data is
// 16-byte aligned; the relative positions above never change.
//
// Blocks of exactly MemoryChunkSize user bytes (the unit in which result
// tables store their rows) are kept when freed, up to a bound, and handed
// out again: a query that runs again reuses memory already in use by the
// process instead of taking it from the system and faulting it in afresh.
// ReallocMem grows or shrinks a block where it lies when the heap can (a
// large block is remapped rather than copied).
//
// Thread-safety: every operation may be called from any thread. The running
// total and the limit check are one atomic step, so concurrent allocations
// can never pass the limit together. The call counters are statistics; the
// kept chunks are guarded by a lock of their own.
// Invariant: the allocated size equals the sum of the user sizes of all live
// blocks (kept chunks are not live).

#include <atomic>

#include "platform/rtl/types.h"

// The user size of the blocks the manager keeps for reuse when freed.
constexpr Integer MemoryChunkSize = 256 * 1024;

class TABSMemoryManager {
 public:
  constexpr TABSMemoryManager() = default;
  // Releases the kept chunks; blocks freed later are released at once.
  ~TABSMemoryManager();
  TABSMemoryManager(const TABSMemoryManager&) = delete;
  TABSMemoryManager& operator=(const TABSMemoryManager&) = delete;

  // A new block of Size user bytes, contents undefined. Size must be at
  // least 1 (30286); with a limit set the total may not pass it (30004).
  void* GetMem(Integer Size);
  // GetMem, then the user bytes are zeroed.
  void* AllocMem(Integer Size);
  // Releases a block of this manager and sets P to nil. A wrong signature
  // raises 30001 and releases nothing; an overwritten guard raises 30137
  // after the block is released and P is nil. A nil P is left alone.
  void FreeMem(void*& P);
  template <class T>
  void FreeMem(T*& P) {
    AsVoid(P, [this](void*& v) { FreeMem(v); });
  }
  // FreeMem that gives a chunk back to the system instead of keeping it: for
  // memory whose bytes moved to a file, which would otherwise stay resident.
  void ReleaseMem(void*& P);
  template <class T>
  void ReleaseMem(T*& P) {
    AsVoid(P, [this](void*& v) { ReleaseMem(v); });
  }
  // Resizes the block to NewSize user bytes, keeping the common prefix
  // (the block may move); with ZeroFill the bytes beyond the old size are
  // zeroed. A refused size (30286, 30004) or a failed allocation leaves the
  // block as it was.
  void ReallocMem(void*& P, Integer NewSize, bool ZeroFill = false);
  template <class T>
  void ReallocMem(T*& P, Integer NewSize, bool ZeroFill = false) {
    void* v = P;
    struct Back { T*& p; void*& v; ~Back() { p = static_cast<T*>(v); } } back{P, v};
    ReallocMem(v, NewSize, ZeroFill);
  }
  template <class T>
  void ReallocMemZeroed(T*& P, Integer NewSize) { ReallocMem(P, NewSize, true); }
  // The user size of a block; 0 for nil; a wrong signature raises 30005.
  Integer GetMemSize(const void* P) const;
  // Available physical memory, or the limit when one is set and smaller.
  Integer GetAvailableMemory();

  Integer GetMemoryLimit() const { return FMemoryLimit.load(); }
  // 0 means no limit.
  void SetMemoryLimit(Integer Limit) { FMemoryLimit.store(Limit); }
  Int64 GetAllocatedSize() const { return FAllocatedSize.load(); }
  Integer GetLastAvailableMemory() const { return FAvailableMemory.load(); }
  Cardinal GetAllocMemCount() const { return FAllocMemCount.load(std::memory_order_relaxed); }
  Cardinal GetGetMemCount() const { return FGetMemCount.load(std::memory_order_relaxed); }
  Cardinal GetFreeMemCount() const { return FFreeMemCount.load(std::memory_order_relaxed); }
  Cardinal GetReallocMemCount() const { return FReallocMemCount.load(std::memory_order_relaxed); }

  // Gives the memory of freed blocks that the process heap keeps back to
  // the system (whole pages of it, wherever they lie), for a cache that
  // shrank to make room for other memory: without it the heap would keep
  // the cache's old size resident beside the memory the room was made for.
  // Costs a walk over the heap's free blocks.
  void ReleaseFreedMemory();
  // The most bytes of freed chunks kept for reuse; 0 keeps none (and
  // releases those kept). The default is a tenth of the physical memory
  // available when the first chunk is freed, as much as result tables keep
  // in memory before they move to files.
  void SetChunkCacheLimit(Int64 Bytes);
  Int64 GetCachedChunkBytes() const { return FCachedChunkBytes.load(); }

 private:
  // Free(v) on P as a void*, P following v (nil) even when Free raises.
  template <class T, class F>
  static void AsVoid(T*& P, F&& Free) {
    void* v = P;
    struct Back { T*& p; void*& v; ~Back() { p = static_cast<T*>(v); } } back{P, v};
    Free(v);
  }
  void* DoGetMem(Integer Size);
  void DoFreeMem(void*& P, Integer InvalidPointerCode, bool Keep = true);
  // Reserves Size user bytes against the limit (30004 when it would pass).
  void Reserve(Integer Size);
  // A kept chunk's block, or nil.
  Byte* TakeCachedChunk();
  // Keeps a chunk's block; false when the cache is full.
  bool CacheChunk(Byte* Block);
  void ReleaseCachedChunks();

  // The kept chunks form a list through their first bytes.
  class TSpinLock {
   public:
    void lock() {
      while (FFlag.exchange(true, std::memory_order_acquire)) {
      }
    }
    void unlock() { FFlag.store(false, std::memory_order_release); }

   private:
    std::atomic<bool> FFlag{false};
  };
  TSpinLock FChunkLock;
  Byte* FCachedChunks = nullptr;
  std::atomic<Int64> FCachedChunkBytes{0};
  Int64 FChunkCacheLimit = -1;  // -1: not set yet
  bool FClosed = false;

  std::atomic<Integer> FMemoryLimit{0};
  // 64-bit so that the total cannot wrap however much a 64-bit host holds.
  std::atomic<Int64> FAllocatedSize{0};
  std::atomic<Integer> FAvailableMemory{0};
  std::atomic<Cardinal> FAllocMemCount{0};
  std::atomic<Cardinal> FGetMemCount{0};
  std::atomic<Cardinal> FFreeMemCount{0};
  std::atomic<Cardinal> FReallocMemCount{0};
};

// The engine's one memory manager. Constant-initialised, so it is usable
// from any other static initialiser or destructor.
extern TABSMemoryManager MemoryManager;

// Copies Count bytes between ranges that may overlap (Count <= 0 copies
// nothing); the result always equals a copy through a separate buffer.
void SafeMove(const void* Source, void* Dest, Integer Count);
