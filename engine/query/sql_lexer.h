#pragma once
// The SQL lexer: cuts a script into commands (at ";") and each command into
// tokens, resolving parameter placeholders (":name", "?") into ready values
// as it goes, so that the parsers see parameters as constants.
//
// Thread-safety: none; one lexer is used by one parser on one thread.
// Invariants: every command holds at least one token; the position of each
// command lies in 0..token count (count = past the end); all lexical errors
// are raised by the constructor, so a constructed lexer is well formed.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/reserved_words.h"
#include "engine/query/sql_params.h"
#include "platform/rtl/types.h"

enum TTokenType : Byte {
  tktNone = 0,
  tktString = 1,
  tktQuotedString = 2,
  tktBracketedString = 3,
  tktInt = 4,
  tktFloat = 5,
  tktReservedWord = 6,
  tktParameter = 7,
  tktLeftParenthesis = 8,
  tktRightParenthesis = 9,
  tktComma = 10,
  tktDot = 11
};

// The id a token carries when it is no reserved word; as a keyword to test
// for, it stands for any reserved word.
constexpr Word AnyReservedWord = SQLReservedWordCount;

// Reserved-word ids the parsers test for (index into SQLReservedWords).
enum TReservedWordId : Word {
  rwALL = 3, rwAND = 6, rwANY = 7, rwAS = 9, rwAVG = 14, rwBETWEEN = 16, rwCASE = 23,
  rwCAST = 24, rwCOUNT = 44, rwCURRENT_DATE = 48, rwCURRENT_TIME = 49,
  rwCURRENT_TIMESTAMP = 50, rwDEFAULT = 59, rwDISTINCT = 68, rwELSE = 72, rwEND = 73,
  rwEND_EXEC = 74, rwEXISTS = 80, rwFALSE = 83, rwFOR = 87, rwFROM = 90, rwIN = 102,
  rwIS = 114, rwLIKE = 123, rwLOWER = 125, rwMAX = 127, rwMEMORY = 128, rwMIN = 129,
  rwNOT = 140, rwNULL = 141, rwOR = 150, rwPOSITION = 157, rwSELECT = 179, rwSOME = 185,
  rwSUBSTRING = 191, rwSUM = 192, rwTHEN = 196, rwTRIM = 207, rwTRUE = 208,
  rwUNKNOWN = 211, rwUPPER = 213, rwWHEN = 222, rwLASTAUTOINC = 234, rwLTRIM = 239,
  rwRTRIM = 240, rwPOS = 241, rwLENGTH = 242, rwSYSDATE = 243, rwNOW = 244,
  rwTODATE = 245, rwTOSTRING = 246, rwMAXVALUE = 251, rwMINVALUE = 252,
  rwMIMETOBIN = 262, rwROWNUM = 263, rwABS = 266, rwACOS = 267, rwASIN = 268,
  rwATAN = 269, rwCEIL = 270, rwCOS = 271, rwEXP = 272, rwFLOOR = 273, rwLOG = 274,
  rwPOWER = 275, rwRAND = 276, rwROUND = 277, rwSIGN = 278, rwSIN = 279, rwSQR = 280,
  rwSQRT = 281
};

// One token. ParamValue is set for a parameter token only; it belongs to the
// lexer and lives as long as the lexer does (copies of the token borrow it).
struct TToken {
  TTokenType TokenType = tktNone;
  Word ReservedWord = AnyReservedWord;
  AnsiString Text;
  const TABSVariant* ParamValue = nullptr;
  Integer LineNum = 0;
  Integer ColumnNum = 0;
};

class TABSLexer {
 public:
  // Cuts SQLText into commands and tokens; Params (may be null) is read, never
  // changed, and need only live during construction.
  TABSLexer(std::string_view SQLText, const TABSSQLParams* Params);
  TABSLexer(const TABSLexer&) = delete;
  TABSLexer& operator=(const TABSLexer&) = delete;
  ~TABSLexer();

  Integer GetCommandCount() const { return static_cast<Integer>(FCommands.size()); }
  Integer GetCurrentCommandIndex() const { return FCurrentCommand; }
  bool NextCommand();
  // Makes command Index current again (a subquery runs in its command);
  // false outside 0..count-1.
  bool SetCurrentCommand(Integer Index);

  bool GetCurrentToken(TToken& Token) const;
  bool GetNextToken(TToken& Token);
  bool LookAhead(TToken& Token) const;
  Integer GetPosition() const;
  bool SetPosition(Integer Pos);
  bool SetPositionAndGetToken(Integer Pos, TToken& Token);
  // Tokens of the current command (none before the first NextCommand).
  Integer GetTokenCount() const;

  static bool IsReservedWord(const TToken& Token, Word Id = AnyReservedWord) {
    return Token.TokenType == tktReservedWord && (Id == AnyReservedWord || Token.ReservedWord == Id);
  }

  const AnsiString& GetSQLText() const { return FSQLText; }

  // The deepest nesting the parsers and the subqueries they run go to over
  // one lexer: parentheses, functions, CASE, derived tables, subqueries.
  // Deeper input is refused (30492) rather than let overflow the stack.
  static constexpr Integer MaxNesting = 512;
  // Levels of nesting (Weight of them: a statement nested in a statement
  // takes more stack than a parenthesis) while it lives; raises 30492 at
  // the token Token past MaxNesting.
  class TNestingGuard {
   public:
    TNestingGuard(TABSLexer& Lexer, const TToken& Token, Integer Weight = 1);
    ~TNestingGuard() { FLexer.FNesting -= FWeight; }
    TNestingGuard(const TNestingGuard&) = delete;
    TNestingGuard& operator=(const TNestingGuard&) = delete;

   private:
    TABSLexer& FLexer;
    Integer FWeight;
  };
  // The weight of a SELECT nested in another (a derived table, a subquery
  // run for an outer row).
  static constexpr Integer StatementNesting = 16;
  Integer GetNesting() const { return FNesting; }

  // Puts the values of Params into the parameter tokens, each found as when
  // the text was read (":name" by name, "?" by position), when every one
  // has the type and nullness its token was read with; false, and nothing
  // changed, otherwise (how the text parses may depend on them). Wide
  // strings are never put in: a parse converts them to the field's form.
  bool RebindParameters(const TABSSQLParams& Params);
  // The parameter token whose value is Value may take a value of any known
  // type and nullness when it is bound again: its statement reads it as it
  // comes (an INSERT value that is a parameter alone).
  // Returns the token's parameter slot, read by LooseParameterValue.
  Integer LoosenParameter(const TABSVariant* Value);
  // The value of a loosened slot for this run: the bound parameter itself
  // after RebindParameters (not copied: it lives until the list is bound
  // again), else the value the token was read with.
  const TABSVariant* LooseParameterValue(Integer Slot) const {
    const TParamSlot& s = FParamValues[static_cast<size_t>(Slot)];
    return s.Bound != nullptr ? s.Bound : s.Value.get();
  }
  // Whether every parameter token was loosened so.
  bool AllParametersLoose() const;

  // What runs of the subquery at (command, token position) found out:
  // whether it names a row of an enclosing query. A statement parsed again
  // for another run asks here before it tries.
  std::map<std::pair<Integer, Integer>, bool> SubqueryCorrelated;

 private:
  struct TCommand {
    std::vector<TToken> Tokens;
    Integer Position = 0;
  };
  class TCutter;

  const TCommand* Current() const;
  TCommand* Current();

  AnsiString FSQLText;
  std::vector<TCommand> FCommands;
  Integer FCurrentCommand = -1;
  // Copies of the parameter values handed to parameter tokens, with how
  // each was found: by name, or by position (Index, for "?").
  struct TParamSlot {
    std::unique_ptr<TABSVariant> Value;
    AnsiString Name;
    Integer Index = -1;
    bool Loose = false;
    // Where a parameter by name was found in the list last bound.
    Integer Found = -1;
    // A loose slot's parameter of the last rebinding.
    const TABSSQLParam* Bound = nullptr;
  };
  std::vector<TParamSlot> FParamValues;
  // The names stamp of the list last bound: while a list keeps it, each
  // parameter by name is found where it was.
  Int64 FBoundNamesStamp = 0;
  // Whether the last binding under that stamp gave every slot, all of them
  // loose, its parameter.
  bool FBoundAllLoose = false;
  std::vector<const TABSSQLParam*> FRebound;
  Integer FNesting = 0;
};

// Raises 30492 for nesting past the limit at Token.
[[noreturn]] void RaiseNestingTooDeep(const TToken& Token);
