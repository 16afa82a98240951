#pragma once
// Theme-aware background painting of the library's controls, the theme
// style bits, and the WM_PRINTCLIENT wrapping of every windowed control.
//
// Theme services: this program draws the classic look, so the services
// report themes disabled unless a caller (a test) enables them; with themes
// enabled the parent-background drawing paints the parent's background
// through the parent, as the library's own fallback does.
//
// The WM_PRINTCLIENT patch: at start-up the windowed-control class's
// handler of WM_PRINTCLIENT is replaced by one that saves the device
// context before the platform's handler and restores it afterwards (also
// when the handler raises), so that a handler changing the DC's font,
// origin or clipping leaves the caller's DC as it was. Shutdown puts the
// platform's handler back. Both run on the UI thread at module start-up
// and shutdown.

#include "platform/ui/controls.h"

// The library's theme bits among the control style bits: border painting
// ($20000) and parent background ($40000).
constexpr uint32_t JvThemeStyleMask = 0x60000;

// The themed elements the library draws, each in its states.
enum class TThemedElement : uint8_t { teToolBar, teExplorerBar, teScrollBar };
enum class TThemedToolBar : uint8_t {
  ttbToolBarRoot,
  ttbButtonNormal,
  ttbButtonHot,
  ttbButtonPressed,
  ttbButtonDisabled,
  ttbButtonChecked
};
enum class TThemedExplorerBar : uint8_t { tebHeaderBackgroundNormal };
enum class TThemedScrollBar : uint8_t {
  tsArrowBtnUpNormal,
  tsArrowBtnUpHot,
  tsArrowBtnUpPressed,
  tsArrowBtnUpDisabled,
  tsArrowBtnDownNormal,
  tsArrowBtnDownHot,
  tsArrowBtnDownPressed,
  tsArrowBtnDownDisabled
};
struct TThemedElementDetails {
  TThemedElement Element = TThemedElement::teToolBar;
  uint8_t Part = 0;  // the element's enumeration value
  friend bool operator==(const TThemedElementDetails&, const TThemedElementDetails&) = default;
};

// The theme of this program: soft blue gradients with rounded buttons,
// drawn by our own code (there are no system themes to ask).
class TThemeServices {
 public:
  bool ThemesEnabled() const { return FThemesEnabled; }
  void SetThemesEnabled(bool Value) { FThemesEnabled = Value; }
  // Paints the background of Window's parent behind Window into DC (the
  // whole client area, or R in Window's client coordinates).
  void DrawParentBackground(HWND Window, HDC DC, const TRect* R);

  static TThemedElementDetails GetElementDetails(TThemedToolBar Detail) {
    return {TThemedElement::teToolBar, static_cast<uint8_t>(Detail)};
  }
  static TThemedElementDetails GetElementDetails(TThemedExplorerBar Detail) {
    return {TThemedElement::teExplorerBar, static_cast<uint8_t>(Detail)};
  }
  static TThemedElementDetails GetElementDetails(TThemedScrollBar Detail) {
    return {TThemedElement::teScrollBar, static_cast<uint8_t>(Detail)};
  }
  // Draws the element filling R, only within ClipRect when given. The DC's
  // pens, brushes and clipping are as they were afterwards.
  void DrawElement(HDC DC, const TThemedElementDetails& Details, const TRect& R, const TRect* ClipRect = nullptr);
  // The colour of text on the element.
  TColor GetTextColor(const TThemedElementDetails& Details) const;

 private:
  bool FThemesEnabled = false;
};

// The process-wide theme services.
TThemeServices* GetThemeServices();

// The control style as its numeric bit mask, and back.
uint32_t ControlStyleBits(const TControl* Control);
// Adds to the control's style only the bits of Style within the theme mask.
void IncludeThemeStyle(TControl* Control, uint32_t Style);
// The control's theme bits (its style AND the mask).
uint32_t GetThemeStyle(const TControl* Control);

// Fills Rect with Brush, or, for a control on a parent of the brush's
// colour with themes enabled (and, when NeedsParentBackground, with the
// parent-background style bit), paints the parent's background instead.
void DrawThemedBackground(TControl* Control, HDC DC, const TRect& Rect, HBRUSH Brush,
                          bool NeedsParentBackground = true);
void DrawThemedBackground(TControl* Control, TCanvas* Canvas, const TRect& Rect,
                          bool NeedsParentBackground = true);

// Paints Control's parent background into DC (in Control's coordinates):
// the parent gets WM_ERASEBKGND with the DC's origin moved to the control;
// with R, clipped to R. Origin and clipping are restored afterwards.
void PerformEraseBackground(TControl* Control, HDC DC, const TRect* R = nullptr);

namespace ctl {

// The WM_PRINTCLIENT patch (start-up and shutdown of the themes unit; both
// are safe to call twice).
bool InstallPrintClientPatch();
void RemovePrintClientPatch();
bool PrintClientPatchInstalled();

}  // namespace ctl
