#pragma once
// Test support: an X display for tests that need a real one (the SDL2 back
// end, the program in a real window). Either the display in DISPLAY, or an
// Xvfb of our own on a free display number, stopped again when the object
// goes; with OwnServer an Xvfb of our own is started even when DISPLAY is
// set, so that nothing else shows on its screen. DISPLAY is set to the
// display in use.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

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
      int n = 90 + (static_cast<int>(getpid()) + attempt * 7) % 400;
      if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
      std::string disp = ":" + std::to_string(n);
      const char* argv[] = {"/usr/bin/Xvfb", disp.c_str(), "-screen", "0", Screen, "-nolisten", "tcp", nullptr};
      pid_t pid;
      if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return;
      std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      for (int i = 0; i < 100; ++i) {
        if (std::filesystem::exists(socket)) break;
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
          pid = 0;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (pid && std::filesystem::exists(socket)) {
        FPid = pid;
        setenv("DISPLAY", disp.c_str(), 1);
        FOk = true;
      } else if (pid) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
  }
  ~TTestDisplay() {
    if (FPid) {
      kill(FPid, SIGTERM);
      waitpid(FPid, nullptr, 0);
    }
  }
  TTestDisplay(const TTestDisplay&) = delete;
  TTestDisplay& operator=(const TTestDisplay&) = delete;
  bool Ok() const { return FOk; }

 private:
  bool FOk = false;
  pid_t FPid = 0;
};

}  // namespace ui_test
