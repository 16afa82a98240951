#pragma once
// `TABSBTreePage`: one index page, taken from the page source for the life
// of the object and given back when it ends. It reads and writes the page
// layout (offsets from the start of the page data):
//
//   0  u8  root flag            6  i32 next page (-1 none)   12 u16 key size
//   1  u8  leaf flag            10 u8  1 in a new root leaf  14 u16 entry count
//   2  i32 previous page (-1)   11 u8  record-id flag (0)    16 u16 extra header E
//   18 + E: entries, each key + reference (leaf: the tree's leaf reference;
//           inner: the 4-byte child page number)
//
// Every page is checked when taken: a key size other than the tree's, an
// extra header or entry count that runs past the page, or flags that are not
// 0 or 1 raise 20028 (the page is damaged) before any entry is touched.
//
// A page taken for a tree carries the tree's leaf and node controllers
// (btree_page_controller.h) and hands operations to the one of its kind.
//
// Not thread-safe; the object is movable, not copyable.

#include <utility>

#include "engine/foundation/byte_order.h"
#include "engine/storage/btree_key.h"
#include "engine/storage/btree_page_source.h"

class TABSBTreePageController;

// The controllers a tree lends its pages.
struct TABSBTreeControllers {
  TABSBTreePageController* Leaf = nullptr;
  TABSBTreePageController* Node = nullptr;
};

class TABSBTreePage {
 public:
  TABSBTreePage() = default;
  // Takes PageNo from Source and checks its layout. Controllers, when
  // given, must outlive the page object.
  TABSBTreePage(TABSBTreePageSource& Source, const TABSBTreeKeyRef& KeyRef, Integer PageNo,
                const TABSBTreeControllers* Controllers = nullptr);
  // A new zeroed page from Source, not yet formatted.
  static TABSBTreePage Add(TABSBTreePageSource& Source, const TABSBTreeKeyRef& KeyRef,
                           const TABSBTreeControllers* Controllers = nullptr);
  ~TABSBTreePage() { Release(); }
  TABSBTreePage(TABSBTreePage&& Other) noexcept { *this = std::move(Other); }
  TABSBTreePage& operator=(TABSBTreePage&& Other) noexcept;
  TABSBTreePage(const TABSBTreePage&) = delete;
  TABSBTreePage& operator=(const TABSBTreePage&) = delete;

  // Gives the page back early.
  void Release();
  void MarkDirty() { FSource->SetDirty(FRef); }

  // Formats the page as an empty page: flags, links -1, the tree's key
  // size, no entries, extra header 0.
  void Format(bool Root, bool Leaf);
  // Takes Other's header (with its extra header) and no entries; not root.
  void CopyHeaderFrom(const TABSBTreePage& Other);
  // Takes Other's whole content (header and entries).
  void CopyFrom(const TABSBTreePage& Other);

  // The controller of the page's kind (leaf or node).
  TABSBTreePageController& Controller() const;

  Integer GetPageNo() const { return FRef.PageNo; }
  bool IsRoot() const { return FRef.Data[0] != 0; }
  void SetRoot(bool Value) { FRef.Data[0] = Value ? 1 : 0; }
  bool IsLeaf() const { return FRef.Data[1] != 0; }
  void SetLeaf(bool Value) {
    FRef.Data[1] = Value ? 1 : 0;
    UpdateGeometry();
  }
  Integer GetPrev() const { return Load<int32_t>(2); }
  void SetPrev(Integer Value) { Store<int32_t>(2, Value); }
  Integer GetNext() const { return Load<int32_t>(6); }
  void SetNext(Integer Value) { Store<int32_t>(6, Value); }
  void SetNewRootLeaf(bool Value) { FRef.Data[10] = Value ? 1 : 0; }
  Integer GetCount() const { return Load<uint16_t>(14); }
  void SetCount(Integer Value) { Store<uint16_t>(14, static_cast<uint16_t>(Value)); }
  Integer GetExtraHeader() const { return Load<uint16_t>(16); }

  Integer GetEntrySize() const { return FEntrySize; }
  Integer GetDataSize() const { return FSource->GetPageDataSize(); }
  // Entries that fit in the page.
  Integer GetCapacity() const { return (GetDataSize() - BTreePageHeaderSize - GetExtraHeader()) / FEntrySize; }
  // Whether count × entry size is below half the room for entries.
  bool IsUnderHalf() const {
    return (GetDataSize() - BTreePageHeaderSize - GetExtraHeader()) / 2 > GetCount() * FEntrySize;
  }

  Byte* Entry(Integer i) const { return FEntries + i * FEntrySize; }
  Byte* Key(Integer i) const { return Entry(i); }
  Byte* Ref(Integer i) const { return Entry(i) + FKeySize; }
  Integer Child(Integer i) const { return engine_foundation::LoadLE<int32_t>(Ref(i)); }
  void SetChild(Integer i, Integer PageNo) { engine_foundation::StoreLE<int32_t>(Ref(i), PageNo); }
  Byte* Data() const { return FRef.Data; }

 private:
  template <class T>
  T Load(Integer Offset) const {
    return engine_foundation::LoadLE<T>(FRef.Data + Offset);
  }
  template <class T>
  void Store(Integer Offset, T Value) {
    engine_foundation::StoreLE<T>(FRef.Data + Offset, Value);
  }
  void UpdateGeometry();
  void Validate() const;

  TABSBTreePageSource* FSource = nullptr;
  const TABSBTreeKeyRef* FKeyRef = nullptr;
  const TABSBTreeControllers* FControllers = nullptr;
  TABSBTreePageRef FRef;
  Byte* FEntries = nullptr;
  Integer FKeySize = 0;
  Integer FEntrySize = 0;
};
