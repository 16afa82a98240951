// A disk database shared by several processes: every process has its own
// database object, session and cursor on the same file, as separate
// programs have them. Children are forked and sequenced through pipes;
// they report through their exit status (and print what went wrong).

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_table_data.h"
#include "engine/storage/disk/internal_file_test_support.h"
#include "engine/storage/disk/table_lock_compatibility.h"
#include "engine/storage/storage_test_support.h"

namespace {

using os_test::TChild;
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
    static_cast<TABSDiskTableData*>(Db.GetTableData(Cursor.get()))->ExclusiveRequest = Exclusive;
    try {
      Cursor->OpenTable();
    } catch (...) {
      static_cast<TABSDiskTableData*>(Db.GetTableData(Cursor.get()))->ExclusiveRequest = false;
      Cursor->TableData = nullptr;
      Cursor.reset();
      throw;
    }
  }
  void Close() { Cursor.reset(); }

  void Create(const char* Table = "T") {
    TABSFieldDefs f;
    AddField(f, "K", aftInteger);
    AddField(f, "Name", aftString, 20);
    AddField(f, "Id", aftAutoIncInteger);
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
};

// Runs Body in a child; an exception becomes exit status 100 with its
// message on stderr.
std::unique_ptr<TChild> Spawn(const std::function<int(TChild&)>& Body) {
  return std::make_unique<TChild>([Body](TChild& Parent) {
    try {
      return Body(Parent);
    } catch (const Exception& e) {
      std::fprintf(stderr, "child %d: %s\n", static_cast<int>(getpid()), e.Message.c_str());
      return 100;
    }
  });
}

// A failed check in a child: the reason on stderr, Code as exit status.
int Fail(int Code, const std::string& What) {
  std::fprintf(stderr, "child %d: %s\n", static_cast<int>(getpid()), What.c_str());
  return Code;
}

class MultiUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TABSDiskDatabaseData creator(name);
    creator.MaxConnections = 8;
    creator.PageSize = 1024;  // many record and index pages for few rows
    creator.CreateDatabase();
  }
  void TearDown() override { SetRetryWaitLimit(std::nullopt); }
  void CreateTable() {
    TUser u(name);
    u.Create();
  }

  os_test::TScratchDir dir;
  std::string name = dir / "shared.abs";
};

// Process P's rows: keys P * 10000 + i, in blocks of ten, every other
// block in a transaction, one transaction rolled back.
int InsertRows(TUser& User, Integer P, Integer Rows, TRows& Mine) {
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
  return 0;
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

}  // namespace
