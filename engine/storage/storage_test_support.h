/*
 * Lets storage tests work on real table data through a small cursor, with filter conditions,
 * definition helpers and set-ups for a memory and a disk database. A test builds field and index
 * definitions, has the cursor create and open its table, then appends and reads records through
 * the cursor's current record buffer. The table data and the field conditions work on that same
 * buffer, so a move of the cursor or a scan changes what a condition sees. Record and index
 * operations go to the table data obtained on opening, so the table must be open first.
 */
#pragma once
// Test support: a session and a cursor that drive the abstract table data
// the way the session layer's cursor does, and a condition over one field
// that links itself to indexes like the query engine's comparisons.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/foundation/abs_cursor.h"
#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_exception_test_util.h"
#include "engine/foundation/abs_session.h"
#include "engine/foundation/abs_session_test_util.h"
#include "engine/foundation/cursor_blob_stream.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/record_buffer.h"
#include "engine/storage/database_data.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/field_manager.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/memory/memory_table_data.h"
#include "engine/storage/record_bitmap.h"
#include "engine/storage/table_data.h"
#include "platform/os/test_support.h"
#include "platform/rtl/text_case.h"

namespace storage_test {

using foundation_test::CodeOf;

using foundation_test::TTestSession;

class TTestCursor : public TABSCursor {
 public:
  TTestCursor(TABSDatabaseData& Database, TABSBaseSession& S, const AnsiString& Name) : FDatabase(Database) {
    Session = &S;
    TableName = Name;
  }
  // CloseTable takes this cursor off the table's list of connected cursors, so the table data must
  // still exist here. A table already closed or deleted is skipped by its null check.
  ~TTestCursor() override {
    CloseTable();
    FreeRecordBuffer(CurrentRecord);
  }

  // The definitions can only come in through here, as the parameterless CreateTable below does
  // nothing. OpenTable then asks the database for the table data again and lays out the buffers
  // from the fields just created.
  void Create(const TABSFieldDefs& F, const TABSIndexDefs& I, const TABSConstraintDefs& C) {
    TABSTableData* t = FDatabase.GetTableData(this);
    t->CreateTable(this, F, I, C);
    OpenTable();
  }

  void CreateTable() override {}
  void DeleteTable() override {
    // Kept in a local because CloseTable sets TableData to null. Closing has to come first: an
    // unforced delete is refused while a cursor is connected, and this cursor would count as one.
    TABSTableData* t = TableData;
    CloseTable();
    t->DeleteTable(this, false);
  }
  void EmptyTable() override { TableData->EmptyTable(this); }
  void RenameTable(const AnsiString& NewName) override { TableData->RenameTable(NewName, false); }
  void InitFieldDefs() override {
    FieldDefs.Assign(TableData->GetFieldManager().FieldDefs);
    FieldDefs.CalculateOffsets();
  }
  void OpenTable() override {
    TableData = FDatabase.GetTableData(this);
    // From here on the table counts as open, so an unforced delete or rename through the base
    // table data raises an error until the cursor is disconnected.
    TableData->ConnectCursor(this);
    InitFieldDefs();
    RefreshIndexDefs();
    ResetProjection();
    // Sets the first field's offset and RecordBufferSize from the table's fields. It must run
    // before InitRecord and the KeyBufferSize assignment, which both read that size.
    TableData->InitCursorRecordLayout(this);
    FreeRecordBuffer(CurrentRecord);
    CurrentRecord = AllocRecordBuffer();
    InitRecord(CurrentRecord, false);
    // A search key is laid out like a whole record, so an index can compare the key buffer with a
    // stored record field by field.
    KeyBufferSize = RecordBufferSize;
    if (KeyBuffer != nullptr) MemoryManager.FreeMem(KeyBuffer);
    KeyBuffer = AllocKeyBuffer();
    // Made anew at each opening because a bitmap is tied to one table data object. Scans of a
    // filtered cursor fill it, and later steps move through it while it stays valid.
    RecordBitmap = std::make_unique<TABSRecordBitmap>(TableData);
    SetToBegin();
  }
  // Does nothing on a second call. The record and key buffers stay allocated; the next OpenTable
  // replaces them.
  void CloseTable() override {
    if (TableData != nullptr) TableData->DisconnectCursor(this);
    TableData = nullptr;
  }
  void EnterTable() override {}
  void LeaveTable() override {}
  bool LockTable(Integer, Integer, Integer) override { return true; }
  void UnlockTable(Integer, Integer) override {}
  void AddIndex(const TABSIndexDef& Def) override {
    TableData->CreateIndex(Def, this);
    RefreshIndexDefs();
  }
  void DeleteIndex(const AnsiString& Name) override {
    TableData->DeleteIndex(TableData->GetIndexManager().IndexDefs.GetIndexDefByName(Name)->ObjectID, this);
    RefreshIndexDefs();
  }
  void DeleteAllIndexes() override { TableData->DeleteAllIndexes(this); }
  // Desc and Case name the fields that are descending or ignore case, in whatever order; they
  // become flags parallel to Fields. With fields A and B, B in Desc and Case empty, the directions
  // are ASC, DESC and the case flags CASE, CASE.
  AnsiString GetIndexNameForFields(const AnsiString& Fields, const AnsiString& Desc, const AnsiString& Case) override {
    TStringList f, d, c;
    SplitFieldList(Fields, f);
    TStringList descs, cases;
    SplitFieldList(Desc, descs);
    SplitFieldList(Case, cases);
    for (Integer i = 0; i < f.GetCount(); ++i) {
      d.Add(descs.IndexOf(f.Get(i)) >= 0 ? "DESC" : "ASC");
      c.Add(cases.IndexOf(f.Get(i)) >= 0 ? "NO_CASE" : "CASE");
    }
    AnsiString name = TableData->GetIndexNameForFields(this, f, d, c);
    // The lookup may have created a temporary index, which the cursor's own copy of the
    // definitions does not hold yet.
    RefreshIndexDefs();
    return name;
  }
  void InitRecord(Byte* Buffer, bool ApplyDefaults) override {
    std::memset(Buffer, 0, static_cast<size_t>(RecordBufferSize > 0 ? RecordBufferSize : 1));
    // Must follow the clearing, which would wipe the null flags. Defaults come last, so that
    // fields having one stop being null.
    for (Integer i = 0; i < FieldDefs.GetCount(); ++i) SetRecordFieldNull(Buffer, i, true);
    if (ApplyDefaults && TableData != nullptr) TableData->GetFieldManager().ApplyDefaults(Buffer);
  }
  Int64 GetRecordCount() override { return TableData->GetVisibleRecordCount(this); }
  Integer GetRecord(Byte* Buffer, Integer Mode) override {
    Integer r = TableData->GetRecord(this, Mode);
    // The table data has read into CurrentRecord. Another buffer gets a copy only on success, so
    // at either end of the table it keeps its old content; a null Buffer just moves the cursor.
    if (r == grOK && Buffer != nullptr && Buffer != CurrentRecord)
      std::memcpy(Buffer, CurrentRecord, static_cast<size_t>(RecordBufferSize));
    return r;
  }
  void SetRecNo(Int64 RecNo) override { TableData->SetRecNo(this, RecNo); }
  Int64 GetRecNo() override { return TableData->GetRecNo(this); }
  // Only the flags change and no record is read: the next step forward yields the first record,
  // while CurrentRecord keeps its old bytes until then.
  void SetToBegin() override {
    Bof = 1;
    Eof = 0;
  }
  void SetToEnd() override {
    Bof = 0;
    Eof = 1;
  }
  void BeginInsert() override { InitRecord(CurrentRecord, true); }
  void EditRecord() override {}
  void CancelRecord() override {}
  void PostRecord() override {
    // Runs before the constraint check, so that a key or NOT NULL constraint on an autoincrement
    // field sees the generated value. The check raises on a violation, and then nothing is
    // inserted.
    TableData->GetFieldManager().ApplyAutoincValues(Session, CurrentRecord);
    TableData->CheckConstraints(this, true, true);
    TableData->InsertRecord(this);
  }
  void DeleteRecord() override { TableData->DeleteRecord(this); }
  void SetIndexFieldNames(const AnsiString&) override {}
  void SetFilter(const AnsiString&) override {}
  void ClearFilter() override { SetFilterExpression(nullptr); }
  bool Locate(const AnsiString&, const std::vector<const TABSVariant*>&, bool, bool) override { return false; }
  // Searches the cursor's current index for KeyBuffer over KeyFieldCount columns. When no record
  // matches, FindKey puts the cursor back where it was.
  bool GotoKey(bool) override { return TableData->FindKey(this, scoEqual); }
  bool LocateByFieldValue(Integer, const TABSVariant&) override { return false; }
  // The storage engines' stream over the buffer as it stands: these tests
  // read the record they stand on.
  std::unique_ptr<TABSCursorBLOBStream> OpenBlob(Integer FieldNo, Byte Mode, bool, bool) override {
    return TableData->OpenBlobStream(this, FieldNo, Mode);
  }
  std::unique_ptr<TABSCursorBLOBStream> OpenBlob(Integer FieldNo, Byte Mode) { return OpenBlob(FieldNo, Mode, false, false); }
  void CloseBlob(std::unique_ptr<TABSCursorBLOBStream> Stream) override {
    // A stream opened with mode 1 is dropped without writing; with another mode its content goes
    // back to the field it was opened on.
    if (Stream->Mode != 1) TableData->WriteBlobData(this, Stream->FieldNo, *Stream);
  }
  void FreeBlobs(Byte*) override {}
  Int64 GetLastAutoIncValue(Integer FieldNo) override { return TableData->GetLastAutoincValue(FieldNo, Session); }
  void MarkChanged() override {}
  void CommitChanges() override {}
  void RollbackChanges() override {}
  bool CheckConstraints(bool Insert) override { return TableData->CheckConstraints(this, Insert, false); }
  void ReadBlobFieldValue(Integer, const Byte*, TABSVariant& Value) override { Value.Clear(); }

  void RefreshIndexDefs() {
    IndexDefs.Assign(TableData->GetIndexManager().IndexDefs);
    // An index chosen by name is set again, since the definitions it was found in have just been
    // replaced.
    if (!IndexName.empty()) SetIndexName(IndexName);
  }

  // Appends a record: Fill sets the fields of the current record buffer.
  void Append(const std::function<void(TTestCursor&)>& Fill) {
    // Defaults are in place before Fill runs, so Fill overrides them, and a field it leaves alone
    // keeps its default or stays null.
    BeginInsert();
    Fill(*this);
    PostRecord();
  }
  void SetInt(const char* Field, Integer V) {
    TABSVariant v;
    v.SetAsInteger(V);
    SetFieldValue(FieldDefs.IndexOf(Field), v, nullptr, true);
  }
  void SetStr(const char* Field, const char* V) {
    TABSVariant v(bftString);
    if (V != nullptr) v.SetAsString(V);
    SetFieldValue(FieldDefs.IndexOf(Field), v, nullptr, true);
  }
  void SetNull(const char* Field) { SetRecordFieldNull(CurrentRecord, FieldDefs.IndexOf(Field), true); }
  bool IsNull(const char* Field) const { return IsRecordFieldNull(CurrentRecord, FieldDefs.IndexOf(Field)); }
  Integer GetInt(const char* Field) const {
    TABSVariant v;
    GetFieldValue(FieldDefs.IndexOf(Field), v, true);
    return v.GetAsInteger();
  }
  AnsiString GetStr(const char* Field) const {
    if (IsNull(Field)) return "<null>";
    TABSVariant v;
    GetFieldValue(FieldDefs.IndexOf(Field), v, true);
    return v.GetAsString();
  }

 private:
  // Not owned: the database must outlive the cursor.
  TABSDatabaseData& FDatabase;
};

// An in-memory database with one session and a cursor over its table "T".
struct TMemoryTableFixture : ::testing::Test {
  TABSMemoryDatabaseData db;
  TTestSession session;
  std::unique_ptr<TTestCursor> cursor;

  void SetUp() override {
    db.ConnectSession(&session);
    cursor = std::make_unique<TTestCursor>(db, session, "T");
  }
  void TearDown() override {
    // The cursor goes first, because its destructor still reaches table data of the database and
    // it holds a pointer to the session.
    cursor.reset();
    db.DisconnectSession(&session);
  }
  // Valid only while the cursor has its table open; TableData is null before Create or OpenTable.
  TABSTableData& Table() { return *cursor->TableData; }
};

// "Field OP constant" on the cursor's current record, usable on an index
// whose column is the field.
class TFieldCondition : public TABSConditionNode {
 public:
  TFieldCondition(TABSCursor* Cursor, const AnsiString& Field, Byte Op, const TABSVariant& Value)
      : FCursor(Cursor), FField(Field), FOp(Op) {
    FValue.Assign(Value);
  }
  bool IsConditionTrue() override {
    // Counted before the null test, so records rejected for a null count too. Tests can compare
    // the number with the table's size to see how far an index narrowed a scan.
    ++Evaluations;
    Integer no = FCursor->FieldDefs.IndexOf(FField);
    // A null on either side fails every operator, equality included. This also drops the null keys
    // that a range in key order may contain.
    if (IsRecordFieldNull(FCursor->CurrentRecord, no) || FValue.IsNull()) return false;
    TABSVariant v;
    ReferFieldValue(*FCursor->FieldDefs.GetFieldDef(no), no, v, FCursor->CurrentRecord);
    Byte c = v.Compare(FValue, false, false, false);
    // Compare yields 0 for equal and 1 for less; other results are taken as greater. A field of 3
    // against the constant 5 gives 1, so cmp is -1 and scoLess holds.
    Integer cmp = c == 0 ? 0 : (c == 1 ? -1 : 1);
    switch (FOp) {
      case scoEqual: return cmp == 0;
      case scoLess: return cmp < 0;
      case scoGreater: return cmp > 0;
      case scoLessOrEqual: return cmp <= 0;
      default: return cmp >= 0;
    }
  }
  // On an index over A and B, a condition on B declines column 0 and accepts column 1. With
  // EqualityOnly set, only scoEqual qualifies.
  bool CanUseIndexColumn(Integer ColumnNo, bool EqualityOnly, Integer, const TABSScanIndex& Index) override {
    if (ColumnNo >= static_cast<Integer>(Index.Columns.size())) return false;
    const TABSScanIndexColumn& c = Index.Columns[static_cast<size_t>(ColumnNo)];
    return AnsiUpperCase(c.FieldName) == AnsiUpperCase(FField) && !c.CaseInsensitive &&
           (!EqualityOnly || FOp == scoEqual);
  }
  void AddScanCondition(std::vector<TABSScanTerm>& Terms, const TABSScanIndex& Index) override {
    TABSScanTerm t;
    t.IndexID = Index.IndexID;
    // Linked terms are compared in key order, which runs backwards on a descending column. For
    // keys 9, 7, 5, 3 the condition "less than 5" selects what comes after 5, hence scoGreater.
    t.Operator = Index.Columns[0].Descending ? Mirror(FOp) : FOp;
    // The term holds a pointer, not a copy, so this node must outlive the terms made from it.
    t.KeyValues.push_back(&FValue);
    t.Nodes.push_back(this);
    Terms.push_back(t);
  }
  // Adds the next column's value to a term begun by AddScanCondition and leaves its operator
  // alone. KeyValues and Nodes grow together, so equal positions belong to the same condition.
  void ExtendScanCondition(TABSScanTerm& Term, const TABSScanIndex&) override {
    Term.KeyValues.push_back(&FValue);
    Term.Nodes.push_back(this);
  }
  // Swaps the direction but keeps strictness; equality stays as it is.
  static Byte Mirror(Byte Op) {
    switch (Op) {
      case scoLess: return scoGreater;
      case scoGreater: return scoLess;
      case scoLessOrEqual: return scoGreaterOrEqual;
      case scoGreaterOrEqual: return scoLessOrEqual;
      default: return Op;
    }
  }
  Integer Evaluations = 0;

 private:
  TABSCursor* FCursor;
  AnsiString FField;
  Byte FOp;
  TABSVariant FValue;
};

// A conjunction of field conditions as a cursor filter.
class TConjunction : public TABSCondition {
 public:
  void Add(std::unique_ptr<TABSConditionNode> Node) { FNodes.push_back(std::move(Node)); }
  // Stops at the first false node, so the Evaluations of later nodes do not rise for that record.
  // Without nodes it is true.
  bool GetConditionValue() override {
    for (auto& n : FNodes)
      if (!n->IsConditionTrue()) return false;
    return true;
  }
  // Nothing to pass on: the field conditions read the cursor's CurrentRecord themselves.
  void AssignRecordBuffer(Byte*, Integer) override {}
  // Appends, because the scan gathers the nodes of the filter and of the external filter into one
  // list. The pointers stay owned by this conjunction.
  void GetConditionNodes(std::vector<TABSConditionNode*>& Nodes) override {
    for (auto& n : FNodes) Nodes.push_back(n.get());
  }
  void CollectScanConditions(std::vector<TABSScanTerm>&, const std::vector<TABSScanIndex>&, Integer) override {}
  bool CanUseIndex(TABSScanTerm&, const TABSScanIndex&) override { return false; }
  void RemoveScanConditionNodes(const std::vector<TABSConditionNode*>&) override {}

 private:
  std::vector<std::unique_ptr<TABSConditionNode>> FNodes;
};

inline TABSFieldDef* AddField(TABSFieldDefs& Defs, const char* Name, TABSAdvancedFieldType Type, Integer Size = 0) {
  TABSFieldDef* f = Defs.AddCreated();
  f->Name = Name;
  f->SetDataType(Type, Size);
  return f;
}

// Each tuple is field name, descending, case-insensitive, in key order: {"A", false, false}, {"B",
// true, false} sorts by A upwards, then by B downwards. The definition returned belongs to Defs
// and may be adjusted further.
inline TABSIndexDef* AddIndex(TABSIndexDefs& Defs, const char* Name,
                              std::initializer_list<std::tuple<const char*, bool, bool>> Columns, bool Unique = false,
                              bool Primary = false) {
  TABSIndexDef* d = Defs.AddCreated();
  d->Name = Name;
  d->Unique = Unique;
  d->Primary = Primary;
  // The columns must exist before the loop fills them by position.
  d->SetColumnCount(static_cast<Integer>(Columns.size()));
  Integer i = 0;
  for (const auto& [field, desc, nocase] : Columns) {
    d->GetColumn(i).FieldName = field;
    d->GetColumn(i).Descending = desc;
    d->GetColumn(i).CaseInsensitive = nocase;
    d->GetColumn(i).Value = DefaultIndexColumnValue;
    ++i;
  }
  return d;
}

// A database file of the test's own in a scratch folder, opened as a
// program would reach its table T: the database object, a session on it
// and a cursor; closed and opened again as often as a test likes.
class TDiskTableFile {
 public:
  explicit TDiskTableFile(const std::string& File) : name(dir / File) {}
  void Open() {
    db = std::make_unique<TABSDiskDatabaseData>(name);
    db->ConnectSession(&session);
    cursor = std::make_unique<TTestCursor>(*db, session, "T");
  }
  // Harmless before the first Open, thanks to the null test on db. The session object survives and
  // is connected again by the next Open, which uses the same file name.
  void Close() {
    cursor.reset();
    if (db) db->DisconnectSession(&session);
    db.reset();
  }

  // Declared before name, whose initializer builds the path from it; members are initialized in
  // declaration order.
  os_test::TScratchDir dir;
  std::string name;
  std::unique_ptr<TABSDiskDatabaseData> db;
  TTestSession session;
  std::unique_ptr<TTestCursor> cursor;
};

}  // namespace storage_test
