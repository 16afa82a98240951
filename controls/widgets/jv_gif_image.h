#pragma once
// `TJvGIFImage`: a graphic that reads and writes GIF files (87a and 89a)
// with all their frames, and `TJvGIFFrame`, one image of it.
//
// A frame keeps its coded data exactly as read (the LZW code size byte and
// the data sub-blocks) and decodes it on first use into a bitmap; frames
// made from bitmaps are encoded when the image is written. Graphic-control
// and comment extensions that precede an image are kept with its frame and
// written back; plain-text extensions are dropped; a NETSCAPE2.0 or
// ANIMEXTS1.0 application extension sets the loop count (at most 30000).
//
// Reading is bounded by the input: every block length is checked against
// the data that remain, a frame's pixels must be producible from its coded
// data (an LZW code yields at most 4,096 pixels) and stay within the
// pictures' cap (ui::kMaxImagePixels), and a decoded string never exceeds
// 4,096 codes. Failures raise EInvalidGraphicOperation with the texts
// below; GIFLoadCorrupted (off by default) accepts damaged frames instead,
// marked Corrupted.
//
// Images share their screen data when assigned (Equals tells so); a change
// of it copies it first. Not thread-safe: one thread at a time.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/bitmap.h"

class TJvGIFImage;

// Accepts frames with damaged coded data instead of raising (process-wide).
extern bool GIFLoadCorrupted;

VELTO_ENUM(TGIFVersion, uint8_t, gv87a, gv89a)
VELTO_ENUM(TExtensionType, uint8_t, etGraphic, etPlainText, etApplication, etComment)

struct TGIFColor {
  Byte Red = 0, Green = 0, Blue = 0;
  bool operator==(const TGIFColor&) const = default;
};
using TGIFColorTable = std::vector<TGIFColor>;

// One extension block: its fixed bytes (the block-size byte included) and
// its data sub-blocks.
class TExtension : public TPersistent {
  VELTO_CLASS(TExtension, TPersistent)
 public:
  TExtensionType Kind = etGraphic;
  std::string Fixed;
  std::vector<std::string> Data;
  void Assign(TPersistent* Source) override;
  static Byte Label(TExtensionType Kind);
};

class TJvGIFFrame : public TPersistent {
  VELTO_CLASS(TJvGIFFrame, TPersistent)
 public:
  explicit TJvGIFFrame(TJvGIFImage* AOwner = nullptr);
  ~TJvGIFFrame() override;

  Integer Left = 0, Top = 0;
  Integer GetWidth() const { return FWidth; }
  Integer GetHeight() const { return FHeight; }
  bool Interlaced = false;
  bool GetCorrupted() const { return FCorrupted; }
  TColor TransparentColor = clNone;
  Word DelayTime = 0;  // milliseconds
  Byte DisposalMethod = 0;
  const TGIFColorTable& GetColors() const { return FColors; }
  Integer GetBitsPerPixel() const { return FBitsPerPixel; }
  const std::vector<uint8_t>& GetCodedData() const { return FCoded; }
  const std::vector<std::unique_ptr<TExtension>>& GetExtensions() const { return FExtensions; }
  // The frame's pixels, decoded on first use; raises for damaged data.
  TBitmap* GetBitmap();
  // Takes a picture: the frame is encoded again when the image is written.
  void SetBitmap(TGraphic* Value);
  // The colour-table indexes of the pixels (decoded on first use), top-down.
  const std::vector<uint8_t>& GetIndexes();

  void Assign(TPersistent* Source) override;

 protected:
  void AssignTo(TPersistent* Dest) override;

 private:
  friend class TJvGIFImage;
  void Read(const uint8_t* Data, std::size_t Size, std::size_t& Pos, const TGIFColorTable& Global,
            std::vector<std::unique_ptr<TExtension>>& Collected);
  void Decode();
  void EncodeFromBitmap();
  void Write(TStream& S);
  void ApplyGraphicControl();

  TJvGIFImage* FOwner;
  Integer FWidth = 0, FHeight = 0;
  bool FCorrupted = false;
  bool FLocalTable = false;
  TGIFColorTable FColors;
  Integer FBitsPerPixel = 8;
  std::vector<uint8_t> FCoded;
  std::vector<uint8_t> FIndexes;
  bool FDecoded = false;
  std::unique_ptr<TBitmap> FBitmap;
  std::vector<std::unique_ptr<TExtension>> FExtensions;
};

class TJvGIFImage : public TGraphic {
  VELTO_CLASS(TJvGIFImage, TGraphic)
 public:
  TJvGIFImage();
  ~TJvGIFImage() override;

  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  void LoadFromClipboardFormat(Word AFormat, const std::vector<uint8_t>& AData, HPALETTE APalette) override;
  void SaveToClipboardFormat(Word& AFormat, std::vector<uint8_t>& AData, HPALETTE& APalette) override;
  void Assign(TPersistent* Source) override;
  bool Equals(TGraphic* Graphic) override;
  void Draw(TCanvas* ACanvas, const TRect& Rect) override;
  bool GetEmpty() const override { return FFrames.empty(); }
  bool GetTransparent() const override;
  Integer GetWidth() const override;
  Integer GetHeight() const override;
  // Raise "Cannot change the Size of a GIF image".
  void SetWidth(Integer Value) override;
  void SetHeight(Integer Value) override;

  Integer AddFrame(TGraphic* Value);
  void Clear();
  Integer GetCount() const { return static_cast<Integer>(FFrames.size()); }
  TJvGIFFrame* GetFrame(Integer Index) const;
  Integer GetFrameIndex() const { return FFrameIndex; }
  void SetFrameIndex(Integer Value);
  TGIFVersion Version = gv89a;
  bool Looping = false;
  Word GetRepeatCount() const { return FRepeatCount; }
  void SetRepeatCount(Word Value);
  TColor GetBackgroundColor() const { return FBackgroundColor; }
  const TGIFColorTable& GetGlobalColors() const;
  std::vector<std::string> Comment;

  // The clipboard format "GIF Image".
  static Word ClipboardFormat();

 private:
  friend class TJvGIFFrame;
  struct TScreen;
  TScreen& Unique();
  std::shared_ptr<TScreen> FScreen;
  std::vector<std::unique_ptr<TJvGIFFrame>> FFrames;
  Integer FFrameIndex = -1;
  Word FRepeatCount = 0;
  TColor FBackgroundColor = clNone;
};

// Registers the GIF classes for streaming and with the picture class
// ("gif", "CompuServe GIF Image", the "GIF Image" clipboard format).
void RegisterJvGIFImage();
void UnregisterJvGIFImage();
