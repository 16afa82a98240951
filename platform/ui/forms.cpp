/*
 * Runs the life of top-level forms and of data modules, from loading their resource to OnDestroy.
 * Showing and hiding pass through CMShowingChanged, which fires the events, places the form and
 * then changes the real window. FActiveControl is the control that should have the focus when the
 * form is active, while FFocusedControl is the last one told that it was entered. ShowModal runs
 * its own message loop until FModalResult is set and CloseModal agrees. Actions are offered to the
 * active control, then the form, then the visible controls.
 */
#include "platform/ui/forms.h"

#include <algorithm>

#include "platform/classes/form_reader.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/application.h"
#include "platform/ui/synthetic_input.h"

// ------------------------------------------------------------- TCustomForm

TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner), FCanvas(std::make_unique<TControlCanvas>()) {
  FVisible = false;
  FParentColor = false;
  FParentFont = false;
  FColor = clBtnFace;
  FBrush->SetColor(ColorToRGB(FColor));
  ControlStyle = TControlStyle{csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  FLeft = 0;
  FTop = 0;
  FWidth = 320;
  FHeight = 240;
  FCanvas->SetControl(this);
  // Stays set until AfterConstruction has loaded the resource.
  FormState.Include(fsCreating);
  if (Screen) Screen->AddForm(this);
}

// FCreateNew makes AfterConstruction skip the resource, for forms that are built in code.
TCustomForm::TCustomForm(TComponent* AOwner, Integer) : TCustomForm(AOwner) { FCreateNew = true; }

TCustomForm::~TCustomForm() {
  // Screen and Application forget the form first, so neither keeps a pointer to a form being torn
  // down. The window is destroyed here, while this class's own overrides can still answer the
  // messages that sends.
  if (Screen) Screen->RemoveForm(this);
  if (Application) Application->FormDestroyed(this);
  FCanvas->SetControl(nullptr);
  Destroying();
  DestroyHandle();
}

void TCustomForm::DescribeClass(TClassBuilder<TCustomForm>& c) {
  c.Property("ActiveControl", &TCustomForm::GetActiveControl, &TCustomForm::SetActiveControl);
  c.Property("BorderIcons", &TCustomForm::GetBorderIcons, &TCustomForm::SetBorderIcons)
      .Default(TBorderIcons{biSystemMenu, biMinimize, biMaximize});
  c.Property("BorderStyle", &TCustomForm::GetBorderStyle, &TCustomForm::SetBorderStyle).Default(bsSizeable);
  c.Property("ClientHeight", &TCustomForm::GetFormClientHeight, &TCustomForm::SetFormClientHeight);
  c.Property("ClientWidth", &TCustomForm::GetFormClientWidth, &TCustomForm::SetFormClientWidth);
  c.Property("FormStyle", &TCustomForm::GetFormStyle, &TCustomForm::SetFormStyle).Default(fsNormal);
  c.Property("BorderWidth", &TCustomForm::GetBorderWidth, &TCustomForm::SetBorderWidth).Default(0);
  c.Property("KeyPreview", &TCustomForm::GetKeyPreview, &TCustomForm::SetKeyPreview).Default(false);
  c.Property("Menu", &TCustomForm::GetMenu, &TCustomForm::SetMenu);
  c.Property("OldCreateOrder", &TCustomForm::OldCreateOrder).Default(false);
  c.Property("AutoScroll", &TCustomForm::AutoScroll).Default(true);
  c.Property("PixelsPerInch", &TCustomForm::GetPixelsPerInch, &TCustomForm::SetPixelsPerInch);
  c.Property("Position", &TCustomForm::GetPosition, &TCustomForm::SetPosition).Default(poDesigned);
  c.Property("Scaled", &TCustomForm::Scaled).Default(true);
  c.Property("TextHeight", &TCustomForm::TextHeight);
  c.Property("WindowState", &TCustomForm::GetWindowState, &TCustomForm::SetWindowState).Default(wsNormal);
  // The constructor starts a form hidden, so its default for Visible is false.
  c.Override("Visible").Default(false);
  c.Property("OnActivate", &TCustomForm::OnActivate);
  c.Property("OnClose", &TCustomForm::OnClose);
  c.Property("OnCloseQuery", &TCustomForm::OnCloseQuery);
  c.Property("OnCreate", &TCustomForm::OnCreate);
  c.Property("OnDeactivate", &TCustomForm::OnDeactivate);
  c.Property("OnDestroy", &TCustomForm::OnDestroy);
  c.Property("OnHide", &TCustomForm::OnHide);
  c.Property("OnPaint", &TCustomForm::OnPaint);
  c.Property("OnShow", &TCustomForm::OnShow);
  c.Message(WM_CLOSE, &TCustomForm::WMClose);
  // One handler serves both action messages and tells them apart by the message number.
  c.Message(CM_ACTIONEXECUTE, &TCustomForm::CMActionMessage);
  c.Message(CM_ACTIONUPDATE, &TCustomForm::CMActionMessage);
  c.Message(WM_COMMAND, &TCustomForm::WMMenuMessage);
  c.Message(WM_INITMENUPOPUP, &TCustomForm::WMMenuMessage);
  c.Message(WM_MENUSELECT, &TCustomForm::WMMenuMessage);
  c.Message(WM_MEASUREITEM, &TCustomForm::WMMenuMessage);
  c.Message(WM_DRAWITEM, &TCustomForm::WMMenuMessage);
  c.Message(WM_ACTIVATE, &TCustomForm::WMActivate);
  c.Message(WM_SYSCOMMAND, &TCustomForm::WMSysCommand);
  c.Message(CM_SHOWINGCHANGED, &TCustomForm::CMShowingChanged);
  c.Message(CM_RELEASE, &TCustomForm::CMRelease);
  c.Message(CM_DIALOGKEY, &TCustomForm::CMDialogKey);
  c.Message(CM_ACTIVATE, &TCustomForm::CMActivate);
  c.Message(CM_DEACTIVATE, &TCustomForm::CMDeactivate);
}

void TCustomForm::AfterConstruction() {
  TWinControl::AfterConstruction();
  bool wasVisible = false;
  if (!FCreateNew) {
    // The resource may set Visible; showing waits until OnCreate has run.
    ControlState.Include(csReadingState);
    try {
      InitComponentFromResource(this);
    } catch (...) {
      ControlState.Exclude(csReadingState);
      throw;
    }
    ControlState.Exclude(csReadingState);
    // Visible as the resource left it is remembered here, since nothing may appear before
    // OnCreate.
    wasVisible = FVisible;
  }
  FormState.Exclude(fsCreating);
  Realign();
  // The controls are loaded and aligned by now, so OnCreate can use them. An exception from the
  // handler is passed on to whoever creates the form.
  DoCreate();
  if (wasVisible) {
    // The resource has already made FVisible true. Putting it back to false lets Show make a real
    // change from hidden to visible.
    FVisible = false;
    Show();
  }
}

void TCustomForm::BeforeDestruction() {
  // OnDestroy runs while the form is still whole, and is skipped if destruction has already begun.
  // An exception in it is reported and not passed on, so the destruction continues.
  if (!InState(csDestroying)) {
    try {
      DoDestroy();
    } catch (...) {
      if (Application) Application->HandleException(this);
    }
  }
  TWinControl::BeforeDestruction();
}

void TCustomForm::DoCreate() {
  if (OnCreate) OnCreate(this);
}
void TCustomForm::DoDestroy() {
  if (OnDestroy) OnDestroy(this);
}
void TCustomForm::DoShow() {
  if (OnShow) OnShow(this);
}
void TCustomForm::DoHide() {
  if (OnHide) OnHide(this);
}
void TCustomForm::DoClose(TCloseAction& Action) {
  if (OnClose) OnClose(this, Action);
}
void TCustomForm::Activate() {
  if (OnActivate) OnActivate(this);
}
void TCustomForm::Deactivate() {
  if (OnDeactivate) OnDeactivate(this);
}

void TCustomForm::Paint() {
  if (OnPaint) OnPaint(this);
}

void TCustomForm::PaintWindow(HDC DC) {
  // The canvas borrows DC for this one paint. Both ways out reset the handle before unlocking, so
  // no later drawing can reach a DC that is no longer valid.
  FCanvas->Lock();
  try {
    FCanvas->SetHandle(DC);
    Paint();
  } catch (...) {
    FCanvas->SetHandle(0);
    FCanvas->Unlock();
    throw;
  }
  FCanvas->SetHandle(0);
  FCanvas->Unlock();
}

void TCustomForm::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  // The inherited parameters describe a child control; a form is a top-level window, so the child
  // styles are removed.
  Params.Style &= ~(WS_CHILD | WS_CLIPSIBLINGS);
  Params.Style |= WS_CLIPCHILDREN;
  Params.ExStyle &= ~WS_EX_CONTROLPARENT;
  Params.WndParent = FParentWindow;
  // Other forms get the main form's window as their owner, and Windows keeps an owned window above
  // its owner. The main form itself is left out, and so is a main form whose window does not exist
  // yet.
  if (!Params.WndParent && Application && Application->GetMainForm() && Application->GetMainForm() != this &&
      Application->GetMainForm()->HandleAllocated())
    Params.WndParent = Application->GetMainForm()->GetHandle();
  switch (FBorderStyle) {
    case bsNone: Params.Style |= WS_POPUP; break;
    case bsSingle: Params.Style |= WS_CAPTION | WS_BORDER; break;
    case bsSizeable: Params.Style |= WS_CAPTION | WS_THICKFRAME; break;
    case bsDialog:
      Params.Style |= WS_POPUP | WS_CAPTION;
      Params.ExStyle |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
      break;
    case bsToolWindow:
      Params.Style |= WS_CAPTION;
      Params.ExStyle |= WS_EX_TOOLWINDOW;
      break;
    case bsSizeToolWin:
      Params.Style |= WS_CAPTION | WS_THICKFRAME;
      Params.ExStyle |= WS_EX_TOOLWINDOW;
      break;
  }
  // Without a border there is no caption to hold buttons. Minimize and maximize boxes are given
  // only to bsSingle and bsSizeable, so a bsDialog form with biSystemMenu and biMinimize gets just
  // the system menu.
  if (FBorderStyle != bsNone) {
    if (FBorderIcons.Contains(biSystemMenu)) Params.Style |= WS_SYSMENU;
    if (FBorderStyle == bsSingle || FBorderStyle == bsSizeable) {
      if (FBorderIcons.Contains(biMinimize)) Params.Style |= WS_MINIMIZEBOX;
      if (FBorderIcons.Contains(biMaximize)) Params.Style |= WS_MAXIMIZEBOX;
    }
  }
  // This covers windows being created; SetFormStyle changes one that already exists.
  if (FFormStyle == fsStayOnTop) Params.ExStyle |= WS_EX_TOPMOST;
  Params.WindowClass.style = CS_DBLCLKS;
}

// Hooks through which menu support is plugged in. Both may stay null, so each call tests them
// first.
void (*TCustomForm::MenuAttach)(TCustomForm*) = nullptr;
bool (*TCustomForm::MenuMessage)(TCustomForm*, TMessage&) = nullptr;

void TCustomForm::SetMenu(TComponent* V) {
  if (V == FMenu) return;
  // The form asks to be told when the menu is freed, so that Notification can clear FMenu. The old
  // menu's request is withdrawn before its pointer is lost.
  if (FMenu) FMenu->RemoveFreeNotification(this);
  FMenu = V;
  if (FMenu) FMenu->FreeNotification(this);
  if (MenuAttach) MenuAttach(this);
}

void TCustomForm::Notification(TComponent* AComponent, TOperation Operation) {
  TWinControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FMenu) {
    // FMenu is cleared before the hook runs, so the hook sees a form without a menu and not a
    // dying one.
    FMenu = nullptr;
    if (MenuAttach) MenuAttach(this);
  }
}

void TCustomForm::WMMenuMessage(TMessage& M) {
  if (MenuMessage && MenuMessage(this, M)) return;
  // A message the hook does not take goes on to the inherited handlers.
  InheritedDispatch(TCustomForm::StaticClass(), M);
}

void TCustomForm::CreateWnd() {
  TWinControl::CreateWnd();
  // A new window has no menu, so it is attached each time one is created. This comes before the
  // client area is measured, so any space the menu takes is counted below.
  if (FMenu && MenuAttach) MenuAttach(this);
  if (FPendingClientWidth >= 0 || FPendingClientHeight >= 0) {
    TRect c;
    ::GetClientRect(FHandle, &c);
    // Corrects the estimated outer size with the real frame. If 350 was asked for, FWidth is 356
    // and the real client width is 348, the new width is 356 - 348 + 350 = 358.
    Integer w = FPendingClientWidth >= 0 ? FWidth - c.Width() + FPendingClientWidth : FWidth;
    Integer h = FPendingClientHeight >= 0 ? FHeight - c.Height() + FPendingClientHeight : FHeight;
    // Cleared so that a later recreation of the window does not bring back an old size.
    FPendingClientWidth = FPendingClientHeight = -1;
    SetBounds(FLeft, FTop, w, h);
  }
}

void TCustomForm::SetFormClientWidth(Integer V) {
  if (FHandle) {
    SetClientWidth(V);
    return;
  }
  // Without a window the frame can only be estimated: 350 with a 6 pixel frame makes FWidth 356.
  // The wanted client size is kept so CreateWnd can correct the result.
  FPendingClientWidth = V;
  SetBounds(FLeft, FTop, V + FrameForStyle().Width(), FHeight);
}

void TCustomForm::SetFormClientHeight(Integer V) {
  if (FHandle) {
    SetClientHeight(V);
    return;
  }
  FPendingClientHeight = V;
  SetBounds(FLeft, FTop, FWidth, V + FrameForStyle().Height());
}

TRect TCustomForm::FrameForStyle() {
  // Growing an empty rectangle leaves just the frame. A result of {-3, -22, 3, 3} means 6 pixels
  // of width and 25 of height. CreateParams supplies the styles, so the estimate follows the
  // current border, and the FALSE leaves out any menu bar.
  TRect frame{0, 0, 0, 0};
  TCreateParams p;
  CreateParams(p);
  AdjustWindowRectEx(&frame, p.Style, FALSE, p.ExStyle);
  return frame;
}

void TCustomForm::SetBorderStyle(TFormBorderStyle V) {
  if (FBorderStyle == V) return;
  // The client area keeps its size.
  Integer cw = GetClientWidth(), ch = GetClientHeight();
  // The client size was read under the old style and is applied again below, so the outer size is
  // what changes.
  FBorderStyle = V;
  // Choosing bsDialog discards earlier icons; a caller who wants others must set BorderIcons
  // afterwards.
  if (V == bsDialog) FBorderIcons = TBorderIcons{biSystemMenu};
  if (FHandle) RecreateWnd();
  // While the form is being read, its sizes come from the resource and must not be overwritten.
  if (!InState(csReading)) {
    SetFormClientWidth(cw);
    SetFormClientHeight(ch);
  }
}

void TCustomForm::SetBorderIcons(TBorderIcons V) {
  FBorderIcons = V;
  if (FHandle) RecreateWnd();
}

void TCustomForm::SetWindowState(TWindowState V) {
  if (FWindowState == V) return;
  FWindowState = V;
  // A form that is not showing just stores the state; CMShowingChanged applies it when the form
  // appears.
  if (FHandle && FShowing) {
    // Indexed by the state's value, so the order must match TWindowState.
    static const int cmd[] = {SW_SHOWNORMAL, SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED};
    ShowWindow(FHandle, cmd[V]);
  }
}

void TCustomForm::SetBorderWidth(Integer V) {
  if (V < 0 || V == FBorderWidth) return;
  FBorderWidth = V;
  Realign();
  Invalidate();
}

void TCustomForm::AdjustClientRect(TRect& Rect) {
  TWinControl::AdjustClientRect(Rect);
  // Negative amounts shrink the rectangle on all sides: a border of 5 turns 320 by 240 into 310 by
  // 230.
  InflateRect(&Rect, -FBorderWidth, -FBorderWidth);
}

void TCustomForm::SetFormStyle(TFormStyle V) {
  if (FFormStyle == V) return;
  FFormStyle = V;
  // An existing window changes its topmost state in place; the flags keep its position, size and
  // activation as they are.
  if (FHandle)
    SetWindowPos(FHandle, V == fsStayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TCustomForm::UpdateShowing() { TWinControl::UpdateShowing(); }

void TCustomForm::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
  for (Integer i = 0; i < GetComponentCount(); ++i) {
    TComponent* c = GetComponent(i);
    // Controls are left to the inherited call, which reports them through their parents; passing
    // them here as well would report them twice.
    if (!dynamic_cast<TControl*>(c)) Proc(c);
  }
  TWinControl::GetChildren(Proc, Root);
}

void TCustomForm::Show() {
  SetVisible(true);
  // Already visible: to the front.
  if (FHandle && FShowing) ShowWindow(FHandle, SW_SHOW);
}

void TCustomForm::CMShowingChanged(TMessage&) {
  if (FShowing) {
    // OnShow runs before the form is placed and before its window appears, so a size set in the
    // handler is used for centring. An exception is reported and the form still shows.
    try {
      DoShow();
    } catch (...) {
      if (Application) Application->HandleException(this);
    }
    // Placement happens at the first showing; while FPositioned stays set, later ones leave the
    // form where the user moved it.
    if (!FPositioned) {
      FPositioned = true;
      TSize scr{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
      TCustomForm* main = Application ? Application->GetMainForm() : nullptr;
      switch (FPosition) {
        case poScreenCenter:
        // On a 1920 by 1080 screen a 320 by 240 form goes to 800, 420.
        case poDesktopCenter: SetBounds((scr.cx - FWidth) / 2, (scr.cy - FHeight) / 2, FWidth, FHeight); break;
        case poMainFormCenter:
        case poOwnerFormCenter: {
          TCustomForm* ref = FPosition == poOwnerFormCenter ? dynamic_cast<TCustomForm*>(GetOwner()) : main;
          // An owner that is not a form, or is this form, is replaced by the main form. If that is
          // missing or is this form too, the screen is used.
          if (!ref || ref == this) ref = main;
          if (ref && ref != this)
            SetBounds(ref->FLeft + (ref->FWidth - FWidth) / 2, ref->FTop + (ref->FHeight - FHeight) / 2, FWidth, FHeight);
          else
            SetBounds((scr.cx - FWidth) / 2, (scr.cy - FHeight) / 2, FWidth, FHeight);
          break;
        }
        default: break;
      }
    }
    static const int cmd[] = {SW_SHOWNORMAL, SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED};
    ShowWindow(FHandle, cmd[FWindowState]);
    FormState.Include(fsVisible);
  } else {
    // OnHide runs while the window is still on the screen.
    try {
      DoHide();
    } catch (...) {
      if (Application) Application->HandleException(this);
    }
    if (FHandle) ShowWindow(FHandle, SW_HIDE);
    FormState.Exclude(fsVisible);
  }
}

bool TCustomForm::CloseQuery() {
  bool can = true;
  if (OnCloseQuery) OnCloseQuery(this, can);
  return can;
}

void TCustomForm::Close() {
  if (FormState.Contains(fsModal)) {
    // A modal form is not closed here. The result ends the wait in ShowModal, whose CloseModal
    // then asks OnCloseQuery, so the question comes once.
    FModalResult = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  // Hiding is the default; the OnClose handler may choose another action.
  TCloseAction action = caHide;
  DoClose(action);
  if (action == caNone) return;
  // Closing the main form ends the program, whichever action was chosen other than caNone.
  if (Application && Application->GetMainForm() == this) {
    Application->Terminate();
    return;
  }
  switch (action) {
    case caHide: SetVisible(false); break;
    case caMinimize: SetWindowState(wsMinimized); break;
    // Release puts off the deletion, because this form's own code is still running.
    case caFree: Release(); break;
    default: break;
  }
}

void TCustomForm::CloseModal() {
  // caNone stands if the query refuses. That puts FModalResult back to mrNone, and the loop in
  // ShowModal goes on waiting.
  TCloseAction action = caNone;
  if (CloseQuery()) {
    action = caHide;
    DoClose(action);
  }
  switch (action) {
    case caNone: FModalResult = mrNone; break;
    // The deletion is only posted, so ShowModal can still use the form on its way out.
    case caFree: Release(); break;
    default: break;
  }
}

Integer TCustomForm::ShowModal() {
  if (FVisible || !FEnabled || FormState.Contains(fsModal) || FFormStyle == fsMDIChild)
    throw EInvalidOperation("Cannot make a visible window modal");
  // A mouse capture held elsewhere would keep taking mouse input from the modal form, so it is
  // cancelled first.
  if (HWND cap = GetCapture()) {
    SendMessage(cap, WM_CANCELMODE, 0, 0);
    ReleaseCapture();
  }
  FormState.Include(fsModal);
  HWND activeWindow = GetActiveWindow();
  // Every other visible, enabled top-level window waits.
  std::vector<HWND> disabled;
  HWND own = GetHandle();
  // Windows that are already disabled are not collected. A nested ShowModal therefore does not
  // wake the windows an outer one has put to sleep.
  for (TCustomForm* f : Screen->FormsList())
    if (f != this && f->FHandle && IsWindowVisible(f->FHandle) && IsWindowEnabled(f->FHandle)) {
      EnableWindow(f->FHandle, FALSE);
      disabled.push_back(f->FHandle);
    }
  Integer result = mrNone;
  try {
    Show();
    try {
      SendMessage(own, CM_ACTIVATE, 0, 0);
      // Reset after showing and activation, so a result left from an earlier run cannot end the
      // loop at once.
      FModalResult = mrNone;
      ui::TModalLoopScope modal;
      do {
        Application->HandleMessage();
        // When the program is terminating, CloseModal is skipped, so OnCloseQuery cannot hold it
        // back. Otherwise a result counts only if CloseModal leaves it in place.
        if (Application->GetTerminated()) FModalResult = mrCancel;
        else if (FModalResult != mrNone) CloseModal();
      } while (FModalResult == mrNone);
      result = FModalResult;
      if (FHandle) SendMessage(FHandle, CM_DEACTIVATE, 0, 0);
      // If the user has moved to another window meanwhile, the previously active one is not
      // brought back.
      if (GetActiveWindow() != FHandle) activeWindow = 0;
    } catch (...) {
      SetVisible(false);
      throw;
    }
    SetVisible(false);
  } catch (...) {
    // The other windows must be enabled on this path too, or they would stay dead after an
    // exception. IsWindow skips those destroyed in the meantime.
    for (HWND h : disabled)
      if (IsWindow(h)) EnableWindow(h, TRUE);
    FormState.Exclude(fsModal);
    throw;
  }
  for (HWND h : disabled)
    if (IsWindow(h)) EnableWindow(h, TRUE);
  // Done after the windows are enabled again, since the one to activate may have been among them.
  if (activeWindow && IsWindow(activeWindow)) SetActiveWindow(activeWindow);
  FormState.Exclude(fsModal);
  return result;
}

void TCustomForm::Release() {
  // With a window, the deletion waits in its message queue; without one, no message can be posted
  // and Application keeps the request.
  if (FHandle) PostMessage(FHandle, CM_RELEASE, 0, 0);
  else if (Application) Application->ReleaseLater(this);
}

// Nothing may touch the form's members after this.
void TCustomForm::CMRelease(TMessage&) { delete this; }

void TCustomForm::WMClose(TMessage&) { Close(); }

void TCustomForm::WMSysCommand(TMessage& M) {
  // Windows uses the low four bits of the command for itself, so they are masked off before
  // comparing. This only records the state; DefaultHandler carries the command out.
  if ((M.WParam & 0xFFF0) == SC_MINIMIZE) FWindowState = wsMinimized;
  else if ((M.WParam & 0xFFF0) == SC_MAXIMIZE) FWindowState = wsMaximized;
  else if ((M.WParam & 0xFFF0) == SC_RESTORE) FWindowState = wsNormal;
  DefaultHandler(M);
}

// The low word tells whether the window is becoming active; the high word carries its minimized
// state.
void TCustomForm::WMActivate(TMessage& M) { SetActive(LOWORD(M.WParam) != WA_INACTIVE); }

void TCustomForm::CMActivate(TMessage&) { Activate(); }
void TCustomForm::CMDeactivate(TMessage&) { Deactivate(); }

void TCustomForm::SetActive(bool Value) {
  FActive = Value;
  if (Value) {
    // A form with no chosen control looks for one to start on. The focus is set before
    // CM_ACTIVATE, so OnActivate finds it in place.
    if (!FActiveControl && !InState(csDesigning)) FActiveControl = FindNextControl(nullptr, true, true, false);
    if (Screen) Screen->SetActiveForm(this);
    SetWindowFocus();
    Perform(CM_ACTIVATE, 0, 0);
  } else {
    Perform(CM_DEACTIVATE, 0, 0);
  }
}

void TCustomForm::SetWindowFocus() {
  HWND target = FActiveControl && FActiveControl->HandleAllocated() ? FActiveControl->GetHandle() : FHandle;
  // A control that is hidden or disabled cannot take the focus, so the form's own window takes it.
  if (FActiveControl && !FActiveControl->CanFocus()) target = FHandle;
  if (target && GetFocus() != target) ::SetFocus(target);
}

void TCustomForm::SetFocus() {
  if (!FVisible || !FEnabled) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  SetWindowFocus();
}

void TCustomForm::SetActiveControl(TWinControl* Control) {
  if (FActiveControl == Control) return;
  // During loading the controls may not be ready for focus, so the checks are left out and the
  // choice is just stored.
  if (Control && !InState(csLoading) && !InState(csReading)) {
    if (Control == this || GetParentForm(Control) != this || !Control->CanFocus())
      throw EInvalidOperation("Cannot focus a disabled or invisible window");
  }
  FActiveControl = Control;
  // An inactive form remembers the control, and SetActive gives it the focus later.
  if (!InState(csLoading) && !InState(csReading) && FActive && Control) SetWindowFocus();
}

void TCustomForm::FocusControl(TWinControl* Control) {
  bool wasActive = FActive;
  SetActiveControl(Control);
  // If the form was active, SetActiveControl has already moved the focus. Otherwise the window is
  // activated first, and a hidden or disabled form keeps just the choice.
  if (!wasActive) {
    if (!FVisible || !FEnabled) return;
    if (FHandle) SetActiveWindow(FHandle);
    if (Control && Control->HandleAllocated() && GetFocus() != Control->GetHandle()) ::SetFocus(Control->GetHandle());
  }
}

void TCustomForm::DefocusControl(TWinControl* Control, bool Removing) {
  // The test includes nested controls, so removing a panel also covers a focused edit inside it.
  // The parent takes over, and no pointer to the removed control remains.
  if (Removing && Control->ContainsControl(FFocusedControl)) FFocusedControl = Control->GetParent();
  if (Control->ContainsControl(FActiveControl)) {
    TWinControl* p = Control->GetParent();
    // A null active control means the form itself.
    FActiveControl = p == this ? nullptr : p;
    if (FHandle && FActive && (!FActiveControl || !FActiveControl->HandleAllocated())) {
      // The focus moves to the form only if it is inside this form now, so it is not taken from
      // another window.
      if (GetFocus() && IsChild(FHandle, GetFocus())) ::SetFocus(FHandle);
    }
  }
}

bool TCustomForm::SetFocusedControl(TWinControl* Control) {
  // Enter and exit handlers may move the focus themselves; the flag stops such a nested call from
  // starting a second round of messages.
  if (ControlState.Contains(csFocusing) || InState(csDestroying)) return true;
  if (Control == this) {
    FFocusedControl = nullptr;
    return true;
  }
  ControlState.Include(csFocusing);
  try {
    if (Screen) Screen->SetActiveForm(this);
    if (Control != this) FActiveControl = Control;
    // CM_EXIT from the old control up to the common parent, CM_ENTER from
    // there down to the new one.
    TWinControl* old = FFocusedControl;
    // Suppose the focus goes from an edit in panel A to a button in panel B, both panels on one
    // page. CM_EXIT goes to the edit and then A, CM_ENTER to B and then the button, and the page
    // gets neither.
    std::vector<TWinControl*> newChain;
    for (TWinControl* c = Control; c && c != this; c = c->GetParent()) newChain.push_back(c);
    auto inNew = [&](TWinControl* c) { return std::find(newChain.begin(), newChain.end(), c) != newChain.end(); };
    for (TWinControl* c = old; c && c != this && !inNew(c); c = c->GetParent()) c->Perform(CM_EXIT, 0, 0);
    std::vector<TWinControl*> oldChain;
    for (TWinControl* c = old; c && c != this; c = c->GetParent()) oldChain.push_back(c);
    // Walked backwards so that outer parents are entered before the controls inside them.
    for (auto it = newChain.rbegin(); it != newChain.rend(); ++it)
      if (std::find(oldChain.begin(), oldChain.end(), *it) == oldChain.end()) (*it)->Perform(CM_ENTER, 0, 0);
    FFocusedControl = Control;
    Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(static_cast<TControl*>(Control)));
  } catch (...) {
    ControlState.Exclude(csFocusing);
    throw;
  }
  ControlState.Exclude(csFocusing);
  return true;
}

void TCustomForm::SendCancelMode(TControl* Sender) {
  if (FActive && FActiveControl) FActiveControl->Perform(CM_CANCELMODE, 0, reinterpret_cast<LPARAM>(Sender));
}

void TCustomForm::CMDialogKey(TMessage& M) {
  // GetKeyState is negative while a key is down, so >= 0 means it is up. With Alt held, every key
  // goes to the inherited handler.
  if (GetKeyState(VK_MENU) >= 0) {
    switch (M.WParam) {
      case VK_TAB:
        if (GetKeyState(VK_CONTROL) >= 0) {
          // Tab moves forward, and backward with Shift.
          SelectNext(FActiveControl, GetKeyState(VK_SHIFT) >= 0, true);
          M.Result = 1;
          return;
        }
        // Ctrl+Tab goes to the controls as a dialog character.
        M.Result = Perform(CM_DIALOGCHAR, VK_TAB, M.LParam);
        return;
      case VK_LEFT:
      case VK_RIGHT:
      case VK_UP:
      case VK_DOWN:
        if (FActiveControl && FActiveControl->GetParent()) {
          // Arrow keys move among the children of the active control's parent, Right and Down
          // forward, Left and Up back.
          FActiveControl->GetParent()->SelectNext(FActiveControl, M.WParam == VK_RIGHT || M.WParam == VK_DOWN, false);
          M.Result = 1;
        }
        return;
      default: break;
    }
  }
  TWinControl::CMDialogKey(M);
}

// ------------------------------------------------------------- TDataModule

TDataModule::TDataModule(TComponent* AOwner) : TComponent(AOwner) {
  if (Screen) Screen->AddDataModule(this);
}

// As with forms, this constructor leaves the resource unread.
TDataModule::TDataModule(TComponent* AOwner, Integer) : TDataModule(AOwner) { FCreateNew = true; }

TDataModule::~TDataModule() {
  if (Screen) Screen->RemoveDataModule(this);
}

void TDataModule::AfterConstruction() {
  TComponent::AfterConstruction();
  if (!FCreateNew) InitComponentFromResource(this);
  // Fired after loading, so the handler finds the module's components in place.
  if (OnCreate) OnCreate(this);
}

void TDataModule::BeforeDestruction() {
  // Follows the same rule as a form: OnDestroy is not fired once destruction has begun, and an
  // exception in it is reported without stopping the destruction.
  if (!InState(csDestroying) && OnDestroy) {
    try {
      OnDestroy(this);
    } catch (...) {
      if (Application) Application->HandleException(this);
    }
  }
  TComponent::BeforeDestruction();
}

void TDataModule::GetChildren(const TGetChildProc& Proc, TComponent*) {
  for (Integer i = 0; i < GetComponentCount(); ++i) {
    TComponent* c = GetComponent(i);
    // Components that have a parent are not reported as children of the module itself.
    if (!c->HasParent()) Proc(c);
  }
}

// ----------------------------------------------------------------- actions

namespace {

void InitiateActions(TWinControl* Parent) {
  for (Integer i = 0; i < Parent->GetControlCount(); ++i) {
    TControl* c = Parent->GetControl(i);
    // A hidden control is skipped together with everything inside it.
    if (!c->GetVisible()) continue;
    c->InitiateAction();
    if (auto* w = dynamic_cast<TWinControl*>(c)) InitiateActions(w);
  }
}

bool OfferAction(TWinControl* Parent, bool Execute, TBasicAction* Action) {
  for (Integer i = 0; i < Parent->GetControlCount(); ++i) {
    TControl* c = Parent->GetControl(i);
    if (!c->GetVisible()) continue;
    // Each control is asked before its children, and the first to accept ends the search.
    if (Execute ? c->ExecuteAction(Action) : c->UpdateAction(Action)) return true;
    if (auto* w = dynamic_cast<TWinControl*>(c); w && OfferAction(w, Execute, Action)) return true;
  }
  return false;
}

}  // namespace

void TCustomForm::UpdateActions() {
  if (InState(csDesigning)) return;
  InitiateAction();
  InitiateActions(this);
}

bool TCustomForm::DispatchAction(bool Execute, TBasicAction* Action) {
  TWinControl* active = GetActiveControl();
  auto offer = [&](TControl* c) { return Execute ? c->ExecuteAction(Action) : c->UpdateAction(Action); };
  // The active control comes first, so an action such as a copy reaches the place where the user
  // is working. If it declines, the full search at the end may ask it again.
  if (active && active != this && offer(active)) return true;
  if (offer(this)) return true;
  return OfferAction(this, Execute, Action);
}

void TCustomForm::CMActionMessage(TMessage& M) {
  // LParam carries the action's pointer. If nobody accepts, Result stays as it came.
  if (DispatchAction(M.Msg == CM_ACTIONEXECUTE, reinterpret_cast<TBasicAction*>(M.LParam))) M.Result = 1;
}
