#pragma once
// Views of the component model's type information behind reference-counted
// interfaces: a type's kind, name, bounds, enumeration names and set base
// type; sets to text and back; and two writers, a readable description and
// a source-like declaration of the type.
//
// The views read the platform's records (platform/classes/type_info.h);
// where a record holds less than a description asks for (unit names,
// interface GUIDs, dynamic-array element types, how a property is read and
// written) the view writes the empty or unknown form.
//
// Thread-safety: views are immutable after construction and may be shared.
// Set values travel as byte buffers in the platform's set layout (bit
// ord - 8 * (min div 8) of the buffer, buffer size max div 8 - min div 8 + 1
// bytes) or, for bases within 0..63, as a 64-bit mask (bit n = ordinal n).

#include <memory>
#include <string>
#include <vector>

#include "controls/base/util/jcl_error.h"
#include "platform/classes/object.h"
#include "platform/classes/type_info.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/types.h"

struct TGUID {
  Cardinal D1 = 0;
  Word D2 = 0;
  Word D3 = 0;
  Byte D4[8] = {};
};

// "{%.8x-%.4x-%.4x-%.2x%.2x-%.2x%.2x%.2x%.2x%.2x%.2x}" in lower case.
AnsiString JclGUIDToString(const TGUID& GUID);

// Where the writers put their lines.
class IJclInfoWriter {
 public:
  virtual ~IJclInfoWriter() = default;
  virtual void Writeln(const AnsiString& Line) = 0;
  virtual void Indent() = 0;
  virtual void Outdent() = 0;
};

// Lines into a string list, indented by two blanks per level.
class TJclInfoStringsWriter : public IJclInfoWriter {
 public:
  explicit TJclInfoStringsWriter(TStrings& Strings) : FStrings(Strings) {}
  void Writeln(const AnsiString& Line) override;
  void Indent() override { ++FLevel; }
  void Outdent() override {
    if (FLevel > 0) --FLevel;
  }

 private:
  TStrings& FStrings;
  Integer FLevel = 0;
};

class IJclBaseInfo {
 public:
  virtual ~IJclBaseInfo() = default;
  // The description lines (an ancestor's lines first).
  virtual void WriteTo(IJclInfoWriter& Dest) const = 0;
  virtual void DeclarationTo(IJclInfoWriter& Dest) const = 0;
};

class IJclTypeInfo : public virtual IJclBaseInfo {
 public:
  static constexpr TGUID IID = {0x7DAD5220, 0x46EA, 0x11D5, {0xB0, 0xC0, 0x48, 0x54, 0xE8, 0x25, 0xF3, 0x45}};
  virtual PTypeInfo TypeInfo() const = 0;
  virtual AnsiString Name() const = 0;
  virtual TTypeKind TypeKind() const = 0;
};

class IJclOrdinalTypeInfo : public virtual IJclTypeInfo {
 public:
  static constexpr TGUID IID = {0x7DAD5221, 0x46EA, 0x11D5, {0xB0, 0xC0, 0x48, 0x54, 0xE8, 0x25, 0xF3, 0x45}};
  virtual TOrdType OrdinalType() const = 0;
};

class IJclOrdinalRangeTypeInfo : public virtual IJclOrdinalTypeInfo {
 public:
  static constexpr TGUID IID = {0x7DAD5222, 0x46EA, 0x11D5, {0xB0, 0xC0, 0x48, 0x54, 0xE8, 0x25, 0xF3, 0x45}};
  virtual Int64 MinValue() const = 0;
  virtual Int64 MaxValue() const = 0;
};

class IJclEnumerationTypeInfo : public virtual IJclOrdinalRangeTypeInfo {
 public:
  static constexpr TGUID IID = {0x7DAD5223, 0x46EA, 0x11D5, {0xB0, 0xC0, 0x48, 0x54, 0xE8, 0x25, 0xF3, 0x45}};
  virtual Integer NameCount() const = 0;
  // The name of an ordinal ("" outside the type).
  virtual AnsiString Names(Integer Ordinal) const = 0;
  // The ordinal of a name (ignoring case); -1 when it is none.
  virtual Integer IndexOfName(const AnsiString& Name) const = 0;
  virtual AnsiString UnitName() const = 0;
};

class IJclSetTypeInfo : public virtual IJclOrdinalTypeInfo {
 public:
  static constexpr TGUID IID = {0x7DAD5224, 0x46EA, 0x11D5, {0xB0, 0xC0, 0x48, 0x54, 0xE8, 0x25, 0xF3, 0x45}};
  // Null when the base type is unknown.
  virtual std::shared_ptr<IJclOrdinalTypeInfo> BaseType() const = 0;
  // Bytes of a value of the set.
  virtual Integer SetSize() const = 0;
  // The elements present, from the base's minimum up, as names (runs of
  // consecutive elements as "first .. last" with WantRanges).
  virtual void GetAsList(const void* Value, bool WantRanges, TStrings& Strings) const = 0;
  // The set of the listed names and ranges; raises EJclRTTI "Unknown
  // identifier '%s'." for a name that is no element.
  virtual void SetAsList(void* Value, const TStrings& Strings) const = 0;
};

using IJclTypeInfoPtr = std::shared_ptr<IJclTypeInfo>;

class TJclTypeInfo : public virtual IJclTypeInfo {
 public:
  explicit TJclTypeInfo(PTypeInfo ATypeInfo);
  PTypeInfo TypeInfo() const override { return FTypeInfo; }
  AnsiString Name() const override { return FTypeInfo->Name; }
  TTypeKind TypeKind() const override { return FTypeInfo->Kind; }
  void WriteTo(IJclInfoWriter& Dest) const override;
  void DeclarationTo(IJclInfoWriter& Dest) const override;

 protected:
  PTypeInfo FTypeInfo;
};

class TJclOrdinalTypeInfo : public TJclTypeInfo, public virtual IJclOrdinalTypeInfo {
 public:
  using TJclTypeInfo::TJclTypeInfo;
  TOrdType OrdinalType() const override { return FTypeInfo->OrdType; }
  void WriteTo(IJclInfoWriter& Dest) const override;
};

class TJclOrdinalRangeTypeInfo : public TJclOrdinalTypeInfo, public virtual IJclOrdinalRangeTypeInfo {
 public:
  using TJclOrdinalTypeInfo::TJclOrdinalTypeInfo;
  Int64 MinValue() const override { return FTypeInfo->MinValue; }
  Int64 MaxValue() const override { return FTypeInfo->MaxValue; }
  void WriteTo(IJclInfoWriter& Dest) const override;
  void DeclarationTo(IJclInfoWriter& Dest) const override;
};

class TJclEnumerationTypeInfo : public TJclOrdinalRangeTypeInfo, public virtual IJclEnumerationTypeInfo {
 public:
  using TJclOrdinalRangeTypeInfo::TJclOrdinalRangeTypeInfo;
  Integer NameCount() const override { return static_cast<Integer>(FTypeInfo->Names.size()); }
  AnsiString Names(Integer Ordinal) const override;
  Integer IndexOfName(const AnsiString& Name) const override;
  AnsiString UnitName() const override { return ""; }
  void WriteTo(IJclInfoWriter& Dest) const override;
  void DeclarationTo(IJclInfoWriter& Dest) const override;
};

class TJclSetTypeInfo : public TJclOrdinalTypeInfo, public virtual IJclSetTypeInfo {
 public:
  using TJclOrdinalTypeInfo::TJclOrdinalTypeInfo;
  std::shared_ptr<IJclOrdinalTypeInfo> BaseType() const override;
  Integer SetSize() const override;
  void GetAsList(const void* Value, bool WantRanges, TStrings& Strings) const override;
  void SetAsList(void* Value, const TStrings& Strings) const override;
  void WriteTo(IJclInfoWriter& Dest) const override;
  void DeclarationTo(IJclInfoWriter& Dest) const override;
};

class TJclFloatTypeInfo : public TJclTypeInfo {
 public:
  using TJclTypeInfo::TJclTypeInfo;
  TFloatType FloatType() const { return FTypeInfo->FloatType; }
  void WriteTo(IJclInfoWriter& Dest) const override;
  void DeclarationTo(IJclInfoWriter& Dest) const override;
};

class TJclStringTypeInfo : public TJclTypeInfo {
 public:
  using TJclTypeInfo::TJclTypeInfo;
  Integer MaxLength() const { return 255; }
  void WriteTo(IJclInfoWriter& Dest) const override;
  void DeclarationTo(IJclInfoWriter& Dest) const override;
};

class TJclClassTypeInfo : public TJclTypeInfo {
 public:
  using TJclTypeInfo::TJclTypeInfo;
  TClass ClassRef() const { return FTypeInfo->ClassType; }
  AnsiString ParentName() const;
  Integer PropertyCount() const;
  void WriteTo(IJclInfoWriter& Dest) const override;
  void DeclarationTo(IJclInfoWriter& Dest) const override;
};

// One method parameter, from the handler's C++ signature.
struct TJclEventParamInfo {
  enum TParamFlag { pfVar, pfConst, pfArray, pfOut };
  Byte Flags = 0;  // bit per TParamFlag
  AnsiString Name;
  AnsiString TypeName;
};

class TJclEventTypeInfo : public TJclTypeInfo {
 public:
  explicit TJclEventTypeInfo(PTypeInfo ATypeInfo);
  bool IsFunction() const { return !FReturnType.empty(); }
  const std::vector<TJclEventParamInfo>& Parameters() const { return FParams; }
  AnsiString ReturnType() const { return FReturnType; }
  void WriteTo(IJclInfoWriter& Dest) const override;
  void DeclarationTo(IJclInfoWriter& Dest) const override;

 private:
  std::vector<TJclEventParamInfo> FParams;
  AnsiString FReturnType;  // "" for a procedure
};

class TJclInterfaceTypeInfo : public TJclTypeInfo {
 public:
  using TJclTypeInfo::TJclTypeInfo;
  void WriteTo(IJclInfoWriter& Dest) const override;
  void DeclarationTo(IJclInfoWriter& Dest) const override;
};

class TJclInt64TypeInfo : public TJclTypeInfo {
 public:
  using TJclTypeInfo::TJclTypeInfo;
  Int64 MinValue() const { return FTypeInfo->MinValue; }
  Int64 MaxValue() const { return FTypeInfo->MaxValue; }
  void WriteTo(IJclInfoWriter& Dest) const override;
  void DeclarationTo(IJclInfoWriter& Dest) const override;
};

class TJclDynArrayTypeInfo : public TJclTypeInfo {
 public:
  using TJclTypeInfo::TJclTypeInfo;
  void WriteTo(IJclInfoWriter& Dest) const override;
  void DeclarationTo(IJclInfoWriter& Dest) const override;
};

// The view of a type, by its kind (integer, character and wide character:
// ordinal range; enumeration; float; short string; set; class; method;
// interface; 64-bit integer; dynamic array; anything else the plain view).
IJclTypeInfoPtr JclTypeInfo(PTypeInfo ATypeInfo);

// The elements of a set value joined by ", " (with WantBrackets in "[" and
// "]"; with WantRanges runs as "first .. last"). "" or "[]" for the empty
// set. TypeInfo is the set type.
AnsiString JclSetBufferToStr(PTypeInfo TypeInfo, const void* Value, bool WantBrackets = false, bool WantRanges = false);
AnsiString JclSetToStr(PTypeInfo TypeInfo, uint64_t Value, bool WantBrackets = false, bool WantRanges = false);
// Text of names and "a..b" ranges separated by ",", optionally in "[" "]",
// blanks around the parts ignored, to a set value.
void JclStrToSetBuffer(PTypeInfo TypeInfo, void* Value, const AnsiString& Text);
void JclStrToSet(PTypeInfo TypeInfo, uint64_t& Value, const AnsiString& Text);

namespace util {
// An ordinal read at its type's width, by name when it lies inside the
// type's bounds, else "Value out of range (ordinal=<n>).".
AnsiString OrdinalText(PTypeInfo TypeInfo, Int64 Value);
}  // namespace util
