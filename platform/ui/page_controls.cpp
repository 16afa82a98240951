/*
 * Builds a tab strip and, on top of it, a set of pages of which one is shown at a time. The strip
 * keeps a caption list, a selected index and the index of the first tab drawn, and works out its
 * geometry from these when asked. For pages the list is a copy that UpdateTabs rebuilds from the
 * sheets with visible tabs, so tab and page numbers can differ. A click or key goes through
 * SelectTab, which asks, sets the index and calls Change to show the page. SetActivePage goes the
 * other way, page first and tab second, without a change event.
 */
#include "platform/ui/page_controls.h"

#include <algorithm>

#include "platform/classes/class_registry.h"
#include "platform/rtl/format.h"
#include "platform/ui/graphics.h"
#include "platform/ui/scroll_bars.h"

void RegisterPageControlClasses() {
  RegisterClasses({TTabControl::StaticClass(), TTabSheet::StaticClass(), TPageControl::StaticClass()});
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

// The list is a member and is destroyed after this body, so the handler is removed first; a change
// event from then on would reach an object already being torn down.
TCustomTabControl::~TCustomTabControl() { FTabs->OnChange = nullptr; }

void TCustomTabControl::DescribeClass(TClassBuilder<TCustomTabControl>& c) {
  c.Property("Images", &TCustomTabControl::GetImages, &TCustomTabControl::SetImages);
  c.Property("TabHeight", &TCustomTabControl::GetTabHeight, &TCustomTabControl::SetTabHeight).Default(20);
  c.Property("OnChange", &TCustomTabControl::OnChange);
}

// Keeps the selection valid after the list shrinks: index 4 with three tabs left becomes 2, and an
// empty list gives -1. Realign is needed because the display area starts lower when there are
// tabs.
void TCustomTabControl::TabsChanged() {
  if (FTabIndex >= FTabs->GetCount()) FTabIndex = FTabs->GetCount() - 1;
  ClampFirstTab();
  Realign();
  Invalidate();
}

// An index outside the list counts as no selection, so 5 with three tabs becomes -1. No change
// event is raised here; SelectTab adds that for user actions.
void TCustomTabControl::SetTabIndex(Integer V) {
  if (V < -1 || V >= FTabs->GetCount()) V = -1;
  if (V == FTabIndex) return;
  FTabIndex = V;
  ScrollTabIntoView(V);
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

// Without a window handle the text is not measured but taken as 7 pixels a character, so "Page"
// takes 4 * 7 + 12 = 40 pixels, and 16-pixel images add 19. Index must be valid.
Integer TCustomTabControl::TabWidth(Integer Index) {
  const AnsiString& s = FTabs->Get(Index);
  Integer tw = HandleAllocated() ? (GetCanvas()->SetFont(GetFont()), GetCanvas()->TextWidth(s))
                                 : static_cast<Integer>(s.size()) * 7;
  return tw + 12 + (FImages ? FImages->GetWidth() + 3 : 0);
}

// Adds up widths from the first drawn tab: with widths 40 and 50 and no scroll, tab 1 spans 42 to
// 92. Tabs scrolled off to the left give an empty rectangle; tabs past the right edge still get a
// real one.
TRect TCustomTabControl::TabRect(Integer Index) {
  if (Index < 0 || Index >= FTabs->GetCount() || Index < FFirstTab) return TRect{0, 0, 0, 0};
  Integer x = 2;
  for (Integer i = FFirstTab; i < Index; ++i) x += TabWidth(i);
  return TRect{x, 2, x + TabWidth(Index), 2 + FTabHeight};
}

// Empty when the whole strip fits. The sum runs over all tabs and not from FFirstTab, so the
// answer does not depend on the scroll position that ClampFirstTab derives from it. In a width of
// 200, tabs totalling 196 fit and 197 bring up the arrows.
TRect TCustomTabControl::ScrollArrowsRect() {
  const Integer n = FTabs->GetCount();
  if (n == 0) return TRect{0, 0, 0, 0};
  Integer all = 2;
  for (Integer i = 0; i < n; ++i) all += TabWidth(i);
  const Integer w = GetClientWidth();
  if (all <= w - 2) return TRect{0, 0, 0, 0};
  const Integer h = std::min<Integer>(FTabHeight, GetSystemMetrics(SM_CYHSCROLL));
  return TRect{w - 2 * GetSystemMetrics(SM_CXHSCROLL), 2 + FTabHeight - h, w, 2 + FTabHeight};
}

void TCustomTabControl::ClampFirstTab() {
  const TRect arrows = ScrollArrowsRect();
  if (IsRectEmpty(&arrows)) {
    FFirstTab = 0;
    return;
  }
  // n is at least 1 here, as an empty strip has no arrows. With five tabs of 60 and arrows at 160,
  // room starts at 98, drops to 38 when tab 3 is taken in and cannot take tab 2, so last is 3.
  const Integer n = FTabs->GetCount();
  // The smallest first tab that still shows the last tab whole.
  Integer last = n - 1, room = arrows.Left - 2 - TabWidth(n - 1);
  while (last > 0 && room - TabWidth(last - 1) >= 0) room -= TabWidth(--last);
  FFirstTab = std::clamp<Integer>(FFirstTab, 0, last);
}

void TCustomTabControl::ScrollTabIntoView(Integer Index) {
  if (Index < 0) return;
  const TRect arrows = ScrollArrowsRect();
  if (IsRectEmpty(&arrows)) return;
  // Scrolls left in one jump and right tab by tab. The loop below also stops once the tab is the
  // first one drawn, so a tab wider than the strip shows from its left edge.
  if (Index < FFirstTab) FFirstTab = Index;
  while (FFirstTab < Index && TabRect(Index).Right > arrows.Left) ++FFirstTab;
}

void TCustomTabControl::Resize() {
  ClampFirstTab();
  ScrollTabIntoView(FTabIndex);
  Invalidate();
  TCustomControl::Resize();
}

Integer TCustomTabControl::IndexOfTabAt(Integer X, Integer Y) {
  TPoint p{X, Y};
  const TRect arrows = ScrollArrowsRect();
  if (PtInRect(&arrows, p)) return -1;
  for (Integer i = FFirstTab; i < FTabs->GetCount(); ++i) {
    TRect r = TabRect(i);
    if (!IsRectEmpty(&arrows)) r.Right = std::min(r.Right, arrows.Left);
    if (PtInRect(&r, p)) return i;
  }
  return -1;
}

TRect TCustomTabControl::GetDisplayRect() {
  TRect r = GetClientRect();
  // Asks by message instead of computing directly, so a descendant that handles TCM_ADJUSTRECT
  // also changes where pages and aligned children go.
  Perform(TCM_ADJUSTRECT, 0, reinterpret_cast<LPARAM>(&r));
  return r;
}

void TCustomTabControl::AdjustClientRect(TRect& Rect) { Rect = GetDisplayRect(); }

// The tab-control messages are answered where the system's tab control
// answers them, below the message methods, so that a descendant's handler
// sees them first and passes them on to this one.
void TCustomTabControl::DefaultHandler(TMessage& Message) {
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
        // Zero turns the outer rectangle into the display area, other values do the reverse. With
        // tabs 20 high, {0, 0, 289, 193} becomes {4, 26, 285, 189}: the top moves by 2 + 20 for
        // the strip and 4 more.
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
    default: TCustomControl::DefaultHandler(Message);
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

// The order matters: the handler can refuse before anything moves, and Change runs last because
// the page control's version reads the new tab index. Picking the current tab returns false and
// raises nothing.
bool TCustomTabControl::SelectTab(Integer Index) {
  if (Index == FTabIndex || Index < 0 || Index >= FTabs->GetCount()) return false;
  if (!CanChange()) return false;
  SetTabIndex(Index);
  Change();
  return true;
}

void TCustomTabControl::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  const TRect arrows = ScrollArrowsRect();
  if (Button == mbLeft && PtInRect(&arrows, TPoint{X, Y})) {
    // The left half of the rectangle steps back, the right half forward. A step past either end is
    // undone by the clamp that follows.
    FFirstTab += X < (arrows.Left + arrows.Right) / 2 ? -1 : 1;
    ClampFirstTab();
    Invalidate();
  } else if (Button == mbLeft) {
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
    // Adding n keeps the left side of % from going negative: from tab 0 of 3 with Shift, (0 - 1 +
    // 3) % 3 is 2. No selection counts as tab 0.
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
  // The selected tab grows two pixels left, up and right, and the next line resets the bottom:
  // {42, 2, 92, 22} becomes {40, 0, 94, 23}. The fill reaches 24 to hide the frame's two-pixel top
  // edge.
  if (Active) InflateRect(&r, 2, 2);
  r.Bottom = Rect.Bottom + (Active ? 1 : 0);
  if (Active) {
    // The selected tab opens into the page: it covers the frame below it.
    TRect fill{r.Left, r.Top, r.Right, r.Bottom + 1};
    HBRUSH b = CreateSolidBrush(ColorToRGB(GetColor()));
    FillRect(c->GetHandle(), &fill, b);
    DeleteObject(b);
  }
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
  // Tabs run under the arrow buttons, which are drawn over them.
  const TRect arrows = ScrollArrowsRect();
  for (Integer i = FFirstTab; i < FTabs->GetCount(); ++i)
    if (i != FTabIndex) DrawTab(i, TabRect(i), false);
  // Drawn after the other tabs since its enlarged rectangle overlaps its neighbours. The test also
  // leaves out -1, as FFirstTab is not negative.
  if (FTabIndex >= FFirstTab) DrawTab(FTabIndex, TabRect(FTabIndex), true);
  if (!IsRectEmpty(&arrows)) {
    const Integer n = FTabs->GetCount();
    const ui::TScrollBarLayout l = ui::LayoutScrollBar(arrows, false, ui::TScrollBarRange{0, n - 1, 1, 0}, FFirstTab);
    UINT off = FFirstTab == 0 ? ESB_DISABLE_LTUP : 0;
    if (TabRect(n - 1).Right <= arrows.Left) off |= ESB_DISABLE_RTDN;
    ui::PaintScrollBar(c->GetHandle(), l, ui::TScrollPart::None, true, off);
  }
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
  // The old page control lets go before the parent changes, and the new one takes the page
  // afterwards, since InsertPage may size and show it inside its parent at once.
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

// Counts the visible tabs before this one. With pages A, B and C and B's tab hidden, C has page
// index 2 but tab index 1, and B itself gets -1.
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
  // Sheets destroyed after this point would otherwise call RemovePage on a control that no longer
  // has its page list.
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

// UpdateTabs comes before SetActivePage because the new tab has to exist for its index to be
// accepted. A page added while none is active becomes the active one; others are hidden.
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
  // Looked up while the page still has a place in the list. The search can come round to the page
  // itself when no other tab is visible, which means no successor.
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
  // Clamped after the erase, so NewIndex is the final position: in A, B, C moving A to 5 gives 2
  // and the order B, C, A.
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
  // Refilling the list can disturb the tab index, so it is set again from the active page; a page
  // with a hidden tab stays active with index -1.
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
  // An unknown page starts the walk so that going forward from n - 1 lands on 0 and going back
  // from 0 lands on n - 1. The start is tested last, so Current itself can be returned.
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
  // Called after the switch, so an OnChange handler already sees the new active page.
  TCustomTabControl::Change();
}

void TPageControl::AlignControls(TControl* AControl, TRect& Rect) {
  TCustomTabControl::AlignControls(AControl, Rect);
  if (FActivePage) {
    // Comes after the inherited pass, so the display area has the last word on the page's bounds;
    // hidden pages get theirs when ShowOnly shows them.
    TRect r = GetDisplayRect();
    FActivePage->SetBounds(r.Left, r.Top, r.Width(), r.Height());
  }
}

void TPageControl::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
  // Pages go out first, in page order. InsertPage appends, so reading them back in that order
  // restores the page indexes, which are not stored themselves.
  for (TTabSheet* p : FPages)
    if (p->GetOwner() == Root) Proc(p);
  for (Integer i = 0; i < GetControlCount(); ++i) {
    TControl* c = GetControl(i);
    if (c->GetOwner() == Root && !dynamic_cast<TTabSheet*>(c)) Proc(c);
  }
}
