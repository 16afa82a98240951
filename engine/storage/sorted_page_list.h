#pragma once
// `TABSSortedPageList`: a set of pages keyed by page number, readable in
// page-number order, with the order of their last use for least-recently-
// used eviction.
//
// Finding, adding, removing and touching a page take constant time: a full
// cache does all four on nearly every read. The page-number order is made
// when it is first asked for after a change (a commit walks a session's
// pages in that order, once), so index access right after each change costs
// a sort; walks that change the list collect first.
//
// Invariants: each page number is held once (callers never insert a number
// already present; the page manager checks before inserting); the use order
// holds every entry once, oldest first (Insert and Touch move the page to
// its end). The list does not own its pages. Not thread-safe.

#include <list>
#include <unordered_map>
#include <vector>

#include "platform/rtl/types.h"

class TABSPage;

class TABSSortedPageList {
 public:
  TABSSortedPageList() = default;
  TABSSortedPageList(const TABSSortedPageList&) = delete;
  TABSSortedPageList& operator=(const TABSSortedPageList&) = delete;

  // Stores Page under its number, as the page used last.
  void Insert(TABSPage* Page);
  // Removes the entry of PageNo: 20165 on an empty list, 20166 when absent
  // (a list of one element loses that element whatever the key).
  void Delete(Integer PageNo);
  TABSPage* Find(Integer PageNo) const;
  // The position of PageNo in page-number order, -1 when absent.
  Integer IndexOf(Integer PageNo) const;
  // Marks Page as just used (20167 when its number is absent).
  void Touch(TABSPage* Page);
  void Clear();

  // The least recently used page (nil for an empty list), remembered; then
  // each NextCandidate gives the page used next after the remembered one,
  // so that the walk visits every page from the oldest use to the newest.
  TABSPage* FirstCandidate();
  TABSPage* NextCandidate();

  Integer GetCount() const { return static_cast<Integer>(FEntries.size()); }
  // By position in page-number order.
  Integer GetKey(Integer Index) const;
  TABSPage* GetPage(Integer Index) const;
  // Every page, in no particular order (F must not change the list).
  template <class F>
  void ForEachPage(F Visit) const {
    for (TABSPage* page : FUseOrder) Visit(page);
  }

 private:
  using TUseOrder = std::list<TABSPage*>;
  const std::vector<TABSPage*>& Sorted() const;

  std::unordered_map<Integer, TUseOrder::iterator> FEntries;
  TUseOrder FUseOrder;
  TUseOrder::iterator FCandidate = FUseOrder.end();
  mutable std::vector<TABSPage*> FSorted;
  mutable bool FSortedValid = true;
};
