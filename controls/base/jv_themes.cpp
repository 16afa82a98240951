#include "controls/base/jv_themes.h"

#include <functional>

#include "controls/base/util/unit_versioning.h"

void TThemeServices::DrawParentBackground(HWND Window, HDC DC, const TRect* R) {
  if (TWinControl* c = TWinControl::FindControl(Window)) PerformEraseBackground(c, DC, R);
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
  if (moved) SetWindowOrgEx(DC, org.X + dx, org.Y + dy, nullptr);
  HRGN saved = 0;
  bool hadClip = false;
  if (R) {
    saved = CreateRectRgn(0, 0, 0, 0);
    hadClip = GetClipRgn(DC, saved) == 1;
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
  if (!Control->InState(csDesigning) && parent && ColorToRGB(parent->GetColor()) == lb.lbColor &&
      GetThemeServices()->ThemesEnabled() &&
      (!NeedsParentBackground || Control->ControlStyle.Contains(csParentBackground))) {
    auto* win = dynamic_cast<TWinControl*>(Control);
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
