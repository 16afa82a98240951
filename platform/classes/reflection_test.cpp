/*
 * Checks access to published properties by name, using two small component classes. TKinds
 * registers properties of many kinds in DescribeClass, and TMoreKinds derives from it to show what
 * a descendant adds and overrides. Values go in through the reflection functions and are compared
 * with the plain fields or read back through the getters, so an error in one direction does not
 * hide behind the other. Objects are local to a test, while type records and registered constants
 * last for the whole process.
 */
#include "platform/classes/reflection.h"

#include <gtest/gtest.h>

#include "platform/classes/component.h"

// Ordinals run 0 to 2, so the tests use 3 as the first value outside the type.
VELTO_ENUM(TTestAlign, uint8_t, taLeftX, taRightX, taCenterX)
VELTO_ENUM(TTestStyle, uint8_t, tsBold, tsItalic, tsUnderline, tsStrikeOut)
using TTestStyles = TSet<TTestStyle>;

namespace {

// The static makes the registration run once. Every call returns the same pointer, which matters
// because the constants are looked up by the record's address.
PTypeInfo TypeInfoTestColor() {
  static const PTypeInfo t = [] {
    PTypeInfo c = DefineIntegerType("TTestColor", otSLong, INT32_MIN, INT32_MAX);
    RegisterIntegerConsts(c, {{0x000000FF, "clRedX"}, {-16777201, "clBtnFaceX"}});
    return c;
  }();
  return t;
}

// The initial field values matter to the defaults test: most equal the property's default, but
// Color starts at 0 while its default is -16777201.
class TKinds : public TComponent {
  VELTO_CLASS(TKinds, TComponent)
 public:
  using TComponent::TComponent;
  Integer Count = 0;
  char Letter = 'a';
  TTestAlign Align = taLeftX;
  double Ratio = 0;
  AnsiString Caption;
  WideString Hint;
  TTestStyles Style;
  TComponent* Link = nullptr;
  TNotifyEvent OnClick;
  Int64 Big = 0;
  Currency Money = 0;
  TDateTime When = 0;
  bool Enabled = true;
  Integer Color = 0;
  Word Small = 0;

  // Registered without a setter, which makes Computed read-only.
  Integer GetComputed() const { return Count * 2; }
  // Does nothing when called; it exists to be found by name and assigned to OnClick.
  void Clicked(TObject*) {}

  static void DescribeClass(TClassBuilder<TKinds>& c) {
    c.Property("Count", &TKinds::Count).Default(0);
    c.Property("Letter", &TKinds::Letter);
    c.Property("Align", &TKinds::Align).Default(taLeftX);
    c.Property("Ratio", &TKinds::Ratio);
    c.Property("Caption", &TKinds::Caption);
    c.Property("Hint", &TKinds::Hint);
    c.Property("Style", &TKinds::Style).Default(TTestStyles{});
    c.Property("Link", &TKinds::Link);
    c.Property("OnClick", &TKinds::OnClick);
    c.Property("Big", &TKinds::Big);
    // The explicit record makes the property a tkFloat with currency scaling, so callers pass
    // 12.3456 and the field holds 123456.
    c.Property("Money", &TKinds::Money).Type(TypeInfoCurrency());
    c.Property("When", &TKinds::When).Type(TypeInfoTDateTime());
    c.Property("Enabled", &TKinds::Enabled).Default(true);
    c.Property("Color", &TKinds::Color).Type(TypeInfoTestColor()).Default(-16777201);
    c.Property("Small", &TKinds::Small);
    c.Property("Computed", &TKinds::GetComputed);
    c.Method("Clicked", &TKinds::Clicked);
  }
};

// The inherited Count field still starts at 0 although its default here becomes 5, so a new object
// differs from its default.
class TMoreKinds : public TKinds {
  VELTO_CLASS(TMoreKinds, TKinds)
 public:
  using TKinds::TKinds;
  Integer Extra = 0;
  static void DescribeClass(TClassBuilder<TMoreKinds>& c) {
    c.Override("Count").Default(5);
    c.Property("Extra", &TMoreKinds::Extra);
  }
};

TEST(Reflection, PropertiesInDeclarationOrderWithKindsAndSizes) {
  struct Row {
    const char* name;
    TTypeKind kind;
    Integer ordSize;
  };
  // Name and Tag come from TComponent and lead the list because ancestors' properties come first.
  // An ordSize of 0 means the size is not checked.
  const Row rows[] = {
      {"Name", tkLString, 0},     {"Tag", tkInteger, 4},      {"Count", tkInteger, 4},
      {"Letter", tkChar, 1},      {"Align", tkEnumeration, 1}, {"Ratio", tkFloat, 0},
      {"Caption", tkLString, 0},  {"Hint", tkWString, 0},     {"Style", tkSet, 1},
      {"Link", tkClass, 0},       {"OnClick", tkMethod, 0},   {"Big", tkInt64, 8},
      {"Money", tkFloat, 0},      {"When", tkFloat, 0},       {"Enabled", tkEnumeration, 1},
      {"Color", tkInteger, 4},    {"Small", tkInteger, 2},    {"Computed", tkInteger, 4},
      {"Extra", tkInteger, 4},
  };
  auto list = GetPropList(TMoreKinds::StaticClass());
  // Must stop the test on a mismatch, since the loop below indexes rows by positions in list.
  ASSERT_EQ(list.size(), std::size(rows));
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i]->Name, rows[i].name) << i;
    EXPECT_EQ(list[i]->PropType->Kind, rows[i].kind) << rows[i].name;
    if (rows[i].ordSize) {
      EXPECT_EQ(list[i]->PropType->OrdSize(), rows[i].ordSize) << rows[i].name;
    }
  }
  // Position 13 is When and position 9 is Link, counting from 0 in the table above.
  EXPECT_EQ(list[13]->PropType->Name, "TDateTime");
  EXPECT_EQ(list[9]->PropType->ClassType, TComponent::StaticClass());
  EXPECT_EQ(GetPropList(TMoreKinds::StaticClass(), TTypeKinds{tkMethod}).size(), 1u);
  // The override changed the descendant only.
  EXPECT_EQ(GetPropInfo(TMoreKinds::StaticClass(), "count")->Default, 5);
  EXPECT_EQ(GetPropInfo(TKinds::StaticClass(), "Count")->Default, 0);
}

TEST(Reflection, EnumerationAndSetTypeRecords) {
  PTypeInfo align = TypeInfo<TTestAlign>();
  EXPECT_EQ(align->Name, "TTestAlign");
  EXPECT_EQ(align->MinValue, 0);
  EXPECT_EQ(align->MaxValue, 2);
  EXPECT_EQ(GetEnumName(align, 2), "taCenterX");
  EXPECT_EQ(GetEnumName(align, 3), "");
  EXPECT_EQ(GetEnumValue(align, "TARIGHTX"), 1);
  EXPECT_EQ(GetEnumValue(align, "taNone"), -1);
  PTypeInfo styles = TypeInfo<TTestStyles>();
  EXPECT_EQ(styles->Kind, tkSet);
  EXPECT_EQ(styles->CompType, TypeInfo<TTestStyle>());
  // Bits 0, 1 and 3 are set, so tsUnderline at bit 2 is left out.
  EXPECT_EQ(SetToString(styles, 0b1011, true), "[tsBold,tsItalic,tsStrikeOut]");
  EXPECT_EQ(StringToSet(styles, "[tsBold, tsStrikeOut]"), 0b1001);
  EXPECT_EQ(StringToSet(styles, "[]"), 0);
  EXPECT_EQ(StringToSet(styles, ""), 0);
  // One unknown name rejects the whole text, even though tsBold is valid.
  EXPECT_THROW(StringToSet(styles, "[tsBold, tsBlink]"), EPropertyConvertError);
  EXPECT_EQ(TypeInfo<bool>()->Names, (std::vector<std::string>{"False", "True"}));
}

TEST(Reflection, GetAndSetEveryKindByName) {
  TKinds k(nullptr);
  TComponent other(nullptr);
  SetOrdProp(&k, "Count", 42);
  SetOrdProp(&k, "Letter", 'z');
  SetEnumProp(&k, "Align", "taCenterX");
  SetFloatProp(&k, "Ratio", 2.5L);
  SetStrProp(&k, "Caption", "Zobraz \xe8l\xe1nek");
  SetWideStrProp(&k, "Hint", u"Seznam \u010dl\u00e1nk\u016f");
  SetSetProp(&k, "Style", "[tsItalic,tsUnderline]");
  SetObjectProp(&k, "Link", &other);
  SetMethodProp(&k, "OnClick", MethodByName(&k, "Clicked"));
  // The value needs more than 32 bits, so a path that narrowed it to an Integer would lose it.
  SetInt64Prop(&k, "Big", 1LL << 40);
  SetFloatProp(&k, "Money", 12.3456L);
  SetFloatProp(&k, "When", 38402.5L);
  SetEnumProp(&k, "Enabled", "False");

  EXPECT_EQ(k.Count, 42);
  EXPECT_EQ(k.Letter, 'z');
  EXPECT_EQ(GetEnumProp(&k, "Align"), "taCenterX");
  EXPECT_EQ(GetFloatProp(&k, "Ratio"), 2.5L);
  EXPECT_EQ(k.Caption, "Zobraz \xe8l\xe1nek");
  // The other width converts through code page 1250.
  EXPECT_EQ(GetWideStrProp(&k, "Caption"), u"Zobraz \u010dl\u00e1nek");
  // The escaped bytes are code page 1250 characters: \xf9 here stands for U+016F in the wide text.
  EXPECT_EQ(GetStrProp(&k, "Hint"), "Seznam \xe8l\xe1nk\xf9");
  EXPECT_EQ(GetSetProp(&k, "Style", true), "[tsItalic,tsUnderline]");
  EXPECT_EQ(GetObjectProp(&k, "Link"), &other);
  EXPECT_TRUE(GetMethodProp(&k, "OnClick") == TNotifyEvent(&k, &TKinds::Clicked));
  EXPECT_EQ(MethodName(k.OnClick), "Clicked");
  EXPECT_EQ(GetInt64Prop(&k, "Big"), 1LL << 40);
  EXPECT_EQ(k.Money, 123456);
  EXPECT_EQ(GetFloatProp(&k, "Money"), 12.3456L);
  // Halves are exact in binary, so comparing for equality is sound here.
  EXPECT_EQ(k.When, 38402.5);
  EXPECT_FALSE(k.Enabled);
  // Follows from Count being set to 42 above: 42 * 2 = 84.
  EXPECT_EQ(GetOrdProp(&k, "Computed"), 84);
}

TEST(Reflection, ErrorsForUnknownReadOnlyWrongKindAndRange) {
  TKinds k(nullptr);
  EXPECT_THROW(SetOrdProp(&k, "Nothing", 1), EPropertyError);
  try {
    SetOrdProp(&k, "Computed", 1);
    // Reached only if the setter failed to throw.
    ADD_FAILURE();
  } catch (const EPropertyError& e) {
    EXPECT_EQ(e.Message, "Property Computed is read-only");
  }
  EXPECT_THROW(SetStrProp(&k, "Count", "1"), EPropertyConvertError);
  EXPECT_THROW(SetOrdProp(&k, "Align", 3), ERangeError);
  // One above the largest Word, 65535.
  EXPECT_THROW(SetOrdProp(&k, "Small", 65536), ERangeError);
  // Four members use bits 0 to 3, so the largest valid mask is 15 and 16 would set a bit with no
  // member.
  EXPECT_THROW(SetOrdProp(&k, "Style", 16), ERangeError);
  EXPECT_THROW(SetEnumProp(&k, "Align", "taNone"), EPropertyConvertError);
  // The handler takes and returns an int, which does not match the signature of TNotifyEvent.
  EXPECT_THROW(SetMethodProp(&k, "OnClick", TDelegate<int(int)>([](int v) { return v; })),
               EPropertyConvertError);
  // Link is declared as a TComponent, and a plain TPersistent is not one.
  TPersistent notComponent;
  EXPECT_THROW(SetObjectProp(&k, "Link", &notComponent), EPropertyConvertError);
  // Code page 1250 has no such character, so the text cannot be narrowed for an AnsiString
  // property.
  EXPECT_THROW(SetWideStrProp(&k, "Caption", u"\u4e2d"), EPropertyConvertError);
}

TEST(Reflection, DefaultsDecideWhatIsStored) {
  // Uses the descendant so that the overridden default of Count takes part.
  TMoreKinds k(nullptr);
  auto isDefault = [&](const char* name) { return IsDefaultPropertyValue(&k, GetPropInfo(&k, name)); };
  EXPECT_FALSE(isDefault("Count"));  // 0, but the descendant's default is 5
  k.Count = 5;
  EXPECT_TRUE(isDefault("Count"));
  EXPECT_FALSE(isDefault("Letter"));  // no default: always stored
  EXPECT_TRUE(isDefault("Align"));
  EXPECT_TRUE(isDefault("Ratio"));
  EXPECT_TRUE(isDefault("Caption"));
  EXPECT_TRUE(isDefault("Style"));
  EXPECT_TRUE(isDefault("Link"));
  EXPECT_TRUE(isDefault("OnClick"));
  EXPECT_TRUE(isDefault("Enabled"));
  EXPECT_FALSE(isDefault("Color"));
  k.Color = -16777201;
  EXPECT_TRUE(isDefault("Color"));
  k.Caption = "x";
  k.Ratio = 0.5;
  // Including one member makes the set differ from its empty default.
  k.Style.Include(tsBold);
  EXPECT_FALSE(isDefault("Caption"));
  EXPECT_FALSE(isDefault("Ratio"));
  EXPECT_FALSE(isDefault("Style"));
  // Being stored is a separate question from being default: Name is reported as not stored.
  EXPECT_FALSE(IsStoredProp(&k, GetPropInfo(&k, "Name")));
}

TEST(Reflection, IdentifierMapsOfIntegerTypes) {
  // Values run from 16 to 23, so 24 below has no name.
  static const TIdentMapEntry formats[] = {
      {16, "wdTableFormatGrid1"}, {17, "wdTableFormatGrid2"}, {18, "wdTableFormatGrid3"},
      {19, "wdTableFormatGrid4"}, {20, "wdTableFormatGrid5"}, {21, "wdTableFormatGrid6"},
      {22, "wdTableFormatGrid7"}, {23, "wdTableFormatGrid8"},
  };
  Integer v = 0;
  EXPECT_TRUE(IdentToInt("wdTableFormatGrid8", v, formats));
  EXPECT_EQ(v, 23);
  std::string name;
  EXPECT_TRUE(IntToIdent(16, name, formats));
  EXPECT_EQ(name, "wdTableFormatGrid1");
  EXPECT_FALSE(IntToIdent(24, name, formats));

  TIdentToInt toInt = FindIdentToInt(TypeInfoTestColor());
  // Stops here if the lookup came back empty, because the function is called next.
  ASSERT_TRUE(toInt);
  // Case is ignored, and the registered 0x000000FF comes back as 255.
  EXPECT_TRUE(toInt("CLREDX", v));
  EXPECT_EQ(v, 255);
  // No constants were registered for the plain Integer type, so its lookup gives an empty
  // function.
  EXPECT_FALSE(FindIdentToInt(TypeInfo<Integer>()));
}

}  // namespace
