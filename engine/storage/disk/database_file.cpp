/*
 * Wraps one OS file handle so that reads and writes carry their own offset and failures surface
 * either as false plus the last error or as a numbered exception. The opening calls converge on
 * DoOpen, which sets Handle and IsOpen together; the other operations test that state before
 * touching the handle. Writes, resizes and buffer flushes first ask the hook through BeforeChange,
 * then act, then update FWrittenSinceFlush and tell the observer. Failed locks and unlocks end in
 * LockFailed, which decides between a real conflict and a file system without byte locks. The
 * hook, the observer and the retry caps are process-wide.
 */
#include "engine/storage/disk/database_file.h"

#include <algorithm>
#include <atomic>

#include "engine/foundation/abs_exception.h"
#include "platform/os/byte_locks.h"
#include "platform/os/file_api.h"
#include "platform/os/windows_error.h"
#include "platform/rtl/thread.h"

bool DesignTimeMode = false;

namespace {

// Both callbacks are plain globals without a lock, so install or remove them while no other thread
// is using a file object.
TABSFileWriteHook gWriteHook;
TABSFileEventObserver gEventObserver;

// Callers run this after the OS call has succeeded. The event borrows FileName and Data, so an
// observer that keeps them beyond the call must copy them.
void Notify(TABSFileEvent::TKind Kind, const AnsiString& FileName, Int64 Position = 0, Integer Count = 0,
            const void* Data = nullptr) {
  if (gEventObserver) gEventObserver(TABSFileEvent{Kind, FileName, Position, Count, Data});
}
// A value of -1 means no cap, while 0 is a real cap that stops RetryUntil from testing even once.
std::atomic<Integer> gMaxTries{-1};
std::atomic<Integer> gMaxDelay{-1};

// The OS errors after which a failed lock means "this file system has no
// byte locks" rather than "somebody holds the byte": access denied, invalid
// handle, write and read faults, general failure, and the network errors.
bool IsLockingUnavailableError(DWORD Error) {
  switch (Error) {
    case 5: case 6: case 29: case 30: case 31: case 53: case 57: case 59: case 64: case 65: case 67:
      return true;
    default:
      return false;
  }
}

// LockFile and UnlockFile take the offset as two 32-bit halves. Position 1 << 33, for example,
// becomes Low 0 and High 2.
DWORD Low(Int64 v) { return static_cast<DWORD>(static_cast<uint64_t>(v)); }
DWORD High(Int64 v) { return static_cast<DWORD>(static_cast<uint64_t>(v) >> 32); }

}  // namespace

void SetFileWriteHook(TABSFileWriteHook Hook) { gWriteHook = std::move(Hook); }
void SetFileEventObserver(TABSFileEventObserver Observer) { gEventObserver = std::move(Observer); }

namespace {
// Pages are read and written where they lie in one call each, without
// moving the file pointer.
OVERLAPPED At(Int64 Position) {
  OVERLAPPED o;
  // The offset travels in the request itself. 5 GB (5368709120) splits into OffsetHigh 1 and
  // Offset 1073741824.
  o.Offset = static_cast<DWORD>(Position);
  o.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(Position) >> 32);
  return o;
}
}  // namespace

// Must run before the OS call it announces, because the hook may throw or end the process and the
// file must then still be unchanged. Without a hook the default fault has Error 0 and the
// operation proceeds.
TABSFileFault TABSDatabaseFile::BeforeChange(TABSFileOperation Operation, Int64 Position, Integer Count) const {
  return gWriteHook ? gWriteHook(*this, Operation, Position, Count) : TABSFileFault{};
}

// The two caps are stored one after the other, not as a unit. RetryUntil reads them once at its
// start, so a wait already running keeps its old limits.
void SetRetryWaitLimit(std::optional<TRetryWaitLimit> Limit) {
  gMaxTries.store(Limit ? Limit->MaxTries : -1);
  gMaxDelay.store(Limit ? Limit->MaxDelayMs : -1);
}

Integer EffectiveRetryTries(Integer Tries) {
  Integer cap = gMaxTries.load();
  // The cap can only shorten a wait: with a cap of 3, 4500 tries become 3, but 2 tries stay 2.
  return cap >= 0 ? std::min(Tries, cap) : Tries;
}

Integer EffectiveRetryDelay(Integer DelayMs) {
  Integer cap = gMaxDelay.load();
  return cap >= 0 ? std::min(DelayMs, cap) : DelayMs;
}

bool RetryUntil(Integer Tries, Integer DelayMs, const std::function<bool()>& Test) {
  Tries = EffectiveRetryTries(Tries);
  DelayMs = EffectiveRetryDelay(DelayMs);
  for (Integer i = 0; i < Tries; ++i) {
    if (Test()) return true;
    // A negative delay cast to the unsigned Cardinal would become a wait of weeks, hence the floor
    // at 0. With the product values a wait that fails throughout sleeps 4500 x 20 ms, or 90
    // seconds.
    Sleep(static_cast<Cardinal>(std::max(DelayMs, 0)));
  }
  return false;
}

// Closes a handle that is still open without going through CloseFile, which could throw from a
// destructor. A close error is therefore dropped here; call CloseFile where it matters.
TABSDatabaseFile::~TABSDatabaseFile() {
  if (Handle != INVALID_HANDLE_VALUE) CloseHandle(Handle);
}

DWORD TABSDatabaseFile::AccessModeToOS(Byte AccessMode) {
  switch (AccessMode) {
    case 0: return GENERIC_READ;
    case 1: return GENERIC_READ | GENERIC_WRITE;
    default: throw EABSException(30366, "Unknown Access mode: '%d'", {Integer{AccessMode}});
  }
}

DWORD TABSDatabaseFile::ShareModeToOS(Byte ShareMode) {
  switch (ShareMode) {
    case 0: return 0;
    case 1: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    case 2: return FILE_SHARE_READ;
    default: throw EABSException(30367, "Unknown Share mode: '%d'", {Integer{ShareMode}});
  }
}

void TABSDatabaseFile::CheckOpened(const char* Operation) const {
  if (!IsOpen) throw EABSException(30376, "Cannot perform this operation (%s) on a closed file", {Operation});
}

void TABSDatabaseFile::CheckClosed(const char* Operation) const {
  if (IsOpen) throw EABSException(30377, "Cannot perform this operation (%s) on a opened file", {Operation});
}

// Reports failure as -1 rather than throwing, because it runs while the arguments of another
// exception are being built.
Int64 TABSDatabaseFile::PositionOrMinusOne() const {
  LARGE_INTEGER zero, pos;
  return SetFilePointerEx(Handle, zero, &pos, FILE_CURRENT) ? pos.QuadPart : -1;
}

Int64 TABSDatabaseFile::SizeOrMinusOne() const {
  LARGE_INTEGER size;
  return GetFileSizeEx(Handle, &size) ? size.QuadPart : -1;
}

bool TABSDatabaseFile::DoOpen(DWORD Creation) {
  Handle = CreateFileA(FileName.c_str(), AccessModeToOS(AccessMode), ShareModeToOS(ShareMode), nullptr,
                       Creation, Flags, INVALID_HANDLE_VALUE);
  // Set on failure as well, so IsOpen and Handle agree whatever the outcome. The last error is
  // left for the caller to read.
  IsOpen = Handle != INVALID_HANDLE_VALUE;
  return IsOpen;
}

void TABSDatabaseFile::CreateFile(const AnsiString& FileName) {
  CheckClosed("CreateFile");
  if (FileName.empty()) throw EABSException(30374, "Cannot create file with blank FileName");
  if (GetFileAttributesA(FileName.c_str()) != INVALID_FILE_ATTRIBUTES) {
    // The system attribute alone clears a read-only attribute, so that the
    // old file can go.
    SetFileAttributesA(FileName.c_str(), FILE_ATTRIBUTE_SYSTEM);
    // The result is not checked: if the old file could not be deleted, the CREATE_ALWAYS open
    // below either empties it or fails with the error that gets reported.
    DeleteFile(FileName);
  }
  this->FileName = FileName;
  // These are stored before DoOpen because it takes its modes from the fields. Share mode 0 keeps
  // other handles out until this one is closed.
  AccessMode = 1;
  ShareMode = 0;
  if (!DoOpen(CREATE_ALWAYS)) {
    DWORD err = GetLastError();
    throw EABSException(30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
                        {FileName, err, SysErrorMessage(err)});
  }
  // A new file counts as written even while empty, so that FlushIfWritten does not skip it.
  FWrittenSinceFlush = true;
  Notify(TABSFileEvent::Created, FileName);
}

void TABSDatabaseFile::OpenFile(const AnsiString& FileName, Byte AccessMode, Byte ShareMode) {
  CheckClosed("OpenFile");
  Open(FileName, AccessMode, ShareMode, OPEN_EXISTING);
}

// Only the failure of the OS open becomes false. An object that is already open still raises
// 30377, and bad mode values still raise 30366 or 30367.
bool TABSDatabaseFile::TryOpenFile(const AnsiString& FileName, Byte AccessMode, Byte ShareMode) {
  CheckClosed("OpenFile");
  return TryOpen(FileName, AccessMode, ShareMode, OPEN_EXISTING);
}

bool TABSDatabaseFile::IsReadElsewhere() const { return IsOpen && FileReadElsewhere(Handle); }

bool TABSDatabaseFile::OpenOrCreateFile(const AnsiString& FileName) {
  CheckClosed("OpenOrCreateFile");
  // Has to be asked before the open, since OPEN_ALWAYS leaves a file behind in either case.
  const bool existed = GetFileAttributesA(FileName.c_str()) != INVALID_FILE_ATTRIBUTES;
  Open(FileName, 1, 1, OPEN_ALWAYS);
  if (!existed) Notify(TABSFileEvent::Created, FileName);
  return !existed;
}

bool TABSDatabaseFile::DeleteFile(const AnsiString& FileName) {
  // A file that is already absent counts as deleted, but no Deleted event is sent because nothing
  // changed.
  if (GetFileAttributesA(FileName.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  if (!DeleteFileA(FileName.c_str())) return false;
  Notify(TABSFileEvent::Deleted, FileName);
  return true;
}

void TABSDatabaseFile::FlushFolderOf(const AnsiString& FileName) {
  if (!::FlushFolderOf(FileName.c_str())) {
    DWORD err = GetLastError();
    throw EABSException(30379, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                        {FileName, err, SysErrorMessage(err)});
  }
  Notify(TABSFileEvent::FolderFlushed, FileName);
}

bool TABSDatabaseFile::TryOpen(const AnsiString& FileName, Byte AccessMode, Byte ShareMode, DWORD Creation) {
  // Called only for their exceptions: a bad mode is rejected before the fields below change, so
  // the object keeps its earlier name and modes.
  AccessModeToOS(AccessMode);
  ShareModeToOS(ShareMode);
  this->FileName = FileName;
  this->AccessMode = AccessMode;
  this->ShareMode = ShareMode;
  return DoOpen(Creation);
}

void TABSDatabaseFile::Open(const AnsiString& FileName, Byte AccessMode, Byte ShareMode, DWORD Creation) {
  if (!TryOpen(FileName, AccessMode, ShareMode, Creation)) {
    DWORD err = GetLastError();
    throw EABSException(30364, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s",
                        {FileName, err, SysErrorMessage(err)});
  }
}

void TABSDatabaseFile::CloseFile() {
  CheckOpened("CloseFile");
  if (!CloseHandle(Handle)) {
    DWORD err = GetLastError();
    throw EABSException(30365, "Cannot close file:'%s' Error code: %d. ErrorMessage: %s",
                        {FileName, err, SysErrorMessage(err)});
  }
  Handle = INVALID_HANDLE_VALUE;
  IsOpen = false;
}

bool TABSDatabaseFile::Seek(Int64 Position) {
  CheckOpened("Seek");
  LARGE_INTEGER to, landed;
  to.QuadPart = Position;
  // Success also requires that the pointer landed exactly on the requested position.
  return SetFilePointerEx(Handle, to, &landed, FILE_BEGIN) && landed.QuadPart == Position;
}

void TABSDatabaseFile::SetPosition(Int64 Position, Integer ErrorCode) {
  CheckOpened("SetPosition");
  if (!Seek(Position))
    throw EABSException(ErrorCode != 0 ? ErrorCode : 30372,
                        "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d",
                        {Position, FileName, PositionOrMinusOne(), SizeOrMinusOne()});
}

Int64 TABSDatabaseFile::GetPosition() {
  CheckOpened("GetPosition");
  LARGE_INTEGER zero, pos;
  if (!SetFilePointerEx(Handle, zero, &pos, FILE_CURRENT)) {
    DWORD err = GetLastError();
    throw EABSException(30373, "Cannot Get File Position. FileName='%s' ErrorCode:%d. ErrorMessage: %s",
                        {FileName, err, SysErrorMessage(err)});
  }
  return pos.QuadPart;
}

Int64 TABSDatabaseFile::GetSize() {
  CheckOpened("GetSize");
  LARGE_INTEGER size;
  if (!GetFileSizeEx(Handle, &size)) {
    DWORD err = GetLastError();
    throw EABSException(30371, "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                        {FileName, err, SysErrorMessage(err)});
  }
  return size.QuadPart;
}

void TABSDatabaseFile::SetSize(Int64 Size) {
  CheckOpened("SetSize");
  const TABSFileFault fault = BeforeChange(TABSFileOperation::Resize, Size, 0);
  // Planting the hook's error as the last error lets an injected failure share the throw below
  // with a real one.
  if (fault.Error != 0) SetLastError(fault.Error);
  // SetEndOfFile cuts or extends the file at the current file pointer, so the Seek must come
  // first. It also means that a resize leaves the pointer at the new end.
  if (fault.Error != 0 || !Seek(Size) || !SetEndOfFile(Handle)) {
    DWORD err = GetLastError();
    throw EABSException(30370, "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s",
                        {FileName, Size, err, SysErrorMessage(err)});
  }
  FWrittenSinceFlush = true;
  Notify(TABSFileEvent::Resized, FileName, Size);
}

bool TABSDatabaseFile::ReadBuffer(void* Buffer, Int64 Position, Integer Count) {
  CheckOpened("ReadBuffer");
  if (Count < 0) return false;
  if (Position < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  OVERLAPPED at = At(Position);
  DWORD done = 0;
  if (!ReadFile(Handle, Buffer, static_cast<DWORD>(Count), &done, &at)) return false;
  // ReadFile reports success even when it delivers fewer bytes. In a 16-byte file, reading 5 bytes
  // at 12 yields 4 and must count as a failure.
  if (done != static_cast<DWORD>(Count)) {
    // A read cut short by the end of the file did not deliver the data.
    SetLastError(ERROR_HANDLE_EOF);
    return false;
  }
  return true;
}

void TABSDatabaseFile::ReadBufferChecked(void* Buffer, Integer ErrorCode, Int64 Position, Integer Count) {
  if (ReadBuffer(Buffer, Position, Count)) return;
  // Another process's lock on the range may have refused the read; probe it
  // (the answer only settles the lock state) and try once more.
  IsRegionLocked(Position, std::max(Count, 1));
  if (ReadBuffer(Buffer, Position, Count)) return;
  // Taken before the message is built, because the position and size queries make OS calls that
  // could replace the last error.
  DWORD err = GetLastError();
  throw EABSException(ErrorCode,
                      "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, "
                      "FileSize = %d, ErrorCode:%d. ErrorMessage: %s",
                      {FileName, Position, Count, PositionOrMinusOne(), SizeOrMinusOne(), err,
                       SysErrorMessage(err)});
}

bool TABSDatabaseFile::TryWrite(const void* Buffer, Int64 Position, Integer Count) {
  CheckOpened("WriteBuffer");
  const TABSFileFault fault = BeforeChange(TABSFileOperation::Write, Position, Count);
  if (Position < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  OVERLAPPED at = At(Position);
  DWORD done = 0;
  if (fault.Error != 0) {
    // What a failing system call may still have put into the file.
    const Integer part = std::clamp(fault.Written, 0, std::max(Count - 1, 0));
    if (part > 0 && WriteFile(Handle, Buffer, static_cast<DWORD>(part), &done, &at))
      Notify(TABSFileEvent::Written, FileName, Position, part, Buffer);
    SetLastError(fault.Error);
    return false;
  }
  if (Count < 0 || !WriteFile(Handle, Buffer, static_cast<DWORD>(Count), &done, &at)) return false;
  // A short write that the OS calls successful is turned into a disk-full error, so callers see
  // either the whole buffer written or a failure.
  if (done != static_cast<DWORD>(Count)) {
    SetLastError(ERROR_DISK_FULL);
    return false;
  }
  FWrittenSinceFlush = true;
  Notify(TABSFileEvent::Written, FileName, Position, Count, Buffer);
  return true;
}

void TABSDatabaseFile::WriteBuffer(const void* Buffer, Integer ErrorCode, Int64 Position, Integer Count) {
  CheckOpened("WriteBuffer");
  // Stops a negative position before TryWrite, so the hook never sees it. The exception carries
  // the caller's ErrorCode, or 30372 when that is 0.
  if (Position < 0) SetPosition(Position, ErrorCode);  // raises the position error
  if (TryWrite(Buffer, Position, Count)) return;
  DWORD err = GetLastError();
  throw EABSException(ErrorCode,
                      "Cannot Write to file: '%s' Position = %d, Count = %d, FilePosition = %d, "
                      "FileSize = %d, ErrorCode:%d. ErrorMessage: %s",
                      {FileName, Position, Count, PositionOrMinusOne(), SizeOrMinusOne(), err,
                       SysErrorMessage(err)});
}

void TABSDatabaseFile::FlushFileBuffers() {
  CheckOpened("FlushFileBuffers");
  const TABSFileFault fault = BeforeChange(TABSFileOperation::Flush, 0, 0);
  if (fault.Error != 0) SetLastError(fault.Error);
  if (fault.Error != 0 || !::FlushFileBuffers(Handle)) {
    DWORD err = GetLastError();
    throw EABSException(30379, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                        {FileName, err, SysErrorMessage(err)});
  }
  // Cleared only after the OS flush succeeded; after a failure the flag stays as it was, so a
  // later FlushIfWritten tries again if there were unflushed writes.
  FWrittenSinceFlush = false;
  Notify(TABSFileEvent::Flushed, FileName);
}

void TABSDatabaseFile::FlushIfWritten() {
  if (FWrittenSinceFlush) FlushFileBuffers();
}

bool TABSDatabaseFile::LockFailed() {
  // Reads the last error, so nothing may come between the failed lock call and this one. Once the
  // flag is set, later failures return true without looking at the error.
  if (!LockingUnavailable) LockingUnavailable = IsLockingUnavailableError(GetLastError());
  return LockingUnavailable;
}

bool TABSDatabaseFile::LockByte(Int64 Position, Integer Count) {
  CheckOpened("LockByte");
  if (LockFile(Handle, Low(Position), High(Position), static_cast<DWORD>(Count), 0)) return true;
  // True here means that locking is unavailable and the caller proceeds as if it held the byte.
  return LockFailed();
}

bool TABSDatabaseFile::UnlockByte(Int64 Position, Integer Count) {
  CheckOpened("UnlockByte");
  if (UnlockFile(Handle, Low(Position), High(Position), static_cast<DWORD>(Count), 0)) return true;
  // In design-time mode EndAccess may have closed the handle since the lock was taken, and its
  // locks went with it, so a failed unlock counts as done.
  if (DesignTimeMode) return true;
  return LockFailed();
}

bool TABSDatabaseFile::IsByteLocked(Int64 Position) {
  CheckOpened("IsByteLocked");
  return IsRegionLocked(Position, 1);
}

// Tests by taking the lock and giving it back, so the range is briefly held. A range this handle
// already holds also reports true, and where locking is unavailable the answer is false.
bool TABSDatabaseFile::IsRegionLocked(Int64 Position, Integer Count) {
  CheckOpened("IsRegionLocked");
  if (!LockByte(Position, Count)) return true;
  UnlockByte(Position, Count);
  return false;
}

// Brackets nest through OpenCount, and only the outermost one opens the file, using the name and
// modes stored earlier. The count rises after the open, so a failed open leaves it unchanged and
// needs no EndAccess.
void TABSDatabaseFile::BeginAccess() {
  if (!DesignTimeMode) return;
  if (OpenCount == 0 && !IsOpen && !FileName.empty()) {
    if (!DoOpen(OPEN_EXISTING)) {
      DWORD err = GetLastError();
      throw EABSException(30364, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s",
                          {FileName, err, SysErrorMessage(err)});
    }
  }
  ++OpenCount;
}

void TABSDatabaseFile::EndAccess() {
  if (!DesignTimeMode || OpenCount <= 0) return;
  // With two nested brackets the count goes 2, 1, 0, and only the last step closes the file.
  if (--OpenCount == 0 && IsOpen) CloseFile();
}
