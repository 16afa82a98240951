/*
 * Exercises the storage classes through TMemoryStorage, whose Values map lets a test look at the
 * stored text or plant its own. Paths are checked first, then routing to sub-storages, then single
 * values, sets and lists, and last whole objects through their registered properties. The usual
 * pattern is to write with one call, inspect the raw text and read it back with the counterpart.
 * Options and read-only flags stay on the storage, so a setting holds for the calls after it and
 * the order of statements matters.
 */
#include "controls/base/jv_app_storage.h"

#include <gtest/gtest.h>

#include <map>

#include "controls/base/memory_app_storage_test_util.h"

namespace {

// Ordinals run from frApple = 0 to frElder = 4, and the tests rely on them: the text 3 must read
// as frDate.
VELTO_ENUM(TFruit, uint8_t, frApple, frBanana, frCherry, frDate, frElder)
using TFruits = TSet<TFruit>;

using testing_support::TMemoryStorage;

TEST(AppStoragePaths, Normaliser) {
  // In holds pieces that are joined and then normalised. Each dot beyond the first climbs one
  // level, so three dots after a\b drop both names, and climbing past the top stops at the empty
  // root. A piece that starts with a backslash discards what came before it, which turns x and \y
  // into y.
  struct Case {
    std::vector<AnsiString> In;
    const char* Out;
  } cases[] = {
      {{"a\\.\\b\\..\\c"}, "a\\c"}, {{"a\\\\b"}, "a\\b"},       {{"a\\b\\...\\c"}, "c"},
      {{".."}, ""},                 {{"x", "\\y"}, "y"},         {{"x", "y", "z"}, "x\\y\\z"},
      {{"\\a\\", "b\\"}, "a\\b"},   {{"a\\b", "....", "c"}, "c"}, {{"  "}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TJvCustomAppStorage::ConcatPaths(c.In), c.Out);
  TMemoryStorage s(nullptr);
  s.SetCurrentPath("Cur");
  s.WriteInteger("v", 1);
  s.WriteInteger("\\abs", 2);  // a leading "\" ignores the current path
  EXPECT_TRUE(s.Has("\\Cur\\v"));
  // Keys in Values are upper case and carry no leading backslash.
  EXPECT_EQ(s.Values.count("ABS"), 1u);
}

TEST(AppStorageSubStorages, LongestRootWinsAndPathsAreRelative) {
  // Locals are destroyed in reverse order, so ab and a go before main, whose items refer to them.
  TMemoryStorage main(nullptr), a(nullptr), ab(nullptr);
  auto* itemA = static_cast<TJvAppSubStorage*>(main.GetSubStorages()->Add());
  itemA->SetRootPath("A");
  itemA->SetAppStorage(&a);
  auto* itemAB = static_cast<TJvAppSubStorage*>(main.GetSubStorages()->Add());
  itemAB->SetRootPath("A\\B\\");
  itemAB->SetAppStorage(&ab);
  EXPECT_EQ(itemAB->GetRootPath(), "A\\B");
  // The roots A and A\B both match; the longer one wins and the rest, x, becomes the key in ab.
  main.WriteInteger("a\\b\\x", 1);  // letters compare without case
  EXPECT_EQ(ab.Values.count("X"), 1u);
  main.WriteInteger("A\\y", 2);
  EXPECT_EQ(a.Values.count("Y"), 1u);
  // A root matches whole path segments: AB begins with the letter A but does not lie below it, so
  // main keeps the value.
  main.WriteInteger("AB\\x", 3);
  EXPECT_EQ(main.Values.count("AB\\X"), 1u);
  // "A\B" itself is a value B under the sub-storage A.
  main.WriteInteger("A\\B", 4);
  EXPECT_EQ(a.Values.count("B"), 1u);
  // Uniqueness and circularity.
  auto* dup = static_cast<TJvAppSubStorage*>(main.GetSubStorages()->Add());
  try {
    // Clashes with A\B despite the different case; the message quotes the path as it was passed
    // in.
    dup->SetRootPath("a\\b");
    FAIL();
  } catch (const EJvLibAppStorageError& e) {
    EXPECT_STREQ(e.what(), "'a\\b' is not a unique root path");
  }
  auto* back = static_cast<TJvAppSubStorage*>(ab.GetSubStorages()->Add());
  try {
    // main already leads to ab, so a link from ab back to main would close a loop.
    back->SetAppStorage(&main);
    FAIL();
  } catch (const EJvLibAppStorageError& e) {
    EXPECT_STREQ(e.what(), "Circular reference of storages");
  }
  // dup belongs to main, so pointing it at main is the shortest possible loop.
  EXPECT_THROW(dup->SetAppStorage(&main), EJvLibAppStorageError);
  // A freed storage takes its items with it.
  auto* temp = new TMemoryStorage(nullptr);
  dup->SetRootPath("T");
  dup->SetAppStorage(temp);
  // Three items exist here and two after the delete; dup must not be used from then on.
  const Integer before = main.GetSubStorages()->GetCount();
  delete temp;
  EXPECT_EQ(main.GetSubStorages()->GetCount(), before - 1);
}

TEST(AppStorageValues, BooleansEnumerationsAndConversionErrors) {
  TMemoryStorage s(nullptr);
  s.WriteBoolean("b", true);
  EXPECT_EQ(s.Get("b"), "TRUE");
  // Writing to Values directly plants text that WriteBoolean would not produce.
  s.Values["B"] = "yes";
  EXPECT_TRUE(s.ReadBoolean("b", false));
  s.Values["B"] = "n";
  EXPECT_FALSE(s.ReadBoolean("b", true));
  s.Values["B"] = "1";  // not in the lists: the integer read
  EXPECT_TRUE(s.ReadBoolean("b", false));
  // Neither a listed word nor an integer, so the read raises until DefaultIfReadConvertError turns
  // the failure into the default.
  s.Values["B"] = "maybe";
  EXPECT_THROW(s.ReadBoolean("b", false), EConvertError);
  s.GetStorageOptions()->DefaultIfReadConvertError = true;
  EXPECT_TRUE(s.ReadBoolean("b", true));
  s.GetStorageOptions()->DefaultIfReadConvertError = false;
  // A list whose first word is empty cannot be used.
  s.GetStorageOptions()->SetBooleanStringTrueValues(" , yes");
  EXPECT_FALSE(s.GetStorageOptions()->GetBooleanAsString());

  Int64 v = 0;
  s.WriteEnumeration("e", TypeInfo<TFruit>(), frCherry);
  EXPECT_EQ(s.Get("e"), "frCherry");
  s.ReadEnumeration("e", TypeInfo<TFruit>(), frApple, v);
  EXPECT_EQ(v, frCherry);
  s.Values["E"] = "3";  // a number: the integer fallback
  s.ReadEnumeration("e", TypeInfo<TFruit>(), frApple, v);
  EXPECT_EQ(v, frDate);
  // Absent: the default, also without DefaultIfValueNotExists (never an
  // ordinal outside the type).
  s.GetStorageOptions()->DefaultIfValueNotExists = false;
  s.ReadEnumeration("none", TypeInfo<TFruit>(), frBanana, v);
  EXPECT_EQ(v, frBanana);
  s.GetStorageOptions()->EnumerationAsString = false;
  s.WriteEnumeration("e", TypeInfo<TFruit>(), frElder);
  EXPECT_EQ(s.Get("e"), "4");
  // Integer types with identifiers (colours).
  s.WriteEnumeration("c", TypeInfoTColor(), clRed);
  EXPECT_EQ(s.Get("c"), "clRed");
  s.ReadEnumeration("c", TypeInfoTColor(), clBlack, v);
  EXPECT_EQ(v, clRed);
  // Characters and floats.
  EXPECT_EQ(s.GetCharName('A'), "Char_A");
  EXPECT_EQ(s.GetCharName(' '), "Char#32");
  EXPECT_EQ(s.GetIntName(-5), "Int_-5");
  s.WriteFloat("f", 2.5);
  EXPECT_EQ(s.ReadFloat("f", 0), 2.5);
}

TEST(AppStorageValues, SetsAsFolderOrText) {
  TMemoryStorage s(nullptr);
  const uint64_t set = TFruits{frApple, frCherry, frElder}.Mask();
  s.WriteSet("s", TypeInfo<TFruits>(), set);
  // One entry for each of the five members, including those that are not in the set.
  EXPECT_EQ(s.Values.size(), 5u);
  EXPECT_EQ(s.Get("s\\frBanana"), "FALSE");
  EXPECT_EQ(s.Get("s\\frElder"), "TRUE");
  uint64_t v = 0;
  // The default is the empty set, so a match must come from the stored entries.
  s.ReadSet("s", TypeInfo<TFruits>(), 0, v);
  EXPECT_EQ(v, set);
  s.GetStorageOptions()->SetAsString = true;
  s.WriteSet("t", TypeInfo<TFruits>(), TFruits{frApple, frCherry}.Mask());
  EXPECT_EQ(s.Get("t"), "[frApple, frCherry]");
  s.ReadSet("t", TypeInfo<TFruits>(), 0, v);
  EXPECT_EQ(v, (TFruits{frApple, frCherry}.Mask()));
}

TEST(AppStorageLists, ShorterListDeletesTheSurplusItems) {
  TMemoryStorage s(nullptr);
  TStringList five, two;
  for (const char* t : {"a", "b", "c", "d", "e"}) five.Add(t);
  two.Add("x");
  two.Add("y");
  s.WriteStringList("L", five);
  s.WriteStringList("L", two);
  EXPECT_EQ(s.Get("L\\Count"), "2");
  EXPECT_EQ(s.Get("L\\Item1"), "y");
  // Items 2 to 4 remain from the five-line list and must vanish, since the new Count covers just
  // Item0 and Item1.
  for (int i = 2; i < 5; ++i) EXPECT_FALSE(s.Has("L\\Item" + std::to_string(i)));
  TStringList back;
  // A successful read replaces the contents, so this line must be gone afterwards.
  back.Add("old");
  EXPECT_EQ(s.ReadStringList("L", back), 2);
  EXPECT_EQ(back.Text(), "x\r\ny\r\n");
  EXPECT_EQ(s.ReadStringList("missing", back), 2);  // absent: unchanged
}

TEST(AppStorageValues, ReadOnlyAndEncryption) {
  TMemoryStorage s(nullptr);
  // Either flag on its own drops the write without an exception; the map is still empty after both
  // attempts.
  s.ReadOnly = true;
  s.WriteString("x", "1");
  s.ReadOnly = false;
  s.PhysicalReadOnly = true;
  s.WriteString("x", "1");
  EXPECT_TRUE(s.Values.empty());
  s.PhysicalReadOnly = false;
  // Adds one to each character and the decrypting handler takes it off again, so the two must stay
  // exact inverses.
  s.OnEncryptPropertyValue = [](AnsiString& V) {
    for (char& c : V) c = static_cast<char>(c + 1);
  };
  s.OnDecryptPropertyValue = [](AnsiString& V) {
    for (char& c : V) c = static_cast<char>(c - 1);
  };
  s.WriteString("plain", "abc");
  EXPECT_EQ(s.Get("plain"), "abc");  // not enabled
  s.EnablePropertyValueCrypt();
  s.WriteString("secret", "abc");
  EXPECT_EQ(s.Get("secret"), "YmNk");  // "bcd" in Base64
  EXPECT_EQ(s.ReadString("secret", ""), "abc");
}

// Nested object that makes the storage descend a level; its value ends up under Obj\Inner\Depth.
class TInnerSettings : public TPersistent {
  VELTO_CLASS(TInnerSettings, TPersistent)
 public:
  Integer Depth = 0;
  static void DescribeClass(TClassBuilder<TInnerSettings>& c) { c.Property("Depth", &TInnerSettings::Depth); }
};

class TSettings : public TPersistent {
  VELTO_CLASS(TSettings, TPersistent)
 public:
  // Lines is registered through a getter alone, so the list must exist before ReadPersistent fills
  // it.
  TSettings() { Lines = std::make_unique<TStringList>(); }
  Integer Count = 0;
  TFruit Fruit = frApple;
  TFruits Basket;
  AnsiString Title;
  bool Flag = false;
  double Ratio = 0;
  TDateTime When = 0;
  std::unique_ptr<TStringList> Lines;
  TInnerSettings Inner;
  TStringList* GetLines() const { return Lines.get(); }
  // The const_cast lets a const getter hand out the embedded object for writing; TSettings keeps
  // ownership.
  TInnerSettings* GetInner() const { return const_cast<TInnerSettings*>(&Inner); }
  static void DescribeClass(TClassBuilder<TSettings>& c) {
    c.Property("Count", &TSettings::Count);
    c.Property("Fruit", &TSettings::Fruit);
    c.Property("Basket", &TSettings::Basket);
    c.Property("Title", &TSettings::Title);
    c.Property("Flag", &TSettings::Flag);
    c.Property("Ratio", &TSettings::Ratio);
    c.Property("When", &TSettings::When).Type(TypeInfoTDateTime());
    c.Property("Lines", &TSettings::GetLines);
    c.Property("Inner", &TSettings::GetInner);
  }
};

TEST(AppStorageObjects, PublishedPropertiesRoundTrip) {
  TMemoryStorage s(nullptr);
  TSettings a;
  a.Count = 7;
  a.Fruit = frDate;
  a.Basket = TFruits{frBanana};
  a.Title = "Hello";
  a.Flag = true;
  a.Ratio = 0.25;
  a.When = 38000.5;
  a.Lines->Add("one");
  a.Inner.Depth = 3;
  s.WritePersistent("Obj", &a);
  EXPECT_EQ(s.Get("Obj\\Fruit"), "frDate");
  EXPECT_EQ(s.Get("Obj\\Flag"), "TRUE");
  EXPECT_EQ(s.Get("Obj\\Lines\\Item0"), "one");
  EXPECT_EQ(s.Get("Obj\\Inner\\Depth"), "3");
  // b starts with defaults that differ from a in every property, so each match below proves a
  // read.
  TSettings b;
  s.ReadPersistent("Obj", &b);
  EXPECT_EQ(b.Count, 7);
  EXPECT_EQ(b.Fruit, frDate);
  EXPECT_EQ(b.Basket, TFruits{frBanana});
  EXPECT_EQ(b.Title, "Hello");
  EXPECT_TRUE(b.Flag);
  EXPECT_EQ(b.Ratio, 0.25);
  // The tolerance is one second, 1/86400 of a day.
  EXPECT_NEAR(b.When, 38000.5, 1.0 / 86400);
  EXPECT_EQ(b.Lines->Text(), "one\r\n");
  EXPECT_EQ(b.Inner.Depth, 3);
  // Ignored and translated names.
  TStringList ignore;
  ignore.Add("Title");
  // Renames Count alone; other names pass through unchanged.
  s.OnTranslatePropertyName = [](TJvCustomAppStorage*, TPersistent*, AnsiString& Name, bool) {
    if (Name == "Count") Name = "N";
  };
  s.WritePersistent("Obj2", &a, true, &ignore);
  EXPECT_FALSE(s.Has("Obj2\\Title"));
  EXPECT_EQ(s.Get("Obj2\\N"), "7");
}

}  // namespace
