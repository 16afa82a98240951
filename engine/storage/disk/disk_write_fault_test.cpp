// A failing disk under a disk database: writes and flushes of the database
// and its journal fail (an I/O error, a full disk, a write that puts only
// part of its bytes into the file, a flush that fails), once or for a
// while, and a workload of transactions goes on after every failure until
// the program closes the file, still on the failing disk. Transactions
// spill their changed pages past a few to a temporary file, whose writes
// fail as well. Opened again on
// a sound disk, the file must need no repair and hold exactly the steps
// that returned (none of those that failed), pass the file checker with
// nothing leaked, and take further changes. Every table runs over a
// single-user file (the only writer: the maps reach the file with the
// commits) and over a multi-user one (every page given out in a change of
// its own).
//
// The suite tries fault points spread over the workload. With
// VELTO_FAULT_SWEEP=1 every point is tried and the figures are printed
// (points tried, good, bad); a run takes minutes.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/own_error_codes.h"
#include "engine/storage/disk/crash_test_support.h"
#include "engine/storage/disk/database_file.h"
#include "engine/storage/disk/disk_test_support.h"
#include "engine/storage/page_manager.h"
#include "platform/os/test_support.h"
#include "platform/os/windows_error.h"

using namespace crash_test;
using storage_test::CodeOf;

namespace {

enum class TFault : Byte { IOError, DiskFull, ShortWrite, FailedFlush };

const char* NameOf(TFault Fault) {
  switch (Fault) {
    case TFault::IOError: return "I/O error";
    case TFault::DiskFull: return "full disk";
    case TFault::ShortWrite: return "short write";
    case TFault::FailedFlush: return "failed flush";
  }
  return "?";
}

// How many operations in a row fail, from the first one chosen; 0: every
// one from there on.
constexpr Int64 kEveryOneOn = 0;
constexpr Int64 kRuns[] = {1, 2, 5, kEveryOneOn};

// Fails the operations of one kind (writes and size changes, or flushes),
// counted over every file of the process from 1, numbered [First, First +
// Run); counts them all.
class TFailingDisk {
 public:
  TFailingDisk(TFault Fault, Int64 First, Int64 Run) {
    SetFileWriteHook([=, this](const TABSDatabaseFile& File, TABSFileOperation Op, Int64, Integer Count) {
      const bool flush = Op == TABSFileOperation::Flush;
      if (Op == TABSFileOperation::Write && !File.FileName.ends_with(".abs") && !File.FileName.ends_with("-journal"))
        ++SpillWrites;
      if (flush != (Fault == TFault::FailedFlush)) return TABSFileFault{};
      if (Fault == TFault::ShortWrite && Op != TABSFileOperation::Write) return TABSFileFault{};
      ++Seen;
      if (First <= 0 || Seen < First || (Run != kEveryOneOn && Seen >= First + Run)) return TABSFileFault{};
      ++Failed;
      switch (Fault) {
        case TFault::IOError: return TABSFileFault{ERROR_WRITE_FAULT, 0};
        case TFault::DiskFull: return TABSFileFault{ERROR_DISK_FULL, 0};
        case TFault::ShortWrite: return TABSFileFault{ERROR_DISK_FULL, Count / 2};
        case TFault::FailedFlush: return TABSFileFault{ERROR_WRITE_FAULT, 0};
      }
      return TABSFileFault{};
    });
  }
  ~TFailingDisk() { SetFileWriteHook({}); }
  TFailingDisk(const TFailingDisk&) = delete;
  TFailingDisk& operator=(const TFailingDisk&) = delete;
  Int64 Seen = 0;
  Int64 Failed = 0;
  // Writes to neither the database nor its journal: changed pages spilled.
  Int64 SpillWrites = 0;
};

struct TCase {
  bool MultiUser;
  TFault Fault;
};

std::string Describe(const TCase& C) {
  static const char* const kIds[] = {"IOError", "DiskFull", "ShortWrite", "FailedFlush"};
  return std::string(C.MultiUser ? "MultiUser" : "SingleUser") + kIds[static_cast<int>(C.Fault)];
}

class DiskWriteFaultTest : public ::testing::TestWithParam<TCase> {
 protected:
  // The memory file system where there is one: the workload flushes often.
  os_test::TScratchDir Dir{"velto_faults", std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::string()};
  std::string Base = Dir / "base.abs";
  std::string Work = Dir / "work.abs";
  TModel BaseRows;

  static constexpr size_t kPopulate = 6;
  static constexpr size_t kSteps = 14;
  static constexpr unsigned kSeed = 35035;

  void SetUp() override {
    const TPlan plan = MakePlan(kSeed, kPopulate);
    {
      TABSDiskDatabaseData creator(Base);
      creator.MaxConnections = 4;
      creator.PageSize = 1024;  // splits, merges and BLOB chains for few rows
      creator.CreateDatabase();
    }
    TConnection c(Base);
    // Memos stored as they are: the faults hit the same pages and chains,
    // and the runs are many.
    c.CreateTable(false);
    for (size_t i = 0; i < kPopulate; ++i) c.Run(plan.Steps[i]);
    BaseRows = plan.After[kPopulate];
  }

  // The workload on a copy of the base, each step made against the rows
  // the steps that returned left; the rows they leave. The file is closed
  // on the failing disk too. Lost tells of a row a step did not find.
  TModel RunWorkload(bool MultiUser, size_t& Failed, std::string& Lost) {
    std::filesystem::copy_file(Base, Work, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(Work + "-journal");
    TModel rows = BaseRows;
    TWorkload workload(kSeed + 1, 1000000);
    Failed = 0;
    std::unique_ptr<TConnection> connection;
    try {
      connection = std::make_unique<TConnection>(Work, MultiUser);
      // A small cache: the steps read from the file what the ones before
      // wrote.
      connection->Db.PageManager->MaxCachedPages = 8;
      connection->Db.PageManager->SetChangedPageLimit(1);
      connection->Open();
    } catch (const EABSException&) {
      ++Failed;
      return rows;
    }
    TConnection& c = *connection;
    for (size_t i = 0; i < kSteps; ++i) {
      const TStep step = workload.Next(rows);
      try {
        // Every other transaction is committed flushed.
        c.Run(step, i % 2 == 0);
        TWorkload::Apply(step, rows);
      } catch (const std::runtime_error& e) {
        if (Lost.empty()) Lost = std::string("step ") + std::to_string(i) + ": " + e.what();
        ++Failed;
        c.Db.Rollback(c.Session.SessionID);
        c.Session.Rollback();
      } catch (const EABSException&) {
        ++Failed;
        try {
          c.Db.Rollback(c.Session.SessionID);
        } catch (const EABSException&) {
          // Still failing: the next step or the close gives the pages back.
        }
        c.Session.Rollback();
      }
    }
    return rows;
  }

  // What is wrong with the file on a sound disk ("" when nothing is):
  // Expected are the rows it must hold.
  std::string Judge(bool MultiUser, const TModel& Expected) {
    try {
      {
        TConnection c(Work, MultiUser);
        if (c.Db.RepairNeeded) return "the file asks for a repair";
        c.Open();
        const TModel got = c.ReadAll();
        if (got != Expected)
          return "the file holds " + std::to_string(got.size()) + " rows, the steps that returned left " +
                 std::to_string(Expected.size());
        TStep more{false, false, {{TOp::Insert, 2000000, {"after", "the faults"}}}};
        c.Run(more);
      }
      TModel expected = Expected;
      expected[2000000] = {"after", "the faults"};
      {
        TConnection c(Work, MultiUser);
        c.Open();
        if (c.ReadAll() != expected) return "a change after the faults did not hold";
      }
    } catch (const EABSException& e) {
      return "error " + std::to_string(e.NativeError) + ": " + e.Message;
    }
    const file_checker::TFileFacts facts = file_checker::CheckContents(file_checker::ReadFileBytes(Work));
    if (!facts.Sound()) return "file checker: " + facts.Problems.front();
    if (!facts.Leaks.empty()) return "file checker: leaked " + file_checker::DescribeLeaks(facts);
    return "";
  }

  // The operations of the fault's kind in a run without faults.
  Int64 CountOperations(const TCase& C) {
    TFailingDisk counter(C.Fault, 0, 0);
    size_t failed = 0;
    std::string lost;
    RunWorkload(C.MultiUser, failed, lost);
    EXPECT_EQ(failed, 0u) << lost;
    EXPECT_GT(counter.SpillWrites, 0) << "no transaction spilled";
    return counter.Seen;
  }
};

TEST_P(DiskWriteFaultTest, EveryStepThatReturnedHoldsAndNoOtherAfterTheDiskFailed) {
  const TCase& c = GetParam();
  const Int64 total = CountOperations(c);
  ASSERT_GT(total, 20);
  const bool sweep = std::getenv("VELTO_FAULT_SWEEP") != nullptr;
  // Every operation, or the first ones, the last ones and points spread
  // evenly between.
  std::vector<Int64> points;
  if (sweep) {
    for (Int64 n = 1; n <= total; ++n) points.push_back(n);
  } else {
    points = {1, 2, total - 1, total};
    for (Int64 k = 1; k < 24; ++k) points.push_back(total * k / 24);
  }
  Int64 tried = 0, bad = 0;
  for (Int64 run : kRuns) {
    for (Int64 first : points) {
      const std::string where = std::string(NameOf(c.Fault)) + " at operation " + std::to_string(first) +
                                (run == kEveryOneOn ? " and every one after" : " for " + std::to_string(run)) +
                                " of " + std::to_string(total);
      TModel expected;
      size_t failedSteps = 0;
      Int64 failedOperations = 0;
      std::string lost;
      {
        TFailingDisk disk(c.Fault, first, run);
        expected = RunWorkload(c.MultiUser, failedSteps, lost);
        failedOperations = disk.Failed;
      }
      ++tried;
      const std::string wrong = lost.empty() ? Judge(c.MultiUser, expected) : "a row went missing: " + lost;
      if (wrong.empty()) continue;
      ++bad;
      ADD_FAILURE() << where << " (" << failedOperations << " failed, " << failedSteps << " steps failed): " << wrong;
      if (!sweep && bad >= 5) return;
    }
  }
  if (sweep)
    std::printf("%s: %lld fault points tried, %lld good, %lld bad\n", Describe(c).c_str(),
                static_cast<long long>(tried), static_cast<long long>(tried - bad), static_cast<long long>(bad));
}

// A commit whose write fails and whose undo fails too leaves the database
// unusable: while the disk fails, every read, change and commit fails at
// once with 29100 (nothing is read from or built on the half-written
// file); once the disk works, the first use completes the undo, and the
// session commits its changes again.
TEST(DiskFailedUndo, NothingIsReadOrWrittenUntilTheUndoIsDone) {
  struct TWhere {
    const char* Name;
    Int64 From;  // the commit's writes fail from this one on (0: its middle)
  } cases[] = {{"State 1 and its undo", 3}, {"a page and the undo", 0}};
  for (bool multiUser : {false, true}) {
    for (const TWhere& where : cases) {
      SCOPED_TRACE(std::string(multiUser ? "multi-user: " : "single-user: ") + where.Name);
      os_test::TScratchDir dir("velto_undo");
      const std::string file = dir / "undo.abs";
      const TPlan plan = MakePlan(9119, 3);
      {
        TABSDiskDatabaseData creator(file);
        creator.PageSize = 1024;
        creator.CreateDatabase();
      }
      {
        TConnection c(file);
        c.CreateTable();
        for (size_t i = 0; i < 2; ++i) c.Run(plan.Steps[i]);
      }
      TStep step = plan.Steps[2];
      step.Transaction = true;
      step.RollBack = false;
      auto prepare = [&](TConnection& C) {
        C.Open();
        C.Session.StartTransaction();
        for (const TOp& op : step.Ops) C.Run({false, false, {op}});
      };
      Int64 from = where.From;
      if (from == 0) {
        // A dry run on a copy counts the commit's writes.
        std::filesystem::copy_file(file, dir / "dry.abs");
        TConnection c(dir / "dry.abs", multiUser);
        prepare(c);
        TFailingDisk counter(TFault::IOError, 0, 0);
        c.Commit();
        from = counter.Seen / 2;
      }
      TConnection c(file, multiUser);
      prepare(c);
      {
        TFailingDisk disk(TFault::IOError, from, kEveryOneOn);
        EXPECT_NE(CodeOf([&] { c.Commit(); }), 0);
        EXPECT_EQ(CodeOf([&] { c.Commit(); }), abs_error::kUndoFailed);
        EXPECT_EQ(CodeOf([&] { c.Cursor->SetToBegin(), c.Cursor->GetRecord(nullptr, grmNext); }),
                  abs_error::kUndoFailed);
        EXPECT_EQ(CodeOf([&] { c.Run({false, false, {{TOp::Insert, 3000000, {"x", "y"}}}}); }),
                  abs_error::kUndoFailed);
        EXPECT_GT(disk.Failed, 0);
      }
      c.Commit();
      TModel expected = plan.After[2];
      TWorkload::Apply(step, expected);
      EXPECT_TRUE(c.ReadAll() == expected);
    }
  }
}

// The probe that tells at open whether the file takes writes writes a
// byte back: when the system refuses it, the file opens read-only and a
// change fails at once (29103, not the first write's error); when the
// write fails otherwise (an I/O error, a full disk), the open fails
// (29102) instead of leaving a session that cannot write.
TEST(DiskOpenProbe, AFailedProbeWriteReportsItself) {
  struct {
    const char* Name;
    DWORD Error;
    Integer OpenCode;
  } cases[] = {{"refused", ERROR_ACCESS_DENIED, 0},
               {"I/O error", ERROR_WRITE_FAULT, abs_error::kProbeWriteFailed},
               {"full disk", ERROR_DISK_FULL, abs_error::kProbeWriteFailed}};
  os_test::TScratchDir dir("velto_probe");
  const std::string file = dir / "probe.abs";
  const TPlan plan = MakePlan(77, 2);
  {
    TABSDiskDatabaseData creator(file);
    creator.CreateDatabase();
  }
  {
    TConnection c(file);
    c.CreateTable();
    for (const TStep& step : plan.Steps) c.Run(step);
  }
  for (bool multiUser : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(multiUser ? "multi-user, " : "single-user, ") + c.Name);
      std::unique_ptr<TConnection> connection;
      Integer writes = 0;
      SetFileWriteHook([&](const TABSDatabaseFile&, TABSFileOperation Op, Int64, Integer) {
        return Op == TABSFileOperation::Write && ++writes == 1 ? TABSFileFault{c.Error, 0} : TABSFileFault{};
      });
      const Integer code = CodeOf([&] { connection = std::make_unique<TConnection>(file, multiUser); });
      SetFileWriteHook({});
      EXPECT_EQ(code, c.OpenCode);
      if (code != 0) continue;
      EXPECT_TRUE(connection->Db.ReadOnly);
      connection->Open();
      EXPECT_TRUE(connection->ReadAll() == plan.After[2]);
      EXPECT_EQ(CodeOf([&] { connection->Run({false, false, {{TOp::Insert, 5000000, {"new", ""}}}}); }),
                abs_error::kReadOnlyDatabase);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, DiskWriteFaultTest,
                         ::testing::Values(TCase{false, TFault::IOError}, TCase{false, TFault::DiskFull},
                                           TCase{false, TFault::ShortWrite}, TCase{false, TFault::FailedFlush},
                                           TCase{true, TFault::IOError}, TCase{true, TFault::DiskFull},
                                           TCase{true, TFault::ShortWrite}, TCase{true, TFault::FailedFlush}),
                         [](const ::testing::TestParamInfo<TCase>& I) { return Describe(I.param); });

}  // namespace
