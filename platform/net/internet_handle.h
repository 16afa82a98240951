#pragma once
// The objects behind HINTERNET values and the process-wide table that maps
// the values to them.
//
// A handle value is a number that is never reused, so a closed or foreign
// value is recognised (ERROR_INVALID_HANDLE) instead of reaching freed memory.
// The table holds one shared reference per open handle; a call in progress
// holds another, so closing a handle from another thread cancels the call and
// the object goes when the call returns.
//
// Thread-safety: the table is guarded by its own mutex. The fields of a handle
// are written by the thread that uses it (one at a time, as the API requires);
// Cancel is the only member meant for other threads.

#include <memory>
#include <string>
#include <vector>

#include "platform/net/http_transfer.h"
#include "platform/net/wininet.h"

namespace net {

enum class THandleKind { Session, Connection, Request };

class TInternetHandle {
 public:
  TInternetHandle(THandleKind Kind, const TInternetHandle* Parent, DWORD_PTR Context);
  virtual ~TInternetHandle() = default;
  TInternetHandle(const TInternetHandle&) = delete;
  TInternetHandle& operator=(const TInternetHandle&) = delete;

  // Sends a status notification when the handle has a callback and a non-zero context.
  void Notify(DWORD Status, const void* Info, DWORD Length);
  virtual void Cancel() {}

  const THandleKind Kind;
  HINTERNET Handle = nullptr;  // its own value, set when registered
  HINTERNET Parent = nullptr;
  const DWORD_PTR Context;
  INTERNET_STATUS_CALLBACK Callback = nullptr;  // inherited from the parent at creation
  TTimeouts Timeouts;                           // likewise
};

class TSessionHandle : public TInternetHandle {
 public:
  TSessionHandle() : TInternetHandle(THandleKind::Session, nullptr, 0) {}
  std::string Agent;
  DWORD AccessType = INTERNET_OPEN_TYPE_PRECONFIG;
  std::string Proxy;
  std::string NoProxy;  // the bypass list in libcurl's form
  bool Offline = false;
};

class TConnectionHandle : public TInternetHandle {
 public:
  TConnectionHandle(const TSessionHandle& Session, DWORD_PTR Context)
      : TInternetHandle(THandleKind::Connection, &Session, Context), Session(&Session) {}
  const TSessionHandle* Session;  // kept alive by Owner
  std::shared_ptr<TInternetHandle> Owner;
  std::string Server;
  INTERNET_PORT Port = 0;
  std::string UserName, Password, ProxyUserName, ProxyPassword;
};

class TRequestHandle : public TInternetHandle {
 public:
  TRequestHandle(const TConnectionHandle& Connection, DWORD_PTR Context);
  void Cancel() override { Transfer.Cancel(); }

  const TConnectionHandle* Connection;  // kept alive by Owner
  std::shared_ptr<TInternetHandle> Owner;
  std::string Verb;
  std::string Object;
  bool Http10 = false;
  std::string Referrer;
  std::string Accept;
  DWORD Flags = 0;
  std::vector<std::string> Headers;
  std::string UserName, Password, ProxyUserName, ProxyPassword;
  THttpTransfer Transfer;
};

// Registers a new handle and gives its value.
HINTERNET RegisterHandle(std::shared_ptr<TInternetHandle> Handle);
// The open handle of that value, or null with the last error set
// (ERROR_INVALID_HANDLE, or ERROR_INTERNET_INCORRECT_HANDLE_TYPE when it is
// not of the kind asked for).
std::shared_ptr<TInternetHandle> FindHandle(HINTERNET Value);
std::shared_ptr<TInternetHandle> FindHandle(HINTERNET Value, THandleKind Kind);
// Closes the handle and every handle opened under it, children first,
// cancelling calls in progress on them. False when the value is not open.
bool CloseHandleTree(HINTERNET Value);

}  // namespace net
