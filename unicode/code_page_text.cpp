/*
 * Converts whole strings by choosing a converter from the code page: UTF-7 and UTF-8 have their
 * own, the rest go through the Windows-style API in two calls. The first call asks for the length
 * and the second fills a string of exactly that size.
 */
#include "unicode/code_page_text.h"

#include <climits>

#include "platform/rtl/code_page.h"
#include "platform/rtl/format.h"
#include "unicode/code_page_api.h"
#include "unicode/tnt_exceptions.h"
#include "unicode/utf7.h"
#include "unicode/wide_platform.h"

namespace {

[[noreturn]] void Unsupported(Cardinal CodePage) {
  throw ETntGeneralError(Format("Code page %d is not supported", {static_cast<Int64>(CodePage)}));
}

// The API takes lengths as int, so longer texts must be refused before the casts.
void CheckLength(std::size_t n) {
  if (n > static_cast<std::size_t>(INT_MAX)) throw ETntGeneralError("Text too long to convert");
}

}  // namespace

WideString CodePageToWide(std::string_view S, Cardinal CodePage) {
  // The API fails on a zero length, which would be reported below as an unsupported code page.
  if (S.empty()) return {};
  if (CodePage == CP_UTF7) return Utf7ToWide(S);
  if (CodePage == CP_UTF8) return Utf8ToWide(S);
  CheckLength(S.size());
  const int n = MultiByteToWideChar(CodePage, 0, S.data(), static_cast<int>(S.size()), nullptr, 0);
  // The input is not empty here, so 0 can only mean failure.
  if (n == 0) Unsupported(CodePage);
  WideString out(static_cast<std::size_t>(n), u'\0');
  MultiByteToWideChar(CodePage, 0, S.data(), static_cast<int>(S.size()), out.data(), n);
  return out;
}

AnsiString WideToCodePage(std::u16string_view W, Cardinal CodePage) {
  if (W.empty()) return {};
  if (CodePage == CP_UTF7) return WideToUtf7(W);
  if (CodePage == CP_UTF8) return WideToUtf8(W);
  CheckLength(W.size());
  const int n =
      WideCharToMultiByte(CodePage, 0, W.data(), static_cast<int>(W.size()), nullptr, 0, nullptr, nullptr);
  if (n == 0) Unsupported(CodePage);
  // n may differ from W.size(): u"x\U0001F600y" has four units but gives the three bytes "x?y" in
  // 1250.
  AnsiString out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CodePage, 0, W.data(), static_cast<int>(W.size()), out.data(), n, nullptr, nullptr);
  return out;
}

WideString AnsiToWideSystem(std::string_view S) { return CodePageToWide(S, SystemCodePage); }
AnsiString WideToAnsiSystem(std::u16string_view W) { return WideToCodePage(W, SystemCodePage); }
