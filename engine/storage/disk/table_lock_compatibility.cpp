/*
 * Answers from one table whether two sessions' lock types go together and whether one type makes
 * another redundant.
 */
#include "engine/storage/disk/table_lock_compatibility.h"

const Byte LockCompatibility[TableLockTypeCount][TableLockTypeCount] = {
    {1, 1, 1, 1, 1, 1, 0},  // held 0
    {1, 1, 1, 1, 0, 1, 0},  // held 1
    {1, 1, 1, 0, 1, 1, 0},  // held 2
    {1, 1, 0, 0, 0, 1, 0},  // held 3
    {1, 0, 1, 0, 0, 1, 0},  // held 4
    {1, 1, 1, 1, 1, 1, 0},  // held 5
    {0, 0, 0, 0, 0, 0, 0},  // held 6
};

bool IsLockCompatible(Byte Held, Byte Requested) {
  if (Held >= TableLockTypeCount || Requested >= TableLockTypeCount) return false;
  // One direction only: a requested 2 against a held 3 is still refused.
  if (Held == ltRecordHold && Requested == ltModified) return true;
  return LockCompatibility[Held][Requested] != 0;
}

bool LockCovers(Byte A, Byte B) {
  if (A >= TableLockTypeCount || B >= TableLockTypeCount) return false;
  // LockCovers(3, 1) holds; LockCovers(1, 2) fails at type 3.
  for (Byte i = 0; i < TableLockTypeCount; ++i)
    if (LockCompatibility[A][i] && !LockCompatibility[B][i]) return false;
  return true;
}
