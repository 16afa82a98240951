#include "platform/ui/sdl_backend.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/rtl/code_page.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/icon.h"
#include "platform/ui/window_api.h"
#include "platform/ui/wide_window_api.h"
#include "platform/ui/window_impl.h"

namespace ui {

namespace {

WORD VirtualKeyOf(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<WORD>('A' + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<WORD>('0' + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<WORD>(VK_F1 + (k - SDLK_F1));
  switch (k) {
    case SDLK_RETURN: case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL: case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT: case SDLK_RALT: return VK_MENU;
    default: return 0;
  }
}

// What a native window shows of a top-level window, in window coordinates:
// the client area, with the menu bar above it when the window has one. The
// native frame stands for the rest of the window's frame.
TRect Shown(const detail::TWindow& W) {
  TRect r = W.Client;
  if (W.Menu) r.Top -= GetSystemMetrics(SM_CYMENU);
  return r;
}

// A signal asking the program to end: noted, and the loop woken (both safe
// in a signal handler, on whichever thread it runs).
volatile sig_atomic_t gEndAsked = 0;
int gEndSignalWakeFd = -1;

void OnEndSignal(int) {
  gEndAsked = 1;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = gEndSignalWakeFd >= 0 ? ::write(gEndSignalWakeFd, &one, sizeof one) : 0;
}

class TSdlBackend : public TDisplayBackend {
 public:
  TSdlBackend() {
    // A click that activates a window also acts on it, as the program's
    // windows expect (SDL would otherwise drop a click right after the
    // window manager gave the window the focus).
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // SIGTERM and SIGINT are ours (below): SDL would only turn them into
    // an event nobody asked for.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Windows are drawn by the program and copied to the screen as they
    // are: without this, SDL's first window surface tries OpenGL, which
    // loads the system's GL driver (tens of megabytes resident, for good)
    // only to copy pixels the plain way after all.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) throw EOSError(std::string("Cannot open the display: ") + SDL_GetError(), 1);
    FWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (FWakeFd < 0) {
      SDL_Quit();
      throw EOSError("Cannot make the display's wake-up event", 1);
    }
    // Asked to end (the session ending, kill, Ctrl+C), the program ends as
    // when its main window closes; a signal ignored (nohup) stays ignored.
    gEndSignalWakeFd = FWakeFd;
    for (int sig : {SIGTERM, SIGINT}) {
      struct sigaction old {};
      sigaction(sig, nullptr, &old);
      if (old.sa_handler == SIG_IGN) continue;
      struct sigaction on {};
      on.sa_handler = OnEndSignal;
      sigemptyset(&on.sa_mask);
      sigaction(sig, &on, nullptr);
    }
    SDL_StartTextInput();
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) FScreen = {mode.w, mode.h};
  }
  ~TSdlBackend() override {
    FreeCursors();
    for (auto& [h, w] : FWindows) SDL_DestroyWindow(w);
    SDL_Quit();
    for (int sig : {SIGTERM, SIGINT}) {
      struct sigaction old {};
      sigaction(sig, nullptr, &old);
      if (old.sa_handler == OnEndSignal) signal(sig, SIG_DFL);
    }
    gEndSignalWakeFd = -1;
    close(FWakeFd);
  }

  std::string Name() const override { return "sdl"; }
  uint64_t Now() override {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
  TSize ScreenSize() const override { return FScreen; }

  void PumpEvents() override {
    EndIfAsked();
    HandOverFocus();
    SDL_Event e;
    while (SDL_PollEvent(&e)) Handle(e);
    AnimateCursor();
  }

  // The loop waits for the display's connection and for our own wake-up
  // event, never inside SDL's own wait: there SDL lets a Wake of another
  // thread send a message to a window of ours, which the UI thread may be
  // destroying at that very moment (the X server then answers with an error
  // that ends the program). So SDL is only ever called on the UI thread.
  void Wait(uint64_t Deadline) override {
    HandOverFocus();
    if (TakeWoken()) return;
    // An animated cursor wakes the loop for its next step.
    uint64_t untilStep = NoDeadline;
    if (FCursors.size() > 1) CursorStepAt(FCursorStepTimes, Now() - FCursorSince, &untilStep);
    if (untilStep != NoDeadline) Deadline = std::min(Deadline, Now() + untilStep);
    SDL_Event e;
    if (SDL_PollEvent(&e)) {
      Handle(e);
    } else {
      int timeout = -1;
      if (Deadline != NoDeadline) {
        uint64_t now = Now();
        timeout = Deadline <= now ? 0 : static_cast<int>(std::min<uint64_t>(Deadline - now, 1000000));
      }
      pollfd fds[2] = {{FWakeFd, POLLIN, 0}, {DisplayConnection(), POLLIN, 0}};
      // Without a connection to wait on (no window yet, or a display
      // protocol other than X11), look again every few milliseconds.
      const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
      if (count == 1 && (timeout < 0 || timeout > kLookAgainMs)) timeout = kLookAgainMs;
      ::poll(fds, count, timeout);
      EndIfAsked();
      if (SDL_PollEvent(&e)) Handle(e);
    }
    AnimateCursor();
    TakeWoken();
  }

  void Wake() override {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FWoken = true;
    }
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(FWakeFd, &one, sizeof one);
  }

  void WindowShown(HWND h) override {
    detail::TWindow* w = detail::FindWindowRec(h);
    if (!w || (w->Style & WS_CHILD)) return;
    // Utility windows never show.
    if (w->Rect.Width() <= 0 || w->Rect.Height() <= 0) return;
    SDL_Window* sw = Native(h);
    if (!sw) {
      Uint32 flags = SDL_WINDOW_HIDDEN;
      if (w->Style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
      if (!(w->Style & WS_CAPTION)) flags |= SDL_WINDOW_BORDERLESS;
      if (w->ExStyle & WS_EX_TOOLWINDOW && !(w->Style & WS_CAPTION)) flags |= SDL_WINDOW_TOOLTIP;
      const TRect shown = Shown(*w);
      sw = SDL_CreateWindow(WideToUtf8(w->Text).c_str(), w->Rect.Left + shown.Left, w->Rect.Top + shown.Top,
                            std::max(1, shown.Width()), std::max(1, shown.Height()), flags);
      if (!sw) return;
      FWindows[h] = sw;
      FHandles[SDL_GetWindowID(sw)] = h;
    }
    SDL_ShowWindow(sw);
  }
  void WindowHidden(HWND h) override {
    if (SDL_Window* sw = Native(h)) {
      NoteFocusLeaving(sw);
      SDL_HideWindow(sw);
    }
  }
  void WindowDestroyed(HWND h) override {
    if (SDL_Window* sw = Native(h)) {
      NoteFocusLeaving(sw);
      FHandles.erase(SDL_GetWindowID(sw));
      SDL_DestroyWindow(sw);
      FWindows.erase(h);
    }
  }
  void WindowBoundsChanged(HWND h) override {
    SDL_Window* sw = Native(h);
    detail::TWindow* w = detail::FindWindowRec(h);
    if (!sw || !w) return;
    const TRect shown = Shown(*w);
    FIgnoreResize = true;
    SDL_SetWindowSize(sw, std::max(1, shown.Width()), std::max(1, shown.Height()));
    SDL_SetWindowPosition(sw, w->Rect.Left + shown.Left, w->Rect.Top + shown.Top);
    FIgnoreResize = false;
  }
  void WindowTextChanged(HWND h) override {
    SDL_Window* sw = Native(h);
    detail::TWindow* w = detail::FindWindowRec(h);
    if (sw && w) SDL_SetWindowTitle(sw, WideToUtf8(w->Text).c_str());
  }
  void Present(HWND h, const uint32_t* Pixels, int Width, int Height, int Stride, const TRect& Client) override {
    SDL_Window* sw = Native(h);
    detail::TWindow* w = detail::FindWindowRec(h);
    if (!sw) return;
    const TRect shown = w ? Shown(*w) : Client;
    SDL_Surface* target = SDL_GetWindowSurface(sw);
    if (!target) return;
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(Pixels), Width, Height, 32, Stride,
                                                          SDL_PIXELFORMAT_ARGB8888);
    if (!src) return;
    SDL_Rect from{shown.Left, shown.Top, shown.Width(), shown.Height()};
    SDL_Rect to{0, 0, shown.Width(), shown.Height()};
    SDL_BlitSurface(src, &from, target, &to);
    SDL_FreeSurface(src);
    SDL_UpdateWindowSurface(sw);
  }

  // A window of ours that goes while it has the keyboard leaves the display
  // with no window to send keys to (without a window manager nobody picks
  // one), so the keyboard goes on to the window the program makes active
  // in its place, once the program has chosen it.
  void NoteFocusLeaving(SDL_Window* Leaving) {
    if (SDL_GetKeyboardFocus() == Leaving) FHandFocusOver = true;
  }
  void HandOverFocus() {
    if (!FHandFocusOver) return;
    FHandFocusOver = false;
    SDL_Window* sw = Native(GetActiveWindow());
    if (sw && (SDL_GetWindowFlags(sw) & SDL_WINDOW_SHOWN)) SDL_SetWindowInputFocus(sw);
  }

  SDL_Window* Native(HWND h) {
    auto it = FWindows.find(h);
    return it == FWindows.end() ? nullptr : it->second;
  }

  void CursorChanged(HCURSOR Cursor) override {
    FreeCursors();
    FCursorSince = Now();
    FCursorStepTimes = CursorStepTimes(Cursor);
    if (!Cursor) {
      SDL_ShowCursor(SDL_DISABLE);
      return;
    }
    if (IsStandardCursor(Cursor)) {
      if (SDL_Cursor* c = SDL_CreateSystemCursor(SystemCursorOf(Cursor))) FCursors.push_back(c);
    } else {
      for (int i = 0, n = CursorStepCount(Cursor); i < n; ++i) {
        SDL_Cursor* c = CreateImageCursor(CursorStepImage(Cursor, i));
        // A step SDL cannot show keeps the animation in time with the arrow.
        if (!c) c = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        if (c) FCursors.push_back(c);
      }
    }
    FShownStep = 0;
    if (!FCursors.empty()) SDL_SetCursor(FCursors.front());
    SDL_ShowCursor(SDL_ENABLE);
  }

  // Which step of the cursor SDL shows (-1: none of ours), for tests.
  int NativeCursorStep() const {
    SDL_Cursor* c = SDL_GetCursor();
    for (std::size_t i = 0; i < FCursors.size(); ++i)
      if (FCursors[i] == c) return static_cast<int>(i);
    return -1;
  }

 private:
  static void EndIfAsked() {
    if (gEndAsked) {
      gEndAsked = 0;
      PostQuitMessage(0);
    }
  }

  // Whether a Wake came since the last wait; clears it and the event.
  bool TakeWoken() {
    uint64_t count = 0;
    [[maybe_unused]] ssize_t n = ::read(FWakeFd, &count, sizeof count);
    std::lock_guard<std::mutex> lock(FMutex);
    const bool woken = FWoken;
    FWoken = false;
    return woken;
  }

  // The X connection SDL reads its events from, known once a window exists
  // (-1 before, and on other protocols).
  int DisplayConnection() {
    if (FConnection >= 0 || FWindows.empty()) return FConnection;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
#if defined(SDL_VIDEO_DRIVER_X11)
    if (SDL_GetWindowWMInfo(FWindows.begin()->second, &info) && info.subsystem == SDL_SYSWM_X11)
      FConnection = ConnectionNumber(info.info.x11.display);
#endif
    return FConnection;
  }

  HWND HandleOf(Uint32 id) {
    auto it = FHandles.find(id);
    return it == FHandles.end() ? 0 : it->second;
  }

  // The window the pointer is in is the one the user sees there: the
  // program's own stacking follows the display's, which changes without
  // telling (a window manager raising a clicked window) or not at all (no
  // window manager: a window shown over the main window stays over it after
  // a click on the main window brought that to the program's front).
  void FollowStacking(Uint32 WindowId, TPoint Screen) {
    const HWND h = HandleOf(WindowId);
    if (!h || GetCapture() || !IsWindowVisible(h) || !IsWindowEnabled(h)) return;
    const HWND under = WindowFromPoint(Screen);
    if (under && GetAncestor(under, GA_ROOT) == h) return;
    SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }

  TPoint ToScreen(Uint32 windowId, int x, int y) {
    HWND h = HandleOf(windowId);
    detail::TWindow* w = detail::FindWindowRec(h);
    if (!w) return {x, y};
    const TRect shown = Shown(*w);
    return {w->Rect.Left + shown.Left + x, w->Rect.Top + shown.Top + y};
  }

  static SDL_SystemCursor SystemCursorOf(HCURSOR Cursor) {
    switch (static_cast<int16_t>(Cursor)) {
      case -3: return SDL_SYSTEM_CURSOR_CROSSHAIR;
      case -4: return SDL_SYSTEM_CURSOR_IBEAM;
      case -6: return SDL_SYSTEM_CURSOR_SIZENESW;
      case -7: case -15: return SDL_SYSTEM_CURSOR_SIZENS;
      case -8: return SDL_SYSTEM_CURSOR_SIZENWSE;
      case -9: case -14: return SDL_SYSTEM_CURSOR_SIZEWE;
      case -11: case -17: return SDL_SYSTEM_CURSOR_WAIT;
      case -13: case -18: return SDL_SYSTEM_CURSOR_NO;
      case -19: return SDL_SYSTEM_CURSOR_WAITARROW;
      case -21: return SDL_SYSTEM_CURSOR_HAND;
      case -22: return SDL_SYSTEM_CURSOR_SIZEALL;
      default: return SDL_SYSTEM_CURSOR_ARROW;
    }
  }

  static SDL_Cursor* CreateImageCursor(HICON Image) {
    TSize size = IconSize(Image);
    std::vector<uint32_t> px = IconPixels(Image);
    if (size.cx <= 0 || size.cy <= 0 || px.size() < static_cast<std::size_t>(size.cx) * size.cy) return nullptr;
    // Straight-alpha ARGB, as SDL takes it.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px.data(), size.cx, size.cy, 32, size.cx * 4,
                                                        SDL_PIXELFORMAT_ARGB8888);
    if (!s) return nullptr;
    TPoint hot = IconHotSpot(Image);
    SDL_Cursor* c = SDL_CreateColorCursor(s, std::clamp(hot.X, 0, size.cx - 1), std::clamp(hot.Y, 0, size.cy - 1));
    SDL_FreeSurface(s);
    return c;
  }

  void AnimateCursor() {
    if (FCursors.size() < 2) return;
    const int step = CursorStepAt(FCursorStepTimes, Now() - FCursorSince);
    if (step == FShownStep || static_cast<std::size_t>(step) >= FCursors.size()) return;
    FShownStep = step;
    SDL_SetCursor(FCursors[static_cast<std::size_t>(step)]);
  }

  void FreeCursors() {
    // SDL falls back to its default cursor when the current one is freed.
    for (SDL_Cursor* c : FCursors) SDL_FreeCursor(c);
    FCursors.clear();
  }

  void Handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_MOUSEMOTION: {
        const TPoint p = ToScreen(e.motion.windowID, e.motion.x, e.motion.y);
        FollowStacking(e.motion.windowID, p);
        InputMouseMove(p);
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        FollowStacking(e.button.windowID, ToScreen(e.button.windowID, e.button.x, e.button.y));
        MouseButton b = e.button.button == SDL_BUTTON_RIGHT ? MouseButton::Right
                        : e.button.button == SDL_BUTTON_MIDDLE ? MouseButton::Middle
                                                               : MouseButton::Left;
        InputMouseButton(ToScreen(e.button.windowID, e.button.x, e.button.y), b, e.type == SDL_MOUSEBUTTONDOWN);
        break;
      }
      case SDL_MOUSEWHEEL: {
        TPoint p;
        GetCursorPos(&p);
        InputMouseWheel(p, e.wheel.y * WHEEL_DELTA);
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        WORD vk = VirtualKeyOf(e.key.keysym.sym);
        if (!vk) break;
        bool down = e.type == SDL_KEYDOWN;
        InputKey(vk, down);
        // Keys that type control characters, which SDL reports as no text.
        if (down) {
          if (vk == VK_RETURN) InputChar('\r');
          else if (vk == VK_ESCAPE) InputChar(0x1B);
          else if (vk == VK_BACK) InputChar('\b');
          else if (vk == VK_TAB) InputChar('\t');
          else if ((e.key.keysym.mod & KMOD_CTRL) && vk >= 'A' && vk <= 'Z') InputChar(static_cast<uint8_t>(vk - 'A' + 1));
        }
        break;
      }
      case SDL_TEXTINPUT: {
        // Each UTF-16 unit goes to the focus window, which takes it in its
        // own form (a character 1250 lacks reaches an ANSI window as '?').
        for (char16_t c : Utf8ToWide(e.text.text)) InputWideChar(c);
        break;
      }
      case SDL_WINDOWEVENT: {
        HWND h = HandleOf(e.window.windowID);
        if (!h) break;
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE: InputCloseRequest(h); break;
          case SDL_WINDOWEVENT_LEAVE: InputMouseLeftAll(); break;
          case SDL_WINDOWEVENT_EXPOSED: InvalidateRect(h, nullptr, FALSE); break;
          case SDL_WINDOWEVENT_SIZE_CHANGED: {
            detail::TWindow* w = detail::FindWindowRec(h);
            if (w && !FIgnoreResize) {
              const TRect shown = Shown(*w);
              InputWindowResized(h, {e.window.data1, e.window.data2 - (shown.Height() - w->Client.Height())});
            }
            break;
          }
          case SDL_WINDOWEVENT_MOVED: {
            detail::TWindow* w = detail::FindWindowRec(h);
            if (w && !FIgnoreResize) {
              const TRect shown = Shown(*w);
              InputWindowMoved(h, {e.window.data1 - shown.Left, e.window.data2 - shown.Top});
            }
            break;
          }
          default: break;
        }
        break;
      }
      default: break;
    }
  }

  std::map<HWND, SDL_Window*> FWindows;
  std::map<Uint32, HWND> FHandles;
  std::mutex FMutex;
  bool FWoken = false;
  bool FIgnoreResize = false;
  bool FHandFocusOver = false;  // see NoteFocusLeaving
  int FWakeFd = -1;      // an eventfd: Wake's signal to a waiting loop
  int FConnection = -1;  // see DisplayConnection
  static constexpr int kLookAgainMs = 10;
  TSize FScreen{1280, 1024};
  std::vector<SDL_Cursor*> FCursors;  // one per step of the cursor shown
  std::vector<uint32_t> FCursorStepTimes;
  uint64_t FCursorSince = 0;
  int FShownStep = 0;
};

}  // namespace

std::unique_ptr<TDisplayBackend> CreateSdlBackend() { return std::make_unique<TSdlBackend>(); }

int NativeCursorStep() {
  auto* b = dynamic_cast<TSdlBackend*>(&DisplayBackend());
  return b ? b->NativeCursorStep() : -1;
}

bool GetNativeWindowInfo(HWND Wnd, TNativeWindowInfo& Info) {
  auto* b = dynamic_cast<TSdlBackend*>(&DisplayBackend());
  if (!b) return false;
  SDL_Window* sw = b->Native(Wnd);
  if (!sw || !(SDL_GetWindowFlags(sw) & SDL_WINDOW_SHOWN)) return false;
  Info.Title = SDL_GetWindowTitle(sw);
  SDL_GetWindowPosition(sw, &Info.X, &Info.Y);
  SDL_GetWindowSize(sw, &Info.Width, &Info.Height);
  SDL_Surface* s = SDL_GetWindowSurface(sw);
  if (s && s->w > 0 && s->h > 0) {
    SDL_LockSurface(s);
    int x = s->w / 2, y = s->h / 2;
    const auto* p = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
    Uint32 raw = 0;
    std::memcpy(&raw, p, std::min<int>(4, s->format->BytesPerPixel));
    Uint8 r, g, bl;
    SDL_GetRGB(raw, s->format, &r, &g, &bl);
    SDL_UnlockSurface(s);
    Info.CenterPixel = (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | bl;
  }
  return true;
}

}  // namespace ui
