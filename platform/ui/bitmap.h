#pragma once
// `TBitmap`: a picture of pixels with a canvas to draw on it.
//
// The pixels live in a GDI bitmap (Handle; a cairo image surface inside the
// drawing sources), opaque 32-bit colour, or black and white when
// Monochrome. PixelFormat records the depth the picture has as a file and
// in ScanLine: pf1bit, pf4bit and pf8bit keep a colour table (Palette
// entries; the standard palette of the depth unless one was loaded or
// set), and pixels written at those depths snap to the nearest entry.
//
// ScanLine(Y) gives row Y (top-down numbering) in the PixelFormat's DIB
// layout. Rows handed out by ScanLine stay valid, and are written back into
// the pixels, until the next use of Canvas, Handle, drawing, saving or a
// size change; each of those first takes the rows back.
//
// Transparent drawing leaves out the pixels of TransparentColor: the
// bottom-left pixel's colour (tmAuto) or the colour set (tmFixed).
//
// Not thread-safe: one thread at a time (its Canvas Lock serialises
// drawing from a second thread).

#include <memory>
#include <vector>

#include "platform/ui/dib.h"
#include "platform/ui/graphic.h"

VELTO_ENUM(TPixelFormat, uint8_t, pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom)
VELTO_ENUM(TTransparentMode, uint8_t, tmAuto, tmFixed)
VELTO_ENUM(TBitmapHandleType, uint8_t, bmDIB, bmDDB)

// The bits per pixel of a format (pfDevice and pfCustom: 32), and back.
int PixelFormatBits(TPixelFormat Format);
TPixelFormat BitsPixelFormat(int Bits);

class TBitmap;

// The canvas of a bitmap: a memory DC with the bitmap selected.
class TBitmapCanvas : public TCanvas {
  VELTO_CLASS(TBitmapCanvas, TCanvas)
 public:
  explicit TBitmapCanvas(TBitmap* Bitmap = nullptr) : FBitmap(Bitmap) {}
  ~TBitmapCanvas() override;
  // Gives up the DC (the bitmap's handle is about to change).
  void FreeContext();

 protected:
  void CreateHandle() override;

 private:
  TBitmap* FBitmap;
  HDC FDC = 0;
  HGDIOBJ FOldBitmap = 0;
};

class TBitmap : public TGraphic {
  VELTO_CLASS(TBitmap, TGraphic)
 public:
  TBitmap();
  ~TBitmap() override;

  void Assign(TPersistent* Source) override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  // CF_BITMAP and CF_DIB: the data is a DIB (info header, table, rows).
  void LoadFromClipboardFormat(Word AFormat, const std::vector<uint8_t>& AData, HPALETTE APalette) override;
  void SaveToClipboardFormat(Word& AFormat, std::vector<uint8_t>& AData, HPALETTE& APalette) override;
  // A bitmap resource (RT_BITMAP: a DIB without file header) or, failing
  // that, raw data (RT_RCDATA) holding a BMP file; EResNotFound
  // "Resource %s not found" when neither exists.
  void LoadFromResourceName(HINSTANCE Instance, const AnsiString& ResName);
  void LoadFromResourceID(HINSTANCE Instance, Integer ResID);

  bool GetEmpty() const override;
  Integer GetWidth() const override { return FWidth; }
  void SetWidth(Integer Value) override { SetSize(Value, FHeight); }
  Integer GetHeight() const override { return FHeight; }
  void SetHeight(Integer Value) override { SetSize(FWidth, Value); }
  // New pixels are white; the old ones keep their place.
  void SetSize(Integer AWidth, Integer AHeight);
  void Draw(TCanvas* ACanvas, const TRect& Rect) override;

  TCanvas* GetCanvas();
  HBITMAP GetHandle();
  // Takes ownership of Value (its size and colours); 0 empties the bitmap.
  void SetHandle(HBITMAP Value);
  // Gives the handle away: the bitmap is empty afterwards and the caller
  // deletes the handle.
  HBITMAP ReleaseHandle();
  bool HandleAllocated() const { return FHandle != 0; }
  // A monochrome mask: 1 (white) where the pixel has TransparentColor.
  HBITMAP GetMaskHandle();
  TBitmapHandleType GetHandleType() const { return FHandleType; }
  void SetHandleType(TBitmapHandleType Value) { FHandleType = Value; }

  TPixelFormat GetPixelFormat() const;
  void SetPixelFormat(TPixelFormat Value);
  bool GetMonochrome() const { return FMonochrome; }
  void SetMonochrome(bool Value);
  const std::vector<RGBQUAD>& GetPaletteEntries() const { return FPalette; }
  void SetPaletteEntries(const std::vector<RGBQUAD>& Entries);

  TColor GetTransparentColor();
  void SetTransparentColor(TColor Value);
  TTransparentMode GetTransparentMode() const { return FTransparentMode; }
  void SetTransparentMode(TTransparentMode Value);

  // Row Y in the PixelFormat's layout (see the top of the file).
  void* ScanLine(Integer Row);
  // Draws the canvas's pending row changes into the pixels (also done
  // implicitly, see the top of the file).
  void Dormant();
  void FreeImage() { Dormant(); }

  // The pixels as an image (top-down 0xAARRGGBB).
  ui::TDibImage ToImage();
  void FromImage(const ui::TDibImage& Image);

  void ReadData(TStream& Stream) override;
  void WriteData(TStream& Stream) override;

  static void DescribeClass(TClassBuilder<TBitmap>& c) {
    c.Property("Width", &TBitmap::GetWidth, &TBitmap::SetWidth).NoDefault();
    c.Property("Height", &TBitmap::GetHeight, &TBitmap::SetHeight).NoDefault();
    c.Property("PixelFormat", &TBitmap::GetPixelFormat, &TBitmap::SetPixelFormat).Default(pfDevice);
    c.Property("TransparentColor", &TBitmap::GetTransparentColor, &TBitmap::SetTransparentColor)
        .Type(TypeInfoTColor())
        .Stored(&TBitmap::IsTransparentColorStored);
    c.Property("TransparentMode", &TBitmap::GetTransparentMode, &TBitmap::SetTransparentMode).Default(tmAuto);
    c.Property("Monochrome", &TBitmap::GetMonochrome, &TBitmap::SetMonochrome).Default(false);
  }

 protected:
  void Changed(TObject* Sender) override;

 private:
  friend class TBitmapCanvas;
  bool IsTransparentColorStored() const { return FTransparentMode == tmFixed; }
  void NewHandle(HBITMAP H, Integer W, Integer H2);
  void FlushRows();
  void DropRows();
  void SnapToPalette();

  HBITMAP FHandle = 0;
  HBITMAP FMask = 0;
  Integer FWidth = 0, FHeight = 0;
  TPixelFormat FPixelFormat = pfDevice;
  bool FMonochrome = false;
  std::vector<RGBQUAD> FPalette;
  TColor FTransparentColor = clDefault;
  TTransparentMode FTransparentMode = tmAuto;
  TBitmapHandleType FHandleType = bmDIB;
  std::unique_ptr<TBitmapCanvas> FCanvas;
  // ScanLine rows in the DIB layout (top-down order), while handed out.
  std::vector<uint8_t> FRows;
  bool FRowsOut = false;
};
