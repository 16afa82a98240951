// The built program itself (not a test double) on a real X display (an
// Xvfb of the test's own) over the generated files: the splash window
// appears, then the main window, found by their captions as another
// program sees them; both are saved as pictures for a person to look at,
// and closing the main window ends the program cleanly. Clicks on the
// main window's tabs show each page, and a season chosen on the table page
// its league table: each shot equals what the same window draws headless.
// Without one of its database files the program shows the engine's
// message and ends.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/app_test_support.h"
#include "app/program_run_test_support.h"
#include "app/x11_windows_test_support.h"
#include "controls/base/util/file_version_info.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/test_display.h"

using namespace app_test;

namespace {

// A scratch folder holding the generated files (less the ones named).
class TProgramFolder {
 public:
  explicit TProgramFolder(const std::vector<std::string>& Without = {}) {
    for (const char* f : kDatabaseFiles)
      if (std::find(Without.begin(), Without.end(), f) == Without.end())
        fs::copy_file(fs::path(VELTO_SAMPLE_DIR) / f, fs::path(FDir.Path) / f);
  }
  const std::string& Path() const { return FDir.Path; }

 private:
  os_test::TScratchDir FDir;
};

// An Xvfb of the test's own and a connection to it; Why() tells what is
// missing when it cannot be had.
class TRealDisplay {
 public:
  explicit TRealDisplay(const char* Screen) : FDisplay(true, Screen) {
    if (FDisplay.Ok()) FX = std::make_unique<TX11Session>();
  }
  bool Ok() const { return FX && FX->Ok(); }
  const char* Why() const { return FDisplay.Ok() ? "no Xlib to look at the display with" : "no Xvfb"; }
  TX11Session& X() { return *FX; }

 private:
  ui_test::TTestDisplay FDisplay;
  std::unique_ptr<TX11Session> FX;
};

const char* const kMainCaption = "V E L T O si (program pro pomoc se s\xC3\xA1zen\xC3\xADm)";

TEST(Program, ShowsTheSplashAndThenTheMainWindowOnARealDisplay) {
  TRealDisplay display("1280x800x24");
  if (!display.Ok()) GTEST_SKIP() << display.Why();
  TX11Session& x = display.X();
  TProgramFolder folder;
  // The splash's timer starts before the window is on the screen, and a
  // busy machine may take its time showing it: the 3,000 ms are measured
  // from the start of the program, which comes before both.
  const auto started = Clock::now();
  TProgramRun program(folder.Path());
  ASSERT_TRUE(program.Started());

  TXWindow splash, main;
  ASSERT_TRUE(WaitForWindow(x, "splashscreen", 20, splash)) << program.Output();
  EXPECT_EQ(splash.Width, 539);
  EXPECT_EQ(splash.Height, 425);
  // The picture when the scrolling text has come up to the middle.
  std::this_thread::sleep_for(std::chrono::milliseconds(1800));
  EXPECT_TRUE(x.SaveScreenPng(Screenshot("splash.png"), &splash));

  ASSERT_TRUE(WaitForWindow(x, kMainCaption, 30, main)) << program.Output();
  const double held = std::chrono::duration<double>(Clock::now() - started).count();
  EXPECT_GE(held, 3.0) << "the main window comes once the splash has been up 3,000 ms";
  TXWindow stillThere;
  EXPECT_FALSE(x.FindViewableWindow("splashscreen", stillThere)) << "the splash is hidden by then";
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_TRUE(x.SaveScreenPng(Screenshot("main.png"), &main));

  ASSERT_TRUE(x.RequestClose(main));
  EXPECT_EQ(program.WaitForExit(20), 0) << program.Output();
}

TEST(Program, WithoutADatabaseFileShowsTheEnginesMessageAndEnds) {
  TRealDisplay display("1024x768x24");
  if (!display.Ok()) GTEST_SKIP() << display.Why();
  TX11Session& x = display.X();
  TProgramFolder folder({sample_data::HockeyFile});
  TProgramRun program(folder.Path());
  ASSERT_TRUE(program.Started());
  // The message box bears the program's name.
  TXWindow box;
  ASSERT_TRUE(WaitForWindow(x, "velto", 20, box)) << program.Output();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(x.SaveScreenPng(Screenshot("missing_file.png")));
  TXWindow main;
  EXPECT_FALSE(x.FindViewableWindow(kMainCaption, main));
  ASSERT_TRUE(x.RequestClose(box));
  EXPECT_EQ(program.WaitForExit(20), 1) << program.Output();
}

// Where the real window's pixels are compared with the headless ones: the
// same drawing code and fonts draw both, so only the pointer's hot spots
// and the focus may differ.
constexpr int kTolerance = 8;
constexpr int kMaxDifferentPixels = 600;

class ProgramPages : public TAppFixture {
 protected:
  // A point of a control, in the coordinates of the real window, which
  // shows the menu bar above the client area.
  static TPoint InWindow(TControl* C, TPoint P) {
    TPoint screen = C->ClientToScreen(P);
    ScreenToClient(Form1->GetHandle(), &screen);
    return {screen.X, screen.Y + GetSystemMetrics(SM_CYMENU)};
  }
  static TPoint TabCentre(Integer Page) {
    const TRect r = Form1->JvPageControl1->TabRect(Page);
    return InWindow(Form1->JvPageControl1, {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
  }
};

TEST_F(ProgramPages, ShowsEachPageAndTheLeagueTableOfSeasonTwo) {
  // The window headless, for where to click and what each page shows.
  StartAndShow();
  ui::HeadlessBackend()->SetScreenSize({1280, 800});
  const std::string headless = std::string(VELTO_SCREENSHOT_DIR) + "/headless";
  fs::create_directories(headless);

  TRealDisplay display("1280x800x24");
  if (!display.Ok()) GTEST_SKIP() << display.Why();
  TX11Session& x = display.X();
  TProgramFolder folder;
  TProgramRun program(folder.Path());
  ASSERT_TRUE(program.Started());
  TXWindow main;
  ASSERT_TRUE(WaitForWindow(x, kMainCaption, 30, main)) << program.Output();
  // The client area below the menu bar, as shot from the screen.
  TXWindow client = main;
  client.Y += GetSystemMetrics(SM_CYMENU);
  client.Height -= GetSystemMetrics(SM_CYMENU);

  auto shoot = [&](const std::string& Name) {
    const std::string real = Screenshot((Name + ".png").c_str()), drawn = headless + "/" + Name + ".png";
    Application->ProcessMessages();
    ASSERT_TRUE(ui::SaveWindowToPng(Form1->GetHandle(), drawn, true));
    // The real window draws when its messages reach it: wait until it
    // shows what the headless one does.
    std::string report;
    bool same = false;
    for (int i = 0; i < 40 && !same; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ASSERT_TRUE(x.SaveScreenPng(real, &client));
      same = ui::ComparePngFiles(real, drawn, kTolerance, kMaxDifferentPixels, &report);
    }
    EXPECT_TRUE(same) << Name << ": " << report;
  };

  const char* names[] = {"page1_clanek", "page2_vyber_clanku", "page3_fotbal", "page4_hokej", "page5_nba",
                         "page6_tabulka"};
  for (Integer page = 0; page < Form1->JvPageControl1->GetPageCount(); ++page) {
    SCOPED_TRACE(names[page]);
    const TPoint tab = TabCentre(page);
    ASSERT_TRUE(x.Click(main, tab.X, tab.Y));
    ui::Click(Form1->JvPageControl1, Form1->JvPageControl1->TabRect(page).Left + 4,
              Form1->JvPageControl1->TabRect(page).Top + 4);
    ASSERT_EQ(Form1->JvPageControl1->GetActivePageIndex(), page);
    shoot(names[page]);
  }

  // The table page's lookup box: dropped down, season 2 clicked in its list.
  TDBLookupComboBox* box = Form1->DBLookupComboBox4;
  const TPoint button = InWindow(box, {box->GetWidth() - 8, box->GetHeight() / 2});
  ASSERT_TRUE(x.Click(main, button.X, button.Y));
  ui::Click(box, box->GetWidth() - 8, box->GetHeight() / 2);
  ASSERT_TRUE(box->GetListVisible());
  TDataSet* list = box->ListDataSet();
  Integer row = 0;
  for (list->First(); !list->Eof() && list->FieldByName("idrocnik")->GetAsInteger() != 2; list->Next()) ++row;
  TPopupDataList* popup = box->GetDropDownList();
  const TPoint item = InWindow(popup, {20, row * popup->RowHeight() + popup->RowHeight() / 2});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(x.Click(main, item.X, item.Y));
  ui::Click(popup, 20, row * popup->RowHeight() + popup->RowHeight() / 2);
  ASSERT_EQ(box->GetKeyValue().AsInteger(), 2);
  ASSERT_EQ(fotbalvysledky->zrkMemTable1->RecordCount(),
            static_cast<Integer>(SampleRows().Football.Seasons.at(1).Teams.size()));
  shoot("league_table_season2");

  ASSERT_TRUE(x.RequestClose(main));
  EXPECT_EQ(program.WaitForExit(20), 0) << program.Output();
}

// The version resource the build links into the program: the file version
// that the main window's caption shows, in its four parts.
TEST(Program, CarriesItsFileVersion) {
  TJclFileVersionInfo info(VELTO_EXE);
  EXPECT_EQ(info.BinFileVersion(), std::string(VELTO_VERSION) + ".0");
}

}  // namespace
