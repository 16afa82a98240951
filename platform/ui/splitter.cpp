/*
 * Lets the user resize a sibling control by dragging a thin bar. MouseDown picks the neighbour,
 * records the starting size, the pointer position and the largest allowed size, and hooks the
 * focused control's key handler. MouseMove turns pointer travel into a clamped size, and MouseUp
 * applies it. A non-null FControl means that a drag is running, so Resize must come before
 * StopDragging, which clears it.
 */
#include "platform/ui/splitter.h"

#include <algorithm>

#include "platform/ui/forms.h"

TSplitter::TSplitter(TComponent* AOwner) : TGraphicControl(AOwner) {
  ControlStyle.Include(csCaptureMouse);
  FAlign = alLeft;
  FWidth = 3;
  FHeight = 100;
  FCursor = crHSplit;
}

// Destroying the splitter in mid-drag must take its delegate out of the focused control, or a
// later key press would call a dead object.
TSplitter::~TSplitter() { StopDragging(); }

void TSplitter::DescribeClass(TClassBuilder<TSplitter>& c) {
  c.Property("AutoSnap", &TSplitter::AutoSnap).Default(true);
  c.Property("Beveled", &TSplitter::Beveled).Default(false);
  c.Property("MinSize", &TSplitter::MinSize).Default(30);
  c.Property("ResizeStyle", &TSplitter::ResizeStyle).Default(rsPattern);
  c.Property("OnCanResize", &TSplitter::OnCanResize);
  c.Property("OnMoved", &TSplitter::OnMoved);
  c.Message(WM_CANCELMODE, &TSplitter::WMCancelMode);
}

void TSplitter::RequestAlign() {
  TGraphicControl::RequestAlign();
  // The cursor follows the direction the splitter drags in.
  FCursor = (GetAlign() == alTop || GetAlign() == alBottom) ? crVSplit : crHSplit;
}

TControl* TSplitter::FindControl() const {
  TWinControl* p = GetParent();
  if (!p) return nullptr;
  // A point one pixel beyond the splitter on the neighbour's side. It also finds a control whose
  // bounds overlap the bar and don't end exactly at it.
  TPoint edge;
  switch (GetAlign()) {
    case alLeft: edge = {GetLeft() - 1, GetTop()}; break;
    case alRight: edge = {GetLeft() + GetWidth(), GetTop()}; break;
    case alTop: edge = {GetLeft(), GetTop() - 1}; break;
    case alBottom: edge = {GetLeft(), GetTop() + GetHeight()}; break;
    default: return nullptr;
  }
  for (Integer i = 0; i < p->GetControlCount(); ++i) {
    TControl* c = p->GetControl(i);
    if (c == this || !c->GetVisible() || c->GetAlign() != GetAlign()) continue;
    const TRect r = c->GetBoundsRect();
    const bool touches = Horizontal() ? (GetAlign() == alLeft ? r.Right == GetLeft() : r.Left == GetLeft() + GetWidth())
                                      : (GetAlign() == alTop ? r.Bottom == GetTop() : r.Top == GetTop() + GetHeight());
    if (touches || PtInRect(r, edge)) return c;
  }
  return nullptr;
}

Integer TSplitter::PointerPos(Integer X, Integer Y) const {
  // The splitter itself moves while the neighbour is resized, so its own X and Y would drift.
  // Adding its position gives a coordinate that stays comparable with FDownPos.
  return Horizontal() ? X + GetLeft() : Y + GetTop();
}

void TSplitter::Paint() {
  TCanvas* c = GetCanvas();
  TRect r = GetClientRect();
  c->GetBrush()->SetColor(GetColor());
  c->GetBrush()->SetStyle(bsSolid);
  c->FillRect(r);
  if (Beveled) {
    // Growing the rectangle at its short ends pushes those edges out of the client area, so just
    // the long sides show a bevel.
    if (Horizontal()) InflateRect(&r, -1, 2);
    else InflateRect(&r, 2, -1);
    DrawEdge(c->GetHandle(), &r, BDR_RAISEDINNER, BF_RECT);
  }
}

void TSplitter::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || Shift.Contains(ssDouble)) return;
  FControl = FindControl();
  if (!FControl) return;
  FDownPos = PointerPos(X, Y);
  FOldSize = FNewSize = SizeOf(FControl);
  // Room: what the parent's client area leaves beside the controls aligned
  // on this axis goes to the one being resized, less MinSize for the rest.
  TWinControl* p = GetParent();
  Integer used = 0;
  for (Integer i = 0; i < p->GetControlCount(); ++i) {
    TControl* c = p->GetControl(i);
    if (!c->GetVisible()) continue;
    const TAlign a = c->GetAlign();
    if (Horizontal() ? (a == alLeft || a == alRight) : (a == alTop || a == alBottom)) used += SizeOf(c);
  }
  const Integer extent = Horizontal() ? p->GetClientWidth() : p->GetClientHeight();
  // The splitter is aligned too, so its own width is in used. With a client width of 400, a
  // control of 100, a splitter of 3 and MinSize 40, this is 100 + 400 - 103 - 40 = 357.
  FMaxSize = FOldSize + extent - used - MinSize;
  // Escape ends the drag through the focused control's keys.
  if (TCustomForm* f = GetParentForm(this)) {
    FActiveControl = f->GetActiveControl();
    if (FActiveControl) {
      FOldKeyDown = FActiveControl->OnKeyDown;
      FActiveControl->OnKeyDown = TKeyEvent(this, &TSplitter::FocusKeyDown);
    }
  }
}

void TSplitter::Resize(Integer NewSize) {
  if (!FControl) return;
  if (Horizontal()) FControl->SetWidth(NewSize);
  else FControl->SetHeight(NewSize);
}

void TSplitter::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (!FControl) return;
  const Integer delta = PointerPos(X, Y) - FDownPos;
  const bool grows = GetAlign() == alLeft || GetAlign() == alTop;
  // For alRight and alBottom the control lies beyond the bar, so moving 10 pixels towards it turns
  // 100 into 90.
  Integer size = FOldSize + (grows ? delta : -delta);
  // A control already smaller than MinSize isn't forced to grow. Both bounds are taken against
  // MinSize so that the lower never exceeds the upper, which std::clamp requires.
  size = std::clamp(size, std::min(MinSize, FOldSize), std::max(FMaxSize, MinSize));
  bool accept = true;
  if (OnCanResize) OnCanResize(this, size, accept);
  // A refused size leaves FNewSize at the last accepted one, which is what MouseUp applies.
  if (!accept || size == FNewSize) return;
  FNewSize = size;
  if (ResizeStyle == rsUpdate) Resize(size);
}

void TSplitter::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (!FControl || Button != mbLeft) return;
  const Integer size = FNewSize;
  const bool changed = size != FOldSize;
  if (ResizeStyle != rsUpdate && ResizeStyle != rsNone) Resize(size);
  StopDragging();
  if (changed && OnMoved) OnMoved(this);
}

void TSplitter::FocusKeyDown(TObject* Sender, Word& Key, TShiftState Shift) {
  if (Key == VK_ESCAPE && FControl) {
    Resize(FOldSize);
    FNewSize = FOldSize;
    SetMouseCapture(false);
    StopDragging();
    // Clearing the key keeps Escape from also acting on the focused control or its form.
    Key = 0;
    return;
  }
  if (FOldKeyDown) FOldKeyDown(Sender, Key, Shift);
}

void TSplitter::StopDragging() {
  // Does nothing when no handler was hooked, so repeated calls are harmless.
  if (FActiveControl) FActiveControl->OnKeyDown = FOldKeyDown;
  FActiveControl = nullptr;
  FOldKeyDown = nullptr;
  FControl = nullptr;
}

void TSplitter::WMCancelMode(TMessage& M) {
  if (FControl) {
    // A cancelled drag ends as Escape does, with the old size and no OnMoved.
    Resize(FOldSize);
    StopDragging();
  }
  DefaultHandler(M);
}
