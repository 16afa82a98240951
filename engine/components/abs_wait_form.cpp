/*
 * Builds the wait window in code and carries it through one long operation. ShowProgress resets
 * the state and starts the delay timer, whose tick may show the form. DoShow disables the other
 * windows and remembers them, and DoHide enables them again. Background Mode takes over the
 * application's OnRestore handler until ApplicationRestore, Finish or the destructor puts the
 * saved one back.
 */
#include "engine/components/abs_wait_form.h"

#include "platform/ui/application.h"

namespace {
TfrmWait* gWaitForm = nullptr;
}  // namespace

TfrmWait::TfrmWait(TComponent* AOwner) : TForm(AOwner, 0) {
  SetName("frmWait");
  SetCaption("Please Wait...");
  SetFormStyle(fsStayOnTop);
  SetPosition(poDesktopCenter);
  SetBorderStyle(bsDialog);
  SetBorderIcons({});
  SetCursor(crHourGlass);
  SetFormClientWidth(300);
  SetFormClientHeight(96);
  lMessage = new TLabel(this);
  lMessage->SetName("lMessage");
  lMessage->SetParent(this);
  lMessage->SetBounds(8, 8, 284, 13);
  lMessage->SetCaption("Wait...");
  pb = new TProgressBar(this);
  pb->SetName("pb");
  pb->SetParent(this);
  pb->SetBounds(8, 28, 284, 16);
  pb->SetParams(0, 0, 100);
  pb->SetSmooth(true);
  pb->Step = 1;
  auto button = [this](const char* Name, const char* Caption, Integer Left, Integer Width) {
    auto* b = new TButton(this);
    b->SetName(Name);
    b->SetParent(this);
    b->SetBounds(Left, 60, Width, 25);
    b->SetCaption(Caption);
    return b;
  };
  Abort = button("Abort", "Abort", 8, 75);
  Abort->Cancel = true;
  Abort->Default = true;
  Abort->OnClick = [this](TObject* Sender) { AbortClick(Sender); };
  BackgroundMode = button("BackgroundMode", "Background Mode", 172, 120);
  BackgroundMode->OnClick = [this](TObject* Sender) { BackgroundModeClick(Sender); };
  ShowTimer = new TTimer(this);
  ShowTimer->SetName("ShowTimer");
  ShowTimer->SetEnabled(false);
  ShowTimer->SetInterval(500);
  ShowTimer->SetOnTimer([this](TObject* Sender) { ShowTimerTimer(Sender); });
}

TfrmWait::~TfrmWait() {
  // The installed handler captures this form, so leaving it in place would call into a freed
  // object.
  if (FRestoreHooked) Application->OnRestore = FOldOnRestore;
  EnableOtherWindows();
  if (gWaitForm == this) gWaitForm = nullptr;
}

void TfrmWait::ShowProgress(const AnsiString& Message) {
  lMessage->SetCaption(Message);
  FAbortPressed = false;
  pb->SetPosition(0);
  if (GetVisible()) SetActiveControl(Abort);
  FOldOnRestore = Application->OnRestore;
  FShown = false;
  FFinished = false;
  ShowTimer->SetEnabled(true);
}

void TfrmWait::ShowTimerTimer(TObject*) {
  ShowTimer->SetEnabled(false);
  // The timer was switched off above, so this is decided once: at 50 the form appears, at 51 it
  // stays hidden.
  if (!FFinished && pb->GetPosition() < 51) Show();
}

void TfrmWait::DoShow() {
  ShowTimer->SetEnabled(false);
  FActiveWindow = GetActiveWindow();
  // The program waits for the work: its other windows take no input.
  for (TCustomForm* f : Screen->FormsList()) {
    if (f == this || !f->HandleAllocated()) continue;
    HWND h = f->GetHandle();
    // Windows that are already disabled are not recorded, so hiding the form does not enable them
    // by mistake.
    if (IsWindowVisible(h) && IsWindowEnabled(h)) {
      EnableWindow(h, FALSE);
      FDisabled.push_back(h);
    }
  }
  FShown = true;
  inherited::DoShow();
  SetActiveControl(Abort);
}

void TfrmWait::EnableOtherWindows() {
  for (HWND h : FDisabled)
    if (IsWindow(h)) EnableWindow(h, TRUE);
  FDisabled.clear();
}

void TfrmWait::DoHide() {
  ShowTimer->SetEnabled(false);
  if (FShown) {
    // The others are enabled first, so that the window made active next can take input.
    EnableOtherWindows();
    if (FActiveWindow != 0 && IsWindow(FActiveWindow)) SetActiveWindow(FActiveWindow);
    FShown = false;
  }
  inherited::DoHide();
}

// Only sets a flag; the running work has to poll GetAbortPressed and stop itself.
void TfrmWait::AbortClick(TObject*) { FAbortPressed = true; }

void TfrmWait::BackgroundModeClick(TObject*) {
  Hide();
  Application->OnRestore = [this](TObject* Sender) { ApplicationRestore(Sender); };
  FRestoreHooked = true;
  Application->Minimize();
}

void TfrmWait::ApplicationRestore(TObject*) {
  Application->OnRestore = FOldOnRestore;
  FRestoreHooked = false;
  if (!FFinished) Show();
}

void TfrmWait::Finish() {
  // The old handler goes back before Restore below. FFinished is still false then, so
  // ApplicationRestore would show the form again.
  if (FRestoreHooked) Application->OnRestore = FOldOnRestore;
  FRestoreHooked = false;
  ShowTimer->SetEnabled(false);
  if (GetVisible()) Hide();
  Application->Restore();
  FFinished = true;
}

TfrmWait* GetWaitForm() {
  if (gWaitForm == nullptr) gWaitForm = new TfrmWait(Application);
  return gWaitForm;
}

// The destructor clears the pointer, so a second call deletes null, which does nothing, and
// GetWaitForm can build a new form.
void FreeWaitForm() { delete gWaitForm; }
