#pragma once
// Table and record locks of a multi-user disk database.
//
// `TABSTableLockList` is what one session slot holds: entries of (lock type,
// table, nesting count, whether taking it set a byte or the file lock in the
// table's lock file). `TABSDatabaseTableLockManager` keeps one list per slot,
// decides compatibility against the lock bytes of the table's
// `TABSTableLocksFile`, retries with delays, and performs the upgrade to
// type 4 before a commit and the conversions after it. A table is named by
// the start page of its lock file.
//
// Lock order: the database's critical section, then this manager's critical
// section, then the table's lock-file file lock, then lock bytes. The
// manager leaves its critical section during every sleep, so that other
// sessions of the process can release what the sleeper waits for. Waits keep
// their product values; tests shorten them with SetRetryWaitLimit.
//
// Thread-safety: every public operation of the manager is serialised by its
// critical section; the lock files passed in must not be used by another
// thread meanwhile. Invariant: an entry with SetInFile holds exactly one
// lock byte (or, for type 6, the file lock) in the table's lock file.

#include <memory>
#include <vector>

#include "engine/foundation/record_id.h"
#include "platform/rtl/critical_section.h"
#include "platform/rtl/types.h"

class TABSDiskPageManager;
class TABSTableLocksFile;

struct TABSTableLockEntry {
  Byte LockType = 0;
  // The start page of the table's lock file.
  Cardinal TableId = 0;
  Integer Count = 0;
  bool SetInFile = false;
  // The locked record of a record lock (type 5).
  TABSRecordID RecordId;
};

class TABSTableLockList {
 public:
  TABSTableLockList() = default;
  TABSTableLockList(const TABSTableLockList&) = delete;
  TABSTableLockList& operator=(const TABSTableLockList&) = delete;

  // Count + 1 on an existing entry (its SetInFile unchanged), else a new
  // entry with Count 1.
  void AddLock(Byte LockType, Cardinal TableId, bool SetInFile, const TABSRecordID& RecordId = InvalidRecordID);
  // 20202 when there is no such entry. Count - 1; an entry still counted
  // (and not Force) stays and SetInFile := False; otherwise it goes and
  // SetInFile := its flag.
  void RemoveLock(Byte LockType, Cardinal TableId, bool Force, bool& SetInFile);
  bool HasLock(Byte LockType, Cardinal TableId) const;
  // An entry on the table of another type that covers LockType.
  // InFileOnly: only entries that hold their byte (or the file lock) in the
  // table's lock file count.
  bool HasCoveringLock(Byte LockType, Cardinal TableId, bool InFileOnly = false) const;
  void MarkSetInFile(Byte LockType, Cardinal TableId);
  // The nesting count, 0 when not held.
  Integer GetLockCount(Byte LockType, Cardinal TableId) const;
  bool IsEmpty() const { return FEntries.empty(); }
  // 20201 when entries remain (checked before a list is given up).
  void CheckEmpty() const;
  const std::vector<TABSTableLockEntry>& GetEntries() const { return FEntries; }

 private:
  std::vector<TABSTableLockEntry> FEntries;
};

class TABSDatabaseTableLockManager {
 public:
  // PageManager must outlive the manager (its Exclusive flag grants every
  // lock at once, and the lock files of listed tables are opened on it).
  TABSDatabaseTableLockManager(TABSDiskPageManager* PageManager, Integer MaxConnections);
  TABSDatabaseTableLockManager(const TABSDatabaseTableLockManager&) = delete;
  TABSDatabaseTableLockManager& operator=(const TABSDatabaseTableLockManager&) = delete;

  // Up to Tries attempts, Random(DelayMs div 2) + DelayMs div 2 ms apart.
  // A type already held is counted again (type 2 answers False); a type
  // covered by one held needs no byte. InsideLock: the caller already holds
  // this manager's critical section.
  bool SetTableLock(Integer Slot, Byte LockType, TABSTableLocksFile& LockFile, Integer Tries, Integer DelayMs,
                    bool InsideLock = false);
  // Releases one count (all with Force); the byte goes with the last count.
  // 20202 when not held, unless IgnoreIfNotHeld. False when the file lock
  // could not be had in 4500 tries of 20 ms (the entry then stays).
  bool UnlockTable(Integer Slot, Byte LockType, TABSTableLocksFile& LockFile, bool Force, bool IgnoreIfNotHeld);
  // One record lock per session and table: False at once for a second.
  bool LockRecord(Integer Slot, TABSTableLocksFile& LockFile, const TABSRecordID& RecordId, Integer Tries,
                  Integer DelayMs);
  bool UnlockRecord(Integer Slot, TABSTableLocksFile& LockFile, const TABSRecordID& RecordId);
  // Before a commit: type 4 on every table the session changed (type 3),
  // 900 tries of 100 ms each; on failure every type-4 entry is released
  // again (20234 when one stays) and the result is False.
  bool LockModifiedTables(Integer Slot);
  // Gives back the type-4 locks of a commit that did not happen (20234
  // when one stays); the changes keep their type-3 locks.
  void ReleaseCommitLocks(Integer Slot);
  // After a commit and before a rollback: type 2 on every table where the
  // session keeps a record lock, then every type 3 and 4 released. False,
  // with nothing released, when a type-2 lock could not be had.
  bool ReleaseAfterCommit(Integer Slot);

  Integer GetMaxConnections() const { return FMaxConnections; }
  // 20200 for a slot outside 0..MaxConnections-1.
  TABSTableLockList& GetLockList(Integer Slot);
  // 20201 when some session still holds locks.
  void CheckAllReleased() const;

 private:
  // Release of a lock-file byte (or of the file lock for type 6) that a
  // removed entry stood for.
  bool ReleaseInFile(TABSTableLockList& List, Byte LockType, TABSTableLocksFile& LockFile, bool Record, Integer Slot);
  // Before a byte (or the file lock) that stood for more than its own entry
  // goes, the entries of the table that it covered, which hold nothing in
  // the file, take bytes of their own: what the session still holds stays
  // visible to every other process. The caller holds the file lock.
  void AnchorCoveredLocks(TABSTableLockList& List, TABSTableLocksFile& LockFile, Integer Slot);
  // Sleeps outside the critical section.
  void SleepOutside(Integer Milliseconds);

  TABSDiskPageManager* FPageManager;
  Integer FMaxConnections;
  // One list a slot, made when the slot first locks (nil before).
  std::vector<std::unique_ptr<TABSTableLockList>> FLists;
  TCriticalSection FLock;
};
