// The registry of database objects, the free-space flag of a database file,
// files of an older format, and what a table writes into a form resource.
#include "engine/components/abs_local_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>

#include "engine/components/components_test_support.h"
#include "engine/foundation/abs_exception.h"
#include "engine/storage/disk/database_format.h"
#include "platform/classes/form_writer.h"
#include "tools/file_checker/file_checker_expect.h"

namespace {

using components_test::TDiskDatabase;

TEST(LocalSessionRegistry, SessionsMatchTheObjectOfTheirFile) {
  os_test::TScratchDir dir;
  const std::string file = dir / "liga.abs";
  CreateDiskDatabaseFile(file, TABSPassword(), 4096, 8, 10);
  CreateDiskDatabaseFile(dir / "jina.abs", TABSPassword(), 4096, 8, 10);
  struct TCase {
    const char* Name;
    std::string File;
    const char* Expect;  // "file", "memory", "temp", "other"
  };
  const TCase cases[] = {
      {"A", file, "file"},
      {"B", dir.Path + "/./liga.abs", "file"},
      {"C", dir.Path + "/../" + dir.Path.substr(dir.Path.rfind('/') + 1) + "/liga.abs", "file"},
      {"D", dir / "jina.abs", "other"},
      {"MEMORY", "", "memory"},
      {"memory", "", "memory"},
      {"Temp", "", "temp"},
  };
  TABSLocalSession first;
  first.DatabaseName = "First";
  first.DatabaseFileName = file;
  first.SetConnected(true);
  TABSDatabaseData* fileObject = first.GetDatabaseData();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TABSLocalSession s;
    s.DatabaseName = c.Name;
    s.DatabaseFileName = c.File;
    TABSDatabaseData* found = FindDatabaseData(s);
    const std::string expect = c.Expect;
    if (expect == "file") {
      EXPECT_EQ(found, fileObject);
      EXPECT_TRUE(MatchesDatabase(s, *fileObject));
    } else if (expect == "memory") {
      EXPECT_EQ(found, GetMemoryDatabaseData());
      EXPECT_FALSE(MatchesDatabase(s, *fileObject));
    } else if (expect == "temp") {
      EXPECT_EQ(found, GetTemporaryDatabaseData());
    } else {
      EXPECT_EQ(found, nullptr) << "not open yet";
      TABSDatabaseData* made = GetDatabaseData(s);
      EXPECT_NE(made, fileObject);
      EXPECT_EQ(FindDatabaseData(s), made);
      EXPECT_FALSE(MatchesDatabase(s, *fileObject));
    }
  }
  // Creating a file another session has open is refused.
  try {
    CreateDiskDatabaseFile(file, TABSPassword(), 4096, 8, 10);
    ADD_FAILURE() << "created over an open file";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError, 20092);
  }
  // The last session gone, the object goes: the next connect reads the
  // file again.
  first.SetConnected(false);
  EXPECT_FALSE(DiskDatabaseDataExists(file));

  // A private manager lives apart from the global one.
  std::unique_ptr<TABSSessionComponentManager> own;
  CreatePrivateComponentManager(own);
  EXPECT_NE(own, nullptr);
  FreePrivateComponentManager(own);
  EXPECT_EQ(own, nullptr);
}

// A session lists the tables of its database and answers whether one
// exists also when it is not connected: it connects for the call only, and
// leaves no database object behind that no session holds.
TEST(LocalSessionRegistry, TableNamesWithoutAConnection) {
  TDiskDatabase db;
  db.Exec("CREATE TABLE Liga (ID INTEGER)");
  db.Exec("CREATE TABLE Zapasy (ID INTEGER)");
  db.Db.reset();
  ASSERT_FALSE(DiskDatabaseDataExists(db.FileName));

  TABSLocalSession s;
  s.DatabaseName = "Vysledky";
  s.DatabaseFileName = db.FileName;
  TStringList names;
  s.GetTableNames(names);
  EXPECT_EQ(names.Text(), "Liga\r\nZapasy\r\n");
  EXPECT_TRUE(s.TableExists("Zapasy"));
  EXPECT_FALSE(s.TableExists("Tymy"));
  EXPECT_FALSE(s.GetConnected());
  EXPECT_FALSE(DiskDatabaseDataExists(db.FileName));

  // With the file open in another session: the same object, still open after.
  TABSLocalSession other;
  other.DatabaseName = "Jiny";
  other.DatabaseFileName = db.FileName;
  other.SetConnected(true);
  EXPECT_TRUE(s.TableExists("Liga"));
  EXPECT_FALSE(s.GetConnected());
  EXPECT_TRUE(other.GetConnected());
  EXPECT_TRUE(DiskDatabaseDataExists(db.FileName));
  other.SetConnected(false);

  // A file that is not there is refused, and nothing is left registered.
  TABSLocalSession missing;
  missing.DatabaseName = "Nic";
  missing.DatabaseFileName = *db.Dir / "nic.abs";
  EXPECT_NE(0, components_test::CodeOf([&] { missing.TableExists("Liga"); }));
  EXPECT_FALSE(missing.GetConnected());
  EXPECT_FALSE(DiskDatabaseDataExists(missing.DatabaseFileName));
}

TEST(LocalSessionRegistry, FreeSpaceFlagOfTheFile) {
  TDiskDatabase db;
  TABSLocalSession* s = db.Db->GetHandle();
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->GetFreeSpaceFlag());
  s->SetFreeSpaceFlag(true);
  EXPECT_TRUE(s->GetFreeSpaceFlag());
  s->SetFreeSpaceFlag(false);
  EXPECT_FALSE(s->GetFreeSpaceFlag());
  TABSLocalSession memory;
  memory.DatabaseName = "MEMORY";
  memory.SetConnected(true);
  memory.SetFreeSpaceFlag(true);
  EXPECT_FALSE(memory.GetFreeSpaceFlag()) << "only a file keeps it";
  memory.SetConnected(false);
  // Commit without a transaction is refused.
  try {
    s->Commit(false);
    ADD_FAILURE() << "committed outside a transaction";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError, 20229);
  }
}

double FileVersion(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  char bytes[8];
  in.seekg(18);
  in.read(bytes, 8);
  double v;
  std::memcpy(&v, bytes, 8);
  return v;
}

void StoreVersion(const std::string& File, double Version) {
  std::fstream io(File, std::ios::binary | std::ios::in | std::ios::out);
  io.seekp(18);
  io.write(reinterpret_cast<const char*>(&Version), 8);
}

// A file of an older format is converted (copied whole into the current
// one) on connect, never without a word: a silent program converts only
// when its handler asks for it, and otherwise works on the file as it is.
// A version is read as its nearest hundredth, so a bit flipped low in the
// stored value makes no file an old one.
TEST(LocalSessionRegistry, AFileOfAnOlderFormatIsConvertedWhenTheProgramAsks) {
  const struct {
    const char* Name;
    double Stored;
    std::optional<bool> Answer;  // the handler's, when there is one
    bool Converted;
  } cases[] = {
      {"an older version, and the program asks for the conversion", 3.5, true, true},
      {"an older version, and the program declines", 3.5, false, false},
      {"an older version, and a silent program without a handler", 3.5, std::nullopt, false},
      {"the current version with its lowest bit flipped", std::nextafter(DatabaseFormatVersion, 0.0), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    os_test::TScratchDir dir;
    const std::string file = dir / "stara.abs";
    {
      TDiskDatabase db(false, file, true);
      db.Exec("CREATE TABLE Kluby (ID INTEGER, Nazev VARCHAR(20), Historie MEMO)");
      for (Integer i = 1; i <= 30; ++i)
        db.Exec("INSERT INTO Kluby VALUES (" + std::to_string(i) + ", 'Klub " + std::to_string(i) + "', '" +
                std::string(static_cast<size_t>(i * 20), 'h') + "')");
    }
    ASSERT_DOUBLE_EQ(FileVersion(file), DatabaseFormatVersion);
    StoreVersion(file, c.Stored);
    {
      TABSDatabase db(nullptr);
      db.SetDatabaseName("Stara");
      db.SetDatabaseFileName(file);
      db.SilentMode = true;
      bool asked = false;
      if (c.Answer)
        db.OnNeedRepair = [&](TObject*, bool& Convert) {
          asked = true;
          Convert = *c.Answer;
        };
      db.Open();
      EXPECT_EQ(asked, c.Answer.has_value() && c.Stored < 4);
      TABSQuery q(nullptr);
      q.SetDatabaseName("Stara");
      q.SQL()->SetText("SELECT COUNT(*) AS N, SUM(ID) AS S FROM Kluby");
      q.Open();
      EXPECT_EQ(q.FieldByName("N")->GetAsInteger(), 30);
      EXPECT_EQ(q.FieldByName("S")->GetAsInteger(), 30 * 31 / 2);
      q.Close();
      TABSTable t(nullptr);
      t.SetDatabaseName("Stara");
      t.SetTableName("Kluby");
      t.Open();
      t.Last();
      EXPECT_EQ(t.FieldByName("Historie")->GetAsString(), std::string(600, 'h'));
    }
    const double now = FileVersion(file);
    EXPECT_EQ(std::memcmp(&now, c.Converted ? &DatabaseFormatVersion : &c.Stored, 8), 0) << now;
    file_checker::ExpectSoundContents(file);
  }
}

TEST(LocalSessionRegistry, TableDefinitionsGoIntoTheFormResourceWithStoreDefs) {
  TComponent owner(nullptr);
  owner.SetName("Modul");
  auto* t = new TABSTable(&owner);
  t->SetName("Tabulka");
  t->SetTableName("Zapasy");
  t->GetFieldDefs()->Add("ID", ftInteger);
  t->GetIndexDefs()->Add("ByID", "ID", ixPrimary);
  t->GetExportToSqlOptions()->Data = true;
  std::string text = TWriter::WriteComponentRes(&owner);
  EXPECT_EQ(text.find("FieldDefs"), std::string::npos) << text;
  EXPECT_EQ(text.find("IndexDefs"), std::string::npos) << text;
  EXPECT_NE(text.find("ExportToSqlOptions.Data = True"), std::string::npos) << text;
  EXPECT_EQ(text.find("CurrentVersion"), std::string::npos) << text;
  t->StoreDefs = true;
  text = TWriter::WriteComponentRes(&owner);
  EXPECT_NE(text.find("FieldDefs"), std::string::npos) << text;
  EXPECT_NE(text.find("IndexDefs"), std::string::npos) << text;
  EXPECT_NE(text.find("StoreDefs = True"), std::string::npos) << text;
  EXPECT_EQ(t->GetCurrentVersion(), "4.84 ");
}

}  // namespace
