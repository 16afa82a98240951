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
// Thread-safety: every operation may be called from any thread. The running
// total and the limit check are one atomic step, so concurrent allocations
// can never pass the limit together. The call counters are statistics.
// Invariant: the allocated size equals the sum of the user sizes of all live
// blocks.

#include <atomic>

#include "platform/rtl/types.h"

class TABSMemoryManager {
 public:
  constexpr TABSMemoryManager() = default;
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
    void* v = P;
    struct Back { T*& p; void*& v; ~Back() { p = static_cast<T*>(v); } } back{P, v};
    FreeMem(v);
  }
  // Moves the block to a new one of NewSize user bytes, keeping the common
  // prefix; with ZeroFill the bytes beyond the old size are zeroed.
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

 private:
  void* DoGetMem(Integer Size);
  void DoFreeMem(void*& P, Integer InvalidPointerCode);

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
