/*
 * Keeps pages in memory, with the page number indexing both a bit array of used numbers and a list
 * of buffers. A page attached here borrows the stored buffer, so changes made through it reach the
 * store at once, and a write copies only from a page that has a buffer of its own. Removing a page
 * clears its bit and keeps the buffer for the next page with that number. Saving and loading carry
 * the whole capacity, free pages included, in one fixed field order.
 */
#include "engine/storage/memory/memory_page_manager.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_stream.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/own_error_codes.h"
#include "engine/storage/page.h"

TABSMemoryPageManager::TABSMemoryPageManager() {
  PageSize = 4096;
  PageHeaderSize = 0;
  PageDataSize = 4096;
  MaxCachedPages = 0x7FFFFFFF;
}

TABSMemoryPageManager::~TABSMemoryPageManager() {
  FreeBuffers();
}

// Pages that borrow these buffers must be gone by now, since their pointers would dangle. The bit
// array and the counters are left for the caller to reset.
void TABSMemoryPageManager::FreeBuffers() {
  for (Byte*& b : FBuffers)
    if (b != nullptr) MemoryManager.FreeMem(b);
  FBuffers.clear();
}

// Growing moves only the pointers, so buffers already lent to pages keep their addresses.
void TABSMemoryPageManager::GrowBuffers(size_t Count) {
  while (FBuffers.size() < Count) FBuffers.push_back(static_cast<Byte*>(MemoryManager.AllocMem(PageSize)));
}

bool TABSMemoryPageManager::IsPageUsed(Integer PageNo) const {
  return PageNo >= 0 && PageNo < FUsed.GetSize() && FUsed.GetBit(PageNo);
}

void TABSMemoryPageManager::InternalAddPage(TABSPage* Page) {
  // The lowest free number wins: with 0 to 2 used and 1 removed, 1 is taken again. With no gap the
  // result is negative or above the highest number, and the page is appended.
  Integer number = FUsed.FindFirst(false);
  if (number < 0 || number > FHighestPage) {
    number = FHighestPage + 1;
    if (number >= FCapacity) {
      FCapacity += FGrowthStep;
      FUsed.SetSize(FCapacity);
    }
  }
  if (number < PageCount && FUsed.GetBit(number)) throw EABSException(20037, "Not released page is allocated");
  FUsed.SetBit(number, true);
  ++PageCount;
  if (static_cast<size_t>(number) >= FBuffers.size())
    GrowBuffers(std::max(static_cast<size_t>(number) + 1, FBuffers.size() + 50));
  FHighestPage = std::max(FHighestPage, number);
  if (Page->OwnsBuffer) Page->FreeBuffer();
  Page->PageNo = number;
  Page->PageBuffer = FBuffers[static_cast<size_t>(number)];
  Page->OwnsBuffer = false;
  // A reused buffer still holds the removed page's bytes.
  std::memset(Page->PageBuffer, 0, PageSize);
}

void TABSMemoryPageManager::InternalRemovePage(Integer PageNo) {
  --PageCount;
  if (PageNo >= 0 && PageNo < FUsed.GetSize()) FUsed.SetBit(PageNo, false);
}

bool TABSMemoryPageManager::InternalRead(TABSPage* Page) {
  if (!IsPageUsed(Page->PageNo)) throw EABSException(10392, "Not released page is allocated");
  if (Page->OwnsBuffer) Page->FreeBuffer();
  Page->PageBuffer = FBuffers[static_cast<size_t>(Page->PageNo)];
  Page->OwnsBuffer = false;
  return true;
}

void TABSMemoryPageManager::InternalWrite(TABSPage* Page) {
  if (!IsPageUsed(Page->PageNo)) throw EABSException(10393, "Not released page is allocated");
  Byte* stored = FBuffers[static_cast<size_t>(Page->PageNo)];
  if (Page->OwnsBuffer && Page->PageBuffer != stored) std::memcpy(stored, Page->PageBuffer, PageSize);
}

void TABSMemoryPageManager::SaveToStream(TStream& Stream) {
  WriteBufferChecked(&FCapacity, 4, Stream, 10362);
  WriteBufferChecked(&FHighestPage, 4, Stream, 10363);
  WriteBufferChecked(&FGrowthStep, 4, Stream, 10364);
  WriteBufferChecked(&PageSize, 2, Stream, 10365);
  WriteBufferChecked(&PageHeaderSize, 2, Stream, 10366);
  WriteBufferChecked(&PageCount, 4, Stream, 10367);
  FUsed.SaveToStream(Stream);
  // The loader reads one page for each bit, so numbers without a buffer are written as zeros.
  for (Integer i = 0; i < FUsed.GetSize(); ++i) {
    if (static_cast<size_t>(i) < FBuffers.size()) {
      WriteBufferChecked(FBuffers[static_cast<size_t>(i)], PageSize, Stream, 10368);
    } else {
      std::vector<Byte> zero(PageSize, 0);
      WriteBufferChecked(zero.data(), PageSize, Stream, 10368);
    }
  }
}

void TABSMemoryPageManager::LoadFromStream(TStream& Stream) {
  // The header goes into locals first, so a refused stream leaves the present pages untouched.
  Integer capacity, highest, growth, count;
  Word pageSize, headerSize;
  ReadBufferChecked(&capacity, 4, Stream, 10369);
  ReadBufferChecked(&highest, 4, Stream, 10370);
  ReadBufferChecked(&growth, 4, Stream, 10371);
  ReadBufferChecked(&pageSize, 2, Stream, 10372);
  ReadBufferChecked(&headerSize, 2, Stream, 10373);
  ReadBufferChecked(&count, 4, Stream, 10374);
  TABSBitsArray used;
  used.LoadFromStream(Stream);
  const Int64 left = Stream.GetSize() - Stream.GetPosition();
  // Every bit needs its page in the rest of the stream: 50 pages of 4096 bytes need 204800 bytes.
  // The product is taken in 64 bits so that a large capacity cannot overflow it.
  if (capacity < 0 || growth <= 0 || pageSize == 0 || count < 0 || highest < -1 || highest >= capacity ||
      used.GetSize() != capacity || static_cast<Int64>(used.GetSize()) * pageSize > left)
    throw EABSException(abs_error::kInvalidMemoryPagesStream,
                        "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                        {Stream.GetPosition(), Stream.GetSize(), Integer{pageSize}, Integer{0}});
  const Integer stored = used.GetSize();
  FreeBuffers();
  FCapacity = capacity;
  FHighestPage = highest;
  FGrowthStep = growth;
  // Must be set before GrowBuffers, which allocates buffers of this size.
  PageSize = pageSize;
  PageDataSize = pageSize;
  PageHeaderSize = headerSize;
  PageCount = count;
  FUsed = std::move(used);
  FUsed.SetSize(FCapacity);
  GrowBuffers(static_cast<size_t>(FCapacity));
  for (Integer i = 0; i < stored; ++i) ReadBufferChecked(FBuffers[static_cast<size_t>(i)], PageSize, Stream, 10375);
}
