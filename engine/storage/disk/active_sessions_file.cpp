#include "engine/storage/disk/active_sessions_file.h"

#include "engine/foundation/abs_exception.h"
#include "engine/storage/disk/database_file.h"
#include "engine/storage/disk/database_format.h"

TABSActiveSessionsFile::TABSActiveSessionsFile(TABSDiskPageManager* PageManager)
    : FFile(PageManager, ptActiveSessionList) {}

Cardinal TABSActiveSessionsFile::CreateFile(Integer MaxConnections) {
  FFile.CreateFile(MaxConnections);
  this->MaxConnections = FFile.GetLoadedSize();
  return static_cast<Cardinal>(FFile.GetStartPage());
}

void TABSActiveSessionsFile::Open(Integer StartPage) {
  FFile.Open(StartPage);
  MaxConnections = FFile.GetLoadedSize();
}

bool TABSActiveSessionsFile::TakeFileLock() {
  // A failed wait is not fatal: the slot search still works byte by byte,
  // only without the bracket.
  return RetryUntil(LockRetryTries, LockRetryDelayMs, [&] { return FFile.LockFile(); });
}

Integer TABSActiveSessionsFile::Connect() {
  if (!MultiUser) return 0;
  bool fileLocked = TakeFileLock();
  Integer slot = -1;
  try {
    for (Integer i = 0; i < MaxConnections && slot < 0; ++i)
      if (FFile.LockByte(i)) slot = i;
  } catch (...) {
    if (fileLocked) FFile.UnlockFile();
    throw;
  }
  // The file lock goes in every path, or every later connect of every
  // process would wait for it in vain. A lock never taken is not released.
  bool unlocked = !fileLocked || FFile.UnlockFile();
  if (slot < 0)
    throw EABSException(20094,
                        "Cannot connect session. Maximum connections quantity exceeded or database is open in "
                        "single-user mode");
  if (!unlocked) {
    FFile.UnlockByte(slot);
    throw EABSException(20093, "Cannot unlock sessions file");
  }
  return slot;
}

void TABSActiveSessionsFile::Disconnect(Integer Slot) {
  if (!MultiUser) return;
  bool fileLocked = TakeFileLock();
  bool released = false;
  try {
    released = Slot >= 0 && Slot < MaxConnections && FFile.UnlockByte(Slot);
  } catch (...) {
    if (fileLocked) FFile.UnlockFile();
    throw;
  }
  bool unlocked = !fileLocked || FFile.UnlockFile();
  if (!released) throw EABSException(20095, "Cannot disconnect session");
  if (!unlocked) throw EABSException(20096, "Cannot unlock sessions file");
}

bool TABSActiveSessionsFile::LockAllSlots() {
  // One range lock holds every slot byte as a lock of its own would, and
  // is taken whole or not at all: it is granted exactly when no byte of
  // the range is held, as the test under the file lock would find, so the
  // file lock around it would change nothing (and cost two calls on every
  // open and close).
  return FFile.LockRegion(0, MaxConnections);
}

void TABSActiveSessionsFile::UnlockAllSlots() { FFile.UnlockRegion(0, MaxConnections); }

bool TABSActiveSessionsFile::HasPendingMark(Integer Slot) {
  if (Slot < 0 || Slot >= MaxConnections) return false;
  Byte mark = 0;
  FFile.DirectReadBuffer(&mark, 1, Slot);
  return mark != 0;
}

void TABSActiveSessionsFile::SetPendingMark(Integer Slot, bool Value) {
  if (Slot < 0 || Slot >= MaxConnections) return;
  const Byte mark = Value ? 1 : 0;
  FFile.DirectWriteBuffer(&mark, 1, Slot);
}

std::vector<Integer> TABSActiveSessionsFile::MarkedSlots() {
  std::vector<Byte> marks(static_cast<size_t>(MaxConnections));
  if (MaxConnections > 0) FFile.DirectReadBuffer(marks.data(), MaxConnections, 0);
  std::vector<Integer> slots;
  for (Integer i = 0; i < MaxConnections; ++i)
    if (marks[static_cast<size_t>(i)] != 0) slots.push_back(i);
  return slots;
}
