#pragma once
// The application object, the screen and the hint window.
//
// `Application` runs the message loop: Run shows the main form and handles
// messages until Terminate (or the main form's close); ProcessMessages
// handles what is pending without waiting; HandleMessage handles one message
// or waits for the next. Every pass also runs what other threads handed over
// with TThread::Synchronize/Queue and the messages they posted, so modal
// loops keep serving them. An exception that escapes a handler goes to
// HandleException, which shows its message in a message box (or calls
// OnException) and lets the loop go on.
//
// Hints: a control with ShowHint and a Hint gets, HintPause ms after the
// pointer came to rest over it, a CM_HINTSHOW with the hint information;
// unless it answers non-zero, the hint window shows the short hint for
// HideTimeout ms (HintHidePause by default), or until the pointer leaves,
// a button is pressed or a key typed.
//
// `Application` and `Screen` exist from program start; not thread-safe
// (UI thread only).

#include <functional>
#include <map>
#include <vector>

#include "platform/ui/forms.h"

class THintWindow;

using TExceptionEvent = TDelegate<void(TObject* Sender, Exception* E)>;
using TMessageEvent = TDelegate<void(MSG& Msg, bool& Handled)>;
using TIdleEvent = TDelegate<void(TObject* Sender, bool& Done)>;
using TShowHintEvent = TDelegate<void(AnsiString& HintStr, bool& CanShow, THintInfo& HintInfo)>;
// A hook of the application window: true when it handled the message.
using TWindowHook = TDelegate<bool(TMessage& Message)>;

class TApplication : public TComponent {
  VELTO_CLASS(TApplication, TComponent)
 public:
  explicit TApplication(TComponent* AOwner);
  ~TApplication() override;

  void Initialize();
  // Creates a T owned by the application and stores it in Reference; the
  // first form made this way becomes the main form (data modules never).
  template <class T>
  void CreateForm(T*& Reference) {
    T* instance = new T(this);
    Reference = instance;
    try {
      instance->AfterConstruction();
    } catch (...) {
      Reference = nullptr;
      delete instance;
      throw;
    }
    if (auto* f = dynamic_cast<TCustomForm*>(static_cast<TComponent*>(instance)); f && !FMainForm) {
      f->HandleNeeded();
      FMainForm = f;
    }
  }
  void Run();
  void ProcessMessages();
  void HandleMessage();
  void Terminate();
  bool GetTerminated() const { return FTerminated; }
  void HandleException(TObject* Sender);
  void ShowException(const std::exception& E);
  int MessageBox(const char* Text, const char* Caption, UINT Flags = MB_OK);
  void Minimize();
  void Restore();
  void BringToFront();
  void CancelHint();
  void ActivateHint(TPoint CursorPos);
  void HideHint();

  TCustomForm* GetMainForm() const { return FMainForm; }
  // The title: the application window's text while that window exists.
  AnsiString GetTitle() const;
  void SetTitle(const AnsiString& V);
  AnsiString ExeName;
  TColor HintColor = clInfoBk;
  Integer HintPause = 500;
  Integer HintShortPause = 50;
  Integer HintHidePause = 2500;
  bool ShowHint = true;
  // Hints of controls whose action has a shortcut name the shortcut too.
  bool HintShortCuts = true;
  bool ShowMainForm = true;
  // The hint of what is under the pointer (a menu item's while a menu is
  // open). Setting a new one runs OnHint, or without it executes a
  // THintAction with the hint (actions.h), which controls that show hints
  // take.
  const AnsiString& GetHint() const { return FHint; }
  void SetHint(const AnsiString& Value);
  HWND GetHandle();
  bool HandleAllocated() const { return FHandle != 0; }
  // Hooks see the application window's messages first, newest first;
  // adding one twice adds it once.
  void HookMainWindow(const TWindowHook& Hook);
  void UnhookMainWindow(const TWindowHook& Hook);
  THintWindow* GetHintWindow() const { return FHintWindow; }

  TExceptionEvent OnException;
  TMessageEvent OnMessage;
  TIdleEvent OnIdle;
  TShowHintEvent OnShowHint;
  TNotifyEvent OnHint;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  // Runs after Restore brought the application back.
  TNotifyEvent OnRestore;

  // Used by the controls.
  void HintMouseMessage(TControl* Control, TMessage& Message);
  void ControlDestroyed(TControl* Control);
  void FormDestroyed(TCustomForm* Form);
  void ReleaseLater(TCustomForm* Form);
  TControl* GetMouseControl() const { return FMouseControl; }
  // Forgets a finished Run (Terminated, the main form) so that tests can run
  // several loops in one process.
  void ResetForTesting();

 protected:
  bool ProcessMessage(MSG& Msg);
  void Idle(const MSG& Msg);
  bool IsKeyMsg(MSG& Msg);
  bool IsHintMsg(const MSG& Msg);
  void DoMouseIdle();
  void WndProc(TMessage& Message);

 private:
  void StartHintTimer(Integer Delay, bool Show);
  void StopHintTimer();

  TCustomForm* FMainForm = nullptr;
  bool FTerminated = false;
  bool FRunning = false;
  AnsiString FTitle;
  AnsiString FHint;
  HWND FHandle = 0;
  std::vector<TWindowHook> FWindowHooks;
  TControl* FMouseControl = nullptr;
  TControl* FHintControl = nullptr;
  TRect FHintCursorRect;
  bool FHintActive = false;
  bool FHintShowing = false;
  THintWindow* FHintWindow = nullptr;
  enum { htNone, htShow, htHide } FHintTimer = htNone;
};

class TScreen : public TComponent {
  VELTO_CLASS(TScreen, TComponent)
 public:
  explicit TScreen(TComponent* AOwner);
  ~TScreen() override;

  Integer GetFormCount() const { return static_cast<Integer>(FForms.size()); }
  TCustomForm* GetForm(Integer Index) const { return FForms.at(static_cast<std::size_t>(Index)); }
  const std::vector<TCustomForm*>& FormsList() const { return FForms; }
  Integer GetDataModuleCount() const { return static_cast<Integer>(FDataModules.size()); }
  TDataModule* GetDataModule(Integer Index) const { return FDataModules.at(static_cast<std::size_t>(Index)); }
  TCustomForm* GetActiveForm() const { return FActiveForm; }
  TWinControl* GetActiveControl() const { return FActiveForm ? FActiveForm->GetActiveControl() : nullptr; }
  TCursor GetCursor() const { return FCursor; }
  void SetCursor(TCursor V);
  // The cursor of a screen index: a loaded one, a standard cursor for a
  // negative index, else the arrow.
  HCURSOR GetCursors(Integer Index) const;
  // Takes ownership of Handle (a cursor made by CreateAnimatedCursor,
  // CopyIcon or the like, or a standard one); the handle it replaces is
  // destroyed. 0 gives the index back to the default.
  void SetCursors(Integer Index, HCURSOR Handle);
  Integer GetWidth() const { return GetSystemMetrics(SM_CXSCREEN); }
  Integer GetHeight() const { return GetSystemMetrics(SM_CYSCREEN); }
  Integer PixelsPerInch = 96;
  TFont* GetHintFont() const { return FHintFont.get(); }
  TFont* GetIconFont() const { return FIconFont.get(); }
  TFont* GetMenuFont() const { return FMenuFont.get(); }

  void AddForm(TCustomForm* F);
  void RemoveForm(TCustomForm* F);
  void AddDataModule(TDataModule* D);
  void RemoveDataModule(TDataModule* D);
  void SetActiveForm(TCustomForm* F) { FActiveForm = F; }

 private:
  std::vector<TCustomForm*> FForms;
  std::vector<TDataModule*> FDataModules;
  TCustomForm* FActiveForm = nullptr;
  TCursor FCursor = crDefault;
  std::map<Integer, HCURSOR> FCursors;
  std::unique_ptr<TFont> FHintFont, FIconFont, FMenuFont;
};

// The hint window: a borderless top-level window on the hint colour.
class THintWindow : public TCustomControl {
  VELTO_CLASS(THintWindow, TCustomControl)
 public:
  explicit THintWindow(TComponent* AOwner);
  virtual void ActivateHint(const TRect& Rect, const AnsiString& AHint);
  // With the hint information's HintData (the application shows hints so).
  virtual void ActivateHintData(const TRect& Rect, const AnsiString& AHint, void* AData);
  virtual TRect CalcHintRect(Integer MaxWidth, const AnsiString& AHint, void* AData);
  void ReleaseHandle();
  bool IsHintShowing();

 protected:
  void CreateParams(TCreateParams& Params) override;
  void Paint() override;
  void WMNCHitTest(TMessage& M);
  // The window's rectangle for a text that MeasureText lays out (DT_CALCRECT,
  // in the window's font on the screen) within MaxWidth.
  TRect HintRectOf(Integer MaxWidth, const std::function<void(HDC, TRect&)>& MeasureText);

 public:
  static void DescribeClass(TClassBuilder<THintWindow>& c) { c.Message(WM_NCHITTEST, &THintWindow::WMNCHitTest); }
};

extern TApplication* Application;
extern TScreen* Screen;
// The class of the hint windows the application makes.
extern TClass HintWindowClass;

// Registers the classes of this library for form resources.
void RegisterUiClasses();
