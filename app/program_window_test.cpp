// The built program itself (not a test double) on a real X display (an
// Xvfb of the test's own) over the generated files: the splash window
// appears, then the main window, found by their captions as another
// program sees them; both are saved as pictures for a person to look at,
// and closing the main window ends the program cleanly. Without one of its
// database files the program shows the engine's message and ends.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

#include "app/app_test_support.h"
#include "app/x11_windows_test_support.h"
#include "controls/base/util/file_version_info.h"
#include "platform/ui/test_display.h"

using namespace app_test;
using Clock = std::chrono::steady_clock;

namespace {

// The program started in a scratch folder holding the generated files
// (less the ones named), on the display in DISPLAY; killed at the end if it
// is still running.
class TProgramRun {
 public:
  explicit TProgramRun(const std::vector<std::string>& Without = {}) {
    for (const char* f : kDatabaseFiles)
      if (std::find(Without.begin(), Without.end(), f) == Without.end())
        fs::copy_file(fs::path(VELTO_SAMPLE_DIR) / f, fs::path(FDir.Path) / f);
    FLog = FDir / "program.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, FDir.Path.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, FLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The test's environment (sanitizer options among it) on the test's
    // display, with SDL drawing into plain X memory.
    std::vector<std::string> env{std::string("DISPLAY=") + std::getenv("DISPLAY"), "SDL_VIDEODRIVER=x11",
                                 "SDL_FRAMEBUFFER_ACCELERATION=0"};
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("DISPLAY=") && !std::string_view(*e).starts_with("SDL_"))
        env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(VELTO_EXE), nullptr};
    if (posix_spawn(&FPid, VELTO_EXE, &actions, nullptr, argv, envp.data()) != 0) FPid = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TProgramRun() {
    if (FPid) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
  }
  bool Started() const { return FPid != 0; }
  std::string Output() const {
    std::ifstream in(FLog);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Waits up to Seconds for the program to end; its exit status, or -1.
  int WaitForExit(double Seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(Seconds);
    while (FPid && Clock::now() < until) {
      int status = 0;
      if (waitpid(FPid, &status, WNOHANG) == FPid) {
        FPid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return -1;
  }

 private:
  os_test::TScratchDir FDir;
  std::string FLog;
  pid_t FPid = 0;
};

// Waits up to Seconds for a viewable window whose title starts with Prefix.
bool WaitForWindow(TX11Session& X, const std::string& Prefix, double Seconds, TXWindow& Found) {
  const auto until = Clock::now() + std::chrono::duration<double>(Seconds);
  while (Clock::now() < until) {
    if (X.FindViewableWindow(Prefix, Found)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

std::string Screenshot(const char* Name) {
  fs::create_directories(VELTO_SCREENSHOT_DIR);
  return std::string(VELTO_SCREENSHOT_DIR) + "/" + Name;
}

const char* const kMainCaption = "V E L T O si (program pro pomoc se s\xC3\xA1zen\xC3\xADm)";

TEST(Program, ShowsTheSplashAndThenTheMainWindowOnARealDisplay) {
  ui_test::TTestDisplay display(true, "1280x800x24");
  if (!display.Ok()) GTEST_SKIP() << "no Xvfb";
  TX11Session x;
  if (!x.Ok()) GTEST_SKIP() << "no Xlib to look at the display with";
  // The splash's timer starts before the window is on the screen, and a
  // busy machine may take its time showing it: the 3,000 ms are measured
  // from the start of the program, which comes before both.
  const auto started = Clock::now();
  TProgramRun program;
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
  ui_test::TTestDisplay display(true, "1024x768x24");
  if (!display.Ok()) GTEST_SKIP() << "no Xvfb";
  TX11Session x;
  if (!x.Ok()) GTEST_SKIP() << "no Xlib to look at the display with";
  TProgramRun program({sample_data::HockeyFile});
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
