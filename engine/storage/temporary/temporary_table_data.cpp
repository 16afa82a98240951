/*
 * Runs the tables of a temporary database, whose page, record and BLOB stores are made in
 * CreateTable, before rows or values can be written. A BLOB value is written first, which puts its
 * position in the cursor's record buffer; InsertRecord then stores that buffer and adds its keys
 * to the indexes. Reading goes the other way, from the position in the record to the header and
 * the bytes behind it. SortRecords has to keep records and positions in step. InitRecordManager
 * takes the lock that CreateTable already holds, so the lock must nest.
 */
#include "engine/storage/temporary/temporary_table_data.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_session.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/cursor_blob_stream.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/record_buffer.h"
#include "engine/storage/field_manager.h"
#include "engine/storage/index_manager.h"

namespace {

// Header of a stored BLOB: its descriptor, then the length of the stored
// (compressed) bytes that follow.
constexpr Integer TemporaryBlobHeaderSize = BLOBDescriptorSize + 8;

}  // namespace

TABSTemporaryTableData::TABSTemporaryTableData(TABSDatabaseData* Database, Integer WriteBufferCapacity,
                                               Integer GrowthStep)
    : TABSTableData(Database), FWriteBufferCapacity(WriteBufferCapacity), FGrowthStep(GrowthStep) {}

TABSTemporaryTableData::~TABSTemporaryTableData() {
  // Indexes hold pages of the page manager: they go first.
  IndexManager.reset();
  // Cleared because FPageManager is freed before the base class destructor runs, which would
  // otherwise see a dangling pointer.
  PageManager = nullptr;
}

TABSTemporaryRecordManager& TABSTemporaryTableData::GetTemporaryRecordManager() const {
  return static_cast<TABSTemporaryRecordManager&>(GetRecordManager());
}

void TABSTemporaryTableData::InitRecordManager() {
  TABSTableLock lock(*this);
  RecordManager = std::make_unique<TABSTemporaryRecordManager>(CheckFieldsAndGetRecordSize(), MemoryOnly,
                                                               FGrowthStep, FWriteBufferCapacity);
}

// With 200,000 bytes available the tenth is 20,000, and a lower BLOB bound wins. A bound of 0
// sends the first byte to the file.
std::unique_ptr<TABSTemporaryBlobStore> TABSTemporaryTableData::NewBlobStore(bool InFile) const {
  // BLOB values stay in memory within a tenth of the memory available, as
  // records do, and within their own bound.
  return std::make_unique<TABSTemporaryBlobStore>(
      MemoryOnly,
      InFile ? 0 : std::min<Int64>(MemoryManager.GetAvailableMemory() / 10, GetTemporaryBlobMemoryBound()));
}

void TABSTemporaryTableData::CreateBlobStream() {
  // The old store goes before the new one is made. Without BLOB fields the pointer stays null,
  // which the BLOB methods test for.
  FBlobStore.reset();
  if (FHasBlobFields) FBlobStore = NewBlobStore();
}

void TABSTemporaryTableData::EmptyBlobStream() {
  // A result emptied after each run mostly held a value or two in memory:
  // starting that store afresh costs nothing per byte it never held.
  if (!FBlobStore || !FBlobStore->Clear()) CreateBlobStream();
}

void TABSTemporaryTableData::CreateTable(TABSCursor* Cursor, const TABSFieldDefs& FieldDefs,
                                         const TABSIndexDefs& IndexDefs, const TABSConstraintDefs& ConstraintDefs) {
  TABSTableLock lock(*this);
  // Checked before anything is set, so a refused call leaves the table as it was.
  if (FieldDefs.GetCount() == 0) throw EABSException(10132, "Error creating table - no fields were specified");
  TableName = Cursor->TableName;
  FPageManager = std::make_unique<TABSTemporaryPageManager>(MemoryOnly);
  PageManager = FPageManager.get();
  InitFieldManager(FieldDefs);
  InitIndexManager(IndexDefs);
  InitConstraintManager(ConstraintDefs);
  InitRecordManager();
  InitCursorRecordLayout(Cursor);
  // Has to be set before CreateBlobStream, which makes no store while it is false.
  FHasBlobFields = GetFieldManager().HasBlobFields();
  CreateBlobStream();
  IndexManager->CreateAllIndexes(CursorSessionID(Cursor));
  CommitIfNotInTransaction(Cursor);
}

void TABSTemporaryTableData::DeleteTable(TABSCursor* Cursor, bool Force) {
  {
    TABSTableLock lock(*this);
    TABSTableData::DeleteTable(Cursor, Force);
    if (Force && !Cursors.empty()) return;
  }
  // Freed after its lock is let go: the lock lives in the table.
  GetDatabase().FreeTableData(this);
}

void TABSTemporaryTableData::EmptyTable(TABSCursor* Cursor) {
  TABSTableLock lock(*this);
  TABSTableData::EmptyTable(Cursor);
  // Records and BLOB values go within one lock: a record kept without its values would hold a
  // position into an emptied store.
  GetRecordManager().Empty();
  Commit(static_cast<Integer>(SystemSessionID), false);
  // The emptied indexes were changed under the cursor's session.
  CommitIfNotInTransaction(Cursor);
  // An empty store: the table keeps taking BLOBs after it was emptied.
  EmptyBlobStream();
}

void TABSTemporaryTableData::ConnectCursor(TABSCursor* Cursor) {
  TABSTableLock lock(*this);
  TableName = Cursor->TableName;
  TABSTableData::ConnectCursor(Cursor);
}

Integer TABSTemporaryTableData::CreateIndex(const TABSIndexDef& IndexDef, TABSCursor* Cursor) {
  TABSTableLock lock(*this);
  const Integer id = TABSTableData::CreateIndex(IndexDef, Cursor);
  CommitIfNotInTransaction(Cursor);
  return id;
}

void TABSTemporaryTableData::DeleteIndex(Integer IndexID, TABSCursor* Cursor) {
  TABSTableLock lock(*this);
  TABSTableData::DeleteIndex(IndexID, Cursor);
  CommitIfNotInTransaction(Cursor);
}

Int64 TABSTemporaryTableData::GetMaxRecordNo() { return GetRecordManager().GetRecordCount(); }

Int64 TABSTemporaryTableData::AppendBlob(const TABSBLOBDescriptor& Descriptor, const void* Data, Int64 Stored) {
  Byte header[TemporaryBlobHeaderSize];
  TABSBLOBDescriptor descriptor = Descriptor;
  // The header does not say where it lies, so a sort can copy it unchanged to another position.
  descriptor.StartPosition = 0;
  descriptor.Store(header);
  engine_foundation::StoreLE<Int64>(header + BLOBDescriptorSize, Stored);
  // The header's position is what the record keeps. A value of 100 bytes takes 32 + 8 + 100 = 140,
  // so after a first one at 0 the next starts at 140. Callers set the field only after both
  // appends, so a failure leaves it as it was.
  const Int64 position = FBlobStore->Append(header, TemporaryBlobHeaderSize, 10145);
  FBlobStore->Append(Data, Stored, 10145);
  return position;
}

// Changes only the cursor's record buffer and the store, so it has to come before InsertRecord, as
// a stored record cannot be updated. Writing the field again appends a second value; the first
// stays in the store unused.
void TABSTemporaryTableData::WriteBlobData(TABSCursor* Cursor, Integer FieldNo, TABSCursorBLOBStream& Stream) {
  TABSTableLock lock(*this);
  if (Stream.Changed == 0) return;
  if (!FBlobStore) throw EABSException(10144, "Nil pointer occured");
  TABSCompressedBLOBStream& compressed = Stream.GetCompressedStream();
  if (compressed.GetSize() == 0) {
    SetRecordFieldNull(Cursor->CurrentRecord, FieldNo, true);
    return;
  }
  TStream& under = compressed.GetUnderlyingStream();
  const Int64 stored = under.GetSize();
  std::string bytes(static_cast<size_t>(stored), '\0');
  under.Seek(Int64{0}, soBeginning);
  if (stored > 0 && under.Read(bytes.data(), static_cast<Integer>(stored)) != stored)
    throw EABSException(10145,
                        "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d",
                        {FBlobStore->GetSize(), FBlobStore->GetSize(), stored, Int64{0}});
  const Int64 position = AppendBlob(compressed.GetDescriptor(), bytes.data(), stored);
  const TABSFieldDef& f = *GetFieldManager().FieldDefs.GetFieldDef(FieldNo);
  // The field is cleared over its whole size first, so nothing old stays behind the 8 position
  // bytes.
  std::memset(Cursor->CurrentRecord + f.BufferOffset, 0, static_cast<size_t>(f.BufferDataSize));
  engine_foundation::StoreLE<Int64>(Cursor->CurrentRecord + f.BufferOffset, position);
  SetRecordFieldNull(Cursor->CurrentRecord, FieldNo, false);
}

// Callers must have ruled out a null field and a missing store. Both limits are checked by
// subtraction, so a huge position or length cannot overflow: in a store of 140 bytes a header may
// start at 100 at most, and a value at 0 may hold at most 100 bytes.
Int64 TABSTemporaryTableData::LocateBlob(const Byte* Record, Integer FieldNo, TABSBLOBDescriptor& Descriptor,
                                         Int64& Stored) {
  const TABSFieldDef& f = *GetFieldManager().FieldDefs.GetFieldDef(FieldNo);
  const Int64 position = engine_foundation::LoadLE<Int64>(Record + f.BufferOffset);
  const Int64 size = FBlobStore->GetSize();
  if (position < 0 || position > size - TemporaryBlobHeaderSize)
    throw EABSException(10141, "Cannot set stream position to %d. Position = %d, Size = %d", {position, size, size});
  Byte copy[TemporaryBlobHeaderSize];
  const Byte* header = FBlobStore->Span(position, TemporaryBlobHeaderSize);
  if (header == nullptr) {
    FBlobStore->Read(position, copy, TemporaryBlobHeaderSize, 10142);
    header = copy;
  }
  Stored = engine_foundation::LoadLE<Int64>(header + BLOBDescriptorSize);
  if (Stored < 0 || Stored > size - position - TemporaryBlobHeaderSize)
    throw EABSException(10142,
                        "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                        {position, size, TemporaryBlobHeaderSize, TemporaryBlobHeaderSize});
  Descriptor = TABSBLOBDescriptor::Load(header);
  Descriptor.StartPosition = 0;
  return position;
}

// The stream works on its own copy of the value, so the store sees changes only when WriteBlobData
// appends them. Mode 0 starts empty even if the field holds a value; with other modes the stored
// descriptor replaces the default one.
std::unique_ptr<TABSCursorBLOBStream> TABSTemporaryTableData::OpenBlobStream(TABSCursor* Cursor, Integer FieldNo,
                                                                            Byte Mode) {
  TABSTableLock lock(*this);
  if (!FBlobStore) throw EABSException(10140, "Nil pointer occured");
  TABSBLOBDescriptor descriptor = NewBlobDescriptor(FieldNo, 10420);
  auto under = std::make_unique<TABSTemporaryStream>(MemoryOnly);
  bool isNew = true;
  if (Mode != 0 && !IsRecordFieldNull(Cursor->CurrentRecord, FieldNo)) {
    Int64 stored = 0;
    const Int64 position = LocateBlob(Cursor->CurrentRecord, FieldNo, descriptor, stored);
    std::string bytes(static_cast<size_t>(stored), '\0');
    FBlobStore->Read(position + TemporaryBlobHeaderSize, bytes.data(), stored, 10142);
    if (stored > 0 && under->Write(bytes.data(), static_cast<Integer>(stored)) != stored)
      throw EABSException(10145,
                          "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d",
                          {Int64{0}, under->GetSize(), stored, Int64{0}});
    isNew = false;
  }
  // Refers to the stream that under owns; moving the pointer below does not move that object, so
  // the reference stays good.
  auto compressed = std::make_unique<TABSCompressedBLOBStream>(*under, descriptor, isNew, 0);
  return std::make_unique<TABSCursorBLOBStream>(std::move(under), std::move(compressed), Cursor, Mode, FieldNo);
}

bool TABSTemporaryTableData::WriteBlobBytes(TABSCursor* Cursor, Integer FieldNo, const void* Data, Integer Size) {
  TABSTableLock lock(*this);
  if (!FBlobStore) throw EABSException(10144, "Nil pointer occured");
  TABSBLOBDescriptor descriptor = NewBlobDescriptor(FieldNo, 10420);
  // Nothing has been touched yet, so the caller can still write the value through a stream.
  if (descriptor.CompressionAlgorithm != 0) return false;
  if (Size <= 0) {
    SetRecordFieldNull(Cursor->CurrentRecord, FieldNo, true);
    return true;
  }
  // The same header and bytes a stream of the value would leave.
  descriptor.UncompressedSize = Size;
  const Int64 position = AppendBlob(descriptor, Data, Size);
  const TABSFieldDef& f = *GetFieldManager().FieldDefs.GetFieldDef(FieldNo);
  std::memset(Cursor->CurrentRecord + f.BufferOffset, 0, static_cast<size_t>(f.BufferDataSize));
  engine_foundation::StoreLE<Int64>(Cursor->CurrentRecord + f.BufferOffset, position);
  SetRecordFieldNull(Cursor->CurrentRecord, FieldNo, false);
  return true;
}

bool TABSTemporaryTableData::ReadBlobBytes(TABSCursor* Cursor, Integer FieldNo, std::string& Bytes) {
  TABSTableLock lock(*this);
  // Cleared first, so a null field gives true with an empty string, and a compressed value gives
  // false with one.
  Bytes.clear();
  if (IsRecordFieldNull(Cursor->CurrentRecord, FieldNo)) return true;
  if (!FBlobStore) throw EABSException(10140, "Nil pointer occured");
  TABSBLOBDescriptor descriptor;
  Int64 stored = 0;
  const Int64 position = LocateBlob(Cursor->CurrentRecord, FieldNo, descriptor, stored);
  if (descriptor.CompressionAlgorithm != 0) return false;
  // Taken from memory as the bytes lie there, without filling the string
  // first.
  if (const Byte* at = FBlobStore->Span(position + TemporaryBlobHeaderSize, stored)) {
    Bytes.assign(reinterpret_cast<const char*>(at), static_cast<size_t>(stored));
    return true;
  }
  Bytes.resize(static_cast<size_t>(stored));
  FBlobStore->Read(position + TemporaryBlobHeaderSize, Bytes.data(), stored, 10142);
  return true;
}

// Carries a table's BLOB values through a sort of its records: each
// record's values (header and stored bytes, field after field) are taken
// in the order the records lie, which is the order the values lie in, and
// appended to a new store in the records' sorted order.
class TABSTemporaryBlobCarrier : public TABSSortPayload {
 public:
  // The values carried are those of a store past its memory bound, and as
  // many: the new store takes them in its file from the first, instead of
  // filling its memory to the bound and moving it all to the file then.
  explicit TABSTemporaryBlobCarrier(TABSTemporaryTableData& Table)
      : FTable(Table), FStore(Table.NewBlobStore(true)) {
    // Take and Place walk this list in the same order, or positions would go to the wrong fields.
    const TABSFieldDefs& defs = Table.GetFieldManager().FieldDefs;
    for (Integer i = 0; i < defs.GetCount(); ++i)
      if (IsBlobBaseType(defs.GetFieldDef(i)->BaseType)) FFields.push_back(i);
  }
  // Bytes may hold earlier data, so each value is added at the end. Stored values of 100 and 50
  // bytes add 140 + 90 = 230 bytes; null fields add none.
  void Take(const Byte* Record, std::vector<Byte>& Bytes) override {
    for (const Integer field : FFields) {
      if (IsRecordFieldNull(Record, field)) continue;
      TABSBLOBDescriptor descriptor;
      Int64 stored = 0;
      const Int64 position = FTable.LocateBlob(Record, field, descriptor, stored);
      const size_t at = Bytes.size();
      Bytes.resize(at + static_cast<size_t>(TemporaryBlobHeaderSize + stored));
      FTable.FBlobStore->Read(position, Bytes.data() + at, TemporaryBlobHeaderSize + stored, 10142);
    }
  }
  // Appends the record's values as one block and works out each position from the lengths in the
  // headers. If the block lands at 1000 and its first value stores 100 bytes, the first field gets
  // 1000 and the second 1140. Skipping null fields has to match Take.
  void Place(Byte* Record, const Byte* Bytes, Int64 Size) override {
    Int64 at = FStore->Append(Bytes, Size, 10145);
    for (const Integer field : FFields) {
      if (IsRecordFieldNull(Record, field)) continue;
      engine_foundation::StoreLE<Int64>(Record + FTable.GetFieldManager().FieldDefs.GetFieldDef(field)->BufferOffset,
                                        at);
      const Int64 stored = engine_foundation::LoadLE<Int64>(Bytes + BLOBDescriptorSize);
      Bytes += TemporaryBlobHeaderSize + stored;
      at += TemporaryBlobHeaderSize + stored;
    }
  }
  Int64 TotalBytes() const override { return FTable.FBlobStore->GetSize(); }
  std::unique_ptr<TABSTemporaryBlobStore> TakeStore() { return std::move(FStore); }

 private:
  TABSTemporaryTableData& FTable;
  std::unique_ptr<TABSTemporaryBlobStore> FStore;
  std::vector<Integer> FFields;
};

bool TABSTemporaryTableData::SortRecords(const TABSRecordKeyComparer& Key) {
  TABSTableLock lock(*this);
  if (!RecordManager || GetIndexManager().IndexDefs.GetCount() > 0) return false;
  // Values in memory are read from anywhere at no cost; those in the file
  // move with their records.
  if (!FBlobStore || !FBlobStore->InFile()) return GetTemporaryRecordManager().SortRecords(Key);
  // The carrier writes to a store of its own while the old one is still being read; if the sort
  // answers false it is dropped and the table keeps the old store.
  TABSTemporaryBlobCarrier carrier(*this);
  try {
    if (!GetTemporaryRecordManager().SortRecords(Key, &carrier)) return false;
  } catch (...) {
    // The records are gone: so are their values.
    CreateBlobStream();
    throw;
  }
  // The records now hold positions in the new store, so the exchange has to happen before the lock
  // is let go.
  FBlobStore = carrier.TakeStore();
  return true;
}

bool TABSTemporaryTableData::InsertRecord(TABSCursor* Cursor) {
  TABSTableLock lock(*this);
  if (!RecordManager) throw EABSException(10134, "Nil pointer occured");
  if (Cursor->CurrentRecord == nullptr) throw EABSException(10135, "Nil pointer occured");
  // Stored first, because the index keys need the id it gets.
  const TABSRecordID id = RecordManager->InsertRecord(Cursor->CurrentRecord);
  Cursor->CurrentRecordID = id;
  Cursor->Bof = Cursor->Eof = 0;
  UpdateCursorBitmap(Cursor, id);
  GetIndexManager().InsertRecordKeys(CursorSessionID(Cursor), Cursor->CurrentRecord, id);
  CommitIfNotInTransaction(Cursor);
  return true;
}

// Turns a number counted from 1 into an id counted from 0: 5 gives id 4, while 0 and below give
// the first record. The upper end is not checked, and the record is not read.
void TABSTemporaryTableData::SetPhysicalRecNo(TABSCursor* Cursor, Int64 RecNo) {
  if (!RecordManager) throw EABSException(10136, "Nil pointer occured");
  Cursor->CurrentRecordID = TemporaryRecordID(RecNo >= 1 ? RecNo - 1 : 0);
}

Int64 TABSTemporaryTableData::GetPhysicalRecNo(TABSCursor* Cursor) {
  if (!RecordManager) throw EABSException(10137, "Nil pointer occured");
  return TemporaryRecordNo(Cursor->CurrentRecordID) + 1;
}

Int64 TABSTemporaryTableData::GetRecordCount() {
  if (!RecordManager) throw EABSException(10133, "Nil pointer occured");
  return RecordManager->GetRecordCount();
}

Int64 TABSTemporaryTableData::GetLastAutoincValue(Integer FieldNo, TABSBaseSession* Session) {
  return GetFieldManager().GetLastSequenceValue(Session, FieldNo);
}

// Freed here, while virtual calls still reach this class; in the base destructor they no longer
// would.
TABSTemporaryDatabaseData::~TABSTemporaryDatabaseData() { FreeAllTables(); }

TABSTableData* TABSTemporaryDatabaseData::CreateTableData(TABSCursor* Cursor) {
  TABSDatabaseLock lock(*this);
  auto table = std::make_unique<TABSTemporaryTableData>(this, 1000, 10);
  table->TableName = Cursor->TableName;
  // Ownership passes to the database, and the caller gets a plain pointer.
  return AddTableData(std::move(table));
}

Integer TABSTemporaryDatabaseData::GetNextObjectID() {
  TABSDatabaseLock lock(*this);
  // Incremented before use, so the first id is 1.
  return ++FObjectIDCounter;
}
