/*
 * Gives the dataset code one exception type, two functions that throw it and the shared message
 * texts. Texts without placeholders suit DatabaseError; those with %s or %d need DatabaseErrorFmt,
 * which fills them in and then goes through DatabaseError. The caller must pass the arguments in
 * the order of the placeholders.
 */
#pragma once
// `EDatabaseError`, the dataset framework's error, and the helpers that raise
// it. With a named component the message starts with the component's name
// and ": ", so that the user can tell which dataset or field failed.

#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

// Only pointers to it are used here, so users of this header need not include the component class.
class TComponent;

// Derives from Exception, so a handler for Exception catches it too.
VELTO_DECLARE_EXCEPTION(EDatabaseError, Exception)

[[noreturn]] void DatabaseError(const std::string& Message, const TComponent* Component = nullptr);
// Args must match Fmt in number, order and kind. The function never returns, so a caller needs no
// return statement after it.
[[noreturn]] void DatabaseErrorFmt(std::string_view Fmt, TVarRecs Args,
                                   const TComponent* Component = nullptr);

// The framework's own messages.
namespace db {
inline constexpr const char* SDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* SDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* SDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* SDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* SNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* SNotBrowsing = "Dataset not in browse mode";
// Takes the field name: "Price" gives "Field 'Price' not found".
inline constexpr const char* SFieldNotFound = "Field '%s' not found";
inline constexpr const char* SFieldRequired = "Field '%s' must have a value";
inline constexpr const char* SFieldReadOnly = "Field '%s' cannot be modified";
// The order is field name, expected type, actual type. All three are text, so types are passed by
// name and not as ordinals.
inline constexpr const char* SFieldTypeMismatch = "Type mismatch for field '%s', expecting: %s actual: %s";
// Same order as the type mismatch, but the two sizes are integers.
inline constexpr const char* SFieldSizeMismatch = "Size mismatch for field '%s', expecting: %d actual: %d";
inline constexpr const char* SFieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr const char* SFieldValueError = "Invalid value for field '%s'";
// The value comes first, then the field, the lower and the upper limit. All four are text, so
// numbers must be converted beforehand, as in "300 is not a valid value for field 'Age'. The
// allowed range is 0 to 255".
inline constexpr const char* SFieldRangeError = "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr const char* SFieldUndefinedType = "Field '%s' is of an unknown type";
inline constexpr const char* SFieldUnsupportedType = "Field '%s' is of an unsupported type";
inline constexpr const char* SDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr const char* SFieldNameMissing = "Field name missing";
inline constexpr const char* SInvalidFieldSize = "Invalid field size";
inline constexpr const char* SInvalidFieldKind = "Invalid FieldKind";
inline constexpr const char* SNoDataSet = "Field '%s' has no dataset";
inline constexpr const char* SRecordNotFound = "Record not found";
inline constexpr const char* SBookmarkNotFound = "Bookmark not found";
inline constexpr const char* SCircularDataLink = "Circular datalinks are not allowed";
inline constexpr const char* SSelfReferencing = "Selfreferencing master/detail relations not allowed.";
inline constexpr const char* SLookupInfoError = "Lookup information for field '%s' is incomplete";
inline constexpr const char* SDataSourceChange = "DataSource cannot be changed";
inline constexpr const char* SParameterNotFound = "Parameter '%s' not found";
inline constexpr const char* SIndexNotFound = "Index '%s' not found";
inline constexpr const char* SNoIndexForFields = "No index for fields '%s'";
inline constexpr const char* SDuplicateIndexName = "Duplicate index name '%s'";
inline constexpr const char* SCalcFieldsInDataSet = "Field '%s' cannot be used in a filter expression";
// Here and in the next two messages the rejected text comes first and the field name second.
inline constexpr const char* SNotABoolean = "'%s' is not a valid boolean value for field '%s'";
inline constexpr const char* SNotAnInteger = "'%s' is not a valid integer value for field '%s'";
inline constexpr const char* SNotAFloat = "'%s' is not a valid floating point value for field '%s'";
}  // namespace db
