/*
 * Manages the buffer of one page and reads and writes the fields of its header. The buffer is
 * either owned, from AllocBuffer or Resize, or borrowed from the page manager, and OwnsBuffer
 * decides whether the destructor frees it. Page sizes, the header size and the multi-user mode
 * come from the page manager, which must outlive the page's use. The controller at the end
 * forwards to its page and keeps no copies of the values.
 */
#include "engine/storage/page.h"

#include <cstring>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/byte_order.h"
#include "engine/storage/page_manager.h"

using engine_foundation::LoadLE;
using engine_foundation::StoreLE;

TABSPage::TABSPage(TABSPageManager* PageManager) : PageManager(PageManager) {}

TABSPage::~TABSPage() {
  if (OwnsBuffer) FreeBuffer();
}

void TABSPage::AllocBuffer() {
  PageBuffer = static_cast<Byte*>(MemoryManager.AllocMem(PageManager->PageSize));
  OwnsBuffer = true;
  InitHeader();
}

void TABSPage::InitHeader() {
  // Pages of the temporary and in-memory engines have no header: their data
  // starts at the first byte and must stay zero.
  if (PageBuffer == nullptr || PageManager->PageHeaderSize < DiskPageHeaderSize) return;
  std::memset(PageBuffer, 0, DiskPageHeaderSize);
  std::memcpy(PageBuffer + PageHeaderSignatureOffset, "ABSP", 4);
  // Clearing left 0 here, which is itself a possible page number, so -1 is stored instead.
  StoreLE<int32_t>(PageBuffer + PageHeaderNextPageOffset, -1);
  StoreLE<int32_t>(PageBuffer + PageHeaderOwnerIdOffset, -1);
  StoreLE<int32_t>(PageBuffer + PageHeaderReservedOffset, -1);
}

// Does not look at OwnsBuffer, so the caller must make sure that the buffer is not borrowed.
void TABSPage::FreeBuffer() {
  if (PageBuffer != nullptr) MemoryManager.FreeMem(PageBuffer);
  PageBuffer = nullptr;
}

// The buffer may move, so pointers obtained from GetPageData before the call must be fetched
// again. GetPageDataSize keeps reporting the manager's size, not the new one.
void TABSPage::Resize(Integer NewSize) {
  if (PageBuffer == nullptr) throw EABSException(20038, "Invalid page buffer. Buffer is Nil");
  if (NewSize < PageManager->PageSize) throw EABSException(20039, "Invalid page modification");
  // A borrowed buffer cannot be reallocated, so the page switches to a copy of its own and later
  // writes no longer reach the manager's buffer.
  if (!OwnsBuffer) {
    Byte* buffer = static_cast<Byte*>(MemoryManager.GetMem(NewSize));
    std::memcpy(buffer, PageBuffer, PageManager->PageSize);
    PageBuffer = buffer;
    OwnsBuffer = true;
  } else {
    MemoryManager.ReallocMem(PageBuffer, NewSize);
  }
}

void TABSPage::Refresh() {
  // A page this process changed and has not committed is newer than the
  // file, whatever the file says.
  if (!PageManager->MultiUser || IsDirty || PageBuffer == nullptr) return;
  Cardinal counter = PageManager->GetPageWriteCounter(PageNo);
  // With 5 in the header, a counter of 5 changes nothing and 6 rereads the page. The freed marker
  // is only noted in the header, so when the page number is in use again its counter differs and
  // forces a read.
  if (counter != FreedPageWriteCounter && counter != GetWriteCounter())
    PageManager->InternalRead(this);
  else
    SetWriteCounter(counter);
}

// With a header size of 0 this is the start of the buffer.
Byte* TABSPage::GetPageData() const { return PageBuffer + PageManager->PageHeaderSize; }
Integer TABSPage::GetPageDataSize() const { return PageManager->PageDataSize; }

// These accessors use fixed little-endian positions and check neither for a buffer nor for a
// header; on a page without one, the setters would overwrite data.
Cardinal TABSPage::GetWriteCounter() const { return LoadLE<uint32_t>(PageBuffer + PageHeaderWriteCounterOffset); }
void TABSPage::SetWriteCounter(Cardinal Value) { StoreLE<uint32_t>(PageBuffer + PageHeaderWriteCounterOffset, Value); }
Word TABSPage::GetPageType() const { return LoadLE<uint16_t>(PageBuffer + PageHeaderPageTypeOffset); }
void TABSPage::SetPageType(Word Value) { StoreLE<uint16_t>(PageBuffer + PageHeaderPageTypeOffset, Value); }
Integer TABSPage::GetNextPageNo() const { return LoadLE<int32_t>(PageBuffer + PageHeaderNextPageOffset); }
void TABSPage::SetNextPageNo(Integer Value) { StoreLE<int32_t>(PageBuffer + PageHeaderNextPageOffset, Value); }
Cardinal TABSPage::GetDataCRC() const { return LoadLE<uint32_t>(PageBuffer + PageHeaderDataCRCOffset); }
void TABSPage::SetDataCRC(Cardinal Value) { StoreLE<uint32_t>(PageBuffer + PageHeaderDataCRCOffset, Value); }
Byte TABSPage::GetCipherId() const { return PageBuffer[PageHeaderCipherIdOffset]; }
void TABSPage::SetCipherId(Byte Value) { PageBuffer[PageHeaderCipherIdOffset] = Value; }
Integer TABSPage::GetOwnerId() const { return LoadLE<int32_t>(PageBuffer + PageHeaderOwnerIdOffset); }
void TABSPage::SetOwnerId(Integer Value) { StoreLE<int32_t>(PageBuffer + PageHeaderOwnerIdOffset, Value); }

Integer TABSPageController::GetPageNo() const { return FPage->PageNo; }
void TABSPageController::SetPageNo(Integer Value) { FPage->PageNo = Value; }
Integer TABSPageController::GetPageSize() const { return FPage->PageManager->PageSize; }
// While the flag is set, Refresh leaves the page alone, so clearing it allows a reread from the
// file.
void TABSPageController::SetDirty(bool Value) { FPage->IsDirty = Value; }
Byte* TABSPageController::GetPageData() const { return FPage->GetPageData(); }
Integer TABSPageController::GetPageDataSize() const { return FPage->GetPageDataSize(); }
void TABSPageController::Resize(Integer NewSize) { FPage->Resize(NewSize); }
