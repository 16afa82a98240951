#pragma once
// TABSSQLCommand: the base of every statement of an SQL script. A statement
// is made over the script's lexer (positioned on the command's first
// token) and the query that runs it; it parses its command when made, and
// runs when executed. The token helpers here are the grammar's shared
// vocabulary: names, keywords, symbols and the "at line %d, column %d"
// errors.
//
// Thread-safety: a statement is used by one thread. Invariants: the lexer
// and the query outlive the statement; FToken is the lexer's current
// token (type tktNone past the end of the command).

#include <memory>
#include <string>
#include <vector>

#include "engine/query/sql_lexer.h"
#include "engine/query/sql_table.h"

class TABSAO;

// The id of a reserved word (its index in the keyword table).
Word SQLKeyword(std::string_view Word);

class TABSSQLCommand {
 public:
  TABSSQLCommand(TABSLexer* Lexer, TABSSQLQueryContext* Query);
  TABSSQLCommand(const TABSSQLCommand&) = delete;
  TABSSQLCommand& operator=(const TABSSQLCommand&) = delete;
  virtual ~TABSSQLCommand();

  virtual void Parse() = 0;
  // Runs the statement; ReadOnlyResult tells whether a result may change.
  virtual void Execute(bool OpenResult, bool& ReadOnlyResult, bool RequestLive) = 0;
  // The result rows (nil by default).
  virtual TABSSQLTable* GetResultCursor() { return nullptr; }
  // The root operator of the result (nil by default).
  virtual TABSAO* GetResultTable() { return nullptr; }

  // A statement that may run again keeps its parse and what it holds for
  // the next run of its script with new parameter values: it reads each
  // parameter's value as it comes at run time, whatever its type and
  // nullness, and nothing else it evaluates keeps state from run to run.
  // False by default: such a statement is parsed again.
  virtual bool CanRunAgain() const { return false; }
  // The parameter tokens took new values for the next run.
  virtual void ParametersRebound() {}
  // A statement kept to run again lets its result go (with the tables and
  // locks it holds) while it waits for that run.
  virtual void ReleaseResult() {}

  TABSSQLQueryContext* GetQuery() const { return FQuery; }
  TABSLexer* GetLexer() const { return FLexer; }
  // The lexer command the statement was parsed from.
  Integer GetCommandIndex() const { return FCommandIndex; }

  Integer RowsAffected = 0;

 protected:
  // --- Tokens.
  // Reads the current token again (after a nested parser moved the lexer).
  void Sync();
  // Parses the statement's tokens again from its first (what the last
  // parse gave is forgotten by the caller).
  void ParseAgain();
  // Advances; false at the end of the command.
  bool Next();
  bool AtEnd() const { return FToken.TokenType == tktNone; }
  bool IsKeyword(Word Id) const { return TABSLexer::IsReservedWord(FToken, Id); }
  bool IsKeyword(std::string_view Word) const { return IsKeyword(SQLKeyword(Word)); }
  bool IsAnyKeyword() const { return FToken.TokenType == tktReservedWord; }
  // A plain word (no operator), a quoted or a bracketed string.
  bool IsName() const;
  bool IsSymbol(std::string_view Text) const { return FToken.TokenType == tktString && FToken.Text == Text; }
  bool IsLeft() const { return FToken.TokenType == tktLeftParenthesis; }
  bool IsRight() const { return FToken.TokenType == tktRightParenthesis; }
  bool IsComma() const { return FToken.TokenType == tktComma; }
  bool IsDot() const { return FToken.TokenType == tktDot; }
  bool IsInteger() const { return FToken.TokenType == tktInt; }
  // Where an error points: the current token, or just past the last one.
  Integer Line() const;
  Integer Column() const;

  // --- Errors (EABSException with the code).
  // "Unexpected end of SQL command found at line %d, column %d"
  [[noreturn]] void RaiseEnd(Integer Code) const;
  // Fmt has one "%s" for the current token's text before the position.
  [[noreturn]] void RaiseFound(Integer Code, const char* Fmt) const;
  // "Token '%s' expected, but '%s' found at line %d, column %d"
  [[noreturn]] void RaiseExpected(Integer Code, std::string_view Expected) const;
  [[noreturn]] void RaiseBlank(Integer Code) const;

  TABSLexer* FLexer;
  TToken FToken;
  TABSSQLQueryContext* FQuery;
  Integer FCommandIndex = -1;

 private:
  Integer FLastLine = 1;
  Integer FLastColumn = 1;
};
