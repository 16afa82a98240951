#include "engine/storage/btree.h"

#include <cstring>

#include "engine/foundation/abs_exception.h"

namespace {

constexpr const char* IntegrityText = "Index integrity violated. PageNo=%d EntryNo=%d";
constexpr const char* LinkText = "Index integrity violated. Invlaid leaf link. PageNo=%d EntryNo=%d";

[[noreturn]] void RaiseIntegrity(Integer Code, Integer PageNo, Integer EntryNo) {
  throw EABSException(Code, Code == 20033 || Code == 20034 ? LinkText : IntegrityText, {PageNo, EntryNo});
}

}  // namespace

TABSBTree::TABSBTree(const TABSBTreeKeyRef& KeyRef, TABSBTreePageSource& Pages, Integer RootPageNo)
    : FKeyRef(KeyRef),
      FPages(Pages),
      FRoot(RootPageNo),
      FTieKey(static_cast<size_t>(KeyRef.GetKeySize())),
      FTieRef(static_cast<size_t>(KeyRef.GetLeafRefSize())) {}

Integer TABSBTree::CreateRoot(const TABSBTreeKeyRef& KeyRef, TABSBTreePageSource& Pages) {
  KeyRef.CheckFitsInPage(Pages.GetPageDataSize());
  TABSBTreePage root = TABSBTreePage::Add(Pages, KeyRef);
  root.Format(true, true);
  root.SetNewRootLeaf(true);
  root.MarkDirty();
  return root.GetPageNo();
}

// ---------------------------------------------------------------- searching

Integer TABSBTree::CompareWithEntry(const TABSBTreePage& Page, Integer i, const Byte* Key, const Byte* Ref) {
  if (Page.IsLeaf())
    return Ref == nullptr ? FKeyRef.CompareKeys(Key, Page.Key(i))
                          : FKeyRef.CompareFull(Key, Ref, Page.Key(i), Page.Ref(i));
  Integer c = FKeyRef.CompareKeys(Key, Page.Key(i));
  if (c != 0) return c;
  // Equal to the separator: entries of that key may lie on either side (a
  // separator stays when the entry it was taken from goes), so the first
  // entry under the child decides.
  if (!FirstEntryOfSubtree(Page.Child(i), FTieKey.data(), FTieRef.data())) return 1;
  return Ref == nullptr ? FKeyRef.CompareKeys(Key, FTieKey.data())
                        : FKeyRef.CompareFull(Key, Ref, FTieKey.data(), FTieRef.data());
}

Integer TABSBTree::Search(const TABSBTreePage& Page, Integer Start, const Byte* Key, const Byte* Ref,
                          Integer& Position) {
  Integer low = Start, high = Page.GetCount() - 1;
  while (low <= high) {
    Integer mid = (low + high) / 2;
    Integer c = CompareWithEntry(Page, mid, Key, Ref);
    if (c < 0)
      high = mid - 1;
    else if (c > 0)
      low = mid + 1;
    else {
      Position = mid;
      return mid;
    }
  }
  Position = low;
  return -1;
}

Integer TABSBTree::LowerBound(const TABSBTreePage& Page, Integer Start, const Byte* Key, Integer Columns) {
  Integer low = Start, high = Page.GetCount();
  while (low < high) {
    Integer mid = (low + high) / 2;
    if (FKeyRef.CompareKeys(Key, Page.Key(mid), Columns) > 0)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

Integer TABSBTree::UpperBound(const TABSBTreePage& Page, Integer Start, const Byte* Key, Integer Columns) {
  // Searches start at the lower bound, where equal entries are usually none
  // or one: look at those first.
  Integer n = Page.GetCount();
  for (Integer probe = 0; probe < 2; ++probe, ++Start)
    if (Start >= n || FKeyRef.CompareKeys(Key, Page.Key(Start), Columns) < 0) return Start;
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

TABSBTreePage TABSBTree::Descend(const Byte* Key, const Byte* Ref, TABSKeyPath& Path) {
  if (FRoot < 0) throw EABSException(20070, "Index error: invalid page number");
  Path.Clear();
  TABSBTreePage page = Get(FRoot);
  while (!page.IsLeaf()) {
    Integer count = page.GetCount();
    if (count == 0) RaiseIntegrity(20028, page.GetPageNo(), 0);
    Integer position;
    Integer child = Search(page, 1, Key, Ref, position);
    if (child < 0) child = position - 1;
    Path.Push(page.GetPageNo(), child, count);
    page = Get(page.Child(child));
  }
  return page;
}

bool TABSBTree::FirstEntryOfSubtree(Integer PageNo, Byte* Key, Byte* Ref) {
  for (Integer depth = 0; depth <= MaxKeyPathLevels; ++depth) {
    TABSBTreePage page = Get(PageNo);
    if (page.GetCount() == 0) return false;
    if (page.IsLeaf()) {
      if (Key != nullptr) std::memcpy(Key, page.Key(0), static_cast<size_t>(FKeyRef.GetKeySize()));
      if (Ref != nullptr) std::memcpy(Ref, page.Ref(0), static_cast<size_t>(FKeyRef.GetLeafRefSize()));
      return true;
    }
    PageNo = page.Child(0);
  }
  RaiseIntegrity(20032, PageNo, 0);
}

bool TABSBTree::LastEntryOfSubtree(Integer PageNo, Byte* Key, Byte* Ref) {
  for (Integer depth = 0; depth <= MaxKeyPathLevels; ++depth) {
    TABSBTreePage page = Get(PageNo);
    Integer last = page.GetCount() - 1;
    if (last < 0) return false;
    if (page.IsLeaf()) {
      if (Key != nullptr) std::memcpy(Key, page.Key(last), static_cast<size_t>(FKeyRef.GetKeySize()));
      if (Ref != nullptr) std::memcpy(Ref, page.Ref(last), static_cast<size_t>(FKeyRef.GetLeafRefSize()));
      return true;
    }
    PageNo = page.Child(last);
  }
  RaiseIntegrity(20032, PageNo, 0);
}

bool TABSBTree::FindExact(const Byte* Key, const Byte* Ref, TABSKeyPath& Path) {
  TABSBTreePage leaf = Descend(Key, Ref, Path);
  Integer position;
  Integer found = Search(leaf, 0, Key, Ref, position);
  if (found < 0) {
    Path.Clear();
    return false;
  }
  Path.Push(leaf.GetPageNo(), found, leaf.GetCount());
  return true;
}

// -------------------------------------------------------------- positioning

bool TABSBTree::Position(const Byte* Key, Integer Columns, Byte Op, bool Forward, TABSKeyPath& Path) {
  if (FRoot < 0) throw EABSException(20070, "Index error: invalid page number");
  Path.Clear();
  if (Key == nullptr) Op = btoNone;
  return PositionIn(FRoot, Key, Columns, Op, Forward, Path);
}

bool TABSBTree::PositionIn(Integer PageNo, const Byte* Key, Integer Columns, Byte Op, bool Forward,
                           TABSKeyPath& Path) {
  if (Path.LevelCount >= MaxKeyPathLevels) RaiseIntegrity(20032, PageNo, 0);
  TABSBTreePage page = Get(PageNo);
  Integer n = page.GetCount();
  if (page.IsLeaf()) {
    Integer e = -1;
    if (n > 0) {
      if (Op == btoNone) {
        e = Forward ? 0 : n - 1;
      } else {
        // Entries [lo, hi) equal the value; lo is the insertion position.
        Integer lo = LowerBound(page, 0, Key, Columns);
        Integer hi = Op == btoLess || Op == btoGreaterOrEqual ? lo : UpperBound(page, lo, Key, Columns);
        switch (Op) {
          case btoEqual: if (lo < hi) e = Forward ? lo : hi - 1; break;
          case btoLess: if (lo > 0) e = Forward ? 0 : lo - 1; break;
          case btoGreater: if (hi < n) e = Forward ? hi : n - 1; break;
          case btoLessOrEqual: if (hi > 0) e = Forward ? 0 : hi - 1; break;
          case btoGreaterOrEqual: if (lo < n) e = Forward ? lo : n - 1; break;
          default: throw EABSException(20068, "Index error: invalid position");
        }
      }
    }
    if (e < 0) return false;
    Path.Push(PageNo, e, n);
    return true;
  }
  if (n == 0) return false;
  Integer first = 0, last = n - 1;
  if (Op != btoNone) {
    Integer lo = LowerBound(page, 1, Key, Columns);
    Integer hi = Op == btoLess || Op == btoGreaterOrEqual ? lo : UpperBound(page, lo, Key, Columns);
    switch (Op) {
      case btoEqual: first = lo - 1; last = hi - 1; break;
      case btoLess: last = lo - 1; break;
      case btoGreater: first = hi - 1; break;
      case btoLessOrEqual: last = hi - 1; break;
      case btoGreaterOrEqual: first = lo - 1; break;
      default: throw EABSException(20068, "Index error: invalid position");
    }
  }
  for (Integer k = 0; k <= last - first; ++k) {
    Integer i = Forward ? first + k : last - k;
    Path.Push(PageNo, i, n);
    if (PositionIn(page.Child(i), Key, Columns, Op, Forward, Path)) return true;
    Path.Pop();
  }
  return false;
}

bool TABSBTree::StepLeaf(TABSKeyPath& Path, bool Forward) {
  if (Path.IsEmpty()) throw EABSException(20068, "Index error: invalid position");
  Integer leaf = Path.LevelCount - 1;
  TABSKeyPathLevel& l = Path.Leaf();
  if (Forward ? l.EntryNo + 1 < l.EntryCount : l.EntryNo > 0) {
    l.EntryNo += Forward ? 1 : -1;
    return true;
  }
  Integer level = leaf - 1;
  for (; level >= 0; --level) {
    const TABSKeyPathLevel& u = Path.Level(level);
    if (Forward ? u.EntryNo + 1 < u.EntryCount : u.EntryNo > 0) break;
  }
  if (level < 0) return false;
  TABSKeyPath next = Path;
  next.Level(level).EntryNo += Forward ? 1 : -1;
  for (Integer k = level + 1; k <= leaf; ++k) {
    Integer child;
    {
      TABSBTreePage parent = Get(next.Level(k - 1).PageNo);
      Integer e = next.Level(k - 1).EntryNo;
      if (parent.IsLeaf() || e < 0 || e >= parent.GetCount())
        throw EABSException(20069, "Index error: invalid position");
      child = parent.Child(e);
    }
    TABSBTreePage page = Get(child);
    Integer n = page.GetCount();
    if (n == 0 || page.IsLeaf() != (k == leaf)) throw EABSException(20069, "Index error: invalid position");
    next.Level(k) = {child, Forward ? 0 : n - 1, n};
  }
  Path = next;
  Path.CurrentLevel = Path.LevelCount - 1;
  return true;
}

bool TABSBTree::Next(TABSKeyPath& Path) { return StepLeaf(Path, true); }
bool TABSBTree::Prior(TABSKeyPath& Path) { return StepLeaf(Path, false); }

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
  if (Path.IsEmpty()) throw EABSException(20068, "Index error: invalid position");
  const TABSKeyPathLevel& l = Path.Leaf();
  TABSBTreePage page = Get(l.PageNo);
  if (!page.IsLeaf() || l.EntryNo < 0 || l.EntryNo >= page.GetCount())
    throw EABSException(20069, "Index error: invalid position");
  if (Key != nullptr) std::memcpy(Key, page.Key(l.EntryNo), static_cast<size_t>(FKeyRef.GetKeySize()));
  if (Ref != nullptr) std::memcpy(Ref, page.Ref(l.EntryNo), static_cast<size_t>(FKeyRef.GetLeafRefSize()));
}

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

void TABSBTree::Insert(const Byte* Key, const Byte* Ref) {
  FKeyRef.CheckFitsInPage(FPages.GetPageDataSize());
  TABSKeyPath path;
  TABSBTreePage leaf = Descend(Key, Ref, path);
  Integer position;
  Search(leaf, 0, Key, Ref, position);
  std::vector<Byte> entry(static_cast<size_t>(FKeyRef.GetLeafEntrySize()), 0);
  if (Key != nullptr) std::memcpy(entry.data(), Key, static_cast<size_t>(FKeyRef.GetKeySize()));
  if (Ref != nullptr)
    std::memcpy(entry.data() + FKeyRef.GetKeySize(), Ref, static_cast<size_t>(FKeyRef.GetLeafRefSize()));
  path.Push(leaf.GetPageNo(), position, leaf.GetCount());
  InsertEntry(leaf, position, entry.data(), path);
}

void TABSBTree::InsertEntry(TABSBTreePage& Page, Integer Index, const Byte* Entry, TABSKeyPath& Path) {
  Integer count = Page.GetCount();
  size_t es = static_cast<size_t>(Page.GetEntrySize());
  if (count < Page.GetCapacity()) {
    std::memmove(Page.Entry(Index + 1), Page.Entry(Index), static_cast<size_t>(count - Index) * es);
    std::memcpy(Page.Entry(Index), Entry, es);
    Page.SetCount(count + 1);
    Page.MarkDirty();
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
  Integer half = all / 2;
  TABSBTreePage right = TABSBTreePage::Add(FPages, FKeyRef);
  right.CopyHeaderFrom(Page);
  std::memcpy(right.Entry(0), entries.data() + static_cast<size_t>(half) * es, static_cast<size_t>(all - half) * es);
  right.SetCount(all - half);
  right.SetNext(Page.GetNext());
  right.SetPrev(Page.GetPageNo());
  right.MarkDirty();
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
  Path.Pop();
  TABSBTreePage parent = Get(Path.Current().PageNo);
  InsertEntry(parent, Path.Current().EntryNo + 1, separator.data(), Path);
}

void TABSBTree::SplitRoot(TABSBTreePage& Root, const std::vector<Byte>& Entries, Integer Count) {
  size_t es = static_cast<size_t>(Root.GetEntrySize());
  Integer half = Count / 2;
  TABSBTreePage left = TABSBTreePage::Add(FPages, FKeyRef);
  left.CopyHeaderFrom(Root);
  std::memcpy(left.Entry(0), Entries.data(), static_cast<size_t>(half) * es);
  left.SetCount(half);
  TABSBTreePage right = TABSBTreePage::Add(FPages, FKeyRef);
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
    std::vector<Byte> key(static_cast<size_t>(FKeyRef.GetKeySize())), ref(FTieRef.size());
    for (bool ok = First(path); ok; ok = Next(path)) {
      GetEntry(path, key.data(), ref.data());
      if (std::memcmp(ref.data(), Ref, ref.size()) == 0) return Delete(key.data(), ref.data());
    }
    return false;
  }
  TABSKeyPath path;
  TABSBTreePage leaf = Descend(Key, Ref, path);
  Integer position;
  Integer found = Search(leaf, 0, Key, Ref, position);
  if (found < 0) return false;
  path.Push(leaf.GetPageNo(), found, leaf.GetCount());
  RemoveEntry(leaf, found, path);
  return true;
}

void TABSBTree::RemoveEntry(TABSBTreePage& Page, Integer Index, TABSKeyPath& Path) {
  Integer count = Page.GetCount();
  if (count == 0) throw EABSException(20025, "Index error: page is empty");
  size_t es = static_cast<size_t>(Page.GetEntrySize());
  std::memmove(Page.Entry(Index), Page.Entry(Index + 1), static_cast<size_t>(count - Index - 1) * es);
  Page.SetCount(count - 1);
  Page.MarkDirty();
  Rebalance(Page, Path);
}

void TABSBTree::Rebalance(TABSBTreePage& Page, TABSKeyPath& Path) {
  if (Page.IsRoot()) {
    if (!Page.IsLeaf() && Page.GetCount() == 1) CollapseRoot(Page);
    return;
  }
  if (!Page.IsUnderHalf()) return;
  Integer count = Page.GetCount();
  Integer es = Page.GetEntrySize();
  // An empty page always goes: it needs no room in its sibling.
  auto fits = [&](const TABSBTreePage& Sibling) {
    return count == 0 || static_cast<Int64>(count + Sibling.GetCount()) * es + BTreePageHeaderSize +
                                 Sibling.GetExtraHeader() <
                             Sibling.GetDataSize();
  };
  if (Page.GetPrev() != -1) {
    TABSBTreePage previous = Get(Page.GetPrev());
    if (fits(previous)) {
      MergeIntoPrevious(Page, previous, Path);
      return;
    }
  }
  if (Page.GetNext() != -1) {
    TABSBTreePage next = Get(Page.GetNext());
    if (fits(next)) MergeIntoNext(Page, next, Path);
  }
}

void TABSBTree::MergeIntoPrevious(TABSBTreePage& Page, TABSBTreePage& Previous, TABSKeyPath& Path) {
  size_t es = static_cast<size_t>(Page.GetEntrySize());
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

void TABSBTree::CollapseRoot(TABSBTreePage& Root) {
  while (!Root.IsLeaf() && Root.GetCount() == 1) {
    Integer childNo = Root.Child(0);
    {
      TABSBTreePage child = Get(childNo);
      Root.CopyFrom(child);
    }
    Root.SetRoot(true);
    Root.SetPrev(-1);
    Root.SetNext(-1);
    Root.MarkDirty();
    FPages.RemovePage(childNo);
  }
}

// ----------------------------------------------------------------- freeing

void TABSBTree::FreeSubtree(Integer PageNo) {
  std::vector<Integer> children;
  {
    TABSBTreePage page = Get(PageNo);
    if (!page.IsLeaf())
      for (Integer i = 0; i < page.GetCount(); ++i) children.push_back(page.Child(i));
  }
  for (Integer child : children) FreeSubtree(child);
  FPages.RemovePage(PageNo);
}

void TABSBTree::Free(bool KeepRoot) {
  if (FRoot < 0) throw EABSException(20070, "Index error: invalid page number");
  std::vector<Integer> children;
  {
    TABSBTreePage root = Get(FRoot);
    if (!root.IsLeaf())
      for (Integer i = 0; i < root.GetCount(); ++i) children.push_back(root.Child(i));
    if (KeepRoot) {
      root.Format(true, true);
      root.SetNewRootLeaf(true);
      root.MarkDirty();
    }
  }
  for (Integer child : children) FreeSubtree(child);
  if (!KeepRoot) {
    FPages.RemovePage(FRoot);
    FRoot = -1;
  }
}

// ---------------------------------------------------------------- counting

Integer TABSBTree::FirstLeaf() {
  if (FRoot < 0) throw EABSException(20070, "Index error: invalid page number");
  Integer no = FRoot;
  for (Integer depth = 0;; ++depth) {
    if (depth > MaxKeyPathLevels) RaiseIntegrity(20032, no, 0);
    TABSBTreePage page = Get(no);
    if (page.IsLeaf()) return no;
    no = page.Child(0);
  }
}

Int64 TABSBTree::GetEntryCount() {
  Int64 total = 0;
  for (Integer no = FirstLeaf(); no != -1;) {
    TABSBTreePage page = Get(no);
    total += page.GetCount();
    no = page.GetNext();
  }
  return total;
}

Int64 TABSBTree::GetRecordNo(const TABSKeyPath& Path) {
  if (Path.IsEmpty()) throw EABSException(20068, "Index error: invalid position");
  Integer leaf = Path.Leaf().PageNo;
  Int64 before = 0;
  for (Integer no = FirstLeaf(); no != -1;) {
    if (no == leaf) return before + Path.Leaf().EntryNo + 1;
    TABSBTreePage page = Get(no);
    before += page.GetCount();
    no = page.GetNext();
  }
  throw EABSException(20070, "Index error: invalid page number");
}

bool TABSBTree::LocateRecordNo(Int64 RecordNo, TABSKeyPath& Path) {
  Path.Clear();
  if (RecordNo < 1) return false;
  Int64 before = 0;
  for (Integer no = FirstLeaf(); no != -1;) {
    TABSBTreePage page = Get(no);
    if (before + page.GetCount() >= RecordNo) {
      Integer i = static_cast<Integer>(RecordNo - before - 1);
      std::vector<Byte> key(page.Key(i), page.Key(i) + FKeyRef.GetKeySize());
      std::vector<Byte> ref(page.Ref(i), page.Ref(i) + FKeyRef.GetLeafRefSize());
      page.Release();
      return FindExact(key.data(), ref.data(), Path);
    }
    before += page.GetCount();
    no = page.GetNext();
  }
  return false;
}

Integer TABSBTree::GetDepth() {
  Integer depth = 1;
  Integer no = FRoot;
  for (;; ++depth) {
    if (depth > MaxKeyPathLevels) RaiseIntegrity(20032, no, 0);
    TABSBTreePage page = Get(no);
    if (page.IsLeaf()) return depth;
    no = page.Child(0);
  }
}

// ---------------------------------------------------------------- checking

void TABSBTree::CheckIntegrity() {
  if (FRoot < 0) throw EABSException(20070, "Index error: invalid page number");
  TABSKeyPath path;
  std::vector<std::vector<Integer>> levels;
  FLeafLevel = -1;
  CheckPage(FRoot, 0, path, levels);
  // Each level is one doubly linked chain in key order.
  for (const auto& level : levels)
    for (size_t k = 0; k < level.size(); ++k) {
      TABSBTreePage page = Get(level[k]);
      if (page.GetPrev() != (k > 0 ? level[k - 1] : -1)) RaiseIntegrity(20033, level[k], 0);
      if (page.GetNext() != (k + 1 < level.size() ? level[k + 1] : -1))
        RaiseIntegrity(20034, level[k], page.GetCount() - 1);
    }
}

void TABSBTree::CheckPage(Integer PageNo, Integer Level, TABSKeyPath& Path,
                          std::vector<std::vector<Integer>>& Levels) {
  if (Path.ContainsPage(PageNo) || Level >= MaxKeyPathLevels) RaiseIntegrity(20032, PageNo, 0);
  TABSBTreePage page = Get(PageNo);
  Integer n = page.GetCount();
  if ((Level == 0) != page.IsRoot()) RaiseIntegrity(20028, PageNo, 0);
  if (Level > 0 && n == 0) RaiseIntegrity(20028, PageNo, 0);
  if (static_cast<Integer>(Levels.size()) <= Level) Levels.resize(static_cast<size_t>(Level) + 1);
  Levels[static_cast<size_t>(Level)].push_back(PageNo);
  bool strict = !FKeyRef.HasPrefixColumns();
  if (page.IsLeaf()) {
    // Every leaf lies on the first leaf's level.
    if (FLeafLevel < 0) FLeafLevel = Level;
    if (FLeafLevel != Level) RaiseIntegrity(20028, PageNo, 0);
    for (Integer i = 1; i < n; ++i) {
      Integer c = strict ? FKeyRef.CompareFull(page.Key(i - 1), page.Ref(i - 1), page.Key(i), page.Ref(i))
                         : FKeyRef.CompareKeys(page.Key(i - 1), page.Key(i));
      if (strict ? c >= 0 : c > 0) RaiseIntegrity(20028, PageNo, i);
    }
    return;
  }
  if (n < (Level == 0 ? 2 : 1)) RaiseIntegrity(20028, PageNo, 0);
  for (Integer i = 0; i < n; ++i) {
    Path.Push(PageNo, i, n);
    {
      TABSBTreePage child = Get(page.Child(i));
      if (i > 0 && child.GetPrev() != page.Child(i - 1)) RaiseIntegrity(20033, PageNo, i);
      if (i + 1 < n && child.GetNext() != page.Child(i + 1)) RaiseIntegrity(20034, PageNo, i);
    }
    CheckPage(page.Child(i), Level + 1, Path, Levels);
    Path.Pop();
  }
  size_t keySize = static_cast<size_t>(FKeyRef.GetKeySize());
  std::vector<Byte> lastKey(keySize), lastRef(FTieRef.size()), firstKey(keySize), firstRef(FTieRef.size());
  for (Integer i = 1; i < n; ++i) {
    if (i + 1 < n && FKeyRef.CompareKeys(page.Key(i), page.Key(i + 1)) > 0) RaiseIntegrity(20029, PageNo, i);
    LastEntryOfSubtree(page.Child(i - 1), lastKey.data(), lastRef.data());
    FirstEntryOfSubtree(page.Child(i), firstKey.data(), firstRef.data());
    if (FKeyRef.CompareKeys(lastKey.data(), page.Key(i)) > 0) RaiseIntegrity(20030, PageNo, i);
    if (FKeyRef.CompareKeys(firstKey.data(), page.Key(i)) < 0) RaiseIntegrity(20031, PageNo, i);
    if (strict && FKeyRef.CompareFull(lastKey.data(), lastRef.data(), firstKey.data(), firstRef.data()) >= 0)
      RaiseIntegrity(20194, PageNo, i);
  }
}
