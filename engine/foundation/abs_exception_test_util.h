#pragma once
// Helper of the engine's tests: the error number a call raises.

#include <functional>
#include <string>

#include "engine/foundation/abs_exception.h"

namespace foundation_test {

// The NativeError of the EABSException that F raises (its message into
// *Message when asked); 0 when it raises none.
inline Integer CodeOf(const std::function<void()>& F, std::string* Message = nullptr) {
  try {
    F();
  } catch (const EABSException& e) {
    if (Message) *Message = e.Message;
    return e.NativeError;
  }
  return 0;
}

}  // namespace foundation_test
