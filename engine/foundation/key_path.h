#pragma once
// `TABSKeyPath`: the path from the root of a B-tree index to one leaf entry,
// one level per page: the page number, the entry number within the page and
// the page's entry count when the path was taken. Level 0 is the root.
//
// A path is a plain value (copyable). It is valid only as long as the tree
// has not changed since it was taken; the index revalidates it through the
// table's change counter.
//
// Invariants: 0 <= LevelCount <= MaxKeyPathLevels; CurrentLevel is -1 for an
// empty path, else within 0..LevelCount-1.

#include <array>

#include "platform/rtl/types.h"

constexpr Integer MaxKeyPathLevels = 32;

struct TABSKeyPathLevel {
  Integer PageNo = -1;
  Integer EntryNo = 0;
  Integer EntryCount = 0;
};

class TABSKeyPath {
 public:
  // Appends a level below the last one and makes it current; a path of
  // MaxKeyPathLevels levels cannot take another (20051).
  void Push(Integer PageNo, Integer EntryNo, Integer EntryCount);
  // Drops the last level (nothing on an empty path).
  void Pop();
  void Clear() {
    LevelCount = 0;
    CurrentLevel = -1;
  }
  // Moves the current level toward the root / the leaf; false at the end.
  bool LevelUp();
  bool LevelDown();
  Integer GetPageNo() const { return CurrentLevel >= 0 ? Levels[static_cast<size_t>(CurrentLevel)].PageNo : -1; }
  TABSKeyPathLevel& Current() { return Levels[static_cast<size_t>(CurrentLevel)]; }
  TABSKeyPathLevel& Level(Integer i) { return Levels[static_cast<size_t>(i)]; }
  const TABSKeyPathLevel& Level(Integer i) const { return Levels[static_cast<size_t>(i)]; }
  TABSKeyPathLevel& Leaf() { return Levels[static_cast<size_t>(LevelCount - 1)]; }
  const TABSKeyPathLevel& Leaf() const { return Levels[static_cast<size_t>(LevelCount - 1)]; }
  bool IsEmpty() const { return LevelCount == 0; }
  bool ContainsPage(Integer PageNo) const;
  void Assign(const TABSKeyPath& Other) { *this = Other; }
  // Order of the entries the two paths lead to: -1, 0 or 1. Paths of
  // different depth raise 20051, different pages at one level 20052.
  Integer Compare(const TABSKeyPath& Other) const;

  // The entry's approximate position in the whole index, in [0, 1):
  // e0/c0 + e1/(c0*c1) + ... + ek/(c0*...*ck).
  double GetApproximatePosition() const;
  // A path that follows entry numbers only (page numbers -1): the digits of
  // RecordNo in base FanOut + 1, most significant at the root, each entry
  // number being its digit - 1. Depth is the tree's depth.
  void SetFromApproximateRecordNo(Int64 RecordNo, Integer FanOut, Integer Depth);
  // The inverse of SetFromApproximateRecordNo; it grows with the entry's
  // order in the index.
  Int64 GetApproximateRecordNo(Integer FanOut) const;

  std::array<TABSKeyPathLevel, MaxKeyPathLevels> Levels{};
  Integer LevelCount = 0;
  Integer CurrentLevel = -1;
};
