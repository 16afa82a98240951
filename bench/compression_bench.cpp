// Compression and decompression throughput of every algorithm and mode on
// 1 MB of text, with the compressed size as a fraction of the input.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/compression/compression.h"

namespace {

// Makes one megabyte of repeatable word text on first use, then times packing and unpacking it
// through CompressBuffer and DecompressBuffer. AllModes supplies the algorithm and mode pairs,
// which the benchmarks read back as range 0 and range 1. Both calls hand back a buffer through a
// pointer, and the benchmark releases it with free.
const std::vector<uint8_t>& TextMB() {
  static const std::vector<uint8_t> text = [] {
    static const char* words[] = {"Sparta",  "Slavia", "Banik",  "Plzen", "Liberec", "Jablonec", "gol",
                                  "zapas",   "liga",   "tabulka", "sezona", "body",   "remiza",   "vyhra",
                                  "prohra",  "hokej",  "basket", "NBA",   "kolo",    "rozhodci", "penalta"};
    std::mt19937 rng(1);
    std::vector<uint8_t> out;
    while (out.size() < (1u << 20)) {
      // The divisor must match the number of words in the list, 21.
      std::string w = words[rng() % 21];
      // About one word in four is followed by a score, as in "gol 3:1".
      if (rng() % 4 == 0) w += " " + std::to_string(rng() % 10) + ":" + std::to_string(rng() % 10);
      w += rng() % 12 == 0 ? ".\n" : " ";
      out.insert(out.end(), w.begin(), w.end());
    }
    // The last word can run past the limit, so the text is cut to exactly 1048576 bytes.
    out.resize(1u << 20);
    return out;
  }();
  return text;
}

void BM_Compress(benchmark::State& state) {
  const Byte alg = static_cast<Byte>(state.range(0)), mode = static_cast<Byte>(state.range(1));
  const auto& in = TextMB();
  Integer size = 0;
  for (auto _ : state) {
    void* out = nullptr;
    if (!CompressBuffer(alg, mode, in.data(), static_cast<Integer>(in.size()), out, size))
      state.SkipWithError("compression failed");
    std::free(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  // Uses the size from the last iteration; 262144 bytes would give 0.25.
  state.counters["ratio"] = double(size) / double(in.size());
}

void BM_Decompress(benchmark::State& state) {
  const Byte alg = static_cast<Byte>(state.range(0)), mode = static_cast<Byte>(state.range(1));
  const auto& in = TextMB();
  void* packed = nullptr;
  Integer packedSize = 0;
  if (!CompressBuffer(alg, mode, in.data(), static_cast<Integer>(in.size()), packed, packedSize)) {
    state.SkipWithError("compression failed");
    return;
  }
  for (auto _ : state) {
    void* out = nullptr;
    // Set again for each call, which takes it by reference and may change it.
    Integer size = static_cast<Integer>(in.size());
    // The size is compared first, so memcmp runs only when the output has the full length. This
    // check is part of the measured time.
    if (!DecompressBuffer(alg, packed, packedSize, out, size) || size != static_cast<Integer>(in.size()) ||
        std::memcmp(out, in.data(), in.size()) != 0)
      state.SkipWithError("decompression failed");
    std::free(out);
  }
  std::free(packed);
  // Counts unpacked bytes, as BM_Compress does, so the two rates can be compared.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// Gives 28 pairs per benchmark: ten modes for ZLIB, which alone includes mode 0, and nine each for
// BZIP and PPM.
void AllModes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"alg", "mode"});
  for (int mode = 0; mode <= 9; ++mode) b->Args({CompressionAlgorithmZLIB, mode});
  for (int mode = 1; mode <= 9; ++mode) b->Args({CompressionAlgorithmBZIP, mode});
  for (int mode = 1; mode <= 9; ++mode) b->Args({CompressionAlgorithmPPM, mode});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Compress)->Apply(AllModes);
BENCHMARK(BM_Decompress)->Apply(AllModes);

}  // namespace
