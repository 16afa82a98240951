/*
 * Runs hooks before and after the message handling of a control or a plain window. The registry
 * keeps one TJvHookInfos per target; that object puts its WindowProc in front of the original
 * procedure and walks two linked lists around the call. When the target goes away, the object
 * detaches from the registry and is handed to the releaser, which deletes it later through a
 * posted message. TJvWindowHook is the component front end that turns its two events into
 * registrations. Registry and releaser are created on first use and last until
 * FinalizeWndProcHooks.
 */
#include "controls/base/jv_wnd_proc_hook.h"

#include <algorithm>

#include "controls/base/util/unit_versioning.h"
#include "platform/classes/form_reader.h"
#include "platform/classes/form_writer.h"
#include "platform/ui/forms.h"

// ------------------------------------------------------------ TJvHookInfos

TJvHookInfos::TJvHookInfos(TJvWndProcHook* Registry, TControl* Control, HWND Handle)
    : FRegistry(Registry), FControl(Control), FHandle(Handle) {}

TJvHookInfos::~TJvHookInfos() {
  // After Release the target may already be gone, so it is left alone. An object the registry
  // deletes directly still has to unhook here, before the thunk it installed is freed.
  if (!FReleasing) UnhookControl();
  for (TNode*& head : FFirst) {
    while (head) {
      TNode* n = head;
      head = n->Next;
      delete n;
    }
  }
  if (FThunk) FreeObjectInstance(FThunk);
}

Integer TJvHookInfos::HookCount(TJvHookOrder Order) const {
  Integer n = 0;
  for (TNode* p = FFirst[Order]; p; p = p->Next) ++n;
  return n;
}

// New hooks go to the tail, so hooks of one order run in the sequence they were added. Duplicates
// are not filtered: the same hook added twice runs twice and needs two calls of Delete.
void TJvHookInfos::Add(TJvHookOrder Order, const TJvControlHook& Hook) {
  auto* node = new TNode{Hook, nullptr};
  if (FLast[Order]) FLast[Order]->Next = node;
  else FFirst[Order] = node;
  FLast[Order] = node;
  // A walk of this order that has run off the end calls the new node too.
  for (Integer level = 0; level < FDepth; ++level) {
    TNode*& cursor = FCursors[static_cast<std::size_t>(level * 2 + Order)];
    if (!cursor) cursor = node;
  }
  HookControl();
}

bool TJvHookInfos::Delete(TJvHookOrder Order, const TJvControlHook& Hook) {
  TNode* prev = nullptr;
  TNode* node = FFirst[Order];
  while (node && !(node->Hook == Hook)) {
    prev = node;
    node = node->Next;
  }
  if (!node) return false;
  if (prev) prev->Next = node->Next;
  else FFirst[Order] = node->Next;
  if (FLast[Order] == node) FLast[Order] = prev;
  // A walk, possibly at an outer nesting level, may be about to visit this node; moving its cursor
  // on keeps it off freed memory.
  for (Integer level = 0; level < FDepth; ++level) {
    TNode*& cursor = FCursors[static_cast<std::size_t>(level * 2 + Order)];
    if (cursor == node) cursor = node->Next;
  }
  delete node;
  // The emptied object stays in the registry, so a later registration finds it and hooks again.
  if (!FFirst[hoBeforeMsg] && !FFirst[hoAfterMsg]) UnhookControl();
  return true;
}

void TJvHookInfos::HookControl() {
  if (FHooked || FReleasing) return;
  if (FControl) {
    FOldWndMethod = FControl->WindowProc;
    FControl->WindowProc = TWndMethod(this, &TJvHookInfos::WindowProc);
  } else {
    // The thunk survives unhooking and is reused when the window is hooked again.
    if (!FThunk) FThunk = MakeObjectInstance(TWndMethod(this, &TJvHookInfos::WindowProc));
    FOldWndProc = reinterpret_cast<WNDPROC>(GetWindowLong(FHandle, GWL_WNDPROC));
    SetWindowLong(FHandle, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(FThunk));
  }
  FHooked = true;
}

void TJvHookInfos::UnhookControl() {
  if (!FHooked || FReleasing) return;
  if (FControl) {
    FControl->WindowProc = FOldWndMethod;
    FOldWndMethod = nullptr;
  } else {
    SetWindowLong(FHandle, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(FOldWndProc));
    FOldWndProc = nullptr;
  }
  FHooked = false;
}

// Each nested message has its own pair of cursors, one per order, at level * 2 and level * 2 + 1.
// Capacity grows from n to (n + 1) * 2, so 0 becomes 2 levels with 4 cursors, and 2 becomes 6
// levels with 12.
void TJvHookInfos::PushLevel() {
  if (FDepth >= FCapacity) {
    FCapacity = (FCapacity + 1) * 2;
    FCursors.resize(static_cast<std::size_t>(FCapacity) * 2, nullptr);
  }
  ++FDepth;
}

bool TJvHookInfos::Walk(TJvHookOrder Order, Integer Level, TMessage& Msg) {
  // The slot is indexed afresh each time instead of held by reference, because a hook that causes
  // another message can make PushLevel reallocate FCursors.
  const std::size_t slot = static_cast<std::size_t>(Level * 2 + Order);
  FCursors[slot] = FFirst[Order];
  while (TNode* node = FCursors[slot]) {
    // Move on first: the hook may add, remove or free nodes.
    FCursors[slot] = node->Next;
    // Called through a copy, since the hook may delete its own node while running.
    const TJvControlHook hook = node->Hook;
    if (hook(Msg) || FReleasing) return true;
  }
  return false;
}

// A before hook that returns true stops both the original procedure and the after hooks;
// Msg.Result is then what the hooks left in it, 0 if they did not set it.
void TJvHookInfos::WindowProc(TMessage& Msg) {
  Msg.Result = 0;
  PushLevel();
  const Integer level = FDepth - 1;
  struct TPop {
    TJvHookInfos* Self;
    Integer Level;
    // Runs on exceptions too, so a hook that throws does not leave the depth too high.
    ~TPop() {
      Self->FCursors[static_cast<std::size_t>(Level * 2)] = nullptr;
      Self->FCursors[static_cast<std::size_t>(Level * 2 + 1)] = nullptr;
      --Self->FDepth;
    }
  };
  {
    TPop pop{this, level};
    if (!Walk(hoBeforeMsg, level, Msg)) {
      if (FControl) {
        if (FOldWndMethod) FOldWndMethod(Msg);
      } else if (FOldWndProc) {
        Msg.Result = CallWindowProc(FOldWndProc, FHandle, Msg.Msg, Msg.WParam, Msg.LParam);
      }
      if (!FReleasing) Walk(hoAfterMsg, level, Msg);
    }
  }
  // A plain window sends no free notification, so WM_DESTROY is the sign to let go. This waits
  // until the level is popped and the hooks have had the message.
  if (!FControl && Msg.Msg == WM_DESTROY) Release();
}

void TJvHookInfos::Release() {
  if (FReleasing) return;
  // A control that is still whole gets its own procedure back, so that the
  // messages of its destruction reach its own handling.
  if (FHooked && FControl && FControl->WindowProc == TWndMethod(this, &TJvHookInfos::WindowProc))
    FControl->WindowProc = FOldWndMethod;
  if (FHooked && !FControl && FOldWndProc) SetWindowLong(FHandle, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(FOldWndProc));
  // Set before Detach and ReleaseObj, so a second Release returns at once and a running Walk stops
  // after its current hook.
  FReleasing = true;
  FOldWndMethod = nullptr;
  FOldWndProc = nullptr;
  if (FRegistry) FRegistry->Detach(this);
  FRegistry = nullptr;
  // Deletion is left to a posted message because WindowProc may still be on the stack.
  ReleaseObj(this);
}

// ------------------------------------------------------------ TJvWndProcHook

TJvWndProcHook::TJvWndProcHook() : TComponent(nullptr) {}

TJvWndProcHook::~TJvWndProcHook() {
  std::vector<TJvHookInfos*> infos;
  // Emptied first, so a notification arriving during the deletions finds no entries.
  infos.swap(FHookInfos);
  for (TJvHookInfos* i : infos) {
    if (TControl* c = i->GetControl()) RemoveFreeNotification(c);
    delete i;
  }
}

// Entries for plain windows have a null control, so the callers here rule out null first;
// otherwise one of those entries would match.
TJvHookInfos* TJvWndProcHook::Find(TControl* Control) const {
  for (TJvHookInfos* i : FHookInfos)
    if (i->GetControl() == Control) return i;
  return nullptr;
}

TJvHookInfos* TJvWndProcHook::Find(HWND Handle) const {
  for (TJvHookInfos* i : FHookInfos)
    if (!i->GetControl() && i->GetHandle() == Handle) return i;
  return nullptr;
}

bool TJvWndProcHook::RegisterWndProc(TControl* Control, const TJvControlHook& Hook, TJvHookOrder Order) {
  if (!Control || Control->InState(csDestroying) || !Hook) return false;
  TJvHookInfos* infos = Find(Control);
  if (!infos) {
    infos = new TJvHookInfos(this, Control, 0);
    FHookInfos.push_back(infos);
    // Asked for once, when the entry is made; Notification then releases the entry as the control
    // is destroyed.
    Control->FreeNotification(this);
  }
  infos->Add(Order, Hook);
  return true;
}

bool TJvWndProcHook::RegisterWndProc(HWND Handle, const TJvControlHook& Hook, TJvHookOrder Order) {
  if (!Handle || !IsWindow(Handle) || !Hook) return false;
  TJvHookInfos* infos = Find(Handle);
  if (!infos) {
    infos = new TJvHookInfos(this, nullptr, Handle);
    FHookInfos.push_back(infos);
  }
  infos->Add(Order, Hook);
  return true;
}

bool TJvWndProcHook::UnregisterWndProc(TControl* Control, const TJvControlHook& Hook, TJvHookOrder Order) {
  if (!Control || !Hook) return false;
  TJvHookInfos* infos = Find(Control);
  return infos && infos->Delete(Order, Hook);
}

bool TJvWndProcHook::UnregisterWndProc(HWND Handle, const TJvControlHook& Hook, TJvHookOrder Order) {
  if (!Handle || !Hook) return false;
  TJvHookInfos* infos = Find(Handle);
  return infos && infos->Delete(Order, Hook);
}

void TJvWndProcHook::Detach(TJvHookInfos* Infos) {
  auto it = std::find(FHookInfos.begin(), FHookInfos.end(), Infos);
  if (it != FHookInfos.end()) FHookInfos.erase(it);
  if (TControl* c = Infos->GetControl()) {
    // The entry is already off the list here, so Find tells whether another one still needs the
    // notification.
    if (!Find(c)) RemoveFreeNotification(c);
  }
}

void TJvWndProcHook::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // Release calls Detach, which erases from FHookInfos, so the loop runs over a copy.
  for (TJvHookInfos* i : std::vector<TJvHookInfos*>(FHookInfos))
    if (i->GetControl() == AComponent) i->Release();
}

// ------------------------------------------------------------ TJvReleaser

TJvReleaser::TJvReleaser() { FHandle = AllocateHWnd(TWndMethod(this, &TJvReleaser::WndProc)); }

TJvReleaser::~TJvReleaser() {
  std::vector<TObject*> pending;
  pending.swap(FReleasing);
  for (TObject* o : pending) delete o;
  if (FHandle) DeallocateHWnd(FHandle);
}

void TJvReleaser::Release(TObject* Obj) {
  // An object already waiting is not queued again, or it would be deleted twice.
  if (!Obj || std::find(FReleasing.begin(), FReleasing.end(), Obj) != FReleasing.end()) return;
  FReleasing.push_back(Obj);
  PostMessage(FHandle, CM_RELEASE, reinterpret_cast<WPARAM>(Obj), 0);
}

void TJvReleaser::WndProc(TMessage& Msg) {
  if (Msg.Msg != CM_RELEASE) {
    Msg.Result = DefWindowProc(FHandle, Msg.Msg, Msg.WParam, Msg.LParam);
    return;
  }
  auto* obj = reinterpret_cast<TObject*>(Msg.WParam);
  auto it = std::find(FReleasing.begin(), FReleasing.end(), obj);
  if (it == FReleasing.end()) return;  // freed at shutdown meanwhile
  FReleasing.erase(it);
  delete obj;
}

// ------------------------------------------------------------ singletons

namespace {

TJvWndProcHook*& RegistryRef() {
  static TJvWndProcHook* registry = nullptr;
  return registry;
}

TJvReleaser*& ReleaserRef() {
  static TJvReleaser* releaser = nullptr;
  return releaser;
}

// This unit has no registered name of its own: the record carries our source
// file's name with a neutral revision and date.
const util::TUnitVersionRegistration gUnit(util::OwnUnitVersion("jv_wnd_proc_hook.cpp"));

}  // namespace

TJvWndProcHook* WndProcHook() {
  TJvWndProcHook*& r = RegistryRef();
  if (!r) r = new TJvWndProcHook();
  return r;
}

TJvReleaser* Releaser() {
  TJvReleaser*& r = ReleaserRef();
  if (!r) r = new TJvReleaser();
  return r;
}

void ReleaseObj(TObject* Obj) { Releaser()->Release(Obj); }

bool RegisterWndProcHook(TControl* Control, const TJvControlHook& Hook, TJvHookOrder Order) {
  return WndProcHook()->RegisterWndProc(Control, Hook, Order);
}
bool RegisterWndProcHook(HWND Handle, const TJvControlHook& Hook, TJvHookOrder Order) {
  return WndProcHook()->RegisterWndProc(Handle, Hook, Order);
}
bool UnregisterWndProcHook(TControl* Control, const TJvControlHook& Hook, TJvHookOrder Order) {
  return WndProcHook()->UnregisterWndProc(Control, Hook, Order);
}
bool UnregisterWndProcHook(HWND Handle, const TJvControlHook& Hook, TJvHookOrder Order) {
  return WndProcHook()->UnregisterWndProc(Handle, Hook, Order);
}

namespace ctl {
// The releaser goes first and deletes the entries still queued; these have already left the
// registry, so deleting the registry next does not reach them again.
void FinalizeWndProcHooks() {
  TJvReleaser* rel = ReleaserRef();
  ReleaserRef() = nullptr;
  delete rel;
  TJvWndProcHook* reg = RegistryRef();
  RegistryRef() = nullptr;
  delete reg;
}
}  // namespace ctl

// ------------------------------------------------------------ TJvWindowHook

TJvWindowHook::TJvWindowHook(TComponent* AOwner) : TJvComponent(AOwner) {}

TJvWindowHook::~TJvWindowHook() {
  // Switched off first, because SetControl puts back the active state it finds.
  SetActive(false);
  SetControl(nullptr);
}

// FActive records the wish even without a control: registering with null merely returns false, and
// SetControl later switches off and on to register with the new control. At design time only the
// flag changes.
void TJvWindowHook::SetActive(bool Value) {
  if (FActive == Value) return;
  if (!InState(csDesigning)) {
    if (Value) {
      if (FAfterMessage) RegisterWndProcHook(FControl, TJvControlHook(this, &TJvWindowHook::DoAfterMessage), hoAfterMsg);
      if (FBeforeMessage)
        RegisterWndProcHook(FControl, TJvControlHook(this, &TJvWindowHook::DoBeforeMessage), hoBeforeMsg);
    } else {
      UnregisterWndProcHook(FControl, TJvControlHook(this, &TJvWindowHook::DoAfterMessage), hoAfterMsg);
      UnregisterWndProcHook(FControl, TJvControlHook(this, &TJvWindowHook::DoBeforeMessage), hoBeforeMsg);
    }
  }
  FActive = Value;
}

void TJvWindowHook::SetControl(TControl* Value) {
  if (FControl == Value) return;
  const bool saveActive = FActive;
  SetActive(false);
  if (FControl) FControl->RemoveFreeNotification(this);
  FControl = nullptr;
  // A control already being destroyed is refused, which leaves FControl null.
  if (Value && !Value->InState(csDestroying)) {
    FControl = Value;
    FControl->FreeNotification(this);
  }
  SetActive(saveActive);
}

// Only a change between empty and assigned alters the registration. Swapping one handler for
// another needs none, as DoAfterMessage reads FAfterMessage at each message.
void TJvWindowHook::SetAfterMessage(TJvHookMessageEvent Value) {
  const bool was = static_cast<bool>(FAfterMessage);
  FAfterMessage = Value;
  if (!FActive || InState(csDesigning)) return;
  const TJvControlHook hook(this, &TJvWindowHook::DoAfterMessage);
  if (!was && Value) RegisterWndProcHook(FControl, hook, hoAfterMsg);
  else if (was && !Value) UnregisterWndProcHook(FControl, hook, hoAfterMsg);
}

void TJvWindowHook::SetBeforeMessage(TJvHookMessageEvent Value) {
  const bool was = static_cast<bool>(FBeforeMessage);
  FBeforeMessage = Value;
  if (!FActive || InState(csDesigning)) return;
  const TJvControlHook hook(this, &TJvWindowHook::DoBeforeMessage);
  if (!was && Value) RegisterWndProcHook(FControl, hook, hoBeforeMsg);
  else if (was && !Value) UnregisterWndProcHook(FControl, hook, hoBeforeMsg);
}

bool TJvWindowHook::DoBeforeMessage(TMessage& Msg) {
  bool handled = false;
  if (FBeforeMessage) FBeforeMessage(this, Msg, handled);
  return handled;
}

// Setting handled here ends the remaining after hooks; the original procedure has had the message
// by then.
bool TJvWindowHook::DoAfterMessage(TMessage& Msg) {
  bool handled = false;
  if (FAfterMessage) FAfterMessage(this, Msg, handled);
  return handled;
}

void TJvWindowHook::Notification(TComponent* AComponent, TOperation Operation) {
  TJvComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && (AComponent == FControl || AComponent == GetOwner() || !GetOwner()))
    SetControl(nullptr);
}

bool TJvWindowHook::IsForm() const {
  return FControl && FControl == GetOwner() && dynamic_cast<TCustomForm*>(GetOwner()) != nullptr;
}

bool TJvWindowHook::IsControlStored() { return FControl && !dynamic_cast<TCustomForm*>(FControl); }

void TJvWindowHook::DefineProperties(TFiler* Filer) {
  TJvComponent::DefineProperties(Filer);
  // An owning form is stored as a flag, not as a reference: reading true takes whatever form owns
  // the component then. The last argument keeps the property out of the stream when the flag would
  // be false.
  Filer->DefineProperty(
      "IsForm",
      [this](TReader& R) {
        if (R.ReadBoolean())
          if (auto* f = dynamic_cast<TCustomForm*>(GetOwner())) SetControl(f);
      },
      [this](TWriter& W) { W.WriteBoolean(IsForm()); }, IsForm());
}
