/*
 * Implements Windows file calls on Linux descriptors: a file handle is the descriptor number
 * itself, while a directory search gets a number from 2^40 upwards. CreateFileA resolves the name,
 * opens the file, settles the share mode and only then registers the handle with the access it was
 * granted; reads, writes and the other handle calls check that record first, and CloseHandle
 * removes it before the descriptor goes. Calls that take a name resolve it through ResolvePath and
 * work on the native path. Results are reported as on Windows, by return value and last error,
 * which is set on success too.
 */
#include "platform/os/file_api.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/ansi_path.h"
#include "platform/os/byte_locks.h"
#include "platform/os/file_time_util.h"
#include "platform/os/handle_table.h"
#include "platform/rtl/text_case.h"

using namespace os;

namespace {

// Looks at the mode bits alone, not at who is asking: 0444 is read-only, 0644 is not, and a single
// write bit of owner, group or others is enough to make it writable.
bool IsReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// The range is checked before the cast because a search handle would be cut to a small number:
// 2^40 has 32 zero low bits and would pass for descriptor 0.
bool ValidFd(THandle h) {
  if (h < 0 || h > INT32_MAX) return false;
  // A registered descriptor is open until CloseHandle unregisters it: the
  // system is asked only about descriptors that came from elsewhere.
  bool canRead, canWrite;
  // The access flags only satisfy the lookup and are dropped; HandleAccess is the one to ask for
  // them.
  return FindHandleAccess(static_cast<int>(h), canRead, canWrite) || fcntl(static_cast<int>(h), F_GETFD) >= 0;
}

// Access granted to a handle: what CreateFileA asked for, or everything for
// descriptors that came from elsewhere.
bool HandleAccess(THandle h, bool& canRead, bool& canWrite) {
  // A registered descriptor is open until CloseHandle unregisters it.
  if (h >= 0 && h <= INT32_MAX && FindHandleAccess(static_cast<int>(h), canRead, canWrite)) return true;
  // What remains is either a descriptor opened elsewhere, which the system can confirm, or an
  // invalid handle.
  if (!ValidFd(h)) return false;
  canRead = canWrite = true;
  return true;
}

// Where an OVERLAPPED puts a transfer, or -1 for the file pointer.
int64_t OverlappedOffset(const OVERLAPPED* o) {
  // High 1 and low 16 give 4294967312. A high half with its top bit set comes out negative, so
  // callers that got an OVERLAPPED must reject a negative result before taking it for "use the
  // file pointer".
  return o == nullptr ? -1 : static_cast<int64_t>(uint64_t{o->OffsetHigh} << 32 | o->Offset);
}

// A signal may interrupt an open before it completes, which is no failure of the file. On other
// errors errno is left for the caller to translate.
int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Compares device and inode, since a path may have been given to another file after the descriptor
// was opened. If either side cannot be examined the answer is false, which keeps callers from
// deleting by that path.
bool SameFile(int fd, const std::string& path) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// Fills one search result from the file's state at this moment, not from when the folder was
// listed. If the entry has vanished since, the name is still reported and the other fields keep
// their defaults.
void FillFindData(const std::string& nativeDir, const std::string& name, WIN32_FIND_DATAA* fd) {
  *fd = WIN32_FIND_DATAA();
  std::string full = nativeDir.empty() ? name : nativeDir + "/" + name;
  struct stat st;
  if (stat(full.c_str(), &st) == 0) {
    fd->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY
                           : IsReadOnlyMode(st.st_mode) ? FILE_ATTRIBUTE_READONLY
                                                        : FILE_ATTRIBUTE_NORMAL;
    // struct stat carries no creation time, so the modification time stands in; GetFileTime asks
    // statx and may report a different one.
    fd->ftCreationTime = FileTimeFromTimespec(st.st_mtim);
    fd->ftLastAccessTime = FileTimeFromTimespec(st.st_atim);
    fd->ftLastWriteTime = FileTimeFromTimespec(st.st_mtim);
    if (!S_ISDIR(st.st_mode)) {
      // A size of 5 GiB is 0x140000000: high half 1, low half 0x40000000.
      fd->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
      fd->nFileSizeLow = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) & 0xFFFFFFFFu);
    }
  }
  std::string ansi = Utf8ToAnsi(name);
  // A name too long for the field is cut, keeping one byte for the terminator.
  size_t n = std::min(ansi.size(), sizeof(fd->cFileName) - 1);
  memcpy(fd->cFileName, ansi.data(), n);
  fd->cFileName[n] = 0;
}

// Windows wildcard match, ignoring case: "*" any run, "?" one character.
bool WildcardMatch(const char* pat, const char* name) {
  // The pattern has to cover the whole name: "a.db" does not match "a.db2".
  if (*pat == 0) return *name == 0;
  if (*pat == '*') {
    // Tries the rest of the pattern at each tail of the name, the empty one included. For "*.db"
    // and "A.DB" the tail ".DB" matches after one step; "a*" matches "a" through the empty tail.
    for (const char* p = name;; ++p) {
      if (WildcardMatch(pat + 1, p)) return true;
      if (*p == 0) return false;
    }
  }
  if (*name == 0) return false;
  if (*pat != '?' && rtl::AnsiCharUpper(static_cast<unsigned char>(*pat)) !=
                         rtl::AnsiCharUpper(static_cast<unsigned char>(*name)))
    return false;
  return WildcardMatch(pat + 1, name + 1);
}

// Names that differ only in case are less in neither direction, so a sort that needs a fixed order
// has to break such ties itself.
bool UpperLess(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return rtl::AnsiCharUpper(static_cast<unsigned char>(x)) < rtl::AnsiCharUpper(static_cast<unsigned char>(y));
  });
}

// One directory listing, taken in full when the search starts. Names before Next have been handed
// out already.
struct TSearch {
  std::string NativeDir;
  std::vector<std::string> Names;  // native names
  size_t Next = 0;
};

// Mutex guards both the map and the counter; a TSearch in the map may be touched only while it is
// held.
struct TSearches {
  std::mutex Mutex;
  std::map<THandle, TSearch> Open;
  // Counts upwards without reuse, so a closed search handle stays invalid. CloseHandle tells
  // searches from descriptors by this same limit, and the two must change together.
  THandle NextHandle = THandle{1} << 40;  // far from any descriptor number
};

TSearches& Searches() {
  // Deliberately not destroyed, so searches still work in code that runs during static
  // destruction.
  static TSearches* s = new TSearches;
  return *s;
}

// Copies data and permission bits for a move between file systems. On failure the unfinished
// target is removed again.
bool CopyFileContents(const std::string& from, const std::string& to) {
  int in = OpenRetrying(from.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (in < 0) return false;
  struct stat st;
  fstat(in, &st);
  // O_EXCL makes an existing target fail with EEXIST instead of being overwritten; MoveFileA turns
  // that into ERROR_ALREADY_EXISTS.
  int out = OpenRetrying(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    int e = errno;
    close(in);
    errno = e;
    return false;
  }
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    // A write may take less than offered: of 65536 bytes with 40000 accepted, the next round
    // starts at buf + 40000 with 25536 left.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  int e = errno;
  close(in);
  if (close(out) != 0) ok = false;
  if (!ok) {
    unlink(to.c_str());
    errno = e;
  }
  return ok;
}

}  // namespace

// The order of the steps matters: nothing in an existing file is changed until the read-only check
// and the share check have both passed, and the handle is registered last. After the open, each
// failure closes the descriptor before returning.
THandle CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                    SECURITY_ATTRIBUTES*, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                    THandle) {
  if (lpFileName == nullptr || *lpFileName == 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const bool wantRead = (dwDesiredAccess & (GENERIC_READ | GENERIC_ALL)) != 0;
  const bool wantWrite = (dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL)) != 0;
  const bool deleteOnClose = (dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
  // Only TRUNCATE_EXISTING demands write access of the caller. CREATE_ALWAYS also empties the file
  // but may be combined with a read-only request.
  if (dwCreationDisposition == TRUNCATE_EXISTING && !wantWrite) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }

  TResolvedPath path = ResolvePath(lpFileName);
  if (!path.ParentExists) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  bool existed = path.Exists;
  if (dwCreationDisposition == CREATE_NEW && existed) {
    // A folder of the name refuses access rather than existing.
    struct stat st;
    SetLastError(stat(path.Native.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
  }
  if ((dwCreationDisposition == OPEN_EXISTING || dwCreationDisposition == TRUNCATE_EXISTING) &&
      !existed) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }

  // O_TRUNC is left out on purpose: it would empty the file during the open, before a sharing
  // conflict could be noticed.
  int flags = O_CLOEXEC | O_NOCTTY;
  if (dwCreationDisposition == CREATE_NEW) flags |= O_CREAT | O_EXCL;
  if (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS) flags |= O_CREAT;
  if (dwFlagsAndAttributes & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
  const mode_t mode = 0666;

  // Read-write underneath whenever permitted: byte locks need it.
  int fd = OpenRetrying(path.Native.c_str(), flags | O_RDWR, mode);
  bool fdWritable = true, fdReadable = true;
  // Falls back to a narrower descriptor only if it still covers what was asked. A GENERIC_READ
  // open of a file the user may not write fails with O_RDWR and succeeds with O_RDONLY; a request
  // for writing is not quietly reduced to reading.
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
    int firstErr = errno;
    if (!wantWrite) {
      fd = OpenRetrying(path.Native.c_str(), flags | O_RDONLY, mode);
      fdWritable = false;
    } else if (!wantRead && firstErr == EACCES) {
      fd = OpenRetrying(path.Native.c_str(), flags | O_WRONLY, mode);
      fdReadable = false;
    } else {
      errno = firstErr;
    }
  }
  if (fd < 0) {
    int err = errno;
    // ENOENT can still occur although the name was looked up: the file may have been removed in
    // between.
    SetLastError(err == ENOENT ? MissingPathError(path)
                 : err == EEXIST ? ERROR_FILE_EXISTS
                                 : WinErrorFromErrno(err));
    return INVALID_HANDLE_VALUE;
  }
  // A folder, or a file with the read-only attribute for a handle that
  // would change it, refuses access: told by the file just opened, before
  // anything is done to it.
  struct stat st;
  const bool truncates = dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING;
  // The mode counts only for a file that existed. Under a umask of 0222 a new file has no write
  // bit, yet the handle that created it must be able to fill it.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
      (existed && IsReadOnlyMode(st.st_mode) && (wantWrite || truncates || deleteOnClose))) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  bool createdNow = !existed;

  // Describes both the descriptor and the request, which can differ: GENERIC_READ on a writable
  // file gives FdWritable true and Write false.
  TShareRequest share;
  share.FdReadable = fdReadable;
  share.FdWritable = fdWritable;
  share.Read = wantRead;
  share.Write = wantWrite;
  share.Delete = deleteOnClose;
  share.ShareRead = (dwShareMode & FILE_SHARE_READ) != 0;
  share.ShareWrite = (dwShareMode & FILE_SHARE_WRITE) != 0;
  share.ShareDelete = (dwShareMode & FILE_SHARE_DELETE) != 0;
  if (!AcquireShareMode(fd, share)) {
    close(fd);
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }

  // Only now, with the share check passed, may an existing file be emptied.
  if (existed && (dwCreationDisposition == CREATE_ALWAYS ||
                  dwCreationDisposition == TRUNCATE_EXISTING)) {
    if (ftruncate(fd, 0) != 0) {
      int err = errno;
      close(fd);
      SetLastError(WinErrorFromErrno(err));
      return INVALID_HANDLE_VALUE;
    }
  }
  if (createdNow && (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY)) {
    // Turns 0644 into 0444. Linux checks permissions at open, so this handle can still write to
    // the file it has just made read-only.
    fchmod(fd, st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) & 07777);
  }
  if (dwFlagsAndAttributes & FILE_FLAG_RANDOM_ACCESS) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  if (dwFlagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN)
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  // CanRead and CanWrite hold what the caller asked for, not what the descriptor allows. ReadFile
  // and WriteFile rely on that to refuse a write through a read-only handle whose descriptor is
  // read-write.
  THandleInfo info;
  info.Dev = st.st_dev;
  info.Ino = st.st_ino;
  info.CanRead = wantRead;
  info.CanWrite = wantWrite;
  info.FdWritable = fdWritable;
  if (deleteOnClose) {
    // With delete sharing the name stays until CloseHandle removes it. Without it the name goes at
    // once and the data lives on until the last descriptor is closed; SameFile makes sure the path
    // still leads to this file.
    if (share.ShareDelete) {
      info.DeleteOnClosePath = path.Native;
    } else if (SameFile(fd, path.Native)) {
      unlink(path.Native.c_str());
    }
  }
  // The number may have belonged to a descriptor closed without CloseHandle. Its old ranges must
  // go before the new handle locks anything, or they would count as its own.
  ForgetLocksOf(fd);
  RegisterHandle(fd, info);
  bool reportExisting = existed && (dwCreationDisposition == CREATE_ALWAYS ||
                                    dwCreationDisposition == OPEN_ALWAYS);
  // The last error carries information even on success: ERROR_ALREADY_EXISTS together with a valid
  // handle means the file was there before.
  SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return fd;
}

BOOL CloseHandle(THandle hObject) {
  if (hObject >= (THandle{1} << 40)) return FindClose(hObject);
  if (!ValidFd(hObject)) return Fail(ERROR_INVALID_HANDLE);
  int fd = static_cast<int>(hObject);
  // The records go before close(), because the system may hand the number to another thread at
  // once, whose fresh entries would then be erased here.
  std::optional<THandleInfo> info = UnregisterHandle(fd);
  ForgetLocksOf(fd);
  int probe = -1;
  if (info && !info->DeleteOnClosePath.empty()) {
    // Opened while the handle still exists, so that the file can be examined after the close. If
    // this open fails, nothing is deleted.
    probe = OpenRetrying(info->DeleteOnClosePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
  }
  int rc = close(fd);
  int err = errno;
  if (probe >= 0) {
    // The last handle anywhere gone: the file goes with it. Otherwise a
    // handle of this process that is still open inherits the duty (one in
    // another process cannot: that file stays).
    struct stat st;
    // The path may have been renamed or reused since the open; only if it still leads to the
    // registered file is it deleted.
    bool same = fstat(probe, &st) == 0 && st.st_dev == info->Dev && st.st_ino == info->Ino &&
                SameFile(probe, info->DeleteOnClosePath);
    if (same) {
      if (!AnyHandleOpen(probe)) {
        unlink(info->DeleteOnClosePath.c_str());
      } else {
        PassDeleteOnClose(info->Dev, info->Ino, info->DeleteOnClosePath);
      }
    }
    close(probe);
  }
  // On Linux the descriptor is gone even when close() reports EINTR, so that counts as success; a
  // second close could hit another thread's new descriptor.
  if (rc != 0 && err != EINTR) return FailWithErrno(err);
  SetLastError(ERROR_SUCCESS);
  return 1;
}

// Keeps reading until the count is reached or the file ends. Reaching the end is success with a
// smaller count, possibly 0, so callers must look at the count. With an OVERLAPPED the transfer
// uses its offset and leaves the file pointer alone.
BOOL ReadFile(THandle hFile, void* lpBuffer, DWORD nNumberOfBytesToRead, DWORD* lpNumberOfBytesRead,
              OVERLAPPED* lpOverlapped) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  bool canRead, canWrite;
  if (!HandleAccess(hFile, canRead, canWrite)) return Fail(ERROR_INVALID_HANDLE);
  if (!canRead) return Fail(ERROR_ACCESS_DENIED);
  int fd = static_cast<int>(hFile);
  char* p = static_cast<char*>(lpBuffer);
  DWORD done = 0;
  const int64_t at = OverlappedOffset(lpOverlapped);
  if (lpOverlapped != nullptr && at < 0) return Fail(ERROR_NEGATIVE_SEEK);
  while (done < nNumberOfBytesToRead) {
    // For 20 bytes at offset 90 of a 100-byte file, the first pread returns 10, the second asks at
    // offset 100 and returns 0, and the call succeeds with 10.
    ssize_t n = at < 0 ? read(fd, p + done, nNumberOfBytesToRead - done)
                       : pread(fd, p + done, nNumberOfBytesToRead - done, at + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      // Bytes that arrived before the error are still reported.
      if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
      return Fail(err == EIO ? ERROR_READ_FAULT : WinErrorFromErrno(err));
    }
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
  SetLastError(ERROR_SUCCESS);
  return 1;
}

BOOL WriteFile(THandle hFile, const void* lpBuffer, DWORD nNumberOfBytesToWrite,
               DWORD* lpNumberOfBytesWritten, OVERLAPPED* lpOverlapped) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  bool canRead, canWrite;
  if (!HandleAccess(hFile, canRead, canWrite)) return Fail(ERROR_INVALID_HANDLE);
  // This check cannot be left to the system: the descriptor may be read-write although the handle
  // was granted reading only.
  if (!canWrite) return Fail(ERROR_ACCESS_DENIED);
  int fd = static_cast<int>(hFile);
  const char* p = static_cast<const char*>(lpBuffer);
  DWORD done = 0;
  const int64_t at = OverlappedOffset(lpOverlapped);
  if (lpOverlapped != nullptr && at < 0) return Fail(ERROR_NEGATIVE_SEEK);
  while (done < nNumberOfBytesToWrite) {
    ssize_t n = at < 0 ? write(fd, p + done, nNumberOfBytesToWrite - done)
                       : pwrite(fd, p + done, nNumberOfBytesToWrite - done, at + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
      return Fail(err == EIO ? ERROR_WRITE_FAULT : WinErrorFromErrno(err));
    }
    // No progress without an error would repeat forever, so it is reported as a full disk.
    if (n == 0) {
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
      return Fail(ERROR_DISK_FULL);
    }
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
  SetLastError(ERROR_SUCCESS);
  return 1;
}

// Works out the absolute target first and seeks only after checking it, so a refused move leaves
// the pointer where it was. In a 100-byte file, FILE_END with -10 gives 90, while -101 gives -1
// and ERROR_NEGATIVE_SEEK.
BOOL SetFilePointerEx(THandle hFile, LARGE_INTEGER liDistanceToMove, LARGE_INTEGER* lpNewFilePointer,
                      DWORD dwMoveMethod) {
  if (!ValidFd(hFile)) return Fail(ERROR_INVALID_HANDLE);
  int fd = static_cast<int>(hFile);
  int64_t base;
  switch (dwMoveMethod) {
    case FILE_BEGIN: base = 0; break;
    case FILE_CURRENT: base = lseek(fd, 0, SEEK_CUR); break;
    case FILE_END: {
      struct stat st;
      base = fstat(fd, &st) == 0 ? st.st_size : -1;
      break;
    }
    default: return Fail(ERROR_INVALID_PARAMETER);
  }
  // The base is negative only if lseek or fstat has just failed, so errno still belongs to that
  // call.
  if (base < 0) return FailWithErrno(errno);
  int64_t target;
  if (__builtin_add_overflow(base, liDistanceToMove.QuadPart, &target)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (target < 0) return Fail(ERROR_NEGATIVE_SEEK);
  // Asking where the pointer is leaves it there.
  if (!(dwMoveMethod == FILE_CURRENT && target == base) && lseek(fd, target, SEEK_SET) < 0)
    return FailWithErrno(errno);
  if (lpNewFilePointer) lpNewFilePointer->QuadPart = target;
  SetLastError(ERROR_SUCCESS);
  return 1;
}

DWORD SetFilePointer(THandle hFile, LONG lDistanceToMove, LONG* lpDistanceToMoveHigh,
                     DWORD dwMoveMethod) {
  LARGE_INTEGER dist;
  if (lpDistanceToMoveHigh) {
    // The low half must be widened without its sign, or it would overwrite the high half. High -1
    // with low -10 joins to 0xFFFFFFFFFFFFFFF6, which is -10; high 1 with low 0 is 4 GiB.
    dist.QuadPart = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                         static_cast<uint32_t>(lDistanceToMove));
  } else {
    // Without a high half the distance is a signed 32-bit number, so -10 moves backwards.
    dist.QuadPart = lDistanceToMove;
  }
  // A move that may land past what the low half reports is undone; one
  // from the start by a 32-bit distance never does.
  const bool mayOverflow = lpDistanceToMoveHigh == nullptr && dwMoveMethod != FILE_BEGIN;
  // Remembered for a move such as 10 bytes on from 4294967290: it ends at 4294967300, which 32
  // bits cannot report, and the pointer is put back.
  const off_t before = mayOverflow && ValidFd(hFile) ? lseek(static_cast<int>(hFile), 0, SEEK_CUR) : -1;
  LARGE_INTEGER pos;
  if (!SetFilePointerEx(hFile, dist, &pos, dwMoveMethod)) return INVALID_SET_FILE_POINTER;
  if (lpDistanceToMoveHigh) {
    *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<uint64_t>(pos.QuadPart) >> 32);
  } else if (pos.QuadPart > 0xFFFFFFFFLL) {
    // Without the high half the new position cannot be reported: refuse.
    if (before >= 0) lseek(static_cast<int>(hFile), before, SEEK_SET);
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  // A position whose low half is 0xFFFFFFFF looks like INVALID_SET_FILE_POINTER; the last error,
  // ERROR_SUCCESS here, tells the two apart.
  return static_cast<DWORD>(static_cast<uint64_t>(pos.QuadPart) & 0xFFFFFFFFu);
}

BOOL GetFileSizeEx(THandle hFile, LARGE_INTEGER* lpFileSize) {
  struct stat st;
  if (!ValidFd(hFile) || fstat(static_cast<int>(hFile), &st) != 0) return Fail(ERROR_INVALID_HANDLE);
  if (lpFileSize) lpFileSize->QuadPart = st.st_size;
  SetLastError(ERROR_SUCCESS);
  return 1;
}

DWORD GetFileSize(THandle hFile, DWORD* lpFileSizeHigh) {
  LARGE_INTEGER size;
  // A file of 4294967295 bytes returns the same value as a failure, so callers have to consult the
  // last error.
  if (!GetFileSizeEx(hFile, &size)) return INVALID_FILE_SIZE;
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size.QuadPart) >> 32);
  return static_cast<DWORD>(static_cast<uint64_t>(size.QuadPart) & 0xFFFFFFFFu);
}

// Makes the file end at the file pointer, so the caller seeks first. In a 100-byte file a pointer
// at 40 drops 60 bytes, and one at 150 adds 50 bytes that read as zero.
BOOL SetEndOfFile(THandle hFile) {
  bool canRead, canWrite;
  if (!HandleAccess(hFile, canRead, canWrite)) return Fail(ERROR_INVALID_HANDLE);
  if (!canWrite) return Fail(ERROR_ACCESS_DENIED);
  int fd = static_cast<int>(hFile);
  off_t pos = lseek(fd, 0, SEEK_CUR);
  if (pos < 0) return FailWithErrno(errno);
  int rc;
  do {
    rc = ftruncate(fd, pos);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return FailWithErrno(errno);
  SetLastError(ERROR_SUCCESS);
  return 1;
}

BOOL FlushFileBuffers(THandle hFile) {
  bool canRead, canWrite;
  if (!HandleAccess(hFile, canRead, canWrite)) return Fail(ERROR_INVALID_HANDLE);
  if (!canWrite) return Fail(ERROR_ACCESS_DENIED);
  if (fsync(static_cast<int>(hFile)) != 0) {
    return Fail(errno == EIO ? ERROR_WRITE_FAULT : WinErrorFromErrno(errno));
  }
  SetLastError(ERROR_SUCCESS);
  return 1;
}

// Answers false for a descriptor that is not registered, without asking further.
bool FileReadElsewhere(THandle hFile) {
  bool canRead = false, canWrite = false;
  return hFile >= 0 && hFile <= INT32_MAX && FindHandleAccess(static_cast<int>(hFile), canRead, canWrite) &&
         ReadByOthers(static_cast<int>(hFile));
}

// Gives the pair that identifies a file whatever name it was opened by. Both output pointers are
// required.
BOOL GetFileIdentity(THandle hFile, uint64_t* lpDevice, uint64_t* lpFileNumber) {
  dev_t dev = 0;
  ino_t ino = 0;
  bool fdWritable = false;
  // Known from the open for a handle of CreateFileA, asked otherwise.
  if (hFile < 0 || hFile > INT32_MAX || !FindHandleLockTarget(static_cast<int>(hFile), dev, ino, fdWritable)) {
    struct stat st;
    if (!ValidFd(hFile) || fstat(static_cast<int>(hFile), &st) != 0) return Fail(ERROR_INVALID_HANDLE);
    dev = st.st_dev;
    ino = st.st_ino;
  }
  *lpDevice = static_cast<uint64_t>(dev);
  *lpFileNumber = static_cast<uint64_t>(ino);
  SetLastError(ERROR_SUCCESS);
  return 1;
}

// Makes a creation, renaming or deletion durable: syncing a file on Linux does not by itself
// secure its entry in the folder. The argument names the file, not the folder.
BOOL FlushFolderOf(LPCSTR lpFileName) {
  if (lpFileName == nullptr || *lpFileName == 0) return Fail(ERROR_PATH_NOT_FOUND);
  std::string folder = ResolvePath(lpFileName).Native;
  const size_t slash = folder.find_last_of('/');
  // "/data/a.db" gives "/data", "/a.db" gives "/", and a bare "a.db" gives the current folder.
  folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : folder.substr(0, slash));
  const int fd = OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return FailWithErrno(errno);
  const int rc = fsync(fd);
  // Saved because close() may change errno.
  const int error = errno;
  close(fd);
  // Some file systems cannot sync a folder; their entries are as durable as
  // they can make them.
  if (rc != 0 && error != EINVAL && error != EROFS) return Fail(WinErrorFromErrno(error));
  SetLastError(ERROR_SUCCESS);
  return 1;
}

BOOL GetFileTime(THandle hFile, FILETIME* lpCreationTime, FILETIME* lpLastAccessTime,
                 FILETIME* lpLastWriteTime) {
  if (!ValidFd(hFile)) return Fail(ERROR_INVALID_HANDLE);
  int fd = static_cast<int>(hFile);
  struct statx sx;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    return FailWithErrno(errno);
  }
  auto conv = [](const struct statx_timestamp& t) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(t.tv_sec);
    ts.tv_nsec = static_cast<long>(t.tv_nsec);
    return FileTimeFromTimespec(ts);
  };
  // A file system that keeps no creation time leaves STATX_BTIME out of the returned mask; the
  // modification time is used then.
  if (lpCreationTime) {
    *lpCreationTime = (sx.stx_mask & STATX_BTIME) ? conv(sx.stx_btime) : conv(sx.stx_mtime);
  }
  if (lpLastAccessTime) *lpLastAccessTime = conv(sx.stx_atime);
  if (lpLastWriteTime) *lpLastWriteTime = conv(sx.stx_mtime);
  SetLastError(ERROR_SUCCESS);
  return 1;
}

// The creation time is accepted and ignored. A call that passes nothing else still succeeds and
// changes no timestamp given by the caller.
BOOL SetFileTime(THandle hFile, const FILETIME*, const FILETIME* lpLastAccessTime,
                 const FILETIME* lpLastWriteTime) {
  bool canRead, canWrite;
  if (!HandleAccess(hFile, canRead, canWrite)) return Fail(ERROR_INVALID_HANDLE);
  if (!canWrite) return Fail(ERROR_ACCESS_DENIED);
  timespec times[2];
  // UTIME_OMIT leaves that time as it is, so a null argument means "unchanged".
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_nsec = UTIME_OMIT;
  if (lpLastAccessTime) times[0] = TimespecFromFileTime(*lpLastAccessTime);
  if (lpLastWriteTime) times[1] = TimespecFromFileTime(*lpLastWriteTime);
  if (futimens(static_cast<int>(hFile), times) != 0) return FailWithErrno(errno);
  SetLastError(ERROR_SUCCESS);
  return 1;
}

BOOL DeleteFileA(LPCSTR lpFileName) {
  if (lpFileName == nullptr || *lpFileName == 0) return Fail(ERROR_PATH_NOT_FOUND);
  TResolvedPath path = ResolvePath(lpFileName);
  if (!path.Exists) return Fail(MissingPathError(path));
  struct stat st;
  // lstat looks at a symbolic link itself, which is also what unlink removes. A link therefore
  // skips the read-only and share checks below.
  if (lstat(path.Native.c_str(), &st) != 0) return FailWithErrno(errno);
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (S_ISREG(st.st_mode)) {
    // Linux would allow this deletion, as it asks for write permission on the folder, not on the
    // file.
    if (IsReadOnlyMode(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    // DeleteRefused needs a descriptor of the file. If none can be had, the share check is skipped
    // and unlink decides.
    int probe = OpenRetrying(path.Native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
    if (probe >= 0) {
      bool refused = DeleteRefused(probe);
      close(probe);
      if (refused) return Fail(ERROR_SHARING_VIOLATION);
    }
  }
  if (unlink(path.Native.c_str()) != 0) return FailWithErrno(errno);
  SetLastError(ERROR_SUCCESS);
  return 1;
}

BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
  if (!lpExistingFileName || !*lpExistingFileName || !lpNewFileName || !*lpNewFileName) {
    return Fail(ERROR_PATH_NOT_FOUND);
  }
  TResolvedPath from = ResolvePath(lpExistingFileName);
  if (!from.Exists) return Fail(MissingPathError(from));
  TResolvedPath to = ResolvePath(lpNewFileName);
  if (!to.ParentExists) return Fail(ERROR_PATH_NOT_FOUND);
  // The new name as written (only its folders resolved), for a change of case.
  std::string target = to.Native;
  {
    // ResolvePath may answer with the spelling found on disk, which would lose a change of case.
    // With "data/orders.abs" on disk and "data\Orders.abs" requested, the target becomes
    // "data/Orders.abs".
    std::string written = AnsiToUtf8(lpNewFileName);
    std::replace(written.begin(), written.end(), '\\', '/');
    size_t slash = written.rfind('/');
    size_t tslash = target.rfind('/');
    std::string lastPart = slash == std::string::npos ? written : written.substr(slash + 1);
    target = (tslash == std::string::npos ? std::string() : target.substr(0, tslash + 1)) + lastPart;
  }
  struct stat sf, st;
  if (lstat(from.Native.c_str(), &sf) != 0) return FailWithErrno(errno);
  if (to.Exists && lstat(to.Native.c_str(), &st) == 0) {
    // Another file of the new name refuses the move. The same file is either already named as
    // wanted, and nothing is left to do, or gets the new spelling below.
    bool sameFile = st.st_dev == sf.st_dev && st.st_ino == sf.st_ino;
    if (!sameFile) return Fail(ERROR_ALREADY_EXISTS);
    if (target == from.Native) {
      SetLastError(ERROR_SUCCESS);
      return 1;
    }
  }
  if (S_ISREG(sf.st_mode)) {
    int probe = OpenRetrying(from.Native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
    if (probe >= 0) {
      bool refused = DeleteRefused(probe);
      close(probe);
      if (refused) return Fail(ERROR_SHARING_VIOLATION);
    }
  }
  // RENAME_NOREPLACE lets the system refuse a target that appeared after the lookup. A change of
  // case uses plain rename, as there the target may already count as existing.
  bool caseOnly = to.Exists;  // the same file under another case
  int rc = caseOnly ? rename(from.Native.c_str(), target.c_str())
                    : renameat2(AT_FDCWD, from.Native.c_str(), AT_FDCWD, target.c_str(),
                                RENAME_NOREPLACE);
  // Some file systems and kernels lack the flag; the target is then looked up before a plain
  // rename.
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS) && !caseOnly) {
    struct stat probe;
    if (lstat(target.c_str(), &probe) == 0) return Fail(ERROR_ALREADY_EXISTS);
    rc = rename(from.Native.c_str(), target.c_str());
  }
  // rename cannot cross file systems, so a regular file is copied and the original removed only
  // after the copy is complete. Folders are not copied and keep the error.
  if (rc != 0 && errno == EXDEV && S_ISREG(sf.st_mode)) {
    if (!CopyFileContents(from.Native, target)) {
      return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : WinErrorFromErrno(errno));
    }
    unlink(from.Native.c_str());
    rc = 0;
  }
  if (rc != 0) return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : WinErrorFromErrno(errno));
  SetLastError(ERROR_SUCCESS);
  return 1;
}

BOOL CreateDirectoryA(LPCSTR lpPathName, SECURITY_ATTRIBUTES*) {
  if (lpPathName == nullptr || *lpPathName == 0) return Fail(ERROR_PATH_NOT_FOUND);
  TResolvedPath path = ResolvePath(lpPathName);
  if (!path.ParentExists) return Fail(ERROR_PATH_NOT_FOUND);
  if (path.Exists) return Fail(ERROR_ALREADY_EXISTS);
  if (mkdir(path.Native.c_str(), 0777) != 0) {
    // EEXIST here means that the name appeared between the lookup and mkdir.
    return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : WinErrorFromErrno(errno));
  }
  SetLastError(ERROR_SUCCESS);
  return 1;
}

BOOL RemoveDirectoryA(LPCSTR lpPathName) {
  if (lpPathName == nullptr || *lpPathName == 0) return Fail(ERROR_PATH_NOT_FOUND);
  TResolvedPath path = ResolvePath(lpPathName);
  if (!path.Exists) return Fail(MissingPathError(path));
  // rmdir removes only an empty folder, so contents are not lost; applied to a file it gives
  // ENOTDIR.
  if (rmdir(path.Native.c_str()) != 0) {
    return Fail(errno == ENOTDIR ? ERROR_DIRECTORY : WinErrorFromErrno(errno));
  }
  SetLastError(ERROR_SUCCESS);
  return 1;
}

// Only FILE_ATTRIBUTE_READONLY has an effect, kept as the write bits of the mode; other attributes
// are accepted without a trace. Folders succeed unchanged.
BOOL SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes) {
  if (lpFileName == nullptr || *lpFileName == 0) return Fail(ERROR_PATH_NOT_FOUND);
  TResolvedPath path = ResolvePath(lpFileName);
  if (!path.Exists) return Fail(MissingPathError(path));
  struct stat st;
  if (stat(path.Native.c_str(), &st) != 0) return FailWithErrno(errno);
  if (S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_SUCCESS);
    return 1;
  }
  mode_t mode = st.st_mode & 07777;
  if (dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else if (IsReadOnlyMode(mode)) {
    // Write permission returns to the owner alone, so 0664 made read-only (0444) and back ends as
    // 0644. A file that is already writable keeps its bits.
    mode |= S_IWUSR;
  }
  // Calling chmod without need could fail for a user who does not own the file.
  if (mode != (st.st_mode & 07777) && chmod(path.Native.c_str(), mode) != 0) {
    return FailWithErrno(errno);
  }
  SetLastError(ERROR_SUCCESS);
  return 1;
}

DWORD GetFileAttributesA(LPCSTR lpFileName) {
  if (lpFileName == nullptr || *lpFileName == 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  TResolvedPath path = ResolvePath(lpFileName);
  struct stat st;
  if (!path.Exists || stat(path.Native.c_str(), &st) != 0) {
    // errno is meaningful only if the lookup succeeded and stat then failed.
    SetLastError(path.Exists ? WinErrorFromErrno(errno) : MissingPathError(path));
    return INVALID_FILE_ATTRIBUTES;
  }
  SetLastError(ERROR_SUCCESS);
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return IsReadOnlyMode(st.st_mode) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  if (hModule != 0 && hModule != 0x00400000) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  char buf[4096];
  // readlink writes no terminator, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) {
    SetLastError(WinErrorFromErrno(errno));
    return 0;
  }
  std::string ansi = Utf8ToAnsi(std::string(buf, static_cast<size_t>(n)));
  if (nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The terminator needs room too: a path of 10 characters with nSize 10 is cut to 9 and returns
  // 10, while nSize 11 holds it. A result equal to nSize thus means a cut path.
  if (ansi.size() >= nSize) {
    memcpy(lpFilename, ansi.data(), nSize - 1);
    lpFilename[nSize - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  memcpy(lpFilename, ansi.c_str(), ansi.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(ansi.size());
}

// Collects and sorts all matching names at once; FindNextFileA then walks this list, so files
// created later do not show up. A successful search must be ended with FindClose or CloseHandle.
THandle FindFirstFileA(LPCSTR lpFileName, WIN32_FIND_DATAA* lpFindFileData) {
  if (lpFileName == nullptr || *lpFileName == 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string pattern = lpFileName;
  std::replace(pattern.begin(), pattern.end(), '\\', '/');
  size_t slash = pattern.rfind('/');
  std::string dirPart = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
  std::string namePart = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (namePart.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  TSearch search;
  // A plain name needs no listing: ResolvePath finds it, and the result carries the name as
  // spelled in the native path.
  if (namePart.find_first_of("*?") == std::string::npos) {
    TResolvedPath path = ResolvePath(pattern);
    if (!path.Exists) {
      SetLastError(MissingPathError(path));
      return INVALID_HANDLE_VALUE;
    }
    size_t s = path.Native.rfind('/');
    search.NativeDir = s == std::string::npos ? std::string() : path.Native.substr(0, s);
    // For "/a.db" the part before the slash is empty, which would mean the current folder, so the
    // root is set explicitly.
    if (s == 0) search.NativeDir = std::string(1, '/');
    search.Names.push_back(s == std::string::npos ? path.Native : path.Native.substr(s + 1));
  } else {
    std::string nativeDir;
    if (!dirPart.empty()) {
      TResolvedPath dir = ResolvePath(dirPart);
      if (!dir.Exists) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
      }
      nativeDir = dir.Native;
      while (nativeDir.size() > 1 && nativeDir.back() == '/') nativeDir.pop_back();
    }
    DIR* d = opendir(nativeDir.empty() ? "." : nativeDir.c_str());
    if (!d) {
      SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : WinErrorFromErrno(errno));
      return INVALID_HANDLE_VALUE;
    }
    // "*.*" stands for everything, as on Windows; matched literally it would miss names without a
    // dot.
    bool all = namePart == "*.*" || namePart == "*";
    while (dirent* e = readdir(d)) {
      std::string ansi = Utf8ToAnsi(e->d_name);
      if (all || WildcardMatch(namePart.c_str(), ansi.c_str())) search.Names.emplace_back(e->d_name);
    }
    closedir(d);
    // readdir returns entries in no useful order. Names equal but for case are ordered by their
    // native bytes, so the same folder contents give the same sequence each time.
    std::sort(search.Names.begin(), search.Names.end(), [](const std::string& a, const std::string& b) {
      std::string aa = Utf8ToAnsi(a), bb = Utf8ToAnsi(b);
      if (UpperLess(aa, bb)) return true;
      if (UpperLess(bb, aa)) return false;
      return a < b;
    });
    search.NativeDir = nativeDir;
  }
  if (search.Names.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Has to happen before the search is moved into the map, and it keeps this file access outside
  // the mutex.
  FillFindData(search.NativeDir, search.Names[0], lpFindFileData);
  search.Next = 1;
  TSearches& s = Searches();
  std::lock_guard<std::mutex> g(s.Mutex);
  THandle h = s.NextHandle++;
  s.Open.emplace(h, std::move(search));
  SetLastError(ERROR_SUCCESS);
  return h;
}

// Holds the mutex throughout, since a FindClose on another thread would destroy the search in use.
// At the end of the list the handle stays open and further calls repeat ERROR_NO_MORE_FILES.
BOOL FindNextFileA(THandle hFindFile, WIN32_FIND_DATAA* lpFindFileData) {
  TSearches& s = Searches();
  std::lock_guard<std::mutex> g(s.Mutex);
  auto it = s.Open.find(hFindFile);
  if (it == s.Open.end()) return Fail(ERROR_INVALID_HANDLE);
  TSearch& search = it->second;
  if (search.Next >= search.Names.size()) return Fail(ERROR_NO_MORE_FILES);
  FillFindData(search.NativeDir, search.Names[search.Next++], lpFindFileData);
  SetLastError(ERROR_SUCCESS);
  return 1;
}

BOOL FindClose(THandle hFindFile) {
  TSearches& s = Searches();
  std::lock_guard<std::mutex> g(s.Mutex);
  // A second close of the same handle finds nothing to erase and fails.
  if (s.Open.erase(hFindFile) == 0) return Fail(ERROR_INVALID_HANDLE);
  SetLastError(ERROR_SUCCESS);
  return 1;
}
