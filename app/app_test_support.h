#pragma once
// Test support for the application: the program's start-up on the headless
// back end in a scratch folder holding database files, and the freeing of
// everything start-up made, so that each test starts from nothing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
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
#include "platform/ui/synthetic_input.h"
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
    // The program's own file, with the version resource its caption shows.
    Application->ExeName = VELTO_EXE;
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

  // Start-up over the sample files (the football file of Football when
  // given), and the main window shown as the message loop shows it.
  void StartAndShow(const sample_data::TResults* Football = nullptr) {
    CopySampleFiles();
    if (Football) sample_data::WriteResultsDatabase(*Football, FDir.Path, sample_data::FootballFile, false);
    app::StartApplication();
    Form1->Show();
    Application->ProcessMessages();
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

  // Chooses the list record whose key is Key in a lookup box as a user
  // does: the list dropped down with a click on the box, Home, Down to the
  // record, Enter.
  static void ChooseInLookup(TDBLookupComboBox* Box, Integer Key) {
    TDataSet* list = Box->ListDataSet();
    int downs = 0;
    for (list->First(); !list->Eof() && list->FieldByName(Box->GetKeyField())->GetAsInteger() != Key; list->Next())
      ++downs;
    ASSERT_FALSE(list->Eof()) << "key " << Key << " is in the list of " << Box->GetName();
    ui::Click(Box, Box->GetWidth() - 8, Box->GetHeight() / 2);
    ASSERT_TRUE(Box->GetListVisible());
    ui::PressKey(VK_HOME);
    for (int i = 0; i < downs; ++i) ui::PressKey(VK_DOWN);
    ui::PressKey(VK_RETURN);
    EXPECT_FALSE(Box->GetListVisible());
  }

 private:
  os_test::TScratchDir FDir;
  // What the program puts in the temporary folder (the upgrader's private
  // folder) goes with the test's folder.
  os_test::TTempDirSetting FTmp{FDir.Path};
  fs::path FOldDir;
  ui::TDialogResponder FOldResponder;
};

// A football league of a test's own (league 1, "Liga"): teams 1..N by
// name, then seasons and matches in the order added.
class TFixtureLeague {
 public:
  explicit TFixtureLeague(const std::vector<std::string>& Teams) {
    R.Leagues = {{1, "Liga"}};
    for (const std::string& t : Teams) R.Teams.push_back({static_cast<Integer>(R.Teams.size() + 1), t});
  }
  void Season(Integer Id, const std::string& Name, const std::vector<Integer>& Teams) {
    R.Seasons.push_back({Id, 1, Name, Teams});
  }
  // A match; a score left out is null (a match not played has neither).
  void Match(Integer Season, SmallInt Round, Integer Home, Integer Away, std::optional<SmallInt> HomeGoals,
             std::optional<SmallInt> AwayGoals) {
    sample_data::TMatch m;
    m.Id = static_cast<Integer>(R.Matches.size() + 1);
    m.Season = Season;
    m.Round = Round;
    m.Home = Home, m.Away = Away;
    m.HomeGoals = HomeGoals, m.AwayGoals = AwayGoals;
    m.Date = {2005, 3, static_cast<Word>(1 + m.Id % 28)};
    R.Matches.push_back(m);
  }
  sample_data::TResults R;
};

}  // namespace app_test
