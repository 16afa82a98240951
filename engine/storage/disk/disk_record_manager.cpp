/*
 * Stores a table's rows as fixed-size records in slots of record pages and finds them again by
 * record ID, by row number or by walking the pages in stored order. A page index beside them lists
 * the table's pages with the number of records on each: inserts ask it for a page with room, walks
 * take their page order from it, and row numbers are worked out from its counts. Inserts and
 * deletes therefore change the page and the index together, and the walks compare the two to
 * detect damage. Rows pass between the memory layout and the stored one by byte stretches that
 * SetUp prepares, so SetUp must run before a row is read or written. The counters and the index's
 * root are saved and loaded apart from the pages, through streams.
 */
#include "engine/storage/disk/disk_record_manager.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/own_error_codes.h"
#include "engine/storage/page.h"

using engine_foundation::LoadLE;
using engine_foundation::StoreLE;

namespace {

// A page taken from the page manager, given back on every path; a page a
// walk over the table in stored order takes is given back as scanned.
class TTakenPage {
 public:
  TTakenPage(TABSPageManager& Manager, TABSPage* Page, bool Scanned = false)
      : FManager(Manager), FPage(Page), FScanned(Scanned) {}
  // Runs on early returns and exceptions too. A null page, as GetValidPage may return, leaves
  // nothing to give back.
  ~TTakenPage() {
    if (FPage && FScanned)
      FManager.PutScannedPage(FPage);
    else if (FPage)
      FManager.PutPage(FPage);
  }
  // A copy would give the same page back a second time.
  TTakenPage(const TTakenPage&) = delete;
  TTakenPage& operator=(const TTakenPage&) = delete;
  TABSPage* Get() const { return FPage; }
  TABSPage* operator->() const { return FPage; }
  explicit operator bool() const { return FPage != nullptr; }

 private:
  TABSPageManager& FManager;
  TABSPage* FPage;
  bool FScanned;
};

}  // namespace

TABSDiskRecordManager::TABSDiskRecordManager(TABSPageManager& PageManager, const TABSFieldDefs& FieldDefs,
                                             Integer TableObjectID)
    : FPageManager(PageManager), FFieldDefs(FieldDefs), FTableObjectID(TableObjectID), FPageIndex(PageManager) {}

// Works out the record sizes, the slots per page and the stretches the two conversions copy. It
// starts the stretch lists afresh, so it may run again after the field definitions change.
void TABSDiskRecordManager::SetUp() {
  FRecordSize = FFieldDefs.GetStoredRecordSize();
  FMemoryRecordSize = FFieldDefs.GetRecordBufferSize();
  FRecordsPerPage = RecordsPerPageFor(FPageManager.PageDataSize, FRecordSize);
  // Zero slots means that not even one record fits beside the page's slot bitmap.
  if (FRecordsPerPage <= 0)
    throw EABSException(20174,
                        "Cannot create table. Record is too large to fit in current database page. Please increase "
                        "page size of database file or decrease record size");
  FPageIndex.RecordsPerPage = FRecordsPerPage;
  FConversionBuffer.assign(static_cast<size_t>(FRecordSize), 0);
  // The first stretch is the null bitmap, which starts both layouts. Fields that follow without a
  // gap in both are joined to it: with a 1-byte bitmap and a 4-byte field at offset 1 in both, one
  // copy of 5 bytes does for the two.
  FCopied.assign(1, {0, 0, FFieldDefs.GetNullBitmapSize()});
  FCleared.clear();
  for (Integer i = 0; i < FFieldDefs.GetCount(); ++i) {
    const TABSFieldDef& f = *FFieldDefs.GetFieldDef(i);
    TStretch& last = FCopied.back();
    // Both offsets must continue the stretch. After a field that takes 21 bytes in memory and 20
    // stored, the next field lies one byte further on in memory only, so a new stretch starts.
    if (last.MemoryOffset + last.Size == f.BufferOffset && last.StoredOffset + last.Size == f.StoredOffset)
      last.Size += f.StoredSize;
    else
      FCopied.push_back({f.BufferOffset, f.StoredOffset, f.StoredSize});
    // The memory bytes that have no stored counterpart, such as the last of 21 when 20 are stored.
    // StoredToMemory clears them, or they would keep what the buffer held before.
    if (f.BufferDataSize > f.StoredSize)
      FCleared.push_back({f.BufferOffset + f.StoredSize, 0, f.BufferDataSize - f.StoredSize});
  }
}

void TABSDiskRecordManager::CreatePageIndex() { FPageIndex.Create(SystemSessionID); }

// The whole record is cleared first because FConversionBuffer is reused: bytes no stretch covers
// would otherwise carry over from the row converted before.
void TABSDiskRecordManager::MemoryToStored(const Byte* Memory, Byte* Stored) const {
  // The null bitmap and each field's stored bytes, in the runs they make.
  std::memset(Stored, 0, static_cast<size_t>(FRecordSize));
  for (const TStretch& s : FCopied)
    std::memcpy(Stored + s.StoredOffset, Memory + s.MemoryOffset, static_cast<size_t>(s.Size));
}

void TABSDiskRecordManager::StoredToMemory(const Byte* Stored, Byte* Memory) const {
  for (const TStretch& s : FCleared) std::memset(Memory + s.MemoryOffset, 0, static_cast<size_t>(s.Size));
  for (const TStretch& s : FCopied)
    std::memcpy(Memory + s.MemoryOffset, Stored + s.StoredOffset, static_cast<size_t>(s.Size));
}

// Takes a page and checks by its header that it is a record page of this table; the caller gives
// it back. Null means the page failed the check and has already been given back. With
// SkipPageValidation the page is returned unchecked.
TABSPage* TABSDiskRecordManager::GetValidPage(Cardinal SessionID, Integer PageNo) {
  TABSPage* page = FPageManager.GetPage(SessionID, PageNo, AnyPageType);
  if (SkipPageValidation) return page;
  if (page->GetWriteCounter() <= WriteCounterWrap && page->GetPageType() == RecordPageType &&
      page->GetOwnerId() == FTableObjectID)
    return page;
  FPageManager.PutPage(page);
  return nullptr;
}

// Like GetValidPage, but the page stays held by FReadPin, so repeated reads of one page need not
// fetch it again and callers must not put it back. They finish with one page before asking for the
// next.
TABSPage* TABSDiskRecordManager::ReadPage(Cardinal SessionID, Integer PageNo, bool Scanned) {
  if (TABSPage* pinned = FPageManager.PinnedPage(FReadPin, SessionID, PageNo, Scanned)) return pinned;
  TABSPage* page = GetValidPage(SessionID, PageNo);
  if (page != nullptr) FPageManager.Pin(FReadPin, page, SessionID, Scanned);
  return page;
}

bool TABSDiskRecordManager::ReadSlot(const TABSSmallRecordPage& Page, const TABSRecordID& RecordId, Byte* Buffer) {
  // Without a buffer the caller only wants to know whether the record exists.
  if (!Buffer) return Page.IsSlotUsed(RecordId.SlotNo);
  const Byte* stored = Page.RecordData(RecordId);
  if (stored == nullptr) return false;
  StoredToMemory(stored, Buffer);
  return true;
}

// Leaves the page index as it is, since the loop still reads its list while the pages go. The
// callers empty or drop the index afterwards.
void TABSDiskRecordManager::RemoveRecordPages(Cardinal SessionID) {
  Integer pageNo;
  bool more = FPageIndex.FirstPage(SessionID, pageNo);
  while (more) {
    FPageManager.RemovePage(SessionID, pageNo);
    more = FPageIndex.NextPage(SessionID, pageNo, pageNo);
  }
}

void TABSDiskRecordManager::Empty(Cardinal SessionID) {
  // The pins may hold pages about to be removed, so they are let go first.
  FReadPin.Release();
  FInsertPin.Release();
  if (FPageIndex.GetRoot() >= 0) {
    RemoveRecordPages(SessionID);
    FPageIndex.Empty(SessionID);
  }
  // The table stays in use with both counters starting again at zero; Drop resets only the row
  // count.
  RecordCount = 0;
  ChangeCounter = 0;
}

void TABSDiskRecordManager::Drop(Cardinal SessionID) {
  FReadPin.Release();
  FInsertPin.Release();
  if (FPageIndex.GetRoot() >= 0) {
    RemoveRecordPages(SessionID);
    FPageIndex.Drop(SessionID);
  }
  RecordCount = 0;
}

// Puts the row on a page with a free slot, or on a new page when the index knows of none. The
// usage count and the table's counters change only after the record is on the page.
void TABSDiskRecordManager::InsertRecord(Cardinal SessionID, const Byte* Buffer, TABSRecordID& RecordId) {
  Integer pageNo = -1;
  TABSPage* raw = nullptr;
  // Rows go to one page until it is full: it stays taken between inserts
  // once it is among the session's changes.
  if (FPageIndex.FindPageWithRoom(SessionID, 1, pageNo)) {
    raw = FPageManager.TakeHeld(FInsertPin, SessionID, pageNo);
    if (raw == nullptr) raw = FPageManager.GetPage(SessionID, pageNo, RecordPageType);
  } else {
    raw = FPageManager.AddPage(SessionID, RecordPageType);
    // Without the owner, GetValidPage would reject the new page on the next read.
    raw->SetOwnerId(FTableObjectID);
  }
  // Hands the page back to FInsertPin on every way out, exceptions included.
  struct THeld {
    TABSPageManager& Manager;
    TABSPagePin& Pin;
    TABSPage* Page;
    Cardinal SessionID;
    ~THeld() { Manager.PutHeld(Pin, Page, SessionID, true); }
  } page{FPageManager, FInsertPin, raw, SessionID};
  MemoryToStored(Buffer, FConversionBuffer.data());
  TABSSmallRecordPage(raw, FRecordSize, FRecordsPerPage).AddRecord(FConversionBuffer.data(), RecordId);
  // The index must count exactly what the page holds: EdgeFrom and CopyListedPage treat a
  // difference as a corrupted page.
  FPageIndex.AddUsage(SessionID, 1, raw->PageNo);
  ++RecordCount;
  ++ChangeCounter;
}

// The record keeps its slot and so its ID, which is why neither the page index nor RecordCount
// changes. Returns false if the page is not this table's or the page refuses the update.
bool TABSDiskRecordManager::UpdateRecord(Cardinal SessionID, const Byte* Buffer, const TABSRecordID& RecordId) {
  TTakenPage page(FPageManager, GetValidPage(SessionID, RecordId.PageNo));
  if (!page) return false;
  MemoryToStored(Buffer, FConversionBuffer.data());
  if (!TABSSmallRecordPage(page.Get(), FRecordSize, FRecordsPerPage).UpdateRecord(FConversionBuffer.data(), RecordId))
    return false;
  ++ChangeCounter;
  return true;
}

// Frees the slot, then lowers the page's count in the index, and gives up the page itself once its
// last record is gone. Walks standing on such a page go on through NeighbourPage.
bool TABSDiskRecordManager::DeleteRecord(Cardinal SessionID, const TABSRecordID& RecordId) {
  TTakenPage page(FPageManager, GetValidPage(SessionID, RecordId.PageNo));
  if (!page) return false;
  TABSSmallRecordPage rp(page.Get(), FRecordSize, FRecordsPerPage);
  if (!rp.DeleteRecord(RecordId)) return false;
  FPageIndex.RemoveUsage(SessionID, 1, page->PageNo);
  if (rp.RecordCountOnPage() == 0) FPageManager.RemovePage(SessionID, page->PageNo);
  --RecordCount;
  ++ChangeCounter;
  return true;
}

bool TABSDiskRecordManager::ReadRecord(Cardinal SessionID, const TABSRecordID& RecordId, Byte* Buffer) {
  if (RecordId.PageNo < 0) return false;
  TABSPage* page = ReadPage(SessionID, RecordId.PageNo, false);
  if (page == nullptr) return false;
  // The slots SetUp counted fit the data of every page of the manager: the
  // slot is read without a page interpreter made for each record (every
  // candidate of a walk through an index comes here).
  const Byte* stored =
      TABSSmallRecordPage::UsedSlotData(page->GetPageData(), FRecordSize, FRecordsPerPage, RecordId.SlotNo);
  if (stored == nullptr) return false;
  if (Buffer != nullptr) StoredToMemory(stored, Buffer);
  return true;
}

// Orders IDs by page, then by slot. Page numbers are compared unsigned, so a page number of -1
// becomes the largest value and sorts after all real pages.
Integer TABSDiskRecordManager::CompareRecordIds(const TABSRecordID& A, const TABSRecordID& B) {
  const Cardinal a = static_cast<Cardinal>(A.PageNo), b = static_cast<Cardinal>(B.PageNo);
  if (a != b) return a > b ? 1 : -1;
  if (A.SlotNo != B.SlotNo) return A.SlotNo > B.SlotNo ? 1 : -1;
  return 0;
}

// Finds the first record (the last, going backward) at or beyond PageNo, passing over pages
// without records. Navigation.RecordId changes only when a record is found; false means the index
// has no further page.
bool TABSDiskRecordManager::EdgeFrom(Cardinal SessionID, Integer PageNo, bool Forward,
                                     TABSDiskNavigation& Navigation) {
  bool more = true;
  // Every page the index lists is one of this table's record pages holding
  // as many records as the index says: anything else is a damaged file,
  // whose rows would otherwise go missing or come twice without a word.
  while (more) {
    TABSPage* page = ReadPage(SessionID, PageNo, true);
    if (!page && !SkipPageValidation)
      throw EABSException(abs_error::kRecordPageCorrupted, "Record page %d is corrupted", {PageNo});
    if (page) {
      TABSSmallRecordPage rp(page, FRecordSize, FRecordsPerPage);
      if (!SkipPageValidation && rp.RecordCountOnPage() != FPageIndex.GetUsage(SessionID, PageNo))
        throw EABSException(abs_error::kRecordPageCorrupted, "Record page %d is corrupted", {PageNo});
      if (rp.RecordCountOnPage() > 0) {
        TABSRecordID id;
        if (Forward)
          rp.First(id);
        else
          rp.Last(id);
        if (Navigation.Buffer && !ReadSlot(rp, id, Navigation.Buffer))
          throw EABSException(Forward ? 20146 : 20148, "Record not found");
        Navigation.RecordId = id;
        return true;
      }
    }
    more = Forward ? FPageIndex.NextPage(SessionID, PageNo, PageNo) : FPageIndex.PriorPage(SessionID, PageNo, PageNo);
  }
  return false;
}

// Sets Navigation.Result: 0 for a record found, 1 for a step back past the first record, 2 for a
// step past the last or an empty table, 3 when the record or page asked for is not there. First
// and Last go before Direction, where 0 rereads the current record, 1 steps forward and other
// values step back.
void TABSDiskRecordManager::GetRecord(Cardinal SessionID, TABSDiskNavigation& Navigation) {
  if (RecordCount == 0 || FPageIndex.GetRoot() < 0) {
    Navigation.Result = 2;
    return;
  }
  Integer pageNo;
  if (Navigation.First || Navigation.Last) {
    const bool forward = Navigation.First;
    const bool listed = forward ? FPageIndex.FirstPage(SessionID, pageNo) : FPageIndex.LastPage(SessionID, pageNo);
    if (listed && EdgeFrom(SessionID, pageNo, forward, Navigation)) {
      Navigation.Result = 0;
      // The position is now a real record, so the next call steps from it instead of starting at
      // the edge again.
      Navigation.First = Navigation.Last = false;
    } else {
      Navigation.Result = 3;
    }
    return;
  }
  const TABSRecordID current = Navigation.RecordId;
  if (Navigation.Direction == 0) {
    Navigation.Result = ReadRecord(SessionID, current, Navigation.Buffer) ? 0 : 3;
    return;
  }
  const bool forward = Navigation.Direction == 1;
  TABSPage* page = current.PageNo >= 0 ? ReadPage(SessionID, current.PageNo, true) : nullptr;
  if (!page) {
    Navigation.Result = 3;
    return;
  }
  TABSSmallRecordPage rp(page, FRecordSize, FRecordsPerPage);
  TABSRecordID id = current;
  // The neighbour is sought on the same page first; only when that page has no more records in
  // this direction is the index asked for another.
  if (forward ? rp.Next(id) : rp.Prior(id)) {
    if (Navigation.Buffer && !ReadSlot(rp, id, Navigation.Buffer))
      throw EABSException(forward ? 20145 : 20147, "Record not found");
    Navigation.RecordId = id;
    Navigation.Result = 0;
    return;
  }
  if (NeighbourPage(SessionID, current.PageNo, forward, pageNo) && EdgeFrom(SessionID, pageNo, forward, Navigation)) {
    Navigation.Result = 0;
    return;
  }
  Navigation.Result = forward ? 2 : 1;
}

// PageNo is passed by value, so a caller may give the same variable as Result.
bool TABSDiskRecordManager::NeighbourPage(Cardinal SessionID, Integer PageNo, bool Forward, Integer& Result) {
  // The page may have lost its last record (and its index entry)
  // meanwhile: the neighbour is then found from the index's order.
  if (FPageIndex.GetUsage(SessionID, PageNo) >= 0)
    return Forward ? FPageIndex.NextPage(SessionID, PageNo, Result) : FPageIndex.PriorPage(SessionID, PageNo, Result);
  // The page has no record after the current one either way, so the walk
  // goes on strictly beyond it.
  bool more = Forward ? FPageIndex.FirstPage(SessionID, Result) : FPageIndex.LastPage(SessionID, Result);
  // Relies on the index listing pages in ascending order. If it lists 5 and 12 and page 9 has
  // gone, a forward walk from 9 passes 5 and stops at 12, and a backward one passes 12 and stops
  // at 5.
  while (more && (Forward ? Result <= PageNo : Result >= PageNo))
    more = Forward ? FPageIndex.NextPage(SessionID, Result, Result) : FPageIndex.PriorPage(SessionID, Result, Result);
  return more;
}

// Copies the page's slot bitmap and all its record slots to FWalkCopy and gives the page back on
// return. The walk then reads the copy, so no page is held while a visitor runs and the visitor's
// own reads or changes cannot move the bytes under it.
bool TABSDiskRecordManager::CopyListedPage(Integer PageNo) {
  TTakenPage page(FPageManager, GetValidPage(SessionID, PageNo), true);
  if (!page && !SkipPageValidation)
    throw EABSException(abs_error::kRecordPageCorrupted, "Record page %d is corrupted", {PageNo});
  if (!page) return false;
  TABSSmallRecordPage rp(page.Get(), FRecordSize, FRecordsPerPage);
  if (!SkipPageValidation && rp.RecordCountOnPage() != FPageIndex.GetUsage(SessionID, PageNo))
    throw EABSException(abs_error::kRecordPageCorrupted, "Record page %d is corrupted", {PageNo});
  // The bitmap comes first and the slots follow it: with a 2-byte bitmap and 10 slots of 100
  // bytes, 1002 bytes are copied.
  const size_t used = static_cast<size_t>(RecordBitmapSize(FRecordsPerPage)) +
                      static_cast<size_t>(FRecordsPerPage) * static_cast<size_t>(FRecordSize);
  FWalkCopy.assign(page->GetPageData(), page->GetPageData() + used);
  return true;
}

// Offers records to Visit in stored order until it returns true, and leaves State on that record.
// If no record is accepted, State is unchanged and the result is false. Buffer is overwritten for
// every record offered, so after a failed walk it may hold the last one refused.
bool TABSDiskRecordManager::WalkRecords(TABSNavigationState& State, Byte* Buffer, const TRecordVisitor& Visit) {
  if (RecordCount == 0 || FPageIndex.GetRoot() < 0) return false;
  const bool edge = State.AtBeginning || State.AtEnd;
  const bool forward = edge ? State.AtBeginning : State.Mode != grmPrior;
  // Rereading the current record is no walk over pages, so the base class handles it.
  if (!edge && State.Mode == grmCurrent) return TABSBaseRecordManager::WalkRecords(State, Buffer, Visit);
  Integer pageNo = State.RecordID.PageNo;
  // The slot the walk goes on from on the first page (exclusive).
  Integer from = forward ? -1 : FRecordsPerPage;
  bool more;
  if (edge) {
    more = forward ? FPageIndex.FirstPage(SessionID, pageNo) : FPageIndex.LastPage(SessionID, pageNo);
  } else if (pageNo >= 0 && FPageIndex.GetUsage(SessionID, pageNo) >= 0) {
    more = true;
    // The record at this slot need not exist any more, since only its number is used: from slot 3
    // a forward walk looks at slot 4 next and a backward one at slot 2. The clamp keeps a slot
    // number beyond the page from starting a backward walk outside the copy.
    from = std::clamp<Integer>(State.RecordID.SlotNo, -1, FRecordsPerPage);
  } else {
    // The page has left the index, so the walk starts on the nearest listed page beyond it, from
    // that page's edge.
    more = pageNo >= 0 && NeighbourPage(SessionID, pageNo, forward, pageNo);
  }
  const Integer bitmapSize = RecordBitmapSize(FRecordsPerPage);
  while (more) {
    if (CopyListedPage(pageNo)) {
      const Byte* bitmap = FWalkCopy.data();
      for (Integer slot = from + (forward ? 1 : -1); slot >= 0 && slot < FRecordsPerPage; slot += forward ? 1 : -1) {
        // One bit per slot, lowest bit first: slot 10 is bit 2 of byte 1. A clear bit is a free
        // slot.
        if ((bitmap[slot / 8] >> (slot % 8) & 1) == 0) continue;
        if (Buffer != nullptr)
          StoredToMemory(FWalkCopy.data() + bitmapSize + static_cast<size_t>(slot) * FRecordSize, Buffer);
        const TABSRecordID id{pageNo, static_cast<Word>(slot)};
        if (Visit(id)) {
          State.RecordID = id;
          State.AtBeginning = State.AtEnd = false;
          return true;
        }
      }
    }
    // The starting slot applies to the first page only; later pages are read from their edge.
    from = forward ? -1 : FRecordsPerPage;
    // Visit may have deleted the page's last record, and with it the index entry, so the next page
    // is found through NeighbourPage rather than directly from the index.
    more = NeighbourPage(SessionID, pageNo, forward, pageNo);
  }
  return false;
}

// Row numbers count from 1, positions in the index from 0. With 3 records on the first page and 5
// on the second, row 5 is position 4, which is index 1 on the second page.
void TABSDiskRecordManager::SetRecNo(Cardinal SessionID, TABSRecordID& RecordId, Int64 RecNo) {
  Integer pageNo = -1, index = 0;
  FPageIndex.LocateRecNo(SessionID, static_cast<Integer>(RecNo - 1), pageNo, index);
  TTakenPage page(FPageManager, FPageManager.GetPage(SessionID, pageNo, RecordPageType));
  TABSSmallRecordPage(page.Get(), FRecordSize, FRecordsPerPage).RecordAt(index, RecordId);
}

// The reverse of SetRecNo: the records on earlier pages, plus those before this one on its page,
// plus 1. In the same example that is 3 + 1 + 1 = 5. Returns -1 if the page is not a record page
// of this table.
Int64 TABSDiskRecordManager::GetRecNo(Cardinal SessionID, const TABSRecordID& RecordId) {
  TTakenPage page(FPageManager, GetValidPage(SessionID, RecordId.PageNo));
  if (!page) return -1;
  const Integer before = TABSSmallRecordPage(page.Get(), FRecordSize, FRecordsPerPage).RecordIndex(RecordId);
  return static_cast<Int64>(FPageIndex.RecNoOf(SessionID, RecordId.PageNo, before)) + 1;
}

// Returns -1 for a table with no page index or no listed page.
Integer TABSDiskRecordManager::GetLastPageNo(Cardinal SessionID) {
  Integer pageNo = -1;
  if (FPageIndex.GetRoot() < 0 || !FPageIndex.LastPage(SessionID, pageNo)) return -1;
  return pageNo;
}

// Eight bytes, little-endian on every machine: the change counter, then the row count.
// LoadCounters reads them in the same order, so the two must change together.
void TABSDiskRecordManager::SaveCounters(TStream& Stream) const {
  Byte b[8];
  StoreLE<Cardinal>(b, static_cast<Cardinal>(ChangeCounter));
  StoreLE<Cardinal>(b + 4, static_cast<Cardinal>(RecordCount));
  Stream.WriteBuffer(b, 8);
}

void TABSDiskRecordManager::LoadCounters(TStream& Stream) {
  Byte b[8];
  Stream.ReadBuffer(b, 8);
  ChangeCounter = static_cast<Integer>(LoadLE<Cardinal>(b));
  RecordCount = LoadLE<Integer>(b + 4);
}

// The root page number is all that is saved of the index. A negative root, meaning no index, is
// saved as it is and is what GetRecord and Empty test for.
void TABSDiskRecordManager::SavePageIndexState(TStream& Stream) const {
  Byte b[4];
  StoreLE<Integer>(b, FPageIndex.GetRoot());
  Stream.WriteBuffer(b, 4);
}

void TABSDiskRecordManager::LoadPageIndexState(TStream& Stream) {
  Byte b[4];
  Stream.ReadBuffer(b, 4);
  FPageIndex.SetRoot(LoadLE<Integer>(b));
}

TABSRecordID TABSDiskRecordManager::InsertRecord(const Byte* Record) {
  TABSRecordID id;
  InsertRecord(SessionID, Record, id);
  return id;
}

// Returns the result codes of the other GetRecord and changes State only when a record was found.
Integer TABSDiskRecordManager::GetRecord(TABSNavigationState& State, Byte* Buffer) {
  // A record read by its ID goes straight to its slot.
  if (State.Mode == grmCurrent && !State.AtBeginning && !State.AtEnd && RecordCount != 0 && FPageIndex.GetRoot() >= 0)
    return ReadRecord(SessionID, State.RecordID, Buffer) ? 0 : 3;
  TABSDiskNavigation n;
  // The mode's number is used directly as the direction, so grmCurrent has to be 0 and the mode
  // for the next record 1.
  n.Direction = State.Mode;
  n.First = State.AtBeginning;
  n.Last = State.AtEnd;
  n.RecordId = State.RecordID;
  n.Buffer = Buffer;
  GetRecord(SessionID, n);
  if (n.Result == 0) {
    State.RecordID = n.RecordId;
    State.AtBeginning = State.AtEnd = false;
  }
  return n.Result;
}

// Estimates a position without reading a page, as if all pages of the file before this one were
// full of this table's records: page 7, slot 3 with 10 records a page gives 73. The numbers rise
// in stored order but have gaps, so they suit comparing positions, not counting rows. Widening to
// Int64 before multiplying avoids overflow for high page numbers.
Int64 TABSDiskRecordManager::GetApproxRecordNo(const TABSRecordID& ID) {
  if (ID.PageNo < 0 || FRecordsPerPage <= 0) return -1;
  return static_cast<Int64>(ID.PageNo) * FRecordsPerPage + ID.SlotNo;
}
