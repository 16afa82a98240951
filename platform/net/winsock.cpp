/*
 * Reproduces Winsock's start-up and clean-up bookkeeping: a process-wide count that WSAStartup
 * raises and WSACleanup lowers, beside an error number kept separately for each thread.
 */
#include "platform/net/winsock.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<int> gStartups{0};
thread_local int tLastError = 0;

}  // namespace

int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
  BYTE major = static_cast<BYTE>(wVersionRequested & 0xFF);
  BYTE minor = static_cast<BYTE>(wVersionRequested >> 8);
  if (major == 0) return tLastError = WSAVERNOTSUPPORTED;
  if (lpWSAData == nullptr) return tLastError = WSAEFAULT;
  WORD highest = MAKEWORD(2, 2);
  bool above = major > 2 || (major == 2 && minor > 2);
  *lpWSAData = WSADATA();
  lpWSAData->wVersion = above ? highest : wVersionRequested;
  lpWSAData->wHighVersion = highest;
  std::strcpy(lpWSAData->szDescription, "WinSock 2.0");
  std::strcpy(lpWSAData->szSystemStatus, "Running");
  ++gStartups;
  return 0;
}

int WSACleanup() {
  int count = gStartups.load();
  // Tests and decrements in one atomic step, since a plain decrement could take the count below
  // zero when threads race; a failed exchange reloads count.
  while (count > 0 && !gStartups.compare_exchange_weak(count, count - 1)) {
  }
  if (count <= 0) {
    tLastError = WSANOTINITIALISED;
    return SOCKET_ERROR;
  }
  return 0;
}

int WSAGetLastError() { return tLastError; }
