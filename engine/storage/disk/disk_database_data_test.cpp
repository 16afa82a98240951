/*
 * Drives a disk database through its life in scratch files: create, connect, change the table
 * list, disconnect, reopen. Closing and reopening drops the objects held in memory, so what a
 * later connect reports must have come from the file. One test holds two multi-user sessions on
 * one object, and the last runs a second database object on the same file from inside the first
 * one's opening, which stands in for another program.
 */
#include "engine/storage/disk/disk_database_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/internal_file_test_support.h"
#include "engine/storage/page.h"
#include "engine/storage/storage_test_support.h"
#include "platform/rtl/strings.h"

namespace {

using storage_test::CodeOf;
using storage_test::TTestSession;

std::vector<AnsiString> Names(TABSDiskDatabaseData& Db) {
  TStringList list;
  Db.GetTablesList(list);
  std::vector<AnsiString> names;
  for (Integer i = 0; i < list.GetCount(); ++i) names.push_back(list.Get(i));
  return names;
}

// Each test gets its own directory, so no database file is shared between them; dir is declared
// first because name is built from it.
struct DiskDatabaseDataTest : ::testing::Test {
  os_test::TScratchDir dir;
  std::string name = dir / "db.abs";
};

TEST_F(DiskDatabaseDataTest, CatalogueSurvivesClosingAndReopening) {
  {
    TABSDiskDatabaseData db(name);
    // Differs from the default of 500, so reading 8 after the reopen proves the value came from
    // the file.
    db.MaxConnections = 8;
    db.CreateDatabase();
    EXPECT_FALSE(db.IsOpen()) << "creating leaves the object closed";
  }
  TABSDiskDatabaseData db(name);
  TTestSession s;
  db.ConnectSession(&s);
  ASSERT_TRUE(db.IsOpen());
  EXPECT_EQ(db.MaxConnections, 8);
  EXPECT_EQ(s.SessionID, 0);
  EXPECT_TRUE(db.AllSlotsHeld);
  EXPECT_TRUE(Names(db).empty());
  const Integer id = db.GetNextObjectID();
  EXPECT_EQ(db.GetNextObjectID(), id + 1);
  // The last three numbers go in as lock, counters, metadata, but GetTableInfo hands them back as
  // metadata, counters, lock.
  db.AddTableToList(7, "Results", 10, 11, 12);
  db.AddTableToList(8, "Teams", 20, 21, 22);
  // The lower-case name must still find "Results".
  db.RenameTableInList("results", "Matches");
  db.DeleteTableFromList("Teams");
  Cardinal object = 0, meta = 0, counters = 0, locks = 0;
  db.GetTableInfo("Matches", object, meta, counters, locks);
  EXPECT_EQ(object, 7u);
  EXPECT_EQ(meta, 12u);
  EXPECT_EQ(counters, 11u);
  EXPECT_EQ(locks, 10u);
  EXPECT_NE(CodeOf([&] { db.GetTableInfo("Teams", object, meta, counters, locks); }), 0);
  db.DisconnectSession(&s);
  EXPECT_FALSE(db.IsOpen()) << "the last session closes the file";
  EXPECT_EQ(CodeOf([&] { Names(db); }), 20129);
  db.ConnectSession(&s);
  EXPECT_EQ(Names(db), std::vector<AnsiString>{"Matches"});
  EXPECT_GT(db.GetNextObjectID(), id + 1) << "the counter is kept in the file";
  db.DisconnectSession(&s);
}

TEST_F(DiskDatabaseDataTest, SessionsGetSlotsAndModesMustAgree) {
  {
    TABSDiskDatabaseData db(name);
    db.CreateDatabase();
  }
  TABSDiskDatabaseData db(name);
  TTestSession a, b, c;
  // Must be set before the first connect, because OpenFile copies it into MultiUser.
  db.MultiUserRequest = true;
  db.ConnectSession(&a);
  db.ConnectSession(&b);
  EXPECT_TRUE(db.MultiUser);
  EXPECT_NE(a.SessionID, b.SessionID);
  // The open file stays multi-user, so the next connect disagrees with it and is refused; with two
  // sessions connected, the refusal leaves the file open.
  db.MultiUserRequest = false;
  EXPECT_EQ(CodeOf([&] { db.ConnectSession(&c); }), 20235);
  db.LockTables();
  db.UnlockTables();
  db.Commit(a.SessionID, true);
  db.Rollback(b.SessionID);
  db.DisconnectSession(&b);
  db.DisconnectSession(&a);
  EXPECT_FALSE(db.IsOpen());
}

// Another program commits and leaves while this one opens the file, after
// this one has read the header and catalogue but before it takes every
// session slot: the sole writer it becomes must see that program's change
// (its table, its pages) and must not write over it or cut it off.
class TChangedWhileOpening : public TABSDiskDatabaseData {
 public:
  using TABSDiskDatabaseData::TABSDiskDatabaseData;
  std::function<void()> AfterFirstOpen;
  int Opens = 0;

 protected:
  // The hook runs on the first open only. If it changed the file on every reopen, TakeAllSlots
  // would use up its tries and the database would end read-only.
  void OpenFile() override {
    TABSDiskDatabaseData::OpenFile();
    if (++Opens == 1 && AfterFirstOpen) AfterFirstOpen();
  }
};

TEST_F(DiskDatabaseDataTest, AChangeMadeWhileOpeningIsSeenAndKept) {
  {
    TABSDiskDatabaseData db(name);
    db.CreateDatabase();
  }
  Integer theirPage = -1;
  const std::string text = "their committed page";
  TChangedWhileOpening db(name);
  db.AfterFirstOpen = [&] {
    TABSDiskDatabaseData other(name);
    other.MultiUserRequest = true;
    TTestSession s;
    other.ConnectSession(&s);
    other.AddTableToList(7, "Theirs", 10, 11, 12);
    TABSDiskPageManager& pm = *other.GetDiskPageManager();
    // Enough pages that the file grows past what this open read.
    for (int i = 0; i < 12; ++i) {
      TABSPage* p = pm.AddPage(SystemSessionID, ptTableRecord);
      std::memcpy(p->GetPageData(), text.data(), text.size());
      p->IsDirty = true;
      // Ends as the last of the twelve pages added.
      theirPage = p->PageNo;
      pm.PutPage(p);
    }
    pm.Commit(SystemSessionID);
    other.DisconnectSession(&s);
  };
  TTestSession s;
  // The first try finds a changed header, releases the slots and reopens; the second finds it
  // unchanged and keeps them, so Opens reaches 2.
  db.ConnectSession(&s);
  EXPECT_TRUE(db.AllSlotsHeld);
  EXPECT_FALSE(db.ReadOnly);
  EXPECT_EQ(Names(db), std::vector<AnsiString>{"Theirs"});
  db.AddTableToList(8, "Mine", 20, 21, 22);
  db.DisconnectSession(&s);

  TABSDiskDatabaseData after(name);
  after.ConnectSession(&s);
  std::vector<AnsiString> names = Names(after);
  // Sorted so that the test does not depend on the order of the table list.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<AnsiString>{"Mine", "Theirs"}));
  TABSDiskPageManager& pm = *after.GetDiskPageManager();
  ASSERT_GE(theirPage, 0);
  // Fails if the second writer had cut the file back to the length it first read.
  ASSERT_LT(theirPage, pm.GetPageCount());
  TABSPage* p = pm.GetPage(s.SessionID, theirPage, AnyPageType);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p->GetPageData()), text.size()), text);
  pm.PutPage(p);
  after.DisconnectSession(&s);
}

}  // namespace
