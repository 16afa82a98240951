#include "app/startup.h"

#include <string>

#include "app/filter_window.h"
#include "app/football_module.h"
#include "app/hockey_module.h"
#include "app/main_window.h"
#include "app/match_info_window.h"
#include "app/nba_module.h"
#include "app/splash_screen.h"
#include "controls/base/jv_controls_base.h"
#include "controls/widgets/jv_db_grid.h"
#include "controls/widgets/jv_db_rich_edit.h"
#include "controls/widgets/jv_image.h"
#include "controls/widgets/jv_image_list.h"
#include "controls/widgets/outlook_bar.h"
#include "engine/components/abs_register.h"
#include "memtable/mem_register.h"
#include "platform/classes/form_reader.h"
#include "platform/db/db_register.h"
#include "platform/os/resources.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grids.h"
#include "platform/ui/menus.h"
#include "unicode/tnt_db_ctrls.h"
#include "upgrader/auto_upgrader.h"

namespace app {

namespace {

// The windows and modules whose form resources the program carries (type
// "FORM", named by class).
const char* const kForms[] = {"Tsplashscreen", "Tfotbalvysledky", "TDM_hokej", "Tdm_nba",
                              "TForm1",        "TForm2",          "TForm3"};

void RegisterFormResources() {
  for (const char* name : kForms) {
    HRSRC r = FindResourceA(HInstance, name, "FORM");
    if (r == nullptr) throw Exception(std::string("The program carries no form resource for ") + name);
    const char* text = static_cast<const char*>(LockResource(LoadResource(HInstance, r)));
    RegisterFormResource(name, std::string(text, SizeofResource(HInstance, r)));
  }
}

}  // namespace

void StartModules() {
  static bool started = false;
  if (started) return;
  RegisterUiClasses();
  RegisterMenuClasses();
  db::RegisterDbClasses();
  RegisterDBControlClasses();
  RegisterDBGridClasses();
  engine_components::RegisterComponentClasses();
  memtable::RegisterMemTableClasses();
  RegisterControlsBaseClasses();
  RegisterJvDBGridClasses();
  RegisterJvImageClasses();
  RegisterJvImageListClasses();
  RegisterJvDBRichEditClasses();
  RegisterOutlookBarClasses();
  RegisterTntDBCtrlsClasses();
  RegisterClass(TauAutoUpgrader::StaticClass());
  RegisterClasses({Tsplashscreen::StaticClass(), Tfotbalvysledky::StaticClass(), TDM_hokej::StaticClass(),
                   Tdm_nba::StaticClass(), TForm1::StaticClass(), TForm2::StaticClass(), TForm3::StaticClass()});
  RegisterFormResources();
  started = true;
}

void StartApplication(const std::function<void(TComponent*)>& AfterCreate) {
  auto created = [&](TComponent* C) {
    if (AfterCreate) AfterCreate(C);
  };
  splashscreen = TCustomForm::Create<Tsplashscreen>(Application);
  splashscreen->Show();
  created(splashscreen);
  Application->Initialize();
  splashscreen->Update();
  // The window is on the screen from here: its 3,000 ms count from now,
  // not from when its resource was read (making the window and its first
  // painting take a good part of a second on a real display).
  splashscreen->Timer1->SetEnabled(false);
  splashscreen->Timer1->SetEnabled(true);
  Application->CreateForm(fotbalvysledky);
  created(fotbalvysledky);
  Application->CreateForm(DM_hokej);
  created(DM_hokej);
  Application->CreateForm(dm_nba);
  created(dm_nba);
  Application->CreateForm(Form1);
  created(Form1);
  Application->CreateForm(Form2);
  created(Form2);
  Application->CreateForm(Form3);
  created(Form3);
  // Waiting for the next message between passes keeps the loop from
  // spinning; the splash timer's message ends the wait.
  for (;;) {
    Application->ProcessMessages();
    if (splashscreen->CloseQuery()) break;
    Application->HandleMessage();
  }
  splashscreen->Hide();
}

int RunProgram() {
  try {
    StartModules();
    StartApplication();
  } catch (const std::exception& e) {
    Application->ShowException(e);
    return 1;
  }
  Application->Run();
  return 0;
}

}  // namespace app
