/*
 * Stores fixed-size records back to back in one growing block and keeps a parallel bitmap in which
 * a set bit marks a slot without a record. Inserts append behind the last used slot, deletes set
 * the bit and pull the used range inwards, and navigation and record numbering use range and
 * bitmap to skip the gaps. RecordCount, the slot range and the bitmap have to change together,
 * since the searches rely on all three.
 */
#include "engine/storage/memory/memory_record_manager.h"

#include <bit>
#include <cstring>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/storage/table_data.h"

namespace {

// Built at compile time by subtracting the set bits from 8: byte 0x05 has two set bits, so it
// counts 6 used slots, and 0xFF counts none.
constexpr std::array<Byte, 256> MakeZeroCounts() {
  std::array<Byte, 256> t{};
  for (int v = 0; v < 256; ++v) t[static_cast<size_t>(v)] = static_cast<Byte>(8 - std::popcount(static_cast<unsigned>(v)));
  return t;
}
// Number of 0 bits (used slots) of each byte value of the deleted bitmap.
constexpr std::array<Byte, 256> ZeroBits = MakeZeroCounts();

}  // namespace

// A growth step of 0 or less falls back to 1000, because InsertRecord relies on one step making
// room for the next slot.
TABSMemoryRecordManager::TABSMemoryRecordManager(Integer RecordSize, Integer GrowthStep)
    : FRecordSize(RecordSize), FGrowthStep(GrowthStep > 0 ? GrowthStep : 1000) {
  if (RecordSize == 0 && !TABSTableData::AllowTablesWithoutFields)
    throw EABSException(10011, "Invalid record size = 0");
}

TABSMemoryRecordManager::~TABSMemoryRecordManager() {
  if (FRecords != nullptr) MemoryManager.FreeMem(FRecords);
  if (FDeleted != nullptr) MemoryManager.FreeMem(FDeleted);
}

void TABSMemoryRecordManager::Empty() {
  RecordCount = 0;
  FFirstSlot = FLastSlot = 0;
  FCapacity = 0;
  // Numbering restarts at slot 0, so slot n holds record n + 1 again until the next delete.
  FNoHoles = true;
  if (FRecords != nullptr) MemoryManager.FreeMem(FRecords);
  if (FDeleted != nullptr) MemoryManager.FreeMem(FDeleted);
  ++ChangeCounter;
}

// Slot 10 is bit 2 of byte 1, mask 0x04. There is no range check: the slot must lie within the
// allocated bitmap.
void TABSMemoryRecordManager::SetDeleted(Integer Slot, bool Value) {
  const Byte mask = static_cast<Byte>(1u << (Slot % 8));
  if (Value)
    FDeleted[Slot / 8] |= mask;
  else
    FDeleted[Slot / 8] &= static_cast<Byte>(~mask);
}

// The count is tested first because an empty table has both range ends at 0, which would let slot
// 0 pass. The range test also keeps the narrowing cast and the bitmap access within bounds.
bool TABSMemoryRecordManager::IsSlotUsed(Int64 Slot) const {
  if (RecordCount == 0 || Slot < FFirstSlot || Slot > FLastSlot) return false;
  return !IsDeleted(static_cast<Integer>(Slot));
}

Integer TABSMemoryRecordManager::NextUsed(Integer From) const {
  if (RecordCount == 0) return -1;
  for (Integer s = std::max(From, FFirstSlot); s <= FLastSlot; ++s)
    if (!IsDeleted(s)) return s;
  return -1;
}

Integer TABSMemoryRecordManager::PriorUsed(Integer From) const {
  if (RecordCount == 0) return -1;
  for (Integer s = std::min(From, FLastSlot); s >= FFirstSlot; --s)
    if (!IsDeleted(s)) return s;
  return -1;
}

// The first record of an empty table goes to slot 0, later ones directly behind FLastSlot; gaps
// further down are not searched for.
TABSRecordID TABSMemoryRecordManager::InsertRecord(const Byte* Record) {
  const Integer slot = RecordCount == 0 ? 0 : FLastSlot + 1;
  if (slot >= FCapacity) {
    const Integer capacity = FCapacity + FGrowthStep;
    const Integer oldBitmap = (FCapacity + 7) / 8;
    const Integer newBitmap = (capacity + 7) / 8;
    if (FRecords == nullptr)
      FRecords = static_cast<Byte*>(MemoryManager.AllocMem(std::max(1, capacity * FRecordSize)));
    else
      MemoryManager.ReallocMem(FRecords, std::max(1, capacity * FRecordSize), true);
    if (FDeleted == nullptr) {
      FDeleted = static_cast<Byte*>(MemoryManager.AllocMem(newBitmap));
    } else {
      MemoryManager.ReallocMem(FDeleted, newBitmap, true);
    }
    // New slots hold no record until one is put there.
    for (Integer i = oldBitmap; i < newBitmap; ++i) FDeleted[i] = 0xFF;
    // The fill above starts at a whole byte, so slots sharing the last old byte are marked here.
    // Growing from 50 to 100 fills from byte 7 (slot 56), and this loop covers slots 50 to 55.
    for (Integer s = FCapacity; s < oldBitmap * 8 && s < capacity; ++s) SetDeleted(s, true);
    FCapacity = capacity;
  }
  if (FRecordSize > 0) std::memcpy(FRecords + static_cast<size_t>(slot) * FRecordSize, Record, FRecordSize);
  SetDeleted(slot, false);
  if (RecordCount == 0) {
    FFirstSlot = FLastSlot = slot;
  } else {
    FFirstSlot = std::min(FFirstSlot, slot);
    FLastSlot = std::max(FLastSlot, slot);
  }
  ++RecordCount;
  ++ChangeCounter;
  return {slot, 0};
}

bool TABSMemoryRecordManager::UpdateRecord(const TABSRecordID& ID, const Byte* Record) {
  if (!IsSlotUsed(ID.PageNo)) return false;
  if (FRecordSize > 0) std::memcpy(FRecords + static_cast<size_t>(ID.PageNo) * FRecordSize, Record, FRecordSize);
  ++ChangeCounter;
  return true;
}

bool TABSMemoryRecordManager::DeleteRecord(const TABSRecordID& ID) {
  if (!IsSlotUsed(ID.PageNo)) return false;
  const Integer slot = ID.PageNo;
  SetDeleted(slot, true);
  --RecordCount;
  // With slots 2, 5 and 9 in use, deleting 2 moves the first slot to 5, and deleting 9 then moves
  // the last one to 5. A record is left at this point, so both searches succeed.
  if (RecordCount > 0) {
    if (slot == FFirstSlot) FFirstSlot = NextUsed(slot + 1);
    if (slot == FLastSlot) FLastSlot = PriorUsed(slot - 1);
  } else {
    FFirstSlot = FLastSlot = 0;
  }
  // Set even when the last slot was deleted. This costs only speed, as the bitmap count gives the
  // same numbers.
  FNoHoles = false;
  ++ChangeCounter;
  return true;
}

// State is written only on success, so a failed move leaves the caller's position as it was. An
// empty table answers grEOF in every mode.
Integer TABSMemoryRecordManager::GetRecord(TABSNavigationState& State, Byte* Buffer) {
  if (RecordCount == 0) return grEOF;
  Integer slot;
  if (State.AtBeginning) {
    if (State.Mode == grmPrior) return grBOF;
    if (State.Mode == grmCurrent) return grError;
    slot = FFirstSlot;
  } else if (State.AtEnd) {
    if (State.Mode == grmNext) return grEOF;
    if (State.Mode == grmCurrent) return grError;
    slot = FLastSlot;
  } else {
    const Integer current = State.RecordID.PageNo;
    if (State.Mode == grmCurrent) {
      if (!IsSlotUsed(current)) return grError;
      slot = current;
    } else if (State.Mode == grmNext) {
      // The comparison with FLastSlot comes first so that current + 1 cannot overflow.
      slot = current >= FLastSlot ? -1 : NextUsed(std::max(current + 1, 0));
      if (slot < 0) return grEOF;
    } else {
      slot = current <= FFirstSlot ? -1 : PriorUsed(current - 1);
      if (slot < 0) return grBOF;
    }
  }
  if (FRecordSize > 0) std::memcpy(Buffer, FRecords + static_cast<size_t>(slot) * FRecordSize, FRecordSize);
  State.RecordID = {slot, 0};
  State.AtBeginning = State.AtEnd = false;
  return grOK;
}

Integer TABSMemoryRecordManager::CompareRecordIDs(const TABSRecordID& A, const TABSRecordID& B) const {
  return A.PageNo < B.PageNo ? -1 : (A.PageNo > B.PageNo ? 1 : 0);
}

Int64 TABSMemoryRecordManager::GetApproxRecordNo(const TABSRecordID& ID) {
  if (RecordCount == 0 || ID.PageNo < FFirstSlot || ID.PageNo > FLastSlot) return -1;
  if (RecordCount == 1) return 1;
  return SlotToRecordNo(ID.PageNo);
}

Int64 TABSMemoryRecordManager::RecordNoToSlot(Int64 RecNo) const {
  const Int64 n = RecNo - 1;
  if (n < 0 || n > RecordCount) return -1;
  if (n == RecordCount) return RecordCount == 0 ? 0 : FLastSlot + 1;
  if (FNoHoles) return n;
  // Count used slots a byte at a time until the n-th one is in reach.
  Int64 seen = 0;
  // Rounds up to the bytes covering slots 0 to FLastSlot: a last slot of 7 needs one byte, 8 needs
  // two.
  const Integer bytes = (FLastSlot + 8) / 8;
  for (Integer b = 0; b < bytes; ++b) {
    const Integer inByte = ZeroBits[FDeleted[b]];
    if (seen + inByte > n) {
      // With slots 0 and 2 deleted, record 3 gives n = 2: slots 1 and 3 are counted off and slot 4
      // is returned.
      for (Integer bit = 0; bit < 8; ++bit)
        if (!((FDeleted[b] >> bit) & 1)) {
          if (seen == n) return b * 8 + bit;
          ++seen;
        }
    }
    seen += inByte;
  }
  return -1;
}

// Counts the used slots up to and including Slot, the inverse of RecordNoToSlot: with slots 0 and
// 2 deleted, slot 4 gives 3.
Int64 TABSMemoryRecordManager::SlotToRecordNo(Int64 Slot) const {
  if (Slot < 0 || Slot >= FCapacity) return -1;
  if (FNoHoles) return Slot + 1;
  Int64 count = 0;
  const Integer whole = static_cast<Integer>(Slot / 8);
  for (Integer b = 0; b < whole; ++b) count += ZeroBits[FDeleted[b]];
  for (Integer bit = 0; bit <= Slot % 8; ++bit)
    if (!((FDeleted[whole] >> bit) & 1)) ++count;
  return count;
}
