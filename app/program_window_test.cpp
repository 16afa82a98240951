// The built program itself (not a test double) on a real X display (an
// Xvfb of the test's own) over the generated files: the splash window
// appears, then the main window, found by their captions as another
// program sees them; both are saved as pictures for a person to look at,
// and closing the main window ends the program cleanly. Clicks on the
// main window's tabs show each page, and a season chosen on the table page
// its league table: each shot equals what the same window draws headless.
// A long match report opened from the results grid scrolls by the wheel
// and by its bar, and a drag over it shows the selection.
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
  TProgramRun program(folder.Path());
  ASSERT_TRUE(program.Started());

  TXWindow splash, main;
  ASSERT_TRUE(WaitForWindow(x, "splashscreen", 20, splash)) << program.Output();
  // The splash's 3,000 ms count from its first painting, which comes after
  // the window is mapped; it is seen mapped at most one look (25 ms) late.
  const auto started = Clock::now() - std::chrono::milliseconds(25);
  // No window manager runs here: the program frames the window itself.
  splash = InsideFrame(splash, kToolFrame);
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
  // The windows are copied to the screen as plain pixels: no GL driver is
  // loaded (it stayed resident, tens of megabytes, for nothing).
  std::ifstream maps("/proc/" + std::to_string(program.Pid()) + "/maps");
  for (std::string line; std::getline(maps, line);)
    EXPECT_TRUE(line.find("libGLX") == std::string::npos && line.find("/dri/") == std::string::npos) << line;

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

// The picture of Shown, a real window's area, once it shows what Wnd draws
// headless (both saved under Name); the real picture's path. The real
// window draws when its messages reach it, so the shot is taken again
// until the two agree or the time is up.
std::string ShootAsHeadless(TX11Session& X, const TXWindow& Shown, HWND Wnd, const std::string& Name) {
  const std::string headless = std::string(VELTO_SCREENSHOT_DIR) + "/headless";
  fs::create_directories(headless);
  const std::string real = Screenshot((Name + ".png").c_str()), drawn = headless + "/" + Name + ".png";
  Application->ProcessMessages();
  EXPECT_TRUE(ui::SaveWindowToPng(Wnd, drawn, true));
  std::string report;
  bool same = false;
  for (int i = 0; i < 40 && !same; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(X.SaveScreenPng(real, &Shown));
    same = ui::ComparePngFiles(real, drawn, kTolerance, kMaxDifferentPixels, &report);
  }
  EXPECT_TRUE(same) << Name << ": " << report;
  return real;
}

class ProgramPages : public TAppFixture {
 protected:
  // The window headless, for where to click and what it shows, and the
  // built program on a real display of its own, its main window in FMain
  // (the test skipped without such a display).
  void StartBoth() {
    StartAndShow();
    ui::HeadlessBackend()->SetScreenSize({1280, 800});
    FDisplay = std::make_unique<TRealDisplay>("1280x800x24");
    if (!FDisplay->Ok()) GTEST_SKIP() << FDisplay->Why();
    FProgram = std::make_unique<TProgramRun>(FFolder.Path());
    ASSERT_TRUE(FProgram->Started());
    ASSERT_TRUE(WaitForWindow(FDisplay->X(), kMainCaption, 30, FMain)) << FProgram->Output();
    FMain = InsideFrame(FMain, kSizeableFrame);
  }
  // A point of a control, in the coordinates of the real window inside its
  // frame, which shows the menu bar above the client area.
  static TPoint InWindow(TControl* C, TPoint P) {
    TPoint screen = C->ClientToScreen(P);
    ScreenToClient(Form1->GetHandle(), &screen);
    return {screen.X, screen.Y + GetSystemMetrics(SM_CYMENU)};
  }
  static TPoint TabCentre(Integer Page) {
    const TRect r = Form1->JvPageControl1->TabRect(Page);
    return InWindow(Form1->JvPageControl1, {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
  }
  // A season lookup box dropped down and Season clicked in its list, in
  // the real window and the headless one alike.
  static void ChooseSeason(TX11Session& X, const TXWindow& Main, TDBLookupComboBox* Box, Integer Season) {
    const TPoint button = InWindow(Box, {Box->GetWidth() - 8, Box->GetHeight() / 2});
    ui::Click(Box, Box->GetWidth() - 8, Box->GetHeight() / 2);
    ASSERT_TRUE(Box->GetListVisible());
    TDataSet* list = Box->ListDataSet();
    Integer row = 0;
    for (list->First(); !list->Eof() && list->FieldByName("idrocnik")->GetAsInteger() != Season; list->Next()) ++row;
    TPopupDataList* popup = Box->GetDropDownList();
    const TPoint item = InWindow(popup, {20, row * popup->RowHeight() + popup->RowHeight() / 2});
    // The X server gives a click to the window on top where it lands when
    // it is made: the real list must be shown before the click on its
    // item, and gone before the next click on what lies beneath it. The
    // button is let go once the list shows, as a hand on a busy machine
    // does.
    ASSERT_TRUE(X.Press(Main, button.X, button.Y));
    const bool shown = WaitForWindowAt(X, Main, item, false);
    ASSERT_TRUE(X.Release());
    ASSERT_TRUE(shown) << "the real list drops down";
    ASSERT_TRUE(X.Click(Main, item.X, item.Y));
    ui::Click(popup, 20, row * popup->RowHeight() + popup->RowHeight() / 2);
    ASSERT_EQ(Box->GetKeyValue().AsInteger(), Season);
    ASSERT_TRUE(WaitForWindowAt(X, Main, item, true)) << "the real list closes";
  }
  // Waits up to 20 s until the window that a click at P of Main's area
  // goes to is Main (IsMain) or another one (a drop-down list above it).
  static bool WaitForWindowAt(TX11Session& X, const TXWindow& Main, TPoint P, bool IsMain) {
    const auto until = Clock::now() + std::chrono::seconds(20);
    for (;;) {
      TXWindow at;
      if (X.WindowAt(Main, P.X, P.Y, at) && (at.Id == Main.Id) == IsMain) return true;
      if (Clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }

  std::unique_ptr<TRealDisplay> FDisplay;
  TProgramFolder FFolder;
  std::unique_ptr<TProgramRun> FProgram;
  TXWindow FMain;
};

TEST_F(ProgramPages, ShowsEachPageAndTheLeagueTableOfSeasonTwo) {
  // The window headless, for where to click and what each page shows.
  StartBoth();
  if (IsSkipped() || HasFatalFailure()) return;
  TX11Session& x = FDisplay->X();
  const TXWindow main = FMain;
  // The client area below the menu bar, as shot from the screen.
  TXWindow client = main;
  client.Y += GetSystemMetrics(SM_CYMENU);
  client.Height -= GetSystemMetrics(SM_CYMENU);

  auto shoot = [&](const std::string& Name) { ShootAsHeadless(x, client, Form1->GetHandle(), Name); };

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

  // The table page's lookup box: season 2 chosen in its list.
  ChooseSeason(x, main, Form1->DBLookupComboBox4, 2);
  if (HasFatalFailure()) return;
  ASSERT_EQ(fotbalvysledky->zrkMemTable1->RecordCount(),
            static_cast<Integer>(SampleRows().Football.Seasons.at(1).Teams.size()));
  shoot("league_table_season2");

  ASSERT_TRUE(x.RequestClose(main));
  EXPECT_EQ(FProgram->WaitForExit(20), 0) << FProgram->Output();
}

// The match window on a match of a season's last round, whose report is
// longer than the window: opened by a click on its row, as the user does,
// it shows what the same window draws headless; a drag over the text
// selects it, and the wheel and the vertical bar move the text.
TEST_F(ProgramPages, ScrollsAndSelectsALongMatchReport) {
  StartBoth();
  if (IsSkipped() || HasFatalFailure()) return;
  TX11Session& x = FDisplay->X();
  const TXWindow main = FMain;

  // The football page on the first season, whose last round is played,
  // and the first row whose report is a long one.
  const TPoint tab = TabCentre(2);
  ASSERT_TRUE(x.Click(main, tab.X, tab.Y));
  ui::Click(Form1->JvPageControl1, Form1->JvPageControl1->TabRect(2).Left + 4,
            Form1->JvPageControl1->TabRect(2).Top + 4);
  // The real page is shown before its lookup box is pressed, as a user
  // sees it before pressing: a press that comes first lands on the page
  // left behind.
  TXWindow client = main;
  client.Y += GetSystemMetrics(SM_CYMENU);
  client.Height -= GetSystemMetrics(SM_CYMENU);
  ShootAsHeadless(x, client, Form1->GetHandle(), "long_report_football_page");
  ChooseSeason(x, main, Form1->DBLookupComboBox2, 1);
  if (HasFatalFailure()) return;
  TDataSet* matches = fotbalvysledky->ABSQf_vysledek;
  Integer row = 0;
  matches->DisableControls();
  for (matches->First(); !matches->Eof(); matches->Next(), ++row)
    if (matches->FieldByName("infozapas")->GetAsString().starts_with("{\\rtf")) break;
  ASSERT_FALSE(matches->Eof()) << "a long report among the matches";
  matches->First();
  matches->EnableControls();
  TJvDBGrid* grid = Form1->JvDBGrid1;
  ASSERT_LT(row, grid->GetVisibleRowCount()) << "the match is in sight without scrolling the grid";
  const TRect cell = grid->CellRect(2, row + 1);
  const TPoint inGrid{(cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2};
  const TPoint at = InWindow(grid, inGrid);
  ASSERT_TRUE(x.Click(main, at.X, at.Y));
  ui::Click(grid, inGrid.X, inGrid.Y);
  ASSERT_TRUE(Form3->GetVisible());
  TTntDBRichEdit* memo = Form3->TntDBRichEdit1;
  // A point of the report, in the coordinates of the match window.
  auto inInfo = [&](TPoint P) {
    TPoint screen = memo->ClientToScreen(P);
    ScreenToClient(Form3->GetHandle(), &screen);
    return screen;
  };

  TXWindow info;
  ASSERT_TRUE(WaitForWindow(x, "Informace o z\xC3\xA1pase", 20, info)) << FProgram->Output();
  info = InsideFrame(info, kSizeableFrame);
  auto sameAsHeadless = [&](const std::string& Name) { return ShootAsHeadless(x, info, Form3->GetHandle(), Name); };
  // Waits until the real window differs from the picture Before.
  auto changedFrom = [&](const std::string& Before, const std::string& Name) {
    const std::string real = Screenshot((Name + ".png").c_str());
    bool same = true;
    for (int i = 0; i < 40 && same; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_TRUE(x.SaveScreenPng(real, &info));
      same = ui::ComparePngFiles(real, Before, kTolerance, 0);
    }
    EXPECT_FALSE(same) << Name << " looks as " << Before << " does";
    return real;
  };

  const std::string opened = sameAsHeadless("match_report_long");
  // A drag over the first lines of the story selects them, in both.
  const Integer lineHeight = 16;
  const TPoint from{40, memo->GetClientHeight() / 3}, to{300, memo->GetClientHeight() / 3 + 2 * lineHeight};
  ASSERT_TRUE(x.Drag(info, inInfo(from).X, inInfo(from).Y, inInfo(to).X, inInfo(to).Y));
  ui::MouseDown(memo, from.X, from.Y);
  for (int i = 1; i <= 8; ++i) ui::MouseMove(memo, from.X + (to.X - from.X) * i / 8, from.Y + (to.Y - from.Y) * i / 8);
  ui::MouseUp(memo, to.X, to.Y);
  EXPECT_GT(memo->GetSelLength(), 20);
  const std::string selected = sameAsHeadless("match_report_selected");
  EXPECT_FALSE(ui::ComparePngFiles(selected, opened, kTolerance, 0)) << "the selection shows";

  // The wheel moves the text down; a click on the vertical bar's track
  // above its thumb moves it back up.
  const TPoint middle = inInfo({memo->GetClientWidth() / 2, memo->GetClientHeight() / 2});
  ASSERT_TRUE(x.Wheel(info, middle.X, middle.Y, 3));
  const std::string wheeled = changedFrom(selected, "match_report_wheel");
  const TPoint track = inInfo({memo->GetClientWidth() + GetSystemMetrics(SM_CXVSCROLL) / 2,
                               GetSystemMetrics(SM_CYVSCROLL) + 4});
  ASSERT_TRUE(x.Click(info, track.X, track.Y));
  changedFrom(wheeled, "match_report_bar");

  ASSERT_TRUE(x.RequestClose(main));
  EXPECT_EQ(FProgram->WaitForExit(20), 0) << FProgram->Output();
}

// The version resource the build links into the program: the file version
// that the main window's caption shows, in its four parts.
TEST(Program, CarriesItsFileVersion) {
  TJclFileVersionInfo info(VELTO_EXE);
  EXPECT_EQ(info.BinFileVersion(), std::string(VELTO_VERSION) + ".0");
}

}  // namespace
