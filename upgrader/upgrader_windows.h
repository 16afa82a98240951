#pragma once
// The upgrader's three windows and the user interface they make together:
// the upgrade question (`TauAutoUpgraderUpgradeMessageForm`), the download
// wizard (`TauAutoUpgraderWizardForm`) and the password window
// (`TauAutoUpgraderPasswordForm`), each built from its form resource, with
// the upgrader's texts in the language in use. Messages go to the
// platform's message boxes.
//
// Each window exists at most once at a time: it is made on first use,
// owned by the application and freed when it closes. The question and the
// password window are modal; the wizard is not, and while a download runs
// its close box (and its Cancel button) asks whether to abort. Once the
// download is complete, closing it in any way is the same as its Finish
// button: nothing is left to abort.
//
// UI thread only.

#include "platform/ui/ext_controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/group_boxes.h"
#include "platform/ui/progress_bar.h"
#include "platform/ui/std_controls.h"
#include "upgrader/upgrader_ui.h"

class TauAutoUpgrader;

class TauAutoUpgraderUpgradeMessageForm : public TForm {
  VELTO_CLASS(TauAutoUpgraderUpgradeMessageForm, TForm)
 public:
  explicit TauAutoUpgraderUpgradeMessageForm(TComponent* AOwner);
  ~TauAutoUpgraderUpgradeMessageForm() override;

  TImage* Icon = nullptr;
  TLabel* Label1 = nullptr;
  TPanel* BottomPanel = nullptr;
  TButton* YesBtn = nullptr;
  TButton* LaterBtn = nullptr;

  // Fills the window for the question with the info file's message.
  void Prepare(const WideString& QuestionText);

  static void DescribeClass(TClassBuilder<TauAutoUpgraderUpgradeMessageForm>& c);
};

class TauAutoUpgraderWizardForm : public TForm {
  VELTO_CLASS(TauAutoUpgraderWizardForm, TForm)
 public:
  explicit TauAutoUpgraderWizardForm(TComponent* AOwner);
  ~TauAutoUpgraderWizardForm() override;

  TPanel* Panel1 = nullptr;
  TImage* Image1 = nullptr;
  TLabel* WizardTitle = nullptr;
  TLabel* AfterNote = nullptr;
  TGroupBox* LCurrentFile = nullptr;
  TLabel* LDownloadingFileFrom = nullptr;
  TEdit* FileURL = nullptr;
  TLabel* FileSizeLab = nullptr;
  TLabel* TransferRateLab = nullptr;
  TLabel* EstimatedTimeLeftLab = nullptr;
  TProgressBar* ProgressCurrentFile = nullptr;
  TGroupBox* LAllFiles = nullptr;
  TLabel* AllDownloading = nullptr;
  TProgressBar* ProgressAllFiles = nullptr;
  TBevel* Bevel1 = nullptr;
  TLabel* AboutShadow = nullptr;
  TLabel* AboutLabel = nullptr;
  TButton* FinishBtn = nullptr;
  TButton* CancelBtn = nullptr;

  // The upgrader it downloads for (aborted from the close box).
  TauAutoUpgrader* Upgrader = nullptr;

  // Fills the window's texts and picture for Upgrader.
  void Prepare(TauAutoUpgrader* AUpgrader);
  // The download is done: the note and the Finish button.
  void Complete(const WideString& NoteText);
  bool Completed() const { return FCompleted; }

  void FinishBtnClick(TObject* Sender);
  void CancelBtnClick(TObject* Sender);
  void FileURLKeyPress(TObject* Sender, char& Key);

  static void DescribeClass(TClassBuilder<TauAutoUpgraderWizardForm>& c);

 protected:
  void DoClose(TCloseAction& Action) override;

 private:
  void WMSysCommand(TMessage& M);
  bool FCompleted = false;
};

class TauAutoUpgraderPasswordForm : public TForm {
  VELTO_CLASS(TauAutoUpgraderPasswordForm, TForm)
 public:
  explicit TauAutoUpgraderPasswordForm(TComponent* AOwner);
  ~TauAutoUpgraderPasswordForm() override;

  TImage* Image1 = nullptr;
  TLabel* Label1 = nullptr;
  TPanel* BottomPanel = nullptr;
  TLabel* UsernameLab = nullptr;
  TLabel* PasswordLab = nullptr;
  TEdit* UsernameEdit = nullptr;
  TEdit* PasswordEdit = nullptr;
  TButton* OKBtn = nullptr;
  TButton* CancelBtn = nullptr;

  // The upgrader whose user name and password the OK button sets.
  TauAutoUpgrader* Upgrader = nullptr;

  void Prepare(TauAutoUpgrader* AUpgrader);
  void OKBtnClick(TObject* Sender);

  static void DescribeClass(TClassBuilder<TauAutoUpgraderPasswordForm>& c);
};

namespace upgrader {

// The windows as the upgrader's user interface (one per process). Made on
// first use, it also makes the upgrader's waits on the main thread serve
// the application's messages.
IauUpgraderUI* WindowsUI();

// The open windows (null when closed).
TauAutoUpgraderUpgradeMessageForm* UpgradeMessageForm();
TauAutoUpgraderWizardForm* WizardForm();
TauAutoUpgraderPasswordForm* PasswordForm();

// The pictures the windows show unless given others: the question's and
// the password window's 32 x 32 icons and the wizard's side picture.
void DrawQuestionIcon(TBitmap* Bitmap);
void DrawPasswordIcon(TBitmap* Bitmap);
void DrawWizardPicture(TBitmap* Bitmap, Integer Width, Integer Height);

}  // namespace upgrader
