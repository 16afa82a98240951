/*
 * Maps a session slot and a lock type to one byte of the table's lock file, and takes, releases or
 * probes the lock on that byte. Each offset is computed from FSlotCount, so CreateFile or Open
 * must run first; until then the count is 0 and CheckSlot refuses every slot. Table locks use the
 * byte lock alone, while a record lock also writes the record's id into a data area behind the
 * lock bytes. CanSetTableLock only tests, so the caller still has to take the lock.
 */
#include "engine/storage/disk/table_locks_file.h"

#include <algorithm>

#include "engine/foundation/abs_exception.h"
#include "engine/storage/disk/database_format.h"
#include "engine/storage/disk/table_lock_compatibility.h"

namespace {
constexpr Integer kBytesPerSlot = 12;
}

TABSTableLocksFile::TABSTableLocksFile(TABSDiskPageManager* PageManager) : FFile(PageManager, ptTableLocks) {}

Cardinal TABSTableLocksFile::CreateFile(Integer N) {
  FFile.CreateFile(kBytesPerSlot * std::max(N, 0));
  // Read back from the file instead of taken from N, so that creating and opening arrive at the
  // same count.
  FSlotCount = FFile.GetLoadedSize() / kBytesPerSlot;
  return static_cast<Cardinal>(FFile.GetStartPage());
}

void TABSTableLocksFile::Open(Integer StartPage) {
  FFile.Open(StartPage);
  FSlotCount = FFile.GetLoadedSize() / kBytesPerSlot;
}

void TABSTableLocksFile::DeleteFile() {
  FFile.DeleteFile();
  FSlotCount = 0;
}

Integer TABSTableLocksFile::GetStartPage() const { return FFile.GetStartPage(); }

bool TABSTableLocksFile::LockFile() { return FFile.LockFile(); }
bool TABSTableLocksFile::UnlockFile() { return FFile.UnlockFile(); }

void TABSTableLocksFile::CheckSlot(Integer Slot) const {
  if (Slot < 0 || Slot >= FSlotCount)
    throw EABSException(20200,
                        "Cannot set table lock. Try to repair database or to increase number of allowed connections");
}

bool TABSTableLocksFile::LockTableByte(Integer Slot, Byte LockType) {
  CheckSlot(Slot);
  if (LockType >= ltExclusive) return false;
  // With 10 slots, type 2 and slot 3 give byte 2 * 10 + 3 = 23.
  return FFile.LockByte(LockType * FSlotCount + Slot);
}

bool TABSTableLocksFile::UnlockTableByte(Integer Slot, Byte LockType) {
  CheckSlot(Slot);
  if (LockType >= ltExclusive) return false;
  return FFile.UnlockByte(LockType * FSlotCount + Slot);
}

bool TABSTableLocksFile::IsTableLockHeldByOthers(Integer Slot, Byte LockType) {
  CheckSlot(Slot);
  if (LockType >= ltExclusive) return false;
  Integer base = LockType * FSlotCount;
  // Probes the type's row on both sides of the caller's own byte: with 10 slots, type 2 and slot 3
  // these are bytes 20 to 22 and 24 to 29.
  return FFile.IsRegionLocked(base, Slot) || FFile.IsRegionLocked(base + Slot + 1, FSlotCount - Slot - 1);
}

bool TABSTableLocksFile::CanSetTableLock(Integer Slot, Byte LockType) {
  for (Byte held = 0; held < TableLockTypeCount; ++held)
    if (!IsLockCompatible(held, LockType) && IsTableLockHeldByOthers(Slot, held)) return false;
  return true;
}

bool TABSTableLocksFile::LockRecordSlot(Integer Slot, const TABSRecordID& RecordId) {
  CheckSlot(Slot);
  if (!FFile.LockByte(ltRecord * FSlotCount + Slot)) return false;
  Byte stored[RecordIDSize];
  RecordId.Store(stored);
  try {
    // Written only once the byte lock is held. With 10 slots, slot 3 stores its id at 60 + 18 =
    // 78.
    FFile.DirectWriteBuffer(stored, RecordIDSize, 6 * FSlotCount + RecordIDSize * Slot);
  } catch (...) {
    FFile.UnlockByte(ltRecord * FSlotCount + Slot);
    throw;
  }
  return true;
}

bool TABSTableLocksFile::UnlockRecordSlot(Integer Slot) {
  CheckSlot(Slot);
  return FFile.UnlockByte(ltRecord * FSlotCount + Slot);
}

bool TABSTableLocksFile::IsRecordLockedByOthers(Integer Slot, const TABSRecordID& RecordId) {
  if (!IsTableLockHeldByOthers(Slot, ltRecord)) return false;
  for (Integer i = 0; i < FSlotCount; ++i) {
    // UnlockRecordSlot leaves the old id in the file, so an id counts only while its slot's byte
    // is locked.
    if (i == Slot || !FFile.IsByteLocked(ltRecord * FSlotCount + i)) continue;
    Byte stored[RecordIDSize];
    FFile.DirectReadBuffer(stored, RecordIDSize, 6 * FSlotCount + RecordIDSize * i);
    if (TABSRecordID::Load(stored) == RecordId) return true;
  }
  return false;
}
