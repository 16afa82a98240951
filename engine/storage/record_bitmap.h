#pragma once
// TABSRecordBitmap: the set of record positions that pass a restricted
// cursor's filter, range or key conditions, so that such a cursor can count
// and number its records. Positions are physical record numbers (the
// engine's RecordIDToRecordNo) or, for a bitmap built over an index, ranks
// in that index's order among the records that pass: position i is the
// i-th of them, kept with its record ID (a record's place in the whole
// index costs a walk over every leaf before it; a rank costs nothing).
//
// Not thread-safe: used under the table's lock for one cursor.
// Invariant: a valid bitmap describes the table as of ChangeCounter; once
// the table's counter moves on, IsOutdated tells so and the owner rebuilds.

#include "engine/foundation/abs_cursor.h"
#include <unordered_map>
#include <vector>

#include "engine/foundation/bits_array.h"
#include "engine/foundation/record_id.h"

class TABSTableData;

class TABSRecordBitmap final : public TABSRecordBitmapBase {
 public:
  // A nil table raises 10425.
  explicit TABSRecordBitmap(TABSTableData* TableData);

  void Invalidate() override { FValid = false; }
  // Clears; takes the table's change counter; by index when IndexID is not
  // -1.
  void Prepare(Integer IndexID);
  bool IsOutdated() const;
  bool IsValid() const { return FValid && !IsOutdated(); }
  void SetValid() { FValid = true; }
  void Clear();
  void SetAll();
  // Position Pos; the array grows to hold it.
  void Include(Int64 Pos);
  void Exclude(Int64 Pos);
  bool IsIncluded(Int64 Pos) const;
  Int64 Count() const { return Bits.GetSetCount(); }
  // 1-based number of the set bit at Pos among the set bits; -1 beyond the
  // array or when the bit is clear.
  Int64 RecNoOf(Int64 Pos) const;
  // The position of the RecNo-th set bit (1-based); -1 when none.
  Int64 PositionOf(Int64 RecNo) const;
  // The next set bit after Current (from the start / end when First) in the
  // direction; -1 when none.
  Int64 FindNext(bool First, bool Forward, Int64 Current) const;

  // A bitmap over an index: the records that pass, in the index's order;
  // every one of them is included (positions 0 .. size-1).
  void SetOrderedRecords(std::vector<TABSRecordID> IDs);
  // Just the record ID pass, for a cursor in the order of index IndexID
  // (-1: physical order): one record is in every order, so it is kept as
  // such a list, whatever the order.
  void SetSingleRecord(Integer IndexID, const TABSRecordID& ID);
  // The rank of ID among them, -1 when it is not one of them.
  Int64 RankOf(const TABSRecordID& ID) const;
  // The record at rank Pos (0-based); 10394 beyond them.
  TABSRecordID RecordAt(Int64 Pos) const;

  bool IsByIndex() const { return FByIndex; }
  Integer GetIndexID() const { return FIndexID; }
  Integer GetChangeCounter() const { return FChangeCounter; }

  TABSBitsArray Bits;

 private:
  // Ranks FOrdered and includes every record of it.
  void RankOrdered();

  TABSTableData* FTableData;
  bool FValid = false;
  bool FByIndex = false;
  Integer FIndexID = -1;
  Integer FChangeCounter = -1;
  std::vector<TABSRecordID> FOrdered;
  std::unordered_map<Int64, Int64> FRanks;  // record ID as a 48-bit number -> rank
};
