#pragma once
// A checker of the disk database file format, written from the format
// description (docs/file-format.md) alone: it shares no code with the
// engine (no engine header, its own little readers), so that what the
// engine writes is judged independently. Tests of every layer and the
// command-line tool tools/check_database.cpp use it.
//
// Two levels of checking:
//
// CheckFile: the header, the file size, the free-space map pages, and the
// free pages (all zero, or carrying the freed page's write counter). It
// suits any file the page manager wrote, with or without a catalogue.
//
// CheckContents: all of that, then a walk of everything a complete
// database holds, claiming every page it reaches:
// - the system directory (page 2), the table list and the sessions file;
// - per table: its metadata (inflated and parsed: fields, indexes,
//   constraints, the roots of its page-number indexes), counters and lock
//   file; its record-page index and the record pages it lists (owner, slot
//   geometry, bitmap, used counts, and the length words of VARBYTES
//   values); its BLOB-page index and the shared pages it lists (packed
//   entries, used counts); the BLOB chains that non-NULL
//   BLOB fields of its records name (page lists, stored blocks, inflated
//   and CRC-checked for zlib and bzip2); each index tree the metadata names.
// - every B-tree: layout bounds, equal leaf depth of at most 32 levels,
//   doubly linked siblings on every level, no page reached twice; key order
//   where keys compare bytewise (the page-number indexes, and index columns
//   of integer, date and time types, NULLs aside). Text keys are ordered by
//   the engine's collation, which this checker does not repeat, so their
//   order goes unchecked; every entry of a record index must still name a
//   stored record, each record once, with the key built from that record.
// A page reached twice, of the wrong type, not flagged used, or a count or
// link that breaks the format is a problem. A page flagged used that
// nothing reaches is a leak: leaks are listed apart from the problems, so
// that each caller decides; so are entries of shared BLOB pages that no
// record names.
//
// Any bytes may be handed in: every read is bounded by the file and every
// walk by the pages it has claimed, so a damaged file gives problems, never
// a hang or a crash. Limits: the walk reads page data as stored, so it
// refuses encrypted files; BLOBs stored with the PPM coder are checked for
// their block structure only.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace file_checker {

// A BLOB field's stored settings and what its stored values hold.
struct TBlobFieldFacts {
  std::string Name;
  uint8_t Algorithm = 0;  // 0 none, 1 zlib, 2 bzip2, 3 PPM
  uint8_t Mode = 0;
  uint32_t BlockSize = 0;
  int64_t Values = 0;       // stored non-empty values
  int64_t Blocks = 0;       // compressed blocks of those values
  int64_t StoredBytes = 0;  // bytes the values take in the file
  int64_t ValueBytes = 0;   // bytes the values hold
};

// What the content walk learnt about one table.
struct TTableFacts {
  std::string Name;
  uint32_t ObjectID = 0;
  uint32_t FieldCount = 0;
  uint32_t RecordSize = 0;  // stored record, null bitmap included
  uint32_t RecordsPerPage = 0;
  int64_t RecordCount = 0;    // as the counters file says
  int64_t StoredRecords = 0;  // occupied slots on its record pages
  std::set<int64_t> RecordPages;
  std::set<int64_t> SharedBlobPages;
  int64_t SharedBlobs = 0;  // stored BLOBs that records name, by kind
  int64_t ChainBlobs = 0;
  int64_t UnreferencedBlobEntries = 0;  // entries of shared pages no record names
  std::vector<std::string> Indexes;     // stored indexes that have a tree
  std::vector<TBlobFieldFacts> BlobFields;
  std::set<int64_t> Pages;              // every page the table owns
};

// What the checker learnt about a file.
struct TFileFacts {
  size_t Start = 0;
  size_t PageArea = 0;
  uint32_t PageSize = 0;
  int64_t Total = 0;
  int64_t LastUsed = -1;
  uint32_t ChangeCounter = 0;
  uint8_t State = 0;
  uint32_t Salt = 0;  // the salt of the last change (0 in older files)
  std::set<int64_t> UsedPages;  // PFS bit set, map pages excluded
  // Filled by CheckContents.
  uint32_t MaxConnections = 0;
  std::vector<TTableFacts> Tables;
  std::map<int64_t, std::string> Owners;    // page -> what reached it
  std::set<int64_t> Leaks;                  // used pages that nothing reaches
  std::map<uint16_t, int64_t> LeaksByType;  // page type -> leaks of that type
  // Everything that breaks the format, one sentence each, in the order found.
  std::vector<std::string> Problems;

  bool Sound() const { return Problems.empty(); }
};

// The whole file; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& Path);

// A database that starts at byte Start of Bytes.
TFileFacts CheckFile(const std::vector<uint8_t>& Bytes, size_t Start = 0);
TFileFacts CheckContents(const std::vector<uint8_t>& Bytes, size_t Start = 0);

// The leaks of a walked file in one line ("" when there are none): page
// numbers, counts by page type, and tables keeping BLOBs no record names.
std::string DescribeLeaks(const TFileFacts& Facts);

}  // namespace file_checker
