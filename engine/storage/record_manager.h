#pragma once
// TABSBaseRecordManager: the engine object that stores, counts and
// positions the records of one table. Each engine (disk, temporary,
// in-memory) supplies its own; the abstract table data reaches records only
// through it.
//
// Not thread-safe: called by its table data under the database's lock.
// Invariant: the change counter grows with every insert, update and delete,
// so that a record bitmap or a temporary index built for one value is
// known to be outdated once it differs.

#include <functional>

#include "engine/foundation/record_id.h"
#include "platform/rtl/types.h"

// Where a navigation starts and what it found: Mode grmCurrent / grmNext /
// grmPrior from RecordID, or from before the first (AtBeginning) or after
// the last record (AtEnd). A found record becomes RecordID and clears both
// flags.
struct TABSNavigationState {
  Integer Mode = grmNext;
  TABSRecordID RecordID;
  bool AtBeginning = true;
  bool AtEnd = false;
};

class TABSBaseRecordManager {
 public:
  TABSBaseRecordManager() = default;
  TABSBaseRecordManager(const TABSBaseRecordManager&) = delete;
  TABSBaseRecordManager& operator=(const TABSBaseRecordManager&) = delete;
  virtual ~TABSBaseRecordManager() = default;

  virtual void Empty() = 0;                                                    // 0
  virtual TABSRecordID InsertRecord(const Byte* Record) = 0;                   // 1
  virtual bool UpdateRecord(const TABSRecordID& ID, const Byte* Record) = 0;   // 2
  virtual bool DeleteRecord(const TABSRecordID& ID) = 0;                       // 3
  // grOK with the record copied to Buffer, grBOF, grEOF or grError (the
  // current record is gone).
  virtual Integer GetRecord(TABSNavigationState& State, Byte* Buffer) = 0;     // 4
  // Physical order: negative, 0 or positive.
  virtual Integer CompareRecordIDs(const TABSRecordID& A, const TABSRecordID& B) const = 0;  // 5
  // A number that grows with the physical order; -1 for an unknown ID.
  virtual Int64 GetApproxRecordNo(const TABSRecordID& ID) = 0;                 // 6
  // Reads the records in physical order from where State stands (its
  // edge, or the record after / before RecordID as Mode says) into Buffer,
  // giving each to Visit until Visit returns true: then State holds that
  // record (its bytes in Buffer) and the result is true; false once no
  // record is left. Visit may change the table: the walk goes on after the
  // record it was given as GetRecord would.
  using TRecordVisitor = std::function<bool(const TABSRecordID&)>;
  virtual bool WalkRecords(TABSNavigationState& State, Byte* Buffer, const TRecordVisitor& Visit);

  Int64 GetRecordCount() const { return RecordCount; }
  Integer GetChangeCounter() const { return ChangeCounter; }

 protected:
  Int64 RecordCount = 0;
  Integer ChangeCounter = 0;
};

inline bool TABSBaseRecordManager::WalkRecords(TABSNavigationState& State, Byte* Buffer,
                                               const TRecordVisitor& Visit) {
  while (GetRecord(State, Buffer) == grOK)
    if (Visit(State.RecordID)) return true;
  return false;
}
