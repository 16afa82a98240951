#pragma once
// Splitting a URL into the parts InternetCrackUrlA reports:
//   scheme ":" ["//" [user [":" password] "@"] host [":" port]] [path] [extra]
// where the extra information starts at the first "?" or "#". Stateless.

#include <optional>
#include <string>
#include <string_view>

#include "platform/net/wininet.h"

namespace net {

struct TUrlParts {
  std::string Scheme;
  INTERNET_SCHEME SchemeKind = INTERNET_SCHEME_UNKNOWN;
  std::string HostName;  // IPv6 literals without their brackets
  INTERNET_PORT Port = 0;  // the scheme's port when the URL names none (0 if it has none)
  std::string UserName;
  std::string Password;
  std::string UrlPath;
  std::string ExtraInfo;
};

// The parts of Url, or the Windows error number (ERROR_INTERNET_UNRECOGNIZED_SCHEME
// without a scheme, ERROR_INTERNET_INVALID_URL for a bad port or a missing
// host) in *Error. Escape percent-encodes, in the path and the extra
// information, the bytes that may not stand in a URL; Decode replaces %xx
// sequences by their bytes in every part. Only one of them applies.
std::optional<TUrlParts> CrackUrl(std::string_view Url, bool Escape, bool Decode, DWORD* Error);

// Percent-encodes control bytes, blank, bytes from 0x7F up, the characters
// " < > \ ^ ` { | } and a "%" that does not start a %xx sequence.
std::string EscapeUrlText(std::string_view Text);
std::string DecodeUrlText(std::string_view Text);

INTERNET_SCHEME SchemeKindOf(std::string_view Scheme);
INTERNET_PORT DefaultPortOf(INTERNET_SCHEME Kind);

// Buffers for every part InternetCrackUrlA copies out, sized as the upgrader
// cracks its URLs, with Parts pointing at them. A part longer than its buffer
// fails the call (ERROR_INSUFFICIENT_BUFFER).
struct TUrlComponentBuffers {
  char Scheme[33], HostName[257], UserName[129], Password[129], UrlPath[2049], ExtraInfo[2049];
  URL_COMPONENTSA Parts;
  TUrlComponentBuffers();
  TUrlComponentBuffers(const TUrlComponentBuffers&) = delete;  // Parts points into this object
  TUrlComponentBuffers& operator=(const TUrlComponentBuffers&) = delete;
};

}  // namespace net
