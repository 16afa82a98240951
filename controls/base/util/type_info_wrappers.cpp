/*
 * Describes run-time type records as text and converts set values between bits and text.
 * JclTypeInfo picks a view class by the kind of the record, and the view reads the record through
 * the pointer it holds. WriteTo lists facts, with a derived view running its base version first,
 * while DeclarationTo writes a Pascal-style declaration; both send lines to an IJclInfoWriter. The
 * set functions at the end go through TJclSetTypeInfo, which works on a byte buffer; the 64-bit
 * mask forms copy to and from such a buffer.
 */
#include "controls/base/util/type_info_wrappers.h"

#include <cxxabi.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "controls/base/util/bits.h"
#include "platform/classes/object.h"
#include "platform/classes/reflection.h"

namespace {

const char* const kTypeKindNames[] = {
    "tkUnknown", "tkInteger", "tkChar",  "tkEnumeration", "tkFloat",   "tkString",
    "tkSet",     "tkClass",   "tkMethod", "tkWChar",      "tkLString", "tkWString",
    "tkVariant", "tkArray",   "tkRecord", "tkInterface",  "tkInt64",   "tkDynArray",
};
const char* const kOrdTypeNames[] = {"otSByte", "otUByte", "otSWord", "otUWord", "otSLong", "otULong"};
const char* const kFloatTypeNames[] = {"ftSingle", "ftDouble", "ftExtended", "ftComp", "ftCurr"};
const char* const kFloatTypeWords[] = {"Single", "Double", "Extended", "Comp", "Currency"};

// The table size is deduced from the array, so a value past its end yields "?" instead of reading
// beyond it.
template <std::size_t N>
const char* NameOf(const char* const (&names)[N], unsigned value) {
  return value < N ? names[value] : "?";
}

AnsiString Num(Int64 v) { return std::to_string(v); }
AnsiString PointerText(const void* p) { return Format("%p", {p}); }

// An ordinal value at the width of its ordinal type.
Int64 AtWidth(PTypeInfo t, Int64 v) {
  if (t->Kind == tkInt64) return v;
  // The casts keep only the low bits and then apply the sign: 0x1FF becomes 255 as otUByte but -1
  // as otSByte.
  switch (t->OrdType) {
    case otSByte: return static_cast<int8_t>(v);
    case otUByte: return static_cast<uint8_t>(v);
    case otSWord: return static_cast<int16_t>(v);
    case otUWord: return static_cast<uint16_t>(v);
    case otSLong: return static_cast<int32_t>(v);
    case otULong: return static_cast<uint32_t>(v);
  }
  return v;
}

// A character as source writes it: quoted when printable, else "#" + code.
AnsiString CharText(Int64 code) {
  // A quote is doubled inside its quotes, giving four in a row. Code 65 gives 'A' in quotes and
  // code 9 gives #9.
  if (code >= 32 && code <= 126) return code == '\'' ? "''''" : "'" + std::string(1, static_cast<char>(code)) + "'";
  return "#" + Num(code);
}

// The element text of an ordinal inside its type.
AnsiString ElementText(PTypeInfo t, Int64 v) {
  switch (t->Kind) {
    case tkEnumeration: return GetEnumName(t, static_cast<Integer>(v));
    case tkChar:
    case tkWChar: return CharText(v);
    default: return Num(v);
  }
}

// Cuts blanks and control characters at both ends. The unsigned comparison matters: as signed
// char, a byte above 127 would be negative and be cut too.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  return s;
}

// The ordinal of an element text of base type t; false when it is none.
bool ParseElement(PTypeInfo t, std::string_view text, Int64& v) {
  if (text.empty()) return false;
  if (t->Kind == tkEnumeration) {
    // A negative result means the name is unknown, so the caller can report the text that failed.
    const Integer i = GetEnumValue(t, text);
    if (i < 0) return false;
    v = i;
    return true;
  }
  // Reads back the quoted form that CharText writes, including the doubled quote. Three characters
  // is the shortest such text, a single character between two quotes.
  if ((t->Kind == tkChar || t->Kind == tkWChar) && text.size() >= 3 && text.front() == '\'' && text.back() == '\'') {
    const std::string_view inner = text.substr(1, text.size() - 2);
    if (inner == "''") v = '\'';
    else if (inner.size() == 1) v = static_cast<unsigned char>(inner[0]);
    else return false;
    return v >= t->MinValue && v <= t->MaxValue;
  }
  std::string digits(text);
  int base = 10;
  if (!digits.empty() && (digits[0] == '#' || digits[0] == '$')) {
    // "#" introduces a character code and is refused for other kinds, while "$" means hexadecimal
    // for all of them. The two combine for characters: "#$41" gives 65, as does "#65".
    if (t->Kind != tkChar && t->Kind != tkWChar && digits[0] == '#') return false;
    base = digits[0] == '$' ? 16 : 10;
    digits.erase(0, 1);
    if (!digits.empty() && digits[0] == '$') {
      base = 16;
      digits.erase(0, 1);
    }
  }
  if (digits.empty()) return false;
  char* end = nullptr;
  const long long n = std::strtoll(digits.c_str(), &end, base);
  // The whole text has to be consumed: "12x" stops at the "x" and is refused instead of being read
  // as 12.
  if (*end != '\0') return false;
  v = n;
  return v >= t->MinValue && v <= t->MaxValue;
}

// Bit position of ordinal v in a set buffer of base t.
std::size_t BitOf(PTypeInfo base, Int64 v) {
  // Bit 0 stands for the lower bound rounded down to a multiple of eight, not for the bound
  // itself. With a base of 10..20 the buffer starts at ordinal 8, so ordinal 10 is bit 2 and
  // ordinal 20 is bit 12.
  return static_cast<std::size_t>(v - (base->MinValue / 8) * 8);
}

bool TestBit(const void* buf, std::size_t bit) {
  // The upper part of the bit number selects the byte and the low three bits the place in it: bit
  // 12 is bit 4 of byte 1.
  return TestBitInByte(static_cast<const Byte*>(buf)[bit >> 3], static_cast<Byte>(bit & 7));
}
void SetBit(void* buf, std::size_t bit) {
  Byte* b = static_cast<Byte*>(buf) + (bit >> 3);
  *b = SetBitInByte(*b, static_cast<Byte>(bit & 7));
}

// Common guard of the set routines: it throws for a null record, for another kind and for a set
// without a base, so callers may use the result unchecked.
PTypeInfo SetBase(PTypeInfo setType) {
  if (!setType || setType->Kind != tkSet) throw EJclRTTI("Type is not a set type");
  if (!setType->CompType) throw EJclRTTI("Set type has no base type");
  return setType->CompType;
}

Integer SetBytes(PTypeInfo base) {
  // Counts the bytes touched by the range, not the elements divided by eight: 10..20 spans bytes 1
  // and 2, hence 2 - 1 + 1 = 2. This has to agree with the rounding in BitOf.
  return static_cast<Integer>(base->MaxValue / 8 - base->MinValue / 8 + 1);
}

}  // namespace

AnsiString JclGUIDToString(const TGUID& G) {
  // The text takes 38 characters including braces and dashes, plus the terminating zero.
  char text[40];
  std::snprintf(text, sizeof text, "{%.8x-%.4x-%.4x-%.2x%.2x-%.2x%.2x%.2x%.2x%.2x%.2x}", G.D1, G.D2, G.D3, G.D4[0],
                G.D4[1], G.D4[2], G.D4[3], G.D4[4], G.D4[5], G.D4[6], G.D4[7]);
  return text;
}

void TJclInfoStringsWriter::Writeln(const AnsiString& Line) {
  // Each level indents by two blanks, so Indent and Outdent calls have to balance or the following
  // lines stay shifted.
  FStrings.Add(std::string(static_cast<std::size_t>(FLevel) * 2, ' ') + Line);
}

namespace util {

// The value is narrowed to the width of the type before the range check, so 300 in an otUByte type
// is treated as 44. The message is also used for a value in range whose element text is empty.
AnsiString OrdinalText(PTypeInfo TypeInfo, Int64 Value) {
  const Int64 v = AtWidth(TypeInfo, Value);
  if (v >= TypeInfo->MinValue && v <= TypeInfo->MaxValue) {
    const AnsiString text = ElementText(TypeInfo, v);
    if (!text.empty()) return text;
  }
  return "Value out of range (ordinal=" + Num(v) + ").";
}

}  // namespace util

// ---------------------------------------------------------------------------
// Plain, ordinal and range views

TJclTypeInfo::TJclTypeInfo(PTypeInfo ATypeInfo) : FTypeInfo(ATypeInfo) {
  // Refusing null here lets the methods of the views dereference FTypeInfo without checking it
  // again.
  if (!FTypeInfo) throw EJclRTTI("No type information");
}

void TJclTypeInfo::WriteTo(IJclInfoWriter& Dest) const {
  Dest.Writeln("Name: " + Name());
  Dest.Writeln(AnsiString("Type kind: ") + NameOf(kTypeKindNames, TypeKind()));
  Dest.Writeln("Type info: " + PointerText(FTypeInfo));
}

void TJclTypeInfo::DeclarationTo(IJclInfoWriter& Dest) const {
  Dest.Writeln("// Declaration for '" + Name() + "' not supported.");
}

void TJclOrdinalTypeInfo::WriteTo(IJclInfoWriter& Dest) const {
  TJclTypeInfo::WriteTo(Dest);
  Dest.Writeln(AnsiString("Ordinal type: ") + NameOf(kOrdTypeNames, OrdinalType()));
}

void TJclOrdinalRangeTypeInfo::WriteTo(IJclInfoWriter& Dest) const {
  TJclOrdinalTypeInfo::WriteTo(Dest);
  Dest.Writeln("Min value: " + Num(MinValue()));
  Dest.Writeln("Max value: " + Num(MaxValue()));
}

void TJclOrdinalRangeTypeInfo::DeclarationTo(IJclInfoWriter& Dest) const {
  // Character bounds are written as characters, so a range from 65 to 90 reads 'A'..'Z' instead of
  // 65..90.
  const bool chars = TypeKind() == tkChar || TypeKind() == tkWChar;
  const AnsiString lo = chars ? CharText(MinValue()) : Num(MinValue());
  const AnsiString hi = chars ? CharText(MaxValue()) : Num(MaxValue());
  Dest.Writeln(Name() + " = " + lo + ".." + hi + "; // " + NameOf(kOrdTypeNames, OrdinalType()));
}

// ---------------------------------------------------------------------------
// Enumerations

AnsiString TJclEnumerationTypeInfo::Names(Integer Ordinal) const { return GetEnumName(FTypeInfo, Ordinal); }

Integer TJclEnumerationTypeInfo::IndexOfName(const AnsiString& Name) const { return GetEnumValue(FTypeInfo, Name); }

namespace {
AnsiString JoinNames(const TJclEnumerationTypeInfo& e) {
  AnsiString s;
  // The separator goes before each name but the first, so a single name gets no comma.
  // DeclarationTo and WriteTo share this text and add their own parentheses.
  for (Int64 i = e.MinValue(); i <= e.MaxValue(); ++i) {
    if (i != e.MinValue()) s += ", ";
    s += e.Names(static_cast<Integer>(i));
  }
  return s;
}
}  // namespace

void TJclEnumerationTypeInfo::WriteTo(IJclInfoWriter& Dest) const {
  TJclOrdinalRangeTypeInfo::WriteTo(Dest);
  Dest.Writeln("Unit name: " + UnitName());
  Dest.Writeln("Names: (" + JoinNames(*this) + ")");
}

void TJclEnumerationTypeInfo::DeclarationTo(IJclInfoWriter& Dest) const {
  // A type covering only part of its names is a sub-range of them.
  const bool subRange = MinValue() != 0 || MaxValue() + 1 != NameCount();
  // With five names, bounds 0 and 4 print the full list in parentheses, while bounds 1 and 3 print
  // only the second and fourth names with " .. " between them.
  const AnsiString body = subRange ? Names(static_cast<Integer>(MinValue())) + " .. " +
                                         Names(static_cast<Integer>(MaxValue()))
                                   : "(" + JoinNames(*this) + ")";
  Dest.Writeln(Name() + " = " + body + "; // " + NameOf(kOrdTypeNames, OrdinalType()));
}

// ---------------------------------------------------------------------------
// Sets

std::shared_ptr<IJclOrdinalTypeInfo> TJclSetTypeInfo::BaseType() const {
  if (!FTypeInfo->CompType) return nullptr;
  // The result is also null when the view made for the base type does not offer the ordinal
  // interface, so callers must test it.
  return std::dynamic_pointer_cast<IJclOrdinalTypeInfo>(JclTypeInfo(FTypeInfo->CompType));
}

Integer TJclSetTypeInfo::SetSize() const { return SetBytes(SetBase(FTypeInfo)); }

void TJclSetTypeInfo::GetAsList(const void* Value, bool WantRanges, TStrings& Strings) const {
  // Resolved before the list is touched: when the type is not a usable set, the exception leaves
  // Strings as it was.
  const PTypeInfo base = SetBase(FTypeInfo);
  // Each BeginUpdate needs its EndUpdate, so the handler below closes the update before passing an
  // exception on.
  Strings.BeginUpdate();
  try {
    Strings.Clear();
    for (Int64 v = base->MinValue; v <= base->MaxValue; ++v) {
      if (!TestBit(Value, BitOf(base, v))) continue;
      // With ranges wanted, last runs ahead to the end of the unbroken run. Elements 1, 2, 3 and 5
      // become "1 .. 3" and "5"; without ranges each gets its own line.
      Int64 last = v;
      if (WantRanges)
        while (last < base->MaxValue && TestBit(Value, BitOf(base, last + 1))) ++last;
      if (last > v) Strings.Add(ElementText(base, v) + " .. " + ElementText(base, last));
      else Strings.Add(ElementText(base, v));
      // Jumps to the end of the run just written; the loop's own increment then moves past it, so
      // no element is listed twice.
      v = last;
    }
  } catch (...) {
    Strings.EndUpdate();
    throw;
  }
  Strings.EndUpdate();
}

void TJclSetTypeInfo::SetAsList(void* Value, const TStrings& Strings) const {
  const PTypeInfo base = SetBase(FTypeInfo);
  // The set is collected in a zeroed local buffer, so an unknown name halfway through the list
  // leaves the caller's value unchanged.
  std::string result(static_cast<std::size_t>(SetBytes(base)), '\0');
  for (Integer i = 0; i < Strings.Count(); ++i) {
    const AnsiString item = Strings[i];
    const std::string_view part = Trim(item);
    if (part.empty()) continue;
    Int64 lo = 0, hi = 0;
    const std::size_t dots = part.find("..");
    // Without ".." the position is npos and substr takes the whole item, so a single element and
    // the start of a range share this path.
    const std::string_view first = Trim(part.substr(0, dots));
    if (!ParseElement(base, first, lo))
      throw EJclRTTI("Unknown identifier '%s'.", {std::string(first)});
    // A single element is treated as a range of one; only an item with ".." replaces the upper
    // end.
    hi = lo;
    if (dots != std::string_view::npos) {
      const std::string_view second = Trim(part.substr(dots + 2));
      if (!ParseElement(base, second, hi))
        throw EJclRTTI("Unknown identifier '%s'.", {std::string(second)});
    }
    // Bits are only ever added, so repeated or overlapping items do no harm. A range written
    // backwards, such as "4 .. 2", adds nothing.
    for (Int64 v = lo; v <= hi; ++v) SetBit(result.data(), BitOf(base, v));
  }
  // Replaces the previous value completely. Value must have room for SetSize() bytes.
  std::memcpy(Value, result.data(), result.size());
}

void TJclSetTypeInfo::WriteTo(IJclInfoWriter& Dest) const {
  TJclOrdinalTypeInfo::WriteTo(Dest);
  Dest.Writeln("Based on: " + (FTypeInfo->CompType ? FTypeInfo->CompType->Name : AnsiString("???")));
}

void TJclSetTypeInfo::DeclarationTo(IJclInfoWriter& Dest) const {
  const AnsiString base = FTypeInfo->CompType ? FTypeInfo->CompType->Name : AnsiString("???");
  Dest.Writeln(Name() + " = set of " + base + "; // " + NameOf(kOrdTypeNames, OrdinalType()));
}

// ---------------------------------------------------------------------------
// Floats and short strings

void TJclFloatTypeInfo::WriteTo(IJclInfoWriter& Dest) const {
  TJclTypeInfo::WriteTo(Dest);
  Dest.Writeln(AnsiString("Float type: ") + NameOf(kFloatTypeNames, FloatType()));
}

void TJclFloatTypeInfo::DeclarationTo(IJclInfoWriter& Dest) const {
  // Uses the table of type words, so a declaration says Double where WriteTo says ftDouble.
  Dest.Writeln(Name() + " = type " + NameOf(kFloatTypeWords, FloatType()) + ";");
}

void TJclStringTypeInfo::WriteTo(IJclInfoWriter& Dest) const {
  TJclTypeInfo::WriteTo(Dest);
  Dest.Writeln("Max length: " + Num(MaxLength()));
}

void TJclStringTypeInfo::DeclarationTo(IJclInfoWriter& Dest) const {
  Dest.Writeln(Name() + " = string[" + Num(MaxLength()) + "];");
}

// ---------------------------------------------------------------------------
// Classes. The platform's property records say whether a property can be
// read and written but not whether through a field or a method: access is
// written as a static method at the address of the property's accessor.

namespace {

// Gives the default as source text: an element name or number for an ordinal, a bracketed list for
// a set, whose default is read as a bit mask.
AnsiString DefaultText(PPropInfo p) {
  if (p->PropType->IsOrdinal()) return util::OrdinalText(p->PropType, p->Default);
  if (p->PropType->Kind == tkSet) return JclSetToStr(p->PropType, static_cast<uint64_t>(p->Default), true);
  return Num(p->Default);
}

// NoDefault is a reserved value meaning that none was declared. Other kinds are left out even when
// their record holds something else in that field.
bool HasDefault(PPropInfo p) {
  return p->Default != TPropInfo::NoDefault &&
         (p->PropType->IsOrdinal() || p->PropType->Kind == tkSet);
}

}  // namespace

AnsiString TJclClassTypeInfo::ParentName() const {
  // Both a view without a class and a class without a parent give an empty text, which
  // DeclarationTo relies on to choose the short heading.
  const TClass c = ClassRef();
  return c && c->Parent ? c->Parent->Name : AnsiString();
}

Integer TJclClassTypeInfo::PropertyCount() const {
  return ClassRef() ? static_cast<Integer>(GetPropList(ClassRef()).size()) : 0;
}

void TJclClassTypeInfo::WriteTo(IJclInfoWriter& Dest) const {
  TJclTypeInfo::WriteTo(Dest);
  Dest.Writeln("Class name: " + (ClassRef() ? ClassRef()->Name : Name()));
  Dest.Writeln("Parent: " + ParentName());
  Dest.Writeln("Unit name: ");
  Dest.Writeln("Property count: " + Num(PropertyCount()));
  // Without a class there are no properties to list, so the report ends after the summary lines.
  if (!ClassRef()) return;
  Dest.Indent();
  for (PPropInfo p : GetPropList(ClassRef())) {
    AnsiString line = p->Name + " (" + p->PropType->Name + "): ";
    std::vector<AnsiString> items;
    // INT32_MIN marks a property without an index, so index 0 is still printed.
    if (p->Index != INT32_MIN) items.push_back(Format("[%s %d]", {"index", p->Index}));
    if (HasDefault(p)) items.push_back(Format("[%s %d]", {"default", static_cast<Integer>(p->Default)}));
    // One accessor object serves both directions, so the read and write entries show the same
    // address.
    const void* access = p->Access.get();
    if (p->Access && p->Access->CanRead()) items.push_back(Format("[%s %s $%p]", {"read", "static method", access}));
    if (p->Writable()) items.push_back(Format("[%s %s $%p]", {"write", "static method", access}));
    // An empty Stored means the property is always stored and prints as True; otherwise the
    // address of the Stored member itself is shown.
    if (!p->Stored) items.push_back(Format("[%s=%s]", {"stored", "True"}));
    else items.push_back(Format("[%s=%s $%p]", {"stored", "static method", static_cast<const void*>(&p->Stored)}));
    for (std::size_t i = 0; i < items.size(); ++i) line += (i ? " " : "") + items[i];
    Dest.Writeln(line);
  }
  Dest.Outdent();
}

void TJclClassTypeInfo::DeclarationTo(IJclInfoWriter& Dest) const {
  const AnsiString parent = ParentName();
  // TObject as parent is left out, since a Pascal class without a named parent descends from it
  // anyway.
  if (parent.empty() || parent == "TObject") Dest.Writeln(Name() + " = class // unit ");
  else Dest.Writeln(Name() + " = class(" + parent + ") // unit ");
  if (ClassRef()) {
    Dest.Writeln("published");
    Dest.Indent();
    for (PPropInfo p : GetPropList(ClassRef())) {
      AnsiString line = "property " + p->Name + ": " + p->PropType->Name;
      if (p->Index != INT32_MIN) line += " index " + Num(p->Index);
      const void* access = p->Access.get();
      if (p->Access && p->Access->CanRead()) line += Format(" read [static method $%p]", {access});
      if (p->Writable()) line += Format(" write [static method $%p]", {access});
      if (p->Stored) line += Format(" stored = [static method $%p]", {static_cast<const void*>(&p->Stored)});
      else line += " stored = True";
      if (HasDefault(p)) line += " default " + DefaultText(p);
      Dest.Writeln(line + ";");
    }
    Dest.Outdent();
  }
  Dest.Writeln("end;");
}

// ---------------------------------------------------------------------------
// Methods: parameters from the handler's C++ signature, "R(A, B)".

namespace {

AnsiString Demangle(const std::type_info& t) {
  int status = 0;
  // The returned text is allocated with malloc and belongs to the caller, hence the free below,
  // which accepts null. When demangling fails, the raw type name is used instead.
  char* text = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  AnsiString result = status == 0 && text ? text : t.name();
  std::free(text);
  return result;
}

// Splits at commas outside brackets, so "int, std::map<int, char>&" gives two parts and not three.
std::vector<std::string> SplitTopLevel(std::string_view s) {
  std::vector<std::string> parts;
  int depth = 0;
  std::size_t from = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<' || s[i] == '(') ++depth;
    else if (s[i] == '>' || s[i] == ')') --depth;
    else if (s[i] == ',' && depth == 0) {
      parts.emplace_back(Trim(s.substr(from, i - from)));
      from = i + 1;
    }
  }
  const std::string_view last = Trim(s.substr(from));
  // An empty parameter list would otherwise produce one empty part and so a parameter without a
  // type.
  if (!last.empty()) parts.emplace_back(last);
  return parts;
}

}  // namespace

// Takes the parameters from the demangled signature once, at construction. "void (TObject*, int&)"
// gives A1 of type TObject* without flags and A2 of type int with pfVar. Without a signature, or
// with text that doesn't end in a parameter list, the view keeps no parameters.
TJclEventTypeInfo::TJclEventTypeInfo(PTypeInfo ATypeInfo) : TJclTypeInfo(ATypeInfo) {
  if (!FTypeInfo->MethodSignature) return;
  const AnsiString sig = Demangle(*FTypeInfo->MethodSignature);
  const std::size_t open = sig.find('(');
  if (open == AnsiString::npos || sig.back() != ')') return;
  const std::string_view ret = Trim(std::string_view(sig).substr(0, open));
  if (ret != "void") FReturnType = AnsiString(ret);
  const std::string_view inner = std::string_view(sig).substr(open + 1, sig.size() - open - 2);
  Integer n = 0;
  for (std::string type : SplitTopLevel(inner)) {
    // A lone void stands for an empty list; it is skipped before the counter moves, so it uses up
    // no name.
    if (type == "void") continue;
    TJclEventParamInfo p;
    p.Name = "A" + Num(++n);
    // Only references are unwrapped: the "&" turns into a flag and leaves the type name, while a
    // pointer keeps its "*" and gets no flag.
    if (type.size() > 1 && type.back() == '&') {
      type.pop_back();
      while (!type.empty() && type.back() == ' ') type.pop_back();
      // The const may stand before or after the type, as in "const T&" and "T const&"; both give
      // pfConst and the bare name T. A reference without const becomes pfVar.
      if (type.rfind("const ", 0) == 0) {
        p.Flags |= 1u << TJclEventParamInfo::pfConst;
        type.erase(0, 6);
      } else if (type.size() > 6 && type.compare(type.size() - 6, 6, " const") == 0) {
        p.Flags |= 1u << TJclEventParamInfo::pfConst;
        type.resize(type.size() - 6);
      } else {
        p.Flags |= 1u << TJclEventParamInfo::pfVar;
      }
    }
    p.TypeName = type;
    FParams.push_back(std::move(p));
  }
}

namespace {
AnsiString ParamText(const TJclEventParamInfo& p) {
  AnsiString prefix;
  // At most one of the three prefixes is written, with var winning over const and const over out;
  // the array flag is handled separately.
  if (p.Flags & (1u << TJclEventParamInfo::pfVar)) prefix = "var ";
  else if (p.Flags & (1u << TJclEventParamInfo::pfConst)) prefix = "const ";
  else if (p.Flags & (1u << TJclEventParamInfo::pfOut)) prefix = "out ";
  // An open array of constants is named by its element type, TVarRec.
  const AnsiString array = (p.Flags & (1u << TJclEventParamInfo::pfArray)) ? "array of " : "";
  return prefix + p.Name + ": " + array + p.TypeName;
}
AnsiString FlagsText(Byte flags) {
  // The place of a name in this table is its bit number in the flags, so the order must match the
  // pf constants. No flags at all give "[]".
  static const char* const names[] = {"pfVar", "pfConst", "pfArray", "pfOut"};
  AnsiString s = "[";
  bool first = true;
  for (int i = 0; i < 4; ++i) {
    if (!(flags & (1u << i))) continue;
    if (!first) s += ", ";
    s += names[i];
    first = false;
  }
  return s + "]";
}
}  // namespace

void TJclEventTypeInfo::WriteTo(IJclInfoWriter& Dest) const {
  TJclTypeInfo::WriteTo(Dest);
  Dest.Writeln(AnsiString("Method kind: ") + (IsFunction() ? "mkFunction" : "mkProcedure"));
  Dest.Writeln("Parameter count: " + Num(static_cast<Int64>(FParams.size())));
  Dest.Indent();
  for (const TJclEventParamInfo& p : FParams) {
    Dest.Writeln("Name: " + p.Name);
    Dest.Writeln("Type: " + p.TypeName);
    Dest.Writeln("Flags: " + FlagsText(p.Flags));
  }
  Dest.Outdent();
  if (IsFunction()) Dest.Writeln("Return type: " + FReturnType);
}

void TJclEventTypeInfo::DeclarationTo(IJclInfoWriter& Dest) const {
  AnsiString params;
  // Pascal separates parameters with semicolons: a parameter A1 of type TObject* and a var
  // parameter A2 of type int read "A1: TObject*; var A2: int".
  for (std::size_t i = 0; i < FParams.size(); ++i) params += (i ? "; " : "") + ParamText(FParams[i]);
  Dest.Writeln(Name() + " = " + (IsFunction() ? "function" : "procedure") + "(" + params + ")" +
               (IsFunction() ? ": " + FReturnType : AnsiString()) + " of object;");
}

// ---------------------------------------------------------------------------
// Interfaces, 64-bit integers, dynamic arrays

void TJclInterfaceTypeInfo::WriteTo(IJclInfoWriter& Dest) const {
  TJclTypeInfo::WriteTo(Dest);
  Dest.Writeln("GUID: " + JclGUIDToString(TGUID{}));
  Dest.Writeln("Flags: []");
  Dest.Writeln("Unit name: ");
  Dest.Writeln("Parent: ");
  Dest.Writeln("Property count: 0");
}

void TJclInterfaceTypeInfo::DeclarationTo(IJclInfoWriter& Dest) const {
  Dest.Writeln(Name() + " = interface() // unit ");
  Dest.Indent();
  Dest.Writeln("['" + JclGUIDToString(TGUID{}) + "']");
  Dest.Outdent();
  Dest.Writeln("end;");
}

void TJclInt64TypeInfo::WriteTo(IJclInfoWriter& Dest) const {
  TJclTypeInfo::WriteTo(Dest);
  Dest.Writeln("Min value: " + Num(MinValue()));
  Dest.Writeln("Max value: " + Num(MaxValue()));
}

void TJclInt64TypeInfo::DeclarationTo(IJclInfoWriter& Dest) const {
  Dest.Writeln(Name() + " = " + Num(MinValue()) + " .. " + Num(MaxValue()) + ";");
}

void TJclDynArrayTypeInfo::WriteTo(IJclInfoWriter& Dest) const {
  TJclTypeInfo::WriteTo(Dest);
  Dest.Writeln("Element size: 0");
  Dest.Writeln("Element type: ???");
  Dest.Writeln("Elements need clean up: False");
  Dest.Writeln("Variant type: 0");
  Dest.Writeln("Unit name: ");
}

void TJclDynArrayTypeInfo::DeclarationTo(IJclInfoWriter& Dest) const {
  Dest.Writeln(Name() + " = array of ???; // Unit ");
}

// ---------------------------------------------------------------------------

IJclTypeInfoPtr JclTypeInfo(PTypeInfo ATypeInfo) {
  // Checked before the switch because the kind is read from the record.
  if (!ATypeInfo) throw EJclRTTI("No type information");
  switch (ATypeInfo->Kind) {
    case tkInteger:
    case tkChar:
    case tkWChar: return std::make_shared<TJclOrdinalRangeTypeInfo>(ATypeInfo);
    case tkEnumeration: return std::make_shared<TJclEnumerationTypeInfo>(ATypeInfo);
    case tkFloat: return std::make_shared<TJclFloatTypeInfo>(ATypeInfo);
    case tkString: return std::make_shared<TJclStringTypeInfo>(ATypeInfo);
    case tkSet: return std::make_shared<TJclSetTypeInfo>(ATypeInfo);
    case tkClass: return std::make_shared<TJclClassTypeInfo>(ATypeInfo);
    case tkMethod: return std::make_shared<TJclEventTypeInfo>(ATypeInfo);
    case tkInterface: return std::make_shared<TJclInterfaceTypeInfo>(ATypeInfo);
    case tkInt64: return std::make_shared<TJclInt64TypeInfo>(ATypeInfo);
    case tkDynArray: return std::make_shared<TJclDynArrayTypeInfo>(ATypeInfo);
    // Kinds without a view of their own, such as tkLString, tkVariant and tkRecord, get the plain
    // view: name, kind and address, with a declaration line saying it is not supported.
    default: return std::make_shared<TJclTypeInfo>(ATypeInfo);
  }
}

// ---------------------------------------------------------------------------
// Set text

AnsiString JclSetBufferToStr(PTypeInfo TypeInfo, const void* Value, bool WantBrackets, bool WantRanges) {
  // Value must hold as many bytes as SetSize() reports. Elements 1, 2, 3 and 5 with brackets and
  // ranges give "[1 .. 3, 5]"; an empty set gives "[]".
  TJclSetTypeInfo view(TypeInfo);
  TStringList items;
  view.GetAsList(Value, WantRanges, items);
  AnsiString s;
  for (Integer i = 0; i < items.Count(); ++i) s += (i ? ", " : "") + items[i];
  return WantBrackets ? "[" + s + "]" : s;
}

namespace {
// The mask form needs every element within bits 0..63.
PTypeInfo CheckMaskBase(PTypeInfo setType) {
  const PTypeInfo base = SetBase(setType);
  // Element n is bit n of the mask, so a negative element or one above 63 has no place in it.
  if (base->MinValue < 0 || base->MaxValue > 63) throw EJclRTTI("Set type does not fit in 64 bits");
  return base;
}
}  // namespace

AnsiString JclSetToStr(PTypeInfo TypeInfo, uint64_t Value, bool WantBrackets, bool WantRanges) {
  const PTypeInfo base = CheckMaskBase(TypeInfo);
  Byte buffer[8] = {};
  // The buffer starts at the byte of the lower bound, but the mask starts at ordinal 0. For a base
  // of 10..20 one byte is skipped, so mask bit 10 lands in buffer[0] as bit 2, where BitOf looks
  // for it. The loop limit also keeps the shift below 64.
  const std::size_t skip = static_cast<std::size_t>(base->MinValue / 8);
  for (std::size_t i = 0; i + skip < 8; ++i) buffer[i] = static_cast<Byte>(Value >> (8 * (i + skip)));
  return JclSetBufferToStr(TypeInfo, buffer, WantBrackets, WantRanges);
}

void JclStrToSetBuffer(PTypeInfo TypeInfo, void* Value, const AnsiString& Text) {
  TJclSetTypeInfo view(TypeInfo);
  TStringList parts;
  std::size_t from = 0;
  // Adds at least one part even for an empty text, so parts[0] below exists. SetAsList ignores
  // blank parts, which makes an empty text an empty set.
  for (;;) {
    const std::size_t comma = Text.find(',', from);
    parts.Add(Text.substr(from, comma == AnsiString::npos ? AnsiString::npos : comma - from));
    if (comma == AnsiString::npos) break;
    from = comma + 1;
  }
  // Brackets: "[" opens the first part; the last part loses its closing
  // "]" (only that character: a text without one keeps its last element).
  const AnsiString first = parts[0];
  const std::size_t lead = first.find_first_not_of(" \t");
  if (lead != AnsiString::npos && first[lead] == '[') {
    parts.Put(0, first.substr(lead + 1));
    // Read only after the first part was stored back: in "[a]" the first part is also the last,
    // and here it must already be "a]" for both brackets to go.
    AnsiString last = parts[parts.Count() - 1];
    const std::size_t tail = last.find_last_not_of(" \t");
    if (tail != AnsiString::npos && last[tail] == ']') last.erase(tail);
    parts.Put(parts.Count() - 1, last);
  }
  view.SetAsList(Value, parts);
}

void JclStrToSet(PTypeInfo TypeInfo, uint64_t& Value, const AnsiString& Text) {
  const PTypeInfo base = CheckMaskBase(TypeInfo);
  // Eight bytes are enough because CheckMaskBase limits the elements to 0..63.
  Byte buffer[8] = {};
  JclStrToSetBuffer(TypeInfo, buffer, Text);
  const std::size_t skip = static_cast<std::size_t>(base->MinValue / 8);
  uint64_t v = 0;
  // Undoes the shift of JclSetToStr. The byte is widened first, since shifting it as an int by 32
  // or more would be undefined.
  for (std::size_t i = 0; i + skip < 8; ++i) v |= uint64_t{buffer[i]} << (8 * (i + skip));
  // Assigned last, so a text that fails to parse leaves the caller's mask as it was.
  Value = v;
}
