/*
 * Draws the library's theme elements with plain GDI calls, paints a control's background through
 * its parent, and wraps the windowed-control class's WM_PRINTCLIENT handler. DrawThemedBackground
 * chooses between a brush fill and the parent route, which ends in PerformEraseBackground,
 * directly or by way of DrawParentBackground. The enabled flag sits in the single services object
 * from GetThemeServices. A namespace-scope object installs the wrapping when constructed and
 * removes it when destroyed, and Patch() keeps the replaced handler in between.
 */
#include "controls/base/jv_themes.h"

#include <functional>

#include "controls/base/util/unit_versioning.h"

void TThemeServices::DrawParentBackground(HWND Window, HDC DC, const TRect* R) {
  if (TWinControl* c = TWinControl::FindControl(Window)) PerformEraseBackground(c, DC, R);
}

namespace {

struct TRgb {
  int R, G, B;
};

// Takes 0xRRGGBB, red in the high byte: 0xD9E1EC gives R 217, G 225, B 236.
constexpr TRgb Rgb(uint32_t Hex) {
  return {static_cast<int>(Hex >> 16) & 0xFF, static_cast<int>(Hex >> 8) & 0xFF, static_cast<int>(Hex) & 0xFF};
}

COLORREF ToColorRef(TRgb C) { return RGB(C.R, C.G, C.B); }

// Top to bottom from Top to Bottom colour, one row at a time.
void VerticalGradient(HDC DC, const TRect& R, TRgb Top, TRgb Bottom) {
  const int h = R.Height();
  for (int y = 0; y < h; ++y) {
    // Dividing by h - 1 makes the last row reach b exactly; a single row would divide by zero, so
    // it takes a. With h 5, a 245 and b 217, row 2 gives 245 + (-28 * 2) / 4 = 231.
    auto mix = [&](int a, int b) { return h > 1 ? a + (b - a) * y / (h - 1) : a; };
    HBRUSH br = CreateSolidBrush(RGB(mix(Top.R, Bottom.R), mix(Top.G, Bottom.G), mix(Top.B, Bottom.B)));
    TRect row{R.Left, R.Top + y, R.Right, R.Top + y + 1};
    FillRect(DC, &row, br);
    DeleteObject(br);
  }
}

// A gradient face inside a rounded border of Border.
void RoundedFace(HDC DC, const TRect& R, TRgb Top, TRgb Bottom, TRgb Border) {
  // The border takes one pixel on each side, so below 3 pixels nothing would be left for the
  // gradient and the border is dropped.
  if (R.Width() < 3 || R.Height() < 3) {
    VerticalGradient(DC, R, Top, Bottom);
    return;
  }
  VerticalGradient(DC, TRect{R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1}, Top, Bottom);
  HPEN pen = CreatePen(0, 1, ToColorRef(Border));
  HGDIOBJ oldPen = SelectObject(DC, pen);
  // RoundRect also fills with the current brush; the null brush keeps the gradient just drawn.
  HGDIOBJ oldBrush = SelectObject(DC, GetStockObject(NULL_BRUSH));
  RoundRect(DC, R.Left, R.Top, R.Right, R.Bottom, 5, 5);
  SelectObject(DC, oldBrush);
  SelectObject(DC, oldPen);
  DeleteObject(pen);
}

// A small filled triangle pointing up or down, centred in R.
void Arrow(HDC DC, const TRect& R, bool Up, TRgb Color) {
  const int cx = (R.Left + R.Right) / 2, cy = (R.Top + R.Bottom) / 2;
  HPEN pen = CreatePen(0, 1, ToColorRef(Color));
  HGDIOBJ old = SelectObject(DC, pen);
  for (int k = 0; k < 4; ++k) {
    // k counts rows from the tip. With cy 12 the up arrow has its tip at y 10 and its base at 13,
    // the down arrow its tip at 13 and its base at 10.
    const int y = Up ? cy - 2 + k : cy + 1 - k;
    MoveToEx(DC, cx - k, y, nullptr);
    // LineTo leaves out its end point, hence the + 1: row k is 2k + 1 pixels wide, a single pixel
    // at the tip.
    LineTo(DC, cx + k + 1, y);
  }
  SelectObject(DC, old);
  DeleteObject(pen);
}

}  // namespace

void TThemeServices::DrawElement(HDC DC, const TThemedElementDetails& D, const TRect& R, const TRect* ClipRect) {
  const int saved = SaveDC(DC);
  if (ClipRect) IntersectClipRect(DC, ClipRect->Left, ClipRect->Top, ClipRect->Right, ClipRect->Bottom);
  switch (D.Element) {
    case TThemedElement::teToolBar:
      switch (static_cast<TThemedToolBar>(D.Part)) {
        case TThemedToolBar::ttbToolBarRoot: VerticalGradient(DC, R, Rgb(0xF5F7FB), Rgb(0xD9E1EC)); break;
        case TThemedToolBar::ttbButtonNormal: VerticalGradient(DC, R, Rgb(0xF5F7FB), Rgb(0xD9E1EC)); break;
        case TThemedToolBar::ttbButtonHot: RoundedFace(DC, R, Rgb(0xFDFEFF), Rgb(0xDCE5F3), Rgb(0x8EA4C6)); break;
        case TThemedToolBar::ttbButtonPressed:
        case TThemedToolBar::ttbButtonChecked:
          RoundedFace(DC, R, Rgb(0xBFD0EC), Rgb(0xE4ECF8), Rgb(0x4F6F9F));
          break;
        case TThemedToolBar::ttbButtonDisabled:
          RoundedFace(DC, R, Rgb(0xF3F3F3), Rgb(0xE2E2E2), Rgb(0xB5B5B5));
          break;
      }
      break;
    case TThemedElement::teExplorerBar: VerticalGradient(DC, R, Rgb(0xE6EDF8), Rgb(0xC4D3EB)); break;
    case TThemedElement::teScrollBar: {
      // Relies on the enumeration listing four up states and then four down states in the same
      // order: tsArrowBtnDownPressed is 6, so up is false and state is 6 % 4 = 2. A new state
      // means changing the divisor and the three tables together.
      const auto part = static_cast<TThemedScrollBar>(D.Part);
      const bool up = part <= TThemedScrollBar::tsArrowBtnUpDisabled;
      const int state = static_cast<int>(part) % 4;  // normal, hot, pressed, disabled
      static const TRgb tops[] = {Rgb(0xF4F7FC), Rgb(0xFFFFFF), Rgb(0xB9CBE8), Rgb(0xF0F0F0)};
      static const TRgb bottoms[] = {Rgb(0xD5DFEE), Rgb(0xE3EBF7), Rgb(0xDCE6F5), Rgb(0xE0E0E0)};
      static const TRgb borders[] = {Rgb(0x9DB0CD), Rgb(0x7D98C2), Rgb(0x4F6F9F), Rgb(0xC0C0C0)};
      RoundedFace(DC, R, tops[state], bottoms[state], borders[state]);
      TRect a = R;
      if (state == 2) OffsetRect(&a, 1, 1);
      Arrow(DC, a, up, state == 3 ? Rgb(0xA0A0A0) : Rgb(0x1E395B));
      break;
    }
  }
  RestoreDC(DC, saved);
}

// TColor literals run blue, green, red, unlike those given to Rgb: 0x5B391E is the same colour as
// the arrow's Rgb(0x1E395B).
TColor TThemeServices::GetTextColor(const TThemedElementDetails& D) const {
  if (D.Element == TThemedElement::teToolBar) {
    switch (static_cast<TThemedToolBar>(D.Part)) {
      case TThemedToolBar::ttbButtonDisabled: return TColor(0x8D8D8D);
      case TThemedToolBar::ttbButtonPressed:
      case TThemedToolBar::ttbButtonChecked: return TColor(0x502410);  // $BBGGRR
      default: return TColor(0x5B391E);
    }
  }
  return TColor(0x5B391E);
}

TThemeServices* GetThemeServices() {
  static TThemeServices services;
  return &services;
}

uint32_t ControlStyleBits(const TControl* Control) { return static_cast<uint32_t>(Control->ControlStyle.Mask()); }

void IncludeThemeStyle(TControl* Control, uint32_t Style) {
  if (!Control) return;
  Control->ControlStyle = TControlStyle::FromMask(ControlStyleBits(Control) | (Style & JvThemeStyleMask));
}

uint32_t GetThemeStyle(const TControl* Control) { return ControlStyleBits(Control) & JvThemeStyleMask; }

void PerformEraseBackground(TControl* Control, HDC DC, const TRect* R) {
  TWinControl* parent = Control ? Control->GetParent() : nullptr;
  if (!parent) return;
  TPoint org;
  GetWindowOrgEx(DC, &org);
  const Integer dx = Control->GetLeft(), dy = Control->GetTop();
  // A control at Left 0 or Top 0 still needs the other coordinate moved.
  const bool moved = dx != 0 || dy != 0;
  // Raising the window origin by the control's position makes the parent's point (dx, dy) land
  // where the control's (0, 0) was, so the parent can paint in its own coordinates.
  if (moved) SetWindowOrgEx(DC, org.X + dx, org.Y + dy, nullptr);
  HRGN saved = 0;
  bool hadClip = false;
  if (R) {
    saved = CreateRectRgn(0, 0, 0, 0);
    // GetClipRgn returns 1 only when the DC has a clip region; without one, restore passes 0 to
    // SelectClipRgn, which removes clipping altogether.
    hadClip = GetClipRgn(DC, saved) == 1;
    // The origin has already moved, so R is shifted into parent coordinates: for a control at top
    // 7, R from 0 to 20 becomes 7 to 27.
    IntersectClipRect(DC, R->Left + dx, R->Top + dy, R->Right + dx, R->Bottom + dy);
  }
  auto restore = [&] {
    if (R) {
      SelectClipRgn(DC, hadClip ? saved : 0);
      DeleteObject(saved);
    }
    if (moved) SetWindowOrgEx(DC, org.X, org.Y, nullptr);
  };
  try {
    parent->Perform(WM_ERASEBKGND, static_cast<WPARAM>(DC), static_cast<LPARAM>(DC));
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void DrawThemedBackground(TControl* Control, HDC DC, const TRect& Rect, HBRUSH Brush, bool NeedsParentBackground) {
  LOGBRUSH lb{};
  GetObject(Brush, sizeof(lb), &lb);
  TWinControl* parent = Control->GetParent();
  // Compared as plain RGB, because the parent's colour may be a system colour that ColorToRGB has
  // to resolve first.
  if (!Control->InState(csDesigning) && parent && ColorToRGB(parent->GetColor()) == lb.lbColor &&
      GetThemeServices()->ThemesEnabled() &&
      (!NeedsParentBackground || Control->ControlStyle.Contains(csParentBackground))) {
    auto* win = dynamic_cast<TWinControl*>(Control);
    // A control without a window has no handle to pass on, so it takes the direct call.
    if (!win || win->GetDoubleBuffered()) PerformEraseBackground(Control, DC, &Rect);
    else GetThemeServices()->DrawParentBackground(win->GetHandle(), DC, &Rect);
    return;
  }
  ::FillRect(DC, &Rect, Brush);
}

void DrawThemedBackground(TControl* Control, TCanvas* Canvas, const TRect& Rect, bool NeedsParentBackground) {
  DrawThemedBackground(Control, Canvas->GetHandle(), Rect, Canvas->GetBrush()->GetHandle(), NeedsParentBackground);
}

namespace ctl {

namespace {

using THandler = std::function<void(TObject*, TMessage&)>;

struct TPatchState {
  THandler Saved;
  bool Installed = false;
};

// A function-local static is ready when gThemesUnit's constructor needs it and is destroyed after
// that object, so both ends of the patch can use it.
TPatchState& Patch() {
  static TPatchState state;
  return state;
}

// The windowed-control class's own entry for WM_PRINTCLIENT, or nullptr.
TMessageEntry* PrintClientEntry() {
  auto* info = const_cast<TClassInfo*>(TWinControl::StaticClass());
  for (TMessageEntry& e : info->Messages)
    if (e.Msg == WM_PRINTCLIENT) return &e;
  return nullptr;
}

}  // namespace

bool InstallPrintClientPatch() {
  TPatchState& p = Patch();
  // Installing twice would store the wrapper as the saved handler, and the platform's own could
  // not be put back.
  if (p.Installed) return true;
  TMessageEntry* e = PrintClientEntry();
  if (!e) return false;
  p.Saved = e->Handler;
  THandler saved = p.Saved;
  e->Handler = [saved](TObject* Instance, TMessage& Message) {
    if (Message.Msg != WM_PRINTCLIENT) {
      saved(Instance, Message);
      return;
    }
    const HDC dc = static_cast<HDC>(Message.WParam);
    // Restoring to this number also drops any states the handler saved and did not restore.
    const int state = SaveDC(dc);
    try {
      saved(Instance, Message);
    } catch (...) {
      RestoreDC(dc, state);
      throw;
    }
    RestoreDC(dc, state);
  };
  p.Installed = true;
  return true;
}

void RemovePrintClientPatch() {
  TPatchState& p = Patch();
  if (!p.Installed) return;
  if (TMessageEntry* e = PrintClientEntry()) e->Handler = p.Saved;
  p.Saved = nullptr;
  p.Installed = false;
}

bool PrintClientPatchInstalled() { return Patch().Installed; }

namespace {

// Start-up and shutdown of the themes unit (its version record is
// registered with the library's records).
struct TThemesUnit {
  TThemesUnit() { InstallPrintClientPatch(); }
  ~TThemesUnit() { RemovePrintClientPatch(); }
} gThemesUnit;

}  // namespace

}  // namespace ctl
