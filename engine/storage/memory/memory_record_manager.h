#pragma once
// TABSMemoryRecordManager: the records of one in-memory table, in slots of
// one block; a slot freed by a delete is never reused, so record IDs
// ({slot, 0}) stay valid for the table's life.
//
// Not thread-safe (see TABSBaseRecordManager). Invariants: RecordCount is
// the number of clear bits among slots 0..LastSlot of the deleted bitmap;
// FirstSlot and LastSlot are the lowest and highest used slots (both 0 when
// empty); while FNoHoles is set, slot n holds record number n + 1.

#include <array>

#include "engine/storage/record_manager.h"

class TABSMemoryRecordManager : public TABSBaseRecordManager {
 public:
  // A record size of 0 raises 10011 unless tables without fields are
  // allowed.
  TABSMemoryRecordManager(Integer RecordSize, Integer GrowthStep);
  ~TABSMemoryRecordManager() override;

  void Empty() override;
  TABSRecordID InsertRecord(const Byte* Record) override;
  bool UpdateRecord(const TABSRecordID& ID, const Byte* Record) override;
  bool DeleteRecord(const TABSRecordID& ID) override;
  Integer GetRecord(TABSNavigationState& State, Byte* Buffer) override;
  Integer CompareRecordIDs(const TABSRecordID& A, const TABSRecordID& B) const override;
  Int64 GetApproxRecordNo(const TABSRecordID& ID) override;

  // The slot of 1-based record number RecNo (RecordCount + 1 gives the slot
  // after the last record); -1 outside 1..RecordCount + 1.
  Int64 RecordNoToSlot(Int64 RecNo) const;
  // The 1-based record number of a used slot; -1 at or beyond Capacity.
  Int64 SlotToRecordNo(Int64 Slot) const;
  bool IsSlotUsed(Int64 Slot) const;
  const Byte* GetSlot(Int64 Slot) const { return FRecords + Slot * FRecordSize; }

  Integer GetCapacity() const { return FCapacity; }
  Integer GetFirstSlot() const { return FFirstSlot; }
  Integer GetLastSlot() const { return FLastSlot; }
  bool HasNoHoles() const { return FNoHoles; }

 private:
  bool IsDeleted(Integer Slot) const { return (FDeleted[Slot / 8] >> (Slot % 8)) & 1; }
  void SetDeleted(Integer Slot, bool Value);
  Integer NextUsed(Integer From) const;  // first used slot >= From, -1
  Integer PriorUsed(Integer From) const; // last used slot <= From, -1

  Integer FRecordSize;
  Integer FGrowthStep;
  Integer FCapacity = 0;
  Byte* FRecords = nullptr;
  Byte* FDeleted = nullptr;
  Integer FFirstSlot = 0;
  Integer FLastSlot = 0;
  bool FNoHoles = true;
};
