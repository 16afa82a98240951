/*
 * Walks and changes a B+-tree one page at a time. Inner-page operations pick an entry, push it on
 * the path, load the child and call the same operation through the child's own controller, so the
 * recursion ends in a leaf. Finished paths run from the starting page down to the leaf entry, and
 * the tree's insert and remove routines receive them to work upward. Working state, such as the
 * tie buffers, the leaf level and the equal-match result, lives in the tree object. Pages that
 * contradict the expected shape end the operation with an integrity error.
 */
#include "engine/storage/btree_page_controller.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/own_error_codes.h"
#include "engine/storage/btree.h"

// The code only selects the wording; page and entry numbers fill its two placeholders in that
// order. Callers with no particular entry to blame pass 0 for EntryNo.
void RaiseIndexIntegrity(Integer Code, Integer PageNo, Integer EntryNo) {
  const char* text = "Index integrity violated. PageNo=%d EntryNo=%d";
  if (Code == 20032) text = "Index integrity violated. Circular links. PageNo=%d EntryNo=%d";
  if (Code == 20033 || Code == 20034) text = "Index integrity violated. Invlaid leaf link. PageNo=%d EntryNo=%d";
  throw EABSException(Code, text, {PageNo, EntryNo});
}

// ---------------------------------------------------------------- any page

Integer TABSBTreePageController::GetChild(const TABSBTreePage&, Integer) const {
  throw EABSException(20020, "Internal index error");
}

void TABSBTreePageController::InsertChild(TABSBTreePage&, Integer, const Byte*, TABSKeyPath&) {
  throw EABSException(20024, "Internal index error");
}

// -------------------------------------------------------------------- leaf

Integer TABSBTreeLeafController::CompareWithEntry(const TABSBTreePage& Page, Integer i, const Byte* Key,
                                                  const Byte* Ref) {
  const TABSBTreeKeyRef& keys = FTree.FKeyRef;
  // Without a reference, entries with equal keys compare as equal; with one, the reference breaks
  // the tie.
  return Ref == nullptr ? keys.CompareKeys(Key, Page.Key(i)) : keys.CompareFull(Key, Ref, Page.Key(i), Page.Ref(i));
}

void TABSBTreeLeafController::Insert(TABSBTreePage& Page, const Byte* Entry, TABSKeyPath& Path) {
  Integer position;
  // An entry is the key bytes followed directly by the reference, hence the offset by the key
  // size. The search result is ignored, since only the insertion position matters here.
  FTree.Search(Page, 0, Entry, Entry + FTree.FKeyRef.GetKeySize(), position);
  Path.Push(Page.GetPageNo(), position, Page.GetCount());
  // Only a full leaf on the deepest permitted level needs the look upward; in other cases the
  // insert goes ahead directly.
  if (Page.GetCount() >= Page.GetCapacity() && Path.LevelCount == MaxKeyPathLevels) {
    // The split would climb to the root when every page on the path is
    // full, and a tree one level deeper could not be walked: refused
    // before anything changes.
    bool roomAbove = false;
    // The leaf was just pushed as level LevelCount - 1, so its parent is LevelCount - 2. The
    // nearest ancestor with a free entry ends the search, because a split climbing from below is
    // absorbed there.
    for (Integer level = Path.LevelCount - 2; level >= 0 && !roomAbove; --level) {
      TABSBTreePage above = FTree.Get(Path.Level(level).PageNo);
      roomAbove = above.GetCount() < above.GetCapacity();
    }
    if (!roomAbove)
      throw EABSException(abs_error::kIndexTreeTooDeep,
                          "Cannot insert into index: its tree has reached the greatest depth");
  }
  FTree.InsertEntry(Page, position, Entry, Path);
}

bool TABSBTreeLeafController::Delete(TABSBTreePage& Page, const Byte* Key, const Byte* Ref, TABSKeyPath& Path) {
  Integer position;
  const Integer found = FTree.Search(Page, 0, Key, Ref, position);
  if (found < 0) return false;
  // The path must end with the entry being removed before RemoveEntry receives it. An absent entry
  // returns earlier, leaving both path and page unchanged.
  Path.Push(Page.GetPageNo(), found, Page.GetCount());
  FTree.RemoveEntry(Page, found, Path);
  return true;
}

void TABSBTreeLeafController::FreeSubtree(TABSBTreePage& Page, bool KeepPage, std::unordered_set<Integer>& Visited,
                                          Integer) {
  const Integer no = Page.GetPageNo();
  if (!Visited.insert(no).second) RaiseIndexIntegrity(20032, no, 0);
  // The number was saved first because the handle is given up before the page is removed from the
  // store. With KeepPage the page stays allocated and its entries are not touched here.
  Page.Release();
  if (!KeepPage) FTree.FPages.RemovePage(no);
}

void TABSBTreeLeafController::CheckIntegrity(TABSBTreePage& Page, Integer Level, TABSKeyPath&) {
  const Integer no = Page.GetPageNo();
  const Integer n = Page.GetCount();
  // An empty leaf is legal only as the root, which is how an empty tree looks.
  if (Level > 0 && n == 0) RaiseIndexIntegrity(20028, no, 0);
  // Every leaf lies on the first leaf's level.
  if (FTree.FLeafLevel < 0) FTree.FLeafLevel = Level;
  // A negative FLeafLevel means no leaf has been seen yet, so the first one reached sets the level
  // that later ones must match.
  if (FTree.FLeafLevel != Level) RaiseIndexIntegrity(20028, no, 0);
  const TABSBTreeKeyRef& keys = FTree.FKeyRef;
  // With prefix columns, neighbours may have equal keys and the order of their references is not
  // checked. Otherwise key and reference together must rise strictly, so a repeated pair is an
  // error.
  const bool strict = !keys.HasPrefixColumns();
  for (Integer i = 1; i < n; ++i) {
    const Integer c = strict ? keys.CompareFull(Page.Key(i - 1), Page.Ref(i - 1), Page.Key(i), Page.Ref(i))
                             : keys.CompareKeys(Page.Key(i - 1), Page.Key(i));
    if (strict ? c >= 0 : c > 0) RaiseIndexIntegrity(20028, no, i);
  }
}

bool TABSBTreeLeafController::FindExact(TABSBTreePage& Page, const Byte* Key, const Byte* Ref, TABSKeyPath& Path) {
  Integer position;
  const Integer found = FTree.Search(Page, 0, Key, Ref, position);
  if (found < 0) return false;
  Path.Push(Page.GetPageNo(), found, Page.GetCount());
  return true;
}

bool TABSBTreeLeafController::PositionOnFirst(TABSBTreePage& Page, TABSKeyPath& Path) {
  if (Page.GetCount() == 0) return false;
  Path.Push(Page.GetPageNo(), 0, Page.GetCount());
  return true;
}

bool TABSBTreeLeafController::PositionOnLast(TABSBTreePage& Page, TABSKeyPath& Path) {
  if (Page.GetCount() == 0) return false;
  Path.Push(Page.GetPageNo(), Page.GetCount() - 1, Page.GetCount());
  return true;
}

bool TABSBTreeLeafController::Position(TABSBTreePage& Page, const Byte* Key, Integer Columns, Byte Op, bool Forward,
                                       TABSKeyPath& Path, Integer& Budget) {
  // The budget is passed by reference, so all pages tried in one search draw on the same count,
  // across siblings as well as levels.
  if (--Budget < 0) RaiseIndexIntegrity(20032, Page.GetPageNo(), 0);
  const Integer n = Page.GetCount();
  if (n == 0) return false;
  Integer e = -1;
  if (Op == btoNone) {
    e = Forward ? 0 : n - 1;
  } else {
    // Entries [lo, hi) equal the value; lo is the insertion position.
    const Integer lo = FTree.LowerBound(Page, 0, Key, Columns);
    // These two operators need only the lower bound, so the second search is skipped. For the
    // others it starts at lo, as no earlier entry can be above the value.
    const Integer hi = Op == btoLess || Op == btoGreaterOrEqual ? lo : FTree.UpperBound(Page, lo, Key, Columns);
    // Take keys 10, 20, 20, 30 and value 20: lo is 1 and hi is 3. Equal gives entry 1 forward and
    // 2 backward, less gives 0 either way, greater gives 3, less-or-equal gives 0 or 2, and
    // greater-or-equal gives 1 or 3. When no entry qualifies, e stays -1 and the path is left
    // alone.
    switch (Op) {
      case btoEqual: if (lo < hi) e = Forward ? lo : hi - 1; break;
      case btoLess: if (lo > 0) e = Forward ? 0 : lo - 1; break;
      case btoGreater: if (hi < n) e = Forward ? hi : n - 1; break;
      case btoLessOrEqual: if (hi > 0) e = Forward ? 0 : hi - 1; break;
      case btoGreaterOrEqual: if (lo < n) e = Forward ? lo : n - 1; break;
      default: throw EABSException(20068, "Index error: invalid position");
    }
  }
  if (e < 0) return false;
  Path.Push(Page.GetPageNo(), e, n);
  // A caller that set FEqualRef also learns whether the chosen entry equals the value over the
  // compared columns. The reference is copied only on a match, so FEqualFound must be consulted
  // before the buffer is used.
  if (FTree.FEqualRef != nullptr) {
    FTree.FEqualFound = FTree.FKeyRef.CompareKeys(Key, Page.Key(e), Columns) == 0;
    if (FTree.FEqualFound)
      std::memcpy(FTree.FEqualRef, Page.Ref(e), static_cast<size_t>(FTree.FKeyRef.GetLeafRefSize()));
  }
  return true;
}

bool TABSBTreeLeafController::CopyEdgeEntry(TABSBTreePage& Page, bool Last, Byte* Key, Byte* Ref, Integer) {
  const Integer n = Page.GetCount();
  if (n == 0) return false;
  const Integer i = Last ? n - 1 : 0;
  if (Key != nullptr) std::memcpy(Key, Page.Key(i), static_cast<size_t>(FTree.FKeyRef.GetKeySize()));
  if (Ref != nullptr) std::memcpy(Ref, Page.Ref(i), static_cast<size_t>(FTree.FKeyRef.GetLeafRefSize()));
  return true;
}

// -------------------------------------------------------------------- node

Integer TABSBTreeNodeController::GetChild(const TABSBTreePage& Page, Integer i) const {
  // Entry numbers may come from searches or damaged pages, so the range is checked before the
  // child number is read.
  if (i < 0 || i >= Page.GetCount()) throw EABSException(20069, "Index error: invalid position");
  return Page.Child(i);
}

void TABSBTreeNodeController::InsertChild(TABSBTreePage& Page, Integer Index, const Byte* Entry,
                                          TABSKeyPath& Path) {
  // An index equal to the count is valid and appends after the last child.
  if (Index < 0 || Index > Page.GetCount()) RaiseIndexIntegrity(20028, Page.GetPageNo(), Index);
  FTree.InsertEntry(Page, Index, Entry, Path);
}

Integer TABSBTreeNodeController::CompareWithEntry(const TABSBTreePage& Page, Integer i, const Byte* Key,
                                                  const Byte* Ref) {
  const TABSBTreeKeyRef& keys = FTree.FKeyRef;
  const Integer c = keys.CompareKeys(Key, Page.Key(i));
  if (c != 0) return c;
  // The buffers belong to the tree and are sized on first use, then reused by later comparisons.
  // The minimum of one byte keeps them non-empty, which is what the test above relies on.
  if (FTree.FTieKey.empty()) {
    FTree.FTieKey.resize(static_cast<size_t>(std::max(1, keys.GetKeySize())));
    FTree.FTieRef.resize(static_cast<size_t>(std::max(1, keys.GetLeafRefSize())));
  }
  Byte* tieKey = FTree.FTieKey.data();
  Byte* tieRef = FTree.FTieRef.data();
  // A subtree without entries cannot decide the tie, so the key is reported as lying above the
  // separator.
  if (!FTree.FirstEntryOfSubtree(Page.Child(i), tieKey, tieRef)) return 1;
  return Ref == nullptr ? keys.CompareKeys(Key, tieKey) : keys.CompareFull(Key, Ref, tieKey, tieRef);
}

Integer TABSBTreeNodeController::ChildEntryFor(const TABSBTreePage& Page, const Byte* Key, const Byte* Ref) {
  if (Page.GetCount() == 0) RaiseIndexIntegrity(20028, Page.GetPageNo(), 0);
  Integer position;
  // The search starts at entry 1: whatever sorts below that separator belongs to child 0, so the
  // key of entry 0 is not consulted. With separators 20 and 40 at entries 1 and 2, key 30 gets
  // position 2 and goes to child 1, while key 10 gets position 1 and goes to child 0.
  const Integer found = FTree.Search(Page, 1, Key, Ref, position);
  return found < 0 ? position - 1 : found;
}

void TABSBTreeNodeController::Descend(TABSBTreePage& Page, Integer Entry, TABSKeyPath& Path) {
  const Integer no = Page.GetPageNo();
  const Integer child = GetChild(Page, Entry);
  // The current page is not on the path yet, so a child pointing back to it needs its own test.
  // Checking before the push and the load stops a loop at its first repeated page.
  if (child == no || Path.ContainsPage(child)) RaiseIndexIntegrity(20032, no, Entry);
  Path.Push(no, Entry, Page.GetCount());
  // From here Page refers to the child, so callers that then use Page.Controller() reach the
  // child's controller. The number and count of the parent had to be recorded beforehand.
  Page = FTree.Get(child);
  if (Page.IsRoot()) RaiseIndexIntegrity(20028, child, 0);
}

void TABSBTreeNodeController::Insert(TABSBTreePage& Page, const Byte* Entry, TABSKeyPath& Path) {
  Descend(Page, ChildEntryFor(Page, Entry, Entry + FTree.FKeyRef.GetKeySize()), Path);
  Page.Controller().Insert(Page, Entry, Path);
}

bool TABSBTreeNodeController::Delete(TABSBTreePage& Page, const Byte* Key, const Byte* Ref, TABSKeyPath& Path) {
  Descend(Page, ChildEntryFor(Page, Key, Ref), Path);
  return Page.Controller().Delete(Page, Key, Ref, Path);
}

bool TABSBTreeNodeController::FindExact(TABSBTreePage& Page, const Byte* Key, const Byte* Ref, TABSKeyPath& Path) {
  Descend(Page, ChildEntryFor(Page, Key, Ref), Path);
  return Page.Controller().FindExact(Page, Key, Ref, Path);
}

void TABSBTreeNodeController::FreeSubtree(TABSBTreePage& Page, bool KeepPage, std::unordered_set<Integer>& Visited,
                                          Integer Depth) {
  const Integer no = Page.GetPageNo();
  // The visited set catches pages shared between branches as well as loops, and the depth limit
  // bounds the recursion, as no path is kept here.
  if (!Visited.insert(no).second || Depth >= MaxKeyPathLevels) RaiseIndexIntegrity(20032, no, 0);
  std::vector<Integer> children;
  // Child numbers are copied out so that this page can be released before the recursion; ancestors
  // are then not held open while the subtrees are freed.
  for (Integer i = 0; i < Page.GetCount(); ++i) children.push_back(GetChild(Page, i));
  Page.Release();
  for (Integer child : children) {
    TABSBTreePage page = FTree.Get(child);
    page.Controller().FreeSubtree(page, false, Visited, Depth + 1);
  }
  if (!KeepPage) FTree.FPages.RemovePage(no);
}

void TABSBTreeNodeController::CheckIntegrity(TABSBTreePage& Page, Integer Level, TABSKeyPath& Path) {
  const Integer no = Page.GetPageNo();
  const Integer n = Page.GetCount();
  // An inner root must have at least two children, whereas a lower inner page may have just one.
  if (n < (Level == 0 ? 2 : 1)) RaiseIndexIntegrity(20028, no, 0);
  for (Integer i = 0; i < n; ++i) {
    const Integer childNo = GetChild(Page, i);
    Path.Push(no, i, n);
    TABSBTreePage child = FTree.Get(childNo);
    // Neighbouring children must name each other in their sibling links. The outer links of the
    // first and last child are not compared here, since their neighbours lie under another parent.
    if (i > 0 && child.GetPrev() != Page.Child(i - 1)) RaiseIndexIntegrity(20033, no, i);
    if (i + 1 < n && child.GetNext() != Page.Child(i + 1)) RaiseIndexIntegrity(20034, no, i);
    FTree.CheckPage(child, Level + 1, Path);
    Path.Pop();
  }
  const TABSBTreeKeyRef& keys = FTree.FKeyRef;
  const size_t keySize = static_cast<size_t>(keys.GetKeySize());
  const size_t refSize = static_cast<size_t>(keys.GetLeafRefSize());
  std::vector<Byte> lastKey(keySize), lastRef(refSize), firstKey(keySize), firstRef(refSize);
  for (Integer i = 1; i < n; ++i) {
    // Separator checks begin at entry 1, as the key of entry 0 does not divide two children.
    if (i + 1 < n && keys.CompareKeys(Page.Key(i), Page.Key(i + 1)) > 0) RaiseIndexIntegrity(20029, no, i);
    FTree.LastEntryOfSubtree(Page.Child(i - 1), lastKey.data(), lastRef.data());
    FTree.FirstEntryOfSubtree(Page.Child(i), firstKey.data(), firstRef.data());
    // The separator must lie between the last key on its left and the first on its right, equality
    // allowed on both sides: 19, 20, 25 passes, while a left key of 21 raises 20030 and a right
    // key of 18 raises 20031.
    if (keys.CompareKeys(lastKey.data(), Page.Key(i)) > 0) RaiseIndexIntegrity(20030, no, i);
    if (keys.CompareKeys(firstKey.data(), Page.Key(i)) < 0) RaiseIndexIntegrity(20031, no, i);
    // Both neighbours may equal the separator, so the full comparison is needed to prove that
    // order continues strictly across the boundary between children.
    if (!keys.HasPrefixColumns() &&
        keys.CompareFull(lastKey.data(), lastRef.data(), firstKey.data(), firstRef.data()) >= 0)
      RaiseIndexIntegrity(20194, no, i);
  }
}

bool TABSBTreeNodeController::PositionOnFirst(TABSBTreePage& Page, TABSKeyPath& Path) {
  if (Page.GetCount() == 0) return false;
  Descend(Page, 0, Path);
  return Page.Controller().PositionOnFirst(Page, Path);
}

bool TABSBTreeNodeController::PositionOnLast(TABSBTreePage& Page, TABSKeyPath& Path) {
  if (Page.GetCount() == 0) return false;
  Descend(Page, Page.GetCount() - 1, Path);
  return Page.Controller().PositionOnLast(Page, Path);
}

bool TABSBTreeNodeController::Position(TABSBTreePage& Page, const Byte* Key, Integer Columns, Byte Op, bool Forward,
                                       TABSKeyPath& Path, Integer& Budget) {
  const Integer no = Page.GetPageNo();
  if (--Budget < 0) RaiseIndexIntegrity(20032, no, 0);
  const Integer n = Page.GetCount();
  if (n == 0) return false;
  Integer first = 0, last = n - 1;
  // Equal keys can lie left of an equal separator, so the range starts one child before the bound.
  // With separators 20, 20, 30 at entries 1 to 3 and value 20, lo is 1 and hi is 3: equal tries
  // children 0 to 2, greater tries 2 to 3, and less tries only child 0.
  if (Op != btoNone) {
    const Integer lo = FTree.LowerBound(Page, 1, Key, Columns);
    const Integer hi = Op == btoLess || Op == btoGreaterOrEqual ? lo : FTree.UpperBound(Page, lo, Key, Columns);
    switch (Op) {
      case btoEqual: first = lo - 1; last = hi - 1; break;
      case btoLess: last = lo - 1; break;
      case btoGreater: first = hi - 1; break;
      case btoLessOrEqual: last = hi - 1; break;
      case btoGreaterOrEqual: first = lo - 1; break;
      default: throw EABSException(20068, "Index error: invalid position");
    }
  }
  // The separators only narrow the choice; a candidate child may hold no match, so the next is
  // tried in the requested direction.
  for (Integer k = 0; k <= last - first; ++k) {
    const Integer i = Forward ? first + k : last - k;
    const Integer childNo = GetChild(Page, i);
    if (childNo == no || Path.ContainsPage(childNo)) RaiseIndexIntegrity(20032, no, i);
    Path.Push(no, i, n);
    TABSBTreePage child = FTree.Get(childNo);
    if (child.Controller().Position(child, Key, Columns, Op, Forward, Path, Budget)) return true;
    // A failed child leaves the path as it received it, so one pop restores this page's starting
    // state before the next sibling.
    Path.Pop();
  }
  return false;
}

bool TABSBTreeNodeController::CopyEdgeEntry(TABSBTreePage& Page, bool Last, Byte* Key, Byte* Ref, Integer Depth) {
  const Integer n = Page.GetCount();
  if (n == 0) return false;
  // No path is available to reveal a loop on this descent, so the depth count ends it.
  if (Depth >= MaxKeyPathLevels) RaiseIndexIntegrity(20032, Page.GetPageNo(), 0);
  Page = FTree.Get(GetChild(Page, Last ? n - 1 : 0));
  return Page.Controller().CopyEdgeEntry(Page, Last, Key, Ref, Depth + 1);
}
