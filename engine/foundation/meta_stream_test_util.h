#pragma once
// Helpers of the metadata tests: byte fixtures assembled field by field, and
// streams that end or refuse writes at a chosen byte.

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_exception_test_util.h"
#include "engine/foundation/abs_memory_stream.h"

namespace meta_test {

using Bytes = std::vector<uint8_t>;

// Appends little-endian values and short strings; Mark() records where each
// step of a stream form begins.
class TFixture {
 public:
  TFixture& U8(uint8_t v) { return Raw(&v, 1); }
  TFixture& I32(int32_t v) { return Raw(&v, 4); }
  TFixture& I64(int64_t v) { return Raw(&v, 8); }
  TFixture& Chars(const std::string& s) { return Raw(s.data(), s.size()); }
  TFixture& Short(const std::string& s) { return U8(uint8_t(s.size())).Chars(s); }
  TFixture& Raw(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    Data.insert(Data.end(), b, b + n);
    return *this;
  }
  // Another fixture's bytes and steps after these.
  TFixture& Append(const TFixture& Other) {
    for (const TStep& s : Other.Steps) Steps.push_back({s.Offset + Data.size(), s.WriteCode, s.ReadCode});
    Data.insert(Data.end(), Other.Data.begin(), Other.Data.end());
    return *this;
  }
  // The step that starts here raises WriteCode when the stream takes no
  // more bytes, and ReadCode when the stream ends before it.
  TFixture& Step(int WriteCode, int ReadCode) {
    Steps.push_back({Data.size(), WriteCode, ReadCode});
    return *this;
  }
  struct TStep {
    size_t Offset;
    int WriteCode, ReadCode;
  };
  Bytes Data;
  std::vector<TStep> Steps;
};

// A memory stream whose writes stop after Limit bytes.
class TLimitedStream : public TABSMemoryStream {
 public:
  explicit TLimitedStream(Int64 Limit) : FLimit(Limit) {}
  Integer Write(const void* Buffer, Integer Count) override {
    Int64 room = FLimit - GetPosition();
    if (room <= 0) return 0;
    return TABSMemoryStream::Write(Buffer, Count < room ? Count : static_cast<Integer>(room));
  }

 private:
  Int64 FLimit;
};

inline Bytes Contents(TABSMemoryStream& s) {
  const uint8_t* p = static_cast<const uint8_t*>(s.GetMemory());
  return Bytes(p, p + s.GetSize());
}

template <class T>
Bytes Saved(const T& Item) {
  TABSMemoryStream s;
  Item.SaveToStream(s);
  return Contents(s);
}

template <class T>
void Load(T& Item, const Bytes& b) {
  TABSMemoryStream s;
  s.Write(b.data(), Integer(b.size()));
  s.SetPosition(0);
  Item.LoadFromStream(s);
}

using foundation_test::CodeOf;

// Every step of the fixture, cut short, raises its own code: loading the
// fixture truncated where the step begins, and saving Item (which must
// write the fixture) into a stream that ends there. Empty steps cannot
// fail and are skipped.
template <class T, class New>
void ExpectStepCodes(const TFixture& Fixture, const T& Item, New MakeEmpty) {
  for (size_t i = 0; i < Fixture.Steps.size(); ++i) {
    const auto& step = Fixture.Steps[i];
    size_t end = i + 1 < Fixture.Steps.size() ? Fixture.Steps[i + 1].Offset : Fixture.Data.size();
    if (end == step.Offset) continue;
    Bytes cut(Fixture.Data.begin(), Fixture.Data.begin() + step.Offset);
    auto fresh = MakeEmpty();
    EXPECT_EQ(CodeOf([&] { Load(*fresh, cut); }), step.ReadCode) << "read step " << i;
    TLimitedStream limited(Int64(step.Offset));
    EXPECT_EQ(CodeOf([&] { Item.SaveToStream(limited); }), step.WriteCode) << "write step " << i;
  }
}

}  // namespace meta_test
