/*
 * Drives the window API on a headless back end and compares the message sequences, rectangles and
 * pixels that result. LoggingProc appends message names to gLog, which the fixture clears before
 * each test and tests clear again just before a step they measure. Sent messages reach the log
 * during the call, while posted messages, queued paints and timers wait until the tests pump the
 * queue or advance the virtual clock. Windows recorded in the fixture's list are destroyed at the
 * end of the test if they still exist.
 */
#include "platform/ui/window_api.h"

#include <gtest/gtest.h>

#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/os/system_time.h"
#include "platform/rtl/thread.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdi_impl.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/window_impl.h"

namespace {

// Global because a WNDPROC has no context argument through which a test could pass its own log.
std::vector<std::string> gLog;

// Affects the log alone: a message filtered here still goes on to DefWindowProc. Changing the list
// changes what the exact sequences in the tests must contain.
bool Interesting(UINT m) {
  switch (m) {
    case WM_NCCALCSIZE:
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
    case WM_NCPAINT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case WM_NCACTIVATE:
    case WM_SHOWWINDOW:
      return false;
    default: return true;
  }
}

// Logs before it handles, so a message sent from inside another one appears after it in gLog.
LRESULT LoggingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (Interesting(m)) gLog.push_back(ui::MessageName(m));
  if (m == WM_ERASEBKGND) return 1;
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    // BeginPaint sends WM_ERASEBKGND, which is why the expected logs show WM_PAINT first. It also
    // empties the update region; without it the window would stay due for painting.
    BeginPaint(h, &ps);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

class WindowApi : public ::testing::Test {
 protected:
  // Registers the same name before every test and ignores the result. The procedure is the same
  // each time, so a repeat that is refused still leaves the right class in place.
  void SetUp() override {
    gLog.clear();
    WNDCLASS wc;
    wc.lpfnWndProc = &LoggingProc;
    wc.lpszClassName = "TestLogging";
    RegisterClass(&wc);
  }
  // Tests may already have destroyed a window themselves, hence the IsWindow check. Children
  // created outside Make go down with their parents.
  void TearDown() override {
    for (HWND h : made)
      if (IsWindow(h)) DestroyWindow(h);
  }
  // The outer rectangle is {10, 10, 210, 110} whatever the style, and several tests rely on these
  // numbers. The default style lacks WS_VISIBLE, so the window starts hidden.
  HWND Make(DWORD style = WS_OVERLAPPED | WS_CAPTION, HWND parent = 0) {
    HWND h = CreateWindowEx(0, "TestLogging", "t", style, 10, 10, 200, 100, parent, 0, 0, nullptr);
    made.push_back(h);
    return h;
  }
  std::vector<HWND> made;
};

TEST_F(WindowApi, CreationShowPaintAndDestructionInOrder) {
  HWND h = Make();
  // The window is still hidden, so no activation, focus or paint message belongs in this list.
  EXPECT_EQ(gLog, (std::vector<std::string>{"WM_NCCREATE", "WM_CREATE", "WM_SIZE", "WM_MOVE"}));
  TRect c;
  GetClientRect(h, &c);
  // Width is 200 - 2 * 3 = 194; height is 100 - 2 * 3 - 19 = 75, with 19 rows for the caption.
  EXPECT_EQ(c, (TRect{0, 0, 200 - 6, 100 - 6 - 19})) << "a caption and a 3-pixel fixed frame";
  gLog.clear();
  ShowWindow(h, SW_SHOW);
  ui::ProcessPendingMessages();
  EXPECT_EQ(gLog, (std::vector<std::string>{"WM_ACTIVATE", "WM_SETFOCUS", "WM_PAINT", "WM_ERASEBKGND"}));
  gLog.clear();
  DestroyWindow(h);
  // The window had the focus from being shown, so it loses that before WM_DESTROY. WM_NCDESTROY
  // comes last.
  EXPECT_EQ(gLog, (std::vector<std::string>{"WM_KILLFOCUS", "WM_DESTROY", "WM_NCDESTROY"}));
  EXPECT_FALSE(IsWindow(h));
}

// The timer is set and overdue first and the posts come last, so the expected order can come only
// from the queue's priorities, not from the order of the calls.
TEST_F(WindowApi, PostedMessagesComeBeforePaintAndTimers) {
  HWND h = Make(WS_OVERLAPPED | WS_VISIBLE);
  // Takes the messages caused by creating a visible window out of the queue, so that they don't
  // mix with the measured ones.
  ui::ProcessPendingMessages();
  gLog.clear();
  SetTimer(h, 7, 10, nullptr);
  // Five periods of 10 ms pass here without anything being dispatched; the timer is therefore
  // overdue when the queue is finally pumped.
  ui::HeadlessBackend()->Advance(50);
  InvalidateRect(h, nullptr, TRUE);
  PostMessage(h, WM_USER + 1, 0, 0);
  PostMessage(h, WM_USER + 2, 0, 0);
  ui::ProcessPendingMessages();
  // Messages without a name are logged in hexadecimal: WM_USER is 0x0400, so WM_USER + 1 reads
  // $0401.
  EXPECT_EQ(gLog, (std::vector<std::string>{"$0401", "$0402", "WM_PAINT", "WM_ERASEBKGND", "WM_TIMER"}))
      << "one WM_TIMER for several overdue periods";
}

TEST_F(WindowApi, TimersFollowTheVirtualClock) {
  HWND h = Make();
  std::vector<uint64_t> fired;
  // A lambda converts to a plain callback pointer only if it captures nothing. A static can be
  // used without capture, so it carries the address of the local vector.
  static std::vector<uint64_t>* sink;
  sink = &fired;
  UINT_PTR id = SetTimer(0, 0, 100, [](HWND, UINT, UINT_PTR, DWORD t) { sink->push_back(t); });
  uint64_t start = GetTickCount64();
  // With a period of 100, the timer is due at 100, 200 and 300 within these 350 ms, and each due
  // time gets its own call.
  ui::AdvanceClock(350);
  ASSERT_EQ(fired.size(), 3u);
  // The callback receives a 32-bit time, so the 64-bit start is cut to the same width before
  // comparing.
  EXPECT_EQ(fired[0], static_cast<DWORD>(start + 100));
  EXPECT_EQ(fired[2], static_cast<DWORD>(start + 300));
  // Set again under its id, a windowless timer restarts with the new
  // period; an id it never gave makes a new timer.
  fired.clear();
  start = GetTickCount64();
  EXPECT_EQ(SetTimer(0, id, 40, [](HWND, UINT, UINT_PTR, DWORD t) { sink->push_back(t); }), id);
  ui::AdvanceClock(100);
  // Due at 40 and 80; the next would be at 120, beyond the 100 ms advanced. Nothing of the old 100
  // ms period remains.
  EXPECT_EQ(fired, (std::vector<uint64_t>{static_cast<DWORD>(start + 40), static_cast<DWORD>(start + 80)}));
  const UINT_PTR other = SetTimer(0, id + 1000, 1000, nullptr);
  EXPECT_NE(other, id + 1000);
  KillTimer(0, other);
  // The callback writes through sink into a local vector, so the timer has to be gone before this
  // test returns.
  KillTimer(0, id);
  fired.clear();
  ui::AdvanceClock(500);
  EXPECT_TRUE(fired.empty());
  (void)h;
}

TEST_F(WindowApi, SubclassingThroughTheWindowProcedure) {
  HWND h = Make();
  static WNDPROC previous;
  // SetWindowLong returns the procedure it replaces, and the new one needs that to pass messages
  // on. The unary plus turns the lambda into a function pointer, which reinterpret_cast can
  // convert to an integer.
  previous = reinterpret_cast<WNDPROC>(SetWindowLong(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(
      +[](HWND w, UINT m, WPARAM a, LPARAM b) -> LRESULT {
        if (m == WM_USER) return 42;
        return CallWindowProc(previous, w, m, a, b);
      })));
  EXPECT_EQ(previous, &LoggingProc);
  gLog.clear();
  EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 42);
  // WM_USER was answered without calling previous, so LoggingProc did not see it. WM_USER + 5
  // below is forwarded and does get logged.
  EXPECT_TRUE(gLog.empty());
  SendMessage(h, WM_USER + 5, 0, 0);
  EXPECT_EQ(gLog, (std::vector<std::string>{"$0405"}));
}

TEST_F(WindowApi, ObjectInstancesAndUtilityWindows) {
  struct Receiver {
    std::vector<UINT> got;
    void Handle(TMessage& m) {
      got.push_back(m.Msg);
      m.Result = 7;
    }
  } r;
  // Messages for this window go to a method of r, and the Result it sets becomes the return value
  // of SendMessage. The window refers to r, so it must be deallocated while r still exists.
  HWND h = AllocateHWnd(TWndMethod(&r, &Receiver::Handle));
  EXPECT_EQ(SendMessage(h, WM_USER + 3, 0, 0), 7);
  PostMessage(h, CM_RELEASE, 0, 0);
  ui::ProcessPendingMessages();
  // Checks just the last message, so others may have reached the receiver earlier.
  EXPECT_EQ(r.got.back(), CM_RELEASE);
  DeallocateHWnd(h);
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(WindowApi, GetMessageHooksSeeEveryTakenMessage) {
  HWND h = Make();
  static std::vector<UINT> seen;
  seen.clear();
  // The hook runs as a message is taken from the queue, before dispatch. The change it makes to
  // the MSG therefore decides what the window gets: WM_USER + 1 is seen here, $0409 is logged.
  HHOOK hook = SetWindowsHookEx(WH_GETMESSAGE, [](int code, WPARAM w, LPARAM l) -> LRESULT {
    auto* m = reinterpret_cast<MSG*>(l);
    if (m->message >= WM_USER) {
      seen.push_back(m->message);
      if (m->message == WM_USER + 1) m->message = WM_USER + 9;  // hooks may change the message
    }
    return CallNextHookEx(0, code, w, l);
  }, 0, 0);
  PostMessage(h, WM_USER + 1, 0, 0);
  gLog.clear();
  ui::ProcessPendingMessages();
  // Left installed, the hook would go on rewriting WM_USER + 1 in later tests.
  UnhookWindowsHookEx(hook);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 1}));
  EXPECT_EQ(gLog, (std::vector<std::string>{"$0409"}));
}

TEST_F(WindowApi, SendMessageFromAnotherThreadRunsOnTheUiThread) {
  static Cardinal handledOn;
  WNDCLASS wc;
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER) {
      handledOn = GetCurrentThreadId();
      return static_cast<LRESULT>(w * 2);
    }
    return DefWindowProc(h, m, w, l);
  };
  wc.lpszClassName = "TestCrossThread";
  RegisterClass(&wc);
  HWND h = CreateWindowEx(0, "TestCrossThread", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
  LRESULT answer = 0;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    answer = SendMessage(h, WM_USER, 21, 0);
    // Set before the post: if the loop woke first and still read false, it would wait again with
    // nothing left to wake it. The answer is written before this store, and 21 * 2 gives 42.
    done = true;
    PostMessage(h, WM_NULL, 0, 0);  // wakes the waiting loop
  });
  MSG m;
  // The UI thread serves the call while it waits for messages.
  while (!done) {
    if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    else WaitMessage();
  }
  worker.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(handledOn, GetCurrentThreadId());
  // This window is not in the fixture's list, so the test destroys it itself.
  DestroyWindow(h);
}

TEST_F(WindowApi, ChildWindowsClipAndInvalidate) {
  HWND top = Make(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
  HWND child = CreateWindowEx(WS_EX_CLIENTEDGE, "TestLogging", "", WS_CHILD | WS_VISIBLE, 20, 10, 50, 40, top, 0, 0, nullptr);
  ui::ProcessPendingMessages();
  TRect wr, cr;
  GetWindowRect(child, &wr);
  // The popup has no frame, so its client area starts at (10, 10). The child at (20, 10) lands on
  // (30, 20) and is 50 by 40.
  EXPECT_EQ(wr, (TRect{30, 20, 80, 60}));
  GetClientRect(child, &cr);
  // The client edge takes 2 pixels on each side: 50 - 4 = 46 and 40 - 4 = 36. This also puts the
  // client origin at (32, 22) on the screen.
  EXPECT_EQ(cr, (TRect{0, 0, 46, 36}));
  TPoint p{0, 0};
  ClientToScreen(child, &p);
  EXPECT_EQ(p, (TPoint{32, 22}));
  EXPECT_EQ(WindowFromPoint({35, 25}), child);
  EXPECT_EQ(WindowFromPoint({15, 15}), top);
  EnableWindow(child, FALSE);
  EXPECT_EQ(WindowFromPoint({35, 25}), top) << "disabled windows let the point through to their parent";
  gLog.clear();
  InvalidateRect(top, nullptr, TRUE);
  ui::ProcessPendingMessages();
  EXPECT_EQ(gLog, (std::vector<std::string>{"WM_PAINT", "WM_ERASEBKGND"})) << "WS_CLIPCHILDREN keeps the child";
  gLog.clear();
  RedrawWindow(top, nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  // RDW_UPDATENOW paints inside the call, so the queue is not pumped. RDW_ALLCHILDREN adds the
  // child, giving one pair of messages for each of the two windows.
  EXPECT_EQ(gLog, (std::vector<std::string>{"WM_PAINT", "WM_ERASEBKGND", "WM_PAINT", "WM_ERASEBKGND"}));
}

TEST_F(WindowApi, PlacementRemembersTheNormalPosition) {
  HWND h = Make(WS_OVERLAPPEDWINDOW);
  ShowWindow(h, SW_SHOW);
  ShowWindow(h, SW_MAXIMIZE);
  EXPECT_TRUE(IsZoomed(h));
  WINDOWPLACEMENT wp;
  GetWindowPlacement(h, &wp);
  EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
  // Maximizing changes the window's current rectangle but not the remembered one, which SW_RESTORE
  // then brings back.
  EXPECT_EQ(wp.rcNormalPosition, (TRect{10, 10, 210, 110}));
  ShowWindow(h, SW_RESTORE);
  TRect r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r, (TRect{10, 10, 210, 110}));
  wp.rcNormalPosition = {50, 60, 150, 160};
  wp.showCmd = SW_SHOWNORMAL;
  SetWindowPlacement(h, &wp);
  GetWindowRect(h, &r);
  EXPECT_EQ(r, (TRect{50, 60, 150, 160}));
}

TEST_F(WindowApi, FocusAndCaptureNotifyTheLosers) {
  HWND a = Make(WS_POPUP | WS_VISIBLE);
  HWND b = CreateWindowEx(0, "TestLogging", "", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, a, 0, 0, nullptr);
  ui::ProcessPendingMessages();
  gLog.clear();
  SetFocus(b);
  EXPECT_EQ(GetFocus(), b);
  SetCapture(b);
  SetCapture(a);
  ReleaseCapture();
  // The popup had the focus from being shown and loses it to b. The first SetCapture has no
  // earlier holder to notify; the second notifies b, and ReleaseCapture notifies a.
  EXPECT_EQ(gLog, (std::vector<std::string>{"WM_KILLFOCUS", "WM_SETFOCUS", "WM_CAPTURECHANGED", "WM_CAPTURECHANGED"}));
  EXPECT_EQ(GetCapture(), 0u);
}

TEST_F(WindowApi, RenderedWindowShowsItsPaint) {
  WNDCLASS wc;
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_PAINT) {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      HBRUSH b = CreateSolidBrush(RGB(0, 128, 255));
      TRect r{5, 5, 15, 15};
      FillRect(dc, &r, b);
      DeleteObject(b);
      EndPaint(h, &ps);
      return 0;
    }
    return DefWindowProc(h, m, w, l);
  };
  // By Win32 convention a system colour index plus one stands in for a brush handle.
  wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = "TestPainter";
  RegisterClass(&wc);
  HWND h = CreateWindowEx(0, "TestPainter", "", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, 0, 0, 0, nullptr);
  made.push_back(h);
  ui::ProcessPendingMessages();
  // This device context is kept through the hiding and showing below, to check that it still reads
  // the window's current pixels.
  HDC dc = GetDC(h);
  EXPECT_EQ(GetPixel(dc, 7, 7), RGB(0, 128, 255));
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 255, 255)) << "erased with the class brush";
  // Hidden, the window keeps no pixels (one, for the device contexts that
  // refer to its surface, such as dc); shown, it is painted whole again.
  auto pixels = [&] {
    // Looks the record up on every call, so a surface replaced by hiding or showing is not read
    // through an old pointer.
    const ui::detail::TSurface* s = ui::detail::FindWindowRec(h)->Surface;
    return s->W * s->H;
  };
  EXPECT_EQ(pixels(), 20 * 20);
  for (int round = 0; round < 2; ++round) {
    ShowWindow(h, SW_HIDE);
    ui::ProcessPendingMessages();
    EXPECT_EQ(pixels(), 1);
    ShowWindow(h, SW_SHOW);
    ui::ProcessPendingMessages();
    EXPECT_EQ(pixels(), 20 * 20);
    EXPECT_EQ(GetPixel(dc, 7, 7), RGB(0, 128, 255));
  }
  ReleaseDC(h, dc);
  HWND never = CreateWindowEx(0, "TestPainter", "", WS_POPUP, 0, 0, 300, 300, 0, 0, 0, nullptr);
  made.push_back(never);
  EXPECT_EQ(ui::detail::FindWindowRec(never)->Surface->W, 1) << "a window never shown holds no pixels";
}

}  // namespace

// The frame the program draws: a drag on the caption moves the window to
// where the button is let go, a press on the close box closes it, and a
// press on the client area or a maximised window's caption moves nothing.
TEST_F(WindowApi, CaptionMovesAndCloseBoxClosesTheWindow) {
  HWND h = Make(WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU);
  ShowWindow(h, SW_SHOW);
  ui::ProcessPendingMessages();
  TRect r;
  GetWindowRect(h, &r);
  // Ten rows down lies within the 3-pixel frame plus the 19-pixel caption, and 40 pixels in keeps
  // clear of the close box.
  const TPoint caption{r.Left + 40, r.Top + 10};
  ui::InputMouseMove(caption);
  ui::InputMouseButton(caption, ui::MouseButton::Left, true);
  ui::InputMouseMove({caption.X + 30, caption.Y + 20});
  ui::ProcessPendingMessages();
  GetWindowRect(h, &r);
  // The window follows the pointer while the button is still down, by the pointer's distance from
  // the press.
  EXPECT_EQ(r.Left, 10 + 30);
  EXPECT_EQ(r.Top, 10 + 20);
  ui::InputMouseButton({caption.X + 70, caption.Y + 45}, ui::MouseButton::Left, false);
  ui::ProcessPendingMessages();
  GetWindowRect(h, &r);
  // The release is 70 right and 45 below the press, so the corner goes from (10, 10) to (80, 55)
  // with the size unchanged.
  EXPECT_EQ(r, (TRect{80, 55, 280, 155})) << "it ends where the button went up";
  // The client area is the window's own: no move.
  TPoint inside{r.Left + 50, r.Bottom - 20};
  ui::InputMouseButton(inside, ui::MouseButton::Left, true);
  ui::InputMouseMove({inside.X + 50, inside.Y});
  ui::InputMouseButton({inside.X + 50, inside.Y}, ui::MouseButton::Left, false);
  ui::ProcessPendingMessages();
  GetWindowRect(h, &r);
  EXPECT_EQ(r.Left, 80);
  // The close box at the caption's right end.
  gLog.clear();
  const TPoint box{r.Right - 10, r.Top + 10};
  ui::InputMouseButton(box, ui::MouseButton::Left, true);
  ui::InputMouseButton(box, ui::MouseButton::Left, false);
  ui::ProcessPendingMessages();
  EXPECT_FALSE(IsWindow(h)) << "closed (the default handling destroys it)";
}
