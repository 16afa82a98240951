#pragma once
// `TABSTableLocksFile`: the lock bytes of one table, shared by every process.
// A direct-access internal file of page type 7 with 12 x N content bytes,
// N = MaxConnections of the database when the table was created. For
// session slot s (0 <= s < N):
//
//   t x N + s  (t = 0..4)  byte lock held: s holds table lock type t
//   5 x N + s              byte lock held: s holds a record lock here
//   6 x N + 6 x s, 6 bytes the record id s has locked (data, not locked)
//
// Type 6 has no byte: it is held as the file lock (first byte of the first
// page), which every test-and-set of this table takes first.
//
// Thread-safety: none; the lock manager's and the database's critical
// sections serialise callers.

#include "engine/storage/disk/internal_db_file.h"
#include "engine/foundation/record_id.h"

class TABSTableLocksFile {
 public:
  // PageManager must outlive this object.
  explicit TABSTableLocksFile(TABSDiskPageManager* PageManager);
  TABSTableLocksFile(const TABSTableLocksFile&) = delete;
  TABSTableLocksFile& operator=(const TABSTableLocksFile&) = delete;

  // Creates the file for N slots under the system session; its start page.
  Cardinal CreateFile(Integer N);
  // N := the content size div 12.
  void Open(Integer StartPage);
  void DeleteFile();
  // The start page, which names the table to the lock manager.
  Integer GetStartPage() const;
  Integer GetSlotCount() const { return FSlotCount; }

  bool LockFile();
  bool UnlockFile();

  // 20200 for a slot outside 0..N-1; type 6 (no byte) gives False.
  bool LockTableByte(Integer Slot, Byte LockType);
  bool UnlockTableByte(Integer Slot, Byte LockType);
  // Whether a session other than Slot holds LockType here (never for 6).
  bool IsTableLockHeldByOthers(Integer Slot, Byte LockType);
  // False when another session holds a type incompatible with LockType.
  bool CanSetTableLock(Integer Slot, Byte LockType);

  // Takes the slot's record-lock byte and records RecordId beside it.
  bool LockRecordSlot(Integer Slot, const TABSRecordID& RecordId);
  bool UnlockRecordSlot(Integer Slot);
  // Whether another session holds a record lock on RecordId here.
  bool IsRecordLockedByOthers(Integer Slot, const TABSRecordID& RecordId);

 private:
  void CheckSlot(Integer Slot) const;

  TABSInternalDBDirectAccessFile FFile;
  Integer FSlotCount = 0;
};
