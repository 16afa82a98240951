#include "engine/foundation/engine_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace engine_foundation {

THandle CreateEngineFile(const AnsiString& FileName, bool DeleteOnClose) {
  int fd;
  do {
    fd = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  if (DeleteOnClose) ::unlink(FileName.c_str());
  return fd;
}

THandle OpenEngineFile(const AnsiString& FileName, Word Mode) {
  int flags;
  switch (Mode & 3) {
    case 0: flags = O_RDONLY; break;
    case 1: flags = O_WRONLY; break;
    case 2: flags = O_RDWR; break;
    default: errno = EINVAL; return INVALID_HANDLE_VALUE;
  }
  int fd;
  do {
    fd = ::open(FileName.c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return INVALID_HANDLE_VALUE;
  }
  return fd;
}

void CloseEngineFile(THandle Handle) { ::close(static_cast<int>(Handle)); }

Integer ReadEngineFile(THandle Handle, void* Buffer, Integer Count) {
  if (Count < 0) return -1;
  Integer done = 0;
  while (done < Count) {
    ssize_t n = ::read(static_cast<int>(Handle), static_cast<char*>(Buffer) + done, static_cast<size_t>(Count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<Integer>(n);
  }
  return done;
}

Integer WriteEngineFile(THandle Handle, const void* Buffer, Integer Count) {
  if (Count < 0) return -1;
  Integer done = 0;
  while (done < Count) {
    ssize_t n = ::write(static_cast<int>(Handle), static_cast<const char*>(Buffer) + done,
                        static_cast<size_t>(Count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    done += static_cast<Integer>(n);
  }
  return done;
}

Int64 SeekEngineFile(THandle Handle, Int64 Offset, int Origin) {
  int whence = Origin == 0 ? SEEK_SET : Origin == 1 ? SEEK_CUR : Origin == 2 ? SEEK_END : -1;
  if (whence < 0) return -1;
  off_t r = ::lseek(static_cast<int>(Handle), static_cast<off_t>(Offset), whence);
  return r < 0 ? -1 : static_cast<Int64>(r);
}

Int64 EngineFileSize(THandle Handle) {
  struct stat st;
  if (::fstat(static_cast<int>(Handle), &st) != 0) return -1;
  return static_cast<Int64>(st.st_size);
}

bool SetEngineFileEnd(THandle Handle) {
  off_t pos = ::lseek(static_cast<int>(Handle), 0, SEEK_CUR);
  if (pos < 0) return false;
  int r;
  do {
    r = ::ftruncate(static_cast<int>(Handle), pos);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

bool DeleteEngineFile(const AnsiString& FileName) { return ::unlink(FileName.c_str()) == 0; }

AnsiString EngineTempPath() {
  const char* dir = std::getenv("TMPDIR");
  AnsiString path = dir && *dir ? dir : "/tmp";
  if (path.back() != '/') path += '/';
  return path;
}

AnsiString CreateUniqueEngineFile(const AnsiString& Path, const AnsiString& Prefix) {
  AnsiString templ = Path + Prefix + "XXXXXX.tmp";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  int fd = ::mkstemps(buf.data(), 4);
  if (fd < 0) return "";
  ::close(fd);
  return AnsiString(buf.data());
}

}  // namespace engine_foundation
