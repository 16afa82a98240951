/*
 * Supplies the virtual clock and the waiting for the UI loop, plus helpers that pump messages,
 * move time, and save or compare pictures. The clock, the wake flag and the auto-advance switch
 * are shared between threads under FMutex, and FChanged signals changes to the first two.
 * AdvanceClock alternates small clock steps with ProcessPendingMessages, so handlers run at the
 * virtual time they were due. The cursor fields are kept outside the lock.
 */
#include "platform/ui/headless_backend.h"

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/icon.h"
#include "platform/ui/window_impl.h"

namespace ui {

uint64_t THeadlessBackend::Now() {
  std::lock_guard<std::mutex> lock(FMutex);
  return FNow;
}

void THeadlessBackend::Wait(uint64_t Deadline) {
  std::unique_lock<std::mutex> lock(FMutex);
  // A wake that came before the wait is remembered in the flag and ends this wait at once, without
  // touching the clock. Several such wakes count as one.
  if (FWoken) {
    FWoken = false;
    return;
  }
  if (Deadline != NoDeadline) {
    if (FAutoAdvance) {
      // The max keeps the clock from running backwards when the deadline has already passed: at
      // 1,000,050 with a deadline of 1,000,020 it stays put.
      FNow = std::max(FNow, Deadline);
      return;
    }
    // The clock only moves when told: wait for a wake-up or an Advance.
    FChanged.wait(lock, [&] { return FWoken || FNow >= Deadline; });
  } else {
    FChanged.wait(lock, [&] { return FWoken; });
  }
  FWoken = false;
}

void THeadlessBackend::Wake() {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FWoken = true;
  }
  // Notifies after the lock is released, so that the woken thread need not wait for the mutex.
  FChanged.notify_all();
}

void THeadlessBackend::Advance(uint64_t Milliseconds) {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FNow += Milliseconds;
  }
  FChanged.notify_all();
}

void THeadlessBackend::SetAutoAdvance(bool Value) {
  std::lock_guard<std::mutex> lock(FMutex);
  FAutoAdvance = Value;
}

void THeadlessBackend::CursorChanged(HCURSOR Cursor) {
  FCursor = Cursor;
  // Now takes FMutex itself, so this must not be called with the mutex held.
  FCursorSince = Now();
  FCursorStepTimes = CursorStepTimes(Cursor);
}

// The step depends only on the virtual time since the cursor was set, so it stands still while the
// clock does.
int THeadlessBackend::ShownCursorStep() { return CursorStepAt(FCursorStepTimes, Now() - FCursorSince); }

THeadlessBackend& UseHeadlessBackend() {
  auto b = std::make_unique<THeadlessBackend>();
  // Taken before the move: ownership passes on, but the object stays where it is and the reference
  // remains good.
  THeadlessBackend& ref = *b;
  SetDisplayBackend(std::move(b));
  return ref;
}

THeadlessBackend* HeadlessBackend() { return dynamic_cast<THeadlessBackend*>(&DisplayBackend()); }

void ProcessPendingMessages() {
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      // The peek has removed the quit message, so it is posted again for the outer loop to see,
      // with its exit code. Leaving the loop here avoids fetching it again for ever.
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

namespace {
// The earliest due time of the timers, by probing with a filtered peek.
}  // namespace

void AdvanceClock(uint64_t Milliseconds) {
  THeadlessBackend* b = HeadlessBackend();
  if (!b) return;
  // Fixed before the first pump, so time that handlers use up themselves counts towards the
  // stretch instead of lengthening it.
  uint64_t target = b->Now() + Milliseconds;
  ProcessPendingMessages();
  // Step one millisecond at a time through the stretch so that each timer
  // fires at its due time; steps are cheap (no real waiting).
  while (b->Now() < target) {
    uint64_t step = std::min<uint64_t>(target - b->Now(), 1);
    b->Advance(step);
    ProcessPendingMessages();
  }
}

bool SaveWindowToPng(HWND Wnd, const std::string& Path, bool ClientOnly) {
  UpdateAllWindows();
  detail::TWindow* w = detail::FindWindowRec(Wnd);
  detail::TWindow* root = detail::RootOf(Wnd);
  if (!w || !root || !root->Surface) return false;
  // The window's place in its top-level surface.
  TPoint origin{0, 0};
  // Climbs to the top-level window, adding each child's place and its parent's client offset. A
  // child at (10, 20) in a top-level window whose client area starts at (4, 23) lies at (14, 43)
  // in the surface. The top-level window's own position is left out, as the surface starts at its
  // corner.
  for (detail::TWindow* c = w; c && c->IsChild();) {
    origin.X += c->Rect.Left;
    origin.Y += c->Rect.Top;
    detail::TWindow* p = detail::FindWindowRec(c->Parent);
    if (!p) break;
    origin.X += p->Client.Left;
    origin.Y += p->Client.Top;
    c = p;
  }
  TRect part = ClientOnly ? TRect{origin.X + w->Client.Left, origin.Y + w->Client.Top,
                                  origin.X + w->Client.Right, origin.Y + w->Client.Bottom}
                          : TRect{origin.X, origin.Y, origin.X + w->Rect.Width(), origin.Y + w->Rect.Height()};
  return detail::WriteSurfacePng(root->Surface, part, Path.c_str());
}

bool ComparePngFiles(const std::string& A, const std::string& B, int Tolerance, int MaxDifferentPixels,
                     std::string* Report) {
  auto fail = [&](const std::string& why) {
    if (Report) *Report = why;
    return false;
  };
  cairo_surface_t* a = cairo_image_surface_create_from_png(A.c_str());
  cairo_surface_t* b = cairo_image_surface_create_from_png(B.c_str());
  // Frees both surfaces on every way out. Cairo returns an error surface rather than null when a
  // file cannot be read, so destroying it is valid too.
  struct Guard {
    cairo_surface_t* a;
    cairo_surface_t* b;
    ~Guard() {
      cairo_surface_destroy(a);
      cairo_surface_destroy(b);
    }
  } guard{a, b};
  if (cairo_surface_status(a) != CAIRO_STATUS_SUCCESS) return fail("cannot read " + A);
  if (cairo_surface_status(b) != CAIRO_STATUS_SUCCESS) return fail("cannot read " + B);
  int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
  if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b)) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "sizes differ: %dx%d and %dx%d", w, h, cairo_image_surface_get_width(b),
                  cairo_image_surface_get_height(b));
    return fail(buf);
  }
  int different = 0;
  std::string first;
  for (int y = 0; y < h; ++y) {
    // Rows are found by the stride in bytes, which each surface reports for itself and which may
    // exceed the width in pixels times 4.
    auto* ra = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(a) + y * cairo_image_surface_get_stride(a));
    auto* rb = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(b) + y * cairo_image_surface_get_stride(b));
    for (int x = 0; x < w; ++x) {
      uint32_t pa = ra[x], pb = rb[x];
      int worst = 0;
      // Compares the three low bytes and keeps the largest gap; the top byte is ignored. For
      // 102030 and 102533 the gaps are 3, 5 and 0, so the pixel counts as different at Tolerance 4
      // but not at 5.
      for (int sh = 0; sh < 24; sh += 8)
        worst = std::max(worst, std::abs(static_cast<int>((pa >> sh) & 0xFF) - static_cast<int>((pb >> sh) & 0xFF)));
      if (worst > Tolerance) {
        // Rows are scanned from the top and each from the left, so this is the topmost difference.
        if (different == 0) {
          char buf[128];
          std::snprintf(buf, sizeof buf, "first difference at (%d,%d): %06X and %06X", x, y, pa & 0xFFFFFF,
                        pb & 0xFFFFFF);
          first = buf;
        }
        ++different;
      }
    }
  }
  // Exactly MaxDifferentPixels differing pixels still pass, and Report is then left untouched.
  if (different > MaxDifferentPixels) {
    return fail(first + ", " + std::to_string(different) + " pixels differ");
  }
  return true;
}

}  // namespace ui
