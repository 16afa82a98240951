/*
 * Implements the pointer list over a vector, with a capacity count kept separately, and the locked
 * list on top of it. Insert, Delete and Put carry out the additions, removals and replacements and
 * call Notify after the change, so a descendant's hook sees the list already updated. The locked
 * list forwards to a private list while holding its lock.
 */
#include "platform/rtl/list.h"

#include <cstdint>
#include <mutex>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/merge_sort.h"

namespace {
constexpr const char* SListIndexError = "List index out of bounds (%d)";
constexpr const char* SListCapacityError = "List capacity out of bounds (%d)";
constexpr const char* SListCountError = "List count out of bounds (%d)";
constexpr const char* SDuplicateItem = "List does not allow duplicates ($0%x)";
}  // namespace

TList::~TList() { Clear(); }

void TList::Error(const char* Msg, Integer Data) { throw EListError(Format(Msg, {Data})); }

void TList::CheckIndex(Integer Index) const {
  if (Index < 0 || Index >= GetCount()) Error(SListIndexError, Index);
}

void TList::Notify(void*, TListNotification) {}

// Steps are 4 up to capacity 8, 16 up to 64, then a quarter: 76 grows by 19 to 95.
void TList::Grow() {
  Integer delta;
  if (FCapacity > 64)
    delta = FCapacity / 4;
  else if (FCapacity > 8)
    delta = 16;
  else
    delta = 4;
  // Compared by subtraction so the sum cannot overflow; at the maximum size the step becomes 0.
  if (FCapacity > MaxListSize - delta) delta = MaxListSize - FCapacity;
  SetCapacity(FCapacity + delta);
}

Integer TList::Add(void* Item) {
  const Integer result = GetCount();
  Insert(result, Item);
  return result;
}

void TList::Insert(Integer Index, void* Item) {
  if (Index < 0 || Index > GetCount()) Error(SListIndexError, Index);
  if (GetCount() == FCapacity) Grow();
  // Still full after Grow means the size limit was reached, or an overriding Grow added no room.
  if (GetCount() == FCapacity) Error(SListCountError, GetCount() + 1);
  FList.insert(FList.begin() + Index, Item);
  if (Item != nullptr) Notify(Item, lnAdded);
}

// The item is saved and erased before the notification, so the hook may free what it points to
// without leaving a dangling entry.
void TList::Delete(Integer Index) {
  CheckIndex(Index);
  void* item = FList[static_cast<size_t>(Index)];
  FList.erase(FList.begin() + Index);
  if (item != nullptr) Notify(item, lnDeleted);
}

Integer TList::Remove(void* Item) {
  const Integer i = IndexOf(Item);
  if (i >= 0) Delete(i);
  return i;
}

void* TList::Extract(void* Item) {
  const Integer i = IndexOf(Item);
  if (i < 0) return nullptr;
  FList.erase(FList.begin() + i);
  Notify(Item, lnExtracted);
  return Item;
}

Integer TList::IndexOf(void* Item) const {
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i] == Item) return static_cast<Integer>(i);
  return -1;
}

void TList::Exchange(Integer Index1, Integer Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  std::swap(FList[static_cast<size_t>(Index1)], FList[static_cast<size_t>(Index2)]);
}

// NewIndex is the position after removal: moving 0 to 3 in {4, 1, 2, 3} gives {1, 2, 3, 4}.
// Nothing is notified, as the same items stay.
void TList::Move(Integer CurIndex, Integer NewIndex) {
  if (CurIndex == NewIndex) return;
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  void* item = FList[static_cast<size_t>(CurIndex)];
  FList.erase(FList.begin() + CurIndex);
  FList.insert(FList.begin() + NewIndex, item);
}

void TList::Sort(const TListSortCompare& Compare) {
  if (!Compare) return;
  // Only the sign of Compare is used, reduced to a less-than test.
  rtl::StableMergeSort(FList, [&](void* a, void* b) { return Compare(a, b) < 0; });
}

void TList::Clear() {
  // The count must drop first, since SetCapacity refuses a value below it.
  SetCount(0);
  SetCapacity(0);
}

void TList::Pack() {
  // Backwards, so that deleting does not shift what is still to be looked at.
  for (Integer i = GetCount() - 1; i >= 0; --i)
    if (FList[static_cast<size_t>(i)] == nullptr) FList.erase(FList.begin() + i);
}

TList* TList::Expand() {
  if (GetCount() == FCapacity) Grow();
  return this;
}

void TList::Assign(const TList& Source) {
  // Without this test, Clear would empty the source before it is copied.
  if (&Source == this) return;
  Clear();
  SetCapacity(Source.GetCount());
  for (void* p : Source.FList) Add(p);
}

void* TList::Get(Integer Index) const {
  CheckIndex(Index);
  return FList[static_cast<size_t>(Index)];
}

void TList::Put(Integer Index, void* Item) {
  CheckIndex(Index);
  void* old = FList[static_cast<size_t>(Index)];
  // Storing the same pointer again must not announce a deletion, or an owning descendant could
  // free an item that is still listed.
  if (old == Item) return;
  FList[static_cast<size_t>(Index)] = Item;
  if (old != nullptr) Notify(old, lnDeleted);
  if (Item != nullptr) Notify(Item, lnAdded);
}

void TList::SetCount(Integer NewCount) {
  if (NewCount < 0 || NewCount > MaxListSize) Error(SListCountError, NewCount);
  if (NewCount > FCapacity) SetCapacity(NewCount);
  if (NewCount > GetCount()) {
    FList.resize(static_cast<size_t>(NewCount), nullptr);
  } else {
    // Deletes one by one from the end so that each non-null item is notified and no others shift.
    for (Integer i = GetCount() - 1; i >= NewCount; --i) Delete(i);
  }
}

void TList::SetCapacity(Integer NewCapacity) {
  if (NewCapacity < GetCount() || NewCapacity > MaxListSize) Error(SListCapacityError, NewCapacity);
  if (NewCapacity == FCapacity) return;
  if (NewCapacity == 0) {
    // Clearing a vector may keep its storage; swapping with an empty one releases it. The count is
    // 0 here, by the check above.
    std::vector<void*>().swap(FList);
  } else if (NewCapacity > FCapacity) {
    FList.reserve(static_cast<size_t>(NewCapacity));
  } else {
    FList.shrink_to_fit();
  }
  // Tracked here because a vector may reserve more than it was asked for, which would make the
  // growth steps unpredictable.
  FCapacity = NewCapacity;
}

// The duplicate search and the insertion share one lock, so two threads cannot both find an item
// absent and add it. The search is linear, and dupAccept skips it.
void TThreadList::Add(void* Item) {
  std::lock_guard<TCriticalSection> lock(FLock);
  if (Duplicates == dupAccept || FList.IndexOf(Item) == -1) {
    FList.Add(Item);
  } else if (Duplicates == dupError) {
    throw EListError(Format(SDuplicateItem, {static_cast<long long>(reinterpret_cast<intptr_t>(Item))}));
  }
}

void TThreadList::Remove(void* Item) {
  std::lock_guard<TCriticalSection> lock(FLock);
  FList.Remove(Item);
}

void TThreadList::Clear() {
  std::lock_guard<TCriticalSection> lock(FLock);
  FList.Clear();
}

// Returns with the lock still held; other threads block until UnlockList.
TList* TThreadList::LockList() {
  FLock.Enter();
  return &FList;
}

void TThreadList::UnlockList() { FLock.Leave(); }
