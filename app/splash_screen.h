#pragma once
// The splash window: shown while the data modules open their files and the
// main window is built, and again as the window about the program. It
// refuses to close until its timer has fired once, 3,000 ms after it was
// made; nothing starts the timer again.

#include "controls/base/jv_scroll_text.h"
#include "controls/widgets/jv_image.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/std_controls.h"
#include "platform/ui/timer.h"

class Tsplashscreen : public TForm {
  VELTO_CLASS(Tsplashscreen, TForm)
 public:
  using TForm::TForm;

  TPanel* Panel1 = nullptr;
  TLabel* Label3 = nullptr;
  TJvImage* JvImage1 = nullptr;
  TJvImage* JvImage2 = nullptr;
  TJvScrollText* JvScrollText1 = nullptr;
  TTimer* Timer1 = nullptr;

  void Timer1Timer(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);

  static void DescribeClass(TClassBuilder<Tsplashscreen>& c) {
    c.Field("Panel1", &Tsplashscreen::Panel1);
    c.Field("Label3", &Tsplashscreen::Label3);
    c.Field("JvImage1", &Tsplashscreen::JvImage1);
    c.Field("JvImage2", &Tsplashscreen::JvImage2);
    c.Field("JvScrollText1", &Tsplashscreen::JvScrollText1);
    c.Field("Timer1", &Tsplashscreen::Timer1);
    c.Method("Timer1Timer", &Tsplashscreen::Timer1Timer);
    c.Method("FormCloseQuery", &Tsplashscreen::FormCloseQuery);
  }
};

extern Tsplashscreen* splashscreen;
