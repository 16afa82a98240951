/*
 * Basic operations on zero-terminated UTF-16 buffers, and heap copies of them. A copy carries its
 * block size in the four bytes before the text, so the pointer handed out is not the one malloc
 * returned, and WStrDispose steps back to it.
 */
#include "unicode/wide_buffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

char16_t* WStrEnd(const char16_t* Str) {
  while (*Str) ++Str;
  return const_cast<char16_t*>(Str);
}

Cardinal WStrLen(const char16_t* Str) { return static_cast<Cardinal>(WStrEnd(Str) - Str); }

char16_t* WStrLCopy(char16_t* Dest, const char16_t* Source, Cardinal MaxLen) {
  Cardinal i = 0;
  // The limit is tested before the source is read, so a source without a zero is not read beyond
  // MaxLen characters.
  for (; i < MaxLen && Source[i]; ++i) Dest[i] = Source[i];
  Dest[i] = 0;
  return Dest;
}

char16_t* WStrScan(const char16_t* Str, char16_t Chr) {
  for (;; ++Str) {
    // Must come before the test for the end, or a search for zero would give nullptr.
    if (*Str == Chr) return const_cast<char16_t*>(Str);
    if (*Str == 0) return nullptr;
  }
}

char16_t* WStrMove(char16_t* Dest, const char16_t* Source, Cardinal Count) {
  if (Count > 0) std::memmove(Dest, Source, static_cast<std::size_t>(Count) * sizeof(char16_t));
  return Dest;
}

namespace {

char16_t* NewBuffer(const char16_t* Str, std::size_t len) {
  // Two characters take (2 + 1) * 2 + 4 = 10 bytes. The total must fit the 32-bit prefix, hence
  // the check that follows.
  const std::size_t bytes = (len + 1) * sizeof(char16_t) + sizeof(uint32_t);
  if (bytes > UINT32_MAX) throw std::bad_alloc();
  auto* block = static_cast<unsigned char*>(std::malloc(bytes));
  if (!block) throw std::bad_alloc();
  const auto size = static_cast<uint32_t>(bytes);
  std::memcpy(block, &size, sizeof size);
  auto* text = reinterpret_cast<char16_t*>(block + sizeof(uint32_t));
  if (len > 0) std::memcpy(text, Str, len * sizeof(char16_t));
  text[len] = 0;
  return text;
}

}  // namespace

char16_t* WStrNew(const char16_t* Str) {
  if (!Str) return nullptr;
  return NewBuffer(Str, WStrLen(Str));
}

// Copies by length, so zeros inside the string are kept, while the pointer form stops at the
// first.
char16_t* WStrNew(const WideString& Str) { return NewBuffer(Str.c_str(), Str.size()); }

void WStrDispose(char16_t* Str) {
  if (Str) std::free(reinterpret_cast<unsigned char*>(Str) - sizeof(uint32_t));
}

void SwapWideByteOrder(char16_t* P) {
  // The shift works on a wider integer and the cast drops the excess: 1234 becomes 123412 and then
  // 3412, in hex.
  for (; *P; ++P) *P = static_cast<char16_t>((*P << 8) | (*P >> 8));
}

void SwapWideByteOrder(char16_t* P, std::size_t Count) {
  for (std::size_t i = 0; i < Count; ++i) P[i] = static_cast<char16_t>((P[i] << 8) | (P[i] >> 8));
}
