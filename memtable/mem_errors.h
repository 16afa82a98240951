/*
 * Gives the table code one exception family rooted in EDatabaseError and keeps its message texts
 * in one place. The texts are plain C strings, some of them format patterns whose placeholders
 * must agree with the arguments supplied where they are raised.
 */
#pragma once
// The in-memory table's exception classes and its own message texts.

#include "platform/db/db_error.h"

// Base of the family: a handler for this type also catches the fatal, duplicate key, filter and
// locale errors below. EMemTableInvalidRecord is caught as EMemTableFatalError too.
VELTO_DECLARE_EXCEPTION(EMemTableError, EDatabaseError)
VELTO_DECLARE_EXCEPTION(EMemTableFatalError, EMemTableError)
VELTO_DECLARE_EXCEPTION(EMemTableInvalidRecord, EMemTableFatalError)
VELTO_DECLARE_EXCEPTION(EMemTableDupKey, EMemTableError)
VELTO_DECLARE_EXCEPTION(EMemTableFilterError, EMemTableError)
VELTO_DECLARE_EXCEPTION(EMemTableLocaleError, EMemTableError)
VELTO_DECLARE_EXCEPTION(EMemTableInvalidLocale, EMemTableLocaleError)

namespace memtable {
// SetKeyValues raises this when the field names give an empty list.
inline constexpr const char* SNoFields = "There must be at least one field";
inline constexpr const char* SFieldDefPrefix = "Fielddef ";
inline constexpr const char* SUnsupportedType = " Datatype %d not supported.";
inline constexpr const char* SBookmarkCounter = "Bookmark counter is out of range. Please close and reopen table.";
inline constexpr const char* SInvalidArgument = "Invalid argument.";
inline constexpr const char* STableMustBeClosed = "Table must be closed for this operation.";
inline constexpr const char* SChildrenAttached = "Children are attached to this table.";
// Raised by TzrkFieldList::Add when the list already holds kMaxFields entries.
inline constexpr const char* STooManyFieldDefs = "Too many fielddefs. Please raise ZRK_MAX_FIELDS value.";
inline constexpr const char* SNotInEditMode = "Dataset is not in edit mode.";
inline constexpr const char* SFieldReadOnly = "Field %s is read only";
inline constexpr const char* SInvalidRecord = "Invalid record ";
inline constexpr const char* SBookmarkNotFound = "Bookmark %d not found.";
inline constexpr const char* SDuplicateKey = "Duplicate index value. Operation aborted.";
inline constexpr const char* SMissingIndexFields = "Missing Name or FieldNames in IndexDef!";
inline constexpr const char* SCantIndexOnField = "Can't index on field %s";
inline constexpr const char* SInvalidLocale = "Invalid locale.";
// Raised by LocateRecord and SetKeyValues for key arrays of two or more dimensions.
inline constexpr const char* SInvalidDimCount = "Values variant array has invalid dimension count";
// Also covers a single plain value given for several fields, such as the value 5 for "a;b".
inline constexpr const char* SMoreFieldsThanValues = "More fields than values";
inline constexpr const char* SOperatorNotSupported = "Operator not supported (%d).";
inline constexpr const char* SCantAttachToSelf = "Cant attach memorytable to it self.";
inline constexpr const char* SCantAttachToAttached = "Cant attach to another table which itself is an attachment.";
inline constexpr const char* STableIsAttached = "Table is attached to another table.";
inline constexpr const char* SNeedsMultiVersion = "Transactioning requires multiversion versioning.";
// Raised by Resolve when the handler has no table.
inline constexpr const char* SDeltaHandlerNotAssigned = "Delta handler is not assigned to any memorytables.";
// The tests compare this text and the next one literally, so a change of wording must be made
// there as well.
inline constexpr const char* SNoFormat = "No format specified.";
inline constexpr const char* SAppendAndStructure = "Cannot both append and copy structure.";
}  // namespace memtable
