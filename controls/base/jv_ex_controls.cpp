/*
 * Routes a control's messages to overridable hook methods before the platform's own handling sees
 * them. JvExDispatch offers a message to ControlEvents, WinControlEvents and EditEvents in that
 * order, as far as the control implements their interfaces, and the first table that takes it ends
 * the search. A message no table takes goes to DispatchMsg, the route the hooks' default bodies
 * also use through BaseWndProc. Three window messages run the inherited handling first and the
 * hook afterwards, with a TFreeNotificationHelper watching whether the control survived in
 * between.
 */
#include "controls/base/jv_ex_controls.h"

#include <memory>

#include "controls/base/util/unit_versioning.h"
#include "platform/classes/class_registry.h"
#include "platform/os/resources.h"

// Goes through StaticDispatch, not the overridden Dispatch; otherwise a hook's default body would
// land in JvExDispatch again and recurse without end.
void DispatchMsg(TControl* Instance, TMessage& Msg) { Instance->StaticDispatch(Msg); }

// Works on a fresh message whose Result starts at 0, so the caller's own TMessage stays untouched
// and its Result changes only if the caller stores the returned value.
LRESULT BaseWndProc(TControl* Instance, UINT Msg, WPARAM WParam, LPARAM LParam) {
  TMessage m{Msg, WParam, LParam, 0};
  DispatchMsg(Instance, m);
  return m.Result;
}

LRESULT BaseWndProcMsg(TControl* Instance, UINT Msg) { return BaseWndProc(Instance, Msg, 0, 0); }

Integer ShiftStateToKeyData(TShiftState Shift) { return Shift.Contains(ssAlt) ? 0x20000000 : 0; }

// The flag is set before Event runs, so a handler that reads it already sees the new state, and a
// repeated enter fires nothing until a leave has cleared it.
LRESULT HandleMouseEnter(TControl* Instance, TControl* AControl, bool& MouseOver, const TNotifyEvent& Event) {
  if (!AControl && !MouseOver && !Instance->InState(csDesigning)) {
    MouseOver = true;
    if (Event) Event(Instance);
  }
  return BaseWndProc(Instance, CM_MOUSEENTER, 0, reinterpret_cast<LPARAM>(AControl));
}

LRESULT HandleMouseLeave(TControl* Instance, TControl* AControl, bool& MouseOver, const TNotifyEvent& Event) {
  if (!AControl && MouseOver && !Instance->InState(csDesigning)) {
    MouseOver = false;
    if (Event) Event(Instance);
  }
  return BaseWndProc(Instance, CM_MOUSELEAVE, 0, reinterpret_cast<LPARAM>(AControl));
}

// ------------------------------------------------------------ TFreeNotificationHelper

TFreeNotificationHelper::TFreeNotificationHelper(TControl* AInstance, void** AIntegerRef)
    : TComponent(nullptr), IntegerRef(AIntegerRef) {
  // A control already being destroyed is not registered with, and Instance then stays null, so the
  // destructor has nothing to undo.
  if (AInstance && !AInstance->InState(csDestroying)) {
    Instance = AInstance;
    Instance->FreeNotification(this);
  }
}

TFreeNotificationHelper::~TFreeNotificationHelper() {
  if (Instance) Instance->RemoveFreeNotification(this);
}

void TFreeNotificationHelper::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // Notifications about other components are ignored. For the watched control, Instance is cleared
  // so that the destructor does not touch freed memory, and the caller's pointer is cleared
  // through IntegerRef before IntegerRef itself, whose null value is what IsValid reports.
  if (Operation == opRemove && AComponent == Instance && Instance) {
    Instance->RemoveFreeNotification(this);
    Instance = nullptr;
    if (IntegerRef) *IntegerRef = nullptr;
    IntegerRef = nullptr;
  }
}

// ------------------------------------------------------------ dispatch

namespace {

using THelperPtr = std::unique_ptr<TFreeNotificationHelper>;

// DispatchMsg while Instance is watched; the hook runs only when Instance
// and the interface reference survived.
template <class Hook>
void GuardedCall(TControl* Instance, IExWinControlEvents*& Ref, TMessage& Msg, Hook hook) {
  // Ref refers to the caller's own pointer variable, and the helper holds its address; freeing the
  // control inside DispatchMsg therefore turns that variable null.
  THelperPtr helper(new TFreeNotificationHelper(Instance, reinterpret_cast<void**>(&Ref)));
  DispatchMsg(Instance, Msg);
  if (helper->IsValid() && Ref) hook(Ref, helper.get());
}

// Must run after the inherited handling, whose answer in Msg.Result seeds the set. While the hook
// leaves dcNative in the set, that answer stands and other changes to the set have no effect.
void DialogCodeTranslation(IExWinControlEvents* Ref, TMessage& Msg) {
  TDlgCodes codes{dcNative};
  const LRESULT r = Msg.Result;
  if (r & DLGC_WANTARROWS) codes.Include(dcWantArrows);
  if (r & DLGC_WANTTAB) codes.Include(dcWantTab);
  if (r & DLGC_WANTALLKEYS) codes.Include(dcWantAllKeys);
  if (r & DLGC_WANTCHARS) codes.Include(dcWantChars);
  if (r & DLGC_BUTTON) codes.Include(dcButton);
  Ref->DoGetDlgCode(codes);
  // Without dcNative the answer is rebuilt from the set alone, so native bits that have no set
  // member, such as DLGC_HASSETSEL, are dropped.
  if (!codes.Contains(dcNative)) {
    LRESULT n = 0;
    if (codes.Contains(dcWantAllKeys)) n |= DLGC_WANTALLKEYS;
    if (codes.Contains(dcWantArrows)) n |= DLGC_WANTARROWS;
    if (codes.Contains(dcWantTab)) n |= DLGC_WANTTAB;
    if (codes.Contains(dcWantChars)) n |= DLGC_WANTCHARS;
    if (codes.Contains(dcButton)) n |= DLGC_BUTTON;
    Msg.Result = n;
  }
}

// The cast through int16_t keeps the sign of coordinates left of or above the origin: for
// 0xFFFE0005, SignedLow gives 5 and SignedHigh gives -2.
Integer SignedLow(LPARAM v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }
Integer SignedHigh(LPARAM v) { return static_cast<int16_t>(static_cast<uint16_t>((v >> 16) & 0xFFFF)); }

bool ControlEvents(IExControlEvents* e, TMessage& Msg) {
  switch (Msg.Msg) {
    case CM_DIALOGCHAR: {
      // Only the low 16 bits are the character: a WParam of 0x10041 gives key 65 and the text "A".
      const Integer key = static_cast<Integer>(Msg.WParam & 0xFFFF);
      const WideString text(1, static_cast<char16_t>(key));
      Msg.Result = e->WantKey(key, KeyDataToShiftState(Msg.LParam), text) ? 1 : 0;
      return true;
    }
    case CM_PARENTFONTCHANGED: e->ParentFontChanged(); return true;
    case CM_PARENTCOLORCHANGED: e->ParentColorChanged(); return true;
    case CM_HITTEST:
      Msg.Result = e->HitTest(SignedLow(Msg.LParam), SignedHigh(Msg.LParam)) ? 1 : 0;
      return true;
    case CM_VISIBLECHANGED: e->VisibleChanged(); return true;
    case CM_ENABLEDCHANGED: e->EnabledChanged(); return true;
    case CM_COLORCHANGED: e->ColorChanged(); return true;
    case CM_FONTCHANGED: e->FontChanged(); return true;
    case CM_TEXTCHANGED: e->TextChanged(); return true;
    case CM_MOUSEENTER: e->MouseEnter(reinterpret_cast<TControl*>(Msg.LParam)); return true;
    case CM_MOUSELEAVE: e->MouseLeave(reinterpret_cast<TControl*>(Msg.LParam)); return true;
    case CM_PARENTSHOWHINTCHANGED: e->ParentShowHintChanged(); return true;
    case CM_HINTSHOW:
      Msg.Result = e->HintShow(*reinterpret_cast<THintInfo*>(Msg.LParam)) ? 1 : 0;
      return true;
    default: return false;
  }
}

bool WinControlEvents(TControl* Instance, IExWinControlEvents* w, TMessage& Msg) {
  switch (Msg.Msg) {
    case WM_SIZE:
      // The hook has no say over the inherited handling here: DispatchMsg follows in any case, and
      // returning true prevents a second dispatch.
      w->BoundsChanged();
      DispatchMsg(Instance, Msg);
      return true;
    case WM_SETFOCUS: {
      const HWND prev = static_cast<HWND>(Msg.WParam);
      GuardedCall(Instance, w, Msg, [prev](IExWinControlEvents* r, TFreeNotificationHelper*) { r->FocusSet(prev); });
      return true;
    }
    case WM_KILLFOCUS: {
      const HWND next = static_cast<HWND>(Msg.WParam);
      GuardedCall(Instance, w, Msg, [next](IExWinControlEvents* r, TFreeNotificationHelper*) { r->FocusKilled(next); });
      return true;
    }
    case WM_GETDLGCODE:
      // Msg is captured by reference because the translation reads and rewrites the Result that
      // the inherited handling has just stored.
      GuardedCall(Instance, w, Msg, [&Msg](IExWinControlEvents* r, TFreeNotificationHelper*) { DialogCodeTranslation(r, Msg); });
      return true;
    case WM_ERASEBKGND: {
      const HDC dc = static_cast<HDC>(Msg.WParam);
      // Saved so that whatever the hook does to the device context, such as moving its origin, is
      // undone by RestoreDC, also when the hook throws.
      const int state = SaveDC(dc);
      auto canvas = std::make_unique<TCanvas>();
      auto finish = [&] {
        // The canvas lets go of the handle before it is destroyed, and the state is restored last,
        // once nothing draws through the canvas any more.
        canvas->SetHandle(0);
        canvas.reset();
        RestoreDC(dc, state);
      };
      try {
        canvas->SetHandle(dc);
        Msg.Result = w->DoEraseBackground(canvas.get(), static_cast<Integer>(Msg.LParam)) ? 1 : 0;
      } catch (...) {
        finish();
        throw;
      }
      finish();
      return true;
    }
    case WM_PRINT:
    case WM_PRINTCLIENT: {
      const HDC dc = static_cast<HDC>(Msg.WParam);
      const int state = SaveDC(dc);
      try {
        DispatchMsg(Instance, Msg);
      } catch (...) {
        RestoreDC(dc, state);
        throw;
      }
      RestoreDC(dc, state);
      return true;
    }
    case CM_CURSORCHANGED: w->CursorChanged(); return true;
    case CM_SHOWINGCHANGED: w->ShowingChanged(); return true;
    case CM_SHOWHINTCHANGED: w->ShowHintChanged(); return true;
    case CM_CONTROLLISTCHANGE:
      // LParam tells insertion from removal, and the two messages pair it with opposite phases:
      // nonzero here means an insertion about to happen, zero a removal already done, while
      // CM_CONTROLCHANGE uses zero for a coming removal and nonzero for a finished insertion.
      if (Msg.LParam != 0) w->ControlsListChanging(reinterpret_cast<TControl*>(Msg.WParam), true);
      else w->ControlsListChanged(reinterpret_cast<TControl*>(Msg.WParam), false);
      return true;
    case CM_CONTROLCHANGE:
      if (Msg.LParam == 0) w->ControlsListChanging(reinterpret_cast<TControl*>(Msg.WParam), false);
      else w->ControlsListChanged(reinterpret_cast<TControl*>(Msg.WParam), true);
      return true;
    default: return false;
  }
}

bool EditEvents(IExEditEvents* e, TMessage& Msg) {
  switch (Msg.Msg) {
    case WM_CUT: e->DoClipboardCut(); break;
    case WM_COPY: e->DoClipboardCopy(); break;
    case WM_PASTE: e->DoClipboardPaste(); break;
    case WM_CLEAR: e->DoClearText(); break;
    case WM_UNDO:
    case EM_UNDO: e->DoUndo(); break;
    default: return false;
  }
  // Reports success even when the hook declined to carry out the command.
  Msg.Result = 1;
  return true;
}

}  // namespace

void JvExDispatch(TControl* Instance, TMessage& Msg) {
  bool callInherited = true;
  if (Msg.Msg == CM_JVEX_NOSUBCLASSING) Msg.Result = dynamic_cast<IExNoSubclassing*>(Instance) ? 1 : 0;
  if (auto* e = dynamic_cast<IExControlEvents*>(Instance)) callInherited = !ControlEvents(e, Msg);
  // Once a table has taken the message, Instance is not used again; this matters after the guarded
  // messages, which may have freed it.
  if (callInherited)
    if (auto* w = dynamic_cast<IExWinControlEvents*>(Instance)) callInherited = !WinControlEvents(Instance, w, Msg);
  if (callInherited)
    if (auto* e = dynamic_cast<IExEditEvents*>(Instance)) callInherited = !EditEvents(e, Msg);
  if (callInherited) DispatchMsg(Instance, Msg);
}

void RegisterJvExControlClasses() {
  RegisterClasses({TJvExWinControl::StaticClass(), TJvExCustomControl::StaticClass(),
                   TJvExPubWinControl::StaticClass(), TJvExImage::StaticClass(), TJvExSpeedButton::StaticClass(),
                   TJvExCustomMemo::StaticClass()});
}

namespace {

// The units' registered names and revisions; their dates are neutral ones of
// ours.
const TUnitVersionInfo kUnits[] = {
    util::NamedUnitVersion("JvExControls", "1.78"), util::NamedUnitVersion("JvExExtCtrls", "1.52"),
    util::NamedUnitVersion("JvExComCtrls", "1.53"), util::NamedUnitVersion("JvExForms", "1.51"),
    util::NamedUnitVersion("JvExStdCtrls", "1.55"), util::NamedUnitVersion("JvComponent", "1.45"),
};

// Registers during static initialisation; kUnits has to stay above gExUnits, because objects in
// one source file are initialised in order of definition.
struct TExUnits {
  TExUnits() {
    for (const auto& u : kUnits) RegisterUnitVersion(HInstance, u);
  }
} gExUnits;

}  // namespace
