/*
 * Provides byte-wise string helpers whose case-insensitive parts share one set of 256-entry
 * tables, filled from the system's locale functions on first use. ReplaceString searches through
 * the upper-case table, while FindTextFrom uses the lower-case and reversed-case ones. The
 * splitting and joining helpers work on string lists and compare bytes exactly, without the
 * tables.
 */
#include "controls/base/util/string_utils.h"

#include <array>
#include <cstring>

#include "platform/rtl/text_case.h"

namespace {

constexpr Cardinal LOCALE_USER_DEFAULT = 0x0400;

struct TCaseTables {
  std::array<Word, 256> Type{};
  std::array<char, 256> Lower{}, Upper{}, Toggle{};

  TCaseTables() {
    char all[256];
    for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
    // If the classification fails, the zeroed types leave Toggle mapping every byte to itself,
    // while Lower and Upper are still filled.
    if (!GetStringTypeExA(LOCALE_USER_DEFAULT, CT_CTYPE1, all, 256, Type.data())) Type.fill(0);
    std::memcpy(Lower.data(), all, 256);
    std::memcpy(Upper.data(), all, 256);
    CharLowerBuffA(Lower.data(), 256);
    CharUpperBuffA(Upper.data(), 256);
    // Needs Type, Lower and Upper complete, as each entry picks from one of them.
    for (int i = 0; i < 256; ++i) {
      if (Type[i] & C1_UPPER) Toggle[i] = Lower[i];
      else if (Type[i] & C1_LOWER) Toggle[i] = Upper[i];
      else Toggle[i] = all[i];
    }
  }
};

const TCaseTables& Tables() {
  static const TCaseTables tables;
  return tables;
}

// Plain char may be signed, so a byte such as 0xE1 would otherwise become a negative table index.
unsigned char U(char c) { return static_cast<unsigned char>(c); }

// Position of Search in S from `from`, or npos.
std::size_t Find(std::string_view S, std::string_view Search, std::size_t from, bool ignoreCase) {
  if (!ignoreCase) return S.find(Search, from);
  const TCaseTables& t = Tables();
  if (Search.size() > S.size()) return std::string_view::npos;
  for (std::size_t i = from; i + Search.size() <= S.size(); ++i) {
    std::size_t j = 0;
    while (j < Search.size() && t.Upper[U(S[i + j])] == t.Upper[U(Search[j])]) ++j;
    if (j == Search.size()) return i;
  }
  return std::string_view::npos;
}

}  // namespace

char CharLowerMap(char C) { return Tables().Lower[U(C)]; }
char CharUpperMap(char C) { return Tables().Upper[U(C)]; }
char CharToggleCaseMap(char C) { return Tables().Toggle[U(C)]; }
Word CharTypeMap(char C) { return Tables().Type[U(C)]; }

void ReplaceString(AnsiString& S, std::string_view Search, std::string_view Replace, TReplaceFlags Flags) {
  if (Search.empty()) {
    if (!S.empty()) throw EJclError("Search string cannot be blank");
    S.assign(Replace);
    return;
  }
  const bool all = Flags.Contains(rfReplaceAll);
  const bool ignoreCase = Flags.Contains(rfIgnoreCase);
  std::size_t at = Find(S, Search, 0, ignoreCase);
  if (at == std::string_view::npos) return;
  AnsiString result;
  result.reserve(S.size());
  std::size_t copied = 0;
  // Matches are sought in the untouched S and the search resumes behind each one, so inserted text
  // is never searched again: replacing every "aa" in "aaa" by "a" gives "aa". S is overwritten
  // only at the end, so Search and Replace may be views into it.
  while (at != std::string_view::npos) {
    result.append(S, copied, at - copied);
    result.append(Replace);
    copied = at + Search.size();
    if (!all) break;
    at = Find(S, Search, copied, ignoreCase);
  }
  result.append(S, copied, AnsiString::npos);
  S = std::move(result);
}

Cardinal StringLength(const char* P) { return P ? static_cast<Cardinal>(std::strlen(P)) : 0; }

void CutAtZero(AnsiString& S) {
  const std::size_t zero = S.find('\0');
  if (zero != AnsiString::npos) S.resize(zero);
}

Integer CountChar(std::string_view S, char C) {
  Integer n = 0;
  for (char c : S) n += c == C;
  return n;
}

Integer FindTextFrom(std::string_view SubStr, std::string_view S, Integer Index) {
  if (SubStr.empty() || S.empty() || Index < 1) return 0;
  const std::size_t start = static_cast<std::size_t>(Index) - 1;
  // The first test must come first: it keeps the unsigned subtraction in the second from wrapping.
  if (start >= S.size() || SubStr.size() > S.size() - start) return 0;
  const TCaseTables& t = Tables();
  const char first = t.Lower[U(SubStr[0])];
  for (std::size_t i = start; i + SubStr.size() <= S.size(); ++i) {
    if (t.Lower[U(S[i])] != first) continue;
    std::size_t j = 1;
    for (; j < SubStr.size(); ++j) {
      const char a = S[i + j], b = SubStr[j];
      // Checking equality first settles bytes without a case counterpart; otherwise the byte must
      // be the reversed case of the one sought.
      if (a != b && a != t.Toggle[U(b)]) break;
    }
    // Converts back to a 1-based position: "B" in "abab" from Index 3 is found at offset 3 and
    // returned as 4.
    if (j == SubStr.size()) return static_cast<Integer>(i + 1);
  }
  return 0;
}

AnsiString LeftPart(std::string_view S, Integer N) {
  if (N < 1) return "";
  return AnsiString(S.substr(0, static_cast<std::size_t>(N)));
}

AnsiString RestFrom(std::string_view S, Integer N) {
  const std::size_t from = N < 1 ? 0 : static_cast<std::size_t>(N) - 1;
  if (from >= S.size()) return "";
  return AnsiString(S.substr(from));
}

void SplitToStrings(std::string_view S, std::string_view Separator, TStrings& List, bool AllowEmpty) {
  // The update bracket must be closed on both ways out, hence the catch that calls EndUpdate and
  // rethrows.
  List.BeginUpdate();
  try {
    List.Clear();
    if (Separator.empty()) {
      if (!S.empty()) List.Add(AnsiString(S));
    } else {
      std::size_t from = 0;
      // For "a,,b," split at "," the pieces are a and b, or a, an empty one and b with AllowEmpty.
      // The last separator leaves from at the end of S, so no piece follows it.
      for (std::size_t at; (at = S.find(Separator, from)) != std::string_view::npos;) {
        if (AllowEmpty || at > from) List.Add(AnsiString(S.substr(from, at - from)));
        from = at + Separator.size();
      }
      if (from < S.size()) List.Add(AnsiString(S.substr(from)));
    }
  } catch (...) {
    List.EndUpdate();
    throw;
  }
  List.EndUpdate();
}

AnsiString JoinStrings(const TStrings& List, std::string_view Separator, bool AllowEmpty) {
  AnsiString result;
  // Tracks whether an item has been written, which an empty result cannot tell: with AllowEmpty,
  // an empty item followed by "a" must give ",a".
  bool any = false;
  for (Integer i = 0; i < List.Count(); ++i) {
    const AnsiString item = List[i];
    if (item.empty() && !AllowEmpty) continue;
    if (any) result.append(Separator);
    result += item;
    any = true;
  }
  return result;
}
