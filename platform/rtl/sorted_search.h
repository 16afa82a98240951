#pragma once
// Binary search of a sorted run of items known only by their position, for
// the lists that keep their items in order.

#include "platform/rtl/types.h"

namespace rtl {

// CompareAt(i) is negative when item i sorts before the target, 0 when it is
// the target and positive after. True when the target is among the Count
// items; Index is where it is, or where it belongs.
template <class CompareAtFn>
bool FindSorted(Integer Count, CompareAtFn CompareAt, Integer& Index) {
  Integer lo = 0, hi = Count - 1;
  while (lo <= hi) {
    const Integer mid = lo + (hi - lo) / 2;
    const int c = CompareAt(mid);
    if (c < 0) {
      lo = mid + 1;
    } else if (c > 0) {
      hi = mid - 1;
    } else {
      Index = mid;
      return true;
    }
  }
  Index = lo;
  return false;
}

}  // namespace rtl
