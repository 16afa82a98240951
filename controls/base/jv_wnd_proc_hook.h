#pragma once
// Window-procedure hooks: one process-wide registry that chains any number
// of "before" and "after" handlers into a control's window procedure (its
// WindowProc) or a raw window's (GWL_WNDPROC), the TJvWindowHook component
// that exposes one such pair as events, and the releaser that frees hook
// records after the message that destroyed their window has unwound.
//
// Dispatch is re-entrant: a hook may send messages to the same window, add
// hooks (a walk that had reached the end of its list calls the new one in
// the same dispatch) or remove them (a walk about to call the removed node
// skips to its successor). Each nesting level keeps its own pair of
// cursors, so nothing walks freed nodes.
//
// Everything runs on the UI thread and takes no lock.
//
// Invariants: (1) a window has at most one TJvHookInfos, held by the
// registry until released; (2) a window is hooked exactly while its record
// has a hook and is not releasing; (3) a released record is freed only by
// the releaser, after the message that released it has returned.

#include <memory>
#include <vector>

#include "controls/base/jv_component.h"

using TJvControlHook = TDelegate<bool(TMessage& Msg)>;
VELTO_ENUM(TJvHookOrder, uint8_t, hoBeforeMsg, hoAfterMsg)

class TJvWndProcHook;

class TJvHookInfos : public TObject {
 public:
  TJvHookInfos(TJvWndProcHook* Registry, TControl* Control, HWND Handle);
  ~TJvHookInfos() override;

  void Add(TJvHookOrder Order, const TJvControlHook& Hook);
  // Removes the first node with an equal hook; false when there is none.
  bool Delete(TJvHookOrder Order, const TJvControlHook& Hook);
  // The control was removed, or the raw window destroyed: stop dispatching
  // and hand the record to the releaser (once).
  void Release();

  TControl* GetControl() const { return FControl; }
  HWND GetHandle() const { return FHandle; }
  bool GetReleasing() const { return FReleasing; }
  bool GetHooked() const { return FHooked; }
  Integer HookCount(TJvHookOrder Order) const;
  // The record's window procedure.
  void WindowProc(TMessage& Msg);

 private:
  struct TNode {
    TJvControlHook Hook;
    TNode* Next = nullptr;
  };
  void HookControl();
  void UnhookControl();
  void PushLevel();
  bool Walk(TJvHookOrder Order, Integer Level, TMessage& Msg);

  TJvWndProcHook* FRegistry;
  TNode* FFirst[2] = {nullptr, nullptr};
  TNode* FLast[2] = {nullptr, nullptr};
  // Two cursors (before, after) per nesting level.
  std::vector<TNode*> FCursors;
  Integer FCapacity = 0;
  Integer FDepth = 0;
  TControl* FControl;
  HWND FHandle;
  bool FReleasing = false;
  bool FHooked = false;
  TWndMethod FOldWndMethod;
  WNDPROC FOldWndProc = nullptr;
  WNDPROC FThunk = nullptr;
};

// The registry: one record per hooked window.
class TJvWndProcHook : public TComponent {
  VELTO_CLASS(TJvWndProcHook, TComponent)
 public:
  TJvWndProcHook();
  ~TJvWndProcHook() override;

  bool RegisterWndProc(TControl* Control, const TJvControlHook& Hook, TJvHookOrder Order);
  bool RegisterWndProc(HWND Handle, const TJvControlHook& Hook, TJvHookOrder Order);
  bool UnregisterWndProc(TControl* Control, const TJvControlHook& Hook, TJvHookOrder Order);
  bool UnregisterWndProc(HWND Handle, const TJvControlHook& Hook, TJvHookOrder Order);
  TJvHookInfos* Find(TControl* Control) const;
  TJvHookInfos* Find(HWND Handle) const;
  Integer RecordCount() const { return static_cast<Integer>(FHookInfos.size()); }
  // Takes a released record out of the list.
  void Detach(TJvHookInfos* Infos);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  std::vector<TJvHookInfos*> FHookInfos;
};

// Frees objects after the message being handled has unwound: the request
// posts CM_RELEASE to a hidden window, whose handler frees the object.
class TJvReleaser {
 public:
  TJvReleaser();
  ~TJvReleaser();  // frees what is still queued
  TJvReleaser(const TJvReleaser&) = delete;
  TJvReleaser& operator=(const TJvReleaser&) = delete;

  void Release(TObject* Obj);
  Integer PendingCount() const { return static_cast<Integer>(FReleasing.size()); }
  HWND GetHandle() const { return FHandle; }

 private:
  void WndProc(TMessage& Msg);
  std::vector<TObject*> FReleasing;
  HWND FHandle = 0;
};

TJvWndProcHook* WndProcHook();
TJvReleaser* Releaser();
void ReleaseObj(TObject* Obj);

bool RegisterWndProcHook(TControl* Control, const TJvControlHook& Hook, TJvHookOrder Order);
bool RegisterWndProcHook(HWND Handle, const TJvControlHook& Hook, TJvHookOrder Order);
bool UnregisterWndProcHook(TControl* Control, const TJvControlHook& Hook, TJvHookOrder Order);
bool UnregisterWndProcHook(HWND Handle, const TJvControlHook& Hook, TJvHookOrder Order);

namespace ctl {
// The unit's shutdown: frees the releaser (and what it still holds), then
// the registry (and its records). Safe to call twice; the singletons are
// made again on the next request.
void FinalizeWndProcHooks();
}  // namespace ctl

using TJvHookMessageEvent = TDelegate<void(TObject* Sender, TMessage& Msg, bool& Handled)>;

// A component exposing a before and an after hook on a control as events.
class TJvWindowHook : public TJvComponent {
  VELTO_CLASS(TJvWindowHook, TJvComponent)
 public:
  explicit TJvWindowHook(TComponent* AOwner);
  ~TJvWindowHook() override;

  bool GetActive() const { return FActive; }
  void SetActive(bool Value);
  TControl* GetControl() const { return FControl; }
  void SetControl(TControl* Value);
  TJvHookMessageEvent GetAfterMessage() const { return FAfterMessage; }
  void SetAfterMessage(TJvHookMessageEvent Value);
  TJvHookMessageEvent GetBeforeMessage() const { return FBeforeMessage; }
  void SetBeforeMessage(TJvHookMessageEvent Value);
  void HookControl() { SetActive(true); }
  void UnHookControl() { SetActive(false); }
  void DefineProperties(TFiler* Filer) override;

  static void DescribeClass(TClassBuilder<TJvWindowHook>& c) {
    c.Property("Active", &TJvWindowHook::GetActive, &TJvWindowHook::SetActive).Default(true);
    c.Property("Control", &TJvWindowHook::GetControl, &TJvWindowHook::SetControl)
        .Stored(&TJvWindowHook::IsControlStored);
    c.Property("BeforeMessage", &TJvWindowHook::GetBeforeMessage, &TJvWindowHook::SetBeforeMessage);
    c.Property("AfterMessage", &TJvWindowHook::GetAfterMessage, &TJvWindowHook::SetAfterMessage);
  }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  bool DoBeforeMessage(TMessage& Msg);
  bool DoAfterMessage(TMessage& Msg);
  bool IsControlStored();
  bool IsForm() const;
  bool FActive = true;
  TControl* FControl = nullptr;
  TJvHookMessageEvent FAfterMessage;
  TJvHookMessageEvent FBeforeMessage;
};
