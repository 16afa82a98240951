// A disk database shared by several processes: every process has its own
// database object, session and cursor on the same file, as separate
// programs have them. Children are forked and sequenced through pipes;
// they report through their exit status (and print what went wrong).

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/compression/compression.h"
#include "engine/storage/disk/database_file.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_table_data.h"
#include "engine/storage/disk/disk_test_support.h"
#include "engine/storage/disk/internal_file_test_support.h"
#include "engine/storage/disk/table_lock_compatibility.h"
#include "engine/storage/page.h"
#include "engine/storage/storage_test_support.h"

namespace {

using os_test::TChild;
using os_test::Spawn;
using storage_test::AddField;
using storage_test::AddIndex;
using storage_test::CodeOf;
using storage_test::TTestCursor;
using storage_test::TTestSession;

using TRows = std::map<Integer, std::string>;

// The waits of the cursor layer's post: 2250 tries of the table lock.
constexpr Integer kPostTries = 2250;
constexpr Integer kPostDelayMs = 40;

// One program's connection to the shared file.
class TUser {
 public:
  explicit TUser(const std::string& File, bool MultiUser = true, bool Exclusive = false) : Db(File) {
    Db.MultiUserRequest = MultiUser;
    Db.ExclusiveRequest = Exclusive;
    Db.ConnectSession(&Session);
  }
  ~TUser() {
    Cursor.reset();
    Db.DisconnectSession(&Session);
  }
  TUser(const TUser&) = delete;
  TUser& operator=(const TUser&) = delete;

  Integer Slot() const { return Session.SessionID; }

  // Opens the table (Exclusive: lock type 6) on a fresh cursor; a refused
  // open leaves no cursor behind.
  void Open(const char* Table = "T", bool Exclusive = false) {
    Cursor = std::make_unique<TTestCursor>(Db, Session, Table);
    if (Exclusive) static_cast<TABSDiskTableData*>(Db.GetTableData(Cursor.get()))->ExclusiveRequest = true;
    try {
      Cursor->OpenTable();
    } catch (...) {
      Cursor->TableData = nullptr;
      Cursor.reset();
      throw;
    }
  }
  void Close() { Cursor.reset(); }

  // With Data, a BLOB field "Data" follows, deflated in blocks of 1000
  // bytes.
  void Create(const char* Table = "T", bool Data = false) {
    TABSFieldDefs f;
    AddField(f, "K", aftInteger);
    AddField(f, "Name", aftString, 20);
    AddField(f, "Id", aftAutoIncInteger);
    if (Data) {
      TABSFieldDef* blob = AddField(f, "Data", aftBlob);
      blob->BLOBCompressionAlgorithm = CompressionAlgorithmZLIB;
      blob->BLOBCompressionMode = 1;
      blob->BLOBBlockSize = 1000;
    }
    TABSIndexDefs i;
    AddIndex(i, "ByK", {{"K", false, false}}, true);
    Cursor = std::make_unique<TTestCursor>(Db, Session, Table);
    Cursor->Create(f, i, TABSConstraintDefs());
  }

  TABSDiskTableData& Table() const { return static_cast<TABSDiskTableData&>(*Cursor->TableData); }

  // A post as the cursor layer makes it in a multi-user session: type 3
  // inside a transaction (kept until the commit), type 4 around a post of
  // its own otherwise.
  void Insert(Integer K, const std::string& Name) {
    const bool inTransaction = Session.InTransaction != 0;
    const Byte type = inTransaction ? ltModified : ltCommit;
    if (!Table().LockTable(Slot(), type, kPostTries, kPostDelayMs))
      throw EABSException(20203, "Cannot set table lock");
    // The cursor reloads the table header before it fills in the
    // autoincrement values.
    Table().RefreshTableHeader();
    Cursor->BeginInsert();
    Cursor->SetInt("K", K);
    Cursor->SetStr("Name", Name.c_str());
    Cursor->PostRecord();
    if (!inTransaction) Table().UnlockTable(Slot(), type);
  }
  void StartTransaction() { Session.StartTransaction(); }
  void Commit() {
    Db.Commit(Slot(), false);
    Session.Commit(false);
  }
  void Rollback() {
    Db.Rollback(Slot());
    Session.Rollback();
  }

  // Every record, walked physically or in the order of index ByK;
  // Ascending tells whether the walk came in ascending key order, Ids
  // collects the autoincrement values.
  TRows ReadAll(bool ByIndex, bool* Ascending = nullptr, size_t* Visited = nullptr,
                std::set<Integer>* Ids = nullptr) {
    Cursor->SetIndexName(ByIndex ? "ByK" : "");
    Cursor->SetToBegin();
    TRows rows;
    bool ascending = true;
    size_t visited = 0;
    Integer last = 0;
    while (Cursor->GetRecord(nullptr, grmNext) == grOK) {
      const Integer k = Cursor->GetInt("K");
      if (visited > 0 && k <= last) ascending = false;
      last = k;
      ++visited;
      rows[k] = Cursor->GetStr("Name");
      if (Ids) Ids->insert(Cursor->GetInt("Id"));
    }
    if (Ascending) *Ascending = ascending;
    if (Visited) *Visited = visited;
    return rows;
  }
  // The keys in the order of the named index.
  std::vector<Integer> Keys(const AnsiString& IndexName) {
    Cursor->SetIndexName(IndexName);
    Cursor->SetToBegin();
    std::vector<Integer> keys;
    while (Cursor->GetRecord(nullptr, grmNext) == grOK) keys.push_back(Cursor->GetInt("K"));
    return keys;
  }
  // Positions the cursor on the record with key K (a physical walk).
  bool Find(Integer K) {
    Cursor->SetIndexName("");
    Cursor->SetToBegin();
    while (Cursor->GetRecord(nullptr, grmNext) == grOK)
      if (Cursor->GetInt("K") == K) return true;
    return false;
  }
  // A new value of field Data, written through a BLOB stream; empty = NULL.
  void SetData(Integer K, const std::string& Value) {
    Change(K, [&] {
      auto s = Cursor->OpenBlob(kDataField, 0);  // a new value
      if (!Value.empty()) s->WriteBuffer(Value.data(), static_cast<Integer>(Value.size()));
      Cursor->CloseBlob(std::move(s));
      if (!Table().UpdateRecord(Cursor.get())) throw EABSException(20145, "Record not found");
    });
  }
  std::string Data(Integer K) {
    if (!Find(K)) throw EABSException(20145, "Record not found");
    auto s = Cursor->OpenBlob(kDataField, 1);
    std::string v(static_cast<size_t>(s->GetSize()), '\0');
    if (!v.empty()) s->ReadBuffer(v.data(), static_cast<Integer>(v.size()));
    Cursor->CloseBlob(std::move(s));
    return v;
  }
  static constexpr Integer kDataField = 3;

  // An edit and post, or a delete, as the cursor layer makes them: the
  // table and the record locked meanwhile.
  void Update(Integer K, const std::string& Name) {
    Change(K, [&] {
      Cursor->SetStr("Name", Name.c_str());
      if (!Table().UpdateRecord(Cursor.get())) throw EABSException(20145, "Record not found");
    });
  }
  void Delete(Integer K) {
    Change(K, [&] {
      if (!Table().DeleteRecord(Cursor.get())) throw EABSException(20145, "Record not found");
    });
  }
  Int64 Count() { return Cursor->TableData->GetRecordCount(); }
  std::vector<AnsiString> TableNames() {
    TStringList list;
    Db.GetTablesList(list);
    std::vector<AnsiString> names;
    for (Integer i = 0; i < list.GetCount(); ++i) names.push_back(list.Get(i));
    return names;
  }

  TABSDiskDatabaseData Db;
  TTestSession Session;
  std::unique_ptr<TTestCursor> Cursor;

 private:
  // The table lock as for a post (type 3 kept until the commit inside a
  // transaction), the record locked meanwhile and read again under the
  // locks, as another program may have changed it since it was found.
  void Change(Integer K, const std::function<void()>& Write) {
    if (!Find(K)) throw EABSException(20145, "Record not found");
    const TABSRecordID id = Cursor->CurrentRecordID;
    const bool inTransaction = Session.InTransaction != 0;
    const Byte type = inTransaction ? ltModified : ltCommit;
    if (!Table().LockTable(Slot(), type, kPostTries, kPostDelayMs))
      throw EABSException(20203, "Cannot set table lock");
    if (!Table().LockRecord(Slot(), id, 100, 15)) {
      if (!inTransaction) Table().UnlockTable(Slot(), type);
      throw EABSException(20205, "Cannot lock record");
    }
    if (Cursor->GetRecord(nullptr, grmCurrent) != grOK) throw EABSException(20145, "Record not found");
    Write();
    Table().UnlockRecord(Slot(), id);
    if (!inTransaction) Table().UnlockTable(Slot(), type);
  }
};

// A failed check in a child: the reason on stderr, Code as exit status.
int Fail(int Code, const std::string& What) {
  std::fprintf(stderr, "child %d: %s\n", static_cast<int>(getpid()), What.c_str());
  return Code;
}

// Two programs, Worker(1) and Worker(2), let go at once (each waits for a
// 'g'); both must succeed.
void RunTogether(const std::function<std::unique_ptr<TChild>(Integer)>& Worker) {
  auto a = Worker(1);
  auto b = Worker(2);
  a->Send('g');
  b->Send('g');
  EXPECT_EQ(a->Wait(), 0);
  EXPECT_EQ(b->Wait(), 0);
}

class MultiUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TABSDiskDatabaseData creator(name);
    creator.MaxConnections = 8;
    creator.PageSize = 1024;  // many record and index pages for few rows
    creator.CreateDatabase();
  }
  // Every program has gone: the file they leave is whole and leaks nothing.
  void TearDown() override {
    SetRetryWaitLimit(std::nullopt);
    disk_test::ExpectNoLeaks(disk_test::CheckDatabaseContents(name));
  }
  // Another program dies inside a transaction of 200 inserts; the one
  // committed row is all there is, and TearDown finds no leaked page.
  void DieInsideATransaction(bool MultiUser) {
    CreateTable({{1, "committed"}});
    auto b = Spawn([&](TChild& Parent) {
      TUser u(name, MultiUser);
      u.Open();
      u.StartTransaction();
      for (Integer k = 100; k < 300; ++k) u.Insert(k, "never committed");
      Parent.Send('i');
      Parent.Receive();
      return 0;
    });
    ASSERT_EQ(b->Receive(), 'i');
    b->Kill();
    TUser a(name);
    a.Open();
    EXPECT_EQ(a.ReadAll(true), (TRows{{1, "committed"}}));
  }
  // Table T, holding Rows.
  void CreateTable(const TRows& Rows = {}) {
    TUser u(name);
    u.Create();
    for (const auto& [k, v] : Rows) u.Insert(k, v);
  }

  os_test::TScratchDir dir;
  std::string name = dir / "shared.abs";
};

// Process P's rows: keys P * 10000 + i, in blocks of ten, every other
// block in a transaction, one transaction rolled back.
void InsertRows(TUser& User, Integer P, Integer Rows, TRows& Mine) {
  for (Integer block = 0; block * 10 < Rows; ++block) {
    const bool transaction = block % 2 == 1;
    if (transaction) User.StartTransaction();
    for (Integer i = block * 10; i < std::min(Rows, block * 10 + 10); ++i) {
      const Integer k = P * 10000 + i;
      const std::string v = "p" + std::to_string(P) + "_" + std::to_string(i);
      User.Insert(k, v);
      Mine[k] = v;
    }
    if (transaction) User.Commit();
    if (block == 7) {
      User.StartTransaction();
      User.Insert(-P, "rolled back");
      User.Rollback();
    }
  }
}

TEST_F(MultiUserTest, TwoProcessesInsertConcurrentlyAndNoRowIsLost) {
  constexpr Integer kRows = 500;
  CreateTable();
  TRows expected;
  for (Integer p = 1; p <= 2; ++p)
    for (Integer i = 0; i < kRows; ++i) expected[p * 10000 + i] = "p" + std::to_string(p) + "_" + std::to_string(i);

  auto worker = [&](Integer P) {
    return Spawn([&, P](TChild& Parent) {
      TUser u(name);
      u.Open();
      if (Parent.Receive() != 'g') return 2;
      TRows mine;
      InsertRows(u, P, kRows, mine);
      for (const auto& [k, v] : u.ReadAll(false)) {
        if (k / 10000 == P && mine.count(k) == 0) return Fail(3, "a row of its own it never inserted");
        mine.erase(k);
      }
      if (!mine.empty()) return Fail(4, "own rows missing: " + std::to_string(mine.size()));
      Parent.Send('d');
      // Both are done: each sees all the other's committed rows.
      if (Parent.Receive() != 'c') return 5;
      if (u.Count() != static_cast<Int64>(expected.size())) return Fail(6, "count " + std::to_string(u.Count()));
      if (u.ReadAll(false) != expected) return Fail(7, "physical walk differs");
      bool ascending = false;
      size_t visited = 0;
      if (u.ReadAll(true, &ascending, &visited) != expected || !ascending || visited != expected.size())
        return Fail(8, "index walk differs");
      return 0;
    });
  };
  auto a = worker(1);
  auto b = worker(2);
  a->Send('g');
  b->Send('g');
  ASSERT_EQ(a->Receive(), 'd');
  ASSERT_EQ(b->Receive(), 'd');
  a->Send('c');
  b->Send('c');
  EXPECT_EQ(a->Wait(), 0);
  EXPECT_EQ(b->Wait(), 0);

  // A third program, after both have gone.
  TUser u(name);
  u.Open();
  EXPECT_EQ(u.Count(), static_cast<Int64>(expected.size()));
  size_t visited = 0;
  std::set<Integer> ids;
  EXPECT_EQ(u.ReadAll(false, nullptr, &visited, &ids), expected);
  EXPECT_EQ(visited, expected.size()) << "a row seen twice";
  EXPECT_EQ(ids.size(), expected.size()) << "an autoincrement value handed out twice";
  EXPECT_GE(*ids.begin(), 1);
  EXPECT_LE(*ids.rbegin(), 2 * kRows + 2);
  bool ascending = false;
  EXPECT_EQ(u.ReadAll(true, &ascending, &visited), expected);
  EXPECT_TRUE(ascending);
  EXPECT_EQ(visited, expected.size());
}

TEST_F(MultiUserTest, AutoincrementValuesFollowOneAnotherAlone) {
  // One program on its own: the counter advances with every insert and is
  // kept in the file.
  std::set<Integer> ids;
  {
    TUser u(name, false);
    u.Create();
    for (Integer k = 1; k <= 3; ++k) u.Insert(k, "x");
    u.ReadAll(false, nullptr, nullptr, &ids);
    EXPECT_EQ(ids, (std::set<Integer>{1, 2, 3}));
  }
  TUser u(name, false);
  u.Open();
  u.Insert(4, "y");
  ids.clear();
  u.ReadAll(false, nullptr, nullptr, &ids);
  EXPECT_EQ(ids, (std::set<Integer>{1, 2, 3, 4}));
}

// The keys of the rows in the order of their names (plain byte order: the
// names hold lower-case letters and digits only).
std::vector<Integer> ByName(const TRows& Rows) {
  std::vector<std::pair<std::string, Integer>> byName;
  for (const auto& [k, v] : Rows) byName.emplace_back(v, k);
  std::sort(byName.begin(), byName.end());
  std::vector<Integer> keys;
  for (const auto& e : byName) keys.push_back(e.second);
  return keys;
}

// Both programs keep the table open throughout, so each works with cached
// pages and counters that the other's commits make stale: a whole record
// page emptied and freed, pages reused, rows changed in place.
TEST_F(MultiUserTest, ChangesOfOneProgramAreSeenByTheOtherWithTheTableOpen) {
  CreateTable();
  TRows model;
  for (Integer k = 1; k <= 40; ++k) model[k] = "a" + std::to_string(k);
  TRows afterB = model;
  afterB[40] = "b40";
  for (Integer k = 1; k <= 35; ++k) afterB.erase(k);
  for (Integer k = 100; k < 150; ++k) afterB[k] = "b" + std::to_string(k);
  TRows afterA = afterB;
  afterA[100] = "a100";
  afterA.erase(36);
  afterA[200] = "a200";

  auto b = Spawn([&](TChild& Parent) {
    TUser u(name);
    u.Open();
    if (u.Count() != 0) return Fail(2, "not empty");
    Parent.Send('o');
    if (Parent.Receive() != '1') return 3;
    if (u.Count() != 40) return Fail(4, "count " + std::to_string(u.Count()));
    if (u.ReadAll(false) != model || u.ReadAll(true) != model) return Fail(5, "the other's rows");
    // An index of this program's own, built from the rows as they are now.
    const AnsiString byName = u.Cursor->GetIndexNameForFields("Name", "", "");
    if (u.Keys(byName) != ByName(model)) return Fail(9, "temporary index");
    u.Update(40, "b40");
    for (Integer k = 1; k <= 35; ++k) u.Delete(k);
    for (Integer k = 100; k < 150; ++k) u.Insert(k, "b" + std::to_string(k));
    Parent.Send('2');
    if (Parent.Receive() != '3') return 6;
    bool ascending = false;
    if (u.Count() != static_cast<Int64>(afterA.size())) return Fail(7, "count " + std::to_string(u.Count()));
    if (u.ReadAll(false) != afterA || u.ReadAll(true, &ascending) != afterA || !ascending)
      return Fail(8, "the other's changes");
    if (u.Keys(byName) != ByName(afterA)) return Fail(10, "temporary index after the other's changes");
    return 0;
  });
  TUser a(name);
  a.Open();
  ASSERT_EQ(b->Receive(), 'o');
  for (Integer k = 1; k <= 40; ++k) a.Insert(k, "a" + std::to_string(k));
  ASSERT_EQ(a.ReadAll(false), model);
  b->Send('1');
  ASSERT_EQ(b->Receive(), '2');
  EXPECT_EQ(a.Count(), static_cast<Int64>(afterB.size()));
  EXPECT_EQ(a.ReadAll(false), afterB);
  bool ascending = false;
  EXPECT_EQ(a.ReadAll(true, &ascending), afterB);
  EXPECT_TRUE(ascending);
  a.Update(100, "a100");
  a.Delete(36);
  a.Insert(200, "a200");
  b->Send('3');
  EXPECT_EQ(b->Wait(), 0);
  std::set<Integer> ids;
  EXPECT_EQ(a.ReadAll(false, nullptr, nullptr, &ids), afterA);
  EXPECT_EQ(ids.size(), afterA.size()) << "an autoincrement value handed out twice";
}

// One slot per connected session across programs: a session beyond
// MaxConnections is refused, and a refused first session leaves the file
// closed, so that it does not count as a user of the file.
TEST_F(MultiUserTest, ASessionBeyondMaxConnectionsIsRefusedAndKeepsNothingOpen) {
  const std::string small = dir / "small.abs";
  {
    TABSDiskDatabaseData creator(small);
    creator.MaxConnections = 1;
    creator.CreateDatabase();
  }
  auto b = Spawn([&](TChild& Parent) {
    TUser u(small);
    Parent.Send('o');
    return Parent.Receive() == 'q' ? 0 : 2;
  });
  ASSERT_EQ(b->Receive(), 'o');
  TABSDiskDatabaseData db(small);
  TTestSession s;
  db.MultiUserRequest = true;
  std::string msg;
  EXPECT_EQ(internal_file_test::CodeOf([&] { db.ConnectSession(&s); }, &msg), 20094);
  EXPECT_EQ(msg,
            "Cannot connect session. Maximum connections quantity exceeded or database is open in single-user mode - "
            "Native error: 20094");
  EXPECT_FALSE(db.IsOpen());
  b->Send('q');
  EXPECT_EQ(b->Wait(), 0);
  // The slot is free again, and an exclusive open finds nobody else.
  db.ExclusiveRequest = true;
  db.MultiUserRequest = false;
  db.ConnectSession(&s);
  EXPECT_FALSE(db.ReadOnly);
  db.DisconnectSession(&s);
}

// Table opens: exclusive (lock type 6) against shared (type 0) across
// programs, with the waits shortened.
TEST_F(MultiUserTest, AnExclusiveTableOpenAndASharedOneKeepEachOtherOut) {
  CreateTable();
  SetRetryWaitLimit(TRetryWaitLimit{3, 1});  // the child inherits it
  auto b = Spawn([&](TChild& Parent) {
    TUser u(name);
    u.Open();
    Parent.Send('o');
    if (Parent.Receive() != 'c') return 2;
    u.Close();
    Parent.Send('c');
    if (Parent.Receive() != 'x') return 3;
    std::string msg;
    const Integer code = internal_file_test::CodeOf([&] { u.Open(); }, &msg);
    if (msg != "Cannot open table 'T'. Table is locked - Native error: 20209")
      return Fail(4, "shared open beside an exclusive one: " + std::to_string(code) + " " + msg);
    Parent.Send('r');
    if (Parent.Receive() != 'f') return 5;
    u.Open();
    return 0;
  });
  ASSERT_EQ(b->Receive(), 'o');
  TUser a(name);
  std::string msg;
  EXPECT_EQ(internal_file_test::CodeOf([&] { a.Open("T", true); }, &msg), 20208);
  EXPECT_EQ(msg,
            "Cannot access table 'T' in exclusive mode. Probably the table is open by another user - Native error: "
            "20208");
  a.Open();  // shared beside shared
  a.Close();
  b->Send('c');
  ASSERT_EQ(b->Receive(), 'c');
  a.Open("T", true);
  a.Insert(1, "mine alone");
  b->Send('x');
  ASSERT_EQ(b->Receive(), 'r');
  a.Close();
  b->Send('f');
  EXPECT_EQ(b->Wait(), 0);
}

// Two cursors of one program on a table, one exclusive and one shared:
// closed in either order, they leave no lock behind.
TEST_F(MultiUserTest, CursorsOpenExclusiveAndSharedGiveBackWhatTheyTook) {
  CreateTable();
  SetRetryWaitLimit(TRetryWaitLimit{3, 1});
  auto othersCanOpenExclusively = [&] {
    auto b = Spawn([&](TChild&) {
      TUser u(name);
      u.Open("T", true);
      return 0;
    });
    return b->Wait() == 0;
  };
  TUser a(name);
  for (bool exclusiveFirst : {true, false}) {
    SCOPED_TRACE(exclusiveFirst);
    TTestCursor exclusive(a.Db, a.Session, "T"), shared(a.Db, a.Session, "T");
    static_cast<TABSDiskTableData*>(a.Db.GetTableData(&exclusive))->ExclusiveRequest = true;
    exclusive.OpenTable();
    shared.OpenTable();
    EXPECT_FALSE(othersCanOpenExclusively());
    (exclusiveFirst ? exclusive : shared).CloseTable();
    EXPECT_FALSE(othersCanOpenExclusively()) << "one cursor is still open";
    (exclusiveFirst ? shared : exclusive).CloseTable();
    EXPECT_TRUE(othersCanOpenExclusively());
    EXPECT_TRUE(a.Db.GetLockManager()->GetLockList(a.Slot()).IsEmpty());
  }
}

// The database file itself: an exclusive open keeps every other program
// out, and a program asking for exclusive use beside another user does not
// get it.
TEST_F(MultiUserTest, AnExclusiveDatabaseOpenKeepsOtherProgramsOut) {
  {
    TUser a(name, false, true);
    auto b = Spawn([&](TChild&) {
      for (bool multiUser : {true, false}) {
        std::string msg;
        const Integer code = internal_file_test::CodeOf([&] { TUser u(name, multiUser); }, &msg);
        if (code != 30364 || msg.find("Error code: 32.") == std::string::npos)
          return Fail(2, "open beside an exclusive user: " + msg);
      }
      return 0;
    });
    EXPECT_EQ(b->Wait(), 0);
  }
  auto b = Spawn([&](TChild& Parent) {
    TUser u(name);
    Parent.Send('o');
    return Parent.Receive() == 'q' ? 0 : 2;
  });
  ASSERT_EQ(b->Receive(), 'o');
  EXPECT_EQ(CodeOf([&] { TUser a(name, true, true); }), 30364);
  {
    // Single-user next to another user: read-only, as any single-user open.
    TUser a(name, false, true);
    EXPECT_TRUE(a.Db.ReadOnly);
    EXPECT_FALSE(a.Db.MultiUser);
  }
  b->Send('q');
  EXPECT_EQ(b->Wait(), 0);
}

// A program holding the table for writing (type 3 with a change under way,
// or type 4 while it commits) keeps the other's writes out until it lets
// go; readers pass type 3 and see committed rows only, and wait out type 4.
TEST_F(MultiUserTest, ATableHeldForWritingBlocksTheOthersWritesUntilReleased) {
  CreateTable({{1, "committed"}});
  auto b = Spawn([&](TChild& Parent) {
    TUser u(name);
    u.Open();
    u.StartTransaction();
    u.Insert(2, "uncommitted");  // type 3 until the commit
    Parent.Send('3');
    if (Parent.Receive() != 'c') return 2;
    u.Commit();
    if (!u.Table().LockTable(u.Slot(), ltCommit, 1, 1)) return Fail(3, "type 4");
    Parent.Send('4');
    if (Parent.Receive() != 'r') return 4;
    u.Table().UnlockTable(u.Slot(), ltCommit);
    return 0;
  });
  TUser a(name);
  a.Open();
  SetRetryWaitLimit(TRetryWaitLimit{3, 1});
  ASSERT_EQ(b->Receive(), '3');
  EXPECT_FALSE(a.Table().LockTable(a.Slot(), ltModified, kPostTries, kPostDelayMs));
  EXPECT_FALSE(a.Table().LockTable(a.Slot(), ltCommit, kPostTries, kPostDelayMs));
  EXPECT_EQ(a.Count(), 1);
  EXPECT_EQ(a.ReadAll(false), (TRows{{1, "committed"}})) << "readers pass and see committed rows";
  b->Send('c');
  ASSERT_EQ(b->Receive(), '4');
  EXPECT_FALSE(a.Table().LockTable(a.Slot(), ltModified, kPostTries, kPostDelayMs));
  a.Cursor->SetToBegin();
  EXPECT_EQ(a.Cursor->GetRecord(nullptr, grmNext), 3) << "a read waits for the commit";
  EXPECT_EQ(CodeOf([&] { a.Count(); }), 20218);
  // Released while this program waits: the wait ends with the lock.
  SetRetryWaitLimit(std::nullopt);
  b->Send('r');
  EXPECT_TRUE(a.Table().LockTable(a.Slot(), ltCommit, 4000, 4));
  EXPECT_TRUE(a.Table().UnlockTable(a.Slot(), ltCommit));
  EXPECT_EQ(b->Wait(), 0);
  EXPECT_EQ(a.ReadAll(false), (TRows{{1, "committed"}, {2, "uncommitted"}}));
  a.Insert(3, "after");
  EXPECT_EQ(a.Count(), 3);
}

// A commit that fails after its tables were upgraded to type 4 gives the
// upgrade back at once, so other programs read on; its changes stay
// uncommitted under type 3 and commit later.
TEST_F(MultiUserTest, AFailedCommitLetsOtherProgramsReadAndKeepsItsChanges) {
  CreateTable({{1, "committed"}});
  auto b = Spawn([&](TChild& Parent) {
    TUser u(name);
    u.Open();
    u.StartTransaction();
    u.Insert(2, "pending");
    // A page still taken by the session refuses the commit.
    TABSDiskPageManager& pm = *u.Db.GetDiskPageManager();
    TABSPage* page = pm.GetPage(static_cast<Cardinal>(u.Slot()), 2, AnyPageType);
    if (CodeOf([&] { u.Commit(); }) != 20152) return Fail(2, "the commit went through");
    Parent.Send('f');
    if (Parent.Receive() != 'c') return 3;
    pm.PutPage(page);
    u.Commit();
    Parent.Send('c');
    return 0;
  });
  TUser a(name);
  a.Open();
  SetRetryWaitLimit(TRetryWaitLimit{3, 1});
  ASSERT_EQ(b->Receive(), 'f');
  EXPECT_EQ(a.Count(), 1) << "readers do not wait for a commit that failed";
  EXPECT_EQ(a.ReadAll(false), (TRows{{1, "committed"}}));
  EXPECT_FALSE(a.Table().LockTable(a.Slot(), ltModified, kPostTries, kPostDelayMs)) << "the changes stay locked";
  b->Send('c');
  ASSERT_EQ(b->Receive(), 'c');
  EXPECT_EQ(b->Wait(), 0);
  EXPECT_EQ(a.ReadAll(false), (TRows{{1, "committed"}, {2, "pending"}}));
}

// Two programs creating tables at the same time: the table list keeps
// every one of them, and each table its rows.
TEST_F(MultiUserTest, TablesCreatedConcurrentlyAreAllKept) {
  constexpr int kTables = 8;
  auto tableName = [](int P, int I) { return "P" + std::to_string(P) + "_" + std::to_string(I); };
  auto worker = [&](int P) {
    return Spawn([&, P](TChild& Parent) {
      TUser u(name);
      if (Parent.Receive() != 'g') return 2;
      for (int i = 0; i < kTables; ++i) {
        u.Create(tableName(P, i).c_str());
        u.Insert(i, tableName(P, i));
        u.Close();
      }
      return 0;
    });
  };
  RunTogether(worker);
  TUser u(name);
  std::set<AnsiString> expected, listed;
  for (const AnsiString& t : u.TableNames()) listed.insert(t);
  for (int p = 1; p <= 2; ++p)
    for (int i = 0; i < kTables; ++i) {
      expected.insert(tableName(p, i));
      u.Open(tableName(p, i).c_str());
      EXPECT_EQ(u.ReadAll(true), (TRows{{i, tableName(p, i)}})) << tableName(p, i);
    }
  EXPECT_EQ(listed, expected);
}

// A table delete that fails half-way (here a page of the table is taken by
// another session) leaves the table whole: nothing of the deletion goes
// with the next commit of catalogue work, and no lock stays behind.
TEST_F(MultiUserTest, AFailedTableDeleteLeavesTheTableWholeAndUnlocked) {
  CreateTable();
  SetRetryWaitLimit(TRetryWaitLimit{3, 1});
  TRows model;
  TUser a(name);
  a.Open();
  for (Integer k = 1; k <= 60; ++k) {
    model[k] = "v" + std::to_string(k);
    a.Insert(k, model[k]);
  }
  const Integer pageIndexRoot = a.Table().GetDiskRecordManager().GetPageIndex().GetRoot();
  a.Close();
  TABSDiskPageManager& pm = *a.Db.GetDiskPageManager();
  TABSPage* taken = pm.GetPage(static_cast<Cardinal>(a.Slot()), pageIndexRoot, AnyPageType);
  a.Cursor = std::make_unique<TTestCursor>(a.Db, a.Session, "T");
  EXPECT_EQ(CodeOf([&] { a.Db.GetTableData(a.Cursor.get())->DeleteTable(a.Cursor.get(), false); }), 20090);
  pm.PutPage(taken);
  EXPECT_EQ(a.TableNames(), std::vector<AnsiString>{"T"});
  // Catalogue work commits the system session; pages reused by it must not
  // be the table's.
  a.Create("W");
  for (Integer k = 1; k <= 60; ++k) a.Insert(k, "w");
  a.Close();
  auto b = Spawn([&](TChild&) {
    TUser u(name);
    u.Open();
    bool ascending = false;
    if (u.ReadAll(false) != model || u.ReadAll(true, &ascending) != model || !ascending)
      return Fail(2, "the table is damaged");
    return 0;
  });
  EXPECT_EQ(b->Wait(), 0) << "the table opens in another program and is whole";
  a.Open();
  EXPECT_EQ(a.ReadAll(true), model);
  a.Close();
  a.Cursor = std::make_unique<TTestCursor>(a.Db, a.Session, "T");
  a.Db.GetTableData(a.Cursor.get())->DeleteTable(a.Cursor.get(), false);
  EXPECT_EQ(a.TableNames(), std::vector<AnsiString>{"W"});
}

TEST_F(MultiUserTest, RecordLocksAreRefusedWhileHeldAndFreedOnUnlockAndOnDeath) {
  CreateTable();
  SetRetryWaitLimit(TRetryWaitLimit{3, 1});
  const TABSRecordID r1{1, 0}, r2{1, 1}, r3{1, 2};
  auto holder = [&](bool Release) {
    return Spawn([&, Release](TChild& Parent) {
      TUser u(name);
      u.Open();
      if (!u.Table().LockRecord(u.Slot(), r1, 1, 1)) return Fail(2, "record lock");
      Parent.Send('l');
      if (Parent.Receive() != 'u') return 3;
      if (Release && !u.Table().UnlockRecord(u.Slot(), r1)) return Fail(4, "unlock");
      Parent.Send('u');
      return Parent.Receive() == 'q' ? 0 : 5;
    });
  };
  TUser a(name);
  a.Open();
  TABSDiskTableData& t = a.Table();
  auto b = holder(true);
  ASSERT_EQ(b->Receive(), 'l');
  EXPECT_FALSE(t.LockRecord(a.Slot(), r1, 100, 15)) << "held by the other program";
  EXPECT_TRUE(t.LockRecord(a.Slot(), r2, 100, 15));
  EXPECT_FALSE(t.LockRecord(a.Slot(), r3, 100, 15)) << "one record lock per table and session";
  EXPECT_TRUE(t.UnlockRecord(a.Slot(), r2));
  EXPECT_FALSE(t.UnlockRecord(a.Slot(), r2)) << "not held any more";
  b->Send('u');
  ASSERT_EQ(b->Receive(), 'u');
  EXPECT_TRUE(t.LockRecord(a.Slot(), r1, 100, 15)) << "released by unlocking";
  EXPECT_TRUE(t.UnlockRecord(a.Slot(), r1));
  b->Send('q');
  EXPECT_EQ(b->Wait(), 0);

  b = holder(false);
  ASSERT_EQ(b->Receive(), 'l');
  EXPECT_FALSE(t.LockRecord(a.Slot(), r1, 100, 15));
  b->Kill();
  EXPECT_TRUE(t.LockRecord(a.Slot(), r1, 100, 15)) << "released by the holder's death";
  EXPECT_TRUE(t.UnlockRecord(a.Slot(), r1));
  a.Close();
  EXPECT_TRUE(a.Db.GetLockManager()->GetLockList(a.Slot()).IsEmpty());
}

// Two programs replacing the BLOBs of the same rows, shared and chained
// values alike, some changes in transactions, some of those rolled back:
// each value read back is one that was written, and the file keeps every
// stored value reachable once and no page of the replaced ones (checked by
// the fixture).
TEST_F(MultiUserTest, TwoProgramsReplacingBlobsLeaveNoPageBehind) {
  constexpr Integer kKeys = 12, kChanges = 60;
  // Bytes that do not deflate, so that the larger values are chained.
  auto value = [](Integer P, Integer I) {
    static const size_t sizes[] = {0, 40, 700, 950, 2500, 7000};
    std::string v(sizes[static_cast<size_t>(P * 7 + I) % 6], '\0');
    uint32_t x = static_cast<uint32_t>(P * 1000 + I) * 2654435761u + 1;
    for (char& c : v) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    return v;
  };
  {
    TUser u(name);
    u.Create("T", true);
    for (Integer k = 0; k < kKeys; ++k) u.Insert(k, "r");
  }
  auto worker = [&](Integer P) {
    return Spawn([&, P](TChild& Parent) {
      TUser u(name);
      u.Open();
      if (Parent.Receive() != 'g') return 2;
      for (Integer i = 0; i < kChanges; ++i) {
        const bool transaction = i % 5 == 4;
        if (transaction) u.StartTransaction();
        const Integer k = (i * 5 + P) % kKeys;
        try {
          u.SetData(k, value(P, i));
        } catch (const EABSException& e) {
          if (e.NativeError != 20205) throw;  // the other holds the record: no change
        }
        if (transaction && i % 10 == 9) u.Rollback();
        else if (transaction) u.Commit();
      }
      return 0;
    });
  };
  RunTogether(worker);
  std::set<std::string> written{""};
  for (Integer p = 1; p <= 2; ++p)
    for (Integer i = 0; i < kChanges; ++i) written.insert(value(p, i));
  TUser u(name);
  u.Open();
  for (Integer k = 0; k < kKeys; ++k) EXPECT_EQ(written.count(u.Data(k)), 1u) << k;
}

// With several programs on the file a page is flagged used in the file the
// moment it is allocated, so that other programs never hand it out as well;
// a program that dies inside a transaction never commits or rolls back. The
// next program given its slot gives those pages back. (A sole writer keeps
// such flags in memory until it commits: see the next test.)
TEST_F(MultiUserTest, AProgramDyingInsideATransactionLeavesNoPageBehind) {
  DieInsideATransaction(true);
}

// Killed inside its commit, after some pages reached the file: the next
// program undoes the commit from the journal, and gives back the pages the
// dead one was given, while another program that started a transaction
// before keeps its own and commits them.
TEST_F(MultiUserTest, AProgramDyingInsideItsCommitLeavesNoPageBehind) {
  CreateTable({{1, "committed"}});
  {
    TUser u(name);
    u.Create("U");
  }
  TUser live(name);
  live.Open("U");
  live.StartTransaction();
  for (Integer k = 1000; k < 1100; ++k) live.Insert(k, "live");
  auto b = Spawn([&](TChild&) {
    TUser u(name);
    u.Open();
    u.StartTransaction();
    for (Integer k = 100; k < 300; ++k) u.Insert(k, "never committed");
    // Dies at the write to the file that follows the commit's first write
    // of pages (neighbouring pages go in one): those are then overwritten
    // in the file.
    bool pagesWritten = false;
    SetFileWriteHook([&](const TABSDatabaseFile& File, TABSFileOperation Op, Int64, Integer Count) {
      if (Op == TABSFileOperation::Write && File.FileName == name) {
        if (pagesWritten) raise(SIGKILL);
        pagesWritten = Count >= 1024 && Count % 1024 == 0;
      }
      return TABSFileFault{};
    });
    u.Commit();
    return 0;
  });
  ASSERT_EQ(b->Wait(), -1) << "the child was killed";
  {
    TUser a(name);
    a.Open();
    EXPECT_EQ(a.ReadAll(true), (TRows{{1, "committed"}}));
  }
  live.Commit();
  TRows expected;
  for (Integer k = 1000; k < 1100; ++k) expected[k] = "live";
  EXPECT_EQ(live.ReadAll(true), expected);
}

TEST_F(MultiUserTest, AProgramDyingInsideASingleUserTransactionLeavesNoPageBehind) {
  DieInsideATransaction(false);
}

TEST_F(MultiUserTest, SingleUserLocksAreGrantedAtOnce) {
  CreateTable();
  TUser a(name, false);
  a.Open();
  const TABSRecordID r{1, 0};
  EXPECT_TRUE(a.Table().LockTable(a.Slot(), ltExclusive, 1, 1));
  EXPECT_TRUE(a.Table().LockRecord(a.Slot(), r, 1, 1));
  EXPECT_TRUE(a.Table().LockRecord(a.Slot(), r, 1, 1));
  EXPECT_TRUE(a.Table().UnlockRecord(a.Slot(), r));
  EXPECT_TRUE(a.Table().UnlockTable(a.Slot(), ltExclusive));
}

// Creating, renaming and deleting tables in one program, seen by another
// that stays connected throughout.
TEST_F(MultiUserTest, CatalogueChangesAreSeenByTheOtherProgram) {
  SetRetryWaitLimit(TRetryWaitLimit{3, 1});
  auto b = Spawn([&](TChild& Parent) {
    TUser u(name);
    if (!u.TableNames().empty()) return Fail(2, "tables at the start");
    Parent.Send('s');
    if (Parent.Receive() != 'c') return 3;
    if (u.TableNames() != std::vector<AnsiString>{"U"}) return Fail(4, "created table not listed");
    u.Open("U");
    if (u.ReadAll(true) != TRows{{1, "one"}, {2, "two"}}) return Fail(5, "rows of the new table");
    u.Close();
    Parent.Send('c');
    if (Parent.Receive() != 'r') return 6;
    if (u.TableNames() != std::vector<AnsiString>{"V"}) return Fail(7, "renamed table not listed");
    if (CodeOf([&] { u.Open("U"); }) != 30396) return Fail(8, "the old name still opens");
    u.Open("V");
    if (u.Count() != 2) return Fail(9, "rows of the renamed table");
    Parent.Send('r');  // V stays open here
    if (Parent.Receive() != 'd') return 10;
    u.Close();
    Parent.Send('d');
    if (Parent.Receive() != 'D') return 11;
    if (!u.TableNames().empty()) return Fail(12, "deleted table still listed");
    if (CodeOf([&] { u.Open("V"); }) != 30396) return Fail(13, "the deleted table still opens");
    return 0;
  });
  TUser a(name);
  ASSERT_EQ(b->Receive(), 's');
  a.Create("U");
  a.Insert(1, "one");
  a.Insert(2, "two");
  a.Close();
  b->Send('c');
  ASSERT_EQ(b->Receive(), 'c');
  a.Cursor = std::make_unique<TTestCursor>(a.Db, a.Session, "U");
  a.Db.GetTableData(a.Cursor.get())->RenameTable("V", false);
  b->Send('r');
  ASSERT_EQ(b->Receive(), 'r');
  // The other program has the table open: no delete.
  a.Cursor = std::make_unique<TTestCursor>(a.Db, a.Session, "V");
  EXPECT_EQ(CodeOf([&] { a.Db.GetTableData(a.Cursor.get())->DeleteTable(a.Cursor.get(), false); }), 20208);
  EXPECT_EQ(a.TableNames(), std::vector<AnsiString>{"V"});
  b->Send('d');
  ASSERT_EQ(b->Receive(), 'd');
  a.Db.GetTableData(a.Cursor.get())->DeleteTable(a.Cursor.get(), false);
  EXPECT_TRUE(a.TableNames().empty());
  b->Send('D');
  EXPECT_EQ(b->Wait(), 0);
  // The name is free again for both.
  a.Create("V");
  EXPECT_EQ(a.Count(), 0);
}

}  // namespace
