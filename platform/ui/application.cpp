/*
 * Drives the user interface: takes messages from the queue, lets handlers, hints and controls see
 * them before dispatch, and does idle work when the queue is empty. A window made on first use
 * receives hooked messages, action requests and the hint timer. Hints pass through states: a mouse
 * message picks a control and starts the show timer, the timer opens the hint window and starts
 * the hide timer, and a key or click cancels it all. The application and the screen hold bare
 * pointers to forms and controls, which therefore have to be reported when they are destroyed.
 */
#include "platform/ui/application.h"

#include "platform/ui/actions.h"
#include "platform/ui/combo_boxes.h"
#include "platform/ui/com_controls.h"
#include "platform/ui/combo_box_ex.h"
#include "platform/ui/list_view.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/find_dialog.h"
#include "platform/ui/icon.h"
#include "platform/ui/group_boxes.h"
#include "platform/ui/image_list.h"
#include "platform/ui/list_boxes.h"
#include "platform/ui/menus.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/splitter.h"
#include "platform/ui/std_controls.h"
#include "platform/ui/xp_manifest.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include "platform/classes/class_registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/thread.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/timer.h"

// Null until TGlobals below is built. The order in which static objects of different source files
// are built is not fixed, so a constructor elsewhere may still find null here.
TApplication* Application = nullptr;
TScreen* Screen = nullptr;
TClass HintWindowClass = nullptr;

namespace {

// One timer serves both showing and hiding; FHintTimer tells which is meant.
constexpr UINT_PTR HintTimerId = 1;

// Answers an empty string when the link cannot be read.
std::string ExecutablePath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  // readlink writes no terminating zero. It was given one byte less than the buffer, so n is at
  // most 4095 and this index is valid.
  buf[n] = 0;
  return buf;
}

// "/opt/app/tool.v2.exe" gives "tool.v2": only the last extension goes. Without a slash
// find_last_of answers npos, and npos + 1 wraps to 0, so the whole string is the name.
std::string TitleFromPath(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  auto dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The application and the screen are made while static objects are built.
struct TGlobals {
  TGlobals() {
    Screen = new TScreen(nullptr);
    Application = new TApplication(nullptr);
    HintWindowClass = THintWindow::StaticClass();
    RegisterUiClasses();
  }
};
[[maybe_unused]] TGlobals gGlobals;

}  // namespace

// Runs from TGlobals while static objects are built, so the classes are registered before main
// starts.
void RegisterUiClasses() {
  RegisterClasses({TControl::StaticClass(), TWinControl::StaticClass(), TGraphicControl::StaticClass(),
                   TCustomControl::StaticClass(), TCustomForm::StaticClass(), TForm::StaticClass(),
                   TDataModule::StaticClass(), TTimer::StaticClass(), THintWindow::StaticClass(),
                   TLabel::StaticClass(), TButton::StaticClass(), TCheckBox::StaticClass(), TEdit::StaticClass(),
                   TMemo::StaticClass(), TPanel::StaticClass(), TBevel::StaticClass(), TImage::StaticClass(),
                   TSpeedButton::StaticClass(), TImageList::StaticClass(), TMenuItem::StaticClass(),
                   TMainMenu::StaticClass(), TPopupMenu::StaticClass(), TStatusBar::StaticClass(),
                   TToolBar::StaticClass(), TToolButton::StaticClass(), TListBox::StaticClass(),
                   TCheckListBox::StaticClass(), TComboBox::StaticClass(), TScrollBar::StaticClass(),
                   TGroupBox::StaticClass(), TRadioButton::StaticClass(), TSplitter::StaticClass(),
                   TFindDialog::StaticClass(), TListView::StaticClass(), TComboBoxEx::StaticClass(),
                   TXPManifest::StaticClass()});
  RegisterActionClasses();
}

// ------------------------------------------------------------ TApplication

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {
  ExeName = ExecutablePath();
  FTitle = TitleFromPath(ExeName);
}

TApplication::~TApplication() {
  if (FHandle) DeallocateHWnd(FHandle);
}

void TApplication::Initialize() {}

// The window is made on first need. A title set before that waits in FTitle and is put on the
// window here. The result is 0 when the window could not be made.
HWND TApplication::GetHandle() {
  if (!FHandle) {
    FHandle = AllocateHWnd(TWndMethod(this, &TApplication::WndProc));
    if (FHandle) SetWindowText(FHandle, FTitle.c_str());
  }
  return FHandle;
}

// Once there is a window, its text is the title. The buffer has one extra byte for the terminating
// zero, which the second resize drops: "Tool" needs 5 bytes and comes back as 4.
AnsiString TApplication::GetTitle() const {
  if (!FHandle) return FTitle;
  std::string text(static_cast<std::size_t>(GetWindowTextLength(FHandle)) + 1, '\0');
  text.resize(static_cast<std::size_t>(GetWindowText(FHandle, text.data(), static_cast<int>(text.size()))));
  return text;
}

void TApplication::SetTitle(const AnsiString& V) {
  FTitle = V;
  if (FHandle) SetWindowText(FHandle, V.c_str());
}

// A hook already in the list is not added again, so a single UnhookMainWindow removes it.
void TApplication::HookMainWindow(const TWindowHook& Hook) {
  if (std::find(FWindowHooks.begin(), FWindowHooks.end(), Hook) == FWindowHooks.end())
    FWindowHooks.push_back(Hook);
}

void TApplication::UnhookMainWindow(const TWindowHook& Hook) { std::erase(FWindowHooks, Hook); }

void TApplication::SetHint(const AnsiString& Value) {
  if (FHint == Value) return;
  // Stored before any handler runs, so a handler that sets the same hint again returns at once
  // instead of recursing.
  FHint = Value;
  if (OnHint) {
    OnHint(this);
    return;
  }
  // The action lives only for this call; a control that shows the hint has to copy the text. It
  // has no OnExecute, so Execute sends CM_ACTIONEXECUTE, which arrives in WndProc.
  auto action = std::make_unique<THintAction>(this);
  action->SetHint(Value);
  action->Execute();
}

// Hooks come first and may end any message; then action requests and the hint timer are served,
// and the rest gets default handling.
void TApplication::WndProc(TMessage& Message) {
  // Newest hook first; a hook may remove itself.
  for (std::size_t i = FWindowHooks.size(); i-- > 0;) {
    // A hook may remove others too. If the last of three removes itself and its neighbour, one is
    // left: index 1 is skipped here and index 0 still runs.
    if (i >= FWindowHooks.size()) continue;
    // A copy, because a hook that removes itself would otherwise destroy the function object being
    // called.
    TWindowHook hook = FWindowHooks[i];
    if (hook(Message)) return;
  }
  if (Message.Msg == CM_ACTIONEXECUTE || Message.Msg == CM_ACTIONUPDATE) {
    const bool execute = Message.Msg == CM_ACTIONEXECUTE;
    auto* action = reinterpret_cast<TBasicAction*>(Message.LParam);
    TCustomForm* active = Screen ? Screen->GetActiveForm() : nullptr;
    // The main form is asked only when the active form did not handle the action and is a
    // different form. The result becomes 1 when either one did.
    Message.Result = (active && active->DispatchAction(execute, action)) ||
                     (FMainForm && FMainForm != active && FMainForm->DispatchAction(execute, action));
    return;
  }
  if (Message.Msg == WM_TIMER && Message.WParam == HintTimerId) {
    // Kept because StopHintTimer resets it. The timer has to stop before the hint is shown:
    // ActivateHint starts the hide timer under the same id, and a later stop would kill that one.
    auto kind = FHintTimer;
    StopHintTimer();
    // Exceptions are reported here so that they do not leave through the window procedure.
    try {
      if (kind == htShow) {
        TPoint p;
        GetCursorPos(&p);
        ActivateHint(p);
      } else if (kind == htHide) {
        HideHint();
      }
    } catch (...) {
      HandleException(this);
    }
    return;
  }
  Message.Result = DefWindowProc(FHandle, Message.Msg, Message.WParam, Message.LParam);
}

void TApplication::Run() {
  FRunning = true;
  if (FMainForm && ShowMainForm) {
    try {
      FMainForm->SetVisible(true);
    } catch (...) {
      HandleException(this);
    }
  }
  // An exception ends only the handling of one message, not the loop. The condition is tested
  // last, so the body runs at least once.
  do {
    try {
      HandleMessage();
    } catch (...) {
      HandleException(this);
    }
  } while (!FTerminated);
  FRunning = false;
}

// Answers whether a message was taken, which includes WM_QUIT; that one only sets FTerminated and
// is not dispatched.
bool TApplication::ProcessMessage(MSG& Msg) {
  if (!PeekMessage(&Msg, 0, 0, 0, PM_REMOVE)) return false;
  if (Msg.message == WM_QUIT) {
    FTerminated = true;
    return true;
  }
  bool handled = false;
  if (OnMessage) OnMessage(Msg, handled);
  // The order matters: IsHintMsg runs even for a message OnMessage handled, so a click still
  // cancels the hint, while IsKeyMsg is skipped for a handled one.
  if (!IsHintMsg(Msg) && !handled && !IsKeyMsg(Msg)) {
    TranslateMessage(&Msg);
    DispatchMessage(&Msg);
  }
  if ((Msg.message >= WM_MOUSEFIRST && Msg.message <= WM_MOUSELAST) || Msg.message == WM_MOUSELEAVE) DoMouseIdle();
  return true;
}

// Empties the queue without any idle work or waiting.
void TApplication::ProcessMessages() {
  MSG msg;
  while (ProcessMessage(msg)) {
  }
}

void TApplication::HandleMessage() {
  MSG msg;
  if (!ProcessMessage(msg)) Idle(msg);
}

// Without an OnIdle handler done stays true and the call sleeps until the next message; a handler
// that sets it to false gets another pass at once. The forms are walked over a copy of the list,
// because an update handler can add forms to it.
void TApplication::Idle(const MSG&) {
  DoMouseIdle();
  bool done = true;
  try {
    if (OnIdle) OnIdle(this, done);
    // The actions of what the user sees follow their state.
    if (Screen)
      for (TCustomForm* f : std::vector<TCustomForm*>(Screen->FormsList()))
        if (f->HandleAllocated() && IsWindowVisible(f->GetHandle()) && IsWindowEnabled(f->GetHandle()))
          f->UpdateActions();
  } catch (...) {
    HandleException(this);
  }
  if (done) WaitMessage();
}

// Offers a key to the control before normal dispatch. A focused window that belongs to no control,
// such as an inner window of a compound control, passes it to the nearest parent that does. A
// nonzero answer means the key is used up: it is not translated, so a key press handled here
// produces no WM_CHAR.
bool TApplication::IsKeyMsg(MSG& Msg) {
  if (Msg.message < WM_KEYFIRST || Msg.message > WM_KEYLAST) return false;
  HWND h = Msg.hwnd;
  while (h && !TWinControl::FindControl(h)) h = GetParent(h);
  if (!h) return false;
  return SendMessage(h, CN_BASE + Msg.message, Msg.wParam, Msg.lParam) != 0;
}

// Only watches: it cancels the hint on keys, clicks, the wheel and activation, but answers false
// so that the message is still delivered. Mouse moves are left to HintMouseMessage.
bool TApplication::IsHintMsg(const MSG& Msg) {
  if (FHintShowing || FHintTimer != htNone) {
    switch (Msg.message) {
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_MBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
      case WM_MOUSEWHEEL:
      case WM_ACTIVATE:
        CancelHint();
        break;
      default: break;
    }
  }
  return false;
}

void TApplication::DoMouseIdle() {
  TPoint p;
  GetCursorPos(&p);
  TControl* target = WindowFromPoint(p) ? FindDragTarget(p, true) : nullptr;
  // Controls being designed get no enter or leave messages.
  if (target && target->InState(csDesigning)) target = nullptr;
  TControl* capture = GetCaptureControl();
  if (FMouseControl == target) return;
  // While a control has the mouse captured, only that control is told. If A holds the capture and
  // the pointer goes from A to B, A gets the leave message, but B gets no enter message below.
  if ((FMouseControl && !capture) || (capture && FMouseControl == capture)) FMouseControl->Perform(CM_MOUSELEAVE, 0, 0);
  FMouseControl = target;
  if ((FMouseControl && !capture) || (capture && FMouseControl == capture)) FMouseControl->Perform(CM_MOUSEENTER, 0, 0);
}

// Only posts the request. FTerminated changes when ProcessMessage takes it, so code after this
// call still runs.
void TApplication::Terminate() { PostQuitMessage(0); }

void TApplication::ResetForTesting() {
  FTerminated = false;
  FMainForm = nullptr;
  MSG m;
  // A quit request that nobody took yet.
  while (PeekMessage(&m, 0, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

// Has to be called from inside a catch block: it rethrows the current exception to sort it by
// type. EAbort ends silently; the others go to OnException or, without one, to a message box.
void TApplication::HandleException(TObject* Sender) {
  (void)Sender;
  // A control that holds the mouse is told to let go first, otherwise it would keep the input
  // meant for a message box.
  if (HWND cap = GetCapture()) SendMessage(cap, WM_CANCELMODE, 0, 0);
  std::exception_ptr ep = std::current_exception();
  if (!ep) return;
  try {
    std::rethrow_exception(ep);
  } catch (EAbort&) {
  } catch (Exception& e) {
    if (OnException) OnException(Sender, &e);
    else ShowException(e);
  } catch (std::exception& e) {
    if (OnException) {
      // OnException takes an Exception, so a standard one is wrapped; the wrapper lives only for
      // the call.
      Exception wrapped(e.what());
      OnException(Sender, &wrapped);
    } else {
      ShowException(e);
    }
  } catch (...) {
    Exception unknown("Unknown exception");
    if (OnException) OnException(Sender, &unknown);
    else ShowException(unknown);
  }
}

// "Failed" is shown as "Failed.", while "Done." and "Stop!" stay as they are. The last byte is
// compared unsigned: an accented letter such as 0xE1 would be negative as a signed char and get no
// full stop.
void TApplication::ShowException(const std::exception& E) {
  std::string msg = E.what();
  // A sentence ends with a full stop unless it ends in punctuation already.
  if (!msg.empty() && static_cast<unsigned char>(msg.back()) > '.') msg += '.';
  MessageBox(msg.c_str(), GetTitle().c_str(), MB_OK | MB_ICONSTOP);
}

int TApplication::MessageBox(const char* Text, const char* Caption, UINT Flags) {
  HWND owner = GetActiveWindow();
  return ::MessageBox(owner, Text, Caption, Flags);
}

void TApplication::Minimize() {
  if (FMainForm && FMainForm->HandleAllocated()) ShowWindow(FMainForm->GetHandle(), SW_MINIMIZE);
}

// OnRestore runs even when there is no main window to restore.
void TApplication::Restore() {
  if (FMainForm && FMainForm->HandleAllocated()) ShowWindow(FMainForm->GetHandle(), SW_RESTORE);
  if (OnRestore) OnRestore(this);
}

void TApplication::BringToFront() {
  if (FMainForm && FMainForm->HandleAllocated()) SetActiveWindow(FMainForm->GetHandle());
}

void TApplication::StartHintTimer(Integer Delay, bool Show) {
  StopHintTimer();
  FHintTimer = Show ? htShow : htHide;
  // A delay of 0 or less becomes 1, since a negative number would turn into a huge unsigned one.
  // GetHandle makes the window if this is its first use.
  SetTimer(GetHandle(), HintTimerId, static_cast<UINT>(std::max(Delay, 1)), nullptr);
}

void TApplication::StopHintTimer() {
  if (FHintTimer != htNone && FHandle) KillTimer(FHandle, HintTimerId);
  FHintTimer = htNone;
}

namespace {
// The control itself or its nearest parent that shows hints; null when none does.
TControl* HintControlOf(TControl* c) {
  while (c && !c->GetShowHint()) c = c->GetParent();
  return c;
}
}  // namespace

void TApplication::HintMouseMessage(TControl* Control, TMessage& Message) {
  if (!ShowHint) return;
  TPoint screen = Control->ClientToScreen(SmallPointToPoint(Message.LParam));
  TControl* hc = HintControlOf(FindDragTarget(screen, true));
  if (!hc || hc->GetHint().empty()) {
    CancelHint();
    return;
  }
  TPoint local = hc->ScreenToClient(screen);
  // Movement inside the rectangle of the current hint control changes nothing, so the timer is not
  // restarted by each move. The rectangle is in that control's client coordinates.
  if (hc != FHintControl || !PtInRect(FHintCursorRect, local)) {
    // Read before HideHint clears it. When a hint was up, or was shown since the last cancel, the
    // next one comes after the short pause.
    bool wasShowing = FHintShowing;
    HideHint();
    FHintControl = hc;
    FHintCursorRect = hc->GetClientRect();
    StartHintTimer(wasShowing || FHintActive ? HintShortPause : HintPause, true);
  }
}

void TApplication::ActivateHint(TPoint CursorPos) {
  if (!FHintControl) return;
  THintInfo info;
  info.HintControl = FHintControl;
  info.HintWindowClass = HintWindowClass;
  info.HintPos = {CursorPos.X, CursorPos.Y + 20};
  info.HintMaxWidth = Screen->GetWidth();
  info.HintColor = HintColor;
  info.CursorRect = FHintControl->GetClientRect();
  info.CursorPos = FHintControl->ScreenToClient(CursorPos);
  info.ReshowTimeout = 0;
  info.HideTimeout = HintHidePause;
  info.HintStr = GetShortHint(FHintControl->GetHint());
  // The control may change anything in info or refuse with a nonzero result. OnShowHint has its
  // say only after the control agreed.
  bool canShow = FHintControl->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info)) == 0;
  if (canShow && OnShowHint) OnShowHint(info.HintStr, canShow, info);
  // A control can narrow this rectangle to one part of itself; leaving that part then makes
  // HintMouseMessage start over.
  FHintCursorRect = info.CursorRect;
  if (!canShow || info.HintStr.empty()) {
    HideHint();
    return;
  }
  // The window is kept from hint to hint and replaced only when another class is asked for.
  if (!FHintWindow || (info.HintWindowClass && FHintWindow->ClassType() != info.HintWindowClass)) {
    delete FHintWindow;
    FHintWindow = nullptr;
    TClass cls = info.HintWindowClass ? info.HintWindowClass : THintWindow::StaticClass();
    TComponent* made = CreateComponent(cls, this);
    // A class that is no hint window gives null here; the object made is then deleted and a plain
    // THintWindow takes its place.
    FHintWindow = dynamic_cast<THintWindow*>(made);
    if (!FHintWindow) {
      delete made;
      FHintWindow = new THintWindow(this);
    }
  }
  if (info.HintColor != clNone && info.HintColor != clDefault) FHintWindow->SetColor(info.HintColor);
  TRect r = FHintWindow->CalcHintRect(info.HintMaxWidth, info.HintStr, info.HintData);
  // CalcHintRect measures from the origin, so the rectangle is moved to its place only now.
  OffsetRect(&r, info.HintPos.X, info.HintPos.Y);
  FHintWindow->ActivateHintData(r, info.HintStr, info.HintData);
  FHintActive = true;
  FHintShowing = true;
  // With a timeout of 0 or less the hint stays until something hides it.
  if (info.HideTimeout > 0) StartHintTimer(info.HideTimeout, false);
}

// Leaves FHintControl and FHintActive alone: after the hide timer the same control does not show
// its hint again while the pointer stays in the rectangle, and a neighbour still gets the short
// pause.
void TApplication::HideHint() {
  if (FHintWindow && FHintShowing) FHintWindow->ReleaseHandle();
  FHintShowing = false;
}

// Forgets the control as well, so the next hint waits for the full pause.
void TApplication::CancelHint() {
  StopHintTimer();
  HideHint();
  FHintControl = nullptr;
  FHintActive = false;
}

// Clears each pointer the application holds to the control. Without the cancel, the hint timer
// could go off for a control that no longer exists.
void TApplication::ControlDestroyed(TControl* Control) {
  if (FMouseControl == Control) FMouseControl = nullptr;
  if (FHintControl == Control) CancelHint();
  if (FHintWindow == Control) {
    FHintWindow = nullptr;
    FHintShowing = false;
  }
}

void TApplication::FormDestroyed(TCustomForm* Form) {
  if (FMainForm == Form) FMainForm = nullptr;
}

void TApplication::ReleaseLater(TCustomForm* Form) {
  TComponent* f = Form;
  // The delete is queued rather than done here, as the caller may be one of the form's own
  // handlers. The queue holds a bare pointer, so nothing else may delete the form before then.
  TThread::Queue(nullptr, [f] { delete f; });
}

// ----------------------------------------------------------------- TScreen

TScreen::TScreen(TComponent* AOwner)
    : TComponent(AOwner),
      FHintFont(std::make_unique<TFont>()),
      FIconFont(std::make_unique<TFont>()),
      FMenuFont(std::make_unique<TFont>()) {
  for (TFont* f : {FHintFont.get(), FIconFont.get(), FMenuFont.get()}) {
    f->SetName("Tahoma");
    // A negative height means the character height without internal leading; 11 pixels is about 8
    // points at 96 dpi (8 * 96 / 72 = 10.7).
    f->SetHeight(-11);
  }
  FHintFont->SetColor(clInfoText);
}

TScreen::~TScreen() {
  for (auto& [index, handle] : FCursors) DestroyCursor(handle);
}

void TScreen::SetCursor(TCursor V) {
  if (FCursor == V) return;
  FCursor = V;
  if (V != crDefault) {
    ::SetCursor(GetCursors(V));
    return;
  }
  // Back to normal: the window under the pointer picks its own cursor again.
  TPoint p;
  GetCursorPos(&p);
  // Sends what a mouse move over the client area would cause, so the shape changes without the
  // pointer moving.
  if (HWND h = WindowFromPoint(p))
    SendMessage(h, WM_SETCURSOR, static_cast<WPARAM>(h), MAKELPARAM(static_cast<WORD>(HTCLIENT), WM_MOUSEMOVE));
}

// A loaded cursor wins over the standard one, also for a negative index.
HCURSOR TScreen::GetCursors(Integer Index) const {
  auto it = FCursors.find(Index);
  if (it != FCursors.end()) return it->second;
  if (Index < 0) return ui::StandardCursor(Index);
  // An index nobody loaded shows the arrow, as crDefault does.
  return ui::StandardCursor(crArrow);
}

void TScreen::SetCursors(Integer Index, HCURSOR Handle) {
  auto it = FCursors.find(Index);
  if (it != FCursors.end() && it->second != Handle) {
    HCURSOR old = it->second;
    // Erased before the search, so that only other indexes count. With one handle under 1 and 2,
    // replacing 1 keeps it because 2 still holds it; replacing 2 afterwards destroys it.
    FCursors.erase(it);
    // The screen owns the cursors it holds; a handle held under another
    // index too stays.
    bool stillHeld = false;
    for (auto& [i, h] : FCursors) stillHeld = stillHeld || h == old;
    if (!stillHeld) DestroyCursor(old);
  }
  // A null handle removes the index, and GetCursors falls back to a standard cursor for it.
  if (Handle) FCursors[Index] = Handle;
  else FCursors.erase(Index);
}

void TScreen::AddForm(TCustomForm* F) { FForms.push_back(F); }

void TScreen::RemoveForm(TCustomForm* F) {
  std::erase(FForms, F);
  // Otherwise the next action request would be sent to a form that is gone.
  if (FActiveForm == F) FActiveForm = nullptr;
}

void TScreen::AddDataModule(TDataModule* D) { FDataModules.push_back(D); }
void TScreen::RemoveDataModule(TDataModule* D) { std::erase(FDataModules, D); }

// ------------------------------------------------------------- THintWindow

THintWindow::THintWindow(TComponent* AOwner) : TCustomControl(AOwner) {
  FVisible = false;
  FParentColor = false;
  FColor = clInfoBk;
  FParentFont = false;
  GetCanvas()->GetFont()->Assign(Screen->GetHintFont());
  GetFont()->Assign(Screen->GetHintFont());
}

void THintWindow::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  Params.Style = WS_POPUP | WS_BORDER;
  // Transparent for the pointer and never activated.
  Params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_TRANSPARENT;
  Params.WndParent = 0;
  // The system may keep the pixels under the hint and put them back, which spares the windows
  // below a repaint.
  Params.WindowClass.style |= CS_SAVEBITS;
}

// Lets mouse messages through to the window below, so a hint under the pointer does not take them
// from its control.
void THintWindow::WMNCHitTest(TMessage& M) { M.Result = HTTRANSPARENT; }

void THintWindow::Paint() {
  TRect r = GetClientRect();
  InflateRect(&r, -2, -2);
  TCanvas* c = GetCanvas();
  c->GetFont()->Assign(GetFont());
  c->GetFont()->SetColor(clInfoText);
  c->GetBrush()->SetStyle(bsClear);
  // Uses the same wrapping and prefix flags as CalcHintRect, so lines break where they were
  // measured.
  DrawText(c->GetHandle(), FText.c_str(), -1, &r, DT_LEFT | DT_NOPREFIX | DT_WORDBREAK);
}

TRect THintWindow::CalcHintRect(Integer MaxWidth, const AnsiString& AHint, void*) {
  return HintRectOf(MaxWidth, [&](HDC dc, TRect& r) {
    DrawText(dc, AHint.c_str(), -1, &r, DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
  });
}

// The text is measured on the screen's device context, because the hint window may have no handle
// yet. A text of 100 by 13 gives 108 by 17: 6 and 2 for the space around it, then 2 each way for
// the border.
TRect THintWindow::HintRectOf(Integer MaxWidth, const std::function<void(HDC, TRect&)>& MeasureText) {
  TRect r{0, 0, MaxWidth, 0};
  HDC dc = GetDC(0);
  HGDIOBJ old = SelectObject(dc, GetFont()->GetHandle());
  MeasureText(dc, r);
  // The font goes back out before the context is released, since it must not stay selected there.
  SelectObject(dc, old);
  ReleaseDC(0, dc);
  r.Right += 6;
  r.Bottom += 2;
  // The border is outside the client area.
  r.Right += 2;
  r.Bottom += 2;
  return r;
}

void THintWindow::ActivateHint(const TRect& Rect, const AnsiString& AHint) {
  SetText(AHint);
  // FHandle is used directly below, so the window has to exist by now; ReleaseHandle destroyed it
  // after the previous hint.
  HandleNeeded();
  SetBounds(Rect.Left, Rect.Top, Rect.Width(), Rect.Height());
  SetWindowPos(FHandle, HWND_TOPMOST, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(),
               SWP_SHOWWINDOW | SWP_NOACTIVATE);
  // Set directly, because SetWindowPos has already shown the window, without taking the focus.
  FVisible = true;
  Invalidate();
}

void THintWindow::ActivateHintData(const TRect& Rect, const AnsiString& AHint, void*) { ActivateHint(Rect, AHint); }

// Destroys the window but keeps the object, which makes a new handle for the next hint.
void THintWindow::ReleaseHandle() {
  FVisible = false;
  DestroyHandle();
}

bool THintWindow::IsHintShowing() { return FHandle && IsWindowVisible(FHandle); }
