#pragma once
// The headless display back end: no display, a virtual clock that tests
// move, synthetic input, and PNG pictures of any window.
//
// The clock starts at 1,000,000 ms and moves only when told: Advance, or,
// when AutoAdvance is on (the default), whenever the UI thread would wait
// for a timer: the clock then jumps to the timer's due time at once, so
// that a loop that waits for timers runs without real waiting. Waits with
// no timer pending block for real until a message or a synchronised call
// arrives from another thread.
//
// Thread-safety: Wake and Now may be called from any thread; the rest is
// for the UI thread.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/display_backend.h"

namespace ui {

class THeadlessBackend : public TDisplayBackend {
 public:
  THeadlessBackend() = default;

  std::string Name() const override { return "headless"; }
  uint64_t Now() override;
  void Wait(uint64_t Deadline) override;
  void Wake() override;
  TSize ScreenSize() const override { return FScreen; }

  void Advance(uint64_t Milliseconds);
  void SetAutoAdvance(bool Value);
  void SetScreenSize(TSize Size) { FScreen = Size; }

  // The cursor shown: its handle as set, and the step of its animation
  // that the virtual clock has reached (0 for a still one).
  void CursorChanged(HCURSOR Cursor) override;
  HCURSOR ShownCursor() const { return FCursor; }
  int ShownCursorStep();

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  uint64_t FNow = 1000000;
  bool FWoken = false;
  bool FAutoAdvance = true;
  TSize FScreen{1280, 1024};
  HCURSOR FCursor = 0;
  uint64_t FCursorSince = 0;
  std::vector<uint32_t> FCursorStepTimes;
};

// Installs a fresh headless back end (only while no window exists) and
// returns it.
THeadlessBackend& UseHeadlessBackend();
// The active back end when it is headless, else nullptr.
THeadlessBackend* HeadlessBackend();

// Moves the virtual clock by Milliseconds, stopping at each timer due on
// the way to process the pending messages, so that timers fire as often
// and in the order they would in real time.
void AdvanceClock(uint64_t Milliseconds);
// Handles every pending message (the platform's ProcessMessages without
// the application object).
void ProcessPendingMessages();

// Pictures: the window with its frame, or only its client area. Paints
// what is pending first. False when the file cannot be written.
bool SaveWindowToPng(HWND Wnd, const std::string& Path, bool ClientOnly = false);

// Compares two PNG files pixel by pixel: equal sizes and every channel
// within Tolerance, except for at most MaxDifferentPixels pixels. Sets
// *Report to a description of the first difference when they differ.
bool ComparePngFiles(const std::string& A, const std::string& B, int Tolerance, int MaxDifferentPixels,
                     std::string* Report = nullptr);

}  // namespace ui
