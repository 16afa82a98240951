#pragma once
// VariantAccess: the friend of Variant that reads and sets its fields
// directly, for the conversion helpers of variant.cpp and for code that sets
// one value again and again (a parameter set for every row of a load):
// those set it in place, with no value made, moved and dropped each time.
// Kept out of variant.h, which most of the program includes.
//
// A value set in place holds what a value made of the same type and number
// holds; a text's capacity stays for the next text.

#include <memory>
#include <string_view>

#include "platform/rtl/variant.h"

struct VariantAccess {
  static Word Type(const Variant& v) { return v.FType; }
  static Int64 Int(const Variant& v) { return v.FInt; }
  static double Dbl(const Variant& v) { return v.FDouble; }
  static const AnsiString& Str(const Variant& v) { return v.FStr; }
  static const WideString& WStr(const Variant& v) { return v.FWStr; }
  static TVarArray* Array(const Variant& v) { return v.FArray.get(); }
  static Variant Make(Word type, Int64 i, double d) {
    Variant r;
    r.FType = type;
    r.FInt = i;
    r.FDouble = d;
    return r;
  }
  static Variant MakeArray(std::unique_ptr<TVarArray> a) {
    Variant r;
    r.FType = static_cast<Word>(varArray | a->ElementType);
    r.FArray = std::move(a);
    return r;
  }

  // An integer kind, Boolean (0/1), Currency (scaled), an error code, Null
  // or Empty.
  static void SetOrdinal(Variant& v, Word type, Int64 i) {
    DropHeld(v);
    v.FType = type;
    v.FInt = i;
    v.FDouble = 0;
  }
  // Single, Double or Date.
  static void SetReal(Variant& v, Word type, double d) {
    DropHeld(v);
    v.FType = type;
    v.FInt = 0;
    v.FDouble = d;
  }
  // An AnsiString (varString).
  static void SetText(Variant& v, std::string_view s) {
    DropWideAndArray(v);
    v.FType = varString;
    v.FInt = 0;
    v.FDouble = 0;
    v.FStr.assign(s);
  }

 private:
  static void DropHeld(Variant& v) {
    v.FStr.clear();
    DropWideAndArray(v);
  }
  static void DropWideAndArray(Variant& v) {
    if (!v.FWStr.empty()) v.FWStr.clear();
    if (v.FArray) v.FArray.reset();
  }
};
