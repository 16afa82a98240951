#pragma once
// Test support: the built program itself (not a test double) started in a
// folder of database files on the display in DISPLAY, its output noted,
// and looked at from outside through the X display (x11_windows_test_support.h).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/x11_windows_test_support.h"
#include "platform/ui/window_api.h"

extern char** environ;

namespace app_test {

using Clock = std::chrono::steady_clock;

// The program started in Folder, on the display in DISPLAY through SDL's
// X11 driver (its own settings otherwise), with the test's environment less the names
// in Unset and with the entries of Set ("NAME=value"); killed at the end if
// it is still running. Its temporary folder is Folder unless Set names one,
// so that what it leaves there goes with the test's folder.
class TProgramRun {
 public:
  TProgramRun(const std::string& Folder, std::vector<std::string> Set = {},
              const std::vector<std::string>& Unset = {}) {
    if (std::none_of(Set.begin(), Set.end(), [](const std::string& s) { return s.starts_with("TMPDIR="); }))
      Set.push_back("TMPDIR=" + Folder);
    FLog = Folder + "/program.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, Folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, FLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> env{std::string("DISPLAY=") + std::getenv("DISPLAY"), "SDL_VIDEODRIVER=x11"};
    env.insert(env.end(), Set.begin(), Set.end());
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      const std::string_view name = entry.substr(0, entry.find('='));
      bool keep = name != "DISPLAY" && !name.starts_with("SDL_");
      for (const std::string& u : Unset) keep = keep && name != u;
      for (const std::string& s : Set) keep = keep && name != std::string_view(s).substr(0, s.find('='));
      if (keep) env.push_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string program = Folder + "/velto";
    if (!std::filesystem::exists(program)) std::filesystem::copy_file(VELTO_EXE, program);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    if (posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) FPid = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TProgramRun() {
    if (FPid) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
  }
  TProgramRun(const TProgramRun&) = delete;
  TProgramRun& operator=(const TProgramRun&) = delete;

  bool Started() const { return FPid != 0; }
  pid_t Pid() const { return FPid; }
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
  std::string FLog;
  pid_t FPid = 0;
};

// Waits up to Seconds for a viewable window that Matches.
template <class F>
bool WaitForWindowWhere(TX11Session& X, F Matches, double Seconds, TXWindow& Found) {
  const auto until = Clock::now() + std::chrono::duration<double>(Seconds);
  while (Clock::now() < until) {
    for (const TXWindow& w : X.TopLevelWindows())
      if (w.Viewable && Matches(w)) {
        Found = w;
        return true;
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// Waits up to Seconds until W is no viewable top-level window any more.
inline bool WaitForWindowGone(TX11Session& X, const TXWindow& W, double Seconds) {
  const auto until = Clock::now() + std::chrono::duration<double>(Seconds);
  while (Clock::now() < until) {
    bool there = false;
    for (const TXWindow& c : X.TopLevelWindows()) there = there || (c.Id == W.Id && c.Viewable);
    if (!there) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// Waits up to Seconds for a viewable window whose title starts with Prefix.
inline bool WaitForWindow(TX11Session& X, const std::string& Prefix, double Seconds, TXWindow& Found) {
  return WaitForWindowWhere(X, [&](const TXWindow& w) { return w.Title.starts_with(Prefix); }, Seconds, Found);
}

// The frames the program draws around its windows where no window manager
// runs (as on the tests' own Xvfb), by border: a sizeable window, a tool
// window, a dialog box.
struct TFrameKind {
  DWORD Style;
  DWORD ExStyle;
};
inline constexpr TFrameKind kSizeableFrame{WS_CAPTION | WS_THICKFRAME, 0};
inline constexpr TFrameKind kToolFrame{WS_CAPTION, WS_EX_TOOLWINDOW};
inline constexpr TFrameKind kDialogFrame{WS_POPUP | WS_CAPTION, WS_EX_DLGMODALFRAME};

// The part of a window inside the program's own frame: the client area,
// with the menu bar above it when the window has one.
inline TXWindow InsideFrame(const TXWindow& W, TFrameKind Kind) {
  TRect r{0, 0, 0, 0};
  AdjustWindowRectEx(&r, Kind.Style, FALSE, Kind.ExStyle);
  TXWindow in = W;
  in.X -= r.Left;
  in.Y -= r.Top;
  in.Width -= r.Width();
  in.Height -= r.Height();
  return in;
}

inline std::string Screenshot(const char* Name) {
  std::filesystem::create_directories(VELTO_SCREENSHOT_DIR);
  return std::string(VELTO_SCREENSHOT_DIR) + "/" + Name;
}

}  // namespace app_test
