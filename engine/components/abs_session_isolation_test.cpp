// Two database components of one program on one database file that no
// other program shares work under one engine session: the second reads
// what the first's open transaction changed, and its own changes, which
// would commit or roll back that transaction with them, are refused. Its
// reads stay open across the first's transaction, which changes many
// pages; after the commit or the rollback every one of them shows what the
// file holds (SQLite's rows for the statements that stayed), and the file
// is sound.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/abs_query.h"
#include "engine/components/abs_table.h"
#include "engine/components/components_test_support.h"
#include "engine/components/sqlite_reference.h"
#include "engine/foundation/own_error_codes.h"
#include "tools/file_checker/file_checker_expect.h"

namespace {

using components_test::CodeOf;
using components_test::TDiskDatabase;
using sqlite_reference::LiteExec;
using sqlite_reference::LiteRows;
using sqlite_reference::ReadRows;

const char* const kAll = "SELECT K, Who FROM T ORDER BY K";

std::string KeysOf(TDataSet& D) {
  std::string keys;
  for (; !D.Eof(); D.Next()) keys += std::to_string(D.FieldByName("K")->GetAsInteger()) + " ";
  return keys;
}

std::string KeysBySql(const TDiskDatabase& Db, const std::string& Where) {
  auto q = Db.Query("SELECT K FROM T " + Where + " ORDER BY K");
  q->Open();
  return KeysOf(*q);
}

sqlite_reference::TRows Rows(const TDiskDatabase& Db) {
  auto q = Db.Query(kAll);
  q->Open();
  return ReadRows(*q);
}

// A statement run by a component of ours and on SQLite.
void Both(const TDiskDatabase& Db, sqlite3* Lite, const std::string& Sql) {
  Db.Exec(Sql);
  LiteExec(Lite, Sql);
}

TEST(SessionIsolation, AnotherComponentsReadsAndRefusedChangesAcrossACommitOrARollback) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    sqlite3* lite = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &lite), SQLITE_OK);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> closeLite(lite, sqlite3_close);
    TDiskDatabase first;
    first.Exec("CREATE TABLE T (K INTEGER, Who VARCHAR(40), Note MEMO)");
    first.Exec("CREATE INDEX ByK ON T (K)");
    LiteExec(lite, "CREATE TABLE T (K INTEGER, Who VARCHAR(40), Note TEXT)");
    // Rows K = 1..200, committed.
    constexpr Integer kCommitted = 200;
    first.Db->StartTransaction();
    for (Integer k = 1; k <= kCommitted; ++k)
      Both(first, lite, "INSERT INTO T (K, Who) VALUES (" + std::to_string(k) + ", 'committed " + std::to_string(k) + "')");
    first.Db->Commit();
    {
      TDiskDatabase second(false, first.FileName);
      // A walk in key order stopped at K = 50.
      auto walk = second.Table("T");
      walk->SetIndexName("ByK");
      walk->Open();
      for (Integer i = 1; i < 50; ++i) walk->Next();
      ASSERT_EQ(walk->FieldByName("K")->GetAsInteger(), 50);
      // A prepared statement, read once.
      auto kept = second.Query("SELECT K FROM T WHERE K > :lo ORDER BY K");
      kept->Prepare();
      kept->ParamByName("lo")->SetAsInteger(100);
      kept->Open();
      ASSERT_EQ(kept->RecordCount(), kCommitted - 100);
      kept->Close();
      // A table read whole, left open.
      auto whole = second.Table("T");
      whole->Open();
      ASSERT_EQ(whole->RecordCount(), kCommitted);
      // Prepared changes, each run once before the transaction, where
      // they stay; their second run comes inside it.
      struct TChange {
        std::string Sql;
        Integer Before, During;
      };
      const TChange changes[] = {{"UPDATE T SET Who = 'second' WHERE K = ", 3, 4},
                                 {"DELETE FROM T WHERE K = ", 5, 6},
                                 {"INSERT INTO T (K, Who) VALUES (:k, 'second')", 500, 501}};
      std::vector<std::unique_ptr<TABSQuery>> prepared;
      for (const TChange& c : changes) {
        const bool insert = c.Sql.starts_with("INSERT");
        prepared.push_back(second.Query(insert ? c.Sql : c.Sql + ":k"));
        prepared.back()->Prepare();
        prepared.back()->ParamByName("k")->SetAsInteger(c.Before);
        prepared.back()->ExecSQL();
        const std::string value = std::to_string(c.Before);
        LiteExec(lite, insert ? "INSERT INTO T (K, Who) VALUES (" + value + ", 'second')" : c.Sql + value);
      }

      // The first component's transaction: rows added at the end and among
      // the others (pages split), one changed, ten deleted.
      first.Db->StartTransaction();
      LiteExec(lite, "BEGIN");
      for (Integer k = 1000; k < 1400; ++k)
        Both(first, lite, "INSERT INTO T (K, Who) VALUES (" + std::to_string(k) + ", 'transaction')");
      for (Integer k = 51; k <= 60; ++k) Both(first, lite, "INSERT INTO T (K, Who) VALUES (" + std::to_string(k) + ", 'between')");
      Both(first, lite, "UPDATE T SET K = 2000 WHERE K = 150");
      Both(first, lite, "DELETE FROM T WHERE K >= 20 AND K < 30");
      // One engine session: the second sees the first's changes.
      EXPECT_EQ(Rows(second), Rows(first));
      for (size_t i = 0; i < prepared.size(); ++i) {
        prepared[i]->ParamByName("k")->SetAsInteger(changes[i].During);
        EXPECT_EQ(CodeOf([&] { prepared[i]->ExecSQL(); }), abs_error::kTransactionOfAnotherSession) << changes[i].Sql;
      }
      // A row with a long memo, its post refused, then given up.
      auto append = second.Table("T");
      append->Open();
      append->Append();
      append->FieldByName("K")->SetAsInteger(502);
      append->FieldByName("Note")->SetAsString(std::string(20000, 'm'));
      EXPECT_EQ(CodeOf([&] { append->Post(); }), abs_error::kTransactionOfAnotherSession);
      append->Cancel();
      append->Close();
      if (commit) {
        first.Db->Commit();
        LiteExec(lite, "COMMIT");
      } else {
        first.Db->Rollback();
        LiteExec(lite, "ROLLBACK");
      }

      EXPECT_EQ(Rows(first), LiteRows(lite, kAll));
      EXPECT_EQ(Rows(second), LiteRows(lite, kAll));
      // The walk goes on from where it stood, the prepared read and the
      // open table read again.
      walk->Next();
      EXPECT_EQ(KeysOf(*walk), KeysBySql(first, "WHERE K > 50"));
      kept->Open();
      EXPECT_EQ(KeysOf(*kept), KeysBySql(first, "WHERE K > 100"));
      whole->Refresh();
      EXPECT_EQ(whole->RecordCount(), static_cast<Integer>(LiteRows(lite, kAll).size()));
    }
    first.Db->Close();
    {
      // What reached the file, read afresh.
      TDiskDatabase again(false, first.FileName);
      EXPECT_EQ(Rows(again), LiteRows(lite, kAll));
    }
    file_checker::ExpectNoLeaks(file_checker::ExpectSoundContents(first.FileName));
  }
}

}  // namespace
