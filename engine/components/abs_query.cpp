#include "engine/components/abs_query.h"

#include <cctype>
#include <memory>
#include <vector>

#include "platform/rtl/collation.h"

#include "engine/storage/disk/database_file.h"

#include "engine/components/abs_database.h"
#include "engine/foundation/abs_exception.h"
#include "engine/foundation/data_types.h"
#include "engine/components/abs_local_sql_processor.h"
#include "platform/db/db_error.h"

namespace {
// A double-quoted colon is text, never a parameter marker.
constexpr std::string_view QuotedColon = "\":\"";
constexpr std::string_view CutColon = "\"<cut colon>\"";

AnsiString ReplaceAll(AnsiString Text, std::string_view From, std::string_view To) {
  for (size_t at = Text.find(From); at != AnsiString::npos; at = Text.find(From, at + To.size()))
    Text.replace(at, From.size(), To);
  return Text;
}

// A rough reading of an SQL text, enough to find its parts by their words:
// words (letters, digits, "_", "." and the upper half of the code page),
// names in double quotes or brackets, strings in single quotes, and any
// other character alone; Depth counts the parentheses around it.
struct TTextToken {
  enum TKind { tkWord, tkName, tkString, tkOther } Kind;
  AnsiString Text;
  Integer Depth;
  bool Is(std::string_view Word) const { return Kind == tkWord && AnsiSameText(Text, AnsiString(Word)); }
};

std::vector<TTextToken> ReadTextTokens(const AnsiString& Text) {
  auto wordChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
  };
  std::vector<TTextToken> tokens;
  Integer depth = 0;
  for (size_t i = 0; i < Text.size();) {
    const char ch = Text[i];
    if (std::isspace(static_cast<unsigned char>(ch))) {
      ++i;
    } else if (ch == '\'' || ch == '"' || ch == '[') {
      const char close = ch == '[' ? ']' : ch;
      const size_t end = Text.find(close, i + 1);
      const size_t stop = end == AnsiString::npos ? Text.size() : end;
      tokens.push_back({ch == '\'' ? TTextToken::tkString : TTextToken::tkName, Text.substr(i + 1, stop - i - 1), depth});
      i = stop + 1;
    } else if (wordChar(ch)) {
      size_t end = i;
      while (end < Text.size() && wordChar(Text[end])) ++end;
      tokens.push_back({TTextToken::tkWord, Text.substr(i, end - i), depth});
      i = end;
    } else {
      if (ch == ')' && depth > 0) --depth;
      tokens.push_back({TTextToken::tkOther, AnsiString(1, ch), depth});
      if (ch == '(') ++depth;
      ++i;
    }
  }
  return tokens;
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

AnsiString TABSQuery::PSGetTableName() {
  // The name after the first FROM.
  const std::vector<TTextToken> tokens = ReadTextTokens(FSQL.Text());
  for (size_t i = 0; i + 1 < tokens.size(); ++i)
    if (tokens[i].Is("FROM") && tokens[i + 1].Kind != TTextToken::tkOther && tokens[i + 1].Kind != TTextToken::tkString)
      return tokens[i + 1].Text;
  return AnsiString();
}

std::unique_ptr<TIndexDef> TABSQuery::PSGetDefaultOrder() {
  if (std::unique_ptr<TIndexDef> inherited = inherited::PSGetDefaultOrder()) return inherited;
  // The result's order is the last ORDER BY outside parentheses: its
  // fields (without a table's qualifier) in order, the DESC ones as such.
  const std::vector<TTextToken> tokens = ReadTextTokens(FSQL.Text());
  size_t at = tokens.size();
  for (size_t i = 0; i + 1 < tokens.size(); ++i)
    if (tokens[i].Depth == 0 && tokens[i].Is("ORDER") && tokens[i + 1].Is("BY")) at = i + 2;
  AnsiString fields, descFields;
  for (size_t i = at; i < tokens.size();) {
    if (tokens[i].Kind != TTextToken::tkWord && tokens[i].Kind != TTextToken::tkName) break;
    AnsiString name = tokens[i].Text;
    const size_t dot = name.rfind('.');
    if (tokens[i].Kind == TTextToken::tkWord && dot != AnsiString::npos) name = name.substr(dot + 1);
    fields += (fields.empty() ? "" : ";") + name;
    ++i;
    if (i < tokens.size() && tokens[i].Is("DESC")) {
      descFields += (descFields.empty() ? "" : ";") + name;
      ++i;
    } else if (i < tokens.size() && tokens[i].Is("ASC")) {
      ++i;
    }
    if (i >= tokens.size() || tokens[i].Text != ",") break;
    ++i;
  }
  if (fields.empty()) return nullptr;
  auto order = std::make_unique<TIndexDef>(nullptr);
  order->Fields = fields;
  order->DescFields = descFields;
  return order;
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
  if (!Value && GetDBFlag(Flag)) {
    bool last = true;
    for (Integer f = 0; f < 16; ++f)
      if (f != Flag && GetDBFlag(f)) last = false;
    if (last && FPrepared && Flag != dbfPrepared) SetPrepared(false);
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

void TABSQuery::BindParams(bool ForParseOnly) {
  TABSSQLParams& target = FProcessor->Params;
  target.Clear();
  for (Integer i = 0; i < FParams.GetCount(); ++i) {
    const TParam* p = FParams.GetItem(i);
    TABSSQLParam* v = target.AddParam();
    v->Name = p->GetName();
    if (p->DataType == ftUnknown) {
      // Parsing needs a typed stand-in; a run with no value is refused by
      // the engine with the parameter's name.
      if (ForParseOnly) v->SetAsString(AnsiString());
      continue;
    }
    const TABSBaseFieldType type = AdvancedTypeToBaseType(FieldTypeToAdvancedType(p->DataType));
    if (p->IsNull()) {
      v->SetDataType(type);
      v->SetNull();
    } else if (p->DataType == ftTime) {
      v->SetAsTime(p->GetAsDateTime());
    } else if (IsBlobBaseType(type)) {
      const AnsiString bytes = p->GetAsBlob();
      v->SetDataBuffer(bytes.data(), static_cast<Integer>(bytes.size()), 1, type);
    } else {
      v->SetAsVariant(p->GetValue());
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
  // The result belongs to the processor: a new open runs the text again.
  SetPrepared(false);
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
