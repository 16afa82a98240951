// Databases at every kind of page size the engine accepts, from the
// smallest to 65535 bytes, with index keys at the largest size a page takes
// (and one byte more, refused when the index is created): rows inserted,
// some deleted, the file reopened, the rest deleted, and the file judged by
// the independent checker after each step. Creation refuses what it cannot
// serve before it writes anything, and a creation cut short leaves no file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>

#include "engine/storage/btree_key.h"
#include "engine/storage/disk/database_file.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_test_support.h"
#include "engine/storage/storage_test_support.h"
#include "platform/os/test_support.h"
#include "engine/foundation/own_error_codes.h"

using namespace storage_test;

namespace {

bool Exists(const std::string& Path) { return access(Path.c_str(), F_OK) == 0; }

Integer Create(const std::string& Name, Integer PageSize, Integer PagesPerExtent = 8, Integer MaxConnections = 4) {
  TABSDiskDatabaseData creator(Name);
  creator.PageSize = static_cast<Word>(PageSize);
  creator.PagesPerExtent = static_cast<Word>(PagesPerExtent);
  creator.MaxConnections = MaxConnections;
  return CodeOf([&] { creator.CreateDatabase(); });
}

TEST(DiskCreate, RefusesWhatItCannotServeBeforeWritingAnything) {
  os_test::TScratchDir dir;
  const std::string name = dir / "refused.abs";
  struct {
    Integer PageSize, PagesPerExtent, MaxConnections;
  } refused[] = {{41, 8, 4}, {50, 8, 4}, {MinimumPageSize - 1, 8, 4}, {4096, 0, 4}, {4096, 8, 0}, {4096, 8, -3}};
  for (const auto& r : refused) {
    SCOPED_TRACE(testing::Message() << r.PageSize << "/" << r.PagesPerExtent << "/" << r.MaxConnections);
    EXPECT_EQ(Create(name, r.PageSize, r.PagesPerExtent, r.MaxConnections), 20237);
    EXPECT_FALSE(Exists(name));
  }
  // A file of the name stays as it was.
  disk_test::WriteAll(name, {1, 2, 3});
  EXPECT_EQ(Create(name, 50), 20237);
  EXPECT_EQ(disk_test::ReadAll(name), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(Create(name, MinimumPageSize), 0);
  disk_test::ExpectNoLeaks(disk_test::CheckDatabaseContents(name));
}

// A write refused at any point of a creation (a full disk) leaves neither
// the half-made file nor a journal, unless it was one whose failure does no
// harm.
TEST(DiskCreate, ACreationCutShortLeavesNoFile) {
  os_test::TScratchDir dir;
  const std::string name = dir / "cut.abs";
  Integer writes = 0;
  SetFileWriteHook([&](const TABSDatabaseFile&, TABSFileOperation Op, Int64, Integer) {
    if (Op != TABSFileOperation::Flush) ++writes;
    return TABSFileFault{};
  });
  ASSERT_EQ(Create(name, 512), 0);
  const Integer total = writes;
  ASSERT_GT(total, 5);
  for (Integer refuse = 1; refuse <= total; ++refuse) {
    SCOPED_TRACE(refuse);
    std::remove(name.c_str());
    writes = 0;
    SetFileWriteHook([&](const TABSDatabaseFile&, TABSFileOperation Op, Int64, Integer) {
      if (Op != TABSFileOperation::Flush && ++writes == refuse) throw EABSException(10469, "disk full");
      return TABSFileFault{};
    });
    const Integer code = Create(name, 512);
    SetFileWriteHook({});
    if (code == 0) {
      // Emptying the journal after the change may fail harmlessly.
      disk_test::ExpectNoLeaks(disk_test::CheckDatabaseContents(name));
      continue;
    }
    EXPECT_EQ(code, 10469);
    EXPECT_FALSE(Exists(name));
    EXPECT_FALSE(Exists(name + "-journal"));
  }
  SetFileWriteHook({});
}

// The widest VARCHAR an index takes at a page size: three leaf entries of
// key (null byte and n + 1 stored bytes) and record id fit the page.
Integer WidestIndexedString(Integer PageSize) {
  return (PageSize - DiskPageHeaderSize - BTreePageHeaderSize) / MinIndexEntriesPerPage - RecordIdSize - 2;
}

class PageSizes : public ::testing::TestWithParam<Integer>, protected TDiskTableFile {
 protected:
  PageSizes() : TDiskTableFile("sizes.abs") {}
  void SetUp() override { ASSERT_EQ(Create(name, GetParam()), 0); }
  // Closes the file, checks it and opens it again (the table too, when
  // there is one).
  void Check(bool Table = true) {
    Close();
    disk_test::ExpectNoLeaks(disk_test::CheckDatabaseContents(name));
    Open();
    if (Table) cursor->OpenTable();
  }
  void Commit() {
    db->Commit(session.SessionID);
    session.Commit(false);
  }
  // Rows in index order through the index on S.
  std::multiset<std::string> Scan() {
    std::multiset<std::string> rows;
    cursor->SetIndexName("ByS");
    cursor->SetToBegin();
    while (cursor->GetRecord(nullptr, grmNext) == grOK) rows.insert(cursor->GetStr("S"));
    return rows;
  }
};

TEST_P(PageSizes, IndexesAtTheWidestKeyTakeRowsDeletesAndReopening) {
  constexpr Integer kRows = 300;
  const Integer pageSize = GetParam();
  const Integer widest = WidestIndexedString(pageSize);
  Open();
  // One byte more than the page takes is refused with the table, which
  // leaves nothing behind.
  {
    TTestCursor wide(*db, session, "Wide");
    TABSFieldDefs f;
    AddField(f, "S", aftString, std::max(widest + 1, 1));
    TABSIndexDefs i;
    AddIndex(i, "ByS", {{"S", false, false}});
    EXPECT_EQ(CodeOf([&] { wide.Create(f, i, TABSConstraintDefs()); }), abs_error::kIndexKeyTooLarge);
  }
  Check(false);
  TStringList tables;
  db->GetTablesList(tables);
  EXPECT_EQ(tables.GetCount(), 0);

  // At the widest key (a one-byte key where no string fits three times).
  const bool byteKey = widest < 1;
  TABSFieldDefs f;
  AddField(f, "K", aftInteger);
  AddField(f, "S", byteKey ? aftByte : aftString, byteKey ? 0 : widest);
  TABSIndexDefs i;
  AddIndex(i, "ByS", {{"S", false, false}});
  cursor->Create(f, i, TABSConstraintDefs());
  std::vector<Integer> keys(kRows);
  for (Integer k = 0; k < kRows; ++k) keys[static_cast<size_t>(k)] = k;
  std::shuffle(keys.begin(), keys.end(), std::mt19937(static_cast<unsigned>(pageSize)));
  std::map<Integer, std::string> model;
  auto value = [&](Integer k) {
    if (byteKey) return std::to_string(k % 256);
    std::string s = std::to_string(k);
    while (static_cast<Integer>(s.size()) < widest) s += static_cast<char>('a' + (s.size() + k) % 26);
    return s.substr(0, static_cast<size_t>(widest));
  };
  session.StartTransaction();
  for (Integer k : keys) {
    cursor->BeginInsert();
    cursor->SetInt("K", k);
    if (byteKey)
      cursor->SetInt("S", k % 256);
    else
      cursor->SetStr("S", value(k).c_str());
    cursor->PostRecord();
    model[k] = value(k);
  }
  Commit();
  auto expected = [&] {
    std::multiset<std::string> rows;
    for (const auto& [k, v] : model) rows.insert(v);
    return rows;
  };
  EXPECT_EQ(Scan(), expected());
  Check();

  // Every third row goes, then the file is reopened.
  session.StartTransaction();
  cursor->SetIndexName("");
  cursor->SetToBegin();
  while (cursor->GetRecord(nullptr, grmNext) == grOK)
    if (cursor->GetInt("K") % 3 == 0) {
      model.erase(cursor->GetInt("K"));
      cursor->DeleteRecord();
    }
  Commit();
  Check();
  EXPECT_EQ(Scan(), expected());

  // The rest goes too.
  session.StartTransaction();
  cursor->SetIndexName("");
  cursor->SetToBegin();
  while (cursor->GetRecord(nullptr, grmNext) == grOK) cursor->DeleteRecord();
  Commit();
  model.clear();
  EXPECT_EQ(Scan(), expected());
  Check();
  Close();
}

// The smallest page and its neighbours, pages whose index holds exactly
// three entries of some key, the powers of two and their neighbours, and
// the largest page.
INSTANTIATE_TEST_SUITE_P(Disk, PageSizes,
                         ::testing::Values(MinimumPageSize, MinimumPageSize + 1, MinimumPageSize + 3, 91, 100, 127,
                                           128, 129, 192, 255, 256, 511, 512, 1024, 4095, 4096, 4097, 8192, 16384,
                                           32768, 65534, 65535));

// The examples of degenerate trees: at these sizes an index on the wider
// column is refused when created, and one on the narrower stays shallow
// over thousands of ascending keys.
TEST(IndexKeySize, TooWideForThreeEntriesIsRefusedAtCreation) {
  struct {
    Integer PageSize, Refused, Accepted;
  } cases[] = {{4096, 1900, 1338}, {192, 40, 36}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.PageSize);
    EXPECT_EQ(WidestIndexedString(c.PageSize), c.Accepted);
    os_test::TScratchDir dir;
    const std::string name = dir / "keys.abs";
    ASSERT_EQ(Create(name, c.PageSize), 0);
    {
      TABSDiskDatabaseData db(name);
      TTestSession session;
      db.ConnectSession(&session);
      for (Integer width : {c.Refused, c.Accepted}) {
        TTestCursor t(db, session, ("T" + std::to_string(width)).c_str());
        TABSFieldDefs f;
        AddField(f, "S", aftString, width);
        TABSIndexDefs i;
        AddIndex(i, "ByS", {{"S", false, false}});
        const Integer code = CodeOf([&] { t.Create(f, i, TABSConstraintDefs()); });
        EXPECT_EQ(code, width == c.Refused ? abs_error::kIndexKeyTooLarge : 0);
        if (code != 0) continue;
        session.StartTransaction();
        for (Integer k = 0; k < 2000; ++k) {
          t.BeginInsert();
          const std::string v = std::string(5 - std::to_string(k).size(), '0') + std::to_string(k);
          t.SetStr("S", v.c_str());
          t.PostRecord();
        }
        db.Commit(session.SessionID);
        session.Commit(false);
      }
      db.DisconnectSession(&session);
    }
    disk_test::ExpectNoLeaks(disk_test::CheckDatabaseContents(name));
  }
}

}  // namespace
