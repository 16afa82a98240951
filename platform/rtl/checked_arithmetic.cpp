#include "platform/rtl/checked_arithmetic.h"

#include "platform/rtl/exceptions.h"

namespace rtl {

void RaiseIntOverflow() { throw EIntOverflow("Integer overflow"); }
void RaiseDivByZero() { throw EDivByZero("Division by zero"); }
void RaiseRangeError() { throw ERangeError("Range check error"); }
void RaiseZeroDivide() { throw EZeroDivide("Floating point division by zero"); }
void RaiseFloatOverflow() { throw EOverflow("Floating point overflow"); }
void RaiseInvalidOp() { throw EInvalidOp("Invalid floating point operation"); }

Single CheckedToSingle(double v) {
  // Half a unit in the last place above the largest Single rounds (to even)
  // up to infinity; anything below it rounds to a finite Single.
  if (std::isfinite(v) && std::fabs(v) >= 0x1.ffffffp127) RaiseFloatOverflow();
  return static_cast<Single>(v);
}

}  // namespace rtl
