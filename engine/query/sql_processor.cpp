/*
 * Turns the script into statement objects and runs them, parsing again only when it has to. Parse
 * builds a lexer over the text and parameters, and CreateCommand picks a statement class for each
 * command from its first one or two tokens. Run first looks for statements it can use as they are:
 * those Prepare left, if the parameters are unchanged, or a single kept statement whose parameter
 * tokens can be rebound. The statements hold a pointer to the lexer, so they have to be cleared
 * before it is replaced.
 */
#include "engine/query/sql_processor.h"

#include "engine/foundation/abs_exception.h"
#include "engine/query/sql_ddl.h"
#include "engine/query/sql_dml.h"
#include "engine/query/sql_select.h"

namespace {

const Word kwSELECT = SQLKeyword("SELECT"), kwINSERT = SQLKeyword("INSERT"), kwUPDATE = SQLKeyword("UPDATE"),
           kwDELETE = SQLKeyword("DELETE"), kwTRUNCATE = SQLKeyword("TRUNCATE"), kwCREATE = SQLKeyword("CREATE"),
           kwDROP = SQLKeyword("DROP"), kwALTER = SQLKeyword("ALTER"), kwRENAME = SQLKeyword("RENAME"),
           kwSTART = SQLKeyword("START"), kwCOMMIT = SQLKeyword("COMMIT"), kwROLLBACK = SQLKeyword("ROLLBACK"),
           kwTABLE = SQLKeyword("TABLE"), kwINDEX = SQLKeyword("INDEX"), kwUNIQUE = SQLKeyword("UNIQUE");

constexpr const char* SObjectType = "Object type keyword expected, but '%s' found at line %d, column %d";
constexpr const char* SEnd = "Unexpected end of SQL command found at line %d, column %d";
constexpr const char* SToken = "SQL token expected, but '%s' found at line %d, column %d";

}  // namespace

TABSSQLProcessor::TABSSQLProcessor(TABSSQLQueryContext* Query)
    : RequestLive(Query ? Query->RequestLive : false), InMemory(Query ? Query->InMemory : false), FQuery(Query) {
  RegisterSQLExpressionServices();
}

// The statements were built with a raw pointer to the lexer, so they go first.
TABSSQLProcessor::~TABSSQLProcessor() {
  FCommands.clear();
  FLexer.reset();
}

TABSSQLTable* TABSSQLProcessor::OpenResultCursor(bool& ReadOnly) { return Run(ReadOnly); }

void TABSSQLProcessor::ExecSQL() {
  bool readOnly = true;
  Run(readOnly);
}

// Looks at the first two tokens without consuming them, because the chosen statement's constructor
// parses from the first one. The helpers endAt and found always throw, so no branch that calls
// them falls through.
std::unique_ptr<TABSSQLCommand> TABSSQLProcessor::CreateCommand() {
  TToken t, next;
  if (!FLexer->GetCurrentToken(t)) throw EABSException(30146, "Blank SQL command");
  bool hasNext = FLexer->LookAhead(next);
  auto endAt = [&](Integer code) {
    // Points just behind the first word: "drop" at column 1 gives 1 + 4 = 5.
    throw EABSException(code, SEnd, {t.LineNum, t.ColumnNum + static_cast<Integer>(t.Text.size())});
  };
  auto found = [&](Integer code, const char* fmt) {
    throw EABSException(code, fmt, {next.Text, next.LineNum, next.ColumnNum});
  };
  // A leading parenthesis can only open a query expression such as "(select ...) union (select
  // ...)".
  if (t.TokenType == tktLeftParenthesis) return std::make_unique<TABSSQLUnion>(FLexer.get(), FQuery);
  if (t.TokenType != tktReservedWord) throw EABSException(30154, SToken, {t.Text, t.LineNum, t.ColumnNum});
  Word w = t.ReservedWord;
  if (w == kwSELECT) return std::make_unique<TABSSQLUnion>(FLexer.get(), FQuery);
  if (w == kwINSERT) return std::make_unique<TABSSQLInsert>(FLexer.get(), FQuery);
  if (w == kwUPDATE) return std::make_unique<TABSSQLUpdate>(FLexer.get(), FQuery);
  if (w == kwDELETE) return std::make_unique<TABSSQLDelete>(FLexer.get(), FQuery);
  if (w == kwTRUNCATE) return std::make_unique<TABSDDLTruncateTable>(FLexer.get(), FQuery);
  if (w == kwCREATE) {
    if (!hasNext) endAt(30148);
    if (TABSLexer::IsReservedWord(next, kwTABLE)) return std::make_unique<TABSDDLCreateTable>(FLexer.get(), FQuery);
    // UNIQUE is enough to choose the index statement; whether INDEX follows is left to its parser.
    if (TABSLexer::IsReservedWord(next, kwINDEX) || TABSLexer::IsReservedWord(next, kwUNIQUE))
      return std::make_unique<TABSDDLCreateIndex>(FLexer.get(), FQuery);
    found(30147, SObjectType);
  }
  if (w == kwDROP) {
    if (!hasNext) endAt(30150);
    if (TABSLexer::IsReservedWord(next, kwTABLE)) return std::make_unique<TABSDDLDropTable>(FLexer.get(), FQuery);
    if (TABSLexer::IsReservedWord(next, kwINDEX)) return std::make_unique<TABSDDLDropIndex>(FLexer.get(), FQuery);
    found(30149, SObjectType);
  }
  if (w == kwALTER) {
    if (!hasNext) endAt(30152);
    if (TABSLexer::IsReservedWord(next, kwTABLE)) return std::make_unique<TABSDDLAlterTable>(FLexer.get(), FQuery);
    found(30151, SObjectType);
  }
  if (w == kwRENAME) {
    if (!hasNext) endAt(30353);
    return std::make_unique<TABSDDLRenameTable>(FLexer.get(), FQuery);
  }
  if (w == kwSTART) return std::make_unique<TABSSQLStartTransaction>(FLexer.get(), FQuery);
  if (w == kwCOMMIT) return std::make_unique<TABSSQLCommit>(FLexer.get(), FQuery);
  if (w == kwROLLBACK) return std::make_unique<TABSSQLRollback>(FLexer.get(), FQuery);
  // Reached by a reserved word that starts no statement, such as VALUES. A first token that is no
  // reserved word has already raised 30154 above.
  throw EABSException(30153, SToken, {t.Text, t.LineNum, t.ColumnNum});
}

void TABSSQLProcessor::Prepare() {
  FPrepared = false;
  FCommands.clear();
  Parse();
  FPrepared = true;
  // Taken right after the parse, so it describes the values the statements were parsed with.
  FPreparedParams = ParamsSnapshot();
  KeepIfRunnableAgain();
}

// A kept statement gives up only its result. Statements parsed by Prepare and not yet run stay
// too; otherwise the statements are destroyed together with their results.
void TABSSQLProcessor::ReleaseResult() {
  if (FKeep && !FCommands.empty())
    FCommands.back()->ReleaseResult();
  else if (!FPrepared)
    FCommands.clear();
}

void TABSSQLProcessor::KeepIfRunnableAgain() {
  // The lexer's count is needed besides the list's size: after "select 1; select 2" has run, one
  // statement is left in the list, yet the script had two commands.
  FKeep = FLexer && FLexer->GetCommandCount() == 1 && FCommands.size() == 1 && FCommands[0]->CanRunAgain();
}

std::string TABSSQLProcessor::ParamsSnapshot() const {
  std::string out;
  for (Integer i = 0; i < Params.Count(); ++i) {
    const TABSSQLParam& p = Params.Items(i);
    out += p.GetName();
    // The zero byte ends the name and the size precedes the value, so neighbouring fields cannot
    // run together. The N or V mark keeps a null apart from an empty value, as both have size 0.
    out += '\0';
    out += static_cast<char>(p.GetDataType());
    out += p.IsNull() ? 'N' : 'V';
    const Integer size = p.IsNull() ? 0 : p.GetSize();
    out.append(reinterpret_cast<const char*>(&size), sizeof size);
    if (size > 0) out.append(static_cast<const char*>(p.GetBuffer()), static_cast<size_t>(size));
  }
  return out;
}

void TABSSQLProcessor::Parse() {
  FLexer.reset();
  FLexer = std::make_unique<TABSLexer>(FSQLText, &Params);
  try {
    ParseCommands();
  } catch (...) {
    // When the third command fails to parse, the first two are already in the list and must go as
    // well.
    FCommands.clear();
    throw;
  }
}

void TABSSQLProcessor::ParseCommands() {
  if (FLexer->GetCommandCount() == 0) throw EABSException(30145, "Blank SQL command");
  while (FLexer->NextCommand()) FCommands.push_back(CreateCommand());
}

TABSSQLTable* TABSSQLProcessor::Run(bool& ReadOnly) {
  RowsAffected = 0;
  ReadOnly = true;
  // Statements take their parameters' values while they are parsed. A
  // statement that may run again takes the new values into its parameter
  // tokens and runs again on what it holds; otherwise those of Prepare
  // serve the first run when the values are still the same. The first run
  // after Prepare on the values it parsed with takes the statements as they
  // are: binding the same values again would only parse them once more.
  const bool fresh = FPrepared && ParamsSnapshot() == FPreparedParams;
  // Rebinding is tried only for a kept statement whose values may have changed. If it returns
  // false, the script is parsed anew below.
  const bool again = !fresh && FKeep && FLexer->RebindParameters(Params);
  // Cleared before anything below can throw, so that a failed run does not leave the statement
  // marked as reusable; a successful one sets it again at the end.
  FKeep = false;
  if (again)
    for (auto& c : FCommands) c->ParametersRebound();
  const bool parsed = fresh || again;
  FPrepared = false;
  if (!parsed) {
    FCommands.clear();
    Parse();
  }
  if (FCommands.empty()) return nullptr;
  // The statements run in order; each but the last goes once it is done.
  size_t count = FCommands.size();
  for (size_t i = 0; i < count; ++i) {
    TABSSQLCommand& c = *FCommands[i];
    try {
      c.Execute(true, ReadOnly, RequestLive);
    } catch (...) {
      // Rows changed before the failure still count, and they are read here because the erase
      // destroys c.
      RowsAffected += c.RowsAffected;
      FCommands.erase(FCommands.begin(), FCommands.begin() + static_cast<std::ptrdiff_t>(i + 1));
      FCommands.clear();
      throw;
    }
    RowsAffected += c.RowsAffected;
    // Frees an earlier statement's result before the next one starts. The empty slot stays, so the
    // indexes remain valid, and is removed after the loop.
    if (i + 1 < count) FCommands[i].reset();
  }
  // Only the last statement stays (a single one, run again, stays as it is).
  if (count > 1) FCommands.erase(FCommands.begin(), FCommands.end() - 1);
  KeepIfRunnableAgain();
  TABSSQLTable* cursor = FCommands.back()->GetResultCursor();
  if (cursor) cursor->First();
  return cursor;
}
