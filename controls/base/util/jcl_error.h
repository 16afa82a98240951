#pragma once
// The utility library's exception base. Its families (file-version,
// registry, type-information errors) descend from it so that callers can
// catch the library's failures as one.

#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

class EJclError : public Exception {
 public:
  explicit EJclError(std::string Msg) : Exception(std::move(Msg)) {}
  // The text formatted with the arguments (Format's directives).
  EJclError(std::string_view Fmt, TVarRecs Args) : Exception(Format(Fmt, Args)) {}
};

VELTO_DECLARE_EXCEPTION(EJclFileVersionInfoError, EJclError)
VELTO_DECLARE_EXCEPTION(EJclRegistryError, EJclError)
VELTO_DECLARE_EXCEPTION(EJclRTTI, EJclError)
