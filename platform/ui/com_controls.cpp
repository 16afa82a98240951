/*
 * Implements a status bar with its collection of panels, and a tool bar with its buttons. The
 * status bar paints its panels itself, working out each rectangle from the panel widths, and any
 * panel change repaints the whole bar. Tool buttons are separate controls that paint themselves
 * but take images, captions and flat look from the parent bar, so the bar invalidates them when
 * those change. The bar's AlignControls places its controls in the order of their Left, and that
 * same order decides button indexes and which check buttons form a group.
 */
#include "platform/ui/com_controls.h"

#include <algorithm>

#include "platform/ui/graphics.h"

// ============================================================ TStatusPanel

TStatusPanel::TStatusPanel(TCollection* Collection) : TCollectionItem(Collection) {}

void TStatusPanel::DescribeClass(TClassBuilder<TStatusPanel>& c) {
  c.Property("Alignment", &TStatusPanel::GetAlignment, &TStatusPanel::SetAlignment).Default(taLeftJustify);
  c.Property("Bevel", &TStatusPanel::GetBevel, &TStatusPanel::SetBevel).Default(pbLowered);
  c.Property("Style", &TStatusPanel::GetStyle, &TStatusPanel::SetStyle).Default(psText);
  c.Property("Text", &TStatusPanel::GetText, &TStatusPanel::SetText);
  c.Property("Width", &TStatusPanel::GetWidth, &TStatusPanel::SetWidth);
}

void TStatusPanel::Assign(TPersistent* Source) {
  if (auto* p = dynamic_cast<TStatusPanel*>(Source)) {
    // Copies the fields directly, so the five of them cause one change notice at the end instead
    // of one per setter.
    FText = p->FText;
    FWidth = p->FWidth;
    FStyle = p->FStyle;
    FBevel = p->FBevel;
    FAlignment = p->FAlignment;
    Changed(false);
    return;
  }
  TCollectionItem::Assign(Source);
}

// A panel without text falls back to the collection item's general name.
std::string TStatusPanel::GetDisplayName() const { return FText.empty() ? TCollectionItem::GetDisplayName() : FText; }

void TStatusPanel::SetText(const AnsiString& V) {
  if (V == FText) return;
  FText = V;
  Changed(false);
}
void TStatusPanel::SetWidth(Integer V) {
  if (V == FWidth) return;
  FWidth = V;
  Changed(true);
}
void TStatusPanel::SetStyle(TStatusPanelStyle V) {
  FStyle = V;
  Changed(false);
}
void TStatusPanel::SetBevel(TStatusPanelBevel V) {
  FBevel = V;
  Changed(false);
}
void TStatusPanel::SetAlignment(TAlignment V) {
  FAlignment = V;
  Changed(false);
}

// =========================================================== TStatusPanels

TStatusPanels::TStatusPanels(TStatusBar* StatusBar) : TCollection(TStatusPanel::StaticClass()), FStatusBar(StatusBar) {
  PropName = "Panels";
}

TPersistent* TStatusPanels::GetOwner() const { return FStatusBar; }

// Ignores which item changed: a new width also moves the panels after it, so the whole bar is
// repainted.
void TStatusPanels::Update(TCollectionItem*) {
  if (FStatusBar) FStatusBar->Invalidate();
}

// ============================================================== TStatusBar

TStatusBar::TStatusBar(TComponent* AOwner) : TCustomControl(AOwner), FPanels(std::make_unique<TStatusPanels>(this)) {
  // csOpaque fits Paint, which fills the whole client area before drawing anything else.
  ControlStyle = TControlStyle{csCaptureMouse, csClickEvents, csDoubleClicks, csOpaque};
  FColor = clBtnFace;
  FWidth = 150;
  FHeight = 19;
  SetAlign(alBottom);
}

TStatusBar::~TStatusBar() = default;

void TStatusBar::DescribeClass(TClassBuilder<TStatusBar>& c) {
  c.Property("Panels", &TStatusBar::GetPanels, &TStatusBar::SetPanels);
  c.Property("SimplePanel", &TStatusBar::GetSimplePanel, &TStatusBar::SetSimplePanel).Default(false);
  c.Property("SimpleText", &TStatusBar::GetSimpleText, &TStatusBar::SetSimpleText);
  c.Property("SizeGrip", &TStatusBar::GetSizeGrip, &TStatusBar::SetSizeGrip).Default(true);
}

void TStatusBar::SetSimplePanel(bool V) {
  if (V == FSimplePanel) return;
  FSimplePanel = V;
  Invalidate();
}
void TStatusBar::SetSimpleText(const AnsiString& V) {
  if (V == FSimpleText) return;
  FSimpleText = V;
  // While the panels are showing, SimpleText is not visible and needs no repaint.
  if (FSimplePanel) Invalidate();
}
void TStatusBar::SetSizeGrip(bool V) {
  FSizeGrip = V;
  Invalidate();
}

// Adds up the widths from the left. With panels of 50, 80 and 30 in a bar 300 wide, panel 1 covers
// 50 to 130 and panel 2 covers 130 to 300. An Index outside the collection gives an empty
// rectangle.
TRect TStatusBar::PanelRect(Integer Index) const {
  TRect r{0, 0, 0, FHeight};
  Integer x = 0;
  Integer n = FPanels->GetCount();
  for (Integer i = 0; i <= Index && i < n; ++i) {
    r.Left = x;
    // A negative width counts as 0, so a later panel cannot start left of an earlier one.
    Integer w = std::max<Integer>(FPanels->GetItem(i)->GetWidth(), 0);
    // The last panel runs to the right edge.
    x = i == n - 1 ? std::max(x, FWidth) : x + w;
    r.Right = x;
  }
  if (Index < 0 || Index >= n) return TRect{0, 0, 0, 0};
  return r;
}

void TStatusBar::DrawPanel(TStatusPanel* Panel, const TRect& Rect) {
  TCanvas* c = GetCanvas();
  if (Panel->GetStyle() == psOwnerDraw) {
    // The handler gets the rectangle without bevel or text drawn; with no handler, the panel shows
    // just the bar's background.
    if (OnDrawPanel) OnDrawPanel(this, Panel, Rect);
    return;
  }
  TRect r = Rect;
  if (Panel->GetBevel() != pbNone)
    DrawEdge(c->GetHandle(), &r, Panel->GetBevel() == pbLowered ? BDR_SUNKENOUTER : BDR_RAISEDINNER,
             BF_RECT | BF_ADJUST);
  // BF_ADJUST has already shrunk r to the inside of the bevel; this adds one more pixel at the
  // left and right of the text.
  InflateRect(&r, -1, 0);
  TAlignment a = Panel->GetAlignment();
  UINT fmt = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS |
             (a == taCenter ? DT_CENTER : a == taRightJustify ? DT_RIGHT : DT_LEFT);
  // The length -1 makes DrawText stop at the terminating zero, and DT_NOPREFIX shows an ampersand
  // as it is.
  DrawText(c->GetHandle(), Panel->GetText().c_str(), -1, &r, fmt);
}

void TStatusBar::Paint() {
  TCanvas* c = GetCanvas();
  TRect all = GetClientRect();
  c->GetBrush()->SetColor(GetColor());
  c->FillRect(all);
  c->SetFont(GetFont());
  // Must follow the fill, which needs the solid brush; the clear style then lets text be drawn
  // without a background box.
  c->GetBrush()->SetStyle(bsClear);
  if (FSimplePanel) {
    TRect r = all;
    InflateRect(&r, -2, 0);
    DrawText(c->GetHandle(), FSimpleText.c_str(), -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  } else {
    for (Integer i = 0; i < FPanels->GetCount(); ++i) {
      TRect r = PanelRect(i);
      // Leaves two rows free above the panels. In a bar 19 high, a panel from 50 to 130 is drawn
      // from 50 to 128 and from row 2 to 19; one of two pixels or less keeps its width.
      r.Top = 2;
      r.Bottom = FHeight;
      // Panels are separated by two pixels.
      if (r.Right > r.Left + 2) r.Right -= 2;
      DrawPanel(FPanels->GetItem(i), r);
    }
  }
  // Drawn last, so the grip lies over the last panel, which reaches the right edge.
  if (FSizeGrip) {
    // Three diagonal ridges in the corner.
    for (Integer k = 3; k <= 11; k += 4) {
      // With k at 3, 7 and 11, a light line lies one pixel outside a dark one, and each pair looks
      // like a ridge.
      c->GetPen()->SetColor(clBtnHighlight);
      c->MoveTo(all.Right - k - 1, all.Bottom);
      c->LineTo(all.Right, all.Bottom - k - 1);
      c->GetPen()->SetColor(clBtnShadow);
      c->MoveTo(all.Right - k, all.Bottom);
      c->LineTo(all.Right, all.Bottom - k);
    }
  }
}

// ============================================================= TToolButton

TToolButton::TToolButton(TComponent* AOwner) : TGraphicControl(AOwner) {
  ControlStyle = TControlStyle{csCaptureMouse, csSetCaption, csClickEvents};
  // SetStyle compares against this width to tell whether it was changed, so the two numbers must
  // stay equal.
  FWidth = 23;
  FHeight = 22;
}

void TToolButton::DescribeClass(TClassBuilder<TToolButton>& c) {
  c.Property("AllowAllUp", &TToolButton::GetAllowAllUp, &TToolButton::SetAllowAllUp).Default(false);
  c.Property("Down", &TToolButton::GetDown, &TToolButton::SetDown).Default(false);
  c.Property("Grouped", &TToolButton::GetGrouped, &TToolButton::SetGrouped).Default(false);
  c.Property("ImageIndex", &TToolButton::GetImageIndex, &TToolButton::SetImageIndex).Default(-1);
  c.Property("Style", &TToolButton::GetStyle, &TToolButton::SetStyle).Default(tbsButton);
}

// Null when the button has no parent or sits on something other than a tool bar; callers test for
// that.
TToolBar* TToolButton::GetToolBar() const { return dynamic_cast<TToolBar*>(GetParent()); }

void TToolButton::SetParent(TWinControl* AParent) {
  // A button added in code lands after the bar's last control; a form
  // resource sets Left afterwards and so keeps its stored order.
  if (auto* bar = dynamic_cast<TToolBar*>(AParent); bar && AParent != GetParent()) {
    Integer right = 0;
    // Takes the furthest right edge: controls ending at 23 and 46 give the new button Left 46.
    // FLeft is set before the base call, so a layout started there already sorts the button by it.
    for (TControl* c : bar->Ordered()) right = std::max(right, c->GetLeft() + c->GetWidth());
    FLeft = right;
  }
  TGraphicControl::SetParent(AParent);
}

void TToolButton::SetStyle(TToolButtonStyle V) {
  if (V == FStyle) return;
  FStyle = V;
  // A width still at the initial 23 shrinks to 8, while a width of 40 is kept. AlignControls
  // leaves the width of separators and dividers alone, so this value decides the gap.
  if ((V == tbsSeparator || V == tbsDivider) && FWidth == 23) FWidth = 8;
  if (auto* bar = GetToolBar()) bar->Realign();
  Invalidate();
}

void TToolButton::SetDown(bool V) {
  if (V == FDown) return;
  FDown = V;
  // A grouped check button going down lifts the others of its group: the
  // neighbouring grouped check buttons up to a gap or a plain button.
  if (V && FGrouped && FStyle == tbsCheck) {
    if (auto* bar = GetToolBar()) {
      auto all = bar->Ordered();
      auto me = std::find(all.begin(), all.end(), this) - all.begin();
      // Returns whether button i belongs to the group, which also decides whether the walk goes
      // on. A member already up still returns true, so those beyond it are reached.
      auto lift = [&](std::ptrdiff_t i) {
        auto* b = dynamic_cast<TToolButton*>(all[i]);
        if (!b || !b->FGrouped || b->FStyle != tbsCheck) return false;
        if (b->FDown) {
          b->FDown = false;
          b->Invalidate();
        }
        return true;
      };
      // Walks outwards from this button in both directions. In the order A, B, separator, C,
      // pressing B lifts A, and the separator stops the walk before C. The signed index lets the
      // walk to the left end below 0.
      for (auto i = me - 1; i >= 0 && lift(i); --i) {
      }
      for (auto i = me + 1; i < static_cast<std::ptrdiff_t>(all.size()) && lift(i); ++i) {
      }
    }
  }
  Invalidate();
}

void TToolButton::SetImageIndex(Integer V) {
  FImageIndex = V;
  Invalidate();
}

void TToolButton::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  // Disabled buttons and gaps never take the pressed look, though the base class has already
  // handled the event.
  if (Button == mbLeft && GetEnabled() && FStyle != tbsSeparator && FStyle != tbsDivider) {
    FPressed = true;
    Invalidate();
  }
}

void TToolButton::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  bool was = FPressed;
  // Cleared before the base call, so code run from there finds the button no longer pressed.
  FPressed = false;
  if (was) Invalidate();
  TGraphicControl::MouseUp(Button, Shift, X, Y);
}

void TToolButton::Click() {
  if (FStyle == tbsSeparator || FStyle == tbsDivider) return;
  if (FStyle == tbsCheck) {
    // The last grouped button down stays down unless all may be up.
    if (!(FDown && FGrouped && !FAllowAllUp)) SetDown(!FDown);
  }
  TGraphicControl::Click();
}

void TToolButton::Paint() {
  TCanvas* c = GetCanvas();
  HDC dc = c->GetHandle();
  TRect r = GetClientRect();
  TToolBar* bar = GetToolBar();
  if (FStyle == tbsSeparator) return;
  if (FStyle == tbsDivider) {
    // A strip two pixels wide in the middle: with a width of 8 it runs from 3 to 5, and the etched
    // line is drawn along its left side.
    TRect d{r.Left + r.Width() / 2 - 1, r.Top, r.Left + r.Width() / 2 + 1, r.Bottom};
    DrawEdge(dc, &d, EDGE_ETCHED, BF_LEFT);
    return;
  }
  bool sunk = FPressed || FDown;
  bool flat = bar && bar->GetFlat();
  // A flat button gets a frame only while pressed or down; otherwise the bar's background shows
  // round its image.
  if (sunk)
    DrawEdge(dc, &r, flat ? BDR_SUNKENOUTER : EDGE_SUNKEN, BF_RECT);
  else if (!flat)
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
  // Shifts image and caption one pixel right and down, so the contents move with the sunken frame.
  Integer off = sunk ? 1 : 0;
  TCustomImageList* il = bar ? bar->GetImages() : nullptr;
  bool captions = bar && bar->GetShowCaptions();
  Integer imgH = 0;
  // An ImageIndex outside the list draws no image and leaves imgH at 0, which gives the caption
  // the full height.
  if (il && FImageIndex >= 0 && FImageIndex < il->GetCount()) {
    imgH = il->GetHeight();
    Integer x = (r.Width() - il->GetWidth()) / 2 + off;
    // Without captions the image is centred: 16 by 16 in a 23 by 22 button lands at 3, 3, or 4, 4
    // when sunk. With captions it stays 3 pixels from the top, and the caption area starts right
    // below it, at 19.
    Integer y = (captions ? 3 : (r.Height() - imgH) / 2) + off;
    il->Draw(c, x, y, FImageIndex, GetEnabled());
  }
  if (captions && !GetCaption().empty()) {
    c->SetFont(GetFont());
    c->GetBrush()->SetStyle(bsClear);
    TRect t{r.Left + off, r.Top + (imgH ? imgH + 3 : 0) + off, r.Right + off, r.Bottom + off};
    DrawText(dc, GetCaption().c_str(), -1, &t, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  }
}

// ================================================================ TToolBar

TToolBar::TToolBar(TComponent* AOwner) : TCustomControl(AOwner), FImageChangeLink(std::make_unique<TChangeLink>()) {
  ControlStyle = TControlStyle{csAcceptsControls, csCaptureMouse, csClickEvents, csDoubleClicks, csOpaque};
  FColor = clBtnFace;
  FWidth = 150;
  FHeight = 29;
  FImageChangeLink->OnChange = TNotifyEvent(this, &TToolBar::ImageListChange);
  SetShowHint(true);
  SetAlign(alTop);
}

TToolBar::~TToolBar() {
  // The link is destroyed with the bar, so the image list must let go of it first.
  if (FImages) FImages->UnRegisterChanges(FImageChangeLink.get());
}

void TToolBar::DescribeClass(TClassBuilder<TToolBar>& c) {
  c.Property("ButtonHeight", &TToolBar::GetButtonHeight, &TToolBar::SetButtonHeight).Default(22);
  c.Property("ButtonWidth", &TToolBar::GetButtonWidth, &TToolBar::SetButtonWidth).Default(23);
  c.Property("Flat", &TToolBar::GetFlat, &TToolBar::SetFlat).Default(false);
  c.Property("Images", &TToolBar::GetImages, &TToolBar::SetImages);
  c.Property("ShowCaptions", &TToolBar::GetShowCaptions, &TToolBar::SetShowCaptions).Default(false);
  c.Property("Wrapable", &TToolBar::GetWrapable, &TToolBar::SetWrapable).Default(true);
}

// The bar does not own the list. It registers twice, for changes to the images and for the list's
// destruction, and both must be undone on the old list before the switch.
void TToolBar::SetImages(TCustomImageList* V) {
  if (V == FImages) return;
  if (FImages) {
    FImages->UnRegisterChanges(FImageChangeLink.get());
    FImages->RemoveFreeNotification(this);
  }
  FImages = V;
  if (FImages) {
    FImages->RegisterChanges(FImageChangeLink.get());
    FImages->FreeNotification(this);
  }
  Invalidate();
}

void TToolBar::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  // The image list is going away: dropping the pointer keeps the buttons' Paint from reading a
  // deleted list.
  if (Operation == opRemove && AComponent == FImages) {
    FImages->UnRegisterChanges(FImageChangeLink.get());
    FImages = nullptr;
    Invalidate();
  }
}

void TToolBar::ImageListChange(TObject*) {
  Invalidate();
  // Buttons draw their images themselves, so repainting the bar's own surface is not enough.
  for (TControl* c : Ordered()) c->Invalidate();
}

void TToolBar::SetButtonWidth(Integer V) {
  FButtonWidth = V;
  Realign();
}
void TToolBar::SetButtonHeight(Integer V) {
  FButtonHeight = V;
  // Realign leads to AlignControls, which gives the buttons the new size.
  Realign();
}
void TToolBar::SetFlat(bool V) {
  FFlat = V;
  Invalidate();
  for (TControl* c : Ordered()) c->Invalidate();
}
void TToolBar::SetShowCaptions(bool V) {
  FShowCaptions = V;
  Invalidate();
  // Captions change what a button draws, not its size, so a repaint will do without a new layout.
  for (TControl* c : Ordered()) c->Invalidate();
}
void TToolBar::SetWrapable(bool V) {
  FWrapable = V;
  Realign();
}

std::vector<TControl*> TToolBar::Ordered() const {
  std::vector<TControl*> all;
  for (Integer i = 0; i < GetControlCount(); ++i) all.push_back(GetControl(i));
  // The sort is stable, so controls with the same Left keep the order in which the bar holds them.
  std::stable_sort(all.begin(), all.end(), [](TControl* a, TControl* b) { return a->GetLeft() < b->GetLeft(); });
  return all;
}

Integer TToolBar::GetButtonCount() const {
  Integer n = 0;
  for (TControl* c : Ordered()) n += dynamic_cast<TToolButton*>(c) != nullptr;
  return n;
}

// Index counts down on tool buttons alone, as the cast is tested first; other controls on the bar
// are passed over. An Index out of range gives null.
TToolButton* TToolBar::GetButton(Integer Index) const {
  for (TControl* c : Ordered())
    if (auto* b = dynamic_cast<TToolButton*>(c); b && Index-- == 0) return b;
  return nullptr;
}

void TToolBar::AlignControls(TControl*, TRect& Rect) {
  // SetBounds below can ask the bar to align again; the flag makes such a nested call return at
  // once instead of starting a second layout.
  if (FArranging) return;
  FArranging = true;
  Integer x = Rect.Left, y = Rect.Top + 2, rowH = FButtonHeight;
  for (TControl* c : Ordered()) {
    // A hidden control takes no room, and its bounds stay as they were.
    if (!c->GetVisible()) continue;
    auto* b = dynamic_cast<TToolButton*>(c);
    bool gap = b && (b->GetStyle() == tbsSeparator || b->GetStyle() == tbsDivider);
    // Buttons take the bar's ButtonWidth and ButtonHeight, separators and dividers keep their own
    // width, and other controls keep their whole size.
    Integer w = b && !gap ? FButtonWidth : c->GetWidth();
    Integer h = b ? FButtonHeight : c->GetHeight();
    // In a bar 60 wide with buttons of 23, the third would end at 69, so it moves to the left edge
    // and down by 22, from 2 to 24. The test x > Rect.Left keeps a control wider than the bar from
    // leaving an empty row before it, and a gap never starts a row.
    if (FWrapable && x > Rect.Left && x + w > Rect.Right && !gap) {
      x = Rect.Left;
      y += rowH;
    }
    c->SetBounds(x, y, w, h);
    x += w;
  }
  FArranging = false;
}

// Fills the background alone; the buttons paint themselves over it.
void TToolBar::Paint() {
  TCanvas* c = GetCanvas();
  c->GetBrush()->SetColor(GetColor());
  c->FillRect(GetClientRect());
}
