#pragma once
// Wide captions and hints of the platform's controls, and Unicode windows
// for the controls of this layer.
//
// Every wide text keeps an ANSI twin in the platform's own property
// (Caption/Text, Hint): reading takes the widened twin when it was changed
// behind the layer's back (the synchronised get), writing stores the wide
// value and gives the twin its ANSI form (the synchronised set). Where the
// wide text lives:
//  - a control of this layer on a Unicode window: in the window itself;
//  - any other control (and a windowed control between two windows): in a
//    `TWideCaptionHolder`, one per control, freed with the control;
//  - a control on a window of the platform's own (ANSI): nowhere, the text
//    is the platform's, and characters 1250 lacks are lost.
// Hints are always kept by a holder.
//
// A control of this layer makes its window with CreateWideWindowHandle
// from its CreateWindowHandle. Its window is Unicode, and a
// `TWinControlTrap` stands between the window and the platform's message
// handling: the platform's own text messages (sent with Perform, in ANSI)
// reach the window converted, characters above 255 that the window types
// reach the platform's key handlers as character 255 and the window itself
// as typed, and CM_HINTSHOW shows the control's wide hint in the layer's
// hint window. When the window is destroyed while the control lives on, the
// wide text goes to the holder and the trap waits in the pending list for
// the control's next window.
//
// Where Windows makes windows Unicode by class and procedure, this platform
// does the same (platform/ui/wide_window_api.h); window-procedure thunks
// are plain procedures here that find their trap by window handle.
//
// UI thread only; nothing here is locked.

#include <functional>

#include "platform/rtl/types.h"
#include "platform/ui/application.h"
#include "platform/ui/wide_window_api.h"

// Makes the control's window from the platform's creation parameters: a
// Unicode window of the class "<class name>.UnicodeClass" whose default
// handling is SubClass's (when SubClass names a class; DefWindowProcW
// otherwise), subclassed at once (SubClassUnicodeControl). Raises the last
// OS error when the class cannot be registered or the window made.
void CreateWideWindowHandle(TWinControl* Control, const TCreateParams& Params, const WideString& SubClass,
                            bool DesignHostWindow);
// Puts the trap between the control's Unicode window and the platform and
// gives the window its caption (the holder's when there is one). Raises
// ETntInternalError "Internal Error: SubClassUnicodeControl.Control is not
// Unicode." for a window that is not Unicode.
void SubClassUnicodeControl(TWinControl* Control, const WideString& Caption, bool DesignHostWindow);

WideString GetWideControlText(TControl* Control);
// On a Unicode window only a new text is set, and then CM_TEXTCHANGED is
// performed on the control.
void SetWideControlText(TControl* Control, const WideString& Value);
WideString GetWideControlHint(TControl* Control);
void SetWideControlHint(TControl* Control, const WideString& Value);
// The first non-empty wide hint of the control and its parents, '' when
// none has one.
WideString GetWideHintOfTree(TControl* Control);
// The part of a hint before (short) and behind (long) its first "|"; the
// whole hint when it has none.
WideString WideShortHint(const WideString& Hint);
WideString WideLongHint(const WideString& Hint);

// Whether a control's caption (hint) is its own, to be stored with it: true
// without an action link, else when the link does not take it from the
// action.
bool IsWideCaptionStored(TControl* Control);
bool IsWideHintStored(TControl* Control);

// The synchronised get and set of a wide value and its ANSI twin. The get
// answers the wide value, first replacing it by the widened twin when the
// twin no longer is its ANSI form. The set does nothing for the current
// value; otherwise, when the value has no exact ANSI form and its ANSI form
// is already the twin, it first sets the twin to '' (so that whoever
// watches the twin sees a change), then stores the value and sets the twin
// to its ANSI form.
using TAnsiGetter = std::function<AnsiString()>;
using TAnsiSetter = std::function<void(const AnsiString&)>;
WideString SyncedWideGet(WideString& Wide, const AnsiString& AnsiTwin);
void SyncedWideSet(WideString& Wide, const WideString& Value, const TAnsiGetter& GetTwin,
                   const TAnsiSetter& SetTwin);

// The wide caption and hint of one control that keeps them outside a
// Unicode window. The holders are kept in a process-wide list sorted by
// control; a holder frees itself when its control goes.
class TWideCaptionHolder : public TComponent {
  VELTO_CLASS(TWideCaptionHolder, TComponent)
 public:
  // Made only through FindWideCaptionHolder (Create true).
  TWideCaptionHolder(TComponent* AOwner, TControl* AControl);
  ~TWideCaptionHolder() override;
  TControl* Control() const { return FControl; }
  WideString WideCaption;
  WideString WideHint;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TControl* FControl;
};

// The holder of a control: found by binary search, or (Create) made.
TWideCaptionHolder* FindWideCaptionHolder(TControl* Control, bool Create);

// Between a windowed control of this layer and its Unicode window.
//
// Invariants: while subclassed, the window's procedure is the trap's, the
// control's default procedure is the trap's, and the control's WindowProc
// leads (directly or through hooks of others) to the trap's message hook;
// the previous procedures are kept to be put back. A trap of a control
// whose window is gone waits in the pending list. A trap frees itself when
// its control goes, once no call of its window procedure is running.
class TWinControlTrap : public TComponent {
  VELTO_CLASS(TWinControlTrap, TComponent)
 public:
  explicit TWinControlTrap(TWinControl* AControl);
  ~TWinControlTrap() override;
  TWinControl* Control() const { return FControl; }
  HWND Handle() const { return FHandle; }
  bool Subclassed() const { return FSubclassed; }

  void SubClassControl(bool DesignHostWindow);
  void UnSubClassControl();
  // Whether the trap's message hook is in the control's WindowProc chain.
  bool IsInSubclassChain();

  // The window procedure, the message hook (the control's WindowProc) and
  // the default procedure the platform calls for default handling.
  LRESULT WindowProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
  void MessageHook(TMessage& Message);
  LRESULT DefWindowProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  // Restores what subclassing replaced.
  void Restore();
  void PrepareHintShow(TMessage& Message);

  TWinControl* FControl;
  HWND FHandle = 0;
  bool FSubclassed = false;
  WNDPROC FPrevWindowProc = nullptr;
  WNDPROC FPrevDefWindowProc = nullptr;
  TWndMethod FPrevWindowHook;
  UINT FLastMsg = 0;
  Integer FNestLevel = 0;
  bool FDesignHostWindow = false;
  bool FPendingDestroy = false;
  bool FTestingWindowHook = false;
  bool FWindowHookSeen = false;
};

// The traps whose window was destroyed while their control lives on (the
// next window of the control takes its trap from here).
std::vector<TWinControlTrap*>& PendingTraps();

// The control whose Unicode window is being made (nil outside).
extern TWinControl* WideCreationControl;
// The atoms under which the control of a Unicode window is attached to it
// (SetPropA): the window atom and the control atom.
ATOM TntWindowAtom();
ATOM TntControlAtom();

// The layer's hint window: a Unicode window that shows a wide hint, taken
// from the hint control when the hint information is the layer's.
class TTntCustomHintWindow : public THintWindow {
  VELTO_CLASS(TTntCustomHintWindow, THintWindow)
 public:
  explicit TTntCustomHintWindow(TComponent* AOwner);
  WideString GetWideCaption() { return GetWideControlText(this); }
  void SetWideCaption(const WideString& Value) { SetWideControlText(this, Value); }
  void ActivateHint(const TRect& Rect, const AnsiString& AHint) override;
  void ActivateHintData(const TRect& Rect, const AnsiString& AHint, void* AData) override;
  TRect CalcHintRect(Integer MaxWidth, const AnsiString& AHint, void* AData) override;

 protected:
  void CreateWindowHandle(const TCreateParams& Params) override;
  void Paint() override;
  void CMTextChanged(TMessage& M);

 public:
  static void DescribeClass(TClassBuilder<TTntCustomHintWindow>& c) {
    c.Message(CM_TEXTCHANGED, &TTntCustomHintWindow::CMTextChanged);
  }

 private:
  // The wide text to show for hint information that is the layer's.
  WideString WideHintOf(const THintInfo& Info, const AnsiString& AHint);
  bool FActivating = false;
  bool FBlockPaint = false;
};

// Whether hint data is the layer's (the hint information pointing at
// itself, as CM_HINTSHOW of a control of this layer leaves it).
bool IsTntHintData(void* AData);
