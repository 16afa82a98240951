#pragma once
// `TVectorDataSet`: a dataset over rows held in memory, built on the
// framework as the engine's and the in-memory table's datasets are. It is
// the framework's own test bed and a small dataset for the tests of
// data-aware controls.
//
// The schema is FieldDefs (set before opening; persistent fields may be
// added instead of default ones). Rows keep their values in the native
// buffer forms; BLOB values live beside the buffer. Bookmarks are 4-byte
// row ids. Filter (the framework's expression grammar, expr_parser.h),
// Filtered, OnFilterRecord and a master-detail link (MasterSource,
// MasterFields, DetailFields) hide rows; Locate and Lookup scan the rows.
//
// Record buffer: per field definition a flag byte (0 = Null) and the value
// (DataSize bytes), then the calculated-fields area, then the row id (4
// bytes) and the bookmark flag (1 byte).
//
// Not thread-safe. Rows are kept in order; Insert puts the new row before
// the current one, Append at the end.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/expr_parser.h"

class TVectorDataSet : public TDataSet {
  VELTO_CLASS(TVectorDataSet, TDataSet)

 public:
  explicit TVectorDataSet(TComponent* AOwner);
  ~TVectorDataSet() override;

  bool ReadOnly = false;
  // Removes every row (the dataset may be open).
  void EmptyDataSet();
  // Number of stored rows, hidden ones included.
  Integer StoredRowCount() const { return static_cast<Integer>(FRows.size()); }

  // Master-detail.
  TDataSource* GetMasterSource() const { return FMasterLink->GetDataSource(); }
  void SetMasterSource(TDataSource* Value);
  const AnsiString& GetMasterFields() const { return FMasterLink->GetFieldNames(); }
  void SetMasterFields(const AnsiString& Value);
  AnsiString DetailFields;
  TDataSource* GetDataSource() const override { return FMasterLink->GetDataSource(); }

  bool CanModify() override { return !ReadOnly; }
  Integer GetRecordCount() override;
  Integer GetRecNo() override;
  void SetRecNo(Integer Value) override;
  bool IsSequenced() override { return !GetFiltered() && !MasterActive(); }
  bool Locate(const AnsiString& KeyFields, const Variant& KeyValues, TLocateOptions Options) override;
  Variant Lookup(const AnsiString& KeyFields, const Variant& KeyValues, const AnsiString& ResultFields) override;
  bool FindRecord(bool Restart, bool GoForward) override;
  bool BookmarkValid(const TBookmark& Bookmark) override;
  Integer CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
  bool GetFieldData(TField* Field, void* Buffer) override;
  void SetFieldData(TField* Field, const void* Buffer) override;
  using TDataSet::GetFieldData;
  using TDataSet::SetFieldData;

  void SetFiltered(bool Value) override;
  void SetFilterText(const AnsiString& Value) override;
  void SetFilterOptions(TFilterOptions Value) override;
  void SetOnFilterRecord(const TFilterRecordEvent& Value) override;

  void Notification(TComponent* AComponent, TOperation Operation) override;

 protected:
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
  bool IsCursorOpen() const override { return FOpen; }
  void InternalInitFieldDefs() override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalRefresh() override {}
  void DoOnNewRecord() override;

  // The record the fields read and write in the current state (nil: none).
  TRecordBuffer GetActiveRecordBuffer();
  // Whether the stored row passes the filter and the master link.
  bool RowAccepted(std::size_t Row);
  bool MasterActive() const;

 private:
  struct Row {
    Integer Id = 0;
    std::vector<Byte> Data;
    std::vector<std::optional<std::string>> Blobs;
  };
  class TBlobStream;

  void CopyRowToBuffer(std::size_t Row, TRecordBuffer Buffer);
  std::vector<std::optional<std::string>>& BlobsOf(TRecordBuffer Buffer);
  Integer RowIdOf(TRecordBuffer Buffer) const;
  Integer IndexOfId(Integer Id) const;
  Integer FieldDefIndex(const TField* Field) const;
  void BuildFilter();
  Integer FindRow(const AnsiString& KeyFields, const Variant& KeyValues, TLocateOptions Options);
  void MasterChanged(TObject* Sender);
  void MasterDisabled(TObject* Sender);
  void RefilterAndFirst();

  std::vector<Row> FRows;
  std::unique_ptr<TMasterDataLink> FMasterLink;
  std::map<TRecordBuffer, std::vector<std::optional<std::string>>> FBufferBlobs;
  std::unique_ptr<TExprParser> FFilterExpr;
  std::vector<Variant> FMasterValues;
  // Per field definition: offset of its flag byte, its value size, blob.
  std::vector<Integer> FOffsets;
  std::vector<Integer> FSizes;
  std::vector<bool> FIsBlob;
  Integer FDataSize = 0;
  Integer FRecordSize = 0;
  Integer FNextId = 1;
  Integer FPos = -1;
  TRecordBuffer FFilterBuffer = nullptr;
  bool FOpen = false;

 public:
  static void DescribeClass(TClassBuilder<TVectorDataSet>& c);
};
