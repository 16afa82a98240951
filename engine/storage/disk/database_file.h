#pragma once
// `TABSDatabaseFile`: the engine's only window onto the database file —
// create, open, close, positioned reads and writes with 64-bit offsets, size
// changes, flushing and one-byte region locks — and `RetryUntil`, the bounded
// polling wait of every lock of the multi-user engine.
//
// Thread-safety: none; a file object belongs to one database object, whose
// critical section serialises its callers. Byte locks belong to the handle:
// two sessions of one process that share the object share its locks, and a
// byte this handle holds cannot be locked again through it.
//
// Invariants: IsOpen == (Handle != INVALID_HANDLE_VALUE) outside design-time
// mode; once LockingUnavailable is set it stays set for the object's life.

#include <functional>
#include <optional>

#include "platform/os/windows_types.h"
#include "platform/rtl/types.h"

// Engine-wide: the file is held open only while an operation runs. Never set
// by this program (it has no designer); kept so that the access brackets
// keep their meaning.
extern bool DesignTimeMode;

// Polls Test up to Tries times, sleeping DelayMs after every failed try (also
// after the last); true at the first success, false when Tries < 1 or every
// try failed. The product waits are 4500 tries of 20 ms.
bool RetryUntil(Integer Tries, Integer DelayMs, const std::function<bool()>& Test);

// Tests shorten the waits of the engine's locks through this setting (tries
// and delay are each capped); the product constants are never edited.
// Process-wide and inherited by forked children.
struct TRetryWaitLimit {
  Integer MaxTries;
  Integer MaxDelayMs;
};
void SetRetryWaitLimit(std::optional<TRetryWaitLimit> Limit);
// What a wait of Tries x DelayMs becomes under the current setting.
Integer EffectiveRetryTries(Integer Tries);
Integer EffectiveRetryDelay(Integer DelayMs);

constexpr Integer LockRetryTries = 4500;
constexpr Integer LockRetryDelayMs = 20;

// Tests interrupt the engine's file changes here: the hook sees every
// write, size change and flush of every file object just before it
// happens. It may raise, end the process (a crash), or hand back a fault:
// the operation then fails as the system fails it, with that system error
// (a full disk, an I/O error), after a write has put its first Written
// bytes into the file (a short write). Process-wide and inherited by forked
// children; an empty hook removes it.
class TABSDatabaseFile;
enum class TABSFileOperation : Byte { Write, Resize, Flush };
struct TABSFileFault {
  DWORD Error = 0;  // 0: the operation goes ahead
  Integer Written = 0;
};
// Position: where a write goes, the new size of a resize, 0 for a flush;
// Count: the bytes of a write, 0 otherwise.
using TABSFileWriteHook = std::function<TABSFileFault(const TABSDatabaseFile& File, TABSFileOperation Operation,
                                                      Int64 Position, Integer Count)>;
void SetFileWriteHook(TABSFileWriteHook Hook);

// Tests see every change the engine makes to files here, once it
// succeeded and in the order they happen: files created, written, resized,
// flushed and deleted through this class, and folders flushed. A power-loss
// test replays them to build the files a crash may leave. Process-wide; an
// empty observer removes it.
struct TABSFileEvent {
  enum TKind : Byte { Created, Written, Resized, Flushed, Deleted, FolderFlushed };
  TKind Kind;
  const AnsiString& FileName;
  Int64 Position;    // Written: where; Resized: the new size
  Integer Count;     // Written: how many bytes
  const void* Data;  // Written: the bytes
};
using TABSFileEventObserver = std::function<void(const TABSFileEvent& Event)>;
void SetFileEventObserver(TABSFileEventObserver Observer);

class TABSDatabaseFile {
 public:
  TABSDatabaseFile() = default;
  ~TABSDatabaseFile();
  TABSDatabaseFile(const TABSDatabaseFile&) = delete;
  TABSDatabaseFile& operator=(const TABSDatabaseFile&) = delete;

  // 0 read only, 1 read and write (30366 otherwise).
  static DWORD AccessModeToOS(Byte AccessMode);
  // 0 exclusive, 1 shared read and write, 2 shared read (30367 otherwise).
  static DWORD ShareModeToOS(Byte ShareMode);

  // Creates the file anew for reading and writing, exclusively; an existing
  // file of the name (even a read-only one) is deleted first.
  void CreateFile(const AnsiString& FileName);
  void OpenFile(const AnsiString& FileName, Byte AccessMode, Byte ShareMode);
  // OpenFile without the exception: false, with the system's error as the
  // last error, when the file could not be opened.
  bool TryOpenFile(const AnsiString& FileName, Byte AccessMode, Byte ShareMode);
  // Whether another handle, of this program or another, has the file open
  // for reading (false on a file system without sharing modes).
  bool IsReadElsewhere() const;
  // Opens the file for reading and writing, shared, creating it when it does
  // not exist; true when it was created.
  bool OpenOrCreateFile(const AnsiString& FileName);
  void CloseFile();

  bool Seek(Int64 Position);
  // ErrorCode 0 means the operation's own code (30372).
  void SetPosition(Int64 Position, Integer ErrorCode = 0);
  Int64 GetPosition();
  Int64 GetSize();
  void SetSize(Int64 Size);
  // False when fewer than Count bytes could be read (a short read at the
  // end of the file is a failure), without exception.
  bool ReadBuffer(void* Buffer, Int64 Position, Integer Count);
  // As ReadBuffer, retried once after probing the range's locks; a second
  // failure raises ErrorCode.
  void ReadBufferChecked(void* Buffer, Integer ErrorCode, Int64 Position, Integer Count);
  // Writes all Count bytes or raises ErrorCode.
  void WriteBuffer(const void* Buffer, Integer ErrorCode, Int64 Position, Integer Count);
  // WriteBuffer without the exception: false, with the system's error as
  // the last error, when not all Count bytes were written.
  bool TryWrite(const void* Buffer, Int64 Position, Integer Count);
  void FlushFileBuffers();
  // FlushFileBuffers, unless nothing was written through this object since
  // it last flushed.
  void FlushIfWritten();
  // Deletes the file when it exists; false when it could not be deleted.
  static bool DeleteFile(const AnsiString& FileName);
  // Makes the entries of FileName's folder durable: a file created or
  // deleted there stays so across a power cut.
  static void FlushFolderOf(const AnsiString& FileName);

  bool LockByte(Int64 Position, Integer Count = 1);
  bool UnlockByte(Int64 Position, Integer Count = 1);
  bool IsByteLocked(Int64 Position);
  bool IsRegionLocked(Int64 Position, Integer Count);

  // Design-time mode only: open around each operation.
  void BeginAccess();
  void EndAccess();

  AnsiString FileName;
  Byte AccessMode = 1;
  Byte ShareMode = 0;
  Cardinal Flags = 0x08000080;
  THandle Handle = INVALID_HANDLE_VALUE;
  bool IsOpen = false;
  Integer OpenCount = 0;
  bool LockingUnavailable = false;

 private:
  void CheckOpened(const char* Operation) const;
  void CheckClosed(const char* Operation) const;
  // Position and size for messages; -1 when unknown.
  Int64 PositionOrMinusOne() const;
  Int64 SizeOrMinusOne() const;
  bool LockFailed();
  // The OS open itself; false with the last error set.
  bool DoOpen(DWORD Creation);
  bool TryOpen(const AnsiString& FileName, Byte AccessMode, Byte ShareMode, DWORD Creation);
  void Open(const AnsiString& FileName, Byte AccessMode, Byte ShareMode, DWORD Creation);
  // The test hook's verdict on an operation about to happen.
  TABSFileFault BeforeChange(TABSFileOperation Operation, Int64 Position, Integer Count) const;

  bool FWrittenSinceFlush = false;
};
