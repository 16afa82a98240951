/*
 * Reads and writes published properties at run time, by name or by property record, and binds
 * handlers by name. A typical by-name form looks the record up through Need and passes it to the
 * record form, which checks the property kind before calling its accessor. Setters also check that
 * the property is writable and, for ordinals, objects and handlers, that the value fits. Strings
 * and Currency values are converted here on the way to or from the accessor where the kinds
 * differ.
 */
#include "platform/classes/reflection.h"

#include "platform/classes/cp1250.h"
#include "platform/rtl/format.h"

namespace {

// Turns an unknown name into EPropertyError, so callers can use the result without a null check;
// GetPropInfo returns null instead.
PPropInfo Need(const TObject* Instance, std::string_view PropName) {
  PPropInfo p = GetPropInfo(Instance, PropName);
  if (!p) throw EPropertyError(Format("Unknown property: %s", {PropName}));
  return p;
}

void NeedWritable(PPropInfo p) {
  if (!p->Writable()) throw EPropertyError(Format("Property %s is read-only", {p->Name}));
}

bool IsOrdinalKind(TTypeKind k) {
  return k == tkInteger || k == tkChar || k == tkWChar || k == tkEnumeration || k == tkSet ||
         k == tkInt64;
}

[[noreturn]] void WrongKind(PPropInfo p) {
  throw EPropertyConvertError(Format("Invalid property type: %s", {p->PropType->Name}));
}

// With an integral accessor a Currency is held as an Int64 scaled by 10000, so 125000 means 12.5.
// An ftCurr property without such an accessor is read and written as a plain float.
bool IsCurrency(PPropInfo p) {
  return p->PropType->Kind == tkFloat && p->PropType->FloatType == ftCurr && p->Access->IsIntegral();
}

}  // namespace

std::vector<PPropInfo> GetPropList(TClass AClass) {
  std::vector<PPropInfo> out;
  out.reserve(AClass->Props.size());
  for (const auto& p : AClass->Props) out.push_back(p.get());
  return out;
}

std::vector<PPropInfo> GetPropList(TClass AClass, const TTypeKinds& Kinds) {
  std::vector<PPropInfo> out;
  for (const auto& p : AClass->Props)
    if (Kinds.Contains(p->PropType->Kind)) out.push_back(p.get());
  return out;
}

std::vector<PPropInfo> GetPropList(const TObject* Instance) { return GetPropList(Instance->ClassType()); }

PPropInfo GetPropInfo(TClass AClass, std::string_view PropName) { return AClass->FindProp(PropName); }

PPropInfo GetPropInfo(const TObject* Instance, std::string_view PropName) {
  return Instance->ClassType()->FindProp(PropName);
}

bool IsPublishedProp(const TObject* Instance, std::string_view PropName) {
  return GetPropInfo(Instance, PropName) != nullptr;
}

TTypeKind PropType(const TObject* Instance, std::string_view PropName) {
  return Need(Instance, PropName)->PropType->Kind;
}

bool IsStoredProp(const TObject* Instance, PPropInfo PropInfo) { return PropInfo->IsStored(Instance); }

// Compares the current value with the default that suits its kind, reading it through the
// accessor. Whether the property is stored at all is a separate question, answered by
// IsStoredProp.
bool IsDefaultPropertyValue(const TObject* Instance, PPropInfo p) {
  switch (p->PropType->Kind) {
    case tkInteger:
    case tkChar:
    case tkWChar:
    case tkEnumeration:
    case tkSet:
      // NoDefault is itself a possible value, INT32_MIN, so it is tested first; otherwise a
      // property holding INT32_MIN would count as default. With Default 5, a value of 5 gives true
      // and 0 gives false.
      return p->Default != TPropInfo::NoDefault && GetOrdProp(Instance, p) == p->Default;
    case tkInt64:
      // Int64 takes its default from HasValueDefault, not from the NoDefault marker, so without
      // one a value of 0 is the default.
      return GetOrdProp(Instance, p) == (p->HasValueDefault ? p->Default : 0);
    case tkFloat:
      return GetFloatProp(Instance, p) == (p->HasValueDefault ? p->DefaultFloat : 0.0L);
    case tkString:
    case tkLString:
      return p->Access->GetStr(Instance) == (p->HasValueDefault ? p->DefaultStr : AnsiString());
    case tkWString:
      return p->Access->GetWStr(Instance) == (p->HasValueDefault ? p->DefaultWStr : WideString());
    case tkClass:
      // A string list has no default contents: a missing or empty list counts as default.
      if (p->PropType->StringList) {
        const TStrings* s = p->Access->GetStrings(Instance);
        return !s || s->GetCount() == 0;
      }
      return p->Access->GetObj(Instance) == nullptr;
    case tkVariant:
      return VarIsEmpty(p->Access->GetVariant(Instance));
    case tkMethod:
      return !p->Access->GetMethod(Instance);
    default:
      return false;
  }
}

Int64 GetOrdProp(const TObject* Instance, PPropInfo PropInfo) {
  if (!IsOrdinalKind(PropInfo->PropType->Kind)) WrongKind(PropInfo);
  return PropInfo->Access->GetOrd(Instance);
}
Int64 GetOrdProp(const TObject* Instance, std::string_view PropName) {
  return GetOrdProp(Instance, Need(Instance, PropName));
}

void SetOrdProp(TObject* Instance, PPropInfo PropInfo, Int64 Value) {
  if (!IsOrdinalKind(PropInfo->PropType->Kind)) WrongKind(PropInfo);
  NeedWritable(PropInfo);
  // Checked before the accessor runs, so an out-of-range value leaves the property unchanged.
  if (!OrdinalInRange(PropInfo->PropType, Value)) throw ERangeError("Range check error");
  PropInfo->Access->SetOrd(Instance, Value);
}
void SetOrdProp(TObject* Instance, std::string_view PropName, Int64 Value) {
  SetOrdProp(Instance, Need(Instance, PropName), Value);
}

std::string GetEnumProp(const TObject* Instance, std::string_view PropName) {
  PPropInfo p = Need(Instance, PropName);
  if (p->PropType->Kind != tkEnumeration) WrongKind(p);
  return GetEnumName(p->PropType, static_cast<Integer>(GetOrdProp(Instance, p)));
}

void SetEnumProp(TObject* Instance, std::string_view PropName, std::string_view Value) {
  PPropInfo p = Need(Instance, PropName);
  if (p->PropType->Kind != tkEnumeration) WrongKind(p);
  const Integer v = GetEnumValue(p->PropType, Value);
  // A negative ordinal is treated as an unknown name.
  if (v < 0) throw EPropertyConvertError(Format("Invalid enumeration name: %s", {Value}));
  SetOrdProp(Instance, p, v);
}

std::string GetSetProp(const TObject* Instance, std::string_view PropName, bool Brackets) {
  PPropInfo p = Need(Instance, PropName);
  if (p->PropType->Kind != tkSet) WrongKind(p);
  return SetToString(p->PropType, GetOrdProp(Instance, p), Brackets);
}

void SetSetProp(TObject* Instance, std::string_view PropName, std::string_view Value) {
  PPropInfo p = Need(Instance, PropName);
  if (p->PropType->Kind != tkSet) WrongKind(p);
  SetOrdProp(Instance, p, StringToSet(p->PropType, Value));
}

long double GetFloatProp(const TObject* Instance, PPropInfo p) {
  if (p->PropType->Kind != tkFloat) WrongKind(p);
  if (IsCurrency(p)) return static_cast<long double>(p->Access->GetOrd(Instance)) / 10000.0L;
  return p->Access->GetFloat(Instance);
}
long double GetFloatProp(const TObject* Instance, std::string_view PropName) {
  return GetFloatProp(Instance, Need(Instance, PropName));
}

void SetFloatProp(TObject* Instance, PPropInfo p, long double Value) {
  if (p->PropType->Kind != tkFloat) WrongKind(p);
  NeedWritable(p);
  if (IsCurrency(p)) {
    const long double scaled = Value * 10000.0L;
    // Written as a negated range test so that NaN, for which both comparisons are false, also
    // raises. The limits lie near those of Int64, which keeps the cast below defined; they allow
    // amounts up to about 922337203685477.58.
    if (!(scaled > -9.2233720368547758e18L && scaled < 9.2233720368547758e18L))
      throw EOverflow("Floating point overflow");
    // The cast truncates toward zero, so half a unit is added away from zero first: 0.03125 scales
    // to 312.5 and is stored as 313, and -0.03125 as -313.
    p->Access->SetOrd(Instance, static_cast<Int64>(scaled < 0 ? scaled - 0.5L : scaled + 0.5L));
    return;
  }
  p->Access->SetFloat(Instance, Value);
}
void SetFloatProp(TObject* Instance, std::string_view PropName, long double Value) {
  SetFloatProp(Instance, Need(Instance, PropName), Value);
}

AnsiString GetStrProp(const TObject* Instance, PPropInfo p) {
  switch (p->PropType->Kind) {
    case tkString:
    case tkLString:
      return p->Access->GetStr(Instance);
    case tkWString: {
      AnsiString out;
      // The conversion is strict: a character with no ANSI counterpart raises rather than being
      // replaced.
      if (!classes::StrictWideToAnsi(p->Access->GetWStr(Instance), out))
        throw EPropertyConvertError("No mapping for the Unicode character exists");
      return out;
    }
    default:
      WrongKind(p);
  }
}
AnsiString GetStrProp(const TObject* Instance, std::string_view PropName) {
  return GetStrProp(Instance, Need(Instance, PropName));
}

void SetStrProp(TObject* Instance, PPropInfo p, const AnsiString& Value) {
  // Runs before the kind check, so a read-only property reports that first even when it is not a
  // string.
  NeedWritable(p);
  switch (p->PropType->Kind) {
    case tkString:
    case tkLString:
      p->Access->SetStr(Instance, Value);
      return;
    case tkWString:
      p->Access->SetWStr(Instance, AnsiToWide(Value));
      return;
    default:
      WrongKind(p);
  }
}
void SetStrProp(TObject* Instance, std::string_view PropName, const AnsiString& Value) {
  SetStrProp(Instance, Need(Instance, PropName), Value);
}

WideString GetWideStrProp(const TObject* Instance, PPropInfo p) {
  // Wide strings are returned directly; going through GetStrProp would raise for characters
  // without an ANSI counterpart.
  if (p->PropType->Kind == tkWString) return p->Access->GetWStr(Instance);
  return AnsiToWide(GetStrProp(Instance, p));
}
WideString GetWideStrProp(const TObject* Instance, std::string_view PropName) {
  return GetWideStrProp(Instance, Need(Instance, PropName));
}

void SetWideStrProp(TObject* Instance, PPropInfo p, const WideString& Value) {
  if (p->PropType->Kind == tkWString) {
    NeedWritable(p);
    p->Access->SetWStr(Instance, Value);
    return;
  }
  AnsiString a;
  // Converted before SetStrProp checks the property, so an unmappable value raises first, whatever
  // the property's kind.
  if (!classes::StrictWideToAnsi(Value, a))
    throw EPropertyConvertError("No mapping for the Unicode character exists");
  SetStrProp(Instance, p, a);
}
void SetWideStrProp(TObject* Instance, std::string_view PropName, const WideString& Value) {
  SetWideStrProp(Instance, Need(Instance, PropName), Value);
}

Int64 GetInt64Prop(const TObject* Instance, std::string_view PropName) {
  return GetOrdProp(Instance, Need(Instance, PropName));
}
void SetInt64Prop(TObject* Instance, std::string_view PropName, Int64 Value) {
  SetOrdProp(Instance, Need(Instance, PropName), Value);
}

TObject* GetObjectProp(const TObject* Instance, PPropInfo p) {
  if (p->PropType->Kind != tkClass) WrongKind(p);
  return p->Access->GetObj(Instance);
}
TObject* GetObjectProp(const TObject* Instance, std::string_view PropName) {
  return GetObjectProp(Instance, Need(Instance, PropName));
}

void SetObjectProp(TObject* Instance, PPropInfo p, TObject* Value) {
  if (p->PropType->Kind != tkClass) WrongKind(p);
  NeedWritable(p);
  // Null passes unchecked, and so does any object when the type record names no class. Otherwise
  // the value must be of the property's class or a descendant, since SetObj receives only a
  // TObject pointer.
  if (Value && p->PropType->ClassType && !Value->InheritsFrom(p->PropType->ClassType))
    throw EPropertyConvertError(Format("Invalid property value: a %s is not a %s",
                                       {Value->ClassName(), p->PropType->ClassType->Name}));
  p->Access->SetObj(Instance, Value);
}
void SetObjectProp(TObject* Instance, std::string_view PropName, TObject* Value) {
  SetObjectProp(Instance, Need(Instance, PropName), Value);
}

TMethod GetMethodProp(const TObject* Instance, PPropInfo p) {
  if (p->PropType->Kind != tkMethod) WrongKind(p);
  return p->Access->GetMethod(Instance);
}
TMethod GetMethodProp(const TObject* Instance, std::string_view PropName) {
  return GetMethodProp(Instance, Need(Instance, PropName));
}

void SetMethodProp(TObject* Instance, PPropInfo p, const TMethod& Value) {
  if (p->PropType->Kind != tkMethod) WrongKind(p);
  NeedWritable(p);
  // An empty handler is let through so that a property can be cleared. For a set one, both
  // signatures must be known and equal; they are compared by value rather than by address.
  if (Value && (!Value.Signature() || !p->PropType->MethodSignature ||
                *Value.Signature() != *p->PropType->MethodSignature))
    throw EPropertyConvertError(Format("Incompatible handler for %s", {p->Name}));
  p->Access->SetMethod(Instance, Value);
}
void SetMethodProp(TObject* Instance, std::string_view PropName, const TMethod& Value) {
  SetMethodProp(Instance, Need(Instance, PropName), Value);
}

TStrings* GetStringsProp(const TObject* Instance, PPropInfo p) {
  // Stricter than GetObjectProp: the kind tkClass is not enough, the type record must be marked as
  // a string list.
  if (p->PropType->Kind != tkClass || !p->PropType->StringList) WrongKind(p);
  return p->Access->GetStrings(Instance);
}
TStrings* GetStringsProp(const TObject* Instance, std::string_view PropName) {
  return GetStringsProp(Instance, Need(Instance, PropName));
}

Variant GetVariantProp(const TObject* Instance, PPropInfo p) {
  if (p->PropType->Kind != tkVariant) WrongKind(p);
  return p->Access->GetVariant(Instance);
}
Variant GetVariantProp(const TObject* Instance, std::string_view PropName) {
  return GetVariantProp(Instance, Need(Instance, PropName));
}
void SetVariantProp(TObject* Instance, PPropInfo p, const Variant& Value) {
  if (p->PropType->Kind != tkVariant) WrongKind(p);
  NeedWritable(p);
  p->Access->SetVariant(Instance, Value);
}
void SetVariantProp(TObject* Instance, std::string_view PropName, const Variant& Value) {
  SetVariantProp(Instance, Need(Instance, PropName), Value);
}

// A null Target or a name no class in the hierarchy publishes gives an empty TMethod, not an
// error, so the caller has to test the result.
TMethod MethodByName(TObject* Target, std::string_view Name) {
  if (!Target) return TMethod();
  const TMethodEntry* e = Target->ClassType()->FindMethod(Name);
  return e ? e->Make(Target) : TMethod();
}

// Works backwards by making each published method's delegate on the same target and comparing it
// with Method, from the most derived class upward. Returns an empty string for an empty handler,
// one without an object, or one that is not published.
std::string MethodName(const TMethod& Method) {
  TObject* target = Method.Object();
  if (!Method || !target) return "";
  for (TClass c = target->ClassType(); c; c = c->Parent)
    for (const auto& e : c->Methods)
      if (e.Make(target) == Method) return e.Name;
  return "";
}
