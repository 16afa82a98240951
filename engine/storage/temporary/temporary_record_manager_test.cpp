/*
 * Tests the record manager with records whose bytes can be worked out again from their number, so
 * what is read back can be compared in full. The fixture sets the memory limit before a manager is
 * built, which decides when records start going to the spill file. The tests then append, read,
 * sort and navigate, with the file in use, failing or forbidden. Limits and handlers that belong
 * to the whole process are put back afterwards.
 */
#include "engine/storage/temporary/temporary_record_manager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_exception_test_util.h"
#include "engine/foundation/memory_manager.h"

namespace {

using foundation_test::CodeOf;

// Byte i is (n * 31 + i) modulo 256: Row(10) starts with 310 - 256 = 54, then 55. Rows 0 to 255
// all differ, and Row(256) equals Row(0) again.
std::vector<Byte> Row(Integer n, Integer Size = 100) {
  std::vector<Byte> r(static_cast<size_t>(Size));
  for (Integer i = 0; i < Size; ++i) r[static_cast<size_t>(i)] = static_cast<Byte>(n * 31 + i);
  return r;
}

// The memory available is injected: 200,000 bytes give 200 records of 100
// bytes in memory.
class TemporaryRecordManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldLimit = MemoryManager.GetMemoryLimit();
    MemoryManager.SetMemoryLimit(200000);
  }
  void TearDown() override { MemoryManager.SetMemoryLimit(FOldLimit); }
  Integer FOldLimit = 0;
};

TEST_F(TemporaryRecordManagerTest, SpillsBeyondTheMemoryLimitAndReadsEveryRecordBack) {
  TABSTemporaryRecordManager rm(100, false, 10, 7);
  ASSERT_EQ(rm.GetMemoryRecordLimit(), 200);
  std::vector<Byte> buf(100);
  for (Integer i = 0; i < 200; ++i) rm.InsertRecord(Row(i).data());
  EXPECT_FALSE(rm.HasSpillFile());
  for (Integer i = 200; i < 1000; ++i) {
    TABSRecordID id = rm.InsertRecord(Row(i).data());
    EXPECT_EQ(TemporaryRecordNo(id), i);
    if (i % 97 == 0) {  // the record just appended, still in the write buffer
      ASSERT_TRUE(rm.ReadRecord(i, buf.data()));
      ASSERT_EQ(buf, Row(i));
    }
  }
  EXPECT_TRUE(rm.HasSpillFile());
  for (Integer i = 0; i < 1000; ++i) {
    ASSERT_TRUE(rm.ReadRecord(i, buf.data()));
    ASSERT_EQ(buf, Row(i)) << i;
  }
  EXPECT_FALSE(rm.ReadRecord(1000, buf.data()));
  EXPECT_EQ(rm.GetRecordCount(), 1000);
  rm.Empty();
  EXPECT_FALSE(rm.HasSpillFile());
  EXPECT_EQ(rm.GetRecordCount(), 0);
  rm.InsertRecord(Row(5).data());
  ASSERT_TRUE(rm.ReadRecord(0, buf.data()));
  EXPECT_EQ(buf, Row(5));
}

// A temporary file that takes no more (the process's file size limit stands
// in for a full disk) is an error: an append that spills raises 10125, and
// a sort that cannot write its scratch file raises it and leaves the table
// empty, nothing of it half sorted.
TEST_F(TemporaryRecordManagerTest, AFullTemporaryFileIsAnErrorAndLeavesNothingHalfSorted) {
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process; once ignored, it lets the write fail with an error the
  // code can report.
  auto* oldSignal = signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit moves, and not above the hard one, so the old value can be set again
  // without privileges. A failing ASSERT in here leaves the lambda, not the test.
  auto limitFiles = [&](rlim_t Bytes) {
    rlimit small = old;
    small.rlim_cur = std::min<rlim_t>(Bytes, old.rlim_max);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  };
  TABSRecordKeyComparer key;
  key.Columns.push_back({0, 10, 4, bftInteger, true, false});
  Integer appendCode = 0, sortCode = 0;
  std::vector<Byte> buf(100);
  {
    TABSTemporaryRecordManager rm(100, false, 10, 7);
    limitFiles(30000);  // 300 spilled records
    // Of the 1,000 records 800 have to spill, 80,000 bytes against a limit of 30,000, so the loop
    // cannot finish.
    appendCode = CodeOf([&] {
      for (Integer i = 0; i < 1000; ++i) rm.InsertRecord(Row(i).data());
    });
    setrlimit(RLIMIT_FSIZE, &old);
  }
  {
    TABSTemporaryRecordManager rm(100, false, 10, 7);
    for (Integer i = 0; i < 1000; ++i) rm.InsertRecord(Row(i).data());
    ASSERT_TRUE(rm.ReadRecord(999, buf.data()));  // all 800 spilled records written
    // A sorted copy needs 100,000 bytes and gets 60,000, so it cannot be completed. The 800
    // spilled records had to be written before this, as their 80,000 bytes exceed the limit too.
    limitFiles(60000);  // the scratch file takes all 1,000
    sortCode = CodeOf([&] { rm.SortRecords(key); });
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(rm.GetRecordCount(), 0);
    EXPECT_FALSE(rm.ReadRecord(0, buf.data()));
    rm.InsertRecord(Row(3).data());
    ASSERT_TRUE(rm.ReadRecord(0, buf.data()));
    EXPECT_EQ(buf, Row(3)) << "the emptied table takes rows again";
  }
  signal(SIGXFSZ, oldSignal);
  EXPECT_EQ(appendCode, 10125);
  EXPECT_EQ(sortCode, 10125);
}

// Spilled records are sorted as the comparer orders them, equal keys in
// their order, and read back every way.
TEST_F(TemporaryRecordManagerTest, SpilledRecordsAreSortedInPlaceOfTheirKeys) {
  TABSRecordKeyComparer key;
  key.Columns.push_back({0, 10, 1, bftByte, true, false});  // few values: many ties
  // One byte is less than a record, 7,000 bytes are 70 records, and with 2^30 the tenth of the
  // memory available decides instead, 200 records.
  for (const Int64 bound : {Int64{1}, Int64{7000}, Int64{1} << 30}) {
    SCOPED_TRACE(bound);
    const Int64 oldBound = GetTemporaryTableMemoryBound();
    // The bound is put back right after construction, so the manager has to take it there for the
    // three cases to differ.
    SetTemporaryTableMemoryBound(bound);
    TABSTemporaryRecordManager rm(100, false, 10, 7);
    SetTemporaryTableMemoryBound(oldBound);
    std::vector<std::vector<Byte>> rows;
    for (Integer i = 0; i < 1000; ++i) {
      // 7919 and 1000 share no factor, so each of Row(0) to Row(999) comes once, in scattered
      // order: 0, 919, 838.
      rows.push_back(Row(i * 7919 % 1000));
      // Byte 10 is the sort key, with 23 values for 1,000 records, so 43 or 44 records tie on
      // each.
      rows.back()[10] = static_cast<Byte>(i * 37 % 23);
      rm.InsertRecord(rows.back().data());
    }
    EXPECT_TRUE(rm.HasSpillFile());
    ASSERT_TRUE(rm.SortRecords(key));
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
      return key.Compare(a.data(), b.data()) < 0;
    });
    std::vector<Byte> buf(100);
    for (Integer i = 999; i >= 0; --i) {
      ASSERT_TRUE(rm.ReadRecord(i, buf.data()));
      ASSERT_EQ(buf, rows[static_cast<size_t>(i)]) << i;
    }
    for (Integer i = 0; i < 1000; i += 13) {
      ASSERT_TRUE(rm.ReadRecord(i, buf.data()));
      ASSERT_EQ(buf, rows[static_cast<size_t>(i)]) << i;
    }
  }
}

TEST_F(TemporaryRecordManagerTest, MemoryOnlyNeverCreatesAFile) {
  TABSTemporaryRecordManager rm(100, true, 10, 7);
  std::vector<Byte> buf(100);
  for (Integer i = 0; i < 1000; ++i) rm.InsertRecord(Row(i).data());
  EXPECT_FALSE(rm.HasSpillFile());
  // Steps of 111 reach both the first and the last record, as 9 * 111 = 999.
  for (Integer i = 0; i < 1000; i += 111) {
    ASSERT_TRUE(rm.ReadRecord(i, buf.data()));
    EXPECT_EQ(buf, Row(i));
  }
}

TEST_F(TemporaryRecordManagerTest, NavigationUpdateDeleteAndBadRecordSize) {
  EXPECT_EQ(CodeOf([] { TABSTemporaryRecordManager(0, false, 10, 10); }), 10124);
  TABSTemporaryRecordManager rm(100, false, 10, 10);
  std::vector<Byte> buf(100);
  TABSRecordID id;
  bool bof = true, eof = false;
  EXPECT_EQ(rm.GetRecord(1, id, bof, eof, buf.data()), 2) << "empty table";
  for (Integer i = 0; i < 3; ++i) rm.InsertRecord(Row(i).data());
  EXPECT_FALSE(rm.UpdateRecord(TemporaryRecordID(0), Row(9).data()));
  EXPECT_FALSE(rm.DeleteRecord(TemporaryRecordID(0)));
  // Mode 0 reads the record at the id, 1 the next, 2 the one before. Result 0 means found, 1 the
  // beginning passed, 2 the end passed, 3 no record at that place; Found is -1 when there is none.
  struct Case {
    Integer Mode;
    Int64 From;  // -1 at the beginning, -2 at the end
    Integer Result;
    Int64 Found;
  } cases[] = {{1, -1, 0, 0}, {2, -1, 1, -1}, {0, -1, 3, -1}, {2, -2, 0, 2}, {1, -2, 2, -1}, {0, -2, 3, -1},
               {0, 1, 0, 1},  {0, 3, 3, -1},  {1, 1, 0, 2},   {1, 2, 2, -1}, {2, 1, 0, 0},   {2, 0, 1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Mode << " from " << c.From);
    bof = c.From == -1;
    eof = c.From == -2;
    // From either end the id is 0 and must not count: from the end, mode 2 has to find record 2,
    // whatever the id says.
    id = TemporaryRecordID(c.From < 0 ? 0 : c.From);
    EXPECT_EQ(rm.GetRecord(c.Mode, id, bof, eof, buf.data()), c.Result);
    if (c.Found >= 0) {
      EXPECT_EQ(TemporaryRecordNo(id), c.Found);
      EXPECT_EQ(buf, Row(static_cast<Integer>(c.Found)));
      EXPECT_FALSE(bof || eof);
    }
  }
  EXPECT_EQ(rm.GetRecordNo(TemporaryRecordID(2)), 3);
  EXPECT_EQ(rm.GetRecordNo(TemporaryRecordID(3)), -1);
  // Cut to 32 bits, 2^33 would be 0 and sort below 5, so the ids must be compared at full width.
  EXPECT_EQ(rm.CompareRecordIDs(TemporaryRecordID(Int64{1} << 33), TemporaryRecordID(5)), 1);
  EXPECT_EQ(TemporaryRecordNo(TemporaryRecordID((Int64{1} << 40) + 7)), (Int64{1} << 40) + 7);
}

}  // namespace
