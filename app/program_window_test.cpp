// The built program itself (not a test double) on a real X display (an
// Xvfb of the test's own) over the generated files: the splash window
// appears, then the main window, found by their captions as another
// program sees them; both are saved as pictures for a person to look at,
// and closing the main window ends the program cleanly. Without one of its
// database files the program shows the engine's message and ends.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app_test_support.h"
#include "app/program_run_test_support.h"
#include "app/x11_windows_test_support.h"
#include "controls/base/util/file_version_info.h"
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

const char* const kMainCaption = "V E L T O si (program pro pomoc se s\xC3\xA1zen\xC3\xADm)";

TEST(Program, ShowsTheSplashAndThenTheMainWindowOnARealDisplay) {
  ui_test::TTestDisplay display(true, "1280x800x24");
  if (!display.Ok()) GTEST_SKIP() << "no Xvfb";
  TX11Session x;
  if (!x.Ok()) GTEST_SKIP() << "no Xlib to look at the display with";
  TProgramFolder folder;
  TProgramRun program(folder.Path());
  ASSERT_TRUE(program.Started());

  TXWindow splash, main;
  ASSERT_TRUE(WaitForWindow(x, "splashscreen", 20, splash)) << program.Output();
  const auto splashSeen = Clock::now();
  EXPECT_EQ(splash.Width, 539);
  EXPECT_EQ(splash.Height, 425);
  // The picture when the scrolling text has come up to the middle.
  std::this_thread::sleep_for(std::chrono::milliseconds(1800));
  EXPECT_TRUE(x.SaveScreenPng(Screenshot("splash.png"), &splash));

  ASSERT_TRUE(WaitForWindow(x, kMainCaption, 30, main)) << program.Output();
  const double held = std::chrono::duration<double>(Clock::now() - splashSeen).count();
  EXPECT_GE(held, 2.5) << "the main window comes once the splash has been up 3,000 ms";
  TXWindow stillThere;
  EXPECT_FALSE(x.FindViewableWindow("splashscreen", stillThere)) << "the splash is hidden by then";
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_TRUE(x.SaveScreenPng(Screenshot("main.png"), &main));

  ASSERT_TRUE(x.RequestClose(main));
  EXPECT_EQ(program.WaitForExit(20), 0) << program.Output();
}

TEST(Program, WithoutADatabaseFileShowsTheEnginesMessageAndEnds) {
  ui_test::TTestDisplay display(true, "1024x768x24");
  if (!display.Ok()) GTEST_SKIP() << "no Xvfb";
  TX11Session x;
  if (!x.Ok()) GTEST_SKIP() << "no Xlib to look at the display with";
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

// The version resource the build links into the program: the file version
// that the main window's caption shows, in its four parts.
TEST(Program, CarriesItsFileVersion) {
  TJclFileVersionInfo info(VELTO_EXE);
  EXPECT_EQ(info.BinFileVersion(), std::string(VELTO_VERSION) + ".0");
}

}  // namespace
