/*
 * Cuts the whole SQL text into commands and tokens in one pass made by the constructor, then
 * serves them through a cursor. The cursor is a current command index, which starts before the
 * first command, and a position kept separately in each command, so NextCommand or
 * SetCurrentCommand has to come before any token can be read. Parameter values are copied into
 * slots owned by the lexer, and tokens point into those slots. RebindParameters can therefore give
 * a parsed statement new values without cutting the text again. The nesting guard at the end
 * counts depth in the lexer itself, so everything that works over one lexer shares one limit.
 */
#include "engine/query/sql_lexer.h"

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/own_error_codes.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text_case.h"

namespace {

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Characters that end a word or a number being read (and start a token of
// their own, or white space, a quote or a comment).
bool EndsWord(char c) {
  // A closing ']' is not in the list, so outside brackets it is read as part of a word. The hyphen
  // is in it, which is why END-EXEC needs its own step in ReadWord.
  switch (c) {
    case '<': case '>': case '=': case '(': case ')': case ',': case '/': case '*': case ':':
    case '?': case '|': case '.': case '+': case '-': case ';': case '\'': case '"': case '[':
    case '`':
      return true;
    default:
      return IsWhiteSpace(c);
  }
}

}  // namespace

// One pass over the text. Keeps the line and column of the character at
// FPos, and the command being filled.
class TABSLexer::TCutter {
 public:
  TCutter(TABSLexer& Lexer, const TABSSQLParams* Params)
      : L(Lexer), S(Lexer.FSQLText), FParams(Params) {}

  void Run() {
    while (FPos < S.size()) {
      char c = S[FPos];
      if (IsWhiteSpace(c)) {
        Advance();
      } else if (c == ';') {
        // Nothing is stored for an empty command: ";;" only closes twice, because Start creates a
        // command when its first token arrives.
        EndCommand();
        Advance();
      } else if (c == '-' && Peek(1) == '-') {
        while (FPos < S.size() && S[FPos] != '\n') Advance();
      } else if (c == '/' && Peek(1) == '*') {
        Advance();
        Advance();
        while (FPos < S.size() && !(S[FPos] == '*' && Peek(1) == '/')) Advance();
        // A comment left open runs to the end of the text without an error; the test keeps Advance
        // from reading past it.
        if (FPos < S.size()) {
          Advance();
          Advance();
        }
      } else if (c == '\'' || c == '"' || c == '[' || c == '`') {
        ReadQuoted();
      } else if (c == '(') {
        // The position is saved before Single moves on, so that a missing ')' is reported at its
        // '('.
        FOpen.push_back({FLine, FColumn});
        Single(tktLeftParenthesis);
      } else if (c == ')') {
        if (FOpen.empty())
          throw EABSException(30060, "Unexpected symbol ')' found at line %d, column %d",
                              {FLine, FColumn});
        FOpen.pop_back();
        Single(tktRightParenthesis);
      } else if (c == ',') {
        Single(tktComma);
      } else if (c == '.') {
        // ".5" is a number, while the dot in "t.name" is a token of its own.
        if (IsDigit(Peek(1)))
          ReadNumber();
        else
          Single(tktDot);
      } else if (c == '|' || c == '<' || c == '>') {
        char n = Peek(1);
        if ((c == '|' && n == '|') || (c == '<' && (n == '=' || n == '>')) || (c == '>' && n == '='))
          Operator(2);
        else
          Operator(1);
      } else if (c == '+' || c == '-') {
        // "a-1" gives the three tokens a, - and 1, while "DEFAULT -1" gives DEFAULT and the single
        // number -1.
        if (SignBelongsToNumber())
          ReadNumber();
        else
          Operator(1);
      } else if (c == '*' || c == '/' || c == '=') {
        Operator(1);
      } else if (IsDigit(c)) {
        ReadNumber();
      } else {
        ReadWord();
      }
    }
    EndCommand();
  }

 private:
  // Past the end this gives '\0', which matches none of the characters tested for, so callers need
  // no bounds check.
  char Peek(size_t Offset) const { return FPos + Offset < S.size() ? S[FPos + Offset] : '\0'; }

  // Needs FPos inside the text. A '\r' takes no column and starts no line, so "\r\n" counts as one
  // line break.
  void Advance() {
    char c = S[FPos++];
    if (c == '\n') {
      ++FLine;
      FColumn = 1;
    } else if (c != '\r') {
      ++FColumn;
    }
  }

  // Stamps the token with the current position, so call it before advancing or set the position
  // afterwards, as ReadWord does. The reference points into the token vector and holds only until
  // the next Start.
  TToken& Start(TTokenType Type) {
    if (!FInCommand) {
      L.FCommands.emplace_back();
      FInCommand = true;
    }
    auto& tokens = L.FCommands.back().Tokens;
    tokens.emplace_back();
    TToken& t = tokens.back();
    t.TokenType = Type;
    t.LineNum = FLine;
    t.ColumnNum = FColumn;
    return t;
  }

  void Single(TTokenType Type) {
    TToken& t = Start(Type);
    t.Text.assign(1, S[FPos]);
    Advance();
  }

  // Operators share tktString with plain words, so only the text tells them apart.
  void Operator(size_t Length) {
    TToken& t = Start(tktString);
    t.Text.assign(S, FPos, Length);
    for (size_t i = 0; i < Length; ++i) Advance();
  }

  // Looks only inside the command being filled, so a sign after ';' is not judged by the previous
  // command's last token.
  const TToken* LastToken() const {
    if (!FInCommand || L.FCommands.back().Tokens.empty()) return nullptr;
    return &L.FCommands.back().Tokens.back();
  }

  // A sign directly before a number is part of it only where a column option
  // takes one literal value: DEFAULT -1, MINVALUE -5, MAXVALUE +7.
  bool SignBelongsToNumber() const {
    char n = Peek(1);
    if (!IsDigit(n) && !(n == '.' && IsDigit(Peek(2)))) return false;
    const TToken* last = LastToken();
    return last && IsReservedWord(*last) &&
           (last->ReservedWord == rwDEFAULT || last->ReservedWord == rwMINVALUE ||
            last->ReservedWord == rwMAXVALUE);
  }

  // The token starts as an integer and becomes a float once a dot or exponent is seen: "1.5e-3" is
  // one float, "12" stays an integer. "12ab" is refused at 'a' and "1.2.3" at its second dot.
  void ReadNumber() {
    TToken& t = Start(tktInt);
    bool seenDot = false, seenExp = false;
    size_t begin = FPos;
    if (S[FPos] == '+' || S[FPos] == '-') Advance();
    while (FPos < S.size()) {
      char c = S[FPos];
      if (IsDigit(c)) {
        Advance();
      } else if (c == '.' && !seenDot && !seenExp) {
        seenDot = true;
        Advance();
      } else if ((c == 'E' || c == 'e') && !seenExp) {
        seenExp = true;
        Advance();
        // A sign is taken only directly after the E; elsewhere it ends the number, so "1-5" stops
        // after 1.
        if (FPos < S.size() && (S[FPos] == '+' || S[FPos] == '-')) Advance();
      } else if (EndsWord(c) && c != '.') {
        break;
      } else {
        throw EABSException(30062, "Invalid numeric symbol '%s' at line %d, column %d",
                            {std::string(1, c), FLine, FColumn});
      }
    }
    // An exponent needs digits: "1E" or "1E+" is no number.
    char lastChar = S[FPos - 1];
    if (lastChar == 'E' || lastChar == 'e' || lastChar == '+' || lastChar == '-') {
      char c = FPos < S.size() ? S[FPos] : ' ';
      throw EABSException(30062, "Invalid numeric symbol '%s' at line %d, column %d",
                          {std::string(1, c), FLine, FColumn});
    }
    t.Text.assign(S, begin, FPos - begin);
    if (seenDot || seenExp) t.TokenType = tktFloat;
  }

  void ReadWord() {
    // Start is called only after the word has been read, so the position of its first character is
    // kept here and written over the one Start stamps.
    Integer line = FLine, column = FColumn;
    size_t begin = FPos;
    // A word may start with ':' or '?' (parameters); those end any other word.
    Advance();
    while (FPos < S.size() && !EndsWord(S[FPos])) Advance();
    // END-EXEC is the one keyword written with a hyphen.
    if (FPos - begin == 3 && UpperCase(std::string_view(S).substr(begin, 3)) == "END" &&
        Peek(0) == '-' && UpperCase(std::string_view(S).substr(FPos + 1, 4)) == "EXEC" &&
        (FPos + 5 >= S.size() || EndsWord(S[FPos + 5]))) {
      // Takes the hyphen and the four letters of EXEC. Without this the word would fall into three
      // tokens. The hyphen is tested before the text behind it, so substr never starts past the
      // end.
      for (int i = 0; i < 5; ++i) Advance();
    }
    TToken& t = Start(tktString);
    t.LineNum = line;
    t.ColumnNum = column;
    t.Text.assign(S, begin, FPos - begin);
    if (t.Text[0] == ':') {
      std::string name = t.Text.substr(1);
      const TABSSQLParam* p = FParams ? FParams->ParamByName(name) : nullptr;
      if (!p) throw EABSException(30358, "Value for parameter '%s' not found", {name});
      SetParameter(t, *p, name, -1);
    } else if (t.Text[0] == '?') {
      // Only "?" placeholders advance this count. It is zero-based while the name is one-based:
      // the third "?" has index 2 and is called Param3.
      Integer index = FPositional++;
      const std::string name = "Param" + std::to_string(index + 1);
      // A placeholder without a value is named, as a missing named one is.
      if (!FParams || index >= FParams->Count())
        throw EABSException(30358, "Value for parameter '%s' not found", {name});
      SetParameter(t, FParams->Items(index), name, index);
    } else {
      // Only the lookup is in upper case; the token keeps its text as written.
      Integer id = FindSQLReservedWord(UpperCase(t.Text));
      if (id > 0) {
        t.TokenType = tktReservedWord;
        t.ReservedWord = static_cast<Word>(id);
      }
    }
  }

  // Index is -1 for a parameter found by name. Each placeholder gets its own slot, even when a
  // name occurs twice. The value lives on the heap, so the token's pointer stays good when the
  // slot vector grows.
  void SetParameter(TToken& t, const TABSSQLParam& p, const std::string& name, Integer index) {
    if (p.GetDataType() == bftUnknown)
      throw EABSException(20271, "Parameter \"%s\" is of an unknown data type", {name});
    auto value = std::make_unique<TABSVariant>();
    value->Assign(p, true);
    t.TokenType = tktParameter;
    t.Text = name;
    t.ParamValue = value.get();
    L.FParamValues.push_back({std::move(value), p.GetName(), index});
    L.FBoundAllLoose = false;
  }

  // A doubled closing character stands for itself: 'it''s' gives it's, and [a]]b] gives a]b. A
  // backslash escapes only inside backquotes. Backquoted text is a tktString like a word, but it
  // skips the reserved-word lookup, so `select` stays a plain name.
  void ReadQuoted() {
    char open = S[FPos];
    char close = open == '[' ? ']' : open;
    TToken& t = Start(open == '[' ? tktBracketedString : open == '`' ? tktString : tktQuotedString);
    // The text may span lines, so the opening quote's position is kept for the error.
    Integer line = FLine, column = FColumn;
    Advance();
    std::string text;
    for (;;) {
      if (FPos >= S.size())
        throw EABSException(30061, "Unterminated string at line %d, column %d", {line, column});
      char c = S[FPos];
      if (open == '`' && c == '\\' && FPos + 1 < S.size()) {
        Advance();
        text += S[FPos];
        Advance();
      } else if (c == close) {
        Advance();
        if (FPos < S.size() && S[FPos] == close) {
          text += close;
          Advance();
        } else {
          break;
        }
      } else {
        text += c;
        Advance();
      }
    }
    // Start() may have grown the token vector; t is still the last token.
    t.Text = std::move(text);
  }

  // Parentheses must balance within each command. The error names the last one opened and still
  // unclosed.
  void EndCommand() {
    if (!FOpen.empty())
      throw EABSException(30059, "Missing symbol ')' at line %d, column %d",
                          {FOpen.back().first, FOpen.back().second});
    FInCommand = false;
  }

  TABSLexer& L;
  const std::string& S;
  const TABSSQLParams* FParams;
  size_t FPos = 0;
  Integer FLine = 1, FColumn = 1;
  bool FInCommand = false;
  Integer FPositional = 0;
  std::vector<std::pair<Integer, Integer>> FOpen;  // unclosed "(" positions
};

TABSLexer::TABSLexer(std::string_view SQLText, const TABSSQLParams* Params) : FSQLText(SQLText) {
  TCutter(*this, Params).Run();
}

TABSLexer::~TABSLexer() = default;

bool TABSLexer::RebindParameters(const TABSSQLParams& Params) {
  // Loose slots are read through their Bound pointers, so new values in the same list are seen
  // without copying.
  if (FBoundAllLoose && Params.GetNamesStamp() == FBoundNamesStamp) {
    // Each slot takes the parameter it took last time (the list's items
    // stay while its names stamp does), whatever its value: it only needs
    // one.
    for (const TParamSlot& slot : FParamValues)
      if (slot.Bound->GetDataType() == bftUnknown) return false;
    return true;
  }
  // Cleared before the checks, so a failed binding cannot leave the short path above open.
  FBoundAllLoose = false;
  if (Params.GetNamesStamp() != FBoundNamesStamp) {
    FBoundNamesStamp = Params.GetNamesStamp();
    for (TParamSlot& slot : FParamValues) slot.Found = -1;
  }
  // The first loop only checks and collects, and the second assigns, so a mismatch in the last
  // slot leaves the values of the earlier ones untouched.
  std::vector<const TABSSQLParam*>& found = FRebound;
  found.clear();
  for (TParamSlot& slot : FParamValues) {
    if (slot.Index < 0 && slot.Found < 0) slot.Found = Params.IndexOf(slot.Name);
    // An index of -1 for an unknown name, or one past the end of a shorter list, ends as a null p
    // and refuses the binding.
    const Integer at = slot.Index >= 0 ? slot.Index : slot.Found;
    const TABSSQLParam* p = at >= 0 && at < Params.Count() ? &Params.Items(at) : nullptr;
    if (p == nullptr || p->GetDataType() == bftUnknown) return false;
    if (!slot.Loose &&
        (p->GetDataType() != slot.Value->GetDataType() || p->IsNull() != slot.Value->IsNull() || p->IsWideString()))
      return false;
    found.push_back(p);
  }
  for (size_t i = 0; i < found.size(); ++i) {
    TParamSlot& slot = FParamValues[i];
    slot.Bound = slot.Loose ? found[i] : nullptr;
    // Assigned in place: tokens and their copies hold this address, so they see the new value.
    if (!slot.Loose) slot.Value->Assign(*found[i], true);
  }
  FBoundAllLoose = AllParametersLoose();
  return true;
}

// Matches by address, not by content, so two parameters with equal values stay distinct. Gives -1
// when no slot of this lexer owns Value.
Integer TABSLexer::LoosenParameter(const TABSVariant* Value) {
  for (size_t i = 0; i < FParamValues.size(); ++i)
    if (FParamValues[i].Value.get() == Value) {
      FParamValues[i].Loose = true;
      // The slot has no Bound parameter yet, so the next binding has to take the full path.
      FBoundAllLoose = false;
      return static_cast<Integer>(i);
    }
  return -1;
}

bool TABSLexer::AllParametersLoose() const {
  for (const TParamSlot& slot : FParamValues)
    if (!slot.Loose) return false;
  return true;
}

// With two commands the index goes from -1 to 0, 1 and then 2, where the result is false; further
// calls stay there. Token positions are not reset.
bool TABSLexer::NextCommand() {
  if (FCurrentCommand < GetCommandCount()) ++FCurrentCommand;
  return FCurrentCommand < GetCommandCount();
}

// The command resumes at the position it was left at; a refused Index changes nothing.
bool TABSLexer::SetCurrentCommand(Integer Index) {
  if (Index < 0 || Index >= GetCommandCount()) return false;
  FCurrentCommand = Index;
  return true;
}

const TABSLexer::TCommand* TABSLexer::Current() const {
  if (FCurrentCommand < 0 || FCurrentCommand >= GetCommandCount()) return nullptr;
  return &FCommands[FCurrentCommand];
}

TABSLexer::TCommand* TABSLexer::Current() {
  return const_cast<TCommand*>(static_cast<const TABSLexer*>(this)->Current());
}

Integer TABSLexer::GetTokenCount() const {
  const TCommand* c = Current();
  return c ? static_cast<Integer>(c->Tokens.size()) : 0;
}

bool TABSLexer::GetCurrentToken(TToken& Token) const {
  const TCommand* c = Current();
  if (!c || c->Position >= static_cast<Integer>(c->Tokens.size())) {
    // Token is cleared, so a caller that ignores the result sees tktNone rather than an old token.
    Token = TToken();
    return false;
  }
  Token = c->Tokens[c->Position];
  return true;
}

bool TABSLexer::LookAhead(TToken& Token) const {
  const TCommand* c = Current();
  if (!c || c->Position + 1 >= static_cast<Integer>(c->Tokens.size())) {
    Token = TToken();
    return false;
  }
  Token = c->Tokens[c->Position + 1];
  return true;
}

// Moves first, then reads: in a fresh command this gives the second token, and GetCurrentToken
// gives the first. At the end the position stays at the token count.
bool TABSLexer::GetNextToken(TToken& Token) {
  TCommand* c = Current();
  if (!c) {
    Token = TToken();
    return false;
  }
  if (c->Position < static_cast<Integer>(c->Tokens.size())) ++c->Position;
  return GetCurrentToken(Token);
}

Integer TABSLexer::GetPosition() const {
  const TCommand* c = Current();
  return c ? c->Position : 0;
}

// False has two meanings. With three tokens, 3 is stored as past the end and gives false, while 4
// gives false and leaves the position as it was.
bool TABSLexer::SetPosition(Integer Pos) {
  TCommand* c = Current();
  if (!c || Pos < 0 || Pos > static_cast<Integer>(c->Tokens.size())) return false;
  c->Position = Pos;
  return Pos < static_cast<Integer>(c->Tokens.size());
}

bool TABSLexer::SetPositionAndGetToken(Integer Pos, TToken& Token) {
  SetPosition(Pos);
  return GetCurrentToken(Token);
}

void RaiseNestingTooDeep(const TToken& Token) {
  throw EABSException(abs_error::kExpressionTooDeep, "Expression nested deeper than %d levels at line %d, column %d",
                      {TABSLexer::MaxNesting, Token.LineNum, Token.ColumnNum});
}

TABSLexer::TNestingGuard::TNestingGuard(TABSLexer& Lexer, const TToken& Token, Integer Weight)
    : FLexer(Lexer), FWeight(Weight) {
  // Checked before adding, because a constructor that throws gets no destructor call to take the
  // weight back. With weight 16, a depth of 496 reaches 512 and passes, while 497 is refused.
  if (FLexer.FNesting + Weight > MaxNesting) RaiseNestingTooDeep(Token);
  FLexer.FNesting += Weight;
}
