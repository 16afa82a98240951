/*
 * Keeps the windows of the program in memory and makes the window calls work over them. Input
 * functions update key and pointer state and post messages; the loop takes these through PeekImpl,
 * and DispatchImpl hands them to the window's procedure. Painting goes from a window's update
 * region to the surface of its top-level window, which PresentDirty passes to the display backend.
 * One TState holds everything: its window side belongs to the UI thread, its queues are shared
 * under QueueMutex. A called procedure may destroy windows, so a record pointer must be looked up
 * again after a message.
 */
#include "platform/ui/window_api.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/classes/type_info.h"
#include "platform/os/windows_error.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/text_case.h"
#include "platform/rtl/thread.h"
#include "platform/ui/display_backend.h"
#include "platform/ui/gdi.h"
#include "platform/ui/wide_window_api.h"
#include "platform/ui/window_impl.h"

using ui::TRegion;
using ui::detail::TWindow;

namespace ui::detail {
// Declared ahead of its definition near the end because S() installs it as the wake-up handler
// while the state is being built.
void WakeForSynchronize();
}

namespace {

// The smallest int, which stands apart from ordinary coordinates, so CreateWindowImpl can test X
// and nWidth for it.
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

// The name is stored in both forms so that GetClassInfo and GetClassInfoW can each hand out a
// pointer to text the record owns. Wc.lpszClassName itself stays null here.
struct TClassRec {
  std::string Name;
  std::u16string WideName;
  WNDCLASS Wc;
  bool Unicode = false;  // registered with RegisterClassW
};

// Due is an absolute time on the clock that Now() reads. The timer is ripe once Due is no later
// than now, and taking its message moves Due on by Elapse.
struct TTimer {
  HWND Wnd = 0;
  UINT_PTR Id = 0;
  UINT Elapse = 0;
  TIMERPROC Proc = nullptr;
  uint64_t Due = 0;
};

struct THook {
  HHOOK Handle = 0;
  int Id = 0;
  HOOKPROC Proc = nullptr;
  bool Wide = false;  // installed with SetWindowsHookExW
};

// One message sent from another thread. The sender and the queue share ownership. The UI thread
// fills Result or Error first and sets Done under QueueMutex last, so a sender that sees Done may
// read the rest.
struct TSent {
  HWND Wnd = 0;
  UINT Msg = 0;
  WPARAM W = 0;
  LPARAM L = 0;
  LRESULT Result = 0;
  bool Wide = false;  // sent with SendMessageW
  bool Done = false;
  std::exception_ptr Error;
};

// The fields fall into two halves with different rules. The first half is used without a lock and
// so must stay on the UI thread; the second is the meeting point with other threads and needs
// QueueMutex, except for SyncPending, which is atomic.
struct TState {
  // UI thread.
  std::list<TClassRec> Classes;  // records stay put: GetClassInfo hands out their names
  // Records are held by pointer, so a TWindow* stays valid while other windows are created and the
  // table grows. It dies when RemoveRecord erases the entry.
  std::unordered_map<HWND, std::unique_ptr<TWindow>> Windows;
  std::vector<HWND> TopLevels;  // topmost first
  // Grows by 2 for each window (0x1000, 0x1002, and so on) and is not wound back on destruction,
  // so an old handle finds no record instead of somebody else's window.
  HWND NextHandle = 0x1000;
  std::vector<TTimer> Timers;
  // Source of ids for timers without a window; a window's timers use the ids their callers choose.
  UINT_PTR NextTimerId = 0x7FF0;
  std::vector<THook> Hooks;
  HHOOK NextHook = 0x100;
  HWND Focus = 0;
  HWND Capture = 0;
  HWND Active = 0;
  // In both key tables bit 0x80 means the key is down. This one also keeps the toggle state in bit
  // 0x01.
  std::array<uint8_t, 256> Keys{};       // as the taken messages left them
  std::array<uint8_t, 256> AsyncKeys{};  // as the input arrived
  TPoint Cursor;
  HWND LastMouseWnd = 0;
  HCURSOR CurrentCursor = 0;
  // The last press that may become the first half of a double click. InputMouseButton compares the
  // next press with it, and Wnd 0 means there is no candidate.
  struct {
    HWND Wnd = 0;
    UINT Msg = 0;
    uint64_t Time = 0;
    TPoint Pos;
  } LastDown;
  // A top-level window moved by its caption: the pointer's offset from the
  // window's top-left keeps while the left button is held.
  HWND Moving = 0;
  // Subtracting this from the pointer position gives the new top-left corner: a grip of (30, 8)
  // and a pointer at (230, 108) put the window at (200, 100).
  TPoint MoveGrip;

  // Any thread, under QueueMutex.
  std::mutex QueueMutex;
  // Signalled after each sent message has run. Several senders may wait on it, so each one checks
  // its own Done flag on waking.
  std::condition_variable SentDone;
  std::deque<MSG> Posted;
  std::deque<std::shared_ptr<TSent>> Sent;
  // A copy of the handle set that other threads may read. It changes together with Windows, but
  // under the lock, so a post or send from another thread can test a handle without touching the
  // window records.
  std::unordered_set<HWND> Live;
  bool Quit = false;
  int QuitCode = 0;
  std::atomic<bool> SyncPending{false};
};

// The state is allocated on first use and not deleted, so code that runs during static destruction
// can still reach it.
TState& S() {
  static TState* s = [] {
    auto* st = new TState;
    // Work handed to the main thread wakes the loop.
    SetWakeMainThread([] { ui::detail::WakeForSynchronize(); });
    return st;
  }();
  return *s;
}

// Set up while static objects are built (on the main thread).
[[maybe_unused]] const bool gStateReady = (S(), true);

uint64_t Now() { return ui::DisplayBackend().Now(); }

// A null name matches nothing. The comparison is the one used for identifiers, so FindClassRec
// needs no separate null test.
bool SameName(const std::string& a, const char* b) { return b && classes::SameIdent(a, b); }

TClassRec* FindClassRec(const char* name) {
  for (TClassRec& c : S().Classes)
    if (SameName(c.Name, name)) return &c;
  return nullptr;
}

// Runs before creation and class queries. A class the program registered earlier under one of
// these names stays, because the second registration fails as a duplicate and its result is
// ignored here.
void EnsurePredefinedClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  for (const char* n : {"STATIC", "BUTTON", "EDIT", "TPUtilWindow", "#32770"}) {
    WNDCLASS wc;
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = n;
    RegisterClass(&wc);
  }
}

// The lookup behind nearly all calls here. It answers null for 0, for an unknown handle and for a
// window already removed, so a null test doubles as a check that the window survived a message.
TWindow* W(HWND h) {
  auto it = S().Windows.find(h);
  return it == S().Windows.end() ? nullptr : it->second.get();
}

// Frame widths of a window (left, top, right, bottom), by its styles.
TRect StandardInsets(const TWindow& w) {
  // A sizable top-level window with a caption and no menu gives e = 4 and caption = 19, so the
  // insets are (4, 23, 4, 4). A menu adds 19 more to the top, making it 42.
  int e = 0;
  if (!w.IsChild()) {
    // The widest frame style wins, so a window with both a sizing frame and a border gets 4 and
    // not 5. The edge styles below are added on top of that choice.
    if (w.Style & WS_THICKFRAME) e = 4;
    else if ((w.Style & WS_DLGFRAME) || (w.ExStyle & WS_EX_DLGMODALFRAME)) e = 3;
    else if (w.Style & WS_BORDER) e = 1;
  } else if (w.Style & WS_BORDER) {
    e = 1;
  }
  if (w.ExStyle & WS_EX_CLIENTEDGE) e += 2;
  if (w.ExStyle & WS_EX_STATICEDGE) e += 1;
  int caption = 0;
  // WS_CAPTION is made of two bits, one of them shared with WS_BORDER. Comparing with the full
  // mask keeps a window that has just a border from being given a caption.
  if ((w.Style & WS_CAPTION) == WS_CAPTION)
    caption = (w.ExStyle & WS_EX_TOOLWINDOW) ? GetSystemMetrics(SM_CYSMCAPTION) : GetSystemMetrics(SM_CYCAPTION);
  if (!w.IsChild() && w.Menu) caption += GetSystemMetrics(SM_CYMENU);
  int right = e + ((w.Style & WS_VSCROLL) ? GetSystemMetrics(SM_CXVSCROLL) : 0);
  int bottom = e + ((w.Style & WS_HSCROLL) ? GetSystemMetrics(SM_CYHSCROLL) : 0);
  return {e, e + caption, right, bottom};
}

// Asks the window for its client area (WM_NCCALCSIZE).
void CalcClient(HWND h) {
  TWindow* w = W(h);
  if (!w) return;
  // The message carries the window's own rectangle with its corner at (0, 0); the procedure
  // shrinks it in place. What comes back is the client area relative to the window, not to its
  // parent.
  TRect r{0, 0, w->Rect.Width(), w->Rect.Height()};
  SendMessage(h, WM_NCCALCSIZE, 0, reinterpret_cast<LPARAM>(&r));
  if ((w = W(h))) {
    // A window smaller than its frame would end up with negative extents; they are raised to an
    // empty client area, which keeps Width() and Height() at zero or above for the region code.
    if (r.Right < r.Left) r.Right = r.Left;
    if (r.Bottom < r.Top) r.Bottom = r.Top;
    w->Client = r;
  }
}

// The window's top-left in its top-level window's surface.
TPoint WindowOriginInRoot(const TWindow* w) {
  // Child rectangles are relative to the parent's client area, so each level adds the child's
  // corner and the parent's client corner. A child at (10, 20) in a top-level window whose client
  // starts at (4, 23) lies at (14, 43). A top-level window gives (0, 0).
  TPoint p{0, 0};
  while (w && w->IsChild()) {
    p.X += w->Rect.Left;
    p.Y += w->Rect.Top;
    const TWindow* parent = W(w->Parent);
    if (!parent) break;
    p.X += parent->Client.Left;
    p.Y += parent->Client.Top;
    w = parent;
  }
  return p;
}

TPoint ClientOriginInRoot(const TWindow* w) {
  TPoint p = WindowOriginInRoot(w);
  return {p.X + w->Client.Left, p.Y + w->Client.Top};
}

// The window's top-left on the screen.
TPoint WindowOriginOnScreen(const TWindow* w) {
  const TWindow* root = w;
  while (root && root->IsChild()) root = W(root->Parent);
  // Surface coordinates plus the root's screen position: with the root at (100, 100), the offset
  // (14, 43) becomes (114, 143).
  TPoint o = WindowOriginInRoot(w);
  if (root) {
    o.X += root->Rect.Left;
    o.Y += root->Rect.Top;
  }
  return o;
}

bool Visible(const TWindow* w) {
  while (w) {
    if (!(w->Style & WS_VISIBLE)) return false;
    // The walk ends at the top-level window, where being minimized hides the whole tree.
    // IsWindowVisible differs in this point. A chain broken by a missing parent counts as hidden.
    if (!w->IsChild()) return w->State != SW_SHOWMINIMIZED;
    w = W(w->Parent);
  }
  return false;
}

// What of the window's client area shows, in client coordinates: clipped by
// its ancestors' client areas, minus its children (WS_CLIPCHILDREN) and the
// siblings above it (WS_CLIPSIBLINGS).
TRegion VisibleClient(const TWindow* w, bool clipChildren) {
  // Starts with the full client area and takes pieces away while climbing to the top-level window.
  // The coordinates stay those of w throughout, so ancestors and siblings are shifted by the
  // difference of two client origins on the surface.
  TRegion r(TRect{0, 0, w->Client.Width(), w->Client.Height()});
  TPoint origin = ClientOriginInRoot(w);
  const TWindow* c = w;
  while (c->IsChild()) {
    const TWindow* parent = W(c->Parent);
    if (!parent) break;
    TPoint po = ClientOriginInRoot(parent);
    TRect pr{po.X - origin.X, po.Y - origin.Y, po.X - origin.X + parent->Client.Width(),
             po.Y - origin.Y + parent->Client.Height()};
    r.Intersect(pr);
    // The test is on the window at the current level, not on w: an ancestor with this style is
    // also cut by the siblings lying over it, and w is cut with it.
    if (c->Style & WS_CLIPSIBLINGS) {
      for (HWND sib : parent->Children) {
        // Children are stored topmost first, so the siblings before c cover it and those after it
        // lie beneath. The loop stops at c for that reason.
        if (sib == c->Handle) break;
        const TWindow* s = W(sib);
        if (!s || !(s->Style & WS_VISIBLE)) continue;
        TRect sr = s->Rect;
        OffsetRect(&sr, po.X - origin.X, po.Y - origin.Y);
        r.Subtract(sr);
      }
    }
    c = parent;
  }
  // Child rectangles are already in the client coordinates of w, so they are subtracted without a
  // shift. GetWindowDC passes false, since it draws the frame.
  if (clipChildren && (w->Style & WS_CLIPCHILDREN))
    for (HWND ch : w->Children) {
      const TWindow* k = W(ch);
      if (k && (k->Style & WS_VISIBLE)) r.Subtract(k->Rect);
    }
  return r;
}

// A top-level window's pixels exist only while it shows: hidden, its
// surface shrinks to one pixel (the surface object stays, for the device
// contexts that refer to it), and showing it again paints it whole anyway.
// The windows kept hidden for later (the splash after start-up, forms not
// yet shown) hold no screenful of memory each.
void FitSurface(TWindow* w) {
  // Child windows own no surface; they draw into the one of their top-level window.
  if (!w->Surface) return;
  const bool shown = w->Style & WS_VISIBLE;
  ui::detail::ResizeSurface(w->Surface, shown ? w->Rect.Width() : 1, shown ? w->Rect.Height() : 1,
                            GetSysColor(COLOR_BTNFACE));
}

// Marks the top-level window, because its surface is the unit that PresentDirty sends to the
// backend.
void MarkDirty(HWND h) {
  if (TWindow* r = ui::detail::RootOf(h)) r->Dirty = true;
}

void InvalidateImpl(HWND h, const TRect* rect, bool erase, bool allChildren) {
  TWindow* w = W(h);
  if (!w) return;
  TRect client{0, 0, w->Client.Width(), w->Client.Height()};
  // Cutting to the client area bounds the recursion: as soon as the overlap with a child is empty,
  // nothing below that child is visited. A null rectangle means the whole client area.
  TRect r = rect ? IntersectRects(*rect, client) : client;
  if (IsRectEmpty(&r)) return;
  w->Update.Union(r);
  w->Erase = w->Erase || erase;
  // A parent that clips its children does not draw over them, so they need no repaint unless the
  // caller asks for it. Without the style the parent's painting would overwrite them, and they
  // must follow.
  if (!allChildren && (w->Style & WS_CLIPCHILDREN)) return;
  for (HWND ch : std::vector<HWND>(w->Children)) {
    TWindow* k = W(ch);
    if (!k || !(k->Style & WS_VISIBLE)) continue;
    TRect kr = IntersectRects(r, k->Rect);
    if (IsRectEmpty(&kr)) continue;
    // Turns the overlap from the parent's client coordinates into the child's. With the child at
    // Left 8 and its client area starting 2 further in, parent column 10 becomes child column 0.
    OffsetRect(&kr, -k->Rect.Left - k->Client.Left, -k->Rect.Top - k->Client.Top);
    // The overlap may touch the child's border, which lies outside the child's client area and so
    // cannot be expressed in its update region.
    k->NcDirty = true;
    InvalidateImpl(ch, &kr, true, allChildren);
  }
}

// Invalidates what a window covers in its parent (or the whole top-level).
void InvalidateUnder(TWindow* w) {
  // Top-level windows have surfaces of their own, so hiding or moving one damages no pixels of
  // another.
  if (!w->IsChild()) return;
  if (TWindow* p = W(w->Parent)) {
    TRect r = w->Rect;
    InvalidateImpl(p->Handle, &r, true, true);
  }
}

void InvalidateWhole(HWND h) {
  if (TWindow* w = W(h)) {
    w->NcDirty = true;
    InvalidateImpl(h, nullptr, true, true);
  }
}

// Pre-order walk (parents first) for the first window that needs painting.
HWND FindPaint(HWND h) {
  TWindow* w = W(h);
  if (!w || !(w->Style & WS_VISIBLE)) return 0;
  if (!w->IsChild() && w->State == SW_SHOWMINIMIZED) return 0;
  if (!w->Update.IsEmpty() || w->NcDirty || w->InternalPaint) return h;
  // Children are stored topmost first, so the reverse walk paints the lowest first and an
  // overlapping window paints after the one beneath it.
  for (auto it = w->Children.rbegin(); it != w->Children.rend(); ++it)
    if (HWND f = FindPaint(*it)) return f;
  return 0;
}

HWND FindPaintAny(HWND filter) {
  if (filter) {
    // FindPaint checks the window it is given and its descendants, but not its ancestors. A filter
    // window inside a hidden parent has to be excluded here.
    if (!W(filter) || !Visible(W(filter))) return 0;
    return FindPaint(filter);
  }
  for (HWND t : S().TopLevels)
    if (HWND f = FindPaint(t)) return f;
  return 0;
}

void PresentDirty() {
  for (HWND t : std::vector<HWND>(S().TopLevels)) {
    TWindow* w = W(t);
    if (!w || !w->Dirty || !w->Surface || !Visible(w)) continue;
    // Cleared before the pixels go out, so drawing done from now on marks the window for the next
    // round.
    w->Dirty = false;
    // Cairo may hold back drawing; the flush must come before the raw pixel rows are read.
    cairo_surface_flush(w->Surface->S);
    ui::DisplayBackend().Present(t, w->Surface->Row(0), w->Surface->W, w->Surface->H,
                                 cairo_image_surface_get_stride(w->Surface->S), w->Client);
  }
}

bool Matches(const MSG& m, HWND filter, UINT lo, UINT hi) {
  // A window filter also lets through messages for the windows inside it.
  if (filter && m.hwnd != filter && !IsChild(filter, m.hwnd)) return false;
  // Both limits at zero mean no message filter. Otherwise the range includes both ends.
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

bool IsInput(UINT msg) {
  return (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) || (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST);
}

// The key state follows the input messages as they are taken.
void TrackKeys(const MSG& m) {
  auto& k = S().Keys;
  auto set = [&](int vk, bool down) {
    if (down) {
      // The toggle bit flips on the change from up to down alone, so auto-repeat leaves it. A key
      // goes 0x00, 0x81 on the first press, 0x01 on release, 0x80 on the next press and 0x00 on
      // release.
      if (!(k[vk] & 0x80)) k[vk] ^= 0x01;
      k[vk] |= 0x80;
    } else {
      k[vk] &= static_cast<uint8_t>(~0x80);
    }
  };
  switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: set(static_cast<int>(m.wParam & 0xFF), true); break;
    case WM_KEYUP:
    case WM_SYSKEYUP: set(static_cast<int>(m.wParam & 0xFF), false); break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: set(VK_LBUTTON, true); break;
    case WM_LBUTTONUP: set(VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: set(VK_RBUTTON, true); break;
    case WM_RBUTTONUP: set(VK_RBUTTON, false); break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: set(VK_MBUTTON, true); break;
    case WM_MBUTTONUP: set(VK_MBUTTON, false); break;
    default: break;
  }
  if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) {
    // Left/right variants are not tracked separately.
  }
}

LRESULT CallHooks(int id, int code, WPARAM w, LPARAM l);
// SendMessage in either form (Wide: the sender speaks UTF-16).
LRESULT SendImpl(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, bool Wide);

// ------------------------------------------------- ANSI and UTF-16 messages

bool IsCharMessage(UINT m) { return m == WM_CHAR || m == WM_SYSCHAR; }

// The character of a WM_CHAR in the other form; the bits above the
// character's word travel along.
WPARAM CharToWide(WPARAM w) {
  return (w & ~WPARAM(0xFFFF)) | rtl::Cp1250ToWideChar(static_cast<uint8_t>(w & 0xFF));
}
WPARAM CharToAnsi(WPARAM w) {
  const char16_t c = static_cast<char16_t>(w & 0xFFFF);
  return (w & ~WPARAM(0xFFFF)) | static_cast<uint8_t>(rtl::WideToCp1250(std::u16string_view(&c, 1))[0]);
}

// A queued character message turned into the wanted form (Wide: UTF-16).
void CharMessageAs(MSG& m, bool& form, bool wide) {
  // The form flag changes for other messages too, although their parameters stay as they are. The
  // flag tells in which form the record is to be read from now on.
  if (form == wide) return;
  form = wide;
  if (!IsCharMessage(m.message)) return;
  m.wParam = wide ? CharToWide(m.wParam) : CharToAnsi(m.wParam);
}

// A null text pointer reads as an empty string, so WM_SETTEXT with 0 clears the text.
const char16_t* WideArg(LPARAM l) { return l ? reinterpret_cast<const char16_t*>(l) : u""; }
const char* AnsiArg(LPARAM l) { return l ? reinterpret_cast<const char*>(l) : ""; }

// Copies Text into a caller's buffer of Size characters: at most Size - 1
// and a terminator; answers the characters copied.
template <class C>
LRESULT CopyOut(std::basic_string_view<C> Text, C* Buffer, WPARAM Size) {
  // A buffer of 5 given "abcdefg" receives "abcd" and a terminator, and the answer is 4. With size
  // 0 nothing is written, not even the terminator; without this test Size - 1 would wrap to a huge
  // count.
  if (!Buffer || Size == 0) return 0;
  const std::size_t n = std::min(Text.size(), static_cast<std::size_t>(Size - 1));
  std::copy_n(Text.data(), n, Buffer);
  Buffer[n] = 0;
  return static_cast<LRESULT>(n);
}

}  // namespace

LRESULT ui::CallWindowProcAs(bool WideSender, bool WideProc, WNDPROC proc, HWND h, UINT msg, WPARAM wp,
                             LPARAM lp) {
  // Conversion is needed just where the sender and the procedure speak different forms. The
  // procedure is called once in most cases and sees text in its own form, while the sender gets
  // its answer in the form it used.
  if (WideSender == WideProc) return CallWindowProc(proc, h, msg, wp, lp);
  switch (msg) {
    case WM_SETTEXT: {
      if (WideSender) {
        // The converted text is a local that lives until the procedure returns, so a procedure
        // that wants to keep it must copy it.
        const AnsiString text = rtl::WideToCp1250(WideArg(lp));
        return CallWindowProc(proc, h, msg, wp, reinterpret_cast<LPARAM>(text.c_str()));
      }
      const WideString text = AnsiToWide(AnsiArg(lp));
      return CallWindowProc(proc, h, msg, wp, reinterpret_cast<LPARAM>(text.c_str()));
    }
    case WM_GETTEXT: {
      if (!lp || wp == 0) return 0;
      if (WideSender) {
        // One 1250 byte is one UTF-16 unit.
        std::string buf(wp, '\0');
        // The procedure writes into an intermediate buffer of the caller's size. Its answer is
        // clamped to that size before it serves as a length, so a negative or oversized answer
        // cannot make the string grow.
        LRESULT n = CallWindowProc(proc, h, msg, wp, reinterpret_cast<LPARAM>(buf.data()));
        buf.resize(static_cast<std::size_t>(std::clamp<LRESULT>(n, 0, static_cast<LRESULT>(wp))));
        const WideString text = AnsiToWide(buf);
        return CopyOut<char16_t>(text, reinterpret_cast<char16_t*>(lp), wp);
      }
      // A pair of surrogates makes one byte: twice the units fill the buffer.
      std::u16string buf(2 * wp + 1, u'\0');
      LRESULT n = CallWindowProc(proc, h, msg, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
      buf.resize(static_cast<std::size_t>(std::clamp<LRESULT>(n, 0, static_cast<LRESULT>(buf.size()))));
      const AnsiString text = rtl::WideToCp1250(buf);
      return CopyOut<char>(text, reinterpret_cast<char*>(lp), wp);
    }
    case WM_GETTEXTLENGTH: {
      // A wide sender can take the ANSI length as it is, since one byte becomes one unit. In the
      // other direction the count may shrink, so the text itself is fetched with WM_GETTEXT and
      // its converted length is the answer.
      LRESULT n = CallWindowProc(proc, h, msg, wp, lp);
      if (WideSender || n <= 0) return n;
      // The ANSI length of UTF-16 text: a surrogate pair is one byte.
      std::u16string buf(static_cast<std::size_t>(n) + 1, u'\0');
      LRESULT got = CallWindowProc(proc, h, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
      buf.resize(static_cast<std::size_t>(std::clamp<LRESULT>(got, 0, n)));
      return static_cast<LRESULT>(rtl::WideToCp1250(buf).size());
    }
    case WM_CHAR:
    case WM_SYSCHAR: return CallWindowProc(proc, h, msg, WideSender ? CharToAnsi(wp) : CharToWide(wp), lp);
    // Other parameters pass unchanged, including pointers to records. For the creation messages
    // this works because CreateWindowImpl picks the record that fits the window's form beforehand.
    default: return CallWindowProc(proc, h, msg, wp, lp);
  }
}

namespace {

// Calls a window's procedure with a message given in the sender's form.
LRESULT CallProcFrom(bool WideSender, TWindow* w, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  return ui::CallWindowProcAs(WideSender, w->Unicode, w->Proc, h, msg, wp, lp);
}

// The form in which the WH_GETMESSAGE hooks being called see their message.
struct TGetMessageForm {
  MSG* Msg = nullptr;
  bool Wide = false;
};
// PeekImpl sets this around its hook calls, and CallHookFrom reads and updates it. Msg is null
// outside such a call, which tells CallHookFrom that there is no queued message to convert.
thread_local TGetMessageForm gGetMessageForm;

// Runs on the receiving side of SendImpl and empties the queue one item at a time. Messages sent
// meanwhile are taken in the same call. The answer tells PeekImpl whether any ran.
bool RunSentMessages() {
  TState& s = S();
  bool ran = false;
  for (;;) {
    std::shared_ptr<TSent> item;
    {
      // The lock covers taking the item off and not the call that follows. The procedure may
      // itself post or send, and that takes the same mutex.
      std::lock_guard<std::mutex> lock(s.QueueMutex);
      if (s.Sent.empty()) return ran;
      ran = true;
      item = s.Sent.front();
      s.Sent.pop_front();
    }
    try {
      item->Result = item->Wide ? SendMessageW(item->Wnd, item->Msg, item->W, item->L)
                                : SendMessage(item->Wnd, item->Msg, item->W, item->L);
    } catch (...) {
      // An exception must not unwind into the UI loop, which did not make the call. It is stored,
      // and SendImpl throws it again in the sender's thread.
      item->Error = std::current_exception();
    }
    {
      // Done changes under the mutex the sender waits with; otherwise the sender could test the
      // flag, miss the signal and sleep on.
      std::lock_guard<std::mutex> lock(s.QueueMutex);
      item->Done = true;
    }
    s.SentDone.notify_all();
  }
}

// ------------------------------------------------------- object instances

constexpr std::size_t MaxObjectInstances = 1024;
// A slot in use holds the method bound to it, and an empty pointer marks a free slot. The array is
// not destroyed at exit, so late messages still find their methods.
std::array<std::unique_ptr<TWndMethod>, MaxObjectInstances>& Instances() {
  static auto* a = new std::array<std::unique_ptr<TWndMethod>, MaxObjectInstances>;
  return *a;
}

// A window procedure is a plain function pointer and has no room for an object. The slot number is
// therefore part of the function itself: instance N looks up method N. The window handle is
// dropped, and the method gets the message and its two parameters.
template <std::size_t N>
LRESULT InstanceProc(HWND, UINT Msg, WPARAM wParam, LPARAM lParam) {
  TMessage m{Msg, wParam, lParam, 0};
  // Copy: the method may free its own instance.
  TWndMethod method = *Instances()[N];
  method(m);
  // Result starts at 0, which is the answer when the method sets none.
  return m.Result;
}

// Expands to the addresses of InstanceProc<0>, InstanceProc<1> and so on, so the position in this
// table equals the slot number in Instances().
template <std::size_t... I>
constexpr std::array<WNDPROC, sizeof...(I)> MakeInstanceProcs(std::index_sequence<I...>) {
  return {&InstanceProc<I>...};
}

const std::array<WNDPROC, MaxObjectInstances>& InstanceProcs() {
  static const auto procs = MakeInstanceProcs(std::make_index_sequence<MaxObjectInstances>{});
  return procs;
}

}  // namespace

// ===================================================================== API

namespace ui::detail {

// Links to the menu code, empty until it is set. The callers test them first, so a window with a
// menu still works when none is installed.
void (*gPaintMenuBar)(HWND, HDC, const TRect&) = nullptr;
void (*gMenuBarClick)(HWND, TPoint) = nullptr;
bool (*gPressOutside)() = nullptr;

TWindow* FindWindowRec(HWND h) { return W(h); }

TWindow* RootOf(HWND h) {
  TWindow* w = W(h);
  while (w && w->IsChild()) w = W(w->Parent);
  return w;
}

std::vector<HWND> TopLevelWindows() { return S().TopLevels; }

}  // namespace ui::detail

namespace {

// Class names are ASCII: a wide name converts exactly.
std::string ClassNameOf(LPCWSTR Name) { return Name ? rtl::WideToCp1250(Name) : std::string(); }

ATOM RegisterClassImpl(const WNDCLASS& wc, std::string Name, bool Unicode) {
  if (Name.empty()) return static_cast<ATOM>(os::Fail(ERROR_INVALID_PARAMETER));
  // Names are unique across both forms: a class registered with RegisterClass blocks the same name
  // in RegisterClassW.
  if (FindClassRec(Name.c_str())) return static_cast<ATOM>(os::Fail(ERROR_CLASS_ALREADY_EXISTS));
  TClassRec c;
  c.Name = std::move(Name);
  c.WideName = AnsiToWide(c.Name);
  c.Wc = wc;
  // The caller's name pointer may not outlive the call. GetClassInfo fills the field from the
  // record's own copy instead.
  c.Wc.lpszClassName = nullptr;
  c.Unicode = Unicode;
  S().Classes.push_back(std::move(c));
  return static_cast<ATOM>(0xC000 + S().Classes.size());
}

// Builds the record, enters it in the tables, and only then sends WM_NCCREATE, WM_NCCALCSIZE,
// WM_CREATE, WM_SIZE and WM_MOVE in that order, because the procedure must already be able to use
// the handle. WM_NCCREATE answering 0 or WM_CREATE answering -1 destroys the window again. The
// result is 0 as well when a handler destroyed it.
HWND CreateWindowImpl(DWORD dwExStyle, const char* lpClassName, const std::u16string& Name, DWORD dwStyle, int X,
                      int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, void* lpParam) {
  EnsurePredefinedClasses();
  TState& s = S();
  TClassRec* cls = FindClassRec(lpClassName);
  if (!cls) return static_cast<HWND>(os::Fail(ERROR_CANNOT_FIND_WND_CLASS));
  bool child = dwStyle & WS_CHILD;
  if (child && !W(hWndParent)) return static_cast<HWND>(os::Fail(ERROR_INVALID_WINDOW_HANDLE));
  auto rec = std::make_unique<TWindow>();
  HWND h = s.NextHandle;
  s.NextHandle += 2;
  rec->Handle = h;
  rec->ClassName = cls->Name;
  rec->ClassStyle = cls->Wc.style;
  rec->ClassBrush = cls->Wc.hbrBackground;
  rec->ClassCursor = cls->Wc.hCursor;
  rec->Proc = cls->Wc.lpfnWndProc ? cls->Wc.lpfnWndProc : &DefWindowProc;
  rec->Unicode = cls->Unicode;
  // The visible bit is held back until the end. ShowWindow then sees a real change and sends
  // WM_SHOWWINDOW, gives the surface its size and tells the backend.
  rec->Style = dwStyle & ~WS_VISIBLE;
  rec->ExStyle = dwExStyle;
  // For a child the menu argument carries its control id, which GetWindowLong returns for GWL_ID.
  if (child) {
    rec->Parent = hWndParent;
    rec->Id = static_cast<LONG_PTR>(hMenu);
  } else {
    // An owner is a top-level window: given a control as the parent, the form around it is taken.
    rec->Owner = hWndParent ? GetAncestor(hWndParent, GA_ROOT) : 0;
  }
  // A default X also replaces Y, and a default width also replaces the height; a default given
  // just for Y or the height is not recognised. Children get 0, top-level windows (100, 100) and
  // 400 by 300.
  if (X == CW_USEDEFAULT) X = Y = child ? 0 : 100;
  if (nWidth == CW_USEDEFAULT) {
    nWidth = child ? 0 : 400;
    nHeight = child ? 0 : 300;
  }
  rec->Rect = {X, Y, X + std::max(nWidth, 0), Y + std::max(nHeight, 0)};
  rec->NormalRect = rec->Rect;
  rec->Text = Name;
  // A first client area from the styles alone, so that a handler of WM_NCCREATE already sees a
  // plausible one. CalcClient replaces it with the procedure's own answer afterwards.
  TRect ins = StandardInsets(*rec);
  rec->Client = {ins.Left, ins.Top, std::max<LONG>(ins.Left, rec->Rect.Width() - ins.Right),
                 std::max<LONG>(ins.Top, rec->Rect.Height() - ins.Bottom)};
  if (!child) rec->Surface = ui::detail::NewSurface(1, 1, false, GetSysColor(COLOR_BTNFACE));  // made hidden
  // Read before the record moves into the table, because rec is null from then on.
  const bool unicode = rec->Unicode;
  s.Windows.emplace(h, std::move(rec));
  {
    std::lock_guard<std::mutex> lock(s.QueueMutex);
    s.Live.insert(h);
  }
  // The front of the list is the top, so a new window lies above its siblings.
  if (child) W(hWndParent)->Children.insert(W(hWndParent)->Children.begin(), h);
  else s.TopLevels.insert(s.TopLevels.begin(), h);

  // The creation record in the form the window's procedure takes.
  const std::string ansiName = rtl::WideToCp1250(Name);
  const std::u16string wideClass = AnsiToWide(lpClassName);
  // Both records are filled from the same values, and the one matching the procedure's form is
  // sent. They and their strings are locals, so a procedure may use them during the creation
  // messages but must not keep the pointers.
  CREATESTRUCT cs;
  CREATESTRUCTW csw;
  cs.lpCreateParams = csw.lpCreateParams = lpParam;
  cs.hMenu = csw.hMenu = hMenu;
  cs.hwndParent = csw.hwndParent = hWndParent;
  cs.x = csw.x = X;
  cs.y = csw.y = Y;
  cs.cx = csw.cx = nWidth;
  cs.cy = csw.cy = nHeight;
  cs.style = csw.style = static_cast<LONG>(dwStyle);
  cs.lpszName = ansiName.c_str();
  csw.lpszName = Name.c_str();
  cs.lpszClass = lpClassName;
  csw.lpszClass = wideClass.c_str();
  cs.dwExStyle = csw.dwExStyle = dwExStyle;
  const LPARAM create = unicode ? reinterpret_cast<LPARAM>(&csw) : reinterpret_cast<LPARAM>(&cs);
  if (!SendImpl(h, WM_NCCREATE, 0, create, unicode)) {
    DestroyWindow(h);
    return 0;
  }
  // Answering WM_NCCREATE with success does not mean the window is still there; the handler may
  // have destroyed it. The same test follows the later messages.
  if (!W(h)) return 0;
  CalcClient(h);
  if (SendImpl(h, WM_CREATE, 0, create, unicode) == -1) {
    DestroyWindow(h);
    return 0;
  }
  if (!W(h)) return 0;
  // Tells the procedure the final client size and, in the next step, the position. Each of these
  // handlers may destroy the window too, hence the repeated lookups.
  SendMessage(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(W(h)->Client.Width(), W(h)->Client.Height()));
  if (W(h)) SendMessage(h, WM_MOVE, 0, MAKELPARAM(W(h)->Rect.Left, W(h)->Rect.Top));
  if (W(h) && (dwStyle & WS_VISIBLE)) ShowWindow(h, SW_SHOW);
  return W(h) ? h : 0;
}

}  // namespace

ATOM RegisterClass(const WNDCLASS* wc) {
  if (!wc || !wc->lpszClassName) return 0;
  return RegisterClassImpl(*wc, wc->lpszClassName, false);
}

ATOM RegisterClassW(const WNDCLASSW* wc) {
  // An atom in place of a name cannot be read as text, so it is turned away before ClassNameOf
  // would follow it as a pointer.
  if (!wc || !wc->lpszClassName || IS_INTRESOURCE(reinterpret_cast<LPCSTR>(wc->lpszClassName))) return 0;
  WNDCLASS a;
  a.style = wc->style;
  a.lpfnWndProc = wc->lpfnWndProc;
  a.cbClsExtra = wc->cbClsExtra;
  a.cbWndExtra = wc->cbWndExtra;
  a.hInstance = wc->hInstance;
  a.hIcon = wc->hIcon;
  a.hCursor = wc->hCursor;
  a.hbrBackground = wc->hbrBackground;
  // Class menus are not kept: no window here shows one.
  a.lpszMenuName = nullptr;
  return RegisterClassImpl(a, ClassNameOf(wc->lpszClassName), true);
}

BOOL UnregisterClass(const char* lpClassName, HINSTANCE) {
  auto& v = S().Classes;
  for (auto it = v.begin(); it != v.end(); ++it)
    if (SameName(it->Name, lpClassName)) {
      // A class stays registered while a window of it exists, and the call answers 0.
      for (auto& [h, w] : S().Windows)
        if (SameName(w->ClassName, lpClassName)) return 0;
      v.erase(it);
      return 1;
    }
  return 0;
}

BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance) {
  return UnregisterClass(ClassNameOf(lpClassName).c_str(), hInstance);
}

BOOL GetClassInfo(HINSTANCE, const char* lpClassName, WNDCLASS* out) {
  EnsurePredefinedClasses();
  TClassRec* c = FindClassRec(lpClassName);
  if (!c || !out) return 0;
  *out = c->Wc;
  // The pointer refers to the class record's own string and is good until the class is
  // unregistered. The list keeps records at fixed addresses, so later registrations do not disturb
  // it.
  out->lpszClassName = c->Name.c_str();
  return 1;
}

BOOL GetClassInfoW(HINSTANCE, LPCWSTR lpClassName, WNDCLASSW* out) {
  EnsurePredefinedClasses();
  TClassRec* c = FindClassRec(ClassNameOf(lpClassName).c_str());
  if (!c || !out) return 0;
  *out = WNDCLASSW{};
  out->style = c->Wc.style;
  out->lpfnWndProc = c->Wc.lpfnWndProc;
  out->cbClsExtra = c->Wc.cbClsExtra;
  out->cbWndExtra = c->Wc.cbWndExtra;
  out->hInstance = c->Wc.hInstance;
  out->hIcon = c->Wc.hIcon;
  out->hCursor = c->Wc.hCursor;
  out->hbrBackground = c->Wc.hbrBackground;
  out->lpszClassName = c->WideName.c_str();
  return 1;
}

int GetClassName(HWND hWnd, char* buf, int n) {
  TWindow* w = W(hWnd);
  if (!w || !buf || n <= 0) return 0;
  // n counts the terminator: with n = 5 the class "BUTTON" comes back as "BUTT" and the answer is
  // 4.
  int len = std::min(static_cast<int>(w->ClassName.size()), n - 1);
  std::memcpy(buf, w->ClassName.data(), static_cast<std::size_t>(len));
  buf[len] = 0;
  return len;
}

HWND CreateWindowEx(DWORD dwExStyle, const char* lpClassName, const char* lpWindowName, DWORD dwStyle,
                    int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE,
                    void* lpParam) {
  return CreateWindowImpl(dwExStyle, lpClassName, AnsiToWide(lpWindowName ? lpWindowName : ""), dwStyle, X, Y,
                          nWidth, nHeight, hWndParent, hMenu, lpParam);
}

HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE, void* lpParam) {
  return CreateWindowImpl(dwExStyle, ClassNameOf(lpClassName).c_str(), lpWindowName ? lpWindowName : u"", dwStyle,
                          X, Y, nWidth, nHeight, hWndParent, hMenu, lpParam);
}

namespace {

// Sends the farewell messages while the records still exist. A window hears WM_DESTROY before its
// children do and WM_NCDESTROY after them, so in the last message it can rely on their having been
// told.
void DestroyTree(HWND h) {
  if (!W(h)) return;
  SendMessage(h, WM_DESTROY, 0, 0);
  TWindow* w = W(h);
  if (!w) return;
  // Works on a copy of the list, since a handler may remove children while the loop runs. A handle
  // that is gone by its turn is skipped by the first test above.
  for (HWND ch : std::vector<HWND>(w->Children)) DestroyTree(ch);
  SendMessage(h, WM_NCDESTROY, 0, 0);
}

// Removes every trace of the window after DestroyTree has sent the messages: list entry, timers,
// queued messages and remembered handles. Children go first because their records name this one as
// the parent. A new field in TState that holds a window handle needs clearing here too.
void RemoveRecord(HWND h) {
  TState& s = S();
  TWindow* w = W(h);
  if (!w) return;
  // The copy is needed because each child erases itself from this very list.
  for (HWND ch : std::vector<HWND>(w->Children)) RemoveRecord(ch);
  if (w->IsChild()) {
    if (TWindow* p = W(w->Parent)) std::erase(p->Children, h);
  } else {
    std::erase(s.TopLevels, h);
    ui::DisplayBackend().WindowDestroyed(h);
  }
  std::erase_if(s.Timers, [h](const TTimer& t) { return t.Wnd == h; });
  {
    std::lock_guard<std::mutex> lock(s.QueueMutex);
    // The handle leaves Live and its messages leave the queue under one lock. PostImpl tests Live
    // and appends under the same lock, so no message for this window can slip in afterwards.
    s.Live.erase(h);
    std::erase_if(s.Posted, [h](const MSG& m) { return m.hwnd == h; });
  }
  if (s.LastMouseWnd == h) s.LastMouseWnd = 0;
  if (s.LastDown.Wnd == h) s.LastDown.Wnd = 0;
  if (s.Moving == h) s.Moving = 0;
  ui::detail::FreeSurface(w->Surface);
  s.Windows.erase(h);
}

bool InTree(HWND root, HWND h) { return h && (h == root || IsChild(root, h)); }

}  // namespace

BOOL DestroyWindow(HWND hWnd) {
  TState& s = S();
  TWindow* w = W(hWnd);
  if (!w) return 0;
  // A handler that calls DestroyWindow again during the teardown gets success at once and does not
  // start a second one.
  if (w->Destroying) return 1;
  // Marks the window and everything inside it before the first message, so a handler that destroys
  // one of the children is stopped by the same flag.
  std::vector<HWND> stack{hWnd};
  while (!stack.empty()) {
    HWND x = stack.back();
    stack.pop_back();
    if (TWindow* r = W(x)) {
      r->Destroying = true;
      for (HWND c : r->Children) stack.push_back(c);
    }
  }
  // Owned top-level windows go first.
  for (HWND t : std::vector<HWND>(s.TopLevels))
    if (TWindow* o = W(t); o && o->Owner == hWnd) DestroyWindow(t);
  if ((w = W(hWnd)) && (w->Style & WS_VISIBLE)) {
    // Hidden first, so that the parent repaints what was covered and the window no longer counts
    // as visible when the next active window is looked for.
    w->Style &= ~WS_VISIBLE;
    InvalidateUnder(w);
    if (!w->IsChild()) ui::DisplayBackend().WindowHidden(hWnd);
  }
  if (InTree(hWnd, s.Capture)) {
    HWND old = s.Capture;
    // The field is cleared before the message goes out, so a handler asking GetCapture sees that
    // the capture is gone. Focus below follows the same order.
    s.Capture = 0;
    SendMessage(old, WM_CAPTURECHANGED, 0, 0);
  }
  if (InTree(hWnd, s.Focus)) {
    HWND old = s.Focus;
    s.Focus = 0;
    SendMessage(old, WM_KILLFOCUS, 0, 0);
  }
  if (s.Active == hWnd) {
    s.Active = 0;
    for (HWND t : s.TopLevels)
      if (t != hWnd && W(t) && Visible(W(t)) && IsWindowEnabled(t)) {
        SetActiveWindow(t);
        // Leaving the loop here is necessary: SetActiveWindow reorders TopLevels, the list being
        // walked.
        break;
      }
  }
  // Messages first, records second. Handlers in the first step still need a valid handle for their
  // own clean-up.
  DestroyTree(hWnd);
  RemoveRecord(hWnd);
  return 1;
}

BOOL IsWindow(HWND hWnd) {
  // Window records belong to the UI thread, so other threads ask the locked handle set instead.
  if (IsMainThread()) return W(hWnd) != nullptr;
  std::lock_guard<std::mutex> lock(S().QueueMutex);
  return S().Live.count(hWnd) != 0;
}

LONG_PTR GetWindowLong(HWND hWnd, int nIndex) {
  TWindow* w = W(hWnd);
  if (!w) return 0;
  switch (nIndex) {
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->Proc);
    case GWL_STYLE: return static_cast<LONG_PTR>(w->Style | ((w->Style & WS_VISIBLE) ? WS_VISIBLE : 0));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->ExStyle);
    case GWL_USERDATA: return w->UserData;
    case GWL_ID: return w->Id;
    // Gives the parent for a child and the owner for a top-level window, as GetParent does.
    case GWL_HWNDPARENT: return static_cast<LONG_PTR>(w->IsChild() ? w->Parent : w->Owner);
    case GWL_HINSTANCE: return 0;
    default: return 0;
  }
}

namespace {

LONG_PTR SetLongImpl(HWND hWnd, int nIndex, LONG_PTR v, bool Wide) {
  TWindow* w = W(hWnd);
  if (!w) return 0;
  LONG_PTR old = GetWindowLong(hWnd, nIndex);
  switch (nIndex) {
    case GWL_WNDPROC:
      w->Proc = reinterpret_cast<WNDPROC>(v);
      // The procedure and its text form change together. A procedure set through SetWindowLongW is
      // from then on given UTF-16 text, and the conversion in CallWindowProcAs follows this flag.
      w->Unicode = Wide;
      break;
    case GWL_STYLE: {
      // The visible bit keeps its current value whatever v says. Showing a window also means
      // sizing its surface, repainting and telling the backend, and that work is done in
      // ShowWindow.
      bool vis = w->Style & WS_VISIBLE;
      w->Style = (static_cast<DWORD>(v) & ~WS_VISIBLE) | (vis ? WS_VISIBLE : 0);
      break;
    }
    case GWL_EXSTYLE: w->ExStyle = static_cast<DWORD>(v); break;
    case GWL_USERDATA: w->UserData = v; break;
    case GWL_ID: w->Id = v; break;
    case GWL_HWNDPARENT:
      // For a child the value is ignored; SetParent is the call that moves it.
      if (!w->IsChild()) w->Owner = static_cast<HWND>(v);
      break;
    default: return 0;
  }
  return old;
}

}  // namespace

LONG_PTR SetWindowLong(HWND hWnd, int nIndex, LONG_PTR v) { return SetLongImpl(hWnd, nIndex, v, false); }
LONG_PTR SetWindowLongW(HWND hWnd, int nIndex, LONG_PTR v) { return SetLongImpl(hWnd, nIndex, v, true); }

BOOL IsWindowUnicode(HWND hWnd) {
  TWindow* w = W(hWnd);
  return w && w->Unicode;
}

LRESULT CallWindowProc(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (!lpPrevWndFunc) return 0;
  return lpPrevWndFunc(hWnd, Msg, wParam, lParam);
}

namespace {

void PaintFrame(HWND h) {
  TWindow* w = W(h);
  if (!w) return;
  HDC dc = GetWindowDC(h);
  TRect r{0, 0, w->Rect.Width(), w->Rect.Height()};
  TRect ins = StandardInsets(*w);
  // Only the frame: the client area stays as it is.
  HRGN clip = CreateRectRgn(r.Left, r.Top, r.Right, r.Bottom);
  HRGN client = CreateRectRgn(w->Client.Left, w->Client.Top, w->Client.Right, w->Client.Bottom);
  // Takes the client rectangle out of the window rectangle. Without this clip the fill with the
  // face colour below would wipe the contents of a top-level window on each frame repaint.
  CombineRgn(clip, clip, client, RGN_DIFF);
  SelectClipRgn(dc, clip);
  DeleteObject(clip);
  DeleteObject(client);
  if (!w->IsChild()) {
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    if (w->Style & (WS_THICKFRAME | WS_DLGFRAME)) {
      TRect e = r;
      DrawEdge(dc, &e, EDGE_RAISED, BF_RECT);
    } else if (w->Style & WS_BORDER) {
      FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
    }
    if ((w->Style & WS_CAPTION) == WS_CAPTION) {
      int frame = ins.Left - ((w->ExStyle & WS_EX_CLIENTEDGE) ? 2 : 0);
      // The height is the top inset less the frame, one separating line and the menu bar. With
      // insets of 4 and 23 and no menu this is 18, so the caption spans rows 4 to 21.
      int capH = ins.Top - ins.Left - 1 - (w->Menu ? GetSystemMetrics(SM_CYMENU) : 0);
      TRect cap{frame, frame, r.Right - frame, frame + capH};
      // The colours depend on the active window, so SetActiveWindow marks the frames of the old
      // and the new one as dirty.
      bool active = S().Active == h;
      FillRect(dc, &cap, GetSysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
      LOGFONT lf;
      lf.lfHeight = (w->ExStyle & WS_EX_TOOLWINDOW) ? -10 : -11;
      lf.lfWeight = FW_BOLD;
      std::strcpy(lf.lfFaceName, "Tahoma");
      HFONT f = CreateFontIndirect(&lf);
      HGDIOBJ old = SelectObject(dc, f);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
      TRect tr = cap;
      tr.Left += 4;
      // Leaves room at the right for the close box, which is nearly as wide as the caption is
      // high, so that a long title ends in an ellipsis before it.
      tr.Right -= capH + 2;
      DrawTextW(dc, w->Text.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
      SelectObject(dc, old);
      DeleteObject(f);
      if (w->Style & WS_SYSMENU) {
        // The close box.
        TRect box{cap.Right - capH + 1, cap.Top + 2, cap.Right - 2, cap.Bottom - 2};
        TRect e = box;
        FillRect(dc, &box, GetSysColorBrush(COLOR_BTNFACE));
        DrawEdge(dc, &e, EDGE_RAISED, BF_RECT);
        HPEN pen = CreatePen(PS_SOLID, 1, 0);
        HGDIOBJ op = SelectObject(dc, pen);
        // The cross is centred in the box and reaches 3 pixels each way. The loop draws both
        // diagonals twice, one pixel apart, which gives strokes two pixels wide.
        int cx = (box.Left + box.Right) / 2, cy = (box.Top + box.Bottom) / 2, d = 3;
        for (int k = 0; k < 2; ++k) {
          MoveToEx(dc, cx - d + k - 1, cy - d, nullptr);
          LineTo(dc, cx + d + k, cy + d + 1);
          MoveToEx(dc, cx - d + k - 1, cy + d, nullptr);
          LineTo(dc, cx + d + k, cy - d - 1);
        }
        SelectObject(dc, op);
        DeleteObject(pen);
      }
    }
    if (w->Menu && ui::detail::gPaintMenuBar) {
      int menuH = GetSystemMetrics(SM_CYMENU);
      // The bar lies directly above the client area, in the strip that StandardInsets reserved for
      // it.
      TRect bar{w->Client.Left, w->Client.Top - menuH, w->Client.Right, w->Client.Top};
      ui::detail::gPaintMenuBar(h, dc, bar);
    }
  } else {
    TRect e = r;
    if (w->Style & WS_BORDER) {
      FrameRect(dc, &e, GetSysColorBrush(COLOR_WINDOWFRAME));
      InflateRect(&e, -1, -1);
    }
    // BF_ADJUST shrinks the rectangle by the edge just drawn, so the next edge nests inside it.
    // The widths match those that StandardInsets adds for the same styles.
    if (w->ExStyle & WS_EX_STATICEDGE) DrawEdge(dc, &e, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    if (w->ExStyle & WS_EX_CLIENTEDGE) DrawEdge(dc, &e, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  }
  if (w->Style & (WS_VSCROLL | WS_HSCROLL)) {
    SelectClipRgn(dc, 0);
    ui::detail::PaintWindowScrollBars(h, dc);
  }
  ReleaseDC(h, dc);
}

}  // namespace

namespace {

void TextChanged(HWND hWnd, TWindow* w) {
  // A top-level title is drawn in the frame and also known to the backend. PaintFrame draws no
  // caption for a child, so its text change needs neither.
  if (!w->IsChild()) {
    ui::DisplayBackend().WindowTextChanged(hWnd);
    w->NcDirty = true;
  }
}

// The common end of both default procedures. Wide tells how text and creation records in the
// parameters are to be read; messages without text behave the same in both.
LRESULT DefProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, bool Wide) {
  TWindow* w = W(hWnd);
  if (!w) return 0;
  switch (Msg) {
    case WM_NCCREATE: {
      if (Wide) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        if (cs && cs->lpszName) w->Text = cs->lpszName;
      } else {
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
        if (cs && cs->lpszName) w->Text = AnsiToWide(cs->lpszName);
      }
      return 1;
    }
    case WM_NCCALCSIZE: {
      // This default and AdjustWindowRectEx both rest on StandardInsets, so a size computed there
      // gives the client area it promised, provided the procedure leaves this message alone.
      auto* r = reinterpret_cast<TRect*>(lParam);
      if (r) {
        TRect ins = StandardInsets(*w);
        r->Left += ins.Left;
        r->Top += ins.Top;
        r->Right -= ins.Right;
        r->Bottom -= ins.Bottom;
      }
      return 0;
    }
    case WM_SETTEXT:
      w->Text = Wide ? WideString(WideArg(lParam)) : AnsiToWide(AnsiArg(lParam));
      TextChanged(hWnd, w);
      return 1;
    case WM_GETTEXT:
      if (Wide) return CopyOut<char16_t>(w->Text, reinterpret_cast<char16_t*>(lParam), wParam);
      return CopyOut<char>(rtl::WideToCp1250(w->Text), reinterpret_cast<char*>(lParam), wParam);
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(Wide ? w->Text.size() : rtl::WideToCp1250(w->Text).size());
    case WM_CLOSE: DestroyWindow(hWnd); return 0;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessage(hWnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(hWnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(hWnd, SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(hWnd, SW_RESTORE); break;
        default: break;
      }
      return 0;
    case WM_ERASEBKGND: {
      HBRUSH b = w->ClassBrush;
      if (!b) return 0;
      // A small number is a system colour index plus one, not a drawing object: 6 stands for
      // colour 5. The added one keeps colour 0 apart from no brush at all, which was answered
      // above.
      if (b <= static_cast<HBRUSH>(COLOR_ENDCOLORS + 1)) b = GetSysColorBrush(static_cast<int>(b) - 1);
      TRect r;
      GetClientRect(hWnd, &r);
      FillRect(static_cast<HDC>(wParam), &r, b);
      return 1;
    }
    case WM_PAINT: {
      // Even without drawing anything the pair matters: BeginPaint paints the frame, erases the
      // background if asked and empties the update region.
      PAINTSTRUCT ps;
      BeginPaint(hWnd, &ps);
      EndPaint(hWnd, &ps);
      return 0;
    }
    case WM_NCPAINT: PaintFrame(hWnd); return 0;
    case WM_NCACTIVATE:
      w->NcDirty = true;
      return 1;
    case WM_ACTIVATE:
      // Puts the focus on the window itself. A procedure that wants it on one of its controls
      // handles the message, or moves the focus afterwards.
      if (LOWORD(wParam) != WA_INACTIVE && !IsIconic(hWnd)) SetFocus(hWnd);
      return 0;
    case WM_WINDOWPOSCHANGED: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
      // WM_MOVE and WM_SIZE after a change of position come from here. A procedure that handles
      // WM_WINDOWPOSCHANGED without passing it on does not receive them.
      if (wp && !(wp->flags & SWP_NOMOVE)) SendMessage(hWnd, WM_MOVE, 0, MAKELPARAM(w->Rect.Left, w->Rect.Top));
      // The WM_MOVE handler may have destroyed the window, so the record is looked up before its
      // size is read.
      if ((w = W(hWnd)) && wp && !(wp->flags & SWP_NOSIZE)) {
        WPARAM kind = w->State == SW_SHOWMAXIMIZED ? SIZE_MAXIMIZED
                      : w->State == SW_SHOWMINIMIZED ? SIZE_MINIMIZED : SIZE_RESTORED;
        SendMessage(hWnd, WM_SIZE, kind, MAKELPARAM(w->Client.Width(), w->Client.Height()));
      }
      return 0;
    }
    case WM_NCHITTEST: {
      TPoint p = SmallPointToPoint(lParam);
      ScreenToClient(hWnd, &p);
      TRect c{0, 0, w->Client.Width(), w->Client.Height()};
      // Answers with two zones: inside the client area or on the caption, which here includes
      // borders, menu and scroll bars.
      return PtInRect(&c, p) ? HTCLIENT : HTCAPTION;
    }
    case WM_SETCURSOR: {
      // The parent decides first (a container may show one cursor over all
      // its children); a window asked on behalf of a child leaves the
      // choice to that child, so that the cursor is set once per move.
      if (w->IsChild() && w->Parent && SendMessage(w->Parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
      if (static_cast<HWND>(wParam) != hWnd) return FALSE;
      const bool client = static_cast<int16_t>(LOWORD(lParam)) == HTCLIENT;
      // The class cursor applies to the client area; on the frame, or without a class cursor, the
      // arrow is shown.
      SetCursor(client && w->ClassCursor ? w->ClassCursor : ui::StandardCursor(ui::IDC_ARROW_INDEX));
      return FALSE;
    }
    case WM_MOUSEACTIVATE: return 1;  // MA_ACTIVATE
    case WM_GETDLGCODE: return 0;
    case WM_PRINT:
      if (lParam & 0x4) SendMessage(hWnd, WM_PRINTCLIENT, wParam, lParam);  // PRF_CLIENT
      return 0;
    case WM_QUERYENDSESSION: return 1;
    default: return 0;
  }
}

}  // namespace

LRESULT DefWindowProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return DefProc(hWnd, Msg, wParam, lParam, false);
}

LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return DefProc(hWnd, Msg, wParam, lParam, true);
}

namespace {

// The central path for sent messages. On the UI thread the procedure is called directly, between
// the two kinds of hooks. From another thread the message is queued, the loop is woken and the
// sender sleeps until RunSentMessages has run it.
LRESULT SendImpl(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, bool Wide) {
  TState& s = S();
  if (!IsMainThread()) {
    auto item = std::make_shared<TSent>();
    item->Wnd = hWnd;
    item->Msg = Msg;
    item->W = wParam;
    item->L = lParam;
    item->Wide = Wide;
    {
      std::unique_lock<std::mutex> lock(s.QueueMutex);
      // Without this test the sender could queue a message for a window already gone.
      if (!s.Live.count(hWnd)) return 0;
      s.Sent.push_back(item);
    }
    ui::DisplayBackend().Wake();
    std::unique_lock<std::mutex> lock(s.QueueMutex);
    // The sleeping sender needs the UI thread to come back to its message loop, as that is where
    // the queue is emptied. The condition is tested again after each wake-up, because the signal
    // may be meant for another sender.
    s.SentDone.wait(lock, [&] { return item->Done; });
    if (item->Error) std::rethrow_exception(item->Error);
    return item->Result;
  }
  TWindow* w = W(hWnd);
  if (!w) return 0;
  if (!s.Hooks.empty()) {
    // The fields stand in the order lParam, wParam, message, window, the reverse of the call's
    // parameters.
    CWPSTRUCT cwp{lParam, wParam, Msg, hWnd};
    CallHooks(WH_CALLWNDPROC, HC_ACTION, 0, reinterpret_cast<LPARAM>(&cwp));
    // A hook may have destroyed the window before its procedure was reached.
    if (!(w = W(hWnd))) return 0;
  }
  LRESULT r = CallProcFrom(Wide, w, hWnd, Msg, wParam, lParam);
  if (!s.Hooks.empty()) {
    CWPRETSTRUCT ret{r, lParam, wParam, Msg, hWnd};
    CallHooks(WH_CALLWNDPROCRET, HC_ACTION, 0, reinterpret_cast<LPARAM>(&ret));
  }
  return r;
}

}  // namespace

LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return SendImpl(hWnd, Msg, wParam, lParam, false);
}

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return SendImpl(hWnd, Msg, wParam, lParam, true);
}

namespace {

BOOL PostImpl(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, bool Wide) {
  TState& s = S();
  {
    std::lock_guard<std::mutex> lock(s.QueueMutex);
    // A message without a window is accepted; it can be taken from the queue, though DispatchImpl
    // has nobody to give it to unless it is a timer with a callback.
    if (hWnd && !s.Live.count(hWnd)) return 0;
    // A character waits in the form its window takes. (The window records
    // belong to the UI thread; other threads post no characters.)
    if (IsCharMessage(Msg) && hWnd && IsMainThread()) {
      if (TWindow* w = W(hWnd); w && w->Unicode != Wide) wParam = Wide ? CharToAnsi(wParam) : CharToWide(wParam);
    }
    MSG m;
    m.hwnd = hWnd;
    m.message = Msg;
    m.wParam = wParam;
    m.lParam = lParam;
    m.pt = s.Cursor;
    s.Posted.push_back(m);
  }
  // Called after the lock is released, so the woken loop can take the queue at once.
  ui::DisplayBackend().Wake();
  return 1;
}

}  // namespace

BOOL PostMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return PostImpl(hWnd, Msg, wParam, lParam, false);
}

BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return PostImpl(hWnd, Msg, wParam, lParam, true);
}

void PostQuitMessage(int nExitCode) {
  TState& s = S();
  {
    std::lock_guard<std::mutex> lock(s.QueueMutex);
    // Quitting is a flag and not a queue entry. PeekImpl looks at it after the posted messages, so
    // those already waiting and matching the filter are delivered before WM_QUIT.
    s.Quit = true;
    s.QuitCode = nExitCode;
  }
  ui::DisplayBackend().Wake();
}

namespace {

// Looks for work in a fixed order: messages sent by other threads, calls handed to the main
// thread, posted messages, quit, painting, timers. Painting thus waits until the queue is empty,
// and a busy queue holds timers back.
BOOL PeekImpl(MSG* lpMsg, HWND hWnd, UINT lo, UINT hi, UINT wRemoveMsg, bool Wide) {
  TState& s = S();
  if (!lpMsg) return 0;
  bool remove = wRemoveMsg & PM_REMOVE;
  ui::DisplayBackend().PumpEvents();
  bool ran = RunSentMessages();
  if (IsMainThread()) {
    // The flag is cleared before the work is run. Work that arrives meanwhile sets it again and
    // causes another round; clearing it afterwards would lose that signal.
    s.SyncPending = false;
    ran = CheckSynchronize(0) || ran;
  }
  // Work done for other threads counts as a message, so that the loop that
  // asked looks at its exit condition again (a modal result set there).
  if (ran && lo == 0) {
    *lpMsg = MSG{};
    lpMsg->message = WM_NULL;
    lpMsg->time = static_cast<DWORD>(Now());
    return 1;
  }
  {
    std::unique_lock<std::mutex> lock(s.QueueMutex);
    for (auto it = s.Posted.begin(); it != s.Posted.end(); ++it) {
      if (!Matches(*it, hWnd, lo, hi)) continue;
      // Copied first, because erasing the entry destroys it.
      MSG m = *it;
      if (remove) s.Posted.erase(it);
      // Released before the hooks run, since a hook may post a message and PostImpl locks the same
      // mutex.
      lock.unlock();
      m.time = static_cast<DWORD>(Now());
      // Applied when the message is really taken. Peeking at a key press without removing it must
      // not flip its toggle bit.
      if (remove) TrackKeys(m);
      *lpMsg = m;
      // A character waits in its window's form; hooks and the caller get
      // it in theirs.
      TWindow* target = IsCharMessage(m.message) ? W(m.hwnd) : nullptr;
      bool form = target && target->Unicode;
      if (!s.Hooks.empty()) {
        // Saved and put back because a hook may run a message loop of its own, which passes
        // through here again.
        TGetMessageForm saved = gGetMessageForm;
        gGetMessageForm = {lpMsg, form};
        try {
          CallHooks(WH_GETMESSAGE, HC_ACTION, wRemoveMsg, reinterpret_cast<LPARAM>(lpMsg));
        } catch (...) {
          gGetMessageForm = saved;
          throw;
        }
        form = gGetMessageForm.Wide;
        gGetMessageForm = saved;
      }
      CharMessageAs(*lpMsg, form, Wide);
      return 1;
    }
    // Quit obeys the message filter too. A loop that asks for a narrow range leaves the flag set
    // for the outer loop.
    if (s.Quit && (lo == 0 && hi == 0 ? true : (WM_QUIT >= lo && WM_QUIT <= hi))) {
      MSG m;
      m.message = WM_QUIT;
      m.wParam = static_cast<WPARAM>(s.QuitCode);
      if (remove) s.Quit = false;
      *lpMsg = m;
      return 1;
    }
  }
  if ((lo == 0 && hi == 0) || (WM_PAINT >= lo && WM_PAINT <= hi)) {
    // No WM_PAINT is stored anywhere; it is made up while some window has something to paint.
    // Removing it therefore changes nothing, and it comes back until the window has been painted.
    if (HWND p = FindPaintAny(hWnd)) {
      MSG m;
      m.hwnd = p;
      m.message = WM_PAINT;
      m.time = static_cast<DWORD>(Now());
      *lpMsg = m;
      return 1;
    }
  }
  // Reached when no posted message, quit or paint request answered the call, so the screen is
  // brought up to date once after a batch of painting and not after each window.
  PresentDirty();
  if ((lo == 0 && hi == 0) || (WM_TIMER >= lo && WM_TIMER <= hi)) {
    uint64_t now = Now();
    TTimer* due = nullptr;
    for (TTimer& t : s.Timers) {
      if (t.Due > now) continue;
      if (hWnd && t.Wnd != hWnd && !IsChild(hWnd, t.Wnd)) continue;
      // The timer overdue the longest goes first: with Due 90 and 100 at time 120 the one at 90 is
      // chosen. The other is still due at the next call, so no timer starves another.
      if (!due || t.Due < due->Due) due = &t;
    }
    if (due) {
      MSG m;
      m.hwnd = due->Wnd;
      m.message = WM_TIMER;
      m.wParam = due->Id;
      // The callback travels in the message, and DispatchImpl calls it from there.
      m.lParam = reinterpret_cast<LPARAM>(due->Proc);
      m.time = static_cast<DWORD>(now);
      // Overdue periods collapse into this one message.
      if (remove) due->Due = now + due->Elapse;
      *lpMsg = m;
      return 1;
    }
  }
  return 0;
}

BOOL GetImpl(MSG* lpMsg, HWND hWnd, UINT lo, UINT hi, bool Wide) {
  for (;;) {
    // WM_QUIT is also stored in lpMsg, so a caller whose loop ends on the 0 answer can still read
    // the exit code from wParam.
    if (PeekImpl(lpMsg, hWnd, lo, hi, PM_REMOVE, Wide)) return lpMsg->message != WM_QUIT;
    WaitMessage();
  }
}

LRESULT DispatchImpl(const MSG* m, bool Wide) {
  if (!m) return 0;
  if (m->message == WM_TIMER && m->lParam) {
    // The callback replaces the window procedure. It is checked before the window handle because a
    // timer may have no window.
    reinterpret_cast<TIMERPROC>(m->lParam)(m->hwnd, WM_TIMER, m->wParam, m->time);
    return 0;
  }
  if (!m->hwnd) return 0;
  TWindow* w = W(m->hwnd);
  if (!w) return 0;
  if (m->message == WM_PAINT) {
    // Paint requests carry no text, so the procedure is called without conversion; the hooks of
    // SendImpl do not see them either.
    LRESULT r = CallWindowProc(w->Proc, m->hwnd, WM_PAINT, 0, 0);
    // A window that did not validate itself must not get WM_PAINT for ever.
    if (TWindow* after = W(m->hwnd)) {
      after->Update.Clear();
      after->NcDirty = false;
      after->InternalPaint = false;
    }
    return r;
  }
  return CallProcFrom(Wide, w, m->hwnd, m->message, m->wParam, m->lParam);
}

}  // namespace

BOOL PeekMessage(MSG* lpMsg, HWND hWnd, UINT lo, UINT hi, UINT wRemoveMsg) {
  return PeekImpl(lpMsg, hWnd, lo, hi, wRemoveMsg, false);
}
BOOL PeekMessageW(MSG* lpMsg, HWND hWnd, UINT lo, UINT hi, UINT wRemoveMsg) {
  return PeekImpl(lpMsg, hWnd, lo, hi, wRemoveMsg, true);
}
BOOL GetMessage(MSG* lpMsg, HWND hWnd, UINT lo, UINT hi) { return GetImpl(lpMsg, hWnd, lo, hi, false); }
BOOL GetMessageW(MSG* lpMsg, HWND hWnd, UINT lo, UINT hi) { return GetImpl(lpMsg, hWnd, lo, hi, true); }

// Key messages are not turned into characters here: the backend reports typed characters by itself
// through InputChar and InputWideChar. Doing it in both places would type them twice.
BOOL TranslateMessage(const MSG*) { return 0; }

LRESULT DispatchMessage(const MSG* m) { return DispatchImpl(m, false); }
LRESULT DispatchMessageW(const MSG* m) { return DispatchImpl(m, true); }

// Sleeps until PeekImpl would find something. It must therefore look at the same sources; one
// missing here would let a message lie until something else wakes the loop.
BOOL WaitMessage() {
  TState& s = S();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(s.QueueMutex);
      if (!s.Posted.empty() || !s.Sent.empty() || s.Quit) return 1;
    }
    if (s.SyncPending) return 1;
    if (FindPaintAny(0)) return 1;
    uint64_t deadline = ui::NoDeadline;
    // The earliest timer limits the sleep. Without timers the wait has no limit and ends through
    // Wake or an event from the display.
    for (const TTimer& t : s.Timers) deadline = std::min(deadline, t.Due);
    if (deadline <= Now()) return 1;
    ui::DisplayBackend().Wait(deadline);
    // Events received during the wait become posted messages here, which the test below then sees.
    // If nothing usable came, the loop starts over and works out the deadline again.
    ui::DisplayBackend().PumpEvents();
    {
      std::lock_guard<std::mutex> lock(s.QueueMutex);
      if (!s.Posted.empty() || !s.Sent.empty() || s.Quit) return 1;
    }
    if (s.SyncPending) return 1;
    if (deadline != ui::NoDeadline && deadline <= Now()) return 1;
  }
}

BOOL GetInputState() {
  std::lock_guard<std::mutex> lock(S().QueueMutex);
  for (const MSG& m : S().Posted)
    if (IsInput(m.message)) return 1;
  return 0;
}

// ----------------------------------------------------------------- hooks

namespace {

// One entry for each hook now running, innermost last: the hook kind and the place where the
// search for the next one goes on. CallNextHookEx reads the last entry.
thread_local std::vector<std::pair<int, std::size_t>> gHookCursor;

LRESULT CallHookFrom(int id, std::size_t from, int code, WPARAM w, LPARAM l) {
  auto& hooks = S().Hooks;
  // Newest first: the vector holds them oldest first.
  for (std::size_t i = from; i < hooks.size(); ++i) {
    // With three hooks, step 0 looks at index 2, step 1 at index 1 and step 2 at index 0. Hooks of
    // another kind are passed over.
    std::size_t idx = hooks.size() - 1 - i;
    if (hooks[idx].Id != id) continue;
    HOOKPROC proc = hooks[idx].Proc;
    // A WH_GETMESSAGE hook sees a character in the form it asked for; a
    // message it leaves as it was given goes on in the form it came in, so
    // that no hook's form loses a character for the next reader.
    TGetMessageForm& f = gGetMessageForm;
    const bool adapt = id == WH_GETMESSAGE && f.Msg;
    MSG before, given;
    bool beforeForm = f.Wide;
    if (adapt) {
      before = *f.Msg;
      CharMessageAs(*f.Msg, f.Wide, hooks[idx].Wide);
      given = *f.Msg;
    }
    // Points one step beyond this hook, so a CallNextHookEx from inside it reaches the next older
    // one and not itself.
    gHookCursor.push_back({id, i + 1});
    LRESULT r;
    try {
      r = proc(code, w, l);
    } catch (...) {
      // The entry has to go on this path too; a leftover would send a later CallNextHookEx to the
      // wrong place.
      gHookCursor.pop_back();
      throw;
    }
    gHookCursor.pop_back();
    if (adapt && f.Msg->hwnd == given.hwnd && f.Msg->message == given.message && f.Msg->wParam == given.wParam &&
        f.Msg->lParam == given.lParam) {
      *f.Msg = before;
      f.Wide = beforeForm;
    }
    // One hook is called and the search ends. Older hooks run when this one passes the call on
    // through CallNextHookEx.
    return r;
  }
  return 0;
}

LRESULT CallHooks(int id, int code, WPARAM w, LPARAM l) { return CallHookFrom(id, 0, code, w, l); }

}  // namespace

namespace {

HHOOK AddHook(int idHook, HOOKPROC lpfn, bool Wide) {
  if (!lpfn) return 0;
  THook h;
  h.Handle = S().NextHook++;
  h.Id = idHook;
  h.Proc = lpfn;
  h.Wide = Wide;
  S().Hooks.push_back(h);
  return h.Handle;
}

}  // namespace

HHOOK SetWindowsHookEx(int idHook, HOOKPROC lpfn, HINSTANCE, DWORD) { return AddHook(idHook, lpfn, false); }
HHOOK SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE, DWORD) { return AddHook(idHook, lpfn, true); }

BOOL UnhookWindowsHookEx(HHOOK hhk) {
  auto& v = S().Hooks;
  auto it = std::find_if(v.begin(), v.end(), [&](const THook& h) { return h.Handle == hhk; });
  if (it == v.end()) return 0;
  v.erase(it);
  return 1;
}

LRESULT CallNextHookEx(HHOOK, int nCode, WPARAM wParam, LPARAM lParam) {
  // The handle argument is not used; the running hook is known from gHookCursor. Outside a hook
  // there is nothing to continue, and the answer is 0.
  if (gHookCursor.empty()) return 0;
  auto [id, next] = gHookCursor.back();
  return CallHookFrom(id, next, nCode, wParam, lParam);
}

// ---------------------------------------------------------------- timers

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  TState& s = S();
  if (hWnd && !W(hWnd)) return 0;
  uElapse = std::max<UINT>(uElapse, 10);  // the platform's shortest period
  // An id already set restarts that timer, a window's or a windowless one:
  // callers re-arm a windowless timer with the id it gave them, and a second
  // timer beside the first would fire both for ever.
  for (TTimer& t : s.Timers)
    if (t.Wnd == hWnd && t.Id == nIDEvent && (hWnd || nIDEvent)) {
      t.Elapse = uElapse;
      t.Proc = lpTimerFunc;
      // The full period starts again from now, whatever was left of the old one.
      t.Due = Now() + uElapse;
      return nIDEvent ? nIDEvent : 1;
    }
  // The caller's id is replaced for a windowless timer, so the caller must keep the returned one
  // for KillTimer.
  if (!hWnd) nIDEvent = s.NextTimerId++;
  TTimer t;
  t.Wnd = hWnd;
  t.Id = nIDEvent;
  t.Elapse = uElapse;
  t.Proc = lpTimerFunc;
  t.Due = Now() + uElapse;
  s.Timers.push_back(t);
  // A loop asleep in WaitMessage has its deadline from the older timers; the wake-up makes it
  // count the new one.
  ui::DisplayBackend().Wake();
  // The answer 0 means failure, so a window timer with the id 0 reports 1 instead. The timer
  // itself keeps the id 0.
  return hWnd ? (nIDEvent ? nIDEvent : 1) : nIDEvent;
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  auto& v = S().Timers;
  auto it = std::find_if(v.begin(), v.end(), [&](const TTimer& t) { return t.Wnd == hWnd && t.Id == uIDEvent; });
  if (it == v.end()) return 0;
  v.erase(it);
  std::lock_guard<std::mutex> lock(S().QueueMutex);
  // A timer message already posted would otherwise arrive after the timer was stopped.
  std::erase_if(S().Posted, [&](const MSG& m) {
    return m.message == WM_TIMER && m.hwnd == hWnd && m.wParam == uIDEvent;
  });
  return 1;
}

// -------------------------------------------------- focus and activation

HWND SetFocus(HWND hWnd) {
  TState& s = S();
  HWND old = s.Focus;
  if (hWnd && !W(hWnd)) return 0;
  if (hWnd == old) return old;
  if (hWnd) {
    HWND root = GetAncestor(hWnd, GA_ROOT);
    // The focus belongs in the active window, so the top-level window is activated first. Its
    // WM_ACTIVATE handler may move the focus, by default to the top-level window itself.
    if (root != s.Active) {
      SetActiveWindow(root);
      if (s.Focus == hWnd) return old;
      // The window to be told of the loss is the one that has the focus now, after the activation,
      // not the one from the start of the call.
      old = s.Focus;
    }
  }
  s.Focus = hWnd;
  if (old && W(old)) SendMessage(old, WM_KILLFOCUS, hWnd, 0);
  // The handler of WM_KILLFOCUS may have given the focus to somebody else or destroyed the window.
  // WM_SETFOCUS is sent just if the change still stands.
  if (hWnd && s.Focus == hWnd && W(hWnd)) SendMessage(hWnd, WM_SETFOCUS, old, 0);
  return old;
}

HWND GetFocus() { return S().Focus; }

HWND SetCapture(HWND hWnd) {
  TState& s = S();
  HWND old = s.Capture;
  // An unknown handle or 0 releases the capture.
  s.Capture = W(hWnd) ? hWnd : 0;
  if (old && old != s.Capture) SendMessage(old, WM_CAPTURECHANGED, 0, static_cast<LPARAM>(s.Capture));
  return old;
}

BOOL ReleaseCapture() {
  TState& s = S();
  HWND old = s.Capture;
  s.Capture = 0;
  if (old) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
  return 1;
}

HWND GetCapture() { return S().Capture; }
HWND GetActiveWindow() { return S().Active; }
HWND GetForegroundWindow() { return S().Active; }
// SetActiveWindow answers the previous window, which is 0 when none was active. The second test
// tells that success from a refusal.
BOOL SetForegroundWindow(HWND hWnd) { return SetActiveWindow(hWnd) != 0 || S().Active == hWnd; }

HWND SetActiveWindow(HWND hWnd) {
  TState& s = S();
  HWND old = s.Active;
  if (hWnd) {
    TWindow* w = W(hWnd);
    // Children cannot be active; the caller has to pass the top-level window.
    if (!w || w->IsChild()) return 0;
  }
  if (hWnd == old) return old;
  if (hWnd) {
    auto& tl = s.TopLevels;
    // Activation also brings the window to the top of the stacking order.
    std::erase(tl, hWnd);
    tl.insert(tl.begin(), hWnd);
  }
  // Set before the messages, so handlers asking for the active window get the new one. The later
  // tests of s.Active notice when a handler has activated yet another window, and the rest is then
  // left to that inner call.
  s.Active = hWnd;
  if (old && W(old)) {
    SendMessage(old, WM_NCACTIVATE, 0, 0);
    SendMessage(old, WM_ACTIVATE, WA_INACTIVE, static_cast<LPARAM>(hWnd));
    if (TWindow* ow = W(old)) {
      ow->NcDirty = true;
      // The focus leaves the old window unless the activation already moved it elsewhere.
      if (InTree(old, s.Focus) && s.Active == hWnd) {
        HWND f = s.Focus;
        s.Focus = 0;
        SendMessage(f, WM_KILLFOCUS, 0, 0);
      }
    }
  }
  if (hWnd && s.Active == hWnd) {
    SendMessage(hWnd, WM_NCACTIVATE, 1, 0);
    SendMessage(hWnd, WM_ACTIVATE, WA_ACTIVE, static_cast<LPARAM>(old));
    if (TWindow* nw = W(hWnd)) nw->NcDirty = true;
  }
  return old;
}

// ------------------------------------------------------------ invalidation

BOOL InvalidateRect(HWND hWnd, const TRect* lpRect, BOOL bErase) {
  if (!hWnd) {
    // Without a window the whole contents of the top-level windows are invalidated, frames and
    // children included.
    for (HWND t : S().TopLevels) InvalidateWhole(t);
    return 1;
  }
  if (!W(hWnd)) return 0;
  InvalidateImpl(hWnd, lpRect, bErase, false);
  return 1;
}

BOOL ValidateRect(HWND hWnd, const TRect* lpRect) {
  TWindow* w = W(hWnd);
  if (!w) return 0;
  if (lpRect) w->Update.Subtract(*lpRect);
  else w->Update.Clear();
  // The wish to erase belongs to the update region and ends with it; otherwise a later small
  // invalidation without erasing would erase after all.
  if (w->Update.IsEmpty()) w->Erase = false;
  return 1;
}

BOOL GetUpdateRect(HWND hWnd, TRect* lpRect, BOOL) {
  TWindow* w = W(hWnd);
  if (!w) return 0;
  // The bounding box of the region, which may cover more than what needs painting. A caller may
  // pass null to learn just whether something is waiting.
  if (lpRect) *lpRect = w->Update.Bounds();
  return !w->Update.IsEmpty();
}

namespace {
// Paints at once and not through the queue, but by way of DispatchMessage, so the window is
// validated afterwards as in the normal loop. The order is the one of FindPaint: parent first,
// then the children from the lowest up.
void PaintNow(HWND h, bool children) {
  TWindow* w = W(h);
  if (!w || !Visible(w)) return;
  if (!w->Update.IsEmpty() || w->NcDirty || w->InternalPaint) {
    MSG m;
    m.hwnd = h;
    m.message = WM_PAINT;
    DispatchMessage(&m);
  }
  if (!children || !(w = W(h))) return;
  for (auto it = w->Children.rbegin(); it != w->Children.rend(); ++it) PaintNow(*it, true);
}
}  // namespace

BOOL UpdateWindow(HWND hWnd) {
  if (!W(hWnd)) return 0;
  PaintNow(hWnd, true);
  // The drawing is shown right away, without waiting for the loop to run out of messages.
  PresentDirty();
  return 1;
}

BOOL RedrawWindow(HWND hWnd, const TRect* lprcUpdate, HRGN hrgnUpdate, UINT flags) {
  std::vector<HWND> targets;
  if (hWnd) {
    if (!W(hWnd)) return 0;
    targets.push_back(hWnd);
  } else {
    targets = S().TopLevels;
  }
  TRect rgnBox;
  const TRect* r = lprcUpdate;
  // A region counts by its bounding box, and an explicit rectangle takes precedence over it.
  if (!r && hrgnUpdate && GetRgnBox(hrgnUpdate, &rgnBox) != ERROR) r = &rgnBox;
  for (HWND h : targets) {
    TWindow* w = W(h);
    if (!w) continue;
    if (flags & RDW_INVALIDATE) {
      bool all = (flags & RDW_ALLCHILDREN) != 0;
      // InvalidateImpl would pass the damage on to children the parent does not clip, so the
      // update region is widened directly here.
      if (flags & RDW_NOCHILDREN) {
        TRect client{0, 0, w->Client.Width(), w->Client.Height()};
        TRect x = r ? IntersectRects(*r, client) : client;
        w->Update.Union(x);
        w->Erase = w->Erase || (flags & RDW_ERASE);
      } else {
        InvalidateImpl(h, r, (flags & RDW_ERASE) != 0, all);
      }
      if (flags & RDW_FRAME) w->NcDirty = true;
    }
    if (flags & RDW_INTERNALPAINT) w->InternalPaint = true;
    if (flags & RDW_VALIDATE) {
      ValidateRect(h, r);
      if (flags & RDW_NOFRAME) w->NcDirty = false;
    }
    // Runs last, so that invalidating and updating can be combined in one call and the new damage
    // is painted in it.
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) UpdateWindow(h);
  }
  return 1;
}

HDC BeginPaint(HWND hWnd, PAINTSTRUCT* ps) {
  TWindow* w = W(hWnd);
  if (!w || !ps) return 0;
  if (w->NcDirty) {
    // Cleared before the message, so a frame handler that leads back into BeginPaint does not
    // paint the frame again without end.
    w->NcDirty = false;
    SendMessage(hWnd, WM_NCPAINT, 1, 0);
    if (!(w = W(hWnd))) return 0;
  }
  TRegion visible = VisibleClient(w, true);
  // The damage is cut to what can be seen. Parts covered by clipped children or by siblings above
  // stay out of the drawing clip.
  TRegion area = w->Update;
  area.Intersect(visible);
  bool erase = w->Erase;
  w->Update.Clear();
  w->Erase = false;
  w->InternalPaint = false;
  // A recorder attached to an ancestor also catches the painting of the windows inside it, so the
  // nearest one up the chain is used.
  ui::TRecordingDC* rec = w->Recorder;
  for (TWindow* a = w; !rec && a && a->IsChild(); a = W(a->Parent))
    if (TWindow* p = W(a->Parent)) rec = p->Recorder;
  TWindow* root = ui::detail::RootOf(hWnd);
  HDC dc = ui::detail::CreateWindowDC(hWnd, root ? root->Surface : nullptr, ClientOriginInRoot(w), area, rec);
  ps->hdc = dc;
  ps->rcPaint = area.Bounds();
  ps->fErase = 1;
  // A nonzero answer to WM_ERASEBKGND means the background is done; 0 leaves it to the painter,
  // which fErase tells. With nothing visible to draw the message is saved.
  if (erase && !area.IsEmpty()) ps->fErase = SendMessage(hWnd, WM_ERASEBKGND, dc, 0) == 0;
  MarkDirty(hWnd);
  return dc;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* ps) {
  if (ps) DeleteDC(ps->hdc);
  MarkDirty(hWnd);
  return 1;
}

HDC GetDC(HWND hWnd) {
  if (!hWnd) return CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  TWindow* w = W(hWnd);
  if (!w) return 0;
  TWindow* root = ui::detail::RootOf(hWnd);
  ui::TRecordingDC* rec = w->Recorder;
  MarkDirty(hWnd);
  // The context draws into the surface of the top-level window, with its origin at this window's
  // client corner and a clip that keeps it within the visible part.
  return ui::detail::CreateWindowDC(hWnd, root ? root->Surface : nullptr, ClientOriginInRoot(w),
                                    VisibleClient(w, true), rec);
}

HDC GetWindowDC(HWND hWnd) {
  TWindow* w = W(hWnd);
  if (!w) return GetDC(0);
  TWindow* root = ui::detail::RootOf(hWnd);
  TRegion vis = VisibleClient(w, false);
  // VisibleClient answers in client coordinates, while this context counts from the window's own
  // corner, so the region is shifted by the client offset.
  vis.Offset(w->Client.Left, w->Client.Top);
  vis.Union(TRect{0, 0, w->Rect.Width(), w->Rect.Height()});
  if (w->IsChild()) {
    // Clipped by the parent's client area.
    TWindow* p = W(w->Parent);
    TRect pr{-w->Rect.Left, -w->Rect.Top, p->Client.Width() - w->Rect.Left, p->Client.Height() - w->Rect.Top};
    vis.Intersect(pr);
  }
  MarkDirty(hWnd);
  return ui::detail::CreateWindowDC(hWnd, root ? root->Surface : nullptr, WindowOriginInRoot(w), vis,
                                    w->Recorder);
}

int ReleaseDC(HWND, HDC hDC) { return DeleteDC(hDC); }

// ---------------------------------------------------------------- geometry

BOOL AdjustWindowRectEx(TRect* lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle) {
  if (!lpRect) return 0;
  // A temporary record with nothing but the styles lets StandardInsets do the work. With insets of
  // 4, 23, 4 and 4, a client rectangle (0,0)-(100,50) becomes (-4,-23)-(104,54). The menu is added
  // separately because the temporary record has none.
  TWindow w;
  w.Style = dwStyle;
  w.ExStyle = dwExStyle;
  TRect ins = StandardInsets(w);
  lpRect->Left -= ins.Left;
  lpRect->Top -= ins.Top + (bMenu ? GetSystemMetrics(SM_CYMENU) : 0);
  lpRect->Right += ins.Right;
  lpRect->Bottom += ins.Bottom;
  return 1;
}

BOOL GetWindowRect(HWND hWnd, TRect* r) {
  TWindow* w = W(hWnd);
  if (!w || !r) return 0;
  TPoint o = WindowOriginOnScreen(w);
  *r = {o.X, o.Y, o.X + w->Rect.Width(), o.Y + w->Rect.Height()};
  return 1;
}

BOOL GetClientRect(HWND hWnd, TRect* r) {
  TWindow* w = W(hWnd);
  if (!w || !r) return 0;
  *r = {0, 0, w->Client.Width(), w->Client.Height()};
  return 1;
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
  // A null insert-after handle would mean the top, so the stacking order is excluded by flag.
  return SetWindowPos(hWnd, 0, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0 : SWP_NOREDRAW));
}

// Changes position, size and stacking in one step. The procedure may correct the plan in
// WM_WINDOWPOSCHANGING, then the new client area is asked for, and WM_WINDOWPOSCHANGED reports
// what really changed. ShowWindow, MoveWindow and the input functions come through here.
BOOL SetWindowPos(HWND hWnd, HWND after, int X, int Y, int cx, int cy, UINT flags) {
  TState& s = S();
  TWindow* w = W(hWnd);
  if (!w) return 0;
  WINDOWPOS wp;
  wp.hwnd = hWnd;
  wp.hwndInsertAfter = after;
  wp.x = (flags & SWP_NOMOVE) ? w->Rect.Left : X;
  wp.y = (flags & SWP_NOMOVE) ? w->Rect.Top : Y;
  wp.cx = (flags & SWP_NOSIZE) ? w->Rect.Width() : std::max(cx, 0);
  wp.cy = (flags & SWP_NOSIZE) ? w->Rect.Height() : std::max(cy, 0);
  wp.flags = flags;
  SendMessage(hWnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  if (!(w = W(hWnd))) return 0;
  // Built from the record and not from the arguments, since the handler may have edited it.
  // Negative sizes become zero once more for the same reason.
  TRect newRect{wp.x, wp.y, wp.x + std::max(wp.cx, 0), wp.y + std::max(wp.cy, 0)};
  bool moved = newRect.Left != w->Rect.Left || newRect.Top != w->Rect.Top;
  bool sized = newRect.Width() != w->Rect.Width() || newRect.Height() != w->Rect.Height();
  UINT outFlags = wp.flags;
  // The flags that go out describe the result, not the request: a move to the same place is
  // reported as no move. A changed frame counts as a size change even when the outer size stayed
  // the same.
  if (!moved) outFlags |= SWP_NOMOVE;
  if (!sized && !(flags & SWP_FRAMECHANGED)) outFlags |= SWP_NOSIZE;
  if (moved || sized || (flags & SWP_FRAMECHANGED)) {
    // Invalidates the old place while the record still holds it; the new place follows after the
    // change.
    if (!(flags & SWP_NOREDRAW) && (w->Style & WS_VISIBLE)) InvalidateUnder(w);
    w->Rect = newRect;
    // The normal rectangle is where a restore leads back to, so it is left alone while the window
    // is minimized or maximized.
    if (w->State == SW_SHOWNORMAL) w->NormalRect = newRect;
    const TRect oldClient = w->Client;
    CalcClient(hWnd);
    if (!(w = W(hWnd))) return 0;
    // A new frame (a scroll bar shown or hidden) that changes the client
    // area is a change of size to the window: WM_SIZE follows.
    if (w->Client.Width() != oldClient.Width() || w->Client.Height() != oldClient.Height()) outFlags &= ~SWP_NOSIZE;
    FitSurface(w);
    if (w->Style & WS_VISIBLE) {
      InvalidateUnder(w);
      InvalidateWhole(hWnd);
    }
    if (!w->IsChild()) ui::DisplayBackend().WindowBoundsChanged(hWnd);
  }
  if (!(flags & SWP_NOZORDER)) {
    std::vector<HWND>& list = w->IsChild() ? W(w->Parent)->Children : s.TopLevels;
    // Removed first and then inserted again, so the position is searched in a list without the
    // window itself.
    std::erase(list, hWnd);
    if (after == HWND_BOTTOM) list.push_back(hWnd);
    else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) list.insert(list.begin(), hWnd);
    else {
      auto it = std::find(list.begin(), list.end(), after);
      // The window goes directly beneath the given one: in the order A, B, C, placing C after A
      // gives A, C, B. A handle that is not in the list puts it on top.
      list.insert(it == list.end() ? list.begin() : it + 1, hWnd);
    }
    if (after == HWND_TOPMOST) w->ExStyle |= WS_EX_TOPMOST;
    if (after == HWND_NOTOPMOST) w->ExStyle &= ~WS_EX_TOPMOST;
    if (w->Style & WS_VISIBLE) InvalidateWhole(hWnd);
  }
  if (flags & SWP_SHOWWINDOW) ShowWindow(hWnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hWnd, SW_HIDE);
  if (!(w = W(hWnd))) return 1;
  // With both bits set neither position nor size changed, and the procedure is not bothered. A
  // change of stacking alone is therefore not reported.
  if ((outFlags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) {
    wp.flags = outFlags;
    SendMessage(hWnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  }
  return 1;
}

// Handles three things in turn: the visible bit, the minimized or maximized state, and the
// activation that follows from both. The answer is whether the window was visible before, not
// whether the call worked.
BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  TState& s = S();
  TWindow* w = W(hWnd);
  if (!w) return 0;
  bool wasVisible = w->Style & WS_VISIBLE;
  bool show = nCmdShow != SW_HIDE;
  UINT oldState = w->State;
  UINT newState = oldState;
  switch (nCmdShow) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: newState = SW_SHOWMINIMIZED; break;
    case SW_SHOWMAXIMIZED: newState = SW_SHOWMAXIMIZED; break;
    case SW_SHOWNORMAL:
    case SW_RESTORE: newState = SW_SHOWNORMAL; break;
    default: break;
  }
  if (show != wasVisible) {
    // Sent before the bit changes, so the handler still finds the old state.
    SendMessage(hWnd, WM_SHOWWINDOW, show, 0);
    if (!(w = W(hWnd))) return wasVisible;
    if (show) w->Style |= WS_VISIBLE;
    else w->Style &= ~WS_VISIBLE;
    // The surface must have its full size before painting is requested, as a hidden window's
    // surface is a single pixel.
    FitSurface(w);
    if (show) InvalidateWhole(hWnd);
    else InvalidateUnder(w);
    if (!w->IsChild()) {
      if (show) ui::DisplayBackend().WindowShown(hWnd);
      else ui::DisplayBackend().WindowHidden(hWnd);
    }
  }
  if (newState != oldState && !w->IsChild()) {
    w->State = newState;
    if (newState == SW_SHOWMAXIMIZED) {
      TSize scr = ui::DisplayBackend().ScreenSize();
      // The normal rectangle is remembered across the maximizing and put back afterwards, so a
      // later restore finds the old place.
      TRect normal = w->NormalRect;
      SetWindowPos(hWnd, 0, 0, 0, scr.cx, scr.cy, SWP_NOZORDER | SWP_NOACTIVATE);
      if ((w = W(hWnd))) w->NormalRect = normal;
    } else if (newState == SW_SHOWNORMAL) {
      TRect n = w->NormalRect;
      SetWindowPos(hWnd, 0, n.Left, n.Top, n.Width(), n.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
      // Minimizing leaves the rectangle as it is; the procedure is told just by the size message.
      SendMessage(hWnd, WM_SIZE, SIZE_MINIMIZED, 0);
    }
    if (!(w = W(hWnd))) return wasVisible;
  }
  if (!w->IsChild()) {
    // Windows shown by a no-activate command, minimized ones and those with the transparent or
    // no-activate style appear without becoming active.
    bool activate = show && nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWNOACTIVATE &&
                    nCmdShow != SW_SHOWMINNOACTIVE && nCmdShow != SW_MINIMIZE && newState != SW_SHOWMINIMIZED &&
                    !(w->ExStyle & (WS_EX_TRANSPARENT | WS_EX_NOACTIVATE));
    if (activate) SetActiveWindow(hWnd);
    else if (show && (nCmdShow == SW_SHOWNA || nCmdShow == SW_SHOWNOACTIVATE)) {
      // Shown on top without taking the activation.
      std::erase(s.TopLevels, hWnd);
      s.TopLevels.insert(s.TopLevels.begin(), hWnd);
    }
    if (!show && s.Active == hWnd) {
      // Cleared first, so that SetActiveWindow below does not send the deactivation messages to
      // this window a second time.
      s.Active = 0;
      HWND next = 0;
      // The owner comes first, so closing a dialog leads back to its form. Otherwise the topmost
      // visible and enabled window is taken, passing over tool popups without a caption such as
      // hints and lists.
      if (W(w->Owner) && Visible(W(w->Owner)) && IsWindowEnabled(w->Owner)) next = w->Owner;
      for (HWND t : s.TopLevels)
        if (!next && t != hWnd && W(t) && Visible(W(t)) && IsWindowEnabled(t) &&
            !(W(t)->ExStyle & WS_EX_TOOLWINDOW && W(t)->Style & WS_POPUP && !(W(t)->Style & WS_CAPTION)))
          next = t;
      SendMessage(hWnd, WM_ACTIVATE, WA_INACTIVE, static_cast<LPARAM>(next));
      if (W(hWnd) && InTree(hWnd, s.Focus)) {
        HWND f = s.Focus;
        s.Focus = 0;
        SendMessage(f, WM_KILLFOCUS, 0, 0);
      }
      if (next) SetActiveWindow(next);
    }
  } else if (!show && InTree(hWnd, s.Focus)) {
    // Focus leaves a hidden child for its top-level window.
    HWND f = s.Focus;
    s.Focus = 0;
    SendMessage(f, WM_KILLFOCUS, 0, 0);
  }
  return wasVisible;
}

BOOL IsWindowVisible(HWND hWnd) {
  TWindow* w = W(hWnd);
  while (w) {
    if (!(w->Style & WS_VISIBLE)) return 0;
    // A minimized window counts as visible here, unlike in Visible, which decides about painting.
    if (!w->IsChild()) return 1;
    w = W(w->Parent);
  }
  return 0;
}

BOOL IsIconic(HWND hWnd) {
  TWindow* w = W(hWnd);
  return w && !w->IsChild() && w->State == SW_SHOWMINIMIZED;
}

BOOL IsZoomed(HWND hWnd) {
  TWindow* w = W(hWnd);
  return w && !w->IsChild() && w->State == SW_SHOWMAXIMIZED;
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
  TWindow* w = W(hWnd);
  if (!w) return 0;
  bool wasDisabled = w->Style & WS_DISABLED;
  // Equal values mean that something changes: enabling a disabled window or disabling an enabled
  // one. In the other cases no message is sent.
  if (bEnable == wasDisabled) {
    if (bEnable) w->Style &= ~WS_DISABLED;
    else w->Style |= WS_DISABLED;
    // A disabled window must not go on receiving keys or captured mouse input, nor may anything
    // inside it.
    if (!bEnable && InTree(hWnd, S().Focus)) SetFocus(0);
    if (!bEnable && InTree(hWnd, S().Capture)) ReleaseCapture();
    SendMessage(hWnd, WM_ENABLE, bEnable ? 1 : 0, 0);
  }
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hWnd) {
  TWindow* w = W(hWnd);
  return w && !(w->Style & WS_DISABLED);
}

HWND GetParent(HWND hWnd) {
  TWindow* w = W(hWnd);
  if (!w) return 0;
  return w->IsChild() ? w->Parent : w->Owner;
}

HWND SetParent(HWND hWndChild, HWND hWndNewParent) {
  TState& s = S();
  TWindow* w = W(hWndChild);
  if (!w) return 0;
  HWND old = w->IsChild() ? w->Parent : 0;
  if (hWndNewParent && !W(hWndNewParent)) return 0;
  // The old place is invalidated while the window is still linked to its old parent.
  if (w->Style & WS_VISIBLE) InvalidateUnder(w);
  if (w->IsChild()) {
    if (TWindow* p = W(w->Parent)) std::erase(p->Children, hWndChild);
  } else {
    std::erase(s.TopLevels, hWndChild);
  }
  if (hWndNewParent) {
    // A top-level window that becomes a child gives up its backend window and its surface, since
    // from now on it draws into the surface of its new root.
    if (!w->IsChild()) {
      ui::DisplayBackend().WindowDestroyed(hWndChild);
      ui::detail::FreeSurface(w->Surface);
      w->Surface = nullptr;
    }
    w->Style |= WS_CHILD;
    w->Parent = hWndNewParent;
    W(hWndNewParent)->Children.insert(W(hWndNewParent)->Children.begin(), hWndChild);
  } else {
    w->Style &= ~WS_CHILD;
    w->Parent = 0;
    // The way back: a new top-level window needs a surface before FitSurface can size it, and the
    // backend hears of it if it is visible.
    if (!w->Surface) w->Surface = ui::detail::NewSurface(1, 1, false, GetSysColor(COLOR_BTNFACE));
    FitSurface(w);
    s.TopLevels.insert(s.TopLevels.begin(), hWndChild);
    if (w->Style & WS_VISIBLE) ui::DisplayBackend().WindowShown(hWndChild);
  }
  if (w->Style & WS_VISIBLE) InvalidateWhole(hWndChild);
  return old;
}

BOOL IsChild(HWND hWndParent, HWND hWnd) {
  TWindow* w = W(hWnd);
  while (w && w->IsChild()) {
    // Looks at the parents, beginning with the first, so a window is not its own child. InTree
    // adds that case.
    if (w->Parent == hWndParent) return 1;
    w = W(w->Parent);
  }
  return 0;
}

HWND GetWindow(HWND hWnd, UINT uCmd) {
  TWindow* w = W(hWnd);
  if (!w) return 0;
  if (uCmd == GW_CHILD) return w->Children.empty() ? 0 : w->Children.front();
  if (uCmd == GW_OWNER) return w->Owner;
  const std::vector<HWND>& list = w->IsChild() ? W(w->Parent)->Children : S().TopLevels;
  auto it = std::find(list.begin(), list.end(), hWnd);
  switch (uCmd) {
    case GW_HWNDFIRST: return list.empty() ? 0 : list.front();
    case GW_HWNDLAST: return list.empty() ? 0 : list.back();
    // Next means one step lower in the stacking order and previous one step higher, because the
    // lists run from the top down.
    case GW_HWNDNEXT: return (it == list.end() || it + 1 == list.end()) ? 0 : *(it + 1);
    case GW_HWNDPREV: return (it == list.begin() || it == list.end()) ? 0 : *(it - 1);
    default: return 0;
  }
}

HWND GetAncestor(HWND hWnd, UINT gaFlags) {
  TWindow* w = W(hWnd);
  if (!w) return 0;
  if (gaFlags == GA_PARENT) return w->IsChild() ? w->Parent : 0;
  while (w->IsChild() && W(w->Parent)) w = W(w->Parent);
  if (gaFlags == GA_ROOTOWNER)
    while (w->Owner && W(w->Owner)) w = W(w->Owner);
  return w->Handle;
}

BOOL SetWindowText(HWND hWnd, const char* lpString) {
  if (!W(hWnd)) return 0;
  // Goes through the procedure as a message, so a control that keeps its own text, or watches for
  // changes, takes part.
  return SendMessage(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString ? lpString : "")) != 0;
}

int GetWindowText(HWND hWnd, char* lpString, int nMaxCount) {
  return static_cast<int>(SendMessage(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextLength(HWND hWnd) { return static_cast<int>(SendMessage(hWnd, WM_GETTEXTLENGTH, 0, 0)); }

BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  if (!W(hWnd)) return 0;
  return SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString ? lpString : u"")) != 0;
}

int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  return static_cast<int>(
      SendMessageW(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextLengthW(HWND hWnd) { return static_cast<int>(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0)); }

BOOL ClientToScreen(HWND hWnd, TPoint* p) {
  TWindow* w = W(hWnd);
  if (!w || !p) return 0;
  TPoint o = WindowOriginOnScreen(w);
  p->X += o.X + w->Client.Left;
  p->Y += o.Y + w->Client.Top;
  return 1;
}

BOOL ScreenToClient(HWND hWnd, TPoint* p) {
  TWindow* w = W(hWnd);
  if (!w || !p) return 0;
  TPoint o = WindowOriginOnScreen(w);
  p->X -= o.X + w->Client.Left;
  p->Y -= o.Y + w->Client.Top;
  return 1;
}

int MapWindowPoints(HWND from, HWND to, TPoint* pts, UINT n) {
  // An offset is worked out once for both windows and applied to the points. 0 stands for the
  // screen: a client corner at (110, 120) mapped to one at (100, 100) adds (10, 20), which is also
  // the packed answer.
  TPoint a{0, 0}, b{0, 0};
  if (from) ClientToScreen(from, &a);
  if (to) ClientToScreen(to, &b);
  for (UINT i = 0; i < n; ++i) {
    pts[i].X += a.X - b.X;
    pts[i].Y += a.Y - b.Y;
  }
  return MAKELPARAM(a.X - b.X, a.Y - b.Y);
}

namespace {
HWND ChildAt(HWND h, TPoint screen) {
  TWindow* w = W(h);
  TPoint c = screen;
  ScreenToClient(h, &c);
  // The first visible child under the point is the topmost one. The point stays in screen
  // coordinates on the way down and is converted again at each level.
  for (HWND ch : w->Children) {
    TWindow* k = W(ch);
    if (!k || !(k->Style & WS_VISIBLE)) continue;
    if (!PtInRect(&k->Rect, c)) continue;
    // A disabled child does not take the mouse; the window beneath it gets the input instead of a
    // sibling further down.
    if (k->Style & WS_DISABLED) return h;
    return ChildAt(ch, screen);
  }
  return h;
}
}  // namespace

HWND WindowFromPoint(TPoint Point) {
  for (HWND t : S().TopLevels) {
    TWindow* w = W(t);
    if (!w || !(w->Style & WS_VISIBLE) || w->State == SW_SHOWMINIMIZED) continue;
    if (!PtInRect(&w->Rect, Point)) continue;
    // Hint windows and other transparent popups let the pointer through.
    if (w->ExStyle & WS_EX_TRANSPARENT) continue;
    return ChildAt(t, Point);
  }
  return 0;
}

HWND ChildWindowFromPoint(HWND hWndParent, TPoint Point) {
  TWindow* w = W(hWndParent);
  if (!w) return 0;
  TRect c{0, 0, w->Client.Width(), w->Client.Height()};
  if (!PtInRect(&c, Point)) return 0;
  // Stops at direct children and, unlike ChildAt, also finds hidden and disabled ones. The point
  // is in the parent's client coordinates.
  for (HWND ch : w->Children) {
    TWindow* k = W(ch);
    if (k && PtInRect(&k->Rect, Point)) return ch;
  }
  return hWndParent;
}

BOOL GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT* p) {
  TWindow* w = W(hWnd);
  if (!w || !p) return 0;
  p->length = sizeof(WINDOWPLACEMENT);
  p->flags = 0;
  // A hidden window reports that it is hidden, even if it is maximized or minimized underneath.
  p->showCmd = !(w->Style & WS_VISIBLE) ? SW_HIDE : w->State;
  p->ptMinPosition = {-1, -1};
  p->ptMaxPosition = {-1, -1};
  p->rcNormalPosition = w->IsChild() ? w->Rect : w->NormalRect;
  return 1;
}

BOOL SetWindowPlacement(HWND hWnd, const WINDOWPLACEMENT* p) {
  TWindow* w = W(hWnd);
  if (!w || !p) return 0;
  // Stored before ShowWindow runs, so a restore in it goes to the new rectangle. A maximized or
  // minimized window is not moved now and uses the value later.
  w->NormalRect = p->rcNormalPosition;
  if (w->State == SW_SHOWNORMAL || w->IsChild()) {
    const TRect& r = p->rcNormalPosition;
    SetWindowPos(hWnd, 0, r.Left, r.Top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ShowWindow(hWnd, static_cast<int>(p->showCmd));
  return 1;
}

namespace {

// The key of a property: its name in upper case, or "#n" for an integer
// atom; a string atom stands for its name. False for an unknown atom.
bool PropKey(const char* Name, std::string& Key) {
  if (!Name) return false;
  if (IS_INTRESOURCE(Name)) {
    if (!os::AtomName(static_cast<ATOM>(reinterpret_cast<uintptr_t>(Name)), Key)) return false;
  } else {
    Key = Name;
  }
  // Both ways of naming a property end in the same upper-case key, so a value set by name is found
  // by atom and in another spelling.
  Key = UpperCase(Key);
  return true;
}

}  // namespace

BOOL SetProp(HWND hWnd, const char* lpString, uintptr_t hData) {
  TWindow* w = W(hWnd);
  std::string key;
  if (!w || !PropKey(lpString, key)) return 0;
  w->Props[key] = hData;
  return 1;
}

uintptr_t GetProp(HWND hWnd, const char* lpString) {
  TWindow* w = W(hWnd);
  std::string key;
  if (!w || !PropKey(lpString, key)) return 0;
  auto it = w->Props.find(key);
  return it == w->Props.end() ? 0 : it->second;
}

uintptr_t RemoveProp(HWND hWnd, const char* lpString) {
  TWindow* w = W(hWnd);
  std::string key;
  if (!w || !PropKey(lpString, key)) return 0;
  auto it = w->Props.find(key);
  if (it == w->Props.end()) return 0;
  uintptr_t v = it->second;
  w->Props.erase(it);
  return v;
}

int16_t GetKeyState(int nVirtKey) {
  uint8_t k = S().Keys[static_cast<std::size_t>(nVirtKey & 0xFF)];
  // The down bit moves to the top, where it makes the result negative: 0x81 becomes 0x8001. The
  // lowest bit is the toggle state.
  return static_cast<int16_t>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

int16_t GetAsyncKeyState(int vKey) {
  // Reads the state as the input arrived, which may be ahead of the messages the program has taken
  // so far.
  uint8_t k = S().AsyncKeys[static_cast<std::size_t>(vKey & 0xFF)];
  return static_cast<int16_t>((k & 0x80) ? 0x8000 : 0);
}

BOOL GetCursorPos(TPoint* p) {
  if (!p) return 0;
  *p = S().Cursor;
  return 1;
}

BOOL SetCursorPos(int X, int Y) {
  // Takes the path of a real pointer move, so the windows under the new place get their cursor and
  // mouse messages.
  ui::InputMouseMove({X, Y});
  return 1;
}

HCURSOR SetCursor(HCURSOR hCursor) {
  HCURSOR old = S().CurrentCursor;
  S().CurrentCursor = hCursor;
  // The same cursor again goes on with its animation where it is.
  if (old != hCursor) ui::DisplayBackend().CursorChanged(hCursor);
  return old;
}

HCURSOR GetCursor() { return S().CurrentCursor; }

namespace {
int gBeeps = 0;
}

BOOL MessageBeep(UINT) {
  ++gBeeps;
  return 1;
}

namespace {
// Forwards to the default procedure. Its own address lets DeallocateHWnd tell a window without a
// method from one whose object instance has to be freed.
LRESULT UtilWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }
}  // namespace

HWND AllocateHWnd(const TWndMethod& Method) {
  EnsurePredefinedClasses();
  HWND h = CreateWindowEx(WS_EX_TOOLWINDOW, "TPUtilWindow", "", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr);
  // The method is installed after the window exists, so it does not see the creation messages.
  if (h && Method) SetWindowLong(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(MakeObjectInstance(Method)));
  else if (h) SetWindowLong(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&UtilWindowProc));
  return h;
}

void DeallocateHWnd(HWND Wnd) {
  // Read before the window is destroyed, since the record is gone afterwards. The instance is
  // freed last because the final messages still run through it.
  WNDPROC proc = reinterpret_cast<WNDPROC>(GetWindowLong(Wnd, GWL_WNDPROC));
  DestroyWindow(Wnd);
  if (proc != &UtilWindowProc) FreeObjectInstance(proc);
}

WNDPROC MakeObjectInstance(const TWndMethod& Method) {
  auto& inst = Instances();
  // Takes the first free slot and answers the procedure with the same number. When the 1024 slots
  // are used up it throws, so instances must be given back with FreeObjectInstance.
  for (std::size_t i = 0; i < MaxObjectInstances; ++i)
    if (!inst[i]) {
      inst[i] = std::make_unique<TWndMethod>(Method);
      return InstanceProcs()[i];
    }
  throw EOutOfResources("Not enough object instances");
}

void FreeObjectInstance(WNDPROC ObjectInstance) {
  const auto& procs = InstanceProcs();
  // The slot is found by comparing addresses. A procedure that did not come from
  // MakeObjectInstance matches nothing and is ignored.
  for (std::size_t i = 0; i < MaxObjectInstances; ++i)
    if (procs[i] == ObjectInstance) {
      Instances()[i].reset();
      return;
    }
}

// Fixed measures apart from the screen size. Frame 4, dialog frame 3, border 1 and edge 2 must
// agree with the numbers written out in StandardInsets, or callers that compute sizes from these
// would be off. Unknown indexes answer 0.
int GetSystemMetrics(int nIndex) {
  TSize scr = ui::DisplayBackend().ScreenSize();
  switch (nIndex) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN: return scr.cx;
    case SM_CYSCREEN:
    case SM_CYFULLSCREEN: return scr.cy;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return 16;
    case SM_CYCAPTION: return 19;
    case SM_CYSMCAPTION: return 16;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYMENU: return 19;
    case SM_CXMIN: return 112;
    case SM_CYMIN: return 27;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    case SM_MOUSEWHEELPRESENT: return 1;
    default: return 0;
  }
}

UINT GetDoubleClickTime() { return 500; }

// -------------------------------------------------------------------- input

namespace ui {

namespace {

WPARAM MouseKeyFlags() {
  // Uses the state at arrival, because the flags are packed at the moment the message is posted.
  const auto& k = S().AsyncKeys;
  WPARAM f = 0;
  if (k[VK_LBUTTON] & 0x80) f |= MK_LBUTTON;
  if (k[VK_RBUTTON] & 0x80) f |= MK_RBUTTON;
  if (k[VK_MBUTTON] & 0x80) f |= MK_MBUTTON;
  if (k[VK_SHIFT] & 0x80) f |= MK_SHIFT;
  if (k[VK_CONTROL] & 0x80) f |= MK_CONTROL;
  return f;
}

// The window that gets mouse input at the point, or 0 when it goes nowhere
// (a disabled top-level window, such as one under a modal form).
HWND MouseTarget(TPoint screen) {
  TState& s = S();
  // A window with the capture gets the mouse wherever the pointer is, even outside the window.
  if (s.Capture && W(s.Capture)) return s.Capture;
  HWND h = WindowFromPoint(screen);
  if (!h) return 0;
  HWND root = GetAncestor(h, GA_ROOT);
  if (!IsWindowEnabled(root)) return 0;
  return h;
}

void PostMouse(HWND h, UINT msg, TPoint screen, WPARAM extra = 0) {
  TPoint c = screen;
  // The point becomes relative to the target's client area. Under a capture it may lie outside and
  // be negative, which the packed form preserves.
  ScreenToClient(h, &c);
  PostMessage(h, msg, MouseKeyFlags() | extra, MAKELPARAM(c.X, c.Y));
}

}  // namespace

// Passes a move on in order of precedence: a window being dragged, a scroll bar, then the window
// under the pointer. For that one the cursor is settled first, and the move message follows.
void InputMouseMove(TPoint ScreenPos) {
  TState& s = S();
  s.Cursor = ScreenPos;
  if (s.Moving) {
    SetWindowPos(s.Moving, 0, ScreenPos.X - s.MoveGrip.X, ScreenPos.Y - s.MoveGrip.Y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  if (ui::detail::WindowScrollBarMouse(ScreenPos, 0)) return;
  HWND h = MouseTarget(ScreenPos);
  if (!h) {
    if (s.LastMouseWnd && !WindowFromPoint(ScreenPos)) InputMouseLeftAll();
    return;
  }
  s.LastMouseWnd = h;
  // The window under the pointer picks the cursor (not while a window holds
  // the capture: it keeps what it set).
  if (!s.Capture) {
    // Sent at once and not posted, as the hit code is needed here to ask for the cursor.
    const LRESULT hit = SendMessage(h, WM_NCHITTEST, 0, MAKELPARAM(ScreenPos.X, ScreenPos.Y));
    if (W(h)) SendMessage(h, WM_SETCURSOR, static_cast<WPARAM>(h), MAKELPARAM(static_cast<WORD>(hit), WM_MOUSEMOVE));
    // Either handler may have destroyed the window, and its handle must not be used for the post.
    if (!W(h)) return;
  }
  PostMouse(h, WM_MOUSEMOVE, ScreenPos);
}

// Turns a button change into messages, but first serves the parts that belong to no client area: a
// window drag, scroll bars, the menu bar, the close box and the caption. A press may also activate
// the window under it.
void InputMouseButton(TPoint ScreenPos, MouseButton Button, bool Down) {
  TState& s = S();
  s.Cursor = ScreenPos;
  int vk = Button == MouseButton::Left ? VK_LBUTTON : Button == MouseButton::Right ? VK_RBUTTON : VK_MBUTTON;
  UINT base = Button == MouseButton::Left ? WM_LBUTTONDOWN : Button == MouseButton::Right ? WM_RBUTTONDOWN
                                                                                          : WM_MBUTTONDOWN;
  HWND h = MouseTarget(ScreenPos);
  // Changed before anything is posted, so the flags of a press include the button itself and those
  // of a release do not.
  if (Down) s.AsyncKeys[vk] |= 0x80;
  else s.AsyncKeys[vk] &= static_cast<uint8_t>(~0x80);
  // The drag ends before the disabled-window test further down, so a release always finishes it.
  if (!Down && Button == MouseButton::Left && s.Moving) {
    // The window ends where the button was let go.
    const HWND moved = s.Moving;
    s.Moving = 0;
    SetWindowPos(moved, 0, ScreenPos.X - s.MoveGrip.X, ScreenPos.Y - s.MoveGrip.Y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  if (!Down && Button == MouseButton::Left && ui::detail::WindowScrollBarMouse(ScreenPos, 2)) return;
  if (!h) {
    // A press outside all our windows (an open menu or list holds the
    // pointer and so hears of it) closes the menu, and what the focus
    // window has open.
    bool closed = false;
    if (Down && !WindowFromPoint(ScreenPos)) {
      // The open menu is asked first. If it took the press, the focus window is left alone and
      // there is no beep.
      closed = ui::detail::gPressOutside && ui::detail::gPressOutside();
      if (!closed && s.Focus && W(s.Focus)) SendMessage(s.Focus, WM_CANCELMODE, 0, 0);
    }
    if (Down && !closed) MessageBeep(0);
    return;
  }
  TWindow* w = W(h);
  if (Down) {
    HWND root = GetAncestor(h, GA_ROOT);
    // Windows that must not be activated are passed over, such as hints.
    if (root != s.Active && !(W(root)->ExStyle & (WS_EX_TRANSPARENT | WS_EX_NOACTIVATE))) {
      // The clicked window may refuse the activation (MA_NOACTIVATE,
      // MA_NOACTIVATEANDEAT), as drop-down lists do.
      const LRESULT ma = SendMessage(h, WM_MOUSEACTIVATE, static_cast<WPARAM>(root),
                                     MAKELPARAM(HTCLIENT, static_cast<WORD>(base)));
      if (ma != 3 && ma != 4 && W(root)) SetActiveWindow(root);
    }
    // The activation messages may have destroyed the window that was clicked.
    if (!W(h)) return;
    if (Button == MouseButton::Left && ui::detail::WindowScrollBarMouse(ScreenPos, 1)) return;
    // Clicks on the frame: the close box closes the window, the rest of
    // the caption moves it.
    TPoint c = ScreenPos;
    ScreenToClient(h, &c);
    TRect client{0, 0, w->Client.Width(), w->Client.Height()};
    // A press outside the client area of a top-level window hits its frame. It is handled here and
    // not posted as a client message; a window holding the capture gets its messages regardless.
    if (!PtInRect(&client, c) && !w->IsChild() && s.Capture != h) {
      TPoint wp{ScreenPos.X - w->Rect.Left, ScreenPos.Y - w->Rect.Top};
      if (w->Menu && ui::detail::gMenuBarClick && Button == MouseButton::Left && wp.Y < w->Client.Top &&
          wp.Y >= w->Client.Top - GetSystemMetrics(SM_CYMENU) && wp.X >= w->Client.Left && wp.X < w->Client.Right) {
        ui::detail::gMenuBarClick(h, wp);
        return;
      }
      const int menuH = w->Menu ? GetSystemMetrics(SM_CYMENU) : 0;
      // The same sum as in PaintFrame, so the close box reacts where it is drawn: with a client
      // corner at (4, 23) it gives 18.
      int capH = w->Client.Top - w->Client.Left - 1 - menuH;
      if (Button != MouseButton::Left || wp.Y >= w->Client.Top - menuH) return;
      const bool onCaption = (w->Style & WS_CAPTION) == WS_CAPTION && wp.Y >= w->Client.Left &&
                             wp.X >= w->Client.Left && wp.X < w->Rect.Width() - w->Client.Left;
      // In a window 300 wide with a frame of 4, the close zone begins at 300 - 4 - 18 = 278. It is
      // tested before the caption, of which it is a part.
      if ((w->Style & WS_SYSMENU) && wp.X >= w->Rect.Width() - w->Client.Left - capH)
        PostMessage(h, WM_SYSCOMMAND, SC_CLOSE, MAKELPARAM(ScreenPos.X, ScreenPos.Y));
      else if (onCaption && w->State == SW_SHOWNORMAL) {
        s.Moving = h;
        // The distance from the window's corner to the pointer. InputMouseMove subtracts it, so
        // the window does not jump when the drag begins.
        s.MoveGrip = {ScreenPos.X - w->Rect.Left, ScreenPos.Y - w->Rect.Top};
      }
      return;
    }
    uint64_t now = Now();
    auto& ld = s.LastDown;
    // A double click needs the class style, the same window and button, at most 500 milliseconds
    // and at most 2 pixels in each direction.
    bool dbl = (w->ClassStyle & CS_DBLCLKS) && ld.Wnd == h && ld.Msg == base &&
               now - ld.Time <= GetDoubleClickTime() && std::abs(ld.Pos.X - ScreenPos.X) <= 2 &&
               std::abs(ld.Pos.Y - ScreenPos.Y) <= 2;
    if (dbl) {
      // Forgets the press, so a third quick click starts a new pair and does not count as another
      // double click.
      ld.Wnd = 0;
      // The messages of a button follow each other: down, up, double click. Adding 1 or 2 to the
      // down message gives the others.
      PostMouse(h, base + 2, ScreenPos);
    } else {
      ld.Wnd = h;
      ld.Msg = base;
      ld.Time = now;
      ld.Pos = ScreenPos;
      PostMouse(h, base, ScreenPos);
    }
  } else {
    PostMouse(h, base + 1, ScreenPos);
  }
}

void InputMouseWheel(TPoint ScreenPos, int Delta) {
  S().Cursor = ScreenPos;
  // The wheel belongs to the focus window, and to the one under the pointer when nothing has the
  // focus. The position is sent in screen coordinates, unlike in the other mouse messages.
  HWND target = GetFocus() ? GetFocus() : MouseTarget(ScreenPos);
  if (!target) return;
  PostMessage(target, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<int>(MouseKeyFlags()), Delta),
              MAKELPARAM(ScreenPos.X, ScreenPos.Y));
}

void InputMouseLeftAll() {
  TState& s = S();
  // The pointer is somewhere outside all our windows.
  s.Cursor = {-32000, -32000};
  // The last window to receive a move is told that the pointer left, and is forgotten, so the
  // message goes out once.
  if (s.LastMouseWnd && W(s.LastMouseWnd)) PostMessage(s.LastMouseWnd, WM_MOUSELEAVE, 0, 0);
  s.LastMouseWnd = 0;
}

void InputKey(WORD VirtualKey, bool Down) {
  TState& s = S();
  auto& k = s.AsyncKeys[VirtualKey & 0xFF];
  // Must be read before the bit is set below, or the first press would look like a repeat.
  bool repeat = Down && (k & 0x80);
  if (Down) k |= 0x80;
  else k &= static_cast<uint8_t>(~0x80);
  // Without a focus window the keys go to the active one; without either they are dropped, though
  // the key state above has been updated.
  HWND target = s.Focus ? s.Focus : s.Active;
  if (!target) return;
  bool alt = s.AsyncKeys[VK_MENU] & 0x80;
  bool ctrl = s.AsyncKeys[VK_CONTROL] & 0x80;
  UINT msg;
  // Alt makes a key a system key, but not together with Ctrl, since that combination types
  // characters on many keyboards. Alt itself and F10 are system keys on the way down.
  if (Down) msg = (alt && !ctrl) || VirtualKey == VK_MENU || VirtualKey == VK_F10 ? WM_SYSKEYDOWN : WM_KEYDOWN;
  else msg = (alt && !ctrl) || VirtualKey == VK_MENU ? WM_SYSKEYUP : WM_KEYUP;
  LPARAM data = 1;
  if (alt) data |= AltMask;
  // Bit 30 says that the key was already down. A release sets it as well, along with bit 31, which
  // marks the key as going up.
  if (repeat) data |= 0x40000000;
  if (!Down) data |= static_cast<LPARAM>(0xC0000000u);
  PostMessage(target, msg, VirtualKey, data);
}

namespace {

void PostTypedChar(WPARAM Ch, bool Wide) {
  TState& s = S();
  HWND target = s.Focus ? s.Focus : s.Active;
  if (!target) return;
  bool alt = s.AsyncKeys[VK_MENU] & 0x80;
  bool ctrl = s.AsyncKeys[VK_CONTROL] & 0x80;
  LPARAM data = 1 | (alt ? AltMask : 0);
  // The choice between the two character messages follows the same Alt and Ctrl rule as in
  // InputKey. PostImpl converts the character if the window takes the other form.
  PostImpl(target, (alt && !ctrl) ? WM_SYSCHAR : WM_CHAR, Ch, data, Wide);
}

}  // namespace

void InputChar(uint8_t Ch) { PostTypedChar(Ch, false); }
void InputWideChar(char16_t Ch) { PostTypedChar(Ch, true); }

void InputCloseRequest(HWND TopLevel) {
  // Posted as a system command, so the window can ask questions or refuse when it handles the
  // close.
  if (W(TopLevel)) PostMessage(TopLevel, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void InputWindowMoved(HWND TopLevel, TPoint ScreenPos) {
  TWindow* w = W(TopLevel);
  if (!w || w->IsChild()) return;
  SetWindowPos(TopLevel, 0, ScreenPos.X, ScreenPos.Y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void InputWindowResized(HWND TopLevel, TSize ClientSize) {
  TWindow* w = W(TopLevel);
  if (!w || w->IsChild()) return;
  // The backend reports the inner size, while SetWindowPos takes the outer one. The frame is the
  // difference between the two: with 8 across and 27 down, a client area of 300 by 200 needs a
  // window of 308 by 227.
  int cx = ClientSize.cx + w->Rect.Width() - w->Client.Width();
  int cy = ClientSize.cy + w->Rect.Height() - w->Client.Height();
  SetWindowPos(TopLevel, 0, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int WindowCount() { return static_cast<int>(S().Windows.size()); }

void UpdateAllWindows() {
  // Works on a copy, because painting handlers may create, destroy or reorder windows.
  for (HWND t : std::vector<HWND>(S().TopLevels)) PaintNow(t, true);
  PresentDirty();
}

int BeepCount() { return gBeeps; }

void RecordWindowPaint(HWND Wnd, TRecordingDC* Recorder) {
  // The pointer is kept and not owned. The recorder must stay alive until StopRecording is called
  // for the same window.
  if (TWindow* w = W(Wnd)) w->Recorder = Recorder;
}

void StopRecording(HWND Wnd) {
  if (TWindow* w = W(Wnd)) w->Recorder = nullptr;
}

namespace detail {
// The rtl's wake-up: something was handed to the main thread.
void WakeForSynchronize() {
  // Set before the wake-up, so the loop finds the flag when it comes out of its wait. This may run
  // on any thread, which is why the flag is atomic.
  S().SyncPending = true;
  DisplayBackend().Wake();
}
}  // namespace detail

std::string MessageName(UINT Msg) {
  static const std::unordered_map<UINT, const char*> names = {
#define N(x) {x, #x}
      N(WM_NULL), N(WM_CREATE), N(WM_DESTROY), N(WM_MOVE), N(WM_SIZE), N(WM_ACTIVATE), N(WM_SETFOCUS),
      N(WM_KILLFOCUS), N(WM_ENABLE), N(WM_SETTEXT), N(WM_GETTEXT), N(WM_GETTEXTLENGTH), N(WM_PAINT),
      N(WM_CLOSE), N(WM_QUIT), N(WM_ERASEBKGND), N(WM_SHOWWINDOW), N(WM_CANCELMODE), N(WM_SETCURSOR),
      N(WM_MOUSEACTIVATE), N(WM_GETMINMAXINFO), N(WM_DRAWITEM), N(WM_SETFONT), N(WM_WINDOWPOSCHANGING),
      N(WM_WINDOWPOSCHANGED), N(WM_NOTIFY), N(WM_CONTEXTMENU), N(WM_NCCREATE), N(WM_NCDESTROY),
      N(WM_NCCALCSIZE), N(WM_NCHITTEST), N(WM_NCPAINT), N(WM_NCACTIVATE), N(WM_GETDLGCODE), N(WM_KEYDOWN),
      N(WM_KEYUP), N(WM_CHAR), N(WM_SYSKEYDOWN), N(WM_SYSKEYUP), N(WM_SYSCHAR), N(WM_COMMAND),
      N(WM_SYSCOMMAND), N(WM_TIMER), N(WM_HSCROLL), N(WM_VSCROLL), N(WM_MOUSEMOVE), N(WM_LBUTTONDOWN),
      N(WM_LBUTTONUP), N(WM_LBUTTONDBLCLK), N(WM_RBUTTONDOWN), N(WM_RBUTTONUP), N(WM_RBUTTONDBLCLK),
      N(WM_MBUTTONDOWN), N(WM_MBUTTONUP), N(WM_MOUSEWHEEL), N(WM_CAPTURECHANGED), N(WM_MOUSELEAVE),
      N(WM_CUT), N(WM_COPY), N(WM_PASTE), N(WM_CLEAR), N(WM_UNDO), N(WM_PRINT), N(WM_PRINTCLIENT),
      N(CM_ACTIVATE), N(CM_DEACTIVATE), N(CM_DIALOGKEY), N(CM_DIALOGCHAR), N(CM_FOCUSCHANGED),
      N(CM_PARENTFONTCHANGED), N(CM_PARENTCOLORCHANGED), N(CM_HITTEST), N(CM_VISIBLECHANGED),
      N(CM_ENABLEDCHANGED), N(CM_COLORCHANGED), N(CM_FONTCHANGED), N(CM_CURSORCHANGED), N(CM_TEXTCHANGED),
      N(CM_MOUSEENTER), N(CM_MOUSELEAVE), N(CM_SHOWINGCHANGED), N(CM_ENTER), N(CM_EXIT),
      N(CM_WANTSPECIALKEY), N(CM_RELEASE), N(CM_SHOWHINTCHANGED), N(CM_PARENTSHOWHINTCHANGED),
      N(CM_TABSTOPCHANGED), N(CM_CONTROLLISTCHANGE), N(CM_GETDATALINK), N(CM_CHILDKEY), N(CM_HINTSHOW),
      N(CM_RECREATEWND), N(CM_INVALIDATE), N(CM_CONTROLCHANGE), N(CM_BIDIMODECHANGED),
      N(CM_PARENTBIDIMODECHANGED), N(CM_MOUSEWHEEL), N(CN_KEYDOWN), N(CN_KEYUP), N(CN_CHAR),
      N(CN_SYSKEYDOWN), N(CN_SYSCHAR), N(CN_DRAWITEM), N(CN_NOTIFY), N(CN_COMMAND),
#undef N
  };
  auto it = names.find(Msg);
  if (it != names.end()) return it->second;
  char buf[16];
  // Unlisted messages are shown as hexadecimal with at least four digits: 0x401 becomes "$0401".
  std::snprintf(buf, sizeof buf, "$%04X", Msg);
  return buf;
}

}  // namespace ui
