/*
 * Keeps a dataset's index definitions in a collection and answers lookups by name or by field
 * list. Name lookups go through IndexOf, a linear scan that ignores case, and the duplicate checks
 * in Add and SetName rest on it too. Errors are raised against the dataset that GetDataSet finds
 * as the owner. The lookups do not refresh the list, so a caller that needs current definitions
 * runs Update first.
 */
#include "platform/db/index_defs.h"

#include "platform/db/dataset.h"
#include "platform/rtl/collation.h"

TIndexDef::TIndexDef(TCollection* Collection) : TCollectionItem(Collection) {}

TIndexDef::TIndexDef(TIndexDefs* Owner, const AnsiString& Name, const AnsiString& Fields_,
                     TIndexOptions Options_)
    : TCollectionItem(Owner), Fields(Fields_), Options(Options_), FName(Name) {}

void TIndexDef::DescribeClass(TClassBuilder<TIndexDef>& c) {
  c.Property("Name", &TIndexDef::GetName, &TIndexDef::SetName);
  c.Property("CaseInsFields", &TIndexDef::CaseInsFields);
  c.Property("DescFields", &TIndexDef::DescFields);
  c.Property("Expression", &TIndexDef::Expression);
  c.Property("Fields", &TIndexDef::Fields);
  c.Property("Options", &TIndexDef::Options).Type(db::IndexOptionsTypeInfo()).Default(0);
  c.Property("Source", &TIndexDef::Source);
  c.Property("GroupingLevel", &TIndexDef::GroupingLevel).Default(0);
}

void TIndexDef::SetName(const AnsiString& Value) {
  if (Value == FName) return;
  if (auto* defs = dynamic_cast<TIndexDefs*>(GetCollection())) {
    const Integer i = defs->IndexOf(Value);
    // IndexOf ignores case, so changing "ByName" to "BYNAME" finds this very item; the identity
    // test lets that rename through. Empty names are exempt and may repeat.
    if (!Value.empty() && i >= 0 && defs->GetItem(i) != this)
      DatabaseErrorFmt(db::SDuplicateIndexName, {Value}, defs->GetDataSet());
  }
  FName = Value;
  Changed(false);
}

void TIndexDef::Assign(TPersistent* Source_) {
  if (auto* s = dynamic_cast<TIndexDef*>(Source_)) {
    FName = s->FName;
    Fields = s->Fields;
    DescFields = s->DescFields;
    CaseInsFields = s->CaseInsFields;
    Expression = s->Expression;
    Source = s->Source;
    Options = s->Options;
    GroupingLevel = s->GroupingLevel;
    Changed(false);
    return;
  }
  inherited::Assign(Source_);
}

TIndexDefs::TIndexDefs(TPersistent* AOwner) : TOwnedCollection(AOwner, TIndexDef::StaticClass()) {}

TDataSet* TIndexDefs::GetDataSet() const { return dynamic_cast<TDataSet*>(GetOwner()); }

void TIndexDefs::Add(const AnsiString& Name, const AnsiString& Fields, TIndexOptions Options) {
  if (!Name.empty() && IndexOf(Name) >= 0) DatabaseErrorFmt(db::SDuplicateIndexName, {Name}, GetDataSet());
  // The pointer is not kept here because the item joins this collection through the owner passed
  // to its constructor.
  new TIndexDef(this, Name, Fields, Options);
}

Integer TIndexDefs::IndexOf(std::string_view Name) const {
  for (Integer i = 0; i < GetCount(); ++i)
    if (SameText(GetItem(i)->GetName(), Name)) return i;
  return -1;
}

TIndexDef* TIndexDefs::Find(std::string_view Name) const {
  const Integer i = IndexOf(Name);
  if (i < 0) DatabaseErrorFmt(db::SIndexNotFound, {Name}, GetDataSet());
  return GetItem(i);
}

TIndexDef* TIndexDefs::GetIndexForFields(std::string_view Fields, bool CaseInsensitive) const {
  const auto wanted = SplitFieldNames(Fields);
  if (wanted.empty()) return nullptr;
  for (Integer i = 0; i < GetCount(); ++i) {
    TIndexDef* d = GetItem(i);
    if (d->Options & ixExpression) continue;
    if (((d->Options & ixCaseInsensitive) != 0) != CaseInsensitive) continue;
    const auto have = SplitFieldNames(d->Fields);
    // Order counts and extra trailing fields are fine: "A;B" is served by an index on "A;B;C" but
    // not by one on "B;A" or "A". This test also keeps have[k] in range below.
    if (have.size() < wanted.size()) continue;
    bool match = true;
    for (std::size_t k = 0; k < wanted.size() && match; ++k) match = SameText(have[k], wanted[k]);
    if (match) return d;
  }
  return nullptr;
}

TIndexDef* TIndexDefs::FindIndexForFields(std::string_view Fields) const {
  TIndexDef* d = GetIndexForFields(Fields, false);
  // A case-sensitive index wins wherever it stands in the list; a case-insensitive one is taken
  // only when no other fits.
  if (!d) d = GetIndexForFields(Fields, true);
  if (!d) DatabaseErrorFmt(db::SNoIndexForFields, {Fields}, GetDataSet());
  return d;
}

void TIndexDefs::GetItemNames(std::vector<AnsiString>& List) const {
  List.clear();
  for (Integer i = 0; i < GetCount(); ++i) List.push_back(GetItem(i)->GetName());
}

void TIndexDefs::Update() {
  if (Updated) return;
  // With an owner that is not a dataset this does nothing.
  if (TDataSet* ds = GetDataSet()) ds->UpdateIndexDefs();
}
