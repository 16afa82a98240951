#pragma once
// `TABSSmallRecordPage`: the interpreter of one record page (type 10) of a
// disk table. The page data holds a used-slot bitmap of ceil(N / 8) bytes
// (bit i, least significant first, set = slot i holds a record) followed by
// N fixed-size slots of RecordSize bytes.
//
// It neither takes nor gives back its page; the caller does. Not
// thread-safe: the table's database lock serialises callers.
// Invariants: bitmap size + N x RecordSize <= PageDataSize (checked at
// construction); only bits 0..N-1 are read, so stray bits past N in the last
// bitmap byte of a damaged page never name a slot outside the page.

#include "engine/foundation/record_id.h"
#include "engine/storage/page.h"

// Slots per page: trunc((PageDataSize - 1) / (RecordSize + 0.125)), computed
// exactly in integers; 0 when a record does not fit.
Integer RecordsPerPageFor(Integer PageDataSize, Integer RecordSize);
// Bytes of the used-slot bitmap for N slots.
inline Integer RecordBitmapSize(Integer RecordsPerPage) { return (RecordsPerPage + 7) / 8; }

class TABSSmallRecordPage {
 public:
  // 20140 when the slots do not fit the page.
  TABSSmallRecordPage(TABSPage* Page, Integer RecordSize, Integer RecordsPerPage);

  // Into the lowest clear slot (20141 when full); the page becomes dirty.
  void AddRecord(const Byte* Buffer, TABSRecordID& RecordId);
  // False, doing nothing, when the slot is empty (or outside the page).
  bool UpdateRecord(const Byte* Buffer, const TABSRecordID& RecordId);
  bool ReadRecord(const TABSRecordID& RecordId, Byte* Buffer) const;
  // The stored record in its slot, nil when the slot is empty.
  const Byte* RecordData(const TABSRecordID& RecordId) const;
  bool DeleteRecord(const TABSRecordID& RecordId);
  // Lowest / highest used slot (20143 / 20144 when the page is empty).
  void First(TABSRecordID& RecordId) const;
  void Last(TABSRecordID& RecordId) const;
  // The next used slot above / below RecordId's slot; false when none.
  bool Next(TABSRecordID& RecordId) const;
  bool Prior(TABSRecordID& RecordId) const;
  // The Index-th used slot, 0-based (20146 when there are fewer).
  void RecordAt(Integer Index, TABSRecordID& RecordId) const;
  // Used slots below RecordId's slot.
  Integer RecordIndex(const TABSRecordID& RecordId) const;
  Integer RecordCountOnPage() const;
  // The lowest clear slot, -1 when full.
  Integer FindFreeSlot() const;
  bool IsSlotUsed(Integer Slot) const;
  // The stored record in slot SlotNo of the data of a page of RecordsPerPage
  // slots of RecordSize bytes, nil when the slot is empty or outside the
  // page: for a reader whose slots fit every page it reads, without an
  // interpreter made for each record.
  static const Byte* UsedSlotData(const Byte* Data, Integer RecordSize, Integer RecordsPerPage, Integer SlotNo) {
    if (SlotNo < 0 || SlotNo >= RecordsPerPage || (Data[SlotNo / 8] >> (SlotNo % 8) & 1) == 0) return nullptr;
    return Data + RecordBitmapSize(RecordsPerPage) + static_cast<size_t>(SlotNo) * static_cast<size_t>(RecordSize);
  }

 private:
  Byte* Slot(Integer Slot) const;
  void SetSlotUsed(Integer Slot, bool Used);

  TABSPage* FPage;
  Integer FRecordSize;
  Integer FRecordsPerPage;
  Integer FBitmapSize;
};
