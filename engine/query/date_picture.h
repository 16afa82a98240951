#pragma once
// The date picture of TODATE and TOSTRING ("DD.MM.YYYY HH24:NN"): formats a
// date-time with it, reads one back, and tells the text length and the
// engine type (DATE, TIME or DATETIME) it yields.
//
// This is the query engine's private stand-in for the foundation's date
// format pictures until those land; the interface is the same.
//
// Immutable after construction; thread-safe to share.

#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/data_types.h"
#include "platform/rtl/types.h"

class TABSDatePicture {
 public:
  explicit TABSDatePicture(std::string_view Picture);
  AnsiString DateTimeToString(TDateTime Value) const;
  TDateTime StringToDateTime(std::string_view Text) const;
  Integer GetMaxLength() const;
  TABSAdvancedFieldType GetDataType() const;

 private:
  struct TElement {
    Byte Kind;  // 0-25 picture words, 26 literal
    AnsiString Text;
  };
  std::vector<TElement> FElements;
};
