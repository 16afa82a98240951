#pragma once
// TABSCursor: one open view of one table (current record, index, range,
// filter, projection), the abstract interface between the dataset components
// and a database engine. The in-process engine implements the pure
// operations over the storage engine's table data; the state declared here
// is what the storage and query engines read and write.
//
// Thread-safety: a cursor is used by one thread at a time; the table data it
// is connected to serialises the work of all its cursors on the database's
// lock.
//
// Invariants: (1) CurrentRecord is nil or a block of RecordBufferSize bytes
// from the engine memory manager, owned by the cursor; the same holds for
// KeyBuffer / KeyBufferSize and the range keys; (2) every visible field
// definition's BaseFieldNo names a field of FieldDefs; (3) Bof and Eof are
// never both set while CurrentRecordID names a record.

#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <string_view>
#include <vector>

#include "engine/foundation/data_types.h"
#include "engine/foundation/expression_interface.h"
#include "engine/foundation/field_def.h"
#include "engine/foundation/index_def.h"
#include "engine/foundation/index_position_cache.h"
#include "engine/foundation/record_id.h"
#include "engine/foundation/typed_value.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/types.h"

class TABSBaseSession;
class TABSTableData;
class TABSCursorBLOBStream;  // cursor_blob_stream.h

// A table field as an expression reads it from a record buffer.
struct TABSCursorFieldInfo {
  AnsiString Name;
  TABSAdvancedFieldType AdvancedType = aftUnknown;
  TABSBaseFieldType BaseType = bftUnknown;
  Integer Size = 0;            // declared size (characters of a string)
  Integer MemoryOffset = 0;    // where the value starts in a record buffer
  Integer MemoryDataSize = 0;  // bytes of the value in a record buffer
};

// A saved position: BOF flag, EOF flag, record ID.
struct TABSCursorPosition {
  Byte Bof = 0;
  Byte Eof = 0;
  TABSRecordID RecordID;
};

// The storage engine's record bitmap of a restricted cursor, as the cursor
// holds it (the storage engine defines the rest).
class TABSRecordBitmapBase {
 public:
  virtual ~TABSRecordBitmapBase() = default;
  // Forces a rebuild before the next use.
  virtual void Invalidate() = 0;
};

// The storage engine's plan of the scan a restricted cursor walks (its
// conditions, linked, optimised and with the index chosen), kept from one
// step of the walk to the next (the storage engine defines the rest).
class TABSScanPlanBase {
 public:
  virtual ~TABSScanPlanBase() = default;
  // Cleared where the plan is kept for another run of its condition, whose
  // values may differ since: only a walk from the start, which makes its
  // keys again, takes it then.
  bool KeysCurrent = true;
};

class TABSCursor {
 public:
  TABSCursor();
  TABSCursor(const TABSCursor&) = delete;
  TABSCursor& operator=(const TABSCursor&) = delete;
  virtual ~TABSCursor();

  // --- The engine operations, in slot order.
  virtual void CreateTable() = 0;                                   // 0
  virtual void DeleteTable() = 0;                                   // 1
  virtual void EmptyTable() = 0;                                    // 2
  virtual void RenameTable(const AnsiString& NewTableName) = 0;     // 3
  virtual void InitFieldDefs() = 0;                                 // 4
  virtual void OpenTable() = 0;                                     // 5
  virtual void CloseTable() = 0;                                    // 6
  virtual void EnterTable() = 0;                                    // 7
  virtual void LeaveTable() = 0;                                    // 8
  virtual bool LockTable(Integer LockType, Integer Mode, Integer Tries) = 0;  // 9
  virtual void UnlockTable(Integer LockType, Integer Mode) = 0;     // 10
  // Renames a field definition of the cursor: Old missing raises 30345,
  // New present 30346; the new name is cut to 255 characters.
  virtual void RenameField(const AnsiString& OldName, const AnsiString& NewName);  // 11
  virtual TABSIndexDefs& GetIndexDefs();                            // 12
  virtual void AddIndex(const TABSIndexDef& Def) = 0;               // 13
  virtual void DeleteIndex(const AnsiString& IndexName) = 0;        // 14
  virtual void DeleteAllIndexes() = 0;                              // 15
  // The name of an index over the fields (";"-separated texts), a
  // temporary one when none exists.
  virtual AnsiString GetIndexNameForFields(const AnsiString& Fields, const AnsiString& DescFields,
                                           const AnsiString& CaseInsFields) = 0;  // 16
  // All fields NULL; the defaults applied when asked.
  virtual void InitRecord(Byte* Buffer, bool ApplyDefaults) = 0;    // 17
  // Returns the buffer to the engine memory manager and clears Buffer.
  virtual void FreeRecordBuffer(Byte*& Buffer);                     // 18
  virtual Int64 GetRecordCount() = 0;                               // 19
  // Reads the current / next / prior record (grmCurrent, grmNext,
  // grmPrior) into Buffer: grOK, grBOF, grEOF or grError.
  virtual Integer GetRecord(Byte* Buffer, Integer Mode) = 0;        // 20
  virtual void SetRecNo(Int64 RecNo) = 0;                           // 21
  virtual Int64 GetRecNo() = 0;                                     // 22
  virtual void SetToBegin() = 0;                                    // 23
  virtual void SetToEnd() = 0;                                      // 24
  virtual void BeginInsert() = 0;                                   // 25
  virtual void EditRecord() = 0;                                    // 26
  virtual void CancelRecord() = 0;                                  // 27
  virtual void PostRecord() = 0;                                    // 28
  virtual void DeleteRecord() = 0;                                  // 29
  virtual void SetIndexFieldNames(const AnsiString& FieldNames) = 0;  // 30
  virtual void SetFilter(const AnsiString& FilterText) = 0;         // 31
  virtual void ClearFilter() = 0;                                   // 32
  // The first record whose fields (";"-separated) hold the values.
  virtual bool Locate(const AnsiString& KeyFields, const std::vector<const TABSVariant*>& KeyValues,
                      bool CaseInsensitive, bool PartialKey) = 0;   // 33
  virtual bool GotoKey(bool Nearest) = 0;                           // 34
  virtual bool LocateByFieldValue(Integer FieldNo, const TABSVariant& Value) = 0;  // 35
  // Mode 0 write (a new value replaces the stored one), 1 read-only, 2 read-write.
  // Unless IsInsert or IsEdit (the current record buffer is the caller's
  // own: a record being inserted or edited, or one being read right now),
  // the current record is read again first, so that the stream opens on
  // the value the record holds now; nil when it cannot be read.
  virtual std::unique_ptr<TABSCursorBLOBStream> OpenBlob(Integer FieldNo, Byte Mode, bool IsInsert,
                                                         bool IsEdit) = 0;  // 36
  virtual void CloseBlob(std::unique_ptr<TABSCursorBLOBStream> Stream) = 0;  // 37
  virtual void FreeBlobs(Byte* Buffer) = 0;                         // 38
  virtual Int64 GetLastAutoIncValue(Integer FieldNo) = 0;           // 39
  virtual void MarkChanged() = 0;                                   // 40
  virtual void CommitChanges() = 0;                                 // 41
  virtual void RollbackChanges() = 0;                               // 42
  virtual bool CheckConstraints(bool Insert) = 0;                   // 43

  // --- What expressions need to bind field references.
  // Number of table fields (the record buffer's null bitmap covers them).
  virtual Integer GetTableFieldCount() const;
  // The table field number of Name (ignoring case): the table's field names
  // first, then the names of the visible (projected) fields; -1 when none.
  virtual Integer FindTableFieldForExpression(std::string_view Name) const;
  // REQUIRES: 0 <= FieldNo < GetTableFieldCount(). The reference stays
  // valid until the next call for the same field.
  virtual const TABSCursorFieldInfo& GetTableFieldInfo(Integer FieldNo) const;
  // The current record buffer; may change when the cursor reallocates it.
  virtual Byte* GetCurrentRecordBuffer();
  // Reads a MEMO or WIDEMEMO field of the record in Buffer whole into Value
  // (as STRING or WIDESTRING; Null when empty).
  virtual void ReadBlobFieldValue(Integer FieldNo, const Byte* Buffer, TABSVariant& Value) = 0;

  // --- Field access through the visible fields.
  // The field data of visible field FieldNo in Buffer (dataset form): 10005
  // beyond the visible count.
  bool GetFieldData(Integer FieldNo, const Byte* Buffer, void* Dest) const;
  void SetFieldData(Integer FieldNo, Byte* Buffer, const void* Source) const;  // 10006
  // Value refers to the field's bytes in the current record (borrowed).
  // ByBaseNumber counts table fields (20191), else visible ones (10317).
  void GetFieldValue(Integer FieldNo, TABSVariant& Value, bool ByBaseNumber) const;
  // Null sets the null bit; else the value is converted and stored. Buffer
  // nil means the current record. Errors 20192 (by base number) / 20193.
  void SetFieldValue(Integer FieldNo, const TABSVariant& Value, Byte* Buffer, bool ByBaseNumber);

  // --- Buffers.
  Byte* AllocRecordBuffer() const;
  Byte* AllocKeyBuffer() const;
  // Zero-fill, then InitRecord without defaults.
  void InitKeyBuffer(Byte* Buffer);

  // --- Positions.
  TABSCursorPosition SavePosition() const;
  void RestorePosition(const TABSCursorPosition& Position);

  // --- Restrictions.
  void ResetRecordBitmap();
  // The values the restrictions read (constants of a kept statement, outer
  // values) may have changed while they stay the same conditions: the
  // bitmap is made again, and the scan plan's keys when a walk starts.
  void OutdateRestrictionValues();
  bool IsIndexUsed() const { return CurrentIndexID != -1; }
  bool HasIndexFieldNames() const { return IndexFieldNamesCount > 0; }
  bool IsFiltered() const;
  bool IsRangeSet() const { return StartKeyBuffer != nullptr || EndKeyBuffer != nullptr; }
  bool IsRestricted() const { return IsFiltered() || IsRangeSet() || HasIndexFieldNames(); }
  // Copies the keys (record buffers of RecordBufferSize bytes; nil = that
  // end open).
  void SetRange(const Byte* StartKey, const Byte* EndKey, bool StartExclusive, bool EndExclusive,
                Integer StartFieldCount, Integer EndFieldCount);
  void CancelRange();
  // Takes the parsed filter (owned); nil removes it.
  void SetFilterExpression(std::unique_ptr<TABSCondition> Expression);
  TABSCondition* GetFilterExpression() const { return FFilterExpression.get(); }
  // The current index by name (-1 when no definition has it; "" = none).
  void SetIndexName(const AnsiString& IndexName);

  // The visible fields: FieldNames and DisplayNames of the same non-zero
  // length (10321, 10322); each name must be a table field (10323). A given
  // display name renames the copy; a name already visible gets "_1", "_2",
  // ... (cut so that the whole stays within 255 characters).
  void SetProjection(const TStrings& FieldNames, const TStrings& DisplayNames);
  // Every table field visible under its own name.
  void ResetProjection();
  // Set while the visible fields are every table field under its own name
  // (ResetProjection), so that a reopen can keep them.
  bool AllFieldsVisible = false;

  // --- State shared with the storage and query engines.
  AnsiString TableName;
  TABSBaseSession* Session = nullptr;
  TABSTableData* TableData = nullptr;
  TABSFieldDefs FieldDefs;
  TABSFieldDefs VisibleFieldDefs;
  TABSIndexDefs IndexDefs;
  Integer CurrentIndexID = -1;
  AnsiString IndexName;

  Byte* CurrentRecord = nullptr;
  Integer RecordBufferSize = 0;
  Integer FirstFieldOffset = 0;
  Byte* KeyBuffer = nullptr;
  Integer KeyBufferSize = 0;
  Integer KeyFieldCount = 0;

  TABSRecordID CurrentRecordID;
  Byte Bof = 1;
  Byte Eof = 0;

  Byte* StartKeyBuffer = nullptr;
  Byte* EndKeyBuffer = nullptr;
  Byte StartExclusive = 0;
  Byte EndExclusive = 0;
  Integer StartKeyFieldCount = 0;
  Integer EndKeyFieldCount = 0;

  // The WHERE condition a relational operator hands to the table (not
  // owned).
  TABSCondition* ExternalFilterExpression = nullptr;
  // The dataset's record filter (its OnFilterRecord): true keeps the
  // current record.
  std::function<bool()> OnFilterRecord;
  Integer IndexFieldNamesCount = 0;

  std::unique_ptr<TABSRecordBitmapBase> RecordBitmap;
  std::unique_ptr<TABSScanPlanBase> ScanPlan;
  TABSIndexPositionCache IndexPositionCache;
  // Set while indexes are created or deleted without their constraints.
  Byte NoConstraints = 0;

 private:
  void FreeRange();
  // The names visible so far (upper-cased) and, per name asked for, the
  // counter its next "_n" candidate takes: naming a field costs about its
  // own length however many fields share a name.
  struct TVisibleNames {
    std::unordered_set<std::string> Taken;
    std::unordered_map<std::string, Integer> NextCounter;
  };
  void AddVisibleField(const TABSFieldDef& Source, Integer BaseFieldNo, const AnsiString& DisplayName,
                       TVisibleNames& Names);

  std::unique_ptr<TABSCondition> FFilterExpression;
  mutable std::vector<TABSCursorFieldInfo> FFieldInfos;
};
