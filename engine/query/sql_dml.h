#pragma once
// The data-changing statements: INSERT (one row of VALUES, or the rows of
// a SELECT), UPDATE and DELETE. UPDATE and DELETE find their rows with an
// internal live SELECT over the target table and change them by position
// through the table object that found them; the positions are collected
// before the first change, so a change never moves a row into the scan.
//
// Thread-safety: a statement is used by one thread.

#include <memory>
#include <vector>

#include "engine/query/expression.h"
#include "engine/query/sql_command.h"
#include "engine/query/sql_select.h"

class TABSSQLInsert : public TABSSQLCommand {
 public:
  TABSSQLInsert(TABSLexer* Lexer, TABSSQLQueryContext* Query);
  void Parse() override;
  void Execute(bool OpenResult, bool& ReadOnlyResult, bool RequestLive) override;
  // VALUES whose parameters each stand alone as a value run again: the
  // target table object stays (closed between runs) and opens again
  // without reading definitions that did not change.
  bool CanRunAgain() const override;

  bool InMemory = false;
  AnsiString TableName;
  AnsiString Password;
  std::vector<AnsiString> FieldNames;
  std::vector<std::unique_ptr<TABSExpression>> Values;
  std::unique_ptr<TABSSQLUnion> Source;

 private:
  Integer FValuesLine = 0, FValuesColumn = 0;
  // What the parse tells of running again (the processor asks every run).
  bool FCanRunAgain = false;
  std::unique_ptr<TABSSQLTable> FTarget;
  // For each value that is a parameter alone, the lexer's slot of its
  // value (a run takes it as it is, whatever its type and nullness), else
  // -1.
  std::vector<Integer> FParameterSlots;
  std::vector<Integer> FFieldNos;
  // Whether every value is such a parameter, and the fields and values of
  // a row that goes in one call.
  bool FAllParameters = false;
  std::vector<Integer> FRowFieldNos;
  std::vector<const TABSVariant*> FRowValues;
  // The target's count of definitions read when FFieldNos were found.
  Integer FFieldNosRead = -1;
};

// UPDATE and DELETE: the target and the internal SELECT, whose table
// object finds the rows and then changes them.
class TABSSQLChangeCommand : public TABSSQLCommand {
 public:
  using TABSSQLCommand::TABSSQLCommand;
  ~TABSSQLChangeCommand() override;
  // Runs again on new parameter values. A statement whose expressions keep
  // nothing worked out from run to run (no subquery, aggregate or the like)
  // keeps its parse, the operator tree of its scan and the scan's table
  // object: the constants read from parameters take the new values and the
  // table opens again (inside a transaction its cursor stays on the table
  // between runs); a table whose columns changed meanwhile, or that is
  // gone, is met by a new parse. Any other statement is read again from its
  // tokens, which took the values, and the table object of its scan stays
  // (closed between runs) and opens again without reading definitions that
  // did not change.
  bool CanRunAgain() const override { return true; }
  void ParametersRebound() override { FParseAgain = true; }

  bool InMemory = false;
  AnsiString TableName;
  AnsiString Password;
  std::unique_ptr<TABSExpression> Where;

 protected:
  // Parses the statement's tokens again when their values changed since,
  // or a scan took the WHERE.
  void ParseAgainIfRebound();
  // Forgets what a parse gave.
  virtual void ForgetParse();
  // Parses [MEMORY] table [PASSWORD 'text'] (codes for a missing name, a
  // missing name after MEMORY, a bad password).
  void ParseTarget(Integer NameCode, Integer MemoryNameCode, Integer PasswordCode);
  void ParseWhere();
  // After a parse: whether the scan may stay for runs on new values, given
  // what else the statement evaluates (Others may hold nulls).
  void NoteWhetherScanStays(const std::vector<std::unique_ptr<TABSExpression>>& Others);
  // Runs the internal SELECT (the kept one again when it can) and returns
  // the positions of its rows, all found before the first change, so that
  // a change never moves a row into the scan.
  const std::vector<TABSBookmark>& SelectRows();
  // The scan's table, without its row condition (the rows are changed by
  // position), locked outside a transaction (LockCode when it stays
  // locked).
  TABSSQLTable& BeginChange(Integer LockCode);
  // Runs Change on each row SelectRows found, current in the table T
  // BeginChange gave.
  template <class F>
  void ForEachRow(TABSSQLTable& T, const std::vector<TABSBookmark>& Rows, F&& Change) {
    if (FKeyed) {
      if (FKeyRowFound) Change();
      return;
    }
    for (TABSBookmark row : Rows)
      if (T.GotoBookmark(row)) Change();
  }
  // Ends the change and unlocks; the scan stays for the next run as it
  // can (see CanRunAgain).
  void EndChange();
  // Constants read from parameters take the values bound now (the scan's
  // condition here; UPDATE adds its SET values).
  virtual void TakeParameterValues();

  std::unique_ptr<TABSSQLSelect> FSelect;
  // The table object of the last run's scan, closed, when its tree went.
  std::unique_ptr<TABSSQLTable> FScan;
  bool FParseAgain = false;
  bool FInTransaction = false;
  bool FLocked = false;
  // Set while what a statement binds to the scan's table holds (a new
  // scan clears it).
  bool FChangesBound = false;

 private:
  // Opens the kept scan's table for a run: false, with the scan let go,
  // where it is gone or its columns changed.
  bool ReopenScan();
  // Lets the scan's tree go, keeping its table object closed in FScan.
  void DropScan();
  // A kept scan whose condition is one equality of a field of the table
  // with a constant finds its one row by a unique key of that field where
  // the table can (FindByUniqueKey), instead of running the scan: true,
  // with FKeyed and FKeyRowFound set, when it did.
  bool FindRowByKey();
  // Notes whether the new scan's condition has that form.
  void NoteKeyCondition();
  bool FScanStays = false;
  bool FWhereTaken = false;
  // The field of the equality and its constant side, in the scan's
  // condition (nil when the condition has another form).
  Integer FKeyFieldNo = -1;
  TABSExprNode* FKeyValue = nullptr;
  // This run's row was looked up by key, and found (current in the
  // table).
  bool FKeyed = false;
  bool FKeyRowFound = false;
  // The columns the scan was built on, and the table's count of
  // definitions read then.
  std::vector<TABSSQLColumn> FScanColumns;
  Integer FScanDefinitionsRead = -1;
  std::vector<TABSBookmark> FRows;
};

class TABSSQLUpdate : public TABSSQLChangeCommand {
 public:
  TABSSQLUpdate(TABSLexer* Lexer, TABSSQLQueryContext* Query);
  ~TABSSQLUpdate() override;
  void Parse() override;
  void Execute(bool OpenResult, bool& ReadOnlyResult, bool RequestLive) override;

  std::vector<AnsiString> SetFields;
  std::vector<std::unique_ptr<TABSExpression>> SetValues;

 protected:
  void ForgetParse() override;
  void TakeParameterValues() override;

 private:
  // What the SET items read and write on the scan's table: its current
  // row as the expressions' fields, the field numbers written and the
  // values as evaluated on the row as it was.
  std::unique_ptr<TABSExprRowSource> FRow;
  std::vector<Integer> FFieldNos;
  // Whether every value is such a parameter, and the fields and values of
  // a row that goes in one call.
  bool FAllParameters = false;
  std::vector<Integer> FRowFieldNos;
  std::vector<const TABSVariant*> FRowValues;
  std::vector<std::unique_ptr<TABSVariant>> FNewValues;
};

class TABSSQLDelete : public TABSSQLChangeCommand {
 public:
  TABSSQLDelete(TABSLexer* Lexer, TABSSQLQueryContext* Query);
  void Parse() override;
  void Execute(bool OpenResult, bool& ReadOnlyResult, bool RequestLive) override;
};
