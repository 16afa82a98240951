#pragma once
// The extended-control layer: one thin layer between a platform control
// class and every library control built on it. It turns the platform's
// component notifications (CM_ messages) and a handful of window messages
// into overridable methods, and adds a hint colour, a mouse-over flag with
// mouse enter and leave events, and a parent-colour-changed event.
//
// Every class of the layer installs the same dispatch routine
// (JvExDispatch). For the messages of its tables the routine calls the
// method instead of the inherited handling; the method's default body sends
// the same message again to the inherited handling (DispatchMsg, which never
// re-enters the layer). A descendant that overrides a method without calling
// the inherited one therefore suppresses the platform's handling of that
// message. Messages outside the tables reach the inherited handling exactly
// once, unchanged.
//
// The event groups are interfaces (IExControlEvents, IExWinControlEvents,
// IExEditEvents) that the routine asks the control for; the layer templates
// (TJvExControlLayer, TJvExWinControlLayer, TJvExEditLayer) implement them
// over any platform base class, so that later bases (image, memo, grid,
// speed button) get the layer by naming their platform class.
//
// UI thread only. The routine allocates nothing except for WM_ERASEBKGND
// (a temporary canvas) and the three guarded messages (a free-notification
// helper each); every temporary is released on every path.

#include <string>

#include "platform/classes/set.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/std_controls.h"

// The library's query whether a control refuses subclassing.
constexpr UINT CM_JVEX_NOSUBCLASSING = 0xB7D0;

VELTO_ENUM(TDlgCode, uint8_t, dcWantAllKeys, dcWantArrows, dcWantTab, dcWantChars, dcButton, dcNative)
using TDlgCodes = TSet<TDlgCode>;

// The clipboard commands an extended memo carries out.
VELTO_ENUM(TJvClipboardCommand, uint8_t, caCopy, caCut, caPaste, caUndo)
using TJvClipboardCommands = TSet<TJvClipboardCommand>;

// Notifications of every extended class.
class IExControlEvents {
 public:
  virtual ~IExControlEvents() = default;
  virtual void VisibleChanged() = 0;
  virtual void EnabledChanged() = 0;
  virtual void TextChanged() = 0;
  virtual void FontChanged() = 0;
  virtual void ColorChanged() = 0;
  virtual void ParentFontChanged() = 0;
  virtual void ParentColorChanged() = 0;
  virtual void ParentShowHintChanged() = 0;
  virtual bool WantKey(Integer Key, TShiftState Shift, const WideString& KeyText) = 0;
  virtual bool HintShow(THintInfo& HintInfo) = 0;
  virtual bool HitTest(Integer X, Integer Y) = 0;
  virtual void MouseEnter(TControl* AControl) = 0;
  virtual void MouseLeave(TControl* AControl) = 0;
  virtual void FocusChanged(TWinControl* AControl) = 0;
};

// Notifications of the windowed extended classes.
class IExWinControlEvents {
 public:
  virtual ~IExWinControlEvents() = default;
  virtual void BoundsChanged() = 0;
  virtual void CursorChanged() = 0;
  virtual void ShowingChanged() = 0;
  virtual void ShowHintChanged() = 0;
  virtual void ControlsListChanging(TControl* AControl, bool Inserting) = 0;
  virtual void ControlsListChanged(TControl* AControl, bool Inserting) = 0;
  virtual void DoGetDlgCode(TDlgCodes& Code) = 0;
  virtual void FocusSet(HWND PrevWnd) = 0;
  virtual void FocusKilled(HWND NextWnd) = 0;
  virtual bool DoEraseBackground(TCanvas* Canvas, Integer Param) = 0;
};

// Clipboard notifications of the extended memo.
class IExEditEvents {
 public:
  virtual ~IExEditEvents() = default;
  virtual void DoClipboardPaste() = 0;
  virtual void DoClipboardCopy() = 0;
  virtual void DoClipboardCut() = 0;
  virtual void DoUndo() = 0;
  virtual void DoClearText() = 0;
};

// A control that refuses subclassing (no class of this program is one).
class IExNoSubclassing {
 public:
  virtual ~IExNoSubclassing() = default;
};

// The inherited handling of a message: the instance's message tables from
// the most derived class up, else DefaultHandler; never the layer's routine.
void DispatchMsg(TControl* Instance, TMessage& Msg);
LRESULT BaseWndProc(TControl* Instance, UINT Msg, WPARAM WParam = 0, LPARAM LParam = 0);
LRESULT BaseWndProcMsg(TControl* Instance, UINT Msg);
// $20000000 (the Alt bit of key data) when ssAlt is in Shift, else 0.
Integer ShiftStateToKeyData(TShiftState Shift);
// Mouse enter and leave: the flag and event change only for the control
// itself (AControl nil) outside design mode; the message always goes on to
// the inherited handling, whose answer is returned.
LRESULT HandleMouseEnter(TControl* Instance, TControl* AControl, bool& MouseOver, const TNotifyEvent& Event);
LRESULT HandleMouseLeave(TControl* Instance, TControl* AControl, bool& MouseOver, const TNotifyEvent& Event);

// The shared dispatch routine. Instance may be freed by the inherited
// handling of WM_SETFOCUS, WM_KILLFOCUS or WM_GETDLGCODE; the routine then
// calls no hook and touches nothing of it afterwards.
void JvExDispatch(TControl* Instance, TMessage& Msg);

// Watches a control for the dispatch routine while the inherited handling
// runs: when the control is freed, the routine's interface reference is
// cleared and IsValid answers False.
class TFreeNotificationHelper : public TComponent {
  VELTO_CLASS(TFreeNotificationHelper, TComponent)
 public:
  TFreeNotificationHelper(TControl* AInstance, void** AIntegerRef);
  ~TFreeNotificationHelper() override;
  bool IsValid() const { return IntegerRef != nullptr; }
  TControl* Instance = nullptr;
  void** IntegerRef = nullptr;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
};

// The layer over any platform control class Base.
template <class Base>
class TJvExControlLayer : public Base, public IExControlEvents {
 public:
  explicit TJvExControlLayer(TComponent* AOwner) : Base(AOwner) {
    FHintColor = Application ? Application->HintColor : clInfoBk;
  }

  TColor GetHintColor() const { return FHintColor; }
  void SetHintColor(TColor Value) { FHintColor = Value; }
  bool GetMouseOver() const { return FMouseOver; }
  TNotifyEvent OnParentColorChange;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;

  void Dispatch(TMessage& Message) override { JvExDispatch(this, Message); }

  void VisibleChanged() override { BaseWndProcMsg(this, CM_VISIBLECHANGED); }
  void EnabledChanged() override { BaseWndProcMsg(this, CM_ENABLEDCHANGED); }
  void TextChanged() override { BaseWndProcMsg(this, CM_TEXTCHANGED); }
  void FontChanged() override { BaseWndProcMsg(this, CM_FONTCHANGED); }
  void ColorChanged() override { BaseWndProcMsg(this, CM_COLORCHANGED); }
  void ParentFontChanged() override { BaseWndProcMsg(this, CM_PARENTFONTCHANGED); }
  void ParentColorChanged() override {
    BaseWndProcMsg(this, CM_PARENTCOLORCHANGED);
    if (OnParentColorChange) OnParentColorChange(this);
  }
  void ParentShowHintChanged() override { BaseWndProcMsg(this, CM_PARENTSHOWHINTCHANGED); }
  bool WantKey(Integer Key, TShiftState Shift, const WideString& /*KeyText*/) override {
    return BaseWndProc(this, CM_DIALOGCHAR, static_cast<WPARAM>(Key), ShiftStateToKeyData(Shift)) != 0;
  }
  bool HintShow(THintInfo& HintInfo) override {
    if (FHintColor != clNone) HintInfo.HintColor = FHintColor;
    return BaseWndProc(this, CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&HintInfo)) != 0;
  }
  bool HitTest(Integer X, Integer Y) override {
    const LPARAM p = static_cast<LPARAM>((static_cast<uint32_t>(static_cast<uint16_t>(Y)) << 16) |
                                         static_cast<uint16_t>(X));
    return BaseWndProc(this, CM_HITTEST, 0, p) != 0;
  }
  void MouseEnter(TControl* AControl) override { HandleMouseEnter(this, AControl, FMouseOver, OnMouseEnter); }
  void MouseLeave(TControl* AControl) override { HandleMouseLeave(this, AControl, FMouseOver, OnMouseLeave); }
  void FocusChanged(TWinControl*) override {}

 protected:
  // CM_FOCUSCHANGED: the inherited handling above class Level (the class
  // whose table holds the handler), then FocusChanged with the sender.
  void HandleFocusChanged(TClass Level, TMessage& Message) {
    this->InheritedDispatch(Level, Message);
    FocusChanged(reinterpret_cast<TWinControl*>(Message.LParam));
  }

  TColor FHintColor = clInfoBk;
  bool FMouseOver = false;
};

// The layer over a windowed platform class.
template <class Base>
class TJvExWinControlLayer : public TJvExControlLayer<Base>, public IExWinControlEvents {
 public:
  using TJvExControlLayer<Base>::TJvExControlLayer;

  void BoundsChanged() override {}
  void CursorChanged() override { BaseWndProcMsg(this, CM_CURSORCHANGED); }
  void ShowingChanged() override { BaseWndProcMsg(this, CM_SHOWINGCHANGED); }
  void ShowHintChanged() override { BaseWndProcMsg(this, CM_SHOWHINTCHANGED); }
  void ControlsListChanging(TControl* AControl, bool Inserting) override {
    if (Inserting) BaseWndProc(this, CM_CONTROLLISTCHANGE, reinterpret_cast<WPARAM>(AControl), 1);
    else BaseWndProc(this, CM_CONTROLCHANGE, reinterpret_cast<WPARAM>(AControl), 0);
  }
  void ControlsListChanged(TControl* AControl, bool Inserting) override {
    if (!Inserting) BaseWndProc(this, CM_CONTROLLISTCHANGE, reinterpret_cast<WPARAM>(AControl), 0);
    else BaseWndProc(this, CM_CONTROLCHANGE, reinterpret_cast<WPARAM>(AControl), 1);
  }
  void DoGetDlgCode(TDlgCodes&) override {}
  void FocusSet(HWND) override {}
  void FocusKilled(HWND) override {}
  bool DoEraseBackground(TCanvas* Canvas, Integer Param) override {
    return BaseWndProc(this, WM_ERASEBKGND, static_cast<WPARAM>(Canvas->GetHandle()), Param) != 0;
  }
};

// The clipboard part of the extended memo, over a windowed layer.
template <class Base>
class TJvExEditLayer : public TJvExWinControlLayer<Base>, public IExEditEvents {
 public:
  explicit TJvExEditLayer(TComponent* AOwner) : TJvExWinControlLayer<Base>(AOwner) {
    FClipboardCommands = TJvClipboardCommands{caCopy, caCut, caPaste, caUndo};
  }
  TJvClipboardCommands GetClipboardCommands() const { return FClipboardCommands; }
  virtual void SetClipboardCommands(TJvClipboardCommands Value) { FClipboardCommands = Value; }

  void DoClipboardPaste() override {
    if (FClipboardCommands.Contains(caPaste)) BaseWndProcMsg(this, WM_PASTE);
  }
  void DoClipboardCopy() override {
    if (FClipboardCommands.Contains(caCopy)) BaseWndProcMsg(this, WM_COPY);
  }
  void DoClipboardCut() override {
    if (FClipboardCommands.Contains(caCut)) BaseWndProcMsg(this, WM_CUT);
  }
  void DoUndo() override {
    if (FClipboardCommands.Contains(caUndo)) BaseWndProcMsg(this, WM_UNDO);
  }
  void DoClearText() override {
    if (FClipboardCommands.Contains(caCut)) BaseWndProcMsg(this, WM_CLEAR);
  }

 protected:
  TJvClipboardCommands FClipboardCommands;
};

// Publishes the layer's own properties on a library control class C.
template <class C>
void PublishJvExProperties(TClassBuilder<C>& c) {
  c.Property("HintColor", &C::GetHintColor, &C::SetHintColor).Type(TypeInfoTColor()).Default(clInfoBk);
  c.Property("OnMouseEnter", static_cast<TNotifyEvent C::*>(&C::OnMouseEnter));
  c.Property("OnMouseLeave", static_cast<TNotifyEvent C::*>(&C::OnMouseLeave));
  c.Property("OnParentColorChange", static_cast<TNotifyEvent C::*>(&C::OnParentColorChange));
}

class TJvExWinControl : public TJvExWinControlLayer<TWinControl> {
  VELTO_CLASS(TJvExWinControl, TJvExWinControlLayer<TWinControl>)
 public:
  explicit TJvExWinControl(TComponent* AOwner) : TJvExWinControlLayer<TWinControl>(AOwner) {}
  void CMFocusChanged(TMessage& M) { HandleFocusChanged(StaticClass(), M); }
  static void DescribeClass(TClassBuilder<TJvExWinControl>& c) {
    c.Message(CM_FOCUSCHANGED, &TJvExWinControl::CMFocusChanged);
  }
};

class TJvExCustomControl : public TJvExWinControlLayer<TCustomControl> {
  VELTO_CLASS(TJvExCustomControl, TJvExWinControlLayer<TCustomControl>)
 public:
  explicit TJvExCustomControl(TComponent* AOwner) : TJvExWinControlLayer<TCustomControl>(AOwner) {}
  void CMFocusChanged(TMessage& M) { HandleFocusChanged(StaticClass(), M); }
  static void DescribeClass(TClassBuilder<TJvExCustomControl>& c) {
    c.Message(CM_FOCUSCHANGED, &TJvExCustomControl::CMFocusChanged);
  }
};

// The graphic classes of the layer: their CM_FOCUSCHANGED inherited
// handling is DefaultHandler, which the class tables above them reach.
class TJvExImage : public TJvExControlLayer<TImage> {
  VELTO_CLASS(TJvExImage, TJvExControlLayer<TImage>)
 public:
  explicit TJvExImage(TComponent* AOwner) : TJvExControlLayer<TImage>(AOwner) {}
  void CMFocusChanged(TMessage& M) { HandleFocusChanged(StaticClass(), M); }
  static void DescribeClass(TClassBuilder<TJvExImage>& c) {
    c.Message(CM_FOCUSCHANGED, &TJvExImage::CMFocusChanged);
  }
};

class TJvExSpeedButton : public TJvExControlLayer<TSpeedButton> {
  VELTO_CLASS(TJvExSpeedButton, TJvExControlLayer<TSpeedButton>)
 public:
  explicit TJvExSpeedButton(TComponent* AOwner) : TJvExControlLayer<TSpeedButton>(AOwner) {}
  void CMFocusChanged(TMessage& M) { HandleFocusChanged(StaticClass(), M); }
  static void DescribeClass(TClassBuilder<TJvExSpeedButton>& c) {
    c.Message(CM_FOCUSCHANGED, &TJvExSpeedButton::CMFocusChanged);
  }
};

class TJvExCustomMemo : public TJvExEditLayer<TCustomMemo> {
  VELTO_CLASS(TJvExCustomMemo, TJvExEditLayer<TCustomMemo>)
 public:
  explicit TJvExCustomMemo(TComponent* AOwner) : TJvExEditLayer<TCustomMemo>(AOwner) {}
  void CMFocusChanged(TMessage& M) { HandleFocusChanged(StaticClass(), M); }
  static void DescribeClass(TClassBuilder<TJvExCustomMemo>& c) {
    c.Message(CM_FOCUSCHANGED, &TJvExCustomMemo::CMFocusChanged);
  }
};

// The inherited properties the platform already publishes (BiDiMode,
// DragCursor, DragKind, DragMode, ParentBiDiMode, OnEndDock, OnStartDock)
// stay published with their defaults.
class TJvExPubWinControl : public TJvExWinControl {
  VELTO_CLASS(TJvExPubWinControl, TJvExWinControl)
 public:
  using TJvExWinControl::TJvExWinControl;
};

// Registers the layer's classes for form resources.
void RegisterJvExControlClasses();
