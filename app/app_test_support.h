#pragma once
// Test support for the application: the program's start-up on the headless
// back end in a scratch folder holding database files, and the freeing of
// everything start-up made, so that each test starts from nothing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/filter_window.h"
#include "app/football_module.h"
#include "app/hockey_module.h"
#include "app/main_window.h"
#include "app/match_info_window.h"
#include "app/nba_module.h"
#include "app/splash_screen.h"
#include "app/startup.h"
#include "platform/os/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/headless_backend.h"
#include "tools/sample_data/sample_data.h"

namespace app_test {

namespace fs = std::filesystem;

// The generated sample files (the build's pristine copies).
inline const char* const kDatabaseFiles[] = {sample_data::ArticlesFile, sample_data::FootballFile,
                                             sample_data::HockeyFile, sample_data::NbaFile};

// The sample rows the generated files hold.
inline const sample_data::TSampleData& SampleRows() {
  static const sample_data::TSampleData d = sample_data::BuildSampleData();
  return d;
}

// Each test runs start-up in a scratch folder of its own (the working
// folder meanwhile), with the program's message boxes answered and noted.
class TAppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::UseHeadlessBackend();
    Application->ResetForTesting();
    app::StartModules();
    FOldDir = fs::current_path();
    fs::current_path(FDir.Path);
    FOldResponder = ui::SetDialogResponder([this](const ui::TDialogRequest& r) {
      Messages.push_back(r.Text);
      return r.DefaultButton;
    });
  }
  void TearDown() override {
    FreeEverything();
    ui::SetDialogResponder(FOldResponder);
    fs::current_path(FOldDir);
  }

  // The generated files, copied into the working folder.
  void CopySampleFiles() {
    for (const char* f : kDatabaseFiles)
      fs::copy_file(fs::path(VELTO_SAMPLE_DIR) / f, fs::path(FDir.Path) / f, fs::copy_options::overwrite_existing);
  }
  std::string PathOf(const char* File) const { return FDir / File; }

  // Everything start-up made, freed as the application would at its end.
  static void FreeEverything() {
    TComponent* made[] = {Form3, Form2, Form1, dm_nba, DM_hokej, fotbalvysledky, splashscreen};
    for (TComponent* c : made) delete c;
    Form3 = nullptr, Form2 = nullptr, Form1 = nullptr, dm_nba = nullptr, DM_hokej = nullptr,
    fotbalvysledky = nullptr, splashscreen = nullptr;
    Application->ResetForTesting();
  }

  std::vector<std::string> Messages;  // texts of the message boxes shown

 private:
  os_test::TScratchDir FDir;
  fs::path FOldDir;
  ui::TDialogResponder FOldResponder;
};

}  // namespace app_test
