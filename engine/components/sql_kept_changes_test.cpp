// Kept statements run many times on new parameter values over a database
// file, while other statements, another table component and index changes
// alter the same table between their runs, inside transactions and out:
// every run must find the rows as they stand then, as SQLite does on the
// same changes, and the file must be sound after.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/components/abs_database.h"
#include "engine/components/abs_query.h"
#include "engine/components/abs_table.h"
#include "engine/components/components_test_support.h"
#include "engine/components/sqlite_reference.h"
#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_exception_test_util.h"
#include "engine/storage/disk/database_file.h"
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
  // Begins a transaction on both engines, or ends the one running with a
  // commit where Commit() says so, else a rollback.
  template <class F>
  void BeginOrEnd(bool& InTransaction, F&& Commit) {
    if (!InTransaction) {
      Db->StartTransaction();
      Lite3("begin");
    } else if (Commit()) {
      Db->Commit(false);
      Lite3("commit");
    } else {
      Db->Rollback();
      Lite3("rollback");
    }
    InTransaction = !InTransaction;
  }
  void ExpectSameTables() {
    EXPECT_EQ(Ours("select id, d, s from z order by id"), Theirs("select id, d, s from z order by id"));
    EXPECT_EQ(Ours("select a, b, v from w order by a, b"), Theirs("select a, b, v from w order by a, b"));
  }

  // The file opened for several programs by two sessions of this one, in
  // place of the fixture's database, with short waits for locks.
  void OpenTwoSessions() {
    Db->Close();
    SetRetryWaitLimit(TRetryWaitLimit{20, 5});
    Mine = std::make_unique<components_test::TDiskDatabase>(true, File);
    Other = std::make_unique<components_test::TDiskDatabase>(true, File);
  }

  os_test::TScratchDir Scratch{"sql_kept_changes"};
  std::string File;
  std::unique_ptr<TABSDatabase> Db;
  sqlite3* Lite = nullptr;
  std::unique_ptr<components_test::TDiskDatabase> Mine, Other;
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
        BeginOrEnd(inTransaction, [&] { return pick(0, 1) == 0; });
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

// Kept UPDATEs that change, each of them, a column of another kind: the
// primary key, a unique column, a column of a plain index, a required
// column without an index, a memo. Rows are deleted and added between
// runs, transactions are committed and rolled back, a change that breaks a
// constraint is refused on both engines and leaves the row as it was; the
// table is compared with SQLite's throughout, after the file is opened
// again, and the file is checked.
TEST_F(KeptChanges, KeptUpdatesOfEveryKindOfColumnKeepRowsIndexesAndConstraints) {
  Both("create table m (id integer primary key, k integer unique, d integer, n integer not null, t memo)");
  Both("create index md on m (d)");
  for (int i = 1; i <= 30; ++i) {
    const std::string v = std::to_string(i);
    Both("insert into m values (" + v + ", " + v + ", " + std::to_string(i % 4) + ", " + v + ", 'text " + v + "')");
  }
  const auto same = [&] {
    const char* all = "select id, k, d, n, t from m order by id";
    EXPECT_EQ(Ours(all), Theirs(all));
    // Each index finds every row by its own key.
    const char* byK = "select k, id from m where k > 0 order by k";
    EXPECT_EQ(Ours(byK), Theirs(byK));
    for (int d = 0; d < 5; ++d) {
      const std::string byD = "select id from m where d = " + std::to_string(d) + " order by id";
      EXPECT_EQ(Ours(byD), Theirs(byD));
    }
  };
  const struct {
    const char* Set;  // the column the statement changes
    int Low, High;    // its new values
    bool Null;        // and NULL now and then
  } kinds[] = {{"id", 1, 45, false}, {"k", 1, 45, false}, {"d", 0, 4, true}, {"n", 0, 99, true}, {"t", 0, 9, true}};
  std::vector<std::unique_ptr<TABSQuery>> kept;
  for (const auto& k : kinds)
    kept.push_back(Query(std::string("update m set ") + k.Set + " = :v where id = :id"));
  auto drop = Query("delete from m where id = :id");
  std::mt19937 rng(77);
  auto pick = [&](int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(rng); };
  bool inTransaction = false;
  int refused = 0;
  for (int run = 0; run < 300; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    switch (pick(0, 9)) {
      case 0:
        Bind(*drop, "id", pick(1, 45));
        drop->ExecSQL();
        Lite3("delete from m where id = " + std::to_string(drop->ParamByName("id")->GetAsInteger()));
        break;
      case 1: {
        const std::string v = std::to_string(pick(46, 60));
        try {
          Query("insert into m values (" + v + ", " + v + ", 1, 1, 'new')")->ExecSQL();
          Lite3("insert into m values (" + v + ", " + v + ", 1, 1, 'new')");
        } catch (const EABSException&) {
          EXPECT_ANY_THROW(Lite3("insert into m values (" + v + ", " + v + ", 1, 1, 'new')"));
        }
        break;
      }
      case 2:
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
    const size_t which = static_cast<size_t>(pick(0, static_cast<int>(std::size(kinds)) - 1));
    const auto& kind = kinds[which];
    TABSQuery& q = *kept[which];
    const int id = pick(0, 48);
    const TValue v = kind.Null && pick(0, 12) == 0 ? TValue() : TValue(pick(kind.Low, kind.High));
    std::string value = Literal(v);
    TParam* p = q.ParamByName("v");
    if (kind.Set == std::string("t")) {
      // A text parameter, NULL or not.
      p->Clear();
      if (v) {
        value = "'memo " + std::to_string(*v) + "'";
        p->SetAsString("memo " + std::to_string(*v));
      } else {
        p->DataType = ftString;
      }
    } else {
      Bind(q, "v", v);
    }
    Bind(q, "id", id);
    const std::string sql = std::string("update m set ") + kind.Set + " = " + value + " where id = " + std::to_string(id);
    bool oursRefused = false;
    try {
      q.ExecSQL();
    } catch (const EABSException&) {
      oursRefused = true;
    }
    Int64 theirs = -1;
    try {
      theirs = Lite3(sql);
    } catch (const std::runtime_error&) {
    }
    ASSERT_EQ(oursRefused, theirs < 0) << sql;
    if (oursRefused)
      ++refused;
    else
      EXPECT_EQ(q.RowsAffected(), theirs) << sql;
    if (run % 15 == 0) same();
    if (HasFailure()) break;
  }
  EXPECT_GT(refused, 0) << "some changes broke a constraint";
  if (inTransaction) {
    Db->Commit(false);
    Lite3("commit");
  }
  same();
  for (auto& q : kept) q->Close();
  drop->Close();
  Db->Close();
  Db->Open();
  same();
  Db->Close();
  disk_test::CheckDatabaseContents(File);
}

// A value of a kept INSERT: its type as the application binds it (the
// parameter's declared type follows the value), or NULL of a type.
struct TInsertValue {
  TFieldType Type = ftInteger;
  bool Null = false;
  std::string Text;  // the value as SQLite reads it in a literal
};

void BindInsertValue(TABSQuery& Q, const char* Name, const TInsertValue& V) {
  TParam* p = Q.ParamByName(Name);
  p->Clear();
  p->DataType = ftUnknown;
  if (V.Null) {
    p->DataType = V.Type;
    return;
  }
  switch (V.Type) {
    case ftInteger: p->SetAsInteger(std::stoi(V.Text)); break;
    case ftSmallint: p->SetAsSmallInt(std::stoi(V.Text)); break;
    case ftLargeint: p->SetAsLargeInt(std::stoll(V.Text)); break;
    case ftFloat: p->SetAsFloat(std::stod(V.Text)); break;
    case ftMemo: p->SetAsMemo(V.Text.substr(1, V.Text.size() - 2)); break;
    default: p->SetAsString(V.Text.substr(1, V.Text.size() - 2)); break;
  }
}

// One kept INSERT with a field list runs on values whose types and nulls
// change from run to run, keys already there, a required field left NULL,
// while transactions begin, commit and roll back, an index comes and goes,
// a column is added, the table is dropped and made again with its columns
// in another order, and two parameters swap names: each run takes or
// refuses its row as SQLite does, the rows are SQLite's, a lookup through
// the index finds them, and the file is sound.
TEST_F(KeptChanges, AKeptInsertTakesEveryValueAndSeesEveryChangeBetweenItsRuns) {
  const char* const oursTable = "create table v (k integer, n integer not null, s varchar(8), m memo, "
                                "x integer default 5, primary key (k))";
  const char* const liteTable = "create table v (k integer primary key, n integer not null, s varchar(8), m text, "
                                "x integer default 5)";
  // The same columns in another order, the key last.
  const char* const oursOther = "create table v (m memo, s varchar(8), x integer default 5, n integer not null, "
                                "k integer, primary key (k))";
  const char* const liteOther = "create table v (m text, s varchar(8), x integer default 5, n integer not null, "
                                "k integer primary key)";
  Query(oursTable)->ExecSQL();
  Lite3(liteTable);
  auto insert = Query("insert into v (k, n, s, m) values (:k, :n, :s, :m)");
  std::mt19937 rng(4321);
  auto pick = [&](int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(rng); };
  auto number = [&](TFieldType Type) -> TInsertValue {
    const int n = pick(-300, 300);
    switch (pick(0, 9)) {
      case 0: return {Type, true, "NULL"};
      case 1: return {ftString, false, "'" + std::to_string(n) + "'"};
      case 2: return {ftFloat, false, std::to_string(n) + ".0"};
      case 3: return {ftLargeint, false, std::to_string(n)};
      case 4: return {ftSmallint, false, std::to_string(n)};
      default: return {ftInteger, false, std::to_string(n)};
    }
  };
  auto text = [&](TFieldType Type, size_t Longest) -> TInsertValue {
    switch (pick(0, 5)) {
      case 0: return {Type, true, "NULL"};
      case 1: return {ftInteger, false, std::to_string(pick(0, 9999))};
      default: {
        const auto length = static_cast<size_t>(pick(0, 7)) % Longest + 1;
        return {Type, false, "'" + std::string(length, static_cast<char>('a' + pick(0, 25))) + "'"};
      }
    }
  };
  bool inTransaction = false;
  bool indexed = false;
  bool other = false;
  bool widened = false;
  int taken = 0;
  for (int run = 0; run < 600; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    switch (pick(0, 29)) {
      case 0:
      case 1:
        BeginOrEnd(inTransaction, [&] { return pick(0, 1) == 0; });
        break;
      case 2:
        if (inTransaction) break;
        if (indexed) {
          Query("drop index v.vn")->ExecSQL();
          Lite3("drop index vn");
        } else {
          Both("create index vn on v (n)");
        }
        indexed = !indexed;
        break;
      case 3:
        if (inTransaction || widened) break;
        Query("alter table v add (y integer)")->ExecSQL();
        Lite3("alter table v add column y integer");
        widened = true;
        break;
      case 4:
        if (inTransaction) break;
        Both("drop table v");
        other = !other;
        Query(other ? oursOther : oursTable)->ExecSQL();
        Lite3(other ? liteOther : liteTable);
        indexed = widened = false;
        break;
      case 5: {
        // The application gives two parameters each other's names: each
        // token takes the value of the parameter that now has its name.
        TParam* n = insert->ParamByName("n");
        insert->ParamByName("s")->SetName("n");
        n->SetName("s");
        break;
      }
      default:
        break;
    }
    // Now and then a key already there.
    const TInsertValue k{ftInteger, false, std::to_string(pick(0, 9) == 0 ? pick(0, run) : run)};
    const TInsertValue n = number(ftInteger), s = text(ftString, 8), m = text(ftMemo, 200);
    BindInsertValue(*insert, "k", k);
    BindInsertValue(*insert, "n", n);
    BindInsertValue(*insert, "s", s);
    BindInsertValue(*insert, "m", m);
    bool ours = true;
    try {
      insert->ExecSQL();
    } catch (const std::exception&) {
      ours = false;
    }
    char* err = nullptr;
    const std::string sql =
        "insert into v (k, n, s, m) values (" + k.Text + ", " + n.Text + ", " + s.Text + ", " + m.Text + ")";
    const bool theirs = sqlite3_exec(Lite, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK;
    sqlite3_free(err);
    ASSERT_EQ(ours, theirs) << sql;
    if (ours) {
      EXPECT_EQ(insert->RowsAffected(), 1);
      ++taken;
    }
    if (run % 25 == 0 || (indexed && ours)) {
      const std::string all =
          widened ? "select k, n, s, m, x, y from v order by k" : "select k, n, s, m, x from v order by k";
      EXPECT_EQ(Ours(all), Theirs(all));
      if (ours && !n.Null) {
        const std::string at = "select k from v where n = " + n.Text + " order by k";
        EXPECT_EQ(Ours(at), Theirs(at));
      }
    }
    if (HasFailure()) break;
  }
  EXPECT_GT(taken, 300);
  if (inTransaction) {
    Db->Commit(false);
    Lite3("commit");
  }
  EXPECT_EQ(Ours("select k, n, s, m, x from v order by k"), Theirs("select k, n, s, m, x from v order by k"));
  insert->Close();
  Db->Close();
  disk_test::CheckDatabaseContents(File);
}

// A kept UPDATE and a kept lookup by the primary key, run on key values of
// every type a program binds (whole and fractional numbers, a number past
// the column's range, text, NULL), keys there and missing, the key itself
// changed by a kept UPDATE, with a rollback between runs and, on a file
// opened for several programs, another session changing, deleting and
// adding rows between runs: each run finds the row SQLite finds, the rows
// are SQLite's after the file is opened again, and the file is sound.
TEST_F(KeptChanges, AKeptChangeByKeyFindsItsRowOnEveryValueAndAfterOtherSessions) {
  OpenTwoSessions();
  components_test::TDiskDatabase& mine = *Mine;
  components_test::TDiskDatabase& other = *Other;
  auto kept = mine.Query("update z set d = d + :d where id = :id");
  auto rekey = mine.Query("update z set id = :n where id = :id");
  auto look = mine.Query("select id, d, s from z where id = :id");
  const auto same = [&](const components_test::TDiskDatabase& Db) {
    auto q = Db.Query("select id, d, s from z order by id");
    q->Open();
    EXPECT_EQ(ReadRows(*q), Theirs("select id, d, s from z order by id"));
  };
  // A statement of the other session, and SQLite's.
  const auto elsewhere = [&](const std::string& Sql) {
    other.Exec(Sql);
    Lite3(Sql);
  };
  // What happens before a run: the other session's change (mirrored in
  // SQLite), a transaction of this one begun or rolled back, or nothing.
  enum TBefore { None, OtherSets, OtherDeletes, OtherAdds, Begin, Rollback, Commit };
  const struct {
    TBefore Before;
    TInsertValue Id;  // the key the kept statements look for
    int Rekey;        // a new key for it (0: the key stays)
  } runs[] = {
      {None, {ftInteger, false, "5"}, 0},       {OtherSets, {ftInteger, false, "5"}, 0},
      {None, {ftFloat, false, "6"}, 0},         {None, {ftFloat, false, "6.5"}, 0},
      {None, {ftLargeint, false, "7"}, 0},      {None, {ftLargeint, false, "10000000005"}, 0},
      {None, {ftString, false, "'8'"}, 0},      {None, {ftInteger, true, ""}, 0},
      {None, {ftInteger, false, "99"}, 0},      {OtherDeletes, {ftInteger, false, "9"}, 0},
      {OtherAdds, {ftInteger, false, "77"}, 0}, {None, {ftInteger, false, "10"}, 60},
      {None, {ftInteger, false, "10"}, 0},      {None, {ftInteger, false, "60"}, 0},
      {Begin, {ftInteger, false, "11"}, 61},    {None, {ftInteger, false, "61"}, 0},
      {None, {ftInteger, false, "12"}, 0},      {Rollback, {ftInteger, false, "11"}, 0},
      {None, {ftInteger, false, "61"}, 0},      {OtherSets, {ftInteger, false, "12"}, 0},
      {Begin, {ftFloat, false, "12"}, 0},       {None, {ftInteger, false, "13"}, 13},
      {Commit, {ftInteger, false, "12"}, 0},    {None, {ftInteger, false, "77"}, 0},
  };
  int step = 0;
  bool inTransaction = false;
  for (const auto& r : runs) {
    SCOPED_TRACE("run " + std::to_string(step) + " on " + (r.Id.Null ? std::string("NULL") : r.Id.Text));
    const std::string id = r.Id.Null ? std::string("NULL") : r.Id.Text;
    switch (r.Before) {
      case OtherSets:
        elsewhere("update z set d = d + 1000 where id = " + id);
        break;
      case OtherDeletes:
        elsewhere("delete from z where id = " + id);
        break;
      case OtherAdds:
        elsewhere("insert into z values (" + id + ", 5, 'o')");
        break;
      case Begin:
        inTransaction = true;
        mine.Db->StartTransaction();
        Lite3("begin");
        break;
      case Rollback:
        inTransaction = false;
        mine.Db->Rollback();
        Lite3("rollback");
        break;
      case Commit:
        inTransaction = false;
        mine.Db->Commit(false);
        Lite3("commit");
        break;
      case None:
        break;
    }
    const Integer by = ++step;
    BindInsertValue(*kept, "id", r.Id);
    kept->ParamByName("d")->SetAsInteger(by);
    kept->ExecSQL();
    EXPECT_EQ(kept->RowsAffected(), Lite3("update z set d = d + " + std::to_string(by) + " where id = " + id));
    BindInsertValue(*look, "id", r.Id);
    look->Open();
    EXPECT_EQ(ReadRows(*look), Theirs("select id, d, s from z where id = " + id));
    look->Close();
    if (r.Rekey != 0) {
      BindInsertValue(*rekey, "id", r.Id);
      rekey->ParamByName("n")->SetAsInteger(r.Rekey);
      rekey->ExecSQL();
      EXPECT_EQ(rekey->RowsAffected(),
                Lite3("update z set id = " + std::to_string(r.Rekey) + " where id = " + id));
    }
    // The other session sees the changes once they are committed.
    same(inTransaction ? mine : other);
    if (HasFailure()) break;
  }
  kept->Close();
  rekey->Close();
  same(mine);
  mine.Db->Close();
  other.Db->Close();
  SetRetryWaitLimit(std::nullopt);
  Db->Open();
  const char* all = "select id, d, s from z order by id";
  EXPECT_EQ(Ours(all), Theirs(all));
  Db->Close();
  disk_test::CheckDatabaseContents(File);
}

// A kept change whose condition is one column equal to a value finds its
// rows through an index unique over that column alone, whatever the
// column's integer width and the index's direction; any other index, a key
// the column cannot hold (here each wraps to a row's key), a value of
// another kind or another comparison leaves the rows to the scan. Runs inside a transaction that
// is rolled back, then on their own, each against SQLite.
TEST_F(KeptChanges, AKeptChangeByAnIntegerKeyChangesTheRowsSQLiteDoesWhateverTheColumnAndIndex) {
  const struct {
    const char* Type;
    int Bits;  // of the column (64: no key wraps)
  } types[] = {{"SHORTINT", 8}, {"BYTE", 8}, {"SMALLINT", 16}, {"WORD", 16},
               {"INTEGER", 32}, {"CARDINAL", 32}, {"LARGEINT", 64}};
  const struct {
    const char* Key;    // the key clause of the table, or ""
    const char* Index;  // an index made after, or ""
    bool Unique;        // one row a key
  } indexes[] = {
      {", primary key (k)", "", true},
      {"", "create unique index qk on q (k desc)", true},
      {"", "create index qk on q (k)", false},
      {"", "create unique index qk on q (k, j)", false},
      {"", "", false},
  };
  for (const auto& type : types) {
    for (const auto& index : indexes) {
      SCOPED_TRACE(std::string(type.Type) + index.Key + " " + index.Index);
      Both(std::string("create table q (k ") + type.Type + ", j integer, v integer" + index.Key + ")");
      if (*index.Index != 0) Both(index.Index);
      std::vector<std::pair<int, int>> rows{{0, 1}, {1, 1}, {44, 1}, {127, 1}};
      if (!index.Unique) rows.insert(rows.end(), {{1, 2}, {44, 2}});
      for (const auto& [k, j] : rows)
        Both("insert into q values (" + std::to_string(k) + ", " + std::to_string(j) + ", " +
             std::to_string(k * 10 + j) + ")");
      const long long wrap = type.Bits < 64 ? 1LL << type.Bits : 0;
      const std::string high = std::to_string(44 + wrap), low = std::to_string(44 - wrap);
      const std::vector<TInsertValue> keys{
          {ftInteger, false, "44"}, {ftLargeint, false, high}, {ftLargeint, false, low}, {ftInteger, false, "1"},
          {ftInteger, false, "99"}, {ftInteger, true, ""},     {ftFloat, false, "127"},  {ftInteger, false, "0"}};
      auto add = Query("update q set v = v + :d where k = :k");
      auto twice = Query("update q set v = v * 2 where :k = k");
      auto above = Query("update q set v = v - 1 where k > :k");
      auto drop = Query("delete from q where k = :k");
      const auto same = [&] {
        const char* all = "select k, j, v from q order by k, j";
        EXPECT_EQ(Ours(all), Theirs(all));
      };
      for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0) {
          Db->StartTransaction();
          Lite3("begin");
        }
        int by = 0;
        for (const TInsertValue& key : keys) {
          const std::string k = key.Null ? std::string("NULL") : key.Text;
          SCOPED_TRACE("pass " + std::to_string(pass) + " key " + k);
          BindInsertValue(*add, "k", key);
          add->ParamByName("d")->SetAsInteger(++by);
          add->ExecSQL();
          EXPECT_EQ(add->RowsAffected(), Lite3("update q set v = v + " + std::to_string(by) + " where k = " + k));
          BindInsertValue(*twice, "k", key);
          twice->ExecSQL();
          EXPECT_EQ(twice->RowsAffected(), Lite3("update q set v = v * 2 where " + k + " = k"));
          BindInsertValue(*above, "k", key);
          above->ExecSQL();
          EXPECT_EQ(above->RowsAffected(), Lite3("update q set v = v - 1 where k > " + k));
          same();
        }
        if (pass == 0) {
          Db->Rollback();
          Lite3("rollback");
          same();
        }
      }
      for (const TInsertValue& key : {keys[1], keys[0], keys[3], keys[4]}) {
        SCOPED_TRACE("delete " + key.Text);
        BindInsertValue(*drop, "k", key);
        drop->ExecSQL();
        EXPECT_EQ(drop->RowsAffected(), Lite3("delete from q where k = " + key.Text));
        same();
      }
      for (auto* q : {add.get(), twice.get(), above.get(), drop.get()}) q->Close();
      Both("drop table q");
      if (HasFailure()) return;
    }
  }
  Db->Close();
  disk_test::CheckDatabaseContents(File);
}

// A kept INSERT whose parameters keep the types their first values gave
// them (SMALLINT, MEMO, INTEGER) while the program sets values of other
// kinds through them, as a form's code may: numbers for the memo, text or
// a fraction for a number, NULL, text again after NULL. Each such row, run
// twice, and the row of the first kinds after it, are stored as SQLite
// stores the same literals.
TEST_F(KeptChanges, AKeptInsertStoresValuesOfOtherKindsThanItsParametersAsSQLiteDoes) {
  Query("create table vk (k integer, sm smallint, m memo, n integer, primary key (k))")->ExecSQL();
  Lite3("create table vk (k integer primary key, sm smallint, m text, n integer)");
  auto kept = Query("insert into vk (k, sm, m, n) values (:k, :sm, :m, :n)");
  const auto param = [](TABSQuery& Q, const char* Name) { return Q.ParamByName(Name); };
  const char* const first = "3, 'zprava', 7";
  const struct {
    const char* What;
    std::function<void(TABSQuery&)> Change;
    std::string Values;  // sm, m, n as literals
  } cases[] = {
      {"the first kinds", [](TABSQuery&) {}, first},
      {"a number for the memo", [&](TABSQuery& Q) { param(Q, "m")->SetAsInteger(12); }, "3, '12', 7"},
      {"a large integer for the memo", [&](TABSQuery& Q) { param(Q, "m")->SetAsLargeInt(-5000000000); },
       "3, '-5000000000', 7"},
      {"a large integer for the smallint", [&](TABSQuery& Q) { param(Q, "sm")->SetAsLargeInt(-300); },
       "-300, 'zprava', 7"},
      {"a whole fraction for the integer", [&](TABSQuery& Q) { param(Q, "n")->SetAsFloat(21.0); }, "3, 'zprava', 21"},
      {"the text of a number for the smallint", [&](TABSQuery& Q) { param(Q, "sm")->SetAsString("12"); },
       "12, 'zprava', 7"},
      {"NULL for the memo and the integer",
       [&](TABSQuery& Q) {
         param(Q, "m")->Clear();
         param(Q, "n")->Clear();
       },
       "3, NULL, NULL"},
      {"a longer text for the memo", [&](TABSQuery& Q) { param(Q, "m")->SetAsString(std::string(300, 'z')); },
       "3, '" + std::string(300, 'z') + "', 7"},
  };
  Db->StartTransaction();
  Lite3("begin");
  int key = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    for (int run = 0; run < 3; ++run, ++key) {
      const bool changed = run < 2;
      param(*kept, "k")->SetAsInteger(key);
      param(*kept, "sm")->SetAsSmallInt(3);
      param(*kept, "m")->SetAsMemo("zprava");
      param(*kept, "n")->SetAsInteger(7);
      if (changed) c.Change(*kept);
      kept->ExecSQL();
      Lite3("insert into vk values (" + std::to_string(key) + ", " + (changed ? c.Values : first) + ")");
    }
    ASSERT_EQ(Ours("select * from vk order by k"), Theirs("select * from vk order by k"));
  }
  Db->Commit(false);
  Lite3("commit");
  EXPECT_EQ(Ours("select * from vk order by k"), Theirs("select * from vk order by k"));
  kept->Close();
  Db->Close();
  disk_test::CheckDatabaseContents(File);
}

// A kept INSERT that ran on many rows of the same types and names, in one
// transaction, then meets one change: a value its column cannot take
// though the parameter's declared type is the one it had (a number past a
// SMALLINT, a text too long, a text for a number or a date), a key already
// there, NULL for a required column, a parameter without a type, two
// parameters that swap names, one that moves in the list. Each run refuses
// with the error, or takes the row, that a query made afresh for it gives
// on a twin table, and the next run on good values goes on as before.
TEST_F(KeptChanges, AKeptInsertRefusesAfterManyRowsWhatAFreshQueryRefuses) {
  const char* const columns = " (k integer, sm smallint, s varchar(4), d date, m memo, n integer not null, "
                              "primary key (k))";
  Query(std::string("create table kb") + columns)->ExecSQL();
  Query(std::string("create table fb") + columns)->ExecSQL();
  const char* const insert = " (k, sm, s, d, m, n) values (:k, :sm, :s, :d, :m, :n)";
  auto kept = Query(std::string("insert into kb") + insert);
  const auto good = [](TABSQuery& Q, int Key) {
    Q.ParamByName("k")->SetAsInteger(Key);
    Q.ParamByName("sm")->SetAsSmallInt(Key % 300 - 150);
    Q.ParamByName("s")->SetAsString(std::to_string(Key % 1000));
    Q.ParamByName("d")->SetAsDate(40000 + Key);
    if (Key % 3 == 0) {
      Q.ParamByName("m")->Clear();
      Q.ParamByName("m")->DataType = ftMemo;
    } else {
      Q.ParamByName("m")->SetAsMemo("zprava " + std::to_string(Key));
    }
    Q.ParamByName("n")->SetAsInteger(Key * 7);
  };
  const auto param = [](TABSQuery& Q, const char* Name) { return Q.ParamByName(Name); };
  const struct {
    const char* What;
    std::function<void(TABSQuery&)> Change;
  } cases[] = {
      {"a SMALLINT past its range", [&](TABSQuery& Q) { param(Q, "sm")->SetAsInteger(40000); }},
      {"a SMALLINT past its range, as a large integer", [&](TABSQuery& Q) { param(Q, "sm")->SetAsLargeInt(-40000); }},
      {"a SMALLINT at its edge", [&](TABSQuery& Q) { param(Q, "sm")->SetAsInteger(-32768); }},
      {"a text too long for its column", [&](TABSQuery& Q) { param(Q, "s")->SetAsString("abcde"); }},
      {"a text for an integer", [&](TABSQuery& Q) { param(Q, "n")->SetAsString("x1"); }},
      {"a number as text for an integer", [&](TABSQuery& Q) { param(Q, "n")->SetAsString("12"); }},
      {"a text that is no date", [&](TABSQuery& Q) { param(Q, "d")->SetAsString("zadne datum"); }},
      {"a key already there", [&](TABSQuery& Q) { param(Q, "k")->SetAsInteger(1); }},
      {"NULL for a required column", [&](TABSQuery& Q) { param(Q, "n")->Clear(); }},
      {"a parameter without a type",
       [&](TABSQuery& Q) {
         param(Q, "sm")->Clear();
         param(Q, "sm")->DataType = ftUnknown;
       }},
      {"two parameters that swap names",
       [&](TABSQuery& Q) {
         TParam* s = param(Q, "s");
         param(Q, "m")->SetName("s");
         s->SetName("m");
       }},
      {"a parameter moved to the front", [&](TABSQuery& Q) { param(Q, "n")->SetIndex(0); }},
      {"a float for an integer", [&](TABSQuery& Q) { param(Q, "n")->SetAsFloat(21.0); }},
  };
  Db->StartTransaction();
  int key = 1;
  for (; key <= 50; ++key) {
    good(*kept, key);
    kept->ExecSQL();
  }
  Query(std::string("insert into fb select * from kb"))->ExecSQL();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // A refused row may cost the statement its parse: good rows first,
    // so that the change meets a statement bound again and again.
    for (int run = 0; run < 4; ++run, ++key) {
      const bool changed = run == 3;
      auto fresh = Query(std::string("insert into fb") + insert);
      std::string keptMessage, freshMessage;
      good(*kept, key);
      good(*fresh, key);
      if (changed) {
        c.Change(*kept);
        c.Change(*fresh);
      }
      const Integer keptCode = foundation_test::CodeOf([&] { kept->ExecSQL(); }, &keptMessage);
      const Integer freshCode = foundation_test::CodeOf([&] { fresh->ExecSQL(); }, &freshMessage);
      EXPECT_EQ(freshCode, keptCode);
      // The same words, but for the table's name.
      for (size_t at = keptMessage.find("kb"); at != std::string::npos; at = keptMessage.find("kb", at))
        keptMessage.replace(at, 2, "fb");
      EXPECT_EQ(freshMessage, keptMessage);
      // Good values are never refused.
      if (!changed) {
        EXPECT_EQ(0, keptCode);
      }
    }
    ASSERT_EQ(Ours("select * from fb order by k"), Ours("select * from kb order by k"));
  }
  Db->Commit(false);
  EXPECT_EQ(Ours("select * from fb order by k"), Ours("select * from kb order by k"));
  kept->Close();
  Db->Close();
  disk_test::CheckDatabaseContents(File);
}

}  // namespace

// A kept lookup keeps what it worked out for its condition from one run to
// the next (the conditions linked to the indexes and the index chosen) and
// only takes the parameters' new values. Before each run here this session
// or another changes what that was made from: a unique index made on the
// column and dropped (its values then repeat), a plain one in its place, an
// index over two columns, a column added; the same query object takes
// another condition every run, and a table's filter changes. Every answer
// is SQLite's.
TEST_F(KeptChanges, AKeptLookupChoosesAgainWhenTheIndexesOrItsConditionChange) {
  OpenTwoSessions();
  auto byD = Mine->Query("select id, d, s from z where d = :v");
  auto byDS = Mine->Query("select id, d, s from z where d = :v and s = :s");
  auto byId = Mine->Query("select id, d, s from z where id = :v");
  auto turns = Mine->Query("select id, d, s from z where id = :v");
  // A kept change by the same column, through its unique index while there
  // is one.
  auto mark = Mine->Query("update z set s = :s where d = :v");
  const char* turnConditions[] = {"id = :v", "d = :v", "d = :v and id > 0", "s = :s and d = :v"};
  auto filtered = Mine->Table("z");
  // Our rows in the order of their keys, as SQLite's are asked for.
  const auto byKeyOrder = [](TRows Rows) {
    std::sort(Rows.begin(), Rows.end(), [](const std::string& A, const std::string& B) {
      return std::stoi(A) < std::stoi(B);
    });
    return Rows;
  };
  enum TWho { Nobody, ByMine, ByOther };
  const struct {
    TWho Who;
    const char* Ours;
    const char* Theirs;
    int V;  // the value of d looked for (the key: V / 10)
  } runs[] = {
      {Nobody, "", "", 50},
      {Nobody, "", "", 60},
      {ByOther, "create unique index zdu on z (d)", "create unique index zdu on z (d)", 70},
      {Nobody, "", "", 80},
      {Nobody, "", "", 999},
      {ByOther, "drop index z.zdu", "drop index zdu", 90},
      {ByOther, "insert into z values (41, 90, 's6')", "insert into z values (41, 90, 's6')", 90},
      {Nobody, "", "", 100},
      {ByOther, "create index zd on z (d)", "create index zd on z (d)", 90},
      {ByOther, "insert into z values (42, 90, 's5')", "insert into z values (42, 90, 's5')", 90},
      {Nobody, "", "", 110},
      {ByMine, "drop index z.zd", "drop index zd", 90},
      {ByMine, "create unique index zdu on z (d, id)", "create unique index zdu on z (d, id)", 90},
      {Nobody, "", "", 120},
      {ByOther, "alter table z add (e integer)", "alter table z add column e integer", 130},
      {Nobody, "", "", 90},
      {ByOther, "drop index z.zdu", "drop index zdu", 140},
      {ByMine, "create unique index zdu on z (d)", "", 0},  // refused: 90 repeats
      {ByOther, "delete from z where id > 40", "delete from z where id > 40", 90},
      {ByMine, "create unique index zdu on z (d)", "create unique index zdu on z (d)", 90},
      {Nobody, "", "", 150},
  };
  int step = 0;
  for (const auto& r : runs) {
    SCOPED_TRACE("run " + std::to_string(step) + ": " + r.Ours);
    ++step;
    if (r.Who != Nobody) {
      const components_test::TDiskDatabase& by = r.Who == ByMine ? *Mine : *Other;
      if (*r.Theirs == '\0') {
        EXPECT_ANY_THROW(by.Exec(r.Ours));
        continue;
      }
      by.Exec(r.Ours);
      Lite3(r.Theirs);
    }
    const std::string v = std::to_string(r.V), key = std::to_string(r.V / 10);
    const std::string s = "'s" + std::to_string(r.V / 10 % 7) + "'";
    mark->ParamByName("s")->SetAsString("m" + std::to_string(step));
    mark->ParamByName("v")->SetAsInteger(r.V + 10);
    mark->ExecSQL();
    EXPECT_EQ(mark->RowsAffected(),
              Lite3("update z set s = 'm" + std::to_string(step) + "' where d = " + std::to_string(r.V + 10)));
    byD->ParamByName("v")->SetAsInteger(r.V);
    byD->Open();
    EXPECT_EQ(byKeyOrder(ReadRows(*byD)), Theirs("select id, d, s from z where d = " + v + " order by id"));
    byD->Close();
    byDS->ParamByName("v")->SetAsInteger(r.V);
    byDS->ParamByName("s")->SetAsString(s.substr(1, s.size() - 2));
    byDS->Open();
    EXPECT_EQ(byKeyOrder(ReadRows(*byDS)), Theirs("select id, d, s from z where d = " + v + " and s = " + s + " order by id"));
    byDS->Close();
    byId->ParamByName("v")->SetAsInteger(r.V / 10);
    byId->Open();
    EXPECT_EQ(ReadRows(*byId), Theirs("select id, d, s from z where id = " + key));
    byId->Close();
    // The same query object, another condition each run.
    const std::string condition = turnConditions[step % std::size(turnConditions)];
    turns->SQL()->SetText("select id, d, s from z where " + condition + " order by id");
    const bool byKey = condition == "id = :v";
    turns->ParamByName("v")->SetAsInteger(byKey ? r.V / 10 : r.V);
    if (turns->GetParams()->FindParam("s") != nullptr) turns->ParamByName("s")->SetAsString(s.substr(1, s.size() - 2));
    turns->Open();
    std::string lite = condition;
    lite.replace(lite.find(":v"), 2, byKey ? key : v);
    if (lite.find(":s") != std::string::npos) lite.replace(lite.find(":s"), 2, s);
    EXPECT_EQ(ReadRows(*turns), Theirs("select id, d, s from z where " + lite + " order by id"));
    turns->Close();
    // A table's filter on the value, set anew each run (the table is closed
    // between runs: the other session's changes of its columns wait for no
    // reader).
    filtered->Open();
    filtered->SetFilter("d = " + std::to_string(r.V + 10));
    filtered->SetFiltered(true);
    filtered->First();
    filtered->SetFiltered(false);
    filtered->SetFilter("d = " + v);
    filtered->SetFiltered(true);
    TRows shown;
    for (filtered->First(); !filtered->Eof(); filtered->Next())
      shown.push_back(filtered->FieldByName("id")->GetAsString() + "|" + filtered->FieldByName("d")->GetAsString() +
                      "|" + filtered->FieldByName("s")->GetAsString());
    filtered->Close();
    EXPECT_EQ(byKeyOrder(shown), Theirs("select id, d, s from z where d = " + v + " order by id"));
    if (HasFailure()) break;
  }
  for (auto* q : {byD.get(), byDS.get(), byId.get(), turns.get(), mark.get()}) q->Close();
  auto all = Mine->Query("select id, d, s from z order by id");
  all->Open();
  EXPECT_EQ(ReadRows(*all), Theirs("select id, d, s from z order by id"));
  all->Close();
  Mine->Db->Close();
  Other->Db->Close();
  SetRetryWaitLimit(std::nullopt);
  disk_test::CheckDatabaseContents(File);
}

// A kept change by a column finds its row through the column's unique index
// while there is one, on a file of this program alone: the index is made,
// dropped, made again under another number, replaced by a plain one and by
// one over two columns between runs, each run against SQLite.
TEST_F(KeptChanges, AKeptChangeByKeyTakesTheColumnsUniqueIndexAsItIsAtEachRun) {
  auto mark = Query("update z set s = :s where d = :v");
  const struct {
    const char* Ours;
    const char* Theirs;
  } changes[] = {
      {"create unique index zdu on z (d)", "create unique index zdu on z (d)"},
      {"", ""},
      {"drop index z.zdu", "drop index zdu"},
      {"insert into z values (41, 90, 'x')", "insert into z values (41, 90, 'x')"},
      {"create index zd on z (d)", "create index zd on z (d)"},
      {"drop index z.zd", "drop index zd"},
      {"delete from z where id = 41", "delete from z where id = 41"},
      {"create unique index zdu on z (d)", "create unique index zdu on z (d)"},
      {"create unique index zdi on z (d, id)", "create unique index zdi on z (d, id)"},
      {"drop index z.zdu", "drop index zdu"},
      {"create unique index zdu on z (d desc)", "create unique index zdu on z (d desc)"},
  };
  int step = 0;
  for (const auto& c : changes) {
    SCOPED_TRACE(std::string("after ") + c.Ours);
    if (*c.Ours != '\0') {
      Query(c.Ours)->ExecSQL();
      Lite3(c.Theirs);
    }
    // A value held once, one held twice while the unique index is gone,
    // one no row holds.
    for (int v : {30 + 10 * step, 90, 7}) {
      const std::string s = "m" + std::to_string(step) + "_" + std::to_string(v);
      mark->ParamByName("s")->SetAsString(s);
      mark->ParamByName("v")->SetAsInteger(v);
      mark->ExecSQL();
      EXPECT_EQ(mark->RowsAffected(), Lite3("update z set s = '" + s + "' where d = " + std::to_string(v)));
    }
    ++step;
    ExpectSameTables();
    if (HasFailure()) break;
  }
  mark->Close();
  Db->Close();
  disk_test::CheckDatabaseContents(File);
}
