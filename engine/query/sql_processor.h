#pragma once
// TABSSQLProcessor: runs an SQL script for a query. It lexes the script,
// makes one statement per command by the command's first word (each
// statement parses its command at once), runs the statements in order,
// adds up the rows they affected and hands back the result of the last.
// Every command is parsed before the first one runs; a statement that
// fails stops the script, the ones before it stay done.
//
// Thread-safety: one processor serves one query on one thread.
// Invariants: the lexer and the statements of a run live until the next
// run or the processor's end; only the last statement of a run is kept, so
// its result stays valid while the query is open.

#include <memory>
#include <string>
#include <vector>

#include "engine/query/sql_command.h"
#include "engine/query/sql_params.h"

class TABSSQLProcessor {
 public:
  explicit TABSSQLProcessor(TABSSQLQueryContext* Query);
  TABSSQLProcessor(const TABSSQLProcessor&) = delete;
  TABSSQLProcessor& operator=(const TABSSQLProcessor&) = delete;
  ~TABSSQLProcessor();

  void SetSQLText(std::string_view Text) { FSQLText = Text; }
  const AnsiString& GetSQLText() const { return FSQLText; }
  // Runs the script; the last statement's result (positioned on its first
  // row), or nil. ReadOnly tells whether the result may be changed.
  TABSSQLTable* OpenResultCursor(bool& ReadOnly);
  void ExecSQL();
  // Lexes and parses the script without running it (parse errors raise).
  void Prepare();
  // Lets the last run's result go with the tables and locks it holds; a
  // statement kept to run again stays.
  void ReleaseResult();
  // The last statement of the last run (nil when none is kept).
  TABSSQLCommand* GetLastCommand() const { return FCommands.empty() ? nullptr : FCommands.back().get(); }

  bool RequestLive;
  bool InMemory;
  Int64 RowsAffected = 0;
  TABSSQLParams Params;

 private:
  TABSSQLTable* Run(bool& ReadOnly);
  // Lexes the text anew and parses every statement; none is kept on failure.
  void Parse();
  void ParseCommands();
  std::unique_ptr<TABSSQLCommand> CreateCommand();
  // The parameters' names, types and values as bytes, to tell whether a
  // run sees the values the script was parsed with.
  std::string ParamsSnapshot() const;

  TABSSQLQueryContext* FQuery;
  AnsiString FSQLText;
  std::unique_ptr<TABSLexer> FLexer;
  std::vector<std::unique_ptr<TABSSQLCommand>> FCommands;
  // Set while the statements of Prepare have not run: the first run takes
  // them instead of parsing the script again, when the parameters are
  // those they were parsed with.
  bool FPrepared = false;
  std::string FPreparedParams;
  // Set while the script's one statement may run again on new parameter
  // values instead of being parsed again (see TABSSQLCommand::CanRunAgain).
  bool FKeep = false;
  void KeepIfRunnableAgain();
};
