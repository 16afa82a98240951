#pragma once
// `TABSDiskPageManager`: the page manager of a disk database. It creates and
// opens the database file, gives pages numbers through the free-space
// manager, reads, deciphers and checks pages, enciphers and writes them, and
// wraps every change of the file in the header's State protocol: State 1 is
// on disk before the first byte of a change is written, and State 2 (with
// the ChangeCounter raised) only after the last. Every page a change
// overwrites has its before-image in the rollback journal first, so a change
// that stops half-way is undone: at once when a write fails, and by the next
// opener or changer of the file when the process died. Only a file whose
// journal is missing (or that cannot be written) stays at State 1 and opens
// as RepairNeeded.
//
// Between processes the header, the free-space maps and commits are
// serialised by the database lock (byte S + 4). The lock nests within one
// manager and is released on every path out of the operation that took it.
// Free-space map changes reach the file before that lock is released, so
// another process never hands out the same page twice. A manager that is
// the file's only writer defers them instead (SetDeferMapWrites): the maps,
// the page count and the file size then change in memory only and reach
// the file inside the next commit's change (of whatever session), so that
// a page given out and never committed leaves no trace in the file unless
// another commit came first, and giving out a page costs no file access.
//
// Thread-safety: none; the database object's critical section serialises
// callers. Invariants: while the file is open, Header holds the last header
// read or written; DatabaseLockCount > 0 exactly while this manager holds
// the database lock byte.

#include <memory>
#include <utility>
#include <vector>

#include "engine/storage/disk/database_file.h"
#include "engine/storage/disk/database_format.h"
#include "engine/storage/disk/rollback_journal.h"
#include "engine/storage/disk/table_definitions_cache.h"
#include "engine/foundation/crypto/page_cipher.h"
#include "engine/storage/btree_key.h"
#include "engine/storage/page.h"
#include "engine/storage/page_manager.h"

class TABSActiveSessionsFile;
class TABSDatabaseFreeSpaceManager;

// The smallest page a database is created with: its header and an index
// page with room for three entries of a page-number index (a 4-byte page
// number and a child reference), which every table's lists of record and
// BLOB pages need.
constexpr Word MinimumPageSize =
    DiskPageHeaderSize + BTreePageHeaderSize + MinIndexEntriesPerPage * (4 + ChildReferenceSize);

class TABSDiskPageManager : public TABSPageManager {
 public:
  TABSDiskPageManager();
  ~TABSDiskPageManager() override;

  Integer GetPageCount() override;
  void InternalAddPage(TABSPage* Page) override;
  void InternalRemovePage(Integer PageNo) override;
  void ReleaseRolledBackPage(Cardinal SessionID, Integer PageNo) override;
  bool InternalRead(TABSPage* Page) override;
  // Holds the page's image while it continues the run of pages held
  // before it (the next page number, and less than MaxHeldWriteBytes in
  // all); the run is written in one go when the next page does not
  // continue it and when the writes are done.
  void InternalWrite(TABSPage* Page) override;
  void InternalWritesDone() override;
  void RemovePage(Cardinal SessionID, Integer PageNo) override;
  TABSPage* GetPage(Cardinal SessionID, Integer PageNo, Word PageType) override;
  void Commit(Cardinal SessionID) override;
  // Commit as a synced change (SyncWrites): on the disk in journal order
  // when it returns, and a power cut during it leaves the file as it was
  // before or after it. The file is flushed even when the session has
  // nothing to commit.
  void CommitFlushed(Cardinal SessionID);
  Cardinal GetPageWriteCounter(Integer PageNo) override;

  // Creates the file (an existing one of the name is replaced); refuses a
  // page without data or no pages per extent (20237) before touching any
  // file. When it fails after the file was made, the file is deleted again.
  void CreateDatabaseFile(const AnsiString& FileName, const TABSPassword& Password, Word PagesPerExtent,
                          Word PageSize);
  // Closes and deletes the file this manager created (and its journal),
  // for a creation that failed half-way.
  void DiscardCreatedFile();
  void OpenDatabaseFile(const AnsiString& FileName, const TABSPassword& Password, bool& MultiUser,
                        bool Exclusive, bool& RepairNeeded, bool& ReadOnly);
  void CloseDatabaseFile();
  bool IsOpen() const { return DatabaseFile->IsOpen; }

  void ReadHeader();
  // Whether the file's header is the one this manager holds (false when it
  // cannot be read).
  bool HeaderMatchesFile();
  void WriteHeader();
  // The change counter the file's header holds now, read from the file
  // without replacing the header in memory.
  Cardinal ReadChangeCounter();
  // The file's identity and state for the kept table definitions: the
  // header as this manager holds it or, FromFile, as the file holds it now
  // (without replacing the one in memory). False, with nothing to be kept
  // or found, while a change is under way or after one failed, and when the
  // header says a change is under way.
  bool GetFileState(TABSFileState& State, bool FromFile);
  const TABSMainHeader& GetHeader() const { return Header; }
  void ReadCryptoBlock();
  void WriteCryptoBlock();
  SmallInt ReadObjectIdBlockLength();
  void WriteObjectIdBlock();
  // The password with the cipher id in force (after open: the file's).
  const TABSPassword& GetPassword() const { return Password; }

  Int64 GetPageOffset(Integer PageNo) const;
  void ReadPagePart(void* Buffer, Integer PageNo, Integer Count, Integer Offset);
  void WritePagePart(const void* Buffer, Integer PageNo, Integer Count, Integer Offset);

  bool LockTables();
  bool UnlockTables();
  bool LockDatabase();
  bool UnlockDatabase();
  bool LockObjectIdCounter();
  bool UnlockObjectIdCounter();
  // Count bytes from Offset, locked (and so unlocked) as one range.
  bool LockPageByte(Integer PageNo, Integer Offset, Integer Count = 1);
  bool UnlockPageByte(Integer PageNo, Integer Offset, Integer Count = 1);
  bool IsPageByteLocked(Integer PageNo, Integer Offset);
  bool IsPageRegionLocked(Integer PageNo, Integer Offset, Integer Count);

  // File size and TotalPageCount grow or shrink by N pages; the file always
  // ends at the page area start + TotalPageCount x PageSize.
  void AddPages(Integer N);
  void RemovePages(Integer N);
  // Cuts the free pages after LastUsedPage off the file.
  void TruncateFile();
  // Only for the file's sole writer (no other process may change it while
  // this is on). Turning it off writes what is pending.
  void SetDeferMapWrites(bool Value);
  bool DefersMapWrites() const { return FDeferMapWrites; }
  // Writes deferred map changes in a change of their own.
  void FlushMapChanges();
  Integer GetNextObjectID();
  // Whether the file opens read-only before any handle of the database is
  // made: its attribute, or the sharing the database asks for refused.
  static bool IsReadOnlyFile(const AnsiString& FileName, bool& MultiUser);

  // Enciphers or deciphers Size bytes in place with the cipher of CipherId
  // keyed by the password text; ids 8 and above leave the bytes alone.
  static void EncryptPage(Byte CipherId, void* Buffer, Integer Size, const TABSPassword& Password);
  static void DecryptPage(Byte CipherId, void* Buffer, Integer Size, const TABSPassword& Password);

  // The State protocol around a change of the file; nested brackets count,
  // only the outermost writes State. Callers hold the database lock and
  // have just read the header (or, deferring, hold the file's). A header
  // flagged State 1 is first undone from the journal; when it cannot be,
  // the change is refused (29101, or 29100 when the undo failed half-way).
  // EndChange raises the ChangeCounter and writes State 2. AbortChange
  // undoes from the journal what the bracket wrote, or writes back the
  // header the bracket found when only State 1 was written; when that
  // fails too, the manager is failed (see EnsureUsable).
  // MarkNow false: State 1 waits for MarkInProgress.
  void BeginChange(bool MarkNow = true);
  void EndChange();
  void AbortChange();
  // Something inside the current bracket reached the file.
  void NoteFileWrite() { FWroteInChange = true; }
  // A change of this manager failed and could not be undone: the file may
  // hold part of it. Until the undo is done, every read of a page, change
  // and commit tries it again first and fails with 29100 when it cannot
  // be done; closing and opening the file again replays the journal.
  bool IsFailed() const { return FFailed; }
  void EnsureUsable();

  TABSDatabaseFreeSpaceManager* GetFreeSpaceManager() const { return FreeSpaceManager.get(); }
  // A change of the maps alone, under the database lock, of a manager
  // that does not defer them (several programs share the file), as one
  // synced change: the maps are changed in memory; then the journal gets
  // every before-image and is flushed, State 1 is written, the file grows
  // or shrinks, the page headers and map pages are written, the file is
  // flushed, State 2 and the new counts are written and flushed, and the
  // journal is emptied. Whatever part of it a power cut lets through, the
  // file opens as it was before or after the change (an opener undoes a
  // journal whose header the file still holds unchanged as well as one
  // flagged by State 1). AbortChange ends it when it fails.
  void BeginMapChange();
  void EndMapChange();
  // Map writes wait in memory: deferred, or inside a staged change.
  bool MapWritesWait() const { return FDeferMapWrites || FStagedMapChange; }

  // Pages given to sessions of a shared database are flagged used in the
  // file at once, so that no other program hands them out too. So that a
  // program that dies before it commits them does not keep them for ever,
  // each such page is stamped on the disk with its session's slot in the
  // change that allocates it, and the slot's pending mark is set in the
  // sessions file before its first such page; a commit clears the mark.
  // Whoever takes a slot whose mark is set gives back the stamped pages of
  // that slot that nothing was ever written to (ReclaimPendingPages).
  // SessionSlots is set by the database object while the file is shared.
  TABSActiveSessionsFile* SessionSlots = nullptr;
  void WritePendingStamp(Integer PageNo, Integer Slot);
  // Inside the change that frees PageNo: the page's header gets the freed
  // page's write counter.
  void MarkPageFreed(Integer PageNo);
  // Under the database lock: frees every used page stamped for Slot that
  // still holds what a free page holds (its commit never came). The slot's
  // holder is gone or is the caller.
  void ReclaimPendingPages(Integer Slot);
  // The slot's changes are committed (or gone): its mark is cleared (or,
  // when the sessions file cannot be written, left for a later commit),
  // unless pages are kept for the slot.
  void ClearPendingMark(Integer Slot);
  // Pages of a shared file are given to a slot ReservedPageBatch at a time
  // (one synced change for all), and those it rolls back return to it: the
  // slot's next pages come from there. The slot's session leaving gives
  // back what is left (ReleaseReservedPages), as does closing the file;
  // a program that dies leaves them stamped under its slot's mark.
  static constexpr Integer ReservedPageBatch = 8;
  void ReleaseReservedPages(Integer Slot);

  std::unique_ptr<TABSDatabaseFreeSpaceManager> FreeSpaceManager;
  std::unique_ptr<TABSDatabaseFile> DatabaseFile;
  bool Exclusive = false;
  // Opened read-only: object ids are drawn, not stored.
  bool ReadOnly = false;
  // Changes are synced: the file is flushed before the journal of a change
  // replaces the one before, the journal (with its folder entry) before the
  // first page it guards is overwritten, State 1 before any page, the pages
  // before State 2, and State 2 before the journal is emptied. A power cut
  // then leaves the file as it was before or after the change (when what
  // came before was synced too). Off by default, it costs several flushes
  // a change; flushed commits turn it on for themselves. A killed process
  // needs none of it.
  bool SyncWrites = false;
  Integer DatabaseLockCount = 0;
  Int64 HeaderOffset = 0;
  Int64 CryptoOffset = MainHeaderSize;
  Int64 ObjectIdBlockOffset = MainHeaderSize + CryptoBlockSize;
  Int64 CounterOffset = MainHeaderSize + CryptoBlockSize + ObjectIdBlockSize;
  Int64 PageAreaOffset = MainHeaderSize + CryptoBlockSize + ObjectIdBlockSize + 4;

 protected:
  // A read that fails leaves a new page, freed (InternalRead).
  bool ReadFillsPage() const override { return true; }
  // The page's image goes to the journal before its first change (see
  // FEarlyJournal); raises when the journal's write fails, the page still
  // unchanged.
  void KeepStoredImage(TABSPage* Page) override;
  // The file's pages as the header in memory counts them.
  Integer StoredPageCount() const override {
    return IsOpen() ? static_cast<Integer>(Header.GetTotalPageCount()) : 0;
  }
  // The spill store is a file of this process alone in the temporary
  // folder, deleted as it is made (nobody can open it, and nothing of it
  // outlives the process): the database file holds no page of a
  // transaction before its commit (but new pages past its stored pages,
  // see SpillInPlace), so other programs never see one, and a crash or
  // power cut at any time leaves the file as the last commit left it,
  // recovered as before. The pages of an enciphered database are
  // enciphered there.
  bool SpillsChangedPages() const override { return IsOpen() && !ReadOnly; }
  // The rows temporary results of this process hold in memory (a result is
  // no part of any one file, so every file's cache makes room for it).
  Int64 MemoryHeldElsewhere() const override;
  void WriteSpillSlot(Integer Slot, const Byte* Image) override;
  void ReadSpillSlot(Integer Slot, Byte* Image) override;
  void SpillStoreEmptied() override;
  // The file's only writer, between changes, writes a page new in the
  // transaction past the pages the file holds (Header's TotalPageCount)
  // straight to its place: nothing stored refers to it, and a file left
  // longer than its pages (a cut before the commit, or a rollback) is cut
  // back when the bytes are not needed (CutToStoredPages).
  bool SpillInPlace(TABSPage* Page) override;
  bool CanSpillInPlace(const TABSPage* Page) const override;
  void InPlacePagesDropped() override;

 private:
  // After a read-write open of an existing file: whether its first byte
  // (FirstByte when already read, else read now) written back takes; false
  // (the file closed) when the system refuses the write, 29102 when the
  // write fails otherwise.
  bool ProbeWrite(const AnsiString& FileName, const Byte* FirstByte);
  friend class TABSDatabaseFreeSpaceManager;

  void SetPageGeometry(Word NewPageSize);
  // Sets the page's write counter, enciphers and CRCs where the page is
  // enciphered, and writes it to its place.
  void WritePageImage(TABSPage* Page);
  // Sets the page's write counter and, where the page is enciphered, its
  // cipher and CRC (true then).
  bool StampPage(TABSPage* Page);
  // StampPage, and Image receives the bytes the file is to hold.
  void StampPageImage(TABSPage* Page, Byte* Image);
  // Writes the run of held page images; they are dropped whether the write
  // succeeds or not.
  void WriteHeldPages();
  // Cuts a file longer than its pages back to them (best effort: bytes past
  // the pages are never read), unless a session holds pages spilled in
  // place or a change is under way.
  void CutToStoredPages();
  // Map pages are refused to every caller but the free-space manager.
  void CheckPageNumber(Integer PageNo) override;
  void CheckFileOpen(Integer ErrorCode) const;
  bool IsEncryptedPage(Integer PageNo, Word PageType) const;
  // Map pages live under their own session, outside every caller's
  // transaction; the free-space manager commits them itself.
  TABSPage* GetMapPage(Integer PageNo);
  TABSPage* CreateMapPage(Integer PageNo, Word PageType);
  void CommitMapPages();
  void RollbackMapPages();
  void DiscardPagesFrom(Integer FirstPageNo);
  // The before-image of PageNo goes to the journal of the current change
  // unless it is there already or not needed, written and (with
  // SyncWrites) made durable at once; SyncNow false gathers it into a
  // batch that the caller writes (WritePending) and syncs after. The image
  // is the cached copy of the page where that is the file's page (see
  // StoredCopyInCache), else it is read from the file.
  void SaveBeforeImage(Integer PageNo, bool SyncNow = true);
  // Undoes an interrupted change of any process from the journal when the
  // header (just read under the database lock) says State 1; Own: the
  // change is this manager's own, given up after a failure. Then nothing
  // the change wrote stays in the cache, and the counters are the file's.
  bool RollBackChange(bool Own);
  // After an undo: header and counters from the file, and nothing the
  // change wrote (Restored, and what this manager wrote) left in the cache.
  void ForgetUndoneChange(const std::vector<Integer>& Restored);
  // The failed state after an undo that did not complete (Reason: why).
  void Fail(const Exception& Reason);
  // Under the database lock: completes the undo that failed.
  void CompleteUndo();
  // Deletes an empty journal file when nobody is changing the database.
  void RemoveIdleJournal();
  // One change of the file under the database lock: the session's changes
  // (none for InvalidSessionID), then the deferred map changes. When it
  // fails, the file is undone and the maps in memory are as before.
  void WriteChange(Cardinal SessionID);
  // Inside a change: the page count, file size, staged page headers and
  // map pages that the free-space manager changed in memory, their
  // before-images in the journal first (and State 1 after them when the
  // change has not written it yet).
  void WriteMapChanges();
  // State 1 into the header, after the journal (made durable when writes
  // are synced); Flush: then State 1 too.
  void MarkInProgress(bool Flush);
  // Writes are synced: asked for, or a change of the maps of a shared file.
  bool Synced() const { return SyncWrites || FStagedMapChange; }
  // A page's freed mark (Slot < 0) or pending stamp, written now. A page
  // past the stored page count gets no freed mark: nothing is ever written
  // past the page area.
  void WritePageMark(Integer PageNo, Integer Slot);
  // The file size and the header's TotalPageCount (in memory) to Total
  // pages; the map pages cut off keep their before-images.
  void SetStoredPageCount(Integer Total);
  // The deferred map state, kept across a change that may fail.
  struct TMapState {
    Integer TotalPageCount = 0;
    Integer LastUsedPage = -1;
    std::vector<std::pair<Integer, std::vector<Byte>>> Pages;
  };
  TMapState SaveMapState();
  void RestoreMapState(const TMapState& State);

  TABSMainHeader Header;
  TABSCryptoBlock CryptoBlock;
  TABSObjectIdBlock ObjectIdBlock;
  TABSPassword Password;
  // The byte the first LockDatabase took, released by the last unlock
  // whatever the database start is meanwhile.
  Int64 FDatabaseLockByte = -1;
  Integer FChangeDepth = 0;
  bool FWroteInChange = false;
  // The bracket wrote (or tried to write) State 1; FHeaderAtBegin is the
  // header the file held when it began.
  bool FStateWritten = false;
  TABSMainHeader FHeaderAtBegin;
  bool FFailed = false;
  AnsiString FFailure;
  std::unique_ptr<TABSRollbackJournal> FJournal;
  std::unique_ptr<TABSDatabaseFile> FSpillFile;
  // The file's only writer begins the journal between changes, when a
  // page is about to change for the first time (KeepStoredImage), and
  // appends the page's image from the cache: images wait in memory only up
  // to the journal's pending limit, and the commit reads none back from the
  // file. Invariant: while it is set, the active journal holds the file's
  // pages byte for byte as they are, under the header and size it began
  // with; whatever writes a page it holds between changes ends it first
  // (WrittenPastCommit), and the next change goes on with it or, when
  // the file changed, begins a new one.
  bool FEarlyJournal = false;
  // The journal begins, its pending limit set from the changed-page limit.
  void StartJournal(const TABSRollbackJournal::TStart& Start);
  // The most pages of images a change gathers in memory before it writes
  // them.
  Integer PendingImagePages() const;
  // Empties and ends the journal begun between changes.
  void EndEarlyJournal();
  // PageNo's bytes in the file are about to be written otherwise than by
  // a commit's page writes (a part of a page, a page mark): the journal
  // begun before the change no longer holds the file's page, nor the cache.
  void WrittenPastCommit(Integer PageNo);
  // The cached copy of PageNo while it holds the file's bytes and may stand
  // for them as its before-image; else nil (see SaveBeforeImage).
  const TABSPage* StoredCopyInCache(Integer PageNo) const;
  // Pages written by the current change: a change undone in this process
  // must not leave their new versions in the cache.
  std::vector<Integer> FWrittenInChange;
  // The before-image being saved (one page; kept to spare an allocation
  // per page written).
  std::vector<Byte> FImage;
  // Images of pages InternalWrite was given and has not written yet: the
  // run of FHeldCount pages from FHeldFirst on. Only a change writes pages
  // this way; its begin and its undo drop what a failure left.
  std::vector<Byte> FHeld;
  Integer FHeldFirst = -1;
  Integer FHeldCount = 0;
  bool FDeferMapWrites = false;
  // Map changes made in memory that the file does not have yet.
  bool FMapChangesPending = false;
  // The slots whose pending mark this manager has set.
  std::vector<bool> FMarkedSlots;
  // Per slot: pages given to it and not yet to one of its sessions.
  std::vector<std::vector<Integer>> FReserved;
  std::vector<Integer>& ReservedPages(Integer Slot);
  // The slot whose pages are stamped (a session of a shared file), or -1.
  Integer SlotOf(Cardinal SessionID) const;
  // A change of the maps alone on a shared file (BeginMapChange): the
  // free-space manager changes the maps, the page count and page headers
  // in memory (FStagedHeaders: page and slot, -1 for a freed mark), and
  // EndMapChange writes them in the order a power cut cannot break.
  bool FStagedMapChange = false;
  std::vector<std::pair<Integer, Integer>> FStagedHeaders;
};

// The session under which the free-space maps are read and changed.
constexpr Cardinal FreeSpaceSessionID = 0xFFFFFFFD;
// The most bytes of before-images a journal gathers in memory before it
// writes them (see StartJournal).
constexpr Integer MaxPendingImageBytes = 256 * 1024;
// The most bytes of neighbouring pages a commit writes in one go: a few
// calls for a run of new pages, and a buffer small beside the page cache,
// taken whole once so that it never grows by copying.
constexpr Integer MaxHeldWriteBytes = 64 * 1024;
