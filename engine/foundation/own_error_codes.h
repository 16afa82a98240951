#pragma once
// Native error codes of the engine's errors that have no documented code of
// their own. They live in one range, 29000-29999, that no documented code
// uses, so that a caller testing `EABSException::NativeError` can tell every
// error apart. A code, once given, is never reused for another error; a code
// that falls out of use stays here, marked retired. docs/error-codes.md lists
// the same codes with their texts.
//
// Work on separate subsystems claims codes from separate blocks, so that
// codes added side by side never collide:
//   29000-29099  dataset components and sessions
//   29100-29199  storage: writing, undo and the rollback journal
//   29200-29299  storage: damaged and hostile files
//   29300-29399  SQL and expressions
//   29400-29499  storage: tables, records, indexes and BLOBs
//   29500-29599  foundation: types, values and streams

#include <cstdint>

namespace abs_error {

// (codes are added here, in numeric order, each with its message text in
// a comment)

// A change of a database file failed and so did its undo: the file may hold
// part of the change, so nothing is read from it or written to it until the
// undo is done (tried again at every use) or the file is opened again.
// "Database file %s cannot be used: a change that failed could not be undone (%s)"
constexpr int32_t UndoFailed = 29100;
// The file is flagged as half-way through a change that cannot be undone
// (its journal is missing or belongs to another change): no change is
// built on it. "Database file %s needs repair: an interrupted change cannot be undone"
constexpr int32_t InterruptedChange = 29101;
// Opening a database file, the probe that tells whether it can be written
// wrote a byte back and the system failed the write other than by
// refusing it (an I/O error, a full disk): the file is not opened
// read-only in silence. "Cannot open database file %s: a write to it failed (%s)"
constexpr int32_t ProbeWriteFailed = 29102;
// A change of a database file opened read-only (the file or its folder
// takes no writes, or another program holds it in single-user mode).
// "Database file %s is open read-only and cannot be changed"
constexpr int32_t ReadOnlyDatabase = 29103;

}  // namespace abs_error
