/*
 * Exercises one TABSVariant at a time through its public interface: stream bytes, typed setters
 * and getters, buffer ownership, type changes, OLE variants, comparison and arithmetic. Expected
 * results are literal bytes, numbers, type codes and error codes, so a change in stored form or in
 * a conversion rule shows up here. Two helpers move a value to and from raw bytes through a memory
 * stream, and CodeOf turns a raised engine exception into its code. Many tests reuse one value,
 * and because a typed value keeps its declared type, they clear it to type 0 before a setter of
 * another type.
 */
#include "engine/foundation/typed_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_exception_test_util.h"
#include "engine/foundation/abs_memory_stream.h"
#include "engine/foundation/memory_manager.h"
#include "platform/rtl/exceptions.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes are copied out of the stream's own memory, since that memory goes away with the local
// stream when the function returns.
Bytes Saved(const TABSVariant& v) {
  TABSMemoryStream s;
  v.SaveToStream(s);
  const uint8_t* p = static_cast<const uint8_t*>(s.GetMemory());
  return Bytes(p, p + s.GetSize());
}

void Load(TABSVariant& v, const Bytes& b) {
  TABSMemoryStream s;
  s.Write(b.data(), Integer(b.size()));
  // Writing leaves the position behind the last byte; without the rewind the load would start at
  // the end and find no type byte.
  s.SetPosition(0);
  v.LoadFromStream(s);
}

using foundation_test::CodeOf;

TEST(TypedValueStream, ByteExactForms) {
  TABSVariant i;
  i.SetAsInteger(7);
  // Type 7, null flag 0, size 4 and value 7, both numbers in four bytes with the lowest first.
  EXPECT_EQ(Saved(i), (Bytes{7, 0, 4, 0, 0, 0, 7, 0, 0, 0}));

  TABSVariant s;
  s.SetAsString("");
  EXPECT_EQ(s.GetDataType(), bftString);
  EXPECT_TRUE(s.IsNull());
  // A Null value ends after its flag, written as 255; neither size nor bytes follow, though the
  // type 3 is kept.
  EXPECT_EQ(Saved(s), (Bytes{3, 255}));
  EXPECT_EQ(CodeOf([&] { s.GetAsString(); }), 30016);

  s.SetAsString("ab");
  // The stored size is 3 for two characters because the terminator is counted and written.
  EXPECT_EQ(Saved(s), (Bytes{3, 0, 3, 0, 0, 0, 'a', 'b', 0}));

  TABSVariant w;
  w.SetAsWideString(u"\u010D");
  // The size is in bytes, not characters: one two-byte character, lowest byte first, and a
  // two-byte terminator make 4.
  EXPECT_EQ(Saved(w), (Bytes{4, 0, 4, 0, 0, 0, 0x0D, 0x01, 0, 0}));

  TABSVariant ts;
  ts.SetAsTimeStamp({730120, 45296000});
  // The date comes first and then the milliseconds: 730120 is hex 0B2408 and 45296000 is hex
  // 02B32980, each stored from its lowest byte up.
  EXPECT_EQ(Saved(ts), (Bytes{17, 0, 8, 0, 0, 0, 0x08, 0x24, 0x0B, 0x00, 0x80, 0x29, 0xB3, 0x02}));

  TABSVariant untyped;
  EXPECT_EQ(Saved(untyped), (Bytes{0, 255}));
}

TEST(TypedValueStream, LoadsHandAssembledFormsAndOwnsTheBuffer) {
  TABSVariant v;
  Load(v, {3, 0, 4, 0, 0, 0, 'x', 'y', 'z', 0});
  EXPECT_EQ(v.GetAsString(), "xyz");
  EXPECT_FALSE(v.IsBorrowed());
  // Loading into a value that already holds a STRING replaces its type instead of converting to
  // it, unlike a typed setter. The bytes are the double 1.5, lowest byte first.
  Load(v, {13, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F});
  EXPECT_EQ(v.GetAsDouble(), 1.5);
  // Any non-zero null flag is Null; no size follows.
  Load(v, {7, 1});
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.GetDataType(), bftInteger);
}

TEST(TypedValueStream, DamagedFormsRaiseReadErrorsWithoutAllocating) {
  struct C { Bytes b; int code; };
  // The code tells which part could not be read: nothing at all fails on the type, one byte on the
  // null flag, two of the four size bytes on the size. A size that the stream or the type cannot
  // match fails as a bad value.
  const C cases[] = {
      {{}, 10183},
      {{7}, 10184},
      {{7, 0, 4, 0}, 10185},
      {{7, 0, 4, 0, 0, 0, 1, 2}, 10186},                 // fewer bytes than the size
      {{3, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0}, 10186},   // a size far beyond the stream
      {{3, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}, 10186},   // a size beyond Integer
      {{7, 0, 2, 0, 0, 0, 1, 2}, 10186},                 // an INTEGER of two bytes
  };
  for (const C& c : cases) {
    // Measured before the value exists and compared while it is still alive, so a block allocated
    // for a damaged size and kept by the value would show as growth.
    Int64 before = MemoryManager.GetAllocatedSize();
    TABSVariant v;
    EXPECT_EQ(CodeOf([&] { Load(v, c.b); }), c.code);
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(MemoryManager.GetAllocatedSize(), before);
  }
}

TEST(TypedValue, SettersKeepTheDeclaredType) {
  TABSVariant v;
  v.SetAsInteger(42);
  EXPECT_EQ(v.GetDataType(), bftInteger);
  // The declared FLOAT wins over the setter's type, so 42 is stored as an eight-byte double.
  TABSVariant f(bftFloat);
  f.SetAsInteger(42);
  EXPECT_EQ(f.GetDataType(), bftFloat);
  EXPECT_EQ(f.GetSize(), 8);
  EXPECT_EQ(f.GetAsDouble(), 42.0);
  TABSVariant s(bftString);
  s.SetAsInteger(5);
  EXPECT_EQ(s.GetAsString(), "5");
  EXPECT_EQ(s.GetAsInteger(), 5);
  // A setter that cannot convert leaves the value Null.
  TABSVariant i(bftInteger);
  i.SetAsInteger(1);
  // The earlier 1 does not survive the failed setter. ConvertTo differs here: when it fails, the
  // held value stays.
  EXPECT_EQ(CodeOf([&] { i.SetAsString("abc"); }), 30051);
  EXPECT_TRUE(i.IsNull());
}

TEST(TypedValue, SetterReusesAnOwnedBufferOfTheSameType) {
  TABSVariant v;
  v.SetAsLargeInt(1);
  const void* buffer = v.GetBuffer();
  // The null flag hides the value but leaves its block in place, which is why the second setter
  // can write to the same address.
  v.SetNull();
  v.SetAsLargeInt(2);
  EXPECT_EQ(v.GetBuffer(), buffer);
  EXPECT_EQ(v.GetAsLargeInt(), 2);
}

TEST(TypedValue, TypedGettersRoundTrip) {
  TABSVariant v;
  // Platform day 36526 and engine day 730120 are the same date; the two counts differ by 693594.
  v.SetAsDate(36526.0);
  EXPECT_EQ(v.GetAsDateRaw(), 730120);
  EXPECT_EQ(v.GetAsDate(), 36526.0);
  // Type 0 is the untyped state. Without this the next setter would convert its time to the DATE
  // type still held.
  v.Clear(0);
  // Half a day is 12 hours, or 43200000 milliseconds.
  v.SetAsTime(0.5);
  EXPECT_EQ(v.GetAsTimeRaw(), 43200000);
  v.Clear(0);
  // The whole part gives the engine day and the fraction the time: 0.75 of 86400000 milliseconds
  // is 64800000.
  v.SetAsDateTime(36526.75);
  EXPECT_EQ(v.GetAsTimeStamp().Date, 730120);
  EXPECT_EQ(v.GetAsTimeStamp().Time, 64800000);
  EXPECT_EQ(v.GetAsDateTime(), 36526.75);
  v.Clear(0);
  v.SetAsExtended(1.0L / 3);
  EXPECT_EQ(v.GetSize(), 10);
  EXPECT_EQ(v.GetAsExtended(), 1.0L / 3);
  v.Clear(0);
  v.SetAsBoolean(true);
  // True is stored as -1 but reads as 1 through a numeric getter, so the getter converts rather
  // than exposing the stored number.
  EXPECT_EQ(v.GetAsSmallInt(), 1);
  EXPECT_EQ(v.GetAsString(), "True");
  v.Clear(0);
  // 3000000000 is above the signed 32-bit maximum of 2147483647, so both directions fail if the
  // text conversion passes through a signed Integer.
  v.SetAsCardinal(3000000000u);
  EXPECT_EQ(v.GetAsString(), "3000000000");
  v.Clear(bftString);
  v.SetAsString("3000000000");
  EXPECT_EQ(v.GetAsCardinal(), 3000000000u);
  v.Clear(0);
  v.SetAsCurrency(12.5);
  // The text form of the amount has a decimal comma, not a point.
  EXPECT_EQ(v.GetAsString(), "12,5");
  v.Clear(0);
  v.SetAsWideString(u"ab");
  EXPECT_EQ(v.GetStringLength(), 2);
  // Two characters of two bytes and a two-byte terminator make 6, while the length counts
  // characters without the terminator.
  EXPECT_EQ(v.GetSize(), 6);
  EXPECT_EQ(v.GetAsString(), "ab");
  v.SetNull();
  EXPECT_EQ(v.GetStringLength(), -1);
}

TEST(TypedValue, AssignCopiesOrBorrows) {
  TABSVariant source;
  source.SetAsString("abc");
  TABSVariant copy, view;
  copy.Assign(source, true);
  view.Assign(source, false);
  EXPECT_NE(copy.GetBuffer(), source.GetBuffer());
  EXPECT_FALSE(copy.IsBorrowed());
  EXPECT_EQ(view.GetBuffer(), source.GetBuffer());
  EXPECT_TRUE(view.IsBorrowed());
  // Changing the borrowing value never writes into the borrowed bytes.
  view.SetAsString("xyz");
  EXPECT_EQ(source.GetAsString(), "abc");
  EXPECT_EQ(view.GetAsString(), "xyz");
  EXPECT_FALSE(view.IsBorrowed());
  // By now the view owns a block of its own, so freeing the source affects neither it nor the
  // copy. A view still borrowing would be left with a dangling pointer.
  source.Clear(0);
  EXPECT_EQ(copy.GetAsString(), "abc");
  TABSVariant null;
  copy.Assign(null, true);
  EXPECT_TRUE(copy.IsNull());
}

TEST(TypedValue, DataBufferModes) {
  int32_t outside = 5;
  TABSVariant v;
  v.SetDataBuffer(&outside, 4, 0, bftInteger);
  EXPECT_TRUE(v.IsBorrowed());
  EXPECT_EQ(v.GetAsInteger(), 5);
  v.Invert();  // takes a block of its own first
  EXPECT_EQ(outside, 5);
  EXPECT_EQ(v.GetAsInteger(), -5);
  EXPECT_FALSE(v.IsBorrowed());
  const void* own = v.GetBuffer();
  v.SetDataBuffer(&outside, 4, 1, bftInteger);  // copied into the owned block
  EXPECT_EQ(v.GetBuffer(), own);
  EXPECT_EQ(v.GetAsInteger(), 5);

  int32_t out = 0;
  EXPECT_TRUE(v.GetDataBuffer(&out, -1));
  EXPECT_EQ(out, 5);
  // A limit of 3 is below the size of 4 and raises, whereas the -1 above switches the check off.
  EXPECT_EQ(CodeOf([&] { v.GetDataBuffer(&out, 3); }), 20056);
  v.SetNull();
  EXPECT_FALSE(v.GetDataBuffer(&out, 4));
  char empty = 0;
  TABSVariant s;
  // One zero byte is a string holding only its terminator. Its size is below 2, so it counts as
  // empty and nothing is copied out.
  s.SetDataBuffer(&empty, 1, 1, bftString);
  char text[4];
  EXPECT_FALSE(s.GetDataBuffer(text, 4));
}

TEST(TypedValue, DataTypeWritesConvert) {
  TABSVariant v;
  v.SetAsString("12");
  v.SetDataType(bftInteger);
  EXPECT_EQ(v.GetSize(), 4);
  EXPECT_EQ(v.GetAsInteger(), 12);
  // A failed conversion leaves the value as it was.
  TABSVariant s;
  s.SetAsString("abc");
  EXPECT_EQ(CodeOf([&] { s.ConvertTo(bftInteger); }), 30051);
  EXPECT_EQ(s.GetDataType(), bftString);
  EXPECT_EQ(s.GetAsString(), "abc");
  // A MEMO becoming STRING gains its terminator only.
  TABSVariant m;
  // The four bytes carry no terminator, so the conversion to STRING has to grow the value to 5.
  m.SetDataBuffer("memo", 4, 1, bftMemo);
  m.ConvertTo(bftString);
  EXPECT_EQ(m.GetSize(), 5);
  EXPECT_EQ(m.GetAsString(), "memo");
  // Any value with a text becomes a text large object without terminator;
  // a string read from a record stops at its zero, not at its column's end.
  const struct {
    std::function<void(TABSVariant&)> Set;
    TABSBaseFieldType Type;
    std::string Bytes;
  } toMemo[] = {
      {[](TABSVariant& v) { v.SetAsString("ab"); }, bftMemo, "ab"},
      {[](TABSVariant& v) { v.SetAsInteger(-7); }, bftMemo, "-7"},
      {[](TABSVariant& v) { v.SetAsString("ab"); }, bftWideMemo, std::string("a\0b\0", 4)},
  };
  for (const auto& c : toMemo) {
    TABSVariant x;
    c.Set(x);
    x.ConvertTo(c.Type);
    EXPECT_EQ(x.GetDataType(), c.Type);
    // The text is built from pointer and size because a large object has no terminator, and the
    // wide form of "ab" contains zero bytes that would cut a plain C string short.
    EXPECT_EQ(std::string(static_cast<const char*>(x.GetBuffer()), static_cast<size_t>(x.GetSize())), c.Bytes);
  }
  TABSVariant column;
  // The size passed covers the whole column of five bytes, with three zeros as padding; only the
  // two before the first zero reach the MEMO.
  column.SetDataBuffer("ab\0\0\0", 5, 0, bftChar);
  column.ConvertTo(bftMemo);
  EXPECT_EQ(column.GetSize(), 2);
  TABSVariant blob;
  blob.SetDataBuffer("x", 1, 1, bftBlob);
  // A BLOB has no text form, which gives 30052, while the unreadable number in "abc" above gives
  // 30051. The BLOB stays as it was.
  EXPECT_EQ(CodeOf([&] { blob.ConvertTo(bftMemo); }), 30052);
  EXPECT_EQ(blob.GetDataType(), bftBlob);
  // A Null value holding a buffer is cleared.
  TABSVariant n;
  n.SetAsInteger(1);
  n.SetNull();
  n.SetDataType(bftFloat);
  EXPECT_EQ(n.GetBuffer(), nullptr);
  EXPECT_EQ(n.GetDataType(), bftFloat);
}

TEST(TypedValue, OleVariants) {
  TABSVariant v;
  EXPECT_EQ(CodeOf([&] { v.SetAsVariant(Variant::FromError(3)); }), 30113);
  try {
    v.SetAsVariant(Variant::FromError(3));
  } catch (const EABSException& e) {
    EXPECT_NE(e.Message.find("Unsupported Variant Type 10"), std::string::npos) << e.Message;
  }
  // Every floating type comes back as a double.
  struct C { Variant in; Byte type; Word back; };
  // Each row gives the variant put in, the engine type it must select and the variant type that
  // comes back. The currency variant holds ten-thousandths, so 15000 is the amount 1.5.
  const C cases[] = {{Variant(short(3)), bftSmallInt, varSmallint},
                     {Variant(3), bftInteger, varInteger},
                     {Variant(1.5f), bftSingle, varDouble},
                     {Variant(1.5), bftFloat, varDouble},
                     {Variant::FromCurrency(15000), bftCurrency, varDouble},
                     {Variant::FromDateTime(2.5), bftDateTime, varDate},
                     {Variant(u"w"), bftWideString, varOleStr},
                     {Variant(true), bftLogical, varBoolean},
                     {Variant((signed char)-3), bftShortInt, varShortInt},
                     {Variant((unsigned char)3), bftByte, varByte},
                     {Variant((unsigned short)3), bftWord, varWord},
                     {Variant(3u), bftCardinal, varLongWord},
                     {Variant(3ll), bftLargeInt, varInt64},
                     {Variant("s"), bftString, varString}};
  for (const C& c : cases) {
    // A fresh untyped value for each row, since a value with a declared type would convert the
    // input instead of taking its type.
    TABSVariant t;
    t.SetAsVariant(c.in);
    EXPECT_EQ(t.GetDataType(), c.type) << c.in.VType();
    // The comparison is by value across variant types: a single goes in and a double comes back,
    // so the type is checked separately.
    EXPECT_TRUE(t.GetAsVariant() == c.in) << c.in.VType();
    EXPECT_EQ(t.GetAsVariant().VType(), c.back) << c.in.VType();
  }
  TABSVariant d;
  d.SetAsDateRaw(730120);
  // A DATE comes back as a plain double holding the platform day number, while a DATETIME in the
  // table above comes back as a date variant.
  EXPECT_EQ(d.GetAsVariant().VType(), varDouble);
  EXPECT_EQ(d.GetAsVariant().AsDouble(), 36526.0);
  d.SetAsVariant(Null());
  EXPECT_TRUE(d.IsNull());
  EXPECT_TRUE(VarIsNull(d.GetAsVariant()));
  TABSVariant blob;
  blob.SetDataBuffer("x", 1, 1, bftBlob);
  EXPECT_EQ(CodeOf([&] { blob.GetAsVariant(); }), 30052);
  TABSVariant memo;
  memo.SetDataBuffer("x", 1, 1, bftMemo);
  try {
    memo.GetAsVariant();
    // Ends the test when nothing was raised; otherwise it would pass without having checked the
    // message.
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError, 30114);
    EXPECT_NE(e.Message.find("Unsupported Variant Type MEMO"), std::string::npos);
  }
}

// ---------------------------------------------------------------------------
// Comparison and arithmetic

TEST(TypedValueCompare, RawAndFoldedCodes) {
  TABSVariant a, b, n1(bftString), n2(bftInteger);
  a.SetAsString("abc");
  b.SetAsString("ABD");
  EXPECT_EQ(a.Compare(b, true, false, true), 1);
  // Code 1 means less. By byte values 'a' (97) would follow 'A' (65), so this result shows that
  // even the case-sensitive comparison ranks by letter first.
  EXPECT_EQ(a.Compare(b, true, false, false), 1);
  EXPECT_EQ(n1.Compare(a, true, false, false), 3);
  EXPECT_EQ(n1.Compare(a, false, false, false), 1);
  EXPECT_EQ(a.Compare(n1, true, false, false), 4);
  EXPECT_EQ(a.Compare(n1, false, false, false), 2);
  // Two Null values give 5 although their types differ, and folding turns that into 0, equal.
  EXPECT_EQ(n1.Compare(n2, true, false, false), 5);
  EXPECT_EQ(n1.Compare(n2, false, false, false), 0);
  TABSVariant prefix;
  prefix.SetAsString("ab");
  EXPECT_EQ(prefix.Compare(a, true, true, false), 0);
  EXPECT_EQ(prefix.Compare(a, true, false, false), 1);
  TABSVariant memo1, memo2;
  // The size of 3 stops before X and Y, so the MEMOs are equal only if the comparison keeps to the
  // size and does not look for a terminator.
  memo1.SetDataBuffer("abcX", 3, 1, bftMemo);
  memo2.SetDataBuffer("abcY", 3, 1, bftMemo);
  EXPECT_EQ(memo1.Compare(memo2, true, false, false), 0);
  EXPECT_EQ(memo1.Compare(a, true, false, false), 0);
}

TEST(TypedValueArithmetic, NullRules) {
  TABSVariant s, nullInt(bftInteger), i, nullStr(bftString), x;
  s.SetAsString("ab");
  i.SetAsInteger(5);
  x.SetAsString("x");
  // A STRING treats a Null operand of Add as empty text, on either side. The INTEGER below becomes
  // Null instead, even though its Null operand is a STRING.
  s.Add(nullInt);
  EXPECT_EQ(s.GetAsString(), "ab");
  i.Add(nullStr);
  EXPECT_TRUE(i.IsNull());
  nullStr.Add(x);
  EXPECT_EQ(nullStr.GetAsString(), "x");
  // Multiplying a STRING by a non-Null number raises 30126, so the Null operand is dealt with
  // before the types are checked.
  s.Multiply(nullInt);
  EXPECT_TRUE(s.IsNull());
  TABSVariant j;
  j.SetAsInteger(1);
  j.Divide(nullInt);
  EXPECT_TRUE(j.IsNull());
  TABSVariant k(bftInteger);
  k.Invert();
  EXPECT_TRUE(k.IsNull());
}

TEST(TypedValueArithmetic, Results) {
  auto intv = [](Byte type, Int64 v) {
    // The type is declared first so that SetAsLargeInt converts to it. The value is handed out
    // through a pointer because TABSVariant cannot be copied.
    auto r = std::make_unique<TABSVariant>(type);
    r->SetAsLargeInt(v);
    return r;
  };
  // (type, a, op, type, b) -> result read as LARGEINT, and the result type
  struct C { Byte ta; Int64 a; char op; Byte tb; Int64 b; Byte type; Int64 r; };
  // Results wrap in the width of the common type: 30000 * 2 = 60000, less 65536, is -5536, and 200
  // + 100 = 300, less 256, is 44. Mixed signed and unsigned operands move to a wider type, as
  // INTEGER with CARDINAL gives LARGEINT. Division cuts toward zero, so -7 / 2 is -3. A TIME sum
  // may pass 86400000, the length of a day.
  const C cases[] = {
      {bftInteger, 2147483647, '+', bftInteger, 1, bftInteger, -2147483648LL},
      {bftSmallInt, 30000, '*', bftSmallInt, 2, bftSmallInt, -5536},
      {bftByte, 200, '+', bftByte, 100, bftByte, 44},
      {bftShortInt, -128, '/', bftShortInt, -1, bftShortInt, -128},
      {bftInteger, -7, '/', bftInteger, 2, bftInteger, -3},
      {bftCardinal, 4000000000LL, '/', bftCardinal, 3, bftCardinal, 1333333333},
      {bftCardinal, 4000000000LL, '+', bftCardinal, 500000000, bftCardinal, 205032704},
      {bftLargeInt, std::numeric_limits<Int64>::max(), '+', bftLargeInt, 1, bftLargeInt,
       std::numeric_limits<Int64>::min()},
      {bftInteger, 3, '+', bftCardinal, 4000000000LL, bftLargeInt, 4000000003LL},
      {bftShortInt, 3, '*', bftWord, 1000, bftInteger, 3000},
      {bftDate, 730120, '+', bftInteger, 1, bftDate, 730121},
      {bftTime, 82800000, '+', bftTime, 7200000, bftTime, 90000000},
      {bftDate, 10, '*', bftDate, 3, bftDate, 30},
      {bftTime, 9, '/', bftTime, 2, bftTime, 4},
  };
  for (const C& c : cases) {
    auto a = intv(c.ta, c.a);
    auto b = intv(c.tb, c.b);
    if (c.op == '+') a->Add(*b);
    if (c.op == '*') a->Multiply(*b);
    if (c.op == '/') a->Divide(*b);
    EXPECT_EQ(a->GetDataType(), c.type) << c.a << c.op << c.b;
    EXPECT_EQ(a->GetAsLargeInt(), c.r) << c.a << c.op << c.b;
  }
}

TEST(TypedValueArithmetic, FloatsLogicalStringsAndDateTimeCarry) {
  TABSVariant i, f;
  i.SetAsInteger(5);
  f.SetAsDouble(0.5);
  i.Add(f);
  // The left operand takes the common type, so the INTEGER value has become a FLOAT.
  EXPECT_EQ(i.GetDataType(), bftFloat);
  EXPECT_EQ(i.GetAsDouble(), 5.5);

  TABSVariant t, fl;
  t.SetAsBoolean(true);
  fl.SetAsBoolean(false);
  // LOGICAL operands follow rules of their own: True times False gives True, and False divided by
  // False gives False without raising.
  t.Multiply(fl);
  EXPECT_TRUE(t.GetAsBoolean());
  fl.Divide(fl);
  EXPECT_FALSE(fl.GetAsBoolean());

  TABSVariant s, n;
  s.SetAsString("n=");
  n.SetAsInteger(5);
  s.Add(n);
  EXPECT_EQ(s.GetAsString(), "n=5");
  TABSVariant w;
  w.SetAsWideString(u"\u010D");
  // Adding a WIDESTRING widens the text already held, so the left value changes type here as well.
  s.Add(w);
  EXPECT_EQ(s.GetDataType(), bftWideString);
  EXPECT_EQ(s.GetAsWideString(), u"n=5\u010D");

  TABSVariant a, b;
  a.SetAsTimeStamp({0, 82800000});
  b.SetAsTimeStamp({0, 7200000});
  // 23 hours plus 2 hours is 90000000 milliseconds; a full day of 86400000 moves into the date and
  // 3600000 remain. A plain TIME does not carry like this.
  a.Add(b);
  EXPECT_EQ(a.GetAsTimeStamp().Date, 1);
  EXPECT_EQ(a.GetAsTimeStamp().Time, 3600000);
  TABSVariant c, d;
  c.SetAsTimeStamp({3, 50000000});
  d.SetAsTimeStamp({2, 2});
  // Day and millisecond parts are multiplied separately, 3 by 2 and 50000000 by 2, before the
  // carry leaves 13600000.
  c.Multiply(d);  // days 6, ms 100000000: one day carries
  EXPECT_EQ(c.GetAsTimeStamp().Date, 7);
  EXPECT_EQ(c.GetAsTimeStamp().Time, 13600000);

  TABSVariant cur, k;
  cur.SetAsCurrency(2.5);
  k.SetAsInteger(2);
  cur.Multiply(k);
  EXPECT_EQ(cur.GetDataType(), bftCurrency);
  EXPECT_EQ(cur.GetAsCurrency(), 5.0);
}

TEST(TypedValueArithmetic, ErrorsRaiseInsteadOfTrapping) {
  // The temporary returned here lives to the end of the full expression, so an operand written as
  // *v(...) stays valid throughout the Divide call.
  auto v = [](Byte type, Int64 x) {
    auto r = std::make_unique<TABSVariant>(type);
    r->SetAsLargeInt(x);
    return r;
  };
  const Int64 minInt = std::numeric_limits<Integer>::min(), minLarge = std::numeric_limits<Int64>::min();
  EXPECT_THROW(v(bftInteger, minInt)->Invert(), EIntOverflow);
  EXPECT_THROW(v(bftLargeInt, minLarge)->Invert(), EIntOverflow);
  // No positive CARDINAL has a negative in its range, so 1 raises; BYTE and WORD wrap instead, and
  // a CARDINAL of 0 stays 0.
  EXPECT_THROW(v(bftCardinal, 1)->Invert(), EIntOverflow);
  EXPECT_THROW(v(bftInteger, 7)->Divide(*v(bftInteger, 0)), EDivByZero);
  EXPECT_THROW(v(bftByte, 7)->Divide(*v(bftByte, 0)), EDivByZero);
  EXPECT_THROW(v(bftShortInt, 7)->Divide(*v(bftShortInt, 0)), EDivByZero);
  EXPECT_THROW(v(bftInteger, minInt)->Divide(*v(bftInteger, -1)), EIntOverflow);
  EXPECT_THROW(v(bftLargeInt, minLarge)->Divide(*v(bftLargeInt, -1)), EIntOverflow);
  TABSVariant f, z;
  f.SetAsDouble(1);
  z.SetAsDouble(0);
  // Floating division by zero raises another exception class than the integer divisions above.
  EXPECT_THROW(f.Divide(z), EZeroDivide);
  TABSVariant a, b;
  a.SetAsTimeStamp({4, 4});
  b.SetAsTimeStamp({2, 0});
  // The day parts, 4 and 2, would divide; the zero millisecond part alone is enough to raise.
  EXPECT_THROW(a.Divide(b), EDivByZero);

  TABSVariant s, one;
  s.SetAsString("a");
  one.SetAsInteger(1);
  EXPECT_EQ(CodeOf([&] { s.Multiply(one); }), 30126);
  EXPECT_EQ(CodeOf([&] { s.Divide(one); }), 30127);
  EXPECT_EQ(CodeOf([&] { s.Invert(); }), 30123);
  TABSVariant blob;
  blob.SetDataBuffer("x", 1, 1, bftBlob);
  // Each operator has its own code. Add is tried on a BLOB because for a STRING it is a valid
  // join.
  EXPECT_EQ(CodeOf([&] { blob.Add(one); }), 30124);
  TABSVariant l, c;
  l.SetAsBoolean(true);
  c.SetAsCurrency(1);
  try {
    // LOGICAL and CURRENCY each have arithmetic of their own but no common type for it; the
    // message names the operator and carries the code.
    l.Add(c);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.Message, "Not numeric argument in numeric operator '+' - Native error: 30124");
  }
}

TEST(TypedValueArithmetic, InvertByType) {
  struct C { Byte type; Int64 in, out; };
  // Negation wraps in the small types: 128 does not fit a SHORTINT and stays -128, and 1 becomes
  // 256 - 1 = 255 in a BYTE and 65535 in a WORD.
  const C cases[] = {{bftShortInt, -128, -128}, {bftSmallInt, 5, -5},  {bftInteger, 5, -5},
                     {bftLargeInt, -5, 5},      {bftByte, 1, 255},     {bftWord, 1, 65535},
                     {bftCardinal, 0, 0},       {bftDate, 10, -10}};
  for (const C& c : cases) {
    TABSVariant v(c.type);
    v.SetAsLargeInt(c.in);
    v.Invert();
    EXPECT_EQ(v.GetAsLargeInt(), c.out) << int(c.type);
  }
  TABSVariant f, b;
  f.SetAsSingle(1.5f);
  f.Invert();
  EXPECT_EQ(f.GetAsSingle(), -1.5f);
  b.SetAsBoolean(false);
  // 7 is neither stored form of a LOGICAL, so a read that left the variable untouched would be
  // noticed.
  int16_t raw = 7;
  b.Invert();
  ASSERT_TRUE(b.GetDataBuffer(&raw, 2));
  EXPECT_EQ(raw, -1);
  b.Invert();
  ASSERT_TRUE(b.GetDataBuffer(&raw, 2));
  EXPECT_EQ(raw, 0);
  TABSVariant t;
  t.SetAsTimeRaw(5);
  try {
    // TIME cannot be negated, although DATE in the table above can.
    t.Invert();
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.Message, "Cannot invert value with not numeric type 'TIME' - Native error: 30123");
  }
}

}  // namespace
