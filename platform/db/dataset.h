#pragma once
// `TDataSet`: the dataset framework's core. A descendant supplies the storage
// (a cursor over rows) through the protected virtual operations; the
// framework keeps the record buffers, the state machine, the fields and the
// events, and tells data sources and links what happened.
//
// Record buffers. A buffer is one block of GetRecordSize() bytes made by
// AllocRecordBuffer; the framework only passes pointers around. While open
// there are BufferCount buffers (at least 1; links ask for more) plus one
// spare at index RecordCount, which is also TempBuffer. Buffers
// [0, FRecordCount) hold consecutive records in cursor order and
// FActiveRecord is the current one. FCurrentRecord is the buffer whose
// record the descendant's cursor is on, or -1 when unknown
// (CursorPosChanged); UpdateCursorPos puts the cursor back on the active
// record through InternalSetToRecord (or InternalFirst/InternalLast for
// buffers flagged bfBOF/bfEOF).
//
// Call orders (each operation in the order its steps are listed):
//  Open:   DoBeforeOpen, OpenCursor(False) -> InternalOpen, state dsBrowse,
//          buffers, InternalFirst, GetRecord(gmNext)..., deUpdateState,
//          DoAfterOpen, DoAfterScroll unless empty.
//  Close:  DoBeforeClose, dsInactive (deUpdateState), CloseCursor -> free
//          buffers, InternalClose; DoAfterClose.
//  Insert: CheckBrowseMode, can-modify check, DoBeforeInsert, DoBeforeScroll,
//          buffers shifted, InitRecord (bfInserted + the current bookmark, or
//          bfBOF when empty), InternalInsert, dsInsert, DoOnNewRecord,
//          Modified := False, deDataSetChange, DoAfterInsert, DoAfterScroll.
//  Append: as Insert but ClearBuffers, InitRecord, flag bfEOF,
//          InternalLast + GetRecord(gmPrior)... to fill the buffers above it.
//  Edit:   (empty: Append) CheckBrowseMode, can-modify check, DoBeforeEdit,
//          UpdateCursorPos, InternalEdit (OnEditError), GetCalcFields,
//          dsEdit, deRecordChange, DoAfterEdit.
//  Post:   deUpdateRecord, deCheckBrowseMode, DoBeforePost, UpdateCursorPos,
//          InternalPost (OnPostError: fail/abort/retry), dsBrowse,
//          Resync([]), DoAfterPost.
//  Cancel: deCheckBrowseMode, DoBeforeCancel, UpdateCursorPos,
//          InternalCancel, dsBrowse, Resync([]), DoAfterCancel.
//  Delete: (insert or set-key: Cancel; empty: error) deCheckBrowseMode,
//          DoBeforeDelete, DoBeforeScroll, UpdateCursorPos, InternalDelete
//          (OnDeleteError), dsBrowse, Resync([]), DoAfterDelete,
//          DoAfterScroll.
//  First/Last: CheckBrowseMode, DoBeforeScroll, ClearBuffers,
//          InternalFirst/InternalLast, fill, Bof/Eof, deDataSetChange,
//          DoAfterScroll.
//  MoveBy: CheckBrowseMode, DoBeforeScroll, then per step either move within
//          the buffers or (at the edge) UpdateCursorPos + GetRecord into the
//          spare buffer; Eof/Bof on grEOF/grBOF; deDataSetScroll (or
//          deDataSetChange when the buffer count changed), DoAfterScroll.
//  GotoBookmark: CheckBrowseMode, DoBeforeScroll, InternalGotoBookmark,
//          Resync([rmExact, rmCenter]), DoAfterScroll.
//  Resync: rmExact needs GetRecord(gmCurrent) = grOK ("Record not found");
//          otherwise gmCurrent, else gmNext, else gmPrior (none: empty);
//          then refill around it.
//  Refresh: CheckBrowseMode, DoBeforeRefresh, UpdateCursorPos,
//          InternalRefresh, Resync([]), DoAfterRefresh.
//  Field write: SetFieldData (the descendant validates, stores and sends
//          deFieldChange); the framework then sets Modified, recalculates
//          when AutoCalcFields, runs the field's OnChange and tells the links.
//
// Not thread-safe: a dataset belongs to the thread that made it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes/component.h"
#include "platform/classes/delegate.h"
#include "platform/db/db_error.h"
#include "platform/db/db_reflect.h"
#include "platform/db/db_types.h"
#include "platform/db/field.h"
#include "platform/db/field_defs.h"
#include "platform/db/index_defs.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/variant.h"

class TDataSet;
class TDataSource;
class TDataLink;

using TRecordBuffer = Byte*;
// A bookmark's bytes; empty means "no bookmark".
using TBookmark = std::vector<Byte>;

using TDataSetNotifyEvent = TDelegate<void(TDataSet* DataSet)>;
using TDataSetErrorEvent = TDelegate<void(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action)>;
using TFilterRecordEvent = TDelegate<void(TDataSet* DataSet, bool& Accept)>;
// DataSet holds the changed record's values.
using TUpdateRecordEvent =
    TDelegate<void(TDataSet* DataSet, TUpdateRecordKind UpdateKind, TUpdateRecordAction& UpdateAction)>;

class TDataSet : public TComponent {
  VELTO_CLASS(TDataSet, TComponent)

 public:
  explicit TDataSet(TComponent* AOwner);
  ~TDataSet() override;
  void BeforeDestruction() override;

  // --- opening and state
  bool GetActive() const;
  virtual void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState GetState() const { return FState; }
  TDataSetState State() const { return FState; }
  bool GetModified() const { return FModified; }
  bool Modified() const { return FModified; }
  bool ControlsDisabled() const { return FDisableCount != 0; }
  void DisableControls();
  void EnableControls();
  void CheckActive() const;
  void CheckInactive() const;
  // Posts or cancels a pending edit (and tells the links to save theirs).
  void CheckBrowseMode();
  bool GetCanModify() { return CanModify(); }
  virtual bool CanModify() { return true; }
  virtual bool IsSequenced() { return false; }
  // Whether this dataset is a master (at any depth) of DataSource's dataset.
  bool IsLinkedTo(TDataSource* DataSource) const;
  virtual TDataSource* GetDataSource() const { return nullptr; }

  // --- navigation
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  Integer MoveBy(Integer Distance);
  bool Bof() const { return FBOF; }
  bool Eof() const { return FEOF; }
  bool IsEmpty() const { return FActiveRecord >= FRecordCount; }
  virtual Integer GetRecordCount() { return -1; }
  Integer RecordCount() { return GetRecordCount(); }
  virtual Integer GetRecNo() { return -1; }
  virtual void SetRecNo(Integer Value) { (void)Value; }
  Integer RecNo() { return GetRecNo(); }
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool Found() const { return FFound; }
  virtual bool FindRecord(bool Restart, bool GoForward);
  // Key search over ";"-separated fields. The framework's versions search
  // nothing (False / Null); datasets override them.
  virtual bool Locate(const AnsiString& KeyFields, const Variant& KeyValues, TLocateOptions Options);
  virtual Variant Lookup(const AnsiString& KeyFields, const Variant& KeyValues,
                         const AnsiString& ResultFields);
  void Refresh();
  void Resync(TResyncMode Mode);

  // --- bookmarks
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& Bookmark);
  void FreeBookmark(TBookmark& Bookmark) { Bookmark.clear(); }
  virtual bool BookmarkValid(const TBookmark& Bookmark) { (void)Bookmark; return false; }
  // -1, 0 or 1; the framework's version orders nothing (0).
  virtual Integer CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2);
  Integer GetBookmarkSize() const { return FBookmarkSize; }

  // --- editing
  void Edit();
  void Insert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  void InsertRecord(const std::vector<Variant>& Values);
  void AppendRecord(const std::vector<Variant>& Values);
  // Sets the fields in order: Null clears, Empty leaves the field alone.
  void SetFields(const std::vector<Variant>& Values);
  void ClearFields();
  // Tells the links to write their pending values into the record.
  void UpdateRecord();
  virtual TUpdateStatus UpdateStatus() { return usUnmodified; }

  // --- fields and definitions
  TFields& GetFields() { return FFields; }
  TFields* Fields() { return &FFields; }
  Integer FieldCount() const { return FFields.GetCount(); }
  TField* FindField(std::string_view FieldName) const { return FFields.FindField(FieldName); }
  TField* FieldByName(std::string_view FieldName) const;
  TField* FieldByNumber(Integer FieldNo) const { return FFields.FieldByNumber(FieldNo); }
  // The fields named in a ";"-separated list (raises for an unknown name).
  void GetFieldList(std::vector<TField*>& List, std::string_view FieldNames) const;
  void GetFieldNames(std::vector<AnsiString>& List);
  // One field's value, or an array of the values of "a;b".
  Variant GetFieldValues(std::string_view FieldNames) const;
  void SetFieldValues(std::string_view FieldNames, const Variant& Value);
  TFieldDefs* GetFieldDefs() { return FFieldDefs.get(); }
  void SetFieldDefs(TFieldDefs* Value);
  TIndexDefs* GetIndexDefs() { return FIndexDefs.get(); }
  void SetIndexDefs(TIndexDefs* Value);
  bool DefaultFields() const { return FDefaultFields; }
  // Reads the field definitions (InitFieldDefs on demand).
  virtual void InitFieldDefs();
  virtual void UpdateIndexDefs() {}
  bool GetAutoCalcFields() const { return FAutoCalcFields; }
  void SetAutoCalcFields(bool Value) { FAutoCalcFields = Value; }
  Integer GetCalcFieldsSize() const { return FCalcFieldsSize; }
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode);
  // The whole value of BLOB field Field of the active record into Value, as
  // a stream of it would read it, where the dataset can give it without one;
  // false (the default) leaves it to CreateBlobStream.
  virtual bool ReadBlobValue(TField* Field, AnsiString& Value);

  // Field data. The native forms are those of the field classes; non-native
  // forms are the accessor types (TDateTime, Currency, WideString). Returns
  // whether the field has a value; a nil Buffer only asks.
  bool GetFieldData(TField* Field, void* Buffer, bool NativeFormat);
  void SetFieldData(TField* Field, const void* Buffer, bool NativeFormat);
  virtual bool GetFieldData(TField* Field, void* Buffer) = 0;
  virtual void SetFieldData(TField* Field, const void* Buffer) = 0;
  // Converts between the native and the accessor forms: date, time and
  // date-time (native day count, milliseconds, milliseconds as a double)
  // to and from TDateTime; BCD to and from Currency; wide strings (native:
  // zero-terminated UTF-16 of at most Size characters) to and from
  // WideString. Other types are copied.
  virtual void DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative);

  // --- filter
  const AnsiString& GetFilter() const { return FFilterText; }
  void SetFilter(const AnsiString& Value) { SetFilterText(Value); }
  bool GetFiltered() const { return FFiltered; }
  TFilterOptions GetFilterOptions() const { return FFilterOptions; }
  virtual void SetFiltered(bool Value);
  virtual void SetFilterText(const AnsiString& Value);
  virtual void SetFilterOptions(TFilterOptions Value);
  const TFilterRecordEvent& GetOnFilterRecord() const { return FOnFilterRecord; }
  virtual void SetOnFilterRecord(const TFilterRecordEvent& Value);

  // --- buffers for links and controls
  Integer GetBufferCount() const { return FBufferCount; }
  Integer GetActiveRecord() const { return FActiveRecord; }
  Integer GetRecordCountInBuffers() const { return FRecordCount; }
  TRecordBuffer ActiveBuffer() const;
  Integer GetBlockReadSize() const { return FBlockReadSize; }
  virtual void SetBlockReadSize(Integer Value);

  // Sends Event to the data sources (and runs the framework's part of it).
  virtual void DataEvent(TDataEvent Event, intptr_t Info);
  void CursorPosChanged() { FCurrentRecord = -1; }
  void UpdateCursorPos();

  // --- events
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnDeleteError, OnEditError, OnPostError;

  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // Streams the persistent fields that belong to Root inside the dataset.
  void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;

 protected:
  // --- what a descendant supplies
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& Buffer) = 0;
  virtual Integer GetRecordSize() { return 0; }
  virtual TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) = 0;
  virtual void InternalInitRecord(TRecordBuffer Buffer) = 0;
  // InternalInitRecord, clear the calculated fields, flag bfInserted.
  virtual void InitRecord(TRecordBuffer Buffer);
  virtual void ClearCalcFields(TRecordBuffer Buffer) { (void)Buffer; }
  virtual void GetBookmarkData(TRecordBuffer Buffer, Byte* Data) { (void)Buffer; (void)Data; }
  virtual void SetBookmarkData(TRecordBuffer Buffer, const Byte* Data) { (void)Buffer; (void)Data; }
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) { (void)Buffer; return bfCurrent; }
  virtual void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) { (void)Buffer; (void)Value; }
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalGotoBookmark(const Byte* Bookmark) { (void)Bookmark; }
  virtual void InternalSetToRecord(TRecordBuffer Buffer) { (void)Buffer; }
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() {}
  virtual void InternalHandleException();
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  // The framework's post is the required-field check.
  virtual void InternalPost();
  virtual void InternalCancel() {}
  virtual void InternalDelete() {}
  virtual void InternalAddRecord(TRecordBuffer Buffer, bool Append) { (void)Buffer; (void)Append; }
  virtual void InternalRefresh() {}
  virtual void OpenCursor(bool InfoQuery);
  virtual void CloseCursor();
  virtual void CloseBlob(TField* Field) { (void)Field; }
  virtual bool GetIsIndexField(TField* Field) { (void)Field; return false; }
  virtual void GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) {
    MasterFields.clear();
    DetailFields.clear();
  }

  // --- event hooks
  virtual void DoBeforeOpen() { Fire(BeforeOpen); }
  virtual void DoAfterOpen() { Fire(AfterOpen); }
  virtual void DoBeforeClose() { Fire(BeforeClose); }
  virtual void DoAfterClose() { Fire(AfterClose); }
  virtual void DoBeforeInsert() { Fire(BeforeInsert); }
  virtual void DoAfterInsert() { Fire(AfterInsert); }
  virtual void DoBeforeEdit() { Fire(BeforeEdit); }
  virtual void DoAfterEdit() { Fire(AfterEdit); }
  virtual void DoBeforePost() { Fire(BeforePost); }
  virtual void DoAfterPost() { Fire(AfterPost); }
  virtual void DoBeforeCancel() { Fire(BeforeCancel); }
  virtual void DoAfterCancel() { Fire(AfterCancel); }
  virtual void DoBeforeDelete() { Fire(BeforeDelete); }
  virtual void DoAfterDelete() { Fire(AfterDelete); }
  virtual void DoBeforeScroll() { Fire(BeforeScroll); }
  virtual void DoAfterScroll() { Fire(AfterScroll); }
  virtual void DoBeforeRefresh() { Fire(BeforeRefresh); }
  virtual void DoAfterRefresh() { Fire(AfterRefresh); }
  virtual void DoOnCalcFields() { Fire(OnCalcFields); }
  virtual void DoOnNewRecord() { Fire(OnNewRecord); }

  // --- services for descendants
  void SetState(TDataSetState Value);
  // Enters a temporary state (dsCalcFields, dsFilter, ...) without events;
  // returns the state to give back to RestoreState.
  TDataSetState SetTempState(TDataSetState Value);
  void RestoreState(TDataSetState Value);
  void SetModified(bool Value) { FModified = Value; }
  void SetFound(bool Value) { FFound = Value; }
  void SetBookmarkSize(Integer Value) { FBookmarkSize = Value; }
  TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
  TRecordBuffer TempBuffer() const;
  TRecordBuffer GetBuffer(Integer Index) const { return FBuffers[static_cast<std::size_t>(Index)]; }
  // Computes the calculated and lookup fields of Buffer in dsCalcFields.
  virtual void GetCalcFields(TRecordBuffer Buffer);
  virtual void CalculateFields(TRecordBuffer Buffer);
  void ClearBuffers();
  // Makes the fields of FieldDefs (default fields) / binds fields to the
  // definitions and lays out the calculated area (FieldNo, Offset,
  // CalcFieldsSize) / undoes it / frees the default fields.
  virtual void CreateFields();
  virtual void BindFields(bool Binding);
  void DestroyFields();
  void SetDefaultFields(bool Value) { FDefaultFields = Value; }
  // Raises "Cannot modify a read-only dataset" unless CanModify.
  void CheckCanModify();
  // Runs Operation with the error event's retry/abort/fail protocol.
  void CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent);
  // Whether user events may run (not while the dataset is being destroyed).
  bool EventsEnabled() const { return !InState(csDestroying); }

  TRecordBuffer FCalcBuffer = nullptr;
  Integer FCalcFieldsSize = 0;

 private:
  friend class TField;
  friend class TDataSource;
  friend class TDataLink;

  void Fire(const TDataSetNotifyEvent& Event) {
    if (Event && EventsEnabled()) Event(this);
  }
  void DoInternalOpen();
  void OpenCursorComplete();
  void SetBufListSize(Integer Value);
  void SetBufferCount(Integer Value);
  void UpdateBufferCount();
  void ActivateBuffers();
  bool GetNextRecord();
  bool GetPriorRecord();
  Integer GetNextRecords();
  Integer GetPriorRecords();
  void SetCurrentRecord(Integer Index);
  void MoveBuffer(Integer CurIndex, Integer NewIndex);
  void BeginInsertAppend();
  void EndInsertAppend();
  void CalcLookupValue(TField* Field);
  void AddDataSource(TDataSource* DataSource);
  void RemoveDataSource(TDataSource* DataSource);

  TFields FFields;
  std::unique_ptr<TFieldDefs> FFieldDefs;
  std::unique_ptr<TIndexDefs> FIndexDefs;
  std::vector<TDataSource*> FDataSources;
  std::vector<TRecordBuffer> FBuffers;
  Integer FBufferCount = 0;
  Integer FRecordCount = 0;
  Integer FActiveRecord = 0;
  Integer FCurrentRecord = -1;
  Integer FBookmarkSize = 0;
  Integer FDisableCount = 0;
  Integer FBlockReadSize = 0;
  TDataSetState FState = dsInactive;
  TDataSetState FDisableState = dsInactive;
  TDataEvent FEnableEvent = deDataSetChange;
  bool FBOF = false;
  bool FEOF = false;
  bool FModified = false;
  bool FFound = false;
  bool FStreamedActive = false;
  bool FAutoCalcFields = true;
  bool FDefaultFields = false;
  bool FInternalOpenComplete = false;
  // How many fields CreateFields made and bound at once (-1: none), for the
  // BindFields(true) that follows it.
  Integer FFieldsBoundWhenMade = -1;
  // Binds a data or internal calculated field to definition Index (Def),
  // laying an internal calculated one out at CalcSize, which it moves on.
  void BindToDefinition(TField* Field, const TFieldDef* Def, Integer Index, Integer& CalcSize);
  bool FFiltered = false;
  TFilterOptions FFilterOptions = 0;
  AnsiString FFilterText;
  TFilterRecordEvent FOnFilterRecord;

 public:
  static void DescribeClass(TClassBuilder<TDataSet>& c);
};

// Compares a field's value with a key value as Locate does: loPartialKey
// takes a text prefix, loCaseInsensitive compares text ignoring case; Null
// matches only Null.
bool LocateValueMatches(const Variant& FieldValue, const Variant& KeyValue, TLocateOptions Options);
