/*
 * Checks how Variant values convert, compare, copy and calculate, and how arrays inside a Variant
 * behave. The larger tests are tables: a row holds an input and the expected type, text or
 * message, and a loop after the table runs the rows. Try turns a result or an EVariantError into
 * one string, so good and failing cases stand in the same table. The expected texts follow Czech
 * conventions: a decimal comma, day.month.year dates, ch sorted after h, and a code page in which
 * byte E8 is č.
 */
#include "platform/rtl/variant.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>

#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"

namespace {

// Seventeen significant digits tell two different doubles apart, so a small rounding error in a
// conversion shows in the text: 0.1 prints as 0.10000000000000001.
std::string Num(double d) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

// Runs a conversion and renders its result, or "!" and the message.
std::string Try(const std::function<std::string()>& f) {
  // Only EVariantError becomes text. Another exception passes through and fails the test, so it
  // can't be taken for an expected message. The "!" keeps a message apart from a converted string.
  try {
    return f();
  } catch (const EVariantError& e) {
    return "!" + e.Message;
  }
}

// Keeps the low byte of each char16_t, so the result is right only for characters below 256. The
// code page test therefore compares its wide strings directly.
std::string Narrow(const WideString& w) {
  std::string s;
  for (char16_t c : w) s += static_cast<char>(c);
  return s;
}

Variant TestArray() { return VarArrayOf({1, 2}); }

// Takes each source kind through the eight targets. The expected messages name both source and
// target type, so a wrong type name fails just as a wrong value does.
TEST(Variant, ConversionTable) {
  struct Row {
    const char* name;
    Variant v;
    // Integer, Int64, Double, Currency (scaled), Boolean, Date, String, WideString
    const char* expected[8];
  };
  const std::string nullInto = "!Could not convert variant of type (Null) into type (";
  // Halves go to the even neighbour: 1.5 and 2.5 both give 2, and the date 38051.5 gives 38052.
  // Currency shows as its stored integer, ten thousand times the value, so 1.5 gives 15000. True
  // is -1 as a number; the 1 in the Boolean column is only the test's rendering. A number in text
  // needs the decimal comma: "12,5" converts to Double, "12.25" doesn't.
  const Row table[] = {
      {"Empty", Variant(), {"0", "0", "0", "0", "0", "0", "", ""}},
      {"Smallint", Variant(short{-5}), {"-5", "-5", "-5", "-50000", "1", "-5", "-5", "-5"}},
      {"Integer", Variant(42), {"42", "42", "42", "420000", "1", "42", "42", "42"}},
      {"Single", Variant(1.5f), {"2", "2", "1.5", "15000", "1", "1.5", "1,5", "1,5"}},
      {"Double tie", Variant(2.5), {"2", "2", "2.5", "25000", "1", "2.5", "2,5", "2,5"}},
      {"Double small", Variant(0.1), {"0", "0", "0.10000000000000001", "1000", "1", "0.10000000000000001", "0,1", "0,1"}},
      {"Double huge",
       Variant(-1e20),
       {"!Arithmetic overflow converting variant of type (Double) into type (Integer)",
        "!Arithmetic overflow converting variant of type (Double) into type (Int64)", "-1e+20",
        "!Arithmetic overflow converting variant of type (Double) into type (Currency)", "1", "-1e+20", "-1E20",
        "-1E20"}},
      {"Currency", Variant::FromCurrency(123456),
       {"12", "12", "12.345599999999999", "123456", "1", "12.345599999999999", "12,3456", "12,3456"}},
      {"Currency tie", Variant::FromCurrency(25000), {"2", "2", "2.5", "25000", "1", "2.5", "2,5", "2,5"}},
      {"Currency negative", Variant::FromCurrency(-1), {"0", "0", "-0.0001", "-1", "1", "-0.0001", "-0,0001", "-0,0001"}},
      {"Date", Variant::FromDateTime(38051.5),
       {"38052", "38052", "38051.5", "380515000", "1", "38051.5", "5.3.2004 12:00:00", "5.3.2004 12:00:00"}},
      {"OleStr", Variant(u"17"), {"17", "17", "17", "170000", "1", "17", "17", "17"}},
      {"Boolean true", Variant(true), {"-1", "-1", "-1", "-10000", "1", "-1", "True", "True"}},
      {"Boolean false", Variant(false), {"0", "0", "0", "0", "0", "0", "False", "False"}},
      {"ShortInt", Variant(static_cast<signed char>(-8)), {"-8", "-8", "-8", "-80000", "1", "-8", "-8", "-8"}},
      {"Byte", Variant(static_cast<unsigned char>(200)), {"200", "200", "200", "2000000", "1", "200", "200", "200"}},
      {"Word", Variant(static_cast<unsigned short>(60000)),
       {"60000", "60000", "60000", "600000000", "1", "60000", "60000", "60000"}},
      {"LongWord",
       Variant(4000000000u),
       {"!Arithmetic overflow converting variant of type (LongWord) into type (Integer)", "4000000000", "4000000000",
        "40000000000000", "1", "4000000000", "4000000000", "4000000000"}},
      {"Int64",
       Variant(Int64{1000000000000}),
       {"!Arithmetic overflow converting variant of type (Int64) into type (Integer)", "1000000000000",
        "1000000000000", "10000000000000000", "1", "1000000000000", "1000000000000", "1000000000000"}},
      {"String decimal", Variant("12,5"), {"12", "12", "12.5", "125000", "1", "12.5", "12,5", "12,5"}},
      {"String hex", Variant(" $1F "), {"31", "31", "31", "310000", "1", "31", " $1F ", " $1F "}},
      {"String boolean", Variant("true"), {"-1", "-1", "-1", "-10000", "1", "-1", "true", "true"}},
      {"String date",
       Variant("5.3.2004"),
       {"!Could not convert variant of type (String) into type (Integer)",
        "!Could not convert variant of type (String) into type (Int64)",
        "!Could not convert variant of type (String) into type (Double)",
        "!Could not convert variant of type (String) into type (Currency)",
        "!Could not convert variant of type (String) into type (Boolean)", "38051", "5.3.2004", "5.3.2004"}},
      {"String text",
       Variant("abc"),
       {"!Could not convert variant of type (String) into type (Integer)",
        "!Could not convert variant of type (String) into type (Int64)",
        "!Could not convert variant of type (String) into type (Double)",
        "!Could not convert variant of type (String) into type (Currency)",
        "!Could not convert variant of type (String) into type (Boolean)",
        "!Could not convert variant of type (String) into type (Date)", "abc", "abc"}},
      {"String dot decimal",
       Variant("12.25"),
       {"!Could not convert variant of type (String) into type (Integer)",
        "!Could not convert variant of type (String) into type (Int64)",
        "!Could not convert variant of type (String) into type (Double)",
        "!Could not convert variant of type (String) into type (Currency)",
        "!Could not convert variant of type (String) into type (Boolean)",
        "!Could not convert variant of type (String) into type (Date)", "12.25", "12.25"}},
      {"Error",
       VarAsError(10),
       {"!Could not convert variant of type (Error) into type (Integer)",
        "!Could not convert variant of type (Error) into type (Int64)",
        "!Could not convert variant of type (Error) into type (Double)",
        "!Could not convert variant of type (Error) into type (Currency)",
        "!Could not convert variant of type (Error) into type (Boolean)",
        "!Could not convert variant of type (Error) into type (Date)",
        "!Could not convert variant of type (Error) into type (String)",
        "!Could not convert variant of type (Error) into type (OleStr)"}},
      {"Array",
       TestArray(),
       {"!Could not convert variant of type (Array Variant) into type (Integer)",
        "!Could not convert variant of type (Array Variant) into type (Int64)",
        "!Could not convert variant of type (Array Variant) into type (Double)",
        "!Could not convert variant of type (Array Variant) into type (Currency)",
        "!Could not convert variant of type (Array Variant) into type (Boolean)",
        "!Could not convert variant of type (Array Variant) into type (Date)",
        "!Could not convert variant of type (Array Variant) into type (String)",
        "!Could not convert variant of type (Array Variant) into type (OleStr)"}},
  };
  for (const Row& r : table) {
    const Variant& v = r.v;
    // The order must match the columns of expected, since the two are compared by index. Each
    // conversion has its own Try, so the rest still run after one throws.
    const std::string got[8] = {
        Try([&] { return std::to_string(v.AsInteger()); }),
        Try([&] { return std::to_string(v.AsInt64()); }),
        Try([&] { return Num(v.AsDouble()); }),
        Try([&] { return std::to_string(v.AsCurrency()); }),
        Try([&] { return std::string(v.AsBoolean() ? "1" : "0"); }),
        Try([&] { return Num(v.AsDateTime()); }),
        Try([&] { return v.AsString(); }),
        Try([&] { return Narrow(v.AsWideString()); }),
    };
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], r.expected[i]) << r.name << ", target " << i;
  }
  // Null converts to nothing.
  const char* targets[] = {"Integer", "Int64", "Double", "Currency", "Boolean", "Date", "String", "OleStr"};
  // Null fails for all eight targets, unlike Empty, which the table's first row converts to 0 or
  // an empty text.
  const Variant n = Null();
  const std::string got[8] = {
      Try([&] { return std::to_string(n.AsInteger()); }), Try([&] { return std::to_string(n.AsInt64()); }),
      Try([&] { return Num(n.AsDouble()); }),             Try([&] { return std::to_string(n.AsCurrency()); }),
      Try([&] { return std::to_string(n.AsBoolean()); }), Try([&] { return Num(n.AsDateTime()); }),
      Try([&] { return n.AsString(); }),                  Try([&] { return Narrow(n.AsWideString()); }),
  };
  for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], nullInto + targets[i] + ")");
  // Text reads into Currency exactly, not through a double.
  EXPECT_EQ(Variant("922337203685477,5807").AsCurrency(), std::numeric_limits<Int64>::max());
  // Half of the smallest Currency unit: 0.00005 times 10000 is 0.5, which goes to 0 and not up to
  // 1.
  EXPECT_EQ(Variant("0,00005").AsCurrency(), 0);
  // VarToStr gives an empty text for Null, where AsString throws.
  EXPECT_EQ(VarToStr(Null()), "");
  EXPECT_EQ(VarToStr(Variant(3)), "3");
}

// Narrow text is bytes of the code page and wide text is UTF-16, so a character may change its
// number on the way: byte E8 becomes U+010D. The first literal is split because a hex escape takes
// every hex digit that follows and would swallow the e of "erven". A character the code page lacks
// becomes a question mark without an error.
TEST(Variant, TextConvertsThroughTheCodePage) {
  EXPECT_EQ(Variant("\xE8" "erven").AsWideString(), u"\u010D" "erven");
  EXPECT_EQ(Variant(u"\u0158" "\u00ED" "jen").AsString(), "\xD8\xEDjen");
  EXPECT_EQ(VarToWideStr(Variant(1.5)), u"1,5");
  EXPECT_EQ(Variant(u"\u4E2D").AsString(), "?");
}

// The C++ type of the argument picks the code: 1 is Integer, 1u LongWord, 1.0f Single. Currency
// and Date start from an ordinary number, so they need named functions to be told apart from Int64
// and Double.
TEST(Variant, TypeCodesOfConstructors) {
  EXPECT_EQ(VarType(Variant()), varEmpty);
  EXPECT_EQ(VarType(Null()), varNull);
  EXPECT_EQ(VarType(Unassigned()), varEmpty);
  EXPECT_EQ(VarType(Variant(short{1})), varSmallint);
  EXPECT_EQ(VarType(Variant(1)), varInteger);
  EXPECT_EQ(VarType(Variant(1.0f)), varSingle);
  EXPECT_EQ(VarType(Variant(1.0)), varDouble);
  EXPECT_EQ(VarType(VarFromCurrency(1)), varCurrency);
  EXPECT_EQ(VarType(VarFromDateTime(1)), varDate);
  EXPECT_EQ(VarType(Variant(u"x")), varOleStr);
  EXPECT_EQ(VarType(Variant(true)), varBoolean);
  EXPECT_EQ(VarType(Variant(static_cast<signed char>(1))), varShortInt);
  EXPECT_EQ(VarType(Variant(static_cast<unsigned char>(1))), varByte);
  EXPECT_EQ(VarType(Variant(static_cast<unsigned short>(1))), varWord);
  EXPECT_EQ(VarType(Variant(1u)), varLongWord);
  EXPECT_EQ(VarType(Variant(Int64{1})), varInt64);
  EXPECT_EQ(VarType(Variant(size_t{1})), varInt64);
  EXPECT_EQ(VarType(Variant("x")), varString);
  EXPECT_EQ(VarType(Variant(std::string("x"))), varString);
  EXPECT_EQ(VarType(VarAsError(10)), varError);
  // 2^64 - 1 doesn't fit Int64, so the constructor throws instead of storing -1.
  EXPECT_THROW(Variant{std::numeric_limits<uint64_t>::max()}, ERangeError);
  EXPECT_TRUE(VarIsNull(Null()));
  EXPECT_FALSE(VarIsNull(Variant()));
  EXPECT_TRUE(VarIsEmpty(Variant()));
  EXPECT_FALSE(VarIsEmpty(Variant(0)));
  EXPECT_EQ(VarTypeAsText(varString), "String");
  // A code without a name is shown as a dollar sign and four hex digits.
  EXPECT_EQ(VarTypeAsText(0x0E), "$000E");
}

// The result must carry exactly the type asked for, and a value outside its range is refused, not
// cut. Rounding comes into it too: 2.5 becomes the Byte 2.
TEST(Variant, VarAsTypeNarrowsWithRangeChecks) {
  Variant v = VarAsType(Variant("7"), varSmallint);
  EXPECT_EQ(VarType(v), varSmallint);
  EXPECT_EQ(v.AsInteger(), 7);
  EXPECT_EQ(VarType(VarAsType(Variant(2.5), varByte)), varByte);
  EXPECT_EQ(VarAsType(Variant(2.5), varByte).AsInteger(), 2);
  EXPECT_EQ(VarType(VarAsType(Variant(1), varNull)), varNull);
  EXPECT_EQ(VarType(VarAsType(Variant(1), varEmpty)), varEmpty);
  EXPECT_EQ(VarAsType(Variant(1.5), varString).AsString(), "1,5");
  EXPECT_EQ(VarType(VarAsType(Variant("5.3.2004"), varDate)), varDate);
  // Each overflow row lies outside its target: 300 against Byte's 255, -129 against ShortInt's
  // -128, 40000 against Smallint's 32767. Cutting 300 to eight bits would give 44, so a lost range
  // check shows as a number in place of the message.
  struct {
    Variant v;
    Word to;
    const char* message;
  } bad[] = {
      {Variant(300), varByte, "Arithmetic overflow converting variant of type (Integer) into type (Byte)"},
      {Variant(-1), varLongWord, "Arithmetic overflow converting variant of type (Integer) into type (LongWord)"},
      {Variant(40000), varSmallint, "Arithmetic overflow converting variant of type (Integer) into type (Smallint)"},
      {Variant(-129), varShortInt, "Arithmetic overflow converting variant of type (Integer) into type (ShortInt)"},
      {Variant(70000), varWord, "Arithmetic overflow converting variant of type (Integer) into type (Word)"},
      {Variant(1e39), varSingle, "Arithmetic overflow converting variant of type (Double) into type (Single)"},
      {Null(), varInteger, "Could not convert variant of type (Null) into type (Integer)"},
      {Variant("x"), varDouble, "Could not convert variant of type (String) into type (Double)"},
  };
  for (const auto& c : bad) {
    EXPECT_EQ(Try([&] { return VarAsType(c.v, c.to).AsString(); }), std::string("!") + c.message);
  }
}

// An array sits behind a pointer inside the Variant, so a copy has to duplicate the elements; with
// a shared pointer, writing to b[1] would change a as well.
TEST(Variant, CopiesAreDeep) {
  Variant a = VarArrayOf({1, "two", 3.0});
  Variant b = a;
  b[1] = "changed";
  EXPECT_EQ(a[1].AsString(), "two");
  EXPECT_EQ(b[1].AsString(), "changed");
  Variant c;
  // Assignment is a separate path from the copy constructor above. The write to b[0] comes after
  // it, so c still reading 1 shows that the elements were duplicated.
  c = b;
  b[0] = 100;
  EXPECT_EQ(c[0].AsInteger(), 1);
  Variant moved = std::move(c);
  EXPECT_EQ(moved[2].AsDouble(), 3.0);
  EXPECT_TRUE(VarIsEmpty(c));  // NOLINT: a moved-from variant is Empty
  Variant s = "text";
  // Both names mean one object, so an assignment that cleared the target before reading the source
  // would lose the text.
  const Variant& alias = s;
  s = alias;  // self-assignment keeps the value
  EXPECT_EQ(s.AsString(), "text");
}

// Bounds are inclusive and set by the caller: (1, 3) gives indexes 1, 2 and 3. Dimensions count
// from 1, and new elements of a Variant array start as Empty.
TEST(Variant, Arrays) {
  Variant a = VarArrayCreate(1, 3, varVariant);
  EXPECT_EQ(VarType(a), varArray | varVariant);
  EXPECT_TRUE(VarIsArray(a));
  EXPECT_FALSE(VarIsArray(Variant(1)));
  EXPECT_EQ(VarArrayDimCount(a), 1);
  EXPECT_EQ(VarArrayDimCount(Variant(1)), 0);
  EXPECT_EQ(VarArrayLowBound(a, 1), 1);
  EXPECT_EQ(VarArrayHighBound(a, 1), 3);
  EXPECT_TRUE(VarIsEmpty(a[2]));
  VarArrayPut(a, "x", 3);
  EXPECT_EQ(VarArrayGet(a, 3).AsString(), "x");
  a[1] = Null();
  EXPECT_TRUE(VarIsNull(a[1]));
  // Nested arrays are elements like any other.
  a[2] = VarArrayOf({5, 6});
  // The first index picks the inner array, the second counts from 0, where VarArrayOf starts.
  EXPECT_EQ(a[2][1].AsInteger(), 6);

  // A typed array keeps its element type: the text "5" is converted to Integer on the way in, and
  // "x", which can't be, throws.
  Variant typed = VarArrayCreate(0, 1, varInteger);
  EXPECT_EQ(VarType(typed), varArray | varInteger);
  EXPECT_EQ(VarType(typed[0]), varInteger);
  VarArrayPut(typed, "5", 1);
  EXPECT_EQ(VarType(typed[1]), varInteger);
  EXPECT_EQ(typed[1].AsInteger(), 5);
  EXPECT_THROW(VarArrayPut(typed, "x", 0), EVariantError);

  // A high bound one below the low bound makes a valid array without elements. The bounds 5 and 3
  // further down leave a wider gap and are refused.
  Variant empty = VarArrayCreate(0, -1, varVariant);
  EXPECT_EQ(VarArrayHighBound(empty, 1), -1);
  Variant of = VarArrayOf({});
  EXPECT_EQ(VarArrayHighBound(of, 1), -1);

  const char* bounds = "!Variant or safe array index out of bounds";
  EXPECT_EQ(Try([&] { return a[0].AsString(); }), bounds);
  EXPECT_EQ(Try([&] { return a[4].AsString(); }), bounds);
  EXPECT_EQ(Try([&] { return VarArrayGet(empty, 0).AsString(); }), bounds);
  EXPECT_EQ(Try([&] { return std::to_string(VarArrayLowBound(a, 2)); }), bounds);
  EXPECT_EQ(Try([&] { return std::to_string(VarArrayHighBound(Variant(1), 1)); }), "!Variant is not an array");
  Variant scalar = 1;
  EXPECT_EQ(Try([&] { return scalar[0].AsString(); }), "!Variant is not an array");
  EXPECT_EQ(Try([&] { return VarArrayCreate(5, 3, varVariant).AsString(); }),
            "!Error creating variant or safe array");
  // The bounds are fine here; varError isn't accepted as an element type.
  EXPECT_EQ(Try([&] { return VarArrayCreate(0, 1, varError).AsString(); }), "!Error creating variant or safe array");
}

TEST(Variant, Comparison) {
  const TDateTime day = EncodeDate(2004, 3, 5);
  // Empty takes the other side's kind: it equals 0 and an empty text and is above -1, yet differs
  // from Null. Text against a number compares as a number, so "10" is above 9. The largest Int64
  // is 2^63 - 1 and rounds to 2^63 as a double, so its row fails if both sides are simply turned
  // into doubles. 4000000000 against -1 fails in 32-bit unsigned arithmetic, where -1 becomes
  // 4294967295.
  struct {
    Variant a, b;
    TVariantRelationship r;
  } table[] = {
      {1, 1.0, vrEqual},
      {2, Int64{3}, vrLessThan},
      {"abc", "abd", vrLessThan},
      {"abc", "ABC", vrLessThan},  // the locale's collation: lower case first
      {"h", "ch", vrLessThan},
      {"ch", "i", vrLessThan},
      {"c", "\xE8", vrLessThan},  // c < č
      {"\xE8" "ap", u"\u010D" "ap", vrEqual},
      {"abc", u"abc", vrEqual},
      {"10", 9, vrGreaterThan},
      {"1,5", 1.5, vrEqual},
      {Null(), Null(), vrEqual},
      {Null(), 1, vrNotEqual},
      {Variant(), Null(), vrNotEqual},
      {Variant(), 0, vrEqual},
      {Variant(), "", vrEqual},
      {Variant(), Variant(), vrEqual},
      {Variant(), -1, vrGreaterThan},
      {true, false, vrGreaterThan},
      {true, -1, vrEqual},
      {true, "TRUE", vrEqual},
      {VarFromCurrency(15000), 1.5, vrEqual},
      {VarFromCurrency(15000), VarFromCurrency(15001), vrLessThan},
      {VarFromDateTime(day), "5.3.2004", vrEqual},
      {VarFromDateTime(day), day, vrEqual},
      {std::numeric_limits<Int64>::max(), 9223372036854775808.0, vrLessThan},
      {4000000000u, -1, vrGreaterThan},
      {0.1f, 0.1, vrGreaterThan},  // the Single nearest 0.1 lies above it
  };
  for (const auto& c : table) {
    EXPECT_EQ(VarCompareValue(c.a, c.b), c.r) << c.a.AsString() << " ? " << c.b.AsString();
  }
  EXPECT_TRUE(Variant(1) == Variant(1.0));
  EXPECT_TRUE(Variant(1) != Variant(2));
  EXPECT_TRUE(Variant(1) < Variant(2));
  EXPECT_TRUE(Variant(2) <= Variant(2));
  EXPECT_TRUE(Variant("b") > Variant("a"));
  EXPECT_TRUE(Variant("b") >= Variant("b"));
  // Null against 1 is neither less nor equal, so a false result of < doesn't mean that the left
  // side is greater or equal.
  EXPECT_FALSE(Null() < Variant(1));
  EXPECT_FALSE(Null() == Variant(1));
  EXPECT_TRUE(Null() == Null());
  // Text against a number goes through Double, so the message names that type although the other
  // side is an Integer.
  EXPECT_EQ(Try([] { return std::to_string(VarCompareValue(Variant("abc"), Variant(1))); }),
            "!Could not convert variant of type (String) into type (Double)");
  EXPECT_EQ(Try([] { return std::to_string(VarCompareValue(TestArray(), Variant(1))); }),
            "!Invalid variant operation");
}

TEST(Variant, Arithmetic) {
  // Integers widen when the result doesn't fit: 2147483647 + 1 becomes Int64, and the largest
  // Int64 + 1 becomes Double. Two texts are joined, but "1" + 2 is 3. Currency times an Integer
  // stays Currency (15000 * 3 = 45000, read as 4.5); times a Double it becomes Double. A Date plus
  // a number is a Date, and the difference of two Dates is a Double.
  struct {
    Variant result;
    Word type;
    const char* text;
  } table[] = {
      {Variant(2) + Variant(3), varInteger, "5"},
      {Variant(std::numeric_limits<Integer>::max()) + Variant(1), varInt64, "2147483648"},
      {Variant(std::numeric_limits<Int64>::max()) + Variant(1), varDouble, "9,22337203685478E18"},
      {Variant(short{2}) * Variant(static_cast<unsigned char>(3)), varInteger, "6"},
      {Variant("ab") + Variant("cd"), varString, "abcd"},
      {Variant("ab") + Variant(u"cd"), varOleStr, "abcd"},
      {Variant("ab") + Variant(), varString, "ab"},
      {Variant("1") + Variant(2), varInteger, "3"},
      {Variant("1,5") + Variant(1), varDouble, "2,5"},
      {Variant() + Variant(1), varInteger, "1"},
      {Variant(7) / Variant(2), varDouble, "3,5"},
      {Variant(7) - Variant(10), varInteger, "-3"},
      {VarIntDiv(Variant(7), Variant(2)), varInteger, "3"},
      {VarMod(Variant(-7), Variant(2)), varInteger, "-1"},
      {VarMod(Variant(7.6), Variant(3)), varInteger, "2"},
      {VarFromCurrency(15000) * Variant(3), varCurrency, "4,5"},
      {VarFromCurrency(15000) + VarFromCurrency(1), varCurrency, "1,5001"},
      {VarFromCurrency(15000) * Variant(0.5), varDouble, "0,75"},
      {VarFromDateTime(38051) + Variant(1), varDate, "6.3.2004"},
      {Variant(1) + VarFromDateTime(38051.5), varDate, "6.3.2004 12:00:00"},
      {VarFromDateTime(38052) - VarFromDateTime(38051), varDouble, "1"},
      {-Variant(5), varInteger, "-5"},
      {-Variant(std::numeric_limits<Integer>::min()), varInt64, "2147483648"},
      {-Variant("2"), varInteger, "-2"},
      {-VarFromCurrency(1), varCurrency, "-0,0001"},
      {VarNot(Variant(true)), varBoolean, "False"},
      {VarNot(Variant(0)), varInteger, "-1"},
      {VarNot(Variant("false")), varBoolean, "True"},
      {VarAnd(Variant(true), Variant(false)), varBoolean, "False"},
      {VarOr(Variant(true), Variant(false)), varBoolean, "True"},
      {VarXor(Variant(true), Variant(true)), varBoolean, "False"},
      {VarOr(Variant(6), Variant(3)), varInteger, "7"},
      {VarAnd(Variant(6), Variant(3)), varInteger, "2"},
  };
  // The type is checked apart from the text, since 3 reads the same as Integer or Double. In the
  // rows above, VarMod rounds first: 7.6 becomes 8, and 8 mod 3 is 2, where cutting to 7 would
  // give 1. The logic functions work on truth values for Booleans and on bits for integers: not 0
  // is -1, 6 or 3 is 7.
  for (const auto& c : table) {
    EXPECT_EQ(VarType(c.result), c.type) << c.text;
    EXPECT_EQ(c.result.AsString(), c.text);
  }
  // Null is looked at before the operands are converted: Null * "x" is Null, though "x" is no
  // number.
  EXPECT_TRUE(VarIsNull(Variant(1) + Null()));
  EXPECT_TRUE(VarIsNull(Null() * Variant("x")));
  EXPECT_TRUE(VarIsNull(-Null()));
  EXPECT_TRUE(VarIsNull(VarNot(Null())));
  // The / operator tells a nonzero value over zero (EZeroDivide) from zero over zero (EInvalidOp).
  // The integer operations throw EDivByZero, and an Empty divisor counts as 0.
  EXPECT_THROW(Variant(1) / Variant(0), EZeroDivide);
  EXPECT_THROW(Variant(0.0) / Variant(0), EInvalidOp);
  EXPECT_THROW(Variant(1e308) * Variant(10), EOverflow);
  EXPECT_THROW(VarIntDiv(Variant(1), Variant(0)), EDivByZero);
  EXPECT_THROW(VarMod(Variant(1), Variant()), EDivByZero);
  // Currency doesn't widen to Double as Int64 does: the sum of the stored integers overflows, and
  // that is an error.
  EXPECT_THROW(VarFromCurrency(std::numeric_limits<Int64>::max()) + VarFromCurrency(1), EIntOverflow);
  EXPECT_THROW(Variant("x") + Variant(1), EVariantError);
  EXPECT_THROW(TestArray() + Variant(1), EVariantError);
}

}  // namespace
