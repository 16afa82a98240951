#pragma once
// Bits in bytes and in buffers, as the platform's set types lay them out:
// bit n of a buffer is bit (n and 7) of byte (n shr 3). Bit numbers are 0 to
// 255 (a set of at most 256 members).
//
// Pure functions; thread-safe.
//
// REQUIRES (buffer forms): Buffer holds at least (Bit shr 3) + 1 bytes.

#include "platform/rtl/types.h"

constexpr Byte SetBitInByte(Byte Value, Byte Bit) { return static_cast<Byte>(Value | (1u << (Bit & 7))); }
constexpr bool TestBitInByte(Byte Value, Byte Bit) { return (Value >> (Bit & 7)) & 1u; }

void SetBitInBuffer(void* Buffer, Byte Bit);
bool TestBitInBuffer(const void* Buffer, Byte Bit);
