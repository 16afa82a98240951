/*
 * Paints panels, bevels, pictures and speed buttons and keeps their look in step with their
 * properties. Panel setters for bevels and border width realign the children before repainting,
 * and the image's setters go through PictureChanged, which applies size and transparency first. A
 * speed button runs a mouse cycle: MouseDown starts a drag, MouseMove follows it, and MouseUp
 * settles the state and clicks. Grouped speed buttons stay exclusive through a message broadcast
 * by the parent, to which each button reacts by comparing group numbers.
 */
#include "platform/ui/ext_controls.h"

#include <algorithm>

#include "platform/ui/bitmap.h"
#include "platform/ui/icon.h"
#include "platform/ui/menus.h"

// R is both input and result: each cut leaves it reduced by Width on every side, so the inner cut
// lands inside the outer one. bvNone leaves R as it is, and bvSpace takes the room without
// drawing.
void DrawBevel(HDC DC, TRect& R, TBevelCut Outer, TBevelCut Inner, Integer Width) {
  auto one = [&](TBevelCut cut) {
    if (cut == bvNone) return;
    if (cut == bvSpace) {
      InflateRect(&R, -Width, -Width);
      return;
    }
    UINT edge = cut == bvRaised ? BDR_RAISEDINNER : BDR_SUNKENOUTER;
    // BF_ADJUST makes DrawEdge shrink R past the line it drew, so a Width of 2 gives two nested
    // one-pixel edges and moves each side of R in by 2.
    for (Integer i = 0; i < Width; ++i) DrawEdge(DC, &R, edge, BF_RECT | BF_ADJUST);
  };
  one(Outer);
  one(Inner);
}

// ------------------------------------------------------------- TCustomPanel

TCustomPanel::TCustomPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle = TControlStyle{csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csOpaque,
                               csDoubleClicks, csReplicatable};
  FWidth = 185;
  FHeight = 41;
  FColor = clBtnFace;
}

// The defaults given here repeat the initial values of the fields in the class; change both
// together.
void TCustomPanel::DescribeClass(TClassBuilder<TCustomPanel>& c) {
  c.Property("Alignment", &TCustomPanel::GetAlignment, &TCustomPanel::SetAlignment).Default(taCenter);
  c.Property("BevelInner", &TCustomPanel::GetBevelInner, &TCustomPanel::SetBevelInner).Default(bvNone);
  c.Property("BevelOuter", &TCustomPanel::GetBevelOuter, &TCustomPanel::SetBevelOuter).Default(bvRaised);
  c.Property("BevelWidth", &TCustomPanel::GetBevelWidth, &TCustomPanel::SetBevelWidth).Default(1);
  c.Property("BorderWidth", &TCustomPanel::GetBorderWidth, &TCustomPanel::SetBorderWidth).Default(0);
  c.Property("BorderStyle", &TCustomPanel::GetBorderStyle, &TCustomPanel::SetBorderStyle).Default(bsNone);
}

// Alignment moves the caption alone, so unlike the bevel setters this one has no need to realign
// the children.
void TCustomPanel::SetAlignment(TAlignment V) {
  FAlignment = V;
  Invalidate();
}
void TCustomPanel::SetBevelInner(TBevelCut V) {
  FBevelInner = V;
  Realign();
  Invalidate();
}
void TCustomPanel::SetBevelOuter(TBevelCut V) {
  FBevelOuter = V;
  Realign();
  Invalidate();
}
void TCustomPanel::SetBevelWidth(Integer V) {
  FBevelWidth = V;
  Realign();
  Invalidate();
}
void TCustomPanel::SetBorderWidth(Integer V) {
  FBorderWidth = V;
  Realign();
  Invalidate();
}
// The border is a window style that CreateParams sets, so an existing window has to be recreated
// to show it. The early return spares that cost when nothing changes; without a handle the new
// value waits for creation.
void TCustomPanel::SetBorderStyle(TBorderStyle V) {
  if (V == FBorderStyle) return;
  FBorderStyle = V;
  if (HandleAllocated()) RecreateWnd();
}

void TCustomPanel::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  if (FBorderStyle == bsSingle) Params.Style |= WS_BORDER;
  // With these class styles a window is invalidated as a whole whenever its width or height
  // changes; clearing them avoids that.
  Params.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
}

void TCustomPanel::AdjustClientRect(TRect& Rect) {
  TCustomControl::AdjustClientRect(Rect);
  // Must add up to the same inset that Paint uses, or aligned children would cover the bevels.
  // With both bevels on, a BevelWidth of 2 and a BorderWidth of 3, b is 3 + 2 + 2 = 7. A bvSpace
  // cut counts too.
  Integer b = FBorderWidth + (FBevelOuter != bvNone ? FBevelWidth : 0) + (FBevelInner != bvNone ? FBevelWidth : 0);
  InflateRect(&Rect, -b, -b);
}

void TCustomPanel::Paint() {
  TCanvas* c = GetCanvas();
  TRect r = GetClientRect();
  c->GetBrush()->SetColor(GetColor());
  c->FillRect(r);
  HDC dc = c->GetHandle();
  // The bevels are drawn in two calls because the border width lies between them. r shrinks at
  // each step and ends as the area in which the caption is placed.
  DrawBevel(dc, r, FBevelOuter, bvNone, FBevelWidth);
  InflateRect(&r, -FBorderWidth, -FBorderWidth);
  DrawBevel(dc, r, bvNone, FBevelInner, FBevelWidth);
  if (GetCaption().empty()) return;
  c->SetFont(GetFont());
  // A clear brush keeps the text from painting a background box over the panel's fill.
  c->GetBrush()->SetStyle(bsClear);
  UINT fmt = DT_SINGLELINE | DT_VCENTER | (FAlignment == taCenter ? DT_CENTER : FAlignment == taRightJustify ? DT_RIGHT : DT_LEFT);
  DrawControlText(c->GetHandle(), this, &r, fmt);
}

// ------------------------------------------------------------------ TBevel

TBevel::TBevel(TComponent* AOwner) : TGraphicControl(AOwner) {
  ControlStyle.Include(csReplicatable);
  FWidth = 50;
  FHeight = 50;
}

void TBevel::Paint() {
  TCanvas* c = GetCanvas();
  HDC dc = c->GetHandle();
  TRect r = GetClientRect();
  UINT edge = Style == bsLowered ? EDGE_ETCHED : EDGE_BUMP;
  UINT sides = 0;
  switch (Shape) {
    case bsBox: edge = Style == bsLowered ? EDGE_SUNKEN : EDGE_RAISED; sides = BF_RECT; break;
    case bsFrame: sides = BF_RECT; break;
    case bsTopLine: sides = BF_TOP; break;
    case bsBottomLine: sides = BF_BOTTOM; break;
    case bsLeftLine: sides = BF_LEFT; break;
    case bsRightLine: sides = BF_RIGHT; break;
    case bsSpacer: return;
  }
  // The box takes a single-line edge, and this choice overrides the one made in the switch. The
  // other shapes keep the etched or bump edge picked at the top.
  if (Shape == bsBox) edge = Style == bsLowered ? BDR_SUNKENOUTER : BDR_RAISEDINNER;
  DrawEdge(dc, &r, edge, sides);
}

// ------------------------------------------------------------- TCustomImage

TCustomImage::TCustomImage(TComponent* AOwner)
    : TGraphicControl(AOwner), FPicture(std::make_unique<TPicture>()) {
  ControlStyle.Include(csReplicatable);
  // Changes made inside the picture itself arrive here as well, so the control resizes and
  // repaints without its own setters being called.
  FPicture->OnChange = TNotifyEvent(this, &TCustomImage::PictureChanged);
  FPicture->SetOwner(this);
  FWidth = 105;
  FHeight = 105;
}

TCustomImage::~TCustomImage() = default;

void TCustomImage::DescribeClass(TClassBuilder<TCustomImage>& c) {
  c.Property("AutoSize", &TCustomImage::GetAutoSize, &TCustomImage::SetAutoSize).Default(false);
  c.Property("Center", &TCustomImage::GetCenter, &TCustomImage::SetCenter).Default(false);
  c.Property("Picture", &TCustomImage::GetPicture, &TCustomImage::SetPicture);
  c.Property("Proportional", &TCustomImage::GetProportional, &TCustomImage::SetProportional).Default(false);
  c.Property("Stretch", &TCustomImage::GetStretch, &TCustomImage::SetStretch).Default(false);
  c.Property("Transparent", &TCustomImage::GetTransparent, &TCustomImage::SetTransparent).Default(false);
}

void TCustomImage::SetCenter(bool V) {
  FCenter = V;
  PictureChanged(this);
}
void TCustomImage::SetStretch(bool V) {
  FStretch = V;
  PictureChanged(this);
}
void TCustomImage::SetProportional(bool V) {
  FProportional = V;
  PictureChanged(this);
}
void TCustomImage::SetTransparent(bool V) {
  FTransparent = V;
  PictureChanged(this);
}
void TCustomImage::SetAutoSize(bool V) {
  TGraphicControl::SetAutoSize(V);
  PictureChanged(this);
}

// An empty picture leaves the proposed size untouched, so the control does not collapse to
// nothing.
bool TCustomImage::CanAutoSize(Integer& NewWidth, Integer& NewHeight) {
  if (FPicture->GetWidth() > 0 && FPicture->GetHeight() > 0) {
    NewWidth = FPicture->GetWidth();
    NewHeight = FPicture->GetHeight();
  }
  return true;
}

void TCustomImage::PictureChanged(TObject*) {
  TGraphic* g = FPicture->GetGraphic();
  // The size is applied before the repaint request, and just for a graphic with a real extent;
  // position stays as it is.
  if (GetAutoSize() && g && g->GetWidth() > 0 && g->GetHeight() > 0)
    SetBounds(FLeft, FTop, g->GetWidth(), g->GetHeight());
  // Icons are left out, so the Transparent property has no effect on them.
  if (g && !dynamic_cast<TIcon*>(g)) g->SetTransparent(FTransparent);
  Invalidate();
}

// Starts from the picture's own size and changes it when Stretch is on, or when Proportional is on
// and the picture exceeds the client area. Proportional alone therefore shrinks but never
// enlarges; together with Stretch it does both.
TRect TCustomImage::DestRect() {
  int w = FPicture->GetWidth(), h = FPicture->GetHeight();
  int cw = GetClientWidth(), ch = GetClientHeight();
  if (FStretch || (FProportional && (w > cw || h > ch))) {
    // The test for positive sizes also guards the division by h; an empty picture under Stretch
    // just takes the client size.
    if (FProportional && w > 0 && h > 0) {
      double xy = static_cast<double>(w) / h;
      // Fits the width first and falls back to the height if the result would be too tall. A
      // 200x100 picture in a 105x105 client has xy 2, so it becomes 105x52; a 100x200 one has xy
      // 0.5, would need 210 rows, and becomes 52x105.
      if (cw / xy <= ch) {
        w = cw;
        h = static_cast<int>(cw / xy);
      } else {
        h = ch;
        w = static_cast<int>(ch * xy);
      }
    } else {
      w = cw;
      h = ch;
    }
  }
  TRect r{0, 0, w, h};
  // The offsets turn negative when an unscaled picture is larger than the client area, so its
  // middle stays in view. The 105x52 example above moves down by 26.
  if (FCenter) OffsetRect(&r, (cw - w) / 2, (ch - h) / 2);
  return r;
}

void TCustomImage::Paint() {
  TCanvas* c = GetCanvas();
  if (InState(csDesigning)) {
    c->GetPen()->SetStyle(psDash);
    c->GetBrush()->SetStyle(bsClear);
    c->Rectangle(0, 0, FWidth, FHeight);
  }
  if (TGraphic* g = FPicture->GetGraphic()) c->StretchDraw(DestRect(), g);
}

// ------------------------------------------------------------- TSpeedButton

TSpeedButton::TSpeedButton(TComponent* AOwner) : TGraphicControl(AOwner), FGlyph(std::make_unique<TBitmap>()) {
  ControlStyle = TControlStyle{csCaptureMouse, csDoubleClicks};
  FWidth = 23;
  FHeight = 22;
  FParentFont = true;
  FGlyph->OnChange = TNotifyEvent([this](TObject*) { Invalidate(); });
}

TSpeedButton::~TSpeedButton() = default;

void TSpeedButton::DescribeClass(TClassBuilder<TSpeedButton>& c) {
  c.Property("AllowAllUp", &TSpeedButton::AllowAllUp).Default(false);
  c.Property("GroupIndex", &TSpeedButton::GetGroupIndex, &TSpeedButton::SetGroupIndex).Default(0);
  c.Property("Down", &TSpeedButton::GetDown, &TSpeedButton::SetDown).Default(false);
  c.Property("Flat", &TSpeedButton::GetFlat, &TSpeedButton::SetFlat).Default(false);
  c.Property("Glyph", &TSpeedButton::GetGlyph, &TSpeedButton::SetGlyph);
  c.Property("Layout", &TSpeedButton::Layout).Default(blGlyphLeft);
  c.Property("Margin", &TSpeedButton::Margin).Default(-1);
  c.Property("NumGlyphs", &TSpeedButton::GetNumGlyphs, &TSpeedButton::SetNumGlyphs).Default(1);
  c.Property("Spacing", &TSpeedButton::Spacing).Default(4);
  c.Property("Transparent", &TSpeedButton::Transparent).Default(true);
  c.Message(CM_MOUSEENTER, &TSpeedButton::CMMouseEnter);
  c.Message(CM_MOUSELEAVE, &TSpeedButton::CMMouseLeave);
  c.Message(CM_BUTTONPRESSED, &TSpeedButton::CMButtonPressed);
}

TBitmap* TSpeedButton::GetGlyph() const { return FGlyph.get(); }
void TSpeedButton::SetGlyph(TBitmap* V) {
  FGlyph->Assign(V);
  // Guesses the image count from a strip of square images: 64x16 gives 4. A width that is no
  // multiple of the height, or a count above 4 such as 80x16, keeps the previous NumGlyphs.
  if (V && V->GetHeight() > 0 && V->GetWidth() % V->GetHeight() == 0) {
    Integer n = V->GetWidth() / V->GetHeight();
    if (n >= 1 && n <= 4) FNumGlyphs = n;
  }
  Invalidate();
}
void TSpeedButton::SetNumGlyphs(Integer V) {
  // Paint divides the glyph width by this count, so it must not reach zero.
  FNumGlyphs = std::clamp(V, 1, 4);
  Invalidate();
}
void TSpeedButton::SetFlat(bool V) {
  FFlat = V;
  Invalidate();
}
void TSpeedButton::SetGroupIndex(Integer V) {
  FGroupIndex = V;
  // Announces the button to its new group: if it is down, another down button there is released,
  // and the group takes over its AllowAllUp.
  UpdateExclusive();
}

// A button without a group cannot stay down, so GroupIndex has to be set before Down. Once down,
// it refuses to come up unless AllowAllUp is set; otherwise it is released by another button of
// the group.
void TSpeedButton::SetDown(bool V) {
  if (FGroupIndex == 0) V = false;
  if (V == FDown) return;
  if (FDown && !AllowAllUp) return;
  FDown = V;
  if (V) {
    if (FState == bsUp) Invalidate();
    FState = bsExclusive;
  } else {
    FState = bsUp;
    Invalidate();
  }
  // Runs after FDown is stored, because the receivers read it from the sender to decide whether to
  // release themselves.
  if (V) UpdateExclusive();
}

void TSpeedButton::UpdateExclusive() {
  if (FGroupIndex == 0 || !FParent) return;
  // The message carries the group number and the sender's address; it is sent synchronously and
  // the pointer must not be kept.
  TMessage m{CM_BUTTONPRESSED, static_cast<WPARAM>(FGroupIndex), reinterpret_cast<LPARAM>(this), 0};
  FParent->Broadcast(m);
}

void TSpeedButton::CMButtonPressed(TMessage& M) {
  if (M.WParam != static_cast<WPARAM>(FGroupIndex) || reinterpret_cast<TSpeedButton*>(M.LParam) == this) return;
  auto* sender = reinterpret_cast<TSpeedButton*>(M.LParam);
  if (sender->FDown && FDown) {
    // Written directly rather than through SetDown, which would refuse to raise the button while
    // AllowAllUp is false.
    FDown = false;
    FState = bsUp;
    Invalidate();
  }
  // Copied even when neither button is down, so that the whole group follows the sender's setting.
  AllowAllUp = sender->AllowAllUp;
}

void TSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button == mbLeft && FEnabled) {
    if (!FDown) {
      FState = bsDown;
      Invalidate();
    }
    // Set for a button that is already down too, since MouseUp needs it to toggle the button or to
    // click.
    FDragging = true;
  }
}

void TSpeedButton::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (!FDragging) return;
  // Outside the button the look returns to its resting state, and inside it is pressed again. A
  // button that is already down looks the same in both cases. The right and bottom limits are
  // exclusive: a width of 23 accepts X from 0 to 22.
  TButtonState s = FDown ? bsExclusive : bsUp;
  if (X >= 0 && X < FWidth && Y >= 0 && Y < FHeight) s = FDown ? bsExclusive : bsDown;
  if (s != FState) {
    FState = s;
    Invalidate();
  }
}

void TSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (!FDragging) return;
  FDragging = false;
  bool inside = X >= 0 && X < FWidth && Y >= 0 && Y < FHeight;
  if (FGroupIndex == 0) {
    FState = bsUp;
    Invalidate();
  } else if (inside) {
    // May be refused for the down button of a group without AllowAllUp; FDown then stays true and
    // the state remains exclusive.
    SetDown(!FDown);
    if (FDown) FState = bsExclusive;
  } else {
    FState = FDown ? bsExclusive : bsUp;
    Invalidate();
  }
  // A release over the button clicks it.
  if (inside) Click();
}

void TSpeedButton::Click() { TGraphicControl::Click(); }

void TSpeedButton::CMMouseEnter(TMessage& M) {
  InheritedDispatch(TSpeedButton::StaticClass(), M);
  // The flag is kept for raised buttons as well, but only a flat one changes its look under the
  // mouse.
  if (M.LParam == 0 && FEnabled && !FMouseIn) {
    FMouseIn = true;
    if (FFlat) Invalidate();
  }
}

void TSpeedButton::CMMouseLeave(TMessage& M) {
  InheritedDispatch(TSpeedButton::StaticClass(), M);
  // Does not ask for FEnabled, so a button disabled while the mouse is over it still clears the
  // flag.
  if (M.LParam == 0 && FMouseIn) {
    FMouseIn = false;
    if (FFlat) Invalidate();
  }
}

void TSpeedButton::Paint() {
  TCanvas* c = GetCanvas();
  HDC dc = c->GetHandle();
  TRect r{0, 0, FWidth, FHeight};
  // The disabled state is derived here, at paint time; on enabling, the state is rebuilt from
  // FDown.
  if (!FEnabled) FState = bsDisabled;
  else if (FState == bsDisabled) FState = FDown ? bsExclusive : bsUp;
  bool pressed = FState == bsDown || FState == bsExclusive;
  // Only a transparent flat button at rest skips the fill and lets its parent show through.
  if (!Transparent || pressed || !FFlat) {
    c->GetBrush()->SetColor(FState == bsExclusive && !FFlat ? cl3DLight : clBtnFace);
    c->FillRect(r);
  }
  if (FFlat) {
    if (pressed || FMouseIn) DrawEdge(dc, &r, pressed ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
  } else {
    TRect e = r;
    DrawEdge(dc, &e, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  }
  int off = pressed ? 1 : 0;
  int gw = 0, gh = 0;
  if (!FGlyph->GetEmpty()) {
    gw = FGlyph->GetWidth() / FNumGlyphs;
    gh = FGlyph->GetHeight();
  }
  TSize ts{0, 0};
  if (!GetCaption().empty()) {
    c->SetFont(GetFont());
    // Measured without the hotkey mark, because DrawText turns the ampersand into an underline
    // that takes no width.
    ts = c->TextExtent(StripHotkey(GetCaption()));
  }
  // Spacing counts only between a glyph and a caption. A 16-pixel glyph, spacing 4 and a 30-pixel
  // text make 50; on a button 100 wide, x starts at 25 and the text at 45.
  int total = gw + (gw && ts.cx ? Spacing : 0) + ts.cx;
  int x = Margin >= 0 ? Margin : (FWidth - total) / 2;
  if (gw) {
    // A strip with too few images falls back to the first one.
    int index = 0;
    if (FState == bsDisabled && FNumGlyphs > 1) index = 1;
    else if (FState == bsDown && FNumGlyphs > 2) index = 2;
    else if (FState == bsExclusive && FNumGlyphs > 3) index = 3;
    // Cuts one image out of the strip: with gw 16 and index 2, columns 32 to 47. The transparent
    // colour comes from the whole strip, so all images share it.
    TBitmap part;
    part.SetSize(gw, gh);
    part.GetCanvas()->CopyRect(TRect{0, 0, gw, gh}, FGlyph->GetCanvas(), TRect{index * gw, 0, (index + 1) * gw, gh});
    part.SetTransparent(true);
    part.SetTransparentColor(FGlyph->GetTransparentColor());
    c->Draw(x + off, (FHeight - gh) / 2 + off, &part);
    x += gw + (ts.cx ? Spacing : 0);
  }
  if (ts.cx) {
    c->GetBrush()->SetStyle(bsClear);
    c->GetFont()->SetColor(FState == bsDisabled ? clGrayText : GetFont()->GetColor());
    TRect tr{x + off, off, x + ts.cx + off, FHeight + off};
    DrawText(dc, GetCaption().c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER);
  }
}
