/*
 * Finds a record by the text of one field, and saves and restores the layout of a dataset's
 * fields. A search tries the current record, then a key search, the dataset's own Locate or a
 * plain walk, and goes back to its starting record on failure. The lookup field, text and options
 * are members that Locate sets for its virtual steps, so those steps depend on Locate having run
 * first. Layouts are kept as one short text for each field.
 */
#include "controls/widgets/jv_db_utils.h"

#include <map>

#include "controls/base/util/unit_versioning.h"
#include "controls/base/jv_text_helpers.h"
#include "platform/db/field.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/number_text.h"
#include "platform/ui/forms.h"

namespace {
// A static inside the function is built on first use, so a hook can be set during program start
// whatever the order of initialization.
TCreateLocateObject& LocateHook() {
  static TCreateLocateObject hook;
  return hook;
}
}  // namespace

void SetCreateLocateObjectHook(TCreateLocateObject Hook) { LocateHook() = std::move(Hook); }

std::unique_ptr<TJvLocateObject> CreateLocate(TDataSet* DataSet) {
  // The result takes ownership, so a hook must return a newly allocated object that nobody else
  // deletes.
  std::unique_ptr<TJvLocateObject> r(LocateHook() ? LocateHook()() : new TJvLocateObject);
  r->SetDataSet(DataSet);
  return r;
}

// A prefix search cuts the field's text to the length of the wanted text: "bohdan" sought with
// "boh" becomes "boh" and matches. Text shorter than the wanted one is left alone and fails, and
// an empty prefix matches every record.
bool TJvLocateObject::MatchesLookup(TField* Field) const {
  AnsiString s = Field->GetAsString();
  if (!FLookupExact && s.size() > FLookupValue.size()) s.resize(FLookupValue.size());
  return FCaseSensitive ? AnsiSameStr(s, FLookupValue) : AnsiSameText(s, FLookupValue);
}

// Fields of other kinds, such as calculated or lookup fields, are searched by LocateFull.
bool TJvLocateObject::FilterApplicable() {
  const TFieldKind k = FLookupField->GetFieldKind();
  return k == fkData || k == fkInternalCalc;
}

bool TJvLocateObject::LocateFilter() {
  TLocateOptions o = 0;
  if (!FCaseSensitive) o |= loCaseInsensitive;
  if (!FLookupExact) o |= loPartialKey;
  // An empty text is passed as a null variant, so the dataset is asked for a null value and not
  // for an empty string.
  const Variant v = FLookupValue.empty() ? Variant() : Variant(FLookupValue);
  return FDataSet->Locate(FLookupField->GetFieldName(), v, o);
}

// Compares record by record from the start. On failure the dataset stands at its end, and Locate
// moves it back.
bool TJvLocateObject::LocateFull() {
  FDataSet->First();
  while (!FDataSet->Eof()) {
    if (MatchesLookup(FLookupField)) return true;
    FDataSet->Next();
  }
  return false;
}

bool TJvLocateObject::Locate(const AnsiString& KeyField, const AnsiString& KeyValue, bool Exact,
                             bool CaseSensitive) {
  if (!FDataSet) return false;
  FDataSet->CheckBrowseMode();
  // An unknown field name throws here, before the controls are disabled, so there is nothing to
  // undo.
  FLookupField = FDataSet->FieldByName(KeyField);
  FLookupValue = KeyValue;
  FDataSet->DisableControls();
  bool found = false;
  try {
    FLookupExact = Exact;
    const TFieldType t = FLookupField->GetDataType();
    FCaseSensitive = CaseSensitive;
    // Case only matters for string fields; others compare their text as it is. CheckFieldType lets
    // a derived class refuse a type by throwing.
    if (t != ftString && t != ftWideString) {
      FCaseSensitive = true;
      CheckFieldType(FLookupField);
    }
    FBookmark = FDataSet->GetBookmark();
    // A match on the current record ends the search without moving, even if an earlier record
    // would match too.
    found = !FDataSet->IsEmpty() && MatchesLookup(FLookupField);
    if (!found) found = UseKey() ? LocateKey() : (FilterApplicable() ? LocateFilter() : LocateFull());
    // The dataset is checked again because the search steps are virtual and may have changed its
    // state.
    if (!found && FDataSet->GetActive() && !FDataSet->IsEmpty() && !FBookmark.empty()) {
      try {
        if (FDataSet->BookmarkValid(FBookmark)) FDataSet->GotoBookmark(FBookmark);
      } catch (...) {
        // Staying where the search ended is acceptable.
      }
    }
  } catch (...) {
    // The same clean-up as on the normal path below; every DisableControls needs its
    // EnableControls.
    FDataSet->EnableControls();
    FLookupField = nullptr;
    FLookupValue.clear();
    FDataSet->FreeBookmark(FBookmark);
    throw;
  }
  FDataSet->EnableControls();
  FLookupField = nullptr;
  FLookupValue.clear();
  FDataSet->FreeBookmark(FBookmark);
  return found;
}

// --- field layout

AnsiString DataSetSectionName(TDataSet* DataSet) {
  if (auto* f = dynamic_cast<TCustomForm*>(DataSet->GetOwner())) return GetDefaultSection(f);
  return DataSet->GetName();
}

void SaveFields(TDataSet* DataSet, TJvCustomAppStorage* AppStorage, const AnsiString& Section) {
  const AnsiString section = Section.empty() ? DataSetSectionName(DataSet) : Section;
  TFields& fields = DataSet->GetFields();
  for (Integer i = 0; i < fields.GetCount(); ++i) {
    TField* f = fields[i];
    // Holds index, width and visibility: "0,33,1" is the first field, 33 wide and shown.
    const AnsiString value = std::to_string(f->GetIndex()) + "," + std::to_string(f->GetDisplayWidth()) + "," +
                             (f->GetVisible() ? "1" : "0");
    AppStorage->WriteString(
        TJvCustomAppStorage::ConcatPaths({section, DataSet->GetName() + f->GetFieldName()}), value);
  }
}

void RestoreFields(TDataSet* DataSet, TJvCustomAppStorage* AppStorage, const AnsiString& Section,
                   bool RestoreVisible) {
  const AnsiString section = Section.empty() ? DataSetSectionName(DataSet) : Section;
  TFields& fields = DataSet->GetFields();
  const Integer n = fields.GetCount();
  // All wishes are read before any field is moved, because SetIndex reorders the list that this
  // loop walks by position.
  std::vector<std::pair<TField*, Integer>> wanted;
  const TSysCharSet delims{' ', ','};
  for (Integer i = 0; i < n; ++i) {
    TField* f = fields[i];
    const AnsiString value = AppStorage->ReadString(
        TJvCustomAppStorage::ConcatPaths({section, DataSet->GetName() + f->GetFieldName()}), "");
    Integer index = f->GetIndex();
    if (!value.empty()) {
      // A part that is missing or not a number keeps the field's present value.
      index = StrToIntDef(ExtractWord(1, value, delims), index);
      f->SetDisplayWidth(StrToIntDef(ExtractWord(2, value, delims), f->GetDisplayWidth()));
      if (RestoreVisible) f->SetVisible(StrToIntDef(ExtractWord(3, value, delims), f->GetVisible() ? 1 : 0) != 0);
    }
    wanted.emplace_back(f, index);
  }
  // Index i goes to the first field that asked for it; indexes out of range
  // or asked twice leave the other fields where they fall.
  for (Integer i = 0; i < n; ++i)
    for (auto& [f, idx] : wanted)
      if (idx == i) {
        f->SetIndex(i);
        break;
      }
}

bool IsDataSetEmpty(TDataSet* DataSet) {
  // A closed dataset counts as empty, and its position flags are not read.
  return !DataSet->GetActive() || (DataSet->Eof() && DataSet->Bof());
}

namespace {
// This unit has no registered name of its own: the record carries our source
// file's name with a neutral revision and date.
const util::TUnitVersionRegistration gUnit(util::OwnUnitVersion("jv_db_utils.cpp"));
}  // namespace
