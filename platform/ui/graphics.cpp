/*
 * Maps colours to and from text, and draws through GDI with fonts, pens and brushes that build
 * their handles on demand. A setter that affects the handle retires the cached one, stores the
 * value and calls Changed; the canvas listens, puts the device context's original object back and
 * clears the matching state bit, and then the old handle is deleted. Drawing methods call
 * RequiredState first, which selects again whatever is not marked valid. The canvas keeps the
 * object that its own selection displaced and restores it before it lets a device context go.
 */
#include "platform/ui/graphics.h"

#include <cstdio>
#include <cstring>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

namespace {

// One table serves both directions, name to value and value to name. clLtGray and clDkGray have
// the same values as clSilver and clGray and are not listed, so those two values are written under
// one name.
const TIdentMapEntry kColors[] = {
    {clBlack, "clBlack"}, {clMaroon, "clMaroon"}, {clGreen, "clGreen"}, {clOlive, "clOlive"},
    {clNavy, "clNavy"}, {clPurple, "clPurple"}, {clTeal, "clTeal"}, {clGray, "clGray"},
    {clSilver, "clSilver"}, {clRed, "clRed"}, {clLime, "clLime"}, {clYellow, "clYellow"},
    {clBlue, "clBlue"}, {clFuchsia, "clFuchsia"}, {clAqua, "clAqua"}, {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"}, {clSkyBlue, "clSkyBlue"}, {clCream, "clCream"},
    {clMedGray, "clMedGray"}, {clActiveBorder, "clActiveBorder"}, {clActiveCaption, "clActiveCaption"},
    {clAppWorkSpace, "clAppWorkSpace"}, {clBackground, "clBackground"}, {clBtnFace, "clBtnFace"},
    {clBtnHighlight, "clBtnHighlight"}, {clBtnShadow, "clBtnShadow"}, {clBtnText, "clBtnText"},
    {clCaptionText, "clCaptionText"}, {clDefault, "clDefault"},
    {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"}, {clGrayText, "clGrayText"},
    {clHighlight, "clHighlight"}, {clHighlightText, "clHighlightText"}, {clHotLight, "clHotLight"},
    {clInactiveBorder, "clInactiveBorder"}, {clInactiveCaption, "clInactiveCaption"},
    {clInactiveCaptionText, "clInactiveCaptionText"}, {clInfoBk, "clInfoBk"}, {clInfoText, "clInfoText"},
    {clMenu, "clMenu"}, {clMenuBar, "clMenuBar"}, {clMenuHighlight, "clMenuHighlight"},
    {clMenuText, "clMenuText"}, {clNone, "clNone"}, {clScrollBar, "clScrollBar"},
    {cl3DDkShadow, "cl3DDkShadow"}, {cl3DLight, "cl3DLight"}, {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"}, {clWindowText, "clWindowText"},
};

}  // namespace

PTypeInfo TypeInfoTColor() {
  // The static is initialised by the first call, so the type is defined and its identifier
  // converters registered once, however many DescribeClass functions ask for it.
  static const PTypeInfo t = [] {
    PTypeInfo c = DefineIntegerType("TColor", otSLong, INT32_MIN, INT32_MAX);
    RegisterIntegerConsts(
        c, [](std::string_view ident, Integer& v) { return IdentToInt(ident, v, kColors); },
        [](Integer v, std::string& ident) { return IntToIdent(v, ident, kColors); });
    return c;
  }();
  return t;
}

COLORREF ColorToRGB(TColor Color) {
  // System colours carry $FF in the top byte and are therefore negative as a signed Integer; the
  // low byte is the index for GetSysColor. clNone and clDefault are positive and take the other
  // path.
  if (Color < 0) return GetSysColor(Color & 0xFF);
  return static_cast<COLORREF>(Color);
}

std::string ColorToString(TColor Color) {
  std::string name;
  if (IntToIdent(Color, name, kColors)) return name;
  char buf[16];
  // The cast to unsigned gives negative values their eight hex digits: an unnamed SystemColor(200)
  // becomes "$FF0000C8". With the '$' and the terminator that takes 10 of the 16 bytes.
  std::snprintf(buf, sizeof buf, "$%.8X", static_cast<uint32_t>(Color));
  return buf;
}

TColor StringToColor(const std::string& S) {
  Integer v;
  if (IdentToInt(S, v, kColors)) return v;
  try {
    std::size_t pos = 0;
    long long n;
    // stoll counts from after the '$', so pos is raised by one to be comparable with S.size():
    // "$FF" gives 2, then 3.
    if (!S.empty() && S[0] == '$') n = std::stoll(S.substr(1), &pos, 16), ++pos;
    else n = std::stoll(S, &pos, 10);
    // Refuses trailing characters: "12ab" stops at 2 of 4. The thrown int only serves to reach the
    // handler below, which also catches what stoll throws for empty, non-numeric or out-of-range
    // text, so callers see one exception type.
    if (pos != S.size()) throw 0;
    // Narrowing to 32 bits brings system colours back to their negative form, so "$FF0000C8" reads
    // back as the value ColorToString wrote.
    return static_cast<TColor>(n);
  } catch (...) {
    throw EConvertError(Format("'%s' is not a valid integer value", {S}));
  }
}

// The derived destructors have already run Drop, which leaves their last handle in FRetired. No
// Changed follows during destruction, so the handle is deleted here.
TGraphicsObject::~TGraphicsObject() {
  if (FRetired) DeleteObject(FRetired);
}

void TGraphicsObject::Retire(HGDIOBJ Handle) {
  if (!Handle) return;
  // One handle at most waits for deletion. If two are retired with no Changed between them, the
  // earlier goes now; a zero handle returns above and leaves the waiting one alone.
  if (FRetired) DeleteObject(FRetired);
  FRetired = Handle;
}

void TGraphicsObject::Changed() {
  // Listeners come first: TCanvas answers by selecting the original object back, and GDI will not
  // delete an object that is still selected.
  if (OnChange) OnChange(this);
  if (FRetired) {
    DeleteObject(FRetired);
    FRetired = 0;
  }
}

// ------------------------------------------------------------------- TFont

TFont::TFont() = default;
TFont::~TFont() { Drop(); }

// Must run before Changed, which deletes what is retired here. The next GetHandle then builds a
// font from the attributes as they stand at that time.
void TFont::Drop() {
  Retire(FHandle);
  FHandle = 0;
}

// Builds the font from the attributes on first use and keeps it until Drop. Colour is not part of
// a GDI font; the canvas applies it with SetTextColor when it selects the handle.
HFONT TFont::GetHandle() {
  if (!FHandle) {
    LOGFONT lf;
    lf.lfHeight = FHeight;
    lf.lfWeight = FStyle.Contains(fsBold) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = FStyle.Contains(fsItalic);
    lf.lfUnderline = FStyle.Contains(fsUnderline);
    lf.lfStrikeOut = FStyle.Contains(fsStrikeOut);
    lf.lfCharSet = FCharset;
    lf.lfPitchAndFamily = FPitch == fpFixed ? FIXED_PITCH : FPitch == fpVariable ? VARIABLE_PITCH : DEFAULT_PITCH;
    std::strncpy(lf.lfFaceName, FName.c_str(), sizeof(lf.lfFaceName) - 1);
    FHandle = CreateFontIndirect(&lf);
  }
  return FHandle;
}

void TFont::SetHandle(HFONT Value) {
  LOGFONT lf;
  // A handle that GetObject cannot describe leaves the font as it was, including its cached
  // handle, and announces nothing.
  if (!GetObject(Value, sizeof lf, &lf)) return;
  Drop();
  FHeight = lf.lfHeight;
  FName = lf.lfFaceName;
  FCharset = lf.lfCharSet;
  FStyle = {};
  // Weight is reduced to bold or not: 900 sets fsBold, 600 does not. Colour and pitch are not read
  // from the handle and keep their values.
  if (lf.lfWeight >= FW_BOLD) FStyle.Include(fsBold);
  if (lf.lfItalic) FStyle.Include(fsItalic);
  if (lf.lfUnderline) FStyle.Include(fsUnderline);
  if (lf.lfStrikeOut) FStyle.Include(fsStrikeOut);
  Changed();
}

void TFont::Assign(TPersistent* Source) {
  // The fields are copied directly rather than through the setters, so listeners hear one change
  // for the whole assignment. The copy takes attributes and not the handle; each font creates its
  // own. A source of another class, or null, goes to the inherited Assign.
  if (auto* f = dynamic_cast<TFont*>(Source)) {
    if (f == this) return;
    Drop();
    FColor = f->FColor;
    FHeight = f->FHeight;
    FName = f->FName;
    FStyle = f->FStyle;
    FPitch = f->FPitch;
    FCharset = f->FCharset;
    PixelsPerInch = f->PixelsPerInch;
    Changed();
    return;
  }
  TPersistent::Assign(Source);
}

// No Drop here, since the handle does not hold the colour. Changed is still needed, as it makes
// the canvas set the text colour again before the next text.
void TFont::SetColor(TColor Value) {
  if (FColor == Value) return;
  FColor = Value;
  Changed();
}
void TFont::SetHeight(Integer Value) {
  if (FHeight == Value) return;
  Drop();
  FHeight = Value;
  Changed();
}
// The default height of -11 at 96 pixels per inch gives n = 792, and (792 + 48) / 96 is 8 points.
// The sign is kept apart because integer division truncates toward zero; a height of 11 gives -8.
Integer TFont::GetSize() const {
  // -MulDiv(Height, 72, PixelsPerInch), rounded as MulDiv rounds.
  long long n = -static_cast<long long>(FHeight) * 72;
  long long d = PixelsPerInch;
  return static_cast<Integer>(n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d));
}
void TFont::SetSize(Integer Value) {
  // The reverse of GetSize: 8 points at 96 per inch is 768, and (768 + 36) / 72 gives 11, passed
  // on as height -11. SetHeight does the comparing, dropping and announcing.
  long long n = static_cast<long long>(Value) * PixelsPerInch;
  SetHeight(-static_cast<Integer>(n >= 0 ? (n + 36) / 72 : -((-n + 36) / 72)));
}
void TFont::SetName(const TFontName& Value) {
  // An empty name is ignored, so the font keeps the face it has.
  if (FName == Value || Value.empty()) return;
  Drop();
  FName = Value;
  Changed();
}
void TFont::SetStyle(TFontStyles Value) {
  if (FStyle == Value) return;
  Drop();
  FStyle = Value;
  Changed();
}
void TFont::SetPitch(TFontPitch Value) {
  if (FPitch == Value) return;
  Drop();
  FPitch = Value;
  Changed();
}
void TFont::SetCharset(TFontCharset Value) {
  if (FCharset == Value) return;
  Drop();
  FCharset = Value;
  Changed();
}

// -------------------------------------------------------------------- TPen

TPen::~TPen() { Drop(); }

void TPen::Drop() {
  Retire(FHandle);
  FHandle = 0;
}

HPEN TPen::GetHandle() {
  // The style is passed as its ordinal, which works because TPenStyle is declared in the order of
  // the PS_ constants, from psSolid = 0 to psInsideFrame = 6. Reordering the enumeration would
  // change the pens drawn.
  if (!FHandle) FHandle = CreatePen(static_cast<int>(FStyle), FWidth, ColorToRGB(FColor));
  return FHandle;
}

void TPen::Assign(TPersistent* Source) {
  if (auto* p = dynamic_cast<TPen*>(Source)) {
    if (p == this) return;
    Drop();
    FColor = p->FColor;
    FMode = p->FMode;
    FStyle = p->FStyle;
    FWidth = p->FWidth;
    Changed();
    return;
  }
  TPersistent::Assign(Source);
}

void TPen::SetColor(TColor Value) {
  if (FColor == Value) return;
  Drop();
  FColor = Value;
  Changed();
}
// The mode belongs to the device context and not to the pen handle, so the handle is kept; the
// canvas sets it through SetROP2 once Changed has cleared its pen state.
void TPen::SetMode(TPenMode Value) {
  if (FMode == Value) return;
  FMode = Value;
  Changed();
}
void TPen::SetStyle(TPenStyle Value) {
  if (FStyle == Value) return;
  Drop();
  FStyle = Value;
  Changed();
}
void TPen::SetWidth(Integer Value) {
  // Negative widths are ignored without an error; 0 is let through.
  if (FWidth == Value || Value < 0) return;
  Drop();
  FWidth = Value;
  Changed();
}

// ------------------------------------------------------------------ TBrush

TBrush::~TBrush() { Drop(); }

void TBrush::Drop() {
  Retire(FHandle);
  FHandle = 0;
}

HBRUSH TBrush::GetHandle() {
  if (!FHandle) {
    // A pattern bitmap takes precedence over style and colour. Hatched styles start at
    // bsHorizontal = 2 while the HS_ constants start at 0, hence the subtraction: bsCross is 6 and
    // becomes 4, HS_CROSS.
    if (FPattern) FHandle = CreatePatternBrush(FPattern);
    else if (FStyle == bsClear) {
      LOGBRUSH lb{BS_NULL, 0, 0};
      FHandle = CreateBrushIndirect(&lb);
    }
    else if (FStyle == bsSolid) FHandle = CreateSolidBrush(ColorToRGB(FColor));
    else FHandle = CreateHatchBrush(static_cast<int>(FStyle) - 2, ColorToRGB(FColor));
  }
  return FHandle;
}

void TBrush::Assign(TPersistent* Source) {
  if (auto* b = dynamic_cast<TBrush*>(Source)) {
    if (b == this) return;
    Drop();
    FColor = b->FColor;
    FStyle = b->FStyle;
    // Both brushes now refer to the same bitmap handle, so its owner has to keep it alive for the
    // two of them.
    FPattern = b->FPattern;
    Changed();
    return;
  }
  TPersistent::Assign(Source);
}

void TBrush::SetColor(TColor Value) {
  // Giving a clear brush a colour makes it solid, even when the colour is the one it already has.
  // Code that wants a clear brush must therefore set bsClear after the colour.
  if (FColor == Value && FStyle != bsClear) return;
  Drop();
  FColor = Value;
  if (FStyle == bsClear) FStyle = bsSolid;
  Changed();
}
void TBrush::SetStyle(TBrushStyle Value) {
  if (FStyle == Value) return;
  Drop();
  FStyle = Value;
  Changed();
}
void TBrush::SetPatternBitmap(HBITMAP Value) {
  if (FPattern == Value) return;
  Drop();
  FPattern = Value;
  Changed();
}

// ----------------------------------------------------------------- TCanvas

TCanvas::TCanvas()
    : FFont(std::make_unique<TFont>()), FPen(std::make_unique<TPen>()), FBrush(std::make_unique<TBrush>()) {
  // These handlers are what gets a retired handle out of the device context before it is deleted.
  // OnChange holds one handler, so assigning another to the canvas's own font, pen or brush would
  // cut that link.
  FFont->OnChange = TNotifyEvent(this, &TCanvas::FontChanged);
  FPen->OnChange = TNotifyEvent(this, &TCanvas::PenChanged);
  FBrush->OnChange = TNotifyEvent(this, &TCanvas::BrushChanged);
}

// Selects the original objects back while the font, pen and brush still exist, since the members
// are destroyed after this body. The device context itself is only forgotten, not released.
TCanvas::~TCanvas() { SetHandle(0); }

HDC TCanvas::GetHandle() {
  // Code that draws on the handle itself expects the canvas's font, pen and
  // brush to be in it.
  Changing();
  RequiredState(TCanvasState{csHandleValid, csFontValid, csPenValid, csBrushValid});
  return FHandle;
}

// Returns the device context to the objects it held before the canvas used it. csHandleValid stays
// set, so the next RequiredState selects the canvas's objects afresh.
void TCanvas::DeselectHandles() {
  if (!FHandle) return;
  if (FOldFont) SelectObject(FHandle, FOldFont);
  if (FOldPen) SelectObject(FHandle, FOldPen);
  if (FOldBrush) SelectObject(FHandle, FOldBrush);
  FOldFont = FOldPen = FOldBrush = 0;
  FState.Exclude(csFontValid);
  FState.Exclude(csPenValid);
  FState.Exclude(csBrushValid);
}

void TCanvas::SetHandle(HDC Value) {
  if (FHandle == Value) return;
  // Has to run while FHandle still names the old device context, since the remembered objects
  // belong to that one.
  DeselectHandles();
  FHandle = Value;
  if (Value) FState.Include(csHandleValid);
  else FState = {};
}

void TCanvas::RequiredState(TCanvasState ReqState) {
  if (ReqState.Contains(csHandleValid) && !FHandle) {
    // CreateHandle does nothing in this class; a descendant has to supply a device context through
    // SetHandle, or the exception follows.
    CreateHandle();
    if (!FHandle) throw EInvalidOperation("Canvas does not allow drawing");
    FState.Include(csHandleValid);
  }
  if (!FHandle) return;
  if (ReqState.Contains(csFontValid) && !FState.Contains(csFontValid)) {
    HGDIOBJ old = SelectObject(FHandle, FFont->GetHandle());
    // Only the first displaced object is kept, because that is the one to restore.
    if (!FOldFont) FOldFont = old;
    SetTextColor(FHandle, ColorToRGB(FFont->GetColor()));
    FState.Include(csFontValid);
  }
  if (ReqState.Contains(csPenValid) && !FState.Contains(csPenValid)) {
    HGDIOBJ old = SelectObject(FHandle, FPen->GetHandle());
    if (!FOldPen) FOldPen = old;
    // Indexed by TPenMode in its declared order: pmCopy is 4 and finds R2_COPYPEN, pmXor is 14 and
    // finds R2_XORPEN. The table and the enumeration have to change together.
    static const int rop2[] = {R2_BLACK, R2_WHITE, 11, R2_NOT, R2_COPYPEN, 4, 14, 3, 12, 5, 15, 2, 9, 10, R2_XORPEN, 8};
    SetROP2(FHandle, rop2[FPen->GetMode()]);
    FState.Include(csPenValid);
  }
  if (ReqState.Contains(csBrushValid) && !FState.Contains(csBrushValid)) {
    HGDIOBJ old = SelectObject(FHandle, FBrush->GetHandle());
    if (!FOldBrush) FOldBrush = old;
    SetBkColor(FHandle, ColorToRGB(FBrush->GetColor()));
    // Only a solid brush paints behind text; with a clear or hatched one the background shows
    // through.
    SetBkMode(FHandle, FBrush->GetStyle() == bsSolid ? OPAQUE : TRANSPARENT);
    FState.Include(csBrushValid);
  }
}

// Runs inside TFont::Changed, before the old handle is deleted. Clearing the flag makes the next
// text operation select the new handle and set the colour again.
void TCanvas::FontChanged(TObject*) {
  if (FState.Contains(csFontValid)) {
    FState.Exclude(csFontValid);
    if (FHandle && FOldFont) SelectObject(FHandle, FOldFont), FOldFont = 0;
  }
}
void TCanvas::PenChanged(TObject*) {
  if (FState.Contains(csPenValid)) {
    FState.Exclude(csPenValid);
    if (FHandle && FOldPen) SelectObject(FHandle, FOldPen), FOldPen = 0;
  }
}
void TCanvas::BrushChanged(TObject*) {
  if (FState.Contains(csBrushValid)) {
    FState.Exclude(csBrushValid);
    if (FHandle && FOldBrush) SelectObject(FHandle, FOldBrush), FOldBrush = 0;
  }
}

void TCanvas::Changed() {
  if (OnChange) OnChange(this);
}
void TCanvas::Changing() {
  if (OnChanging) OnChanging(this);
}

TPoint TCanvas::GetPenPos() {
  RequiredState(TCanvasState{csHandleValid});
  TPoint p;
  // MoveToEx reports the position it leaves, so the pen is moved to the origin to learn it and
  // then moved back.
  MoveToEx(FHandle, 0, 0, &p);
  MoveToEx(FHandle, p.X, p.Y, nullptr);
  return p;
}

void TCanvas::SetPenPos(TPoint Value) { MoveTo(Value.X, Value.Y); }

TRect TCanvas::GetClipRect() {
  RequiredState(TCanvasState{csHandleValid});
  TRect r;
  GetClipBox(FHandle, &r);
  return r;
}

TColor TCanvas::GetPixel(Integer X, Integer Y) {
  RequiredState(TCanvasState{csHandleValid});
  return static_cast<TColor>(::GetPixel(FHandle, X, Y));
}

void TCanvas::SetPixel(Integer X, Integer Y, TColor Value) {
  Changing();
  RequiredState(TCanvasState{csHandleValid, csPenValid});
  ::SetPixel(FHandle, X, Y, ColorToRGB(Value));
  Changed();
}

void TCanvas::Arc(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer, Integer, Integer, Integer) {
  // Drawn as the whole ellipse outline; nothing in the program draws arcs.
  Changing();
  RequiredState(TCanvasState{csHandleValid, csPenValid});
  // The stock brush is selected behind the state flags, so the previous one must go back before
  // returning, or csBrushValid would no longer be true.
  HGDIOBJ old = SelectObject(FHandle, GetStockObject(NULL_BRUSH));
  ::Ellipse(FHandle, X1, Y1, X2, Y2);
  SelectObject(FHandle, old);
  Changed();
}

void TCanvas::CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source) {
  Changing();
  // The font and brush states bring the text and background colours, which GDI uses when a blit
  // converts between monochrome and colour bitmaps.
  RequiredState(TCanvasState{csHandleValid, csFontValid, csBrushValid});
  Canvas->RequiredState(TCanvasState{csHandleValid, csBrushValid});
  StretchBlt(FHandle, Dest.Left, Dest.Top, Dest.Width(), Dest.Height(), Canvas->FHandle, Source.Left, Source.Top,
             Source.Width(), Source.Height(), static_cast<DWORD>(CopyMode));
  Changed();
}

void TCanvas::DrawFocusRect(const TRect& Rect) {
  Changing();
  RequiredState(TCanvasState{csHandleValid, csBrushValid});
  ::DrawFocusRect(FHandle, &Rect);
  Changed();
}

void TCanvas::Ellipse(Integer X1, Integer Y1, Integer X2, Integer Y2) {
  Changing();
  RequiredState(TCanvasState{csHandleValid, csPenValid, csBrushValid});
  ::Ellipse(FHandle, X1, Y1, X2, Y2);
  Changed();
}

void TCanvas::FillRect(const TRect& Rect) {
  Changing();
  RequiredState(TCanvasState{csHandleValid, csBrushValid});
  ::FillRect(FHandle, &Rect, FBrush->GetHandle());
  Changed();
}

void TCanvas::FrameRect(const TRect& Rect) {
  Changing();
  RequiredState(TCanvasState{csHandleValid, csBrushValid});
  ::FrameRect(FHandle, &Rect, FBrush->GetHandle());
  Changed();
}

void TCanvas::LineTo(Integer X, Integer Y) {
  Changing();
  RequiredState(TCanvasState{csHandleValid, csPenValid, csBrushValid});
  ::LineTo(FHandle, X, Y);
  Changed();
}

void TCanvas::MoveTo(Integer X, Integer Y) {
  RequiredState(TCanvasState{csHandleValid});
  MoveToEx(FHandle, X, Y, nullptr);
}

void TCanvas::Polygon(const std::vector<TPoint>& Points) {
  Changing();
  RequiredState(TCanvasState{csHandleValid, csPenValid, csBrushValid});
  ::Polygon(FHandle, Points.data(), static_cast<int>(Points.size()));
  Changed();
}

void TCanvas::Polyline(const std::vector<TPoint>& Points) {
  Changing();
  RequiredState(TCanvasState{csHandleValid, csPenValid, csBrushValid});
  ::Polyline(FHandle, Points.data(), static_cast<int>(Points.size()));
  Changed();
}

void TCanvas::Rectangle(Integer X1, Integer Y1, Integer X2, Integer Y2) {
  Changing();
  RequiredState(TCanvasState{csHandleValid, csPenValid, csBrushValid});
  ::Rectangle(FHandle, X1, Y1, X2, Y2);
  Changed();
}

void TCanvas::RoundRect(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3) {
  Changing();
  RequiredState(TCanvasState{csHandleValid, csPenValid, csBrushValid});
  ::RoundRect(FHandle, X1, Y1, X2, Y2, X3, Y3);
  Changed();
}

void TCanvas::TextOut(Integer X, Integer Y, const AnsiString& Text) {
  Changing();
  RequiredState(TCanvasState{csHandleValid, csFontValid, csBrushValid});
  ::ExtTextOut(FHandle, X, Y, static_cast<UINT>(TextFlags), nullptr, Text.data(), static_cast<UINT>(Text.size()), nullptr);
  // Leaves the pen at the end of the text: 30 pixels of text drawn at X = 10 put it at 40.
  // TextRect leaves the pen where it was.
  MoveTo(X + TextWidth(Text), Y);
  Changed();
}

void TCanvas::TextRect(const TRect& Rect, Integer X, Integer Y, const AnsiString& Text) {
  Changing();
  RequiredState(TCanvasState{csHandleValid, csFontValid, csBrushValid});
  UINT options = ETO_CLIPPED | static_cast<UINT>(TextFlags);
  // The opaque option fills the whole rectangle in the background colour, and not only the part
  // behind the characters.
  if (FBrush->GetStyle() != bsClear) options |= ETO_OPAQUE;
  ::ExtTextOut(FHandle, X, Y, options, &Rect, Text.data(), static_cast<UINT>(Text.size()), nullptr);
  Changed();
}

TSize TCanvas::TextExtent(const AnsiString& Text) {
  RequiredState(TCanvasState{csHandleValid, csFontValid});
  TSize s;
  GetTextExtentPoint32(FHandle, Text.data(), static_cast<int>(Text.size()), &s);
  return s;
}

// The next drawing operation selects font, pen and brush again, which is useful after other code
// has changed the selections in the device context.
void TCanvas::Refresh() { DeselectHandles(); }

void TCanvas::Lock() { FLock.lock(); }
void TCanvas::Unlock() { FLock.unlock(); }
bool TCanvas::TryLock() { return FLock.try_lock(); }

void Frame3D(TCanvas* Canvas, TRect& Rect, TColor TopColor, TColor BottomColor, Integer Width) {
  // Each ring: the left and top edges in TopColor, then the right and
  // bottom edges in BottomColor, which also take the top-right and
  // bottom-left corner pixels.
  Canvas->GetPen()->SetWidth(1);
  for (; Width > 0; --Width) {
    LONG l = Rect.Left, t = Rect.Top, r = Rect.Right - 1, b = Rect.Bottom - 1;
    Canvas->GetPen()->SetColor(TopColor);
    Canvas->Polyline({{l, b}, {l, t}, {r, t}});
    Canvas->GetPen()->SetColor(BottomColor);
    // A GDI polyline leaves out its last point, so this one runs on to l - 1 to reach the corner
    // at l. The previous line stops short of (r, t) for the same reason, and this one starts
    // there.
    Canvas->Polyline({{r, t}, {r, b}, {l - 1, b}});
    InflateRect(&Rect, -1, -1);
  }
}

TEXTMETRIC ScreenFontMetrics(TFont* Font) {
  TEXTMETRIC tm{};
  HDC dc = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(dc, Font->GetHandle());
  GetTextMetrics(dc, &tm);
  // The font must leave the memory device context before that is deleted; the handle still belongs
  // to Font.
  SelectObject(dc, old);
  DeleteDC(dc);
  return tm;
}
