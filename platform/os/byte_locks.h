#pragma once
// Byte-range locks with Windows semantics over Linux open-file-description
// locks (F_OFD_SETLK), which belong to the handle as Windows locks do: a
// lock dies with its handle (or its process) and never with the close of
// another handle of the same file.
//
// A process-wide registry of {handle, offset, length} per file identity
// (device, inode) adds what fcntl lacks: a byte already locked through any
// handle of this process cannot be locked again, even through the same
// handle (33), and an unlock must name exactly a range this handle holds
// (158). Locks are exclusive; a handle whose descriptor could only be opened
// read-only takes shared locks underneath (such a holder cannot write).
// When the file system has no byte locks (ENOLCK, EOPNOTSUPP), LockFile
// fails with 5, which callers treat as "locking unavailable".
//
// Thread-safety: any thread; the registry has its own mutex. After fork()
// the child starts with an empty registry.

#include "platform/os/windows_types.h"

BOOL LockFile(THandle hFile, DWORD dwFileOffsetLow, DWORD dwFileOffsetHigh,
              DWORD nNumberOfBytesToLockLow, DWORD nNumberOfBytesToLockHigh);
BOOL UnlockFile(THandle hFile, DWORD dwFileOffsetLow, DWORD dwFileOffsetHigh,
                DWORD nNumberOfBytesToUnlockLow, DWORD nNumberOfBytesToUnlockHigh);

namespace os {

// Drops the registry entries of a descriptor that is being closed (or whose
// number was reused).
void ForgetLocksOf(int fd);

}  // namespace os
