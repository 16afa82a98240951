#include "engine/storage/page_manager.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/storage/page.h"
#include "engine/storage/sorted_page_list.h"
#include "platform/rtl/random.h"

namespace {
// The spill slot of a page spilled to its own place in storage.
constexpr Integer InPlaceSlot = -1;
}  // namespace

struct TABSPageManager::TSessionRecord {
  Cardinal SessionID = 0;
  TABSSortedPageList DirtyPages;
  std::vector<Integer> AddedPageNumbers;
  std::vector<Integer> RemovedPageNumbers;
  // Given to the session and rolled back, but not yet given back (the
  // storage refused): the session's next rollback or commit does it.
  std::vector<Integer> UnreleasedPageNumbers;
  // Changed pages in the spill store: page number to slot (InPlaceSlot:
  // in storage at its own place, InPlaceCount of them).
  std::unordered_map<Integer, Integer> Spilled;
  Integer InPlaceCount = 0;
};

TABSPageManager::TABSPageManager() : FCache(std::make_unique<TABSSortedPageList>()) {
  // The memory figure is a 32-bit signed count of bytes (clamped by the
  // platform), so this never sees a wrapped or negative size.
  FAvailableMemory = std::max<Integer>(0, MemoryManager.GetAvailableMemory());
  MaxCachedPages = std::min<Integer>(MinCachedPages, FAvailableMemory / 65536);
}

void TABSPageManager::SetCacheGrowthLimit(Integer Pages) {
  FCacheGrowthLimit = std::max<Integer>(0, std::min<Integer>(Pages, FAvailableMemory / 4 / std::max<Integer>(1, PageSize)));
}

Integer TABSPageManager::CacheLimit() const {
  Integer limit = std::min(FCacheGrowthLimit, StoredPageCount());
  if (limit > MaxCachedPages) {
    const Int64 held = FChangedPagesInMemory + MemoryHeldElsewhere() / std::max<Integer>(1, PageSize);
    const Int64 left = std::max<Int64>(FCacheGrowthLimit / 8, FCacheGrowthLimit - held);
    limit = static_cast<Integer>(std::min<Int64>(limit, left));
  }
  return std::max(MaxCachedPages, limit);
}

void TABSPageManager::SetChangedPageLimit(Integer Pages) {
  FChangedPageLimit = Pages <= 0 ? 0 : std::max(Pages, MinChangedPagesKept);
}

TABSPageManager::~TABSPageManager() {
  // A pin that outlives its manager holds nothing.
  for (TABSPagePin* pin : FPins) {
    pin->FPage = nullptr;
    pin->FManager = nullptr;
  }
  // The pages anything pending was meant for go now.
  const std::vector<TABSPendingPageWrites*> holders = FPendingWrites;
  for (TABSPendingPageWrites* h : holders) h->DropPending(InvalidSessionID);
  for (auto& rec : FSessions)
    rec->DirtyPages.ForEachPage([](TABSPage* Page) { delete Page; });
  FCache->ForEachPage([](TABSPage* Page) { delete Page; });
  for (TABSPage* p : FDetached) delete p;
}

Integer TABSPageManager::GetPageCount() { return PageCount; }
void TABSPageManager::LoadFromStream(TStream&) {}
void TABSPageManager::SaveToStream(TStream&) {}
Cardinal TABSPageManager::GetPageWriteCounter(Integer) { return FreedPageWriteCounter; }
void TABSPageManager::ReleaseRolledBackPage(Cardinal, Integer PageNo) { InternalRemovePage(PageNo); }

TABSPageManager::TSessionRecord* TABSPageManager::FindSession(Cardinal SessionID) const {
  // Nearly every call asks for the session of the call before; records are
  // never removed, so the remembered one stays valid.
  if (FLastSession != nullptr && FLastSession->SessionID == SessionID) return FLastSession;
  for (auto& rec : FSessions)
    if (rec->SessionID == SessionID) return FLastSession = rec.get();
  return nullptr;
}

TABSPageManager::TSessionRecord& TABSPageManager::FindOrCreateSession(Cardinal SessionID) {
  if (TSessionRecord* rec = FindSession(SessionID)) return *rec;
  FSessions.push_back(std::make_unique<TSessionRecord>());
  FSessions.back()->SessionID = SessionID;
  FSessions.back()->DirtyPages.SetTally(&FChangedPagesInMemory);
  FLastSession = FSessions.back().get();
  return *FLastSession;
}

bool TABSPageManager::FreePageObject(TABSPage* Page) {
  // A full cache frees a page for nearly every one it reads; one page of
  // the plain size is kept to be read into next.
  if (!FSpare && Page->OwnsBuffer && Page->PageBuffer != nullptr &&
      MemoryManager.GetMemSize(Page->PageBuffer) == PageSize) {
    Page->PageNo = -1;
    Page->IsDirty = false;
    Page->UseCount = 0;
    Page->Holder = nullptr;
    Page->SessionID = 0;
    Page->IsRead = false;
    Page->Reserved = false;
    Page->Cold = Page->Fresh = Page->Stale = Page->IsNew = false;
    Page->LastUse = 0;
    Page->PinCount = 0;
    FSpare.reset(Page);
    return true;
  }
  delete Page;
  return false;
}

std::unique_ptr<TABSPage> TABSPageManager::NewPage(bool ToRead) {
  if (!FSpare) {
    // Memory taken again for a page: what the cache freed before has found
    // its use, and is not given back to the system.
    if (FTrimmedPages > 0) --FTrimmedPages;
    auto page = std::make_unique<TABSPage>(this);
    page->AllocBuffer();
    return page;
  }
  // As AllocBuffer leaves a new one, unless a read fills it anyway (every
  // page a full cache reads comes this way).
  if (!ToRead || !ReadFillsPage()) {
    std::memset(FSpare->PageBuffer, 0, PageSize);
    FSpare->InitHeader();
  }
  return std::move(FSpare);
}

void TABSPageManager::DropCachedCopy(Integer PageNo) {
  TABSPage* cached = FCache->Find(PageNo);
  if (!cached) return;
  // Its pins let go first; the copy may leave the cache as they do.
  if (cached->PinCount > 0) {
    ReleasePins(cached);
    if ((cached = FCache->Find(PageNo)) == nullptr) return;
  }
  FCache->Delete(PageNo);
  if (cached->UseCount > 0) {
    cached->Holder = nullptr;
    FDetached.push_back(cached);
  } else {
    FreePageObject(cached);
  }
}

void TABSPageManager::TrimCache(Integer Limit) {
  Limit = std::max<Integer>(Limit, 0);
  while (FCache->GetCount() > Limit) {
    TABSPage* victim = FCache->FirstCandidate();
    while (victim && victim->UseCount > 0) victim = FCache->NextCandidate();
    if (!victim) break;  // every cached page is in use
    FCache->Delete(victim->PageNo);
    if (!FreePageObject(victim)) ++FTrimmedPages;
  }
  // A cache that shrank (its budget went to results) gives the memory back,
  // so that what took the room does not come on top of the cache's old
  // size; pages freed and taken again as the cache's pages come and go
  // (the changes of a transaction) are not counted.
  if (FTrimmedPages >= ReleaseAfterTrimmedPages) {
    FTrimmedPages = 0;
    MemoryManager.ReleaseFreedMemory();
  }
}

void TABSPageManager::FreeSpillSlot(Integer Slot) {
  if (Slot == InPlaceSlot) return;
  FFreeSpillSlots.push_back(Slot);
  if (static_cast<Integer>(FFreeSpillSlots.size()) < FSpillSlotCount) return;
  FFreeSpillSlots.clear();
  FSpillSlotCount = 0;
  SpillStoreEmptied();
}

Integer TABSPageManager::WriteToSpillStore(const Byte* Image) {
  const Integer slot = FFreeSpillSlots.empty() ? FSpillSlotCount : FFreeSpillSlots.back();
  WriteSpillSlot(slot, Image);
  if (FFreeSpillSlots.empty())
    ++FSpillSlotCount;
  else
    FFreeSpillSlots.pop_back();
  return slot;
}

void TABSPageManager::SpillSession(TSessionRecord& Rec, Integer Keep) {
  Integer excess = Rec.DirtyPages.GetCount() - std::max<Integer>(Keep, 0);
  if (excess <= 0 || !SpillsChangedPages()) return;
  // Collected first: the walk cannot go on over pages it takes out. Only
  // pages of the plain size are spilled (a slot holds PageSize bytes), and
  // never the manager's own (the free-space maps).
  // Pages given numbers the file held before (freed ones, reused first)
  // cannot go to their place and gather at the old end of the use order
  // while a transaction adds pages: taken first, each would cost three
  // writes and reads where a new page past them costs one. The most
  // recently used pages are what the work at hand goes back to; they are
  // passed over while there is a choice.
  const Integer newest = std::max<Integer>(MinChangedPagesKept, std::max<Integer>(Keep, 0) / 16);
  const Integer older = Rec.DirtyPages.GetCount() - newest;
  std::vector<TABSPage*> victims, others;
  Integer position = 0;
  for (TABSPage* p = Rec.DirtyPages.FirstCandidate(); p != nullptr; p = Rec.DirtyPages.NextCandidate(), ++position) {
    if (p->UseCount > 0 || p->Reserved || !p->OwnsBuffer || MemoryManager.GetMemSize(p->PageBuffer) != PageSize)
      continue;
    if (position < older && p->IsNew && CanSpillInPlace(p)) {
      victims.push_back(p);
      if (static_cast<Integer>(victims.size()) == excess) break;
    } else if (static_cast<Integer>(others.size()) < excess) {
      others.push_back(p);
    }
  }
  const Integer rest = std::min(static_cast<Integer>(others.size()), excess - static_cast<Integer>(victims.size()));
  victims.insert(victims.end(), others.begin(), others.begin() + std::max<Integer>(rest, 0));
  for (TABSPage* p : victims) {
    // A page new in the transaction goes where the commit would put it.
    if (p->IsNew && SpillInPlace(p)) {
      Rec.DirtyPages.Delete(p->PageNo);
      Rec.Spilled.emplace(p->PageNo, InPlaceSlot);
      ++Rec.InPlaceCount;
      FreePageObject(p);
      continue;
    }
    // A failed write raises here, the page still listed.
    const Integer slot = WriteToSpillStore(p->PageBuffer);
    Rec.DirtyPages.Delete(p->PageNo);
    Rec.Spilled.emplace(p->PageNo, slot);
    FreePageObject(p);
  }
}

void TABSPageManager::SpillIfOver(TSessionRecord& Rec) {
  if (FChangedPageLimit > 0 && Rec.DirtyPages.GetCount() > FChangedPageLimit)
    SpillSession(Rec, FChangedPageLimit - FChangedPageLimit / 4);
}

void TABSPageManager::SpillChangedPages(Integer Keep) {
  for (auto& rec : FSessions) SpillSession(*rec, Keep);
}

TABSPage* TABSPageManager::Unspill(TSessionRecord& Rec, Integer PageNo) {
  auto it = Rec.Spilled.find(PageNo);
  if (it == Rec.Spilled.end()) return nullptr;
  const bool inPlace = it->second == InPlaceSlot;
  std::unique_ptr<TABSPage> page = NewPage(inPlace);
  // A failed read raises here, the page still spilled.
  if (inPlace) {
    page->PageNo = PageNo;
    ReadInPlace(page.get());
    --Rec.InPlaceCount;
    page->IsNew = true;
  } else {
    ReadSpillSlot(it->second, page->PageBuffer);
    FreeSpillSlot(it->second);
  }
  Rec.Spilled.erase(it);
  page->PageNo = PageNo;
  page->SessionID = Rec.SessionID;
  page->IsDirty = true;
  page->IsRead = true;
  page->Holder = &Rec.DirtyPages;
  TABSPage* result = page.release();
  Rec.DirtyPages.Insert(result);
  return result;
}

void TABSPageManager::DropSpilled(TSessionRecord& Rec) {
  for (const auto& [pageNo, slot] : Rec.Spilled) FreeSpillSlot(slot);
  Rec.Spilled.clear();
  Rec.InPlaceCount = 0;
}

void TABSPageManager::ReadInPlace(TABSPage* Page) {
  if (!InternalRead(Page))
    throw EABSException(10474, "Cannot read a changed page back from the database file (page %d)", {Page->PageNo});
}

bool TABSPageManager::AnyInPlacePages() const {
  return std::any_of(FSessions.begin(), FSessions.end(), [](const auto& Rec) { return Rec->InPlaceCount > 0; });
}

std::vector<Integer> TABSPageManager::InPlacePageNumbers(Cardinal SessionID) const {
  std::vector<Integer> result;
  TSessionRecord* rec = FindSession(SessionID);
  if (rec == nullptr || rec->InPlaceCount == 0) return result;
  for (const auto& [pageNo, slot] : rec->Spilled)
    if (slot == InPlaceSlot) result.push_back(pageNo);
  std::sort(result.begin(), result.end());
  return result;
}

void TABSPageManager::MoveInPlacePagesToStore(Cardinal ExceptSession) {
  for (auto& rec : FSessions) {
    if (rec->SessionID == ExceptSession || rec->InPlaceCount == 0) continue;
    std::unique_ptr<TABSPage> scratch = NewPage(true);
    for (auto& [pageNo, slot] : rec->Spilled) {
      if (slot != InPlaceSlot) continue;
      scratch->PageNo = pageNo;
      ReadInPlace(scratch.get());
      slot = WriteToSpillStore(scratch->PageBuffer);
      --rec->InPlaceCount;
    }
    FreePageObject(scratch.release());
  }
}

Integer TABSPageManager::GetChangedPageCount(Cardinal SessionID) const {
  TSessionRecord* rec = FindSession(SessionID);
  return rec ? rec->DirtyPages.GetCount() + static_cast<Integer>(rec->Spilled.size()) : 0;
}

Integer TABSPageManager::GetSpilledPageCount(Cardinal SessionID) const {
  TSessionRecord* rec = FindSession(SessionID);
  return rec ? static_cast<Integer>(rec->Spilled.size()) : 0;
}

TABSPage* TABSPageManager::AddPage(Cardinal SessionID, Word PageType) {
  TSessionRecord& rec = FindOrCreateSession(SessionID);
  SpillIfOver(rec);
  auto page = std::make_unique<TABSPage>(this);
  page->SessionID = SessionID;
  InternalAddPage(page.get());
  if (page->PageNo == -1) throw EABSException(20064, "Invalid page number");
  page->UseCount = 1;
  page->IsDirty = true;
  page->IsNew = true;
  if (PageHeaderSize > 0) {
    page->SetPageType(PageType);
    page->SetWriteCounter(static_cast<Cardinal>(Random(0x3FFFFFFF)));
  }
  page->Holder = &rec.DirtyPages;
  DropCachedCopy(page->PageNo);
  TABSPage* result = page.release();
  rec.DirtyPages.Insert(result);
  rec.AddedPageNumbers.push_back(result->PageNo);
  return result;
}

TABSPage* TABSPageManager::CreatePageAt(Cardinal SessionID, Integer PageNo, Word PageType) {
  TSessionRecord& rec = FindOrCreateSession(SessionID);
  TABSPage* page = rec.DirtyPages.Find(PageNo);
  if (page) {
    std::memset(page->PageBuffer, 0, PageSize);
    page->InitHeader();
  } else {
    DropCachedCopy(PageNo);
    auto fresh = std::make_unique<TABSPage>(this);
    fresh->PageNo = PageNo;
    fresh->AllocBuffer();
    page = fresh.release();
    page->Holder = &rec.DirtyPages;
    rec.DirtyPages.Insert(page);
  }
  if (PageHeaderSize > 0) {
    page->SetPageType(PageType);
    page->SetWriteCounter(static_cast<Cardinal>(Random(0x3FFFFFFF)));
  }
  page->SessionID = SessionID;
  page->Reserved = true;
  page->IsDirty = true;
  ++page->UseCount;
  return page;
}

void TABSPageManager::DiscardPages(Cardinal SessionID, Integer FirstPageNo) {
  // Before the pages are collected: a pin given back may trim the cache.
  ReleaseAllPins();
  // Collected first: the lists cannot change under their own walk.
  const auto from = [FirstPageNo](const TABSSortedPageList& List) {
    std::vector<TABSPage*> pages;
    List.ForEachPage([&](TABSPage* Page) {
      if (Page->PageNo >= FirstPageNo) pages.push_back(Page);
    });
    return pages;
  };
  if (TSessionRecord* rec = FindSession(SessionID)) {
    for (TABSPage* page : from(rec->DirtyPages)) {
      rec->DirtyPages.Delete(page->PageNo);
      if (page->UseCount > 0) {
        page->Holder = nullptr;
        page->IsDirty = false;
        FDetached.push_back(page);
      } else {
        FreePageObject(page);
      }
    }
    for (auto it = rec->Spilled.begin(); it != rec->Spilled.end();) {
      if (it->first >= FirstPageNo) {
        if (it->second == InPlaceSlot) --rec->InPlaceCount;
        FreeSpillSlot(it->second);
        it = rec->Spilled.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (TABSPage* page : from(*FCache)) DropCachedCopy(page->PageNo);
}

TABSPage* TABSPageManager::GetPage(Cardinal SessionID, Integer PageNo, Word PageType) {
  return TakePage(SessionID, PageNo, PageType, false);
}

void TABSPageManager::CheckPageNumber(Integer) {}

TABSPage* TABSPageManager::TakePage(Cardinal SessionID, Integer PageNo, Word PageType, bool Reserved) {
  if (SessionID == InvalidSessionID) {
    if (!Reserved) CheckPageNumber(PageNo);
    throw EABSException(20186, "Invalid Session ID");
  }
  TSessionRecord& rec = FindOrCreateSession(SessionID);
  // The manager's own pages (the maps) are never spilled, nor spill others.
  if (!Reserved) SpillIfOver(rec);
  // A session sees its own uncommitted version first, listed or spilled;
  // one without changes has nothing to look up there.
  TABSPage* page = rec.DirtyPages.GetCount() > 0 ? rec.DirtyPages.Find(PageNo) : nullptr;
  if (page == nullptr && !rec.Spilled.empty()) page = Unspill(rec, PageNo);
  const bool cached = page == nullptr && (page = FCache->Find(PageNo)) != nullptr;
  if (page) {
    // A page known as reserved is refused as its number would be.
    if (page->Reserved && !Reserved) CheckPageNumber(PageNo);
    if (cached && MultiUser) page->Refresh();
  } else {
    if (!Reserved) CheckPageNumber(PageNo);
    // Make room first, so that the cache holds no more than its limit
    // while the new page is in use.
    TrimCache(CacheLimit() - 1);
    std::unique_ptr<TABSPage> fresh = NewPage(true);
    fresh->PageNo = PageNo;
    fresh->SessionID = SessionID;
    fresh->Reserved = Reserved;
    // A page that fails its checks (an exception) is not cached: the next
    // GetPage reads it again and fails again.
    InternalRead(fresh.get());
    page = fresh.release();
    page->Holder = FCache.get();
    page->Cold = page->Fresh = true;
    FCache->Insert(page);
    if (PageHeaderSize >= 1 && PageType != AnyPageType && page->GetPageType() != PageType)
      throw EABSException(20153,
                          "Invalid page type. Possibly data is corrupted. Expected type %d, but found %d",
                          {Integer{PageType}, Integer{page->GetPageType()}});
  }
  if (page->UseCount > 0 && page->SessionID != SessionID) {
    // Pins keep a page for their session's next read, not against other
    // sessions: they let go, and the page is looked up again (it may have
    // left the cache meanwhile).
    if (page->PinCount > 0) {
      ReleasePins(page);
      return TakePage(SessionID, PageNo, PageType, Reserved);
    }
    throw EABSException(20090, "Page is used by other session");
  }
  page->SessionID = SessionID;
  ++page->UseCount;
  return page;
}

Int64 TABSPageManager::StaleSpan() const {
  const Int64 pages = std::max({Int64{StoredPageCount()}, Int64{PageCount}, Int64{CacheLimit()}, Int64{1}});
  return pages * StaleAfterWalks;
}

void TABSPageManager::MarkStalePages() {
  // Looked over four times a span, which is at least twice the cache: at
  // most two steps over cached pages for each page walks give back.
  const Int64 span = StaleSpan();
  FNextStaleCheck = FWalkClock + std::max<Int64>(1, span / 4);
  std::vector<TABSPage*> stale;
  FCache->ForEachPage([&](TABSPage* P) {
    if (!P->Cold && P->UseCount == 0 && FWalkClock - P->LastUse >= span) stale.push_back(P);
  });
  // The newest first, so that the oldest use ends up oldest.
  for (auto it = stale.rbegin(); it != stale.rend(); ++it) {
    (*it)->Cold = (*it)->Stale = true;
    FCache->MakeOldest(*it);
  }
}

void TABSPageManager::Pin(TABSPagePin& Pin, TABSPage* Page, Cardinal SessionID, bool Scanned) {
  Unpin(Pin);
  Pin.FManager = this;
  Pin.FPage = Page;
  Pin.FSessionID = SessionID;
  Pin.FScanned = Scanned;
  ++Page->PinCount;
  FPins.push_back(&Pin);
}

TABSPage* TABSPageManager::PinnedPage(TABSPagePin& Pin, Cardinal SessionID, Integer PageNo, bool Scanned) {
  TABSPage* page = Pin.FPage;
  if (page == nullptr) return nullptr;
  if (page->PageNo != PageNo || Pin.FSessionID != SessionID) {
    Unpin(Pin);
    return nullptr;
  }
  // What GetPage does to a cached page it finds.
  if (MultiUser && page->Holder == FCache.get()) page->Refresh();
  Pin.FScanned = Pin.FScanned && Scanned;
  return page;
}

void TABSPageManager::Unpin(TABSPagePin& Pin) {
  TABSPage* page = Pin.FPage;
  if (page == nullptr) return;
  Pin.FPage = nullptr;
  FPins.erase(std::find(FPins.begin(), FPins.end(), &Pin));
  --page->PinCount;
  GiveBack(page, Pin.FScanned);
}

TABSPage* TABSPageManager::TakeHeld(TABSPagePin& Pin, Cardinal SessionID, Integer PageNo) {
  TABSPage* page = Pin.FPage;
  if (page == nullptr || Pin.FManager != this || page->PageNo != PageNo || Pin.FSessionID != SessionID ||
      !IsOwnChange(page))
    return nullptr;
  ++page->UseCount;
  return page;
}

void TABSPageManager::PutHeld(TABSPagePin& Pin, TABSPage* Page, Cardinal SessionID, bool Keep) {
  // The pin's own use stays, so this one is the last only when the pin has
  // let go meanwhile.
  if (Pin.FPage == Page && Page->UseCount > Page->PinCount) {
    --Page->UseCount;
    return;
  }
  if (Keep && Page->SessionID == SessionID && IsOwnChange(Page)) {
    // The use passes to the pin, which lets go of what it held (through
    // the manager that holds it).
    if (Pin.FManager != this) Pin.Release();
    this->Pin(Pin, Page, SessionID, false);
    return;
  }
  GiveBack(Page, false);
}

bool TABSPageManager::IsOwnChange(const TABSPage* Page) const {
  return Page->IsDirty && !Page->Reserved && Page->Holder != nullptr && Page->Holder != FCache.get();
}

void TABSPagePin::Release() {
  if (FManager != nullptr) FManager->Unpin(*this);
}

void TABSPageManager::ReleasePins(TABSPage* Page) {
  // Counted before: the last pin given back may free the page.
  Integer left = Page->PinCount;
  for (size_t i = FPins.size(); i-- > 0 && left > 0;) {
    if (i >= FPins.size() || FPins[i]->FPage != Page) continue;
    --left;
    Unpin(*FPins[i]);
  }
}

void TABSPageManager::ReleaseAllPins() {
  while (!FPins.empty()) Unpin(*FPins.back());
}

void TABSPageManager::GiveBack(TABSPage* Page, bool Scanned) {
  // A taker gives back a page it changed while pins hold the cached copy:
  // that copy is the session's changed page now and goes to its dirty
  // list once every use is given back, the pins' first.
  if (Page->PinCount > 0 && Page->IsDirty && Page->Holder == FCache.get() && Page->UseCount > Page->PinCount)
    ReleasePins(Page);
  --Page->UseCount;
  if (!Scanned) Page->Cold = false;
  const bool fresh = Page->Fresh;
  Page->Fresh = Page->Stale = false;
  // The clock counts pages: a walk a record at a time gives the same page
  // back once for each of its records.
  if (Scanned && Page->PageNo != FLastWalkPageNo) {
    FLastWalkPageNo = Page->PageNo;
    Page->LastUse = ++FWalkClock;
    if (FWalkClock >= FNextStaleCheck) MarkStalePages();
  }
  Page->LastUse = FWalkClock;
  if (Page->UseCount == 0) {
    if (Page->Holder == FCache.get()) {
      if (Page->IsDirty) {
        Page->Cold = false;
        FCache->Delete(Page->PageNo);
        TSessionRecord& rec = FindOrCreateSession(Page->SessionID);
        rec.DirtyPages.Insert(Page);
        Page->Holder = &rec.DirtyPages;
      } else if (Page->Cold) {
        // A page a walk read goes where the next read takes its place,
        // unless stale pages wait there; one found again stays put.
        TABSPage* oldest = fresh ? FCache->FirstCandidate() : nullptr;
        if (oldest != nullptr && !oldest->Stale) FCache->MakeOldest(Page);
      } else {
        FCache->Touch(Page);
      }
    } else if (Page->Holder == nullptr) {
      // A superseded copy: its last user is done with it.
      FDetached.erase(std::find(FDetached.begin(), FDetached.end(), Page));
      TSessionRecord& rec = FindOrCreateSession(Page->SessionID);
      if (Page->IsDirty && rec.DirtyPages.Find(Page->PageNo) == nullptr) {
        rec.DirtyPages.Insert(Page);
        Page->Holder = &rec.DirtyPages;
      } else {
        FreePageObject(Page);
      }
    } else if (FChangedPageLimit > 0) {
      // A changed page used again is spilled last.
      Page->Holder->Touch(Page);
    }
  }
  // The cache grows only where pages are read (which trims first) and at a
  // commit (which keeps to the limit), so a page given back can take it past
  // its limit only when that page is one the cache may now evict or when
  // the sessions' changed pages, which come off the budget, have changed
  // since the last look; anything else is seen at the next of those.
  const bool evictable = Page->UseCount == 0 && Page->Holder == FCache.get();
  if (!evictable && FChangedPagesInMemory == FChangedPagesAtLimitCheck) return;
  FChangedPagesAtLimitCheck = FChangedPagesInMemory;
  // The floors first: a cache below them has nothing to compute. CacheLimit
  // never falls below an eighth of the growth limit or the pages storage
  // holds, whichever is less, whatever else holds memory.
  const Integer count = FCache->GetCount();
  if (count > MaxCachedPages && count > std::min(FCacheGrowthLimit / 8, StoredPageCount())) {
    const Integer limit = CacheLimit();
    if (count > limit) TrimCache(limit);
  }
}

void TABSPageManager::WillChange(TABSPage* Page) {
  // Readers that pinned the page take it again after the change; a page
  // of the session's own changes is already what its pins see.
  if (Page->PinCount > 0 && !IsOwnChange(Page)) ReleasePins(Page);
  // A clean cached page is what storage holds: every change sets IsDirty
  // before the page is given back, and a commit puts in the cache what it
  // wrote. A second taker might have changed it without saying so yet.
  if (!Page->IsDirty && Page->UseCount == 1 && Page->Holder == FCache.get()) KeepStoredImage(Page);
}

void TABSPageManager::RemovePage(Cardinal SessionID, Integer PageNo) {
  FindOrCreateSession(SessionID).RemovedPageNumbers.push_back(PageNo);
}

bool TABSPageManager::HasChanges(Cardinal SessionID) const {
  TSessionRecord* rec = FindSession(SessionID);
  return rec && (rec->DirtyPages.GetCount() > 0 || !rec->Spilled.empty() || !rec->AddedPageNumbers.empty() ||
                 !rec->RemovedPageNumbers.empty() || !rec->UnreleasedPageNumbers.empty());
}

void TABSPageManager::CheckCommit(Cardinal SessionID) const {
  FCache->ForEachPage([SessionID](const TABSPage* P) {
    if (P->SessionID == SessionID && P->UseCount > 0)
      throw EABSException(20152, "Some session pages are not released");
  });
  for (TABSPage* p : FDetached)
    if (p->SessionID == SessionID && p->UseCount > 0)
      throw EABSException(20152, "Some session pages are not released");
  TSessionRecord* rec = FindSession(SessionID);
  if (!rec) return;
  for (Integer i = 0; i < rec->DirtyPages.GetCount(); ++i) {
    TABSPage* p = rec->DirtyPages.GetPage(i);
    if (!p->IsDirty) throw EABSException(20085, "Invalid dirty page");
    if (p->UseCount > 0) throw EABSException(20086, "Cannot write used page");
  }
}

void TABSPageManager::EnlistPendingWrites(TABSPendingPageWrites* Holder) {
  if (std::find(FPendingWrites.begin(), FPendingWrites.end(), Holder) == FPendingWrites.end())
    FPendingWrites.push_back(Holder);
}

void TABSPageManager::LeavePendingWrites(TABSPendingPageWrites* Holder) {
  std::erase(FPendingWrites, Holder);
}

void TABSPageManager::WritePendingChanges(Cardinal SessionID) {
  // A holder leaves the list once it has written what it held.
  const std::vector<TABSPendingPageWrites*> holders = FPendingWrites;
  for (TABSPendingPageWrites* h : holders) h->WritePending(SessionID);
}

void TABSPageManager::Commit(Cardinal SessionID) {
  WritePendingChanges(SessionID);
  ReleaseAllPins();
  CheckCommit(SessionID);
  WriteSessionChanges(SessionID);
  FinishCommit(SessionID);
}

void TABSPageManager::WriteSessionChanges(Cardinal SessionID) {
  TSessionRecord* rec = FindSession(SessionID);
  if (!rec) return;
  for (Integer pageNo : rec->UnreleasedPageNumbers) InternalRemovePage(pageNo);
  for (Integer pageNo : rec->RemovedPageNumbers) InternalRemovePage(pageNo);
  // A page removed in the same transaction is not written: it is free now.
  std::vector<Integer> removed = rec->RemovedPageNumbers;
  std::sort(removed.begin(), removed.end());
  for (Integer i = 0; i < rec->DirtyPages.GetCount(); ++i) {
    TABSPage* p = rec->DirtyPages.GetPage(i);
    if (!std::binary_search(removed.begin(), removed.end(), p->PageNo)) InternalWrite(p);
  }
  if (rec->Spilled.empty()) {
    InternalWritesDone();
    return;
  }
  // Spilled pages are read back one at a time into one page, in page order.
  std::vector<std::pair<Integer, Integer>> spilled(rec->Spilled.begin(), rec->Spilled.end());
  std::sort(spilled.begin(), spilled.end());
  std::unique_ptr<TABSPage> scratch = NewPage();
  for (const auto& [pageNo, slot] : spilled) {
    // A page spilled in place is where it belongs already.
    if (slot == InPlaceSlot || std::binary_search(removed.begin(), removed.end(), pageNo)) continue;
    scratch->PageNo = pageNo;
    ReadSpillSlot(slot, scratch->PageBuffer);
    InternalWrite(scratch.get());
  }
  FreePageObject(scratch.release());
  InternalWritesDone();
}

void TABSPageManager::FinishCommit(Cardinal SessionID) {
  ReleaseAllPins();
  TSessionRecord* rec = FindSession(SessionID);
  if (!rec) return;
  ++FGeneration;
  for (Integer pageNo : rec->RemovedPageNumbers) {
    if (TABSPage* p = rec->DirtyPages.Find(pageNo)) {
      rec->DirtyPages.Delete(pageNo);
      FreePageObject(p);
    }
    DropCachedCopy(pageNo);
  }
  rec->RemovedPageNumbers.clear();
  rec->AddedPageNumbers.clear();
  rec->UnreleasedPageNumbers.clear();
  // Spilled pages are written and not kept: the cache only loses the
  // versions they replace.
  for (const auto& [pageNo, slot] : rec->Spilled) DropCachedCopy(pageNo);
  DropSpilled(*rec);
  // Taken out of the dirty list before they move: a page is in one list.
  std::vector<TABSPage*> written;
  written.reserve(static_cast<size_t>(rec->DirtyPages.GetCount()));
  for (Integer i = 0; i < rec->DirtyPages.GetCount(); ++i) written.push_back(rec->DirtyPages.GetPage(i));
  rec->DirtyPages.Clear();
  for (TABSPage* p : written) {
    p->IsDirty = p->IsNew = false;
    // Another session may have read the old version meanwhile; the new one
    // replaces it.
    DropCachedCopy(p->PageNo);
    if (FCache->GetCount() < CacheLimit()) {
      p->Holder = FCache.get();
      FCache->Insert(p);
    } else {
      FreePageObject(p);
    }
  }
}

std::vector<Integer> TABSPageManager::ChangedPageNumbers(Cardinal SessionID) const {
  std::vector<Integer> result;
  if (TSessionRecord* rec = FindSession(SessionID)) {
    result = rec->RemovedPageNumbers;
    result.insert(result.end(), rec->UnreleasedPageNumbers.begin(), rec->UnreleasedPageNumbers.end());
    for (Integer i = 0; i < rec->DirtyPages.GetCount(); ++i) result.push_back(rec->DirtyPages.GetKey(i));
    for (const auto& [pageNo, slot] : rec->Spilled) result.push_back(pageNo);
  }
  return result;
}

std::vector<Integer> TABSPageManager::AddedPageNumbers(Cardinal SessionID) const {
  TSessionRecord* rec = FindSession(SessionID);
  return rec ? rec->AddedPageNumbers : std::vector<Integer>{};
}

void TABSPageManager::Rollback(Cardinal SessionID) {
  ReleaseAllPins();
  const std::vector<TABSPendingPageWrites*> holders = FPendingWrites;
  for (TABSPendingPageWrites* h : holders) h->DropPending(SessionID);
  TSessionRecord* rec = FindSession(SessionID);
  if (!rec) return;
  ++FGeneration;
  for (Integer i = 0; i < rec->DirtyPages.GetCount(); ++i) {
    TABSPage* p = rec->DirtyPages.GetPage(i);
    if (!p->IsDirty) throw EABSException(20087, "Invalid index page");
    if (p->UseCount > 0) throw EABSException(20088, "Cannot remove used page");
  }
  std::vector<TABSPage*> dropped;
  rec->DirtyPages.ForEachPage([&dropped](TABSPage* Page) { dropped.push_back(Page); });
  rec->DirtyPages.Clear();
  for (TABSPage* p : dropped) FreePageObject(p);
  const bool inPlace = rec->InPlaceCount > 0;
  DropSpilled(*rec);
  if (inPlace) InPlacePagesDropped();
  rec->RemovedPageNumbers.clear();
  // Each page given back leaves the list only once it is: one the storage
  // refuses stays for the next rollback or commit, so it is never lost.
  std::vector<Integer>& unreleased = rec->UnreleasedPageNumbers;
  unreleased.insert(unreleased.end(), rec->AddedPageNumbers.begin(), rec->AddedPageNumbers.end());
  rec->AddedPageNumbers.clear();
  while (!unreleased.empty()) {
    ReleaseRolledBackPage(SessionID, unreleased.front());
    unreleased.erase(unreleased.begin());
  }
}

void TABSPageManager::CheckAllCommitted() const {
  for (auto& rec : FSessions)
    if (rec->DirtyPages.GetCount() > 0 || !rec->Spilled.empty())
      throw EABSException(20097, "Cannot free not commited pages");
}

Integer TABSPageManager::GetCachedPageCount() const { return FCache->GetCount(); }

std::vector<Integer> TABSPageManager::GetCachedPagesByType() const {
  std::vector<Integer> counts(256, 0);
  FCache->ForEachPage([&](TABSPage* Page) {
    const bool typed = PageHeaderSize >= DiskPageHeaderSize && Page->PageBuffer != nullptr;
    ++counts[typed ? Page->GetPageType() & 0xFF : 0];
  });
  return counts;
}

bool TABSPageManager::IsCached(Integer PageNo) const { return FCache->Find(PageNo) != nullptr; }

const TABSPage* TABSPageManager::UnchangedCachedPage(Integer PageNo) const {
  const TABSPage* page = FCache->Find(PageNo);
  return page != nullptr && !page->IsDirty && page->UseCount == page->PinCount ? page : nullptr;
}
