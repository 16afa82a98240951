#pragma once
// The table store: an in-process binding of the table seam (sql_table.h),
// with databases of tables held as rows of typed values in memory. Tables
// keep their indexes as definitions and are ordered on demand, so every
// index order, record condition, bookmark, unique check, table lock and
// transaction of the seam behaves as the statements expect, without the
// storage engine. The SQL engine's tests run on it; the dataset components
// bind the seam to the storage engine instead.
//
// A database is named by its upper-cased name; "TEMP" and "MEMORY" are
// ordinary databases here. Transactions keep a copy of a database's tables
// and put it back on rollback.
//
// Thread-safety: none; a store and its tables are used by one thread.
// Invariants: row ids grow and are never reused within a table; the rows of
// a table are kept in id order (the natural order); every open table object
// holds its stored table alive.

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/query/sql_table.h"

namespace engine_query {

struct TStoreRow {
  std::vector<TABSValueHolder> Values;
};

struct TStoreTable {
  AnsiString Name;
  std::vector<TABSSQLColumn> Fields;
  std::vector<TABSSQLIndex> Indexes;
  std::map<Int64, TStoreRow> Rows;
  Int64 NextRowId = 1;
  std::vector<Int64> AutoincCounters;  // last value per field
  // The value each autoincrement field last took, per session (by
  // upper-cased session and field names).
  std::map<AnsiString, std::map<AnsiString, Int64>> LastAutoinc;
  // Bumped by every change of rows or structure.
  Int64 Version = 0;
  AnsiString LockSession;
  Integer LockCount = 0;
};

struct TStoreDatabase {
  std::map<AnsiString, std::shared_ptr<TStoreTable>> Tables;  // by upper-cased name
  // The tables as they were when the transaction started.
  std::unique_ptr<std::map<AnsiString, TStoreTable>> Snapshot;
};

}  // namespace engine_query

class TABSSQLTableStore {
 public:
  TABSSQLTableStore() = default;
  TABSSQLTableStore(const TABSSQLTableStore&) = delete;
  TABSSQLTableStore& operator=(const TABSSQLTableStore&) = delete;

  engine_query::TStoreDatabase& Database(const AnsiString& Name);
  std::shared_ptr<engine_query::TStoreTable> FindTable(const AnsiString& Database, const AnsiString& Table);
  // Number of tables in a database (tests check that temporary tables go).
  Integer TableCount(const AnsiString& Database);
  void StartTransaction(const AnsiString& Database);
  void Commit(const AnsiString& Database);
  void Rollback(const AnsiString& Database);
  bool InTransaction(const AnsiString& Database);
  // A second name of a database (a database object opened for a file).
  void SetAlias(const AnsiString& Alias, const AnsiString& Database);
  void RemoveAlias(const AnsiString& Alias);
  bool IsKnownName(const AnsiString& Name) const;

 private:
  std::map<AnsiString, engine_query::TStoreDatabase> FDatabases;
  std::map<AnsiString, AnsiString> FAliases;
};

class TABSSQLStoreTable : public TABSSQLTable {
 public:
  explicit TABSSQLStoreTable(TABSSQLTableStore& Store) : FStore(Store) {}
  ~TABSSQLStoreTable() override;

  bool Exists() override;
  void Open() override;
  void Close() override;
  bool Active() const override { return FTable != nullptr; }
  void CreateTable() override;
  void DeleteTable() override;
  void EmptyTable() override;
  void RenameTable(const AnsiString& NewName) override;
  void RenameField(const AnsiString& OldName, const AnsiString& NewName) override;
  bool RestructureTable(AnsiString& ErrorText) override;
  void AddIndex(const AnsiString& Name, const AnsiString& Fields, const AnsiString& CaseInsFields,
                const AnsiString& DescFields, bool Unique) override;
  void DeleteIndex(const AnsiString& Name) override;
  bool ImportTable(TABSSQLTable& Source, AnsiString& ErrorText) override;
  bool LockTable() override;
  bool UnlockTable() override;

  void SetIndexName(const AnsiString& Name) override;
  AnsiString GetIndexName() const override { return FIndexName; }
  AnsiString GetIndexNameForFields(const AnsiString& Fields, const AnsiString& DescFields,
                                   const AnsiString& CaseInsFields) override;
  void SetCursorExpression(TABSExpression* Condition) override;
  void SetProjection(const std::vector<AnsiString>& FieldNames, const std::vector<AnsiString>& DisplayNames) override;

  void First() override;
  void Next() override;
  // While a condition is tested on a candidate row, that row is current.
  bool Eof() const override { return FEof && !FCandidate; }
  bool Bof() const override { return FBof && !FCandidate; }
  Int64 RecordCount() override;
  TABSBookmark GetBookmark() const override;
  bool GotoBookmark(TABSBookmark Bookmark) override;
  void GetFieldValue(Integer FieldNo, TABSVariant& Value) override;

  void Append() override;
  void Edit() override;
  void SetFieldValue(Integer FieldNo, const TABSVariant* Value) override;
  bool CheckConstraints() override;
  void Post() override;
  void Cancel() override;
  void Delete() override;
  Int64 GetLastAutoincValue(const AnsiString& FieldName) override;

 private:
  struct TKeyColumn {
    Integer FieldNo;
    bool Descending;
    bool CaseInsensitive;
  };
  AnsiString StoreDatabaseName() const;
  engine_query::TStoreTable& Table() const;
  std::vector<TKeyColumn> KeyOf(const TABSSQLIndex& Index) const;
  const TABSSQLIndex* FindIndex(const AnsiString& Name) const;
  void RebuildView();
  void EnsureView();
  // The values of the current row (the edit buffer while editing).
  const std::vector<TABSValueHolder>* CurrentValues() const;
  // Whether Values duplicate another row's key in a unique index; names
  // the index.
  bool ViolatesUnique(const std::vector<TABSValueHolder>& Values, Int64 OwnId, AnsiString& IndexName) const;
  void CheckRowToPost(std::vector<size_t>& Filled);
  void CheckActive() const;

  TABSSQLTableStore& FStore;
  std::shared_ptr<engine_query::TStoreTable> FTable;
  AnsiString FIndexName;
  std::vector<TABSSQLIndex> FTemporaryIndexes;
  TABSExpression* FCondition = nullptr;
  // The rows seen, in order, and where each id stands.
  std::vector<Int64> FView;
  std::unordered_map<Int64, size_t> FViewPos;
  Int64 FViewVersion = -1;
  size_t FPos = 0;
  bool FEof = true;
  bool FBof = true;
  // While a condition is evaluated on a candidate row.
  const std::vector<TABSValueHolder>* FCandidate = nullptr;
  // Editing: 0 none, 1 appending, 2 editing the row FEditId.
  Integer FEditState = 0;
  Int64 FEditId = 0;
  std::vector<TABSValueHolder> FEditValues;
  Integer FLocks = 0;
};

class TABSSQLStoreExternalDatabase : public TABSSQLExternalDatabase {
 public:
  TABSSQLStoreExternalDatabase(TABSSQLTableStore& Store, const AnsiString& FileName);
  ~TABSSQLStoreExternalDatabase() override;

 private:
  TABSSQLTableStore& FStore;
};

// A query over the store, with the store's transactions.
class TABSSQLStoreContext : public TABSSQLQueryContext {
 public:
  explicit TABSSQLStoreContext(TABSSQLTableStore& Store) : FStore(Store) {}
  std::unique_ptr<TABSSQLTable> CreateTable() override;
  std::unique_ptr<TABSSQLExternalDatabase> OpenExternalDatabase(const AnsiString& FileName,
                                                                 const AnsiString& Password, bool Option) override;
  bool InTransaction() override;
  void StartTransaction() override;
  void Commit(bool Flush) override;
  void Rollback() override;

  TABSSQLTableStore& Store() { return FStore; }

  bool LastCommitFlushed = false;

 private:
  TABSSQLTableStore& FStore;
};
