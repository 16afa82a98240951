#include "controls/base/jv_page_control.h"

#include <algorithm>

#include "controls/base/util/unit_versioning.h"
#include "platform/classes/class_registry.h"
#include "platform/ui/forms.h"

// ------------------------------------------------------------ TTabSheet

TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner) {
  ControlStyle = TControlStyle{csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  SetVisible(false);
}

TTabSheet::~TTabSheet() {
  if (FPageControl) FPageControl->RemovePage(this);
}

void TTabSheet::SetPageControl(TPageControl* Value) {
  if (FPageControl == Value) return;
  if (FPageControl) FPageControl->RemovePage(this);
  SetParent(Value);
  if (Value) Value->InsertPage(this);
}

void TTabSheet::SetParentComponent(TComponent* Value) {
  if (auto* pc = dynamic_cast<TPageControl*>(Value)) SetPageControl(pc);
  else TWinControl::SetParentComponent(Value);
}

void TTabSheet::SetTabVisible(bool Value) {
  if (FTabVisible == Value) return;
  FTabVisible = Value;
  if (FPageControl) FPageControl->TabsChanged();
}

Integer TTabSheet::GetPageIndex() const {
  if (!FPageControl) return -1;
  for (Integer i = 0; i < FPageControl->GetPageCount(); ++i)
    if (FPageControl->GetPage(i) == this) return i;
  return -1;
}

Integer TTabSheet::GetTabIndex() const {
  if (!FPageControl || !FTabVisible) return -1;
  Integer t = 0;
  for (Integer i = 0; i < FPageControl->GetPageCount(); ++i) {
    TTabSheet* p = FPageControl->GetPage(i);
    if (p == this) return t;
    if (p->FTabVisible) ++t;
  }
  return -1;
}

// ------------------------------------------------------------ TPageControl

TPageControl::TPageControl(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle = TControlStyle{csDoubleClicks, csOpaque};
  SetBounds(GetLeft(), GetTop(), 289, 193);
  SetTabStop(true);
}

TPageControl::~TPageControl() {
  for (TTabSheet* p : std::vector<TTabSheet*>(FPages)) p->FPageControl = nullptr;
}

void TPageControl::DescribeClass(TClassBuilder<TPageControl>& c) {
  c.Property("ActivePage", &TPageControl::GetActivePage, &TPageControl::SetActivePage);
  c.Property("TabIndex", &TPageControl::GetTabIndex, &TPageControl::SetTabIndex).Default(-1).Stored(false);
  c.Property("OnChange", &TPageControl::OnChange);
  c.Property("OnChanging", &TPageControl::OnChanging);
  c.Message(WM_LBUTTONDOWN, &TPageControl::WMLButtonDown);
  c.Message(TCM_HITTEST, &TPageControl::TCMHitTest);
  c.Message(TCM_GETITEMRECT, &TPageControl::TCMGetItemRect);
  c.Message(TCM_ADJUSTRECT, &TPageControl::TCMAdjustRect);
}

TTabSheet* TPageControl::GetPage(Integer Index) const {
  if (Index < 0 || Index >= GetPageCount()) return nullptr;
  return FPages[static_cast<std::size_t>(Index)];
}

void TPageControl::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
  for (TTabSheet* p : FPages) Proc(p);
  (void)Root;
}

void TPageControl::InsertPage(TTabSheet* Page) {
  FPages.push_back(Page);
  Page->FPageControl = this;
  TabsChanged();
}

void TPageControl::RemovePage(TTabSheet* Page) {
  auto it = std::find(FPages.begin(), FPages.end(), Page);
  if (it == FPages.end()) return;
  TTabSheet* next = nullptr;
  if (Page == FActivePage) next = FindNextPage(Page, true, false);
  if (next == Page) next = nullptr;
  FPages.erase(it);
  Page->FPageControl = nullptr;
  if (Page == FActivePage) {
    FActivePage = nullptr;
    SetActivePage(next);
  }
  TabsChanged();
}

Integer TPageControl::GetTabCount() const {
  Integer n = 0;
  for (TTabSheet* p : FPages)
    if (p->GetTabVisible()) ++n;
  return n;
}

TTabSheet* TPageControl::PageOfTab(Integer TabIndex) const {
  if (TabIndex < 0) return nullptr;
  Integer t = 0;
  for (TTabSheet* p : FPages) {
    if (!p->GetTabVisible()) continue;
    if (t++ == TabIndex) return p;
  }
  return nullptr;
}

Integer TPageControl::GetTabIndex() const { return FActivePage ? FActivePage->GetTabIndex() : -1; }

void TPageControl::SetTabIndex(Integer Value) { SetActivePage(PageOfTab(Value)); }

void TPageControl::SetActivePage(TTabSheet* Page) {
  if (Page && Page->GetPageControl() != this) return;
  if (FActivePage == Page) return;
  FActivePage = Page;
  LayoutPages();
  Invalidate();
}

TTabSheet* TPageControl::FindNextPage(TTabSheet* CurPage, bool GoForward, bool CheckTabVisible) const {
  const Integer n = GetPageCount();
  if (n == 0) return nullptr;
  Integer start = -1;
  for (Integer i = 0; i < n; ++i)
    if (FPages[static_cast<std::size_t>(i)] == CurPage) start = i;
  if (start < 0) start = GoForward ? n - 1 : 0;
  Integer i = start;
  for (Integer k = 0; k < n; ++k) {
    i = GoForward ? (i + 1) % n : (i + n - 1) % n;
    TTabSheet* p = FPages[static_cast<std::size_t>(i)];
    if (!CheckTabVisible || p->GetTabVisible()) return p;
  }
  return nullptr;
}

void TPageControl::SelectNextPage(bool GoForward, bool CheckTabVisible) {
  TTabSheet* p = FindNextPage(FActivePage, GoForward, CheckTabVisible);
  if (p && p != FActivePage && CanChange()) {
    SetActivePage(p);
    Change();
  }
}

bool TPageControl::CanChange() {
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  return allow;
}

void TPageControl::Change() {
  if (OnChange) OnChange(this);
}

Integer TPageControl::TabWidth(Integer TabIndex) {
  TTabSheet* p = PageOfTab(TabIndex);
  if (!p) return 0;
  HDC dc = GetDC(0);
  HGDIOBJ old = SelectObject(dc, GetFont()->GetHandle());
  TSize ext;
  const AnsiString& s = p->GetCaption();
  GetTextExtentPoint32(dc, s.c_str(), static_cast<int>(s.size()), &ext);
  SelectObject(dc, old);
  ReleaseDC(0, dc);
  return ext.cx + 12;
}

TRect TPageControl::TabRect(Integer TabIndex) {
  if (TabIndex < 0 || TabIndex >= GetTabCount()) return TRect{};
  Integer x = 2;
  for (Integer t = 0; t < TabIndex; ++t) x += TabWidth(t);
  return Rect(x, 2, x + TabWidth(TabIndex), 2 + TabHeight);
}

void TPageControl::TCMHitTest(TMessage& Msg) {
  auto* info = reinterpret_cast<TCHITTESTINFO*>(Msg.LParam);
  Msg.Result = -1;
  if (!info) return;
  info->flags = TCHT_NOWHERE;
  for (Integer t = 0; t < GetTabCount(); ++t) {
    const TRect r = TabRect(t);
    if (info->pt.X >= r.Left && info->pt.X < r.Right && info->pt.Y >= r.Top && info->pt.Y < r.Bottom) {
      info->flags = TCHT_ONITEMLABEL;
      Msg.Result = t;
      return;
    }
  }
}

void TPageControl::TCMGetItemRect(TMessage& Msg) {
  auto* r = reinterpret_cast<TRect*>(Msg.LParam);
  const Integer t = static_cast<Integer>(Msg.WParam);
  Msg.Result = 0;
  if (!r || t < 0 || t >= GetTabCount()) return;
  *r = TabRect(t);
  Msg.Result = 1;
}

void TPageControl::TCMAdjustRect(TMessage& Msg) {
  auto* r = reinterpret_cast<TRect*>(Msg.LParam);
  if (!r) return;
  const Integer top = GetTabCount() > 0 ? TabHeight + 2 : 0;
  if (Msg.WParam == 0) {
    r->Left += 4;
    r->Top += 4 + top;
    r->Right -= 4;
    r->Bottom -= 4;
  } else {
    r->Left -= 4;
    r->Top -= 4 + top;
    r->Right += 4;
    r->Bottom += 4;
  }
}

void TPageControl::AdjustClientRect(TRect& Rect) {
  // Through the window procedure, so that descendants' handling applies.
  Perform(TCM_ADJUSTRECT, 0, reinterpret_cast<LPARAM>(&Rect));
}

void TPageControl::AlignControls(TControl* AControl, TRect& Rect) {
  TCustomControl::AlignControls(AControl, Rect);
  for (TTabSheet* p : FPages) p->SetBoundsRect(Rect);
}

void TPageControl::LayoutPages() {
  TRect r = GetClientRect();
  AdjustClientRect(r);
  for (TTabSheet* p : FPages) {
    p->SetBoundsRect(r);
    p->SetVisible(p == FActivePage);
  }
}

void TPageControl::TabsChanged() {
  LayoutPages();
  Invalidate();
}

void TPageControl::WMLButtonDown(TMessage& Msg) {
  TCHITTESTINFO info;
  info.pt = {static_cast<int16_t>(Msg.LParam & 0xFFFF), static_cast<int16_t>((Msg.LParam >> 16) & 0xFFFF)};
  const Integer t = static_cast<Integer>(Perform(TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
  if (t >= 0 && t != GetTabIndex() && CanChange()) {
    SetTabIndex(t);
    Change();
  }
  InheritedDispatch(StaticClass(), Msg);
}

void TPageControl::DrawTab(Integer TabIndex, const TRect& Rect, bool Active) {
  TTabSheet* p = PageOfTab(TabIndex);
  if (!p) return;
  TCanvas* c = GetCanvas();
  c->GetBrush()->SetColor(Active ? clBtnFace : cl3DLight);
  c->FillRect(Rect);
  c->GetBrush()->SetStyle(bsClear);
  TRect r = Rect;
  DrawTextA(c->GetHandle(), p->GetCaption().c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  c->GetBrush()->SetStyle(bsSolid);
}

void TPageControl::Paint() {
  TCanvas* c = GetCanvas();
  c->GetBrush()->SetColor(GetColor());
  c->FillRect(GetClientRect());
  const Integer active = GetTabIndex();
  for (Integer t = 0; t < GetTabCount(); ++t) DrawTab(t, TabRect(t), t == active);
}

// ------------------------------------------------------------ TJvTabControlPainter

namespace {
// The platform's abstract-method error.
VELTO_DECLARE_EXCEPTION(EAbstractError, Exception)
}  // namespace

TJvTabControlPainter::~TJvTabControlPainter() {
  while (FTabs && !FTabs->empty()) UnregisterChange(FTabs->back());
  FTabs.reset();
}

void TJvTabControlPainter::DrawTab(TWinControl*, TCanvas*, TComponent*, Integer, const AnsiString&, const TRect&,
                                   bool, bool) {
  throw EAbstractError("Abstract Error");
}

void TJvTabControlPainter::Change() {
  if (!FTabs) return;
  for (TWinControl* c : *FTabs) c->Invalidate();
}

void TJvTabControlPainter::RegisterChange(TWinControl* AControl) {
  if (!FTabs) FTabs = std::make_unique<std::vector<TWinControl*>>();
  FTabs->push_back(AControl);
  AControl->FreeNotification(this);
  AControl->Invalidate();
}

void TJvTabControlPainter::UnregisterChange(TWinControl* AControl) {
  if (!FTabs) return;
  auto it = std::find(FTabs->begin(), FTabs->end(), AControl);
  if (it != FTabs->end()) FTabs->erase(it);
  if (!AControl->InState(csDestroying)) AControl->Invalidate();
}

void TJvTabControlPainter::Notification(TComponent* AComponent, TOperation Operation) {
  TJvComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && FTabs) {
    auto it = std::find(FTabs->begin(), FTabs->end(), AComponent);
    if (it != FTabs->end()) FTabs->erase(it);
  }
}

// ------------------------------------------------------------ TJvPageControl

namespace {

// The page of tab index t, counting the pages whose tab is hidden.
TTabSheet* MapTabToPage(const TPageControl* Control, Integer t) {
  if (t < 0) return nullptr;
  Integer hidden = 0;
  for (Integer i = 0; i < Control->GetPageCount() && i <= t + hidden; ++i)
    if (!Control->GetPage(i)->GetTabVisible()) ++hidden;
  return Control->GetPage(t + hidden);
}

}  // namespace

TJvPageControl::TJvPageControl(TComponent* AOwner) : TJvExPageControl(AOwner) {
  FClientBorderWidth = 4;
  HintSource = hsDefault;
}

TJvPageControl::~TJvPageControl() { SetTabPainter(nullptr); }

void TJvPageControl::DescribeClass(TClassBuilder<TJvPageControl>& c) {
  c.Property("ClientBorderWidth", &TJvPageControl::GetClientBorderWidth, &TJvPageControl::SetClientBorderWidth)
      .Default(4);
  c.Property("HideAllTabs", &TJvPageControl::GetHideAllTabs, &TJvPageControl::SetHideAllTabs).Default(false);
  c.Property("HandleGlobalTab", &TJvPageControl::HandleGlobalTab).Default(false);
  c.Property("HintSource", &TJvPageControl::HintSource).Default(hsDefault);
  c.Property("ReduceMemoryUse", &TJvPageControl::GetReduceMemoryUse, &TJvPageControl::SetReduceMemoryUse)
      .Default(false);
  c.Property("TabPainter", &TJvPageControl::GetTabPainter, &TJvPageControl::SetTabPainter);
  c.Property("RightClickSelect", &TJvPageControl::RightClickSelect).Default(false);
  PublishJvExProperties(c);
  c.Message(WM_LBUTTONDOWN, &TJvPageControl::WMLButtonDown);
  c.Message(WM_RBUTTONDOWN, &TJvPageControl::WMRButtonDown);
  c.Message(TCM_ADJUSTRECT, &TJvPageControl::TCMAdjustRect);
}

void TJvPageControl::Loaded() {
  TJvExPageControl::Loaded();
  SetHideAllTabs(FHideAllTabs);
}

void TJvPageControl::SetClientBorderWidth(Integer Value) {
  if (FClientBorderWidth == Value) return;
  FClientBorderWidth = Value;
  if (HandleAllocated()) RecreateWnd();
  LayoutPages();
}

void TJvPageControl::SetHideAllTabs(bool Value) {
  FHideAllTabs = Value;
  if (InState(csDesigning) || !HandleAllocated()) return;
  TTabSheet* saved = GetActivePage();
  for (Integer i = 0; i < GetPageCount(); ++i) GetPage(i)->SetTabVisible(GetPage(i)->GetTabVisible() && !Value);
  SetActivePage(saved);
  if (Value && saved) saved->SetTabStop(false);
}

void TJvPageControl::SetTabPainter(TJvTabControlPainter* Value) {
  if (FTabPainter == Value) return;
  if (FTabPainter) {
    FTabPainter->UnregisterChange(this);
    FTabPainter->RemoveFreeNotification(this);
  }
  FTabPainter = Value;
  if (FTabPainter) {
    FTabPainter->FreeNotification(this);
    FTabPainter->RegisterChange(this);
  }
  if (!InState(csDestroying)) Invalidate();
}

void TJvPageControl::Notification(TComponent* AComponent, TOperation Operation) {
  TJvExPageControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FTabPainter) FTabPainter = nullptr;
}

void TJvPageControl::DrawTab(Integer TabIndex, const TRect& Rect, bool Active) {
  if (!FTabPainter) {
    TJvExPageControl::DrawTab(TabIndex, Rect, Active);
    return;
  }
  if (TTabSheet* p = MapTabToPage(this, TabIndex))
    FTabPainter->DrawTab(this, GetCanvas(), Images, p->GetImageIndex(), p->GetCaption(), Rect, Active,
                         p->GetEnabled());
}

void TJvPageControl::WMLButtonDown(TMessage& Msg) {
  if (!InState(csDesigning)) {
    TCHITTESTINFO info;
    info.pt = {static_cast<int16_t>(Msg.LParam & 0xFFFF), static_cast<int16_t>((Msg.LParam >> 16) & 0xFFFF)};
    const Integer t = static_cast<Integer>(Perform(TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
    TTabSheet* page = MapTabToPage(this, t);
    if (page && (info.flags & TCHT_ONITEM) && !page->GetEnabled()) {
      Msg.Result = 0;
      return;
    }
  }
  InheritedDispatch(StaticClass(), Msg);
}

void TJvPageControl::WMRButtonDown(TMessage& Msg) {
  if (RightClickSelect) {
    const TPoint pt{static_cast<int16_t>(Msg.LParam & 0xFFFF), static_cast<int16_t>((Msg.LParam >> 16) & 0xFFFF)};
    for (Integer i = 0; i < GetPageCount(); ++i) {
      const TRect r = TabRect(i);
      if (pt.X >= r.Left && pt.X < r.Right && pt.Y >= r.Top && pt.Y < r.Bottom) {
        if (i != GetTabIndex() && CanChange()) {
          SetTabIndex(i);
          Change();
        }
        break;
      }
    }
  }
  InheritedDispatch(StaticClass(), Msg);
}

void TJvPageControl::TCMAdjustRect(TMessage& Msg) {
  InheritedDispatch(StaticClass(), Msg);
  if (Msg.WParam == 0 && FClientBorderWidth != 4) {
    auto* r = reinterpret_cast<TRect*>(Msg.LParam);
    const Integer d = 4 - FClientBorderWidth;
    r->Left -= d;
    r->Top -= d;
    r->Right += d;
    r->Bottom += d;
  }
}

bool TJvPageControl::CanChange() {
  const bool result = TJvExPageControl::CanChange();
  if (result && GetActivePage() && FReduceMemoryUse) GetActivePage()->DestroyHandle();
  return result;
}

bool TJvPageControl::WantKey(Integer Key, TShiftState Shift, const WideString& KeyText) {
  TCustomForm* form = GetParentForm(this);
  if (!HandleGlobalTab || (form && form->GetKeyPreview()) || Key != VK_TAB || !Shift.Contains(ssCtrl))
    return TJvExPageControl::WantKey(Key, Shift, KeyText);
  TTabSheet* start = GetActivePage();
  const bool forward = Shift.Contains(ssShift);
  TTabSheet* p = start;
  do {
    p = FindNextPage(p, forward, true);
  } while (p && p != start && !p->GetEnabled());
  if (p != start) {
    if (!CanChange()) return false;
    SetActivePage(p);
    Change();
    return true;
  }
  return TJvExPageControl::WantKey(Key, Shift, KeyText);
}

bool TJvPageControl::HintShow(THintInfo& HintInfo) {
  const bool result = TJvExPageControl::HintShow(HintInfo);
  if (result || HintSource == hsDefault || HintInfo.HintControl != this) return result;
  TCHITTESTINFO info;
  info.pt = HintInfo.CursorPos;
  const Integer t = static_cast<Integer>(Perform(TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
  // The tab index maps to its page as for drawing, so that a hidden tab
  // before it does not shift the hint to another page.
  TTabSheet* page = MapTabToPage(this, t);
  AnsiString text;
  bool usePage = false;
  switch (HintSource) {
    case hsForceMain: HintInfo.HintStr = GetShortHint(GetHint()); break;
    case hsPreferMain:
      text = GetShortHint(GetHint());
      if (!text.empty()) {
        HintInfo.HintStr = text;
        break;
      }
      [[fallthrough]];
    case hsForceChildren:
      if (page) {
        HintInfo.HintStr = GetShortHint(page->GetHint());
        usePage = true;
      }
      break;
    case hsPreferChildren:
      if (page && !GetShortHint(page->GetHint()).empty()) {
        HintInfo.HintStr = GetShortHint(page->GetHint());
        usePage = true;
      }
      break;
    default: break;
  }
  if (usePage) HintInfo.CursorRect = TabRect(t);
  return result;
}

void RegisterJvPageControlClasses() {
  RegisterClasses({TTabSheet::StaticClass(), TPageControl::StaticClass(), TJvExPageControl::StaticClass(),
                   TJvPageControl::StaticClass()});
}

namespace {
// The unit's name and revision are given; its date is a neutral one of ours.
const util::TUnitVersionRegistration gUnit(util::NamedUnitVersion("JvComCtrls", "1.76"));
}  // namespace
