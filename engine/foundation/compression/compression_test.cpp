/*
 * Checks the buffer functions by round trips, by streams made elsewhere and by damaged input.
 * Text, Random and Runs build inputs from fixed seeds or formulas, so a failure repeats. Compress
 * and Decompress wrap the raw calls: an Owned takes the returned block, its bytes are copied to a
 * vector, and the block is freed. Truncated and corrupt streams are decoded first in a forked
 * child through FailsPromptly, so that a hang or runaway growth becomes a test failure and does
 * not stall the program.
 */
#include "engine/foundation/compression/compression.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(size_t n, uint32_t seed = 1) {
  static const char* words[] = {"Sparta", "Slavia", "Banik", "Plzen", "gol", "zapas", "liga",  "tabulka",
                                "sezona", "body",   "remiza", "vyhra", "2:1", "0:0",   "hokej", "NBA"};
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < n) {
    const char* w = words[rng() % 16];
    out.insert(out.end(), w, w + std::strlen(w));
    out.push_back(rng() % 9 == 0 ? '\n' : ' ');
  }
  // The last word may overshoot n and is cut here, so the length is exact.
  out.resize(n);
  return out;
}

Bytes Random(size_t n, uint32_t seed = 7) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

Bytes Runs(size_t n) {
  Bytes out;
  // Run k has 1 + (k * 7919) % 5000 bytes of the value k * 37 mod 256: a single 0, then 2920 bytes
  // of 37, then 839 bytes of 74.
  for (int k = 0; out.size() < n; ++k) out.insert(out.end(), 1 + (k * 7919) % 5000, static_cast<uint8_t>(k * 37));
  out.resize(n);
  return out;
}

// Takes over a buffer of the compression routines.
struct Owned {
  void* p = nullptr;
  Integer size = 0;
  ~Owned() { std::free(p); }
  Bytes bytes() const { return Bytes(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + size); }
};

bool Compress(Byte alg, Byte mode, const Bytes& in, Bytes& out) {
  Owned o;
  bool ok = CompressBuffer(alg, mode, in.data(), static_cast<Integer>(in.size()), o.p, o.size);
  out = ok ? o.bytes() : Bytes();
  return ok;
}

bool Decompress(Byte alg, const Bytes& in, Integer expected, Bytes& out) {
  Owned o;
  o.size = expected;
  bool ok = DecompressBuffer(alg, in.data(), static_cast<Integer>(in.size()), o.p, o.size);
  out = ok ? o.bytes() : Bytes();
  if (!ok) {
    // Each decode that returns false thereby checks the promise of nil and 0 too. If bzip2 raises,
    // this line is not reached and out keeps its old content.
    EXPECT_TRUE(o.p == nullptr && o.size == 0);
  }
  return ok;
}

Bytes Hex(const char* hex) {
  Bytes out;
  // Takes two digits a step, so "789c" gives 0x78, 0x9c; a single digit left at the end is
  // dropped.
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  return out;
}

TEST(Compression, EveryAlgorithmAndModeRoundTrips) {
  // The large input exceeds the 2 MB PPM model of mode 1, which then restarts.
  Bytes large = Text(1000000, 5);
  Bytes tail = Random(500000, 6);
  large.insert(large.end(), tail.begin(), tail.end());
  struct Input {
    const char* name;
    Bytes data;
  } inputs[] = {
      {"one byte", Bytes{0x41}}, {"text", Text(50000)}, {"random", Random(65536)},
      {"runs", Runs(300000)},    {"large", large},
  };
  struct Alg {
    Byte id;
    int firstMode;
  } algs[] = {{CompressionAlgorithmZLIB, 0}, {CompressionAlgorithmBZIP, 1}, {CompressionAlgorithmPPM, 1}};
  for (const auto& in : inputs) {
    for (const auto& alg : algs) {
      for (int mode = alg.firstMode; mode <= 9; ++mode) {
        // Only the 1500000-byte input is over the limit, so PPM meets it in mode 1 alone, the mode
        // where the model fills up.
        if (alg.id == CompressionAlgorithmPPM && in.data.size() > 1000000 && mode > 1) continue;  // keep it fast
        SCOPED_TRACE(std::string(in.name) + " alg " + std::to_string(alg.id) + " mode " + std::to_string(mode));
        Bytes c, d;
        ASSERT_TRUE(Compress(alg.id, static_cast<Byte>(mode), in.data, c));
        ASSERT_TRUE(Decompress(alg.id, c, static_cast<Integer>(in.data.size()), d));
        EXPECT_TRUE(d == in.data);
      }
    }
  }
}

TEST(Compression, EmptyInputNoneAndUnknownAlgorithmsReturnFalse) {
  const Bytes one{1};
  // Covers the ids 0 to 3 and the unknown 4 and 5; with InSize 0 the size check refuses them all.
  for (Byte alg = 0; alg < 6; ++alg) {
    Owned o;
    o.size = 77;
    EXPECT_FALSE(CompressBuffer(alg, 5, one.data(), 0, o.p, o.size)) << int(alg);
    EXPECT_EQ(o.size, 0);
    EXPECT_EQ(o.p, nullptr);
    Owned d;
    d.size = 1;
    EXPECT_FALSE(DecompressBuffer(alg, one.data(), 0, d.p, d.size)) << int(alg);
    EXPECT_EQ(d.size, 0);
  }
  // The size is valid now, so the id alone causes the refusal.
  for (Byte alg : {Byte(0), Byte(4), Byte(255)}) {
    Owned o;
    EXPECT_FALSE(CompressBuffer(alg, 5, one.data(), 1, o.p, o.size)) << int(alg);
  }
}

TEST(Compression, ZlibModeZeroStoresAndStillSucceeds) {
  Bytes in = Random(5000), c, d;
  ASSERT_TRUE(Compress(CompressionAlgorithmZLIB, 0, in, c));
  EXPECT_GT(c.size(), in.size());  // stored blocks plus the zlib wrapper
  ASSERT_TRUE(Decompress(CompressionAlgorithmZLIB, c, 5000, d));
  EXPECT_EQ(d, in);
}

TEST(Compression, ExpectedSizeIsOnlyAHintForTheOutputBuffer) {
  Bytes in = Text(20000), c, d;
  ASSERT_TRUE(Compress(CompressionAlgorithmZLIB, 6, in, c));
  // 1 and 10000 are taken as the first buffer size; 20000, 0 and -5 fall back to the compressed
  // size rounded up to a multiple of 256.
  for (Integer expected : {20000, 0, 1, 10000, -5}) {
    ASSERT_TRUE(Decompress(CompressionAlgorithmZLIB, c, expected, d)) << expected;
    EXPECT_EQ(d, in) << expected;
  }
  ASSERT_TRUE(Compress(CompressionAlgorithmBZIP, 1, in, c));
  for (Integer expected : {20000, 0, 100}) {
    ASSERT_TRUE(Decompress(CompressionAlgorithmBZIP, c, expected, d)) << expected;
    EXPECT_EQ(d, in) << expected;
  }
}

TEST(Compression, LibraryFailuresRaiseTheirExceptions) {
  const Bytes in = Text(100);
  Owned o;
  try {
    CompressBuffer(CompressionAlgorithmBZIP, 0, in.data(), 100, o.p, o.size);
    ADD_FAILURE() << "bzip2 accepted block size 0";
  } catch (const EBZCompressionError& e) {
    // bzip2's -2 is BZ_PARAM_ERROR, raised by the init call before any data is read.
    EXPECT_EQ(e.Message, "error -2");
  }
  // Level 10 is past zlib's highest, 9. The output pointer was cleared before the library was
  // called, so it stays null after the throw.
  EXPECT_THROW(CompressBuffer(CompressionAlgorithmZLIB, 10, in.data(), 100, o.p, o.size), ECompressionError);
  EXPECT_EQ(o.p, nullptr);
}

TEST(Compression, GetCompressionAlgorithmByName) {
  struct {
    const char* name;
    Byte id;
  } cases[] = {{"NONE", 0}, {"ZLIB", 1}, {"zlib", 1}, {"BZip", 2}, {"ppm", 3}, {"PPMD", 0}, {"", 0}, {"LZMA", 0}};
  for (const auto& c : cases) EXPECT_EQ(GetCompressionAlgorithmByName(c.name), c.id) << c.name;
  EXPECT_EQ(CompressionAlgorithmNames[2], "BZIP");
}

TEST(Compression, DecodesStreamsOfPythonZlibAndBz2) {
  // zlib.compress(t, 6) and bz2.compress(t, 1) of t = the line below, six times.
  const std::string line = "Sparta Praha - Slavia Praha 2:1, Banik Ostrava - Viktoria Plzen 0:0. ";
  std::string t;
  for (int i = 0; i < 6; ++i) t += line;
  const Bytes expected(t.begin(), t.end());
  const Bytes z = Hex(
      "789c0b2e482c2a495408284acc4854d05508ce492ccb84718dac0c75149c12f332b315fc8b4b8a12cb402ac232b34bf28b406a72aa52f3"
      "140cac0cf41482470da18d210031ef84df");
  const Bytes b = Hex(
      "425a6831314159265359f6d775060000569f80400770101000c900226ddd1020009029a3401a000029514d43d11a3468788ea5dd6172"
      "5f8b28f45eab0b55ec5aae8b2b0b0b2ba2c85f6b8585dd70b0b72ecb7595b2f0bb1725cd775b2e65b2d96eb55d568b42cae168b85eeb75"
      "e1685f4bc8bb9229c28487b6bba830");
  Bytes d;
  ASSERT_TRUE(Decompress(CompressionAlgorithmZLIB, z, static_cast<Integer>(t.size()), d));
  EXPECT_EQ(d, expected);
  ASSERT_TRUE(Decompress(CompressionAlgorithmBZIP, b, static_cast<Integer>(t.size()), d));
  EXPECT_EQ(d, expected);
}

// Runs `decode` in a child process and reports whether it came back (with
// true from `decode`) before the deadline; a hang or runaway growth would
// otherwise stall the whole test program.
bool FailsPromptly(const std::function<bool()>& decodeFails) {
  pid_t pid = fork();
  // The child works on a copy of the memory: what decodeFails writes and the gtest failures it
  // records do not reach the parent, just the exit code does.
  if (pid == 0) {
    bool failed = false;
    try {
      failed = decodeFails();
    } catch (...) {
      failed = true;
    }
    // _exit skips exit handlers and the flushing of stdio buffers copied from the parent, which
    // would print their content twice. Code 0 stands for the expected failure.
    _exit(failed ? 0 : 1);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  // WNOHANG makes waitpid return 0 while the child runs, so the parent can watch the clock,
  // looking every 5 ms.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "decoding did not return";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child killed by a signal, such as a crash, has not exited normally and counts as false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The two header bytes read as one number must divide by 31: 0x78BB is 30907 = 31 * 997, so zlib
// accepts the header and goes on to the dictionary.
TEST(Compression, CorruptZlibInputFailsWithoutLooping) {
  // FDICT set (0x78 0xBB passes the header check) with a dictionary id: zlib
  // asks for a preset dictionary, which once meant growing forever.
  const Bytes fdict{0x78, 0xBB, 0x12, 0x34, 0x56, 0x78, 0x4B, 0x4C, 0x4A, 0x06, 0x00};
  Bytes text = Text(40000), good, d;
  ASSERT_TRUE(Compress(CompressionAlgorithmZLIB, 6, text, good));
  const Bytes truncated(good.begin(), good.begin() + good.size() / 2);
  const Bytes random = Random(5000, 3);
  for (const Bytes* in : {&fdict, &truncated, &random}) {
    for (Integer expected : {0, 40000}) {
      EXPECT_TRUE(FailsPromptly([&] { return !Decompress(CompressionAlgorithmZLIB, *in, expected, d); }));
      // Repeated in this process, where Decompress's own check of nil and 0 is counted.
      EXPECT_FALSE(Decompress(CompressionAlgorithmZLIB, *in, expected, d));
    }
  }
}

TEST(Compression, TruncatedTwoBlockBzip2StreamFails) {
  Bytes text = Text(180000, 9), good, d;
  ASSERT_TRUE(Compress(CompressionAlgorithmBZIP, 1, text, good));  // two blocks of at most 100 000 bytes
  // The last cut falls in the closing end mark and checksum, after both blocks. With expected
  // 180000 it fills the buffer exactly, so the decoder grows once more before it finds the input
  // used up.
  for (size_t cut : {good.size() / 4, good.size() / 2, good.size() - 5}) {
    const Bytes truncated(good.begin(), good.begin() + static_cast<long>(cut));
    for (Integer expected : {0, 180000}) {
      SCOPED_TRACE("cut " + std::to_string(cut) + " expected " + std::to_string(expected));
      EXPECT_TRUE(FailsPromptly([&] { return !Decompress(CompressionAlgorithmBZIP, truncated, expected, d); }));
      EXPECT_FALSE(Decompress(CompressionAlgorithmBZIP, truncated, expected, d));
    }
  }
}

TEST(Compression, RandomBytesFailForEveryAlgorithm) {
  const Bytes random = Random(3000, 17);
  Bytes d;
  try {
    Decompress(CompressionAlgorithmBZIP, random, 3000, d);
    ADD_FAILURE() << "bzip2 accepted random bytes";
  } catch (const EBZDecompressionError& e) {
    EXPECT_EQ(e.Message, "error -5");  // not a bzip2 stream
  }
  // A PPM header with a random body decodes to something, but never to the
  // expected size and bytes; the caller's size and CRC checks refuse it.
  Bytes ppm = random;
  ppm[0] = 0x11;
  ppm[1] = 0x60;
  ppm[2] = ppm[3] = 0;
  // The cast gives both pointers one type; without it the list's element type could not be
  // deduced.
  for (const Bytes* in : {&random, static_cast<const Bytes*>(&ppm)}) {
    EXPECT_TRUE(FailsPromptly([&] {
      Bytes out;
      bool ok = Decompress(CompressionAlgorithmPPM, *in, 3000, out);
      return !ok || out.size() != 3000;
    }));
  }
}

}  // namespace
