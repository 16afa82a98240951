/*
 * Implements tables held in memory by joining a slot-based record manager, an in-memory page
 * manager for index pages and a list of BLOB blocks. A record edit runs from the cursor's buffer
 * to the record manager, then to the index keys, and ends in a commit if the cursor is not in a
 * transaction. BLOB values are written to blocks of their own before the record is stored, and the
 * record carries just a handle. The database class at the end creates the tables and hands out
 * object IDs.
 */
#include "engine/storage/memory/memory_table_data.h"

#include <cstring>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_session.h"
#include "engine/foundation/abs_temporary_stream.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/cursor_blob_stream.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/record_buffer.h"
#include "engine/storage/constraint_manager.h"
#include "engine/storage/field_manager.h"
#include "engine/storage/index_manager.h"

TABSMemoryTableData::TABSMemoryTableData(TABSDatabaseData* Database, Integer RecordGrowthStep)
    : TABSTableData(Database), FPageManager(std::make_unique<TABSMemoryPageManager>()),
      FRecordGrowthStep(RecordGrowthStep) {
  // The base class works through this plain pointer, while FPageManager keeps the ownership.
  PageManager = FPageManager.get();
}

TABSMemoryTableData::~TABSMemoryTableData() {
  // Members of the base class are destroyed after those of this class, so without this reset the
  // index manager would outlive the page manager.
  IndexManager.reset();
  for (void*& b : FBlobs)
    if (b != nullptr) MemoryManager.FreeMem(b);
}

// The cast holds because InitRecordManager creates no other type of record manager.
TABSMemoryRecordManager& TABSMemoryTableData::GetMemoryRecordManager() const {
  return static_cast<TABSMemoryRecordManager&>(GetRecordManager());
}

void TABSMemoryTableData::InitRecordManager() {
  TABSTableLock lock(*this);
  RecordManager = std::make_unique<TABSMemoryRecordManager>(CheckFieldsAndGetRecordSize(), FRecordGrowthStep);
}

// The definitions are checked before anything is assigned, so a rejected one leaves the table
// object unchanged. The managers are then built in order, fields first, because the record size is
// computed from them. InitRecordManager takes the table lock again while it is held here, so the
// lock has to be re-entrant.
void TABSMemoryTableData::CreateTable(TABSCursor* Cursor, const TABSFieldDefs& FieldDefs,
                                      const TABSIndexDefs& IndexDefs, const TABSConstraintDefs& ConstraintDefs) {
  TABSTableLock lock(*this);
  if (FieldDefs.GetCount() == 0 && !AllowTablesWithoutFields)
    throw EABSException(10131, "Error creating table - no fields were specified");
  for (Integer i = 0; i < ConstraintDefs.GetCount(); ++i) {
    const Byte type = ConstraintDefs.GetConstraintDef(i)->ConstraintType;
    if (type != ctPrimary && type != ctUnique && type != ctNotNull && type != ctCheck)
      throw EABSException(30040, "Not implemented yet");
  }
  TableName = Cursor->TableName;
  InitFieldManager(FieldDefs);
  InitIndexManager(IndexDefs);
  InitConstraintManager(ConstraintDefs);
  InitRecordManager();
  InitCursorRecordLayout(Cursor);
  const Cardinal session = CursorSessionID(Cursor);
  // The indexes are created under the cursor's session, and the commit that follows is for that
  // same session.
  IndexManager->CreateAllIndexes(session);
  CommitIfNotInTransaction(Cursor);
}

void TABSMemoryTableData::DeleteTable(TABSCursor* Cursor, bool Force) {
  // The database's lock, held through the database: this object is gone
  // before the lock is left.
  TABSDatabaseData& database = GetDatabase();
  TABSDatabaseLock lock(database);
  TABSTableData::DeleteTable(Cursor, Force);
  if (Force && !Cursors.empty()) return;
  // The database frees this object: nothing of it may be used after.
  database.FreeTableData(this);
}

void TABSMemoryTableData::EmptyTable(TABSCursor* Cursor) {
  TABSTableLock lock(*this);
  TABSTableData::EmptyTable(Cursor);
  // No record survives, so no BLOB block does either (including those of
  // edits that were never posted).
  for (void*& b : FBlobs)
    if (b != nullptr) MemoryManager.FreeMem(b);
  // Handles start again at 1, which is possible because the stored records that named the old
  // blocks are removed as well.
  FBlobs.clear();
  GetRecordManager().Empty();
  Commit(static_cast<Integer>(SystemSessionID), false);
  // The emptied index pages belong to the cursor's session.
  CommitIfNotInTransaction(Cursor);
}

void TABSMemoryTableData::ConnectCursor(TABSCursor* Cursor) {
  TABSTableLock lock(*this);
  TableName = Cursor->TableName;
  TABSTableData::ConnectCursor(Cursor);
}

Integer TABSMemoryTableData::CreateIndex(const TABSIndexDef& IndexDef, TABSCursor* Cursor) {
  TABSTableLock lock(*this);
  Integer id = TABSTableData::CreateIndex(IndexDef, Cursor);
  // Outside a transaction the new index is committed at once; inside one it waits for the
  // transaction's own commit.
  CommitIfNotInTransaction(Cursor);
  return id;
}

void TABSMemoryTableData::DeleteIndex(Integer IndexID, TABSCursor* Cursor) {
  TABSTableLock lock(*this);
  TABSTableData::DeleteIndex(IndexID, Cursor);
  CommitIfNotInTransaction(Cursor);
}

Int64 TABSMemoryTableData::GetMaxRecordNo() { return GetRecordManager().GetRecordCount(); }

// The null flag decides before the bytes do: a null field gives 0 whatever its buffer still
// contains.
Cardinal TABSMemoryTableData::GetBlobHandle(const Byte* Record, Integer FieldNo) const {
  if (IsRecordFieldNull(Record, FieldNo)) return 0;
  const TABSFieldDef& f = *GetFieldManager().FieldDefs.GetFieldDef(FieldNo);
  return engine_foundation::LoadLE<Cardinal>(Record + f.BufferOffset);
}

// The whole field is cleared first, so no bytes of an earlier value remain behind the 4-byte
// handle. The null flag is left alone; WriteBlobData clears it separately.
void TABSMemoryTableData::SetBlobHandle(Byte* Record, Integer FieldNo, Cardinal Handle) const {
  const TABSFieldDef& f = *GetFieldManager().FieldDefs.GetFieldDef(FieldNo);
  std::memset(Record + f.BufferOffset, 0, static_cast<size_t>(f.BufferDataSize));
  engine_foundation::StoreLE<Cardinal>(Record + f.BufferOffset, Handle);
}

Integer TABSMemoryTableData::GetBlobBlockCount() const {
  Integer n = 0;
  for (void* b : FBlobs)
    if (b != nullptr) ++n;
  return n;
}

// Handles are 1-based, and a handle that is 0, out of range or already released raises the
// caller's code.
void TABSMemoryTableData::FreeBlobHandle(Cardinal Handle, Integer Code) {
  if (Handle == 0 || Handle > FBlobs.size() || FBlobs[Handle - 1] == nullptr)
    throw EABSException(Code, "Nil pointer occured");
  MemoryManager.FreeMem(FBlobs[Handle - 1]);
  // The entry is emptied rather than erased, because erasing would renumber the blocks behind it:
  // after handle 2 is freed, handle 3 must still find FBlobs[2].
  FBlobs[Handle - 1] = nullptr;
}

// Record keeps its handle and null flag, so a second call with the same record raises 10118.
void TABSMemoryTableData::FreeBlobData(Byte* Record, Integer FieldNo) {
  if (!GetFieldManager().HasBlobFields() || IsRecordFieldNull(Record, FieldNo)) return;
  FreeBlobHandle(GetBlobHandle(Record, FieldNo), 10118);
}

// Compares the handles field by field. Old 3 and new 3 keep the block; old 3 with new 7, or with a
// null field (handle 0), frees block 3.
void TABSMemoryTableData::FreeReplacedBlobs(const Byte* Old, const Byte* New) {
  if (!GetFieldManager().HasBlobFields()) return;
  const TABSFieldDefs& defs = GetFieldManager().FieldDefs;
  for (Integer i = 0; i < defs.GetCount(); ++i) {
    if (!IsBlobBaseType(defs.GetFieldDef(i)->BaseType)) continue;
    const Cardinal old = GetBlobHandle(Old, i);
    if (old != 0 && old != GetBlobHandle(New, i)) FreeBlobHandle(old, 10118);
  }
}

// Stores the stream as a new block and points the cursor's record at it. The previous block stays,
// since the stored record still names it until UpdateRecord replaces that record and calls
// FreeReplacedBlobs. An unchanged stream leaves the field as it is, and an empty one makes it null
// without a block.
void TABSMemoryTableData::WriteBlobData(TABSCursor* Cursor, Integer FieldNo, TABSCursorBLOBStream& Stream) {
  TABSTableLock lock(*this);
  if (Stream.Changed == 0) return;
  TABSCompressedBLOBStream& compressed = Stream.GetCompressedStream();
  if (compressed.GetSize() == 0) {
    SetRecordFieldNull(Cursor->CurrentRecord, FieldNo, true);
    return;
  }
  TStream& under = compressed.GetUnderlyingStream();
  const Int64 stored = under.GetSize();
  // Descriptor and data share one block whose size is a signed 32-bit number, so with a 32-byte
  // descriptor the stream may have at most 2147483615 bytes.
  if (stored > 0x7FFFFFFF - BLOBDescriptorSize)
    throw EABSException(10117, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                        {Int64{0}, stored, stored, Int64{0}});
  Byte* block = static_cast<Byte*>(MemoryManager.GetMem(BLOBDescriptorSize + static_cast<Integer>(stored)));
  TABSBLOBDescriptor descriptor = compressed.GetDescriptor();
  // The compressed data begins right after the descriptor in the same block, so no other start
  // position applies.
  descriptor.StartPosition = 0;
  descriptor.Store(block);
  // Writing can leave the stream at any position, and the copy needs it from the first byte.
  under.Seek(Int64{0}, soBeginning);
  const Integer got = under.Read(block + BLOBDescriptorSize, static_cast<Integer>(stored));
  if (got != stored) {
    // The block is not in FBlobs yet, so nothing else would free it once the exception leaves.
    MemoryManager.FreeMem(block);
    throw EABSException(10117, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                        {Int64{0}, stored, stored, Int64{got}});
  }
  FBlobs.push_back(block);
  // The size after the push is the handle: the first block gets 1, which keeps 0 free to mean
  // none.
  SetBlobHandle(Cursor->CurrentRecord, FieldNo, static_cast<Cardinal>(FBlobs.size()));
  // Without this a field that was null before would still read as handle 0 and the block could not
  // be found.
  SetRecordFieldNull(Cursor->CurrentRecord, FieldNo, false);
}

// The returned stream works on a copy of the stored bytes, so edits do not touch the block; they
// reach the table through WriteBlobData. Mode 0 ignores an existing value and starts empty, as
// does a null field in the other modes.
std::unique_ptr<TABSCursorBLOBStream> TABSMemoryTableData::OpenBlobStream(TABSCursor* Cursor, Integer FieldNo,
                                                                         Byte Mode) {
  TABSTableLock lock(*this);
  TABSBLOBDescriptor descriptor = NewBlobDescriptor(FieldNo, 10420);
  auto under = std::make_unique<TABSTemporaryStream>(true);
  bool isNew = true;
  const Cardinal handle = Mode == 0 ? 0 : GetBlobHandle(Cursor->CurrentRecord, FieldNo);
  if (handle != 0) {
    if (handle > FBlobs.size() || FBlobs[handle - 1] == nullptr) throw EABSException(10112, "Nil pointer occured");
    const Byte* block = static_cast<const Byte*>(FBlobs[handle - 1]);
    // No separate length is stored: the data is what the block holds beyond its descriptor, so a
    // 132-byte block has 100 bytes of data.
    const Integer size = MemoryManager.GetMemSize(block);
    descriptor = TABSBLOBDescriptor::Load(block);
    descriptor.StartPosition = 0;
    under->WriteBuffer(block + BLOBDescriptorSize, size - BLOBDescriptorSize);
    isNew = false;
  }
  auto compressed = std::make_unique<TABSCompressedBLOBStream>(*under, descriptor, isNew, 0);
  // Moving the pointer does not move the stream object, so the compressed stream's reference to it
  // remains valid.
  return std::make_unique<TABSCursorBLOBStream>(std::move(under), std::move(compressed), Cursor, Mode, FieldNo);
}

bool TABSMemoryTableData::InsertRecord(TABSCursor* Cursor) {
  TABSTableLock lock(*this);
  if (!RecordManager) throw EABSException(10010, "Nil pointer occured");
  if (Cursor->CurrentRecord == nullptr) throw EABSException(10018, "Nil pointer occured");
  // The record goes in first because the index keys need the ID that it receives here. Its BLOB
  // handles are stored with it, so from now on the stored record names those blocks.
  const TABSRecordID id = RecordManager->InsertRecord(Cursor->CurrentRecord);
  Cursor->CurrentRecordID = id;
  Cursor->Bof = Cursor->Eof = 0;
  UpdateCursorBitmap(Cursor, id);
  GetIndexManager().InsertRecordKeys(CursorSessionID(Cursor), Cursor->CurrentRecord, id);
  CommitIfNotInTransaction(Cursor);
  return true;
}

bool TABSMemoryTableData::DeleteRecord(TABSCursor* Cursor) {
  TABSTableLock lock(*this);
  if (!RecordManager) throw EABSException(10014, "Nil pointer occured");
  if (Cursor->CurrentRecord == nullptr) throw EABSException(10017, "Nil pointer occured");
  const TABSRecordID id = Cursor->CurrentRecordID;
  // Index keys and BLOB handles are taken from this copy, since the slot counts as empty once the
  // record is deleted. The minimum of 1 gives a usable pointer for tables without fields.
  std::vector<Byte> old(static_cast<size_t>(std::max(1, GetFieldManager().FieldDefs.GetRecordBufferSize())));
  if (!ReadRecord(id, old.data())) return false;
  GetIndexManager().DeleteRecordKeys(CursorSessionID(Cursor), old.data(), id);
  RecordManager->DeleteRecord(id);
  DiscardRecordBlobs(old.data());
  UpdateCursorBitmap(Cursor, id);
  CommitIfNotInTransaction(Cursor);
  return true;
}

// Works from the record as it was before the change: its keys have to leave the indexes and its
// replaced BLOB blocks have to be freed. Stored spares reading that record again and must
// therefore hold the old contents.
bool TABSMemoryTableData::UpdateRecord(TABSCursor* Cursor, const Byte* Stored) {
  TABSTableLock lock(*this);
  if (!RecordManager) throw EABSException(10013, "Nil pointer occured");
  const TABSRecordID id = Cursor->CurrentRecordID;
  // Has to live as long as old, which may point into it.
  std::vector<Byte> read;
  const Byte* old = StoredOrRead(id, Stored, read);
  if (old == nullptr) return false;
  if (!RecordManager->UpdateRecord(id, Cursor->CurrentRecord)) return false;
  GetIndexManager().UpdateRecordKeys(CursorSessionID(Cursor), old, Cursor->CurrentRecord, id);
  // Comes after the record manager's update, so the stored record no longer names a block when it
  // is freed.
  FreeReplacedBlobs(old, Cursor->CurrentRecord);
  UpdateCursorBitmap(Cursor, id);
  CommitIfNotInTransaction(Cursor);
  return true;
}

// A number outside the range leaves the cursor where it was. One past the last record is accepted
// and gives the slot behind it.
void TABSMemoryTableData::SetPhysicalRecNo(TABSCursor* Cursor, Int64 RecNo) {
  if (!RecordManager) throw EABSException(10074, "Nil pointer occured");
  const Int64 slot = GetMemoryRecordManager().RecordNoToSlot(RecNo);
  if (slot < 0) return;
  Cursor->CurrentRecordID = {static_cast<Integer>(slot), 0};
}

Int64 TABSMemoryTableData::GetPhysicalRecNo(TABSCursor* Cursor) {
  if (!RecordManager) throw EABSException(10033, "Nil pointer occured");
  return GetMemoryRecordManager().SlotToRecordNo(Cursor->CurrentRecordID.PageNo);
}

Int64 TABSMemoryTableData::GetRecordCount() {
  if (!RecordManager) throw EABSException(10009, "Nil pointer occured");
  return RecordManager->GetRecordCount();
}

Int64 TABSMemoryTableData::GetLastAutoincValue(Integer FieldNo, TABSBaseSession* Session) {
  return GetFieldManager().GetLastSequenceValue(Session, FieldNo);
}

TABSMemoryDatabaseData::~TABSMemoryDatabaseData() { FreeAllTables(); }

void TABSMemoryDatabaseData::ConnectSession(TABSBaseSession* Session) {
  // Set before the base class connects the session, so that it works with ID 0.
  Session->SessionID = 0;
  TABSDatabaseData::ConnectSession(Session);
}

TABSTableData* TABSMemoryDatabaseData::CreateTableData(TABSCursor* Cursor) {
  TABSDatabaseLock lock(*this);
  auto table = std::make_unique<TABSMemoryTableData>(this, 1000);
  table->TableName = Cursor->TableName;
  // The database takes over ownership and the returned pointer is a plain reference to the table,
  // usable until FreeTableData releases it.
  return AddTableData(std::move(table));
}

Integer TABSMemoryDatabaseData::GetNextObjectID() {
  TABSDatabaseLock lock(*this);
  // Incremented before it is returned, so the first ID is 1; the lock keeps two callers from
  // getting the same number.
  return ++FObjectIDCounter;
}
