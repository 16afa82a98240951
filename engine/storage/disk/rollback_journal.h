#pragma once
// `TABSRollbackJournal`: the before-images of one change of a disk database
// file, kept in a file beside it (the database file name + "-journal"), so
// that a change cut short (the process killed, the machine stopped, a write
// refused) can be undone and the database is again exactly as the last
// completed change left it. The database file format itself is untouched:
// a program that knows no journal still sees State 1 and asks for a repair.
//
// The page manager drives it under the database lock, which serialises the
// changes of every process, so one journal file serves them all:
//   Begin    before State 1 reaches the database file: the header as it was
//            and the file size (the file's only writer may begin it before
//            the change, between changes, while nothing else writes the
//            file: the change then goes on with it, see BeganWith);
//   SavePage before a page that existed at Begin is overwritten or cut off,
//            once per page and change;
//   End      after State 2 reached the database file: the journal is emptied
//            (and closed, unless the database's only writer keeps it open
//            for its next change).
// A journal is hot while the database header says State 1 with the change
// counter the journal recorded, or is still the very header the journal
// recorded (a power cut let writes of the change through but not its
// State 1); Restore then writes the saved pages back, gives the file its
// old size and writes the header the change began with.
//
// Journal file layout (little-endian):
//   0   8  "VELTOJ02" ("VELTOJ01": a journal of an earlier version, which
//          holds page images only)
//   8   4  page size
//   12  4  salt: a number drawn for each change (0 in version 1), which
//          every record's checksum starts with and which the database
//          header carries while the change runs
//   16  8  database start S
//   24  8  page area offset
//   32  8  database file size at Begin
//   40  76 main header at Begin
//   116 4  CRC-32 (raw) of bytes 0..115
//   120    records, each one of:
//          i32 page number, u32 CRC-32 of the salt, the page number bytes
//          and the image, then the page image as the database file held it
//          (enciphered pages stay enciphered);
//          i32 -(page number + 1), u32 CRC-32 of the salt and those 4
//          bytes: the page was free, and is freed again (the freed page's
//          write counter) when the change is undone.
// Records are appended in order; a record whose CRC does not match ends the
// journal (it was being written when the change stopped, so its page was
// not yet overwritten).
//
// Thread-safety: none; one per page manager, called under the database
// object's critical section. Invariants: active exactly between Begin and
// End or Restore; every page number below the page count at Begin that the
// change overwrote has a record or was declared needless.

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/storage/disk/database_file.h"
#include "engine/storage/disk/database_format.h"
#include "platform/rtl/types.h"

class TABSRollbackJournal {
 public:
  // What the journal of a change records before its first page.
  struct TStart {
    Integer PageSize = 0;
    Int64 DatabaseStart = 0;
    Int64 PageAreaOffset = 0;
    Int64 FileSize = 0;
    TABSMainHeader Header;
    // The change's salt, which the database header carries while the
    // change runs (NewSalt; Begin draws one when it is 0).
    Cardinal Salt = 0;
  };

  explicit TABSRollbackJournal(AnsiString DatabaseFileName);
  ~TABSRollbackJournal();
  TABSRollbackJournal(const TABSRollbackJournal&) = delete;
  TABSRollbackJournal& operator=(const TABSRollbackJournal&) = delete;

  static AnsiString JournalFileNameOf(const AnsiString& DatabaseFileName);
  // A salt for a change of a file whose header holds Previous: not 0 and
  // not Previous, drawn from the process's random numbers (which every
  // program seeds for itself), so that two copies of a file changed by two
  // programs do not share one.
  static Cardinal NewSalt(Cardinal Previous);
  // Where this database starts in its file, and its page area: a journal
  // that records others is no journal of this file.
  void SetDatabaseLayout(Int64 DatabaseStart, Int64 PageAreaOffset);

  // Opens (creating) the journal file and writes Start; the journal is then
  // active with no page saved. False, with no journal for this change, when
  // the file cannot be opened (a folder the program may not write to): the
  // change then runs as it would without a journal.
  bool Begin(const TStart& Start);
  // Between Begin and End (or a Restore of the own change).
  bool IsActive() const { return FActive; }
  // Whether the active journal began with Start (the salt aside): a change
  // of a file that still has that header, size and layout may go on with
  // it, as the images it holds are still the file's pages.
  bool BeganWith(const TStart& Start) const;
  // The salt the active journal was begun with.
  Cardinal GetSalt() const { return FSalt; }
  // Deferred records are written at the latest when they fill this many
  // bytes (1 MB unless set).
  void SetPendingLimit(size_t Bytes) { FPendingLimit = std::max<size_t>(Bytes, 1); }
  // Whether the page still needs its before-image saved.
  bool NeedsSave(Integer PageNo) const;
  // The page's content does not matter if the change is undone (a page the
  // changing session was given and nobody else refers to).
  void MarkNeedless(Integer PageNo);
  // Appends the before-image of PageNo (PageSize bytes as the file holds them).
  // Deferred, the record is only gathered (written once the pending limit
  // is gathered): the caller writes it with WritePending (or Sync) before
  // the page is overwritten. A failed write raises with the record kept
  // among the pending ones, which the next write tries again: the page
  // counts as saved either way.
  void SavePage(Integer PageNo, const Byte* Image, bool Deferred = false);
  // Records that PageNo was free when the change began (a page the change
  // gives out): undoing the change frees it again.
  void SaveFreePage(Integer PageNo, bool Deferred = false);
  // Writes the deferred records in one go.
  void WritePending();
  // Makes what was appended durable, and the journal's folder entry when
  // the file was created, before the database file is changed (power-loss
  // safety; a killed process loses nothing the kernel took).
  void Sync();
  // The change is complete: the journal is emptied, and closed unless
  // KeepOpen (the database's only writer saves opening it for every change:
  // nobody else uses or deletes it meanwhile). Never raises: once State 2
  // is on disk a journal left behind is not hot.
  void End(bool KeepOpen);

  // Restores the database from a hot journal: the saved pages (each with a
  // write counter it never had, so that other processes re-read it), the
  // file size and the header the change began with (State 2 unless the file
  // was flagged before), its change counter moved on.
  // Header is the database header as read under the database lock, or nil
  // to undo the active change of this object itself. Returns false,
  // changing nothing, when there is no journal of any change (none, empty,
  // or a start whose checksum fails) or none for that header: the header
  // says neither State 1 nor is, byte for byte, the header the journal
  // began with. A journal of another change or file (change counter, salt),
  // or one that does not fit the file (page size, database start, page
  // area, a header copy that is no header of this file, a size its pages do
  // not fill, pages outside the page area or given twice, map pages it
  // would bring back as zeros), raises kJournalOfAnotherChange or
  // kJournalDoesNotFit before anything is written; the journal stays for a
  // repair.
  // RestoredPages receives every page number written back.
  bool Restore(TABSDatabaseFile& Database, const TABSMainHeader* Header, std::vector<Integer>& RestoredPages);
  // Deletes an empty journal file (no user of the database is changing it).
  void RemoveIfEmpty();
  // The journal file is missing or holds nothing.
  bool IsEmpty();
  // False while this object knows of no journal file: IsEmpty found none
  // and nothing of this object has opened one since (another program's
  // change may have made one, which that program removes).
  bool MayExist() const { return FMayExist; }

 private:
  void OpenFile();
  void CloseFile();
  // A record of the journal: where it starts, its page, whether it records
  // a free page (no image).
  struct TRecord {
    Int64 At;
    Integer PageNo;
    bool Free;
  };
  // FreePages: the journal may hold records of free pages. False when the
  // start is unreadable or its checksum fails.
  bool ReadStart(TStart& Start, bool& FreePages);
  // Raises unless the start belongs to the file whose header is Header (nil:
  // this object's own change) and fits a file of DatabaseSize bytes.
  void CheckStart(const TStart& Start, const TABSMainHeader* Header, Int64 DatabaseSize) const;
  // The sound records, checked against the page area the start restores.
  std::vector<TRecord> ReadRecords(const TStart& Start, bool FreePages, Int64 DatabaseSize);

  AnsiString FFileName;
  Int64 FDatabaseStart = -1;
  Int64 FPageAreaOffset = -1;
  std::unique_ptr<TABSDatabaseFile> FFile;
  bool FActive = false;
  bool FUnsynced = false;
  // The file was created and its folder entry is not yet synced.
  bool FCreated = false;
  // The open file is empty: emptied at End and kept open (which only the
  // database's only writer does, see End), and nothing written since.
  bool FEmptied = false;
  bool FMayExist = true;
  Integer FPageSize = 0;
  Cardinal FSalt = 0;
  // The start the active journal began with.
  TStart FStart;
  size_t FPendingLimit = size_t{1} << 20;
  Integer FPageCountAtBegin = 0;
  Int64 FEnd = 0;
  std::vector<bool> FSaved;
  // Records not yet written (deferred), which go at FEnd - their size.
  std::vector<Byte> FPending;
  void Append(const Byte* Header, const Byte* Image, Integer ImageSize, bool Deferred);
};
