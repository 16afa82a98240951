// Power loss during a workload of flushed commits (rows with memos small
// enough to share BLOB pages and large enough for chains, index splits and
// merges, a table created half-way). Every change the engine makes to its
// files is recorded; then, for every point of the workload, the files a
// power cut there may leave are built and opened:
// - what a file had when it was last flushed is there, and of what was
//   written since, all (in order), nothing, or all but the last write torn
//   (some of its 512-byte sectors old, some new);
// - inside a flushed commit, the database and its journal lose their
//   unflushed writes independently (a disk may store them in any order),
//   and a file created or deleted since its folder was last flushed may
//   not be so.
// - or, inside a flushed commit or a transaction's body, any of the writes
//   since each file's last flush, each kept or lost (a disk may store them
//   in any order);
// The file must open without asking for a repair, pass the independent
// file check with nothing leaked, and hold exactly the rows before or after
// the change under way. A change nobody asked to flush (the table created
// half-way) is only as safe as a killed process's: its writes land in
// order.
//
// Transactions spill their changed pages past a few to a temporary file of
// the process: a cut while pages are spilled must leave the last commit.
// The spill file itself is gone after a cut. The only writer spills a page
// new in the transaction past the file's stored pages to its own place in
// the database file instead: nothing stored refers to it before the commit,
// so a cut there must leave the last commit as well.
// The before-images of the pages a transaction changes reach the journal
// in its body, before its commit: a cut there must leave the last commit
// too.
//
// The workload runs on a single-user file (nothing but the journal's
// images and new pages past the stored ones reach the files before a
// commit) and on a multi-user one, where every page a transaction is given
// is a change of the file of its own, made inside the transaction's body: a
// cut there must leave the last commit too.
//
// VELTO_POWER_LOSS_STEPS sets the number of committed steps (the suite
// runs a few; a long run takes hundreds).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/disk/crash_test_support.h"
#include "engine/storage/disk/database_file.h"
#include "engine/storage/disk/disk_test_support.h"
#include "engine/storage/page_manager.h"
#include "platform/os/test_support.h"

using namespace crash_test;

namespace {

constexpr Int64 kSector = 512;

// One change to a file, as recorded.
struct TFileOp {
  TABSFileEvent::TKind Kind;
  std::string File;  // the name within the folder
  Int64 Position = 0;
  std::vector<Byte> Data;
};

// A stretch of the workload: the recorded changes [Begin, End) and the rows
// before and after it.
struct TSegment {
  size_t Begin = 0, End = 0;
  bool Flushed = false;  // the change was asked to be flushed
  TModel RowsBefore, RowsAfter, OthersBefore, OthersAfter;
};

// What a power cut at one point leaves of the files.
struct TCut {
  size_t At = 0;                  // changes begun before the cut
  bool DatabaseKeepsLatest = true;  // unflushed writes since the last flush land
  bool JournalKeepsLatest = true;
  Integer TornLast = 0;           // 0 whole; 1 first half of the last write's sectors; 2 second half
  bool FolderKeepsLatest = true;  // creations and deletions since the folder's last flush stay
  // Not 0: of the writes since a file's last flush, those this number
  // picks land, the others are lost.
  unsigned Subset = 0;
  std::string Describe() const {
    return "cut after change " + std::to_string(At) + (DatabaseKeepsLatest ? "" : ", database loses its latest") +
           (JournalKeepsLatest ? "" : ", journal loses its latest") +
           (TornLast == 0 ? "" : TornLast == 1 ? ", last write torn (front)" : ", last write torn (back)") +
           (FolderKeepsLatest ? "" : ", folder loses its latest") +
           (Subset == 0 ? "" : ", unflushed writes kept by pick " + std::to_string(Subset));
  }
  // Whether the pick keeps change I.
  bool Keeps(size_t I) const {
    uint64_t h = (uint64_t{Subset} << 32 | I) * 0x9E3779B97F4A7C15ull;
    return (h >> 61 & 1) != 0;
  }
};

// A scratch folder in memory where the system has one (a power cut needs
// no real disk to be simulated), else a temporary one.
class TMemoryScratchDir : public os_test::TScratchDir {
 public:
  TMemoryScratchDir()
      : TScratchDir("velto_power", std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::string()) {}
};

class PowerLossTest : public ::testing::TestWithParam<bool> {
 protected:
  void TearDown() override { SetFileEventObserver({}); }

  std::string Name(const std::string& Path) const { return std::filesystem::path(Path).filename().string(); }

  void StartRecording() {
    for (const auto& e : std::filesystem::directory_iterator(Recorded.Path))
      Initial[e.path().filename().string()] = disk_test::ReadAll(e.path().string());
    SetFileEventObserver([this](const TABSFileEvent& E) {
      // Files elsewhere (a spill file in the temporary folder) do not
      // survive the process.
      if (std::filesystem::path(E.FileName).parent_path() != std::filesystem::path(Recorded.Path)) {
        if (E.Kind == TABSFileEvent::Written) ++SpillWrites;
        return;
      }
      TFileOp op{E.Kind, Name(E.FileName), E.Position, {}};
      if (E.Kind == TABSFileEvent::Written) {
        const Byte* p = static_cast<const Byte*>(E.Data);
        op.Data.assign(p, p + E.Count);
      }
      Ops.push_back(std::move(op));
    });
  }

  // The files a cut leaves, written into Folder.
  void Build(const TCut& Cut, const std::string& Folder) {
    std::map<std::string, std::vector<Byte>> files;
    std::map<std::string, bool> exists;
    for (const auto& [name, bytes] : Initial) exists[name] = true;
    // The folder as its last flush before the cut left it.
    size_t folderFlushed = 0;
    for (size_t i = 0; i < Cut.At; ++i)
      if (Ops[i].Kind == TABSFileEvent::FolderFlushed) folderFlushed = i + 1;
    std::map<std::string, bool> durableExists = exists;
    for (size_t i = 0; i < Cut.At; ++i) {
      const TFileOp& op = Ops[i];
      if (op.Kind == TABSFileEvent::Created || op.Kind == TABSFileEvent::Deleted) {
        exists[op.File] = op.Kind == TABSFileEvent::Created;
        if (i < folderFlushed) durableExists[op.File] = exists[op.File];
      }
    }
    std::set<std::string> names;
    for (const auto& [name, e] : exists) names.insert(name);
    for (const std::string& name : names) {
      const bool keep = Cut.FolderKeepsLatest ? exists[name] : durableExists[name];
      if (!keep) continue;
      // Its content: from the initial bytes or its creation, flushed
      // writes, then (as the cut says) the writes since.
      size_t start = 0, lastFlush = 0, lastWrite = Cut.At;
      std::vector<Byte> content = Initial.count(name) ? Initial.at(name) : std::vector<Byte>{};
      for (size_t i = 0; i < Cut.At; ++i) {
        if (Ops[i].File != name) continue;
        if (Ops[i].Kind == TABSFileEvent::Created) start = i + 1, lastFlush = i + 1, content.clear();
        if (Ops[i].Kind == TABSFileEvent::Flushed) lastFlush = i + 1;
        if (Ops[i].Kind == TABSFileEvent::Written || Ops[i].Kind == TABSFileEvent::Resized) lastWrite = i;
      }
      const bool journal = name.size() > 8 && name.substr(name.size() - 8) == "-journal";
      const bool latest = journal ? Cut.JournalKeepsLatest : Cut.DatabaseKeepsLatest;
      const size_t until = latest || Cut.Subset != 0 ? Cut.At : lastFlush;
      for (size_t i = start; i < until; ++i) {
        const TFileOp& op = Ops[i];
        if (op.File != name) continue;
        if (Cut.Subset != 0 && i >= lastFlush && !Cut.Keeps(i)) continue;
        if (op.Kind == TABSFileEvent::Resized) content.resize(static_cast<size_t>(op.Position), 0);
        if (op.Kind != TABSFileEvent::Written) continue;
        Int64 from = op.Position, to = op.Position + static_cast<Int64>(op.Data.size());
        if (Cut.TornLast != 0 && i == lastWrite && i + 1 == Cut.At) {
          // Sectors are written whole; of those the write spans, the cut
          // let only one half through.
          const Int64 first = from / kSector, last = (to - 1) / kSector;
          if (last == first) continue;
          const Int64 middle = (first + last + 1) / 2 * kSector;
          if (Cut.TornLast == 1) to = middle; else from = middle;
        }
        if (content.size() < static_cast<size_t>(to)) content.resize(static_cast<size_t>(to), 0);
        std::copy(op.Data.begin() + (from - op.Position), op.Data.begin() + (to - op.Position),
                  content.begin() + from);
      }
      files[name] = content;
    }
    std::filesystem::create_directories(Folder);
    for (const auto& [name, content] : files) disk_test::WriteAll(Folder + "/" + name, content);
  }

  // Opens what a cut left: no repair, exactly the rows before or after the
  // segment, a sound file with nothing leaked.
  void ExpectRecovered(const TCut& Cut, const TSegment& Segment) {
    SCOPED_TRACE(Cut.Describe());
    const std::string folder = Simulated.Path + "/" + std::to_string(++Runs);
    Build(Cut, folder);
    const std::string file = folder + "/power.abs";
    {
      TConnection c(file, GetParam());
      EXPECT_FALSE(c.Db.RepairNeeded);
      c.Open();
      const TModel rows = c.ReadAll();
      TModel others;
      const bool hasOthers = c.Db.TableExists("S");
      if (hasOthers) {
        c.UseTable("S");
        c.Open();
        others = c.ReadAll();
      }
      const bool before = rows == Segment.RowsBefore && others == Segment.OthersBefore &&
                          hasOthers == OthersExistBefore(Segment);
      const bool after = rows == Segment.RowsAfter && others == Segment.OthersAfter &&
                         hasOthers == OthersExistAfter(Segment);
      EXPECT_TRUE(before || after) << rows.size() << " rows in R, " << others.size() << " in S";
    }
    const disk_test::TFileFacts facts = disk_test::CheckDatabaseContents(file);
    // A catalogue change of a shared file gives its pages out in changes of
    // their own before it commits: cut short, it may leave them allocated.
    if (Segment.Flushed || !GetParam()) disk_test::ExpectNoLeaks(facts);
    std::filesystem::remove_all(folder);
  }
  bool OthersExistBefore(const TSegment& S) const { return S.Begin > OthersCreatedAt; }
  bool OthersExistAfter(const TSegment& S) const { return S.End > OthersCreatedAt; }

  TMemoryScratchDir Recorded;
  // Recovery flushes what it writes; in memory that costs nothing.
  TMemoryScratchDir Simulated;
  std::map<std::string, std::vector<Byte>> Initial;
  std::vector<TFileOp> Ops;
  size_t OthersCreatedAt = SIZE_MAX;
  Integer Runs = 0;
  Integer SpillWrites = 0;
  Integer BodyJournalWrites = 0;
  // Writes of the database file in a transaction's body.
  Integer BodyFileWrites = 0;
};

TEST_P(PowerLossTest, EveryCutLeavesACommittedState) {
  const char* steps = std::getenv("VELTO_POWER_LOSS_STEPS");
  // On a single-user file the plan's first steps fit in the pages the file
  // has: new pages past them, spilled to their place, come from step 20 on.
  const size_t kSteps = steps != nullptr ? std::max(2, std::atoi(steps)) : GetParam() ? 4 : 24;
  const TPlan plan = MakePlan(31337, 4 + kSteps);
  const std::string file = Recorded.Path + "/power.abs";
  {
    TABSDiskDatabaseData creator(file);
    creator.MaxConnections = 4;
    creator.PageSize = 1024;  // splits, merges and chains of a few pages for few rows
    creator.CreateDatabase();
  }
  std::vector<TSegment> segments;
  {
    TConnection c(file, GetParam());
    c.CreateTable();
    for (size_t i = 0; i < 4; ++i) c.Run(plan.Steps[i], true);
    c.Db.FlushFile();
  }
  StartRecording();
  {
    TConnection c(file, GetParam());
    c.Open();
    c.Db.PageManager->SetChangedPageLimit(1);
    TModel others;
    for (size_t i = 4; i < plan.Steps.size(); ++i) {
      TStep step = plan.Steps[i];
      step.Transaction = true;  // every change is a flushed commit
      TSegment s{Ops.size(), 0, true, plan.After[i], plan.After[i + 1], others, others};
      c.RunBody(step);
      for (size_t k = s.Begin; k < Ops.size(); ++k)
        if (Ops[k].Kind == TABSFileEvent::Written) {
          if (Ops[k].File == "power.abs-journal") ++BodyJournalWrites;
          if (Ops[k].File == "power.abs") ++BodyFileWrites;
        }
      c.Finish(step, true);
      s.End = Ops.size();
      segments.push_back(s);
      if (i == 4 + kSteps / 2) {
        // A table created half-way (not flushed), then filled by a flushed
        // commit.
        TSegment created{Ops.size(), 0, false, s.RowsAfter, s.RowsAfter, others, others};
        OthersCreatedAt = Ops.size();
        c.UseTable("S");
        c.CreateTable();
        created.End = Ops.size();
        segments.push_back(created);
        TSegment filled{Ops.size(), 0, true, s.RowsAfter, s.RowsAfter, others, others};
        c.Run(plan.Steps[0], true);
        others = plan.After[1];
        filled.OthersAfter = others;
        filled.End = Ops.size();
        segments.push_back(filled);
        c.UseTable("R");
        c.Open();
      }
    }
  }
  SetFileEventObserver({});
  ASSERT_GT(Ops.size(), 50u);
  ASSERT_GT(SpillWrites, 0) << "no transaction spilled";
  // The only writer journals the images of pages before their commit and
  // spills new pages to their place; with several programs a transaction's
  // body writes the journal and the file for the pages it is given.
  ASSERT_GT(BodyJournalWrites, 0) << "no image reached the journal before its commit";
  ASSERT_GT(BodyFileWrites, 0) << "no page reached the database file before its commit";

  // A multi-user workload writes many times more (every page given out
  // is a change of its own): the suite cuts it at every third point.
  const size_t stride = GetParam() && steps == nullptr ? 3 : 1;
  for (size_t k = 0; k < segments.size(); ++k) {
    const TSegment& s = segments[k];
    // A flushed change first makes everything before it durable: until
    // that flush, what came before decides.
    size_t safeFrom = s.Begin;
    if (s.Flushed && k > 0 && !segments[k - 1].Flushed)
      for (size_t i = s.Begin; i < s.End; ++i)
        if (Ops[i].Kind == TABSFileEvent::Flushed) {
          safeFrom = i + 1;
          break;
        }
    for (size_t at = s.Begin; at <= s.End; at += at + stride > s.End && at < s.End ? s.End - at : stride) {
      std::vector<TCut> cuts = {{at}};
      if (at > 0 && Ops[at - 1].Kind == TABSFileEvent::Written && Ops[at - 1].Data.size() > kSector)
        for (Integer torn : {1, 2}) cuts.push_back({at, true, true, torn});
      if (s.Flushed && at >= safeFrom) {
        cuts.push_back({at, false, true});
        cuts.push_back({at, true, false});
        cuts.push_back({at, false, false});
        cuts.push_back({at, true, true, 0, false});
        for (unsigned pick : {1u, 2u}) cuts.push_back({at, true, true, 0, true, pick + 2 * static_cast<unsigned>(at)});
      }
      for (const TCut& cut : cuts) {
        ExpectRecovered(cut, s);
        if (HasFailure()) return;
      }
    }
  }
  if (steps != nullptr)
    std::printf("%s: %d power cuts, each opened with the rows before or after its change\n",
                GetParam() ? "multi-user" : "single-user", static_cast<int>(Runs));
}

INSTANTIATE_TEST_SUITE_P(Modes, PowerLossTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& I) { return I.param ? "MultiUser" : "SingleUser"; });

}  // namespace
