/*
 * Builds its window on the first Execute and keeps it: closing only hides the form, so a later
 * Execute shows the same controls again. Execute loads FFindText and Options into the controls,
 * and FindNextClick copies the controls back before Find fires OnFind. Between those two points,
 * edits live only in the controls and the program does not see them.
 */
#include "platform/ui/find_dialog.h"

#include "platform/ui/group_boxes.h"
#include "platform/ui/std_controls.h"

TFindDialog::TFindDialog(TComponent* AOwner) : TComponent(AOwner) {}

// BuildForm gives the form no owner, so it is freed here. Before the first Execute the pointer is
// null and the delete does nothing.
TFindDialog::~TFindDialog() { delete FForm; }

void TFindDialog::DescribeClass(TClassBuilder<TFindDialog>& c) {
  c.Property("FindText", &TFindDialog::GetFindText, &TFindDialog::SetFindText);
  c.Property("Options", &TFindDialog::Options).Default(TFindOptions{frDown});
  c.Property("OnClose", &TFindDialog::OnClose);
  c.Property("OnFind", &TFindDialog::OnFind);
  c.Property("OnShow", &TFindDialog::OnShow);
}

void TFindDialog::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // If the form is destroyed by someone else, forgetting it keeps the destructor from deleting it
  // twice and lets the next Execute build a new one.
  if (Operation == opRemove && AComponent == FForm) FForm = nullptr;
}

void TFindDialog::SetFindText(const AnsiString& Value) {
  FFindText = Value;
  // Before BuildForm has run there is no edit; the stored value reaches it when Execute loads the
  // controls.
  if (FEdit) FEdit->SetText(Value);
}

void TFindDialog::BuildForm() {
  FForm = new TForm(nullptr, 0);
  FForm->FreeNotification(this);
  FForm->SetCaption("Find");
  FForm->SetBorderStyle(bsDialog);
  FForm->SetBorderIcons(TBorderIcons{biSystemMenu});
  FForm->SetFormStyle(fsStayOnTop);
  FForm->SetFormClientWidth(350);
  FForm->SetFormClientHeight(92);
  FForm->OnClose = TCloseEvent(this, &TFindDialog::FormClose);
  auto* label = new TLabel(FForm);
  label->SetParent(FForm);
  label->SetBounds(8, 12, 60, 17);
  label->SetCaption("Fi&nd what:");
  FEdit = new TEdit(FForm);
  FEdit->SetParent(FForm);
  FEdit->SetBounds(70, 8, 185, 21);
  FEdit->OnChange = TNotifyEvent(this, &TFindDialog::TextChange);
  label->FocusControl = FEdit;
  FWholeWord = new TCheckBox(FForm);
  FWholeWord->SetParent(FForm);
  FWholeWord->SetBounds(8, 44, 140, 17);
  FWholeWord->SetCaption("Match &whole word only");
  FMatchCase = new TCheckBox(FForm);
  FMatchCase->SetParent(FForm);
  FMatchCase->SetBounds(8, 66, 140, 17);
  FMatchCase->SetCaption("Match &case");
  FDirection = new TGroupBox(FForm);
  FDirection->SetParent(FForm);
  FDirection->SetBounds(150, 38, 106, 46);
  FDirection->SetCaption("Direction");
  FUp = new TRadioButton(FForm);
  // The form owns both radio buttons, but the group box is their parent. Checking one therefore
  // clears the other, and hiding FDirection hides the pair.
  FUp->SetParent(FDirection);
  FUp->SetBounds(8, 20, 42, 17);
  FUp->SetCaption("&Up");
  FDown = new TRadioButton(FForm);
  FDown->SetParent(FDirection);
  FDown->SetBounds(52, 20, 50, 17);
  FDown->SetCaption("&Down");
  FFindNext = new TButton(FForm);
  FFindNext->SetParent(FForm);
  FFindNext->SetBounds(266, 8, 75, 23);
  FFindNext->SetCaption("&Find Next");
  FFindNext->Default = true;
  FFindNext->OnClick = TNotifyEvent(this, &TFindDialog::FindNextClick);
  FCancel = new TButton(FForm);
  FCancel->SetParent(FForm);
  FCancel->SetBounds(266, 38, 75, 23);
  FCancel->SetCaption("Cancel");
  FCancel->Cancel = true;
  FCancel->OnClick = TNotifyEvent(this, &TFindDialog::CancelClick);
}

bool TFindDialog::Execute() {
  if (!FForm) BuildForm();
  FEdit->SetText(FFindText);
  FWholeWord->SetChecked(Options.Contains(frWholeWord));
  FMatchCase->SetChecked(Options.Contains(frMatchCase));
  (Options.Contains(frDown) ? FDown : FUp)->SetChecked(true);
  FWholeWord->SetVisible(!Options.Contains(frHideWholeWord));
  FMatchCase->SetVisible(!Options.Contains(frHideMatchCase));
  FDirection->SetVisible(!Options.Contains(frHideUpDown));
  FWholeWord->SetEnabled(!Options.Contains(frDisableWholeWord));
  FMatchCase->SetEnabled(!Options.Contains(frDisableMatchCase));
  FUp->SetEnabled(!Options.Contains(frDisableUpDown));
  FDown->SetEnabled(!Options.Contains(frDisableUpDown));
  FFindNext->SetEnabled(!FFindText.empty());
  // Both coordinates must be set: Left = 200 with Top = -1 still centres the window.
  if (Left >= 0 && Top >= 0) {
    FForm->SetLeft(Left);
    FForm->SetTop(Top);
  } else {
    FForm->SetPosition(poScreenCenter);
  }
  FForm->Show();
  // Focus can only go to a visible window, so this follows Show. Selecting the old text lets
  // typing replace it.
  FEdit->SetFocus();
  FEdit->SelectAll();
  if (OnShow) OnShow(this);
  return true;
}

void TFindDialog::CloseDialog() {
  // The visibility test keeps OnClose from firing for a window that is already hidden.
  if (FForm && FForm->GetVisible()) FForm->Close();
}

void TFindDialog::TextChange(TObject*) { FFindNext->SetEnabled(!FEdit->GetText().empty()); }

void TFindDialog::Find() {
  if (OnFind) OnFind(this);
}

void TFindDialog::FindNextClick(TObject*) {
  if (FEdit->GetText().empty()) return;
  FFindText = FEdit->GetText();
  Options.Include(frFindNext);
  // Excluding matters as much as including, since the flags of the previous find are still there.
  // From {frDown}, choosing Up and Match case gives {frFindNext, frMatchCase}; the hide and
  // disable flags stay untouched.
  auto set = [this](TFindOption O, bool On) {
    if (On) Options.Include(O);
    else Options.Exclude(O);
  };
  set(frDown, FDown->GetChecked());
  set(frWholeWord, FWholeWord->GetChecked());
  set(frMatchCase, FMatchCase->GetChecked());
  Find();
}

void TFindDialog::CancelClick(TObject*) { CloseDialog(); }

void TFindDialog::FormClose(TObject*, TCloseAction& Action) {
  // Hiding keeps the form for the next Execute. frFindNext goes before OnClose fires, so the
  // handler already sees it cleared.
  Action = caHide;
  Options.Exclude(frFindNext);
  if (OnClose) OnClose(this);
}
