#include "engine/foundation/compression/ppm_sub_allocator.h"

namespace compression {

PPMSubAllocator::PPMSubAllocator(uint32_t size) : size_(size) {
  // Size classes: 1-4 units, 6-12 by 2, 15-24 by 3, 28-128 by 4.
  int i = 0, k = 1;
  for (; i < 4; ++i, k += 1) indx2Units_[i] = static_cast<uint8_t>(k);
  for (++k; i < 8; ++i, k += 2) indx2Units_[i] = static_cast<uint8_t>(k);
  for (++k; i < 12; ++i, k += 3) indx2Units_[i] = static_cast<uint8_t>(k);
  for (++k; i < kIndexCount; ++i, k += 4) indx2Units_[i] = static_cast<uint8_t>(k);
  for (k = 0, i = 0; k < 128; ++k) {
    i += (indx2Units_[i] < k + 1);
    units2Indx_[k] = static_cast<uint8_t>(i);
  }
  if (size < 64 * kUnitSize || size > 0xF0000000u) return;
  // calloc keeps untouched pages of the large model unmapped.
  base_ = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size) + 2 * kUnitSize, 1));
}

PPMSubAllocator::~PPMSubAllocator() { std::free(base_); }

void PPMSubAllocator::Init() {
  std::memset(freeList_, 0, sizeof freeList_);
  glueCount_ = 0;
  heapStart = kUnitSize;
  heapEnd = heapStart + size_;
  Wr32(heapEnd, 0);  // the sentinel is never glued
  pText = heapStart;
  hiUnit = heapEnd;
  const uint32_t diff = kUnitSize * (size_ / 8 / kUnitSize * 7);
  loUnit = unitsStart = hiUnit - diff;
}

void PPMSubAllocator::InsertNode(uint32_t p, int indx) {
  Wr32(p, kFreeStamp);
  Wr32(p + 4, freeList_[indx]);
  Wr32(p + 8, indx2Units_[indx]);
  freeList_[indx] = p;
}

uint32_t PPMSubAllocator::RemoveNode(int indx) {
  const uint32_t p = freeList_[indx];
  freeList_[indx] = Rd32(p + 4);
  return p;
}

void PPMSubAllocator::SplitBlock(uint32_t p, int oldIndx, int newIndx) {
  int uDiff = indx2Units_[oldIndx] - indx2Units_[newIndx];
  p += indx2Units_[newIndx] * kUnitSize;
  int i = units2Indx_[uDiff - 1];
  if (indx2Units_[i] != uDiff) {
    InsertNode(p, --i);
    p += indx2Units_[i] * kUnitSize;
    uDiff -= indx2Units_[i];
  }
  InsertNode(p, units2Indx_[uDiff - 1]);
}

// Merges free blocks that lie next to each other and sorts the merged blocks
// back into the free lists. Works inside the block: the free lists are
// chained into one list, each block absorbs the free blocks that follow it in
// memory (marking them glued), and the surviving blocks are cut into classes.
void PPMSubAllocator::GlueFreeBlocks() {
  if (loUnit != hiUnit) Wr32(loUnit, 0);  // the unused gap ends any run

  uint32_t head = 0;
  for (int i = kIndexCount - 1; i >= 0; --i) {
    uint32_t p = freeList_[i];
    while (p != 0) {
      const uint32_t next = Rd32(p + 4);
      Wr32(p + 4, head);
      head = p;
      p = next;
    }
    freeList_[i] = 0;
  }

  for (uint32_t p = head; p != 0; p = Rd32(p + 4)) {
    if (Rd32(p) != kFreeStamp) continue;
    uint32_t nu = Rd32(p + 8);
    for (;;) {
      const uint32_t q = p + nu * kUnitSize;
      if (Rd32(q) != kFreeStamp) break;
      const uint32_t total = nu + Rd32(q + 8);
      if (total >= 0x10000) break;
      Wr32(q, kGluedStamp);
      nu = total;
    }
    Wr32(p + 8, nu);
  }

  // Keep only the surviving blocks before any of them is cut up, since
  // cutting overwrites the glued blocks inside them.
  uint32_t kept = 0;
  for (uint32_t p = head; p != 0;) {
    const uint32_t next = Rd32(p + 4);
    if (Rd32(p) == kFreeStamp) {
      Wr32(p + 4, kept);
      kept = p;
    }
    p = next;
  }

  for (uint32_t p = kept; p != 0;) {
    const uint32_t next = Rd32(p + 4);
    int sz = static_cast<int>(Rd32(p + 8));
    for (; sz > 128; sz -= 128, p += 128 * kUnitSize) InsertNode(p, kIndexCount - 1);
    int i = units2Indx_[sz - 1];
    if (indx2Units_[i] != sz) {
      const int k = sz - indx2Units_[--i];
      InsertNode(p + (sz - k) * kUnitSize, k - 1);
    }
    InsertNode(p, i);
    p = next;
  }
}

uint32_t PPMSubAllocator::AllocUnitsRare(int indx) {
  if (glueCount_ == 0) {
    glueCount_ = 255;
    GlueFreeBlocks();
    if (freeList_[indx] != 0) return RemoveNode(indx);
  }
  int i = indx;
  do {
    if (++i == kIndexCount) {
      --glueCount_;
      const uint32_t bytes = indx2Units_[indx] * kUnitSize;
      if (unitsStart - pText > bytes) {
        unitsStart -= bytes;
        return unitsStart;
      }
      return 0;
    }
  } while (freeList_[i] == 0);
  const uint32_t p = RemoveNode(i);
  SplitBlock(p, i, indx);
  return p;
}

uint32_t PPMSubAllocator::AllocUnits(int nu) {
  const int indx = units2Indx_[nu - 1];
  if (freeList_[indx] != 0) return RemoveNode(indx);
  const uint32_t bytes = indx2Units_[indx] * kUnitSize;
  if (hiUnit - loUnit >= bytes) {
    const uint32_t p = loUnit;
    loUnit += bytes;
    return p;
  }
  return AllocUnitsRare(indx);
}

uint32_t PPMSubAllocator::AllocContext() {
  if (hiUnit != loUnit) return hiUnit -= kUnitSize;
  if (freeList_[0] != 0) return RemoveNode(0);
  return AllocUnitsRare(0);
}

uint32_t PPMSubAllocator::ExpandUnits(uint32_t oldPtr, int oldNU) {
  const int i0 = units2Indx_[oldNU - 1], i1 = units2Indx_[oldNU];
  if (i0 == i1) return oldPtr;
  const uint32_t p = AllocUnits(oldNU + 1);
  if (p != 0) {
    std::memcpy(base_ + p, base_ + oldPtr, oldNU * kUnitSize);
    InsertNode(oldPtr, i0);
  }
  return p;
}

uint32_t PPMSubAllocator::ShrinkUnits(uint32_t oldPtr, int oldNU, int newNU) {
  const int i0 = units2Indx_[oldNU - 1], i1 = units2Indx_[newNU - 1];
  if (i0 == i1) return oldPtr;
  if (freeList_[i1] != 0) {
    const uint32_t p = RemoveNode(i1);
    std::memcpy(base_ + p, base_ + oldPtr, newNU * kUnitSize);
    InsertNode(oldPtr, i0);
    return p;
  }
  SplitBlock(oldPtr, i0, i1);
  return oldPtr;
}

}  // namespace compression
