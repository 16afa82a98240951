// The file checker of tools/file_checker against files the engine wrote:
// a sound file passes with its content accounted for, and each kind of
// damage (made by changing a few bytes of that file) is caught, or, for
// pages nothing reaches, listed as leaks without failing.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "engine/foundation/compression/compression.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_test_support.h"
#include "engine/storage/storage_test_support.h"
#include "platform/os/test_support.h"

using namespace storage_test;
using disk_test::Le16;
using disk_test::Le32;
using disk_test::PutLe32;

namespace {

constexpr Word kPageSize = 512;  // several levels of index for a few hundred rows
constexpr int64_t kDS = kPageSize - 40;
constexpr Integer kRows = 300;

// The messages of the failures that Run reports.
std::vector<std::string> FailuresOf(const std::function<void()>& Run) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    Run();
  }
  std::vector<std::string> messages;
  for (int i = 0; i < results.size(); ++i) messages.push_back(results.GetTestPartResult(i).message());
  return messages;
}

std::string Joined(const std::vector<std::string>& Lines) {
  std::string s;
  for (const std::string& l : Lines) s += l + "\n";
  return s;
}

// Table T (K integer, Name, a zlib memo, a plain blob) with indexes on K
// and Name, its rows holding shared and chained BLOBs; some rows deleted.
// Written once, then checked as written and in damaged copies.
class FileCheckerTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    Dir = new os_test::TScratchDir;
    Sound = *Dir / "sound.abs";
    {
      TABSDiskDatabaseData creator(Sound);
      creator.MaxConnections = 4;
      creator.PageSize = kPageSize;
      creator.CreateDatabase();
    }
    TABSDiskDatabaseData db(Sound);
    TTestSession session;
    db.ConnectSession(&session);
    {
      TTestCursor c(db, session, "T");
      TABSFieldDefs f;
      AddField(f, "K", aftInteger);
      AddField(f, "Name", aftString, 20);
      for (auto [name, type, algorithm] : {std::tuple{"Memo", aftMemo, CompressionAlgorithmZLIB},
                                           std::tuple{"Data", aftBlob, CompressionAlgorithmNone}}) {
        TABSFieldDef* blob = AddField(f, name, type);
        blob->BLOBCompressionAlgorithm = algorithm;
        blob->BLOBCompressionMode = 1;
        blob->BLOBBlockSize = 700;
      }
      TABSIndexDefs i;
      AddIndex(i, "ByK", {{"K", false, false}}, true);
      AddIndex(i, "ByName", {{"Name", false, true}});
      c.Create(f, i, TABSConstraintDefs());
      for (Integer k = 0; k < kRows; ++k) {
        c.BeginInsert();
        c.SetInt("K", k * 7 % kRows);
        c.SetStr("Name", ("n" + std::to_string(k * 13 % 97)).c_str());
        // Memo of up to 3000 letters; data of 0 (NULL), 100 (shared) or
        // 1500 (chained) bytes.
        const std::string memo(static_cast<size_t>(k * 37 % 3000), static_cast<char>('a' + k % 26));
        const std::string data(static_cast<size_t>(k % 3 * (k % 3 == 1 ? 100 : 750)), static_cast<char>(k));
        for (auto [field, value] : {std::pair{2, memo}, std::pair{3, data}}) {
          if (value.empty()) continue;
          auto s = c.OpenBlob(field, 0);
          s->WriteBuffer(value.data(), static_cast<Integer>(value.size()));
          c.CloseBlob(std::move(s));
        }
        c.PostRecord();
      }
      c.SetToBegin();
      for (Integer n = 0; c.GetRecord(nullptr, grmNext) == grOK; ++n)
        if (n % 4 == 0) c.DeleteRecord();
    }
    db.DisconnectSession(&session);
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  void SetUp() override {
    Bytes = disk_test::ReadAll(Sound);
    Facts = disk_test::CheckDatabaseContents(Sound);
  }

  // Page n of the image as it is being damaged.
  uint8_t* Page(int64_t n) { return Bytes.data() + Facts.PageArea + n * Facts.PageSize; }
  uint8_t* Data(int64_t n) { return Page(n) + 40; }
  // The pages that Owner reached, and among them the first that Pick likes.
  int64_t PageOf(const std::string& Owner, const std::function<bool(int64_t)>& Pick = nullptr) {
    for (const auto& [n, owner] : Facts.Owners)
      if (owner == Owner && (!Pick || Pick(n))) return n;
    ADD_FAILURE() << "no page of " << Owner;
    return -1;
  }
  // A tree page: leaf or not, with at least Entries entries.
  std::function<bool(int64_t)> TreePage(bool Leaf, int Entries = 1) {
    return [this, Leaf, Entries](int64_t n) { return (Data(n)[1] != 0) == Leaf && Le16(Data(n) + 14) >= Entries; };
  }
  uint8_t* TreeEntry(int64_t n, size_t i, size_t EntrySize) {
    return Data(n) + 18 + Le16(Data(n) + 16) + i * EntrySize;
  }
  // Slot s of record page n.
  uint8_t* Record(int64_t n, uint32_t s) {
    const auto& t = Facts.Tables.at(0);
    return Data(n) + (t.RecordsPerPage + 7) / 8 + size_t{s} * t.RecordSize;
  }

  disk_test::TFileFacts CheckDamaged(std::vector<std::string>& Failures) {
    const std::string damaged = *Dir / "damaged.abs";
    disk_test::WriteAll(damaged, Bytes);
    disk_test::TFileFacts f;
    Failures = FailuresOf([&] { f = disk_test::CheckDatabaseContents(damaged); });
    return f;
  }

  static os_test::TScratchDir* Dir;
  static std::string Sound;
  std::vector<uint8_t> Bytes;
  disk_test::TFileFacts Facts;
};
os_test::TScratchDir* FileCheckerTest::Dir = nullptr;
std::string FileCheckerTest::Sound;

TEST_F(FileCheckerTest, TheEngineFileIsSoundAndFullyAccountedFor) {
  std::vector<std::string> failures = FailuresOf([&] { disk_test::CheckDatabaseContents(Sound); });
  EXPECT_TRUE(failures.empty()) << Joined(failures);
  ASSERT_EQ(Facts.Tables.size(), 1u);
  const disk_test::TTableFacts& t = Facts.Tables[0];
  EXPECT_EQ(t.Name, "T");
  EXPECT_EQ(t.FieldCount, 4u);
  EXPECT_EQ(t.RecordSize, 1u + 4 + 21 + 6 + 6);
  EXPECT_EQ(t.RecordsPerPage, 8 * (kDS - 1) / (8 * 38 + 1));
  EXPECT_EQ(t.StoredRecords, kRows - kRows / 4);
  EXPECT_EQ(t.RecordCount, t.StoredRecords);
  EXPECT_GT(t.RecordPages.size(), 10u);
  EXPECT_GT(t.SharedBlobPages.size(), 5u);
  EXPECT_GT(t.SharedBlobs, 100);
  EXPECT_GT(t.ChainBlobs, 50);
  EXPECT_EQ(t.Indexes, (std::vector<std::string>{"ByK", "ByName"}));
  EXPECT_EQ(Facts.MaxConnections, 4u);
  EXPECT_TRUE(Facts.Leaks.empty());
  // Every used page has its owner: the system files, or the table.
  EXPECT_EQ(Facts.Owners.size(), Facts.UsedPages.size());
  EXPECT_EQ(Facts.Owners.size(), t.Pages.size() + 3);
}

// A database found behind other bytes of a file is walked the same.
TEST_F(FileCheckerTest, ADatabaseBehindOtherBytesIsWalkedFromItsStart) {
  std::vector<uint8_t> file(5000, 0x5A);
  file.insert(file.end(), Bytes.begin(), Bytes.end());
  const std::string behind = *Dir / "behind.abs";
  disk_test::WriteAll(behind, file);
  disk_test::TFileFacts f;
  const std::vector<std::string> failures = FailuresOf([&] { f = disk_test::CheckDatabaseContents(behind, 5000); });
  EXPECT_TRUE(failures.empty()) << Joined(failures);
  EXPECT_EQ(f.Owners, Facts.Owners);
}

// Each damage and a piece of the failure it must cause.
struct TDamage {
  const char* Name;
  std::function<void(FileCheckerTest&)> Make;
  const char* Expected;
};

TEST_F(FileCheckerTest, EachDamageIsCaught) {
  const std::string of = "table 'T' ";
  const TDamage cases[] = {
      {"a record page of another owner",
       [&](FileCheckerTest& t) {
         uint8_t* p = t.Page(*t.Facts.Tables[0].RecordPages.begin());
         PutLe32(p + 22, Le32(p + 22) + 1);
       },
       "names owner"},
      {"a page of the wrong type",
       [&](FileCheckerTest& t) { t.Page(*t.Facts.Tables[0].RecordPages.begin())[8] = 11; },
       "has type 11, wanted 10"},
      {"a broken sibling link",
       [&](FileCheckerTest& t) {
         const int64_t leaf = t.PageOf(of + "index 'ByK'", [&](int64_t n) {
           return t.TreePage(true)(n) && static_cast<int32_t>(Le32(t.Data(n) + 6)) != -1;
         });
         PutLe32(t.Data(leaf) + 6, 0xFFFFFFFF);
       },
       "its neighbours are"},
      {"a record page listed twice",
       [&](FileCheckerTest& t) {
         const int64_t leaf = t.PageOf(of + "record-page index", t.TreePage(true, 2));
         std::memcpy(t.TreeEntry(leaf, 1, 6), t.TreeEntry(leaf, 0, 6), 4);
       },
       "reached twice"},
      {"a file chain running into another file",
       [&](FileCheckerTest& t) { PutLe32(t.Page(t.PageOf(of + "counters")) + 10, t.PageOf(of + "metadata")); },
       "reached twice"},
      {"a bitmap holding a record its page-index entry does not count",
       [&](FileCheckerTest& t) {
         for (int64_t n : t.Facts.Tables[0].RecordPages) {
           uint8_t* bitmap = t.Data(n);
           for (uint32_t s = 0; s < t.Facts.Tables[0].RecordsPerPage; ++s)
             if ((bitmap[s / 8] >> (s % 8) & 1) == 0) return void(bitmap[s / 8] |= static_cast<uint8_t>(1 << (s % 8)));
         }
       },
       "its index entry says"},
      {"an index entry naming no record",
       [&](FileCheckerTest& t) { t.TreeEntry(t.PageOf(of + "index 'ByK'", t.TreePage(true)), 0, 11)[9] = 0xEE; },
       "which is not stored"},
      {"index keys out of order",
       [&](FileCheckerTest& t) {
         uint8_t* entries = t.TreeEntry(t.PageOf(of + "index 'ByK'", t.TreePage(true, 2)), 0, 11);
         std::swap_ranges(entries, entries + 11, entries + 11);
       },
       "out of order"},
      {"an index key that is not its record's",
       [&](FileCheckerTest& t) { t.TreeEntry(t.PageOf(of + "index 'ByName'", t.TreePage(true)), 0, 28)[1] ^= 1; },
       "holds a key the record does not give"},
      {"a separator above its child's keys",
       [&](FileCheckerTest& t) {
         uint8_t* separator = t.TreeEntry(t.PageOf(of + "index 'ByK'", t.TreePage(false, 2)), 1, 9);
         PutLe32(separator + 1, 0x7FFFFFFF);
       },
       "lies above the first key of its child"},
      {"a BLOB-page index entry miscounting its page",
       [&](FileCheckerTest& t) { t.TreeEntry(t.PageOf(of + "BLOB-page index", t.TreePage(true)), 0, 6)[4] ^= 1; },
       "its index entry says"},
      {"a chain's page list naming a page twice",
       [&](FileCheckerTest& t) {
         const int64_t first = t.PageOf(of + "BLOB chain");
         const uint8_t* info = t.Data(first) + 22;
         PutLe32(t.Data(Le32(info)) + Le16(info + 4) + 4, static_cast<uint32_t>(first));
       },
       "reached twice"},
      {"a compressed block that fails its check",
       [&](FileCheckerTest& t) {
         // The first memo on a shared page: its first block holds 1..700
         // bytes; the deflated ones follow the block's 20-byte header.
         for (int64_t n : t.Facts.Tables[0].SharedBlobPages) {
           uint8_t* h = t.Data(n) + 2;
           for (uint16_t i = 0; i < Le16(t.Data(n)); ++i, h += 22 + Le32(h + 6)) {
             const uint32_t size = Le32(h + 22 + 4);
             if (size >= 1 && size <= 700) return void(h[22 + 20 + 2] ^= 0x55);
           }
         }
       },
       ": block 0"},
      {"damaged metadata", [&](FileCheckerTest& t) { t.Data(t.PageOf(of + "metadata"))[10 + 8] ^= 0xFF; },
       "metadata does not"},
      {"a record page the maps call free",
       [&](FileCheckerTest& t) {
         const int64_t n = *t.Facts.Tables[0].RecordPages.begin();
         t.Data(0)[n / 8] &= static_cast<uint8_t>(~(1 << (n % 8)));
       },
       " holds a page of type 10 with write counter"},
  };
  for (const TDamage& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes = disk_test::ReadAll(Sound);
    c.Make(*this);
    std::vector<std::string> failures;
    CheckDamaged(failures);
    bool caught = false;
    for (const std::string& f : failures) caught = caught || f.find(c.Expected) != std::string::npos;
    EXPECT_TRUE(caught) << "wanted \"" << c.Expected << "\", got:\n" << Joined(failures);
  }
}

// Pages that nothing reaches are listed, not failed: a chain whose field
// was set NULL without freeing it, and a table the table list lost.
TEST_F(FileCheckerTest, UnreachablePagesAreListedAsLeaks) {
  const disk_test::TTableFacts& table = Facts.Tables.at(0);
  std::set<int64_t> chain;
  for (int64_t n : table.RecordPages) {
    for (uint32_t s = 0; s < table.RecordsPerPage && chain.empty(); ++s) {
      uint8_t* rec = Record(n, s);
      if ((Data(n)[s / 8] >> (s % 8) & 1) == 0 || (rec[0] & 8) != 0 || Le16(rec + 32 + 4) != 0xFFFF) continue;
      rec[0] |= 8;  // Data NULL
      const int64_t first = Le32(rec + 32);
      chain = {first, Le32(Data(first) + 22)};  // the first page, and the last, which holds the list
    }
    if (!chain.empty()) break;
  }
  ASSERT_FALSE(chain.empty());
  std::vector<std::string> failures;
  disk_test::TFileFacts f = CheckDamaged(failures);
  EXPECT_TRUE(failures.empty()) << Joined(failures);
  for (int64_t n : chain) EXPECT_EQ(f.Leaks.count(n), 1u) << n;
  EXPECT_EQ(f.Tables.at(0).ChainBlobs, table.ChainBlobs - 1);

  Bytes = disk_test::ReadAll(Sound);
  std::memset(Data(PageOf("the table list")) + 1, 0, 8);  // stored and uncompressed size
  f = CheckDamaged(failures);
  EXPECT_TRUE(failures.empty()) << Joined(failures);
  EXPECT_TRUE(f.Tables.empty());
  EXPECT_EQ(f.Leaks, table.Pages);
}

}  // namespace

namespace {

// The command-line checker: its verdict in the exit status, what it found
// in its output.
struct TToolRun {
  int Status = -1;
  std::string Output;
};
TToolRun RunChecker(const std::string& Arguments) {
  TToolRun run;
  const std::string command = std::string(VELTO_BINARY_DIR) + "/tools/velto_check_database " + Arguments;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return run;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) run.Output.append(buffer, n);
  const int status = pclose(p);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST_F(FileCheckerTest, TheCommandLineCheckerTellsSoundFromDamaged) {
  TToolRun run = RunChecker(Sound);
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_NE(run.Output.find(": sound;"), std::string::npos) << run.Output;

  Page(*Facts.Tables.at(0).RecordPages.begin())[8] = 11;
  const std::string damaged = *Dir / "damaged.abs";
  disk_test::WriteAll(damaged, Bytes);
  run = RunChecker(damaged + " " + Sound);
  EXPECT_EQ(run.Status, 1) << run.Output;
  EXPECT_NE(run.Output.find("damaged.abs: table 'T' record page: page"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("damaged.abs: DAMAGED;"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("sound.abs: sound;"), std::string::npos) << run.Output;

  EXPECT_EQ(RunChecker(*Dir / "missing.abs").Status, 2);
  EXPECT_EQ(RunChecker("--no-such-option " + Sound).Status, 2);
}

}  // namespace
