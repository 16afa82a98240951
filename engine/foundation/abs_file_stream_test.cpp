/*
 * Exercises the file stream and the temporary stream against real files in a scratch folder. The
 * file tests cover creating, opening, resizing, sharing, error codes and deletion on close. The
 * temporary stream tests watch the folder to see when content moves from memory to a file, and
 * check that bytes, size and position survive the move.
 */
#include "engine/foundation/abs_file_stream.h"
#include "engine/foundation/abs_temporary_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/stream_test_util.h"
#include "platform/os/test_support.h"

namespace fs = std::filesystem;

namespace {

std::vector<Byte> Pattern(size_t n, int seed = 0) {
  std::vector<Byte> v(n);
  // i * 131 alone repeats every 256 bytes; mixing in i >> 8 makes neighbouring runs differ. With
  // seed 0, index 0 gives 0 and index 256 gives 1.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<Byte>((i * 131 + seed) ^ (i >> 8));
  return v;
}

using foundation_test::Contents;

// A private temporary folder, also the process's temporary folder while
// the test runs.
class TempDir : public ::testing::Test {
 protected:
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
  }
  // The order of these members matters: the next two are initialised from scratch.Path, and
  // destruction runs backwards, so the setting goes before the folder it names.
  os_test::TScratchDir scratch{"velto_efound"};
  os_test::TTempDirSetting tmpdir{scratch.Path};
  fs::path dir = scratch.Path;
};

using ABSFileStream = TempDir;

TEST_F(ABSFileStream, CreateModeEmptiesAnExistingFile) {
  const std::string name = (dir / "data.bin").string();
  // The unnamed ofstream is closed at the end of this statement, so the file is complete and no
  // longer open when the stream creates it anew.
  std::ofstream(name) << "previous contents";
  TABSFileStream s(name, 0, ABSCreateFileMode);
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.BlockSize, 102400);
  auto data = Pattern(5000);
  EXPECT_EQ(s.Write(data.data(), 5000), 5000);
  // 5000 - 1000 = 4000, so the read of 2000 below finds only 1000 bytes left.
  EXPECT_EQ(s.Seek(Int64{-1000}, soEnd), 4000);
  Byte buf[2000];
  EXPECT_EQ(s.Read(buf, 2000), 1000);
  EXPECT_EQ(std::memcmp(buf, data.data() + 4000, 1000), 0);
  EXPECT_EQ(Contents(s), data);
}

TEST_F(ABSFileStream, SetSizeMovesPositionOnlyWhenBeyondTheEnd) {
  TABSFileStream s((dir / "f").string(), 0, ABSCreateFileMode);
  auto data = Pattern(100);
  s.Write(data.data(), 100);
  s.SetPosition(30);
  s.SetSize(200);  // grows with zeros, position kept
  EXPECT_EQ(s.GetSize(), 200);
  EXPECT_EQ(s.GetPosition(), 30);
  EXPECT_EQ(Contents(s)[150], 0);
  s.SetPosition(150);
  // Position 150 lies beyond the new end, so it has to move back to 50.
  s.SetSize(50);
  EXPECT_EQ(s.GetSize(), 50);
  EXPECT_EQ(s.GetPosition(), 50);
  EXPECT_EQ(Contents(s), std::vector<Byte>(data.begin(), data.begin() + 50));
}

TEST_F(ABSFileStream, OpensExistingFilesByMode) {
  const std::string name = (dir / "existing.abs").string();
  std::ofstream(name) << "abcdef";
  {
    TABSFileStream s(name, 0, 0x0040 /* read, deny none */);
    char buf[6];
    EXPECT_EQ(s.Read(buf, 6), 6);
    EXPECT_EQ(std::string(buf, 6), "abcdef");
    EXPECT_EQ(s.Write("x", 1), 0);  // opened for reading: the failure is 0 bytes
  }
  EXPECT_TRUE(fs::exists(name));
}

TEST_F(ABSFileStream, CreatedFilesAreNotShared) {
  const std::string name = (dir / "locked.abs").string();
  TABSFileStream owner(name, 0, ABSCreateFileMode);
  // The owner is still in scope and holds its handle, so even a reader that denies nothing to
  // others is refused.
  EXPECT_THROW(TABSFileStream(name, 0, 0x0040 /* read, deny none */), EABSException);
}

TEST_F(ABSFileStream, FailuresRaiseTheirCodes) {
  const std::string missing = (dir / "missing.abs").string();
  try {
    // Any mode but ABSCreateFileMode opens an existing file, so a missing one is an error and is
    // not created.
    TABSFileStream s(missing, 0, 2);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError, 10105);
    EXPECT_EQ(e.Message, "Cannot open file. FileName = " + missing + ", Mode = 2 - Native error: 10105");
  }
  // The parent folders do not exist, so creation fails as well.
  const std::string bad = (dir / "no" / "such" / "folder").string();
  try {
    TABSFileStream s(bad, 1, ABSCreateFileMode);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError, 10104);
    EXPECT_EQ(e.Message, "Cannot create file. FileName = " + bad + " - Native error: 10104");
  }
}

TEST_F(ABSFileStream, DeleteOnCloseLeavesNothingBehind) {
  const std::string name = (dir / "scratch.tmp").string();
  {
    TABSFileStream s(name, 1, ABSCreateFileMode);
    auto data = Pattern(300);
    s.Write(data.data(), 300);
    // The content is checked inside the scope, since the destructor closes the stream and the file
    // goes with it.
    EXPECT_EQ(Contents(s), data);
  }
  EXPECT_FALSE(fs::exists(name));
}

using ABSTemporaryStream = TempDir;

TEST_F(ABSTemporaryStream, TempFileNameHasTheEnginePrefix) {
  AnsiString name = GetTempFileNameForEngine();
  EXPECT_EQ(fs::path(name).parent_path(), dir);
  EXPECT_EQ(fs::path(name).filename().string().rfind("ABS", 0), 0u);
  EXPECT_TRUE(fs::exists(name));  // the name is reserved by an empty file
  // The first name is still taken by its empty file, so a second call has to find another.
  EXPECT_NE(GetTempFileNameForEngine(), name);
}

TEST_F(ABSTemporaryStream, SpillsToAFileOneBytePastTheLimit) {
  const auto data = Pattern(1048576 + 1);
  {
    TABSTemporaryStream s(false);
    EXPECT_EQ(s.BlockSize, 102400);
    // Sixteen writes of 65536 bytes reach exactly 1048576, the largest size still held in memory.
    for (size_t done = 0; done < 1048576; done += 65536)
      ASSERT_EQ(s.Write(data.data() + done, 65536), 65536);
    EXPECT_TRUE(s.GetInMemory());
    EXPECT_EQ(s.GetFileName(), "");
    EXPECT_TRUE(Files().empty());

    s.SetPosition(1000);
    // Back at the end, the next single byte makes the size 1048577 and triggers the move to a
    // file.
    s.Seek(Int64{0}, soEnd);
    ASSERT_EQ(s.Write(data.data() + 1048576, 1), 1);
    EXPECT_FALSE(s.GetInMemory());
    const fs::path file = s.GetFileName();
    EXPECT_EQ(file.parent_path(), dir);
    EXPECT_EQ(file.filename().string().rfind("ABS", 0), 0u);

    // Reads, seeks and sizes now go to the file, from the same position.
    EXPECT_EQ(s.GetPosition(), 1048577);
    EXPECT_EQ(s.GetSize(), 1048577);
    EXPECT_EQ(Contents(s), data);
    s.SetSize(10);
    EXPECT_EQ(s.GetPosition(), 10);
    EXPECT_EQ(Contents(s), std::vector<Byte>(data.begin(), data.begin() + 10));
  }
  EXPECT_TRUE(Files().empty());  // the temporary file is gone
}

TEST_F(ABSTemporaryStream, SpillKeepsAPositionBeyondTheEnd) {
  TABSTemporaryStream s(false);
  const auto data = Pattern(100);
  s.Write(data.data(), 100);
  // Only 100 bytes exist, yet the write starts at 1048576. The end becomes 1048577, which forces
  // the spill, and the gap from 100 up to the new byte must read as zeros.
  s.SetPosition(1048576);
  const Byte b = 0x5A;
  ASSERT_EQ(s.Write(&b, 1), 1);
  EXPECT_FALSE(s.GetInMemory());
  EXPECT_EQ(s.GetSize(), 1048577);
  auto all = Contents(s);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), all.begin()));
  EXPECT_EQ(all[500], 0);
  EXPECT_EQ(all[1048576], 0x5A);
}

TEST_F(ABSTemporaryStream, MemoryOnlyNeverSpills) {
  TABSTemporaryStream s(true);
  const auto data = Pattern(1048576 + 4096);
  // One write already goes 4096 bytes past the limit that makes the other streams spill.
  ASSERT_EQ(s.Write(data.data(), static_cast<Integer>(data.size())), static_cast<Integer>(data.size()));
  EXPECT_TRUE(s.GetInMemory());
  EXPECT_EQ(Contents(s), data);
  EXPECT_TRUE(Files().empty());
}

}  // namespace
