/*
 * Wraps POSIX file calls and splits or rebuilds file names. Names are converted to UTF-8 just
 * before they reach a system call, and a handle is the descriptor itself, so what FileOpen or
 * FileCreate returns goes straight to the read, write, seek and close routines. Failures come back
 * as return values with the reason in errno, which callers must read before making another call.
 * The name helpers work on text alone, except that ExpandFileName asks for the current folder when
 * given a relative name.
 */
#include "platform/rtl/file_utils.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/rtl/code_page.h"

namespace {

// Names are Windows-1250 inside the program and UTF-8 on the system.
std::string OsName(const AnsiString& FileName) { return AnsiToUtf8(FileName); }
AnsiString FromOsName(const std::string& Name) { return Utf8ToAnsi(Name); }

bool IsDelimiter(char c) { return c == '/' || c == '\\'; }

// Here i is one past the character being tested, so the unsigned counter can stop at zero without
// wrapping. For "/a/b" the result is 2.
size_t LastDelimiter(std::string_view s) {
  for (size_t i = s.size(); i > 0; --i)
    if (IsDelimiter(s[i - 1])) return i - 1;
  return std::string_view::npos;
}

// Index of the extension's dot, or npos.
size_t ExtensionDot(std::string_view s) {
  // The scan runs from the right and gives up at the first delimiter, so "/a.b/c" has no extension
  // and "c.tar.gz" yields the dot before "gz".
  for (size_t i = s.size(); i > 0; --i) {
    if (IsDelimiter(s[i - 1])) return std::string_view::npos;
    if (s[i - 1] == '.') return i - 1;
  }
  return std::string_view::npos;
}

}  // namespace

THandle FileOpen(const AnsiString& FileName, LongWord Mode) {
  int flags;
  // Just the low two bits choose the access; the share bits lie above them and are dropped. A
  // value of 3 is refused, and fmCreate also ends up there, so creating has to go through
  // FileCreate.
  switch (Mode & 3) {
    case fmOpenRead: flags = O_RDONLY; break;
    case fmOpenWrite: flags = O_WRONLY; break;
    case fmOpenReadWrite: flags = O_RDWR; break;
    default: errno = EINVAL; return INVALID_HANDLE_VALUE;
  }
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor out of programs started later, and an open interrupted by a
    // signal is tried again.
    fd = ::open(OsName(FileName).c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  // POSIX opens a folder for reading; the platform does not open folders.
  struct stat st;
  // Asking the open descriptor rather than the name makes sure that the object tested is the one
  // that was opened.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    // Set after the close, which could overwrite errno.
    errno = EISDIR;
    return INVALID_HANDLE_VALUE;
  }
  return fd;
}

THandle FileCreate(const AnsiString& FileName) {
  int fd;
  do {
    // The process's umask still removes permissions from 0666.
    fd = ::open(OsName(FileName).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? INVALID_HANDLE_VALUE : fd;
}

Integer FileRead(THandle Handle, void* Buffer, LongWord Count) {
  // The count is returned as an Integer, so a larger request is cut to what that can express.
  // Callers must be ready for fewer bytes than they asked for.
  if (Count > static_cast<LongWord>(INT_MAX)) Count = INT_MAX;
  ssize_t n;
  do {
    n = ::read(static_cast<int>(Handle), Buffer, Count);
  } while (n < 0 && errno == EINTR);
  return static_cast<Integer>(n);
}

Integer FileWrite(THandle Handle, const void* Buffer, LongWord Count) {
  if (Count > static_cast<LongWord>(INT_MAX)) Count = INT_MAX;
  // A short write to a regular file happens only for a reason (disk full,
  // signal); go on until everything is written or the call fails.
  const char* p = static_cast<const char*>(Buffer);
  LongWord done = 0;
  while (done < Count) {
    ssize_t n = ::write(static_cast<int>(Handle), p + done, Count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes already written are reported in preference to the error: if 4096 of 10000 bytes went
      // out before the disk filled, the result is 4096. A caller detects failure by comparing the
      // result with Count.
      return done > 0 ? static_cast<Integer>(done) : -1;
    }
    // Without this, a write that makes no progress would loop forever.
    if (n == 0) break;
    done += static_cast<LongWord>(n);
  }
  return static_cast<Integer>(done);
}

Int64 FileSeek(THandle Handle, Int64 Offset, Integer Origin) {
  int whence;
  switch (Origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: errno = EINVAL; return -1;
  }
  off_t r = ::lseek(static_cast<int>(Handle), static_cast<off_t>(Offset), whence);
  return static_cast<Int64>(r);
}

Integer FileSeek(THandle Handle, Integer Offset, Integer Origin) {
  const int fd = static_cast<int>(Handle);
  if (Origin != 0 && Origin != 1 && Origin != 2) {
    errno = EINVAL;
    return -1;
  }
  // Work out the target first, so that a position that does not fit leaves
  // the handle where it was.
  off_t base = 0;
  if (Origin == 1) {
    // A failure here gives -1, which the check on base below returns to the caller with errno as
    // the system set it.
    base = ::lseek(fd, 0, SEEK_CUR);
  } else if (Origin == 2) {
    struct stat st;
    base = ::fstat(fd, &st) == 0 ? st.st_size : -1;
  }
  if (base < 0) return -1;
  // Added in 64 bits, so the range checks see the true target. With a size of 4294967302 and
  // offset 0 from the end, the sum exceeds INT_MAX and is refused.
  const Int64 target = static_cast<Int64>(base) + Offset;
  if (target > INT_MAX) {
    errno = EOVERFLOW;
    return -1;
  }
  if (target < 0) {
    errno = EINVAL;
    return -1;
  }
  // The target is already absolute, so the seek is made from the start whatever Origin was.
  return static_cast<Integer>(::lseek(fd, static_cast<off_t>(target), SEEK_SET));
}

void FileClose(THandle Handle) {
  if (Handle != INVALID_HANDLE_VALUE) ::close(static_cast<int>(Handle));
}

bool FileExists(const AnsiString& FileName) {
  struct stat st;
  // stat follows links, so a link whose target is gone counts as not existing.
  return ::stat(OsName(FileName).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const AnsiString& Directory) {
  struct stat st;
  return ::stat(OsName(Directory).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(const AnsiString& FileName) { return ::unlink(OsName(FileName).c_str()) == 0; }

bool RenameFile(const AnsiString& OldName, const AnsiString& NewName) {
  const std::string from = OsName(OldName), to = OsName(NewName);
  // The kernel checks for the target and renames in one step, so no other process can create
  // NewName in between.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These two errors mean that the flag is not supported. Others, such as EEXIST, are final
  // answers and stay in errno for the caller.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without RENAME_NOREPLACE: check, then rename.
  struct stat st;
  // lstat looks at the link itself, so even a dangling link under the new name blocks the rename.
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

std::string ErrnoMessage(int ErrorCode) {
  char buf[256];
  // GNU strerror_r returns the text (possibly not in buf).
  const char* text = ::strerror_r(ErrorCode, buf, sizeof buf);
  return text ? std::string(text) : std::string();
}

AnsiString ExtractFilePath(std::string_view FileName) {
  const size_t d = LastDelimiter(FileName);
  return d == std::string_view::npos ? AnsiString() : AnsiString(FileName.substr(0, d + 1));
}

AnsiString ExtractFileDir(std::string_view FileName) {
  const size_t d = LastDelimiter(FileName);
  if (d == std::string_view::npos) return AnsiString();
  // The root keeps its delimiter: the folder of "/x" is "/".
  return AnsiString(FileName.substr(0, d == 0 ? 1 : d));
}

AnsiString ExtractFileName(std::string_view FileName) {
  const size_t d = LastDelimiter(FileName);
  return AnsiString(d == std::string_view::npos ? FileName : FileName.substr(d + 1));
}

AnsiString ExtractFileExt(std::string_view FileName) {
  const size_t dot = ExtensionDot(FileName);
  return dot == std::string_view::npos ? AnsiString() : AnsiString(FileName.substr(dot));
}

AnsiString ChangeFileExt(std::string_view FileName, std::string_view Extension) {
  const size_t dot = ExtensionDot(FileName);
  // Extension is appended as given, so it must bring its own dot; an empty one just removes the
  // old extension.
  AnsiString r(dot == std::string_view::npos ? FileName : FileName.substr(0, dot));
  r.append(Extension);
  return r;
}

AnsiString IncludeTrailingPathDelimiter(std::string_view S) {
  AnsiString r(S);
  // An empty name becomes "/", the root, not the current folder.
  if (r.empty() || !IsDelimiter(r.back())) r.push_back(PathDelim);
  return r;
}

AnsiString ExcludeTrailingPathDelimiter(std::string_view S) {
  AnsiString r(S);
  // Removes a single delimiter, so "/" becomes empty.
  if (!r.empty() && IsDelimiter(r.back())) r.pop_back();
  return r;
}

AnsiString ExpandFileName(std::string_view FileName) {
  if (FileName.empty()) return AnsiString();
  std::string path;
  // Just a leading "/" makes a name absolute, and segments below are split at "/" alone. A
  // backslash is an ordinary character in this function.
  if (FileName.front() != '/') {
    std::vector<char> cwd(4096);
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
      // ERANGE means that the buffer was too small and is worth doubling. After another error the
      // name is returned unresolved.
      if (errno != ERANGE) return AnsiString(FileName);
      cwd.resize(cwd.size() * 2);
    }
    path = FromOsName(cwd.data());
    path.push_back('/');
  }
  path.append(FileName);

  // Resolve "." and ".." segment by segment; ".." at the root stays there.
  std::vector<std::string_view> parts;
  // The parts are views into path, so path must not change from here until the result is built.
  std::string_view rest(path);
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // For "/a/b/../c" the list grows to a, b, loses b at "..", then gains c, giving "/a/c".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  AnsiString r;
  for (std::string_view p : parts) {
    r.push_back('/');
    r.append(p);
  }
  // A trailing delimiter names a folder and is kept.
  if (r.empty() || path.back() == '/') r.push_back('/');
  return r;
}
