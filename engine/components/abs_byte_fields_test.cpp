// Byte fields in a database file, written through a table component and
// read back through it and through SQL: a VARBYTES value keeps its length,
// also when it ends in zero bytes; the record holds it as the file format
// describes (a 16-bit length, then the bytes, in n + 2 bytes); and the
// independent file checker reads the records the same way and refuses a
// length beyond the field.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/components/components_test_support.h"
#include "engine/storage/disk/disk_test_support.h"
#include "tools/file_checker/file_checker.h"

namespace {

using components_test::TDiskDatabase;

const std::vector<std::pair<Integer, std::string>> kValues = {
    {1, std::string("AB\0\0", 4)}, {2, ""}, {3, "0123456789"}, {4, std::string(1, '\0')}};

TEST(ByteFieldsOnDisk, VarBytesKeepTheirLengthInTheLayoutTheCheckerReads) {
  TDiskDatabase db;
  db.Exec("CREATE TABLE B (K INTEGER, V VARBYTES(10), F BYTES(4))");
  {
    auto t = db.Table("B");
    t->Open();
    for (const auto& [k, v] : kValues) {
      t->Append();
      t->FieldByName("K")->SetAsInteger(k);
      t->FieldByName("V")->SetAsString(v);
      t->FieldByName("F")->SetAsString("xy");
      t->Post();
    }
  }
  {
    auto t = db.Table("B");
    t->Open();
    std::vector<std::string> read;
    for (t->First(); !t->Eof(); t->Next()) read.push_back(t->FieldByName("V")->GetAsString());
    EXPECT_EQ(read, (std::vector<std::string>{std::string("AB\0\0", 4), "", "0123456789", std::string(1, '\0')}));
    auto q = db.Query("SELECT K, V, F FROM B WHERE K = 1");
    q->Open();
    EXPECT_EQ(q->FieldByName("V")->GetAsString(), std::string("AB\0\0", 4));
    EXPECT_EQ(q->FieldByName("F")->GetAsString(), std::string("xy\0\0", 4));
  }
  db.Db->Close();

  const file_checker::TFileFacts facts = disk_test::CheckDatabaseContents(db.FileName);
  ASSERT_EQ(facts.Tables.size(), 1u);
  const file_checker::TTableFacts& table = facts.Tables[0];
  // Null bitmap, K, V's length word and 10 bytes, F's 4 bytes.
  EXPECT_EQ(table.RecordSize, 1u + 4 + (2 + 10) + 4);
  EXPECT_EQ(table.StoredRecords, 4);
  ASSERT_FALSE(table.RecordPages.empty());
  std::vector<uint8_t> bytes = disk_test::ReadAll(db.FileName);
  uint8_t* first = bytes.data() + facts.PageArea + *table.RecordPages.begin() * facts.PageSize + 40 +
                   (table.RecordsPerPage + 7) / 8;
  std::map<Integer, std::string> stored;
  for (uint32_t s = 0; s < 4; ++s) {
    const uint8_t* rec = first + s * table.RecordSize;
    stored[static_cast<Integer>(disk_test::Le32(rec + 1))] =
        std::string(reinterpret_cast<const char*>(rec + 7), disk_test::Le16(rec + 5));
  }
  for (const auto& [k, v] : kValues) EXPECT_EQ(stored[k], v) << "row " << k;

  // A length word beyond VARBYTES(10) is a damaged record.
  first[5] = 11;
  const file_checker::TFileFacts damaged = file_checker::CheckContents(bytes);
  const auto found = std::find_if(damaged.Problems.begin(), damaged.Problems.end(), [](const std::string& p) {
    return p.find("field 'V' holds 11 bytes of VARBYTES(10)") != std::string::npos;
  });
  EXPECT_NE(found, damaged.Problems.end()) << testing::PrintToString(damaged.Problems);
}

}  // namespace
