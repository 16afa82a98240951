// Enciphering one 4 KB database page per crypto algorithm id: through the
// page coding (cached key schedule), and with a cipher built afresh for the
// page (hash the password, build the schedule twice), which is what the
// cache saves.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/foundation/crypto/page_cipher.h"

namespace {

constexpr int kPage = 4096;

std::string Page() {
  std::string page(kPage, '\0');
  for (int i = 0; i < kPage; ++i) page[i] = static_cast<char>(i * 37 + 11);
  return page;
}

void BM_EncryptPage(benchmark::State& state) {
  const Byte id = static_cast<Byte>(state.range(0));
  std::string page = Page();
  for (auto _ : state) {
    EncryptBuffer(id, page.data(), kPage, "database password");
    benchmark::DoNotOptimize(page.data());
  }
  state.SetLabel(CryptoAlgorithmNames[id]);
  state.SetBytesProcessed(state.iterations() * kPage);
}
BENCHMARK(BM_EncryptPage)->DenseRange(0, CryptoAlgorithmCount - 1);

void BM_DecryptPage(benchmark::State& state) {
  const Byte id = static_cast<Byte>(state.range(0));
  std::string page = Page();
  for (auto _ : state) {
    DecryptBuffer(id, page.data(), kPage, "database password");
    benchmark::DoNotOptimize(page.data());
  }
  state.SetLabel(CryptoAlgorithmNames[id]);
  state.SetBytesProcessed(state.iterations() * kPage);
}
BENCHMARK(BM_DecryptPage)->DenseRange(0, CryptoAlgorithmCount - 1);

void BM_EncryptPageFreshCipher(benchmark::State& state) {
  const Byte id = static_cast<Byte>(state.range(0));
  std::string page = Page();
  for (auto _ : state) {
    std::unique_ptr<TCipher> cipher = CreateCryptoCipher(id, "database password");
    cipher->EncodeBuffer(page.data(), page.data(), kPage);
    benchmark::DoNotOptimize(page.data());
  }
  state.SetLabel(CryptoAlgorithmNames[id]);
  state.SetBytesProcessed(state.iterations() * kPage);
}
BENCHMARK(BM_EncryptPageFreshCipher)->DenseRange(0, CryptoAlgorithmCount - 1);

}  // namespace
