/*
 * Converts UTF-16 text to UTF-7 and back, each way with a small bit buffer: the writer puts in 16
 * bits and takes out 6 at a time, the reader does the reverse. Both loops switch between direct
 * characters and a base64 run, guided by tables built at compile time. The reader notes a fault,
 * goes on to the end and raises the error there.
 */
#include "unicode/utf7.h"

#include <array>

#include "unicode/tnt_exceptions.h"

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kDirect[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'(),-./:?\t\r\n ";
// Backslash and tilde are in neither direct set, so they are written in base64. The plus sign is
// missing too, because it opens a run.
constexpr char kOptional[] = "!\"#$%&*;<=>@[]^_`{|}";

struct Tables {
  std::array<bool, 128> direct{};    // written as it is
  std::array<int8_t, 128> inverse{}; // base64 value, -1 when none
};

constexpr Tables BuildTables() {
  Tables t;
  // Zero is the value of the letter A, so characters outside the alphabet need -1.
  for (auto& v : t.inverse) v = -1;
  for (int i = 0; kBase64[i]; ++i) t.inverse[static_cast<unsigned char>(kBase64[i])] = static_cast<int8_t>(i);
  for (int i = 0; kDirect[i]; ++i) t.direct[static_cast<unsigned char>(kDirect[i])] = true;
  for (int i = 0; kOptional[i]; ++i) t.direct[static_cast<unsigned char>(kOptional[i])] = true;
  return t;
}

constexpr Tables kTables = BuildTables();

// The range test must come first, as it guards the table index.
bool IsDirect(char16_t c) { return c < 128 && kTables.direct[c]; }
bool IsBase64(char16_t c) { return c < 128 && kTables.inverse[c] >= 0; }

}  // namespace

AnsiString WideToUtf7(std::u16string_view W) {
  AnsiString out;
  out.reserve(W.size() * 2);
  bool shifted = false;
  uint32_t bits = 0;  // pending bits, right-aligned
  int bitCount = 0;
  for (const char16_t c : W) {
    if (shifted) {
      // A plus sign inside a run is not direct either, so it joins the run as 16 bits and is not
      // written as "+-".
      if (!IsDirect(c)) {
        // At most 4 bits are pending here, so the buffer holds no more than 20 of its 32 bits.
        bits = (bits << 16) | c;
        bitCount += 16;
        while (bitCount >= 6) {
          bitCount -= 6;
          out.push_back(kBase64[(bits >> bitCount) & 0x3F]);
        }
        bits &= (1u << bitCount) - 1;
        continue;
      }
      // Moves the 2 or 4 pending bits to the top of a last base64 character, with zeros below
      // them.
      if (bitCount > 0) out.push_back(kBase64[(bits << (6 - bitCount)) & 0x3F]);
      bits = 0;
      bitCount = 0;
      shifted = false;
      // Without the closing "-" the reader would take a base64 character as part of the run, or
      // drop a "-" that belongs to the text. Control then falls through, so that c itself is still
      // written.
      if (IsBase64(c) || c == u'-') out.push_back('-');
    }
    if (IsDirect(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == u'+') {
      out += "+-";
    } else {
      out.push_back('+');
      shifted = true;
      // U+00E9 gives 000000 and 001110, written as A and O, and leaves 1001, which is later padded
      // to 100100, the letter k.
      bits = c;
      bitCount = 16;
      while (bitCount >= 6) {
        bitCount -= 6;
        out.push_back(kBase64[(bits >> bitCount) & 0x3F]);
      }
      bits &= (1u << bitCount) - 1;
    }
  }
  if (shifted && bitCount > 0) out.push_back(kBase64[(bits << (6 - bitCount)) & 0x3F]);
  return out;
}

WideString Utf7ToWide(std::string_view S) {
  WideString out;
  out.reserve(S.size());
  bool invalid = false;
  bool shifted = false;
  bool yielded = false;  // the current run gave a character
  uint32_t bits = 0;
  int bitCount = 0;
  auto endRun = [&] {
    // "+A" holds 6 bits and yields nothing. "+AOl" yields U+00E9 but leaves the bits 01, where
    // "+AOk" leaves 00.
    if (!yielded || (bits & ((1u << bitCount) - 1)) != 0) invalid = true;
    shifted = false;
  };
  for (std::size_t i = 0; i < S.size(); ++i) {
    const auto b = static_cast<unsigned char>(S[i]);
    if (shifted) {
      if (b < 128 && kTables.inverse[b] >= 0) {
        bits = (bits << 6) | static_cast<uint32_t>(kTables.inverse[b]);
        bitCount += 6;
        // At most 15 bits wait before 6 are added, so one step never completes more than one
        // character.
        if (bitCount >= 16) {
          bitCount -= 16;
          out.push_back(static_cast<char16_t>((bits >> bitCount) & 0xFFFF));
          bits &= (1u << bitCount) - 1;
          yielded = true;
        }
        continue;
      }
      endRun();
      if (b == '-') continue;
    }
    if (b == '+') {
      // Handled before a run opens, since a run without a character would count as invalid.
      if (i + 1 < S.size() && S[i + 1] == '-') {
        out.push_back(u'+');
        ++i;
        continue;
      }
      shifted = true;
      yielded = false;
      bits = 0;
      bitCount = 0;
      continue;
    }
    if (b > 127) invalid = true;
    out.push_back(static_cast<char16_t>(b));
  }
  // The text may end inside a run, which needs the same checks.
  if (shifted) endRun();
  if (invalid) throw ETntGeneralError("Invalid UTF7");
  return out;
}
