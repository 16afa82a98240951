#include "platform/os/handle_table.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>

namespace os {
namespace {

enum TSentinel : int64_t {
  kGate = 0,
  kOpen = 1,
  kHasRead = 2,
  kHasWrite = 3,
  kHasDelete = 4,
  kDenyRead = 5,
  kDenyWrite = 6,
  kDenyDelete = 7,
};

struct TTable {
  std::mutex Mutex;
  std::unordered_map<int, THandleInfo> Entries;
};

TTable& Table() {
  static TTable* table = [] {
    auto* t = new TTable;
    pthread_atfork([] { Table().Mutex.lock(); }, [] { Table().Mutex.unlock(); },
                   [] {
                     Table().Entries.clear();
                     Table().Mutex.unlock();
                   });
    return t;
  }();
  return *table;
}

int SetLock(int fd, int cmd, short type, int64_t sentinel) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kSentinelBase + sentinel;
  fl.l_len = 1;
  int rc;
  do {
    rc = fcntl(fd, cmd, &fl);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// Some other open file description holds a lock on the sentinel byte.
bool HeldByOthers(int fd, int64_t sentinel) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kSentinelBase + sentinel;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &fl) < 0) return false;
  return fl.l_type != F_UNLCK;
}

// The sentinel bytes of a set (bit n: byte n).
using TSentinels = unsigned;

// Whether another open file description holds any byte of Wanted: one test
// over the span of the set, then, only when the span holds a lock of
// another handle, one test for each byte of the set.
bool AnyHeldByOthers(int fd, TSentinels Wanted) {
  if (Wanted == 0) return false;
  const int first = __builtin_ctz(Wanted), last = 31 - __builtin_clz(Wanted);
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kSentinelBase + first;
  fl.l_len = last - first + 1;
  if (fcntl(fd, F_OFD_GETLK, &fl) < 0 || fl.l_type == F_UNLCK) return false;
  for (int n = first; n <= last; ++n)
    if ((Wanted >> n & 1) != 0 && HeldByOthers(fd, n)) return true;
  return false;
}

// Takes shared locks on the bytes of Set, one call for each run of
// neighbouring bytes.
void LockSentinels(int fd, TSentinels Set) {
  for (int n = 0; n < 32;) {
    if ((Set >> n & 1) == 0) {
      ++n;
      continue;
    }
    int end = n;
    while (end + 1 < 32 && (Set >> (end + 1) & 1) != 0) ++end;
    struct flock fl = {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kSentinelBase + n;
    fl.l_len = end - n + 1;
    int rc;
    do {
      rc = fcntl(fd, F_OFD_SETLK, &fl);
    } while (rc < 0 && errno == EINTR);
    n = end + 1;
  }
}

constexpr TSentinels Bit(int64_t Sentinel) { return TSentinels{1} << Sentinel; }

}  // namespace

void RegisterHandle(int fd, const THandleInfo& info) {
  TTable& t = Table();
  std::lock_guard<std::mutex> g(t.Mutex);
  t.Entries[fd] = info;
}

namespace {

// Reads a registered descriptor's entry in place, under the table's lock;
// false when fd is not registered.
template <typename Read>
bool ReadEntry(int fd, Read read) {
  TTable& t = Table();
  std::lock_guard<std::mutex> g(t.Mutex);
  auto it = t.Entries.find(fd);
  if (it == t.Entries.end()) return false;
  read(it->second);
  return true;
}

}  // namespace

std::optional<THandleInfo> FindHandle(int fd) {
  std::optional<THandleInfo> found;
  ReadEntry(fd, [&](const THandleInfo& e) { found = e; });
  return found;
}

bool FindHandleAccess(int fd, bool& CanRead, bool& CanWrite) {
  return ReadEntry(fd, [&](const THandleInfo& e) {
    CanRead = e.CanRead;
    CanWrite = e.CanWrite;
  });
}

bool FindHandleLockTarget(int fd, dev_t& Dev, ino_t& Ino, bool& FdWritable) {
  return ReadEntry(fd, [&](const THandleInfo& e) {
    Dev = e.Dev;
    Ino = e.Ino;
    FdWritable = e.FdWritable;
  });
}

std::optional<THandleInfo> UnregisterHandle(int fd) {
  TTable& t = Table();
  std::lock_guard<std::mutex> g(t.Mutex);
  auto it = t.Entries.find(fd);
  if (it == t.Entries.end()) return std::nullopt;
  THandleInfo info = it->second;
  t.Entries.erase(it);
  return info;
}

bool PassDeleteOnClose(dev_t dev, ino_t ino, const std::string& path) {
  TTable& t = Table();
  std::lock_guard<std::mutex> g(t.Mutex);
  for (auto& [fd, info] : t.Entries) {
    if (info.Dev == dev && info.Ino == ino) {
      info.DeleteOnClosePath = path;
      return true;
    }
  }
  return false;
}

bool AcquireShareMode(int fd, const TShareRequest& req) {
  // The gate is an exclusive lock, which needs a descriptor open for
  // writing; a descriptor that could only be opened read-only checks and
  // sets without it (two such openers racing may both get in).
  if (!req.FdReadable) return true;  // shared locks need read access: no emulation
  if (!req.Read && !req.Write && !req.Delete) {
    // A handle that only queries the file neither checks nor counts.
    SetLock(fd, F_OFD_SETLK, F_RDLCK, kOpen);
    return true;
  }
  bool gated = false;
  if (req.FdWritable) {
    if (SetLock(fd, F_OFD_SETLKW, F_WRLCK, kGate) < 0) return true;  // no locks here
    gated = true;
  }
  // What this handle does must not be refused by another, and what it
  // refuses must not be done by another.
  TSentinels refused = 0, taken = Bit(kOpen);
  if (req.Read) refused |= Bit(kDenyRead), taken |= Bit(kHasRead);
  if (req.Write) refused |= Bit(kDenyWrite), taken |= Bit(kHasWrite);
  if (req.Delete) refused |= Bit(kDenyDelete), taken |= Bit(kHasDelete);
  if (!req.ShareRead) refused |= Bit(kHasRead), taken |= Bit(kDenyRead);
  if (!req.ShareWrite) refused |= Bit(kHasWrite), taken |= Bit(kDenyWrite);
  if (!req.ShareDelete) refused |= Bit(kHasDelete), taken |= Bit(kDenyDelete);
  const bool conflict = AnyHeldByOthers(fd, refused);
  if (!conflict) LockSentinels(fd, taken);
  if (gated) SetLock(fd, F_OFD_SETLK, F_UNLCK, kGate);
  return !conflict;
}

bool DeleteRefused(int fd) { return HeldByOthers(fd, kDenyDelete); }

bool AnyHandleOpen(int fd) { return HeldByOthers(fd, kOpen); }

bool ReadByOthers(int fd) { return HeldByOthers(fd, kHasRead); }

}  // namespace os
