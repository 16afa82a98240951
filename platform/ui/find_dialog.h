#pragma once
// `TFindDialog`: the small window in which the user types a text to find
// and chooses how; the program searches in OnFind.
//
// Execute shows the window without blocking (it stays on top of the
// program's windows) and answers True. The window has the text field,
// "Whole word only" and "Match case" boxes, an Up/Down direction and the
// buttons "Find Next" (the default button, usable once there is text) and
// "Cancel". Find Next (or Enter) copies the text into FindText and the
// choices into Options (frFindNext, frDown, frWholeWord, frMatchCase) and
// fires OnFind; Cancel, Escape or closing the window hides it and fires
// OnClose. The frHide... options hide a choice, the frDisable... ones grey
// it out. The window's texts are ours.
//
// UI thread only.

#include <memory>

#include "platform/ui/forms.h"

VELTO_ENUM(TFindOption, uint8_t, frDown, frFindNext, frHideMatchCase, frHideWholeWord, frHideUpDown, frMatchCase,
           frDisableMatchCase, frDisableUpDown, frDisableWholeWord, frReplace, frReplaceAll, frWholeWord, frShowHelp)
using TFindOptions = TSet<TFindOption>;

class TEdit;
class TCheckBox;
class TButton;
class TRadioButton;
class TGroupBox;

class TFindDialog : public TComponent {
  VELTO_CLASS(TFindDialog, TComponent)
 public:
  explicit TFindDialog(TComponent* AOwner);
  ~TFindDialog() override;
  bool Execute();
  void CloseDialog();
  const AnsiString& GetFindText() const { return FFindText; }
  void SetFindText(const AnsiString& Value);
  TFindOptions Options{frDown};
  // Where the window goes on the screen (-1: centred on the screen).
  Integer Left = -1, Top = -1;
  TNotifyEvent OnFind;
  TNotifyEvent OnClose;
  TNotifyEvent OnShow;
  // The window while it exists (tests drive it).
  TForm* GetForm() const { return FForm; }

  static void DescribeClass(TClassBuilder<TFindDialog>& c);

 protected:
  virtual void Find();
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void BuildForm();
  void FindNextClick(TObject*);
  void CancelClick(TObject*);
  void TextChange(TObject*);
  void FormClose(TObject*, TCloseAction& Action);
  AnsiString FFindText;
  TForm* FForm = nullptr;
  TEdit* FEdit = nullptr;
  TCheckBox* FWholeWord = nullptr;
  TCheckBox* FMatchCase = nullptr;
  TGroupBox* FDirection = nullptr;
  TRadioButton* FUp = nullptr;
  TRadioButton* FDown = nullptr;
  TButton* FFindNext = nullptr;
  TButton* FCancel = nullptr;
};
