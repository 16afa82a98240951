#pragma once
// TABSCursor: one open view of one table (current record, index, range,
// filter, projection), the interface between the dataset components and a
// database engine.
//
// This declaration holds, for now, only what expressions need of a cursor to
// bind field references and read the current record; the rest of the
// interface joins it with the storage engine. Implementations supply the
// pure operations.
//
// Thread-safety: a cursor is used by one thread at a time.

#include <string_view>

#include "engine/foundation/data_types.h"
#include "engine/foundation/typed_value.h"
#include "platform/rtl/types.h"

// A table field as an expression reads it from a record buffer.
struct TABSCursorFieldInfo {
  AnsiString Name;
  TABSAdvancedFieldType AdvancedType = aftUnknown;
  TABSBaseFieldType BaseType = bftUnknown;
  Integer Size = 0;            // declared size (characters of a string)
  Integer MemoryOffset = 0;    // where the value starts in a record buffer
  Integer MemoryDataSize = 0;  // bytes of the value in a record buffer
};

class TABSCursor {
 public:
  TABSCursor() = default;
  TABSCursor(const TABSCursor&) = delete;
  TABSCursor& operator=(const TABSCursor&) = delete;
  virtual ~TABSCursor() = default;

  // Number of table fields (the record buffer's null bitmap covers them).
  virtual Integer GetTableFieldCount() const = 0;
  // The table field number of Name (ignoring case): the table's field names
  // first, then the names of the visible (projected) fields; -1 when none.
  virtual Integer FindTableFieldForExpression(std::string_view Name) const = 0;
  // REQUIRES: 0 <= FieldNo < GetTableFieldCount().
  virtual const TABSCursorFieldInfo& GetTableFieldInfo(Integer FieldNo) const = 0;
  // The current record buffer (null bitmap, then the fields); may change
  // when the cursor reallocates it.
  virtual Byte* GetCurrentRecordBuffer() = 0;
  // Reads a MEMO or WIDEMEMO field of the record in Buffer whole into Value
  // (as STRING or WIDESTRING; Null when empty).
  virtual void ReadBlobFieldValue(Integer FieldNo, const Byte* Buffer, TABSVariant& Value) = 0;
};
