#pragma once
// The platform's basic types, with the widths the stored layouts rely on.

#include <cstdint>
#include <string>

using Integer = int32_t;
using Cardinal = uint32_t;
using LongInt = int32_t;
using LongWord = uint32_t;
using SmallInt = int16_t;
using ShortInt = int8_t;
using Word = uint16_t;
using Byte = uint8_t;
using Int64 = int64_t;
using Double = double;
using Single = float;
using Extended = long double;  // 80-bit x87 on x86-64, stored as 10 bytes

// Currency is fixed point: the value times 10,000 in a 64-bit integer.
using Currency = int64_t;
constexpr int64_t CurrencyScale = 10000;

// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;

// Text in the ANSI code page (Windows-1250) and in UTF-16.
using AnsiString = std::string;
using WideString = std::u16string;
using WideChar = char16_t;

// A file handle: a POSIX file descriptor, so that the runtime's stream over a
// handle and the OS layer's CreateFileA speak of the same thing.
using THandle = intptr_t;
constexpr THandle INVALID_HANDLE_VALUE = -1;
