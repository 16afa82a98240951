// Kept statements run many times on new parameter values over a database
// file, while other statements, another table component and index changes
// alter the same table between their runs, inside transactions and out:
// every run must find the rows as they stand then, as SQLite does on the
// same changes, and the file must be sound after.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/components/abs_database.h"
#include "engine/components/abs_query.h"
#include "engine/components/abs_table.h"
#include "engine/components/sqlite_reference.h"
#include "engine/storage/disk/disk_test_support.h"
#include "platform/os/test_support.h"
#include "platform/ui/headless_backend.h"

namespace {

using sqlite_reference::ReadRows;
using sqlite_reference::TRows;

class KeptChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    File = Scratch.Path + "/kept.abs";
    Db = std::make_unique<TABSDatabase>(nullptr);
    Db->SetDatabaseName("KeptChanges");
    Db->SetDatabaseFileName(File);
    Db->SilentMode = true;
    Db->CreateDatabase();
    if (sqlite3_open(":memory:", &Lite) != SQLITE_OK) throw std::runtime_error("no SQLite database");
    // One key of one column, one of two columns, and a column without an
    // index that a condition may add.
    Both("create table z (id integer, d integer, s varchar(10), primary key (id))");
    Both("create table w (a integer, b integer, v integer, primary key (a, b))");
    for (int i = 1; i <= 40; ++i) {
      Both("insert into z values (" + std::to_string(i) + ", " + std::to_string(i * 10) + ", 's" +
           std::to_string(i % 7) + "')");
      Both("insert into w values (" + std::to_string(i % 5) + ", " + std::to_string(i) + ", " + std::to_string(i) +
           ")");
    }
  }
  void TearDown() override {
    if (Lite != nullptr) sqlite3_close(Lite);
  }

  std::unique_ptr<TABSQuery> Query(const std::string& Sql) {
    auto q = std::make_unique<TABSQuery>(nullptr);
    q->SetDatabaseName("KeptChanges");
    q->SQL()->Add(Sql);
    return q;
  }
  Int64 Lite3(const std::string& Sql) {
    sqlite_reference::LiteExec(Lite, Sql);
    return sqlite3_changes(Lite);
  }
  // A statement run afresh on both engines; the rows each changed.
  void Both(const std::string& Sql) {
    auto q = Query(Sql);
    q->ExecSQL();
    Lite3(Sql);
  }
  TRows Ours(const std::string& Sql) {
    auto q = Query(Sql);
    q->Open();
    return ReadRows(*q);
  }
  TRows Theirs(const std::string& Sql) { return sqlite_reference::LiteRows(Lite, Sql); }
  void ExpectSameTables() {
    EXPECT_EQ(Ours("select id, d, s from z order by id"), Theirs("select id, d, s from z order by id"));
    EXPECT_EQ(Ours("select a, b, v from w order by a, b"), Theirs("select a, b, v from w order by a, b"));
  }

  os_test::TScratchDir Scratch{"sql_kept_changes"};
  std::string File;
  std::unique_ptr<TABSDatabase> Db;
  sqlite3* Lite = nullptr;
};

// A parameter's value, or NULL.
using TValue = std::optional<int>;

std::string Literal(const TValue& V) { return V ? std::to_string(*V) : std::string("NULL"); }

void Bind(TABSQuery& Q, const char* Name, const TValue& V) {
  TParam* p = Q.ParamByName(Name);
  p->Clear();
  if (V)
    p->SetAsInteger(*V);
  else
    p->DataType = ftInteger;
}

TEST_F(KeptChanges, KeptUpdatesDeletesAndLookupsSeeEveryChangeBetweenTheirRuns) {
  auto setD = Query("update z set d = :d where id = :id");
  auto setS = Query("update z set d = d + 1, s = 'k' where id = :id and d > :lo");
  auto setV = Query("update w set v = v + :v where a = :a and b = :b");
  auto drop = Query("delete from z where id = :id");
  auto look = Query("select id, d, s from z where id = :id");
  auto lookW = Query("select a, b, v from w where a = :a and b = :b");
  std::mt19937 rng(1234);
  auto pick = [&](int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(rng); };
  // Mostly ids present, some gone or never there, now and then NULL.
  auto id = [&]() -> TValue { return pick(0, 19) == 0 ? TValue() : TValue(pick(-2, 60)); };
  bool inTransaction = false;
  bool indexed = false;
  int next = 100;
  for (int run = 0; run < 400; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // Something else changes the table first, now and then.
    switch (pick(0, 11)) {
      case 0: {
        const std::string row = std::to_string(next) + ", " + std::to_string(pick(0, 500)) + ", 'n'";
        Both("insert into z values (" + row + ")");
        ++next;
        break;
      }
      case 1:
        Both("delete from z where id = " + std::to_string(pick(1, 60)));
        break;
      case 2: {
        // A row's key moves: a kept scan must not find it where it was.
        const int from = pick(1, 60);
        const std::string to = std::to_string(next++);
        const std::string sql = "update z set id = " + to + " where id = " + std::to_string(from);
        Both(sql);
        break;
      }
      case 3: {
        // Another component moves a key and changes a value.
        const int from = pick(1, 60);
        TABSTable t(nullptr);
        t.SetDatabaseName("KeptChanges");
        t.SetTableName("z");
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
          if (t.FieldByName("id")->GetAsInteger() != from) continue;
          t.Edit();
          t.FieldByName("id")->SetAsInteger(next);
          t.FieldByName("d")->SetAsInteger(-from);
          t.Post();
          Lite3("update z set id = " + std::to_string(next) + ", d = " + std::to_string(-from) +
                " where id = " + std::to_string(from));
          ++next;
          break;
        }
        t.Append();
        t.FieldByName("id")->SetAsInteger(from);
        t.FieldByName("d")->SetAsInteger(7);
        t.FieldByName("s")->SetAsString("c");
        t.Post();
        Lite3("insert into z values (" + std::to_string(from) + ", 7, 'c')");
        break;
      }
      case 4:
        if (inTransaction) break;
        // A new index, or one gone: the kept scans choose again.
        if (indexed) {
          Query("drop index z.zd")->ExecSQL();
          Lite3("drop index zd");
        } else {
          Both("create index zd on z (d)");
        }
        indexed = !indexed;
        break;
      case 5:
        if (!inTransaction) {
          Db->StartTransaction();
          Lite3("begin");
        } else if (pick(0, 1) == 0) {
          Db->Commit(false);
          Lite3("commit");
        } else {
          Db->Rollback();
          Lite3("rollback");
        }
        inTransaction = !inTransaction;
        break;
      default:
        break;
    }
    const TValue key = id();
    switch (pick(0, 5)) {
      case 0:
      case 1: {
        const TValue d = pick(0, 9) == 0 ? TValue() : TValue(pick(0, 1000));
        Bind(*setD, "d", d);
        Bind(*setD, "id", key);
        setD->ExecSQL();
        EXPECT_EQ(setD->RowsAffected(), Lite3("update z set d = " + Literal(d) + " where id = " + Literal(key)));
        break;
      }
      case 2: {
        const TValue low = TValue(pick(0, 600));
        Bind(*setS, "id", key);
        Bind(*setS, "lo", low);
        setS->ExecSQL();
        EXPECT_EQ(setS->RowsAffected(),
                  Lite3("update z set d = d + 1, s = 'k' where id = " + Literal(key) + " and d > " + Literal(low)));
        break;
      }
      case 3: {
        const TValue a = TValue(pick(-1, 5)), b = id(), v = TValue(pick(1, 9));
        Bind(*setV, "a", a);
        Bind(*setV, "b", b);
        Bind(*setV, "v", v);
        setV->ExecSQL();
        EXPECT_EQ(setV->RowsAffected(), Lite3("update w set v = v + " + Literal(v) + " where a = " + Literal(a) +
                                              " and b = " + Literal(b)));
        Bind(*lookW, "a", a);
        Bind(*lookW, "b", b);
        lookW->Open();
        EXPECT_EQ(ReadRows(*lookW),
                  Theirs("select a, b, v from w where a = " + Literal(a) + " and b = " + Literal(b)));
        lookW->Close();
        break;
      }
      case 4:
        Bind(*drop, "id", key);
        drop->ExecSQL();
        EXPECT_EQ(drop->RowsAffected(), Lite3("delete from z where id = " + Literal(key)));
        break;
      default:
        break;
    }
    Bind(*look, "id", key);
    look->Open();
    EXPECT_EQ(ReadRows(*look), Theirs("select id, d, s from z where id = " + Literal(key)));
    look->Close();
    if (run % 10 == 0) ExpectSameTables();
    if (HasFailure()) break;
  }
  if (inTransaction) {
    Db->Commit(false);
    Lite3("commit");
  }
  ExpectSameTables();
  for (auto* q : {setD.get(), setS.get(), setV.get(), drop.get(), look.get(), lookW.get()}) q->Close();
  Db->Close();
  disk_test::CheckDatabaseContents(File);
}

}  // namespace
