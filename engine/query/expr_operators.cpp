/*
 * Maps operator codes to names and related comparisons through a constant table and switches, and
 * matches LIKE patterns. Both MatchLike overloads run the Match template, which remembers a single
 * return point instead of recursing. TABSLikeMatcher stands in front of it for narrow strings:
 * TakeApart classifies a pattern once, later calls with the same pattern compare text directly,
 * and only case-insensitive calls and General patterns go on to MatchLike. The CAST size rule is a
 * separate switch that throws for types it does not list.
 */
#include "engine/query/expr_operators.h"

#include <array>

#include "engine/foundation/abs_exception.h"
#include "platform/rtl/text_case.h"

namespace {

constexpr std::string_view Unknown = "unknown";

constexpr std::array<std::string_view, 65> MakeNames() {
  std::array<std::string_view, 65> n{};
  // Filled first so that codes without an entry below, such as eoIn (10) or the gap at 19, read as
  // unknown and not as an empty view.
  for (auto& s : n) s = Unknown;
  n[eoEqual] = "=";
  n[eoNotEqual] = "<>";
  n[eoGreater] = ">";
  n[eoLess] = "<";
  n[eoGreaterOrEqual] = ">=";
  n[eoLessOrEqual] = "<=";
  n[eoNot] = "NOT";
  n[eoAnd] = "AND";
  n[eoOr] = "OR";
  n[eoLike] = "LIKE";
  n[eoNotLike] = "NOT LIKE";
  n[eoIsNull] = "IS NULL";
  n[eoIsNotNull] = "IS NOT NULL";
  n[eoPlus] = "+";
  n[eoNegate] = "-";
  n[eoMultiply] = "*";
  n[eoDivide] = "/";
  n[eoConcat] = "||";
  n[eoUpper] = "UPPER";
  n[eoLower] = "LOWER";
  n[eoTrim] = "TRIM";
  n[eoLTrim] = "LTRIM";
  n[eoRTrim] = "RTRIM";
  n[eoSum] = "SUM";
  n[eoAvg] = "AVG";
  n[eoMin] = "MIN";
  n[eoMax] = "MAX";
  n[eoCount] = "COUNT";
  n[eoCountAll] = "COUNT(*)";
  return n;
}

constexpr std::array<std::string_view, 65> OperatorNames = MakeNames();

inline char16_t Fold(char16_t c) { return rtl::WideCharLower(c); }
// The cast to uint8_t hands over bytes from 0x80 up as positive numbers even where char is signed:
// 0xC8 goes in as 200, not as -56.
inline char Fold(char c) { return static_cast<char>(rtl::AnsiCharLower(static_cast<uint8_t>(c))); }

template <class Ch>
bool SameChar(Ch a, Ch b, bool CaseInsensitive) {
  return a == b || (CaseInsensitive && Fold(a) == Fold(b));
}

// Iterative matching: on a mismatch, return to the last '%' and let it
// swallow one more character. Each '%' restarts the search, so the work is
// bounded by value length x pattern length.
template <class Ch>
bool Match(std::basic_string_view<Ch> v, std::basic_string_view<Ch> p, bool CaseInsensitive) {
  size_t vi = 0, pi = 0;
  size_t starP = std::basic_string_view<Ch>::npos, starV = 0;
  while (vi < v.size()) {
    // The pattern's '%' is tested before equality. Otherwise a '%' in the value would match it as
    // a plain character, and no return point would be recorded.
    if (pi < p.size() && p[pi] == Ch('%')) {
      starP = pi++;
      starV = vi;
    } else if (pi < p.size() && (p[pi] == Ch('_') || SameChar(p[pi], v[vi], CaseInsensitive))) {
      ++pi;
      ++vi;
    } else if (starP != std::basic_string_view<Ch>::npos) {
      // Value aab with pattern %ab: the first a matches, then b meets the second a. starV moves
      // from 0 to 1, the pattern goes back to its a, and the rest, ab, matches. Only the latest
      // '%' needs remembering, because an earlier one swallowing more could not help the text
      // after it.
      pi = starP + 1;
      vi = ++starV;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == Ch('%')) ++pi;
  // The value is used up, so what is left of the pattern may only be '%', which can match nothing.
  // An empty value thus matches %% but not _.
  return pi == p.size();
}

}  // namespace

std::string_view GetOperatorName(TABSExprOperator Code) {
  // A code is a byte and can reach 255, while the table ends at eoSqrt (64), so the bound is
  // checked before indexing.
  return Code < OperatorNames.size() ? OperatorNames[Code] : Unknown;
}

TABSExprOperator MirrorComparison(TABSExprOperator Code) {
  // Swapping operands turns 1 < x into x > 1. Codes that are not comparisons also come back
  // unchanged.
  switch (Code) {
    case eoGreater: return eoLess;
    case eoLess: return eoGreater;
    case eoGreaterOrEqual: return eoLessOrEqual;
    case eoLessOrEqual: return eoGreaterOrEqual;
    default: return Code;
  }
}

TABSExprOperator NegateComparison(TABSExprOperator Code) {
  // Complementary only for the result codes 0 to 2. With a NULL, ComparisonHolds is false for an
  // operator and for its negation alike.
  switch (Code) {
    case eoEqual: return eoNotEqual;
    case eoNotEqual: return eoEqual;
    case eoGreater: return eoLessOrEqual;
    case eoLessOrEqual: return eoGreater;
    case eoLess: return eoGreaterOrEqual;
    case eoGreaterOrEqual: return eoLess;
    default: return Code;
  }
}

bool ComparisonHolds(TABSExprOperator Code, Byte R, bool ThreeValued) {
  if (R > 2) return false;  // a NULL on either side: never true
  switch (Code) {
    case eoEqual: return R == 0;
    case eoNotEqual: return ThreeValued ? (R == 1 || R == 2) : R != 0;
    case eoGreater: return R == 2;
    case eoLess: return R == 1;
    case eoGreaterOrEqual: return R == 0 || R == 2;
    case eoLessOrEqual: return R == 0 || R == 1;
    default: return false;
  }
}

bool MatchLike(std::string_view Value, std::string_view Pattern, bool CaseInsensitive) {
  return Match<char>(Value, Pattern, CaseInsensitive);
}

bool MatchLike(std::u16string_view Value, std::u16string_view Pattern, bool CaseInsensitive) {
  return Match<char16_t>(Value, Pattern, CaseInsensitive);
}

void TABSLikeMatcher::TakeApart(std::string_view Pattern) {
  // The copy comes first because FText is a view into FPattern. It stays valid until the next
  // pattern is assigned, whatever the caller does with its own string.
  FPattern.assign(Pattern);
  FKnown = true;
  std::string_view p = FPattern;
  size_t lead = 0, trail = 0;
  while (lead < p.size() && p[lead] == '%') ++lead;
  while (trail < p.size() - lead && p[p.size() - 1 - trail] == '%') ++trail;
  // The trailing count stops at the leading run, so no '%' is counted twice: %% gives lead 2,
  // trail 0 and an empty text, a Suffix that fits every value. %ab% gives the text ab and becomes
  // Contains.
  FText = p.substr(lead, p.size() - lead - trail);
  // A wildcard left inside the text, as in a%b or a_%, rules out a plain comparison.
  if (FText.find_first_of("%_") != std::string_view::npos)
    FShape = TShape::General;
  else if (lead == 0)
    FShape = trail == 0 ? TShape::Exact : TShape::Prefix;
  else
    FShape = trail == 0 ? TShape::Suffix : TShape::Contains;
}

bool TABSLikeMatcher::Match(std::string_view Value, std::string_view Pattern, bool CaseInsensitive) {
  // The shortcuts compare bytes exactly, so case-insensitive calls bypass them and leave the
  // remembered pattern as it is.
  if (CaseInsensitive) return MatchLike(Value, Pattern, true);
  // FKnown makes the first call take even an empty pattern apart, which would otherwise equal the
  // initial FPattern.
  if (!FKnown || Pattern != FPattern) TakeApart(Pattern);
  switch (FShape) {
    case TShape::Exact: return Value == FText;
    case TShape::Prefix: return Value.substr(0, FText.size()) == FText;
    // The length check must come first: for a shorter value the unsigned subtraction would wrap
    // and substr would throw. The Prefix case needs none, since substr cuts its count to what is
    // there.
    case TShape::Suffix: return Value.size() >= FText.size() && Value.substr(Value.size() - FText.size()) == FText;
    case TShape::Contains: return Value.find(FText) != std::string_view::npos;
    default: return MatchLike(Value, Pattern, false);
  }
}

Integer GetCastToStringSize(TABSAdvancedFieldType T, Integer OperandSize) {
  // The integer sizes leave room for the longest decimal text with its sign: 11 characters hold
  // -2147483648 and 20 hold -9223372036854775808. OperandSize counts only for the string and
  // binary types in the first group.
  switch (T) {
    case aftChar: case aftString: case aftWideChar: case aftWideString: case aftBytes:
    case aftVarBytes: case aftBlob: case aftGraphic:
      return OperandSize;
    case aftShortInt: case aftAutoIncShortInt: return 4;
    case aftSmallInt: case aftAutoIncSmallInt: return 6;
    case aftInteger: case aftAutoInc: case aftAutoIncInteger: return 11;
    case aftLargeInt: case aftAutoIncLargeInt: return 20;
    case aftByte: case aftAutoIncByte: return 3;
    case aftWord: case aftAutoIncWord: case aftLogical: return 5;
    case aftCardinal: case aftAutoIncCardinal: return 10;
    case aftSingle: case aftFloat: case aftExtended: case aftDate: case aftTime: case aftDateTime:
    case aftTimeStamp:
      return 26;
    case aftCurrency: return 21;
    case aftMemo: case aftFormattedMemo: case aftWideMemo: return 4096;
    case aftGuid: return 38;
    default:
      throw EABSException(30466, "Unsupported data type '%s'", {AdvancedTypeToName(T)});
  }
}

