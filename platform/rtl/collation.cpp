/*
 * Orders strings by giving each collation element three weights and comparing one weight at a time
 * over the whole string. Collate is the single engine, and its traits supply the weights for bytes
 * or for UTF-16 units. The byte weights are a table computed from the UTF-16 ones, which keeps
 * both orders the same. CompareStringA and CompareStringW check their arguments and cut the
 * lengths before calling it, while the Ansi and Wide functions pass whole views. The ordinal
 * functions at the end use no weights.
 */
#include "platform/rtl/collation.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/rtl/code_page.h"
#include "platform/rtl/text_case.h"

namespace {

// The collation weights of one collation element (a character, or "ch").
struct Weight {
  uint32_t primary;
  // The numeric value of the letter's diacritic, so the order of that enumeration is the order of
  // the marks; 0 for everything that is not a letter.
  uint8_t secondary;
  uint8_t tertiary;
};

// Primary weight ranges. Symbols use 1 + their code point, so they stay
// below the digits.
constexpr uint32_t kDigitBase = 0x10100;
// 'h' has index 7 and gets base + 14, "ch" gets base + 15 and 'i' base + 16.
constexpr uint32_t kLetterBase = 0x10200;   // + 2 * letter index; "ch" is the odd slot after "h"
// The first slot after 'z', which has base + 50.
constexpr uint32_t kMicroSign = kLetterBase + 2 * 26;
constexpr uint32_t kOtherBase = 0x20000;    // + lower-case code unit

// The order of the tests matters: digits and letters also lie below 0x180 or in the code page, so
// they must be taken out before the symbol test. Symbols use their code plus one, at most 0x10000,
// which is below kDigitBase.
Weight WideWeight(char16_t c) {
  if (c >= '0' && c <= '9') return {kDigitBase + (c - '0'), 0, 0};
  rtl::TLatinLetter letter;
  if (rtl::LatinLetter(c, letter))
    return {kLetterBase + 2u * static_cast<uint32_t>(letter.Base - 'a'), static_cast<uint8_t>(letter.Diacritic),
            static_cast<uint8_t>(letter.Upper ? 1 : 0)};
  if (c == 0xB5) return {kMicroSign, 0, 0};
  uint8_t b;
  // Only the answer of the lookup counts here; the byte is not used. The euro sign, for example,
  // is in the code page and so ranks as a symbol with 0x20AD.
  if (c < 0x180 || rtl::WideCharToCp1250(c, b)) return {1u + c, 0, 0};
  // Both cases share a primary weight and differ in the tertiary: U+0416 and U+0436 both get
  // 0x20436, with 1 and 0.
  char16_t folded = rtl::WideCharLower(c);
  return {kOtherBase + folded, 0, static_cast<uint8_t>(folded != c ? 1 : 0)};
}

// "ch" in any case; the tertiary weight orders ch < Ch < CH < cH.
Weight ChWeight(bool upperC, bool upperH) {
  uint8_t t = upperC ? (upperH ? 2 : 1) : (upperH ? 3 : 0);
  return {kLetterBase + 2u * ('h' - 'a') + 1, 0, t};
}

struct AnsiWeights {
  std::array<Weight, 256> weight;
};

// Built on the first call; C++ makes the initialisation of a local static thread-safe, and
// afterwards the table is only read.
const AnsiWeights& AnsiTable() {
  static const AnsiWeights table = [] {
    AnsiWeights t;
    for (int b = 0; b < 256; ++b) t.weight[b] = WideWeight(rtl::Cp1250ToWideChar(static_cast<uint8_t>(b)));
    return t;
  }();
  return table;
}

struct AnsiTraits {
  using Unit = unsigned char;
  const AnsiWeights& table = AnsiTable();
  Weight WeightOf(Unit u) const { return table.weight[u]; }
  static unsigned Fold(Unit u) { return rtl::AnsiCharLower(u); }
};

struct WideTraits {
  using Unit = char16_t;
  static Weight WeightOf(Unit u) { return WideWeight(u); }
  static unsigned Fold(Unit u) { return rtl::WideCharLower(u); }
};

// Walks a string one collation element at a time.
template <class Traits>
class Elements {
 public:
  using Unit = typename Traits::Unit;
  Elements(const Traits& traits, const Unit* p, size_t n) : traits_(traits), p_(p), end_(p + n) {}

  // Looks one unit ahead for "ch" and then takes both units, so "cch" gives 'c' and "ch". At the
  // end it returns false and leaves w as it was.
  bool Next(Weight& w) {
    if (p_ == end_) return false;
    Unit u = *p_++;
    if ((u == 'c' || u == 'C') && p_ != end_ && (*p_ == 'h' || *p_ == 'H')) {
      w = ChWeight(u == 'C', *p_ == 'H');
      ++p_;
    } else {
      w = traits_.WeightOf(u);
    }
    return true;
  }

 private:
  const Traits& traits_;
  const Unit* p_;
  const Unit* end_;
};

template <class T>
int Sign(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

template <class Traits, class Key>
int CompareLevel(const Traits& traits, const typename Traits::Unit* a, size_t na, const typename Traits::Unit* b,
                 size_t nb, Key key) {
  Elements<Traits> ea(traits, a, na), eb(traits, b, nb);
  Weight wa, wb;
  for (;;) {
    bool ha = ea.Next(wa), hb = eb.Next(wb);
    // The string that still has elements is the greater one, so a prefix comes first; 0 means that
    // both ended together.
    if (!ha || !hb) return ha ? 1 : (hb ? -1 : 0);
    if (int c = Sign(key(wa), key(wb))) return c;
  }
}

template <class Traits>
int Collate(const typename Traits::Unit* a, size_t na, const typename Traits::Unit* b, size_t nb,
            bool ignoreCase) {
  using Unit = typename Traits::Unit;
  // Identical strings need no weights. The test for zero length keeps memcmp from getting the null
  // pointer an empty view may hold.
  if (na == nb && (na == 0 || std::memcmp(a, b, na * sizeof(Unit)) == 0)) return 0;
  Traits traits;
  // Each level runs over the whole strings before the next one starts. So "řízek" precedes "Ryba":
  // 'i' against 'y' decides at the first level, before mark or case is looked at.
  if (int c = CompareLevel(traits, a, na, b, nb, [](const Weight& w) { return w.primary; })) return c;
  if (int c = CompareLevel(traits, a, na, b, nb, [](const Weight& w) { return w.secondary; })) return c;
  if (!ignoreCase)
    if (int c = CompareLevel(traits, a, na, b, nb, [](const Weight& w) { return w.tertiary; })) return c;
  // Every element has weights of its own, so this is reached only by strings
  // equal but for case (when ignoring it); it keeps the order total anyway.
  size_t n = na < nb ? na : nb;
  for (size_t i = 0; i < n; ++i) {
    unsigned ua = ignoreCase ? Traits::Fold(a[i]) : a[i];
    unsigned ub = ignoreCase ? Traits::Fold(b[i]) : b[i];
    if (ua != ub) return ua < ub ? -1 : 1;
  }
  return Sign(na, nb);
}

bool ValidRequest(Cardinal locale, Cardinal flags, const void* s1, const void* s2) {
  // Any flag bit besides the two known ones is refused, and so is a null string even when its
  // count is 0.
  return rtl::IsSupportedLocale(locale) && (flags & ~(NORM_IGNORECASE | SORT_STRINGSORT)) == 0 && s1 != nullptr &&
         s2 != nullptr;
}

template <class Unit>
size_t EffectiveLength(const Unit* s, int count) {
  size_t n = 0;
  // With a count, the limit is tested before the character is read, so nothing at or past the
  // count is touched: "ab\0x" with count 4 gives 2.
  if (count < 0) {
    while (s[n] != 0) ++n;
  } else {
    while (n < static_cast<size_t>(count) && s[n] != 0) ++n;
  }
  return n;
}

const unsigned char* Bytes(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

}  // namespace

int CompareStringA(Cardinal locale, Cardinal flags, const char* string1, int count1, const char* string2,
                   int count2) {
  if (!ValidRequest(locale, flags, string1, string2)) return 0;
  int c = Collate<AnsiTraits>(Bytes(string1), EffectiveLength(string1, count1), Bytes(string2),
                              EffectiveLength(string2, count2), (flags & NORM_IGNORECASE) != 0);
  // Collate returns exactly -1, 0 or 1, which this turns into 1, 2 or 3; 0 stays free to mean
  // failure.
  return CSTR_EQUAL + c;
}

int CompareStringW(Cardinal locale, Cardinal flags, const char16_t* string1, int count1, const char16_t* string2,
                   int count2) {
  if (!ValidRequest(locale, flags, string1, string2)) return 0;
  int c = Collate<WideTraits>(string1, EffectiveLength(string1, count1), string2,
                              EffectiveLength(string2, count2), (flags & NORM_IGNORECASE) != 0);
  return CSTR_EQUAL + c;
}

int AnsiCompareStr(std::string_view a, std::string_view b) {
  return Collate<AnsiTraits>(Bytes(a.data()), a.size(), Bytes(b.data()), b.size(), false);
}

int AnsiCompareText(std::string_view a, std::string_view b) {
  return Collate<AnsiTraits>(Bytes(a.data()), a.size(), Bytes(b.data()), b.size(), true);
}

int WideCompareStr(std::u16string_view a, std::u16string_view b) {
  return Collate<WideTraits>(a.data(), a.size(), b.data(), b.size(), false);
}

int WideCompareText(std::u16string_view a, std::u16string_view b) {
  return Collate<WideTraits>(a.data(), a.size(), b.data(), b.size(), true);
}

bool AnsiSameStr(std::string_view a, std::string_view b) { return a == b; }
// Ignoring case, two texts collate equal exactly when they have the same
// length and the same bytes once each is folded to lower case (every
// character has weights of its own): names are matched without collating.
bool AnsiSameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const unsigned char* x = Bytes(a.data());
  const unsigned char* y = Bytes(b.data());
  for (size_t i = 0; i < a.size(); ++i)
    if (x[i] != y[i] && rtl::AnsiCharLower(x[i]) != rtl::AnsiCharLower(y[i])) return false;
  return true;
}
bool WideSameText(std::u16string_view a, std::u16string_view b) { return WideCompareText(a, b) == 0; }

int CompareStr(std::string_view a, std::string_view b) {
  int c = a.compare(b);  // unsigned bytes: char_traits<char> compares as unsigned char
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareText(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    // Folding goes to lower case, which affects the order too: '_' (0x5F) comes before all
    // letters, 'Z' included.
    if (ca >= 'A' && ca <= 'Z') ca += 0x20;
    if (cb >= 'A' && cb <= 'Z') cb += 0x20;
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return Sign(a.size(), b.size());
}

// Folding keeps the length, so texts of other lengths differ at once.
bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }

// Must fold exactly the letters CompareText folds, or equal names would get different keys.
std::string SameTextKey(std::string_view a) {
  std::string key(a);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  return key;
}

int WideCompareOrdinal(std::u16string_view a, std::u16string_view b) {
  // Compares code units, not code points, so a surrogate pair sorts before U+E000..U+FFFF.
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int WideCompareOrdinalText(std::u16string_view a, std::u16string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t ca = a[i], cb = b[i];
    if (ca >= 'A' && ca <= 'Z') ca += 0x20;
    if (cb >= 'A' && cb <= 'Z') cb += 0x20;
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return Sign(a.size(), b.size());
}
