/*
 * Implements an in-memory dataset on top of TDataSet: rows live in a TzrkCommon store that several
 * attached tables can share, while each table keeps its own cursor position, indexes and bookmark
 * slot. Fetching steps through the references of the current index, applies the filter and copies
 * the stored row into a record buffer. Posting checks unique indexes, tells the indexes of each
 * open attached table and then writes the buffer back. Opening must bind the fields before the
 * owner lays out the store, and indexes and filter follow; closing the owner empties the store and
 * closes the tables attached to it.
 */
#include "memtable/mem_table.h"

#include <algorithm>
#include <cstring>

#include "memtable/mem_blob_stream.h"
#include "memtable/mem_delta_handler.h"
#include "memtable/mem_stream_format.h"
#include "platform/db/numeric_field.h"
#include "platform/db/string_field.h"
#include "platform/rtl/format.h"

using namespace memtable;

namespace {
// Four bytes of row handle followed by four bytes of the store's data id, as GetBookmarkData
// writes them.
constexpr Integer kMemBookmarkSize = 8;
}  // namespace

// The table starts as the owner of a private store and attaches itself to it. The slot it gets
// back selects its own bookmark entry in each record. Until an index is chosen the current index
// is the row-order one, so FCurrentIndex is not null from here on.
TzrkCustomMemTable::TzrkCustomMemTable(TComponent* AOwner)
    : TDataSet(AOwner),
      FOwnStore(std::make_unique<TzrkCommon>(this)),
      FMasterLink(std::make_unique<TMasterDataLink>(this)) {
  FStore = FOwnStore.get();
  FAttachSlot = FStore->AttachTable(this);
  FIndexes = std::make_unique<TzrkIndexes>(this);
  FCurrentIndex = FIndexes->RowOrderIndex();
  FMasterLink->OnMasterChange = TNotifyEvent(this, &TzrkCustomMemTable::MasterChanged);
  FMasterLink->OnMasterDisable = TNotifyEvent(this, &TzrkCustomMemTable::MasterDisabled);
}

void TzrkCustomMemTable::BeforeDestruction() {
  inherited::BeforeDestruction();  // closes
}

// Links to other objects are cut first, then the store is dealt with. An attached table only
// leaves the store. An owner closes the tables that still use it and gives them new stores,
// because its own store dies with it.
TzrkCustomMemTable::~TzrkCustomMemTable() {
  if (GetActive()) {
    // Not freed through delete (no BeforeDestruction): close quietly here.
    Destroying();
    // An exception leaving a destructor would end the program, so a failing close is swallowed,
    // here and for the sharing tables below.
    try {
      SetActive(false);
    } catch (...) {
    }
  }
  FFormData.reset();
  FFilterExpr.reset();
  // The handler keeps a pointer back to this table, which must not outlive it.
  if (FDeltaHandler) {
    FDeltaHandler->FTable = nullptr;
    FDeltaHandler = nullptr;
  }
  FMasterLink->SetDataSource(nullptr);
  if (FAttachedTo) {
    FStore->DetachTable(this);
  } else {
    // Tables still sharing our rows get stores of their own.
    const std::vector<TzrkCustomMemTable*> others = FStore->AttachedTables();
    // The loop runs over a copy of the list, as each DetachFromStore takes a table out of the
    // original.
    for (TzrkCustomMemTable* t : others) {
      if (!t || t == this) continue;
      try {
        t->SetActive(false);
      } catch (...) {
      }
      t->DetachFromStore();
    }
  }
  // Released by hand, so that the indexes are gone before the members, FOwnStore among them, are
  // destroyed.
  FIndexes.reset();
}

// Moves an attached table to an empty store of its own; an owner is left as it is. Callers close
// the table first. The old store must be told before FStore is replaced, and the slot is taken
// anew because it is only valid in the store that gave it. The indexes still refer to the old
// store's rows, so they are cleared before the row-order index becomes current again.
void TzrkCustomMemTable::DetachFromStore() {
  if (!FAttachedTo) return;
  FStore->DetachTable(this);
  FAttachedTo = nullptr;
  FOwnStore = std::make_unique<TzrkCommon>(this);
  FStore = FOwnStore.get();
  FStore->SetStandalone(false);
  FAttachSlot = FStore->AttachTable(this);
  FIndexes->Clear();
  FIndexes->ResetRowOrder();
  FCurrentIndex = FIndexes->RowOrderIndex();
}

// ---------------------------------------------------------------- buffers

TRecordBuffer TzrkCustomMemTable::AllocRecordBuffer() { return FStore->AllocRecord(); }

void TzrkCustomMemTable::FreeRecordBuffer(TRecordBuffer& Buffer) {
  // A buffer's blocks are its own (a stored row's are never shared with
  // it), so they go with it.
  FStore->FreeRecord(Buffer, true, false);
  Buffer = nullptr;
}

// Accepts null and leaves null behind, so a work record can be released again on a later close
// without being freed twice.
void TzrkCustomMemTable::FreeWorkRecord(Byte*& Record) {
  if (Record) FStore->FreeRecord(Record, true, false);
  Record = nullptr;
}

// The blocks are freed first, while the buffer still holds their handles.
void TzrkCustomMemTable::InternalInitRecord(TRecordBuffer Buffer) {
  TzrkCommon::TGuard guard(FStore);
  FStore->FreeBlobs(Buffer);
  FStore->InitRecord(Buffer);
}

// Clears only the calculated area; the stored fields in the same record keep their values.
void TzrkCustomMemTable::ClearCalcFields(TRecordBuffer Buffer) {
  if (FStore->CalcSize() > 0)
    std::memset(RecordData(Buffer) + FStore->CalcStart(), 0, static_cast<std::size_t>(FStore->CalcSize()));
}

// Each record has one entry per attach slot, so tables that share rows don't overwrite each
// other's bookmarks. Slot 2 starts 2 * kBookmarkEntrySize bytes after BookmarkStart. Bytes 0 to 3
// of an entry hold the row handle and byte 4 the bookmark flag.
Byte* TzrkCustomMemTable::BookmarkEntry(Byte* Record) const {
  return RecordData(Record) + FStore->BookmarkStart() + FAttachSlot * kBookmarkEntrySize;
}

void TzrkCustomMemTable::GetBookmarkData(TRecordBuffer Buffer, Byte* Data) {
  StoreU32(Data, LoadU32(BookmarkEntry(Buffer)));
  StoreU32(Data + 4, FStore->GetDataId());
}

// Only the handle is kept in the record; GetBookmarkData takes the data id from the store each
// time.
void TzrkCustomMemTable::SetBookmarkData(TRecordBuffer Buffer, const Byte* Data) {
  StoreU32(BookmarkEntry(Buffer), LoadU32(Data));
}

TBookmarkFlag TzrkCustomMemTable::GetBookmarkFlag(TRecordBuffer Buffer) {
  return static_cast<TBookmarkFlag>(BookmarkEntry(Buffer)[4]);
}

void TzrkCustomMemTable::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) { BookmarkEntry(Buffer)[4] = Value; }

// -------------------------------------------------------------- navigation

TGetResult TzrkCustomMemTable::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool) {
  // The switch settles FPosition first, and the row there is then copied into the buffer. When a
  // step fails, the buffer is left untouched.
  TzrkCommon::TGuard guard(FStore);
  const Integer count = FCurrentIndex->Count();
  switch (GetMode) {
    case gmCurrent:
      if (FPosition < 0 || FPosition >= count) return grError;
      // The current row may have stopped matching the filter since it was reached, so it is tested
      // again.
      if (FFilteringNeeded && !FilterRecord(FCurrentIndex->References[static_cast<std::size_t>(FPosition)], false))
        return grError;
      break;
    case gmNext:
      if (!NextAccepted(false)) return grEOF;
      break;
    case gmPrior:
      if (!PriorAccepted(false)) return grBOF;
      break;
  }
  Byte* row = FCurrentIndex->References[static_cast<std::size_t>(FPosition)];
  // Buffers are reused from fetch to fetch, so blocks left from the previous record are released
  // before the new row is copied in.
  FStore->FreeBlobs(Buffer);
  FStore->InitRecord(Buffer);
  FStore->CopyData(row, Buffer);
  // Remembered so that InternalSetToRecord can return here without a search.
  SetRecNoOf(Buffer, FPosition);
  Byte* entry = BookmarkEntry(Buffer);
  // The entry holds the handle of the stored row, not of the buffer, so a bookmark still finds the
  // row after the buffer is reused.
  StoreU32(entry, SelfOf(row));
  entry[4] = bfCurrent;
  // Bit 0 is set on rows when they enter the store. The buffer is only a copy, so it must not
  // carry the mark.
  SetFlagsOf(Buffer, FlagsOf(Buffer) & static_cast<Byte>(~1u));
  if (RecalcOnFetch) GetCalcFields(Buffer);
  return grOK;
}

// Moves FPosition to the next acceptable row and leaves it alone when there is none. Force runs
// the filter test even if FFilteringNeeded is off. A position below -1 counts as -1, so the first
// step from before the start lands on 0.
bool TzrkCustomMemTable::NextAccepted(bool Force) {
  const Integer count = FCurrentIndex->Count();
  if (Force || FFilteringNeeded) {
    for (Integer p = std::max(FPosition, -1) + 1; p < count; ++p) {
      if (FilterRecord(FCurrentIndex->References[static_cast<std::size_t>(p)], Force)) {
        FPosition = p;
        return true;
      }
    }
    return false;
  }
  if (FPosition < count - 1) {
    FPosition = std::max(FPosition, -1) + 1;
    return true;
  }
  return false;
}

// The mirror of NextAccepted. A position beyond the end is first pulled back to the count: with 3
// rows and FPosition 5 the step gives min(5, 3) - 1 = 2, the last row.
bool TzrkCustomMemTable::PriorAccepted(bool Force) {
  const Integer count = FCurrentIndex->Count();
  if (Force || FFilteringNeeded) {
    for (Integer p = std::min(FPosition, count) - 1; p >= 0; --p) {
      if (FilterRecord(FCurrentIndex->References[static_cast<std::size_t>(p)], Force)) {
        FPosition = p;
        return true;
      }
    }
    return false;
  }
  if (FPosition > 0) {
    FPosition = std::min(FPosition, count) - 1;
    // With an empty index the step above gives -1, which is reported as no prior row.
    return FPosition >= 0;
  }
  return false;
}

// Without a filter this is the size of the current index. With one, the index is walked from the
// start and each row tested, so the cost grows with the number of rows.
Integer TzrkCustomMemTable::GetRecordCount() {
  if (!FOpen) DatabaseError(db::SDataSetClosed, this);
  if (!FFilteringNeeded) return FCurrentIndex->Count();
  TzrkCommon::TGuard guard(FStore);
  // Counting moves the real cursor, so its position is put back on both the normal and the
  // exception path.
  const Integer saved = FPosition;
  FPosition = -1;
  Integer n = 0;
  try {
    while (NextAccepted(false)) ++n;
  } catch (...) {
    FPosition = saved;
    throw;
  }
  FPosition = saved;
  return n;
}

// Record numbers start at 1 while positions start at 0. The result is -1 for a closed or empty
// table and for a buffer that has no position yet.
Integer TzrkCustomMemTable::GetRecNo() {
  if (!GetActive()) return -1;
  TRecordBuffer b = ActiveBuffer();
  if (!b || IsEmpty()) return -1;
  const Integer n = RecNoOf(b);
  return n < 0 ? -1 : n + 1;
}

void TzrkCustomMemTable::SetRecNo(Integer Value) {
  CheckActive();
  // Pending edits are posted (or dropped) first, not lost in the resync.
  CheckBrowseMode();
  // A number below 1 or above the index count doesn't move the cursor.
  if (Value != GetRecNo() && Value >= 1 && Value <= FCurrentIndex->Count()) {
    if (!FFilteringNeeded) {
      // Setting FPosition directly goes round MoveBy, so the scroll events are raised by hand.
      DoBeforeScroll();
      FPosition = Value - 1;
      Resync(0);
      DoAfterScroll();
    } else {
      MoveBy(Value - GetRecNo());
    }
  }
  CursorPosChanged();
}

// Both 0 and -1 end block reading, after which the cursor and buffers are brought back in step
// with the table.
void TzrkCustomMemTable::SetBlockReadSize(Integer Value) {
  if (Value == -1 || Value == 0) {
    inherited::SetBlockReadSize(0);
    if (GetActive()) {
      CursorPosChanged();
      Resync(0);
    }
    return;
  }
  inherited::SetBlockReadSize(Value);
  if (GetActive()) MoveBy(1);
}

// The data id is compared before the handle is looked up, so a bookmark made under another id is
// refused even if its handle happens to match a row here. The handle must then still lead to a
// stored row.
bool TzrkCustomMemTable::BookmarkValid(const TBookmark& Bookmark) {
  if (Bookmark.size() < static_cast<std::size_t>(kMemBookmarkSize)) return false;
  if (LoadU32(Bookmark.data() + 4) != FStore->GetDataId()) return false;
  TzrkCommon::TGuard guard(FStore);
  const Byte* row = FStore->RecordOfHandle(LoadU32(Bookmark.data()));
  return row && IsStored(row);
}

// A null bookmark raises an error, while a handle of 0 means no row and leaves the position
// unchanged.
void TzrkCustomMemTable::InternalGotoBookmark(const Byte* Bookmark) {
  if (!Bookmark) throw EMemTableError(Format(SBookmarkNotFound, {-200}));
  const uint32_t h = LoadU32(Bookmark);
  if (h == 0) return;
  TzrkCommon::TGuard guard(FStore);
  Byte* row = FStore->RecordOfHandle(h);
  const Integer pos = row && IsStored(row) ? FCurrentIndex->SearchRecord(row) : -1;
  // A row that is gone leaves no position, so the caller's resync reports
  // it instead of showing another row.
  FPosition = pos;
}

// Uses the record number put in the buffer by GetRecord, and searches by bookmark only when the
// buffer has none.
void TzrkCustomMemTable::InternalSetToRecord(TRecordBuffer Buffer) {
  if (RecNoOf(Buffer) != -1) {
    FPosition = RecNoOf(Buffer);
    return;
  }
  Byte bm[kMemBookmarkSize];
  GetBookmarkData(Buffer, bm);
  InternalGotoBookmark(bm);
}

// Returns -1, 0 or 1 by the order of the current index. If either bookmark is invalid the result
// is 0, the same as for equal ones.
Integer TzrkCustomMemTable::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  if (!BookmarkValid(Bookmark1) || !BookmarkValid(Bookmark2)) return 0;
  TzrkCommon::TGuard guard(FStore);
  Byte* a = FStore->RecordOfHandle(LoadU32(Bookmark1.data()));
  Byte* b = FStore->RecordOfHandle(LoadU32(Bookmark2.data()));
  Integer r = 0;
  // Compares instead of subtracting, as x - y can overflow for values far apart.
  auto cmp = [](Integer x, Integer y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (FCurrentIndex != FIndexes->RowOrderIndex()) {
    // Rows with equal keys are ordered by record number and then by record id, so two different
    // rows don't come out as equal just because their keys match.
    r = FCurrentIndex->CompareIndexRecords(FCurrentIndex->FieldList, a, false, true, b);
    if (r == 0) r = cmp(RecNoOf(a), RecNoOf(b));
    if (r == 0) r = cmp(RecIdOf(a), RecIdOf(b));
  } else {
    r = cmp(RecIdOf(a), RecIdOf(b));
  }
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

TUpdateStatus TzrkCustomMemTable::UpdateStatus() {
  if (!GetActive()) return inherited::UpdateStatus();
  Byte* rec = ActiveRecord();
  if (!rec) return inherited::UpdateStatus();
  return StatusOf(rec);
}

// ------------------------------------------------------------ field values

Byte* TzrkCustomMemTable::ActiveRecord() {
  // An override wins over the dataset state, which lets field access be pointed at a chosen record
  // whatever the table is doing.
  if (RecordOverride) return RecordOverride;
  switch (GetState()) {
    case dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue:
    case dsCurValue:
    case dsBlockRead: return ActiveBuffer();
    case dsSetKey: return FKeyBuffer;
    case dsCalcFields: return CalcBuffer();
    case dsFilter: return FFilterBuffer;
    // Follows the previous-version links from the stored row to the oldest one kept: if C links to
    // B and B to A, the result is A. Without versions it is the stored row itself, which still has
    // the values from before an edit, since edits stay in the buffer until they are posted.
    case dsOldValue: {
      Byte* buf = ActiveBuffer();
      if (!buf) return nullptr;
      Byte* row = FStore->Row(RecIdOf(buf));
      // No stored row has this id, so the buffer serves as its own old value.
      if (!row) return buf;
      while (Byte* older = FStore->RecordOfHandle(PrevVersionOf(row))) row = older;
      return row;
    }
    default: return nullptr;
  }
}

// Fields with a positive number have a place in the store's layout. The others live in the
// calculated area, at the offset held by the field.
Integer TzrkCustomMemTable::FieldDataOffset(const TField* Field) const {
  const Integer no = Field->GetFieldNo();
  if (no > 0) return FStore->FieldOffset(no);
  return FStore->CalcStart() + Field->GetOffset();
}

// Finds the bytes of a value without copying them where it can. A slot begins with a presence
// byte, followed by the value itself or, for an out-of-line field, by a 4-byte block handle. Data
// may point into the record, the store or Scratch, so the caller must keep the store guarded and
// Scratch alive while using it. False means Null.
bool TzrkCustomMemTable::GetValueBytes(const Byte* Record, Integer FieldNo, Integer Offset, TField* Field,
                                       const Byte*& Data, Integer& Length, std::vector<Byte>& Scratch) {
  Data = nullptr;
  Length = 0;
  if (Offset < 0) return false;
  const Byte* p = RecordData(Record) + Offset;
  if (FieldNo <= 0 || !FStore->FieldOutOfLine(FieldNo)) {
    if (!p[0]) return false;
    Data = p + 1;
    Length = FieldNo > 0 ? FStore->FieldValueSize(FieldNo) : (Field ? Field->GetDataSize() : 0);
    return true;
  }
  if (!p[0]) return false;
  uint32_t len = 0;
  const Byte* bytes = FStore->BlockBytes(LoadU32(p + 1), len);
  if (!bytes) {
    // The value is marked present but this record's handle leads to no block, so the stored row
    // with the same id is asked for it.
    const Byte* row = FStore->Row(RecIdOf(Record));
    if (!row) throw EMemTableInvalidRecord(SInvalidRecord);
    if (row != Record) bytes = FStore->BlockBytes(LoadU32(RecordData(row) + Offset + 1), len);
    if (!bytes) {
      // A present value without a block is an empty value, not Null. Data still gets a real
      // address, so callers needn't handle a null pointer.
      static const Byte empty[4] = {};
      Data = empty;
      Length = 0;
      return true;
    }
  }
  if ((FStore->FieldFlags(FieldNo) & kFieldCompressed) && OnDecompressField) {
    Integer size = static_cast<Integer>(len);
    Scratch.clear();
    OnDecompressField(this, Field, bytes, size, Scratch);
    // The handler reports the size itself, so it is held to what it really delivered: a reported
    // 100 with 40 bytes in Scratch becomes 40.
    size = std::clamp(size, 0, static_cast<Integer>(Scratch.size()));
    Data = Scratch.data();
    Length = size;
    return true;
  }
  Data = bytes;
  Length = static_cast<Integer>(len);
  return true;
}

// Returns false for Null, for a closed table and when the state has no record.
bool TzrkCustomMemTable::GetFieldData(TField* Field, void* Buffer) {
  if (!FOpen) return false;
  TzrkCommon::TGuard guard(FStore);
  Byte* rec = ActiveRecord();
  if (!rec) return false;
  const Integer no = Field->GetFieldNo();
  const Integer off = FieldDataOffset(Field);
  if (off < 0) return false;
  const Byte* p = RecordData(rec) + off;
  if (!p[0]) return false;
  // Without a buffer the call is only a test for Null.
  if (!Buffer) return true;
  const bool outOfLine = no > 0 && FStore->FieldOutOfLine(no);
  // A BLOB reports just that it has a value; its content is read through CreateBlobStream.
  if (outOfLine && IsBlobFieldType(FStore->FieldType(no))) return true;
  const Byte* data = nullptr;
  Integer len = 0;
  std::vector<Byte> scratch;
  if (!GetValueBytes(rec, no, off, Field, data, len, scratch)) return false;
  const Integer size = std::max(Field->GetDataSize(), 0);
  // Copies no more than both sides can hold and zeroes the rest. A 10-byte field with 4 stored
  // bytes gets those 4 and 6 zeros, which matters because strings are stored cut to their length.
  const Integer n = std::min(size, len);
  if (n > 0) std::memcpy(Buffer, data, static_cast<std::size_t>(n));
  if (n < size) std::memset(static_cast<Byte*>(Buffer) + n, 0, static_cast<std::size_t>(size - n));
  return true;
}

// Replaces a value kept in a separate block. The old block is freed and the handle zeroed before
// anything else, so Null ends up as presence byte 0 with handle 0.
void TzrkCustomMemTable::StoreOutOfLine(Byte* Record, Integer FieldNo, TField* Field, const void* Value) {
  Byte* slot = RecordData(Record) + FStore->FieldOffset(FieldNo);
  FStore->FreeBlock(LoadU32(slot + 1));
  StoreU32(slot + 1, 0);
  if (!Value) {
    slot[0] = 0;
    return;
  }
  const TFieldType type = FStore->FieldType(FieldNo);
  // Without a field object the size comes from the store's layout.
  const Integer dataSize = Field ? std::max(Field->GetDataSize(), 0) : FStore->FieldValueSize(FieldNo);
  const auto* bytes = static_cast<const Byte*>(Value);
  Integer size = dataSize;
  std::vector<Byte> result;
  if ((FStore->FieldFlags(FieldNo) & kFieldCompressed) && OnCompressField) {
    OnCompressField(this, Field, Value, size, result);
    // Keeps a wrong size from the handler within the bytes it produced.
    size = std::clamp(size, 0, static_cast<Integer>(result.size()));
    bytes = result.data();
  } else if (type == ftString || type == ftFixedChar) {
    // Only the text and its terminator are stored: "abc" in a 21-byte field gives n = 3 and a
    // block of 4 bytes. The search stops at dataSize - 1, so text without a terminator can't lead
    // it past the value.
    Integer n = 0;
    while (n < dataSize - 1 && bytes[n] != 0) ++n;
    size = std::min(n + 1, dataSize);
  } else if (type == ftWideString) {
    // The leading integer counts bytes, as DataConvert writes it. Two characters give 4, so the
    // block takes 4 + 4 = 8 bytes. Negative or oversized counts are clamped to the field.
    const Integer units = std::clamp(LoadI32(bytes), 0, std::max(dataSize - 4, 0));
    size = std::min(4 + units, dataSize);
  }
  slot[0] = kValuePresent;
  StoreU32(slot + 1, FStore->NewBlock(bytes, static_cast<uint32_t>(std::max(size, 0))));
}

// Writes into whichever record ActiveRecord picks for the state, so the same path serves edits,
// search keys and calculated values.
void TzrkCustomMemTable::SetFieldData(TField* Field, const void* Buffer) {
  if (!FOpen) return;
  TzrkCommon::TGuard guard(FStore);
  const TDataSetState state = GetState();
  if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields && state != dsFilter &&
      state != dsNewValue && state != dsInternalCalc)
    DatabaseError(SNotInEditMode, this);
  // Search keys and calculated values may be written even on a read-only table or field, as
  // neither changes a stored row.
  if (!IgnoreReadOnly && (ReadOnly || Field->GetReadOnly()) && state != dsSetKey && state != dsCalcFields)
    DatabaseErrorFmt(SFieldReadOnly, {Field->GetDisplayName()}, this);
  Byte* rec = ActiveRecord();
  // A state without a record to write into (internal-calc, or a new value
  // outside an edit) refuses the write instead of writing through nothing.
  if (!rec) DatabaseError(SNotInEditMode, this);
  const TFieldKind kind = Field->GetFieldKind();
  // Validation comes before any byte is written, so a rejected value leaves the record as it was.
  if (kind == fkData || kind == fkCalculated || kind == fkInternalCalc) Field->Validate(Buffer);
  const Integer no = Field->GetFieldNo();
  const Integer off = FieldDataOffset(Field);
  if (off < 0) DatabaseErrorFmt(db::SFieldNotFound, {Field->GetDisplayName()}, this);
  if (no > 0 && FStore->FieldOutOfLine(no)) {
    if (IsBlobFieldType(FStore->FieldType(no))) {
      // BLOB values come through their stream; only Null arrives here.
      if (!Buffer) StoreOutOfLine(rec, no, Field, nullptr);
    } else {
      StoreOutOfLine(rec, no, Field, Buffer);
    }
  } else {
    Byte* p = RecordData(rec) + off;
    const Integer valueSize = no > 0 ? FStore->FieldValueSize(no) : std::max(Field->GetDataSize(), 0);
    const Integer n = std::min(valueSize, std::max(Field->GetDataSize(), 0));
    p[0] = Buffer ? kValuePresent : 0;
    // The whole slot is cleared first, so a shorter value or a Null leaves nothing of the old one
    // behind.
    std::memset(p + 1, 0, static_cast<std::size_t>(valueSize));
    if (Buffer && n > 0) std::memcpy(p + 1, Buffer, static_cast<std::size_t>(n));
  }
  // Marks the field as changed in the store; the marks are cleared again by a post or a cancel.
  if (no > 0) FStore->SetFieldFlags(no, FStore->FieldFlags(no) | kFieldChanged);
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
}

// Only wide strings need a form of their own: a 4-byte length in bytes and then the characters
// without a terminator. Text is cut to the field size, so 5 characters in a field of size 3 are
// stored as length 6 and 6 bytes.
void TzrkCustomMemTable::DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) {
  if (Field->GetDataType() != ftWideString) {
    inherited::DataConvert(Field, Source, Dest, ToNative);
    return;
  }
  const auto size = static_cast<std::size_t>(std::max(Field->GetSize(), 0));
  if (ToNative) {
    const auto& w = *static_cast<const WideString*>(Source);
    const std::size_t n = std::min(w.size(), size);
    auto* d = static_cast<Byte*>(Dest);
    StoreI32(d, static_cast<Integer>(n * 2));
    if (n) std::memcpy(d + 4, w.data(), n * 2);
  } else {
    const auto* s = static_cast<const Byte*>(Source);
    // A negative length counts as 0, and halving turns bytes back into characters.
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(LoadI32(s), 0)) / 2, size);
    WideString w(n, u'\0');
    if (n) std::memcpy(w.data(), s + 4, n * 2);
    *static_cast<WideString*>(Dest) = std::move(w);
  }
}

void TzrkCustomMemTable::RecalcRow(Byte* Row) {
  if (GetCalcFieldsSize() <= 0) return;
  GetCalcFields(Row);
}

// Events are dropped while the update lock is on, so work between LockStore and UnlockStore
// doesn't reach the controls row by row.
void TzrkCustomMemTable::DataEvent(TDataEvent Event, intptr_t Info) {
  if (FStore->GetUpdateLock()) return;
  inherited::DataEvent(Event, Info);
}

void TzrkCustomMemTable::LockStore() {
  FStore->Lock();
  FStore->SetUpdateLock(true);
}

// Undoes LockStore in reverse order, so the flag is changed only while the store is locked.
void TzrkCustomMemTable::UnlockStore() {
  FStore->SetUpdateLock(false);
  FStore->Unlock();
}

// ProgressFlags has one bit for each code, and a code whose bit is off is not reported.
void TzrkCustomMemTable::Progress(Integer Percent, TzrkProgressCode Code) {
  if (OnProgress && (ProgressFlags & (1u << Code))) OnProgress(this, Percent, Code);
}

// ----------------------------------------------------------- open / close

void TzrkCustomMemTable::FindAutoIncField() {
  // Only the first auto-increment field, in field order, is served; null means the table has none.
  FAutoIncField = nullptr;
  for (TField* f : GetFields())
    if (f->GetDataType() == ftAutoInc) {
      FAutoIncField = f;
      return;
    }
}

// Makes the field definitions follow the existing field objects. Calculated and lookup fields are
// left out because they have no stored column.
void TzrkCustomMemTable::RebuildDefsFromFields() {
  TFieldDefs* defs = GetFieldDefs();
  defs->Clear();
  for (TField* f : GetFields()) {
    if (f->GetFieldKind() != fkData && f->GetFieldKind() != fkInternalCalc) continue;
    TFieldType type = f->GetDataType();
    // A fixed-length string field reports plain ftString, so its definition is given the fixed
    // type here.
    if (auto* s = dynamic_cast<TStringField*>(f); s && s->FixedChar && type == ftString) type = ftFixedChar;
    defs->Add(f->GetFieldName(), type, f->GetSize(), f->Required);
    TFieldDef* def = defs->GetItem(defs->GetCount() - 1);
    if (f->GetFieldKind() == fkInternalCalc) def->InternalCalcField = true;
    if (auto* b = dynamic_cast<TBCDField*>(f)) def->SetPrecision(b->Precision);
  }
}

// An attached table takes over its owner's definitions, since both must describe the same record
// layout. Otherwise they are rebuilt from the fields, unless those were created from the
// definitions by this open table itself.
void TzrkCustomMemTable::InternalInitFieldDefs() {
  if (FAttachedTo) {
    GetFieldDefs()->Assign(FAttachedTo->GetFieldDefs());
    GetFieldDefs()->Updated = true;
    return;
  }
  const bool persistent = GetFields().GetCount() > 0 && !(FOpen && DefaultFields());
  if (persistent) RebuildDefsFromFields();
  FindAutoIncField();
  // The next number given out is the maximum plus one, so a minimum of 1 sets the maximum to 0 and
  // the first new record gets 1.
  FStore->SetAutoIncMax(FStore->GetAutoIncMinValue() - 1);
  GetFieldDefs()->Updated = true;
}

// Pairs each definition with the field object of the same number and passes the list to the store.
// The fields must be bound by then. A definition with no matching field goes in with a null field.
void TzrkCustomMemTable::LayOutStore() {
  TFieldDefs* defs = GetFieldDefs();
  std::vector<TzrkLayoutField> fields;
  for (Integer i = 0; i < defs->GetCount(); ++i) {
    TFieldDef* def = defs->GetItem(i);
    TField* field = nullptr;
    for (TField* f : GetFields())
      if (f->GetFieldNo() == def->GetFieldNo() && (f->GetFieldKind() == fkData || f->GetFieldKind() == fkInternalCalc))
        field = f;
    fields.push_back({def->GetName(), def->GetDisplayName(), def->GetDataType(), def->GetSize(), field});
  }
  TzrkCommon::TSetupFieldProc setup;
  // The callback stays empty when there is no handler, so the store can tell that nothing needs to
  // be asked.
  if (OnSetupField) setup = [this](TField* f, Byte& flags) { OnSetupField(this, f, flags); };
  FStore->LayOutRecords(fields, GetCalcFieldsSize(), setup);
}

void TzrkCustomMemTable::InternalOpen() {
  // The owner opens first, because the definitions and the layout used below are its own.
  if (FAttachedTo && !FAttachedTo->GetActive()) FAttachedTo->Open();
  TzrkCommon::TGuard guard(FStore);
  InternalInitFieldDefs();
  TFieldDefs* defs = GetFieldDefs();
  // Field count and types are checked before any field is created, so these errors leave nothing
  // to undo.
  if (defs->GetCount() > kMaxFields) throw EMemTableError(STooManyFieldDefs);
  for (Integer i = 0; i < defs->GetCount(); ++i) {
    TFieldDef* def = defs->GetItem(i);
    if (!IsAcceptedType(def->GetDataType()))
      throw EMemTableError(SFieldDefPrefix + def->GetName() + " (" + def->GetDisplayName() + ")" +
                           Format(SUnsupportedType, {static_cast<Integer>(def->GetDataType())}));
  }
  // Noted before CreateFields runs, so that a failed open destroys only the fields it may have
  // created itself.
  const bool createdFields = DefaultFields();
  try {
    if (IsOwner()) {
      if (DefaultFields()) {
        if (defs->GetCount() == 0) throw EMemTableError(SNoFields);
        CreateFields();
      }
    } else if (DefaultFields()) {
      CreateFields();
    }
    FindAutoIncField();
    SetBookmarkSize(kMemBookmarkSize);
    // Binding must come before LayOutStore, which matches definitions to fields by field number.
    BindFields(true);
    if (IsOwner()) {
      LayOutStore();
    } else if (GetCalcFieldsSize() > FStore->CalcSize()) {
      // The shared layout has no room for more calculated values.
      throw EMemTableError("Calculated fields of an attached table exceed those of the table it is attached to.");
    }
  } catch (...) {
    BindFields(false);
    if (createdFields) DestroyFields();
    throw;
  }
  // Set before indexes and filter are built, because GetFieldData returns nothing while FOpen is
  // false. The handler below takes it back on failure.
  FOpen = true;
  FPosition = -1;
  FLastChanged = -1;
  try {
    FIndexes->Clear();
    // FCurrentIndex could refer to an index just cleared, so it is set back to row order at once.
    FCurrentIndex = FIndexes->RowOrderIndex();
    FIndexes->RowOrderIndex()->Rebuild();
    for (Integer i = 0; i < GetIndexDefs()->GetCount(); ++i) FIndexes->Add(IndexFromDef(GetIndexDefs()->GetItem(i)));
    FIndexFieldList.Clear();
    BuildMasterDetailLists();
    BuildFilterExpression();
    UpdateFilterState();
  } catch (...) {
    FOpen = false;
    FIndexes->Clear();
    BindFields(false);
    if (createdFields) DestroyFields();
    throw;
  }
}

// Finishes opening once rows can be read: sorts the indexes, picks the configured one and loads
// saved data. FInAfterOpen stops a nested call from starting all this again, and it is reset on an
// exception too.
void TzrkCustomMemTable::DoAfterOpen() {
  if (FInAfterOpen) return;
  FInAfterOpen = true;
  try {
    FIndexes->MarkAllUnsorted();
    UpdateIndexes();
    if (!FIndexFieldNames.empty()) {
      // The name is copied and the member emptied before it is set again, so the setter starts
      // from a blank name and not from the one it is given.
      const AnsiString names = FIndexFieldNames;
      FIndexFieldNames.clear();
      SetIndexFieldNames(names);
    } else if (!FIndexName.empty()) {
      const AnsiString name = FIndexName;
      FIndexName.clear();
      SetIndexName(name);
    }
    LoadFormData();
    LoadPersistent();
    // InternalOpen built the filter before any saved data was loaded, so it is built anew here.
    BuildFilterExpression();
    UpdateFilterState();
    inherited::DoAfterOpen();
  } catch (...) {
    FInAfterOpen = false;
    throw;
  }
  FInAfterOpen = false;
}

// Pending edits are cancelled on each call, but the before-close event is raised once per close,
// whichever of the two callers comes first. InternalClose resets the flag at its end.
void TzrkCustomMemTable::DoBeforeClose() {
  if (GetState() == dsEdit || GetState() == dsInsert) Cancel();
  if (FBeforeCloseDone) return;
  FBeforeCloseDone = true;
  inherited::DoBeforeClose();
}

// The owner empties the store before closing the tables attached to it; an attached table leaves
// the shared rows alone and drops only its own references, buffers and bindings.
void TzrkCustomMemTable::InternalClose() {
  if (!FBeforeCloseDone) DoBeforeClose();
  {
    TzrkCommon::TGuard guard(FStore);
    if (IsOwner()) {
      Progress(0, mtpcEmpty);
      DisableControls();
      try {
        EmptyStore();
      } catch (...) {
        EnableControls();
        throw;
      }
      EnableControls();
      Progress(100, mtpcEmpty);
      CloseAttached();
    }
    FPosition = -1;
    FIndexes->Clear();
    // The row-order index holds plain pointers to rows, which must not survive the close.
    FIndexes->RowOrderIndex()->References.clear();
    FCurrentIndex = FIndexes->RowOrderIndex();
    FIndexFieldList.Clear();
    FOpen = false;
    BindFields(false);
    // These records were made for the current layout, and the next open may lay records out
    // differently.
    FreeWorkRecord(FKeyBuffer);
    FreeWorkRecord(FRangeStart);
    FreeWorkRecord(FRangeEnd);
    FreeWorkRecord(FMasterKey);
    FRangeActive = false;
    FFilterExpr.reset();
  }
  if (DefaultFields()) DestroyFields();
  FBeforeCloseDone = false;
}

void TzrkCustomMemTable::SetActive(bool Value) {
  if (FSuppressActivation) return;
  // Saved before the close, which empties the store.
  if (!Value && GetActive() && Persistent) SavePersistent();
  inherited::SetActive(Value);
}

// With DesignActivation off, SetActive ignores calls made while the component finishes loading, so
// a stored active setting doesn't open the table.
void TzrkCustomMemTable::Loaded() {
  if (!DesignActivation) {
    FSuppressActivation = true;
    try {
      inherited::Loaded();
    } catch (...) {
      FSuppressActivation = false;
      throw;
    }
    FSuppressActivation = false;
    return;
  }
  inherited::Loaded();
}

// Clears each pointer held to a component that is being destroyed.
void TzrkCustomMemTable::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation != opRemove || !AComponent) return;
  if (AComponent == FMasterLink->GetDataSource()) FMasterLink->SetDataSource(nullptr);
  if (FDeltaHandler && AComponent == FDeltaHandler) {
    FDeltaHandler->FTable = nullptr;
    FDeltaHandler = nullptr;
  }
  if (AComponent == FAttachedTo) {
    // The rows go with their owner: this table gets a store of its own.
    try {
      SetActive(false);
    } catch (...) {
    }
    DetachFromStore();
  }
  for (TzrkCustomStreamFormat** f : {&DefaultFormat, &CommaTextFormat, &PersistentFormat, &AllDataFormat, &FormFormat})
    if (*f && static_cast<TComponent*>(*f) == AComponent) *f = nullptr;
}

// Empties the store for each table that shares it. Buffers and indexes go before the rows, since
// both refer to them. Only browsing tables are resynced afterwards, so one in the middle of an
// edit isn't moved.
void TzrkCustomMemTable::EmptyStore() {
  TzrkCommon::TGuard guard(FStore);
  const std::vector<TzrkCustomMemTable*> tables = FStore->AttachedTables();
  for (TzrkCustomMemTable* t : tables) {
    if (!t || !t->FOpen) continue;
    t->ClearBuffers();
    t->FIndexes->EmptyAll();
    t->FPosition = -1;
  }
  FStore->Empty();
  for (TzrkCustomMemTable* t : tables)
    if (t && t->FOpen && t->GetState() == dsBrowse) t->Resync(0);
}

// A pending edit is cancelled first, as its row is about to disappear.
void TzrkCustomMemTable::EmptyTable() {
  if (GetActive() && (GetState() == dsEdit || GetState() == dsInsert)) Cancel();
  const Integer savedBulk = FBulkOperation;
  // Holds the progress code plus one during the operation. The earlier value is restored on both
  // exits, so an enclosing bulk operation keeps its mark.
  FBulkOperation = mtpcEmpty + 1;
  Progress(0, mtpcEmpty);
  DisableControls();
  try {
    EmptyStore();
  } catch (...) {
    EnableControls();
    FBulkOperation = savedBulk;
    throw;
  }
  EnableControls();
  Progress(100, mtpcEmpty);
  FBulkOperation = savedBulk;
}

void TzrkCustomMemTable::CloseAttached() {
  // A copy, because closing a table can run event handlers that change which tables are attached.
  const std::vector<TzrkCustomMemTable*> tables = FStore->AttachedTables();
  for (TzrkCustomMemTable* t : tables)
    if (t && t != this && t->GetActive()) t->Close();
}

// Tables that are editing or inserting are skipped, so that a refresh doesn't disturb their
// pending record.
void TzrkCustomMemTable::RefreshAttached(bool IncludeSelf) {
  const std::vector<TzrkCustomMemTable*> tables = FStore->AttachedTables();
  for (TzrkCustomMemTable* t : tables)
    if (t && (IncludeSelf || t != this) && t->FOpen && t->GetState() == dsBrowse) t->Refresh();
}

void TzrkCustomMemTable::RebuildAttachedIndexes() {
  TzrkCommon::TGuard guard(FStore);
  for (TzrkCustomMemTable* t : FStore->AttachedTables())
    if (t && t->FOpen) t->FIndexes->RebuildAll();
}

void TzrkCustomMemTable::MarkAttachedUnsortedAndUpdate() {
  const std::vector<TzrkCustomMemTable*> tables = FStore->AttachedTables();
  for (TzrkCustomMemTable* t : tables) {
    if (!t || !t->FOpen) continue;
    t->FIndexes->MarkAllUnsorted();
    t->UpdateIndexes();
  }
}

// ----------------------------------------------------------- changing rows

void TzrkCustomMemTable::DoBeforeInsert() {
  // Taken before the insert begins, while the old record is still current. From record 3, at
  // position 2, this gives 3, which InternalPost passes on as the hint for the position right
  // after it.
  FInsertPos = GetRecNo();
  inherited::DoBeforeInsert();
}

// Fills a new record in a fixed order: master values, default expressions, the handler run by the
// inherited call and then the auto-increment number. A later step replaces what an earlier one put
// in the same field.
void TzrkCustomMemTable::DoOnNewRecord() {
  if (MasterLinkActive()) {
    // Detail fields win over index fields. Values are paired by position, and the shorter list
    // decides how many are copied.
    const TzrkFieldList& list = FDetailFieldList.Count() > 0 ? FDetailFieldList : FIndexFieldList;
    const auto& masters = FMasterLink->Fields();
    const Integer n = std::min(list.Count(), static_cast<Integer>(masters.size()));
    for (Integer i = 0; i < n; ++i) list[i].Field->SetValue(masters[static_cast<std::size_t>(i)]->GetValue());
  }
  for (TField* f : GetFields())
    if (!f->DefaultExpression.empty() && f->GetDataType() != ftLargeint) f->SetAsString(f->DefaultExpression);
  inherited::DoOnNewRecord();
  // The number is only proposed here, as the maximum rises in DoBeforePost. With a maximum of 7
  // the record shows 8, and if it is cancelled the next one shows 8 again.
  if (FAutoIncField && !SuppressAutoInc && ActiveBuffer())
    WriteKeyValue(ActiveBuffer(), FAutoIncField, Variant(FStore->GetAutoIncMax() + 1));
}

void TzrkCustomMemTable::DoBeforePost() {
  inherited::DoBeforePost();
  // A value typed in by the user moves the maximum up as well: posting 20 makes the next proposal
  // 21. A lower value leaves it unchanged.
  if (FAutoIncField && !FAutoIncField->IsNull()) {
    const Integer v = FAutoIncField->GetAsInteger();
    if (v > FStore->GetAutoIncMax()) FStore->SetAutoIncMax(v);
  }
}

// Runs before the store is touched. Allowed is the one row that may already have the same key: the
// row being edited, or null for a new one. Indexes that are disabled or not maintained are
// skipped.
void TzrkCustomMemTable::CheckUniqueAll(const Byte* Row, const Byte* Allowed) {
  if (!FEnableIndexes) return;
  for (Integer i = 0; i < FIndexes->Count(); ++i) {
    TzrkIndex* idx = FIndexes->Get(i);
    if (!(idx->Options & mtcoUnique) || !idx->Enabled || (idx->Options & mtcoNonMaintained)) continue;
    idx->CheckUnique(Row, Allowed);
  }
}

void TzrkCustomMemTable::ReflectChange(TzrkChangeAction Action, Byte* OldRow, bool VersionChange, Integer Hint,
                                       Byte* NewRow) {
  for (Integer i = 0; i < FIndexes->Count(); ++i)
    FIndexes->Get(i)->ReflectChange(Action, OldRow, VersionChange, Hint, NewRow);
}

void TzrkCustomMemTable::ReflectChangeAll(TzrkChangeAction Action, Byte* OldRow, bool VersionChange, Integer Hint,
                                          Byte* NewRow) {
  TzrkCommon::TGuard guard(FStore);
  const std::vector<TzrkCustomMemTable*> tables = FStore->AttachedTables();
  // The hint is a position in this table, which means nothing in the indexes of another, so the
  // others get -1.
  for (TzrkCustomMemTable* t : tables)
    if (t && t->FOpen) t->ReflectChange(Action, OldRow, VersionChange, t == this ? Hint : -1, NewRow);
}

// An insert appends a copy of the buffer as a new row. An edit writes the buffer into the existing
// row, so index references to that row stay valid. Unique keys are checked first in both cases,
// before the store changes.
void TzrkCustomMemTable::InternalPost() {
  inherited::InternalPost();
  TzrkCommon::TGuard guard(FStore);
  Byte* buf = ActiveBuffer();
  if (GetState() == dsInsert) {
    CheckUniqueAll(buf, nullptr);
    Byte* row = FStore->CopyRecord(buf, true);
    // The row has blocks of its own by now, so those of the buffer can go.
    FStore->FreeBlobs(buf);
    FStore->AppendRow(row);
    SetTransLevelOf(row, FStore->GetTransactionLevel());
    SetFlagsOf(row, FlagsOf(row) | 1);
    // A record appended at the end has no useful position, which -1 says; otherwise the position
    // noted in DoBeforeInsert is used.
    const Integer hint = GetBookmarkFlag(buf) == bfEOF ? -1 : FInsertPos;
    ReflectChangeAll(mtcaInsert, nullptr, false, hint, row);
    FStore->SetModified(true);
  } else {
    if (FPosition < 0 || FPosition >= FCurrentIndex->Count()) DatabaseError(db::SRecordNotFound, this);
    Byte* row = FCurrentIndex->References[static_cast<std::size_t>(FPosition)];
    CheckUniqueAll(buf, row);
    if (GetModified()) {
      SetStatusOf(buf, usModified);
      // With mtvmAllSinceCheckPoint each edit keeps the state before it; otherwise only the first
      // edit does. Changing a value from 1 to 2 to 3 leaves the chain 3, 2, 1 in the first case
      // and 3, 1 in the second.
      if (FStore->GetEnableVersioning() &&
          (FStore->GetVersioningMode() == mtvmAllSinceCheckPoint || PrevVersionOf(row) == 0)) {
        Byte* version = FStore->CopyRecord(row, true);
        SetFlagsOf(version, FlagsOf(version) | 1);
        SetPrevVersionOf(buf, SelfOf(version));
      }
      FStore->SetModified(true);
    }
    // The indexes are told before the move, while row still has the old values and buf the new
    // ones, so both can be compared.
    ReflectChangeAll(mtcaEdit, row, false, FPosition, buf);
    FStore->MoveData(buf, row);
    // GetRecord cleared this bit in the buffer, so the row is marked as stored again after taking
    // the buffer's content.
    SetFlagsOf(row, FlagsOf(row) | 1);
    SetTransLevelOf(row, FStore->GetTransactionLevel());
  }
  FStore->ClearChangedFlags();
}

// Adds a row without going through edit state. Append passes no position; otherwise the row is
// meant to go right after the current one.
void TzrkCustomMemTable::InternalAddRecord(TRecordBuffer Buffer, bool Append) {
  TzrkCommon::TGuard guard(FStore);
  CheckUniqueAll(Buffer, nullptr);
  Byte* row = FStore->CopyRecord(Buffer, true);
  FStore->AppendRow(row);
  SetTransLevelOf(row, FStore->GetTransactionLevel());
  SetFlagsOf(row, FlagsOf(row) | 1);
  ReflectChangeAll(mtcaInsert, nullptr, false, Append ? -1 : FPosition + 1, row);
  FStore->SetModified(true);
}

// The indexes drop the row first, while its values can still be read. Without versioning it is
// then removed and freed. With versioning it stays in the store, marked as deleted and linked to a
// copy of its former state.
void TzrkCustomMemTable::InternalDelete() {
  TzrkCommon::TGuard guard(FStore);
  if (FPosition < 0 || FPosition >= FCurrentIndex->Count()) DatabaseError(db::SRecordNotFound, this);
  Byte* row = FCurrentIndex->References[static_cast<std::size_t>(FPosition)];
  ReflectChangeAll(mtcaDelete, row, false, FPosition, row);
  if (!FStore->GetEnableVersioning()) {
    FStore->DeleteRow(row);
    FStore->FreeRecord(row, true, true);
  } else {
    Byte* version = FStore->CopyRecord(row, true);
    SetFlagsOf(version, FlagsOf(version) | 1);
    SetPrevVersionOf(row, SelfOf(version));
    SetStatusOf(row, usDeleted);
    SetTransLevelOf(row, FStore->GetTransactionLevel());
    FStore->SetDeletedCount(FStore->GetDeletedCount() + 1);
  }
  FStore->SetModified(true);
}

void TzrkCustomMemTable::InternalCancel() {
  inherited::InternalCancel();
  FStore->ClearChangedFlags();
}

// The inherited call comes last, so an after-post handler already sees the refreshed tables and
// the final position.
void TzrkCustomMemTable::DoAfterPost() {
  if (AttachedAutoRefresh) RefreshAttached(false);
  if (AutoReposition && FLastChanged >= 0) {
    FPosition = FLastChanged;
    // Cleared before the resync, so the position is used only once.
    FLastChanged = -1;
    Resync(0);
  }
  inherited::DoAfterPost();
}

void TzrkCustomMemTable::DoAfterDelete() {
  if (AttachedAutoRefresh) RefreshAttached(false);
  // A position noted earlier may name another row once one is gone.
  FLastChanged = -1;
  inherited::DoAfterDelete();
}

// Drops the BLOB held by the buffer and makes the field Null. Nothing happens when the cursor is
// on a valid row and the table is editing or inactive.
void TzrkCustomMemTable::CloseBlob(TField* Field) {
  if (FPosition >= 0 && FPosition < FCurrentIndex->Count() && (GetState() == dsInactive || GetState() == dsEdit))
    return;
  const Integer no = Field->GetFieldNo();
  Byte* buf = ActiveBuffer();
  if (!buf || no <= 0 || !IsBlobFieldType(FStore->FieldType(no))) return;
  TzrkCommon::TGuard guard(FStore);
  Byte* slot = RecordData(buf) + FStore->FieldOffset(no);
  FStore->FreeBlock(LoadU32(slot + 1));
  // Presence byte and handle are cleared together, so the freed block can't be reached or freed
  // again through this slot.
  std::memset(slot, 0, kBlobSlotSize);
}

std::unique_ptr<TStream> TzrkCustomMemTable::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  return std::make_unique<TzrkBlobStream>(this, Field, Mode);
}

// ------------------------------------------------------------------ misc

void TzrkCustomMemTable::SetStandalone(bool Value) {
  if (FOpen) throw EMemTableError(STableMustBeClosed);
  // An attached table uses its owner's store, so the setting would change the owner too.
  if (FAttachedTo) throw EMemTableError(STableIsAttached);
  FStore->SetStandalone(Value);
}

// Keeps the link the same from both ends and one to one: the old handler is released, and a
// handler that served another table is taken away from it.
void TzrkCustomMemTable::SetDeltaHandler(TzrkCustomDeltaHandler* Value) {
  if (Value == FDeltaHandler) return;
  if (FDeltaHandler) {
    FDeltaHandler->FTable = nullptr;
    FDeltaHandler->RemoveFreeNotification(this);
  }
  FDeltaHandler = Value;
  if (Value) {
    if (Value->FTable && Value->FTable != this) Value->FTable->FDeltaHandler = nullptr;
    Value->FTable = this;
    // Asks to be told when the handler is destroyed, so that Notification can clear the pointer.
    Value->FreeNotification(this);
  }
}

// ------------------------------------------------------------- reflection

namespace {

// Built once and then shared. The names must stay in the order of the enum, since each one stands
// for the bit at its ordinal.
PTypeInfo ProgressCodesTypeInfo() {
  static const PTypeInfo info =
      SetTypeInfo(classes::MakeEnumTypeInfo("TzrkProgressCode",
                                            "mtpcLoad, mtpcSave, mtpcEmpty, mtpcPack, mtpcCheckPoint, mtpcSearch, "
                                            "mtpcCopy, mtpcUpdate, mtpcSort"),
                  "TzrkProgressCodes");
  return info;
}

}  // namespace

void TzrkMemTable::DescribeClass(TClassBuilder<TzrkMemTable>& c) {
  // Described here, where the parent class's record already exists.
  c.Property<TzrkCustomMemTable*>(
      "AttachedTo", std::function<TzrkCustomMemTable*(const TzrkMemTable&)>(
                        [](const TzrkMemTable& t) { return t.GetAttachedTo(); }),
      std::function<void(TzrkMemTable&, TzrkCustomMemTable* const&)>(
          [](TzrkMemTable& t, TzrkCustomMemTable* const& v) { t.SetAttachedTo(v); }));
}

void TzrkCustomMemTable::DescribeClass(TClassBuilder<TzrkCustomMemTable>& c) {
  using T = TzrkCustomMemTable;
  // The two definition lists use the accessors of TDataSet itself, while the entries below are
  // bound to members of this class.
  c.Property("FieldDefs", &TDataSet::GetFieldDefs, &TDataSet::SetFieldDefs);
  c.Property("IndexDefs", &TDataSet::GetIndexDefs, &TDataSet::SetIndexDefs);
  c.Property("DesignActivation", &T::DesignActivation).Default(true);
  c.Property("AttachedAutoRefresh", &T::AttachedAutoRefresh).Default(true);
  c.Property("AttachMaxCount", &T::GetAttachMaxCount, &T::SetAttachMaxCount).Default(1);
  c.Property("AutoIncMinValue", &T::GetAutoIncMinValue, &T::SetAutoIncMinValue).Default(0);
  c.Property("EnableIndexes", &T::GetEnableIndexes, &T::SetEnableIndexes).Default(true);
  c.Property("AutoAddIndexes", &T::AutoAddIndexes).Default(false);
  c.Property("AutoReposition", &T::AutoReposition).Default(false);
  c.Property("IndexFieldNames", &T::GetIndexFieldNames, &T::SetIndexFieldNames);
  c.Property("IndexName", &T::GetIndexName, &T::SetIndexName);
  c.Property("RecalcOnIndex", &T::RecalcOnIndex).Default(false);
  c.Property("RecalcOnFetch", &T::RecalcOnFetch).Default(true);
  c.Property("SortFields", &T::SortFields);
  c.Property("ReadOnly", &T::ReadOnly).Default(false);
  c.Property("Performance", &T::GetPerformance, &T::SetPerformance).Default(mtpfFast);
  c.Property("Standalone", &T::GetStandalone, &T::SetStandalone).Default(false);
  c.Property("PersistentFile", &T::PersistentFile);
  c.Property("Persistent", &T::Persistent).Default(false);
  c.Property("PersistentBackup", &T::PersistentBackup).Default(false);
  c.Property("PersistentBackupExt", &T::PersistentBackupExt);
  c.Property("StoreDataOnForm", &T::StoreDataOnForm).Default(false);
  // Only loading, saving and copying report progress by default. With the codes counted from 0 in
  // the order listed above, that is 1 + 2 + 64 = 67.
  c.Property("ProgressFlags", &T::ProgressFlags)
      .Type(ProgressCodesTypeInfo())
      .Default((1u << mtpcLoad) | (1u << mtpcSave) | (1u << mtpcCopy));
  c.Property("LoadLimit", &T::LoadLimit).Default(-1);
  c.Property("SaveLimit", &T::SaveLimit).Default(-1);
  c.Property("EnableVersioning", &T::GetEnableVersioning, &T::SetEnableVersioning).Default(false);
  c.Property("VersioningMode", &T::GetVersioningMode, &T::SetVersioningMode)
      .Default(mtvm1SinceCheckPoint);
  c.Property("MasterFields", &T::GetMasterFields, &T::SetMasterFields);
  c.Property("DetailFields", &T::GetDetailFields, &T::SetDetailFields);
  c.Property("MasterSource", &T::GetMasterSource, &T::SetMasterSource);
  c.Property("Version", &T::GetVersion, &T::SetVersion).Stored(false);
  c.Property("LanguageID", &T::GetLanguageID, &T::SetLanguageID).Default(0);
  c.Property("SortID", &T::GetSortID, &T::SetSortID).Default(0);
  c.Property("SubLanguageID", &T::GetSubLanguageID, &T::SetSubLanguageID).Default(1);
  c.Property("LocaleID", &T::GetLocaleID, &T::SetLocaleID).Default(1024);
  c.Property("RangeIgnoreNullKeyValues", &T::RangeIgnoreNullKeyValues).Default(true);
  c.Property("OnProgress", &T::OnProgress);
  c.Property("OnLoadRecord", &T::OnLoadRecord);
  c.Property("OnSaveRecord", &T::OnSaveRecord);
  c.Property("OnLoadField", &T::OnLoadField);
  c.Property("OnSaveField", &T::OnSaveField);
  c.Property("OnSetupField", &T::OnSetupField);
  c.Property("OnSetupFieldProperties", &T::OnSetupFieldProperties);
  c.Property("OnSave", &T::OnSave);
  c.Property("OnLoad", &T::OnLoad);
  c.Property("OnCompareFields", &T::OnCompareFields);
  c.Property("OnFilterIndex", &T::OnFilterIndex);
}
