#include "engine/storage/record_key.h"

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/record_buffer.h"
#include "engine/foundation/value_conversion.h"
#include "platform/rtl/collation.h"

TABSRecordKeyComparer::TABSRecordKeyComparer(const TABSIndexDef& Def, const TABSFieldDefs& FieldDefs) {
  for (Integer i = 0; i < Def.GetColumnCount(); ++i) {
    const TABSIndexColumn& c = Def.GetColumn(i);
    Integer no = FieldDefs.IndexOf(c.FieldName);
    if (no < 0) throw EABSException(20043, "Cannot find index field '%s'", {c.FieldName});
    const TABSFieldDef& f = *FieldDefs.GetFieldDef(no);
    Columns.push_back({no, f.BufferOffset, f.BufferDataSize, f.BaseType, c.Descending, c.CaseInsensitive});
  }
}

Integer TABSRecordKeyComparer::Compare(const Byte* A, const Byte* B, Integer KeyFieldCount) const {
  const size_t n = KeyFieldCount < 0 || KeyFieldCount > GetColumnCount() ? Columns.size()
                                                                           : static_cast<size_t>(KeyFieldCount);
  for (size_t i = 0; i < n; ++i) {
    const TABSRecordKeyColumn& c = Columns[i];
    const bool nullA = IsRecordFieldNull(A, c.FieldNo), nullB = IsRecordFieldNull(B, c.FieldNo);
    Integer r;
    if (nullA || nullB) {
      r = nullA == nullB ? 0 : (nullA ? -1 : 1);
    } else {
      const Byte code = CompareValues(A + c.Offset, B + c.Offset, c.DataType, c.DataType, false, false, -1,
                                      c.CaseInsensitive, LOCALE_USER_DEFAULT, c.Size, c.Size);
      r = code == 0 ? 0 : (code == 1 ? -1 : 1);
    }
    if (c.Descending) r = -r;
    if (r != 0) return r;
  }
  return 0;
}

Integer CompareRecordIDs(const TABSRecordID& A, const TABSRecordID& B) {
  if (A.PageNo != B.PageNo) return A.PageNo < B.PageNo ? -1 : 1;
  if (A.SlotNo != B.SlotNo) return A.SlotNo < B.SlotNo ? -1 : 1;
  return 0;
}
