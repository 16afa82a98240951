// The program: start-up on a real display through SDL2, in the folder that
// holds the database files.

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/startup.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/application.h"
#include "platform/ui/sdl_backend.h"

int main() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) Application->ExeName = Utf8ToAnsi(std::string(self, static_cast<size_t>(n)));
  // Message boxes bear the program's name, that of its file.
  Application->SetTitle(n > 0 ? Utf8ToAnsi(std::filesystem::path(std::string(self, static_cast<size_t>(n))).stem().string())
                              : AnsiString("velto"));
  // Without a display SDL may still start on a driver that shows nothing:
  // say so instead of running unseen.
  auto set = [](const char* Name) {
    const char* v = std::getenv(Name);
    return v != nullptr && *v != '\0';
  };
  std::string why;
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER")) {
    why = "no DISPLAY";
  } else {
    // Only drivers that show windows: when the display refuses the
    // connection, SDL would otherwise go on without one.
    if (!set("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", set("WAYLAND_DISPLAY") ? "wayland,x11" : "x11", 1);
    try {
      ui::SetDisplayBackend(ui::CreateSdlBackend());
    } catch (const Exception& e) {
      why = AnsiToUtf8(e.Message);
    }
  }
  if (!why.empty()) {
    std::fprintf(stderr, "velto: there is no display here (%s); run it on a virtual one with: xvfb-run -a %s\n",
                 why.c_str(), n > 0 ? self : "velto");
    return 1;
  }
  return app::RunProgram();
}
