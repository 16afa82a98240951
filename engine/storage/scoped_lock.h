#pragma once
// Holds the lock of a database or a table (anything with Lock and Unlock)
// for a scope.

template <class TLockable>
class TABSScopedLock {
 public:
  explicit TABSScopedLock(TLockable& Lockable) : FLockable(Lockable) { FLockable.Lock(); }
  ~TABSScopedLock() { FLockable.Unlock(); }
  TABSScopedLock(const TABSScopedLock&) = delete;
  TABSScopedLock& operator=(const TABSScopedLock&) = delete;

 private:
  TLockable& FLockable;
};
