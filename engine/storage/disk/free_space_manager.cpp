#include "engine/storage/disk/free_space_manager.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/foundation/abs_exception.h"
#include "engine/storage/disk/database_file.h"
#include "engine/storage/disk/database_format.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/page.h"
#include "platform/rtl/random.h"

namespace {

// Gives a map page back however the scope is left, so that a failed change
// can be rolled back (a page still taken cannot be).
class TMapPageRef {
 public:
  TMapPageRef(TABSPageManager& Manager, TABSPage* Page) : FManager(Manager), FPage(Page) {}
  ~TMapPageRef() { FManager.PutPage(FPage); }
  TMapPageRef(const TMapPageRef&) = delete;
  TMapPageRef& operator=(const TMapPageRef&) = delete;
  TABSPage* operator->() const { return FPage; }
  Byte* Data() const { return FPage->GetPageData(); }

 private:
  TABSPageManager& FManager;
  TABSPage* FPage;
};

// The first of Size map bytes that is not all ones (a byte of four full
// extents, or of eight used pages), or Size. A file grown page by page
// fills its maps from the front, so every search for a free page passes
// the full bytes of everything allocated before: they are skipped eight at
// a time.
Integer FirstNotFull(const Byte* Data, Integer Size) {
  Integer i = 0;
  for (; i + 8 <= Size; i += 8) {
    uint64_t word;
    std::memcpy(&word, Data + i, 8);
    if (word != ~uint64_t{0}) break;
  }
  while (i < Size && Data[i] == 255) ++i;
  return i;
}

// Writes the two-bit state of extent slot Slot into its extent allocation
// map page; the page is dirtied only when the state changes.
void SetExtentState(const TMapPageRef& Eam, Integer Slot, Byte Value) {
  Byte& b = Eam.Data()[Slot / 4];
  const Integer shift = (Slot % 4) * 2;
  const Byte updated = static_cast<Byte>((b & ~(3 << shift)) | (Value << shift));
  if (updated != b) {
    b = updated;
    Eam->IsDirty = true;
  }
}

}  // namespace

TABSDatabaseFreeSpaceManager::TABSDatabaseFreeSpaceManager(TABSDiskPageManager* PageManager)
    : PageManager(PageManager) {
  const TABSMainHeader& header = PageManager->GetHeader();
  PagesPerExtent = header.GetPagesPerExtent();
  PFSSpan = PageManager->PageDataSize * 8;
  ExtentsPerEAM = PageManager->PageDataSize * 4;
  EAMSpan = Int64{ExtentsPerEAM} * PagesPerExtent;
  LoadCounters();
}

void TABSDatabaseFreeSpaceManager::LoadCounters() {
  const TABSMainHeader& header = PageManager->GetHeader();
  TotalPageCount = static_cast<Integer>(header.GetTotalPageCount());
  LastUsedPage = header.GetLastUsedPage();
}

void TABSDatabaseFreeSpaceManager::SaveCounters(Integer OldLastUsedPage, Integer OldTotalPageCount) {
  TABSMainHeader& header = PageManager->Header;
  if (LastUsedPage == OldLastUsedPage && TotalPageCount == OldTotalPageCount &&
      header.GetLastUsedPage() == LastUsedPage &&
      header.GetTotalPageCount() == static_cast<Cardinal>(TotalPageCount))
    return;
  header.SetLastUsedPage(LastUsedPage);
  header.SetTotalPageCount(static_cast<Cardinal>(TotalPageCount));
  PageManager->NoteFileWrite();
  PageManager->WriteHeader();
}

template <class F>
auto TABSDatabaseFreeSpaceManager::Locked(Integer LockErrorCode, F Change) {
  TABSDiskPageManager& pm = *PageManager;
  if (pm.DefersMapWrites()) {
    // Nobody else changes the file: the counters here are the newest, and
    // the maps reach the file with the next commit. A change that fails
    // half-way stays as far as it got (the pages it flagged are at worst
    // unused); the file is untouched.
    pm.FMapChangesPending = true;
    return Change();
  }
  if (!RetryUntil(LockRetryTries, LockRetryDelayMs, [&] { return pm.LockDatabase(); }))
    throw EABSException(LockErrorCode, "Database is locked");
  // A change of its own is staged (see BeginMapChange); inside another
  // change (a commit that frees pages) the maps are written with that.
  const bool own = pm.FChangeDepth == 0;
  try {
    pm.ReadHeader();
    // The bracket may first undo a change another process left half-way,
    // so the counters are taken after it has begun.
    if (own)
      pm.BeginMapChange();
    else
      pm.BeginChange();
    LoadCounters();
    Integer oldLastUsed = LastUsedPage;
    Integer oldTotal = TotalPageCount;
    auto result = Change();
    if (own) {
      pm.EndMapChange();
    } else {
      SaveCounters(oldLastUsed, oldTotal);
      pm.CommitMapPages();
      pm.EndChange();
    }
    pm.UnlockDatabase();
    return result;
  } catch (...) {
    pm.RollbackMapPages();
    pm.AbortChange();
    LoadCounters();
    pm.UnlockDatabase();
    throw;
  }
}

Int64 TABSDatabaseFreeSpaceManager::EAMPageNo(Integer K) const {
  Int64 n = K * EAMSpan;
  return n % PFSSpan == 0 ? n + 1 : n;
}

bool TABSDatabaseFreeSpaceManager::IsMapPage(Integer PageNo) const {
  return IsMapPageNumber(PageNo, PFSSpan, EAMSpan);
}

void TABSDatabaseFreeSpaceManager::CheckNotMapPage(Integer PageNo) const {
  if (IsMapPage(PageNo)) throw EABSException(30434, "Cannot delete PFS or EAM page. PageNo=%d", {PageNo});
}

Integer TABSDatabaseFreeSpaceManager::GetGrowthStep() const {
  return TotalPageCount == 0 ? 6 : std::max(TotalPageCount / 10, PagesPerExtent);
}

Integer TABSDatabaseFreeSpaceManager::SkipMapPages(Integer PageNo) const {
  while (IsMapPage(PageNo)) ++PageNo;
  return PageNo;
}

TABSPage* TABSDatabaseFreeSpaceManager::GetMapPage(Integer PageNo, Word PageType, Integer ErrorCode) {
  TABSPage* page = PageManager->GetMapPage(PageNo);
  if (page->GetPageType() != PageType) {
    Word found = page->GetPageType();
    PageManager->PutPage(page);
    throw WrongPageTypeError(ErrorCode, found, PageType);
  }
  return page;
}

bool TABSDatabaseFreeSpaceManager::IsPageUsed(Integer PageNo) {
  Integer pfs = PFSPageNo(PFSIndexOf(PageNo));
  if (pfs > LastUsedPage) return false;
  TMapPageRef page(*PageManager, GetMapPage(pfs, ptPFS, 30424));
  Integer bit = PageNo % PFSSpan;
  return (page.Data()[bit / 8] & (1 << (bit % 8))) != 0;
}

void TABSDatabaseFreeSpaceManager::SetPageUsed(Integer PageNo, bool Used) {
  if (PageNo < 0 || PageNo >= TotalPageCount)
    throw EABSException(30430, "Page: %d cannot be addressed. TotalPageCount=%d", {PageNo, TotalPageCount});
  SetPFSBit(PageNo, Used);
  UpdateExtent(PageNo);
}

void TABSDatabaseFreeSpaceManager::SetPFSBit(Integer PageNo, bool Used) {
  TMapPageRef page(*PageManager, GetMapPage(PFSPageNo(PFSIndexOf(PageNo)), ptPFS, 30424));
  Integer bit = PageNo % PFSSpan;
  Byte& b = page.Data()[bit / 8];
  Byte mask = static_cast<Byte>(1 << (bit % 8));
  if (Used) {
    if (b & mask) throw EABSException(30425, "Page: %d already used", {PageNo});
    b |= mask;
  } else {
    if (!(b & mask)) throw EABSException(30427, "Page: %d already free", {PageNo});
    b &= static_cast<Byte>(~mask);
  }
  page->IsDirty = true;
}

void TABSDatabaseFreeSpaceManager::UpdateExtent(Integer PageNo) {
  if (PageNo < 0 || PageNo >= TotalPageCount)
    throw EABSException(30431, "Page: %d cannot be addressed. TotalPageCount=%d", {PageNo, TotalPageCount});
  Integer extent = PageNo / PagesPerExtent;
  Integer eamIndex = extent / ExtentsPerEAM;
  Integer slot = extent % ExtentsPerEAM;
  TMapPageRef eam(*PageManager, GetMapPage(static_cast<Integer>(EAMPageNo(eamIndex)), ptEAM, 30428));
  bool sawUsed = false, sawFree = false;
  Int64 first = Int64{extent} * PagesPerExtent;
  for (Int64 n = first; n < first + PagesPerExtent && !(sawUsed && sawFree); ++n) {
    if (IsPageUsed(static_cast<Integer>(n)))
      sawUsed = true;
    else
      sawFree = true;
  }
  SetExtentState(eam, slot, sawFree ? 1 : 3);
}

Integer TABSDatabaseFreeSpaceManager::SearchEAMPage(Integer K) {
  Int64 extent = -1;
  {
    TMapPageRef eam(*PageManager, GetMapPage(static_cast<Integer>(EAMPageNo(K)), ptEAM, 30423));
    const Byte* data = eam.Data();
    const Integer i = FirstNotFull(data, PageManager->PageDataSize);
    if (i < PageManager->PageDataSize)
      for (Integer field = 0; field < 4; ++field)
        if (((data[i] >> (field * 2)) & 3) < 2) {
          extent = Int64{K} * ExtentsPerEAM + i * 4 + field;
          break;
        }
  }
  if (extent < 0) return -1;
  Int64 first = extent * PagesPerExtent / PFSSpan;
  Int64 last = ((extent + 1) * PagesPerExtent - 1) / PFSSpan;
  if (first * PFSSpan >= LastUsedPage) return -1;
  while (last * PFSSpan >= LastUsedPage) --last;
  if (last < first) return -1;
  Int64 result = -1;
  for (Int64 k = first; k <= last; ++k) {
    TMapPageRef pfs(*PageManager, GetMapPage(static_cast<Integer>(k * PFSSpan), ptPFS, 30423));
    const Byte* data = pfs.Data();
    const Integer i = FirstNotFull(data, PageManager->PageDataSize);
    if (i < PageManager->PageDataSize)
      for (Integer bit = 0; bit < 8; ++bit)
        if (!(data[i] & (1 << bit))) {
          result = k * PFSSpan + i * 8 + bit;
          break;
        }
  }
  return result >= 0 && result < TotalPageCount ? static_cast<Integer>(result) : -1;
}

Integer TABSDatabaseFreeSpaceManager::Grow() {
  bool fresh = LastUsedPage == -1;
  Integer candidate = SkipMapPages(LastUsedPage + 1);
  Integer oldTotal = TotalPageCount;
  Int64 newTotal = Int64{oldTotal} + GetGrowthStep();
  newTotal = std::max<Int64>(newTotal, Int64{candidate} + 1);
  // The file never ends on a map page: a PFS page and the EAM page right
  // behind it come and go together.
  while (IsMapPage(static_cast<Integer>(newTotal - 1))) ++newTotal;
  if (newTotal > 0x7FFFFFFF) throw EABSException(30430, "Page: %d cannot be addressed. TotalPageCount=%d",
                                                 {candidate, TotalPageCount});
  if (PageManager->MapWritesWait()) {
    TotalPageCount = static_cast<Integer>(newTotal);
  } else {
    PageManager->AddPages(static_cast<Integer>(newTotal - oldTotal));
    TotalPageCount = static_cast<Integer>(PageManager->GetHeader().GetTotalPageCount());
  }

  // Create the map pages whose numbers lie in the grown range (all of them
  // when no page was in use: the old maps then describe nothing).
  std::vector<Integer> newPFS, newEAM;
  for (Integer k = 0; PFSPageNo(k) < TotalPageCount; ++k) {
    Integer no = PFSPageNo(k);
    if (!fresh && no < oldTotal) continue;
    TMapPageRef page(*PageManager, PageManager->CreateMapPage(no, ptPFS));
    page.Data()[0] = 1;
    newPFS.push_back(no);
  }
  for (Integer k = 0; EAMPageNo(k) < TotalPageCount; ++k) {
    Integer no = static_cast<Integer>(EAMPageNo(k));
    if (!fresh && no < oldTotal) continue;
    TMapPageRef page(*PageManager, PageManager->CreateMapPage(no, ptEAM));
    page.Data()[0] = 1;
    newEAM.push_back(no);
  }
  LastUsedPage = candidate;
  if (!newPFS.empty()) LastUsedPage = std::max(LastUsedPage, newPFS.back());
  if (!newEAM.empty()) LastUsedPage = std::max(LastUsedPage, newEAM.back());
  LastUsedPage = SkipMapPages(LastUsedPage);
  Integer page = LastUsedPage;
  for (Integer no : newEAM) SetPFSBit(no, true);
  for (Integer no : newPFS) UpdateExtent(no);
  SetPageUsed(page, true);
  return page;
}

Integer TABSDatabaseFreeSpaceManager::AllocatePage(Integer PendingSlot) {
  return AllocatePages(1, PendingSlot).front();
}

std::vector<Integer> TABSDatabaseFreeSpaceManager::AllocatePages(Integer Count, Integer PendingSlot) {
  return Locked(20231, [&] {
    std::vector<Integer> pages;
    while (static_cast<Integer>(pages.size()) < Count) {
      Integer page = -1;
      if (LastUsedPage != -1 && TotalPageCount > 0) {
        // Only map pages that exist are searched: the last one covers page
        // TotalPageCount - 1.
        Integer last = static_cast<Integer>((TotalPageCount - 1) / EAMSpan);
        page = SearchEAMPage(last);
        if (page < 0 && last > 0) page = SearchEAMPage(Random(last));
        if (page >= 0) SetPageUsed(page, true);
      }
      if (page < 0) page = Grow();
      LastUsedPage = std::max(LastUsedPage, page);
      if (PendingSlot >= 0) PageManager->WritePendingStamp(page, PendingSlot);
      pages.push_back(page);
    }
    std::sort(pages.begin(), pages.end());
    return pages;
  });
}

Integer TABSDatabaseFreeSpaceManager::FindLastUsedPage() {
  if (TotalPageCount <= 0) return -1;
  for (Integer k = PFSIndexOf(TotalPageCount - 1); k >= 0; --k) {
    TMapPageRef pfs(*PageManager, GetMapPage(PFSPageNo(k), ptPFS, 30432));
    const Byte* data = pfs.Data();
    for (Integer i = PageManager->PageDataSize - 1; i >= 0; --i) {
      if (data[i] == 0) continue;
      for (Integer bit = 7; bit >= 0; --bit) {
        if (!(data[i] & (1 << bit))) continue;
        Integer n = PFSPageNo(k) + i * 8 + bit;
        if (n < TotalPageCount && !IsMapPage(n)) return n;
      }
    }
  }
  return -1;
}

void TABSDatabaseFreeSpaceManager::ForgetCutPages(Integer NewTotal, Integer OldTotal) {
  // The cut map pages were flagged used in PFS pages that stay; clear them,
  // so that the maps describe no page past the end of the file and a later
  // growth can flag them afresh.
  for (Integer k = 0; EAMPageNo(k) < OldTotal; ++k) {
    Int64 no = EAMPageNo(k);
    Integer pfs = PFSPageNo(PFSIndexOf(static_cast<Integer>(no)));
    if (no < NewTotal || pfs >= NewTotal) continue;
    TMapPageRef page(*PageManager, GetMapPage(pfs, ptPFS, 30424));
    Integer bit = static_cast<Integer>(no % PFSSpan);
    Byte& b = page.Data()[bit / 8];
    Byte mask = static_cast<Byte>(1 << (bit % 8));
    if (b & mask) {
      b &= static_cast<Byte>(~mask);
      page->IsDirty = true;
    }
  }
  // Extents past the new end become empty again; one cut in two has room.
  for (Int64 e = NewTotal / PagesPerExtent; e <= (OldTotal - 1) / PagesPerExtent; ++e) {
    Int64 eamNo = EAMPageNo(static_cast<Integer>(e / ExtentsPerEAM));
    if (eamNo >= NewTotal) continue;
    TMapPageRef eam(*PageManager, GetMapPage(static_cast<Integer>(eamNo), ptEAM, 30428));
    Integer slot = static_cast<Integer>(e % ExtentsPerEAM);
    SetExtentState(eam, slot, e * PagesPerExtent >= NewTotal ? 0 : 1);
  }
}

void TABSDatabaseFreeSpaceManager::CutTail(Integer Pages) {
  Integer newTotal = TotalPageCount - Pages;
  while (newTotal > 0 && newTotal - 1 > LastUsedPage && IsMapPage(newTotal - 1)) --newTotal;
  if (newTotal >= TotalPageCount) return;
  ForgetCutPages(newTotal, TotalPageCount);
  PageManager->DiscardPagesFrom(newTotal);
  if (PageManager->MapWritesWait()) {
    TotalPageCount = newTotal;
  } else {
    PageManager->RemovePages(TotalPageCount - newTotal);
    TotalPageCount = static_cast<Integer>(PageManager->GetHeader().GetTotalPageCount());
  }
}

void TABSDatabaseFreeSpaceManager::FreePage(Integer PageNo) { FreePages({PageNo}); }

void TABSDatabaseFreeSpaceManager::FreePages(const std::vector<Integer>& Pages) {
  for (Integer pageNo : Pages) CheckNotMapPage(pageNo);
  Locked(20232, [&] {
    for (Integer pageNo : Pages) {
      PageManager->MarkPageFreed(pageNo);
      SetPageUsed(pageNo, false);
    }
    LastUsedPage = FindLastUsedPage();
    Integer step = GetGrowthStep();
    Integer spare = TotalPageCount - 1 - LastUsedPage;
    if (spare >= step) CutTail(spare / step * step);
    return 0;
  });
}

void TABSDatabaseFreeSpaceManager::TruncateFile() {
  Locked(20232, [&] {
    Integer spare = TotalPageCount - 1 - LastUsedPage;
    if (spare > 0) CutTail(spare);
    return 0;
  });
  // Asked for a smaller file now, not with some later commit.
  PageManager->FlushMapChanges();
}
