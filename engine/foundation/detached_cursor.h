/*
 * Overrides the cursor's engine operations in two ways. Those that need a table end in NoTable,
 * which throws, while a few that can be answered without one return quietly: closing, locking and
 * unlocking, freeing BLOBs, marking a change and reading a BLOB value. No override keeps state, so
 * the order of calls does not matter.
 */
#pragma once
// TABSDetachedCursor: a cursor with no engine behind it. Every engine
// operation raises 20221 "Pointer is nil", as a cursor without a table
// does; what remains is the field and record-buffer side of the cursor, for
// code (and tests) that only bind expressions to a record.
//
// Thread-safety: as TABSCursor.

#include "engine/foundation/abs_cursor.h"
#include "engine/foundation/abs_exception.h"

class TABSDetachedCursor : public TABSCursor {
 public:
  void CreateTable() override { NoTable(); }
  void DeleteTable() override { NoTable(); }
  void EmptyTable() override { NoTable(); }
  void RenameTable(const AnsiString&) override { NoTable(); }
  void InitFieldDefs() override { NoTable(); }
  void OpenTable() override { NoTable(); }
  // Closing does nothing instead of raising, so cleanup code may call it although OpenTable can
  // never have succeeded.
  void CloseTable() override {}
  void EnterTable() override { NoTable(); }
  void LeaveTable() override { NoTable(); }
  // Reports success without taking a lock, so a caller that tests the result goes on; UnlockTable
  // accordingly has nothing to release.
  bool LockTable(Integer, Integer, Integer) override { return true; }
  void UnlockTable(Integer, Integer) override {}
  void AddIndex(const TABSIndexDef&) override { NoTable(); }
  void DeleteIndex(const AnsiString&) override { NoTable(); }
  void DeleteAllIndexes() override { NoTable(); }
  AnsiString GetIndexNameForFields(const AnsiString&, const AnsiString&, const AnsiString&) override {
    NoTable();
  }
  void InitRecord(Byte*, bool) override { NoTable(); }
  Int64 GetRecordCount() override { NoTable(); }
  Integer GetRecord(Byte*, Integer) override { NoTable(); }
  void SetRecNo(Int64) override { NoTable(); }
  Int64 GetRecNo() override { NoTable(); }
  void SetToBegin() override { NoTable(); }
  void SetToEnd() override { NoTable(); }
  void BeginInsert() override { NoTable(); }
  void EditRecord() override { NoTable(); }
  void CancelRecord() override { NoTable(); }
  void PostRecord() override { NoTable(); }
  void DeleteRecord() override { NoTable(); }
  void SetIndexFieldNames(const AnsiString&) override { NoTable(); }
  void SetFilter(const AnsiString&) override { NoTable(); }
  void ClearFilter() override { NoTable(); }
  bool Locate(const AnsiString&, const std::vector<const TABSVariant*>&, bool, bool) override { NoTable(); }
  bool GotoKey(bool) override { NoTable(); }
  bool LocateByFieldValue(Integer, const TABSVariant&) override { NoTable(); }
  std::unique_ptr<TABSCursorBLOBStream> OpenBlob(Integer, Byte, bool, bool) override { NoTable(); }
  // The stream is taken by value, so one passed in is still destroyed while the exception unwinds.
  void CloseBlob(std::unique_ptr<TABSCursorBLOBStream>) override { NoTable(); }
  void FreeBlobs(Byte*) override {}
  Int64 GetLastAutoIncValue(Integer) override { NoTable(); }
  // Accepted silently, unlike CommitChanges and RollbackChanges, which raise.
  void MarkChanged() override {}
  void CommitChanges() override { NoTable(); }
  void RollbackChanges() override { NoTable(); }
  bool CheckConstraints(bool) override { NoTable(); }
  // Value is cleared whatever the record buffer holds, so an expression on a BLOB field can be
  // evaluated here but never sees the field's content.
  void ReadBlobFieldValue(Integer, const Byte*, TABSVariant& Value) override { Value.Clear(); }

 private:
  // The noreturn attribute is what lets the overrides with a result type consist of this call
  // alone, without a return statement.
  [[noreturn]] static void NoTable() { throw EABSException(20221, "Pointer is nil"); }
};
