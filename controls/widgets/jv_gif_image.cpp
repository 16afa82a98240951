/*
 * Reads, decodes, draws, encodes and writes GIF pictures of one or more frames. Loading parses the
 * bytes into a screen record and frames that keep their LZW data as read; pixel indexes and
 * bitmaps are made on first request and then cached. A frame filled from another picture goes the
 * other way, holding a bitmap and no coded data until saving encodes it. Copied images share the
 * screen record until one needs to change it. A static object registers the classes and the file
 * format at start-up.
 */
#include "controls/widgets/jv_gif_image.h"

#include <algorithm>
#include <cstring>

#include "controls/base/util/unit_versioning.h"
#include "controls/widgets/jv_ani.h"
#include "platform/classes/class_registry.h"
#include "platform/os/resources.h"
#include "platform/rtl/format.h"
#include "platform/rtl/memory_stream.h"

// When set, cut or damaged pixel data only marks the frame as corrupted. A bad header or a cut
// extension block raises either way.
bool GIFLoadCorrupted = false;

namespace {

[[noreturn]] void Fail(const char* Message) { throw EInvalidGraphicOperation(Message); }
constexpr const char* kReadError = "Stream read error";
constexpr const char* kCorrupt = "GIF encoded data is corrupt";
// Codes are at most 12 bits wide, which gives 4096 of them; the decoder's tables have this size.
constexpr int kMaxCodes = 4096;

// Finds the b for which 1 << b equals Count, so 8 colours give 3. Only the powers from 2 to 256
// pass; anything else, 0 and 1 included, raises.
Integer BitsForCount(std::size_t Count) {
  for (Integer b = 1; b <= 8; ++b)
    if (std::size_t{1} << b == Count) return b;
  Fail("Wrong number of colors; must be a power of 2");
}

// Bounds-checked reading of the file in memory.
struct TReaderPos {
  const uint8_t* Data;
  std::size_t Size;
  // A reference to the caller's cursor, so that the image and its frames advance the same
  // position. It must not pass Size, because Need subtracts the two as unsigned numbers.
  std::size_t& Pos;
  void Need(std::size_t N) const {
    // Comparing with what remains, rather than adding N to Pos, cannot overflow for a large N.
    if (N > Size - Pos) Fail(kReadError);
  }
  Byte Byte1() {
    Need(1);
    return Data[Pos++];
  }
  Word Word2() {
    Need(2);
    // Low byte first: 0x2C followed by 0x01 is 300.
    Word w = static_cast<Word>(Data[Pos] | Data[Pos + 1] << 8);
    Pos += 2;
    return w;
  }
  TGIFColorTable Table(std::size_t Count) {
    // One check covers the whole table, 768 bytes for 256 colours, so the loop can read without
    // checking.
    Need(Count * 3);
    TGIFColorTable t(Count);
    for (auto& c : t) {
      c.Red = Data[Pos++];
      c.Green = Data[Pos++];
      c.Blue = Data[Pos++];
    }
    return t;
  }
  // Data sub-blocks up to the empty one; a block claiming more than remains
  // is cut, and Cut tells so.
  std::vector<std::string> SubBlocks(bool& Cut) {
    std::vector<std::string> out;
    Cut = false;
    while (Pos < Size) {
      std::size_t n = Data[Pos++];
      if (n == 0) return out;
      if (n > Size - Pos) {
        n = Size - Pos;
        Cut = true;
      }
      out.emplace_back(reinterpret_cast<const char*>(Data + Pos), n);
      Pos += n;
    }
    Cut = true;  // no terminating block
    return out;
  }
};

void Put(TStream& S, const void* P, std::size_t N) { S.WriteBuffer(P, static_cast<Integer>(N)); }
void PutByte(TStream& S, Byte B) { Put(S, &B, 1); }
void PutWord(TStream& S, Word W) {
  const Byte b[2] = {static_cast<Byte>(W), static_cast<Byte>(W >> 8)};
  Put(S, b, 2);
}
void PutTable(TStream& S, const TGIFColorTable& T) {
  for (const TGIFColor& c : T) {
    const Byte b[3] = {c.Red, c.Green, c.Blue};
    Put(S, b, 3);
  }
}
// Splits the bytes into runs of at most 255, each after its length: 600 bytes go out as 255, 255
// and 90. The closing zero is left to the caller, and empty input writes nothing.
void PutSubBlocks(TStream& S, const std::string& Bytes) {
  for (std::size_t i = 0; i < Bytes.size(); i += 255) {
    const std::size_t n = std::min<std::size_t>(255, Bytes.size() - i);
    PutByte(S, static_cast<Byte>(n));
    Put(S, Bytes.data() + i, n);
  }
}

// TColor keeps red in the lowest byte, so red 0x12, green 0x34, blue 0x56 becomes 0x563412.
TColor ColorOf(const TGIFColor& C) { return static_cast<TColor>(C.Red | C.Green << 8 | C.Blue << 16); }

// The LZW decoder of GIF: variable-length codes, little-endian across the
// sub-blocks, up to 12 bits.
class TLZWDecoder {
 public:
  // Coded is a frame's stored data: the minimum code size, then sub-blocks, each after its length.
  // Corrupt is kept by reference and may be set until Run ends, so the caller's flag must outlive
  // the decoder.
  TLZWDecoder(const std::vector<uint8_t>& Coded, bool Tolerant, bool& Corrupt)
      : FTolerant(Tolerant), FCorrupt(Corrupt) {
    if (Coded.empty()) Fail(kReadError);
    FMinSize = Coded[0];
    if (FMinSize < 2 || FMinSize > 9) {
      if (!FTolerant) Fail("GIF code size not in range 2 to 9");
      FCorrupt = true;
      FMinSize = std::clamp(FMinSize, 2, 9);
    }
    // The sub-blocks as one run of bytes (the stream holds them as read).
    for (std::size_t p = 1; p < Coded.size();) {
      const std::size_t n = Coded[p++];
      if (n == 0) break;
      // A length that claims more than the data holds is cut to what is there; Run then finds out
      // when it lacks bits.
      const std::size_t take = std::min(n, Coded.size() - p);
      FBytes.insert(FBytes.end(), Coded.begin() + static_cast<std::ptrdiff_t>(p),
                    Coded.begin() + static_cast<std::ptrdiff_t>(p + take));
      p += take;
    }
  }
  // The most pixels the data can produce.
  int64_t MaxPixels() const { return static_cast<int64_t>(FBytes.size() * 8 / (FMinSize + 1) + 1) * kMaxCodes; }

  // Writes up to Count pixel indexes through Out; returns how many.
  template <class F>
  int64_t Run(int64_t Count, F Out) {
    // With minimum size 2, clear is 4, end is 5, the first free entry is 6 and codes start 3 bits
    // wide. The codes 4, 1, 6, 5 then give the pixels 1, 1, 1: a literal 1, then entry 6, which is
    // just being defined as 1, 1.
    const int clear = 1 << FMinSize, end = clear + 1;
    int width = FMinSize + 1, next = clear + 2, old = -1;
    uint8_t first = 0;
    int64_t written = 0;
    while (written < Count) {
      int code = Read(width);
      if (code < 0) {
        if (FTolerant) {
          FCorrupt = true;
          break;
        }
        Fail(kReadError);
      }
      // A clear code forgets the learned entries and goes back to the narrowest codes. The old
      // table contents may stay, since a code above next is refused.
      if (code == clear) {
        width = FMinSize + 1;
        next = clear + 2;
        old = -1;
        continue;
      }
      if (code == end) break;
      if (old < 0) {
        if (code > clear) {  // the first code after a clear must be a literal
          if (!Damaged()) break;
          continue;
        }
        first = static_cast<uint8_t>(code);
        Out(first);
        ++written;
        old = code;
        continue;
      }
      const int in = code;
      int sp = 0;
      // No entry exists for this code yet, so its string cannot be built.
      if (code > next || (code == next && next >= kMaxCodes)) {
        if (!Damaged()) break;
        continue;
      }
      // The one undefined code that is allowed: the encoder used an entry at once after making it.
      // Its string is the previous one followed by that string's own first pixel.
      if (code == next) {
        FStack[sp++] = first;
        code = old;
      }
      // Each entry holds its last pixel and the code of the rest, so the string comes out
      // backwards. The stack turns it round when it is written below.
      while (code > clear) {
        if (sp >= kMaxCodes) {
          if (!Damaged()) return written;
          break;
        }
        FStack[sp++] = FSuffix[code];
        code = FPrefix[code];
      }
      first = static_cast<uint8_t>(code);
      FStack[sp++] = first;
      // The new entry is the previous string plus the first pixel of this one. Once entry 7 is
      // made, next is 8 and the following code is read with 4 bits instead of 3. A full table
      // stays as it is until the next clear.
      if (next < kMaxCodes) {
        FPrefix[next] = static_cast<uint16_t>(old);
        FSuffix[next] = first;
        ++next;
        if (next == (1 << width) && width < 12) ++width;
      }
      old = in;
      // The last string may be longer than the room left, so Count is tested for each pixel.
      while (sp > 0 && written < Count) {
        Out(FStack[--sp]);
        ++written;
      }
    }
    return written;
  }
  // The share of the bytes read so far, from 0 to 1, for progress reports. Empty data counts as
  // fully read, which avoids a division by zero.
  double Consumed() const { return FBytes.empty() ? 1.0 : static_cast<double>(FBit / 8) / FBytes.size(); }

 private:
  // A damaged code: raises, or in tolerant mode marks the frame and stops.
  bool Damaged() {
    if (!FTolerant) Fail(kCorrupt);
    FCorrupt = true;
    return false;
  }
  int Read(int Width) {
    // Too few bits left for a whole code; Run takes -1 as the end of cut data.
    if (FBit + static_cast<std::size_t>(Width) > FBytes.size() * 8) return -1;
    int v = 0;
    for (int i = 0; i < Width; ++i, ++FBit)
      if (FBytes[FBit >> 3] >> (FBit & 7) & 1) v |= 1 << i;
    return v;
  }
  bool FTolerant;
  bool& FCorrupt;
  int FMinSize = 2;
  std::vector<uint8_t> FBytes;
  std::size_t FBit = 0;
  uint16_t FPrefix[kMaxCodes] = {};
  uint8_t FSuffix[kMaxCodes] = {};
  // One slot more than there are codes, for the root pixel that is pushed after the loop's own
  // limit.
  uint8_t FStack[kMaxCodes + 1] = {};
};

// The LZW encoder: the string table is found through an open hash of
// 17,777 slots; codes are packed into sub-blocks of 255 bytes.
std::vector<uint8_t> LZWEncode(const std::vector<uint8_t>& Indexes, int Bits) {
  // GIF allows no code size below 2, so a two-colour image is coded as if it had four colours.
  const int minSize = std::max(2, Bits);
  const int clear = 1 << minSize, end = clear + 1;
  constexpr int kSlots = 17777;
  // -1 marks a free slot. At most 4096 entries share 17777 slots, so a probe always meets a free
  // one and ends.
  std::vector<int32_t> keys(kSlots, -1);
  std::vector<int16_t> codes(kSlots, 0);
  std::string bytes;
  uint32_t acc = 0;
  int accBits = 0, width = minSize + 1, next = clear + 2;
  auto emit = [&](int code) {
    // New bits go above those still waiting, and whole bytes leave from the bottom. Fewer than 8
    // bits remain after each call.
    acc |= static_cast<uint32_t>(code) << accBits;
    accBits += width;
    while (accBits >= 8) {
      bytes.push_back(static_cast<char>(acc & 0xFF));
      acc >>= 8;
      accBits -= 8;
    }
  };
  auto reset = [&] {
    std::fill(keys.begin(), keys.end(), -1);
    width = minSize + 1;
    next = clear + 2;
  };
  emit(clear);
  int prefix = -1;
  for (uint8_t k : Indexes) {
    // Keeps the pixel below the clear code, where only literals are valid.
    k &= static_cast<uint8_t>((1 << minSize) - 1);
    if (prefix < 0) {
      prefix = k;
      continue;
    }
    // The prefix code is below 4096 and the pixel takes 8 bits, so a key has at most 20 bits, is
    // never -1 and is unique to the pair.
    const int32_t key = prefix << 8 | k;
    int slot = static_cast<int>((static_cast<uint32_t>(key) * 2654435761u) % kSlots);
    while (keys[slot] != -1 && keys[slot] != key) slot = (slot + 1) % kSlots;
    if (keys[slot] == key) {
      prefix = codes[slot];
      continue;
    }
    emit(prefix);
    if (next < kMaxCodes) {
      keys[slot] = key;
      codes[slot] = static_cast<int16_t>(next++);
      // The decoder makes each entry one code later than this side, so the width grows only when
      // next exceeds the power of two, where the decoder tests for equality.
      if (next > (1 << width) && width < 12) ++width;
    } else {
      // The table is full. The clear code must still go out at the current width, before reset
      // narrows it.
      emit(clear);
      reset();
    }
    prefix = k;
  }
  if (prefix >= 0) {
    emit(prefix);
    // The decoder adds an entry for this last code too, and may widen.
    if (next < kMaxCodes && ++next > (1 << width) && width < 12) ++width;
  }
  emit(end);
  if (accBits > 0) bytes.push_back(static_cast<char>(acc & 0xFF));
  // The result has the same form as a frame's stored data. The pixels 1, 1, 1 with 2 bits give the
  // codes 4, 1, 6, 5, packed as 8C 0B, so the output is 02 02 8C 0B 00.
  std::vector<uint8_t> out{static_cast<uint8_t>(minSize)};
  for (std::size_t i = 0; i < bytes.size(); i += 255) {
    const std::size_t n = std::min<std::size_t>(255, bytes.size() - i);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
               bytes.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  out.push_back(0);
  if (out.size() < 3) Fail("GIF image encoding error");
  return out;
}

}  // namespace

// The logical screen and the global colour table. Copies of an image point to one record, so it
// must be changed through Unique or right after Clear has made a new one.
struct TJvGIFImage::TScreen {
  Word Width = 0, Height = 0;
  Byte Aspect = 0;
  Integer BitsPerPixel = 0;  // of the global table, 0 without one
  Integer ColorResolution = 8;
  TGIFColorTable Global;
  Byte Background = 0;
};

// --------------------------------------------------------------- TExtension

Byte TExtension::Label(TExtensionType Kind) {
  // Indexed by the kind, so the order must be that of TExtensionType.
  static const Byte labels[] = {0xF9, 0x01, 0xFF, 0xFE};
  return labels[Kind];
}

void TExtension::Assign(TPersistent* Source) {
  if (auto* e = dynamic_cast<TExtension*>(Source)) {
    Kind = e->Kind;
    Fixed = e->Fixed;
    Data = e->Data;
  } else {
    TPersistent::Assign(Source);
  }
}

// -------------------------------------------------------------- TJvGIFFrame

TJvGIFFrame::TJvGIFFrame(TJvGIFImage* AOwner) : FOwner(AOwner) {}
TJvGIFFrame::~TJvGIFFrame() = default;

// Parses one image descriptor, starting just after its ',' byte, and leaves Pos behind the pixel
// data. The pixels are not decoded here, so damaged codes show up only when the frame is first
// used. Collected holds the extensions read before this frame and is empty afterwards.
void TJvGIFFrame::Read(const uint8_t* Data, std::size_t Size, std::size_t& Pos, const TGIFColorTable& Global,
                       std::vector<std::unique_ptr<TExtension>>& Collected) {
  TReaderPos r{Data, Size, Pos};
  Left = r.Word2();
  Top = r.Word2();
  FWidth = r.Word2();
  FHeight = r.Word2();
  const Byte packed = r.Byte1();
  Interlaced = packed & 0x40;
  const TJvGIFImage::TScreen* screen = FOwner ? FOwner->FScreen.get() : nullptr;
  // A zero size in the descriptor falls back to that of the screen.
  if (FWidth == 0 && screen) FWidth = screen->Width;
  if (FHeight == 0 && screen) FHeight = screen->Height;
  FLocalTable = packed & 0x80;
  if (FLocalTable) {
    FColors = r.Table(std::size_t{1} << ((packed & 7) + 1));
  } else {
    FColors = Global;
  }
  // Without any table the depth is taken as 8 bits. The count is otherwise a power of two, since
  // both kinds of table are read that way.
  FBitsPerPixel = FColors.empty() ? 8 : BitsForCount(FColors.size());
  // The code size byte and the sub-blocks, kept as read.
  FCoded.clear();
  FCoded.push_back(r.Byte1());
  bool cut = false;
  for (const std::string& b : r.SubBlocks(cut)) {
    FCoded.push_back(static_cast<uint8_t>(b.size()));
    FCoded.insert(FCoded.end(), b.begin(), b.end());
  }
  FCoded.push_back(0);
  if (cut) {
    FCorrupted = true;
    if (!GIFLoadCorrupted) Fail(kReadError);
  }
  // The graphic control may alter a colour of this frame, so it is applied only after FColors is
  // filled.
  FExtensions = std::move(Collected);
  Collected.clear();
  ApplyGraphicControl();
}

void TJvGIFFrame::ApplyGraphicControl() {
  for (const auto& e : FExtensions) {
    // Fixed holds the length byte, the flags, the delay in two bytes and the transparent index,
    // which is why five bytes are needed.
    if (e->Kind != etGraphic || e->Fixed.size() < 5) continue;
    const Byte packed = static_cast<Byte>(e->Fixed[1]);
    const Word delay = static_cast<Word>(static_cast<Byte>(e->Fixed[2]) | static_cast<Byte>(e->Fixed[3]) << 8);
    const Byte index = static_cast<Byte>(e->Fixed[4]);
    DisposalMethod = (packed & 0x1C) >> 2;
    // The file counts in hundredths of a second and DelayTime in milliseconds, so 10 becomes 100
    // and 7000 is capped at 65535. A larger DelayTime already set is kept.
    DelayTime = static_cast<Word>(std::min<uint32_t>(65535, std::max<uint32_t>(delay * 10u, DelayTime)));
    TransparentColor = clNone;
    // An index outside the table is ignored and leaves the frame opaque.
    if ((packed & 1) && index < FColors.size()) {
      // Make the transparent entry unlike every other, so that the colour
      // alone tells transparent pixels. The direction turns only once, so
      // the search ends.
      TGIFColor& t = FColors[index];
      bool down = t.Blue == 255;
      for (int step = 0; step < 512; ++step) {
        bool clash = false;
        for (std::size_t i = 0; i < FColors.size() && !clash; ++i) clash = i != index && FColors[i] == t;
        if (!clash) break;
        if (!down && t.Blue == 255) down = true;
        t.Blue = static_cast<Byte>(down ? t.Blue - 1 : t.Blue + 1);
      }
      TransparentColor = ColorOf(t);
    }
  }
}

// Decodes on first use. This needs coded data: after SetBitmap there is none until
// EncodeFromBitmap has run, and the decoder raises on empty input.
const std::vector<uint8_t>& TJvGIFFrame::GetIndexes() {
  if (!FDecoded) Decode();
  return FIndexes;
}

void TJvGIFFrame::Decode() {
  FIndexes.clear();
  const int64_t pixels = static_cast<int64_t>(FWidth) * FHeight;
  // Starts from the mark that reading left, so a frame cut in the file stays marked even if its
  // codes decode cleanly.
  bool corrupt = FCorrupted;
  TLZWDecoder dec(FCoded, GIFLoadCorrupted, corrupt);
  // Tested before allocating, so a few bytes that claim a huge frame cannot ask for the memory. In
  // tolerant mode the frame becomes 0 by 0 and counts as decoded.
  if (pixels > ui::kMaxImagePixels || pixels > dec.MaxPixels()) {
    if (!GIFLoadCorrupted) Fail(kCorrupt);
    FCorrupted = true;
    FWidth = FHeight = 0;
    FDecoded = true;
    return;
  }
  TJvGIFImage* owner = FOwner;
  if (owner) owner->Progress(owner, psStarting, 0, false, TRect{}, "");
  // Pixels that damaged data never reaches stay at index 0.
  FIndexes.assign(static_cast<std::size_t>(pixels), 0);
  // Interlaced rows come in four passes: every 8th from 0, every 8th from
  // 4, every 4th from 2, every 2nd from 1.
  std::vector<Integer> rows;
  rows.reserve(static_cast<std::size_t>(FHeight));
  if (Interlaced) {
    // For a height of 10 the rows arrive as 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
      for (Integer y = start; y < FHeight; y += step) rows.push_back(y);
  } else {
    for (Integer y = 0; y < FHeight; ++y) rows.push_back(y);
  }
  int64_t n = 0;
  int lastPercent = 0;
  dec.Run(pixels, [&](uint8_t v) {
    const int64_t row = n / std::max<Integer>(1, FWidth), col = n % std::max<Integer>(1, FWidth);
    // The n-th pixel belongs to the n / FWidth-th row received, and rows tells where that row lies
    // in the picture.
    FIndexes[static_cast<std::size_t>(rows[static_cast<std::size_t>(row)] * static_cast<int64_t>(FWidth) + col)] = v;
    ++n;
    // Looks at the progress once per 65536 pixels and reports only when the percentage has
    // changed.
    if (owner && (n & 0xFFFF) == 0) {
      const int pct = static_cast<int>(dec.Consumed() * 100);
      if (pct != lastPercent) owner->Progress(owner, psRunning, static_cast<Byte>(lastPercent = pct), false, TRect{}, "");
    }
  });
  FCorrupted = corrupt;
  FDecoded = true;
  if (owner) owner->Progress(owner, psEnding, 100, false, TRect{}, "");
}

TBitmap* TJvGIFFrame::GetBitmap() {
  if (FBitmap) return FBitmap.get();
  const std::vector<uint8_t>& idx = GetIndexes();
  ui::TDibImage img;
  img.Width = FWidth;
  img.Height = FHeight;
  // Bitmaps come in 1, 4 or 8 bits, so a table of 3 bits uses 4: the indexes 8 to 15 then show as
  // grey, and 17 & 15 shows entry 1.
  img.BitCount = FBitsPerPixel <= 1 ? 1 : FBitsPerPixel <= 4 ? 4 : 8;
  // Entries past the table stay grey; indexes past the depth wrap into it.
  img.Palette.assign(256, RGBQUAD{0x80, 0x80, 0x80, 0x80});
  for (std::size_t i = 0; i < FColors.size(); ++i)
    img.Palette[i] = RGBQUAD{FColors[i].Blue, FColors[i].Green, FColors[i].Red, 0};
  const uint8_t mask = static_cast<uint8_t>((1 << img.BitCount) - 1);
  img.Pixels.resize(idx.size());
  for (std::size_t i = 0; i < idx.size(); ++i) {
    const RGBQUAD& q = img.Palette[idx[i] & mask];
    img.Pixels[i] = 0xFF000000u | static_cast<uint32_t>(q.rgbRed) << 16 | static_cast<uint32_t>(q.rgbGreen) << 8 |
                    q.rgbBlue;
  }
  FBitmap = std::make_unique<TBitmap>();
  FBitmap->FromImage(img);
  // The colour alone marks the transparent pixels, which works because ApplyGraphicControl made it
  // unique in the table.
  if (TransparentColor != clNone) {
    FBitmap->SetTransparentColor(TransparentColor);
    FBitmap->SetTransparent(true);
  }
  return FBitmap.get();
}

// Replaces the picture and drops the coded data and indexes. The empty FCoded is what tells
// SaveToStream to encode this frame; position, delay and extensions stay as they were.
void TJvGIFFrame::SetBitmap(TGraphic* Value) {
  FBitmap = std::make_unique<TBitmap>();
  if (Value && !Value->GetEmpty()) FBitmap->Assign(Value);
  if (auto* b = dynamic_cast<TBitmap*>(Value); b && b->GetTransparent()) TransparentColor = b->GetTransparentColor();
  FWidth = FBitmap->GetWidth();
  FHeight = FBitmap->GetHeight();
  FCoded.clear();
  FIndexes.clear();
  FDecoded = false;
  FCorrupted = false;
}

// Builds the colour table, the indexes and the coded data from FBitmap, which must be set and not
// empty.
void TJvGIFFrame::EncodeFromBitmap() {
  ui::TDibImage img = FBitmap->ToImage();
  // The colours in order of appearance; more than 256 go to the halftone
  // palette by nearest colour.
  std::vector<uint32_t> colours;
  std::vector<uint8_t> idx(img.Pixels.size());
  bool many = false;
  for (std::size_t i = 0; i < img.Pixels.size() && !many; ++i) {
    const uint32_t c = img.Pixels[i] & 0xFFFFFF;
    auto it = std::find(colours.begin(), colours.end(), c);
    if (it == colours.end()) {
      // The 257th colour ends the exact search; the indexes found so far are then replaced by the
      // nearest-colour pass below.
      if (colours.size() == 256) many = true;
      else colours.push_back(c);
      it = colours.end() - 1;
    }
    idx[i] = static_cast<uint8_t>(it - colours.begin());
  }
  if (many) {
    const std::vector<RGBQUAD> pal = ui::StandardPalette(8);
    colours.clear();
    for (const RGBQUAD& q : pal)
      colours.push_back(static_cast<uint32_t>(q.rgbRed) << 16 | static_cast<uint32_t>(q.rgbGreen) << 8 | q.rgbBlue);
    for (std::size_t i = 0; i < img.Pixels.size(); ++i)
      idx[i] = static_cast<uint8_t>(ui::NearestPaletteIndex(pal, img.Pixels[i] & 0xFFFFFF));
  }
  // The smallest table that holds the colours, at least 2 entries: 5 colours need 3 bits and 8
  // entries, of which the last 3 stay black.
  Integer bits = 1;
  while ((std::size_t{1} << bits) < colours.size()) ++bits;
  FColors.assign(std::size_t{1} << bits, TGIFColor{});
  for (std::size_t i = 0; i < colours.size(); ++i)
    FColors[i] = TGIFColor{static_cast<Byte>(colours[i] >> 16), static_cast<Byte>(colours[i] >> 8),
                           static_cast<Byte>(colours[i])};
  FBitsPerPixel = bits;
  FLocalTable = true;
  Interlaced = false;
  FCoded = LZWEncode(idx, bits);
  FIndexes = std::move(idx);
  FDecoded = true;
  // A graphic control extension for the delay, transparency and disposal.
  int transparent = -1;
  if (TransparentColor != clNone) {
    const uint32_t rgb = ColorToRGB(TransparentColor);
    const TGIFColor t{static_cast<Byte>(rgb), static_cast<Byte>(rgb >> 8), static_cast<Byte>(rgb >> 16)};
    for (std::size_t i = 0; i < FColors.size(); ++i)
      if (FColors[i] == t && transparent < 0) transparent = static_cast<int>(i);
  }
  // A frame that already carries a graphic control keeps it, so no second one is written.
  const bool hasControl = std::any_of(FExtensions.begin(), FExtensions.end(),
                                      [](const auto& e) { return e->Kind == etGraphic; });
  if (!hasControl && (DelayTime || transparent >= 0 || DisposalMethod)) {
    auto e = std::make_unique<TExtension>();
    e->Kind = etGraphic;
    // Back to hundredths of a second, rounded down: 105 milliseconds are stored as 10 and read
    // again as 100.
    const Word d = static_cast<Word>(DelayTime / 10);
    e->Fixed = std::string{4, static_cast<char>((DisposalMethod & 7) << 2 | (transparent >= 0 ? 1 : 0)),
                           static_cast<char>(d & 0xFF), static_cast<char>(d >> 8),
                           static_cast<char>(transparent >= 0 ? transparent : 0), 0};
    e->Fixed.pop_back();  // the terminator is written by the writer
    FExtensions.push_back(std::move(e));
  }
}

// Writes the extensions first, since they apply to the image that follows. Fixed already starts
// with its length byte, except for a comment, where it is empty and the sub-blocks follow the
// label directly.
void TJvGIFFrame::Write(TStream& S) {
  for (const auto& e : FExtensions) {
    PutByte(S, 0x21);
    PutByte(S, TExtension::Label(e->Kind));
    Put(S, e->Fixed.data(), e->Fixed.size());
    for (const std::string& d : e->Data) PutSubBlocks(S, d);
    PutByte(S, 0);
  }
  PutByte(S, 0x2C);
  PutWord(S, static_cast<Word>(Left));
  PutWord(S, static_cast<Word>(Top));
  PutWord(S, static_cast<Word>(FWidth));
  PutWord(S, static_cast<Word>(FHeight));
  // The colours always go out as a local table, even when they came from the global one, so a
  // transparent entry changed on loading stays with its frame.
  const bool table = !FColors.empty();
  PutByte(S, static_cast<Byte>((table ? 0x80 : 0) | (Interlaced ? 0x40 : 0) | (table ? FBitsPerPixel - 1 : 0)));
  if (table) PutTable(S, FColors);
  Put(S, FCoded.data(), FCoded.size());
}

// Copies the content but not FOwner, so the copy goes on belonging to its own image. The GIF image
// must be tested before TGraphic, which it also is, or its current frame would be taken as a plain
// picture.
void TJvGIFFrame::Assign(TPersistent* Source) {
  if (auto* f = dynamic_cast<TJvGIFFrame*>(Source)) {
    if (f == this) return;
    Left = f->Left;
    Top = f->Top;
    FWidth = f->FWidth;
    FHeight = f->FHeight;
    Interlaced = f->Interlaced;
    FCorrupted = f->FCorrupted;
    FLocalTable = f->FLocalTable;
    TransparentColor = f->TransparentColor;
    DelayTime = f->DelayTime;
    DisposalMethod = f->DisposalMethod;
    FColors = f->FColors;
    FBitsPerPixel = f->FBitsPerPixel;
    FCoded = f->FCoded;
    FIndexes = f->FIndexes;
    FDecoded = f->FDecoded;
    FBitmap.reset();
    if (f->FBitmap) {
      FBitmap = std::make_unique<TBitmap>();
      FBitmap->Assign(f->FBitmap.get());
    }
    FExtensions.clear();
    for (const auto& e : f->FExtensions) {
      FExtensions.push_back(std::make_unique<TExtension>());
      FExtensions.back()->Assign(e.get());
    }
  } else if (auto* g = dynamic_cast<TJvGIFImage*>(Source)) {
    // An image without a current frame is read from frame 0; an empty image gives no frame and
    // changes nothing here.
    TJvGIFFrame* src = g->GetFrame(std::max<Integer>(0, g->GetFrameIndex()));
    if (src) Assign(src);
  } else if (auto* gr = dynamic_cast<TGraphic*>(Source)) {
    SetBitmap(gr);
  } else {
    TPersistent::Assign(Source);
  }
}

void TJvGIFFrame::AssignTo(TPersistent* Dest) {
  if (auto* g = dynamic_cast<TGraphic*>(Dest)) {
    g->Assign(GetBitmap());
    if (auto* b = dynamic_cast<TBitmap*>(Dest); b && TransparentColor != clNone) {
      // The colour is matched to what the target's device can show, since its pixels may have been
      // converted on assignment.
      b->SetTransparentColor(static_cast<TColor>(GetNearestColor(b->GetCanvas()->GetHandle(), ColorToRGB(TransparentColor))));
      b->SetTransparent(true);
    }
    return;
  }
  TPersistent::AssignTo(Dest);
}

// -------------------------------------------------------------- TJvGIFImage

TJvGIFImage::TJvGIFImage() : FScreen(std::make_shared<TScreen>()) {}
TJvGIFImage::~TJvGIFImage() = default;

// Gives this image a record of its own before a change, so that images sharing the old one do not
// see it.
TJvGIFImage::TScreen& TJvGIFImage::Unique() {
  if (FScreen.use_count() > 1) FScreen = std::make_shared<TScreen>(*FScreen);
  return *FScreen;
}

const TGIFColorTable& TJvGIFImage::GetGlobalColors() const { return FScreen->Global; }

Word TJvGIFImage::ClipboardFormat() {
  static const Word format = RegisterClipboardFormat("GIF Image");
  return format;
}

void TJvGIFImage::Clear() {
  FFrames.clear();
  FFrameIndex = -1;
  // A new record instead of a reset one: copies that share the old record must keep their size and
  // colours.
  FScreen = std::make_shared<TScreen>();
  Looping = false;
  FRepeatCount = 0;
  FBackgroundColor = clNone;
  Comment.clear();
}

TJvGIFFrame* TJvGIFImage::GetFrame(Integer Index) const {
  return Index >= 0 && Index < GetCount() ? FFrames[static_cast<std::size_t>(Index)].get() : nullptr;
}

void TJvGIFImage::SetFrameIndex(Integer Value) {
  // An index out of range is ignored, and setting the same one again sends no change.
  if (Value < 0 || Value >= GetCount() || Value == FFrameIndex) return;
  FFrameIndex = Value;
  Changed(this);
}

void TJvGIFImage::SetRepeatCount(Word Value) { FRepeatCount = std::min<Word>(Value, 30000); }

Integer TJvGIFImage::GetWidth() const { return FScreen->Width; }
Integer TJvGIFImage::GetHeight() const { return FScreen->Height; }
void TJvGIFImage::SetWidth(Integer) { throw EInvalidGraphicOperation("Cannot change the Size of a GIF image"); }
void TJvGIFImage::SetHeight(Integer) { throw EInvalidGraphicOperation("Cannot change the Size of a GIF image"); }

bool TJvGIFImage::GetTransparent() const {
  const TJvGIFFrame* f = GetFrame(FFrameIndex);
  return f && f->TransparentColor != clNone;
}

// Compares the identity of the shared record, not the pixels. An assigned copy is equal until
// either side gets its own record, while two loads of the same file are not.
bool TJvGIFImage::Equals(TGraphic* Graphic) {
  auto* g = dynamic_cast<TJvGIFImage*>(Graphic);
  return g && g->FScreen == FScreen;
}

// Reads from the current position to the end of the stream. The old content is cleared before the
// first check, so a failed load does not bring it back.
void TJvGIFImage::LoadFromStream(TStream& Stream) {
  std::vector<uint8_t> data(static_cast<std::size_t>(std::max<int64_t>(0, Stream.GetSize() - Stream.GetPosition())));
  if (!data.empty()) Stream.ReadBuffer(data.data(), static_cast<Integer>(data.size()));
  const uint8_t* d = data.data();
  const std::size_t size = data.size();
  std::size_t pos = 0;
  TReaderPos r{d, size, pos};
  Clear();
  r.Need(6);
  auto lower = [&](std::size_t i) { return static_cast<char>(std::tolower(d[i])); };
  if (lower(0) != 'g' || lower(1) != 'i' || lower(2) != 'f' || d[3] != '8' || (d[4] != '7' && d[4] != '9') ||
      lower(5) != 'a')
    Fail("Unknown GIF version");
  Version = d[4] == '7' ? gv87a : gv89a;
  pos = 6;
  TScreen& s = *FScreen;
  s.Width = r.Word2();
  s.Height = r.Word2();
  const Byte packed = r.Byte1();
  s.Background = r.Byte1();
  s.Aspect = r.Byte1();
  s.ColorResolution = ((packed >> 4) & 7) + 1;
  if (packed & 0x80) {
    s.Global = r.Table(std::size_t{1} << ((packed & 7) + 1));
    s.BitsPerPixel = (packed & 7) + 1;
    // A background index outside the table leaves the background colour unset.
    if (s.Background < s.Global.size()) FBackgroundColor = ColorOf(s.Global[s.Background]);
  }
  // Skips stray zero bytes before a block and reports the end of the data as ';', so a file
  // without a trailer still ends normally.
  auto introducer = [&]() -> Byte {
    while (pos < size && d[pos] == 0) ++pos;
    return pos < size ? d[pos++] : ';';
  };
  std::vector<std::unique_ptr<TExtension>> collected;
  Byte intro = introducer();
  while (intro != 0 && intro != ';' && pos < size) {
    while (intro == '!') {
      const Byte label = r.Byte1();
      auto e = std::make_unique<TExtension>();
      std::size_t fixed = 0;
      switch (label) {
        case 0xF9: e->Kind = etGraphic; fixed = 6; break;
        case 0x01: e->Kind = etPlainText; fixed = 13; break;
        case 0xFF: e->Kind = etApplication; fixed = 12; break;
        case 0xFE: e->Kind = etComment; fixed = 0; break;
        default: throw EInvalidGraphicOperation(Format("Unrecognized extension block: %.2x", {Integer{label}}));
      }
      // The fixed part includes the length byte: 1 + 12 for plain text, 1 + 11 for an application
      // block, and 1 + 4 + 1 with the terminator for a graphic control.
      r.Need(fixed);
      e->Fixed.assign(reinterpret_cast<const char*>(d + pos), fixed);
      pos += fixed;
      // The sixth fixed byte of a graphic control block is its terminator;
      // a block of another length goes on as sub-blocks from there.
      bool cut = false;
      if (e->Kind == etGraphic) {
        if (e->Fixed[5] != 0) {
          --pos;
          e->Data = r.SubBlocks(cut);
        }
        e->Fixed.resize(5);
      } else {
        e->Data = r.SubBlocks(cut);
      }
      if (cut) Fail(kReadError);
      if (e->Kind == etPlainText) {
        // Plain text is not kept, and the extensions waiting before it belonged to it, so they go
        // too.
        collected.clear();
      } else if (e->Kind == etApplication) {
        // Only the loop count is taken from application blocks. The sub-block 1, 5, 0 sets a
        // repeat count of 5; the block itself is dropped and made anew on saving.
        const std::string id = e->Fixed.substr(1, 11);
        if ((id == "NETSCAPE2.0" || id == "ANIMEXTS1.0") && !e->Data.empty() && e->Data[0].size() >= 3 &&
            e->Data[0][0] == 1) {
          Looping = true;
          SetRepeatCount(static_cast<Word>(static_cast<Byte>(e->Data[0][1]) | static_cast<Byte>(e->Data[0][2]) << 8));
        }
      } else {
        collected.push_back(std::move(e));
      }
      intro = introducer();
    }
    if (intro != ',') {
      if (Comment.empty()) {
        // Extensions followed by no frame end up here. Their comments become the image's Comment,
        // with an empty line between two blocks; a comment before a frame stays with that frame.
        for (const auto& e : collected) {
          if (e->Kind != etComment) continue;
          if (!Comment.empty()) Comment.emplace_back();
          for (const std::string& line : e->Data) Comment.push_back(line);
        }
      }
      collected.clear();
      if (intro != 0 && intro != ';') Fail(kReadError);
      break;
    }
    auto frame = std::make_unique<TJvGIFFrame>(this);
    frame->Read(d, size, pos, s.Global, collected);
    FFrames.push_back(std::move(frame));
    intro = introducer();
    // An unexpected byte after a complete frame ends the loading quietly and keeps the frames read
    // so far.
    if (intro != '!' && intro != ',' && intro != ';') break;
  }
  if (!FFrames.empty()) FFrameIndex = 0;
  Changed(this);
}

void TJvGIFImage::SaveToStream(TStream& Stream) {
  if (FFrames.empty()) throw EInvalidGraphicOperation("No GIF Data to write");
  // Frames made from pictures are encoded first; the screen grows to hold
  // every frame.
  Word w = FScreen->Width, h = FScreen->Height;
  for (auto& f : FFrames) {
    // Empty coded data marks a frame made from a picture. Loaded frames skip this and go out with
    // the bytes they were read with.
    if (f->FCoded.empty()) {
      if (!f->FBitmap || f->FBitmap->GetEmpty()) throw EInvalidGraphicOperation("GIF image encoding error");
      f->EncodeFromBitmap();
    }
    w = static_cast<Word>(std::min<Integer>(65535, std::max<Integer>(w, f->Left + f->FWidth)));
    h = static_cast<Word>(std::min<Integer>(65535, std::max<Integer>(h, f->Top + f->FHeight)));
  }
  // Only a real change of size asks for an own record, so saving a copy normally leaves it shared.
  if (w != FScreen->Width || h != FScreen->Height) {
    TScreen& s = Unique();
    s.Width = w;
    s.Height = h;
  }
  // The file is built in memory first, so a failure on the way writes nothing to Stream.
  TMemoryStream m;
  const TScreen& s = *FScreen;
  Put(m, Version == gv87a ? "GIF87a" : "GIF89a", 6);
  PutWord(m, s.Width);
  PutWord(m, s.Height);
  const bool global = !s.Global.empty();
  PutByte(m, static_cast<Byte>((global ? 0x80 : 0) | ((s.ColorResolution - 1) & 7) << 4 |
                               (global ? (s.BitsPerPixel - 1) & 7 : 0)));
  PutByte(m, s.Background);
  PutByte(m, s.Aspect);
  if (global) PutTable(m, s.Global);
  // The loop block is written only when there is more than one frame to repeat. Its count goes out
  // low byte first, as LoadFromStream reads it.
  if (Looping && FFrames.size() > 1) {
    PutByte(m, 0x21);
    PutByte(m, 0xFF);
    PutByte(m, 11);
    Put(m, "NETSCAPE2.0", 11);
    const Byte sub[] = {3, 1, static_cast<Byte>(FRepeatCount), static_cast<Byte>(FRepeatCount >> 8), 0};
    Put(m, sub, sizeof sub);
  }
  for (auto& f : FFrames) f->Write(m);
  if (!Comment.empty()) {
    PutByte(m, 0x21);
    PutByte(m, 0xFE);
    // Empty separator lines leave no trace in the file, because a zero length would end the
    // comment block.
    for (const std::string& line : Comment)
      if (!line.empty()) PutSubBlocks(m, line);
    PutByte(m, 0);
  }
  PutByte(m, ';');
  Stream.WriteBuffer(m.Memory(), static_cast<Integer>(m.GetSize()));
}

// The clipboard data is a complete GIF file, so both directions go through the stream methods.
void TJvGIFImage::SaveToClipboardFormat(Word& AFormat, std::vector<uint8_t>& AData, HPALETTE& APalette) {
  TMemoryStream m;
  SaveToStream(m);
  const auto* p = static_cast<const uint8_t*>(m.Memory());
  AData.assign(p, p + m.GetSize());
  AFormat = ClipboardFormat();
  APalette = 0;
}

void TJvGIFImage::LoadFromClipboardFormat(Word AFormat, const std::vector<uint8_t>& AData, HPALETTE) {
  if (AFormat != ClipboardFormat()) throw EInvalidGraphic("Unsupported clipboard format");
  TMemoryStream m;
  if (!AData.empty()) m.WriteBuffer(AData.data(), static_cast<Integer>(AData.size()));
  m.SetPosition(0);
  LoadFromStream(m);
}

// Appends the picture as a new frame and returns its index. The screen grows to hold it and never
// shrinks: adding 50 by 80 to a screen of 100 by 60 gives 100 by 80.
Integer TJvGIFImage::AddFrame(TGraphic* Value) {
  auto f = std::make_unique<TJvGIFFrame>(this);
  f->Assign(Value);
  FFrames.push_back(std::move(f));
  if (FFrameIndex < 0) FFrameIndex = 0;
  TScreen& s = Unique();
  const TJvGIFFrame* last = FFrames.back().get();
  s.Width = static_cast<Word>(std::min<Integer>(65535, std::max<Integer>(s.Width, last->Left + last->FWidth)));
  s.Height = static_cast<Word>(std::min<Integer>(65535, std::max<Integer>(s.Height, last->Top + last->FHeight)));
  Changed(this);
  return GetCount() - 1;
}

void TJvGIFImage::Assign(TPersistent* Source) {
  if (!Source) {
    Clear();
    Changed(this);
  } else if (auto* g = dynamic_cast<TJvGIFImage*>(Source)) {
    if (g == this) return;
    FFrames.clear();
    // Shared, not copied, which is also what makes Equals true for the two images.
    FScreen = g->FScreen;
    Version = g->Version;
    Looping = g->Looping;
    FRepeatCount = g->FRepeatCount;
    FBackgroundColor = g->FBackgroundColor;
    Comment = g->Comment;
    for (const auto& f : g->FFrames) {
      FFrames.push_back(std::make_unique<TJvGIFFrame>(this));
      FFrames.back()->Assign(f.get());
    }
    FFrameIndex = g->FFrameIndex;
    Changed(this);
  } else if (auto* f = dynamic_cast<TJvGIFFrame*>(Source)) {
    Clear();
    if (f->FOwner) {
      // A copy of the record, not a share: this image holds one frame, so Equals must not take it
      // for the frame's owner.
      FScreen = std::make_shared<TScreen>(*f->FOwner->FScreen);
    }
    FFrames.push_back(std::make_unique<TJvGIFFrame>(this));
    FFrames.back()->Assign(f);
    FFrameIndex = 0;
    Changed(this);
  } else if (auto* b = dynamic_cast<TBitmap*>(Source)) {
    Clear();
    AddFrame(b);
  } else if (auto* a = dynamic_cast<TJvAni*>(Source)) {
    // Each step becomes a frame with its own icon (the step's frame, so
    // that a sequence longer than the frame list stays in range).
    Clear();
    for (Integer i = 0; i < a->StepCount(); ++i) {
      TJvIconFrame* step = a->GetStep(i);
      if (!step || !step->GetIcon()) continue;
      const uint32_t rate = step->Rate;
      // Steps without an icon are skipped, so the delay is set through the index AddFrame returns
      // and not through i.
      const Integer index = AddFrame(step->GetIcon());
      GetFrame(index)->DelayTime = static_cast<Word>(std::min<uint32_t>(65535, ui::CursorRateToMs(rate)));
    }
    Changed(this);
  } else {
    TGraphic::Assign(Source);
  }
}

void TJvGIFImage::Draw(TCanvas* ACanvas, const TRect& Rect) {
  TJvGIFFrame* f = GetFrame(FFrameIndex);
  if (!f) return;
  TBitmap* b = f->GetBitmap();
  if (b->GetEmpty()) return;
  // Set again on each draw, because the bitmap is cached while the image's own transparency
  // setting can change. Both that setting and a transparent colour in the frame are needed.
  b->SetTransparent(GetTransparent() && TGraphic::GetTransparent());
  ACanvas->StretchDraw(Rect, b);
}

namespace {

// Registers while static objects are constructed and takes the graphic class back when they are
// destroyed.
struct TGIFModule {
  TGIFModule() { RegisterJvGIFImage(); }
  ~TGIFModule() { UnregisterJvGIFImage(); }
} gGIFModule;

}  // namespace

// Runs its steps once, however many units call it. The flag stays set after UnregisterJvGIFImage,
// so a later call does nothing.
void RegisterJvGIFImage() {
  static bool done = false;
  if (done) return;
  done = true;
  // No registered name is given for this unit: it goes under its own file.
  // Kept here, not at namespace scope, since another unit's start-up may
  // call this first.
  static const TUnitVersionInfo unit = util::OwnUnitVersion("jv_gif_image.cpp");
  RegisterUnitVersion(HInstance, unit);
  RegisterClasses({TJvGIFFrame::StaticClass(), TJvGIFImage::StaticClass()});
  TPicture::RegisterFileFormat("gif", "CompuServe GIF Image", TJvGIFImage::StaticClass());
  TPicture::RegisterClipboardFormat(TJvGIFImage::ClipboardFormat(), TJvGIFImage::StaticClass());
  TPicture::RegisterSignature(TJvGIFImage::StaticClass(), {{0, "GIF"}});
}

void UnregisterJvGIFImage() { TPicture::UnregisterGraphicClass(TJvGIFImage::StaticClass()); }
