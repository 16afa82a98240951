#include "controls/base/util/mime.h"

#include <array>
#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kLineBytes = 57;  // 76 characters per line

// 0..63 for alphabet characters, -1 for everything decoding skips.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

void EncodeGroup(const unsigned char* p, std::size_t n, AnsiString& out) {
  const uint32_t bits = (uint32_t{p[0]} << 16) | (n > 1 ? uint32_t{p[1]} << 8 : 0) | (n > 2 ? p[2] : 0);
  out += kAlphabet[(bits >> 18) & 63];
  out += kAlphabet[(bits >> 12) & 63];
  out += n > 1 ? kAlphabet[(bits >> 6) & 63] : '=';
  out += n > 2 ? kAlphabet[bits & 63] : '=';
}

}  // namespace

std::size_t MimeEncodedSize(std::size_t n) {
  if (n == 0) return 0;
  return (n + 2) / 3 * 4 + (n - 1) / kLineBytes * 2;
}

std::size_t MimeDecodedSize(std::size_t n) { return (n + 3) / 4 * 3; }

AnsiString MimeEncodeString(const AnsiString& S) {
  AnsiString out;
  out.reserve(MimeEncodedSize(S.size()));
  const auto* p = reinterpret_cast<const unsigned char*>(S.data());
  const std::size_t n = S.size();
  for (std::size_t i = 0; i < n; i += 3) {
    // A line ends before every full line but the first: 57 bytes per line,
    // none after the last.
    if (i != 0 && i % kLineBytes == 0) out += "\r\n";
    EncodeGroup(p + i, n - i < 3 ? n - i : 3, out);
  }
  return out;
}

AnsiString MimeDecodeString(const AnsiString& S) {
  AnsiString out;
  out.reserve(MimeDecodedSize(S.size()));
  uint32_t bits = 0;
  int pending = 0;
  for (unsigned char c : S) {
    const int v = kDecode[c];
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    if (++pending == 4) {
      out += static_cast<char>((bits >> 16) & 0xFF);
      out += static_cast<char>((bits >> 8) & 0xFF);
      out += static_cast<char>(bits & 0xFF);
      bits = 0;
      pending = 0;
    }
  }
  // Three characters carry two bytes (18 bits, the low 2 unused), two carry
  // one (12 bits, the low 4 unused); a lone character carries no whole byte.
  if (pending == 3) {
    out += static_cast<char>((bits >> 10) & 0xFF);
    out += static_cast<char>((bits >> 2) & 0xFF);
  } else if (pending == 2) {
    out += static_cast<char>((bits >> 4) & 0xFF);
  }
  return out;
}
