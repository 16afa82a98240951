/*
 * Stores BLOB field values on disk pages and keeps values being worked on in a cache. For a BLOB
 * field, the record buffer holds a reference to the stored pages, followed by an identity that
 * leads to the cache entry. New values wait in the cache as modified; flushing frees the old
 * pages, stores the new value and puts the new reference into the buffer, so it must come before
 * the record itself is written. Small values share pages whose usage an index tracks, while larger
 * ones get a chain of pages of their own.
 */
#include "engine/storage/disk/disk_blob_manager.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/memory_manager.h"
#include "engine/storage/page.h"

using engine_foundation::LoadLE;
using engine_foundation::StoreLE;

namespace engine_storage_disk {

// A page taken from the page manager, given back on every path.
class TPageHold {
 public:
  TPageHold(TABSPageManager& Manager, TABSPage* Page) : FManager(Manager), FPage(Page) {}
  ~TPageHold() {
    if (FPage) FManager.PutPage(FPage);
  }
  // A copy would put the same page back a second time.
  TPageHold(const TPageHold&) = delete;
  TPageHold& operator=(const TPageHold&) = delete;
  TABSPage* operator->() const { return FPage; }
  TABSPage* Get() const { return FPage; }
  // Needs a page: unlike the destructor, it does not test for null.
  Byte* Data() const { return FPage->GetPageData(); }

 private:
  TABSPageManager& FManager;
  TABSPage* FPage;
};

}  // namespace engine_storage_disk

using engine_storage_disk::TPageHold;

// Packs 10 bytes without padding: page number at 0, offset at 4, count at 6. Load depends on the
// same offsets.
void TABSBlobChainInfo::Store(Byte* Dest) const {
  StoreLE<Integer>(Dest, ListPageNo);
  StoreLE<Word>(Dest + 4, ListOffset);
  StoreLE<Cardinal>(Dest + 6, DataPageCount);
}

TABSBlobChainInfo TABSBlobChainInfo::Load(const Byte* Source) {
  return {LoadLE<Integer>(Source), LoadLE<Word>(Source + 4), LoadLE<Cardinal>(Source + 6)};
}

TABSDiskBlobManager::TABSDiskBlobManager(TABSPageManager& PageManager, const TABSFieldDefs& FieldDefs,
                                         TRecordWalker RecordWalker)
    : FPageManager(PageManager), FFieldDefs(FieldDefs), FRecordWalker(std::move(RecordWalker)),
      FBlobPageIndex(PageManager) {}

// The cache is emptied before the error is raised, so entries left behind are released as well as
// reported. The spare entry lies outside the cache and does not count.
void TABSDiskBlobManager::Destroy() {
  const bool left = !FCache.empty();
  FCache.clear();
  if (left) throw EABSException(20150, "Blob cache not released");
}

void TABSDiskBlobManager::LoadFromStream(TStream& Stream) {
  Byte b[4];
  Stream.ReadBuffer(b, 4);
  // What is remembered about pages was learned under the old index root, so it goes before the new
  // root is set.
  ForgetPages();
  FBlobPageIndex.SetRoot(LoadLE<Integer>(b));
}

void TABSDiskBlobManager::SaveToStream(TStream& Stream) const {
  Byte b[4];
  StoreLE<Integer>(b, FBlobPageIndex.GetRoot());
  Stream.WriteBuffer(b, 4);
}

void TABSDiskBlobManager::CreateBlobPageIndex() {
  ForgetPages();
  FBlobPageIndex.Create(SystemSessionID);
}

// Tells whether the page's entries were already compared with the index. The marks hold for one
// session and generation; when either differs, they are all dropped and the new pair is kept for
// the NoteChecked that follows. With MultiUser the answer is false, so the comparison is made on
// each read.
bool TABSDiskBlobManager::PageChecked(Cardinal SessionID, Integer PageNo) {
  if (FPageManager.MultiUser) return false;
  const Cardinal generation = FPageManager.GetGeneration();
  if (FChecked.SessionID != SessionID || FChecked.Generation != generation) {
    ForgetAllChecked();
    FChecked.SessionID = SessionID;
    FChecked.Generation = generation;
    return false;
  }
  // One bit per page in 64-bit words: page 130 is bit 2 of word 2.
  const size_t word = static_cast<size_t>(PageNo) / 64;
  return PageNo >= 0 && word < FChecked.Bits.size() && (FChecked.Bits[word] >> (PageNo % 64) & 1) != 0;
}

// Call it after PageChecked, which sets the session and generation the mark belongs to. Pages from
// CheckedPagesLimit on get no mark and are checked again on each read, which bounds the bitmap.
void TABSDiskBlobManager::NoteChecked(Integer PageNo) {
  if (FPageManager.MultiUser || PageNo < 0 || PageNo >= CheckedPagesLimit) return;
  const size_t word = static_cast<size_t>(PageNo) / 64;
  if (word >= FChecked.Bits.size()) FChecked.Bits.resize(word + 1);
  uint64_t& bits = FChecked.Bits[word];
  const uint64_t bit = uint64_t{1} << (PageNo % 64);
  if ((bits & bit) != 0) return;
  // A page forgotten and found again comes twice: the list starts afresh
  // before it grows past what a long load could make of it.
  if (FChecked.Pages.size() >= CheckedListLimit) ForgetAllChecked();
  // Set only after the list may have been cleared, since clearing zeroes whole words and would
  // take this bit along.
  FChecked.Bits[word] |= bit;
  FChecked.Pages.push_back(PageNo);
}

void TABSDiskBlobManager::ForgetChecked(Integer PageNo) {
  const size_t word = static_cast<size_t>(PageNo) / 64;
  if (PageNo >= 0 && word < FChecked.Bits.size()) FChecked.Bits[word] &= ~(uint64_t{1} << (PageNo % 64));
  // Its place in Pages stays: clearing a bit twice does no harm.
}

// Zeroes only the words that the list names, so the cost follows the number of pages noted and not
// the size of the bitmap. This works because NoteChecked lists the page of each bit it sets.
void TABSDiskBlobManager::ForgetAllChecked() {
  for (const Integer pageNo : FChecked.Pages) FChecked.Bits[static_cast<size_t>(pageNo) / 64] = 0;
  FChecked.Pages.clear();
}

bool TABSDiskBlobManager::HasBlobFields() const {
  for (Integer i = 0; i < FFieldDefs.GetCount(); ++i)
    if (IsBlobBaseType(FFieldDefs.GetFieldDef(i)->BaseType)) return true;
  return false;
}

// The records are walked first, because freeing a small value still updates the page index; only
// then is the index emptied. A negative root means that there is no index.
void TABSDiskBlobManager::EmptyBlobs(Cardinal SessionID) {
  if (!HasBlobFields()) return;
  if (FRecordWalker) FRecordWalker(SessionID, [&](Byte* Record) { FreeRecordBlobs(SessionID, Record); });
  if (FBlobPageIndex.GetRoot() >= 0) FBlobPageIndex.Empty(SessionID);
  ForgetPages();
}

void TABSDiskBlobManager::DropBlobs(Cardinal SessionID) {
  if (!HasBlobFields()) return;
  EmptyBlobs(SessionID);
  if (FBlobPageIndex.GetRoot() >= 0) FBlobPageIndex.Drop(SessionID);
  ForgetPages();
}

// Record-buffer helpers ------------------------------------------------------

const TABSFieldDef& TABSDiskBlobManager::BlobField(Integer FieldNo) const {
  if (FieldNo < 0 || FieldNo >= FFieldDefs.GetCount())
    throw EABSException(10000, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {FieldNo, FFieldDefs.GetCount()});
  return *FFieldDefs.GetFieldDef(FieldNo);
}

// The buffer starts with one bit per field, set for null: field 10 is bit 2 of byte 1. Unlike
// BlobField, this does not check the field number.
bool TABSDiskBlobManager::IsFieldNull(const Byte* Buffer, Integer FieldNo) const {
  return (Buffer[FieldNo / 8] >> (FieldNo % 8) & 1) != 0;
}

void TABSDiskBlobManager::SetFieldNull(Byte* Buffer, Integer FieldNo, bool Null) const {
  const Byte mask = static_cast<Byte>(1u << (FieldNo % 8));
  Buffer[FieldNo / 8] = Null ? static_cast<Byte>(Buffer[FieldNo / 8] | mask)
                             : static_cast<Byte>(Buffer[FieldNo / 8] & ~mask);
}

// The identity lies right behind the stored reference, so writing it leaves the reference alone.
void TABSDiskBlobManager::SetCacheIdentity(Byte* Buffer, Integer FieldNo, Cardinal Identity) const {
  StoreLE<Cardinal>(Buffer + BlobField(FieldNo).BufferOffset + BlobReferenceSize, Identity);
}

// Ref is loaded from the buffer in either case; Entry is null when the cache does not know the
// identity. The buffer holds a number and not a pointer, so the lookup simply fails for an entry
// already gone.
void TABSDiskBlobManager::GetBlobFieldRef(const Byte* Buffer, Integer FieldNo, TABSBlobCacheEntry*& Entry,
                                          TABSBlobRef& Ref) const {
  const Byte* field = Buffer + BlobField(FieldNo).BufferOffset;
  Ref = TABSBlobRef::Load(field);
  auto it = FCache.find(LoadLE<Cardinal>(field + BlobReferenceSize));
  Entry = it == FCache.end() ? nullptr : it->second.get();
}

void TABSDiskBlobManager::SetBlobFieldRef(Byte* Buffer, Integer FieldNo, const TABSBlobRef& Ref) const {
  Ref.Store(Buffer + BlobField(FieldNo).BufferOffset);
}

// Does not release an entry the field already has, so callers must rule that out first. The cache
// owns the result; the buffer gets only its identity.
TABSBlobCacheEntry* TABSDiskBlobManager::NewCacheEntry(Byte* Buffer, Integer FieldNo) {
  // Identities are never 0 and never one still in use.
  while (FNextIdentity == 0 || FCache.count(FNextIdentity)) ++FNextIdentity;
  const Cardinal identity = FNextIdentity++;
  TABSBlobCacheEntry* result;
  if (FSpare) {
    // The spare map node gets the new key and goes back into the map, which saves allocating node
    // and entry. The move leaves FSpare empty.
    FSpare.key() = identity;
    result = FSpare.mapped().get();
    FCache.insert(std::move(FSpare));
  } else {
    auto entry = std::make_unique<TABSBlobCacheEntry>();
    result = entry.get();
    FCache.emplace(identity, std::move(entry));
  }
  SetCacheIdentity(Buffer, FieldNo, identity);
  return result;
}

// With Force 0 a modified entry stays, since its value has not been stored yet; any other Force
// drops that one too.
void TABSDiskBlobManager::FreeCacheEntry(Byte* Buffer, Integer FieldNo, Byte Force) {
  // A value only read leaves no entry behind: nothing to look for.
  if (FCache.empty()) return;
  Byte* identity = Buffer + BlobField(FieldNo).BufferOffset + BlobReferenceSize;
  auto it = FCache.find(LoadLE<Cardinal>(identity));
  if (it == FCache.end()) return;
  if (it->second->Modified && Force == 0) return;
  TCache::node_type node = FCache.extract(it);
  // No entry has identity 0, so the buffer now finds none.
  StoreLE<Cardinal>(identity, 0);
  // Only one spare is kept; when there is one already, this node is freed on return.
  if (FSpare) return;
  // Kept as a new entry would be made.
  TABSBlobCacheEntry& entry = *node.mapped();
  entry.FreeData();
  entry.BlockCount = 0;
  entry.UncompressedSize = 0;
  entry.Modified = 0;
  FSpare = std::move(node);
}

void TABSDiskBlobManager::FreeBlobData(Byte* Buffer, Integer FieldNo, Byte Force) {
  if (Buffer) FreeCacheEntry(Buffer, FieldNo, Force);
}

void TABSDiskBlobManager::SaveCacheEntryToStream(const TABSBlobCacheEntry* Entry, TStream& Stream) const {
  if (!Entry) throw EABSException(20161, "Pointer is nil");
  const Integer size = Entry->GetDataSize();
  if (size > 0) Stream.WriteBuffer(Entry->Data, size);
}

// Does nothing when an entry exists, so a pending value is not replaced by the stored one, and
// nothing when no value is stored.
void TABSDiskBlobManager::LoadBlobToCache(Cardinal SessionID, Byte* Buffer, Integer FieldNo) {
  TABSBlobCacheEntry* entry;
  TABSBlobRef ref;
  GetBlobFieldRef(Buffer, FieldNo, entry, ref);
  if (entry || !ref.IsStored()) return;
  entry = NewCacheEntry(Buffer, FieldNo);
  try {
    ReadBlob(SessionID, *entry, ref);
  } catch (...) {
    // A half-filled entry would later pass for the field's value, so it is removed before the
    // error goes on.
    FreeCacheEntry(Buffer, FieldNo, 1);
    throw;
  }
}

// Puts a new value into the cache as modified; pages are touched only when it is flushed. The
// reference in the buffer stays, because FlushBlob needs it to free the old pages. StoredSize is
// the length of the bytes kept, while ValueSize only decides whether the field becomes null.
template <class Fill>
void TABSDiskBlobManager::TakePendingValue(Byte* Buffer, Integer FieldNo, Int64 BlockCount, Int64 UncompressedSize,
                                           Int64 ValueSize, Int64 StoredSize, Fill FillData) {
  FreeCacheEntry(Buffer, FieldNo, 1);
  if (StoredSize > 0x7FFFFFFF) throw EABSException(20248, "Invalid blob field size");
  // Made apart first: a fill that fails leaves the cache as it was.
  TABSBlobCacheEntry value;
  value.BlockCount = static_cast<Cardinal>(BlockCount);
  value.UncompressedSize = static_cast<uint64_t>(UncompressedSize);
  value.Modified = 1;
  if (StoredSize > 0) {
    value.AllocData(static_cast<Integer>(StoredSize));
    FillData(value.Data, static_cast<Integer>(StoredSize));
  }
  TABSBlobCacheEntry* made = NewCacheEntry(Buffer, FieldNo);
  std::swap(made->BlockCount, value.BlockCount);
  std::swap(made->UncompressedSize, value.UncompressedSize);
  std::swap(made->Modified, value.Modified);
  // Exchanging the pointers hands the bytes to the cached entry without a copy.
  std::swap(made->Data, value.Data);
  SetFieldNull(Buffer, FieldNo, ValueSize <= 0);
}

void TABSDiskBlobManager::WriteBlobData(Byte* Buffer, Integer FieldNo, Int64 BlockCount, Int64 UncompressedSize,
                                        Int64 ValueSize, TStream& StoredForm) {
  TakePendingValue(Buffer, FieldNo, BlockCount, UncompressedSize, ValueSize, StoredForm.GetSize(),
                   [&](Byte* To, Integer Size) {
                     // The size covers the whole stream, so reading must start at 0 wherever the
                     // caller left the position.
                     StoredForm.Seek(Int64{0}, soBeginning);
                     StoredForm.ReadBuffer(To, Size);
                   });
}

// The bytes are kept as given, so the block count is 0 and all sizes are equal. Size 0 makes the
// field null, and the flush then frees the old pages and stores nothing.
void TABSDiskBlobManager::WriteBlobBytes(Byte* Buffer, Integer FieldNo, const void* Data, Integer Size) {
  TakePendingValue(Buffer, FieldNo, 0, Size, Size, Size,
                   [&](Byte* To, Integer Count) { std::memcpy(To, Data, static_cast<size_t>(Count)); });
}

TABSBlobCacheEntry* TABSDiskBlobManager::CachedValue(Cardinal SessionID, Byte* Buffer, Integer FieldNo) {
  TABSBlobCacheEntry* entry;
  TABSBlobRef ref;
  GetBlobFieldRef(Buffer, FieldNo, entry, ref);
  if (!entry) {
    LoadBlobToCache(SessionID, Buffer, FieldNo);
    GetBlobFieldRef(Buffer, FieldNo, entry, ref);
  }
  // Reached when the field is not null but has neither a cache entry nor a stored reference, a
  // case in which LoadBlobToCache returns quietly.
  if (!entry) throw EABSException(20162, "Cannot read BLOB field value");
  return entry;
}

// Writes the value in its stored form and leaves it in the cache, so a second read needs no pages.
// A null field gives two zeros and leaves Stream untouched.
void TABSDiskBlobManager::ReadBlobField(Cardinal SessionID, Byte* Buffer, Integer FieldNo, Int64& BlockCount,
                                        Int64& UncompressedSize, TStream& Stream) {
  if (IsFieldNull(Buffer, FieldNo)) {
    BlockCount = 0;
    UncompressedSize = 0;
    return;
  }
  const TABSBlobCacheEntry* entry = CachedValue(SessionID, Buffer, FieldNo);
  SaveCacheEntryToStream(entry, Stream);
  // Going through the signed type turns a stored 0xFFFFFFFF into -1.
  BlockCount = static_cast<Int64>(static_cast<Integer>(entry->BlockCount));
  UncompressedSize = static_cast<Int64>(entry->UncompressedSize);
}

void TABSDiskBlobManager::ReadBlobBytes(Cardinal SessionID, Byte* Buffer, Integer FieldNo, std::string& Bytes) {
  Bytes.clear();
  if (IsFieldNull(Buffer, FieldNo)) return;
  TABSBlobCacheEntry* entry;
  TABSBlobRef ref;
  // A cached entry wins over the stored value, as it may be a change not written yet.
  GetBlobFieldRef(Buffer, FieldNo, entry, ref);
  // A stored value only read needs no cache entry: a small one is copied
  // from its page, a chain read into a block of its own and handed on.
  if (!entry && ref.IsStored() && ref.BlobID != ChainBlobID && ref.BlobID != AmbiguousBlobID) {
    TakeSmallBlob(SessionID, ref, [&](const TABSBlobHeader& Header, const Byte* Stored) {
      Bytes.assign(reinterpret_cast<const char*>(Stored), static_cast<size_t>(Header.Length));
    });
    return;
  }
  TABSBlobCacheEntry read;
  if (!entry && ref.IsStored()) {
    ReadBlob(SessionID, read, ref);
    entry = &read;
  } else {
    entry = CachedValue(SessionID, Buffer, FieldNo);
  }
  const Integer size = entry->GetDataSize();
  if (size > 0) Bytes.assign(reinterpret_cast<const char*>(entry->Data), static_cast<size_t>(size));
}

// Writes a pending value and drops its cache entry. FreeBlob resets ref to page -1, so when the
// new value is empty, the buffer ends up with a reference to no page.
void TABSDiskBlobManager::FlushBlob(Cardinal SessionID, Byte* Buffer, Integer FieldNo) {
  TABSBlobCacheEntry* entry;
  TABSBlobRef ref;
  GetBlobFieldRef(Buffer, FieldNo, entry, ref);
  if (!entry || !entry->Modified) return;
  if (ref.IsStored()) FreeBlob(SessionID, ref);
  if (static_cast<Int64>(entry->UncompressedSize) > 0) AddBlob(SessionID, *entry, ref);
  SetBlobFieldRef(Buffer, FieldNo, ref);
  // Must come before FreeBlobData, which with Force 0 would keep a modified entry.
  entry->Modified = 0;
  FreeBlobData(Buffer, FieldNo, 0);
}

// Frees the stored pages and marks a cached value as no longer pending, so a later flush does not
// store it. Only the local reference is reset; Buffer still names the old pages, so call this once
// for a stored value.
void TABSDiskBlobManager::FreeFieldBlob(Cardinal SessionID, Byte* Buffer, Integer FieldNo) {
  if (IsFieldNull(Buffer, FieldNo)) return;
  TABSBlobCacheEntry* entry;
  TABSBlobRef ref;
  GetBlobFieldRef(Buffer, FieldNo, entry, ref);
  if (ref.IsStored()) FreeBlob(SessionID, ref);
  if (entry) entry->Modified = 0;
}

void TABSDiskBlobManager::FlushRecordBlobs(Cardinal SessionID, Byte* Buffer) {
  // Only a value held in the cache waits to be written.
  if (FCache.empty()) return;
  for (Integer i = 0; i < FFieldDefs.GetCount(); ++i)
    if (IsBlobBaseType(FFieldDefs.GetFieldDef(i)->BaseType)) FlushBlob(SessionID, Buffer, i);
}

void TABSDiskBlobManager::ReplaceRecordBlobs(Cardinal SessionID, const Byte* Stored, Byte* Buffer) {
  for (Integer i = 0; i < FFieldDefs.GetCount(); ++i) {
    if (!IsBlobBaseType(FFieldDefs.GetFieldDef(i)->BaseType)) continue;
    TABSBlobCacheEntry* entry;
    TABSBlobRef ref;
    GetBlobFieldRef(Buffer, i, entry, ref);
    // The stored record's reference replaces the one in Buffer, so the pages freed are those the
    // stored record names. A field without a change thus keeps its pages.
    ref = TABSBlobRef::Load(Stored + BlobField(i).BufferOffset);
    // Cleared without a value: nothing would free these pages later.
    if (IsFieldNull(Buffer, i) && !(entry && entry->Modified) && ref.IsStored()) FreeBlob(SessionID, ref);
    // After FreeBlob this writes the empty reference, so the flush below does not free the same
    // pages again.
    SetBlobFieldRef(Buffer, i, ref);
  }
  FlushRecordBlobs(SessionID, Buffer);
}

void TABSDiskBlobManager::FreeRecordBlobs(Cardinal SessionID, Byte* Buffer) {
  for (Integer i = 0; i < FFieldDefs.GetCount(); ++i)
    if (IsBlobBaseType(FFieldDefs.GetFieldDef(i)->BaseType)) FreeFieldBlob(SessionID, Buffer, i);
}

// Storage --------------------------------------------------------------------

void TABSDiskBlobManager::AddBlob(Cardinal SessionID, const TABSBlobCacheEntry& Entry, TABSBlobRef& Ref) {
  // The choice goes by the stored bytes, not by UncompressedSize.
  if (FitsSmallBlobPage(Entry.GetDataSize()))
    AddSmallBlob(SessionID, Entry, Ref);
  else
    AddChainBlob(SessionID, Entry, Ref);
}

// Tries the likelier reading and, after an EABSException, the other one; an error of the second
// goes to the caller. The first attempt should fail before it changes a page, or the second starts
// from altered data.
template <class F1, class F2>
void TABSDiskBlobManager::EitherWay(bool ChainFirst, F1 Chain, F2 Small) {
  try {
    if (ChainFirst)
      Chain();
    else
      Small();
    return;
  } catch (const EABSException&) {
  }
  if (ChainFirst)
    Small();
  else
    Chain();
}

void TABSDiskBlobManager::ReadBlob(Cardinal SessionID, TABSBlobCacheEntry& Entry, const TABSBlobRef& Ref) {
  if (Ref.BlobID == ChainBlobID) {
    ReadChainBlob(SessionID, Entry, Ref);
  } else if (Ref.BlobID == AmbiguousBlobID) {
    // Only files written before BlobID 255 was retired hold such a
    // reference: the page decides what it is.
    EitherWay(IsChainBlob(SessionID, Ref), [&] { ReadChainBlob(SessionID, Entry, Ref); },
              [&] { ReadSmallBlob(SessionID, Entry, Ref); });
  } else {
    ReadSmallBlob(SessionID, Entry, Ref);
  }
}

void TABSDiskBlobManager::FreeBlob(Cardinal SessionID, TABSBlobRef& Ref) {
  if (Ref.BlobID == ChainBlobID) {
    FreeChainBlob(SessionID, Ref);
  } else if (Ref.BlobID == AmbiguousBlobID) {
    EitherWay(IsChainBlob(SessionID, Ref), [&] { FreeChainBlob(SessionID, Ref, true); },
              [&] { FreeSmallBlob(SessionID, Ref); });
  } else {
    FreeSmallBlob(SessionID, Ref);
  }
  Ref = TABSBlobRef{-1, ChainBlobID};
}

// Guesses from the sizes whether the page starts a chain. With 4000 bytes per page and a length of
// 10000, a count of 3 fits (12000 > 10000 and 4000 < 10000), while 2 and 5 do not. A page that
// cannot be read gives false. The answer only sets the order in EitherWay, so a wrong guess is not
// final.
bool TABSDiskBlobManager::IsChainBlob(Cardinal SessionID, const TABSBlobRef& Ref) {
  try {
    TPageHold page(FPageManager, FPageManager.GetPage(SessionID, Ref.PageNo, BlobPageType));
    const TABSBlobHeader header = TABSBlobHeader::Load(page.Data());
    const TABSBlobChainInfo info = TABSBlobChainInfo::Load(page.Data() + BlobHeaderSize);
    const Int64 p = FPageManager.PageDataSize;
    const Int64 count = static_cast<Integer>(info.DataPageCount);
    return count * p > header.Length && (count - 2) * p < header.Length;
  } catch (const EABSException&) {
    return false;
  }
}

void TABSDiskBlobManager::AddSmallBlob(Cardinal SessionID, const TABSBlobCacheEntry& Entry, TABSBlobRef& Ref) {
  // The entry's header takes room on the page too, so it counts both in the search and in the
  // usage recorded below.
  const Integer needed = Entry.GetDataSize() + BlobHeaderSize;
  Integer pageNo = -1;
  TABSPage* raw = FBlobPageIndex.FindPageWithRoom(SessionID, needed, pageNo)
                      ? FPageManager.GetPage(SessionID, pageNo, BlobPageType)
                      : FPageManager.AddPage(SessionID, BlobPageType);
  TPageHold page(FPageManager, raw);
  // The end of the page's entries is known from the last value added to it
  // while nothing else can have changed it: the same session, no commit or
  // rollback since, and no other program sharing the file.
  TABSBlobPageTail* tail = nullptr;
  if (!FPageManager.MultiUser) {
    const Cardinal generation = FPageManager.GetGeneration();
    // Another page, session or generation makes the remembered end worthless, so it starts out
    // empty.
    if (FTail.PageNo != page->PageNo || FTail.SessionID != SessionID || FTail.Generation != generation)
      FTail = {SessionID, generation, page->PageNo, {}};
    tail = &FTail.Tail;
  }
  // Only this page's usage changes (a new page may reuse the number of one
  // freed since, which forgot them all).
  ForgetChecked(page->PageNo);
  TABSSmallBlobPage(page.Get()).AddBlob(Entry, Ref, tail);
  FBlobPageIndex.AddUsage(SessionID, needed, page->PageNo);
}

// Finds the entry, compares the page with the index unless that was done before, and hands the
// entry to Take. The page is held only until this returns, so Take must copy what it needs.
template <class F>
void TABSDiskBlobManager::TakeSmallBlob(Cardinal SessionID, const TABSBlobRef& Ref, F&& Take) {
  TPageHold page(FPageManager, FPageManager.GetPage(SessionID, Ref.PageNo, BlobPageType));
  // A stored reference names an entry of a page the BLOB index lists with
  // the bytes its entries take: a page without the entry, or another page
  // in its place, is a damaged file, which would otherwise read as an empty
  // or another value.
  const TABSSmallBlobPage blobs(page.Get());
  const bool checked = PageChecked(SessionID, Ref.PageNo);
  Integer end = 0;
  const Integer at = blobs.LocateBlob(Ref.BlobID, end, !checked);
  if (at < 0) RaiseBlobPageCorrupted(Ref.PageNo);
  if (!checked) {
    // The end less the bytes of the entry count is what the entries take; AddUsage and RemoveUsage
    // must have led the index to the same figure.
    if (end - BlobPageCountSize != FBlobPageIndex.GetUsage(SessionID, Ref.PageNo)) RaiseBlobPageCorrupted(Ref.PageNo);
    NoteChecked(Ref.PageNo);
  }
  const Byte* bytes = nullptr;
  const TABSBlobHeader header = blobs.BlobAt(at, bytes);
  Take(header, bytes);
}

void TABSDiskBlobManager::ReadSmallBlob(Cardinal SessionID, TABSBlobCacheEntry& Entry, const TABSBlobRef& Ref) {
  TakeSmallBlob(SessionID, Ref, [&](const TABSBlobHeader& Header, const Byte* Bytes) {
    Entry.BlockCount = Header.BlockCount;
    Entry.UncompressedSize = Header.UncompressedSize;
    // The entry equals what is stored, so a flush has nothing to write.
    Entry.Modified = 0;
    Entry.AllocData(static_cast<Integer>(Header.Length));
    if (Header.Length > 0) std::memcpy(Entry.Data, Bytes, static_cast<size_t>(Header.Length));
  });
}

void TABSDiskBlobManager::FreeSmallBlob(Cardinal SessionID, TABSBlobRef& Ref) {
  TPageHold page(FPageManager, FPageManager.GetPage(SessionID, Ref.PageNo, BlobPageType));
  TABSSmallBlobPage blobs(page.Get());
  // The remembered end and checks describe the page as it was before the deletion.
  ForgetPages();
  Integer removed = 0;
  blobs.DeleteBlob(Ref, removed);
  // The page goes together with its last entry. The hold lasts to the end of the method, so the
  // page number still serves for the index below.
  if (blobs.GetBlobCount() == 0) FPageManager.RemovePage(SessionID, page->PageNo);
  FBlobPageIndex.RemoveUsage(SessionID, removed, page->PageNo);
  Ref = TABSBlobRef{-1, ChainBlobID};
}

// Chains -----------------------------------------------------------------------

void TABSDiskBlobManager::CheckChain(const TABSBlobRef& Ref, const TABSBlobHeader& Header,
                                     const TABSBlobChainInfo& Info) const {
  const Int64 ds = FPageManager.PageDataSize;
  const Int64 firstBytes = ds - BlobChainDataOffset;
  // These limits come before the count is worked out: later steps cast the length to Integer, and
  // a list offset past the page would make the walk read outside it.
  bool ok = Header.Length >= 0 && Header.Length <= 0x7FFFFFFF && Info.ListPageNo >= 0 && Info.ListOffset <= ds &&
            firstBytes > 0;
  if (ok) {
    // The first page holds firstBytes and each further one ds, rounded up. With 3900 and 4000, a
    // length of 10000 needs 1 + (6100 + 3999) / 4000 = 3 pages. An empty value still has one.
    const Int64 expected = Header.Length <= firstBytes ? 1 : 1 + (Header.Length - firstBytes + ds - 1) / ds;
    ok = Info.DataPageCount == expected;
  }
  if (!ok) RaiseBlobPageCorrupted(Ref.PageNo);
}

// With an Entry, takes over the header's figures and drops the old data; the bytes follow in
// ReadChainData. Null reads the header alone, which is enough for freeing.
TABSBlobHeader TABSDiskBlobManager::ReadChainHeader(Cardinal SessionID, const TABSBlobRef& Ref,
                                                    TABSBlobCacheEntry* Entry) {
  TPageHold page(FPageManager, FPageManager.GetPage(SessionID, Ref.PageNo, BlobPageType));
  const TABSBlobHeader header = TABSBlobHeader::Load(page.Data());
  if (Entry) {
    Entry->BlockCount = header.BlockCount;
    Entry->UncompressedSize = header.UncompressedSize;
    Entry->Modified = 0;
    Entry->FreeData();
  }
  return header;
}

// Adds the first page of a chain and returns its number, which becomes the value's reference.
// WriteChainData puts the first data bytes on this same page.
Integer TABSDiskBlobManager::CreateChainHeader(Cardinal SessionID, const TABSBlobHeader& Header) {
  TPageHold page(FPageManager, FPageManager.AddPage(SessionID, BlobPageType));
  Header.Store(page.Data());
  page->IsDirty = true;
  return page->PageNo;
}

TABSBlobChainInfo TABSDiskBlobManager::ReadChainInfo(Cardinal SessionID, const TABSBlobRef& Ref) {
  TPageHold page(FPageManager, FPageManager.GetPage(SessionID, Ref.PageNo, BlobPageType));
  return TABSBlobChainInfo::Load(page.Data() + BlobHeaderSize);
}

void TABSDiskBlobManager::WriteChainInfo(Cardinal SessionID, const TABSBlobRef& Ref, const TABSBlobChainInfo& Info) {
  TPageHold page(FPageManager, FPageManager.GetPage(SessionID, Ref.PageNo, BlobPageType));
  Info.Store(page.Data() + BlobHeaderSize);
  page->IsDirty = true;
}

// Collects the numbers of the data pages, and of the list pages when ListPages is given. The list
// can start in the unused end of the last data page: with ds 4000 and offset 3990, (4000 - 3990) /
// 4 = 2 numbers stand there, and the rest follow on linked pages from 0. CheckChain must have
// passed Info first.
void TABSDiskBlobManager::ReadChainPageList(Cardinal SessionID, const TABSBlobRef& Ref, TABSIntegerArray* ListPages,
                                            TABSIntegerArray& DataPages, const TABSBlobChainInfo& Info) {
  const Integer ds = FPageManager.PageDataSize;
  const Integer total = static_cast<Integer>(Info.DataPageCount);
  DataPages.SetSize(0);
  Integer pageNo = Info.ListPageNo;
  Integer offset = Info.ListOffset;
  bool first = true;
  while (DataPages.GetCount() < total || first) {
    if (pageNo < 0 || offset > ds) RaiseBlobPageCorrupted(Ref.PageNo);
    TPageHold page(FPageManager, FPageManager.GetPage(SessionID, pageNo, BlobPageType));
    if (ListPages) ListPages->Append(pageNo);
    const Integer k = std::min((ds - offset) / 4, total - DataPages.GetCount());
    for (Integer i = 0; i < k; ++i) {
      const Integer dataPage = LoadLE<Integer>(page.Data() + offset + 4 * i);
      if (dataPage < 0) RaiseBlobPageCorrupted(Ref.PageNo);
      DataPages.Append(dataPage);
    }
    // Only the first list page may hold no entry (its start leaves fewer
    // than 4 bytes); every later one starts at 0 and holds ds / 4, so the
    // walk advances and ends after at most DataPageCount pages.
    if (k == 0 && !first) RaiseBlobPageCorrupted(Ref.PageNo);
    first = false;
    // The link is followed only while numbers are missing, so the one on the last list page is not
    // looked at.
    if (DataPages.GetCount() < total) pageNo = page->GetNextPageNo();
    offset = 0;
  }
}

TABSBlobChainInfo TABSDiskBlobManager::WriteChainPageList(Cardinal SessionID, TABSIntegerArray& DataPages,
                                                          Integer LastOffset, Integer LastPageNo) {
  const Integer ds = FPageManager.PageDataSize;
  // Offset 0 stands for a new page. It cannot be mistaken for a place on the last data page,
  // because that page holds the chain's header or at least one data byte.
  Integer offset = LastOffset == ds ? 0 : LastOffset;
  TABSPage* raw = offset != 0 ? FPageManager.GetPage(SessionID, LastPageNo, BlobPageType)
                              : FPageManager.AddPage(SessionID, BlobPageType);
  // Noted before the loop, since raw moves on to later pages and the info must name the first.
  TABSBlobChainInfo info{raw->PageNo, static_cast<Word>(offset), static_cast<Cardinal>(DataPages.GetCount())};
  Integer written = 0;
  while (true) {
    TPageHold page(FPageManager, raw);
    // Fewer than 4 free bytes give k = 0, and the list then begins on the next page, a case
    // ReadChainPageList accepts for the first page only.
    const Integer k = std::min((ds - offset) / 4, DataPages.GetCount() - written);
    for (Integer i = 0; i < k; ++i) StoreLE<Integer>(page.Data() + offset + 4 * i, DataPages[written + i]);
    written += k;
    page->IsDirty = true;
    if (written >= DataPages.GetCount()) break;
    raw = FPageManager.AddPage(SessionID, BlobPageType);
    // The current page is still held, so it can be linked once the number of the new page is
    // known.
    page->SetNextPageNo(raw->PageNo);
    offset = 0;
  }
  return info;
}

void TABSDiskBlobManager::ReadChainData(Cardinal SessionID, TABSBlobCacheEntry& Entry, TABSIntegerArray& DataPages,
                                        const TABSBlobHeader& Header) {
  const Integer ds = FPageManager.PageDataSize;
  const Integer length = static_cast<Integer>(Header.Length);
  Entry.AllocData(length);
  Integer done = 0;
  // Only the first page has the header and chain info in front of its data; later pages are filled
  // from 0.
  Integer offset = BlobChainDataOffset;
  for (Integer i = 0; i < DataPages.GetCount() && done < length; ++i) {
    TPageHold page(FPageManager, FPageManager.GetPage(SessionID, DataPages[i], BlobPageType));
    const Integer n = std::min(length - done, ds - offset);
    std::memcpy(Entry.Data + done, page.Data() + offset, static_cast<size_t>(n));
    done += n;
    offset = 0;
  }
  // With too few pages the end of the buffer would stay unfilled, so a short read is an error.
  if (done != length) RaiseBlobPageCorrupted(DataPages.GetCount() > 0 ? DataPages[0] : -1);
}

// Fills the page made by CreateChainHeader, then adds pages as needed and lists each in DataPages.
// LastOffset and LastPageNo tell WriteChainPageList where free room begins. The loop body runs
// once even for an empty value, so there is at least one data page.
void TABSDiskBlobManager::WriteChainData(Cardinal SessionID, const TABSBlobCacheEntry& Entry,
                                         TABSIntegerArray& DataPages, Integer& LastOffset, Integer& LastPageNo,
                                         const TABSBlobRef& Ref) {
  const Integer ds = FPageManager.PageDataSize;
  const Integer length = Entry.GetDataSize();
  Integer done = 0;
  Integer offset = BlobChainDataOffset;
  TABSPage* raw = FPageManager.GetPage(SessionID, Ref.PageNo, BlobPageType);
  while (true) {
    TPageHold page(FPageManager, raw);
    const Integer n = std::min(length - done, ds - offset);
    if (n > 0) std::memcpy(page.Data() + offset, Entry.Data + done, static_cast<size_t>(n));
    done += n;
    page->IsDirty = true;
    DataPages.Append(page->PageNo);
    LastPageNo = page->PageNo;
    LastOffset = offset + n;
    offset = 0;
    // Tested before a page is added, so a value that ends exactly at a page end brings no empty
    // page; LastOffset is then ds.
    if (done >= length) break;
    raw = FPageManager.AddPage(SessionID, BlobPageType);
  }
}

// The order is fixed by what each step needs: the list holds the numbers of pages already written,
// and the info goes last because it says where the list starts. Ref is set at the very end, so a
// failure leaves the caller's reference unchanged.
void TABSDiskBlobManager::AddChainBlob(Cardinal SessionID, const TABSBlobCacheEntry& Entry, TABSBlobRef& Ref) {
  TABSBlobHeader header;
  header.BlobID = ChainFirstPageMark;
  header.BlockCount = Entry.BlockCount;
  header.Length = Entry.GetDataSize();
  header.UncompressedSize = Entry.UncompressedSize;
  TABSBlobRef ref{CreateChainHeader(SessionID, header), ChainBlobID};
  TABSIntegerArray dataPages(0, 100, 10);
  Integer lastOffset = 0, lastPageNo = -1;
  WriteChainData(SessionID, Entry, dataPages, lastOffset, lastPageNo, ref);
  const TABSBlobChainInfo info = WriteChainPageList(SessionID, dataPages, lastOffset, lastPageNo);
  WriteChainInfo(SessionID, ref, info);
  Ref = ref;
}

void TABSDiskBlobManager::ReadChainBlob(Cardinal SessionID, TABSBlobCacheEntry& Entry, const TABSBlobRef& Ref) {
  const TABSBlobHeader header = ReadChainHeader(SessionID, Ref, &Entry);
  const TABSBlobChainInfo info = ReadChainInfo(SessionID, Ref);
  // Comes before the count drives the list walk and the length sizes the buffer.
  CheckChain(Ref, header, info);
  TABSIntegerArray dataPages(0, 100, 10);
  ReadChainPageList(SessionID, Ref, nullptr, dataPages, info);
  // WriteChainData lists the header page first, so another number here shows a damaged list.
  if (dataPages.GetCount() == 0 || dataPages[0] != Ref.PageNo) RaiseBlobPageCorrupted(Ref.PageNo);
  ReadChainData(SessionID, Entry, dataPages, header);
}

// Gathers all page numbers before it removes a page, because the list itself lies on pages about
// to go.
void TABSDiskBlobManager::FreeChainBlob(Cardinal SessionID, TABSBlobRef& Ref, bool CheckPageTypes) {
  const TABSBlobHeader header = ReadChainHeader(SessionID, Ref, nullptr);
  const TABSBlobChainInfo info = ReadChainInfo(SessionID, Ref);
  CheckChain(Ref, header, info);
  TABSIntegerArray dataPages(0, 100, 10), listPages(0, 100, 10);
  ReadChainPageList(SessionID, Ref, &listPages, dataPages, info);
  if (dataPages.GetCount() == 0 || dataPages[0] != Ref.PageNo) RaiseBlobPageCorrupted(Ref.PageNo);
  // Every page goes once, even when a damaged list names one twice.
  std::vector<Integer> pages;
  // The list can begin on the last data page, which then stands in both arrays even in a sound
  // file; the set keeps it from being removed twice.
  std::set<Integer> seen;
  for (Integer i = 0; i < dataPages.GetCount(); ++i)
    if (seen.insert(dataPages[i]).second) pages.push_back(dataPages[i]);
  for (Integer i = 0; i < listPages.GetCount(); ++i)
    if (seen.insert(listPages[i]).second) pages.push_back(listPages[i]);
  // Fetching each page as a BLOB page before the first removal lets a failure show while nothing
  // is freed yet, so EitherWay can still try the value as a small one.
  if (CheckPageTypes)
    for (Integer pageNo : pages) TPageHold(FPageManager, FPageManager.GetPage(SessionID, pageNo, BlobPageType));
  for (Integer pageNo : pages) FPageManager.RemovePage(SessionID, pageNo);
  Ref = TABSBlobRef{-1, ChainBlobID};
}
