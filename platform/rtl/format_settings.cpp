/*
 * Builds each settings object on first use as a function-local static, so it is made once even
 * when threads race, and later calls return the same reference. Both start from one Czech builder,
 * which fills only the name tables.
 */
#include "platform/rtl/format_settings.h"

namespace {

// Literals are split where a hex-digit letter follows an escape, because "\xF8ezen" would read the
// e into the escape.
TFormatSettings MakeCzech() {
  TFormatSettings fs;
  // Windows-1250 bytes of the Czech month and day names.
  fs.LongMonthNames = {"leden", "\xFAnor", "b\xF8" "ezen", "duben", "kv\xECten", "\xE8" "erven",
                       "\xE8" "ervenec", "srpen", "z\xE1\xF8\xED", "\xF8\xEDjen", "listopad", "prosinec"};
  fs.ShortMonthNames = {"led", "\xFAno", "b\xF8" "e", "dub", "kv\xEC", "\xE8vn",
                        "\xE8vc", "srp", "z\xE1\xF8", "\xF8\xEDj", "lis", "pro"};
  fs.LongDayNames = {"ned\xECle", "pond\xECl\xED", "\xFAter\xFD", "st\xF8" "eda", "\xE8tvrtek", "p\xE1tek",
                     "sobota"};
  fs.ShortDayNames = {"ne", "po", "\xFAt", "st", "\xE8t", "p\xE1", "so"};
  return fs;
}

}  // namespace

const TFormatSettings& FormatSettings() {
  static const TFormatSettings settings = MakeCzech();
  return settings;
}

const TFormatSettings& InvariantNumberSettings() {
  static const TFormatSettings settings = [] {
    TFormatSettings fs = MakeCzech();
    fs.DecimalSeparator = '.';
    fs.ThousandSeparator = ',';
    return fs;
  }();
  return settings;
}
