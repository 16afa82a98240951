#pragma once
// TABSBaseFieldManager: a table's field definitions and what is decided per
// field when a record is written: default values, autoincrement values with
// their per-table counters and per-session last values, the conversion
// between the record buffer and the stored record, and record comparison.
//
// Not thread-safe: called by its table data under the database's lock.
// Invariant: the counter array has one entry per field once SetFieldDefs or
// ResetAutoincCounters ran; a counter only grows through explicit values.
// FieldDefs change only through SetFieldDefs (names and object IDs aside):
// the fields with defaults and the autoincrement fields are found there.

#include <optional>
#include <vector>

#include "engine/foundation/field_def.h"
#include "platform/rtl/types.h"

class TABSBaseSession;
class TABSTableData;

class TABSBaseFieldManager {
 public:
  explicit TABSBaseFieldManager(TABSTableData* TableData) : FTableData(TableData) {}
  virtual ~TABSBaseFieldManager() = default;
  TABSBaseFieldManager(const TABSBaseFieldManager&) = delete;
  TABSBaseFieldManager& operator=(const TABSBaseFieldManager&) = delete;

  // Advances the field's counter and returns it: 30402 / 30403 for a field
  // number beyond the fields / counters; past a maximum (not 0) raises
  // 20160, or restarts at the minimum when cycled.
  virtual Int64 GetNextAutoincValue(Integer FieldNo);
  // Every field with a default gets it, its null bit cleared.
  virtual void ApplyDefaults(Byte* Buffer);
  // NULL autoincrement fields get the next sequence value; an explicit one
  // raises the counter (never lowers it). Signed types are read signed.
  virtual void ApplyAutoincValues(TABSBaseSession* Session, Byte* Buffer);
  virtual Int64 GetNextSequenceValue(TABSBaseSession* Session, Integer FieldNo);
  // 30012 when the session has no value for the field.
  virtual Int64 GetLastSequenceValue(TABSBaseSession* Session, Integer FieldNo);

  // Copies the definitions, recomputes sizes and offsets, resets counters.
  void SetFieldDefs(const TABSFieldDefs& Defs);
  void ResetAutoincCounters();
  // The counters as i32 count then count i64 values, advancing Pos.
  // Loading checks the count against the fields and the buffer's Size.
  void LoadAutoincCounters(const Byte* Buffer, Integer Size, Integer& Pos);
  void SaveAutoincCounters(Byte* Buffer, Integer& Pos) const;
  Integer GetAutoincCountersSize() const { return 4 + 8 * static_cast<Integer>(FCounters.size()); }
  void RaiseAutoincCounter(TABSBaseSession* Session, Integer FieldNo, Int64 Value);
  Int64 GetAutoincCounter(Integer FieldNo) const { return FCounters.at(static_cast<size_t>(FieldNo)); }
  bool HasAutoincFields() const { return !FAutoincFields.empty(); }

  // The counters and the session's last values as they stand, to put back
  // when a record that ApplyAutoincValues filled is refused before it is
  // stored: a refused record uses up no value.
  struct TAutoincState {
    bool Saved = false;  // false: the table has no autoincrement field
    // Both per autoincrement field, in field order.
    std::vector<Int64> Counters;
    std::vector<std::optional<Int64>> SessionValues;
  };
  void SaveAutoincState(TABSBaseSession* Session, TAutoincState& State) const;
  void RestoreAutoincState(TABSBaseSession* Session, const TAutoincState& State);

  void StoredToMemory(const Byte* Stored, Byte* Memory) const;
  void MemoryToStored(const Byte* Memory, Byte* Stored) const;
  bool CompareRecordBuffers(const Byte* A, const Byte* B) const;
  // 10421 when the first BLOB field has block size 0.
  bool HasBlobFields() const;

  TABSFieldDefs FieldDefs;

 private:
  void RecordSequenceValue(TABSBaseSession* Session, Integer FieldNo, Int64 Value);

  TABSTableData* FTableData;
  std::vector<Int64> FCounters;
  // The numbers of the autoincrement fields, found where the definitions
  // are set (every insert asks for them).
  std::vector<Integer> FAutoincFields;
  // The numbers of the fields with a default, found the same way (every
  // appended record takes them).
  std::vector<Integer> FDefaultFields;
};
