#pragma once
// The filter window: an empty tool window that "Aktivace filtrů" shows.

#include "platform/ui/forms.h"

class TForm2 : public TForm {
  VELTO_CLASS(TForm2, TForm)
 public:
  using TForm::TForm;
};

extern TForm2* Form2;
