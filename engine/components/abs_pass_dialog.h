#pragma once
// TABSPassDialog: the modal dialog that asks for the password of an
// encrypted database file.
//
// UI thread only.

#include "platform/ui/forms.h"
#include "platform/ui/std_controls.h"

class TABSDatabase;

class TABSPassDialog : public TForm {
  VELTO_CLASS(TABSPassDialog, TForm)

 public:
  explicit TABSPassDialog(TComponent* AOwner);

  TLabel* Label1;
  TLabel* lbName;
  TEdit* Pass;
  TButton* OKBtn;
  TButton* CancelBtn;
  // The database whose Password the OK button fills.
  TABSDatabase* Database = nullptr;

 protected:
  void DoShow() override;

 private:
  void OKBtnClick(TObject* Sender);
};

// Asks for the password of Database, showing Name; whether OK was pressed
// (the password is then in Database's Password).
bool ShowPasswordDialog(TABSDatabase* Database, const AnsiString& Name);
