#pragma once
// The locale settings: one immutable process object with Czech defaults.
// Code that must format or parse with other separators (for example "." for
// numbers in SQL text) passes its own copy; nothing swaps the global.

#include <array>
#include <string>

struct TFormatSettings {
  char DecimalSeparator = ',';
  char ThousandSeparator = '\xA0';  // non-breaking space in Windows-1250
  char DateSeparator = '.';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "d.M.yyyy";
  std::string LongDateFormat = "d. MMMM yyyy";
  std::string ShortTimeFormat = "H:mm";
  std::string LongTimeFormat = "H:mm:ss";
  std::string TimeAMString = "dop.";
  std::string TimePMString = "odp.";
  std::string CurrencyString = "K\xE8";  // "Kč"
  int CurrencyFormat = 3;                // "1 Kč"
  int NegCurrFormat = 8;                 // "-1 Kč"
  int CurrencyDecimals = 2;
  int TwoDigitYearCenturyWindow = 50;
  // Names in Windows-1250, January (or Sunday) first.
  std::array<std::string, 12> ShortMonthNames;
  std::array<std::string, 12> LongMonthNames;
  std::array<std::string, 7> ShortDayNames;
  std::array<std::string, 7> LongDayNames;
};

// The process's settings (Czech). Immutable after start-up.
const TFormatSettings& FormatSettings();

// Settings that differ from the process's only in using "." for decimals,
// for text that is not shown to the user (SQL literals, stored texts).
const TFormatSettings& InvariantNumberSettings();
