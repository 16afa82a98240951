/*
 * Tests copying between a memory table and a plain dataset, saving and loading through a stream
 * format, and keeping a table in a file. FillSource builds the rows for the copy test.
 * TMarkerFormat takes the place of a real format in the other tests: it logs each call in Steps
 * and writes a single line with the row count, so the tests can check call order, locking and file
 * contents without parsing data.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "memtable/mem_stream_format.h"
#include "memtable/mem_table.h"
#include "memtable/mem_test_support.h"
#include "platform/db/vector_dataset.h"
#include "platform/os/test_support.h"
#include "platform/rtl/file_utils.h"

using namespace memtest;

namespace {

// Declares three field definitions but creates field objects for two of them, and each row carries
// two values (T0 and 0, T1 and 1, and so on). The cursor is left on the first row.
void FillSource(TVectorDataSet& src, int rows) {
  src.GetFieldDefs()->Add("tym", ftString, 20);
  src.GetFieldDefs()->Add("bodu", ftInteger);
  src.GetFieldDefs()->Add("v", ftVariant);  // not accepted: dropped by the structure copy
  auto* tym = new TStringField(&src);
  tym->SetFieldName("tym");
  tym->SetSize(20);
  tym->SetDisplayLabel("Tým");
  tym->SetDataSet(&src);
  auto* bodu = new TIntegerField(&src);
  bodu->SetFieldName("bodu");
  bodu->SetDataSet(&src);
  src.Open();
  for (int i = 0; i < rows; ++i) src.AppendRecord({Variant("T" + std::to_string(i)), Variant(i)});
  src.First();
}

TEST(MemCopy, CopyFromDataSetTakesStructureRowsAndLimits) {
  std::unique_ptr<TVectorDataSet> srcOwner(new TVectorDataSet(nullptr));  // freed through delete: closes
  TVectorDataSet& src = *srcOwner;
  FillSource(src, 25);
  // Moves off the first row to T1, so the later position check can tell a restored cursor from one
  // merely reset to the start.
  src.Next();
  TzrkMemTable t(nullptr);
  try {
    t.CopyFromDataSet(&src, mtcpoStructure | mtcpoAppend);
    // FAIL returns from the test, so a missing exception is reported here and the copies below do
    // not run.
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_EQ(e.Message, "Cannot both append and copy structure.");
  }
  // The source has 25 rows, so the copy stops at 10 and the table must report that it was not
  // loaded completely.
  t.LoadLimit = 10;
  t.CopyFromDataSet(&src, mtcpoStructure | mtcpoProperties);
  EXPECT_TRUE(t.GetActive());
  EXPECT_EQ(t.GetFieldDefs()->GetCount(), 2);
  EXPECT_EQ(t.FieldByName("tym")->GetDisplayLabel(), "Tým");
  EXPECT_EQ(t.GetRecordCount(), 10);
  EXPECT_EQ(t.GetLoadCount(), 10);
  EXPECT_FALSE(t.GetLoadedCompletely());
  EXPECT_EQ(src.FieldByName("tym")->GetAsString(), "T1");  // the source is back where it was
  // A source of exactly LoadLimit rows was copied completely.
  std::unique_ptr<TVectorDataSet> tenOwner(new TVectorDataSet(nullptr));
  TVectorDataSet& ten = *tenOwner;
  FillSource(ten, 10);
  // With neither append nor structure requested, the ten new rows replace the ten already there:
  // the count stays 10 instead of reaching 20.
  t.CopyFromDataSet(&ten, 0);
  EXPECT_EQ(t.GetRecordCount(), 10);
  EXPECT_TRUE(t.GetLoadedCompletely());
  // A limit of -1 means no limit. All 25 source rows are appended to the 10 present, giving 35,
  // even though the source cursor stands on T1.
  t.LoadLimit = -1;
  t.CopyFromDataSet(&src, mtcpoAppend);
  EXPECT_EQ(t.GetRecordCount(), 35);
  EXPECT_TRUE(t.GetLoadedCompletely());
}

TEST(MemCopy, CopyToAndUpdateToDataSet) {
  TzrkMemTable t(nullptr);
  t.GetFieldDefs()->Add("tym", ftString, 20);
  t.GetFieldDefs()->Add("bodu", ftInteger);
  t.Open();
  t.AppendRecord({Variant("A"), Variant(1)});
  t.AppendRecord({Variant("B"), Variant(2)});
  std::unique_ptr<TVectorDataSet> destOwner(new TVectorDataSet(nullptr));
  TVectorDataSet& dest = *destOwner;
  dest.GetFieldDefs()->Add("tym", ftString, 20);
  dest.GetFieldDefs()->Add("bodu", ftInteger);
  t.CopyToDataSet(&dest, 0);
  EXPECT_FALSE(dest.GetActive());  // closed again as it was
  dest.Open();
  EXPECT_EQ(Column(&dest, "tym"), Names({"A", "B"}));
  // Changes A and adds C in the table alone, so the two updates below can tell editing matched
  // rows from adding missing ones.
  t.First();
  t.Edit();
  t.FieldByName("bodu")->SetAsInteger(10);
  t.Post();
  t.AppendRecord({Variant("C"), Variant(3)});
  t.UpdateToDataSet(&dest, "tym", mtufEdit);
  EXPECT_EQ(Column(&dest, "bodu"), Names({"10", "2"}));  // edited, nothing added
  // The default flags also add rows without a match, so C now arrives. A and B are matched by
  // "tym" and not duplicated.
  t.UpdateToDataSet(&dest, "tym");
  EXPECT_EQ(Column(&dest, "tym"), Names({"A", "B", "C"}));
}

// A format that writes one marker line per step, so the order of the steps
// and the file handling can be seen.
class TMarkerFormat : public TzrkCustomStreamFormat {
 public:
  explicit TMarkerFormat(TComponent* AOwner) : TzrkCustomStreamFormat(AOwner) {}
  std::vector<std::string> Steps;
  // Records the store's update lock as seen from inside the save, which lets a test prove that the
  // lock is held during this step.
  void SaveData(TzrkCustomMemTable* Table) override {
    Steps.push_back("SaveData locked=" + std::to_string(Table->Store()->GetUpdateLock()));
    const std::string line = "rows=" + std::to_string(Table->GetRecordCount()) + "\n";
    GetWorkStream()->WriteBuffer(line.data(), static_cast<Integer>(line.size()));
  }
  // Appends one fixed row and ignores the stream, so each load adds exactly one to the row count
  // whatever the file holds.
  void LoadData(TzrkCustomMemTable* Table) override {
    Steps.push_back("LoadData ignoreRO=" + std::to_string(Table->IgnoreReadOnly));
    Table->Append();
    Table->FieldByName("tym")->SetAsString("loaded");
    Table->Post();
  }
};

TEST(MemFormats, DefaultsStepsAndMissingFormat) {
  TMarkerFormat f(nullptr);
  const Byte expected[] = {3, 0, 0, 3, 3, 3, 3, 1, 1, 1, 0, 0, 0, 1, 1};
  for (int i = 0; i < mtfsCount; ++i) EXPECT_EQ(f.Sets[i], expected[i]) << i;
  EXPECT_EQ(f.GetVersion(), "1.00");
  EXPECT_STREQ(FieldKindName(fkInternalCalc), "InternalCalc");
  TzrkMemTable t(nullptr);
  t.GetFieldDefs()->Add("tym", ftString, 20);
  t.Open();
  const os_test::TScratchDir dir("memtable");
  const std::string path = dir / "noformat.xyz";
  try {
    t.SaveToFileWithFormat(path, nullptr);
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_EQ(e.Message, "No format specified.");
  }
  // The missing format has to be detected before the file is created, otherwise a failed save
  // would leave an empty file behind.
  EXPECT_FALSE(FileExists(path));
  TMemoryStream s;
  t.AppendRecord({Variant("x")});
  t.SaveToStreamWithFormat(&s, &f);
  EXPECT_EQ(std::string(static_cast<const char*>(s.Memory()), static_cast<std::size_t>(s.GetSize())), "rows=1\n");
  EXPECT_FALSE(t.Store()->GetUpdateLock());
  t.LoadFromStreamWithFormat(&s, &f);
  EXPECT_EQ(f.Steps, Names({"SaveData locked=1", "LoadData ignoreRO=1"}));
  // One row appended by the test plus one added by LoadData: loading through a format did not
  // empty the table first.
  EXPECT_EQ(t.GetRecordCount(), 2);
  EXPECT_FALSE(t.IgnoreReadOnly);
}

TEST(MemPersistence, SavesThroughATemporaryFileAndKeepsABackup) {
  namespace fs = std::filesystem;
  const os_test::TScratchDir scratch("memtable");
  const fs::path dir = scratch.Path;
  const std::string data = (dir / "data.xyz").string();
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // table opens the file.
  std::ofstream(data) << "old";
  std::ofstream((dir / "data.bak").string()) << "older";
  // Declared outside the block so that it outlives the table, which holds a pointer to it and
  // still saves through it on Close.
  TMarkerFormat f(nullptr);
  {
    TzrkMemTable t(nullptr);
    t.GetFieldDefs()->Add("tym", ftString, 20);
    t.PersistentFile = data;
    t.PersistentFormat = &f;
    t.PersistentBackup = true;
    t.PersistentBackupExt = ".bak";
    t.Persistent = true;
    t.Open();  // loads data.xyz through the format
    EXPECT_EQ(Column(&t, "tym"), Names({"loaded"}));
    t.AppendRecord({Variant("x")});
    t.Close();
  }
  auto read = [](const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // One loaded row and one appended row make two. The backup then holds the previous data file,
  // "old", and its former content "older" is gone.
  EXPECT_EQ(read(dir / "data.xyz"), "rows=2\n");
  EXPECT_EQ(read(dir / "data.bak"), "old");
  EXPECT_FALSE(fs::exists(dir / "data.$$$"));
}

}  // namespace
