/*
 * Translates table structure between three forms: the advanced definitions, the dataset's
 * TFieldDefs and TIndexDefs, and the engine's own field, index and constraint definitions. Each
 * converter empties its destination and refills it in source order, so field positions carry over.
 * Required flags and value limits are members of an advanced field but separate constraints in the
 * engine, which is why the engine converters handle fields and constraints together. Index columns
 * travel as delimited name lists that BuildIndexDef takes apart and checks against the engine's
 * fields.
 */
#include "engine/components/abs_adv_defs.h"

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/own_error_codes.h"
#include "engine/storage/constraint_manager.h"
#include "engine/storage/index_manager.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/text_case.h"

// The list owns the new definition and hands out a plain pointer. As each item is allocated on its
// own, the pointer stays valid while the list grows, until the item is deleted or the list
// cleared.
TABSAdvFieldDef* TABSAdvFieldDefs::AddFieldDef() {
  FItems.push_back(std::make_unique<TABSAdvFieldDef>());
  return FItems.back().get();
}

// Compares names without regard to case and returns the first match, or nullptr when there is
// none.
TABSAdvFieldDef* TABSAdvFieldDefs::FindFieldDef(std::string_view Name) const {
  for (const auto& f : FItems)
    if (AnsiSameText(f->Name, Name)) return f.get();
  return nullptr;
}

void TABSAdvFieldDefs::DeleteFieldDef(std::string_view Name) {
  for (auto it = FItems.begin(); it != FItems.end(); ++it) {
    if (AnsiSameText((*it)->Name, Name)) {
      // The erase invalidates the iterator, so the method returns at once. Only the first match is
      // removed, and a name that is not found raises an error.
      FItems.erase(it);
      return;
    }
  }
  throw EABSException(30349, "Field '%s' not found", {AnsiString(Name)});
}

void TABSAdvFieldDefs::Assign(const TABSAdvFieldDefs& Source) {
  // Without this check, assigning a list to itself would clear the source before it is copied.
  if (&Source == this) return;
  Clear();
  for (const auto& f : Source.FItems) {
    TABSAdvFieldDef* d = AddFieldDef();
    d->Name = f->Name;
    d->FieldNo = f->FieldNo;
    d->DataType = f->DataType;
    d->Required = f->Required;
    d->Size = f->Size;
    d->AutoincIncrement = f->AutoincIncrement;
    d->AutoincInitialValue = f->AutoincInitialValue;
    d->AutoincMinValue = f->AutoincMinValue;
    d->AutoincMaxValue = f->AutoincMaxValue;
    d->Cycled = f->Cycled;
    d->BlobCompressionAlgorithm = f->BlobCompressionAlgorithm;
    d->BlobCompressionMode = f->BlobCompressionMode;
    d->BlobBlockSize = f->BlobBlockSize;
    d->DefaultValue.Assign(f->DefaultValue, true);
    d->MinValue.Assign(f->MinValue, true);
    d->MaxValue.Assign(f->MaxValue, true);
  }
}

TABSAdvIndexDef* TABSAdvIndexDefs::AddIndexDef() {
  FItems.push_back(std::make_unique<TABSAdvIndexDef>());
  return FItems.back().get();
}

// The braces below fill the members in their declared order, where Options stands before the size
// limits, unlike in the parameter list. Most of the values are strings, so two of them swapped
// would still compile.
TABSAdvIndexDef* TABSAdvIndexDefs::AddIndexDef(const AnsiString& Name, const AnsiString& Fields,
                                               const AnsiString& DescFields, const AnsiString& CaseInsFields,
                                               const AnsiString& SizeLimits, TIndexOptions Options, bool Temporary) {
  TABSAdvIndexDef* d = AddIndexDef();
  *d = TABSAdvIndexDef{Name, Fields, DescFields, CaseInsFields, Options, SizeLimits, Temporary};
  return d;
}

void TABSAdvIndexDefs::CopyFrom(const TABSAdvIndexDefs& Source, bool SkipTemporary) {
  if (&Source == this) return;
  Clear();
  for (const auto& i : Source.FItems) {
    // An index counts as temporary by its flag or by its name: with SkipTemporary set, one called
    // idxTemporary1 is left out even if the flag is false.
    if (SkipTemporary && (i->Temporary || AnsiUpperCase(i->Name).find("TEMPORARY") != AnsiString::npos)) continue;
    *AddIndexDef() = *i;
  }
}

// Accepts commas as well as semicolons, so "A,B;C" gives three names. The replacement works on a
// copy and leaves the caller's text alone.
void SplitAdvFieldList(TStrings& List, const AnsiString& Text) {
  AnsiString t = Text;
  for (char& c : t)
    if (c == ',') c = ';';
  SplitFieldList(t, List);
}

// Fills IndexDef from the delimited lists. FieldDefs must already hold the table's fields, since
// each column is looked up there. Errors are raised as they are met, so after an exception
// IndexDef may be partly filled and should not be used.
void BuildIndexDef(TABSIndexDef& IndexDef, const AnsiString& Name, const AnsiString& Fields,
                   const TABSFieldDefs& FieldDefs, const AnsiString& SizeLimits, const AnsiString& CaseInsFields,
                   const AnsiString& DescFields, bool Temporary, TIndexOptions Options) {
  if (Name.empty()) throw EABSException(20048, "Invalid index name '%s'", {Name});
  if (Fields.empty()) throw EABSException(20049, "Cannot find index field '%s'", {Fields});
  IndexDef.Name = Name;
  // A primary index is unique too, even when the options do not say so.
  IndexDef.Unique = (Options & ixUnique) != 0 || (Options & ixPrimary) != 0;
  IndexDef.Primary = (Options & ixPrimary) != 0;
  IndexDef.Temporary = Temporary;
  TStringList fields, limits, caseIns, desc;
  SplitAdvFieldList(fields, Fields);
  SplitAdvFieldList(limits, SizeLimits);
  SplitAdvFieldList(caseIns, CaseInsFields);
  SplitAdvFieldList(desc, DescFields);
  IndexDef.SetColumnCount(fields.GetCount());
  for (Integer i = 0; i < fields.GetCount(); ++i) {
    const AnsiString name = fields.Get(i);
    if (FieldDefs.GetFieldDefByName(name) == nullptr) throw EABSException(20050, "Cannot find index field '%s'", {name});
    TABSIndexColumn& col = IndexDef.GetColumn(i);
    col.FieldName = name;
    // A column is descending if the list names it or if the option sets the whole index
    // descending. Case-insensitivity works the same way.
    col.Descending = desc.IndexOf(name) >= 0 || (Options & ixDescending) != 0;
    col.CaseInsensitive = caseIns.IndexOf(name) >= 0 || (Options & ixCaseInsensitive) != 0;
    col.Value = DefaultIndexColumnValue;
    // Size limits belong to columns by position, not by name. For fields "A;B" and limits "20", A
    // gets 20 and B keeps the default.
    if (i < limits.GetCount()) {
      try {
        col.Value = std::stoi(limits.Get(i));
      } catch (const std::exception&) {
        // std::stoi throws one type for text that is not a number and another for a number too
        // large; both are turned into the engine's own error with the offending text.
        throw EABSException(abs_error::kInvalidIndexSizeLimit, "Invalid index size limit '%s'", {limits.Get(i)});
      }
    }
  }
}

namespace {
// Tells which dataset field types are given a size. The converters below write 0 for the others,
// whatever size the source holds.
bool CarriesSize(TFieldType t) {
  return t == ftString || t == ftFixedChar || t == ftWideString || t == ftBytes || t == ftVarBytes;
}
}  // namespace

void FieldDefsToAdvFieldDefs(const TFieldDefs& Source, TABSAdvFieldDefs& Dest) {
  Dest.Clear();
  for (Integer i = 0; i < Source.GetCount(); ++i) {
    const TFieldDef* s = static_cast<const TFieldDef*>(Source.GetItem(i));
    // Only name, type, size and required flag come from the dataset. Compression, autoincrement
    // and value settings stay as the new definition has them.
    TABSAdvFieldDef* d = Dest.AddFieldDef();
    d->Name = s->GetName();
    d->DataType = static_cast<Byte>(FieldTypeToAdvancedType(s->GetDataType()));
    d->Size = s->GetSize();
    d->Required = s->GetRequired();
  }
}

void AdvFieldDefsToFieldDefs(const TABSAdvFieldDefs& Source, TFieldDefs& Dest) {
  Dest.Clear();
  for (Integer i = 0; i < Source.Count(); ++i) {
    const TABSAdvFieldDef& s = Source.Items(i);
    const TFieldType t = AdvancedTypeToFieldType(static_cast<TABSAdvancedFieldType>(s.DataType));
    // The dataset form has no place for default values, limits or autoincrement settings, so a
    // round trip through it loses them.
    Dest.Add(s.Name, t, CarriesSize(t) ? s.Size : 0, s.Required);
  }
}

void IndexDefsToAdvIndexDefs(const TIndexDefs& Source, TABSAdvIndexDefs& Dest) {
  Dest.Clear();
  for (Integer i = 0; i < Source.GetCount(); ++i) {
    const TIndexDef* s = static_cast<const TIndexDef*>(Source.GetItem(i));
    // Dataset index definitions supply neither size limits nor a temporary flag, so the result is
    // always marked as not temporary.
    Dest.AddIndexDef(s->GetName(), s->Fields, s->DescFields, s->CaseInsFields, "", s->Options, false);
  }
}

void AdvIndexDefsToIndexDefs(const TABSAdvIndexDefs& Source, TIndexDefs& Dest) {
  Dest.Clear();
  for (Integer i = 0; i < Source.Count(); ++i) {
    const TABSAdvIndexDef& s = Source.Items(i);
    TIndexDef* d = Dest.AddIndexDef();
    // Size limits and the temporary flag are dropped here. Callers that need them have to keep the
    // advanced definitions.
    d->SetName(s.Name);
    d->Fields = s.Fields;
    d->DescFields = s.DescFields;
    d->CaseInsFields = s.CaseInsFields;
    d->Options = s.Options;
  }
}

// Rebuilds the lists that BuildIndexDef reads. Columns A (limit 20, descending) and B (limit 30)
// give fields "A;B", limits "20;30" and descending "A". Each column writes a limit, since limits
// are matched by position.
void EngineIndexDefsToAdvIndexDefs(const TABSIndexDefs& Source, TABSAdvIndexDefs& Dest) {
  Dest.Clear();
  for (Integer i = 0; i < Source.GetCount(); ++i) {
    const TABSIndexDef* s = Source.GetItem(i);
    AnsiString fields, desc, caseIns, limits;
    for (Integer k = 0; k < s->GetColumnCount(); ++k) {
      const TABSIndexColumn& col = s->GetColumn(k);
      fields += (k ? ";" : "") + col.FieldName;
      limits += (k ? ";" : "") + std::to_string(col.Value);
      // The separator depends on the list being empty, not on k, because earlier columns may have
      // been passed over.
      if (col.Descending) desc += (desc.empty() ? "" : ";") + col.FieldName;
      if (col.CaseInsensitive) caseIns += (caseIns.empty() ? "" : ";") + col.FieldName;
    }
    // Only primary and unique become options. Direction and case are already in the column lists,
    // and setting them here would apply them to every column.
    TIndexOptions o = 0;
    if (s->Primary) o |= ixPrimary;
    if (s->Unique) o |= ixUnique;
    Dest.AddIndexDef(s->Name, fields, desc, caseIns, limits, o, s->Temporary);
  }
}

void AdvIndexDefsToEngineIndexDefs(const TABSAdvIndexDefs& Source, const TABSFieldDefs& FieldDefs,
                                   TABSIndexDefs& Dest) {
  Dest.Clear();
  for (Integer i = 0; i < Source.Count(); ++i) {
    const TABSAdvIndexDef& s = Source.Items(i);
    // The fields must be in place before this call. If one index is invalid the exception leaves
    // the earlier ones, and the unfinished one, in Dest.
    BuildIndexDef(*Dest.AddCreated(), s.Name, s.Fields, FieldDefs, s.MaxIndexedSizes, s.CaseInsFields, s.DescFields,
                  s.Temporary, s.Options);
  }
}

// Splits each advanced field into an engine field and, unless the table is temporary, the
// constraints that hold its required flag and limits. IndexDefs is only read, to derive further
// constraints at the end.
void AdvFieldDefsToEngineDefs(const TABSAdvFieldDefs& Source, const TABSIndexDefs& IndexDefs, bool Temporary,
                              TABSFieldDefs& Fields, TABSConstraintDefs& Constraints) {
  Fields.Clear();
  Constraints.Clear();
  for (Integer i = 0; i < Source.Count(); ++i) {
    const TABSAdvFieldDef& s = Source.Items(i);
    TABSFieldDef* f = Fields.AddCreated();
    f->Name = s.Name;
    f->SetDataType(static_cast<TABSAdvancedFieldType>(s.DataType), s.Size);
    f->BLOBCompressionAlgorithm = s.BlobCompressionAlgorithm;
    f->BLOBCompressionMode = s.BlobCompressionMode;
    // Zero or a negative block size means none was chosen, and the default is used.
    f->BLOBBlockSize = s.BlobBlockSize <= 0 ? DefaultBLOBBlockSize : s.BlobBlockSize;
    f->AutoincIncrement = s.AutoincIncrement;
    f->AutoincInitialValue = s.AutoincInitialValue;
    f->AutoincMinValue = s.AutoincMinValue;
    f->AutoincMaxValue = s.AutoincMaxValue;
    // Stored unsigned, so that it reads back as "1 or more".
    f->AutoincCycled = s.Cycled ? 255 : 0;
    f->DefaultValue.Assign(s.DefaultValue, true);
    // A temporary table gets its fields but no constraints, so the constraint list stays empty.
    if (Temporary) continue;
    if (s.Required) {
      TABSConstraintDefNotNull* c = Constraints.AddNotNull();
      // Slot 2 of the pair arrays identifies the field. The functions that read constraints back
      // use the same slot, by object id or by name.
      c->PairNames[2] = s.Name;
    }
    // One check constraint holds both limits. If only one is set the other is stored as null.
    if (!s.MinValue.IsNull() || !s.MaxValue.IsNull()) {
      TABSConstraintDefCheck* c = Constraints.AddCheck();
      c->PairNames[2] = s.Name;
      c->MinValue.Assign(s.MinValue, true);
      c->MaxValue.Assign(s.MaxValue, true);
    }
  }
  if (Temporary) return;
  for (Integer i = 0; i < IndexDefs.GetCount(); ++i) CreateConstraintFromIndexDef(*IndexDefs.GetItem(i), Constraints);
}

void EngineDefsToAdvFieldDefs(const TABSFieldDefs& Fields, const TABSConstraintDefs& Constraints,
                              TABSAdvFieldDefs& Dest) {
  Dest.Clear();
  for (Integer i = 0; i < Fields.GetCount(); ++i) {
    const TABSFieldDef* s = Fields.GetFieldDef(i);
    TABSAdvFieldDef* d = Dest.AddFieldDef();
    d->Name = s->Name;
    // FieldNo counts from 0 here, while the dataset's field numbers, as compared in
    // FieldDefsMatchEngineDefs, count from 1.
    d->FieldNo = i;
    d->DataType = static_cast<Byte>(s->AdvancedType);
    d->Size = s->AdvancedType == aftGuid ? 0 : s->DeclaredSize;
    d->AutoincIncrement = s->AutoincIncrement;
    d->AutoincInitialValue = s->AutoincInitialValue;
    d->AutoincMinValue = s->AutoincMinValue;
    d->AutoincMaxValue = s->AutoincMaxValue;
    d->Cycled = s->AutoincCycled >= 1;
    // Values outside 1 to 3 are read as 0.
    d->BlobCompressionAlgorithm = s->BLOBCompressionAlgorithm >= 1 && s->BLOBCompressionAlgorithm <= 3
                                      ? s->BLOBCompressionAlgorithm
                                      : 0;
    d->BlobCompressionMode = s->BLOBCompressionMode;
    d->BlobBlockSize = s->BLOBBlockSize;
    d->DefaultValue.Assign(s->DefaultValue, true);
  }
  for (Integer i = 0; i < Constraints.GetCount(); ++i) {
    const TABSConstraintDef* c = Constraints.GetConstraintDef(i);
    // Primary and unique constraints belong to indexes and change nothing in a field definition.
    if (c->ConstraintType == ctPrimary || c->ConstraintType == ctUnique) continue;
    if (c->ConstraintType != ctNotNull && c->ConstraintType != ctCheck)
      throw EABSException(30039, "Not implemented yet");
    // The field by its object id when the constraint has one, else by name.
    TABSAdvFieldDef* d = nullptr;
    // A constraint with an object id is looked up by that id alone. If the id is unknown the name
    // is not tried, and the missing field raises an error.
    if (c->PairIDs[2] >= 0) {
      const Integer at = Fields.IndexOfObjectID(c->PairIDs[2]);
      if (at >= 0) d = &Dest.Items(at);
    } else {
      d = Dest.FindFieldDef(c->PairNames[2]);
    }
    if (d == nullptr)
      throw EABSException(c->ConstraintType == ctNotNull ? 30032 : 30031, "Field #%d not found", {c->PairIDs[2]});
    if (c->ConstraintType == ctNotNull) {
      d->Required = true;
    } else {
      const auto* check = static_cast<const TABSConstraintDefCheck*>(c);
      d->MinValue.Assign(check->MinValue, true);
      d->MaxValue.Assign(check->MaxValue, true);
    }
  }
}

namespace {

// Which of Fields a not-null constraint makes Required.
std::vector<bool> RequiredFields(const TABSFieldDefs& Fields, const TABSConstraintDefs& Constraints) {
  // One flag for each field, in field order, so callers can index it with the field's position.
  std::vector<bool> required(static_cast<size_t>(Fields.GetCount()), false);
  for (Integer i = 0; i < Constraints.GetCount(); ++i) {
    const TABSConstraintDef* c = Constraints.GetConstraintDef(i);
    if (c->ConstraintType != ctNotNull) continue;
    Integer at = c->PairIDs[2] >= 0 ? Fields.IndexOfObjectID(c->PairIDs[2]) : -1;
    // Unlike EngineDefsToAdvFieldDefs, this falls back to the name when the id finds nothing, and
    // a constraint without a matching field is skipped without an error.
    if (at < 0) {
      for (Integer k = 0; k < Fields.GetCount() && at < 0; ++k)
        if (AnsiSameText(Fields.GetFieldDef(k)->Name, c->PairNames[2])) at = k;
    }
    // Autoincrement fields are not marked as required, even with a not-null constraint on them.
    if (at < 0 || IsAutoIncAdvancedType(Fields.GetFieldDef(at)->AdvancedType)) continue;
    required[static_cast<size_t>(at)] = true;
  }
  return required;
}

}  // namespace

void EngineDefsToFieldDefs(const TABSFieldDefs& Fields, const TABSConstraintDefs& Constraints, TFieldDefs& Dest) {
  const std::vector<bool> required = RequiredFields(Fields, Constraints);
  Dest.Clear();
  for (Integer i = 0; i < Fields.GetCount(); ++i) {
    const TABSFieldDef* f = Fields.GetFieldDef(i);
    const TFieldType t = AdvancedTypeToFieldType(f->AdvancedType);
    Dest.Add(f->Name, t, CarriesSize(t) ? f->DeclaredSize : 0, required[static_cast<size_t>(i)]);
  }
}

// Tells whether Dest already describes the engine's fields, without changing either side. Its
// rules for type, size and required flag mirror EngineDefsToFieldDefs, so a change to one has to
// be made in the other.
bool FieldDefsMatchEngineDefs(const TABSFieldDefs& Fields, const TABSConstraintDefs& Constraints,
                              const TFieldDefs& Dest, Integer GuidSize) {
  if (Dest.GetCount() != Fields.GetCount()) return false;
  // A query's result has no constraints: nothing to list (asked at every open).
  const std::vector<bool> required =
      Constraints.GetCount() > 0 ? RequiredFields(Fields, Constraints) : std::vector<bool>();
  for (Integer i = 0; i < Fields.GetCount(); ++i) {
    const TABSFieldDef* f = Fields.GetFieldDef(i);
    const TFieldDef* d = Dest.GetItem(i);
    const TFieldType t = AdvancedTypeToFieldType(f->AdvancedType);
    // A positive GuidSize is the size expected of GUID fields. Otherwise they follow the general
    // rule and are expected to have 0.
    const Integer size = t == ftGuid && GuidSize > 0 ? GuidSize : CarriesSize(t) ? f->DeclaredSize : 0;
    // The attributes must equal this value exactly, so a field with any further attribute bit
    // counts as different.
    const TFieldAttributes attributes = !required.empty() && required[static_cast<size_t>(i)] ? 1u << faRequired : 0;
    if (d->GetName() != f->Name || d->GetDataType() != t || d->GetSize() != size || d->GetPrecision() != 0 ||
        d->GetAttributes() != attributes || d->InternalCalcField || d->GetFieldNoAt(i) != i + 1)
      return false;
  }
  return true;
}

// Normalises the definitions in place: values take the type of their field, and sizes that mean
// nothing for the type are cleared.
void PrepareAdvFieldDefs(TABSAdvFieldDefs& Defs) {
  for (Integer i = 0; i < Defs.Count(); ++i) {
    TABSAdvFieldDef& d = Defs.Items(i);
    const auto type = static_cast<TABSAdvancedFieldType>(d.DataType);
    const TABSBaseFieldType base = AdvancedTypeToBaseType(type);
    for (TABSVariant* v : {&d.DefaultValue, &d.MinValue, &d.MaxValue}) {
      if (v->IsNull()) continue;
      // Has to come before the conversion: an empty string stands for "no value" and becomes null,
      // where a numeric field would have nothing to convert.
      if (v->IsString() && v->GetAsString().empty()) {
        v->SetNull();
        continue;
      }
      // A type without a known base type leaves the value as it is.
      if (base != bftUnknown && v->GetDataType() != base) v->ConvertTo(base);
    }
    // A GUID as text has 32 digits, 4 hyphens and 2 braces, 38 characters. String, bytes, logical
    // and currency fields keep their size and the rest get 0.
    if (type == aftGuid) d.Size = 38;
    else if (!IsStringOrBytesAdvancedType(type) && type != aftLogical && type != aftCurrency) d.Size = 0;
  }
}

bool FieldDefExists(const TFieldDefs& Defs, std::string_view Name) {
  // Both names are put in upper case, so the comparison ignores case; the wanted name is converted
  // once, ahead of the loop.
  const AnsiString upper = AnsiUpperCase(AnsiString(Name));
  for (Integer i = 0; i < Defs.GetCount(); ++i)
    if (AnsiUpperCase(static_cast<const TFieldDef*>(Defs.GetItem(i))->GetName()) == upper) return true;
  return false;
}
