#pragma once
// Forms and data modules.
//
// Construction: a form or data module whose class has a form resource
// (RegisterFormResource) reads it once the object is whole, so build them
// with Application->CreateForm(Ref) or TCustomForm::Create<T>(Owner) /
// TDataModule::Create<T>(Owner), which call AfterConstruction. The reading
// creates the components, sets the properties, binds the handlers, calls
// Loaded; then OnCreate runs, and a form whose resource says Visible = True
// is shown.
//
// Closing: Close asks CloseQuery (OnCloseQuery), then OnClose with caHide;
// the main form's close ends the application's Run, another form is hidden
// (or freed with caFree, minimized with caMinimize, kept with caNone). A
// modal form's close ends its ShowModal with mrCancel unless ModalResult
// was set.
//
// Not thread-safe: forms belong to the UI thread.

#include "platform/ui/controls.h"

VELTO_ENUM(TPosition, uint8_t, poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly,
           poScreenCenter, poDesktopCenter, poMainFormCenter, poOwnerFormCenter)
VELTO_ENUM(TWindowState, uint8_t, wsNormal, wsMinimized, wsMaximized)
VELTO_ENUM(TFormStyle, uint8_t, fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop)
VELTO_ENUM(TBorderIcon, uint8_t, biSystemMenu, biMinimize, biMaximize, biHelp)
using TBorderIcons = TSet<TBorderIcon>;
VELTO_ENUM(TCloseAction, uint8_t, caNone, caHide, caFree, caMinimize)
VELTO_ENUM(TFormStateItem, uint8_t, fsCreating, fsVisible, fsShowing, fsModal, fsCreatedMDIChild, fsActivated)
using TFormState = TSet<TFormStateItem>;

using TModalResult = Integer;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
                       mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10;

using TCloseEvent = TDelegate<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = TDelegate<void(TObject* Sender, bool& CanClose)>;

class TCustomForm : public TWinControl {
  VELTO_CLASS(TCustomForm, TWinControl)
 public:
  // A form that reads its class's form resource in AfterConstruction.
  explicit TCustomForm(TComponent* AOwner);
  // CreateNew: a form without a resource.
  TCustomForm(TComponent* AOwner, Integer Dummy);
  ~TCustomForm() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // Builds a T with Owner and completes its construction.
  template <class T>
  static T* Create(TComponent* Owner) {
    T* f = new T(Owner);
    try {
      f->AfterConstruction();
    } catch (...) {
      delete f;
      throw;
    }
    return f;
  }

  void Show();
  void Close();
  bool CloseQuery();
  virtual Integer ShowModal();
  // Frees the form once the messages pending for it have been handled.
  void Release();
  void SetFocus() override;
  bool SetFocusedControl(TWinControl* Control);
  void FocusControl(TWinControl* Control);
  void DefocusControl(TWinControl* Control, bool Removing);
  void SendCancelMode(TControl* Sender);

  TModalResult GetModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult V) { FModalResult = V; }
  TWinControl* GetActiveControl() const { return FActiveControl; }
  void SetActiveControl(TWinControl* Control);
  bool GetActive() const { return FActive; }
  bool GetKeyPreview() const { return FKeyPreview; }
  void SetKeyPreview(bool V) { FKeyPreview = V; }
  TFormBorderStyle GetBorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle V);
  TBorderIcons GetBorderIcons() const { return FBorderIcons; }
  void SetBorderIcons(TBorderIcons V);
  TPosition GetPosition() const { return FPosition; }
  void SetPosition(TPosition V) { FPosition = V; }
  TWindowState GetWindowState() const { return FWindowState; }
  void SetWindowState(TWindowState V);
  TFormStyle GetFormStyle() const { return FFormStyle; }
  void SetFormStyle(TFormStyle V);
  TFormState FormState;
  TComponent* GetMenu() const { return FMenu; }
  void SetMenu(TComponent* V);
  // The menu module (menus.h) attaches a form's main menu to its window
  // and takes the menu messages that reach the form (WM_COMMAND,
  // WM_INITMENUPOPUP, WM_MENUSELECT, and WM_MEASUREITEM / WM_DRAWITEM of
  // menu items); null while no menu class is linked.
  static void (*MenuAttach)(TCustomForm* Form);
  static bool (*MenuMessage)(TCustomForm* Form, TMessage& Message);
  // A margin inside the frame that aligned controls keep clear of.
  Integer GetBorderWidth() const { return FBorderWidth; }
  void SetBorderWidth(Integer V);
  Integer GetPixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(Integer V) { FPixelsPerInch = V; }
  Integer GetFormClientWidth() { return GetClientWidth(); }
  void SetFormClientWidth(Integer V);
  Integer GetFormClientHeight() { return GetClientHeight(); }
  void SetFormClientHeight(Integer V);
  TCanvas* GetCanvas() const { return FCanvas.get(); }
  bool Scaled = true;
  bool AutoScroll = true;
  bool OldCreateOrder = false;
  Integer TextHeight = 13;

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnPaint;

  void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  bool IsVisible() override { return FVisible && FShowing; }
  // Brings the actions of the form's controls up to date (when idle).
  void UpdateActions();
  // Offers an action to execute (or update) to the active control, the form
  // and then each control; true when one took it.
  bool DispatchAction(bool Execute, TBasicAction* Action);

  static void DescribeClass(TClassBuilder<TCustomForm>& c);

 protected:
  friend class TWinControl;
  friend class TApplication;
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void AdjustClientRect(TRect& Rect) override;
  void PaintWindow(HDC DC) override;
  virtual void Paint();
  virtual void DoCreate();
  virtual void DoDestroy();
  virtual void DoShow();
  virtual void DoHide();
  virtual void DoClose(TCloseAction& Action);
  virtual void Activate();
  virtual void Deactivate();
  void CloseModal();
  void SetActive(bool Value);
  void SetWindowFocus();
  void UpdateShowing() override;

  void WMClose(TMessage& M);
  void WMMenuMessage(TMessage& M);
  void WMActivate(TMessage& M);
  void WMSysCommand(TMessage& M);
  void CMShowingChanged(TMessage& M);
  void CMRelease(TMessage& M);
  void CMDialogKey(TMessage& M);
  void CMActivate(TMessage& M);
  void CMDeactivate(TMessage& M);
  void CMActionMessage(TMessage& M);

 private:
  // The size the frame adds to the client area, from the border style (for
  // a form without its window yet).
  TRect FrameForStyle();

  bool FCreateNew = false;
  bool FPositioned = false;
  TModalResult FModalResult = mrNone;
  TWinControl* FActiveControl = nullptr;
  TWinControl* FFocusedControl = nullptr;
  bool FActive = false;
  bool FKeyPreview = false;
  TFormBorderStyle FBorderStyle = bsSizeable;
  TBorderIcons FBorderIcons{biSystemMenu, biMinimize, biMaximize};
  TPosition FPosition = poDesigned;
  TWindowState FWindowState = wsNormal;
  TFormStyle FFormStyle = fsNormal;
  TComponent* FMenu = nullptr;
  Integer FPixelsPerInch = 96;
  Integer FBorderWidth = 0;
  Integer FPendingClientWidth = -1;
  Integer FPendingClientHeight = -1;
  std::unique_ptr<TControlCanvas> FCanvas;
};

class TForm : public TCustomForm {
  VELTO_CLASS(TForm, TCustomForm)
 public:
  using TCustomForm::TCustomForm;
};

class TDataModule : public TComponent {
  VELTO_CLASS(TDataModule, TComponent)
 public:
  explicit TDataModule(TComponent* AOwner);
  TDataModule(TComponent* AOwner, Integer Dummy);
  ~TDataModule() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  template <class T>
  static T* Create(TComponent* Owner) {
    T* d = new T(Owner);
    try {
      d->AfterConstruction();
    } catch (...) {
      delete d;
      throw;
    }
    return d;
  }

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  // Designer placement, kept for the resource only.
  Integer Left = 0, Top = 0, Height = 150, Width = 215;
  bool OldCreateOrder = false;
  void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;

  static void DescribeClass(TClassBuilder<TDataModule>& c) {
    c.Property("OldCreateOrder", &TDataModule::OldCreateOrder).Default(false);
    c.Property("Left", &TDataModule::Left).Default(0);
    c.Property("Top", &TDataModule::Top).Default(0);
    c.Property("Height", &TDataModule::Height);
    c.Property("Width", &TDataModule::Width);
    c.Property("OnCreate", &TDataModule::OnCreate);
    c.Property("OnDestroy", &TDataModule::OnDestroy);
  }

 private:
  bool FCreateNew = false;
};
