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

// 29200-29299: storage, damaged and hostile files.

// "Rollback journal '%s' belongs to another database or change: %s"
constexpr int32_t JournalOfAnotherChange = 29200;
// "Rollback journal '%s' does not fit the database file: %s"
constexpr int32_t JournalDoesNotFit = 29201;

}  // namespace abs_error
