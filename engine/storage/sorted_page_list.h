#pragma once
// `TABSSortedPageList`: a set of pages keyed by page number, readable in
// page-number order, with the order of their last use for least-recently-
// used eviction.
//
// A full cache finds, adds, removes and touches a page on nearly every read,
// so all four take constant time and Find is one probe sequence of an open-
// addressed table whose slot comes from a multiply and a shift (no
// division). The use order is a list threaded through the pages themselves
// (a page is in at most one list at a time), so Touch and the eviction walk
// look nothing up. The page-number order is made when it is first asked for
// after a change (a commit walks a session's pages in that order, once), so
// index access right after each change costs a sort; walks that change the
// list collect first.
//
// Invariants: each page number is held once (callers never insert a number
// already present; the page manager checks before inserting); the use order
// holds every entry once, oldest first (Insert and Touch move the page to
// its end); a page's List names the list holding it, or is nil. The list
// does not own its pages, and Clear and the destructor leave them alone
// apart from their list links. Not thread-safe.

#include <cstdint>
#include <vector>

#include "platform/rtl/types.h"

class TABSPage;

class TABSSortedPageList {
 public:
  TABSSortedPageList();
  TABSSortedPageList(const TABSSortedPageList&) = delete;
  TABSSortedPageList& operator=(const TABSSortedPageList&) = delete;

  // Stores Page under its number, as the page used last.
  void Insert(TABSPage* Page);
  // Removes the entry of PageNo: 20165 on an empty list, 20166 when absent
  // (a list of one element loses that element whatever the key).
  void Delete(Integer PageNo);
  TABSPage* Find(Integer PageNo) const {
    for (uint32_t slot = SlotOf(PageNo);; slot = (slot + 1) & FMask) {
      const TSlot& s = FSlots[slot];
      if (s.Page == nullptr) return nullptr;
      if (s.Key == PageNo) return s.Page;
    }
  }
  // The position of PageNo in page-number order, -1 when absent.
  Integer IndexOf(Integer PageNo) const;
  // Marks Page as just used (20167 when it is not in this list).
  void Touch(TABSPage* Page);
  // Marks Page as used before every other, the first the eviction walk
  // meets (20167 when it is not in this list).
  void MakeOldest(TABSPage* Page);
  // Empties the list; its pages must still exist (their links are reset).
  void Clear();

  // The least recently used page (nil for an empty list), remembered; then
  // each NextCandidate gives the page used next after the remembered one,
  // so that the walk visits every page from the oldest use to the newest.
  TABSPage* FirstCandidate();
  TABSPage* NextCandidate();

  Integer GetCount() const { return FCount; }
  // A count kept beside the list's own that its entries are added to and
  // taken from (several lists may share one); nil for none. Set while the
  // list is empty.
  void SetTally(Integer* Tally) { FTally = Tally; }
  // By position in page-number order.
  Integer GetKey(Integer Index) const;
  TABSPage* GetPage(Integer Index) const;
  // Every page, in no particular order (F must not change the list, but
  // may free the page it is given, as the owner's destructor does).
  template <class F>
  void ForEachPage(F Visit) const {
    for (TABSPage* page = FOldest; page != nullptr;) {
      TABSPage* next = NextInUse(page);
      Visit(page);
      page = next;
    }
  }

 private:
  struct TSlot {
    Integer Key = 0;
    TABSPage* Page = nullptr;
  };

  uint32_t SlotOf(Integer PageNo) const {
    // Fibonacci hashing: the top bits of the product spread neighbouring
    // page numbers over the table.
    return static_cast<uint32_t>((static_cast<uint64_t>(static_cast<uint32_t>(PageNo)) * 0x9E3779B97F4A7C15ULL) >>
                                 FShift);
  }
  static TABSPage* NextInUse(const TABSPage* Page);
  // The slot holding PageNo, or the table size when absent.
  uint32_t FindSlot(Integer PageNo) const;
  void Rehash(uint32_t Capacity);
  void Unlink(TABSPage* Page);
  void LinkNewest(TABSPage* Page);
  void LinkOldest(TABSPage* Page);
  const std::vector<TABSPage*>& Sorted() const;

  std::vector<TSlot> FSlots;
  uint32_t FMask = 0;
  unsigned FShift = 64;
  Integer FCount = 0;
  Integer* FTally = nullptr;
  TABSPage* FOldest = nullptr;
  TABSPage* FNewest = nullptr;
  TABSPage* FCandidate = nullptr;
  mutable std::vector<TABSPage*> FSorted;
  mutable bool FSortedValid = true;
};
