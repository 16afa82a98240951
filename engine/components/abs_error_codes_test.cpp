// One code, one error. Each code below was once raised for two errors, so
// that a caller testing the code could not tell them apart. Here both
// errors happen on a database file through the components, side by side,
// and each must give its own code.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/components/abs_local_cursor.h"
#include "engine/components/abs_local_session.h"
#include "engine/components/abs_sql_binding.h"
#include "engine/components/components_test_support.h"
#include "engine/foundation/own_error_codes.h"
#include "engine/storage/disk/database_file.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/table_data.h"
#include "platform/os/test_support.h"

namespace {

using components_test::CodeOf;
using components_test::TDiskDatabase;

struct TError {
  const char* What;
  Integer Code;
  std::function<void()> Raise;
};

// Runs Action when it goes out of scope, also when an error leaves it.
struct TOnExit {
  std::function<void()> Action;
  ~TOnExit() {
    try {
      Action();
    } catch (const Exception& e) {
      ADD_FAILURE() << e.Message;
    }
  }
};

// Sets the state byte of a closed database file's header: 1 is a change
// that stopped half-way.
void SetHeaderState(const std::string& File, char State) {
  std::string bytes = os_test::ReadFile(File);
  ASSERT_GT(bytes.size(), 42u);
  bytes[42] = State;
  os_test::WriteFile(File, bytes);
}

TEST(ErrorCodes, EachErrorOfAFormerlySharedCodeRaisesItsOwn) {
  TDiskDatabase db;
  db.Exec("CREATE TABLE T (A INTEGER, B VARCHAR(10))");
  db.Exec("INSERT INTO T VALUES (1, 'x')");
  db.Exec("INSERT INTO T VALUES (1, 'y')");
  const std::string dir = db.Dir->Path;

  auto table = db.Table("T");
  table->Open();
  TABSVariant one;
  one.SetAsInteger(1);
  // A table made through a dataset's definitions, with one index.
  auto makeTable = [&](const AnsiString& Name, const AnsiString& Fields, const AnsiString& Sizes) {
    auto t = db.Table("U");
    t->GetFieldDefs()->Add("A", ftInteger);
    t->GetAdvIndexDefs().AddIndexDef(Name, Fields, "", "", Sizes, 0, false);
    t->CreateTable();
  };
  // The SQL engine's view of table T through the session of the database.
  auto sqlTable = [&] {
    auto t = std::make_unique<TABSCursorSQLTable>(db.Db->GetHandle());
    t->TableName = "T";
    return t;
  };

  const std::vector<TError> errors = {
      // 20017
      {"a table deleted while another dataset has it open", 20017, [&] { db.Table("T")->DeleteTable(); }},
      {"Locate given fewer values than key fields", abs_error::kLocateValueCount,
       [&] { table->GetCursor()->Locate("A;B", {&one}, false, false); }},
      // 20018
      {"an index asked for by an ID no index has", 20018,
       [&] { table->GetCursor()->TableData->GetIndexManager().GetIndex(123456); }},
      {"Locate by a field the table lacks", abs_error::kLocateFieldNotFound,
       [&] { table->Locate("Nope", Variant(1), 0); }},
      // 20048
      {"an index definition without a name", 20048, [&] { makeTable("", "A", ""); }},
      {"a unique index over a repeated key", abs_error::kKeyViolation,
       [&] { db.Exec("CREATE UNIQUE INDEX ByA ON T (A)"); }},
      // 20050
      {"an index on a field the table lacks", 20050, [&] { makeTable("ByNope", "Nope", ""); }},
      {"an index size limit that is no number", abs_error::kInvalidIndexSizeLimit,
       [&] { makeTable("ByA", "A", "many"); }},
      // 20199
      {"a table copy that fails while the database is copied", 20199,
       [&] {
         db.Db->Close();
         TABSProgressHandlers handlers;
         handlers.Progress = [](Integer, bool&) { throw Exception("the copy stops"); };
         AnsiString error;
         TOnExit reopen{[&] { db.Db->Open(); }};
         db.Db->ConvertDatabase(dir + "/copy.abs", error, handlers, 16, 8, 4096, 0, "", false);
       }},
      {"the repair of a file left half-changed fails", abs_error::kCannotRepairDatabase,
       [&] {
         const std::string file = dir + "/halfway.abs";
         TDiskDatabase(false, file, true).Exec("CREATE TABLE R (A INTEGER)");
         SetHeaderState(file, 1);
         // The repaired copy cannot be made where a folder stands.
         ASSERT_EQ(::mkdir((file + ".tmp").c_str(), 0700), 0);
         TABSDatabase other(nullptr);
         other.SetDatabaseName("Halfway");
         other.SetDatabaseFileName(file);
         other.SilentMode = true;
         other.OnNeedRepair = [](TObject*, bool& Repair) { Repair = true; };
         other.Open();
       }},
      // 20229
      {"a commit outside a transaction", 20229, [&] { db.Db->Commit(); }},
      {"a cursor made without a session", abs_error::kCursorWithoutSession, [] { TABSLocalCursor(nullptr, "T"); }},
      {"a session made without a database", abs_error::kSessionWithoutDatabase, [] { TABSLocalSession(nullptr); }},
      // 20230
      {"a database another program holds locked", 20230,
       [&] {
         const std::string file = dir + "/locked.abs";
         TDiskDatabase(false, file, true);
         os_test::TChild holder([&](os_test::TChild& Parent) {
           TABSDatabaseFile f;
           f.OpenFile(file, 1, 1);
           if (!f.LockByte(4)) return 1;
           Parent.Send('l');
           Parent.Receive();
           return 0;
         });
         ASSERT_EQ(holder.Receive(), 'l');
         SetRetryWaitLimit(TRetryWaitLimit{1, 0});
         TOnExit release{[&] {
           SetRetryWaitLimit(std::nullopt);
           holder.Send('q');
           holder.Wait();
         }};
         TDiskDatabase(false, file);
       }},
      {"a transaction started inside the session's own", abs_error::kTransactionAlreadyActive,
       [&] {
         TOnExit rollback{[&] { db.Db->Rollback(); }};
         db.Exec("START TRANSACTION; START TRANSACTION");
       }},
      // 20235
      // (A session of the components takes the mode of the database object
      // it joins; a multi-user request reaches an object opened single-user
      // only beneath them.)
      {"one file opened single-user and multi-user at once", 20235,
       [&] {
         auto* data = dynamic_cast<TABSDiskDatabaseData*>(db.Db->GetHandle()->GetDatabaseData());
         ASSERT_NE(data, nullptr);
         TABSLocalSession other(data);
         data->MultiUserRequest = true;
         TOnExit restore{[&] { data->MultiUserRequest = false; }};
         data->ConnectSession(&other);
       }},
      {"a database file that does not exist", abs_error::kDatabaseFileNotFound,
       [&] { TDiskDatabase(false, dir + "/missing.abs"); }},
      // 20241 (unlocking the sessions file cannot fail from outside)
      {"the SQL engine reading a table it has not opened", abs_error::kTableNotOpen,
       [&] { sqlTable()->First(); }},
      // 20242
      {"an exclusive open of a table another dataset has open", 20242,
       [&] {
         table->Open();
         auto t = db.Table("T");
         t->Exclusive = true;
         t->Open();
       }},
      {"the SQL engine editing without a current record", abs_error::kNoCurrentRecord,
       [&] {
         auto t = sqlTable();
         t->Open();
         for (t->First(); !t->Eof(); t->Next()) {
         }
         t->Edit();
       }},
      // 20243 (the name of an ORDER BY position past the select list is
      // asked for by no statement)
      {"the SQL engine setting a field outside an edit", abs_error::kTableNotInEditMode,
       [&] {
         auto t = sqlTable();
         t->Open();
         t->First();
         t->SetFieldValue(0, &one);
       }},
  };

  std::set<Integer> codes;
  for (const TError& e : errors) {
    std::string message;
    EXPECT_EQ(CodeOf(e.Raise, &message), e.Code) << e.What << ": " << message;
    codes.insert(e.Code);
  }
  EXPECT_EQ(codes.size(), errors.size()) << "two errors share a code";
  EXPECT_TRUE(db.Db->GetConnected());
}

}  // namespace
