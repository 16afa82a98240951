#pragma once
// The Windows API's scalar types and the small records that several of its
// calls share, with the widths the original program relied on.

#include <cstdint>

#include "platform/rtl/types.h"

using DWORD = uint32_t;
using UINT = uint32_t;
using LONG = int32_t;
using BOOL = int32_t;  // non-zero is success, as the API answers
using WORD = uint16_t;
using BYTE = uint8_t;
using LPCSTR = const char*;
using LPSTR = char*;
using LPCWSTR = const char16_t*;  // UTF-16
using LPWSTR = char16_t*;

// Module, window and key handles are plain numbers here: nothing behind
// them is a pointer.
using HMODULE = uintptr_t;
using HINSTANCE = uintptr_t;
using HWND = uintptr_t;

constexpr DWORD MAX_PATH = 260;

// 100-nanosecond intervals since 1601-01-01 UTC, split in two halves.
struct FILETIME {
  DWORD dwLowDateTime = 0;
  DWORD dwHighDateTime = 0;
};

struct SYSTEMTIME {
  WORD wYear = 0;
  WORD wMonth = 0;
  WORD wDayOfWeek = 0;  // 0 = Sunday
  WORD wDay = 0;
  WORD wHour = 0;
  WORD wMinute = 0;
  WORD wSecond = 0;
  WORD wMilliseconds = 0;
};

struct LARGE_INTEGER {
  int64_t QuadPart = 0;
};
