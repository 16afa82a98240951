/*
 * Serves all callers from one PCG32 generator, created on first use and guarded by one mutex. The
 * free functions take the lock and then fetch the generator, which seeds itself from the clocks
 * unless a seed was set before.
 */
#include "platform/rtl/random.h"

#include <time.h>
#include <unistd.h>

#include <mutex>

namespace {

// All seeding uses this one stream, so two runs differ only through their starting state.
constexpr uint64_t Sequence = 0xda3e39cb94b95bdbULL;

std::mutex& Lock() {
  // A function-local static is built at its first use, so the lock also works for calls made
  // during static initialization.
  static std::mutex m;
  return m;
}

uint64_t ClockSeed() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  timespec mono{};
  ::clock_gettime(CLOCK_MONOTONIC, &mono);
  // The shifts move the fast-changing parts and the process id to different bits, so processes
  // started at the same moment still get different seeds.
  return static_cast<uint64_t>(ts.tv_sec) * 1000000007ULL ^ static_cast<uint64_t>(ts.tv_nsec) ^
         (static_cast<uint64_t>(mono.tv_nsec) << 20) ^ (static_cast<uint64_t>(mono.tv_sec) << 32) ^
         (static_cast<uint64_t>(::getpid()) << 40);
}

bool gSeeded = false;

// The generator, seeded from the clock at its first use unless a seed was
// set. Callers hold Lock().
rtl::Pcg32& Generator() {
  static rtl::Pcg32 g(0x853c49e6748fea9bULL, Sequence);
  if (!gSeeded) {
    g.Seed(ClockSeed(), Sequence);
    gSeeded = true;
  }
  return g;
}

}  // namespace

namespace rtl {

void Pcg32::Seed(uint64_t InitState, uint64_t InitSequence) {
  FState = 0;
  // The increment must be odd, or the state wouldn't run through all 2^64 values.
  FIncrement = (InitSequence << 1) | 1;
  Next();
  FState += InitState;
  Next();
}

uint32_t Pcg32::Next() {
  const uint64_t old = FState;
  FState = old * 6364136223846793005ULL + FIncrement;
  const uint32_t xorshifted = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
  const uint32_t rot = static_cast<uint32_t>(old >> 59);
  // The mask turns a shift by 32, undefined when rot is 0, into a shift by 0.
  return (xorshifted >> rot) | (xorshifted << ((32 - rot) & 31));
}

uint32_t Pcg32::Below(uint32_t Bound) {
  uint64_t m = static_cast<uint64_t>(Next()) * Bound;
  uint32_t low = static_cast<uint32_t>(m);
  if (low < Bound) {
    // This is 2^32 mod Bound, 6 for a Bound of 10: products with a low half under 6 are redrawn to
    // remove the bias. It is below Bound, so the division is needed only when low is too.
    const uint32_t threshold = (0u - Bound) % Bound;
    while (low < threshold) {
      m = static_cast<uint64_t>(Next()) * Bound;
      low = static_cast<uint32_t>(m);
    }
  }
  return static_cast<uint32_t>(m >> 32);
}

}  // namespace rtl

Integer Random(Integer Range) {
  if (Range <= 0) return 0;
  std::lock_guard<std::mutex> lock(Lock());
  return static_cast<Integer>(Generator().Below(static_cast<uint32_t>(Range)));
}

Double Random() {
  uint32_t a, b;
  {
    std::lock_guard<std::mutex> lock(Lock());
    a = Generator().Next() >> 5;  // 27 bits
    b = Generator().Next() >> 6;  // 26 bits
  }
  // Computes (a * 2^26 + b) / 2^53, at most 1 - 2^-53.
  return (a * 67108864.0 + b) / 9007199254740992.0;
}

void Randomize() {
  const uint64_t seed = ClockSeed();
  std::lock_guard<std::mutex> lock(Lock());
  Generator().Seed(seed, Sequence);
}

void SetRandSeed(Int64 Seed) {
  std::lock_guard<std::mutex> lock(Lock());
  // Set before Generator() runs, which would otherwise seed from the clock first.
  gSeeded = true;
  Generator().Seed(static_cast<uint64_t>(Seed), Sequence);
}
