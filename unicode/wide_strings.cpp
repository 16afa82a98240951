/*
 * Searches, upper-cases and splits wide strings and converts their line breaks. The case-blind
 * functions compare upper-cased copies; the path split builds on the delimiter search. Line-break
 * length and text come from one walk with different receivers, so the two cannot disagree.
 */
#include "unicode/wide_strings.h"

#include "unicode/code_page_api.h"
#include "unicode/tnt_windows.h"

WideString Tnt_WideUpperCase(std::u16string_view S) {
  WideString out(S);
  if (!out.empty()) Tnt_CharUpperBuffW(out.data(), static_cast<Cardinal>(out.size()));
  return out;
}

Integer WideTextPos(std::u16string_view SubStr, std::u16string_view S) {
  if (SubStr.empty()) return 0;
  // Upper-casing in place keeps the length, so an index in the copy is one in S as well.
  const auto pos = Tnt_WideUpperCase(S).find(Tnt_WideUpperCase(SubStr));
  return pos == WideString::npos ? 0 : static_cast<Integer>(pos) + 1;
}

Integer WideLastDelimiter(std::u16string_view Delimiters, std::u16string_view S) {
  for (std::size_t i = S.size(); i > 0; --i)
    if (Delimiters.find(S[i - 1]) != std::u16string_view::npos) return static_cast<Integer>(i);
  return 0;
}

WideString WideExtractFileName(std::u16string_view FileName) {
  // The 1-based index of the delimiter is the 0-based index of the character behind it:
  // "C:texty.abs" gives 2, and 0 keeps the whole name.
  const Integer i = WideLastDelimiter(u"\\/:", FileName);
  return WideString(FileName.substr(static_cast<std::size_t>(i)));
}

bool IsWideCharMappableToAnsi(char16_t WC) {
  BOOL usedDefault = 0;
  char buf[4];
  const int n = WideCharToMultiByte(SystemCodePage, 0, &WC, 1, buf, sizeof buf, nullptr, &usedDefault);
  return n > 0 && !usedDefault;
}

bool IsRichText(std::u16string_view Text) {
  // Both marks have five characters; substr shortens the count for a shorter text, which then
  // compares unequal.
  const WideString upper = Tnt_WideUpperCase(Text.substr(0, 5));
  return upper == u"{\\RTF" || upper == u"{URTF";
}

namespace {

// Calls Emit(ch) for every character of the result.
template <class Emit>
void WalkBreaks(std::u16string_view Text, TTntTextLineBreakStyle Style, Emit emit) {
  auto brk = [&] {
    if (Style == tlbsCRLF) {
      emit(u'\r');
      emit(u'\n');
    } else {
      emit(Style == tlbsLF ? u'\n' : u'\r');
    }
  };
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    if (c == u'\r') {
      // Skips the LF so the pair makes one break; the bound keeps a CR at the very end from
      // reading past the text.
      if (i + 1 < Text.size() && Text[i + 1] == u'\n') ++i;
      brk();
    } else if (c == u'\n' || c == 0x2028) {
      brk();
    } else {
      emit(c);
    }
  }
}

}  // namespace

std::size_t AdjustWideLineBreaksLength(std::u16string_view Text, TTntTextLineBreakStyle Style) {
  std::size_t n = 0;
  WalkBreaks(Text, Style, [&](char16_t) { ++n; });
  return n;
}

WideString AdjustWideLineBreaks(std::u16string_view Text, TTntTextLineBreakStyle Style) {
  WideString out;
  // Counts first so the second walk needs no reallocation.
  out.reserve(AdjustWideLineBreaksLength(Text, Style));
  WalkBreaks(Text, Style, [&](char16_t c) { out.push_back(c); });
  return out;
}
