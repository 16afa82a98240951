#pragma once
// The platform's exception families. Every failure in the program is one of
// these (or a family of a subsystem derived from them); `Message` is the text
// shown to the user, byte for byte.

#include <exception>
#include <string>

#include "platform/rtl/types.h"

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }

  std::string Message;
  Integer HelpContext = 0;
};

#define VELTO_DECLARE_EXCEPTION(Name, Base) \
  class Name : public Base {                \
   public:                                  \
    using Base::Base;                       \
  };

VELTO_DECLARE_EXCEPTION(EAbort, Exception)
VELTO_DECLARE_EXCEPTION(EConvertError, Exception)
VELTO_DECLARE_EXCEPTION(EOutOfMemory, Exception)
VELTO_DECLARE_EXCEPTION(EInvalidPointer, Exception)
VELTO_DECLARE_EXCEPTION(EInvalidCast, Exception)
VELTO_DECLARE_EXCEPTION(EInvalidOperation, Exception)
VELTO_DECLARE_EXCEPTION(EVariantError, Exception)
VELTO_DECLARE_EXCEPTION(EListError, Exception)
VELTO_DECLARE_EXCEPTION(EStringListError, EListError)
VELTO_DECLARE_EXCEPTION(EInOutError, Exception)
// Windows, timers, handles or object instances ran out.
VELTO_DECLARE_EXCEPTION(EOutOfResources, EOutOfMemory)

// Integer faults: what the platform raises where C++ would be undefined.
VELTO_DECLARE_EXCEPTION(EIntError, Exception)
VELTO_DECLARE_EXCEPTION(EDivByZero, EIntError)
VELTO_DECLARE_EXCEPTION(ERangeError, EIntError)
VELTO_DECLARE_EXCEPTION(EIntOverflow, EIntError)

// Floating-point faults.
VELTO_DECLARE_EXCEPTION(EMathError, Exception)
VELTO_DECLARE_EXCEPTION(EInvalidOp, EMathError)
VELTO_DECLARE_EXCEPTION(EZeroDivide, EMathError)
VELTO_DECLARE_EXCEPTION(EOverflow, EMathError)
VELTO_DECLARE_EXCEPTION(EUnderflow, EMathError)

// Streams and files.
VELTO_DECLARE_EXCEPTION(EStreamError, Exception)
VELTO_DECLARE_EXCEPTION(EFCreateError, EStreamError)
VELTO_DECLARE_EXCEPTION(EFOpenError, EStreamError)
VELTO_DECLARE_EXCEPTION(EReadError, EStreamError)
VELTO_DECLARE_EXCEPTION(EWriteError, EStreamError)

// A failed operating-system call, with its Windows error number.
class EOSError : public Exception {
 public:
  EOSError(std::string message, Cardinal errorCode)
      : Exception(std::move(message)), ErrorCode(errorCode) {}
  Cardinal ErrorCode;
};
