#include "platform/ui/sdl_backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ui/application.h"
#include "platform/ui/headless_backend.h"

extern char** environ;

#ifdef VELTO_HAVE_X11
// x11_screen_pixel_test.cpp: the colour the X server shows at a screen point.
bool ScreenPixel(int x, int y, uint32_t& rgb);
#endif

namespace {

// A display for the test: the one in DISPLAY, else an Xvfb of our own on a
// free display number (stopped again at the end).
class TTestDisplay {
 public:
  TTestDisplay() {
    if (const char* d = std::getenv("DISPLAY"); d && *d) {
      FOk = true;
      return;
    }
    if (!std::filesystem::exists("/usr/bin/Xvfb")) return;
    for (int attempt = 0; attempt < 20 && !FOk; ++attempt) {
      int n = 90 + (static_cast<int>(getpid()) + attempt * 7) % 400;
      if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
      std::string disp = ":" + std::to_string(n);
      const char* argv[] = {"/usr/bin/Xvfb", disp.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr};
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
  bool Ok() const { return FOk; }

 private:
  bool FOk = false;
  pid_t FPid = 0;
};

class TFill : public TCustomControl {
  VELTO_CLASS(TFill, TCustomControl)
 public:
  using TCustomControl::TCustomControl;

 protected:
  void Paint() override {
    GetCanvas()->GetBrush()->SetColor(clLime);
    GetCanvas()->FillRect(GetClientRect());
  }
};


TEST(SdlBackend, ShowsAFormAsARealWindow) {
  TTestDisplay display;
  if (!display.Ok()) GTEST_SKIP() << "no display and no Xvfb";
  setenv("SDL_VIDEODRIVER", "x11", 0);
  // The window surface in plain X11 memory: with acceleration SDL draws it
  // through a GL driver that it unloads on quitting, and what the driver
  // leaves allocated then shows as leaks of a module nobody can name.
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
  std::unique_ptr<ui::TDisplayBackend> sdl;
  try {
    sdl = ui::CreateSdlBackend();
  } catch (const Exception& e) {
    GTEST_SKIP() << e.Message;
  }
  ui::SetDisplayBackend(std::move(sdl));
  Application->ResetForTesting();
  auto* form = new TForm(Application, 0);
  form->SetBorderStyle(bsSingle);
  form->SetCaption("Z\xE1pas");  // "Zápas" in Windows-1250
  form->SetBounds(50, 60, 10, 10);
  form->SetFormClientWidth(200);
  form->SetFormClientHeight(100);
  auto* fill = new TFill(form);
  fill->SetAlign(alClient);
  fill->SetParent(form);
  form->Show();
  ui::TNativeWindowInfo info;
  bool shown = false;
  uint32_t seen = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    Application->ProcessMessages();
    shown = ui::GetNativeWindowInfo(form->GetHandle(), info);
#ifdef VELTO_HAVE_X11
    if (shown && ScreenPixel(info.X + info.Width / 2, info.Y + info.Height / 2, seen) && seen == 0x00FF00) break;
#else
    if (shown && info.CenterPixel == 0x00FF00) break;
#endif
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(shown);
  EXPECT_EQ(info.Title, "Zápas");
  EXPECT_EQ(info.Width, 200);
  EXPECT_EQ(info.Height, 100);
  EXPECT_EQ(info.CenterPixel, 0x00FF00u);
#ifdef VELTO_HAVE_X11
  EXPECT_EQ(seen, 0x00FF00u) << "the screen shows the window's pixels";
#endif
  form->Hide();
  Application->ProcessMessages();
  EXPECT_FALSE(ui::GetNativeWindowInfo(form->GetHandle(), info));
  delete form;
  ui::UseHeadlessBackend();
}

}  // namespace
