/*
 * Answers index operations by binary search over a sorted vector whose entries each hold a record
 * ID and a copy of the whole record buffer. CreateIndex and OpenIndex attach the vector, which is
 * shared with the index manager, and Fill loads it from the table; InsertKey, DeleteKey and
 * UpdateKey then keep it in order. Searches by key and ID find one entry, while searches by key
 * alone give the bounds of a range. A RootPageNo of -1 marks a dropped index, which several
 * operations refuse.
 */
#include "engine/storage/sorted_record_index.h"

#include <algorithm>

#include "engine/foundation/abs_exception.h"
#include "engine/storage/field_manager.h"
#include "engine/storage/record_bitmap.h"
#include "engine/storage/table_data.h"

namespace {

// Pos is the entry the scan stands on and EndPos the last one it may give, inclusive in either
// direction. Both are positions in the vector, so they fit only the entries as they stood when the
// scan began.
class TSortedScanState : public TABSIndexScanState {
 public:
  Int64 Pos = 0;
  Int64 EndPos = 0;
};

}  // namespace

void TABSSortedRecordIndex::Fill() {
  (*FStorage).clear();
  TABSTableData& table = Table();
  if (!table.HasRecordManager()) return;
  const Integer size = table.GetFieldManager().FieldDefs.GetRecordBufferSize();
  // A size of 0 still gets one byte, so that data() points at real storage; the entries copy only
  // size bytes.
  std::vector<Byte> buffer(static_cast<size_t>(size > 0 ? size : 1));
  TABSNavigationState st;
  st.Mode = grmNext;
  st.AtBeginning = true;
  while (table.GetRecordManager().GetRecord(st, buffer.data()) == grOK)
    (*FStorage).push_back({st.RecordID, std::vector<Byte>(buffer.begin(), buffer.begin() + size)});
  // Ties on the key are broken by record ID with the same rule as in LowerBound; if the two
  // differed, the binary searches would miss entries.
  std::sort((*FStorage).begin(), (*FStorage).end(), [&](const TEntry& a, const TEntry& b) {
    Integer c = FKey.Compare(a.Record.data(), b.Record.data());
    return c != 0 ? c < 0 : CompareRecordIDs(a.ID, b.ID) < 0;
  });
}

void TABSSortedRecordIndex::AttachStorage(bool Fresh) {
  // The slot is a reference into the manager, so storing a new vector in it replaces the one kept
  // there. Entries already present are reused without reading the table, unless Fresh asks for a
  // new start.
  std::shared_ptr<void>& slot = FManager->IndexStorage(FDef->ObjectID);
  const bool found = slot != nullptr && !Fresh;
  if (!found) slot = std::make_shared<std::vector<TEntry>>();
  FStorage = std::static_pointer_cast<std::vector<TEntry>>(slot);
  if (!found) Fill();
}

void TABSSortedRecordIndex::CreateIndex(Cardinal SessionID, const TABSIndexDef& Def) {
  TABSIndex::CreateIndex(SessionID, Def);
  // No page stands behind this number; anything but -1 lets the checks in the other methods pass.
  FDef->RootPageNo = 0;
  AttachStorage(true);
}

// The entries are cleared before the manager's slot is freed, because this object still shares the
// vector and would otherwise keep them in memory. A second drop throws 20119, as RootPageNo is
// then -1.
void TABSSortedRecordIndex::DropIndex(Cardinal) {
  if (FDef->RootPageNo == -1) throw EABSException(20119, "Invalid page number");
  (*FStorage).clear();
  FManager->FreeIndexStorage(FDef->ObjectID);
  FDef->RootPageNo = -1;
}

void TABSSortedRecordIndex::EmptyIndex(Cardinal) {
  if (FDef->RootPageNo == -1) throw EABSException(20120, "Invalid page number");
  (*FStorage).clear();
}

void TABSSortedRecordIndex::OpenIndex(const TABSIndexDef& Def) {
  TABSIndex::OpenIndex(Def);
  AttachStorage(false);
}

void TABSSortedRecordIndex::RebuildIndex(Cardinal) { Fill(); }

Int64 TABSSortedRecordIndex::LowerBound(const Byte* Record, const TABSRecordID& ID) const {
  // The 0 is only a placeholder for the value argument; the comparison uses the captured Record
  // and ID. When every entry is lower, the result is the entry count, so callers must check it
  // before indexing.
  auto it = std::lower_bound((*FStorage).begin(), (*FStorage).end(), 0, [&](const TEntry& e, int) {
    Integer c = FKey.Compare(e.Record.data(), Record);
    return c != 0 ? c < 0 : CompareRecordIDs(e.ID, ID) < 0;
  });
  return it - (*FStorage).begin();
}

Int64 TABSSortedRecordIndex::KeyLowerBound(const Byte* Key, Integer K) const {
  auto it = std::lower_bound((*FStorage).begin(), (*FStorage).end(), 0,
                             [&](const TEntry& e, int) { return FKey.Compare(e.Record.data(), Key, K) < 0; });
  return it - (*FStorage).begin();
}

// Together with KeyLowerBound this encloses the entries equal to Key. For keys 3, 5, 5, 8 the key
// 5 gives 1 and 3; the absent key 6 gives 3 and 3, an empty range.
Int64 TABSSortedRecordIndex::KeyUpperBound(const Byte* Key, Integer K) const {
  auto it = std::upper_bound((*FStorage).begin(), (*FStorage).end(), 0,
                             [&](int, const TEntry& e) { return FKey.Compare(e.Record.data(), Key, K) > 0; });
  return it - (*FStorage).begin();
}

// LowerBound returns a neighbour when the entry is absent, hence the check of both ID and key.
// Record must carry the key the entry was stored with, or the search looks in the wrong place.
Int64 TABSSortedRecordIndex::FindExact(const Byte* Record, const TABSRecordID& ID) const {
  Int64 p = LowerBound(Record, ID);
  if (p < static_cast<Int64>((*FStorage).size()) && (*FStorage)[static_cast<size_t>(p)].ID == ID &&
      FKey.Compare((*FStorage)[static_cast<size_t>(p)].Record.data(), Record) == 0)
    return p;
  return -1;
}

void TABSSortedRecordIndex::RangeOf(const TABSScanSearchCondition& C, Int64& Lo, Int64& Hi) const {
  const Int64 n = static_cast<Int64>((*FStorage).size());
  const Int64 lo = KeyLowerBound(C.GetKeyBuffer(), C.KeyFieldCount);
  const Int64 hi = KeyUpperBound(C.GetKeyBuffer(), C.KeyFieldCount);
  // For keys 3, 5, 5, 8 and the value 5: equal gives [1, 3), less [0, 1), less or equal [0, 3),
  // greater [3, 4) and greater or equal [1, 4). Other operators do not narrow the range.
  switch (C.Operator) {
    case scoEqual: Lo = lo; Hi = hi; break;
    case scoLess: Lo = 0; Hi = lo; break;
    case scoLessOrEqual: Lo = 0; Hi = hi; break;
    case scoGreater: Lo = hi; Hi = n; break;
    case scoGreaterOrEqual: Lo = lo; Hi = n; break;
    default: Lo = 0; Hi = n; break;
  }
}

// Buffer is input as well as output: away from the edges it must hold the current record, whose
// key and ID locate the starting position. It is passed to ReadRecord only once a neighbour is
// found, so at either edge it keeps its content.
Integer TABSSortedRecordIndex::GetRecord(Cardinal, TABSNavigationState& State, Byte* Buffer,
                                         TABSIndexPositionCache*, Integer) {
  if (State.Mode == grmCurrent) throw EABSException(20053, "Invalid get record mode for index: grmCurrent");
  if (FDef->RootPageNo == -1) throw EABSException(20123, "Invalid page number");
  const Int64 n = static_cast<Int64>((*FStorage).size());
  Int64 pos;
  if (State.AtBeginning) {
    pos = 0;
  } else if (State.AtEnd) {
    pos = n - 1;
  } else {
    // Where the current record stands (or would stand, when it is gone).
    const Int64 p = LowerBound(Buffer, State.RecordID);
    const bool exact = p < n && (*FStorage)[static_cast<size_t>(p)].ID == State.RecordID;
    // If the current record is gone, p already is its successor, and p + 1 would skip one. Going
    // back, p - 1 is right in both cases.
    pos = State.Mode == grmNext ? (exact ? p + 1 : p) : p - 1;
  }
  if (pos < 0) {
    State.AtBeginning = true;
    State.AtEnd = false;
    return grBOF;
  }
  if (pos >= n) {
    State.AtEnd = true;
    State.AtBeginning = false;
    return grEOF;
  }
  const TABSRecordID id = (*FStorage)[static_cast<size_t>(pos)].ID;
  // The record comes from the table, not from the entry's copy, and State moves only once the read
  // has succeeded.
  if (!Table().ReadRecord(id, Buffer)) return grError;
  State.RecordID = id;
  State.AtBeginning = State.AtEnd = false;
  return grOK;
}

// Record numbers count from 1, so the first entry gives 1.
Int64 TABSSortedRecordIndex::GetRecordNo(Cardinal, const TABSRecordID& ID, const Byte* Record) {
  const Int64 p = FindExact(Record, ID);
  return p < 0 ? -1 : p + 1;
}

bool TABSSortedRecordIndex::FindRecord(Cardinal, const TABSRecordID& ID, const Byte* Record) {
  return FindExact(Record, ID) >= 0;
}

TABSRecordID TABSSortedRecordIndex::GetRecordIDByRecordNo(Cardinal, Int64 RecNo) {
  if ((*FStorage).empty()) throw EABSException(20074, "Cannot retreive record from empty index");
  if (RecNo > static_cast<Int64>((*FStorage).size()))
    throw EABSException(20075, "Cannot set RecNo greater than RecordCount");
  // Numbers below 1 are taken as 1, giving the first entry.
  return (*FStorage)[static_cast<size_t>(std::max<Int64>(RecNo, 1) - 1)].ID;
}

// Keeps the first included record of each group equal over KeyColumns; equal keys are adjacent, so
// comparing with the last kept entry is enough. Excluded records never become that entry: in A
// (excluded), A, A, B the second A and B remain.
void TABSSortedRecordIndex::DistinctFilter(Cardinal, TABSRecordBitmap* Bitmap, Integer KeyColumns) {
  if (Bitmap == nullptr) throw EABSException(20076, "Pointer is nil");
  const TEntry* last = nullptr;
  for (const TEntry& e : (*FStorage)) {
    // The bitmap is addressed by the table's record number, not by the position in this index.
    const Int64 pos = Table().RecordIDToRecordNo(e.ID);
    if (!Bitmap->IsIncluded(pos)) continue;
    if (last != nullptr && FKey.Compare(e.Record.data(), last->Record.data(), KeyColumns) == 0)
      Bitmap->Exclude(pos);
    else
      last = &e;
  }
}

std::unique_ptr<TABSIndexScanState> TABSSortedRecordIndex::CreateScanState() {
  return std::make_unique<TSortedScanState>();
}

// The first call on a state works out the range and gives its first entry; later calls move one
// entry on and no longer look at Start, End or Forward.
bool TABSSortedRecordIndex::ScanStep(Cardinal, bool First, TABSIndexScanState* State, TABSRecordID& ID,
                                     const TABSRecordID& CurrentID, const Byte* CurrentRecord,
                                     const TABSScanSearchCondition* Start, const TABSScanSearchCondition* End,
                                     bool Forward) {
  if (State == nullptr) throw EABSException(20077, "Pointer is nil");
  if (First && State->Started) throw EABSException(20078, "Index error: invalid params");
  auto* st = static_cast<TSortedScanState*>(State);
  const Int64 n = static_cast<Int64>((*FStorage).size());
  if (!State->Started) {
    Int64 lo = 0, hi = n;
    Int64 begin = Forward ? 0 : n - 1;
    if (Start != nullptr) {
      RangeOf(*Start, lo, hi);
      begin = Forward ? lo : hi - 1;
    }
    // Start is the side the scan begins on. For keys 3, 5, 5, 8, a forward scan from "at least 5"
    // to "less than 8" covers positions 1 to 2; backward, Start is "less than 8" and End "at least
    // 5", giving 2 down to 1.
    Int64 endPos = Forward ? n - 1 : 0;
    if (End != nullptr) {
      RangeOf(*End, lo, hi);
      endPos = Forward ? hi - 1 : lo;
    }
    if (!First && CurrentRecord != nullptr) {
      // Continue after the current record, or at the range's beginning when
      // the record lies before it in the scan direction.
      const Int64 p = LowerBound(CurrentRecord, CurrentID);
      const bool exact = p < n && (*FStorage)[static_cast<size_t>(p)].ID == CurrentID;
      if (Forward)
        begin = std::max(begin, exact ? p + 1 : p);
      else
        begin = std::min(begin, p - 1);
    }
    st->Pos = begin;
    st->EndPos = endPos;
    State->Started = true;
    State->Direction = Forward ? 1 : -1;
  } else {
    st->Pos += State->Direction;
  }
  const bool inside = State->Direction > 0 ? st->Pos <= st->EndPos && st->Pos < n
                                           : st->Pos >= st->EndPos && st->Pos >= 0;
  if (!inside || st->Pos < 0 || st->Pos >= n) return false;
  ID = (*FStorage)[static_cast<size_t>(st->Pos)].ID;
  return true;
}

// Counts the entries in the overlap of both conditions, exactly rather than as an estimate. "At
// least 5" as [1, 4) and "less than 8" as [0, 3) overlap in [1, 3), so 2 entries. The same pointer
// given twice is evaluated once.
Int64 TABSSortedRecordIndex::EstimateRange(Cardinal, const TABSScanSearchCondition* Low,
                                           const TABSScanSearchCondition* High) {
  if (FDef->RootPageNo == -1) throw EABSException(20125, "Invalid page number");
  Int64 lo = 0, hi = static_cast<Int64>((*FStorage).size());
  Int64 a, b;
  if (Low != nullptr) {
    RangeOf(*Low, a, b);
    lo = std::max(lo, a);
    hi = std::min(hi, b);
  }
  if (High != nullptr && High != Low) {
    RangeOf(*High, a, b);
    lo = std::max(lo, a);
    hi = std::min(hi, b);
  }
  // Conditions that exclude each other leave hi below lo, which counts as 0.
  return std::max<Int64>(0, hi - lo);
}

bool TABSSortedRecordIndex::IsUniqueForInsert(Cardinal, const Byte* Record) {
  if (FDef->RootPageNo == -1) throw EABSException(20126, "Invalid page number");
  return KeyLowerBound(Record, -1) == KeyUpperBound(Record, -1);
}

bool TABSSortedRecordIndex::IsUniqueForUpdate(Cardinal SessionID, const Byte* OldRecord, const Byte* NewRecord,
                                              const TABSRecordID& ID) {
  // An unchanged key must be answered first, because the search below would find the record's own
  // entry and report a duplicate.
  if (FKey.Compare(OldRecord, NewRecord) == 0) return true;
  // The record's own entry still carries its old key, so any entry with
  // the new key belongs to another record.
  (void)ID;
  return IsUniqueForInsert(SessionID, NewRecord);
}

// The whole record buffer is copied, since FKey compares keys in their place within a record.
// Inserting at LowerBound keeps the order without a new sort.
void TABSSortedRecordIndex::InsertKey(Cardinal, const Byte* Record, const TABSRecordID& ID) {
  if (FDef->RootPageNo == -1) throw EABSException(20127, "Invalid page number");
  const size_t size = static_cast<size_t>(Table().GetFieldManager().FieldDefs.GetRecordBufferSize());
  const Int64 p = LowerBound(Record, ID);
  (*FStorage).insert((*FStorage).begin() + p, TEntry{ID, std::vector<Byte>(Record, Record + size)});
}

void TABSSortedRecordIndex::DeleteKey(Cardinal, const Byte* Record, const TABSRecordID& ID) {
  const Int64 p = FindExact(Record, ID);
  if (p < 0) throw EABSException(20027, "Index error: cannot delete entry. Entry not found");
  (*FStorage).erase((*FStorage).begin() + p);
}

void TABSSortedRecordIndex::UpdateKey(Cardinal SessionID, const Byte* OldRecord, const Byte* NewRecord,
                                      const TABSRecordID& ID) {
  // With an equal key the entry keeps its old copy, even if other fields changed; GetRecord does
  // not take its data from there.
  if (FKey.Compare(OldRecord, NewRecord) == 0) return;
  const Int64 p = FindExact(OldRecord, ID);
  if (p < 0) throw EABSException(20250, "Index error: cannot delete entry. Entry not found");
  (*FStorage).erase((*FStorage).begin() + p);
  // The new position is searched after the erase, which shifts the later entries down by one.
  InsertKey(SessionID, NewRecord, ID);
}

// Computed from the key columns, not from the memory an entry takes here: columns of 4 and 20
// bytes add 5 and 21 to RecordIDSize.
Integer TABSSortedRecordIndex::GetEntrySize() const {
  Integer size = RecordIDSize;
  for (const TABSRecordKeyColumn& c : FKey.Columns) size += 1 + c.Size;
  return size;
}
