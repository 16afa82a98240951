#include "engine/components/abs_query.h"

#include <memory>

#include "engine/storage/disk/database_file.h"

#include "engine/components/abs_database.h"
#include "engine/foundation/abs_exception.h"
#include "engine/foundation/data_types.h"
#include "engine/query/expr_operators.h"
#include "engine/components/abs_local_sql_processor.h"
#include "platform/db/db_error.h"
#include "platform/db/sql_text.h"
#include "platform/rtl/variant_access.h"

namespace {
// A double-quoted colon is text, never a parameter marker.
constexpr std::string_view QuotedColon = "\":\"";
constexpr std::string_view CutColon = "\"<cut colon>\"";

AnsiString ReplaceAll(AnsiString Text, std::string_view From, std::string_view To) {
  for (size_t at = Text.find(From); at != AnsiString::npos; at = Text.find(From, at + To.size()))
    Text.replace(at, From.size(), To);
  return Text;
}

}  // namespace

TDataSet* TABSQueryDataLink::GetDetailDataSet() { return FQuery; }

void TABSQueryDataLink::ActiveChanged() {
  if (FQuery->GetActive()) FQuery->RefreshParams();
}

void TABSQueryDataLink::RecordChanged(TField* Field) {
  if (Field == nullptr && FQuery->GetActive()) FQuery->RefreshParams();
}

void TABSQueryDataLink::CheckBrowseMode() {
  if (FQuery->GetActive()) FQuery->CheckBrowseMode();
}

TABSQuery::TABSQuery(TComponent* AOwner) : TABSDataSet(AOwner), FParams(this), FDataLink(this) {
  FSQL.OnChange = [this](TStrings*) { SQLChanged(); };
}

TABSQuery::~TABSQuery() {
  try {
    Disconnect();
  } catch (...) {
  }
  FSQL.OnChange = nullptr;
  FDataLink.SetDataSource(nullptr);
}

void TABSQuery::DescribeClass(TClassBuilder<TABSQuery>& c) {
  c.Property<TDataSource*>(
      "DataSource", [](const TABSQuery& q) { return q.GetDataSource(); },
      [](TABSQuery& q, TDataSource* const& v) { q.SetDataSource(v); });
  c.Property("ParamCheck", &TABSQuery::ParamCheck).Default(true);
  c.Property("RequestLive", &TABSQuery::RequestLive).Default(false);
  c.Property<TStrings*>(
      "SQL", [](const TABSQuery& q) -> TStrings* { return const_cast<TABSQuery&>(q).SQL(); },
      [](TABSQuery& q, TStrings* const& v) { q.SetSQL(v); });
  c.Property("ParamData", &TABSQuery::GetParams, &TABSQuery::SetParams);
}

void TABSQuery::DefineProperties(TFiler* Filer) {
  inherited::DefineProperties(Filer);
  Filer->DefineBinaryProperty(
      "Data",
      [this](TStream& Stream) {
        FData.assign(static_cast<size_t>(Stream.GetSize() - Stream.GetPosition()), '\0');
        if (!FData.empty()) Stream.ReadBuffer(FData.data(), static_cast<Integer>(FData.size()));
      },
      [this](TStream& Stream) {
        if (!FData.empty()) Stream.WriteBuffer(FData.data(), static_cast<Integer>(FData.size()));
      },
      !FData.empty());
}

void TABSQuery::PSSetParams(TParams* Params) {
  if (Params != nullptr && Params->GetCount() > 0) FParams.AssignValues(*Params);
  Close();
}

void TABSQuery::PSSetCommandText(const AnsiString& Text) {
  if (!Text.empty()) FSQL.SetText(Text);
}

AnsiString TABSQuery::PSGetTableName() { return TableNameOfSQL(FSQL.Text()); }

std::unique_ptr<TIndexDef> TABSQuery::PSGetDefaultOrder() {
  if (std::unique_ptr<TIndexDef> inherited = inherited::PSGetDefaultOrder()) return inherited;
  return GetIndexForOrderBy(FSQL.Text());
}

void TABSQuery::SetSQL(TStrings* Value) {
  if (Value == nullptr || Value->Text() == FSQL.Text()) return;
  Disconnect();
  FSQL.BeginUpdate();
  FSQL.Assign(*Value);
  FSQL.EndUpdate();
}

void TABSQuery::SetParams(TParams* Value) {
  if (Value != nullptr) FParams.AssignValues(*Value);
}

void TABSQuery::SetDataSource(TDataSource* Value) {
  // Walking up from the new master must not come back to this query.
  Integer guard = 0;
  for (TDataSource* s = Value; s != nullptr && guard++ < 1000;) {
    TDataSet* d = s->GetDataSet();
    if (d == this) DatabaseError("Circular datalinks are not allowed", this);
    s = d != nullptr ? d->GetDataSource() : nullptr;
  }
  FDataLink.SetDataSource(Value);
}

void TABSQuery::SQLChanged() {
  const AnsiString text = FSQL.Text();
  if (InState(csLoading)) {
    TParams scratch;
    FText = ParamCheck ? ReplaceAll(scratch.ParseSQL(ReplaceAll(text, QuotedColon, CutColon), false), CutColon, QuotedColon)
                       : text;
    return;
  }
  Disconnect();
  if (!ParamCheck) {
    FText = text;
  } else {
    TParams list(this);
    FText = ReplaceAll(list.ParseSQL(ReplaceAll(text, QuotedColon, CutColon), true), CutColon, QuotedColon);
    // The values given so far stay with the parameters of the same names.
    list.AssignValues(FParams);
    FParams.Clear();
    for (Integer i = 0; i < list.GetCount(); ++i) {
      TParam* p = FParams.AddParam();
      p->Assign(list.GetItem(i));
    }
  }
  DataEvent(dePropertyChange, 0);
}

void TABSQuery::Loaded() {
  inherited::Loaded();
  if (!ParamCheck) return;
  // The streamed ParamData keep their values; the text names the list.
  TParams list(this);
  list.ParseSQL(ReplaceAll(FSQL.Text(), QuotedColon, CutColon), true);
  list.AssignValues(FParams);
  FParams.Clear();
  for (Integer i = 0; i < list.GetCount(); ++i) FParams.AddParam()->Assign(list.GetItem(i));
}

void TABSQuery::Disconnect() {
  Close();
  SetPrepared(false);
}

void TABSQuery::SetDBFlag(Integer Flag, bool Value) {
  // The processor works on the database's session: it goes before the
  // database can.
  if (!Value && FPrepared && Flag != dbfPrepared && GetDBFlag(Flag)) {
    bool last = true;
    for (Integer f = 0; f < 16 && last; ++f)
      if (f != Flag && GetDBFlag(f)) last = false;
    if (last) SetPrepared(false);
  }
  inherited::SetDBFlag(Flag, Value);
}

std::unique_ptr<TABSLocalCursor> TABSQuery::CreateCursor() {
  DatabaseError("A query has no table cursor of its own", this);
}

Integer TABSQuery::GetRowsAffected() const {
  if (FProcessor) return FRowsAffected;
  return FRowsAffected;
}

void TABSQuery::SetPrepared(bool Value) {
  if (Value == FPrepared) return;
  if (Value) {
    if (FExternalCursor != nullptr) throw EABSException(30141, "Cannot perform this operation on an open dataset");
    FRowsAffected = -1;
    const AnsiString text = FSQL.Text();
    if (text.size() < 2) throw EABSException(30142, "No SQL statement available");
    SetDBFlag(dbfPrepared, true);
    try {
      FContext = std::make_unique<TABSCursorQueryContext>(&GetSession());
      FContext->DatabaseName = GetDatabaseName();
      FContext->SessionName = GetSessionName();
      FContext->RequestLive = RequestLive;
      FContext->InMemory = GetInMemory();
      // The statements' lock waits follow the engine's retry-wait setting,
      // as every other lock wait does.
      FContext->SelectLockTries = EffectiveRetryTries(FContext->SelectLockTries);
      FContext->SelectLockDelayMs = EffectiveRetryDelay(FContext->SelectLockDelayMs);
      FContext->ChangeLockTries = EffectiveRetryTries(FContext->ChangeLockTries);
      FContext->ChangeLockDelayMs = EffectiveRetryDelay(FContext->ChangeLockDelayMs);
      FProcessor = std::make_unique<TABSLocalSQLProcessor>(FContext.get());
      FProcessor->RequestLive = RequestLive;
      FProcessor->InMemory = GetInMemory();
      FProcessor->SetSQLText(text);
      BindParams(true);
      FProcessor->Prepare();
    } catch (...) {
      FProcessor.reset();
      FContext.reset();
      SetDBFlag(dbfPrepared, false);
      throw;
    }
    FPrepared = true;
  } else {
    FPrepared = false;
    FProcessor.reset();
    FContext.reset();
    SetDBFlag(dbfPrepared, false);
  }
}

namespace {

// Whether an integer value fits an integer Type; true for every other
// pairing, which converts as it always has.
bool FitsIntegerType(const TABSVariant& Value, TABSBaseFieldType Type) {
  const TABSBaseFieldType held = Value.GetDataType();
  if (held == Type) return true;
  return !IsIntegerBaseType(held) || IntegerFitsType(Value.GetAsLargeInt(), Type);
}

// A parameter value that holds an integer type takes N in that type when N
// fits it (a value of its own type goes in as it is); false otherwise.
bool SetIntegerInPlace(TABSVariant& Value, Int64 N) {
  const TABSBaseFieldType type = Value.GetDataType();
  if (!IntegerFitsType(N, type)) return false;
  switch (type) {
    case bftShortInt: Value.SetAsShortInt(static_cast<ShortInt>(N)); return true;
    case bftSmallInt: Value.SetAsSmallInt(static_cast<SmallInt>(N)); return true;
    case bftInteger: Value.SetAsInteger(static_cast<Integer>(N)); return true;
    case bftLargeInt: Value.SetAsLargeInt(N); return true;
    case bftByte: Value.SetAsByte(static_cast<Byte>(N)); return true;
    case bftWord: Value.SetAsWord(static_cast<Word>(N)); return true;
    case bftCardinal: Value.SetAsCardinal(static_cast<Cardinal>(N)); return true;
    default: return false;
  }
}

bool IsIntegerVariant(const Variant& Value) {
  switch (Value.VType()) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64: return true;
    default: return false;
  }
}

}  // namespace

void TABSQuery::BindParams(bool ForParseOnly) {
  // The processor's list follows this one item by item; its items stay
  // from run to run.
  TABSSQLParams& target = FProcessor->Params;
  const Integer count = FParams.GetCount();
  if (target.Count() != count) {
    target.Clear();
    for (Integer i = 0; i < count; ++i) target.AddParam();
  }
  // The names go over when either list's may have changed since they did.
  if (FNamedVersion != FParams.GetNamesVersion() || FNamedStamp != target.GetNamesStamp()) {
    for (Integer i = 0; i < count; ++i) target.SetName(i, FParams.GetItem(i)->GetName());
    FNamedVersion = FParams.GetNamesVersion();
    FNamedStamp = target.GetNamesStamp();
  }
  // The engine type of each declared type, worked out again only where a
  // declared type changed.
  FBindTypes.resize(static_cast<size_t>(count), {ftUnknown, bftUnknown});
  for (Integer i = 0; i < count; ++i) {
    const TParam* p = FParams.GetItem(i);
    TABSSQLParam* v = &target.Items(i);
    if (p->DataType == ftUnknown) {
      // Parsing needs a typed stand-in; a run with no value is refused by
      // the engine with the parameter's name.
      v->Clear(bftUnknown);
      v->SetNull();
      if (ForParseOnly) v->SetAsString(AnsiString());
      continue;
    }
    auto& [declared, type] = FBindTypes[static_cast<size_t>(i)];
    if (declared != p->DataType) {
      type = FieldTypeToBaseType(p->DataType);
      declared = p->DataType;
    }
    const Variant& value = p->GetValue();
    if (p->IsNull()) {
      v->Clear(type);
      v->SetNull();
    } else if (type == bftDate && value.VType() == varDate) {
      // The day of the date-time, as its conversion to a date gives it,
      // without the date-time value in between.
      if (v->GetDataType() != bftDate) v->Clear(bftDate);
      v->SetAsDateRaw(DateTimeToEngineTimeStamp(value.AsDateTime()).Date);
    } else if (p->DataType == ftTime) {
      v->SetAsTime(p->GetAsDateTime());
    } else if (IsBlobBaseType(type)) {
      // Text goes over as it is held; another value as its text.
      AnsiString converted;
      const AnsiString& bytes = value.VType() == varString ? VariantAccess::Str(value) : (converted = p->GetAsBlob());
      v->SetDataBuffer(bytes.data(), static_cast<Integer>(bytes.size()), 1, type);
    } else {
      const bool integer = IsIntegerVariant(value);
      // An integer for a parameter that holds its declared integer type
      // from the run before goes in as it is, when it fits.
      if (integer && v->GetDataType() == type && SetIntegerInPlace(*v, VariantAccess::Int(value))) continue;
      // Any other value is read in its own type, as at the first binding,
      // where the parameter held another type before or the integer does
      // not fit: it would be read in the type held.
      if (integer || v->GetDataType() != type) v->Clear(bftUnknown);
      v->SetAsVariant(value);
      // An integer beyond its parameter's declared type would wrap: it
      // stays the wider integer it is, and a column it does not fit
      // refuses it as it refuses any other value.
      if (!FitsIntegerType(*v, type)) continue;
      v->ConvertTo(type);
    }
  }
}

void TABSQuery::FillParamsFromMaster() {
  TDataSet* master = FDataLink.GetDataSet();
  if (master == nullptr) return;
  master->GetFieldDefs()->Update();
  for (Integer i = 0; i < FParams.GetCount(); ++i) {
    TParam* p = FParams.GetItem(i);
    if (p->Bound) continue;
    if (TField* f = master->FindField(p->GetName())) {
      p->AssignField(f);
      p->Bound = false;
    }
  }
}

void TABSQuery::Execute(bool WithResult) {
  if (FSQL.GetCount() == 0) throw EABSException(20034, "No SQL statement available");
  if (FPrepared && !PreparedAsNow()) SetPrepared(false);
  if (!FPrepared) {
    FExecuting = true;
    try {
      SetPrepared(true);
    } catch (...) {
      FExecuting = false;
      throw;
    }
    FExecuting = false;
  }
  FillParamsFromMaster();
  BindParams(false);
  if (WithResult) {
    bool readOnly = true;
    TABSSQLTable* result = FProcessor->OpenResultCursor(readOnly);
    FRowsAffected = static_cast<Integer>(FProcessor->RowsAffected);
    auto* bound = dynamic_cast<TABSCursorSQLTable*>(result);
    if (bound == nullptr || bound->GetCursor() == nullptr)
      DatabaseError("The SQL statement returned no result set", this);
    FExternalCursor = bound->GetCursor();
    const bool dbReadOnly = GetDatabase() != nullptr && GetDatabase()->GetReadOnly();
    FResultReadOnly = readOnly || !RequestLive || dbReadOnly;
  } else {
    FProcessor->ExecSQL();
    FRowsAffected = static_cast<Integer>(FProcessor->RowsAffected);
  }
}

void TABSQuery::ExecSQL() {
  CheckInactive();
  TDBFlagHold hold(this, dbfExecSQL);
  Execute(false);
}

void TABSQuery::InternalOpen() {
  TABSDatabase* db = GetDatabase();
  const bool silent = db != nullptr && db->SilentMode;
  if (db != nullptr) db->SilentMode = true;
  try {
    Execute(true);
  } catch (...) {
    if (db != nullptr) db->SilentMode = silent;
    throw;
  }
  if (db != nullptr) db->SilentMode = silent;
  inherited::InternalOpen();
}

void TABSQuery::ReleaseExternalCursor() {
  // The result belongs to the processor: it goes with its tables and
  // locks, the query stays prepared and a new open runs the text again.
  if (FProcessor) FProcessor->ReleaseResult();
}

bool TABSQuery::PreparedAsNow() {
  // A processor is made for the database, session and flags of its time.
  return FContext->DatabaseName == GetDatabaseName() && FContext->SessionName == GetSessionName() &&
         FContext->RequestLive == RequestLive && FContext->InMemory == GetInMemory() &&
         FProcessor->RequestLive == RequestLive && FProcessor->InMemory == GetInMemory() &&
         GetDatabase() != nullptr && FContext->GetSession() == GetDatabase()->GetHandle();
}

void TABSQuery::InternalRefresh() {
  if (GetActive() && !CanModify()) {
    // A read-only result is a snapshot: run the text again.
    Close();
    Open();
    return;
  }
  inherited::InternalRefresh();
}

void TABSQuery::RefreshParams() {
  DisableControls();
  try {
    TDataSet* master = FDataLink.GetDataSet();
    if (master != nullptr && master->GetActive() && master->GetState() != dsSetKey) {
      Close();
      Open();
    }
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}
