#pragma once
// The WinINet calls the program makes, over libcurl: synchronous HTTP and
// HTTPS requests with the Windows names, handle kinds, constants and error
// numbers (GetLastError, platform/os/windows_error.h).
//
// Handles form a tree: InternetOpenA gives a session, InternetConnectA a
// connection under it, HttpOpenRequestA a request under that. Closing a
// handle closes its children. A request is driven in the calling thread:
// HttpSendRequestA returns once the final response's headers are in (after
// followed redirects and the library's own authentication round trips),
// InternetReadFile then pulls the body. The body is buffered only up to a
// bounded amount; the transfer pauses until the reader catches up.
//
// Thread-safety: one request handle is used by one thread at a time, except
// InternetCloseHandle, which may be called from any thread and cancels a call
// blocked on that handle (it then fails with ERROR_INTERNET_OPERATION_CANCELLED).
// Distinct handles may be used from distinct threads.

#include <cstdint>

#include "platform/os/windows_error.h"
#include "platform/os/windows_types.h"

using HINTERNET = void*;
using INTERNET_PORT = WORD;
using DWORD_PTR = uintptr_t;
using LPVOID = void*;
using LPCVOID = const void*;
using LPDWORD = DWORD*;

// InternetOpenA access types.
constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;  // the environment's proxy settings
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;
constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY = 4;

// Flags of InternetOpenA and HttpOpenRequestA.
constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
constexpr DWORD INTERNET_FLAG_ASYNC = 0x10000000;  // not supported
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
constexpr DWORD INTERNET_FLAG_DONT_CACHE = INTERNET_FLAG_NO_CACHE_WRITE;
constexpr DWORD INTERNET_FLAG_OFFLINE = 0x01000000;  // nothing is cached, so every request fails
constexpr DWORD INTERNET_FLAG_FROM_CACHE = INTERNET_FLAG_OFFLINE;
constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000;
constexpr DWORD INTERNET_FLAG_KEEP_CONNECTION = 0x00400000;
constexpr DWORD INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000;
constexpr DWORD INTERNET_FLAG_NO_COOKIES = 0x00080000;
constexpr DWORD INTERNET_FLAG_NO_AUTH = 0x00040000;
constexpr DWORD INTERNET_FLAG_PRAGMA_NOCACHE = 0x00000100;
constexpr DWORD INTERNET_FLAG_NO_UI = 0x00000200;

constexpr DWORD INTERNET_SERVICE_FTP = 1;
constexpr DWORD INTERNET_SERVICE_GOPHER = 2;
constexpr DWORD INTERNET_SERVICE_HTTP = 3;

constexpr INTERNET_PORT INTERNET_INVALID_PORT_NUMBER = 0;  // the scheme's port
constexpr INTERNET_PORT INTERNET_DEFAULT_FTP_PORT = 21;
constexpr INTERNET_PORT INTERNET_DEFAULT_GOPHER_PORT = 70;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

// InternetSetOptionA. Time-outs are DWORD milliseconds; 0 keeps the default
// (connect 60 s, send and receive 30 s, as WinINet). Send and receive
// time-outs are per operation: the longest wait for the next byte to go out
// or come in. A handle passes its settings on to the handles opened under it.
constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
constexpr DWORD INTERNET_OPTION_SEND_TIMEOUT = 5;
constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
constexpr DWORD INTERNET_OPTION_USERNAME = 28;
constexpr DWORD INTERNET_OPTION_PASSWORD = 29;
constexpr DWORD INTERNET_OPTION_PROXY_USERNAME = 43;
constexpr DWORD INTERNET_OPTION_PROXY_PASSWORD = 44;

// HttpAddRequestHeadersA modifiers.
constexpr DWORD HTTP_ADDREQ_FLAG_ADD_IF_NEW = 0x10000000;
constexpr DWORD HTTP_ADDREQ_FLAG_ADD = 0x20000000;
constexpr DWORD HTTP_ADDREQ_FLAG_REPLACE = 0x80000000;

// HttpSendRequestExA flags.
constexpr DWORD HSR_ASYNC = 0x00000001;
constexpr DWORD HSR_SYNC = 0x00000004;
constexpr DWORD HSR_USE_CONTEXT = 0x00000008;
constexpr DWORD HSR_INITIATE = 0x00000008;

// HttpQueryInfoA levels and modifiers.
constexpr DWORD HTTP_QUERY_CONTENT_TYPE = 1;
constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr DWORD HTTP_QUERY_CONTENT_LANGUAGE = 6;
constexpr DWORD HTTP_QUERY_DATE = 9;
constexpr DWORD HTTP_QUERY_EXPIRES = 10;
constexpr DWORD HTTP_QUERY_LAST_MODIFIED = 11;
constexpr DWORD HTTP_QUERY_VERSION = 18;
constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD HTTP_QUERY_STATUS_TEXT = 20;
constexpr DWORD HTTP_QUERY_RAW_HEADERS = 21;       // lines each ended by a NUL, then a NUL
constexpr DWORD HTTP_QUERY_RAW_HEADERS_CRLF = 22;  // status line and headers, each ended by CR LF, then CR LF
constexpr DWORD HTTP_QUERY_CONTENT_ENCODING = 29;
constexpr DWORD HTTP_QUERY_LOCATION = 33;
constexpr DWORD HTTP_QUERY_WWW_AUTHENTICATE = 40;
constexpr DWORD HTTP_QUERY_PROXY_AUTHENTICATE = 41;
constexpr DWORD HTTP_QUERY_CUSTOM = 65;  // the header's name is passed in the buffer
constexpr DWORD HTTP_QUERY_MODIFIER_FLAGS_MASK = 0xF0000000;
constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000;  // the value as a DWORD

// Status notifications (InternetSetStatusCallback). They are delivered in the
// thread making the call, for handles whose context is not 0.
constexpr DWORD INTERNET_STATUS_CONNECTED_TO_SERVER = 21;  // info: the server's address, NUL-ended
constexpr DWORD INTERNET_STATUS_SENDING_REQUEST = 30;
constexpr DWORD INTERNET_STATUS_RESPONSE_RECEIVED = 41;  // info: a DWORD, the header bytes
constexpr DWORD INTERNET_STATUS_HANDLE_CLOSING = 70;     // info: the HINTERNET
constexpr DWORD INTERNET_STATUS_REDIRECT = 110;          // info: the new URL, NUL-ended (length counts the NUL)

using INTERNET_STATUS_CALLBACK = void (*)(HINTERNET hInternet, DWORD_PTR dwContext, DWORD dwInternetStatus,
                                          LPVOID lpvStatusInformation, DWORD dwStatusInformationLength);
inline const INTERNET_STATUS_CALLBACK INTERNET_INVALID_STATUS_CALLBACK =
    reinterpret_cast<INTERNET_STATUS_CALLBACK>(static_cast<intptr_t>(-1));

// GetLastError numbers of the calls.
constexpr DWORD INTERNET_ERROR_BASE = 12000;
constexpr DWORD ERROR_INTERNET_OUT_OF_HANDLES = 12001;
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_INVALID_OPTION = 12009;
constexpr DWORD ERROR_INTERNET_BAD_OPTION_LENGTH = 12010;
constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr DWORD ERROR_INTERNET_INVALID_CA = 12045;
constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr DWORD ERROR_HTTP_INVALID_HEADER = 12153;
constexpr DWORD ERROR_HTTP_INVALID_QUERY_REQUEST = 12154;
constexpr DWORD ERROR_HTTP_HEADER_ALREADY_EXISTS = 12155;
constexpr DWORD ERROR_HTTP_REDIRECT_FAILED = 12156;
constexpr DWORD ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;

// The record HttpSendRequestExA reads (the header block to send and the
// total body size that InternetWriteFile then delivers).
struct INTERNET_BUFFERSA {
  DWORD dwStructSize = sizeof(INTERNET_BUFFERSA);
  INTERNET_BUFFERSA* Next = nullptr;  // not followed
  LPCSTR lpcszHeader = nullptr;
  DWORD dwHeadersLength = 0;
  DWORD dwHeadersTotal = 0;
  LPVOID lpvBuffer = nullptr;  // first part of the body, sent before InternetWriteFile's
  DWORD dwBufferLength = 0;
  DWORD dwBufferTotal = 0;
  DWORD dwOffsetLow = 0;
  DWORD dwOffsetHigh = 0;
};
using LPINTERNET_BUFFERSA = INTERNET_BUFFERSA*;

// InternetCrackUrlA.
enum INTERNET_SCHEME : int32_t {
  INTERNET_SCHEME_PARTIAL = -2,
  INTERNET_SCHEME_UNKNOWN = -1,
  INTERNET_SCHEME_DEFAULT = 0,
  INTERNET_SCHEME_FTP = 1,
  INTERNET_SCHEME_GOPHER = 2,
  INTERNET_SCHEME_HTTP = 3,
  INTERNET_SCHEME_HTTPS = 4,
  INTERNET_SCHEME_FILE = 5,
  INTERNET_SCHEME_NEWS = 6,
  INTERNET_SCHEME_MAILTO = 7,
};

constexpr DWORD ICU_ESCAPE = 0x80000000;  // percent-encode what may not stand in a URL
constexpr DWORD ICU_DECODE = 0x10000000;  // decode %xx sequences

// Per component: a buffer and its size in characters (the NUL included) to
// copy into; or a null pointer and a non-zero length to be pointed into the
// URL; or both 0 to skip. On return the length is that of the component
// without NUL. A buffer too small fails with ERROR_INSUFFICIENT_BUFFER and
// the length then gives the size needed (NUL included).
struct URL_COMPONENTSA {
  DWORD dwStructSize = sizeof(URL_COMPONENTSA);
  LPSTR lpszScheme = nullptr;
  DWORD dwSchemeLength = 0;
  INTERNET_SCHEME nScheme = INTERNET_SCHEME_DEFAULT;
  LPSTR lpszHostName = nullptr;
  DWORD dwHostNameLength = 0;
  INTERNET_PORT nPort = 0;
  LPSTR lpszUserName = nullptr;
  DWORD dwUserNameLength = 0;
  LPSTR lpszPassword = nullptr;
  DWORD dwPasswordLength = 0;
  LPSTR lpszUrlPath = nullptr;
  DWORD dwUrlPathLength = 0;
  LPSTR lpszExtraInfo = nullptr;  // "?query" and "#fragment"
  DWORD dwExtraInfoLength = 0;
};
using LPURL_COMPONENTSA = URL_COMPONENTSA*;

HINTERNET InternetOpenA(LPCSTR lpszAgent, DWORD dwAccessType, LPCSTR lpszProxy, LPCSTR lpszProxyBypass,
                        DWORD dwFlags);
INTERNET_STATUS_CALLBACK InternetSetStatusCallback(HINTERNET hInternet, INTERNET_STATUS_CALLBACK lpfnInternetCallback);
HINTERNET InternetConnectA(HINTERNET hInternet, LPCSTR lpszServerName, INTERNET_PORT nServerPort,
                           LPCSTR lpszUserName, LPCSTR lpszPassword, DWORD dwService, DWORD dwFlags,
                           DWORD_PTR dwContext);
HINTERNET HttpOpenRequestA(HINTERNET hConnect, LPCSTR lpszVerb, LPCSTR lpszObjectName, LPCSTR lpszVersion,
                           LPCSTR lpszReferrer, LPCSTR* lplpszAcceptTypes, DWORD dwFlags, DWORD_PTR dwContext);
// dwHeadersLength (DWORD)-1 means NUL-ended. Lines are separated by CR LF.
BOOL HttpAddRequestHeadersA(HINTERNET hRequest, LPCSTR lpszHeaders, DWORD dwHeadersLength, DWORD dwModifiers);
// The headers given here go with this send only. May be called again on the
// same request (to retry with credentials): the previous response is dropped.
BOOL HttpSendRequestA(HINTERNET hRequest, LPCSTR lpszHeaders, DWORD dwHeadersLength, LPVOID lpOptional,
                      DWORD dwOptionalLength);
BOOL HttpSendRequestExA(HINTERNET hRequest, LPINTERNET_BUFFERSA lpBuffersIn, LPINTERNET_BUFFERSA lpBuffersOut,
                        DWORD dwFlags, DWORD_PTR dwContext);
BOOL InternetWriteFile(HINTERNET hFile, LPCVOID lpBuffer, DWORD dwNumberOfBytesToWrite,
                       LPDWORD lpdwNumberOfBytesWritten);
BOOL HttpEndRequestA(HINTERNET hRequest, LPINTERNET_BUFFERSA lpBuffersOut, DWORD dwFlags, DWORD_PTR dwContext);
BOOL HttpQueryInfoA(HINTERNET hRequest, DWORD dwInfoLevel, LPVOID lpBuffer, LPDWORD lpdwBufferLength,
                    LPDWORD lpdwIndex);
// Fills the buffer unless the body ends first. TRUE with 0 bytes read is the
// end of the body, also when the server closed the connection before the
// announced length (the caller sees it in the byte count).
BOOL InternetReadFile(HINTERNET hFile, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead,
                      LPDWORD lpdwNumberOfBytesRead);
BOOL InternetSetOptionA(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, DWORD dwBufferLength);
BOOL InternetCrackUrlA(LPCSTR lpszUrl, DWORD dwUrlLength, DWORD dwFlags, LPURL_COMPONENTSA lpUrlComponents);
BOOL InternetCloseHandle(HINTERNET hInternet);
