#pragma once
// Colours, fonts, pens, brushes and the canvas: the drawing objects of the
// component library over the device contexts of gdi.h.
//
// TColor is $00BBGGRR, or a system colour $FF0000nn (nn = COLOR_*), or
// clNone / clDefault. Fonts, pens and brushes make their GDI handle on first
// use and drop it when they change (OnChange fires after each change).
// A canvas selects its font, pen and brush into its device context before
// each drawing operation.
//
// Not thread-safe: a canvas and its objects belong to one thread at a time
// (Lock/Unlock serialise canvases shared with a drawing thread).

#include <mutex>
#include <string>

#include "platform/classes/class_builder.h"
#include "platform/classes/persistent.h"
#include "platform/classes/set.h"
#include "platform/ui/gdi.h"

using TColor = Integer;
class TGraphic;

constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000);
constexpr TColor SystemColor(int Index) { return static_cast<TColor>(0xFF000000u | static_cast<uint32_t>(Index)); }
constexpr TColor clScrollBar = SystemColor(COLOR_SCROLLBAR);
constexpr TColor clBackground = SystemColor(COLOR_BACKGROUND);
constexpr TColor clActiveCaption = SystemColor(COLOR_ACTIVECAPTION);
constexpr TColor clInactiveCaption = SystemColor(COLOR_INACTIVECAPTION);
constexpr TColor clMenu = SystemColor(COLOR_MENU);
constexpr TColor clWindow = SystemColor(COLOR_WINDOW);
constexpr TColor clWindowFrame = SystemColor(COLOR_WINDOWFRAME);
constexpr TColor clMenuText = SystemColor(COLOR_MENUTEXT);
constexpr TColor clWindowText = SystemColor(COLOR_WINDOWTEXT);
constexpr TColor clCaptionText = SystemColor(COLOR_CAPTIONTEXT);
constexpr TColor clActiveBorder = SystemColor(COLOR_ACTIVEBORDER);
constexpr TColor clInactiveBorder = SystemColor(COLOR_INACTIVEBORDER);
constexpr TColor clAppWorkSpace = SystemColor(COLOR_APPWORKSPACE);
constexpr TColor clHighlight = SystemColor(COLOR_HIGHLIGHT);
constexpr TColor clHighlightText = SystemColor(COLOR_HIGHLIGHTTEXT);
constexpr TColor clBtnFace = SystemColor(COLOR_BTNFACE);
constexpr TColor clBtnShadow = SystemColor(COLOR_BTNSHADOW);
constexpr TColor clGrayText = SystemColor(COLOR_GRAYTEXT);
constexpr TColor clBtnText = SystemColor(COLOR_BTNTEXT);
constexpr TColor clInactiveCaptionText = SystemColor(COLOR_INACTIVECAPTIONTEXT);
constexpr TColor clBtnHighlight = SystemColor(COLOR_BTNHIGHLIGHT);
constexpr TColor cl3DDkShadow = SystemColor(COLOR_3DDKSHADOW);
constexpr TColor cl3DLight = SystemColor(COLOR_3DLIGHT);
constexpr TColor clInfoText = SystemColor(COLOR_INFOTEXT);
constexpr TColor clInfoBk = SystemColor(COLOR_INFOBK);
constexpr TColor clHotLight = SystemColor(COLOR_HOTLIGHT);
constexpr TColor clGradientActiveCaption = SystemColor(COLOR_GRADIENTACTIVECAPTION);
constexpr TColor clGradientInactiveCaption = SystemColor(COLOR_GRADIENTINACTIVECAPTION);
constexpr TColor clMenuHighlight = SystemColor(COLOR_MENUHILIGHT);
constexpr TColor clMenuBar = SystemColor(COLOR_MENUBAR);

constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clLtGray = 0xC0C0C0,
                 clDkGray = 0x808080, clWhite = 0xFFFFFF, clMoneyGreen = 0xC0DCC0,
                 clSkyBlue = 0xF0CAA6, clCream = 0xF0FBFF, clMedGray = 0xA4A0A0,
                 clNone = 0x1FFFFFFF, clDefault = 0x20000000;

// The RGB value of a colour: system colours resolve through the classic
// scheme, anything else is returned unchanged.
COLORREF ColorToRGB(TColor Color);
// "clRed", or "$00123456" for colours without a name.
std::string ColorToString(TColor Color);
// A name ("clBtnFace") or a number; raises EConvertError otherwise.
TColor StringToColor(const std::string& S);
// The type record of TColor (an Integer with the colour names as identifiers).
PTypeInfo TypeInfoTColor();

VELTO_ENUM(TFontStyle, uint8_t, fsBold, fsItalic, fsUnderline, fsStrikeOut)
using TFontStyles = TSet<TFontStyle>;
VELTO_ENUM(TFontPitch, uint8_t, fpDefault, fpVariable, fpFixed)
VELTO_ENUM(TPenStyle, uint8_t, psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame)
VELTO_ENUM(TPenMode, uint8_t, pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot,
           pmMaskPenNot, pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor,
           pmNotXor)
VELTO_ENUM(TBrushStyle, uint8_t, bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal,
           bsCross, bsDiagCross)
using TFontCharset = Byte;
using TFontName = AnsiString;

// The base of fonts, pens and brushes: a change notification.
class TGraphicsObject : public TPersistent {
  VELTO_CLASS(TGraphicsObject, TPersistent)
 public:
  ~TGraphicsObject() override;
  TNotifyEvent OnChange;

 protected:
  virtual void Changed();
  // Gives up a handle that a change replaces. A canvas may still have it
  // selected, and a selected object cannot be deleted, so it is deleted
  // once the change has been announced and the canvas has let it go.
  void Retire(HGDIOBJ Handle);

 private:
  HGDIOBJ FRetired = 0;
};

class TFont : public TGraphicsObject {
  VELTO_CLASS(TFont, TGraphicsObject)
 public:
  TFont();
  ~TFont() override;
  void Assign(TPersistent* Source) override;

  HFONT GetHandle();
  void SetHandle(HFONT Value);  // takes the font's attributes (the handle stays the caller's)
  TColor GetColor() const { return FColor; }
  void SetColor(TColor Value);
  Integer GetHeight() const { return FHeight; }
  void SetHeight(Integer Value);
  Integer GetSize() const;
  void SetSize(Integer Value);
  const TFontName& GetName() const { return FName; }
  void SetName(const TFontName& Value);
  TFontStyles GetStyle() const { return FStyle; }
  void SetStyle(TFontStyles Value);
  TFontPitch GetPitch() const { return FPitch; }
  void SetPitch(TFontPitch Value);
  TFontCharset GetCharset() const { return FCharset; }
  void SetCharset(TFontCharset Value);
  Integer PixelsPerInch = 96;

  static void DescribeClass(TClassBuilder<TFont>& c) {
    c.Property("Charset", &TFont::GetCharset, &TFont::SetCharset).Default(DEFAULT_CHARSET);
    c.Property("Color", &TFont::GetColor, &TFont::SetColor).Type(TypeInfoTColor()).Default(clWindowText);
    c.Property("Height", &TFont::GetHeight, &TFont::SetHeight).NoDefault();
    c.Property("Name", &TFont::GetName, &TFont::SetName);
    c.Property("Pitch", &TFont::GetPitch, &TFont::SetPitch).Default(fpDefault);
    c.Property("Size", &TFont::GetSize, &TFont::SetSize).Stored(false);
    c.Property("Style", &TFont::GetStyle, &TFont::SetStyle).Default(TFontStyles{});
  }

 private:
  void Drop();
  HFONT FHandle = 0;
  TColor FColor = clWindowText;
  Integer FHeight = -11;
  TFontName FName = "MS Sans Serif";
  TFontStyles FStyle;
  TFontPitch FPitch = fpDefault;
  TFontCharset FCharset = DEFAULT_CHARSET;
};

class TPen : public TGraphicsObject {
  VELTO_CLASS(TPen, TGraphicsObject)
 public:
  TPen() = default;
  ~TPen() override;
  void Assign(TPersistent* Source) override;

  HPEN GetHandle();
  TColor GetColor() const { return FColor; }
  void SetColor(TColor Value);
  TPenMode GetMode() const { return FMode; }
  void SetMode(TPenMode Value);
  TPenStyle GetStyle() const { return FStyle; }
  void SetStyle(TPenStyle Value);
  Integer GetWidth() const { return FWidth; }
  void SetWidth(Integer Value);

  static void DescribeClass(TClassBuilder<TPen>& c) {
    c.Property("Color", &TPen::GetColor, &TPen::SetColor).Type(TypeInfoTColor()).Default(clBlack);
    c.Property("Mode", &TPen::GetMode, &TPen::SetMode).Default(pmCopy);
    c.Property("Style", &TPen::GetStyle, &TPen::SetStyle).Default(psSolid);
    c.Property("Width", &TPen::GetWidth, &TPen::SetWidth).Default(1);
  }

 private:
  void Drop();
  HPEN FHandle = 0;
  TColor FColor = clBlack;
  TPenMode FMode = pmCopy;
  TPenStyle FStyle = psSolid;
  Integer FWidth = 1;
};

class TBrush : public TGraphicsObject {
  VELTO_CLASS(TBrush, TGraphicsObject)
 public:
  TBrush() = default;
  ~TBrush() override;
  void Assign(TPersistent* Source) override;

  HBRUSH GetHandle();
  TColor GetColor() const { return FColor; }
  void SetColor(TColor Value);
  TBrushStyle GetStyle() const { return FStyle; }
  void SetStyle(TBrushStyle Value);
  // A pattern bitmap (tiled); 0 for none. The brush does not own it. The
  // picture classes put their TBitmap over this.
  HBITMAP GetPatternBitmap() const { return FPattern; }
  void SetPatternBitmap(HBITMAP Value);

  static void DescribeClass(TClassBuilder<TBrush>& c) {
    c.Property("Color", &TBrush::GetColor, &TBrush::SetColor).Type(TypeInfoTColor()).Default(clWhite);
    c.Property("Style", &TBrush::GetStyle, &TBrush::SetStyle).Default(bsSolid);
  }

 private:
  void Drop();
  HBRUSH FHandle = 0;
  TColor FColor = clWhite;
  TBrushStyle FStyle = bsSolid;
  HBITMAP FPattern = 0;
};

VELTO_ENUM(TCanvasStateItem, uint8_t, csHandleValid, csFontValid, csPenValid, csBrushValid)
using TCanvasState = TSet<TCanvasStateItem>;

class TCanvas : public TPersistent {
  VELTO_CLASS(TCanvas, TPersistent)
 public:
  TCanvas();
  ~TCanvas() override;

  // The device context with the canvas's font, pen and brush selected; a
  // canvas without one asks CreateHandle (raises EInvalidOperation "Canvas
  // does not allow drawing" when there is none).
  HDC GetHandle();
  void SetHandle(HDC Value);
  bool HandleAllocated() const { return FHandle != 0; }
  TFont* GetFont() const { return FFont.get(); }
  void SetFont(TFont* Value) { FFont->Assign(Value); }
  TPen* GetPen() const { return FPen.get(); }
  void SetPen(TPen* Value) { FPen->Assign(Value); }
  TBrush* GetBrush() const { return FBrush.get(); }
  void SetBrush(TBrush* Value) { FBrush->Assign(Value); }
  TPoint GetPenPos();
  void SetPenPos(TPoint Value);
  Integer CopyMode = SRCCOPY;
  Integer TextFlags = 0;
  TRect GetClipRect();
  TColor GetPixel(Integer X, Integer Y);
  void SetPixel(Integer X, Integer Y, TColor Value);

  void Arc(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3, Integer X4, Integer Y4);
  void CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source);
  void DrawFocusRect(const TRect& Rect);
  void Ellipse(Integer X1, Integer Y1, Integer X2, Integer Y2);
  void Ellipse(const TRect& Rect) { Ellipse(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom); }
  void FillRect(const TRect& Rect);
  void FrameRect(const TRect& Rect);
  void LineTo(Integer X, Integer Y);
  void MoveTo(Integer X, Integer Y);
  void Polygon(const std::vector<TPoint>& Points);
  void Polyline(const std::vector<TPoint>& Points);
  void Rectangle(Integer X1, Integer Y1, Integer X2, Integer Y2);
  void Rectangle(const TRect& Rect) { Rectangle(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom); }
  void RoundRect(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3);
  void TextOut(Integer X, Integer Y, const AnsiString& Text);
  void TextRect(const TRect& Rect, Integer X, Integer Y, const AnsiString& Text);
  // Draws a picture (graphic.h) at its own size, or stretched over Rect.
  void Draw(Integer X, Integer Y, TGraphic* Graphic);
  void StretchDraw(const TRect& Rect, TGraphic* Graphic);
  TSize TextExtent(const AnsiString& Text);
  Integer TextWidth(const AnsiString& Text) { return TextExtent(Text).cx; }
  Integer TextHeight(const AnsiString& Text) { return TextExtent(Text).cy; }
  void Refresh();
  // Serialises drawing from several threads (re-entrant).
  void Lock();
  void Unlock();
  bool TryLock();

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  virtual void CreateHandle() {}
  virtual void Changed();
  virtual void Changing();
  void RequiredState(TCanvasState ReqState);
  TCanvasState FState;

 private:
  void FontChanged(TObject*);
  void PenChanged(TObject*);
  void BrushChanged(TObject*);
  void DeselectHandles();

  HDC FHandle = 0;
  std::unique_ptr<TFont> FFont;
  std::unique_ptr<TPen> FPen;
  std::unique_ptr<TBrush> FBrush;
  HGDIOBJ FOldFont = 0, FOldPen = 0, FOldBrush = 0;
  std::recursive_mutex FLock;
};

// Draws a frame of Width lines, TopColor on the top and left, BottomColor
// on the bottom and right, and shrinks Rect by it.
void Frame3D(TCanvas* Canvas, TRect& Rect, TColor TopColor, TColor BottomColor, Integer Width);
// The metrics of a font as the screen draws it (no window needed).
TEXTMETRIC ScreenFontMetrics(TFont* Font);
