#pragma once
// `TABSSortedPageList`: a set of pages keyed by page number, with the order
// of their last use for least-recently-used eviction.
//
// Invariants: keys ascend strictly (callers never insert a number already
// present; the page manager checks before inserting); the use order holds
// every entry once, oldest first (each Insert and Touch moves the page to
// its end, in constant time: a full cache touches a page on every read and
// looks for the oldest on every miss). The list does not own its pages.
// Not thread-safe.

#include <list>
#include <vector>

#include "platform/rtl/types.h"

class TABSPage;

class TABSSortedPageList {
 public:
  TABSSortedPageList() = default;
  TABSSortedPageList(const TABSSortedPageList&) = delete;
  TABSSortedPageList& operator=(const TABSSortedPageList&) = delete;

  // Stores Page at the position of its number, stamped with the next use.
  void Insert(TABSPage* Page);
  // Removes the entry of PageNo: 20165 on an empty list, 20166 when absent
  // (a list of one element loses that element whatever the key).
  void Delete(Integer PageNo);
  TABSPage* Find(Integer PageNo) const;
  Integer IndexOf(Integer PageNo) const;
  // Marks Page as just used (20167 when its number is absent).
  void Touch(TABSPage* Page);
  void Clear();

  // The least recently used page (nil for an empty list), remembered; then
  // each NextCandidate gives the page used next after the remembered one,
  // so that the walk visits every page from the oldest use to the newest.
  TABSPage* FirstCandidate();
  TABSPage* NextCandidate();

  Integer GetCount() const { return static_cast<Integer>(FKeys.size()); }
  Integer GetKey(Integer Index) const { return FKeys[Index]; }
  TABSPage* GetPage(Integer Index) const { return FEntries[Index].Page; }

 private:
  using TUseOrder = std::list<TABSPage*>;
  struct TEntry {
    TABSPage* Page;
    TUseOrder::iterator Use;
  };
  // The first index whose key is not below PageNo.
  Integer LowerBound(Integer PageNo) const;

  std::vector<Integer> FKeys;
  std::vector<TEntry> FEntries;
  TUseOrder FUseOrder;
  TUseOrder::iterator FCandidate = FUseOrder.end();
};
