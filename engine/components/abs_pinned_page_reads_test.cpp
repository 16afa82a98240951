// A table read a record at a time keeps the record page it stands on
// between its steps. Records ahead of it on that page are changed and
// deleted meanwhile: by statements, by another cursor and by another
// database component of this program (which shares its engine session),
// and by another program, inside transactions committed and rolled back.
// Each step shows the record exactly as SQLite shows it after the same
// statements, the walk passes every record once, and the file is sound
// afterwards.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/components/components_test_support.h"
#include "engine/components/sqlite_reference.h"
#include "engine/storage/disk/database_file.h"
#include "engine/storage/disk/disk_test_support.h"
#include "tools/file_checker/file_checker_expect.h"

namespace {

using components_test::TDiskDatabase;
using os_test::Spawn;
using os_test::TChild;
using sqlite_reference::LiteExec;
using sqlite_reference::LiteRows;
using sqlite_reference::TRows;

constexpr Integer kRows = 600;

// An SQLite connection to a file of the scratch folder.
struct TLite {
  explicit TLite(const std::string& File) {
    if (sqlite3_open(File.c_str(), &Db) != SQLITE_OK) throw std::runtime_error("no SQLite database");
    sqlite3_busy_timeout(Db, 2000);
  }
  ~TLite() { sqlite3_close(Db); }
  TLite(const TLite&) = delete;
  TLite& operator=(const TLite&) = delete;
  sqlite3* Db = nullptr;
};

std::string Insert(Integer K) {
  return "INSERT INTO T (K, V, Who) VALUES (" + std::to_string(K) + ", " + std::to_string(K) + ", 'row " +
         std::to_string(K) + "')";
}

// Table T, rows K = 1..kRows (V = K) added in key order, so that a walk in
// stored order meets them in that order, many to a page.
void Fill(const TDiskDatabase& Db, sqlite3* Lite) {
  const char* const create = "CREATE TABLE T (K INTEGER, V INTEGER, Who VARCHAR(20))";
  Db.Exec(create);
  LiteExec(Lite, create);
  Db.Db->StartTransaction();
  LiteExec(Lite, "BEGIN");
  for (Integer k = 1; k <= kRows; ++k) {
    Db.Exec(Insert(k));
    LiteExec(Lite, Insert(k));
  }
  Db.Db->Commit();
  LiteExec(Lite, "COMMIT");
}

// A walk through T in stored order, each step checked against the reader's
// SQLite connection.
class TWalk {
 public:
  TWalk(const TDiskDatabase& Db, sqlite3* Lite) : FTable(Db.Table("T")), FLite(Lite) {
    FTable->Open();
    Check("first");
  }
  void Next() {
    FTable->Next();
    if (!FTable->Eof()) Check("next");
  }
  void Prior() {
    FTable->Prior();
    Check("prior");
  }
  void NextTo(Integer K) {
    while (!FTable->Eof() && Key() < K) Next();
    ASSERT_EQ(Key(), K);
  }
  void ToEnd() {
    while (!FTable->Eof()) Next();
  }
  Integer Key() const { return FTable->FieldByName("K")->GetAsInteger(); }
  // Every key met, in order.
  std::vector<Integer> Keys;

 private:
  void Check(const char* Step) {
    ASSERT_FALSE(FTable->Eof()) << Step;
    const std::string k = std::to_string(Key());
    if (Keys.empty() || Keys.back() < Key()) Keys.push_back(Key());
    const TRows lite = LiteRows(FLite, "SELECT K, V, Who FROM T WHERE K = " + k);
    EXPECT_EQ(TRows{sqlite_reference::RowOf(*FTable)}, lite) << Step << " to K = " << k;
  }
  std::unique_ptr<TABSTable> FTable;
  sqlite3* FLite;
};

std::vector<Integer> LiteKeys(sqlite3* Lite) {
  std::vector<Integer> keys;
  for (const std::string& k : LiteRows(Lite, "SELECT K FROM T ORDER BY K")) keys.push_back(std::stoi(k));
  return keys;
}

TEST(PinnedPageReads, ChangesOnThePageBesideAWalkOfThisProgram) {
  TDiskDatabase db;
  TLite lite(db.FileName + ".sqlite");
  Fill(db, lite.Db);
  auto both = [&](const std::string& Sql) {
    db.Exec(Sql);
    LiteExec(lite.Db, Sql);
  };
  // Another database component of this program on the same file.
  TDiskDatabase otherDb(false, db.FileName);
  auto other = [&](const std::string& Sql) {
    otherDb.Exec(Sql);
    LiteExec(lite.Db, Sql);
  };
  auto otherRows = [&](const std::string& Sql) {
    auto q = otherDb.Query(Sql);
    q->Open();
    return sqlite_reference::ReadRows(*q);
  };

  TWalk walk(db, lite.Db);
  walk.NextTo(10);
  // A statement of the walk's session, committed at once.
  both("UPDATE T SET V = -11 WHERE K = 11");
  walk.Next();
  // Its transaction: seen while open, gone after the rollback.
  db.Db->StartTransaction();
  LiteExec(lite.Db, "BEGIN");
  both("UPDATE T SET V = -12, Who = 'rolled back' WHERE K = 12");
  walk.Next();
  // The other component reads the page meanwhile.
  const std::string near = "SELECT K, V, Who FROM T WHERE K >= 10 AND K <= 13 ORDER BY K";
  EXPECT_EQ(otherRows(near), LiteRows(lite.Db, near));
  walk.Next();
  walk.Prior();
  db.Db->Rollback();
  LiteExec(lite.Db, "ROLLBACK");
  walk.Prior();
  walk.Next();
  // A committed transaction that changes one record and deletes the next.
  db.Db->StartTransaction();
  LiteExec(lite.Db, "BEGIN");
  both("UPDATE T SET V = -13 WHERE K = 13");
  both("DELETE FROM T WHERE K = 14");
  db.Db->Commit();
  LiteExec(lite.Db, "COMMIT");
  walk.Next();
  walk.Next();
  ASSERT_EQ(walk.Key(), 15);
  // Another cursor of the session edits the next record.
  {
    auto editor = db.Table("T");
    editor->Open();
    ASSERT_TRUE(editor->Locate("K", Variant(Integer{16}), {}));
    editor->Edit();
    editor->FieldByName("V")->SetAsInteger(-16);
    editor->Post();
    LiteExec(lite.Db, "UPDATE T SET V = -16 WHERE K = 16");
  }
  walk.Next();
  // The other component changes the next records.
  other("UPDATE T SET V = -17, Who = 'other' WHERE K = 17");
  walk.Next();
  walk.Next();
  ASSERT_EQ(walk.Key(), 18);
  other("UPDATE T SET V = -19, Who = 'other' WHERE K = 19");
  other("DELETE FROM T WHERE K = 20");
  walk.Next();
  walk.Next();
  ASSERT_EQ(walk.Key(), 21);
  // Records the walk passed, changed behind it, and one far ahead.
  both("UPDATE T SET V = -5 WHERE K = 5");
  other("UPDATE T SET V = -500 WHERE K = 500");
  walk.Prior();
  walk.Next();
  walk.ToEnd();
  EXPECT_EQ(walk.Keys, LiteKeys(lite.Db));
  otherDb.Db->Close();
  db.Db->Close();
  file_checker::ExpectNoLeaks(file_checker::ExpectSoundContents(db.FileName));
}

// The same on a file several programs share: another program changes the
// records on the page the walk stands on, committed and rolled back.
TEST(PinnedPageReads, ChangesOnThePageBesideAWalkOfAnotherProgram) {
  SetRetryWaitLimit(TRetryWaitLimit{20, 5});
  os_test::TScratchDir dir("pinned_page_reads");
  const std::string file = dir / "shared.abs";
  const std::string liteFile = dir / "shared.sqlite";
  {
    TDiskDatabase db(false, file, true);
    TLite lite(liteFile);
    Fill(db, lite.Db);
  }
  // Forked before this program opens the file: nothing is shared. Each
  // byte asks for one change; SQLite's file gets the committed ones.
  auto child = Spawn([&](TChild& Parent) {
    TDiskDatabase db(true, file);
    TLite lite(liteFile);
    for (char step; (step = Parent.Receive()) != 'x';) {
      const bool commit = step == 'c';
      const Integer k = Parent.Receive();
      const std::string sql = "UPDATE T SET V = -" + std::to_string(k) + " WHERE K = " + std::to_string(k);
      db.Db->StartTransaction();
      db.Exec(sql);
      db.Exec("DELETE FROM T WHERE K = " + std::to_string(k + 1));
      if (commit) {
        db.Db->Commit();
        LiteExec(lite.Db, sql);
        LiteExec(lite.Db, "DELETE FROM T WHERE K = " + std::to_string(k + 1));
      } else {
        db.Db->Rollback();
      }
      Parent.Send('k');
    }
    return 0;
  });
  TDiskDatabase db(true, file);
  TLite lite(liteFile);
  TWalk walk(db, lite.Db);
  auto change = [&](char Step, Integer K) {
    child->Send(Step);
    child->Send(static_cast<char>(K));
    ASSERT_EQ(child->Receive(), 'k');
  };
  walk.NextTo(10);
  change('r', 11);
  walk.Next();
  walk.Next();
  ASSERT_EQ(walk.Key(), 12);
  change('c', 13);
  walk.Next();
  walk.Next();
  ASSERT_EQ(walk.Key(), 15);
  change('c', 16);
  walk.Prior();
  walk.Next();
  walk.Next();
  ASSERT_EQ(walk.Key(), 16);
  walk.ToEnd();
  EXPECT_EQ(walk.Keys, LiteKeys(lite.Db));
  child->Send('x');
  EXPECT_EQ(child->Wait(), 0);
  db.Db->Close();
  SetRetryWaitLimit(std::nullopt);
  file_checker::ExpectNoLeaks(file_checker::ExpectSoundContents(file));
}

}  // namespace
