/*
 * Serves a B-tree its pages by passing each call to the page manager under one session; the
 * manager's page object travels in the reference's Handle, so giving a page back or marking it
 * dirty needs no lookup.
 */
#include "engine/storage/btree_page_manager_source.h"

#include <cstring>

#include "engine/storage/page.h"

TABSBTreePageRef TABSBTreePageManagerSource::GetPage(Integer PageNo) {
  if (FHold != nullptr) {
    // A page still under the pin returns with Held set, so its layout need not be checked again.
    if (TABSPage* held = FManager.TakeHeld(*FHold, FSessionID, PageNo))
      return {held, held->GetPageData(), held->PageNo, true};
  }
  TABSPage* page = FManager.GetPage(FSessionID, PageNo, IndexPageType);
  return {page, page->GetPageData(), page->PageNo};
}

TABSBTreePageRef TABSBTreePageManagerSource::AddPage() {
  TABSPage* page = FManager.AddPage(FSessionID, IndexPageType);
  std::memset(page->GetPageData(), 0, static_cast<size_t>(FManager.PageDataSize));
  return {page, page->GetPageData(), page->PageNo};
}

// Byte 1 of the page data is nonzero for a leaf.
void TABSBTreePageManagerSource::PutPage(const TABSBTreePageRef& Page) {
  TABSPage* page = static_cast<TABSPage*>(Page.Handle);
  // Only leaves are kept: the pages above them are passed once a descent.
  if (FHold != nullptr)
    FManager.PutHeld(*FHold, page, FSessionID, Page.Data[1] != 0);
  else
    FManager.PutPage(page);
}

void TABSBTreePageManagerSource::SetDirty(const TABSBTreePageRef& Page) {
  static_cast<TABSPage*>(Page.Handle)->IsDirty = true;
}

void TABSBTreePageManagerSource::RemovePage(Integer PageNo) { FManager.RemovePage(FSessionID, PageNo); }
