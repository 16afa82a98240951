#pragma once
// The page controllers of a B+-tree: `TABSBTreeLeafController` and
// `TABSBTreeNodeController` carry out, for their kind of page, the
// operations of `TABSBTreePageController` over the subtree below a page.
// `TABSBTreePage` hands each call to the controller of its kind by the
// page's leaf flag, so a node's operation descends to its children and ends
// in a leaf's. The operations that only an inner page has (the child of an
// entry, inserting a child entry) raise 20020 / 20024 "Internal index error"
// on a leaf: a tree that contradicts itself is reported, never followed.
//
// Every descent is bounded: a path holds at most MaxKeyPathLevels levels
// (20051 beyond), a page met again on its own path raises 20032 "Circular
// links", and the searches that may try several children give up with
// 20032 after more pages than any sound tree needs. So a damaged file ends
// every walk with an error.
//
// Controllers hold no state of their own: the tree owns one of each and
// lends them to its pages. Thread-safety: that of the tree.

#include <unordered_set>

#include "engine/foundation/key_path.h"
#include "platform/rtl/types.h"

class TABSBTree;
class TABSBTreePage;

// Raises the integrity error Code (20028-20034, 20194) for a page and entry,
// with its text.
[[noreturn]] void RaiseIndexIntegrity(Integer Code, Integer PageNo, Integer EntryNo);

class TABSBTreePageController {
 public:
  explicit TABSBTreePageController(TABSBTree& Tree) : FTree(Tree) {}
  virtual ~TABSBTreePageController() = default;
  TABSBTreePageController(const TABSBTreePageController&) = delete;
  TABSBTreePageController& operator=(const TABSBTreePageController&) = delete;

  // 1. The order of (Key, Ref) against entry i, the keys first: -1, 0, 1
  // (keys only without Ref).
  virtual Integer CompareWithEntry(const TABSBTreePage& Page, Integer i, const Byte* Key, const Byte* Ref) = 0;
  // 2. Inserts the leaf entry Entry (key and reference) into the subtree of
  // Page; Path holds the levels above Page. Page is used up.
  virtual void Insert(TABSBTreePage& Page, const Byte* Entry, TABSKeyPath& Path) = 0;
  // 3. Deletes the leaf entry (Key, Ref) from the subtree; false when it is
  // not there. Page is used up.
  virtual bool Delete(TABSBTreePage& Page, const Byte* Key, const Byte* Ref, TABSKeyPath& Path) = 0;
  // 4. Hands every page of the subtree to RemovePage, Page itself too unless
  // KeepPage; Page is used up. Visited collects the pages met, so a page
  // reached twice raises 20032 instead of being freed twice; Depth is
  // Page's level.
  virtual void FreeSubtree(TABSBTreePage& Page, bool KeepPage, std::unordered_set<Integer>& Visited,
                           Integer Depth) = 0;
  // 5. Checks the subtree at Level (0 = root); raises the integrity error
  // of the first fault.
  virtual void CheckIntegrity(TABSBTreePage& Page, Integer Level, TABSKeyPath& Path) = 0;
  // 6. The path of the entry (Key, Ref); false when absent. Page is used
  // up.
  virtual bool FindExact(TABSBTreePage& Page, const Byte* Key, const Byte* Ref, TABSKeyPath& Path) = 0;
  // 7, 8. Positions on the first / last entry of the subtree; Page is used
  // up.
  virtual bool PositionOnFirst(TABSBTreePage& Page, TABSKeyPath& Path) = 0;
  virtual bool PositionOnLast(TABSBTreePage& Page, TABSKeyPath& Path) = 0;
  // 9. The first (Forward) or last entry of the subtree whose key, over the
  // first Columns columns, satisfies "key Op Key". Budget counts the pages
  // the search may still visit.
  virtual bool Position(TABSBTreePage& Page, const Byte* Key, Integer Columns, Byte Op, bool Forward,
                        TABSKeyPath& Path, Integer& Budget) = 0;
  // 10-13. Copies of the first or last key, and of the first or last key
  // with its reference, of the subtree; false when it is empty. Key or Ref
  // may be nil. Page is used up; Depth is its level below the first.
  bool CopyFirstKey(TABSBTreePage& Page, Byte* Key) { return CopyEdgeEntry(Page, false, Key, nullptr, 0); }
  bool CopyLastKey(TABSBTreePage& Page, Byte* Key) { return CopyEdgeEntry(Page, true, Key, nullptr, 0); }
  bool CopyFirstEntry(TABSBTreePage& Page, Byte* Key, Byte* Ref) { return CopyEdgeEntry(Page, false, Key, Ref, 0); }
  bool CopyLastEntry(TABSBTreePage& Page, Byte* Key, Byte* Ref) { return CopyEdgeEntry(Page, true, Key, Ref, 0); }
  virtual bool CopyEdgeEntry(TABSBTreePage& Page, bool Last, Byte* Key, Byte* Ref, Integer Depth) = 0;

  // Inner pages only: the child page of entry i (20020 on a leaf).
  virtual Integer GetChild(const TABSBTreePage& Page, Integer i) const;
  // Inner pages only: inserts the child entry Entry (separator key and
  // child page) at Index, splitting upward as needed (20024 on a leaf).
  virtual void InsertChild(TABSBTreePage& Page, Integer Index, const Byte* Entry, TABSKeyPath& Path);

 protected:
  TABSBTree& FTree;
};

class TABSBTreeLeafController : public TABSBTreePageController {
 public:
  using TABSBTreePageController::TABSBTreePageController;

  Integer CompareWithEntry(const TABSBTreePage& Page, Integer i, const Byte* Key, const Byte* Ref) override;
  void Insert(TABSBTreePage& Page, const Byte* Entry, TABSKeyPath& Path) override;
  bool Delete(TABSBTreePage& Page, const Byte* Key, const Byte* Ref, TABSKeyPath& Path) override;
  void FreeSubtree(TABSBTreePage& Page, bool KeepPage, std::unordered_set<Integer>& Visited,
                   Integer Depth) override;
  void CheckIntegrity(TABSBTreePage& Page, Integer Level, TABSKeyPath& Path) override;
  bool FindExact(TABSBTreePage& Page, const Byte* Key, const Byte* Ref, TABSKeyPath& Path) override;
  bool PositionOnFirst(TABSBTreePage& Page, TABSKeyPath& Path) override;
  bool PositionOnLast(TABSBTreePage& Page, TABSKeyPath& Path) override;
  bool Position(TABSBTreePage& Page, const Byte* Key, Integer Columns, Byte Op, bool Forward, TABSKeyPath& Path,
                Integer& Budget) override;
  bool CopyEdgeEntry(TABSBTreePage& Page, bool Last, Byte* Key, Byte* Ref, Integer Depth) override;
};

class TABSBTreeNodeController : public TABSBTreePageController {
 public:
  using TABSBTreePageController::TABSBTreePageController;

  // A separator equal to the key says nothing about which side the entry
  // lies on (a separator stays when the entry it came from goes): the first
  // entry under the child decides.
  Integer CompareWithEntry(const TABSBTreePage& Page, Integer i, const Byte* Key, const Byte* Ref) override;
  void Insert(TABSBTreePage& Page, const Byte* Entry, TABSKeyPath& Path) override;
  bool Delete(TABSBTreePage& Page, const Byte* Key, const Byte* Ref, TABSKeyPath& Path) override;
  void FreeSubtree(TABSBTreePage& Page, bool KeepPage, std::unordered_set<Integer>& Visited,
                   Integer Depth) override;
  void CheckIntegrity(TABSBTreePage& Page, Integer Level, TABSKeyPath& Path) override;
  bool FindExact(TABSBTreePage& Page, const Byte* Key, const Byte* Ref, TABSKeyPath& Path) override;
  bool PositionOnFirst(TABSBTreePage& Page, TABSKeyPath& Path) override;
  bool PositionOnLast(TABSBTreePage& Page, TABSKeyPath& Path) override;
  bool Position(TABSBTreePage& Page, const Byte* Key, Integer Columns, Byte Op, bool Forward, TABSKeyPath& Path,
                Integer& Budget) override;
  bool CopyEdgeEntry(TABSBTreePage& Page, bool Last, Byte* Key, Byte* Ref, Integer Depth) override;
  Integer GetChild(const TABSBTreePage& Page, Integer i) const override;
  void InsertChild(TABSBTreePage& Page, Integer Index, const Byte* Entry, TABSKeyPath& Path) override;

 private:
  friend class TABSBTree;
  // The entry whose child holds (Key, Ref): the last separator not above it.
  Integer ChildEntryFor(const TABSBTreePage& Page, const Byte* Key, const Byte* Ref);
  // Pushes (Page, Entry) on Path and makes Page the child of that entry:
  // a child already on the path raises 20032.
  void Descend(TABSBTreePage& Page, Integer Entry, TABSKeyPath& Path);
};
