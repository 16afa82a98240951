/*
 * Splits a URL into its parts, and offers the result through the Windows call InternetCrackUrlA.
 * CrackUrl cuts the text at its delimiters first and only then decodes or escapes the pieces. The
 * Windows call runs it twice, once for the parts as written and once with the caller's flags,
 * because a caller may want either pointers into the URL or converted copies. No state is kept
 * between calls.
 */
#include "platform/net/url_crack.h"

#include <cstring>

namespace net {

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The caller must have checked the character with IsHex; anything else gives a meaningless number.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Folds ASCII letters only, so the result does not depend on the locale.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool IsSchemeChar(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  if (first) return false;
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

std::optional<TUrlParts> Failed(DWORD* Error, DWORD code) {
  if (Error) *Error = code;
  return std::nullopt;
}

}  // namespace

std::string EscapeUrlText(std::string_view Text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(Text[i]);
    bool escape = c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c) != nullptr;
    // A "%" that already starts a valid sequence is kept, so escaped text is not escaped twice:
    // "%41" stays, while "100%" becomes "100%25".
    if (c == '%') escape = !(i + 2 < Text.size() && IsHex(Text[i + 1]) && IsHex(Text[i + 2]));
    if (c == 0) escape = true;  // strchr matches the terminator
    if (escape) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Makes a single pass and does not look again at what it produced: "%2541" gives "%41", not "A". A
// "%" without two hex digits after it is copied as it stands.
std::string DecodeUrlText(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '%' && i + 2 < Text.size() && IsHex(Text[i + 1]) && IsHex(Text[i + 2])) {
      out += static_cast<char>(HexValue(Text[i + 1]) * 16 + HexValue(Text[i + 2]));
      i += 2;
    } else {
      out += Text[i];
    }
  }
  return out;
}

// An unlisted scheme is not an error here; CrackUrl goes on with it, with port 0 unless the URL
// names one.
INTERNET_SCHEME SchemeKindOf(std::string_view Scheme) {
  static const struct {
    const char* Name;
    INTERNET_SCHEME Kind;
  } kSchemes[] = {{"http", INTERNET_SCHEME_HTTP},     {"https", INTERNET_SCHEME_HTTPS},
                  {"ftp", INTERNET_SCHEME_FTP},       {"gopher", INTERNET_SCHEME_GOPHER},
                  {"file", INTERNET_SCHEME_FILE},     {"news", INTERNET_SCHEME_NEWS},
                  {"mailto", INTERNET_SCHEME_MAILTO}};
  for (const auto& s : kSchemes) {
    if (EqualsIgnoreCase(Scheme, s.Name)) return s.Kind;
  }
  return INTERNET_SCHEME_UNKNOWN;
}

INTERNET_PORT DefaultPortOf(INTERNET_SCHEME Kind) {
  switch (Kind) {
    case INTERNET_SCHEME_HTTP: return INTERNET_DEFAULT_HTTP_PORT;
    case INTERNET_SCHEME_HTTPS: return INTERNET_DEFAULT_HTTPS_PORT;
    case INTERNET_SCHEME_FTP: return INTERNET_DEFAULT_FTP_PORT;
    case INTERNET_SCHEME_GOPHER: return INTERNET_DEFAULT_GOPHER_PORT;
    default: return 0;
  }
}

std::optional<TUrlParts> CrackUrl(std::string_view Url, bool Escape, bool Decode, DWORD* Error) {
  TUrlParts parts;
  size_t colon = Url.find(':');
  if (colon == std::string_view::npos || colon == 0) return Failed(Error, ERROR_INTERNET_UNRECOGNIZED_SCHEME);
  for (size_t i = 0; i < colon; ++i) {
    if (!IsSchemeChar(Url[i], i == 0)) return Failed(Error, ERROR_INTERNET_UNRECOGNIZED_SCHEME);
  }
  parts.Scheme = std::string(Url.substr(0, colon));
  parts.SchemeKind = SchemeKindOf(parts.Scheme);
  parts.Port = DefaultPortOf(parts.SchemeKind);
  std::string_view rest = Url.substr(colon + 1);

  // Without "//" there is no authority, and the rest goes to the path and extra information:
  // "mailto:a@b" gives the path "a@b" and an empty host.
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    size_t authorityEnd = rest.find_first_of("/?#");
    if (authorityEnd == std::string_view::npos) authorityEnd = rest.size();
    std::string_view authority = rest.substr(0, authorityEnd);
    rest.remove_prefix(authorityEnd);

    // The last "@" ends the user information, so a password may contain one: "u:p@q@h" gives
    // password "p@q" and host "h". The first ":" then parts user from password.
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      std::string_view userInfo = authority.substr(0, at);
      authority.remove_prefix(at + 1);
      size_t sep = userInfo.find(':');
      parts.UserName = std::string(userInfo.substr(0, sep));
      if (sep != std::string_view::npos) parts.Password = std::string(userInfo.substr(sep + 1));
    }

    std::string_view host = authority;
    std::string_view port;
    // An IPv6 literal has colons of its own, so the port is looked for only after the "]":
    // "[::1]:8080" gives host "::1" and port 8080.
    if (!authority.empty() && authority[0] == '[') {
      size_t close = authority.find(']');
      if (close == std::string_view::npos) return Failed(Error, ERROR_INTERNET_INVALID_URL);
      host = authority.substr(1, close - 1);
      std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return Failed(Error, ERROR_INTERNET_INVALID_URL);
        port = after.substr(1);
      }
    } else {
      size_t sep = authority.find(':');
      if (sep != std::string_view::npos) {
        host = authority.substr(0, sep);
        port = authority.substr(sep + 1);
      }
    }
    if (!port.empty()) {
      uint32_t value = 0;
      for (char c : port) {
        if (c < '0' || c > '9') return Failed(Error, ERROR_INTERNET_INVALID_URL);
        value = value * 10 + static_cast<uint32_t>(c - '0');
        // Checked after each digit, so the value cannot overflow: it is at most 65535 before a
        // step and 655359 after it.
        if (value > 65535) return Failed(Error, ERROR_INTERNET_INVALID_URL);
      }
      parts.Port = static_cast<INTERNET_PORT>(value);
    }
    parts.HostName = std::string(host);
    bool needsHost = parts.SchemeKind == INTERNET_SCHEME_HTTP || parts.SchemeKind == INTERNET_SCHEME_HTTPS ||
                     parts.SchemeKind == INTERNET_SCHEME_FTP || parts.SchemeKind == INTERNET_SCHEME_GOPHER;
    if (needsHost && parts.HostName.empty()) return Failed(Error, ERROR_INTERNET_INVALID_URL);
  }

  // "/a?b#c" gives path "/a" and extra information "?b#c"; the delimiter stays with the extra
  // information.
  size_t extra = rest.find_first_of("?#");
  if (extra == std::string_view::npos) extra = rest.size();
  parts.UrlPath = std::string(rest.substr(0, extra));
  parts.ExtraInfo = std::string(rest.substr(extra));

  // Decoding waits until the parts are cut, or an encoded delimiter would move the boundaries:
  // "/a%3Fb" stays one path and becomes "/a?b". When both flags are set, decoding wins.
  if (Decode) {
    for (std::string* s : {&parts.HostName, &parts.UserName, &parts.Password, &parts.UrlPath, &parts.ExtraInfo})
      *s = DecodeUrlText(*s);
  } else if (Escape) {
    parts.UrlPath = EscapeUrlText(parts.UrlPath);
    parts.ExtraInfo = EscapeUrlText(parts.ExtraInfo);
  }
  return parts;
}

TUrlComponentBuffers::TUrlComponentBuffers() {
  // The length handed over is the whole array, terminator included, so the 33 bytes for the scheme
  // hold at most 32 characters.
  auto give = [](LPSTR& Part, DWORD& Length, char* Buffer, std::size_t Size) {
    Part = Buffer;
    Length = static_cast<DWORD>(Size);
  };
  give(Parts.lpszScheme, Parts.dwSchemeLength, Scheme, sizeof Scheme);
  give(Parts.lpszHostName, Parts.dwHostNameLength, HostName, sizeof HostName);
  give(Parts.lpszUserName, Parts.dwUserNameLength, UserName, sizeof UserName);
  give(Parts.lpszPassword, Parts.dwPasswordLength, Password, sizeof Password);
  give(Parts.lpszUrlPath, Parts.dwUrlPathLength, UrlPath, sizeof UrlPath);
  give(Parts.lpszExtraInfo, Parts.dwExtraInfoLength, ExtraInfo, sizeof ExtraInfo);
}

}  // namespace net

namespace {

// Hands one component to the caller as InternetCrackUrlA does: copied into the
// caller's buffer, or pointed into the URL as written (escaping and decoding
// need a buffer).
bool PutComponent(const std::string& value, const std::string& raw, size_t rawOffset, LPSTR* buffer,
                  DWORD* length, LPCSTR url) {
  // A null buffer with length 0 means the caller does not want this part.
  if (*buffer == nullptr && *length == 0) return true;
  // A null buffer with a non-zero length asks for a pointer. It leads into the caller's own URL,
  // so it lives only as long as that string, and the part's end is marked by the length, not by a
  // terminator.
  if (*buffer == nullptr) {
    *buffer = const_cast<LPSTR>(url + rawOffset);
    *length = static_cast<DWORD>(raw.size());
    return true;
  }
  // The terminator needs room too: "http" in a 4-byte buffer fails and reports 5. On success the
  // reported length leaves the terminator out, here 4.
  if (static_cast<size_t>(*length) <= value.size()) {
    *length = static_cast<DWORD>(value.size() + 1);
    return false;
  }
  std::memcpy(*buffer, value.data(), value.size());
  (*buffer)[value.size()] = '\0';
  *length = static_cast<DWORD>(value.size());
  return true;
}

}  // namespace

BOOL InternetCrackUrlA(LPCSTR lpszUrl, DWORD dwUrlLength, DWORD dwFlags, LPURL_COMPONENTSA lpUrlComponents) {
  if (lpszUrl == nullptr || lpUrlComponents == nullptr) return os::Fail(ERROR_INVALID_PARAMETER);
  // Length 0 means the URL is null-terminated; otherwise only that many bytes are read.
  std::string_view url(lpszUrl, dwUrlLength == 0 ? std::strlen(lpszUrl) : dwUrlLength);
  DWORD error = 0;
  // The flags act only after all checks have passed, so once this pass succeeds the second one
  // does too, and its result is used without a test.
  std::optional<net::TUrlParts> raw = net::CrackUrl(url, false, false, &error);
  if (!raw) return os::Fail(error);
  std::optional<net::TUrlParts> parts =
      net::CrackUrl(url, (dwFlags & ICU_ESCAPE) != 0, (dwFlags & ICU_DECODE) != 0, &error);

  // Where each part stands in the URL, for callers that ask for pointers.
  // The parts follow one another, so searching forward finds them.
  auto offsetOf = [&](const std::string& value, size_t from) {
    // An empty part takes the starting position, so the next search still has a place to begin.
    // The raw parts are searched for, since a converted one may not occur in the URL.
    size_t at = value.empty() ? std::string_view::npos : url.find(value, from);
    return at == std::string_view::npos ? from : at;
  };
  size_t userAt = offsetOf(raw->UserName, raw->Scheme.size());
  size_t passwordAt = offsetOf(raw->Password, userAt + raw->UserName.size());
  size_t hostAt = offsetOf(raw->HostName, passwordAt + raw->Password.size());
  size_t pathAt = offsetOf(raw->UrlPath, hostAt + raw->HostName.size());
  size_t extraAt = offsetOf(raw->ExtraInfo, pathAt + raw->UrlPath.size());

  URL_COMPONENTSA& uc = *lpUrlComponents;
  bool ok = true;
  // "&=" does not short-circuit, so one failed call reports the needed size of every buffer that
  // is too small. Parts that did fit have been written by then, but the scheme kind and port are
  // set only on success.
  ok &= PutComponent(parts->Scheme, raw->Scheme, 0, &uc.lpszScheme, &uc.dwSchemeLength, lpszUrl);
  ok &= PutComponent(parts->HostName, raw->HostName, hostAt, &uc.lpszHostName, &uc.dwHostNameLength, lpszUrl);
  ok &= PutComponent(parts->UserName, raw->UserName, userAt, &uc.lpszUserName, &uc.dwUserNameLength, lpszUrl);
  ok &= PutComponent(parts->Password, raw->Password, passwordAt, &uc.lpszPassword, &uc.dwPasswordLength, lpszUrl);
  ok &= PutComponent(parts->UrlPath, raw->UrlPath, pathAt, &uc.lpszUrlPath, &uc.dwUrlPathLength, lpszUrl);
  ok &= PutComponent(parts->ExtraInfo, raw->ExtraInfo, extraAt, &uc.lpszExtraInfo, &uc.dwExtraInfoLength, lpszUrl);
  if (!ok) return os::Fail(ERROR_INSUFFICIENT_BUFFER);
  uc.nScheme = parts->SchemeKind;
  uc.nPort = parts->Port;
  SetLastError(ERROR_SUCCESS);
  return 1;
}
