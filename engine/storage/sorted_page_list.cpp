/*
 * Keeps one set of pages in three forms: a hash table from page number to page, a linked list in
 * order of use, and an array in page-number order. Insert and Delete change the first two and only
 * mark the array stale; Sorted rebuilds it from the list for IndexOf, GetKey and GetPage. Touch
 * and MakeOldest relink a page without changing the set, so the array stays valid through them.
 * Rehash moves slots alone and leaves the use order as it is.
 */
#include "engine/storage/sorted_page_list.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "engine/foundation/abs_exception.h"
#include "engine/storage/page.h"

namespace {
// The smallest table; a list is at most half full, so probes stay short.
constexpr uint32_t MinimumSlots = 16;
}  // namespace

TABSSortedPageList::TABSSortedPageList() { Rehash(MinimumSlots); }

TABSPage* TABSSortedPageList::NextInUse(const TABSPage* Page) { return Page->ListNext; }

// Capacity must be a power of two above 1, because FMask wraps the probes and FShift keeps just
// enough top bits for a slot number. For 16 slots the mask is 15 and the shift 60, leaving 4 bits.
void TABSSortedPageList::Rehash(uint32_t Capacity) {
  std::vector<TSlot> old;
  old.swap(FSlots);
  FSlots.assign(Capacity, TSlot{});
  FMask = Capacity - 1;
  FShift = 64 - static_cast<unsigned>(std::countr_zero(Capacity));
  for (const TSlot& s : old) {
    if (s.Page == nullptr) continue;
    uint32_t slot = SlotOf(s.Key);
    while (FSlots[slot].Page != nullptr) slot = (slot + 1) & FMask;
    FSlots[slot] = s;
  }
}

// The probe needs no other stop than an empty slot: Insert keeps the table at most half full, so
// one is met.
uint32_t TABSSortedPageList::FindSlot(Integer PageNo) const {
  for (uint32_t slot = SlotOf(PageNo);; slot = (slot + 1) & FMask) {
    if (FSlots[slot].Page == nullptr) return static_cast<uint32_t>(FSlots.size());
    if (FSlots[slot].Key == PageNo) return slot;
  }
}

// A page without a neighbour on one side is an end of the list, so FOldest or FNewest moves
// instead of a neighbour's link.
void TABSSortedPageList::Unlink(TABSPage* Page) {
  (Page->ListPrev ? Page->ListPrev->ListNext : FOldest) = Page->ListNext;
  (Page->ListNext ? Page->ListNext->ListPrev : FNewest) = Page->ListPrev;
  Page->ListPrev = Page->ListNext = nullptr;
}

void TABSSortedPageList::LinkNewest(TABSPage* Page) {
  Page->ListPrev = FNewest;
  Page->ListNext = nullptr;
  (FNewest ? FNewest->ListNext : FOldest) = Page;
  FNewest = Page;
}

void TABSSortedPageList::LinkOldest(TABSPage* Page) {
  Page->ListPrev = nullptr;
  Page->ListNext = FOldest;
  (FOldest ? FOldest->ListPrev : FNewest) = Page;
  FOldest = Page;
}

namespace {

// Keys that order as the page numbers do, unsigned.
uint32_t OrderKey(Integer PageNo) { return static_cast<uint32_t>(PageNo) ^ 0x80000000u; }

// Orders Pages by page number: a radix sort over the bytes of the number
// (those all pages share are skipped), so that the pages of a large
// transaction, listed in their order of use, are ordered in linear time
// with no comparison that reaches into the pages.
void SortByPageNo(std::vector<TABSPage*>& Pages) {
  const size_t n = Pages.size();
  if (n < 2) return;
  std::vector<std::pair<uint32_t, TABSPage*>> keyed(n);
  bool ascending = true;
  for (size_t i = 0; i < n; ++i) {
    // OrderKey flips the sign bit: -1 becomes 0x7FFFFFFF and 0 becomes 0x80000000, so negative
    // numbers sort first, as the signed comparison in IndexOf expects.
    keyed[i] = {OrderKey(Pages[i]->PageNo), Pages[i]};
    ascending = ascending && (i == 0 || keyed[i - 1].first <= keyed[i].first);
  }
  if (!ascending) {
    std::vector<std::pair<uint32_t, TABSPage*>> scratch(n);
    for (unsigned shift = 0; shift < 32; shift += 8) {
      // Counts are stored one place up, so that after the running sum counts[d] is where digit d
      // begins. Digits 2, 0, 2 give starts of 0 for digit 0 and 1 for digit 2.
      size_t counts[257] = {};
      for (const auto& k : keyed) ++counts[((k.first >> shift) & 0xFF) + 1];
      if (counts[((keyed[0].first >> shift) & 0xFF) + 1] == n) continue;
      for (size_t d = 1; d <= 256; ++d) counts[d] += counts[d - 1];
      // Pages with equal digits keep their order, which the result needs: each pass must preserve
      // what the lower bytes have settled.
      for (const auto& k : keyed) scratch[counts[(k.first >> shift) & 0xFF]++] = k;
      keyed.swap(scratch);
    }
  }
  for (size_t i = 0; i < n; ++i) Pages[i] = keyed[i].second;
}

}  // namespace

const std::vector<TABSPage*>& TABSSortedPageList::Sorted() const {
  if (!FSortedValid) {
    FSorted.clear();
    FSorted.reserve(static_cast<size_t>(FCount));
    ForEachPage([this](TABSPage* Page) { FSorted.push_back(Page); });
    SortByPageNo(FSorted);
    FSortedValid = true;
  }
  return FSorted;
}

void TABSSortedPageList::Insert(TABSPage* Page) {
  // Growing comes before the slot is chosen, since Rehash changes every home slot. With 16 slots
  // the ninth page doubles the table, as 18 exceeds 16.
  if (static_cast<size_t>(FCount + 1) * 2 > FSlots.size()) Rehash(static_cast<uint32_t>(FSlots.size() * 2));
  uint32_t slot = SlotOf(Page->PageNo);
  while (FSlots[slot].Page != nullptr) slot = (slot + 1) & FMask;
  FSlots[slot] = TSlot{Page->PageNo, Page};
  ++FCount;
  if (FTally) ++*FTally;
  Page->List = this;
  LinkNewest(Page);
  FSortedValid = false;
}

void TABSSortedPageList::Delete(Integer PageNo) {
  if (FCount == 0) throw EABSException(20165, "TSortedPageList.Delete - no elements in array!");
  uint32_t slot;
  if (FCount == 1) {
    // The one entry goes whatever the key.
    slot = FindSlot(PageNo);
    if (slot == FSlots.size())
      slot = static_cast<uint32_t>(
            std::find_if(FSlots.begin(), FSlots.end(), [](const TSlot& s) { return s.Page != nullptr; }) -
            FSlots.begin());
  } else {
    slot = FindSlot(PageNo);
    if (slot == FSlots.size())
      throw EABSException(20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                          {PageNo, GetCount()});
  }
  TABSPage* page = FSlots[slot].Page;
  // The eviction walk ends here if it stood on this page; otherwise NextCandidate would read the
  // links of a page that has left the list.
  if (FCandidate == page) FCandidate = nullptr;
  Unlink(page);
  page->List = nullptr;
  --FCount;
  if (FTally) --*FTally;
  // Backward-shift deletion: later members of the probe run move into the
  // gap when their home slot allows, so no run is cut short.
  uint32_t gap = slot;
  for (uint32_t next = (gap + 1) & FMask; FSlots[next].Page != nullptr; next = (next + 1) & FMask) {
    const uint32_t home = SlotOf(FSlots[next].Key);
    // An entry may move back only if the gap is not before its home slot. With the gap at 3 and an
    // entry at 5, home 3 moves (2 >= 2) but home 4 stays (1 < 2), since a probe from 4 would miss
    // it at 3. The mask keeps the distances right across the table's end.
    if (((next - home) & FMask) >= ((next - gap) & FMask)) {
      FSlots[gap] = FSlots[next];
      gap = next;
    }
  }
  FSlots[gap] = TSlot{};
  FSortedValid = false;
}

Integer TABSSortedPageList::IndexOf(Integer PageNo) const {
  // Checking the hash table first spares an absent number the sort, and ensures that the binary
  // search lands on the page itself.
  if (Find(PageNo) == nullptr) return -1;
  const std::vector<TABSPage*>& sorted = Sorted();
  auto at = std::lower_bound(sorted.begin(), sorted.end(), PageNo,
                             [](const TABSPage* P, Integer No) { return P->PageNo < No; });
  return static_cast<Integer>(at - sorted.begin());
}

void TABSSortedPageList::Touch(TABSPage* Page) {
  if (Page->List != this) throw EABSException(20167, "Page not found");
  if (Page == FNewest) return;
  Unlink(Page);
  LinkNewest(Page);
}

void TABSSortedPageList::MakeOldest(TABSPage* Page) {
  if (Page->List != this) throw EABSException(20167, "Page not found");
  if (Page == FOldest) return;
  Unlink(Page);
  LinkOldest(Page);
}

void TABSSortedPageList::Clear() {
  for (TABSPage* page = FOldest; page != nullptr;) {
    // The successor is read before the links are reset, or the loop would stop after one page.
    TABSPage* next = page->ListNext;
    page->ListPrev = page->ListNext = nullptr;
    page->List = nullptr;
    page = next;
  }
  FOldest = FNewest = FCandidate = nullptr;
  if (FTally) *FTally -= FCount;
  FCount = 0;
  // A list that grew large (a big transaction) gives its table back.
  if (FSlots.size() > MinimumSlots) {
    FSlots.assign(MinimumSlots, TSlot{});
    FMask = MinimumSlots - 1;
    FShift = 64 - static_cast<unsigned>(std::countr_zero(MinimumSlots));
  } else {
    std::fill(FSlots.begin(), FSlots.end(), TSlot{});
  }
  FSorted.clear();
  FSortedValid = true;
}

// Index must lie between 0 and GetCount() - 1.
Integer TABSSortedPageList::GetKey(Integer Index) const { return Sorted()[static_cast<size_t>(Index)]->PageNo; }

TABSPage* TABSSortedPageList::GetPage(Integer Index) const { return Sorted()[static_cast<size_t>(Index)]; }

TABSPage* TABSSortedPageList::FirstCandidate() {
  FCandidate = FOldest;
  return FCandidate;
}

// Follows the current links, so a page touched during the walk moves to its end and is met there.
TABSPage* TABSSortedPageList::NextCandidate() {
  if (FCandidate == nullptr) return nullptr;
  FCandidate = FCandidate->ListNext;
  return FCandidate;
}
