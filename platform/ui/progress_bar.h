#pragma once
// `TProgressBar`: a horizontal bar that shows Position between Min and
// Max, filled from the left, either smooth or in blocks. Position is kept
// within Min..Max; StepIt moves it by Step and wraps to Min past Max, as
// the Windows control does.
//
// UI thread only.

#include "platform/ui/controls.h"

class TProgressBar : public TCustomControl {
  VELTO_CLASS(TProgressBar, TCustomControl)

 public:
  explicit TProgressBar(TComponent* AOwner);

  Integer GetMin() const { return FMin; }
  void SetMin(Integer Value) { SetParams(FPosition, Value, FMax); }
  Integer GetMax() const { return FMax; }
  void SetMax(Integer Value) { SetParams(FPosition, FMin, Value); }
  Integer GetPosition() const { return FPosition; }
  void SetPosition(Integer Value) { SetParams(Value, FMin, FMax); }
  // Raises EInvalidOperation when Min > Max.
  void SetParams(Integer Position, Integer Min, Integer Max);
  void StepIt();
  void StepBy(Integer Delta) { SetPosition(FPosition + Delta); }
  Integer Step = 10;
  bool GetSmooth() const { return FSmooth; }
  void SetSmooth(bool Value);

  // The width in pixels of the filled part of the client area.
  Integer FilledWidth();

  static void DescribeClass(TClassBuilder<TProgressBar>& c);

 protected:
  void Paint() override;

 private:

  Integer FMin = 0;
  Integer FMax = 100;
  Integer FPosition = 0;
  bool FSmooth = false;
};
