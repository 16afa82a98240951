#pragma once
// `TJPEGImage`: JPEG pictures through libjpeg (its public jpeg_ interface).
//
// The image keeps the compressed bytes it was loaded from and decodes them
// into a bitmap on first need (drawing, Width/Height, Bitmap); saving writes
// the bytes back unchanged. Assigning a bitmap (or drawing on the image's
// Bitmap and calling Compress) encodes anew with CompressionQuality.
// Malformed data raises EInvalidGraphic with libjpeg's message prefixed by
// "JPEG error #<code>: ". Not thread-safe.

#include <memory>
#include <vector>

#include "platform/ui/bitmap.h"

VELTO_ENUM(TJPEGPixelFormat, uint8_t, jf24Bit, jf8Bit)
VELTO_ENUM(TJPEGPerformance, uint8_t, jpBestQuality, jpBestSpeed)
VELTO_ENUM(TJPEGScale, uint8_t, jsFullSize, jsHalf, jsQuarter, jsEighth)
using TJPEGQualityRange = Integer;  // 1..100

class TJPEGImage : public TGraphic {
  VELTO_CLASS(TJPEGImage, TGraphic)
 public:
  TJPEGImage() = default;
  ~TJPEGImage() override;

  void Assign(TPersistent* Source) override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  bool GetEmpty() const override { return FData.empty() && !FBitmap; }
  Integer GetWidth() const override;
  Integer GetHeight() const override;
  // Raise EInvalidGraphicOperation "Cannot change the size of a JPEG image".
  void SetWidth(Integer Value) override;
  void SetHeight(Integer Value) override;
  void Draw(TCanvas* ACanvas, const TRect& Rect) override;

  // Decodes now (at Scale); the bitmap belongs to the image.
  void DIBNeeded();
  TBitmap* GetBitmap();
  // Encodes the bitmap into new JPEG bytes.
  void Compress();
  // The JPEG bytes (empty until loaded or compressed).
  const std::vector<uint8_t>& Data() const { return FData; }

  TJPEGQualityRange CompressionQuality = 90;
  bool Grayscale = false;
  bool ProgressiveEncoding = false;
  TJPEGPerformance Performance = jpBestQuality;
  TJPEGPixelFormat PixelFormat = jf24Bit;
  TJPEGScale GetScale() const { return FScale; }
  void SetScale(TJPEGScale Value);

 protected:
  void AssignTo(TPersistent* Dest) override;

 private:
  void ReadHeader();
  std::vector<uint8_t> FData;
  std::unique_ptr<TBitmap> FBitmap;
  TJPEGScale FScale = jsFullSize;
  Integer FWidth = 0, FHeight = 0;
};
