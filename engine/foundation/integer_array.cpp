/*
 * Keeps a count of used values apart from the allocated capacity. Append and Delete both go
 * through SetSize, the one place where memory is taken or given back, so the doubling steps apply
 * to them as well.
 */
#include "engine/foundation/integer_array.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

TABSIntegerArray::TABSIntegerArray(Integer Size, Integer MaxStep, Integer Step)
    : FGrowStep(Step), FShrinkStep(Step), FMaxStep(MaxStep) {
  SetSize(Size);
}

void TABSIntegerArray::SetSize(Integer NewSize) {
  if (NewSize < 0) throw ERangeError(Format("Invalid integer array size %d", {NewSize}));
  if (NewSize == 0) {
    FCount = 0;
    FCapacity = 0;
    // Swapping with an empty vector releases the memory, which clearing would not. The steps keep
    // their size.
    std::vector<Integer>().swap(FValues);
    return;
  }
  if (NewSize > FCapacity) {
    // The step doubles before use: from 10, the first append gives capacity 20, and the 21st gives
    // 20 + 40 = 60.
    FGrowStep = std::min(FGrowStep * 2, FMaxStep);
    FCapacity = std::max(FCapacity + FGrowStep, NewSize);
    FValues.resize(static_cast<size_t>(FCapacity));
  } else if (NewSize < FCount && FCapacity - NewSize > FShrinkStep) {
    FShrinkStep = std::min(FShrinkStep * 2, FMaxStep);
    FCapacity = NewSize;
    FValues.resize(static_cast<size_t>(FCapacity));
    FValues.shrink_to_fit();
  }
  // Slots that come back into use after a shrink of the count hold stale
  // values; clear them so a grown array never shows old data.
  for (Integer i = FCount; i < NewSize; ++i) FValues[static_cast<size_t>(i)] = 0;
  FCount = NewSize;
}

void TABSIntegerArray::Append(Integer Value) {
  SetSize(FCount + 1);
  FValues[static_cast<size_t>(FCount - 1)] = Value;
}

void TABSIntegerArray::Delete(Integer Index) {
  if (Index < 0 || Index >= FCount)
    throw ERangeError(Format("Integer array index out of range: %d, count %d", {Index, FCount}));
  // Must run before SetSize, which may cut off the last value.
  std::copy(FValues.begin() + Index + 1, FValues.begin() + FCount, FValues.begin() + Index);
  SetSize(FCount - 1);
}

Integer TABSIntegerArray::IndexOf(Integer Value) const {
  for (Integer i = 0; i < FCount; ++i)
    if (FValues[static_cast<size_t>(i)] == Value) return i;
  return -1;
}

bool TABSIntegerArray::ValueExists(Integer Value) const { return IndexOf(Value) >= 0; }
