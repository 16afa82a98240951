/*
 * Turns filter text into an expression tree in one pass with one token of lookahead. The
 * TExprParser constructors do the whole job: a lexer cuts the text into tokens, and a
 * recursive-descent parser has a method for each precedence level, the loosest calling the next
 * tighter one down to single operands. Field names are checked against the caller's map during
 * parsing, and text constants are converted to suit the field they face, so this work is not
 * repeated for each record.
 */
#include "platform/db/expr_parser.h"

#include "platform/db/dataset.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/text_case.h"

namespace {

constexpr const char* SExprTermination = "Filter expression incorrectly terminated";
constexpr const char* SExprStringError = "Unterminated string constant";
constexpr const char* SExprNameError = "Unterminated field name";
constexpr const char* SExprInvalidChar = "Invalid filter expression character: '%s'";
constexpr const char* SExprExpected = "Expression expected but %s found";
constexpr const char* SExprNoRParen = "')' expected but %s found";
constexpr const char* SExprNoLParen = "'(' expected but %s found";
constexpr const char* SExprNoNull = "NULL expected but %s found";

// QuotedName is kept apart from Name so that a field written as [Not] or "In" is never taken for a
// keyword or a function.
enum class Tok { End, Name, QuotedName, String, Number, LParen, RParen, Comma, Op };

struct Token {
  Tok kind = Tok::End;
  std::string text;  // names, strings, numbers, operator spelling
};

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  Token Next() {
    while (pos_ < s_.size() && static_cast<unsigned char>(s_[pos_]) <= ' ') ++pos_;
    Token t;
    if (pos_ >= s_.size()) return t;
    const char c = s_[pos_];
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up count as letters, so accented names need no quoting. The unsigned copy is
    // needed because plain char may be signed and would then compare as negative.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || u >= 0x80) {
      std::size_t j = pos_;
      while (j < s_.size()) {
        const char d = s_[j];
        const auto du = static_cast<unsigned char>(d);
        if ((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z') || (d >= '0' && d <= '9') || d == '_' ||
            d == '.' || du >= 0x80)
          ++j;
        else
          break;
      }
      t.kind = Tok::Name;
      t.text = std::string(s_.substr(pos_, j - pos_));
      pos_ = j;
      return t;
    }
    if (c >= '0' && c <= '9') {
      std::size_t j = pos_;
      while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') ++j;
      // The point belongs to the number only if a digit follows. In 12.x the token is 12, and the
      // point then fails as an invalid character.
      if (j + 1 < s_.size() && s_[j] == '.' && s_[j + 1] >= '0' && s_[j + 1] <= '9') {
        ++j;
        while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') ++j;
      }
      // The exponent is scanned with a second index and accepted only once a digit is seen, so 2e3
      // is one number while 2em gives the number 2 and the name em.
      if (j < s_.size() && (s_[j] == 'e' || s_[j] == 'E')) {
        std::size_t k = j + 1;
        if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
        if (k < s_.size() && s_[k] >= '0' && s_[k] <= '9') {
          while (k < s_.size() && s_[k] >= '0' && s_[k] <= '9') ++k;
          j = k;
        }
      }
      t.kind = Tok::Number;
      t.text = std::string(s_.substr(pos_, j - pos_));
      pos_ = j;
      return t;
    }
    if (c == '\'') {
      std::string v;
      std::size_t j = pos_ + 1;
      for (;;) {
        if (j >= s_.size()) DatabaseError(SExprStringError);
        // Two quotes in a row stand for one: 'it''s' yields it's. A single quote ends the string,
        // and running out of text before it is an error.
        if (s_[j] == '\'') {
          if (j + 1 < s_.size() && s_[j + 1] == '\'') {
            v.push_back('\'');
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        v.push_back(s_[j++]);
      }
      t.kind = Tok::String;
      t.text = v;
      pos_ = j;
      return t;
    }
    if (c == '[' || c == '"') {
      const char close = c == '[' ? ']' : '"';
      const std::size_t end = s_.find(close, pos_ + 1);
      if (end == std::string_view::npos) DatabaseError(SExprNameError);
      t.kind = Tok::QuotedName;
      t.text = std::string(s_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = end + 1;
      return t;
    }
    // Steps past the character first, so that the cases for < and > can look at the next one. The
    // two parts of <= must touch; with a blank between them they become two operators and parsing
    // fails.
    ++pos_;
    switch (c) {
      case '(': t.kind = Tok::LParen; t.text = "("; return t;
      case ')': t.kind = Tok::RParen; t.text = ")"; return t;
      case ',': t.kind = Tok::Comma; t.text = ","; return t;
      case '=': case '+': case '-': case '*': case '/':
        t.kind = Tok::Op;
        t.text = std::string(1, c);
        return t;
      case '<':
        t.kind = Tok::Op;
        if (pos_ < s_.size() && (s_[pos_] == '>' || s_[pos_] == '=')) t.text = std::string("<") + s_[pos_++];
        else t.text = "<";
        return t;
      case '>':
        t.kind = Tok::Op;
        if (pos_ < s_.size() && s_[pos_] == '=') t.text = std::string(">") + s_[pos_++];
        else t.text = ">";
        return t;
      default:
        DatabaseErrorFmt(SExprInvalidChar, {std::string(1, c)});
    }
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

bool IsTextType(TFieldType t) {
  return t == ftString || t == ftFixedChar || t == ftWideString || t == ftMemo || t == ftFmtMemo ||
         t == ftGuid;
}

bool IsNumberType(TFieldType t) {
  return t == ftSmallint || t == ftInteger || t == ftWord || t == ftAutoInc || t == ftLargeint ||
         t == ftFloat || t == ftCurrency || t == ftBCD || t == ftFMTBcd;
}

// Each grammar method starts with cur_ on the first token of its construct and leaves it on the
// first token after it. New methods must keep to this, or their callers misread what follows.
class Parser {
 public:
  Parser(std::string_view text, const TExprParser::TFieldTypeMap& map, TFilterOptions options)
      : lex_(text), map_(map), options_(options) {
    Advance();
  }

  std::unique_ptr<TExprNode> ParseAll() {
    auto root = OrExpr();
    // The grammar methods stop at the first token they cannot use, so leftovers must be caught
    // here: a = 1 2 parses as a = 1 and fails on the 2.
    if (cur_.kind != Tok::End) DatabaseError(SExprTermination);
    return root;
  }

 private:
  using Node = std::unique_ptr<TExprNode>;

  void Advance() { cur_ = lex_.Next(); }
  bool IsKeyword(const char* k) const { return cur_.kind == Tok::Name && SameText(cur_.text, k); }
  bool IsOp(const char* op) const { return cur_.kind == Tok::Op && cur_.text == op; }
  std::string Describe() const { return cur_.kind == Tok::End ? "end of expression" : "'" + cur_.text + "'"; }

  static Node Make(TNodeClass kind, TCANOperator op) {
    auto n = std::make_unique<TExprNode>();
    n->Kind = kind;
    n->Operator = op;
    return n;
  }
  static Node Unary(TCANOperator op, Node a) {
    auto n = Make(nodeUNARY, op);
    n->Args.push_back(std::move(a));
    return n;
  }
  static Node Binary(TCANOperator op, Node a, Node b) {
    auto n = Make(nodeBINARY, op);
    n->Args.push_back(std::move(a));
    n->Args.push_back(std::move(b));
    return n;
  }

  Node OrExpr() {
    Node left = AndExpr();
    while (IsKeyword("OR")) {
      Advance();
      left = Binary(coOR, std::move(left), AndExpr());
    }
    return left;
  }

  Node AndExpr() {
    Node left = NotExpr();
    while (IsKeyword("AND")) {
      Advance();
      left = Binary(coAND, std::move(left), NotExpr());
    }
    return left;
  }

  // NOT sits above the comparisons, so NOT a = 1 negates the whole comparison and not the field a.
  Node NotExpr() {
    if (IsKeyword("NOT")) {
      Advance();
      return Unary(coNOT, NotExpr());
    }
    return Compare();
  }

  Node Compare() {
    // At most one comparison is taken per call. In a = b = c the second = stays unread and
    // ParseAll rejects it; parentheses are needed to compare a result.
    Node left = Sum();
    if (IsKeyword("IS")) {
      Advance();
      bool negate = false;
      if (IsKeyword("NOT")) {
        negate = true;
        Advance();
      }
      if (!IsKeyword("NULL")) DatabaseErrorFmt(SExprNoNull, {Describe()});
      Advance();
      return Unary(negate ? coNOTBLANK : coISBLANK, std::move(left));
    }
    bool negate = false;
    if (IsKeyword("NOT")) {
      negate = true;
      Advance();
      if (!IsKeyword("LIKE") && !IsKeyword("IN")) DatabaseErrorFmt(SExprExpected, {Describe()});
    }
    if (IsKeyword("LIKE")) {
      Advance();
      Node right = Sum();
      Node n = Comparison(coLIKE, std::move(left), std::move(right));
      // The explicit move is required, as the conditional would otherwise copy a unique_ptr. With
      // a Null field LIKE gives False, so NOT LIKE accepts the record; NOT IN does the same.
      return negate ? Unary(coNOT, std::move(n)) : std::move(n);
    }
    if (IsKeyword("IN")) {
      Advance();
      if (cur_.kind != Tok::LParen) DatabaseErrorFmt(SExprNoLParen, {Describe()});
      Advance();
      auto list = Make(nodeLISTELEM, coLISTELEM2);
      for (;;) {
        Node item = OrExpr();
        // Must run before left is moved into the node below. Each element is converted on its own,
        // and an empty list has already failed in OrExpr.
        TypeConstantFor(*left, *item);
        list->Args.push_back(std::move(item));
        if (cur_.kind == Tok::Comma) {
          Advance();
          continue;
        }
        if (cur_.kind != Tok::RParen) DatabaseErrorFmt(SExprNoRParen, {Describe()});
        Advance();
        break;
      }
      Node n = Binary(coIN, std::move(left), std::move(list));
      return negate ? Unary(coNOT, std::move(n)) : std::move(n);
    }
    TCANOperator op = coNOTDEFINED;
    if (IsOp("=")) op = coEQ;
    else if (IsOp("<>")) op = coNE;
    else if (IsOp("<")) op = coLT;
    else if (IsOp(">")) op = coGT;
    else if (IsOp("<=")) op = coLE;
    else if (IsOp(">=")) op = coGE;
    if (op == coNOTDEFINED) return left;
    Advance();
    Node right = Sum();
    return Comparison(op, std::move(left), std::move(right));
  }

  static bool IsNullConst(const TExprNode& n) { return n.Kind == nodeCONST && VarIsNull(n.Value); }

  Node Comparison(TCANOperator op, Node left, Node right) {
    // Equality with NULL has to become a blank test, because EvalBinary answers False whenever a
    // side is Null. If both sides are NULL the left is tested, so NULL = NULL is True. The
    // ordering relations are not rewritten and give False.
    if ((op == coEQ || op == coNE) && (IsNullConst(*right) || IsNullConst(*left))) {
      Node operand = IsNullConst(*right) ? std::move(left) : std::move(right);
      return Unary(op == coEQ ? coISBLANK : coNOTBLANK, std::move(operand));
    }
    TypeConstantFor(*left, *right);
    TypeConstantFor(*right, *left);
    // Text field against text constant: case and partial options.
    const TExprNode* field = left->Kind == nodeFIELD ? left.get() : right->Kind == nodeFIELD ? right.get() : nullptr;
    TExprNode* constant = left->Kind == nodeCONST ? left.get() : right->Kind == nodeCONST ? right.get() : nullptr;
    // Only a bare field facing a bare constant qualifies. UPPER(name) = 'x' is a unary node
    // against a constant, so it stays binary and ignores the case and partial options.
    if ((op == coEQ || op == coNE || op == coLIKE) && field && constant && IsTextType(field->DataType) &&
        constant->DataType == ftString) {
      // 0 means no prefix match, a positive value its length in bytes, and -1 a lone asterisk.
      // 'AB*' becomes AB with 2; 'A**' loses just the last asterisk and becomes A* with 2.
      Integer partial = 0;
      if (op != coLIKE && !(options_ & foNoPartialCompare)) {
        AnsiString s = constant->Value.AsString();
        if (!s.empty() && s.back() == '*') {
          s.pop_back();
          partial = static_cast<Integer>(s.size());
          constant->Value = Variant(s);
          // "*" alone matches every non-null value: a zero-length prefix.
          if (partial == 0) partial = -1;
        }
      }
      const bool caseIns = (options_ & foCaseInsensitive) != 0;
      if (caseIns || partial != 0) {
        auto n = Make(nodeCOMPARE, op);
        n->CaseInsensitive = caseIns;
        n->PartialLength = partial < 0 ? 0 : partial;
        if (partial < 0) {
          // Compare empty prefixes: every non-null text equals "".
          n->PartialLength = 0;
          // EvalCompare reads a length of 0 as no cut, so a lone asterisk cannot be left to it.
          // The node becomes a blank test on the field instead: = asks for not blank and <> for
          // blank. LIKE never sets partial and so cannot get here.
          n->Operator = op == coEQ ? coNOTBLANK : coISBLANK;
          n->Kind = nodeUNARY;
          n->Args.push_back(left->Kind == nodeFIELD ? std::move(left) : std::move(right));
          return n;
        }
        n->Args.push_back(std::move(left));
        n->Args.push_back(std::move(right));
        return n;
      }
    }
    return Binary(op, std::move(left), std::move(right));
  }

  // A string constant facing a field of a date or number type takes that
  // type.
  static void TypeConstantFor(const TExprNode& field, TExprNode& constant) {
    // Text that does not read as the field's type is left as a string without an error, and
    // evaluation then compares the unconverted value.
    if (field.Kind != nodeFIELD || constant.Kind != nodeCONST || constant.DataType != ftString) return;
    const AnsiString s = constant.Value.AsString();
    TDateTime dt = 0;
    switch (field.DataType) {
      case ftDate:
        if (TryStrToDate(s, dt)) {
          constant.Value = VarFromDateTime(dt);
          constant.DataType = ftDate;
        }
        return;
      case ftTime:
        if (TryStrToTime(s, dt)) {
          constant.Value = VarFromDateTime(dt);
          constant.DataType = ftTime;
        }
        return;
      case ftDateTime:
      case ftTimeStamp:
        if (TryStrToDateTime(s, dt)) {
          constant.Value = VarFromDateTime(dt);
          constant.DataType = ftDateTime;
        }
        return;
      default:
        if (IsNumberType(field.DataType)) {
          Extended v = 0;
          // The default separator is tried first and the point second, so where the locale uses a
          // comma both '1,5' and '1.5' give 1.5. The result is a double even for integer fields.
          if (TryStrToFloat(s, v) || TryStrToFloat(s, v, '.')) {
            constant.Value = Variant(static_cast<double>(v));
            constant.DataType = ftFloat;
          }
        }
        return;
    }
  }

  Node Sum() {
    // The loop makes chains lean left: 10 - 4 - 3 is built as (10 - 4) - 3 and gives 3. Taking the
    // right side with Sum instead of Product would give 9.
    Node left = Product();
    for (;;) {
      if (IsOp("+")) {
        Advance();
        left = Binary(coADD, std::move(left), Product());
      } else if (IsOp("-")) {
        Advance();
        left = Binary(coSUB, std::move(left), Product());
      } else {
        return left;
      }
    }
  }

  Node Product() {
    Node left = UnaryExpr();
    for (;;) {
      if (IsOp("*")) {
        Advance();
        left = Binary(coMUL, std::move(left), UnaryExpr());
      } else if (IsOp("/")) {
        Advance();
        left = Binary(coDIV, std::move(left), UnaryExpr());
      } else if (IsKeyword("MOD")) {
        Advance();
        left = Binary(coMOD, std::move(left), UnaryExpr());
      } else {
        return left;
      }
    }
  }

  Node UnaryExpr() {
    if (IsOp("-")) {
      Advance();
      return Unary(coMINUS, UnaryExpr());
    }
    if (IsOp("+")) {
      Advance();
      return UnaryExpr();
    }
    return Primary();
  }

  Node Constant(const Variant& v, TFieldType type) {
    auto n = Make(nodeCONST, coCONST2);
    n->Value = v;
    n->DataType = type;
    return n;
  }

  Node Field(std::string name) {
    TFieldType type = ftUnknown;
    AnsiString spelled = name;
    // The map may replace spelled with the field's own spelling, which goes into the node, while
    // the error quotes the name as typed. Without a map every name fails.
    if (!map_ || !map_(spelled, type)) DatabaseErrorFmt(db::SFieldNotFound, {name});
    auto n = Make(nodeFIELD, coFIELD2);
    n->FieldName = spelled;
    n->DataType = type;
    return n;
  }

  Node Primary() {
    switch (cur_.kind) {
      case Tok::Number: {
        const std::string text = cur_.text;
        Advance();
        Int64 i = 0;
        // The smallest fitting type wins: 12 is ftInteger, 3000000000 is ftLargeint, and digits
        // beyond the signed 64-bit range fall through to ftFloat, as do 1.0 and 1e3. The sign is
        // not part of the literal, so -2147483648 is a negated ftLargeint.
        if (text.find_first_of(".eE") == std::string::npos && TryStrToInt64(text, i)) {
          if (i >= INT32_MIN && i <= INT32_MAX) return Constant(Variant(static_cast<int>(i)), ftInteger);
          return Constant(Variant(static_cast<long long>(i)), ftLargeint);
        }
        double d = 0;
        if (!TryStrToFloat(text, d, '.')) DatabaseErrorFmt(SExprExpected, {"'" + text + "'"});
        return Constant(Variant(d), ftFloat);
      }
      case Tok::String: {
        const std::string text = cur_.text;
        Advance();
        return Constant(Variant(text), ftString);
      }
      case Tok::QuotedName: {
        const std::string name = cur_.text;
        Advance();
        return Field(name);
      }
      case Tok::LParen: {
        Advance();
        Node inner = OrExpr();
        if (cur_.kind != Tok::RParen) DatabaseErrorFmt(SExprNoRParen, {Describe()});
        Advance();
        return inner;
      }
      case Tok::Name: {
        const std::string name = cur_.text;
        // These words are tested before the field map, so a field called Null or True can be
        // reached only in brackets or double quotes.
        if (SameText(name, "NULL")) {
          Advance();
          return Constant(Null(), ftUnknown);
        }
        if (SameText(name, "TRUE") || SameText(name, "FALSE")) {
          Advance();
          return Constant(Variant(SameText(name, "TRUE")), ftBoolean);
        }
        Advance();
        if (cur_.kind == Tok::LParen) return Function(name);
        return Field(name);
      }
      default:
        DatabaseErrorFmt(SExprExpected, {Describe()});
    }
  }

  Node Function(const std::string& name) {
    Advance();  // "("
    std::vector<Node> args;
    if (cur_.kind != Tok::RParen) {
      for (;;) {
        args.push_back(OrExpr());
        if (cur_.kind == Tok::Comma) {
          Advance();
          continue;
        }
        break;
      }
    }
    if (cur_.kind != Tok::RParen) DatabaseErrorFmt(SExprNoRParen, {Describe()});
    Advance();
    // EvalFunc compares names exactly and in capitals, so the name has to be upper-cased here.
    const std::string upper = UpperCase(name);
    if ((upper == "UPPER" || upper == "LOWER") && args.size() == 1)
      return Unary(upper == "UPPER" ? coUPPER : coLOWER, std::move(args[0]));
    auto n = Make(nodeFUNC, coFUNC2);
    n->FuncName = upper;
    // EvalFunc looks at the first operand only, hence the list node for several arguments:
    // SUBSTRING(a, 1, 3) has one operand, a list of three.
    if (args.size() == 1) {
      n->Args.push_back(std::move(args[0]));
    } else if (args.size() > 1) {
      auto list = Make(nodeLISTELEM, coLISTELEM2);
      for (auto& a : args) list->Args.push_back(std::move(a));
      n->Args.push_back(std::move(list));
    }
    return n;
  }

  Lexer lex_;
  const TExprParser::TFieldTypeMap& map_;
  TFilterOptions options_;
  Token cur_;
};

}  // namespace

TExprParser::TExprParser(std::string_view Text, TFieldTypeMap FieldTypes, TFilterOptions Options)
    : FText(Text), FOptions(Options) {
  // The parser is a local that views FText and refers to FieldTypes, and both outlive it; only the
  // nodes are kept. An error throws out of the constructor, so a finished object has a tree.
  Parser p(FText, FieldTypes, Options);
  FRoot = p.ParseAll();
}

TExprParser::TExprParser(TDataSet* DataSet, std::string_view Text, TFilterOptions Options)
    : TExprParser(
          Text,
          [DataSet](AnsiString& Name, TFieldType& Type) {
            // The lambda keeps a bare dataset pointer, which is used only during parsing because
            // the map is not stored. With no dataset every field name is reported as not found.
            TField* f = DataSet ? DataSet->FindField(Name) : nullptr;
            if (!f) return false;
            Name = f->GetFieldName();
            Type = f->GetDataType();
            return true;
          },
          Options) {}
