/*
 * Writes wide text into dataset fields and reads it back, to show which route the access functions
 * take for a field: UTF-16, the ANSI code page, or the field's own wide interface. The fixture
 * opens a dataset with one field per case and leaves a new record in edit, so values can be set at
 * once. Fields that need no record are built directly, without a dataset.
 */
#include "unicode/wide_field_access.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/db/binary_field.h"
#include "platform/db/string_field.h"
#include "platform/db/vector_dataset.h"

namespace {

// A field that answers wide access itself.
class TOwnWideField : public TStringField, public IWideStringField {
 public:
  explicit TOwnWideField(TComponent* AOwner) : TStringField(AOwner) {}
  // The 1250 code page has no U+263A, so getting it back proves the value did not pass through
  // AsString.
  WideString Stored = u"\u263A";
  WideString GetAsWideString() const override { return Stored; }
  void SetAsWideString(const WideString& Value) override { Stored = Value; }
  WideString GetWideDisplayText() const override { return u"display " + Stored; }
  WideString GetWideEditText() const override { return u"edit " + Stored; }
};

class WideFieldAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    ds = std::make_unique<TVectorDataSet>(nullptr);
    // The definitions must be there before Open, which makes the fields from them; Append then
    // starts a record that accepts values.
    ds->GetFieldDefs()->Add("ansi", ftString, 20);
    ds->GetFieldDefs()->Add("wide", ftWideString, 20);
    ds->GetFieldDefs()->Add("memo", ftMemo);
    ds->Open();
    ds->Append();
    ansi = ds->FieldByName("ansi");
    wide = ds->FieldByName("wide");
    memo = ds->FieldByName("memo");
  }
  std::unique_ptr<TVectorDataSet> ds;
  TField* ansi = nullptr;
  TField* wide = nullptr;
  TField* memo = nullptr;
};

}  // namespace

TEST_F(WideFieldAccess, ValuesKeepTheirCharactersWhereTheFieldCan) {
  // A wide field keeps characters outside the ANSI code page.
  SetWideFieldValue(wide, u"\u0159 \u263A");
  EXPECT_EQ(GetWideFieldValue(wide), u"\u0159 \u263A");
  EXPECT_EQ(GetWideFieldDisplayText(wide), u"\u0159 \u263A");
  EXPECT_EQ(GetWideFieldEditText(wide), u"\u0159 \u263A");
  // An ANSI field stores the 1250 form.
  SetWideFieldValue(ansi, u"\u0159 \u263A");
  // U+0159 has the 1250 byte F8 and survives the round trip; U+263A has none and stays "?" from
  // here on.
  EXPECT_EQ(ansi->GetAsString(), "\xF8 ?");
  EXPECT_EQ(GetWideFieldValue(ansi), u"\u0159 ?");
  SetWideFieldValue(memo, u"z\u00E1pas");
  EXPECT_EQ(memo->GetAsString(), "z\xE1pas");
  EXPECT_EQ(GetWideFieldValue(memo), u"z\u00E1pas");
  // Null wide field: empty.
  wide->Clear();
  EXPECT_EQ(GetWideFieldValue(wide), u"");
}

TEST_F(WideFieldAccess, TextHandlersAndOwnWideAccessTakePrecedence) {
  SetWideFieldValue(wide, u"\u0159");
  // The two answers differ so the test sees which DisplayText flag was passed; the value read
  // further down bypasses the handler.
  wide->OnGetText = [](TField*, AnsiString& Text, bool DisplayText) { Text = DisplayText ? "D" : "E"; };
  EXPECT_EQ(GetWideFieldDisplayText(wide), u"D");
  EXPECT_EQ(GetWideFieldEditText(wide), u"E");
  EXPECT_EQ(GetWideFieldValue(wide), u"\u0159");

  TOwnWideField own(nullptr);
  EXPECT_EQ(GetWideFieldValue(&own), u"\u263A");
  SetWideFieldValue(&own, u"\u0161");
  EXPECT_EQ(own.Stored, u"\u0161");
  EXPECT_EQ(GetWideFieldDisplayText(&own), u"display \u0161");
  EXPECT_EQ(GetWideFieldEditText(&own), u"edit \u0161");
}

TEST(WideFieldBlobLike, BlobsAndWideMemosMappedAsStrings) {
  TMemoField memo(nullptr);
  TStringField text(nullptr);
  TWideStringField wide(nullptr);
  EXPECT_TRUE(FieldIsBlobLike(&memo));
  EXPECT_FALSE(FieldIsBlobLike(&text));
  wide.SetSize(100);
  EXPECT_FALSE(FieldIsBlobLike(&wide));
  // Same object and class as before, so the size alone turns the answer.
  wide.SetSize(0x7FFFFFFF);
  EXPECT_TRUE(FieldIsBlobLike(&wide));
}
