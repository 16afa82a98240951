/*
 * Exercises the system directory, the session slots, the table list and the table lock file
 * against a database file on disk. The fixture first creates and commits the system files; TOpened
 * then opens the database again and finds them through the directory. Results are checked both
 * through the classes' own methods and in the raw bytes of the file. Where locks between processes
 * matter, a child takes the lock, sends one character to say so and waits for an answer, which
 * fixes the order of the steps on both sides.
 */
#include <cstring>

#include "engine/storage/disk/active_sessions_file.h"
#include "engine/storage/disk/database_format.h"
#include "engine/storage/disk/internal_file_test_support.h"
#include "engine/storage/disk/system_directory.h"
#include "engine/storage/disk/table_list_file.h"
#include "engine/storage/disk/table_locks_file.h"
#include "platform/rtl/strings.h"

namespace {

using namespace internal_file_test;
using os_test::TChild;

class SystemFilesTest : public DiskFixture {
 protected:
  // The system files of a new database, as the database object makes them.
  void CreateSystemFiles(Integer MaxConnections) {
    TABSDiskPageManager pm;
    Create(pm);
    TABSSystemDirectory directory(&pm);
    // Comes before the other files are made: the directory must get page 2, and any page added
    // earlier would take that place.
    directory.CreateDirectory();
    TABSActiveSessionsFile sessions(&pm);
    directory.AddEntry(SystemFileIdActiveSessions, sessions.CreateFile(MaxConnections));
    TABSTableListFile tables(&pm);
    directory.AddEntry(SystemFileIdTableList, tables.CreateFile());
    directory.Save();
    // The later openings use page managers of their own, so the new files have to be committed
    // before this one goes.
    pm.Commit(SystemSessionID);
  }

  // An open database with its system files, as a session sees it.
  struct TOpened {
    TOpened(SystemFilesTest& Test, bool MultiUser = true) : Directory(&PageManager), Sessions(&PageManager), Tables(&PageManager) {
      Test.Open(PageManager, MultiUser);
      // The start pages are known only from the directory, so it is loaded before the two
      // FindEntry calls below.
      Directory.Load();
      Sessions.MultiUser = MultiUser;
      Sessions.Open(Directory.FindEntry(SystemFileIdActiveSessions));
      Tables.Open(Directory.FindEntry(SystemFileIdTableList));
      Tables.Load();
    }
    // Declared first, so it is built before the three objects that hold its address and destroyed
    // after them.
    TABSDiskPageManager PageManager;
    TABSSystemDirectory Directory;
    TABSActiveSessionsFile Sessions;
    TABSTableListFile Tables;
  };
};

TEST_F(SystemFilesTest, ANewDatabaseFindsItsSystemFilesThroughPageTwo) {
  CreateSystemFiles(20);
  TOpened db(*this);
  EXPECT_EQ(db.Directory.GetEntries().size(), 2u);
  // An id without an entry gives -1, not an exception.
  EXPECT_EQ(db.Directory.FindEntry(3), -1);
  EXPECT_EQ(db.Sessions.GetMaxConnections(), 20);
  EXPECT_TRUE(db.Tables.GetRecords().empty());
  // The directory as the file holds it: page 2, type 4, two 5-byte entries.
  std::vector<uint8_t> file = ReadAll(name);
  TRawChain dir = ReadRawChain(file, 2, kPageSize);
  ASSERT_EQ(dir.Pages, std::vector<int64_t>{2});
  EXPECT_EQ(dir.Types, std::set<uint16_t>{ptFileSystemDirectory});
  // The chain's data starts with a 10-byte header that has the content size at offset 1. Two
  // entries of 5 bytes make 10; each is an id byte and a 32-bit start page, so they begin at 10
  // and 15.
  EXPECT_EQ(U32(dir.Data, 1), 10u);
  EXPECT_EQ(dir.Data[10], SystemFileIdActiveSessions);
  EXPECT_EQ(I32(dir.Data, 11), db.Sessions.GetStartPage());
  EXPECT_EQ(dir.Data[15], SystemFileIdTableList);
  EXPECT_EQ(I32(dir.Data, 16), db.Tables.GetStartPage());
  TRawChain sessions = ReadRawChain(file, db.Sessions.GetStartPage(), kPageSize);
  EXPECT_EQ(sessions.Types, std::set<uint16_t>{ptActiveSessionList});
  // One byte of content for each session slot.
  EXPECT_EQ(U32(sessions.Data, 1), 20u);
  // Read independently, the three system files are all the file holds.
  const disk_test::TFileFacts facts = disk_test::CheckDatabaseContents(name);
  // One page each for the directory, the sessions file and the table list, which has its page even
  // while it is empty.
  EXPECT_EQ(facts.UsedPages.size(), 3u);
  EXPECT_EQ(facts.Owners.size(), 3u);
  EXPECT_EQ(facts.MaxConnections, 20u);
  EXPECT_TRUE(facts.Tables.empty());
}

TEST_F(SystemFilesTest, TheDirectoryMustLandOnPageTwo) {
  TABSDiskPageManager pm;
  Create(pm);
  pm.PutPage(pm.AddPage(SystemSessionID, ptTableList));  // takes page 2
  TABSSystemDirectory directory(&pm);
  std::string msg;
  // Page 2 is taken, so the directory is given page 3 and must refuse it: openers look for it on
  // page 2 alone.
  EXPECT_EQ(CodeOf([&] { directory.CreateDirectory(); }, &msg), 30392);
  EXPECT_EQ(msg, "Error Creating SystemDirectory. SystemDirectoryPageNo=2. Real PageNo=3. - Native error: 30392");
  pm.Rollback(SystemSessionID);
}

TEST_F(SystemFilesTest, TableNamesAreOneIgnoringCaseAndKeepTheirOrder) {
  CreateSystemFiles(4);
  {
    TOpened db(*this);
    TABSTableListFile& t = db.Tables;
    // The last three arguments are the lock, counters and metadata start pages. GetTableInfo hands
    // them back in the opposite order, which is why 11, 12, 13 is expected below as 13, 12, 11.
    t.AddTable(7, "Z\xE1" "pasy", 11, 12, 13);  // "Zápasy" in code page 1250
    // The literal is split because 'a' is a hex digit and would otherwise be read as part of the
    // \xC8 escape.
    t.AddTable(8, "\xC8" "aj", 21, 22, 23);  // "Čaj" in code page 1250
    t.AddTable(9, "ligy", 31, 32, 33);
    std::string msg;
    EXPECT_EQ(CodeOf([&] { t.AddTable(10, "\xE8" "AJ", 0, 0, 0); }, &msg), 30395);  // "čAJ"
    EXPECT_EQ(msg, "Cannot create table. Table '\xE8" "AJ' already exists - Native error: 30395");
    EXPECT_TRUE(t.TableExists("LIGY"));
    EXPECT_EQ(t.IndexOf("\xE8" "aj"), 1);
    Cardinal id, meta, counters, locks;
    t.GetTableInfo("Z\xC1" "PASY", id, meta, counters, locks);
    EXPECT_EQ(std::vector<Cardinal>({id, meta, counters, locks}), std::vector<Cardinal>({7, 13, 12, 11}));
    EXPECT_EQ(CodeOf([&] { t.GetTableInfo("nic", id, meta, counters, locks); }, &msg), 30396);
    EXPECT_EQ(msg, "Table 'nic' not exists. - Native error: 30396");
    // An unknown name has a different code for each operation: 30396 for the lookup, 30405 for
    // deleting, 30397 for renaming.
    EXPECT_EQ(CodeOf([&] { t.DeleteTable("nic"); }), 30405);
    EXPECT_EQ(CodeOf([&] { t.RenameTable("nic", "x"); }), 30397);
    EXPECT_EQ(CodeOf([&] { t.RenameTable("ligy", "Z\xC1" "PASY"); }), 30395) << "a rename must not make two of one name";
    t.RenameTable("ligy", "LIGY");  // its own name in other case
    t.RenameTable("LIGY", std::string(256, 'n'));
    EXPECT_EQ(t.GetRecords()[2].Name, std::string(255, 'n'));
    EXPECT_TRUE(t.TableExists(std::string(256, 'N'))) << "a longer name means its first 255 characters";
    // Record 0 goes, so the two later ones move down to 0 and 1. That is the order expected after
    // the file is opened again.
    t.DeleteTable("z\xE1" "pasy");
    t.Save();
    db.PageManager.Commit(SystemSessionID);
    // The refusal does not depend on the page: even the start page already in use is rejected.
    EXPECT_EQ(CodeOf([&] { t.Open(t.GetStartPage()); }, &msg), 30393);
    EXPECT_EQ(msg, "Table list file already opened. - Native error: 30393");
  }
  TOpened db(*this);
  TStringList names;
  // TOpened has loaded the list already; GetTableNames reads it from the file once more.
  db.Tables.GetTableNames(names);
  ASSERT_EQ(names.GetCount(), 2);
  EXPECT_EQ(names.Get(0), "\xC8" "aj");
  EXPECT_EQ(names.Get(1), std::string(255, 'n'));
  // The records as the file holds them: 272 bytes each.
  TRawChain chain = ReadRawChain(ReadAll(name), db.Tables.GetStartPage(), kPageSize);
  EXPECT_EQ(chain.Types, std::set<uint16_t>{ptTableList});
  EXPECT_EQ(U32(chain.Data, 1), 2 * 272u);
  ASSERT_GE(chain.Data.size(), 10u + 2 * 272);
  const uint8_t* r = chain.Data.data() + 10;
  EXPECT_EQ(r[0], 3);
  EXPECT_EQ(std::string(r + 1, r + 4), "\xC8" "aj");
  // The name takes bytes 1 to 3; the other 252 bytes of the 256-byte name field must be zero.
  EXPECT_EQ(std::vector<uint8_t>(r + 4, r + 256), std::vector<uint8_t>(252, 0));
  // On disk the order is object id, metadata, counters, locks, so the table added as (8, 21, 22,
  // 23) reads 8, 23, 22, 21.
  EXPECT_EQ(std::vector<uint32_t>({U32(chain.Data, 10 + 256), U32(chain.Data, 10 + 260), U32(chain.Data, 10 + 264),
                                   U32(chain.Data, 10 + 268)}),
            std::vector<uint32_t>({8, 23, 22, 21}));
  // The second record starts 272 bytes on, and its length byte is at the largest value it can
  // hold.
  EXPECT_EQ(chain.Data[10 + 272], 255);
}

TEST_F(SystemFilesTest, TheProcessAfterTheLastSlotIsRefused) {
  const Integer max = 3;
  CreateSystemFiles(max);
  // Two sessions of one process get slots of their own.
  auto connectInChild = [&](Integer Sessions) {
    // The child sends its slot numbers as digits and then blocks in Receive, so its slots stay
    // taken until the parent answers or kills it. Sessions is captured by value because the
    // parameter is gone once this lambda returns.
    return std::make_unique<TChild>([&, Sessions](TChild& parent) {
      TOpened db(*this);
      std::string slots;
      for (Integer i = 0; i < Sessions; ++i) slots += static_cast<char>('0' + db.Sessions.Connect());
      for (char c : slots) parent.Send(c);
      parent.Receive();
      return 0;
    });
  };
  auto first = connectInChild(2);
  EXPECT_EQ(first->Receive(), '0');
  EXPECT_EQ(first->Receive(), '1');
  auto second = connectInChild(1);
  EXPECT_EQ(second->Receive(), '2');

  TOpened db(*this);
  std::string msg;
  // The children hold slots 0, 1 and 2, which is all of them.
  EXPECT_EQ(CodeOf([&] { db.Sessions.Connect(); }, &msg), 20094);
  EXPECT_EQ(msg,
            "Cannot connect session. Maximum connections quantity exceeded or database is open in single-user mode - "
            "Native error: 20094");
  // The refusal left the sessions file unlocked.
  EXPECT_FALSE(db.PageManager.IsPageByteLocked(db.Sessions.GetStartPage(), 0));
  // Taking all the slots must fail while even one belongs to another process.
  EXPECT_FALSE(db.Sessions.LockAllSlots());
  first->Kill();  // its slots die with it
  // Slots 0 and 1 came free with the killed child while slot 2 is still held by the second one.
  // Connect hands out the lowest free slot, so 0 comes before 1.
  EXPECT_EQ(db.Sessions.Connect(), 0);
  EXPECT_EQ(db.Sessions.Connect(), 1);
  db.Sessions.Disconnect(0);
  // The slot was given back one line earlier, so a second disconnect is an error and not a silent
  // success.
  EXPECT_EQ(CodeOf([&] { db.Sessions.Disconnect(0); }, &msg), 20095);
  EXPECT_EQ(msg, "Cannot disconnect session - Native error: 20095");
  EXPECT_EQ(db.Sessions.Connect(), 0);
  second->Send('q');
  EXPECT_EQ(second->Wait(), 0);
  db.Sessions.Disconnect(0);
  db.Sessions.Disconnect(1);
}

TEST_F(SystemFilesTest, SingleUserTakesAllSlotsOnlyWhenNoneIsTaken) {
  CreateSystemFiles(4);
  TChild child([&](TChild& parent) {
    TOpened db(*this);
    Integer slot = db.Sessions.Connect();
    parent.Send(static_cast<char>('0' + slot));
    parent.Receive();
    return 0;
  });
  // Waits until the child really has slot 0; without this the checks below could run before it is
  // taken.
  ASSERT_EQ(child.Receive(), '0');
  TOpened single(*this, false);
  EXPECT_EQ(single.Sessions.Connect(), 0) << "single-user sessions use no slot";
  EXPECT_FALSE(single.Sessions.LockAllSlots());
  // A direct view of the same file, used to look at the lock bytes themselves. The region is a
  // start and a count: slots 1 to 3, leaving out slot 0, which the child holds.
  TABSInternalDBDirectAccessFile raw(&single.PageManager, ptActiveSessionList);
  raw.Open(single.Sessions.GetStartPage());
  EXPECT_FALSE(raw.IsRegionLocked(1, 3)) << "nothing taken";
  child.Send('q');
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(single.Sessions.LockAllSlots());
  // Every slot held: a multi-user process cannot connect.
  TChild late([&](TChild&) {
    TOpened db(*this);
    // The exit code carries the result: 0 when the connection was refused with 20094, 1 otherwise.
    return CodeOf([&] { db.Sessions.Connect(); }) == 20094 ? 0 : 1;
  });
  EXPECT_EQ(late.Wait(), 0);
  single.Sessions.UnlockAllSlots();
  TChild after([&](TChild&) {
    TOpened db(*this);
    // Getting slot 0 here shows that UnlockAllSlots gave the slots back.
    return db.Sessions.Connect() == 0 ? 0 : 1;
  });
  EXPECT_EQ(after.Wait(), 0);
}

// Slots over more than one page: a slot taken on the last page keeps every
// slot free for a single-user open, and all taken show each slot taken.
TEST_F(SystemFilesTest, AllSlotsOverSeveralPagesAreTakenWholeOrNotAtAll) {
  // One byte per slot and three page sizes of slots cannot fit on fewer than three pages.
  const Integer max = 3 * kPageSize;
  CreateSystemFiles(max);
  // The view keeps a pointer to Db's page manager, so Db must outlive it.
  auto slotFile = [](TOpened& Db) {
    auto raw = std::make_unique<TABSInternalDBDirectAccessFile>(&Db.PageManager, ptActiveSessionList);
    raw->Open(Db.Sessions.GetStartPage());
    return raw;
  };
  TChild holder([&](TChild& parent) {
    TOpened db(*this);
    // Locks the last slot directly, since Connect would hand out the lowest one. The view is gone
    // after this statement; the test counts on the lock staying with db's page manager.
    if (!slotFile(db)->LockByte(max - 1)) return 1;
    parent.Send('h');
    parent.Receive();
    return 0;
  });
  ASSERT_EQ(holder.Receive(), 'h');
  TOpened single(*this, false);
  EXPECT_FALSE(single.Sessions.LockAllSlots());
  // Covers slots 0 to max - 2; the last one is left out because the holder still has it.
  EXPECT_FALSE(slotFile(single)->IsRegionLocked(0, max - 1)) << "nothing held after a refusal";
  holder.Send('q');
  EXPECT_EQ(holder.Wait(), 0);
  ASSERT_TRUE(single.Sessions.LockAllSlots());
  TChild viewer([&](TChild&) {
    TOpened db(*this);
    auto raw = slotFile(db);
    // The first slot, one that lies past the first page, and the last one.
    for (Integer slot : {Integer{0}, Integer{kPageSize}, max - 1})
      if (!raw->IsByteLocked(slot)) return 1;
    return 0;
  });
  EXPECT_EQ(viewer.Wait(), 0);
  single.Sessions.UnlockAllSlots();
  TChild after([&](TChild&) {
    TOpened db(*this);
    return slotFile(db)->IsRegionLocked(0, max) ? 1 : 0;
  });
  EXPECT_EQ(after.Wait(), 0);
}

TEST_F(SystemFilesTest, TableLockBytesRecordIdsAndTheSlotLimit) {
  CreateSystemFiles(12);
  Integer start;
  {
    TABSDiskPageManager pm;
    Open(pm);
    TABSTableLocksFile locks(&pm);
    // Made for 10 slots although the sessions file has 12, so slots 10 and 11 exist for sessions
    // but have no room in this file.
    start = static_cast<Integer>(locks.CreateFile(10));  // made when MaxConnections was 10
    pm.Commit(SystemSessionID);
  }
  TABSDiskPageManager pm;
  Open(pm);
  TABSTableLocksFile locks(&pm);
  locks.Open(start);
  EXPECT_EQ(locks.GetSlotCount(), 10);
  std::string msg;
  // Slots count from 0, so 10 is the first one past the end.
  EXPECT_EQ(CodeOf([&] { locks.LockTableByte(10, 0); }, &msg), 20200);
  EXPECT_EQ(msg,
            "Cannot set table lock. Try to repair database or to increase number of allowed connections - Native "
            "error: 20200");
  EXPECT_FALSE(locks.LockTableByte(3, 6)) << "type 6 has no byte";
  EXPECT_FALSE(locks.UnlockTableByte(3, 6));

  EXPECT_TRUE(locks.LockTableByte(3, 4));
  EXPECT_TRUE(locks.IsTableLockHeldByOthers(0, 4));
  EXPECT_TRUE(locks.IsTableLockHeldByOthers(9, 4));
  EXPECT_FALSE(locks.IsTableLockHeldByOthers(3, 4)) << "its own byte is not another's";
  EXPECT_FALSE(locks.IsTableLockHeldByOthers(0, 3));
  // Slot 3 holds type 4. The compatibility row of type 4 has 0 for a requested 1 and 1 for a
  // requested 0, hence the two different answers here.
  EXPECT_FALSE(locks.CanSetTableLock(0, 1)) << "a commit keeps readers out";
  EXPECT_TRUE(locks.CanSetTableLock(0, 0));
  EXPECT_TRUE(locks.CanSetTableLock(3, 1)) << "a session does not block itself";
  EXPECT_TRUE(locks.UnlockTableByte(3, 4));

  const TABSRecordID rid{1234567, 65000};
  EXPECT_TRUE(locks.LockRecordSlot(7, rid));
  EXPECT_TRUE(locks.IsRecordLockedByOthers(2, rid));
  // Same first part and another second part: both must match for a record to count as locked.
  EXPECT_FALSE(locks.IsRecordLockedByOthers(2, TABSRecordID{1234567, 64999}));
  EXPECT_FALSE(locks.IsRecordLockedByOthers(7, rid));
  // The record id beside the slot's byte, as the file holds it: 6N + 6s.
  TRawChain chain = ReadRawChain(ReadAll(name), start, kPageSize);
  // With N = 10 slots the content is 6N lock bytes followed by 6N bytes of record ids, 120 in all.
  EXPECT_EQ(U32(chain.Data, 1), 120u);
  // For slot 7 that is 10 header bytes, 60 lock bytes and 6 * 7 = 42; the 16-bit part follows 4
  // bytes later.
  EXPECT_EQ(I32(chain.Data, 10 + 60 + 42), 1234567);
  EXPECT_EQ(U16(chain.Data, 10 + 60 + 46), 65000);
  // The byte is 5N + s.
  TABSInternalDBDirectAccessFile raw(&pm, ptTableLocks);
  raw.Open(start);
  // 5 * 10 + 7 = 57. The second view sees the lock because both use the same page manager.
  EXPECT_TRUE(raw.IsByteLocked(57));
  EXPECT_TRUE(locks.UnlockRecordSlot(7));
  EXPECT_FALSE(raw.IsByteLocked(57));
  locks.DeleteFile();
  pm.Commit(SystemSessionID);
  EXPECT_EQ(disk_test::CheckDatabaseFile(name).UsedPages.size(), 3u) << "only the system files remain";
}

}  // namespace
