#pragma once
// A stable merge sort that stays within its range whatever the comparison
// answers. The lists hand user comparison routines to it, and those are not
// always consistent (a routine that says a < b and b < a must give some
// order, never a read outside the array), which std::sort does not promise.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace rtl {

// Sorts Items so that Less(b, a) is false for every adjacent pair a, b when
// Less is a strict weak order; equal items keep their relative order.
template <class T, class LessFn>
void StableMergeSort(std::vector<T>& Items, LessFn Less) {
  const size_t n = Items.size();
  if (n < 2) return;
  std::vector<T> buf(n);
  std::vector<T>* src = &Items;
  std::vector<T>* dst = &buf;
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = std::min(lo + width, n);
      const size_t hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        // Take from the right run only when it is strictly smaller: stable.
        if (Less((*src)[j], (*src)[i]))
          (*dst)[k++] = std::move((*src)[j++]);
        else
          (*dst)[k++] = std::move((*src)[i++]);
      }
      while (i < mid) (*dst)[k++] = std::move((*src)[i++]);
      while (j < hi) (*dst)[k++] = std::move((*src)[j++]);
    }
    std::swap(src, dst);
  }
  if (src != &Items) Items = std::move(*src);
}

}  // namespace rtl
