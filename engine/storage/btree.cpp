/*
 * Stores index entries, each a key with a reference, in pages linked into a B-tree whose leaves
 * form a chain in key order. Searches, inserts, deletes, checks and freeing start at the root and
 * pass to the page's controller, leaf or node, which fills a key path with the page and entry
 * taken at each level. Inserts and deletes come back with that path to change one page, then climb
 * it to split, merge or borrow. The root keeps its page number throughout, so the number a caller
 * holds stays valid until the tree is freed. Paths and insert spots hold counts that later changes
 * make stale, so several methods compare them with the page first.
 */
#include "engine/storage/btree.h"

#include <cstring>

#include "engine/foundation/abs_exception.h"

namespace {

// A positioning visits at most one failing path per level beside the one
// that succeeds in a sound tree; a search that needs more pages than this
// is going round a damaged one.
constexpr Integer PositionPageBudget = 4 * MaxKeyPathLevels * MaxKeyPathLevels;

}  // namespace

// Reads no page, so a wrong root number shows only when GetRoot is first called. The controllers
// take a reference to this tree and are shared by its pages through FControllers, leaf first and
// node second.
TABSBTree::TABSBTree(const TABSBTreeKeyRef& KeyRef, TABSBTreePageSource& Pages, Integer RootPageNo)
    : FKeyRef(KeyRef),
      FPages(Pages),
      FRoot(RootPageNo),
      FLeafController(*this),
      FNodeController(*this),
      FControllers{&FLeafController, &FNodeController} {}

Integer TABSBTree::CreateRoot(const TABSBTreeKeyRef& KeyRef, TABSBTreePageSource& Pages) {
  // The check runs before Add, so a key that fails it takes up no page. New trees must have room
  // for MinIndexEntriesPerPage entries, while Insert asks for only two.
  KeyRef.CheckFitsInPage(Pages.GetPageDataSize(), MinIndexEntriesPerPage);
  TABSBTreePage root = TABSBTreePage::Add(Pages, KeyRef);
  root.Format(true, true);
  root.SetNewRootLeaf(true);
  root.MarkDirty();
  return root.GetPageNo();
}

TABSBTreePage TABSBTree::GetRoot() {
  // A negative number is also what Free leaves behind when it gives up the root, so a freed tree
  // stops here instead of reading a page.
  if (FRoot < 0) throw EABSException(20070, "Index error: invalid page number");
  TABSBTreePage root = Get(FRoot);
  // Another page in the root's place would pass for a whole tree.
  if (!root.IsRoot() || root.GetPrev() != -1 || root.GetNext() != -1) RaiseIndexIntegrity(20028, FRoot, 0);
  return root;
}

// ---------------------------------------------------------------- searching

Integer TABSBTree::Search(const TABSBTreePage& Page, Integer Start, const Byte* Key, const Byte* Ref,
                          Integer& Position) {
  TABSBTreePageController& controller = Page.Controller();
  // Binary search from Start on. With keys 10, 20, 30 and a search for 25, the middle entry 20
  // sends low to 2, entry 30 sends high to 1, and the loop ends with Position 2, where 25 would be
  // inserted.
  Integer low = Start, high = Page.GetCount() - 1;
  while (low <= high) {
    Integer mid = (low + high) / 2;
    Integer c = controller.CompareWithEntry(Page, mid, Key, Ref);
    if (c < 0)
      high = mid - 1;
    else if (c > 0)
      low = mid + 1;
    else {
      // With several equal entries this is whichever one the halving meets, not necessarily the
      // first. Callers that need an end of the run use LowerBound or UpperBound.
      Position = mid;
      return mid;
    }
  }
  // On a miss low is the index of the first entry above the key, or the entry count if there is
  // none. The return value of -1 alone tells a miss, since Position is set either way.
  Position = low;
  return -1;
}

Integer TABSBTree::LowerBound(const TABSBTreePage& Page, Integer Start, const Byte* Key, Integer Columns) {
  const Integer n = Page.GetCount();
  // An empty page or a Start past the end returns at once, so Key(0) is not asked for where no
  // entry exists.
  if (Start >= n) return Start;
  // The search runs over the page's own bytes: the address of key 0 and the entry size as stride
  // are enough to reach every entry.
  return FKeyRef.LowerBound(Page.Key(0), Page.GetEntrySize(), Start, n, Key, Columns);
}

Integer TABSBTree::UpperBound(const TABSBTreePage& Page, Integer Start, const Byte* Key, Integer Columns) {
  // Searches start at the lower bound, where equal entries are usually none
  // or one: look at those first.
  Integer n = Page.GetCount();
  for (Integer probe = 0; probe < 2; ++probe, ++Start)
    if (Start >= n || FKeyRef.CompareKeys(Key, Page.Key(Start), Columns) < 0) return Start;
  // From here a plain search for the first entry above Key. With keys 3, 5, 5, 5, 9, Start 1 and
  // Key 5, the two probes move Start to 3, then the halving tries 9 and the last 5 and returns 4.
  Integer low = Start, high = n;
  while (low < high) {
    Integer mid = (low + high) / 2;
    if (FKeyRef.CompareKeys(Key, Page.Key(mid), Columns) >= 0)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

// Goes down to the leaf level to fetch a real key, which the rebalancing code needs because entry
// 0 of an inner page carries none that can be relied on. Key may point straight into another
// page's buffer, and Ref may be null when only the key is wanted.
bool TABSBTree::FirstEntryOfSubtree(Integer PageNo, Byte* Key, Byte* Ref) {
  TABSBTreePage page = Get(PageNo);
  return page.Controller().CopyFirstEntry(page, Key, Ref);
}

bool TABSBTree::LastEntryOfSubtree(Integer PageNo, Byte* Key, Byte* Ref) {
  TABSBTreePage page = Get(PageNo);
  return page.Controller().CopyLastEntry(page, Key, Ref);
}

bool TABSBTree::FindExact(const Byte* Key, const Byte* Ref, TABSKeyPath& Path) {
  Path.Clear();
  TABSBTreePage root = GetRoot();
  if (root.Controller().FindExact(root, Key, Ref, Path)) return true;
  // A failed search may have recorded levels on its way down. Clearing them keeps callers from
  // taking a partial path for a position.
  Path.Clear();
  return false;
}

// -------------------------------------------------------------- positioning

bool TABSBTree::First(TABSKeyPath& Path) {
  Path.Clear();
  TABSBTreePage root = GetRoot();
  return root.Controller().PositionOnFirst(root, Path);
}

bool TABSBTree::Last(TABSKeyPath& Path) {
  Path.Clear();
  TABSBTreePage root = GetRoot();
  return root.Controller().PositionOnLast(root, Path);
}

bool TABSBTree::Position(const Byte* Key, Integer Columns, Byte Op, bool Forward, TABSKeyPath& Path) {
  Path.Clear();
  TABSBTreePage root = GetRoot();
  // Without a key there is nothing to compare, so whatever operator the caller passed is dropped.
  if (Key == nullptr) Op = btoNone;
  Integer budget = PositionPageBudget;
  return root.Controller().Position(root, Key, Columns, Op, Forward, Path, budget);
}

bool TABSBTree::FindFirstEqual(const Byte* Key, Integer Columns, TABSKeyPath& Path, Byte* Ref) {
  // The first entry not below the key is the first equal one where there is
  // one: its key tells, so the walk down searches each page once instead of
  // for both ends of the equal run.
  struct TClear {
    // The destructor resets FEqualRef even when Position throws, so no later search can write
    // through a pointer to the caller's buffer.
    TABSBTree& Tree;
    ~TClear() { Tree.FEqualRef = nullptr; }
  } clear{*this};
  FEqualRef = Ref;
  FEqualFound = false;
  // Both parts are needed: a search for 6 among 5 and 7 positions on 7 and succeeds, though no
  // equal key exists. Path may then stand on the greater entry although the result is false.
  return Position(Key, Columns, btoGreaterOrEqual, true, Path) && FEqualFound;
}

bool TABSBTree::StepLeaf(TABSKeyPath& Path, bool Forward) {
  if (Path.IsEmpty()) throw EABSException(20068, "Index error: invalid position");
  Integer leaf = Path.LevelCount - 1;
  TABSKeyPathLevel& l = Path.Leaf();
  // Within the leaf the step uses only the count cached in the path and reads no page. A path kept
  // across an insert or delete therefore has to be positioned again first.
  if (Forward ? l.EntryNo + 1 < l.EntryCount : l.EntryNo > 0) {
    l.EntryNo += Forward ? 1 : -1;
    return true;
  }
  // The leaf is used up, so climb to the lowest level that still has an entry in the direction of
  // the step. If no level has one, the path was at the end of the tree and is left unchanged.
  Integer level = leaf - 1;
  for (; level >= 0; --level) {
    const TABSKeyPathLevel& u = Path.Level(level);
    if (Forward ? u.EntryNo + 1 < u.EntryCount : u.EntryNo > 0) break;
  }
  if (level < 0) return false;
  // The new position is built in a copy, so an exception on the way down leaves the caller's path
  // as it was.
  TABSKeyPath next = Path;
  next.Level(level).EntryNo += Forward ? 1 : -1;
  // Every level below the turning point is entered at its near edge: entry 0 going forward, the
  // last entry going back. With path entries 1, 3, 4 and both lower pages at their last entry, a
  // forward step gives 2, 0, 0.
  for (Integer k = level + 1; k <= leaf; ++k) {
    Integer child;
    {
      TABSBTreePage parent = Get(next.Level(k - 1).PageNo);
      Integer e = next.Level(k - 1).EntryNo;
      if (parent.IsLeaf() || e < 0 || e >= parent.GetCount())
        throw EABSException(20069, "Index error: invalid position");
      child = parent.Controller().GetChild(parent, e);
    }
    TABSBTreePage page = Get(child);
    Integer n = page.GetCount();
    // The new path must have the same depth as the old one, so a leaf is accepted at the last
    // level and nowhere above it. Empty pages are refused since they have no entry to stand on.
    if (n == 0 || page.IsLeaf() != (k == leaf)) throw EABSException(20069, "Index error: invalid position");
    next.Level(k) = {child, Forward ? 0 : n - 1, n};
    if (k < leaf) continue;
    // The new leaf must lie wholly beyond the one left, in the direction of
    // the step: a damaged tree that leads back to a leaf already passed
    // would otherwise be walked round for ever.
    TABSBTreePage old = Get(Path.Leaf().PageNo);
    // The entry of the old leaf that lies nearest the new one: its last going forward, its first
    // going back. An empty old leaf gives -1 going forward and fails the test below.
    const Integer before = Forward ? old.GetCount() - 1 : 0;
    bool ordered = child != old.GetPageNo() && before >= 0;
    if (ordered && !FKeyRef.HasPrefixColumns()) {
      const Integer near = Forward ? 0 : n - 1, far = Forward ? n - 1 : 0;
      const Integer sign = Forward ? 1 : -1;
      // The near entry must lie strictly beyond the old leaf, and the far one not short of the
      // near. The second test allows equality because in a leaf with one entry both are the same.
      ordered = sign * FKeyRef.CompareFull(page.Key(near), page.Ref(near), old.Key(before), old.Ref(before)) > 0 &&
                sign * FKeyRef.CompareFull(page.Key(far), page.Ref(far), page.Key(near), page.Ref(near)) >= 0;
    } else if (ordered) {
      // With prefix columns the keys are not compared. Instead the new leaf's link must lead back
      // to the leaf just left.
      ordered = (Forward ? page.GetPrev() : page.GetNext()) == old.GetPageNo();
    }
    if (!ordered) RaiseIndexIntegrity(20028, child, 0);
  }
  Path = next;
  Path.CurrentLevel = Path.LevelCount - 1;
  return true;
}

bool TABSBTree::Next(TABSKeyPath& Path) { return StepLeaf(Path, true); }
bool TABSBTree::Prior(TABSKeyPath& Path) { return StepLeaf(Path, false); }

// Tells whether a remembered path still leads to this very entry, so a caller can skip a new
// search. Each level must have the same kind, entry count and child number as when the path was
// made; the entry itself is compared byte for byte.
bool TABSBTree::IsPathTo(const TABSKeyPath& Path, const Byte* Key, const Byte* Ref) {
  if (Path.IsEmpty() || FRoot < 0 || Path.Level(0).PageNo != FRoot) return false;
  // Only pages reached from the root are read, so a page the tree has
  // given up since is never looked at.
  for (Integer k = 0; k < Path.LevelCount; ++k) {
    const TABSKeyPathLevel& l = Path.Level(k);
    const bool leaf = k == Path.LevelCount - 1;
    TABSBTreePage page = Get(l.PageNo);
    if (page.IsLeaf() != leaf || page.GetCount() != l.EntryCount || l.EntryNo < 0 || l.EntryNo >= l.EntryCount)
      return false;
    if (leaf)
      return std::memcmp(page.Key(l.EntryNo), Key, static_cast<size_t>(FKeyRef.GetKeySize())) == 0 &&
             std::memcmp(page.Ref(l.EntryNo), Ref, static_cast<size_t>(FKeyRef.GetLeafRefSize())) == 0;
    if (page.Child(l.EntryNo) != Path.Level(k + 1).PageNo) return false;
  }
  return false;
}

void TABSBTree::GetEntry(const TABSKeyPath& Path, Byte* Key, Byte* Ref) {
  TABSBTreePage page;
  GetEntry(Path, Key, Ref, page);
}

// Held keeps the leaf between calls, so reading many entries of one leaf fetches the page once.
// The caller owns it and should release it before the tree is changed.
void TABSBTree::GetEntry(const TABSKeyPath& Path, Byte* Key, Byte* Ref, TABSBTreePage& Held) {
  if (Path.IsEmpty()) throw EABSException(20068, "Index error: invalid position");
  const TABSKeyPathLevel& l = Path.Leaf();
  if (Held.Data() == nullptr || Held.GetPageNo() != l.PageNo) {
    // The old page is let go before the next is fetched, so the two are not held together.
    Held.Release();
    Held = Get(l.PageNo);
  }
  const TABSBTreePage& page = Held;
  if (!page.IsLeaf() || l.EntryNo < 0 || l.EntryNo >= page.GetCount())
    throw EABSException(20069, "Index error: invalid position");
  if (Key != nullptr) std::memcpy(Key, page.Key(l.EntryNo), static_cast<size_t>(FKeyRef.GetKeySize()));
  if (Ref != nullptr) std::memcpy(Ref, page.Ref(l.EntryNo), static_cast<size_t>(FKeyRef.GetLeafRefSize()));
}

// Overwrites the reference where it stands and moves nothing. The caller has to make sure that the
// entry still sorts correctly among equal keys with its new reference.
void TABSBTree::SetEntryRef(const TABSKeyPath& Path, const Byte* Ref) {
  if (Path.IsEmpty()) throw EABSException(20068, "Index error: invalid position");
  const TABSKeyPathLevel& l = Path.Leaf();
  TABSBTreePage page = Get(l.PageNo);
  if (!page.IsLeaf() || l.EntryNo < 0 || l.EntryNo >= page.GetCount())
    throw EABSException(20069, "Index error: invalid position");
  std::memcpy(page.Ref(l.EntryNo), Ref, static_cast<size_t>(FKeyRef.GetLeafRefSize()));
  page.MarkDirty();
}

// ---------------------------------------------------------------- inserting

void TABSBTree::Insert(const Byte* Key, const Byte* Ref, TInsertSpot* Landed) {
  // Trees of earlier versions may have room for only two entries a page:
  // they take entries while their depth allows.
  FKeyRef.CheckFitsInPage(FPages.GetPageDataSize(), 2);
  // The buffer starts as zeros, so a null Key or Ref is stored as zero bytes.
  std::vector<Byte> entry(static_cast<size_t>(FKeyRef.GetLeafEntrySize()), 0);
  if (Key != nullptr) std::memcpy(entry.data(), Key, static_cast<size_t>(FKeyRef.GetKeySize()));
  if (Ref != nullptr)
    std::memcpy(entry.data() + FKeyRef.GetKeySize(), Ref, static_cast<size_t>(FKeyRef.GetLeafRefSize()));
  TABSKeyPath path;
  TABSBTreePage root = GetRoot();
  // InsertEntry sets FLanded only when a leaf had room. Clearing it first means that an insert
  // which splits a page reports an empty spot instead of the one from an earlier insert.
  FLanded = {};
  root.Controller().Insert(root, entry.data(), path);
  if (Landed != nullptr) *Landed = FLanded;
}

// Adds an entry behind the last one of the tree without a walk from the root. False means that
// nothing was changed and the caller has to use Insert. After a success the leaf holds one entry
// more than Leaf.Count, so the spot needs updating before it is used again.
bool TABSBTree::AppendAt(const TInsertSpot& Leaf, const Byte* Key, const Byte* Ref) {
  if (Leaf.Leaf < 0 || FKeyRef.HasPrefixColumns()) return false;
  TABSBTreePage page = Get(Leaf.Leaf);
  const Integer n = page.GetCount();
  // The leaf must be last in the chain, have room and end in an entry strictly below the new one.
  // Then no separator higher up is affected and no split is needed. A count that differs from the
  // spot's shows that the leaf has changed since.
  if (!page.IsLeaf() || n != Leaf.Count || n == 0 || n >= page.GetCapacity() || page.GetNext() != -1 ||
      FKeyRef.CompareFull(page.Key(n - 1), page.Ref(n - 1), Key, Ref) >= 0)
    return false;
  Byte* at = page.Entry(n);
  std::memcpy(at, Key, static_cast<size_t>(FKeyRef.GetKeySize()));
  std::memcpy(at + FKeyRef.GetKeySize(), Ref, static_cast<size_t>(FKeyRef.GetLeafRefSize()));
  page.SetCount(n + 1);
  page.MarkDirty();
  return true;
}

// Returns 1 if the leaf holds an equal key, 0 if no equal key exists in the tree, and -1 if this
// leaf alone cannot tell. Spot is filled in all three cases.
Integer TABSBTree::FindSpot(const Byte* Key, TInsertSpot& Spot) {
  TABSBTreePage page = GetRoot();
  TABSKeyPath path;
  while (!page.IsLeaf()) FNodeController.Descend(page, FNodeController.ChildEntryFor(page, Key, nullptr), path);
  return SpotInLeaf(page, Key, Spot);
}

// Tries a leaf remembered from an earlier call instead of going down from the root. Here -1 can
// also mean that the spot is stale, in which case Spot is not filled.
Integer TABSBTree::FindSpotIn(const TInsertSpot& Leaf, const Byte* Key, TInsertSpot& Spot) {
  if (Leaf.Leaf < 0) return -1;
  TABSBTreePage page = Get(Leaf.Leaf);
  if (!page.IsLeaf() || page.GetCount() != Leaf.Count || Leaf.Count == 0) return -1;
  return SpotInLeaf(page, Key, Spot);
}

Integer TABSBTree::SpotInLeaf(const TABSBTreePage& Page, const Byte* Key, TInsertSpot& Spot) {
  // Keys loaded in ascending order each go after the leaf's last.
  const Integer n = Page.GetCount();
  // Starts at the end so that the shortcut below, which skips Search for a key above the last one,
  // already has the right position.
  Integer position = n;
  const Integer found =
      n > 0 && FKeyRef.CompareKeys(Key, Page.Key(n - 1)) > 0 ? -1 : Search(Page, 0, Key, nullptr, position);
  Spot = {Page.GetPageNo(), position, n, position == n && Page.GetNext() == -1};
  if (found >= 0) return 1;
  // Leaf entries ascend by key: entries on both sides of the spot that
  // differ from Key leave no equal key anywhere else.
  const bool before = position > 0 || Page.GetPrev() == -1;
  // In a leaf with keys 10 and 20 that has a following leaf, 15 falls between two entries and
  // gives 0. For 25 the position is 2, past the last entry, and an equal key could start the next
  // leaf, so the result is -1.
  const bool after = position < Page.GetCount() || Page.GetNext() == -1;
  return before && after ? 0 : -1;
}

// Puts the entry where FindSpot or FindSpotIn found room for it, without a second search. It
// neither splits a page nor accepts a key equal to a neighbour in the leaf; in those cases it
// returns false with the page untouched.
bool TABSBTree::InsertAtSpot(const TInsertSpot& Spot, const Byte* Key, const Byte* Ref) {
  if (Spot.Leaf < 0) return false;
  TABSBTreePage page = Get(Spot.Leaf);
  const Integer n = page.GetCount();
  if (!page.IsLeaf() || n != Spot.Count || n >= page.GetCapacity() || Spot.Position < 0 || Spot.Position > n)
    return false;
  // The neighbours are compared again because an equal count does not prove that the leaf is
  // unchanged: one entry may have gone and another come.
  if (Spot.Position > 0 && FKeyRef.CompareKeys(page.Key(Spot.Position - 1), Key) >= 0) return false;
  if (Spot.Position < n && FKeyRef.CompareKeys(Key, page.Key(Spot.Position)) >= 0) return false;
  const size_t keySize = static_cast<size_t>(FKeyRef.GetKeySize());
  const size_t es = static_cast<size_t>(page.GetEntrySize());
  Byte* at = page.Entry(Spot.Position);
  std::memmove(at + es, at, static_cast<size_t>(n - Spot.Position) * es);
  std::memcpy(at, Key, keySize);
  std::memcpy(at + keySize, Ref, static_cast<size_t>(FKeyRef.GetLeafRefSize()));
  page.SetCount(n + 1);
  page.MarkDirty();
  return true;
}

// Inserts at Index and splits a full page, passing a separator for the new right page up to the
// parent. Path must end at Page, with its parent one level above. A split releases Page, so
// callers must not use it afterwards.
void TABSBTree::InsertEntry(TABSBTreePage& Page, Integer Index, const Byte* Entry, TABSKeyPath& Path) {
  Integer count = Page.GetCount();
  size_t es = static_cast<size_t>(Page.GetEntrySize());
  if (count < Page.GetCapacity()) {
    // The ranges overlap, so this has to be memmove. With Index equal to count it moves nothing
    // and the entry is appended.
    std::memmove(Page.Entry(Index + 1), Page.Entry(Index), static_cast<size_t>(count - Index) * es);
    std::memcpy(Page.Entry(Index), Entry, es);
    Page.SetCount(count + 1);
    Page.MarkDirty();
    // The spot recorded is the one just behind the new entry, where the next key of an ascending
    // load would go. Inserting at 4 in a leaf of 4 entries records position 5 and count 5.
    if (Page.IsLeaf()) FLanded = {Page.GetPageNo(), Index + 1, count + 1, Index == count && Page.GetNext() == -1};
    return;
  }
  // The page overflows: lay its entries out with the new one, then split.
  Integer all = count + 1;
  std::vector<Byte> entries(static_cast<size_t>(all) * es);
  std::memcpy(entries.data(), Page.Entry(0), static_cast<size_t>(Index) * es);
  std::memcpy(entries.data() + static_cast<size_t>(Index) * es, Entry, es);
  std::memcpy(entries.data() + static_cast<size_t>(Index + 1) * es, Page.Entry(Index),
              static_cast<size_t>(count - Index) * es);
  if (Page.IsRoot()) {
    SplitRoot(Page, entries, all);
    return;
  }
  if (Path.LevelCount < 2) RaiseIndexIntegrity(20028, Page.GetPageNo(), Index);  // a page without parent
  // With an odd total the right page gets the extra entry: a page with capacity 4 lays out 5
  // entries, keeps 2 and passes on 3.
  Integer half = all / 2;
  TABSBTreePage right = TABSBTreePage::Add(FPages, FKeyRef, &FControllers);
  // The header is copied first, so that the count and links set afterwards are the new page's own.
  right.CopyHeaderFrom(Page);
  std::memcpy(right.Entry(0), entries.data() + static_cast<size_t>(half) * es, static_cast<size_t>(all - half) * es);
  right.SetCount(all - half);
  right.SetNext(Page.GetNext());
  right.SetPrev(Page.GetPageNo());
  right.MarkDirty();
  // The page after must point back to the new one, or the chain would read differently in the two
  // directions and CheckIntegrity would fail.
  if (Page.GetNext() != -1) {
    TABSBTreePage after = Get(Page.GetNext());
    after.SetPrev(right.GetPageNo());
    after.MarkDirty();
  }
  std::memcpy(Page.Entry(0), entries.data(), static_cast<size_t>(half) * es);
  Page.SetCount(half);
  Page.SetNext(right.GetPageNo());
  Page.MarkDirty();
  // The new page's first key separates it from the old one in the parent.
  std::vector<Byte> separator(static_cast<size_t>(FKeyRef.GetNodeEntrySize()));
  std::memcpy(separator.data(), right.Key(0), static_cast<size_t>(FKeyRef.GetKeySize()));
  engine_foundation::StoreLE<int32_t>(separator.data() + FKeyRef.GetKeySize(), right.GetPageNo());
  right.Release();
  Page.Release();
  // Path now ends at the parent, whose EntryNo is the split page's place. The new page goes
  // directly behind it, at EntryNo + 1.
  Path.Pop();
  TABSBTreePage parent = Get(Path.Current().PageNo);
  parent.Controller().InsertChild(parent, Path.Current().EntryNo + 1, separator.data(), Path);
}

// Moves the root's entries into two new pages and makes the tree one level deeper. Entries holds
// Count entries including the new one, and es is taken while the root still has its old kind,
// since leaf and node entries have their own sizes.
void TABSBTree::SplitRoot(TABSBTreePage& Root, const std::vector<Byte>& Entries, Integer Count) {
  size_t es = static_cast<size_t>(Root.GetEntrySize());
  Integer half = Count / 2;
  TABSBTreePage left = TABSBTreePage::Add(FPages, FKeyRef, &FControllers);
  left.CopyHeaderFrom(Root);
  std::memcpy(left.Entry(0), Entries.data(), static_cast<size_t>(half) * es);
  left.SetCount(half);
  TABSBTreePage right = TABSBTreePage::Add(FPages, FKeyRef, &FControllers);
  right.CopyHeaderFrom(Root);
  std::memcpy(right.Entry(0), Entries.data() + static_cast<size_t>(half) * es, static_cast<size_t>(Count - half) * es);
  right.SetCount(Count - half);
  left.SetNext(right.GetPageNo());
  right.SetPrev(left.GetPageNo());
  left.MarkDirty();
  right.MarkDirty();
  // The root keeps its number and becomes an inner page over the two.
  Root.SetLeaf(false);
  Root.SetNewRootLeaf(false);
  Root.SetCount(2);
  // Key 0 of an inner page separates nothing, so it is zeroed. Key 1 is the first key of the right
  // half and divides the two children.
  std::memset(Root.Key(0), 0, static_cast<size_t>(FKeyRef.GetKeySize()));
  Root.SetChild(0, left.GetPageNo());
  std::memcpy(Root.Key(1), right.Key(0), static_cast<size_t>(FKeyRef.GetKeySize()));
  Root.SetChild(1, right.GetPageNo());
  Root.MarkDirty();
}

// ----------------------------------------------------------------- deleting

bool TABSBTree::Delete(const Byte* Key, const Byte* Ref) {
  if (Key == nullptr) {
    // Only the reference is known: find its key along the leaf level.
    if (Ref == nullptr) return false;
    TABSKeyPath path;
    std::vector<Byte> key(static_cast<size_t>(FKeyRef.GetKeySize())),
        ref(static_cast<size_t>(FKeyRef.GetLeafRefSize()));
    // Reads the leaves entry by entry, so the cost grows with the size of the tree. Only the first
    // entry with a matching reference is deleted; the call with its key takes the ordinary way
    // below.
    for (bool ok = First(path); ok; ok = Next(path)) {
      GetEntry(path, key.data(), ref.data());
      if (std::memcmp(ref.data(), Ref, ref.size()) == 0) return Delete(key.data(), ref.data());
    }
    return false;
  }
  TABSKeyPath path;
  TABSBTreePage root = GetRoot();
  return root.Controller().Delete(root, Key, Ref, path);
}

// Also called by the merges to take a removed page out of its parent. Through Rebalance a single
// delete can thus climb level by level until a page stays full enough or the root is reached.
void TABSBTree::RemoveEntry(TABSBTreePage& Page, Integer Index, TABSKeyPath& Path) {
  Integer count = Page.GetCount();
  if (count == 0) throw EABSException(20025, "Index error: page is empty");
  if (Index < 0 || Index >= count) RaiseIndexIntegrity(20028, Page.GetPageNo(), Index);
  size_t es = static_cast<size_t>(Page.GetEntrySize());
  std::memmove(Page.Entry(Index), Page.Entry(Index + 1), static_cast<size_t>(count - Index - 1) * es);
  Page.SetCount(count - 1);
  Page.MarkDirty();
  Rebalance(Page, Path);
}

// Joins a page less than half full with a neighbour, trying the previous one first. The root is
// exempt and only collapses when it is an inner page with one child. Page may be released here, so
// callers must be done with it.
void TABSBTree::Rebalance(TABSBTreePage& Page, TABSKeyPath& Path) {
  if (Page.IsRoot()) {
    if (!Page.IsLeaf() && Page.GetCount() == 1) CollapseRoot(Page);
    return;
  }
  if (!Page.IsUnderHalf()) return;
  if (Path.LevelCount < 2) RaiseIndexIntegrity(20028, Page.GetPageNo(), 0);  // a page without parent
  const Integer self = Page.GetPageNo();
  const Integer count = Page.GetCount();
  const Integer es = Page.GetEntrySize();
  // An inner page must keep two children, or the tree could grow deep
  // over few entries: one left with a single child joins a sibling that
  // has room for it however full that gets.
  const bool lone = !Page.IsLeaf() && count == 1;
  // An empty page always goes: it needs no room in its sibling.
  auto fits = [&](const TABSBTreePage& Sibling) {
    if (count == 0) return true;
    // With capacity 4, a single child joins a sibling holding 3, but not one holding 4. The
    // ordinary rule below is stricter and needs the joined entries to end short of the page's last
    // byte.
    if (lone) return count + Sibling.GetCount() <= Sibling.GetCapacity();
    return static_cast<Int64>(count + Sibling.GetCount()) * es + BTreePageHeaderSize + Sibling.GetExtraHeader() <
           Sibling.GetDataSize();
  };
  // A sibling is another page of the same kind, on the same level.
  auto sibling = [&](Integer No, Integer Code) {
    if (No == self) RaiseIndexIntegrity(Code, self, 0);
    TABSBTreePage p = Get(No);
    if (p.IsLeaf() != Page.IsLeaf() || p.IsRoot()) RaiseIndexIntegrity(Code, self, 0);
    return p;
  };
  const Integer prevNo = Page.GetPrev(), nextNo = Page.GetNext();
  if (prevNo != -1) {
    TABSBTreePage previous = sibling(prevNo, 20033);
    if (fits(previous)) return MergeIntoPrevious(Page, previous, Path);
  }
  if (nextNo != -1) {
    TABSBTreePage next = sibling(nextNo, 20034);
    if (fits(next)) return MergeIntoNext(Page, next, Path);
  }
  // Any other page may stay under half full when neither sibling has room. Only an inner page with
  // one child has to go on and borrow.
  if (!lone) return;
  // Neither sibling has room for the one child: each is full, so one gives
  // an entry and keeps at least two.
  if (prevNo != -1) {
    TABSBTreePage previous = sibling(prevNo, 20033);
    if (previous.GetCount() > 2) return Borrow(Page, previous, true, Path);
  }
  if (nextNo != -1) {
    TABSBTreePage next = sibling(nextNo, 20034);
    if (next.GetCount() > 2) Borrow(Page, next, false, Path);
  }
}

void TABSBTree::MergeIntoPrevious(TABSBTreePage& Page, TABSBTreePage& Previous, TABSKeyPath& Path) {
  size_t es = static_cast<size_t>(Page.GetEntrySize());
  // The chain is joined around Page before its number is given back, so no neighbour is left
  // pointing at a removed page.
  if (Page.GetNext() != -1) {
    TABSBTreePage after = Get(Page.GetNext());
    after.SetPrev(Previous.GetPageNo());
    after.MarkDirty();
  }
  // Entry 0 of an inner page becomes an ordinary entry: give it a real key.
  if (!Page.IsLeaf() && Page.GetCount() > 0) FirstEntryOfSubtree(Page.Child(0), Page.Key(0), nullptr);
  Integer count = Previous.GetCount();
  std::memcpy(Previous.Entry(count), Page.Entry(0), static_cast<size_t>(Page.GetCount()) * es);
  Previous.SetCount(count + Page.GetCount());
  Previous.SetNext(Page.GetNext());
  Previous.MarkDirty();
  // The number is kept because Page is released before RemovePage, and Previous with it. Neither
  // may be used after this point.
  Integer removed = Page.GetPageNo();
  Page.Release();
  Previous.Release();
  FPages.RemovePage(removed);

  Path.Pop();
  TABSBTreePage parent = Get(Path.Current().PageNo);
  Integer entry = Path.Current().EntryNo;
  if (entry == 0 && parent.GetCount() >= 2) {
    // The page was its parent's first child: the boundary between the
    // parent's subtree and the one before it lies higher up, and moves to
    // the parent's second separator.
    for (Integer a = Path.LevelCount - 2; a >= 0; --a) {
      const TABSKeyPathLevel& l = Path.Level(a);
      if (l.EntryNo == 0) continue;
      TABSBTreePage ancestor = Get(l.PageNo);
      std::memcpy(ancestor.Key(l.EntryNo), parent.Key(1), static_cast<size_t>(FKeyRef.GetKeySize()));
      ancestor.MarkDirty();
      break;
    }
  }
  RemoveEntry(parent, entry, Path);
}

void TABSBTree::MergeIntoNext(TABSBTreePage& Page, TABSBTreePage& Next, TABSKeyPath& Path) {
  size_t es = static_cast<size_t>(Page.GetEntrySize());
  size_t keySize = static_cast<size_t>(FKeyRef.GetKeySize());
  if (Page.GetPrev() != -1) {
    TABSBTreePage before = Get(Page.GetPrev());
    before.SetNext(Next.GetPageNo());
    before.MarkDirty();
  }
  if (!Next.IsLeaf()) {
    // The next page's entry 0 moves behind the entries of Page and becomes an ordinary one. Page's
    // own entry 0 comes first in the merged page, and its key is copied upwards as the new
    // separator.
    if (Next.GetCount() > 0) FirstEntryOfSubtree(Next.Child(0), Next.Key(0), nullptr);
    if (Page.GetCount() > 0) FirstEntryOfSubtree(Page.Child(0), Page.Key(0), nullptr);
  }
  Integer count = Next.GetCount();
  std::memmove(Next.Entry(Page.GetCount()), Next.Entry(0), static_cast<size_t>(count) * es);
  std::memcpy(Next.Entry(0), Page.Entry(0), static_cast<size_t>(Page.GetCount()) * es);
  Next.SetCount(count + Page.GetCount());
  Next.SetPrev(Page.GetPrev());
  Next.MarkDirty();
  std::vector<Byte> first(keySize);
  bool hasFirst = Next.GetCount() > 0;
  if (hasFirst) std::memcpy(first.data(), Next.Key(0), keySize);
  Integer removed = Page.GetPageNo();
  Page.Release();
  Next.Release();
  FPages.RemovePage(removed);

  Path.Pop();
  if (hasFirst) {
    // The separator that bounds the next page from the left now lies before
    // the merged entries.
    for (Integer a = Path.LevelCount - 1; a >= 0; --a) {
      // The search starts at the parent itself. If Page is its child 1, the parent's Key(2) takes
      // the merged page's first key, and removing entry 1 below then moves that separator to index
      // 1. If Page is the last child, the separator lies in a higher level.
      const TABSKeyPathLevel& l = Path.Level(a);
      TABSBTreePage ancestor = Get(l.PageNo);
      if (l.EntryNo + 1 >= ancestor.GetCount()) continue;
      std::memcpy(ancestor.Key(l.EntryNo + 1), first.data(), keySize);
      ancestor.MarkDirty();
      break;
    }
  }
  TABSBTreePage parent = Get(Path.Current().PageNo);
  RemoveEntry(parent, Path.Current().EntryNo, Path);
}

// Moves one child from a full sibling to an inner page that has a single child, so no page is
// added or removed. Rebalance calls it only when the sibling has more than two entries, so that
// two remain.
void TABSBTree::Borrow(TABSBTreePage& Page, TABSBTreePage& Sibling, bool FromPrevious, TABSKeyPath& Path) {
  const size_t es = static_cast<size_t>(Page.GetEntrySize());
  // left is both the index of the sibling's last entry and the number of entries it keeps.
  const Integer count = Page.GetCount(), left = Sibling.GetCount() - 1;
  if (FromPrevious) {
    // The page's entry 0 moves to 1 and needs a real key; the previous
    // page's last entry becomes entry 0, whose key means nothing.
    FirstEntryOfSubtree(Page.Child(0), Page.Key(0), nullptr);
    std::memmove(Page.Entry(1), Page.Entry(0), static_cast<size_t>(count) * es);
    std::memcpy(Page.Entry(0), Sibling.Entry(left), es);
  } else {
    // The next page's entry 0 comes over with a real key.
    std::memcpy(Page.Entry(count), Sibling.Entry(0), es);
    // The key has to be fetched before the move below, while Child(0) of the sibling is still the
    // child being taken over.
    FirstEntryOfSubtree(Sibling.Child(0), Page.Key(count), nullptr);
    std::memmove(Sibling.Entry(0), Sibling.Entry(1), static_cast<size_t>(left) * es);
  }
  Page.SetCount(count + 1);
  Sibling.SetCount(left);
  Page.MarkDirty();
  Sibling.MarkDirty();
  // The boundary between the two now lies before the right one's first child.
  const Integer boundary = FromPrevious ? Page.Child(0) : Sibling.Child(0);
  Page.Release();
  Sibling.Release();
  SetBoundary(Path, FromPrevious, boundary);
}

// Path still ends at the page itself, unlike in the merges, which pop it first. For a page at
// entry 3 of its parent the left boundary is Key(3) and the right one Key(4).
void TABSBTree::SetBoundary(const TABSKeyPath& Path, bool Left, Integer Child) {
  // The separator between the page and its neighbour lies in their nearest
  // common ancestor: the first one up the path where the page's subtree is
  // not the first (Left) or not the last of the entries.
  for (Integer a = Path.LevelCount - 2; a >= 0; --a) {
    const TABSKeyPathLevel& l = Path.Level(a);
    TABSBTreePage ancestor = Get(l.PageNo);
    const Integer e = Left ? l.EntryNo : l.EntryNo + 1;
    if (Left ? e == 0 : e >= ancestor.GetCount()) continue;
    if (e < 0 || e >= ancestor.GetCount()) RaiseIndexIntegrity(20028, l.PageNo, e);
    FirstEntryOfSubtree(Child, ancestor.Key(e), nullptr);
    ancestor.MarkDirty();
    return;
  }
}

// Copies an only child into the root page and removes the child, so the tree loses a level while
// its root number stays. The loop repeats because the child may itself have a single child; the
// depth limit stops a damaged chain.
void TABSBTree::CollapseRoot(TABSBTreePage& Root) {
  for (Integer depth = 0; !Root.IsLeaf() && Root.GetCount() == 1; ++depth) {
    Integer childNo = Root.Child(0);
    if (childNo == Root.GetPageNo() || depth >= MaxKeyPathLevels) RaiseIndexIntegrity(20032, Root.GetPageNo(), 0);
    {
      TABSBTreePage child = Get(childNo);
      Root.CopyFrom(child);
    }
    // CopyFrom brings over the child's header as well, so the root mark and the empty links, which
    // GetRoot insists on, are set again.
    Root.SetRoot(true);
    Root.SetPrev(-1);
    Root.SetNext(-1);
    Root.MarkDirty();
    FPages.RemovePage(childNo);
  }
}

// ----------------------------------------------------------------- freeing

void TABSBTree::Free(bool KeepRoot) {
  TABSBTreePage root = GetRoot();
  std::unordered_set<Integer> visited;
  root.Controller().FreeSubtree(root, KeepRoot, visited, 0);
  if (KeepRoot) {
    root = Get(FRoot);
    root.Format(true, true);
    root.SetNewRootLeaf(true);
    root.MarkDirty();
  } else {
    FRoot = -1;
  }
}

// ---------------------------------------------------------------- counting

Integer TABSBTree::FirstLeaf(Integer* Depth) {
  TABSBTreePage page = GetRoot();
  Integer depth = 1;
  for (; !page.IsLeaf(); ++depth) {
    if (depth > MaxKeyPathLevels || page.GetCount() == 0) RaiseIndexIntegrity(20032, page.GetPageNo(), 0);
    page = Get(page.Controller().GetChild(page, 0));
  }
  if (Depth != nullptr) *Depth = depth;
  return page.GetPageNo();
}

// Passes the leaves to Visit from left to right until it returns false or the chain ends. A page
// met twice raises an error, so a chain that closes on itself cannot loop for ever.
template <class F>
void TABSBTree::WalkLeaves(F Visit) {
  std::unordered_set<Integer> seen;
  for (Integer no = FirstLeaf(); no != -1;) {
    if (!seen.insert(no).second) RaiseIndexIntegrity(20032, no, 0);
    TABSBTreePage page = Get(no);
    if (!page.IsLeaf()) RaiseIndexIntegrity(20034, no, 0);
    if (!Visit(page)) return;
    no = page.GetNext();
  }
}

Int64 TABSBTree::GetEntryCount() {
  Int64 total = 0;
  WalkLeaves([&](const TABSBTreePage& Page) {
    total += Page.GetCount();
    return true;
  });
  return total;
}

// Numbers entries from 1 by adding up the leaves before the position. With leaves of 3 and 4
// entries, entry 1 of the second leaf gives 3 + 1 + 1 = 5. Each call walks the chain from its
// start.
Int64 TABSBTree::GetRecordNo(const TABSKeyPath& Path) {
  if (Path.IsEmpty()) throw EABSException(20068, "Index error: invalid position");
  const Integer leaf = Path.Leaf().PageNo;
  Int64 before = 0, result = -1;
  WalkLeaves([&](const TABSBTreePage& Page) {
    if (Page.GetPageNo() == leaf) {
      result = before + Path.Leaf().EntryNo + 1;
      return false;
    }
    before += Page.GetCount();
    return true;
  });
  if (result < 0) throw EABSException(20070, "Index error: invalid page number");
  return result;
}

bool TABSBTree::LocateRecordNo(Int64 RecordNo, TABSKeyPath& Path) {
  Path.Clear();
  if (RecordNo < 1) return false;
  Int64 before = 0;
  std::vector<Byte> key, ref;
  WalkLeaves([&](const TABSBTreePage& Page) {
    if (before + Page.GetCount() < RecordNo) {
      before += Page.GetCount();
      return true;
    }
    // The reverse of GetRecordNo: for leaves of 3 and 4 entries, record 6 passes the first leaf
    // and gives index 6 - 3 - 1 = 2 in the second.
    const Integer i = static_cast<Integer>(RecordNo - before - 1);
    key.assign(Page.Key(i), Page.Key(i) + FKeyRef.GetKeySize());
    ref.assign(Page.Ref(i), Page.Ref(i) + FKeyRef.GetLeafRefSize());
    return false;
  });
  // The walk along the leaves yields no path, so the entry found is searched again from the root
  // to build one. A number past the last entry leaves key empty and returns false with Path
  // cleared.
  return !key.empty() && FindExact(key.data(), ref.data(), Path);
}

Integer TABSBTree::GetDepth() {
  Integer depth = 0;
  FirstLeaf(&depth);
  return depth;
}

// ---------------------------------------------------------------- checking

void TABSBTree::CheckIntegrity() {
  TABSBTreePage root = GetRoot();
  TABSKeyPath path;
  // FLevels and FChecked are shared with CheckPage and would otherwise keep pages from an earlier
  // check, which would then count as visited twice.
  FLevels.clear();
  FChecked.clear();
  FLeafLevel = -1;
  CheckPage(root, 0, path);
  root.Release();
  // Each level is one doubly linked chain in key order.
  for (const auto& level : FLevels)
    for (size_t k = 0; k < level.size(); ++k) {
      TABSBTreePage page = Get(level[k]);
      // FLevels lists each level's pages in the order they were visited, so a page's neighbours in
      // the list must match its links. The first and last of a level must have -1 on their outer
      // side.
      if (page.GetPrev() != (k > 0 ? level[k - 1] : -1)) RaiseIndexIntegrity(20033, level[k], 0);
      if (page.GetNext() != (k + 1 < level.size() ? level[k + 1] : -1))
        RaiseIndexIntegrity(20034, level[k], page.GetCount() - 1);
    }
}

void TABSBTree::CheckPage(TABSBTreePage& Page, Integer Level, TABSKeyPath& Path) {
  const Integer no = Page.GetPageNo();
  // The page is entered in FChecked before its contents are checked, so a page reached from two
  // parents, or from below itself, raises an error instead of being descended into again.
  if (Path.ContainsPage(no) || Level >= MaxKeyPathLevels || !FChecked.insert(no).second)
    RaiseIndexIntegrity(20032, no, 0);
  // The root mark must be set on the page at level 0 and on none below it.
  if ((Level == 0) != Page.IsRoot()) RaiseIndexIntegrity(20028, no, 0);
  if (static_cast<Integer>(FLevels.size()) <= Level) FLevels.resize(static_cast<size_t>(Level) + 1);
  FLevels[static_cast<size_t>(Level)].push_back(no);
  Page.Controller().CheckIntegrity(Page, Level, Path);
}
