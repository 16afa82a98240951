#pragma once
// `TABSBTree`: the operations on one B+-tree of index pages: search,
// insert with splits, delete with merges and root collapse, positioning on
// the first or last entry that satisfies a comparison, stepping along the
// leaf level, freeing, and the integrity check.
//
// Ordering: leaf entries are ascending in (key, reference); the key of an
// inner page's entry 0 is never compared. For every inner entry i >= 1 its
// key is a separator: no key under child i - 1 is greater, and no key under
// child i is smaller. Ties of equal keys across a separator are settled by
// the first (key, reference) under child i, so duplicates of one key may
// span many pages.
//
// Invariants kept by every change: every leaf is at the same depth; pages
// of one level are doubly linked in key order; no page but the root is
// empty; every inner page has at least two entries (a page left with one
// merges with a sibling, or takes an entry from one), so the depth stays
// below log2 of the number of leaves plus one, whatever the order of the
// changes. That needs room for three entries in a page, which CreateRoot
// demands of the key.
//
// Thread-safety: none; the owner serialises access to one tree. A key path
// stays valid only while the tree does not change.

#include <unordered_set>
#include <vector>

#include "engine/foundation/key_path.h"
#include "engine/storage/btree_key.h"
#include "engine/storage/btree_page.h"
#include "engine/storage/btree_page_controller.h"
#include "engine/storage/btree_page_source.h"

// Comparison operators of positioning (the scan operators).
constexpr Byte btoNone = 0, btoEqual = 1, btoLess = 2, btoGreater = 3, btoLessOrEqual = 4, btoGreaterOrEqual = 5;

class TABSBTree {
 public:
  // KeyRef and Pages must outlive the tree.
  TABSBTree(const TABSBTreeKeyRef& KeyRef, TABSBTreePageSource& Pages, Integer RootPageNo);
  TABSBTree(const TABSBTree&) = delete;
  TABSBTree& operator=(const TABSBTree&) = delete;

  // A new empty tree (one root leaf); returns its root page number. Keys
  // whose entries do not fit three times in a page are refused (kIndexKeyTooLarge).
  static Integer CreateRoot(const TABSBTreeKeyRef& KeyRef, TABSBTreePageSource& Pages);

  Integer GetRootPageNo() const { return FRoot; }

  // Where an entry of Key would go, found by the key alone: its leaf, the
  // position in it and the leaf's count then.
  struct TInsertSpot {
    Integer Leaf = -1;
    Integer Position = 0;
    Integer Count = 0;
    // The spot follows every entry of the tree (the end of its last leaf).
    bool AtEnd = false;
  };

  // Landed, when given, receives the spot right after the new entry when it
  // went into its leaf without a split (else no leaf): where the next entry
  // of keys inserted in order goes.
  void Insert(const Byte* Key, const Byte* Ref, TInsertSpot* Landed = nullptr);
  // Appends (Key, Ref) after the last entry of the tree, into Leaf (a spot
  // at the end of the last leaf, taken earlier), while that leaf still
  // holds the count it had then, is the last, has room, and its last entry
  // orders before (Key, Ref); false, with nothing changed, otherwise. For
  // keys without prefix columns.
  bool AppendAt(const TInsertSpot& Leaf, const Byte* Key, const Byte* Ref);
  // 1 when the leaf found holds an entry of an equal key; 0 when no entry
  // of the tree does (the leaf's own entries bound Key on both sides, or
  // the tree ends there); -1 when only a neighbouring leaf could tell.
  Integer FindSpot(const Byte* Key, TInsertSpot& Spot);
  // The same answer from one leaf alone, Leaf (a spot taken earlier: its
  // leaf and the count it had), when it still holds that count and tells;
  // -1 otherwise. Only for a leaf known to be in the tree as it is now.
  Integer FindSpotIn(const TInsertSpot& Leaf, const Byte* Key, TInsertSpot& Spot);
  // Inserts (Key, Ref) at Spot, taken earlier for the same Key, while the
  // leaf still holds the count it had then, has room, and its entries
  // beside the spot still bound Key strictly; false, with nothing changed,
  // otherwise.
  bool InsertAtSpot(const TInsertSpot& Spot, const Byte* Key, const Byte* Ref);
  // Deletes the entry (Key, Ref); without a key the leaves are scanned for
  // the reference. False when there is no such entry.
  bool Delete(const Byte* Key, const Byte* Ref);
  // The path of the entry (Key, Ref); false when absent.
  bool FindExact(const Byte* Key, const Byte* Ref, TABSKeyPath& Path);

  bool First(TABSKeyPath& Path);
  bool Last(TABSKeyPath& Path);
  // The first (Forward) or last entry in index order whose key, over the
  // first Columns columns (-1: all), satisfies "key Op Key".
  bool Position(const Byte* Key, Integer Columns, Byte Op, bool Forward, TABSKeyPath& Path);
  // The first entry whose key, over the first Columns columns, equals Key:
  // its path, and its reference copied into Ref from the leaf the search
  // holds (no page is taken again for it); false when no entry has the key.
  bool FindFirstEqual(const Byte* Key, Integer Columns, TABSKeyPath& Path, Byte* Ref);
  // Steps to the next / previous leaf entry; false (path unchanged) at the
  // end / the beginning.
  bool Next(TABSKeyPath& Path);
  bool Prior(TABSKeyPath& Path);
  // Whether Path, taken earlier, still leads from the root through the
  // pages as they are now to the leaf entry (Key, Ref): each level's page
  // holds the entry count the path noted and names the next level's page
  // at the path's entry. Such a path steps exactly as a fresh one would.
  bool IsPathTo(const TABSKeyPath& Path, const Byte* Key, const Byte* Ref);
  // Copies the key and / or reference of the path's leaf entry.
  void GetEntry(const TABSKeyPath& Path, Byte* Key, Byte* Ref);
  // The same from Held, which becomes the path's leaf page when it holds
  // another one: a walk keeps its leaf taken from entry to entry.
  void GetEntry(const TABSKeyPath& Path, Byte* Key, Byte* Ref, TABSBTreePage& Held);
  // Overwrites the reference of the path's leaf entry in place.
  void SetEntryRef(const TABSKeyPath& Path, const Byte* Ref);

  // Frees every page of the tree; with KeepRoot the root stays, reset to an
  // empty root leaf.
  void Free(bool KeepRoot);
  // Raises the integrity errors 20028-20034, 20194 at the first fault; a
  // page reached twice raises 20032.
  void CheckIntegrity();
  // The 1-based number of the path's entry in index order: the entries of
  // the leaves before its leaf plus its position (walks the leaf level).
  Int64 GetRecordNo(const TABSKeyPath& Path);
  // The path of the RecordNo-th entry (1-based); false when there is none.
  bool LocateRecordNo(Int64 RecordNo, TABSKeyPath& Path);
  // Number of leaf entries (walks the leaf level).
  Int64 GetEntryCount();
  // Levels from the root to the leaves.
  Integer GetDepth();

 private:
  friend class TABSBTreePageController;
  friend class TABSBTreeLeafController;
  friend class TABSBTreeNodeController;

  TABSBTreePage Get(Integer PageNo) { return TABSBTreePage(FPages, FKeyRef, PageNo, &FControllers); }
  TABSBTreePage GetRoot();
  // FindSpot's answer within the leaf Page.
  Integer SpotInLeaf(const TABSBTreePage& Page, const Byte* Key, TInsertSpot& Spot);
  // Binary search from Start: the entry found, or -1 with Position the
  // insertion position.
  Integer Search(const TABSBTreePage& Page, Integer Start, const Byte* Key, const Byte* Ref, Integer& Position);
  Integer LowerBound(const TABSBTreePage& Page, Integer Start, const Byte* Key, Integer Columns);
  Integer UpperBound(const TABSBTreePage& Page, Integer Start, const Byte* Key, Integer Columns);
  // The first / last entry under PageNo; false for an empty subtree.
  bool FirstEntryOfSubtree(Integer PageNo, Byte* Key, Byte* Ref);
  bool LastEntryOfSubtree(Integer PageNo, Byte* Key, Byte* Ref);
  // Inserts Entry at Index of the page at Path's current level, splitting
  // upward as needed.
  void InsertEntry(TABSBTreePage& Page, Integer Index, const Byte* Entry, TABSKeyPath& Path);
  void SplitRoot(TABSBTreePage& Root, const std::vector<Byte>& Entries, Integer Count);
  // Removes entry Index of the page at Path's current level, then merges,
  // borrows or collapses as the page's use asks.
  void RemoveEntry(TABSBTreePage& Page, Integer Index, TABSKeyPath& Path);
  void Rebalance(TABSBTreePage& Page, TABSKeyPath& Path);
  void MergeIntoPrevious(TABSBTreePage& Page, TABSBTreePage& Previous, TABSKeyPath& Path);
  void MergeIntoNext(TABSBTreePage& Page, TABSBTreePage& Next, TABSKeyPath& Path);
  // Moves the sibling's nearest entry over to an inner page left with one.
  void Borrow(TABSBTreePage& Page, TABSBTreePage& Sibling, bool FromPrevious, TABSKeyPath& Path);
  // Sets the separator that bounds the page at Path's current level from
  // the left (Left) or the right to the first key under Child.
  void SetBoundary(const TABSKeyPath& Path, bool Left, Integer Child);
  void CollapseRoot(TABSBTreePage& Root);
  bool StepLeaf(TABSKeyPath& Path, bool Forward);
  // The first leaf's page number; Depth, when given, receives its level
  // counted from 1 at the root.
  Integer FirstLeaf(Integer* Depth = nullptr);
  // The leaf level from the first leaf along the next links: Visit(page)
  // until it returns false. A link back to a page met before raises 20032.
  template <class F>
  void WalkLeaves(F Visit);
  // CheckIntegrity of one page at Level: the checks every page passes, then
  // those of its kind.
  void CheckPage(TABSBTreePage& Page, Integer Level, TABSKeyPath& Path);

  const TABSBTreeKeyRef& FKeyRef;
  TABSBTreePageSource& FPages;
  Integer FRoot;
  TABSBTreeLeafController FLeafController;
  TABSBTreeNodeController FNodeController;
  TABSBTreeControllers FControllers;
  // Where the entry of the running Insert went, when into a leaf without a
  // split.
  TInsertSpot FLanded;
  // During FindFirstEqual: where the leaf positioned on copies its entry's
  // reference, and whether that entry's key equals the one searched.
  Byte* FEqualRef = nullptr;
  bool FEqualFound = false;
  // Room for the entry that settles a tie with a separator, made at the
  // first tie: most trees live for one search or insert that meets none.
  std::vector<Byte> FTieKey, FTieRef;
  // During CheckIntegrity: the level of the leaves, the pages of each level
  // in key order, and every page met.
  Integer FLeafLevel = -1;
  std::vector<std::vector<Integer>> FLevels;
  std::unordered_set<Integer> FChecked;
};
