/*
 * Implements a dataset bound to one named table through a local cursor: index choice, key search,
 * ranges, master-detail links and whole-table operations. Searches and ranges share a set of key
 * buffers: a key edit switches to dsSetKey, posting it returns to dsBrowse, and GotoKey or
 * ApplyRange then hands the buffers to the cursor. A range is tied to the current index, so
 * ApplyIndex drops it and sets a master link's range anew. Copying, importing and restructuring
 * create the target table first and then move the rows through CopyDataSetRecords.
 */
#include "engine/components/abs_table.h"

#include "engine/components/abs_adv_defs.h"

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/copy_field_value.h"
#include "engine/foundation/temporary_name.h"
#include "engine/storage/constraint_manager.h"
#include "engine/storage/table_data.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/format.h"
#include "platform/rtl/random.h"

#include <cmath>
#include <cstring>
#include "engine/foundation/data_types.h"
#include "engine/storage/disk/table_lock_compatibility.h"
#include "engine/storage/index_manager.h"
#include "platform/db/db_error.h"

namespace {
// The exclusive lock an index is built under: tries, milliseconds apart.
constexpr Integer kExclusiveLockTries = 100, kExclusiveLockDelayMs = 50;

// Refuses definitions the engine cannot make a table of: a text or byte
// field without a size, a compressed BLOB without a mode of 1 to 9.
void CheckAdvFieldDefs(const TABSAdvFieldDefs& Defs, const AnsiString& TableName) {
  for (Integer i = 0; i < Defs.Count(); ++i) {
    const TABSAdvFieldDef& d = Defs.Items(i);
    const auto type = static_cast<TABSAdvancedFieldType>(d.DataType);
    if (IsStringOrBytesAdvancedType(type) && d.Size == 0)
      throw EABSException(30453, "Cannot create table '%s' with field: %s %s(%d)",
                          {TableName, d.Name, AnsiString(AdvancedTypeToName(type)), d.Size});
    // The mode counts only when an algorithm is chosen: algorithm 0 with mode 0 passes, algorithm
    // 1 with mode 0 or 10 is refused.
    if (IsBlobAdvancedType(type) && d.BlobCompressionAlgorithm != 0 &&
        (d.BlobCompressionMode < 1 || d.BlobCompressionMode > 9))
      throw EABSException(20257,
                          "Invalid BlobCompressionMode (must be in 1..9 range) for blob field '%s'. Cannot create "
                          "table '%s'",
                          {d.Name, TableName});
  }
}
}  // namespace

TABSTable::TABSTable(TComponent* AOwner)
    : TABSDataSet(AOwner), FMasterLink(std::make_unique<TMasterDataLink>(this)) {
  // These two events drive the detail side: a changed master sets a new range, a disabled one
  // removes it.
  FMasterLink->OnMasterChange = TNotifyEvent(this, &TABSTable::MasterChanged);
  FMasterLink->OnMasterDisable = TNotifyEvent(this, &TABSTable::MasterDisabled);
}

TABSTable::~TABSTable() {
  // An exception leaving a destructor would end the program, so a failing Close is swallowed.
  try {
    Close();
  } catch (...) {
  }
}

void TABSExportToSqlOptions::Assign(TPersistent* Source) {
  // The cast yields null for a null Source as well as for one of another class; both go to the
  // inherited Assign.
  auto* s = dynamic_cast<TABSExportToSqlOptions*>(Source);
  if (s == nullptr) {
    inherited::Assign(Source);
    return;
  }
  Structure = s->Structure;
  AddDropTable = s->AddDropTable;
  BlobSettings = s->BlobSettings;
  Data = s->Data;
  FieldNamesInInserts = s->FieldNamesInInserts;
  QuotedNames = s->QuotedNames;
}

void TABSExportToSqlOptions::DescribeClass(TClassBuilder<TABSExportToSqlOptions>& c) {
  c.Property("Structure", &TABSExportToSqlOptions::Structure).Default(true);
  c.Property("AddDropTable", &TABSExportToSqlOptions::AddDropTable).Default(true);
  c.Property("BlobSettings", &TABSExportToSqlOptions::BlobSettings).Default(false);
  c.Property("Data", &TABSExportToSqlOptions::Data).Default(false);
  c.Property("FieldNamesInInserts", &TABSExportToSqlOptions::FieldNamesInInserts).Default(false);
  c.Property("QuotedNames", &TABSExportToSqlOptions::QuotedNames).Default(false);
}

void TABSTable::DescribeClass(TClassBuilder<TABSTable>& c) {
  c.Property<bool>(
       "StoreDefs", [](const TABSTable& t) { return t.StoreDefs; }, [](TABSTable& t, const bool& v) { t.StoreDefs = v; })
      .Default(false);
  c.Property("IndexDefs", &TDataSet::GetIndexDefs, &TDataSet::SetIndexDefs).Stored(&TABSTable::DefsStored);
  c.Property("IndexFieldNames", &TABSTable::GetIndexFieldNames, &TABSTable::SetIndexFieldNames);
  c.Property("IndexName", &TABSTable::GetIndexName, &TABSTable::SetIndexName);
  c.Override("FieldDefs").Stored(&TABSTable::FieldDefsStored);
  c.Property("TableName", &TABSTable::GetTableName, &TABSTable::SetTableName);
  c.Property("Exclusive", &TABSTable::Exclusive).Default(false);
  // The value comes from a lookup in the database at each read, so it is not stored with the
  // component.
  c.Property("Exists", &TABSTable::Exists).Stored(false);
  c.Property("MasterFields", &TABSTable::GetMasterFields, &TABSTable::SetMasterFields);
  c.Property("MasterSource", &TABSTable::GetMasterSource, &TABSTable::SetMasterSource);
  c.Property("ExportToSqlOptions", &TABSTable::GetExportToSqlOptions, &TABSTable::SetExportToSqlOptions);
}

// Tells streaming whether IndexDefs is worth writing: StoreDefs must be on and the list must have
// entries. FieldDefsStored does the same for FieldDefs.
bool TABSTable::DefsStored() { return StoreDefs && GetIndexDefs()->GetCount() > 0; }
bool TABSTable::FieldDefsStored() { return StoreDefs && GetFieldDefs()->GetCount() > 0; }

void TABSTable::SetTemporary(bool Value) {
  // Turning the flag on also moves the component to the database TEMP, hence the demand for a
  // closed table. Turning it off does not bring the earlier database name back.
  CheckInactive();
  FTemporary = Value;
  if (Value) SetDatabaseName("TEMP");
}

void TABSTable::CheckTableName() const {
  if (FTableName.empty()) DatabaseError("Missing TableName property", this);
}

std::unique_ptr<TABSLocalCursor> TABSTable::CreateCursor() {
  CheckTableName();
  return std::make_unique<TABSLocalCursor>(&GetSession(), FTableName);
}

void TABSTable::SetTableName(const AnsiString& Value) {
  // The same name is accepted even while the table is open, and the definitions already read are
  // kept.
  if (Value == FTableName) return;
  CheckInactive();
  FTableName = Value;
  // CreateCursor binds a cursor to the table name it finds, so the one made for the old name
  // cannot serve the new table.
  FCursor.reset();
  GetFieldDefs()->Updated = false;
  // The engine settings read belong to the table left.
  FAdvFieldDefs.Clear();
  FRestructureFieldDefs.Clear();
  FAdvIndexDefs.Clear();
  FRestructureIndexDefs.Clear();
}

void TABSTable::InternalOpen() {
  // The cursor must have the setting before the inherited open uses it.
  EnsureCursor().Exclusive = Exclusive;
  // The master range waits for the index it is set on.
  FOpeningCursor = true;
  // While FOpeningCursor is set, OpenRestrictions returns at once. It is reset on both ways out,
  // since a flag left set would keep the master range from being applied later. ApplyIndex then
  // calls OpenRestrictions with the index in place.
  try {
    inherited::InternalOpen();
  } catch (...) {
    FOpeningCursor = false;
    throw;
  }
  FOpeningCursor = false;
  ApplyIndex();
}

void TABSTable::ApplyIndex() {
  if (!IsCursorOpen()) return;
  // A range belongs to the index it was set on.
  FCursor->CancelRange();
  // The requested and the current range are cleared together. SetCursorRange compares the two
  // pairs, and a current pair left filled would make an equal new range look as if it were already
  // applied.
  for (TKeyIndex k : {kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd})
    if (GetKeyBuffer(k) != nullptr) ClearKeyBuffer(GetKeyBuffer(k));
  // At most one of the two is filled, as each setter empties the other. An empty index name skips
  // the existence check and is handed to the cursor as it is.
  if (!FIndexFieldNames.empty()) {
    FCursor->SetIndexFieldNames(FIndexFieldNames);
  } else {
    if (!FIndexName.empty() && FCursor->IndexDefs.GetIndexDefByName(FIndexName) == nullptr)
      DatabaseErrorFmt("Index '%s' not found", {FIndexName});
    FCursor->SetIndexName(FIndexName);
  }
  // Must come before OpenRestrictions, which reaches the key fields through GetIndexField and this
  // map.
  BuildIndexFieldMap();
  FCursor->ResetRecordBitmap();
  FCursor->SetToBegin();
  OpenRestrictions();
}

void TABSTable::SetIndexName(const AnsiString& Value) {
  // The name alone does not decide. With IndexFieldNames set, FIndexName is empty, and assigning
  // "" must still clear the field list and apply the change.
  if (Value == FIndexName && FIndexFieldNames.empty()) return;
  if (GetActive()) CheckBrowseMode();
  FIndexName = Value;
  FIndexFieldNames.clear();
  if (GetActive()) {
    ApplyIndex();
    First();
  }
}

void TABSTable::SetIndexFieldNames(const AnsiString& Value) {
  if (Value == FIndexFieldNames && FIndexName.empty()) return;
  if (GetActive()) CheckBrowseMode();
  FIndexFieldNames = Value;
  FIndexName.clear();
  if (GetActive()) {
    ApplyIndex();
    First();
  }
}

// --- provider interface ------------------------------------------------------

void TABSTable::PSSetCommandText(const AnsiString& Text) {
  if (!Text.empty()) SetTableName(Text);
}

TIndexDefs* TABSTable::PSGetIndexDefs() {
  GetIndexDefs()->Update();
  return GetIndexDefs();
}

// Looks for the index in this order: the one named, the one over IndexFieldNames, the first
// primary, the first unique. A name or field list that finds nothing falls through to the later
// steps instead of failing. The result is a copy owned by the caller, or null when no index fits.
std::unique_ptr<TIndexDef> TABSTable::PSGetDefaultOrder() {
  TIndexDefs* defs = PSGetIndexDefs();
  const TIndexDef* found = nullptr;
  if (!FIndexName.empty()) {
    const Integer at = defs->IndexOf(FIndexName);
    if (at >= 0) found = defs->GetItem(at);
  } else if (!FIndexFieldNames.empty()) {
    found = defs->GetIndexForFields(FIndexFieldNames, false);
  }
  for (Integer i = 0; i < defs->GetCount() && found == nullptr; ++i)
    if ((defs->GetItem(i)->Options & ixPrimary) != 0) found = defs->GetItem(i);
  for (Integer i = 0; i < defs->GetCount() && found == nullptr; ++i)
    if ((defs->GetItem(i)->Options & ixUnique) != 0) found = defs->GetItem(i);
  if (found == nullptr) return nullptr;
  auto copy = std::make_unique<TIndexDef>(nullptr);
  copy->Assign(const_cast<TIndexDef*>(found));
  return copy;
}

// Takes the inherited answer if there is one, then the first unique or primary index whose fields
// are all shown, and at last joins all field names, so that a row is identified by its whole
// content. If the table does not exist the answer stays empty.
AnsiString TABSTable::PSGetKeyFields() {
  AnsiString keys = inherited::PSGetKeyFields();
  if (!keys.empty() || !Exists()) return keys;
  TIndexDefs* defs = PSGetIndexDefs();
  GetFieldDefs()->Update();
  // The dataset's fields, or while closed those it would show.
  auto shown = [this](const AnsiString& Name) {
    return GetActive() ? FindField(Name) != nullptr : FieldDefExists(*GetFieldDefs(), Name);
  };
  for (Integer i = 0; i < defs->GetCount(); ++i) {
    const TIndexDef* d = defs->GetItem(i);
    if ((d->Options & (ixUnique | ixPrimary)) == 0) continue;
    TStringList fields;
    SplitFieldList(d->Fields, fields);
    // An index without fields starts as false; otherwise the loop would not run and an empty key
    // would be returned.
    bool all = fields.GetCount() > 0;
    for (Integer k = 0; k < fields.GetCount() && all; ++k) all = shown(fields.Get(k));
    if (all) return d->Fields;
  }
  for (Integer i = 0; i < GetFieldDefs()->GetCount(); ++i)
    keys += (i ? ";" : "") + static_cast<TFieldDef*>(GetFieldDefs()->GetItem(i))->GetName();
  return keys;
}

// Null or empty Params drop the range of an open table. Otherwise the same values are set as range
// start and range end, leaving the rows whose key equals them: one unnamed parameter 5 over an
// index on A gives A from 5 to 5.
void TABSTable::PSSetParams(TParams* Params) {
  if (Params == nullptr || Params->GetCount() == 0) {
    if (GetActive()) CancelRange();
    return;
  }
  Open();
  auto setKey = [&](TKeyIndex Key) {
    SetKeyBuffer(Key, true);
    try {
      for (Integer i = 0; i < Params->GetCount(); ++i) {
        const TParam* p = Params->GetItem(i);
        // An unnamed parameter goes to the index field at its own position in Params, and named
        // ones before it count: unnamed at i = 1 means the second index field.
        TField* f = p->GetName().empty() ? GetIndexField(i) : FieldByName(p->GetName());
        if (p->IsNull()) f->Clear();
        else f->SetValue(p->GetValue());
      }
    } catch (...) {
      // Brings back the key saved in kiSave and leaves dsSetKey, so a value that fails to convert
      // does not leave the dataset in the middle of a key edit.
      PostKeyBuffer(false);
      throw;
    }
    PostKeyBuffer(true);
  };
  setKey(kiRangeStart);
  setKey(kiRangeEnd);
  ApplyRange();
}

AnsiString TABSTable::GetIndexNameForFields(const AnsiString& Fields, const AnsiString& DescFields,
                                            const AnsiString& CaseInsFields) {
  if (!IsCursorOpen()) throw EABSException(10311, "Nil pointer occured");
  return FCursor->GetIndexNameForFields(Fields, DescFields, CaseInsFields);
}

void TABSTable::SetIndexByFields(const TStrings& Fields, const TStrings& Directions, const TStrings& CaseOptions) {
  if (!IsCursorOpen()) throw EABSException(10319, "Nil pointer occured");
  AnsiString fields, desc, caseIns;
  for (Integer i = 0; i < Fields.GetCount(); ++i) {
    fields += (i ? ";" : "") + Fields.Get(i);
    // Directions and CaseOptions may be shorter than Fields; fields beyond their end count as
    // ascending and case-sensitive. Fields A, B with Directions ASC, DESC give "A;B" and "B".
    if (i < Directions.GetCount() && AnsiSameText(Directions.Get(i), "DESC"))
      desc += (desc.empty() ? "" : ";") + Fields.Get(i);
    if (i < CaseOptions.GetCount() && AnsiSameText(CaseOptions.Get(i), "NO_CASE"))
      caseIns += (caseIns.empty() ? "" : ";") + Fields.Get(i);
  }
  SetIndexName(FCursor->GetIndexNameForFields(fields, desc, caseIns));
}

// --- keys and ranges ---------------------------------------------------------

void TABSTable::SetKeyBuffer(TKeyIndex Index, bool Clear) {
  // Starts a key edit. The buffer is first copied to kiSave, from which PostKeyBuffer(false)
  // restores it. There is a single save buffer, so CheckBrowseMode has to settle a pending edit
  // before it is overwritten.
  if (!IsCursorOpen()) throw EABSException(10286, "Nil pointer occured");
  CheckBrowseMode();
  FKeyBuffer = GetKeyBuffer(Index);
  std::memcpy(GetKeyBuffer(kiSave), FKeyBuffer, static_cast<size_t>(KeyBufferSize()));
  if (Clear) ClearKeyBuffer(FKeyBuffer);
  SetState(dsSetKey);
  SetModified(KeyModified(FKeyBuffer) != 0);
  DataEvent(deDataSetChange, 0);
}

void TABSTable::PostKeyBuffer(bool Commit) {
  if (!IsCursorOpen()) throw EABSException(10288, "Nil pointer occured");
  DataEvent(deCheckBrowseMode, 0);
  // The mark decides whether the buffer counts later: a key posted without a change to it stays at
  // 0, and SetCursorRange then passes null for that side.
  if (Commit) KeyModified(FKeyBuffer) = GetModified() ? 1 : 0;
  else std::memcpy(FKeyBuffer, GetKeyBuffer(kiSave), static_cast<size_t>(KeyBufferSize()));
  SetState(dsBrowse);
  DataEvent(deDataSetChange, 0);
}

void TABSTable::Post() {
  if (GetState() != dsSetKey) {
    inherited::Post();
    return;
  }
  // Lets the data-aware controls write their pending text into the key fields before the key is
  // kept.
  UpdateRecord();
  PostKeyBuffer(true);
}

void TABSTable::Cancel() {
  // A key edit given up leaves the key as it was.
  if (GetState() == dsSetKey) PostKeyBuffer(false);
  else inherited::Cancel();
}

void TABSTable::SetKey() { SetKeyBuffer(kiLookup, true); }
void TABSTable::SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }
void TABSTable::SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }

bool TABSTable::GotoKey() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  TABSLocalCursor& c = *FCursor;
  const Byte* key = GetKeyBuffer(kiLookup);
  // The cursor searches by its own key buffer, so the lookup key is copied there along with the
  // number of index fields that take part.
  std::memcpy(c.KeyBuffer, key, static_cast<size_t>(c.RecordBufferSize));
  c.KeyFieldCount = EffectiveKeyFieldCount(key);
  // A failed search may leave the cursor elsewhere, so its position is put back. The dataset is
  // not resynchronised then, and its current row stays.
  const TABSCursorPosition saved = c.SavePosition();
  const bool found = c.GotoKey(false);
  if (!found) {
    c.RestorePosition(saved);
    return false;
  }
  // rmExact makes Resync raise an error instead of settling on a neighbouring row; rmCenter places
  // the found row in the middle of the buffered ones.
  Resync((1 << rmExact) | (1 << rmCenter));
  DoAfterScroll();
  return true;
}

bool TABSTable::FindKey(const std::vector<Variant>& KeyValues) {
  CheckBrowseMode();
  SetKeyBuffer(kiLookup, true);
  try {
    // Values are matched with the index fields from the first on. More values than index fields
    // make GetIndexField raise, and the catch restores the earlier lookup key.
    for (size_t i = 0; i < KeyValues.size(); ++i) {
      TField* f = GetIndexField(static_cast<Integer>(i));
      if (VarIsNull(KeyValues[i]) || VarIsEmpty(KeyValues[i])) f->Clear();
      else f->SetValue(KeyValues[i]);
    }
    // Fewer values than index fields search by the leading ones: over an index A;B;C the values 1,
    // 2 give a count of 2, and C takes no part.
    SetKeyFieldCount(FKeyBuffer, static_cast<Cardinal>(KeyValues.size()));
  } catch (...) {
    PostKeyBuffer(false);
    throw;
  }
  PostKeyBuffer(true);
  return GotoKey();
}

bool TABSTable::SetCursorRange() {
  Byte* start = GetKeyBuffer(kiRangeStart);
  Byte* end = GetKeyBuffer(kiRangeEnd);
  Byte* curStart = GetKeyBuffer(kiCurRangeStart);
  Byte* curEnd = GetKeyBuffer(kiCurRangeEnd);
  const size_t n = static_cast<size_t>(KeyBufferSize());
  // Whole buffers are compared, marks included, so a change of KeyExclusive alone also counts as a
  // new range. False tells ApplyRange that it need not move to the first row.
  if (std::memcmp(start, curStart, n) == 0 && std::memcmp(end, curEnd, n) == 0) return false;
  std::memcpy(curStart, start, n);
  std::memcpy(curEnd, end, n);
  // With neither side set there is no range at all, so the cursor's range is cancelled rather than
  // set with two nulls.
  if (KeyModified(curStart) == 0 && KeyModified(curEnd) == 0) {
    FCursor->CancelRange();
  } else {
    FCursor->SetRange(KeyModified(curStart) ? curStart : nullptr, KeyModified(curEnd) ? curEnd : nullptr,
                      KeyExclusive(curStart) != 0, KeyExclusive(curEnd) != 0, EffectiveKeyFieldCount(curStart),
                      EffectiveKeyFieldCount(curEnd));
  }
  return true;
}

void TABSTable::ApplyRange() {
  CheckBrowseMode();
  if (SetCursorRange()) First();
}

void TABSTable::CancelRange() {
  CheckBrowseMode();
  // Aligns the cursor with the dataset's active row, so that the Resync below stays on that row
  // once the range is gone.
  UpdateCursorPos();
  Byte* curStart = GetKeyBuffer(kiCurRangeStart);
  Byte* curEnd = GetKeyBuffer(kiCurRangeEnd);
  if (!FCursor->IsRangeSet() && KeyModified(curStart) == 0 && KeyModified(curEnd) == 0) return;
  // Only the current pair is cleared. The requested start and end keep their values, so a later
  // ApplyRange sees a difference and sets the range again.
  ClearKeyBuffer(curStart);
  ClearKeyBuffer(curEnd);
  FCursor->CancelRange();
  Resync(0);
}

TField* TABSTable::GetIndexField(Integer Index) {
  if (Index < 0 || Index >= GetIndexFieldCount()) DatabaseError("Field index out of range", this);
  // The map holds field numbers counted from 1, hence the no - 1 below: number 3 is the definition
  // at position 2. FieldByNumber finds nothing when the dataset has no field object for that
  // column.
  const Integer no = FIndexFieldMap[static_cast<size_t>(Index)];
  TField* f = FieldByNumber(no);
  if (f == nullptr)
    DatabaseErrorFmt("Cannot access index field '%s'", {Cur()->VisibleFieldDefs.GetFieldDef(no - 1)->Name}, this);
  return f;
}

void TABSTable::SetIndexField(Integer Index, TField* Value) { GetIndexField(Index)->Assign(Value); }

// --- master-detail -----------------------------------------------------------

void TABSTable::SetMasterSource(TDataSource* Value) {
  if (Value == FMasterLink->GetDataSource()) return;
  // A source that depends on this table would close a circle in which each change sets off the
  // next.
  if (Value != nullptr && (Value->GetDataSet() == this || IsLinkedTo(Value)))
    DatabaseError(db::SCircularDataLink, this);
  // The free notification moves along with the link, so that Notification can clear the link if
  // the data source is destroyed before this table.
  if (TDataSource* old = FMasterLink->GetDataSource()) old->RemoveFreeNotification(this);
  FMasterLink->SetDataSource(Value);
  if (Value != nullptr) Value->FreeNotification(this);
}

void TABSTable::SetMasterFields(const AnsiString& Value) { FMasterLink->SetFieldNames(Value); }

void TABSTable::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent != nullptr && AComponent == FMasterLink->GetDataSource())
    FMasterLink->SetDataSource(nullptr);
}

// Fills the range start from the master's fields, matched with the index fields by position, and
// copies it to the range end: a master value of 7 gives the range 7 to 7. Nothing reaches the
// cursor yet; callers go on with ApplyRange or SetCursorRange.
void TABSTable::SetLinkRanges(const std::vector<TField*>& MasterFields) {
  const bool modified = GetModified();
  // Fields can be assigned to the key buffer only in this state. State and modified mark are put
  // back on both ways out, so filling the range does not show as an edit.
  const TDataSetState state = SetTempState(dsSetKey);
  Byte* start = GetKeyBuffer(kiRangeStart);
  FKeyBuffer = start;
  try {
    ClearKeyBuffer(start);
    // Set by hand, since PostKeyBuffer is not used here; with 0 SetCursorRange would take the
    // start as not given.
    KeyModified(start) = 1;
    for (size_t i = 0; i < MasterFields.size(); ++i) GetIndexField(static_cast<Integer>(i))->Assign(MasterFields[i]);
    SetKeyFieldCount(start, static_cast<Cardinal>(MasterFields.size()));
  } catch (...) {
    RestoreState(state);
    SetModified(modified);
    throw;
  }
  std::memcpy(GetKeyBuffer(kiRangeEnd), start, static_cast<size_t>(KeyBufferSize()));
  RestoreState(state);
  SetModified(modified);
}

void TABSTable::MasterChanged(TObject*) {
  // Settles a pending edit of the detail table before its range moves to another master row.
  CheckBrowseMode();
  SetLinkRanges(FMasterLink->Fields());
  ApplyRange();
}

void TABSTable::MasterDisabled(TObject*) { CancelRange(); }

void TABSTable::OpenRestrictions() {
  if (FOpeningCursor || !FMasterLink->Active() || FMasterLink->Fields().empty() ||
      GetKeyBuffer(kiRangeStart) == nullptr)
    return;
  SetLinkRanges(FMasterLink->Fields());
  // Unlike ApplyRange this neither checks the browse mode nor moves to the first row; it only
  // gives the cursor its range.
  SetCursorRange();
}

void TABSTable::DoOnNewRecord() {
  // The key values are taken from the master before the inherited call raises OnNewRecord, so a
  // handler sees them and may change them. Without them the new row would fall outside the
  // master's range.
  if (FMasterLink->Active() && !FMasterLink->Fields().empty()) {
    const auto& masters = FMasterLink->Fields();
    for (size_t i = 0; i < masters.size(); ++i) GetIndexField(static_cast<Integer>(i))->Assign(masters[i]);
  }
  inherited::DoOnNewRecord();
}

bool TABSTable::Exists() {
  // No database name simply means no table, whereas a missing table name raises an error in the
  // next line.
  if (GetDatabaseName().empty()) return false;
  CheckTableName();
  TDBFlagHold hold(this, dbfTable);
  return GetSession().TableExists(FTableName);
}

void TABSTable::CheckNotInTransaction(Integer Code, const char* Operation) {
  ::CheckNotInTransaction(GetSession(), Code, Operation);
}

void TABSTable::CreateTable() {
  CheckInactive();
  CheckTableName();
  TFieldDefs& defs = *GetFieldDefs();
  // Field objects without a definition add one. Calculated and lookup fields are passed over, as
  // they have no column in the table.
  for (Integer i = 0; i < FieldCount(); ++i) {
    TField* f = GetFields().GetField(i);
    if (f->GetFieldKind() == fkData && !FieldDefExists(defs, f->GetFieldName()))
      defs.Add(f->GetFieldName(), f->GetDataType(), f->GetSize(), f->Required);
  }
  // The dataset's advanced definitions when it holds any (read from a
  // table, or set for the engine's settings), else those of FieldDefs.
  TABSAdvFieldDefs fields;
  if (FAdvFieldDefs.Count() == 0) {
    for (Integer i = 0; i < defs.GetCount(); ++i) {
      TFieldDef* d = static_cast<TFieldDef*>(defs.GetItem(i));
      // The text form of a GUID has 32 digits, 4 hyphens and 2 braces, which makes 38 characters.
      if (d->GetDataType() == ftGuid) d->SetSize(38);
    }
    FieldDefsToAdvFieldDefs(defs, fields);
  } else {
    PrepareAdvFieldDefs(FAdvFieldDefs);
    AdvFieldDefsToFieldDefs(FAdvFieldDefs, defs);
    fields.Assign(FAdvFieldDefs);
  }
  CheckAdvFieldDefs(fields, FTableName);
  TABSAdvIndexDefs indexes;
  if (FAdvIndexDefs.Count() == 0) {
    IndexDefsToAdvIndexDefs(*GetIndexDefs(), indexes);
  } else {
    AdvIndexDefsToIndexDefs(FAdvIndexDefs, *GetIndexDefs());
    indexes.CopyFrom(FAdvIndexDefs, false);
  }
  TDBFlagHold hold(this, dbfTable);
  TABSLocalCursor& c = EnsureCursor();
  // The indexes are checked against the fields, and the key constraints
  // come from the indexes.
  AdvFieldDefsToEngineDefs(fields, TABSIndexDefs(), true, c.NewFieldDefs, c.NewConstraintDefs);
  AdvIndexDefsToEngineIndexDefs(indexes, c.NewFieldDefs, c.NewIndexDefs);
  AdvFieldDefsToEngineDefs(fields, c.NewIndexDefs, FTemporary, c.NewFieldDefs, c.NewConstraintDefs);
  // RestructureTable recognises this code when its new table is refused and raises the error under
  // its own operation's name, so the number must stay the same in both places.
  CheckNotInTransaction(20182, "CreateTable");
  c.CreateTable();
}

void TABSTable::DeleteTable() {
  // Closes the table itself, where CreateTable and RenameTable insist on finding it closed.
  Close();
  CheckTableName();
  TDBFlagHold hold(this, dbfTable);
  CheckNotInTransaction(20183, "DeleteTable");
  EnsureCursor().DeleteTable();
}

void TABSTable::EmptyTable() {
  if (GetActive()) {
    // On an open table the running cursor does the work, and First then brings the dataset's
    // buffers in line with the emptied table.
    CheckBrowseMode();
    FCursor->EmptyTable();
    First();
  } else {
    TDBFlagHold hold(this, dbfTable);
    EnsureCursor().EmptyTable();
  }
}

void TABSTable::RenameTable(const AnsiString& NewTableName) {
  CheckInactive();
  CheckTableName();
  TDBFlagHold hold(this, dbfTable);
  CheckNotInTransaction(20181, "RenameTable");
  EnsureCursor().RenameTable(NewTableName);
  // Assigned directly, as SetTableName would drop the cursor and clear the definitions read. If
  // the rename fails, this line is not reached and the old name stays.
  FTableName = NewTableName;
}

// Works on an open or a closed table; a cursor opened here is closed again on each way out. The
// exclusive lock is tried up to 100 times, 50 ms apart, so a table in use elsewhere can hold the
// call for about five seconds before error 20228.
void TABSTable::AddIndex(const AnsiString& Name, const AnsiString& Fields, TIndexOptions Options,
                         const AnsiString& DescFields, const AnsiString& CaseInsFields) {
  GetFieldDefs()->Update();
  TDBFlagHold hold(this, dbfIndexList);
  if (GetActive()) CheckBrowseMode();
  TABSLocalCursor& c = EnsureCursor();
  const bool wasOpen = c.IsOpen();
  if (!wasOpen) c.OpenTable();
  try {
    if (Name.empty()) throw EABSException(20046, "Invalid index name '%s'", {Name});
    if (Fields.empty()) throw EABSException(20047, "Cannot find index field '%s'", {Fields});
    CheckNotInTransaction(20175, "AddIndex");
    TABSIndexDef def;
    BuildIndexDef(def, Name, Fields, c.FieldDefs, "", CaseInsFields, DescFields, false, Options);
    c.InitFieldDefs();
    // Other programs' cursors must not read the table while its index is
    // built.
    if (!c.LockTable(ltExclusive, kExclusiveLockDelayMs, kExclusiveLockTries))
      throw EABSException(20228, "Cannot access table '%s' in exclusive mode. Probably the table is open by another user",
                          {FTableName});
    try {
      c.AddIndex(def);
    } catch (...) {
      c.UnlockTable(ltExclusive, 0);
      throw;
    }
    c.UnlockTable(ltExclusive, 0);
  } catch (...) {
    if (!wasOpen) c.CloseTable();
    throw;
  }
  if (!wasOpen) c.CloseTable();
  // Marks the list as out of date, so that the next Update reads it again with the new index.
  GetIndexDefs()->Updated = false;
}

void TABSTable::DeleteIndex(const AnsiString& Name) {
  TDBFlagHold hold(this, dbfIndexList);
  CheckNotInTransaction(20177, "DeleteIndex");
  TABSLocalCursor& c = EnsureCursor();
  const bool wasOpen = c.IsOpen();
  if (!wasOpen) c.OpenTable();
  c.DeleteIndex(Name);
  if (!wasOpen) c.CloseTable();
  GetIndexDefs()->Updated = false;
}

// One reading of the cursor's indexes fills three lists: the advanced definitions, the dataset's
// IndexDefs, and a separate copy that RestructureTable builds its new table from.
void TABSTable::UpdateIndexDefs() {
  TDBFlagHold hold(this, dbfIndexList);
  TABSLocalCursor& c = EnsureCursor();
  const bool wasOpen = c.IsOpen();
  if (!wasOpen) c.OpenTable();
  try {
    EngineIndexDefsToAdvIndexDefs(c.GetIndexDefs(), FAdvIndexDefs);
    AdvIndexDefsToIndexDefs(FAdvIndexDefs, *GetIndexDefs());
    FRestructureIndexDefs.CopyFrom(FAdvIndexDefs, true);
  } catch (...) {
    if (!wasOpen) c.CloseTable();
    throw;
  }
  // Set only after the reading succeeded; after a failure the list is not marked as up to date.
  GetIndexDefs()->Updated = true;
  if (!wasOpen) c.CloseTable();
}

void TABSTable::RenameField(const AnsiString& OldName, const AnsiString& NewName) {
  CheckInactive();
  CheckTableName();
  TDBFlagHold hold(this, dbfTable);
  CheckNotInTransaction(20179, "RenameField");
  TABSLocalCursor& c = EnsureCursor();
  // Nobody else may read the table while its field changes name.
  c.Exclusive = true;
  try {
    c.OpenTable();
  } catch (...) {
    // The cursor outlives this call, so the forced exclusive mode is taken back to the component's
    // own setting on each way out.
    c.Exclusive = Exclusive;
    throw;
  }
  try {
    c.RenameField(OldName, NewName);
  } catch (...) {
    c.CloseTable();
    c.Exclusive = Exclusive;
    throw;
  }
  c.CloseTable();
  c.Exclusive = Exclusive;
  GetFieldDefs()->Updated = false;
}

// Reports progress through the component's copy events; CopyTableWith reports to a function of the
// caller instead. Both share CopyTableImpl.
bool TABSTable::CopyTable(const AnsiString& DestTableName, AnsiString& Log, Integer StartPercent, Integer EndPercent,
                          bool CopyIndexes, bool Overwrite, bool IgnoreErrors, const AnsiString& DestPassword,
                          const AnsiString& DestDatabaseFileName, bool& Continue) {
  TDBFlagHold hold(this, dbfTable);
  const bool silent = GetDatabase() != nullptr && GetDatabase()->SilentMode;
  return CopyTableImpl(DestTableName, Log, StartPercent, EndPercent, CopyIndexes, Overwrite, IgnoreErrors,
                       DestPassword, DestDatabaseFileName, Continue,
                       ProgressHandlersFor(this, BeforeCopy, OnCopyProgress, AfterCopy, silent, "Copy Table..."));
}

bool TABSTable::CopyTableWith(const AnsiString& DestTableName, AnsiString& Log, Integer StartPercent,
                              Integer EndPercent, bool CopyIndexes, bool Overwrite, bool IgnoreErrors,
                              const AnsiString& DestPassword, const AnsiString& DestDatabaseFileName, bool& Continue,
                              const std::function<void(Integer PercentDone, bool& Continue)>& Progress) {
  TABSProgressHandlers handlers;
  handlers.Progress = Progress;
  return CopyTableImpl(DestTableName, Log, StartPercent, EndPercent, CopyIndexes, Overwrite, IgnoreErrors,
                       DestPassword, DestDatabaseFileName, Continue, handlers);
}

namespace {
// Raises Code with Text, or, with IgnoreErrors, logs it.
bool RefuseCopy(bool IgnoreErrors, AnsiString& Log, Integer Code, const AnsiString& Text) {
  if (!IgnoreErrors) throw EABSException(Code, Text);
  Log += Text + "\r\n";
  return false;
}
}  // namespace

bool TABSTable::CopyTableImpl(const AnsiString& DestTableName, AnsiString& Log, Integer StartPercent,
                              Integer EndPercent, bool CopyIndexes, bool Overwrite, bool IgnoreErrors,
                              const AnsiString& DestPassword, const AnsiString& DestDatabaseFileName, bool& Continue,
                              const TABSProgressHandlers& Handlers) {
  CheckTableName();
  const bool wasOpen = GetActive();
  TBookmark position;
  if (wasOpen) {
    CheckBrowseMode();
    // An empty table has no row to mark; position then stays empty and restore does not try to go
    // back.
    if (!IsEmpty()) position = GetBookmark();
  }
  Open();
  std::unique_ptr<TABSDatabase> destDb;
  AnsiString destName = GetDatabaseName();
  // Brings the source back to the state it was found in and releases the second database. The
  // destination table lives in an inner block, so it is destroyed before destDb, on which it
  // depends.
  auto restore = [&] {
    if (wasOpen) {
      if (!position.empty() && BookmarkValid(position)) GotoBookmark(position);
    } else {
      Close();
    }
    destDb.reset();
  };
  try {
    // A destination file is opened as a second database under a temporary name in the same
    // session, where dest finds it by that name. A memory name leads to MEMORY, and an empty one
    // stays in the source's database.
    if (!DestDatabaseFileName.empty() && !IsMemoryDatabaseName(DestDatabaseFileName)) {
      destDb = std::make_unique<TABSDatabase>(nullptr);
      destDb->SetSessionName(GetSessionName());
      destName = MakeTemporaryName("TempDb");
      destDb->SetDatabaseName(destName);
      destDb->SetDatabaseFileName(DestDatabaseFileName);
      destDb->Password = DestPassword;
      destDb->SilentMode = true;
      destDb->Open();
    } else if (IsMemoryDatabaseName(DestDatabaseFileName)) {
      destName = "MEMORY";
    }
    // Must come before the Overwrite branch, which would delete the source when both names are the
    // same.
    if (AnsiSameText(destName, GetDatabaseName()) && AnsiSameText(DestTableName, FTableName)) {
      const bool r = RefuseCopy(IgnoreErrors, Log, 30447,
                                Format("Cannot copy table '%s.%s' into it self", {GetDatabaseName(), FTableName}));
      restore();
      return r;
    }
    if (Handlers.Before) Handlers.Before();
    bool ok = true;
    try {
      TABSTable dest(nullptr);
      dest.SetSessionName(GetSessionName());
      dest.SetDatabaseName(destName);
      dest.SetTableName(DestTableName);
      if (dest.Exists()) {
        // RefuseCopy either raises or, with IgnoreErrors, logs and returns false. In the second
        // case creating and copying are skipped, while After and restore still run.
        if (!Overwrite) {
          ok = RefuseCopy(IgnoreErrors, Log, 30448, Format("Table '%s.%s' already exists", {destName, DestTableName}));
        } else {
          dest.DeleteTable();
        }
      }
      if (ok) {
        try {
          TDBFlagHold hold(&dest, dbfTable);
          TABSLocalCursor& target = dest.EnsureCursor();
          TABSLocalCursor& source = *Cur();
          // The engine's own definitions carry what the dataset's cannot:
          // defaults, limits, autoincrement settings, BLOB compression.
          target.NewFieldDefs.Assign(source.FieldDefs);
          target.NewIndexDefs.Clear();
          target.NewConstraintDefs.Clear();
          if (CopyIndexes) {
            for (Integer i = 0; i < source.IndexDefs.GetCount(); ++i)
              if (!source.IndexDefs.GetItem(i)->Temporary) target.NewIndexDefs.AddCreated()->Assign(*source.IndexDefs.GetItem(i));
          }
          const TABSConstraintDefs& constraints = source.TableData->GetConstraintManager().ConstraintDefs;
          for (Integer i = 0; i < constraints.GetCount(); ++i) {
            const TABSConstraintDef* k = constraints.GetConstraintDef(i);
            // Key constraints belong to their indexes.
            if (!CopyIndexes && (k->ConstraintType == 0 || k->ConstraintType == 2)) continue;
            TABSConstraintDefs& into = target.NewConstraintDefs;
            // The numbers stand for primary key, unique, not null and check, as the Add calls
            // show. A type without a case stops the copy instead of being dropped silently.
            switch (k->ConstraintType) {
              case 0: into.AddPrimary()->Assign(*k); break;
              case 2: into.AddUnique()->Assign(*k); break;
              case 3: into.AddNotNull()->Assign(*k); break;
              case 4: into.AddCheck()->Assign(*k); break;
              default: throw EABSException(30039, "Not implemented yet");
            }
          }
          target.CreateTable();
        } catch (const EABSException& e) {
          // Wraps the engine's error in one that names the destination table; the original message
          // is kept inside it.
          throw EABSException(30450, Format("Create table '%s.%s' error: '%s'", {destName, DestTableName, e.Message}));
        }
        dest.Open();
        // With no field map the fields are matched by name, which fits here since the destination
        // was created from the source's own definitions.
        ok = CopyDataSetRecords(*this, dest, StartPercent, EndPercent, Handlers.Progress, nullptr, IgnoreErrors,
                                Continue, Log);
        dest.Close();
      }
    } catch (...) {
      // Once Before has returned, After is called whether the copy succeeds or fails, so what
      // Before set up can be ended.
      if (Handlers.After) Handlers.After();
      throw;
    }
    if (Handlers.After) Handlers.After();
    restore();
    return ok;
  } catch (...) {
    // An error while restoring must not replace the one that stopped the copy; the bare throw
    // below passes the first one on.
    try {
      restore();
    } catch (...) {
    }
    throw;
  }
}

// --- import and restructure ------------------------------------------------

bool TABSTable::ImportTable(TDataSet* Source, AnsiString& Log, TIndexDefs* SourceIndexDefs) {
  if (Source == nullptr) throw EABSException(10259, "Nil pointer occured");
  Close();
  Log.clear();
  // All four lists are emptied because CreateTable prefers the advanced ones whenever they hold
  // entries; leftovers would shape the new table.
  GetIndexDefs()->Clear();
  FAdvIndexDefs.Clear();
  GetFieldDefs()->Clear();
  FAdvFieldDefs.Clear();
  if (auto* engine = dynamic_cast<TABSDataSet*>(Source)) {
    // The engine's own settings of each field and index come along.
    engine->GetFieldDefs()->Updated = false;
    engine->GetFieldDefs()->Update();
    FAdvFieldDefs.Assign(engine->GetAdvFieldDefs());
    if (dynamic_cast<TABSTable*>(Source) != nullptr) {
      engine->UpdateIndexDefs();
      FAdvIndexDefs.CopyFrom(engine->GetAdvIndexDefs(), true);
    }
  } else {
    Source->GetFieldDefs()->Update();
    GetFieldDefs()->Assign(Source->GetFieldDefs());
    bool named = false;
    // SourceIndexDefs is used only for a source outside the engine. A TABSTable's indexes were
    // read above, and other engine datasets contribute none.
    for (Integer i = 0; SourceIndexDefs != nullptr && i < SourceIndexDefs->GetCount(); ++i) {
      const TIndexDef* s = SourceIndexDefs->GetItem(i);
      if (s->Fields.empty() || (s->Options & ixExpression) != 0) {
        Log += Format("Cannot import index '%s'. Index type is not supported, index skipped\r\n", {s->GetName()});
        continue;
      }
      TIndexDef* d = GetIndexDefs()->AddIndexDef();
      d->Assign(const_cast<TIndexDef*>(s));
      // Only the first index without a name gets this one, as a second would receive the same
      // name.
      if (d->GetName().empty() && !named) {
        d->SetName("idxPrimaryKey");
        named = true;
      }
    }
  }
  TDBFlagHold hold(this, dbfTable);
  try {
    CreateTable();
  } catch (const Exception& e) {
    // A table that cannot be created is reported through Log and the result, not by an exception.
    Log += Format("Error importing table. Cannot create table due to error: %s\r\n", {e.Message});
    return false;
  }
  Open();
  if (!IsCursorOpen()) throw EABSException(10259, "Nil pointer occured");
  const bool silent = GetDatabase() != nullptr && GetDatabase()->SilentMode;
  const TABSProgressHandlers handlers =
      ProgressHandlersFor(this, BeforeImport, OnImportProgress, AfterImport, silent, "Import Table...");
  // A closed source is opened for the copy and closed again.
  const bool sourceOpen = Source->GetActive();
  FCursor->EnterTable();
  bool Continue = true;
  try {
    if (!sourceOpen) Source->Open();
    if (handlers.Before) handlers.Before();
    try {
      // With IgnoreErrors set, a value or row that fails is logged and the import goes on. Errors
      // that still get out are logged here too, and the rows posted so far stay.
      CopyDataSetRecords(*Source, *this, 0, 100, handlers.Progress, nullptr, true, Continue, Log);
    } catch (const Exception& e) {
      Log += Format("Error importing table. Cannot copy data due to error: %s\r\n", {e.Message});
    }
    if (handlers.After) handlers.After();
    if (!sourceOpen) Source->Close();
  } catch (...) {
    // Answers the EnterTable above; on both paths it comes before Close, while the cursor is still
    // open.
    FCursor->LeaveTable();
    Close();
    throw;
  }
  FCursor->LeaveTable();
  Close();
  // A single logged line makes the result false, be it a skipped index, a failed value or a stop
  // by the user, although the table and its imported rows remain.
  return Log.empty();
}

void TABSTable::PlaceBeside(const TABSTable& Other, const AnsiString& Name) {
  SetSessionName(Other.GetSessionName());
  SetDatabaseName(Other.GetDatabaseName());
  SetInMemory(Other.GetInMemory());
  // Set directly, because SetTemporary(true) would replace the database name just taken from Other
  // with TEMP.
  FTemporary = Other.FTemporary;
  SetTableName(Name);
}

bool TABSTable::RestructureTable(AnsiString& Log) {
  CheckInactive();
  CheckTableName();
  TDBFlagHold hold(this, dbfTable);
  // Before the table is renamed, which a transaction would refuse under
  // another name.
  CheckNotInTransaction(20180, "RestructureTable");
  // No new definitions were given, so the table's current ones are read first.
  if (FRestructureFieldDefs.Count() == 0) {
    GetFieldDefs()->Updated = false;
    GetFieldDefs()->Update();
    UpdateIndexDefs();
  }
  // Opening the tables reads their definitions anew: the numbers the rows
  // are copied by are those of the definitions given.
  TABSAdvFieldDefs fields;
  fields.Assign(FRestructureFieldDefs);
  TABSAdvIndexDefs indexes;
  indexes.CopyFrom(FRestructureIndexDefs, false);
  const AnsiString name = FTableName;
  AnsiString old;
  do {
    // Table T gets a name such as OLD_T_4711, with a number from 0 to 999999, drawn again as long
    // as a table of that name exists.
    old = Format("OLD_%s_%d", {name, static_cast<Integer>(Random(1000000))});
  } while (GetSession().TableExists(old));
  // The table steps aside under a name of its own while the new one is
  // made under its name; whatever fails puts it back.
  RenameTable(old);
  TABSTable fresh(nullptr);
  fresh.PlaceBeside(*this, name);
  fresh.GetAdvFieldDefs().Assign(fields);
  fresh.GetAdvIndexDefs().CopyFrom(indexes, false);
  // Undoes the first rename. The new table has to go first, since it occupies the name the
  // original takes back; errors there are swallowed so that the rename is still tried. The name is
  // set directly and the cursor dropped, so RenameTable starts from the old table with a cursor of
  // its own.
  auto restore = [&] {
    try {
      fresh.Close();
      if (fresh.Exists()) fresh.DeleteTable();
    } catch (...) {
    }
    Close();
    FTableName = old;
    FCursor.reset();
    RenameTable(name);
  };
  try {
    fresh.CreateTable();
    fresh.Open();
  } catch (const EABSException& e) {
    Log += Format("Error restructuring table. Cannot create table due to error: %s\r\n", {e.Message});
    restore();
    // The code comes from CreateTable's transaction check. The caller asked for a restructuring,
    // so the error is raised again under that name, after the original table is back in place.
    if (e.NativeError == 20182)
      throw EABSException(20180, "Cannot perform '%s' operation on a database in transaction",
                          {AnsiString("RestructureTable")});
    throw;
  } catch (...) {
    restore();
    throw;
  }
  const bool silent = GetDatabase() != nullptr && GetDatabase()->SilentMode;
  const TABSProgressHandlers handlers =
      ProgressHandlersFor(this, BeforeRestructure, OnRestructureProgress, AfterRestructure, silent,
                          "Restructure Table...");
  bool ok = false;
  try {
    // Every row goes across: a reader of its own sees no filter, range or
    // master link of this component.
    TABSTable source(nullptr);
    source.PlaceBeside(*this, old);
    source.Open();
    if (handlers.Before) handlers.Before();
    bool Continue = true;
    try {
      // The field map matches by number, so a renamed field keeps its data. IgnoreErrors is false:
      // the first failure ends the copy and leads to restore. Progress ends at 99 because the old
      // table still has to be deleted.
      ok = CopyDataSetRecords(source, fresh, 0, 99, handlers.Progress, &fields, false, Continue, Log);
    } catch (...) {
      if (handlers.After) handlers.After();
      throw;
    }
    if (handlers.After) handlers.After();
    source.Close();
    fresh.Close();
  } catch (...) {
    restore();
    throw;
  }
  // The copy answers false only when the user stopped it, as errors arrive as exceptions. The
  // partly filled table is then removed and the original gets its name back.
  if (!ok) {
    restore();
    return false;
  }
  // This component still stands for the OLD_ table, so that is the one deleted. Afterwards it
  // takes the original name, which the new table already has, and drops the cursor of the deleted
  // one.
  DeleteTable();
  FTableName = name;
  FCursor.reset();
  return true;
}

// Appends the records of Source to Dest, matching fields by name or, with FieldNoMap, by number.
// Only data fields are copied, and one without a counterpart in Dest is left out. False means that
// Progress cleared Continue; rows posted before that stay in Dest.
bool CopyDataSetRecords(TDataSet& Source, TDataSet& Dest, Integer StartPercent, Integer EndPercent,
                        const std::function<void(Integer PercentDone, bool& Continue)>& Progress,
                        const TABSAdvFieldDefs* FieldNoMap, bool IgnoreErrors, bool& Continue, AnsiString& Log) {
  Source.CheckBrowseMode();
  Source.Refresh();
  TBookmark position;
  if (!Source.IsEmpty()) position = Source.GetBookmark();
  // The scan below moves Source, so its earlier row is looked up again by bookmark on each way
  // out.
  auto restore = [&] {
    if (!position.empty() && Source.BookmarkValid(position)) Source.GotoBookmark(position);
  };
  // A range that runs backwards reports its start all the way.
  if (EndPercent < StartPercent) EndPercent = StartPercent;
  const Integer count = Source.RecordCount();
  // Spaces the progress calls about one percent apart: 1000 rows over 0 to 100 give 1000 / 100 + 1
  // = 11, so every 11th row reports. The + 1 keeps the step above zero for small tables (50 rows
  // give 1), and the first branch avoids a division by zero.
  const Integer step = EndPercent == StartPercent ? 1 : count / (EndPercent - StartPercent) + 1;
  Source.First();
  Integer n = 1;
  try {
    while (!Source.Eof()) {
      Dest.Append();
      for (Integer i = 0; i < Source.FieldCount(); ++i) {
        TField* from = Source.GetFields().GetField(i);
        if (from->GetFieldKind() != fkData) continue;
        TField* to = nullptr;
        // The definitions count FieldNo from 0 and the fields from 1, hence the - 1 below: source
        // field 3 belongs to the definition with FieldNo 2, whatever its name is now.
        if (FieldNoMap != nullptr) {
          // A field renamed in the new definitions keeps its number there.
          for (Integer k = 0; k < FieldNoMap->Count() && to == nullptr; ++k)
            if (FieldNoMap->Items(k).FieldNo == from->GetFieldNo() - 1) to = Dest.FindField(FieldNoMap->Items(k).Name);
        } else {
          to = Dest.FindField(from->GetFieldName());
        }
        // The field has no place in the new table, so its value is dropped.
        if (to == nullptr) continue;
        try {
          CopyFieldValue(from, to);
        } catch (const Exception& e) {
          // A value that cannot be copied becomes null and the row goes on; without IgnoreErrors
          // the appended record is cancelled first, so Dest is not left in an edit.
          to->Clear();
          Log += Format("Error copying table. Record #%d, field '%s' was copied with Null value due to error: %s\r\n",
                        {n, from->GetFieldName(), e.Message});
          if (!IgnoreErrors) {
            Dest.Cancel();
            throw;
          }
        }
      }
      try {
        Dest.Post();
      } catch (const Exception& e) {
        Log += Format("Error copying table. Record #%d was not imported due to error: %s\r\n", {n, e.Message});
        // Drops the refused record, so that Dest is ready for the next Append or for closing.
        Dest.Cancel();
        if (!IgnoreErrors) throw;
      }
      // Counts source records, failed ones included, so the numbers in the log point to positions
      // in Source.
      ++n;
      if (Progress && count > 0 && (n - 1) % step == 0) {
        // With 1000 rows and a step of 11 the last call comes after row 990 and reports 990 * 100
        // / 1000 = 99. Working in double keeps the product from overflowing an integer on large
        // tables.
        const Integer percent =
            StartPercent + static_cast<Integer>(std::lround(static_cast<double>(n - 1) * (EndPercent - StartPercent) / count));
        Progress(percent, Continue);
        if (!Continue) {
          Log += "Terminated by User.\r\n";
          restore();
          return false;
        }
      }
      Source.Next();
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return true;
}
