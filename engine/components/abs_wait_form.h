#pragma once
// TfrmWait: the wait form of long table operations (repair, copy, import,
// restructure). ShowProgress arms a 500 ms timer and the form appears only
// when the work is still running then and the bar stands below 51 %, so
// short operations never flash a window. While shown it stays on top and
// the other windows of the program are disabled; "Abort" asks the work to
// stop, "Background Mode" minimises the program until it is restored.
//
// UI thread only. One instance serves the process (GetWaitForm).

#include <vector>

#include "platform/ui/forms.h"
#include "platform/ui/progress_bar.h"
#include "platform/ui/std_controls.h"
#include "platform/ui/timer.h"

class TfrmWait : public TForm {
  VELTO_CLASS(TfrmWait, TForm)

 public:
  explicit TfrmWait(TComponent* AOwner);
  ~TfrmWait() override;

  TLabel* lMessage;
  TProgressBar* pb;
  TButton* Abort;
  TButton* BackgroundMode;
  TTimer* ShowTimer;

  void ShowProgress(const AnsiString& Message);
  void SetPercent(Integer Percent) { pb->SetPosition(Percent); }
  bool GetAbortPressed() const { return FAbortPressed; }
  bool GetShown() const { return FShown; }
  void Finish();

 protected:
  void DoShow() override;
  void DoHide() override;

 private:
  void ShowTimerTimer(TObject* Sender);
  void AbortClick(TObject* Sender);
  void BackgroundModeClick(TObject* Sender);
  void ApplicationRestore(TObject* Sender);
  void EnableOtherWindows();

  bool FAbortPressed = false;
  bool FShown = false;
  bool FFinished = false;
  bool FRestoreHooked = false;
  TNotifyEvent FOldOnRestore;
  HWND FActiveWindow = 0;
  std::vector<HWND> FDisabled;
};

// The process's wait form, made on first use (owned by the application).
TfrmWait* GetWaitForm();
// Frees it (module shutdown).
void FreeWaitForm();
