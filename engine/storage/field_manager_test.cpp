/*
 * Exercises the field manager without a table, using a test session and a record buffer built by
 * hand. Make installs a fresh two-field definition and thereby resets the counters, after which
 * the insert helpers run ApplyAutoincValues as an insert would. The cases cover how counters
 * advance, cycle and follow explicit values, what a session remembers, and whether counters and
 * records survive being saved and loaded.
 */
#include "engine/storage/field_manager.h"

#include <gtest/gtest.h>

#include "engine/foundation/abs_session.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/record_buffer.h"
#include "engine/storage/storage_test_support.h"

using namespace storage_test;

namespace {

struct FieldManagerFixture : ::testing::Test {
  // No table data is needed, since the methods tested here work on the definitions, the counters
  // and the session alone.
  TABSBaseFieldManager fm{nullptr};
  TTestSession session;
  std::vector<Byte> record;

  void Make(TABSAdvancedFieldType Type, Int64 Increment, Int64 Initial, Int64 Min, Int64 Max, bool Cycled) {
    TABSFieldDefs defs;
    TABSFieldDef* f = AddField(defs, "ID", Type);
    f->AutoincIncrement = Increment;
    f->AutoincInitialValue = Initial;
    f->AutoincMinValue = Min;
    f->AutoincMaxValue = Max;
    f->AutoincCycled = Cycled ? 1 : 0;
    // An ID other than -1 lets a repeated value update the session's existing object in place.
    f->ObjectID = 77;
    // A second field without autoincrement shows that counters are kept per field: it takes up a
    // slot in the saved array.
    AddField(defs, "Name", aftString, 10)->ObjectID = 78;
    fm.SetFieldDefs(defs);
    record.assign(static_cast<size_t>(fm.FieldDefs.GetRecordBufferSize()), 0);
  }
  Int64 InsertExplicit(Integer Value) {
    SetRecordFieldNull(record.data(), 0, false);
    // The value is stored as a 4-byte Integer, so this helper suits only definitions made with
    // aftAutoIncInteger.
    engine_foundation::StoreLE<Integer>(record.data() + fm.FieldDefs.GetFieldDef(0)->BufferOffset, Value);
    fm.ApplyAutoincValues(&session, record.data());
    return fm.GetAutoincCounter(0);
  }
  Integer InsertGenerated() {
    // The null bit is what requests a generated value; bytes left from an earlier insert are
    // ignored and overwritten.
    SetRecordFieldNull(record.data(), 0, true);
    fm.ApplyAutoincValues(&session, record.data());
    return engine_foundation::LoadLE<Integer>(record.data() + fm.FieldDefs.GetFieldDef(0)->BufferOffset);
  }
};

TEST_F(FieldManagerFixture, IncrementZeroActsAsOne) {
  Make(aftAutoIncInteger, 0, 5, 0, 0, false);
  EXPECT_EQ(fm.GetNextAutoincValue(0), 6);
  EXPECT_EQ(fm.GetNextAutoincValue(0), 7);
}

TEST_F(FieldManagerFixture, MaximumRaisesOrCycles) {
  Make(aftAutoIncInteger, 1, 0, 1, 3, false);
  EXPECT_EQ(fm.GetNextAutoincValue(0), 1);
  EXPECT_EQ(fm.GetNextAutoincValue(0), 2);
  EXPECT_EQ(fm.GetNextAutoincValue(0), 3);
  EXPECT_EQ(CodeOf([&] { fm.GetNextAutoincValue(0); }), 20160);
  // Making the definitions again also puts the exhausted counter back to 0, so the cycled run
  // starts from 1.
  Make(aftAutoIncInteger, 1, 0, 1, 3, true);
  Integer values[4];
  for (Integer& v : values) v = static_cast<Integer>(fm.GetNextAutoincValue(0));
  EXPECT_EQ(std::vector<Integer>(values, values + 4), (std::vector<Integer>{1, 2, 3, 1}));
  // The fields are numbered 0 and 1, so 2 is the first number out of range.
  EXPECT_EQ(CodeOf([&] { fm.GetNextAutoincValue(2); }), 30402);
}

TEST_F(FieldManagerFixture, ExplicitValuesOnlyRaiseTheCounter) {
  Make(aftAutoIncInteger, 1, 0, 0, 0, false);
  EXPECT_EQ(InsertExplicit(100), 100);
  EXPECT_EQ(InsertGenerated(), 101);
  // 50 lies below the counter's 101, so the counter stays and the session still reports 101 as its
  // last value.
  EXPECT_EQ(InsertExplicit(50), 101);
  EXPECT_EQ(fm.GetLastSequenceValue(&session, 0), 101);
}

TEST_F(FieldManagerFixture, NegativeExplicitValueInSignedFieldDoesNotRaise) {
  // Read as unsigned, -5 would become 4294967291 and later values wrap.
  Make(aftAutoIncInteger, 1, 0, 0, 0, false);
  EXPECT_EQ(InsertExplicit(-5), 0);
  EXPECT_EQ(InsertGenerated(), 1);
}

TEST_F(FieldManagerFixture, LastSequenceValueIsPerSession) {
  Make(aftAutoIncInteger, 1, 0, 0, 0, false);
  EXPECT_EQ(CodeOf([&] { fm.GetLastSequenceValue(&session, 0); }), 30012);
  InsertGenerated();
  InsertGenerated();
  EXPECT_EQ(fm.GetLastSequenceValue(&session, 0), 2);
  EXPECT_EQ(session.GetNamedObjectCount(), 1) << "a newer value replaces the older one";
  TTestSession other;
  // The counter is shared through the manager, but a session that has drawn nothing has no last
  // value.
  EXPECT_EQ(CodeOf([&] { fm.GetLastSequenceValue(&other, 0); }), 30012);
}

TEST_F(FieldManagerFixture, CountersRoundTripAndRefuseBadCounts) {
  Make(aftAutoIncLargeInt, 1, 41, 0, 0, false);
  fm.GetNextAutoincValue(0);
  std::vector<Byte> buf(static_cast<size_t>(fm.GetAutoincCountersSize()));
  Integer pos = 0;
  fm.SaveAutoincCounters(buf.data(), pos);
  EXPECT_EQ(pos, 4 + 2 * 8);
  // Puts the counter back to 41, so that the 42 read below can only come from the buffer.
  fm.ResetAutoincCounters();
  pos = 0;
  fm.LoadAutoincCounters(buf.data(), static_cast<Integer>(buf.size()), pos);
  EXPECT_EQ(fm.GetAutoincCounter(0), 42);
  // Replaces the stored count with one larger than both the number of fields and the space in the
  // buffer.
  engine_foundation::StoreLE<Integer>(buf.data(), 1000);
  pos = 0;
  EXPECT_NE(CodeOf([&] { fm.LoadAutoincCounters(buf.data(), static_cast<Integer>(buf.size()), pos); }), 0);
}

TEST_F(FieldManagerFixture, DefaultsStoredToMemoryAndComparison) {
  TABSFieldDefs defs;
  AddField(defs, "A", aftInteger)->DefaultValue.SetAsInteger(7);
  AddField(defs, "M", aftMemo)->BLOBBlockSize = 0;
  AddField(defs, "S", aftString, 3);
  fm.SetFieldDefs(defs);
  std::vector<Byte> rec(static_cast<size_t>(fm.FieldDefs.GetRecordBufferSize()), 0);
  for (int i = 0; i < 3; ++i) SetRecordFieldNull(rec.data(), i, true);
  fm.ApplyDefaults(rec.data());
  EXPECT_FALSE(IsRecordFieldNull(rec.data(), 0));
  EXPECT_EQ(engine_foundation::LoadLE<Integer>(rec.data() + fm.FieldDefs.GetFieldDef(0)->BufferOffset), 7);
  EXPECT_TRUE(IsRecordFieldNull(rec.data(), 2));

  std::vector<Byte> stored(static_cast<size_t>(fm.FieldDefs.GetStoredRecordSize()));
  fm.MemoryToStored(rec.data(), stored.data());
  // The 0xAA filling would show up in the comparison if StoredToMemory left a field's stored bytes
  // or the null bits unwritten.
  std::vector<Byte> back(rec.size(), 0xAA);
  fm.StoredToMemory(stored.data(), back.data());
  EXPECT_TRUE(fm.CompareRecordBuffers(rec.data(), back.data()));
  // S is null in both buffers, so the difference found is in its value bytes and not in the null
  // bits.
  back[static_cast<size_t>(fm.FieldDefs.GetFieldDef(2)->BufferOffset)] = 'x';
  EXPECT_FALSE(fm.CompareRecordBuffers(rec.data(), back.data()));
  EXPECT_EQ(CodeOf([&] { fm.HasBlobFields(); }), 10421);
}

}  // namespace
