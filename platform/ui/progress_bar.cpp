/*
 * Works out in pixels how much of the bar is filled and draws it. The setters for Min, Max and
 * Position all go through SetParams, which checks, clamps and repaints, and StepIt reaches it
 * through SetPosition. Paint takes the width from FilledWidth and draws it in one piece or as
 * blocks.
 */
#include "platform/ui/progress_bar.h"

#include <algorithm>

#include "platform/ui/graphics.h"

TProgressBar::TProgressBar(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 150, 16);
}

void TProgressBar::DescribeClass(TClassBuilder<TProgressBar>& c) {
  c.Property("Min", &TProgressBar::GetMin, &TProgressBar::SetMin).Default(0);
  c.Property("Max", &TProgressBar::GetMax, &TProgressBar::SetMax).Default(100);
  c.Property("Position", &TProgressBar::GetPosition, &TProgressBar::SetPosition).Default(0);
  c.Property("Step", &TProgressBar::Step).Default(10);
  c.Property("Smooth", &TProgressBar::GetSmooth, &TProgressBar::SetSmooth).Default(false);
}

void TProgressBar::SetParams(Integer Position, Integer Min, Integer Max) {
  // Checked before any assignment, so a refused call leaves the old range and position in place.
  if (Min > Max) throw EInvalidOperation("Property value out of range");
  const Integer p = std::clamp(Position, Min, Max);
  if (p == FPosition && Min == FMin && Max == FMax) return;
  FMin = Min;
  FMax = Max;
  FPosition = p;
  Invalidate();
}

void TProgressBar::StepIt() {
  const Integer next = FPosition + Step;
  // The excess past FMax carries on from FMin: with 0..100, Step 10 and position 95, next is 105
  // and the bar goes to 4.
  SetPosition(next > FMax ? FMin + (next - FMax - 1) % (FMax - FMin + 1) : next);
}

void TProgressBar::SetSmooth(bool Value) {
  if (Value == FSmooth) return;
  FSmooth = Value;
  Invalidate();
}

Integer TProgressBar::FilledWidth() {
  const Integer width = GetClientWidth();
  if (FMax == FMin) return 0;
  const Int64 filled = static_cast<Int64>(width) * (FPosition - FMin) / (static_cast<Int64>(FMax) - FMin);
  if (FSmooth) return static_cast<Integer>(filled);
  // Blocks two thirds of the bar's height wide, with a gap of two pixels.
  const Integer block = std::max<Integer>(2, GetClientHeight() * 2 / 3) + 2;
  // Rounds up to whole blocks: at height 12 a block is 10 pixels, so 2 filled pixels become 10.
  return static_cast<Integer>(std::min<Int64>(width, (filled + block - 1) / block * block));
}

void TProgressBar::Paint() {
  TCanvas* c = GetCanvas();
  TRect r = GetClientRect();
  c->GetBrush()->SetColor(clBtnFace);
  c->FillRect(r);
  const Integer filled = FilledWidth();
  c->GetBrush()->SetColor(clHighlight);
  if (FSmooth) {
    c->FillRect(TRect{0, 0, filled, r.Bottom});
    return;
  }
  // Has to match the block size in FilledWidth, or the last block would be cut short.
  const Integer block = std::max<Integer>(2, r.Bottom * 2 / 3) + 2;
  for (Integer x = 0; x < filled; x += block) c->FillRect(TRect{x, 1, std::min(x + block - 2, filled), r.Bottom - 1});
}
