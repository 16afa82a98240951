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

// --- Storage: writing, undo and the rollback journal ----------------------

// "Database file %s cannot be used: a change that failed could not be
// undone (%s)": a read of a page, a change or a commit while a change of the
// file failed and its undo could not be completed (the undo is tried again
// first).
constexpr std::int32_t kUndoFailed = 29100;
// "Database file %s needs repair: an interrupted change cannot be undone":
// a change of a file flagged as half-way through a change whose journal is
// missing or empty (one of another change is refused with
// kJournalOfAnotherChange).
constexpr std::int32_t kInterruptedChange = 29101;
// "Cannot open database file %s: a write to it failed (%s)": the probe
// that tells at open whether the file takes writes wrote a byte back and
// the system failed the write other than by refusing it.
constexpr std::int32_t kProbeWriteFailed = 29102;
// "Database file %s is open read-only and cannot be changed": a change of
// a file opened read-only.
constexpr std::int32_t kReadOnlyDatabase = 29103;

// --- Storage: damaged and hostile files ------------------------------------

// "Rollback journal '%s' belongs to another database or change: %s"
constexpr std::int32_t kJournalOfAnotherChange = 29200;
// "Rollback journal '%s' does not fit the database file: %s"
constexpr std::int32_t kJournalDoesNotFit = 29201;

}  // namespace abs_error
