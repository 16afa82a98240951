/*
 * Each test builds a source and a destination dataset through Make, puts a value in the source
 * field, copies it and reads the destination back. The cases cover plain values, raw VARBYTES data
 * and blobs with a matching or mismatched picture header.
 */
#include "engine/foundation/copy_field_value.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/db/field.h"
#include "platform/db/vector_dataset.h"

namespace {

// Two one-row datasets with a field each, the destination in insert state.
class CopyFieldValueTest : public ::testing::Test {
 protected:
  // Tests also call this by hand between cases. The pointers keep their old values, so a Make must
  // follow before the framework calls it again.
  void TearDown() override {
    delete src;
    delete dst;
  }
  void Make(TFieldType srcType, TFieldType dstType, Integer size = 0) {
    src = new TVectorDataSet(nullptr);
    dst = new TVectorDataSet(nullptr);
    src->GetFieldDefs()->Add("f", srcType, size);
    dst->GetFieldDefs()->Add("f", dstType, size);
    src->Open();
    dst->Open();
    src->Append();
    dst->Append();
  }
  TField* S() { return src->FieldByName("f"); }
  TField* D() { return dst->FieldByName("f"); }
  TVectorDataSet* src = nullptr;
  TVectorDataSet* dst = nullptr;
};

std::string PictureHeader(uint32_t length) {
  // The explicit length 4 is needed because the literal contains zero bytes. Read as little-endian
  // words it gives 1 and 256.
  std::string h("\x01\x00\x00\x01", 4);
  for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  return h;
}

TEST_F(CopyFieldValueTest, OrdinaryFieldsCopyByValueAndNull) {
  Make(ftInteger, ftInteger);
  S()->SetAsInteger(42);
  CopyFieldValue(S(), D());
  EXPECT_EQ(D()->GetAsInteger(), 42);
  // The destination still holds 42 here, so the copy has to overwrite a value with null.
  S()->Clear();
  CopyFieldValue(S(), D());
  EXPECT_TRUE(D()->IsNull());
}

TEST_F(CopyFieldValueTest, VarBytesCopyTheirRawData) {
  Make(ftVarBytes, ftVarBytes, 10);
  // SetData copies the whole data size: the length word and 10 bytes.
  const Byte raw[12] = {3, 0, 'a', 0, 'c'};
  S()->SetData(raw);
  CopyFieldValue(S(), D());
  EXPECT_EQ(D()->GetAsString(), S()->GetAsString());
  // The zero byte in the middle shows that the copy does not stop at a terminator.
  EXPECT_EQ(D()->GetAsString(), std::string("a\0c", 3));
}

TEST_F(CopyFieldValueTest, GraphicLosesThePictureHeaderButMemoIsCopiedWhole) {
  const std::string body = "picture bytes";
  const std::string withHeader = PictureHeader(static_cast<uint32_t>(body.size())) + body;

  Make(ftGraphic, ftBlob);
  S()->SetAsString(withHeader);
  CopyFieldValue(S(), D());
  EXPECT_EQ(D()->GetAsString(), body);
  TearDown();

  // A header whose length does not match is data, not a header.
  Make(ftGraphic, ftBlob);
  // The body has 13 bytes and the header says 3, so the copy must keep all 21 bytes.
  S()->SetAsString(PictureHeader(3) + body);
  CopyFieldValue(S(), D());
  EXPECT_EQ(D()->GetAsString(), PictureHeader(3) + body);
  TearDown();

  Make(ftMemo, ftMemo);
  S()->SetAsString(withHeader);
  CopyFieldValue(S(), D());
  EXPECT_EQ(D()->GetAsString(), withHeader);
}

}  // namespace
