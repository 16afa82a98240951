#pragma once
// `TDataSource` connects a dataset to data links; `TDataLink` is what a
// control (or a detail dataset) holds to hear the dataset's events;
// `TFieldDataLink` follows one field for an edit control; `TMasterDataLink`
// drives a detail dataset from its master's current record;
// `TDetailDataLink` is the base of links that name the dataset they feed.
//
// Events flow dataset -> sources -> links. A link that shows several
// records (a grid) asks for BufferCount buffers; the dataset keeps as many
// as its largest link wants, and the link's window into them
// (FirstRecord .. FirstRecord + BufferCount - 1) follows the active record.
//
// Not thread-safe. Invariants: (1) a source is in its dataset's source list
// exactly when GetDataSet() is that dataset; (2) a link is in its source's
// link list exactly when GetDataSource() is that source.

#include <vector>

#include "platform/classes/component.h"
#include "platform/classes/delegate.h"
#include "platform/db/dataset.h"

class TDataLink;

using TDataChangeEvent = TDelegate<void(TObject* Sender, TField* Field)>;

class TDataSource : public TComponent {
  VELTO_CLASS(TDataSource, TComponent)

 public:
  explicit TDataSource(TComponent* AOwner);
  ~TDataSource() override;

  TDataSet* GetDataSet() const { return FDataSet; }
  // Refuses a dataset whose master chain leads back through this source
  // ("Circular datalinks are not allowed").
  void SetDataSet(TDataSet* Value);
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  bool AutoEdit = true;
  // dsInactive while disabled or without a dataset.
  TDataSetState GetState() const { return FState; }
  TDataSetState State() const { return FState; }
  // Whether DataSet is (at any depth) a detail of this source.
  bool IsLinkedTo(TDataSet* DataSet) const;
  // Puts the dataset into edit state when AutoEdit allows it.
  void Edit();

  TNotifyEvent OnStateChange;
  TDataChangeEvent OnDataChange;
  TNotifyEvent OnUpdateData;

  const std::vector<TDataLink*>& DataLinks() const { return FDataLinks; }
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent Event, intptr_t Info);
  void NotifyState();
  void AddDataLink(TDataLink* Link);
  void RemoveDataLink(TDataLink* Link);

  TDataSet* FDataSet = nullptr;
  std::vector<TDataLink*> FDataLinks;
  TDataSetState FState = dsInactive;
  bool FEnabled = true;

 public:
  static void DescribeClass(TClassBuilder<TDataSource>& c);
};

class TDataLink {
 public:
  TDataLink() = default;
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;
  virtual ~TDataLink();

  TDataSource* GetDataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* Value);
  TDataSet* GetDataSet() const { return FDataSource ? FDataSource->GetDataSet() : nullptr; }
  TDataSet* DataSet() const { return GetDataSet(); }
  bool Active() const { return FActive; }
  bool GetActive() const { return FActive; }
  bool Editing() const { return FEditing; }
  bool GetEditing() const { return FEditing; }
  bool ReadOnly = false;
  // The active record within this link's window, 0-based. Setting it only
  // switches the record the fields show (a window record; others are
  // ignored) without moving the dataset or telling anyone: put it back.
  Integer GetActiveRecord() const;
  void SetActiveRecord(Integer Value);
  Integer ActiveRecord() const { return GetActiveRecord(); }
  Integer GetBufferCount() const { return FBufferCount; }
  void SetBufferCount(Integer Value);
  Integer BufferCount() const { return FBufferCount; }
  // Records in this link's window.
  Integer GetRecordCount() const;
  Integer RecordCount() const { return GetRecordCount(); }
  Integer GetFirstRecord() const { return FFirstRecord; }
  bool Bof() const { return GetDataSet() && GetDataSet()->Bof(); }
  bool Eof() const { return GetDataSet() && GetDataSet()->Eof(); }
  // Starts editing through the source (AutoEdit) unless ReadOnly; answers
  // whether the link is editing now.
  bool Edit();
  Integer MoveBy(Integer Distance) { return GetDataSet() ? GetDataSet()->MoveBy(Distance) : 0; }
  // Has the link write its pending value (UpdateData).
  void UpdateRecord();
  virtual TDataSet* GetDetailDataSet() { return nullptr; }

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(Integer Distance) {
    (void)Distance;
    DataSetChanged();
  }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField** Field) { (void)Field; }
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* Field) { (void)Field; }
  virtual void UpdateData() {}
  bool Updating() const { return FUpdating; }

 private:
  friend class TDataSource;
  friend class TDataSet;
  void DataEvent(TDataEvent Event, intptr_t Info);
  void UpdateState();
  void SetActive(bool Value);
  void SetEditing(bool Value);
  // Keeps the window around the dataset's active record.
  void UpdateRange();

  TDataSource* FDataSource = nullptr;
  Integer FBufferCount = 1;
  Integer FFirstRecord = 0;
  bool FActive = false;
  bool FEditing = false;
  bool FUpdating = false;

 protected:
  // The field-data link narrows editing to its field.
  void SetEditingState(bool Value) { SetEditing(Value); }
  bool BaseEditing() const;
};

class TFieldDataLink : public TDataLink {
 public:
  TFieldDataLink() = default;

  TField* GetField() const { return FField; }
  TField* Field() const { return FField; }
  const AnsiString& GetFieldName() const { return FFieldName; }
  void SetFieldName(const AnsiString& Value);
  TComponent* Control = nullptr;
  bool CanModify() const;
  bool Edit();
  // The control changed its text: UpdateData will write it.
  void Modified() { FModified = true; }
  bool GetModified() const { return FModified; }
  // Drops the control's pending change and shows the record's value again.
  void Reset();

  TNotifyEvent OnDataChange;
  TNotifyEvent OnEditingChange;
  TNotifyEvent OnUpdateData;
  TNotifyEvent OnActiveChange;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void FocusControl(TField** Field) override;
  void LayoutChanged() override;
  void RecordChanged(TField* Field) override;
  void UpdateData() override;

 private:
  void UpdateField();
  void SetField(TField* Value);
  TField* FField = nullptr;
  AnsiString FFieldName;
  bool FModified = false;
};

class TDetailDataLink : public TDataLink {
 public:
  TDataSet* GetDetailDataSet() override { return nullptr; }
};

class TMasterDataLink : public TDetailDataLink {
 public:
  // DataSet is the detail dataset this link drives.
  explicit TMasterDataLink(TDataSet* DataSet) : FDetail(DataSet) {}

  const AnsiString& GetFieldNames() const { return FFieldNames; }
  void SetFieldNames(const AnsiString& Value);
  // The master's fields named in FieldNames (while active).
  const std::vector<TField*>& Fields() const { return FFields; }
  TDataSet* GetDetailDataSet() override { return FDetail; }

  TNotifyEvent OnMasterChange;
  TNotifyEvent OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* Field) override;

 private:
  TDataSet* FDetail;
  AnsiString FFieldNames;
  std::vector<TField*> FFields;
};
