/*
 * Checks how keys are built from record buffers and ordered, by comparing encoded keys with
 * results worked out by hand or by plain number comparison. A small two-column fixture turns
 * values into a record, the record into a stored key, and the key goes to the comparisons. The
 * index definition must be filled before a key reference is built on it, since key size and column
 * order come from there. The last test sweeps integer types up to their limits and also checks the
 * page search against a linear scan.
 */
#include "engine/storage/btree_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_exception_test_util.h"
#include "engine/foundation/bits_array.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/field_def.h"
#include "engine/foundation/index_def.h"

namespace {

using engine_foundation::StoreLE;

using foundation_test::CodeOf;

// Holds the field and index definitions that the key references under test are built from. The
// fields stay the same for the whole test, while Columns replaces the index definition, so a test
// calls Columns first and then creates its reference.
struct TKeys {
  TABSFieldDefs Fields;
  TABSIndexDef Index;

  // N INTEGER, S VARCHAR(20).
  TKeys() {
    TABSFieldDef* n = Fields.AddCreated();
    n->Name = "N";
    n->SetDataType(aftInteger, 0);
    TABSFieldDef* s = Fields.AddCreated();
    s->Name = "S";
    s->SetDataType(aftString, 20);
    Fields.CalculateOffsets();
  }
  void Columns(std::initializer_list<TABSIndexColumn> Cols) {
    // Dropping the old columns first lets a loop over cases reuse one fixture; otherwise the
    // columns of the previous case would stay in front of the new ones.
    Index.SetColumnCount(0);
    for (const TABSIndexColumn& c : Cols) {
      Index.SetColumnCount(Index.GetColumnCount() + 1);
      Index.GetColumn(Index.GetColumnCount() - 1) = c;
    }
  }
  // A record; N < 0 and S "" stand for NULL.
  std::vector<Byte> Record(Integer N, const std::string& S) const {
    // The zero fill gives a NULL N a defined value of 0 and leaves no stray bytes after a short
    // string.
    std::vector<Byte> r(static_cast<size_t>(Fields.GetRecordBufferSize()), 0);
    // Null bits are numbered by field position: bit 0 is N, bit 1 is S, and a set bit means NULL.
    SetBitValue(N < 0, 0, r.data());
    SetBitValue(S.empty(), 1, r.data());
    if (N >= 0) StoreLE<int32_t>(r.data() + Fields.GetFieldDef(0)->BufferOffset, N);
    // The terminating zero is copied too, so a string of 20 characters fills the 21 bytes of the
    // field exactly.
    std::memcpy(r.data() + Fields.GetFieldDef(1)->BufferOffset, S.c_str(), S.size() + 1);
    return r;
  }
  std::vector<Byte> Key(const TABSRecordKeyRef& Ref, Integer N, const std::string& S) const {
    std::vector<Byte> k(static_cast<size_t>(Ref.GetKeySize()));
    Ref.BuildKey(Record(N, S).data(), k.data());
    return k;
  }
};

TEST(BTreeKey, PartsAreANullByteAndTheStoredValue) {
  TKeys t;
  t.Columns({{"N"}, {"S"}});
  TABSRecordKeyRef ref(&t.Index, &t.Fields);
  // N takes 5 bytes and S takes 22, so the key has 27 bytes and the part of S starts at offset 5.
  EXPECT_EQ(ref.GetKeySize(), (1 + 4) + (1 + 21));
  std::vector<Byte> k = t.Key(ref, 258, "ab");
  // 258 is 0x0102, stored low byte first as 2, 1, 0, 0. The zeros at offsets 0 and 5 are the null
  // bytes of the two parts.
  EXPECT_EQ(std::vector<Byte>(k.begin(), k.begin() + 8), (std::vector<Byte>{0, 2, 1, 0, 0, 0, 'a', 'b'}));
  std::vector<Byte> n = t.Key(ref, -1, "");
  EXPECT_EQ(n[0], 1);
  EXPECT_EQ(n[5], 1);
}

// Each row: the order (-1, 0, 1) of the first record against the second.
TEST(BTreeKey, OrderTable) {
  // Some rows tell the collation from a plain byte comparison: by bytes "ABC" would precede "abc"
  // and "ch" would precede "hz", the reverse of what is expected here. A negative number in a row
  // becomes NULL through Record, so the "null" rows need no flag of their own.
  TKeys t;
  struct {
    const char* name;
    std::initializer_list<TABSIndexColumn> cols;
    Integer n1;
    const char* s1;
    Integer n2;
    const char* s2;
    Integer order;
  } cases[] = {
      {"null first", {{"N"}}, -1, "x", 0, "x", -1},
      {"both null equal", {{"N"}}, -1, "x", -1, "y", 0},
      {"ascending", {{"N"}}, 5, "", 7, "", -1},
      {"descending", {{"N", true}}, 5, "", 7, "", 1},
      {"descending null last", {{"N", true}}, -1, "", 7, "", 1},
      {"case respected", {{"S"}}, 0, "abc", 0, "ABC", -1},
      {"case ignored", {{"S", false, true}}, 0, "abc", 0, "ABC", 0},
      {"collation ch after h", {{"S"}}, 0, "ch", 0, "hz", 1},
      {"descending only its column", {{"N"}, {"S", true}}, 1, "a", 2, "b", -1},
      {"second column decides", {{"N"}, {"S", true}}, 1, "a", 1, "b", 1},
  };
  for (const auto& c : cases) {
    t.Columns(c.cols);
    TABSRecordKeyRef ref(&t.Index, &t.Fields);
    // The temporary key vectors live until the end of the full expression, so the pointers from
    // data() stay valid during the comparison.
    EXPECT_EQ(ref.CompareKeys(t.Key(ref, c.n1, c.s1).data(), t.Key(ref, c.n2, c.s2).data()), c.order) << c.name;
  }
}

TEST(BTreeKey, EqualKeysOrderByRecordIdPageSignedThenSlot) {
  TKeys t;
  t.Columns({{"N"}});
  TABSRecordKeyRef ref(&t.Index, &t.Fields);
  std::vector<Byte> k = t.Key(ref, 1, "");
  // Lays out a record id as the reference stores it: the page number in bytes 0 to 3 and the slot
  // in bytes 4 and 5, low byte first.
  auto rid = [](Integer page, Word slot) {
    std::vector<Byte> r(6);
    StoreLE<int32_t>(r.data(), page);
    StoreLE<uint16_t>(r.data() + 4, slot);
    return r;
  };
  // Page -1 is stored as four 0xFF bytes, which a bytewise comparison would put after page 0.
  EXPECT_EQ(ref.CompareFull(k.data(), rid(-1, 9).data(), k.data(), rid(0, 0).data()), -1);
  // Read as signed, slot 0xFFFF would be -1 and sort before slot 1; the expected 1 holds it to
  // unsigned order.
  EXPECT_EQ(ref.CompareFull(k.data(), rid(3, 0xFFFF).data(), k.data(), rid(3, 1).data()), 1);
  EXPECT_EQ(ref.CompareFull(k.data(), rid(3, 1).data(), k.data(), rid(3, 1).data()), 0);
  EXPECT_EQ(ref.CompareFull(k.data(), nullptr, k.data(), rid(3, 1).data()), 0);  // keys only
}

TEST(BTreeKey, PrefixColumnTiesAreOrderedByTheFullValues) {
  TKeys t;
  t.Columns({{"S"}});
  // Four value bytes are kept, so a part is 1 null byte, 4 characters and 2 zero bytes, 7 in all.
  TABSRecordKeyRef ref(&t.Index, &t.Fields, {4});
  EXPECT_TRUE(ref.HasPrefixColumns());
  EXPECT_EQ(ref.GetKeySize(), 4 + 3);
  // Records by record id page number.
  std::map<Integer, std::string> records = {{1, "abcdZ"}, {2, "abcdA"}};
  auto rid = [](Integer page) {
    std::vector<Byte> r(6, 0);
    StoreLE<int32_t>(r.data(), page);
    return r;
  };
  std::vector<Byte> k1 = t.Key(ref, 0, records[1]), k2 = t.Key(ref, 0, records[2]);
  EXPECT_EQ(ref.CompareKeys(k1.data(), k2.data()), 0);  // the prefixes tie
  // With tied prefixes and no reader set, the full values cannot be had, so the comparison raises
  // instead of falling back to the record ids.
  EXPECT_EQ(CodeOf([&] { ref.CompareFull(k1.data(), rid(1).data(), k2.data(), rid(2).data()); }), 20170);
  ref.SetFullKeyReader([&](const Byte* Ref, Byte* FullKey) {
    auto it = records.find(engine_foundation::LoadLE<int32_t>(Ref));
    if (it == records.end()) return false;
    ref.BuildFullKey(t.Record(0, it->second).data(), FullKey);
    return true;
  });
  // The result is 1 although page 1 is below page 2: "abcdZ" against "abcdA" decides before the
  // record ids are looked at.
  EXPECT_EQ(ref.CompareFull(k1.data(), rid(1).data(), k2.data(), rid(2).data()), 1);
  // Page 9 has no record, so the reader returns false, which raises the same error as having no
  // reader.
  EXPECT_EQ(CodeOf([&] { ref.CompareFull(k1.data(), rid(1).data(), k2.data(), rid(9).data()); }), 20170);
}

TEST(BTreeKey, DescriptorErrors) {
  TKeys t;
  t.Columns({{"Missing"}});
  try {
    TABSRecordKeyRef ref(&t.Index, &t.Fields);
    // Reached only when the constructor did not raise, which would otherwise pass unnoticed.
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.Message, "Cannot find index field 'Missing' - Native error: 20043");
  }
  EXPECT_EQ(CodeOf([&] { TABSRecordKeyRef ref(nullptr, &t.Fields); }), 20044);
  EXPECT_EQ(CodeOf([&] { TABSRecordKeyRef ref(&t.Index, nullptr); }), 20045);
}

TEST(BTreeKey, PageKeysCompareAsSignedIntegersAndIgnoreTheUsage) {
  TABSPageKeyRef ref;
  Byte a[4], b[4], u1[2] = {1, 0}, u2[2] = {9, 0};
  StoreLE<int32_t>(a, -1);
  StoreLE<int32_t>(b, 1);
  // The first byte of -1 is 0xFF and that of 1 is 0x01, so a bytewise comparison would give the
  // opposite order.
  EXPECT_EQ(ref.CompareKeys(a, b), -1);
  EXPECT_EQ(ref.CompareFull(b, u1, b, u2), 0);
  // A page key has no null byte: 4 bytes of page number plus 2 of used count.
  EXPECT_EQ(ref.GetLeafEntrySize(), 6);
}

}  // namespace

namespace {

// A record of one column of Type holding Value (NULL when Null), stored in
// the column's own width.
std::vector<Byte> IntegerRecord(const TABSFieldDefs& Fields, Int64 Value, bool Null) {
  std::vector<Byte> r(static_cast<size_t>(Fields.GetRecordBufferSize()), 0);
  const TABSFieldDef& f = *Fields.GetFieldDef(0);
  SetBitValue(Null, 0, r.data());
  Byte* at = r.data() + f.BufferOffset;
  // The cast to the unsigned type of the same width keeps the low bits, so -128 in one byte
  // becomes 0x80, the same pattern a signed column holds.
  switch (f.BufferDataSize) {
    case 1: StoreLE<uint8_t>(at, static_cast<uint8_t>(Value)); break;
    case 2: StoreLE<uint16_t>(at, static_cast<uint16_t>(Value)); break;
    case 4: StoreLE<uint32_t>(at, static_cast<uint32_t>(Value)); break;
    default: StoreLE<uint64_t>(at, static_cast<uint64_t>(Value)); break;
  }
  return r;
}

}  // namespace

// A key of one integer column compares its two values directly; the order
// is that of the numbers (NULL first, reversed on a descending column),
// whatever the width and sign of the column, also over zero columns and
// as the first column of a longer key.
TEST(BTreeKey, KeysOfOneIntegerColumnOrderAsTheirNumbers) {
  // The limits of each type expose a wrong width or sign: 255 read as a signed byte, for example,
  // would sort below 0.
  const struct {
    TABSAdvancedFieldType Type;
    Int64 Low, High;
  } types[] = {
      {aftShortInt, -128, 127},       {aftSmallInt, -32768, 32767},
      {aftInteger, INT32_MIN, INT32_MAX}, {aftLargeInt, INT64_MIN, INT64_MAX},
      {aftByte, 0, 255},              {aftWord, 0, 65535},
      {aftCardinal, 0, 4294967295LL}, {aftDate, -5, 800000},
  };
  for (const auto& t : types) {
    SCOPED_TRACE(static_cast<int>(t.Type));
    TABSFieldDefs fields;
    TABSFieldDef* f = fields.AddCreated();
    f->Name = "N";
    f->SetDataType(t.Type, 0);
    TABSFieldDef* g = fields.AddCreated();
    g->Name = "G";
    g->SetDataType(aftInteger, 0);
    fields.CalculateOffsets();
    // For the unsigned types Low is 0, so 0 and 1 occur twice; these duplicates also test ties and
    // the search among equal keys.
    const std::vector<std::pair<Int64, bool>> values = {
        {0, true}, {t.Low, false}, {t.Low + 1, false}, {0, false}, {1, false}, {t.High - 1, false}, {t.High, false}};
    for (bool descending : {false, true}) {
      TABSIndexDef one, two;
      one.SetColumnCount(1);
      one.GetColumn(0) = {"N", descending};
      two.SetColumnCount(2);
      two.GetColumn(0) = {"N", descending};
      two.GetColumn(1) = {"G"};
      // The same column is tested as the whole key and as the first of two, so both ways of
      // comparing must give the same order.
      TABSRecordKeyRef alone(&one, &fields), first(&two, &fields);
      for (const auto& a : values)
        for (const auto& b : values) {
          // Exactly one NULL puts that side first, two NULLs tie, and otherwise the numbers
          // decide.
          const Integer expected =
              (a.second != b.second) ? (a.second ? -1 : 1)
                                     : (a.second || a.first == b.first ? 0 : (a.first < b.first ? -1 : 1));
          const Integer sign = descending ? -expected : expected;
          std::vector<Byte> ka(static_cast<size_t>(alone.GetKeySize())), kb(ka.size());
          alone.BuildKey(IntegerRecord(fields, a.first, a.second).data(), ka.data());
          alone.BuildKey(IntegerRecord(fields, b.first, b.second).data(), kb.data());
          EXPECT_EQ(alone.CompareKeys(ka.data(), kb.data()), sign) << a.first << " " << b.first;
          EXPECT_EQ(alone.CompareKeys(ka.data(), kb.data(), 1), sign);
          // With no columns to compare, any two keys tie.
          EXPECT_EQ(alone.CompareKeys(ka.data(), kb.data(), 0), 0);
          std::vector<Byte> la(static_cast<size_t>(first.GetKeySize())), lb(la.size());
          first.BuildKey(IntegerRecord(fields, a.first, a.second).data(), la.data());
          first.BuildKey(IntegerRecord(fields, b.first, b.second).data(), lb.data());
          EXPECT_EQ(first.CompareKeys(la.data(), lb.data(), 1), sign);
        }
      if (descending) continue;
      // The values in key order, as entries of a page (key, then a
      // reference): the search finds the first not below each value.
      std::vector<std::pair<Int64, bool>> sorted = values;
      std::sort(sorted.begin(), sorted.end(), [](const auto& A, const auto& B) {
        // Two NULLs yield false both ways, as the strict ordering of std::sort requires.
        return A.second != B.second ? A.second : (!A.second && A.first < B.first);
      });
      const Integer entrySize = alone.GetKeySize() + RecordIdSize;
      // The filler stays in the reference bytes after each key, so a search that read past the key
      // would meet 0xEE there.
      std::vector<Byte> page(sorted.size() * static_cast<size_t>(entrySize), 0xEE);
      for (size_t i = 0; i < sorted.size(); ++i)
        alone.BuildKey(IntegerRecord(fields, sorted[i].first, sorted[i].second).data(),
                       page.data() + i * static_cast<size_t>(entrySize));
      const Integer count = static_cast<Integer>(sorted.size());
      for (const auto& v : values) {
        std::vector<Byte> k(static_cast<size_t>(alone.GetKeySize()));
        alone.BuildKey(IntegerRecord(fields, v.first, v.second).data(), k.data());
        Integer expected = 0;
        // Steps over entries below the value; a NULL stops at 0 because it sorts first. For the
        // byte type the order is NULL, 0, 0, 1, 1, 254, 255, so value 1 gives 3, the first of its
        // duplicates.
        while (expected < count && !v.second && (sorted[expected].second || sorted[expected].first < v.first))
          ++expected;
        EXPECT_EQ(alone.LowerBound(page.data(), entrySize, 0, count, k.data(), 1), expected) << v.first;
        // The qualified name calls the base class search instead of the override; both must find
        // the same entry.
        EXPECT_EQ(alone.TABSBTreeKeyRef::LowerBound(page.data(), entrySize, 0, count, k.data(), 1), expected);
        // A search from entry 2 cannot answer below 2, even when the first match lies earlier.
        EXPECT_EQ(alone.LowerBound(page.data(), entrySize, 2, count, k.data(), 1), std::max<Integer>(2, expected));
        EXPECT_EQ(alone.LowerBound(page.data(), entrySize, 0, count, k.data(), 0), 0);
      }
    }
  }
}
