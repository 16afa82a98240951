/*
 * Takes a page from its source, checks the header and then keeps the entry position and sizes at
 * hand, so that entry access is plain arithmetic. Those cached values depend on the leaf flag and
 * the extra header, so the methods here that rewrite the header refresh them at the end. A
 * filled-in page handle means the object owes the source one return.
 */
#include "engine/storage/btree_page.h"

#include <cstring>

#include "engine/foundation/abs_exception.h"

TABSBTreePage::TABSBTreePage(TABSBTreePageSource& Source, const TABSBTreeKeyRef& KeyRef, Integer PageNo,
                             const TABSBTreeControllers* Controllers)
    : FSource(&Source), FKeyRef(&KeyRef), FControllers(Controllers) {
  if (PageNo < 0) throw EABSException(20070, "Index error: invalid page number");
  FRef = Source.GetPage(PageNo);
  if (!FRef.Held) {
    try {
      Validate();
    } catch (...) {
      // The destructor does not run for an object whose constructor throws, so the page must be
      // given back here.
      Release();
      throw;
    }
  }
  UpdateGeometry();
}

TABSBTreePage TABSBTreePage::Add(TABSBTreePageSource& Source, const TABSBTreeKeyRef& KeyRef,
                                 const TABSBTreeControllers* Controllers) {
  TABSBTreePage p;
  p.FSource = &Source;
  p.FKeyRef = &KeyRef;
  p.FControllers = Controllers;
  p.FRef = Source.AddPage();
  if (p.FRef.PageNo < 0) {
    // Without a handle, the destructor of p returns nothing to the source.
    p.FRef.Handle = nullptr;
    throw EABSException(20071, "Index error: invalid page number");
  }
  // Entry pointer and sizes are still unset here; Format or one of the copy methods must run
  // before entries are used.
  return p;
}

TABSBTreePage& TABSBTreePage::operator=(TABSBTreePage&& Other) noexcept {
  if (this != &Other) {
    Release();
    FSource = Other.FSource;
    FKeyRef = Other.FKeyRef;
    FControllers = Other.FControllers;
    FRef = Other.FRef;
    FEntries = Other.FEntries;
    FKeySize = Other.FKeySize;
    FEntrySize = Other.FEntrySize;
    // The moved-from object must forget the page, or its destructor would give it back a second
    // time.
    Other.FRef = {};
  }
  return *this;
}

TABSBTreePageController& TABSBTreePage::Controller() const {
  TABSBTreePageController* c = FControllers == nullptr ? nullptr : (IsLeaf() ? FControllers->Leaf : FControllers->Node);
  if (c == nullptr) throw EABSException(20020, "Internal index error");
  return *c;
}

void TABSBTreePage::Release() {
  if (FRef.Handle != nullptr) {
    // The reference is cleared before the call, so a PutPage that raises cannot lead to a second
    // return.
    TABSBTreePageRef ref = FRef;
    FRef = {};
    FSource->PutPage(ref);
  }
}

void TABSBTreePage::Format(bool Root, bool Leaf) {
  std::memset(FRef.Data, 0, BTreePageHeaderSize);
  SetRoot(Root);
  FRef.Data[1] = Leaf ? 1 : 0;
  SetPrev(-1);
  SetNext(-1);
  Store<uint16_t>(12, static_cast<uint16_t>(FKeyRef->GetKeySize()));
  UpdateGeometry();
}

void TABSBTreePage::CopyHeaderFrom(const TABSBTreePage& Other) {
  std::memset(FRef.Data, 0, static_cast<size_t>(GetDataSize()));
  // This brings over the leaf flag, key size and extra header; the fields that belong to Other
  // alone are reset below.
  std::memcpy(FRef.Data, Other.FRef.Data, static_cast<size_t>(BTreePageHeaderSize + Other.GetExtraHeader()));
  SetRoot(false);
  SetNewRootLeaf(false);
  SetCount(0);
  SetPrev(-1);
  SetNext(-1);
  UpdateGeometry();
}

void TABSBTreePage::CopyFrom(const TABSBTreePage& Other) {
  std::memcpy(FRef.Data, Other.FRef.Data, static_cast<size_t>(GetDataSize()));
  UpdateGeometry();
}

void TABSBTreePage::UpdateGeometry() {
  FKeySize = FKeyRef->GetKeySize();
  // With a 5-byte key and 6-byte record ids, a leaf entry takes 11 bytes and an inner entry 9.
  FEntrySize = IsLeaf() ? FKeyRef->GetLeafEntrySize() : FKeyRef->GetNodeEntrySize();
  FEntries = FRef.Data + BTreePageHeaderSize + GetExtraHeader();
}

void TABSBTreePage::Validate() const {
  const Byte* d = FRef.Data;
  Integer size = GetDataSize();
  Integer extra = Load<uint16_t>(16);
  Integer count = Load<uint16_t>(14);
  Integer entry = d[1] != 0 ? FKeyRef->GetLeafEntrySize() : FKeyRef->GetNodeEntrySize();
  // The extra header is checked before the count, so the room left for entries is not negative
  // there. The product is taken in 64 bits because a damaged count can be as high as 65535.
  bool sound = d[0] <= 1 && d[1] <= 1 && d[11] == 0 && Load<uint16_t>(12) == FKeyRef->GetKeySize() &&
               BTreePageHeaderSize + extra <= size &&
               static_cast<Int64>(count) * entry <= size - BTreePageHeaderSize - extra;
  if (!sound) throw EABSException(20028, "Index integrity violated. PageNo=%d EntryNo=%d", {FRef.PageNo, count});
}
