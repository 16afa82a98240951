#pragma once
// Published-property access by name: the lists in declaration order, typed
// get and set by kind, enumeration and set values by name, defaults, and
// handlers by name. Property names compare ignoring case.
//
// Errors: an unknown name raises EPropertyError "Unknown property: %s"; a
// read-only property EPropertyError "Property %s is read-only"; a value of the
// wrong kind EPropertyConvertError; an ordinal outside its type's bounds
// ERangeError "Range check error".

#include <string>
#include <string_view>
#include <vector>

#include "platform/classes/delegate.h"
#include "platform/classes/object.h"
#include "platform/classes/set.h"
#include "platform/classes/type_info.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/variant.h"

using TTypeKinds = TSet<TTypeKind>;

// All published properties (the ancestors' first), optionally of some kinds.
std::vector<PPropInfo> GetPropList(TClass AClass);
std::vector<PPropInfo> GetPropList(TClass AClass, const TTypeKinds& Kinds);
std::vector<PPropInfo> GetPropList(const TObject* Instance);

PPropInfo GetPropInfo(TClass AClass, std::string_view PropName);  // nil when absent
PPropInfo GetPropInfo(const TObject* Instance, std::string_view PropName);
bool IsPublishedProp(const TObject* Instance, std::string_view PropName);
TTypeKind PropType(const TObject* Instance, std::string_view PropName);
bool IsStoredProp(const TObject* Instance, PPropInfo PropInfo);
// True when the value would not be written to a form resource: an ordinal
// equal to its default, or another kind equal to its default (empty
// when none is given). Class properties count as default when nil.
bool IsDefaultPropertyValue(const TObject* Instance, PPropInfo PropInfo);

Int64 GetOrdProp(const TObject* Instance, PPropInfo PropInfo);
Int64 GetOrdProp(const TObject* Instance, std::string_view PropName);
void SetOrdProp(TObject* Instance, PPropInfo PropInfo, Int64 Value);
void SetOrdProp(TObject* Instance, std::string_view PropName, Int64 Value);

std::string GetEnumProp(const TObject* Instance, std::string_view PropName);
void SetEnumProp(TObject* Instance, std::string_view PropName, std::string_view Value);

std::string GetSetProp(const TObject* Instance, std::string_view PropName, bool Brackets = false);
void SetSetProp(TObject* Instance, std::string_view PropName, std::string_view Value);

long double GetFloatProp(const TObject* Instance, PPropInfo PropInfo);
long double GetFloatProp(const TObject* Instance, std::string_view PropName);
void SetFloatProp(TObject* Instance, PPropInfo PropInfo, long double Value);
void SetFloatProp(TObject* Instance, std::string_view PropName, long double Value);

// String properties of either width; the other width converts through the
// ANSI code page (raising EPropertyConvertError for a character it lacks).
AnsiString GetStrProp(const TObject* Instance, PPropInfo PropInfo);
AnsiString GetStrProp(const TObject* Instance, std::string_view PropName);
void SetStrProp(TObject* Instance, PPropInfo PropInfo, const AnsiString& Value);
void SetStrProp(TObject* Instance, std::string_view PropName, const AnsiString& Value);
WideString GetWideStrProp(const TObject* Instance, PPropInfo PropInfo);
WideString GetWideStrProp(const TObject* Instance, std::string_view PropName);
void SetWideStrProp(TObject* Instance, PPropInfo PropInfo, const WideString& Value);
void SetWideStrProp(TObject* Instance, std::string_view PropName, const WideString& Value);

Int64 GetInt64Prop(const TObject* Instance, std::string_view PropName);
void SetInt64Prop(TObject* Instance, std::string_view PropName, Int64 Value);

TObject* GetObjectProp(const TObject* Instance, PPropInfo PropInfo);
TObject* GetObjectProp(const TObject* Instance, std::string_view PropName);
// Value must be nil or of the property's class.
void SetObjectProp(TObject* Instance, PPropInfo PropInfo, TObject* Value);
void SetObjectProp(TObject* Instance, std::string_view PropName, TObject* Value);

TMethod GetMethodProp(const TObject* Instance, PPropInfo PropInfo);
TMethod GetMethodProp(const TObject* Instance, std::string_view PropName);
// Value must be empty or have the event's signature.
void SetMethodProp(TObject* Instance, PPropInfo PropInfo, const TMethod& Value);
void SetMethodProp(TObject* Instance, std::string_view PropName, const TMethod& Value);

// String-list properties: the list, changed in place.
TStrings* GetStringsProp(const TObject* Instance, PPropInfo PropInfo);
TStrings* GetStringsProp(const TObject* Instance, std::string_view PropName);

Variant GetVariantProp(const TObject* Instance, PPropInfo PropInfo);
Variant GetVariantProp(const TObject* Instance, std::string_view PropName);
void SetVariantProp(TObject* Instance, PPropInfo PropInfo, const Variant& Value);
void SetVariantProp(TObject* Instance, std::string_view PropName, const Variant& Value);

// Published methods: the handler called Name on Target (empty when Target's
// class has none), and the name of a handler's method in its object's class
// ("" when it is not a published method).
TMethod MethodByName(TObject* Target, std::string_view Name);
std::string MethodName(const TMethod& Method);
