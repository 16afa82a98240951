#include "engine/components/abs_table.h"

#include "engine/components/abs_adv_defs.h"

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/copy_field_value.h"
#include "engine/foundation/temporary_name.h"
#include "engine/storage/constraint_manager.h"
#include "engine/storage/table_data.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/format.h"

#include <cmath>
#include <cstring>
#include "engine/foundation/data_types.h"
#include "engine/storage/index_manager.h"
#include "platform/db/db_error.h"

namespace {
// The engine definitions of the dataset's field and index definitions.
void ConvertFieldDefs(TFieldDefs& Source, TABSFieldDefs& Dest) {
  Dest.Clear();
  for (Integer i = 0; i < Source.GetCount(); ++i) {
    TFieldDef* s = static_cast<TFieldDef*>(Source.GetItem(i));
    TABSFieldDef* d = Dest.AddCreated();
    d->Name = s->GetName();
    Integer size = s->GetSize();
    if (s->GetDataType() == ftGuid) size = 38;
    d->SetDataType(FieldTypeToAdvancedType(s->GetDataType()), size);
  }
}

// Primary and unique indexes become key constraints too.
void ConvertIndexDefs(TIndexDefs& Source, const TABSFieldDefs& FieldDefs, TABSIndexDefs& Dest) {
  TABSAdvIndexDefs adv;
  IndexDefsToAdvIndexDefs(Source, adv);
  AdvIndexDefsToEngineIndexDefs(adv, FieldDefs, Dest);
}
}  // namespace

TABSTable::TABSTable(TComponent* AOwner)
    : TABSDataSet(AOwner), FMasterLink(std::make_unique<TMasterDataLink>(this)) {
  FMasterLink->OnMasterChange = TNotifyEvent(this, &TABSTable::MasterChanged);
  FMasterLink->OnMasterDisable = TNotifyEvent(this, &TABSTable::MasterDisabled);
}

TABSTable::~TABSTable() {
  try {
    Close();
  } catch (...) {
  }
}

void TABSTable::DescribeClass(TClassBuilder<TABSTable>& c) {
  c.Property("TableName", &TABSTable::GetTableName, &TABSTable::SetTableName);
  c.Property("IndexName", &TABSTable::GetIndexName, &TABSTable::SetIndexName);
  c.Property("IndexFieldNames", &TABSTable::GetIndexFieldNames, &TABSTable::SetIndexFieldNames);
  c.Property("IndexDefs", &TDataSet::GetIndexDefs, &TDataSet::SetIndexDefs);
  c.Property("MasterFields", &TABSTable::GetMasterFields, &TABSTable::SetMasterFields);
  c.Property("MasterSource", &TABSTable::GetMasterSource, &TABSTable::SetMasterSource);
}

void TABSTable::CheckTableName() const {
  if (FTableName.empty()) DatabaseError("Missing TableName property", this);
}

std::unique_ptr<TABSLocalCursor> TABSTable::CreateCursor() {
  CheckTableName();
  return std::make_unique<TABSLocalCursor>(&GetSession(), FTableName);
}

void TABSTable::SetTableName(const AnsiString& Value) {
  if (Value == FTableName) return;
  CheckInactive();
  FTableName = Value;
  FCursor.reset();
  GetFieldDefs()->Updated = false;
}

void TABSTable::InternalOpen() {
  // The master range waits for the index it is set on.
  FOpeningCursor = true;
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
  for (TKeyIndex k : {kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd})
    if (GetKeyBuffer(k) != nullptr) ClearKeyBuffer(GetKeyBuffer(k));
  if (!FIndexFieldNames.empty()) {
    FCursor->SetIndexFieldNames(FIndexFieldNames);
  } else {
    if (!FIndexName.empty() && FCursor->IndexDefs.GetIndexDefByName(FIndexName) == nullptr)
      DatabaseErrorFmt("Index '%s' not found", {FIndexName});
    FCursor->SetIndexName(FIndexName);
  }
  BuildIndexFieldMap();
  FCursor->ResetRecordBitmap();
  FCursor->SetToBegin();
  OpenRestrictions();
}

void TABSTable::SetIndexName(const AnsiString& Value) {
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

// --- keys and ranges ---------------------------------------------------------

void TABSTable::SetKeyBuffer(TKeyIndex Index, bool Clear) {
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
  std::memcpy(c.KeyBuffer, key, static_cast<size_t>(c.RecordBufferSize));
  c.KeyFieldCount = EffectiveKeyFieldCount(key);
  const TABSCursorPosition saved = c.SavePosition();
  const bool found = c.GotoKey(false);
  if (!found) {
    c.RestorePosition(saved);
    return false;
  }
  Resync((1 << rmExact) | (1 << rmCenter));
  DoAfterScroll();
  return true;
}

bool TABSTable::FindKey(const std::vector<Variant>& KeyValues) {
  CheckBrowseMode();
  SetKeyBuffer(kiLookup, true);
  try {
    for (size_t i = 0; i < KeyValues.size(); ++i) {
      TField* f = GetIndexField(static_cast<Integer>(i));
      if (VarIsNull(KeyValues[i]) || VarIsEmpty(KeyValues[i])) f->Clear();
      else f->SetValue(KeyValues[i]);
    }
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
  if (std::memcmp(start, curStart, n) == 0 && std::memcmp(end, curEnd, n) == 0) return false;
  std::memcpy(curStart, start, n);
  std::memcpy(curEnd, end, n);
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
  UpdateCursorPos();
  Byte* curStart = GetKeyBuffer(kiCurRangeStart);
  Byte* curEnd = GetKeyBuffer(kiCurRangeEnd);
  if (!FCursor->IsRangeSet() && KeyModified(curStart) == 0 && KeyModified(curEnd) == 0) return;
  ClearKeyBuffer(curStart);
  ClearKeyBuffer(curEnd);
  FCursor->CancelRange();
  Resync(0);
}

TField* TABSTable::GetIndexField(Integer Index) {
  if (Index < 0 || Index >= GetIndexFieldCount()) DatabaseError("Field index out of range", this);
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
  if (Value != nullptr && (Value->GetDataSet() == this || IsLinkedTo(Value)))
    DatabaseError(db::SCircularDataLink, this);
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

void TABSTable::SetLinkRanges(const std::vector<TField*>& MasterFields) {
  const bool modified = GetModified();
  const TDataSetState state = SetTempState(dsSetKey);
  Byte* start = GetKeyBuffer(kiRangeStart);
  FKeyBuffer = start;
  try {
    ClearKeyBuffer(start);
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
  SetCursorRange();
}

void TABSTable::DoOnNewRecord() {
  if (FMasterLink->Active() && !FMasterLink->Fields().empty()) {
    const auto& masters = FMasterLink->Fields();
    for (size_t i = 0; i < masters.size(); ++i) GetIndexField(static_cast<Integer>(i))->Assign(masters[i]);
  }
  inherited::DoOnNewRecord();
}

bool TABSTable::Exists() {
  if (GetDatabaseName().empty()) return false;
  CheckTableName();
  TDBFlagHold hold(this, dbfTable);
  return GetSession().TableExists(FTableName);
}

void TABSTable::CheckNotInTransaction(Integer Code, const char* Operation) {
  if (GetSession().InTransaction)
    throw EABSException(Code, "Cannot perform '%s' operation on a database in transaction", {AnsiString(Operation)});
}

void TABSTable::CreateTable() {
  CheckInactive();
  CheckTableName();
  TDBFlagHold hold(this, dbfTable);
  TABSLocalCursor& c = EnsureCursor();
  ConvertFieldDefs(*GetFieldDefs(), c.NewFieldDefs);
  ConvertIndexDefs(*GetIndexDefs(), c.NewFieldDefs, c.NewIndexDefs);
  CheckNotInTransaction(20182, "CreateTable");
  c.CreateTable();
}

void TABSTable::DeleteTable() {
  Close();
  CheckTableName();
  TDBFlagHold hold(this, dbfTable);
  CheckNotInTransaction(20183, "DeleteTable");
  EnsureCursor().DeleteTable();
}

void TABSTable::EmptyTable() {
  if (GetActive()) {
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
  FTableName = NewTableName;
}

void TABSTable::AddIndex(const AnsiString& Name, const AnsiString& Fields, TIndexOptions Options,
                         const AnsiString& DescFields) {
  TDBFlagHold hold(this, dbfIndexList);
  CheckNotInTransaction(20175, "AddIndex");
  TIndexDefs defs(this);
  TIndexDef* d = defs.AddIndexDef();
  d->SetName(Name);
  d->Fields = Fields;
  d->DescFields = DescFields;
  d->Options = Options;
  TABSIndexDefs engine;
  TABSLocalCursor& c = EnsureCursor();
  const bool wasOpen = c.IsOpen();
  if (!wasOpen) c.OpenTable();
  try {
    ConvertIndexDefs(defs, c.FieldDefs, engine);
  } catch (...) {
    if (!wasOpen) c.CloseTable();
    throw;
  }
  c.AddIndex(*engine.GetItem(0));
  if (!wasOpen) c.CloseTable();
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

void TABSTable::UpdateIndexDefs() {
  TDBFlagHold hold(this, dbfIndexList);
  TABSLocalCursor& c = EnsureCursor();
  const bool wasOpen = c.IsOpen();
  if (!wasOpen) c.OpenTable();
  TIndexDefs* defs = GetIndexDefs();
  defs->Clear();
  for (Integer i = 0; i < c.IndexDefs.GetCount(); ++i) {
    const TABSIndexDef* s = c.IndexDefs.GetItem(i);
    TIndexDef* d = defs->AddIndexDef();
    d->SetName(s->Name);
    AnsiString fields, desc, caseIns;
    for (Integer k = 0; k < s->GetColumnCount(); ++k) {
      const TABSIndexColumn& col = s->GetColumn(k);
      fields += (k ? ";" : "") + col.FieldName;
      if (col.Descending) desc += (desc.empty() ? "" : ";") + col.FieldName;
      if (col.CaseInsensitive) caseIns += (caseIns.empty() ? "" : ";") + col.FieldName;
    }
    d->Fields = fields;
    d->DescFields = desc;
    d->CaseInsFields = caseIns;
    TIndexOptions o = 0;
    if (s->Primary) o |= ixPrimary;
    if (s->Unique) o |= ixUnique;
    d->Options = o;
  }
  defs->Updated = true;
  if (!wasOpen) c.CloseTable();
}

void TABSTable::RenameField(const AnsiString& OldName, const AnsiString& NewName) {
  CheckInactive();
  CheckTableName();
  TDBFlagHold hold(this, dbfTable);
  CheckNotInTransaction(20179, "RenameField");
  TABSLocalCursor& c = EnsureCursor();
  c.OpenTable();
  try {
    c.RenameField(OldName, NewName);
  } catch (...) {
    c.CloseTable();
    throw;
  }
  c.CloseTable();
  GetFieldDefs()->Updated = false;
}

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
    if (!IsEmpty()) position = GetBookmark();
  }
  Open();
  std::unique_ptr<TABSDatabase> destDb;
  AnsiString destName = GetDatabaseName();
  auto restore = [&] {
    if (wasOpen) {
      if (!position.empty() && BookmarkValid(position)) GotoBookmark(position);
    } else {
      Close();
    }
    destDb.reset();
  };
  try {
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
          throw EABSException(30450, Format("Create table '%s.%s' error: '%s'", {destName, DestTableName, e.Message}));
        }
        dest.Open();
        ok = CopyDataSetRecords(*this, dest, StartPercent, EndPercent, Handlers.Progress, false, IgnoreErrors,
                                Continue, Log);
        dest.Close();
      }
    } catch (...) {
      if (Handlers.After) Handlers.After();
      throw;
    }
    if (Handlers.After) Handlers.After();
    restore();
    return ok;
  } catch (...) {
    try {
      restore();
    } catch (...) {
    }
    throw;
  }
}

bool CopyDataSetRecords(TDataSet& Source, TDataSet& Dest, Integer StartPercent, Integer EndPercent,
                        const std::function<void(Integer PercentDone, bool& Continue)>& Progress, bool MatchByFieldNo,
                        bool IgnoreErrors, bool& Continue, AnsiString& Log) {
  Source.CheckBrowseMode();
  Source.Refresh();
  TBookmark position;
  if (!Source.IsEmpty()) position = Source.GetBookmark();
  auto restore = [&] {
    if (!position.empty() && Source.BookmarkValid(position)) Source.GotoBookmark(position);
  };
  // A range that runs backwards reports its start all the way.
  if (EndPercent < StartPercent) EndPercent = StartPercent;
  const Integer count = Source.RecordCount();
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
        if (MatchByFieldNo) {
          for (Integer k = 0; k < Dest.FieldCount() && to == nullptr; ++k)
            if (Dest.GetFields().GetField(k)->GetFieldNo() == from->GetFieldNo()) to = Dest.GetFields().GetField(k);
        } else {
          to = Dest.FindField(from->GetFieldName());
        }
        if (to == nullptr) continue;
        try {
          CopyFieldValue(from, to);
        } catch (const Exception& e) {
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
        Dest.Cancel();
        if (!IgnoreErrors) throw;
      }
      ++n;
      if (Progress && count > 0 && (n - 1) % step == 0) {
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
