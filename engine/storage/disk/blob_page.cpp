/*
 * Reads and edits a BLOB page shared by several entries, working directly on the page bytes in
 * little-endian form. There is no directory of offsets, so an entry is reached by walking from
 * offset 2 and adding header size and stored length at each step. AddBlob appends behind the last
 * entry and DeleteBlob closes the gap it makes; both then change the count and mark the page
 * dirty. A reader passes the offset from LocateBlob to BlobAt. A delete shifts later entries, so
 * offsets and indexes don't outlive it, while BlobIDs do.
 */
#include "engine/storage/disk/blob_page.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/own_error_codes.h"

using engine_foundation::LoadLE;
using engine_foundation::StoreLE;

void TABSBlobRef::Store(Byte* Dest) const {
  StoreLE<Integer>(Dest, PageNo);
  StoreLE<Word>(Dest + 4, BlobID);
}

TABSBlobRef TABSBlobRef::Load(const Byte* Source) {
  return {LoadLE<Integer>(Source), LoadLE<Word>(Source + 4)};
}

// Fields are stored one by one at packed offsets 0, 2, 6 and 14, because the struct in memory may
// have padding and can't be copied as 22 bytes.
void TABSBlobHeader::Store(Byte* Dest) const {
  StoreLE<Word>(Dest, BlobID);
  StoreLE<Cardinal>(Dest + 2, BlockCount);
  StoreLE<Int64>(Dest + 6, Length);
  StoreLE<uint64_t>(Dest + 14, UncompressedSize);
}

TABSBlobHeader TABSBlobHeader::Load(const Byte* Source) {
  TABSBlobHeader h;
  h.BlobID = LoadLE<Word>(Source);
  h.BlockCount = LoadLE<Cardinal>(Source + 2);
  h.Length = LoadLE<Int64>(Source + 6);
  h.UncompressedSize = LoadLE<uint64_t>(Source + 14);
  return h;
}

Integer TABSBlobCacheEntry::GetDataSize() const { return Data ? MemoryManager.GetMemSize(Data) : 0; }

// The old block goes first and its bytes are not carried over. BlockCount and UncompressedSize
// keep their values, so the caller sets them to match.
void TABSBlobCacheEntry::AllocData(Integer Size) {
  FreeData();
  if (Size > 0) Data = static_cast<Byte*>(MemoryManager.GetMem(Size));
}

void TABSBlobCacheEntry::FreeData() {
  if (Data) MemoryManager.FreeMem(Data);
  Data = nullptr;
}

void RaiseBlobPageCorrupted(Integer PageNo) {
  throw EABSException(abs_error::kBlobPageCorrupted, "BLOB page %d is corrupted", {PageNo});
}

Integer TABSSmallBlobPage::GetBlobCount() const { return LoadLE<Word>(Data()); }

// Keeps only the low 16 bits of Value and does not mark the page dirty; AddBlob and DeleteBlob do
// that themselves.
void TABSSmallBlobPage::SetBlobCount(Integer Value) { StoreLE<Word>(Data(), static_cast<Word>(Value)); }

Integer TABSSmallBlobPage::GetBlobHeader(Integer Index) const {
  bool seen = false;
  return WalkEntries(Index, -1, seen);
}

Integer TABSSmallBlobPage::WalkEntries(Integer Index, Integer SeekID, bool& Seen) const {
  const Byte* data = Data();
  const Integer size = DataSize();
  // Index equal to the count is allowed and gives the end of the entries, which DeleteBlob needs
  // when it removes the last one.
  if (Index < 0 || Index > GetBlobCount()) RaiseBlobPageCorrupted(FPage->PageNo);
  Int64 pos = 2;
  for (Integer i = 0; i < Index; ++i) {
    if (pos + BlobHeaderSize > size) RaiseBlobPageCorrupted(FPage->PageNo);
    if (LoadLE<Word>(data + pos) == SeekID) Seen = true;
    const Int64 length = LoadLE<Int64>(data + pos + 6);
    // The length is compared with the room left instead of being added to pos, so a huge stored
    // value cannot overflow. With 100 data bytes and pos 2, 76 passes and 77 raises.
    if (length < 0 || length > size - pos - BlobHeaderSize) RaiseBlobPageCorrupted(FPage->PageNo);
    pos += BlobHeaderSize + length;
  }
  return static_cast<Integer>(pos);
}

Integer TABSSmallBlobPage::FindBlob(Word BlobID) const {
  const Byte* data = Data();
  const Integer size = DataSize();
  const Integer count = GetBlobCount();
  Integer pos = 2;
  for (Integer i = 0; i < count; ++i) {
    if (pos + BlobHeaderSize > size) RaiseBlobPageCorrupted(FPage->PageNo);
    // A match returns before its own length is checked; DeleteBlob has that done by asking for the
    // offset of the following entry.
    if (LoadLE<Word>(data + pos) == BlobID) return i;
    const Int64 length = LoadLE<Int64>(data + pos + 6);
    if (length < 0 || length > size - pos - BlobHeaderSize) RaiseBlobPageCorrupted(FPage->PageNo);
    pos += BlobHeaderSize + static_cast<Integer>(length);
  }
  return -1;
}

Word TABSSmallBlobPage::GetNewBlobID() const {
  // The count is only a first guess, since deletes leave gaps. With IDs 0, 2 and 3 left, the count
  // 3 is taken and 4 is returned.
  Integer candidate = GetBlobCount();
  // At most one step per existing entry plus the two skipped values.
  for (Integer tries = 0; tries <= GetBlobCount() + 2; ++tries) {
    if (candidate == AmbiguousBlobID) candidate = AmbiguousBlobID + 1;
    if (candidate >= ChainBlobID) break;
    if (FindBlob(static_cast<Word>(candidate)) < 0) return static_cast<Word>(candidate);
    candidate = candidate == ChainBlobID - 1 ? 0 : candidate + 1;
  }
  throw EABSException(20172, "Invalid blob field ID");
}

Integer TABSSmallBlobPage::EndOfEntries(Integer& MaxID) const {
  const Byte* data = Data();
  const Integer size = DataSize();
  const Integer count = GetBlobCount();
  MaxID = -1;
  Int64 pos = BlobPageCountSize;
  for (Integer i = 0; i < count; ++i) {
    if (pos + BlobHeaderSize > size) RaiseBlobPageCorrupted(FPage->PageNo);
    MaxID = std::max<Integer>(MaxID, LoadLE<Word>(data + pos));
    const Int64 length = LoadLE<Int64>(data + pos + 6);
    if (length < 0 || length > size - pos - BlobHeaderSize) RaiseBlobPageCorrupted(FPage->PageNo);
    pos += BlobHeaderSize + length;
  }
  return static_cast<Integer>(pos);
}

void TABSSmallBlobPage::AddBlob(const TABSBlobCacheEntry& Entry, TABSBlobRef& Ref, TABSBlobPageTail* Tail) {
  const Integer length = Entry.GetDataSize();
  const Integer count = GetBlobCount();
  Integer at = 0;
  Integer maxID = -1;
  if (Tail != nullptr && Tail->Count == count && Tail->End >= BlobPageCountSize && Tail->End <= DataSize()) {
    at = Tail->End;
    maxID = Tail->MaxID;
  } else {
    at = EndOfEntries(maxID);
  }
  if (static_cast<Int64>(at) + BlobHeaderSize + length > DataSize())
    throw EABSException(20173, "Cannot add blob. Page is full");
  // The ID GetNewBlobID tries first is free when no entry has an ID as
  // high, as on a page filled in order.
  const Integer first = count == AmbiguousBlobID ? AmbiguousBlobID + 1 : count;
  TABSBlobHeader header;
  // Skipping 255 puts IDs one ahead of the count: a page with 0 to 254 and 256 has count 256,
  // which is not above maxID, so GetNewBlobID searches and finds 257.
  header.BlobID = first > maxID && first < ChainBlobID ? static_cast<Word>(first) : GetNewBlobID();
  header.BlockCount = Entry.BlockCount;
  header.Length = length;
  header.UncompressedSize = Entry.UncompressedSize;
  header.Store(Data() + at);
  if (length > 0) std::memcpy(Data() + at + BlobHeaderSize, Entry.Data, static_cast<size_t>(length));
  Ref = TABSBlobRef{FPage->PageNo, header.BlobID};
  SetBlobCount(count + 1);
  FPage->IsDirty = true;
  if (Tail != nullptr) *Tail = {count + 1, at + BlobHeaderSize + length, std::max<Integer>(maxID, header.BlobID)};
}

void TABSSmallBlobPage::DeleteBlob(const TABSBlobRef& Ref, Integer& RemovedSize) {
  const Integer index = FindBlob(Ref.BlobID);
  if (index < 0) throw EABSException(20171, "Cannot find blob field");
  const Integer at = GetBlobHeader(index);
  // Both offsets are taken before the count drops, as the walk refuses an index beyond it. With
  // stored lengths 10 and 5, deleting the first entry gives at 2, next 34 and RemovedSize 32.
  const Integer next = GetBlobHeader(index + 1);
  RemovedSize = next - at;
  if (index < GetBlobCount() - 1)
    std::memmove(Data() + at, Data() + next, static_cast<size_t>(DataSize() - next));
  SetBlobCount(GetBlobCount() - 1);
  FPage->IsDirty = true;
}

Integer TABSSmallBlobPage::LocateBlob(Word BlobID, Integer& End, bool WholePage) const {
  const Byte* data = Data();
  const Integer size = DataSize();
  const Integer count = GetBlobCount();
  Integer at = -1;
  Int64 pos = 2;
  for (Integer i = 0; i < count; ++i) {
    if (pos + BlobHeaderSize > size) RaiseBlobPageCorrupted(FPage->PageNo);
    const Int64 length = LoadLE<Int64>(data + pos + 6);
    if (length < 0 || length > size - pos - BlobHeaderSize) RaiseBlobPageCorrupted(FPage->PageNo);
    // Tested after the length check, so a returned offset has all its stored bytes within the
    // page. If an ID occurs twice, the first entry wins.
    if (at < 0 && LoadLE<Word>(data + pos) == BlobID) {
      at = static_cast<Integer>(pos);
      if (!WholePage) return at;
    }
    pos += BlobHeaderSize + length;
  }
  End = static_cast<Integer>(pos);
  return at;
}

// Checks nothing itself, so At must not be -1. Bytes points into the page data, not to a copy, and
// is usable only while the page stays in memory unchanged.
TABSBlobHeader TABSSmallBlobPage::BlobAt(Integer At, const Byte*& Bytes) const {
  Bytes = Data() + At + BlobHeaderSize;
  return TABSBlobHeader::Load(Data() + At);
}
