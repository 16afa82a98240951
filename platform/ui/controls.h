#pragma once
// Controls: `TControl` (anything placed on a form), `TWinControl` (controls
// with a window of their own, which hold other controls), `TGraphicControl`
// (drawn on their parent's window) and `TCustomControl` (windowed, with a
// canvas and Paint).
//
// Messages: a control's messages arrive at its WindowProc (replaceable; by
// default WndProc), which handles mouse state and then calls Dispatch: the
// per-class message tables (TObject), falling back to DefaultHandler. A
// windowed control's window procedure sends every message of its window
// there; Perform sends a message to a control directly. Exceptions raised
// while a message is handled go to Application->HandleException.
//
// What the controls generate, as the component library's controls do:
// CM_MOUSEENTER / CM_MOUSELEAVE with LParam 0 to the control under the
// pointer and LParam = that control to each of its parents; the mouse
// messages of graphic controls through their parent's window; Click before
// MouseUp; key messages first as CN_KEYDOWN / CN_CHAR (dialog keys asked with
// WM_GETDLGCODE, then CM_DIALOGKEY / CM_DIALOGCHAR to the form), then as
// WM_KEYDOWN / WM_CHAR (KeyPreview gives the form the first look);
// CM_FOCUSCHANGED to the form (and broadcast to all its controls) when the
// focused control changes; CM_ENTER / CM_EXIT along the way; CM_HINTSHOW
// before a hint shows.
//
// Not thread-safe: controls belong to the UI thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes/component.h"
#include "platform/classes/set.h"
// TAlignment (taLeftJustify...) is the dataset framework's: fields have one.
#include "platform/db/db_reflect.h"
#include "platform/rtl/code_page.h"
#include "platform/ui/graphics.h"
#include "platform/ui/window_api.h"

class TControl;
class TWinControl;
class TCustomForm;
class TBasicAction;
class TBasicActionLink;
class TControlActionLink;

// A class of action links (actions.h): its class record and how to make one
// for a client.
struct TActionLinkClass {
  TClass Class = nullptr;
  TBasicActionLink* (*Create)(TObject* Client) = nullptr;
};

VELTO_ENUM(TAlign, uint8_t, alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom)
VELTO_ENUM(TAnchorKind, uint8_t, akLeft, akTop, akRight, akBottom)
using TAnchors = TSet<TAnchorKind>;
// Positions are used as numbers (masks $20000, $40000...): keep the order.
VELTO_ENUM(TControlStyleItem, uint8_t, csAcceptsControls, csCaptureMouse, csDesignInteractive,
           csClickEvents, csFramed, csSetCaption, csOpaque, csDoubleClicks, csFixedWidth,
           csFixedHeight, csNoDesignVisible, csReplicatable, csNoStdEvents, csDisplayDragImage,
           csReflector, csActionClient, csMenuEvents, csNeedsBorderPaint, csParentBackground)
using TControlStyle = TSet<TControlStyleItem>;
VELTO_ENUM(TControlStateItem, uint8_t, csLButtonDown, csClicked, csPalette, csReadingState,
           csAlignmentNeeded, csFocusing, csCreating, csPaintCopy, csCustomPaint,
           csDestroyingHandle, csDocking)
using TControlState = TSet<TControlStateItem>;
VELTO_ENUM(TShiftStateItem, uint8_t, ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble)
using TShiftState = TSet<TShiftStateItem>;
VELTO_ENUM(TMouseButton, uint8_t, mbLeft, mbRight, mbMiddle)
VELTO_ENUM(TBiDiMode, uint8_t, bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign,
           bdRightToLeftReadingOnly)
VELTO_ENUM(TDragKind, uint8_t, dkDrag, dkDock)
VELTO_ENUM(TDragMode, uint8_t, dmManual, dmAutomatic)
// The border styles of forms; controls use bsNone and bsSingle.
VELTO_ENUM(TFormBorderStyle, uint8_t, bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin)
using TBorderStyle = TFormBorderStyle;
VELTO_ENUM(TTextLayout, uint8_t, tlTop, tlCenter, tlBottom)

using TCursor = SmallInt;
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4,
                  crSizeNESW = -6, crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10,
                  crHourGlass = -11, crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15,
                  crMultiDrag = -16, crSQLWait = -17, crNo = -18, crAppStart = -19, crHelp = -20,
                  crHandPoint = -21, crSizeAll = -22, crSize = -22;
PTypeInfo TypeInfoTCursor();

using TMouseEvent = TDelegate<void(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y)>;
using TMouseMoveEvent = TDelegate<void(TObject* Sender, TShiftState Shift, Integer X, Integer Y)>;
using TKeyEvent = TDelegate<void(TObject* Sender, Word& Key, TShiftState Shift)>;
using TKeyPressEvent = TDelegate<void(TObject* Sender, char& Key)>;
using TMouseWheelEvent =
    TDelegate<void(TObject* Sender, TShiftState Shift, Integer WheelDelta, TPoint MousePos, bool& Handled)>;
using TMouseWheelUpDownEvent = TDelegate<void(TObject* Sender, TShiftState Shift, TPoint MousePos, bool& Handled)>;
using TContextPopupEvent = TDelegate<void(TObject* Sender, TPoint MousePos, bool& Handled)>;
using TCanResizeEvent = TDelegate<void(TObject* Sender, Integer& NewWidth, Integer& NewHeight, bool& Resize)>;
using TStartDockEvent = TDelegate<void(TObject* Sender, TObject*& DragObject)>;
using TEndDragEvent = TDelegate<void(TObject* Sender, TObject* Target, Integer X, Integer Y)>;

// Key data (the LParam of key messages) and mouse key flags to a shift
// state. Ctrl and Shift come from the key state, Alt from bit 29.
TShiftState KeyDataToShiftState(LPARAM KeyData);
TShiftState KeysToShiftState(WPARAM Keys);
TShiftState KeyboardStateToShiftState();
// Whether the character is the accelerator ("&x") of the caption, ignoring case.
bool IsAccel(Word VK, const AnsiString& Str);

// DrawText of a control's text: in UTF-16 when it has a wide text.
int DrawControlText(HDC DC, const TControl* Control, TRect* R, UINT Format);
// The part of a hint before "|" (GetShortHint) and after it (GetLongHint).
AnsiString GetShortHint(const AnsiString& Hint);
AnsiString GetLongHint(const AnsiString& Hint);

// What CM_HINTSHOW carries (LParam points to it); handlers may change it.
struct THintInfo {
  TControl* HintControl = nullptr;
  TClass HintWindowClass = nullptr;
  TPoint HintPos;  // screen
  Integer HintMaxWidth = 0;
  TColor HintColor = clInfoBk;
  TRect CursorRect;  // control coordinates
  TPoint CursorPos;  // control coordinates
  Integer ReshowTimeout = 0;
  Integer HideTimeout = 0;
  AnsiString HintStr;
  void* HintData = nullptr;
};

class TSizeConstraints : public TPersistent {
  VELTO_CLASS(TSizeConstraints, TPersistent)
 public:
  explicit TSizeConstraints(TControl* Control = nullptr) : FControl(Control) {}
  void Assign(TPersistent* Source) override;
  Integer GetMaxHeight() const { return FMaxHeight; }
  void SetMaxHeight(Integer V);
  Integer GetMaxWidth() const { return FMaxWidth; }
  void SetMaxWidth(Integer V);
  Integer GetMinHeight() const { return FMinHeight; }
  void SetMinHeight(Integer V);
  Integer GetMinWidth() const { return FMinWidth; }
  void SetMinWidth(Integer V);
  TNotifyEvent OnChange;

  static void DescribeClass(TClassBuilder<TSizeConstraints>& c) {
    c.Property("MaxHeight", &TSizeConstraints::GetMaxHeight, &TSizeConstraints::SetMaxHeight).Default(0);
    c.Property("MaxWidth", &TSizeConstraints::GetMaxWidth, &TSizeConstraints::SetMaxWidth).Default(0);
    c.Property("MinHeight", &TSizeConstraints::GetMinHeight, &TSizeConstraints::SetMinHeight).Default(0);
    c.Property("MinWidth", &TSizeConstraints::GetMinWidth, &TSizeConstraints::SetMinWidth).Default(0);
  }

 private:
  void Change();
  TControl* FControl;
  Integer FMaxHeight = 0, FMaxWidth = 0, FMinHeight = 0, FMinWidth = 0;
};

// A canvas on a control: its window's DC, or (graphic controls) the
// parent's, moved to the control and clipped to it.
class TControlCanvas : public TCanvas {
  VELTO_CLASS(TControlCanvas, TCanvas)
 public:
  TControlCanvas() = default;
  ~TControlCanvas() override;
  TControl* GetControl() const { return FControl; }
  void SetControl(TControl* Value);
  void FreeHandle();
  void UpdateTextFlags();

 protected:
  void CreateHandle() override;

 private:
  TControl* FControl = nullptr;
  HDC FDeviceContext = 0;
  HWND FWindowHandle = 0;
};

class TControl : public TComponent {
  VELTO_CLASS(TControl, TComponent)
 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  // Placement.
  TWinControl* GetParent() const { return FParent; }
  virtual void SetParent(TWinControl* AParent);
  Integer GetLeft() const { return FLeft; }
  void SetLeft(Integer V) { SetBounds(V, FTop, FWidth, FHeight); }
  Integer GetTop() const { return FTop; }
  void SetTop(Integer V) { SetBounds(FLeft, V, FWidth, FHeight); }
  Integer GetWidth() const { return FWidth; }
  void SetWidth(Integer V) { SetBounds(FLeft, FTop, V, FHeight); }
  Integer GetHeight() const { return FHeight; }
  void SetHeight(Integer V) { SetBounds(FLeft, FTop, FWidth, V); }
  virtual void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight);
  TRect GetBoundsRect() const { return {FLeft, FTop, FLeft + FWidth, FTop + FHeight}; }
  void SetBoundsRect(const TRect& R) { SetBounds(R.Left, R.Top, R.Width(), R.Height()); }
  virtual TRect GetClientRect();
  Integer GetClientWidth() { return GetClientRect().Right; }
  void SetClientWidth(Integer V);
  Integer GetClientHeight() { return GetClientRect().Bottom; }
  void SetClientHeight(Integer V);
  void SetClientSize(TPoint Size);
  // The client area's top-left on the screen.
  virtual TPoint GetClientOrigin();
  TPoint ClientToScreen(TPoint P);
  TPoint ScreenToClient(TPoint P);
  TAlign GetAlign() const { return FAlign; }
  void SetAlign(TAlign V);
  TAnchors GetAnchors() const { return FAnchors; }
  void SetAnchors(TAnchors V);
  TSizeConstraints* GetConstraints() const { return FConstraints.get(); }
  void SetConstraints(TSizeConstraints* V) { FConstraints->Assign(V); }
  bool GetAutoSize() const { return FAutoSize; }
  virtual void SetAutoSize(bool V);
  void BringToFront();
  void SendToBack();

  // Appearance.
  bool GetVisible() const { return FVisible; }
  void SetVisible(bool V);
  void Show();
  void Hide();
  // Visible and every parent visible (and the form showing).
  virtual bool IsVisible();
  bool GetEnabled() const { return FEnabled; }
  virtual void SetEnabled(bool V);
  TColor GetColor() const { return FColor; }
  void SetColor(TColor V);
  bool GetParentColor() const { return FParentColor; }
  void SetParentColor(bool V);
  TFont* GetFont() const { return FFont.get(); }
  void SetFont(TFont* V) { FFont->Assign(V); }
  bool GetParentFont() const { return FParentFont; }
  void SetParentFont(bool V);
  const AnsiString& GetText() const { return FText; }
  void SetText(const AnsiString& V);
  const AnsiString& GetCaption() const { return FText; }
  void SetCaption(const AnsiString& V) { SetText(V); }
  Integer GetTextLen() const { return static_cast<Integer>(FText.size()); }
  // The text in UTF-16. Text holds it in the code page; SetWideText keeps
  // the UTF-16 text beside it when the code page lacks some of its
  // characters (Text then holds its best-fit form, "?" where there is
  // none), and the control shows, measures and titles its window with the
  // UTF-16 text until Text is set to anything else. Accelerators are found
  // in Text.
  WideString GetWideText() const { return HasWideText() ? FWideText : AnsiToWide(FText); }
  void SetWideText(const WideString& V);
  // Whether the control has a text the code page cannot hold.
  bool HasWideText() const { return FHasWideText && FText == FWideTwin; }
  const AnsiString& GetHint() const { return FHint; }
  void SetHint(const AnsiString& V) { FHint = V; }
  bool GetShowHint() const { return FShowHint; }
  void SetShowHint(bool V);
  bool GetParentShowHint() const { return FParentShowHint; }
  void SetParentShowHint(bool V);
  TCursor GetCursor() const { return FCursor; }
  void SetCursor(TCursor V);
  TComponent* GetPopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(TComponent* V);
  TBiDiMode GetBiDiMode() const { return FBiDiMode; }
  void SetBiDiMode(TBiDiMode V);
  bool GetParentBiDiMode() const { return FParentBiDiMode; }
  void SetParentBiDiMode(bool V);
  bool UseRightToLeftAlignment() const { return FBiDiMode == bdRightToLeft; }
  bool UseRightToLeftReading() const { return FBiDiMode != bdLeftToRight; }
  bool UseRightToLeftScrollBar() const { return FBiDiMode == bdRightToLeft || FBiDiMode == bdRightToLeftNoAlign; }
  TDragKind DragKind = dkDrag;
  TDragMode DragMode = dmManual;
  TCursor DragCursor = crDrag;
  TControlStyle ControlStyle;
  TControlState ControlState;

  // Messages.
  TWndMethod WindowProc;
  LRESULT Perform(UINT Msg, WPARAM WParam, LPARAM LParam);
  void DefaultHandler(TMessage& Message) override;
  bool GetMouseCapture();
  void SetMouseCapture(bool V);

  // Painting.
  virtual void Invalidate();
  virtual void Update();
  virtual void Repaint();
  void Refresh() { Repaint(); }

  // The graphic control at a point of this control's client area, or nil.
  virtual bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* Value) override;
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // Events.
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TMouseWheelEvent OnMouseWheel;
  TMouseWheelUpDownEvent OnMouseWheelDown;
  TMouseWheelUpDownEvent OnMouseWheelUp;
  TNotifyEvent OnResize;
  TCanResizeEvent OnCanResize;
  TContextPopupEvent OnContextPopup;
  TStartDockEvent OnStartDock;
  TEndDragEvent OnEndDock;

  virtual void Click();
  virtual void DblClick();

  // The action the control follows (actions.h), nil for none.
  TBasicAction* GetAction() const;
  void SetAction(TBasicAction* Value);
  TControlActionLink* GetActionLink() const { return FActionLink.get(); }
  // Brings the control up to date with its action (the application does it
  // for the controls of its forms when it is idle).
  virtual void InitiateAction();
  // An action offered to the control (CM_ACTIONEXECUTE / CM_ACTIONUPDATE):
  // acted on, and true, when the action handles this control.
  virtual bool ExecuteAction(TBasicAction* Action);
  virtual bool UpdateAction(TBasicAction* Action);
  // The control's own message handling, which WindowProc is at first (for
  // layers that put a hook of their own into WindowProc).
  TWndMethod OwnWindowProc() { return TWndMethod(this, &TControl::WndProc); }

  // Shows a popup menu for Control at a screen point (the menus set it);
  // answers false when the menu does not pop up by itself (AutoPopup off).
  static bool (*ShowPopupMenu)(TControl* Control, TComponent* Menu, TPoint ScreenPos);

  static void DescribeClass(TClassBuilder<TControl>& c);

 protected:
  friend class TWinControl;
  friend class TControlCanvas;
  virtual void WndProc(TMessage& Message);
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  virtual void MouseMove(TShiftState Shift, Integer X, Integer Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  virtual bool DoMouseWheel(TShiftState Shift, Integer WheelDelta, TPoint MousePos);
  virtual bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos);
  virtual bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos);
  virtual TComponent* GetPopupMenuFor() { return FPopupMenu; }
  virtual void DoContextPopup(TPoint MousePos, bool& Handled);
  virtual void Resize();
  virtual bool CanResize(Integer& NewWidth, Integer& NewHeight);
  virtual bool CanAutoSize(Integer& NewWidth, Integer& NewHeight);
  virtual void ConstrainedResize(Integer& MinWidth, Integer& MinHeight, Integer& MaxWidth, Integer& MaxHeight);
  virtual void AdjustSize();
  virtual void RequestAlign();
  // The DC to draw on outside painting; its window in WindowHandle.
  virtual HDC GetDeviceContext(HWND& WindowHandle);
  virtual void VisibleChanging() {}
  void InvalidateControl(bool IsVisible, bool IsOpaque);
  void SendCancelMode(TControl* Sender);
  void ConstraintsChanged(TObject*);
  bool CheckNewSize(Integer& NewWidth, Integer& NewHeight);
  void UpdateAnchorRules();
  // The class of link SetAction makes.
  virtual TActionLinkClass GetActionLinkClass() const;
  // Takes the action's properties (with CheckDefaults only where the
  // control still has its default).
  virtual void ActionChange(TObject* Sender, bool CheckDefaults);
  void DoActionChange(TObject* Sender);
  std::unique_ptr<TControlActionLink> FActionLink;

  // Message handlers.
  void WMLButtonDown(TMessage& M);
  void WMRButtonDown(TMessage& M);
  void WMMButtonDown(TMessage& M);
  void WMLButtonDblClk(TMessage& M);
  void WMRButtonDblClk(TMessage& M);
  void WMMButtonDblClk(TMessage& M);
  void WMMouseMove(TMessage& M);
  void WMLButtonUp(TMessage& M);
  void WMRButtonUp(TMessage& M);
  void WMContextMenu(TMessage& M);
  void WMMButtonUp(TMessage& M);
  void WMMouseWheel(TMessage& M);
  void WMCancelMode(TMessage& M);
  void CMVisibleChanged(TMessage& M);
  void CMEnabledChanged(TMessage& M);
  void CMFontChanged(TMessage& M);
  void CMColorChanged(TMessage& M);
  void CMParentFontChanged(TMessage& M);
  void CMParentColorChanged(TMessage& M);
  void CMParentShowHintChanged(TMessage& M);
  void CMParentBiDiModeChanged(TMessage& M);
  void CMHitTest(TMessage& M);
  void CMMouseEnter(TMessage& M);
  void CMMouseLeave(TMessage& M);
  void CMHintShow(TMessage& M);
  void CMMouseWheel(TMessage& M);

  TWinControl* FParent = nullptr;
  Integer FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  bool FVisible = true;
  bool FEnabled = true;
  TColor FColor = clWindow;
  bool FParentColor = true;
  std::unique_ptr<TFont> FFont;
  bool FParentFont = true;
  AnsiString FText;
  // The UTF-16 text and the Text it was set with (SetWideText).
  WideString FWideText;
  AnsiString FWideTwin;
  bool FHasWideText = false;
  AnsiString FHint;
  bool FShowHint = false;
  bool FParentShowHint = true;
  TCursor FCursor = crDefault;
  TComponent* FPopupMenu = nullptr;
  TAlign FAlign = alNone;
  TAnchors FAnchors{akLeft, akTop};
  std::unique_ptr<TSizeConstraints> FConstraints;
  bool FAutoSize = false;
  TBiDiMode FBiDiMode = bdLeftToRight;
  bool FParentBiDiMode = true;
  // Anchor rules: the distances kept from the parent's right and bottom.
  TPoint FAnchorRules;
  TSize FOriginalParentSize;

 private:
  void DoMouseDown(TMessage& M, TMouseButton Button, TShiftState Shift);
  void DoMouseUp(TMessage& M, TMouseButton Button);
  void FontChanged(TObject*);
  bool IsColorStored() const { return !FParentColor; }
  bool IsFontStored() const { return !FParentFont; }
  bool IsShowHintStored() const { return !FParentShowHint; }
};

// The parameters a windowed control's window is made with.
struct TCreateParams {
  AnsiString Caption;
  DWORD Style = 0;
  DWORD ExStyle = 0;
  Integer X = 0, Y = 0, Width = 0, Height = 0;
  HWND WndParent = 0;
  void* Param = nullptr;
  WNDCLASS WindowClass;
  std::string WinClassName;
};

class TWinControl : public TControl {
  VELTO_CLASS(TWinControl, TControl)
 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  // The window: made on first use (HandleNeeded), with the parent's first.
  HWND GetHandle();
  bool HandleAllocated() const { return FHandle != 0; }
  // For layers that make a control's window themselves (a Unicode window):
  // the control whose window is being made, whose window procedure finds it
  // through this until the window is bound to it; binding a new window; and
  // the procedure DefaultHandler calls for default handling.
  static TWinControl* CreationControl();
  static void SetCreationControl(TWinControl* Control);
  void BindWindowHandle(HWND Wnd);
  WNDPROC GetDefWndProc() const { return FDefWndProc; }
  void SetDefWndProc(WNDPROC Value) { FDefWndProc = Value; }
  void HandleNeeded();
  virtual void DestroyHandle();
  void RecreateWnd();
  HWND GetParentWindow() const { return FParentWindow; }
  void SetParentWindow(HWND Value);
  bool GetShowing() const { return FShowing; }

  Integer GetControlCount() const;
  TControl* GetControl(Integer Index) const;
  void InsertControl(TControl* AControl);
  void RemoveControl(TControl* AControl);
  bool ContainsControl(TControl* Control) const;
  // The control at a client point: graphic controls only unless
  // AllowWinControls; disabled ones only when AllowDisabled.
  TControl* ControlAtPos(TPoint Pos, bool AllowDisabled, bool AllowWinControls = false);
  void Broadcast(TMessage& Message);
  void NotifyControls(UINT Msg);
  void DisableAlign();
  void EnableAlign();
  void Realign();

  // Focus and keys.
  virtual bool CanFocus();
  bool Focused();
  virtual void SetFocus();
  Integer GetTabOrder() const;
  void SetTabOrder(Integer Value);
  bool GetTabStop() const { return FTabStop; }
  void SetTabStop(bool Value);
  void GetTabOrderList(std::vector<TWinControl*>& List);
  TWinControl* FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop, bool CheckParent);
  void SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop);
  bool GetDoubleBuffered() const { return FDoubleBuffered; }
  void SetDoubleBuffered(bool V) { FDoubleBuffered = V; }
  bool GetCtl3D() const { return FCtl3D; }
  void SetCtl3D(bool V) { FCtl3D = V; }
  bool GetParentCtl3D() const { return FParentCtl3D; }
  void SetParentCtl3D(bool V) { FParentCtl3D = V; }
  bool GetParentBackground() const { return ControlStyle.Contains(csParentBackground); }
  void SetParentBackground(bool V);
  TBrush* GetBrush() const { return FBrush.get(); }

  // Paints the control and its children into DC, with its top-left at X, Y.
  void PaintTo(HDC DC, Integer X, Integer Y);

  void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) override;
  TRect GetClientRect() override;
  TPoint GetClientOrigin() override;
  void Invalidate() override;
  void Update() override;
  void Repaint() override;
  bool IsVisible() override;
  void SetEnabled(bool V) override;
  void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;
  void Loaded() override;
  void DefaultHandler(TMessage& Message) override;

  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TKeyEvent OnKeyDown;
  TKeyPressEvent OnKeyPress;
  TKeyEvent OnKeyUp;

  static void DescribeClass(TClassBuilder<TWinControl>& c);

  // The control that owns a window, or nil.
  static TWinControl* FindControl(HWND Handle);
  // The window procedure of every windowed control's window class.
  static LRESULT ControlWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);

 protected:
  friend class TCustomForm;
  friend class TControl;
  virtual void CreateParams(TCreateParams& Params);
  TActionLinkClass GetActionLinkClass() const override;
  // Takes the window class of a system class ("STATIC"...), whose
  // procedure then does the default handling.
  void CreateSubClass(TCreateParams& Params, const char* ControlClassName);
  virtual void CreateWnd();
  virtual void CreateWindowHandle(const TCreateParams& Params);
  virtual void DestroyWnd();
  virtual void CreateHandle();
  // Gives the window the control's wide text (SetWideText).
  void GiveWindowWideText();
  void WndProc(TMessage& Message) override;
  void MainWndProc(TMessage& Message);
  virtual void PaintWindow(HDC DC);
  void PaintHandler(TMessage& Message);
  void PaintControls(HDC DC, TControl* First);
  virtual void AlignControls(TControl* AControl, TRect& Rect);
  virtual void AdjustClientRect(TRect& Rect) { (void)Rect; }
  virtual void KeyDown(Word& Key, TShiftState Shift);
  virtual void KeyPress(char& Key);
  virtual void KeyUp(Word& Key, TShiftState Shift);
  virtual void DoEnter();
  virtual void DoExit();
  virtual void UpdateShowing();
  void UpdateControlState();
  void UpdateBounds();
  bool DoKeyDown(TMessage& M);
  bool DoKeyPress(TMessage& M);
  bool DoKeyUp(TMessage& M);
  HDC GetDeviceContext(HWND& WindowHandle) override;
  void RequestAlign() override;
  void RemoveFocus(bool Removing);

  void WMPaint(TMessage& M);
  void WMEraseBkgnd(TMessage& M);
  void WMPrintClient(TMessage& M);
  void WMSize(TMessage& M);
  void WMMove(TMessage& M);
  void WMSetCursor(TMessage& M);
  void WMWindowPosChanged(TMessage& M);
  void WMSetFocus(TMessage& M);
  void WMKillFocus(TMessage& M);
  // For WM_SETFOCUS and WM_KILLFOCUS of a control that looks different
  // while it has the focus: handled as usual, then drawn again.
  void WMFocusChangedRepaint(TMessage& M);
  void WMKeyDown(TMessage& M);
  void WMKeyUp(TMessage& M);
  void WMChar(TMessage& M);
  void WMNCDestroy(TMessage& M);
  void WMSetText(TMessage& M);
  // Notifications from child windows go back to the child's control as
  // CN_COMMAND / CN_NOTIFY (the handled answer in Result).
  void WMCommand(TMessage& M);
  void WMNotify(TMessage& M);
  void CNKeyDown(TMessage& M);
  void CNKeyUp(TMessage& M);
  void CNChar(TMessage& M);
  void CNSysChar(TMessage& M);
  void CMShowingChanged(TMessage& M);
  void CMVisibleChanged(TMessage& M);
  void CMEnabledChanged(TMessage& M);
  void CMFontChanged(TMessage& M);
  void CMColorChanged(TMessage& M);
  void CMShowHintChanged(TMessage& M);
  void CMBiDiModeChanged(TMessage& M);
  void CMFocusChanged(TMessage& M);
  void CMDialogKey(TMessage& M);
  void CMDialogChar(TMessage& M);
  void CMEnter(TMessage& M);
  void CMExit(TMessage& M);
  void CMTextChanged(TMessage& M);
  void CMInvalidate(TMessage& M);
  void CMRecreateWnd(TMessage& M);

  HWND FHandle = 0;
  WNDPROC FDefWndProc = nullptr;
  HWND FParentWindow = 0;
  bool FShowing = false;
  std::vector<TControl*> FControls;     // graphic controls
  std::vector<TWinControl*> FWinControls;
  std::vector<TWinControl*> FTabList;
  bool FTabStop = false;
  bool FDoubleBuffered = false;
  bool FCtl3D = true;
  bool FParentCtl3D = true;
  Integer FAlignLevel = 0;
  std::unique_ptr<TBrush> FBrush;

 private:
  void SetZOrder(TControl* Control, bool TopMost);
};

// Drawn on its parent's window, with a canvas during Paint.
class TGraphicControl : public TControl {
  VELTO_CLASS(TGraphicControl, TControl)
 public:
  explicit TGraphicControl(TComponent* AOwner);
  ~TGraphicControl() override;
  TCanvas* GetCanvas() const { return FCanvas.get(); }

 protected:
  virtual void Paint() {}
  void WMPaint(TMessage& M);

 public:
  static void DescribeClass(TClassBuilder<TGraphicControl>& c) { c.Message(WM_PAINT, &TGraphicControl::WMPaint); }

 private:
  std::unique_ptr<TControlCanvas> FCanvas;
};

// A windowed control that paints itself on a canvas.
class TCustomControl : public TWinControl {
  VELTO_CLASS(TCustomControl, TWinControl)
 public:
  explicit TCustomControl(TComponent* AOwner);
  ~TCustomControl() override;
  TCanvas* GetCanvas() const { return FCanvas.get(); }

 protected:
  virtual void Paint() {}
  void PaintWindow(HDC DC) override;

 private:
  std::unique_ptr<TControlCanvas> FCanvas;
};

// The form a control is on (nil when none).
TCustomForm* GetParentForm(TControl* Control);
// The control whose window is at the screen point, with its graphic
// children (the platform's FindDragTarget).
TControl* FindDragTarget(TPoint Pos, bool AllowDisabled);
TControl* FindVCLWindow(TPoint Pos);
// The control that has the mouse captured (graphic controls included).
TControl* GetCaptureControl();
void SetCaptureControl(TControl* Control);
// Moves the DC's window origin so that (0,0) maps to (DX,DY) further on.
void MoveWindowOrg(HDC DC, Integer DX, Integer DY);
