/*
 * Builds animated-cursor files byte by byte in memory, feeds them to TJvAni's stream reader and
 * checks what comes back. The string helpers nest, words into chunks, chunks into lists and lists
 * into the RIFF body, so a test can spoil one part of a file and keep the rest well formed. Sample
 * gives most of the tests their common input, whose step order differs from its frame order so
 * that mixing the two up shows. The fixture installs the headless backend, whose clock the tests
 * advance by hand, which lets step times be checked exactly.
 */
#include "controls/widgets/jv_ani.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/base/jv_icon_helpers.h"
#include "controls/widgets/jv_gif_image.h"
#include "platform/rtl/memory_stream.h"
#include "platform/ui/application.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/synthetic_input.h"

namespace {

// Low byte first whatever the host's byte order: 36 becomes the bytes 24 00 00 00 in hex.
std::string U32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
// A RIFF chunk with its pad byte.
std::string Chunk(const std::string& Id, const std::string& Data) {
  // The size counts the data alone, without the eight header bytes or the pad byte: "Mice" with
  // its zero is stored as size 5 followed by one pad byte. A nested chunk's pad does count in the
  // list around it, being part of that list's data.
  std::string s = Id + U32(static_cast<uint32_t>(Data.size())) + Data;
  if (Data.size() & 1) s += '\0';
  return s;
}
std::string List(const std::string& Type, const std::string& Body) { return Chunk("LIST", Type + Body); }
std::string Riff(const std::string& Body) { return Chunk("RIFF", "ACON" + Body); }
// 36 is the length of the header data, nine 32-bit words with this size word as the first.
std::string Anih(uint32_t Frames, uint32_t Steps, uint32_t Rate, uint32_t Flags) {
  return Chunk("anih", U32(36) + U32(Frames) + U32(Steps) + U32(16) + U32(16) + U32(32) + U32(1) + U32(Rate) +
                           U32(Flags));
}
std::string Words(const std::vector<uint32_t>& V) {
  std::string s;
  for (uint32_t v : V) s += U32(v);
  return s;
}
// An .ico file of one 16 x 16 image of one colour; as a cursor with a hot
// spot when Cursor.
std::string IconFile(uint32_t Colour, bool Cursor = false, TPoint HotSpot = {}) {
  std::vector<uint32_t> px(16 * 16, 0xFF000000u | Colour);
  px[0] = 0;  // one transparent corner
  TIcon icon;
  icon.SetHandle(ui::CreateIconFromPixels(16, 16, px));
  TMemoryStream m;
  icon.SaveToStream(m);
  std::string s(static_cast<const char*>(m.Memory()), static_cast<std::size_t>(m.GetSize()));
  if (Cursor) {
    // Turns the icon file into a cursor file in place. Byte 2 is the type (1 icon, 2 cursor), and
    // bytes 10 to 13 of the first directory entry, planes and bit count in an icon, hold the hot
    // spot in a cursor. One byte for each coordinate limits it to 255.
    s[2] = 2;
    s[10] = static_cast<char>(HotSpot.X);
    s[11] = 0;
    s[12] = static_cast<char>(HotSpot.Y);
    s[13] = 0;
  }
  return s;
}

std::unique_ptr<TJvAni> Read(const std::string& Bytes) {
  auto a = std::make_unique<TJvAni>();
  TMemoryStream m;
  if (!Bytes.empty()) m.WriteBuffer(Bytes.data(), static_cast<Integer>(Bytes.size()));
  // Writing leaves the position at the end, so it has to go back before the load. A read error
  // passes through to the caller, which the malformed-file test relies on.
  m.SetPosition(0);
  a->LoadFromStream(m);
  return a;
}
std::string Write(TJvAni& A) {
  TMemoryStream m;
  A.SaveToStream(m);
  return std::string(static_cast<const char*>(m.Memory()), static_cast<std::size_t>(m.GetSize()));
}
// The colour in the middle of the icon.
uint32_t CornerColour(TIcon* I) {
  // For 16 x 16 this is pixel 8 * 16 + 8 = 136. The top left pixel would not do, since IconFile
  // makes it transparent.
  const TSize size = ui::IconSize(I->GetHandle());
  const std::vector<uint32_t> px = ui::IconPixels(I->GetHandle());
  if (px.empty()) return 0xDEAD;
  return px[static_cast<std::size_t>(size.cy / 2 * size.cx + size.cx / 2)] & 0xFFFFFF;
}

class AniTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::UseHeadlessBackend(); }
  // Three frames (the second a cursor), four steps in a sequence, rates,
  // a title of odd length and an author.
  std::string Sample() {
    const std::string frames = Chunk("icon", IconFile(0xFF0000)) + Chunk("icon", IconFile(0x00FF00, true, {3, 5})) +
                               Chunk("icon", IconFile(0x0000FF));
    // Four steps over three frames, with frame 2 shown twice. The rates are in 1/60 s, and the
    // header's rate of 10 matches none of them, so a step that wrongly took it would be noticed.
    return Riff(List("INFO", Chunk("INAM", std::string("Mice\0", 5)) + Chunk("IART", std::string("Velto\0", 6))) +
                Anih(3, 4, 10, AF_ICON | AF_SEQUENCE) + Chunk("rate", Words({6, 12, 0, 30})) +
                Chunk("seq ", Words({0, 2, 1, 2})) + List("fram", frames));
  }
};

TEST_F(AniTest, ReadsFramesStepsRatesAndTexts) {
  auto a = Read(Sample());
  EXPECT_EQ(a->FrameCount(), 3);
  EXPECT_EQ(a->StepCount(), 4);
  EXPECT_EQ(a->Rates, (std::vector<uint32_t>{6, 12, 0, 30}));
  EXPECT_EQ(a->Sequence, (std::vector<uint32_t>{0, 2, 1, 2}));
  EXPECT_EQ(a->Title, "Mice");
  EXPECT_EQ(a->Author, "Velto");
  EXPECT_EQ(a->Header.JifRate, 10u);
  EXPECT_EQ(a->GetFrameIndex(), 0);
  EXPECT_TRUE(a->GetFrame(0)->IsIcon);
  EXPECT_EQ(a->GetFrame(0)->HotSpot, (TPoint{8, 8}));  // an icon's centre
  EXPECT_FALSE(a->GetFrame(1)->IsIcon);
  EXPECT_EQ(a->GetFrame(1)->HotSpot, (TPoint{3, 5}));  // the cursor's own
  TJvIconFrame* step = a->GetStep(1);
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->Rate, 12u);
  // Step 1 names frame 2, the blue one.
  EXPECT_EQ(CornerColour(step->GetIcon()), 0x0000FFu);
  // Steps run from 0 to 3; one past the end gives null and raises nothing.
  EXPECT_EQ(a->GetStep(4), nullptr);
  EXPECT_EQ(a->GetWidth(), 16);
}

TEST_F(AniTest, WrittenFilesReadBackTheSame) {
  auto a = Read(Sample());
  const std::string bytes = Write(*a);
  // Chunk by chunk: every odd size is followed by its pad byte, and the
  // RIFF size covers the rest of the file.
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  // Two bytes of the size are enough for a file under 64 KB. The 8 adds the id and the size field,
  // which the size leaves out.
  EXPECT_EQ(static_cast<std::size_t>(static_cast<uint8_t>(bytes[4]) | static_cast<uint8_t>(bytes[5]) << 8) + 8,
            bytes.size());
  // The stored size 5 is the four letters and their zero; the second zero is the pad byte. The
  // text holds zero bytes, so its length has to be given or the string would end at the first of
  // them.
  EXPECT_NE(bytes.find(std::string("INAM\x05\0\0\0Mice\0\0IART", 17)), std::string::npos);
  auto b = Read(bytes);
  EXPECT_EQ(b->FrameCount(), 3);
  EXPECT_EQ(b->StepCount(), 4);
  EXPECT_EQ(b->Rates, a->Rates);
  EXPECT_EQ(b->Sequence, a->Sequence);
  EXPECT_EQ(b->Title, "Mice");
  EXPECT_EQ(b->Author, "Velto");
  EXPECT_EQ(b->GetFrame(1)->HotSpot, (TPoint{3, 5}));
  EXPECT_FALSE(b->GetFrame(1)->IsIcon);
  for (Integer i = 0; i < 3; ++i)
    EXPECT_EQ(CornerColour(b->GetFrameIcon(i)), CornerColour(a->GetFrameIcon(i))) << i;

  // Without a sequence there are as many steps as frames, at the header's rate.
  auto c = Read(Riff(Anih(2, 2, 7, AF_ICON) +
                     List("fram", Chunk("icon", IconFile(0x123456)) + Chunk("icon", IconFile(0x654321)))));
  EXPECT_EQ(c->StepCount(), 2);
  EXPECT_EQ(c->GetStep(1)->Rate, 7u);
}

TEST_F(AniTest, MalformedFilesRaiseTheReadError) {
  const std::string icon = List("fram", Chunk("icon", IconFile(0xFF0000)));
  const std::string cases[] = {
      "",
      "RIFX",
      Chunk("RIFF", "WAVE" + Anih(1, 1, 1, AF_ICON) + icon),
      Riff(Anih(1, 1, 1, 0) + icon),                                        // no AF_ICON
      Riff(Anih(0, 1, 1, AF_ICON) + icon),                                  // no frames
      Riff(icon),                                                           // no header
      Riff(Anih(1, 2, 1, AF_ICON | AF_SEQUENCE) + Chunk("seq ", Words({0, 1})) + icon),  // frame 1 missing
      Riff(Anih(1, 2, 1, AF_ICON | AF_SEQUENCE) + Chunk("rate", Words({5})) + Chunk("seq ", Words({0, 0})) +
           icon),  // fewer rates than steps
      Riff(Anih(1, 1, 1, AF_ICON) + icon).substr(0, 60),                    // cut
      Riff(Anih(1, 1, 1, AF_ICON) + List("fram", Chunk("icon", "nonsense"))),
      Riff(Anih(1, 1, 1, AF_ICON) + "LIST" + U32(0x7FFFFFF0) + "fram"),      // size past the end
  };
  // The failure line is reached when Read returns normally. An exception of another type is not
  // caught here and fails the test as well, and the message text is compared too, so every case
  // must report in the same words.
  for (const std::string& c : cases) {
    try {
      Read(c);
      ADD_FAILURE() << "read " << c.size() << " bytes";
    } catch (const EReadError& e) {
      EXPECT_STREQ(e.what(), "Stream read error");
    }
  }
  // An animation without frames has nothing to write or to size, and says so with a different
  // exception from the reader's.
  TJvAni empty;
  TMemoryStream m;
  EXPECT_THROW(empty.SaveToStream(m), EInvalidGraphicOperation);
  EXPECT_THROW(empty.SetWidth(4), EInvalidGraphicOperation);
  Word f;
  std::vector<uint8_t> d;
  HPALETTE p;
  try {
    empty.SaveToClipboardFormat(f, d, p);
    ADD_FAILURE();
  } catch (const EInvalidGraphicOperation& e) {
    EXPECT_STREQ(e.what(), "Clipboard does not support Icons");
  }
}

TEST_F(AniTest, AnimationStepsAtTheRates) {
  auto a = Read(Sample());
  a->SetAnimated(true);
  // A rate r in 1/60 s lasts r * 100 / 6 ms, so the first step's 6 gives 100.
  EXPECT_EQ(a->GetTimerInterval(), 100u);
  ui::AdvanceClock(100);
  // The index counts steps, not frames: step 1 shows frame 2.
  EXPECT_EQ(a->GetFrameIndex(), 1);
  EXPECT_EQ(a->GetTimerInterval(), 12u * 100 / 6);
  ui::AdvanceClock(200);
  EXPECT_EQ(a->GetFrameIndex(), 2);
  EXPECT_EQ(a->GetTimerInterval(), 100u);  // rate 0
  // Stopping keeps the step reached, and time that passes afterwards changes nothing.
  a->SetAnimated(false);
  ui::AdvanceClock(1000);
  EXPECT_EQ(a->GetFrameIndex(), 2);
}

TEST_F(AniTest, LoadedAsAScreenCursorItShowsItsStepsAtTheirRates) {
  auto a = Read(Sample());
  HCURSOR cursor = a->CreateCursorHandle();
  ASSERT_EQ(ui::CursorStepCount(cursor), 4);
  // The steps in sequence order, with the frames' hot spots and the steps'
  // rates (0 shows for 100 ms).
  const std::vector<uint32_t> colours{0xFF0000, 0x0000FF, 0x00FF00, 0x0000FF};
  const std::vector<TPoint> hotSpots{{8, 8}, {8, 8}, {3, 5}, {8, 8}};
  for (int i = 0; i < 4; ++i) {
    HICON step = ui::CursorStepImage(cursor, i);
    EXPECT_EQ(ui::IconPixels(step).at(8 * 16 + 8) & 0xFFFFFF, colours[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(ui::IconHotSpot(step), hotSpots[static_cast<std::size_t>(i)]) << i;
  }
  EXPECT_EQ(ui::CursorStepTimes(cursor), (std::vector<uint32_t>{100, 200, 100, 500}));

  // Shown over a control whose cursor is its screen index.
  const TCursor crMice = 1;
  Screen->SetCursors(crMice, cursor);
  TForm form(nullptr, 0);
  form.SetBounds(0, 0, 200, 120);
  auto* panel = new TPanel(&form);
  panel->SetParent(&form);
  panel->SetBounds(10, 10, 80, 60);
  panel->SetCursor(crMice);
  form.Show();
  ui::ProcessPendingMessages();
  ui::MouseMove(panel, 5, 5);
  ui::THeadlessBackend* display = ui::HeadlessBackend();
  EXPECT_EQ(display->ShownCursor(), cursor);
  std::vector<int> steps;
  for (int t = 0; t < 9; ++t) {
    steps.push_back(display->ShownCursorStep());
    display->Advance(100);
  }
  // One sample every 100 ms: the steps last 100, 200, 100 and 500 ms, so they fill 1, 2, 1 and 5
  // samples, nine in all, and the tenth look finds step 0 again.
  EXPECT_EQ(steps, (std::vector<int>{0, 1, 1, 2, 3, 3, 3, 3, 3}));
  EXPECT_EQ(display->ShownCursorStep(), 0);  // and round again
  // The panel covers 10 to 90 across and 10 to 70 down, so this point lies on the bare form.
  ui::MouseMove(&form, 150, 20);
  EXPECT_EQ(display->ShownCursor(), ui::StandardCursor(crArrow));
  Screen->SetCursors(crMice, 0);
  // Replacing the screen's entry has disposed of the cursor, which is why the test does not
  // destroy the handle itself.
  EXPECT_EQ(ui::CursorStepCount(cursor), 0);
  EXPECT_EQ(TJvAni().CreateCursorHandle(), 0u);
}

TEST_F(AniTest, StripIconListAndGifTakeTheSteps) {
  auto a = Read(Sample());
  TBitmap strip;
  strip.Assign(a.get());
  // The strip has one 16-pixel cell for each step, so the pixels read below are the middles of
  // cells 1 and 2.
  EXPECT_EQ(strip.GetWidth(), 16 * 4);
  EXPECT_EQ(strip.GetHeight(), 16);
  EXPECT_EQ(ColorToRGB(strip.GetCanvas()->GetPixel(16 * 1 + 8, 8)), ColorToRGB(clBlue));
  EXPECT_EQ(ColorToRGB(strip.GetCanvas()->GetPixel(16 * 2 + 8, 8)), ColorToRGB(clLime));

  TJvIconList list;
  int changes = 0;
  list.OnChange = [&](TObject*) { ++changes; };
  list.Add(nullptr);
  // The count restarts after Add, so that Assign is measured alone. It replaces the entry already
  // there, giving 3 and not 4, and reports a single change. The list takes the frames, while the
  // strip and the GIF take the steps.
  changes = 0;
  list.Assign(a.get());
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(changes, 1);

  TJvGIFImage gif;
  gif.Assign(a.get());
  ASSERT_EQ(gif.GetCount(), 4);
  EXPECT_EQ(gif.GetFrame(0)->DelayTime, 100);  // 6/60 s
  EXPECT_EQ(gif.GetFrame(1)->DelayTime, 200);
  EXPECT_EQ(gif.GetFrame(2)->DelayTime, 100);  // rate 0
  EXPECT_EQ(gif.GetFrame(3)->DelayTime, 500);
}

TEST_F(AniTest, IconHelpersTakeTheIconsOwnSize) {
  std::string file = IconFile(0x00FF00);
  TIcon icon;
  TMemoryStream m;
  m.WriteBuffer(file.data(), static_cast<Integer>(file.size()));
  m.SetPosition(0);
  icon.LoadFromStream(m);
  HICON real = CreateRealSizeIcon(&icon);
  Integer w = 0, h = 0;
  GetIconSize(real, w, h);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 16);
  const std::vector<uint32_t> px = ui::IconPixels(real);
  EXPECT_EQ(px[0] >> 24, 0u);  // the transparent corner
  // Pixel 17 is row 1, column 1, clear of the transparent corner.
  EXPECT_EQ(px[17] & 0xFFFFFF, 0x00FF00u);
  DestroyIcon(real);
  GetIconSize(0, w, h);
  EXPECT_EQ(w, 32);
  // The directory takes 22 bytes (6 + 16), so 30 bytes cut the file inside its image data.
  EXPECT_THROW(ReadIconFile(reinterpret_cast<const uint8_t*>(file.data()), 30), EInvalidGraphic);
}

}  // namespace
