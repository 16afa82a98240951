#pragma once
// TDateFormater: a date format picture such as "DD.MM.YYYY HH24:NN" cut into
// elements, to format a date-time value with it, read one from text, size
// its texts and tell whether it describes a date, a time or both (the SQL
// functions TOSTRING and TODATE).
//
// Picture words (case-insensitive; the longest match wins, so "MONTH" before
// "MON" before "MM" before "M"): YYYY YY YEAR Q MONTH MON MM M RM DDD DD DAY
// DY DW D HH12 HH24 HH H12 H24 H NN N SS S AMPM. Text in single or double
// quotes, and any character that starts no word, is literal.
//
// Reading is positional: words that are only formatted (names, Roman
// months, day of year and week, H12, H and literals) skip as many characters
// as the element has in the picture.
//
// Immutable after construction; safe to share between threads.

#include <string_view>
#include <vector>

#include "engine/foundation/data_types.h"
#include "platform/rtl/types.h"

// Element kinds: the picture words in the order above (0-25), then literal
// text (26).
enum TDateFormatKind : Byte {
  dfYYYY, dfYY, dfYEAR, dfQ, dfMONTH, dfMON, dfMM, dfM, dfRM, dfDDD, dfDD, dfDAY, dfDY, dfDW, dfD,
  dfHH12, dfHH24, dfHH, dfH12, dfH24, dfH, dfNN, dfN, dfSS, dfS, dfAMPM, dfLiteral
};

struct TDateFormatElement {
  Byte Kind;
  AnsiString Text;  // the word as written, or the literal itself
};

class TDateFormater {
 public:
  explicit TDateFormater(std::string_view Picture);

  void DateTimeToString(AnsiString& Result, TDateTime Value) const;
  // Raises EConvertError where digits are expected and missing, the date or
  // time encoding error for impossible values, and 30129 for a missing AM/PM.
  TDateTime StringToDateTime(std::string_view Text) const;
  // The longest text the picture can format to.
  Integer GetMaxLength() const;
  // aftTime for time words only, aftDate for date words only, otherwise
  // aftDateTime.
  TABSAdvancedFieldType GetDataType() const;

  const std::vector<TDateFormatElement>& GetElements() const { return FElements; }

 private:
  std::vector<TDateFormatElement> FElements;
};
