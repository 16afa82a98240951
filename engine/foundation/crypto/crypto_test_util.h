#pragma once
// Helpers shared by the tests of this folder (not part of the library).

#include <gtest/gtest.h>

#include <string>

#include "engine/foundation/crypto/cipher.h"
#include "engine/foundation/crypto/string_format.h"

namespace crypto_test {

inline std::string Unhex(const std::string& hex) { return FormatToBin(hex, fmtHEX); }
inline std::string Hex(const std::string& bytes) { return BinToFormat(bytes, fmtHEX); }

// One block through the cipher keyed with raw key bytes.
inline std::string EncodeBlock(TCipher& cipher, const std::string& key, const std::string& block) {
  cipher.Init(key.data(), static_cast<Integer>(key.size()), nullptr);
  std::string out(block.size(), '\0');
  cipher.EncodeBlock(block.data(), out.data());
  std::string back(block.size(), '\0');
  cipher.DecodeBlock(out.data(), back.data());
  EXPECT_EQ(Hex(back), Hex(block)) << "decoding does not invert encoding";
  return Hex(out);
}

// A deterministic test buffer.
inline std::string Pattern(size_t n, unsigned mul = 37, unsigned add = 11) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * mul + add) & 255);
  return s;
}

}  // namespace crypto_test
