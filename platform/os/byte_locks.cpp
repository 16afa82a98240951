/*
 * Emulates Windows byte-range locks with two layers: a registry of the ranges this process holds,
 * and open-file-description locks that other processes see. LockFile and UnlockFile both pass
 * through Prepare, which checks the arguments and yields the file's identity, then work under the
 * registry mutex. LockFile asks the registry first and the kernel second, and records a range only
 * when both agree. ForgetLocksOf drops a descriptor's records without touching the kernel.
 */
#include "platform/os/byte_locks.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/os/handle_table.h"
#include "platform/os/windows_error.h"

namespace os {
namespace {

struct TLockEntry {
  int Fd;
  uint64_t Offset;
  uint64_t Length;
};

// Keyed by device and inode, so handles opened through different paths to one file share a list. A
// file with no ranges left has its entry removed.
struct TRegistry {
  std::mutex Mutex;
  std::map<std::pair<dev_t, ino_t>, std::vector<TLockEntry>> Files;
};

TRegistry& Registry() {
  static TRegistry* registry = [] {
    auto* r = new TRegistry;
    // Taking the mutex before a fork keeps another thread from leaving the registry half changed
    // in the child. The child then starts with no recorded ranges.
    pthread_atfork([] { Registry().Mutex.lock(); }, [] { Registry().Mutex.unlock(); },
                   [] {
                     Registry().Files.clear();
                     Registry().Mutex.unlock();
                   });
    return r;
  }();
  return *registry;
}

// Ranges are half-open: bytes 0 to 9 and a lock starting at 10 do not collide. The sums cannot
// wrap because Prepare bounds where a range ends.
bool Overlaps(const TLockEntry& e, uint64_t offset, uint64_t length) {
  return offset < e.Offset + e.Length && e.Offset < offset + length;
}

// Validates the call and finds the file identity and the lock type its
// descriptor allows; false with the last error set. A handle of CreateFileA
// answers from the handle table: the engine locks a byte around every table
// open, and two system calls less each time are felt there.
bool Prepare(THandle hFile, DWORD offLow, DWORD offHigh, DWORD lenLow, DWORD lenHigh,
             uint64_t& offset, uint64_t& length, std::pair<dev_t, ino_t>& file, short& type) {
  bool writable = false;
  if (hFile < 0 || hFile > INT32_MAX) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  const int fd = static_cast<int>(hFile);
  if (!FindHandleLockTarget(fd, file.first, file.second, writable)) {
    struct stat st;
    const int mode = fstat(fd, &st) == 0 ? fcntl(fd, F_GETFL) : -1;
    if (mode < 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    file = {st.st_dev, st.st_ino};
    writable = (mode & O_ACCMODE) != O_RDONLY;
  }
  // The kernel refuses a write lock on a descriptor not open for writing, so a read-only one gets
  // a shared lock.
  type = writable ? F_WRLCK : F_RDLCK;
  // A high half of 1 and a low half of 16 give offset 4294967312.
  offset = (uint64_t{offHigh} << 32) | offLow;
  length = (uint64_t{lenHigh} << 32) | lenLow;
  // The bytes from 2^62 on carry the share-mode emulation.
  if (length == 0 || offset >= static_cast<uint64_t>(kSentinelBase) ||
      length > static_cast<uint64_t>(kSentinelBase) - offset) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

int FcntlLock(int fd, short type, uint64_t offset, uint64_t length) {
  // Zeroing matters: open-file-description locks require l_pid to be 0.
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  int rc;
  do {
    rc = fcntl(fd, F_OFD_SETLK, &fl);
  } while (rc < 0 && errno == EINTR);
  return rc < 0 ? errno : 0;
}

}  // namespace

void ForgetLocksOf(int fd) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Mutex);
  for (auto it = r.Files.begin(); it != r.Files.end();) {
    auto& v = it->second;
    std::erase_if(v, [fd](const TLockEntry& e) { return e.Fd == fd; });
    it = v.empty() ? r.Files.erase(it) : std::next(it);
  }
}

}  // namespace os

BOOL LockFile(THandle hFile, DWORD dwFileOffsetLow, DWORD dwFileOffsetHigh,
              DWORD nNumberOfBytesToLockLow, DWORD nNumberOfBytesToLockHigh) {
  using namespace os;
  uint64_t offset, length;
  std::pair<dev_t, ino_t> id;
  short type;
  if (!Prepare(hFile, dwFileOffsetLow, dwFileOffsetHigh, nNumberOfBytesToLockLow,
               nNumberOfBytesToLockHigh, offset, length, id, type))
    return 0;
  int fd = static_cast<int>(hFile);
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Mutex);
  auto& held = r.Files[id];
  // The kernel would let one open file lock its own range again, so overlaps within the process,
  // even on the same handle, are refused here.
  for (const TLockEntry& e : held) {
    if (Overlaps(e, offset, length)) return Fail(ERROR_LOCK_VIOLATION);
  }
  int err = FcntlLock(fd, type, offset, length);
  if (err != 0) {
    // The lookup above may have created an empty list; held must not be used after this.
    if (held.empty()) r.Files.erase(id);
    switch (err) {
      case EACCES:
      case EAGAIN: return Fail(ERROR_LOCK_VIOLATION);
      case EBADF: return Fail(ERROR_INVALID_HANDLE);
      default: return Fail(ERROR_ACCESS_DENIED);  // no byte locks on this file system
    }
  }
  held.push_back({fd, offset, length});
  SetLastError(ERROR_SUCCESS);
  return 1;
}

BOOL UnlockFile(THandle hFile, DWORD dwFileOffsetLow, DWORD dwFileOffsetHigh,
                DWORD nNumberOfBytesToUnlockLow, DWORD nNumberOfBytesToUnlockHigh) {
  using namespace os;
  uint64_t offset, length;
  std::pair<dev_t, ino_t> id;
  short type;
  if (!Prepare(hFile, dwFileOffsetLow, dwFileOffsetHigh, nNumberOfBytesToUnlockLow,
               nNumberOfBytesToUnlockHigh, offset, length, id, type)) {
    // A range that Prepare rejects could never have been locked, so it reports as not locked; a
    // bad handle keeps its own error.
    if (GetLastError() == ERROR_INVALID_PARAMETER) SetLastError(ERROR_NOT_LOCKED);
    return 0;
  }
  int fd = static_cast<int>(hFile);
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Mutex);
  auto file = r.Files.find(id);
  if (file == r.Files.end()) return Fail(ERROR_NOT_LOCKED);
  auto& held = file->second;
  // The handle and exact range must match: after locking 0 to 9, unlocking 0 to 4 fails.
  auto it = std::find_if(held.begin(), held.end(), [&](const TLockEntry& e) {
    return e.Fd == fd && e.Offset == offset && e.Length == length;
  });
  if (it == held.end()) return Fail(ERROR_NOT_LOCKED);
  FcntlLock(fd, F_UNLCK, offset, length);
  held.erase(it);
  if (held.empty()) r.Files.erase(file);
  SetLastError(ERROR_SUCCESS);
  return 1;
}
