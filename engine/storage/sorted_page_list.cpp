#include "engine/storage/sorted_page_list.h"

#include <algorithm>
#include <limits>

#include "engine/foundation/abs_exception.h"
#include "engine/storage/page.h"

Integer TABSSortedPageList::LowerBound(Integer PageNo) const {
  return static_cast<Integer>(std::lower_bound(FKeys.begin(), FKeys.end(), PageNo) - FKeys.begin());
}

void TABSSortedPageList::Insert(TABSPage* Page) {
  Integer i = LowerBound(Page->PageNo);
  FKeys.insert(FKeys.begin() + i, Page->PageNo);
  FEntries.insert(FEntries.begin() + i, TEntry{Page, FUseOrder.insert(FUseOrder.end(), Page)});
}

void TABSSortedPageList::Delete(Integer PageNo) {
  if (FKeys.empty()) throw EABSException(20165, "TSortedPageList.Delete - no elements in array!");
  Integer i = 0;
  if (FKeys.size() > 1) {
    i = IndexOf(PageNo);
    if (i < 0)
      throw EABSException(20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                          {PageNo, GetCount()});
  }
  if (FCandidate == FEntries[i].Use) FCandidate = FUseOrder.end();
  FUseOrder.erase(FEntries[i].Use);
  FKeys.erase(FKeys.begin() + i);
  FEntries.erase(FEntries.begin() + i);
}

Integer TABSSortedPageList::IndexOf(Integer PageNo) const {
  Integer i = LowerBound(PageNo);
  return (i < GetCount() && FKeys[i] == PageNo) ? i : -1;
}

TABSPage* TABSSortedPageList::Find(Integer PageNo) const {
  Integer i = IndexOf(PageNo);
  return i < 0 ? nullptr : FEntries[i].Page;
}

void TABSSortedPageList::Touch(TABSPage* Page) {
  Integer i = IndexOf(Page->PageNo);
  if (i < 0) throw EABSException(20167, "Page not found");
  FUseOrder.splice(FUseOrder.end(), FUseOrder, FEntries[i].Use);
}

void TABSSortedPageList::Clear() {
  FKeys.clear();
  FEntries.clear();
  FUseOrder.clear();
  FCandidate = FUseOrder.end();
}

TABSPage* TABSSortedPageList::FirstCandidate() {
  FCandidate = FUseOrder.begin();
  return FCandidate == FUseOrder.end() ? nullptr : *FCandidate;
}

TABSPage* TABSSortedPageList::NextCandidate() {
  if (FCandidate == FUseOrder.end() || ++FCandidate == FUseOrder.end()) return nullptr;
  return *FCandidate;
}
