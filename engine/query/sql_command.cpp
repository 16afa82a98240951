/*
 * Holds the token cursor that SQL statement parsers share. The constructor copies the lexer's
 * current token into FToken and notes the command index; Next then moves lexer and token together,
 * and the test and error helpers read FToken. The constructor cannot run Parse, which is pure
 * virtual here, so derived constructors call it.
 */
#include "engine/query/sql_command.h"

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/reserved_words.h"

Word SQLKeyword(std::string_view W) {
  Integer id = FindSQLReservedWord(W);
  // A word missing from the table gives AnyReservedWord, so a negative id is not cast to Word.
  return id < 0 ? AnyReservedWord : static_cast<Word>(id);
}

TABSSQLCommand::TABSSQLCommand(TABSLexer* Lexer, TABSSQLQueryContext* Query) : FLexer(Lexer), FQuery(Query) {
  if (FLexer) {
    FLexer->GetCurrentToken(FToken);
    FCommandIndex = FLexer->GetCurrentCommandIndex();
  }
}

TABSSQLCommand::~TABSSQLCommand() = default;

void TABSSQLCommand::Sync() { FLexer->GetCurrentToken(FToken); }

void TABSSQLCommand::ParseAgain() {
  FLexer->SetCurrentCommand(FCommandIndex);
  FLexer->SetPosition(0);
  Sync();
  Parse();
}

bool TABSSQLCommand::Next() {
  if (!AtEnd()) {
    // Remembers where the token ends, since the position is lost at the end of the command: TABLE
    // at column 8 gives 13, where RaiseEnd then points.
    FLastLine = FToken.LineNum;
    FLastColumn = FToken.ColumnNum + static_cast<Integer>(FToken.Text.size());
  }
  return FLexer->GetNextToken(FToken);
}

bool TABSSQLCommand::IsName() const {
  switch (FToken.TokenType) {
    case tktQuotedString:
    case tktBracketedString:
      return true;
    case tktString: {
      const AnsiString& t = FToken.Text;
      if (t.empty()) return false;
      // Operators arrive as tktString too, so they are sifted out here.
      static const char* const ops[] = {"+", "-", "*", "/", "=", "<", ">", "<=", ">=", "<>", "||", "|"};
      for (const char* op : ops)
        if (t == op) return false;
      return true;
    }
    default:
      return false;
  }
}

Integer TABSSQLCommand::Line() const { return AtEnd() ? FLastLine : FToken.LineNum; }

Integer TABSSQLCommand::Column() const { return AtEnd() ? FLastColumn : FToken.ColumnNum; }

void TABSSQLCommand::RaiseEnd(Integer Code) const {
  throw EABSException(Code, "Unexpected end of SQL command found at line %d, column %d", {Line(), Column()});
}

void TABSSQLCommand::RaiseFound(Integer Code, const char* Fmt) const {
  throw EABSException(Code, Fmt, {FToken.Text, Line(), Column()});
}

void TABSSQLCommand::RaiseExpected(Integer Code, std::string_view Expected) const {
  throw EABSException(Code, "Token '%s' expected, but '%s' found at line %d, column %d",
                      {Expected, FToken.Text, Line(), Column()});
}

void TABSSQLCommand::RaiseBlank(Integer Code) const { throw EABSException(Code, "Blank SQL command"); }
