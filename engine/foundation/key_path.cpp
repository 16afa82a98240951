/*
 * Holds the way from the root of an index down to an entry, one level per page, with a current
 * level that can move along it. Push and Pop change the path at its deep end and set the current
 * level there; LevelUp and LevelDown move only the current level.
 */
#include "engine/foundation/key_path.h"

#include "engine/foundation/abs_exception.h"

void TABSKeyPath::Push(Integer PageNo, Integer EntryNo, Integer EntryCount) {
  if (LevelCount >= MaxKeyPathLevels) throw EABSException(20051, "Invalid index key path");
  Levels[static_cast<size_t>(LevelCount)] = {PageNo, EntryNo, EntryCount};
  CurrentLevel = LevelCount;
  ++LevelCount;
}

void TABSKeyPath::Pop() {
  if (LevelCount == 0) return;
  --LevelCount;
  // Becomes -1 when the last level goes.
  CurrentLevel = LevelCount - 1;
}

bool TABSKeyPath::LevelUp() {
  if (CurrentLevel <= 0) return false;
  --CurrentLevel;
  return true;
}

bool TABSKeyPath::LevelDown() {
  if (CurrentLevel + 1 >= LevelCount) return false;
  ++CurrentLevel;
  return true;
}

bool TABSKeyPath::ContainsPage(Integer PageNo) const {
  for (Integer i = 0; i < LevelCount; ++i)
    if (Levels[static_cast<size_t>(i)].PageNo == PageNo) return true;
  return false;
}

Integer TABSKeyPath::Compare(const TABSKeyPath& Other) const {
  if (LevelCount != Other.LevelCount) throw EABSException(20051, "Invalid index key path");
  for (Integer i = 0; i < LevelCount; ++i) {
    const TABSKeyPathLevel& a = Levels[static_cast<size_t>(i)];
    const TABSKeyPathLevel& b = Other.Levels[static_cast<size_t>(i)];
    if (a.PageNo != b.PageNo) throw EABSException(20052, "Invalid index key path");
    // The first differing entry decides; pages below it may differ freely.
    if (a.EntryNo != b.EntryNo) return a.EntryNo < b.EntryNo ? -1 : 1;
  }
  return 0;
}

double TABSKeyPath::GetApproximatePosition() const {
  double position = 0, scale = 1;
  for (Integer i = 0; i < LevelCount; ++i) {
    const TABSKeyPathLevel& l = Levels[static_cast<size_t>(i)];
    if (l.EntryCount <= 0) break;
    scale *= l.EntryCount;
    // Entry 1 of 4, then entry 2 of 5, gives 1/4 + 2/20 = 0.35.
    position += l.EntryNo / scale;
  }
  return position;
}

void TABSKeyPath::SetFromApproximateRecordNo(Int64 RecordNo, Integer FanOut, Integer Depth) {
  Clear();
  if (Depth <= 0) return;
  if (Depth > MaxKeyPathLevels) throw EABSException(20051, "Invalid index key path");
  Int64 base = static_cast<Int64>(FanOut) + 1;
  Integer digits[MaxKeyPathLevels];
  Int64 n = RecordNo < 0 ? 0 : RecordNo;
  for (Integer i = Depth - 1; i >= 0; --i) {
    // The number is written in base FanOut + 1. With fan-out 9 and depth 2, 47 gives digits 4 and
    // 7, stored as entries 3 and 6; GetApproximateRecordNo turns them back into 47. Digit 0
    // becomes entry -1.
    digits[i] = static_cast<Integer>(n % base);
    n /= base;
  }
  for (Integer i = 0; i < Depth; ++i) Push(-1, digits[i] - 1, 0);
}

Int64 TABSKeyPath::GetApproximateRecordNo(Integer FanOut) const {
  Int64 base = static_cast<Int64>(FanOut) + 1, n = 0;
  for (Integer i = 0; i < LevelCount; ++i) n = n * base + Levels[static_cast<size_t>(i)].EntryNo + 1;
  return n;
}
