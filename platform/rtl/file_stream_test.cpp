/*
 * Runs the file stream, the handle routines beneath it and the file-name helpers against a real
 * file system. The fixture tests work inside a scratch folder and build state step by step, so
 * later checks depend on the file contents and positions left by earlier ones. Blocks with their
 * own braces destroy a stream, and so close its handle, before the same file is opened again. The
 * name-splitting test needs no files and works mostly from a table of cases.
 */
#include "platform/rtl/file_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os/test_support.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/memory_stream.h"

namespace {

// A fresh folder for each test, removed with its files afterwards.
class FileStreamTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return Scratch / name; }
  os_test::TScratchDir Scratch{"velto_fs"};
  std::string Dir = Scratch.Path;
};

// Runs f and returns the message of an E it throws. An exception of another type passes through
// and fails the test, and "no error" stands for a normal return, so a missing exception shows up
// as a text mismatch.
template <class E, class F>
std::string MessageOf(F f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message;
  }
  return "no error";
}

TEST_F(FileStreamTest, CreateWriteReopenRead) {
  const std::string name = Path("a.bin");
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("abcdef", 6);
    EXPECT_EQ(f.GetSize(), 6);
    EXPECT_EQ(f.FileName(), name);
  }
  {
    TFileStream f(name, fmOpenRead | fmShareDenyWrite);
    char buf[6];
    f.ReadBuffer(buf, 6);
    EXPECT_EQ(std::string(buf, 6), "abcdef");
    // Write reports the refusal as zero bytes, while WriteBuffer turns the same shortfall into an
    // exception.
    EXPECT_EQ(f.Write("x", 1), 0) << "a read-only handle refuses writes";
    EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);
  }
  {
    TFileStream f(name, fmOpenReadWrite | fmShareExclusive);
    f.SetSize(2);
    // Resizing also moves the position to the new end, so the "Z" below lands at offset 2 and
    // turns "abcdef" into "abZ".
    EXPECT_EQ(f.Position(), 2);
    f.WriteBuffer("Z", 1);
  }
  TMemoryStream m;
  m.LoadFromFile(name);
  EXPECT_EQ(std::string(static_cast<const char*>(m.Memory()), static_cast<size_t>(m.GetSize())), "abZ");
  // fmCreate empties an existing file.
  { TFileStream f(name, fmCreate); }
  m.LoadFromFile(name);
  EXPECT_EQ(m.GetSize(), 0);
}

// The whole message is compared, so both the file name and the errno text must survive until the
// exception is built.
TEST_F(FileStreamTest, OpenAndCreateErrorsNameTheFileAndTheReason) {
  const std::string missing = Path("missing.txt");
  EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream f(missing, fmOpenRead); }),
            "Cannot open file " + missing + ". No such file or directory");
  const std::string badDir = Path("no/such/dir.txt");
  EXPECT_EQ(MessageOf<EFCreateError>([&] { TFileStream f(badDir, fmCreate); }),
            "Cannot create file " + badDir + ". No such file or directory");
  // A folder is not a file to open.
  EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream f(Dir, fmOpenRead); }),
            "Cannot open file " + Dir + ". Is a directory");
  EXPECT_FALSE(FileExists(missing));
  EXPECT_FALSE(FileExists(Dir));
  EXPECT_TRUE(DirectoryExists(Dir));
}

TEST_F(FileStreamTest, SixtyFourBitSeekPastFourGigabytes) {
  const std::string name = Path("sparse.bin");
  TFileStream f(name, fmCreate);
  // The value is 4294967301, which no 32-bit position can hold.
  const Int64 far = (Int64{1} << 32) + 5;  // a sparse file: no real disk use
  EXPECT_EQ(f.Seek(far, soBeginning), far);
  f.WriteBuffer("q", 1);
  EXPECT_EQ(f.GetSize(), far + 1);
  // The file is far + 1 bytes long, so one byte before the end is far, where the "q" was written.
  EXPECT_EQ(f.Seek(Int64{-1}, soEnd), far);
  char c = 0;
  f.ReadBuffer(&c, 1);
  EXPECT_EQ(c, 'q');
  // The 32-bit forms refuse a position they cannot express, without moving.
  EXPECT_EQ(FileSeek(f.Handle(), Integer{0}, 2), -1);
  EXPECT_EQ(errno, EOVERFLOW);
  // The position is still just after the byte read above, which shows that the refused seek moved
  // nothing.
  EXPECT_EQ(f.Position(), far + 1);
  EXPECT_EQ(FileSeek(f.Handle(), Integer{7}, 0), 7);
  // From position 7, an offset of -8 would give -1, so the call fails and the position stays at 7.
  EXPECT_EQ(FileSeek(f.Handle(), Integer{-8}, 1), -1);
  EXPECT_EQ(f.Position(), 7);
  f.SetSize(0);
  EXPECT_EQ(f.GetSize(), 0);
}

TEST_F(FileStreamTest, LowLevelRoutines) {
  const std::string a = Path("a.txt"), b = Path("b.txt");
  THandle h = FileCreate(a);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(FileWrite(h, "12345", 5), 5);
  // The Int64 argument picks the 64-bit overload. Starting at offset 1 leaves four of the five
  // bytes, so the first read is short and the second returns 0 for end of file.
  EXPECT_EQ(FileSeek(h, Int64{1}, 0), 1);
  char buf[8];
  EXPECT_EQ(FileRead(h, buf, 8), 4);
  EXPECT_EQ(FileRead(h, buf, 8), 0);
  FileClose(h);
  EXPECT_EQ(FileOpen(a, 3), INVALID_HANDLE_VALUE) << "access value 3 is not a mode";

  EXPECT_TRUE(FileExists(a));
  EXPECT_TRUE(RenameFile(a, b));
  EXPECT_FALSE(FileExists(a));
  // Renaming onto an existing file fails, as on the platform.
  h = FileCreate(a);
  FileClose(h);
  // Both names exist here: b holds the five bytes and a is the new empty file.
  EXPECT_FALSE(RenameFile(a, b));
  EXPECT_TRUE(FileExists(a));
  EXPECT_TRUE(DeleteFile(a));
  EXPECT_FALSE(DeleteFile(a));
  TMemoryStream m;
  m.LoadFromFile(b);
  EXPECT_EQ(m.GetSize(), 5) << "the rename target kept its contents";
}

TEST_F(FileStreamTest, NamesAreWindows1250InsideAndUtf8OnDisk) {
  const std::string name = Path("\x9Elu\x9Dou\xE8k\xFD.txt");  // "žluťoučký.txt" in 1250
  { TFileStream f(name, fmCreate); }
  EXPECT_TRUE(FileExists(name));
  struct stat st;
  // Asks the system directly with the UTF-8 spelling, so a conversion error that FileExists would
  // make in the same way cannot hide.
  EXPECT_EQ(::stat((Dir + "/\xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD.txt").c_str(), &st), 0);
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // The current folder belongs to the whole process, so it is put back before the result is
  // compared and before the scratch folder is removed.
  ASSERT_EQ(::chdir(Dir.c_str()), 0);
  const std::string expanded = ExpandFileName("\xE8.txt");
  ASSERT_EQ(::chdir(cwd), 0);
  EXPECT_EQ(expanded, Dir + "/\xE8.txt");
}

// Covers the edges of splitting: a dot in a folder name is no extension, just the last of several
// dots counts, and the root keeps its delimiter.
TEST(FileNames, Parts) {
  struct Case {
    const char* name;
    const char* path;
    const char* dir;
    const char* file;
    const char* ext;
  } cases[] = {
      {"/a/b/c.txt", "/a/b/", "/a/b", "c.txt", ".txt"},
      {"c.tar.gz", "", "", "c.tar.gz", ".gz"},
      {"/a.b/c", "/a.b/", "/a.b", "c", ""},
      {"C:\\data\\x.abs", "C:\\data\\", "C:\\data", "x.abs", ".abs"},
      {"/x", "/", "/", "x", ""},
      {"dir/", "dir/", "dir", "", ""},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.name), c.path) << c.name;
    EXPECT_EQ(ExtractFileDir(c.name), c.dir) << c.name;
    EXPECT_EQ(ExtractFileName(c.name), c.file) << c.name;
    EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
  }
  EXPECT_EQ(ChangeFileExt("/a/b.txt", ".bak"), "/a/b.bak");
  EXPECT_EQ(ChangeFileExt("/a.d/b", ".bak"), "/a.d/b.bak");
  EXPECT_EQ(ChangeFileExt("b.txt", ""), "b");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp"), "/tmp/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp/"), "/tmp/");
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/tmp/"), "/tmp");
  EXPECT_EQ(ExpandFileName("/a/./b/../c"), "/a/c");
  EXPECT_EQ(ExpandFileName("/../x"), "/x");
  EXPECT_EQ(ExpandFileName("/a/b/"), "/a/b/");
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(ExpandFileName("x/y.txt"), std::string(cwd) + "/x/y.txt");
  EXPECT_EQ(ExpandFileName(""), "");
}

}  // namespace
