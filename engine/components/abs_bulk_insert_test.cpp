// Rows loaded by one INSERT with parameters, run again for each row inside
// a transaction of a database file. Inside a transaction the table's
// counters (its record count, its autoincrement value) stay in memory from
// row to row and reach the file with the commit; so the rows, the counts and
// the autoincrement values that a commit stores, a rollback leaves, the
// loading session reads meanwhile and a new open finds must all be those
// SQLite keeps for the same statements, refused duplicates included, and the
// file stays sound.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <optional>
#include <string>

#include "engine/components/components_test_support.h"
#include "engine/components/sql_test_support.h"
#include "engine/foundation/own_error_codes.h"
#include "tools/file_checker/file_checker_expect.h"

namespace {

using components_test::CodeOf;
using components_test::TDiskDatabase;

const char* const kOurs = "CREATE TABLE b (id AUTOINC PRIMARY KEY, k INTEGER UNIQUE, s SMALLINT, note MEMO, d DATE)";
const char* const kLite =
    "CREATE TABLE b (id INTEGER PRIMARY KEY AUTOINCREMENT, k INTEGER UNIQUE, s SMALLINT, note TEXT, d TEXT)";
const char* const kInsert = "INSERT INTO b (k, s, note, d) VALUES (:k, :s, :note, :d)";
const char* const kSelect = "SELECT id, k, s, note, d FROM b ORDER BY id";
const char* const kCount = "SELECT COUNT(*) FROM b";
// After a rollback the autoincrement values handed out in the transaction
// are not handed out again (SQLite gives them again): the rows compare
// without them.
const char* const kValues = "SELECT k, s, note, d FROM b ORDER BY k";

// Row i of a load: every 40th repeats an earlier key, a fifth have no s, a
// third no note, a thirteenth no date. A date is bound with a time of day,
// which the column drops; every seventh time rounds to the next midnight
// (to the millisecond, as SQLite rounds a Julian day), and the row takes
// that next day.
struct TRow {
  Integer K;
  std::optional<Integer> S;
  std::optional<std::string> Note;
  std::optional<double> Date;  // a date-time number, days since 30 December 1899
};

TRow RowOf(Integer I) {
  TRow r;
  r.K = I % 40 == 39 ? (I - 13) * 7919 % 100000 : I * 7919 % 100000;
  if (I % 5 != 0) r.S = I % 300;
  if (I % 3 != 0) r.Note = "report " + std::to_string(I) + std::string(static_cast<size_t>(I % 60), 'x');
  if (I % 13 != 0) r.Date = 40000 + I % 500 + (I % 7 == 3 ? 1 - 0.3 / 86400000 : (I % 11) / 11.0);
  return r;
}

class TLite {
 public:
  TLite() {
    sqlite3_open(":memory:", &FDb);
    Exec(kLite);
    sqlite3_prepare_v2(FDb, "INSERT INTO b (k, s, note, d) VALUES (?, ?, ?, date(?))", -1, &FInsert, nullptr);
  }
  ~TLite() {
    sqlite3_finalize(FInsert);
    sqlite3_close(FDb);
  }
  TLite(const TLite&) = delete;
  TLite& operator=(const TLite&) = delete;
  void Exec(const char* Sql) { ASSERT_EQ(sqlite3_exec(FDb, Sql, nullptr, nullptr, nullptr), SQLITE_OK) << Sql; }
  // Whether SQLite took the row.
  bool Insert(const TRow& R) {
    sqlite3_reset(FInsert);
    sqlite3_bind_int(FInsert, 1, R.K);
    if (R.S) sqlite3_bind_int(FInsert, 2, *R.S);
    else sqlite3_bind_null(FInsert, 2);
    if (R.Note) sqlite3_bind_text(FInsert, 3, R.Note->data(), static_cast<int>(R.Note->size()), SQLITE_TRANSIENT);
    else sqlite3_bind_null(FInsert, 3);
    // The Julian day of the date-time number.
    if (R.Date) sqlite3_bind_double(FInsert, 4, *R.Date + 2415018.5);
    else sqlite3_bind_null(FInsert, 4);
    return sqlite3_step(FInsert) == SQLITE_DONE;
  }
  std::string Rows(const char* Sql) {
    std::string out;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(FDb, Sql, -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        if (i) out += '|';
        const unsigned char* t = sqlite3_column_text(st, i);
        out += t ? reinterpret_cast<const char*>(t) : "NULL";
      }
      out += '\n';
    }
    sqlite3_finalize(st);
    return out;
  }

 private:
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FInsert = nullptr;
};

std::string Rows(const TDiskDatabase& Db, const char* Sql) {
  auto q = Db.Query(Sql);
  q->Open();
  std::string out;
  for (const auto& row : sql_test::QueryRows(*q)) {
    for (size_t i = 0; i < row.size(); ++i) out += (i ? "|" : "") + row[i];
    out += '\n';
  }
  return out;
}

// Loads rows From..To-1 (Row(i) each) through one kept INSERT; each refusal
// must be a duplicate key (30320) exactly where SQLite refuses the row.
void Load(const TDiskDatabase& Db, TLite& Lite, Integer From, Integer To, TRow (*Row)(Integer) = RowOf) {
  auto q = Db.Query(kInsert);
  for (Integer i = From; i < To; ++i) {
    const TRow r = Row(i);
    TParams& p = *q->GetParams();
    p.ParamByName("k")->SetAsInteger(r.K);
    // A value, or NULL of the parameter's type.
    const auto bind = [&](const char* Name, TFieldType Type, bool Present, const auto& Set) {
      TParam* x = p.ParamByName(Name);
      if (Present) {
        Set(*x);
      } else {
        x->DataType = Type;
        x->Clear();
      }
    };
    bind("s", ftSmallint, r.S.has_value(), [&](TParam& x) { x.SetAsSmallInt(*r.S); });
    bind("note", ftMemo, r.Note.has_value(), [&](TParam& x) { x.SetAsMemo(*r.Note); });
    bind("d", ftDate, r.Date.has_value(), [&](TParam& x) { x.SetAsDate(*r.Date); });
    const bool taken = Lite.Insert(r);
    EXPECT_EQ(CodeOf([&] { q->ExecSQL(); }), taken ? 0 : 30320) << "row " << i;
  }
}

// A transaction ends by a commit, a rollback, or still open when the
// database closes (which undoes it, as SQLite's rollback does).
TEST(BulkInsert, ALoadInOneTransactionEndsAsSQLiteEndsItOnASoundFile) {
  enum class TEnd { Commit, Rollback, LeftOpen };
  for (const bool multiUser : {false, true}) {
    for (const TEnd end : {TEnd::Commit, TEnd::Rollback, TEnd::LeftOpen}) {
      const bool commit = end == TEnd::Commit;
      SCOPED_TRACE(std::string(multiUser ? "shared file" : "single user") +
                   (commit ? ", commit" : end == TEnd::Rollback ? ", rollback" : ", left open"));
      TLite lite;
      os_test::TScratchDir dir("bulk_insert");
      const std::string file = dir.Path + "/data.abs";
      {
        TDiskDatabase db(multiUser, file, true);
        db.Exec(kOurs);
        Load(db, lite, 0, 20);
        const std::string before = Rows(db, kSelect);

        db.Db->StartTransaction();
        lite.Exec("BEGIN");
        Load(db, lite, 20, 420);
        // The loading session counts its own rows before the commit.
        EXPECT_EQ(Rows(db, kCount), lite.Rows(kCount));
        if (multiUser) {
          // Another program on the file sees the table as it stood.
          TDiskDatabase other(true, file);
          EXPECT_EQ(Rows(other, kSelect), before);
        }
        if (commit) {
          db.Db->Commit();
          lite.Exec("COMMIT");
        } else if (end == TEnd::Rollback) {
          db.Db->Rollback();
          lite.Exec("ROLLBACK");
          EXPECT_EQ(Rows(db, kSelect), before);
        } else {
          lite.Exec("ROLLBACK");
        }
        db.Db->Close();
      }
      file_checker::ExpectNoLeaks(file_checker::ExpectSoundContents(file));
      // A new open reads the counters the file holds: the record count, and
      // the autoincrement values rows after the transaction take.
      const char* const compared = commit ? kSelect : kValues;
      TDiskDatabase again(multiUser, file);
      auto t = again.Table("b");
      t->Open();
      EXPECT_EQ(std::to_string(t->GetRecordCount()) + "\n", lite.Rows(kCount));
      t->Close();
      EXPECT_EQ(Rows(again, compared), lite.Rows(compared));
      Load(again, lite, 420, 430);
      EXPECT_EQ(Rows(again, compared), lite.Rows(compared));
      again.Db->Close();
      file_checker::ExpectNoLeaks(file_checker::ExpectSoundContents(file));
    }
  }
}

// Row i of a load in key order: key 10 i, every 97th repeating the one
// before it.
TRow InOrderRow(Integer I) {
  TRow r = RowOf(I);
  r.K = 10 * (I % 97 == 96 ? I - 1 : I);
  return r;
}

// A load in key order (each key goes after the last, across several index
// pages) with a change between two of its rows that adds, moves or removes
// keys of the table: every row after it must be refused exactly where SQLite
// refuses it, whether the change put its key before the load's next keys or
// past them, on a file of one program and on a shared one.
TEST(BulkInsert, AKeyAChangeLeftAmongOrPastTheKeysOfAnInOrderLoadIsRefusedAsSQLiteRefusesIt) {
  struct TCase {
    const char* Change;
    Integer Resume;  // the row the load goes on from
  };
  const TCase cases[] = {
      {"UPDATE b SET k = 12000 WHERE k = 6990", 700},  // the greatest key moved past the load's next ones
      {"UPDATE b SET k = 9000 WHERE k = 50", 700},     // a key from the middle moved past them
      {"UPDATE b SET k = 2 * k WHERE k >= 6000", 700},  // many keys moved among the load's next ones
      {"INSERT INTO b (k, s) VALUES (8000, 1)", 700},  // a row of another statement past them
      {"DELETE FROM b WHERE k = 6990", 699},           // the greatest key gone, and loaded again
  };
  for (const bool multiUser : {false, true}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(multiUser ? "shared file: " : "single user: ") + c.Change);
      TLite lite;
      os_test::TScratchDir dir("bulk_insert_in_order");
      const std::string file = dir.Path + "/data.abs";
      {
        TDiskDatabase db(multiUser, file, true);
        db.Exec(kOurs);
        db.Db->StartTransaction();
        lite.Exec("BEGIN");
        Load(db, lite, 0, 700, InOrderRow);
        db.Exec(c.Change);
        lite.Exec(c.Change);
        Load(db, lite, c.Resume, 1300, InOrderRow);
        EXPECT_EQ(Rows(db, kValues), lite.Rows(kValues));
        db.Db->Commit();
        lite.Exec("COMMIT");
        db.Db->Close();
      }
      file_checker::ExpectNoLeaks(file_checker::ExpectSoundContents(file));
      TDiskDatabase again(multiUser, file);
      EXPECT_EQ(Rows(again, kValues), lite.Rows(kValues));
      again.Db->Close();
    }
  }
}

}  // namespace

namespace {

// A kept INSERT whose parameters name the fields in another order than the
// table's, bound row after row with values of the fields' own types, with
// values that must be converted and checked, NULLs and values that do not
// fit: every row must end as SQLite keeps it (a value that does not fit
// refused as a CHECK refuses it there, with no autoincrement value used up),
// the fields it does not name taking their defaults.
TEST(BulkInsert, ParametersOfEveryKindGoIntoTheirFieldsAsSQLiteStoresThem) {
  const char* const ours =
      "CREATE TABLE c (id AUTOINC PRIMARY KEY, a INTEGER, s SMALLINT, t VARCHAR(6), n INTEGER DEFAULT 7, "
      "w SMALLINT DEFAULT -3)";
  const char* const lite =
      "CREATE TABLE c (id INTEGER PRIMARY KEY AUTOINCREMENT, a INTEGER CHECK (a BETWEEN -2147483648 AND 2147483647), "
      "s INTEGER CHECK (s BETWEEN -32768 AND 32767), t TEXT CHECK (length(t) <= 6), n INTEGER DEFAULT 7, "
      "w INTEGER DEFAULT -3)";
  const char* const insert = "INSERT INTO c (t, s, a) VALUES (:t, :s, :a)";
  const char* const select = "SELECT id, a, s, t, n, w FROM c ORDER BY id";
  // How row i binds each parameter: 0 its field's own type, 1 another type
  // that converts, 2 NULL, 3 a value that does not fit.
  struct TBinding {
    Integer A, S, T;
  };
  const TBinding bindings[] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 2}, {2, 2, 2}, {0, 3, 0},
                               {1, 1, 1}, {3, 0, 0}, {0, 0, 3}, {2, 0, 1}, {0, 2, 0}};
  for (const bool multiUser : {false, true}) {
    SCOPED_TRACE(multiUser ? "shared file" : "single user");
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    ASSERT_EQ(sqlite3_exec(db, lite, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO c (t, s, a) VALUES (?, ?, ?)", -1, &st, nullptr);
    TDiskDatabase oursDb(multiUser);
    oursDb.Exec(ours);
    oursDb.Db->StartTransaction();
    auto q = oursDb.Query(insert);
    for (Integer i = 0; i < 120; ++i) {
      const TBinding& b = bindings[i % 10];
      TParams& p = *q->GetParams();
      sqlite3_reset(st);
      // :a declared INTEGER, or LARGEINT (converted by the field); :s
      // SMALLINT, or INTEGER; :t a text, or a number (its text).
      const Int64 a = b.A == 3 ? 5000000000LL + i : i * 1009 - 40000;
      const Integer s = b.S == 3 ? 40000 + i : (b.S == 1 ? i * 37 - 2000 : i - 60);
      const std::string t =
          b.T == 3 ? "toolong" + std::to_string(i) : b.T == 1 ? std::to_string(i * 7) : "r" + std::to_string(i);
      TParam* pt = p.ParamByName("t");
      // An integer parameter declared Type, NULL when Value is absent, and
      // SQLite's parameter Slot alike.
      const auto bindInteger = [&](const char* Name, TFieldType Type, int Slot, std::optional<Int64> Value) {
        TParam* x = p.ParamByName(Name);
        x->DataType = Type;
        if (!Value) {
          x->Clear();
          sqlite3_bind_null(st, Slot);
          return;
        }
        x->SetAsLargeInt(*Value);
        sqlite3_bind_int64(st, Slot, *Value);
      };
      bindInteger("a", b.A == 0 || b.A == 2 ? ftInteger : ftLargeint, 3,
                  b.A == 2 ? std::nullopt : std::optional<Int64>(a));
      bindInteger("s", b.S == 0 || b.S == 2 ? ftSmallint : ftInteger, 2,
                  b.S == 2 ? std::nullopt : std::optional<Int64>(s));
      if (b.T == 2) {
        pt->DataType = ftString;
        pt->Clear();
        sqlite3_bind_null(st, 1);
      } else {
        if (b.T == 1) pt->SetAsInteger(i * 7);
        else pt->SetAsString(t);
        sqlite3_bind_text(st, 1, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      }
      const bool taken = sqlite3_step(st) == SQLITE_DONE;
      EXPECT_EQ(CodeOf([&] { q->ExecSQL(); }), taken ? 0 : abs_error::kValueDoesNotFit) << "row " << i;
    }
    oursDb.Db->Commit();
    std::string expected;
    sqlite3_stmt* rows = nullptr;
    sqlite3_prepare_v2(db, select, -1, &rows, nullptr);
    while (sqlite3_step(rows) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(rows); ++c) {
        const unsigned char* v = sqlite3_column_text(rows, c);
        expected += (c ? "|" : "") + std::string(v ? reinterpret_cast<const char*>(v) : "NULL");
      }
      expected += '\n';
    }
    sqlite3_finalize(rows);
    sqlite3_finalize(st);
    sqlite3_close(db);
    EXPECT_EQ(Rows(oursDb, select), expected);
  }
}

}  // namespace
