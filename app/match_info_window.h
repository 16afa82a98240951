#pragma once
// The match-information window: the report of the football results grid's
// current match, which it follows while open, and a button that closes it.

#include "platform/ui/forms.h"
#include "platform/ui/std_controls.h"
#include "unicode/tnt_db_ctrls.h"

class TForm3 : public TForm {
  VELTO_CLASS(TForm3, TForm)
 public:
  using TForm::TForm;

  TTntDBRichEdit* TntDBRichEdit1 = nullptr;
  TButton* Button1 = nullptr;

  void Button1Click(TObject* Sender);

  static void DescribeClass(TClassBuilder<TForm3>& c) {
    c.Field("TntDBRichEdit1", &TForm3::TntDBRichEdit1);
    c.Field("Button1", &TForm3::Button1);
    c.Method("Button1Click", &TForm3::Button1Click);
  }
};

extern TForm3* Form3;
