#include "engine/storage/disk/disk_page_manager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "engine/foundation/abs_exception_test_util.h"
#include "engine/foundation/compression/crc32.h"
#include "engine/foundation/own_error_codes.h"
#include "engine/storage/disk/disk_test_support.h"
#include "engine/storage/disk/free_space_manager.h"
#include "engine/storage/page.h"
#include "platform/os/file_api.h"
#include "platform/os/test_support.h"
#include "platform/os/windows_error.h"
#include "platform/rtl/random.h"

namespace {

using disk_test::CheckDatabaseFile;
using disk_test::ReadAll;
using disk_test::WriteAll;
using os_test::TChild;
using os_test::TScratchDir;

using foundation_test::CodeOf;

std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

struct TOpenResult {
  bool MultiUser, RepairNeeded, ReadOnly;
};

class DiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRetryWaitLimit(TRetryWaitLimit{4500, 1});
    SetRandSeed(12345);
  }
  void TearDown() override { SetRetryWaitLimit(std::nullopt); }

  void Create(TABSDiskPageManager& pm, Word PageSize = 256, Word PagesPerExtent = 4,
              const TABSPassword& Password = {}) {
    pm.CreateDatabaseFile(name, Password, PagesPerExtent, PageSize);
  }
  TOpenResult Open(TABSDiskPageManager& pm, const TABSPassword& Password = {}, bool MultiUser = false,
                   bool Exclusive = false, const std::string& File = "") {
    TOpenResult r{MultiUser, false, false};
    pm.OpenDatabaseFile(File.empty() ? name : File, Password, r.MultiUser, Exclusive, r.RepairNeeded,
                        r.ReadOnly);
    return r;
  }
  // Adds a committed page of the given type whose data starts with Text.
  Integer AddCommitted(TABSDiskPageManager& pm, Word Type, const std::string& Text,
                       Cardinal Session = SystemSessionID) {
    TABSPage* p = pm.AddPage(Session, Type);
    std::memcpy(p->GetPageData(), Text.data(), Text.size());
    Integer no = p->PageNo;
    pm.PutPage(p);
    pm.Commit(Session);
    return no;
  }
  std::string Data(TABSDiskPageManager& pm, Integer PageNo, size_t Len, Cardinal Session = 1) {
    TABSPage* p = pm.GetPage(Session, PageNo, AnyPageType);
    std::string s(reinterpret_cast<char*>(p->GetPageData()), Len);
    pm.PutPage(p);
    return s;
  }

  TScratchDir dir;
  std::string name = dir / "db.abs";
};

// The header, crypto block and object-id block of a new file without a
// password, written out from the format tables.
std::vector<uint8_t> ExpectedNewFile(uint16_t PageSize, uint16_t PagesPerExtent) {
  std::vector<uint8_t> b = Hex(
      "56 55 44 30 41 56 4F 56 49 5A 41 44 49 52 41 52"  // "VUD0AVOVIZADIRAR"
      "4C 00"                                             // crypto block offset 76
      "5C 8F C2 F5 28 5C 13 40");                         // 4.84
  b.push_back(static_cast<uint8_t>(PageSize));
  b.push_back(static_cast<uint8_t>(PageSize >> 8));
  b.push_back(static_cast<uint8_t>(PagesPerExtent));
  b.push_back(static_cast<uint8_t>(PagesPerExtent >> 8));
  auto rest = Hex(
      "00 00 00 00"   // TotalPageCount
      "FF FF FF FF"   // LastUsedPage -1
      "00 00 00 00"   // ChangeCounter
      "02 00");       // State 2, not encrypted
  b.insert(b.end(), rest.begin(), rest.end());
  b.resize(76, 0);  // reserved
  b.push_back(0x18);  // crypto block size 280
  b.push_back(0x01);
  b.resize(76 + 280, 0);
  b.push_back(20);  // object-id block length
  b.push_back(0);
  b.resize(76 + 280 + 20 + 4, 0);  // reserved, counter 0
  return b;
}

TEST_F(DiskTest, ANewFileIsByteExact) {
  {
    TABSDiskPageManager pm;
    Create(pm, 256, 4);
  }
  EXPECT_EQ(ReadAll(name), ExpectedNewFile(256, 4));
}

TEST_F(DiskTest, TheFirstPagesAreByteExact) {
  {
    TABSDiskPageManager pm;
    Create(pm, 256, 4);
    EXPECT_EQ(AddCommitted(pm, ptFileSystemDirectory, "dir"), SystemDirectoryPageNo);
  }
  std::vector<uint8_t> file = ReadAll(name);
  ASSERT_EQ(file.size(), 380u + 6 * 256);
  std::vector<uint8_t> expected = ExpectedNewFile(256, 4);
  // TotalPageCount 6, LastUsedPage 2, two changes (the allocation and the
  // commit), State 2.
  auto patch = Hex("06 00 00 00 02 00 00 00 02 00 00 00 02 00");
  std::copy(patch.begin(), patch.end(), expected.begin() + 30);
  // The salt the last change drew.
  EXPECT_NE(disk_test::U32(file, 44), 0u);
  std::fill(file.begin() + 44, file.begin() + 48, 0);
  auto pageHeader = [](uint16_t Type) {
    std::vector<uint8_t> h = Hex("41 42 53 50 00 00 00 00");  // "ABSP", counter (checked apart)
    h.push_back(static_cast<uint8_t>(Type));
    h.push_back(0);
    auto tail = Hex(
        "FF FF FF FF"  // next page
        "00 00 00 00"  // data CRC: none on plain pages
        "00 00 00 00"  // reserved, cipher id, reserved
        "FF FF FF FF"  // owner
        "FF FF FF FF"  // reserved -1
        "00 00"        // reserved
        "00 00 00 00 00 00 00 00");
    h.insert(h.end(), tail.begin(), tail.end());
    return h;
  };
  auto page = [&](uint16_t Type, std::vector<uint8_t> Data) {
    std::vector<uint8_t> p = pageHeader(Type);
    p.insert(p.end(), Data.begin(), Data.end());
    p.resize(256, 0);
    return p;
  };
  auto append = [&](const std::vector<uint8_t>& p) { expected.insert(expected.end(), p.begin(), p.end()); };
  append(page(3, {0x07}));             // PFS: pages 0, 1, 2 used
  append(page(2, {0x01}));             // EAM: extent 0 (pages 0-3) partly used
  append(page(4, {'d', 'i', 'r'}));    // the system directory's first page
  append(std::vector<uint8_t>(768, 0));  // grown, never written
  for (size_t n = 0; n < 3; ++n) {
    size_t at = 380 + n * 256 + 4;
    uint32_t counter = disk_test::U32(file, at);
    EXPECT_GE(counter, 1u) << "page " << n;
    EXPECT_LE(counter, 0x3FFFFFFFu) << "page " << n;
    std::fill(file.begin() + at, file.begin() + at + 4, 0);
  }
  EXPECT_EQ(file, expected);
  CheckDatabaseFile(name);
}

TEST_F(DiskTest, ADatabaseInsideALargerFileOpensAtItsStart) {
  {
    TABSDiskPageManager pm;
    Create(pm, 256, 4);
    AddCommitted(pm, ptFileSystemDirectory, "directory");
  }
  std::vector<uint8_t> db = ReadAll(name);
  // A decoy: the signature without crypto block offset 76 is skipped.
  std::vector<uint8_t> decoy(db.begin(), db.begin() + 16);
  decoy.push_back(77);
  decoy.push_back(0);
  struct Case {
    size_t start;
    bool withDecoy;
  };
  for (Case c : {Case{0, false}, Case{100, true}, Case{9983, false}, Case{9990, false}, Case{9984, true},
                 Case{25000, true}}) {
    SCOPED_TRACE(c.start);
    std::vector<uint8_t> file(c.start, 'x');
    if (c.withDecoy) std::copy(decoy.begin(), decoy.end(), file.begin() + c.start / 3);
    file.insert(file.end(), db.begin(), db.end());
    std::string path = dir / ("at" + std::to_string(c.start) + ".exe");
    WriteAll(path, file);
    {
      TABSDiskPageManager pm;
      TOpenResult r = Open(pm, {}, true, false, path);
      EXPECT_FALSE(r.RepairNeeded);
      EXPECT_EQ(pm.HeaderOffset, static_cast<Int64>(c.start));
      EXPECT_EQ(Data(pm, 2, 9), "directory");
      AddCommitted(pm, ptTableList, "more", 1);  // grows and writes at S-relative places
      // The open took byte 4 for a moment and let it go (another process can
      // open too); the database lock is at S + 4 and free.
      TChild child([&](TChild&) {
        SetRetryWaitLimit(TRetryWaitLimit{1, 0});
        TABSDiskPageManager other;
        try {
          Open(other, {}, true, false, path);
        } catch (...) {
          return 1;
        }
        return other.LockDatabase() ? 0 : 2;
      });
      EXPECT_EQ(child.Wait(), 0);
    }
    disk_test::TFileFacts facts = CheckDatabaseFile(path, c.start);
    EXPECT_EQ(facts.UsedPages, (std::set<int64_t>{2, 3}));
    std::vector<uint8_t> after = ReadAll(path);
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + c.start, after.begin())) << "the prefix is kept";
  }
}

TEST_F(DiskTest, OpenRefusesWhatIsNotADatabaseAndFlagsRepair) {
  std::string msg;
  WriteAll(name, std::vector<uint8_t>(50000, 'Q'));
  TABSDiskPageManager pm;
  EXPECT_EQ(CodeOf([&] { Open(pm); }, &msg), 10470);
  EXPECT_EQ(msg,
            "Invalid file format. Found signature: 'QQQQQQQQQQQQQQQQ', expected: 'VUD0AVOVIZADIRAR' - Native "
            "error: 10470");
  EXPECT_FALSE(pm.IsOpen());
  WriteAll(name, {'a', 'b', 'c'});
  EXPECT_EQ(CodeOf([&] { Open(pm); }, &msg), 10470);
  EXPECT_NE(msg.find("Found signature: 'abc'"), std::string::npos) << msg;

  {
    TABSDiskPageManager creator;
    Create(creator, 256, 4);
  }
  std::vector<uint8_t> good = ReadAll(name);
  struct Case {
    double version;
    uint8_t state;
    bool repair;
  };
  for (Case c : {Case{4.84, 2, false}, Case{2.99, 2, false}, Case{2.98, 2, true}, Case{4.84, 1, true},
                 Case{NAN, 2, true}}) {
    SCOPED_TRACE(c.version);
    std::vector<uint8_t> file = good;
    std::memcpy(file.data() + 18, &c.version, 8);
    file[42] = c.state;
    WriteAll(name, file);
    TABSDiskPageManager reader;
    EXPECT_EQ(Open(reader).RepairNeeded, c.repair);
  }
  std::vector<uint8_t> bad = good;
  bad[76] = 0x17;  // crypto block size 279
  WriteAll(name, bad);
  EXPECT_EQ(CodeOf([&] { Open(pm); }), 20237);
  bad = good;
  bad[26] = 40;  // PageSize 40: no room for data
  bad[27] = 0;
  WriteAll(name, bad);
  EXPECT_EQ(CodeOf([&] { Open(pm); }), 20237);
}

TEST_F(DiskTest, PasswordCheckForEveryCipher) {
  for (Byte id = 0; id < CryptoAlgorithmCount; ++id) {
    SCOPED_TRACE(static_cast<int>(id));
    {
      TABSDiskPageManager pm;
      Create(pm, 512, 4, TABSPassword{"heslo", id});
      AddCommitted(pm, ptFileSystemDirectory, "secret text");
    }
    std::vector<uint8_t> file = ReadAll(name);
    EXPECT_EQ(file[43], 255);
    EXPECT_EQ(file[76 + 2], id);
    // The check bytes are stored enciphered; their plain CRC must not match.
    EXPECT_NE(CalcCRC32(0, file.data() + 80, 256), disk_test::U32(file, 76 + 260));
    {
      TABSDiskPageManager pm;
      TABSPassword pw{"heslo", static_cast<Byte>((id + 1) % 8)};  // the file's cipher id wins
      Open(pm, pw);
      EXPECT_EQ(pm.GetPassword().CryptoAlgorithm, id);
      EXPECT_EQ(Data(pm, 2, 11), "secret text");
    }
    TABSDiskPageManager wrong;
    EXPECT_EQ(CodeOf([&] { Open(wrong, TABSPassword{"Heslo", id}); }), 30445);
    EXPECT_EQ(CodeOf([&] { Open(wrong); }), 30445);
  }
  // A database without password opens with one.
  {
    TABSDiskPageManager pm;
    Create(pm);
  }
  TABSDiskPageManager pm;
  EXPECT_NO_THROW(Open(pm, TABSPassword{"whatever", 3}));
}

TEST_F(DiskTest, EncryptedPagesOnDiskPlainInTheCacheAndCheckedByCRC) {
  const TABSPassword pw{"heslo", 0};
  Integer pageNo;
  {
    TABSDiskPageManager pm;
    Create(pm, 512, 4, pw);
    pageNo = AddCommitted(pm, ptFileSystemDirectory, "plain words");
    EXPECT_EQ(Data(pm, pageNo, 11), "plain words");  // the cached copy is plain
    TABSPage* p = pm.GetPage(1, pageNo, AnyPageType);
    EXPECT_EQ(p->GetDataCRC(), CalcCRC32(0, p->GetPageData(), 512 - 40));
    pm.PutPage(p);
  }
  std::vector<uint8_t> file = ReadAll(name);
  size_t page = 380 + pageNo * 512;
  EXPECT_EQ(std::string(file.begin() + page, file.begin() + page + 4), "ABSP");  // headers stay plain
  EXPECT_EQ(std::string(file.begin() + page + 40, file.begin() + page + 51).find("plain"), std::string::npos);
  EXPECT_EQ(file[380 + 40], 0x07) << "PFS pages are plain";
  EXPECT_EQ(file[380 + 512 + 40], 0x01) << "EAM pages are plain";
  {
    TABSDiskPageManager pm;
    Open(pm, pw);
    EXPECT_EQ(Data(pm, pageNo, 11), "plain words");
  }
  file[page + 300] ^= 0x10;
  WriteAll(name, file);
  TABSDiskPageManager pm;
  Open(pm, pw);
  std::string msg;
  EXPECT_EQ(CodeOf([&] { pm.GetPage(1, pageNo, AnyPageType); }, &msg), 30446);
  EXPECT_EQ(msg, "Decrypt page error. Check CRC failed. PageNo: 2 - Native error: 30446");
  EXPECT_EQ(CodeOf([&] { pm.GetPage(1, pageNo, AnyPageType); }), 30446) << "not cached after failing";
}

TEST_F(DiskTest, PlainPagesCarryNoDataCRC) {
  Integer pageNo;
  {
    TABSDiskPageManager pm;
    Create(pm);
    pageNo = AddCommitted(pm, ptFileSystemDirectory, "abc");
  }
  std::vector<uint8_t> file = ReadAll(name);
  EXPECT_EQ(disk_test::U32(file, 380 + pageNo * 256 + 14), 0u);
  file[380 + pageNo * 256 + 45] ^= 1;  // undetected without encryption
  WriteAll(name, file);
  TABSDiskPageManager pm;
  Open(pm);
  EXPECT_EQ(Data(pm, pageNo, 3), "abc");
}

TEST_F(DiskTest, ARefusedCommitLeavesNoLockAndNoRepairFlag) {
  Integer no;
  {
    TABSDiskPageManager creator;
    Create(creator);
    no = AddCommitted(creator, ptFileSystemDirectory, "x");
  }
  TABSDiskPageManager pm;
  Open(pm, {}, true);
  TABSPage* held = pm.GetPage(1, no, AnyPageType);
  held->IsDirty = true;
  TABSPage* other = pm.AddPage(1, ptTableList);
  pm.PutPage(other);
  EXPECT_EQ(CodeOf([&] { pm.Commit(1); }), 20152);
  EXPECT_EQ(pm.DatabaseLockCount, 0);
  EXPECT_EQ(ReadAll(name)[42], 2) << "State";
  TChild child([&](TChild&) {
    TABSDatabaseFile f;
    f.OpenFile(name, 1, 1);
    return f.LockByte(4) ? 0 : 1;
  });
  EXPECT_EQ(child.Wait(), 0) << "the database lock was released";
  pm.PutPage(held);
  pm.Commit(1);
  EXPECT_EQ(ReadAll(name)[42], 2);
}

// A manager that stops dead once a commit has written its pages.
class TStallingManager : public TABSDiskPageManager {
 public:
  explicit TStallingManager(TChild& Parent) : FParent(Parent) {}
  void InternalWritesDone() override {
    TABSDiskPageManager::InternalWritesDone();
    if (Stall) {
      FParent.Send('w');
      for (;;) pause();
    }
  }
  bool Stall = false;

 private:
  TChild& FParent;
};

// A commit killed half-way is undone by the next opener from the journal.
// What the opener finds beside the file decides: no journal, or a file it
// may not write, leaves the file as it is, asking for a repair as the State
// flag says; a journal that does not belong to this interrupted change is
// refused, and the file and the journal stay as they are.
TEST_F(DiskTest, AProcessKilledInsideACommitIsUndoneFromItsJournal) {
  enum TAfterKill { Nothing, Encrypted, TornTail, JournalLost, OtherChange, ReadOnlyFile };
  const struct {
    const char* Name;
    TAfterKill What;
    bool Undone;
  } cases[] = {
      {"journal kept", Nothing, true},
      {"enciphered pages", Encrypted, true},
      {"a record half-written at the journal's end", TornTail, true},
      {"journal lost", JournalLost, false},
      {"journal of another change", OtherChange, false},
      {"file opened read-only", ReadOnlyFile, false},
  };
  const std::string journal = name + "-journal";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TABSPassword pw = c.What == Encrypted ? TABSPassword{"heslo", 4} : TABSPassword{};
    chmod(name.c_str(), 0644);
    Integer no;
    {
      TABSDiskPageManager pm;
      Create(pm, 256, 4, pw);
      no = AddCommitted(pm, ptFileSystemDirectory, "before");
    }
    TChild child([&](TChild& parent) {
      TStallingManager pm(parent);
      Open(pm, pw, true);
      TABSPage* p = pm.GetPage(1, no, AnyPageType);
      std::memcpy(p->GetPageData(), "after!", 6);
      p->IsDirty = true;
      pm.PutPage(p);
      pm.Stall = true;
      pm.Commit(1);
      return 0;
    });
    ASSERT_EQ(child.Receive(), 'w');
    EXPECT_EQ(ReadAll(name)[42], 1) << "State 1 is on disk while the pages are written";
    child.Kill();
    switch (c.What) {
      case JournalLost:
        ASSERT_EQ(unlink(journal.c_str()), 0);
        break;
      case TornTail: {
        std::vector<uint8_t> j = ReadAll(journal);
        j.insert(j.end(), 100, 0x5A);
        WriteAll(journal, j);
        break;
      }
      case OtherChange: {
        std::vector<uint8_t> f = ReadAll(name);
        ++f[38];  // the change counter
        WriteAll(name, f);
        break;
      }
      case ReadOnlyFile:
        chmod(name.c_str(), 0444);
        break;
      default:
        break;
    }
    if (c.What == OtherChange) {
      const std::vector<uint8_t> file = ReadAll(name);
      TABSDiskPageManager pm;
      EXPECT_EQ(CodeOf([&] { Open(pm, pw); }), abs_error::kJournalOfAnotherChange);
      EXPECT_TRUE(ReadAll(name) == file);
    } else {
      TABSDiskPageManager pm;
      EXPECT_EQ(Open(pm, pw).RepairNeeded, !c.Undone);
      EXPECT_EQ(Data(pm, no, 6), c.Undone ? "before" : "after!");
      // The lock died with the process.
      EXPECT_TRUE(pm.LockDatabase());
      pm.UnlockDatabase();
    }
    EXPECT_EQ(ReadAll(name)[42], c.Undone ? 2 : 1);
    EXPECT_EQ(access(journal.c_str(), F_OK) == 0, !c.Undone && c.What != JournalLost)
        << "an empty journal goes when the file is closed; one that may be needed stays";
    unlink(journal.c_str());
  }
}

// A single-user open refuses others' reading, so beside another handle that
// reads the file it comes out read-only; a shared open does not.
TEST_F(DiskTest, AnOpenBesideAnotherReaderIsReadOnlyWhenSingleUser) {
  {
    TABSDiskPageManager pm;
    Create(pm);
  }
  struct TCase {
    DWORD OtherAccess;  // 0: no other handle
    bool MultiUser;
    bool ReadOnly;
  } const cases[] = {
      {0, false, false},
      {0, true, false},
      {GENERIC_READ, false, true},
      {GENERIC_READ, true, false},
      {GENERIC_READ | GENERIC_WRITE, false, true},
      {GENERIC_READ | GENERIC_WRITE, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.OtherAccess) + (c.MultiUser ? " shared" : " single-user"));
    THandle other = INVALID_HANDLE_VALUE;
    if (c.OtherAccess != 0) {
      other = CreateFileA(name.c_str(), c.OtherAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, INVALID_HANDLE_VALUE);
      ASSERT_NE(other, INVALID_HANDLE_VALUE);
    }
    {
      TABSDiskPageManager pm;
      const TOpenResult r = Open(pm, {}, c.MultiUser);
      EXPECT_EQ(r.ReadOnly, c.ReadOnly);
      EXPECT_EQ(r.MultiUser, c.MultiUser);
    }
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  }
}

TEST_F(DiskTest, ObjectIdsCountInTheFileOrAreDrawnWhenReadOnly) {
  {
    TABSDiskPageManager pm;
    Create(pm);
    EXPECT_EQ(pm.GetNextObjectID(), 1);
    EXPECT_EQ(pm.GetNextObjectID(), 2);
  }
  EXPECT_EQ(disk_test::U32(ReadAll(name), 376), 2u);
  chmod(name.c_str(), 0444);
  TABSDiskPageManager pm;
  TOpenResult r = Open(pm, {}, true);
  EXPECT_TRUE(r.ReadOnly);
  EXPECT_FALSE(r.MultiUser) << "a read-only file is not shared for writing";
  Integer id = pm.GetNextObjectID();
  EXPECT_GE(id, 3);
  EXPECT_LT(id, 3 + 10000);
  EXPECT_EQ(disk_test::U32(ReadAll(name), 376), 2u);
  chmod(name.c_str(), 0644);
}

TEST_F(DiskTest, ExclusiveOpenSwitchesMultiUserOffAndKeepsOthersOut) {
  {
    TABSDiskPageManager pm;
    Create(pm);
  }
  TABSDiskPageManager pm;
  TOpenResult r = Open(pm, {}, true, true);
  EXPECT_FALSE(r.MultiUser);
  EXPECT_FALSE(pm.MultiUser);
  TABSDiskPageManager second;
  EXPECT_EQ(CodeOf([&] { Open(second); }), 30364);
  EXPECT_EQ(CodeOf([&] { Open(pm); }), 10462);
  EXPECT_EQ(CodeOf([&] { Create(pm); }), 10461);
}

TEST_F(DiskTest, PageByteLocksAndPartsBypassTheCache) {
  TABSDiskPageManager pm;
  Create(pm);
  Integer no = AddCommitted(pm, ptActiveSessionList, "");
  pm.WritePagePart("hello", no, 5, 40);
  char buf[5];
  pm.ReadPagePart(buf, no, 5, 40);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(CodeOf([&] { pm.ReadPagePart(buf, no, 5, 252); }), 10476);
  EXPECT_EQ(CodeOf([&] { pm.WritePagePart(buf, no, 5, 252); }), 10477);
  EXPECT_EQ(CodeOf([&] { pm.GetPageOffset(-1); }), 10471);
  EXPECT_TRUE(pm.LockPageByte(no, 41));
  EXPECT_TRUE(pm.IsPageByteLocked(no, 41));
  EXPECT_TRUE(pm.IsPageRegionLocked(no, 40, 4));
  EXPECT_FALSE(pm.IsPageByteLocked(no, 42));
  EXPECT_TRUE(pm.UnlockPageByte(no, 41));
  EXPECT_EQ(disk_test::U32(ReadAll(name), 380 + no * 256 + 40), 0x6C6C6568u);
}

TEST_F(DiskTest, RollbackGivesAddedPagesBackAndKeepsRemovedOnes) {
  TABSDiskPageManager pm;
  Create(pm);
  Integer kept = AddCommitted(pm, ptFileSystemDirectory, "kept");
  TABSPage* added = pm.AddPage(1, ptTableList);
  Integer addedNo = added->PageNo;
  pm.PutPage(added);
  pm.RemovePage(1, kept);
  pm.Rollback(1);
  disk_test::TFileFacts f = CheckDatabaseFile(name);
  EXPECT_EQ(f.UsedPages, std::set<int64_t>{kept});
  EXPECT_EQ(disk_test::U32(ReadAll(name), f.PageArea + addedNo * 256 + 4), FreedPageWriteCounter);
  EXPECT_EQ(Data(pm, kept, 4), "kept");
  pm.Commit(1);  // nothing left to do
  EXPECT_EQ(CheckDatabaseFile(name).ChangeCounter, f.ChangeCounter);
}

// A cache that keeps nothing reads every page into the buffer of the page it
// gave up last: what a read leaves there is the file's page, byte for byte,
// and a page past the end of the file comes back empty and freed, nothing of
// the page read before it.
TEST_F(DiskTest, APageReadIntoARecycledBufferHoldsTheFilesBytesOnly) {
  TABSDiskPageManager pm;
  Create(pm);
  const Integer one = AddCommitted(pm, ptFileSystemDirectory, std::string(200, 'a'));
  const Integer two = AddCommitted(pm, ptTableList, "two");
  pm.MaxCachedPages = 0;
  pm.SetCacheGrowthLimit(0);
  const Integer past = pm.GetPageCount() + 3;
  const std::vector<uint8_t> file = ReadAll(name);
  const int64_t area = CheckDatabaseFile(name).PageArea;
  struct TCase {
    Integer PageNo;
    bool InFile;
  };
  for (const TCase& c : {TCase{one, true}, TCase{two, true}, TCase{past, false}, TCase{one, true}}) {
    SCOPED_TRACE(c.PageNo);
    Data(pm, c.InFile ? two : one, 1);  // leaves its buffer to the next read
    ASSERT_EQ(pm.GetCachedPageCount(), 0);
    TABSPage* p = pm.GetPage(1, c.PageNo, AnyPageType);
    std::vector<uint8_t> bytes(p->PageBuffer, p->PageBuffer + 256);
    const Cardinal counter = p->GetWriteCounter();
    pm.PutPage(p);
    if (c.InFile) {
      EXPECT_EQ(bytes, std::vector<uint8_t>(file.begin() + area + int64_t{c.PageNo} * 256,
                                            file.begin() + area + int64_t{c.PageNo + 1} * 256));
    } else {
      EXPECT_EQ(counter, FreedPageWriteCounter);
      EXPECT_EQ(std::count(bytes.begin() + DiskPageHeaderSize, bytes.end(), 0), 256 - DiskPageHeaderSize);
      EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "ABSP");
    }
  }
}

TEST_F(DiskTest, CachedPagesFollowCommitsOfOtherProcesses) {
  Integer no;
  {
    TABSDiskPageManager pm;
    Create(pm);
    no = AddCommitted(pm, ptFileSystemDirectory, "one");
  }
  TABSDiskPageManager pm;
  Open(pm, {}, true);
  EXPECT_EQ(Data(pm, no, 3), "one");  // now cached
  TChild child([&](TChild&) {
    TABSDiskPageManager other;
    Open(other, {}, true);
    TABSPage* p = other.GetPage(1, no, AnyPageType);
    std::memcpy(p->GetPageData(), "two", 3);
    p->IsDirty = true;
    other.PutPage(p);
    other.Commit(1);
    return 0;
  });
  ASSERT_EQ(child.Wait(), 0);
  EXPECT_EQ(Data(pm, no, 3), "two");
}

}  // namespace

namespace {

// Every program draws the check data of a password-protected file anew: two
// programs creating a database with the same password write different
// check bytes, each byte 0..254, with their CRC. The test runs this program
// twice more, each creating one file (the variable names it).
constexpr const char* kCreateAtVariable = "VELTO_TEST_CREATE_ENCRYPTED_AT";

TEST(CheckData, EveryProgramDrawsItsOwn) {
  const TABSPassword password{"heslo", 0};
  if (const char* at = std::getenv(kCreateAtVariable)) {
    TABSDiskPageManager pm;
    pm.CreateDatabaseFile(at, password, 4, 512);
    return;
  }
  TScratchDir dir;
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  std::vector<std::vector<uint8_t>> checks;
  for (const char* name : {"a.abs", "b.abs"}) {
    const std::string command = std::string(kCreateAtVariable) + "=" + (dir / name) + " " + self +
                                " --gtest_filter=CheckData.EveryProgramDrawsItsOwn > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<uint8_t> file = ReadAll(dir / name);
    ASSERT_GE(file.size(), 380u);
    std::vector<uint8_t> check(file.begin() + 80, file.begin() + 336);
    TABSDiskPageManager::DecryptPage(0, check.data(), 256, password);
    EXPECT_EQ(CalcCRC32(0, check.data(), 256), disk_test::U32(file, 336));
    EXPECT_LE(*std::max_element(check.begin(), check.end()), 254) << name;
    EXPECT_LT(std::count(check.begin(), check.end(), check[0]), 16) << name;
    checks.push_back(check);
  }
  EXPECT_NE(checks[0], checks[1]);
}

}  // namespace

namespace {

bool Contains(const std::vector<uint8_t>& Bytes, const std::string& Text) {
  return std::search(Bytes.begin(), Bytes.end(), Text.begin(), Text.end()) != Bytes.end();
}

}  // namespace

// Changed pages past a session's limit wait in a temporary file of the
// process, deleted as it is made, until the commit: none of them is in the
// database file before it, an enciphered database's are enciphered there
// too, and they come back whole to the session and at the commit.
TEST_F(DiskTest, SpilledPagesStayOutOfTheFileUntilTheCommitAndComeBackWhole) {
  auto text = [](Integer I) { return "secret row " + std::to_string(I); };
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "enciphered" : "plain");
    const TABSPassword password = encrypted ? TABSPassword{"heslo", craRijndael_128} : TABSPassword{};
    std::filesystem::remove(name);
    std::vector<Integer> pages;
    {
      TABSDiskPageManager pm;
      Create(pm, 512, 4, password);
      pm.SetChangedPageLimit(1);
      for (Integer i = 0; i < 100; ++i) {
        TABSPage* p = pm.AddPage(1, ptTableRecord);
        std::memcpy(p->GetPageData(), text(i).data(), text(i).size());
        pages.push_back(p->PageNo);
        pm.PutPage(p);
      }
      EXPECT_GE(pm.GetSpilledPageCount(1), 100 - pm.GetChangedPageLimit());
      // The cache's call: every unused changed page goes now.
      pm.SpillChangedPages(0);
      EXPECT_EQ(pm.GetSpilledPageCount(1), 100);
      const std::vector<uint8_t> spilled = disk_test::SpillFileBytes();
      EXPECT_GE(spilled.size(), 512u * 50);
      EXPECT_EQ(Contains(spilled, "secret row"), !encrypted);
      EXPECT_FALSE(Contains(ReadAll(name), "secret row")) << "a page reached the database before its commit";
      EXPECT_EQ(Data(pm, pages[0], text(0).size(), 1), text(0)) << "read back by its session";
      pm.Commit(1);
      EXPECT_EQ(pm.GetChangedPageCount(1), 0);
    }
    EXPECT_EQ(Contains(ReadAll(name), "secret row"), !encrypted);
    TABSDiskPageManager pm;
    Open(pm, password);
    for (size_t i = 0; i < pages.size(); ++i)
      EXPECT_EQ(Data(pm, pages[i], text(static_cast<Integer>(i)).size(), 2), text(static_cast<Integer>(i)));
  }
}

// The pages a commit writes that follow one another in the file go in one
// write, up to MaxHeldWriteBytes; each lands at its own place and reads
// back whole, enciphered or not.
TEST_F(DiskTest, ACommitWritesNeighbouringPagesInOneWriteAndEachReadsBackWhole) {
  constexpr Word kPageSize = 256;
  const Integer most = MaxHeldWriteBytes / kPageSize;
  auto text = [](Integer I, Integer Round) { return "page " + std::to_string(I) + " of round " + std::to_string(Round); };
  // The runs of neighbouring page numbers in Pages (ascending), none longer
  // than the most one write takes.
  auto runsOf = [&](const std::vector<Integer>& Pages) {
    Integer runs = 0, length = 0;
    for (size_t i = 0; i < Pages.size(); ++i) {
      if (i == 0 || Pages[i] != Pages[i - 1] + 1 || length == most) {
        ++runs;
        length = 0;
      }
      ++length;
    }
    return runs;
  };
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "enciphered" : "plain");
    const TABSPassword password = encrypted ? TABSPassword{"heslo", craRijndael_128} : TABSPassword{};
    std::filesystem::remove(name);
    std::vector<Integer> pages;
    // The whole pages of the database file each write puts there.
    std::vector<std::pair<Int64, Integer>> writes;
    SetFileEventObserver([&](const TABSFileEvent& E) {
      if (E.Kind == TABSFileEvent::Written && E.FileName == name && E.Count >= kPageSize)
        writes.emplace_back(E.Position, E.Count);
    });
    // The page-numbered pieces of the writes that hold pages of Changed.
    auto writesOf = [&](const std::vector<Integer>& Changed, Int64 PageArea) {
      Integer n = 0;
      for (const auto& [position, count] : writes) {
        EXPECT_EQ((position - PageArea) % kPageSize, 0);
        EXPECT_EQ(count % kPageSize, 0);
        const Int64 first = (position - PageArea) / kPageSize, last = first + count / kPageSize - 1;
        n += std::any_of(Changed.begin(), Changed.end(), [&](Integer p) { return p >= first && p <= last; });
      }
      return n;
    };
    {
      TABSDiskPageManager pm;
      Create(pm, kPageSize, 4, password);
      pm.SetDeferMapWrites(true);
      // More new pages than one write takes, then every third of the first
      // ones and a stretch of the last ones changed again.
      for (Integer i = 0; i < most + 100; ++i) {
        TABSPage* p = pm.AddPage(1, ptTableRecord);
        std::memcpy(p->GetPageData(), text(i, 0).data(), text(i, 0).size());
        pages.push_back(p->PageNo);
        pm.PutPage(p);
      }
      std::sort(pages.begin(), pages.end());
      writes.clear();
      pm.Commit(1);
      const Int64 area = CheckDatabaseFile(name).PageArea;
      EXPECT_EQ(writesOf(pages, area), runsOf(pages));
      EXPECT_EQ(runsOf(pages), 2);
      std::vector<Integer> changed;
      for (size_t i = 0; i < pages.size(); ++i)
        if ((i < 60 && i % 3 == 0) || i + 40 >= pages.size()) changed.push_back(pages[i]);
      for (Integer no : changed) {
        TABSPage* p = pm.GetPage(1, no, ptTableRecord);
        const Integer i = static_cast<Integer>(std::find(pages.begin(), pages.end(), no) - pages.begin());
        std::memcpy(p->GetPageData(), text(i, 1).data(), text(i, 1).size());
        p->IsDirty = true;
        pm.PutPage(p);
      }
      writes.clear();
      pm.Commit(1);
      EXPECT_EQ(writesOf(changed, area), runsOf(changed));
    }
    SetFileEventObserver({});
    CheckDatabaseFile(name);
    TABSDiskPageManager pm;
    Open(pm, password);
    for (size_t i = 0; i < pages.size(); ++i) {
      const Integer round = (i < 60 && i % 3 == 0) || i + 40 >= pages.size() ? 1 : 0;
      const std::string expected = text(static_cast<Integer>(i), round);
      ASSERT_EQ(Data(pm, pages[i], expected.size(), 2), expected) << "page " << pages[i];
    }
  }
}

// A commit that fails is undone from the before-images it saved, which may
// come from the cache where that holds the file's bytes. Bytes written to a
// page past the cache (a part of a page) or a map page changed by the
// transaction must come back as the file had them, not as the cache or
// the change had them.
TEST_F(DiskTest, AnUndoneCommitGivesBackTheFilesBytes) {
  enum TFailAt { PageWrite, StateTwo };
  const struct {
    const char* Name;
    TFailAt FailAt;
  } cases[] = {
      {"the page write fails", PageWrite},
      {"the header's State 2 fails", StateTwo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(name);
    TABSDiskPageManager pm;
    Create(pm);
    pm.SetDeferMapWrites(true);
    const Integer part = AddCommitted(pm, ptActiveSessionList, "cached");
    const Integer changed = AddCommitted(pm, ptFileSystemDirectory, "before");
    // The file's page now differs from its cached copy.
    pm.WritePagePart("on disk", part, 7, DiskPageHeaderSize);
    const disk_test::TFileFacts before = CheckDatabaseFile(name);
    // The transaction frees the first page, changes the second and takes
    // new ones (the maps change in memory).
    pm.RemovePage(1, part);
    TABSPage* p = pm.GetPage(1, changed, AnyPageType);
    std::memcpy(p->GetPageData(), "after!", 6);
    p->IsDirty = true;
    pm.PutPage(p);
    for (Integer i = 0; i < 3; ++i) pm.PutPage(pm.AddPage(1, ptTableRecord));
    const Int64 changedAt = before.PageArea + Int64{changed} * 256;
    // One write fails; the undo's writes go through.
    Integer headers = 0;
    bool failed = false;
    SetFileWriteHook([&](const TABSDatabaseFile& File, TABSFileOperation Op, Int64 Position, Integer Count) {
      if (failed || Op != TABSFileOperation::Write || File.FileName != name) return TABSFileFault{};
      const bool header = Position == 0 && Count == MainHeaderSize;
      headers += header;
      failed = c.FailAt == PageWrite ? Position <= changedAt && changedAt < Position + Count
                                     : header && headers == 2;
      return failed ? TABSFileFault{ERROR_WRITE_FAULT, 0} : TABSFileFault{};
    });
    EXPECT_NE(CodeOf([&] { pm.Commit(1); }), 0);
    SetFileWriteHook({});
    const std::vector<uint8_t> file = ReadAll(name);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()) + before.PageArea + part * 256 +
                              DiskPageHeaderSize, 7),
              "on disk");
    EXPECT_EQ(CheckDatabaseFile(name).UsedPages, before.UsedPages);
    EXPECT_EQ(Data(pm, changed, 6, 2), "before");
    // The session commits what it still holds.
    pm.Commit(1);
    EXPECT_EQ(Data(pm, changed, 6, 2), "after!");
    EXPECT_EQ(CheckDatabaseFile(name).UsedPages.size(), before.UsedPages.size() + 2);
  }
}

// The only writer keeps the free-space maps' images for the journal as a
// transaction's pages are taken. A journal write the disk refuses then
// (whichever it is) fails no change of the maps half-way: once the
// transaction is rolled back, the file's maps flag exactly the pages they
// flagged before.
TEST_F(DiskTest, ARefusedJournalWriteWhileTheMapsChangeLosesNoPage) {
  for (Integer failFrom = 1; failFrom <= 8; ++failFrom) {
    SCOPED_TRACE("journal writes refused from the " + std::to_string(failFrom) + "th");
    std::filesystem::remove(name);
    TABSDiskPageManager pm;
    Create(pm);
    pm.SetDeferMapWrites(true);
    pm.SetChangedPageLimit(16);
    std::vector<Integer> committed;
    for (Integer i = 0; i < 8; ++i) committed.push_back(AddCommitted(pm, ptFileSystemDirectory, "row"));
    const std::set<int64_t> before = CheckDatabaseFile(name).UsedPages;
    Integer journalWrites = 0;
    SetFileWriteHook([&](const TABSDatabaseFile& File, TABSFileOperation Op, Int64, Integer) {
      if (Op != TABSFileOperation::Write || !File.FileName.ends_with("-journal")) return TABSFileFault{};
      return ++journalWrites >= failFrom ? TABSFileFault{ERROR_DISK_FULL, 0} : TABSFileFault{};
    });
    // Committed pages changed and new ones taken, each step refused or not.
    for (Integer i = 0; i < 16; ++i) {
      try {
        if (i % 2 == 0) {
          TABSPage* p = pm.GetPage(1, committed[static_cast<size_t>(i / 2)], AnyPageType);
          try {
            pm.WillChange(p);
          } catch (const EABSException&) {
            pm.PutPage(p);
            throw;
          }
          std::memcpy(p->GetPageData(), "changed", 7);
          p->IsDirty = true;
          pm.PutPage(p);
        } else {
          pm.PutPage(pm.AddPage(1, ptTableRecord));
        }
      } catch (const EABSException&) {
      }
    }
    SetFileWriteHook({});
    pm.Rollback(1);
    pm.FlushMapChanges();
    EXPECT_EQ(CheckDatabaseFile(name).UsedPages, before);
  }
}

// The only writer's transaction is given the numbers of pages freed before
// (inside the file) first, then numbers past the file's pages. Spilled, the
// pages past the file go to their place and the reused numbers stay in
// memory: in the spill store each would be written, read back and written
// again at the commit. Whatever went where, the commit stores every page.
TEST_F(DiskTest, ASpillSendsPagesPastTheFileToTheirPlaceBeforeReusedNumbersToTheSpillStore) {
  auto text = [](Integer I) { return "row page " + std::to_string(I); };
  std::vector<Integer> pages;
  {
    TABSDiskPageManager pm;
    Create(pm, 512, 4);
    pm.SetDeferMapWrites(true);
    std::vector<Integer> old;
    for (Integer i = 0; i < 40; ++i) old.push_back(AddCommitted(pm, ptTableRecord, "old"));
    // Every other one freed: free numbers inside the stored pages.
    for (size_t i = 0; i < old.size(); i += 2) pm.RemovePage(SystemSessionID, old[i]);
    pm.Commit(SystemSessionID);
    const Integer stored = pm.GetPageCount();
    pm.SetChangedPageLimit(100);
    Integer reused = 0;
    for (Integer i = 0; i < 400; ++i) {
      TABSPage* p = pm.AddPage(1, ptTableRecord);
      std::memcpy(p->GetPageData(), text(i).data(), text(i).size());
      if (p->PageNo < stored) ++reused;
      pages.push_back(p->PageNo);
      pm.PutPage(p);
    }
    ASSERT_GE(reused, 20) << "the freed numbers come first";
    EXPECT_GE(pm.GetSpilledPageCount(1), 400 - pm.GetChangedPageLimit());
    EXPECT_TRUE(disk_test::SpillFileBytes().empty()) << "a reused number went to the spill store";
    for (Integer i : {0, 1, 150, 399})
      EXPECT_EQ(Data(pm, pages[static_cast<size_t>(i)], text(i).size(), 1), text(i)) << "read back by its session";
    pm.Commit(1);
  }
  TABSDiskPageManager pm;
  Open(pm);
  for (size_t i = 0; i < pages.size(); ++i)
    EXPECT_EQ(Data(pm, pages[i], text(static_cast<Integer>(i)).size(), 2), text(static_cast<Integer>(i)));
}
