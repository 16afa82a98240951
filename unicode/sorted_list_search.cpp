/*
 * Adapts a pointer list to rtl::FindSorted by comparing the item at each probed index with Target.
 */
#include "unicode/sorted_list_search.h"

#include "platform/rtl/sorted_search.h"

bool FindSortedListByTarget(const TList& List, const TListTargetCompare& Compare, void* Target,
                            Integer& Index) {
  return rtl::FindSorted(List.GetCount(), [&](Integer i) { return Compare(List.Get(i), Target); }, Index);
}
