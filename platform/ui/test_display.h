#pragma once
// Test support: an X display for tests that need a real one (the SDL2 back
// end, the program in a real window). Either the display in DISPLAY, or an
// Xvfb of our own, stopped again when the object goes; with OwnServer an
// Xvfb of our own is started even when DISPLAY is set, so that nothing else
// shows on its screen. DISPLAY is set to the display in use.
//
// Xvfb reports its display number once it accepts connections
// (-displayfd); one that finds its number taken ends without reporting, and
// the next number is tried, so tests running side by side never share one.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/rtl/exceptions.h"
#include "platform/ui/application.h"
#include "platform/ui/display_backend.h"
#include "platform/ui/sdl_backend.h"

extern char** environ;

namespace ui_test {

class TTestDisplay {
 public:
  explicit TTestDisplay(bool OwnServer = false, const char* Screen = "1024x768x24") {
    if (const char* d = std::getenv("DISPLAY"); !OwnServer && d && *d) {
      FOk = true;
      return;
    }
    if (!std::filesystem::exists("/usr/bin/Xvfb")) return;
    for (int attempt = 0; attempt < 20 && !FOk; ++attempt) {
      const int n = 100 + (static_cast<int>(getpid()) * 7 + attempt * 13) % 800;
      if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
      FOk = Start(n, Screen);
    }
  }
  ~TTestDisplay() { Stop(); }
  TTestDisplay(const TTestDisplay&) = delete;
  TTestDisplay& operator=(const TTestDisplay&) = delete;
  bool Ok() const { return FOk; }

 private:
  // Xvfb on display N; true once it accepts connections. A number taken
  // meanwhile makes Xvfb end without reporting.
  bool Start(int N, const char* Screen) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const std::string display = ":" + std::to_string(N), fd = std::to_string(fds[1]);
    const char* argv[] = {"/usr/bin/Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", Screen,
                          "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const bool spawned = posix_spawn(&FPid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string reported;
    pollfd p{fds[0], POLLIN, 0};
    while (spawned && reported.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
      char buf[16];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      reported.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (!spawned) {
      FPid = 0;
      return false;
    }
    if (reported != std::to_string(N) + "\n") {
      Stop();
      return false;
    }
    setenv("DISPLAY", display.c_str(), 1);
    return true;
  }
  void Stop() {
    if (FPid) {
      kill(FPid, SIGTERM);
      waitpid(FPid, nullptr, 0);
      FPid = 0;
    }
  }
  bool FOk = false;
  pid_t FPid = 0;
};

// A window manager (openbox) on the display in DISPLAY, started by the
// test and stopped again when the object goes. Ok() once Ready (asked
// every few milliseconds, up to 10 s) says it manages the display; Why()
// tells what is missing otherwise.
class TTestWindowManager {
 public:
  template <class F>
  explicit TTestWindowManager(F Ready) {
    if (!std::filesystem::exists("/usr/bin/openbox")) {
      FWhy = "no window manager (openbox) installed";
      return;
    }
    const char* argv[] = {"/usr/bin/openbox", "--sm-disable", nullptr};
    if (posix_spawn(&FPid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      FPid = 0;
      FWhy = "openbox did not start";
      return;
    }
    for (int i = 0; i < 500 && !FOk; ++i) {
      FOk = Ready();
      if (!FOk) usleep(20000);
    }
    if (!FOk) FWhy = "openbox did not take the display";
  }
  ~TTestWindowManager() { Stop(); }
  TTestWindowManager(const TTestWindowManager&) = delete;
  TTestWindowManager& operator=(const TTestWindowManager&) = delete;
  bool Ok() const { return FOk; }
  const char* Why() const { return FWhy; }
  void Stop() {
    if (FPid) {
      kill(FPid, SIGTERM);
      waitpid(FPid, nullptr, 0);
      FPid = 0;
    }
    FOk = false;
  }

 private:
  bool FOk = false;
  const char* FWhy = "";
  pid_t FPid = 0;
};

// Makes the SDL back end on the display in DISPLAY the one in use, with a
// fresh application; an empty text, or why it could not be made.
inline std::string UseSdlBackend() {
  setenv("SDL_VIDEODRIVER", "x11", 0);
  // The window surface in plain X11 memory: with acceleration SDL draws it
  // through a GL driver that it unloads on quitting, and what the driver
  // leaves allocated then shows as leaks of a module nobody can name.
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
  std::unique_ptr<ui::TDisplayBackend> sdl;
  try {
    sdl = ui::CreateSdlBackend();
  } catch (const Exception& e) {
    return e.Message.empty() ? "the SDL back end could not be made" : e.Message;
  }
  ui::SetDisplayBackend(std::move(sdl));
  Application->ResetForTesting();
  return {};
}

}  // namespace ui_test
