/*
 * Checks the fast record sort against a plain stable sort that uses the comparer directly. One set
 * of random records is built from a few distinct values per field, then sorted under several index
 * definitions chosen by encoded key width and column type. Both sides produce lists of record
 * numbers, so a wrong order among equal keys fails as surely as a wrong order of values.
 */
#include "engine/storage/record_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "engine/foundation/record_buffer.h"
#include "engine/storage/storage_test_support.h"

namespace {

using storage_test::AddField;
using storage_test::AddIndex;

// T must have the field's stored width, as sizeof Value bytes are written at its offset.
template <class T>
void Put(std::vector<Byte>& Record, const TABSFieldDef& F, T Value) {
  std::memcpy(Record.data() + F.BufferOffset, &Value, sizeof Value);
}

// SortedRecordOrder against the comparer it stands for: every key kind it
// takes apart (a key of bytes in one word, in two, in four, and keys
// compared column by column: text, wide keys, floats), with NULLs, descending
// and case-insensitive columns, and many equal keys whose order must stay.
TEST(SortedRecordOrder, OrdersAsTheComparerWithEqualKeysInTheirOrder) {
  TABSFieldDefs f;
  AddField(f, "SI", aftSmallInt);
  AddField(f, "I", aftInteger);
  AddField(f, "LI", aftLargeInt);
  AddField(f, "D", aftDate);
  AddField(f, "DT", aftDateTime);
  AddField(f, "L", aftLogical);
  AddField(f, "W", aftWord);
  AddField(f, "F", aftFloat);
  AddField(f, "S", aftString, 8);
  // Has to follow the last AddField and precede the records and comparers, which both rely on the
  // offsets.
  f.CalculateOffsets();
  TABSIndexDefs defs;
  struct TCase {
    const char* Name;
    std::vector<std::tuple<const char*, bool, bool>> Columns;  // field, descending, case-insensitive
  };
  // Encoded widths, counting a NULL byte per column, are 3 + 5 = 8, 9 + 5 = 14, 9 + 9 + 2 + 3 = 23
  // and 4 * 9 = 36, which land on either side of the limits 8, 16 and 32.
  const TCase cases[] = {
      {"one word", {{"SI", true, false}, {"D", true, false}}},
      {"two words", {{"LI", false, false}, {"I", true, false}}},
      {"four words", {{"DT", false, false}, {"LI", true, false}, {"L", false, false}, {"W", true, false}}},
      {"too wide for words", {{"DT", false, false}, {"LI", true, false}, {"LI", false, false}, {"DT", true, false}}},
      {"text", {{"S", false, true}, {"I", false, false}}},
      {"text descending", {{"I", false, false}, {"S", true, false}}},
      {"float", {{"F", true, false}}},
  };
  // A fixed seed gives the same records on each run, so a failure can be repeated.
  std::mt19937 rng(11);
  const Integer size = f.GetRecordBufferSize();
  std::vector<std::vector<Byte>> records;
  const char* texts[] = {"ab", "AB", "b", "Ab", "", "ba", "a"};
  // The first case has at most 8 * 5 = 40 distinct keys, NULL included, so 3000 records are bound
  // to hold many ties.
  for (Integer n = 0; n < 3000; ++n) {
    std::vector<Byte> r(static_cast<size_t>(size), 0);
    auto field = [&](const char* Name) -> const TABSFieldDef& { return *f.GetFieldDef(f.IndexOf(Name)); };
    // Few distinct values, so that many keys are equal.
    Put<int16_t>(r, field("SI"), static_cast<int16_t>(static_cast<Integer>(rng() % 7) - 3));
    Put<int32_t>(r, field("I"), static_cast<int32_t>(rng() % 5) - 2 + (rng() % 9 == 0 ? -2000000000 : 0));
    // Multiples of 2^40 from -2 to 2: the low 40 bits are all zero, so only the high bytes and the
    // sign can order them.
    Put<int64_t>(r, field("LI"), static_cast<int64_t>(rng() % 5) * (Int64{1} << 40) - (Int64{1} << 41));
    Put<int32_t>(r, field("D"), 730000 + static_cast<int32_t>(rng() % 4));
    Put<int32_t>(r, field("DT"), 730000 + static_cast<int32_t>(rng() % 3));
    const int32_t ms = static_cast<int32_t>(rng() % 3) * 1000;
    std::memcpy(r.data() + field("DT").BufferOffset + 4, &ms, 4);
    Put<int16_t>(r, field("L"), static_cast<int16_t>(rng() % 3 == 0 ? -1 : rng() % 2 ? 0 : 1));
    // 60000 is above the signed 16-bit limit of 32767 and would sort first if the field were read
    // as signed.
    Put<uint16_t>(r, field("W"), static_cast<uint16_t>(rng() % 3 * 30000));
    Put<double>(r, field("F"), rng() % 4 == 0 ? -0.0 : static_cast<double>(rng() % 5) - 2.5);
    const char* t = texts[rng() % 7];
    // No terminator is copied; the zero-filled buffer supplies the rest of the field.
    std::memcpy(r.data() + field("S").BufferOffset, t, std::strlen(t));
    for (Integer k = 0; k < f.GetCount(); ++k) SetRecordFieldNull(r.data(), k, rng() % 6 == 0);
    records.push_back(std::move(r));
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TABSIndexDef* def = AddIndex(defs, c.Name, {});
    def->SetColumnCount(static_cast<Integer>(c.Columns.size()));
    for (size_t k = 0; k < c.Columns.size(); ++k) {
      TABSIndexColumn& column = def->GetColumn(static_cast<Integer>(k));
      std::tie(column.FieldName, column.Descending, column.CaseInsensitive) = c.Columns[k];
    }
    // Built only once the columns are filled in, because the constructor copies them.
    const TABSRecordKeyComparer key(*def, f);
    std::vector<Cardinal> expected(records.size());
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<Cardinal>(i);
    // Starting from ascending row numbers, a stable sort leaves ties ascending, which is what the
    // row tie-break in SortedRecordOrder must reproduce.
    std::stable_sort(expected.begin(), expected.end(),
                     [&](Cardinal a, Cardinal b) { return key.Compare(records[a].data(), records[b].data()) < 0; });
    const std::vector<Cardinal> got = SortedRecordOrder(
        key, static_cast<Int64>(records.size()), [&](Int64 i) { return records[static_cast<size_t>(i)].data(); });
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
