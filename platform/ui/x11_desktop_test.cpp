// The program's windows on a real X server as a desktop sees them, through
// the SDL2 back end: under a window manager (openbox, started by the test
// on an Xvfb of its own) each kind of window carries the type, ownership,
// modality and frame actions that make the manager treat it right, and
// opens above the main window, also when the manager started after the
// program; without one, captioned windows wear the program's own frame,
// which closes and moves them, and a menu still takes the pointer so that
// a click elsewhere closes it.
#include "platform/ui/x11_desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/db/vector_dataset.h"
#include "platform/ui/application.h"
#include "platform/ui/combo_boxes.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/sdl_backend.h"
#include "platform/ui/test_display.h"
#include "platform/ui/window_impl.h"

#ifdef VELTO_HAVE_X11
#include "platform/ui/x11_window_facts_test.h"

// x11_screen_pixel_test.cpp
bool ScreenPixel(int x, int y, uint32_t& rgb);
bool ScreenClick(int x, int y);
bool ScreenKey(const char* Name);
bool ScreenDrag(int x1, int y1, int x2, int y2);

namespace {

using namespace std::chrono_literals;
using ui_test::TXWindowFacts;
using ui_test::WindowFacts;

bool Has(const std::vector<std::string>& List, const std::string& Item) {
  return std::find(List.begin(), List.end(), Item) != List.end();
}

// Runs the program's messages until Done says so, up to Seconds.
bool PumpUntil(const std::function<bool()>& Done, double Seconds = 5) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
  while (std::chrono::steady_clock::now() < until) {
    Application->ProcessMessages();
    if (Done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The visible top-level window of a class, 0 when none.
HWND ShownOfClass(const char* ClassName) {
  for (HWND h : ui::detail::TopLevelWindows())
    if (auto* w = ui::detail::FindWindowRec(h); w && w->ClassName == ClassName && IsWindowVisible(h)) return h;
  return 0;
}

// Runs Check once the program's loop runs again (inside a modal loop that
// the caller is about to enter).
void RunSoon(std::function<void()> Check) {
  static std::function<void()> pending;
  static UINT_PTR timer = 0;
  pending = std::move(Check);
  timer = SetTimer(0, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
    KillTimer(0, timer);
    auto run = std::move(pending);
    if (run) run();
  });
}

// The SDL back end on an Xvfb of the test's own, with or without openbox.
class DesktopWindows : public ::testing::Test {
 protected:
  void StartDisplay(bool WithWindowManager) {
    if (!FDisplay.Ok()) GTEST_SKIP() << "no Xvfb";
    if (!ui_test::XConnected()) GTEST_SKIP() << "no connection to the X display";
    if (WithWindowManager) StartWindowManager();
    if (IsSkipped()) return;
    if (const std::string why = ui_test::UseSdlBackend(); !why.empty()) GTEST_SKIP() << why;
  }
  void StartWindowManager() {
    FWindowManager = std::make_unique<ui_test::TTestWindowManager>(&ui_test::WindowManagerManages);
    if (!FWindowManager->Ok()) GTEST_SKIP() << FWindowManager->Why();
  }
  void TearDown() override {
    for (TForm* f : FForms) delete f;
    ui::UseHeadlessBackend();
    FWindowManager.reset();
    ui_test::CloseFactsConnection();
  }

  TForm* NewForm(TFormBorderStyle Border, const char* Caption, TRect Bounds) {
    auto* f = new TForm(Application, 0);
    FForms.push_back(f);
    f->SetBorderStyle(Border);
    f->SetCaption(Caption);
    f->SetBounds(Bounds.Left, Bounds.Top, Bounds.Width(), Bounds.Height());
    return f;
  }
  // The main window: the first form made through the application.
  TForm* MainWindow() {
    TForm* main = nullptr;
    Application->CreateForm(main);
    FForms.push_back(main);
    main->SetCaption("Hlavni okno");
    main->SetBounds(100, 100, 600, 450);
    main->Show();
    const unsigned long id = ui::NativeWindowId(main->GetHandle());
    EXPECT_TRUE(PumpUntil([&] { return WindowFacts(id).Viewable; })) << "the main window is on the screen";
    return main;
  }
  // The facts of a window once the window manager has taken it (or at
  // once for a window it leaves alone).
  static TXWindowFacts Settled(HWND h) {
    const unsigned long id = ui::NativeWindowId(h);
    TXWindowFacts f;
    PumpUntil([&] {
      f = WindowFacts(id);
      return f.Viewable && (f.OverrideRedirect || !ui_test::WindowManagerReady() || !f.AllowedActions.empty());
    });
    // What the manager does to a new window happens in more than one step.
    PumpUntil([] { return false; }, 0.2);
    return WindowFacts(id);
  }

  ui_test::TTestDisplay FDisplay{true, "1280x1024x24"};
  std::unique_ptr<ui_test::TTestWindowManager> FWindowManager;
  std::vector<TForm*> FForms;
};

// What a kind of window must be to the window manager.
struct TExpected {
  const char* Name;
  const char* Type;
  bool OverrideRedirect;
  bool TransientForMain;
  bool Modal;
  // Its frame offers minimise and maximise (buttons and functions asked
  // for through the Motif hints).
  bool MinMax;
  // The window manager frames it (a title bar of its own); otherwise the
  // manager adds no frame at all, so no buttons, and the program draws it.
  bool ManagerFrame;
  std::vector<std::string> Actions;     // the window manager offers
  std::vector<std::string> NotActions;  // the window manager does not offer
};

constexpr long kMotifMinimize = 8, kMotifMaximize = 16;            // functions
constexpr long kMotifMinimizeBox = 32, kMotifMaximizeBox = 64;     // decorations
const std::vector<std::string> kCloseMove{"_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MOVE"};
const std::vector<std::string> kNoMax{"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"};
const std::vector<std::string> kNoMinMax{"_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                                         "_NET_WM_ACTION_MAXIMIZE_VERT"};

void ExpectKind(const TExpected& E, const TXWindowFacts& F, const TXWindowFacts& Main, unsigned long MainId) {
  SCOPED_TRACE(E.Name);
  ASSERT_TRUE(F.Viewable);
  EXPECT_EQ(F.Type, E.Type);
  EXPECT_EQ(F.OverrideRedirect, E.OverrideRedirect);
  EXPECT_EQ(F.TransientFor, E.TransientForMain ? MainId : 0UL);
  EXPECT_EQ(Has(F.State, "_NET_WM_STATE_MODAL"), E.Modal);
  for (const std::string& a : E.Actions) EXPECT_TRUE(Has(F.AllowedActions, a)) << a;
  for (const std::string& a : E.NotActions) EXPECT_FALSE(Has(F.AllowedActions, a)) << a;
  if (E.OverrideRedirect) {
    EXPECT_TRUE(F.AllowedActions.empty()) << "the window manager leaves it alone";
  } else {
    const bool minMax = (F.MotifFunctions & (kMotifMinimize | kMotifMaximize)) &&
                        (F.MotifDecorations & (kMotifMinimizeBox | kMotifMaximizeBox));
    EXPECT_EQ(minMax, E.MinMax) << std::hex << F.MotifFunctions << " " << F.MotifDecorations;
    if (!E.MinMax) {
      EXPECT_EQ(F.MotifFunctions & (kMotifMinimize | kMotifMaximize), 0) << "asks for neither minimise nor maximise";
      EXPECT_EQ(F.MotifDecorations & (kMotifMinimizeBox | kMotifMaximizeBox), 0) << "asks for neither box";
    }
    if (E.ManagerFrame) {
      EXPECT_GT(F.FrameExtents[2], 0) << "framed by the window manager, with a title bar";
    } else {
      EXPECT_EQ(F.MotifDecorations, 0) << "asks the window manager for no frame";
      for (int side = 0; side < 4; ++side) EXPECT_EQ(F.FrameExtents[side], 0) << "no frame from the window manager";
    }
  }
  if (MainId) {
    EXPECT_GT(F.StackIndex, Main.StackIndex) << "it opens above the main window";
  }
}

TEST_F(DesktopWindows, EachKindOfWindowIsWhatTheWindowManagerExpects) {
  StartDisplay(true);
  if (IsSkipped()) return;
  TForm* main = MainWindow();
  const unsigned long mainId = ui::NativeWindowId(main->GetHandle());
  const TXWindowFacts mainFacts = Settled(main->GetHandle());
  ExpectKind({"main window", "_NET_WM_WINDOW_TYPE_NORMAL", false, false, false, true, true,
              {"_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MINIMIZE",
               "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_CLOSE"},
              {}},
             mainFacts, mainFacts, 0);

  // A tool window and a sizeable one: framed by the window manager, which
  // offers neither minimise nor maximise (nor their buttons) for them.
  for (TFormBorderStyle border : {bsToolWindow, bsSizeToolWin}) {
    TForm* tool = NewForm(border, "Filtrovani obsahu", {200, 200, 200 + 325, 200 + 146});
    tool->Show();
    std::vector<std::string> actions = kCloseMove;
    if (border == bsSizeToolWin) actions.push_back("_NET_WM_ACTION_RESIZE");
    ExpectKind({"tool window", "_NET_WM_WINDOW_TYPE_TOOLBAR", false, true, false, false, true, actions, kNoMinMax},
               Settled(tool->GetHandle()), mainFacts, mainId);
    tool->Hide();
  }

  // A form shown modally, and a message box: dialogs of the main window,
  // in the program's own frame (title and close box), as a window manager
  // may not leave out minimise and maximise from a frame of its own.
  TForm* dialog = NewForm(bsDialog, "Dotaz", {300, 300, 600, 420});
  RunSoon([&] {
    ExpectKind({"modal form", "_NET_WM_WINDOW_TYPE_DIALOG", false, true, true, false, false, kCloseMove, kNoMax},
               Settled(dialog->GetHandle()), mainFacts, mainId);
    dialog->SetModalResult(mrOk);
  });
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  HWND box = 0;
  RunSoon([&] {
    box = GetActiveWindow();
    ExpectKind({"message box", "_NET_WM_WINDOW_TYPE_DIALOG", false, true, true, false, false, kCloseMove, kNoMax},
               Settled(box), mainFacts, mainId);
    PostMessage(box, WM_CLOSE, 0, 0);
  });
  MessageBox(main->GetHandle(), "Host je nedosazitelny.", "Chyba", MB_OK | MB_ICONERROR);
  EXPECT_NE(box, main->GetHandle());

  // A menu: unmanaged, above everything, holding the pointer while open.
  HMENU menu = CreatePopupMenu();
  AppendMenuA(menu, MF_STRING, 1, "O programu");
  AppendMenuA(menu, MF_STRING, 2, "Konec");
  RunSoon([&] {
    const HWND popup = ShownOfClass("#32768");
    ASSERT_NE(popup, HWND(0));
    ExpectKind({"menu", "_NET_WM_WINDOW_TYPE_POPUP_MENU", true, true, false, false, false, {}, {}}, Settled(popup),
               mainFacts, mainId);
    EXPECT_TRUE(ui_test::PointerTakenByAnother()) << "the open menu holds the pointer";
    // A click on no window of the program closes it.
    ASSERT_TRUE(ScreenClick(1250, 1000));
    EXPECT_TRUE(PumpUntil([] { return !ShownOfClass("#32768"); })) << "a click elsewhere closes the menu";
    EndMenu();
  });
  TrackPopupMenu(menu, TPM_RETURNCMD, 150, 150, 0, main->GetHandle(), nullptr);
  DestroyMenu(menu);
  EXPECT_TRUE(PumpUntil([] { return !ui_test::PointerTakenByAnother(); })) << "a closed menu gives it back";

  // A drop-down list and a lookup list.
  auto* combo = new TComboBox(main);
  combo->SetStyle(csDropDownList);
  combo->SetParent(main);
  combo->SetBounds(10, 10, 150, 21);
  combo->GetItems()->Add("2004/2005");
  combo->GetItems()->Add("2005/2006");
  combo->SetFocus();
  combo->SetDroppedDown(true);
  ExpectKind({"drop-down list", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", true, false, false, false, false, {}, {}},
             Settled(combo->GetListBox()->GetHandle()), mainFacts, mainId);
  EXPECT_TRUE(ui_test::PointerTakenByAnother()) << "the open list holds the pointer";
  ASSERT_TRUE(ScreenClick(1250, 1000));
  EXPECT_TRUE(PumpUntil([&] { return !combo->GetDroppedDown(); })) << "a click elsewhere closes the list";

  auto* seasons = new TVectorDataSet(main);
  seasons->GetFieldDefs()->Add("idrocnik", ftInteger);
  seasons->GetFieldDefs()->Add("fo", ftString, 40);
  seasons->Open();
  seasons->AppendRecord({Variant(1), Variant("Liga 2004")});
  seasons->AppendRecord({Variant(2), Variant("Liga 2005")});
  auto* source = new TDataSource(main);
  source->SetDataSet(seasons);
  auto* lookup = new TDBLookupComboBox(main);
  lookup->SetParent(main);
  lookup->SetBounds(10, 40, 150, 21);
  lookup->SetListSource(source);
  lookup->SetKeyField("idrocnik");
  lookup->SetListField("fo");
  lookup->SetFocus();
  lookup->DropDown();
  ASSERT_TRUE(lookup->GetListVisible());
  ExpectKind({"lookup list", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", true, false, false, false, false, {}, {}},
             Settled(lookup->GetDropDownList()->GetHandle()), mainFacts, mainId);
  ASSERT_TRUE(ScreenClick(1250, 1000));
  EXPECT_TRUE(PumpUntil([&] { return !lookup->GetListVisible(); })) << "a click elsewhere closes the list";

  // A hint.
  auto* hint = new THintWindow(main);
  hint->ActivateHint({200, 200, 300, 220}, "Seznam clanku");
  ExpectKind({"hint", "_NET_WM_WINDOW_TYPE_TOOLTIP", true, false, false, false, false, {}, {}},
             Settled(hint->GetHandle()), mainFacts, mainId);
  hint->ReleaseHandle();
}

TEST_F(DesktopWindows, AWindowManagerStartedLaterStillShowsMenusAndBoxesAboveTheMainWindow) {
  StartDisplay(false);
  if (IsSkipped()) return;
  TForm* main = MainWindow();
  const unsigned long bare = ui::NativeWindowId(main->GetHandle());
  EXPECT_EQ(WindowFacts(bare).Width, main->GetWidth()) << "without a window manager: the program's own frame";
  StartWindowManager();
  if (IsSkipped()) return;
  // The manager takes the main window; it wears the manager's frame now.
  ASSERT_TRUE(PumpUntil([&] {
    const TXWindowFacts f = WindowFacts(ui::NativeWindowId(main->GetHandle()));
    return f.Viewable && f.Width == main->GetClientWidth() && !f.AllowedActions.empty();
  })) << "the main window is framed by the window manager";
  const HWND mainHandle = main->GetHandle();
  const unsigned long mainId = ui::NativeWindowId(mainHandle);
  const TXWindowFacts mainFacts = WindowFacts(mainId);

  HMENU menu = CreatePopupMenu();
  AppendMenuA(menu, MF_STRING, 1, "Aktualizovat");
  RunSoon([&] {
    const HWND popup = ShownOfClass("#32768");
    ASSERT_NE(popup, HWND(0));
    EXPECT_GT(Settled(popup).StackIndex, WindowFacts(mainId).StackIndex);
    EndMenu();
  });
  TrackPopupMenu(menu, TPM_RETURNCMD, 150, 150, 0, mainHandle, nullptr);
  DestroyMenu(menu);
  RunSoon([&] {
    const HWND box = GetActiveWindow();
    const TXWindowFacts f = Settled(box);
    EXPECT_GT(f.StackIndex, WindowFacts(mainId).StackIndex) << "the message box opens above the main window";
    EXPECT_EQ(f.TransientFor, mainId);
    PostMessage(box, WM_CLOSE, 0, 0);
  });
  MessageBox(mainHandle, "Novejsi verze nenalezena.", "Aktualizace", MB_OK | MB_ICONINFORMATION);
  (void)mainFacts;
}

// The screen colour of a system colour ($00BBGGRR to $00RRGGBB).
uint32_t ScreenRgb(int SysColor) {
  const uint32_t c = GetSysColor(SysColor);
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

TEST_F(DesktopWindows, WithoutAWindowManagerTheProgramsFrameClosesAndMovesWindows) {
  StartDisplay(false);
  if (IsSkipped()) return;
  ASSERT_FALSE(ui_test::WindowManagerReady());
  TForm* main = MainWindow();
  TForm* tool = NewForm(bsToolWindow, "Filtrovani obsahu", {400, 300, 400 + 331, 300 + 171});
  tool->Show();
  const unsigned long id = ui::NativeWindowId(tool->GetHandle());
  const TXWindowFacts f = Settled(tool->GetHandle());
  // The whole window is on the screen, frame and caption drawn by us.
  EXPECT_EQ(f.X, 400);
  EXPECT_EQ(f.Y, 300);
  EXPECT_EQ(f.Width, tool->GetWidth());
  EXPECT_EQ(f.Height, tool->GetHeight());
  EXPECT_GT(f.StackIndex, WindowFacts(ui::NativeWindowId(main->GetHandle())).StackIndex);
  const TPoint origin = tool->ClientToScreen({0, 0});
  // A row of the caption above its text.
  const int captionY = 304;
  uint32_t caption = 0;
  ASSERT_TRUE(PumpUntil([&] { return ScreenPixel(430, captionY, caption) && caption == ScreenRgb(COLOR_ACTIVECAPTION); }))
      << "the active caption shows, got " << std::hex << caption;

  // Dragged by its caption, it follows the pointer.
  ASSERT_TRUE(ScreenDrag(430, captionY, 530, captionY + 60));
  EXPECT_TRUE(PumpUntil([&] {
    const TXWindowFacts moved = WindowFacts(id);
    return moved.X == 500 && moved.Y == 360 && tool->GetLeft() == 500 && tool->GetTop() == 360;
  })) << "moved to " << WindowFacts(id).X << "," << WindowFacts(id).Y;

  // Its close box closes it.
  ASSERT_TRUE(ScreenClick(500 + tool->GetWidth() - 8, 360 + (origin.Y - 300) / 2));
  EXPECT_TRUE(PumpUntil([&] { return !tool->GetVisible() && !WindowFacts(id).Viewable; })) << "closed";

  // A message box has a frame of its own to be seen by, and Esc closes it.
  RunSoon([&] {
    const HWND box = GetActiveWindow();
    const TXWindowFacts b = Settled(box);
    TRect r;
    GetWindowRect(box, &r);
    EXPECT_EQ(b.Width, r.Width());
    EXPECT_EQ(b.Height, r.Height());
    uint32_t edge = 0;
    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(b.X + b.Width - 30, b.Y + 4, edge) && edge == ScreenRgb(COLOR_ACTIVECAPTION); }))
        << std::hex << edge;
    ScreenKey("Escape");
  });
  EXPECT_EQ(MessageBox(main->GetHandle(), "Soubor 'basket.abs' nenalezen.", "Chyba", MB_OK | MB_ICONERROR), IDOK);
}

}  // namespace
#endif
