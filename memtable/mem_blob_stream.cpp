/*
 * Carries a field's out-of-line value between the active record and a memory stream. The
 * constructor checks the table's state and loads the value block, and Write and SetSize mark the
 * stream as modified. The destructor then calls Store, which replaces the block in the record's
 * slot. The table's optional compress and decompress events sit between the block and the stream's
 * bytes.
 */
#include "memtable/mem_blob_stream.h"

#include <cstring>
#include <vector>

#include "memtable/mem_table.h"
#include "platform/db/binary_field.h"

using namespace memtable;

TzrkBlobStream::TzrkBlobStream(TzrkCustomMemTable* Table, TField* Field, TBlobStreamMode Mode)
    : FTable(Table), FField(Field), FMode(Mode) {
  TzrkCommon* store = Table->Store();
  TzrkCommon::TGuard guard(store);
  if (Mode != bmRead) {
    if (!Table->IgnoreReadOnly && (Table->ReadOnly || Field->GetReadOnly()))
      DatabaseErrorFmt(SFieldReadOnly, {Field->GetDisplayName()}, Table);
    if (Table->GetState() != dsEdit && Table->GetState() != dsInsert) DatabaseError(SNotInEditMode, Table);
  }
  FFieldNo = Field->GetFieldNo();
  FBuffer = Table->FOpen ? Table->ActiveRecord() : nullptr;
  // Without a slot to work on, reading yields an empty stream, while the writing modes raise an
  // error.
  if (!FBuffer || FFieldNo <= 0 || !store->FieldOutOfLine(FFieldNo)) {
    if (Mode != bmRead) DatabaseError(SNotInEditMode, Table);
    FBuffer = nullptr;
    return;
  }
  Byte* slot = store->BlobSlot(FBuffer, FFieldNo);
  // bmWrite starts from nothing: the old block goes at once, and the preset FModified makes the
  // destructor store even when Write was not called.
  if (Mode == bmWrite) {
    store->FreeBlock(LoadU32(slot + 1));
    std::memset(slot, 0, kBlobSlotSize);
    FModified = true;
    return;
  }
  uint32_t len = 0;
  const Byte* bytes = store->BlockBytes(LoadU32(slot + 1), len);
  // A present flag without a block marks a buffer copied without its values, as CopyData does; the
  // bytes are then read from the stored row with the same record id.
  if (!bytes && slot[0] != 0) {
    if (const Byte* row = store->Row(RecIdOf(FBuffer)); row && row != FBuffer)
      bytes = store->BlockBytes(LoadU32(store->BlobSlot(const_cast<Byte*>(row), FFieldNo) + 1), len);
  }
  if (bytes && len > 0) {
    if (Table->OnDecompressBlobStream) {
      TMemoryStream source;
      source.WriteBuffer(bytes, static_cast<Integer>(len));
      source.SetPosition(0);
      Table->OnDecompressBlobStream(Table, &source, this);
    } else {
      // The inherited Write is named because the override refuses bmRead and would mark the stream
      // as modified.
      TMemoryStream::Write(bytes, static_cast<Integer>(len));
    }
  }
  SetPosition(0);
}

Integer TzrkBlobStream::Write(const void* Buffer, Integer Count) {
  if (FMode == bmRead) throw EWriteError("Stream write error");
  FModified = true;
  return TMemoryStream::Write(Buffer, Count);
}

void TzrkBlobStream::SetSize(Int64 NewSize) {
  if (FMode != bmRead) FModified = true;
  TMemoryStream::SetSize(NewSize);
}

void TzrkBlobStream::Store() {
  TzrkCommon* store = FTable->Store();
  TzrkCommon::TGuard guard(store);
  std::vector<Byte> bytes(static_cast<std::size_t>(GetSize()));
  if (!bytes.empty()) std::memcpy(bytes.data(), Memory(), bytes.size());
  if (FTable->OnCompressBlobStream) {
    TMemoryStream source, target;
    if (!bytes.empty()) source.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    source.SetPosition(0);
    FTable->OnCompressBlobStream(FTable, &source, &target);
    bytes.assign(static_cast<std::size_t>(target.GetSize()), 0);
    if (!bytes.empty()) std::memcpy(bytes.data(), target.Memory(), bytes.size());
  }
  Byte* slot = store->BlobSlot(FBuffer, FFieldNo);
  store->FreeBlock(LoadU32(slot + 1));
  StoreU32(slot + 1, 0);
  // A value of zero bytes is stored as null, with no block.
  slot[0] = bytes.empty() ? 0 : kValuePresent;
  if (!bytes.empty()) StoreU32(slot + 1, store->NewBlock(bytes.data(), static_cast<uint32_t>(bytes.size())));
  store->SetFieldFlags(FFieldNo, store->FieldFlags(FFieldNo) | kFieldChanged);
  if (auto* b = dynamic_cast<TBlobField*>(FField)) b->Modified = true;
  FTable->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(FField));
}

TzrkBlobStream::~TzrkBlobStream() {
  if (!FModified || !FBuffer || !FTable->FOpen) return;
  try {
    Store();
  } catch (...) {
    // A destructor cannot report; the value stays as it was.
  }
}
