/*
 * Turns SQL text with named markers into text with question marks, and keeps the parameters those
 * names stand for. ParseSQL looks each name up and, when creation is asked for, appends the
 * missing ones. Lookups share a cached index of names and a guess at the next position. Notify and
 * TParam::NamesChanged drop that cache and raise the names version, so any new way to rename or
 * move an item has to do the same. A value travels with a type and a Bound flag, and the
 * assignment methods differ in which of these they overwrite.
 */
#include "platform/db/params.h"

#include "platform/db/db_error.h"
#include "platform/db/field.h"
#include "platform/rtl/collation.h"

TParam::TParam(TCollection* Collection) : TCollectionItem(Collection) {}

TParam::TParam(TParams* Params, TParamType ParamType_) : TCollectionItem(Params), ParamType(ParamType_) {}

void TParam::DescribeClass(TClassBuilder<TParam>& c) {
  c.Property("DataType", &TParam::DataType).Default(ftUnknown);
  c.Property("Name", &TParam::GetName, &TParam::SetName);
  c.Property("ParamType", &TParam::ParamType).Default(ptUnknown);
}

TFieldType TParam::FieldTypeOfVariant(const Variant& Value) {
  // The mask removes the modifier flags, so the base type alone decides.
  switch (VarType(Value) & varTypeMask) {
    case varSmallint:
    case varShortInt:
    case varByte: return ftSmallint;
    case varWord: return ftWord;
    case varInteger:
    case varLongWord: return ftInteger;
    case varInt64: return ftLargeint;
    case varSingle:
    case varDouble: return ftFloat;
    case varCurrency: return ftCurrency;
    // A Variant cannot tell a date from a time of day, so both become ftDateTime; set DataType
    // beforehand, or use SetAsDate or SetAsTime, to be more exact.
    case varDate: return ftDateTime;
    case varBoolean: return ftBoolean;
    case varString: return ftString;
    case varOleStr: return ftWideString;
    default: return ftUnknown;
  }
}

void TParam::Set(Variant&& Value, TFieldType Type) {
  FValue = std::move(Value);
  Typed(Type);
}

void TParam::SetValue(const Variant& Value) {
  FValue = Value;
  // A type already set is kept even if the value is of another kind. A null value leaves an
  // untyped parameter at ftUnknown, yet it still counts as bound.
  if (DataType == ftUnknown) DataType = FieldTypeOfVariant(Value);
  Bound = true;
}

void TParam::SetName(const AnsiString& Value) {
  FName = Value;
  NamesChanged();
}

void TParam::SetIndex(Integer Value) {
  // The index stores positions, so a move makes it stale although no name changed.
  inherited::SetIndex(Value);
  NamesChanged();
}

void TParam::NamesChanged() {
  // An item may be in no list, or in a collection of another class; then there is no cache to
  // drop.
  if (auto* list = dynamic_cast<TParams*>(GetCollection())) {
    list->FNameIndexValid = false;
    ++list->FNamesVersion;
  }
}

void TParam::AssignField(TField* Field) {
  if (!Field) return;
  // Replaces even a type set earlier, unlike SetValue. An auto-increment field holds a plain
  // int32, so the parameter is typed as ftInteger.
  DataType = Field->GetDataType() == ftAutoInc ? ftInteger : Field->GetDataType();
  // Goes through SetName, since writing FName directly would leave the list's index stale.
  if (FName.empty()) SetName(Field->GetFieldName());
  FValue = Field->GetValue();
  Bound = true;
}

// Takes only the type from the field; the value is the caller's and the name stays as it was.
void TParam::AssignFieldValue(TField* Field, const Variant& Value) {
  if (!Field) return;
  DataType = Field->GetDataType() == ftAutoInc ? ftInteger : Field->GetDataType();
  FValue = Value;
  Bound = true;
}

void TParam::Assign(TPersistent* Source) {
  if (auto* p = dynamic_cast<TParam*>(Source)) {
    SetName(p->FName);
    DataType = p->DataType;
    ParamType = p->ParamType;
    FValue = p->FValue;
    // Copies the flag instead of setting it, so an unbound source makes this parameter unbound
    // too.
    Bound = p->Bound;
    return;
  }
  if (auto* f = dynamic_cast<TField*>(Source)) {
    AssignField(f);
    return;
  }
  inherited::Assign(Source);
}

TParams::TParams(TPersistent* AOwner) : TOwnedCollection(AOwner, TParam::StaticClass()) {}

// Appends without looking for the name, so duplicates are possible; ParseSQL does its own check
// first.
TParam* TParams::CreateParam(TFieldType DataType, const AnsiString& Name, TParamType ParamType) {
  TParam* p = AddParam();
  p->SetName(Name);
  p->DataType = DataType;
  p->ParamType = ParamType;
  return p;
}

void TParams::Notify(TCollectionItem* Item, TCollectionNotification Action) {
  FNameIndexValid = false;
  ++FNamesVersion;
  inherited::Notify(Item, Action);
}

TParam* TParams::SearchParam(std::string_view Name) const {
  const Integer count = GetCount();
  if (!FNameIndexValid) {
    FNameIndex.clear();
    // emplace ignores a key that is already there, so the first parameter of a name wins.
    for (Integer i = 0; i < count; ++i) FNameIndex.emplace(SameTextKey(GetItem(i)->GetName()), i);
    FNameIndexValid = true;
    // Fewer keys than parameters means that some name repeats.
    FNamesDistinct = FNameIndex.size() == static_cast<size_t>(count);
    FNextGuess = 0;
  }
  // Tries the guess ignoring case, before a key is built. It needs distinct names: with a, b, a,
  // finding b moves the guess to position 2, and asking for a would then return the last one
  // instead of the first.
  if (FNamesDistinct && FNextGuess < count && SameText(GetItem(FNextGuess)->GetName(), Name)) {
    TParam* p = GetItem(FNextGuess);
    FNextGuess = FNextGuess + 1 < count ? FNextGuess + 1 : 0;
    return p;
  }
  const auto at = FNameIndex.find(SameTextKey(Name));
  if (at == FNameIndex.end()) return nullptr;
  FNextGuess = at->second + 1 < count ? at->second + 1 : 0;
  return GetItem(at->second);
}

void TParams::RaiseNotFound(std::string_view Name) const {
  DatabaseErrorFmt(db::SParameterNotFound, {Name}, dynamic_cast<TComponent*>(GetOwner()));
}

void TParams::AssignValues(const TParams& Source) {
  for (Integer i = 0; i < Source.GetCount(); ++i) {
    const TParam* s = Source.GetItem(i);
    // Names missing from this list are skipped, and parameters without a counterpart in Source
    // keep their values.
    if (TParam* d = FindParam(s->GetName())) {
      d->DataType = s->DataType;
      d->Bound = s->Bound;
      d->SetValue(s->GetValue());
      // SetValue has just marked the target as bound, so the source's flag is put back; otherwise
      // an unbound parameter would look as if it had a value of its own.
      d->Bound = s->Bound;
    }
  }
}

bool TParams::IsEqual(const TParams& Other) const {
  if (GetCount() != Other.GetCount()) return false;
  for (Integer i = 0; i < GetCount(); ++i) {
    const TParam* a = GetItem(i);
    const TParam* b = Other.GetItem(i);
    // Names are compared exactly here, while lookups ignore case. Null is settled first so that
    // VarSameValue gets only real values; Bound plays no part.
    if (a->GetName() != b->GetName() || a->DataType != b->DataType || a->ParamType != b->ParamType ||
        a->IsNull() != b->IsNull())
      return false;
    if (!a->IsNull() && !VarSameValue(a->GetValue(), b->GetValue())) return false;
  }
  return true;
}

Variant TParams::GetParamValues(std::string_view ParamNames) const {
  const auto names = SplitFieldNames(ParamNames);
  // One name gives the bare value, several give an array in the order of the names. ParamByName
  // raises on an unknown name.
  if (names.size() == 1) return ParamByName(names[0])->GetValue();
  std::vector<Variant> values;
  for (const auto& n : names) values.push_back(ParamByName(n)->GetValue());
  return VarArrayOf(values);
}

namespace {

bool IsNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Going through unsigned char makes the 0x80 test work where char is signed.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || u >= 0x80;
}

}  // namespace

// Scans once from left to right; each branch copies or replaces a whole piece and moves i past it.
// Parameters already in the list stay, so a second text adds only its new names.
AnsiString TParams::ParseSQL(std::string_view SQL, bool DoCreate) {
  AnsiString out;
  out.reserve(SQL.size());
  std::size_t i = 0;
  const std::size_t n = SQL.size();
  auto addParam = [&](const AnsiString& name) {
    if (DoCreate && !FindParam(name)) CreateParam(ftUnknown, name, ptInput);
    // Written for every marker, even a repeated one: "a=:p1 and b=:P1" yields two question marks
    // but one parameter.
    out.push_back('?');
  };
  while (i < n) {
    const char c = SQL[i];
    if (c == '\'' || c == '"' || c == '`') {
      // A literal, copied as it is; a doubled quote continues it.
      out.push_back(c);
      ++i;
      while (i < n) {
        out.push_back(SQL[i]);
        if (SQL[i] == c) {
          if (i + 1 < n && SQL[i + 1] == c) {
            out.push_back(c);
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      continue;
    }
    if (c == '-' && i + 1 < n && SQL[i + 1] == '-') {
      // Stops before the newline, which the next pass copies; without one, the comment runs to the
      // end of the text.
      const std::size_t end = SQL.find('\n', i);
      const std::size_t stop = end == std::string_view::npos ? n : end;
      out.append(SQL.substr(i, stop - i));
      i = stop;
      continue;
    }
    if (c == '/' && i + 1 < n && SQL[i + 1] == '*') {
      const std::size_t end = SQL.find("*/", i + 2);
      const std::size_t stop = end == std::string_view::npos ? n : end + 2;
      out.append(SQL.substr(i, stop - i));
      i = stop;
      continue;
    }
    if (c == ':') {
      // Checked before names, or the second colon of "a::int" would start a parameter called int.
      if (i + 1 < n && SQL[i + 1] == ':') {
        out.push_back(':');
        i += 2;
        continue;
      }
      if (i + 1 < n && SQL[i + 1] == '"') {
        // A quoted name; without its closing quote the text is kept as it is.
        AnsiString name;
        std::size_t j = i + 2;
        bool closed = false;
        while (j < n) {
          if (SQL[j] == '"') {
            if (j + 1 < n && SQL[j + 1] == '"') {
              name.push_back('"');
              j += 2;
              continue;
            }
            closed = true;
            ++j;
            break;
          }
          name.push_back(SQL[j++]);
        }
        // An unclosed or empty name is no marker. Only the colon is copied, and the scan resumes
        // at the quote, which the literal branch then copies.
        if (closed && !name.empty()) {
          addParam(name);
          i = j;
          continue;
        }
        out.push_back(c);
        ++i;
        continue;
      }
      std::size_t j = i + 1;
      while (j < n && IsNameChar(SQL[j])) ++j;
      if (j > i + 1) {
        addParam(AnsiString(SQL.substr(i + 1, j - i - 1)));
        i = j;
        continue;
      }
    }
    out.push_back(c);
    ++i;
  }
  return out;
}
