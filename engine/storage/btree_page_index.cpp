#include "engine/storage/btree_page_index.h"

#include <algorithm>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/byte_order.h"
#include "engine/storage/btree.h"
#include "engine/storage/btree_page.h"
#include "engine/storage/btree_page_controller.h"
#include "engine/storage/btree_page_manager_source.h"

using engine_foundation::LoadLE;
using engine_foundation::StoreLE;

namespace {

constexpr Integer MaxUsage = 65535;

struct TPageKey {
  Byte Key[4];
  explicit TPageKey(Integer PageNo) { StoreLE<int32_t>(Key, PageNo); }
};

Integer UsageAt(TABSBTree& Tree, const TABSKeyPath& Path, Integer* PageNo = nullptr) {
  Byte key[4], ref[2];
  Tree.GetEntry(Path, key, ref);
  if (PageNo != nullptr) *PageNo = LoadLE<int32_t>(key);
  return LoadLE<uint16_t>(ref);
}

}  // namespace

TABSBTreePageIndex::~TABSBTreePageIndex() {
  try {
    WritePendingUsage();
  } catch (const Exception&) {
    // The session's pages may be gone with it; nothing is left to write to.
  }
  if (FPending.Amount != 0) FPageManager.LeavePendingWrites(this);
}

void TABSBTreePageIndex::WritePendingUsage() {
  if (FPending.Amount == 0) return;
  const TPendingUsage p = FPending;
  TABSBTreePageManagerSource pages(FPageManager, p.Session);
  const auto raised = [&](Integer Used) {
    if (Used + p.Amount > MaxUsage) throw EABSException(20106, "Cannot add data item to page. Page is full");
    return static_cast<uint16_t>(Used + p.Amount);
  };
  TABSBTreePage leaf(pages, FKeyRef, p.LeafPageNo);
  if (Lists(leaf, p.Entry, p.PageNo)) {
    StoreLE<uint16_t>(leaf.Ref(p.Entry), raised(LoadLE<uint16_t>(leaf.Ref(p.Entry))));
    leaf.MarkDirty();
  } else {
    // Another session's commit gave the leaf a new version: the page is
    // found by its number.
    leaf.Release();
    TABSBTree tree(FKeyRef, pages, FRoot);
    TPageKey key(p.PageNo);
    TABSKeyPath path;
    if (!tree.FindExact(key.Key, nullptr, path)) throw EABSException(20111, "Invalid page number");
    Byte ref[2];
    StoreLE<uint16_t>(ref, raised(UsageAt(tree, path)));
    tree.SetEntryRef(path, ref);
  }
  FPending = {};
  FPageManager.LeavePendingWrites(this);
}

void TABSBTreePageIndex::WritePending(Cardinal SessionID) {
  if (FPending.Amount != 0 && FPending.Session == SessionID) WritePendingUsage();
}

void TABSBTreePageIndex::DropPending(Cardinal SessionID) {
  if (FPending.Amount == 0 || (FPending.Session != SessionID && SessionID != InvalidSessionID)) return;
  FPending = {};
  FPageManager.LeavePendingWrites(this);
}

void TABSBTreePageIndex::CheckRoot(Integer Code, const char* Message) const {
  if (FRoot < 0) throw EABSException(Code, Message);
}

void TABSBTreePageIndex::Create(Cardinal Session) {
  WritePendingUsage();
  FRoomHint = {};
  FNoRoom = {};
  FWalk = {};
  TABSBTreePageManagerSource pages(FPageManager, Session);
  FRoot = TABSBTree::CreateRoot(FKeyRef, pages);
}

void TABSBTreePageIndex::Drop(Cardinal Session) {
  WritePendingUsage();
  FRoomHint = {};
  FNoRoom = {};
  FWalk = {};
  CheckRoot(20115, "Index error: invalid page number");
  TABSBTreePageManagerSource pages(FPageManager, Session);
  TABSBTree(FKeyRef, pages, FRoot).Free(false);
  FRoot = -1;
}

void TABSBTreePageIndex::Empty(Cardinal Session) {
  WritePendingUsage();
  FRoomHint = {};
  FNoRoom = {};
  FWalk = {};
  CheckRoot(20115, "Index error: invalid page number");
  TABSBTreePageManagerSource pages(FPageManager, Session);
  TABSBTree(FKeyRef, pages, FRoot).Free(true);
}

bool TABSBTreePageIndex::HintCurrent(const TRoomHint& Hint, Cardinal Session) const {
  return Hint.PageNo >= 0 && Hint.Session == Session && Hint.Generation == FPageManager.GetGeneration();
}

bool TABSBTreePageIndex::HintedLeaf(TABSBTreePageSource& Pages, const TRoomHint& Hint, Cardinal Session,
                                    TABSBTreePage& Leaf) const {
  if (!HintCurrent(Hint, Session)) return false;
  Leaf = TABSBTreePage(Pages, FKeyRef, Hint.LeafPageNo);
  return Lists(Leaf, Hint.Entry, Hint.PageNo);
}

bool TABSBTreePageIndex::Lists(const TABSBTreePage& Leaf, Integer Entry, Integer PageNo) {
  return Leaf.IsLeaf() && Entry < Leaf.GetCount() && LoadLE<int32_t>(Leaf.Key(Entry)) == PageNo;
}

bool TABSBTreePageIndex::FindPageWithRoom(Cardinal Session, Integer Needed, Integer& PageNo) {
  CheckRoot(20117, "Index error: invalid page number");
  // Rows loaded one after another ask this of the same page until it is
  // full: answered from the hint as it stands (the rule below).
  if (!FPageManager.MultiUser && FRoomHint.Used >= 0 && HintCurrent(FRoomHint, Session) &&
      HasRoom(FRoomHint.Used, Needed) && (Needed >= FRoomHint.Needed || FRoomHint.LastEntry)) {
    PageNo = FRoomHint.PageNo;
    return true;
  }
  const TRoomHint hint = FRoomHint;
  FRoomHint = {};
  TABSBTreePageManagerSource pages(FPageManager, Session);
  // The page found last time is still the answer while it has room: since
  // then only its own count has changed (any other change drops the hint).
  // The pages the search passed over then had no room for what was asked
  // then, so none for more either: BLOBs, whose size varies, use the hint
  // whenever they are no smaller than that first request, which the hint
  // keeps; and the last page of the last leaf, where the search starts, is
  // the answer to any request while it has room. On a file no other
  // program changes, the count the hint holds is the leaf's.
  const auto hinted = [&](Integer Used, bool LastEntry) {
    if (!HasRoom(Used, Needed) || (Needed < hint.Needed && !LastEntry)) return false;
    PageNo = hint.PageNo;
    FRoomHint = hint;
    FRoomHint.Used = Used;
    FRoomHint.LastEntry = LastEntry;
    return true;
  };
  if (!FPageManager.MultiUser && hint.Used >= 0 && HintCurrent(hint, Session)) {
    if (hinted(hint.Used, hint.LastEntry)) return true;
  }
  Integer minUsed = MaxUsage;
  if (!WalkCurrent(Session)) {
    WritePendingUsage();
    TABSBTreePage leaf;
    if (HintedLeaf(pages, hint, Session, leaf) &&
        hinted(LoadLE<uint16_t>(leaf.Ref(hint.Entry)), leaf.GetNext() == -1 && hint.Entry == leaf.GetCount() - 1))
      return true;
    if (NoRoomFor(Session, Needed)) return false;
    // The last leaf and the first are read whole, once: when the table's
    // last page fills, the searches that follow read what they hold from
    // here.
    FWalk = {};
    TABSBTree tree(FKeyRef, pages, FRoot);
    TABSKeyPath path;
    for (bool forward : {false, true}) {
      leaf.Release();
      if (!tree.Position(nullptr, -1, btoNone, forward, path)) {
        FWalk = {};
        return false;
      }
      // A tree of one leaf has it read once.
      if (forward && path.Leaf().PageNo == FWalk.LastLeaf) break;
      leaf = TABSBTreePage(pages, FKeyRef, path.Leaf().PageNo);
      auto& pagesRead = forward ? FWalk.First : FWalk.Last;
      (forward ? FWalk.FirstLeaf : FWalk.LastLeaf) = leaf.GetPageNo();
      const Integer n = leaf.GetCount();
      pagesRead.reserve(static_cast<size_t>(n) + (forward ? 0 : 16));
      for (Integer i = 0; i < n; ++i)
        pagesRead.emplace_back(LoadLE<int32_t>(leaf.Key(i)), LoadLE<uint16_t>(leaf.Ref(i)));
    }
    MeasureRuns(FWalk.Last, FWalk.LastLeast);
    MeasureRuns(FWalk.First, FWalk.FirstLeast);
    FWalk.Session = Session;
    FWalk.Generation = FPageManager.GetGeneration();
  } else if (NoRoomFor(Session, Needed)) {
    return false;
  }
  if (FindInWalk(Session, Needed, PageNo, minUsed)) return true;
  FNoRoom = {Session, FPageManager.GetGeneration(), minUsed, -1, 0};
  return false;
}

bool TABSBTreePageIndex::WalkCurrent(Cardinal Session) const {
  return !FPageManager.MultiUser && FWalk.LastLeaf >= 0 && FWalk.Session == Session &&
         FWalk.Generation == FPageManager.GetGeneration();
}

void TABSBTreePageIndex::MeasureRuns(const std::vector<std::pair<Integer, Integer>>& Pages,
                                     std::vector<Integer>& Least) {
  Least.assign((Pages.size() + WalkRun - 1) / WalkRun, MaxUsage);
  for (size_t i = 0; i < Pages.size(); ++i) Least[i / WalkRun] = std::min(Least[i / WalkRun], Pages[i].second);
}

bool TABSBTreePageIndex::FindInWalk(Cardinal Session, Integer Needed, Integer& PageNo, Integer& MinUsed) {
  // The order of the walk over the leaves: the last from its end, then the
  // first from its start. A run whose least count has no room is passed
  // over; one looked through in vain learns its least count again.
  const auto search = [&](std::vector<std::pair<Integer, Integer>>& Pages, std::vector<Integer>& Least, Integer Leaf,
                          bool Backward) {
    const Integer runs = static_cast<Integer>(Least.size());
    const Integer n = static_cast<Integer>(Pages.size());
    for (Integer k = 0; k < runs; ++k) {
      const Integer run = Backward ? runs - 1 - k : k;
      Integer& least = Least[static_cast<size_t>(run)];
      if (!HasRoom(least, Needed)) {
        MinUsed = std::min(MinUsed, least);
        continue;
      }
      const Integer from = run * WalkRun, to = std::min(n, from + WalkRun);
      Integer seen = MaxUsage;
      for (Integer j = 0; j < to - from; ++j) {
        const Integer i = Backward ? to - 1 - j : from + j;
        const Integer used = Pages[static_cast<size_t>(i)].second;
        if (HasRoom(used, Needed)) {
          PageNo = Pages[static_cast<size_t>(i)].first;
          FRoomHint = {Session, FPageManager.GetGeneration(), Needed, PageNo, Leaf, i, used, Backward && i == n - 1};
          return true;
        }
        seen = std::min(seen, used);
      }
      least = seen;
      MinUsed = std::min(MinUsed, seen);
    }
    return false;
  };
  return search(FWalk.Last, FWalk.LastLeast, FWalk.LastLeaf, true) ||
         search(FWalk.First, FWalk.FirstLeast, FWalk.FirstLeaf, false);
}

void TABSBTreePageIndex::NoteWalkUsage(Integer Leaf, Integer Entry, Integer PageNo, Integer Used) {
  if (FWalk.LastLeaf < 0 || (Leaf != FWalk.LastLeaf && Leaf != FWalk.FirstLeaf)) return;
  auto& read = Leaf == FWalk.LastLeaf ? FWalk.Last : FWalk.First;
  if (Entry < 0 || Entry >= static_cast<Integer>(read.size()) || read[static_cast<size_t>(Entry)].first != PageNo) {
    FWalk = {};
    return;
  }
  read[static_cast<size_t>(Entry)].second = Used;
}

bool TABSBTreePageIndex::NoRoomFor(Cardinal Session, Integer Needed) const {
  if (FNoRoom.MinUsed < 0 || FNoRoom.Session != Session || FNoRoom.Generation != FPageManager.GetGeneration())
    return false;
  return !HasRoom(FNoRoom.MinUsed, Needed) && (FNoRoom.Extra < 0 || !HasRoom(FNoRoom.ExtraUsed, Needed));
}

void TABSBTreePageIndex::NoteUsage(Cardinal Session, Integer PageNo, Integer Used, bool Inserted) {
  if (FNoRoom.MinUsed < 0) return;
  if (FNoRoom.Session != Session || FNoRoom.Generation != FPageManager.GetGeneration()) {
    FNoRoom = {};
    return;
  }
  if (PageNo == FNoRoom.Extra) {
    FNoRoom.ExtraUsed = Used;
  } else if (Inserted) {
    // The page inserted before becomes one of the rest.
    if (FNoRoom.Extra >= 0) FNoRoom.MinUsed = std::min(FNoRoom.MinUsed, FNoRoom.ExtraUsed);
    FNoRoom.Extra = PageNo;
    FNoRoom.ExtraUsed = Used;
  }
}

void TABSBTreePageIndex::AddUsage(Cardinal Session, Integer Amount, Integer PageNo) {
  CheckRoot(20118, "Index error: invalid page number");
  // The count is 16 bits wide: a sum beyond it would wrap silently.
  const auto raised = [&](Integer Used) {
    if (!HasRoom(Used, Amount) || Amount < 0 || Used + Amount > MaxUsage)
      throw EABSException(20106, "Cannot add data item to page. Page is full");
    return static_cast<uint16_t>(Used + Amount);
  };
  if (!FPageManager.MultiUser && FRoomHint.PageNo == PageNo && FRoomHint.Used >= 0 &&
      HintCurrent(FRoomHint, Session) &&
      (FPending.Amount == 0 || (FPending.Session == Session && FPending.PageNo == PageNo))) {
    // The count the hint holds is the leaf's and what waits for it: the
    // rise waits too, until the index is used otherwise or the session
    // commits. A refused rise drops the hint, as every failure here does.
    Integer used;
    try {
      used = raised(FRoomHint.Used);
    } catch (...) {
      FRoomHint = {};
      throw;
    }
    if (FPending.Amount == 0) {
      FPageManager.EnlistPendingWrites(this);
      FPending = {Session, PageNo, FRoomHint.LeafPageNo, FRoomHint.Entry, 0};
    }
    FPending.Amount += Amount;
    NoteUsage(Session, PageNo, used, false);
    NoteWalkUsage(FRoomHint.LeafPageNo, FRoomHint.Entry, PageNo, used);
    FRoomHint.Used = used;
    return;
  }
  const TRoomHint hint = FRoomHint;
  FRoomHint = {};
  TABSBTreePageManagerSource pages(FPageManager, Session);
  WritePendingUsage();
  if (hint.PageNo == PageNo && HintCurrent(hint, Session)) {
    // Opened in place: the count goes straight into the leaf it was read from.
    TABSBTreePage leaf(pages, FKeyRef, hint.LeafPageNo);
    if (Lists(leaf, hint.Entry, hint.PageNo)) {
      const uint16_t used = raised(LoadLE<uint16_t>(leaf.Ref(hint.Entry)));
      StoreLE<uint16_t>(leaf.Ref(hint.Entry), used);
      leaf.MarkDirty();
      NoteUsage(Session, PageNo, used, false);
      NoteWalkUsage(hint.LeafPageNo, hint.Entry, PageNo, used);
      // The tree's shape is unchanged: the hint stays good.
      FRoomHint = hint;
      FRoomHint.Used = used;
      return;
    }
  }
  TABSBTree tree(FKeyRef, pages, FRoot);
  TPageKey key(PageNo);
  TABSKeyPath path;
  Byte ref[2];
  // One descent tells a page not listed yet (a new one) where it goes.
  TABSBTree::TInsertSpot spot;
  const Integer listed = tree.FindSpot(key.Key, spot);
  if (listed != 0 && tree.FindExact(key.Key, nullptr, path)) {
    const uint16_t used = raised(UsageAt(tree, path));
    StoreLE<uint16_t>(ref, used);
    tree.SetEntryRef(path, ref);
    NoteUsage(Session, PageNo, used, false);
    NoteWalkUsage(path.Leaf().PageNo, path.Leaf().EntryNo, PageNo, used);
    return;
  }
  if (Amount < 0 || Amount > MaxUsage) throw EABSException(20106, "Cannot add data item to page. Page is full");
  StoreLE<uint16_t>(ref, static_cast<uint16_t>(Amount));
  // Dropped first: an insert that fails half way leaves no bound behind,
  // nor a record of leaves it may have changed.
  const TNoRoom noRoom = FNoRoom;
  FNoRoom = {};
  TWalkSeen walk = std::move(FWalk);
  FWalk = {};
  const bool inPlace = listed == 0 && tree.InsertAtSpot(spot, key.Key, ref);
  if (!inPlace) tree.Insert(key.Key, ref);
  FNoRoom = noRoom;
  NoteUsage(Session, PageNo, Amount, true);
  // A page appended to the last leaf, which kept its place, is the one
  // change the leaves the last walk read have seen.
  if (inPlace && spot.AtEnd && spot.Leaf == walk.LastLeaf &&
      spot.Count == static_cast<Integer>(walk.Last.size())) {
    walk.Last.emplace_back(PageNo, Amount);
    if ((walk.Last.size() - 1) % WalkRun == 0)
      walk.LastLeast.push_back(Amount);
    else
      walk.LastLeast.back() = std::min(walk.LastLeast.back(), Amount);
    FWalk = std::move(walk);
  }
}

void TABSBTreePageIndex::RemoveUsage(Cardinal Session, Integer Amount, Integer PageNo) {
  WritePendingUsage();
  FRoomHint = {};
  FNoRoom = {};
  FWalk = {};
  CheckRoot(20110, "Invalid page number");
  TABSBTreePageManagerSource pages(FPageManager, Session);
  TABSBTree tree(FKeyRef, pages, FRoot);
  TPageKey key(PageNo);
  TABSKeyPath path;
  if (!tree.FindExact(key.Key, nullptr, path)) throw EABSException(20111, "Invalid page number");
  Integer used = UsageAt(tree, path);
  // Taking more than is used would wrap the count.
  if (used == 0 || Amount > used) throw EABSException(20112, "Index error: page is empty");
  if (used - Amount == 0) {
    tree.Delete(key.Key, nullptr);
    return;
  }
  Byte ref[2];
  StoreLE<uint16_t>(ref, static_cast<uint16_t>(used - Amount));
  tree.SetEntryRef(path, ref);
}

Integer TABSBTreePageIndex::GetUsage(Cardinal Session, Integer PageNo) {
  WritePendingUsage();
  CheckRoot(20117, "Index error: invalid page number");
  TABSBTreePageManagerSource pages(FPageManager, Session);
  TABSBTree tree(FKeyRef, pages, FRoot);
  TPageKey key(PageNo);
  TABSKeyPath path;
  return tree.FindExact(key.Key, nullptr, path) ? UsageAt(tree, path) : -1;
}

bool TABSBTreePageIndex::FirstPage(Cardinal Session, Integer& PageNo) {
  WritePendingUsage();
  CheckRoot(20115, "Index error: invalid page number");
  TABSBTreePageManagerSource pages(FPageManager, Session);
  TABSBTree tree(FKeyRef, pages, FRoot);
  TABSKeyPath path;
  if (!tree.First(path)) return false;
  UsageAt(tree, path, &PageNo);
  return true;
}

bool TABSBTreePageIndex::LastPage(Cardinal Session, Integer& PageNo) {
  WritePendingUsage();
  CheckRoot(20115, "Index error: invalid page number");
  TABSBTreePageManagerSource pages(FPageManager, Session);
  TABSBTree tree(FKeyRef, pages, FRoot);
  TABSKeyPath path;
  if (!tree.Last(path)) return false;
  UsageAt(tree, path, &PageNo);
  return true;
}

bool TABSBTreePageIndex::Step(Cardinal Session, Integer PageNo, Integer& Result, bool Forward, Integer Code) {
  WritePendingUsage();
  CheckRoot(20116, "Index error: invalid page number");
  TABSBTreePageManagerSource pages(FPageManager, Session);
  TABSBTree tree(FKeyRef, pages, FRoot);
  TPageKey key(PageNo);
  TABSKeyPath path;
  if (!tree.FindExact(key.Key, nullptr, path)) throw EABSException(Code, "Invalid page number");
  if (!(Forward ? tree.Next(path) : tree.Prior(path))) return false;
  UsageAt(tree, path, &Result);
  // Page-number order: a neighbour on the wrong side (a damaged leaf) would
  // lead a walk over the pages round in a circle.
  if (Forward ? Result <= PageNo : Result >= PageNo)
    RaiseIndexIntegrity(20028, path.Leaf().PageNo, path.Leaf().EntryNo);
  return true;
}

bool TABSBTreePageIndex::NextPage(Cardinal Session, Integer PageNo, Integer& NextPageNo) {
  return Step(Session, PageNo, NextPageNo, true, 20104);
}

bool TABSBTreePageIndex::PriorPage(Cardinal Session, Integer PageNo, Integer& PriorPageNo) {
  return Step(Session, PageNo, PriorPageNo, false, 20105);
}

void TABSBTreePageIndex::LocateRecNo(Cardinal Session, Integer RecNo, Integer& PageNo, Integer& Index) {
  WritePendingUsage();
  CheckRoot(20117, "Index error: invalid page number");
  TABSBTreePageManagerSource pages(FPageManager, Session);
  TABSBTree tree(FKeyRef, pages, FRoot);
  TABSKeyPath path;
  Int64 before = 0;
  if (RecNo >= 0)
    for (bool ok = tree.First(path); ok; ok = tree.Next(path)) {
      Integer page;
      Integer used = UsageAt(tree, path, &page);
      if (before + used > RecNo) {
        PageNo = page;
        Index = static_cast<Integer>(RecNo - before);
        return;
      }
      before += used;
    }
  throw EABSException(20113, "Cannot set RecNo greater than RecordCount");
}

Integer TABSBTreePageIndex::RecNoOf(Cardinal Session, Integer PageNo, Integer Index) {
  WritePendingUsage();
  CheckRoot(20117, "Index error: invalid page number");
  TABSBTreePageManagerSource pages(FPageManager, Session);
  TABSBTree tree(FKeyRef, pages, FRoot);
  TABSKeyPath path;
  Integer before = 0;
  for (bool ok = tree.First(path); ok; ok = tree.Next(path)) {
    Integer page;
    Integer used = UsageAt(tree, path, &page);
    if (page == PageNo) return before + Index;
    if (page > PageNo) break;
    before += used;
  }
  throw EABSException(20114, "Invalid page number");
}
