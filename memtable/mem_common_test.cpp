/*
 * Checks record layout, slot and id bookkeeping, block ownership, locale packing, attachment
 * limits and the field list. The tests that touch records lay out a field list first, since
 * offsets, blob slots and the record size come from that step, and only then allocate, append,
 * copy or move records. They read the results back through raw slots and handles, so they pin the
 * byte layout as well as the behaviour. Each test builds its own stores or tables and shares no
 * state with the others.
 */
#include "memtable/mem_common.h"

#include <gtest/gtest.h>

#include "memtable/mem_field_list.h"
#include "memtable/mem_table.h"
#include "memtable/mem_test_support.h"

using namespace memtable;

namespace {

// Numbers the names from 1, so the field called f2 is the one that FieldOffset(2) or BlobSlot(row,
// 2) addresses.
std::vector<TzrkLayoutField> Fields(std::initializer_list<std::pair<TFieldType, Integer>> l) {
  std::vector<TzrkLayoutField> out;
  int i = 0;
  for (auto [type, size] : l) {
    const std::string name = "f" + std::to_string(++i);
    out.push_back({name, name, type, size, nullptr});
  }
  return out;
}

TEST(MemRecordStore, LaysOutInlineValuesThenCalcBookmarksAndBlobSlots) {
  struct Case {
    TzrkPerformance Performance;
    Integer StringSize;
    Integer InlineBytes;  // = calculated area start
    Integer BlobCount;
  };
  // Integer, String(n), Smallint: flag + value each, or a 5-byte blob slot.
  const Case cases[] = {
      {mtpfFast, 50, 5 + 52 + 3, 0},  {mtpfBalanced, 50, 5 + 3, 1}, {mtpfSmall, 50, 5 + 3, 1},
      {mtpfBalanced, 12, 5 + 14 + 3, 0}, {mtpfBalanced, 13, 5 + 3, 1}, {mtpfFast, 13, 5 + 15 + 3, 0},
  };
  for (const Case& c : cases) {
    TzrkCommon store(nullptr);
    // The mode has to be set before the layout, because it helps decide whether the string stays
    // inline or gets a blob slot.
    store.SetPerformance(c.Performance);
    store.LayOutRecords(Fields({{ftInteger, 0}, {ftString, c.StringSize}, {ftSmallint, 0}}), 7, nullptr);
    SCOPED_TRACE(std::to_string(c.Performance) + " String(" + std::to_string(c.StringSize) + ")");
    EXPECT_EQ(store.CalcStart(), c.InlineBytes);
    // The 7 bytes of calculated fields are followed by 8 bytes of bookmarks. For mtpfBalanced and
    // String(50) the areas start at 8, 15 and 23, and the one 5-byte slot makes DataSize 28.
    EXPECT_EQ(store.BookmarkStart(), c.InlineBytes + 7);
    EXPECT_EQ(store.BlobStart(), c.InlineBytes + 7 + 8);
    EXPECT_EQ(store.BlobCount(), c.BlobCount);
    EXPECT_EQ(store.DataSize(), c.InlineBytes + 7 + 8 + 5 * c.BlobCount);
    EXPECT_EQ(store.RecordSize(), store.DataSize() + kHeaderSize);
    EXPECT_EQ(store.FieldOffset(1), 0);
    // In mtpfBalanced the limit lies between 12 and 13: String(12) takes 12 characters, a
    // terminator and a flag, 14 bytes inline, while String(13) moves out. mtpfFast keeps even 50
    // inline.
    EXPECT_EQ(store.FieldOutOfLine(2), c.BlobCount == 1);
    EXPECT_EQ((store.FieldFlags(2) & kFieldCompressed) != 0, c.BlobCount == 1 && c.Performance == mtpfSmall);
    if (c.BlobCount) {
      EXPECT_EQ(store.FieldOffset(2), store.BlobStart());
    }
  }
}

TEST(MemRecordStore, ValueSizesFollowTheFieldTypes) {
  TzrkCommon store(nullptr);
  store.LayOutRecords(Fields({{ftString, 10}, {ftBoolean, 0}, {ftFloat, 0}, {ftDate, 0}, {ftBCD, 4},
                              {ftBytes, 6}, {ftVarBytes, 6}, {ftWideString, 5}, {ftGuid, 38}, {ftTimeStamp, 0},
                              {ftLargeint, 0}, {ftMemo, 0}}),
                      0, nullptr);
  // Value bytes without the flag, for the eleven inline fields only; the memo at the end is
  // checked separately.
  const Integer sizes[] = {11, 2, 8, 8, 34, 6, 8, 14, 39, 16, 8};
  Integer offset = 0;
  for (Integer i = 0; i < 11; ++i) {
    EXPECT_EQ(store.FieldOffset(i + 1), offset) << i;
    // The added byte is the flag: f2 starts at 0 + 11 + 1 = 12 and f3 at 12 + 2 + 1 = 15.
    offset += sizes[i] + 1;
  }
  EXPECT_TRUE(store.FieldOutOfLine(12));  // a memo always lives in a blob slot
}

TEST(MemRecordStore, RefusesUnsupportedTypesNoFieldsAndTooManyFields) {
  TzrkCommon store(nullptr);
  try {
    store.LayOutRecords({{"v", "v", ftVariant, 0, nullptr}}, 0, nullptr);
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_EQ(e.Message, "Fielddef v (v) Datatype 32 not supported.");
  }
  EXPECT_THROW(store.LayOutRecords({}, 0, nullptr), EMemTableError);
  // One field over the limit of 256. All entries are named x, so the accepted case below also
  // shows that the layout takes duplicate names.
  std::vector<TzrkLayoutField> many(257, TzrkLayoutField{"x", "x", ftInteger, 0, nullptr});
  EXPECT_THROW(store.LayOutRecords(many, 0, nullptr), EMemTableError);
  many.resize(256);
  EXPECT_NO_THROW(store.LayOutRecords(many, 0, nullptr));
}

TEST(MemRecordStore, FreedSlotsAreReusedWithNewUniqueIds) {
  TzrkCommon store(nullptr);
  store.LayOutRecords(Fields({{ftInteger, 0}}), 0, nullptr);
  std::vector<PzrkRecord> rows;
  for (int i = 0; i < 5; ++i) {
    rows.push_back(store.AllocRecord());
    store.AppendRow(rows.back());
  }
  EXPECT_EQ(RecIdOf(rows[2]), 2);
  EXPECT_EQ(UniqueIdOf(rows[4]), 4);
  // The row leaves the row list before its record is freed, so the list never holds a freed
  // record.
  store.DeleteRow(rows[2]);
  store.FreeRecord(rows[2], true, true);
  PzrkRecord fresh = store.AllocRecord();
  // A reused slot must not show its former numbers; they stay -1 until the record is appended.
  EXPECT_EQ(RecNoOf(fresh), -1);
  EXPECT_EQ(RecIdOf(fresh), -1);
  EXPECT_EQ(UniqueIdOf(fresh), -1);
  EXPECT_EQ(TransLevelOf(fresh), -1);
  store.AppendRow(fresh);
  // The record id is the freed slot's number, 2, but the unique id goes on from 4 to 5, so a
  // bookmark to the deleted row cannot match the new one.
  EXPECT_EQ(RecIdOf(fresh), 2);
  EXPECT_EQ(UniqueIdOf(fresh), 5);
  EXPECT_EQ(store.RowCount(), 5);
  EXPECT_TRUE(IsStored(fresh));

  const uint32_t oldId = store.GetDataId();
  const uint32_t firstHandle = SelfOf(rows[0]);
  store.Empty();
  EXPECT_NE(store.GetDataId(), oldId);
  EXPECT_LE(store.GetDataId(), 1u << 30);
  EXPECT_EQ(store.RowCount(), 0);
  EXPECT_EQ(store.RecordOfHandle(firstHandle), nullptr);  // a stale handle names nothing
}

TEST(MemRecordStore, BookmarkCounterLimitRaisesOnlyForNewSlots) {
  TzrkCommon store(nullptr);
  store.LayOutRecords(Fields({{ftInteger, 0}}), 0, nullptr);
  // Just below the largest signed 32-bit value, 2147483647, so the range check fires before the
  // counter could wrap.
  store.SetNextUniqueId(2147483599);
  PzrkRecord r = store.AllocRecord();
  try {
    store.AppendRow(r);
    FAIL();
  } catch (const EMemTableFatalError& e) {
    EXPECT_EQ(e.Message, "Bookmark counter is out of range. Please close and reopen table.");
  }
  EXPECT_EQ(store.Row(0), r);  // already stored
  store.DeleteRow(r);
  EXPECT_NO_THROW(store.AppendRow(r));  // a reused slot does not check
}

TEST(MemRecordStore, CopiesAndMovesDuplicateOrHandOverBlocks) {
  TzrkCommon store(nullptr);
  store.SetPerformance(mtpfBalanced);
  store.LayOutRecords(Fields({{ftInteger, 0}, {ftString, 40}}), 0, nullptr);
  PzrkRecord row = store.AllocRecord();
  Byte* slot = store.BlobSlot(row, 2);
  // A blob slot is one flag byte followed by a 4-byte block handle, hence the + 1 in the handle
  // reads and writes below.
  slot[0] = kValuePresent;
  // The length 4 includes the terminating zero, which the string comparison further down relies
  // on.
  StoreU32(slot + 1, store.NewBlock(reinterpret_cast<const Byte*>("abc"), 4));
  PzrkRecord copy = store.CopyRecord(row, true);
  const uint32_t copied = LoadU32(store.BlobSlot(copy, 2) + 1);
  EXPECT_NE(copied, LoadU32(slot + 1));
  uint32_t len = 0;
  EXPECT_STREQ(reinterpret_cast<const char*>(store.BlockBytes(copied, len)), "abc");
  EXPECT_EQ(len, 4u);
  // Without block copying the flag survives but the handle is zeroed, so two records never claim
  // the same block.
  PzrkRecord flagsOnly = store.CopyRecord(row, false);
  EXPECT_EQ(store.BlobSlot(flagsOnly, 2)[0], kValuePresent);
  EXPECT_EQ(LoadU32(store.BlobSlot(flagsOnly, 2) + 1), 0u);

  // Moving a buffer into a row hands its block over and frees the row's.
  const uint32_t rowBlock = LoadU32(slot + 1);
  store.MoveData(copy, row);
  EXPECT_EQ(LoadU32(store.BlobSlot(row, 2) + 1), copied);
  EXPECT_EQ(LoadU32(store.BlobSlot(copy, 2) + 1), 0u);
  EXPECT_EQ(store.BlockBytes(rowBlock, len), nullptr);
  // A null buffer slot frees the row's block.
  store.BlobSlot(flagsOnly, 2)[0] = 0;
  store.MoveData(flagsOnly, row);
  EXPECT_EQ(store.BlobSlot(row, 2)[0], 0);
  EXPECT_EQ(store.BlockBytes(copied, len), nullptr);
}

TEST(MemRecordStore, LocaleParts) {
  TzrkCommon store(nullptr);
  EXPECT_EQ(store.GetLocaleID(), 1024);
  store.SetLocaleID(1024);
  // 1024 is 1 shifted left by 10: the language fills the low ten bits, the sublanguage the six
  // above, and the sort id starts at bit 16.
  EXPECT_EQ(store.GetLanguageID(), 0);
  EXPECT_EQ(store.GetSubLanguageID(), 1);
  EXPECT_EQ(store.GetSortID(), 0);
  store.SetLocaleID(0x00010405);  // Czech, sort 1
  EXPECT_EQ(store.GetLanguageID(), 5);
  EXPECT_EQ(store.GetSubLanguageID(), 1);
  EXPECT_EQ(store.GetSortID(), 1);
  store.SetSortID(0);
  EXPECT_EQ(store.GetLocaleID(), 0x0405);
  store.SetSubLanguageID(2);
  // 2 << 10 is 0x0800, and the language 5 is kept, which gives 0x0805.
  EXPECT_EQ(store.GetLocaleID(), 0x0805);
}

TEST(MemRecordStore, AttachMaxCountAndStandaloneChecks) {
  // Locals are destroyed in reverse order, so c and b go before a, the table they attach to.
  TzrkMemTable a(nullptr), b(nullptr), c(nullptr);
  EXPECT_THROW(a.SetAttachMaxCount(0), ERangeError);
  memtest::AddLeagueDefs(&a);
  a.Open();
  EXPECT_THROW(a.SetAttachMaxCount(3), EMemTableError);
  a.Close();
  a.SetAttachMaxCount(3);
  b.SetAttachedTo(&a);
  c.SetAttachedTo(&a);
  EXPECT_THROW(a.Store()->SetStandalone(true), EMemTableError);
  EXPECT_THROW(b.SetStandalone(true), EMemTableError);
  // A slot in use keeps its bookmark entry.
  EXPECT_THROW(a.SetAttachMaxCount(2), ERangeError);
}

TEST(MemFieldList, AddMergeAndTheCapacity) {
  TzrkFieldList a, b;
  // Made-up addresses serve as fields, so the list calls used here may store and compare the
  // pointers but must not dereference them.
  TField* f1 = reinterpret_cast<TField*>(0x10);
  TField* f2 = reinterpret_cast<TField*>(0x20);
  EXPECT_EQ(a.Add(f1, 0, 1, mtifoDescending), 0);
  EXPECT_EQ(a.Add(f2, 5, 2, 0), 1);
  EXPECT_EQ(a.IndexOf(f2), 1);
  EXPECT_EQ(a.IndexOf(nullptr), -1);
  b.Add(f1, 0, 1, mtifoCaseInsensitive);
  a.MergeOptions(b);
  // Merging combines the option bits of a field found in both lists; f2 is not in b and keeps 0.
  EXPECT_EQ(a[0].Options, mtifoDescending | mtifoCaseInsensitive);
  EXPECT_EQ(a[1].Options, 0);
  a.AssignTo(b);
  // AssignTo replaces the target's contents: b held one entry and ends with 2, not 3.
  EXPECT_EQ(b.Count(), 2);
  EXPECT_EQ(b[1].Offset, 5);
  TzrkFieldList full;
  for (int i = 0; i < 256; ++i) full.Add(f1, 0, 1, 0);
  EXPECT_THROW(full.Add(f1, 0, 1, 0), EMemTableError);
  // The refused call leaves the list as it was. Adding f1 over and over also shows that duplicates
  // are accepted.
  EXPECT_EQ(full.Count(), 256);
}

}  // namespace
