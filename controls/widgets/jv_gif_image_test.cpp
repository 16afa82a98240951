/*
 * Checks the GIF reader and writer against PIL as an independent encoder and decoder, against
 * small GIFs assembled byte by byte, and through TPicture and the clipboard. The PIL tests trade
 * files with a Python script in the fixture's directory, which is made before each test and
 * removed after it, and compare raw RGB bytes. The other tests wrap short runs of coded data with
 * Gif and Image, and most of them load the result from memory through FromBytes.
 */
#include "controls/widgets/jv_gif_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/rtl/file_stream.h"
#include "platform/rtl/memory_stream.h"

namespace {

namespace fs = std::filesystem;

// A Python with PIL (Debian's python3-pil), or "" when there is none.
const std::string& PilPython() {
  // Each probe starts a process, so the search runs once, on the first call, and the static keeps
  // its answer for later calls.
  static const std::string python = [] {
    for (const char* p : {"/usr/bin/python3", "python3"}) {
      // The import itself is the probe: an interpreter that is absent or lacks PIL ends with a
      // non-zero status, and the next candidate is tried.
      const std::string cmd = std::string(p) + " -c 'import PIL.Image' >/dev/null 2>&1";
      if (std::system(cmd.c_str()) == 0) return std::string(p);
    }
    return std::string();
  }();
  return python;
}

std::string ReadFile(const fs::path& P) {
  // Binary mode keeps pixel bytes that look like line ends unchanged. A file that cannot be opened
  // reads as an empty string, which then shows up as a mismatch in the caller's comparison.
  std::ifstream f(P, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs a Python script with PIL in Dir; false when it failed.
bool RunPil(const fs::path& Dir, const std::string& Script) {
  const fs::path script = Dir / "script.py";
  // The temporary stream is destroyed at the end of this statement, so the script is flushed and
  // closed before Python opens it.
  std::ofstream(script) << Script;
  // The cd lets scripts use bare file names. Both output streams go to py.log, which the callers
  // print when the run fails.
  const std::string cmd = "cd " + Dir.string() + " && " + PilPython() + " " + script.string() + " > " + (Dir / "py.log").string() + " 2>&1";
  return std::system(cmd.c_str()) == 0;
}

class GifTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's files.
    Dir = fs::path(::testing::TempDir()) / ("jv_gif_" + std::to_string(::getpid()));
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }
  void NeedPil() {
    if (PilPython().empty()) GTEST_SKIP() << "no Python with PIL (python3-pil)";
  }
  void Load(TJvGIFImage& G, const fs::path& P) {
    TFileStream s(P.string(), fmOpenRead);
    G.LoadFromStream(s);
  }
  static std::unique_ptr<TJvGIFImage> FromBytes(const std::string& Bytes) {
    auto g = std::make_unique<TJvGIFImage>();
    TMemoryStream m;
    if (!Bytes.empty()) m.WriteBuffer(Bytes.data(), static_cast<Integer>(Bytes.size()));
    // Writing leaves the position at the end of the stream; without the rewind the reader would
    // find nothing.
    m.SetPosition(0);
    g->LoadFromStream(m);
    return g;
  }
  // The frame's pixels as RGB bytes, top-down.
  static std::string FrameRGB(TJvGIFFrame* F) {
    std::string out;
    const std::vector<uint8_t>& idx = F->GetIndexes();
    for (uint8_t i : idx) {
      // An index beyond the colour table gives a default colour instead of reading past the
      // vector, so bad data ends as a pixel mismatch.
      const TGIFColor c = i < F->GetColors().size() ? F->GetColors()[i] : TGIFColor{};
      out += static_cast<char>(c.Red);
      out += static_cast<char>(c.Green);
      out += static_cast<char>(c.Blue);
    }
    return out;
  }
  fs::path Dir;
};

// Frames written by PIL: the same pixels, frame count, delays and loop.
TEST_F(GifTest, DecodesWhatAnIndependentEncoderWrote) {
  NeedPil();
  // Each picture is saved as a GIF and also dumped as RGB bytes taken from the source image, not
  // from the GIF, so the expected pixels never pass through a GIF decoder.
  ASSERT_TRUE(RunPil(Dir, R"PY(
import random
from PIL import Image
random.seed(7)
def frame(w, h, colours, seed):
    random.seed(seed)
    im = Image.new('P', (w, h))
    pal = []
    for i in range(colours):
        pal += [(i * 37) % 256, (i * 91 + 13) % 256, (i * 53 + 101) % 256]
    im.putpalette(pal + [0] * (768 - len(pal)))
    # Runs of equal pixels and noise, so that long strings and table resets both occur.
    data = [(x // 3 + y) % colours if (x + y) % 5 else random.randrange(colours) for y in range(h) for x in range(w)]
    im.putdata(data)
    return im
def dump(name, im):
    open(name + '.rgb', 'wb').write(im.convert('RGB').tobytes())
a = frame(37, 23, 5, 1); a.save('small.gif'); dump('small', a)
b = frame(61, 45, 16, 2); b.save('interlaced.gif', interlace=True); dump('interlaced', b)
c = frame(300, 200, 256, 3); c.save('noise.gif'); dump('noise', c)
d = frame(1, 1, 2, 4); d.save('one.gif'); dump('one', d)
frames = [frame(40, 30, 8, 10 + i) for i in range(3)]
frames[0].save('anim.gif', save_all=True, append_images=frames[1:], duration=[100, 250, 40], loop=7, disposal=2)
for i, f in enumerate(frames): dump('anim%d' % i, f)
)PY")) << ReadFile(Dir / "py.log");

  // These cover tables of 5, 16, 256 and 2 colours and sizes from 1 x 1 to 300 x 200. The
  // interlaced one matches only if its rows are put back in display order.
  for (const char* name : {"small", "interlaced", "noise", "one"}) {
    SCOPED_TRACE(name);
    TJvGIFImage g;
    Load(g, Dir / (std::string(name) + ".gif"));
    ASSERT_EQ(g.GetCount(), 1);
    EXPECT_EQ(FrameRGB(g.GetFrame(0)), ReadFile(Dir / (std::string(name) + ".rgb")));
  }
  TJvGIFImage anim;
  Load(anim, Dir / "anim.gif");
  ASSERT_EQ(anim.GetCount(), 3);
  EXPECT_TRUE(anim.Looping);
  EXPECT_EQ(anim.GetRepeatCount(), 7);
  // Milliseconds, while the format stores hundredths of a second: 250 is written as 25. Multiples
  // of 10 therefore survive the trip exactly.
  const Word delays[] = {100, 250, 40};
  for (Integer i = 0; i < 3; ++i) {
    EXPECT_EQ(anim.GetFrame(i)->DelayTime, delays[i]);
    EXPECT_EQ(anim.GetFrame(i)->DisposalMethod, 2);
    EXPECT_EQ(FrameRGB(anim.GetFrame(i)), ReadFile(Dir / ("anim" + std::to_string(i) + ".rgb"))) << i;
  }
  // The bitmap shows the same colours.
  TBitmap* b = anim.GetFrame(1)->GetBitmap();
  const std::string rgb = ReadFile(Dir / "anim1.rgb");
  const COLORREF c = ColorToRGB(b->GetCanvas()->GetPixel(5, 7));
  // The frame is 40 pixels wide with 3 bytes each, so pixel (5, 7) starts at byte 855.
  const std::size_t at = (7 * 40 + 5) * 3;
  // COLORREF holds red in the low byte, then green, then blue. The casts to uint8_t matter where
  // char is signed: a byte of 0x80 or more would otherwise spread its sign over the other
  // channels.
  EXPECT_EQ(c, static_cast<COLORREF>(static_cast<uint8_t>(rgb[at]) | static_cast<uint8_t>(rgb[at + 1]) << 8 |
                                     static_cast<uint8_t>(rgb[at + 2]) << 16));
}

// What we write, PIL reads back the same: pixels, frames, delays, loop.
TEST_F(GifTest, WritesWhatAnIndependentDecoderReads) {
  NeedPil();
  TJvGIFImage g;
  const TColor colours[] = {clRed, clLime, clBlue, clYellow, clFuchsia, clTeal};
  for (int i = 0; i < 3; ++i) {
    TBitmap b;
    b.SetSize(50 + i, 20);
    TCanvas* c = b.GetCanvas();
    // The pattern changes with the frame number, so swapped frames are noticed: pixel (5, 2) is
    // colour (2 + 4) % 6 = 0 in frame 0 and (1 + 4) % 6 = 5 in frame 1.
    for (int x = 0; x < b.GetWidth(); ++x)
      for (int y = 0; y < 20; ++y) c->SetPixel(x, y, colours[(x / (i + 2) + y * y) % 6]);
    // The bitmap is destroyed at the end of each round, so the later checks hold only if the frame
    // keeps pixels of its own.
    g.AddFrame(&b);
    g.GetFrame(i)->DelayTime = static_cast<Word>(100 * (i + 1));
  }
  // Many colours: the 300 x 40 gradient has more than 256.
  TBitmap wide;
  wide.SetSize(300, 40);
  // Red runs through 256 values and green through 40, which makes 10240 different colours.
  for (int x = 0; x < 300; ++x)
    for (int y = 0; y < 40; ++y) wide.GetCanvas()->SetPixel(x, y, static_cast<TColor>(x % 256 | (y * 6) << 8));
  g.AddFrame(&wide);
  g.Looping = true;
  g.SetRepeatCount(3);
  g.Comment = {"Velto", "zápasy"};
  {
    // The inner scope closes the file before PIL opens it.
    TFileStream s((Dir / "ours.gif").string(), fmCreate);
    g.SaveToStream(s);
  }
  // The raw literal passes the \n sequences to Python unchanged. The first line of info.txt holds
  // frame count, loop, width and height, and one duration per frame follows; -1 stands for a value
  // PIL did not find.
  ASSERT_TRUE(RunPil(Dir, R"PY(
from PIL import Image
im = Image.open('ours.gif')
out = open('info.txt', 'w')
out.write('%d %d %d %d\n' % (im.n_frames, im.info.get('loop', -1), im.size[0], im.size[1]))
for i in range(im.n_frames):
    im.seek(i)
    fr = im.convert('RGB')
    out.write('%d\n' % im.info.get('duration', -1))
    open('frame%d.rgb' % i, 'wb').write(fr.tobytes())
)PY")) << ReadFile(Dir / "py.log");
  std::istringstream info(ReadFile(Dir / "info.txt"));
  int frames = 0, loop = 0, w = 0, h = 0;
  info >> frames >> loop >> w >> h;
  EXPECT_EQ(frames, 4);
  EXPECT_EQ(loop, 3);
  // The screen has to hold the largest frame, here the 300 x 40 gradient.
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 40);
  // The gradient is left out of the pixel comparison, since a colour table of at most 256 entries
  // cannot hold all its colours.
  for (int i = 0; i < 3; ++i) {
    int duration = 0;
    info >> duration;
    EXPECT_EQ(duration, 100 * (i + 1)) << i;
    // PIL composes frames on the screen: compare the frame's own rectangle.
    const std::string rgb = ReadFile(Dir / ("frame" + std::to_string(i) + ".rgb"));
    TBitmap* b = g.GetFrame(i)->GetBitmap();
    int wrong = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < b->GetWidth(); ++x) {
        // PIL dumped the whole screen, so a row is w pixels long and not the frame's width: with w
        // = 300, pixel (2, 1) starts at byte (300 + 2) * 3 = 906.
        const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 3;
        const COLORREF c = ColorToRGB(b->GetCanvas()->GetPixel(x, y));
        const COLORREF p = static_cast<uint8_t>(rgb[at]) | static_cast<uint8_t>(rgb[at + 1]) << 8 |
                           static_cast<uint8_t>(rgb[at + 2]) << 16;
        // Mismatches are counted and reported once per frame; an expectation per pixel could print
        // a thousand failures.
        wrong += c != p;
      }
    EXPECT_EQ(wrong, 0) << "frame " << i;
  }
  // Our own reader gets the comment and frames back.
  TJvGIFImage again;
  Load(again, Dir / "ours.gif");
  EXPECT_EQ(again.GetCount(), 4);
  EXPECT_EQ(again.Comment, g.Comment);
  EXPECT_EQ(again.GetFrame(2)->DelayTime, 300);
}

// Builds a GIF: screen w x h, a global table of Colours entries, the
// blocks given, and the trailer.
std::string Gif(Word W, Word H, int Colours, const std::string& Blocks, const char* Sig = "GIF89a") {
  std::string s(Sig, 6);
  // Sizes are 16-bit with the low byte first: 300 becomes 2C 01.
  s += static_cast<char>(W & 0xFF);
  s += static_cast<char>(W >> 8);
  s += static_cast<char>(H & 0xFF);
  s += static_cast<char>(H >> 8);
  int bits = 0;
  while ((1 << (bits + 1)) < Colours) ++bits;
  s += static_cast<char>(Colours ? 0x80 | 0x70 | bits : 0);
  s += '\0';
  s += '\0';
  // Entry i is (10 * i, 20 * i, 5), so the entries of the small tables used here all differ.
  for (int i = 0; i < Colours; ++i) s += std::string{static_cast<char>(i * 10), static_cast<char>(i * 20), 5};
  return s + Blocks + ";";
}
// An image descriptor and coded data (code size, then the sub-blocks).
std::string Image(Word W, Word H, const std::string& Coded) {
  std::string s = ",";
  // Left and top, both 0. The count is given explicitly because a literal of zero bytes would
  // append nothing.
  s += std::string(4, '\0');
  s += static_cast<char>(W & 0xFF);
  s += static_cast<char>(W >> 8);
  s += static_cast<char>(H & 0xFF);
  s += static_cast<char>(H >> 8);
  // Zero flags mean no colour table of its own and no interlacing.
  s += '\0';
  return s + Coded;
}
// 2 x 2 pixels of colour 1 at code size 2: clear, 1, 1, 1, 1, end.
const std::string kTwoByTwo = std::string("\x02\x02\x8C\x53\x00", 5);

TEST_F(GifTest, EdgeCasesOfTheFormat) {
  // Lower-case signature and version.
  auto lower = FromBytes(Gif(2, 2, 4, Image(2, 2, kTwoByTwo), "gif89A"));
  ASSERT_EQ(lower->GetCount(), 1);
  EXPECT_EQ(lower->GetFrame(0)->GetIndexes(), (std::vector<uint8_t>{1, 1, 1, 1}));
  // A frame of size 0 takes the screen's.
  auto zero = FromBytes(Gif(2, 2, 4, Image(0, 0, kTwoByTwo)));
  EXPECT_EQ(zero->GetFrame(0)->GetWidth(), 2);
  EXPECT_EQ(zero->GetFrame(0)->GetHeight(), 2);
  // A loop count of 65535 is held as 30000.
  const std::string loop = std::string("!\xFF\x0BNETSCAPE2.0\x03\x01\xFF\xFF\x00", 19);
  auto looping = FromBytes(Gif(2, 2, 4, loop + Image(2, 2, kTwoByTwo)));
  EXPECT_TRUE(looping->Looping);
  EXPECT_EQ(looping->GetRepeatCount(), 30000);
  // A transparent entry equal to another entry is made unlike every other.
  std::string table = Gif(2, 2, 4, "");
  // The table starts after the 13 header bytes with 3 bytes per entry, so entry 2 begins at byte
  // 19.
  table[13 + 3 * 2 + 0] = 0;  // entry 2 := entry 0
  table[13 + 3 * 2 + 1] = 0;
  table[13 + 3 * 2 + 2] = 5;
  // Drops the trailer that Gif appended, so that more blocks can follow.
  table.pop_back();
  // Flag 01 marks a transparent colour, 0A 00 is a delay of 10 hundredths of a second, hence the
  // 100 below, and 02 is the transparent entry.
  const std::string gce = std::string("!\xF9\x04\x01\x0A\x00\x02\x00", 8);
  auto transparent = FromBytes(table + gce + Image(2, 2, kTwoByTwo) + ";");
  TJvGIFFrame* f = transparent->GetFrame(0);
  EXPECT_EQ(f->DelayTime, 100);
  ASSERT_NE(f->TransparentColor, clNone);
  for (std::size_t i = 0; i < f->GetColors().size(); ++i)
    if (i != 2) {
      EXPECT_FALSE(f->GetColors()[i] == f->GetColors()[2]) << i;
    }
  EXPECT_TRUE(transparent->GetTransparent());
}

TEST_F(GifTest, DamagedInputRaisesThePartsErrorAndStaysBounded) {
  struct Case {
    std::string Bytes;
    const char* Error;
  };
  const std::string good = Gif(2, 2, 4, Image(2, 2, kTwoByTwo));
  const Case cases[] = {
      {"GIF90a", "Unknown GIF version"},
      {"PNG89a", "Unknown GIF version"},
      {"", "Stream read error"},
      {good.substr(0, 8), "Stream read error"},
      {good.substr(0, good.size() - 5), "Stream read error"},
      {Gif(2, 2, 4, "!\x33\x00"), "Unrecognized extension block: 33"},
      {Gif(2, 2, 4, Image(2, 2, std::string("\x0A\x02\x8C\x0A\x00", 5))), "GIF code size not in range 2 to 9"},
      {Gif(2, 2, 4, Image(2, 2, std::string("\x01\x02\x8C\x0A\x00", 5))), "GIF code size not in range 2 to 9"},
      // A code past the table (7 where 6 is the next free code).
      {Gif(2, 2, 4, Image(2, 2, std::string("\x02\x02\xCC\x0F\x00", 5))), "GIF encoded data is corrupt"},
      // Data that end before the picture is full, without an end code.
      {Gif(4, 4, 4, Image(4, 4, std::string("\x02\x01\x4C\x00", 4))), "Stream read error"},
      // 65535 x 65535 from three bytes of data.
      {Gif(65535, 65535, 4, Image(65535, 65535, kTwoByTwo)), "GIF encoded data is corrupt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Error);
    try {
      auto g = FromBytes(c.Bytes);
      // Bitmaps are requested inside the try as well, so a case passes whether the error comes
      // from loading or from decoding.
      for (Integer i = 0; i < g->GetCount(); ++i) g->GetFrame(i)->GetBitmap();
      ADD_FAILURE() << "no error";
    } catch (const EInvalidGraphicOperation& e) {
      EXPECT_STREQ(e.what(), c.Error);
    }
  }
  // The tolerant switch takes damaged frames and marks them.
  GIFLoadCorrupted = true;
  auto g = FromBytes(Gif(2, 2, 4, Image(2, 2, std::string("\x02\x02\xCC\x0F\x00", 5))));
  g->GetFrame(0)->GetBitmap();
  EXPECT_TRUE(g->GetFrame(0)->GetCorrupted());
  GIFLoadCorrupted = false;

  TJvGIFImage empty;
  TMemoryStream out;
  try {
    empty.SaveToStream(out);
    ADD_FAILURE();
  } catch (const EInvalidGraphicOperation& e) {
    EXPECT_STREQ(e.what(), "No GIF Data to write");
  }
  EXPECT_THROW(empty.SetWidth(3), EInvalidGraphicOperation);
}

TEST_F(GifTest, PicturesClipboardAndSharing) {
  RegisterJvGIFImage();
  EXPECT_EQ(TPicture::FindExtension("GIF"), TJvGIFImage::StaticClass());
  const std::string bytes = Gif(2, 2, 4, Image(2, 2, kTwoByTwo));
  TMemoryStream m;
  m.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  m.SetPosition(0);
  TPicture p;
  p.LoadFromStream(m);
  auto* g = dynamic_cast<TJvGIFImage*>(p.GetGraphic());
  ASSERT_NE(g, nullptr);
  Word format = 0;
  std::vector<uint8_t> data;
  HPALETTE pal = 0;
  g->SaveToClipboardFormat(format, data, pal);
  EXPECT_EQ(format, RegisterClipboardFormat("GIF Image"));
  TJvGIFImage copy;
  copy.LoadFromClipboardFormat(format, data, 0);
  EXPECT_EQ(copy.GetFrame(0)->GetIndexes(), g->GetFrame(0)->GetIndexes());
  TJvGIFImage shared;
  shared.Assign(g);
  // Equality here means shared data: the clipboard copy has the same pixels and still does not
  // equal the original.
  EXPECT_TRUE(shared.Equals(g));
  EXPECT_FALSE(copy.Equals(g));
}

}  // namespace
