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
  ++FUseCounter;
  FKeys.insert(FKeys.begin() + i, Page->PageNo);
  FEntries.insert(FEntries.begin() + i, TEntry{Page, FUseCounter});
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
  FEntries[i].Stamp = ++FUseCounter;
}

void TABSSortedPageList::Clear() {
  FKeys.clear();
  FEntries.clear();
}

TABSPage* TABSSortedPageList::FirstCandidate() {
  if (FEntries.empty()) return nullptr;
  auto best = FEntries.begin();
  for (auto it = FEntries.begin(); it != FEntries.end(); ++it)
    if (it->Stamp < best->Stamp) best = it;
  FCandidateStamp = best->Stamp;
  return best->Page;
}

TABSPage* TABSSortedPageList::NextCandidate() {
  const TEntry* best = nullptr;
  for (const TEntry& e : FEntries)
    if (e.Stamp > FCandidateStamp && (!best || e.Stamp < best->Stamp)) best = &e;
  if (!best) return nullptr;
  FCandidateStamp = best->Stamp;
  return best->Page;
}
