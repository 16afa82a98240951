/*
 * Exercises LockFile and UnlockFile on a scratch file of 100 bytes, both between handles of this
 * process and against a second process. Each test opens its handles with OpenShared, takes or
 * refuses ranges and checks the error code right after the failing call, before another call can
 * overwrite it. LockableFromAnotherProcess supplies the outside view: its child process opens the
 * file, tries the range and answers through its exit code. That separates locks the system knows
 * about from those refused by the registry of this process alone.
 */
#include "platform/os/byte_locks.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/os/file_api.h"
#include "platform/os/test_support.h"

namespace {

using os_test::TChild;
using os_test::TScratchDir;

// Both shares are granted so that several handles of one test can be open at once; a narrower mode
// would refuse the later open before a lock is tried.
constexpr DWORD kShared = FILE_SHARE_READ | FILE_SHARE_WRITE;

class ByteLocksTest : public ::testing::Test {
 protected:
  // OpenShared uses OPEN_EXISTING, so the file has to be there before the first open.
  void SetUp() override { std::ofstream(name, std::ios::binary) << std::string(100, 'x'); }
  THandle OpenShared(DWORD access = GENERIC_READ | GENERIC_WRITE) {
    return CreateFileA(name.c_str(), access, kShared, nullptr, OPEN_EXISTING, 0x08000080,
                       INVALID_HANDLE_VALUE);
  }
  // Whether another process can lock the range (and lets it go again).
  bool LockableFromAnotherProcess(DWORD offset, DWORD count) {
    // Exit codes of the child: 0 locked, 1 refused because the range is held, 2 open failed, 3
    // another lock error. It does not unlock, since its lock ends with the process.
    TChild child([&](TChild&) {
      THandle h = OpenShared();
      if (h == INVALID_HANDLE_VALUE) return 2;
      if (!LockFile(h, offset, 0, count, 0)) return GetLastError() == ERROR_LOCK_VIOLATION ? 1 : 3;
      return 0;
    });
    int rc = child.Wait();
    // Codes 2 and 3 must fail the test here, or a broken open would pass for a held lock.
    EXPECT_TRUE(rc == 0 || rc == 1) << rc;
    return rc == 0;
  }
  TScratchDir dir;
  std::string name = dir / "db.abs";
};

TEST_F(ByteLocksTest, ASecondLockOfALockedByteFailsEvenThroughTheSameHandle) {
  THandle a = OpenShared();
  THandle b = OpenShared();
  ASSERT_TRUE(LockFile(a, 4, 0, 1, 0));
  EXPECT_FALSE(LockFile(a, 4, 0, 1, 0));
  EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
  EXPECT_FALSE(LockFile(b, 4, 0, 1, 0));
  EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
  // Any overlap counts.
  EXPECT_FALSE(LockFile(a, 0, 0, 10, 0));
  EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
  // Byte 5 touches the held byte 4 without overlapping it, so the other handle gets it.
  EXPECT_TRUE(LockFile(b, 5, 0, 1, 0));
  EXPECT_FALSE(LockableFromAnotherProcess(4, 1));
  EXPECT_FALSE(LockableFromAnotherProcess(0, 100));
  EXPECT_TRUE(LockableFromAnotherProcess(6, 1));
  EXPECT_TRUE(UnlockFile(a, 4, 0, 1, 0));
  EXPECT_TRUE(LockableFromAnotherProcess(4, 1));
  EXPECT_TRUE(LockFile(b, 4, 0, 1, 0));
  CloseHandle(a);
  CloseHandle(b);
}

TEST_F(ByteLocksTest, AnUnlockMustNameAHeldRangeExactly) {
  THandle a = OpenShared();
  THandle b = OpenShared();
  EXPECT_FALSE(UnlockFile(a, 7, 0, 1, 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  ASSERT_TRUE(LockFile(a, 10, 0, 4, 0));
  // The held range is bytes 10 to 13. Neither a part of it (10, length 1) nor a shifted range of
  // equal length (11 to 14) names it.
  EXPECT_FALSE(UnlockFile(a, 10, 0, 1, 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  EXPECT_FALSE(UnlockFile(a, 11, 0, 4, 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  EXPECT_FALSE(UnlockFile(b, 10, 0, 4, 0));  // another handle's lock
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  // The refused unlocks must have left the whole range locked, its middle included.
  EXPECT_FALSE(LockableFromAnotherProcess(12, 1));
  EXPECT_TRUE(UnlockFile(a, 10, 0, 4, 0));
  EXPECT_FALSE(UnlockFile(a, 10, 0, 4, 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  CloseHandle(a);
  CloseHandle(b);
}

TEST_F(ByteLocksTest, ClosingAnotherHandleOfTheFileKeepsTheLocks) {
  THandle a = OpenShared();
  ASSERT_TRUE(LockFile(a, 3, 0, 1, 0));
  // The read-only probe of the file, as the engine does it, opens and closes.
  THandle probe = OpenShared(GENERIC_READ);
  ASSERT_NE(probe, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(probe));
  EXPECT_FALSE(LockableFromAnotherProcess(3, 1));
  THandle b = OpenShared();
  EXPECT_FALSE(LockFile(b, 3, 0, 1, 0));
  CloseHandle(b);
  // Closing the holder releases its locks.
  CloseHandle(a);
  EXPECT_TRUE(LockableFromAnotherProcess(3, 1));
  THandle c = OpenShared();
  EXPECT_TRUE(LockFile(c, 3, 0, 1, 0));
  CloseHandle(c);
}

TEST_F(ByteLocksTest, AKilledProcessLeavesNoLocks) {
  TChild holder([&](TChild& self) {
    THandle h = OpenShared();
    if (!LockFile(h, 40, 0, 1, 0)) return 1;
    // Sent only once the lock is held, so the parent cannot try the byte too early.
    self.Send('l');
    for (;;) pause();
  });
  ASSERT_EQ(holder.Receive(), 'l');
  THandle a = OpenShared();
  EXPECT_FALSE(LockFile(a, 40, 0, 1, 0));
  EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
  holder.Kill();
  EXPECT_TRUE(LockFile(a, 40, 0, 1, 0));
  CloseHandle(a);
}

TEST_F(ByteLocksTest, AReadOnlyHandleLocks) {
  THandle r = OpenShared(GENERIC_READ);
  ASSERT_NE(r, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(LockFile(r, 8, 0, 1, 0));
  EXPECT_FALSE(LockableFromAnotherProcess(8, 1));
  THandle w = OpenShared();
  EXPECT_FALSE(LockFile(w, 8, 0, 1, 0));
  EXPECT_TRUE(UnlockFile(r, 8, 0, 1, 0));
  EXPECT_TRUE(LockFile(w, 8, 0, 1, 0));
  CloseHandle(r);
  CloseHandle(w);
}

// A descriptor this layer did not open has no entry in the handle table;
// its file and access are asked of the system, and it locks against handles
// of the same file all the same.
TEST_F(ByteLocksTest, ADescriptorOpenedElsewhereLocks) {
  for (int flags : {O_RDONLY, O_RDWR}) {
    const int fd = open(name.c_str(), flags | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(LockFile(fd, 12, 0, 2, 0)) << flags;
    EXPECT_FALSE(LockableFromAnotherProcess(13, 1)) << flags;
    THandle w = OpenShared();
    EXPECT_FALSE(LockFile(w, 12, 0, 1, 0)) << flags;
    EXPECT_TRUE(UnlockFile(fd, 12, 0, 2, 0)) << flags;
    EXPECT_TRUE(LockFile(w, 12, 0, 1, 0)) << flags;
    CloseHandle(w);
    // Plain close() tells the registry nothing, so the range is unlocked beforehand; the next
    // round may get the same descriptor number.
    close(fd);
  }
}

TEST_F(ByteLocksTest, BadArgumentsAndHandles) {
  THandle a = OpenShared();
  EXPECT_FALSE(LockFile(a, 0, 0, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(LockFile(a, 0, 0x40000000, 1, 0));  // the share-mode area
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Offsets past 4 GiB work.
  EXPECT_TRUE(LockFile(a, 0, 2, 1, 0));
  // A high half of 2 is offset 2 * 2^32 = 8589934592, far past the end of the 100-byte file:
  // locking needs no data there.
  EXPECT_TRUE(UnlockFile(a, 0, 2, 1, 0));
  CloseHandle(a);
  EXPECT_FALSE(LockFile(a, 0, 0, 1, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(LockFile(-1, 0, 0, 1, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
