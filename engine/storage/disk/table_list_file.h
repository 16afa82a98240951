#pragma once
// `TABSTableListFile`: the catalogue of a disk database's tables, a
// transacted internal file of page type 6 holding one 272-byte record per
// table in order of creation:
//
//   0    256  name: length byte (0..255), then that many 8-bit characters
//   256  u32  table object id
//   260  u32  start page of the metadata file (type 8)
//   264  u32  start page of the counters file (type 9)
//   268  u32  start page of the table locks file (type 7)
//
// Names are compared after upper-casing (code page 1250), so names that
// differ only in case are one table. The records live in memory between
// Load and Save; the database object loads before and saves after every
// change, inside the system session and its critical section.
//
// Thread-safety: none; the database object's critical section serialises
// callers.

#include <vector>

#include "engine/storage/disk/internal_db_file.h"

class TStrings;

struct TABSTableListRecord {
  AnsiString Name;  // at most 255 characters
  Cardinal TableObjectID = 0;
  Cardinal MetadataStart = 0;
  Cardinal CountersFileStart = 0;
  Cardinal LockFileStart = 0;
};

class TABSTableListFile {
 public:
  // PageManager must outlive this object.
  explicit TABSTableListFile(TABSPageManager* PageManager);
  TABSTableListFile(const TABSTableListFile&) = delete;
  TABSTableListFile& operator=(const TABSTableListFile&) = delete;

  // Creates the (empty) file under the system session; its start page.
  Cardinal CreateFile();
  // 30393 when a file is open already.
  void Open(Integer StartPage);
  void Load();
  void Save();

  // 30395 when the name exists; the name is cut to 255 characters.
  void AddTable(Cardinal TableObjectID, const AnsiString& Name, Cardinal LockFileStart, Cardinal CountersFileStart,
                Cardinal MetadataStart);
  // 30396 for an unknown name.
  void GetTableInfo(const AnsiString& Name, Cardinal& TableObjectID, Cardinal& MetadataStart,
                    Cardinal& CountersFileStart, Cardinal& LockFileStart) const;
  // 30405 for an unknown name; later records move down.
  void DeleteTable(const AnsiString& Name);
  // 30397 for an unknown name; 30395 when NewName is another table's; the
  // new name is cut to 255 characters.
  void RenameTable(const AnsiString& Name, const AnsiString& NewName);
  bool TableExists(const AnsiString& Name) const { return IndexOf(Name) >= 0; }
  // The first record of the name, -1 when none.
  Integer IndexOf(const AnsiString& Name) const;
  // Reloads the file and lists every name in record order.
  void GetTableNames(TStrings& List);

  const std::vector<TABSTableListRecord>& GetRecords() const { return FRecords; }
  Integer GetStartPage() const { return FFile.GetStartPage(); }

 private:
  TABSInternalDBTransactedAccessFile FFile;
  std::vector<TABSTableListRecord> FRecords;
};
