#pragma once
// TABSDataSet: the dataset base over an engine cursor. Rows come from a
// TABSLocalCursor on the session handle of the TABSDatabase named by
// DatabaseName in the session named SessionName ("MEMORY" selects the
// in-memory database). The dataset holds its database open while any of
// its hold reasons (cursor open, query prepared, table operation, ...) is
// set; the first reason opens it through the session, the last closes it.
//
// Record buffer (D = the cursor's record size): the engine record (null
// bitmap and values, D bytes), the 6-byte record id (u32 page, u16 slot)
// that is the bookmark, one bookmark-flag byte, then the calculated-field
// area (per field a flag byte and the value).
//
// Not thread-safe: a dataset belongs to the thread that made it.

#include <array>
#include <memory>

#include "engine/components/abs_adv_defs.h"
#include "engine/components/abs_local_cursor.h"
#include "engine/components/abs_local_session.h"
#include "platform/db/dataset.h"
#include "platform/db/params.h"

class TABSBLOBStream;
class TABSDatabase;

class TABSDataSet : public TDataSet {
  VELTO_CLASS(TABSDataSet, TDataSet)

 public:
  explicit TABSDataSet(TComponent* AOwner);
  ~TABSDataSet() override;

  const AnsiString& GetDatabaseName() const { return FDatabaseName; }
  // Refused while the database is held; "MEMORY" (any case) sets InMemory.
  void SetDatabaseName(const AnsiString& Value);
  const AnsiString& GetSessionName() const { return FSessionName; }
  void SetSessionName(const AnsiString& Value);
  bool GetInMemory() const { return FInMemory; }
  void SetInMemory(bool Value);
  AnsiString GetCurrentVersion() const;
  bool ReadOnly = false;

  // Why the dataset holds its database open (bits of one set).
  enum TDBFlag : Integer {
    dbfOpened = 0,
    dbfPrepared = 1,
    dbfExecSQL = 2,
    dbfTable = 3,
    dbfFieldList = 4,
    dbfIndexList = 5,
    dbfProvider = 10
  };
  virtual void SetDBFlag(Integer Flag, bool Value);
  bool GetDBFlag(Integer Flag) const { return (FDBFlags & (1u << Flag)) != 0; }
  // The database in use (nil while no reason holds one).
  TABSDatabase* GetDatabase() const { return FDatabase; }
  // Closes the dataset (a query also unprepares).
  virtual void Disconnect() { Close(); }
  // The database is being freed: forget it.
  void DatabaseGone(TABSDatabase* Database);

  bool CanModify() override { return !ReadOnly; }
  Integer GetRecordCount() override;
  Integer GetRecNo() override;
  void SetRecNo(Integer Value) override;
  // The cursor numbers the rows it shows, a filter's and a range's too
  // (through its record bitmap), so record numbers hold in every state.
  bool IsSequenced() override { return true; }
  bool Locate(const AnsiString& KeyFields, const Variant& KeyValues, TLocateOptions Options) override;
  Variant Lookup(const AnsiString& KeyFields, const Variant& KeyValues, const AnsiString& ResultFields) override;
  bool BookmarkValid(const TBookmark& Bookmark) override;
  Integer CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
  // Always: the value comes as CreateBlobStream's stream would read it.
  bool ReadBlobValue(TField* Field, AnsiString& Value) override;
  bool GetFieldData(TField* Field, void* Buffer) override;
  void SetFieldData(TField* Field, const void* Buffer) override;
  // A wide string longer than its field keeps Size - 1 characters; one
  // that fits is kept whole.
  void DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) override;
  using TDataSet::GetFieldData;
  using TDataSet::SetFieldData;
  void SetFiltered(bool Value) override;
  void SetFilterText(const AnsiString& Value) override;
  void SetFilterOptions(TFilterOptions Value) override;
  void SetOnFilterRecord(const TFilterRecordEvent& Value) override;

  TABSLocalCursor* GetCursor() const { return Cur(); }
  // The record the fields read and write in the current state (nil: none).
  TRecordBuffer GetActiveRecordBuffer();

  // The advanced definitions (each field's and index's engine settings:
  // defaults, limits, autoincrement, BLOB compression and block size), read
  // with FieldDefs and IndexDefs, and the editable copy that RestructureTable
  // makes the table from. CreateTable makes the table from the first when
  // it holds any, else from FieldDefs. Closing clears them.
  TABSAdvFieldDefs& GetAdvFieldDefs() { return FAdvFieldDefs; }
  TABSAdvIndexDefs& GetAdvIndexDefs() { return FAdvIndexDefs; }
  TABSAdvFieldDefs& GetRestructureFieldDefs() { return FRestructureFieldDefs; }
  TABSAdvIndexDefs& GetRestructureIndexDefs() { return FRestructureIndexDefs; }
  // The last value the table's autoincrement field (by name or by its
  // field number, 1 for the first field) gave this session.
  Int64 GetLastAutoincValue(const AnsiString& FieldName);
  Int64 GetLastAutoincValue(Integer FieldNo);
  // FieldDefs and IndexDefs go into the form resource.
  bool StoreDefs = false;

  // --- Entries of the SQL engine. Field numbers count from 0 the fields the
  // dataset shows, or with AllFields the table's.
  // The active record's value (a BLOB read whole; an empty one leaves Value
  // as it was).
  void GetFieldValue(TABSVariant& Value, Integer FieldNo, bool AllFields);
  // Into the record being edited or inserted (a BLOB through its stream).
  void SetFieldValue(const TABSVariant& Value, Integer FieldNo);
  // An extra condition the rows must meet (not owned; nil removes it).
  void SetCursorExpression(TABSCondition* Expression);
  // Shows the table's fields FieldNames under DisplayNames, and reopens.
  void SetProjection(const TStrings& FieldNames, const TStrings& DisplayNames);
  // The active record's stored values into Buffer (the cursor's data size);
  // false without one, or while it is not a stored record.
  bool GetCurrentRecord(Byte* Buffer);
  bool FindRecord(bool Restart, bool GoForward) override;

  // --- The provider interface: a data provider's view of the dataset.
  AnsiString PSGetQuoteChar() const { return "`"; }
  bool PSIsSQLBased() const { return true; }
  bool PSIsSQLSupported() const { return true; }
  bool PSInTransaction() const;
  // The database stays held from the start of the transaction to its end.
  void PSStartTransaction();
  void PSEndTransaction(bool Commit);
  // Runs SQL on a query of this dataset's database; the rows it changed.
  Integer PSExecuteStatement(const AnsiString& SQL, TParams* Params);
  // An active dataset closes and opens again.
  void PSReset();
  // Asks OnUpdateRecord to write the record Delta holds; whether it did.
  bool PSUpdateRecord(TUpdateRecordKind UpdateKind, TDataSet* Delta);
  TUpdateRecordEvent OnUpdateRecord;
  virtual AnsiString PSGetTableName() { return AnsiString(); }
  virtual void PSSetCommandText(const AnsiString& Text) { (void)Text; }
  virtual void PSSetParams(TParams* Params) { (void)Params; }
  virtual AnsiString PSGetKeyFields() { return AnsiString(); }
  // The order the dataset's records come in, as an index (nil: none known).
  virtual std::unique_ptr<TIndexDef> PSGetDefaultOrder() { return nullptr; }

  // The fields of the current index, in its column order.
  Integer GetIndexFieldCount() const { return static_cast<Integer>(FIndexFieldMap.size()); }
  bool GetIsIndexField(TField* Field) override;

 protected:
  // Holds a reason for the life of the object.
  class TDBFlagHold {
   public:
    TDBFlagHold(TABSDataSet* DataSet, Integer Flag) : FDataSet(DataSet), FFlag(Flag), FHeld(DataSet->GetDBFlag(Flag)) {
      if (!FHeld) FDataSet->SetDBFlag(FFlag, true);
    }
    ~TDBFlagHold() {
      if (!FHeld) {
        try {
          FDataSet->SetDBFlag(FFlag, false);
        } catch (...) {
        }
      }
    }
    TDBFlagHold(const TDBFlagHold&) = delete;
    TDBFlagHold& operator=(const TDBFlagHold&) = delete;

   private:
    TABSDataSet* FDataSet;
    Integer FFlag;
    bool FHeld;
  };

  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  // Makes the (closed) cursor for the dataset's table or result.
  virtual std::unique_ptr<TABSLocalCursor> CreateCursor();
  TABSLocalSession& GetSession();
  // Makes the cursor without opening it (for table operations).
  TABSLocalCursor& EnsureCursor();
  // Re-reads the rows after a change of index, filter or range.
  void CursorRestrictionChanged();

  // The key buffers: search key, the range being edited, the range in
  // force, and the copy a cancelled key edit returns to. Each holds a
  // record (the cursor's data size D), then a modified byte at D, an
  // exclusive byte at D+1 and a u32 count of the index fields it sets at
  // D+2.
  enum TKeyIndex { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave, kiCount };
  // Nil while the dataset is closed. Each is made (empty) when first asked
  // for: most datasets never use a key, and a query opened for every
  // lookup would make and free all six each time.
  Byte* GetKeyBuffer(TKeyIndex Index) const;
  Integer DataSize() const { return Cur()->RecordBufferSize; }
  Integer KeyBufferSize() const { return DataSize() + 6; }
  // Empties a key buffer: every field NULL, flags and count 0.
  void ClearKeyBuffer(Byte* Key);
  Byte& KeyModified(Byte* Key) const { return Key[DataSize()]; }
  Byte& KeyExclusive(Byte* Key) const { return Key[DataSize() + 1]; }
  Cardinal GetKeyFieldCount(const Byte* Key) const;
  void SetKeyFieldCount(Byte* Key, Cardinal Count) const;
  // The index fields a key compares: its count, or, when that is 0, the
  // leading index fields that hold a value.
  Integer EffectiveKeyFieldCount(const Byte* Key) const;
  // The key buffer that set-key state edits (nil outside it).
  Byte* FKeyBuffer = nullptr;
  // Rebuilds the index field map from the cursor's current index: 10325
  // for an index the cursor does not know.
  void BuildIndexFieldMap();
  // Field number + 1 of each column of the current index.
  std::vector<Word> FIndexFieldMap;
  Integer FIndexFieldsSize = 0;
  // Called at the end of opening (the table applies its master range).
  virtual void OpenRestrictions() {}

  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& Buffer) override;
  Integer GetRecordSize() override { return FRecordSize; }
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
  void InternalInitRecord(TRecordBuffer Buffer) override;
  void ClearCalcFields(TRecordBuffer Buffer) override;
  void GetBookmarkData(TRecordBuffer Buffer, Byte* Data) override;
  void SetBookmarkData(TRecordBuffer Buffer, const Byte* Data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalGotoBookmark(const Byte* Bookmark) override;
  void InternalSetToRecord(TRecordBuffer Buffer) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return Cur() != nullptr && Cur()->IsOpen(); }
  void InternalInitFieldDefs() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalAddRecord(TRecordBuffer Buffer, bool Append) override;
  void InternalDelete() override;
  void InternalRefresh() override;
  void CloseBlob(TField* Field) override { (void)Field; }
  void InternalHandleException() override;

  TABSAdvFieldDefs FAdvFieldDefs, FRestructureFieldDefs;
  TABSAdvIndexDefs FAdvIndexDefs, FRestructureIndexDefs;

  std::unique_ptr<TABSLocalCursor> FCursor;
  // A cursor that belongs to somebody else (a query's result); while set it
  // is the dataset's cursor.
  TABSLocalCursor* FExternalCursor = nullptr;
  TABSLocalCursor* Cur() const { return FExternalCursor ? FExternalCursor : FCursor.get(); }
  // Called when the dataset lets go of its external cursor.
  virtual void ReleaseExternalCursor() {}

 private:
  friend class TABSBLOBStream;
  // A stream not opened: refreshes when its record is gone, then raises why.
  void SettleBlobStream(TABSBLOBStream& Stream);
  void ApplyFilter();
  // The dataset's own table is one of the temporary engine's, whose rows
  // are written once: edits give -9, deletes -10.
  bool OnTemporaryEngine() const;
  // The cursor's filter (text and OnFilterRecord) on or off.
  void ApplyFilterFor(bool On);
  bool CursorRecordAccepted();
  void FreeKeyBuffers();
  // How each visible field's value comes out of a record, made at the open:
  // where a value copied as it stands lies (Size >= 0), or Size -1 for one
  // ReadNativeField converts. A program reads every field of every row.
  struct TFieldRead {
    Integer Base = 0;
    Integer Offset = 0;
    Integer Size = -1;
  };
  std::vector<TFieldRead> FFieldReads;
  void PlanFieldReads();
  mutable std::array<Byte*, kiCount> FKeyBuffers{};
  bool FKeysOpen = false;  // between InternalOpen and InternalClose

  AnsiString FDatabaseName;
  AnsiString FSessionName;
  bool FInMemory = false;
  Cardinal FDBFlags = 0;
  TABSDatabase* FDatabase = nullptr;
  Integer FRecordSize = 0;
  // Record buffers a close gave back, all of FSpareBufferSize bytes: the
  // next open of the same record size takes them instead of new ones.
  std::vector<TRecordBuffer> FSpareBuffers;
  Integer FSpareBufferSize = 0;
  void FreeSpareBuffers();
  TRecordBuffer FFilterBuffer = nullptr;
  // Set while CreateBlobStream refreshes the dataset after a stream that
  // could not be opened: one refresh, however many memos it reads.
  bool FRefreshing = false;

 public:
  static void DescribeClass(TClassBuilder<TABSDataSet>& c);
};

// The stream over a BLOB field of a dataset's active record. Written data
// goes into the record when the stream is destroyed. A browsed record's
// stream reads the value the record holds in its table now: its buffer may
// be older than another component's or program's changes.
class TABSBLOBStream : public TStream {
 public:
  // Leaves the stream unopened (see Opened) when the record is gone or the
  // table's lock was not had; other failures raise.
  TABSBLOBStream(TABSDataSet* DataSet, TField* Field, TBlobStreamMode Mode);
  ~TABSBLOBStream() override;
  // False when the engine gave no stream for an existing record; a dataset
  // without an active record reads as an empty value and counts as opened.
  bool Opened() const { return FResult == 0; }
  // Not opened because a browsed record is no longer in its table (-8).
  bool RecordGone() const { return FResult == -8; }
  // Raises the engine's reason when the stream is not opened.
  void CheckOpened() const;
  // The whole value, without copying it where the stream holds its bytes;
  // the stream reads nothing more after it.
  void TakeValue(std::string& Value);
  TABSBLOBStream(const TABSBLOBStream&) = delete;
  TABSBLOBStream& operator=(const TABSBLOBStream&) = delete;

  Integer Read(void* Buffer, Integer Count) override;
  Integer Write(const void* Buffer, Integer Count) override;
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
  using TStream::Seek;
  Int64 GetSize() override;
  void SetSize(Int64 NewSize) override;

 private:
  TABSDataSet* FDataSet;
  TField* FField;
  TBlobStreamMode FMode;
  TRecordBuffer FRecord;
  std::unique_ptr<TABSCursorBLOBStream> FStream;
  bool FModified = false;
  // Why no stream was opened: the cursor's result code and text (0 opened).
  Integer FResult = 0;
  AnsiString FResultText;
  // A value only read, as its bytes (FHasBytes), read from FPosition.
  bool FHasBytes = false;
  std::string FBytes;
  Int64 FPosition = 0;
};
