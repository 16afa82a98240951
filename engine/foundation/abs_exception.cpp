/*
 * Builds engine error messages out of a text, a fixed separator and the error number, and keeps
 * the number itself in NativeError for callers that test it.
 */
#include "engine/foundation/abs_exception.h"

namespace {
constexpr std::string_view kNativeError = " - Native error: ";
}

EABSException::EABSException(Integer ErrorCode, std::string_view Msg)
    : Exception(std::string(Msg) + std::string(kNativeError) + Format("%.5d", {ErrorCode})),
      NativeError(ErrorCode) {}

static std::string FormatOrFallback(std::string_view Fmt, TVarRecs Args) {
  try {
    return Format(Fmt, Args);
  } catch (const Exception&) {  // any platform failure of the formatter, not memory exhaustion
    return std::string(Fmt) + " Arguments are invalid!";
  }
}

// The base class is initialised before any member, so a formatting failure has to be handled
// inside this expression, by the helper.
EABSException::EABSException(Integer ErrorCode, std::string_view Fmt, TVarRecs Args)
    : Exception(FormatOrFallback(Fmt, Args) + std::string(kNativeError) + Format("%5d", {ErrorCode})),
      NativeError(ErrorCode) {}
