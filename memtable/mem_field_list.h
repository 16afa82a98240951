#pragma once
// `TzrkFieldList`: a fixed-capacity list (256 entries) of the fields an
// index, a search key or a master-detail link compares, with each field's
// data offset, field number and per-field options.
//
// Not thread-safe; owned by one table. Invariant: 0 <= Count() <= 256.

#include <array>

#include "memtable/mem_record.h"

class TField;

// Per-field options (a byte of these bits).
enum TzrkifoOption : Byte {
  mtifoDescending = 0x01,
  mtifoCaseInsensitive = 0x02,
  mtifoPartial = 0x04,
  mtifoIgnoreNull = 0x08,
  mtifoIgnoreLocale = 0x10,
};
using TzrkifoOptions = Byte;

struct TzrkFieldListEntry {
  TField* Field = nullptr;
  Integer Offset = -1;  // in the data area (calculated fields: calc start + own offset)
  Integer FieldNo = 0;
  TzrkifoOptions Options = 0;
};

class TzrkFieldList {
 public:
  TzrkFieldList() = default;
  TzrkFieldList(const TzrkFieldList&) = default;
  TzrkFieldList& operator=(const TzrkFieldList&) = default;

  void Clear() { FCount = 0; }
  Integer Count() const { return FCount; }
  // Raises EMemTableError when the list is full.
  Integer Add(TField* Field, Integer Offset, Integer FieldNo, TzrkifoOptions Options);
  Integer IndexOf(const TField* Field) const;
  TzrkFieldListEntry& operator[](Integer Index) { return FEntries[static_cast<std::size_t>(Index)]; }
  const TzrkFieldListEntry& operator[](Integer Index) const { return FEntries[static_cast<std::size_t>(Index)]; }
  void AssignTo(TzrkFieldList& Dest) const;
  // ORs Other's option bytes into the first min(counts) entries.
  void MergeOptions(const TzrkFieldList& Other);
  // Keeps only the first Count entries.
  void Truncate(Integer Count) {
    if (Count < FCount) FCount = Count < 0 ? 0 : Count;
  }

 private:
  std::array<TzrkFieldListEntry, memtable::kMaxFields> FEntries{};
  Integer FCount = 0;
};
