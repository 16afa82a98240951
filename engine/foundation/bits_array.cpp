/*
 * Keeps a resizable bit array in a byte vector, together with a running count of its 1 bits.
 * Writing one bit moves the count by one, while shrinking and loading clear the padding bits and
 * then recount whole bytes through a 256-entry table. Rank and Select use the same table to pass
 * over whole bytes and look at single bits only in the byte that decides the answer. All of this
 * rests on the padding being 0, so code that may leave 1 bits past the size must call MaskPadding
 * before counting.
 */
#include "engine/foundation/bits_array.h"

#include <array>
#include <bit>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_stream.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/own_error_codes.h"

namespace {

constexpr const char* InvalidBitText = "Invalid bit no = %d, number of bits = %d";

constexpr std::array<Byte, 256> MakeBitCounts() {
  std::array<Byte, 256> t{};
  for (int v = 0; v < 256; ++v) t[static_cast<size_t>(v)] = static_cast<Byte>(std::popcount(static_cast<unsigned>(v)));
  return t;
}
// Number of set bits of each byte value: rank and select cost one lookup per
// byte.
constexpr std::array<Byte, 256> BitCounts = MakeBitCounts();

// Rounds up: 10 bits take 17 / 8 = 2 bytes, 8 bits take 15 / 8 = 1, and 0 bits take none.
Integer ByteCount(Integer Bits) { return (Bits + 7) / 8; }

}  // namespace

Integer TABSBitsArray::CountBytes(Integer From, Integer To) const {
  Integer c = 0;
  for (Integer b = From; b < To; ++b) c += BitCounts[FBits[static_cast<size_t>(b)]];
  return c;
}

void TABSBitsArray::MaskPadding() {
  // For size 10 the mask is (1 << 2) - 1 = 3, which keeps bits 0 and 1 of the last byte. A
  // multiple of 8 has no padding and must be left out, since its mask would be 0 and wipe a full
  // byte.
  if (FSize % 8 != 0) FBits.back() &= static_cast<Byte>((1u << (FSize % 8)) - 1);
}

void TABSBitsArray::SetSize(Integer NewSize) {
  if (NewSize < 0) throw EABSException(abs_error::kNegativeBitCount, InvalidBitText, {NewSize, FSize});
  if (NewSize == 0) {
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<Byte>().swap(FBits);
    FSize = 0;
    FSetCount = 0;
    return;
  }
  bool shrinking = NewSize < FSize;
  FBits.resize(static_cast<size_t>(ByteCount(NewSize)), 0);
  FSize = NewSize;
  // Growing needs no recount, because the new bytes and the old padding are 0. Shrinking turns
  // data bits into padding, so they are cleared first and the rest is counted again.
  if (shrinking) {
    MaskPadding();
    FSetCount = CountBytes(0, ByteCount(FSize));
  }
}

bool TABSBitsArray::GetBit(Integer i) const {
  if (i < 0 || i >= FSize) throw EABSException(10394, InvalidBitText, {i, FSize});
  return GetBitValue(i, FBits.data());
}

void TABSBitsArray::SetBit(Integer i, bool Value) {
  if (i < 0 || i >= FSize) throw EABSException(10395, InvalidBitText, {i, FSize});
  bool old = GetBitValue(i, FBits.data());
  if (old == Value) return;
  SetBitValue(Value, i, FBits.data());
  FSetCount += Value ? 1 : -1;
}

void TABSBitsArray::SetAll() {
  std::fill(FBits.begin(), FBits.end(), Byte{0xFF});
  if (!FBits.empty()) MaskPadding();
  FSetCount = FSize;
}

void TABSBitsArray::ClearAll() {
  std::fill(FBits.begin(), FBits.end(), Byte{0});
  FSetCount = 0;
}

Integer TABSBitsArray::FindFirst(bool Value) const {
  Integer bytes = ByteCount(FSize);
  // The byte value that holds no bit of the wanted kind and can be passed over whole.
  Byte skip = Value ? 0x00 : 0xFF;
  for (Integer b = 0; b < bytes; ++b) {
    Byte v = FBits[static_cast<size_t>(b)];
    if (v == skip) continue;
    // The bound on FSize matters when looking for a 0: with 10 bits all set, the last byte is 0x03
    // and its padding zeros must not be reported as positions.
    for (Integer i = b * 8; i < FSize && i < b * 8 + 8; ++i)
      if (GetBitValue(i, FBits.data()) == Value) return i;
  }
  return -1;
}

bool TABSBitsArray::FindNext(bool First, bool Forward, Integer& Pos, Integer Current) const {
  if (FSize == 0 || FSetCount == 0) return false;
  Integer i = First ? (Forward ? 0 : FSize - 1) : (Forward ? Current + 1 : Current - 1);
  if (Forward) {
    if (i < 0) i = 0;
    while (i < FSize) {
      Byte v = FBits[static_cast<size_t>(i / 8)];
      // A whole byte is skipped only from its bit 0; adding 8 from the middle would jump over the
      // low bits of the next byte. The backward search does the same from bit 7.
      if (i % 8 == 0 && v == 0) {
        i += 8;
        continue;
      }
      if ((v >> (i % 8)) & 1) {
        Pos = i;
        return true;
      }
      ++i;
    }
  } else {
    if (i >= FSize) i = FSize - 1;
    while (i >= 0) {
      Byte v = FBits[static_cast<size_t>(i / 8)];
      if (i % 8 == 7 && v == 0) {
        i -= 8;
        continue;
      }
      if ((v >> (i % 8)) & 1) {
        Pos = i;
        return true;
      }
      --i;
    }
  }
  return false;
}

Integer TABSBitsArray::Select(Integer k) const {
  if (k < 0 || k >= FSetCount) throw EABSException(10428, InvalidBitText, {k, FSize});
  Integer seen = 0;
  Integer bytes = ByteCount(FSize);
  for (Integer b = 0; b < bytes; ++b) {
    Byte v = FBits[static_cast<size_t>(b)];
    Integer c = BitCounts[v];
    // With bits 1, 3 and 9 set, Select(2) passes byte 0, which holds two of them, and finds the
    // first set bit of byte 1: 1 * 8 + 1 = 9.
    if (seen + c > k) {
      for (Integer bit = 0; bit < 8; ++bit)
        if ((v >> bit) & 1) {
          if (seen == k) return b * 8 + bit;
          ++seen;
        }
    }
    seen += c;
  }
  // Unreachable while the set count is right.
  throw EABSException(10428, InvalidBitText, {k, FSize});
}

Integer TABSBitsArray::Rank(Integer i) const {
  if (i < 0 || i >= FSize) throw EABSException(10429, InvalidBitText, {i, FSize});
  Integer c = CountBytes(0, i / 8);
  Byte last = FBits[static_cast<size_t>(i / 8)];
  // Shifting 2 rather than 1 keeps bit i itself in the mask. With bits 1, 3 and 9 set, Rank(3)
  // masks 0x0A with 15, counts 2 and returns 1; with no set bit up to i the result is -1.
  c += BitCounts[static_cast<Byte>(last & ((2u << (i % 8)) - 1))];
  return c - 1;
}

void TABSBitsArray::SaveToStream(TStream& Stream) const {
  Byte buf[4];
  engine_foundation::StoreLE<int32_t>(buf, FSize);
  WriteBufferChecked(buf, 4, Stream, 10398);
  engine_foundation::StoreLE<int32_t>(buf, FSetCount);
  WriteBufferChecked(buf, 4, Stream, 10427);
  if (FSize > 0) WriteBufferChecked(FBits.data(), ByteCount(FSize), Stream, 10400);
}

void TABSBitsArray::LoadFromStream(TStream& Stream) {
  Byte buf[4];
  ReadBufferChecked(buf, 4, Stream, 10401);
  Integer n = engine_foundation::LoadLE<int32_t>(buf);
  // Read only to step over the stored set count; its value is not used.
  ReadBufferChecked(buf, 4, Stream, 10426);
  // A negative size can only come from damaged data; refuse it before
  // allocating anything.
  if (n < 0) throw EABSException(abs_error::kNegativeStreamedBitCount, InvalidBitText, {n, n});
  // The bits go into a local vector and are swapped in after the last read, so a short stream
  // leaves the array unchanged.
  std::vector<Byte> bits(static_cast<size_t>(ByteCount(n)), 0);
  if (n > 0) ReadBufferChecked(bits.data(), ByteCount(n), Stream, 10402);
  FBits.swap(bits);
  FSize = n;
  // The stored count is not trusted: stray padding bits or a wrong count
  // would otherwise corrupt every rank and record count that follows.
  if (!FBits.empty()) MaskPadding();
  FSetCount = CountBytes(0, ByteCount(FSize));
}
