#pragma once
// `TABSDatabaseFreeSpaceManager`: which page number a new page of a disk
// database gets, and the return of numbers. It keeps the PFS pages (one bit
// per page, 1 = used) and the EAM pages (two bits per extent: 0 empty, 1
// partly used, 3 full) inside the file, grows the file when no page is free
// and cuts free pages off its end.
//
// Every public change runs under the database lock inside one State bracket
// of the page manager, and the changed map pages are written before the
// lock is released: a change of its own is made in memory and written at
// its end as one synced change (TABSDiskPageManager::BeginMapChange), one
// inside a commit with the commit. When the page manager defers map writes,
// changes stay in memory (the counters here ahead of the header) until the
// page manager's next commit writes them.
//
// Thread-safety: none; called under the database object's critical section.
// Invariants (outside its operations): TotalPageCount and LastUsedPage are
// copies of the header, or with deferred map writes what the header will
// say after the next commit; every map page numbered below TotalPageCount exists
// in the file; the last page of the file is never a map page (so a map page
// and the EAM page that follows it are never cut apart); LastUsedPage is the
// highest used page that is not a map page, or -1.

#include <vector>

#include "platform/rtl/types.h"

class TABSDiskPageManager;
class TABSPage;

class TABSDatabaseFreeSpaceManager {
 public:
  explicit TABSDatabaseFreeSpaceManager(TABSDiskPageManager* PageManager);
  TABSDatabaseFreeSpaceManager(const TABSDatabaseFreeSpaceManager&) = delete;
  TABSDatabaseFreeSpaceManager& operator=(const TABSDatabaseFreeSpaceManager&) = delete;

  // A page number now flagged used (20231 when the database lock is not had).
  // With PendingSlot >= 0 the page is stamped on the disk as given to that
  // session slot, in the same change (see TABSDiskPageManager).
  Integer AllocatePage(Integer PendingSlot = -1);
  // Count page numbers, in ascending order, in one change.
  std::vector<Integer> AllocatePages(Integer Count, Integer PendingSlot);
  // Flags PageNo free and shrinks the file where whole growth steps are free
  // at its end (20232 when the database lock is not had).
  void FreePage(Integer PageNo);
  // FreePage of each, in one change.
  void FreePages(const std::vector<Integer>& Pages);
  // Cuts every free page after LastUsedPage off the file.
  void TruncateFile();
  bool IsMapPage(Integer PageNo) const;
  // 30434 for a map page.
  void CheckNotMapPage(Integer PageNo) const;
  bool IsPageUsed(Integer PageNo);
  void SetPageUsed(Integer PageNo, bool Used);
  // Takes TotalPageCount and LastUsedPage from the page manager's header.
  void LoadCounters();
  // Pages added when the file grows.
  Integer GetGrowthStep() const;
  // The map page numbers of index k.
  Integer PFSPageNo(Integer K) const { return K * PFSSpan; }
  Int64 EAMPageNo(Integer K) const;
  Integer PFSIndexOf(Integer PageNo) const { return PageNo / PFSSpan; }

  TABSDiskPageManager* PageManager;
  Integer PagesPerExtent;
  Integer PFSSpan;
  Integer ExtentsPerEAM;
  // 64-bit: with large pages and extents one EAM page covers more page
  // numbers than a signed 32-bit count holds.
  Int64 EAMSpan;
  Integer LastUsedPage = -1;
  Integer TotalPageCount = 0;
  Byte FreeSpaceFlag = 0;

 private:
  // Runs Change under the (nested) database lock in one State bracket, with
  // the counters reloaded from the header before and the header and the
  // changed map pages written after; on failure the map changes in memory
  // are dropped and the lock is released.
  template <class F>
  auto Locked(Integer LockErrorCode, F Change);
  void SaveCounters(Integer OldLastUsedPage, Integer OldTotalPageCount);
  TABSPage* GetMapPage(Integer PageNo, Word PageType, Integer ErrorCode);
  Integer SearchEAMPage(Integer K);
  Integer Grow();
  void SetPFSBit(Integer PageNo, bool Used);
  void UpdateExtent(Integer PageNo);
  Integer FindLastUsedPage();
  void CutTail(Integer Pages);
  void ForgetCutPages(Integer NewTotal, Integer OldTotal);
  Integer SkipMapPages(Integer PageNo) const;
};
