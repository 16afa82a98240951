/*
 * Holds the rows, the out-of-line values and the field layout that a group of tables shares.
 * LayOutRecords has to run before records are allocated, since the record size and slot offsets
 * come from it. AllocRecord then hands out blank records, AppendRow gives them a place in
 * FRecords, and MoveData passes the value blocks of an edit buffer on to its stored row. Versions
 * and blocks are linked by handle through two maps, whereas FRecords holds bare pointers, so a
 * row's slot must be emptied or replaced when its record is freed.
 */
#include "memtable/mem_common.h"

#include <algorithm>

#include "memtable/mem_table.h"
#include "platform/rtl/format.h"
#include "platform/rtl/random.h"

namespace {
// Lies just below 2147483647, the top of a 32-bit signed integer, so the unique id counter stops
// before it can overflow.
constexpr Integer kUniqueIdLimit = 2147483600;
}  // namespace

using namespace memtable;

TzrkCommon::TzrkCommon(TzrkCustomMemTable* Owner) : FOwner(Owner) {
  for (auto& t : FFieldTypes) t = ftUnknown;
  for (auto& o : FFieldOffsets) o = -1;
  NewDataId();
}

TzrkCommon::~TzrkCommon() {
  // Rows and blocks are owned by the handle tables; nothing else to free.
}

// Lock and Unlock each look at FStandalone, so it must not change while a guard is alive, or an
// Enter or Leave would lack its partner.
void TzrkCommon::Lock() {
  if (!FStandalone) FLock.Enter();
}

void TzrkCommon::Unlock() {
  if (!FStandalone) FLock.Leave();
}

void TzrkCommon::NewDataId() {
  const uint32_t old = FDataId;
  // Draws again on a repeat, so the id differs from the one just before it.
  do {
    FDataId = static_cast<uint32_t>(Random((1 << 30) + 1));
  } while (FDataId == old);
}

uint32_t TzrkCommon::NewHandle(std::unordered_map<uint32_t, std::unique_ptr<Byte[]>>& Map) {
  // Handles run up and skip 0 and live ones after a wrap, so a stale
  // handle does not name a new allocation until 2^32 allocations later.
  for (;;) {
    const uint32_t h = FNextHandle++;
    if (FNextHandle == 0) FNextHandle = 1;
    if (h != 0 && Map.find(h) == Map.end()) return h;
  }
}

// ------------------------------------------------------------------ layout

void TzrkCommon::LayOutRecords(const std::vector<TzrkLayoutField>& Fields, Integer CalcFieldsSize,
                               const TSetupFieldProc& Setup) {
  Lock();
  try {
    if (Fields.empty()) throw EMemTableError(SNoFields);
    if (static_cast<Integer>(Fields.size()) > kMaxFields) throw EMemTableError(STooManyFieldDefs);
    // The tables are cleared over their whole length, so fields of an earlier, longer layout leave
    // nothing behind.
    for (auto& o : FFieldOffsets) o = -1;
    for (auto& f : FFieldFlags) f = 0;
    for (auto& t : FFieldTypes) t = ftUnknown;
    for (auto& s : FFieldSizes) s = 0;
    Integer running = 0;
    Integer no = 0;
    for (const TzrkLayoutField& def : Fields) {
      ++no;
      if (!IsAcceptedType(def.DataType))
        throw EMemTableError(SFieldDefPrefix + def.Name + " (" + def.DisplayName + ")" +
                             Format(SUnsupportedType, {static_cast<Integer>(def.DataType)}));
      FFieldTypes[no] = def.DataType;
      FFieldSizes[no] = ValueSize(def.DataType, def.Size);
      Byte flags = 0;
      // BLOB types go out of line in any mode; variable-length types do so from size 13 up, unless
      // performance is mtpfFast.
      const bool outOfLine = IsBlobFieldType(def.DataType) ||
                             (IsVarLengthType(def.DataType) && def.Size >= 13 && FPerformance != mtpfFast);
      if (outOfLine) {
        flags = kFieldOutOfLine;
        if (!IsBlobFieldType(def.DataType) && Setup) Setup(def.Field, flags);
      }
      FFieldFlags[no] = flags;
      // The flags are tested again because Setup may have cleared the out-of-line bit, which
      // brings the field back inline.
      if (!(flags & kFieldOutOfLine)) {
        FFieldOffsets[no] = running;
        // The extra byte is the flag in front of the value. Value sizes 4 and 8 give offsets 0 and
        // 5, and FCalcStart becomes 14.
        running += FFieldSizes[no] + 1;
      }
    }
    FFieldCount = no;
    FCalcStart = running;
    FCalcSize = CalcFieldsSize;
    FBookmarkStart = FCalcStart + CalcFieldsSize;
    // One bookmark entry is reserved per attach slot, which makes the slot limit part of the
    // record size.
    FBlobStart = FBookmarkStart + FAttachMaxCount * kBookmarkEntrySize;
    Integer blobs = 0;
    // Needs a second pass, as FBlobStart is known only once the inline fields are summed. With the
    // blob slots last, the copy methods can take the first FBlobStart bytes in one piece and treat
    // the slots singly.
    for (Integer i = 1; i <= FFieldCount; ++i) {
      if (!(FFieldFlags[i] & kFieldOutOfLine)) continue;
      FFieldOffsets[i] = FBlobStart + kBlobSlotSize * blobs++;
      if (FPerformance == mtpfSmall) FFieldFlags[i] |= kFieldCompressed;
    }
    FBlobCount = blobs;
    FDataSize = FBlobStart + kBlobSlotSize * blobs;
    FModified = false;
    for (auto& f : FFieldFlags) f &= static_cast<Byte>(~kFieldChanged);
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
}

Integer TzrkCommon::FieldOffset(Integer FieldNo) const {
  if (FieldNo < 1 || FieldNo > FFieldCount) return -1;
  return FFieldOffsets[FieldNo];
}

Byte TzrkCommon::FieldFlags(Integer FieldNo) const {
  if (FieldNo < 1 || FieldNo > kMaxFields) return 0;
  return FFieldFlags[FieldNo];
}

void TzrkCommon::SetFieldFlags(Integer FieldNo, Byte Flags) {
  if (FieldNo < 1 || FieldNo > kMaxFields) return;
  FFieldFlags[FieldNo] = Flags;
}

TFieldType TzrkCommon::FieldType(Integer FieldNo) const {
  if (FieldNo < 1 || FieldNo > FFieldCount) return ftUnknown;
  return FFieldTypes[FieldNo];
}

Integer TzrkCommon::FieldValueSize(Integer FieldNo) const {
  if (FieldNo < 1 || FieldNo > FFieldCount) return 0;
  return FFieldSizes[FieldNo];
}

void TzrkCommon::ClearChangedFlags() {
  for (auto& f : FFieldFlags) f &= static_cast<Byte>(~kFieldChanged);
}

// ----------------------------------------------------------------- records

PzrkRecord TzrkCommon::AllocRecord() {
  TGuard guard(this);
  const uint32_t h = NewHandle(FRecordMem);
  auto mem = std::make_unique<Byte[]>(static_cast<std::size_t>(RecordSize()));
  PzrkRecord r = mem.get();
  FRecordMem.emplace(h, std::move(mem));
  InitRecord(r);
  // Set after InitRecord, which writes back the handle it found, here still 0.
  StoreU32(r + kOffSelf, h);
  return r;
}

// Blanks a record for reuse but keeps its own handle, the key by which FreeRecord later finds the
// memory.
void TzrkCommon::InitRecord(PzrkRecord Record) {
  const uint32_t self = SelfOf(Record);
  std::memset(Record, 0, static_cast<std::size_t>(RecordSize()));
  SetRecNoOf(Record, -1);
  SetRecIdOf(Record, -1);
  SetUniqueIdOf(Record, -1);
  SetTransLevelOf(Record, -1);
  StoreU32(Record + kOffSelf, self);
}

// Handle 0 and handles of freed records both give nullptr, which is what ends the loops along a
// version chain.
PzrkRecord TzrkCommon::RecordOfHandle(uint32_t Handle) const {
  if (Handle == 0) return nullptr;
  auto it = FRecordMem.find(Handle);
  return it == FRecordMem.end() ? nullptr : it->second.get();
}

// FieldNo must name an out-of-line field of the current layout; the offset is used without a
// check.
Byte* TzrkCommon::BlobSlot(PzrkRecord Record, Integer FieldNo) const {
  return RecordData(Record) + FieldOffset(FieldNo);
}

// The copy has its own handle but the source's version link. With WithBlobs the values are
// duplicated into new blocks, so no block has two records; without it only the flag bytes are
// copied and the block handles stay 0.
PzrkRecord TzrkCommon::CopyRecord(const Byte* Source, bool WithBlobs) {
  TGuard guard(this);
  PzrkRecord r = AllocRecord();
  SetRecNoOf(r, RecNoOf(Source));
  SetRecIdOf(r, RecIdOf(Source));
  SetUniqueIdOf(r, UniqueIdOf(Source));
  SetStatusOf(r, StatusOf(Source));
  SetTransLevelOf(r, TransLevelOf(Source));
  SetTagOf(r, TagOf(Source));
  SetPrevVersionOf(r, PrevVersionOf(Source));
  std::memcpy(RecordData(r), RecordData(Source), static_cast<std::size_t>(FBlobStart));
  for (Integer i = 1; i <= FFieldCount; ++i) {
    if (!(FFieldFlags[i] & kFieldOutOfLine)) continue;
    const Byte* src = RecordData(Source) + FFieldOffsets[i];
    Byte* dst = RecordData(r) + FFieldOffsets[i];
    if (!WithBlobs) {
      dst[0] = src[0];
      continue;
    }
    uint32_t len = 0;
    const Byte* bytes = BlockBytes(LoadU32(src + 1), len);
    if (bytes) {
      dst[0] = kValuePresent;
      StoreU32(dst + 1, NewBlock(bytes, len));
    } else {
      dst[0] = 0;
    }
  }
  return r;
}

// Overwrites the header fields and inline data, but of a blob slot only the flag byte. The
// target's block handles stay, so no block is shared or lost here.
void TzrkCommon::CopyData(const Byte* Source, PzrkRecord Target) {
  if (Source == Target) return;
  SetRecNoOf(Target, RecNoOf(Source));
  SetRecIdOf(Target, RecIdOf(Source));
  SetUniqueIdOf(Target, UniqueIdOf(Source));
  SetStatusOf(Target, StatusOf(Source));
  SetPrevVersionOf(Target, PrevVersionOf(Source));
  SetTransLevelOf(Target, TransLevelOf(Source));
  SetTagOf(Target, TagOf(Source));
  std::memcpy(RecordData(Target), RecordData(Source), static_cast<std::size_t>(FBlobStart));
  for (Integer i = 1; i <= FFieldCount; ++i) {
    if (!(FFieldFlags[i] & kFieldOutOfLine)) continue;
    RecordData(Target)[FFieldOffsets[i]] = RecordData(Source)[FFieldOffsets[i]];
  }
}

void TzrkCommon::MoveData(PzrkRecord SourceBuffer, PzrkRecord TargetRow) {
  TGuard guard(this);
  for (Integer i = 1; i <= FFieldCount; ++i) {
    if (!(FFieldFlags[i] & kFieldOutOfLine)) continue;
    Byte* src = RecordData(SourceBuffer) + FFieldOffsets[i];
    Byte* dst = RecordData(TargetRow) + FFieldOffsets[i];
    const uint32_t srcBlock = LoadU32(src + 1);
    // A block in the buffer is a newly written value and replaces the row's. No block and a zero
    // flag means the value was cleared. A set flag without a block means the value was not
    // touched, so the row keeps its own.
    if (srcBlock != 0) {
      FreeBlock(LoadU32(dst + 1));
      StoreU32(dst + 1, srcBlock);
      // Without this, freeing the buffer's blobs would also free the block the row now owns.
      StoreU32(src + 1, 0);
    } else if (src[0] == 0 && LoadU32(dst + 1) != 0) {
      FreeBlock(LoadU32(dst + 1));
      StoreU32(dst + 1, 0);
      dst[0] = 0;
    }
  }
  CopyData(SourceBuffer, TargetRow);
}

void TzrkCommon::FreeBlobs(PzrkRecord Record) {
  for (Integer i = 1; i <= FFieldCount; ++i) {
    if (!(FFieldFlags[i] & kFieldOutOfLine)) continue;
    Byte* slot = RecordData(Record) + FFieldOffsets[i];
    FreeBlock(LoadU32(slot + 1));
    std::memset(slot, 0, kBlobSlotSize);
  }
}

void TzrkCommon::FreeRecord(PzrkRecord Record, bool FreeBlobsToo, bool FreeVersions) {
  if (!Record) return;
  TGuard guard(this);
  // An edit buffer carries a copy of the row's version link without owning the chain, so only a
  // stored record may free its versions.
  if (FreeVersions && IsStored(Record)) {
    uint32_t h = PrevVersionOf(Record);
    SetPrevVersionOf(Record, 0);
    while (PzrkRecord v = RecordOfHandle(h)) {
      h = PrevVersionOf(v);
      FreeBlobs(v);
      FRecordMem.erase(SelfOf(v));
    }
  }
  if (FreeBlobsToo) FreeBlobs(Record);
  // Ends the record's memory, so the pointer passed in is dangling from here on.
  FRecordMem.erase(SelfOf(Record));
}

void TzrkCommon::AppendRow(PzrkRecord Record) {
  TGuard guard(this);
  Integer id;
  bool reused = false;
  // The slot freed last is used first. The record id may thus return for another row, while the
  // unique id counts on and tells the two apart.
  if (!FFreeSlots.empty()) {
    id = FFreeSlots.back();
    FFreeSlots.pop_back();
    reused = true;
  } else {
    id = FNextRecordId++;
    FRecords.push_back(nullptr);
  }
  SetRecIdOf(Record, id);
  SetUniqueIdOf(Record, FNextUniqueId++);
  SetFlagsOf(Record, FlagsOf(Record) | 1);
  FRecords[static_cast<std::size_t>(id)] = Record;
  if (FEnableVersioning) SetStatusOf(Record, usInserted);
  if (!reused && FNextUniqueId >= kUniqueIdLimit) throw EMemTableFatalError(SBookmarkCounter);
}

void TzrkCommon::DeleteRow(PzrkRecord Record) {
  TGuard guard(this);
  const Integer id = RecIdOf(Record);
  // Comparing the pointer as well makes a second call for the same row harmless: the slot then
  // holds nullptr and is not put on the free list twice.
  if (id < 0 || id >= RowCount() || FRecords[static_cast<std::size_t>(id)] != Record) return;
  FFreeSlots.push_back(id);
  FRecords[static_cast<std::size_t>(id)] = nullptr;
}

// Changes the slot only; the caller sets the record id and stored flag of the new record and frees
// the old one.
void TzrkCommon::ReplaceRow(Integer RecordId, PzrkRecord Record) {
  TGuard guard(this);
  if (RecordId < 0 || RecordId >= RowCount()) return;
  FRecords[static_cast<std::size_t>(RecordId)] = Record;
}

PzrkRecord TzrkCommon::Row(Integer RecordId) const {
  if (RecordId < 0 || RecordId >= static_cast<Integer>(FRecords.size())) return nullptr;
  return FRecords[static_cast<std::size_t>(RecordId)];
}

// Frees the rows with their versions and restarts both id counters, so the new data id is what
// separates old ids from new. The layout, the transaction level and the auto-increment maximum
// stay.
void TzrkCommon::Empty() {
  TGuard guard(this);
  for (PzrkRecord r : FRecords)
    if (r) FreeRecord(r, true, true);
  FRecords.clear();
  FFreeSlots.clear();
  FNextRecordId = 0;
  FNextUniqueId = 0;
  FDeletedCount = 0;
  NewDataId();
}

// ------------------------------------------------------------------ blocks

uint32_t TzrkCommon::NewBlock(const Byte* Bytes, uint32_t Length) {
  TGuard guard(this);
  const uint32_t h = NewHandle(FBlockMem);
  auto mem = std::make_unique<Byte[]>(static_cast<std::size_t>(Length) + 4);
  StoreU32(mem.get(), Length);
  if (Length) std::memcpy(mem.get() + 4, Bytes, Length);
  FBlockMem.emplace(h, std::move(mem));
  return h;
}

void TzrkCommon::FreeBlock(uint32_t Handle) {
  if (Handle == 0) return;
  TGuard guard(this);
  FBlockMem.erase(Handle);
}

// A stored block of length 0 still gives a non-null pointer, unlike a missing one. The pointer
// holds until the block is freed.
const Byte* TzrkCommon::BlockBytes(uint32_t Handle, uint32_t& Length) const {
  Length = 0;
  if (Handle == 0) return nullptr;
  auto it = FBlockMem.find(Handle);
  if (it == FBlockMem.end()) return nullptr;
  Length = LoadU32(it->second.get());
  return it->second.get() + 4;
}

// ---------------------------------------------------------------- settings

void TzrkCommon::SetStandalone(bool Value) {
  if (Value == FStandalone) return;
  // One attached table is the normal case of an owner alone; from two on the store is shared and
  // needs its lock setting left as it is.
  if (AttachedCount() >= 2) throw EMemTableError(SChildrenAttached);
  FStandalone = Value;
}

void TzrkCommon::SetAttachMaxCount(Integer Value) {
  if (Value == FAttachMaxCount) return;
  if (Value < 1) throw ERangeError(SInvalidArgument);
  if (AnyAttachedOpen()) throw EMemTableError(STableMustBeClosed);
  // Slots in use keep their bookmark entries.
  Integer used = 0;
  // Finds the highest slot in use, not the number in use: with slots 0 and 2 taken the result is
  // 3, so a limit of 2 is refused.
  for (std::size_t i = 0; i < FAttached.size(); ++i)
    if (FAttached[i]) used = static_cast<Integer>(i) + 1;
  if (Value < used) throw ERangeError(SInvalidArgument);
  FAttachMaxCount = Value;
  if (static_cast<Integer>(FAttached.size()) > Value) FAttached.resize(static_cast<std::size_t>(Value));
}

void TzrkCommon::SetAutoIncMinValue(Integer Value) {
  FAutoIncMinValue = Value;
  // Raises the maximum to just below the new minimum, 99 for 100, and does not lower it.
  if (Value - 1 > FAutoIncMax) FAutoIncMax = Value - 1;
}

void TzrkCommon::SetLanguageID(Integer Value) {
  FLanguageID = Value;
  // Packs the sort id above 16 bits and the sublanguage above 10. Sublanguage 1 with language 9
  // gives 1024 + 9 = 1033.
  FLocaleID = (FSortID << 16) | (((FSubLanguageID << 10) | FLanguageID) & 0xFFFF);
}

void TzrkCommon::SetSubLanguageID(Integer Value) {
  FSubLanguageID = Value;
  FLocaleID = (FSortID << 16) | (((FSubLanguageID << 10) | FLanguageID) & 0xFFFF);
}

void TzrkCommon::SetSortID(Integer Value) {
  FSortID = Value;
  FLocaleID = (FSortID << 16) | (((FSubLanguageID << 10) | FLanguageID) & 0xFFFF);
}

// Splits the value back into its parts: 1033 gives sort id 0, language 9 and sublanguage 1.
void TzrkCommon::SetLocaleID(Integer Value) {
  FLocaleID = Value;
  FSortID = (Value >> 16) & 0xF;
  FLanguageID = Value & 0xFF;
  FSubLanguageID = (Value & 0xFFFF) >> 10;
}

// ---------------------------------------------------------------- attaching

Integer TzrkCommon::AttachTable(TzrkCustomMemTable* Table) {
  TGuard guard(this);
  // A gap left by a detached table is filled first, which leaves the record size unchanged.
  for (std::size_t i = 0; i < FAttached.size(); ++i) {
    if (!FAttached[i]) {
      FAttached[i] = Table;
      return static_cast<Integer>(i);
    }
  }
  if (static_cast<Integer>(FAttached.size()) < FAttachMaxCount) {
    FAttached.push_back(Table);
    return static_cast<Integer>(FAttached.size()) - 1;
  }
  // A slot beyond the limit widens the bookmark area of the records, so it can be added only while
  // the attached tables are closed.
  if (AnyAttachedOpen()) throw EMemTableError(STableMustBeClosed);
  FAttached.push_back(Table);
  FAttachMaxCount = static_cast<Integer>(FAttached.size());
  return FAttachMaxCount - 1;
}

// Leaves a gap instead of erasing the entry, because the other tables remember their slot by
// index.
void TzrkCommon::DetachTable(TzrkCustomMemTable* Table) {
  TGuard guard(this);
  for (auto& t : FAttached)
    if (t == Table) t = nullptr;
}

Integer TzrkCommon::AttachedCount() const {
  Integer n = 0;
  for (auto* t : FAttached)
    if (t) ++n;
  return n;
}

// Asked before the number of slots changes, since open tables work with records of the present
// size.
bool TzrkCommon::AnyAttachedOpen() const {
  for (auto* t : FAttached)
    if (t && t->GetActive()) return true;
  return false;
}
