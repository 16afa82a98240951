/*
 * Checks the text helpers and the bitmap helpers against results worked out separately in the
 * tests. Text measuring and drawing go to a recording DC with fixed character sizes, so widths and
 * positions can be calculated by hand. The bitmap tests paint a small pattern from a colour
 * function, convert it to a BMP stream and decode the bytes again with a reader written here. The
 * same colour function then serves as the reference for the decoded pixels.
 */
#include "controls/base/jv_text_helpers.h"

#include <gtest/gtest.h>

#include "controls/base/jv_bitmap_helpers.h"
#include "platform/ui/forms.h"
#include "platform/ui/recording_dc.h"

namespace {

TEST(TextHelpers, ExtractWord) {
  const TSysCharSet comma{','};
  struct Case {
    Integer N;
    const char* S;
    const char* Word;
  } cases[] = {{1, "a,,b", "a"}, {2, "a,,b", "b"}, {3, "a,,b", ""}, {1, ",,x,", "x"}, {0, "a", ""}, {1, "", ""}};
  for (const Case& c : cases) EXPECT_EQ(ExtractWord(c.N, c.S, comma), c.Word) << c.N << " of " << c.S;
  EXPECT_EQ(ExtractWord(2, "one two\tthree", TSysCharSet{' ', '\t'}), "two");
}

TEST(TextHelpers, TextStartsWithIgnoresCase) {
  // Windows-1250: \x8E Ž, \x9E ž, \x9D ť, \x8D Ť.
  EXPECT_TRUE(TextStartsWith("\x8Elu\x9Dou\x9Ak\xFD", "\x9ELU\x8D"));
  EXPECT_TRUE(TextStartsWith("abc", ""));
  EXPECT_FALSE(TextStartsWith("ab", "abc"));
  EXPECT_FALSE(TextStartsWith("abc", "abd"));
}

TEST(TextHelpers, MinimizeTextOnTheRecordingMetrics) {
  ui::TRecordingDC rec;  // 6 pixels a character with the default font
  TCanvas canvas;
  canvas.SetHandle(rec.Handle());
  // Six characters of 6 pixels fill the 36 exactly, so a text as wide as the limit counts as
  // fitting. In the next case eight need 48, and three letters plus three dots bring it back to
  // 36. A limit of 5 is less than one character, which leaves the dots alone.
  EXPECT_EQ(MinimizeText("abcdef", &canvas, 36), "abcdef");
  EXPECT_EQ(MinimizeText("abcdefgh", &canvas, 36), "abc...");
  EXPECT_EQ(MinimizeText("abcdefgh", &canvas, 5), "...");
  canvas.SetHandle(0);
}

TEST(TextHelpers, MemoryHelpers) {
  void* p = AllocMemo(10);
  ASSERT_NE(p, nullptr);
  const char zeros[10] = {};
  EXPECT_TRUE(MemoryBlocksEqual(p, zeros, 10));
  // A change in the last byte alone makes the ten-byte comparison fail while the nine-byte one
  // still succeeds, which shows that Count is respected exactly.
  static_cast<char*>(p)[9] = 1;
  EXPECT_FALSE(MemoryBlocksEqual(p, zeros, 10));
  EXPECT_TRUE(MemoryBlocksEqual(p, zeros, 9));
  EXPECT_EQ(OffsetPointer(p, 3), static_cast<char*>(p) + 3);
  FreeMemo(p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(AllocMemo(0), nullptr);
}

TEST(TextHelpers, DrawTextDropsModifyString) {
  ui::TRecordingDC rec;
  TRect r = Rect(0, 0, 100, 20);
  DrawTextHandle(rec.Handle(), "abc", -1, r, DT_MODIFYSTRING | DT_CENTER);
  auto calls = rec.CallsOf("DrawText");
  ASSERT_EQ(calls.size(), 1u);
  // The exact comparison shows two things: DT_MODIFYSTRING is gone, and the caller's other flag
  // has come through unchanged.
  EXPECT_EQ(calls[0].Flags, DT_CENTER);
}

TEST(TextHelpers, DefaultSection) {
  TForm* form = new TForm(nullptr, 0);
  form->SetName("Form1");
  auto* panel = new TCustomControl(form);
  panel->SetName("Panel1");
  panel->SetParent(form);
  auto* inner = new TCustomControl(form);
  inner->SetName("Inner");
  auto* comp = new TComponent(form);
  comp->SetName("Store");
  EXPECT_EQ(GetDefaultSection(nullptr), "");
  EXPECT_EQ(GetDefaultSection(form), "TForm");
  EXPECT_EQ(GetDefaultSection(panel), "TFormPanel1");
  inner->SetParent(panel);
  // The direct parent is the panel, yet the section uses the form's class name, since the parent
  // chain is followed up to the form.
  EXPECT_EQ(GetDefaultSection(inner), "TFormInner");
  EXPECT_EQ(GetDefaultSection(comp), "TForm.Store");
  TCustomControl loose(nullptr);
  loose.SetName("Loose");
  TCustomControl holder(nullptr);
  holder.SetName("Holder");
  loose.SetParent(&holder);
  EXPECT_EQ(GetDefaultSection(&loose), "HolderLoose");
  // holder was declared later and is destroyed first, so the child is detached before its parent
  // goes away.
  loose.SetParent(nullptr);
  delete form;
}

TEST(TextHelpers, AssignFontExceptFollowsOnlyWhenAsked) {
  TFont src, dst;
  src.SetName("Arial");
  src.SetHeight(-20);
  src.SetColor(clRed);
  src.SetStyle(TFontStyles{fsBold});
  // 4 and 64 name attributes to keep, but without bit 1 nothing is copied in the first place, so
  // the name stays as it was.
  AssignFontExcept(&dst, &src, 4 | 64);  // follow bit clear: nothing
  EXPECT_NE(dst.GetName(), "Arial");
  AssignFontExcept(&dst, &src, 1 | 4 | 64);
  EXPECT_EQ(dst.GetName(), "Arial");
  EXPECT_EQ(dst.GetHeight(), -20);
  // Colour and style were held back by 4 and 64, so the destination still has its defaults and not
  // the red and bold of the source.
  EXPECT_EQ(dst.GetColor(), clWindowText);
  EXPECT_EQ(dst.GetStyle(), TFontStyles{});
}

TEST(TextHelpers, CellTextPlainAndWrapped) {
  TForm* form = new TForm(nullptr, 0);
  auto* cell = new TCustomControl(form);
  cell->SetParent(form);
  ui::TRecordingDC rec;
  TCanvas* canvas = cell->GetCanvas();
  canvas->SetHandle(rec.Handle());
  // The direct path needs a brush colour that the device shows exactly; white meets that.
  canvas->GetBrush()->SetColor(clWhite);
  // Left: TextRect at left + 2, top + 2.
  DrawCellText(cell, 0, 0, "abc", Rect(10, 20, 110, 40), taLeftJustify, tlTop);
  auto calls = rec.CallsOf("ExtTextOut");
  ASSERT_FALSE(calls.empty());
  // The cell starts at 10 and the left offset is 2, hence 12. The position is taken from the
  // recorded point if there is one, else from the rectangle.
  EXPECT_EQ(calls.back().Points.empty() ? calls.back().Rect.Left : calls.back().Points[0].X, 12);
  // Centred text wraps through the work bitmap, then one copy onto the cell.
  rec.Clear();
  DrawCellText(cell, 0, 0, "abc def", Rect(10, 20, 110, 40), taCenter, tlTop);
  auto blits = rec.CallsOf("BitBlt");
  // The text itself goes to the memory DC, so the recorder sees just the final copy, which must
  // cover the cell exactly.
  ASSERT_EQ(blits.size(), 1u);
  EXPECT_EQ(blits[0].Rect, Rect(10, 20, 110, 40));
  // The canvas gives up the recorder's DC before the form deletes the control that owns the
  // canvas.
  canvas->SetHandle(0);
  delete form;
}

// A 32-bit bitmap with a given pattern of colours.
HBITMAP MakeBitmap(Integer W, Integer H, const std::function<COLORREF(Integer, Integer)>& Color) {
  HDC screen = GetDC(0);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP b = CreateCompatibleBitmap(screen, W, H);
  ReleaseDC(0, screen);
  HGDIOBJ old = SelectObject(dc, b);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) SetPixel(dc, x, y, Color(x, y));
  // A bitmap can be selected into just one memory DC at a time, so it is taken out again before
  // being handed over. The caller has to delete it.
  SelectObject(dc, old);
  DeleteDC(dc);
  return b;
}

// Reads four bytes, lowest first, as BMP headers store them. The top byte is widened to unsigned
// before the shift, as 0x80 or more would otherwise reach the sign bit of an int. The caller makes
// sure that at + 3 is inside the vector.
uint32_t U32(const std::vector<Byte>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
uint16_t U16(const std::vector<Byte>& b, std::size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

std::vector<Byte> Bytes(TMemoryStream& s) {
  std::vector<Byte> v(static_cast<std::size_t>(s.GetSize()));
  // The stream may be positioned behind the data just written, so it is rewound before reading.
  s.Seek(static_cast<Int64>(0), soBeginning);
  s.ReadBuffer(v.data(), static_cast<Integer>(v.size()));
  return v;
}

// Checks the BMP layout independently of the writer: header fields agree
// with the data, every index names a used colour, and decoding the pixels
// through the table gives colours close to the source.
void CheckBmp(const std::vector<Byte>& b, Integer W, Integer H, int Bits, const std::function<COLORREF(Integer, Integer)>& Src,
              int Tolerance) {
  // The file header takes 14 bytes and the info header 40, so the header reads below stay in
  // range. ASSERT leaves this function but not the calling test.
  ASSERT_GE(b.size(), 54u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(U32(b, 2), b.size());
  const uint32_t off = U32(b, 10);
  EXPECT_EQ(U32(b, 14), 40u);
  EXPECT_EQ(static_cast<Integer>(U32(b, 18)), W);
  EXPECT_EQ(static_cast<Integer>(U32(b, 22)), H);
  EXPECT_EQ(U16(b, 28), Bits);
  const uint32_t tableEntries = Bits <= 8 ? (1u << Bits) : 0;
  EXPECT_EQ(off, 54 + tableEntries * 4);
  // A colour count of 0 in the header means that the table is full, for example 256 entries at 8
  // bits.
  const uint32_t used = U32(b, 46) ? U32(b, 46) : tableEntries;
  // Rows are padded to a multiple of four bytes. A width of 7 gives 4 bytes at 1 or 4 bits, 8
  // bytes at 8 bits and 24 bytes at 24 bits.
  const uint32_t rowBytes = ((W * Bits + 31) / 32) * 4;
  EXPECT_EQ(b.size(), off + rowBytes * H);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) {
      // A positive height means that rows are stored from the bottom up: with H = 3, y = 0 is the
      // third row in the file.
      const std::size_t row = off + static_cast<std::size_t>(H - 1 - y) * rowBytes;
      Byte r, g, bl;
      if (Bits >= 24) {
        const std::size_t p = row + static_cast<std::size_t>(x) * (Bits / 8);
        bl = b[p], g = b[p + 1], r = b[p + 2];
      } else {
        uint32_t idx;
        if (Bits == 8) idx = b[row + x];
        else {
          const int perByte = 8 / Bits;
          // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 8 - 4 = 4 and
          // x = 1 by 8 - 8 = 0; the mask then removes the neighbouring pixels.
          idx = (b[row + x / perByte] >> (8 - Bits * (x % perByte + 1))) & ((1 << Bits) - 1);
        }
        // An index beyond the used colours would read pixel data or unset entries as a colour, so
        // the check stops here.
        ASSERT_LT(idx, used);
        const std::size_t t = 54 + idx * 4;
        bl = b[t], g = b[t + 1], r = b[t + 2];
      }
      const COLORREF s = Src(x, y);
      EXPECT_NEAR(r, GetRValue(s), Tolerance) << x << "," << y;
      EXPECT_NEAR(g, GetGValue(s), Tolerance) << x << "," << y;
      EXPECT_NEAR(bl, GetBValue(s), Tolerance) << x << "," << y;
    }
}

TEST(BitmapHelpers, EveryReductionWritesAValidImage) {
  // A few exact colours (every method except the greys keeps them close).
  auto src = [](Integer x, Integer y) -> COLORREF {
    static const COLORREF c[] = {RGB(0, 0, 0), RGB(255, 255, 255), RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
    return c[(x + y) % 5];
  };
  HBITMAP bmp = MakeBitmap(7, 3, src);
  // Tolerance is the permitted difference per colour channel. Five colours fit into the 4-bit and
  // 8-bit tables exactly, hence 0. A two-entry table cannot hold them, so 255 accepts any colour
  // there and leaves just the headers, sizes and indices to be checked.
  struct Case {
    TPixelFormat Format;
    Integer Method;
    int Bits;
    int Tolerance;
  } cases[] = {{pf8bit, rmHistogram, 8, 0}, {pf8bit, rmMedianCut, 8, 0}, {pf8bit, rmFixed224, 8, 0},
               {pf8bit, rmFixed216, 8, 0},  {pf24bit, 0, 24, 0},         {pf32bit, 0, 32, 0},
               {pf4bit, 0, 4, 0},           {pf1bit, 0, 1, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Format) + "/" + std::to_string(c.Method));
    auto s = BitmapToMemoryStream(bmp, c.Format, c.Method);
    CheckBmp(Bytes(*s), 7, 3, c.Bits, src, c.Tolerance);
  }
  // The greys: every pixel maps to a grey entry.
  auto grey = [&](Integer x, Integer y) -> COLORREF {
    const COLORREF v = src(x, y);
    // Integer weights of 30, 59 and 11 percent: pure red becomes 255 * 30 / 100 = 76, green 150
    // and blue 28, with fractions dropped. White stays 255.
    const int g = (GetRValue(v) * 30 + GetGValue(v) * 59 + GetBValue(v) * 11) / 100;
    return RGB(g, g, g);
  };
  CheckBmp(Bytes(*BitmapToMemoryStream(bmp, pf8bit, rmGrey256)), 7, 3, 8, grey, 0);
  // With 64 levels instead of 256 a grey can miss its exact value, so a difference of up to 3 is
  // accepted.
  CheckBmp(Bytes(*BitmapToMemoryStream(bmp, pf8bit, rmGrey64)), 7, 3, 8, grey, 3);
  DeleteObject(bmp);
}

TEST(BitmapHelpers, ManyColoursReduceTo256) {
  // x * 8 and y * 8 stay below 256 and differ for each column and row, so the 1024 pixels have
  // 1024 different colours and the reduction really has to merge some.
  auto src = [](Integer x, Integer y) -> COLORREF { return RGB(x * 8, y * 8, (x * y) % 256); };
  HBITMAP bmp = MakeBitmap(32, 32, src);
  for (Integer m : {rmHistogram, rmMedianCut}) {
    auto b = Bytes(*BitmapToMemoryStream(bmp, pf8bit, m));
    EXPECT_LE(U32(b, 46), 256u);
    CheckBmp(b, 32, 32, 8, src, 64);
  }
  // Colours: 256 -> 8 bits, 257 -> 24 bits.
  EXPECT_EQ(U16(Bytes(*BitmapToMemory(bmp, 256)), 28), 8);
  EXPECT_EQ(U16(Bytes(*BitmapToMemory(bmp, 257)), 28), 24);
  EXPECT_EQ(U16(Bytes(*BitmapToMemory(bmp, 16)), 28), 4);
  EXPECT_EQ(U16(Bytes(*BitmapToMemory(bmp, 2)), 28), 1);
  DeleteObject(bmp);
}

TEST(BitmapHelpers, Errors) {
  EXPECT_THROW(BitmapToMemoryStream(0, pf8bit, 0), EInvalidGraphic);
  HBITMAP bmp = MakeBitmap(2, 2, [](Integer, Integer) { return RGB(1, 2, 3); });
  // EXPECT_THROW checks just the type, so the message needs a try block. FAIL is reached if
  // nothing was thrown.
  try {
    BitmapToMemoryStream(bmp, pf16bit, 0);
    FAIL();
  } catch (const EJvLibException& e) {
    EXPECT_STREQ(e.what(), "BitmapToMemoryStream: pixel format not implemented");
  }
  EXPECT_THROW(BitmapToMemoryStream(bmp, pf8bit, 9), EJvLibException);
  DeleteObject(bmp);
  EXPECT_EQ(ScreenPixelFormat(), pf32bit);
}

TEST(BitmapHelpers, TransparentDrawingLeavesTheKeyColourOut) {
  HBITMAP bmp = MakeBitmap(4, 1, [](Integer x, Integer) { return x % 2 ? RGB(255, 0, 255) : RGB(0, 0, 255); });
  HDC screen = GetDC(0);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP target = CreateCompatibleBitmap(screen, 4, 1);
  ReleaseDC(0, screen);
  SelectObject(dc, target);
  for (Integer x = 0; x < 4; ++x) SetPixel(dc, x, 0, RGB(0, 128, 0));
  TCanvas canvas;
  canvas.SetHandle(dc);
  // The key is magenta, which has equal red and blue parts, so the value is the same in either
  // byte order. The odd pixels of the source have this colour and must leave the green of the
  // target visible.
  DrawBitmapTransparent(&canvas, 0, 0, bmp, static_cast<TColor>(0xFF00FF));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 128, 0));
  // clNone turns the key off, so the magenta pixels are now copied like the others.
  DrawBitmapTransparent(&canvas, 0, 0, bmp, clNone);
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(255, 0, 255));
  canvas.SetHandle(0);
  // The target bitmap is still selected into this DC, so the DC has to go before the bitmap can be
  // deleted.
  DeleteDC(dc);
  DeleteObject(target);
  DeleteObject(bmp);
}

}  // namespace
