#pragma once
// `TABSDiskBlobManager`: the BLOB storage of one open disk table. A BLOB
// whose stored form is small (Length + 24 < PageDataSize) shares a page
// with other small BLOBs of the table, found through the table's BLOB page
// index; a larger one gets a chain of pages of its own, whose data pages
// are listed in a page list behind its last byte. The manager also keeps
// the cache of BLOB values that cursors read or wrote but whose records are
// not stored yet; a record buffer names its field's entry by a 4-byte
// identity behind the 6-byte reference (0 = none).
//
// Thread-safety: none of its own; the disk table data holds the database's
// critical section around every call.
// Invariants: (1) every page taken from the page manager is given back on
// every path, errors included; (2) every count, offset and length read from
// a BLOB page is checked against the page before use (kBlobPageCorrupted), and a walk
// over a page list always advances; (3) a Modified cache entry survives
// every release with Force 0; (4) Destroy finds the cache empty (20150
// otherwise).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/field_def.h"
#include "engine/foundation/integer_array.h"
#include "engine/storage/btree_page_index.h"
#include "engine/storage/disk/blob_page.h"
#include "platform/rtl/stream.h"

// The 10 bytes at offset 22 of a chain's first page.
struct TABSBlobChainInfo {
  Integer ListPageNo = -1;
  Word ListOffset = 0;
  Cardinal DataPageCount = 0;

  void Store(Byte* Dest) const;
  static TABSBlobChainInfo Load(const Byte* Source);
};

class TABSDiskBlobManager {
 public:
  // Walks every stored record of the table in physical order, handing each
  // one as a record buffer (cache identities 0) to the visitor.
  using TRecordWalker = std::function<void(Cardinal SessionID, const std::function<void(Byte*)>& Visit)>;

  // PageManager and FieldDefs must outlive the manager; RecordWalker is
  // used by EmptyBlobs.
  TABSDiskBlobManager(TABSPageManager& PageManager, const TABSFieldDefs& FieldDefs, TRecordWalker RecordWalker);
  // Frees whatever the cache still holds; owners call Destroy first.
  ~TABSDiskBlobManager() = default;
  // 20150 when values are left in the cache (they are freed all the same).
  void Destroy();
  TABSDiskBlobManager(const TABSDiskBlobManager&) = delete;
  TABSDiskBlobManager& operator=(const TABSDiskBlobManager&) = delete;

  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream) const;
  void CreateBlobPageIndex();
  void EmptyBlobs(Cardinal SessionID);
  void DropBlobs(Cardinal SessionID);
  bool HasBlobFields() const;

  // Takes a written value into the cache as the field's pending value: its
  // descriptor's BlockCount and UncompressedSize, and StoredForm, the whole
  // underlying stream of its compressed stream. The field is NULL when
  // ValueSize (the BLOB stream's size) is 0. Nothing reaches the pages
  // until FlushRecordBlobs.
  void WriteBlobData(Byte* Buffer, Integer FieldNo, Int64 BlockCount, Int64 UncompressedSize, Int64 ValueSize,
                     TStream& StoredForm);
  // The same for a value stored as it stands (no compression): its Size
  // bytes at Data are its stored form.
  void WriteBlobBytes(Byte* Buffer, Integer FieldNo, const void* Data, Integer Size);
  // Writes the field's stored form into Stream (nothing for a NULL field)
  // and gives its block count and uncompressed size (20162 when a non-NULL
  // field has neither a stored value nor a cache entry).
  void ReadBlobField(Cardinal SessionID, Byte* Buffer, Integer FieldNo, Int64& BlockCount, Int64& UncompressedSize,
                     TStream& Stream);
  // The field's stored form into Bytes (empty for a NULL field), as
  // ReadBlobField writes it into a stream.
  void ReadBlobBytes(Cardinal SessionID, Byte* Buffer, Integer FieldNo, std::string& Bytes);
  void FreeBlobData(Byte* Buffer, Integer FieldNo, Byte Force);
  void FlushRecordBlobs(Cardinal SessionID, Byte* Buffer);
  // The update of a stored record to Buffer: the stored record's references
  // are the ones the update replaces (the buffer's may be stale); a field
  // that the update makes NULL without a new value gives its pages back;
  // then FlushRecordBlobs.
  void ReplaceRecordBlobs(Cardinal SessionID, const Byte* Stored, Byte* Buffer);
  void FreeRecordBlobs(Cardinal SessionID, Byte* Buffer);

  // Record-buffer helpers.
  void GetBlobFieldRef(const Byte* Buffer, Integer FieldNo, TABSBlobCacheEntry*& Entry, TABSBlobRef& Ref) const;
  void SetBlobFieldRef(Byte* Buffer, Integer FieldNo, const TABSBlobRef& Ref) const;
  TABSBlobCacheEntry* NewCacheEntry(Byte* Buffer, Integer FieldNo);
  void FreeCacheEntry(Byte* Buffer, Integer FieldNo, Byte Force);
  void SaveCacheEntryToStream(const TABSBlobCacheEntry* Entry, TStream& Stream) const;
  void LoadBlobToCache(Cardinal SessionID, Byte* Buffer, Integer FieldNo);
  // The field's value in the cache, loaded first when it is not (20162
  // when it cannot be).
  TABSBlobCacheEntry* CachedValue(Cardinal SessionID, Byte* Buffer, Integer FieldNo);
  void FlushBlob(Cardinal SessionID, Byte* Buffer, Integer FieldNo);
  void FreeFieldBlob(Cardinal SessionID, Byte* Buffer, Integer FieldNo);

  // Storage.
  void AddBlob(Cardinal SessionID, const TABSBlobCacheEntry& Entry, TABSBlobRef& Ref);
  void ReadBlob(Cardinal SessionID, TABSBlobCacheEntry& Entry, const TABSBlobRef& Ref);
  void FreeBlob(Cardinal SessionID, TABSBlobRef& Ref);
  bool FitsSmallBlobPage(Int64 Length) const { return Length + 24 < FPageManager.PageDataSize; }
  bool IsChainBlob(Cardinal SessionID, const TABSBlobRef& Ref);

  void AddSmallBlob(Cardinal SessionID, const TABSBlobCacheEntry& Entry, TABSBlobRef& Ref);
  void AddChainBlob(Cardinal SessionID, const TABSBlobCacheEntry& Entry, TABSBlobRef& Ref);
  void ReadSmallBlob(Cardinal SessionID, TABSBlobCacheEntry& Entry, const TABSBlobRef& Ref);
  // Calls Take(header, stored bytes) of a small value while its page is held.
  template <class F>
  void TakeSmallBlob(Cardinal SessionID, const TABSBlobRef& Ref, F&& Take);
  void ReadChainBlob(Cardinal SessionID, TABSBlobCacheEntry& Entry, const TABSBlobRef& Ref);
  void FreeSmallBlob(Cardinal SessionID, TABSBlobRef& Ref);
  // CheckPageTypes: every page is checked to be a BLOB page before any is
  // removed (for references whose kind was guessed).
  void FreeChainBlob(Cardinal SessionID, TABSBlobRef& Ref, bool CheckPageTypes = false);

  // Chain pieces.
  TABSBlobHeader ReadChainHeader(Cardinal SessionID, const TABSBlobRef& Ref, TABSBlobCacheEntry* Entry);
  Integer CreateChainHeader(Cardinal SessionID, const TABSBlobHeader& Header);
  TABSBlobChainInfo ReadChainInfo(Cardinal SessionID, const TABSBlobRef& Ref);
  void WriteChainInfo(Cardinal SessionID, const TABSBlobRef& Ref, const TABSBlobChainInfo& Info);
  void ReadChainPageList(Cardinal SessionID, const TABSBlobRef& Ref, TABSIntegerArray* ListPages,
                         TABSIntegerArray& DataPages, const TABSBlobChainInfo& Info);
  TABSBlobChainInfo WriteChainPageList(Cardinal SessionID, TABSIntegerArray& DataPages, Integer LastOffset,
                                       Integer LastPageNo);
  void ReadChainData(Cardinal SessionID, TABSBlobCacheEntry& Entry, TABSIntegerArray& DataPages,
                     const TABSBlobHeader& Header);
  void WriteChainData(Cardinal SessionID, const TABSBlobCacheEntry& Entry, TABSIntegerArray& DataPages,
                      Integer& LastOffset, Integer& LastPageNo, const TABSBlobRef& Ref);

  TABSBTreeBlobPageIndex& GetBlobPageIndex() { return FBlobPageIndex; }
  Integer GetCacheCount() const { return static_cast<Integer>(FCache.size()); }

 private:
  // The field's pending value: a new cache entry of StoredSize bytes that
  // FillData(To, Size) writes.
  template <class Fill>
  void TakePendingValue(Byte* Buffer, Integer FieldNo, Int64 BlockCount, Int64 UncompressedSize, Int64 ValueSize,
                        Int64 StoredSize, Fill FillData);
  const TABSFieldDef& BlobField(Integer FieldNo) const;
  bool IsFieldNull(const Byte* Buffer, Integer FieldNo) const;
  void SetFieldNull(Byte* Buffer, Integer FieldNo, bool Null) const;
  void SetCacheIdentity(Byte* Buffer, Integer FieldNo, Cardinal Identity) const;
  // Checks a chain's header and info against each other and the page size.
  void CheckChain(const TABSBlobRef& Ref, const TABSBlobHeader& Header, const TABSBlobChainInfo& Info) const;
  // Runs First; when it raises, runs Second instead (BlobID 255 only).
  template <class F1, class F2>
  void EitherWay(bool ChainFirst, F1 Chain, F2 Small);

  TABSPageManager& FPageManager;
  const TABSFieldDefs& FFieldDefs;
  TRecordWalker FRecordWalker;
  using TCache = std::map<Cardinal, std::unique_ptr<TABSBlobCacheEntry>>;
  TCache FCache;
  // The node of the entry freed last, empty and kept for the next one: a
  // memo written for each record of a load takes its entry without an
  // allocation for the entry or its place in the cache.
  TCache::node_type FSpare;
  Cardinal FNextIdentity = 1;
  TABSBTreeBlobPageIndex FBlobPageIndex;
  // The small BLOBs' pages found to hold as many bytes as the index lists
  // for them, kept while neither can have changed: the same session and
  // page-manager generation, and a file no other program shares. A page
  // this manager adds a value to is forgotten; a value freed, or the index
  // emptied or replaced, forgets them all. A value read from a page found
  // so needs neither the index nor a walk past its own entry; lookups of
  // memos by key land on pages in no order, so one page kept would rarely
  // serve twice in a row.
  struct TPagesChecked {
    Cardinal SessionID = 0;
    Cardinal Generation = 0;
    // One bit per page number, and the pages whose bits are set (to clear
    // them without a pass over the whole map).
    std::vector<uint64_t> Bits;
    std::vector<Integer> Pages;
  } FChecked;
  // Pages numbered past this are not kept (2 MB of bits at most).
  static constexpr Integer CheckedPagesLimit = Integer{1} << 24;
  static constexpr size_t CheckedListLimit = size_t{1} << 16;
  // Whether PageNo was found so for Session (false on a shared file).
  bool PageChecked(Cardinal SessionID, Integer PageNo);
  void NoteChecked(Integer PageNo);
  void ForgetChecked(Integer PageNo);
  void ForgetAllChecked();
  // The shared page the last small value went to, and where its entries
  // end (see AddSmallBlob).
  struct TTailSeen {
    Cardinal SessionID = 0;
    Cardinal Generation = 0;
    Integer PageNo = -1;
    TABSBlobPageTail Tail;
  } FTail;
  // Forgets what is known of any page (a value was freed, the index changed).
  void ForgetPages() {
    ForgetAllChecked();
    FTail = {};
  }
};
