#include "platform/rtl/text_case.h"

#include <array>
#include <cstring>

#include "platform/rtl/code_page.h"

namespace {

using D = rtl::TDiacritic;

// U+00C0..U+017F: base letter, mark, case and case partner, from the
// characters' canonical decompositions (letters without one, such as the
// stroke letters and ligatures, carry a mark of their own).
constexpr rtl::TLatinLetter kLatin[0xC0] = {
  {'a', D::Grave, true, 0x00E0},  // U+00C0 LATIN CAPITAL LETTER A WITH GRAVE
  {'a', D::Acute, true, 0x00E1},  // U+00C1 LATIN CAPITAL LETTER A WITH ACUTE
  {'a', D::Circumflex, true, 0x00E2},  // U+00C2 LATIN CAPITAL LETTER A WITH CIRCUMFLEX
  {'a', D::Tilde, true, 0x00E3},  // U+00C3 LATIN CAPITAL LETTER A WITH TILDE
  {'a', D::Diaeresis, true, 0x00E4},  // U+00C4 LATIN CAPITAL LETTER A WITH DIAERESIS
  {'a', D::Ring, true, 0x00E5},  // U+00C5 LATIN CAPITAL LETTER A WITH RING ABOVE
  {'a', D::Ligature, true, 0x00E6},  // U+00C6 LATIN CAPITAL LETTER AE
  {'c', D::Cedilla, true, 0x00E7},  // U+00C7 LATIN CAPITAL LETTER C WITH CEDILLA
  {'e', D::Grave, true, 0x00E8},  // U+00C8 LATIN CAPITAL LETTER E WITH GRAVE
  {'e', D::Acute, true, 0x00E9},  // U+00C9 LATIN CAPITAL LETTER E WITH ACUTE
  {'e', D::Circumflex, true, 0x00EA},  // U+00CA LATIN CAPITAL LETTER E WITH CIRCUMFLEX
  {'e', D::Diaeresis, true, 0x00EB},  // U+00CB LATIN CAPITAL LETTER E WITH DIAERESIS
  {'i', D::Grave, true, 0x00EC},  // U+00CC LATIN CAPITAL LETTER I WITH GRAVE
  {'i', D::Acute, true, 0x00ED},  // U+00CD LATIN CAPITAL LETTER I WITH ACUTE
  {'i', D::Circumflex, true, 0x00EE},  // U+00CE LATIN CAPITAL LETTER I WITH CIRCUMFLEX
  {'i', D::Diaeresis, true, 0x00EF},  // U+00CF LATIN CAPITAL LETTER I WITH DIAERESIS
  {'d', D::Eth, true, 0x00F0},  // U+00D0 LATIN CAPITAL LETTER ETH
  {'n', D::Tilde, true, 0x00F1},  // U+00D1 LATIN CAPITAL LETTER N WITH TILDE
  {'o', D::Grave, true, 0x00F2},  // U+00D2 LATIN CAPITAL LETTER O WITH GRAVE
  {'o', D::Acute, true, 0x00F3},  // U+00D3 LATIN CAPITAL LETTER O WITH ACUTE
  {'o', D::Circumflex, true, 0x00F4},  // U+00D4 LATIN CAPITAL LETTER O WITH CIRCUMFLEX
  {'o', D::Tilde, true, 0x00F5},  // U+00D5 LATIN CAPITAL LETTER O WITH TILDE
  {'o', D::Diaeresis, true, 0x00F6},  // U+00D6 LATIN CAPITAL LETTER O WITH DIAERESIS
  {0, D::None, false, 0},  // U+00D7 MULTIPLICATION SIGN
  {'o', D::Stroke, true, 0x00F8},  // U+00D8 LATIN CAPITAL LETTER O WITH STROKE
  {'u', D::Grave, true, 0x00F9},  // U+00D9 LATIN CAPITAL LETTER U WITH GRAVE
  {'u', D::Acute, true, 0x00FA},  // U+00DA LATIN CAPITAL LETTER U WITH ACUTE
  {'u', D::Circumflex, true, 0x00FB},  // U+00DB LATIN CAPITAL LETTER U WITH CIRCUMFLEX
  {'u', D::Diaeresis, true, 0x00FC},  // U+00DC LATIN CAPITAL LETTER U WITH DIAERESIS
  {'y', D::Acute, true, 0x00FD},  // U+00DD LATIN CAPITAL LETTER Y WITH ACUTE
  {'t', D::Thorn, true, 0x00FE},  // U+00DE LATIN CAPITAL LETTER THORN
  {'s', D::Sharp, false, 0x0000},  // U+00DF LATIN SMALL LETTER SHARP S
  {'a', D::Grave, false, 0x00C0},  // U+00E0 LATIN SMALL LETTER A WITH GRAVE
  {'a', D::Acute, false, 0x00C1},  // U+00E1 LATIN SMALL LETTER A WITH ACUTE
  {'a', D::Circumflex, false, 0x00C2},  // U+00E2 LATIN SMALL LETTER A WITH CIRCUMFLEX
  {'a', D::Tilde, false, 0x00C3},  // U+00E3 LATIN SMALL LETTER A WITH TILDE
  {'a', D::Diaeresis, false, 0x00C4},  // U+00E4 LATIN SMALL LETTER A WITH DIAERESIS
  {'a', D::Ring, false, 0x00C5},  // U+00E5 LATIN SMALL LETTER A WITH RING ABOVE
  {'a', D::Ligature, false, 0x00C6},  // U+00E6 LATIN SMALL LETTER AE
  {'c', D::Cedilla, false, 0x00C7},  // U+00E7 LATIN SMALL LETTER C WITH CEDILLA
  {'e', D::Grave, false, 0x00C8},  // U+00E8 LATIN SMALL LETTER E WITH GRAVE
  {'e', D::Acute, false, 0x00C9},  // U+00E9 LATIN SMALL LETTER E WITH ACUTE
  {'e', D::Circumflex, false, 0x00CA},  // U+00EA LATIN SMALL LETTER E WITH CIRCUMFLEX
  {'e', D::Diaeresis, false, 0x00CB},  // U+00EB LATIN SMALL LETTER E WITH DIAERESIS
  {'i', D::Grave, false, 0x00CC},  // U+00EC LATIN SMALL LETTER I WITH GRAVE
  {'i', D::Acute, false, 0x00CD},  // U+00ED LATIN SMALL LETTER I WITH ACUTE
  {'i', D::Circumflex, false, 0x00CE},  // U+00EE LATIN SMALL LETTER I WITH CIRCUMFLEX
  {'i', D::Diaeresis, false, 0x00CF},  // U+00EF LATIN SMALL LETTER I WITH DIAERESIS
  {'d', D::Eth, false, 0x00D0},  // U+00F0 LATIN SMALL LETTER ETH
  {'n', D::Tilde, false, 0x00D1},  // U+00F1 LATIN SMALL LETTER N WITH TILDE
  {'o', D::Grave, false, 0x00D2},  // U+00F2 LATIN SMALL LETTER O WITH GRAVE
  {'o', D::Acute, false, 0x00D3},  // U+00F3 LATIN SMALL LETTER O WITH ACUTE
  {'o', D::Circumflex, false, 0x00D4},  // U+00F4 LATIN SMALL LETTER O WITH CIRCUMFLEX
  {'o', D::Tilde, false, 0x00D5},  // U+00F5 LATIN SMALL LETTER O WITH TILDE
  {'o', D::Diaeresis, false, 0x00D6},  // U+00F6 LATIN SMALL LETTER O WITH DIAERESIS
  {0, D::None, false, 0},  // U+00F7 DIVISION SIGN
  {'o', D::Stroke, false, 0x00D8},  // U+00F8 LATIN SMALL LETTER O WITH STROKE
  {'u', D::Grave, false, 0x00D9},  // U+00F9 LATIN SMALL LETTER U WITH GRAVE
  {'u', D::Acute, false, 0x00DA},  // U+00FA LATIN SMALL LETTER U WITH ACUTE
  {'u', D::Circumflex, false, 0x00DB},  // U+00FB LATIN SMALL LETTER U WITH CIRCUMFLEX
  {'u', D::Diaeresis, false, 0x00DC},  // U+00FC LATIN SMALL LETTER U WITH DIAERESIS
  {'y', D::Acute, false, 0x00DD},  // U+00FD LATIN SMALL LETTER Y WITH ACUTE
  {'t', D::Thorn, false, 0x00DE},  // U+00FE LATIN SMALL LETTER THORN
  {'y', D::Diaeresis, false, 0x0178},  // U+00FF LATIN SMALL LETTER Y WITH DIAERESIS
  {'a', D::Macron, true, 0x0101},  // U+0100 LATIN CAPITAL LETTER A WITH MACRON
  {'a', D::Macron, false, 0x0100},  // U+0101 LATIN SMALL LETTER A WITH MACRON
  {'a', D::Breve, true, 0x0103},  // U+0102 LATIN CAPITAL LETTER A WITH BREVE
  {'a', D::Breve, false, 0x0102},  // U+0103 LATIN SMALL LETTER A WITH BREVE
  {'a', D::Ogonek, true, 0x0105},  // U+0104 LATIN CAPITAL LETTER A WITH OGONEK
  {'a', D::Ogonek, false, 0x0104},  // U+0105 LATIN SMALL LETTER A WITH OGONEK
  {'c', D::Acute, true, 0x0107},  // U+0106 LATIN CAPITAL LETTER C WITH ACUTE
  {'c', D::Acute, false, 0x0106},  // U+0107 LATIN SMALL LETTER C WITH ACUTE
  {'c', D::Circumflex, true, 0x0109},  // U+0108 LATIN CAPITAL LETTER C WITH CIRCUMFLEX
  {'c', D::Circumflex, false, 0x0108},  // U+0109 LATIN SMALL LETTER C WITH CIRCUMFLEX
  {'c', D::DotAbove, true, 0x010B},  // U+010A LATIN CAPITAL LETTER C WITH DOT ABOVE
  {'c', D::DotAbove, false, 0x010A},  // U+010B LATIN SMALL LETTER C WITH DOT ABOVE
  {'c', D::Caron, true, 0x010D},  // U+010C LATIN CAPITAL LETTER C WITH CARON
  {'c', D::Caron, false, 0x010C},  // U+010D LATIN SMALL LETTER C WITH CARON
  {'d', D::Caron, true, 0x010F},  // U+010E LATIN CAPITAL LETTER D WITH CARON
  {'d', D::Caron, false, 0x010E},  // U+010F LATIN SMALL LETTER D WITH CARON
  {'d', D::Stroke, true, 0x0111},  // U+0110 LATIN CAPITAL LETTER D WITH STROKE
  {'d', D::Stroke, false, 0x0110},  // U+0111 LATIN SMALL LETTER D WITH STROKE
  {'e', D::Macron, true, 0x0113},  // U+0112 LATIN CAPITAL LETTER E WITH MACRON
  {'e', D::Macron, false, 0x0112},  // U+0113 LATIN SMALL LETTER E WITH MACRON
  {'e', D::Breve, true, 0x0115},  // U+0114 LATIN CAPITAL LETTER E WITH BREVE
  {'e', D::Breve, false, 0x0114},  // U+0115 LATIN SMALL LETTER E WITH BREVE
  {'e', D::DotAbove, true, 0x0117},  // U+0116 LATIN CAPITAL LETTER E WITH DOT ABOVE
  {'e', D::DotAbove, false, 0x0116},  // U+0117 LATIN SMALL LETTER E WITH DOT ABOVE
  {'e', D::Ogonek, true, 0x0119},  // U+0118 LATIN CAPITAL LETTER E WITH OGONEK
  {'e', D::Ogonek, false, 0x0118},  // U+0119 LATIN SMALL LETTER E WITH OGONEK
  {'e', D::Caron, true, 0x011B},  // U+011A LATIN CAPITAL LETTER E WITH CARON
  {'e', D::Caron, false, 0x011A},  // U+011B LATIN SMALL LETTER E WITH CARON
  {'g', D::Circumflex, true, 0x011D},  // U+011C LATIN CAPITAL LETTER G WITH CIRCUMFLEX
  {'g', D::Circumflex, false, 0x011C},  // U+011D LATIN SMALL LETTER G WITH CIRCUMFLEX
  {'g', D::Breve, true, 0x011F},  // U+011E LATIN CAPITAL LETTER G WITH BREVE
  {'g', D::Breve, false, 0x011E},  // U+011F LATIN SMALL LETTER G WITH BREVE
  {'g', D::DotAbove, true, 0x0121},  // U+0120 LATIN CAPITAL LETTER G WITH DOT ABOVE
  {'g', D::DotAbove, false, 0x0120},  // U+0121 LATIN SMALL LETTER G WITH DOT ABOVE
  {'g', D::Cedilla, true, 0x0123},  // U+0122 LATIN CAPITAL LETTER G WITH CEDILLA
  {'g', D::Cedilla, false, 0x0122},  // U+0123 LATIN SMALL LETTER G WITH CEDILLA
  {'h', D::Circumflex, true, 0x0125},  // U+0124 LATIN CAPITAL LETTER H WITH CIRCUMFLEX
  {'h', D::Circumflex, false, 0x0124},  // U+0125 LATIN SMALL LETTER H WITH CIRCUMFLEX
  {'h', D::Stroke, true, 0x0127},  // U+0126 LATIN CAPITAL LETTER H WITH STROKE
  {'h', D::Stroke, false, 0x0126},  // U+0127 LATIN SMALL LETTER H WITH STROKE
  {'i', D::Tilde, true, 0x0129},  // U+0128 LATIN CAPITAL LETTER I WITH TILDE
  {'i', D::Tilde, false, 0x0128},  // U+0129 LATIN SMALL LETTER I WITH TILDE
  {'i', D::Macron, true, 0x012B},  // U+012A LATIN CAPITAL LETTER I WITH MACRON
  {'i', D::Macron, false, 0x012A},  // U+012B LATIN SMALL LETTER I WITH MACRON
  {'i', D::Breve, true, 0x012D},  // U+012C LATIN CAPITAL LETTER I WITH BREVE
  {'i', D::Breve, false, 0x012C},  // U+012D LATIN SMALL LETTER I WITH BREVE
  {'i', D::Ogonek, true, 0x012F},  // U+012E LATIN CAPITAL LETTER I WITH OGONEK
  {'i', D::Ogonek, false, 0x012E},  // U+012F LATIN SMALL LETTER I WITH OGONEK
  {'i', D::DotAbove, true, 0x0000},  // U+0130 LATIN CAPITAL LETTER I WITH DOT ABOVE
  {'i', D::Dotless, false, 0x0000},  // U+0131 LATIN SMALL LETTER DOTLESS I
  {'i', D::Ligature, true, 0x0133},  // U+0132 LATIN CAPITAL LIGATURE IJ
  {'i', D::Ligature, false, 0x0132},  // U+0133 LATIN SMALL LIGATURE IJ
  {'j', D::Circumflex, true, 0x0135},  // U+0134 LATIN CAPITAL LETTER J WITH CIRCUMFLEX
  {'j', D::Circumflex, false, 0x0134},  // U+0135 LATIN SMALL LETTER J WITH CIRCUMFLEX
  {'k', D::Cedilla, true, 0x0137},  // U+0136 LATIN CAPITAL LETTER K WITH CEDILLA
  {'k', D::Cedilla, false, 0x0136},  // U+0137 LATIN SMALL LETTER K WITH CEDILLA
  {'k', D::Kra, false, 0x0000},  // U+0138 LATIN SMALL LETTER KRA
  {'l', D::Acute, true, 0x013A},  // U+0139 LATIN CAPITAL LETTER L WITH ACUTE
  {'l', D::Acute, false, 0x0139},  // U+013A LATIN SMALL LETTER L WITH ACUTE
  {'l', D::Cedilla, true, 0x013C},  // U+013B LATIN CAPITAL LETTER L WITH CEDILLA
  {'l', D::Cedilla, false, 0x013B},  // U+013C LATIN SMALL LETTER L WITH CEDILLA
  {'l', D::Caron, true, 0x013E},  // U+013D LATIN CAPITAL LETTER L WITH CARON
  {'l', D::Caron, false, 0x013D},  // U+013E LATIN SMALL LETTER L WITH CARON
  {'l', D::MiddleDot, true, 0x0140},  // U+013F LATIN CAPITAL LETTER L WITH MIDDLE DOT
  {'l', D::MiddleDot, false, 0x013F},  // U+0140 LATIN SMALL LETTER L WITH MIDDLE DOT
  {'l', D::Stroke, true, 0x0142},  // U+0141 LATIN CAPITAL LETTER L WITH STROKE
  {'l', D::Stroke, false, 0x0141},  // U+0142 LATIN SMALL LETTER L WITH STROKE
  {'n', D::Acute, true, 0x0144},  // U+0143 LATIN CAPITAL LETTER N WITH ACUTE
  {'n', D::Acute, false, 0x0143},  // U+0144 LATIN SMALL LETTER N WITH ACUTE
  {'n', D::Cedilla, true, 0x0146},  // U+0145 LATIN CAPITAL LETTER N WITH CEDILLA
  {'n', D::Cedilla, false, 0x0145},  // U+0146 LATIN SMALL LETTER N WITH CEDILLA
  {'n', D::Caron, true, 0x0148},  // U+0147 LATIN CAPITAL LETTER N WITH CARON
  {'n', D::Caron, false, 0x0147},  // U+0148 LATIN SMALL LETTER N WITH CARON
  {'n', D::Apostrophe, false, 0x0000},  // U+0149 LATIN SMALL LETTER N PRECEDED BY APOSTROPHE
  {'n', D::Eng, true, 0x014B},  // U+014A LATIN CAPITAL LETTER ENG
  {'n', D::Eng, false, 0x014A},  // U+014B LATIN SMALL LETTER ENG
  {'o', D::Macron, true, 0x014D},  // U+014C LATIN CAPITAL LETTER O WITH MACRON
  {'o', D::Macron, false, 0x014C},  // U+014D LATIN SMALL LETTER O WITH MACRON
  {'o', D::Breve, true, 0x014F},  // U+014E LATIN CAPITAL LETTER O WITH BREVE
  {'o', D::Breve, false, 0x014E},  // U+014F LATIN SMALL LETTER O WITH BREVE
  {'o', D::DoubleAcute, true, 0x0151},  // U+0150 LATIN CAPITAL LETTER O WITH DOUBLE ACUTE
  {'o', D::DoubleAcute, false, 0x0150},  // U+0151 LATIN SMALL LETTER O WITH DOUBLE ACUTE
  {'o', D::Ligature, true, 0x0153},  // U+0152 LATIN CAPITAL LIGATURE OE
  {'o', D::Ligature, false, 0x0152},  // U+0153 LATIN SMALL LIGATURE OE
  {'r', D::Acute, true, 0x0155},  // U+0154 LATIN CAPITAL LETTER R WITH ACUTE
  {'r', D::Acute, false, 0x0154},  // U+0155 LATIN SMALL LETTER R WITH ACUTE
  {'r', D::Cedilla, true, 0x0157},  // U+0156 LATIN CAPITAL LETTER R WITH CEDILLA
  {'r', D::Cedilla, false, 0x0156},  // U+0157 LATIN SMALL LETTER R WITH CEDILLA
  {'r', D::Caron, true, 0x0159},  // U+0158 LATIN CAPITAL LETTER R WITH CARON
  {'r', D::Caron, false, 0x0158},  // U+0159 LATIN SMALL LETTER R WITH CARON
  {'s', D::Acute, true, 0x015B},  // U+015A LATIN CAPITAL LETTER S WITH ACUTE
  {'s', D::Acute, false, 0x015A},  // U+015B LATIN SMALL LETTER S WITH ACUTE
  {'s', D::Circumflex, true, 0x015D},  // U+015C LATIN CAPITAL LETTER S WITH CIRCUMFLEX
  {'s', D::Circumflex, false, 0x015C},  // U+015D LATIN SMALL LETTER S WITH CIRCUMFLEX
  {'s', D::Cedilla, true, 0x015F},  // U+015E LATIN CAPITAL LETTER S WITH CEDILLA
  {'s', D::Cedilla, false, 0x015E},  // U+015F LATIN SMALL LETTER S WITH CEDILLA
  {'s', D::Caron, true, 0x0161},  // U+0160 LATIN CAPITAL LETTER S WITH CARON
  {'s', D::Caron, false, 0x0160},  // U+0161 LATIN SMALL LETTER S WITH CARON
  {'t', D::Cedilla, true, 0x0163},  // U+0162 LATIN CAPITAL LETTER T WITH CEDILLA
  {'t', D::Cedilla, false, 0x0162},  // U+0163 LATIN SMALL LETTER T WITH CEDILLA
  {'t', D::Caron, true, 0x0165},  // U+0164 LATIN CAPITAL LETTER T WITH CARON
  {'t', D::Caron, false, 0x0164},  // U+0165 LATIN SMALL LETTER T WITH CARON
  {'t', D::Stroke, true, 0x0167},  // U+0166 LATIN CAPITAL LETTER T WITH STROKE
  {'t', D::Stroke, false, 0x0166},  // U+0167 LATIN SMALL LETTER T WITH STROKE
  {'u', D::Tilde, true, 0x0169},  // U+0168 LATIN CAPITAL LETTER U WITH TILDE
  {'u', D::Tilde, false, 0x0168},  // U+0169 LATIN SMALL LETTER U WITH TILDE
  {'u', D::Macron, true, 0x016B},  // U+016A LATIN CAPITAL LETTER U WITH MACRON
  {'u', D::Macron, false, 0x016A},  // U+016B LATIN SMALL LETTER U WITH MACRON
  {'u', D::Breve, true, 0x016D},  // U+016C LATIN CAPITAL LETTER U WITH BREVE
  {'u', D::Breve, false, 0x016C},  // U+016D LATIN SMALL LETTER U WITH BREVE
  {'u', D::Ring, true, 0x016F},  // U+016E LATIN CAPITAL LETTER U WITH RING ABOVE
  {'u', D::Ring, false, 0x016E},  // U+016F LATIN SMALL LETTER U WITH RING ABOVE
  {'u', D::DoubleAcute, true, 0x0171},  // U+0170 LATIN CAPITAL LETTER U WITH DOUBLE ACUTE
  {'u', D::DoubleAcute, false, 0x0170},  // U+0171 LATIN SMALL LETTER U WITH DOUBLE ACUTE
  {'u', D::Ogonek, true, 0x0173},  // U+0172 LATIN CAPITAL LETTER U WITH OGONEK
  {'u', D::Ogonek, false, 0x0172},  // U+0173 LATIN SMALL LETTER U WITH OGONEK
  {'w', D::Circumflex, true, 0x0175},  // U+0174 LATIN CAPITAL LETTER W WITH CIRCUMFLEX
  {'w', D::Circumflex, false, 0x0174},  // U+0175 LATIN SMALL LETTER W WITH CIRCUMFLEX
  {'y', D::Circumflex, true, 0x0177},  // U+0176 LATIN CAPITAL LETTER Y WITH CIRCUMFLEX
  {'y', D::Circumflex, false, 0x0176},  // U+0177 LATIN SMALL LETTER Y WITH CIRCUMFLEX
  {'y', D::Diaeresis, true, 0x00FF},  // U+0178 LATIN CAPITAL LETTER Y WITH DIAERESIS
  {'z', D::Acute, true, 0x017A},  // U+0179 LATIN CAPITAL LETTER Z WITH ACUTE
  {'z', D::Acute, false, 0x0179},  // U+017A LATIN SMALL LETTER Z WITH ACUTE
  {'z', D::DotAbove, true, 0x017C},  // U+017B LATIN CAPITAL LETTER Z WITH DOT ABOVE
  {'z', D::DotAbove, false, 0x017B},  // U+017C LATIN SMALL LETTER Z WITH DOT ABOVE
  {'z', D::Caron, true, 0x017E},  // U+017D LATIN CAPITAL LETTER Z WITH CARON
  {'z', D::Caron, false, 0x017D},  // U+017E LATIN SMALL LETTER Z WITH CARON
  {'s', D::Long, false, 0x0000},  // U+017F LATIN SMALL LETTER LONG S
};

struct AnsiTables {
  std::array<uint8_t, 256> upper{};
  std::array<uint8_t, 256> lower{};
  std::array<Word, 256> ctype1{};
};

Word ClassOf(uint8_t b) {
  char16_t c = rtl::Cp1250ToWideChar(b);
  Word t = C1_DEFINED;
  rtl::TLatinLetter l;
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
    t |= C1_CNTRL;
    if (c == 0x09) t |= C1_SPACE | C1_BLANK;
    if (c >= 0x0A && c <= 0x0D) t |= C1_SPACE;
  } else if (c == 0x20 || c == 0xA0) {
    t |= C1_SPACE | C1_BLANK;
  } else if (c >= '0' && c <= '9') {
    t |= C1_DIGIT | C1_XDIGIT;
  } else if (rtl::LatinLetter(c, l)) {
    t |= C1_ALPHA | (l.Upper ? C1_UPPER : C1_LOWER);
    if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) t |= C1_XDIGIT;
  } else if (c == 0xB5) {  // micro sign: a lower-case letter without a partner
    t |= C1_ALPHA | C1_LOWER;
  } else {
    t |= C1_PUNCT;
  }
  return t;
}

const AnsiTables& Tables() {
  static const AnsiTables tables = [] {
    AnsiTables t;
    for (int i = 0; i < 256; ++i) {
      uint8_t b = static_cast<uint8_t>(i);
      char16_t c = rtl::Cp1250ToWideChar(b);
      uint8_t mapped;
      t.upper[i] = rtl::WideCharToCp1250(rtl::WideCharUpper(c), mapped) ? mapped : b;
      t.lower[i] = rtl::WideCharToCp1250(rtl::WideCharLower(c), mapped) ? mapped : b;
      t.ctype1[i] = ClassOf(b);
    }
    return t;
  }();
  return tables;
}

}  // namespace

namespace rtl {

bool LatinLetter(char16_t c, TLatinLetter& letter) {
  if (c >= 'a' && c <= 'z') {
    letter = {static_cast<char>(c), D::None, false, static_cast<char16_t>(c - 0x20)};
    return true;
  }
  if (c >= 'A' && c <= 'Z') {
    letter = {static_cast<char>(c + 0x20), D::None, true, static_cast<char16_t>(c + 0x20)};
    return true;
  }
  if (c >= 0xC0 && c < 0x180 && kLatin[c - 0xC0].Base != 0) {
    letter = kLatin[c - 0xC0];
    return true;
  }
  return false;
}

char16_t WideCharUpper(char16_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? static_cast<char16_t>(c - 0x20) : c;
  TLatinLetter l;
  if (LatinLetter(c, l)) return !l.Upper && l.Pair ? l.Pair : c;
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);  // Greek
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);                // Cyrillic
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  return c;
}

char16_t WideCharLower(char16_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + 0x20) : c;
  TLatinLetter l;
  if (LatinLetter(c, l)) return l.Upper && l.Pair ? l.Pair : c;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return static_cast<char16_t>(c + 0x20);
  if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 0x20);
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);
  return c;
}

uint8_t AnsiCharUpper(uint8_t b) { return Tables().upper[b]; }
uint8_t AnsiCharLower(uint8_t b) { return Tables().lower[b]; }

bool IsSupportedLocale(Cardinal locale) {
  // LCID: sort id in bits 16-19, sub-language in bits 10-15, language in 0-9.
  if (locale >> 16 != 0) return false;  // another sort order, or reserved bits
  Cardinal language = locale & 0x3FF;
  Cardinal subLanguage = (locale >> 10) & 0x3F;
  if (language == 0) return subLanguage <= 2;  // neutral, user default, system default
  return true;
}

bool BestFitCp1250(char16_t c, uint8_t& b) {
  TLatinLetter l;
  if (!LatinLetter(c, l)) return false;
  // Only letters that are a base letter plus a mark: ligatures, thorn, eth
  // and the like have no letter to fall back to.
  switch (l.Diacritic) {
    case D::Acute: case D::Caron: case D::Ring: case D::Diaeresis: case D::Circumflex: case D::Breve:
    case D::Ogonek: case D::Cedilla: case D::DoubleAcute: case D::DotAbove: case D::Grave: case D::Tilde:
    case D::Macron: case D::Stroke:
      b = static_cast<uint8_t>(l.Upper ? l.Base - 'a' + 'A' : l.Base);
      return true;
    default:
      return false;
  }
}

AnsiString WideToCp1250(std::u16string_view w, bool BestFit, char DefaultChar, bool* UsedDefault) {
  AnsiString out;
  out.reserve(w.size());
  bool used = false;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const char16_t c = w[i];
    uint8_t b = 0;
    if (WideCharToCp1250(c, b) || (BestFit && BestFitCp1250(c, b))) {
      out.push_back(static_cast<char>(b));
      continue;
    }
    // A surrogate pair is one character.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) ++i;
    out.push_back(DefaultChar);
    used = true;
  }
  if (UsedDefault) *UsedDefault = used;
  return out;
}

}  // namespace rtl

AnsiString AnsiUpperCase(std::string_view s) {
  AnsiString r(s);
  CharUpperBuffA(r.data(), static_cast<Cardinal>(r.size()));
  return r;
}

AnsiString AnsiLowerCase(std::string_view s) {
  AnsiString r(s);
  CharLowerBuffA(r.data(), static_cast<Cardinal>(r.size()));
  return r;
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  return r;
}

Cardinal CharUpperBuffA(char* buffer, Cardinal length) {
  const auto& map = Tables().upper;
  for (Cardinal i = 0; i < length; ++i) buffer[i] = static_cast<char>(map[static_cast<uint8_t>(buffer[i])]);
  return length;
}

Cardinal CharLowerBuffA(char* buffer, Cardinal length) {
  const auto& map = Tables().lower;
  for (Cardinal i = 0; i < length; ++i) buffer[i] = static_cast<char>(map[static_cast<uint8_t>(buffer[i])]);
  return length;
}

Cardinal CharUpperBuffW(char16_t* buffer, Cardinal length) {
  for (Cardinal i = 0; i < length; ++i) buffer[i] = rtl::WideCharUpper(buffer[i]);
  return length;
}

Cardinal CharLowerBuffW(char16_t* buffer, Cardinal length) {
  for (Cardinal i = 0; i < length; ++i) buffer[i] = rtl::WideCharLower(buffer[i]);
  return length;
}

WideString WideUpperCase(std::u16string_view s) {
  WideString r(s);
  CharUpperBuffW(r.data(), static_cast<Cardinal>(r.size()));
  return r;
}

WideString WideLowerCase(std::u16string_view s) {
  WideString r(s);
  CharLowerBuffW(r.data(), static_cast<Cardinal>(r.size()));
  return r;
}

bool GetStringTypeExA(Cardinal locale, Cardinal infoType, const char* source, int count, Word* charType) {
  if (infoType != CT_CTYPE1 || !rtl::IsSupportedLocale(locale) || source == nullptr || charType == nullptr)
    return false;
  if (count < 0) {
    if (count != -1) return false;
    count = static_cast<int>(std::strlen(source));
  }
  const auto& classes = Tables().ctype1;
  for (int i = 0; i < count; ++i) charType[i] = classes[static_cast<uint8_t>(source[i])];
  return true;
}
