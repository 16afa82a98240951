/*
 * Holds one error number per thread and translates to and from it: os::WinErrorFromErrno turns
 * errno values into Windows numbers, while SysErrorMessage and RaiseLastOSError turn numbers into
 * text and exceptions. A call that fails stores its number through os::Fail or os::FailWithErrno
 * and can return their zero result directly. The caller then has to read the number on the same
 * thread before another failure replaces it. Neither reading the number nor raising it resets it,
 * so it says something only after a call has reported failure.
 */
#include "platform/os/windows_error.h"

#include <cerrno>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

namespace {

thread_local DWORD tLastError = ERROR_SUCCESS;

struct TErrorText {
  DWORD Code;
  const char* Text;
};

// The English system texts of the numbers this layer reports.
constexpr TErrorText kErrorTexts[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough storage is available to process this command."},
    {11, "An attempt was made to load a program with an incorrect format."},
    {14, "Not enough storage is available to complete this operation."},
    {17, "The system cannot move the file to a different disk drive."},
    {18, "There are no more files."},
    {19, "The media is write protected."},
    {29, "The system cannot write to the specified device."},
    {30, "The system cannot read from the specified device."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33, "The process cannot access the file because another process has locked a portion of the file."},
    {38, "Reached the end of the file."},
    {50, "The request is not supported."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {111, "The file name is too long."},
    {112, "There is not enough space on the disk."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {126, "The specified module could not be found."},
    {131, "An attempt was made to move the file pointer before the beginning of the file."},
    {145, "The directory is not empty."},
    {158, "The segment is already unlocked."},
    {183, "Cannot create a file when that file already exists."},
    {193, "%1 is not a valid Win32 application."},
    {206, "The filename or extension is too long."},
    {234, "More data is available."},
    {259, "No more data is available."},
    {267, "The directory name is invalid."},
    {1155, "No application is associated with the specified file for this operation."},
    {1812, "The specified image file did not contain a resource section."},
    {1813, "The specified resource type cannot be found in the image file."},
    {1814, "The specified resource name cannot be found in the image file."},
};

}  // namespace

DWORD GetLastError() { return tLastError; }

void SetLastError(DWORD dwErrCode) { tLastError = dwErrCode; }

// The scan relies on no order in the table, so an entry can be added anywhere; if a number were
// listed twice, the first text would win.
std::string SysErrorMessage(DWORD ErrorCode) {
  for (const TErrorText& t : kErrorTexts) {
    if (t.Code == ErrorCode) return t.Text;
  }
  return std::string();
}

// The number is read before any formatting starts, so nothing done while the message is built can
// change which error is reported.
void RaiseLastOSError() { RaiseLastOSError(GetLastError()); }

void RaiseLastOSError(DWORD LastError) {
  if (LastError == 0) throw EOSError("A call to an OS function failed", 0);
  // A number without a text still raises; its message just ends after the line break, as in "Code:
  // 99999.\r\n".
  throw EOSError(Format("System Error.  Code: %d.\r\n%s",
                        {static_cast<Integer>(LastError), SysErrorMessage(LastError)}),
                 LastError);
}

namespace os {

DWORD WinErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    // EISDIR joins the permission errors because Windows answers "access denied" when a directory
    // is opened as if it were a file.
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ETXTBSY:
    case EBUSY: return ERROR_SHARING_VIOLATION;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOEXEC: return ERROR_BAD_FORMAT;
    // EOPNOTSUPP has the same value on Linux, so a case of its own would not compile.
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case EIO: return ERROR_READ_FAULT;
    default: return ERROR_GEN_FAILURE;
  }
}

// Takes errno as an argument so that a caller with cleanup to do can save it first; a later
// library call may overwrite errno itself.
BOOL FailWithErrno(int err) {
  SetLastError(WinErrorFromErrno(err));
  return 0;
}

BOOL Fail(DWORD winError) {
  SetLastError(winError);
  return 0;
}

}  // namespace os
