#pragma once
// Run-time type information for published properties: what kind a type is,
// its ordinal width and bounds, enumeration names, the member type of a set,
// and the identifier maps of integer types (clRed = $0000FF and the like).
//
// `TypeInfo<T>()` gives the record of a C++ type. The basic types are known
// here; an enumeration becomes known through VELTO_ENUM (declares it) or
// VELTO_REFLECT_ENUM (describes one declared elsewhere); sets are `TSet<E>`;
// classes and delegates get theirs from class_builder.h and delegate.h.
// Types that share a C++ type with another (`TDateTime` is a double, `TColor`
// an Integer) are named explicitly: TypeInfoTDateTime(), DefineIntegerType().
//
// Records are created once and never freed; every function here is
// thread-safe.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/classes/set.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/types.h"

enum TTypeKind : uint8_t {
  tkUnknown, tkInteger, tkChar, tkEnumeration, tkFloat, tkString, tkSet, tkClass, tkMethod,
  tkWChar, tkLString, tkWString, tkVariant, tkArray, tkRecord, tkInterface, tkInt64, tkDynArray,
};
enum TOrdType : uint8_t { otSByte, otUByte, otSWord, otUWord, otSLong, otULong };
enum TFloatType : uint8_t { ftSingle, ftDouble, ftExtended, ftComp, ftCurr };

struct TClassInfo;

struct TTypeInfo {
  TTypeKind Kind = tkUnknown;
  std::string Name;
  // Ordinals (integer, char, wide char, enumeration, Int64) and sets.
  TOrdType OrdType = otSLong;
  Int64 MinValue = 0;
  Int64 MaxValue = 0;
  // Enumerations: the member names by ordinal.
  std::vector<std::string> Names;
  // Sets: the member type.
  const TTypeInfo* CompType = nullptr;
  TFloatType FloatType = ftDouble;
  // Classes.
  const TClassInfo* ClassType = nullptr;
  // Methods: the C++ signature, so that only a matching handler binds.
  const std::type_info* MethodSignature = nullptr;
  // Class kind holding a string list (TStrings is no TObject here; it is
  // streamed as "Name.Strings = (...)").
  bool StringList = false;

  bool IsOrdinal() const {
    return Kind == tkInteger || Kind == tkChar || Kind == tkWChar || Kind == tkEnumeration;
  }
  // Bytes an ordinal or set value occupies: 1, 2, 4 (or 8 for Int64).
  Integer OrdSize() const;
};
using PTypeInfo = const TTypeInfo*;

// Raised when a property is missing, read-only or used with the wrong kind.
VELTO_DECLARE_EXCEPTION(EPropertyError, Exception)
VELTO_DECLARE_EXCEPTION(EPropertyConvertError, Exception)

// The basic types. Int64 is also Currency's C++ type: a Currency property
// names TypeInfoCurrency() explicitly.
PTypeInfo TypeInfoOf(Integer*);
PTypeInfo TypeInfoOf(Cardinal*);
PTypeInfo TypeInfoOf(SmallInt*);
PTypeInfo TypeInfoOf(Word*);
PTypeInfo TypeInfoOf(Byte*);
PTypeInfo TypeInfoOf(ShortInt*);
PTypeInfo TypeInfoOf(Int64*);
PTypeInfo TypeInfoOf(bool*);
PTypeInfo TypeInfoOf(char*);
PTypeInfo TypeInfoOf(char16_t*);
PTypeInfo TypeInfoOf(float*);
PTypeInfo TypeInfoOf(double*);
PTypeInfo TypeInfoOf(long double*);
PTypeInfo TypeInfoOf(AnsiString*);
PTypeInfo TypeInfoOf(WideString*);

PTypeInfo TypeInfoTDateTime();  // a float kind named "TDateTime"
PTypeInfo TypeInfoCurrency();   // a float kind, ftCurr, held as Int64 times 10,000
PTypeInfo TypeInfoVariant();    // the variant kind

// A named integer type (`TColor`, `TCursor`, `TImageIndex`): one record per
// name; a second call with the same name returns the first record.
PTypeInfo DefineIntegerType(const std::string& Name, TOrdType OrdType, Int64 MinValue,
                            Int64 MaxValue);

// The set type over an enumeration (one record per member type).
PTypeInfo SetTypeInfo(PTypeInfo CompType, const std::string& Name = "");

namespace classes {
PTypeInfo MakeEnumTypeInfo(const char* Name, const char* MemberList);
}

template <class E, std::size_t N>
PTypeInfo TypeInfoOf(TSet<E, N>*);

template <class T>
PTypeInfo TypeInfo() {
  return TypeInfoOf(static_cast<T*>(nullptr));
}

template <class E, std::size_t N>
PTypeInfo TypeInfoOf(TSet<E, N>*) {
  static const PTypeInfo info = SetTypeInfo(TypeInfo<E>());
  return info;
}

// Describes an enumeration declared elsewhere; the members are listed in
// ordinal order (ordinals 0, 1, 2, ...).
#define VELTO_REFLECT_ENUM(E, ...)                                                   \
  inline PTypeInfo TypeInfoOf(E*) {                                                  \
    static const PTypeInfo info = ::classes::MakeEnumTypeInfo(#E, #__VA_ARGS__);     \
    return info;                                                                     \
  }

// Declares an enumeration with the given underlying type and describes it.
#define VELTO_ENUM(E, Underlying, ...)   \
  enum E : Underlying { __VA_ARGS__ };   \
  VELTO_REFLECT_ENUM(E, __VA_ARGS__)

// Names of enumeration members; "" / -1 when out of range or unknown. Name
// comparison ignores case, as identifiers do.
std::string GetEnumName(PTypeInfo TypeInfo, Integer Value);
Integer GetEnumValue(PTypeInfo TypeInfo, std::string_view Name);

// A set's mask as "a,b" ("[a,b]" with brackets) and back. StringToSet takes
// either form, ignores blanks and raises EPropertyConvertError on a name that
// is not a member.
std::string SetToString(PTypeInfo SetType, Int64 Value, bool Brackets = false);
Int64 StringToSet(PTypeInfo SetType, std::string_view Value);

// True when Value is within the ordinal type's bounds.
bool OrdinalInRange(PTypeInfo TypeInfo, Int64 Value);

// Identifier maps of integer types.
struct TIdentMapEntry {
  Integer Value;
  const char* Name;
};
using TIdentToInt = std::function<bool(std::string_view Ident, Integer& Int)>;
using TIntToIdent = std::function<bool(Integer Int, std::string& Ident)>;

bool IdentToInt(std::string_view Ident, Integer& Int, const TIdentMapEntry* Map, std::size_t Count);
bool IntToIdent(Integer Int, std::string& Ident, const TIdentMapEntry* Map, std::size_t Count);
template <std::size_t N>
bool IdentToInt(std::string_view Ident, Integer& Int, const TIdentMapEntry (&Map)[N]) {
  return IdentToInt(Ident, Int, Map, N);
}
template <std::size_t N>
bool IntToIdent(Integer Int, std::string& Ident, const TIdentMapEntry (&Map)[N]) {
  return IntToIdent(Int, Ident, Map, N);
}

void RegisterIntegerConsts(PTypeInfo IntegerType, TIdentToInt IdentToIntFn, TIntToIdent IntToIdentFn);
// The same with a table (copied).
void RegisterIntegerConsts(PTypeInfo IntegerType, std::initializer_list<TIdentMapEntry> Map);
TIdentToInt FindIdentToInt(PTypeInfo IntegerType);
TIntToIdent FindIntToIdent(PTypeInfo IntegerType);

namespace classes {
// ASCII case-insensitive comparison, as identifiers compare.
bool SameIdent(std::string_view a, std::string_view b);
bool IsValidIdent(std::string_view s);
}
