// Our ZLIB and BZIP streams against the system's own tools: Python's zlib and
// bz2 modules and the bzip2 command write streams that we decode, and read
// back streams that we write. Skipped where the tools are not installed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/compression/compression.h"
#include "platform/os/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// The shell's own command -v exits with 0 when the name resolves; its output is thrown away. The
// name goes into the command line as it stands.
bool HaveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

// SetUp builds one input, kept in input_ and as the file "input" in a scratch directory. Tests
// pass files between our code and outside commands through Write, Read and Run, and compare the
// result with input_.
class CompressionInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    // Text with numbers and a random stretch, long enough for three bzip2
    // blocks at block size 1.
    std::mt19937 rng(2024);
    static const char* words[] = {"Sparta", "Slavia", "Plzen", "gol", "zapas", "liga", "sezona", "remiza"};
    while (input_.size() < 260000) {
      std::string w = std::string(words[rng() % 8]) + " " + std::to_string(rng() % 100) + (rng() % 7 ? " " : "\n");
      input_.insert(input_.end(), w.begin(), w.end());
    }
    // Random bytes hardly compress, so the streams cover both kinds of data; the fixed seed gives
    // the same input on each run.
    for (int i = 0; i < 20000; ++i) input_.push_back(static_cast<uint8_t>(rng()));
    Write("input", input_);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const Bytes& b) const {
    // The stream closes when Write returns, so a command started next sees the whole file.
    std::ofstream f(Path(name), std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  Bytes Read(const std::string& name) const {
    std::ifstream f(Path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  }
  // ASSERT_EQ leaves only Run on failure; the calling test goes on.
  void Run(const std::string& cmd) const { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }
  // code is a Python expression over d, the bytes of the input file. The shell sees it inside
  // double quotes and the paths bare, so neither double quotes in code nor spaces in paths would
  // work.
  std::string Python(const std::string& code, const std::string& in, const std::string& out) const {
    return "python3 -c \"import sys, zlib, bz2; d = open(sys.argv[1], 'rb').read(); open(sys.argv[2], 'wb').write(" +
           code + ")\" " + Path(in) + " " + Path(out);
  }

  Bytes Ours(Byte alg, Byte mode) const {
    void* p = nullptr;
    Integer n = 0;
    EXPECT_TRUE(CompressBuffer(alg, mode, input_.data(), static_cast<Integer>(input_.size()), p, n));
    // After a failure p is null and n is 0, which gives an empty vector.
    Bytes out(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + n);
    std::free(p);
    return out;
  }
  Bytes Decode(Byte alg, const Bytes& in) const {
    void* p = nullptr;
    Integer n = static_cast<Integer>(input_.size());
    EXPECT_TRUE(DecompressBuffer(alg, in.data(), static_cast<Integer>(in.size()), p, n));
    Bytes out(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + n);
    std::free(p);
    return out;
  }

  os_test::TScratchDir scratch_{"velto_interop"};
  // Members are initialised in declaration order, so scratch_ must stay above dir_.
  fs::path dir_ = scratch_.Path;
  Bytes input_;
};

TEST_F(CompressionInterop, PythonZlibStreamsDecodeAndOursDecodeInPython) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 not installed";
  for (int level : {0, 1, 6, 9}) {
    SCOPED_TRACE("level " + std::to_string(level));
    const std::string l = std::to_string(level);
    // Each level has its own files, such as theirs6, ours6 and back6, so a leftover of one round
    // cannot pass for the next.
    Run(Python("zlib.compress(d, " + l + ")", "input", "theirs" + l));
    EXPECT_TRUE(Decode(CompressionAlgorithmZLIB, Read("theirs" + l)) == input_);
    Write("ours" + l, Ours(CompressionAlgorithmZLIB, static_cast<Byte>(level)));
    Run(Python("zlib.decompress(d)", "ours" + l, "back" + l));
    EXPECT_TRUE(Read("back" + l) == input_);
  }
}

TEST_F(CompressionInterop, PythonBz2StreamsDecodeAndOursDecodeInPython) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 not installed";
  // At level 1 the input of at least 280000 bytes needs several blocks of 100000; at level 9 one
  // block of 900000 holds it.
  for (int level : {1, 9}) {
    SCOPED_TRACE("level " + std::to_string(level));
    const std::string l = std::to_string(level);
    Run(Python("bz2.compress(d, " + l + ")", "input", "theirs" + l));
    EXPECT_TRUE(Decode(CompressionAlgorithmBZIP, Read("theirs" + l)) == input_);
    Write("ours" + l, Ours(CompressionAlgorithmBZIP, static_cast<Byte>(level)));
    Run(Python("bz2.decompress(d)", "ours" + l, "back" + l));
    EXPECT_TRUE(Read("back" + l) == input_);
  }
}

TEST_F(CompressionInterop, Bzip2CommandStreamsDecodeAndOursDecodeWithIt) {
  if (!HaveTool("bzip2")) GTEST_SKIP() << "bzip2 not installed";
  Run("bzip2 -1 -c " + Path("input") + " > " + Path("theirs.bz2"));
  EXPECT_TRUE(Decode(CompressionAlgorithmBZIP, Read("theirs.bz2")) == input_);
  Write("ours.bz2", Ours(CompressionAlgorithmBZIP, 5));
  Run("bzip2 -d -c " + Path("ours.bz2") + " > " + Path("back"));
  EXPECT_TRUE(Read("back") == input_);
}

}  // namespace
