/*
 * Each timer owns a window whose WM_TIMER messages WndProc turns into calls of the OnTimer
 * handler. Changes to the interval, the enabled state or the handler go through UpdateTimer, which
 * stops the system timer and starts it again only if all three allow it.
 */
#include "platform/ui/timer.h"

#include "platform/rtl/exceptions.h"
#include "platform/ui/application.h"

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {
  FWindowHandle = AllocateHWnd(TWndMethod(this, &TTimer::WndProc));
}

TTimer::~TTimer() {
  // With FEnabled false UpdateTimer only kills the timer, which must happen while the window still
  // exists.
  FEnabled = false;
  UpdateTimer();
  DeallocateHWnd(FWindowHandle);
}

void TTimer::WndProc(TMessage& Msg) {
  if (Msg.Msg == WM_TIMER) {
    try {
      Timer();
    } catch (...) {
      // Handler exceptions end here instead of unwinding through the message dispatch.
      if (Application) Application->HandleException(this);
    }
    return;
  }
  Msg.Result = DefWindowProc(FWindowHandle, Msg.Msg, Msg.WParam, Msg.LParam);
}

void TTimer::UpdateTimer() {
  KillTimer(FWindowHandle, 1);
  if (FInterval != 0 && FEnabled && FOnTimer)
    if (SetTimer(FWindowHandle, 1, FInterval, nullptr) == 0) throw EOutOfResources("Not enough timers available");
}

void TTimer::SetEnabled(bool V) {
  if (V == FEnabled) return;
  FEnabled = V;
  UpdateTimer();
}

void TTimer::SetInterval(Cardinal V) {
  if (V == FInterval) return;
  FInterval = V;
  UpdateTimer();
}

void TTimer::SetOnTimer(const TNotifyEvent& V) {
  FOnTimer = V;
  UpdateTimer();
}

void TTimer::Timer() {
  if (FEnabled && FOnTimer) FOnTimer(this);
}
