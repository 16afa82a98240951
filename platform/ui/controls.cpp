/*
 * Implements the base of visual controls: windowless ones that draw and take the mouse through
 * their parent, and ones that own a platform window. Platform messages enter at `ControlWndProc`,
 * which finds the control by handle and passes them through `WindowProc` and `WndProc` to the
 * handlers registered in `DescribeClass`; what those leave goes to `DefaultHandler`. Property
 * setters store a value and then send a CM_ message, which repaints and carries inherited colours,
 * fonts and hints down to children. Windows are created late, parent before child, when a control
 * is to be shown or its handle is asked for. The handle map, the control being created and the
 * capturing windowless control are shared by the whole file.
 */
#include "platform/ui/controls.h"

#include <algorithm>
#include <unordered_map>

#include "platform/classes/class_registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/text_case.h"
#include "platform/ui/actions.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/wide_window_api.h"

namespace {

// Allocated once and never deleted, so a window message that arrives while static objects are
// being destroyed still finds a live map.
std::unordered_map<HWND, TWinControl*>& ControlMap() {
  static auto* m = new std::unordered_map<HWND, TWinControl*>;
  return *m;
}

// The control whose `CreateWindowEx` call is running. `ControlWndProc` ties a handle it doesn't
// know yet to this control.
TWinControl* gCreating = nullptr;
// The windowless control on whose behalf its parent's window holds the mouse capture; null when a
// window control holds it for itself.
TControl* gCaptureControl = nullptr;

// Both directions of the registered conversion read this table, so an entry added here can be read
// and written by name.
const TIdentMapEntry kCursors[] = {
    {crDefault, "crDefault"}, {crNone, "crNone"},       {crArrow, "crArrow"},
    {crCross, "crCross"},     {crIBeam, "crIBeam"},     {crSizeNESW, "crSizeNESW"},
    {crSizeNS, "crSizeNS"},   {crSizeNWSE, "crSizeNWSE"}, {crSizeWE, "crSizeWE"},
    {crUpArrow, "crUpArrow"}, {crHourGlass, "crHourGlass"}, {crDrag, "crDrag"},
    {crNoDrop, "crNoDrop"},   {crHSplit, "crHSplit"},   {crVSplit, "crVSplit"},
    {crMultiDrag, "crMultiDrag"}, {crSQLWait, "crSQLWait"}, {crNo, "crNo"},
    {crAppStart, "crAppStart"}, {crHelp, "crHelp"},     {crHandPoint, "crHandPoint"},
    {crSizeAll, "crSizeAll"},
};

TShiftState MouseShift(WPARAM keys, TShiftState extra = {}) { return KeysToShiftState(keys) + extra; }

}  // namespace

PTypeInfo TypeInfoTCursor() {
  // The static initialiser runs once, so the type is defined and its names are registered a single
  // time however often this is called.
  static const PTypeInfo t = [] {
    PTypeInfo c = DefineIntegerType("TCursor", otSWord, -32768, 32767);
    RegisterIntegerConsts(
        c, [](std::string_view ident, Integer& v) { return IdentToInt(ident, v, kCursors); },
        [](Integer v, std::string& ident) { return IntToIdent(v, ident, kCursors); });
    return c;
  }();
  return t;
}

// The mouse message's key flags have no bit for Alt, so that one is asked from the keyboard state,
// where a negative value means the key is down.
TShiftState KeysToShiftState(WPARAM Keys) {
  TShiftState s;
  if (Keys & MK_SHIFT) s.Include(ssShift);
  if (Keys & MK_CONTROL) s.Include(ssCtrl);
  if (Keys & MK_LBUTTON) s.Include(ssLeft);
  if (Keys & MK_RBUTTON) s.Include(ssRight);
  if (Keys & MK_MBUTTON) s.Include(ssMiddle);
  if (GetKeyState(VK_MENU) < 0) s.Include(ssAlt);
  return s;
}

// Alt comes from the message's own data, while Shift and Ctrl are not in it and are read from the
// keyboard state.
TShiftState KeyDataToShiftState(LPARAM KeyData) {
  TShiftState s;
  if (GetKeyState(VK_SHIFT) < 0) s.Include(ssShift);
  if (GetKeyState(VK_CONTROL) < 0) s.Include(ssCtrl);
  if (KeyData & AltMask) s.Include(ssAlt);
  return s;
}

TShiftState KeyboardStateToShiftState() {
  TShiftState s;
  if (GetKeyState(VK_SHIFT) < 0) s.Include(ssShift);
  if (GetKeyState(VK_CONTROL) < 0) s.Include(ssCtrl);
  if (GetKeyState(VK_MENU) < 0) s.Include(ssAlt);
  if (GetKeyState(VK_LBUTTON) < 0) s.Include(ssLeft);
  if (GetKeyState(VK_RBUTTON) < 0) s.Include(ssRight);
  if (GetKeyState(VK_MBUTTON) < 0) s.Include(ssMiddle);
  return s;
}

// The first single `&` decides and later ones are not looked at. In "A && B&x" the doubled pair is
// skipped as a literal ampersand and the key is X. A trailing `&` has no character after it and is
// ignored, as is an empty string.
bool IsAccel(Word VK, const AnsiString& Str) {
  for (std::size_t i = 0; i + 1 < Str.size(); ++i) {
    if (Str[i] != '&') continue;
    if (Str[i + 1] == '&') {
      ++i;
      continue;
    }
    return rtl::AnsiCharUpper(static_cast<uint8_t>(Str[i + 1])) ==
           rtl::AnsiCharUpper(static_cast<uint8_t>(VK & 0xFF));
  }
  return false;
}

// "Save|Saves the file" gives "Save" here and "Saves the file" from `GetLongHint`. Without a bar
// both return the whole text.
AnsiString GetShortHint(const AnsiString& Hint) {
  auto p = Hint.find('|');
  return p == AnsiString::npos ? Hint : Hint.substr(0, p);
}

// Cuts at the first bar, so later bars stay in the long hint: "a|b|c" gives "b|c".
AnsiString GetLongHint(const AnsiString& Hint) {
  auto p = Hint.find('|');
  return p == AnsiString::npos ? Hint : Hint.substr(p + 1);
}

// Lowering the window origin moves drawing the other way: with origin (0, 0) and DX 10 the origin
// becomes -10, and what is drawn at x = 0 appears 10 units further right. Calls add up, which
// nested children rely on.
void MoveWindowOrg(HDC DC, Integer DX, Integer DY) {
  TPoint p;
  GetWindowOrgEx(DC, &p);
  SetWindowOrgEx(DC, p.X - DX, p.Y - DY, nullptr);
}

// -------------------------------------------------------- TSizeConstraints

void TSizeConstraints::Assign(TPersistent* Source) {
  if (auto* c = dynamic_cast<TSizeConstraints*>(Source)) {
    // The fields are copied directly, not through the setters, so the listener is told once, when
    // the four values belong together again.
    FMaxHeight = c->FMaxHeight;
    FMaxWidth = c->FMaxWidth;
    FMinHeight = c->FMinHeight;
    FMinWidth = c->FMinWidth;
    Change();
    return;
  }
  TPersistent::Assign(Source);
}

void TSizeConstraints::Change() {
  if (OnChange) OnChange(this);
}

// 0 means no limit and negative values are ignored. A maximum below the current minimum pulls the
// minimum down with it: with minimum 50, setting 30 leaves both at 30. The width setter works the
// same way.
void TSizeConstraints::SetMaxHeight(Integer V) {
  if (V == FMaxHeight || V < 0) return;
  FMaxHeight = V;
  if (V > 0 && V < FMinHeight) FMinHeight = V;
  Change();
}
void TSizeConstraints::SetMaxWidth(Integer V) {
  if (V == FMaxWidth || V < 0) return;
  FMaxWidth = V;
  if (V > 0 && V < FMinWidth) FMinWidth = V;
  Change();
}
// The counterpart of the maximum: a minimum of 80 over a maximum of 60 raises the maximum to 80,
// while a maximum of 0 (no limit) stays 0.
void TSizeConstraints::SetMinHeight(Integer V) {
  if (V == FMinHeight || V < 0) return;
  FMinHeight = V;
  if (FMaxHeight > 0 && V > FMaxHeight) FMaxHeight = V;
  Change();
}
void TSizeConstraints::SetMinWidth(Integer V) {
  if (V == FMinWidth || V < 0) return;
  FMinWidth = V;
  if (FMaxWidth > 0 && V > FMaxWidth) FMaxWidth = V;
  Change();
}

// ---------------------------------------------------------- TControlCanvas

TControlCanvas::~TControlCanvas() { FreeHandle(); }

void TControlCanvas::SetControl(TControl* Value) {
  if (FControl == Value) return;
  // The device context belongs to the previous control's window, so it has to be given back before
  // the control changes.
  FreeHandle();
  FControl = Value;
}

// The control's own device context, kept until FreeHandle: taken again as
// the handle after painting has lent the canvas another one.
void TControlCanvas::CreateHandle() {
  if (!FControl) return;
  // `GetDeviceContext` also fills in `FWindowHandle`, which `FreeHandle` needs later to release
  // the context to the right window.
  if (!FDeviceContext) FDeviceContext = FControl->GetDeviceContext(FWindowHandle);
  SetHandle(FDeviceContext);
  UpdateTextFlags();
}

void TControlCanvas::FreeHandle() {
  if (FDeviceContext) {
    // The canvas lets go of the context before it is released, so it doesn't hold a handle that is
    // no longer its own.
    SetHandle(0);
    ReleaseDC(FWindowHandle, FDeviceContext);
    FDeviceContext = 0;
    FWindowHandle = 0;
  }
}

void TControlCanvas::UpdateTextFlags() {
  if (!FControl) return;
  TextFlags = FControl->UseRightToLeftReading() ? 0x80 /* ETO_RTLREADING */ : 0;
}

// ---------------------------------------------------------------- TControl

TControl::TControl(TComponent* AOwner)
    : TComponent(AOwner),
      FFont(std::make_unique<TFont>()),
      FConstraints(std::make_unique<TSizeConstraints>(this)) {
  // Messages go through this assignable field, not to `WndProc` directly, so whoever replaces it
  // sees what `Perform` and `MainWndProc` deliver.
  WindowProc = TWndMethod(this, &TControl::WndProc);
  ControlStyle = TControlStyle{csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  FFont->OnChange = TNotifyEvent(this, &TControl::FontChanged);
  FConstraints->OnChange = TNotifyEvent(this, &TControl::ConstraintsChanged);
}

// The action link goes first, so that no action change reaches a half-destroyed control. The
// capture is dropped and the application told while the parent is still set; leaving the parent
// comes last.
TControl::~TControl() {
  FActionLink.reset();
  if (gCaptureControl == this) SetCaptureControl(nullptr);
  if (Application) Application->ControlDestroyed(this);
  if (FParent) SetParent(nullptr);
}

// Registers the published properties and, below them, the message table that `Dispatch` uses in
// `WndProc`. A new WM_ or CM_ handler needs its line here as well as its method.
void TControl::DescribeClass(TClassBuilder<TControl>& c) {
  c.Property("Action", &TControl::GetAction, &TControl::SetAction);
  c.Property("Left", &TControl::GetLeft, &TControl::SetLeft);
  c.Property("Top", &TControl::GetTop, &TControl::SetTop);
  c.Property("Width", &TControl::GetWidth, &TControl::SetWidth);
  c.Property("Height", &TControl::GetHeight, &TControl::SetHeight);
  c.Property("Align", &TControl::GetAlign, &TControl::SetAlign).Default(alNone);
  c.Property("Anchors", &TControl::GetAnchors, &TControl::SetAnchors).Default(TAnchors{akLeft, akTop});
  c.Property("AutoSize", &TControl::GetAutoSize, &TControl::SetAutoSize).Default(false);
  c.Property("BiDiMode", &TControl::GetBiDiMode, &TControl::SetBiDiMode).Default(bdLeftToRight);
  c.Property("Caption", &TControl::GetCaption, &TControl::SetCaption);
  c.Property("Color", &TControl::GetColor, &TControl::SetColor).Type(TypeInfoTColor()).Stored(&TControl::IsColorStored);
  c.Property("Constraints", &TControl::GetConstraints, &TControl::SetConstraints);
  c.Property("Cursor", &TControl::GetCursor, &TControl::SetCursor).Type(TypeInfoTCursor()).Default(crDefault);
  c.Property("DragCursor", &TControl::DragCursor).Type(TypeInfoTCursor()).Default(crDrag);
  c.Property("DragKind", &TControl::DragKind).Default(dkDrag);
  c.Property("DragMode", &TControl::DragMode).Default(dmManual);
  c.Property("Enabled", &TControl::GetEnabled, &TControl::SetEnabled).Default(true);
  c.Property("Font", &TControl::GetFont, &TControl::SetFont).Stored(&TControl::IsFontStored);
  c.Property("Hint", &TControl::GetHint, &TControl::SetHint);
  c.Property("ParentBiDiMode", &TControl::GetParentBiDiMode, &TControl::SetParentBiDiMode).Default(true);
  c.Property("ParentColor", &TControl::GetParentColor, &TControl::SetParentColor).Default(true);
  c.Property("ParentFont", &TControl::GetParentFont, &TControl::SetParentFont).Default(true);
  c.Property("ParentShowHint", &TControl::GetParentShowHint, &TControl::SetParentShowHint).Default(true);
  c.Property("PopupMenu", &TControl::GetPopupMenu, &TControl::SetPopupMenu);
  c.Property("ShowHint", &TControl::GetShowHint, &TControl::SetShowHint).Stored(&TControl::IsShowHintStored);
  c.Property("Visible", &TControl::GetVisible, &TControl::SetVisible).Default(true);
  c.Property("OnCanResize", &TControl::OnCanResize);
  c.Property("OnClick", &TControl::OnClick);
  c.Property("OnContextPopup", &TControl::OnContextPopup);
  c.Property("OnDblClick", &TControl::OnDblClick);
  c.Property("OnEndDock", &TControl::OnEndDock);
  c.Property("OnMouseDown", &TControl::OnMouseDown);
  c.Property("OnMouseMove", &TControl::OnMouseMove);
  c.Property("OnMouseUp", &TControl::OnMouseUp);
  c.Property("OnMouseWheel", &TControl::OnMouseWheel);
  c.Property("OnMouseWheelDown", &TControl::OnMouseWheelDown);
  c.Property("OnMouseWheelUp", &TControl::OnMouseWheelUp);
  c.Property("OnResize", &TControl::OnResize);
  c.Property("OnStartDock", &TControl::OnStartDock);
  c.Message(WM_LBUTTONDOWN, &TControl::WMLButtonDown);
  c.Message(WM_RBUTTONDOWN, &TControl::WMRButtonDown);
  c.Message(WM_MBUTTONDOWN, &TControl::WMMButtonDown);
  c.Message(WM_LBUTTONDBLCLK, &TControl::WMLButtonDblClk);
  c.Message(WM_RBUTTONDBLCLK, &TControl::WMRButtonDblClk);
  c.Message(WM_MBUTTONDBLCLK, &TControl::WMMButtonDblClk);
  c.Message(WM_MOUSEMOVE, &TControl::WMMouseMove);
  c.Message(WM_LBUTTONUP, &TControl::WMLButtonUp);
  c.Message(WM_RBUTTONUP, &TControl::WMRButtonUp);
  c.Message(WM_CONTEXTMENU, &TControl::WMContextMenu);
  c.Message(WM_MBUTTONUP, &TControl::WMMButtonUp);
  c.Message(WM_MOUSEWHEEL, &TControl::WMMouseWheel);
  c.Message(WM_CANCELMODE, &TControl::WMCancelMode);
  c.Message(CM_VISIBLECHANGED, &TControl::CMVisibleChanged);
  c.Message(CM_ENABLEDCHANGED, &TControl::CMEnabledChanged);
  c.Message(CM_FONTCHANGED, &TControl::CMFontChanged);
  c.Message(CM_COLORCHANGED, &TControl::CMColorChanged);
  c.Message(CM_PARENTFONTCHANGED, &TControl::CMParentFontChanged);
  c.Message(CM_PARENTCOLORCHANGED, &TControl::CMParentColorChanged);
  c.Message(CM_PARENTSHOWHINTCHANGED, &TControl::CMParentShowHintChanged);
  c.Message(CM_PARENTBIDIMODECHANGED, &TControl::CMParentBiDiModeChanged);
  c.Message(CM_HITTEST, &TControl::CMHitTest);
  c.Message(CM_MOUSEENTER, &TControl::CMMouseEnter);
  c.Message(CM_MOUSELEAVE, &TControl::CMMouseLeave);
  c.Message(CM_HINTSHOW, &TControl::CMHintShow);
  c.Message(CM_MOUSEWHEEL, &TControl::CMMouseWheel);
}

// The old parent lets go before the new one takes over, so the control is never in two child
// lists. Null just detaches. The anchor distances are measured again because they refer to the new
// parent's client area.
void TControl::SetParent(TWinControl* AParent) {
  if (FParent == AParent) return;
  if (AParent == this) throw EInvalidOperation("A control cannot have itself as its parent");
  if (FParent) FParent->RemoveControl(this);
  if (AParent) {
    AParent->InsertControl(this);
    UpdateAnchorRules();
  }
}

TComponent* TControl::GetParentComponent() const { return FParent; }

void TControl::SetParentComponent(TComponent* Value) {
  if (auto* w = dynamic_cast<TWinControl*>(Value)) SetParent(w);
}

// The arguments are written back only on success, so a refused size leaves the caller's values
// alone. The minimum is applied after the maximum and wins if `ConstrainedResize` made them
// conflict: with maximum 100 and minimum 120, a width of 150 becomes 100 and then 120.
bool TControl::CheckNewSize(Integer& NewWidth, Integer& NewHeight) {
  Integer w = NewWidth, h = NewHeight;
  if (!CanResize(w, h)) return false;
  Integer minW = FConstraints->GetMinWidth(), minH = FConstraints->GetMinHeight();
  Integer maxW = FConstraints->GetMaxWidth(), maxH = FConstraints->GetMaxHeight();
  ConstrainedResize(minW, minH, maxW, maxH);
  if (maxW > 0 && w > maxW) w = maxW;
  if (w < minW) w = minW;
  if (maxH > 0 && h > maxH) h = maxH;
  if (h < minH) h = minH;
  NewWidth = w;
  NewHeight = h;
  return true;
}

bool TControl::CanResize(Integer& NewWidth, Integer& NewHeight) {
  // Without a handler the size is accepted.
  bool ok = true;
  if (OnCanResize) OnCanResize(this, NewWidth, NewHeight, ok);
  return ok;
}

bool TControl::CanAutoSize(Integer&, Integer&) { return true; }
void TControl::ConstrainedResize(Integer&, Integer&, Integer&, Integer&) {}
void TControl::AdjustSize() {}

void TControl::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  if (!CheckNewSize(AWidth, AHeight)) return;
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
  // The old place must be invalidated before the fields change, because the rectangle is taken
  // from them. It is passed as not opaque even for an opaque control, since the parent's
  // background has to be erased where the control no longer is.
  InvalidateControl(FVisible, false);
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  // Has to come before `RequestAlign`: the parent's alignment reads these distances and would
  // otherwise move an anchored control back to its old place.
  UpdateAnchorRules();
  Invalidate();
  RequestAlign();
  if (!InState(csLoading)) Resize();
}

// Records the gaps to the parent's right and bottom edges. In a 200 x 100 client area, a control
// at (10, 10) sized 50 x 20 gets 200 - 60 = 140 and 100 - 30 = 70. `AlignControls` keeps these
// gaps when the parent changes size.
void TControl::UpdateAnchorRules() {
  if (!FParent) return;
  TRect r = FParent->GetClientRect();
  FOriginalParentSize = {r.Width(), r.Height()};
  FAnchorRules = {r.Width() - (FLeft + FWidth), r.Height() - (FTop + FHeight)};
}

TRect TControl::GetClientRect() { return {0, 0, FWidth, FHeight}; }

void TControl::SetClientWidth(Integer V) { SetWidth(FWidth - GetClientWidth() + V); }
void TControl::SetClientHeight(Integer V) { SetHeight(FHeight - GetClientHeight() + V); }
void TControl::SetClientSize(TPoint Size) {
  TRect c = GetClientRect();
  // The difference between outer and client size is the frame, and it is kept. With width 100 and
  // client width 96, asking for 50 gives 100 - 96 + 50 = 54.
  SetBounds(FLeft, FTop, FWidth - c.Right + Size.X, FHeight - c.Bottom + Size.Y);
}

// Adds up the offsets of windowless levels until a window control answers with its real screen
// position. Without a parent, the control's own position is taken as the screen position.
TPoint TControl::GetClientOrigin() {
  if (!FParent) return {FLeft, FTop};
  TPoint p = FParent->GetClientOrigin();
  return {p.X + FLeft, p.Y + FTop};
}

TPoint TControl::ClientToScreen(TPoint P) {
  TPoint o = GetClientOrigin();
  return {P.X + o.X, P.Y + o.Y};
}

TPoint TControl::ScreenToClient(TPoint P) {
  TPoint o = GetClientOrigin();
  return {P.X - o.X, P.Y - o.Y};
}

void TControl::SetAlign(TAlign V) {
  if (FAlign == V) return;
  TAlign old = FAlign;
  FAlign = V;
  // Aligned edges follow the parent; the others are anchored at left/top.
  switch (V) {
    case alTop: FAnchors = {akLeft, akTop, akRight}; break;
    case alBottom: FAnchors = {akLeft, akRight, akBottom}; break;
    case alLeft: FAnchors = {akLeft, akTop, akBottom}; break;
    case alRight: FAnchors = {akRight, akTop, akBottom}; break;
    case alClient: FAnchors = {akLeft, akTop, akRight, akBottom}; break;
    default:
      // Only a control that was aligned goes back to left/top; one that was not keeps the anchors
      // it was given.
      if (old != alNone) FAnchors = {akLeft, akTop};
      break;
  }
  RequestAlign();
}

void TControl::SetAnchors(TAnchors V) {
  FAnchors = V;
  // The gaps are measured from the present position, so a newly added anchor holds from here on
  // and doesn't move the control now.
  UpdateAnchorRules();
}

void TControl::SetAutoSize(bool V) {
  if (FAutoSize == V) return;
  FAutoSize = V;
  if (V) AdjustSize();
}

void TControl::RequestAlign() {
  if (FParent) FParent->Realign();
}

void TControl::BringToFront() {
  if (FParent) FParent->SetZOrder(this, true);
}

void TControl::SendToBack() {
  if (FParent) FParent->SetZOrder(this, false);
}

// `VisibleChanging` runs while the old value still stands, the CM_ message once the new one does.
// The parent then realigns because hidden controls take no room in its layout.
void TControl::SetVisible(bool V) {
  if (FVisible == V) return;
  VisibleChanging();
  FVisible = V;
  Perform(CM_VISIBLECHANGED, V ? 1 : 0, 0);
  RequestAlign();
}

void TControl::Show() {
  if (FParent) FParent->Show();
  SetVisible(true);
}

void TControl::Hide() { SetVisible(false); }

// A control without a parent counts as not visible here; window controls have their own rule for
// the top level.
bool TControl::IsVisible() { return FVisible && FParent && FParent->IsVisible(); }

void TControl::SetEnabled(bool V) {
  if (FEnabled == V) return;
  FEnabled = V;
  Perform(CM_ENABLEDCHANGED, 0, 0);
}

void TControl::SetColor(TColor V) {
  // Setting the colour it already has still has an effect when that colour came from the parent:
  // it makes the colour the control's own.
  if (FColor == V && !FParentColor) return;
  FColor = V;
  FParentColor = false;
  Perform(CM_COLORCHANGED, 0, 0);
}

void TControl::SetParentColor(bool V) {
  if (FParentColor == V) return;
  FParentColor = V;
  // Turning the flag on fetches the parent's colour at once through the message. While properties
  // are being read this is left to `Loaded`, when the parent has its final values.
  if (FParent && V && !InState(csReading)) Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

// Any change to the font ends following the parent's font. Code that copies the parent's font must
// therefore detach this handler first, as `CMParentFontChanged` does, or set the flag again
// afterwards, as `Loaded` does.
void TControl::FontChanged(TObject*) {
  FParentFont = false;
  Perform(CM_FONTCHANGED, 0, 0);
}

void TControl::SetParentFont(bool V) {
  if (FParentFont == V) return;
  FParentFont = V;
  if (FParent && V && !InState(csReading)) Perform(CM_PARENTFONTCHANGED, 0, 0);
}

void TControl::SetText(const AnsiString& V) {
  if (FText == V) return;
  Perform(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(V.c_str()));
  // The message carries the text only up to its first zero byte; this assignment keeps the whole
  // string. It also has to precede CM_TEXTCHANGED, whose handlers read the new text.
  FText = V;
  Perform(CM_TEXTCHANGED, 0, 0);
}

void TControl::SetWideText(const WideString& V) {
  // Best fit: the code page form that Text and the accelerators keep.
  const AnsiString ansi = rtl::WideToCp1250(V);
  // The wide text is kept only when the code page can't hold it: if converting there and back
  // gives the same text, the ANSI form is enough and `FWideText` is emptied.
  const bool wide = AnsiToWide(ansi) != V;
  if (FText == ansi && wide == HasWideText() && (!wide || FWideText == V)) return;
  // The wide fields are set before `SetText`, because the CM_TEXTCHANGED it sends may already make
  // a handler read or draw them.
  FHasWideText = wide;
  FWideText = wide ? V : WideString();
  FWideTwin = ansi;
  // `SetText` sends CM_TEXTCHANGED itself, so the other branch covers the case where only the wide
  // form changed. Either way it is sent once.
  if (FText != ansi) SetText(ansi);
  else Perform(CM_TEXTCHANGED, 0, 0);
  // A window shows (and titles itself with) its own UTF-16 text.
  if (auto* w = dynamic_cast<TWinControl*>(this)) w->GiveWindowWideText();
}

// Both forms are passed with length -1, that is, up to the terminating zero. The result is the
// height that the text drawing call returns.
int DrawControlText(HDC DC, const TControl* Control, TRect* R, UINT Format) {
  if (Control->HasWideText()) return DrawTextW(DC, Control->GetWideText().c_str(), -1, R, Format);
  return DrawText(DC, Control->GetText().c_str(), -1, R, Format);
}

void TControl::SetShowHint(bool V) {
  if (FShowHint == V && !FParentShowHint) return;
  FShowHint = V;
  FParentShowHint = false;
  Perform(CM_SHOWHINTCHANGED, 0, 0);
}

void TControl::SetParentShowHint(bool V) {
  if (FParentShowHint == V) return;
  FParentShowHint = V;
  if (FParent && V && !InState(csReading)) Perform(CM_PARENTSHOWHINTCHANGED, 0, 0);
}

void TControl::SetCursor(TCursor V) {
  if (FCursor == V) return;
  FCursor = V;
  Perform(CM_CURSORCHANGED, 0, 0);
}

// The free notification makes the menu report its own destruction, at which `Notification` clears
// the pointer. The old menu is unsubscribed before the new one is stored.
void TControl::SetPopupMenu(TComponent* V) {
  if (FPopupMenu) FPopupMenu->RemoveFreeNotification(this);
  FPopupMenu = V;
  if (V) V->FreeNotification(this);
}

void TControl::SetBiDiMode(TBiDiMode V) {
  if (FBiDiMode == V) return;
  FBiDiMode = V;
  FParentBiDiMode = false;
  Perform(CM_BIDIMODECHANGED, 0, 0);
}

void TControl::SetParentBiDiMode(bool V) {
  if (FParentBiDiMode == V) return;
  FParentBiDiMode = V;
  if (FParent && V && !InState(csReading)) Perform(CM_PARENTBIDIMODECHANGED, 0, 0);
}

// Runs the message at once, without the queue, and returns the handler's result, which is 0 if
// nobody sets it.
LRESULT TControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam) {
  TMessage m{Msg, WParam, LParam, 0};
  WindowProc(m);
  return m.Result;
}

void TControl::WndProc(TMessage& Message) {
  if (Message.Msg >= WM_MOUSEFIRST && Message.Msg <= WM_MOUSELAST) {
    if (!ControlStyle.Contains(csDoubleClicks)) {
      switch (Message.Msg) {
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
        // The distance between a double click and a press is the same for the three buttons (0x203
        // - 0x201 = 2), so one subtraction turns each into its plain press. The switch below then
        // treats a left one as WM_LBUTTONDOWN.
        case WM_MBUTTONDBLCLK: Message.Msg -= WM_LBUTTONDBLCLK - WM_LBUTTONDOWN; break;
        default: break;
      }
    }
    switch (Message.Msg) {
      case WM_MOUSEMOVE:
        if (Application) Application->HintMouseMessage(this, Message);
        break;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK: ControlState.Include(csLButtonDown); break;
      case WM_LBUTTONUP: ControlState.Exclude(csLButtonDown); break;
      default: break;
    }
  }
  Dispatch(Message);
}

// Answers the text messages of a control without a window from `FText`. Other messages are left
// with the result they have.
void TControl::DefaultHandler(TMessage& Message) {
  switch (Message.Msg) {
    case WM_GETTEXT: {
      auto* buf = reinterpret_cast<char*>(Message.LParam);
      Integer n = static_cast<Integer>(Message.WParam);
      if (!buf || n <= 0) {
        Message.Result = 0;
        return;
      }
      // One byte is kept for the terminating zero: a buffer of 5 receives "Hell" from "Hello" and
      // the result is 4.
      Integer len = std::min<Integer>(static_cast<Integer>(FText.size()), n - 1);
      std::copy_n(FText.data(), len, buf);
      buf[len] = 0;
      Message.Result = len;
      return;
    }
    case WM_GETTEXTLENGTH: Message.Result = static_cast<LRESULT>(FText.size()); return;
    case WM_SETTEXT:
      FText = Message.LParam ? reinterpret_cast<const char*>(Message.LParam) : "";
      Message.Result = 1;
      return;
    default: break;
  }
}

bool TControl::GetMouseCapture() { return GetCaptureControl() == this; }

void TControl::SetMouseCapture(bool V) {
  if (GetMouseCapture() == V) return;
  if (V) SetCaptureControl(this);
  else SetCaptureControl(nullptr);
}

// A windowless control has no area of its own to invalidate, so its rectangle is marked in the
// parent's window. Erasing is skipped when the control covers its area itself or the parent paints
// double buffered.
void TControl::InvalidateControl(bool IsVisible, bool IsOpaque) {
  if (!FParent || !FParent->HandleAllocated() || !IsVisible) return;
  TRect r = GetBoundsRect();
  bool erase = !(IsOpaque || FParent->GetDoubleBuffered());
  ::InvalidateRect(FParent->GetHandle(), &r, erase);
}

void TControl::Invalidate() { InvalidateControl(FVisible, ControlStyle.Contains(csOpaque)); }

void TControl::Update() {
  if (FParent) FParent->Update();
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

// Lends the parent's context with the origin moved to this control's corner and drawing clipped to
// its size. The origin moves first, because the clip rectangle is given in the moved coordinates.
HDC TControl::GetDeviceContext(HWND& WindowHandle) {
  if (!FParent) throw EInvalidOperation(Format("Control '%s' has no parent window", {GetName()}));
  HDC dc = FParent->GetDeviceContext(WindowHandle);
  SetViewportOrgEx(dc, FLeft, FTop, nullptr);
  IntersectClipRect(dc, 0, 0, FWidth, FHeight);
  return dc;
}

// Catches up on what the setters and `InsertControl` put off during reading: the parent's colour,
// font, hint and reading direction are taken here if the matching flag is still on.
void TControl::Loaded() {
  TComponent::Loaded();
  if (FParent) {
    if (FParentColor) {
      FColor = FParent->GetColor();
    }
    if (FParentFont) {
      FFont->Assign(FParent->GetFont());
      // `Assign` has just run `FontChanged`, which clears this flag, so it is set again.
      FParentFont = true;
    }
    if (FParentShowHint) FShowHint = FParent->GetShowHint();
    if (FParentBiDiMode) FBiDiMode = FParent->GetBiDiMode();
  }
  UpdateAnchorRules();
}

// Drops the menu or action that is being destroyed, so no dangling pointer stays behind. This
// depends on the `FreeNotification` calls made when they were set.
void TControl::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FPopupMenu) FPopupMenu = nullptr;
  if (Operation == opRemove && AComponent && AComponent == GetAction()) SetAction(nullptr);
}

void TControl::Click() {
  // A handler of the control's own goes before its action's.
  TBasicAction* action = GetAction();
  // `ActionChange` copies the action's handler into `OnClick`, so equal handlers mean the click
  // belongs to the action. It then runs through the link, which stands for the whole action and
  // not just its handler.
  if (OnClick && (!action || OnClick != action->GetOnExecute())) OnClick(this);
  else if (action) FActionLink->Execute(this);
}

TBasicAction* TControl::GetAction() const { return FActionLink ? FActionLink->GetAction() : nullptr; }

void TControl::SetAction(TBasicAction* Value) {
  if (!Value) {
    FActionLink.reset();
    return;
  }
  // The link is made once and reused for later actions; its class comes from `GetActionLinkClass`,
  // so window controls get their own kind.
  if (!FActionLink)
    FActionLink.reset(static_cast<TControlActionLink*>(
        MakeActionLink(GetActionLinkClass(), this, TControlActionLink::StaticClass())));
  FActionLink->SetAction(Value);
  FActionLink->OnChange = TNotifyEvent(this, &TControl::DoActionChange);
  // While the action is still loading, values already set on the control win over the action's;
  // see `ActionChange`.
  ActionChange(Value, Value->InState(csLoading));
  Value->FreeNotification(this);
}

TActionLinkClass TControl::GetActionLinkClass() const { return ActionLinkClassOf<TControlActionLink>(); }

// With `CheckDefaults`, a property is taken over only if the control's still looks untouched: an
// empty caption or one equal to the control's name, an empty hint, no click handler, enabled and
// visible. Without it the action overwrites them.
void TControl::ActionChange(TObject* Sender, bool CheckDefaults) {
  auto* a = dynamic_cast<TCustomAction*>(Sender);
  if (!a) return;
  if (!CheckDefaults || FText.empty() || FText == GetName()) SetCaption(a->GetCaption());
  if (!CheckDefaults || FEnabled) SetEnabled(a->GetEnabled());
  if (!CheckDefaults || FHint.empty()) SetHint(a->GetHint());
  if (!CheckDefaults || FVisible) SetVisible(a->GetVisible());
  if (!CheckDefaults || !OnClick) OnClick = a->GetOnExecute();
}

void TControl::DoActionChange(TObject* Sender) {
  // A late notice from an action that has since been replaced is ignored.
  if (Sender == GetAction()) ActionChange(Sender, false);
}

void TControl::InitiateAction() {
  if (FActionLink) FActionLink->Update();
}

// False tells the caller that this control isn't a target for the action and that another one may
// be tried.
bool TControl::ExecuteAction(TBasicAction* Action) {
  if (!Action || !Action->HandlesTarget(this)) return false;
  Action->ExecuteTarget(this);
  return true;
}

bool TControl::UpdateAction(TBasicAction* Action) {
  if (!Action || !Action->HandlesTarget(this)) return false;
  Action->UpdateTarget(this);
  return true;
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

// The general wheel handler goes first; the handlers for one direction run only if it left the
// event unhandled. A delta of 0 reaches neither of them.
bool TControl::DoMouseWheel(TShiftState Shift, Integer WheelDelta, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
  if (!handled) {
    if (WheelDelta < 0) handled = DoMouseWheelDown(Shift, MousePos);
    else if (WheelDelta > 0) handled = DoMouseWheelUp(Shift, MousePos);
  }
  return handled;
}

bool TControl::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheelDown) OnMouseWheelDown(this, Shift, MousePos, handled);
  return handled;
}

bool TControl::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheelUp) OnMouseWheelUp(this, Shift, MousePos, handled);
  return handled;
}

void TControl::DoContextPopup(TPoint MousePos, bool& Handled) {
  if (OnContextPopup) OnContextPopup(this, MousePos, Handled);
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

// Setting the present bounds again sends them through `CheckNewSize` with the new limits. If they
// still fit, `SetBounds` finds nothing changed and returns.
void TControl::ConstraintsChanged(TObject*) { SetBounds(FLeft, FTop, FWidth, FHeight); }

void TControl::SendCancelMode(TControl* Sender) {
  if (TCustomForm* f = GetParentForm(this)) f->SendCancelMode(Sender);
}

void TControl::DoMouseDown(TMessage& M, TMouseButton Button, TShiftState Shift) {
  // A control with this style gets no mouse events, although the capture and click bookkeeping in
  // the message handlers still runs.
  if (ControlStyle.Contains(csNoStdEvents)) return;
  TPoint p = SmallPointToPoint(M.LParam);
  MouseDown(Button, MouseShift(M.WParam, Shift), p.X, p.Y);
}

void TControl::DoMouseUp(TMessage& M, TMouseButton Button) {
  if (ControlStyle.Contains(csNoStdEvents)) return;
  TPoint p = SmallPointToPoint(M.LParam);
  MouseUp(Button, MouseShift(M.WParam), p.X, p.Y);
}

// Other controls are told first to end what they have open, such as a dropped list. The capture
// makes sure that the release arrives here even when the pointer has left the control, and
// `csClicked` lets `WMLButtonUp` know that the press began here.
void TControl::WMLButtonDown(TMessage& M) {
  SendCancelMode(this);
  DefaultHandler(M);
  if (ControlStyle.Contains(csCaptureMouse)) SetMouseCapture(true);
  if (ControlStyle.Contains(csClickEvents)) ControlState.Include(csClicked);
  DoMouseDown(M, mbLeft, {});
}

void TControl::WMRButtonDown(TMessage& M) {
  DefaultHandler(M);
  DoMouseDown(M, mbRight, {});
}

void TControl::WMMButtonDown(TMessage& M) {
  DefaultHandler(M);
  DoMouseDown(M, mbMiddle, {});
}

// `csClicked` is not set here, so the release that follows a double click fires no further
// `Click`. The handler order is `OnDblClick`, then `OnMouseDown` with `ssDouble` in the shift
// state.
void TControl::WMLButtonDblClk(TMessage& M) {
  SendCancelMode(this);
  DefaultHandler(M);
  if (ControlStyle.Contains(csCaptureMouse)) SetMouseCapture(true);
  if (ControlStyle.Contains(csClickEvents)) DblClick();
  DoMouseDown(M, mbLeft, TShiftState{ssDouble});
}

void TControl::WMRButtonDblClk(TMessage& M) {
  DefaultHandler(M);
  DoMouseDown(M, mbRight, TShiftState{ssDouble});
}

void TControl::WMMButtonDblClk(TMessage& M) {
  DefaultHandler(M);
  DoMouseDown(M, mbMiddle, TShiftState{ssDouble});
}

void TControl::WMMouseMove(TMessage& M) {
  DefaultHandler(M);
  if (ControlStyle.Contains(csNoStdEvents)) return;
  TPoint p = SmallPointToPoint(M.LParam);
  MouseMove(KeysToShiftState(M.WParam), p.X, p.Y);
}

void TControl::WMLButtonUp(TMessage& M) {
  DefaultHandler(M);
  // The capture is given up and `csClicked` cleared before `Click` runs, so a handler that opens
  // another window doesn't start with the mouse still held here.
  if (ControlStyle.Contains(csCaptureMouse)) SetMouseCapture(false);
  if (ControlState.Contains(csClicked)) {
    ControlState.Exclude(csClicked);
    TRect r = GetClientRect();
    // Releasing outside the control cancels the click, though `MouseUp` still follows.
    if (PtInRect(r, SmallPointToPoint(M.LParam))) Click();
  }
  DoMouseUp(M, mbLeft);
}

void TControl::WMRButtonUp(TMessage& M) {
  DefaultHandler(M);
  DoMouseUp(M, mbRight);
  // The context menu request, as the platform sends it after the button.
  const TPoint screen = ClientToScreen(SmallPointToPoint(M.LParam));
  Perform(WM_CONTEXTMENU, 0, MAKELPARAM(screen.X, screen.Y));
}

// A hook for the code that can show menus; it returns true when it showed one. While it is null,
// requests pass on to the parent chain.
bool (*TControl::ShowPopupMenu)(TControl* Control, TComponent* Menu, TPoint ScreenPos) = nullptr;

// Asks in turn the `OnContextPopup` handler, the control's own menu and the parent. A result that
// is already set means that someone has served the request.
void TControl::WMContextMenu(TMessage& M) {
  if (M.Result) return;
  // LParam -1: asked from the keyboard, shown at the control's corner.
  const bool fromKeys = M.LParam == -1 || M.LParam == 0xFFFFFFFF;
  const TPoint screen = fromKeys ? ClientToScreen(TPoint{0, 0}) : SmallPointToPoint(M.LParam);
  bool handled = false;
  // For a keyboard request the handler gets (-1, -1) in place of a client position, so it can tell
  // the two cases apart.
  DoContextPopup(fromKeys ? TPoint{-1, -1} : ScreenToClient(screen), handled);
  if (handled) {
    M.Result = 1;
    return;
  }
  if (TComponent* menu = GetPopupMenuFor(); menu && ShowPopupMenu && ShowPopupMenu(this, menu, screen)) {
    M.Result = 1;
    return;
  }
  // Without a menu of its own, the parent's menu serves.
  if (FParent) M.Result = FParent->Perform(WM_CONTEXTMENU, M.WParam, M.LParam);
}

void TControl::WMMButtonUp(TMessage& M) {
  DefaultHandler(M);
  DoMouseUp(M, mbMiddle);
}

void TControl::WMMouseWheel(TMessage& M) {
  TPoint p = SmallPointToPoint(M.LParam);
  // The high word is signed; the cast restores that, so 0xFF88 becomes -120, a step down, and not
  // 65416.
  int delta = static_cast<int16_t>(HIWORD(M.WParam));
  TShiftState shift = KeysToShiftState(LOWORD(M.WParam));
  if (!DoMouseWheel(shift, delta, p)) DefaultHandler(M);
  else M.Result = 1;
}

// Unlike WM_MOUSEWHEEL this is a question: the result says whether the control used the wheel, and
// no default handling follows.
void TControl::CMMouseWheel(TMessage& M) {
  TPoint p = SmallPointToPoint(M.LParam);
  int delta = static_cast<int16_t>(HIWORD(M.WParam));
  M.Result = DoMouseWheel(KeysToShiftState(LOWORD(M.WParam)), delta, p) ? 1 : 0;
}

void TControl::WMCancelMode(TMessage& M) {
  DefaultHandler(M);
  // The focused control passes it on as the form's cancel mode: a list it
  // has open closes.
  if (auto* self = dynamic_cast<TWinControl*>(this); self && self->HandleAllocated() && GetFocus() == self->GetHandle())
    SendCancelMode(nullptr);
  if (GetMouseCapture()) {
    SetMouseCapture(false);
    // Ends a press that will get no real release. The point (-1, -1) lies outside the client area,
    // so `WMLButtonUp` clears its state without firing `Click`.
    if (ControlState.Contains(csLButtonDown)) Perform(WM_LBUTTONUP, 0, MAKELPARAM(-1, -1));
  }
  ControlState.Exclude(csLButtonDown);
}

// Passes true for the visibility, because a control that has just been hidden still has to be
// cleared from the parent's window. Erasing is left out only if it is now visible and opaque.
void TControl::CMVisibleChanged(TMessage&) { InvalidateControl(true, FVisible && ControlStyle.Contains(csOpaque)); }
void TControl::CMEnabledChanged(TMessage&) { Invalidate(); }
void TControl::CMFontChanged(TMessage&) { Invalidate(); }
void TControl::CMColorChanged(TMessage&) { Invalidate(); }

void TControl::CMParentFontChanged(TMessage&) {
  if (FParentFont && FParent) {
    // The handler is detached during the copy, since `FontChanged` would take it for a font of the
    // control's own and clear `FParentFont`. The notice it would have sent is sent by hand below.
    FFont->OnChange = nullptr;
    FFont->Assign(FParent->GetFont());
    FFont->OnChange = TNotifyEvent(this, &TControl::FontChanged);
    Perform(CM_FONTCHANGED, 0, 0);
  }
}

void TControl::CMParentColorChanged(TMessage&) {
  if (FParentColor && FParent) {
    // Writes the field directly: `SetColor` would end following the parent. In a window control
    // the CM_COLORCHANGED below goes on to its children, so a change travels down the tree level
    // by level.
    FColor = FParent->GetColor();
    Perform(CM_COLORCHANGED, 0, 0);
  }
}

void TControl::CMParentShowHintChanged(TMessage&) {
  if (FParentShowHint && FParent) {
    FShowHint = FParent->GetShowHint();
    Perform(CM_SHOWHINTCHANGED, 0, 0);
  }
}

void TControl::CMParentBiDiModeChanged(TMessage&) {
  if (FParentBiDiMode && FParent) {
    FBiDiMode = FParent->GetBiDiMode();
    Perform(CM_BIDIMODECHANGED, 0, 0);
  }
}

// `ControlAtPos` takes a nonzero answer as a hit; a control that answers 0 lets the point through
// to what lies under it.
void TControl::CMHitTest(TMessage& M) { M.Result = HTCLIENT; }

void TControl::CMMouseEnter(TMessage& M) {
  // The message climbs to the top, and LParam keeps naming the control where it started: it is 0
  // at the first level and filled in there, then passed on unchanged.
  if (FParent) FParent->Perform(CM_MOUSEENTER, 0, M.LParam ? M.LParam : reinterpret_cast<LPARAM>(this));
}

void TControl::CMMouseLeave(TMessage& M) {
  if (FParent) FParent->Perform(CM_MOUSELEAVE, 0, M.LParam ? M.LParam : reinterpret_cast<LPARAM>(this));
}

void TControl::CMHintShow(TMessage& M) {
  M.Result = 0;
  // The shortcut of the control's action follows its hint.
  auto* info = reinterpret_cast<THintInfo*>(M.LParam);
  auto* action = dynamic_cast<TCustomAction*>(GetAction());
  // An action with Ctrl+S turns the hint "Save" into "Save (Ctrl+S)". An empty hint stays empty,
  // so the shortcut alone doesn't bring one up.
  if (info && action && action->GetShortCut() != 0 && Application && Application->HintShortCuts &&
      !info->HintStr.empty())
    info->HintStr = Format("%s (%s)", {info->HintStr, ShortCutToText(action->GetShortCut())});
}

// ------------------------------------------------------------- TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner), FBrush(std::make_unique<TBrush>()) {
  FBrush->SetColor(ColorToRGB(FColor));
}

TWinControl::~TWinControl() {
  Destroying();
  // Has to happen here and not be left to the base destructor: `RemoveControl` recognises window
  // controls by `dynamic_cast`, which no longer finds a `TWinControl` once this destructor has
  // finished.
  if (FParent) SetParent(nullptr);
  // Leaving the parent has already destroyed a child's window, so this serves controls without a
  // parent.
  if (FHandle) DestroyHandle();
  // Children are freed by their owners; here they only lose their parent.
  while (!FControls.empty()) FControls.back()->SetParent(nullptr);
  while (!FWinControls.empty()) FWinControls.back()->SetParent(nullptr);
}

// The WM_SYSKEY messages share the handlers of their plain forms, so keys pressed with Alt also
// reach `KeyDown` and `KeyUp`. CM_VISIBLECHANGED, CM_ENABLEDCHANGED, CM_FONTCHANGED and
// CM_COLORCHANGED get window versions here besides those of `TControl`.
void TWinControl::DescribeClass(TClassBuilder<TWinControl>& c) {
  c.Property("Ctl3D", &TWinControl::GetCtl3D, &TWinControl::SetCtl3D).Default(true);
  c.Property("DoubleBuffered", &TWinControl::GetDoubleBuffered, &TWinControl::SetDoubleBuffered).Default(false);
  c.Property("ParentBackground", &TWinControl::GetParentBackground, &TWinControl::SetParentBackground).Default(false);
  c.Property("ParentCtl3D", &TWinControl::GetParentCtl3D, &TWinControl::SetParentCtl3D).Default(true);
  c.Property("TabOrder", &TWinControl::GetTabOrder, &TWinControl::SetTabOrder).Default(-1);
  c.Property("TabStop", &TWinControl::GetTabStop, &TWinControl::SetTabStop).Default(false);
  c.Property("OnEnter", &TWinControl::OnEnter);
  c.Property("OnExit", &TWinControl::OnExit);
  c.Property("OnKeyDown", &TWinControl::OnKeyDown);
  c.Property("OnKeyPress", &TWinControl::OnKeyPress);
  c.Property("OnKeyUp", &TWinControl::OnKeyUp);
  c.Message(WM_PAINT, &TWinControl::WMPaint);
  c.Message(WM_ERASEBKGND, &TWinControl::WMEraseBkgnd);
  c.Message(WM_PRINTCLIENT, &TWinControl::WMPrintClient);
  c.Message(WM_SIZE, &TWinControl::WMSize);
  c.Message(WM_MOVE, &TWinControl::WMMove);
  c.Message(WM_SETCURSOR, &TWinControl::WMSetCursor);
  c.Message(WM_WINDOWPOSCHANGED, &TWinControl::WMWindowPosChanged);
  c.Message(WM_SETFOCUS, &TWinControl::WMSetFocus);
  c.Message(WM_KILLFOCUS, &TWinControl::WMKillFocus);
  c.Message(WM_KEYDOWN, &TWinControl::WMKeyDown);
  c.Message(WM_SYSKEYDOWN, &TWinControl::WMKeyDown);
  c.Message(WM_KEYUP, &TWinControl::WMKeyUp);
  c.Message(WM_SYSKEYUP, &TWinControl::WMKeyUp);
  c.Message(WM_CHAR, &TWinControl::WMChar);
  c.Message(WM_NCDESTROY, &TWinControl::WMNCDestroy);
  c.Message(WM_SETTEXT, &TWinControl::WMSetText);
  c.Message(WM_COMMAND, &TWinControl::WMCommand);
  c.Message(WM_NOTIFY, &TWinControl::WMNotify);
  c.Message(CN_KEYDOWN, &TWinControl::CNKeyDown);
  c.Message(CN_SYSKEYDOWN, &TWinControl::CNKeyDown);
  c.Message(CN_KEYUP, &TWinControl::CNKeyUp);
  c.Message(CN_CHAR, &TWinControl::CNChar);
  c.Message(CN_SYSCHAR, &TWinControl::CNSysChar);
  c.Message(CM_SHOWINGCHANGED, &TWinControl::CMShowingChanged);
  c.Message(CM_VISIBLECHANGED, &TWinControl::CMVisibleChanged);
  c.Message(CM_ENABLEDCHANGED, &TWinControl::CMEnabledChanged);
  c.Message(CM_FONTCHANGED, &TWinControl::CMFontChanged);
  c.Message(CM_COLORCHANGED, &TWinControl::CMColorChanged);
  c.Message(CM_SHOWHINTCHANGED, &TWinControl::CMShowHintChanged);
  c.Message(CM_BIDIMODECHANGED, &TWinControl::CMBiDiModeChanged);
  c.Message(CM_FOCUSCHANGED, &TWinControl::CMFocusChanged);
  c.Message(CM_DIALOGKEY, &TWinControl::CMDialogKey);
  c.Message(CM_DIALOGCHAR, &TWinControl::CMDialogChar);
  c.Message(CM_ENTER, &TWinControl::CMEnter);
  c.Message(CM_EXIT, &TWinControl::CMExit);
  c.Message(CM_TEXTCHANGED, &TWinControl::CMTextChanged);
  c.Message(CM_INVALIDATE, &TWinControl::CMInvalidate);
  c.Message(CM_RECREATEWND, &TWinControl::CMRecreateWnd);
}

TActionLinkClass TWinControl::GetActionLinkClass() const { return ActionLinkClassOf<TWinControlActionLink>(); }

TWinControl* TWinControl::CreationControl() { return gCreating; }
void TWinControl::SetCreationControl(TWinControl* Control) { gCreating = Control; }

// Puts a window under this control. The field and the map entry belong together: messages find the
// control through the map, while the control reaches its window through the field.
void TWinControl::BindWindowHandle(HWND Wnd) {
  FHandle = Wnd;
  ControlMap()[Wnd] = this;
}

TWinControl* TWinControl::FindControl(HWND Handle) {
  auto& m = ControlMap();
  auto it = m.find(Handle);
  return it == m.end() ? nullptr : it->second;
}

LRESULT TWinControl::ControlWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  TWinControl* c = FindControl(Wnd);
  // The platform sends messages before `CreateWindowEx` has returned the handle. The first of them
  // binds the new window to the control in `gCreating`, so that even creation messages reach its
  // handlers.
  if (!c && gCreating) {
    c = gCreating;
    c->FHandle = Wnd;
    ControlMap()[Wnd] = c;
  }
  if (!c) return DefWindowProc(Wnd, Msg, WParam, LParam);
  TMessage m{Msg, WParam, LParam, 0};
  // The control may be destroyed while it handles this message, so the code below looks it up
  // again and does not rely on `c`.
  c->MainWndProc(m);
  // A Unicode window's own WM_SETTEXT carries UTF-16: Text keeps its ANSI
  // form.
  if (Msg == WM_SETTEXT && IsWindowUnicode(Wnd) && (c = FindControl(Wnd)) != nullptr)
    c->FText = rtl::WideToCp1250(LParam ? reinterpret_cast<const char16_t*>(LParam) : u"");
  // This is the last message a window gets. The platform may give the same handle to a later
  // window, so a leftover map entry would send that window's messages to the wrong control.
  if (Msg == WM_NCDESTROY) {
    // The window is gone: forget it (the control may already be).
    auto it = ControlMap().find(Wnd);
    if (it != ControlMap().end()) {
      it->second->FHandle = 0;
      it->second->FShowing = false;
      ControlMap().erase(it);
    }
  }
  return m.Result;
}

// Stops exceptions before they pass through the platform's code that called the window procedure.
// Without an application object to report them they are thrown on.
void TWinControl::MainWndProc(TMessage& Message) {
  try {
    WindowProc(Message);
  } catch (...) {
    if (Application) Application->HandleException(this);
    else throw;
  }
}

// Fills in the defaults that derived classes adjust in their overrides. Asking the parent for its
// handle creates the parent's window if it doesn't exist yet. The class name doubles as the window
// class name.
void TWinControl::CreateParams(TCreateParams& Params) {
  Params = TCreateParams{};
  Params.Caption = FText;
  Params.Style = WS_CHILD | WS_CLIPSIBLINGS;
  if (ControlStyle.Contains(csAcceptsControls)) {
    Params.Style |= WS_CLIPCHILDREN;
    Params.ExStyle |= WS_EX_CONTROLPARENT;
  }
  if (!FEnabled) Params.Style |= WS_DISABLED;
  if (FTabStop) Params.Style |= WS_TABSTOP;
  Params.X = FLeft;
  Params.Y = FTop;
  Params.Width = FWidth;
  Params.Height = FHeight;
  Params.WndParent = FParent ? FParent->GetHandle() : FParentWindow;
  Params.WindowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  Params.WindowClass.lpfnWndProc = &DefWindowProc;
  Params.WinClassName = ClassName();
}

// Builds on a window class that is already registered, such as a platform edit field. Its
// procedure arrives in `FDefWndProc` and so keeps serving as the default behaviour. The name is
// cleared because the result is registered under the control's own name; if the class isn't found,
// the parameters stay as they were.
void TWinControl::CreateSubClass(TCreateParams& Params, const char* ControlClassName) {
  WNDCLASS wc;
  if (GetClassInfo(0, ControlClassName, &wc)) {
    UINT keep = Params.WindowClass.style & CS_DBLCLKS;
    Params.WindowClass = wc;
    Params.WindowClass.style |= keep;
    Params.WindowClass.lpszClassName = nullptr;
  }
}

void TWinControl::CreateWnd() {
  TCreateParams p;
  CreateParams(p);
  if (FParent == nullptr && FParentWindow == 0 && (p.Style & WS_CHILD))
    throw EInvalidOperation(Format("Control '%s' has no parent window", {GetName()}));
  // Remembers the original procedure before the class gets `ControlWndProc`; messages that no
  // handler takes end up there through `DefaultHandler`.
  FDefWndProc = p.WindowClass.lpfnWndProc ? p.WindowClass.lpfnWndProc : &DefWindowProc;
  WNDCLASS existing;
  // The window class is registered by the first control with this name and shared by later ones,
  // so changes to `WindowClass` have no effect after that.
  if (!GetClassInfo(0, p.WinClassName.c_str(), &existing)) {
    WNDCLASS wc = p.WindowClass;
    wc.lpfnWndProc = &TWinControl::ControlWndProc;
    wc.lpszClassName = p.WinClassName.c_str();
    RegisterClass(&wc);
  }
  CreateWindowHandle(p);
  if (!FHandle) throw EOutOfResources(Format("Error creating window: %s", {ClassName()}));
}

void TWinControl::CreateWindowHandle(const TCreateParams& Params) {
  // The previous value is restored, also on an exception, because a control may create another
  // one's window while handling its own creation messages.
  TWinControl* saved = gCreating;
  gCreating = this;
  HWND h;
  try {
    h = CreateWindowEx(Params.ExStyle, Params.WinClassName.c_str(), Params.Caption.c_str(), Params.Style,
                       Params.X, Params.Y, Params.Width, Params.Height, Params.WndParent, 0, 0, Params.Param);
  } catch (...) {
    gCreating = saved;
    throw;
  }
  gCreating = saved;
  // Covers a creation during which no message arrived to bind the handle in `ControlWndProc`.
  if (h && !FHandle) {
    FHandle = h;
    ControlMap()[h] = this;
  }
}

void TWinControl::GiveWindowWideText() {
  if (!FHandle || !HasWideText()) return;
  // A Unicode window takes it as its text; any other keeps its text as its
  // default procedure keeps it, beside the control's code page form.
  if (IsWindowUnicode(FHandle)) SetWindowTextW(FHandle, FWideText.c_str());
  else DefWindowProcW(FHandle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(FWideText.c_str()));
}

// A new window starts on top of its siblings. The child list runs from bottom to top, so the
// window is placed directly below the next later sibling that has one. For the list A, B, C, with
// windows for A and C, a new B goes below C and stays above A.
void TWinControl::CreateHandle() {
  if (FHandle) return;
  CreateWnd();
  GiveWindowWideText();
  // Z-order follows the control list.
  if (FParent) {
    auto& list = FParent->FWinControls;
    auto it = std::find(list.begin(), list.end(), this);
    for (++it; it != list.end(); ++it)
      if ((*it)->HandleAllocated()) {
        SetWindowPos(FHandle, (*it)->FHandle, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        break;
      }
  }
  // Until now the client size was estimated from the window styles; the distances are measured
  // again now that the real one is known.
  for (TControl* c : FControls) c->UpdateAnchorRules();
}

void TWinControl::DestroyWnd() {
  if (FHandle) DestroyWindow(FHandle);
}

// Takes the windows down from the innermost outwards but leaves the control objects alone, so
// `HandleNeeded` can make them again. It goes through a copy of the child list, which stays stable
// whatever the handlers do.
void TWinControl::DestroyHandle() {
  if (!FHandle) return;
  ControlState.Include(csDestroyingHandle);
  for (TWinControl* c : std::vector<TWinControl*>(FWinControls)) c->DestroyHandle();
  DestroyWnd();
  ControlState.Exclude(csDestroyingHandle);
  // Normally WM_NCDESTROY has already cleared the handle; this catches the case where it did not
  // arrive.
  if (FHandle) {
    ControlMap().erase(FHandle);
    FHandle = 0;
  }
  FShowing = false;
}

void TWinControl::RecreateWnd() {
  if (FHandle) Perform(CM_RECREATEWND, 0, 0);
}

void TWinControl::CMRecreateWnd(TMessage&) {
  // The focus has to be read before the window goes. `UpdateControlState` makes a new window only
  // if the control is to be shown, hence the second test of `FHandle`.
  bool wasFocused = Focused();
  DestroyHandle();
  UpdateControlState();
  if (wasFocused && FHandle) ::SetFocus(FHandle);
}

HWND TWinControl::GetHandle() {
  HandleNeeded();
  return FHandle;
}

// Works from the top down, since a child window can only be created inside an existing parent
// window. Creating the parent may already create this one, which `CreateHandle` then notices.
void TWinControl::HandleNeeded() {
  if (FHandle) return;
  if (FParent) FParent->HandleNeeded();
  CreateHandle();
}

// Hosts the control in a window that isn't a control's. A live window moves from one host to
// another without being rebuilt; when the old or new host is missing it is destroyed and made
// again as needed. With a parent control the call has no effect.
void TWinControl::SetParentWindow(HWND Value) {
  if (FParent || FParentWindow == Value) return;
  if (FHandle && FParentWindow && Value) {
    ::SetParent(FHandle, Value);
  } else {
    DestroyHandle();
  }
  FParentWindow = Value;
  UpdateControlState();
}

Integer TWinControl::GetControlCount() const { return static_cast<Integer>(FControls.size() + FWinControls.size()); }

// One index runs over both lists, windowless controls first. With two of those and three window
// controls, index 2 is the first window control.
TControl* TWinControl::GetControl(Integer Index) const {
  auto n = static_cast<Integer>(FControls.size());
  if (Index < 0 || Index >= GetControlCount()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return Index < n ? FControls[static_cast<std::size_t>(Index)] : FWinControls[static_cast<std::size_t>(Index - n)];
}

// The parent's colour, font, hint and direction arrive before `UpdateControlState`, so the window
// is created with them in place. During reading both wait, and `Loaded` fetches the values.
// CM_CONTROLLISTCHANGE announces the child before it is in the list, CM_CONTROLCHANGE after.
void TWinControl::InsertControl(TControl* AControl) {
  Perform(CM_CONTROLLISTCHANGE, reinterpret_cast<WPARAM>(AControl), 1);
  AControl->FParent = this;
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
    FWinControls.push_back(w);
    FTabList.push_back(w);
  } else {
    FControls.push_back(AControl);
  }
  if (!AControl->InState(csReading)) {
    AControl->Perform(CM_PARENTCOLORCHANGED, 0, 0);
    AControl->Perform(CM_PARENTFONTCHANGED, 0, 0);
    AControl->Perform(CM_PARENTSHOWHINTCHANGED, 0, 0);
    AControl->Perform(CM_PARENTBIDIMODECHANGED, 0, 0);
    if (auto* w = dynamic_cast<TWinControl*>(AControl)) w->UpdateControlState();
    else if (FHandle) AControl->Invalidate();
    Realign();
  }
  Perform(CM_CONTROLCHANGE, reinterpret_cast<WPARAM>(AControl), 1);
}

void TWinControl::RemoveControl(TControl* AControl) {
  Perform(CM_CONTROLCHANGE, reinterpret_cast<WPARAM>(AControl), 0);
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
    // The focus is taken away and the window destroyed while `FParent` is still set, because the
    // form is found through the parent chain.
    w->RemoveFocus(true);
    w->DestroyHandle();
    std::erase(FWinControls, w);
    std::erase(FTabList, w);
  } else {
    if (FHandle) AControl->InvalidateControl(AControl->FVisible, false);
    std::erase(FControls, AControl);
  }
  AControl->FParent = nullptr;
  Perform(CM_CONTROLLISTCHANGE, reinterpret_cast<WPARAM>(AControl), 0);
  // A parent that is being destroyed doesn't lay out the children it has left.
  if (!InState(csDestroying)) Realign();
}

// A control counts as containing itself; null gives false.
bool TWinControl::ContainsControl(TControl* Control) const {
  while (Control && Control != this) Control = Control->GetParent();
  return Control == this;
}

// The end of a list is the top, for painting and for hit tests alike. `FTabList` is not touched,
// so the tab order stays as it was.
void TWinControl::SetZOrder(TControl* Control, bool TopMost) {
  if (auto* w = dynamic_cast<TWinControl*>(Control)) {
    std::erase(FWinControls, w);
    if (TopMost) FWinControls.push_back(w);
    else FWinControls.insert(FWinControls.begin(), w);
    if (w->FHandle)
      SetWindowPos(w->FHandle, TopMost ? HWND_TOP : HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  } else {
    std::erase(FControls, Control);
    if (TopMost) FControls.push_back(Control);
    else FControls.insert(FControls.begin(), Control);
    Control->Invalidate();
  }
}

// Searches backwards, so the topmost control wins. Window controls come first because their
// windows lie over whatever the parent paints, graphic children included. With the default
// arguments the callers here get graphic children only.
TControl* TWinControl::ControlAtPos(TPoint Pos, bool AllowDisabled, bool AllowWinControls) {
  auto hit = [&](TControl* c) {
    if (!c->FVisible || (!c->FEnabled && !AllowDisabled)) return false;
    TPoint p{Pos.X - c->FLeft, Pos.Y - c->FTop};
    TRect r{0, 0, c->FWidth, c->FHeight};
    if (!PtInRect(r, p)) return false;
    return c->Perform(CM_HITTEST, 0, PointToLParam(p)) != 0;
  };
  if (AllowWinControls)
    for (auto it = FWinControls.rbegin(); it != FWinControls.rend(); ++it)
      if (hit(*it)) return *it;
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it)
    if (hit(*it)) return *it;
  return nullptr;
}

void TWinControl::Broadcast(TMessage& Message) {
  // The count is read again on each pass, so a handler that removes children ends the loop sooner
  // and doesn't push the index out of bounds. The first child that sets a result stops the round.
  for (Integer i = 0; i < GetControlCount(); ++i) {
    GetControl(i)->WindowProc(Message);
    if (Message.Result != 0) return;
  }
}

void TWinControl::NotifyControls(UINT Msg) {
  TMessage m{Msg, 0, 0, 0};
  Broadcast(m);
}

void TWinControl::DisableAlign() { ++FAlignLevel; }

void TWinControl::EnableAlign() {
  // Calls nest, and only the last one lays out, and only if a request was held back in the
  // meantime.
  if (--FAlignLevel == 0 && ControlState.Contains(csAlignmentNeeded)) Realign();
}

void TWinControl::Realign() {
  if (FAlignLevel > 0 || InState(csLoading) || InState(csDestroying)) {
    ControlState.Include(csAlignmentNeeded);
    return;
  }
  ControlState.Exclude(csAlignmentNeeded);
  TRect r = GetClientRect();
  AdjustClientRect(r);
  // Moving a child makes it call `RequestAlign` on this parent. The raised level turns those calls
  // into a mere mark, without which the layout would call itself.
  ++FAlignLevel;
  try {
    AlignControls(nullptr, r);
  } catch (...) {
    --FAlignLevel;
    throw;
  }
  --FAlignLevel;
}

// Lays out in two passes: first the unaligned controls anchored to the right or bottom, against
// the whole client area, then the aligned ones, each taking its strip off `Rect`. Hidden controls
// are left out of both.
void TWinControl::AlignControls(TControl*, TRect& Rect) {
  std::vector<TControl*> all;
  for (Integer i = 0; i < GetControlCount(); ++i) all.push_back(GetControl(i));
  // Anchored controls keep their distances to a moving right or bottom edge.
  TRect client = GetClientRect();
  for (TControl* c : all) {
    if (c->FAlign != alNone || !c->FVisible) continue;
    TAnchors a = c->FAnchors;
    if (!a.Contains(akRight) && !a.Contains(akBottom)) continue;
    // A recorded parent size of 0 x 0 means that there is no usable distance to keep yet.
    if (c->FOriginalParentSize.cx == 0 && c->FOriginalParentSize.cy == 0) continue;
    Integer l = c->FLeft, t = c->FTop, w = c->FWidth, h = c->FHeight;
    if (a.Contains(akRight)) {
      // With a recorded gap of 140 and the parent grown from 200 to 250, the right edge goes to
      // 110. A control at 10 with width 50 becomes 100 wide if it is anchored on both sides, or
      // moves to 60 with its width kept if only on the right.
      Integer right = client.Width() - c->FAnchorRules.X;
      if (a.Contains(akLeft)) w = right - l;
      else l = right - w;
    }
    if (a.Contains(akBottom)) {
      Integer bottom = client.Height() - c->FAnchorRules.Y;
      if (a.Contains(akTop)) h = bottom - t;
      else t = bottom - h;
    }
    TPoint rules = c->FAnchorRules;
    TSize orig = c->FOriginalParentSize;
    c->SetBounds(l, t, std::max(w, 0), std::max(h, 0));
    // `SetBounds` has just measured the gaps anew, possibly from a size cut off at 0 or held by
    // constraints. Putting the recorded ones back lets the control regain its old size: shrinking
    // the parent to 100 gives width 0, and growing it back to 200 gives 50 again.
    c->FAnchorRules = rules;
    c->FOriginalParentSize = orig;
  }
  // The order decides who gets the corners: top and bottom span the full width, left and right
  // share the height that remains, and the client area takes the rest. In 200 x 100 with a top
  // strip of 20, a left control is 80 high.
  for (TAlign al : {alTop, alBottom, alLeft, alRight, alClient}) {
    // Controls of one alignment line up in the order of their positions
    // (outermost first), whatever their kind; ties keep the list order.
    std::vector<TControl*> line;
    for (TControl* c : all)
      if (c->FAlign == al && c->FVisible) line.push_back(c);
    // Bottom and right use the negated far edge, so that for every side a smaller key means closer
    // to the outer edge.
    auto key = [al](const TControl* c) {
      switch (al) {
        case alTop: return c->FTop;
        case alBottom: return -(c->FTop + c->FHeight);
        case alLeft: return c->FLeft;
        case alRight: return -(c->FLeft + c->FWidth);
        default: return 0;
      }
    };
    std::stable_sort(line.begin(), line.end(), [&](const TControl* a, const TControl* b) { return key(a) < key(b); });
    for (TControl* c : line) {
      Integer w = c->FWidth, h = c->FHeight;
      switch (al) {
        case alTop:
          c->SetBounds(Rect.Left, Rect.Top, Rect.Width(), h);
          // Uses the height after `SetBounds`, not `h`, because constraints may have changed it
          // and the next control must start where this one really ends. The other sides do the
          // same.
          Rect.Top += c->FHeight;
          break;
        case alBottom:
          c->SetBounds(Rect.Left, Rect.Bottom - h, Rect.Width(), h);
          Rect.Bottom -= c->FHeight;
          break;
        case alLeft:
          c->SetBounds(Rect.Left, Rect.Top, w, Rect.Height());
          Rect.Left += c->FWidth;
          break;
        case alRight:
          c->SetBounds(Rect.Right - w, Rect.Top, w, Rect.Height());
          Rect.Right -= c->FWidth;
          break;
        // `Rect` isn't reduced here, so several client-aligned controls get the same area and lie
        // over each other.
        case alClient: c->SetBounds(Rect.Left, Rect.Top, Rect.Width(), Rect.Height()); break;
        default: break;
      }
    }
  }
}

void TWinControl::RequestAlign() { TControl::RequestAlign(); }

// One hidden or disabled ancestor is enough to prevent the focus. Without a form only the
// control's own flags are asked.
bool TWinControl::CanFocus() {
  TCustomForm* form = GetParentForm(this);
  if (!form) return FVisible && FEnabled;
  TControl* c = this;
  while (c != form) {
    if (!c->FVisible || !c->FEnabled) return false;
    c = c->GetParent();
    if (!c) return false;
  }
  return form->GetVisible() && form->GetEnabled();
}

bool TWinControl::Focused() { return FHandle && GetFocus() == FHandle; }

// Inside a form the request goes to the form. A form itself, or a control hosted in a foreign
// window, is focused directly and throws if it can't take the focus.
void TWinControl::SetFocus() {
  TCustomForm* form = GetParentForm(this);
  if (form && form != this) {
    form->FocusControl(this);
  } else if (FParentWindow || form == this) {
    if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
    ::SetFocus(GetHandle());
  } else {
    ::SetFocus(GetHandle());
  }
}

Integer TWinControl::GetTabOrder() const {
  if (!FParent) return -1;
  auto& l = FParent->FTabList;
  auto it = std::find(l.begin(), l.end(), this);
  return it == l.end() ? -1 : static_cast<Integer>(it - l.begin());
}

void TWinControl::SetTabOrder(Integer Value) {
  if (!FParent) return;
  auto& l = FParent->FTabList;
  std::erase(l, this);
  // Counted after the control was taken out, so `n` is the last place. With three siblings `n` is
  // 2, and 5 or -1 both put the control at the end.
  Integer n = static_cast<Integer>(l.size());
  if (Value < 0 || Value > n) Value = n;
  l.insert(l.begin() + Value, this);
}

void TWinControl::SetTabStop(bool Value) {
  if (FTabStop == Value) return;
  FTabStop = Value;
  if (FHandle) {
    LONG_PTR s = GetWindowLong(FHandle, GWL_STYLE);
    // Changes the style bit on the live window, which saves recreating it; without a window
    // `CreateParams` picks the flag up later.
    SetWindowLong(FHandle, GWL_STYLE, Value ? (s | WS_TABSTOP) : (s & ~static_cast<LONG_PTR>(WS_TABSTOP)));
  }
  Perform(CM_TABSTOPCHANGED, 0, 0);
}

// Adds a control before its own children, so tabbing enters a container's content right after the
// container.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& List) {
  for (TWinControl* c : FTabList) {
    List.push_back(c);
    c->GetTabOrderList(List);
  }
}

// Walks the flattened tab order in a circle and returns null when a full turn finds nobody but
// `CurControl`. `CheckParent` limits the answer to direct children.
TWinControl* TWinControl::FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop,
                                          bool CheckParent) {
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  if (list.empty()) return nullptr;
  auto n = static_cast<Integer>(list.size());
  Integer start = -1;
  for (Integer i = 0; i < n; ++i)
    if (list[static_cast<std::size_t>(i)] == CurControl) start = i;
  // If `CurControl` isn't in the list, the start is chosen so that the first step lands on the
  // first control going forward (n - 1 wraps to 0) or on the last going backward.
  if (start < 0) start = GoForward ? n - 1 : 0;
  Integer i = start;
  for (Integer k = 0; k < n; ++k) {
    i = GoForward ? (i + 1) % n : (i - 1 + n) % n;
    TWinControl* c = list[static_cast<std::size_t>(i)];
    if (c == CurControl) break;
    if (c->CanFocus() && (!CheckTabStop || c->FTabStop) && (!CheckParent || c->FParent == this)) return c;
  }
  return nullptr;
}

void TWinControl::SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop) {
  // When tab stops don't count, the search is kept to direct children, so it moves among siblings
  // and doesn't descend into containers.
  TWinControl* next = FindNextControl(CurControl, GoForward, CheckTabStop, !CheckTabStop);
  if (next) next->SetFocus();
}

void TWinControl::SetParentBackground(bool V) {
  if (V) ControlStyle.Include(csParentBackground);
  else ControlStyle.Exclude(csParentBackground);
  Invalidate();
}

void TWinControl::RemoveFocus(bool Removing) {
  if (TCustomForm* form = GetParentForm(this)) form->DefocusControl(this, Removing);
}

// With a window the fields aren't written here: the platform moves the window, and the resulting
// messages copy its real bounds back through `UpdateBounds`. Without one, or while it is
// minimised, the fields are set directly and `Realign` and `Resize` are called as `WMSize` would
// do.
void TWinControl::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  if (!CheckNewSize(AWidth, AHeight)) return;
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
  if (FHandle && !IsIconic(FHandle)) {
    SetWindowPos(FHandle, 0, ALeft, ATop, AWidth, AHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    bool resized = AWidth != FWidth || AHeight != FHeight;
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    if (resized) Realign();
    if (resized && !InState(csLoading)) Resize();
  }
  UpdateAnchorRules();
  RequestAlign();
}

TRect TWinControl::GetClientRect() {
  if (FHandle) {
    TRect r;
    ::GetClientRect(FHandle, &r);
    return r;
  }
  // Without a window: the window's frame by its styles.
  TCreateParams p;
  CreateParams(p);
  // Growing an empty rectangle by the frame gives the frame's total size. With a border of 2 on
  // each side that is 4, so a width of 100 leaves 96; a control smaller than its frame gets 0.
  TRect frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, p.Style, FALSE, p.ExStyle);
  return {0, 0, std::max(0, FWidth - frame.Width()), std::max(0, FHeight - frame.Height())};
}

// Asks the platform, so this creates the window if there is none yet.
TPoint TWinControl::GetClientOrigin() {
  TPoint p{0, 0};
  ::ClientToScreen(GetHandle(), &p);
  return p;
}

void TWinControl::Invalidate() {
  if (FHandle) ::InvalidateRect(FHandle, nullptr, !ControlStyle.Contains(csOpaque));
}

void TWinControl::Update() {
  if (FHandle) UpdateWindow(FHandle);
}

void TWinControl::Repaint() {
  Invalidate();
  Update();
}

// At the top of the chain the window state decides: a parentless control must be showing, not
// merely have its `Visible` flag on.
bool TWinControl::IsVisible() {
  if (!FVisible) return false;
  if (!FParent) return FShowing || (FHandle && IsWindowVisible(FHandle));
  return FParent->IsVisible();
}

void TWinControl::SetEnabled(bool V) { TControl::SetEnabled(V); }

HDC TWinControl::GetDeviceContext(HWND& WindowHandle) {
  WindowHandle = GetHandle();
  return GetDC(WindowHandle);
}

void TWinControl::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
  for (Integer i = 0; i < GetControlCount(); ++i) {
    TControl* c = GetControl(i);
    // Restricted to controls that `Root` owns; children belonging to another owner are not
    // reported.
    if (c->GetOwner() == Root) Proc(c);
  }
}

void TWinControl::Loaded() {
  TControl::Loaded();
  if (ControlState.Contains(csAlignmentNeeded) || true) {
    ControlState.Exclude(csAlignmentNeeded);
    // Children's Loaded runs after ours; align once they are all in place.
  }
}

// Does nothing while an ancestor isn't showing, because that ancestor's own `UpdateShowing` will
// reach this control later. The chain must also end in a form or in a host window, otherwise there
// is nowhere to create the window.
void TWinControl::UpdateControlState() {
  TWinControl* c = this;
  while (c->FParent) {
    c = c->FParent;
    if (!c->FShowing) return;
  }
  if (dynamic_cast<TCustomForm*>(c) || c->FParentWindow) UpdateShowing();
}

void TWinControl::UpdateShowing() {
  bool show = FVisible && !ControlState.Contains(csReadingState) && !InState(csDestroying);
  if (show) {
    if (!FHandle) CreateHandle();
    // The children get their windows and are shown before this control is, so it appears complete.
    // The list is copied because creating windows runs handlers that may change it.
    for (TWinControl* c : std::vector<TWinControl*>(FWinControls)) c->UpdateShowing();
  }
  if (FHandle && FShowing != show) {
    FShowing = show;
    try {
      Perform(CM_SHOWINGCHANGED, 0, 0);
    } catch (...) {
      // If the showing fails, the flag returns to its old value, so a later call tries again.
      FShowing = !show;
      throw;
    }
  }
}

// Copies the window's real position and size into the fields. The platform reports screen
// coordinates; for a child window they are converted to the parent's client area, which `Left` and
// `Top` refer to.
void TWinControl::UpdateBounds() {
  if (!FHandle) return;
  TRect r;
  GetWindowRect(FHandle, &r);
  if (FParent || GetParent() == nullptr) {
    HWND parent = ::GetParent(FHandle);
    if (parent && (GetWindowLong(FHandle, GWL_STYLE) & WS_CHILD)) {
      TPoint tl = r.TopLeft();
      ::ScreenToClient(parent, &tl);
      r = {tl.X, tl.Y, tl.X + r.Width(), tl.Y + r.Height()};
    }
  }
  bool resized = r.Width() != FWidth || r.Height() != FHeight;
  FLeft = r.Left;
  FTop = r.Top;
  FWidth = r.Width();
  FHeight = r.Height();
  if (resized) UpdateAnchorRules();
}

// Lets the window's original procedure paint, which suits wrapped platform controls;
// `TCustomControl` replaces this with its canvas.
void TWinControl::PaintWindow(HDC DC) {
  TMessage m{WM_PAINT, DC, 0, 0};
  DefaultHandler(m);
}

// Paints the windowless children from bottom to top, so later ones cover earlier ones. Each gets
// the origin and clipping of its own area, undone by `RestoreDC` before the next. Starts at
// `First`, or at the beginning if it isn't a child here.
void TWinControl::PaintControls(HDC DC, TControl* First) {
  auto it = FControls.begin();
  if (First) {
    it = std::find(FControls.begin(), FControls.end(), First);
    if (it == FControls.end()) it = FControls.begin();
  }
  for (; it != FControls.end(); ++it) {
    TControl* c = *it;
    if (!c->FVisible) continue;
    TRect r = c->GetBoundsRect();
    if (!RectVisible(DC, &r)) continue;
    int saved = SaveDC(DC);
    MoveWindowOrg(DC, c->FLeft, c->FTop);
    IntersectClipRect(DC, 0, 0, c->FWidth, c->FHeight);
    c->Perform(WM_PAINT, DC, 0);
    RestoreDC(DC, saved);
  }
}

// Draws into the context passed in WParam, as `PaintTo` sends it, or opens a paint cycle of its
// own. In the latter case `EndPaint` must run even after an exception, hence the two calls.
void TWinControl::PaintHandler(TMessage& Message) {
  HDC dc = static_cast<HDC>(Message.WParam);
  PAINTSTRUCT ps;
  if (!dc) dc = BeginPaint(GetHandle(), &ps);
  try {
    bool opaque = false;
    for (TControl* c : FControls)
      if (c->FVisible && c->ControlStyle.Contains(csOpaque)) opaque = true;
    if (!opaque) {
      PaintWindow(dc);
    } else {
      // Areas of opaque children are cut out while the control paints itself, since they will be
      // covered anyway; painting both would flicker. The clip is restored before the children
      // draw.
      int saved = SaveDC(dc);
      for (TControl* c : FControls)
        if (c->FVisible && c->ControlStyle.Contains(csOpaque))
          ExcludeClipRect(dc, c->FLeft, c->FTop, c->FLeft + c->FWidth, c->FTop + c->FHeight);
      PaintWindow(dc);
      RestoreDC(dc, saved);
    }
    PaintControls(dc, nullptr);
  } catch (...) {
    if (!Message.WParam) EndPaint(FHandle, &ps);
    throw;
  }
  if (!Message.WParam) EndPaint(FHandle, &ps);
}

// Draws the control and its visible window children into a foreign context, recursively. The
// shifted origins add up, so each child lands at its place inside its parent.
void TWinControl::PaintTo(HDC DC, Integer X, Integer Y) {
  int saved = SaveDC(DC);
  MoveWindowOrg(DC, X, Y);
  IntersectClipRect(DC, 0, 0, FWidth, FHeight);
  // A frame drawn by the window's styles is not painted here: the client
  // area starts at the control's top-left.
  Perform(WM_ERASEBKGND, DC, 0);
  Perform(WM_PAINT, DC, 0);
  for (TWinControl* c : FWinControls)
    if (c->FVisible) c->PaintTo(DC, c->FLeft, c->FTop);
  RestoreDC(DC, saved);
}

// Sorts out focus and mouse messages before the common handling. A focus change that the form
// refuses is dropped here, and so is the loss of focus while `csFocusing` is set.
void TWinControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_SETFOCUS: {
      TCustomForm* form = GetParentForm(this);
      if (form && form != this && !form->SetFocusedControl(this)) return;
      break;
    }
    case WM_KILLFOCUS:
      if (ControlState.Contains(csFocusing)) return;
      break;
    default:
      if (Message.Msg >= WM_MOUSEFIRST && Message.Msg <= WM_MOUSELAST) {
        // Mouse messages over a graphic child (or captured by one) are its.
        TControl* target = nullptr;
        // A graphic child that holds the capture gets the mouse wherever the pointer is; while
        // another control holds it, nobody is looked up by position. The wheel is left out of that
        // search because its coordinates are those of the screen.
        TControl* cap = GetCaptureControl();
        if (cap && cap->GetParent() == this) target = cap;
        else if (!cap && Message.Msg != WM_MOUSEWHEEL) target = ControlAtPos(SmallPointToPoint(Message.LParam), false);
        if (target && target != this) {
          TPoint p = SmallPointToPoint(Message.LParam);
          // Converts to the child's coordinates: a point at (50, 30) over a child at (40, 20)
          // arrives as (10, 10).
          p.X -= target->FLeft;
          p.Y -= target->FTop;
          Message.Result = target->Perform(Message.Msg, Message.WParam, PointToLParam(p));
          return;
        }
      }
      break;
  }
  TControl::WndProc(Message);
}

// Passes the message to the procedure the window class had before `ControlWndProc` took its place,
// and keeps `FText` in step with an ANSI window's text. Without a window, `TControl` answers from
// its fields.
void TWinControl::DefaultHandler(TMessage& Message) {
  if (FHandle) {
    Message.Result = CallWindowProc(FDefWndProc ? FDefWndProc : &DefWindowProc, FHandle, Message.Msg,
                                    Message.WParam, Message.LParam);
    if (Message.Msg == WM_SETTEXT && !IsWindowUnicode(FHandle))
      FText = Message.LParam ? reinterpret_cast<const char*>(Message.LParam) : "";
    return;
  }
  TControl::DefaultHandler(Message);
}

void TWinControl::WMPaint(TMessage& M) { PaintHandler(M); }

void TWinControl::WMEraseBkgnd(TMessage& M) {
  HDC dc = static_cast<HDC>(M.WParam);
  FBrush->SetColor(FColor);
  TRect r = GetClientRect();
  ::FillRect(dc, &r, FBrush->GetHandle());
  // Nonzero tells the platform that the background is done and needs no further erasing.
  M.Result = 1;
}

void TWinControl::WMPrintClient(TMessage& M) {
  // Without a context there is nothing to print into, and `PaintHandler` would take the 0 as a
  // request for a normal paint cycle.
  if (M.WParam) PaintHandler(M);
}

// The fields are updated first, since `Realign` and the `OnResize` handlers work from them.
// `Resize` is held back during loading, as in `SetBounds`.
void TWinControl::WMSize(TMessage& M) {
  UpdateBounds();
  DefaultHandler(M);
  Realign();
  if (!InState(csLoading)) Resize();
}

void TWinControl::WMMove(TMessage& M) {
  UpdateBounds();
  DefaultHandler(M);
}

void TWinControl::WMSetCursor(TMessage& M) {
  // Over its own client area a control shows the screen's cursor when one is
  // forced (the hourglass of long work), else the cursor of the graphic
  // child under the pointer or its own; crDefault leaves the choice to the
  // window's default handling.
  if (static_cast<HWND>(M.WParam) == FHandle && static_cast<int16_t>(LOWORD(M.LParam)) == HTCLIENT && Screen) {
    TCursor c = Screen->GetCursor();
    if (c == crDefault) {
      TPoint p;
      GetCursorPos(&p);
      TControl* child = ControlAtPos(ScreenToClient(p), false);
      c = child ? child->GetCursor() : crDefault;
      if (c == crDefault) c = FCursor;
    }
    if (c != crDefault) {
      ::SetCursor(Screen->GetCursors(c));
      M.Result = 1;
      return;
    }
  }
  DefaultHandler(M);
}

void TWinControl::WMWindowPosChanged(TMessage& M) {
  UpdateBounds();
  DefaultHandler(M);
}

void TWinControl::WMSetFocus(TMessage& M) { DefaultHandler(M); }
void TWinControl::WMKillFocus(TMessage& M) { DefaultHandler(M); }
void TWinControl::WMFocusChangedRepaint(TMessage& M) {
  DefaultHandler(M);
  Invalidate();
}

// Returns true if the key was used up. A form with `KeyPreview` sees it before the control, and
// either can swallow it by setting it to 0 or replace it; the new value is written back so that
// the default handler gets it too.
bool TWinControl::DoKeyDown(TMessage& M) {
  TCustomForm* form = GetParentForm(this);
  Word key = static_cast<Word>(M.WParam);
  TShiftState shift = KeyDataToShiftState(M.LParam);
  if (form && form != this && form->GetKeyPreview()) {
    form->KeyDown(key, shift);
    M.WParam = key;
    if (key == 0) return true;
  }
  if (!ControlStyle.Contains(csNoStdEvents)) {
    KeyDown(key, shift);
    M.WParam = key;
    if (key == 0) return true;
  }
  return false;
}

bool TWinControl::DoKeyPress(TMessage& M) {
  TCustomForm* form = GetParentForm(this);
  char ch = static_cast<char>(M.WParam & 0xFF);
  // The character is the low word: what rides above it stays.
  auto put = [&M](char c) { M.WParam = (M.WParam & ~WPARAM(0xFFFF)) | static_cast<uint8_t>(c); };
  if (form && form != this && form->GetKeyPreview()) {
    form->KeyPress(ch);
    put(ch);
    if (ch == 0) return true;
  }
  if (!ControlStyle.Contains(csNoStdEvents)) {
    KeyPress(ch);
    put(ch);
    if (ch == 0) return true;
  }
  return false;
}

// Follows the same path as `DoKeyDown`: the previewing form, then the control, with 0 ending it.
bool TWinControl::DoKeyUp(TMessage& M) {
  TCustomForm* form = GetParentForm(this);
  Word key = static_cast<Word>(M.WParam);
  TShiftState shift = KeyDataToShiftState(M.LParam);
  if (form && form != this && form->GetKeyPreview()) {
    form->KeyUp(key, shift);
    M.WParam = key;
    if (key == 0) return true;
  }
  if (!ControlStyle.Contains(csNoStdEvents)) {
    KeyUp(key, shift);
    M.WParam = key;
    if (key == 0) return true;
  }
  return false;
}

void TWinControl::KeyDown(Word& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}

void TWinControl::KeyPress(char& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}

void TWinControl::KeyUp(Word& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}

void TWinControl::WMKeyDown(TMessage& M) {
  // The window's own key handling runs only if neither the form nor the control used the key up.
  if (!DoKeyDown(M)) DefaultHandler(M);
}

void TWinControl::WMKeyUp(TMessage& M) {
  if (!DoKeyUp(M)) DefaultHandler(M);
}

void TWinControl::WMChar(TMessage& M) {
  if (!DoKeyPress(M)) DefaultHandler(M);
}

void TWinControl::WMNCDestroy(TMessage& M) { DefaultHandler(M); }

void TWinControl::WMSetText(TMessage& M) {
  DefaultHandler(M);
  // (A Unicode window's text reaches Text in ControlWndProc.)
  if (!FHandle || !IsWindowUnicode(FHandle)) FText = M.LParam ? reinterpret_cast<const char*>(M.LParam) : "";
}

namespace {
// Sends a child window's notification back to its control.
bool ReflectToControl(TWinControl* Self, HWND Child, TMessage& M) {
  TWinControl* c = Child ? TWinControl::FindControl(Child) : nullptr;
  // A message about the window itself, or from one that no control owns, isn't sent back and goes
  // to the default handler.
  if (!c || c == Self) return false;
  // The platform tells the parent what happened in a child window. The child receives it under the
  // message number raised by `CN_BASE`, so it can handle its own events.
  M.Result = c->Perform(CN_BASE + M.Msg, M.WParam, M.LParam);
  return true;
}
}  // namespace

void TWinControl::WMCommand(TMessage& M) {
  if (!ReflectToControl(this, static_cast<HWND>(M.LParam), M)) DefaultHandler(M);
}

void TWinControl::WMNotify(TMessage& M) {
  const auto* h = reinterpret_cast<const NMHDR*>(M.LParam);
  if (!ReflectToControl(this, h ? h->hwndFrom : 0, M)) DefaultHandler(M);
}

// Decides about a key before it is delivered: result 1 means it was used here, 0 lets it go on as
// a normal key message. CM_CHILDKEY gets the first chance, then the form's dialog keys, such as
// Tab moving the focus.
void TWinControl::CNKeyDown(TMessage& M) {
  M.Result = 1;
  if (InState(csDesigning)) {
    M.Result = 0;
    return;
  }
  Word key = static_cast<Word>(M.WParam);
  if (Perform(CM_CHILDKEY, key, reinterpret_cast<LPARAM>(this)) != 0) return;
  LRESULT mask = 0;
  // Keys that dialogs use get the flag by which a control claims them. Others keep 0 and go
  // straight to the control.
  switch (key) {
    case VK_TAB: mask = DLGC_WANTTAB; break;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: mask = DLGC_WANTARROWS; break;
    case VK_RETURN:
    case VK_EXECUTE:
    case VK_ESCAPE:
    case VK_CANCEL: mask = DLGC_WANTALLKEYS; break;
    default: break;
  }
  // The form gets the key only if the control wants it neither through CM_WANTSPECIALKEY nor
  // through its dialog code; a control that answers DLGC_WANTTAB, for example, keeps Tab for
  // itself.
  if (mask != 0 && Perform(CM_WANTSPECIALKEY, key, M.LParam) == 0 && (Perform(WM_GETDLGCODE, 0, 0) & mask) == 0) {
    TCustomForm* form = GetParentForm(this);
    if (form && form->Perform(CM_DIALOGKEY, key, M.LParam) != 0) return;
  }
  M.Result = 0;
}

void TWinControl::CNKeyUp(TMessage& M) { M.Result = 0; }

// Offers a typed character to the form as a possible accelerator, unless the control asks for
// characters itself, as a text field does. Result 1 means the form took it.
void TWinControl::CNChar(TMessage& M) {
  M.Result = 1;
  if (!InState(csDesigning)) {
    TCustomForm* form = GetParentForm(this);
    if ((Perform(WM_GETDLGCODE, 0, 0) & DLGC_WANTCHARS) == 0 && form &&
        form->Perform(CM_DIALOGCHAR, M.WParam, M.LParam) != 0)
      return;
  }
  M.Result = 0;
}

// With Alt held the character is offered to the form whatever the control wants, and `AltMask`
// marks it as an Alt combination.
void TWinControl::CNSysChar(TMessage& M) {
  M.Result = 0;
  TCustomForm* form = GetParentForm(this);
  if (form && form->Perform(CM_DIALOGCHAR, M.WParam, M.LParam | AltMask) != 0) M.Result = 1;
}

void TWinControl::CMShowingChanged(TMessage&) {
  if (!FHandle) return;
  // Shows or hides the window and leaves its size, place, stacking and the activation alone.
  SetWindowPos(FHandle, 0, 0, 0, 0, 0,
               SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE |
                   (FShowing ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

void TWinControl::CMVisibleChanged(TMessage& M) {
  // The focus is moved away before the window is hidden, so it doesn't stay on a control that
  // can't be seen.
  if (!FVisible && FParent) RemoveFocus(false);
  if (!InState(csDesigning)) UpdateControlState();
  (void)M;
}

void TWinControl::CMEnabledChanged(TMessage&) {
  if (!FEnabled && FParent) RemoveFocus(false);
  // Comes after the focus has been removed, for the same reason as when hiding: a disabled window
  // should not be holding it.
  if (FHandle) EnableWindow(FHandle, FEnabled);
  Invalidate();
}

void TWinControl::CMFontChanged(TMessage&) {
  Invalidate();
  // Children hear of the change as their parent's; those with the parent flag on take the value
  // and pass it to their own children, the others stop it there.
  NotifyControls(CM_PARENTFONTCHANGED);
}

void TWinControl::CMColorChanged(TMessage&) {
  FBrush->SetColor(FColor);
  Invalidate();
  NotifyControls(CM_PARENTCOLORCHANGED);
}

void TWinControl::CMShowHintChanged(TMessage&) { NotifyControls(CM_PARENTSHOWHINTCHANGED); }
void TWinControl::CMBiDiModeChanged(TMessage&) { NotifyControls(CM_PARENTBIDIMODECHANGED); }
void TWinControl::CMFocusChanged(TMessage& M) { Broadcast(M); }
// Goes through the children, and by way of their own handlers further down, until one sets a
// nonzero result.
void TWinControl::CMDialogKey(TMessage& M) { Broadcast(M); }
void TWinControl::CMDialogChar(TMessage& M) { Broadcast(M); }

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

void TWinControl::CMEnter(TMessage&) { DoEnter(); }
void TWinControl::CMExit(TMessage&) { DoExit(); }

void TWinControl::CMTextChanged(TMessage&) {}

void TWinControl::CMInvalidate(TMessage&) { Invalidate(); }

// --------------------------------------------------------- TGraphicControl

TGraphicControl::TGraphicControl(TComponent* AOwner)
    : TControl(AOwner), FCanvas(std::make_unique<TControlCanvas>()) {
  FCanvas->SetControl(this);
}

// The canvas gives back its context and forgets the control before the control goes.
TGraphicControl::~TGraphicControl() { FCanvas->SetControl(nullptr); }

// A graphic control is painted only with the context its parent passes from `PaintControls`,
// already shifted and clipped, so (0, 0) is its own corner. The canvas borrows it for this call
// and lets go of it on every way out, since the parent goes on using it.
void TGraphicControl::WMPaint(TMessage& M) {
  if (!M.WParam) return;
  FCanvas->Lock();
  try {
    FCanvas->SetHandle(static_cast<HDC>(M.WParam));
    Paint();
  } catch (...) {
    FCanvas->SetHandle(0);
    FCanvas->Unlock();
    throw;
  }
  FCanvas->SetHandle(0);
  FCanvas->Unlock();
}

// ---------------------------------------------------------- TCustomControl

TCustomControl::TCustomControl(TComponent* AOwner)
    : TWinControl(AOwner), FCanvas(std::make_unique<TControlCanvas>()) {
  FCanvas->SetControl(this);
}

TCustomControl::~TCustomControl() {
  FCanvas->SetControl(nullptr);
}

// Works like the painting of a graphic control, with the text flags refreshed as well: they are
// otherwise set in `CreateHandle`, which a lent context bypasses.
void TCustomControl::PaintWindow(HDC DC) {
  FCanvas->Lock();
  try {
    FCanvas->SetHandle(DC);
    FCanvas->UpdateTextFlags();
    Paint();
  } catch (...) {
    FCanvas->SetHandle(0);
    FCanvas->Unlock();
    throw;
  }
  FCanvas->SetHandle(0);
  FCanvas->Unlock();
}

// ------------------------------------------------------------ free helpers

TCustomForm* GetParentForm(TControl* Control) {
  while (Control && Control->GetParent()) Control = Control->GetParent();
  // The topmost control counts, so a form nested in another gives the outer one. The result is
  // null for a null argument or when the top isn't a form.
  return dynamic_cast<TCustomForm*>(Control);
}

// Climbs from the window under the point to the nearest one that belongs to a control, because
// controls may contain inner windows unknown to the map.
TControl* FindVCLWindow(TPoint Pos) {
  HWND h = WindowFromPoint(Pos);
  while (h) {
    if (TWinControl* c = TWinControl::FindControl(h)) return c;
    h = GetParent(h);
  }
  return nullptr;
}

// Refines the window control under the point to its graphic child there, if it has one.
TControl* FindDragTarget(TPoint Pos, bool AllowDisabled) {
  TControl* r = FindVCLWindow(Pos);
  auto* w = dynamic_cast<TWinControl*>(r);
  if (!w) return r;
  TControl* c = w->ControlAtPos(w->ScreenToClient(Pos), AllowDisabled);
  return c ? c : w;
}

// The platform knows only which window has the capture, so the remembered windowless control is
// believed only while its parent's window is still that one. Otherwise the memory is outdated and
// is cleared.
TControl* GetCaptureControl() {
  HWND h = GetCapture();
  if (!h) {
    gCaptureControl = nullptr;
    return nullptr;
  }
  if (gCaptureControl && gCaptureControl->GetParent() && gCaptureControl->GetParent()->GetHandle() == h)
    return gCaptureControl;
  gCaptureControl = nullptr;
  return TWinControl::FindControl(h);
}

// The old capture is released first in every case, and null stops there. For a windowless control
// the parent's window takes the capture and `gCaptureControl` records whom it is for; without a
// parent nothing is captured.
void SetCaptureControl(TControl* Control) {
  ReleaseCapture();
  gCaptureControl = nullptr;
  if (!Control) return;
  if (!dynamic_cast<TWinControl*>(Control)) {
    if (!Control->GetParent()) return;
    gCaptureControl = Control;
    SetCapture(Control->GetParent()->GetHandle());
    return;
  }
  SetCapture(static_cast<TWinControl*>(Control)->GetHandle());
}
