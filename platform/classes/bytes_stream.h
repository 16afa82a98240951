#pragma once
// A stream over a byte vector, for binary values of form resources (the
// runtime's memory stream will do once merged). Not thread-safe.

#include <cstdint>
#include <vector>

#include "platform/rtl/stream.h"

namespace classes {

class BytesStream : public TStream {
 public:
  BytesStream() = default;
  explicit BytesStream(std::vector<uint8_t> bytes) : FBytes(std::move(bytes)) {}

  Integer Read(void* Buffer, Integer Count) override;
  Integer Write(const void* Buffer, Integer Count) override;
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
  using TStream::Seek;
  Int64 GetSize() override { return static_cast<Int64>(FBytes.size()); }
  void SetSize(Int64 NewSize) override;

  const std::vector<uint8_t>& Bytes() const { return FBytes; }

 private:
  std::vector<uint8_t> FBytes;
  Int64 FPos = 0;
};

}  // namespace classes
