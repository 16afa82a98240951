#pragma once
// `TABSDiskRecordManager`: the records of one disk table, in fixed-size
// slots of record pages (type 10) listed in the table's record page index
// with the number of records on each. It inserts, updates, deletes and
// navigates records in physical order (page number, then slot), keeps the
// record count and the change counter, and converts between the record
// buffer and the stored record.
//
// Thread-safety: none; the disk table data holds the database's critical
// section around every call. Every operation works for one session: its
// page changes stay private until that session commits.
// Invariants: (1) every page taken is given back on every path, but for
// the one record page reads keep pinned for the next read (see ReadPage);
// (2) the
// index lists exactly the table's record pages that hold records, each with
// its record count; (3) RecordCount is the sum of those counts as this
// session last saw them.
//
// The operations of the shared record manager interface work for the
// session in SessionID, which the table data sets before each call.

#include <vector>

#include "engine/foundation/field_def.h"
#include "engine/storage/btree_page_index.h"
#include "engine/storage/disk/record_page.h"
#include "engine/storage/record_manager.h"
#include "platform/rtl/stream.h"

constexpr Word RecordPageType = 10;

// Navigation: where it starts and what it found (see GetRecord).
struct TABSDiskNavigation {
  Integer Direction = 1;  // 0 current, 1 next, 2 prior
  bool First = false;
  bool Last = false;
  TABSRecordID RecordId;
  Byte* Buffer = nullptr;  // the record buffer to fill; may be nil
  Integer Result = 0;      // 0 found, 1 beginning reached, 2 end reached, 3 not found
};

class TABSDiskRecordManager : public TABSBaseRecordManager {
 public:
  // PageManager and FieldDefs must outlive the manager.
  TABSDiskRecordManager(TABSPageManager& PageManager, const TABSFieldDefs& FieldDefs, Integer TableObjectID);
  TABSDiskRecordManager(const TABSDiskRecordManager&) = delete;
  TABSDiskRecordManager& operator=(const TABSDiskRecordManager&) = delete;

  // RecordsPerPage from the stored record size (20174 when a record does
  // not fit a page).
  void SetUp();
  // The page index's root page (table creation, system session).
  void CreatePageIndex();

  void Empty(Cardinal SessionID);
  // Frees every record page and the page index itself, root included (the
  // table is being deleted).
  void Drop(Cardinal SessionID);
  void InsertRecord(Cardinal SessionID, const Byte* Buffer, TABSRecordID& RecordId);
  bool UpdateRecord(Cardinal SessionID, const Byte* Buffer, const TABSRecordID& RecordId);
  bool DeleteRecord(Cardinal SessionID, const TABSRecordID& RecordId);
  void GetRecord(Cardinal SessionID, TABSDiskNavigation& Navigation);
  // 1, -1 or 0 by page number, then slot.
  static Integer CompareRecordIds(const TABSRecordID& A, const TABSRecordID& B);
  // Reads the record into Buffer (record-buffer form); false when gone.
  bool ReadRecord(Cardinal SessionID, const TABSRecordID& RecordId, Byte* Buffer);
  // 1-based physical record numbers.
  void SetRecNo(Cardinal SessionID, TABSRecordID& RecordId, Int64 RecNo);
  Int64 GetRecNo(Cardinal SessionID, const TABSRecordID& RecordId);
  // The last listed record page; -1 when there is none.
  Integer GetLastPageNo(Cardinal SessionID);

  // Counters-file part: u32 ChangeCounter, u32 RecordCount (low 32 bits).
  void SaveCounters(TStream& Stream) const;
  void LoadCounters(TStream& Stream);
  // Metadata part: the page index root.
  void SavePageIndexState(TStream& Stream) const;
  void LoadPageIndexState(TStream& Stream);

  // The shared interface, for session SessionID.
  void Empty() override { Empty(SessionID); }
  TABSRecordID InsertRecord(const Byte* Record) override;
  bool UpdateRecord(const TABSRecordID& ID, const Byte* Record) override { return UpdateRecord(SessionID, Record, ID); }
  bool DeleteRecord(const TABSRecordID& ID) override { return DeleteRecord(SessionID, ID); }
  Integer GetRecord(TABSNavigationState& State, Byte* Buffer) override;
  Integer CompareRecordIDs(const TABSRecordID& A, const TABSRecordID& B) const override {
    return CompareRecordIds(A, B);
  }
  Int64 GetApproxRecordNo(const TABSRecordID& ID) override;
  // A page at a time: each record page is taken once and its slots read
  // from a copy, so that Visit may do what it likes with the table.
  bool WalkRecords(TABSNavigationState& State, Byte* Buffer, const TRecordVisitor& Visit) override;
  Cardinal SessionID = 0;

  Integer GetRecordSize() const { return FRecordSize; }
  Integer GetRecordsPerPage() const { return FRecordsPerPage; }
  using TABSBaseRecordManager::RecordCount;
  using TABSBaseRecordManager::ChangeCounter;
  // Pages are accepted without the owner and type checks (the free-space
  // flag is set, or the file is of a format older than 2.99).
  bool SkipPageValidation = false;
  TABSBTreeRecordPageIndex& GetPageIndex() { return FPageIndex; }
  // Gives back the page reads keep pinned (a cursor closes).
  void ReleasePinnedPage() { FReadPin.Release(); }

 private:
  void MemoryToStored(const Byte* Memory, Byte* Stored) const;
  void StoredToMemory(const Byte* Stored, Byte* Memory) const;
  // The page when it is a record page of this table, else nil (given back).
  TABSPage* GetValidPage(Cardinal SessionID, Integer PageNo);
  // The record page a read looks at: the pinned one when it is PageNo for
  // the session, else GetValidPage's, pinned in its place (not given back
  // by the caller). A walk's reads are Scanned (see PutScannedPage).
  TABSPage* ReadPage(Cardinal SessionID, Integer PageNo, bool Scanned);
  // Reads slot RecordId of a taken page into Buffer (when given; else only
  // whether the slot holds a record).
  bool ReadSlot(const TABSSmallRecordPage& Page, const TABSRecordID& RecordId, Byte* Buffer);
  // First or last record on a valid listed page, starting at PageNo and
  // moving through the index; false when none is left.
  bool EdgeFrom(Cardinal SessionID, Integer PageNo, bool Forward, TABSDiskNavigation& Navigation);
  // The listed page after / before PageNo in the walk's direction (PageNo
  // itself may have left the list meanwhile); false when none.
  bool NeighbourPage(Cardinal SessionID, Integer PageNo, bool Forward, Integer& Result);
  // Copies a listed page's used-slot bitmap and slots into FWalkCopy, after
  // the checks EdgeFrom makes; false for a page skipped as invalid.
  bool CopyListedPage(Integer PageNo);
  // Frees every listed record page; the index still lists them.
  void RemoveRecordPages(Cardinal SessionID);

  TABSPageManager& FPageManager;
  const TABSFieldDefs& FFieldDefs;
  Integer FTableObjectID;
  TABSBTreeRecordPageIndex FPageIndex;
  Integer FRecordSize = 0;
  Integer FMemoryRecordSize = 0;  // the record buffer's size, known once set up
  Integer FRecordsPerPage = 0;
  std::vector<Byte> FConversionBuffer;
  std::vector<Byte> FWalkCopy;
  // Consecutive reads of records on one page, by a step through the table
  // or by record id, take the page once.
  TABSPagePin FReadPin;
  // The page inserts put rows on, kept taken from one insert to the next
  // while it is the session's own change (TABSPageManager::TakeHeld).
  TABSPagePin FInsertPin;
  // Stretches of a stored record that lie in the record buffer as they
  // stand (the null bitmap and the fields after it, up to a field whose
  // buffer is larger than what is stored of it), and the stretches of the
  // buffer that no stored byte fills: made once set up.
  struct TStretch {
    Integer MemoryOffset, StoredOffset, Size;
  };
  std::vector<TStretch> FCopied, FCleared;
};
