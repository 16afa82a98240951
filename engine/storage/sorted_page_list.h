#pragma once
// `TABSSortedPageList`: a set of pages keyed by page number, with a use stamp
// per entry for least-recently-used eviction.
//
// Invariants: keys ascend strictly (callers never insert a number already
// present; the page manager checks before inserting); every stamp is unique,
// since each Insert and Touch takes the next value of the use counter.
// The list does not own its pages. Not thread-safe.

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
  struct TEntry {
    TABSPage* Page;
    Int64 Stamp;
  };
  // The first index whose key is not below PageNo.
  Integer LowerBound(Integer PageNo) const;

  std::vector<Integer> FKeys;
  std::vector<TEntry> FEntries;
  Int64 FUseCounter = 0;
  Int64 FCandidateStamp = 0;
};
