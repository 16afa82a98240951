#pragma once
// `TABSBitsArray`: a bit array with a running count of set bits and rank /
// select over it (record bitmaps of filtered cursors, null bitmaps). Bit i is
// bit (i mod 8), least significant first, of byte (i div 8).
//
// Not thread-safe. Invariants: (1) the buffer holds (Size + 7) div 8 bytes;
// (2) padding bits at positions Size and above in the last byte are always 0,
// so whole-byte counts never see them; (3) GetSetCount() equals the number
// of 1 bits below Size after every operation.

#include <vector>

#include "platform/rtl/stream.h"
#include "platform/rtl/types.h"

// Raw bit helpers in the same bit order (record null bitmaps), inline: a
// record's null bits are read and set for every field of every row.
inline bool GetBitValue(Integer n, const Byte* Buffer) { return (Buffer[n / 8] >> (n % 8)) & 1; }
inline void SetBitValue(bool Value, Integer n, Byte* Buffer) {
  const Byte mask = static_cast<Byte>(1u << (n % 8));
  if (Value)
    Buffer[n / 8] |= mask;
  else
    Buffer[n / 8] &= static_cast<Byte>(~mask);
}

class TABSBitsArray {
 public:
  TABSBitsArray() = default;
  explicit TABSBitsArray(Integer Size) { SetSize(Size); }

  // New bits are 0; shrinking drops the bits at NewSize and above.
  void SetSize(Integer NewSize);
  Integer GetSize() const { return FSize; }
  Integer GetSetCount() const { return FSetCount; }

  bool GetBit(Integer i) const;  // 10394 outside 0..Size-1
  void SetBit(Integer i, bool Value);  // 10395 outside 0..Size-1
  void SetAll();
  void ClearAll();

  // First position whose bit equals Value, -1 when none.
  Integer FindFirst(bool Value) const;
  // The next set bit from Current in the given direction (from the start, or
  // the end backwards, when First); false when none.
  bool FindNext(bool First, bool Forward, Integer& Pos, Integer Current) const;
  // Position of the set bit of 0-based rank k (10428 when k is not below the
  // set count).
  Integer Select(Integer k) const;
  // Set bits at positions 0..i, minus 1 (10429 when i is outside 0..Size-1).
  Integer Rank(Integer i) const;

  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream) const;

  const Byte* GetBits() const { return FBits.data(); }

 private:
  void MaskPadding();
  Integer CountBytes(Integer From, Integer To) const;

  std::vector<Byte> FBits;
  Integer FSize = 0;
  Integer FSetCount = 0;
};
