// Small memos share BLOB pages, and a read checks the page against what
// the table's BLOB page index says it holds. Reads of memos on one page in
// a row, with memos added to, rewritten on and deleted from that page
// between them, inside a transaction, after its rollback and after its
// commit, answer as SQLite does on the same changes, through a table walk
// and through a query's result; the file checks clean afterwards.
//
// Point lookups of a row with its memo through one kept query, run again
// and again as an application looks rows up: each run's one-row result is
// emptied and filled anew, and the memo comes from its page, which later
// lookups find checked against the table's BLOB page index already. Every
// kind of memo reads back whole, as SQLite answers: none, empty, one byte,
// many sharing pages, one just fitting a shared page and one just not, one
// over several pages; in a plain file, with a compressed memo field and in
// an enciphered file; read in a random order twice, inside a transaction
// that changes memos on the pages read (before and after its rollback and
// its commit), and by a result past the memos' memory bound between
// one-row results. The file checks clean afterwards.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/components/components_test_support.h"
#include "engine/components/sqlite_reference.h"
#include "engine/storage/disk/disk_test_support.h"
#include "engine/storage/temporary/temporary_blob_store.h"

namespace {

using components_test::MemoOf;
using components_test::TDiskDatabase;
using sqlite_reference::LiteExec;
using sqlite_reference::LiteRows;
using sqlite_reference::ReadRows;
using sqlite_reference::TRows;

struct MemoPageReads : ::testing::Test {
  os_test::TScratchDir Dir{"abs_memo_page_reads"};
  std::string File = Dir / "memos.abs";
  sqlite3* Lite = nullptr;

  void SetUp() override {
    sqlite3_open(":memory:", &Lite);
    LiteExec(Lite, "CREATE TABLE t (k INTEGER PRIMARY KEY, note TEXT)");
  }
  void TearDown() override {
    sqlite3_close(Lite);
    disk_test::ExpectNoLeaks(disk_test::CheckDatabaseContents(File));
  }
};

TEST_F(MemoPageReads, MemosOnASharedPageReadAsSQLiteAcrossChangesAndTransactions) {
  TDiskDatabase db(false, File, true);
  db.Exec("CREATE TABLE t (k INTEGER PRIMARY KEY, note MEMO)");
  auto table = db.Table("t");
  table->Open();
  Integer version = 0;
  auto put = [&](Integer K, Integer Length, bool Insert) {
    const std::string memo = MemoOf(K, ++version, Length);
    if (Insert) {
      table->Append();
      table->FieldByName("k")->SetAsInteger(K);
    } else {
      ASSERT_TRUE(table->Locate("k", Variant(K), 0));
      table->Edit();
    }
    table->FieldByName("note")->SetAsString(memo);
    table->Post();
    LiteExec(Lite, Insert ? "INSERT INTO t VALUES (" + std::to_string(K) + ", '" + memo + "')"
                          : "UPDATE t SET note = '" + memo + "' WHERE k = " + std::to_string(K));
  };
  auto remove = [&](Integer K) {
    ASSERT_TRUE(table->Locate("k", Variant(K), 0));
    table->Delete();
    LiteExec(Lite, "DELETE FROM t WHERE k = " + std::to_string(K));
  };
  // Every memo read twice over, by a walk of the table and by a query, so
  // that each read follows one of the same page.
  auto expectSame = [&](const char* When) {
    SCOPED_TRACE(When);
    const TRows lite = LiteRows(Lite, "SELECT k, note FROM t ORDER BY k");
    // The table walks in stored order, where a new row may take a deleted
    // one's place.
    for (Integer pass = 0; pass < 2; ++pass) {
      TRows walked = ReadRows(*table);
      std::sort(walked.begin(), walked.end());
      TRows sorted = lite;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(walked, sorted);
    }
    auto q = db.Query("select k, note from t order by k");
    q->Open();
    EXPECT_EQ(ReadRows(*q), lite);
  };
  // Twenty memos of 40 to 230 bytes: several on each page.
  for (Integer k = 1; k <= 20; ++k) put(k, 40 + k * 10, true);
  expectSame("stored");
  Integer victim = 7, added = 21;
  // Each step changes the page the last reads stood on, then reads again.
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"a memo added", [&] { put(added++, 60, true); }},
      {"a memo made longer", [&] { put(3, 300, false); }},
      {"a memo made shorter", [&] { put(4, 20, false); }},
      {"a memo deleted", [&] { remove(victim++); }},
      {"a memo past a page", [&] { put(6, 9000, false); }},
      {"a memo back from its own pages", [&] { put(6, 70, false); }},
  };
  for (const char* end : {"rollback", "commit"}) {
    SCOPED_TRACE(end);
    db.Db->StartTransaction();
    LiteExec(Lite, "BEGIN");
    expectSame("read in the transaction");
    for (const auto& [name, step] : steps) {
      step();
      expectSame(name);
    }
    if (std::string(end) == "rollback") {
      db.Db->Rollback();
      LiteExec(Lite, "ROLLBACK");
      table->Refresh();
    } else {
      db.Db->Commit(false);
      LiteExec(Lite, "COMMIT");
    }
    expectSame(end);
    // The same changes once more, outside a transaction.
    for (const auto& [name, step] : steps) {
      step();
      expectSame(name);
    }
    remove(added - 1);
    expectSame("the added memo deleted");
  }
  table->Close();
}

struct TMemoFile {
  const char* Name;
  const char* MemoType;
  const char* Password;
};

void PrintTo(const TMemoFile& File, std::ostream* Out) { *Out << File.Name; }

class MemoLookupReads : public ::testing::TestWithParam<TMemoFile> {
 protected:
  os_test::TScratchDir Dir{"abs_memo_lookup_reads"};
  std::string File = Dir / "memos.abs";
  std::unique_ptr<TDiskDatabase> Db;
  sqlite3* Lite = nullptr;
  Int64 OldBlobBound = GetTemporaryBlobMemoryBound();

  void SetUp() override {
    Db = std::make_unique<TDiskDatabase>(false, File, true, GetParam().Password);
    sqlite3_open(":memory:", &Lite);
    LiteExec(Lite, "CREATE TABLE t (k INTEGER PRIMARY KEY, note TEXT)");
  }
  void TearDown() override {
    SetTemporaryBlobMemoryBound(OldBlobBound);
    Db.reset();
    sqlite3_close(Lite);
    // The checker reads the pages as they lie: only a plain file.
    if (std::string(GetParam().Password).empty())
      disk_test::ExpectNoLeaks(disk_test::CheckDatabaseContents(File));
  }
  // Both sides. An empty memo is stored as no value, so SQLite's answers
  // are compared with '' read as NULL.
  void Both(const std::string& Sql) {
    Db->Exec(Sql);
    LiteExec(Lite, Sql);
  }
  void Put(Integer K, const std::string& Memo, bool Insert) {
    const std::string k = std::to_string(K);
    Both(Insert ? "insert into t values (" + k + ", '" + Memo + "')"
                : "update t set note = '" + Memo + "' where k = " + k);
  }
};

TEST_P(MemoLookupReads, EveryMemoReadsBackWholeThroughAKeptLookup) {
  Db->Exec(std::string("create table t (k integer, note ") + GetParam().MemoType + ", primary key (k))");
  // Sizes around the most one shared page holds (a 4096-byte page less
  // its 40-byte header, the entry count and one entry's header), and past
  // it over several pages.
  const Integer fits = 4096 - 40 - 24;
  const std::vector<Integer> lengths = {1,  2,   17,  40,  90,  150,      230,      300,  512,      33,   700, 64,
                                        128, 999, fits - 1, fits, fits + 1, 4056, 4200, 9000, 20000, 5, 77};
  Integer k = 0;
  Integer version = 0;
  Both("insert into t values (" + std::to_string(++k) + ", NULL)");
  Both("insert into t values (" + std::to_string(++k) + ", '')");
  for (const Integer length : lengths) {
    ++k;
    Put(k, MemoOf(k, ++version, length), true);
  }
  const Integer rows = k;

  auto lookup = Db->Query("select k, note from t where k = :k");
  std::mt19937 random(38);
  auto lookUpAll = [&](const char* When) {
    SCOPED_TRACE(When);
    std::vector<Integer> keys;
    for (Integer i = 1; i <= rows + 1; ++i) keys.push_back(i);
    // Twice over in a random order: the second read of a page finds it
    // checked.
    for (Integer pass = 0; pass < 2; ++pass) {
      std::shuffle(keys.begin(), keys.end(), random);
      for (const Integer key : keys) {
        lookup->GetParams()->ParamByName("k")->SetAsInteger(key);
        lookup->Open();
        const TRows ours = ReadRows(*lookup);
        lookup->Close();
        EXPECT_EQ(ours, LiteRows(Lite, "select k, nullif(note, '') from t where k = " + std::to_string(key)))
            << "k = " << key;
      }
    }
  };
  lookUpAll("stored");

  // Changes on the pages the lookups stood on, without a commit between
  // them, and the lookups again.
  for (const char* end : {"rollback", "commit"}) {
    SCOPED_TRACE(end);
    Db->Db->StartTransaction();
    LiteExec(Lite, "BEGIN");
    Put(5, MemoOf(5, ++version, 20), false);
    Put(6, MemoOf(6, ++version, 400), false);
    Put(rows - 3, MemoOf(rows - 3, ++version, 60), false);
    Both("delete from t where k = 8");
    Put(100 + version, MemoOf(100 + version, version, 111), true);
    lookUpAll("changed in the transaction");
    if (std::string(end) == "rollback") {
      Db->Db->Rollback();
      LiteExec(Lite, "ROLLBACK");
    } else {
      Db->Db->Commit(false);
      LiteExec(Lite, "COMMIT");
    }
    lookUpAll(end);
  }

  // A result whose memos went past their memory bound to a file, between
  // one-row results: the emptied result starts a new store then.
  SetTemporaryBlobMemoryBound(2000);
  auto from = Db->Query("select k, note from t where k >= :k order by k");
  for (const Integer first : {1, rows, 1, rows - 1}) {
    SCOPED_TRACE(first);
    from->GetParams()->ParamByName("k")->SetAsInteger(first);
    from->Open();
    EXPECT_EQ(ReadRows(*from),
              LiteRows(Lite, "select k, nullif(note, '') from t where k >= " + std::to_string(first) + " order by k"));
    from->Close();
  }
  SetTemporaryBlobMemoryBound(OldBlobBound);
  lookUpAll("after a result past the bound");
}

INSTANTIATE_TEST_SUITE_P(Files, MemoLookupReads,
                         ::testing::Values(TMemoFile{"Plain", "memo", ""},
                                           TMemoFile{"Compressed", "memo blobcompressionalgorithm zlib blobcompressionmode 5",
                                                     ""},
                                           TMemoFile{"Enciphered", "memo", "heslo38"}),
                         [](const ::testing::TestParamInfo<TMemoFile>& Info) { return std::string(Info.param.Name); });

}  // namespace
