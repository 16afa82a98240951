// Disk tables against SQLite on the same work: a results-like table (an
// integer key, a league, two 20-character team names, two scores and a
// date) filled with 100,000 rows in one transaction, then 100,000 point
// reads by primary key, then one full scan. Both engines write a database
// file in the temporary folder; SQLite runs with synchronous=OFF, as our
// commit does not flush the file unless asked to.
//
// Ours runs twice: through the table layer (a session and a cursor of the
// in-process engine, the path the dataset components take), and beneath it (records straight into the disk
// record manager and keys into a B-tree on the disk page manager), so that
// the cost of each layer shows.
//
// Small transactions (200 of 5 rows) then measure what a commit costs:
// ours committed plain against SQLite with synchronous=OFF, and committed
// flushed (durable when it returns, whole or undone after a power cut)
// against SQLite with synchronous=FULL; ours once more on a file opened for
// several programs (multi-user), where every page a transaction is given
// is a change of the file of its own.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/components/abs_local_cursor.h"
#include "engine/components/abs_local_session.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/field_def.h"
#include "engine/foundation/index_def.h"
#include "engine/storage/btree.h"
#include "engine/storage/btree_page_manager_source.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "engine/storage/page.h"
#include "engine/storage/table_data.h"
#include "platform/os/test_support.h"

namespace {

using engine_foundation::LoadLE;
using engine_foundation::StoreLE;

constexpr Integer RowCount = 100000;
constexpr Integer CommitCount = 200, RowsPerCommit = 5;
constexpr Cardinal Session = 1;

// A file in this run's own folder, which goes with all it holds (journals
// included) when the run ends.
std::string TempName(const char* Stem) {
  static const os_test::TScratchDir dir("velto_bench");
  return dir / Stem;
}

const char* const Teams[] = {"Sparta Praha", "Slavia Praha", "Viktoria Plzeň", "Baník Ostrava", "Sigma Olomouc",
                             "Slovan Liberec", "Bohemians 1905", "FK Jablonec", "Zbrojovka Brno", "Hradec Králové"};

struct TRow {
  Integer Id, League, GoalsHome, GoalsAway, Played;
  const char* Home;
  const char* Away;
};

TRow RowOf(Integer i) {
  return {i, 1 + i % 7, i % 5, (i / 5) % 4, 730000 + i / 8, Teams[i % 10], Teams[(i / 10 + 3) % 10]};
}

const std::vector<Integer>& ReadKeys() {
  static const std::vector<Integer> keys = [] {
    std::mt19937 rng(7);
    std::vector<Integer> v(RowCount);
    for (Integer& k : v) k = static_cast<Integer>(rng() % RowCount);
    return v;
  }();
  return keys;
}

const struct {
  const char* Name;
  TABSAdvancedFieldType Type;
  Integer Size;
} Columns[] = {{"ID", aftInteger, 0},   {"LEAGUE", aftInteger, 0},     {"HOME", aftString, 20},
               {"AWAY", aftString, 20}, {"GOALS_HOME", aftInteger, 0}, {"GOALS_AWAY", aftInteger, 0},
               {"PLAYED", aftDate, 0}};

// ------------------------------------------- beneath the table layer

struct TDiskTable {
  std::string File = TempName("velto_bench_");
  TABSDiskPageManager Pages;
  TABSFieldDefs Fields;
  TABSIndexDef Index;
  std::unique_ptr<TABSRecordKeyRef> KeyRef;
  std::unique_ptr<TABSDiskRecordManager> Records;
  Integer Root = -1;
  std::vector<Byte> Buffer;

  TDiskTable() {
    for (auto& c : Columns) {
      TABSFieldDef* f = Fields.AddCreated();
      f->Name = c.Name;
      f->SetDataType(c.Type, c.Size);
    }
    Fields.CalculateOffsets();
    Index.SetColumnCount(1);
    Index.GetColumn(0).FieldName = "ID";
    KeyRef = std::make_unique<TABSRecordKeyRef>(&Index, &Fields);
    Pages.CreateDatabaseFile(File, TABSPassword{}, 8, 4096);
    Pages.CloseDatabaseFile();
    bool multiUser = false, repair = false, readOnly = false;
    Pages.OpenDatabaseFile(File, TABSPassword{}, multiUser, false, repair, readOnly);
    Pages.SetDeferMapWrites(true);  // the sole writer, as a single-user database is
    Records = std::make_unique<TABSDiskRecordManager>(Pages, Fields, 1);
    Records->SetUp();
    Records->CreatePageIndex();
    TABSBTreePageManagerSource source(Pages, SystemSessionID);
    Root = TABSBTree::CreateRoot(*KeyRef, source);
    Pages.Commit(SystemSessionID);
    Buffer.assign(static_cast<size_t>(Fields.GetRecordBufferSize()), 0);
  }
  ~TDiskTable() {
    Records.reset();
    Pages.CloseDatabaseFile();
    unlink(File.c_str());
  }
  Byte* At(Integer Field) { return Buffer.data() + Fields.GetFieldDef(Field)->BufferOffset; }

  void Fill() {
    TABSBTreePageManagerSource source(Pages, Session);
    TABSBTree tree(*KeyRef, source, Root);
    Byte key[5], ref[6];
    for (Integer i = 0; i < RowCount; ++i) {
      const TRow r = RowOf(i);
      std::memset(Buffer.data(), 0, Buffer.size());
      StoreLE<Integer>(At(0), r.Id);
      StoreLE<Integer>(At(1), r.League);
      std::strncpy(reinterpret_cast<char*>(At(2)), r.Home, 20);
      std::strncpy(reinterpret_cast<char*>(At(3)), r.Away, 20);
      StoreLE<Integer>(At(4), r.GoalsHome);
      StoreLE<Integer>(At(5), r.GoalsAway);
      StoreLE<Integer>(At(6), r.Played);
      TABSRecordID id;
      Records->InsertRecord(Session, Buffer.data(), id);
      key[0] = 0;
      StoreLE<Integer>(key + 1, r.Id);
      id.Store(ref);
      tree.Insert(key, ref);
    }
    Root = tree.GetRootPageNo();
    Pages.Commit(Session);
  }
};

// A fresh database filled with the rows, per iteration.
template <class TEngine>
void BM_Insert(benchmark::State& State) {
  for (auto _ : State) {
    TEngine engine;
    engine.Fill();
  }
  State.SetItemsProcessed(State.iterations() * RowCount);
}

void BM_StoragePointRead(benchmark::State& State) {
  TDiskTable table;
  table.Fill();
  TABSBTreePageManagerSource source(table.Pages, Session);
  TABSBTree tree(*table.KeyRef, source, table.Root);
  Int64 sum = 0;
  for (auto _ : State) {
    Byte key[5], ref[6];
    TABSKeyPath path;
    for (Integer k : ReadKeys()) {
      key[0] = 0;
      StoreLE<Integer>(key + 1, k);
      if (!tree.Position(key, -1, btoEqual, true, path)) throw std::runtime_error("key not found");
      tree.GetEntry(path, nullptr, ref);
      if (!table.Records->ReadRecord(Session, TABSRecordID::Load(ref), table.Buffer.data()))
        throw std::runtime_error("record not found");
      sum += LoadLE<Integer>(table.At(4));
    }
  }
  benchmark::DoNotOptimize(sum);
  State.SetItemsProcessed(State.iterations() * RowCount);
}

void BM_StorageFullScan(benchmark::State& State) {
  TDiskTable table;
  table.Fill();
  Int64 sum = 0;
  for (auto _ : State) {
    TABSDiskNavigation nav;
    nav.First = true;
    nav.Buffer = table.Buffer.data();
    Integer rows = 0;
    for (table.Records->GetRecord(Session, nav); nav.Result == 0; table.Records->GetRecord(Session, nav)) {
      sum += LoadLE<Integer>(table.At(5));
      ++rows;
    }
    if (rows != RowCount) throw std::runtime_error("scan lost rows");
  }
  benchmark::DoNotOptimize(sum);
  State.SetItemsProcessed(State.iterations() * RowCount);
}

// ------------------------------------------------------------ table layer

struct TTableLayer {
  std::string File = TempName("velto_bench_table_");
  TABSLocalSession Session;
  std::unique_ptr<TABSLocalCursor> Cursor;
  std::vector<Byte> Record;
  Integer FieldNo[7] = {};

  explicit TTableLayer(bool MultiUser = false) {
    unlink(File.c_str());
    Session.DatabaseFileName = File;
    Session.CreateDatabase();
    Session.MultiUser = MultiUser;
    Session.SetConnected(true);
    Cursor = std::make_unique<TABSLocalCursor>(&Session, "results");
    for (auto& c : Columns) {
      TABSFieldDef* f = Cursor->NewFieldDefs.AddCreated();
      f->Name = c.Name;
      f->SetDataType(c.Type, c.Size);
    }
    TABSIndexDef* pk = Cursor->NewIndexDefs.AddCreated();
    pk->Name = "PK";
    pk->Unique = pk->Primary = true;
    pk->SetColumnCount(1);
    pk->GetColumn(0).FieldName = "ID";
    Cursor->CreateTable();
    Cursor->OpenTable();
    for (Integer i = 0; i < 7; ++i) FieldNo[i] = Cursor->FieldDefs.IndexOf(Columns[i].Name);
    // A record, its 6-byte id and a state byte, as a dataset buffer holds it.
    Record.assign(static_cast<size_t>(Cursor->RecordBufferSize) + 7, 0);
  }
  ~TTableLayer() {
    Cursor.reset();
    Session.SetConnected(false);
    unlink(File.c_str());
  }

  // Values go in and out in the dataset's field form, as the dataset
  // components hand them over.
  void Insert(Integer i) {
    Byte* buffer = Record.data();
    char home[21], away[21];
    const TRow r = RowOf(i);
    Cursor->InitRecord(buffer, true);
    // Names of up to 20 bytes, zero-filled as the field takes them.
    std::memset(home, 0, sizeof home);
    std::memset(away, 0, sizeof away);
    std::memcpy(home, r.Home, std::min(std::strlen(r.Home), sizeof home - 1));
    std::memcpy(away, r.Away, std::min(std::strlen(r.Away), sizeof away - 1));
    Cursor->SetFieldData(FieldNo[0], buffer, &r.Id);
    Cursor->SetFieldData(FieldNo[1], buffer, &r.League);
    Cursor->SetFieldData(FieldNo[2], buffer, home);
    Cursor->SetFieldData(FieldNo[3], buffer, away);
    Cursor->SetFieldData(FieldNo[4], buffer, &r.GoalsHome);
    Cursor->SetFieldData(FieldNo[5], buffer, &r.GoalsAway);
    Cursor->SetFieldData(FieldNo[6], buffer, &r.Played);
    if (Cursor->PostRecordResult(buffer, true) != 0) throw std::runtime_error("insert failed");
  }
  void Fill() {
    Session.StartTransaction();
    for (Integer i = 0; i < RowCount; ++i) Insert(i);
    Session.Commit(false);
  }
  void Commits(bool Flush) {
    for (Integer c = 0, i = 0; c < CommitCount; ++c) {
      Session.StartTransaction();
      for (Integer k = 0; k < RowsPerCommit; ++k) Insert(i++);
      Session.Commit(Flush);
    }
  }
  Integer FieldInteger(Integer Field) const {
    Integer v = 0;
    if (!Cursor->GetFieldData(FieldNo[Field], Cursor->CurrentRecord, &v)) throw std::runtime_error("null field");
    return v;
  }
};

void BM_TablePointRead(benchmark::State& State) {
  TTableLayer table;
  table.Fill();
  TABSLocalCursor& cursor = *table.Cursor;
  cursor.SetIndexName("PK");
  Int64 sum = 0;
  for (auto _ : State) {
    for (Integer k : ReadKeys()) {
      cursor.InitKeyBuffer(cursor.KeyBuffer);
      cursor.SetFieldData(table.FieldNo[0], cursor.KeyBuffer, &k);
      cursor.KeyFieldCount = 1;
      if (!cursor.GotoKey(false)) throw std::runtime_error("key not found");
      sum += table.FieldInteger(4);
    }
  }
  benchmark::DoNotOptimize(sum);
  State.SetItemsProcessed(State.iterations() * RowCount);
}

void BM_TableFullScan(benchmark::State& State) {
  TTableLayer table;
  table.Fill();
  TABSLocalCursor& cursor = *table.Cursor;
  Int64 sum = 0;
  for (auto _ : State) {
    Integer rows = 0;
    cursor.SetToBegin();
    while (cursor.GetRecord(nullptr, grmNext) == grOK) {
      sum += table.FieldInteger(5);
      ++rows;
    }
    if (rows != RowCount) throw std::runtime_error("scan lost rows");
  }
  benchmark::DoNotOptimize(sum);
  State.SetItemsProcessed(State.iterations() * RowCount);
}

// ------------------------------------------------------------------ SQLite

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

struct TSqlite {
  std::string File = TempName("velto_bench_sqlite_");
  sqlite3* Db = nullptr;
  explicit TSqlite(const char* Synchronous = "OFF") {
    unlink(File.c_str());
    Check(sqlite3_open(File.c_str(), &Db), Db);
    Exec((std::string("PRAGMA synchronous=") + Synchronous).c_str());
    Exec("CREATE TABLE results(id INTEGER PRIMARY KEY, league INTEGER, home VARCHAR(20), away VARCHAR(20), "
         "goals_home INTEGER, goals_away INTEGER, played INTEGER)");
  }
  ~TSqlite() {
    sqlite3_close(Db);
    unlink(File.c_str());
  }
  void Exec(const char* sql) { Check(sqlite3_exec(Db, sql, nullptr, nullptr, nullptr), Db); }
  // Rows [From, To) in one transaction.
  void Insert(Integer From, Integer To) {
    Exec("BEGIN");
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(Db, "INSERT INTO results VALUES(?, ?, ?, ?, ?, ?, ?)", -1, &st, nullptr), Db);
    for (Integer i = From; i < To; ++i) {
      const TRow r = RowOf(i);
      sqlite3_bind_int(st, 1, r.Id);
      sqlite3_bind_int(st, 2, r.League);
      sqlite3_bind_text(st, 3, r.Home, -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 4, r.Away, -1, SQLITE_STATIC);
      sqlite3_bind_int(st, 5, r.GoalsHome);
      sqlite3_bind_int(st, 6, r.GoalsAway);
      sqlite3_bind_int(st, 7, r.Played);
      Check(sqlite3_step(st), Db);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Exec("COMMIT");
  }
  void Fill() { Insert(0, RowCount); }
};

// CommitCount transactions of RowsPerCommit rows each, per iteration on a
// fresh database: ours committed plain or flushed, SQLite at the matching
// synchronous setting.
// (Creating the database and the table is not timed.)
void BM_TableCommits(benchmark::State& State, bool Flush, bool MultiUser) {
  for (auto _ : State) {
    State.PauseTiming();
    auto table = std::make_unique<TTableLayer>(MultiUser);
    State.ResumeTiming();
    table->Commits(Flush);
    State.PauseTiming();
    table.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * CommitCount);
}

void BM_SQLiteCommits(benchmark::State& State, const char* Synchronous) {
  for (auto _ : State) {
    State.PauseTiming();
    auto db = std::make_unique<TSqlite>(Synchronous);
    State.ResumeTiming();
    for (Integer c = 0; c < CommitCount; ++c) db->Insert(c * RowsPerCommit, (c + 1) * RowsPerCommit);
    State.PauseTiming();
    db.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * CommitCount);
}

void BM_SQLitePointRead(benchmark::State& State) {
  TSqlite db;
  db.Fill();
  sqlite3_stmt* st = nullptr;
  Check(sqlite3_prepare_v2(db.Db, "SELECT * FROM results WHERE id = ?", -1, &st, nullptr), db.Db);
  Int64 sum = 0;
  for (auto _ : State) {
    for (Integer k : ReadKeys()) {
      sqlite3_bind_int(st, 1, k);
      if (sqlite3_step(st) != SQLITE_ROW) throw std::runtime_error("row not found");
      sum += sqlite3_column_int(st, 4);
      sqlite3_reset(st);
    }
  }
  sqlite3_finalize(st);
  benchmark::DoNotOptimize(sum);
  State.SetItemsProcessed(State.iterations() * RowCount);
}

void BM_SQLiteFullScan(benchmark::State& State) {
  TSqlite db;
  db.Fill();
  sqlite3_stmt* st = nullptr;
  Check(sqlite3_prepare_v2(db.Db, "SELECT * FROM results", -1, &st, nullptr), db.Db);
  Int64 sum = 0;
  for (auto _ : State) {
    Integer rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      sum += sqlite3_column_int(st, 5);
      ++rows;
    }
    sqlite3_reset(st);
    if (rows != RowCount) throw std::runtime_error("scan lost rows");
  }
  sqlite3_finalize(st);
  benchmark::DoNotOptimize(sum);
  State.SetItemsProcessed(State.iterations() * RowCount);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_Insert, TTableLayer)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Insert, TDiskTable)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Insert, TSqlite)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TablePointRead)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoragePointRead)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLitePointRead)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableFullScan)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StorageFullScan)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteFullScan)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TableCommits, plain, false, false)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TableCommits, multi_user_plain, false, true)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SQLiteCommits, synchronous_off, "OFF")->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TableCommits, flushed, true, false)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TableCommits, multi_user_flushed, true, true)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SQLiteCommits, synchronous_full, "FULL")->Iterations(3)->Unit(benchmark::kMillisecond);
