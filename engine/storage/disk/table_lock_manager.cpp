/*
 * Grants and releases table and record locks for the session slots of a database, pairing counted
 * entries in memory with marks in a table's lock file. A request is answered from the slot's list
 * first; if the list neither holds nor covers the type, the table's file lock is taken, the other
 * slots' marks are tested and the slot's own mark is written. Release runs the other way: the
 * entry leaves the list, entries it had covered get marks of their own, and then the old mark
 * goes. The commit functions are built on these two paths.
 */
#include "engine/storage/disk/table_lock_manager.h"

#include <algorithm>

#include "engine/foundation/abs_exception.h"
#include "engine/storage/disk/database_file.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/table_lock_compatibility.h"
#include "engine/storage/disk/table_locks_file.h"
#include "platform/rtl/random.h"
#include "platform/rtl/thread.h"

namespace {

// Enters the critical section unless the caller holds it already.
class TEnterUnless {
 public:
  TEnterUnless(TCriticalSection& Lock, bool Held) : FLock(Lock), FEntered(!Held) {
    if (FEntered) FLock.Enter();
  }
  ~TEnterUnless() {
    if (FEntered) FLock.Leave();
  }
  // A copy would run the destructor a second time and leave the critical section once too often.
  TEnterUnless(const TEnterUnless&) = delete;
  TEnterUnless& operator=(const TEnterUnless&) = delete;

 private:
  TCriticalSection& FLock;
  bool FEntered;
};

// The commit functions cast this id back to Integer and open the lock file by it, so it must stay
// the start page.
Cardinal TableIdOf(const TABSTableLocksFile& LockFile) { return static_cast<Cardinal>(LockFile.GetStartPage()); }

// The modification and commit waits of a commit's lock conversions.
constexpr Integer kCommitLockTries = 900;
// With no wait limit in force, 900 tries have 899 pauses of 50 to 99 ms between them, so a blocked
// commit gives up after roughly 45 to 89 seconds of sleeping.
constexpr Integer kCommitLockDelayMs = 100;

}  // namespace

// ---- TABSTableLockList ----

void TABSTableLockList::AddLock(Byte LockType, Cardinal TableId, bool SetInFile, const TABSRecordID& RecordId) {
  for (auto& e : FEntries)
    if (e.LockType == LockType && e.TableId == TableId) {
      // The flag of the first request stays, because it tells whether a mark in the file has to be
      // undone when the last count goes.
      ++e.Count;
      return;
    }
  FEntries.push_back({LockType, TableId, 1, SetInFile, RecordId});
}

// SetInFile tells the caller whether a mark in the file must now go. For an entry with Count 2 and
// its flag set, the first call leaves Count 1 and answers false; the second erases the entry and
// answers true. With Force one call does both.
void TABSTableLockList::RemoveLock(Byte LockType, Cardinal TableId, bool Force, bool& SetInFile) {
  auto it = std::find_if(FEntries.begin(), FEntries.end(),
                         [&](const TABSTableLockEntry& e) { return e.LockType == LockType && e.TableId == TableId; });
  if (it == FEntries.end()) throw EABSException(20202, "Cannot remove table lock. Lock not found");
  --it->Count;
  if (it->Count > 0 && !Force) {
    SetInFile = false;
    return;
  }
  SetInFile = it->SetInFile;
  FEntries.erase(it);
}

bool TABSTableLockList::HasLock(Byte LockType, Cardinal TableId) const { return GetLockCount(LockType, TableId) > 0; }

Integer TABSTableLockList::GetLockCount(Byte LockType, Cardinal TableId) const {
  for (const auto& e : FEntries)
    if (e.LockType == LockType && e.TableId == TableId) return e.Count;
  return 0;
}

// The type itself is left out because a type covers itself: without that test an entry would pass
// as its own cover.
bool TABSTableLockList::HasCoveringLock(Byte LockType, Cardinal TableId, bool InFileOnly) const {
  for (const auto& e : FEntries)
    if (e.TableId == TableId && e.LockType != LockType && (e.SetInFile || !InFileOnly) &&
        LockCovers(e.LockType, LockType))
      return true;
  return false;
}

void TABSTableLockList::MarkSetInFile(Byte LockType, Cardinal TableId) {
  for (auto& e : FEntries)
    if (e.LockType == LockType && e.TableId == TableId) e.SetInFile = true;
}

void TABSTableLockList::CheckEmpty() const {
  if (!FEntries.empty()) throw EABSException(20201, "Some table locks still exist");
}

// ---- TABSDatabaseTableLockManager ----

TABSDatabaseTableLockManager::TABSDatabaseTableLockManager(TABSDiskPageManager* PageManager, Integer MaxConnections)
    : FPageManager(PageManager), FMaxConnections(std::max(MaxConnections, 0)) {
  // A slot's list is made when the slot first locks: a file opened by one
  // program uses one slot of hundreds, or none.
  FLists.resize(static_cast<size_t>(FMaxConnections));
}

TABSTableLockList& TABSDatabaseTableLockManager::GetLockList(Integer Slot) {
  if (Slot < 0 || Slot >= FMaxConnections)
    throw EABSException(20200,
                        "Cannot set table lock. Try to repair database or to increase number of allowed connections");
  // The lists live on the heap and FLists keeps its size after construction, so a returned
  // reference stays valid while the manager exists, also across the sleeps of a waiting request.
  std::unique_ptr<TABSTableLockList>& list = FLists[static_cast<size_t>(Slot)];
  if (!list) list = std::make_unique<TABSTableLockList>();
  return *list;
}

void TABSDatabaseTableLockManager::CheckAllReleased() const {
  for (const auto& list : FLists)
    if (list) list->CheckEmpty();
}

// The caller must be inside the critical section. Entries may have changed by the time this
// returns, so no iterator into a list may be kept across it.
void TABSDatabaseTableLockManager::SleepOutside(Integer Milliseconds) {
  FLock.Leave();
  Sleep(static_cast<Cardinal>(std::max(Milliseconds, 0)));
  FLock.Enter();
}

bool TABSDatabaseTableLockManager::SetTableLock(Integer Slot, Byte LockType, TABSTableLocksFile& LockFile,
                                                Integer Tries, Integer DelayMs, bool InsideLock) {
  // No entry is made here, which is why UnlockTable has the same shortcut: otherwise it would look
  // for an entry that was never added and raise 20202.
  if (FPageManager->Exclusive) return true;
  if (LockType >= TableLockTypeCount) throw EABSException(20203, "Cannot set table lock");
  // A caller that is already inside passes InsideLock, so the section is not entered a second time
  // and the single Leave in SleepOutside really opens it to other threads.
  TEnterUnless enter(FLock, InsideLock);
  TABSTableLockList& list = GetLockList(Slot);
  const Cardinal table = TableIdOf(LockFile);
  if (list.HasLock(LockType, table)) {
    // A session takes its record-lock hold on a table once.
    if (LockType == ltRecordHold) return false;
    list.AddLock(LockType, table, false);
    return true;
  }
  if (list.HasCoveringLock(LockType, table)) {
    // The covering mark already keeps out whatever this type would keep out. The false flag
    // records that nothing was written, so that AnchorCoveredLocks can find the entry when the
    // cover goes.
    list.AddLock(LockType, table, false);
    return true;
  }
  const Integer tries = EffectiveRetryTries(Tries);
  const Integer delay = EffectiveRetryDelay(DelayMs);
  bool locked = false;
  for (Integer i = 0; i < tries && !locked; ++i) {
    // The random half keeps two waiting sessions from retrying in step. A delay of 100 gives 50 to
    // 99 ms; the first attempt does not wait.
    if (i > 0) SleepOutside(Random(delay / 2) + delay / 2);
    // The file lock makes the test and the byte that follows it one step
    // for every other process.
    if (!LockFile.LockFile()) continue;
    try {
      if (LockFile.CanSetTableLock(Slot, LockType)) {
        // Type 6 writes no byte. For the other types the test has just passed under the file lock,
        // so a byte that cannot be set is an error and not a reason to retry.
        if (LockType != ltExclusive && !LockFile.LockTableByte(Slot, LockType))
          throw EABSException(20203, "Cannot set table lock");
        locked = true;
      }
    } catch (...) {
      LockFile.UnlockFile();
      throw;
    }
    // After a success the file lock is still held when the loop ends; the code below either gives
    // it back or keeps it for type 6.
    if (!locked) LockFile.UnlockFile();
  }
  if (!locked) return false;
  list.AddLock(LockType, table, true);
  // Type 6 is the file lock itself, kept until the table is unlocked.
  if (LockType != ltExclusive) LockFile.UnlockFile();
  return true;
}

// RemoveLock has already taken the entry out when this runs, so the lock being released can no
// longer count as a cover for the entries that remain.
bool TABSDatabaseTableLockManager::ReleaseInFile(TABSTableLockList& List, Byte LockType, TABSTableLocksFile& LockFile,
                                                 bool Record, Integer Slot) {
  const Cardinal table = TableIdOf(LockFile);
  if (LockType == ltExclusive) {
    // This has to come before UnlockFile: once the file lock is gone another process could take
    // the table before the remaining entries have marks.
    AnchorCoveredLocks(List, LockFile, Slot);
    LockFile.UnlockFile();
    return true;
  }
  // While the session holds type 6 it holds the file lock itself; taking it
  // again would fail (locks do not nest) for the whole wait.
  const bool ownFileLock = List.HasLock(ltExclusive, table);
  const Integer tries = EffectiveRetryTries(LockRetryTries);
  const Integer delay = EffectiveRetryDelay(LockRetryDelayMs);
  for (Integer i = 0; i < tries; ++i) {
    if (i > 0) SleepOutside(delay);
    if (!ownFileLock && !LockFile.LockFile()) continue;
    bool unlocked = false;
    try {
      // The new bytes are set before the old one is cleared, all under the file lock, so other
      // processes find no moment at which the session seems to hold less than it does.
      AnchorCoveredLocks(List, LockFile, Slot);
      unlocked = Record ? LockFile.UnlockRecordSlot(Slot) : LockFile.UnlockTableByte(Slot, LockType);
    } catch (...) {
      if (!ownFileLock) LockFile.UnlockFile();
      throw;
    }
    if (!ownFileLock) LockFile.UnlockFile();
    if (!unlocked) {
      if (Record) throw EABSException(20206, "Cannot unlock record");
      throw EABSException(20204, "Cannot unlock table");
    }
    return true;
  }
  // The byte is still held in the file: keep the entry that stands for it,
  // so that a later release can try again and the list tells the truth.
  List.AddLock(LockType, table, true);
  return false;
}

void TABSDatabaseTableLockManager::AnchorCoveredLocks(TABSTableLockList& List, TABSTableLocksFile& LockFile,
                                                      Integer Slot) {
  const Cardinal table = TableIdOf(LockFile);
  // Under type 6 nothing needs a byte.
  if (List.HasLock(ltExclusive, table)) return;
  // Copies are taken because MarkSetInFile changes the entries while this list is worked through.
  std::vector<TABSTableLockEntry> pending;
  for (const auto& e : List.GetEntries())
    if (e.TableId == table && !e.SetInFile) pending.push_back(e);
  // The strongest first: a lock that takes its byte may cover weaker ones.
  auto covered = [](Byte Type) {
    Integer n = 0;
    for (Byte t = 0; t < TableLockTypeCount; ++t) n += LockCovers(Type, t) ? 1 : 0;
    return n;
  };
  // Type 3 covers five types and type 1 covers three, so with both pending type 3 takes its byte
  // first and type 1 then needs none. Types 0 and 5 cover two each and keep their list order.
  std::stable_sort(pending.begin(), pending.end(), [&](const TABSTableLockEntry& A, const TABSTableLockEntry& B) {
    return covered(A.LockType) > covered(B.LockType);
  });
  for (const auto& e : pending) {
    // A record lock is a record id beside its byte, which no table lock
    // stands in for.
    if (e.LockType == ltRecord) {
      // The record id comes from the entry, which is why LockRecord stores it even when it writes
      // nothing to the file.
      if (LockFile.LockRecordSlot(Slot, e.RecordId)) List.MarkSetInFile(e.LockType, table);
    } else if (!List.HasCoveringLock(e.LockType, table, true) && LockFile.LockTableByte(Slot, e.LockType)) {
      List.MarkSetInFile(e.LockType, table);
    }
  }
}

bool TABSDatabaseTableLockManager::UnlockTable(Integer Slot, Byte LockType, TABSTableLocksFile& LockFile, bool Force,
                                               bool IgnoreIfNotHeld) {
  // Matches the shortcut in SetTableLock, so a release succeeds here even if the lock was never
  // requested.
  if (FPageManager->Exclusive) return true;
  TEnterUnless enter(FLock, false);
  TABSTableLockList& list = GetLockList(Slot);
  const Cardinal table = TableIdOf(LockFile);
  if (!list.HasLock(LockType, table) && IgnoreIfNotHeld) return true;
  bool setInFile = false;
  list.RemoveLock(LockType, table, Force, setInFile);
  if (setInFile && !list.HasLock(LockType, table)) return ReleaseInFile(list, LockType, LockFile, false, Slot);
  return true;
}

bool TABSDatabaseTableLockManager::LockRecord(Integer Slot, TABSTableLocksFile& LockFile,
                                              const TABSRecordID& RecordId, Integer Tries, Integer DelayMs) {
  TEnterUnless enter(FLock, false);
  TABSTableLockList& list = GetLockList(Slot);
  const Cardinal table = TableIdOf(LockFile);
  // The answer is the same for the record already locked: record locks are not counted here, and
  // one UnlockRecord ends the lock.
  if (list.HasLock(ltRecord, table)) return false;
  // The session already holds the file lock through type 6, and locks do not nest, so LockFile
  // below would fail on every try. Other table locks give no such shortcut because they do not
  // name a record.
  if (list.HasLock(ltExclusive, table)) {
    list.AddLock(ltRecord, table, false, RecordId);
    return true;
  }
  const Integer tries = EffectiveRetryTries(Tries);
  const Integer delay = EffectiveRetryDelay(DelayMs);
  bool locked = false;
  for (Integer i = 0; i < tries && !locked; ++i) {
    if (i > 0) SleepOutside(delay);
    if (!LockFile.LockFile()) continue;
    try {
      if (!LockFile.IsRecordLockedByOthers(Slot, RecordId)) {
        if (!LockFile.LockRecordSlot(Slot, RecordId)) throw EABSException(20205, "Cannot lock record");
        locked = true;
      }
    } catch (...) {
      LockFile.UnlockFile();
      throw;
    }
    if (!locked) LockFile.UnlockFile();
  }
  if (!locked) return false;
  list.AddLock(ltRecord, table, true, RecordId);
  LockFile.UnlockFile();
  return true;
}

bool TABSDatabaseTableLockManager::UnlockRecord(Integer Slot, TABSTableLocksFile& LockFile,
                                                const TABSRecordID& /*RecordId*/) {
  TEnterUnless enter(FLock, false);
  TABSTableLockList& list = GetLockList(Slot);
  const Cardinal table = TableIdOf(LockFile);
  if (!list.HasLock(ltRecord, table)) return false;
  bool setInFile = false;
  // The record id is not needed to find the entry, since the slot has at most one record-lock
  // entry for a table.
  list.RemoveLock(ltRecord, table, false, setInFile);
  if (setInFile) return ReleaseInFile(list, ltRecord, LockFile, true, Slot);
  return true;
}

bool TABSDatabaseTableLockManager::LockModifiedTables(Integer Slot) {
  TEnterUnless enter(FLock, false);
  TABSTableLockList& list = GetLockList(Slot);
  if (list.IsEmpty()) return true;
  // The ids are collected first because SetTableLock adds type 4 entries to the same vector, which
  // would invalidate the loop's iterators. Tables that already have type 4, or type 6 above it,
  // are left out and so are not counted twice.
  std::vector<Cardinal> modified;
  for (const auto& e : list.GetEntries())
    if (e.LockType == ltModified && !list.HasLock(ltCommit, e.TableId) && !list.HasCoveringLock(ltCommit, e.TableId))
      modified.push_back(e.TableId);
  bool ok = true;
  for (Cardinal table : modified) {
    TABSTableLocksFile file(FPageManager);
    file.Open(static_cast<Integer>(table));
    if (!SetTableLock(Slot, ltCommit, file, kCommitLockTries, kCommitLockDelayMs, true)) {
      ok = false;
      break;
    }
  }
  if (ok) return true;
  // All type 4 entries of the slot go, so a failure on the second table also gives back the lock
  // just taken on the first. Type 3 entries are untouched and the commit can be tried again.
  ReleaseCommitLocks(Slot);
  return false;
}

void TABSDatabaseTableLockManager::ReleaseCommitLocks(Integer Slot) {
  TEnterUnless enter(FLock, false);
  TABSTableLockList& list = GetLockList(Slot);
  std::vector<Cardinal> committing;
  for (const auto& e : list.GetEntries())
    if (e.LockType == ltCommit) committing.push_back(e.TableId);
  for (Cardinal table : committing) {
    TABSTableLocksFile file(FPageManager);
    file.Open(static_cast<Integer>(table));
    // This gives back one count, which is enough because LockModifiedTables does not count a type
    // 4 again.
    UnlockTable(Slot, ltCommit, file, false, true);
  }
  // An entry can still be here if it was counted more than once or if ReleaseInFile could not get
  // the file lock and put it back.
  for (const auto& e : list.GetEntries())
    if (e.LockType == ltCommit) throw EABSException(20234, "Some table locks still exist");
}

bool TABSDatabaseTableLockManager::ReleaseAfterCommit(Integer Slot) {
  TEnterUnless enter(FLock, false);
  TABSTableLockList& list = GetLockList(Slot);
  std::vector<Cardinal> recordTables;
  for (const auto& e : list.GetEntries())
    if (e.LockType == ltRecord) recordTables.push_back(e.TableId);
  // The holds come before any release, so a failure here leaves types 3 and 4 in place. While type
  // 3 or 4 is held it covers type 2, so the hold is granted without a byte and gets one later,
  // when its last cover is released.
  for (Cardinal table : recordTables) {
    // A table where the hold is already taken keeps it as it is: asking
    // again would be refused (type 2 is taken once) and fail the release.
    if (list.HasLock(ltRecordHold, table)) continue;
    TABSTableLocksFile file(FPageManager);
    file.Open(static_cast<Integer>(table));
    if (!SetTableLock(Slot, ltRecordHold, file, kCommitLockTries, kCommitLockDelayMs, true)) return false;
  }
  std::vector<TABSTableLockEntry> released;
  for (const auto& e : list.GetEntries())
    if (e.LockType == ltModified || e.LockType == ltCommit) released.push_back(e);
  // With types 3, 4 and a new hold on one table, releasing 3 first leaves the hold covered by 4;
  // releasing 4 then makes AnchorCoveredLocks write the hold's own byte. Force drops nested type 3
  // counts in one call.
  for (const auto& e : released) {
    TABSTableLocksFile file(FPageManager);
    file.Open(static_cast<Integer>(e.TableId));
    UnlockTable(Slot, e.LockType, file, true, true);
  }
  return true;
}
