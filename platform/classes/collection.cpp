/*
 * Keeps items and their collection linked in both directions. An item's constructor, SetCollection
 * and destruction all go through InsertItem and RemoveItem, which change the list, call Notify and
 * then report through Changed. Update is held back while FUpdateCount is above zero, but Notify is
 * not.
 */
#include "platform/classes/collection.h"

#include <algorithm>

#include "platform/rtl/format.h"

TCollectionItem::TCollectionItem(TCollection* Collection) { SetCollection(Collection); }

// Does nothing if BeforeDestruction has already cleared FCollection.
TCollectionItem::~TCollectionItem() { SetCollection(nullptr); }

void TCollectionItem::BeforeDestruction() {
  TPersistent::BeforeDestruction();
  // Leave the collection while whole, so its Notify and Update see the item.
  SetCollection(nullptr);
}

void TCollectionItem::SetCollection(TCollection* Value) {
  if (FCollection == Value) return;
  if (FCollection) FCollection->RemoveItem(this);
  if (Value) Value->InsertItem(this);
}

Integer TCollectionItem::GetIndex() const {
  if (!FCollection) return -1;
  const auto& items = FCollection->FItems;
  auto it = std::find(items.begin(), items.end(), this);
  return it == items.end() ? -1 : static_cast<Integer>(it - items.begin());
}

void TCollectionItem::SetIndex(Integer Value) {
  const Integer cur = GetIndex();
  if (cur < 0 || cur == Value) return;
  auto& items = FCollection->FItems;
  if (Value < 0 || Value >= static_cast<Integer>(items.size()))
    throw EListError(Format("List index out of bounds (%d)", {Value}));
  // Value is the final position, counted after the item is taken out: in a, b, c, SetIndex(2) on a
  // leaves b, c, then inserts at the end, giving b, c, a.
  items.erase(items.begin() + cur);
  items.insert(items.begin() + Value, this);
  Changed(true);
}

std::string TCollectionItem::GetDisplayName() const { return ClassName(); }

void TCollectionItem::SetDisplayName(const std::string&) { Changed(false); }

TPersistent* TCollectionItem::GetOwner() const { return FCollection; }

std::string TCollectionItem::GetNamePath() const {
  if (!FCollection) return ClassName();
  return Format("%s[%d]", {FCollection->GetNamePath(), GetIndex()});
}

void TCollectionItem::Changed(bool AllItems) {
  if (FCollection && FCollection->FUpdateCount == 0) FCollection->Update(AllItems ? nullptr : this);
}

TCollection::TCollection(TClass ItemClass) : FItemClass(ItemClass) {}

TCollection::~TCollection() {
  FUpdateCount = 1;  // no change reports while going
  while (!FItems.empty()) {
    TCollectionItem* item = FItems.back();
    FItems.pop_back();
    // With the item popped and its link cleared, its own teardown finds no collection and does not
    // call back into this one.
    item->FCollection = nullptr;
    delete item;
  }
}

void TCollection::RaiseIndexError(Integer Index) {
  throw EListError(Format("List index out of bounds (%d)", {Index}));
}

void TCollection::SetItem(Integer Index, TCollectionItem* Value) { GetItem(Index)->Assign(Value); }

TCollectionItem* TCollection::Add() {
  if (!FItemClass || !FItemClass->CreateItem)
    throw EInvalidOperation(
        Format("Cannot create items of %s", {FItemClass ? FItemClass->Name : std::string("nil")}));
  // The item's constructor inserts it into this collection, so nothing is pushed here.
  return FItemClass->CreateItem(this);
}

TCollectionItem* TCollection::Insert(Integer Index) {
  // Checked before Add, so a bad index creates no item. Index equal to the count is allowed and
  // simply appends.
  if (Index < 0 || Index > GetCount())
    throw EListError(Format("List index out of bounds (%d)", {Index}));
  TCollectionItem* item = Add();
  item->SetIndex(Index);
  return item;
}

void TCollection::Delete(Integer Index) {
  TCollectionItem* item = GetItem(Index);
  // Sent while the item is still listed; the delete then sends cnExtracting through RemoveItem.
  Notify(item, cnDeleting);
  delete item;
}

void TCollection::Clear() {
  if (FItems.empty()) return;
  // Each deleted item removes itself from FItems, which is what ends the loop. Holding updates
  // turns the reports into one.
  BeginUpdate();
  try {
    while (!FItems.empty()) delete FItems.back();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TCollectionItem* TCollection::FindItemID(Integer ID) const {
  for (TCollectionItem* item : FItems)
    if (item->FID == ID) return item;
  return nullptr;
}

void TCollection::BeginUpdate() { ++FUpdateCount; }

void TCollection::EndUpdate() {
  // Never drops below zero, so an unmatched call still reports.
  if (FUpdateCount > 0) --FUpdateCount;
  Changed();
}

void TCollection::Changed() {
  if (FUpdateCount == 0) Update(nullptr);
}

void TCollection::Assign(TPersistent* Source) {
  auto* source = dynamic_cast<TCollection*>(Source);
  if (!source) {
    TPersistent::Assign(Source);
    return;
  }
  BeginUpdate();
  try {
    // Clear's own EndUpdate only lowers the count from 2 to 1, so the single report comes from the
    // last EndUpdate below.
    Clear();
    for (TCollectionItem* item : source->FItems) Add()->Assign(item);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// With owner path "Grid1" and PropName "Columns" this gives "Grid1.Columns", and the item at index
// 2 gives "Grid1.Columns[2]".
std::string TCollection::GetNamePath() const {
  TPersistent* owner = GetOwner();
  if (!owner || PropName.empty()) return ClassName();
  const std::string ownerPath = owner->GetNamePath();
  return ownerPath.empty() ? PropName : ownerPath + "." + PropName;
}

void TCollection::InsertItem(TCollectionItem* Item) {
  // The item's class cannot be checked here: it is still being constructed.
  FItems.push_back(Item);
  // Link and ID are set before Notify so that a handler can use them. IDs come from a running
  // counter, so a removed item's ID is not given out again.
  Item->FCollection = this;
  Item->FID = FNextID++;
  Notify(Item, cnAdded);
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* Item) {
  // The handler runs while the item still has its index; Changed follows once the list is shorter.
  Notify(Item, cnExtracting);
  FItems.erase(std::remove(FItems.begin(), FItems.end(), Item), FItems.end());
  Item->FCollection = nullptr;
  Changed();
}
