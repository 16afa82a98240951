#include "platform/ui/sdl_backend.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/icon.h"
#include "platform/ui/menus.h"
#include "platform/ui/test_display.h"

#ifdef VELTO_HAVE_X11
// x11_screen_pixel_test.cpp: the colour the X server shows at a screen point;
// a click of the left button there, as the user's (false without the X
// server's test extension).
bool ScreenPixel(int x, int y, uint32_t& rgb);
bool ScreenClick(int x, int y);
bool ScreenKey(const char* Name);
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
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override {
    ++Downs;
    TCustomControl::MouseDown(Button, Shift, X, Y);
  }
  void KeyDown(Word& Key, TShiftState Shift) override {
    ++Keys;
    TCustomControl::KeyDown(Key, Shift);
  }

 public:
  int Downs = 0;  // presses of a mouse button on it
  int Keys = 0;   // keys pressed while it has the focus
};

// The SDL back end in use, on an X display of the test's own.
class SdlBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FDisplay.Ok()) GTEST_SKIP() << "no display and no Xvfb";
    if (const std::string why = ui_test::UseSdlBackend(); !why.empty()) GTEST_SKIP() << why;
  }
  void TearDown() override { ui::UseHeadlessBackend(); }

  ui_test::TTestDisplay FDisplay{true};
};

TEST_F(SdlBackend, ShowsAFormAsARealWindow) {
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
}

// Other threads wake the loop (a download posting its progress) while the
// UI thread makes and closes windows: their waking reaches the loop without
// a call into SDL (which would let it send to a window being destroyed, an
// error that ends the program), and the loop wakes all the same.
TEST_F(SdlBackend, WakesFromOtherThreadsWithoutCallingSdlThere) {
  // SDL calls its event watchers on the thread that adds an event.
  static std::atomic<int> foreign;
  static std::thread::id ui;
  foreign = 0;
  ui = std::this_thread::get_id();
  auto watch = [](void*, SDL_Event*) -> int {
    if (std::this_thread::get_id() != ui) ++foreign;
    return 1;
  };
  SDL_AddEventWatch(watch, nullptr);

  std::atomic<bool> stop{false};
  std::vector<std::thread> wakers;
  for (int i = 0; i < 4; ++i)
    wakers.emplace_back([&stop] {
      for (int n = 0; !stop; ++n) {
        ui::DisplayBackend().Wake();
        std::this_thread::sleep_for(std::chrono::microseconds(50 + 37 * (n % 11)));
      }
    });
  for (int i = 0; i < 200; ++i) {
    auto* form = new TForm(Application, 0);
    form->SetBounds(100 + i % 50, 100, 80, 60);
    form->Show();
    ui::DisplayBackend().Wait(ui::DisplayBackend().Now() + 1);
    ui::DisplayBackend().PumpEvents();
    delete form;
  }
  stop = true;
  for (std::thread& t : wakers) t.join();
  EXPECT_EQ(foreign, 0);

  // A Wake of another thread ends a wait without a deadline.
  auto* form = new TForm(Application, 0);
  form->SetBounds(100, 100, 80, 60);
  form->Show();
  Application->ProcessMessages();
  std::thread later([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ui::DisplayBackend().Wake();
  });
  const auto start = std::chrono::steady_clock::now();
  ui::DisplayBackend().Wait(ui::NoDeadline);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  later.join();
  SDL_DelEventWatch(watch, nullptr);
  delete form;
  Application->ProcessMessages();
}
// Asked to end by a signal (the session ending), the program ends its run,
// also when the signal comes to another thread while the loop waits.
TEST_F(SdlBackend, EndsTheRunOnSigterm) {
  auto* form = new TForm(Application, 0);
  form->SetBounds(40, 40, 100, 80);
  form->Show();
  Application->ProcessMessages();
  ASSERT_FALSE(Application->GetTerminated());
  std::thread other([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    raise(SIGTERM);
  });
  const auto start = std::chrono::steady_clock::now();
  const uint64_t until = ui::DisplayBackend().Now() + 3000;
  while (!Application->GetTerminated() && ui::DisplayBackend().Now() < until) {
    ui::DisplayBackend().Wait(until);
    Application->ProcessMessages();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "the signal ends the wait";
  EXPECT_TRUE(Application->GetTerminated());
  other.join();
  delete form;
}

#ifdef VELTO_HAVE_X11
// Clicks go to the window the user sees under the pointer. Clicking another
// window brings it to the front of the program's own order, but a display
// without a window manager keeps its stacking: a window shown on top of the
// main window stays there and must still take its clicks.
TEST_F(SdlBackend, AClickGoesToTheWindowShownUnderThePointer) {
  auto make = [](int X, int Y, int Width, int Height) {
    auto* form = new TForm(Application, 0);
    form->SetBorderStyle(bsSingle);
    form->SetBounds(X, Y, 10, 10);
    form->SetFormClientWidth(Width);
    form->SetFormClientHeight(Height);
    auto* fill = new TFill(form);
    fill->SetAlign(alClient);
    fill->SetParent(form);
    form->Show();
    return std::make_pair(form, fill);
  };
  auto [main, mainFill] = make(40, 40, 400, 300);
  auto [info, infoFill] = make(140, 140, 150, 100);
  ui::TNativeWindowInfo shown;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ui::GetNativeWindowInfo(info->GetHandle(), shown) && std::chrono::steady_clock::now() < until)
    Application->ProcessMessages();
  ASSERT_TRUE(ui::GetNativeWindowInfo(info->GetHandle(), shown));
  auto clickAndWait = [](int X, int Y, const int& Downs) {
    const int before = Downs;
    if (!ScreenClick(X, Y)) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Downs == before && std::chrono::steady_clock::now() < deadline) {
      Application->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  };
  ui::TNativeWindowInfo m;
  ASSERT_TRUE(ui::GetNativeWindowInfo(main->GetHandle(), m));
  // The main window, beside the small one: it takes the click.
  if (!clickAndWait(m.X + 380, m.Y + 280, mainFill->Downs)) GTEST_SKIP() << "no X test extension";
  EXPECT_EQ(mainFill->Downs, 1);
  // The small one, still on the screen over the main window.
  ASSERT_TRUE(clickAndWait(shown.X + 75, shown.Y + 50, infoFill->Downs));
  EXPECT_EQ(infoFill->Downs, 1);
  EXPECT_EQ(mainFill->Downs, 1);
  delete info;
  delete main;
  Application->ProcessMessages();
}

// A window shown over the main window takes the keyboard; when it is hidden
// again (a match report closed), keys reach the main window again, though
// no window manager is there to give it the keyboard.
TEST_F(SdlBackend, KeysReachTheMainWindowAgainWhenAWindowOverItIsHidden) {
  auto make = [](int X, int Y) {
    auto* form = new TForm(Application, 0);
    form->SetBorderStyle(bsSingle);
    form->SetBounds(X, Y, 200, 150);
    auto* fill = new TFill(form);
    fill->SetAlign(alClient);
    fill->SetParent(form);
    return std::make_pair(form, fill);
  };
  auto [main, mainFill] = make(40, 40);
  auto [info, infoFill] = make(100, 100);
  auto settle = [](auto Done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Done() && std::chrono::steady_clock::now() < deadline) {
      Application->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Done();
  };
  ui::TNativeWindowInfo shown;
  main->Show();
  mainFill->SetFocus();
  ASSERT_TRUE(settle([&] { return ui::GetNativeWindowInfo(main->GetHandle(), shown); }));
  info->Show();
  infoFill->SetFocus();
  ASSERT_TRUE(settle([&] { return ui::GetNativeWindowInfo(info->GetHandle(), shown); }));
  if (!ScreenKey("a")) GTEST_SKIP() << "no X test extension";
  ASSERT_TRUE(settle([&] { return infoFill->Keys == 1; })) << "the window shown last has the keyboard";
  info->Hide();
  EXPECT_TRUE(mainFill->Focused());
  // The loop runs a while, as it does before a user can press a key.
  const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  settle([&] { return std::chrono::steady_clock::now() >= later; });
  ASSERT_TRUE(ScreenKey("a"));
  EXPECT_TRUE(settle([&] { return mainFill->Keys == 1; }));
  delete info;
  delete main;
  Application->ProcessMessages();
}
#endif

}  // namespace
