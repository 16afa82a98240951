#pragma once
// `TzrkCustomMemTable`: a dataset of the platform's dataset framework whose
// rows live in memory, in a record store (`TzrkCommon`) that it owns or
// shares with the table it is attached to. `TzrkMemTable` is the same class
// with its properties published for form resources.
//
// The table keeps its own cursor (a position in its current index), its
// indexes, filter, range and master-detail link; rows, layout, locale and
// counters belong to the store.
//
// Thread-safety: a table belongs to one thread; tables sharing a store may
// run on different threads, because every operation that touches shared
// rows holds the store's lock. Invariants: (1) while open, FPosition is in
// [-1, CurrentIndex()->Count()]; (2) FCurrentIndex is always an index of
// FIndexes; (3) FStore is FOwnStore's store unless the table is attached.

#include <memory>
#include <vector>

#include "memtable/mem_common.h"
#include "memtable/mem_field_list.h"
#include "memtable/mem_index.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/expr_parser.h"
#include "platform/rtl/memory_stream.h"

class TzrkCustomStreamFormat;
class TzrkCustomDeltaHandler;
class TzrkBlobStream;

enum TzrkProgressCode : uint8_t {
  mtpcLoad, mtpcSave, mtpcEmpty, mtpcPack, mtpcCheckPoint, mtpcSearch, mtpcCopy, mtpcUpdate, mtpcSort,
};
using TzrkProgressCodes = uint16_t;  // bit (1 << code)
enum TzrkMemTableStorageType : uint8_t { mtstDataSet, mtstStream, mtstBinaryStream, mtstFile, mtstBinaryFile };

// Copy options of CopyFromDataSet, CopyToDataSet and CopyStructureFrom.
enum : uint16_t {
  mtcpoStructure = 0x0001,
  mtcpoOnlyDataFields = 0x0002,
  mtcpoProperties = 0x0004,
  mtcpoLookup = 0x0008,
  mtcpoCalculated = 0x0010,
  mtcpoAppend = 0x0020,
  mtcpoFieldIndex = 0x0040,
  mtcpoDontDisableIndexes = 0x0080,
  mtcpoStringAsWideString = 0x0200,
  mtcpoWideStringUTF8 = 0x0400,
};
using TzrkMemTableCopyTableOptions = uint16_t;
// Update flags of UpdateToDataSet.
enum : Byte { mtufEdit = 0x01, mtufAppend = 0x02 };
using TzrkMemTableUpdateFlags = Byte;

using TzrkProgressEvent = TDelegate<void(TDataSet* DataSet, Integer Percentage, TzrkProgressCode Code)>;
using TzrkAcceptRecordEvent = TDelegate<void(TDataSet* DataSet, bool& Accept)>;
using TzrkFieldEvent = TDelegate<void(TDataSet* DataSet, Integer FieldNo, TField* Field)>;
using TzrkBlobStreamEvent = TDelegate<void(TDataSet* DataSet, TStream* Source, TStream* Target)>;
using TzrkSetupFieldEvent = TDelegate<void(TDataSet* DataSet, TField* Field, Byte& FieldFlags)>;
// (DataSet, Field, Buffer, var Size, var ResultBuffer): the handler puts the
// bytes to keep (or the restored bytes) into ResultBuffer and their count
// into Size.
using TzrkCompressFieldEvent =
    TDelegate<void(TDataSet* DataSet, TField* Field, const void* Buffer, Integer& Size, std::vector<Byte>& ResultBuffer)>;
using TzrkSetupFieldPropertiesEvent = TDelegate<void(TDataSet* DataSet, TField* Field)>;
using TzrkStorageEvent = TDelegate<void(TDataSet* DataSet, TzrkMemTableStorageType StorageType, TStream* Stream)>;
using TzrkCompareFieldsEvent =
    TDelegate<void(TDataSet* DataSet, TField* AFld, const void* KeyField, const void* AField, TFieldType FieldType,
                   TzrkifoOptions Options, bool& FullCompare, Integer& Result)>;

class TzrkCustomMemTable : public TDataSet {
  VELTO_CLASS(TzrkCustomMemTable, TDataSet)

 public:
  explicit TzrkCustomMemTable(TComponent* AOwner);
  ~TzrkCustomMemTable() override;
  void BeforeDestruction() override;

  // --- plain properties
  bool DesignActivation = true;
  bool AttachedAutoRefresh = true;
  bool AutoAddIndexes = false;
  bool AutoReposition = false;
  bool RecalcOnIndex = false;
  bool RecalcOnFetch = true;
  bool ReadOnly = false;
  bool RangeIgnoreNullKeyValues = true;
  AnsiString SortFields;
  TzrkMemTableCompareOptions SortOptions = 0;
  TzrkProgressCodes ProgressFlags = (1u << mtpcLoad) | (1u << mtpcSave) | (1u << mtpcCopy);
  Integer LoadLimit = -1;
  Integer SaveLimit = -1;
  AnsiString PersistentFile;
  bool Persistent = false;
  bool PersistentBackup = false;
  AnsiString PersistentBackupExt;
  bool StoreDataOnForm = false;
  // A set of update statuses (bit 1 << status) that hides the others.
  TzrkUpdateStatusSet StatusFilter = 0;

  // --- properties with logic
  TzrkCustomMemTable* GetAttachedTo() const { return FAttachedTo; }
  void SetAttachedTo(TzrkCustomMemTable* Value);
  Integer GetAttachMaxCount() const { return FStore->GetAttachMaxCount(); }
  void SetAttachMaxCount(Integer Value) { FStore->SetAttachMaxCount(Value); }
  Integer GetAutoIncMinValue() const { return FStore->GetAutoIncMinValue(); }
  void SetAutoIncMinValue(Integer Value) { FStore->SetAutoIncMinValue(Value); }
  TzrkCustomDeltaHandler* GetDeltaHandler() const { return FDeltaHandler; }
  void SetDeltaHandler(TzrkCustomDeltaHandler* Value);
  bool GetEnableIndexes() const { return FEnableIndexes; }
  void SetEnableIndexes(bool Value) { FEnableIndexes = Value; }
  AnsiString GetIndexFieldNames() const { return FIndexFieldNames; }
  void SetIndexFieldNames(const AnsiString& Value);
  AnsiString GetIndexName() const { return FIndexName; }
  void SetIndexName(const AnsiString& Value);
  TzrkPerformance GetPerformance() const { return FStore->GetPerformance(); }
  void SetPerformance(TzrkPerformance Value) { FStore->SetPerformance(Value); }
  bool GetStandalone() const { return FStore->GetStandalone(); }
  void SetStandalone(bool Value);
  bool GetEnableVersioning() const { return FStore->GetEnableVersioning(); }
  void SetEnableVersioning(bool Value) { FStore->SetEnableVersioning(Value); }
  TzrkVersioningMode GetVersioningMode() const { return FStore->GetVersioningMode(); }
  void SetVersioningMode(TzrkVersioningMode Value) { FStore->SetVersioningMode(Value); }
  AnsiString GetVersion() const { return "5.00 beta"; }
  void SetVersion(const AnsiString&) {}
  Integer GetLanguageID() const { return FStore->GetLanguageID(); }
  void SetLanguageID(Integer Value) { FStore->SetLanguageID(Value); }
  Integer GetSubLanguageID() const { return FStore->GetSubLanguageID(); }
  void SetSubLanguageID(Integer Value) { FStore->SetSubLanguageID(Value); }
  Integer GetSortID() const { return FStore->GetSortID(); }
  void SetSortID(Integer Value) { FStore->SetSortID(Value); }
  Integer GetLocaleID() const { return FStore->GetLocaleID(); }
  void SetLocaleID(Integer Value) { FStore->SetLocaleID(Value); }
  TzrkCustomStreamFormat* DefaultFormat = nullptr;
  TzrkCustomStreamFormat* CommaTextFormat = nullptr;
  TzrkCustomStreamFormat* PersistentFormat = nullptr;
  TzrkCustomStreamFormat* AllDataFormat = nullptr;
  TzrkCustomStreamFormat* FormFormat = nullptr;
  const AnsiString& GetMasterFields() const { return FMasterLink->GetFieldNames(); }
  void SetMasterFields(const AnsiString& Value);
  const AnsiString& GetDetailFields() const { return FDetailFieldNames; }
  void SetDetailFields(const AnsiString& Value);
  TDataSource* GetMasterSource() const { return FMasterLink->GetDataSource(); }
  void SetMasterSource(TDataSource* Value);
  bool GetLoadedCompletely() const { return FLoadedCompletely; }
  bool GetSavedCompletely() const { return FSavedCompletely; }
  Integer GetLoadCount() const { return FLoadCount; }
  Integer GetSaveCount() const { return FSaveCount; }

  // --- events
  TzrkProgressEvent OnProgress;
  TzrkAcceptRecordEvent OnLoadRecord, OnSaveRecord;
  TzrkFieldEvent OnLoadField, OnSaveField;
  TzrkBlobStreamEvent OnCompressBlobStream, OnDecompressBlobStream;
  TzrkSetupFieldEvent OnSetupField;
  TzrkCompressFieldEvent OnCompressField, OnDecompressField;
  TzrkSetupFieldPropertiesEvent OnSetupFieldProperties;
  TzrkStorageEvent OnSave, OnLoad;
  TzrkCompareFieldsEvent OnCompareFields;
  TzrkFilterIndexEvent OnFilterIndex;

  // --- the store and the indexes
  TzrkCommon* Store() const { return FStore; }
  TzrkIndexes& Indexes() { return *FIndexes; }
  TzrkIndex* CurrentIndex() const { return FCurrentIndex; }
  Integer AttachSlot() const { return FAttachSlot; }
  // Removes every row of the store (all attached tables see it).
  void EmptyTable();
  void AddIndex(const AnsiString& Name, const AnsiString& Fields, TIndexOptions Options);
  void DeleteIndex(const AnsiString& Name);
  void UpdateIndexes();
  // A field list from "name[:CDNPL];..." (raises "Can't index on field %s").
  void BuildFieldList(TzrkFieldList& List, const AnsiString& FieldNames);
  void SetFieldOptions(TzrkFieldList& List, TzrkifoOptions Option, const AnsiString& FieldNames);
  // Range over the current index's fields (values for the leading fields).
  void SetRange(const std::vector<Variant>& StartValues, const std::vector<Variant>& EndValues);
  void CancelRange();
  bool RangeActive() const { return FRangeActive; }
  bool FilteringNeeded() const { return FFilteringNeeded; }

  // --- platform overrides (public part)
  bool CanModify() override { return !ReadOnly; }
  bool IsSequenced() override { return !GetFiltered(); }
  TUpdateStatus UpdateStatus() override;
  Integer GetRecordCount() override;
  Integer GetRecNo() override;
  void SetRecNo(Integer Value) override;
  bool FindRecord(bool Restart, bool GoForward) override;
  bool Locate(const AnsiString& KeyFields, const Variant& KeyValues, TLocateOptions Options) override;
  Variant Lookup(const AnsiString& KeyFields, const Variant& KeyValues, const AnsiString& ResultFields) override;
  bool BookmarkValid(const TBookmark& Bookmark) override;
  Integer CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
  bool GetFieldData(TField* Field, void* Buffer) override;
  void SetFieldData(TField* Field, const void* Buffer) override;
  using TDataSet::GetFieldData;
  using TDataSet::SetFieldData;
  void DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) override;
  void SetActive(bool Value) override;
  void SetFiltered(bool Value) override;
  void SetFilterText(const AnsiString& Value) override;
  void SetOnFilterRecord(const TFilterRecordEvent& Value) override;
  void SetBlockReadSize(Integer Value) override;
  void DataEvent(TDataEvent Event, intptr_t Info) override;
  TDataSource* GetDataSource() const override { return FMasterLink->GetDataSource(); }
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void DefineProperties(TFiler* Filer) override;

  // --- operations introduced here
  virtual void GotoBeforeFirst() { FPosition = -1; }
  virtual void GotoAfterLast() { FPosition = FCurrentIndex->Count(); }
  virtual bool NextAccepted(bool Force);
  virtual bool PriorAccepted(bool Force);
  virtual void UpdateFilterState();
  virtual void DoFilterRecord(bool& Accept);
  virtual void MasterChanged(TObject* Sender);
  virtual void MasterDisabled(TObject* Sender);
  virtual void SaveToStreamWithFormat(TStream* Stream, TzrkCustomStreamFormat* Format);
  virtual void LoadFromStreamWithFormat(TStream* Stream, TzrkCustomStreamFormat* Format);
  virtual void Progress(Integer Percent, TzrkProgressCode Code);
  virtual Integer CopyRecords(TDataSet* Source, TDataSet* Dest, bool WideThroughUTF8, Integer Limit);
  virtual void LockStore();
  virtual void UnlockStore();
  virtual void StartTransaction();
  virtual void Commit();
  virtual void Rollback();
  virtual void CopyFromDataSet(TDataSet* Source, TzrkMemTableCopyTableOptions Options);
  virtual void CopyToDataSet(TDataSet* Dest, TzrkMemTableCopyTableOptions Options);
  virtual void UpdateToDataSet(TDataSet* Dest, const AnsiString& KeyFields, TzrkMemTableUpdateFlags Flags);
  virtual void UpdateToDataSet(TDataSet* Dest, const AnsiString& KeyFields);

  void SaveToFileWithFormat(const AnsiString& FileName, TzrkCustomStreamFormat* Format);
  void LoadFromFileWithFormat(const AnsiString& FileName, TzrkCustomStreamFormat* Format);
  void CopyStructureFrom(TDataSet* Source, TzrkMemTableCopyTableOptions Options);
  void SavePersistent();
  void LoadPersistent();
  // Whether the row passes the table's conditions (see UpdateFilterState).
  bool FilterRecord(Byte* Row, bool Force);

  // --- used by the indexes, formats, BLOB streams and the delta handler
  // The value bytes of a field in Record (nil, false for Null): inline
  // bytes, or the out-of-line block (of the stored row when Record has
  // none), decompressed into Scratch when compressed.
  bool GetValueBytes(const Byte* Record, Integer FieldNo, Integer Offset, TField* Field, const Byte*& Data,
                     Integer& Length, std::vector<Byte>& Scratch);
  // Computes the calculated fields of a stored row in place.
  void RecalcRow(Byte* Row);
  Integer& LastChangedPosition() { return FLastChanged; }
  // Writes one variant into a field of a key (or work) record.
  void WriteKeyValue(Byte* Record, TField* Field, const Variant& Value);
  void SetKeyValues(Byte* Record, const AnsiString& FieldNames, const Variant& Values);
  bool IgnoreReadOnly = false;
  bool SuppressAutoInc = false;
  // While set, the fields read and write this record (row tests).
  Byte* RecordOverride = nullptr;

 protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& Buffer) override;
  Integer GetRecordSize() override { return FStore->RecordSize(); }
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
  void InternalInitRecord(TRecordBuffer Buffer) override;
  void ClearCalcFields(TRecordBuffer Buffer) override;
  void GetBookmarkData(TRecordBuffer Buffer, Byte* Data) override;
  void SetBookmarkData(TRecordBuffer Buffer, const Byte* Data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
  void InternalFirst() override { GotoBeforeFirst(); }
  void InternalLast() override { GotoAfterLast(); }
  void InternalGotoBookmark(const Byte* Bookmark) override;
  void InternalSetToRecord(TRecordBuffer Buffer) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FOpen; }
  void InternalInitFieldDefs() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalAddRecord(TRecordBuffer Buffer, bool Append) override;
  void InternalRefresh() override {}
  void CloseBlob(TField* Field) override;
  bool GetIsIndexField(TField* Field) override { return FIndexFieldList.IndexOf(Field) >= 0; }
  void DoBeforeInsert() override;
  void DoAfterOpen() override;
  void DoBeforeClose() override;
  void DoBeforePost() override;
  void DoAfterPost() override;
  void DoAfterDelete() override;
  void DoOnNewRecord() override;

 private:
  friend class TzrkCommon;
  friend class TzrkIndex;
  friend class TzrkIndexes;
  friend class TzrkBlobStream;
  friend class TzrkCustomStreamFormat;
  friend class TzrkCustomDeltaHandler;

  // The record fields read and write in the current state (nil: none).
  Byte* ActiveRecord();
  Integer FieldDataOffset(const TField* Field) const;
  // Stores bytes of an out-of-line value (nil: Null) by the block rule.
  void StoreOutOfLine(Byte* Record, Integer FieldNo, TField* Field, const void* Value);
  Byte* BookmarkEntry(Byte* Record) const;
  bool IsOwner() const { return FAttachedTo == nullptr; }
  bool MasterLinkActive() const;
  void FindAutoIncField();
  void RebuildDefsFromFields();
  void LayOutStore();
  void BuildMasterDetailLists();
  void SwitchToIndex(TzrkIndex* Index);
  std::unique_ptr<TzrkIndex> IndexFromDef(TIndexDef* Def);
  TzrkMemTableCompareOptions ConvertIndexOptions(TIndexOptions Options) const;
  void BuildFilterExpression();
  bool EvaluateFilter();
  bool InRange(const Byte* Row);
  void CheckUniqueAll(const Byte* Row, const Byte* Allowed);
  // Announces a row change to every open table of the store.
  void ReflectChangeAll(TzrkChangeAction Action, Byte* OldRow, bool VersionChange, Integer Hint, Byte* NewRow);
  void ReflectChange(TzrkChangeAction Action, Byte* OldRow, bool VersionChange, Integer Hint, Byte* NewRow);
  // Fan-out over the tables of the store.
  void RefreshAttached(bool IncludeSelf);
  void EmptyStore();
  void CloseAttached();
  void RebuildAttachedIndexes();
  void MarkAttachedUnsortedAndUpdate();
  bool FindInIndexes(TzrkFieldList& KeyList, const Byte* Key, bool AutoAdd, bool RespectFilter, bool Nearest,
                     Integer& Position);
  Integer LocateRecord(const AnsiString& KeyFields, const Variant& KeyValues, TLocateOptions Options);
  void FreeWorkRecord(Byte*& Record);
  void DetachFromStore();
  void CopyFieldProperties(TField* Source, TField* Dest);
  void CopyFieldsProperties(TDataSet* Source);
  TField* CreateFieldLike(TField* Source);
  void MergeRecords(TDataSet* Dest, const AnsiString& KeyFields, TzrkMemTableUpdateFlags Flags);
  void ReadFormData(TStream& Stream);
  void WriteFormData(TStream& Stream);
  void LoadFormData();

  std::unique_ptr<TzrkCommon> FOwnStore;
  TzrkCommon* FStore = nullptr;
  Integer FAttachSlot = 0;
  TzrkCustomMemTable* FAttachedTo = nullptr;
  std::unique_ptr<TzrkIndexes> FIndexes;
  TzrkIndex* FCurrentIndex = nullptr;
  Integer FPosition = -1;
  Integer FLastChanged = -1;
  Integer FInsertPos = -1;
  bool FOpen = false;
  bool FFilteringNeeded = false;
  std::unique_ptr<TExprParser> FFilterExpr;
  bool FRangeActive = false;
  Byte* FRangeStart = nullptr;
  Byte* FRangeEnd = nullptr;
  Byte* FKeyBuffer = nullptr;
  Byte* FMasterKey = nullptr;
  Byte* FFilterBuffer = nullptr;
  TzrkFieldList FIndexFieldList;
  TzrkFieldList FMasterFieldList;
  TzrkFieldList FDetailFieldList;
  std::unique_ptr<TMasterDataLink> FMasterLink;
  AnsiString FDetailFieldNames;
  AnsiString FIndexFieldNames;
  AnsiString FIndexName;
  TField* FAutoIncField = nullptr;
  TzrkCustomDeltaHandler* FDeltaHandler = nullptr;
  bool FEnableIndexes = true;
  Integer FLoadCount = -1;
  Integer FSaveCount = -1;
  bool FLoadedCompletely = false;
  bool FSavedCompletely = false;
  bool FPersistentSaved = false;
  std::unique_ptr<TMemoryStream> FFormData;
  bool FSuppressActivation = false;
  bool FBeforeCloseDone = false;
  bool FInAfterOpen = false;
  Integer FBulkOperation = 0;  // a TzrkProgressCode + 1 while one runs

 public:
  static void DescribeClass(TClassBuilder<TzrkCustomMemTable>& c);
};

class TzrkMemTable : public TzrkCustomMemTable {
  VELTO_CLASS(TzrkMemTable, TzrkCustomMemTable)

 public:
  explicit TzrkMemTable(TComponent* AOwner) : TzrkCustomMemTable(AOwner) {}
  static void DescribeClass(TClassBuilder<TzrkMemTable>& c);
};
