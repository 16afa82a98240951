/*
 * Times one Format call that fills in a string and a five-digit integer.
 */
#include <benchmark/benchmark.h>

#include "platform/rtl/format.h"

static void BM_FormatNativeError(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Format("%s - Native error: %.5d", {"Value is Null", 30016}));
}
BENCHMARK(BM_FormatNativeError);
