/*
 * Exercises the Windows file calls against real files and checks both the results and the last
 * error they leave. Cases built on FileApiTest get a new fixture object each, so no case sees
 * another's files or handles; the module name cases work on the running test program instead.
 * Handles mostly come from Open, and the last error is read right after the call under test,
 * because a later call may replace it. Plain POSIX calls such as lstat and stat give a second view
 * of the disk that does not pass through the code being tested.
 */
#include "platform/os/file_api.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/os/test_support.h"

namespace {

using os_test::TChild;
using os_test::TScratchDir;

// The temporary stream is destroyed at the end of the statement, which flushes and closes it, so
// the text is in the file and no descriptor stays open when the next call looks at it.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Takes the name exactly as written, without the case-insensitive lookup of the file calls, so on
// a case-sensitive file system it tells which spelling is really stored.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The caller owns the handle and must close it. A refused open comes back as INVALID_HANDLE_VALUE
// with the last error still readable.
THandle Open(const std::string& name, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING,
             DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return CreateFileA(name.c_str(), access, share, nullptr, disposition, flags, INVALID_HANDLE_VALUE);
}

class FileApiTest : public ::testing::Test {
 protected:
  // The order matters: the folder must exist before files go into it, and ro.txt must be written
  // before its write permission is taken away.
  void SetUp() override {
    mkdir((dir / "Sub").c_str(), 0777);
    // Other cases rely on these ten bytes: they expect a size of 10 and a first character of '0'.
    WriteText(dir / "Sub/Data.ABS", "0123456789");
    // "Žluťoučký.txt" stored in UTF-8, as the file system keeps names.
    WriteText(dir / "Sub/\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD.txt", "z");
    WriteText(dir / "ro.txt", "read only");
    // Mode 0444 has no write bit, which is what the file calls report as the read-only attribute.
    chmod((dir / "ro.txt").c_str(), 0444);
  }
  TScratchDir dir;
};

struct TOpenCase {
  const char* Name;  // relative to the scratch folder, in 1250
  DWORD Access;
  DWORD Disposition;
  DWORD Error;  // 0: the open succeeds
};

// The successful rows only open existing files and close them again, so no row changes the folder
// or holds a handle that could refuse a later row.
TEST_F(FileApiTest, OpenResolvesCaseAndReportsWindowsErrors) {
  // A missing last part gives ERROR_FILE_NOT_FOUND, while a missing folder, or a file used as one,
  // gives ERROR_PATH_NOT_FOUND. CREATE_ALWAYS on ro.txt is refused even with read access, because
  // it would replace the content. TRUNCATE_EXISTING needs write access, and disposition 9 lies
  // outside the defined values 1 to 5.
  const TOpenCase cases[] = {
      {"Sub/Data.ABS", GENERIC_READ, OPEN_EXISTING, 0},
      {"sub\\data.abs", GENERIC_READ, OPEN_EXISTING, 0},
      {"SUB/DATA.abs", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, 0},
      // 1250 lower case of the stored UTF-8 name.
      {"sub/\x9elu\x9dou\xe8k\xfd.TXT", GENERIC_READ, OPEN_EXISTING, 0},
      {"Sub/missing.abs", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {"Nowhere/Data.ABS", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {"Sub/Data.ABS/x", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {"Nowhere/new.abs", GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {"SUB/data.abs", GENERIC_WRITE, CREATE_NEW, ERROR_FILE_EXISTS},
      {"sub", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {"RO.TXT", GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {"ro.txt", GENERIC_READ, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
      {"ro.txt", GENERIC_READ, OPEN_EXISTING, 0},
      {"Sub/Data.ABS", GENERIC_READ, TRUNCATE_EXISTING, ERROR_INVALID_PARAMETER},
      {"Sub/Data.ABS", GENERIC_READ, 9, ERROR_INVALID_PARAMETER},
  };
  for (const TOpenCase& c : cases) {
    SCOPED_TRACE(c.Name);
    THandle h = Open(dir / c.Name, c.Access, FILE_SHARE_READ | FILE_SHARE_WRITE, c.Disposition);
    if (c.Error == 0) {
      ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
      EXPECT_TRUE(CloseHandle(h));
    } else {
      EXPECT_EQ(h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), c.Error);
    }
  }
  EXPECT_EQ(Open("", GENERIC_READ, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // Other calls resolve names the same way.
  EXPECT_EQ(GetFileAttributesA((dir / "SUB\\DATA.ABS").c_str()), FILE_ATTRIBUTE_NORMAL);
  // The comparison is for equality, not a bit test, so a folder must report no attribute besides
  // this one.
  EXPECT_EQ(GetFileAttributesA((dir / "sub").c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesA((dir / "Ro.Txt").c_str()), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(GetFileAttributesA((dir / "nope").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesA((dir / "nope/x").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(FileApiTest, CreateAlwaysReplacesAndReportsExisting) {
  // The lower-case path has to reach the stored Sub/Data.ABS. The open succeeds and still sets an
  // error, so the handle alone does not tell a replaced file from a new one.
  THandle h = Open(dir / "sub/data.abs", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(GetFileSize(h, nullptr), 0u);
  CloseHandle(h);
  EXPECT_FALSE(Exists(dir / "sub/data.abs"));  // the existing name was reused
  h = Open(dir / "new.abs", GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The earlier open left ERROR_ALREADY_EXISTS, so this also shows that creating a new file resets
  // the last error.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(h);
}

TEST_F(FileApiTest, ReadWriteSeekAndSizeBeyondFourGigabytes) {
  THandle h = Open(dir / "big.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW,
                   FILE_FLAG_RANDOM_ACCESS | FILE_ATTRIBUTE_NORMAL);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "abcdef", 6, &n, nullptr));
  EXPECT_EQ(n, 6u);
  // 5 GiB + 2: high half 1.
  LONG high = 1;
  EXPECT_EQ(SetFilePointer(h, 0x40000002, &high, FILE_BEGIN), 0x40000002u);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(high, 1);
  // The write lies far past the six bytes present, so the gap reads as zeros. The file now ends at
  // 5 GiB + 4, which is high half 1 and low half 0x40000004.
  ASSERT_TRUE(WriteFile(h, "XY", 2, &n, nullptr));
  DWORD sizeHigh = 0;
  EXPECT_EQ(GetFileSize(h, &sizeHigh), 0x40000004u);
  EXPECT_EQ(sizeHigh, 1u);
  // The two halves form one signed 64-bit distance: -1 above -4 is -4. A high half of 0 would
  // instead mean 4294967292 bytes forward.
  high = -1;  // back by 4 from the end
  EXPECT_EQ(SetFilePointer(h, -4, &high, FILE_END), 0x40000000u);
  EXPECT_EQ(high, 1);
  char buf[8] = {};
  // Eight bytes are asked for but only four remain: two zeros from the gap, then "XY". A short
  // count at the end of the file is still success.
  ASSERT_TRUE(ReadFile(h, buf, 8, &n, nullptr));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::string(buf, 4), std::string("\0\0XY", 4));
  ASSERT_TRUE(ReadFile(h, buf, 8, &n, nullptr));  // at the end: success, nothing
  EXPECT_EQ(n, 0u);
  // Cut back to 3 bytes.
  EXPECT_EQ(SetFilePointer(h, 3, nullptr, FILE_BEGIN), 3u);
  ASSERT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, &sizeHigh), 3u);
  EXPECT_EQ(sizeHigh, 0u);
  // Without a high half the 32-bit distance is sign-extended, so from position 3 this asks for -1.
  EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
  // Past 4 GiB without the high half: refused, the pointer stays.
  EXPECT_EQ(SetFilePointer(h, 0x7FFFFFFF, nullptr, FILE_CURRENT), 0x7FFFFFFFu);
  // Twice 0x7FFFFFFF is 0xFFFFFFFE, the last even position that fits the low half. Two more would
  // be 0x100000000, which cannot be returned without a place for the high half.
  EXPECT_EQ(SetFilePointer(h, 0x7FFFFFFF, nullptr, FILE_CURRENT), 0xFFFFFFFEu);
  EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 0xFFFFFFFEu);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
  // Only three bytes come back: moving the pointer far past the end did not lengthen the file,
  // since only a write or SetEndOfFile does that.
  ASSERT_TRUE(ReadFile(h, buf, 8, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "abc");
  EXPECT_TRUE(FlushFileBuffers(h));
  EXPECT_TRUE(CloseHandle(h));
  // Nothing opens a file between the two closes, so the descriptor number has not been given out
  // again and the second close must fail.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// An OVERLAPPED offset reads and writes there, beyond 4 GiB too, and
// leaves the file pointer alone.
TEST_F(FileApiTest, PositionedTransfersLeaveTheFilePointer) {
  THandle h = Open(dir / "at.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "abcdef", 6, &n, nullptr));
  OVERLAPPED at;
  at.Offset = 2;
  // Overwrites bytes 2 and 3, turning "abcdef" into "abXYef", as the read at offset 0 shows later.
  ASSERT_TRUE(WriteFile(h, "XY", 2, &n, &at));
  at.Offset = 0x40000000;
  at.OffsetHigh = 1;
  ASSERT_TRUE(WriteFile(h, "far", 3, &n, &at));
  // The pointer is still 6, where the first plain write left it, despite two positioned writes.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 6u);
  char buf[8] = {};
  ASSERT_TRUE(ReadFile(h, buf, 8, &n, &at));
  EXPECT_EQ(std::string(buf, n), "far");
  at = OVERLAPPED{};
  ASSERT_TRUE(ReadFile(h, buf, 6, &n, &at));
  EXPECT_EQ(std::string(buf, n), "abXYef");
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 6u);
  // The offset is a signed 64-bit value, so the top bit of the high half makes it negative.
  at.OffsetHigh = 0x80000000u;  // a negative position
  EXPECT_FALSE(ReadFile(h, buf, 1, &n, &at));
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  CloseHandle(h);
}

TEST_F(FileApiTest, HandlesKeepToTheAccessAskedFor) {
  // Both opens share reading and writing, so they can coexist and the refusals below come from the
  // access of each handle, not from sharing.
  THandle r = Open(dir / "Sub/Data.ABS", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  THandle w = Open(dir / "Sub/Data.ABS", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(r, INVALID_HANDLE_VALUE);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  char c;
  DWORD n;
  EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Positioned writes are checked on their own, because an offset must not get round the access
  // check.
  OVERLAPPED at;
  EXPECT_FALSE(WriteFile(r, "x", 1, &n, &at));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SetEndOfFile(r));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(FlushFileBuffers(r));
  EXPECT_FALSE(ReadFile(w, &c, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The refused calls must not have moved the pointer, so the first byte of the file is read.
  EXPECT_TRUE(ReadFile(r, &c, 1, &n, nullptr));
  EXPECT_EQ(c, '0');
  CloseHandle(r);
  CloseHandle(w);
}

// The fields ending in 1 belong to the open that comes first and stays open; those ending in 2
// belong to the second.
struct TShareCase {
  DWORD Access1, Share1, Access2, Share2;
  bool Allowed;
};

constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SRW = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The Windows sharing rules: the second open is refused when its access is
// denied by the first handle's share mode, or when its own share mode
// denies an access the first handle has. Handles without read, write or
// delete access neither check nor count.
constexpr TShareCase kShareCases[] = {
    {RW, 0, R, SRW, false},  {R, 0, R, SRW, false},   {RW, SRW, RW, SRW, true},
    {R, SR, R, SR, true},    {R, SR, W, SRW, false},  {R, SR, R, SRW, true},
    {RW, SR, R, SR, false},  {RW, SR, R, SRW, true},  {R, SRW, R, SR, true},
    {W, SRW, R, SR, false},  {R, SW, W, SRW, true},   {R, SW, R, SRW, false},
    {W, SR, R, SW, true},    {0, 0, RW, SRW, true},   {RW, 0, 0, 0, true},
};

// Both directions are checked. With {RW, SR, R, SR} the first handle allows reading, but the
// second denies the writing the first already has, so it is refused; sharing writing too, as in
// {RW, SR, R, SRW}, lets it in. {W, SR, R, SW} passes because each side shares exactly what the
// other uses.
TEST_F(FileApiTest, ShareModesFollowWindowsRulesWithinAProcess) {
  for (const TShareCase& c : kShareCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Access1 << "/" << c.Share1 << " then "
                                    << c.Access2 << "/" << c.Share2);
    THandle a = Open(dir / "Sub/Data.ABS", c.Access1, c.Share1);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    THandle b = Open(dir / "Sub/Data.ABS", c.Access2, c.Share2);
    if (c.Allowed) {
      EXPECT_NE(b, INVALID_HANDLE_VALUE);
      CloseHandle(b);
    } else {
      EXPECT_EQ(b, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    // Closed in every row, so the next row starts with no handle on the file.
    CloseHandle(a);
  }
}

TEST_F(FileApiTest, ExclusiveOpenRefusesAnotherProcessUntilClosed) {
  const std::string name = dir / "Sub/Data.ABS";
  // The two processes take turns: 'o' says the file is held, the parent's first byte asks for the
  // close, and 'c' confirms it. The child then waits for a second byte, so the parent's reopening
  // succeeds because of CloseHandle and not because the process ended.
  TChild child([&](TChild& self) {
    THandle h = Open(name, RW, 0);
    if (h == INVALID_HANDLE_VALUE) return 1;
    self.Send('o');
    self.Receive();
    CloseHandle(h);
    self.Send('c');
    self.Receive();
    return 0;
  });
  ASSERT_EQ(child.Receive(), 'o');
  EXPECT_EQ(Open(name, R, SRW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // A refused CREATE_ALWAYS must not empty the other process's file.
  EXPECT_EQ(Open(name, RW, SRW, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // The size is still 10, so the sharing check has to come before any truncation.
  struct stat st;
  stat(name.c_str(), &st);
  EXPECT_EQ(st.st_size, 10);
  child.Send('x');
  ASSERT_EQ(child.Receive(), 'c');
  THandle h = Open(name, R, SRW);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  child.Send('x');
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(FileApiTest, DeleteOnCloseRemovesTheFileAtTheLastClose) {
  // Not shared for deletion: nobody can open it by name, and it is gone
  // once its handle closes.
  std::string a = dir / "a.tmp";
  THandle h = Open(a, RW, 0, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE | FILE_ATTRIBUTE_TEMPORARY);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n;
  EXPECT_TRUE(WriteFile(h, "data", 4, &n, nullptr));
  // Only the refusal is checked, not the error, since the name may already be gone while the
  // handle is open.
  EXPECT_EQ(Open(a, R, SRW), INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_FALSE(Exists(a));

  // Shared for deletion: the name stays until the last handle closes.
  std::string b = dir / "b.tmp";
  const DWORD all = SRW | FILE_SHARE_DELETE;
  THandle h1 = Open(b, RW, all, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(h1, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open(b, R, SRW), INVALID_HANDLE_VALUE);  // must share deletion
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  THandle h2 = Open(b, R, all);
  ASSERT_NE(h2, INVALID_HANDLE_VALUE);
  // h2 was opened without the delete flag, yet the file must survive this close and go with h2:
  // the duty belongs to the file's last handle.
  CloseHandle(h1);
  EXPECT_TRUE(Exists(b));
  CloseHandle(h2);
  EXPECT_FALSE(Exists(b));
}

TEST_F(FileApiTest, DeleteAndMoveFollowWindowsRules) {
  std::string ro = dir / "ro.txt";
  EXPECT_FALSE(DeleteFileA(ro.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The engine clears read-only by setting the system attribute alone.
  EXPECT_TRUE(SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_SYSTEM));
  // The system attribute is not stored; setting attributes without the read-only bit just gives
  // back write permission.
  EXPECT_EQ(GetFileAttributesA(ro.c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(DeleteFileA((dir / "RO.txt").c_str()));
  EXPECT_FALSE(DeleteFileA(ro.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  std::string data = dir / "Sub/Data.ABS";
  // The handle shares reading and writing but not deletion, which is what blocks the delete.
  THandle h = Open(data, R, SRW);
  EXPECT_FALSE(DeleteFileA(data.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(h);

  // The failed moves below must leave other.txt in place, because the successful one still needs
  // it.
  WriteText(dir / "other.txt", "o");
  EXPECT_FALSE(MoveFileA((dir / "other.txt").c_str(), (dir / "SUB/data.abs").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(MoveFileA((dir / "other.txt").c_str(), (dir / "nowhere/x").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(MoveFileA((dir / "missing").c_str(), (dir / "x").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // The folder resolves to the stored Sub, while the new last part keeps the spelling given.
  EXPECT_TRUE(MoveFileA((dir / "other.txt").c_str(), (dir / "sub\\Other.uTMP").c_str()));
  EXPECT_TRUE(Exists(dir / "Sub/Other.uTMP"));
  // A change of case alone renames the same file.
  EXPECT_TRUE(MoveFileA((dir / "sub/other.utmp").c_str(), (dir / "sub/OTHER.UTMP").c_str()));
  EXPECT_TRUE(Exists(dir / "Sub/OTHER.UTMP"));
  EXPECT_FALSE(Exists(dir / "Sub/Other.uTMP"));
  EXPECT_TRUE(DeleteFileA((dir / "sub/other.utmp").c_str()));
}

TEST_F(FileApiTest, FindFilesByPatternIgnoringCase) {
  // c.utmpx must not be found: the pattern has to cover the whole name, not just its beginning.
  WriteText(dir / "Sub/b.uTMP", "b");
  WriteText(dir / "Sub/A.UTMP", "aa");
  WriteText(dir / "Sub/c.utmpx", "c");
  WIN32_FIND_DATAA fd;
  THandle s = FindFirstFileA((dir / "sub\\*.uTMP").c_str(), &fd);
  ASSERT_NE(s, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(fd.cFileName, "A.UTMP");
  EXPECT_EQ(fd.nFileSizeLow, 2u);
  EXPECT_EQ(fd.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  ASSERT_TRUE(FindNextFileA(s, &fd));
  EXPECT_STREQ(fd.cFileName, "b.uTMP");
  EXPECT_FALSE(FindNextFileA(s, &fd));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(s));
  // Without wildcards: the name as the file system holds it.
  s = FindFirstFileA((dir / "SUB/data.abs").c_str(), &fd);
  ASSERT_NE(s, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(fd.cFileName, "Data.ABS");
  EXPECT_EQ(fd.nFileSizeLow, 10u);
  FindClose(s);
  // In 1250 the byte 0xFD is "ý", which is not a case variant of the stored "Ž" (0x8E), so nothing
  // matches. The folder exists, hence error 2 and not 3.
  s = FindFirstFileA((dir / "Sub/\xfdlu*").c_str(), &fd);
  EXPECT_EQ(s, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  s = FindFirstFileA((dir / "Sub/\x8elu*").c_str(), &fd);
  ASSERT_NE(s, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(fd.cFileName, "\x8elu\x9dou\xe8k\xfd.txt");  // reported in 1250
  FindClose(s);
  EXPECT_EQ(FindFirstFileA((dir / "none/*.x").c_str(), &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(FileApiTest, FileTimesRoundTrip) {
  THandle h = Open(dir / "Sub/Data.ABS", RW, SRW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // 2005-02-20 12:34:56 UTC as a file time.
  FILETIME write;
  const int64_t ticks = 127533764960000000LL;
  write.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
  write.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  // The creation time is passed to show that it is accepted, and a null pointer leaves the access
  // time out of the request.
  EXPECT_TRUE(SetFileTime(h, &write, nullptr, &write));
  FILETIME got;
  EXPECT_TRUE(GetFileTime(h, nullptr, nullptr, &got));
  EXPECT_EQ(got.dwLowDateTime, write.dwLowDateTime);
  EXPECT_EQ(got.dwHighDateTime, write.dwHighDateTime);
  struct stat st;
  stat((dir / "Sub/Data.ABS").c_str(), &st);
  // 1108902896 seconds times 10000000, plus 116444736000000000 for the years from 1601 to 1970,
  // gives the ticks above.
  EXPECT_EQ(st.st_mtime, 1108902896);
  CloseHandle(h);
}

TEST(ModuleFileName, TheRunningProgramRefusesWritersButNotReaders) {
  char self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(0, self, sizeof self), 0u);
  // This test holds no other handle on the program file, so the sharing error comes from the file
  // being executed.
  THandle w = CreateFileA(self, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, INVALID_HANDLE_VALUE);
  EXPECT_EQ(w, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  THandle r = CreateFileA(self, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, INVALID_HANDLE_VALUE);
  EXPECT_NE(r, INVALID_HANDLE_VALUE);
  CloseHandle(r);
}

TEST(ModuleFileName, NamesTheRunningProgram) {
  char buf[MAX_PATH];
  DWORD n = GetModuleFileNameA(0, buf, sizeof buf);
  ASSERT_GT(n, 0u);
  char expected[4096];
  // readlink does not terminate the text, so the returned length bounds the comparison.
  ssize_t len = readlink("/proc/self/exe", expected, sizeof expected);
  EXPECT_EQ(std::string(buf, n), std::string(expected, static_cast<size_t>(len)));
  // Five bytes hold four characters and the terminator, yet the result is 5, the buffer size,
  // which marks the cut.
  char small[5];
  EXPECT_EQ(GetModuleFileNameA(0, small, 5), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(small), std::string(expected, 4));
}

}  // namespace
