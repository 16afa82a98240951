#pragma once
// The Winsock calls the upgrader's online check makes. gethostname,
// gethostbyname and inet_ntoa are the POSIX calls of the same names and
// shapes, so this header brings those in and adds the start-up and clean-up
// pair, which have nothing to do on POSIX but keep Windows' reference count
// and errors.
//
// Thread-safety: WSAStartup and WSACleanup are safe from any thread.
// gethostbyname answers in a buffer shared by the process (Windows keeps one
// per thread): call it from one thread at a time.

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include "platform/os/windows_types.h"

constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;
constexpr int SOCKET_ERROR = -1;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAEFAULT = 10014;

struct WSADATA {
  WORD wVersion = 0;
  WORD wHighVersion = 0;
  char szDescription[WSADESCRIPTION_LEN + 1] = {};
  char szSystemStatus[WSASYS_STATUS_LEN + 1] = {};
  unsigned short iMaxSockets = 0;
  unsigned short iMaxUdpDg = 0;
  char* lpVendorInfo = nullptr;
};
using LPWSADATA = WSADATA*;

constexpr WORD MAKEWORD(BYTE low, BYTE high) { return static_cast<WORD>(low | (high << 8)); }

// 0 on success, else the error number (WSAVERNOTSUPPORTED below version 1.0).
// Versions above 2.2 are answered with 2.2.
int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
// 0, or SOCKET_ERROR with WSANOTINITIALISED when there was no WSAStartup.
int WSACleanup();
int WSAGetLastError();
