#pragma once
// The engine's one exception class: a message and the native error code of
// the site that raised it. The message always ends " - Native error: " and the
// code, so a code read from a log names the check that failed.

#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

class EABSException : public Exception {
 public:
  // Message := Msg + " - Native error: " + the code zero-padded to five digits.
  EABSException(Integer ErrorCode, std::string_view Msg);
  // Message := Format(Fmt, Args) + " - Native error: " + the code padded with
  // blanks to width five. A format failure never escapes: the text is then
  // Fmt + " Arguments are invalid!".
  EABSException(Integer ErrorCode, std::string_view Fmt, TVarRecs Args);

  static EABSException CreateFmt(Integer ErrorCode, std::string_view Fmt, TVarRecs Args) {
    return EABSException(ErrorCode, Fmt, Args);
  }

  Integer NativeError;
};
