/*
 * Implements a page control with optional custom tab drawing, and the painter base class that
 * serves it. A painter lists the controls using it and each control points back to its painter;
 * free notifications in both directions clear the link whichever side dies first. Window messages
 * and key presses enter through the handlers registered in DescribeClass, which adjust or swallow
 * them and otherwise pass them to the inherited handling. Hit tests and drawing deal in tab
 * indexes, which MapTabToPage turns into pages by skipping those with hidden tabs.
 */
#include "controls/base/jv_page_control.h"

#include <algorithm>

#include "controls/base/util/unit_versioning.h"
#include "platform/classes/class_registry.h"
#include "platform/ui/forms.h"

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
  // A concrete painter has to override this; reaching the base version is an error.
  throw EAbstractError("Abstract Error");
}

void TJvTabControlPainter::Change() {
  if (!FTabs) return;
  for (TWinControl* c : *FTabs) c->Invalidate();
}

void TJvTabControlPainter::RegisterChange(TWinControl* AControl) {
  if (!FTabs) FTabs = std::make_unique<std::vector<TWinControl*>>();
  FTabs->push_back(AControl);
  // Asks the control to report its destruction, so that Notification can drop it from the list.
  AControl->FreeNotification(this);
  AControl->Invalidate();
}

void TJvTabControlPainter::UnregisterChange(TWinControl* AControl) {
  if (!FTabs) return;
  auto it = std::find(FTabs->begin(), FTabs->end(), AControl);
  if (it != FTabs->end()) FTabs->erase(it);
  // A control that is being destroyed is not asked to repaint.
  if (!AControl->InState(csDestroying)) AControl->Invalidate();
}

void TJvTabControlPainter::Notification(TComponent* AComponent, TOperation Operation) {
  TJvComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && FTabs) {
    // Only the pointer is compared, as the component is already on its way out.
    auto it = std::find(FTabs->begin(), FTabs->end(), AComponent);
    if (it != FTabs->end()) FTabs->erase(it);
  }
}

// ------------------------------------------------------------ TJvPageControl

namespace {

// The page of tab index t, counting the pages whose tab is hidden.
TTabSheet* MapTabToPage(const TPageControl* Control, Integer t) {
  // A missed hit test gives -1, which maps to no page.
  if (t < 0) return nullptr;
  Integer hidden = 0;
  // The bound grows with each hidden page found. With pages A (hidden), B and C, t = 1: A raises
  // hidden to 1, B and C add nothing, and page 1 + 1 = 2, C, is returned.
  for (Integer i = 0; i < Control->GetPageCount() && i <= t + hidden; ++i)
    if (!Control->GetPage(i)->GetTabVisible()) ++hidden;
  return t + hidden < Control->GetPageCount() ? Control->GetPage(t + hidden) : nullptr;
}

}  // namespace

TJvPageControl::TJvPageControl(TComponent* AOwner) : TJvExPageControl(AOwner) {
  FClientBorderWidth = 4;
  HintSource = hsDefault;
}

// Takes the control off the painter's list while it still exists.
TJvPageControl::~TJvPageControl() { SetTabPainter(nullptr); }

void TJvPageControl::DescribeClass(TClassBuilder<TJvPageControl>& c) {
  // The defaults repeat the starting values of the members, so change both together.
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
  // The property may have been loaded before the pages existed, so it is applied again once
  // loading is complete.
  SetHideAllTabs(FHideAllTabs);
}

void TJvPageControl::SetClientBorderWidth(Integer Value) {
  if (FClientBorderWidth == Value) return;
  FClientBorderWidth = Value;
  // Without a window there is nothing to rebuild; the width takes effect later, when TCMAdjustRect
  // runs.
  if (HandleAllocated()) RecreateWnd();
  Realign();
}

void TJvPageControl::SetHideAllTabs(bool Value) {
  // The value is kept even when the next line returns, so that Loaded can apply it later.
  FHideAllTabs = Value;
  if (InState(csDesigning) || !HandleAllocated()) return;
  TTabSheet* saved = GetActivePage();
  // Turning the option off does not show anything again: a tab already hidden stays hidden,
  // because its own visibility is part of the condition.
  for (Integer i = 0; i < GetPageCount(); ++i) GetPage(i)->SetTabVisible(GetPage(i)->GetTabVisible() && !Value);
  // Hiding tabs may move the selection, so the page that was active is put back.
  SetActivePage(saved);
  if (Value && saved) saved->SetTabStop(false);
}

void TJvPageControl::SetTabPainter(TJvTabControlPainter* Value) {
  if (FTabPainter == Value) return;
  // The old painter is unlinked in both directions before the new one is stored.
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
  // Only the pointer needs clearing, since the painter empties its own list in its destructor.
  if (Operation == opRemove && AComponent == FTabPainter) FTabPainter = nullptr;
}

void TJvPageControl::DrawTab(Integer TabIndex, const TRect& Rect, bool Active) {
  if (!FTabPainter) {
    TJvExPageControl::DrawTab(TabIndex, Rect, Active);
    return;
  }
  if (TTabSheet* p = MapTabToPage(this, TabIndex))
    FTabPainter->DrawTab(this, GetCanvas(), GetImages(), p->GetImageIndex(), p->GetCaption(), Rect, Active,
                         p->GetEnabled());
}

void TJvPageControl::WMLButtonDown(TMessage& Msg) {
  // While designing, clicks pass through, so the tab of a disabled page can still be chosen.
  if (!InState(csDesigning)) {
    TTCHitTestInfo info;
    info.pt = SmallPointToPoint(Msg.LParam);
    const Integer t = static_cast<Integer>(Perform(TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
    TTabSheet* page = MapTabToPage(this, t);
    if (page && (info.flags & TCHT_ONITEM) && !page->GetEnabled()) {
      // Returning without the inherited call keeps the click from selecting the disabled page.
      Msg.Result = 0;
      return;
    }
  }
  InheritedDispatch(StaticClass(), Msg);
}

void TJvPageControl::WMRButtonDown(TMessage& Msg) {
  if (RightClickSelect) {
    TTCHitTestInfo info;
    info.pt = SmallPointToPoint(Msg.LParam);
    const Integer t = static_cast<Integer>(Perform(TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
    // SelectTab takes the tab index as the hit test gave it, without mapping it to a page.
    if (t >= 0 && (info.flags & TCHT_ONITEM)) SelectTab(t);
  }
  InheritedDispatch(StaticClass(), Msg);
}

void TJvPageControl::TCMAdjustRect(TMessage& Msg) {
  InheritedDispatch(StaticClass(), Msg);
  // WParam 0 asks for the page area inside a window rectangle. The platform's border counts as 4:
  // a width of 0 gives d = 4 and grows each side by 4, while a width of 10 gives d = -6 and
  // shrinks each side by 6.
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
  // This runs before the switch, so the active page is still the one being left. A refused change
  // leaves its window alone.
  if (result && GetActivePage() && FReduceMemoryUse) GetActivePage()->DestroyHandle();
  return result;
}

bool TJvPageControl::WantKey(Integer Key, TShiftState Shift, const WideString& KeyText) {
  TCustomForm* form = GetParentForm(this);
  // A form with key preview gets the key by the inherited route instead.
  if (!HandleGlobalTab || (form && form->GetKeyPreview()) || Key != VK_TAB || !Shift.Contains(ssCtrl))
    return TJvExPageControl::WantKey(Key, Shift, KeyText);
  TTabSheet* start = GetActivePage();
  const bool forward = Shift.Contains(ssShift);
  TTabSheet* p = start;
  // Steps over disabled pages and stops on coming back to the start, in which case the key goes to
  // the inherited handling.
  do {
    p = FindNextPage(p, forward, true);
  } while (p && p != start && !p->GetEnabled());
  if (p != start) {
    // Asked before the switch, so a refusal leaves the page as it was; Change then reports the
    // switch afterwards.
    if (!CanChange()) return false;
    SetActivePage(p);
    Change();
    return true;
  }
  return TJvExPageControl::WantKey(Key, Shift, KeyText);
}

bool TJvPageControl::HintShow(THintInfo& HintInfo) {
  const bool result = TJvExPageControl::HintShow(HintInfo);
  // A true result from the inherited call is final and its hint is left untouched.
  if (result || HintSource == hsDefault || HintInfo.HintControl != this) return result;
  TTCHitTestInfo info;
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
      // The forced choice replaces the text even with an empty hint, whereas hsPreferChildren
      // keeps the existing text when the page has none.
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
  // Limits the hint to this tab's rectangle, so that it does not stand for the neighbouring tabs.
  // A page was found, so t is not negative here.
  if (usePage) HintInfo.CursorRect = TabRect(t);
  return result;
}

void RegisterJvPageControlClasses() {
  RegisterPageControlClasses();
  RegisterClasses({TJvExPageControl::StaticClass(), TJvPageControl::StaticClass()});
}

namespace {
// The unit's registered name and revision; its date is a neutral one of ours.
const util::TUnitVersionRegistration gUnit(util::NamedUnitVersion("JvComCtrls", "1.76"));
}  // namespace
