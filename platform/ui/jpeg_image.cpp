/*
 * Keeps a JPEG picture in two forms, compressed bytes and a decoded bitmap, and makes one from the
 * other when needed. Loading reads only the header for the size; drawing or asking for the bitmap
 * decodes the bytes once and keeps the result. Encoding goes the other way and replaces the bytes.
 * The libjpeg work sits in two local functions that report failure by return value, and the
 * exception is thrown only after they have returned, so it never passes through library frames.
 */
#include "platform/ui/jpeg_image.h"

#include "platform/ui/dib.h"

// libjpeg's header needs FILE and size_t first.
#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/rtl/memory_stream.h"

namespace {

// libjpeg reports fatal errors through error_exit, which must not return:
// it jumps back to the call's setjmp with the message saved. No C++ object
// with a destructor lives between a setjmp and its longjmp.
struct TJpegError {
  // Must stay the first member: libjpeg knows only a pointer to this part, and ErrorExit casts
  // that pointer back to the whole struct.
  jpeg_error_mgr Mgr;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
  int Code;
};

// The message is formatted before the jump, while cinfo still holds the error's parameters; the
// setjmp branch destroys cinfo afterwards.
void ErrorExit(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<TJpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->Message);
  e->Code = cinfo->err->msg_code;
  std::longjmp(e->Jump, 1);
}

// Warnings pass silently, except the end of the data: the decoder would
// otherwise go on making grey rows for every row the header declares, a
// work that the input does not pay for.
void SilentMessage(j_common_ptr cinfo, int Level) {
  // Negative levels are warnings, the others trace messages. For the end of the data ErrorExit
  // jumps away, so the decoder never gets to carry on with made-up input.
  if (Level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) ErrorExit(cinfo);
}

// Call it only once Decode or Encode has returned false, when the library object is already
// destroyed.
[[noreturn]] void Raise(const TJpegError& e) {
  throw EInvalidGraphic("JPEG error #" + std::to_string(e.Code) + ": " + e.Message);
}

struct TDecoded {
  int Width = 0, Height = 0;
  // Rows from the top down without padding, each pixel as 0xFFRRGGBB.
  std::vector<uint32_t> Pixels;
};

// Decodes (or, with HeaderOnly, only measures) JPEG bytes; false with the
// error filled in on failure.
bool Decode(const std::vector<uint8_t>& Data, int ScaleDenom, bool HeaderOnly, TDecoded& Out, TJpegError& err) {
  jpeg_decompress_struct cinfo;
  // Zeroed before the setjmp so that jpeg_destroy_decompress finds a null memory manager, and does
  // nothing, if creation itself fails.
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&err.Mgr);
  err.Mgr.error_exit = &ErrorExit;
  err.Mgr.emit_message = &SilentMessage;
  JSAMPROW row = nullptr;
  if (setjmp(err.Jump)) {
    std::free(row);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, Data.data(), static_cast<unsigned long>(Data.size()));
  jpeg_read_header(&cinfo, TRUE);
  // The library scales while decoding and rounds sizes up: with ScaleDenom 2 a width of 16 gives 8
  // and a width of 17 gives 9. These fields must be set after jpeg_read_header, which fills in
  // defaults, and before the dimensions are calculated.
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned>(ScaleDenom);
  // Asking for RGB makes grayscale files come out with three bytes a pixel too, which the row loop
  // below counts on.
  cinfo.out_color_space = JCS_RGB;
  jpeg_calc_output_dimensions(&cinfo);
  Out.Width = static_cast<int>(cinfo.output_width);
  Out.Height = static_cast<int>(cinfo.output_height);
  // Measuring returns before the size cap is tested, so a picture that is too large still reports
  // its size and is refused only when its pixels are wanted.
  if (HeaderOnly) {
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  // Larger pictures than the cap, or than a bitmap can be, are refused.
  if (static_cast<int64_t>(Out.Width) * Out.Height > ui::kMaxImagePixels || Out.Width > 32767 || Out.Height > 32767) {
    // No libjpeg call failed here, so code and message are filled in by hand for Raise to use in
    // the same way.
    err.Code = JERR_IMAGE_TOO_BIG;
    std::snprintf(err.Message, sizeof err.Message, "Image of %d x %d pixels is too large", Out.Width, Out.Height);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_start_decompress(&cinfo);
  Out.Pixels.resize(static_cast<std::size_t>(Out.Width) * Out.Height);
  row = static_cast<JSAMPROW>(std::malloc(static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components));
  while (cinfo.output_scanline < cinfo.output_height) {
    // Saved before the read, because jpeg_read_scanlines advances output_scanline.
    JDIMENSION y = cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
    uint32_t* out = &Out.Pixels[static_cast<std::size_t>(y) * Out.Width];
    for (JDIMENSION x = 0; x < cinfo.output_width; ++x) {
      const JSAMPLE* p = row + 3 * x;
      // Packs the bytes R, G, B under an opaque top byte: 255, 128, 0 becomes 0xFFFF8000.
      out[x] = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::free(row);
  return true;
}

// Pixels is borrowed: the image it points into must live until Encode returns.
struct TEncodeArgs {
  const uint32_t* Pixels;
  int Width, Height, Quality;
  bool Gray, Progressive;
};

// On success *outBuf holds a buffer allocated by libjpeg, which the caller releases with free.
bool Encode(const TEncodeArgs& a, unsigned char** outBuf, unsigned long* outSize, TJpegError& err) {
  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&err.Mgr);
  err.Mgr.error_exit = &ErrorExit;
  err.Mgr.emit_message = &SilentMessage;
  JSAMPROW row = nullptr;
  if (setjmp(err.Jump)) {
    std::free(row);
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, outBuf, outSize);
  cinfo.image_width = static_cast<JDIMENSION>(a.Width);
  cinfo.image_height = static_cast<JDIMENSION>(a.Height);
  // The component count and colour space must match how the loop below fills row: one byte a pixel
  // for gray, three for colour.
  cinfo.input_components = a.Gray ? 1 : 3;
  cinfo.in_color_space = a.Gray ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; quality and progression come
  // after, since this call would overwrite them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, a.Quality, TRUE);
  if (a.Progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  row = static_cast<JSAMPROW>(std::malloc(static_cast<std::size_t>(a.Width) * 3));
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint32_t* in = a.Pixels + static_cast<std::size_t>(cinfo.next_scanline) * a.Width;
    for (int x = 0; x < a.Width; ++x) {
      uint32_t c = in[x];
      int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
      if (a.Gray) {
        // The weights add up to 1000 and the 500 rounds to nearest: pure red gives (76245 + 500) /
        // 1000 = 76, and white gives exactly 255, so the result always fits a byte.
        row[x] = static_cast<JSAMPLE>((r * 299 + g * 587 + b * 114 + 500) / 1000);
      } else {
        row[3 * x] = static_cast<JSAMPLE>(r);
        row[3 * x + 1] = static_cast<JSAMPLE>(g);
        row[3 * x + 2] = static_cast<JSAMPLE>(b);
      }
    }
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Only this call flushes the last bytes and stores the final buffer and size for the caller.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::free(row);
  return true;
}

// Relies on the order of the enum: jsFullSize 0 gives 1, jsHalf 2, jsQuarter 4, jsEighth 8.
int Denominator(TJPEGScale s) { return 1 << static_cast<int>(s); }

}  // namespace

TJPEGImage::~TJPEGImage() = default;

// Sets the size as seen at the current scale. On failure it raises before either field changes,
// which LoadFromStream needs to keep the old picture.
void TJPEGImage::ReadHeader() {
  TDecoded d;
  TJpegError err{};
  if (!Decode(FData, Denominator(FScale), true, d, err)) Raise(err);
  FWidth = d.Width;
  FHeight = d.Height;
}

void TJPEGImage::LoadFromStream(TStream& Stream) {
  // Takes everything from the current position to the end, so a JPEG followed by other data in one
  // stream would swallow that data.
  Int64 n = Stream.GetSize() - Stream.GetPosition();
  if (n <= 0 || n > 0x7FFFFFFF) throw EInvalidGraphic("JPEG error #0: empty or oversized data");
  std::vector<uint8_t> data(static_cast<std::size_t>(n));
  Stream.ReadBuffer(data.data(), static_cast<Integer>(n));
  // ReadHeader works on FData, so the new bytes go in first and data holds the old ones; a bad
  // header swaps them back. The old bitmap is dropped only after success. Damage beyond the header
  // shows up later, in DIBNeeded.
  std::swap(FData, data);
  try {
    ReadHeader();
  } catch (...) {
    std::swap(FData, data);
    throw;
  }
  FBitmap.reset();
  Changed(this);
}

void TJPEGImage::SaveToStream(TStream& Stream) {
  // Existing bytes win over the bitmap, so drawing on the bitmap reaches the stream only after
  // Compress. An empty image writes nothing.
  if (FData.empty() && FBitmap) Compress();
  if (!FData.empty()) Stream.WriteBuffer(FData.data(), static_cast<Integer>(FData.size()));
}

// A bitmap in hand decides the size; until there is one, the size read from the header at the
// current scale is used.
Integer TJPEGImage::GetWidth() const { return FBitmap ? FBitmap->GetWidth() : FWidth; }
Integer TJPEGImage::GetHeight() const { return FBitmap ? FBitmap->GetHeight() : FHeight; }
void TJPEGImage::SetWidth(Integer) { throw EInvalidGraphicOperation("Cannot change the size of a JPEG image"); }
void TJPEGImage::SetHeight(Integer) { throw EInvalidGraphicOperation("Cannot change the size of a JPEG image"); }

void TJPEGImage::SetScale(TJPEGScale Value) {
  if (Value == FScale) return;
  FScale = Value;
  // With bytes at hand the bitmap is dropped and decoded again at the new scale when next needed,
  // losing any drawing not yet compressed. A bitmap without bytes is kept, as nothing could
  // restore it.
  if (!FData.empty()) {
    FBitmap.reset();
    ReadHeader();
  }
  Changed(this);
}

// Does nothing when a bitmap exists or there are no bytes. FBitmap is set last, so a failed decode
// leaves it null and the next call tries again.
void TJPEGImage::DIBNeeded() {
  if (FBitmap || FData.empty()) return;
  TDecoded d;
  TJpegError err{};
  if (!Decode(FData, Denominator(FScale), false, d, err)) Raise(err);
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  ui::TDibImage img;
  img.Width = d.Width;
  img.Height = d.Height;
  img.Pixels = std::move(d.Pixels);
  b->FromImage(img);
  FBitmap = std::move(b);
}

TBitmap* TJPEGImage::GetBitmap() {
  DIBNeeded();
  // An empty image gets an empty bitmap so that callers can size it, draw on it and then call
  // Compress. From then on GetEmpty answers false.
  if (!FBitmap) FBitmap = std::make_unique<TBitmap>();
  return FBitmap.get();
}

void TJPEGImage::Compress() {
  // It does not decode first: a loaded image whose bitmap was never asked for keeps its bytes as
  // they are.
  if (!FBitmap || FBitmap->GetEmpty()) return;
  ui::TDibImage img = FBitmap->ToImage();
  TEncodeArgs a{img.Pixels.data(), img.Width, img.Height, std::clamp(CompressionQuality, 1, 100), Grayscale,
                ProgressiveEncoding};
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  TJpegError err{};
  bool ok = Encode(a, &buf, &size, err);
  // The old bytes are replaced only on success, and the buffer is freed before Raise can throw.
  if (ok) FData.assign(buf, buf + size);
  std::free(buf);
  if (!ok) Raise(err);
  FWidth = img.Width;
  FHeight = img.Height;
}

void TJPEGImage::Draw(TCanvas* ACanvas, const TRect& Rect) {
  DIBNeeded();
  if (FBitmap) ACanvas->StretchDraw(Rect, FBitmap.get());
}

void TJPEGImage::Assign(TPersistent* Source) {
  if (Source == this) return;
  if (auto* j = dynamic_cast<TJPEGImage*>(Source)) {
    // Copying the bytes is enough, since this image decodes them itself when needed. The source's
    // bitmap is copied only when it has no bytes to decode from.
    FData = j->FData;
    FWidth = j->FWidth;
    FHeight = j->FHeight;
    FScale = j->FScale;
    CompressionQuality = j->CompressionQuality;
    Grayscale = j->Grayscale;
    FBitmap.reset();
    if (FData.empty() && j->FBitmap) {
      FBitmap = std::make_unique<TBitmap>();
      FBitmap->Assign(j->FBitmap.get());
    }
    Changed(this);
  } else if (auto* b = dynamic_cast<TBitmap*>(Source)) {
    FBitmap = std::make_unique<TBitmap>();
    FBitmap->Assign(b);
    // Cleared first so that bytes of the former picture cannot outlive it if Compress does nothing
    // or raises. The bitmap copy stays, so drawing shows the source's exact pixels, not the coded
    // ones.
    FData.clear();
    Compress();
    Changed(this);
  } else if (!Source) {
    FData.clear();
    FBitmap.reset();
    FWidth = FHeight = 0;
    Changed(this);
  } else {
    TGraphic::Assign(Source);
  }
}

void TJPEGImage::AssignTo(TPersistent* Dest) {
  if (auto* b = dynamic_cast<TBitmap*>(Dest)) {
    // An image without any picture still has no bitmap after this, and null is then passed to
    // Assign.
    DIBNeeded();
    b->Assign(FBitmap.get());
  } else {
    TGraphic::AssignTo(Dest);
  }
}
