/*
 * Checks the compressor from outside, through the header and round trips in modes 1 to 9, and from
 * inside, by calling the body coder directly where restart counts or a tight output room matter.
 * Inputs come from seeded generators, so each run sees the same bytes. Tests that guard against
 * stray writes fill a buffer with a marker byte and look for it past the permitted size.
 */
#include "engine/foundation/compression/ppm_compression.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/compression/ppm_model.h"

namespace {

// Builds compressible text: words parted by a space or, about one time in nine, a newline, with a
// number after roughly every fifth word. The final resize may cut the last word short to give
// exactly n bytes.
std::vector<uint8_t> Text(size_t n, uint32_t seed = 1) {
  static const char* words[] = {"gol",  "zapas", "liga",   "tabulka", "sezona", "body", "remiza",
                                "vyhra", "prohra", "hokej", "basket",  "fotbal", "tym",  "skore"};
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  while (out.size() < n) {
    const char* w = words[rng() % 14];
    out.insert(out.end(), w, w + std::strlen(w));
    out.push_back(rng() % 9 == 0 ? '\n' : ' ');
    if (rng() % 5 == 0) {
      std::string num = std::to_string(rng() % 1000);
      out.insert(out.end(), num.begin(), num.end());
      out.push_back(' ');
    }
  }
  out.resize(n);
  return out;
}

// Takes the low byte of each draw, which gives data the model cannot shrink.
std::vector<uint8_t> Random(size_t n, uint32_t seed = 7) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Returns exactly the bytes written, so a refusal shows up as an empty vector.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& in, int mode) {
  std::vector<uint8_t> out(PPMOutputRoom(static_cast<Cardinal>(in.size())));
  Cardinal n = PPMCompress(in.data(), static_cast<Cardinal>(in.size()), out.data(), PPMModelMegabytes[mode],
                           PPMModelOrders[mode]);
  out.resize(n);
  return out;
}

// A refused stream comes back empty, whatever size was expected.
std::vector<uint8_t> Decompress(const std::vector<uint8_t>& in, size_t expected) {
  std::vector<uint8_t> out(expected);
  Cardinal n = PPMDecompress(in.data(), static_cast<Cardinal>(in.size()), out.data(), static_cast<Cardinal>(expected));
  out.resize(n);
  return out;
}

// Reads the little-endian header word; b must hold at least four bytes. The cast keeps the top
// byte from being shifted into a sign bit.
uint32_t Word(const std::vector<uint8_t>& b) { return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24; }

TEST(PPMCompression, HeaderWordsOfModes1And9) {
  const std::vector<uint8_t> one{'x'};
  auto c1 = Compress(one, 1);
  ASSERT_GE(c1.size(), 8u);
  // Mode 1 is order 2 with 2 MB: (2 - 1) | (2 - 1) << 4 | 0x6000 = 0x6011.
  EXPECT_EQ(Word(c1), 0x6011u);
  EXPECT_EQ(Decompress(c1, 1), one);

  auto text = Text(5000);
  auto c9 = Compress(text, 9);
  ASSERT_GE(c9.size(), 8u);
  // Mode 9 is order 16 with 100 MB: 15 | 99 << 4 | 0x6000, which is 0x0F + 0x630 + 0x6000 =
  // 0x663F.
  EXPECT_EQ(Word(c9), 0x663Fu);
  EXPECT_EQ(Decompress(c9, text.size()), text);
}

TEST(PPMCompression, WrongHeaderWordIsRefused) {
  auto c = Compress(Text(1000), 1);
  // The low 12 bits stay those of a valid mode 1 header in the first four words, so what gets them
  // refused is the part above: 7, 5, 0 and 0x16 instead of 6.
  for (uint32_t word : {0x7011u, 0x5011u, 0x0011u, 0x16011u, 0xFFFFFFFFu}) {
    auto bad = c;
    for (int i = 0; i < 4; ++i) bad[i] = static_cast<uint8_t>(word >> (8 * i));
    std::vector<uint8_t> out(1000);
    EXPECT_EQ(PPMDecompress(bad.data(), static_cast<Cardinal>(bad.size()), out.data(), 1000), 0u) << std::hex << word;
  }
  std::vector<uint8_t> out(10);
  EXPECT_EQ(PPMDecompress(c.data(), 3, out.data(), 10), 0u);  // not even a header
}

TEST(PPMCompression, ModeZeroIsRefused) {
  auto in = Text(100);
  std::vector<uint8_t> out(PPMOutputRoom(100));
  EXPECT_EQ(PPMCompress(in.data(), 100, out.data(), PPMModelMegabytes[0], PPMModelOrders[0]), 0u);
}

TEST(PPMCompression, RoundTripsEveryModeOnText) {
  auto text = Text(20000, 3);
  for (int mode = 1; mode <= 9; ++mode) {
    auto c = Compress(text, mode);
    ASSERT_FALSE(c.empty()) << mode;
    EXPECT_LT(c.size(), text.size() / 2) << mode;
    EXPECT_EQ(Decompress(c, text.size()), text) << mode;
  }
}

TEST(PPMCompression, ModelRestartsWhenItsMemoryRunsOut) {
  // Mode 1 has a 2 MB model; 1.5 MB of varied text overflows it several times.
  std::vector<uint8_t> in = Text(900000, 11);
  auto rnd = Random(600000, 12);
  in.insert(in.end(), rnd.begin(), rnd.end());
  std::vector<uint8_t> out(PPMOutputRoom(static_cast<Cardinal>(in.size())));
  // The body coder is called directly because the public functions do not hand out restart counts.
  compression::PPMBodyStats enc, dec;
  uint32_t n = compression::PPMEncodeBody(in.data(), static_cast<uint32_t>(in.size()), out.data(),
                                          static_cast<uint32_t>(out.size()), 2, 2 << 20, &enc);
  ASSERT_GT(n, 0u);
  EXPECT_GE(enc.Restarts, 1u);
  std::vector<uint8_t> back(in.size());
  uint32_t m = compression::PPMDecodeBody(out.data(), n, back.data(), static_cast<uint32_t>(back.size()), 2, 2 << 20,
                                          &dec);
  EXPECT_EQ(m, in.size());
  EXPECT_EQ(back, in);
  // Both sides run the same model over the same symbols, so they must run out of memory equally
  // often.
  EXPECT_EQ(dec.Restarts, enc.Restarts);
}

TEST(PPMCompression, DecoderNeverWritesBeyondTheExpectedSize) {
  auto text = Text(3000);
  auto c = Compress(text, 2);
  // A cap of 2999 is one byte short of the text, so the decoder has to stop at the very last
  // symbol. The 16 extra bytes reveal any write past the cap.
  for (size_t cap : {size_t(0), size_t(1), size_t(2999)}) {
    std::vector<uint8_t> out(cap + 16, 0xAB);
    EXPECT_EQ(PPMDecompress(c.data(), static_cast<Cardinal>(c.size()), out.data(), static_cast<Cardinal>(cap)), 0u);
    for (size_t i = cap; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAB) << "byte " << i << " of cap " << cap;
  }
}

TEST(PPMCompression, EncoderNeverWritesBeyondItsRoom) {
  auto rnd = Random(4000);
  // The buffer is larger than the 3000 bytes the encoder is told about, so an overrun lands in
  // memory the test can inspect.
  std::vector<uint8_t> out(4000 + 16, 0xAB);
  // Random bytes do not fit in 3000 bytes.
  EXPECT_EQ(compression::PPMEncodeBody(rnd.data(), 4000, out.data(), 3000, 2, 2 << 20), 0u);
  for (size_t i = 3000; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAB);
}

TEST(PPMCompression, TwoThreadsCompressAtOnce) {
  auto a = Text(200000, 21), b = Text(200000, 22);
  // These results are made before the threads start and serve as the reference; model state shared
  // between calls would make the threaded output differ.
  auto ea = Compress(a, 3), eb = Compress(b, 3);
  std::vector<uint8_t> ra, rb, da, db;
  std::thread t1([&] {
    ra = Compress(a, 3);
    da = Decompress(ra, a.size());
  });
  std::thread t2([&] {
    rb = Compress(b, 3);
    db = Decompress(rb, b.size());
  });
  t1.join();
  t2.join();
  EXPECT_EQ(ra, ea);
  EXPECT_EQ(rb, eb);
  EXPECT_EQ(da, a);
  EXPECT_EQ(db, b);
}

// Damaged streams (flipped bits, cut short, random bodies) must end cleanly:
// refused, or a wrong size that the caller's size and CRC checks catch, but
// never a write past the buffer or a hang.
TEST(PPMCompression, DamagedStreamsEndCleanly) {
  auto text = Text(20000, 5);
  auto good = Compress(text, 2);
  std::mt19937 rng(99);
  // Twenty rounds each: one flipped bit after the header, a cut that keeps at least the header,
  // and a valid header followed by 1 to 3000 random bytes. The header stays valid so that the
  // damage reaches the body decoder.
  for (int round = 0; round < 60; ++round) {
    auto bad = good;
    if (round < 20) {
      bad[4 + rng() % (bad.size() - 4)] ^= static_cast<uint8_t>(1u << (rng() % 8));
    } else if (round < 40) {
      bad.resize(4 + rng() % (bad.size() - 4));
    } else {
      auto body = Random(1 + rng() % 3000, rng());
      bad.resize(4);
      bad.insert(bad.end(), body.begin(), body.end());
    }
    std::vector<uint8_t> out(text.size() + 8, 0xCD);
    Cardinal n = PPMDecompress(bad.data(), static_cast<Cardinal>(bad.size()), out.data(),
                               static_cast<Cardinal>(text.size()));
    EXPECT_LE(n, text.size());
    for (size_t i = text.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0xCD);
  }
}

}  // namespace
