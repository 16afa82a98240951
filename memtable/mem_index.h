#pragma once
// Indexes of the in-memory table: `TzrkIndex`, an ordered list of stored
// rows of the table's store kept in key order, and `TzrkIndexes`, a table's
// collection of them with the row-order index "__MT__ROWORDER" first.
// Also the key comparisons that order them (CompareFieldValues,
// CompareKeys, CompareIndexRecords).
//
// Thread-safety: sorting, rebuilding, searching and maintenance take the
// table's store lock; the objects themselves belong to their table's thread.
// Invariants: (1) every reference is a stored row of the table's store;
// (2) Sorted implies the references are in CompareIndexRecords order (with
// tie-break) for a sortable index; (3) the row-order index is never
// removed from its collection.

#include <memory>
#include <vector>

#include "memtable/mem_field_list.h"
#include "platform/classes/delegate.h"
#include "platform/db/db_types.h"

class TDataSet;
class TzrkCustomMemTable;
class TzrkIndex;

// Index options (a byte of these bits).
enum TzrkMemTableCompareOption : Byte {
  mtcoDescending = 0x01,
  mtcoCaseInsensitive = 0x02,
  mtcoPartialKey = 0x04,
  mtcoIgnoreNullKey = 0x08,
  mtcoIgnoreLocale = 0x10,
  mtcoUnique = 0x20,
  mtcoNonMaintained = 0x40,
};
using TzrkMemTableCompareOptions = Byte;

// A set of update statuses: bit (1 << status).
using TzrkUpdateStatusSet = Byte;
inline constexpr TzrkUpdateStatusSet kDefaultStatusSet =
    (1u << usUnmodified) | (1u << usModified) | (1u << usInserted);

using TzrkFilterIndexEvent = TDelegate<void(TDataSet* DataSet, TzrkIndex* Index, bool& Accept)>;

enum TzrkChangeAction : uint8_t { mtcaInsert, mtcaEdit, mtcaDelete };

inline constexpr const char* kRowOrderIndexName = "__MT__ROWORDER";

struct TzrkSearchResult {
  Integer Result = 0;  // the last comparison (key against row)
  bool Found = false;
  Integer Position = 0;
};

namespace memtable {
// Compares a key value with another value of the same field: -1, 0 or 1.
// FullCompare turns false when a partial comparison cut the other value.
// Text values end at their first zero byte (or their length).
Integer CompareFieldValues(const Byte* KeyValue, Integer KeyLength, const Byte* OtherValue, Integer OtherLength,
                           TFieldType Type, TzrkifoOptions Options, Cardinal LocaleID, bool& FullCompare);
// Comparison of two records over the first Count entries of List (all when
// Count <= 0). Mode 0 is lexicographic; 1..4 stop per field on bounds (see
// the range test). A partial (prefix) comparison asked by the Partial
// argument ends the comparison at its field as equal (ordering searches);
// a prefix match asked by a field's own option goes on to the next field.
Integer CompareKeys(TzrkCustomMemTable* Table, const TzrkFieldList& List, Integer Count, Integer Mode, bool Partial,
                    bool IgnoreNullKeys, const Byte* KeyRecord, const Byte* OtherRecord);
}  // namespace memtable

class TzrkIndex {
 public:
  // From field names (BuildFieldList syntax); options 0x01..0x10 apply to
  // every field.
  TzrkIndex(TzrkCustomMemTable* Table, const AnsiString& Name, const AnsiString& FieldNames,
            TzrkMemTableCompareOptions Options, bool Sortable, bool Internal);
  TzrkIndex(const TzrkIndex&) = delete;
  TzrkIndex& operator=(const TzrkIndex&) = delete;

  AnsiString Name;
  std::vector<Byte*> References;
  TzrkCustomMemTable* Table;
  AnsiString IndexFieldNames;
  TzrkFieldList FieldList;
  TzrkMemTableCompareOptions Options = 0;
  bool Sorted = false;
  bool Sortable = true;
  bool RowOrder = false;
  bool Internal = false;
  bool Enabled = true;
  TzrkUpdateStatusSet UpdateStatus = kDefaultStatusSet;
  Integer IndexPos = 0;
  TzrkFilterIndexEvent OnFilterIndex;

  Integer Count() const { return static_cast<Integer>(References.size()); }
  bool HasIndexFilter() const;
  bool FilterAccepts(Byte* Row);
  // CompareKeys in mode 0 with the optional tie-break.
  Integer CompareIndexRecords(const TzrkFieldList& List, const Byte* First, bool Partial, bool TieBreak,
                              const Byte* Second);
  void Sort();
  void Rebuild();
  TzrkSearchResult SearchKey(const TzrkFieldList& List, const Byte* KeyRecord, bool RespectFilter, bool Nearest);
  Integer SearchRecord(const Byte* Row);
  void ReflectChange(TzrkChangeAction Action, Byte* OldRow, bool VersionChange, Integer Hint, Byte* NewRow);
  // Raises EMemTableDupKey when another row than Allowed has Row's key.
  void CheckUnique(const Byte* Row, const Byte* Allowed);

 private:
  void QuickSort(Integer Lo, Integer Hi);
  void InsertionPass();
  Integer KeyInsertPosition(const Byte* Key);
  bool IsCurrent() const;
};

class TzrkIndexes {
 public:
  explicit TzrkIndexes(TzrkCustomMemTable* Table);
  TzrkIndexes(const TzrkIndexes&) = delete;
  TzrkIndexes& operator=(const TzrkIndexes&) = delete;

  TzrkIndex* RowOrderIndex() const { return FRowOrder; }
  Integer Count() const { return static_cast<Integer>(FList.size()); }
  TzrkIndex* Get(Integer Index) const { return FList[static_cast<std::size_t>(Index)].get(); }
  TzrkIndex* ByName(const AnsiString& Name) const;
  TzrkIndex* ByFieldNames(const AnsiString& FieldNames) const;
  TzrkIndex* Add(std::unique_ptr<TzrkIndex> Index);
  // Frees every index but the row order.
  void Clear();
  void Delete(TzrkIndex* Index);
  void MarkAllUnsorted();
  void RebuildAll();
  void EmptyAll();
  // A new row-order index (when the table moves to another store).
  void ResetRowOrder();

 private:
  TzrkCustomMemTable* FTable;
  TzrkIndex* FRowOrder = nullptr;
  std::vector<std::unique_ptr<TzrkIndex>> FList;
};
