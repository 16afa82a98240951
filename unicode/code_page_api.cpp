/*
 * Converts text between UTF-16 and Windows-1250 or UTF-8 under the calling rules of the two
 * Windows functions. Each function checks its arguments, works out the input length, checks the
 * flags its code page allows and converts into a temporary string. Deliver then applies the
 * output-buffer rules that both share. Failures record their reason through os::Fail and return 0.
 */
#include "unicode/code_page_api.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/rtl/code_page.h"
#include "platform/rtl/text_case.h"

namespace unicode {

bool IsAnsiCodePage(UINT CodePage) {
  return CodePage == CP_ACP || CodePage == CP_THREAD_ACP || CodePage == 1250;
}

}  // namespace unicode

namespace {

// Copies the converted text out by the API's buffer rules.
template <class C>
int Deliver(const std::basic_string<C>& text, C* out, int outSize) {
  const int n = static_cast<int>(text.size());
  // The length query comes before the pointer check, so a null buffer is fine when outSize is 0.
  if (outSize == 0) return n;
  if (out == nullptr || outSize < n) {
    os::Fail(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Exactly n characters are copied and no terminator is added; the output ends in a zero only if
  // the input included one.
  if (n > 0) std::memcpy(out, text.data(), static_cast<std::size_t>(n) * sizeof(C));
  return n;
}

// True when a UTF-8 text is well-formed (the decoder has no U+FFFD of its
// own making).
bool WellFormedUtf8(std::string_view s) {
  // An ill-formed sequence decodes to U+FFFD, which encodes as EF BF BD and so differs from the
  // input: "a\xC3" comes back as "a\xEF\xBF\xBD". A U+FFFD really present in the input survives
  // the round trip and passes.
  const WideString w = Utf8ToWide(s);
  return WideToUtf8(w) == s;
}

}  // namespace

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, const char* lpMultiByteStr, int cbMultiByte,
                        char16_t* lpWideCharStr, int cchWideChar) {
  if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0) {
    os::Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With an explicit length, zeros inside the input are converted like other characters; only -1
  // stops at the first one.
  const std::string_view in(lpMultiByteStr, cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1
                                                              : static_cast<std::size_t>(cbMultiByte));
  WideString out;
  if (unicode::IsAnsiCodePage(CodePage)) {
    // Both permitted flags are accepted without changing the result.
    if (dwFlags & ~(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) {
      os::Fail(ERROR_INVALID_FLAGS);
      return 0;
    }
    out = AnsiToWide(in);  // every byte has a character
  } else if (CodePage == CP_UTF8) {
    if (dwFlags & ~MB_ERR_INVALID_CHARS) {
      os::Fail(ERROR_INVALID_FLAGS);
      return 0;
    }
    if ((dwFlags & MB_ERR_INVALID_CHARS) && !WellFormedUtf8(in)) {
      os::Fail(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
    out = Utf8ToWide(in);
  } else {
    os::Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Deliver(out, lpWideCharStr, cchWideChar);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, const char16_t* lpWideCharStr, int cchWideChar,
                        char* lpMultiByteStr, int cbMultiByte, const char* lpDefaultChar,
                        BOOL* lpUsedDefaultChar) {
  if (lpWideCharStr == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0) {
    os::Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::size_t len = 0;
  if (cchWideChar == -1) {
    while (lpWideCharStr[len] != 0) ++len;
    ++len;
  } else {
    len = static_cast<std::size_t>(cchWideChar);
  }
  const std::u16string_view in(lpWideCharStr, len);
  std::string out;
  if (unicode::IsAnsiCodePage(CodePage)) {
    if (dwFlags & ~WC_NO_BEST_FIT_CHARS) {
      os::Fail(ERROR_INVALID_FLAGS);
      return 0;
    }
    bool usedDefault = false;
    // Only the first byte of lpDefaultChar is used.
    out = rtl::WideToCp1250(in, !(dwFlags & WC_NO_BEST_FIT_CHARS), lpDefaultChar ? *lpDefaultChar : '?',
                            &usedDefault);
    // Set before Deliver runs, so a length query or a too-short buffer reports it as well.
    if (lpUsedDefaultChar) *lpUsedDefaultChar = usedDefault ? 1 : 0;
  } else if (CodePage == CP_UTF8) {
    if (dwFlags != 0 || lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr) {
      // When both the flags and the default-character arguments are wrong, the flags decide the
      // error code.
      os::Fail(dwFlags != 0 ? ERROR_INVALID_FLAGS : ERROR_INVALID_PARAMETER);
      return 0;
    }
    out = WideToUtf8(in);
  } else {
    os::Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Deliver(out, lpMultiByteStr, cbMultiByte);
}
