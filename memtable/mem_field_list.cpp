/*
 * Appends, finds and merges field entries in a fixed array of which only the first FCount entries
 * are live.
 */
#include "memtable/mem_field_list.h"

#include <algorithm>

#include "memtable/mem_errors.h"

Integer TzrkFieldList::Add(TField* Field, Integer Offset, Integer FieldNo, TzrkifoOptions Options) {
  if (FCount >= memtable::kMaxFields) throw EMemTableError(memtable::STooManyFieldDefs);
  FEntries[static_cast<std::size_t>(FCount)] = TzrkFieldListEntry{Field, Offset, FieldNo, Options};
  return FCount++;
}

Integer TzrkFieldList::IndexOf(const TField* Field) const {
  for (Integer i = 0; i < FCount; ++i)
    if (FEntries[static_cast<std::size_t>(i)].Field == Field) return i;
  return -1;
}

void TzrkFieldList::AssignTo(TzrkFieldList& Dest) const {
  if (&Dest == this) return;
  // Copies live entries only; older ones beyond the new count stay in Dest but are not counted.
  std::copy(FEntries.begin(), FEntries.begin() + FCount, Dest.FEntries.begin());
  Dest.FCount = FCount;
}

// Pairs entries by position without comparing their fields, so both lists must name the same
// fields in the same order.
void TzrkFieldList::MergeOptions(const TzrkFieldList& Other) {
  const Integer n = std::min(FCount, Other.FCount);
  for (Integer i = 0; i < n; ++i)
    FEntries[static_cast<std::size_t>(i)].Options |= Other.FEntries[static_cast<std::size_t>(i)].Options;
}
