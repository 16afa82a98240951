#pragma once
// What this process knows about each open file handle beyond the file
// descriptor itself: the access it was granted, its file identity, and the
// name to delete when the last handle of a delete-on-close file closes.
//
// Thread-safety: one process-wide table guarded by its own mutex; every
// member function may be called from any thread. After fork() the child
// starts with an empty table (its inherited descriptors still share the
// parent's open file descriptions, so it must not treat them as its own).
// Invariant: an entry exists exactly while its descriptor is open through
// CreateFileA; a descriptor number reused by a new CreateFileA replaces any
// stale entry.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace os {

struct THandleInfo {
  dev_t Dev = 0;
  ino_t Ino = 0;
  bool CanRead = true;   // the caller asked for read access
  bool CanWrite = true;  // the caller asked for write access
  bool FdWritable = true;  // the descriptor itself was opened for writing
  std::string DeleteOnClosePath;  // native path, or empty
};

void RegisterHandle(int fd, const THandleInfo& info);
std::optional<THandleInfo> FindHandle(int fd);
// The access of a registered descriptor, without copying its entry (asked
// on every read and write); false when fd is not registered.
bool FindHandleAccess(int fd, bool& CanRead, bool& CanWrite);
// The file identity of a registered descriptor and whether it was opened
// for writing (asked on every byte lock, instead of fstat and F_GETFL);
// false when fd is not registered.
bool FindHandleLockTarget(int fd, dev_t& Dev, ino_t& Ino, bool& FdWritable);
std::optional<THandleInfo> UnregisterHandle(int fd);
// Hands the duty to delete a file at its last close to another handle of
// this process on the same file; false when there is none.
bool PassDeleteOnClose(dev_t dev, ino_t ino, const std::string& path);

// Share modes: every handle holds shared locks on sentinel bytes far beyond
// any data, saying what it does ("has read", "has write", "has delete") and
// what it refuses ("denies read", ...). An open checks the other handles'
// bytes against its own request under a gate byte, then takes its own.
constexpr int64_t kSentinelBase = int64_t{1} << 62;

struct TShareRequest {
  // How the descriptor itself was opened.
  bool FdReadable = true;
  bool FdWritable = true;
  bool Read = false;
  bool Write = false;
  bool Delete = false;
  bool ShareRead = false;
  bool ShareWrite = false;
  bool ShareDelete = false;
};

// Checks `req` against the handles open on the file of `fd` and, when it
// does not conflict, takes the sentinel locks of the new handle. False on a
// conflict (sharing violation). File systems without these locks grant all.
// Without another handle on the file this costs the gate, one test over
// the bytes refused, one lock for each run of neighbouring bytes the
// handle takes and the gate's release; a test that finds a lock of
// another handle then asks byte by byte.
bool AcquireShareMode(int fd, const TShareRequest& req);

// True when some handle (in any process) refuses deletion of the file of
// `fd`, or when any handle is open at all (`anyOpen`).
bool DeleteRefused(int fd);
bool AnyHandleOpen(int fd);
// True when another handle (in any process) has the file of `fd` open with
// read access.
bool ReadByOthers(int fd);

}  // namespace os
