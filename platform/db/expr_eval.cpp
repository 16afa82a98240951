/*
 * Computes the value of a parsed filter tree for one record by walking it depth-first.
 * EvaluateExpr builds a short-lived evaluator whose Eval picks a handler by node kind; the
 * handlers call Eval again for their operands, and field nodes get their values from the caller's
 * reader. Null travels up through arithmetic and functions, while comparisons turn it into False.
 * ExprAccepts is the second step, turning the root's value into a yes or no for the record.
 */
#include "platform/db/expr_eval.h"

#include "platform/db/db_error.h"
#include "platform/db/mask.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/text_case.h"

namespace db {

namespace {

bool IsBlank(const Variant& v) { return VarIsNull(v) || VarIsEmpty(v); }

class Evaluator {
 public:
  Evaluator(const TExprFieldReader& read, const TExprErrorRaiser& raise) : read_(read), raise_(raise) {}

  Variant Eval(const TExprNode& n) {
    switch (n.Kind) {
      case nodeUNARY: return EvalUnary(n);
      case nodeBINARY: return EvalBinary(n);
      case nodeCOMPARE: return EvalCompare(n);
      case nodeFIELD:
        if (n.Operator != coFIELD2) Fail(Format("Unknown operator (%d)", {static_cast<int>(n.Operator)}));
        return read_(n);
      case nodeCONST: return EvalConst(n);
      case nodeFUNC: return EvalFunc(n);
      case nodeLISTELEM: return EvalList(n);
      default: Fail(Format("iClass Out of range (%d)", {static_cast<int>(n.Kind)}));
    }
  }

 private:
  // The caller's raiser goes first and may throw its own exception. If it is absent or returns,
  // DatabaseError raises instead, so evaluation cannot go on past an error.
  [[noreturn]] void Fail(const std::string& msg) {
    if (raise_) raise_(msg);
    DatabaseError(msg);
  }

  Variant EvalUnary(const TExprNode& n) {
    const Variant a = Eval(*n.Args.at(0));
    // The blank tests have to come before the Null check below, since they must answer True or
    // False for a Null operand.
    if (n.Operator == coISBLANK) return Variant(IsBlank(a));
    if (n.Operator == coNOTBLANK) return Variant(!IsBlank(a));
    if (VarIsNull(a)) return Null();
    switch (n.Operator) {
      case coMINUS: return -a;
      case coNOT: return Variant(!a.AsBoolean());
      case coUPPER: return Variant(AnsiUpperCase(VarToStr(a)));
      case coLOWER: return Variant(AnsiLowerCase(VarToStr(a)));
      default: return Null();
    }
  }

  static bool Relation(TCANOperator op, const Variant& a, const Variant& b) {
    TVariantRelationship r;
    try {
      r = VarCompareValue(a, b);
    } catch (const Exception&) {
      // When the comparison itself raises, the values count as unequal: coNE gives True and the
      // other five relations give False.
      r = vrNotEqual;
    }
    switch (op) {
      case coEQ: return r == vrEqual;
      case coNE: return r != vrEqual;
      case coGT: return r == vrGreaterThan;
      case coLT: return r == vrLessThan;
      case coGE: return r == vrGreaterThan || r == vrEqual;
      case coLE: return r == vrLessThan || r == vrEqual;
      default: return false;
    }
  }

  Variant EvalBinary(const TExprNode& n) {
    // Both sides are evaluated before the operator is looked at, so AND and OR do not
    // short-circuit: an error on the right is raised even if the left alone would decide.
    const Variant a = Eval(*n.Args.at(0));
    const Variant b = Eval(*n.Args.at(1));
    switch (n.Operator) {
      case coEQ: case coNE: case coGT: case coLT: case coGE: case coLE:
        if (IsBlank(a) || IsBlank(b)) return Variant(false);
        return Variant(Relation(n.Operator, a, b));
      case coAND:
        if (VarIsNull(a) || VarIsNull(b)) return Variant(false);
        return Variant(VarAnd(a, b).AsBoolean());
      case coOR:
        if (VarIsNull(a) || VarIsNull(b)) return Variant(false);
        return Variant(VarOr(a, b).AsBoolean());
      case coADD: case coSUB: case coMUL: case coDIV: case coMOD: case coREM:
        if (VarIsNull(a) || VarIsNull(b)) return Null();
        switch (n.Operator) {
          case coADD: return a + b;
          case coSUB: return a - b;
          case coMUL: return a * b;
          case coDIV: return a / b;
          default: return VarMod(a, b);
        }
      case coLIKE:
        if (IsBlank(a) || IsBlank(b)) return Variant(false);
        return Variant(MatchesMask(VarToStr(a), VarToStr(b)));
      case coIN: {
        if (IsBlank(a)) return Variant(false);
        // EvalList delivers an array, except that a lone non-Null element arrives as plain text
        // and is handled after this block. Null elements are skipped: 5 IN (3, NULL, 5) passes
        // over 3 and Null and matches on the third.
        if (VarIsArray(b)) {
          for (Integer i = VarArrayLowBound(b, 1); i <= VarArrayHighBound(b, 1); ++i) {
            const Variant e = VarArrayGet(b, i);
            if (VarIsEmpty(e)) break;
            if (!VarIsNull(e) && Relation(coEQ, a, e)) return Variant(true);
          }
          return Variant(false);
        }
        return Variant(!IsBlank(b) && Relation(coEQ, a, b));
      }
      default:
        Fail(Format("Operator not supported (%d).", {static_cast<int>(n.Operator)}));
    }
  }

  Variant EvalCompare(const TExprNode& n) {
    const Variant a = Eval(*n.Args.at(0));
    const Variant b = Eval(*n.Args.at(1));
    if (IsBlank(a) || IsBlank(b)) return Variant(false);
    AnsiString x = VarToStr(a);
    AnsiString y = VarToStr(b);
    if (n.CaseInsensitive) {
      x = AnsiUpperCase(x);
      y = AnsiUpperCase(y);
    }
    if (n.Operator == coLIKE) return Variant(MatchesMask(x, y));
    // A length of 0 means whole texts are compared. For the constant 'ABC*' the parser leaves ABC
    // and 3, so a field holding ABCDEF is cut to ABC and matches, while AB stays AB and does not.
    if (n.PartialLength > 0) {
      const auto len = static_cast<std::size_t>(n.PartialLength);
      if (x.size() > len) x.resize(len);
      if (y.size() > len) y.resize(len);
    }
    switch (n.Operator) {
      case coEQ: return Variant(x == y);
      case coNE: return Variant(x != y);
      default: Fail(Format("Operator not supported (%d).", {static_cast<int>(n.Operator)}));
    }
  }

  Variant EvalConst(const TExprNode& n) {
    if (n.Operator != coCONST2) Fail(Format("Unknown operator (%d)", {static_cast<int>(n.Operator)}));
    switch (n.DataType) {
      case ftUnknown:
        if (VarIsNull(n.Value)) return n.Value;
        break;
      case ftString: case ftFixedChar: case ftSmallint: case ftWord: case ftInteger: case ftAutoInc:
      case ftBoolean: case ftFloat: case ftCurrency: case ftBCD: case ftDate: case ftTime:
      case ftDateTime: case ftWideString: case ftGuid: case ftTimeStamp: case ftLargeint:
      case ftFMTBcd:
        return n.Value;
      default:
        break;
    }
    Fail(Format("Unknown fieldtype (%d)", {static_cast<int>(n.DataType)}));
  }

  Variant EvalList(const TExprNode& n) {
    std::vector<Variant> items;
    for (const auto& arg : n.Args) {
      const Variant v = Eval(*arg);
      if (VarIsArray(v)) {
        for (Integer i = VarArrayLowBound(v, 1); i <= VarArrayHighBound(v, 1); ++i) {
          const Variant e = VarArrayGet(v, i);
          if (VarIsEmpty(e)) break;
          items.push_back(e);
        }
      } else {
        items.push_back(v);
      }
    }
    // A single value is returned as text, which the IN branch of EvalBinary allows for. A lone
    // Null stays in an array, so IN (NULL) finds nothing to match and gives False.
    if (items.size() == 1 && !VarIsNull(items[0])) return Variant(VarToStr(items[0]));
    return VarArrayOf(items);
  }

  // Strips bytes up to and including the blank, thus tabs and line breaks too. The unsigned casts
  // matter: with a signed char, letters from 0x80 up would be negative and be stripped as well.
  static AnsiString TrimChars(const AnsiString& s, bool left, bool right) {
    std::size_t b = 0, e = s.size();
    if (left)
      while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    if (right)
      while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
  }

  Variant EvalFunc(const TExprNode& n) {
    if (n.Operator != coFUNC2) Fail(Format("Unknown operator (%d)", {static_cast<int>(n.Operator)}));
    const std::string& name = n.FuncName;
    if (name == "GETDATE") return VarFromDateTime(Now());
    Variant arg;
    std::vector<Variant> list;
    // The parser stores at most one operand: a single argument directly, several wrapped in a list
    // node. Either way list ends up holding the values and arg the first of them.
    if (!n.Args.empty()) {
      // The list node is evaluated element by element: a one-element list
      // collapses to text, which functions do not want.
      const TExprNode& a = *n.Args[0];
      if (a.Kind == nodeLISTELEM) {
        for (const auto& e : a.Args) list.push_back(Eval(*e));
        for (const Variant& v : list)
          if (VarIsNull(v)) return Null();
      } else {
        arg = Eval(a);
        if (VarIsNull(arg)) return Null();
        list.push_back(arg);
      }
    }
    if (!list.empty()) arg = list[0];
    auto need = [&](std::size_t count) {
      if (list.size() < count) Fail(Format("Invalid function name %s", {name}));
    };
    // The parser turns UPPER and LOWER with one argument into unary nodes, so from its trees only
    // calls with another argument count get here.
    if (name == "UPPER" || name == "LOWER") {
      need(1);
      return Variant(name == "UPPER" ? UpperCase(VarToStr(arg)) : LowerCase(VarToStr(arg)));
    }
    if (name == "TRIM" || name == "TRIMLEFT" || name == "TRIMRIGHT") {
      need(1);
      return Variant(TrimChars(VarToStr(arg), name != "TRIMRIGHT", name != "TRIMLEFT"));
    }
    if (name == "SUBSTRING") {
      need(2);
      const AnsiString text = VarToStr(list[0]);
      Integer start = list[1].AsInteger();
      Integer count = list.size() > 2 ? list[2].AsInteger() : 0;
      // A count of 0 is treated as missing. It is then taken from after a comma in the second
      // argument's text, or else set to the text length, which reaches the end from any start:
      // SUBSTRING('ABCDEF', 3) asks for 6 characters from C and gets CDEF.
      if (count == 0) {
        const AnsiString startText = VarToStr(list[1]);
        const auto comma = startText.find(',');
        if (comma != AnsiString::npos) count = Variant(startText.substr(comma + 1)).AsInteger();
        else count = static_cast<Integer>(text.size());
      }
      // Positions count from 1. A start below 1 is moved to 1 without shortening the count. The
      // test for a start past the end must precede substr, which throws for an offset beyond the
      // text.
      if (start < 1) start = 1;
      if (count < 0 || static_cast<std::size_t>(start) > text.size()) return Variant(AnsiString());
      return Variant(text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count)));
    }
    if (name == "YEAR" || name == "MONTH" || name == "DAY") {
      need(1);
      Word y, m, d;
      DecodeDate(arg.AsDateTime(), y, m, d);
      return Variant(static_cast<short>(name == "YEAR" ? y : name == "MONTH" ? m : d));
    }
    if (name == "HOUR" || name == "MINUTE" || name == "SECOND") {
      need(1);
      Word h, mi, s, ms;
      DecodeTime(arg.AsDateTime(), h, mi, s, ms);
      return Variant(static_cast<short>(name == "HOUR" ? h : name == "MINUTE" ? mi : s));
    }
    if (name == "DATE" || name == "TIME") {
      need(1);
      if (list.size() >= 2) {
        // Works on a copy, so the format applies to this call only and the shared settings stay as
        // they are.
        TFormatSettings fs = FormatSettings();
        if (name == "DATE") fs.ShortDateFormat = VarToStr(list[1]);
        else fs.LongTimeFormat = VarToStr(list[1]);
        const AnsiString text = VarToStr(list[0]);
        return VarFromDateTime(name == "DATE" ? StrToDate(text, fs) : StrToTime(text, fs));
      }
      // A date-time is a day number with the time as its fraction. For 36526.75, DATE gives the
      // integer 36526 and TIME the fraction 0.75, which is 18:00.
      const double v = arg.AsDateTime();
      if (name == "DATE") return Variant(static_cast<Integer>(Trunc(v)));
      return VarFromDateTime(Frac(v));
    }
    Fail(Format("Invalid function name %s", {name}));
  }

  const TExprFieldReader& read_;
  const TExprErrorRaiser& raise_;
};

}  // namespace

Variant EvaluateExpr(const TExprNode& Node, const TExprFieldReader& ReadField, const TExprErrorRaiser& RaiseError) {
  Evaluator e(ReadField, RaiseError);
  return e.Eval(Node);
}

bool ExprAccepts(const Variant& RootValue) {
  if (IsBlank(RootValue)) return false;
  // A root value that cannot be read as a boolean rejects the record instead of raising. Errors
  // met while evaluating the tree are not caught here; they have already left EvaluateExpr.
  try {
    return RootValue.AsBoolean();
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace db
