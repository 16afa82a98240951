#include "platform/net/wininet.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/http_transfer.h"
#include "platform/net/internet_handle.h"
#include "platform/net/url_crack.h"
#include "platform/rtl/collation.h"

using net::FindHandle;
using net::THandleKind;

namespace {

std::string Text(LPCSTR s) { return s != nullptr ? std::string(s) : std::string(); }

std::string Text(LPCSTR s, DWORD length) {
  if (s == nullptr) return std::string();
  if (length == static_cast<DWORD>(-1) || length == 0) return std::string(s);
  return std::string(s, length);
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Splits at any of the separators, dropping empty pieces.
std::vector<std::string_view> Split(std::string_view s, std::string_view separators) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find_first_of(separators, start);
    if (end == std::string_view::npos) end = s.size();
    if (end > start) pieces.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// WinINet's proxy text is "host:port", or per scheme "http=host:port ...".
std::string ProxyFromText(std::string_view text) {
  std::vector<std::string_view> entries = Split(text, "; \t");
  if (entries.empty()) return std::string();
  for (std::string_view entry : entries) {
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos) return std::string(entry);
    if (SameText(entry.substr(0, eq), "http")) return std::string(entry.substr(eq + 1));
  }
  std::string_view first = entries.front();
  return std::string(first.substr(first.find('=') + 1));
}

// WinINet's bypass list ("a;*.b.com;<local>") as libcurl's ("a,b.com").
std::string NoProxyFromBypass(std::string_view bypass) {
  std::string result;
  for (std::string_view entry : Split(bypass, "; \t,")) {
    if (entry == "<local>") continue;  // libcurl has no notion of dot-less names
    if (entry.substr(0, 2) == "*.") entry.remove_prefix(2);
    if (entry.empty() || entry == "*") continue;
    if (!result.empty()) result += ',';
    result += entry;
  }
  return result;
}

BOOL Succeed() {
  SetLastError(ERROR_SUCCESS);
  return 1;
}

BOOL FailWith(DWORD error) {
  SetLastError(error);
  return 0;
}

std::shared_ptr<net::TRequestHandle> FindRequest(HINTERNET value) {
  return std::static_pointer_cast<net::TRequestHandle>(FindHandle(value, THandleKind::Request));
}

// Adds header lines as HttpAddRequestHeadersA's modifiers ask.
DWORD AddHeaderLines(std::vector<std::string>& headers, std::string_view block, DWORD modifiers) {
  std::vector<std::string_view> lines = Split(block, "\r\n");
  for (std::string_view line : lines) {
    if (line.find(':') == std::string_view::npos) return ERROR_INVALID_PARAMETER;
  }
  for (std::string_view line : lines) {
    std::string_view name = TrimBlanks(line.substr(0, line.find(':')));
    std::string_view value = TrimBlanks(line.substr(line.find(':') + 1));
    auto sameName = [&](const std::string& h) { return SameText(TrimBlanks(std::string_view(h).substr(0, h.find(':'))), name); };
    bool exists = false;
    for (const std::string& h : headers) exists |= sameName(h);
    if ((modifiers & HTTP_ADDREQ_FLAG_ADD_IF_NEW) && exists) return ERROR_HTTP_HEADER_ALREADY_EXISTS;
    if (modifiers & HTTP_ADDREQ_FLAG_REPLACE) {
      std::erase_if(headers, sameName);
      if (value.empty()) continue;
    }
    headers.emplace_back(line);
  }
  return ERROR_SUCCESS;
}

net::TSendSpec SpecFor(const net::TRequestHandle& request) {
  const net::TConnectionHandle& connection = *request.Connection;
  const net::TSessionHandle& session = *connection.Session;
  net::TSendSpec spec;
  bool secure = (request.Flags & INTERNET_FLAG_SECURE) != 0;
  INTERNET_PORT port = connection.Port != INTERNET_INVALID_PORT_NUMBER
                           ? connection.Port
                           : (secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
  std::string host = connection.Server;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  std::string object = net::EscapeUrlText(request.Object);
  if (object.empty() || object.front() != '/') object.insert(0, "/");
  spec.Url = std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port) + object;
  spec.Verb = request.Verb;
  spec.Http10 = request.Http10;
  spec.Agent = session.Agent;
  spec.Referrer = request.Referrer;
  spec.Accept = request.Accept;
  spec.Headers = request.Headers;
  spec.PragmaNoCache = (request.Flags & INTERNET_FLAG_PRAGMA_NOCACHE) != 0;
  spec.NoCookies = (request.Flags & INTERNET_FLAG_NO_COOKIES) != 0;
  spec.NoRedirect = (request.Flags & INTERNET_FLAG_NO_AUTO_REDIRECT) != 0;
  spec.NoAuth = (request.Flags & INTERNET_FLAG_NO_AUTH) != 0;
  spec.AccessType = session.AccessType;
  spec.Proxy = session.Proxy;
  spec.NoProxy = session.NoProxy;
  spec.UserName = request.UserName;
  spec.Password = request.Password;
  spec.ProxyUserName = request.ProxyUserName;
  spec.ProxyPassword = request.ProxyPassword;
  spec.Timeouts = request.Timeouts;
  return spec;
}

// Copies a text answer of HttpQueryInfoA into the caller's buffer.
BOOL GiveText(const std::string& value, LPVOID buffer, LPDWORD length) {
  if (buffer == nullptr || *length <= value.size()) {
    *length = static_cast<DWORD>(value.size() + 1);
    return FailWith(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, value.data(), value.size());
  static_cast<char*>(buffer)[value.size()] = '\0';
  *length = static_cast<DWORD>(value.size());
  return Succeed();
}

const char* HeaderNameOf(DWORD level) {
  switch (level) {
    case HTTP_QUERY_CONTENT_TYPE: return "Content-Type";
    case HTTP_QUERY_CONTENT_LENGTH: return "Content-Length";
    case HTTP_QUERY_CONTENT_LANGUAGE: return "Content-Language";
    case HTTP_QUERY_DATE: return "Date";
    case HTTP_QUERY_EXPIRES: return "Expires";
    case HTTP_QUERY_LAST_MODIFIED: return "Last-Modified";
    case HTTP_QUERY_CONTENT_ENCODING: return "Content-Encoding";
    case HTTP_QUERY_LOCATION: return "Location";
    case HTTP_QUERY_WWW_AUTHENTICATE: return "WWW-Authenticate";
    case HTTP_QUERY_PROXY_AUTHENTICATE: return "Proxy-Authenticate";
    default: return nullptr;
  }
}

}  // namespace

HINTERNET InternetOpenA(LPCSTR lpszAgent, DWORD dwAccessType, LPCSTR lpszProxy, LPCSTR lpszProxyBypass,
                        DWORD dwFlags) {
  if (dwAccessType != INTERNET_OPEN_TYPE_PRECONFIG && dwAccessType != INTERNET_OPEN_TYPE_DIRECT &&
      dwAccessType != INTERNET_OPEN_TYPE_PROXY && dwAccessType != INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY) {
    FailWith(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (dwFlags & INTERNET_FLAG_ASYNC) {
    FailWith(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto session = std::make_shared<net::TSessionHandle>();
  session->Agent = Text(lpszAgent);
  session->AccessType =
      dwAccessType == INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY ? INTERNET_OPEN_TYPE_PRECONFIG : dwAccessType;
  if (dwAccessType == INTERNET_OPEN_TYPE_PROXY) {
    session->Proxy = ProxyFromText(Text(lpszProxy));
    if (session->Proxy.empty()) {
      FailWith(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    session->NoProxy = NoProxyFromBypass(Text(lpszProxyBypass));
  }
  session->Offline = (dwFlags & INTERNET_FLAG_OFFLINE) != 0;
  HINTERNET handle = net::RegisterHandle(session);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

INTERNET_STATUS_CALLBACK InternetSetStatusCallback(HINTERNET hInternet, INTERNET_STATUS_CALLBACK lpfnInternetCallback) {
  std::shared_ptr<net::TInternetHandle> handle = FindHandle(hInternet);
  if (!handle) return INTERNET_INVALID_STATUS_CALLBACK;
  INTERNET_STATUS_CALLBACK previous = handle->Callback;
  handle->Callback = lpfnInternetCallback;
  SetLastError(ERROR_SUCCESS);
  return previous;
}

HINTERNET InternetConnectA(HINTERNET hInternet, LPCSTR lpszServerName, INTERNET_PORT nServerPort,
                           LPCSTR lpszUserName, LPCSTR lpszPassword, DWORD dwService, DWORD /*dwFlags*/,
                           DWORD_PTR dwContext) {
  auto session = std::static_pointer_cast<net::TSessionHandle>(FindHandle(hInternet, THandleKind::Session));
  if (!session) return nullptr;
  if (dwService != INTERNET_SERVICE_HTTP) {
    FailWith(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (lpszServerName == nullptr || *lpszServerName == '\0') {
    FailWith(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto connection = std::make_shared<net::TConnectionHandle>(*session, dwContext);
  connection->Owner = session;
  connection->Server = lpszServerName;
  connection->Port = nServerPort;
  connection->UserName = Text(lpszUserName);
  connection->Password = Text(lpszPassword);
  HINTERNET handle = net::RegisterHandle(connection);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

HINTERNET HttpOpenRequestA(HINTERNET hConnect, LPCSTR lpszVerb, LPCSTR lpszObjectName, LPCSTR lpszVersion,
                           LPCSTR lpszReferrer, LPCSTR* lplpszAcceptTypes, DWORD dwFlags, DWORD_PTR dwContext) {
  auto connection =
      std::static_pointer_cast<net::TConnectionHandle>(FindHandle(hConnect, THandleKind::Connection));
  if (!connection) return nullptr;
  auto request = std::make_shared<net::TRequestHandle>(*connection, dwContext);
  request->Owner = connection;
  request->Verb = lpszVerb != nullptr && *lpszVerb != '\0' ? lpszVerb : "GET";
  request->Object = Text(lpszObjectName);
  request->Http10 = lpszVersion != nullptr && SameText(lpszVersion, "HTTP/1.0");
  request->Referrer = Text(lpszReferrer);
  for (LPCSTR* type = lplpszAcceptTypes; type != nullptr && *type != nullptr; ++type) {
    if (!request->Accept.empty()) request->Accept += ", ";
    request->Accept += *type;
  }
  request->Flags = dwFlags;
  HINTERNET handle = net::RegisterHandle(request);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL HttpAddRequestHeadersA(HINTERNET hRequest, LPCSTR lpszHeaders, DWORD dwHeadersLength, DWORD dwModifiers) {
  std::shared_ptr<net::TRequestHandle> request = FindRequest(hRequest);
  if (!request) return 0;
  if (lpszHeaders == nullptr) return FailWith(ERROR_INVALID_PARAMETER);
  std::vector<std::string> headers = request->Headers;
  if (DWORD error = AddHeaderLines(headers, Text(lpszHeaders, dwHeadersLength), dwModifiers)) return FailWith(error);
  request->Headers = std::move(headers);
  return Succeed();
}

BOOL HttpSendRequestA(HINTERNET hRequest, LPCSTR lpszHeaders, DWORD dwHeadersLength, LPVOID lpOptional,
                      DWORD dwOptionalLength) {
  std::shared_ptr<net::TRequestHandle> request = FindRequest(hRequest);
  if (!request) return 0;
  net::TSendSpec spec = SpecFor(*request);
  if (lpszHeaders != nullptr) {
    if (DWORD error = AddHeaderLines(spec.Headers, Text(lpszHeaders, dwHeadersLength), HTTP_ADDREQ_FLAG_ADD))
      return FailWith(error);
  }
  if (lpOptional != nullptr && dwOptionalLength > 0) {
    spec.HasBody = true;
    spec.Body.assign(static_cast<const char*>(lpOptional), dwOptionalLength);
  }
  if (request->Connection->Session->Offline) return FailWith(ERROR_FILE_NOT_FOUND);
  DWORD error = request->Transfer.Send(spec);
  return error == ERROR_SUCCESS ? Succeed() : FailWith(error);
}

BOOL HttpSendRequestExA(HINTERNET hRequest, LPINTERNET_BUFFERSA lpBuffersIn, LPINTERNET_BUFFERSA /*lpBuffersOut*/,
                        DWORD /*dwFlags*/, DWORD_PTR /*dwContext*/) {
  std::shared_ptr<net::TRequestHandle> request = FindRequest(hRequest);
  if (!request) return 0;
  net::TSendSpec spec = SpecFor(*request);
  spec.StreamUpload = true;
  if (lpBuffersIn != nullptr) {
    if (lpBuffersIn->lpcszHeader != nullptr) {
      std::string block = Text(lpBuffersIn->lpcszHeader, lpBuffersIn->dwHeadersLength);
      if (DWORD error = AddHeaderLines(spec.Headers, block, HTTP_ADDREQ_FLAG_ADD)) return FailWith(error);
    }
    spec.UploadTotal = lpBuffersIn->dwBufferTotal;
    if (lpBuffersIn->lpvBuffer != nullptr && lpBuffersIn->dwBufferLength > spec.UploadTotal)
      return FailWith(ERROR_INVALID_PARAMETER);
  }
  if (request->Connection->Session->Offline) return FailWith(ERROR_FILE_NOT_FOUND);
  if (DWORD error = request->Transfer.Send(spec)) return FailWith(error);
  if (lpBuffersIn != nullptr && lpBuffersIn->lpvBuffer != nullptr && lpBuffersIn->dwBufferLength > 0) {
    DWORD written = 0;
    DWORD error = request->Transfer.Write(lpBuffersIn->lpvBuffer, lpBuffersIn->dwBufferLength, &written);
    if (error == ERROR_SUCCESS && written < lpBuffersIn->dwBufferLength) error = ERROR_INTERNET_CONNECTION_ABORTED;
    if (error != ERROR_SUCCESS) return FailWith(error);
  }
  return Succeed();
}

BOOL InternetWriteFile(HINTERNET hFile, LPCVOID lpBuffer, DWORD dwNumberOfBytesToWrite,
                       LPDWORD lpdwNumberOfBytesWritten) {
  std::shared_ptr<net::TRequestHandle> request = FindRequest(hFile);
  if (!request) return 0;
  if (lpdwNumberOfBytesWritten == nullptr || (lpBuffer == nullptr && dwNumberOfBytesToWrite > 0))
    return FailWith(ERROR_INVALID_PARAMETER);
  DWORD error = request->Transfer.Write(lpBuffer, dwNumberOfBytesToWrite, lpdwNumberOfBytesWritten);
  return error == ERROR_SUCCESS ? Succeed() : FailWith(error);
}

BOOL HttpEndRequestA(HINTERNET hRequest, LPINTERNET_BUFFERSA /*lpBuffersOut*/, DWORD /*dwFlags*/,
                     DWORD_PTR /*dwContext*/) {
  std::shared_ptr<net::TRequestHandle> request = FindRequest(hRequest);
  if (!request) return 0;
  DWORD error = request->Transfer.EndUpload();
  return error == ERROR_SUCCESS ? Succeed() : FailWith(error);
}

BOOL HttpQueryInfoA(HINTERNET hRequest, DWORD dwInfoLevel, LPVOID lpBuffer, LPDWORD lpdwBufferLength,
                    LPDWORD lpdwIndex) {
  std::shared_ptr<net::TRequestHandle> request = FindRequest(hRequest);
  if (!request) return 0;
  if (lpdwBufferLength == nullptr) return FailWith(ERROR_INVALID_PARAMETER);
  if (!request->Transfer.HasResponse()) return FailWith(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  const net::THttpResponse& response = request->Transfer.Response();
  DWORD level = dwInfoLevel & ~HTTP_QUERY_MODIFIER_FLAGS_MASK;
  DWORD modifiers = dwInfoLevel & HTTP_QUERY_MODIFIER_FLAGS_MASK;
  if (modifiers & ~HTTP_QUERY_FLAG_NUMBER) return FailWith(ERROR_HTTP_INVALID_QUERY_REQUEST);
  size_t index = lpdwIndex != nullptr ? *lpdwIndex : 0;

  std::string value;
  bool repeatable = false;
  switch (level) {
    case HTTP_QUERY_VERSION: value = response.Version; break;
    case HTTP_QUERY_STATUS_CODE: value = std::to_string(response.StatusCode); break;
    case HTTP_QUERY_STATUS_TEXT: value = response.StatusText; break;
    case HTTP_QUERY_RAW_HEADERS_CRLF:
      for (const std::string& line : response.Lines) value += line + "\r\n";
      value += "\r\n";
      break;
    case HTTP_QUERY_RAW_HEADERS: {
      if (modifiers != 0) return FailWith(ERROR_HTTP_INVALID_QUERY_REQUEST);
      std::string block;
      for (const std::string& line : response.Lines) block.append(line).push_back('\0');
      block.push_back('\0');
      if (lpBuffer == nullptr || *lpdwBufferLength < block.size()) {
        *lpdwBufferLength = static_cast<DWORD>(block.size());
        return FailWith(ERROR_INSUFFICIENT_BUFFER);
      }
      std::memcpy(lpBuffer, block.data(), block.size());
      *lpdwBufferLength = static_cast<DWORD>(block.size() - 1);
      return Succeed();
    }
    default: {
      std::string name;
      if (level == HTTP_QUERY_CUSTOM) {
        if (lpBuffer == nullptr) return FailWith(ERROR_INVALID_PARAMETER);
        name = std::string(static_cast<const char*>(lpBuffer), strnlen(static_cast<const char*>(lpBuffer), *lpdwBufferLength));
      } else if (const char* known = HeaderNameOf(level)) {
        name = known;
      } else {
        return FailWith(ERROR_HTTP_INVALID_QUERY_REQUEST);
      }
      const std::string* found = response.Find(name, index);
      if (found == nullptr) return FailWith(ERROR_HTTP_HEADER_NOT_FOUND);
      value = *found;
      repeatable = true;
    }
  }
  if (!repeatable && index > 0) return FailWith(ERROR_HTTP_HEADER_NOT_FOUND);

  if (modifiers & HTTP_QUERY_FLAG_NUMBER) {
    if (value.empty() || value.size() > 10 || value.find_first_not_of("0123456789") != std::string::npos ||
        std::stoull(value) > 0xFFFFFFFFull)
      return FailWith(ERROR_HTTP_INVALID_HEADER);
    if (lpBuffer == nullptr || *lpdwBufferLength < sizeof(DWORD)) {
      *lpdwBufferLength = sizeof(DWORD);
      return FailWith(ERROR_INSUFFICIENT_BUFFER);
    }
    DWORD number = static_cast<DWORD>(std::stoull(value));
    std::memcpy(lpBuffer, &number, sizeof number);
    *lpdwBufferLength = sizeof(DWORD);
  } else if (!GiveText(value, lpBuffer, lpdwBufferLength)) {
    return 0;
  }
  if (lpdwIndex != nullptr) *lpdwIndex = static_cast<DWORD>(index + 1);
  return Succeed();
}

BOOL InternetReadFile(HINTERNET hFile, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead,
                      LPDWORD lpdwNumberOfBytesRead) {
  std::shared_ptr<net::TRequestHandle> request = FindRequest(hFile);
  if (!request) return 0;
  if (lpdwNumberOfBytesRead == nullptr || (lpBuffer == nullptr && dwNumberOfBytesToRead > 0))
    return FailWith(ERROR_INVALID_PARAMETER);
  DWORD error = request->Transfer.Read(lpBuffer, dwNumberOfBytesToRead, lpdwNumberOfBytesRead);
  return error == ERROR_SUCCESS ? Succeed() : FailWith(error);
}

BOOL InternetSetOptionA(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, DWORD dwBufferLength) {
  std::shared_ptr<net::TInternetHandle> handle = FindHandle(hInternet);
  if (!handle) return 0;
  switch (dwOption) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
    case INTERNET_OPTION_SEND_TIMEOUT:
    case INTERNET_OPTION_RECEIVE_TIMEOUT: {
      if (lpBuffer == nullptr || dwBufferLength != sizeof(DWORD)) return FailWith(ERROR_INTERNET_BAD_OPTION_LENGTH);
      DWORD value = 0;
      std::memcpy(&value, lpBuffer, sizeof value);
      DWORD& slot = dwOption == INTERNET_OPTION_CONNECT_TIMEOUT ? handle->Timeouts.Connect
                    : dwOption == INTERNET_OPTION_SEND_TIMEOUT  ? handle->Timeouts.Send
                                                                : handle->Timeouts.Receive;
      slot = value;
      return Succeed();
    }
    case INTERNET_OPTION_USERNAME:
    case INTERNET_OPTION_PASSWORD:
    case INTERNET_OPTION_PROXY_USERNAME:
    case INTERNET_OPTION_PROXY_PASSWORD: {
      if (handle->Kind == THandleKind::Session) return FailWith(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
      std::string value =
          lpBuffer != nullptr ? std::string(static_cast<const char*>(lpBuffer),
                                            strnlen(static_cast<const char*>(lpBuffer), dwBufferLength))
                              : std::string();
      std::string* slot = nullptr;
      if (handle->Kind == THandleKind::Request) {
        auto* request = static_cast<net::TRequestHandle*>(handle.get());
        slot = dwOption == INTERNET_OPTION_USERNAME         ? &request->UserName
               : dwOption == INTERNET_OPTION_PASSWORD       ? &request->Password
               : dwOption == INTERNET_OPTION_PROXY_USERNAME ? &request->ProxyUserName
                                                            : &request->ProxyPassword;
      } else {
        auto* connection = static_cast<net::TConnectionHandle*>(handle.get());
        slot = dwOption == INTERNET_OPTION_USERNAME         ? &connection->UserName
               : dwOption == INTERNET_OPTION_PASSWORD       ? &connection->Password
               : dwOption == INTERNET_OPTION_PROXY_USERNAME ? &connection->ProxyUserName
                                                            : &connection->ProxyPassword;
      }
      *slot = std::move(value);
      return Succeed();
    }
    default: return FailWith(ERROR_INTERNET_INVALID_OPTION);
  }
}

BOOL InternetCloseHandle(HINTERNET hInternet) {
  if (!net::CloseHandleTree(hInternet)) return FailWith(ERROR_INVALID_HANDLE);
  return Succeed();
}
