#include "engine/storage/disk/disk_database_data.h"

#include <gtest/gtest.h>

#include "engine/storage/disk/internal_file_test_support.h"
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

struct DiskDatabaseDataTest : ::testing::Test {
  os_test::TScratchDir dir;
  std::string name = dir / "db.abs";
};

TEST_F(DiskDatabaseDataTest, CatalogueSurvivesClosingAndReopening) {
  {
    TABSDiskDatabaseData db(name);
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
  db.AddTableToList(7, "Results", 10, 11, 12);
  db.AddTableToList(8, "Teams", 20, 21, 22);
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
  db.MultiUserRequest = true;
  db.ConnectSession(&a);
  db.ConnectSession(&b);
  EXPECT_TRUE(db.MultiUser);
  EXPECT_NE(a.SessionID, b.SessionID);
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

}  // namespace
