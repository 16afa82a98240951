/*
 * Exercises the type views, the set and text conversions, the two writers and the ordinal and GUID
 * formatting, comparing exact text wherever it is fixed. The types under test are an enumeration,
 * its set and a small component declared here, plus integer ranges and a character set defined
 * inside the tests. Writer output is collected through Lines and conversion errors through
 * RtttiError, so each check compares plain strings. Later checks in a test often reuse the value
 * left by earlier ones, so their order matters.
 */
#include "controls/base/util/type_info_wrappers.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/classes/class_builder.h"
#include "platform/classes/component.h"
#include "platform/classes/reflection.h"

// Ordinals run from a = 0 to e = 4, so in a set mask a is bit 0 and e is bit 4.
VELTO_ENUM(TLetter, uint8_t, a, b, c, d, e)
using TLetters = TSet<TLetter>;

namespace {

// ClassDescription finds these three properties by counting back from the end of the output, so
// they must stay last and in this order. A property added here shifts those indexes.
class TSample : public TComponent {
  VELTO_CLASS(TSample, TComponent)
 public:
  using TComponent::TComponent;
  TLetter Letter = a;
  TLetters Letters;
  Integer Count = 0;
  static void DescribeClass(TClassBuilder<TSample>& c) {
    c.Property("Letter", &TSample::Letter).Default(c_default());
    c.Property("Letters", &TSample::Letters).Default(TLetters{a, e});
    c.Property("Count", &TSample::Count).Index(3);
  }
  // The default b has ordinal 1: the description writes it as "default 1", the declaration as
  // "default b".
  static TLetter c_default() { return b; }
};

// Copies the list into a vector so that a whole output can be compared in one expectation and the
// lines outlive the local list and writer.
std::vector<std::string> Lines(const std::function<void(IJclInfoWriter&)>& write) {
  TStringList list;
  TJclInfoStringsWriter w(list);
  write(w);
  std::vector<std::string> out;
  for (Integer i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

// Catches only EJclRTTI; another exception type escapes and fails the test. The closing marker
// text matches no expected message, so a missing exception shows up as a difference.
std::string RtttiError(const std::function<void()>& f) {
  try {
    f();
  } catch (const EJclRTTI& e) {
    return e.Message;
  }
  return "<nothing raised>";
}

TEST(TypeInfoWrappers, SetsToTextAndBack) {
  const PTypeInfo letters = TypeInfo<TLetters>();
  // Bits 0, 1, 2 and 4, that is 1 + 2 + 4 + 16 = 23.
  const uint64_t abce = TLetters{a, b, c, e}.Mask();
  EXPECT_EQ(JclSetToStr(letters, abce, true, false), "[a, b, c, e]");
  EXPECT_EQ(JclSetToStr(letters, abce, false, false), "a, b, c, e");
  EXPECT_EQ(JclSetToStr(letters, abce, true, true), "[a .. c, e]");
  EXPECT_EQ(JclSetToStr(letters, 0, true), "[]");
  EXPECT_EQ(JclSetToStr(letters, 0, false), "");

  // Starts with stray bits (99 has bits 0, 1, 5 and 6) to show that the conversion replaces the
  // value instead of adding to it.
  uint64_t v = 99;
  JclStrToSet(letters, v, "[a, b, c, e]");
  EXPECT_EQ(v, abce);
  JclStrToSet(letters, v, "[]");
  EXPECT_EQ(v, 0u);
  v = 99;
  JclStrToSet(letters, v, "");
  EXPECT_EQ(v, 0u);
  // b..d gives 2 + 4 + 8 and a adds 1, so 15 results whatever the order of the parts or the blanks
  // around them.
  JclStrToSet(letters, v, " [ b..d ,a ] ");
  EXPECT_EQ(v, (TLetters{a, b, c, d}.Mask()));
  JclStrToSet(letters, v, "E,,A");  // names ignore case, empty parts count for nothing
  EXPECT_EQ(v, (TLetters{a, e}.Mask()));
  // Without a closing bracket the last element stays whole.
  JclStrToSet(letters, v, "[a, e");
  EXPECT_EQ(v, (TLetters{a, e}.Mask()));
  // The valid a comes before the bad name on purpose: a conversion that wrote as it went would
  // leave 1 in v, not the 17 checked below.
  EXPECT_EQ(RtttiError([&] { JclStrToSet(letters, v, "[a, x]"); }), "Unknown identifier 'x'.");
  EXPECT_EQ(RtttiError([&] { JclStrToSet(letters, v, "[a..f]"); }), "Unknown identifier 'f'.");
  EXPECT_EQ(v, (TLetters{a, e}.Mask()));  // unchanged by a failed conversion
}

TEST(TypeInfoWrappers, SetsOfIntegerAndCharacterBases) {
  const PTypeInfo range = DefineIntegerType("TJclTestRange", otUByte, 3, 20);
  const PTypeInfo rangeSet = SetTypeInfo(range, "TJclTestRangeSet");
  // Bits stand for the ordinals themselves, not for offsets from the minimum 3, so element 3 is
  // bit 3 and element 20 is bit 20.
  const uint64_t mask = (1u << 3) | (1u << 4) | (1u << 5) | (1u << 9) | (1u << 20);
  EXPECT_EQ(JclSetToStr(rangeSet, mask, true, true), "[3 .. 5, 9, 20]");
  uint64_t back = 0;
  JclStrToSet(rangeSet, back, "[3..5, 9, 20]");
  EXPECT_EQ(back, mask);
  // A number below the base's minimum is reported as an unknown name; there is no separate range
  // error.
  EXPECT_EQ(RtttiError([&] { JclStrToSet(rangeSet, back, "2"); }), "Unknown identifier '2'.");

  // A set of all 256 characters travels as a 32-byte buffer.
  const PTypeInfo chars = SetTypeInfo(TypeInfo<char>(), "TJclTestCharSet");
  // The bounds 0 and 255 give 255 div 8 - 0 div 8 + 1 = 32 bytes.
  EXPECT_EQ(std::dynamic_pointer_cast<IJclSetTypeInfo>(JclTypeInfo(chars))->SetSize(), 32);
  unsigned char buffer[32] = {};
  // Each character lands in byte ord div 8, bit ord mod 8. 'a' is 97, so byte 12 bit 1; 'z' is
  // 122, so byte 15 bit 2; #255 is byte 31 bit 7. The text is deliberately unsorted, while the
  // conversion back lists from the minimum up.
  JclStrToSetBuffer(chars, buffer, "['a'..'c', 'z', #0, #255]");
  EXPECT_EQ(buffer[0], 0x01);
  EXPECT_EQ(buffer[12], 0x0E);  // a b c
  EXPECT_EQ(buffer[15], 0x04);  // z
  EXPECT_EQ(buffer[31], 0x80);
  EXPECT_EQ(JclSetBufferToStr(chars, buffer, true, true), "[#0, 'a' .. 'c', 'z', #255]");
}

TEST(TypeInfoWrappers, ViewsByKind) {
  struct Case {
    PTypeInfo type;
    std::function<bool(const IJclTypeInfoPtr&)> isRight;
  };
  // The AnsiString row compares the exact dynamic type, because a cast to TJclTypeInfo would
  // succeed for the specialised views too and prove nothing.
  const Case cases[] = {
      {TypeInfo<Integer>(), [](auto& p) { return !!std::dynamic_pointer_cast<TJclOrdinalRangeTypeInfo>(p); }},
      {TypeInfo<char>(), [](auto& p) { return !!std::dynamic_pointer_cast<IJclOrdinalRangeTypeInfo>(p); }},
      {TypeInfo<char16_t>(), [](auto& p) { return !!std::dynamic_pointer_cast<IJclOrdinalRangeTypeInfo>(p); }},
      {TypeInfo<TLetter>(), [](auto& p) { return !!std::dynamic_pointer_cast<IJclEnumerationTypeInfo>(p); }},
      {TypeInfo<TLetters>(), [](auto& p) { return !!std::dynamic_pointer_cast<IJclSetTypeInfo>(p); }},
      {TypeInfo<double>(), [](auto& p) { return !!std::dynamic_pointer_cast<TJclFloatTypeInfo>(p); }},
      {TypeInfo<Int64>(), [](auto& p) { return !!std::dynamic_pointer_cast<TJclInt64TypeInfo>(p); }},
      {TSample::StaticClass()->TypeRecord.Kind == tkClass ? &TSample::StaticClass()->TypeRecord : nullptr,
       [](auto& p) { return !!std::dynamic_pointer_cast<TJclClassTypeInfo>(p); }},
      {TypeInfo<TNotifyEvent>(), [](auto& p) { return !!std::dynamic_pointer_cast<TJclEventTypeInfo>(p); }},
      {TypeInfo<AnsiString>(), [](auto& p) { return typeid(*p) == typeid(TJclTypeInfo); }},
  };
  for (const Case& c : cases) {
    IJclTypeInfoPtr view = JclTypeInfo(c.type);
    EXPECT_TRUE(c.isRight(view)) << c.type->Name;
    EXPECT_EQ(view->TypeInfo(), c.type);
  }
  auto e = std::dynamic_pointer_cast<IJclEnumerationTypeInfo>(JclTypeInfo(TypeInfo<TLetter>()));
  EXPECT_EQ(e->MinValue(), 0);
  EXPECT_EQ(e->MaxValue(), 4);
  EXPECT_EQ(e->Names(2), "c");
  EXPECT_EQ(e->IndexOfName("D"), 3);
  EXPECT_EQ(e->IndexOfName("x"), -1);
  auto s = std::dynamic_pointer_cast<IJclSetTypeInfo>(JclTypeInfo(TypeInfo<TLetters>()));
  EXPECT_EQ(s->BaseType()->TypeInfo(), TypeInfo<TLetter>());
}

TEST(TypeInfoWrappers, DescriptionsAndDeclarations) {
  const PTypeInfo letter = TypeInfo<TLetter>();
  auto desc = Lines([&](IJclInfoWriter& w) { JclTypeInfo(letter)->WriteTo(w); });
  // Three lines come from the plain view, one from the ordinal view, two from the range and two
  // from the enumeration, ancestors first. The assertion stops the test before the indexing below
  // could run past the end.
  ASSERT_EQ(desc.size(), 8u);
  EXPECT_EQ(desc[0], "Name: TLetter");
  EXPECT_EQ(desc[1], "Type kind: tkEnumeration");
  EXPECT_EQ(desc[2].rfind("Type info: ", 0), 0u);
  EXPECT_EQ(desc[3], "Ordinal type: otUByte");
  EXPECT_EQ(desc[4], "Min value: 0");
  EXPECT_EQ(desc[5], "Max value: 4");
  EXPECT_EQ(desc[6], "Unit name: ");
  EXPECT_EQ(desc[7], "Names: (a, b, c, d, e)");
  EXPECT_EQ(Lines([&](IJclInfoWriter& w) { JclTypeInfo(letter)->DeclarationTo(w); }),
            std::vector<std::string>{"TLetter = (a, b, c, d, e); // otUByte"});

  const PTypeInfo range = DefineIntegerType("TJclTestRange2", otSByte, -5, 7);
  EXPECT_EQ(Lines([&](IJclInfoWriter& w) { JclTypeInfo(range)->DeclarationTo(w); }),
            std::vector<std::string>{"TJclTestRange2 = -5..7; // otSByte"});
  EXPECT_EQ(Lines([&](IJclInfoWriter& w) { JclTypeInfo(TypeInfo<char>())->DeclarationTo(w); }),
            std::vector<std::string>{"Char = #0..#255; // otUByte"});
  // The set's own name is already "set of TLetter", which is why the phrase appears on both sides
  // of the equals sign.
  EXPECT_EQ(Lines([&](IJclInfoWriter& w) { JclTypeInfo(TypeInfo<TLetters>())->DeclarationTo(w); }),
            std::vector<std::string>{"set of TLetter = set of TLetter; // otUByte"});
  EXPECT_EQ(Lines([&](IJclInfoWriter& w) { JclTypeInfo(TypeInfo<double>())->DeclarationTo(w); }),
            std::vector<std::string>{"Double = type Double;"});
  EXPECT_EQ(Lines([&](IJclInfoWriter& w) { JclTypeInfo(TypeInfo<AnsiString>())->DeclarationTo(w); }),
            std::vector<std::string>{"// Declaration for 'AnsiString' not supported."});

  // Only the part after the type's name is compared. C++ function types carry no parameter names,
  // so the view numbers them A1, A2 and so on.
  auto event = Lines([&](IJclInfoWriter& w) { JclTypeInfo(TypeInfo<TNotifyEvent>())->DeclarationTo(w); });
  ASSERT_EQ(event.size(), 1u);
  EXPECT_NE(event[0].find(" = procedure(A1: TObject*) of object;"), std::string::npos) << event[0];
  using TCloseQuery = TDelegate<void(TObject*, bool&)>;
  // A non-const reference parameter is written as var.
  auto query = Lines([&](IJclInfoWriter& w) { JclTypeInfo(TypeInfo<TCloseQuery>())->DeclarationTo(w); });
  EXPECT_NE(query[0].find("(A1: TObject*; var A2: bool) of object;"), std::string::npos) << query[0];
}

TEST(TypeInfoWrappers, ClassDescription) {
  const PTypeInfo sample = &TSample::StaticClass()->TypeRecord;
  auto desc = Lines([&](IJclInfoWriter& w) { JclTypeInfo(sample)->WriteTo(w); });
  ASSERT_GE(desc.size(), 7u);
  EXPECT_EQ(desc[3], "Class name: TSample");
  EXPECT_EQ(desc[4], "Parent: TComponent");
  const std::string count = "Property count: " + std::to_string(GetPropList(TSample::StaticClass()).size());
  EXPECT_EQ(desc[6], count);
  // Inherited properties come earlier, so the last three lines are Letter, Letters and Count.
  const std::string& letterLine = desc[desc.size() - 3];
  EXPECT_EQ(letterLine.rfind("  Letter (TLetter): [default 1] [read static method $", 0), 0u) << letterLine;
  EXPECT_NE(desc.back().find("Count (Integer): [index 3] [read static method $"), std::string::npos);

  auto decl = Lines([&](IJclInfoWriter& w) { JclTypeInfo(sample)->DeclarationTo(w); });
  EXPECT_EQ(decl.front(), "TSample = class(TComponent) // unit ");
  EXPECT_EQ(decl[1], "published");
  EXPECT_EQ(decl.back(), "end;");
  // The closing "end;" takes the last place, so each property sits one further from the end than
  // in the description: Letters at size - 3, Letter at size - 4.
  const std::string& letters = decl[decl.size() - 3];
  EXPECT_EQ(letters.rfind("  property Letters: set of TLetter read [static method $", 0), 0u) << letters;
  EXPECT_NE(letters.find(" default [a, e];"), std::string::npos) << letters;
  EXPECT_NE(decl[decl.size() - 4].find(" default b;"), std::string::npos) << decl[decl.size() - 4];
}

TEST(TypeInfoWrappers, OrdinalTextAndGuids) {
  EXPECT_EQ(util::OrdinalText(TypeInfo<TLetter>(), 3), "d");
  EXPECT_EQ(util::OrdinalText(TypeInfo<TLetter>(), 7), "Value out of range (ordinal=7).");
  EXPECT_EQ(util::OrdinalText(TypeInfo<TLetter>(), 0x103), "d");  // read at its one-byte width
  // The low byte 0xFF is read as a signed 8-bit value, hence -1.
  EXPECT_EQ(util::OrdinalText(TypeInfo<ShortInt>(), 0xFF), "-1");
  EXPECT_EQ(util::OrdinalText(TypeInfo<char>(), 'q'), "'q'");
  EXPECT_EQ(util::OrdinalText(TypeInfo<char>(), 9), "#9");
  EXPECT_EQ(JclGUIDToString(IJclTypeInfo::IID), "{7dad5220-46ea-11d5-b0c0-4854e825f345}");
  EXPECT_EQ(JclGUIDToString(IJclSetTypeInfo::IID), "{7dad5224-46ea-11d5-b0c0-4854e825f345}");
}

}  // namespace
