/*
 * Connects datasets to the controls and detail datasets that follow them. A TDataSource caches its
 * dataset's state, or dsInactive when disabled or without one, and passes state changes and data
 * events on to its links. A TDataLink turns these into active and editing flags, a window of
 * FBufferCount rows over the dataset's buffers, and virtual callbacks. TFieldDataLink uses the
 * callbacks to tie one control to one field, and TMasterDataLink to make a detail dataset follow
 * its master's fields. Registration has two sides: SetDataSource on the link calls AddDataLink and
 * RemoveDataLink on the source, so these should not be called on their own.
 */
#include "platform/db/data_source.h"

#include <algorithm>

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

TDataSource::~TDataSource() {
  // Links outlive their source only as unlinked links.
  while (!FDataLinks.empty()) FDataLinks.back()->SetDataSource(nullptr);
  // Comes after the links are gone, because RemoveDataLink still uses FDataSet to recompute the
  // buffer count.
  if (FDataSet) FDataSet->RemoveDataSource(this);
  FDataSet = nullptr;
}

void TDataSource::DescribeClass(TClassBuilder<TDataSource>& c) {
  c.Property("AutoEdit", &TDataSource::AutoEdit).Default(true);
  c.Property("DataSet", &TDataSource::GetDataSet, &TDataSource::SetDataSet);
  c.Property("Enabled", &TDataSource::GetEnabled, &TDataSource::SetEnabled).Default(true);
  c.Property("OnStateChange", &TDataSource::OnStateChange);
  c.Property("OnDataChange", &TDataSource::OnDataChange);
  c.Property("OnUpdateData", &TDataSource::OnUpdateData);
}

void TDataSource::SetDataSet(TDataSet* Value) {
  if (Value == FDataSet) return;
  // Checked before anything changes, so a refused dataset leaves the old connection in place.
  if (IsLinkedTo(Value)) DatabaseError(db::SCircularDataLink, this);
  if (FDataSet) {
    FDataSet->RemoveDataSource(this);
    FDataSet->RemoveFreeNotification(this);
  }
  FDataSet = Value;
  if (FDataSet) {
    // Asks to be told when the dataset is destroyed; Notification then clears the pointer.
    FDataSet->FreeNotification(this);
    FDataSet->AddDataSource(this);
  }
  NotifyState();
}

void TDataSource::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  NotifyState();
}

bool TDataSource::IsLinkedTo(TDataSet* DataSet) const {
  // DataSet is linked to us when walking from it through its masters
  // reaches this source.
  int guard = 0;
  // The step limit ends the walk if the masters form a loop that does not pass through this
  // source; the answer is then false.
  while (DataSet && guard++ < 1000) {
    TDataSource* master = DataSet->GetDataSource();
    if (!master) return false;
    if (master == this) return true;
    DataSet = master->GetDataSet();
  }
  return false;
}

void TDataSource::Edit() {
  // FState is dsInactive while the source is disabled, so a disabled source does not start an
  // edit.
  if (AutoEdit && FState == dsBrowse && FDataSet) FDataSet->Edit();
}

void TDataSource::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FDataSet) {
    FDataSet = nullptr;
    NotifyState();
  }
}

// Works out the effective state and tells the handler and the links only when it differs from the
// cached one. FState is stored before the callbacks run, so a nested call that finds the same
// state returns at once.
void TDataSource::NotifyState() {
  const TDataSetState state = FEnabled && FDataSet ? FDataSet->GetState() : dsInactive;
  if (state == FState) return;
  FState = state;
  if (OnStateChange && !InState(csDestroying)) OnStateChange(this);
  // Iterates over a copy because a callback may attach or detach links, which would invalidate
  // iterators into FDataLinks.
  const std::vector<TDataLink*> links = FDataLinks;
  for (TDataLink* link : links) link->UpdateState();
}

void TDataSource::DataEvent(TDataEvent Event, intptr_t Info) {
  // Handled before the inactive test below, as this event is what brings an inactive source back
  // to life.
  if (Event == deUpdateState) {
    NotifyState();
    return;
  }
  if (FState == dsInactive) return;
  const std::vector<TDataLink*> links = FDataLinks;
  // Links hear of the event before the source's own handlers do.
  for (TDataLink* link : links) link->DataEvent(Event, Info);
  switch (Event) {
    case deFieldChange:
      if (OnDataChange) OnDataChange(this, reinterpret_cast<TField*>(Info));
      break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default:
      break;
  }
}

void TDataSource::AddDataLink(TDataLink* Link) {
  FDataLinks.push_back(Link);
  if (FDataSet) FDataSet->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* Link) {
  FDataLinks.erase(std::remove(FDataLinks.begin(), FDataLinks.end(), Link), FDataLinks.end());
  if (FDataSet) FDataSet->UpdateBufferCount();
}

// ---------------------------------------------------------------- TDataLink

TDataLink::~TDataLink() {
  // Detaches directly instead of through SetDataSource, which would run UpdateState and its
  // virtual callbacks on an object whose derived part is already destroyed.
  if (FDataSource) FDataSource->RemoveDataLink(this);
  FDataSource = nullptr;
}

void TDataLink::SetDataSource(TDataSource* Value) {
  if (Value == FDataSource) return;
  // Only a link that reports a detail dataset can close a circle: the new source must not itself
  // depend on that detail.
  if (TDataSet* detail = GetDetailDataSet(); detail && Value && Value->IsLinkedTo(detail))
    DatabaseError(db::SCircularDataLink);
  if (FDataSource) FDataSource->RemoveDataLink(this);
  FDataSource = Value;
  if (FDataSource) FDataSource->AddDataLink(this);
  UpdateState();
}

// Leaves ReadOnly out on purpose of its callers: UpdateState adds it, and TFieldDataLink adds
// CanModify, which also looks at the field.
bool TDataLink::BaseEditing() const {
  return FActive && FDataSource && (FDataSource->GetState() == dsEdit || FDataSource->GetState() == dsInsert);
}

void TDataLink::UpdateState() {
  const bool active = FDataSource && FDataSource->GetState() != dsInactive;
  // The active flag has to be set first, since BaseEditing reads it.
  SetActive(active);
  SetEditing(BaseEditing() && !ReadOnly);
}

void TDataLink::SetActive(bool Value) {
  if (Value == FActive) return;
  FActive = Value;
  if (Value) UpdateRange();
  else FFirstRecord = 0;
  ActiveChanged();
}

void TDataLink::SetEditing(bool Value) {
  if (Value == FEditing) return;
  FEditing = Value;
  EditingChanged();
}

// Moves the window as little as possible so that it contains the active record and stays within
// the dataset's buffers. With 5 rows, 10 buffers and active record 7, lo is 3 and hi is 5, so a
// first record of 0 becomes 3 and one of 4 stays.
void TDataLink::UpdateRange() {
  TDataSet* ds = GetDataSet();
  if (!ds || !FActive) return;
  const Integer active = ds->GetActiveRecord();
  Integer lo = active - FBufferCount + 1;
  if (lo < 0) lo = 0;
  Integer hi = ds->GetBufferCount() - FBufferCount;
  if (hi < 0) hi = 0;
  if (hi > active) hi = active;
  if (FFirstRecord < lo) FFirstRecord = lo;
  if (FFirstRecord > hi) FFirstRecord = hi;
}

Integer TDataLink::GetActiveRecord() const {
  TDataSet* ds = GetDataSet();
  if (!ds || !FActive) return 0;
  return ds->GetActiveRecord() - FFirstRecord;
}

// Value is a row of the window, not a buffer index: with FFirstRecord 3, row 2 selects buffer 5. A
// row without a loaded record leaves the selection unchanged.
void TDataLink::SetActiveRecord(Integer Value) {
  TDataSet* ds = GetDataSet();
  if (!ds || !FActive) return;
  // Only switches the buffer the fields read, so that a grid can paint the
  // records of its window: no cursor move, no scroll events and no
  // CheckBrowseMode (a move would post a pending edit while painting).
  // Callers put the old value back.
  const Integer index = Value + FFirstRecord;
  if (index < 0 || index >= ds->FRecordCount) return;
  ds->FActiveRecord = index;
}

void TDataLink::SetBufferCount(Integer Value) {
  if (Value < 1) Value = 1;
  if (Value == FBufferCount) return;
  FBufferCount = Value;
  // The dataset recomputes its buffers first, because UpdateRange takes its upper limit from their
  // count.
  if (TDataSet* ds = GetDataSet()) ds->UpdateBufferCount();
  UpdateRange();
}

Integer TDataLink::GetRecordCount() const {
  TDataSet* ds = GetDataSet();
  if (!ds || !FActive) return 0;
  // With 10 records loaded, the window starting at 8 and 5 rows, only 2 rows are filled.
  Integer n = ds->GetRecordCountInBuffers() - FFirstRecord;
  if (n > FBufferCount) n = FBufferCount;
  return n < 0 ? 0 : n;
}

bool TDataLink::Edit() {
  if (!ReadOnly && FDataSource) FDataSource->Edit();
  // The flag is not set here but through UpdateState when the source's state changes, so the
  // result tells whether editing really began.
  return FEditing;
}

void TDataLink::UpdateRecord() {
  // While the flag is set, DataEvent ignores field and record changes, so values written by
  // UpdateData do not come back and refresh the control in mid-update. It is cleared on an
  // exception too, or the link would stay deaf to later changes.
  FUpdating = true;
  try {
    UpdateData();
  } catch (...) {
    FUpdating = false;
    throw;
  }
  FUpdating = false;
}

void TDataLink::DataEvent(TDataEvent Event, intptr_t Info) {
  switch (Event) {
    case deFieldChange:
    case deRecordChange:
      if (!FUpdating) RecordChanged(reinterpret_cast<TField*>(Info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      Integer distance = 0;
      if (Event == deDataSetScroll) {
        // The buffers moved Info records on: keep showing the same records
        // where possible.
        const Integer before = FFirstRecord;
        FFirstRecord -= static_cast<Integer>(Info);
        UpdateRange();
        // The distance is how far the visible rows have to scroll. With Info 1, a window start
        // that goes from 3 to 2 gives 0, as the same records stay in view; one that is forced back
        // to 3 gives 1.
        distance = FFirstRecord - before + static_cast<Integer>(Info);
      } else {
        UpdateRange();
      }
      if (Event == deDataSetScroll) DataSetScrolled(distance);
      else if (Event == deLayoutChange) LayoutChanged();
      else DataSetChanged();
      break;
    }
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      FocusControl(reinterpret_cast<TField**>(Info));
      break;
    default:
      break;
  }
}

// ----------------------------------------------------------- TFieldDataLink

void TFieldDataLink::SetFieldName(const AnsiString& Value) {
  if (Value == FFieldName) return;
  FFieldName = Value;
  UpdateField();
}

void TFieldDataLink::SetField(TField* Value) {
  if (Value == FField) return;
  FField = Value;
  // Editing is worked out first because CanModify depends on the new field; then the control is
  // told to load its value.
  EditingChanged();
  RecordChanged(nullptr);
}

void TFieldDataLink::UpdateField() {
  TField* f = nullptr;
  // While the link is inactive or has no field name, the field is null and the control is
  // refreshed without one.
  if (Active() && !FFieldName.empty()) f = GetDataSet()->FieldByName(FFieldName);
  SetField(f);
}

bool TFieldDataLink::CanModify() const { return !ReadOnly && FField && FField->CanModify(); }

bool TFieldDataLink::Edit() {
  if (CanModify()) TDataLink::Edit();
  return Editing();
}

// A null field stands for the whole record, so the control reloads its value and its pending
// change is dropped.
void TFieldDataLink::Reset() { RecordChanged(nullptr); }

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange(Control);
}

void TFieldDataLink::EditingChanged() {
  SetEditingState(BaseEditing() && CanModify());
  if (OnEditingChange) OnEditingChange(Control);
}

void TFieldDataLink::FocusControl(TField** Field) {
  // The source hands the same pointer to its links in turn, so once it is cleared the later ones
  // find null and do nothing.
  if (Field && *Field && *Field == FField) *Field = nullptr;  // the control takes it
}

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::RecordChanged(TField* Field) {
  if (!Field || Field == FField) {
    if (OnDataChange) OnDataChange(Control);
    // Cleared after the handler, so a flag set while the control was being refilled does not
    // survive.
    FModified = false;
  }
}

void TFieldDataLink::UpdateData() {
  if (!FModified) return;
  if (FField && OnUpdateData) OnUpdateData(Control);
  // Reached only if the handler did not throw; after an exception the change still counts as
  // pending.
  FModified = false;
}

// ---------------------------------------------------------- TMasterDataLink

void TMasterDataLink::SetFieldNames(const AnsiString& Value) {
  if (Value == FFieldNames) return;
  FFieldNames = Value;
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  FFields.clear();
  if (Active()) {
    try {
      GetDataSet()->GetFieldList(FFields, FFieldNames);
    } catch (...) {
      // Drops a partly filled list, so that no later event uses only some of the link fields.
      FFields.clear();
      throw;
    }
  }
  if (FDetail && FDetail->GetActive() && !FDetail->InState(csDestroying)) {
    // The detail follows the master only while the link is active and has fields; otherwise it is
    // told that the master is disabled.
    if (Active() && !FFields.empty()) {
      if (OnMasterChange) OnMasterChange(FDetail);
    } else {
      if (OnMasterDisable) OnMasterDisable(FDetail);
    }
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (FDetail && (FDetail->GetState() == dsEdit || FDetail->GetState() == dsInsert)) FDetail->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* Field) {
  // In dsSetKey state the fields hold search values rather than a record, so the detail stays
  // where it is.
  if (!GetDataSource() || GetDataSource()->GetState() == dsSetKey) return;
  if (!FDetail || !FDetail->GetActive() || FFields.empty()) return;
  // A change to a single field matters only if it is one of the link fields; a null Field means
  // the whole record changed and passes.
  if (Field && std::find(FFields.begin(), FFields.end(), Field) == FFields.end()) return;
  if (OnMasterChange) OnMasterChange(FDetail);
}
