// Start-up on the headless back end and its virtual clock: the splash
// window's 3,000 ms, the order of creation, and a database file that
// cannot be opened.

#include "app/startup.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/app_test_support.h"
#include "platform/os/system_time.h"

using namespace app_test;

namespace {

class Startup : public TAppFixture {
 protected:
  void SetUp() override {
    TAppFixture::SetUp();
    CopySampleFiles();
  }
};

TEST_F(Startup, CreatesTheModulesAndWindowsInOrderWhileTheSplashShows) {
  std::vector<std::string> order;
  app::StartApplication([&](TComponent* c) {
    order.push_back(c->GetName());
    EXPECT_TRUE(splashscreen->GetVisible()) << "the splash shows while " << c->GetName() << " is made";
  });
  EXPECT_EQ(order, (std::vector<std::string>{"splashscreen", "fotbalvysledky", "DM_hokej", "dm_nba", "Form1", "Form2",
                                             "Form3"}));
  EXPECT_EQ(Application->GetMainForm(), Form1) << "the first real form, not the splash or a module";
  EXPECT_EQ(splashscreen->GetOwner(), Application);
  EXPECT_FALSE(splashscreen->GetVisible()) << "hidden after start-up, not freed";
  EXPECT_FALSE(Form1->GetVisible()) << "the main window shows when the loop runs";
  EXPECT_EQ(splashscreen->GetCaption(), "splashscreen");
}

TEST_F(Startup, TheMainWindowComesAfterTheSplashHasShownThreeSeconds) {
  const uint64_t start = GetTickCount64();
  app::StartApplication();
  EXPECT_EQ(GetTickCount64() - start, 3000u) << "fast modules: the splash still stays 3,000 ms";
  EXPECT_FALSE(Form1->GetVisible());

  // The loop shows the main window; closing it ends the loop.
  bool shown = false;
  TTimer closer(nullptr);
  closer.SetInterval(100);
  closer.SetOnTimer([&](TObject*) {
    shown = Form1->GetVisible();
    Form1->Close();
  });
  Application->Run();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(Application->GetTerminated());
}

TEST_F(Startup, SlowModulesEndTheSplashRightAfterTheLastWindow) {
  const uint64_t start = GetTickCount64();
  app::StartApplication([](TComponent*) { ui::HeadlessBackend()->Advance(700); });
  EXPECT_EQ(GetTickCount64() - start, 7u * 700) << "no wait once the 3,000 ms have passed";
  EXPECT_FALSE(splashscreen->GetVisible());
}

// However long the window took to make and show, the user sees it for
// 3,000 ms; and its scrolling text leaves the tool bar's hints their pause.
TEST_F(Startup, TheSplashCountsItsThreeSecondsFromItsFirstPainting) {
  const uint64_t start = GetTickCount64();
  app::StartApplication([&](TComponent* c) {
    if (c == splashscreen) ui::HeadlessBackend()->Advance(1000);  // a slow display
  });
  EXPECT_EQ(GetTickCount64() - start, 1000u + 3000u);
  EXPECT_EQ(Application->HintPause, 500);
  EXPECT_EQ(splashscreen->JvScrollText1->GetDelay(), 50u);
  EXPECT_EQ(splashscreen->JvScrollText1->GetScrollPixels(), 1);
}

TEST_F(Startup, TheSplashRefusesToCloseUntilItsTimeIsUp) {
  app::StartApplication([](TComponent* c) {
    if (c != fotbalvysledky) return;
    splashscreen->Close();
    EXPECT_TRUE(splashscreen->GetVisible()) << "closing it during the first 3,000 ms does nothing";
    PostMessage(splashscreen->GetHandle(), WM_CLOSE, 0, 0);
  });
  EXPECT_FALSE(splashscreen->GetVisible());
  // "O programu" shows it again; now it closes at once.
  splashscreen->SetVisible(true);
  EXPECT_TRUE(splashscreen->JvScrollText1->GetActive());
  splashscreen->Close();
  EXPECT_FALSE(splashscreen->GetVisible());
}

TEST_F(Startup, AMissingOrDamagedDatabaseFileStopsStartUpWithTheEnginesMessage) {
  struct Case {
    const char* File;
    bool Damage;  // garbage in place of the file (else: no file)
  } cases[] = {{sample_data::HockeyFile, false}, {sample_data::ArticlesFile, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    CopySampleFiles();
    if (c.Damage) {
      std::ofstream(PathOf(c.File), std::ios::trunc) << std::string(5000, 'x');
    } else {
      fs::remove(PathOf(c.File));
    }
    std::string engineMessage;
    try {
      app::StartApplication();
    } catch (const Exception& e) {
      engineMessage = e.Message;
    }
    EXPECT_NE(engineMessage, "");
    FreeEverything();
    Messages.clear();
    EXPECT_EQ(app::RunProgram(), 1);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].rfind(engineMessage, 0), 0u) << Messages[0] << " / " << engineMessage;
    FreeEverything();
  }
}

}  // namespace
