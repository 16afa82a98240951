/*
 * Keeps a process-wide table from numeric handle values to shared objects, and follows parent
 * values to close whole subtrees. An object is built from its parent, which passes settings down,
 * and is then registered, which gives it the value that lookups, notifications and its own
 * children use. The table is touched only under its mutex, while cancelling and notifying happen
 * after the mutex is released.
 */
#include "platform/net/internet_handle.h"

#include <map>
#include <mutex>

namespace net {

namespace {

struct THandleTable {
  std::mutex Lock;
  std::map<uintptr_t, std::shared_ptr<TInternetHandle>> Handles;
  uintptr_t Next = 0xCC0004;  // far from small integers and never reused
};

THandleTable& Table() {
  static THandleTable* table = new THandleTable();  // outlives static destructors of callers
  return *table;
}

uintptr_t KeyOf(HINTERNET Value) { return reinterpret_cast<uintptr_t>(Value); }

}  // namespace

// The parent must already be registered: its value is copied here, and a null one would leave this
// object out of the parent's subtree on close. Later changes to the parent's callback or timeouts
// do not reach this object.
TInternetHandle::TInternetHandle(THandleKind Kind, const TInternetHandle* Parent, DWORD_PTR Context)
    : Kind(Kind), Context(Context) {
  if (Parent != nullptr) {
    this->Parent = Parent->Handle;
    Callback = Parent->Callback;
    Timeouts = Parent->Timeouts;
  }
}

void TInternetHandle::Notify(DWORD Status, const void* Info, DWORD Length) {
  if (Callback == nullptr || Context == 0) return;
  Callback(Handle, Context, Status, const_cast<void*>(Info), Length);
}

TRequestHandle::TRequestHandle(const TConnectionHandle& Connection, DWORD_PTR Context)
    : TInternetHandle(THandleKind::Request, &Connection, Context), Connection(&Connection) {
  UserName = Connection.UserName;
  Password = Connection.Password;
  ProxyUserName = Connection.ProxyUserName;
  ProxyPassword = Connection.ProxyPassword;
  Transfer.SetNotify([this](DWORD Status, const void* Info, DWORD Length) { Notify(Status, Info, Length); });
}

HINTERNET RegisterHandle(std::shared_ptr<TInternetHandle> Handle) {
  THandleTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Lock);
  uintptr_t key = table.Next;
  table.Next += 4;
  // Must come before the move below, which leaves the parameter null.
  Handle->Handle = reinterpret_cast<HINTERNET>(key);
  table.Handles.emplace(key, std::move(Handle));
  return reinterpret_cast<HINTERNET>(key);
}

std::shared_ptr<TInternetHandle> FindHandle(HINTERNET Value) {
  THandleTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Lock);
  auto it = table.Handles.find(KeyOf(Value));
  if (it == table.Handles.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

std::shared_ptr<TInternetHandle> FindHandle(HINTERNET Value, THandleKind Kind) {
  std::shared_ptr<TInternetHandle> handle = FindHandle(Value);
  if (handle && handle->Kind != Kind) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  return handle;
}

// Gathers the subtree breadth-first, then walks it backwards: session, connection, request are
// found in that order and closed as request, connection, session. Unlike FindHandle, it leaves the
// last error alone when the value is unknown.
bool CloseHandleTree(HINTERNET Value) {
  std::vector<std::shared_ptr<TInternetHandle>> closing;  // children before parents
  {
    THandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.Lock);
    auto it = table.Handles.find(KeyOf(Value));
    if (it == table.Handles.end()) return false;
    std::vector<uintptr_t> order{it->first};
    for (size_t i = 0; i < order.size(); ++i) {
      for (const auto& [key, handle] : table.Handles) {
        if (KeyOf(handle->Parent) == order[i] && handle->Parent != nullptr) order.push_back(key);
      }
    }
    for (auto key = order.rbegin(); key != order.rend(); ++key) {
      auto found = table.Handles.find(*key);
      closing.push_back(found->second);
      table.Handles.erase(found);
    }
  }
  // The mutex is free by now, so a callback may look up or close handles without deadlocking. The
  // closed values are already gone from the table.
  for (const auto& handle : closing) {
    handle->Cancel();
    handle->Notify(INTERNET_STATUS_HANDLE_CLOSING, &handle->Handle, sizeof(HINTERNET));
  }
  return true;
}

}  // namespace net
