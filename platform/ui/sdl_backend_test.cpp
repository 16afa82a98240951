#include "platform/ui/sdl_backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/ui/application.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/icon.h"
#include "platform/ui/menus.h"
#include "platform/ui/test_display.h"

#ifdef VELTO_HAVE_X11
// x11_screen_pixel_test.cpp: the colour the X server shows at a screen point.
bool ScreenPixel(int x, int y, uint32_t& rgb);
#endif

namespace {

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
  ui_test::TTestDisplay display;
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

  // A menu bar shows above the client area, inside the native window.
  HMENU bar = CreateMenu();
  AppendMenuA(bar, MF_STRING, 1, "Konec");
  SetMenu(form->GetHandle(), bar);
  const int menuHeight = GetSystemMetrics(SM_CYMENU);
  uint32_t top = 0x00FF00, below = 0;
  until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    Application->ProcessMessages();
    ui::GetNativeWindowInfo(form->GetHandle(), info);
#ifdef VELTO_HAVE_X11
    if (ScreenPixel(info.X + 150, info.Y + menuHeight / 2, top) && top != 0x00FF00 &&
        ScreenPixel(info.X + 150, info.Y + menuHeight + 2, below) && below == 0x00FF00)
      break;
#else
    break;
#endif
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(info.Width, 200);
  EXPECT_EQ(info.Height, 100) << "the bar takes its height from the client area";
#ifdef VELTO_HAVE_X11
  EXPECT_NE(top, 0x00FF00u) << "the bar is on the screen";
  EXPECT_EQ(below, 0x00FF00u) << "the client area under it";
#endif

  // The cursor over the windows: an animated one steps in real time at its
  // rates (3/60 s each), a standard one stands still.
  HICON red = ui::CreateIconFromPixels(8, 8, std::vector<uint32_t>(64, 0xFFFF0000u), false, {2, 3});
  HICON blue = ui::CreateIconFromPixels(8, 8, std::vector<uint32_t>(64, 0xFF0000FFu), false, {2, 3});
  HCURSOR spinner = ui::CreateAnimatedCursor({red, blue}, {3, 3});
  DestroyIcon(red);
  DestroyIcon(blue);
  SetCursor(spinner);
  EXPECT_EQ(ui::NativeCursorStep(), 0);
  auto waitForStep = [](int step) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ui::NativeCursorStep() != step && std::chrono::steady_clock::now() < deadline) {
      Application->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ui::NativeCursorStep();
  };
  EXPECT_EQ(waitForStep(1), 1);
  EXPECT_EQ(waitForStep(0), 0);
  SetCursor(ui::StandardCursor(-4));  // the text cursor
  DestroyCursor(spinner);
  EXPECT_EQ(ui::NativeCursorStep(), 0);
  SetCursor(0);
  EXPECT_EQ(ui::NativeCursorStep(), -1);

  form->Hide();
  Application->ProcessMessages();
  EXPECT_FALSE(ui::GetNativeWindowInfo(form->GetHandle(), info));
  delete form;
  ui::UseHeadlessBackend();
}

}  // namespace
