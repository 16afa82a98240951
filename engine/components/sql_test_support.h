#pragma once
// Test support: one SQL test runs on each of three back ends. The table
// store runs the statements in-process over the SQL engine's own table
// seam; the "MEMORY" database and a database file are reached as a user
// reaches them, through TABSQuery (with a TABSDatabase for the file).
// Results come back as text rows (FormatCell of sql_test_fixture.h), errors
// as their native codes.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/abs_database.h"
#include "engine/components/abs_local_session.h"
#include "engine/components/abs_query.h"
#include "engine/components/abs_sql_binding.h"
#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_exception_test_util.h"
#include "engine/query/sql_test_fixture.h"
#include "platform/os/test_support.h"

namespace sql_test {

enum class TBackend { Store, Memory, Disk };

inline const char* BackendName(TBackend B) {
  return B == TBackend::Store ? "Store" : B == TBackend::Memory ? "Memory" : "Disk";
}

// SQLite over the same statements, its rows in the same text form.
class TSQLiteOracle {
 public:
  template <class List1, class List2>
  TSQLiteOracle(const List1& Schema, const List2& Rows) : TSQLiteOracle() {
    for (const auto& s : Schema) Exec(s);
    for (const auto& s : Rows) Exec(s);
  }
  TSQLiteOracle() {
    sqlite3_open(":memory:", &FDb);
    // LIKE compares case, as ours does.
    Exec("PRAGMA case_sensitive_like = ON");
  }
  ~TSQLiteOracle() { sqlite3_close(FDb); }
  TSQLiteOracle(const TSQLiteOracle&) = delete;
  TSQLiteOracle& operator=(const TSQLiteOracle&) = delete;
  void Exec(const std::string& Sql) {
    char* err = nullptr;
    if (sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      ADD_FAILURE() << "sqlite: " << (err ? err : "?") << " in " << Sql;
      sqlite3_free(err);
    }
  }
  TRows Query(const std::string& Sql) {
    TRows rows;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "sqlite: " << sqlite3_errmsg(FDb) << " in " << Sql;
      return rows;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        char buf[64];
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_NULL: row.push_back("NULL"); break;
          case SQLITE_INTEGER: row.push_back(std::to_string(sqlite3_column_int64(st, i))); break;
          case SQLITE_FLOAT:
            std::snprintf(buf, sizeof buf, "%.3f", sqlite3_column_double(st, i));
            row.push_back(buf);
            break;
          default: row.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
        }
      }
      rows.push_back(row);
    }
    sqlite3_finalize(st);
    return rows;
  }

 private:
  sqlite3* FDb = nullptr;
};

// The rows of an open query, from its first.
inline TRows QueryRows(TABSQuery& Query) {
  TRows rows;
  for (Query.First(); !Query.Eof(); Query.Next()) {
    std::vector<std::string> row;
    for (Integer i = 0; i < Query.FieldCount(); ++i) {
      TField* f = Query.GetFields()[i];
      row.push_back(f->IsNull() ? "NULL" : FormatCell(f->GetValue()));
    }
    rows.push_back(row);
  }
  return rows;
}

// One back end: statements, results and the stored tables.
class TSQLRunner {
 public:
  virtual ~TSQLRunner() = default;
  // Runs a script; its RowsAffected.
  virtual Int64 Exec(const std::string& Sql) = 0;
  // Runs a script with the values of the parameters it names (false when
  // the back end takes no parameters: only the query component does).
  virtual bool ExecWith(const std::string& Sql, TParams& Params) {
    (void)Sql;
    (void)Params;
    return false;
  }
  // Opens the script's result (kept until the next Query).
  virtual TRows Query(const std::string& Sql, bool RequestLive = false) = 0;
  // The result's column names and sizes.
  virtual std::vector<std::string> Columns() = 0;
  virtual std::vector<Integer> ColumnSizes() = 0;
  // The engine's names of the result's column types ("INTEGER", "DATE").
  virtual std::vector<std::string> ColumnTypes() = 0;
  // Whether the last result may not be changed.
  virtual bool ReadOnly() = 0;
  // The rows the last Query's script affected.
  virtual Int64 RowsAffected() = 0;
  // A stored table (Database empty: the queries' own database), opened, or
  // nil when it does not exist.
  virtual std::unique_ptr<TABSSQLTable> Table(const std::string& Database, const std::string& Name) = 0;
  // The database name the queries run on.
  virtual std::string DatabaseName() const = 0;
  // A folder for database files of this back end.
  std::string ScratchPath(const std::string& Name) const { return FScratch / Name; }
  // Makes an empty database file (the table store needs none).
  virtual void CreateDatabaseFile(const std::string& FileName) { (void)FileName; }

  // The native code of the error that opening (Error) or running
  // (ExecError) the script raises: 0 when none, -1 for an error without a
  // code.
  Integer Error(const std::string& Sql, std::string* Message = nullptr) {
    return CodeOf([&] { Query(Sql); }, Message);
  }
  Integer ExecError(const std::string& Sql, std::string* Message = nullptr) {
    return CodeOf([&] { Exec(Sql); }, Message);
  }
  std::string Rows(const std::string& Sql, bool Live = false) { return RowsText(Query(Sql, Live)); }
  // The native code of the error Run raises, as Error and ExecError give it.
  template <class F>
  static Integer CodeOfRun(const F& Run) {
    return CodeOf(Run, nullptr);
  }

 protected:
  template <class F>
  static Integer CodeOf(const F& Run, std::string* Message) {
    try {
      return foundation_test::CodeOf(Run, Message);
    } catch (const Exception& e) {
      if (Message) *Message = e.Message;
      return -1;
    }
  }
  os_test::TScratchDir FScratch;
};

// The table store with the SQL processor.
class TStoreRunner : public TSQLRunner {
 public:
  Int64 Exec(const std::string& Sql) override { return F.Exec(Sql); }
  TRows Query(const std::string& Sql, bool RequestLive) override { return F.Query(Sql, RequestLive); }
  std::vector<std::string> Columns() override { return F.Columns(); }
  std::vector<Integer> ColumnSizes() override {
    std::vector<Integer> out;
    for (Integer i = 0; F.Cursor && i < F.Cursor->GetVisibleFieldCount(); ++i)
      out.push_back(F.Cursor->FieldDefs[static_cast<size_t>(F.Cursor->GetVisibleFieldNo(i))].Size);
    return out;
  }
  std::vector<std::string> ColumnTypes() override {
    std::vector<std::string> out;
    for (Integer i = 0; F.Cursor && i < F.Cursor->GetVisibleFieldCount(); ++i) {
      const size_t field = static_cast<size_t>(F.Cursor->GetVisibleFieldNo(i));
      out.emplace_back(AdvancedTypeToName(F.Cursor->FieldDefs[field].DataType));
    }
    return out;
  }
  bool ReadOnly() override { return F.ReadOnly; }
  Int64 RowsAffected() override { return F.Processor ? F.Processor->RowsAffected : 0; }
  std::unique_ptr<TABSSQLTable> Table(const std::string& Database, const std::string& Name) override {
    auto t = F.Context.CreateTable();
    t->DatabaseName = Database.empty() ? F.Context.DatabaseName : AnsiString(Database);
    t->InMemory = Database == "MEMORY";
    t->TableName = Name;
    if (!t->Exists()) return nullptr;
    t->Open();
    return t;
  }
  std::string DatabaseName() const override { return F.Context.DatabaseName; }

  TSQLFixture F;
};

// TABSQuery on the "MEMORY" database or on a database file.
class TQueryRunner : public TSQLRunner {
 public:
  explicit TQueryRunner(bool Disk) {
    static int counter = 0;
    if (Disk) {
      FFile = ScratchPath("db.abs");
      FName = "SqlDisk" + std::to_string(++counter);
      FDatabase = std::make_unique<TABSDatabase>(nullptr);
      FDatabase->SetDatabaseName(FName);
      FDatabase->SetDatabaseFileName(FFile);
      FDatabase->SilentMode = true;
      FDatabase->CreateDatabase();
      FDatabase->Open();
      FSession = std::make_unique<TABSLocalSession>(GetDiskDatabaseData(FFile, false));
    } else {
      FName = "MEMORY";
      FSession = std::make_unique<TABSLocalSession>(GetMemoryDatabaseData());
      DropAll();
    }
    FSession->SetConnected(true);
    FContext = std::make_unique<TABSCursorQueryContext>(FSession.get());
    FContext->DatabaseName = FName;
  }
  ~TQueryRunner() override {
    FQuery.reset();
    // "MEMORY" is the process's: a test leaves none of its tables there.
    DropAll();
    FContext.reset();
    FSession.reset();
    if (FDatabase) FDatabase->Close();
    FDatabase.reset();
  }

  Int64 Exec(const std::string& Sql) override {
    TABSQuery q(nullptr);
    q.SetDatabaseName(FName);
    q.SQL()->SetText(Sql);
    q.ExecSQL();
    return q.RowsAffected();
  }
  bool ExecWith(const std::string& Sql, TParams& Params) override {
    TABSQuery q(nullptr);
    q.SetDatabaseName(FName);
    q.SQL()->SetText(Sql);
    q.SetParams(&Params);
    q.ExecSQL();
    return true;
  }
  TRows Query(const std::string& Sql, bool RequestLive) override {
    FQuery = std::make_unique<TABSQuery>(nullptr);
    FQuery->SetDatabaseName(FName);
    FQuery->RequestLive = RequestLive;
    FQuery->SQL()->SetText(Sql);
    FQuery->Open();
    return QueryRows(*FQuery);
  }
  std::vector<std::string> Columns() override {
    std::vector<std::string> out;
    for (Integer i = 0; FQuery && i < FQuery->FieldCount(); ++i) out.push_back(FQuery->GetFields()[i]->GetFieldName());
    return out;
  }
  std::vector<Integer> ColumnSizes() override {
    std::vector<Integer> out;
    for (Integer i = 0; FQuery && i < FQuery->FieldCount(); ++i) out.push_back(FQuery->GetFields()[i]->GetSize());
    return out;
  }
  std::vector<std::string> ColumnTypes() override {
    std::vector<std::string> out;
    for (Integer i = 0; FQuery && i < FQuery->FieldCount(); ++i)
      out.emplace_back(AdvancedTypeToName(FieldTypeToAdvancedType(FQuery->GetFields()[i]->GetDataType())));
    return out;
  }
  bool ReadOnly() override { return !FQuery || !FQuery->CanModify(); }
  Int64 RowsAffected() override { return FQuery ? FQuery->RowsAffected() : 0; }
  std::unique_ptr<TABSSQLTable> Table(const std::string& Database, const std::string& Name) override {
    auto t = FContext->CreateTable();
    t->TableName = Name;
    if (!Database.empty() && Database != FName) {
      // Only "MEMORY" beside the file; another session reaches it.
      FMemorySession = std::make_unique<TABSLocalSession>(GetMemoryDatabaseData());
      FMemorySession->SetConnected(true);
      FMemoryContext = std::make_unique<TABSCursorQueryContext>(FMemorySession.get());
      t = FMemoryContext->CreateTable();
      t->TableName = Name;
    }
    if (!t->Exists()) return nullptr;
    t->Open();
    return t;
  }
  std::string DatabaseName() const override { return FName; }
  void CreateDatabaseFile(const std::string& FileName) override {
    TABSDatabase d(nullptr);
    d.SetDatabaseName("SqlTestFile");
    d.SetDatabaseFileName(FileName);
    d.CreateDatabase();
  }

 private:
  void DropAll() {
    TStringList names;
    TABSLocalSession s(GetMemoryDatabaseData());
    s.SetConnected(true);
    s.GetTableNames(names);
    TABSCursorQueryContext c(&s);
    for (Integer i = 0; i < names.GetCount(); ++i) {
      auto t = c.CreateTable();
      t->TableName = names.Get(i);
      t->DeleteTable();
    }
  }

  AnsiString FName, FFile;
  std::unique_ptr<TABSDatabase> FDatabase;
  std::unique_ptr<TABSLocalSession> FSession, FMemorySession;
  std::unique_ptr<TABSCursorQueryContext> FContext, FMemoryContext;
  std::unique_ptr<TABSQuery> FQuery;
};

inline std::unique_ptr<TSQLRunner> MakeRunner(TBackend B) {
  if (B == TBackend::Store) return std::make_unique<TStoreRunner>();
  return std::make_unique<TQueryRunner>(B == TBackend::Disk);
}

// A test fixture over each back end: TEST_P(Suite, Name) with
// INSTANTIATE_SQL_BACKENDS(Suite).
class SqlBackendTest : public ::testing::TestWithParam<TBackend> {
 protected:
  void SetUp() override { Sql = MakeRunner(GetParam()); }
  void TearDown() override { Sql.reset(); }
  bool Is(TBackend B) const { return GetParam() == B; }
  std::unique_ptr<TSQLRunner> Sql;
};

#define INSTANTIATE_SQL_BACKENDS(Suite)                                                                 \
  INSTANTIATE_TEST_SUITE_P(, Suite,                                                                     \
                           ::testing::Values(sql_test::TBackend::Store, sql_test::TBackend::Memory,     \
                                             sql_test::TBackend::Disk),                                 \
                           [](const ::testing::TestParamInfo<sql_test::TBackend>& i) {                  \
                             return std::string(sql_test::BackendName(i.param));                        \
                           })

}  // namespace sql_test
