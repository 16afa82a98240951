// The in-memory table's index operations: field lists, index definitions,
// the current index.
#include <algorithm>

#include "memtable/mem_table.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text_case.h"

using namespace memtable;

namespace {

// Strips every character up to and including the space from both ends, so tabs and line breaks go
// too. The unsigned cast keeps bytes of 0x80 and above from comparing as negative and being cut
// off.
AnsiString Trimmed(const AnsiString& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

// Empty parts are dropped: "A; ;B;" gives A and B, and an empty text gives an empty vector.
std::vector<AnsiString> SplitList(const AnsiString& Text) {
  std::vector<AnsiString> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t semi = Text.find(';', start);
    const AnsiString part = Trimmed(Text.substr(start, semi == AnsiString::npos ? AnsiString::npos : semi - start));
    if (!part.empty()) parts.push_back(part);
    if (semi == AnsiString::npos) break;
    start = semi + 1;
  }
  return parts;
}

}  // namespace

// The list is cleared before parsing, so when a field is refused the caller is left with the
// fields ahead of it, not with the previous contents.
void TzrkCustomMemTable::BuildFieldList(TzrkFieldList& List, const AnsiString& FieldNames) {
  List.Clear();
  for (const AnsiString& part : SplitList(FieldNames)) {
    AnsiString name = part;
    TzrkifoOptions opts = 0;
    const std::size_t colon = part.find(':');
    if (colon != AnsiString::npos) {
      name = Trimmed(part.substr(0, colon));
      // Letters after the colon add up in either case: "Name:cd" sets case-insensitive and
      // descending. Unknown letters are ignored.
      for (char c : part.substr(colon + 1)) {
        switch (c) {
          case 'C': case 'c': opts |= mtifoCaseInsensitive; break;
          case 'D': case 'd': opts |= mtifoDescending; break;
          case 'N': case 'n': opts |= mtifoIgnoreNull; break;
          case 'P': case 'p': opts |= mtifoPartial; break;
          case 'L': case 'l': opts |= mtifoIgnoreLocale; break;
          default: break;
        }
      }
    }
    TField* f = FieldByName(name);
    const TFieldKind kind = f->GetFieldKind();
    const TFieldType type = f->GetDataType();
    if ((kind != fkData && kind != fkCalculated && kind != fkLookup && kind != fkInternalCalc) ||
        !IsAcceptedType(type) || type == ftBytes || type == ftVarBytes || IsBlobFieldType(type) || f->IsBlob())
      DatabaseErrorFmt(SCantIndexOnField, {f->GetDisplayName()});
    // Raised for the whole table as soon as one such field is indexed; building a later list
    // without one does not lower it again.
    if (kind == fkCalculated || kind == fkLookup) RecalcOnIndex = true;
    List.Add(f, FieldDataOffset(f), f->GetFieldNo(), opts);
  }
}

// Replaces the option across the list: named fields gain it and all others lose it, so an empty
// FieldNames clears it everywhere. A ":..." suffix in a name is cut off before the comparison.
void TzrkCustomMemTable::SetFieldOptions(TzrkFieldList& List, TzrkifoOptions Option, const AnsiString& FieldNames) {
  const std::vector<AnsiString> names = SplitList(FieldNames);
  for (Integer i = 0; i < List.Count(); ++i) {
    bool named = false;
    for (const AnsiString& n : names)
      if (SameText(Trimmed(n.substr(0, n.find(':'))), List[i].Field->GetFieldName())) named = true;
    if (named) List[i].Options |= Option;
    else List[i].Options &= static_cast<TzrkifoOptions>(~Option);
  }
}

// Only these four options are carried over; other bits are dropped.
TzrkMemTableCompareOptions TzrkCustomMemTable::ConvertIndexOptions(TIndexOptions Options) const {
  TzrkMemTableCompareOptions o = 0;
  if (Options & ixUnique) o |= mtcoUnique;
  if (Options & ixDescending) o |= mtcoDescending;
  if (Options & ixCaseInsensitive) o |= mtcoCaseInsensitive;
  if (Options & ixNonMaintained) o |= mtcoNonMaintained;
  return o;
}

std::unique_ptr<TzrkIndex> TzrkCustomMemTable::IndexFromDef(TIndexDef* Def) {
  if (Def->GetName().empty() || Def->Fields.empty()) throw EMemTableError(SMissingIndexFields);
  // Example: Fields "A;B" with the descending and case-insensitive options and DescFields "B".
  // perField keeps only case-insensitive, and SetFieldOptions then marks B alone as descending.
  const TzrkMemTableCompareOptions opts = ConvertIndexOptions(Def->Options);
  // Descending and case-insensitive go to the fields the definition names
  // for them; without such names they apply to the whole index, as the
  // index options say.
  const TzrkMemTableCompareOptions perField =
      opts & static_cast<TzrkMemTableCompareOptions>(
                 ~((Def->DescFields.empty() ? 0 : mtcoDescending) | (Def->CaseInsFields.empty() ? 0 : mtcoCaseInsensitive)));
  auto idx = std::make_unique<TzrkIndex>(this, Def->GetName(), Def->Fields, perField, true, false);
  // Puts back the full set, since the constructor was given the reduced one.
  idx->Options = opts;
  if (!Def->DescFields.empty()) SetFieldOptions(idx->FieldList, mtifoDescending, Def->DescFields);
  if (!Def->CaseInsFields.empty()) SetFieldOptions(idx->FieldList, mtifoCaseInsensitive, Def->CaseInsFields);
  return idx;
}

// The definition is registered first because UpdateIndexes drops indexes that have none. On a
// closed table nothing more happens. If building fails, DeleteIndex takes the definition out again
// and the exception goes on to the caller.
void TzrkCustomMemTable::AddIndex(const AnsiString& Name, const AnsiString& Fields, TIndexOptions Options) {
  GetIndexDefs()->Add(Name, Fields, Options);
  GetIndexDefs()->Updated = true;
  if (!FOpen) return;
  try {
    auto idx = std::make_unique<TzrkIndex>(this, Name, Fields, ConvertIndexOptions(Options), true, false);
    idx->UpdateStatus = kDefaultStatusSet;
    FIndexes->Add(std::move(idx));
    UpdateIndexes();
  } catch (...) {
    DeleteIndex(Name);
    throw;
  }
}

void TzrkCustomMemTable::DeleteIndex(const AnsiString& Name) {
  const Integer i = GetIndexDefs()->IndexOf(Name);
  if (i >= 0) GetIndexDefs()->Delete(i);
  GetIndexDefs()->Updated = true;
  if (FOpen) UpdateIndexes();
}

// Brings the live indexes in line with the definitions in three passes: drop those without a
// definition, create the missing ones, then rebuild whatever is unsorted.
void TzrkCustomMemTable::UpdateIndexes() {
  if (!FOpen) return;
  bool refresh = false;
  // Runs backwards so that a deletion does not shift entries still to be visited, and stops at 1
  // so that entry 0 is never dropped.
  for (Integer i = FIndexes->Count() - 1; i >= 1; --i) {
    TzrkIndex* idx = FIndexes->Get(i);
    if (GetIndexDefs()->IndexOf(idx->Name) >= 0) continue;
    if (idx == FCurrentIndex) {
      // The current index must be replaced before the Delete below, or FCurrentIndex would point
      // to an index no longer in FIndexes.
      FCurrentIndex = FIndexes->RowOrderIndex();
      FIndexFieldList.Clear();
      FIndexFieldNames.clear();
      FIndexName.clear();
      refresh = true;
    }
    FIndexes->Delete(idx);
  }
  for (Integer i = 0; i < GetIndexDefs()->GetCount(); ++i) {
    TIndexDef* def = GetIndexDefs()->GetItem(i);
    if (!FIndexes->ByName(def->GetName())) FIndexes->Add(IndexFromDef(def));
  }
  for (Integer i = 0; i < FIndexes->Count(); ++i) {
    TzrkIndex* idx = FIndexes->Get(i);
    if (idx->Sorted) continue;
    idx->Rebuild();
    if (idx == FCurrentIndex) refresh = true;
  }
  // Outside browse state the refresh is skipped, so a record being edited is not disturbed.
  if (refresh && GetActive() && GetState() == dsBrowse) {
    UpdateFilterState();
    Refresh();
  }
}

// While closed, the value is only stored, and a non-empty one clears FIndexName, so the last of
// the two properties set wins. While open, an empty value selects row order, and a list that
// matches no index leaves the current one in place.
void TzrkCustomMemTable::SetIndexFieldNames(const AnsiString& Value) {
  if (!FOpen) {
    FIndexFieldNames = Value;
    if (!Value.empty()) FIndexName.clear();
    return;
  }
  if (Value.empty()) {
    SwitchToIndex(FIndexes->RowOrderIndex());
    return;
  }
  if (TzrkIndex* idx = FIndexes->ByFieldNames(Value)) SwitchToIndex(idx);
}

void TzrkCustomMemTable::SetIndexName(const AnsiString& Value) {
  if (!FOpen) {
    FIndexName = Value;
    if (!Value.empty()) FIndexFieldNames.clear();
    return;
  }
  if (Value.empty()) {
    SwitchToIndex(FIndexes->RowOrderIndex());
    return;
  }
  if (TzrkIndex* idx = FIndexes->ByName(Value)) SwitchToIndex(idx);
}

// Keeps the cursor on the same row across the switch. A position means something only within one
// index, so the row is remembered by its record id and searched for in the new index.
void TzrkCustomMemTable::SwitchToIndex(TzrkIndex* Index) {
  if (Index == FCurrentIndex) return;
  if (GetActive()) CheckBrowseMode();
  Integer recId = -1;
  if (GetActive() && !IsEmpty() && ActiveBuffer()) recId = RecIdOf(ActiveBuffer());
  // Done before FCurrentIndex changes, so an exception here leaves the old index current.
  if (!Index->Sorted) Index->Rebuild();
  FCurrentIndex = Index;
  Index->FieldList.AssignTo(FIndexFieldList);
  FIndexFieldNames = Index->Internal ? AnsiString() : Index->IndexFieldNames;
  FIndexName = Index->Internal ? AnsiString() : Index->Name;
  // Keeps FPosition within the new index: position 8 becomes 5 if that index holds 5 entries.
  FPosition = std::min(FPosition, Index->Count());
  UpdateFilterState();
  if (!GetActive()) return;
  // With no remembered row the clamped position stands. Otherwise a row that is gone, not in this
  // index or filtered out sends the cursor before the first row. The lock covers only this lookup
  // and is released before Resync.
  if (recId >= 0) {
    TzrkCommon::TGuard guard(FStore);
    Byte* row = FStore->Row(recId);
    const Integer pos = row ? Index->SearchRecord(row) : -1;
    if (pos >= 0 && FilterRecord(row, false)) FPosition = pos;
    else FPosition = -1;
  }
  Resync(0);
}
