// Byte fields in a database file, written through a table component and
// read back through it and through SQL: a VARBYTES value keeps its length,
// also when it ends in zero bytes; the record holds it as the file format
// describes (a 16-bit length, then the bytes, in n + 2 bytes); and the
// independent file checker reads the records the same way and refuses a
// length beyond the field. An index over byte fields orders its keys as
// SQLite orders BLOBs.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <random>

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

// Byte values with many common prefixes and duplicates, high and low bytes,
// some NULL, given in no order.
std::vector<std::optional<std::string>> MixedByteValues(size_t Count, size_t MaxLength) {
  const char alphabet[] = {'\0', '\x01', 'a', '\x7F', '\x80', '\xFF'};
  std::mt19937 random(20261213);
  std::vector<std::optional<std::string>> values;
  for (size_t i = 0; i < Count; ++i) {
    if (random() % 17 == 0) {
      values.emplace_back();
      continue;
    }
    std::string v(random() % (MaxLength + 1), '\0');
    for (char& c : v) c = alphabet[random() % sizeof alphabet];
    values.emplace_back(v);
  }
  return values;
}

// K of every row, in the order SQLite gives ORDER BY Column, K over the same
// rows (BLOBs: unsigned bytes, the shorter first on a common prefix).
std::vector<Integer> SqliteOrder(const std::vector<std::optional<std::string>>& V,
                                 const std::vector<std::optional<std::string>>& F, const char* Column) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE TABLE B (K INTEGER, V BLOB, F BLOB)", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO B VALUES (?, ?, ?)", -1, &insert, nullptr);
  for (size_t k = 0; k < V.size(); ++k) {
    sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(k));
    for (int column : {2, 3}) {
      const std::optional<std::string>& value = column == 2 ? V[k] : F[k];
      if (value) sqlite3_bind_blob(insert, column, value->data(), static_cast<int>(value->size()), SQLITE_TRANSIENT);
      else sqlite3_bind_null(insert, column);
    }
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  std::vector<Integer> order;
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, ("SELECT K FROM B ORDER BY " + std::string(Column) + ", K").c_str(), -1, &select, nullptr);
  while (sqlite3_step(select) == SQLITE_ROW) order.push_back(sqlite3_column_int(select, 0));
  sqlite3_finalize(select);
  sqlite3_close(db);
  return order;
}

// Indexes over a VARBYTES and a BYTES field of a file, one made by the
// table component and one by SQL, hold their keys in SQLite's BLOB order,
// as the index walk and ORDER BY show; the file checker finds the key order
// sound and finds two keys swapped on a leaf.
TEST(ByteFieldsOnDisk, IndexesOrderBytesAsSqliteOrdersBlobs) {
  const std::vector<std::optional<std::string>> v = MixedByteValues(700, 6);
  std::vector<std::optional<std::string>> f;
  for (const auto& value : v) {
    if (!value) f.emplace_back();
    else f.emplace_back((value->substr(0, 3) + std::string(3, '\0')).substr(0, 3));  // BYTES(3) is filled
  }
  TDiskDatabase db;
  db.Exec("CREATE TABLE B (K INTEGER, V VARBYTES(6), F BYTES(3))");
  auto t = db.Table("B");
  t->Open();
  for (size_t k = 0; k < v.size(); ++k) {
    t->Append();
    t->FieldByName("K")->SetAsInteger(static_cast<Integer>(k));
    if (v[k]) t->FieldByName("V")->SetAsString(*v[k]);
    if (f[k]) t->FieldByName("F")->SetAsString(*f[k]);
    t->Post();
  }
  t->Close();
  t->AddIndex("ByV", "V", 0);
  db.Exec("CREATE INDEX ByF ON B (F)");

  for (const char* column : {"V", "F"}) {
    SCOPED_TRACE(column);
    const std::vector<Integer> expected = SqliteOrder(v, f, column);
    t->SetIndexName(std::string("By") + column);
    t->Open();
    std::vector<Integer> walked;
    for (t->First(); !t->Eof(); t->Next()) walked.push_back(t->FieldByName("K")->GetAsInteger());
    t->Close();
    EXPECT_EQ(walked, expected);
    auto q = db.Query(std::string("SELECT K, ") + column + " FROM B ORDER BY " + column + ", K");
    q->Open();
    std::vector<Integer> sorted;
    for (; !q->Eof(); q->Next()) sorted.push_back(q->FieldByName("K")->GetAsInteger());
    EXPECT_EQ(sorted, expected);
  }
  db.Db->Close();

  const file_checker::TFileFacts facts = disk_test::CheckDatabaseContents(db.FileName);
  ASSERT_EQ(facts.Tables.size(), 1u);
  EXPECT_EQ(facts.Tables[0].Indexes, (std::vector<std::string>{"ByV", "ByF"}));
  // Swap the first two different keys of a leaf of ByV: a null byte, V's
  // 8 bytes, then the 6-byte record id.
  const size_t keySize = 1 + 8, entrySize = keySize + 6;
  std::vector<uint8_t> bytes = disk_test::ReadAll(db.FileName);
  bool swapped = false;
  for (const auto& [page, owner] : facts.Owners) {
    uint8_t* data = bytes.data() + facts.PageArea + page * facts.PageSize + 40;
    if (owner != "table 'B' index 'ByV'" || data[1] == 0 || swapped) continue;
    uint8_t* entries = data + 18 + disk_test::Le16(data + 16);
    for (size_t i = 0; i + 1 < disk_test::Le16(data + 14) && !swapped; ++i) {
      uint8_t* a = entries + i * entrySize;
      if (a[0] != 0 || std::memcmp(a, a + entrySize, keySize) == 0) continue;
      std::swap_ranges(a, a + entrySize, a + entrySize);
      swapped = true;
    }
  }
  ASSERT_TRUE(swapped);
  const file_checker::TFileFacts damaged = file_checker::CheckContents(bytes);
  const auto found = std::find_if(damaged.Problems.begin(), damaged.Problems.end(), [](const std::string& p) {
    return p.find("index 'ByV'") != std::string::npos && p.find("out of order") != std::string::npos;
  });
  EXPECT_NE(found, damaged.Problems.end()) << testing::PrintToString(damaged.Problems);
}

}  // namespace
