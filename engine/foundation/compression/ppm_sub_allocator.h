#pragma once
// The PPM model's memory: one block of the C heap, handed out in 12-byte units
// with 38 size classes and a free list per class. Every reference into the
// block is a 32-bit offset (0 is nil), so a context is 12 bytes and a symbol
// state 6 bytes whatever the pointer size of the host, and the model runs out
// of memory, and restarts, at the same points everywhere.
//
// Layout of the block (offsets grow to the right):
//   [0, 12)                  reserved, so that offset 0 means nil
//   [HeapStart, pText)       the text area: symbols seen, read back when
//                            contexts are created from it
//   [UnitsStart, LoUnit)     units handed out by AllocUnits (growing up)
//   [LoUnit, HiUnit)         not yet used
//   [HiUnit, HeapEnd)        contexts handed out by AllocContext (growing down)
//   [HeapEnd, HeapEnd + 12)  a sentinel unit that is never free
//
// A free block starts with the stamp 0xFFFFFFFF, its next free block and its
// size in units. Blocks in use never start with that stamp: a context starts
// with its symbol count (1..256), a state array with a symbol and a frequency
// below 255.
//
// Thread-safety: none; one instance belongs to one compression call.

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace compression {

class PPMSubAllocator {
 public:
  static constexpr uint32_t kUnitSize = 12;
  static constexpr int kIndexCount = 38;

  // Takes Size bytes for the model (plus two units); Ok() tells whether the
  // memory could be had.
  explicit PPMSubAllocator(uint32_t size);
  ~PPMSubAllocator();
  PPMSubAllocator(const PPMSubAllocator&) = delete;
  PPMSubAllocator& operator=(const PPMSubAllocator&) = delete;

  bool Ok() const { return base_ != nullptr; }
  uint8_t* Base() const { return base_; }

  // Empties the block: no free lists, an empty text area, all units unused.
  void Init();

  // Each returns 0 when no memory is left (the model then restarts).
  uint32_t AllocContext();
  uint32_t AllocUnits(int nu);
  // Grows a block of oldNU units to oldNU + 1 units, moving it when its size
  // class changes.
  uint32_t ExpandUnits(uint32_t oldPtr, int oldNU);
  // Shrinks a block of oldNU units to newNU units; never fails.
  uint32_t ShrinkUnits(uint32_t oldPtr, int oldNU, int newNU);
  void FreeUnits(uint32_t ptr, int nu) { InsertNode(ptr, units2Indx_[nu - 1]); }

  uint32_t heapStart = 0, heapEnd = 0;
  uint32_t pText = 0, unitsStart = 0, loUnit = 0, hiUnit = 0;

 private:
  static constexpr uint32_t kFreeStamp = 0xFFFFFFFFu;
  static constexpr uint32_t kGluedStamp = 0xFFFFFFFEu;

  uint32_t Rd32(uint32_t o) const {
    uint32_t v;
    std::memcpy(&v, base_ + o, 4);
    return v;
  }
  void Wr32(uint32_t o, uint32_t v) { std::memcpy(base_ + o, &v, 4); }

  void InsertNode(uint32_t p, int indx);
  uint32_t RemoveNode(int indx);
  void SplitBlock(uint32_t p, int oldIndx, int newIndx);
  void GlueFreeBlocks();
  uint32_t AllocUnitsRare(int indx);

  uint8_t* base_ = nullptr;
  uint32_t size_ = 0;
  int glueCount_ = 0;
  uint32_t freeList_[kIndexCount] = {};
  uint8_t indx2Units_[kIndexCount] = {};
  uint8_t units2Indx_[128] = {};
};

}  // namespace compression
