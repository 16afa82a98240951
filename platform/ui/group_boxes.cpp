/*
 * Draws a captioned frame that holds other controls, and a round button that excludes its
 * siblings. A mouse click, Space, an arrow key and the accelerator all end in UserCheck, which
 * changes the state through SetChecked and calls Click only if the button was unchecked before.
 * When checking, SetChecked finds the siblings through Group, which builds its list afresh from
 * the parent's tab order, so no stored group has to be kept in step. State changes only
 * invalidate; Paint then reads the current caption, font and state.
 */
#include "platform/ui/group_boxes.h"

#include <algorithm>

#include "platform/ui/control_parts.h"

// ------------------------------------------------------------ TGroupBox

namespace {

// The caption as drawn: "&x" shows x underlined, "&&" one "&".
AnsiString StripAccel(const AnsiString& S) {
  AnsiString r;
  for (size_t i = 0; i < S.size(); ++i) {
    // Skips the marker and appends the next character unexamined, so "A&&B" gives "A&B". An
    // ampersand at the very end has nothing to mark and is kept.
    if (S[i] == '&' && i + 1 < S.size()) ++i;
    r += S[i];
  }
  return r;
}

}  // namespace

TCustomGroupBox::TCustomGroupBox(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle = TControlStyle{csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks,
                               csReplicatable, csParentBackground};
  FWidth = 185;
  FHeight = 105;
}

void TCustomGroupBox::DescribeClass(TClassBuilder<TCustomGroupBox>& c) {
  c.Message(CM_DIALOGCHAR, &TCustomGroupBox::CMDialogChar);
  c.Message(CM_TEXTCHANGED, &TCustomGroupBox::CMTextChanged);
}

Integer TCustomGroupBox::CaptionHeight() { return ScreenFontMetrics(GetFont()).tmHeight; }

void TCustomGroupBox::AdjustClientRect(TRect& Rect) {
  TCustomControl::AdjustClientRect(Rect);
  // Keeps the children clear of the caption and the frame line. With a caption 13 high, the top
  // moves down by 14 in all and the other sides move in by 1.
  Rect.Top += CaptionHeight();
  InflateRect(&Rect, -1, -1);
}

void TCustomGroupBox::Paint() {
  TCanvas* c = GetCanvas();
  const TRect cr = GetClientRect();
  c->GetBrush()->SetColor(GetColor());
  c->GetBrush()->SetStyle(bsSolid);
  c->FillRect(cr);
  const Integer h = CaptionHeight();
  // The frame's top line runs through the middle of the caption's height, so the caption sits on
  // the line.
  TRect frame{cr.Left, cr.Top + h / 2, cr.Right, cr.Bottom};
  DrawEdge(c->GetHandle(), &frame, EDGE_ETCHED, BF_RECT);
  const AnsiString& text = GetCaption();
  if (text.empty()) return;
  c->SetFont(GetFont());
  if (!GetEnabled()) c->GetFont()->SetColor(clGrayText);
  TSize ext;
  // Wide text is measured by the same routine that draws it; DT_CALCRECT only fills in the
  // rectangle. Other text is measured without its accelerator marks, which take no room when
  // drawn.
  if (HasWideText()) {
    TRect m{0, 0, 0, 0};
    DrawControlText(c->GetHandle(), this, &m, DT_SINGLELINE | DT_CALCRECT);
    ext = {m.Width(), m.Height()};
  } else {
    ext = c->TextExtent(StripAccel(text));
  }
  // A caption 40 wide occupies 8 to 48, and the frame is wiped from 6 to 50, leaving 2 pixels of
  // air on each side.
  TRect t{8, 0, 8 + ext.cx, h};
  // The caption interrupts the frame: its background is the box's.
  c->FillRect(TRect{t.Left - 2, t.Top, t.Right + 2, t.Bottom});
  c->GetBrush()->SetStyle(bsClear);
  DrawControlText(c->GetHandle(), this, &t, DT_SINGLELINE);
  c->GetBrush()->SetStyle(bsSolid);
}

void TCustomGroupBox::CMDialogChar(TMessage& M) {
  if (IsAccel(static_cast<Word>(M.WParam), GetCaption()) && CanFocus()) {
    if (TWinControl* first = FindNextControl(nullptr, true, true, false)) first->SetFocus();
    // The key counts as handled even when the box holds no control to focus.
    M.Result = 1;
    return;
  }
  InheritedDispatch(TCustomGroupBox::StaticClass(), M);
}

// The gap in the frame is as wide as the caption, so a new text needs the frame redrawn too.
void TCustomGroupBox::CMTextChanged(TMessage&) { Invalidate(); }

// ------------------------------------------------------------ TRadioButton

TRadioButton::TRadioButton(TComponent* AOwner) : TButtonControl(AOwner) {
  ControlStyle = TControlStyle{csSetCaption, csDoubleClicks, csCaptureMouse};
  FWidth = 113;
  FHeight = 17;
  FTabStop = true;
}

void TRadioButton::DescribeClass(TClassBuilder<TRadioButton>& c) {
  c.Property("Alignment", &TRadioButton::Alignment).Default(taRightJustify);
  c.Property("Checked", &TRadioButton::GetChecked, &TRadioButton::SetChecked).Default(false);
  c.Message(WM_GETDLGCODE, &TRadioButton::WMGetDlgCode);
  c.Message(CM_DIALOGCHAR, &TRadioButton::CMDialogChar);
}

std::vector<TRadioButton*> TRadioButton::Group() const {
  std::vector<TRadioButton*> g;
  TWinControl* p = GetParent();
  // Without a parent there are no siblings, so the button forms a group of its own.
  if (!p) return {const_cast<TRadioButton*>(this)};
  std::vector<TWinControl*> order;
  p->GetTabOrderList(order);
  for (TWinControl* w : order)
    if (auto* r = dynamic_cast<TRadioButton*>(w); r && r->GetParent() == p) g.push_back(r);
  return g;
}

void TRadioButton::SetChecked(bool Value) {
  if (FChecked == Value) return;
  FChecked = Value;
  if (Value)
    for (TRadioButton* r : Group())
      if (r != this && r->FChecked) {
        // Writes the field directly: going through SetChecked would add nothing, as unchecking
        // touches no other button. Setting false from code can therefore leave a group with none
        // checked.
        r->FChecked = false;
        r->Invalidate();
      }
  Invalidate();
}

void TRadioButton::UserCheck() {
  // Read before SetChecked, after which the button is checked in either case.
  const bool was = FChecked;
  SetChecked(true);
  if (!was) Click();
}

void TRadioButton::Paint() {
  TCanvas* c = GetCanvas();
  const TRect r = GetClientRect();
  c->GetBrush()->SetColor(GetColor());
  c->GetBrush()->SetStyle(bsSolid);
  c->FillRect(r);
  const Integer top = (r.Height() - 12) / 2;
  ui::DrawRadioCircle(c->GetHandle(), Alignment == taRightJustify ? 0 : r.Right - 12, top, FChecked,
                      GetEnabled());
  TRect t = r;
  // The circle takes 12 pixels and 5 more separate it from the text.
  if (Alignment == taRightJustify) t.Left = 17;
  else t.Right -= 17;
  c->SetFont(GetFont());
  if (!GetEnabled()) c->GetFont()->SetColor(clGrayText);
  c->GetBrush()->SetStyle(bsClear);
  // DT_CALCRECT overwrites the rectangle it is given, so a copy is measured and t keeps the full
  // height that DT_VCENTER centres in.
  TRect measured = t;
  DrawControlText(c->GetHandle(), this, &measured, DT_SINGLELINE | DT_VCENTER | DT_CALCRECT);
  DrawControlText(c->GetHandle(), this, &t, DT_SINGLELINE | DT_VCENTER);
  c->GetBrush()->SetStyle(bsSolid);
  if (Focused()) {
    const Integer h = measured.Height();
    // With text 13 high in a button 17 high, the focus rectangle runs from 1 to 16. The min stops
    // it from following a caption longer than the text area.
    TRect f{t.Left - 1, (r.Height() - h) / 2 - 1, std::min(t.Right, measured.Right) + 1, (r.Height() + h) / 2 + 1};
    DrawFocusRect(c->GetHandle(), &f);
  }
}

// Asks for the arrow keys, which dialog navigation would otherwise take before KeyDown sees them.
void TRadioButton::WMGetDlgCode(TMessage& M) { M.Result = DLGC_WANTARROWS | DLGC_BUTTON; }

void TRadioButton::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft) {
    if (CanFocus() && !Focused()) SetFocus();
    FPressed = true;
  }
  TButtonControl::MouseDown(Button, Shift, X, Y);
}

void TRadioButton::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TButtonControl::MouseUp(Button, Shift, X, Y);
  // Only a release that follows a press on this button counts, and the mark is cleared even if the
  // pointer has left, which cancels the click.
  if (Button != mbLeft || !FPressed) return;
  FPressed = false;
  if (PtInRect(GetClientRect(), TPoint{X, Y})) UserCheck();
}

void TRadioButton::KeyDown(Word& Key, TShiftState Shift) {
  TButtonControl::KeyDown(Key, Shift);
  const bool forward = Key == VK_DOWN || Key == VK_RIGHT;
  if (!forward && Key != VK_UP && Key != VK_LEFT) return;
  // The arrow is used up even when no other button can take the focus.
  Key = 0;
  const std::vector<TRadioButton*> g = Group();
  const auto n = static_cast<Integer>(g.size());
  const auto at = static_cast<Integer>(std::find(g.begin(), g.end(), this) - g.begin());
  for (Integer k = 1; k < n; ++k) {
    // Going back by k is written as going forward by n - k, which keeps the index from turning
    // negative: from 0 of 3, Up gives (0 + 2) % 3 = 2. Stopping at n - 1 keeps the search from
    // returning to this button.
    TRadioButton* r = g[static_cast<size_t>((at + (forward ? k : n - k)) % n)];
    if (!r->CanFocus()) continue;
    r->SetFocus();
    r->UserCheck();
    return;
  }
}

void TRadioButton::KeyPress(char& Key) {
  TButtonControl::KeyPress(Key);
  if (Key == ' ') {
    UserCheck();
    Key = 0;
  }
}

void TRadioButton::CMDialogChar(TMessage& M) {
  if (IsAccel(static_cast<Word>(M.WParam), GetCaption()) && CanFocus()) {
    SetFocus();
    UserCheck();
    M.Result = 1;
    return;
  }
  InheritedDispatch(TRadioButton::StaticClass(), M);
}
