#pragma once
// The generator's own random numbers: one PCG32 stream per use, integer
// arithmetic only, so that a seed gives the same data on every machine
// (the standard library's distributions differ between implementations).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/random.h"

namespace sample_data {

class TDice {
 public:
  TDice(uint64_t Seed, uint64_t Stream) : FGen(Seed, Stream) {}
  // Uniform in [0, Bound).
  uint32_t Below(uint32_t Bound) { return Bound <= 1 ? 0 : FGen.Below(Bound); }
  // Uniform in [Lo, Hi].
  int Between(int Lo, int Hi) { return Lo + static_cast<int>(Below(static_cast<uint32_t>(Hi - Lo + 1))); }
  // True with the chance PerMille / 1000.
  bool Chance(int PerMille) { return static_cast<int>(Below(1000)) < PerMille; }
  // Successes in Trials tries of chance PerMille each.
  int Binomial(int Trials, int PerMille) {
    int n = 0;
    for (int i = 0; i < Trials; ++i) n += Chance(PerMille) ? 1 : 0;
    return n;
  }
  template <class T>
  const T& Pick(const std::vector<T>& From) {
    return From.at(Below(static_cast<uint32_t>(From.size())));
  }
  // Fisher-Yates.
  template <class T>
  void Shuffle(std::vector<T>& V) {
    for (size_t i = V.size(); i > 1; --i) std::swap(V[i - 1], V[Below(static_cast<uint32_t>(i))]);
  }

 private:
  rtl::Pcg32 FGen;
};

}  // namespace sample_data
