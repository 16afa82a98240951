/*
 * Starts the wide layer once and keeps its application object, message hook and popup list in one
 * shared record. EnsureTntUnits returns without effect until the platform's Application exists, so
 * a later call can still start the layer; a static object's destructor takes the pieces down at
 * exit. While messages flow, the hook has the idle control made as soon as there is a main form.
 * That control's action update then calls DoIdle, which copies the hint under the pointer into the
 * application.
 */
#include "unicode/tnt_forms.h"

#include "platform/os/system_time.h"
#include "platform/os/windows_error.h"
#include "platform/rtl/thread.h"
#include "unicode/code_page_text.h"
#include "unicode/tnt_actions.h"
#include "unicode/tnt_controls.h"
#include "unicode/tnt_menus.h"
#include "unicode/wide_buffer.h"
#include "unicode/wide_command_line.h"
#include "unicode/wide_platform.h"
#include "unicode/wide_strings.h"

namespace {

constexpr UINT WM_SETTINGCHANGE = 0x001A;

AnsiString AnsiForm(std::u16string_view W) { return WideToAnsiSystem(W); }

struct TUnits {
  TTntApplication* App = nullptr;
  HHOOK Hook = 0;
  TTntPopupList* Popups = nullptr;
  bool Started = false;
  bool Stopped = false;
};

TUnits& Units() {
  // Allocated once and never deleted, so the record is still there when gUnitsLifetime's
  // destructor runs at exit.
  static TUnits* u = new TUnits;
  return *u;
}

uint64_t TickCount() { return GetTickCount64(); }

LRESULT GetMessageHook(int Code, WPARAM WParam, LPARAM LParam) {
  TUnits& u = Units();
  // Only messages being removed count: a WM_CHAR merely peeked at comes through again when it is
  // taken, and dispatching it both times would type the character twice.
  if (Code == HC_ACTION && (WParam & PM_REMOVE) && u.App && Application) {
    MSG& m = *reinterpret_cast<MSG*>(LParam);
    if (!u.App->GetIdleEventControl()) u.App->CreateIdleControl();
    // Only a character 1250 may lack, for a window that takes it whole.
    if (m.message == WM_CHAR && m.wParam > 255 && IsWindowUnicode(m.hwnd)) {
      bool handled = false;
      if (Application->OnMessage) Application->OnMessage(m, handled);
      Application->CancelHint();
      if (!handled) DispatchMessageW(&m);
      m.message = WM_NULL;
    }
  }
  return CallNextHookEx(u.Hook, Code, WParam, LParam);
}

struct TUnitsLifetime {
  ~TUnitsLifetime() {
    TUnits& u = Units();
    if (!u.Started || u.Stopped) return;
    // Set before anything is taken down, so that a call to EnsureTntUnits from here on cannot
    // start the layer again.
    u.Stopped = true;
    if (u.Hook && !UnhookWindowsHookEx(u.Hook) && !IsServerHostProgram(WideCommandParam(0))) RaiseLastOSError();
    if (u.Popups) {
      // The platform's list comes back only while ours is installed; a list that has replaced it
      // since stays.
      if (PopupList() == u.Popups) SetPopupList(u.Popups->PlatformList());
      // The popup menus still alive keep using the platform's list.
    }
    delete u.App;
    u.App = nullptr;
  }
} gUnitsLifetime;

}  // namespace

void EnsureTntUnits() {
  TUnits& u = Units();
  if (u.Started || u.Stopped || !Application) return;
  // Set before the pieces are made: a nested call returns at once, and a start that throws is not
  // tried again.
  u.Started = true;
  u.App = new TTntApplication(nullptr);
  if (IsUnicodePlatform) {
    u.Hook = SetWindowsHookExW(WH_GETMESSAGE, &GetMessageHook, 0, GetCurrentThreadId());
    if (!u.Hook) RaiseLastOSError();
  }
  TPopupList* platform = PopupList();
  u.Popups = new TTntPopupList(platform);
  SetPopupList(u.Popups);
}

TTntApplication* TntApplication() {
  EnsureTntUnits();
  return Units().App;
}

bool IsServerHostProgram(const WideString& ProgramName) {
  const WideString name = Tnt_WideUpperCase(WideExtractFileName(ProgramName));
  return name.rfind(u"W3WP.", 0) == 0 || name.rfind(u"DLLHOST.", 0) == 0;
}

// ---------------------------------------------------------- TTntApplication

TTntApplication::TTntApplication(TComponent* AOwner) : TComponent(AOwner) {
  Application->HookMainWindow(TWindowHook(this, &TTntApplication::MainWindowHook));
  FSettingChangeTime = TickCount();
}

TTntApplication::~TTntApplication() {
  Destroying();
  delete FIdleEventControl;
  FIdleEventControl = nullptr;
  if (Application) Application->UnhookMainWindow(TWindowHook(this, &TTntApplication::MainWindowHook));
}

void TTntApplication::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // The main form owns the idle control and may destroy it first; without this the destructor
  // would delete it a second time.
  if (Operation == opRemove && AComponent == FIdleEventControl) FIdleEventControl = nullptr;
}

void TTntApplication::CreateIdleControl() {
  // The flag guards this, not the pointer: once the control has gone with its form, no second one
  // is made.
  if (FIdleControlCreated || !Application->GetMainForm()) return;
  FIdleControlCreated = true;
  TCustomForm* form = Application->GetMainForm();
  FIdleEventControl = new TTntAppIdleEventControl(form);
  FIdleEventControl->SetParent(form);
  FIdleEventControl->FreeNotification(this);
}

WideString TTntApplication::GetTitle() {
  if (Application->HandleAllocated() && IsUnicodePlatform) {
    const HWND h = Application->GetHandle();
    // One more than the length leaves room for the closing null, which WM_GETTEXT writes but does
    // not count: "Abc" takes a buffer of 4 and is cut back to 3.
    WideString text(static_cast<std::size_t>(DefWindowProcW(h, WM_GETTEXTLENGTH, 0, 0)) + 1, u'\0');
    text.resize(static_cast<std::size_t>(
        DefWindowProcW(h, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return text;
  }
  return SyncedWideGet(FWideTitle, Application->GetTitle());
}

void TTntApplication::SetTitle(const WideString& Value) {
  if (!Application->HandleAllocated() || !IsUnicodePlatform) {
    SyncedWideSet(
        FWideTitle, Value, [] { return Application->GetTitle(); }, [](const AnsiString& A) { Application->SetTitle(A); });
    return;
  }
  // An unchanged title is skipped unless WM_CREATE left a pending one; then the text is written
  // even when it is equal.
  if (Value == GetTitle() && FPendingTitle.empty()) return;
  DefWindowProcW(Application->GetHandle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Value.c_str()));
  FWideTitle = Value;
  FPendingTitle.clear();
}

WideString TTntApplication::GetHint() { return SyncedWideGet(FWideHint, Application->GetHint()); }

void TTntApplication::SetHint(const WideString& Value) {
  SyncedWideSet(
      FWideHint, Value, [] { return Application->GetHint(); }, [](const AnsiString& A) { Application->SetHint(A); });
}

bool TTntApplication::MainWindowHook(TMessage& Message) {
  switch (Message.Msg) {
    case WM_SETTINGCHANGE: FSettingChangeTime = TickCount(); break;
    case WM_CREATE: FPendingTitle = FWideTitle; break;
    case CM_ACTIONEXECUTE: {
      // The platform's hint action carries the ANSI form of the wide hint:
      // a wide hint action carries the hint itself in its place.
      auto* action = reinterpret_cast<TBasicAction*>(Message.LParam);
      // The class must match exactly, so an action of a class derived from THintAction passes
      // through untouched.
      if (action && action->ClassType() == THintAction::StaticClass() &&
          static_cast<THintAction*>(action)->GetHint() == AnsiForm(FWideHint)) {
        auto wide = std::make_unique<TTntHintAction>(this);
        wide->SetWideHint(FWideHint);
        wide->Execute();
        Message.Result = 1;
        return true;
      }
      break;
    }
    default: break;
  }
  return false;
}

void TTntApplication::DoIdle() {
  TControl* control = Application->GetMouseControl();
  SetHint(WideLongHint(GetWideHintOfTree(control)));
}

// -------------------------------------------------- TTntAppIdleEventControl

TTntAppIdleEventControl::TTntAppIdleEventControl(TComponent* AOwner) : TControl(AOwner) {
  SetBounds(0, 0, 0, 0);
  FAction = new TAction(this);
  FAction->OnUpdate = TNotifyEvent(this, &TTntAppIdleEventControl::ActionUpdate);
  SetAction(FAction);
}

void TTntAppIdleEventControl::ActionUpdate(TObject*) {
  // Reads the record instead of calling TntApplication(), so an idle update never starts the layer
  // and finds null once it has stopped.
  if (TTntApplication* app = Units().App) app->DoIdle();
}
