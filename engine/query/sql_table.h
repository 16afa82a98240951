#pragma once
// The table seam of the SQL engine: what the statements and the relational
// operators need of a table dataset (open a table by name, walk it in an
// index order under a record condition, read and write field values, keep
// positions, define, create, change and drop tables) and of the query that
// runs them (its database, session and flags, new table objects, the
// database's transactions).
//
// The dataset components bind these to the storage engine (the table
// component over its cursor, the query component as the context); the table
// store (sql_table_store.h) is a small in-process binding of its own that
// the tests run on.
//
// Binding contract worth knowing: the record condition handed to
// SetCursorExpression reads its fields through the relational operator,
// which reads them back through GetFieldValue of this table; a binding that
// tests the condition on a candidate row must make that row current for
// GetFieldValue while it does (the storage engine's scans use the cursor's
// record buffer so, with the condition as the cursor's external filter).
// Such a condition never claims an index range (its fields are not bound to
// a cursor), so the scan evaluates it per record.
//
// Thread-safety: a table object and a query context are used by one thread
// at a time. Invariants: FieldDefs and IndexDefs describe the open table;
// field numbers count the table's fields (0..FieldDefs.size()-1) whatever
// the projection; a bookmark stays valid until its row is deleted.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/data_types.h"
#include "engine/foundation/typed_value.h"
#include "platform/rtl/types.h"

class TABSExpression;
class TABSExprRowSource;

// A typed value that can be copied (column defaults and bounds).
class TABSValueHolder {
 public:
  TABSValueHolder() = default;
  TABSValueHolder(const TABSValueHolder& Other) { *this = Other; }
  TABSValueHolder& operator=(const TABSValueHolder& Other) {
    if (this != &Other) {
      Given = Other.Given;
      Value.Assign(Other.Value, true);
    }
    return *this;
  }
  bool operator==(const TABSValueHolder& Other) const { return Given == Other.Given && Value.IsSameAs(Other.Value); }
  bool Given = false;  // a value (possibly NULL) was declared
  TABSVariant Value;
};

// One column of a table definition (the advanced field definition).
struct TABSSQLColumn {
  AnsiString Name;
  TABSAdvancedFieldType DataType = aftUnknown;
  Integer Size = 0;
  bool Required = false;
  Byte Attr1 = 0;
  Byte Attr2 = 0;
  Integer Attr3 = 0;
  Int64 AutoincIncrement = 1;
  Int64 AutoincInitialValue = 0;
  Int64 AutoincMinValue = 0;
  Int64 AutoincMaxValue = INT64_MAX;
  bool AutoincCycled = false;
  Integer BLOBBlockSize = 0;
  Byte BLOBCompressionAlgorithm = 0;
  Byte BLOBCompressionMode = 0;
  TABSValueHolder DefaultValue;
  TABSValueHolder MinValue;
  TABSValueHolder MaxValue;
  bool operator==(const TABSSQLColumn&) const = default;
};

// One index of a table definition. The field lists are ";"-separated.
struct TABSSQLIndex {
  AnsiString Name;
  AnsiString Fields;
  AnsiString DescFields;
  AnsiString CaseInsFields;
  bool Primary = false;
  bool Unique = false;
  bool operator==(const TABSSQLIndex&) const = default;
};

using TABSBookmark = Int64;

class TABSSQLTable {
 public:
  TABSSQLTable() = default;
  TABSSQLTable(const TABSSQLTable&) = delete;
  TABSSQLTable& operator=(const TABSSQLTable&) = delete;
  virtual ~TABSSQLTable() = default;

  // Settings; changed only while the table is closed.
  AnsiString DatabaseName;
  AnsiString SessionName;
  AnsiString TableName;
  AnsiString Password;
  bool InMemory = false;   // the in-memory database "MEMORY"
  bool Temporary = false;  // the temporary database "TEMP"
  bool TableOption = false;

  // The definition: filled by Open, read by CreateTable and
  // RestructureTable.
  std::vector<TABSSQLColumn> FieldDefs;
  std::vector<TABSSQLIndex> IndexDefs;
  // Raised whenever the binding fills FieldDefs and IndexDefs anew: while
  // it stands, they are those read before (a binding that cannot tell
  // raises it on every Open).
  Integer DefinitionsRead = 0;

  // --- The table as a whole.
  virtual bool Exists() = 0;
  // Raises when the table cannot be opened.
  virtual void Open() = 0;
  virtual void Close() = 0;
  // Closes the table for a statement that runs again: a binding may leave
  // it open until the next Open, while its session stays in the
  // transaction that runs now and nothing else needs the table.
  virtual void CloseForNextRun() { Close(); }
  // Closes the table a kept SELECT reads, for its next run: a binding may
  // leave it open until the next Open where no other program can be kept
  // waiting by it (it holds no lock another program sees) and this
  // process closes it before anything that needs the table to itself.
  virtual void CloseForNextRead() { Close(); }
  virtual bool Active() const = 0;
  virtual void CreateTable() = 0;
  virtual void DeleteTable() = 0;
  virtual void EmptyTable() = 0;
  virtual void RenameTable(const AnsiString& NewName) = 0;
  virtual void RenameField(const AnsiString& OldName, const AnsiString& NewName) = 0;
  // Applies the changed FieldDefs and IndexDefs, keeping the rows (columns
  // by name); false with ErrorText on failure.
  virtual bool RestructureTable(AnsiString& ErrorText) = 0;
  // Field lists ";"-separated.
  virtual void AddIndex(const AnsiString& Name, const AnsiString& Fields, const AnsiString& CaseInsFields,
                        const AnsiString& DescFields, bool Unique) = 0;
  virtual void DeleteIndex(const AnsiString& Name) = 0;
  // Creates this (closed) table from Source's fields and copies its rows;
  // false with ErrorText on failure.
  virtual bool ImportTable(TABSSQLTable& Source, AnsiString& ErrorText) = 0;
  // The table lock of a statement that reads the table; false when another
  // session holds it.
  virtual bool LockTable() = 0;
  virtual bool UnlockTable() = 0;
  // The lock of a statement that changes the table: it keeps the other
  // writers out (not the readers) until the statement ends.
  virtual bool LockTableForChange() { return LockTable(); }
  virtual bool UnlockTableForChange() { return UnlockTable(); }
  // Changes collected and committed together (outside transactions).
  virtual void BeginBatch() {}
  virtual void CommitBatch() {}

  // --- Order, restriction and projection of the rows seen.
  // Empty = natural order.
  virtual void SetIndexName(const AnsiString& Name) = 0;
  virtual AnsiString GetIndexName() const = 0;
  // The name of an index over the ";"-separated fields with the options,
  // made as a temporary index when the table has none.
  virtual AnsiString GetIndexNameForFields(const AnsiString& Fields, const AnsiString& DescFields,
                                           const AnsiString& CaseInsFields) = 0;
  void SetIndexByFields(const AnsiString& Fields, const AnsiString& DescFields, const AnsiString& CaseInsFields) {
    SetIndexName(GetIndexNameForFields(Fields, DescFields, CaseInsFields));
  }
  // Puts the rows themselves in the order an index over the fields with the
  // options would give them (equal keys in their order so far), where the
  // table can (a result table whose rows lie in memory); false when it
  // cannot, and an index orders them instead.
  virtual bool SortRows(const AnsiString& /*Fields*/, const AnsiString& /*DescFields*/,
                        const AnsiString& /*CaseInsFields*/) {
    return false;
  }
  // The record condition: a row is seen only while it holds. The condition
  // reads the row through its own field bindings, is not owned and must
  // live while it is set; null clears it.
  virtual void SetCursorExpression(TABSExpression* Condition) = 0;
  // Clears the record condition for changes by position, where the same
  // condition is set again for the next run of a kept statement: what the
  // table worked out for it may wait for it, also while the table is closed
  // and opened again (setting any other lets it go). The condition must
  // live until then.
  virtual void LiftCursorExpression() { SetCursorExpression(nullptr); }
  // Lets the table answer a record condition from its own record and
  // indexes: the condition's references to links of From read the table's
  // fields FieldNos[link] instead. False, and nothing changed, when the
  // table cannot; the condition then reads its fields through From.
  virtual bool BindCondition(TABSExpression& /*Condition*/, TABSExprRowSource* /*From*/,
                             const std::vector<Integer>& /*FieldNos*/) {
    return false;
  }
  // A number that changes whenever a condition bound to the table must be
  // bound again (its cursor made or opened anew, or closed); -1 when the
  // table cannot tell, or is not open.
  virtual Int64 CursorGeneration() const { return -1; }
  // The fields shown, by name, with the names they are shown under; empty
  // lists show every field under its own name.
  virtual void SetProjection(const std::vector<AnsiString>& FieldNames,
                             const std::vector<AnsiString>& DisplayNames) = 0;
  Integer GetVisibleFieldCount() const;
  AnsiString GetVisibleFieldName(Integer Index) const;
  Integer GetVisibleFieldNo(Integer Index) const;

  // --- Rows.
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual bool Eof() const = 0;
  virtual bool Bof() const = 0;
  virtual Int64 RecordCount() = 0;
  bool IsEmpty() { return RecordCount() == 0; }
  virtual TABSBookmark GetBookmark() const = 0;
  // Goes back to a row this table showed; false when the row is gone (a
  // binding may skip testing the record condition on it again).
  virtual bool GotoBookmark(TABSBookmark Bookmark) = 0;
  // Makes current the row whose integer field FieldNo holds Key, where an
  // index unique over that field alone finds it: 1, or 0 when no row holds
  // the key (the table then stands on none); -1, nothing done, where the
  // table cannot find it so (the caller walks the rows instead). The
  // record condition is not tested.
  virtual Integer FindByUniqueKey(Integer /*FieldNo*/, Int64 /*Key*/) { return -1; }
  // The stored bytes of the current row, valid until the table moves; an
  // empty view where the table cannot give them.
  virtual std::string_view CurrentRowBytes() const { return {}; }
  // Shows again the row at Bookmark whose bytes CurrentRowBytes gave then,
  // from those bytes instead of a read (the bytes as they were, which a
  // reader of one pass over a table it does not change takes as its
  // snapshot). Any other table goes to the bookmark.
  virtual bool ShowRow(TABSBookmark Bookmark, std::string_view /*Bytes*/) { return GotoBookmark(Bookmark); }
  // The value of field FieldNo of the current row (Null on an empty table).
  virtual void GetFieldValue(Integer FieldNo, TABSVariant& Value) = 0;
  Integer FindField(const AnsiString& Name) const;

  // --- Changes.
  virtual void Append() = 0;
  virtual void Edit() = 0;
  // A nil value raises 30359 "Value is Null"; NULL clears the field.
  virtual void SetFieldValue(Integer FieldNo, const TABSVariant* Value) = 0;
  // Field FieldNo of the row being appended or edited takes Text as a
  // string value; a binding may store a memo's bytes without the value.
  virtual void SetFieldText(Integer FieldNo, std::string_view Text);
  // Field FieldNo of the row being appended or edited takes the value of
  // field SourceFieldNo of Source's current row (NULL at its end). A
  // binding may copy the stored bytes where both fields hold the same type.
  virtual void CopyFieldValue(Integer FieldNo, TABSSQLTable& Source, Integer SourceFieldNo);
  // CopyFieldValue for each pair (field of this table, field of Source) in
  // turn: a result filled row by row from one table passes the same pairs
  // for every row, so that a binding may work out once how each goes.
  struct TFieldPair {
    Integer FieldNo, SourceFieldNo;
    bool operator==(const TFieldPair&) const = default;
  };
  virtual void CopyFieldValues(TABSSQLTable& Source, const std::vector<TFieldPair>& Pairs) {
    for (const TFieldPair& p : Pairs) CopyFieldValue(p.FieldNo, Source, p.SourceFieldNo);
  }
  // A value a statement gives a field: integer fields take an integer that
  // fits them, text fields a text no longer than they are, logical fields
  // a truth value (else abs_error::kValueDoesNotFit), BLOB and memo fields
  // the value's bytes whole as text, byte fields the value's bytes when they
  // fit (else abs_error::kValueDoesNotFit); every other field as
  // SetFieldValue converts.
  void AssignFieldValue(Integer FieldNo, const TABSVariant* Value) {
    // Most values of a statement's rows go as they are: asked here, inline.
    if (StoreAsIs(&FieldNo, &Value, 1) == 0) AssignConvertedValue(FieldNo, Value);
  }
  // AssignFieldValue for each of Count fields in turn, field FieldNos[i]
  // taking Values[i]: a whole row, with the values that go as they are
  // stored in runs.
  void AssignFieldValues(const Integer* FieldNos, const TABSVariant* const* Values, size_t Count) {
    for (size_t i = StoreAsIs(FieldNos, Values, Count); i < Count; i += StoreAsIs(FieldNos + i, Values + i, Count - i)) {
      AssignConvertedValue(FieldNos[i], Values[i]);
      ++i;
    }
  }
  // The first fields of FieldNos, in turn, take the values at the same
  // places of Values while each needs no conversion and no check (a value
  // of the field's own fixed-size type, or NULL in a field that is no
  // BLOB): their bytes go to the row being appended or edited as they are.
  // Returns how many went so; the one after them (a nil value too) is left
  // as it was. AssignFieldValue and SetFieldValue store such a value alike.
  virtual size_t StoreAsIs(const Integer* /*FieldNos*/, const TABSVariant* const* /*Values*/, size_t /*Count*/) {
    return 0;
  }

 private:
  // AssignFieldValue for a value StoreAsIs did not take.
  void AssignConvertedValue(Integer FieldNo, const TABSVariant* Value);

 public:
  // Whether the row being appended or edited keeps the table's unique
  // indexes and constraints.
  virtual bool CheckConstraints() = 0;
  virtual void Post() = 0;
  virtual void Cancel() = 0;
  virtual void Delete() = 0;
  // The last value an autoincrement field took in this table object.
  virtual Int64 GetLastAutoincValue(const AnsiString& FieldName) = 0;

 protected:
  std::vector<AnsiString> FProjectionNames;
  std::vector<AnsiString> FProjectionDisplayNames;
};

// A database object made for a table that lies in another database file.
class TABSSQLExternalDatabase {
 public:
  virtual ~TABSSQLExternalDatabase() = default;
  AnsiString DatabaseName;
};

// What the statements read from the query that runs them.
class TABSSQLQueryContext {
 public:
  TABSSQLQueryContext() = default;
  TABSSQLQueryContext(const TABSSQLQueryContext&) = delete;
  TABSSQLQueryContext& operator=(const TABSSQLQueryContext&) = delete;
  virtual ~TABSSQLQueryContext() = default;

  AnsiString DatabaseName;
  AnsiString SessionName;
  bool InMemory = false;
  bool RequestLive = false;
  // The session flag set around the import of SELECT INTO.
  Byte SessionImportFlag = 0;
  // Lock waits: tries and the pause between them in milliseconds (tests
  // shorten them; the product keeps the statements' values).
  Integer SelectLockTries = 900;
  Integer SelectLockDelayMs = 100;
  Integer ChangeLockTries = 1126;
  Integer ChangeLockDelayMs = 80;

  // A new, closed table object in the query's session.
  virtual std::unique_ptr<TABSSQLTable> CreateTable() = 0;
  // A database object over another database file, named "ExternalDb" and a
  // number, freed with the returned object.
  virtual std::unique_ptr<TABSSQLExternalDatabase> OpenExternalDatabase(const AnsiString& FileName,
                                                                         const AnsiString& Password,
                                                                         bool Option) = 0;
  virtual bool InTransaction() = 0;
  virtual void StartTransaction() = 0;
  virtual void Commit(bool Flush) = 0;
  virtual void Rollback() = 0;
};
