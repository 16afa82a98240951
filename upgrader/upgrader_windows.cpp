#include "upgrader/upgrader_windows.h"

#include <algorithm>
#include <memory>

#include "platform/classes/class_registry.h"
#include "platform/classes/form_reader.h"
#include "platform/os/resources.h"
#include "platform/rtl/code_page.h"
#include "platform/ui/application.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/display_backend.h"
#include "upgrader/auto_upgrader.h"
#include "upgrader/event_thread.h"
#include "upgrader/upgrader_texts.h"

// The windows' form resources, linked into the library with this anchor.
void LinkUpgraderForms();

namespace {

// Entry base + K of the upgrader's texts (the controls have a GetText of their own).
WideString Text(int K) { return upgrader::GetText(K); }


TauAutoUpgraderUpgradeMessageForm* gUpgradeMessageForm = nullptr;
TauAutoUpgraderWizardForm* gWizardForm = nullptr;
TauAutoUpgraderPasswordForm* gPasswordForm = nullptr;

// The classes the windows' resources name, and the resources, once.
void RegisterWindows() {
  static const bool done = [] {
    LinkUpgraderForms();
    RegisterClasses({TProgressBar::StaticClass(), TauAutoUpgraderUpgradeMessageForm::StaticClass(),
                     TauAutoUpgraderWizardForm::StaticClass(), TauAutoUpgraderPasswordForm::StaticClass()});
    for (const char* name :
         {"TauAutoUpgraderUpgradeMessageForm", "TauAutoUpgraderWizardForm", "TauAutoUpgraderPasswordForm"}) {
      HRSRC r = FindResourceA(HInstance, name, "FORM");
      if (r == nullptr) throw Exception(std::string("The program carries no form resource for ") + name);
      const char* text = static_cast<const char*>(LockResource(LoadResource(HInstance, r)));
      RegisterFormResource(name, std::string(text, SizeofResource(HInstance, r)));
    }
    return true;
  }();
  (void)done;
}

// A form of class T owned by the application, in the process-wide
// reference Ref.
template <class T>
T* MakeWindow(T*& Ref) {
  RegisterWindows();
  if (!Ref) Ref = TCustomForm::Create<T>(Application);
  return Ref;
}

// The label's height for its text, wrapped at its width.
Integer WrappedHeight(TLabel* Label) {
  HDC dc = GetDC(0);
  HGDIOBJ old = SelectObject(dc, Label->GetFont()->GetHandle());
  TRect r{0, 0, Label->GetWidth(), 0};
  DrawControlText(dc, Label, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(0, dc);
  return std::max<Integer>(r.Height(), 13);
}

// A label whose text wraps in a fixed width, and the window's client
// height that shows it above the bottom panel.
void FitLabel(TCustomForm* Form, TLabel* Label, TPanel* BottomPanel, Integer Width, const WideString& Text) {
  Label->SetAutoSize(false);
  Label->WordWrap = true;
  Label->ShowAccelChar = false;
  Label->SetWideText(Text);
  Label->SetBounds(Label->GetLeft(), Label->GetTop(), Width, WrappedHeight(Label));
  Form->SetFormClientHeight(Label->GetTop() + Label->GetHeight() + BottomPanel->GetHeight());
}

void DefaultPicture(TImage* Image, void (*Draw)(TBitmap*)) {
  TBitmap picture;
  Draw(&picture);
  Image->GetPicture()->SetBitmap(&picture);
}

void SetTopmost(TCustomForm* Form) { Form->SetFormStyle(fsStayOnTop); }

}  // namespace

// ------------------------------------------------------ the upgrade question

TauAutoUpgraderUpgradeMessageForm::TauAutoUpgraderUpgradeMessageForm(TComponent* AOwner) : TForm(AOwner) {}

TauAutoUpgraderUpgradeMessageForm::~TauAutoUpgraderUpgradeMessageForm() {
  if (gUpgradeMessageForm == this) gUpgradeMessageForm = nullptr;
}

void TauAutoUpgraderUpgradeMessageForm::DescribeClass(TClassBuilder<TauAutoUpgraderUpgradeMessageForm>& c) {
  c.Field("Icon", &TauAutoUpgraderUpgradeMessageForm::Icon);
  c.Field("Label1", &TauAutoUpgraderUpgradeMessageForm::Label1);
  c.Field("BottomPanel", &TauAutoUpgraderUpgradeMessageForm::BottomPanel);
  c.Field("YesBtn", &TauAutoUpgraderUpgradeMessageForm::YesBtn);
  c.Field("LaterBtn", &TauAutoUpgraderUpgradeMessageForm::LaterBtn);
}

void TauAutoUpgraderUpgradeMessageForm::Prepare(const WideString& QuestionText) {
  SetTopmost(this);
  if (Icon->GetPicture()->GetGraphic() == nullptr) DefaultPicture(Icon, upgrader::DrawQuestionIcon);
  FitLabel(this, Label1, BottomPanel, GetClientWidth() - Label1->GetLeft() - 11, QuestionText);
  SetWideText(Text(upgrader::txWizardCaption));
  YesBtn->SetWideText(Text(upgrader::txYes));
  LaterBtn->SetWideText(Text(upgrader::txLater));
}

// --------------------------------------------------------------- the wizard

TauAutoUpgraderWizardForm::TauAutoUpgraderWizardForm(TComponent* AOwner) : TForm(AOwner) {}

TauAutoUpgraderWizardForm::~TauAutoUpgraderWizardForm() {
  if (gWizardForm == this) gWizardForm = nullptr;
}

void TauAutoUpgraderWizardForm::DescribeClass(TClassBuilder<TauAutoUpgraderWizardForm>& c) {
  c.Field("Panel1", &TauAutoUpgraderWizardForm::Panel1);
  c.Field("Image1", &TauAutoUpgraderWizardForm::Image1);
  c.Field("WizardTitle", &TauAutoUpgraderWizardForm::WizardTitle);
  c.Field("AfterNote", &TauAutoUpgraderWizardForm::AfterNote);
  c.Field("LCurrentFile", &TauAutoUpgraderWizardForm::LCurrentFile);
  c.Field("LDownloadingFileFrom", &TauAutoUpgraderWizardForm::LDownloadingFileFrom);
  c.Field("FileURL", &TauAutoUpgraderWizardForm::FileURL);
  c.Field("FileSizeLab", &TauAutoUpgraderWizardForm::FileSizeLab);
  c.Field("TransferRateLab", &TauAutoUpgraderWizardForm::TransferRateLab);
  c.Field("EstimatedTimeLeftLab", &TauAutoUpgraderWizardForm::EstimatedTimeLeftLab);
  c.Field("ProgressCurrentFile", &TauAutoUpgraderWizardForm::ProgressCurrentFile);
  c.Field("LAllFiles", &TauAutoUpgraderWizardForm::LAllFiles);
  c.Field("AllDownloading", &TauAutoUpgraderWizardForm::AllDownloading);
  c.Field("ProgressAllFiles", &TauAutoUpgraderWizardForm::ProgressAllFiles);
  c.Field("Bevel1", &TauAutoUpgraderWizardForm::Bevel1);
  c.Field("AboutShadow", &TauAutoUpgraderWizardForm::AboutShadow);
  c.Field("AboutLabel", &TauAutoUpgraderWizardForm::AboutLabel);
  c.Field("FinishBtn", &TauAutoUpgraderWizardForm::FinishBtn);
  c.Field("CancelBtn", &TauAutoUpgraderWizardForm::CancelBtn);
  c.Method("FinishBtnClick", &TauAutoUpgraderWizardForm::FinishBtnClick);
  c.Method("CancelBtnClick", &TauAutoUpgraderWizardForm::CancelBtnClick);
  c.Method("FileURLKeyPress", &TauAutoUpgraderWizardForm::FileURLKeyPress);
  c.Message(WM_SYSCOMMAND, &TauAutoUpgraderWizardForm::WMSysCommand);
}

void TauAutoUpgraderWizardForm::Prepare(TauAutoUpgrader* AUpgrader) {
  Upgrader = AUpgrader;
  const WideString about = u" " + upgrader::LoadUpgraderString(upgrader::kAutoUpgraderEntry) + u" ";
  AboutLabel->SetWideText(about);
  AboutShadow->SetWideText(about);
  if (AUpgrader->Wizard()->StayOnTop) SetTopmost(this);
  TGraphic* own = AUpgrader->Wizard()->GetPic118x218()->GetGraphic();
  if (own != nullptr && !own->GetEmpty()) {
    Image1->GetPicture()->Assign(AUpgrader->Wizard()->GetPic118x218());
  } else {
    TBitmap picture;
    upgrader::DrawWizardPicture(&picture, 118, 218);
    Image1->GetPicture()->SetBitmap(&picture);
  }
  Image1->SetStretch(true);
  EstimatedTimeLeftLab->SetWideText(Text(upgrader::txPreparing));
  SetWideText(Text(upgrader::txWizardCaption));
  WizardTitle->SetWideText(Text(upgrader::txDownloadingFiles));
  LCurrentFile->SetWideText(u" " + Text(upgrader::txCurrentFile) + u" ");
  LAllFiles->SetWideText(u" " + Text(upgrader::txAllFiles) + u" ");
  LDownloadingFileFrom->SetWideText(Text(upgrader::txDownloadingFrom));
  FinishBtn->SetWideText(Text(upgrader::txNext));
  CancelBtn->SetWideText(Text(upgrader::txCancel));
  ProgressCurrentFile->SetParams(0, 0, 100);
  ProgressAllFiles->SetParams(0, 0, 100);
}

void TauAutoUpgraderWizardForm::Complete(const WideString& NoteText) {
  FCompleted = true;
  WizardTitle->SetWideText(Text(upgrader::txUpgradeCompleted));
  AfterNote->ShowAccelChar = false;
  AfterNote->SetWideText(NoteText);
  AfterNote->SetBounds(AfterNote->GetLeft(), AfterNote->GetTop(), AfterNote->GetWidth(), WrappedHeight(AfterNote));
  AfterNote->SetVisible(true);
  LCurrentFile->SetVisible(false);
  LAllFiles->SetVisible(false);
  CancelBtn->SetEnabled(false);
  CancelBtn->Default = false;
  FinishBtn->SetWideText(Text(upgrader::txOK));
  FinishBtn->SetEnabled(true);
  FinishBtn->Default = true;
  if (GetVisible()) SetActiveControl(FinishBtn);
}

void TauAutoUpgraderWizardForm::FinishBtnClick(TObject*) { Close(); }

void TauAutoUpgraderWizardForm::CancelBtnClick(TObject*) { PostMessage(GetHandle(), WM_SYSCOMMAND, SC_CLOSE, 0); }

void TauAutoUpgraderWizardForm::FileURLKeyPress(TObject*, char& Key) { Key = 0; }

void TauAutoUpgraderWizardForm::WMSysCommand(TMessage& M) {
  if ((M.WParam & 0xFFF0) != SC_CLOSE || FCompleted) {
    inherited::WMSysCommand(M);
    return;
  }
  M.Result = 0;
  IauUpgraderUI* ui = upgrader::WindowsUI();
  if (ui->MessageBox(Text(upgrader::txNotCompleted), AnsiToWide(ui->ApplicationTitle()),
                     upgrader::MB_YESNO | upgrader::MB_ICONQUESTION) != upgrader::IDYES)
    return;
  // The abort closes the windows; this one goes once its message is done.
  if (Upgrader != nullptr)
    Upgrader->Abort();
  else
    Close();
}

void TauAutoUpgraderWizardForm::DoClose(TCloseAction& Action) {
  inherited::DoClose(Action);
  if (Action == caHide) Action = caFree;
  if (Action == caFree && gWizardForm == this) gWizardForm = nullptr;
}

// --------------------------------------------------------- the password window

TauAutoUpgraderPasswordForm::TauAutoUpgraderPasswordForm(TComponent* AOwner) : TForm(AOwner) {}

TauAutoUpgraderPasswordForm::~TauAutoUpgraderPasswordForm() {
  if (gPasswordForm == this) gPasswordForm = nullptr;
}

void TauAutoUpgraderPasswordForm::DescribeClass(TClassBuilder<TauAutoUpgraderPasswordForm>& c) {
  c.Field("Image1", &TauAutoUpgraderPasswordForm::Image1);
  c.Field("Label1", &TauAutoUpgraderPasswordForm::Label1);
  c.Field("BottomPanel", &TauAutoUpgraderPasswordForm::BottomPanel);
  c.Field("UsernameLab", &TauAutoUpgraderPasswordForm::UsernameLab);
  c.Field("PasswordLab", &TauAutoUpgraderPasswordForm::PasswordLab);
  c.Field("UsernameEdit", &TauAutoUpgraderPasswordForm::UsernameEdit);
  c.Field("PasswordEdit", &TauAutoUpgraderPasswordForm::PasswordEdit);
  c.Field("OKBtn", &TauAutoUpgraderPasswordForm::OKBtn);
  c.Field("CancelBtn", &TauAutoUpgraderPasswordForm::CancelBtn);
  c.Method("OKBtnClick", &TauAutoUpgraderPasswordForm::OKBtnClick);
}

void TauAutoUpgraderPasswordForm::Prepare(TauAutoUpgrader* AUpgrader) {
  Upgrader = AUpgrader;
  if (Image1->GetPicture()->GetGraphic() == nullptr) DefaultPicture(Image1, upgrader::DrawPasswordIcon);
  FitLabel(this, Label1, BottomPanel, Label1->GetWidth(), AUpgrader->PasswordRequestText());
  SetWideText(Text(upgrader::txEnterPassword));
  UsernameLab->SetWideText(Text(upgrader::txUserName));
  UsernameEdit->SetText(AUpgrader->HTTPUsername);
  PasswordLab->SetWideText(Text(upgrader::txPassword));
  PasswordEdit->SetText("");
  // The layout leaves the labels 77 pixels before their edits, which a
  // longer caption in another language or font outgrows: the edits then
  // start after the widest label and keep their right edge.
  const Integer gap = 4;
  const Integer needed =
      std::max(UsernameLab->GetLeft() + UsernameLab->GetWidth(), PasswordLab->GetLeft() + PasswordLab->GetWidth()) +
      gap;
  for (TEdit* edit : {UsernameEdit, PasswordEdit}) {
    const Integer shift = needed - edit->GetLeft();
    if (shift > 0) edit->SetBounds(edit->GetLeft() + shift, edit->GetTop(), edit->GetWidth() - shift, edit->GetHeight());
  }
  OKBtn->SetWideText(Text(upgrader::txOK));
  CancelBtn->SetWideText(Text(upgrader::txCancel));
}

void TauAutoUpgraderPasswordForm::OKBtnClick(TObject*) {
  if (Upgrader == nullptr) return;
  Upgrader->HTTPUsername = UsernameEdit->GetText();
  Upgrader->HTTPPassword = PasswordEdit->GetText();
}

// ------------------------------------------------------ the user interface

namespace {

class TWindowsUI final : public IauUpgraderUI {
 public:
  TWindowsUI() {
    // Waits on the main thread (for the wizard to be closed, for a run to
    // finish) keep the windows alive.
    // A round handles what is pending, then waits a little for more (a
    // message, a timer, a worker's call: each wakes the display).
    upgrader::SetMessagePump([] {
      Application->ProcessMessages();
      ui::TDisplayBackend& display = ui::DisplayBackend();
      display.Wait(display.Now() + 10);
    });
  }

  int MessageBox(const WideString& Text, const WideString& Caption, UINT Flags) override {
    // A lone CR breaks the line, as the texts expect.
    WideString text = Text;
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == u'\r' && (i + 1 >= text.size() || text[i + 1] != u'\n')) text[i] = u'\n';
    return ::MessageBoxW(0, text.c_str(), Caption.c_str(), Flags);
  }
  std::string ApplicationTitle() override { return Application->GetTitle(); }

  bool AskUpgrade(TauAutoUpgrader* Upgrader, const std::string& UpgradeMsg) override {
    TauAutoUpgraderUpgradeMessageForm* form = MakeWindow(gUpgradeMessageForm);
    std::unique_ptr<TauAutoUpgraderUpgradeMessageForm> owned(form);
    form->Prepare(Upgrader->UpgradeQuestionText(UpgradeMsg));
    return form->ShowModal() == mrYes;
  }
  bool AskPassword(TauAutoUpgrader* Upgrader) override {
    TauAutoUpgraderPasswordForm* form = MakeWindow(gPasswordForm);
    std::unique_ptr<TauAutoUpgraderPasswordForm> owned(form);
    form->Prepare(Upgrader);
    return form->ShowModal() == mrOk;
  }

  void ShowWizard(TauAutoUpgrader* Upgrader) override {
    TauAutoUpgraderWizardForm* form = MakeWindow(gWizardForm);
    form->Prepare(Upgrader);
    form->Show();
  }
  bool WizardExists() override { return gWizardForm != nullptr; }
  void WizardFile(const std::string& FileURL, const WideString& CountText) override {
    if (!gWizardForm) return;
    gWizardForm->FileURL->SetText(FileURL);
    gWizardForm->AllDownloading->SetWideText(CountText);
    gWizardForm->ProgressCurrentFile->SetPosition(0);
  }
  void WizardFileSize(const WideString& SizeText) override {
    if (gWizardForm) gWizardForm->FileSizeLab->SetWideText(SizeText);
  }
  void WizardProgress(Byte FilePercent, Byte TotalPercent, const WideString& RateText,
                      const WideString& TimeLeftText) override {
    if (!gWizardForm) return;
    gWizardForm->ProgressCurrentFile->SetPosition(std::min<Integer>(FilePercent, 100));
    gWizardForm->ProgressAllFiles->SetPosition(std::min<Integer>(TotalPercent, 100));
    gWizardForm->TransferRateLab->SetWideText(RateText);
    gWizardForm->EstimatedTimeLeftLab->SetWideText(TimeLeftText);
  }
  void WizardCompleted(const WideString& NoteText) override {
    if (gWizardForm) gWizardForm->Complete(NoteText);
  }
  void CloseWindows() override {
    // Modal windows end their loops; the wizard may be the one asking,
    // so it goes once the message being handled is done.
    if (gUpgradeMessageForm) gUpgradeMessageForm->SetModalResult(mrCancel);
    if (gPasswordForm) gPasswordForm->SetModalResult(mrCancel);
    if (TauAutoUpgraderWizardForm* wizard = gWizardForm) {
      gWizardForm = nullptr;
      wizard->Hide();
      wizard->Release();
    }
  }
};

}  // namespace

namespace upgrader {

IauUpgraderUI* WindowsUI() {
  static TWindowsUI* ui = new TWindowsUI;
  return ui;
}

TauAutoUpgraderUpgradeMessageForm* UpgradeMessageForm() { return gUpgradeMessageForm; }
TauAutoUpgraderWizardForm* WizardForm() { return gWizardForm; }
TauAutoUpgraderPasswordForm* PasswordForm() { return gPasswordForm; }

// ----------------------------------------------------------------- pictures

void DrawQuestionIcon(TBitmap* Bitmap) {
  Bitmap->SetSize(32, 32);
  TCanvas* c = Bitmap->GetCanvas();
  c->GetBrush()->SetColor(clBtnFace);
  c->FillRect(TRect{0, 0, 32, 32});
  c->GetPen()->SetColor(RGB(0x1B, 0x3F, 0x8B));
  c->GetBrush()->SetColor(RGB(0x2F, 0x6F, 0xD0));
  c->Ellipse(1, 1, 31, 31);
  c->GetBrush()->SetStyle(bsClear);
  c->GetFont()->SetName("Times New Roman");
  c->GetFont()->SetHeight(-24);
  c->GetFont()->SetStyle(TFontStyles{fsBold});
  c->GetFont()->SetColor(clWhite);
  TRect r{1, 1, 31, 31};
  DrawText(c->GetHandle(), "?", 1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void DrawPasswordIcon(TBitmap* Bitmap) {
  Bitmap->SetSize(32, 32);
  TCanvas* c = Bitmap->GetCanvas();
  c->GetBrush()->SetColor(clBtnFace);
  c->FillRect(TRect{0, 0, 32, 32});
  // A padlock: the shackle, then the body with its keyhole.
  c->GetPen()->SetColor(RGB(0x60, 0x60, 0x60));
  c->GetPen()->SetWidth(3);
  c->GetBrush()->SetStyle(bsClear);
  c->Ellipse(9, 3, 24, 22);
  c->GetPen()->SetWidth(1);
  c->GetPen()->SetColor(RGB(0x8A, 0x5A, 0x00));
  c->GetBrush()->SetStyle(bsSolid);
  c->GetBrush()->SetColor(RGB(0xE8, 0xB0, 0x20));
  c->RoundRect(5, 13, 28, 31, 5, 5);
  c->GetPen()->SetColor(RGB(0x40, 0x28, 0x00));
  c->GetBrush()->SetColor(RGB(0x40, 0x28, 0x00));
  c->Ellipse(14, 17, 19, 22);
  c->Rectangle(15, 21, 18, 27);
}

void DrawWizardPicture(TBitmap* Bitmap, Integer Width, Integer Height) {
  Bitmap->SetSize(Width, Height);
  TCanvas* c = Bitmap->GetCanvas();
  // A dark blue sky fading into a lighter ground, one band per line.
  for (Integer y = 0; y < Height; ++y) {
    const int t = static_cast<int>(y * 255 / std::max<Integer>(Height - 1, 1));
    c->GetBrush()->SetColor(RGB(0x10 + t * 0x30 / 255, 0x28 + t * 0x70 / 255, 0x70 + t * 0x70 / 255));
    c->FillRect(TRect{0, y, Width, y + 1});
  }
  // A sheet of paper with a green arrow down into a tray.
  const Integer cx = Width / 2, top = Height / 5;
  c->GetPen()->SetColor(RGB(0xB0, 0xB8, 0xC8));
  c->GetBrush()->SetColor(clWhite);
  c->Rectangle(cx - 28, top, cx + 28, top + 72);
  c->GetPen()->SetColor(RGB(0xC8, 0xD0, 0xDC));
  for (Integer l = 0; l < 5; ++l) {
    c->MoveTo(cx - 20, top + 12 + l * 10);
    c->LineTo(cx + 20, top + 12 + l * 10);
  }
  const Integer ay = top + 50;
  c->GetPen()->SetColor(RGB(0x10, 0x60, 0x20));
  c->GetBrush()->SetColor(RGB(0x30, 0xB0, 0x40));
  c->Polygon({TPoint{cx - 9, ay}, TPoint{cx + 9, ay}, TPoint{cx + 9, ay + 30}, TPoint{cx + 22, ay + 30},
              TPoint{cx, ay + 54}, TPoint{cx - 22, ay + 30}, TPoint{cx - 9, ay + 30}});
  const Integer ty = ay + 62;
  c->GetPen()->SetColor(RGB(0x20, 0x30, 0x50));
  c->GetBrush()->SetColor(RGB(0x50, 0x68, 0x90));
  c->Polygon({TPoint{cx - 40, ty}, TPoint{cx + 40, ty}, TPoint{cx + 34, ty + 22}, TPoint{cx - 34, ty + 22}});
}

}  // namespace upgrader
