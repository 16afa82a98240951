/*
 * Shows a caption in an owner-drawn STATIC window, with margins, layout, word wrap, a border and
 * an optional second font while the mouse is over it. Painting runs from PaintWindow through a
 * CN_DRAWITEM message to DrawItem, which measures the caption, shifts the measured rectangle into
 * place and draws with the same flags. AdjustBounds fits the control to its caption after a change
 * of text, font or word wrap, as long as FAutoSize is set. The margins live in an object of their
 * own, which reports changes through OnChange.
 */
#include "controls/base/jv_static_text.h"

#include "controls/base/jv_text_helpers.h"
#include "controls/base/jv_themes.h"
#include "controls/base/util/unit_versioning.h"
#include "platform/ui/forms.h"

// ------------------------------------------------------------ TJvTextMargins

void TJvTextMargins::Assign(TPersistent* Source) {
  // A null source means no margins, so both values go to 0. Sources of another type are left to
  // the base class.
  if (!Source) {
    SetX(0);
    SetY(0);
    return;
  }
  if (auto* m = dynamic_cast<TJvTextMargins*>(Source)) {
    SetX(m->FX);
    SetY(m->FY);
    return;
  }
  TPersistent::Assign(Source);
}

void TJvTextMargins::SetX(Word Value) {
  // An unchanged value raises no OnChange. Assign goes through the setters as well, so it notifies
  // once for each value that differs, at most twice.
  if (FX == Value) return;
  FX = Value;
  Change();
}

void TJvTextMargins::SetY(Word Value) {
  if (FY == Value) return;
  FY = Value;
  Change();
}

void TJvTextMargins::Change() {
  if (OnChange) OnChange(this);
}

// ------------------------------------------------------------ TJvCustomStaticText

TJvCustomStaticText::TJvCustomStaticText(TComponent* AOwner) : TJvWinControl(AOwner) {
  FTextMargins = std::make_unique<TJvTextMargins>();
  FTextMargins->OnChange = TNotifyEvent(this, &TJvCustomStaticText::MarginsChanged);
  FHotTrackFont = std::make_unique<TFont>();
  FSavedFont = std::make_unique<TFont>();
  FLayout = tlTop;
  ControlStyle = TControlStyle{csCaptureMouse, csClickEvents, csSetCaption, csOpaque, csDoubleClicks, csReplicatable};
  IncludeThemeStyle(this, 0x40000);
  SetBounds(GetLeft(), GetTop(), 65, 17);
  FAutoSize = true;
  FShowAccelChar = true;
  FHotTrackFontOptions = DefaultTrackFontOptions;
}

TJvCustomStaticText::~TJvCustomStaticText() = default;

void TJvCustomStaticText::CreateParams(TCreateParams& Params) {
  TJvWinControl::CreateParams(Params);
  CreateSubClass(Params, "STATIC");
  // A plain STATIC lets mouse hits pass through to the window below; SS_NOTIFY makes it take them,
  // which handlers such as those of TJvScrollText depend on. SS_OWNERDRAW leaves the painting to
  // DrawItem.
  Params.Style |= SS_NOTIFY | SS_OWNERDRAW;
}

void TJvCustomStaticText::PaintWindow(HDC DC) {
  // The reflected owner-draw request of an owner-drawn static.
  DRAWITEMSTRUCT dis;
  dis.CtlType = 5;  // ODT_STATIC
  dis.hwndItem = HandleAllocated() ? GetHandle() : 0;
  dis.hDC = DC;
  dis.rcItem = GetClientRect();
  // The structure lives on this stack frame, so a handler may use its address only until Perform
  // returns. DrawItem reads just hDC and rcItem.
  Perform(CN_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
}

void TJvCustomStaticText::CNDrawItem(TMessage& Msg) {
  DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(Msg.LParam));
  // A nonzero result tells the sender that the item has been drawn.
  Msg.Result = 1;
}

// Builds the flags for both measuring and drawing, so that the two wrap and expand the text alike.
// Right-to-left alignment swaps left and right and leaves centred text alone.
UINT TJvCustomStaticText::GetTextFlags() {
  UINT flags;
  const bool rtl = UseRightToLeftAlignment();
  switch (FAlignment) {
    case taRightJustify: flags = rtl ? DT_LEFT : DT_RIGHT; break;
    case taCenter: flags = DT_CENTER; break;
    default: flags = rtl ? DT_RIGHT : DT_LEFT; break;
  }
  flags |= DT_EXPANDTABS;
  // Win32 DrawText heeds these two only together with DT_SINGLELINE, which is not set here; the
  // vertical place comes from the offset DrawItem computes.
  if (FLayout == tlCenter) flags |= DT_VCENTER;
  else if (FLayout == tlBottom) flags |= DT_BOTTOM;
  // Without a shown accelerator an ampersand is drawn as an ordinary character.
  if (!FShowAccelChar) flags |= DT_NOPREFIX;
  if (FWordWrap) flags |= DT_WORDBREAK;
  return flags;
}

// R comes in as the room available, whose width decides where word wrap breaks the lines, and goes
// out as the size of the text. The flags are returned without DT_CALCRECT, since with it DrawText
// would measure and draw nothing.
UINT TJvCustomStaticText::DrawTextCalcRect(HDC DC, TRect& R) {
  const UINT flags = GetTextFlags();
  // The measured rectangle keeps its top-left corner; only the extent
  // counts (the drawing offsets are computed from it).
  const TPoint origin = R.TopLeft();
  DrawTextHandle(DC, GetCaption(), -1, R, flags | DT_CALCRECT);
  R = Bounds(origin.X, origin.Y, R.Width(), R.Height());
  return flags;
}

void TJvCustomStaticText::DrawItem(const DRAWITEMSTRUCT& DrawItemStruct) {
  HDC dc = DrawItemStruct.hDC;
  TRect r = DrawItemStruct.rcItem;
  HBRUSH brush = CreateSolidBrush(ColorToRGB(GetColor()));
  // Font, colours and background mode set below are undone by RestoreDC on both ways out, so the
  // caller gets its context back as it was. The restore comes before the brush is deleted.
  const int saved = SaveDC(dc);
  try {
    DrawThemedBackground(this, dc, r, brush, true);
    if (FBorderStyle != sbsNone) {
      // BF_ADJUST shrinks r to the inside of the edge, so that the caption is measured within the
      // border.
      UINT flags = BF_RECT | BF_ADJUST;
      flags |= FBorderStyle == sbsSingle ? BF_FLAT : BF_SOFT;
      DrawEdge(dc, &r, BDR_SUNKENOUTER, flags);
    }
    SelectObject(dc, GetFont()->GetHandle());
    SetTextColor(dc, ColorToRGB(GetFont()->GetColor()));
    const UINT flags = DrawTextCalcRect(dc, r);
    Integer dy = 0, dx = 0;
    // The measured rectangle is shifted as a whole. In a client height of 100, a text with Bottom
    // 20 is moved down by 40 when centred. Margins count at the top and the bottom, but not for
    // centred text.
    switch (FLayout) {
      case tlCenter: dy = (GetClientHeight() - r.Bottom) / 2; break;
      case tlBottom: dy = GetClientHeight() - r.Bottom - FTextMargins->GetY(); break;
      default: dy = FTextMargins->GetY(); break;
    }
    switch (FAlignment) {
      // In a width of 200, a text with Right 50 and a margin of 5 moves by 145, so its right edge
      // ends at 195.
      case taRightJustify: dx = GetWidth() - r.Right - FTextMargins->GetX(); break;
      case taCenter: dx = (GetWidth() - r.Right) / 2; break;
      default: dx = FTextMargins->GetX(); break;
    }
    r.Left += dx;
    r.Right += dx;
    r.Top += dy;
    r.Bottom += dy;
    // Keeps the background painted above visible between the letters.
    SetBkMode(dc, TRANSPARENT);
    DrawTextHandle(dc, GetCaption(), -1, r, flags);
  } catch (...) {
    RestoreDC(dc, saved);
    DeleteObject(brush);
    throw;
  }
  RestoreDC(dc, saved);
  DeleteObject(brush);
}

void TJvCustomStaticText::AdjustBounds() {
  // While properties are still being read the caption and font may not be final; Loaded makes up
  // for the sizing skipped here.
  if (InState(csReading) || InState(csLoading) || !FAutoSize || !HandleAllocated()) return;
  HDC dc = GetDC(0);
  HGDIOBJ old = SelectObject(dc, GetFont()->GetHandle());
  // Unwrapped text is measured as one line and gets four border widths added in each direction:
  // with borders of 1, a text of 60 by 13 gives 64 by 17.
  if (!FWordWrap) {
    TSize ext;
    const AnsiString& s = GetCaption();
    GetTextExtentPoint32(dc, s.c_str(), static_cast<int>(s.size()), &ext);
    SetBounds(GetLeft(), GetTop(), ext.cx + 4 * GetSystemMetrics(SM_CXBORDER), ext.cy + 4 * GetSystemMetrics(SM_CYBORDER));
  } else {
    // The present client width is the limit for wrapping, so the height follows from it, while the
    // width becomes that of the measured text.
    TRect r = GetClientRect();
    DrawTextCalcRect(dc, r);
    SetBounds(GetLeft(), GetTop(), r.Right, r.Bottom);
  }
  // The former font goes back in before the context is released, so that the control's font is not
  // left selected there.
  SelectObject(dc, old);
  ReleaseDC(0, dc);
}

void TJvCustomStaticText::Loaded() {
  TJvWinControl::Loaded();
  AdjustBounds();
}

void TJvCustomStaticText::SetAlignment(TAlignment Value) {
  if (FAlignment == Value) return;
  FAlignment = Value;
  Invalidate();
}

void TJvCustomStaticText::SetLayout(TTextLayout Value) {
  if (FLayout == Value) return;
  FLayout = Value;
  Invalidate();
}

void TJvCustomStaticText::SetBorderStyle(TStaticBorderStyle Value) {
  if (FBorderStyle == Value) return;
  FBorderStyle = Value;
  Invalidate();
}

void TJvCustomStaticText::SetShowAccelChar(bool Value) {
  if (FShowAccelChar == Value) return;
  FShowAccelChar = Value;
  Invalidate();
}

void TJvCustomStaticText::SetWordWrap(bool Value) {
  if (FWordWrap == Value) return;
  FWordWrap = Value;
  // Wrapping changes the extent of the text, so the bounds are fitted before the repaint.
  AdjustBounds();
  Invalidate();
}

void TJvCustomStaticText::SetAutoSize(bool Value) {
  if (FAutoSize == Value) return;
  FAutoSize = Value;
  // Switching on fits the control at once; switching off leaves the size as it is.
  if (Value) AdjustBounds();
}

void TJvCustomStaticText::SetFocusControl(TWinControl* Value) {
  if (FFocusControl == Value) return;
  // The target is not owned and may be destroyed first. The old one is told to stop notifying and
  // the new one is asked to, so that Notification can clear the pointer.
  if (FFocusControl) FFocusControl->RemoveFreeNotification(this);
  FFocusControl = Value;
  if (Value) Value->FreeNotification(this);
}

void TJvCustomStaticText::Notification(TComponent* AComponent, TOperation Operation) {
  TJvWinControl::Notification(AComponent, Operation);
  // Cleared directly and not through SetFocusControl, which would call back into a control that is
  // on its way out.
  if (Operation == opRemove && AComponent == FFocusControl) FFocusControl = nullptr;
}

void TJvCustomStaticText::SetTextMargins(TJvTextMargins* Value) { FTextMargins->Assign(Value); }

void TJvCustomStaticText::SetHotTrackFontOptions(TJvTrackFontOptions Value) {
  if (FHotTrackFontOptions == Value) return;
  FHotTrackFontOptions = Value;
  // The hot-track font is derived from the control's font both here and in FontChanged; the two
  // calls must pass the same option mask, or the result would depend on which ran last.
  AssignFontExcept(FHotTrackFont.get(), GetFont(), static_cast<Integer>(Value.Mask()));
}

void TJvCustomStaticText::TextChanged() {
  TJvWinControl::TextChanged();
  AdjustBounds();
}

void TJvCustomStaticText::FontChanged() {
  TJvWinControl::FontChanged();
  AdjustBounds();
  AssignFontExcept(FHotTrackFont.get(), GetFont(), static_cast<Integer>(FHotTrackFontOptions.Mask()));
}

void TJvCustomStaticText::Resize() {
  TJvWinControl::Resize();
  // Centred, right and bottom placement is computed from the control's size, so the whole text has
  // to be drawn again.
  Invalidate();
}

void TJvCustomStaticText::MouseEnter(TControl* AControl) {
  // A second enter without a leave would save the hot-track font as the ordinary one, and
  // MouseLeave could then not bring the ordinary one back.
  if (InState(csDesigning) || FMouseOver) return;
  if (FHotTrack) {
    FSavedFont->Assign(GetFont());
    GetFont()->Assign(FHotTrackFont.get());
  }
  TJvWinControl::MouseEnter(AControl);
}

void TJvCustomStaticText::MouseLeave(TControl* AControl) {
  if (!FMouseOver) return;
  if (FHotTrack) GetFont()->Assign(FSavedFont.get());
  TJvWinControl::MouseLeave(AControl);
}

// Handles the accelerator for the linked control: with the caption "&Name", Alt+N moves the focus
// there. The key counts as taken even if that control cannot receive the focus at the moment.
bool TJvCustomStaticText::WantKey(Integer Key, TShiftState Shift, const WideString&) {
  const bool result = FFocusControl && GetEnabled() && FShowAccelChar &&
                      IsAccel(static_cast<Word>(Key), GetCaption()) && Shift.Contains(ssAlt);
  if (result && FFocusControl->CanFocus()) FFocusControl->SetFocus();
  return result;
}

// AutoSize, ShowAccelChar, Layout and HotTrackFontOptions repeat the constructor's values as their
// defaults, so a change there belongs here too.
void TJvStaticText::DescribeClass(TClassBuilder<TJvStaticText>& c) {
  c.Property("Alignment", &TJvStaticText::GetAlignment, &TJvStaticText::SetAlignment).Default(taLeftJustify);
  c.Property("AutoSize", &TJvStaticText::GetAutoSize, &TJvStaticText::SetAutoSize).Default(true);
  c.Property("BorderStyle", &TJvStaticText::GetBorderStyle, &TJvStaticText::SetBorderStyle).Default(sbsNone);
  c.Property("FocusControl", &TJvStaticText::GetFocusControl, &TJvStaticText::SetFocusControl);
  c.Property("HotTrack", &TJvStaticText::GetHotTrack, &TJvStaticText::SetHotTrack).Default(false);
  c.Property("HotTrackFont", &TJvStaticText::GetHotTrackFont, &TJvStaticText::SetHotTrackFont);
  c.Property("HotTrackFontOptions", &TJvStaticText::GetHotTrackFontOptions, &TJvStaticText::SetHotTrackFontOptions)
      .Default(DefaultTrackFontOptions);
  c.Property("Layout", &TJvStaticText::GetLayout, &TJvStaticText::SetLayout).Default(tlTop);
  c.Property("ShowAccelChar", &TJvStaticText::GetShowAccelChar, &TJvStaticText::SetShowAccelChar).Default(true);
  c.Property("TextMargins", &TJvStaticText::GetTextMargins, &TJvStaticText::SetTextMargins);
  c.Property("WordWrap", &TJvStaticText::GetWordWrap, &TJvStaticText::SetWordWrap).Default(false);
  PublishJvExProperties(c);
}

namespace {
// The unit's registered name and revision; its date is a neutral one of ours.
const util::TUnitVersionRegistration gUnit(util::NamedUnitVersion("JvStaticText", "1.25"));
}  // namespace
