/*
 * Routes each page operation to an inner in-memory manager or to a temporary file. Adding a page
 * picks the side and marks its number in a bitmap; reading, writing and removing check that bitmap
 * first, then ask the inner manager whether it holds the number, and treat it as a file page if
 * not. A page must therefore be added before it is read or written, or those calls throw.
 */
#include "engine/storage/temporary/temporary_page_manager.h"

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_temporary_stream.h"
#include "engine/foundation/memory_manager.h"
#include "engine/storage/page.h"

TABSTemporaryPageManager::TABSTemporaryPageManager(bool MemoryOnly) : FMemoryOnly(MemoryOnly) {
  PageSize = 4096;
  PageHeaderSize = 0;
  PageDataSize = 4096;
  MaxCachedPages = 0x7FFFFFFF;
  // With 409,600,000 bytes available, the limit is 10,000 pages.
  FMemoryPageLimit = MemoryManager.GetAvailableMemory() / 10 / 4096;
}

// Cached memory pages only point into the inner manager's buffers, so the
// base class may free its page objects after the inner manager is gone.
TABSTemporaryPageManager::~TABSTemporaryPageManager() = default;

void TABSTemporaryPageManager::CreateFile() {
  if (!FFile) FFile = std::make_unique<TABSFileStream>(GetTempFileNameForEngine(), 1, ABSCreateFileMode);
}

void TABSTemporaryPageManager::InternalAddPage(TABSPage* Page) {
  Integer number;
  // The test uses the highest number handed out, not the pages in use, so removing memory pages
  // after the limit is reached does not bring new pages back into memory.
  if (FMemoryOnly || FNextPageNo < FMemoryPageLimit) {
    FMemory.InternalAddPage(Page);
    number = Page->PageNo;
    // The inner manager may return a number below the mark, which must never move back.
    if (number >= FNextPageNo) FNextPageNo = number + 1;
  } else {
    number = FNextPageNo++;
    CreateFile();
    // Offsets count from page 0, memory pages included. If page 1000 is the first in the file,
    // 4,100,096 bytes are needed and the size becomes 6,150,144.
    const Int64 needed = static_cast<Int64>(PageSize) * FNextPageNo;
    if (FFile->GetSize() < needed) FFile->SetSize(needed * 3 / 2);
    if (Page->PageBuffer == nullptr || !Page->OwnsBuffer) Page->AllocBuffer();
    Page->PageNo = number;
  }
  if (FUsed.GetSize() < FNextPageNo) FUsed.SetSize(FNextPageNo + 64);
  FUsed.SetBit(number, true);
  ++PageCount;
}

void TABSTemporaryPageManager::InternalRemovePage(Integer PageNo) {
  if (!IsUsed(PageNo)) return;
  --PageCount;
  FUsed.SetBit(PageNo, false);
  // For a file page, clearing the bit is all that happens; the file keeps its size.
  if (FMemory.IsPageUsed(PageNo)) FMemory.InternalRemovePage(PageNo);
}

bool TABSTemporaryPageManager::InternalRead(TABSPage* Page) {
  if (!IsUsed(Page->PageNo)) throw EABSException(10396, "Not released page is allocated");
  if (FMemory.IsPageUsed(Page->PageNo)) return FMemory.InternalRead(Page);
  if (!FFile) throw EABSException(30482, "Invalid pointer");
  // A buffer the page does not own may point into the inner manager's memory, so file bytes need
  // one of its own.
  if (Page->PageBuffer == nullptr || !Page->OwnsBuffer) Page->AllocBuffer();
  const Int64 position = static_cast<Int64>(PageSize) * Page->PageNo;
  if (FFile->Seek(position, soBeginning) != position || FFile->Read(Page->PageBuffer, PageSize) != PageSize)
    throw EABSException(10130, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                        {position, FFile->GetSize(), Integer{PageSize}, Integer{0}});
  return true;
}

void TABSTemporaryPageManager::InternalWrite(TABSPage* Page) {
  if (!IsUsed(Page->PageNo)) throw EABSException(10397, "Not released page is allocated");
  if (FMemory.IsPageUsed(Page->PageNo)) {
    FMemory.InternalWrite(Page);
    return;
  }
  CreateFile();
  const Int64 position = static_cast<Int64>(PageSize) * Page->PageNo;
  if (FFile->Seek(position, soBeginning) != position || FFile->Write(Page->PageBuffer, PageSize) != PageSize)
    throw EABSException(10125, "Error writing to stream");
}
