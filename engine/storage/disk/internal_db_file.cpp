/*
 * Stores a byte stream as a chain of database pages, with a small header at the start of the first
 * page's data and content filling the rest. The transacted class fetches pages through the page
 * manager under a session, walks the next-page links on each operation and can compress, grow and
 * shrink the content. The direct class builds its page list once, in Open or CreateFile, then maps
 * positions through that list to read, write or lock parts of pages at a fixed size. In both, a
 * start page of -1 means closed, and an operation on content needs Open or CreateFile first.
 * Nothing here commits, so page changes made under a session wait for the caller's Commit.
 */
#include "engine/storage/disk/internal_db_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/compression/compression.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/page.h"
#include "engine/storage/page_manager.h"

using engine_foundation::LoadLE;
using engine_foundation::StoreLE;

namespace {

// Offsets within the header at the start of the first page's data. Byte 0 holds the header length,
// bytes 1 to 4 the stored size, bytes 5 to 8 the uncompressed size and byte 9 the algorithm, with
// the sizes little-endian.
constexpr Integer kStoredSizeOffset = 1;
constexpr Integer kUncompressedSizeOffset = 5;
constexpr Integer kAlgorithmOffset = 9;

// Gives a page back to its manager when the scope ends, whatever happens.
class TPageHold {
 public:
  // Takes over a page the caller has already obtained from Manager. A null page is allowed: it
  // means nothing is held and nothing is given back.
  TPageHold(TABSPageManager* Manager, TABSPage* Page) : FManager(Manager), FPage(Page) {}
  ~TPageHold() {
    if (FPage) FManager->PutPage(FPage);
  }
  // A copy would give the same page back twice.
  TPageHold(const TPageHold&) = delete;
  TPageHold& operator=(const TPageHold&) = delete;
  TABSPage* operator->() const { return FPage; }
  TABSPage* Get() const { return FPage; }
  // Holds Page instead, giving back the page held so far.
  void Reset(TABSPage* Page) {
    // The old page goes back before the new one is stored, so changes to the old page, such as its
    // link and IsDirty, must be made before this call.
    if (FPage) FManager->PutPage(FPage);
    FPage = Page;
  }

 private:
  TABSPageManager* FManager;
  TABSPage* FPage;
};

// Equality is refused too: a first page filled by the header alone would leave no room for
// content, and the page walks count on each page carrying some.
void CheckPageDataSize(Integer PageDataSize) {
  // The header must fit the first page.
  if (PageDataSize <= InternalFileHeaderSize) throw EABSException(20237, "Invalid database format");
}

// Owns the block that the compression calls leave in Ptr and releases it with std::free on return
// or exception. Pointers into the block are valid only while this object lives.
struct TMallocBuffer {
  void* Ptr = nullptr;
  ~TMallocBuffer() { std::free(Ptr); }
};

}  // namespace

// Pages needed for the header and StoredSize bytes together, rounded up. With a 10-byte header and
// 100 data bytes a page, 90 stored bytes give 199 / 100 = 1 page and 91 give 200 / 100 = 2. An
// empty file still takes one page for its header.
Integer InternalFilePageCount(Int64 StoredSize, Integer PageDataSize) {
  // The sum is 64-bit because a stored size near the 32-bit limit plus header and rounding would
  // overflow an Integer.
  Int64 n = (std::max<Int64>(StoredSize, 0) + InternalFileHeaderSize + PageDataSize - 1) / PageDataSize;
  return static_cast<Integer>(std::min<Int64>(std::max<Int64>(n, 1), 0x7FFFFFFF));
}

// ---- transacted ----

TABSInternalDBTransactedAccessFile::TABSInternalDBTransactedAccessFile(TABSPageManager* PageManager,
                                                                       Word PageType)
    : FPageManager(PageManager), FPageType(PageType) {}

// Only remembers the page number; nothing is read, so a bad start page shows up at the first
// operation that fetches it. With -1 the current start page stays in force.
void TABSInternalDBTransactedAccessFile::Open(Integer StartPage) {
  if (StartPage != -1) FStartPage = StartPage;
}

void TABSInternalDBTransactedAccessFile::CheckOpen(const char* Operation) const {
  if (FStartPage == -1)
    throw EABSException(30389, "Cannot perform this operation (%s) on closed internal file", {Operation});
}

// Passes this file's page type with the request; chain pages of the transacted class are fetched
// through here.
TABSPage* TABSInternalDBTransactedAccessFile::GetChainPage(Cardinal SessionID, Integer PageNo) {
  return FPageManager->GetPage(SessionID, PageNo, FPageType);
}

// Makes an empty file of one page with both sizes 0 and no continuation. The start page is
// recorded last, so an exception before that leaves the object closed.
void TABSInternalDBTransactedAccessFile::CreateFile(Cardinal SessionID) {
  if (FStartPage != -1)
    throw EABSException(30383, "Cannot create Internal file. File already exists. StartPageNo=%d", {FStartPage});
  CheckPageDataSize(FPageManager->PageDataSize);
  TPageHold page(FPageManager, FPageManager->AddPage(SessionID, FPageType));
  Byte* data = page->GetPageData();
  data[0] = InternalFileHeaderSize;
  StoreLE<uint32_t>(data + kStoredSizeOffset, 0);
  StoreLE<uint32_t>(data + kUncompressedSizeOffset, 0);
  data[kAlgorithmOffset] = 0;
  page->IsDirty = true;
  FStartPage = page->PageNo;
}

// A given StartPage replaces the one this object had. With neither known the call does nothing,
// and afterwards the object is closed, ready for CreateFile.
void TABSInternalDBTransactedAccessFile::DeleteFile(Cardinal SessionID, Integer StartPage) {
  if (StartPage != -1) FStartPage = StartPage;
  if (FStartPage == -1) return;
  // A damaged chain may loop; every page is removed once.
  std::set<Integer> seen;
  Integer pageNo = FStartPage;
  while (pageNo != -1 && seen.insert(pageNo).second) {
    Integer next;
    {
      // The link must be read before the page is removed, and the inner scope gives the page back
      // before RemovePage is called on it.
      TPageHold page(FPageManager, GetChainPage(SessionID, pageNo));
      next = page->GetNextPageNo();
    }
    FPageManager->RemovePage(SessionID, pageNo);
    pageNo = next;
  }
  FStartPage = -1;
}

void TABSInternalDBTransactedAccessFile::GetSize(Cardinal SessionID, Cardinal& StoredSize, Byte& Algorithm,
                                                 Cardinal& UncompressedSize) {
  CheckOpen("GetSize");
  TPageHold page(FPageManager, GetChainPage(SessionID, FStartPage));
  const Byte* data = page->GetPageData();
  StoredSize = LoadLE<uint32_t>(data + kStoredSizeOffset);
  UncompressedSize = LoadLE<uint32_t>(data + kUncompressedSizeOffset);
  Algorithm = data[kAlgorithmOffset];
}

Cardinal TABSInternalDBTransactedAccessFile::GetUncompressedSize(Cardinal SessionID) {
  Cardinal stored = 0, uncompressed = 0;
  Byte algorithm = 0;
  GetSize(SessionID, stored, algorithm, uncompressed);
  return uncompressed;
}

// Resizes the chain and then rewrites the header; content bytes are left for the caller to fill.
// Going from 5 pages to 2 keeps the first two, cuts the link after the second and removes the
// other three. Going from 2 to 5 appends three.
void TABSInternalDBTransactedAccessFile::SetSize(Cardinal SessionID, Cardinal StoredSize, Byte Algorithm,
                                                 Cardinal UncompressedSize) {
  CheckOpen("SetSize");
  const Integer ds = FPageManager->PageDataSize;
  CheckPageDataSize(ds);
  const Integer newCount = InternalFilePageCount(StoredSize, ds);
  // Walk the pages the new size keeps, reusing chain pages that are there
  // and appending the missing ones.
  std::set<Integer> kept{FStartPage};
  TPageHold last(FPageManager, GetChainPage(SessionID, FStartPage));
  for (Integer i = 1; i < newCount; ++i) {
    Integer next = last->GetNextPageNo();
    // A link back to a page already kept counts as the end of the chain. Following it would count
    // one page twice and leave the file short of room, so a new page replaces the bad link.
    if (next != -1 && kept.count(next) == 0) {
      last.Reset(GetChainPage(SessionID, next));
    } else {
      TABSPage* added = FPageManager->AddPage(SessionID, FPageType);
      // The link is set while the old last page is still held; Reset then gives that page back and
      // makes the new one the tail.
      last->SetNextPageNo(added->PageNo);
      last->IsDirty = true;
      last.Reset(added);
    }
    kept.insert(last->PageNo);
  }
  // Cut the chain after the last page kept and free what followed it, so
  // that no page of the file is left allocated outside its chain.
  Integer surplus = last->GetNextPageNo();
  if (surplus != -1) {
    last->SetNextPageNo(-1);
    last->IsDirty = true;
  }
  // The tail is given back before the surplus pages are removed. Its link is already cut, so the
  // kept chain no longer refers to them.
  last.Reset(nullptr);
  // The set of kept pages also guards this walk: a surplus link leading back into the kept part,
  // or to a page already removed, stops it before a page in use is freed.
  while (surplus != -1 && kept.insert(surplus).second) {
    Integer next;
    {
      TPageHold page(FPageManager, GetChainPage(SessionID, surplus));
      next = page->GetNextPageNo();
    }
    FPageManager->RemovePage(SessionID, surplus);
    surplus = next;
  }
  // The start page is fetched again because the walk may have moved on from it. The header is
  // written last, once the chain has the length that StoredSize needs.
  TPageHold first(FPageManager, GetChainPage(SessionID, FStartPage));
  Byte* data = first->GetPageData();
  data[0] = InternalFileHeaderSize;
  StoreLE<uint32_t>(data + kStoredSizeOffset, StoredSize);
  StoreLE<uint32_t>(data + kUncompressedSizeOffset, UncompressedSize);
  data[kAlgorithmOffset] = Algorithm;
  first->IsDirty = true;
}

// Returns up to Count stored bytes, still compressed if the file is. A chain that ends early gives
// a shorter result and no error, so callers must compare the size.
std::vector<Byte> TABSInternalDBTransactedAccessFile::ReadStored(Cardinal SessionID, Cardinal Count) {
  // Page by page, so that a damaged size cannot make this allocate more
  // than the chain really holds, and a looping chain ends the walk.
  const Integer ds = FPageManager->PageDataSize;
  CheckPageDataSize(ds);
  std::vector<Byte> content;
  // Only the first page carries the file header. With a 10-byte header and 100 data bytes a page,
  // a Count of 150 takes 90 bytes from the first page and 60 from offset 0 of the second.
  Integer offset = InternalFileHeaderSize;
  Integer pageNo = FStartPage;
  std::set<Integer> seen;
  while (content.size() < Count && pageNo != -1 && seen.insert(pageNo).second) {
    TPageHold page(FPageManager, GetChainPage(SessionID, pageNo));
    size_t n = std::min<size_t>(static_cast<size_t>(ds - offset), Count - content.size());
    const Byte* from = page->GetPageData() + offset;
    content.insert(content.end(), from, from + n);
    offset = 0;
    pageNo = page->GetNextPageNo();
  }
  return content;
}

// Count is in uncompressed bytes from the start of the file. Uncompressed content is read only as
// far as needed, while compressed content is read and unpacked whole even when Count asks for a
// part of it.
std::vector<Byte> TABSInternalDBTransactedAccessFile::ReadContent(Cardinal SessionID, Cardinal Count) {
  Cardinal stored = 0, uncompressed = 0;
  Byte algorithm = 0;
  GetSize(SessionID, stored, algorithm, uncompressed);
  if (Count > uncompressed)
    throw EABSException(30387, "Cannot Read internal file. FileSize=%d. ReadSize=%d", {uncompressed, Count});
  // This must come before the algorithm is looked at: WriteFile records the requested algorithm
  // for empty content too, though nothing was compressed, and there would be nothing to unpack.
  if (Count == 0) return {};
  auto shortRead = [&](size_t Copied) {
    return EABSException(30388, "Cannot Read %d bytes from internal file. FileSize=%d. ReadSize=%d, Count=%d",
                         {Count, stored, Copied, Count});
  };
  if (algorithm == CompressionAlgorithmNone) {
    // Never past the stored content, whatever the header claims.
    std::vector<Byte> content = ReadStored(SessionID, std::min(Count, stored));
    if (content.size() < Count) throw shortRead(content.size());
    return content;
  }
  std::vector<Byte> content = ReadStored(SessionID, stored);
  if (content.size() < stored) throw shortRead(content.size());
  TMallocBuffer out;
  // The expected size goes in with outSize, and the same variable is checked after the call
  // against what the caller wants.
  Integer outSize = static_cast<Integer>(std::min<Cardinal>(uncompressed, 0x7FFFFFFF));
  bool ok = false;
  try {
    // The size test comes first because the call takes a signed length. An oversized length, a
    // false result and an exception all end in the one error below.
    ok = stored <= 0x7FFFFFFF &&
         DecompressBuffer(algorithm, content.data(), static_cast<Integer>(stored), out.Ptr, outSize);
  } catch (const Exception&) {
    ok = false;
  }
  if (!ok || outSize < 0 || static_cast<Cardinal>(outSize) < Count)
    throw EABSException(20189, "Table file decompression error. Probably table is corrupted");
  const Byte* from = static_cast<const Byte*>(out.Ptr);
  return std::vector<Byte>(from, from + Count);
}

// The content is gathered completely before the copy, so a failed read leaves Buffer untouched.
void TABSInternalDBTransactedAccessFile::ReadFile(Cardinal SessionID, void* Buffer, Cardinal Count) {
  CheckOpen("ReadFile");
  std::vector<Byte> content = ReadContent(SessionID, Count);
  if (Count > 0) std::memcpy(Buffer, content.data(), Count);
}

std::vector<Byte> TABSInternalDBTransactedAccessFile::ReadAll(Cardinal SessionID) {
  CheckOpen("ReadFile");
  return ReadContent(SessionID, GetUncompressedSize(SessionID));
}

// Replaces the whole content. Compression is done before any page is touched, so a failure there
// leaves the stored file as it was. The header gets the size after compression as the stored size
// and Count as the uncompressed one.
void TABSInternalDBTransactedAccessFile::WriteFile(Cardinal SessionID, const void* Buffer, Byte CompressionMode,
                                                   Byte Algorithm, Cardinal Count) {
  CheckOpen("WriteFile");
  const Byte* content = static_cast<const Byte*>(Buffer);
  Cardinal stored = Count;
  TMallocBuffer compressed;
  // Empty content skips the compressor and is stored as zero bytes.
  if (Algorithm != CompressionAlgorithmNone && Count > 0) {
    Integer outSize = 0;
    bool ok = false;
    try {
      ok = Count <= 0x7FFFFFFF &&
           CompressBuffer(Algorithm, CompressionMode, Buffer, static_cast<Integer>(Count), compressed.Ptr, outSize);
    } catch (const Exception&) {
      ok = false;
    }
    if (!ok) throw EABSException(20187, "Table file compression error");
    // From here content points into the block owned by compressed, which therefore has to outlive
    // the page writes below.
    content = static_cast<const Byte*>(compressed.Ptr);
    stored = static_cast<Cardinal>(outSize);
  }
  const Integer ds = FPageManager->PageDataSize;
  if (InternalFilePageCount(stored, ds) == 1) {
    // The usual case (the counters of a table, written on every change):
    // one page that stays one page.
    TPageHold first(FPageManager, GetChainPage(SessionID, FStartPage));
    // A start page with a successor means the old content was longer. That case falls through to
    // SetSize, which frees the pages no longer needed.
    if (first->GetNextPageNo() == -1) {
      FPageManager->WillChange(first.Get());
      Byte* data = first->GetPageData();
      data[0] = InternalFileHeaderSize;
      StoreLE<uint32_t>(data + kStoredSizeOffset, stored);
      StoreLE<uint32_t>(data + kUncompressedSizeOffset, Count);
      data[kAlgorithmOffset] = Algorithm;
      if (stored > 0) std::memcpy(data + InternalFileHeaderSize, content, stored);
      first->IsDirty = true;
      return;
    }
  }
  // The chain must have its new length before the copy, because the loop below follows the links
  // without testing for -1.
  SetSize(SessionID, stored, Algorithm, Count);
  Cardinal written = 0;
  Integer offset = InternalFileHeaderSize;
  Integer pageNo = FStartPage;
  while (written < stored) {
    // SetSize made exactly the pages this needs.
    TPageHold page(FPageManager, GetChainPage(SessionID, pageNo));
    Cardinal n = std::min<Cardinal>(static_cast<Cardinal>(ds - offset), stored - written);
    std::memcpy(page->GetPageData() + offset, content + written, n);
    page->IsDirty = true;
    written += n;
    offset = 0;
    pageNo = page->GetNextPageNo();
  }
}

// ---- direct access ----

TABSInternalDBDirectAccessFile::TABSInternalDBDirectAccessFile(TABSDiskPageManager* PageManager, Word PageType)
    : FPageManager(PageManager), FPageType(PageType) {}

void TABSInternalDBDirectAccessFile::CheckOpen(const char* Operation) const {
  if (FStartPage == -1)
    throw EABSException(20156, "Cannot perform this operation (%s) on closed internal file", {Operation});
}

// Also drops the page list and size, which describe only the file that was open.
void TABSInternalDBDirectAccessFile::Close() {
  FStartPage = -1;
  FSize = 0;
  FPageList.SetSize(0);
}

// Allocates the pages for a fixed Size, negative counting as 0, and links them in order. The
// members are set only after the whole chain exists, so a failure during allocation leaves the
// object closed.
void TABSInternalDBDirectAccessFile::CreateFile(Integer Size) {
  if (FStartPage != -1)
    throw EABSException(20157, "Cannot create Internal file. File already exists. StartPageNo=%d", {FStartPage});
  const Integer ds = FPageManager->PageDataSize;
  CheckPageDataSize(ds);
  Size = std::max(Size, 0);
  const Integer count = InternalFilePageCount(Size, ds);
  std::vector<Integer> pages;
  {
    TPageHold last(FPageManager, nullptr);
    for (Integer i = 0; i < count; ++i) {
      TABSPage* added = FPageManager->AddPage(SystemSessionID, FPageType);
      pages.push_back(added->PageNo);
      // Nothing is held on the first pass, which marks the start page: it gets the header. Later
      // passes link the previous page to the new one.
      if (last.Get()) {
        last->SetNextPageNo(added->PageNo);
        last->IsDirty = true;
      } else {
        Byte* data = added->GetPageData();
        data[0] = InternalFileHeaderSize;
        StoreLE<uint32_t>(data + kStoredSizeOffset, static_cast<uint32_t>(Size));
        StoreLE<uint32_t>(data + kUncompressedSizeOffset, 0);
        data[kAlgorithmOffset] = 0;
      }
      last.Reset(added);
    }
  }
  FStartPage = pages.front();
  FSize = Size;
  FPageList.SetSize(0);
  for (Integer p : pages) FPageList.Append(p);
}

// Reads only the page header and returns its link. With SkipFirstByte, byte 0 stays zero in the
// local copy, which does no harm because NextPageOf looks only at the type and link fields.
Integer TABSInternalDBDirectAccessFile::ReadPageHeaderNext(Integer PageNo, bool SkipFirstByte) {
  Byte header[DiskPageHeaderSize] = {};
  if (SkipFirstByte)
    FPageManager->ReadPagePart(header + 1, PageNo, DiskPageHeaderSize - 1, 1);
  else
    FPageManager->ReadPagePart(header, PageNo, DiskPageHeaderSize, 0);
  return NextPageOf(header);
}

// The type check comes before the link is used, so a walk that strays onto a page of another type
// stops with an error.
Integer TABSInternalDBDirectAccessFile::NextPageOf(const Byte* Header) const {
  Word type = LoadLE<uint16_t>(Header + PageHeaderPageTypeOffset);
  if (type != FPageType)
    throw EABSException(20155, "Invalid PageType found: %d but wanted: %d", {Integer{type}, Integer{FPageType}});
  return LoadLE<int32_t>(Header + PageHeaderNextPageOffset);
}

// Deletes the open file when StartPage is -1 or names it; another StartPage is deleted by
// following its links in the file. In both cases this object ends up closed, even if a different
// file was open.
void TABSInternalDBDirectAccessFile::DeleteFile(Integer StartPage) {
  bool listed = FStartPage != -1 && (StartPage == -1 || StartPage == FStartPage);
  if (listed) {
    // The chain is known; this also deletes a file whose pages have not
    // reached the file yet.
    for (Integer i = 0; i < FPageList.GetCount(); ++i) FPageManager->RemovePage(SystemSessionID, FPageList[i]);
  } else if (StartPage != -1) {
    std::set<Integer> seen;
    Integer pageNo = StartPage;
    while (pageNo != -1 && seen.insert(pageNo).second) {
      Integer next = ReadPageHeaderNext(pageNo, false);
      FPageManager->RemovePage(SystemSessionID, pageNo);
      pageNo = next;
    }
  }
  Close();
}

// Builds the page list that the other operations index. An earlier file is closed first, and -1
// just leaves the object closed.
void TABSInternalDBDirectAccessFile::Open(Integer StartPage) {
  Close();
  if (StartPage == -1) return;
  const Integer ds = FPageManager->PageDataSize;
  CheckPageDataSize(ds);
  FStartPage = StartPage;
  try {
    // The start page's header (but for its first byte, which another
    // program may hold locked) and the stored size behind it, in one read.
    Byte start[DiskPageHeaderSize + kStoredSizeOffset + 4] = {};
    FPageManager->ReadPagePart(start + 1, StartPage, static_cast<Integer>(sizeof start) - 1, 1);
    Int64 stored = LoadLE<uint32_t>(start + DiskPageHeaderSize + kStoredSizeOffset);
    const Integer count = InternalFilePageCount(stored, ds);
    std::set<Integer> seen;
    Integer pageNo = StartPage;
    // Stops at the pages the stored size needs, at the chain's end or at a repeated page,
    // whichever comes first.
    while (FPageList.GetCount() < count && pageNo != -1 && seen.insert(pageNo).second) {
      Integer next = pageNo == StartPage ? NextPageOf(start) : ReadPageHeaderNext(pageNo, true);
      FPageList.Append(pageNo);
      pageNo = next;
    }
    // The size is limited to what the listed pages can hold. With a 10-byte header and 100-byte
    // pages, a stored size of 250 needs 3 pages; if the chain ends after 2, FSize becomes 2 * 100
    // - 10 = 190. Locate can then never index past the list.
    Int64 reachable = Int64{FPageList.GetCount()} * ds - InternalFileHeaderSize;
    FSize = static_cast<Integer>(std::min<Int64>({stored, reachable, 0x7FFFFFFF}));
  } catch (...) {
    // Without this, the start page set above would make a half-opened file pass CheckOpen.
    Close();
    throw;
  }
}

// Reads the stored size from the file again; the bounds checks use FSize, which this does not
// change.
Integer TABSInternalDBDirectAccessFile::GetSize() {
  CheckOpen("GetSize");
  Byte size[4];
  FPageManager->ReadPagePart(size, FStartPage, 4, DiskPageHeaderSize + kStoredSizeOffset);
  return LoadLE<int32_t>(size);
}

// Turns a content position into a page number, an offset that counts the page header, and the
// bytes usable from there. With a 10-byte file header, 100-byte pages and FSize 250, position 195
// becomes 205: the third page, 5 bytes into its data, with min(95, 55) = 55 available.
void TABSInternalDBDirectAccessFile::Locate(Integer Position, Integer& PageNo, Integer& PageOffset,
                                            Integer& Available) const {
  if (Position < 0 || Position >= FSize)
    throw EABSException(20159, "Seek position bigger then file size. FileSize=%d. Position=%d", {FSize, Position});
  const Integer ds = FPageManager->PageDataSize;
  Int64 p = Int64{Position} + InternalFileHeaderSize;
  PageNo = FPageList[static_cast<Integer>(p / ds)];
  Integer inPage = static_cast<Integer>(p % ds);
  PageOffset = DiskPageHeaderSize + inPage;
  Available = std::min(ds - inPage, FSize - Position);
}

void TABSInternalDBDirectAccessFile::DirectReadBuffer(void* Buffer, Integer Count, Integer Position) {
  CheckOpen("DirectReadBuffer");
  // Position equal to FSize passes here, so an empty read at the end is allowed, whereas Locate
  // would refuse it.
  if (Position < 0 || Position > FSize)
    throw EABSException(20159, "Seek position bigger then file size. FileSize=%d. Position=%d", {FSize, Position});
  if (Count <= 0) return;
  // A read never runs past the content: the bytes there are not the file's.
  if (Int64{Position} + Count > FSize)
    throw EABSException(20159, "Seek position bigger then file size. FileSize=%d. Position=%d",
                        {FSize, Int64{Position} + Count});
  Byte* out = static_cast<Byte*>(Buffer);
  while (Count > 0) {
    Integer pageNo, offset, available;
    Locate(Position, pageNo, offset, available);
    Integer n = std::min(available, Count);
    // Each round stays within one page, since neighbouring content pages need not be neighbours in
    // the file.
    FPageManager->ReadPagePart(out, pageNo, n, offset);
    out += n;
    Position += n;
    Count -= n;
  }
}

// Overwrites existing content only; the file never grows here. Both range checks come before the
// loop, so a request that does not fit writes nothing. A negative Count counts as 0.
void TABSInternalDBDirectAccessFile::DirectWriteBuffer(const void* Buffer, Integer Count, Integer Position) {
  CheckOpen("DirectWriteBuffer");
  if (Int64{Position} + std::max(Count, 0) > FSize)
    throw EABSException(20158, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d",
                        {FSize, Position, Count});
  if (Position < 0)
    throw EABSException(20159, "Seek position bigger then file size. FileSize=%d. Position=%d", {FSize, Position});
  const Byte* in = static_cast<const Byte*>(Buffer);
  while (Count > 0) {
    Integer pageNo, offset, available;
    Locate(Position, pageNo, offset, available);
    Integer n = std::min(available, Count);
    FPageManager->WritePagePart(in, pageNo, n, offset);
    in += n;
    Position += n;
    Count -= n;
  }
}

// Locks byte 0 of the start page, which lies in the page header. Content locks start behind that
// header, so they never overlap this one, and Open leaves that byte unread.
bool TABSInternalDBDirectAccessFile::LockFile() {
  CheckOpen("LockFile");
  return FPageManager->LockPageByte(FStartPage, 0);
}

bool TABSInternalDBDirectAccessFile::UnlockFile() {
  CheckOpen("UnlockFile");
  return FPageManager->UnlockPageByte(FStartPage, 0);
}

// Position must lie inside the content, as Locate checks. The lock falls on the byte of the file
// where that content byte is stored.
bool TABSInternalDBDirectAccessFile::LockByte(Integer Position) {
  CheckOpen("LockByte");
  Integer pageNo, offset, available;
  Locate(Position, pageNo, offset, available);
  return FPageManager->LockPageByte(pageNo, offset);
}

bool TABSInternalDBDirectAccessFile::UnlockByte(Integer Position) {
  CheckOpen("UnlockByte");
  Integer pageNo, offset, available;
  Locate(Position, pageNo, offset, available);
  return FPageManager->UnlockPageByte(pageNo, offset);
}

bool TABSInternalDBDirectAccessFile::IsByteLocked(Integer Position) {
  CheckOpen("IsByteLocked");
  Integer pageNo, offset, available;
  Locate(Position, pageNo, offset, available);
  return FPageManager->IsPageByteLocked(pageNo, offset);
}

// All or nothing: a region over several pages is locked piece by piece, and if a piece is refused
// or an error occurs, the pieces already locked are released.
bool TABSInternalDBDirectAccessFile::LockRegion(Integer Position, Integer Count) {
  CheckOpen("LockRegion");
  const Integer start = Position;
  try {
    for (Integer left = Count; left > 0;) {
      Integer pageNo, offset, available;
      Locate(Position, pageNo, offset, available);
      const Integer n = std::min(available, left);
      if (!FPageManager->LockPageByte(pageNo, offset, n)) {
        // Position has moved only past locked pieces, so Position - start is exactly the length to
        // release; it is 0 when the first piece was refused.
        UnlockRegion(start, Position - start);
        return false;
      }
      Position += n;
      left -= n;
    }
  } catch (...) {
    UnlockRegion(start, Position - start);
    throw;
  }
  return true;
}

// Goes on after a piece that cannot be unlocked, so the rest is still released; the result is true
// only if each piece succeeded. It splits the region at the same page boundaries as LockRegion.
bool TABSInternalDBDirectAccessFile::UnlockRegion(Integer Position, Integer Count) {
  CheckOpen("UnlockRegion");
  bool all = true;
  while (Count > 0) {
    Integer pageNo, offset, available;
    Locate(Position, pageNo, offset, available);
    const Integer n = std::min(available, Count);
    if (!FPageManager->UnlockPageByte(pageNo, offset, n)) all = false;
    Position += n;
    Count -= n;
  }
  return all;
}

// True as soon as one page's piece of the region is reported locked. An empty region counts as
// unlocked, and its position is not checked.
bool TABSInternalDBDirectAccessFile::IsRegionLocked(Integer Position, Integer Count) {
  CheckOpen("IsRegionLocked");
  if (Count <= 0) return false;
  while (Count > 0) {
    Integer pageNo, offset, available;
    Locate(Position, pageNo, offset, available);
    Integer n = std::min(available, Count);
    if (FPageManager->IsPageRegionLocked(pageNo, offset, n)) return true;
    Position += n;
    Count -= n;
  }
  return false;
}
