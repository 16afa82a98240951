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
#include "platform/ui/x11_desktop.h"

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

bool HasCaption(const detail::TWindow& W) { return (W.Style & WS_CAPTION) == WS_CAPTION; }

// What kind of window a desktop is to see. A top-level popup of the tool
// kind without a caption is a menu, a hint or a drop-down list, which the
// window manager must leave alone: placed where the program asks, above
// everything, with no frame of its own.
x11::TWindowRole RoleOf(const detail::TWindow& W) {
  if (!HasCaption(W) && (W.Style & WS_POPUP) && (W.ExStyle & WS_EX_TOOLWINDOW)) {
    if (W.ClassName == "#32768") return x11::TWindowRole::PopupMenu;
    // THintWindow and the hint windows derived from it.
    if (W.ClassName.ends_with("HintWindow")) return x11::TWindowRole::Tooltip;
    return x11::TWindowRole::DropDownMenu;
  }
  if (W.ExStyle & WS_EX_TOOLWINDOW) return x11::TWindowRole::Utility;
  // A window shown while its owner waits for it is modal.
  const bool modal = W.Owner && !IsWindowEnabled(W.Owner);
  if ((W.ExStyle & WS_EX_DLGMODALFRAME) || modal) return x11::TWindowRole::Dialog;
  return x11::TWindowRole::Normal;
}

// What the frame of a window offers: a tool window and a dialog box
// neither minimise nor maximise.
x11::TFrameActions ActionsOf(const detail::TWindow& W) {
  x11::TFrameActions a;
  const bool tool = W.ExStyle & WS_EX_TOOLWINDOW;
  a.Close = W.Style & WS_SYSMENU;
  a.Resize = W.Style & WS_THICKFRAME;
  a.Minimize = (W.Style & WS_MINIMIZEBOX) && !tool;
  a.Maximize = (W.Style & WS_MAXIMIZEBOX) && (W.Style & WS_THICKFRAME) && !tool;
  return a;
}

// Whether the native window shows the whole window, frame and all, as the
// program draws it: a window without a caption always (its border, if any,
// is its own), a captioned one when no window manager frames it.
bool ShowsWholeWindow(const detail::TWindow& W, bool WindowManager) { return !HasCaption(W) || !WindowManager; }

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
    // A window that is never shown gives the display's connection from the
    // start: the loop waits on it, and the window kinds are told through it.
    FProbe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
#if defined(SDL_VIDEO_DRIVER_X11)
    if (FProbe && SDL_GetWindowWMInfo(FProbe, &info) && info.subsystem == SDL_SYSWM_X11) {
      FDisplay = info.info.x11.display;
      FConnection = x11::ConnectionOf(FDisplay);
      // The X events SDL passes on raw: among them the root window's
      // news of a window manager that starts or ends while the program
      // runs.
      SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
      x11::WatchWindowManager(FDisplay);
    }
#endif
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
    FWindowManager = x11::WindowManagerRunning(FDisplay);
  }
  ~TSdlBackend() override {
    FreeCursors();
    FHold.reset();
    for (auto& [h, n] : FWindows) SDL_DestroyWindow(n.Window);
    if (FProbe) SDL_DestroyWindow(FProbe);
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

  // Every look for messages pumps; SDL is asked only when there is
  // something to take (asking reads the connection, which costs a system
  // call that finds nothing when idle), and once more a little after the
  // last input, for what SDL holds back to deliver later (a change of the
  // keyboard focus).
  void PumpEvents() override {
    EndIfAsked();
    HandOverFocus();
    // (Without an X connection to look at, SDL is always asked.)
    if (FConnection < 0 || InputWaiting() || Now() >= FPumpAgainAt) {
      FPumpAgainAt = NoDeadline;
      SDL_Event e;
      while (SDL_PollEvent(&e)) {
        Handle(e);
        FPumpAgainAt = Now() + kPumpAgainMs;
      }
    }
    PumpHeldPointer();
    FollowWindowManager();
    AnimateCursor();
  }

  // The loop waits for the display's connection and for our own wake-up
  // event, never inside SDL's own wait: there SDL lets a Wake of another
  // thread send a message to a window of ours, which the UI thread may be
  // destroying at that very moment (the X server then answers with an error
  // that ends the program). So SDL is only ever called on the UI thread.
  //
  // The display's connection is read only when the poll says it holds
  // something: asking SDL for events reads the connection, and every
  // wake-up that asks finds it empty.
  void Wait(uint64_t Deadline) override {
    HandOverFocus();
    if (TakeWoken()) return;
    // An animated cursor wakes the loop for its next step.
    uint64_t untilStep = NoDeadline;
    if (FCursors.size() > 1) CursorStepAt(FCursorStepTimes, Now() - FCursorSince, &untilStep);
    if (untilStep != NoDeadline) Deadline = std::min(Deadline, Now() + untilStep);
    if (InputWaiting()) return;
    Deadline = std::min(Deadline, FPumpAgainAt);
    int timeout = -1;
    if (Deadline != NoDeadline) {
      uint64_t now = Now();
      timeout = Deadline <= now ? 0 : static_cast<int>(std::min<uint64_t>(Deadline - now, 1000000));
    }
    const int held = FHold && FHold->Held() ? FHold->Connection() : -1;
    pollfd fds[3] = {{FWakeFd, POLLIN, 0}, {FConnection, POLLIN, 0}, {held, POLLIN, 0}};
    // Without a connection to wait on (a display protocol other than X11),
    // look again every few milliseconds.
    const nfds_t count = FConnection < 0 ? 1 : held < 0 ? 2 : 3;
    if (count == 1 && (timeout < 0 || timeout > kLookAgainMs)) timeout = kLookAgainMs;
    ::poll(fds, count, timeout);
    EndIfAsked();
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
    const x11::TWindowRole role = RoleOf(*w);
    const bool whole = ShowsWholeWindow(*w, FWindowManager);
    TNative* n = Find(h);
    // A window shown again after the window manager came or went gets the
    // frame that fits now.
    if (n && (n->Whole != whole || n->Role != role)) {
      DestroyNative(h);
      n = nullptr;
    }
    if (!n) n = CreateNative(h, *w, role, whole);
    if (!n) return;
    x11::DescribeWindow(FDisplay, n->XWindow, SetupOf(h, *w, *n));
    SDL_ShowWindow(n->Window);
    if (role == x11::TWindowRole::PopupMenu || role == x11::TWindowRole::DropDownMenu) {
      // A menu or drop-down list holds the pointer while open: a click
      // anywhere else reaches the program and closes it.
      std::erase(FGrabs, h);
      FGrabs.push_back(h);
      if (!FHold && FDisplay) FHold = std::make_unique<x11::TPointerHold>();
      if (FHold && !FHold->Held()) FHold->Take();
    } else if (!x11::IsPopupRole(role) && !(w->ExStyle & (WS_EX_NOACTIVATE | WS_EX_TRANSPARENT))) {
      // Shown as the window the user works in now: above the others, with
      // the keyboard.
      SDL_RaiseWindow(n->Window);
    }
  }
  void WindowHidden(HWND h) override {
    if (TNative* n = Find(h)) {
      NoteFocusLeaving(n->Window);
      SDL_HideWindow(n->Window);
      EndGrab(h);
    }
  }
  void WindowDestroyed(HWND h) override {
    if (Find(h)) DestroyNative(h);
  }
  void WindowBoundsChanged(HWND h) override {
    TNative* n = Find(h);
    detail::TWindow* w = detail::FindWindowRec(h);
    if (!n || !w) return;
    const TRect shown = Shown(*w, *n);
    FIgnoreResize = true;
    SDL_SetWindowSize(n->Window, std::max(1, shown.Width()), std::max(1, shown.Height()));
    SDL_SetWindowPosition(n->Window, w->Rect.Left + shown.Left, w->Rect.Top + shown.Top);
    FIgnoreResize = false;
  }
  void WindowTextChanged(HWND h) override {
    TNative* n = Find(h);
    detail::TWindow* w = detail::FindWindowRec(h);
    if (n && w) SDL_SetWindowTitle(n->Window, WideToUtf8(w->Text).c_str());
  }
  void Present(HWND h, const uint32_t* Pixels, int Width, int Height, int Stride, const TRect& Client) override {
    TNative* n = Find(h);
    detail::TWindow* w = detail::FindWindowRec(h);
    if (!n) return;
    const TRect shown = w ? Shown(*w, *n) : Client;
    SDL_Surface* target = SDL_GetWindowSurface(n->Window);
    if (!target) return;
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(Pixels), Width, Height, 32, Stride,
                                                          SDL_PIXELFORMAT_ARGB8888);
    if (!src) return;
    SDL_Rect from{shown.Left, shown.Top, shown.Width(), shown.Height()};
    SDL_Rect to{0, 0, shown.Width(), shown.Height()};
    SDL_BlitSurface(src, &from, target, &to);
    SDL_FreeSurface(src);
    SDL_UpdateWindowSurface(n->Window);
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
    TNative* n = Find(h);
    return n ? n->Window : nullptr;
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

  // For tests: the client area (with the menu bar) as the native window
  // shows it, and the X window.
  bool NativeInfo(HWND h, TNativeWindowInfo& Info) {
    TNative* n = Find(h);
    detail::TWindow* w = detail::FindWindowRec(h);
    if (!n || !w || !(SDL_GetWindowFlags(n->Window) & SDL_WINDOW_SHOWN)) return false;
    TNative inner = *n;
    inner.Whole = false;
    const TRect shown = Shown(*w, *n), client = Shown(*w, inner);
    Info.Title = SDL_GetWindowTitle(n->Window);
    SDL_GetWindowPosition(n->Window, &Info.X, &Info.Y);
    Info.X += client.Left - shown.Left;
    Info.Y += client.Top - shown.Top;
    Info.Width = client.Width();
    Info.Height = client.Height();
    SDL_Surface* s = SDL_GetWindowSurface(n->Window);
    if (s && s->w > 0 && s->h > 0) {
      SDL_LockSurface(s);
      const int x = std::clamp(client.Left - shown.Left + client.Width() / 2, 0, s->w - 1);
      const int y = std::clamp(client.Top - shown.Top + client.Height() / 2, 0, s->h - 1);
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
  unsigned long NativeId(HWND h) {
    TNative* n = Find(h);
    return n ? n->XWindow : 0;
  }

  // Which step of the cursor SDL shows (-1: none of ours), for tests.
  int NativeCursorStep() const {
    SDL_Cursor* c = SDL_GetCursor();
    for (std::size_t i = 0; i < FCursors.size(); ++i)
      if (FCursors[i] == c) return static_cast<int>(i);
    return -1;
  }

 private:
  // The native window of a top-level window: its X window, the kind the
  // desktop was told, and whether it shows the whole window (Shown).
  struct TNative {
    SDL_Window* Window = nullptr;
    unsigned long XWindow = 0;
    x11::TWindowRole Role = x11::TWindowRole::Normal;
    bool Whole = false;
  };

  TNative* Find(HWND h) {
    auto it = FWindows.find(h);
    return it == FWindows.end() ? nullptr : &it->second;
  }

  // What the native window shows of a top-level window, in window
  // coordinates: the whole window, or the client area (with the menu bar
  // above it when the window has one) inside the window manager's frame,
  // which stands for the rest of the program's frame.
  static TRect Shown(const detail::TWindow& W, const TNative& N) {
    if (N.Whole) return {0, 0, W.Rect.Width(), W.Rect.Height()};
    TRect r = W.Client;
    if (W.Menu) r.Top -= GetSystemMetrics(SM_CYMENU);
    return r;
  }

  // What the desktop is told of a window.
  x11::TWindowSetup SetupOf(HWND h, const detail::TWindow& W, const TNative& N) {
    x11::TWindowSetup setup;
    setup.Role = N.Role;
    setup.Actions = ActionsOf(W);
    setup.OwnFrame = N.Whole;
    if (TNative* owner = Find(W.Owner); owner && W.Owner != h) setup.TransientFor = owner->XWindow;
    setup.Modal = W.Owner && !IsWindowEnabled(W.Owner);
    setup.StaysOnTop = (W.ExStyle & WS_EX_TOPMOST) != 0;
    return setup;
  }

  TNative* CreateNative(HWND h, const detail::TWindow& W, x11::TWindowRole Role, bool Whole) {
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (Whole) flags |= SDL_WINDOW_BORDERLESS;
    else if (W.Style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    switch (Role) {
      case x11::TWindowRole::PopupMenu:
      case x11::TWindowRole::DropDownMenu: flags |= SDL_WINDOW_POPUP_MENU | SDL_WINDOW_SKIP_TASKBAR; break;
      case x11::TWindowRole::Tooltip: flags |= SDL_WINDOW_TOOLTIP | SDL_WINDOW_SKIP_TASKBAR; break;
      case x11::TWindowRole::Utility: flags |= SDL_WINDOW_UTILITY | SDL_WINDOW_SKIP_TASKBAR; break;
      default: break;
    }
    TNative n;
    n.Role = Role;
    n.Whole = Whole;
    const TRect shown = Shown(W, n);
    n.Window = SDL_CreateWindow(WideToUtf8(W.Text).c_str(), W.Rect.Left + shown.Left, W.Rect.Top + shown.Top,
                                std::max(1, shown.Width()), std::max(1, shown.Height()), flags);
    if (!n.Window) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
#if defined(SDL_VIDEO_DRIVER_X11)
    if (SDL_GetWindowWMInfo(n.Window, &info) && info.subsystem == SDL_SYSWM_X11) n.XWindow = info.info.x11.window;
#endif
    FHandles[SDL_GetWindowID(n.Window)] = h;
    TNative& stored = FWindows[h] = n;
    // The surface keeps what was drawn; the new window shows it at once.
    if (detail::TWindow* rec = detail::FindWindowRec(h)) rec->Dirty = true;
    return &stored;
  }

  void DestroyNative(HWND h) {
    TNative* n = Find(h);
    if (!n) return;
    EndGrab(h);
    NoteFocusLeaving(n->Window);
    FHandles.erase(SDL_GetWindowID(n->Window));
    SDL_DestroyWindow(n->Window);
    FWindows.erase(h);
  }

  // A menu or list that held the pointer went: the pointer is free once
  // none is open (a menu under its submenu keeps it).
  void EndGrab(HWND h) {
    auto it = std::find(FGrabs.begin(), FGrabs.end(), h);
    if (it == FGrabs.end()) return;
    FGrabs.erase(it);
    if (FGrabs.empty() && FHold && FHold->Held()) {
      FHold->Release();
      FPointerStale = true;
    }
  }

  // The pointer's events while a menu or list holds it.
  void PumpHeldPointer() {
    if (!FHold || !FHold->Held()) return;
    x11::TPointerEvent e;
    while (FHold && FHold->Held() && FHold->Next(e)) {
      const TPoint p{e.X, e.Y};
      if (e.Kind == x11::TPointerEvent::Move) {
        InputMouseMove(p);
      } else if (e.Button == 4 || e.Button == 5) {
        if (e.Kind == x11::TPointerEvent::Press) InputMouseWheel(p, e.Button == 4 ? WHEEL_DELTA : -WHEEL_DELTA);
      } else {
        const MouseButton b = e.Button == 3 ? MouseButton::Right : e.Button == 2 ? MouseButton::Middle : MouseButton::Left;
        InputMouseButton(p, b, e.Kind == x11::TPointerEvent::Press);
      }
      FPumpAgainAt = Now() + kPumpAgainMs;
    }
  }

  // A window manager that started or ended while the program runs: the
  // windows it frames now get its frame, or the program's own, in place
  // (shown anew, a window would wait on a manager that is still starting).
  void FollowWindowManager() {
    if (!FCheckWindowManager) return;
    FCheckWindowManager = false;
    const bool wm = x11::WindowManagerRunning(FDisplay);
    if (wm == FWindowManager) return;
    FWindowManager = wm;
    for (auto& [h, n] : FWindows) {
      detail::TWindow* w = detail::FindWindowRec(h);
      if (!w || n.Whole == ShowsWholeWindow(*w, wm)) continue;
      n.Whole = !n.Whole;
      SDL_SetWindowBordered(n.Window, n.Whole ? SDL_FALSE : SDL_TRUE);
      SDL_SetWindowResizable(n.Window, !n.Whole && (w->Style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
      x11::DescribeWindow(FDisplay, n.XWindow, SetupOf(h, *w, n));
      WindowBoundsChanged(h);
      w->Dirty = true;
    }
  }

  // Whether input waits: events SDL or Xlib read already (a reply to a
  // request brings the events that came before it), events of the held
  // pointer, or data on the connection.
  bool InputWaiting() {
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return true;
    if (FHold && FHold->Held() && FHold->EventsWaiting()) return true;
    if (FConnection < 0) return false;
    if (x11::EventsQueued(FDisplay)) return true;
    pollfd p{FConnection, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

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

  // The screen point of a mouse event. For a button, while a button is
  // held, or when the point lies outside the window, the pointer is asked
  // where it is: a window the program moves under the pointer reports
  // positions in its old place.
  TPoint ToScreen(Uint32 windowId, int x, int y, bool Ask) {
    HWND h = HandleOf(windowId);
    detail::TWindow* w = detail::FindWindowRec(h);
    TNative* n = Find(h);
    int sx = 0, sy = 0;
    if (!w || !n) return x11::PointerOnScreen(FDisplay, sx, sy) ? TPoint{sx, sy} : TPoint{x, y};
    const TRect shown = Shown(*w, *n);
    const bool inside = x >= 0 && y >= 0 && x < shown.Width() && y < shown.Height();
    if ((Ask || !inside) && x11::PointerOnScreen(FDisplay, sx, sy)) return {sx, sy};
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
        FPointerStale = false;
        const TPoint p = ToScreen(e.motion.windowID, e.motion.x, e.motion.y, e.motion.state != 0);
        FollowStacking(e.motion.windowID, p);
        InputMouseMove(p);
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        // SDL gives a button the place of the last motion it saw, which
        // is stale after a menu held the pointer: then the pointer is
        // asked (as for a release, which may end a move of the window).
        const TPoint p =
            ToScreen(e.button.windowID, e.button.x, e.button.y, FPointerStale || e.type == SDL_MOUSEBUTTONUP);
        FollowStacking(e.button.windowID, p);
        MouseButton b = e.button.button == SDL_BUTTON_RIGHT ? MouseButton::Right
                        : e.button.button == SDL_BUTTON_MIDDLE ? MouseButton::Middle
                                                               : MouseButton::Left;
        InputMouseButton(p, b, e.type == SDL_MOUSEBUTTONDOWN);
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
      case SDL_SYSWMEVENT: {
#if defined(SDL_VIDEO_DRIVER_X11)
        if (e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11 &&
            x11::WindowManagerChange(FDisplay, &e.syswm.msg->msg.x11.event))
          FCheckWindowManager = true;
#endif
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
            TNative* n = Find(h);
            if (w && n && !FIgnoreResize) {
              const TRect shown = Shown(*w, *n);
              InputWindowResized(h, {e.window.data1 - (shown.Width() - w->Client.Width()),
                                     e.window.data2 - (shown.Height() - w->Client.Height())});
            }
            break;
          }
          case SDL_WINDOWEVENT_MOVED: {
            detail::TWindow* w = detail::FindWindowRec(h);
            TNative* n = Find(h);
            if (w && n && !FIgnoreResize) {
              const TRect shown = Shown(*w, *n);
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

  std::map<HWND, TNative> FWindows;
  std::map<Uint32, HWND> FHandles;
  std::vector<HWND> FGrabs;  // the open menus and lists, which hold the pointer
  std::unique_ptr<x11::TPointerHold> FHold;  // made when first needed
  bool FPointerStale = false;  // SDL saw no motion since the hold ended
  std::mutex FMutex;
  bool FWoken = false;
  bool FIgnoreResize = false;
  bool FHandFocusOver = false;  // see NoteFocusLeaving
  bool FWindowManager = false;  // one frames our captioned windows
  bool FCheckWindowManager = false;
  int FWakeFd = -1;      // an eventfd: Wake's signal to a waiting loop
  int FConnection = -1;  // the X connection SDL reads its events from (-1 on other protocols)
  void* FDisplay = nullptr;    // SDL's X display
  SDL_Window* FProbe = nullptr;  // see the constructor
  static constexpr int kLookAgainMs = 10;
  static constexpr uint64_t kPumpAgainMs = 250;
  uint64_t FPumpAgainAt = 0;  // see PumpEvents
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
  return b && b->NativeInfo(Wnd, Info);
}

unsigned long NativeWindowId(HWND Wnd) {
  auto* b = dynamic_cast<TSdlBackend*>(&DisplayBackend());
  return b ? b->NativeId(Wnd) : 0;
}

}  // namespace ui
