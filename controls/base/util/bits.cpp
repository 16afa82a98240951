/*
 * Finds the byte that holds a bit, then applies the single-byte helpers to it.
 */
#include "controls/base/util/bits.h"

void SetBitInBuffer(void* Buffer, Byte Bit) {
  Byte* b = static_cast<Byte*>(Buffer) + (Bit >> 3);
  *b = SetBitInByte(*b, Bit);
}

bool TestBitInBuffer(const void* Buffer, Byte Bit) {
  return TestBitInByte(static_cast<const Byte*>(Buffer)[Bit >> 3], Bit);
}
