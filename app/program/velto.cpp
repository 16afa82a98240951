// The program: start-up on a real display through SDL2, in the folder that
// holds the database files.

#include <unistd.h>

#include <climits>
#include <cstdio>

#include "app/startup.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/application.h"
#include "platform/ui/sdl_backend.h"

int main() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) Application->ExeName = Utf8ToAnsi(std::string(self, static_cast<size_t>(n)));
  try {
    ui::SetDisplayBackend(ui::CreateSdlBackend());
  } catch (const Exception& e) {
    std::fprintf(stderr, "velto: no display (%s); run it under a virtual one: xvfb-run -a %s\n",
                 AnsiToUtf8(e.Message).c_str(), n > 0 ? self : "velto");
    return 1;
  }
  return app::RunProgram();
}
