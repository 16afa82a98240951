#pragma once
// The operator codes of the expression language, the names that messages
// print for them, and the operator routines that need no typed value: the
// LIKE matcher and the CAST size rule.
//
// The functions are pure and thread-safe and allocate nothing; a LIKE
// matcher object keeps the last pattern it took apart and serves one thread.

#include <string>
#include <string_view>

#include "engine/foundation/data_types.h"
#include "platform/rtl/types.h"

using TABSExprOperator = Byte;

// Comparisons.
constexpr TABSExprOperator eoEqual = 1, eoNotEqual = 2, eoGreater = 3, eoLess = 4,
                           eoGreaterOrEqual = 5, eoLessOrEqual = 6;
// Logical operators and predicates.
constexpr TABSExprOperator eoNot = 7, eoAnd = 8, eoOr = 9, eoIn = 10, eoNotIn = 11, eoExists = 12,
                           eoBetween = 13, eoNotBetween = 14, eoLike = 15, eoNotLike = 16,
                           eoIsNull = 17, eoIsNotNull = 18;
// Arithmetic.
constexpr TABSExprOperator eoPlus = 21, eoNegate = 22, eoMultiply = 23, eoDivide = 24;
// String functions.
constexpr TABSExprOperator eoConcat = 25, eoUpper = 26, eoLower = 27, eoTrim = 28, eoLTrim = 29,
                           eoRTrim = 30, eoLength = 31, eoPos = 32, eoSubstring = 33;
// Aggregates.
constexpr TABSExprOperator eoSum = 34, eoAvg = 35, eoMin = 36, eoMax = 37, eoCount = 38,
                           eoCountAll = 39;
// Dates, CAST and system values.
constexpr TABSExprOperator eoSysDate = 40, eoCurrentDate = 41, eoCurrentTime = 42, eoToDate = 43,
                           eoToString = 44, eoCast = 45, eoLastAutoInc = 46, eoMimeToBin = 47,
                           eoRowNum = 48;
// Mathematical functions.
constexpr TABSExprOperator eoAbs = 49, eoAcos = 50, eoAsin = 51, eoAtan = 52, eoCeil = 53,
                           eoCos = 54, eoExp = 55, eoFloor = 56, eoLog = 57, eoPower = 58,
                           eoRand = 59, eoRound = 60, eoSign = 61, eoSin = 62, eoSqr = 63,
                           eoSqrt = 64;

// The name messages print for the code; "unknown" for codes without one.
std::string_view GetOperatorName(TABSExprOperator Code);

// The comparison that reads "b op a" for "a op b" (= and <> stay).
TABSExprOperator MirrorComparison(TABSExprOperator Code);
// The comparison that holds exactly when "op" does not.
TABSExprOperator NegateComparison(TABSExprOperator Code);
// Whether the comparison result code (0 equal, 1 less, 2 greater, 3-5 with
// a NULL) satisfies the comparison operator. With ThreeValued, any NULL
// fails every operator; without it the caller has folded NULLs already.
bool ComparisonHolds(TABSExprOperator Code, Byte CompareResult, bool ThreeValued);

// SQL LIKE over whole strings: '%' matches any run of characters (also an
// empty one), '_' any one character; no escape character. Characters are
// equal when identical, or, with CaseInsensitive, when their lower-case
// forms are. Runs in O(value x pattern) time.
bool MatchLike(std::string_view Value, std::string_view Pattern, bool CaseInsensitive);
bool MatchLike(std::u16string_view Value, std::u16string_view Pattern, bool CaseInsensitive);

// MatchLike of ANSI strings for the many values one node tests against the
// same pattern: the pattern is taken apart when it differs from the last
// one, and a pattern that is a text with '%' at its end, at its start, at
// both or nowhere (and no '_') is matched by comparing that text in place.
class TABSLikeMatcher {
 public:
  bool Match(std::string_view Value, std::string_view Pattern, bool CaseInsensitive);

 private:
  enum class TShape { General, Exact, Prefix, Suffix, Contains };
  void TakeApart(std::string_view Pattern);
  std::string FPattern;
  bool FKnown = false;
  TShape FShape = TShape::General;
  std::string_view FText;  // the text between the '%'s, within FPattern
};

// The size of CAST(x AS <string type>) without a size, by the operand's
// engine type; raises 30466 "Unsupported data type '%s'" for other types.
Integer GetCastToStringSize(TABSAdvancedFieldType OperandType, Integer OperandSize);

