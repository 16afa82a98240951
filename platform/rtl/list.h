#pragma once
// TList: the platform's list of untyped pointers, and TThreadList, the same
// list behind a lock.
//
// TList is not thread-safe: one thread at a time, or an outside lock (which
// is what TThreadList adds). It does not own what its pointers point to;
// descendants that do override Notify.
// Invariants: 0 <= Count <= Capacity <= MaxListSize; indexes outside
// [0, Count) raise EListError "List index out of bounds (%d)".

#include <functional>
#include <vector>

#include "platform/rtl/critical_section.h"
#include "platform/rtl/types.h"

// The most items a list may hold (as on the platform, so that a runaway
// count is refused rather than exhausting memory).
constexpr Integer MaxListSize = 0x7FFFFFFF / 16;

enum TListNotification { lnAdded, lnExtracted, lnDeleted };

// What a list that keeps its items unique does with a second equal item.
enum TDuplicates { dupIgnore, dupAccept, dupError };

// Negative when Item1 sorts before Item2, 0 when equal, positive after.
using TListSortCompare = std::function<int(void* Item1, void* Item2)>;

class TList {
 public:
  TList() = default;
  TList(const TList&) = delete;
  TList& operator=(const TList&) = delete;
  // Clears the list. Notify is virtual, so a descendant that needs its
  // notifications for the remaining items calls Clear in its own destructor.
  virtual ~TList();

  Integer Add(void* Item);
  void Insert(Integer Index, void* Item);
  void Delete(Integer Index);
  // Deletes the first occurrence of Item; returns its former index or -1.
  Integer Remove(void* Item);
  // Takes the first occurrence of Item out without a delete notification;
  // returns Item, or nullptr when it was not in the list.
  void* Extract(void* Item);
  Integer IndexOf(void* Item) const;
  void Exchange(Integer Index1, Integer Index2);
  void Move(Integer CurIndex, Integer NewIndex);
  // Stable; Compare may be any routine, even an inconsistent one.
  void Sort(const TListSortCompare& Compare);
  virtual void Clear();
  // Removes the nullptr items.
  void Pack();
  // Grows the capacity when the list is full; returns the list.
  TList* Expand();
  // Copies Source's items (with notifications for each added item).
  void Assign(const TList& Source);

  void* Get(Integer Index) const;
  void Put(Integer Index, void* Item);
  void* Items(Integer Index) const { return Get(Index); }
  void* operator[](Integer Index) const { return Get(Index); }
  void* First() const { return Get(0); }
  void* Last() const { return Get(GetCount() - 1); }

  Integer GetCount() const { return static_cast<Integer>(FList.size()); }
  Integer Count() const { return GetCount(); }
  // Growing fills the new slots with nullptr; shrinking deletes from the end.
  void SetCount(Integer NewCount);
  Integer GetCapacity() const { return FCapacity; }
  Integer Capacity() const { return FCapacity; }
  void SetCapacity(Integer NewCapacity);

  // The items in order, for iteration.
  const std::vector<void*>& List() const { return FList; }

  // Raises EListError with Msg formatted with Data ("... (%d)").
  [[noreturn]] static void Error(const char* Msg, Integer Data);

 protected:
  virtual void Notify(void* Ptr, TListNotification Action);
  virtual void Grow();

 private:
  void CheckIndex(Integer Index) const;

  std::vector<void*> FList;
  Integer FCapacity = 0;
};

// A TList behind a re-entrant lock. Every operation locks; LockList gives
// the list itself to a caller that must pair it with UnlockList.
class TThreadList {
 public:
  TThreadList() = default;
  TThreadList(const TThreadList&) = delete;
  TThreadList& operator=(const TThreadList&) = delete;

  // Raises EListError "List does not allow duplicates ($0%x)" under
  // dupError when Item is already in the list; under dupIgnore does nothing.
  void Add(void* Item);
  void Remove(void* Item);
  void Clear();
  TList* LockList();
  void UnlockList();

  TDuplicates Duplicates = dupIgnore;

 private:
  TCriticalSection FLock;
  TList FList;
};
