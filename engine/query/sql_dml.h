#pragma once
// The data-changing statements: INSERT (one row of VALUES, or the rows of
// a SELECT), UPDATE and DELETE. UPDATE and DELETE find their rows with an
// internal live SELECT over the target table and change them through a
// table object of their own, by position; the positions are collected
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
};

// UPDATE and DELETE: the target and the internal SELECT.
class TABSSQLChangeCommand : public TABSSQLCommand {
 public:
  using TABSSQLCommand::TABSSQLCommand;
  // Runs again on new parameter values: the statement is read again from
  // its tokens, which took them, and the table objects of the last run
  // (closed between runs) open again without reading definitions that did
  // not change.
  bool CanRunAgain() const override { return true; }
  void ParametersRebound() override { FParseAgain = true; }

  bool InMemory = false;
  AnsiString TableName;
  AnsiString Password;
  std::unique_ptr<TABSExpression> Where;

 protected:
  // Parses the statement's tokens again when their values changed since.
  void ParseAgainIfRebound();
  // Forgets what a parse gave.
  virtual void ForgetParse();
  // Parses [MEMORY] table [PASSWORD 'text'] (codes for a missing name, a
  // missing name after MEMORY, a bad password).
  void ParseTarget(Integer NameCode, Integer MemoryNameCode, Integer PasswordCode);
  void ParseWhere();
  // Runs the internal SELECT and returns the positions of its rows.
  std::vector<TABSBookmark> SelectRows();
  // Opens the target, locked outside a transaction (LockCode when it stays
  // locked).
  TABSSQLTable& OpenTarget(Integer LockCode);
  // Closes the target and unlocks; the internal SELECT goes, the table
  // objects stay for the next run.
  void CloseTarget();

  std::unique_ptr<TABSSQLSelect> FSelect;
  std::unique_ptr<TABSSQLTable> FTarget, FScan;
  bool FParseAgain = false;
  bool FInTransaction = false;
  bool FLocked = false;
};

class TABSSQLUpdate : public TABSSQLChangeCommand {
 public:
  TABSSQLUpdate(TABSLexer* Lexer, TABSSQLQueryContext* Query);
  void Parse() override;
  void Execute(bool OpenResult, bool& ReadOnlyResult, bool RequestLive) override;

  std::vector<AnsiString> SetFields;
  std::vector<std::unique_ptr<TABSExpression>> SetValues;

 protected:
  void ForgetParse() override;
};

class TABSSQLDelete : public TABSSQLChangeCommand {
 public:
  TABSSQLDelete(TABSLexer* Lexer, TABSSQLQueryContext* Query);
  void Parse() override;
  void Execute(bool OpenResult, bool& ReadOnlyResult, bool RequestLive) override;
};
