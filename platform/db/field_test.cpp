/*
 * Exercises dataset fields from their definitions to their removal: native bytes and texts, nulls,
 * range errors, blobs, creation at open, and binding and searching by name. The usual path adds
 * definitions, opens the dataset, appends a record, writes through a typed setter and reads the
 * value back in another form. The fixture holds one dataset per test, and tables of cases replace
 * it or make their own, because definitions and fields would otherwise carry over from one case to
 * the next. Expected errors are compared by their full message where the wording matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <tuple>

#include "platform/db/dataset_test_support.h"
#include "platform/rtl/date_time.h"

using namespace dbtest;

namespace {

// Prints bytes in memory order, high half first, so numbers appear with their lowest byte in
// front: a 16-bit -1234 is 0xFB2E and prints as "2efb".
std::string Hex(const void* p, std::size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<const unsigned char*>(p)[i];
    s += d[b >> 4];
    s += d[b & 15];
  }
  return s;
}

// The dataset is a raw pointer that TearDown deletes, and components made with it as owner go with
// it. A test that calls TearDown itself has to call SetUp next, since the framework tears down
// once more at the end.
class FieldTest : public ::testing::Test {
 protected:
  void SetUp() override { ds = new TVectorDataSet(nullptr); }
  void TearDown() override { delete ds; }
  // Append puts the dataset into a state where the field may be written, with the new record's
  // value still null. The returned field belongs to the dataset and is gone after a close or
  // TearDown.
  TField* Open1(TFieldType type, Integer size = 0) {
    ds->GetFieldDefs()->Add("f", type, size);
    ds->Open();
    ds->Append();
    return ds->FieldByName("f");
  }
  // The buffer is filled with 0xEE so that a byte GetData leaves untouched shows up in the hex
  // instead of passing for a zero. A false result from GetData means the value is null.
  std::string Native(TField* f) {
    std::vector<Byte> buf(static_cast<std::size_t>(f->GetDataSize()) + 8, 0xEE);
    if (!f->GetData(buf.data())) return "null";
    return Hex(buf.data(), static_cast<std::size_t>(f->GetDataSize()));
  }
  TVectorDataSet* ds = nullptr;
};

// One row of the native form table: the setter to run, then the two forms in which the stored
// value is expected back.
struct NativeCase {
  const char* name;
  TFieldType type;
  Integer size;
  std::function<void(TField*)> set;
  const char* native;  // hex of the native buffer
  const char* text;    // AsString afterwards
};

// Sizes and numbers can be traced by hand. A string of size 5 takes six bytes, so "abcdefg" leaves
// "abcde" and a zero. Noon is 43200000 milliseconds, 0x02932E00, printed as "002e9302". A currency
// argument counts ten-thousandths, so 123456 reads as 12,3456. The expected texts use a decimal
// comma and day.month.year order, so they hold under matching format settings.
TEST_F(FieldTest, NativeFormsPerType) {
  // Day numbers: python3 date(1900,1,1).toordinal() = 693596 (= 693594 + 2),
  // date(2024,2,29).toordinal() = 738945.
  const std::vector<NativeCase> cases = {
      {"string cut to size", ftString, 5, [](TField* f) { f->SetAsString("abcdefg"); }, "616263646500", "abcde"},
      {"short string", ftString, 5, [](TField* f) { f->SetAsString("ab"); }, "616200000000", "ab"},
      {"fixed char", ftFixedChar, 3, [](TField* f) { f->SetAsString("xyz"); }, "78797a00", "xyz"},
      {"wide string cut to size", ftWideString, 3, [](TField* f) { f->SetAsWideString(u"\u010Dabcd"); },
       "0d01610062000000" "0000", "\xE8" "ab"},
      {"smallint", ftSmallint, 0, [](TField* f) { f->SetAsInteger(-1234); }, "2efb", "-1234"},
      {"integer", ftInteger, 0, [](TField* f) { f->SetAsInteger(-2); }, "feffffff", "-2"},
      {"word", ftWord, 0, [](TField* f) { f->SetAsInteger(65535); }, "ffff", "65535"},
      {"autoinc", ftAutoInc, 0, [](TField* f) { f->SetAsInteger(7); }, "07000000", "7"},
      {"largeint", ftLargeint, 0, [](TField* f) { f->SetAsLargeInt(int64_t{1} << 40); }, "0000000000010000",
       "1099511627776"},
      {"boolean", ftBoolean, 0, [](TField* f) { f->SetAsBoolean(true); }, "0100", "True"},
      {"boolean from text", ftBoolean, 0, [](TField* f) { f->SetAsString("false"); }, "0000", "False"},
      {"float", ftFloat, 0, [](TField* f) { f->SetAsFloat(2.5); }, "0000000000000440", "2,5"},
      {"currency", ftCurrency, 0, [](TField* f) { f->SetAsFloat(-0.25); }, "000000000000d0bf", "-0,25"},
      {"bcd", ftBCD, 4, [](TField* f) { f->SetAsCurrency(123456); },
       "06041234560000000000000000000000000000000000000000000000000000000000", "12,3456"},
      {"negative bcd", ftBCD, 2, [](TField* f) { f->SetAsString("-1,5"); },
       "03821500000000000000000000000000000000000000000000000000000000000000", "-1,5"},
      {"fmtbcd keeps every digit", ftFMTBcd, 8, [](TField* f) { f->SetAsString("123,456789"); },
       "09061234567890000000000000000000000000000000000000000000000000000000", "123,456789"},
      {"date", ftDate, 0, [](TField* f) { f->SetAsDateTime(EncodeDate(1900, 1, 1)); }, "5c950a00", "1.1.1900"},
      {"time", ftTime, 0, [](TField* f) { f->SetAsDateTime(EncodeTime(12, 0, 0, 0)); }, "002e9302", "12:00:00"},
      {"date-time", ftDateTime, 0,
       [](TField* f) { f->SetAsDateTime(EncodeDate(2024, 2, 29) + EncodeTime(13, 14, 15, 123)); },
       // 738945 * 86400000 + 47655123 = 63844895655123 as a double
       "8069c2298608cd42", "29.2.2024 13:14:15"},
      {"bytes padded", ftBytes, 4, [](TField* f) { f->SetAsString("ab"); }, "61620000", std::string("ab\0\0", 4).c_str()},
      {"varbytes cut", ftVarBytes, 4, [](TField* f) { f->SetAsString("abcdef"); }, "040061626364", "abcd"},
      {"time stamp", ftTimeStamp, 0,
       [](TField* f) { f->SetAsDateTime(EncodeDate(2024, 2, 29) + EncodeTime(13, 14, 15, 123)); },
       "e80702001d000d000e000f007b000000", "29.2.2024 13:14:15"},
      {"guid", ftGuid, 38, [](TField* f) { f->SetAsString("{00000000-0000-0000-0000-000000000001}"); },
       "7b30303030303030302d303030302d303030302d303030302d3030303030303030303030317d00",
       "{00000000-0000-0000-0000-000000000001}"},
  };
  for (const NativeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already made a dataset for the first round, so it is deleted before a new
    // one is made; this also frees the name "f" for the next definition.
    TearDown();
    SetUp();
    TField* f = Open1(c.type, c.size);
    c.set(f);
    EXPECT_EQ(Native(f), c.native);
    // The padding zeros belong to a bytes value, and a C string ends at the first zero, so this
    // type is compared with a string of explicit length four.
    if (c.type == ftBytes) {
      EXPECT_EQ(f->GetAsString(), std::string("ab\0\0", 4));
    } else {
      EXPECT_EQ(f->GetAsString(), c.text);
    }
    // Written back in the native form, the value reads the same.
    std::vector<Byte> buf(static_cast<std::size_t>(f->GetDataSize()));
    ASSERT_TRUE(f->GetData(buf.data()));
    // Clearing first makes sure the bytes read below come from SetData and are not the value
    // written earlier.
    f->Clear();
    EXPECT_TRUE(f->IsNull());
    f->SetData(buf.data());
    EXPECT_EQ(Native(f), c.native);
    // Survives posting.
    ds->Post();
    EXPECT_EQ(Native(f), c.native);
  }
}

// Texts read and written in their display form pass through a native
// buffer of the field's size: short and long ones alike come back whole.
TEST_F(FieldTest, WideTextsOfEverySizeRoundTrip) {
  for (Integer size : {1, 20, 31, 32, 40, 200}) {
    SCOPED_TRACE(size);
    TearDown();
    SetUp();
    TField* f = Open1(ftWideString, size);
    WideString text;
    // Even places get U+010D, which does not fit in one byte, and odd places a letter: size 4
    // gives U+010D, b, U+010D, d. The text is exactly as long as the field, so a unit lost at the
    // end would show.
    for (Integer i = 0; i < size; ++i) text.push_back(static_cast<char16_t>(i % 2 ? u'a' + i % 26 : 0x010D));
    f->SetAsWideString(text);
    EXPECT_EQ(f->GetAsWideString(), text);
    ds->Post();
    EXPECT_EQ(f->GetAsWideString(), text);
  }
}

// A null stays distinguishable through IsNull and the Null variant, while the typed getters answer
// with a zero or an empty text instead of raising.
TEST_F(FieldTest, NullReadsAsZeroAndEmpty) {
  const TFieldType types[] = {ftString, ftWideString, ftSmallint, ftInteger, ftWord, ftLargeint, ftBoolean,
                              ftFloat, ftCurrency, ftBCD, ftFMTBcd, ftDate, ftTime, ftDateTime, ftTimeStamp,
                              ftBytes, ftVarBytes, ftMemo, ftBlob, ftAutoInc};
  for (TFieldType t : types) {
    SCOPED_TRACE(db::FieldTypeName(t));
    TearDown();
    SetUp();
    // Text and byte types need a length and get 8; for BCD the size is its number of decimals,
    // here 2. The remaining types are defined with size 0.
    const bool sized = t == ftString || t == ftWideString || t == ftBytes || t == ftVarBytes;
    TField* f = Open1(t, sized ? 8 : (t == ftBCD ? 2 : 0));
    EXPECT_TRUE(f->IsNull());
    EXPECT_TRUE(VarIsNull(f->GetValue()));
    EXPECT_EQ(f->GetAsString(), "");
    // The types excluded here are not asked for a number. Boolean and three of the date types are
    // read in their own form below.
    if (t != ftBoolean && t != ftBytes && t != ftVarBytes && t != ftMemo && t != ftBlob && t != ftDate &&
        t != ftTime && t != ftDateTime && t != ftTimeStamp) {
      EXPECT_EQ(f->GetAsInteger(), 0);
      EXPECT_EQ(f->GetAsFloat(), 0);
    }
    if (t == ftBoolean) {
      EXPECT_FALSE(f->GetAsBoolean());
    }
    if (t == ftDate || t == ftDateTime || t == ftTimeStamp) {
      EXPECT_EQ(f->GetAsDateTime(), 0);
    }
  }
}

TEST_F(FieldTest, RangeAndConversionErrors) {
  struct Case {
    TFieldType type;
    std::function<void(TField*)> set;
    const char* message;
  };
  // The messages name the field "f", the name Open1 gives it. The last row is refused for its
  // type, not its value: an integer field does not accept a date-time.
  const std::vector<Case> cases = {
      {ftSmallint, [](TField* f) { f->SetAsInteger(40000); },
       "40000 is not a valid value for field 'f'. The allowed range is -32768 to 32767"},
      {ftWord, [](TField* f) { f->SetAsInteger(-1); },
       "-1 is not a valid value for field 'f'. The allowed range is 0 to 65535"},
      {ftInteger, [](TField* f) { f->SetAsString("12x"); }, "'12x' is not a valid integer value for field 'f'"},
      {ftBoolean, [](TField* f) { f->SetAsString("maybe"); }, "'maybe' is not a valid boolean value for field 'f'"},
      {ftFloat, [](TField* f) { f->SetAsString("1.2.3"); }, "'1.2.3' is not a valid floating point value for field 'f'"},
      {ftInteger, [](TField* f) { f->SetAsDateTime(1); }, "Cannot access field 'f' as type DateTime"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TearDown();
    SetUp();
    TField* f = Open1(c.type);
    try {
      c.set(f);
      // ADD_FAILURE records the miss and goes on, where FAIL would return from the test and skip
      // the remaining rows.
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message, c.message);
    }
    // The record was just appended, so a refused value must leave the field null as it was.
    EXPECT_TRUE(f->IsNull());
  }
}

// A date-time's native form (milliseconds as a double) read from a damaged
// file may hold any bits: reading one with no integer part raises, never
// converts undefined.
TEST_F(FieldTest, NonsenseDateTimeBitsRaiseWhenRead) {
  // Besides NaN and the infinities, two finite values are tried: a 64-bit integer ends near
  // 9.2e18, so both 1e300 and -1e19 lie outside it.
  for (double ms : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e19}) {
    SCOPED_TRACE(ms);
    TearDown();
    SetUp();
    TField* f = Open1(ftDateTime);
    // The raw double goes in without an error; the exception is expected from the getters that
    // have to interpret it.
    f->SetData(&ms);
    EXPECT_THROW(f->GetAsDateTime(), Exception);
    EXPECT_THROW(f->GetAsString(), Exception);
  }
}

// The upper limit is inclusive: 10 is stored, 11 raises, and the refused write leaves the 10 in
// place.
TEST_F(FieldTest, MinMaxValuesLimitIntegers) {
  TField* f = Open1(ftInteger);
  auto* i = static_cast<TIntegerField*>(f);
  i->MinValue = 1;
  i->MaxValue = 10;
  i->SetAsInteger(10);
  EXPECT_THROW(i->SetAsInteger(11), EDatabaseError);
  EXPECT_EQ(i->GetAsInteger(), 10);
}

// The display text shows a marker instead of the content, in lower case for a null memo and in
// capitals for a filled one; GetText gives the content itself.
TEST_F(FieldTest, BlobValuesGoThroughStreams) {
  TField* f = Open1(ftMemo);
  auto* memo = static_cast<TMemoField*>(f);
  EXPECT_EQ(f->GetDisplayText(), "(memo)");
  memo->SetAsString("line1\r\nline2");
  EXPECT_FALSE(f->IsNull());
  EXPECT_EQ(f->GetDisplayText(), "(MEMO)");
  EXPECT_EQ(f->GetText(), "line1\r\nline2");
  ds->Post();
  EXPECT_EQ(f->GetAsString(), "line1\r\nline2");
  TStringList lines;
  memo->AssignToStrings(lines);
  // The CR LF pair counts as a single line break, so the text splits into two lines.
  EXPECT_EQ(lines.Count(), 2);
  ds->Edit();
  f->Clear();
  EXPECT_TRUE(f->IsNull());
  // The Clear was made on the edited record, so cancelling brings back the posted text. It also
  // ends the edit, which the last check depends on.
  ds->Cancel();
  EXPECT_EQ(f->GetAsString(), "line1\r\nline2");
  // Writing needs edit mode.
  EXPECT_THROW(memo->SetAsString("x"), EDatabaseError);
}

TEST_F(FieldTest, DefinitionsMakeFieldsOfTheirClassAndBindNumbers) {
  ds->GetFieldDefs()->Add("a", ftString, 12, true);
  ds->GetFieldDefs()->Add("b", ftFmtMemo);
  ds->GetFieldDefs()->Add("c", ftAutoInc);
  // Names are compared ignoring case, so "A" clashes with "a" although the data types differ.
  EXPECT_THROW(ds->GetFieldDefs()->Add("A", ftInteger), EDatabaseError);
  ds->Open();
  EXPECT_TRUE(ds->DefaultFields());
  EXPECT_EQ(ds->FieldByName("a")->ClassName(), "TStringField");
  EXPECT_EQ(ds->FieldByName("a")->GetSize(), 12);
  EXPECT_TRUE(ds->FieldByName("a")->Required);
  EXPECT_EQ(ds->FieldByName("b")->ClassName(), "TBlobField");
  EXPECT_EQ(ds->FieldByName("b")->GetDataType(), ftFmtMemo);
  EXPECT_EQ(ds->FieldByName("C")->ClassName(), "TAutoIncField");
  // Add stores 0 as the field number, so the place decides: "c" is at index 2 and gets 2 + 1 = 3.
  EXPECT_EQ(ds->FieldByName("c")->GetFieldNo(), 3);
  ds->Close();
  // What a definition hands its field beyond name and size: the fixed
  // width of a CHAR, the precision of a number, the kind of a BLOB.
  ds->GetFieldDefs()->Add("d", ftFixedChar, 4);
  ds->GetFieldDefs()->Add("e", ftWideString, 5);
  ds->GetFieldDefs()->Add("g", ftGraphic);
  for (auto [name, type, precision] : {std::tuple{"fl", ftFloat, 7}, std::tuple{"cu", ftCurrency, 9},
                                       std::tuple{"bc", ftBCD, 10}, std::tuple{"fm", ftFMTBcd, 20}}) {
    ds->GetFieldDefs()->Add(name, type);
    // Add takes no precision, so it is set on the definition just appended, which is the last one.
    ds->GetFieldDefs()->GetItem(ds->GetFieldDefs()->GetCount() - 1)->SetPrecision(precision);
  }
  ds->Open();
  EXPECT_TRUE(static_cast<TStringField*>(ds->FieldByName("d"))->FixedChar);
  // Both ftString and ftFixedChar make a TStringField, so the FixedChar flag is what tells the two
  // definitions apart in the finished field.
  EXPECT_FALSE(static_cast<TStringField*>(ds->FieldByName("a"))->FixedChar);
  EXPECT_EQ(ds->FieldByName("e")->ClassName(), "TWideStringField");
  EXPECT_FALSE(static_cast<TStringField*>(ds->FieldByName("e"))->FixedChar);
  EXPECT_EQ(ds->FieldByName("g")->ClassName(), "TGraphicField");
  EXPECT_EQ(static_cast<TBlobField*>(ds->FieldByName("g"))->GetBlobType(), ftGraphic);
  EXPECT_EQ(static_cast<TFloatField*>(ds->FieldByName("fl"))->Precision, 7);
  EXPECT_EQ(ds->FieldByName("cu")->ClassName(), "TCurrencyField");
  EXPECT_EQ(static_cast<TFloatField*>(ds->FieldByName("cu"))->Precision, 9);
  EXPECT_EQ(static_cast<TBCDField*>(ds->FieldByName("bc"))->Precision, 10);
  EXPECT_EQ(static_cast<TFMTBCDField*>(ds->FieldByName("fm"))->Precision, 20);
  try {
    ds->FieldByName("nope");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message, "Field 'nope' not found");
  }
  ds->Close();
  EXPECT_EQ(ds->FieldCount(), 0);  // default fields go with the close
}

// Default fields are made anew from the definitions at each open and go
// with each close: a field's settings do not outlive it, the rest of what
// the dataset owns stays in its order whether it came before the fields or
// after them, and a component told of a field's end hears it.
TEST_F(FieldTest, DefaultFieldsAreMadeAtEachOpenAndGoWithEachClose) {
  // Owned before the fields are made, so it should keep component index 0 through the opens and
  // closes that follow.
  auto* first = new TComponent(ds);
  dbtest::TRemovalListener listener(nullptr);
  TFieldDefs* defs = ds->GetFieldDefs();
  defs->Add("a", ftInteger);
  defs->Add("b", ftString, 8);
  defs->Add("c", ftFloat);
  ds->Open();
  ASSERT_EQ(ds->FieldCount(), 3);
  TField* b = ds->FieldByName("b");
  b->SetDisplayLabel("Shown");
  b->SetVisible(false);
  // The listener asks about this one field, so exactly one removal is expected although three
  // fields go at the close.
  b->FreeNotification(&listener);
  auto* later = new TComponent(ds);  // owned after the fields
  // One component from before the open, three fields and one from after it make five.
  EXPECT_EQ(ds->GetComponentCount(), 5);
  ds->Close();
  EXPECT_EQ(ds->FieldCount(), 0);
  ASSERT_EQ(ds->GetComponentCount(), 2);
  EXPECT_EQ(ds->GetComponent(0), first);
  EXPECT_EQ(ds->GetComponent(1), later);
  // The field has been destroyed by now; its address is compared but not followed.
  EXPECT_EQ(listener.Gone, std::vector<TComponent*>{b});

  struct Case {
    std::vector<std::tuple<const char*, TFieldType, Integer>> defs;
    std::vector<const char*> classes;
  };
  const std::vector<Case> cases = {
      {{{"a", ftInteger, 0}, {"b", ftString, 8}, {"c", ftFloat, 0}}, {"TIntegerField", "TStringField", "TFloatField"}},
      {{{"B", ftSmallint, 0}, {"d", ftFixedChar, 3}}, {"TSmallintField", "TStringField"}},
      {{{"m", ftMemo, 0}, {"a", ftInteger, 0}, {"dt", ftDate, 0}}, {"TMemoField", "TIntegerField", "TDateField"}},
      {{}, {}},
  };
  // The second round makes the first layout follow the empty one, so fields are also made anew
  // after an open that had none.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.classes.size());
      defs->Clear();
      for (const auto& [name, type, size] : c.defs) defs->Add(name, type, size);
      ds->Open();
      EXPECT_TRUE(ds->DefaultFields());
      ASSERT_EQ(ds->FieldCount(), static_cast<Integer>(c.defs.size()));
      for (std::size_t i = 0; i < c.defs.size(); ++i) {
        TField* f = ds->GetFields()[static_cast<Integer>(i)];
        EXPECT_EQ(f->GetFieldName(), std::get<0>(c.defs[i]));
        EXPECT_EQ(f->ClassName(), c.classes[i]);
        EXPECT_EQ(f->GetFieldNo(), static_cast<Integer>(i) + 1);
        EXPECT_EQ(f->GetDataSet(), ds);
        EXPECT_EQ(f->GetOwner(), ds);
        // The two lasting components hold places 0 and 1, so field i is owned at place 2 + i.
        EXPECT_EQ(ds->GetComponent(2 + static_cast<Integer>(i)), f);
        // Without a label of its own a field shows its name. Were the old "b" used again, its
        // label "Shown" and its hidden state would turn up here.
        EXPECT_EQ(f->GetDisplayLabel(), f->GetFieldName()) << "a setting of a field gone before";
        EXPECT_TRUE(f->GetVisible());
      }
      if (TField* d = ds->GetFields().FindField("d")) {
        EXPECT_TRUE(static_cast<TStringField*>(d)->FixedChar);
      }
      ds->Close();
      EXPECT_EQ(ds->FieldCount(), 0);
      EXPECT_EQ(ds->GetComponentCount(), 2);
    }
  }
}

// Definitions that share a name (one copied over with Assign) make no
// fields: the open fails on the clash and leaves no field behind to pass
// for a persistent one at the next open.
TEST_F(FieldTest, AnOpenThatFailsMakingItsFieldsLeavesNone) {
  TFieldDefs* defs = ds->GetFieldDefs();
  defs->Add("x", ftInteger);
  defs->Add("y", ftString, 4);
  // AddFieldDef makes an unnamed definition, and Assign copies the name without the duplicate
  // check that Add and SetName make. The list is then x, y, x.
  defs->AddFieldDef()->Assign(defs->GetItem(0));
  try {
    ds->Open();
    FAIL() << "opened with two fields named x";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message, "Duplicate field name 'x'");
  }
  EXPECT_FALSE(ds->GetActive());
  EXPECT_EQ(ds->FieldCount(), 0);
  // Fields made before the clash was noticed must be freed too, not just taken off the field list.
  EXPECT_EQ(ds->GetComponentCount(), 0);
  // Removing the copy at index 2 leaves x and y, so the same dataset must open normally after the
  // failure.
  defs->Delete(2);
  ds->Open();
  EXPECT_TRUE(ds->DefaultFields());
  EXPECT_EQ(ds->FieldCount(), 2);
  ds->Close();
  EXPECT_EQ(ds->GetComponentCount(), 0);
}

// A field is found by its name ignoring case, whatever became of the list:
// names changed, fields moved or freed; the open binds each to the
// definition of its name the same way.
TEST_F(FieldTest, FieldsAreFoundByNameThroughRenamesMovesAndRemovals) {
  // The name is set before the field joins the dataset, because joining is where a name already
  // taken is refused.
  auto add = [&](TField* f, const char* name) {
    f->SetFieldName(name);
    f->SetDataSet(ds);
    return f;
  };
  TField* alpha = add(new TIntegerField(ds), "Alpha");
  TField* beta = add(new TStringField(ds), "beta");
  TField* gamma = add(new TIntegerField(ds), "Gamma");
  auto find = [&](const char* name) { return ds->GetFields().FindField(name); };
  EXPECT_EQ(find("ALPHA"), alpha);
  EXPECT_EQ(find("Beta"), beta);
  EXPECT_EQ(find("gamma"), gamma);
  EXPECT_EQ(find("Gamm"), nullptr);
  EXPECT_EQ(find(""), nullptr);
  auto* other = new TIntegerField(ds);
  other->SetFieldName("GAMMA");
  EXPECT_THROW(other->SetDataSet(ds), EDatabaseError) << "a name taken in another case";
  // The refused field is still owned by the dataset though it never joined its field list;
  // deleting it here takes it out of the owner as well.
  delete other;

  beta->SetFieldName("Delta");
  EXPECT_EQ(find("beta"), nullptr);
  EXPECT_EQ(find("DELTA"), beta);
  EXPECT_THROW(gamma->SetFieldName("delta"), EDatabaseError);
  EXPECT_EQ(find("Gamma"), gamma) << "a refused name leaves the old one";
  // The search for a clash must leave out the field itself, or a change of case alone would be
  // refused.
  beta->SetFieldName("delta");  // its own name in another case
  EXPECT_EQ(find("Delta"), beta);

  gamma->SetIndex(0);
  EXPECT_EQ(ds->GetFields().GetField(0), gamma);
  EXPECT_EQ(find("GAMMA"), gamma);
  EXPECT_EQ(find("alpha"), alpha);
  EXPECT_EQ(find("delta"), beta);

  delete alpha;
  EXPECT_EQ(find("alpha"), nullptr);
  TField* again = add(new TIntegerField(ds), "ALPHA");  // the name is free again
  EXPECT_EQ(find("Alpha"), again);
  EXPECT_EQ(find("delta"), beta);

  ds->GetFieldDefs()->Add("DELTA", ftString, 10);
  ds->GetFieldDefs()->Add("gamma", ftInteger);
  ds->GetFieldDefs()->Add("Alpha", ftInteger);
  ds->Open();
  // Numbers come from the order of the definitions, not of the fields. The fields now stand as
  // Gamma, delta, ALPHA, while the definitions run DELTA, gamma, Alpha and so give 1, 2 and 3.
  EXPECT_EQ(beta->GetFieldNo(), 1);
  EXPECT_EQ(gamma->GetFieldNo(), 2);
  EXPECT_EQ(again->GetFieldNo(), 3);
  EXPECT_EQ(ds->FieldByName("aLPHA"), again);
}

// Searches by name between every kind of change to the list, on short
// lists and on lists long enough to be searched through a name index,
// checked against a plain walk of the fields in order (the first field of
// a name counts, case ignored for ASCII letters).
TEST_F(FieldTest, NameSearchesFollowEveryChangeOnShortAndLongLists) {
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which a signed char could hold.
  auto fold = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (int fillers : {0, 3, 12, 14, 20, 40}) {
    SCOPED_TRACE(fillers);
    auto* set = new TVectorDataSet(nullptr);
    // The reference answer: it keeps no state between calls, so it cannot go stale the way an
    // index could.
    auto expected = [&](const std::string& name) -> TField* {
      for (TField* f : set->GetFields())
        if (fold(f->GetFieldName()) == fold(name)) return f;
      return nullptr;
    };
    auto add = [&](const std::string& name) {
      auto* f = new TIntegerField(set);
      f->SetFieldName(name);
      f->SetDataSet(set);
      return f;
    };
    // The probes mix names present from the start, names that appear or vanish along the way and
    // other spellings of them. A wrong hit therefore shows as well as a missed one.
    std::vector<std::string> probes = {"Key", "KEY", "other", "Renamed", "renamed", "late", "gone", "", "Fill0"};
    auto checkAll = [&](const char* step) {
      for (const std::string& p : probes)
        EXPECT_EQ(set->GetFields().FindField(p), expected(p)) << step << ": " << p;
      for (TField* f : set->GetFields())
        EXPECT_EQ(set->GetFields().FindField(fold(f->GetFieldName())), expected(f->GetFieldName())) << step;
    };
    for (int i = 0; i < fillers; ++i) add("Fill" + std::to_string(i));
    TField* key = add("Key");
    TField* gone = add("Gone");
    checkAll("made");  // the first search may build the index
    TField* late = add("LATE");
    checkAll("added after a search");
    // The new field is created before its name is refused, so it stays owned by the set without
    // being in the list, and goes when the set is deleted.
    EXPECT_THROW(add("late"), EDatabaseError) << "a taken name, other case";
    checkAll("refused add");
    key->SetFieldName("Renamed");
    checkAll("renamed");
    delete gone;
    checkAll("removed");
    // Moving the last field to the front shifts the places of those before it, so a remembered
    // position would now point at a different field.
    late->SetIndex(0);
    checkAll("moved");
    // A nameless field named after it joined, and the removal of a field
    // whose name changed while it was in the list.
    auto* unnamed = new TIntegerField(set);
    unnamed->SetDataSet(set);
    checkAll("nameless joined");
    // Until this step the probe "other" matches nothing; from here it must find this field despite
    // the different case.
    unnamed->SetFieldName("Other");
    checkAll("nameless named");
    // This field joined as "Key" and is now "Renamed", so the removal has to clear the entry under
    // its present name.
    delete key;
    checkAll("renamed one removed");
    delete set;
  }
}

// Persistent fields bind to the definition of their name whatever their
// order, their case or the definitions they leave out.
TEST_F(FieldTest, PersistentFieldsBindByNameInAnyOrder) {
  // The numbers stand in the order of the fields, and -1 marks a field whose name has no
  // definition. One such field makes the whole open fail, as with "B2" beside a valid "b".
  struct Case {
    std::vector<std::string> fields;
    std::vector<Integer> numbers;
  };
  const std::vector<Case> cases = {
      {{"a", "b", "c", "d"}, {1, 2, 3, 4}},
      {{"d", "c", "b", "a"}, {4, 3, 2, 1}},
      {{"b", "c", "d"}, {2, 3, 4}},
      {{"c", "a"}, {3, 1}},
      {{"a", "c", "b"}, {1, 3, 2}},
      {{"A", "b", "C"}, {1, 2, 3}},
      {{"b", "B2"}, {2, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields.size());
    auto* set = new TVectorDataSet(nullptr);
    // The definitions take numbers 1 to 4 in this order, so the fields c and a are expected to get
    // 3 and 1.
    for (const char* n : {"a", "b", "c", "d"}) set->GetFieldDefs()->Add(n, ftInteger);
    std::vector<TField*> made;
    for (const std::string& n : c.fields) {
      auto* f = new TIntegerField(set);
      f->SetFieldName(n);
      f->SetDataSet(set);
      made.push_back(f);
    }
    if (std::find(c.numbers.begin(), c.numbers.end(), -1) != c.numbers.end()) {
      EXPECT_THROW(set->Open(), EDatabaseError) << "a field without a definition";
    } else {
      set->Open();
      for (std::size_t i = 0; i < made.size(); ++i) EXPECT_EQ(made[i]->GetFieldNo(), c.numbers[i]) << c.fields[i];
    }
    delete set;
  }
}

TEST_F(FieldTest, PersistentFieldOfTheWrongTypeFailsTheOpen) {
  ds->GetFieldDefs()->Add("a", ftInteger);
  auto* f = new TStringField(ds);
  f->SetFieldName("a");
  f->SetDataSet(ds);
  try {
    ds->Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    // In the message, "expecting" gives the type of the persistent field and "actual" that of the
    // definition it was matched with by name.
    EXPECT_EQ(e.Message, "Type mismatch for field 'a', expecting: String actual: Integer");
  }
  EXPECT_FALSE(ds->GetActive());
}

}  // namespace
