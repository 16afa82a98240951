// Disk tables against SQLite on the same work: a results-like table (an
// integer key, a league, two 20-character team names, two scores and a
// date) filled with 100,000 rows in one transaction, then 100,000 point
// reads by primary key, then one full scan. Both engines write a database
// file in the temporary folder; SQLite runs with synchronous=OFF, as our
// commit does not flush the file unless asked to. Our rows go through the
// disk record manager into record pages and their keys into a B-tree index
// on 4096-byte pages of the disk page manager, the path a disk table takes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/byte_order.h"
#include "engine/foundation/field_def.h"
#include "engine/foundation/index_def.h"
#include "engine/storage/btree.h"
#include "engine/storage/btree_page_manager_source.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "engine/storage/page.h"

namespace {

using engine_foundation::LoadLE;
using engine_foundation::StoreLE;

constexpr Integer RowCount = 100000;
constexpr Cardinal Session = 1;

std::string TempName(const char* Stem) {
  const char* dir = getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + Stem + std::to_string(getpid());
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

// ------------------------------------------------------------ disk engine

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
    const struct {
      const char* Name;
      TABSAdvancedFieldType Type;
      Integer Size;
    } columns[] = {{"ID", aftInteger, 0},       {"LEAGUE", aftInteger, 0},    {"HOME", aftString, 20},
                   {"AWAY", aftString, 20},     {"GOALS_HOME", aftInteger, 0}, {"GOALS_AWAY", aftInteger, 0},
                   {"PLAYED", aftDate, 0}};
    for (auto& c : columns) {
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

void BM_DiskInsert(benchmark::State& State) {
  for (auto _ : State) {
    TDiskTable table;
    table.Fill();
  }
  State.SetItemsProcessed(State.iterations() * RowCount);
}

void BM_DiskPointRead(benchmark::State& State) {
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

void BM_DiskFullScan(benchmark::State& State) {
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

// ------------------------------------------------------------------ SQLite

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

struct TSqlite {
  std::string File = TempName("velto_bench_sqlite_");
  sqlite3* Db = nullptr;
  TSqlite() {
    unlink(File.c_str());
    Check(sqlite3_open(File.c_str(), &Db), Db);
    Exec("PRAGMA synchronous=OFF");
    Exec("CREATE TABLE results(id INTEGER PRIMARY KEY, league INTEGER, home VARCHAR(20), away VARCHAR(20), "
         "goals_home INTEGER, goals_away INTEGER, played INTEGER)");
  }
  ~TSqlite() {
    sqlite3_close(Db);
    unlink(File.c_str());
  }
  void Exec(const char* sql) { Check(sqlite3_exec(Db, sql, nullptr, nullptr, nullptr), Db); }
  void Fill() {
    Exec("BEGIN");
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(Db, "INSERT INTO results VALUES(?, ?, ?, ?, ?, ?, ?)", -1, &st, nullptr), Db);
    for (Integer i = 0; i < RowCount; ++i) {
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
};

void BM_SQLiteInsert(benchmark::State& State) {
  for (auto _ : State) {
    TSqlite db;
    db.Fill();
  }
  State.SetItemsProcessed(State.iterations() * RowCount);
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

BENCHMARK(BM_DiskInsert)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteInsert)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskPointRead)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLitePointRead)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskFullScan)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteFullScan)->Iterations(5)->Unit(benchmark::kMillisecond);
