#pragma once
// BLOB pages (type 11) of a disk table: the stored BLOB reference, the
// cache entry that holds a BLOB's stored form in memory, and
// `TABSSmallBlobPage`, the interpreter of a shared BLOB page.
//
// Shared page data: u16 EntryCount, then the entries packed in insertion
// order, each a 22-byte header {u16 BlobID, u32 BlockCount, i64 Length,
// u64 UncompressedSize} followed by Length stored bytes. Layouts are in
// docs/file-format.md.
//
// `TABSSmallBlobPage` neither takes nor gives back its page. Not
// thread-safe: the table's database lock serialises callers.
// Invariants: every walk of the entries is checked against the page data
// (a damaged count or length raises kBlobPageCorrupted instead of reading past the
// page); BlobIDs issued here are never 65535 (the chain marker) nor 255
// (which older files used ambiguously for chains too).

#include "engine/storage/page.h"
#include "platform/rtl/types.h"

constexpr Integer BlobReferenceSize = 6;
// A BLOB field in a record buffer: the reference, then the cache identity.
constexpr Integer BlobBufferFieldSize = 10;
constexpr Integer BlobHeaderSize = 22;
// A shared page begins with its u16 entry count.
constexpr Integer BlobPageCountSize = 2;
constexpr Integer BlobChainInfoSize = 10;
// Page-data offset of a chain's first BLOB byte.
constexpr Integer BlobChainDataOffset = 32;
constexpr Word ChainBlobID = 65535;
// Issued neither to shared entries (see GetNewBlobID) nor to chains.
constexpr Word AmbiguousBlobID = 255;
// Written into the reserved u16 of a chain's first page; no shared page can
// hold that many entries, so it marks the page as a chain's.
constexpr Word ChainFirstPageMark = 0xFFFF;
constexpr Word BlobPageType = 11;

// The 6-byte stored reference: u32 page, u16 BlobID.
struct TABSBlobRef {
  Integer PageNo = -1;
  Word BlobID = ChainBlobID;

  bool operator==(const TABSBlobRef&) const = default;
  bool IsStored() const { return PageNo != 0 && PageNo != -1; }
  void Store(Byte* Dest) const;
  static TABSBlobRef Load(const Byte* Source);
};

// The 22-byte header of a shared entry or of a chain.
struct TABSBlobHeader {
  Word BlobID = 0;  // reserved on a chain
  Cardinal BlockCount = 0;
  Int64 Length = 0;
  uint64_t UncompressedSize = 0;

  void Store(Byte* Dest) const;
  static TABSBlobHeader Load(const Byte* Source);
};

// One BLOB value held in memory. Data is a block of the engine memory
// manager whose size is the stored length; nil when there is no stored form.
struct TABSBlobCacheEntry {
  Cardinal BlockCount = 0;
  uint64_t UncompressedSize = 0;
  Byte Modified = 0;
  Byte* Data = nullptr;

  TABSBlobCacheEntry() = default;
  ~TABSBlobCacheEntry() { FreeData(); }
  TABSBlobCacheEntry(const TABSBlobCacheEntry&) = delete;
  TABSBlobCacheEntry& operator=(const TABSBlobCacheEntry&) = delete;

  Integer GetDataSize() const;
  // Replaces Data with a new block of Size bytes (nil for 0).
  void AllocData(Integer Size);
  void FreeData();
};

// kBlobPageCorrupted: the structure of a BLOB page contradicts itself.
[[noreturn]] void RaiseBlobPageCorrupted(Integer PageNo);

// Where the entries of a shared page end, as the last AddBlob to it left
// them: its entry count then, the page-data offset behind the last entry
// and the highest BlobID on the page. Count -1: not known.
struct TABSBlobPageTail {
  Integer Count = -1;
  Integer End = 0;
  Integer MaxID = -1;
};

class TABSSmallBlobPage {
 public:
  explicit TABSSmallBlobPage(TABSPage* Page) : FPage(Page) {}

  Integer GetBlobCount() const;
  void SetBlobCount(Integer Value);
  // Page-data offset where entry Index begins (Index up to EntryCount, the
  // end of the entries); every entry before it is checked to lie within the
  // page data.
  Integer GetBlobHeader(Integer Index) const;
  Integer GetBlobData(Integer Index) const { return GetBlobHeader(Index) + BlobHeaderSize; }
  // The index of the entry with BlobID, -1 when none.
  Integer FindBlob(Word BlobID) const;
  // 20172 when every ID is taken.
  Word GetNewBlobID() const;
  // Appends the entry's stored form (20173 when it does not fit). Tail, when
  // given, is what the caller knows of the page's entries: used when its
  // count is the page's (nothing else may have changed the page since it
  // was taken), found by a walk otherwise, and left as the page ends now.
  void AddBlob(const TABSBlobCacheEntry& Entry, TABSBlobRef& Ref, TABSBlobPageTail* Tail = nullptr);
  // 20171 when no entry has Ref's BlobID.
  void DeleteBlob(const TABSBlobRef& Ref, Integer& RemovedSize);
  // One walk over every entry, each checked to lie within the page data:
  // the page-data offset of the entry with BlobID (-1 when none), and in End
  // where the entries end. Without WholePage the walk stops at the entry
  // found (every entry up to it checked) and End is left as it is.
  Integer LocateBlob(Word BlobID, Integer& End, bool WholePage = true) const;
  // The header of the entry LocateBlob found At, and its stored bytes.
  TABSBlobHeader BlobAt(Integer At, const Byte*& Bytes) const;

 private:
  Byte* Data() const { return FPage->GetPageData(); }
  Integer DataSize() const { return FPage->GetPageDataSize(); }
  // GetBlobHeader, telling on the way whether an entry before Index has
  // the ID SeekID (-1: none looked for).
  Integer WalkEntries(Integer Index, Integer SeekID, bool& Seen) const;
  // Where the entries end, and the highest BlobID among them (-1: none).
  Integer EndOfEntries(Integer& MaxID) const;

  TABSPage* FPage;
};
