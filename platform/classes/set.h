#pragma once
// `TSet<E>`: a set of the members of an enumeration, stored as a bit mask by
// ordinal (bit n holds the member with ordinal n), like the platform's sets.
// Published sets hold at most 32 members, so their mask is their ordinal
// value for reflection and form resources; larger sets (up to N members)
// are allowed for unpublished use.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

template <class E, std::size_t N = 32>
class TSet {
  static constexpr std::size_t kWords = (N + 63) / 64;

 public:
  using Element = E;
  static constexpr std::size_t Capacity = N;

  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> members) {
    for (E m : members) Include(m);
  }

  constexpr bool Contains(E m) const {
    const std::size_t o = Ord(m);
    return o < N && (FBits[o / 64] >> (o % 64)) & 1u;
  }
  constexpr TSet& Include(E m) {
    const std::size_t o = Ord(m);
    if (o < N) FBits[o / 64] |= uint64_t{1} << (o % 64);
    return *this;
  }
  constexpr TSet& Exclude(E m) {
    const std::size_t o = Ord(m);
    if (o < N) FBits[o / 64] &= ~(uint64_t{1} << (o % 64));
    return *this;
  }
  constexpr bool Empty() const {
    for (uint64_t w : FBits)
      if (w) return false;
    return true;
  }

  // The low 64 members as a mask (all of a published set).
  constexpr uint64_t Mask() const { return FBits[0]; }
  static constexpr TSet FromMask(uint64_t mask) {
    TSet s;
    s.FBits[0] = N >= 64 ? mask : mask & ((uint64_t{1} << N) - 1);
    return s;
  }

  friend constexpr TSet operator+(TSet a, const TSet& b) {
    for (std::size_t i = 0; i < kWords; ++i) a.FBits[i] |= b.FBits[i];
    return a;
  }
  friend constexpr TSet operator-(TSet a, const TSet& b) {
    for (std::size_t i = 0; i < kWords; ++i) a.FBits[i] &= ~b.FBits[i];
    return a;
  }
  friend constexpr TSet operator*(TSet a, const TSet& b) {
    for (std::size_t i = 0; i < kWords; ++i) a.FBits[i] &= b.FBits[i];
    return a;
  }
  friend constexpr bool operator==(const TSet& a, const TSet& b) {
    for (std::size_t i = 0; i < kWords; ++i)
      if (a.FBits[i] != b.FBits[i]) return false;
    return true;
  }
  // Subset test, the platform's "<=".
  constexpr bool SubsetOf(const TSet& b) const { return (*this - b).Empty(); }

 private:
  static constexpr std::size_t Ord(E m) { return static_cast<std::size_t>(m); }
  uint64_t FBits[kWords] = {};
};
