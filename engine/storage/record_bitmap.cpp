/*
 * Holds a cursor's passing positions as bits and, when they are ranks, the ordered records behind
 * them. Prepare has to come first: it empties everything and notes the table's change counter.
 * Then bits are set one by one or an ordered list is handed over, and SetValid comes last, because
 * Clear drops that mark. RankOrdered rebuilds the rank map and the bits from the list, so the
 * three stay in step.
 */
#include "engine/storage/record_bitmap.h"

#include "engine/foundation/abs_exception.h"
#include "engine/storage/table_data.h"

TABSRecordBitmap::TABSRecordBitmap(TABSTableData* TableData) : FTableData(TableData) {
  if (TableData == nullptr) throw EABSException(10425, "Nil pointer occured");
}

void TABSRecordBitmap::Prepare(Integer IndexID) {
  Clear();
  FChangeCounter = FTableData->GetChangeCounter();
  FIndexID = IndexID;
  FByIndex = IndexID != -1;
}

bool TABSRecordBitmap::IsOutdated() const { return FChangeCounter != FTableData->GetChangeCounter(); }

void TABSRecordBitmap::Clear() {
  Bits.SetSize(0);
  FValid = false;
  FOrdered.clear();
  FRanks.clear();
}

namespace {
// The page passes through uint32_t so that a negative number does not spread its sign into the
// upper bits. Page 2, slot 3 gives 2 * 65536 + 3 = 131075. The number identifies a record and does
// not follow CompareRecordIDs for negative pages.
Int64 RecordKeyOf(const TABSRecordID& ID) {
  return (static_cast<Int64>(static_cast<uint32_t>(ID.PageNo)) << 16) | ID.SlotNo;
}
}  // namespace

void TABSRecordBitmap::SetOrderedRecords(std::vector<TABSRecordID> IDs) {
  FOrdered = std::move(IDs);
  RankOrdered();
}

void TABSRecordBitmap::RankOrdered() {
  FRanks.clear();
  // One record (a lookup by a unique key) is its own rank: no map is built.
  if (FOrdered.size() > 1) {
    FRanks.reserve(FOrdered.size());
    for (size_t i = 0; i < FOrdered.size(); ++i) FRanks.emplace(RecordKeyOf(FOrdered[i]), static_cast<Int64>(i));
  }
  Bits.SetSize(static_cast<Integer>(FOrdered.size()));
  Bits.SetAll();
}

void TABSRecordBitmap::SetSingleRecord(Integer IndexID, const TABSRecordID& ID) {
  Prepare(IndexID);
  // Prepare clears this for index -1, but the record is held as a rank list, so position 0 must
  // still be read as a rank.
  FByIndex = true;
  FOrdered.assign(1, ID);
  RankOrdered();
}

Int64 TABSRecordBitmap::RankOf(const TABSRecordID& ID) const {
  if (FOrdered.size() <= 1)
    return !FOrdered.empty() && RecordKeyOf(FOrdered.front()) == RecordKeyOf(ID) ? 0 : -1;
  auto it = FRanks.find(RecordKeyOf(ID));
  return it == FRanks.end() ? -1 : it->second;
}

TABSRecordID TABSRecordBitmap::RecordAt(Int64 Pos) const {
  if (Pos < 0 || Pos >= static_cast<Int64>(FOrdered.size()))
    throw EABSException(10394, "Invalid bit no = %d, number of bits = %d", {Pos, static_cast<Int64>(FOrdered.size())});
  return FOrdered[static_cast<size_t>(Pos)];
}

void TABSRecordBitmap::SetAll() { Bits.SetAll(); }

void TABSRecordBitmap::Include(Int64 Pos) {
  if (Pos < 0) return;
  if (Pos >= Bits.GetSize()) Bits.SetSize(static_cast<Integer>(Pos + 1));
  Bits.SetBit(static_cast<Integer>(Pos), true);
}

void TABSRecordBitmap::Exclude(Int64 Pos) {
  if (Pos < 0 || Pos >= Bits.GetSize()) return;
  Bits.SetBit(static_cast<Integer>(Pos), false);
}

bool TABSRecordBitmap::IsIncluded(Int64 Pos) const {
  return Pos >= 0 && Pos < Bits.GetSize() && Bits.GetBit(static_cast<Integer>(Pos));
}

Int64 TABSRecordBitmap::RecNoOf(Int64 Pos) const {
  if (!IsIncluded(Pos)) return -1;
  // With bits 0, 2 and 5 set, position 5 has two set bits before it and gets number 3;
  // PositionOf(3) leads back to 5.
  return Bits.Rank(static_cast<Integer>(Pos)) + 1;
}

Int64 TABSRecordBitmap::PositionOf(Int64 RecNo) const {
  if (RecNo < 1 || RecNo > Count()) return -1;
  return Bits.Select(static_cast<Integer>(RecNo - 1));
}

Int64 TABSRecordBitmap::FindNext(bool First, bool Forward, Int64 Current) const {
  if (Bits.GetSize() == 0) return -1;
  if (!First) {
    // FindNext of the bits steps from Current; clamp it into the array.
    if (Forward && Current >= Bits.GetSize() - 1) return -1;
    if (!Forward && Current <= 0) return -1;
    // Clamping precedes the cast to Integer, so a far-off Current cannot wrap into the array.
    if (Forward && Current < -1) Current = -1;
    if (!Forward && Current > Bits.GetSize()) Current = Bits.GetSize();
  }
  Integer pos = -1;
  if (!Bits.FindNext(First, Forward, pos, static_cast<Integer>(Current))) return -1;
  return pos;
}
