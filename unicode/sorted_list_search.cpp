#include "unicode/sorted_list_search.h"

bool FindSortedListByTarget(const TList& List, const TListTargetCompare& Compare, void* Target,
                            Integer& Index) {
  Integer lo = 0;
  Integer hi = List.GetCount() - 1;
  while (lo <= hi) {
    const Integer mid = lo + (hi - lo) / 2;
    const int c = Compare(List.Get(mid), Target);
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
