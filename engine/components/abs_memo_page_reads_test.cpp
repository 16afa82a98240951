// Small memos share BLOB pages, and a read checks the page against what
// the table's BLOB page index says it holds. Reads of memos on one page in
// a row, with memos added to, rewritten on and deleted from that page
// between them, inside a transaction, after its rollback and after its
// commit, answer as SQLite does on the same changes, through a table walk
// and through a query's result; the file checks clean afterwards.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/components/components_test_support.h"
#include "engine/components/sqlite_reference.h"
#include "engine/storage/disk/disk_test_support.h"

namespace {

using components_test::TDiskDatabase;
using sqlite_reference::LiteExec;
using sqlite_reference::LiteRows;
using sqlite_reference::ReadRows;
using sqlite_reference::TRows;

// A memo of Length bytes that tells its row and its version apart.
std::string MemoOf(Integer K, Integer Version, Integer Length) {
  std::string m = std::to_string(K) + "v" + std::to_string(Version) + ":";
  while (static_cast<Integer>(m.size()) < Length) m += static_cast<char>('a' + (K * 7 + m.size()) % 26);
  return m.substr(0, static_cast<size_t>(Length));
}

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

}  // namespace
