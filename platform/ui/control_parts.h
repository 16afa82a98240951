#pragma once
// The small drawn parts that several controls share, in the classic look:
// a check box square, a radio circle, a push-button face and the drop-down
// arrow of combo boxes. Each draws into R on DC and changes nothing else of
// the DC (pens and brushes are put back).

#include "platform/classes/type_info.h"
#include "platform/ui/gdi.h"

VELTO_ENUM(TCheckBoxState, uint8_t, cbUnchecked, cbChecked, cbGrayed)

namespace ui {

// The side of a check box or radio circle.
constexpr int kCheckSize = 13;

// A 13x13 check box with its top-left at (X, Y).
void DrawCheckBox(HDC DC, int X, int Y, TCheckBoxState State, bool Enabled, bool Flat = false);
// A 12x12 radio circle with its top-left at (X, Y).
void DrawRadioCircle(HDC DC, int X, int Y, bool Checked, bool Enabled);
// A raised (or, Pushed, sunken) button face filling R.
void DrawButtonFace(HDC DC, const TRect& R, bool Pushed);
// A downward triangle centred in R, grey when not Enabled.
void DrawDownArrow(HDC DC, const TRect& R, bool Enabled);

}  // namespace ui
