/*
 * Checks the per-thread error number, the errno translation, and the texts and exception made from
 * the numbers. The mapping table spells its expected values as plain numbers, so changing a
 * constant in the header by mistake fails here.
 */
#include "platform/os/windows_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/os/windows_api.h"  // the umbrella header compiles on its own
#include "platform/rtl/exceptions.h"

namespace {

TEST(WindowsError, LastErrorIsPerThread) {
  SetLastError(ERROR_LOCK_VIOLATION);
  // Starts non-zero, so the 0 expected below can only have come from the new thread; the join
  // makes the value ready to read.
  DWORD other = 1;
  std::thread([&] { other = GetLastError(); }).join();
  EXPECT_EQ(other, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
}

TEST(WindowsError, ErrnoMapsToWindowsNumbers) {
  const std::pair<int, DWORD> cases[] = {
      {ENOENT, 2}, {ENOTDIR, 3}, {EACCES, 5}, {EPERM, 5}, {EBADF, 6}, {ENOMEM, 8},
      {EEXIST, 80}, {ETXTBSY, 32}, {ENOSPC, 112}, {EROFS, 19}, {EIO, 30}, {ENAMETOOLONG, 206},
      {ENOTEMPTY, 145}, {EXDEV, 17}, {EINVAL, 87},
  };
  for (auto [err, win] : cases) EXPECT_EQ(os::WinErrorFromErrno(err), win) << err;
}

TEST(WindowsError, SystemTextsAndTheLastOsErrorException) {
  EXPECT_EQ(SysErrorMessage(32),
            "The process cannot access the file because it is being used by another process.");
  EXPECT_EQ(SysErrorMessage(158), "The segment is already unlocked.");
  EXPECT_EQ(SysErrorMessage(99999), "");
  try {
    SetLastError(5);
    RaiseLastOSError();
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 5u);
    EXPECT_EQ(e.Message, "System Error.  Code: 5.\r\nAccess is denied.");
  }
}

}  // namespace
