#pragma once
// CRC-32 as the engine stores it beside compressed blocks and enciphered
// pages: the reflected standard polynomial 0xEDB88320, the caller's start
// value and no final complement. With start value 0 the result of "123456789"
// is 0x2DFD2D88; the familiar check value 0xCBF43926 belongs to start value
// 0xFFFFFFFF plus a final complement, which this routine does not apply.

#include <cstddef>

#include "platform/rtl/types.h"

// A nil Buffer or Size < 1 returns StartValue unchanged.
Cardinal CalcCRC32(Cardinal StartValue, const void* Buffer, Integer Size);
