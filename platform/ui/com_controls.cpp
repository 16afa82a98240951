#include "platform/ui/com_controls.h"

#include <algorithm>

#include "platform/rtl/format.h"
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

void TStatusPanels::Update(TCollectionItem*) {
  if (FStatusBar) FStatusBar->Invalidate();
}

// ============================================================== TStatusBar

TStatusBar::TStatusBar(TComponent* AOwner) : TCustomControl(AOwner), FPanels(std::make_unique<TStatusPanels>(this)) {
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
  if (FSimplePanel) Invalidate();
}
void TStatusBar::SetSizeGrip(bool V) {
  FSizeGrip = V;
  Invalidate();
}

TRect TStatusBar::PanelRect(Integer Index) const {
  TRect r{0, 0, 0, FHeight};
  Integer x = 0;
  Integer n = FPanels->GetCount();
  for (Integer i = 0; i <= Index && i < n; ++i) {
    r.Left = x;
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
    if (OnDrawPanel) OnDrawPanel(this, Panel, Rect);
    return;
  }
  TRect r = Rect;
  if (Panel->GetBevel() != pbNone)
    DrawEdge(c->GetHandle(), &r, Panel->GetBevel() == pbLowered ? BDR_SUNKENOUTER : BDR_RAISEDINNER,
             BF_RECT | BF_ADJUST);
  InflateRect(&r, -1, 0);
  TAlignment a = Panel->GetAlignment();
  UINT fmt = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS |
             (a == taCenter ? DT_CENTER : a == taRightJustify ? DT_RIGHT : DT_LEFT);
  DrawText(c->GetHandle(), Panel->GetText().c_str(), -1, &r, fmt);
}

void TStatusBar::Paint() {
  TCanvas* c = GetCanvas();
  TRect all = GetClientRect();
  c->GetBrush()->SetColor(GetColor());
  c->FillRect(all);
  c->SetFont(GetFont());
  c->GetBrush()->SetStyle(bsClear);
  if (FSimplePanel) {
    TRect r = all;
    InflateRect(&r, -2, 0);
    DrawText(c->GetHandle(), FSimpleText.c_str(), -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  } else {
    for (Integer i = 0; i < FPanels->GetCount(); ++i) {
      TRect r = PanelRect(i);
      r.Top = 2;
      r.Bottom = FHeight;
      // Panels are separated by two pixels.
      if (r.Right > r.Left + 2) r.Right -= 2;
      DrawPanel(FPanels->GetItem(i), r);
    }
  }
  if (FSizeGrip) {
    // Three diagonal ridges in the corner.
    for (Integer k = 3; k <= 11; k += 4) {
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

TToolBar* TToolButton::GetToolBar() const { return dynamic_cast<TToolBar*>(GetParent()); }

void TToolButton::SetParent(TWinControl* AParent) {
  // A button added in code lands after the bar's last control; a form
  // resource sets Left afterwards and so keeps its stored order.
  if (auto* bar = dynamic_cast<TToolBar*>(AParent); bar && AParent != GetParent()) {
    Integer right = 0;
    for (TControl* c : bar->Ordered()) right = std::max(right, c->GetLeft() + c->GetWidth());
    FLeft = right;
  }
  TGraphicControl::SetParent(AParent);
}

void TToolButton::SetStyle(TToolButtonStyle V) {
  if (V == FStyle) return;
  FStyle = V;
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
      auto lift = [&](std::ptrdiff_t i) {
        auto* b = dynamic_cast<TToolButton*>(all[i]);
        if (!b || !b->FGrouped || b->FStyle != tbsCheck) return false;
        if (b->FDown) {
          b->FDown = false;
          b->Invalidate();
        }
        return true;
      };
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
  if (Button == mbLeft && GetEnabled() && FStyle != tbsSeparator && FStyle != tbsDivider) {
    FPressed = true;
    Invalidate();
  }
}

void TToolButton::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  bool was = FPressed;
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
    TRect d{r.Left + r.Width() / 2 - 1, r.Top, r.Left + r.Width() / 2 + 1, r.Bottom};
    DrawEdge(dc, &d, EDGE_ETCHED, BF_LEFT);
    return;
  }
  bool sunk = FPressed || FDown;
  bool flat = bar && bar->GetFlat();
  if (sunk)
    DrawEdge(dc, &r, flat ? BDR_SUNKENOUTER : EDGE_SUNKEN, BF_RECT);
  else if (!flat)
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
  Integer off = sunk ? 1 : 0;
  TCustomImageList* il = bar ? bar->GetImages() : nullptr;
  bool captions = bar && bar->GetShowCaptions();
  Integer imgH = 0;
  if (il && FImageIndex >= 0 && FImageIndex < il->GetCount()) {
    imgH = il->GetHeight();
    Integer x = (r.Width() - il->GetWidth()) / 2 + off;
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
  if (Operation == opRemove && AComponent == FImages) {
    FImages->UnRegisterChanges(FImageChangeLink.get());
    FImages = nullptr;
    Invalidate();
  }
}

void TToolBar::ImageListChange(TObject*) {
  Invalidate();
  for (TControl* c : Ordered()) c->Invalidate();
}

void TToolBar::SetButtonWidth(Integer V) {
  FButtonWidth = V;
  Realign();
}
void TToolBar::SetButtonHeight(Integer V) {
  FButtonHeight = V;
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
  for (TControl* c : Ordered()) c->Invalidate();
}
void TToolBar::SetWrapable(bool V) {
  FWrapable = V;
  Realign();
}

std::vector<TControl*> TToolBar::Ordered() const {
  std::vector<TControl*> all;
  for (Integer i = 0; i < GetControlCount(); ++i) all.push_back(GetControl(i));
  std::stable_sort(all.begin(), all.end(), [](TControl* a, TControl* b) { return a->GetLeft() < b->GetLeft(); });
  return all;
}

Integer TToolBar::GetButtonCount() const {
  Integer n = 0;
  for (TControl* c : Ordered()) n += dynamic_cast<TToolButton*>(c) != nullptr;
  return n;
}

TToolButton* TToolBar::GetButton(Integer Index) const {
  for (TControl* c : Ordered())
    if (auto* b = dynamic_cast<TToolButton*>(c); b && Index-- == 0) return b;
  return nullptr;
}

void TToolBar::AlignControls(TControl*, TRect& Rect) {
  if (FArranging) return;
  FArranging = true;
  Integer x = Rect.Left, y = Rect.Top + 2, rowH = FButtonHeight;
  for (TControl* c : Ordered()) {
    if (!c->GetVisible()) continue;
    auto* b = dynamic_cast<TToolButton*>(c);
    bool gap = b && (b->GetStyle() == tbsSeparator || b->GetStyle() == tbsDivider);
    Integer w = b && !gap ? FButtonWidth : c->GetWidth();
    Integer h = b ? FButtonHeight : c->GetHeight();
    if (FWrapable && x > Rect.Left && x + w > Rect.Right && !gap) {
      x = Rect.Left;
      y += rowH;
    }
    c->SetBounds(x, y, w, h);
    x += w;
  }
  FArranging = false;
}

void TToolBar::Paint() {
  TCanvas* c = GetCanvas();
  c->GetBrush()->SetColor(GetColor());
  c->FillRect(GetClientRect());
}

// ======================================================= TCustomTabControl

TCustomTabControl::TCustomTabControl(TComponent* AOwner)
    : TCustomControl(AOwner), FTabs(std::make_unique<TStringList>()) {
  ControlStyle = TControlStyle{csAcceptsControls, csCaptureMouse, csClickEvents, csDoubleClicks, csOpaque};
  FColor = clBtnFace;
  FWidth = 289;
  FHeight = 193;
  SetTabStop(true);
  FTabs->OnChange = [this](TStrings*) { TabsChanged(); };
}

TCustomTabControl::~TCustomTabControl() { FTabs->OnChange = nullptr; }

void TCustomTabControl::DescribeClass(TClassBuilder<TCustomTabControl>& c) {
  c.Property("Images", &TCustomTabControl::GetImages, &TCustomTabControl::SetImages);
  c.Property("TabHeight", &TCustomTabControl::GetTabHeight, &TCustomTabControl::SetTabHeight).Default(20);
  c.Property("OnChange", &TCustomTabControl::OnChange);
}

void TCustomTabControl::TabsChanged() {
  if (FTabIndex >= FTabs->GetCount()) FTabIndex = FTabs->GetCount() - 1;
  Realign();
  Invalidate();
}

void TCustomTabControl::SetTabIndex(Integer V) {
  if (V < -1 || V >= FTabs->GetCount()) V = -1;
  if (V == FTabIndex) return;
  FTabIndex = V;
  Invalidate();
}

void TCustomTabControl::SetTabHeight(Integer V) {
  FTabHeight = std::max<Integer>(V, 1);
  Realign();
  Invalidate();
}

void TCustomTabControl::SetImages(TCustomImageList* V) {
  if (FImages) FImages->RemoveFreeNotification(this);
  FImages = V;
  if (FImages) FImages->FreeNotification(this);
  Invalidate();
}

void TCustomTabControl::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FImages) FImages = nullptr;
}

TRect TCustomTabControl::TabRect(Integer Index) {
  if (Index < 0 || Index >= FTabs->GetCount()) return TRect{0, 0, 0, 0};
  Integer x = 2;
  for (Integer i = 0; i <= Index; ++i) {
    const AnsiString& s = FTabs->Get(i);
    Integer tw = HandleAllocated() ? (GetCanvas()->SetFont(GetFont()), GetCanvas()->TextWidth(s))
                                   : static_cast<Integer>(s.size()) * 7;
    Integer w = tw + 12 + (FImages ? FImages->GetWidth() + 3 : 0);
    if (i == Index) return TRect{x, 2, x + w, 2 + FTabHeight};
    x += w;
  }
  return TRect{0, 0, 0, 0};
}

Integer TCustomTabControl::IndexOfTabAt(Integer X, Integer Y) {
  TPoint p{X, Y};
  for (Integer i = 0; i < FTabs->GetCount(); ++i) {
    TRect r = TabRect(i);
    if (PtInRect(&r, p)) return i;
  }
  return -1;
}

TRect TCustomTabControl::GetDisplayRect() {
  TRect r = GetClientRect();
  Perform(TCM_ADJUSTRECT, 0, reinterpret_cast<LPARAM>(&r));
  return r;
}

void TCustomTabControl::AdjustClientRect(TRect& Rect) { Rect = GetDisplayRect(); }

void TCustomTabControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case TCM_GETITEMCOUNT: Message.Result = FTabs->GetCount(); return;
    case TCM_GETCURSEL: Message.Result = FTabIndex; return;
    case TCM_SETCURSEL: {
      Integer old = FTabIndex;
      SetTabIndex(static_cast<Integer>(Message.WParam));
      Message.Result = old;
      return;
    }
    case TCM_GETITEMRECT: {
      Integer i = static_cast<Integer>(Message.WParam);
      auto* r = reinterpret_cast<TRect*>(Message.LParam);
      bool ok = i >= 0 && i < FTabs->GetCount() && r;
      if (ok) *r = TabRect(i);
      Message.Result = ok;
      return;
    }
    case TCM_HITTEST: {
      auto* info = reinterpret_cast<TTCHitTestInfo*>(Message.LParam);
      Integer i = info ? IndexOfTabAt(info->pt.X, info->pt.Y) : -1;
      if (info) info->flags = i < 0 ? TCHT_NOWHERE : TCHT_ONITEMLABEL;
      Message.Result = i;
      return;
    }
    case TCM_ADJUSTRECT: {
      auto* r = reinterpret_cast<TRect*>(Message.LParam);
      if (r) {
        // The display area lies inside a two-pixel frame below the tabs.
        Integer top = FTabs->GetCount() > 0 ? 2 + FTabHeight : 0;
        if (Message.WParam == 0) {
          r->Left += 4;
          r->Top += top + 4;
          r->Right -= 4;
          r->Bottom -= 4;
        } else {
          r->Left -= 4;
          r->Top -= top + 4;
          r->Right += 4;
          r->Bottom += 4;
        }
      }
      Message.Result = 0;
      return;
    }
    default: TCustomControl::WndProc(Message);
  }
}

bool TCustomTabControl::CanChange() {
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  return allow;
}

void TCustomTabControl::Change() {
  if (OnChange) OnChange(this);
}

bool TCustomTabControl::SelectTab(Integer Index) {
  if (Index == FTabIndex || Index < 0 || Index >= FTabs->GetCount()) return false;
  if (!CanChange()) return false;
  SetTabIndex(Index);
  Change();
  return true;
}

void TCustomTabControl::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft) {
    Integer i = IndexOfTabAt(X, Y);
    if (i >= 0) {
      if (CanFocus()) SetFocus();
      SelectTab(i);
    }
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomTabControl::KeyDown(Word& Key, TShiftState Shift) {
  Integer n = FTabs->GetCount();
  if (n > 0 && Shift.Contains(ssCtrl) && Key == VK_TAB) {
    Integer step = Shift.Contains(ssShift) ? -1 : 1;
    SelectTab(((FTabIndex < 0 ? 0 : FTabIndex) + step + n) % n);
    Key = 0;
    return;
  }
  if (n > 0 && Shift.Empty() && (Key == VK_LEFT || Key == VK_RIGHT)) {
    Integer i = FTabIndex + (Key == VK_LEFT ? -1 : 1);
    if (i >= 0 && i < n) SelectTab(i);
    Key = 0;
    return;
  }
  TCustomControl::KeyDown(Key, Shift);
}

void TCustomTabControl::DrawTab(Integer TabIndex, const TRect& Rect, bool Active) {
  TCanvas* c = GetCanvas();
  TRect r = Rect;
  if (Active) InflateRect(&r, 2, 2);
  r.Bottom = Rect.Bottom + (Active ? 1 : 0);
  DrawEdge(c->GetHandle(), &r, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
  Integer x = r.Left + 6;
  if (FImages) x += FImages->GetWidth() + 3;
  TRect t{x, r.Top, r.Right - 2, r.Bottom};
  DrawText(c->GetHandle(), FTabs->Get(TabIndex).c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER);
}

void TCustomTabControl::Paint() {
  TCanvas* c = GetCanvas();
  c->GetBrush()->SetColor(GetColor());
  c->FillRect(GetClientRect());
  TRect frame = GetClientRect();
  if (FTabs->GetCount() > 0) frame.Top += 2 + FTabHeight;
  DrawEdge(c->GetHandle(), &frame, EDGE_RAISED, BF_RECT);
  c->SetFont(GetFont());
  c->GetBrush()->SetStyle(bsClear);
  for (Integer i = 0; i < FTabs->GetCount(); ++i)
    if (i != FTabIndex) DrawTab(i, TabRect(i), false);
  if (FTabIndex >= 0) DrawTab(FTabIndex, TabRect(FTabIndex), true);
}

// =============================================================== TTabSheet

TTabSheet::TTabSheet(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle = TControlStyle{csAcceptsControls, csCaptureMouse, csClickEvents, csDoubleClicks, csOpaque};
  FColor = clBtnFace;
  FVisible = false;
}

TTabSheet::~TTabSheet() {
  if (FPageControl) FPageControl->RemovePage(this);
}

void TTabSheet::DescribeClass(TClassBuilder<TTabSheet>& c) {
  c.Property("ImageIndex", &TTabSheet::GetImageIndex, &TTabSheet::SetImageIndex).Default(-1);
  c.Property("PageIndex", &TTabSheet::GetPageIndex, &TTabSheet::SetPageIndex).Stored(false);
  c.Property("TabVisible", &TTabSheet::GetTabVisible, &TTabSheet::SetTabVisible).Default(true);
}

void TTabSheet::SetParent(TWinControl* AParent) {
  auto* pc = dynamic_cast<TPageControl*>(AParent);
  if (FPageControl && FPageControl != pc) FPageControl->RemovePage(this);
  TCustomControl::SetParent(AParent);
  if (pc && FPageControl != pc) pc->InsertPage(this);
}

void TTabSheet::SetPageControl(TPageControl* V) { SetParent(V); }

Integer TTabSheet::GetPageIndex() const {
  if (!FPageControl) return -1;
  auto& p = FPageControl->FPages;
  return static_cast<Integer>(std::find(p.begin(), p.end(), this) - p.begin());
}

void TTabSheet::SetPageIndex(Integer V) {
  if (FPageControl) FPageControl->MovePage(this, V);
}

Integer TTabSheet::GetTabIndex() const {
  if (!FPageControl || !FTabVisible) return -1;
  Integer n = 0;
  for (TTabSheet* p : FPageControl->FPages) {
    if (p == this) return n;
    n += p->FTabVisible;
  }
  return -1;
}

void TTabSheet::SetTabVisible(bool V) {
  if (V == FTabVisible) return;
  FTabVisible = V;
  if (FPageControl) FPageControl->UpdateTabs();
}

void TTabSheet::SetImageIndex(Integer V) {
  FImageIndex = V;
  if (FPageControl) FPageControl->Invalidate();
}

void TTabSheet::WndProc(TMessage& Message) {
  TCustomControl::WndProc(Message);
  if (Message.Msg == CM_TEXTCHANGED && FPageControl) FPageControl->UpdateTabs();
}

void TTabSheet::Paint() {
  TCanvas* c = GetCanvas();
  c->GetBrush()->SetColor(GetColor());
  c->FillRect(GetClientRect());
}

// ============================================================ TPageControl

TPageControl::TPageControl(TComponent* AOwner) : TCustomTabControl(AOwner) {}

TPageControl::~TPageControl() {
  for (TTabSheet* p : FPages) p->FPageControl = nullptr;
}

void TPageControl::DescribeClass(TClassBuilder<TPageControl>& c) {
  c.Property("ActivePage", &TPageControl::GetActivePage, &TPageControl::SetActivePage);
}

TTabSheet* TPageControl::GetPage(Integer Index) const {
  if (Index < 0 || Index >= GetPageCount())
    throw EListError(Format("List index out of bounds (%d)", {Index}));
  return FPages[Index];
}

void TPageControl::InsertPage(TTabSheet* Page) {
  FPages.push_back(Page);
  Page->FPageControl = this;
  Page->FreeNotification(this);
  UpdateTabs();
  if (!FActivePage) SetActivePage(Page);
  else Page->SetVisible(false);
}

void TPageControl::RemovePage(TTabSheet* Page) {
  auto it = std::find(FPages.begin(), FPages.end(), Page);
  if (it == FPages.end()) return;
  TTabSheet* next = nullptr;
  if (Page == FActivePage) next = FindNextPage(Page, true, true);
  if (next == Page) next = nullptr;
  FPages.erase(it);
  Page->FPageControl = nullptr;
  if (Page == FActivePage) {
    FActivePage = nullptr;
    if (!(GetComponentState().Contains(csDestroying))) SetActivePage(next);
  }
  UpdateTabs();
}

void TPageControl::MovePage(TTabSheet* Page, Integer NewIndex) {
  auto it = std::find(FPages.begin(), FPages.end(), Page);
  if (it == FPages.end()) return;
  FPages.erase(it);
  NewIndex = std::clamp<Integer>(NewIndex, 0, GetPageCount());
  FPages.insert(FPages.begin() + NewIndex, Page);
  UpdateTabs();
}

void TPageControl::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomTabControl::Notification(AComponent, Operation);
  if (Operation == opRemove)
    if (auto* p = dynamic_cast<TTabSheet*>(AComponent)) RemovePage(p);
}

void TPageControl::UpdateTabs() {
  if (FUpdatingTabs) return;
  FUpdatingTabs = true;
  TStrings* t = GetTabs();
  t->BeginUpdate();
  t->Clear();
  for (TTabSheet* p : FPages)
    if (p->FTabVisible) t->Add(p->GetCaption());
  t->EndUpdate();
  SetTabIndex(FActivePage ? FActivePage->GetTabIndex() : -1);
  FUpdatingTabs = false;
  Invalidate();
}

void TPageControl::ShowOnly(TTabSheet* Page) {
  for (TTabSheet* p : FPages)
    if (p != Page) p->SetVisible(false);
  if (Page) {
    TRect r = GetDisplayRect();
    Page->SetBounds(r.Left, r.Top, r.Width(), r.Height());
    Page->SetVisible(true);
    Page->BringToFront();
  }
}

void TPageControl::SetActivePage(TTabSheet* V) {
  if (V && V->FPageControl != this) return;
  FActivePage = V;
  ShowOnly(V);
  SetTabIndex(V ? V->GetTabIndex() : -1);
}

Integer TPageControl::GetActivePageIndex() const { return FActivePage ? FActivePage->GetPageIndex() : -1; }

void TPageControl::SetActivePageIndex(Integer V) {
  SetActivePage(V >= 0 && V < GetPageCount() ? FPages[V] : nullptr);
}

TTabSheet* TPageControl::FindNextPage(TTabSheet* Current, bool GoForward, bool CheckTabVisible) {
  Integer n = GetPageCount();
  if (n == 0) return nullptr;
  auto it = std::find(FPages.begin(), FPages.end(), Current);
  Integer start = it == FPages.end() ? (GoForward ? n - 1 : 0) : static_cast<Integer>(it - FPages.begin());
  Integer i = start;
  do {
    i = GoForward ? (i + 1) % n : (i + n - 1) % n;
    if (!CheckTabVisible || FPages[i]->FTabVisible) return FPages[i];
  } while (i != start);
  return nullptr;
}

void TPageControl::SelectNextPage(bool GoForward, bool CheckTabVisible) {
  TTabSheet* p = FindNextPage(FActivePage, GoForward, CheckTabVisible);
  if (p && p != FActivePage && CanChange()) {
    SetActivePage(p);
    Change();
  }
}

void TPageControl::Change() {
  // The tab the user picked names the page to show.
  Integer t = GetTabIndex(), n = 0;
  for (TTabSheet* p : FPages) {
    if (!p->FTabVisible) continue;
    if (n++ == t) {
      if (p != FActivePage) {
        FActivePage = p;
        ShowOnly(p);
      }
      break;
    }
  }
  TCustomTabControl::Change();
}

void TPageControl::AlignControls(TControl* AControl, TRect& Rect) {
  TCustomTabControl::AlignControls(AControl, Rect);
  if (FActivePage) {
    TRect r = GetDisplayRect();
    FActivePage->SetBounds(r.Left, r.Top, r.Width(), r.Height());
  }
}

void TPageControl::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
  for (TTabSheet* p : FPages)
    if (p->GetOwner() == Root) Proc(p);
  for (Integer i = 0; i < GetControlCount(); ++i) {
    TControl* c = GetControl(i);
    if (c->GetOwner() == Root && !dynamic_cast<TTabSheet*>(c)) Proc(c);
  }
}
