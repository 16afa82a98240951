// The built program itself (not a test double) on a real X display (an
// Xvfb of the test's own) over the generated files: the splash window
// appears, then the main window, found by their captions as another
// program sees them; both are saved as pictures for a person to look at,
// and closing the main window ends the program cleanly.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/app_test_support.h"
#include "app/x11_windows_test_support.h"
#include "platform/ui/test_display.h"

using namespace app_test;
using Clock = std::chrono::steady_clock;

namespace {

// Waits up to Seconds for a viewable window whose title starts with Prefix.
bool WaitForWindow(const std::string& Prefix, double Seconds, TXWindow& Found) {
  const auto until = Clock::now() + std::chrono::duration<double>(Seconds);
  while (Clock::now() < until) {
    if (FindViewableWindow(Prefix, Found)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// Waits up to Seconds for the child to end; its exit status, or -1.
int WaitForExit(pid_t Pid, double Seconds) {
  const auto until = Clock::now() + std::chrono::duration<double>(Seconds);
  while (Clock::now() < until) {
    int status = 0;
    if (waitpid(Pid, &status, WNOHANG) == Pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  kill(Pid, SIGKILL);
  waitpid(Pid, nullptr, 0);
  return -1;
}

TEST(Program, ShowsTheSplashAndThenTheMainWindowOnARealDisplay) {
  ui_test::TTestDisplay display(true, "1280x800x24");
  if (!display.Ok()) GTEST_SKIP() << "no Xvfb";
  if (!X11Available()) GTEST_SKIP() << "no Xlib to look at the display with";
  os_test::TScratchDir dir;
  for (const char* f : kDatabaseFiles) fs::copy_file(fs::path(VELTO_SAMPLE_DIR) / f, fs::path(dir.Path) / f);
  const std::string log = dir / "program.log";
  fs::create_directories(VELTO_SCREENSHOT_DIR);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.Path.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> env{std::string("DISPLAY=") + std::getenv("DISPLAY"), "SDL_VIDEODRIVER=x11",
                               "SDL_FRAMEBUFFER_ACCELERATION=0", "HOME=" + dir.Path};
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(VELTO_EXE), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, VELTO_EXE, &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  auto output = [&] {
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };

  TXWindow splash, main;
  ASSERT_TRUE(WaitForWindow("splashscreen", 20, splash)) << output();
  const auto splashSeen = Clock::now();
  EXPECT_EQ(splash.Width, 539);
  EXPECT_EQ(splash.Height, 425);
  // The picture when the scrolling text has come up to the middle.
  std::this_thread::sleep_for(std::chrono::milliseconds(1800));
  EXPECT_TRUE(SaveScreenPng(std::string(VELTO_SCREENSHOT_DIR) + "/splash.png", &splash));

  ASSERT_TRUE(WaitForWindow("V E L T O si (program pro pomoc se s\xC3\xA1zen\xC3\xADm)", 30, main)) << output();
  const double held = std::chrono::duration<double>(Clock::now() - splashSeen).count();
  EXPECT_GE(held, 2.5) << "the main window comes once the splash has been up 3,000 ms";
  TXWindow stillThere;
  EXPECT_FALSE(FindViewableWindow("splashscreen", stillThere)) << "the splash is hidden by then";
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_TRUE(SaveScreenPng(std::string(VELTO_SCREENSHOT_DIR) + "/main.png", &main));

  ASSERT_TRUE(RequestClose(main));
  EXPECT_EQ(WaitForExit(pid, 20), 0) << output();
}

}  // namespace
