#pragma once
// `TABSIntegerArray`: a growable array of signed 32-bit values whose
// capacity grows and shrinks in steps that double up to a maximum, so that
// long runs of appends or deletes reallocate rarely.
//
// Not thread-safe. Invariant: Count <= Capacity; only values 0..Count-1 are
// meaningful.

#include <vector>

#include "platform/rtl/types.h"

class TABSIntegerArray {
 public:
  // Count := Size; both the growth and the shrink step start at Step.
  explicit TABSIntegerArray(Integer Size = 0, Integer MaxStep = 10000, Integer Step = 10);

  void SetSize(Integer NewSize);
  void Append(Integer Value);
  // Removes entry Index, moving the rest down (ERangeError when Index is
  // outside 0..Count-1).
  void Delete(Integer Index);
  bool ValueExists(Integer Value) const;
  // Index of the first entry equal to Value, -1 when none.
  Integer IndexOf(Integer Value) const;

  Integer GetCount() const { return FCount; }
  Integer GetCapacity() const { return FCapacity; }
  Integer& operator[](Integer Index) { return FValues[static_cast<size_t>(Index)]; }
  Integer operator[](Integer Index) const { return FValues[static_cast<size_t>(Index)]; }
  Integer* GetItems() { return FValues.data(); }

 private:
  std::vector<Integer> FValues;  // size() == FCapacity
  Integer FCount = 0;
  Integer FGrowStep;
  Integer FShrinkStep;
  Integer FMaxStep;
  Integer FCapacity = 0;
};
