#pragma once
// `TABSActiveSessionsFile`: the session slots of a multi-user disk database.
// A direct-access internal file of page type 5 with MaxConnections content
// bytes; a session that holds the byte lock of content byte i owns slot i
// (the byte value is the slot's pending mark, below). Slot numbers are
// global across processes, so a slot doubles as the session's index into
// every table locks file.
// Every slot search is bracketed by the file lock (the first byte of the
// file's first page). Locks die with their process, so a crashed process's
// slots are free again.
//
// Thread-safety: none; the database object's critical section serialises
// callers.

#include <vector>

#include "engine/storage/disk/internal_db_file.h"

class TABSActiveSessionsFile {
 public:
  // PageManager must outlive this object.
  explicit TABSActiveSessionsFile(TABSDiskPageManager* PageManager);
  TABSActiveSessionsFile(const TABSActiveSessionsFile&) = delete;
  TABSActiveSessionsFile& operator=(const TABSActiveSessionsFile&) = delete;

  // Creates the file with MaxConnections content bytes; its start page.
  Cardinal CreateFile(Integer MaxConnections);
  // MaxConnections := the content size reachable through the chain.
  void Open(Integer StartPage);

  // The first free slot, held until Disconnect; 0 when not MultiUser.
  // 20094 when every slot is taken.
  Integer Connect();
  void Disconnect(Integer Slot);
  // Single-user open: takes every slot when none is taken (True), else
  // False without taking any.
  bool LockAllSlots();
  void UnlockAllSlots();

  // The pending mark of a slot (its content byte): set while the slot's
  // holder may hold pages given to it for changes it has not committed, so
  // that whoever takes the slot after a holder that died gives them back.
  // The holder writes its own mark; others read it only when the slot is
  // free.
  bool HasPendingMark(Integer Slot);
  void SetPendingMark(Integer Slot, bool Value);
  // The slots whose mark is set, read in one go (for a program that holds
  // every slot).
  std::vector<Integer> MarkedSlots();

  Integer GetMaxConnections() const { return MaxConnections; }
  Integer GetStartPage() const { return FFile.GetStartPage(); }

  // The owning database's mode: single-user databases use no slots.
  bool MultiUser = true;
  Integer MaxConnections = 0;

 private:
  // The file lock with the product wait; whether it was obtained.
  bool TakeFileLock();

  TABSInternalDBDirectAccessFile FFile;
};
