/*
 * Keeps fixed-size records in the slots of one disk page, with a bitmap at the front of the page
 * data telling which slots are in use. Lookups, steps and counts read that bitmap afresh, so the
 * object itself holds only the page pointer and the geometry fixed at construction. Adding,
 * updating and deleting first settle whether the slot allows the change, then tell the page
 * manager, and only then touch the bytes and mark the page dirty.
 */
#include "engine/storage/disk/record_page.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/foundation/abs_exception.h"
#include "engine/storage/page_manager.h"

// The 1 taken off pays for rounding the bitmap up to whole bytes. For 4056 and 100: 8 * 4055 / 801
// = 40 slots, taking 5 + 4000 bytes.
Integer RecordsPerPageFor(Integer PageDataSize, Integer RecordSize) {
  if (RecordSize <= 0 || PageDataSize <= 1) return 0;
  // (DS - 1) / (R + 1/8) = 8 (DS - 1) / (8 R + 1), exactly.
  return static_cast<Integer>(8 * static_cast<Int64>(PageDataSize - 1) / (8 * static_cast<Int64>(RecordSize) + 1));
}

TABSSmallRecordPage::TABSSmallRecordPage(TABSPage* Page, Integer RecordSize, Integer RecordsPerPage)
    : FPage(Page), FRecordSize(RecordSize), FRecordsPerPage(RecordsPerPage),
      FBitmapSize(RecordBitmapSize(RecordsPerPage)) {
  // The product is widened to 64 bits, so a huge slot count cannot wrap around and pass the check.
  if (RecordsPerPage <= 0 || RecordSize <= 0 ||
      FBitmapSize + static_cast<Int64>(RecordsPerPage) * RecordSize > Page->GetPageDataSize())
    throw EABSException(20140, "Invalid number of records on page");
}

bool TABSSmallRecordPage::IsSlotUsed(Integer SlotNo) const {
  return UsedSlotData(FPage->GetPageData(), FRecordSize, FRecordsPerPage, SlotNo) != nullptr;
}

// Checks no range, unlike IsSlotUsed: callers pass a slot already found on this page. Slot 10 is
// bit 2 of byte 1, mask 4.
void TABSSmallRecordPage::SetSlotUsed(Integer SlotNo, bool Used) {
  Byte& b = FPage->GetPageData()[SlotNo / 8];
  const Byte mask = static_cast<Byte>(1u << (SlotNo % 8));
  b = Used ? static_cast<Byte>(b | mask) : static_cast<Byte>(b & ~mask);
}

Byte* TABSSmallRecordPage::Slot(Integer SlotNo) const {
  return FPage->GetPageData() + FBitmapSize + static_cast<size_t>(SlotNo) * FRecordSize;
}

Integer TABSSmallRecordPage::FindFreeSlot() const {
  const Byte* bitmap = FPage->GetPageData();
  for (Integer i = 0; i < FBitmapSize; ++i) {
    if (bitmap[i] == 0xFF) continue;
    // The run of set low bits ends at the lowest clear one: byte 1 holding 0x07 gives 8 + 3 = slot
    // 11.
    Integer slot = i * 8 + std::countr_one(static_cast<unsigned>(bitmap[i]));
    // A clear bit at or past the slot count means that all real slots are taken: with 4 slots,
    // 0x0F gives 4, hence -1.
    return slot < FRecordsPerPage ? slot : -1;
  }
  return -1;
}

void TABSSmallRecordPage::AddRecord(const Byte* Buffer, TABSRecordID& RecordId) {
  Integer slot = FindFreeSlot();
  if (slot < 0) throw EABSException(20141, "Cannot add record to page. Page is full");
  // Told while the page still has its old content, and after the full-page check, so a refused add
  // changes nothing.
  FPage->PageManager->WillChange(FPage);
  SetSlotUsed(slot, true);
  std::memcpy(Slot(slot), Buffer, static_cast<size_t>(FRecordSize));
  FPage->IsDirty = true;
  RecordId = TABSRecordID{FPage->PageNo, static_cast<Word>(slot)};
}

// Only the slot number of RecordId is looked at; the caller must have picked the interpreter of
// the right page.
bool TABSSmallRecordPage::UpdateRecord(const Byte* Buffer, const TABSRecordID& RecordId) {
  if (!IsSlotUsed(RecordId.SlotNo)) return false;
  FPage->PageManager->WillChange(FPage);
  std::memcpy(Slot(RecordId.SlotNo), Buffer, static_cast<size_t>(FRecordSize));
  FPage->IsDirty = true;
  return true;
}

bool TABSSmallRecordPage::ReadRecord(const TABSRecordID& RecordId, Byte* Buffer) const {
  const Byte* stored = RecordData(RecordId);
  if (stored == nullptr) return false;
  std::memcpy(Buffer, stored, static_cast<size_t>(FRecordSize));
  return true;
}

const Byte* TABSSmallRecordPage::RecordData(const TABSRecordID& RecordId) const {
  return UsedSlotData(FPage->GetPageData(), FRecordSize, FRecordsPerPage, RecordId.SlotNo);
}

bool TABSSmallRecordPage::DeleteRecord(const TABSRecordID& RecordId) {
  if (!IsSlotUsed(RecordId.SlotNo)) return false;
  FPage->PageManager->WillChange(FPage);
  // Only the bit is cleared; the record's bytes stay in the slot until an add reuses it.
  SetSlotUsed(RecordId.SlotNo, false);
  FPage->IsDirty = true;
  return true;
}

void TABSSmallRecordPage::First(TABSRecordID& RecordId) const {
  for (Integer i = 0; i < FRecordsPerPage; ++i)
    if (IsSlotUsed(i)) {
      RecordId = TABSRecordID{FPage->PageNo, static_cast<Word>(i)};
      return;
    }
  throw EABSException(20143, "Record not found");
}

void TABSSmallRecordPage::Last(TABSRecordID& RecordId) const {
  for (Integer i = FRecordsPerPage - 1; i >= 0; --i)
    if (IsSlotUsed(i)) {
      RecordId = TABSRecordID{FPage->PageNo, static_cast<Word>(i)};
      return;
    }
  throw EABSException(20144, "Record not found");
}

// The starting slot need not be in use, so a scan can go on from a record just deleted.
bool TABSSmallRecordPage::Next(TABSRecordID& RecordId) const {
  for (Integer i = RecordId.SlotNo + 1; i < FRecordsPerPage; ++i)
    if (IsSlotUsed(i)) {
      RecordId = TABSRecordID{FPage->PageNo, static_cast<Word>(i)};
      return true;
    }
  return false;
}

bool TABSSmallRecordPage::Prior(TABSRecordID& RecordId) const {
  // A slot number past the page is cut to the slot count: 60000 on a page of 40 starts the search
  // at slot 39.
  for (Integer i = std::min<Integer>(RecordId.SlotNo, FRecordsPerPage) - 1; i >= 0; --i)
    if (IsSlotUsed(i)) {
      RecordId = TABSRecordID{FPage->PageNo, static_cast<Word>(i)};
      return true;
    }
  return false;
}

void TABSSmallRecordPage::RecordAt(Integer Index, TABSRecordID& RecordId) const {
  Integer seen = 0;
  // A negative Index ends the loop at once and so gets the same error as one too large. Empty
  // slots do not advance the count.
  for (Integer i = 0; i < FRecordsPerPage && Index >= 0; ++i)
    if (IsSlotUsed(i) && seen++ == Index) {
      RecordId = TABSRecordID{FPage->PageNo, static_cast<Word>(i)};
      return;
    }
  throw EABSException(20146, "Record not found");
}

// Inverse of RecordAt for a used slot; for an empty one it is the index a record there would have.
Integer TABSSmallRecordPage::RecordIndex(const TABSRecordID& RecordId) const {
  Integer n = 0;
  for (Integer i = 0; i < RecordId.SlotNo && i < FRecordsPerPage; ++i) n += IsSlotUsed(i) ? 1 : 0;
  return n;
}

Integer TABSSmallRecordPage::RecordCountOnPage() const {
  // Whole bytes by their set bits; only the bits of slots in the last one.
  const Byte* bitmap = FPage->GetPageData();
  const Integer whole = FRecordsPerPage / 8;
  Integer n = 0;
  for (Integer i = 0; i < whole; ++i) n += std::popcount(static_cast<unsigned>(bitmap[i]));
  // With a multiple of 8 slots there is no partial byte, and bitmap[whole] would already be record
  // data. With 4 slots the mask is 0x0F.
  if (const Integer rest = FRecordsPerPage % 8; rest != 0)
    n += std::popcount(static_cast<unsigned>(bitmap[whole]) & ((1u << rest) - 1));
  return n;
}
