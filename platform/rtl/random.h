#pragma once
// The process's random numbers: one generator behind a lock, seedable so
// that tests can replay a sequence. Thread-safe.
//
// The generator is PCG32 (permuted congruential, XSH RR 64/32). Unless
// SetRandSeed or Randomize came first, the first draw seeds it from the
// system time and the performance counter (and the process id), so that
// every run of the program draws its own numbers: random check data, page
// write counters and names must differ between programs and runs. A forked
// child continues its parent's sequence; it calls Randomize for its own.

#include <cstdint>

#include "platform/rtl/types.h"

// A number in [0, Range), without bias; 0 when Range <= 0.
Integer Random(Integer Range);
// A number in [0, 1) with 53 random bits.
Double Random();
// Seeds from the system time, the performance counter and the process.
void Randomize();
// Seeds so that the sequence that follows is always the same for Seed.
void SetRandSeed(Int64 Seed);

namespace rtl {

// One PCG32 stream. Not thread-safe (the functions above lock around it).
class Pcg32 {
 public:
  Pcg32(uint64_t InitState, uint64_t InitSequence) { Seed(InitState, InitSequence); }
  void Seed(uint64_t InitState, uint64_t InitSequence);
  uint32_t Next();
  // Uniform in [0, Bound) for Bound > 0 (Lemire's multiply and reject).
  uint32_t Below(uint32_t Bound);

 private:
  uint64_t FState = 0;
  uint64_t FIncrement = 0;
};

}  // namespace rtl
