/*
 * Builds the type records that published properties point at and converts ordinals and sets to and
 * from their names. Records for basic types sit in function statics, while named integer types and
 * set types are found or created in a shared registry guarded by one mutex. Records are not freed,
 * and their addresses serve as identity: set types and constant maps are keyed by pointer.
 * Enumeration records come from a textual member list, and the set conversions build on the names
 * held there.
 */
#include "platform/classes/type_info.h"

#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/rtl/collation.h"
#include "platform/rtl/format.h"

namespace classes {

bool SameIdent(std::string_view a, std::string_view b) { return SameText(a, b); }

// Accepts ASCII letters, digits and underscore, with no digit first: "_a1" passes, "1a" and the
// empty string do not.
bool IsValidIdent(std::string_view s) {
  if (s.empty()) return false;
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!alpha(s[0])) return false;
  for (char c : s)
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

namespace {

// Strips control characters as well as spaces. The unsigned casts keep bytes from 0x80 up from
// counting as negative and being stripped; a blank string gives "".
std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// Each call allocates a new record, so callers that need one address per type hold the result in a
// static or a registry.
PTypeInfo Keep(TTypeInfo info) {
  // Records live for the whole process: properties point at them.
  return new TTypeInfo(std::move(info));
}

TTypeInfo Ordinal(TTypeKind kind, const char* name, TOrdType ot, Int64 lo, Int64 hi) {
  TTypeInfo t;
  t.Kind = kind;
  t.Name = name;
  t.OrdType = ot;
  t.MinValue = lo;
  t.MaxValue = hi;
  return t;
}

TTypeInfo FloatInfo(const char* name, TFloatType ft) {
  TTypeInfo t;
  t.Kind = tkFloat;
  t.Name = name;
  t.FloatType = ft;
  return t;
}

// 256 members have ordinals 0 to 255 and still fit a byte; one more needs a word.
TOrdType OrdTypeForCount(std::size_t count) { return count <= 256 ? otUByte : otUWord; }

// Hold lock while touching the maps. Integer types are keyed by name, the other two by record
// address.
struct Registries {
  std::mutex lock;
  std::map<std::string, PTypeInfo> integerTypes;
  std::map<PTypeInfo, PTypeInfo> setTypes;
  std::map<PTypeInfo, std::pair<TIdentToInt, TIntToIdent>> identMaps;
};
// Created on first use and not destroyed, so it stays usable while other statics are being torn
// down.
Registries& Reg() {
  static Registries* r = new Registries;
  return *r;
}

}  // namespace

// MemberList is comma-separated source text such as "a, b = 1". A member's ordinal is its position
// in Names, which is why explicit values must agree with it.
PTypeInfo MakeEnumTypeInfo(const char* Name, const char* MemberList) {
  TTypeInfo t;
  t.Kind = tkEnumeration;
  t.Name = Name;
  std::string_view list(MemberList);
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    std::string item = Trim(list.substr(0, comma));
    // The npos case needs its own branch: npos + 1 wraps to 0 and would start the list again
    // without end.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    std::size_t eq = item.find('=');
    if (eq != std::string::npos) {
      // "name = value": the value must be the member's ordinal.
      std::string value = Trim(std::string_view(item).substr(eq + 1));
      item = Trim(std::string_view(item).substr(0, eq));
      // Base 0 also accepts hexadecimal and octal. For "a, b = 2", one name is already stored when
      // b is read, so 2 differs from 1 and this throws.
      if (std::stoll(value, nullptr, 0) != static_cast<long long>(t.Names.size()))
        throw std::logic_error("enumeration " + t.Name + " is not contiguous from 0");
    }
    // Lets a trailing comma through without adding a nameless member.
    if (!item.empty()) t.Names.push_back(item);
  }
  t.MinValue = 0;
  // An empty list gives -1, below MinValue, so no ordinal is in range.
  t.MaxValue = static_cast<Int64>(t.Names.size()) - 1;
  t.OrdType = OrdTypeForCount(t.Names.size());
  return Keep(std::move(t));
}

}  // namespace classes

using classes::SameIdent;

// Int64 is tested first because its record carries otSLong, which would otherwise give 4. A set's
// size follows its highest member: top 3 gives 1 byte, top 8 gives 2, and top 16 or a missing
// component type gives 4.
Integer TTypeInfo::OrdSize() const {
  if (Kind == tkInt64) return 8;
  if (Kind == tkSet) {
    const Int64 top = CompType ? CompType->MaxValue : 31;
    return top < 8 ? 1 : top < 16 ? 2 : 4;
  }
  switch (OrdType) {
    case otSByte:
    case otUByte: return 1;
    case otSWord:
    case otUWord: return 2;
    default: return 4;
  }
}

// The pointer parameter only selects the overload and is not read. The local static builds the
// record once, even with several threads calling.
#define VELTO_BASIC(T, expr)                   \
  PTypeInfo TypeInfoOf(T*) {                   \
    static const PTypeInfo info = classes::Keep(expr); \
    return info;                               \
  }

namespace classes {
namespace {
// Treated as a two-member enumeration, so the enumeration functions can read and write it as
// "False" and "True".
TTypeInfo BooleanInfo() {
  TTypeInfo t = Ordinal(tkEnumeration, "Boolean", otUByte, 0, 1);
  t.Names = {"False", "True"};
  return t;
}
TTypeInfo StringInfo(TTypeKind kind, const char* name) {
  TTypeInfo t;
  t.Kind = kind;
  t.Name = name;
  return t;
}
}  // namespace
}  // namespace classes

using namespace classes;

// The bounds given here are the ones OrdinalInRange tests, so Word accepts 65535 and refuses
// 65536.
VELTO_BASIC(Integer, Ordinal(tkInteger, "Integer", otSLong, INT32_MIN, INT32_MAX))
VELTO_BASIC(Cardinal, Ordinal(tkInteger, "Cardinal", otULong, 0, UINT32_MAX))
VELTO_BASIC(SmallInt, Ordinal(tkInteger, "SmallInt", otSWord, INT16_MIN, INT16_MAX))
VELTO_BASIC(Word, Ordinal(tkInteger, "Word", otUWord, 0, UINT16_MAX))
VELTO_BASIC(Byte, Ordinal(tkInteger, "Byte", otUByte, 0, UINT8_MAX))
VELTO_BASIC(ShortInt, Ordinal(tkInteger, "ShortInt", otSByte, INT8_MIN, INT8_MAX))
VELTO_BASIC(Int64, Ordinal(tkInt64, "Int64", otSLong, INT64_MIN, INT64_MAX))
VELTO_BASIC(bool, BooleanInfo())
VELTO_BASIC(char, Ordinal(tkChar, "Char", otUByte, 0, 255))
VELTO_BASIC(char16_t, Ordinal(tkWChar, "WideChar", otUWord, 0, 65535))
VELTO_BASIC(float, FloatInfo("Single", ftSingle))
VELTO_BASIC(double, FloatInfo("Double", ftDouble))
VELTO_BASIC(long double, FloatInfo("Extended", ftExtended))
VELTO_BASIC(AnsiString, StringInfo(tkLString, "AnsiString"))
VELTO_BASIC(WideString, StringInfo(tkWString, "WideString"))

PTypeInfo TypeInfoTDateTime() {
  // Stored like a Double but kept as a separate record, so the type can be told apart by name or
  // address.
  static const PTypeInfo info = Keep(FloatInfo("TDateTime", ftDouble));
  return info;
}
PTypeInfo TypeInfoCurrency() {
  static const PTypeInfo info = Keep(FloatInfo("Currency", ftCurr));
  return info;
}
PTypeInfo TypeInfoVariant() {
  static const PTypeInfo info = Keep(StringInfo(tkVariant, "Variant"));
  return info;
}

// The first definition of a name wins: a later call with the same name returns the existing record
// and ignores its own bounds and OrdType.
PTypeInfo DefineIntegerType(const std::string& Name, TOrdType OrdType, Int64 MinValue,
                            Int64 MaxValue) {
  auto& r = Reg();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.integerTypes.find(Name);
  if (it != r.integerTypes.end()) return it->second;
  PTypeInfo t = Keep(Ordinal(tkInteger, Name.c_str(), OrdType, MinValue, MaxValue));
  r.integerTypes.emplace(Name, t);
  return t;
}

// There is one record per component type, so a Name passed on a later call has no effect. CompType
// must not be null, as its name and bounds are read.
PTypeInfo SetTypeInfo(PTypeInfo CompType, const std::string& Name) {
  auto& r = Reg();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.setTypes.find(CompType);
  if (it != r.setTypes.end()) return it->second;
  TTypeInfo t;
  t.Kind = tkSet;
  t.Name = Name.empty() ? "set of " + CompType->Name : Name;
  t.CompType = CompType;
  const Int64 top = CompType->MaxValue;
  // Keep these limits in step with OrdSize, which works out the size from the same highest member.
  t.OrdType = top < 8 ? otUByte : top < 16 ? otUWord : otULong;
  PTypeInfo p = Keep(std::move(t));
  r.setTypes.emplace(CompType, p);
  return p;
}

// Gives "" for a null record, another kind, or an ordinal without a name, so callers need no check
// beforehand.
std::string GetEnumName(PTypeInfo TypeInfo, Integer Value) {
  if (!TypeInfo || TypeInfo->Kind != tkEnumeration || Value < 0 ||
      static_cast<std::size_t>(Value) >= TypeInfo->Names.size())
    return "";
  return TypeInfo->Names[static_cast<std::size_t>(Value)];
}

// Ignores case and returns the position in Names, or -1 when nothing matches.
Integer GetEnumValue(PTypeInfo TypeInfo, std::string_view Name) {
  if (!TypeInfo || TypeInfo->Kind != tkEnumeration) return -1;
  for (std::size_t i = 0; i < TypeInfo->Names.size(); ++i)
    if (SameIdent(TypeInfo->Names[i], Name)) return static_cast<Integer>(i);
  return -1;
}

// Writes members in ordinal order: 0b1011 over four names gives the first, second and fourth. Bits
// above the component's MaxValue are dropped without an error.
std::string SetToString(PTypeInfo SetType, Int64 Value, bool Brackets) {
  std::string out;
  PTypeInfo comp = SetType ? SetType->CompType : nullptr;
  if (comp) {
    // The limit of 64 matches the width of the mask; shifting by more would be undefined.
    for (Int64 i = comp->MinValue; i <= comp->MaxValue && i < 64; ++i) {
      if (!((static_cast<uint64_t>(Value) >> i) & 1u)) continue;
      if (!out.empty()) out += ',';
      out += comp->Kind == tkEnumeration ? GetEnumName(comp, static_cast<Integer>(i))
                                         : std::to_string(i);
    }
  }
  return Brackets ? "[" + out + "]" : out;
}

Int64 StringToSet(PTypeInfo SetType, std::string_view Value) {
  PTypeInfo comp = SetType ? SetType->CompType : nullptr;
  if (!comp) throw EPropertyConvertError("Invalid set type");
  std::string text = Trim(Value);
  std::string_view v(text);
  if (!v.empty() && v.front() == '[') {
    v.remove_prefix(1);
    // A closing bracket is removed only after an opening one; in "tsBold]" it stays part of the
    // name, which then fails the lookup.
    if (!v.empty() && v.back() == ']') v.remove_suffix(1);
  }
  uint64_t mask = 0;
  while (!v.empty()) {
    std::size_t comma = v.find(',');
    std::string name = Trim(v.substr(0, comma));
    v = comma == std::string_view::npos ? std::string_view() : v.substr(comma + 1);
    // Skips gaps such as the one in "a,,b". v has already moved on, so the loop still ends.
    if (name.empty()) continue;
    Integer ord = GetEnumValue(comp, name);
    if (ord < 0 || ord >= 64)
      throw EPropertyConvertError(Format("Invalid enumeration name: %s", {name}));
    // Repeating a name is harmless. For ordinals 0 and 3 the mask becomes 1 | 8 = 9.
    mask |= uint64_t{1} << ord;
  }
  return static_cast<Int64>(mask);
}

bool OrdinalInRange(PTypeInfo TypeInfo, Int64 Value) {
  if (!TypeInfo) return false;
  if (TypeInfo->Kind == tkSet) {
    const Int64 top = TypeInfo->CompType ? TypeInfo->CompType->MaxValue : 63;
    // With top 3, 15 >> 4 is 0 and passes, while 16 >> 4 is 1 and fails. Testing top >= 63 first
    // avoids an undefined shift by 64.
    return top >= 63 || (static_cast<uint64_t>(Value) >> (top + 1)) == 0;
  }
  if (TypeInfo->Kind == tkInt64) return true;
  return Value >= TypeInfo->MinValue && Value <= TypeInfo->MaxValue;
}

// Takes the first match ignoring case, and leaves Int untouched when it returns false.
bool IdentToInt(std::string_view Ident, Integer& Int, const TIdentMapEntry* Map, std::size_t Count) {
  for (std::size_t i = 0; i < Count; ++i)
    if (SameIdent(Map[i].Name, Ident)) {
      Int = Map[i].Value;
      return true;
    }
  return false;
}

// If several entries share a value, the earliest one supplies the name.
bool IntToIdent(Integer Int, std::string& Ident, const TIdentMapEntry* Map, std::size_t Count) {
  for (std::size_t i = 0; i < Count; ++i)
    if (Map[i].Value == Int) {
      Ident = Map[i].Name;
      return true;
    }
  return false;
}

// A second registration for the same type replaces both functions.
void RegisterIntegerConsts(PTypeInfo IntegerType, TIdentToInt IdentToIntFn, TIntToIdent IntToIdentFn) {
  auto& r = Reg();
  std::lock_guard<std::mutex> g(r.lock);
  r.identMaps[IntegerType] = {std::move(IdentToIntFn), std::move(IntToIdentFn)};
}

// Copies the names into a vector shared by both functions, since the initializer list's array may
// be gone by the time they are called. The lock is left to the other overload: taking it here too
// would lock a non-recursive mutex twice.
void RegisterIntegerConsts(PTypeInfo IntegerType, std::initializer_list<TIdentMapEntry> Map) {
  auto names = std::make_shared<std::vector<std::pair<Integer, std::string>>>();
  for (const auto& e : Map) names->emplace_back(e.Value, e.Name);
  RegisterIntegerConsts(
      IntegerType,
      [names](std::string_view ident, Integer& v) {
        for (const auto& [value, name] : *names)
          if (SameIdent(name, ident)) {
            v = value;
            return true;
          }
        return false;
      },
      [names](Integer v, std::string& ident) {
        for (const auto& [value, name] : *names)
          if (value == v) {
            ident = name;
            return true;
          }
        return false;
      });
}

// Returns a copy made under the lock, so the caller can run it without holding the registry. An
// empty function means nothing was registered.
TIdentToInt FindIdentToInt(PTypeInfo IntegerType) {
  auto& r = Reg();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.identMaps.find(IntegerType);
  return it == r.identMaps.end() ? TIdentToInt() : it->second.first;
}

// The reverse lookup, with the same locking and the same empty result.
TIntToIdent FindIntToIdent(PTypeInfo IntegerType) {
  auto& r = Reg();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.identMaps.find(IntegerType);
  return it == r.identMaps.end() ? TIntToIdent() : it->second.second;
}
