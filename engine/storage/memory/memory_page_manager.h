#pragma once
// TABSMemoryPageManager: a page manager whose pages live in buffers of the
// engine memory manager for the manager's whole life; nothing reaches a
// file unless the manager is saved to a stream. Pages handed out point into
// the stored buffers without owning them. Page numbers freed by a commit
// are given out again, lowest first, with the same buffer.
//
// Not thread-safe (see TABSPageManager). Invariants: the used-page bits
// cover Capacity page numbers; FBuffers holds a buffer for every number up
// to at least HighestPage.

#include <vector>

#include "engine/foundation/bits_array.h"
#include "engine/storage/page_manager.h"

class TABSMemoryPageManager : public TABSPageManager {
 public:
  TABSMemoryPageManager();
  ~TABSMemoryPageManager() override;

  void InternalAddPage(TABSPage* Page) override;
  void InternalRemovePage(Integer PageNo) override;
  bool InternalRead(TABSPage* Page) override;
  void InternalWrite(TABSPage* Page) override;
  // Capacity, HighestPage, GrowthStep (4 bytes each), PageSize,
  // PageHeaderSize (2 each), PageCount (4), the used-page bits in their
  // stream form, then PageSize bytes for each page number below the bit
  // count. Codes 10362-10368 on writing, 10369-10375 on reading.
  void SaveToStream(TStream& Stream) override;
  // A stream whose counts cannot be right (negative, beyond what the
  // stream holds) raises 10372.
  void LoadFromStream(TStream& Stream) override;

  bool IsPageUsed(Integer PageNo) const;
  Integer GetCapacity() const { return FCapacity; }
  Integer GetHighestPage() const { return FHighestPage; }
  const Byte* GetStoredBuffer(Integer PageNo) const { return FBuffers[static_cast<size_t>(PageNo)]; }

 private:
  void FreeBuffers();
  void GrowBuffers(size_t Count);

  TABSBitsArray FUsed;
  Integer FCapacity = 0;
  Integer FHighestPage = -1;
  Integer FGrowthStep = 50;
  std::vector<Byte*> FBuffers;
};
