#pragma once
// The display back ends behind one interface. The window layer asks the
// active back end for the time, waits on it for input, and tells it when
// top-level windows appear, change, repaint or go; the back end feeds input
// through the ui::Input* calls of window_api.h.
//
// Two back ends exist: the headless one (headless_backend.h: no display,
// virtual clock, synthetic input, PNG rendering), which is the default, and
// SDL2 (sdl_backend.h: every shown top-level window is a real window).
//
// Thread-safety: Wake may be called from any thread; everything else runs on
// the UI thread. The back end must outlive the windows it was told about;
// replace it only while no window exists.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/win_types.h"

namespace ui {

constexpr uint64_t NoDeadline = UINT64_MAX;

class TDisplayBackend {
 public:
  TDisplayBackend() = default;
  TDisplayBackend(const TDisplayBackend&) = delete;
  TDisplayBackend& operator=(const TDisplayBackend&) = delete;
  virtual ~TDisplayBackend() = default;

  virtual std::string Name() const = 0;
  // The clock in milliseconds that timers and GetTickCount follow.
  virtual uint64_t Now() = 0;
  // Moves native input that arrived into the message queue.
  virtual void PumpEvents() {}
  // Blocks until Wake is called, native input arrives or the clock reaches
  // Deadline (NoDeadline: no time limit). A Wake that came before the call
  // ends the next Wait at once.
  virtual void Wait(uint64_t Deadline) = 0;
  virtual void Wake() = 0;
  virtual TSize ScreenSize() const { return {1280, 1024}; }

  // Top-level windows.
  virtual void WindowShown(HWND) {}
  virtual void WindowHidden(HWND) {}
  virtual void WindowDestroyed(HWND) {}
  virtual void WindowBoundsChanged(HWND) {}
  virtual void WindowTextChanged(HWND) {}
  // The window's pixels changed: premultiplied ARGB, the whole window with
  // its frame; Client is the client area within it.
  virtual void Present(HWND, const uint32_t* /*Pixels*/, int /*Width*/, int /*Height*/,
                       int /*StrideBytes*/, const TRect& /*Client*/) {}
  // The cursor shown over the windows changed (SetCursor): a standard
  // cursor (IsStandardCursor), an icon or cursor handle whose steps
  // (CursorStepImage, CursorStepTimes in icon.h) the back end animates from
  // now on, or 0 for none. The handle may be destroyed after the call: take
  // what is needed now.
  virtual void CursorChanged(HCURSOR) {}
};

// The active back end (a headless one is made on first use).
TDisplayBackend& DisplayBackend();
// Replaces the back end; returns the previous one.
std::unique_ptr<TDisplayBackend> SetDisplayBackend(std::unique_ptr<TDisplayBackend> Backend);

}  // namespace ui
