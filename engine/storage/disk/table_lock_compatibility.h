#pragma once
// The table lock types of the multi-user disk engine and which of them may
// be held by different sessions at once.
//
//   0 table open shared          4 table being committed
//   1 around each read or write  5 the session holds a record lock
//   2 a session's hold on tables where it keeps record locks
//   3 uncommitted changes        6 table open exclusively (no lock byte:
//                                  held as the lock file's file lock)

#include "platform/rtl/types.h"

constexpr Byte TableLockTypeCount = 7;
constexpr Byte ltShared = 0;
constexpr Byte ltRead = 1;
constexpr Byte ltRecordHold = 2;
constexpr Byte ltModified = 3;
constexpr Byte ltCommit = 4;
constexpr Byte ltRecord = 5;
constexpr Byte ltExclusive = 6;

// [held][requested]: 1 when a lock of the requested type may be set while
// another session holds the held type.
extern const Byte LockCompatibility[TableLockTypeCount][TableLockTypeCount];

// The check made before a lock is set: the table, and in addition a held
// type 2 never blocks a requested type 3 (a session keeping record locks
// does not stop others from changing the table). False for types outside
// 0..6.
bool IsLockCompatible(Byte Held, Byte Requested);

// Type A covers type B when every type compatible with a held A is also
// compatible with a held B (for all i, LockCompatibility[A][i] = 1 implies
// LockCompatibility[B][i] = 1): holding A, B needs no lock byte of its own.
// Judged on the table alone, without the exception of IsLockCompatible:
// with it, type 0 would cover type 2 and a session's record-lock hold would
// go unrecorded in the file. Type 6 covers every type.
bool LockCovers(Byte A, Byte B);
