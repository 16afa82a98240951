#pragma once
// The pages a B-tree lives in, as the tree sees them: taken by number or
// added, given back exactly once, marked dirty when changed, and removed
// (their numbers freed when the session commits). One source serves one
// session; an adapter over the page manager supplies it for real tables, a
// memory store for tests and benchmarks.
//
// Thread-safety: as the page manager beneath (callers serialise).

#include "platform/rtl/types.h"

// Page type of index pages in the page header.
constexpr Word IndexPageType = 12;

struct TABSBTreePageRef {
  void* Handle = nullptr;  // the source's own page object
  Byte* Data = nullptr;    // the page data (after any page header)
  Integer PageNo = -1;
  // Kept taken by the source between calls as the caller's own change,
  // checked when first taken: its layout need not be checked again.
  bool Held = false;
};

class TABSBTreePageSource {
 public:
  virtual ~TABSBTreePageSource() = default;
  virtual Integer GetPageDataSize() const = 0;
  // The page, taken; its data stays valid until PutPage.
  virtual TABSBTreePageRef GetPage(Integer PageNo) = 0;
  // A new page, taken and dirty, with zeroed data.
  virtual TABSBTreePageRef AddPage() = 0;
  virtual void PutPage(const TABSBTreePageRef& Page) = 0;
  virtual void SetDirty(const TABSBTreePageRef& Page) = 0;
  // Frees PageNo (at the session's commit); the tree no longer uses it.
  virtual void RemovePage(Integer PageNo) = 0;
};
