#pragma once
// The SQL engine's table seam bound to the in-process engine: a
// TABSCursorSQLTable is a table seen through a TABSLocalCursor, and
// TABSCursorQueryContext makes them for the queries the SQL processor runs.
// A table lives in the database its settings name: the process's "TEMP"
// database when Temporary (result tables), "MEMORY" when InMemory, else the
// query's own; so a query that only reads never writes the user's file.
//
// Thread-safety: one thread at a time (the query's).

#include <map>
#include <memory>
#include <vector>

#include "engine/components/abs_local_cursor.h"
#include "engine/foundation/record_buffer.h"
#include "engine/query/sql_table.h"

class TABSCursorQueryContext;

class TABSCursorSQLTable final : public TABSSQLTable {
 public:
  // Session must outlive the table. With a Context, a table that names
  // another database ("TEMP", "MEMORY", or a database file opened for a
  // statement) is reached through that database's session instead.
  explicit TABSCursorSQLTable(TABSLocalSession* Session, TABSCursorQueryContext* Context = nullptr);
  ~TABSCursorSQLTable() override;

  bool Exists() override;
  void Open() override;
  void Close() override;
  // A table of the query's own database stays open inside a transaction.
  void CloseForNextRun() override;
  // A table a kept SELECT reads stays open, in or outside a transaction,
  // where it is not in a file other programs share (there an open cursor
  // holds a lock they would wait on).
  void CloseForNextRead() override;
  bool Active() const override;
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
  // Statements lock tables of a multi-user database file for reading
  // (type 1) and for changing (type 3); one try each, the statement waits.
  bool LockTable() override;
  bool UnlockTable() override;
  bool LockTableForChange() override;
  bool UnlockTableForChange() override;
  void SetIndexName(const AnsiString& Name) override;
  AnsiString GetIndexName() const override;
  AnsiString GetIndexNameForFields(const AnsiString& Fields, const AnsiString& DescFields,
                                   const AnsiString& CaseInsFields) override;
  bool SortRows(const AnsiString& Fields, const AnsiString& DescFields, const AnsiString& CaseInsFields) override;
  void SetCursorExpression(TABSExpression* Condition) override;
  void LiftCursorExpression() override;
  Int64 CursorGeneration() const override { return Active() ? FCursorGeneration : -1; }
  bool BindCondition(TABSExpression& Condition, TABSExprRowSource* From, const std::vector<Integer>& FieldNos) override;
  void SetProjection(const std::vector<AnsiString>& FieldNames, const std::vector<AnsiString>& DisplayNames) override;
  void First() override;
  void Next() override;
  bool Eof() const override {
    Settle();
    return FEof;
  }
  bool Bof() const override { return FBof; }
  Int64 RecordCount() override;
  TABSBookmark GetBookmark() const override;
  bool GotoBookmark(TABSBookmark Bookmark) override;
  Integer FindByUniqueKey(Integer FieldNo, Int64 Key) override;
  std::string_view CurrentRowBytes() const override;
  bool ShowRow(TABSBookmark Bookmark, std::string_view Bytes) override;
  void GetFieldValue(Integer FieldNo, TABSVariant& Value) override;
  void Append() override;
  void Edit() override;
  void SetFieldValue(Integer FieldNo, const TABSVariant* Value) override;
  void SetFieldText(Integer FieldNo, std::string_view Text) override;
  size_t StoreAsIs(const Integer* FieldNos, const TABSVariant* const* Values, size_t Count) override;
  void CopyFieldValue(Integer FieldNo, TABSSQLTable& Source, Integer SourceFieldNo) override;
  void CopyFieldValues(TABSSQLTable& Source, const std::vector<TFieldPair>& Pairs) override;
  bool CheckConstraints() override;
  void Post() override;
  void Cancel() override;
  void Delete() override;
  Int64 GetLastAutoincValue(const AnsiString& FieldName) override;

  // The open cursor (nil while closed).
  TABSLocalCursor* GetCursor() const { return FCursor.get(); }

 private:
  // The cursor on the table of the database the table object names now.
  TABSLocalCursor& MakeCursor();
  void CheckActive() const;
  // Whether the open cursor shows just the fields named, in that order,
  // under the names given.
  bool ShowsProjection(const std::vector<AnsiString>& FieldNames, const std::vector<AnsiString>& DisplayNames) const;
  void ReadDefinitions();
  // The bytes of binary BLOB field FieldNo of the current record.
  void ReadBinaryBlob(Integer FieldNo, TABSVariant& Value);
  // Stores Value into BLOB field FieldNo of the record being edited.
  void WriteBlob(Integer FieldNo, const TABSVariant& Value);
  void WriteBlobBytes(Integer FieldNo, std::string_view Bytes);

  TABSLocalSession* FSession;
  TABSCursorQueryContext* FContext;
  TABSVariant FCopyValue;  // a value on its way from another table
  std::string FCopyBytes;  // a BLOB's bytes on their way from another table
  // Keeps the session of another database alive while the cursor is on it.
  std::shared_ptr<TABSLocalSession> FOtherSession;
  TABSLocalSession* FCursorSession = nullptr;
  std::unique_ptr<TABSLocalCursor> FCursor;
  // The cursor's definitions generation FieldDefs and IndexDefs were read
  // at, and (once the table opened again on them) a copy of what was read.
  Integer FReadGeneration = -1;
  struct TReadDefinitions {
    std::vector<TABSSQLColumn> FieldDefs;
    std::vector<TABSSQLIndex> IndexDefs;
  };
  std::unique_ptr<TReadDefinitions> FRead;
  // First only goes back to the start: the first row is found when a row
  // is read (statements and the dataset each go to the start on their own,
  // and every walk to the first row of a restricted table costs a scan).
  void Settle() const;
  mutable bool FPendingFirst = false;
  // Set while the cursor stays parked on the table for the next Open.
  mutable bool FParkedOn = false;
  // The condition lifted for changes by position, and the cursor's scan
  // plan for it, waiting for it to be set again.
  // Moves on whenever the cursor is made, opened or closed.
  Int64 FCursorGeneration = 0;  // unique in the process once moved on
  TABSExpression* FLifted = nullptr;
  std::unique_ptr<TABSScanPlanBase> FLiftedPlan;
  mutable bool FEof = true;
  bool FBof = true;
  Byte FEditing = 0;  // 1 edit, 2 append
  // Where StoreAsIs puts each field's value, read from the cursor's
  // definitions once for the cursor and the generation of its definitions.
  struct TStorePlace {
    TABSFieldPlace Place;
    bool Stores;  // no BLOB and a fixed size: NULL at least goes as it is
  };
  std::vector<TStorePlace> FStorePlaces;
  Int64 FStorePlacesCursor = -1;
  Integer FStorePlacesDefinitions = -1;
  void PlaceFields();
  std::vector<Byte> FPostBuffer;  // the record a post hands on
  // CopyFieldValues' pairs as last worked out: those whose stored bytes go
  // over as they are (with their places), and the others; good for the
  // pairs, the source and both cursors and their definitions as they were.
  struct TBytesCopy {
    Integer FieldNo, SourceFieldNo, Offset, SourceOffset, Size;
  };
  struct TCopyPlan {
    std::vector<TFieldPair> Pairs;
    const TABSCursorSQLTable* Source = nullptr;
    Int64 Cursor = -1, SourceCursor = -1;
    Integer Definitions = -1, SourceDefinitions = -1;
    std::vector<TBytesCopy> Bytes;
    std::vector<TFieldPair> Others;
  };
  TCopyPlan FCopyPlan;
  // Whether field FieldNo of this table's cursor holds the same stored form
  // as field SourceFieldNo of Source's, so that its bytes go over as they are.
  bool SameStoredForm(Integer FieldNo, const TABSCursorSQLTable& Source, Integer SourceFieldNo) const;
};

class TABSCursorQueryContext : public TABSSQLQueryContext {
 public:
  explicit TABSCursorQueryContext(TABSLocalSession* Session) : FSession(Session) {}
  ~TABSCursorQueryContext() override;
  std::unique_ptr<TABSSQLTable> CreateTable() override;
  std::unique_ptr<TABSSQLExternalDatabase> OpenExternalDatabase(const AnsiString& FileName, const AnsiString& Password,
                                                                bool Option) override;
  TABSLocalSession* GetSession() const { return FSession; }
  bool InTransaction() override { return FSession->InTransaction != 0; }
  void StartTransaction() override { FSession->StartTransaction(); }
  void Commit(bool Flush) override { FSession->Commit(Flush); }
  void Rollback() override { FSession->Rollback(); }

  // The session of another database than the query's that a table object
  // names ("TEMP", "MEMORY", or a database file opened for a statement),
  // or nil.
  std::shared_ptr<TABSLocalSession> OtherSessionFor(const TABSSQLTable& Table);
  // Whether OtherSessionFor(Table) gives a session: asked at every run of
  // a kept statement, a table that is neither temporary nor in memory is
  // answered from the last database name asked while no database came or
  // went.
  bool HasOtherSessionFor(const TABSSQLTable& Table);
  void RegisterDatabase(const AnsiString& Name, std::shared_ptr<TABSLocalSession> Session);
  void UnregisterDatabase(const AnsiString& Name);

 private:
  TABSLocalSession* FSession;
  std::shared_ptr<TABSLocalSession> FTemporarySession;
  std::shared_ptr<TABSLocalSession> FMemorySession;
  std::map<AnsiString, std::shared_ptr<TABSLocalSession>> FDatabases;  // by upper-cased name
  // The last database name HasOtherSessionFor looked up, and its answer.
  AnsiString FAskedName;
  bool FAskedHas = false;
  bool FAskedValid = false;
};
