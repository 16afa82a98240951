#include "engine/storage/sorted_page_list.h"

#include <algorithm>

#include "engine/foundation/abs_exception.h"
#include "engine/storage/page.h"

const std::vector<TABSPage*>& TABSSortedPageList::Sorted() const {
  if (!FSortedValid) {
    FSorted.assign(FUseOrder.begin(), FUseOrder.end());
    std::sort(FSorted.begin(), FSorted.end(), [](const TABSPage* A, const TABSPage* B) { return A->PageNo < B->PageNo; });
    FSortedValid = true;
  }
  return FSorted;
}

void TABSSortedPageList::Insert(TABSPage* Page) {
  FEntries[Page->PageNo] = FUseOrder.insert(FUseOrder.end(), Page);
  FSortedValid = false;
}

void TABSSortedPageList::Delete(Integer PageNo) {
  if (FEntries.empty()) throw EABSException(20165, "TSortedPageList.Delete - no elements in array!");
  auto it = FEntries.size() == 1 ? FEntries.begin() : FEntries.find(PageNo);
  if (it == FEntries.end())
    throw EABSException(20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                        {PageNo, GetCount()});
  if (FCandidate == it->second) FCandidate = FUseOrder.end();
  FUseOrder.erase(it->second);
  FEntries.erase(it);
  FSortedValid = false;
}

Integer TABSSortedPageList::IndexOf(Integer PageNo) const {
  if (FEntries.find(PageNo) == FEntries.end()) return -1;
  const std::vector<TABSPage*>& sorted = Sorted();
  auto at = std::lower_bound(sorted.begin(), sorted.end(), PageNo,
                             [](const TABSPage* P, Integer No) { return P->PageNo < No; });
  return static_cast<Integer>(at - sorted.begin());
}

TABSPage* TABSSortedPageList::Find(Integer PageNo) const {
  auto it = FEntries.find(PageNo);
  return it == FEntries.end() ? nullptr : *it->second;
}

void TABSSortedPageList::Touch(TABSPage* Page) {
  auto it = FEntries.find(Page->PageNo);
  if (it == FEntries.end()) throw EABSException(20167, "Page not found");
  FUseOrder.splice(FUseOrder.end(), FUseOrder, it->second);
}

void TABSSortedPageList::Clear() {
  FEntries.clear();
  FUseOrder.clear();
  FCandidate = FUseOrder.end();
  FSorted.clear();
  FSortedValid = true;
}

Integer TABSSortedPageList::GetKey(Integer Index) const { return Sorted()[static_cast<size_t>(Index)]->PageNo; }

TABSPage* TABSSortedPageList::GetPage(Integer Index) const { return Sorted()[static_cast<size_t>(Index)]; }

TABSPage* TABSSortedPageList::FirstCandidate() {
  FCandidate = FUseOrder.begin();
  return FCandidate == FUseOrder.end() ? nullptr : *FCandidate;
}

TABSPage* TABSSortedPageList::NextCandidate() {
  if (FCandidate == FUseOrder.end() || ++FCandidate == FUseOrder.end()) return nullptr;
  return *FCandidate;
}
