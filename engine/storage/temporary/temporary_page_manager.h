#pragma once
// `TABSTemporaryPageManager`: the index pages of a temporary table. The
// first MemoryPageLimit page numbers (one tenth of the memory available at
// creation, in 4096-byte pages) live in an inner in-memory page manager;
// later pages go to a temporary file created on first use, whose page area
// grows by half again each time it is extended. A memory-only manager never
// creates a file.
//
// Not thread-safe (see TABSPageManager). Invariants: a page number is in use
// iff its bit is set; a used number is a memory page iff the inner manager
// has it in use; once a file page exists the inner manager gives out no new
// numbers, so the two never clash; file page numbers are never reused.

#include <memory>

#include "engine/foundation/abs_file_stream.h"
#include "engine/foundation/bits_array.h"
#include "engine/storage/memory/memory_page_manager.h"
#include "engine/storage/page_manager.h"

class TABSTemporaryPageManager : public TABSPageManager {
 public:
  explicit TABSTemporaryPageManager(bool MemoryOnly);
  ~TABSTemporaryPageManager() override;

  void InternalAddPage(TABSPage* Page) override;
  void InternalRemovePage(Integer PageNo) override;
  bool InternalRead(TABSPage* Page) override;
  void InternalWrite(TABSPage* Page) override;

  bool HasSpillFile() const { return FFile != nullptr; }
  Integer GetMemoryPageLimit() const { return FMemoryPageLimit; }
  Integer GetNextPageNo() const { return FNextPageNo; }

 private:
  bool IsUsed(Integer PageNo) const { return PageNo >= 0 && PageNo < FUsed.GetSize() && FUsed.GetBit(PageNo); }
  void CreateFile();

  bool FMemoryOnly;
  TABSBitsArray FUsed;
  Integer FNextPageNo = 0;
  Integer FMemoryPageLimit = 0;
  TABSMemoryPageManager FMemory;
  std::unique_ptr<TABSFileStream> FFile;
};
