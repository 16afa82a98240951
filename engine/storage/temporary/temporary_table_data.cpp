#include "engine/storage/temporary/temporary_table_data.h"

#include <algorithm>
#include <cstring>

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

void TABSTemporaryTableData::CreateBlobStream() {
  FBlobStream.reset();
  // BLOB data stays in memory within the bound the table's records keep.
  const Integer limit = std::max<Integer>(TemporaryStreamMemoryLimit, MemoryManager.GetAvailableMemory() / 10);
  if (GetFieldManager().HasBlobFields()) FBlobStream = std::make_unique<TABSTemporaryStream>(MemoryOnly, limit);
}

void TABSTemporaryTableData::CreateTable(TABSCursor* Cursor, const TABSFieldDefs& FieldDefs,
                                         const TABSIndexDefs& IndexDefs, const TABSConstraintDefs& ConstraintDefs) {
  TABSTableLock lock(*this);
  if (FieldDefs.GetCount() == 0) throw EABSException(10132, "Error creating table - no fields were specified");
  TableName = Cursor->TableName;
  FPageManager = std::make_unique<TABSTemporaryPageManager>(MemoryOnly);
  PageManager = FPageManager.get();
  InitFieldManager(FieldDefs);
  InitIndexManager(IndexDefs);
  InitConstraintManager(ConstraintDefs);
  InitRecordManager();
  InitCursorRecordLayout(Cursor);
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
  GetRecordManager().Empty();
  Commit(static_cast<Integer>(SystemSessionID), false);
  // The emptied indexes were changed under the cursor's session.
  CommitIfNotInTransaction(Cursor);
  // A fresh stream: the table keeps taking BLOBs after it was emptied.
  CreateBlobStream();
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

void TABSTemporaryTableData::WriteBlobData(TABSCursor* Cursor, Integer FieldNo, TABSCursorBLOBStream& Stream) {
  TABSTableLock lock(*this);
  if (Stream.Changed == 0) return;
  if (!FBlobStream) throw EABSException(10144, "Nil pointer occured");
  TABSCompressedBLOBStream& compressed = Stream.GetCompressedStream();
  if (compressed.GetSize() == 0) {
    SetRecordFieldNull(Cursor->CurrentRecord, FieldNo, true);
    return;
  }
  TStream& under = compressed.GetUnderlyingStream();
  const Int64 stored = under.GetSize();
  const Int64 position = FBlobStream->Seek(Int64{0}, soEnd);
  if (position != FBlobStream->GetSize())
    throw EABSException(10422, "Cannot set stream position to %d. Position = %d, Size = %d",
                        {FBlobStream->GetSize(), position, FBlobStream->GetSize()});
  Byte header[TemporaryBlobHeaderSize];
  TABSBLOBDescriptor descriptor = compressed.GetDescriptor();
  descriptor.StartPosition = 0;
  descriptor.Store(header);
  engine_foundation::StoreLE<Int64>(header + BLOBDescriptorSize, stored);
  const Integer written = FBlobStream->Write(header, TemporaryBlobHeaderSize);
  if (written != TemporaryBlobHeaderSize)
    throw EABSException(10145,
                        "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d",
                        {position, FBlobStream->GetSize(), TemporaryBlobHeaderSize, written});
  under.Seek(Int64{0}, soBeginning);
  FBlobStream->CopyFrom(under, stored);
  const TABSFieldDef& f = *GetFieldManager().FieldDefs.GetFieldDef(FieldNo);
  std::memset(Cursor->CurrentRecord + f.BufferOffset, 0, static_cast<size_t>(f.BufferDataSize));
  engine_foundation::StoreLE<Int64>(Cursor->CurrentRecord + f.BufferOffset, position);
  SetRecordFieldNull(Cursor->CurrentRecord, FieldNo, false);
}

Int64 TABSTemporaryTableData::LocateBlob(const Byte* Record, Integer FieldNo, TABSBLOBDescriptor& Descriptor,
                                         Int64& Stored) {
  const TABSFieldDef& f = *GetFieldManager().FieldDefs.GetFieldDef(FieldNo);
  const Int64 position = engine_foundation::LoadLE<Int64>(Record + f.BufferOffset);
  const Int64 size = FBlobStream->GetSize();
  if (position < 0 || position > size - TemporaryBlobHeaderSize ||
      FBlobStream->Seek(position, soBeginning) != position)
    throw EABSException(10141, "Cannot set stream position to %d. Position = %d, Size = %d",
                        {position, FBlobStream->GetPosition(), size});
  Byte header[TemporaryBlobHeaderSize];
  const Integer read = FBlobStream->Read(header, TemporaryBlobHeaderSize);
  Stored = read == TemporaryBlobHeaderSize ? engine_foundation::LoadLE<Int64>(header + BLOBDescriptorSize) : -1;
  if (Stored < 0 || Stored > size - position - TemporaryBlobHeaderSize)
    throw EABSException(10142,
                        "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                        {position, size, TemporaryBlobHeaderSize, read});
  Descriptor = TABSBLOBDescriptor::Load(header);
  Descriptor.StartPosition = 0;
  return position;
}

std::unique_ptr<TABSCursorBLOBStream> TABSTemporaryTableData::OpenBlobStream(TABSCursor* Cursor, Integer FieldNo,
                                                                            Byte Mode) {
  TABSTableLock lock(*this);
  if (!FBlobStream) throw EABSException(10140, "Nil pointer occured");
  TABSBLOBDescriptor descriptor = NewBlobDescriptor(FieldNo, 10420);
  auto under = std::make_unique<TABSTemporaryStream>(MemoryOnly);
  bool isNew = true;
  if (Mode != 0 && !IsRecordFieldNull(Cursor->CurrentRecord, FieldNo)) {
    Int64 stored = 0;
    LocateBlob(Cursor->CurrentRecord, FieldNo, descriptor, stored);
    under->CopyFrom(*FBlobStream, stored);
    isNew = false;
  }
  auto compressed = std::make_unique<TABSCompressedBLOBStream>(*under, descriptor, isNew, 0);
  return std::make_unique<TABSCursorBLOBStream>(std::move(under), std::move(compressed), Cursor, Mode, FieldNo);
}

bool TABSTemporaryTableData::WriteBlobBytes(TABSCursor* Cursor, Integer FieldNo, const void* Data, Integer Size) {
  TABSTableLock lock(*this);
  if (!FBlobStream) throw EABSException(10144, "Nil pointer occured");
  TABSBLOBDescriptor descriptor = NewBlobDescriptor(FieldNo, 10420);
  if (descriptor.CompressionAlgorithm != 0) return false;
  if (Size <= 0) {
    SetRecordFieldNull(Cursor->CurrentRecord, FieldNo, true);
    return true;
  }
  // The same header and bytes a stream of the value would leave.
  descriptor.StartPosition = 0;
  descriptor.UncompressedSize = Size;
  const Int64 position = FBlobStream->Seek(Int64{0}, soEnd);
  Byte header[TemporaryBlobHeaderSize];
  descriptor.Store(header);
  engine_foundation::StoreLE<Int64>(header + BLOBDescriptorSize, Size);
  const Integer written = FBlobStream->Write(header, TemporaryBlobHeaderSize);
  const Integer data = written == TemporaryBlobHeaderSize ? FBlobStream->Write(Data, Size) : 0;
  if (written != TemporaryBlobHeaderSize || data != Size)
    throw EABSException(10145,
                        "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d",
                        {position, FBlobStream->GetSize(), TemporaryBlobHeaderSize + Size, written + data});
  const TABSFieldDef& f = *GetFieldManager().FieldDefs.GetFieldDef(FieldNo);
  std::memset(Cursor->CurrentRecord + f.BufferOffset, 0, static_cast<size_t>(f.BufferDataSize));
  engine_foundation::StoreLE<Int64>(Cursor->CurrentRecord + f.BufferOffset, position);
  SetRecordFieldNull(Cursor->CurrentRecord, FieldNo, false);
  return true;
}

bool TABSTemporaryTableData::ReadBlobBytes(TABSCursor* Cursor, Integer FieldNo, std::string& Bytes) {
  TABSTableLock lock(*this);
  Bytes.clear();
  if (IsRecordFieldNull(Cursor->CurrentRecord, FieldNo)) return true;
  if (!FBlobStream) throw EABSException(10140, "Nil pointer occured");
  TABSBLOBDescriptor descriptor;
  Int64 stored = 0;
  LocateBlob(Cursor->CurrentRecord, FieldNo, descriptor, stored);
  if (descriptor.CompressionAlgorithm != 0) return false;
  Bytes.resize(static_cast<size_t>(stored));
  if (stored > 0 && FBlobStream->Read(Bytes.data(), static_cast<Integer>(stored)) != stored)
    throw EABSException(10142,
                        "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                        {FBlobStream->GetPosition(), FBlobStream->GetSize(), stored, Int64{0}});
  return true;
}

bool TABSTemporaryTableData::SortRecords(const TABSRecordKeyComparer& Key) {
  TABSTableLock lock(*this);
  if (!RecordManager || GetIndexManager().IndexDefs.GetCount() > 0) return false;
  return GetTemporaryRecordManager().SortRecords(Key);
}

bool TABSTemporaryTableData::InsertRecord(TABSCursor* Cursor) {
  TABSTableLock lock(*this);
  if (!RecordManager) throw EABSException(10134, "Nil pointer occured");
  if (Cursor->CurrentRecord == nullptr) throw EABSException(10135, "Nil pointer occured");
  const TABSRecordID id = RecordManager->InsertRecord(Cursor->CurrentRecord);
  Cursor->CurrentRecordID = id;
  Cursor->Bof = Cursor->Eof = 0;
  UpdateCursorBitmap(Cursor, id);
  GetIndexManager().InsertRecordKeys(CursorSessionID(Cursor), Cursor->CurrentRecord, id);
  CommitIfNotInTransaction(Cursor);
  return true;
}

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

TABSTemporaryDatabaseData::~TABSTemporaryDatabaseData() { FreeAllTables(); }

TABSTableData* TABSTemporaryDatabaseData::CreateTableData(TABSCursor* Cursor) {
  TABSDatabaseLock lock(*this);
  auto table = std::make_unique<TABSTemporaryTableData>(this, 1000, 10);
  table->TableName = Cursor->TableName;
  return AddTableData(std::move(table));
}

Integer TABSTemporaryDatabaseData::GetNextObjectID() {
  TABSDatabaseLock lock(*this);
  return ++FObjectIDCounter;
}
