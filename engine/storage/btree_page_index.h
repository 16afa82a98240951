#pragma once
// Page-number indexes: a B+-tree per table listing its record pages (or its
// BLOB pages) in page-number order, each with how much of the page is used.
// The record and BLOB managers find pages with room through it, number
// records across pages and step through the pages.
//
// Leaf entries are {page number (i32), used count (u16)}. Every operation
// works for one session: its changes are that session's dirty pages.
//
// Thread-safety: none; callers serialise access to the table.
// Invariant: a used count raised on the page the last search found, on a
// file no other program shares, may wait in memory (pending) instead of in
// its leaf; every other operation writes it first, the session's commit
// writes it (the index is enlisted with the page manager meanwhile) and its
// rollback forgets it, so the leaves a commit stores are always right.

#include <utility>
#include <vector>

#include "engine/storage/btree_key.h"
#include "engine/storage/page_manager.h"

class TABSBTree;
class TABSBTreePage;
class TABSBTreePageSource;

class TABSBTreePageIndex : private TABSPendingPageWrites {
 public:
  // PageManager must outlive the index.
  explicit TABSBTreePageIndex(TABSPageManager& PageManager) : FPageManager(PageManager) {}
  // A count still pending is written as a commit would (a failure to is
  // not raised here).
  virtual ~TABSBTreePageIndex();
  TABSBTreePageIndex(const TABSBTreePageIndex&) = delete;
  TABSBTreePageIndex& operator=(const TABSBTreePageIndex&) = delete;

  // Whether a page with Used units in use can take Needed more.
  virtual bool HasRoom(Integer Used, Integer Needed) const = 0;

  void Create(Cardinal Session);
  void Drop(Cardinal Session);
  void Empty(Cardinal Session);
  void SetRoot(Integer PageNo) {
    WritePendingUsage();
    FRoot = PageNo;
    FRoomHint = {};
    FNoRoom = {};
    FWalk = {};
  }
  Integer GetRoot() const { return FRoot; }

  // A listed page that HasRoom for Needed, looking at the pages of the last
  // and then of the first leaf page only; false when none.
  bool FindPageWithRoom(Cardinal Session, Integer Needed, Integer& PageNo);
  void AddUsage(Cardinal Session, Integer Amount, Integer PageNo);
  // Writes a count AddUsage left waiting in memory into its leaf (a
  // failure keeps it waiting and raises); every other operation does so
  // first.
  void WritePendingUsage();
  void RemoveUsage(Cardinal Session, Integer Amount, Integer PageNo);
  // The used count of a listed page; -1 when not listed.
  Integer GetUsage(Cardinal Session, Integer PageNo);

  bool FirstPage(Cardinal Session, Integer& PageNo);
  bool LastPage(Cardinal Session, Integer& PageNo);
  bool NextPage(Cardinal Session, Integer PageNo, Integer& NextPageNo);
  bool PriorPage(Cardinal Session, Integer PageNo, Integer& PriorPageNo);

  // The page holding the 0-based RecNo-th unit in page order, and its index
  // within the page (20113 past the last page).
  void LocateRecNo(Cardinal Session, Integer RecNo, Integer& PageNo, Integer& Index);
  // The units of all pages before PageNo plus Index (20114 when PageNo is not
  // listed).
  Integer RecNoOf(Cardinal Session, Integer PageNo, Integer Index);

 protected:
  TABSPageManager& FPageManager;

 private:
  void CheckRoot(Integer Code, const char* Message) const;
  bool Step(Cardinal Session, Integer PageNo, Integer& Result, bool Forward, Integer Code);

  TABSPageKeyRef FKeyRef;
  Integer FRoot = -1;
  // Where FindPageWithRoom found its page, so that the AddUsage that
  // follows (a record or BLOB going onto that page) need not search the
  // tree again, nor the next search while that page has room. Good only
  // while the tree's shape and the stored pages are unchanged: every other
  // change of the index drops it, and a commit or rollback (the page
  // manager's generation) outdates it.
  struct TRoomHint {
    Cardinal Session = 0;
    Cardinal Generation = 0;
    Integer Needed = 0;
    Integer PageNo = -1;
    Integer LeafPageNo = -1;
    Integer Entry = -1;
    // The page's count as this index last read or wrote it, and whether
    // its entry is the last of the last leaf: on a file no other program
    // changes, the next search answers from these without the leaf.
    Integer Used = -1;
    bool LastEntry = false;
  };
  bool HintCurrent(const TRoomHint& Hint, Cardinal Session) const;
  // Opens the hint's leaf into Leaf; false when the hint is not good for
  // Session or the entry no longer lists its page.
  bool HintedLeaf(TABSBTreePageSource& Pages, const TRoomHint& Hint, Cardinal Session, TABSBTreePage& Leaf) const;
  // Whether Leaf still lists PageNo at Entry.
  static bool Lists(const TABSBTreePage& Leaf, Integer Entry, Integer PageNo);
  TRoomHint FRoomHint;
  // The amount AddUsage added to the count of the hint's page without
  // writing it into the leaf (0: none), for Session; the hint's Used
  // includes it.
  struct TPendingUsage {
    Cardinal Session = 0;
    Integer PageNo = -1;
    Integer LeafPageNo = -1;
    Integer Entry = -1;
    Integer Amount = 0;
  } FPending;
  void WritePending(Cardinal SessionID) override;
  void DropPending(Cardinal SessionID) override;
  // What the last search that found no page learnt: every page it looked
  // at had at least MinUsed in use. Raising a count keeps that true, and the
  // pages a search looks at after inserts are those it looked at before or
  // inserted ones: the one inserted since (Extra, its count kept here) is
  // the only page that may have more room. A request no page with MinUsed
  // could take is then refused without reading the tree, when Extra cannot
  // take it either. Good for one session until a commit or rollback; any
  // change that lowers a count or reshapes the index otherwise drops it.
  struct TNoRoom {
    Cardinal Session = 0;
    Cardinal Generation = 0;
    Integer MinUsed = -1;
    Integer Extra = -1;
    Integer ExtraUsed = 0;
  };
  bool NoRoomFor(Cardinal Session, Integer Needed) const;
  void NoteUsage(Cardinal Session, Integer PageNo, Integer Used, bool Inserted);
  TNoRoom FNoRoom;
  // The leaves the last walk of FindPageWithRoom read, as {page, used}
  // in leaf order: the last leaf and, when it is another, the first. The
  // counts AddUsage gives after it are kept here too, and a page appended
  // to the end of the last leaf joins it; so the searches that follow read
  // these instead of the leaves, until the index changes otherwise (any
  // other change, a split or a page elsewhere, drops it). Good for one
  // session until a commit or rollback, on a file no other program
  // changes.
  struct TWalkSeen {
    Cardinal Session = 0;
    Cardinal Generation = 0;
    Integer LastLeaf = -1;
    Integer FirstLeaf = -1;
    std::vector<std::pair<Integer, Integer>> Last;
    std::vector<std::pair<Integer, Integer>> First;
    // For each run of WalkRun pages of Last and First: no page of the run
    // has fewer in use (counts only rise while the record is kept), so a
    // run that could not take a request is passed over whole.
    std::vector<Integer> LastLeast;
    std::vector<Integer> FirstLeast;
  };
  static constexpr Integer WalkRun = 32;
  // Sets the least counts of Pages' runs.
  static void MeasureRuns(const std::vector<std::pair<Integer, Integer>>& Pages, std::vector<Integer>& Least);
  bool WalkCurrent(Cardinal Session) const;
  // The search over what the walk read; false when no page listed there
  // has room (MinUsed then the least count among them).
  bool FindInWalk(Cardinal Session, Integer Needed, Integer& PageNo, Integer& MinUsed);
  // The count of the page at Entry of Leaf is Used now.
  void NoteWalkUsage(Integer Leaf, Integer Entry, Integer PageNo, Integer Used);
  TWalkSeen FWalk;
};

class TABSBTreeRecordPageIndex : public TABSBTreePageIndex {
 public:
  using TABSBTreePageIndex::TABSBTreePageIndex;
  bool HasRoom(Integer Used, Integer) const override { return Used < RecordsPerPage; }
  Integer RecordsPerPage = 0;
};

class TABSBTreeBlobPageIndex : public TABSBTreePageIndex {
 public:
  using TABSBTreePageIndex::TABSBTreePageIndex;
  bool HasRoom(Integer Used, Integer Needed) const override {
    return Used + Needed < FPageManager.PageDataSize - 2;
  }
};
