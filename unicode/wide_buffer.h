#pragma once
// Operations on zero-terminated UTF-16 buffers.
//
// REQUIRES (all): the buffers are valid and, where read up to their zero,
// zero-terminated; destinations have room for what is written.
// Pure functions over caller memory; thread-safe for distinct buffers.

#include <cstddef>

#include "platform/rtl/types.h"

// The address of the terminating zero.
char16_t* WStrEnd(const char16_t* Str);
// The characters before the terminating zero.
Cardinal WStrLen(const char16_t* Str);
// Copies at most MaxLen characters of Source, stopping at its zero, and
// always writes a terminating zero (Dest needs MaxLen + 1 characters).
// Returns Dest.
char16_t* WStrLCopy(char16_t* Dest, const char16_t* Source, Cardinal MaxLen);
// The first occurrence of Chr, or nullptr when the zero comes first; a
// search for the zero itself finds the terminator.
char16_t* WStrScan(const char16_t* Str, char16_t Chr);
// Moves Count characters (the areas may overlap). Returns Dest.
char16_t* WStrMove(char16_t* Dest, const char16_t* Source, Cardinal Count);

// A new buffer holding Str and its zero, preceded by a 32-bit word with the
// byte size of buffer and prefix ((length + 1) * 2 + 4); nullptr for a
// nullptr source. Free it with WStrDispose (and only with it).
char16_t* WStrNew(const char16_t* Str);
char16_t* WStrNew(const WideString& Str);
void WStrDispose(char16_t* Str);

// Exchanges the two bytes of every character up to the terminating zero,
// in place.
void SwapWideByteOrder(char16_t* P);
// The same for a counted run of characters.
void SwapWideByteOrder(char16_t* P, std::size_t Count);
