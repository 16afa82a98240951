#include "engine/components/abs_table.h"

#include "engine/foundation/abs_exception.h"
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

void ConvertIndexDefs(TIndexDefs& Source, TABSIndexDefs& Dest) {
  Dest.Clear();
  for (Integer i = 0; i < Source.GetCount(); ++i) {
    TIndexDef* s = static_cast<TIndexDef*>(Source.GetItem(i));
    TABSIndexDef* d = Dest.AddCreated();
    d->Name = s->GetName();
    d->Unique = (s->Options & ixUnique) != 0 || (s->Options & ixPrimary) != 0;
    d->Primary = (s->Options & ixPrimary) != 0;
    TStringList fields, desc, caseIns;
    SplitFieldList(s->Fields, fields);
    SplitFieldList(s->DescFields, desc);
    SplitFieldList(s->CaseInsFields, caseIns);
    d->SetColumnCount(fields.GetCount());
    for (Integer c = 0; c < fields.GetCount(); ++c) {
      TABSIndexColumn& col = d->GetColumn(c);
      col.FieldName = fields.Get(c);
      col.Descending = (s->Options & ixDescending) != 0 || desc.IndexOf(fields.Get(c)) >= 0;
      col.CaseInsensitive = (s->Options & ixCaseInsensitive) != 0 || caseIns.IndexOf(fields.Get(c)) >= 0;
      col.Value = DefaultIndexColumnValue;
    }
  }
}
}  // namespace

TABSTable::TABSTable(TComponent* AOwner) : TABSDataSet(AOwner) {}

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
  inherited::InternalOpen();
  ApplyIndex();
}

void TABSTable::ApplyIndex() {
  if (!IsCursorOpen()) return;
  if (!FIndexFieldNames.empty()) {
    FCursor->SetIndexFieldNames(FIndexFieldNames);
  } else {
    if (!FIndexName.empty() && FCursor->IndexDefs.GetIndexDefByName(FIndexName) == nullptr)
      DatabaseErrorFmt("Index '%s' not found", {FIndexName});
    FCursor->SetIndexName(FIndexName);
  }
  FCursor->ResetRecordBitmap();
  FCursor->SetToBegin();
}

void TABSTable::SetIndexName(const AnsiString& Value) {
  FIndexName = Value;
  FIndexFieldNames.clear();
  if (GetActive()) {
    CheckBrowseMode();
    ApplyIndex();
    First();
  }
}

void TABSTable::SetIndexFieldNames(const AnsiString& Value) {
  FIndexFieldNames = Value;
  FIndexName.clear();
  if (GetActive()) {
    CheckBrowseMode();
    ApplyIndex();
    First();
  }
}

bool TABSTable::Exists() {
  CheckTableName();
  return GetSession().TableExists(FTableName);
}

void TABSTable::CreateTable() {
  CheckInactive();
  TABSLocalCursor& c = EnsureCursor();
  ConvertFieldDefs(*GetFieldDefs(), c.NewFieldDefs);
  ConvertIndexDefs(*GetIndexDefs(), c.NewIndexDefs);
  c.CreateTable();
}

void TABSTable::DeleteTable() {
  CheckInactive();
  EnsureCursor().DeleteTable();
}

void TABSTable::EmptyTable() {
  if (GetActive()) {
    CheckBrowseMode();
    FCursor->EmptyTable();
    First();
  } else {
    EnsureCursor().EmptyTable();
  }
}

void TABSTable::RenameTable(const AnsiString& NewTableName) {
  CheckInactive();
  EnsureCursor().RenameTable(NewTableName);
  FTableName = NewTableName;
}

void TABSTable::AddIndex(const AnsiString& Name, const AnsiString& Fields, TIndexOptions Options,
                         const AnsiString& DescFields) {
  TIndexDefs defs(this);
  TIndexDef* d = defs.AddIndexDef();
  d->SetName(Name);
  d->Fields = Fields;
  d->DescFields = DescFields;
  d->Options = Options;
  TABSIndexDefs engine;
  ConvertIndexDefs(defs, engine);
  TABSLocalCursor& c = EnsureCursor();
  const bool wasOpen = c.IsOpen();
  if (!wasOpen) c.OpenTable();
  c.AddIndex(*engine.GetItem(0));
  if (!wasOpen) c.CloseTable();
  GetIndexDefs()->Updated = false;
}

void TABSTable::DeleteIndex(const AnsiString& Name) {
  TABSLocalCursor& c = EnsureCursor();
  const bool wasOpen = c.IsOpen();
  if (!wasOpen) c.OpenTable();
  c.DeleteIndex(Name);
  if (!wasOpen) c.CloseTable();
  GetIndexDefs()->Updated = false;
}

void TABSTable::UpdateIndexDefs() {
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
