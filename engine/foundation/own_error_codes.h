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

// --- Dataset components and sessions -------------------------------------

// "Locate needs one value for each key field": a cursor's Locate given a
// number of key values other than its number of key fields.
constexpr std::int32_t kLocateValueCount = 29050;
// "Field '%s' not found": a key field of a cursor's Locate that the table
// does not have.
constexpr std::int32_t kLocateFieldNotFound = 29051;
// "Pointer is nil": a local cursor made without a session.
constexpr std::int32_t kCursorWithoutSession = 29052;
// "Pointer is nil": a local session made without a database object.
constexpr std::int32_t kSessionWithoutDatabase = 29053;
// "Transaction is already active": a session's second StartTransaction
// before its first ends.
constexpr std::int32_t kTransactionAlreadyActive = 29054;
// "Database already in transaction": StartTransaction of a session whose
// session ID already has a transaction open in the database.
constexpr std::int32_t kDatabaseAlreadyInTransaction = 29055;
// "Cannot perform '%s' operation on a database in transaction": a change
// of records while another session of the same session ID holds changes
// of its own transaction.
constexpr std::int32_t kTransactionOfAnotherSession = 29056;
// "Database file '%s' not found": connecting to a database file that does
// not exist.
constexpr std::int32_t kDatabaseFileNotFound = 29057;
// "Cannot create database file '%s'": the new database file is not there
// after it was created.
constexpr std::int32_t kCannotCreateDatabaseFile = 29058;
// "Cannot repair database: %s": the repair a database component runs on
// opening a file that was not closed cleanly failed.
constexpr std::int32_t kCannotRepairDatabase = 29059;
// "Cannot convert database: %s": the conversion of a file of an older
// format failed.
constexpr std::int32_t kCannotConvertDatabase = 29060;
// "Invalid index size limit '%s'": an index definition's size limit that is
// not a number.
constexpr std::int32_t kInvalidIndexSizeLimit = 29061;
// "Field #%d not found": a BLOB field of a dataset's record that none of its
// fields shows.
constexpr std::int32_t kBlobFieldNotFound = 29062;
// "Table '%s' already exists": the SQL engine's table made over a table
// that exists.
constexpr std::int32_t kTableAlreadyExists = 29063;
// "Table '%s' is not open": a record operation of the SQL engine's table
// while it is closed.
constexpr std::int32_t kTableNotOpen = 29064;
// "No current record": a change of the SQL engine's table without a
// current record.
constexpr std::int32_t kNoCurrentRecord = 29065;
// "Table '%s' is not in edit mode": a field value set on the SQL engine's
// table outside an edit or an insert.
constexpr std::int32_t kTableNotInEditMode = 29066;
// "Key violation in index '%s'": a unique index made over records with a
// repeated key.
constexpr std::int32_t kKeyViolation = 29067;
// "Index '%s' not found": an order by an index the table does not have.
constexpr std::int32_t kIndexNotFound = 29068;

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
// --- SQL and expressions -------------------------------------------------

// "Unexpected token '%s' found at line %d, column %d": a token after the
// end of an INSERT statement.
constexpr std::int32_t kInsertEndExpected = 29300;
// "Unexpected token '%s' found at line %d, column %d": a token after the
// end of an UPDATE statement.
constexpr std::int32_t kUpdateEndExpected = 29301;
// "Unexpected token '%s' found at line %d, column %d": a token after the
// end of a DELETE statement.
constexpr std::int32_t kDeleteEndExpected = 29302;
// "Token '%s' expected, but '%s' found at line %d, column %d" ("VALUES"): an
// INSERT with neither VALUES nor a query after its table.
constexpr std::int32_t kInsertValuesExpected = 29303;
// "Token '%s' expected, but '%s' found at line %d, column %d" ("FROM"): a
// DELETE without FROM.
constexpr std::int32_t kDeleteFromExpected = 29304;
// "Token '%s' expected, but '%s' found at line %d, column %d" (")"): a
// parenthesised table reference without its ")".
constexpr std::int32_t kNestedTableEndExpected = 29305;
// "Token '%s' expected, but '%s' found at line %d, column %d" (")"): a join's
// USING list without its ")".
constexpr std::int32_t kUsingListEndExpected = 29306;
// "Token '%s' expected, but '%s' found at line %d, column %d" (")"): a
// CORRESPONDING BY list without its ")".
constexpr std::int32_t kCorrespondingListEndExpected = 29307;
// "Token '%s' expected, but '%s' found at line %d, column %d" (")"): a
// parenthesised query expression without its ")".
constexpr std::int32_t kQueryExpressionEndExpected = 29308;
// "Token '%s' expected, but '%s' found at line %d, column %d" ("("): CAST
// without "(".
constexpr std::int32_t kCastLeftParenthesisExpected = 29309;
// "Argument expected for function '%s' at line %d, column %d": CAST without
// its operand.
constexpr std::int32_t kCastOperandExpected = 29310;
// "Token '%s' expected, but '%s' found at line %d, column %d" ("AS"): CAST
// without AS (or ",") before its type.
constexpr std::int32_t kCastAsExpected = 29311;
// "Argument expected for function '%s' at line %d, column %d": CAST with an
// empty size.
constexpr std::int32_t kCastSizeExpected = 29312;
// "String argument expected for function '%s', but '%s' found at line %d,
// column %d": MIMETOBIN of a text that is not MIME64.
constexpr std::int32_t kInvalidMimeText = 29313;
// "Value '%s' does not fit field '%s' of type %s": a value stored into a
// column whose type cannot hold it.
constexpr std::int32_t kValueDoesNotFit = 29314;
// "Expression nested deeper than %d levels at line %d, column %d": an
// expression or statement nested past the depth the parser allows.
constexpr std::int32_t kExpressionTooDeep = 29315;

// --- Storage: tables, records, indexes and BLOBs ---------------------------

// "BLOB page %d is corrupted": a BLOB page whose entries contradict
// themselves or a reference to it.
constexpr std::int32_t kBlobPageCorrupted = 29400;
// "Cannot Write to file: '%s' Position = %d, Count = %d, FilePosition = %d,
// FileSize = %d, ErrorCode:%d. ErrorMessage: %s": a write of the rollback
// journal, or of the database while the journal rolls it back, failed.
constexpr std::int32_t kJournalWriteFailed = 29401;
// "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d,
// FileSize = %d, ErrorCode:%d. ErrorMessage: %s": a read of the rollback
// journal failed.
constexpr std::int32_t kJournalReadFailed = 29402;
// "Cannot create index. Index key is too large to fit in current database
// page. Please increase page size of database file or decrease key size":
// fewer index entries than a B-tree page needs fit into a page.
constexpr std::int32_t kIndexKeyTooLarge = 29403;
// "Cannot insert into index: its tree has reached the greatest depth".
constexpr std::int32_t kIndexTreeTooDeep = 29404;
// "Record page %d is corrupted": a record page that is not one, or whose
// records contradict its header.
constexpr std::int32_t kRecordPageCorrupted = 29405;
// "Database page %d is corrupted": a page whose number or header
// contradicts the file.
constexpr std::int32_t kDatabasePageCorrupted = 29406;
// "Out of memory": the records of a temporary table would pass 2 GB.
constexpr std::int32_t kTemporaryTableTooLarge = 29407;
// "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d,
// Bytes Read = %d": the stream of an in-memory table's pages holds sizes
// that contradict each other or the stream.
constexpr std::int32_t kInvalidMemoryPagesStream = 29408;

// --- Foundation: types, values and streams ---------------------------------

// "Out of memory: cannot allocate %d bytes": the system refused a block.
constexpr std::int32_t kOutOfMemory = 29500;
// "Cannot allocate %d bytes": a request for a negative number of bytes.
constexpr std::int32_t kNegativeAllocation = 29501;
// "Invalid bit no = %d, number of bits = %d": a bit array sized below 0.
constexpr std::int32_t kNegativeBitCount = 29502;
// "Invalid bit no = %d, number of bits = %d": the stream of a bit array
// gives a bit count below 0.
constexpr std::int32_t kNegativeStreamedBitCount = 29503;

}  // namespace abs_error
