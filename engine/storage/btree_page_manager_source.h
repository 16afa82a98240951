#pragma once
// `TABSBTreePageManagerSource`: a B-tree's pages taken from a page manager
// for one session, as index pages (type 12). Changes stay in the session's
// dirty pages until it commits, so a rolled back transaction leaves the
// tree as it was.
//
// Thread-safety: as the page manager (callers serialise).

#include "engine/storage/btree_page_source.h"
#include "engine/storage/page_manager.h"

class TABSBTreePageManagerSource : public TABSBTreePageSource {
 public:
  // Manager must outlive the source. With Hold, a leaf the session has
  // changed stays taken by that pin after it is given back, so that a
  // tree changed at one leaf call after call (keys loaded in order) takes
  // it without a lookup (TABSPageManager::TakeHeld).
  TABSBTreePageManagerSource(TABSPageManager& Manager, Cardinal SessionID, TABSPagePin* Hold = nullptr)
      : FManager(Manager), FSessionID(SessionID), FHold(Hold) {}

  Integer GetPageDataSize() const override { return FManager.PageDataSize; }
  TABSBTreePageRef GetPage(Integer PageNo) override;
  TABSBTreePageRef AddPage() override;
  void PutPage(const TABSBTreePageRef& Page) override;
  void SetDirty(const TABSBTreePageRef& Page) override;
  void RemovePage(Integer PageNo) override;

 private:
  TABSPageManager& FManager;
  Cardinal FSessionID;
  TABSPagePin* FHold;
};
