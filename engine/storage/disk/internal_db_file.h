#pragma once
// Internal database files: byte streams kept in a chain of pages of one page
// type inside the database file, linked by the page header's next-page field
// (-1 ends the chain). The first 10 data bytes of the first page are the
// internal-file header:
//
//   0  u8   header size, always 10
//   1  u32  stored size (content bytes as stored, after compression)
//   5  u32  uncompressed size (transacted files; 0 in direct-access files)
//   9  u8   compression algorithm id (transacted files; 0 none)
//
// Content byte p lies in chain page (p + 10) div PageDataSize at data offset
// (p + 10) mod PageDataSize. A file of stored size n has exactly
// ceil((n + 10) / PageDataSize) pages (at least one): a shrink frees the
// surplus, and a chain found longer than that (files of older versions kept
// their surplus) is reused by a later growth and freed by DeleteFile.
//
// `TABSInternalDBTransactedAccessFile` goes through the page cache under the
// caller's session, so its changes are private to that session until it
// commits, and may be compressed as a whole.
//
// `TABSInternalDBDirectAccessFile` reads and writes its bytes in place in the
// database file, bypassing the cache, is never enciphered, and its bytes can
// be locked: it carries lock state shared by every process. Its pages are
// created through the cache under the system session; its content is in the
// file (and usable by Open and the direct reads) once that session commits.
//
// Thread-safety: none; owners serialise access (the database's critical
// section). Objects are short-lived: created, opened on a start page, used
// and freed.

#include <vector>

#include "engine/foundation/integer_array.h"
#include "platform/rtl/types.h"

class TABSPageManager;
class TABSDiskPageManager;
class TABSPage;

constexpr Integer InternalFileHeaderSize = 10;

// Pages a content of StoredSize bytes needs, with the header (at least one).
Integer InternalFilePageCount(Int64 StoredSize, Integer PageDataSize);

class TABSInternalDBTransactedAccessFile {
 public:
  // PageManager must outlive this object; its pages carry the disk page
  // header (the next-page field links the chain).
  TABSInternalDBTransactedAccessFile(TABSPageManager* PageManager, Word PageType);
  TABSInternalDBTransactedAccessFile(const TABSInternalDBTransactedAccessFile&) = delete;
  TABSInternalDBTransactedAccessFile& operator=(const TABSInternalDBTransactedAccessFile&) = delete;

  // -1 leaves the start page as it is.
  void Open(Integer StartPage);
  Integer GetStartPage() const { return FStartPage; }

  // 30383 when a file is open. The new file is empty, uncompressed.
  void CreateFile(Cardinal SessionID);
  // Removes every page of the chain from StartPage (the open file's start
  // page when -1); the file is closed afterwards. Nothing on a closed file.
  void DeleteFile(Cardinal SessionID, Integer StartPage = -1);

  void GetSize(Cardinal SessionID, Cardinal& StoredSize, Byte& Algorithm, Cardinal& UncompressedSize);
  Cardinal GetUncompressedSize(Cardinal SessionID);
  // Gives the chain exactly the pages StoredSize needs (appending, or freeing
  // the surplus at the session's commit) and stores the header fields.
  void SetSize(Cardinal SessionID, Cardinal StoredSize, Byte Algorithm, Cardinal UncompressedSize);
  // The first Count bytes of the (uncompressed) content; 30387 when Count is
  // above the uncompressed size.
  void ReadFile(Cardinal SessionID, void* Buffer, Cardinal Count);
  // The whole uncompressed content. Memory grows with the pages really read,
  // so a damaged size in the header cannot ask for more.
  std::vector<Byte> ReadAll(Cardinal SessionID);
  // Replaces the whole content with Count bytes, compressed with Algorithm
  // (0 none) at CompressionMode.
  void WriteFile(Cardinal SessionID, const void* Buffer, Byte CompressionMode, Byte Algorithm, Cardinal Count);

 private:
  void CheckOpen(const char* Operation) const;
  TABSPage* GetChainPage(Cardinal SessionID, Integer PageNo);
  // Up to Count bytes of the stored form, walking the chain (fewer when the
  // chain ends early).
  std::vector<Byte> ReadStored(Cardinal SessionID, Cardinal Count);
  // The first Count bytes of the uncompressed content (30387, 30388, 20189).
  std::vector<Byte> ReadContent(Cardinal SessionID, Cardinal Count);

  TABSPageManager* FPageManager;
  Word FPageType;
  Integer FStartPage = -1;
};

class TABSInternalDBDirectAccessFile {
 public:
  // PageManager must outlive this object.
  TABSInternalDBDirectAccessFile(TABSDiskPageManager* PageManager, Word PageType);
  TABSInternalDBDirectAccessFile(const TABSInternalDBDirectAccessFile&) = delete;
  TABSInternalDBDirectAccessFile& operator=(const TABSInternalDBDirectAccessFile&) = delete;

  // 20157 when a file is open. Adds the pages of Size content bytes under
  // the system session, chained, the header in the first; the object is
  // open on them afterwards.
  void CreateFile(Integer Size);
  // Removes the chain from StartPage (the open file's when -1) under the
  // system session; the file is closed afterwards.
  void DeleteFile(Integer StartPage = -1);
  // Opens the file at StartPage, reading its size and chain from the file.
  void Open(Integer StartPage);
  Integer GetStartPage() const { return FStartPage; }
  // The stored size as the file holds it now.
  Integer GetSize();
  // The content size this object can reach: the stored size, or less when
  // the chain read at Open is shorter than the stored size needs.
  Integer GetLoadedSize() const { return FSize; }

  // Copies Count bytes at content position Position straight from or to the
  // file. 20159 when the range is not inside the file; 20158 for a write
  // that would end past the stored size.
  void DirectReadBuffer(void* Buffer, Integer Count, Integer Position);
  void DirectWriteBuffer(const void* Buffer, Integer Count, Integer Position);

  // The file lock: the first byte of the start page.
  bool LockFile();
  bool UnlockFile();
  // The lock of the file byte that holds content position Position.
  bool LockByte(Integer Position);
  bool UnlockByte(Integer Position);
  bool IsByteLocked(Integer Position);
  // Whether any byte of [Position, Position + Count) is locked; False for
  // Count <= 0.
  bool IsRegionLocked(Integer Position, Integer Count);
  // Locks every byte of [Position, Position + Count) with one lock per page
  // it spans, all or none (False, nothing held); each byte then stands
  // locked to others as a lock of its own would. Only UnlockRegion with the
  // same range gives them back.
  bool LockRegion(Integer Position, Integer Count);
  bool UnlockRegion(Integer Position, Integer Count);

 private:
  void CheckOpen(const char* Operation) const;
  // Page number and page offset of content position Position (20159 when
  // outside the loaded content).
  void Locate(Integer Position, Integer& PageNo, Integer& PageOffset, Integer& Available) const;
  // The header of PageNo straight from the file: its next-page field, after
  // checking the page type (20155). SkipFirstByte leaves out the first byte,
  // which another process may hold locked.
  Integer ReadPageHeaderNext(Integer PageNo, bool SkipFirstByte);
  // The next page of a page header of this file's type (20155 for another).
  Integer NextPageOf(const Byte* Header) const;
  void Close();

  TABSDiskPageManager* FPageManager;
  Word FPageType;
  Integer FStartPage = -1;
  Integer FSize = 0;
  TABSIntegerArray FPageList{0, 10000, 10};
};
