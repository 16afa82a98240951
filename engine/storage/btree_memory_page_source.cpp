/*
 * Keeps index pages in a vector where a page's number is its position. Taking a page raises its
 * use count and giving it back lowers it; the check for unmarked changes spans the time from the
 * first take to the last return. A removed page keeps its slot, so its number is not handed out
 * again.
 */
#include "engine/storage/btree_memory_page_source.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

TABSBTreeMemoryPageSource::TABSBTreeMemoryPageSource(Integer PageDataSize, bool CheckDirty)
    : FPageDataSize(PageDataSize), FCheckDirty(CheckDirty) {}

TABSBTreeMemoryPageSource::TStoredPage& TABSBTreeMemoryPageSource::Stored(Integer PageNo) {
  if (PageNo < 0 || PageNo >= static_cast<Integer>(FPages.size()) || FPages[static_cast<size_t>(PageNo)]->Removed)
    throw EInvalidOperation(Format("Index page %d does not exist", {PageNo}));
  return *FPages[static_cast<size_t>(PageNo)];
}

TABSBTreePageRef TABSBTreeMemoryPageSource::GetPage(Integer PageNo) {
  TStoredPage& p = Stored(PageNo);
  // Only the first of several overlapping takes copies the page; a later copy would already
  // contain unmarked changes and hide them.
  if (FCheckDirty && p.Uses == 0) {
    p.Snapshot = p.Data;
    p.Dirty = false;
  }
  ++p.Uses;
  ++FTaken;
  return {&p, p.Data.data(), PageNo};
}

TABSBTreePageRef TABSBTreeMemoryPageSource::AddPage() {
  auto p = std::make_unique<TStoredPage>();
  p->Data.assign(static_cast<size_t>(FPageDataSize), 0);
  p->Uses = 1;
  // A new page has no snapshot to compare with, so it counts as dirty from the start.
  p->Dirty = true;
  ++FTaken;
  FPages.push_back(std::move(p));
  Integer no = static_cast<Integer>(FPages.size()) - 1;
  // The data pointer survives growth of FPages, because the vector moves only the owning pointers,
  // not the pages.
  return {FPages.back().get(), FPages.back()->Data.data(), no};
}

void TABSBTreeMemoryPageSource::PutPage(const TABSBTreePageRef& Page) {
  TStoredPage& p = Stored(Page.PageNo);
  if (p.Uses <= 0) throw EInvalidOperation(Format("Index page %d given back twice", {Page.PageNo}));
  --p.Uses;
  --FTaken;
  if (FCheckDirty && p.Uses == 0 && !p.Dirty && p.Data != p.Snapshot)
    throw EInvalidOperation(Format("Index page %d changed without being marked dirty", {Page.PageNo}));
}

void TABSBTreeMemoryPageSource::SetDirty(const TABSBTreePageRef& Page) { Stored(Page.PageNo).Dirty = true; }

void TABSBTreeMemoryPageSource::RemovePage(Integer PageNo) {
  TStoredPage& p = Stored(PageNo);
  if (p.Uses != 0) throw EInvalidOperation(Format("Index page %d removed while in use", {PageNo}));
  p.Removed = true;
  // Swapping with an empty vector frees the memory, which clear() need not do.
  std::vector<Byte>().swap(p.Data);
}

Integer TABSBTreeMemoryPageSource::GetLivePageCount() const {
  Integer n = 0;
  for (const auto& p : FPages)
    if (!p->Removed) ++n;
  return n;
}

Byte* TABSBTreeMemoryPageSource::PageData(Integer PageNo) { return Stored(PageNo).Data.data(); }
