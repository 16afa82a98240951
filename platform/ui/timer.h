#pragma once
// `TTimer`: fires OnTimer every Interval ms while Enabled, through a hidden
// window's WM_TIMER, so it runs inside whatever loop pumps messages (on the
// virtual clock under the headless back end). A timer overdue by several
// periods fires once. Raises EOutOfResources "Not enough timers available"
// when the timer cannot be set. UI thread only.

#include "platform/ui/controls.h"

class TTimer : public TComponent {
  VELTO_CLASS(TTimer, TComponent)
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool V);
  Cardinal GetInterval() const { return FInterval; }
  void SetInterval(Cardinal V);
  const TNotifyEvent& GetOnTimer() const { return FOnTimer; }
  void SetOnTimer(const TNotifyEvent& V);

  static void DescribeClass(TClassBuilder<TTimer>& c) {
    c.Property("Enabled", &TTimer::GetEnabled, &TTimer::SetEnabled).Default(true);
    c.Property("Interval", &TTimer::GetInterval, &TTimer::SetInterval).Default(1000);
    c.Property("OnTimer", &TTimer::GetOnTimer, &TTimer::SetOnTimer);
  }

 protected:
  virtual void Timer();

 private:
  void UpdateTimer();
  void WndProc(TMessage& Msg);
  HWND FWindowHandle = 0;
  bool FEnabled = true;
  Cardinal FInterval = 1000;
  TNotifyEvent FOnTimer;
};
