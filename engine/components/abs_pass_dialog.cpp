/*
 * Builds a small modal password prompt in code and runs it for one database. ShowPasswordDialog
 * hands the form the database and the text to show, the OK handler copies the typed text into that
 * database's Password, and the modal result tells the caller which button ended it. Cancel leaves
 * Password as it was.
 */
#include "engine/components/abs_pass_dialog.h"

#include <memory>

#include "engine/components/abs_database.h"
#include "platform/ui/application.h"

TABSPassDialog::TABSPassDialog(TComponent* AOwner) : TForm(AOwner, 0) {
  SetName("ABSPassDialog");
  SetCaption("Database authentication");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetFormClientWidth(216);
  SetClientHeight(118);
  auto label = [this](const char* Name, const char* Caption, Integer Top) {
    auto* l = new TLabel(this);
    l->SetName(Name);
    l->SetParent(this);
    l->SetBounds(8, Top, 200, 13);
    l->SetCaption(Caption);
    return l;
  };
  lbName = label("lbName", "", 8);
  Label1 = label("Label1", "Password:", 28);
  Pass = new TEdit(this);
  Pass->SetName("Pass");
  Pass->SetParent(this);
  Pass->SetBounds(8, 44, 200, 21);
  Pass->PasswordChar = '*';
  Pass->SetText("");
  auto button = [this](const char* Name, const char* Caption, Integer Left, TModalResult Result) {
    auto* b = new TButton(this);
    b->SetName(Name);
    b->SetParent(this);
    // OK spans 52 to 127 and Cancel 133 to 208, so the pair ends flush with the edit above (8 +
    // 200).
    b->SetBounds(Left, 84, 75, 25);
    b->SetCaption(Caption);
    b->ModalResult = Result;
    return b;
  };
  OKBtn = button("OKBtn", "OK", 52, mrOk);
  OKBtn->Default = true;
  OKBtn->OnClick = [this](TObject* Sender) { OKBtnClick(Sender); };
  CancelBtn = button("CancelBtn", "Cancel", 133, mrCancel);
  CancelBtn->Cancel = true;
}

void TABSPassDialog::DoShow() {
  inherited::DoShow();
  SetActiveControl(Pass);
}

void TABSPassDialog::OKBtnClick(TObject*) {
  if (Database != nullptr) Database->Password = Pass->GetText();
}

bool ShowPasswordDialog(TABSDatabase* Database, const AnsiString& Name) {
  // Application owns the form, but the unique_ptr frees it on return; otherwise each prompt would
  // live on until Application goes.
  std::unique_ptr<TABSPassDialog> dlg(new TABSPassDialog(Application));
  dlg->Pass->SetText("");
  dlg->Database = Database;
  dlg->lbName->SetCaption(Name);
  return dlg->ShowModal() == mrOk;
}
