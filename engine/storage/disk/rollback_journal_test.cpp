// Journals beside a file whose change was cut short: the journal the change
// wrote undoes it; a journal of another file or change, or one that claims
// what does not fit the file (made with sound checksums, as a hostile or
// mixed-up file would be), is refused before anything is written, and the
// file and the journal stay as they are.
#include "engine/storage/disk/rollback_journal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <limits>

#include "engine/foundation/abs_exception_test_util.h"
#include "engine/foundation/own_error_codes.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/disk_test_support.h"
#include "engine/storage/disk/journal_test_support.h"
#include "platform/os/test_support.h"

namespace {

using disk_test::ReadAll;
using disk_test::WriteAll;
using foundation_test::CodeOf;
using journal_test::HeaderCopyOffset;
using journal_test::Le32;
using journal_test::PutLe32;
using journal_test::PutLe64;
using journal_test::StartSize;

constexpr uint32_t kPageSize = 256;
constexpr uint32_t kPageArea = 380;

void Seal(std::vector<uint8_t>& J) {
  journal_test::SealStart(J);
  journal_test::SealRecords(J, kPageSize);
}

// Where the first record holding a page image starts.
size_t FirstImage(const std::vector<uint8_t>& J) {
  size_t at = StartSize;
  while (static_cast<int32_t>(Le32(&J[at])) < 0) at += 8;
  return at;
}

// A record of PageNo holding the first image the journal holds.
void AppendRecord(std::vector<uint8_t>& J, int32_t PageNo) {
  const auto from = J.begin() + static_cast<std::ptrdiff_t>(FirstImage(J));
  std::vector<uint8_t> record(from, from + 8 + kPageSize);
  PutLe32(record.data(), static_cast<uint32_t>(PageNo));
  J.insert(J.end(), record.begin(), record.end());
  Seal(J);
}

// A record of a page free when the change began (Mark: -1 - the page's
// number), sealed with the others.
void AppendFreeRecord(std::vector<uint8_t>& J, int32_t Mark) {
  std::vector<uint8_t> record(8);
  PutLe32(record.data(), static_cast<uint32_t>(Mark));
  J.insert(J.end(), record.begin(), record.end());
}

// A manager that copies its database file and journal as they are once a
// commit has written its first page: what a process killed there leaves.
class TSnapshotManager : public TABSDiskPageManager {
 public:
  explicit TSnapshotManager(std::string Name) : FName(std::move(Name)) {}
  void InternalWrite(TABSPage* Page) override {
    TABSDiskPageManager::InternalWrite(Page);
    if (!Take) return;
    Take = false;
    File = ReadAll(FName);
    Journal = ReadAll(FName + "-journal");
  }
  bool Take = false;
  std::vector<uint8_t> File, Journal;

 private:
  std::string FName;
};

class RollbackJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRetryWaitLimit(TRetryWaitLimit{4500, 1});
    TABSDiskPageManager pm;
    pm.CreateDatabaseFile(name, {}, 4, kPageSize);
    for (Integer i = 0; i < 12; ++i) {
      TABSPage* p = pm.AddPage(SystemSessionID, ptFileSystemDirectory);
      std::memcpy(p->GetPageData(), "before", 6);
      pages.push_back(p->PageNo);
      pm.PutPage(p);
      pm.Commit(SystemSessionID);
    }
  }
  void TearDown() override { SetRetryWaitLimit(std::nullopt); }

  void Open(TABSDiskPageManager& pm, const std::string& File, bool MultiUser = false) {
    bool multiUser = MultiUser, repair = false, readOnly = false;
    pm.OpenDatabaseFile(File, {}, multiUser, false, repair, readOnly);
    EXPECT_FALSE(repair);
  }
  struct TImages {
    std::vector<uint8_t> File, Journal;
  };
  // The images a commit of File leaves when it stops after its first page:
  // three pages changed and a new one.
  TImages Crash(const std::string& File) {
    TSnapshotManager pm(File);
    Open(pm, File);
    for (size_t i = 3; i < 6; ++i) {
      TABSPage* p = pm.GetPage(1, pages[i], AnyPageType);
      std::memcpy(p->GetPageData(), "after!", 6);
      p->IsDirty = true;
      pm.PutPage(p);
    }
    pm.PutPage(pm.AddPage(1, ptTableList));
    pm.Take = true;
    pm.Commit(1);
    EXPECT_FALSE(pm.File.empty());
    EXPECT_EQ(pm.File[42], 1) << "State 1";
    return {pm.File, pm.Journal};
  }
  std::string Text(TABSDiskPageManager& pm, Integer PageNo) {
    TABSPage* p = pm.GetPage(1, PageNo, AnyPageType);
    std::string s(reinterpret_cast<char*>(p->GetPageData()), 6);
    pm.PutPage(p);
    return s;
  }

  os_test::TScratchDir dir{"velto_journal"};
  std::string name = dir / "db.abs";
  std::string journal = name + "-journal";
  std::vector<Integer> pages;
};

TEST_F(RollbackJournalTest, OnlyAJournalThatBelongsToTheFileAndFitsItIsPlayedBack) {
  const std::string copy = dir / "copy.abs";
  WriteAll(copy, ReadAll(name));
  const TImages a = Crash(name);
  const TImages b = Crash(copy);
  const uint32_t total = Le32(&a.Journal[HeaderCopyOffset + 30]);
  using TEdit = std::function<void(std::vector<uint8_t>& F, std::vector<uint8_t>& J)>;
  const struct {
    const char* Name;
    TEdit Edit;
    Integer Code;  // 0: the change is undone
  } cases[] = {
      {"the journal the change wrote", [](auto&, auto&) {}, 0},
      {"a file of an earlier version, whose header has no salt",
       [](auto& F, auto&) { PutLe32(&F[44], 0); }, 0},
      {"a file size of 380", [](auto&, auto& J) { PutLe64(&J[32], kPageArea); }, abs_error::kJournalDoesNotFit},
      {"a file size of 2^40", [](auto&, auto& J) { PutLe64(&J[32], uint64_t{1} << 40); },
       abs_error::kJournalDoesNotFit},
      {"a database start of 2^40", [](auto&, auto& J) { PutLe64(&J[16], uint64_t{1} << 40); },
       abs_error::kJournalDoesNotFit},
      {"a page area elsewhere", [](auto&, auto& J) { PutLe64(&J[24], kPageArea + kPageSize); },
       abs_error::kJournalDoesNotFit},
      {"a header copy with page size 41", [](auto&, auto& J) { J[HeaderCopyOffset + 26] = 41; },
       abs_error::kJournalDoesNotFit},
      {"a header copy of 2^31-1 pages", [](auto&, auto& J) { PutLe32(&J[HeaderCopyOffset + 30], 0x7FFFFFFF); },
       abs_error::kJournalDoesNotFit},
      {"a header copy of another signature", [](auto&, auto& J) { J[HeaderCopyOffset] = 'X'; },
       abs_error::kJournalDoesNotFit},
      {"pages beyond the file without their map pages",
       [&](auto&, auto& J) {
         PutLe32(&J[HeaderCopyOffset + 30], total + 3000);
         PutLe64(&J[32], kPageArea + uint64_t{total + 3000} * kPageSize);
       },
       abs_error::kJournalDoesNotFit},
      {"a page outside the page area", [&](auto&, auto& J) { AppendRecord(J, static_cast<int32_t>(total) + 3); },
       abs_error::kJournalDoesNotFit},
      {"a free page just past the size it restores",
       [&](auto&, auto& J) { AppendFreeRecord(J, -1 - static_cast<int32_t>(total)); }, abs_error::kJournalDoesNotFit},
      {"a free page of the lowest number a record holds",
       [](auto&, auto& J) { AppendFreeRecord(J, std::numeric_limits<int32_t>::min()); },
       abs_error::kJournalDoesNotFit},
      {"a page given back twice", [&](auto&, auto& J) { AppendRecord(J, static_cast<int32_t>(Le32(&J[FirstImage(J)]))); },
       abs_error::kJournalDoesNotFit},
      {"another change of the file", [](auto& F, auto&) { ++F[38]; }, abs_error::kJournalOfAnotherChange},
      {"the journal of another copy of the file, at the same change", [&](auto&, auto& J) { J = b.Journal; },
       abs_error::kJournalOfAnotherChange},
      {"a journal of an earlier version, without a salt",
       [](auto&, auto& J) {
         J[7] = '1';
         PutLe32(&J[12], 0);
       },
       abs_error::kJournalOfAnotherChange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> file = a.File, jrnl = a.Journal;
    c.Edit(file, jrnl);
    Seal(jrnl);
    WriteAll(name, file);
    WriteAll(journal, jrnl);
    TABSDiskPageManager pm;
    std::string message;
    EXPECT_EQ(CodeOf([&] { Open(pm, name); }, &message), c.Code) << message;
    if (c.Code == 0) {
      for (Integer no : pages) EXPECT_EQ(Text(pm, no), "before");
      pm.CloseDatabaseFile();
      disk_test::CheckDatabaseFile(name);
      EXPECT_NE(access(journal.c_str(), F_OK), 0) << "the played journal went with the close";
    } else {
      EXPECT_NE(message.find(journal), std::string::npos) << "the message names the journal";
      EXPECT_TRUE(ReadAll(name) == file) << "the file is unchanged";
      EXPECT_TRUE(ReadAll(journal) == jrnl) << "the journal is kept";
    }
  }
}

// A program that has the file open meets the journal at its next change:
// the change is refused, and nothing is written.
TEST_F(RollbackJournalTest, TheNextChangeOfAProgramWithTheFileOpenRefusesAJournalThatDoesNotFit) {
  const TImages a = Crash(name);
  std::vector<uint8_t> jrnl = a.Journal;
  PutLe64(&jrnl[32], kPageArea);
  Seal(jrnl);
  TABSDiskPageManager live;
  Open(live, name, true);
  WriteAll(name, a.File);
  WriteAll(journal, jrnl);
  TABSPage* p = live.GetPage(1, pages[0], AnyPageType);
  p->IsDirty = true;
  live.PutPage(p);
  EXPECT_EQ(CodeOf([&] { live.Commit(1); }), abs_error::kJournalDoesNotFit);
  EXPECT_EQ(live.DatabaseLockCount, 0);
  EXPECT_TRUE(ReadAll(name) == a.File);
  EXPECT_TRUE(ReadAll(journal) == jrnl);
}

// Every change draws a salt of its own, which the header carries from State
// 1 on and which starts the change's journal.
TEST_F(RollbackJournalTest, EveryChangeBindsItsJournalWithANewSalt) {
  const TImages first = Crash(name);
  const TImages second = Crash(name);
  for (const auto* s : {&first, &second}) {
    EXPECT_NE(Le32(&s->File[44]), 0u);
    EXPECT_EQ(Le32(&s->File[44]), Le32(&s->Journal[12]));
  }
  EXPECT_NE(Le32(&first.File[44]), Le32(&second.File[44]));
  EXPECT_EQ(Le32(&ReadAll(name)[44]), Le32(&second.File[44])) << "the completed change keeps its salt";
}

}  // namespace
