#pragma once
// The order of index keys taken from record buffers: column by column, the
// value comparison of the typed values (NULL before any value), case-
// insensitive where the column says so, reversed for a descending column;
// the first unequal column decides. Equal keys are ordered by record ID
// (page number signed, then slot).
//
// Not thread-safe; a comparer is a plain description built once per index.

#include <functional>
#include <vector>

#include "engine/foundation/field_def.h"
#include "engine/foundation/index_def.h"
#include "engine/foundation/record_id.h"

struct TABSRecordKeyColumn {
  Integer FieldNo = 0;
  Integer Offset = 0;  // in a record buffer
  Integer Size = 0;
  TABSBaseFieldType DataType = bftUnknown;
  bool Descending = false;
  bool CaseInsensitive = false;
};

class TABSRecordKeyComparer {
 public:
  TABSRecordKeyComparer() = default;
  // An index column without a matching field raises 20043.
  TABSRecordKeyComparer(const TABSIndexDef& Def, const TABSFieldDefs& FieldDefs);

  // Negative, 0 or positive over the first KeyFieldCount columns (all when
  // negative or larger).
  Integer Compare(const Byte* A, const Byte* B, Integer KeyFieldCount = -1) const;
  Integer GetColumnCount() const { return static_cast<Integer>(Columns.size()); }

  std::vector<TABSRecordKeyColumn> Columns;
};

Integer CompareRecordIDs(const TABSRecordID& A, const TABSRecordID& B);

// Whether every column of Key orders its values as the bytes EncodeKey makes
// of them (integers, dates and times, logical values): two such keys then
// compare as Compare compares their records, byte by byte.
bool HasByteOrderedKey(const TABSRecordKeyComparer& Key);
// Bytes EncodeKey writes for Key.
Integer EncodedKeyWidth(const TABSRecordKeyComparer& Key);
// Record's key in that byte order (only for a key HasByteOrderedKey allows):
// each column a byte for NULL (before every value) and its value's bytes,
// every byte turned for a descending column.
void EncodeKey(const TABSRecordKeyComparer& Key, const Byte* Record, Byte* Out);

// The order in which Key puts Count records, Record(i) giving record i:
// element k names the record that comes k-th, equal keys in their order
// (Count below 2^32). The keys are taken once into a compact array and
// compared there: as bytes, where every column's order is that of its
// bytes once encoded (integers, dates and times, logical values), else
// column by column as Compare does.
std::vector<Cardinal> SortedRecordOrder(const TABSRecordKeyComparer& Key, Int64 Count,
                                        const std::function<const Byte*(Int64)>& Record);
