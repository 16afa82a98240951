#pragma once
// Helper of the stream tests: a stream's whole contents.

#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/stream.h"

namespace foundation_test {

// Every byte of S, read from its start; its position is kept.
inline std::vector<Byte> Contents(TStream& S) {
  std::vector<Byte> v(static_cast<size_t>(S.GetSize()));
  const Int64 pos = S.GetPosition();
  S.SetPosition(0);
  if (!v.empty()) {
    EXPECT_EQ(S.Read(v.data(), static_cast<Integer>(v.size())), static_cast<Integer>(v.size()));
  }
  S.SetPosition(pos);
  return v;
}

}  // namespace foundation_test
