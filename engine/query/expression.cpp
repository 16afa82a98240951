/*
 * Turns SQL conditions and value expressions into a tree of nodes by recursive descent, then
 * evaluates, binds, combines and splits that tree. A parser rule that does not match returns null
 * with the lexer back at its start, so that its caller can try another rule; many rules raise an
 * error instead once a function name or keyword has settled what must follow. The finished tree
 * hangs from Root, and methods that hand conditions on move nodes out of it rather than copy them.
 * ParseCondition flattens a top-level AND into one list of operands, which the later steps for row
 * sources, joins and index scans read and take from one condition at a time. Without a Cursor,
 * Prepare does nothing, and the resolve and bind calls prepare the tree once its fields are
 * attached.
 */
#include "engine/query/expression.h"

#include <algorithm>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/own_error_codes.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text_case.h"

namespace {

using TNode = std::unique_ptr<TABSExprNode>;

// The quotes belong to the format, so a caller with several choices closes and reopens them in its
// text: ",' or 'IN" comes out as "Token ',' or 'IN' expected". The arguments must stay in the
// order wanted text, found text, line, column.
constexpr const char* SExpected = "Token '%s' expected, but '%s' found at line %d, column %d";
constexpr const char* SBoolExpected = "Boolean expression expected, but '%s' found at line %d, column %d";
constexpr const char* SArgExpected = "Argument expected for function '%s' at line %d, column %d";
constexpr const char* SStringArg = "String argument expected for function '%s', but '%s' found at line %d, column %d";
constexpr const char* SFormatExpected = "Const DateFormat string expected, but '%s' found at line %d, column %d";

// Operators arrive as tktString, the same token type as plain names, so only their text tells them
// apart. Without this test NameToken would accept "=" or "||" as the start of a field name.
bool IsOperatorText(std::string_view t) {
  return t == "+" || t == "-" || t == "*" || t == "/" || t == "=" || t == "<" || t == ">" || t == "<=" ||
         t == ">=" || t == "<>" || t == "||" || t == "|";
}

TNode MakeBool(TABSExprOperator op, bool caseIns = true) {
  return std::make_unique<TABSExprNodeBoolean>(op, caseIns, false);
}

}  // namespace

// ---------------------------------------------------------------------------
// The parser: one per parse, over the expression's options.

class TABSExpression::TParser {
 public:
  // Reads the token the lexer already stands on and does not advance, so the lexer must be on the
  // first token of the expression before a parser is made.
  TParser(TABSExpression& E, TABSLexer& L, void* Command) : X(E), Lex(L), Cmd(Command) { Lex.GetCurrentToken(T); }

  TNode Condition();
  TNode ValueExpression();
  const TToken& Current() const { return T; }

 private:
  // Token helpers.
  bool Next() {
    // At the end of the text the token is tktNone, and errors there are reported just behind the
    // last real token. For a token "abc" at column 5 the remembered column is 5 + 3 = 8. Calling
    // Next again at the end leaves the remembered place alone.
    if (T.TokenType != tktNone) {
      FLastLine = T.LineNum;
      FLastColumn = T.ColumnNum + static_cast<Integer>(T.Text.size());
    }
    return Lex.GetNextToken(T);
  }
  Integer Save() const { return Lex.GetPosition(); }
  // Moves the lexer and reloads T together; a rule that backtracks must come through here, or T
  // would still hold a token from further on.
  void Restore(Integer p) { Lex.SetPositionAndGetToken(p, T); }
  bool Is(Word kw) const { return TABSLexer::IsReservedWord(T, kw); }
  bool IsText(std::string_view s) const { return T.TokenType == tktString && T.Text == s; }
  bool IsLeft() const { return T.TokenType == tktLeftParenthesis; }
  bool IsRight() const { return T.TokenType == tktRightParenthesis; }
  bool IsComma() const { return T.TokenType == tktComma; }
  // A parameter token whose ParamValue pointer is null does not count: there has to be a value
  // object and it has to hold NULL.
  bool IsNullParameter() const { return T.TokenType == tktParameter && T.ParamValue && T.ParamValue->IsNull(); }
  Integer Line() const { return T.TokenType == tktNone ? FLastLine : T.LineNum; }
  Integer Column() const { return T.TokenType == tktNone ? FLastColumn : T.ColumnNum; }

  [[noreturn]] void Expected(Integer Code, std::string_view What) const {
    throw EABSException(Code, SExpected, {What, T.Text, Line(), Column()});
  }
  // Fmt has to take the found text, the line and the column, in that order. SArgExpected has no
  // place for the found text and goes through RaiseArg instead.
  [[noreturn]] void Raise(Integer Code, const char* Fmt) const {
    throw EABSException(Code, Fmt, {T.Text, Line(), Column()});
  }
  [[noreturn]] void RaiseFunc(Integer Code, const char* Fmt, std::string_view Name) const {
    throw EABSException(Code, Fmt, {Name, T.Text, Line(), Column()});
  }
  [[noreturn]] void RaiseArg(Integer Code, std::string_view Name) const {
    throw EABSException(Code, SArgExpected, {Name, Line(), Column()});
  }
  void Require(bool ok, Integer Code, std::string_view What) const {
    if (!ok) Expected(Code, What);
  }

  TNode Conjunction();
  TNode Negation();
  TNode BooleanTest();
  TNode BooleanPrimary();
  TNode Predicate();
  // TRUE, FALSE or the logical parameter at hand, as a constant; taken.
  TNode LogicalConstant();
  TNode Operand();
  TNode SubqueryOperand(bool SingleColumn, bool SingleRow);
  TNode NullOrValue();
  TNode NumericExpression();
  TNode NumericExpressionBody();
  TNode StringExpressionBody();
  TNode Term();
  TNode SignedFactor();
  TNode NumericPrimary();
  TNode ValuePrimary(bool& Literal);
  TNode FieldReference();
  TNode Aggregate();
  TNode Cast();
  TNode Case();
  TNode StringExpression();
  TNode StringPrimary();
  TNode DateExpression();
  TNode NumericFunction();
  TNode StringFunction();
  TNode MimeToBin();
  TNode Constant(const TToken& Tok);
  TNode BuildComparison(TABSExprOperator Op, TNode Left, TNode Right);
  TABSExprOperator ComparisonOperator();
  // Reserved words are let through here because they may follow a dot, as in t.DATE;
  // FieldReference turns them away itself when they come first.
  bool NameToken() const {
    return T.TokenType == tktBracketedString || T.TokenType == tktReservedWord ||
           (T.TokenType == tktString && !IsOperatorText(T.Text));
  }

  TABSExpression& X;
  TABSLexer& Lex;
  void* Cmd;
  // The one token of lookahead. Each rule starts with T on its first token and, when it succeeds,
  // leaves T on the first token it did not use.
  TToken T;
  Integer FLastLine = 1, FLastColumn = 1;
  // Positions where a value, numeric or string expression is known to
  // fail: a rule fails the same way wherever it is tried from, and without
  // this, alternatives over nested parentheses would re-parse the inner
  // text exponentially often.
  std::unordered_set<Integer> FValueFailed, FNumericFailed, FStringFailed;
  // The last run of "(" scanned for a subquery: its tokens and whether a
  // SELECT follows it.
  Integer FParenRunFrom = 0, FParenRunTo = 0;
  // False means that every position from FParenRunFrom up to, but not including, FParenRunTo is
  // known not to open a subquery. When true, the positions inside are scanned afresh, since a
  // subquery may begin at an inner parenthesis.
  bool FParenRunSelect = false;
};

// OR binds loosest, then AND, then NOT, then the IS tests, each level calling the next tighter
// one. "a = 1 OR b = 2 AND c = 3" gives an OR of two operands, the second being the AND. A single
// operand comes back as it is, without an OR around it.
TNode TABSExpression::TParser::Condition() {
  TNode first = Conjunction();
  if (!first || !Is(rwOR)) return first;
  // One OR node holds every operand, as AND does: a long list of
  // alternatives stays one level deep.
  TNode node = MakeBool(eoOr);
  node->AddOperand(std::move(first));
  while (Is(rwOR)) {
    Next();
    TNode next = Conjunction();
    // After OR there is no other way to read the text, so a missing operand is an error rather
    // than a null return.
    if (!next) Raise(30070, SBoolExpected);
    node->AddOperand(std::move(next));
  }
  return node;
}

// Null from the first operand is passed up untouched, which leaves the choice of error to the
// caller; only an operand missing after AND is reported here.
TNode TABSExpression::TParser::Conjunction() {
  TNode first = Negation();
  if (!first || !Is(rwAND)) return first;
  TNode node = MakeBool(eoAnd);
  node->AddOperand(std::move(first));
  while (Is(rwAND)) {
    Next();
    TNode next = Negation();
    if (!next) Raise(30069, SBoolExpected);
    node->AddOperand(std::move(next));
  }
  return node;
}

// Takes one NOT and applies it after any IS test that follows: NOT (a = 1) IS UNKNOWN negates the
// whole test. A second NOT has to stand in parentheses, because BooleanTest does not accept the
// word.
TNode TABSExpression::TParser::Negation() {
  if (!Is(rwNOT)) return BooleanTest();
  Next();
  TNode test = BooleanTest();
  if (!test) Raise(30068, SBoolExpected);
  TNode node = MakeBool(eoNot);
  node->AddOperand(std::move(test));
  return node;
}

TNode TABSExpression::TParser::BooleanTest() {
  TNode primary = BooleanPrimary();
  if (!primary || !Is(rwIS)) return primary;
  // Remembers the place of IS itself, so that the NULL case below can give the word back to
  // whoever called.
  Integer p = Save();
  Next();
  bool negated = false;
  if (T.TokenType != tktReservedWord) {
    if (T.TokenType == tktNone)
      throw EABSException(30063, "Unexpected end of SQL command found at line %d, column %d", {Line(), Column()});
    throw EABSException(30064, "Unexpected token '%s' found at line %d, column %d", {T.Text, Line(), Column()});
  }
  if (Is(rwNOT)) {
    negated = true;
    Next();
  }
  // The kind and the NOT together choose the node. IS TRUE and IS NOT FALSE leave the condition as
  // it is, IS FALSE and IS NOT TRUE wrap it in eoNot, and UNKNOWN is tested as a null result with
  // eoIsNull or eoIsNotNull.
  int kind = Is(rwTRUE) ? 0 : Is(rwFALSE) ? 1 : Is(rwUNKNOWN) ? 2 : -1;
  if (kind < 0) {
    if (Is(rwNULL)) {  // "x IS NULL" after a parenthesised condition is no test
      Restore(p);
      return primary;
    }
    Expected(30067, "TRUE, FALSE or UNKNOWN");
  }
  Next();
  TABSExprOperator op;
  if (kind == 2)
    op = negated ? eoIsNotNull : eoIsNull;
  else if ((kind == 0) != negated)
    return primary;  // IS TRUE, IS NOT FALSE
  else
    op = eoNot;
  TNode node = MakeBool(op);
  node->AddOperand(std::move(primary));
  return node;
}

TNode TABSExpression::TParser::BooleanPrimary() {
  if (!IsLeft()) return Predicate();
  // Parentheses make the parser call itself, so each level is counted through the lexer, the same
  // count that Term adds its factor chains to.
  TABSLexer::TNestingGuard nest(Lex, T);
  // "(" followed by SELECT is a subquery operand, not a condition.
  Integer p = Save();
  while (IsLeft()) Next();
  // The whole run of "(" is passed over first, so that ((SELECT ...)) is recognised as well. The
  // lexer goes back before either way is taken, as Predicate has to see the parentheses itself.
  bool subquery = Is(rwSELECT);
  Restore(p);
  if (subquery) return Predicate();
  Next();
  TNode inner = Condition();
  // With a subquery ruled out, the text behind "(" must be a condition of its own; a bare value
  // there is reported and not tried again as an operand.
  if (!inner) Raise(30066, SBoolExpected);
  if (!IsRight()) Expected(30071, ")");
  Next();
  return inner;
}

// Takes the operator only when it is one of the six comparisons. For anything else it returns 0
// and T stays put, so callers can use it as a test.
TABSExprOperator TABSExpression::TParser::ComparisonOperator() {
  if (T.TokenType != tktString) return 0;
  TABSExprOperator op = T.Text == "="    ? eoEqual
                        : T.Text == "<>" ? eoNotEqual
                        : T.Text == ">"  ? eoGreater
                        : T.Text == "<"  ? eoLess
                        : T.Text == ">=" ? eoGreaterOrEqual
                        : T.Text == "<=" ? eoLessOrEqual
                                         : 0;
  if (op) Next();
  return op;
}

TNode TABSExpression::TParser::LogicalConstant() {
  TNode c;
  if (T.TokenType == tktParameter) {
    // Keeps its link so that a run on new values takes the new one.
    auto p = std::make_unique<TABSExprNodeConst>(*T.ParamValue);
    p->Parameter = T.ParamValue;
    c = std::move(p);
  } else {
    c = std::make_unique<TABSExprNodeConst>();
    c->Value.Clear(bftLogical);
    c->Value.SetAsBoolean(Is(rwTRUE));
  }
  Next();
  return c;
}

// Reads one comparison or test. Where the text does not fit, the lexer goes back to the start and
// null is returned, and any operands already built are dropped with their local pointers.
TNode TABSExpression::TParser::Predicate() {
  Integer start = Save();
  // a. logical literal
  if (Is(rwTRUE) || Is(rwFALSE) ||
      (T.TokenType == tktParameter && T.ParamValue && T.ParamValue->GetDataType() == bftLogical)) {
    TNode c = LogicalConstant();
    // A literal compared with something is a comparison, not a predicate.
    if (T.TokenType != tktString || ComparisonOperator() == 0) return c;
    // The test above has already consumed the operator. Going back to the start lets "TRUE = x"
    // run through the common path, where the literal is read again as the left operand.
    Restore(start);
  }
  // h. EXISTS
  if (Is(rwEXISTS)) {
    Next();
    TNode sub = SubqueryOperand(false, false);
    if (!sub) Expected(30064, "(");
    TNode node = MakeBool(eoExists);
    node->AddOperand(std::move(sub));
    return node;
  }
  // b-g share their left operand: parse it once, then dispatch.
  TNode left = Operand();
  if (!left) {
    Restore(start);
    return nullptr;
  }
  Integer afterLeft = Save();
  if (TABSExprOperator op = ComparisonOperator()) {
    // ALL, ANY and SOME must be followed by a subquery of one column with any number of rows. ANY
    // and SOME share quantifier 2, ALL is 1, and a plain comparison passes none.
    if (Is(rwALL) || Is(rwANY) || Is(rwSOME)) {
      Byte quantifier = Is(rwALL) ? 1 : 2;
      Next();
      TNode sub = SubqueryOperand(true, false);
      if (sub)
        return std::make_unique<TABSExprNodeComparison>(op, false, X.CaseInsensitive, X.ThreeValued,
                                                        std::move(left), std::move(sub), quantifier);
      Restore(start);
      return nullptr;
    }
    TNode right = Operand();
    if (!right) {
      Restore(start);
      return nullptr;
    }
    return BuildComparison(op, std::move(left), std::move(right));
  }
  bool negated = false;
  if (Is(rwNOT)) {
    negated = true;
    Next();
  }
  if (Is(rwLIKE)) {
    Next();
    TNode pattern = Operand();
    if (!pattern) {
      Restore(start);
      return nullptr;
    }
    // LIKE nodes are built with the case flag off, unlike the other boolean nodes here, which take
    // the default of MakeBool.
    TNode node = MakeBool(negated ? eoNotLike : eoLike, false);
    node->AddOperand(std::move(left));
    node->AddOperand(std::move(pattern));
    return node;
  }
  // With a NOT already read, as in "x NOT IS NULL", this branch is passed by and the predicate
  // fails.
  if (Is(rwIS) && !negated) {
    Next();
    bool isNot = false;
    if (Is(rwNOT)) {
      isNot = true;
      Next();
    }
    // "x IS UNKNOWN" reads as "x IS NULL".
    if (Is(rwNULL) || Is(rwUNKNOWN)) {
      Next();
      TNode node = MakeBool(isNot ? eoIsNotNull : eoIsNull);
      node->AddOperand(std::move(left));
      return node;
    }
    Restore(start);
    return nullptr;
  }
  if (Is(rwBETWEEN)) {
    Next();
    TNode low = Operand();
    // The first AND belongs to BETWEEN and is consumed here. In "x BETWEEN 1 AND 5 AND y = 2"
    // Conjunction therefore only sees the second one.
    if (low && Is(rwAND)) {
      Next();
      if (TNode high = Operand()) {
        TNode node = MakeBool(negated ? eoNotBetween : eoBetween);
        node->AddOperand(std::move(left));
        node->AddOperand(std::move(low));
        node->AddOperand(std::move(high));
        return node;
      }
    }
    Restore(start);
    return nullptr;
  }
  if (Is(rwIN)) {
    Next();
    TNode node = MakeBool(negated ? eoNotIn : eoIn);
    node->AddOperand(std::move(left));
    // The subquery has to be tried before the list, since both open with "(". The operands are
    // then either the tested value and one subquery, or the tested value followed by the list
    // items: "x IN (1, 2)" gives three.
    if (TNode sub = SubqueryOperand(true, false)) {
      node->AddOperand(std::move(sub));
      return node;
    }
    if (IsLeft()) {
      Next();
      for (;;) {
        TNode item = ValueExpression();
        // Ends the loop for an empty list and for a comma with nothing behind it; both fall
        // through to the restore below and fail as a predicate.
        if (!item) break;
        node->AddOperand(std::move(item));
        if (IsComma()) {
          Next();
          continue;
        }
        if (IsRight()) {
          Next();
          return node;
        }
        break;
      }
    }
    Restore(start);
    return nullptr;
  }
  (void)afterLeft;
  Restore(start);
  return nullptr;
}

// Makes the comparison node, after two rewrites that depend on the operands: a trailing "*" in a
// string constant turns into a partial comparison, and a field compared with a NULL constant turns
// into a null test.
TNode TABSExpression::TParser::BuildComparison(TABSExprOperator Op, TNode Left, TNode Right) {
  bool partial = false;
  if (X.PartialCompare) {
    for (TABSExprNode* side : {Left.get(), Right.get()}) {
      auto* c = ExactCast<TABSExprNodeConst>(side);
      // Only non-null string constants can carry the mark. With PartialCompare on, 'Sm*' is stored
      // as 'Sm' and the node is marked partial; just one star is taken, so 'Sm**' keeps 'Sm*'.
      if (!c || c->Value.IsNull() || !c->Value.IsString()) continue;
      if (c->Value.IsWideString()) {
        WideString s = c->Value.GetAsWideString();
        if (!s.empty() && s.back() == u'*') {
          s.pop_back();
          // The type is read from the value before it is cleared, so the shortened text keeps the
          // string type the constant had.
          c->Value.Clear(c->Value.GetDataType());
          c->Value.SetAsWideString(s);
          partial = true;
        }
      } else {
        AnsiString s = c->Value.GetAsString();
        if (!s.empty() && s.back() == '*') {
          s.pop_back();
          c->Value.Clear(c->Value.GetDataType());
          c->Value.SetAsString(s);
          partial = true;
        }
      }
    }
  }
  // "f = NULL" becomes IS NULL and "f <> NULL" becomes IS NOT NULL, on whichever side the field
  // stands. Other operators, and operands that are not plain fields, stay ordinary comparisons.
  if (Op == eoEqual || Op == eoNotEqual) {
    auto nullConst = [](TABSExprNode* n) {
      auto* c = ExactCast<TABSExprNodeConst>(n);
      return c && c->Value.IsNull();
    };
    TNode* field = nullptr;
    if (ExactCast<TABSExprNodeField>(Left.get()) && nullConst(Right.get())) field = &Left;
    if (ExactCast<TABSExprNodeField>(Right.get()) && nullConst(Left.get())) field = &Right;
    if (field) {
      TNode node = MakeBool(Op == eoEqual ? eoIsNull : eoIsNotNull);
      node->AddOperand(std::move(*field));
      return node;
    }
  }
  return std::make_unique<TABSExprNodeComparison>(Op, partial, X.CaseInsensitive, X.ThreeValued, std::move(Left),
                                                  std::move(Right));
}

// Any number of "(", SELECT ..., the same number of ")". The SELECT is only
// skipped here; the node runs it from the recorded position when asked.
TNode TABSExpression::TParser::SubqueryOperand(bool SingleColumn, bool SingleRow) {
  // Both flags are handed to the node unchecked. Every failure goes back to this position, because
  // "(" may just as well open an ordinary value.
  Integer start = Save();
  if (!IsLeft()) return nullptr;
  // Inside a run of "(" already looked past, the answer is known: deep
  // parentheses are not scanned again at every level.
  if (start >= FParenRunFrom && start < FParenRunTo && !FParenRunSelect) return nullptr;
  Integer opened = 0;
  while (IsLeft()) {
    ++opened;
    Next();
  }
  FParenRunFrom = start;
  FParenRunTo = Save();
  FParenRunSelect = Is(rwSELECT);
  if (!FParenRunSelect) {
    Restore(start);
    return nullptr;
  }
  Integer position = Save();
  Integer depth = 0;
  // Stops at the first ")" that the SELECT did not open, or at the end of the text. In "((SELECT a
  // FROM t WHERE (b = 1)))" depth goes to 1 and back to 0 inside, and the two closing parentheses
  // left match the two opened.
  while (T.TokenType != tktNone && !(IsRight() && depth == 0)) {
    if (IsLeft()) ++depth;
    if (IsRight()) --depth;
    Next();
  }
  for (Integer i = 0; i < opened; ++i) {
    // "((SELECT 1) + 2)" opens two but has "+" behind the first ")". The call fails here,
    // ValuePrimary then strips the outer parenthesis, and the inner one is accepted as a subquery.
    if (!IsRight()) {
      Restore(start);
      return nullptr;
    }
    Next();
  }
  // The node is given the address of the lexer and the position of SELECT, so the lexer has to
  // live as long as the tree.
  return std::make_unique<TABSExprNodeSubquery>(&Lex, position, Cmd, SingleColumn, SingleRow);
}

TNode TABSExpression::TParser::Operand() {
  if (TNode sub = SubqueryOperand(true, true)) return sub;
  return NullOrValue();
}

TNode TABSExpression::TParser::NullOrValue() {
  // NULL has no type of its own, so it becomes an INTEGER constant without a value.
  if (Is(rwNULL) || IsNullParameter()) {
    Next();
    auto c = std::make_unique<TABSExprNodeConst>();
    c->Value.Clear(bftInteger);
    return c;
  }
  return ValueExpression();
}

// The order of the alternatives decides what "+" means. Numbers are tried first, so a + b on two
// fields is a sum; in a + 'b' the literal makes the numeric rule fail, and the string rule then
// reads the same text as a concatenation.
TNode TABSExpression::TParser::ValueExpression() {
  Integer start = Save();
  if (FValueFailed.count(start)) return nullptr;
  TNode n = NumericExpression();
  if (!n) n = StringExpression();
  if (!n) n = DateExpression();
  // A logical parameter stands where TRUE or FALSE may ("l = :l").
  if (!n && (Is(rwTRUE) || Is(rwFALSE) ||
             (T.TokenType == tktParameter && T.ParamValue && !T.ParamValue->IsNull() &&
              T.ParamValue->GetDataType() == bftLogical)))
    n = LogicalConstant();
  if (!n && (Is(rwNULL) || IsNullParameter())) n = NullOrValue();
  if (!n) n = MimeToBin();
  if (!n) {
    // A position is remembered only when the rule returned null, and only for this parser. The
    // result must depend on nothing but the position, so an option changed in mid-parse would make
    // the entry wrong.
    Restore(start);
    FValueFailed.insert(start);
  }
  return n;
}

TNode TABSExpression::TParser::NumericExpression() {
  Integer start = Save();
  if (FNumericFailed.count(start)) return nullptr;
  TNode n = NumericExpressionBody();
  if (!n) {
    Restore(start);
    FNumericFailed.insert(start);
  }
  return n;
}

// A sum is one eoPlus node over all its terms, with subtraction held as a negated term: 5 - 2 + 1
// becomes plus(5, negate(2), 1), which is 4.
TNode TABSExpression::TParser::NumericExpressionBody() {
  Integer start = Save();
  TNode first = Term();
  if (!first) return nullptr;
  if (IsText("+") || IsText("-")) {
    TNode sum = std::make_unique<TABSExprNodeArithmetic>(eoPlus);
    sum->AddOperand(std::move(first));
    while (IsText("+") || IsText("-")) {
      // The sign is deliberately not skipped: Term passes it to SignedFactor, which consumes it
      // and wraps the factor in eoNegate for a minus.
      TNode t = Term();
      if (!t) {
        Restore(start);
        return nullptr;
      }
      sum->AddOperand(std::move(t));
    }
    first = std::move(sum);
  }
  // A "||" behind a complete number means that the whole text is a concatenation. The numeric
  // reading is given up from the start, so that StringExpression can take 1 || 2 as well.
  if (IsText("||")) {
    Restore(start);
    return nullptr;
  }
  return first;
}

// Builds the chain from the left, so 8 / 4 * 2 is (8 / 4) * 2 = 4 and not 8 / (4 * 2) = 1.
TNode TABSExpression::TParser::Term() {
  Integer start = Save();
  TNode left = SignedFactor();
  if (!left) return nullptr;
  // Each further factor nests the term one level deeper.
  Integer chain = 0;
  while (IsText("*") || IsText("/")) {
    // A chain of factors grows the tree without any nested call in the parser, so its length is
    // added to the lexer's own nesting and held to the same limit.
    if (++chain + Lex.GetNesting() > TABSLexer::MaxNesting) RaiseNestingTooDeep(T);
    TABSExprOperator op = IsText("*") ? eoMultiply : eoDivide;
    Next();
    TNode right = SignedFactor();
    if (!right) {  // no factor after the operator: no term
      Restore(start);
      return nullptr;
    }
    TNode node = std::make_unique<TABSExprNodeArithmetic>(op);
    node->AddOperand(std::move(left));
    node->AddOperand(std::move(right));
    left = std::move(node);
  }
  return left;
}

// Accepts at most one sign before a factor. A plus is dropped, a minus puts eoNegate around that
// factor alone, before any * or / in Term is applied.
TNode TABSExpression::TParser::SignedFactor() {
  Integer start = Save();
  bool negate = false;
  if (IsText("+") || IsText("-")) {
    negate = IsText("-");
    Next();
  }
  TNode p = NumericPrimary();
  if (!p) {
    Restore(start);
    return nullptr;
  }
  if (!negate) return p;
  TNode node = std::make_unique<TABSExprNodeArithmetic>(eoNegate);
  node->AddOperand(std::move(p));
  return node;
}

TNode TABSExpression::TParser::NumericPrimary() {
  Integer start = Save();
  bool literal = false;
  TNode p = ValuePrimary(literal);
  if (p) {
    // Literal strings never enter numeric expressions.
    auto* c = ExactCast<TABSExprNodeConst>(p.get());
    // Fields, subqueries and CASE pass without a type check, since only a constant flagged as
    // literal is looked at. A string, memo or BLOB parameter is refused here too and is left for
    // StringExpression.
    if (!literal || !c || c->Value.IsNumeric()) return p;
    Restore(start);
  }
  return NumericFunction();
}

TNode TABSExpression::TParser::Constant(const TToken& Tok) {
  auto c = std::make_unique<TABSExprNodeConst>();
  switch (Tok.TokenType) {
    case tktInt: {
      Int64 v;
      if (!TryStrToInt64(Tok.Text, v))
        throw EABSException(30062, "Invalid numeric symbol '%s' at line %d, column %d",
                            {Tok.Text, Tok.LineNum, Tok.ColumnNum});
      // Both bounds are exclusive: 2147483646 is stored as an integer, while 2147483647 already
      // becomes a large integer.
      if (v < 2147483647 && v > -2147483647) {
        c->Value.Clear(bftInteger);
        c->Value.SetAsInteger(static_cast<Integer>(v));
      } else {
        c->Value.Clear(bftLargeInt);
        c->Value.SetAsLargeInt(v);
      }
      break;
    }
    case tktFloat: {
      Double d;
      std::string text = Tok.Text[0] == '+' ? Tok.Text.substr(1) : Tok.Text;
      if (!TryStrToFloat(text, d, '.'))
        throw EABSException(30062, "Invalid numeric symbol '%s' at line %d, column %d",
                            {Tok.Text, Tok.LineNum, Tok.ColumnNum});
      c->Value.Clear(bftFloat);
      c->Value.SetAsDouble(d);
      break;
    }
    case tktQuotedString:
      c->Value.Clear(bftString);
      c->Value.SetAsString(Tok.Text);
      break;
    // Anything else must be a parameter with a value, which the caller has checked before. The
    // constant copies the value and keeps the link, from which TakeParameterValues refreshes it on
    // later runs.
    default:
      c->Value.Assign(*Tok.ParamValue, true);
      c->Parameter = Tok.ParamValue;
      break;
  }
  return c;
}

// Shared by the numeric and the string rules. Literal is set only for a constant or a parameter
// with a value; NumericPrimary uses it to refuse strings, while StringPrimary ignores it and takes
// numbers too.
TNode TABSExpression::TParser::ValuePrimary(bool& Literal) {
  Literal = false;
  TABSLexer::TNestingGuard nest(Lex, T);
  Integer start = Save();
  // a. constants; a parameter also with a BLOB or memo value, which a BLOB
  // or memo field takes whole
  if (T.TokenType == tktInt || T.TokenType == tktFloat || T.TokenType == tktQuotedString ||
      (T.TokenType == tktParameter && T.ParamValue && !T.ParamValue->IsNull() &&
       (T.ParamValue->IsNumeric() || T.ParamValue->IsString() ||
        IsBlobBaseType(T.ParamValue->GetDataType())))) {
    // Constant reads the token but does not advance; Next has to come after it, since it
    // overwrites T.
    TNode c = Constant(T);
    Next();
    Literal = true;
    return c;
  }
  // NULL is a value wherever one may stand (1 + NULL, UPPER(NULL)), an
  // INTEGER without a value; so is a parameter without a value.
  if (Is(rwNULL) || IsNullParameter()) {
    Next();
    auto c = std::make_unique<TABSExprNodeConst>();
    c->Value.Clear(bftInteger);
    return c;
  }
  // b. field reference
  if (TNode f = FieldReference()) return f;
  // c. aggregates
  if (TNode a = Aggregate()) return a;
  // d. scalar subquery
  if (TNode s = SubqueryOperand(true, true)) return s;
  // e. CASE
  if (Is(rwCASE)) return Case();
  // f. parenthesised value expression
  if (IsLeft()) {
    Next();
    // Tried only after the subquery rule, as both start with "(". Once a value has been read the
    // closing parenthesis is compulsory; without a value the position goes back and the call
    // returns null further down.
    TNode inner = ValueExpression();
    if (inner) {
      if (!IsRight()) Expected(30071, ")");
      Next();
      return inner;
    }
    Restore(start);
  }
  // g. CAST
  if (Is(rwCAST)) return Cast();
  return nullptr;
}

// Reads name or qualifier.name. A name directly followed by "(" is left alone, as it would be a
// function call.
TNode TABSExpression::TParser::FieldReference() {
  if (!NameToken() || T.TokenType == tktReservedWord) return nullptr;
  TToken next;
  Lex.LookAhead(next);
  if (next.TokenType == tktLeftParenthesis) return nullptr;
  Integer start = Save();
  std::string qualifier, name = T.Text;
  Next();
  if (T.TokenType == tktDot) {
    Next();
    if (!NameToken() && !(T.TokenType == tktString)) {
      Restore(start);
      return nullptr;
    }
    qualifier = name;
    name = T.Text;
    Next();
  }
  // Only an unqualified name can stand for an alias. When ExpandAlias is set and returns a tree,
  // that tree takes the place of the field; null means an ordinary field of this name.
  if (qualifier.empty() && X.ExpandAlias)
    if (TNode expanded = X.ExpandAlias(name)) return expanded;
  return std::make_unique<TABSExprNodeField>(X.Cursor, qualifier, name);
}

TNode TABSExpression::TParser::Aggregate() {
  TABSExprOperator op = Is(rwCOUNT) ? eoCount : Is(rwAVG) ? eoAvg : Is(rwMAX) ? eoMax
                        : Is(rwMIN) ? eoMin : Is(rwSUM) ? eoSum : 0;
  if (!op) return nullptr;
  std::string name(GetOperatorName(op));
  Next();
  Require(IsLeft(), 30074, "(");
  Next();
  // COUNT(*) gets an operator of its own and no argument. For COUNT(x) and the others ALL is read
  // and dropped, as it says the same as leaving out DISTINCT.
  if (op == eoCount && IsText("*")) {
    Next();
    Require(IsRight(), 30073, ")");
    Next();
    return std::make_unique<TABSExprNodeAggregated>(eoCountAll, false, nullptr);
  }
  bool distinct = false;
  if (Is(rwDISTINCT)) {
    distinct = true;
    Next();
  } else if (Is(rwALL)) {
    Next();
  }
  // The argument is a full value expression, so SUM(a * b) and MAX(UPPER(s)) are both taken.
  TNode arg = ValueExpression();
  if (!arg) RaiseArg(30102, name);
  Require(IsRight(), 30075, ")");
  Next();
  return std::make_unique<TABSExprNodeAggregated>(op, distinct, std::move(arg));
}

// Accepts CAST(x AS type), CAST(x, type) and either with a size in parentheses. From the word CAST
// on, every mismatch raises an error.
TNode TABSExpression::TParser::Cast() {
  Next();
  Require(IsLeft(), abs_error::kCastLeftParenthesisExpected, "(");
  Next();
  TNode operand = Operand();
  if (!operand) RaiseArg(abs_error::kCastOperandExpected, "CAST");
  if (IsComma() || Is(rwAS))
    Next();
  else
    Expected(abs_error::kCastAsExpected, "AS");
  // The type name: a word, possibly a reserved one (DATE, INTEGER ...).
  std::string typeName = UpperCase(T.Text);
  TABSAdvancedFieldType type = aftUnknown;
  for (const auto& row : DataTypeTable)
    if (row.SqlName == typeName) {
      type = row.AdvancedType;
      break;
    }
  // Names missing from the table and types that cannot be cast to share one error. T still stands
  // on the type name here, which is what the message shows.
  if (type == aftUnknown || !IsCastableAdvancedType(type))
    throw EABSException(30077, "Cannot convert an expression to specified type: '%s'", {T.Text});
  Next();
  TNode size;
  if (IsLeft()) {
    Next();
    size = NumericExpression();
    if (!size) RaiseArg(abs_error::kCastSizeExpected, "CAST");
    Require(IsRight(), 30465, ")");
    Next();
  }
  // This closes CAST itself; the parenthesis of the size has been closed above. The error code
  // tells whether a size came before it.
  Require(IsRight(), size ? 30465 : 30076, ")");
  Next();
  return std::make_unique<TABSExprNodeCast>(std::move(operand), std::move(size), type);
}

// WHEN directly behind CASE marks the form with conditions, and the node gets no input. Otherwise
// a value is read first and each WHEN holds a value to set against it. Both forms need at least
// one WHEN, and ELSE may be left out.
TNode TABSExpression::TParser::Case() {
  Next();
  std::unique_ptr<TABSExprNodeCase> node;
  if (Is(rwWHEN)) {
    node = std::make_unique<TABSExprNodeCase>(nullptr);
    while (Is(rwWHEN)) {
      Next();
      TNode cond = Condition();
      if (!cond) Raise(30474, "Search Condition for CASE function expected, but '%s' found at line %d, column %d");
      Require(Is(rwTHEN), 30475, "THEN");
      Next();
      // Results go through NullOrValue, so that THEN NULL is accepted.
      TNode result = NullOrValue();
      if (!result) Raise(30476, "When Expression for CASE function expected, but '%s' found at line %d, column %d");
      node->AddWhen(std::move(cond), std::move(result));
    }
    if (Is(rwELSE)) {
      Next();
      TNode e = NullOrValue();
      if (!e)
        Raise(30477, "'Else Result Expression' for CASE function expected, but '%s' found at line %d, column %d");
      node->SetElse(std::move(e));
    }
    Require(Is(rwEND), 30478, "END");
    Next();
    return node;
  }
  TNode input = ValueExpression();
  if (!input) Raise(30467, "Input expression for CASE function expected, but '%s' found at line %d, column %d");
  node = std::make_unique<TABSExprNodeCase>(std::move(input));
  Require(Is(rwWHEN), 30468, "WHEN");
  while (Is(rwWHEN)) {
    Next();
    TNode when = NullOrValue();
    if (!when) Raise(30469, "When Expression for CASE function expected, but '%s' found at line %d, column %d");
    Require(Is(rwTHEN), 30470, "THEN");
    Next();
    TNode result = NullOrValue();
    if (!result) Raise(30469, "When Expression for CASE function expected, but '%s' found at line %d, column %d");
    node->AddWhen(std::move(when), std::move(result));
  }
  if (Is(rwELSE)) {
    Next();
    TNode e = NullOrValue();
    if (!e) Raise(30471, "'Else Result Expression' for CASE function expected, but '%s' found at line %d, column %d");
    node->SetElse(std::move(e));
  }
  Require(Is(rwEND), 30472, "END");
  Next();
  return node;
}

TNode TABSExpression::TParser::StringExpression() {
  Integer start = Save();
  if (FStringFailed.count(start)) return nullptr;
  TNode n = StringExpressionBody();
  if (!n) {
    Restore(start);
    FStringFailed.insert(start);
  }
  return n;
}

TNode TABSExpression::TParser::StringExpressionBody() {
  Integer start = Save();
  TNode first = StringPrimary();
  if (!first) return nullptr;
  // Here "+" joins strings just as "||" does. A lone string is returned without a node around it,
  // and 'a' || b || 'c' becomes one eoConcat with three operands.
  if (!IsText("||") && !IsText("+")) return first;
  TNode node = std::make_unique<TABSExprNodeStringFunction>(eoConcat);
  node->AddOperand(std::move(first));
  while (IsText("||") || IsText("+")) {
    Next();
    TNode next = StringPrimary();
    if (!next) {
      Restore(start);
      return nullptr;
    }
    node->AddOperand(std::move(next));
  }
  return node;
}

TNode TABSExpression::TParser::StringPrimary() {
  bool literal;
  if (TNode p = ValuePrimary(literal)) return p;
  if (TNode f = StringFunction()) return f;
  return DateExpression();
}

TNode TABSExpression::TParser::DateExpression() {
  TABSLexer::TNestingGuard nest(Lex, T);
  TABSExprOperator op = (Is(rwSYSDATE) || Is(rwNOW) || Is(rwCURRENT_TIMESTAMP)) ? eoSysDate
                        : Is(rwCURRENT_TIME)                                   ? eoCurrentTime
                        : Is(rwCURRENT_DATE)                                   ? eoCurrentDate
                                                                               : 0;
  if (op) {
    Next();
    return std::make_unique<TABSExprNodeDateFunction>(op);
  }
  // Date and time parameters are handled here because ValuePrimary takes only numeric, string and
  // BLOB or memo values.
  if (T.TokenType == tktParameter && T.ParamValue && !T.ParamValue->IsNull() && T.ParamValue->IsDateTime()) {
    auto c = std::make_unique<TABSExprNodeConst>(*T.ParamValue);
    c->Parameter = T.ParamValue;
    Next();
    return c;
  }
  if (!Is(rwTODATE)) return nullptr;
  Next();
  Require(IsLeft(), 30105, "(");
  Next();
  TNode s = StringExpression();
  if (!s) RaiseArg(30107, "ToDate");
  Require(IsComma(), 30108, ",");
  Next();
  // The format is stored in the node as plain text and not as an operand, so it has to be a quoted
  // literal; a field or a parameter is refused.
  if (T.TokenType != tktQuotedString) Raise(30109, SFormatExpected);
  std::string format = T.Text;
  Next();
  Require(IsRight(), 30106, ")");
  Next();
  return std::make_unique<TABSExprNodeDateFunction>(eoToDate, std::move(s), format);
}

TNode TABSExpression::TParser::NumericFunction() {
  TABSLexer::TNestingGuard nest(Lex, T);
  if (Is(rwPOS) || Is(rwPOSITION)) {
    Next();
    Require(IsLeft(), 30078, "(");
    Next();
    TNode what = StringExpression();
    if (!what) RaiseArg(30079, "POS");
    // POS(a, b) and POSITION(a IN b) are read by the same steps, and either separator works with
    // either name. The operands are the text looked for first and the text searched second.
    if (!IsComma() && !Is(rwIN)) Expected(30080, ",' or 'IN");
    Next();
    TNode where = StringExpression();
    if (!where) RaiseArg(30081, "POS");
    Require(IsRight(), 30082, ")");
    Next();
    TNode node = std::make_unique<TABSExprNodeStringFunction>(eoPos);
    node->AddOperand(std::move(what));
    node->AddOperand(std::move(where));
    return node;
  }
  if (Is(rwLENGTH)) {
    Next();
    Require(IsLeft(), 30083, "(");
    Next();
    TNode s = StringExpression();
    if (!s) RaiseArg(30085, "LENGTH");
    Require(IsRight(), 30084, ")");
    Next();
    TNode node = std::make_unique<TABSExprNodeStringFunction>(eoLength);
    node->AddOperand(std::move(s));
    return node;
  }
  if (Is(rwLASTAUTOINC)) {
    Next();
    Require(IsLeft(), 30086, "(");
    Next();
    std::string table = T.Text;
    Next();
    // LASTAUTOINC(table, field) takes the setting of the expression; the word MEMORY behind the
    // table name turns it on for this one call.
    bool memory = X.InMemory;
    if (Is(rwMEMORY)) {
      memory = true;
      Next();
    }
    Require(IsComma(), 30334, ",");
    Next();
    std::string field = T.Text;
    Next();
    Require(IsRight(), 30089, ")");
    Next();
    return std::make_unique<TABSExprNodeSystem>(eoLastAutoInc, table, field, X.DatabaseName, memory, Cmd);
  }
  if (Is(rwROWNUM)) {
    Next();
    return std::make_unique<TABSExprNodeSystem>(eoRowNum);
  }
  // One range test covers all the arithmetic functions, and the distance from rwABS is added to
  // eoAbs. The reserved words from rwABS to rwSQRT and the operators from eoAbs on must therefore
  // keep the same order: a word inserted in only one of them would shift all that follow.
  if (T.TokenType != tktReservedWord || T.ReservedWord < rwABS || T.ReservedWord > rwSQRT) return nullptr;
  TABSExprOperator op = static_cast<TABSExprOperator>(eoAbs + (T.ReservedWord - rwABS));
  // The name is copied before Next replaces T, as the argument errors below still need it.
  std::string name = UpperCase(T.Text);
  Next();
  TNode node = std::make_unique<TABSExprNodeArithmetic>(op);
  if (op == eoPower) {
    Require(IsLeft(), 20264, "(");
    Next();
    TNode x = NumericExpression();
    if (!x) RaiseArg(20265, name);
    if (!IsComma())
      throw EABSException(20267, "comma (\",\") expected but not found at line %d, column %d", {Line(), Column()});
    Next();
    TNode y = NumericExpression();
    if (!y) RaiseArg(20268, name);
    Require(IsRight(), 20266, ")");
    Next();
    node->AddOperand(std::move(x));
    node->AddOperand(std::move(y));
    return node;
  }
  Require(IsLeft(), 20261, "(");
  Next();
  TNode x = NumericExpression();
  if (!x) RaiseArg(20262, name);
  Require(IsRight(), 20263, ")");
  Next();
  node->AddOperand(std::move(x));
  return node;
}

TNode TABSExpression::TParser::StringFunction() {
  TABSLexer::TNestingGuard nest(Lex, T);
  TABSExprOperator op = Is(rwUPPER) ? eoUpper : Is(rwLOWER) ? eoLower : Is(rwTRIM) ? eoTrim
                        : Is(rwLTRIM) ? eoLTrim : Is(rwRTRIM) ? eoRTrim : 0;
  if (op) {
    std::string name(GetOperatorName(op));
    Next();
    Require(IsLeft(), 30090, "(");
    Next();
    TNode s = StringExpression();
    if (!s) RaiseFunc(30092, SStringArg, name);
    Require(IsRight(), 30091, ")");
    Next();
    TNode node = std::make_unique<TABSExprNodeStringFunction>(op);
    node->AddOperand(std::move(s));
    return node;
  }
  if (Is(rwSUBSTRING)) {
    Next();
    Require(IsLeft(), 30098, "(");
    Next();
    TNode s = StringExpression();
    if (!s) RaiseArg(30099, "SUBSTRING");
    if (!IsComma() && !Is(rwFROM)) Expected(30100, ",' or 'from");
    Next();
    TNode start = NumericExpression();
    if (!start) RaiseArg(30101, "SUBSTRING");
    TNode length;
    if (IsComma() || Is(rwFOR)) {
      Next();
      length = NumericExpression();
      if (!length) RaiseArg(30101, "SUBSTRING");
    }
    // Without a length the text could still have gone on, so the message names all three choices:
    // "Token ')' or ',' or 'FOR' expected". After a length only ")" is possible. The node has two
    // or three operands accordingly.
    if (!IsRight()) Expected(length ? 30104 : 30103, length ? ")" : ")' or ',' or 'FOR");
    Next();
    TNode node = std::make_unique<TABSExprNodeStringFunction>(eoSubstring);
    node->AddOperand(std::move(s));
    node->AddOperand(std::move(start));
    if (length) node->AddOperand(std::move(length));
    return node;
  }
  if (Is(rwTOSTRING)) {
    Next();
    Require(IsLeft(), 30093, "(");
    Next();
    TNode v = ValueExpression();
    if (!v) RaiseArg(30094, "TOSTRING");
    if (!IsComma() && !Is(rwFROM)) Expected(30095, ",");
    Next();
    if (T.TokenType != tktQuotedString) Raise(30096, SFormatExpected);
    std::string format = T.Text;
    Next();
    Require(IsRight(), 30097, ")");
    Next();
    return std::make_unique<TABSExprNodeDateFunction>(eoToString, std::move(v), format);
  }
  return nullptr;
}

TNode TABSExpression::TParser::MimeToBin() {
  if (!Is(rwMIMETOBIN)) return nullptr;
  Next();
  Require(IsLeft(), 30479, "(");
  Next();
  // Only a quoted literal is taken, so the encoded text is fixed at parse time and is passed to
  // the BLOB node as a constant.
  if (T.TokenType != tktQuotedString) RaiseFunc(30480, SStringArg, "MimeToBin()");
  auto text = std::make_unique<TABSExprNodeConst>();
  text->Value.Clear(bftString);
  text->Value.SetAsString(T.Text);
  Next();
  Require(IsRight(), 30481, ")");
  Next();
  return std::make_unique<TABSExprNodeBlob>(std::move(text));
}

// ---------------------------------------------------------------------------
// TABSExpression

TABSExpression::TABSExpression() = default;
TABSExpression::TABSExpression(std::unique_ptr<TABSExprNode> R) : Root(std::move(R)) {}
TABSExpression::~TABSExpression() = default;

void TABSExpression::Prepare() {
  // A tree parsed before its cursor is known is left unprepared.
  if (Root && Cursor) Root->Prepare();
}

namespace {

bool IsAnd(const TABSExprNode* N) { return N->Operator == eoAnd && dynamic_cast<const TABSExprNodeBoolean*>(N); }

// Appends Node to Conjuncts, the operands of a nested AND in its place (the
// nested ANDs' operands go last, in their order, as they always have).
void AppendConjuncts(std::vector<TNode>& Conjuncts, std::vector<TNode>& Later, TNode Node) {
  if (IsAnd(Node.get()))
    for (auto& child : Node->Operands) Later.push_back(std::move(child));
  else
    Conjuncts.push_back(std::move(Node));
}

}  // namespace

// Brings nested ANDs up to the top level. (a AND b) AND c AND (d AND (e AND f)) first gives c,
// then a, b, d, and last e, f, so the operands can end up in another order than in the text.
void TABSExpression::FlattenAnd() {
  if (!Root || !IsAnd(Root.get())) return;
  // One pass per level of nesting, each operand moved once: a long
  // conjunction is flattened in time of its length.
  std::vector<TNode> flat, pending = std::move(Root->Operands);
  while (!pending.empty()) {
    std::vector<TNode> later;
    for (auto& o : pending) AppendConjuncts(flat, later, std::move(o));
    pending = std::move(later);
  }
  Root->Operands = std::move(flat);
}

void TABSExpression::ParseCondition(void* Command, TABSLexer* Lexer) {
  // The old tree goes first, so after any error the expression is empty and does not keep the
  // previous condition.
  Root.reset();
  TToken t;
  if (!Lexer || !Lexer->GetCurrentToken(t))
    throw EABSException(30118, "Unexpected end of SQL command found at line %d, column %d",
                        {t.LineNum, t.ColumnNum});
  TParser p(*this, *Lexer, Command);
  TNode root = p.Condition();
  if (!root)
    throw EABSException(30066, SBoolExpected, {p.Current().Text, p.Current().LineNum, p.Current().ColumnNum});
  // Stops at the first token that cannot continue the condition and leaves it to the caller;
  // ParseForFilter is the one that insists on the end of the text.
  Root = std::move(root);
  FlattenAnd();
  Prepare();
}

TABSExprNode* TABSExpression::ParseValueExpression(void* Command, TABSLexer* Lexer, std::string_view Database) {
  Root.reset();
  // Has to be set before parsing, because a LASTAUTOINC node takes the database name while it is
  // built.
  DatabaseName = Database;
  TToken t;
  if (!Lexer || !Lexer->GetCurrentToken(t))
    throw EABSException(30136, "Unexpected end of SQL command found at line %d, column %d",
                        {t.LineNum, t.ColumnNum});
  TParser p(*this, *Lexer, Command);
  Root = p.ValueExpression();
  // The pointer stays owned by Root. Unlike ParseCondition this returns null when no value is
  // found, raises only for a missing lexer or token, and does not prepare the tree.
  return Root.get();
}

void TABSExpression::ParseForFilter(TABSCursor* C, std::string_view FilterText, bool Partial, bool CaseIns) {
  // Drops the old tree before the lexer below is replaced, since a subquery node in it may still
  // point at the old one. The new lexer is a member for the same reason: it must outlive the
  // nodes.
  Root.reset();
  Cursor = C;
  // These options are read while the tree is built, in BuildComparison, so they must be set before
  // the parse starts.
  PartialCompare = Partial;
  CaseInsensitive = CaseIns;
  FFilterLexer = std::make_unique<TABSLexer>(FilterText, nullptr);
  TABSLexer& lexer = *FFilterLexer;
  if (!lexer.NextCommand()) throw EABSException(30119, "Blank SQL command");
  ParseCondition(nullptr, &lexer);
  // The whole text must be the condition.
  TToken rest;
  // In "a = 1 b" the condition ends before b. The tree just built is thrown away, so that half a
  // filter is never left in place.
  if (lexer.GetCurrentToken(rest)) {
    Root.reset();
    throw EABSException(30064, "Unexpected token '%s' found at line %d, column %d",
                        {rest.Text, rest.LineNum, rest.ColumnNum});
  }
}

void TABSExpression::PrepareForLocate(TABSCursor* C, std::string_view FieldNames, const Variant& KeyValues,
                                      bool PartialKey, bool CaseIns) {
  Root.reset();
  Cursor = C;
  ThreeValued = false;
  std::vector<std::string> names;
  size_t start = 0;
  for (;;) {
    size_t end = FieldNames.find(';', start);
    std::string name = Trim(FieldNames.substr(start, end == std::string_view::npos ? end : end - start));
    // A trailing ";" adds no name, so "A;B;" gives two. An empty name between two semicolons is
    // kept and counts towards the comparison with the key values.
    if (end == std::string_view::npos) {
      if (!name.empty()) names.push_back(name);
      break;
    }
    names.push_back(name);
    start = end + 1;
  }
  bool isArray = VarIsArray(KeyValues);
  // Worked out from both bounds, as the array need not start at 0: bounds 1 to 3 give 3 values. A
  // value that is no array counts as one.
  Integer count = isArray ? VarArrayHighBound(KeyValues, 1) - VarArrayLowBound(KeyValues, 1) + 1 : 1;
  if (count != static_cast<Integer>(names.size()))
    throw EABSException(30112, "Count of FieldNames (%d) not equal counts of KeyValues (%d)",
                        {static_cast<Integer>(names.size()), count});
  TNode root;
  // One field gives a bare comparison as the root; several are gathered under a single AND that is
  // flat from the start.
  if (names.size() > 1) root = MakeBool(eoAnd);
  for (size_t i = 0; i < names.size(); ++i) {
    auto c = std::make_unique<TABSExprNodeConst>();
    c->Value.SetAsVariant(isArray ? VarArrayGet(KeyValues, VarArrayLowBound(KeyValues, 1) + static_cast<Integer>(i))
                                  : KeyValues);
    TNode cmp = std::make_unique<TABSExprNodeComparison>(
        eoEqual, PartialKey, CaseIns, false, std::make_unique<TABSExprNodeField>(C, "", names[i]), std::move(c));
    if (root)
      root->AddOperand(std::move(cmp));
    else
      root = std::move(cmp);
  }
  Root = std::move(root);
  Prepare();
}

void TABSExpression::PrepareFieldComparison(TABSCursor* C, std::string_view FieldName, Integer Val,
                                            TABSExprOperator Op) {
  Root.reset();
  Cursor = C;
  ThreeValued = false;
  auto c = std::make_unique<TABSExprNodeConst>();
  c->Value.Clear(bftInteger);
  c->Value.SetAsInteger(Val);
  Root = std::make_unique<TABSExprNodeComparison>(Op, false, false, false,
                                                  std::make_unique<TABSExprNodeField>(C, "", FieldName), std::move(c));
  Prepare();
}

TABSVariant* TABSExpression::GetValue(bool KeepNull) {
  if (!Root) return nullptr;
  // The value is not copied: the result points at the variant the root returned, and a NULL is
  // overwritten in it with logical false unless KeepNull is set.
  TABSVariant& v = Root->GetValue();
  if (v.IsNull() && !KeepNull) {
    v.Clear(bftLogical);
    v.SetAsBoolean(false);
  }
  return &v;
}

bool TABSExpression::GetBooleanValue() {
  TABSVariant* v = GetValue(false);
  if (!v) throw EABSException(30110, "Value is Null");
  return v->GetAsBoolean();
}

bool TABSExpression::GetConditionValue() {
  // No condition accepts every row, whereas GetBooleanValue raises an error when there is no tree.
  if (IsEmpty()) return true;
  return Root->IsConditionTrue();
}

bool TABSExpression::IsAggregated() { return Root && Root->IsAggregated(); }
void TABSExpression::ResetAggregates() {
  if (Root) Root->ResetAggregates();
}
void TABSExpression::AccumulateAggregates() {
  if (Root) Root->AccumulateAggregates();
}
TABSAdvancedFieldType TABSExpression::GetDataType() { return Root ? Root->GetDataType() : aftUnknown; }
Integer TABSExpression::GetDataSize() { return Root ? Root->GetDataSize() : 0; }
Integer TABSExpression::GetAuxiliarySize() { return Root ? Root->GetAuxiliarySize() : 0; }

void TABSExpression::ResolveFieldReferences(TABSExprRowSource* AO, TABSExprRowSource* AO2, TABSCursor* C) {
  if (!Root) return;
  Root->ResolveFieldReferences(AO, AO2, C);
  // Preparation follows the resolving and does not depend on Cursor, unlike Prepare of the
  // expression.
  Root->Prepare();
}

void TABSExpression::BindToTableCursor(TABSExprRowSource* From, TABSCursor* C, const std::vector<Integer>& FieldNos) {
  if (!Root) return;
  Root->BindToTableCursor(From, C, FieldNos);
  Root->Prepare();
}

void TABSExpression::BindFieldReferences(TABSCursor* C, TABSExprRowSource* AO, TABSCursor* Other) {
  // Set even when there is no tree, so that a condition parsed later builds its fields on this
  // cursor.
  Cursor = C;
  if (!Root) return;
  Root->BindFieldReferences(C, AO, Other);
  Root->Prepare();
}

void TABSExpression::AssignRecordBuffer(Byte* Buffer, Integer SourceIndex) {
  if (Root) Root->AssignRecordBuffer(Buffer, SourceIndex);
}

bool TABSExpression::IsEmpty() const {
  // A boolean node whose operands have all been taken away counts as no condition.
  return !Root || (Root->Operands.empty() && dynamic_cast<TABSExprNodeBoolean*>(Root.get()));
}

void TABSExpression::TakeParameterValues() {
  // Kept statements ask on every run: the walk reuses its list, and only a
  // leaf without an operator may be a constant.
  thread_local std::vector<TABSExprNode*> pending;
  // The list outlives the call to save allocating it again, so anything left from an earlier tree
  // must be dropped first.
  pending.clear();
  if (Root) pending.push_back(Root.get());
  while (!pending.empty()) {
    TABSExprNode* n = pending.back();
    pending.pop_back();
    if (n->Operands.empty()) {
      if (n->Operator != 0) continue;
      if (auto* c = ExactCast<TABSExprNodeConst>(n); c != nullptr && c->Parameter != nullptr)
        c->Value.Assign(*c->Parameter, true);
    }
    for (auto& o : n->Operands) pending.push_back(o.get());
  }
}

bool TABSExpression::IsField() const { return Root && ExactCast<TABSExprNodeField>(Root.get()); }

void TABSExpression::GetFieldName(AnsiString& Qualifier, AnsiString& Name) const {
  auto* f = Root ? ExactCast<TABSExprNodeField>(Root.get()) : nullptr;
  if (!f) throw EABSException(30198, "Node is not field");
  Qualifier = f->Qualifier;
  Name = f->FieldName;
}

// Moves the tree out of Other, which is left without one. A root that is not an AND is wrapped
// first; then "a OR b" plus "c AND d" gives AND(a OR b, c, d).
void TABSExpression::AddExpressionWithAnd(TABSExpression& Other) {
  if (!Other.Root) return;
  if (!Root) {
    Root = std::move(Other.Root);
    return;
  }
  if (!(Root->Operator == eoAnd && dynamic_cast<TABSExprNodeBoolean*>(Root.get()))) {
    TNode a = MakeBool(eoAnd);
    a->AddOperand(std::move(Root));
    Root = std::move(a);
  }
  // The operands there are flat already: only the new one is flattened.
  if (IsAnd(Other.Root.get())) {
    TABSExpression added(std::move(Other.Root));
    added.FlattenAnd();
    for (auto& o : added.Root->Operands) Root->AddOperand(std::move(o));
  } else {
    Root->AddOperand(std::move(Other.Root));
  }
}

// Adds to whatever node the root is, without wrapping it as AddExpressionWithAnd does. The caller
// has to know that the root is one that takes further conditions.
void TABSExpression::AddConditionNode(std::unique_ptr<TABSExprNode> Node) {
  if (!Root)
    Root = std::move(Node);
  else
    Root->AddOperand(std::move(Node));
}

bool TABSExpression::IsGroupedBy(std::string_view FieldList) {
  if (!Root) return true;
  std::vector<AnsiString> fields;
  size_t start = 0;
  for (;;) {
    size_t end = FieldList.find(';', start);
    // Empty names stay in this list, also the one behind a trailing semicolon; PrepareForLocate
    // drops that last one because it has to count.
    fields.push_back(Trim(FieldList.substr(start, end == std::string_view::npos ? end : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return Root->UsesOnlyListedFields(fields);
}

void TABSExpression::ReplaceFieldAliases(const std::vector<TABSFieldAlias>& Aliases) {
  if (Root) Root->ReplaceFieldAliases(Aliases);
}

// Splits off the conditions that can be evaluated on the given source and returns them as a new
// expression, or null when there are none. Only nodes move: options such as Cursor are not carried
// over, and this expression keeps just the rest.
std::unique_ptr<TABSExpression> TABSExpression::ExtractConditionsFor(TABSExprRowSource* AO, TABSCursor* C) {
  if (!Root) return nullptr;
  bool isAnd = Root->Operator == eoAnd && dynamic_cast<TABSExprNodeBoolean*>(Root.get());
  if (!isAnd) {
    if (!Root->CanBeEvaluatedOn(AO, C)) return nullptr;
    return std::make_unique<TABSExpression>(std::move(Root));
  }
  TNode moved;
  for (size_t i = 0; i < Root->Operands.size();) {
    // The index goes up only for a condition that stays. Taking one out moves the next into its
    // place, and stepping on would skip it.
    if (!Root->Operands[i]->CanBeEvaluatedOn(AO, C)) {
      ++i;
      continue;
    }
    TNode part = Root->ExtractOperand(static_cast<Integer>(i));
    if (!moved) {
      moved = std::move(part);
    } else {
      // The first condition taken stands alone; an AND is put around it only when a second one
      // arrives.
      if (!(moved->Operator == eoAnd && dynamic_cast<TABSExprNodeBoolean*>(moved.get()))) {
        TNode a = MakeBool(eoAnd);
        a->AddOperand(std::move(moved));
        moved = std::move(a);
      }
      moved->AddOperand(std::move(part));
    }
  }
  if (Root->Operands.empty()) Root.reset();
  if (!moved) return nullptr;
  return std::make_unique<TABSExpression>(std::move(moved));
}

Integer TABSExpression::ExtractJoinFieldPairs(TABSExprRowSource* AO1, TABSExprRowSource* AO2,
                                              std::vector<std::pair<AnsiString, AnsiString>>& List1,
                                              std::vector<std::pair<AnsiString, AnsiString>>& List2) {
  if (!Root) return 0;
  auto pairOf = [&](TABSExprNode* cmp) {
    bool via;
    (void)via;
    auto fieldOf = [](TABSExprNode* n) {
      if (auto* f = ExactCast<TABSExprNodeField>(n)) return f;
      return ExactCast<TABSExprNodeField>(n->GetOperand(0));
    };
    TABSExprNodeField* a = fieldOf(cmp->GetOperand(0));
    TABSExprNodeField* b = fieldOf(cmp->GetOperand(1));
    Integer m = 0;
    // Sorts each pair so that List1 gets the field of AO1 and List2 the other: for "b.id = a.id"
    // with a as AO1 the two are swapped. Entries at the same place in both lists belong together.
    if (AO1->FindExprField(a->Qualifier, a->FieldName, m) < 0) std::swap(a, b);
    List1.emplace_back(a->Qualifier, a->FieldName);
    List2.emplace_back(b->Qualifier, b->FieldName);
  };
  Integer count = 0;
  bool isAnd = Root->Operator == eoAnd && dynamic_cast<TABSExprNodeBoolean*>(Root.get());
  if (!isAnd) {
    if (Root->IsJoinCondition(AO1, AO2)) {
      pairOf(Root.get());
      Root.reset();
      return 1;
    }
    return 0;
  }
  for (size_t i = 0; i < Root->Operands.size();) {
    if (Root->Operands[i]->IsJoinCondition(AO1, AO2)) {
      // The names must be copied before the condition is taken out, since the extracted node is
      // destroyed at once.
      pairOf(Root->Operands[i].get());
      Root->ExtractOperand(static_cast<Integer>(i));
      ++count;
    } else {
      ++i;
    }
  }
  if (Root->Operands.empty()) Root.reset();
  return count;
}

void TABSExpression::GetConditionNodes(std::vector<TABSConditionNode*>& Nodes) {
  // The list holds plain pointers into the tree and is valid only until a condition is moved or
  // removed.
  Nodes.clear();
  if (IsEmpty()) return;
  if (Root->Operator == eoAnd && dynamic_cast<TABSExprNodeBoolean*>(Root.get())) {
    for (auto& o : Root->Operands) Nodes.push_back(o.get());
  } else {
    Nodes.push_back(Root.get());
  }
}

void TABSExpression::CollectScanConditions(std::vector<TABSScanTerm>& Terms,
                                           const std::vector<TABSScanIndex>& Indexes, Integer OwnerId) {
  std::vector<TABSConditionNode*> nodes;
  GetConditionNodes(nodes);
  for (TABSConditionNode* n : nodes)
    for (const auto& index : Indexes)
      if (n->CanUseIndexColumn(0, false, OwnerId, index)) n->AddScanCondition(Terms, index);
}

bool TABSExpression::CanUseIndex(TABSScanTerm& Term, const TABSScanIndex& Index) {
  std::vector<TABSConditionNode*> nodes;
  GetConditionNodes(nodes);
  bool extended = false;
  bool grew = true;
  // Each pass looks for one condition for the next key column and then starts over. With an index
  // on (A, B, C) and a term on A, "C > 5 AND B = 2" first gains B and then, in the next pass, may
  // gain C.
  while (grew && Term.GetKeyFieldCount() < static_cast<Integer>(Index.Columns.size())) {
    grew = false;
    for (TABSConditionNode* n : nodes) {
      if (std::find(Term.Nodes.begin(), Term.Nodes.end(), n) != Term.Nodes.end()) continue;
      if (n->CanUseIndexColumn(Term.GetKeyFieldCount(), Term.EqualityOnly, -1, Index)) {
        // The loop relies on this call to put the node into Term.Nodes or to raise the key count;
        // otherwise the same node would be taken again without end.
        n->ExtendScanCondition(Term, Index);
        extended = grew = true;
        break;
      }
    }
  }
  return extended;
}

// Takes out the conditions that an index scan already covers. The pointers are only compared,
// never followed, and those that match are destroyed here, so the caller must not use them
// afterwards.
void TABSExpression::RemoveScanConditionNodes(const std::vector<TABSConditionNode*>& Nodes) {
  if (!Root) return;
  auto taken = [&](TABSExprNode* n) {
    return std::find(Nodes.begin(), Nodes.end(), static_cast<TABSConditionNode*>(n)) != Nodes.end();
  };
  if (taken(Root.get())) {
    Root.reset();
    return;
  }
  // A single condition that was not taken stays whole; only the operands of an AND can be removed
  // one by one without changing what the others mean.
  if (!(Root->Operator == eoAnd && dynamic_cast<TABSExprNodeBoolean*>(Root.get()))) return;
  for (size_t i = 0; i < Root->Operands.size();) {
    if (taken(Root->Operands[i].get()))
      Root->ExtractOperand(static_cast<Integer>(i));
    else
      ++i;
  }
  if (Root->Operands.empty()) Root.reset();
}
