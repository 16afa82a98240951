#pragma once
// `TABSBTreeMemoryPageSource`: index pages held in memory, for the tree's
// tests and benchmarks without a database. It checks the page discipline
// the tree must keep: every taken page is given back exactly once, removed
// pages are never taken again, and a change is always marked dirty before
// the page is given back (a changed page that was not marked raises).
//
// Not thread-safe.

#include <memory>
#include <vector>

#include "engine/storage/btree_page_source.h"

class TABSBTreeMemoryPageSource : public TABSBTreePageSource {
 public:
  // CheckDirty keeps a copy of each taken page to find unmarked changes
  // (slower; off in benchmarks).
  explicit TABSBTreeMemoryPageSource(Integer PageDataSize, bool CheckDirty = true);
  TABSBTreeMemoryPageSource(const TABSBTreeMemoryPageSource&) = delete;
  TABSBTreeMemoryPageSource& operator=(const TABSBTreeMemoryPageSource&) = delete;

  Integer GetPageDataSize() const override { return FPageDataSize; }
  TABSBTreePageRef GetPage(Integer PageNo) override;
  TABSBTreePageRef AddPage() override;
  void PutPage(const TABSBTreePageRef& Page) override;
  void SetDirty(const TABSBTreePageRef& Page) override;
  void RemovePage(Integer PageNo) override;

  // Pages in use by the tree (added and not removed).
  Integer GetLivePageCount() const;
  // Pages taken and not yet given back.
  Integer GetTakenCount() const { return FTaken; }
  // Direct access for tests that damage a page.
  Byte* PageData(Integer PageNo);

 private:
  struct TStoredPage {
    std::vector<Byte> Data;
    std::vector<Byte> Snapshot;
    Integer Uses = 0;
    bool Dirty = false;
    bool Removed = false;
  };
  TStoredPage& Stored(Integer PageNo);

  Integer FPageDataSize;
  bool FCheckDirty;
  Integer FTaken = 0;
  std::vector<std::unique_ptr<TStoredPage>> FPages;
};
