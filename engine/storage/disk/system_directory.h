#pragma once
// `TABSSystemDirectory`: the entry point of a disk database's catalogue, a
// transacted internal file of page type 4 that always starts at page 2 and
// holds 5-byte entries {u8 file id, u32 start page} naming the other system
// files (1 = table list, 2 = active sessions). Written under the system
// session; the database object commits that session.
//
// Thread-safety: none; the database object's critical section serialises
// callers.

#include <vector>

#include "engine/storage/disk/internal_db_file.h"

constexpr Byte SystemFileIdTableList = 1;
constexpr Byte SystemFileIdActiveSessions = 2;

struct TABSSystemDirectoryEntry {
  Byte FileId = 0;
  Cardinal StartPage = 0;
};

class TABSSystemDirectory {
 public:
  // PageManager must outlive this object.
  explicit TABSSystemDirectory(TABSPageManager* PageManager);
  TABSSystemDirectory(const TABSSystemDirectory&) = delete;
  TABSSystemDirectory& operator=(const TABSSystemDirectory&) = delete;

  // Creates the file; 30392 when it did not land on page 2.
  void CreateDirectory();
  // Opens the file at page 2 and reads every entry.
  void Load();
  // Writes every entry, uncompressed.
  void Save();
  // Appends an entry (duplicates are not looked for).
  void AddEntry(Byte FileId, Cardinal StartPage);
  // The start page of the first entry of FileId; -1 when there is none.
  Integer FindEntry(Byte FileId) const;

  const std::vector<TABSSystemDirectoryEntry>& GetEntries() const { return FEntries; }

 private:
  TABSInternalDBTransactedAccessFile FFile;
  std::vector<TABSSystemDirectoryEntry> FEntries;
};
