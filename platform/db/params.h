#pragma once
// `TParam` and `TParams`: the parameters of an SQL text.
//
// ParseSQL(SQL, DoCreate) reads parameter markers out of SQL text:
//  - ":name" is a parameter; a name is a run of letters, digits, "_" and
//    8-bit characters;
//  - ':"any text"' is a parameter whose name is the quoted text (a doubled
//    quote stands for one);
//  - "::" stands for one literal ":" and is no parameter;
//  - a ":" followed by anything else stays as it is;
//  - nothing inside '...', "..." or `...` literals, "--" line comments or
//    "/* */" comments is a parameter.
// It returns the text with each parameter replaced by "?" and each "::" by
// ":"; with DoCreate it adds one parameter (ptInput, ftUnknown) for each
// name not yet in the list (ignoring case), in order of first appearance.
//
// Setting a value through an As... accessor or Value binds the parameter and
// gives it the value's type when it has none. Not thread-safe.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/classes/collection.h"
#include "platform/db/db_reflect.h"
#include "platform/db/db_types.h"
#include "platform/rtl/variant.h"
#include "platform/rtl/variant_access.h"

class TField;
class TParams;

class TParam : public TCollectionItem {
  VELTO_CLASS(TParam, TCollectionItem)

 public:
  explicit TParam(TCollection* Collection);
  TParam(TParams* Params, TParamType ParamType);

  const AnsiString& GetName() const { return FName; }
  void SetName(const AnsiString& Value);
  TFieldType DataType = ftUnknown;
  TParamType ParamType = ptUnknown;
  // Set when a value was given; the owner may read it as "has a value of
  // its own" (a detail query fills unbound ones from its master).
  bool Bound = false;

  const Variant& GetValue() const { return FValue; }
  void SetValue(const Variant& Value);
  bool IsNull() const { return FValue.VType() == varNull || FValue.VType() == varEmpty; }
  void Clear() { VariantAccess::SetOrdinal(FValue, varNull, 0); }

  AnsiString GetAsString() const { return IsNull() ? AnsiString() : VarToStr(FValue); }
  void SetAsString(const AnsiString& Value) { SetText(Value, ftString); }
  Integer GetAsInteger() const { return IsNull() ? 0 : FValue.AsInteger(); }
  void SetAsInteger(Integer Value) { SetOrdinal(varInteger, Value, ftInteger); }
  void SetAsSmallInt(Integer Value) { SetOrdinal(varSmallint, static_cast<short>(Value), ftSmallint); }
  void SetAsWord(Integer Value) { SetOrdinal(varWord, static_cast<unsigned short>(Value), ftWord); }
  Int64 GetAsLargeInt() const { return IsNull() ? 0 : FValue.AsInt64(); }
  void SetAsLargeInt(Int64 Value) { SetOrdinal(varInt64, Value, ftLargeint); }
  double GetAsFloat() const { return IsNull() ? 0 : FValue.AsDouble(); }
  void SetAsFloat(double Value) { SetReal(varDouble, Value, ftFloat); }
  Currency GetAsCurrency() const { return IsNull() ? 0 : FValue.AsCurrency(); }
  void SetAsCurrency(Currency Value) { SetOrdinal(varCurrency, Value, ftCurrency); }
  void SetAsBCD(Currency Value) { SetOrdinal(varCurrency, Value, ftBCD); }
  bool GetAsBoolean() const { return !IsNull() && FValue.AsBoolean(); }
  void SetAsBoolean(bool Value) { SetOrdinal(varBoolean, Value ? 1 : 0, ftBoolean); }
  TDateTime GetAsDateTime() const { return IsNull() ? 0 : FValue.AsDateTime(); }
  void SetAsDateTime(TDateTime Value) { SetReal(varDate, Value, ftDateTime); }
  void SetAsDate(TDateTime Value) { SetReal(varDate, Value, ftDate); }
  void SetAsTime(TDateTime Value) { SetReal(varDate, Value, ftTime); }
  // BLOB and memo values are their bytes as an 8-bit string.
  AnsiString GetAsBlob() const { return GetAsString(); }
  void SetAsBlob(const AnsiString& Value) { SetText(Value, ftBlob); }
  void SetAsMemo(const AnsiString& Value) { SetText(Value, ftMemo); }
  WideString GetAsWideString() const { return IsNull() ? WideString() : VarToWideStr(FValue); }
  void SetAsWideString(const WideString& Value) { Set(Variant(Value), ftWideString); }
  // Takes the field's type, name (when unnamed) and value.
  void AssignField(TField* Field);
  void AssignFieldValue(TField* Field, const Variant& Value);
  // The value's type for an untyped parameter.
  static TFieldType FieldTypeOfVariant(const Variant& Value);

  std::string GetDisplayName() const override { return FName.empty() ? TCollectionItem::GetDisplayName() : FName; }
  void Assign(TPersistent* Source) override;
  void SetIndex(Integer Value) override;

 private:
  // Takes the new value over, and Type when the parameter has none.
  void Set(Variant&& Value, TFieldType Type);
  // The same for a value set in place: a bulk load sets every parameter
  // for every row, without a value made and dropped each time.
  void SetOrdinal(Word VarType, Int64 Value, TFieldType Type) {
    VariantAccess::SetOrdinal(FValue, VarType, Value);
    Typed(Type);
  }
  void SetReal(Word VarType, double Value, TFieldType Type) {
    VariantAccess::SetReal(FValue, VarType, Value);
    Typed(Type);
  }
  void SetText(std::string_view Value, TFieldType Type) {
    VariantAccess::SetText(FValue, Value);
    Typed(Type);
  }
  void Typed(TFieldType Type) {
    if (DataType == ftUnknown) DataType = Type;
    Bound = true;
  }
  // Tells the list this item is in that its names or their order changed.
  void NamesChanged();
  AnsiString FName;
  Variant FValue;

 public:
  static void DescribeClass(TClassBuilder<TParam>& c);
};

class TParams : public TOwnedCollection {
  VELTO_CLASS(TParams, TOwnedCollection)

 public:
  explicit TParams(TPersistent* AOwner = nullptr);

  TParam* GetItem(Integer Index) const { return static_cast<TParam*>(TCollection::GetItem(Index)); }
  TParam* operator[](Integer Index) const { return GetItem(Index); }
  TParam* AddParam() { return static_cast<TParam*>(TCollection::Add()); }
  TParam* CreateParam(TFieldType DataType, const AnsiString& Name, TParamType ParamType);
  TParam* FindParam(std::string_view Name) const {
    // Names are mostly asked for in the order they were given, and by the
    // name as it was given: that one is tried first, in place.
    if (FNameIndexValid && FNamesDistinct && FNextGuess < GetCount()) {
      TParam* p = GetItem(FNextGuess);
      if (p->GetName() == Name) {
        FNextGuess = FNextGuess + 1 < GetCount() ? FNextGuess + 1 : 0;
        return p;
      }
    }
    return SearchParam(Name);
  }
  // Raises "Parameter '%s' not found".
  TParam* ParamByName(std::string_view Name) const {
    TParam* p = FindParam(Name);
    if (!p) RaiseNotFound(Name);
    return p;
  }
  // Copies the values (and types) of the parameters of the same names.
  void AssignValues(const TParams& Source);
  // Same names, types and values in the same order.
  bool IsEqual(const TParams& Other) const;
  AnsiString ParseSQL(std::string_view SQL, bool DoCreate);
  Variant GetParamValues(std::string_view ParamNames) const;
  // Changes whenever a parameter comes, goes, moves or is renamed: a
  // reader that copied the names may tell that they still hold.
  Int64 GetNamesVersion() const { return FNamesVersion; }

 protected:
  void Notify(TCollectionItem* Item, TCollectionNotification Action) override;

 private:
  friend class TParam;
  TParam* SearchParam(std::string_view Name) const;
  [[noreturn]] void RaiseNotFound(std::string_view Name) const;
  // Names by their SameTextKey, each to the position of the first
  // parameter of that name: a value set by name for every row of a bulk
  // load is found without passing the parameters before it. Made when first
  // asked after a parameter came, went, moved or was renamed.
  mutable std::unordered_map<std::string, Integer> FNameIndex;
  mutable bool FNameIndexValid = false;
  // Whether no two names are the same ignoring case (known with the
  // index), and the position after the last one found: parameters set in
  // their order are each found there first.
  mutable bool FNamesDistinct = false;
  mutable Integer FNextGuess = 0;
  Int64 FNamesVersion = 0;
};
