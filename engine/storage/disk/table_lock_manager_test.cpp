/*
 * Checks the lock list alone, then the manager between slots of one process and between two
 * processes. The fixture makes a database with lock files for two tables; a test opens it as a
 * TProcess, usually acting in slot 0, and a child process made by Peer acts in slot 1, taking
 * requests of three characters and answering with one. Expected grants come from a table written
 * out by hand, not from the functions under test. Many tests end with CheckAllReleased, which
 * fails if this process still has an entry in a list.
 */
#include "engine/storage/disk/table_lock_manager.h"

#include <atomic>
#include <thread>

#include "engine/storage/disk/database_format.h"
#include "engine/storage/disk/internal_file_test_support.h"
#include "engine/storage/disk/table_lock_compatibility.h"
#include "engine/storage/disk/table_locks_file.h"
#include "platform/rtl/thread.h"

namespace {

using namespace internal_file_test;
using os_test::TChild;

// The compatibility table [held][requested], with a held 2 never blocking a
// requested 3, written out from the lock-type description.
constexpr int kMayLock[7][7] = {
    {1, 1, 1, 1, 1, 1, 0}, {1, 1, 1, 1, 0, 1, 0}, {1, 1, 1, 1, 1, 1, 0}, {1, 1, 0, 0, 0, 1, 0},
    {1, 0, 1, 0, 0, 1, 0}, {1, 1, 1, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 0},
};

// Type 3 covers type 1 because everything row 3 lets pass (0, 1 and 5) also passes row 1. It does
// not cover type 4, whose row refuses a requested 1. Row 6 lets nothing pass, so type 6 covers all
// seven types.
TEST(LockCompatibilityTest, CoversFollowsTheTableAlone) {
  // A covers B when row A of the table (without the 2/3 exception) is
  // contained in row B; computed independently with python3 from the table.
  constexpr int kCovers[7][7] = {
      {1, 0, 0, 0, 0, 1, 0}, {1, 1, 0, 0, 0, 1, 0}, {1, 0, 1, 0, 0, 1, 0}, {1, 1, 1, 1, 0, 1, 0},
      {1, 1, 1, 0, 1, 1, 0}, {1, 0, 0, 0, 0, 1, 0}, {1, 1, 1, 1, 1, 1, 1},
  };
  for (Byte a = 0; a < 7; ++a)
    for (Byte b = 0; b < 7; ++b) {
      EXPECT_EQ(LockCovers(a, b), kCovers[a][b] != 0) << int(a) << " covers " << int(b);
      EXPECT_EQ(IsLockCompatible(a, b), kMayLock[a][b] != 0) << int(a) << " held, " << int(b) << " requested";
    }
  // Without the exception row 2 refuses a requested 3 while row 0 allows it, so 0 does not cover
  // 2. With the exception both rows would be equal and a shared lock would wrongly stand in for a
  // record hold.
  EXPECT_FALSE(LockCovers(0, 2)) << "the 2/3 exception stays out of covering";
  // Type 7 lies just past the last valid type and must be refused, not read from beyond the table.
  EXPECT_FALSE(IsLockCompatible(7, 0));
}

TEST(TableLockListTest, NestingRemovalAndCovering) {
  TABSTableLockList list;
  list.AddLock(0, 9, true);
  // The false flag given here must be ignored, as the entry exists already; the second removal
  // below shows that the flag of the first call was kept.
  list.AddLock(0, 9, false);
  EXPECT_EQ(list.GetLockCount(0, 9), 2);
  // Starts as true so that the check after the first removal proves RemoveLock wrote false.
  bool setInFile = true;
  list.RemoveLock(0, 9, false, setInFile);
  EXPECT_FALSE(setInFile) << "still counted";
  list.RemoveLock(0, 9, false, setInFile);
  EXPECT_TRUE(setInFile) << "the first AddLock's flag";
  EXPECT_EQ(CodeOf([&] { list.RemoveLock(0, 9, false, setInFile); }), 20202);
  list.AddLock(3, 9, true);
  list.AddLock(3, 9, true);
  EXPECT_TRUE(list.HasCoveringLock(1, 9));
  EXPECT_FALSE(list.HasCoveringLock(1, 8)) << "another table";
  EXPECT_FALSE(list.HasCoveringLock(3, 9)) << "not by its own type";
  EXPECT_FALSE(list.HasCoveringLock(4, 9));
  std::string msg;
  EXPECT_EQ(CodeOf([&] { list.CheckEmpty(); }, &msg), 20201);
  EXPECT_EQ(msg, "Some table locks still exist - Native error: 20201");
  // The count is 2 at this point, so without Force the entry would stay and the flag would come
  // back false.
  list.RemoveLock(3, 9, true, setInFile);
  EXPECT_TRUE(setInFile) << "Force removes whatever the count";
  EXPECT_TRUE(list.IsEmpty());
}

// Gives every test a fresh database with two lock files, whose start pages in `tables` double as
// the table ids in the lock lists.
class TableLockTest : public DiskFixture {
 protected:
  static constexpr Integer kSlots = 4;

  void SetUp() override {
    DiskFixture::SetUp();
    TABSDiskPageManager pm;
    Create(pm);
    for (Integer& t : tables) {
      TABSTableLocksFile f(&pm);
      t = static_cast<Integer>(f.CreateFile(kSlots));
    }
    // The lock files must be committed before other handles, including one in a child process, can
    // open them by their start pages. This page manager is gone by the time a test body runs.
    pm.Commit(SystemSessionID);
  }

  // A database handle with a lock manager and the two tables' lock files,
  // as one process has them.
  struct TProcess {
    // Manager gets the page manager's address before the database is opened; its constructor just
    // stores the pointer. The files need an open database, so they are made in the body.
    explicit TProcess(TableLockTest& Test) : Manager(&PageManager, kSlots) {
      Test.Open(PageManager);
      for (int i = 0; i < 2; ++i) {
        Files[i] = std::make_unique<TABSTableLocksFile>(&PageManager);
        Files[i]->Open(Test.tables[i]);
      }
    }
    // Two tries with a delay of 2 leave one pause of 1 ms, so an expected refusal comes back
    // quickly.
    bool Set(Integer Slot, Byte Type, int Table) { return Manager.SetTableLock(Slot, Type, *Files[Table], 2, 2); }
    bool Unlock(Integer Slot, Byte Type, int Table) {
      return Manager.UnlockTable(Slot, Type, *Files[Table], false, false);
    }
    bool HeldByOthers(Integer Slot, Byte Type, int Table) { return Files[Table]->IsTableLockHeldByOthers(Slot, Type); }
    // Declared first so that it is destroyed last: both the manager and the lock files keep a
    // pointer to it.
    TABSDiskPageManager PageManager;
    TABSDatabaseTableLockManager Manager;
    std::unique_ptr<TABSTableLocksFile> Files[2];
  };

  // Another process, slot 1, doing what it is told: three characters per
  // request (operation, lock type or record page, table), one answer.
  std::unique_ptr<TChild> Peer() {
    return std::make_unique<TChild>([this](TChild& parent) {
      // Made inside the child, so that its file handles and locks belong to that process and not
      // to the test's.
      TProcess p(*this);
      for (;;) {
        char op = parent.Receive();
        // Leaving here releases nothing explicitly; locks still held end with the process, which
        // several tests rely on.
        if (op == 'q' || op == char(-1)) return 0;
        // One digit serves two purposes: a lock type for 's' and 'u', a record's page for 'r' and
        // 'v', where the second part of the record id is fixed at 1.
        Byte type = static_cast<Byte>(parent.Receive() - '0');
        int table = parent.Receive() - '1';
        char answer;
        try {
          bool ok = false;
          switch (op) {
            case 's': ok = p.Set(1, type, table); break;
            case 'u': ok = p.Unlock(1, type, table); break;
            case 'r': ok = p.Manager.LockRecord(1, *p.Files[table], TABSRecordID{type, 1}, 2, 2); break;
            case 'v': ok = p.Manager.UnlockRecord(1, *p.Files[table], TABSRecordID{type, 1}); break;
          }
          answer = ok ? 'y' : 'n';
        } catch (const Exception&) {
          // Kept apart from 'n', so that an error in the child cannot pass for a refused lock.
          answer = 'e';
        }
        parent.Send(answer);
      }
    });
  }
  // Asking for type 6 on the first table sends "s60" shifted by one for the table, that is "s61".
  // The call blocks until the child answers, which keeps the two processes in step.
  static char Ask(TChild& Peer, char Op, int Type, int Table) {
    Peer.Send(Op);
    Peer.Send(static_cast<char>('0' + Type));
    Peer.Send(static_cast<char>('1' + Table));
    return Peer.Receive();
  }

  Integer tables[2] = {-1, -1};
};

// Runs all 49 pairs of held and requested type. The table is not symmetric: a held 2 lets a
// requested 3 pass, while a held 3 refuses a requested 2.
TEST_F(TableLockTest, TheCompatibilityMatrixHoldsBetweenTwoProcesses) {
  TProcess me(*this);
  for (int held = 0; held < 7; ++held) {
    // A new child for each held type starts with no locks, so the previous type cannot influence
    // the result.
    auto peer = Peer();
    ASSERT_EQ(Ask(*peer, 's', held, 0), 'y') << "held " << held;
    for (Byte requested = 0; requested < 7; ++requested) {
      bool granted = me.Set(0, requested, 0);
      EXPECT_EQ(granted, kMayLock[held][requested] != 0) << "held " << held << ", requested " << int(requested);
      if (granted) {
        // Released at once, because a lock kept by slot 0 could cover the next request and get it
        // granted without asking the file.
        EXPECT_TRUE(me.Unlock(0, requested, 0));
      }
      // Must succeed even while the peer holds type 6 on the first table, since that file lock
      // belongs to one table's lock file.
      EXPECT_TRUE(me.Set(0, requested, 1)) << "the other table is free";
      EXPECT_TRUE(me.Unlock(0, requested, 1));
    }
    peer->Send('q');
    EXPECT_EQ(peer->Wait(), 0);
  }
  me.Manager.CheckAllReleased();
}

TEST_F(TableLockTest, NestedRequestsNeedAsManyReleasesAndTypeTwoIsTakenOnce) {
  TProcess me(*this);
  // Sessions of one process are kept apart by their slots.
  EXPECT_TRUE(me.Set(0, ltShared, 0));
  // This second request raises the count in the list and leaves the file alone, so two releases
  // are needed before slot 1 can get type 6.
  EXPECT_TRUE(me.Set(0, ltShared, 0));
  EXPECT_EQ(me.Manager.GetLockList(0).GetLockCount(ltShared, tables[0]), 2);
  EXPECT_FALSE(me.Set(1, ltExclusive, 0));
  EXPECT_TRUE(me.Unlock(0, ltShared, 0));
  EXPECT_TRUE(me.HeldByOthers(1, ltShared, 0)) << "one release of two keeps the byte";
  EXPECT_FALSE(me.Set(1, ltExclusive, 0));
  EXPECT_TRUE(me.Unlock(0, ltShared, 0));
  EXPECT_FALSE(me.HeldByOthers(1, ltShared, 0));
  EXPECT_TRUE(me.Set(1, ltExclusive, 0));
  EXPECT_FALSE(me.Set(0, ltRead, 0)) << "type 6 stops every other session";
  // Type 6 covers type 1, so the holder is answered from its own list; going to the file would
  // mean taking a file lock it already has.
  EXPECT_TRUE(me.Set(1, ltRead, 0)) << "but not its holder";
  EXPECT_TRUE(me.Unlock(1, ltRead, 0));
  EXPECT_TRUE(me.Unlock(1, ltExclusive, 0));

  EXPECT_TRUE(me.Set(0, ltRecordHold, 0));
  // Refused because type 2 is not counted. The count checked next must still be 1, so that the
  // single release below ends the hold.
  EXPECT_FALSE(me.Set(0, ltRecordHold, 0));
  EXPECT_EQ(me.Manager.GetLockList(0).GetLockCount(ltRecordHold, tables[0]), 1);
  EXPECT_TRUE(me.Unlock(0, ltRecordHold, 0));

  std::string msg;
  EXPECT_EQ(CodeOf([&] { me.Unlock(0, ltShared, 0); }, &msg), 20202);
  EXPECT_EQ(msg, "Cannot remove table lock. Lock not found - Native error: 20202");
  // The same release as the one that raised 20202, now with IgnoreIfNotHeld, which turns the
  // missing entry into success.
  EXPECT_TRUE(me.Manager.UnlockTable(0, ltShared, *me.Files[0], false, true));
  // The manager was made for 4 slots, numbered 0 to 3, so slot 4 is the first one out of range.
  EXPECT_EQ(CodeOf([&] { me.Set(kSlots, ltShared, 0); }), 20200);
  me.Manager.CheckAllReleased();
}

TEST_F(TableLockTest, ACoveredLockSetsNoByteAndTypeSixHolderReleasesWithoutWaiting) {
  TProcess me(*this);
  EXPECT_TRUE(me.Set(0, ltModified, 0));
  EXPECT_TRUE(me.Set(0, ltRead, 0));
  const auto& entries = me.Manager.GetLockList(0).GetEntries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].SetInFile);
  EXPECT_FALSE(entries[1].SetInFile) << "type 3 covers type 1";
  // Another slot sees no type 1 byte, although the list has the entry; the type 3 byte alone
  // speaks for both.
  EXPECT_FALSE(me.HeldByOthers(1, ltRead, 0));
  EXPECT_TRUE(me.HeldByOthers(1, ltModified, 0));
  EXPECT_FALSE(me.Set(1, ltCommit, 0)) << "changes keep a commit of others out";
  EXPECT_FALSE(me.Set(1, ltModified, 0));
  EXPECT_TRUE(me.Set(1, ltRead, 0)) << "readers pass";
  EXPECT_TRUE(me.Unlock(1, ltRead, 0));
  EXPECT_TRUE(me.Unlock(0, ltRead, 0));
  EXPECT_TRUE(me.Unlock(0, ltModified, 0));

  // Shared, then exclusive by the same session: the shared byte goes while
  // the session itself holds the file lock.
  EXPECT_TRUE(me.Set(0, ltShared, 0));
  // Granted although slot 0 has a shared byte of its own in the file: the test for type 6 looks at
  // what other slots hold.
  EXPECT_TRUE(me.Set(0, ltExclusive, 0));
  // Here ReleaseInFile clears the byte under the file lock that type 6 keeps. Trying to take that
  // lock again would fail until the tries ran out.
  EXPECT_TRUE(me.Unlock(0, ltShared, 0));
  EXPECT_FALSE(me.HeldByOthers(1, ltShared, 0));
  EXPECT_TRUE(me.Unlock(0, ltExclusive, 0));
  EXPECT_TRUE(me.Set(1, ltShared, 0));
  EXPECT_TRUE(me.Unlock(1, ltShared, 0));
  me.Manager.CheckAllReleased();
}

TEST_F(TableLockTest, RecordLocksOnePerTableAndNotTwiceOnOneRecord) {
  TProcess me(*this);
  auto peer = Peer();
  ASSERT_EQ(Ask(*peer, 'r', 5, 0), 'y');
  EXPECT_FALSE(me.Manager.LockRecord(0, *me.Files[0], TABSRecordID{5, 1}, 2, 2));
  // A different record in the same table is free, so two slots can hold record locks in one table
  // side by side.
  EXPECT_TRUE(me.Manager.LockRecord(0, *me.Files[0], TABSRecordID{6, 1}, 2, 2));
  EXPECT_FALSE(me.Manager.LockRecord(0, *me.Files[0], TABSRecordID{7, 1}, 2, 2)) << "one record lock per table";
  EXPECT_TRUE(me.Manager.LockRecord(0, *me.Files[1], TABSRecordID{5, 1}, 2, 2)) << "another table";
  EXPECT_EQ(Ask(*peer, 's', ltExclusive, 0), 'n') << "record locks keep an exclusive open out";
  EXPECT_TRUE(me.Manager.UnlockRecord(0, *me.Files[0], TABSRecordID{6, 1}));
  // A second release answers false instead of raising 20202 as UnlockTable would.
  EXPECT_FALSE(me.Manager.UnlockRecord(0, *me.Files[0], TABSRecordID{6, 1}));
  EXPECT_TRUE(me.Manager.UnlockRecord(0, *me.Files[1], TABSRecordID{5, 1}));
  EXPECT_EQ(Ask(*peer, 'v', 5, 0), 'y');
  // The record that was refused at the start can be locked now, which shows that the peer's
  // release reached the file.
  EXPECT_TRUE(me.Manager.LockRecord(0, *me.Files[0], TABSRecordID{5, 1}, 2, 2));
  EXPECT_TRUE(me.Manager.UnlockRecord(0, *me.Files[0], TABSRecordID{5, 1}));
  // Under type 6 a record lock needs no byte.
  EXPECT_TRUE(me.Set(0, ltExclusive, 0));
  EXPECT_TRUE(me.Manager.LockRecord(0, *me.Files[0], TABSRecordID{5, 1}, 2, 2));
  // The new entry is the last in the list. Its false flag means that the unlock below has nothing
  // to clear in the file.
  EXPECT_FALSE(me.Manager.GetLockList(0).GetEntries().back().SetInFile);
  EXPECT_TRUE(me.Manager.UnlockRecord(0, *me.Files[0], TABSRecordID{5, 1}));
  EXPECT_TRUE(me.Unlock(0, ltExclusive, 0));
  peer->Send('q');
  EXPECT_EQ(peer->Wait(), 0);
  me.Manager.CheckAllReleased();
}

TEST_F(TableLockTest, TheCommitUpgradeAndTheReleaseAfterIt) {
  TProcess me(*this);
  auto peer = Peer();
  // Changes in both tables, the second changed first, a record lock kept
  // in the second.
  EXPECT_TRUE(me.Set(0, ltModified, 1));
  EXPECT_TRUE(me.Set(0, ltModified, 0));
  // This lock is what makes ReleaseAfterCommit take a type 2 hold on the second table later on.
  EXPECT_TRUE(me.Manager.LockRecord(0, *me.Files[1], TABSRecordID{9, 1}, 2, 2));

  // A reader of the first table makes the upgrade fail; the type 4 already
  // taken on the second is given back, the changes stay locked.
  ASSERT_EQ(Ask(*peer, 's', ltRead, 0), 'y');
  // The list has the second table first, so that table gets type 4 before the first one is refused
  // by the peer's type 1. This order is what puts the give-back to the test.
  EXPECT_FALSE(me.Manager.LockModifiedTables(0));
  TABSTableLockList& list = me.Manager.GetLockList(0);
  EXPECT_FALSE(list.HasLock(ltCommit, tables[0]));
  EXPECT_FALSE(list.HasLock(ltCommit, tables[1]));
  // Asked as slot 2, which holds nothing, so slot 0 counts as another slot and a type 4 byte left
  // behind would show up.
  EXPECT_FALSE(me.HeldByOthers(2, ltCommit, 1));
  EXPECT_TRUE(list.HasLock(ltModified, tables[0]));
  EXPECT_TRUE(list.HasLock(ltModified, tables[1]));

  ASSERT_EQ(Ask(*peer, 'u', ltRead, 0), 'y');
  EXPECT_TRUE(me.Manager.LockModifiedTables(0));
  EXPECT_TRUE(list.HasLock(ltCommit, tables[0]));
  EXPECT_TRUE(list.HasLock(ltCommit, tables[1]));
  EXPECT_EQ(Ask(*peer, 's', ltRead, 0), 'n') << "a commit keeps readers out";
  EXPECT_EQ(Ask(*peer, 's', ltModified, 1), 'n');

  // The second table has types 3, 4 and 5 here. The hold is first covered by types 3 and 4 and
  // gets its own byte when the second of them is released.
  EXPECT_TRUE(me.Manager.ReleaseAfterCommit(0));
  EXPECT_FALSE(list.HasLock(ltModified, tables[0]));
  EXPECT_FALSE(list.HasLock(ltCommit, tables[1]));
  EXPECT_TRUE(list.HasLock(ltRecordHold, tables[1])) << "the record lock's table keeps a hold";
  EXPECT_FALSE(list.HasLock(ltRecordHold, tables[0]));
  EXPECT_EQ(Ask(*peer, 's', ltRead, 0), 'y');
  EXPECT_EQ(Ask(*peer, 's', ltModified, 1), 'y') << "a held type 2 never blocks a requested type 3";
  // The hold and the record lock of slot 0 both refuse type 6; the peer's own type 3 on the table
  // does not stand in its way.
  EXPECT_EQ(Ask(*peer, 's', ltExclusive, 1), 'n');
  // A second commit keeps the hold as it is.
  EXPECT_TRUE(me.Set(0, ltModified, 0));
  // The peer's type 1 allowed the type 3 just taken but refuses type 4, so a change can be made
  // while others read but cannot be committed yet.
  EXPECT_FALSE(me.Manager.LockModifiedTables(0)) << "the peer reads the first table";
  ASSERT_EQ(Ask(*peer, 'u', ltRead, 0), 'y');
  EXPECT_TRUE(me.Manager.LockModifiedTables(0));
  // The hold from the first commit is still there. Asking for it again would be refused and would
  // make this call return false, hence the count of 1 below.
  EXPECT_TRUE(me.Manager.ReleaseAfterCommit(0));
  EXPECT_EQ(list.GetLockCount(ltRecordHold, tables[1]), 1);
  EXPECT_TRUE(me.Manager.UnlockRecord(0, *me.Files[1], TABSRecordID{9, 1}));
  EXPECT_TRUE(me.Unlock(0, ltRecordHold, 1));
  me.Manager.CheckAllReleased();
  peer->Send('q');
  EXPECT_EQ(peer->Wait(), 0);
}

// With type 6 held, the other locks here are entries without a mark in the file. Two rounds are
// needed, since the hold made in the first is what could make the second fail.
TEST_F(TableLockTest, CommitsOfATableOpenExclusivelyReleaseTheirChangesEveryTime) {
  TProcess me(*this);
  TABSTableLockList& list = me.Manager.GetLockList(0);
  EXPECT_TRUE(me.Set(0, ltExclusive, 0));
  EXPECT_TRUE(me.Manager.LockRecord(0, *me.Files[0], TABSRecordID{9, 1}, 2, 2));
  for (int commit = 0; commit < 2; ++commit) {
    SCOPED_TRACE(commit);
    EXPECT_TRUE(me.Set(0, ltModified, 0));
    // Type 6 covers type 4, so the table is skipped and no type 4 entry is made; the result is
    // still true.
    EXPECT_TRUE(me.Manager.LockModifiedTables(0));
    EXPECT_TRUE(me.Manager.ReleaseAfterCommit(0)) << "the hold taken at the first commit stays as it is";
    EXPECT_FALSE(list.HasLock(ltModified, tables[0]));
    EXPECT_FALSE(list.HasLock(ltCommit, tables[0]));
    EXPECT_EQ(list.GetLockCount(ltRecordHold, tables[0]), 1);
  }
  EXPECT_TRUE(me.Manager.UnlockRecord(0, *me.Files[0], TABSRecordID{9, 1}));
  EXPECT_TRUE(me.Unlock(0, ltRecordHold, 0));
  EXPECT_TRUE(me.Unlock(0, ltExclusive, 0));
  me.Manager.CheckAllReleased();
}

// A lock taken under a covering one holds nothing in the file; when the
// covering lock goes, it takes its own byte, so that other processes keep
// seeing it.
TEST_F(TableLockTest, LocksThatLoseTheirCoverTakeTheirOwnBytes) {
  TProcess me(*this);
  auto peer = Peer();
  const TABSRecordID mine{4, 1};
  // Under type 6: a shared open and a record lock; then type 6 goes.
  EXPECT_TRUE(me.Set(0, ltExclusive, 0));
  EXPECT_TRUE(me.Set(0, ltShared, 0));
  EXPECT_TRUE(me.Manager.LockRecord(0, *me.Files[0], mine, 2, 2));
  // Both entries take marks before the file lock goes. Types 0 and 5 cover equally many types, so
  // the shared lock, first in the list, takes its byte and the record lock then writes its slot.
  EXPECT_TRUE(me.Unlock(0, ltExclusive, 0));
  EXPECT_EQ(Ask(*peer, 's', ltExclusive, 0), 'n') << "the shared open keeps an exclusive one out";
  EXPECT_EQ(Ask(*peer, 'r', 4, 0), 'n') << "the record stays locked";
  EXPECT_EQ(Ask(*peer, 'r', 5, 0), 'y');
  EXPECT_EQ(Ask(*peer, 'v', 5, 0), 'y');
  // Under the record lock (which covers a shared open): the record is
  // unlocked.
  EXPECT_TRUE(me.Unlock(0, ltShared, 0));
  // Taken again so that it now comes after the record lock. This time the record lock's mark
  // covers it and no byte is written.
  EXPECT_TRUE(me.Set(0, ltShared, 0));
  EXPECT_FALSE(me.Manager.GetLockList(0).GetEntries().back().SetInFile);
  // The shared lock loses its cover here and must get its own byte before the record's mark is
  // cleared, or the peer's request for type 6 below would be granted.
  EXPECT_TRUE(me.Manager.UnlockRecord(0, *me.Files[0], mine));
  EXPECT_EQ(Ask(*peer, 's', ltExclusive, 0), 'n');
  EXPECT_TRUE(me.Unlock(0, ltShared, 0));
  EXPECT_EQ(Ask(*peer, 's', ltExclusive, 0), 'y');
  EXPECT_EQ(Ask(*peer, 'u', ltExclusive, 0), 'y');
  // Under changes (type 3): the release after the commit.
  EXPECT_TRUE(me.Set(0, ltModified, 1));
  EXPECT_TRUE(me.Set(0, ltShared, 1));
  EXPECT_TRUE(me.Manager.LockModifiedTables(0));
  // Type 3 goes first while type 4 still covers the shared lock; when type 4 goes, the shared lock
  // takes its byte.
  EXPECT_TRUE(me.Manager.ReleaseAfterCommit(0));
  EXPECT_EQ(Ask(*peer, 's', ltExclusive, 1), 'n');
  EXPECT_EQ(Ask(*peer, 's', ltModified, 1), 'y') << "the changes' lock itself is gone";
  EXPECT_EQ(Ask(*peer, 'u', ltModified, 1), 'y');
  EXPECT_TRUE(me.Unlock(0, ltShared, 1));
  EXPECT_EQ(Ask(*peer, 's', ltExclusive, 1), 'y');
  EXPECT_EQ(Ask(*peer, 'u', ltExclusive, 1), 'y');
  me.Manager.CheckAllReleased();
  peer->Send('q');
  EXPECT_EQ(peer->Wait(), 0);
}

TEST_F(TableLockTest, AWaitingSessionLetsTheHolderReleaseMeanwhile) {
  // The waiter sleeps outside the manager's critical section; were it to
  // sleep inside, the holder could not release and the wait would fail.
  SetRetryWaitLimit(TRetryWaitLimit{4000, 4});
  TProcess me(*this);
  // The waiting thread gets a lock file object of its own, because one passed to the manager must
  // not be used by another thread meanwhile.
  TABSTableLocksFile waiterFile(&me.PageManager);
  waiterFile.Open(tables[0]);
  ASSERT_TRUE(me.Set(0, ltModified, 0));
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = me.Manager.SetTableLock(1, ltModified, waiterFile, 4000, 4) ? 1 : 0; });
  // With a delay of 4 the waiter pauses 2 or 3 ms between tries, so 30 ms normally lets it be
  // refused several times before the holder releases.
  Sleep(30);
  EXPECT_TRUE(me.Unlock(0, ltModified, 0));
  waiter.join();
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(me.Manager.UnlockTable(1, ltModified, waiterFile, false, false));
}

// The peer ends without running any release, so whatever marks it made must stop counting by
// themselves.
TEST_F(TableLockTest, AKilledProcessLeavesNoLocksBehind) {
  auto peer = Peer();
  ASSERT_EQ(Ask(*peer, 's', ltExclusive, 0), 'y');
  ASSERT_EQ(Ask(*peer, 's', ltModified, 1), 'y');
  ASSERT_EQ(Ask(*peer, 'r', 3, 1), 'y');
  TProcess me(*this);
  // Refused through the file lock that type 6 keeps; on the second table it is the type 3 and
  // record marks that refuse the next two requests.
  EXPECT_FALSE(me.Set(0, ltShared, 0));
  EXPECT_FALSE(me.Set(0, ltExclusive, 1));
  EXPECT_FALSE(me.Manager.LockRecord(0, *me.Files[1], TABSRecordID{3, 1}, 2, 2));
  // From here on nothing cleans up for the peer, and yet the same tables and the same record must
  // be free at once.
  peer->Kill();
  EXPECT_TRUE(me.Set(0, ltExclusive, 0));
  EXPECT_TRUE(me.Set(0, ltExclusive, 1));
  EXPECT_TRUE(me.Unlock(0, ltExclusive, 0));
  EXPECT_TRUE(me.Unlock(0, ltExclusive, 1));
  EXPECT_TRUE(me.Manager.LockRecord(0, *me.Files[1], TABSRecordID{3, 1}, 2, 2));
  EXPECT_TRUE(me.Manager.UnlockRecord(0, *me.Files[1], TABSRecordID{3, 1}));
}

TEST_F(TableLockTest, AnExclusiveDatabaseGrantsEveryLockAtOnce) {
  auto peer = Peer();
  ASSERT_EQ(Ask(*peer, 's', ltExclusive, 0), 'y');
  TProcess me(*this);
  // The peer still holds type 6 on the first table, so the grant below can come from this flag
  // alone and not from the lock file.
  me.PageManager.Exclusive = true;  // as an exclusive open sets it
  EXPECT_TRUE(me.Set(0, ltExclusive, 0));
  // Type 0 was never requested. Without the flag this would raise 20202; with it the list is not
  // looked at and stays empty.
  EXPECT_TRUE(me.Unlock(0, ltShared, 0));
  EXPECT_TRUE(me.Manager.GetLockList(0).IsEmpty());
  peer->Send('q');
  EXPECT_EQ(peer->Wait(), 0);
}

}  // namespace
