#pragma once
// Named binary resources linked into the executable at build time
// (velto_add_resources in VeltoEmbed.cmake): bitmaps, texts, the upgrade
// helper program. Found by name and type as the Windows resource calls find
// them: names and types are strings compared ignoring case, or numbers
// (MAKEINTRESOURCEA, or "#n" in text).
//
// Thread-safety: the registry is filled by static initialisers of the
// executable before main() and only read afterwards.

#include <cstddef>
#include <cstdint>

#include "platform/os/windows_types.h"

// The program's own module; 0 means the same.
constexpr HINSTANCE HInstance = 0x00400000;
HMODULE GetModuleHandleA(LPCSTR lpModuleName);

#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<uintptr_t>(p) >> 16) == 0)
#define RT_CURSOR MAKEINTRESOURCEA(1)
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_RCDATA MAKEINTRESOURCEA(10)

struct TLinkedResource;
using HRSRC = const TLinkedResource*;
using HGLOBAL = const void*;

// Null with error 1813 (no resource of that type) or 1814 (no such name).
HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
// The resource's bytes, read-only, alive for the whole run.
const void* LockResource(HGLOBAL hResData);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);

// One linked resource; the generated registration code lists these. Type
// and Name are upper-case-insensitive text, "#n" for numbers.
struct TLinkedResource {
  const char* Type;
  const char* Name;
  const unsigned char* Begin;
  const unsigned char* End;
};

namespace os {

// Adds a table of resources to the process's registry (from static
// initialisers of generated code). The table must outlive the process.
struct TResourceRegistrar {
  TResourceRegistrar(const TLinkedResource* items, size_t count);
};

}  // namespace os
