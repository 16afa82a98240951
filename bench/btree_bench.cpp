// The B-tree index against SQLite on the same work: 1,000,000 integer keys
// inserted in random order, then 1,000,000 random point lookups. SQLite
// runs an indexed table in a :memory: database through its C API, in one
// transaction; the lookups read the rowid from the index alone. Our tree
// runs over the bare memory page store and over the page manager (the path
// a table takes), on 4096-byte pages.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

#include "engine/foundation/byte_order.h"
#include "engine/foundation/field_def.h"
#include "engine/foundation/index_def.h"
#include "engine/storage/btree.h"
#include "engine/storage/btree_memory_page_source.h"
#include "engine/storage/btree_page_manager_source.h"
#include "engine/storage/page.h"
#include "engine/storage/page_manager.h"

namespace {

using engine_foundation::LoadLE;
using engine_foundation::StoreLE;

// Each tree benchmark creates a root over one of two page sources, loads the tree with Fill and,
// for reads, passes it to Lookups; the SQLite pair does the same work with prepared statements.
// Both engines draw their keys from InsertOrder and LookupKeys, which are built once from fixed
// seeds and then shared. Insert benchmarks time the making of a whole fresh store in each
// iteration, while lookup benchmarks fill theirs before the timed loop. Over the page manager, the
// fill is followed by a commit for session 1, the number its page source was made with.
constexpr Integer KeyCount = 1000000;
constexpr Integer LookupCount = 1000000;

// Holds 0 to 999999 exactly once each, so Fill never inserts a duplicate key.
const std::vector<Integer>& InsertOrder() {
  static const std::vector<Integer> order = [] {
    std::vector<Integer> v(KeyCount);
    std::iota(v.begin(), v.end(), 0);
    std::shuffle(v.begin(), v.end(), std::mt19937(42));
    return v;
  }();
  return order;
}

// Keys may repeat, but the remainder keeps each one within 0 to 999999. Fill inserts that whole
// range, so every lookup has an entry to find.
const std::vector<Integer>& LookupKeys() {
  static const std::vector<Integer> keys = [] {
    std::mt19937 rng(7);
    std::vector<Integer> v(LookupCount);
    for (Integer& k : v) k = static_cast<Integer>(rng() % KeyCount);
    return v;
  }();
  return keys;
}

// An index over one INTEGER column: 5-byte keys, 6-byte record ids.
struct TIntIndex {
  TABSFieldDefs Fields;
  TABSIndexDef Index;
  // Declared last so that it is destroyed before the two definitions whose addresses it is given.
  std::unique_ptr<TABSRecordKeyRef> KeyRef;
  TIntIndex() {
    TABSFieldDef* f = Fields.AddCreated();
    f->Name = "K";
    f->SetDataType(aftInteger, 0);
    Fields.CalculateOffsets();
    Index.SetColumnCount(1);
    Index.GetColumn(0).FieldName = "K";
    KeyRef = std::make_unique<TABSRecordKeyRef>(&Index, &Fields);
  }
};

// Key must have room for 5 bytes and Ref for 6. The record id splits k by hundreds, so 123456 is
// stored as 1234 and 56, and different keys get different ids.
void MakeEntry(Integer k, Byte* Key, Byte* Ref) {
  Key[0] = 0;
  StoreLE<int32_t>(Key + 1, k);
  StoreLE<int32_t>(Ref, k / 100);
  StoreLE<uint16_t>(Ref + 4, static_cast<uint16_t>(k % 100));
}

// Pages held in memory behind the page manager, as the in-memory engine
// keeps them.
class TVectorPageManager : public TABSPageManager {
 public:
  TVectorPageManager() {
    PageSize = 4096;
    PageHeaderSize = 0;
    PageDataSize = 4096;
    MaxCachedPages = 1000;
  }
  void InternalAddPage(TABSPage* Page) override {
    // The number is taken before the store grows, so it is the index of the block added next: the
    // first page gets 0.
    Page->PageNo = static_cast<Integer>(FStore.size());
    FStore.emplace_back(PageSize);
    Page->AllocBuffer();
    ++PageCount;
  }
  // The block stays in FStore, because erasing it would shift the later ones and break the rule
  // that a page number is an index. Numbers are therefore not reused, and PageCount can be lower
  // than the number of blocks.
  void InternalRemovePage(Integer) override { --PageCount; }
  // PageNo must come from InternalAddPage, as it indexes the store directly. A page may arrive
  // without a buffer and gets one before the copy.
  bool InternalRead(TABSPage* Page) override {
    if (Page->PageBuffer == nullptr) Page->AllocBuffer();
    std::memcpy(Page->PageBuffer, FStore[static_cast<size_t>(Page->PageNo)].data(), PageSize);
    return true;
  }
  void InternalWrite(TABSPage* Page) override {
    std::memcpy(FStore[static_cast<size_t>(Page->PageNo)].data(), Page->PageBuffer, PageSize);
  }

 private:
  std::vector<std::vector<Byte>> FStore;
};

// Does not commit; callers that run over the page manager do so afterwards.
void Fill(TABSBTree& Tree) {
  Byte key[5], ref[6];
  for (Integer k : InsertOrder()) {
    MakeEntry(k, key, ref);
    Tree.Insert(key, ref);
  }
}

void Lookups(benchmark::State& State, TABSBTree& Tree) {
  Byte key[5], ref[6];
  Int64 found = 0;
  for (auto _ : State) {
    TABSKeyPath path;
    for (Integer k : LookupKeys()) {
      key[0] = 0;
      StoreLE<int32_t>(key + 1, k);
      // GetEntry depends on the path that Position sets, so it runs only after a hit. The sum
      // takes the first four bytes of the id, which are k / 100.
      if (Tree.Position(key, -1, btoEqual, true, path)) {
        Tree.GetEntry(path, nullptr, ref);
        found += LoadLE<int32_t>(ref);
      }
    }
  }
  // Using the sum keeps the compiler from dropping the reads as dead work.
  benchmark::DoNotOptimize(found);
  State.SetItemsProcessed(State.iterations() * LookupCount);
}

void BM_BTreeInsert_MemoryPages(benchmark::State& State) {
  TIntIndex index;
  for (auto _ : State) {
    // The page source is declared before the tree that works on it, so it outlives the tree. Both
    // are torn down inside the timed loop.
    TABSBTreeMemoryPageSource pages(4056, false);
    TABSBTree tree(*index.KeyRef, pages, TABSBTree::CreateRoot(*index.KeyRef, pages));
    Fill(tree);
  }
  State.SetItemsProcessed(State.iterations() * KeyCount);
}

void BM_BTreeInsert_PageManager(benchmark::State& State) {
  TIntIndex index;
  for (auto _ : State) {
    TVectorPageManager manager;
    TABSBTreePageManagerSource pages(manager, 1);
    TABSBTree tree(*index.KeyRef, pages, TABSBTree::CreateRoot(*index.KeyRef, pages));
    Fill(tree);
    // Inside the loop, so the cost of the commit counts towards the insert time.
    manager.Commit(1);
  }
  State.SetItemsProcessed(State.iterations() * KeyCount);
}

void BM_BTreeLookup_MemoryPages(benchmark::State& State) {
  TIntIndex index;
  TABSBTreeMemoryPageSource pages(4056, false);
  TABSBTree tree(*index.KeyRef, pages, TABSBTree::CreateRoot(*index.KeyRef, pages));
  Fill(tree);
  Lookups(State, tree);
}

void BM_BTreeLookup_PageManager(benchmark::State& State) {
  TIntIndex index;
  TVectorPageManager manager;
  TABSBTreePageManagerSource pages(manager, 1);
  TABSBTree tree(*index.KeyRef, pages, TABSBTree::CreateRoot(*index.KeyRef, pages));
  Fill(tree);
  // Committed before timing starts, so the lookups do not run amid the fill's pending changes.
  manager.Commit(1);
  Lookups(State, tree);
}

// ------------------------------------------------------------------ SQLite

void Check(int rc, sqlite3* db) {
  // A finished step returns DONE and a step with a row returns ROW, so both pass along with OK.
  // The message is that of the connection's latest failure, so check a result before making
  // another call on db.
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

struct TSqlite {
  sqlite3* Db = nullptr;
  TSqlite() {
    Check(sqlite3_open(":memory:", &Db), Db);
    Exec("CREATE TABLE t(k INTEGER, v INTEGER)");
    Exec("CREATE INDEX t_k ON t(k)");
  }
  // Statements must be finalized before this, since sqlite3_close refuses to close a connection
  // that still has some.
  ~TSqlite() { sqlite3_close(Db); }
  void Exec(const char* sql) { Check(sqlite3_exec(Db, sql, nullptr, nullptr, nullptr), Db); }
  void Fill() {
    Exec("BEGIN");
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(Db, "INSERT INTO t(k, v) VALUES(?, ?)", -1, &st, nullptr), Db);
    for (Integer k : InsertOrder()) {
      sqlite3_bind_int(st, 1, k);
      sqlite3_bind_int(st, 2, k);
      Check(sqlite3_step(st), Db);
      // A stepped statement must be reset before new values can be bound to it.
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
  State.SetItemsProcessed(State.iterations() * KeyCount);
}

void BM_SQLiteLookup(benchmark::State& State) {
  TSqlite db;
  db.Fill();
  sqlite3_stmt* st = nullptr;
  Check(sqlite3_prepare_v2(db.Db, "SELECT rowid FROM t WHERE k = ?", -1, &st, nullptr), db.Db);
  Int64 found = 0;
  for (auto _ : State) {
    for (Integer k : LookupKeys()) {
      sqlite3_bind_int(st, 1, k);
      // Parameters are numbered from 1 but result columns from 0.
      if (sqlite3_step(st) == SQLITE_ROW) found += sqlite3_column_int64(st, 0);
      sqlite3_reset(st);
    }
  }
  sqlite3_finalize(st);
  benchmark::DoNotOptimize(found);
  State.SetItemsProcessed(State.iterations() * LookupCount);
}

}  // namespace

// One iteration is already a million operations, so the count is fixed at one here and below.
BENCHMARK(BM_BTreeInsert_MemoryPages)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BTreeInsert_PageManager)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteInsert)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BTreeLookup_MemoryPages)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BTreeLookup_PageManager)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteLookup)->Iterations(1)->Unit(benchmark::kMillisecond);
