/*
 * Checks the GDI calls from two sides: what a recording DC noted down, and what pixels, sizes or
 * return values a real DC gives back. Text layout and call order are read from
 * TRecordingDC::Calls(), where fixed character sizes make the expected positions plain arithmetic.
 * Raster operations, clipping, lines and masks go through a memory DC with a small bitmap and are
 * read back with GetPixel. Objects follow one order throughout: create, select, draw, take out of
 * the DC, delete, because DeleteObject refuses an object that is still selected. The leak tests
 * compare GdiObjectCount before and after, so an object left behind shows up there.
 */
#include "platform/ui/gdi.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/ui/graphics.h"
#include "platform/ui/recording_dc.h"
#include "platform/ui/window_api.h"

namespace {

// The recording DC's default font is 11 pixels high: every character is 6
// pixels wide and a line is 11 pixels high.
constexpr int kCharW = 6;
constexpr int kLineH = 11;

// One DrawText call and the layout expected from it.
struct DrawTextCase {
  const char* Name;
  const char* Text;
  TRect Rect;
  UINT Flags;
  // Text and top left corner of the expected lines, from top to bottom; the text is what remains
  // after ampersands and line breaks are handled.
  std::vector<std::pair<std::string, TPoint>> Lines;
  // Measured from the rectangle's top, not from zero: text at the top of a rectangle starting at y
  // = 20 still gives 11, while text centred 10 pixels down gives 21.
  int Result;
  // Index of the underlined character in the finished line, -1 for none. Left empty, the prefix is
  // not checked for that case.
  std::vector<int> Prefixes = {};
};

// The table covers alignment, breaking, ellipsis and prefix flags; the recording DC's fixed
// character size lets each position be worked out by hand.
TEST(DrawText, LaysOutLinesForTheFlagsTheProgramUses) {
  // "abc" is 18 pixels wide, so centred in 100 it starts at (100 - 18) / 2 = 41, and in a height
  // of 31 at (31 - 11) / 2 = 10. "aaa bbb" needs 42 pixels and breaks at 40, while "aa bb" needs
  // exactly 30 and still fits in 30. A width of 40 holds six characters, hence "abc..." for the
  // long text and no ellipsis for "abcdef".
  const DrawTextCase cases[] = {
      {"left top", "abc", {10, 20, 110, 51}, DT_LEFT, {{"abc", {10, 20}}}, kLineH},
      {"centred in one line", "abc", {0, 0, 100, 31}, DT_CENTER | DT_VCENTER | DT_SINGLELINE,
       {{"abc", {41, 10}}}, 10 + kLineH},
      {"right bottom in one line", "abc", {0, 0, 100, 31}, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE,
       {{"abc", {82, 20}}}, 20 + kLineH},
      {"vertical alignment needs a single line", "abc", {0, 0, 100, 31}, DT_VCENTER, {{"abc", {0, 0}}}, kLineH},
      {"line breaks", "ab\r\ncd\ne", {0, 0, 100, 100}, 0, {{"ab", {0, 0}}, {"cd", {0, 11}}, {"e", {0, 22}}}, 3 * kLineH},
      {"single line ignores breaks", "ab\r\ncd", {0, 0, 100, 100}, DT_SINGLELINE, {{"abcd", {0, 0}}}, kLineH},
      {"word break at blanks", "aaa bbb ccc", {0, 0, 40, 100}, DT_WORDBREAK,
       {{"aaa", {0, 0}}, {"bbb", {0, 11}}, {"ccc", {0, 22}}}, 3 * kLineH},
      {"word break keeps what fits", "aa bb cc", {0, 0, 30, 100}, DT_WORDBREAK,
       {{"aa bb", {0, 0}}, {"cc", {0, 11}}}, 2 * kLineH},
      {"a long word stays whole", "abcdefgh ij", {0, 0, 30, 100}, DT_WORDBREAK,
       {{"abcdefgh", {0, 0}}, {"ij", {0, 11}}}, 2 * kLineH},
      {"edit control breaks long words", "abcdefgh", {0, 0, 30, 100}, DT_WORDBREAK | DT_EDITCONTROL,
       {{"abcde", {0, 0}}, {"fgh", {0, 11}}}, 2 * kLineH},
      {"centred word-broken lines", "aaa bbbbb", {0, 0, 40, 100}, DT_WORDBREAK | DT_CENTER,
       {{"aaa", {11, 0}}, {"bbbbb", {5, 11}}}, 2 * kLineH},
      {"end ellipsis", "abcdefghij", {0, 0, 40, 20}, DT_SINGLELINE | DT_END_ELLIPSIS, {{"abc...", {0, 0}}}, kLineH},
      {"text that fits keeps no ellipsis", "abcdef", {0, 0, 40, 20}, DT_SINGLELINE | DT_END_ELLIPSIS,
       {{"abcdef", {0, 0}}}, kLineH},
      {"prefix underlines the next character", "&File", {0, 0, 100, 20}, 0, {{"File", {0, 0}}}, kLineH, {0}},
      {"double ampersand is one", "a&&b", {0, 0, 100, 20}, 0, {{"a&b", {0, 0}}}, kLineH, {-1}},
      {"no prefix keeps ampersands", "&File", {0, 0, 100, 20}, DT_NOPREFIX, {{"&File", {0, 0}}}, kLineH, {-1}},
      {"hidden prefix", "E&xit", {0, 0, 100, 20}, DT_HIDEPREFIX, {{"Exit", {0, 0}}}, kLineH, {-1}},
      {"modify string is ignored", "abc", {0, 0, 100, 20}, DT_MODIFYSTRING | DT_END_ELLIPSIS | DT_SINGLELINE,
       {{"abc", {0, 0}}}, kLineH},
  };
  for (const DrawTextCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new recorder for each case, so that Calls() holds just the call under test.
    ui::TRecordingDC rec;
    TRect r = c.Rect;
    // A length of -1 means the text runs to its terminating zero.
    int result = DrawText(rec.Handle(), c.Text, -1, &r, c.Flags);
    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(r, c.Rect) << "DrawText without DT_CALCRECT leaves the rectangle";
    // ASSERT rather than EXPECT, because the next line indexes the list; a wrong count ends the
    // test here.
    ASSERT_EQ(rec.Calls().size(), 1u) << rec.Dump();
    const ui::TDrawCall& call = rec.Calls()[0];
    EXPECT_EQ(call.Op, "DrawText");
    // DT_MODIFYSTRING is dropped before the flags are recorded; the other flags are expected
    // unchanged.
    EXPECT_EQ(call.Flags, c.Flags & ~DT_MODIFYSTRING);
    ASSERT_EQ(call.Lines.size(), c.Lines.size()) << rec.Dump();
    for (std::size_t i = 0; i < c.Lines.size(); ++i) {
      EXPECT_EQ(call.Lines[i].Text, c.Lines[i].first);
      EXPECT_EQ(call.Lines[i].Pos, c.Lines[i].second) << call.Lines[i].Text;
      // Prefixes may be shorter than Lines; lines beyond its end are not compared.
      if (i < c.Prefixes.size()) {
        EXPECT_EQ(call.Lines[i].Prefix, c.Prefixes[i]);
      }
    }
  }
}

// With DT_CALCRECT the rectangle becomes the result: the left top corner stays, and the right and
// bottom edges move to fit the text. The width can shrink (40 to 18 for the broken words) or grow
// (10 to 30 for "three", which may not be broken without DT_WORDBREAK). Empty text measures zero
// wide but one line high.
TEST(DrawText, CalcRectMeasuresWithoutDrawing) {
  struct Case {
    const char* Text;
    TRect In;
    UINT Flags;
    TRect Out;
  };
  const Case cases[] = {
      {"Hello", {5, 5, 200, 5}, DT_SINGLELINE, {5, 5, 5 + 5 * kCharW, 5 + kLineH}},
      {"aaa bbb ccc", {0, 0, 40, 0}, DT_WORDBREAK, {0, 0, 3 * kCharW, 3 * kLineH}},
      {"one\r\nthree", {0, 0, 10, 0}, 0, {0, 0, 5 * kCharW, 2 * kLineH}},
      {"&Open", {0, 0, 100, 0}, DT_SINGLELINE, {0, 0, 4 * kCharW, kLineH}},
      {"", {0, 0, 100, 0}, 0, {0, 0, 0, kLineH}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    ui::TRecordingDC rec;
    TRect r = c.In;
    int h = DrawText(rec.Handle(), c.Text, -1, &r, c.Flags | DT_CALCRECT);
    EXPECT_EQ(r, c.Out);
    // The result is the height, not the bottom coordinate: "Hello" starts at y = 5 and ends at 16,
    // and the call returns 11.
    EXPECT_EQ(h, c.Out.Height());
    ASSERT_EQ(rec.Calls().size(), 1u);
    // The call itself is still recorded, with no lines in it.
    EXPECT_TRUE(rec.Calls()[0].Lines.empty()) << "nothing is drawn";
  }
}

// Follows font, colour and window origin from the DC's state into the recorded call.
TEST(DrawText, UsesTheSelectedFontAndLogicalOrigin) {
  ui::TRecordingDC rec;
  HDC dc = rec.Handle();
  LOGFONT lf;
  lf.lfHeight = -20;
  lf.lfWeight = FW_BOLD;
  std::strcpy(lf.lfFaceName, "Verdana");
  HFONT f = CreateFontIndirect(&lf);
  HGDIOBJ old = SelectObject(dc, f);
  // Logical (-7, -3) becomes device (0, 0), so the logical point (0, 0) lands on device (7, 3).
  // The record holds device coordinates, which is why its rectangle is {7, 3, 107, 43}.
  SetWindowOrgEx(dc, -7, -3, nullptr);
  TRect r{0, 0, 100, 40};
  SetTextColor(dc, RGB(1, 2, 3));
  DrawText(dc, "ab", 2, &r, DT_LEFT);
  // The font leaves the DC before it is deleted. The checks below run after that, so they rest on
  // the values noted when the text was drawn.
  SelectObject(dc, old);
  DeleteObject(f);
  const ui::TDrawCall& c = rec.Calls().at(0);
  EXPECT_EQ(c.FontFace, "Verdana");
  EXPECT_EQ(c.FontHeight, -20);
  EXPECT_EQ(c.FontWeight, FW_BOLD);
  EXPECT_EQ(c.TextColor, RGB(1, 2, 3));
  EXPECT_EQ(c.Rect, (TRect{7, 3, 107, 43}));
  EXPECT_EQ(c.Lines.at(0).Pos, (TPoint{7, 3}));
  TSize s;
  // The first font is gone, so the same description makes a new one for measuring. At 20 pixels
  // high a character is 10 wide, which gives 30 for three.
  SelectObject(dc, f = CreateFontIndirect(&lf));
  GetTextExtentPoint32(dc, "abc", 3, &s);
  EXPECT_EQ(s, (TSize{3 * 10, 20}));
  // The previous font was not kept this time; selecting a stock font frees f for deletion.
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

// DrawEdge must leave a single entry, whatever drawing it does inside. Creating and deleting the
// brush leaves none.
TEST(Recording, RecordsTopLevelCallsOnly) {
  ui::TRecordingDC rec;
  HDC dc = rec.Handle();
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  TRect r{1, 2, 30, 40};
  FillRect(dc, &r, red);
  TRect e{0, 0, 10, 10};
  DrawEdge(dc, &e, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  // A sunken edge is two pixels thick on each side, so 0..10 shrinks to 2..8.
  EXPECT_EQ(e, (TRect{2, 2, 8, 8})) << "BF_ADJUST shrinks by both edges";
  int level = SaveDC(dc);
  IntersectClipRect(dc, 0, 0, 5, 5);
  RestoreDC(dc, level);
  DrawFocusRect(dc, &r);
  DeleteObject(red);
  std::vector<std::string> ops;
  for (const auto& c : rec.Calls()) ops.push_back(c.Op);
  EXPECT_EQ(ops, (std::vector<std::string>{"FillRect", "DrawEdge", "SaveDC", "IntersectClipRect", "RestoreDC",
                                           "DrawFocusRect"}));
  EXPECT_EQ(rec.Calls()[0].Color, RGB(255, 0, 0));
  // The record has one Flags field for two arguments: the edge type in the low 16 bits, the border
  // flags shifted up by 16.
  EXPECT_EQ(rec.Calls()[1].Flags, EDGE_SUNKEN | ((BF_RECT | BF_ADJUST) << 16));
}

// Pixels through a memory DC.
class MemoryDC : public ::testing::Test {
 protected:
  // A new memory DC holds just a 1x1 monochrome bitmap, so the tests need this 8x8 colour one
  // selected before they draw. Its first contents are not relied on; tests fill what they later
  // read.
  void SetUp() override {
    dc = CreateCompatibleDC(0);
    bmp = CreateBitmap(8, 8, 1, 32, nullptr);
    old = SelectObject(dc, bmp);
  }
  // The first bitmap goes back in first; otherwise DeleteObject would refuse bmp and leave it
  // behind.
  void TearDown() override {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  // FillRect takes the brush as an argument without its being selected, so it can be deleted at
  // once.
  void Fill(const TRect& r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  HDC dc = 0;
  HBITMAP bmp = 0;
  // The bitmap the DC started with, kept for TearDown.
  HGDIOBJ old = 0;
};

// The clip 2..4 lets through columns and rows 2 and 3. The second fill covers the whole bitmap on
// purpose: what stays white was held back by the clip alone.
TEST_F(MemoryDC, FillClipAndSavedStates) {
  Fill({0, 0, 8, 8}, RGB(255, 255, 255));
  int saved = SaveDC(dc);
  IntersectClipRect(dc, 2, 2, 4, 4);
  Fill({0, 0, 8, 8}, RGB(10, 20, 30));
  RestoreDC(dc, saved);
  EXPECT_EQ(GetPixel(dc, 2, 2), RGB(10, 20, 30));
  EXPECT_EQ(GetPixel(dc, 3, 3), RGB(10, 20, 30));
  EXPECT_EQ(GetPixel(dc, 4, 4), RGB(255, 255, 255)) << "the clip's right and bottom are outside";
  EXPECT_EQ(GetPixel(dc, 1, 2), RGB(255, 255, 255));
  Fill({0, 0, 8, 8}, RGB(1, 1, 1));
  EXPECT_EQ(GetPixel(dc, 7, 7), RGB(1, 1, 1)) << "the clip was restored";
  // Restoring to a level removes that level from the stack too, so a relative restore now has
  // nothing to take.
  EXPECT_FALSE(RestoreDC(dc, -1)) << "no saved state is left";
}

// Three states are saved, with text colours 0, 1 and 2 in red, and the current colour is then 3.
TEST_F(MemoryDC, NestedSaveRestoreToALevel) {
  int a = SaveDC(dc);
  SetTextColor(dc, RGB(1, 0, 0));
  SaveDC(dc);
  SetTextColor(dc, RGB(2, 0, 0));
  SaveDC(dc);
  SetTextColor(dc, RGB(3, 0, 0));
  // Level a + 1 is the second save, which holds red 1. Going back to it also drops the third save
  // above it, so the -1 that follows reaches the first save and its black.
  EXPECT_TRUE(RestoreDC(dc, a + 1));
  EXPECT_EQ(GetTextColor(dc), RGB(1, 0, 0));
  EXPECT_TRUE(RestoreDC(dc, -1));
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
}

// The expected colours are bitwise results per channel. For red, source 0x0F and destination 0x55
// give 0x05 with AND, 0x5F with OR and 0x5A with XOR.
TEST_F(MemoryDC, RasterOperations) {
  HDC src = CreateCompatibleDC(0);
  HBITMAP sb = CreateBitmap(8, 8, 1, 32, nullptr);
  HGDIOBJ so = SelectObject(src, sb);
  HBRUSH b = CreateSolidBrush(RGB(0x0F, 0xF0, 0x33));
  TRect all{0, 0, 8, 8};
  FillRect(src, &all, b);
  DeleteObject(b);
  struct Case {
    DWORD Rop;
    COLORREF Dest;
    COLORREF Expected;
  };
  // The last three operations do not use the source; DSTINVERT turns 0x55 into 0xAA from the
  // destination alone.
  for (const Case& c : {Case{SRCCOPY, RGB(0x55, 0x55, 0x55), RGB(0x0F, 0xF0, 0x33)},
                        Case{SRCAND, RGB(0x55, 0x55, 0x55), RGB(0x05, 0x50, 0x11)},
                        Case{SRCPAINT, RGB(0x55, 0x55, 0x55), RGB(0x5F, 0xF5, 0x77)},
                        Case{SRCINVERT, RGB(0x55, 0x55, 0x55), RGB(0x5A, 0xA5, 0x66)},
                        Case{NOTSRCCOPY, RGB(0, 0, 0), RGB(0xF0, 0x0F, 0xCC)},
                        Case{DSTINVERT, RGB(0x55, 0x55, 0x55), RGB(0xAA, 0xAA, 0xAA)},
                        Case{BLACKNESS, RGB(0x55, 0x55, 0x55), RGB(0, 0, 0)},
                        Case{WHITENESS, RGB(0x55, 0x55, 0x55), RGB(0xFF, 0xFF, 0xFF)}}) {
    SCOPED_TRACE(c.Rop);
    // Each case starts from a known destination, since the one before has changed it.
    Fill(all, c.Dest);
    // The block covers 2 to 4 in both directions, so (3, 3) lies inside it and (1, 1) just
    // outside.
    BitBlt(dc, 2, 2, 3, 3, src, 0, 0, c.Rop);
    EXPECT_EQ(GetPixel(dc, 3, 3), c.Expected);
    EXPECT_EQ(GetPixel(dc, 1, 1), c.Dest) << "outside the block";
  }
  SelectObject(src, so);
  DeleteObject(sb);
  DeleteDC(src);
}

TEST_F(MemoryDC, MonochromeMaskFromTheBackgroundColour) {
  // Colour to mask: the source's background colour becomes 1 (white).
  Fill({0, 0, 8, 8}, RGB(200, 0, 0));
  // The left four columns become blue and the right four stay red, so x = 1 and x = 6 sample one
  // half each.
  Fill({0, 0, 4, 8}, RGB(0, 0, 200));
  HDC mask = CreateCompatibleDC(0);
  HBITMAP mb = CreateBitmap(8, 8, 1, 1, nullptr);
  HGDIOBJ mo = SelectObject(mask, mb);
  // The background colour that decides the mask is set on the colour DC, here the source of the
  // copy, not on the mask.
  SetBkColor(dc, RGB(0, 0, 200));
  BitBlt(mask, 0, 0, 8, 8, dc, 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(mask, 1, 1), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(mask, 6, 1), RGB(0, 0, 0));
  // Mask to colour: 1 bits take the destination's background, 0 its text colour.
  SetBkColor(dc, RGB(1, 2, 3));
  SetTextColor(dc, RGB(4, 5, 6));
  BitBlt(dc, 0, 0, 8, 8, mask, 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(1, 2, 3));
  EXPECT_EQ(GetPixel(dc, 6, 1), RGB(4, 5, 6));
  SelectObject(mask, mo);
  DeleteObject(mb);
  DeleteDC(mask);
}

TEST_F(MemoryDC, StretchBltDoublesPixels) {
  HDC src = CreateCompatibleDC(0);
  // Bitmap pixels are 0xRRGGBB, whereas a COLORREF has red in its low byte; 0xFF0000 therefore
  // reads back as RGB(255, 0, 0). The rows run from the top.
  const uint32_t px[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  HBITMAP sb = CreateBitmap(2, 2, 1, 32, px);
  HGDIOBJ so = SelectObject(src, sb);
  // Each source pixel grows to a 2x2 block: (0, 0) and (1, 1) both come from source (0, 0), (2, 0)
  // from source (1, 0).
  StretchBlt(dc, 0, 0, 4, 4, src, 0, 0, 2, 2, SRCCOPY);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 2, 0), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(dc, 3, 3), RGB(255, 255, 255));
  SelectObject(src, so);
  DeleteObject(sb);
  DeleteDC(src);
}

// A line from x = 1 to x = 5 paints 1 to 4, so that joined lines do not paint their shared point
// twice.
TEST_F(MemoryDC, LinesLeaveOutTheirLastPoint) {
  Fill({0, 0, 8, 8}, RGB(255, 255, 255));
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  HGDIOBJ op = SelectObject(dc, pen);
  MoveToEx(dc, 1, 1, nullptr);
  LineTo(dc, 5, 1);
  SelectObject(dc, op);
  DeleteObject(pen);
  for (int x = 1; x < 5; ++x) EXPECT_EQ(GetPixel(dc, x, 1), RGB(0, 0, 0)) << x;
  EXPECT_EQ(GetPixel(dc, 5, 1), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 0, 1), RGB(255, 255, 255));
}

// The second call has to undo the first, as inverting drawing does.
TEST_F(MemoryDC, DrawFocusRectTwiceRestoresThePixels) {
  Fill({0, 0, 8, 8}, RGB(100, 100, 100));
  TRect r{1, 1, 7, 7};
  DrawFocusRect(dc, &r);
  // Without this check the test would also pass if nothing were drawn.
  EXPECT_NE(GetPixel(dc, 1, 1), RGB(100, 100, 100));
  DrawFocusRect(dc, &r);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(GetPixel(dc, x, 1), RGB(100, 100, 100));
}

// A refused deletion must leave the brush intact: the same handle deletes normally once it is out
// of the DC, and the count returns to its start.
TEST(Gdi, ObjectsSelectedIntoADcAreNotDeleted) {
  int before = ui::GdiObjectCount();
  HDC dc = CreateCompatibleDC(0);
  HBRUSH b = CreateSolidBrush(0);
  HGDIOBJ old = SelectObject(dc, b);
  EXPECT_FALSE(DeleteObject(b));
  SelectObject(dc, old);
  EXPECT_TRUE(DeleteObject(b));
  DeleteDC(dc);
  EXPECT_EQ(ui::GdiObjectCount(), before);
}

// A canvas whose font, pen or brush changes while drawing (a list painting
// its rows in turn) leaves no GDI objects behind: the handle replaced was
// still selected into the DC when the change came.
TEST(Gdi, ACanvasChangingItsToolsWhileDrawingLeavesNoObjectsBehind) {
  HDC dc = CreateCompatibleDC(0);
  HBITMAP bmp = CreateBitmap(60, 60, 1, 32, nullptr);
  HGDIOBJ oldBmp = SelectObject(dc, bmp);
  // Taken after the DC and bitmap exist, so both are in either count and cancel out.
  const int before = ui::GdiObjectCount();
  {
    TCanvas c;
    c.SetHandle(dc);
    TFont other;
    other.SetName("Tahoma");
    for (int i = 0; i < 10; ++i) {
      // Heights cycle through -11, -12 and -13, so successive passes ask for different fonts.
      c.GetFont()->SetHeight(-11 - i % 3);
      c.GetBrush()->SetColor(i % 2 ? clRed : clWhite);
      c.GetPen()->SetColor(i % 2 ? clBlue : clBlack);
      c.TextRect(TRect{0, i * 5, 60, i * 5 + 5}, 0, i * 5, "ab");
      // Text has just been drawn, so this replaces a font that is in use by the DC. The brush and
      // pen calls around the drawing do the same for their handles.
      c.GetFont()->Assign(&other);
      c.GetBrush()->SetStyle(bsClear);
      c.MoveTo(0, i);
      c.LineTo(50, i);
      c.GetFont()->SetStyle(TFontStyles{fsBold});
      c.TextOut(0, 0, "x");
    }
    // The canvas lets go of the DC before it is destroyed at the end of the block; the count is
    // read after that.
    c.SetHandle(0);
  }
  EXPECT_EQ(ui::GdiObjectCount(), before);
  SelectObject(dc, oldBmp);
  DeleteObject(bmp);
  DeleteDC(dc);
}

TEST(Gdi, RegionsCombine) {
  HRGN a = CreateRectRgn(0, 0, 10, 10);
  HRGN b = CreateRectRgn(5, 5, 15, 15);
  // An empty region to receive the results; CombineRgn overwrites an existing region.
  HRGN d = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(d, a, b, RGN_AND), SIMPLEREGION);
  TRect box;
  GetRgnBox(d, &box);
  EXPECT_EQ(box, (TRect{5, 5, 10, 10}));
  // Taking the overlap 5..10 out of a leaves an L shape, which one rectangle cannot describe. (2,
  // 7) lies in its left arm and (7, 7) in the part removed.
  EXPECT_EQ(CombineRgn(d, a, b, RGN_DIFF), COMPLEXREGION);
  EXPECT_TRUE(PtInRegion(d, 2, 7));
  EXPECT_FALSE(PtInRegion(d, 7, 7));
  EXPECT_EQ(CombineRgn(d, a, a, RGN_XOR), NULLREGION);
  for (HRGN r : {a, b, d}) DeleteObject(r);
}

TEST(Gdi, FontFacesMapToInstalledFamilies) {
  EXPECT_EQ(ui::MapFontFace("MS Sans Serif"), "Liberation Sans");
  EXPECT_EQ(ui::MapFontFace("tahoma"), "Liberation Sans");
  EXPECT_EQ(ui::MapFontFace("Verdana"), "DejaVu Sans");
  EXPECT_EQ(ui::MapFontFace("Times New Roman"), "Liberation Serif");
}

// The screen's device context with a 13-pixel "MS Sans Serif" selected.
class ScreenFont : public ::testing::Test {
 protected:
  // The negative height asks for 13-pixel characters; a line may come out higher.
  void SetUp() override {
    dc = GetDC(0);
    LOGFONT lf;
    lf.lfHeight = -13;
    std::strcpy(lf.lfFaceName, "MS Sans Serif");
    font = CreateFontIndirect(&lf);
    old = SelectObject(dc, font);
  }
  // A DC from GetDC is given back with ReleaseDC, after the font has been taken out and deleted.
  void TearDown() override {
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(0, dc);
  }
  HDC dc = 0;
  HFONT font = 0;
  HGDIOBJ old = 0;
};

// Real fonts differ in detail, so the checks are ranges: a line of 13 to 18 pixels, and twice the
// text giving twice the width within 2 pixels of rounding.
TEST_F(ScreenFont, RealTextMetricsFollowTheHeight) {
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  EXPECT_GE(tm.tmHeight, 13);
  EXPECT_LE(tm.tmHeight, 18);
  TSize one, two;
  GetTextExtentPoint32(dc, "MMMM", 4, &one);
  GetTextExtentPoint32(dc, "MMMMMMMM", 8, &two);
  EXPECT_GT(one.cx, 20);
  EXPECT_NEAR(two.cx, 2 * one.cx, 2);
}

// An ideograph is one character wide on the recording DC, so a width of 4 is 24 pixels. In
// "一二三。四五" at width 3, the first three would fit, but the full stop may not start a line, so "三"
// moves down with it.
TEST(DrawText, ChineseBreaksBesideIdeographsButNotBeforeClosingPunctuation) {
  struct Case {
    const char16_t* Text;
    int Width;  // in characters of the recording DC
    std::vector<std::string> Lines;
  } cases[] = {
      // Six ideographs in a line four wide: four, then two.
      {u"一二三四五六", 4, {"一二三四", "五六"}},
      // The full stop stays with the ideograph before it.
      {u"一二三。四五", 3, {"一二", "三。四", "五"}},
      // An opening bracket stays with what follows it.
      {u"一二（三）", 3, {"一二", "（三）"}},
      // Latin words still break at blanks only, also beside Chinese.
      {u"abc def 一二", 4, {"abc", "def", "一二"}},
      {u"Загрузка файлов", 9, {"Загрузка", "файлов"}},
  };
  for (const Case& c : cases) {
    // Cases are named by their first expected line, since the text itself is UTF-16.
    SCOPED_TRACE(c.Lines.front());
    ui::TRecordingDC rec;
    TRect r{0, 0, c.Width * kCharW, 200};
    DrawTextW(rec.Handle(), c.Text, -1, &r, DT_WORDBREAK);
    ASSERT_EQ(rec.Calls().size(), 1u);
    std::vector<std::string> lines;
    for (const ui::TDrawLine& l : rec.Calls()[0].Lines) lines.push_back(l.Text);
    EXPECT_EQ(lines, c.Lines);
  }
}

TEST_F(ScreenFont, InstalledFontsShowCyrillicAndChinese) {
  EXPECT_EQ(ui::MissingGlyphCount(dc, u"Мастер обновления"), 0);
  // Line breaks and tabs have no glyph of their own and must not count as missing.
  EXPECT_EQ(ui::MissingGlyphCount(dc, u"Line\r\rbreaks\n\tand a tab"), 0);
  EXPECT_EQ(ui::MissingGlyphCount(dc, u"应用程序更新向导，確定"), 0);
  // Characters no font has (code points Unicode leaves unassigned) are counted.
  EXPECT_EQ(ui::MissingGlyphCount(dc, u"a\u0378b\u0379"), 2);
  ui::TRecordingDC rec;
  EXPECT_EQ(ui::MissingGlyphCount(rec.Handle(), u"\u0378"), 0);  // nothing real to ask
}

// "MS Sans Serif" is drawn with its stand-in family condensed to 88%: the
// family drawn plain ("Arial" maps to the same one) is the reference, and
// the ink drawn stays within the width measured.
TEST(Gdi, MsSansSerifIsCondensedAndDrawnWithinItsMeasure) {
  // The comparison below means something only if both names lead to the same family, so the test
  // stops here otherwise.
  ASSERT_EQ(ui::MapFontFace("Arial"), ui::MapFontFace("MS Sans Serif"));
  auto font = [](const char* Face) {
    LOGFONT lf;
    lf.lfHeight = -11;
    std::strcpy(lf.lfFaceName, Face);
    return CreateFontIndirect(&lf);
  };
  HFONT condensed = font("MS Sans Serif"), plain = font("Arial");
  HDC dc = CreateCompatibleDC(0);
  HBITMAP bmp = CreateBitmap(80, 20, 1, 32, nullptr);
  HGDIOBJ oldBmp = SelectObject(dc, bmp);
  for (const char* text : {"poradi", "Aktualizovat", "V\xEDtejte v programu VELTO"}) {
    SCOPED_TRACE(text);
    const int n = static_cast<int>(std::strlen(text));
    TSize narrow, wide;
    SelectObject(dc, plain);
    GetTextExtentPoint32(dc, text, n, &wide);
    SelectObject(dc, condensed);
    GetTextExtentPoint32(dc, text, n, &narrow);
    // (The plain family's glyphs sit on whole pixels, which moves its
    // width by a fraction of a pixel a character.)
    EXPECT_NEAR(narrow.cx, wide.cx * 0.88, 1.0 + 0.1 * n);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    EXPECT_EQ(tm.tmHeight, 13) << "heights unchanged";
    // Drawing starts at x = 1 in a bitmap 80 wide, so at most 78 pixels fit with the margin. Wider
    // text would be cut off by the bitmap, and the ink check would prove nothing.
    if (narrow.cx > 78) continue;
    TRect all{0, 0, 80, 20};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    TextOut(dc, 1, 1, text, n);
    int right = 0;
    // Columns are scanned from left to right, so right ends as the last one with any ink.
    for (int x = 0; x < 80; ++x)
      for (int y = 0; y < 20; ++y)
        if (GetPixel(dc, x, y) != RGB(255, 255, 255)) right = x;
    EXPECT_GT(right, narrow.cx * 3 / 4) << "drawn across its width";
    // One pixel of tolerance: a measure of 30 covers columns 1 to 30, and ink up to 31 passes.
    EXPECT_LE(right, 1 + narrow.cx) << "and not past it";
  }
  SelectObject(dc, oldBmp);
  DeleteObject(bmp);
  // The condensed font is still selected, so the DC goes before the fonts.
  DeleteDC(dc);
  DeleteObject(condensed);
  DeleteObject(plain);
}

}  // namespace
