// A transaction that changes many more pages than the database's page
// cache holds (its changed pages wait in a temporary file until the
// commit, the images of the pages before their change in the journal): UPDATEs by key, INSERTs and DELETEs through SQL on a database
// file with a small cache, against SQLite on the same statements. Inside
// the transaction, after its commit or rollback, and with the file opened
// again, every row must be SQLite's, and the file must be sound.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "engine/components/abs_database.h"
#include "engine/components/abs_query.h"
#include "engine/components/sqlite_reference.h"
#include "engine/storage/disk/disk_test_support.h"
#include "platform/os/test_support.h"
#include "platform/ui/headless_backend.h"

namespace {

using sqlite_reference::ReadRows;
using sqlite_reference::TRows;

class LargeTransaction : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    File = Scratch.Path + "/large.abs";
    Db = std::make_unique<TABSDatabase>(nullptr);
    Db->SetDatabaseName("LargeTransaction");
    Db->SetDatabaseFileName(File);
    Db->SilentMode = true;
    // 16 pages of 4 KB: the transaction below changes hundreds.
    Db->PageCacheSize = 64;
    Db->CreateDatabase();
    if (sqlite3_open(":memory:", &Reference) != SQLITE_OK) throw std::runtime_error("no SQLite database");
    Both("create table t (id integer, g integer, s varchar(60), primary key (id))");
    for (int i = 1; i <= 3000; ++i) Both(Insert(i));
  }
  void TearDown() override {
    if (Reference != nullptr) sqlite3_close(Reference);
  }

  static std::string Insert(int Id) {
    return "insert into t values (" + std::to_string(Id) + ", " + std::to_string(Id % 13) + ", 'row " +
           std::to_string(Id) + " of the base, long enough to fill pages quickly')";
  }
  void Both(const std::string& Sql) {
    TABSQuery q(nullptr);
    q.SetDatabaseName("LargeTransaction");
    q.SQL()->Add(Sql);
    q.ExecSQL();
    Lite(Sql);
  }
  void Lite(const std::string& Sql) { sqlite_reference::LiteExec(Reference, Sql); }
  void ExpectSameRows(const char* When) {
    const std::string sql = "select id, g, s from t order by id";
    TABSQuery q(nullptr);
    q.SetDatabaseName("LargeTransaction");
    q.SQL()->Add(sql);
    q.Open();
    EXPECT_EQ(ReadRows(q), sqlite_reference::LiteRows(Reference, sql)) << When;
  }

  os_test::TScratchDir Scratch{"sql_large_transaction"};
  std::string File;
  std::unique_ptr<TABSDatabase> Db;
  sqlite3* Reference = nullptr;
};

TEST_P(LargeTransaction, RowsAreSQLitesInsideAfterAndOnceOpenedAgain) {
  const bool rollBack = GetParam();
  std::mt19937 rng(2026);
  Db->StartTransaction();
  Lite("begin");
  for (int i = 0; i < 1500; ++i) {
    const int id = 1 + static_cast<int>(rng() % 3000);
    Both("update t set g = g + 1, s = 'changed " + std::to_string(i) + "' where id = " + std::to_string(id));
  }
  // The images of the pages changed wait in the journal, not in memory.
  EXPECT_GT(std::filesystem::file_size(File + "-journal"), 32u * 4096) << "before-images journaled ahead";
  for (int id = 3001; id <= 6000; ++id) Both(Insert(id));
  for (int i = 0; i < 700; ++i) Both("delete from t where id = " + std::to_string(1 + rng() % 6000));
  EXPECT_GT(disk_test::SpillFileBytes().size(), 64u * 4096) << "the transaction spilled";
  ExpectSameRows("inside the transaction");
  if (rollBack) {
    Db->Rollback();
    Lite("rollback");
  } else {
    Db->Commit();
    Lite("commit");
  }
  ExpectSameRows(rollBack ? "rolled back" : "committed");
  Db->Close();
  disk_test::TFileFacts facts = disk_test::CheckDatabaseContents(File);
  disk_test::ExpectNoLeaks(facts);
  Db->Open();
  ExpectSameRows("opened again");
}

INSTANTIATE_TEST_SUITE_P(Ends, LargeTransaction, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& I) { return I.param ? "RolledBack" : "Committed"; });

}  // namespace
