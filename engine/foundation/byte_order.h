#pragma once
// Fixed-width values in stored and streamed forms: least-significant byte
// first, at any (unaligned) address. Every engine byte layout goes through
// these helpers instead of casting pointers.

#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>

#include "platform/rtl/types.h"

namespace engine_foundation {

static_assert(std::endian::native == std::endian::little,
              "stored forms are little-endian and copied byte for byte");

template <class T>
  requires std::is_arithmetic_v<T>
T LoadLE(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

template <class T>
  requires std::is_arithmetic_v<T>
void StoreLE(void* p, T v) {
  std::memcpy(p, &v, sizeof(T));
}

// The 80-bit extended float takes 10 bytes in stored forms.
constexpr int ExtendedSize = 10;
static_assert(sizeof(Extended) >= ExtendedSize && std::numeric_limits<Extended>::digits == 64,
              "Extended must be the x87 80-bit format");

inline Extended LoadExtended(const void* p) {
  Extended v = 0;
  std::memcpy(&v, p, ExtendedSize);
  return v;
}

inline void StoreExtended(void* p, Extended v) { std::memcpy(p, &v, ExtendedSize); }

}  // namespace engine_foundation
