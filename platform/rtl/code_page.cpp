/*
 * Converts text between Windows-1250, UTF-16 and UTF-8. Bytes become characters by indexing
 * kUpperHalf, and characters become bytes through kReverse, which is derived from that same table
 * at compile time, so the two directions cannot drift apart. UTF-16 is the hub for decoding:
 * Utf8ToAnsi goes through Utf8ToWide and WideToAnsi. No conversion reports failure; a character
 * the code page lacks becomes '?', and malformed UTF-8 or an unpaired surrogate becomes U+FFFD in
 * Unicode output.
 */
#include "platform/rtl/code_page.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// The upper half of Windows-1250, from the code page's published mapping;
// the undefined bytes carry the C1 control of the same value.
constexpr std::array<char16_t, 128> kUpperHalf = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 0x98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // 0xA0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // 0xA8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // 0xB8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // 0xC0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // 0xC8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // 0xD0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // 0xD8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // 0xE0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // 0xE8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // 0xF0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // 0xF8
};

// Reverse mapping: characters below U+0180 by direct index, the rest (about
// thirty punctuation marks) by binary search in a sorted list.
constexpr char16_t kDirectLimit = 0x180;

// direct holds the byte for a character, or -1 for none; it is int16_t because all of 0 to 255 are
// valid bytes. Only the first highCount entries of high are filled, and they must be sorted by
// character for the binary search.
struct Reverse {
  std::array<int16_t, kDirectLimit> direct{};
  std::array<std::pair<char16_t, uint8_t>, 128> high{};
  size_t highCount = 0;
};

// Byte 0x8A, for example, maps to U+0160, which is below the limit, so direct[0x160] becomes 0x8A.
// Byte 0x80 maps to U+20AC and goes into high instead.
constexpr Reverse BuildReverse() {
  Reverse r;
  for (auto& d : r.direct) d = -1;
  for (int b = 0; b < 0x80; ++b) r.direct[b] = static_cast<int16_t>(b);
  for (int i = 0; i < 128; ++i) {
    char16_t c = kUpperHalf[i];
    uint8_t b = static_cast<uint8_t>(0x80 + i);
    if (c < kDirectLimit)
      r.direct[c] = b;
    else
      r.high[r.highCount++] = {c, b};
  }
  // Insertion sort: std::sort is constexpr only from C++20 on some libraries.
  for (size_t i = 1; i < r.highCount; ++i)
    for (size_t j = i; j > 0 && r.high[j - 1].first > r.high[j].first; --j) {
      auto t = r.high[j];
      r.high[j] = r.high[j - 1];
      r.high[j - 1] = t;
    }
  return r;
}

constexpr Reverse kReverse = BuildReverse();

constexpr char16_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Writes cp in the shortest form, six bits per continuation byte: U+20AC gives E2 82 AC. It does
// not reject surrogates, so callers must replace those first.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendUtf16(std::u16string& out, uint32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // The offset leaves 20 bits, ten for each half: U+1F600 becomes 0xF600, which splits into D83D
    // and DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

}  // namespace

namespace rtl {

char16_t Cp1250ToWideChar(uint8_t b) { return b < 0x80 ? b : kUpperHalf[b - 0x80]; }

// Returns false and leaves b untouched when the code page lacks the character; there is no
// substitution by a similar letter.
bool WideCharToCp1250(char16_t c, uint8_t& b) {
  if (c < kDirectLimit) {
    int16_t v = kReverse.direct[c];
    if (v < 0) return false;
    b = static_cast<uint8_t>(v);
    return true;
  }
  auto first = kReverse.high.begin();
  auto last = first + kReverse.highCount;
  auto it = std::lower_bound(first, last, c, [](const auto& e, char16_t key) { return e.first < key; });
  // lower_bound gives the first entry not below c, which may be the end or a larger character, so
  // both must be ruled out.
  if (it == last || it->first != c) return false;
  b = it->second;
  return true;
}

}  // namespace rtl

// Each byte gives exactly one UTF-16 unit, so lengths and positions are the same in both strings.
WideString AnsiToWide(std::string_view s) {
  WideString w;
  w.resize(s.size());
  for (size_t i = 0; i < s.size(); ++i) w[i] = rtl::Cp1250ToWideChar(static_cast<uint8_t>(s[i]));
  return w;
}

AnsiString WideToAnsi(std::u16string_view w) {
  AnsiString s;
  s.reserve(w.size());
  for (size_t i = 0; i < w.size(); ++i) {
    char16_t c = w[i];
    uint8_t b;
    if (rtl::WideCharToCp1250(c, b)) {
      s.push_back(static_cast<char>(b));
      continue;
    }
    s.push_back('?');
    // A surrogate pair is one character, so its second half is skipped and the pair yields a
    // single '?'.
    if (IsHighSurrogate(c) && i + 1 < w.size() && IsLowSurrogate(w[i + 1])) ++i;
  }
  return s;
}

WideString Utf8ToWide(std::string_view s) {
  WideString out;
  // Enough for any input: a sequence of up to three bytes gives one unit, four bytes give two, and
  // each replacement uses up at least one byte.
  out.reserve(s.size());
  const size_t n = s.size();
  size_t i = 0;
  auto byteAt = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  while (i < n) {
    uint8_t b0 = byteAt(i);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte (which rules out
    // overlong forms, surrogates and values past U+10FFFF).
    int len;
    uint8_t lo = 0x80, hi = 0xBF;
    uint32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      cp = b0 & 0x0F;
      // E0 A0 80 is U+0800, the first character that needs three bytes; a smaller second byte
      // would encode something that fits in two.
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      cp = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      // Reached by a continuation byte with no lead, by C0 and C1, and by F5 and above. Only this
      // byte is consumed, so decoding resumes at the next one.
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    size_t k = 1;
    bool ok = true;
    for (; k < static_cast<size_t>(len); ++k) {
      if (i + k >= n) {
        ok = false;
        break;
      }
      uint8_t b = byteAt(i + k);
      uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
      if (b < min || b > max) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (b & 0x3F);
    }
    if (ok)
      AppendUtf16(out, cp);
    else
      out.push_back(kReplacement);  // the valid prefix read so far is one fault
    // After a fault, k is the index of the byte that did not fit, so that byte is read again as a
    // possible start: E2 82 41 gives U+FFFD and then 'A'. k is at least 1, so the loop always
    // advances.
    i += k;
  }
  return out;
}

std::string WideToUtf8(std::u16string_view w) {
  std::string out;
  out.reserve(w.size() * 3 / 2 + 4);
  for (size_t i = 0; i < w.size(); ++i) {
    char16_t c = w[i];
    if (IsHighSurrogate(c) && i + 1 < w.size() && IsLowSurrogate(w[i + 1])) {
      // Reverses the split in AppendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      uint32_t cp = 0x10000 + ((static_cast<uint32_t>(c) - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      AppendUtf8(out, cp);
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

// Each byte can be encoded alone, because the code page has no character above U+FFFF and no
// surrogates.
std::string AnsiToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  for (char ch : s) AppendUtf8(out, rtl::Cp1250ToWideChar(static_cast<uint8_t>(ch)));
  return out;
}

// Malformed input ends up as '?', since the U+FFFD that Utf8ToWide puts in its place is not in the
// code page.
AnsiString Utf8ToAnsi(std::string_view s) { return WideToAnsi(Utf8ToWide(s)); }
