#pragma once
// `TABSPageManager`: the page cache shared by every session of one database,
// with each session's changed pages kept private until that session commits.
// A transaction of the engine is exactly a session's dirty pages plus the
// page numbers it added and removed. Concrete managers (disk, temporary,
// in-memory) supply four primitives: InternalAddPage, InternalRemovePage,
// InternalRead and InternalWrite.
//
// Thread-safety: none of its own; callers serialise access to one database
// (the database's critical section).
//
// Invariants:
//  (1) the shared cache holds at most one page object per page number, and a
//      session's dirty list at most one; a page number is never both in the
//      cache and in the dirty list of the session that last took it;
//  (2) a page taken by one session (UseCount > 0) is not handed to another
//      session (20090);
//  (3) a committed page replaces any copy already in the cache; a copy that
//      is still in use when it is superseded is detached (Holder nil) and
//      freed when its last user gives it back, unless that user changed it,
//      in which case it becomes that user's dirty page;
//  (4) after PutPage of a page the cache may evict, after a read into the
//      cache, and after PutPage once the sessions' changed pages in memory
//      changed, the cache holds at most CacheLimit() pages unless more than
//      that are in use at the same time; the least recently used
//      unused pages go first, a page read for walks over a table and used
//      by nothing else since (Cold) counting as used before every other,
//      and a page unused while walks gave back StaleAfterWalks times the
//      pages storage holds (Stale) before those;
//  (5) a session's changed page is either in its dirty list or spilled
//      (its bytes in the manager's spill store, see SetChangedPageLimit),
//      never both; a spilled page is as much a part of the transaction as a
//      listed one: commit writes it, rollback drops it, and the session
//      reads it back from the spill store, never from storage; a page
//      new in the transaction may be spilled to its own place in storage
//      instead (SpillInPlace), where nothing refers to it yet;
//  (6) a pinned page (see TABSPagePin) is one its pin's session sees as it
//      stands: in the cache unchanged, or in that session's dirty list; the
//      manager gives it back on the pin's behalf before that could stop
//      being so (another session takes it, a taker changes it or gives it
//      back changed, its cached copy is dropped) and at every commit and
//      rollback. Eviction never frees it: it is in use.

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/rtl/stream.h"
#include "platform/rtl/types.h"

class TABSPage;
class TABSPageManager;
class TABSSortedPageList;

// A page a reader keeps taken from one read of it to the next, so that
// stepping through the records of one page takes and gives it back once
// (TABSPageManager::Pin and PinnedPage). The manager may give the page
// back on the pin's behalf at any of its calls (see invariant 6); the pin
// then holds nothing, and the reader takes the page again. Not copyable;
// destroying a pin gives its page back.
class TABSPagePin {
 public:
  TABSPagePin() = default;
  ~TABSPagePin() { Release(); }
  TABSPagePin(const TABSPagePin&) = delete;
  TABSPagePin& operator=(const TABSPagePin&) = delete;
  void Release();
  bool IsHeld() const { return FPage != nullptr; }

 private:
  friend class TABSPageManager;
  TABSPageManager* FManager = nullptr;
  TABSPage* FPage = nullptr;
  Cardinal FSessionID = 0;
  // Given back as PutScannedPage when every read through the pin was a
  // walk's, else as PutPage.
  bool FScanned = true;
};

// "No session"; GetPage refuses it (20186).
constexpr Cardinal InvalidSessionID = 0xFFFFFFFF;
// Maintenance work done without a cursor (-2).
constexpr Cardinal SystemSessionID = 0xFFFFFFFE;
// GetPage with this type accepts a page of any type.
constexpr Word AnyPageType = 255;
// What a session's transaction keeps in memory for a while instead of in
// its pages (a page index's raised used counts): written into the session's
// pages before it commits, forgotten when it rolls back. A holder enlists
// with its page manager while it holds something and leaves before it goes.
class TABSPendingPageWrites {
 public:
  // May raise; the commit is then refused before storage is touched.
  virtual void WritePending(Cardinal SessionID) = 0;
  // InvalidSessionID: every session's (the manager goes).
  virtual void DropPending(Cardinal SessionID) = 0;

 protected:
  ~TABSPendingPageWrites() = default;
};

// How far, in kilobytes, the page cache of a database file grows with the
// file unless its database component says otherwise.
constexpr Integer DefaultPageCacheSize = 16 * 1024;
// The pages a cache keeps below any growth limit (see MaxCachedPages).
constexpr Integer MinCachedPages = 8;

class TABSPageManager {
 public:
  TABSPageManager();
  // Frees every page object, committed or not. Owners that must not lose
  // uncommitted work call CheckAllCommitted first.
  virtual ~TABSPageManager();
  TABSPageManager(const TABSPageManager&) = delete;
  TABSPageManager& operator=(const TABSPageManager&) = delete;

  virtual Integer GetPageCount();
  virtual void LoadFromStream(TStream& Stream);
  virtual void SaveToStream(TStream& Stream);
  // Chooses a free page number, stores it in Page, gives Page a buffer and
  // counts the page.
  virtual void InternalAddPage(TABSPage* Page) = 0;
  // Makes PageNo free and uncounts it.
  virtual void InternalRemovePage(Integer PageNo) = 0;
  // Gives back a page number the session was given and then rolled back:
  // InternalRemovePage, unless the manager keeps such numbers for the
  // session's next pages.
  virtual void ReleaseRolledBackPage(Cardinal SessionID, Integer PageNo);
  // Fills Page's buffer from storage; false when the read failed. The buffer
  // is a new page's (as AllocBuffer leaves it) when the read begins, unless
  // the manager says otherwise (ReadFillsPage).
  virtual bool InternalRead(TABSPage* Page) = 0;
  // Writes Page to storage, or holds its image (taken now: the page may
  // change or go once it returns) until InternalWritesDone, so that pages
  // next to each other reach storage in one write.
  virtual void InternalWrite(TABSPage* Page) = 0;
  // Every page given to InternalWrite is in storage when it returns; raises
  // when a write fails. Nothing by default.
  virtual void InternalWritesDone() {}
  // Frees PageNo when the session commits.
  virtual void RemovePage(Cardinal SessionID, Integer PageNo);
  // The page, taken by the session; PageType AnyPageType accepts any type.
  virtual TABSPage* GetPage(Cardinal SessionID, Integer PageNo, Word PageType);
  virtual void Commit(Cardinal SessionID);

  // A new page, taken (use count 1) and dirty.
  TABSPage* AddPage(Cardinal SessionID, Word PageType);
  // Gives back a page of AddPage or GetPage; each result exactly once.
  void PutPage(TABSPage* Page) { GiveBack(Page, false); }
  // PutPage for a walk over a whole table in stored order: a page read into
  // the cache for such walks and used by nothing else since goes to the
  // cold end of the cache's use order, to be evicted first, so that a table
  // larger than the cache passes through one place instead of pushing out
  // the pages other work keeps using (index roots, small tables) and the
  // part of the table that was cached before (which stays where it is when
  // a walk finds it again). Pages nothing took while walks gave back
  // StaleAfterWalks times the pages storage holds (what a transaction or a
  // search left behind) are not kept against the walks: they go to the
  // cold end as stale, and the pages walks read take their place instead
  // of passing through, so that a table walked again and again claims the
  // room nothing else uses.
  void PutScannedPage(TABSPage* Page) { GiveBack(Page, true); }
  // Page, taken by the session with GetPage, becomes Pin's: the pin holds
  // that use of it (given back as Scanned says, see PutScannedPage) in
  // place of whatever it held.
  void Pin(TABSPagePin& Pin, TABSPage* Page, Cardinal SessionID, bool Scanned);
  // Pin's page when it holds PageNo for the session, checked against
  // storage as a cached page GetPage finds is; else nil, and the pin
  // holds nothing any more.
  TABSPage* PinnedPage(TABSPagePin& Pin, Cardinal SessionID, Integer PageNo, bool Scanned);
  void Unpin(TABSPagePin& Pin);
  // A writer that changes the same page call after call (the record page
  // new rows go to, the last leaf of an index loaded in order) keeps it
  // with a pin between calls once the page is one of the session's own
  // changes (in its dirty list), where no other session looks and nothing
  // newer stands. TakeHeld takes that page again without a lookup (a use
  // like GetPage's), nil when the pin holds another page or none. PutHeld
  // gives back a page taken either way: the pin keeps it when Keep and it
  // is such a change (letting go of what it held), else it goes back as
  // PutPage does. The pin's rules stay: commit, rollback, a failure and
  // another session taking the page let it go.
  TABSPage* TakeHeld(TABSPagePin& Pin, Cardinal SessionID, Integer PageNo);
  void PutHeld(TABSPagePin& Pin, TABSPage* Page, Cardinal SessionID, bool Keep);
  // Called by a taker before it changes the page's bytes: a page that is
  // still the stored one (clean, in the cache, taken by this taker alone)
  // may have its bytes kept as they are stored (KeepStoredImage). Changing
  // a page without it is allowed; only what it keeps is lost. Raises when
  // the bytes cannot be kept (a failed write); the page must then stay
  // unchanged.
  void WillChange(TABSPage* Page);
  // Drops the session's changes and gives back the page numbers it was
  // given; a number the storage refuses to take back stays with the
  // session (its next rollback or commit gives it back) and the error is
  // raised.
  void Rollback(Cardinal SessionID);

  // Holders of pending writes (see TABSPendingPageWrites); enlisting twice
  // lists once.
  void EnlistPendingWrites(TABSPendingPageWrites* Holder);
  void LeavePendingWrites(TABSPendingPageWrites* Holder);

  // The current write counter of PageNo in storage, for revalidation of
  // cached pages; managers that revalidate override it.
  virtual Cardinal GetPageWriteCounter(Integer PageNo);

  // Whether the session has dirty pages or added or removed page numbers.
  bool HasChanges(Cardinal SessionID) const;
  // The checks of Commit that can refuse it (20152, 20085, 20086), without
  // changing anything; Commit runs them before touching storage.
  void CheckCommit(Cardinal SessionID) const;
  // 20097 when some session has uncommitted pages.
  void CheckAllCommitted() const;
  // Shared-cache statistics (tests, diagnostics).
  Integer GetCachedPageCount() const;
  bool IsCached(Integer PageNo) const;
  // The shared cache's pages by the type in their header, indexed by type
  // (0..255; a page whose manager has no header counts as type 0).
  std::vector<Integer> GetCachedPagesByType() const;

  // The pages the cache may always hold, whatever its growth limit: a few
  // (MinCachedPages, fewer when available memory / 64 KB is less when the
  // manager is made), so that the pages one descent gives back and takes
  // again stay; pages in use are never evicted, however many. A manager of
  // pages held in memory anyway lifts it.
  Integer MaxCachedPages = 0;
  // Beyond that the cache grows with its storage, up to as many pages as
  // storage holds, at most Pages of PageSize bytes (0: no growth) and at
  // most a quarter of the memory that was available when the manager was
  // made.
  void SetCacheGrowthLimit(Integer Pages);
  Integer GetCacheGrowthLimit() const { return FCacheGrowthLimit; }
  // The pages the cache may hold now. The growth limit is one budget for
  // every page this manager keeps in memory: the sessions' changed pages
  // held in memory and what the manager holds of it elsewhere
  // (MemoryHeldElsewhere) come off it, and the cache keeps what is left,
  // never less than an eighth of it (its pages in use aside).
  Integer CacheLimit() const;
  // A session holding more than Pages changed pages (at least
  // MinChangedPagesKept; 0: no limit) spills the least recently used ones
  // it does not use at the moment to the manager's spill store, a private
  // file of this process that nobody else reads, until a quarter of the
  // limit is free again; they come back when the session takes them again
  // and at its commit. Only managers with a spill store (SpillsChangedPages)
  // spill. The spill happens when the session next takes or adds a page,
  // before anything else; a failed spill write raises there, and the page
  // stays in memory.
  void SetChangedPageLimit(Integer Pages);
  Integer GetChangedPageLimit() const { return FChangedPageLimit; }
  // Spills every session's unused changed pages beyond Keep each (for a
  // cache that needs the memory now). Raises as a spill does.
  void SpillChangedPages(Integer Keep);
  // A session's changed pages, in memory and spilled.
  Integer GetChangedPageCount(Cardinal SessionID) const;
  Integer GetSpilledPageCount(Cardinal SessionID) const;
  Word PageSize = 0;
  Word PageHeaderSize = 0;
  Word PageDataSize = 0;
  Integer PageCount = 0;
  // Cached pages are revalidated against storage (multi-user disk files).
  bool MultiUser = false;
  // Raised by every commit and rollback: what any session sees of the
  // stored pages may have changed since.
  Cardinal GetGeneration() const { return FGeneration; }

 protected:
  struct TSessionRecord;

  // Whether InternalRead fills the whole buffer, or leaves it as a new
  // page's when it fails: its pages are then read into a reused buffer as
  // it is, another page's bytes and all.
  virtual bool ReadFillsPage() const { return false; }
  // The pages storage holds now, which the cache may grow to (see
  // CacheGrowthLimit); 0 by default.
  virtual Integer StoredPageCount() const { return 0; }
  // Bytes of the cache's budget held in memory outside the cache and the
  // changed pages (see CacheLimit); 0 by default. Asked whenever the cache
  // is trimmed, so it must be cheap.
  virtual Int64 MemoryHeldElsewhere() const { return 0; }
  // Page holds what storage holds for it and is about to change (see
  // WillChange); nothing by default. May raise.
  virtual void KeepStoredImage(TABSPage*) {}

  // The spill store: numbered slots of PageSize bytes each. A manager that
  // has one overrides all three; writes and reads raise on failure.
  virtual bool SpillsChangedPages() const { return false; }
  virtual void WriteSpillSlot(Integer, const Byte*) {}
  virtual void ReadSpillSlot(Integer, Byte*) {}
  // Every slot is free again: the store may give back its space.
  virtual void SpillStoreEmptied() {}
  // Writes a changed page that is new in its session's transaction (IsNew)
  // to its own place in storage instead of the spill store, where nothing
  // refers to it before the commit: the commit then has nothing left to
  // write for it, and InternalRead brings it back. False (nothing written)
  // when the manager cannot; raises when the write fails. Never by default.
  virtual bool SpillInPlace(TABSPage*) { return false; }
  // Whether SpillInPlace would write Page (new in its transaction), without
  // writing it.
  virtual bool CanSpillInPlace(const TABSPage*) const { return false; }
  // A rollback dropped pages spilled in place; none is held any more when
  // AnyInPlacePages() is false.
  virtual void InPlacePagesDropped() {}
  // Whether any session holds pages spilled in place, and which a session
  // holds (ascending).
  bool AnyInPlacePages() const;
  std::vector<Integer> InPlacePageNumbers(Cardinal SessionID) const;
  // Before storage changes under them (another session's commit grows or
  // cuts the stored pages): the pages the sessions other than ExceptSession
  // spilled in place go to the spill store. Raises as a spill does.
  void MoveInPlacePagesToStore(Cardinal ExceptSession);

  // A page of a fixed number, made without InternalAddPage (the free-space
  // map pages, whose numbers follow from the format): initialised, dirty,
  // in the session's dirty list, not taken. An existing version of the
  // number is replaced.
  TABSPage* CreatePageAt(Cardinal SessionID, Integer PageNo, Word PageType);
  // Forgets every version of the pages numbered FirstPageNo and above held
  // in the session's dirty list or in the cache (the storage behind them is
  // gone); copies still in use are detached.
  void DiscardPages(Cardinal SessionID, Integer FirstPageNo);
  // Commit in two steps, for managers that bracket the storage writes: the
  // first changes storage only (removals, then every dirty page) and leaves
  // the session as it was, so that a failure half-way can be undone in
  // storage and the session committed again or rolled back; the second
  // then moves the written pages into the cache and forgets the session's
  // changes.
  void WriteSessionChanges(Cardinal SessionID);
  void FinishCommit(Cardinal SessionID);
  // What the holders keep for the session goes into its pages; every
  // commit runs it before it looks at the session's changes.
  void WritePendingChanges(Cardinal SessionID);
  // The page numbers a commit of the session would overwrite (dirty pages,
  // removals and pages a rollback could not give back), and those it was
  // given since its last commit.
  std::vector<Integer> ChangedPageNumbers(Cardinal SessionID) const;
  std::vector<Integer> AddedPageNumbers(Cardinal SessionID) const;
  // GetPage for the manager itself: Reserved pages (the free-space maps)
  // are taken only this way and are marked so.
  TABSPage* TakePage(Cardinal SessionID, Integer PageNo, Word PageType, bool Reserved);
  // Raises the error of a page number that GetPage must refuse (a reserved
  // one); asked before a page is read, and again when a cached page found
  // is reserved, so a hit does no arithmetic on the number.
  virtual void CheckPageNumber(Integer PageNo);
  // Forgets the cached copy of PageNo (storage changed behind the cache);
  // a copy still in use is detached.
  void ForgetCachedPage(Integer PageNo) { DropCachedCopy(PageNo); }
  // The cached copy of PageNo while it is unchanged (clean, and taken by
  // nothing but pins, which only read); else nil. It holds what storage
  // held when it was read or written, unless storage was written since
  // past the cache.
  const TABSPage* UnchangedCachedPage(Integer PageNo) const;
  // Gives back every pinned page (the storage may have changed under them).
  void ReleaseAllPins();

 private:
  TSessionRecord* FindSession(Cardinal SessionID) const;
  TSessionRecord& FindOrCreateSession(Cardinal SessionID);
  // Takes PageNo's copy out of the shared cache: freed when unused, else
  // detached until its users give it back.
  void DropCachedCopy(Integer PageNo);
  // Frees Page, or keeps it as the spare (true).
  bool FreePageObject(TABSPage* Page);
  void GiveBack(TABSPage* Page, bool Scanned);
  // Gives back Page's pins (its other users keep it).
  void ReleasePins(TABSPage* Page);
  // A page of a session's dirty list: changed, private to that session.
  bool IsOwnChange(const TABSPage* Page) const;
  // A page object with a fresh buffer (as AllocBuffer makes it), reusing
  // the spare one when there is one. A page about to be read (ToRead) from
  // a manager whose reads fill the page gets the spare's buffer as it is.
  std::unique_ptr<TABSPage> NewPage(bool ToRead = false);
  // Evicts least recently used unused pages until at most Limit remain.
  void TrimCache(Integer Limit);
  // Spills Rec's unused changed pages until at most Keep are in memory:
  // pages that can go to their own place first (one write each, where a
  // page in the spill store costs a write, and a read and a write at the
  // commit), least recently used first, passing over the most recently
  // used few; then the others, least recently used first.
  void SpillSession(TSessionRecord& Rec, Integer Keep);
  // Before the session takes or adds a page: spills when it is over the limit.
  void SpillIfOver(TSessionRecord& Rec);
  // Reads PageNo's spilled version back into the session's dirty list; nil
  // when the session has not spilled it.
  TABSPage* Unspill(TSessionRecord& Rec, Integer PageNo);
  // Forgets the session's spilled pages (their slots are free again).
  void DropSpilled(TSessionRecord& Rec);
  // Reads a page spilled in place back from storage; raises when it cannot.
  void ReadInPlace(TABSPage* Page);
  void FreeSpillSlot(Integer Slot);
  // Writes Image to a free slot of the spill store and takes the slot;
  // raises (nothing taken) when the write fails.
  Integer WriteToSpillStore(const Byte* Image);

  std::unique_ptr<TABSSortedPageList> FCache;
  std::vector<std::unique_ptr<TSessionRecord>> FSessions;
  // Superseded copies still in use (Holder nil).
  std::vector<TABSPage*> FDetached;
  std::vector<TABSPendingPageWrites*> FPendingWrites;
  Cardinal FGeneration = 0;
  mutable TSessionRecord* FLastSession = nullptr;
  // The pins that hold a page.
  std::vector<TABSPagePin*> FPins;
  // A freed page object kept with its buffer for the next read.
  std::unique_ptr<TABSPage> FSpare;
  Integer FAvailableMemory = 0;
  Integer FCacheGrowthLimit = 0;
  Integer FChangedPageLimit = 0;
  // The pages in every session's dirty list, and their number when a page
  // given back last had the cache's limit looked at.
  Integer FChangedPagesInMemory = 0;
  Integer FChangedPagesAtLimitCheck = -1;
  // Page objects TrimCache freed since it last gave memory back, less those
  // made afresh since.
  Integer FTrimmedPages = 0;
  // Spill store slots: the next never used, and those given back.
  Integer FSpillSlotCount = 0;
  std::vector<Integer> FFreeSpillSlots;
  // Pages walks gave back (a page given back again at once counted once),
  // the last of them, and the count at which the cache is next looked over
  // for stale pages.
  Int64 FWalkClock = 0;
  Integer FLastWalkPageNo = -1;
  Int64 FNextStaleCheck = 0;
  // The walk clock's span a page must stay unused to become stale.
  Int64 StaleSpan() const;
  void MarkStalePages();
};

// How many times the pages storage holds walks must give back while a
// cached page stays unused before it gives way to the walks' pages.
constexpr Integer StaleAfterWalks = 2;

// The fewest changed pages a session keeps in memory before it spills: an
// operation on a B-tree holds a handful at once, and a limit near that
// would spill and read back the same pages over and over.
constexpr Integer MinChangedPagesKept = 16;
// How many pages the cache frees as it shrinks before it gives their
// memory back to the system (see TABSMemoryManager::ReleaseFreedMemory).
constexpr Integer ReleaseAfterTrimmedPages = 64;
