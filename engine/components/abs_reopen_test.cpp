// A database file opened again: the table definitions and counters the
// program kept from an earlier open serve only the same file in the same
// state with the same password. Each test changes or swaps what a kept copy
// would describe between two opens and expects what a first open of the
// file shows.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "engine/components/components_test_support.h"
#include "engine/storage/disk/database_format.h"

namespace {

using components_test::CodeOf;
using components_test::TDiskDatabase;
using os_test::Spawn;
using os_test::TChild;

struct ReopenedFile : ::testing::Test {
  os_test::TScratchDir Dir{"abs_reopen"};
  std::string File = Dir / "liga.abs";

  // A new file with table T (K INTEGER) holding one row.
  void MakeFile(const std::string& Name) {
    TDiskDatabase db(false, Name, true);
    db.Exec("CREATE TABLE T (K INTEGER)");
    db.Exec("INSERT INTO T (K) VALUES (1)");
  }
  // T's columns, row count and indexes as an open of the file shows
  // them, through a table and through a query.
  static std::string Shape(const std::string& Name, bool MultiUser = false) {
    TDiskDatabase db(MultiUser, Name);
    auto t = db.Table("T");
    t->Open();
    std::string shape;
    for (Integer i = 0; i < t->FieldCount(); ++i) shape += t->GetFields()[i]->GetFieldName() + ",";
    shape += std::to_string(t->RecordCount());
    std::string indexes;
    const TIndexDefs* defs = t->PSGetIndexDefs();
    for (Integer i = 0; i < defs->GetCount(); ++i) indexes += " " + defs->GetItem(i)->GetName();
    auto q = db.Query("SELECT COUNT(*) AS N FROM T");
    q->Open();
    shape += "/" + std::to_string(q->FieldByName("N")->GetAsInteger());
    return shape + indexes;
  }
  static std::string Bytes(const std::string& Name) {
    std::ifstream in(Name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static Cardinal ChangeCounterOf(const std::string& Name) {
    TABSMainHeader header;
    std::ifstream(Name, std::ios::binary).read(reinterpret_cast<char*>(header.Bytes), MainHeaderSize);
    return header.GetChangeCounter();
  }
};

TEST_F(ReopenedFile, ATableChangedBetweenOpensShowsWhatChanged) {
  const auto inChild = [](const std::function<void()>& Body) {
    auto child = Spawn([&](TChild&) {
      Body();
      return 0;
    });
    ASSERT_EQ(child->Wait(), 0);
  };
  struct TCase {
    const char* What;
    bool ElsewhereInChild;
    const char* Sql;
    const char* Expected;
  } const cases[] = {
      {"a column added here", false, "ALTER TABLE T ADD (W INTEGER)", "K,W,1/1"},
      {"a column added by another program", true, "ALTER TABLE T ADD (W INTEGER)", "K,W,1/1"},
      {"an index made here", false, "CREATE INDEX ByK ON T (K)", "K,1/1 ByK"},
      {"an index made by another program", true, "CREATE INDEX ByK ON T (K)", "K,1/1 ByK"},
      {"rows added here", false, "", "K,301/301"},
      {"rows added by another program", true, "", "K,301/301"},
      {"the table made anew by another program", true, "DROP TABLE T; CREATE TABLE T (Z VARCHAR(5), K INTEGER)",
       "Z,K,0/0"},
  };
  for (bool multiUser : {false, true}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.What) + (multiUser ? ", shared file" : ""));
      std::filesystem::remove(File);
      MakeFile(File);
      EXPECT_EQ(Shape(File, multiUser), "K,1/1");
      EXPECT_EQ(Shape(File, multiUser), "K,1/1") << "opened again unchanged";
      const auto change = [&] {
        TDiskDatabase other(multiUser, File);
        std::string sql = c.Sql;
        // No statement: rows enough to take record pages of their own.
        if (sql.empty())
          for (Integer k = 2; k <= 301; ++k) other.Exec("INSERT INTO T (K) VALUES (" + std::to_string(k) + ")");
        for (size_t at; (at = sql.find("; ")) != std::string::npos; sql.erase(0, at + 2))
          other.Exec(sql.substr(0, at));
        if (!sql.empty()) other.Exec(sql);
      };
      if (c.ElsewhereInChild)
        inChild(change);
      else
        change();
      EXPECT_EQ(Shape(File, multiUser), c.Expected);
    }
  }
}

TEST_F(ReopenedFile, AnotherFileAtThePathShowsItsOwnTables) {
  // Twins: one file copied, then each changed alike, so that their headers
  // differ in the salt each change draws and nothing else that counts.
  const std::string twin = Dir / "dvojce.abs";
  struct TCase {
    const char* How;
    std::function<void(const std::string&, const std::string&)> Replace;
  } const cases[] = {
      {"renamed over it", [](const std::string& From, const std::string& To) { std::rename(From.c_str(), To.c_str()); }},
      {"written into it", [](const std::string& From, const std::string& To) {
         const std::string bytes = Bytes(From);
         std::ofstream out(To, std::ios::binary | std::ios::in | std::ios::out);
         out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.How);
    std::filesystem::remove(File);
    MakeFile(File);
    std::filesystem::copy_file(File, twin, std::filesystem::copy_options::overwrite_existing);
    TDiskDatabase(false, File).Exec("ALTER TABLE T ADD (W INTEGER)");
    TDiskDatabase(false, twin).Exec("ALTER TABLE T ADD (Z INTEGER)");
    ASSERT_EQ(ChangeCounterOf(File), ChangeCounterOf(twin));
    ASSERT_EQ(std::filesystem::file_size(File), std::filesystem::file_size(twin));
    EXPECT_EQ(Shape(File), "K,W,1/1");
    c.Replace(twin, File);
    EXPECT_EQ(Shape(File), "K,Z,1/1");
  }
}

TEST_F(ReopenedFile, AWrongPasswordIsRefusedAfterTheRightOneOpenedTheFile) {
  const auto open = [&](const AnsiString& Password, bool Create = false) {
    auto db = std::make_unique<TABSDatabase>(nullptr);
    db->SetDatabaseName("Tajna");
    db->SetDatabaseFileName(File);
    db->SilentMode = true;
    db->Password = Password;
    if (Create) db->CreateDatabase();
    db->Open();
    return db;
  };
  const auto columns = [](const AnsiString& Database) {
    TABSTable t(nullptr);
    t.SetDatabaseName(Database);
    t.SetTableName("T");
    t.Open();
    std::string shape;
    for (Integer i = 0; i < t.FieldCount(); ++i) shape += t.GetFields()[i]->GetFieldName() + ",";
    return shape + std::to_string(t.RecordCount());
  };
  {
    auto db = open("heslo", true);
    TABSQuery q(nullptr);
    q.SetDatabaseName("Tajna");
    q.SQL()->SetText("CREATE TABLE T (K INTEGER, Tajemstvi VARCHAR(20))");
    q.ExecSQL();
  }
  {
    auto db = open("heslo");
    EXPECT_EQ(columns("Tajna"), "K,Tajemstvi,0");
  }
  EXPECT_EQ(CodeOf([&] { open("spatne"); }), 30445);
  EXPECT_EQ(CodeOf([&] { open(""); }), 30445);
  auto db = open("heslo");
  EXPECT_EQ(columns("Tajna"), "K,Tajemstvi,0") << "the right password still opens it";
}

}  // namespace
