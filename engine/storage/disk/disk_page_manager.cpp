#include "engine/storage/disk/disk_page_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_temporary_stream.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/compression/crc32.h"
#include "engine/foundation/crypto/page_cipher.h"
#include "engine/foundation/own_error_codes.h"
#include "engine/storage/disk/active_sessions_file.h"
#include "engine/storage/disk/free_space_manager.h"
#include "engine/storage/page.h"
#include "engine/storage/temporary/temporary_record_manager.h"
#include "platform/os/file_api.h"
#include "platform/os/windows_error.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/random.h"

using engine_foundation::LoadLE;
using engine_foundation::StoreLE;

namespace {

constexpr const char* kNotOpened = "Error - database file is not opened.";

bool LockWithRetry(const std::function<bool()>& Lock) {
  return RetryUntil(LockRetryTries, LockRetryDelayMs, Lock);
}

}  // namespace

TABSDiskPageManager::TABSDiskPageManager() : DatabaseFile(std::make_unique<TABSDatabaseFile>()) {
  PageHeaderSize = DiskPageHeaderSize;
}

TABSDiskPageManager::~TABSDiskPageManager() {
  try {
    CloseDatabaseFile();
  } catch (const Exception&) {
    // Closing a descriptor cannot fail in a way that loses data: every
    // write has already returned.
  }
}

void TABSDiskPageManager::SetPageGeometry(Word NewPageSize) {
  PageSize = NewPageSize;
  PageHeaderSize = DiskPageHeaderSize;
  PageDataSize = static_cast<Word>(NewPageSize - DiskPageHeaderSize);
}

void TABSDiskPageManager::CheckFileOpen(Integer ErrorCode) const {
  if (!DatabaseFile->IsOpen) throw EABSException(ErrorCode, kNotOpened);
}

// ---- header and blocks ----

void TABSDiskPageManager::ReadHeader() {
  CheckFileOpen(10459);
  DatabaseFile->ReadBufferChecked(Header.Bytes, 10464, HeaderOffset, MainHeaderSize);
}

bool TABSDiskPageManager::HeaderMatchesFile() {
  TABSMainHeader header;
  return DatabaseFile->IsOpen && DatabaseFile->ReadBuffer(header.Bytes, HeaderOffset, MainHeaderSize) &&
         std::memcmp(header.Bytes, Header.Bytes, MainHeaderSize) == 0;
}

Cardinal TABSDiskPageManager::ReadChangeCounter() {
  CheckFileOpen(10459);
  TABSMainHeader header;
  DatabaseFile->ReadBufferChecked(header.Bytes, 10464, HeaderOffset, MainHeaderSize);
  return header.GetChangeCounter();
}

bool TABSDiskPageManager::GetFileState(TABSFileState& State, bool FromFile) {
  if (!DatabaseFile->IsOpen || FChangeDepth > 0 || FFailed) return false;
  TABSMainHeader header = Header;
  if (FromFile && !DatabaseFile->ReadBuffer(header.Bytes, HeaderOffset, MainHeaderSize)) return false;
  if (header.GetState() != DatabaseStateConsistent ||
      !GetFileIdentity(DatabaseFile->Handle, &State.Device, &State.FileNumber))
    return false;
  std::memcpy(State.Header, header.Bytes, MainHeaderSize);
  std::memcpy(State.CryptoBlock, CryptoBlock.Bytes, CryptoBlockSize);
  State.Password = header.GetEncrypted() != 0 ? Password.Password : AnsiString();
  State.Cipher = header.GetEncrypted() != 0 ? Password.CryptoAlgorithm : 0;
  return true;
}

void TABSDiskPageManager::WriteHeader() {
  CheckFileOpen(10460);
  DatabaseFile->WriteBuffer(Header.Bytes, 10462, HeaderOffset, MainHeaderSize);
}

void TABSDiskPageManager::ReadCryptoBlock() {
  CheckFileOpen(30436);
  DatabaseFile->ReadBufferChecked(CryptoBlock.Bytes, 30439, CryptoOffset, CryptoBlockSize);
}

void TABSDiskPageManager::WriteCryptoBlock() {
  CheckFileOpen(30437);
  DatabaseFile->WriteBuffer(CryptoBlock.Bytes, 30438, CryptoOffset, CryptoBlockSize);
}

SmallInt TABSDiskPageManager::ReadObjectIdBlockLength() {
  CheckFileOpen(30441);
  DatabaseFile->ReadBufferChecked(ObjectIdBlock.Bytes, 30442, ObjectIdBlockOffset, 2);
  return ObjectIdBlock.GetLength();
}

void TABSDiskPageManager::WriteObjectIdBlock() {
  CheckFileOpen(30443);
  DatabaseFile->WriteBuffer(ObjectIdBlock.Bytes, 30444, ObjectIdBlockOffset, ObjectIdBlockSize);
}

// ---- State protocol ----

void TABSDiskPageManager::BeginChange(bool MarkNow) {
  if (++FChangeDepth > 1) return;
  if (ReadOnly)
    throw EABSException(abs_error::kReadOnlyDatabase, "Database file %s is open read-only and cannot be changed",
                        {DatabaseFile->FileName});
  FWroteInChange = false;
  FStateWritten = false;
  FWrittenInChange.clear();
  FHeldCount = 0;
  // What earlier changes wrote must be on the disk before their journal
  // gives way to this change's.
  if (Synced()) DatabaseFile->FlushIfWritten();
  // The caller has just read the header under the database lock: State 1
  // there is a change that stopped half-way. It is undone before anything
  // is built on it, and its journal is not touched until it is.
  if (Header.GetState() == DatabaseStateCommitting) {
    bool undone = false;
    try {
      undone = RollBackChange(false);
    } catch (const Exception& e) {
      // A journal refused as another change's, or as not fitting the file,
      // changed nothing: it stays for a repair, and the error says why.
      const auto* refused = dynamic_cast<const EABSException*>(&e);
      if (refused && (refused->NativeError == abs_error::kJournalOfAnotherChange ||
                      refused->NativeError == abs_error::kJournalDoesNotFit))
        throw;
      Fail(e);
      throw EABSException(abs_error::kUndoFailed,
                          "Database file %s cannot be used: a change that failed could not be undone (%s)",
                          {DatabaseFile->FileName, FFailure});
    }
    if (!undone)
      throw EABSException(abs_error::kInterruptedChange,
                          "Database file %s needs repair: an interrupted change cannot be undone",
                          {DatabaseFile->FileName});
  }
  FHeaderAtBegin = Header;
  TABSRollbackJournal::TStart start{PageSize, HeaderOffset, PageAreaOffset, DatabaseFile->GetSize(), Header, 0};
  // A journal begun for the images of pages before their change goes on
  // when nothing wrote the file since: its images are the file's pages.
  if (FEarlyJournal && FJournal->BeganWith(start)) {
    start.Salt = FJournal->GetSalt();
  } else {
    start.Salt = TABSRollbackJournal::NewSalt(Header.GetSalt());
    if (FJournal && !ReadOnly) StartJournal(start);
  }
  FEarlyJournal = false;
  // The journal is played back only onto a header that carries its salt
  // (or, before State 1 reached the file, onto the very header it began
  // with).
  Header.SetSalt(start.Salt);
  if (MarkNow) MarkInProgress(true);
}

void TABSDiskPageManager::MarkInProgress(bool Flush) {
  // What undoes the change is on the disk before the header says that a
  // change is under way.
  if (Synced() && FJournal) FJournal->Sync();
  Header.SetState(DatabaseStateCommitting);
  FStateWritten = true;
  WriteHeader();
  if (Flush && Synced()) DatabaseFile->FlushFileBuffers();
}

void TABSDiskPageManager::EndChange() {
  if (FChangeDepth == 1) {
    if (Synced()) DatabaseFile->FlushFileBuffers();
    Header.SetChangeCounter(Header.GetChangeCounter() + 1);
    Header.SetState(DatabaseStateConsistent);
    WriteHeader();
    // State 2 must be durable before the journal that could undo the
    // change is gone.
    if (Synced()) DatabaseFile->FlushFileBuffers();
    if (FJournal) FJournal->End(FDeferMapWrites);
  }
  --FChangeDepth;
}

void TABSDiskPageManager::AbortChange() {
  if (FChangeDepth <= 0) return;
  if (--FChangeDepth > 0) return;
  // Images a failure left held never reach the file.
  FHeldCount = 0;
  try {
    if (FWroteInChange) {
      if (!RollBackChange(true))
        throw EABSException(abs_error::kInterruptedChange,
                            "Database file %s needs repair: an interrupted change cannot be undone",
                            {DatabaseFile->FileName});
    } else if (FStateWritten) {
      // Only State 1 (or a part of it) reached the file: the header the
      // change found goes back, and is durable before the journal that
      // could undo the change is emptied.
      Header = FHeaderAtBegin;
      WriteHeader();
      if (Synced()) DatabaseFile->FlushFileBuffers();
      if (FJournal) FJournal->End(FDeferMapWrites);
    } else if (FJournal) {
      FJournal->End(FDeferMapWrites);
    }
  } catch (const Exception& e) {
    // The file may hold part of the change, and the journal stays: nothing
    // is read or built on it until the undo is done.
    Fail(e);
  }
  FStagedMapChange = false;
  FStagedHeaders.clear();
}

void TABSDiskPageManager::Fail(const Exception& Reason) {
  // Nothing is read from the file until the change is undone, pinned pages
  // included.
  ReleaseAllPins();
  FFailed = true;
  FFailure = Reason.Message;
}

void TABSDiskPageManager::EnsureUsable() {
  if (!FFailed || !DatabaseFile->IsOpen) return;
  const bool locked = LockWithRetry([&] { return LockDatabase(); });
  try {
    if (!locked) throw EABSException(20213, "Database is locked");
    CompleteUndo();
  } catch (const Exception& e) {
    FFailure = e.Message;
    if (locked) UnlockDatabase();
    throw EABSException(abs_error::kUndoFailed,
                        "Database file %s cannot be used: a change that failed could not be undone (%s)",
                        {DatabaseFile->FileName, FFailure});
  }
  UnlockDatabase();
}

void TABSDiskPageManager::CompleteUndo() {
  // A deferring manager's maps in memory are ahead of the file's, which
  // the undo gives back as they were before the change: they stay.
  TMapState maps;
  if (FDeferMapWrites) maps = SaveMapState();
  bool undone;
  if (FJournal && FJournal->IsActive()) {
    // This manager's own change, whatever the header says by now.
    undone = RollBackChange(true);
  } else {
    ReadHeader();
    if (Header.GetState() == DatabaseStateCommitting) {
      undone = RollBackChange(false);
    } else {
      // The undo wrote all it had to (or another program completed it)
      // but did not get it onto the disk.
      DatabaseFile->FlushFileBuffers();
      ForgetUndoneChange({});
      undone = true;
    }
  }
  if (!undone)
    throw EABSException(abs_error::kInterruptedChange,
                        "Database file %s needs repair: an interrupted change cannot be undone",
                        {DatabaseFile->FileName});
  if (FDeferMapWrites) RestoreMapState(maps);
  FFailed = false;
  FFailure.clear();
}

bool TABSDiskPageManager::RollBackChange(bool Own) {
  if (!FJournal || ReadOnly) return false;
  std::vector<Integer> restored;
  if (!FJournal->Restore(*DatabaseFile, Own ? nullptr : &Header, restored)) return false;
  ForgetUndoneChange(restored);
  return true;
}

void TABSDiskPageManager::ForgetUndoneChange(const std::vector<Integer>& Restored) {
  ReadHeader();
  if (FreeSpaceManager) FreeSpaceManager->LoadCounters();
  // The cache must not keep what the undone change wrote, nor pages that
  // are past the end of the file again.
  for (Integer pageNo : Restored) ForgetCachedPage(pageNo);
  for (Integer pageNo : FWrittenInChange) ForgetCachedPage(pageNo);
  FWrittenInChange.clear();
  DiscardPagesFrom(static_cast<Integer>(Header.GetTotalPageCount()));
}

void TABSDiskPageManager::SaveBeforeImage(Integer PageNo, bool SyncNow) {
  if (!FJournal || !FJournal->NeedsSave(PageNo)) return;
  FImage.resize(PageSize);
  if (const TABSPage* kept = StoredCopyInCache(PageNo))
    FJournal->SavePage(PageNo, kept->PageBuffer, !SyncNow);
  else if (DatabaseFile->ReadBuffer(FImage.data(), GetPageOffset(PageNo), PageSize))
    FJournal->SavePage(PageNo, FImage.data(), !SyncNow);
  else
    FJournal->MarkNeedless(PageNo);  // past the end of the file: nothing to give back
  if (Synced() && SyncNow) FJournal->Sync();
}

Int64 TABSDiskPageManager::MemoryHeldElsewhere() const {
  // The journal's images (a fifth of the changed-page limit at most) are
  // not counted: a figure that came and went with every change would make
  // the cache give up pages and read them again each time.
  return GetTemporaryRowBytesInMemory();
}

Integer TABSDiskPageManager::PendingImagePages() const {
  // A fifth of a transaction's changed-page limit (an eighth of the cache's
  // budget, see ApplyPageCacheSize), and never more than a bound of their
  // own.
  const Integer most = std::max<Integer>(1, MaxPendingImageBytes / std::max<Integer>(1, PageSize));
  const Integer limit = GetChangedPageLimit();
  return limit > 0 ? std::clamp<Integer>(limit / 5, 1, most) : most;
}

void TABSDiskPageManager::StartJournal(const TABSRollbackJournal::TStart& Start) {
  FJournal->SetPendingLimit(static_cast<size_t>(PendingImagePages()) * PageSize);
  FJournal->Begin(Start);
}

void TABSDiskPageManager::KeepStoredImage(TABSPage* Page) {
  // Only the file's only writer, between its changes, on a file no change
  // left flagged: nobody else writes the file until the next change, which
  // goes on with this journal. A page read past the end of the file, or
  // freed, has nothing to give back; the file holds enciphered pages
  // otherwise than the cache (their images are read at the commit).
  if (!FDeferMapWrites || ReadOnly || !FJournal || FFailed || FChangeDepth > 0 ||
      Header.GetState() != DatabaseStateConsistent ||
      Page->GetWriteCounter() == FreedPageWriteCounter || IsEncryptedPage(Page->PageNo, Page->GetPageType()))
    return;
  if (!FEarlyJournal) {
    // An active journal of a change (one whose undo failed) is never
    // written over.
    if (FJournal->IsActive()) return;
    StartJournal({PageSize, HeaderOffset, PageAreaOffset, DatabaseFile->GetSize(), Header, 0});
    if (!FJournal->IsActive()) return;  // no journal can be made: the commit reads the file
    FEarlyJournal = true;
  }
  // Written once the pending limit is reached; a failed write raises here,
  // before the page changes, and the image stays pending.
  FJournal->SavePage(Page->PageNo, Page->PageBuffer, true);
}

void TABSDiskPageManager::EndEarlyJournal() {
  if (!FEarlyJournal) return;
  FEarlyJournal = false;
  FJournal->End(FDeferMapWrites);
}

void TABSDiskPageManager::WrittenPastCommit(Integer PageNo) {
  // The journal begun before the change no longer holds the file's page:
  // it goes, and the change reads the images it needs from the file.
  if (FEarlyJournal && !FJournal->NeedsSave(PageNo)) EndEarlyJournal();
  ForgetCachedPage(PageNo);
}

const TABSPage* TABSDiskPageManager::StoredCopyInCache(Integer PageNo) const {
  // Only the file's only writer, inside a change, for a page the file held
  // when the change began: nobody else writes it, a commit puts in the
  // cache what it wrote, other writes of a page forget its cached copy
  // (WrittenPastCommit) and an undo forgets what it writes back. Pages
  // past those (spilled in place) are written past the cache. The cache
  // holds enciphered pages plain, and a page whose read failed as a freed
  // one.
  if (!FDeferMapWrites || FChangeDepth == 0 || PageNo >= static_cast<Integer>(FHeaderAtBegin.GetTotalPageCount()))
    return nullptr;
  const TABSPage* page = UnchangedCachedPage(PageNo);
  if (page == nullptr || page->GetWriteCounter() == FreedPageWriteCounter ||
      IsEncryptedPage(PageNo, page->GetPageType()))
    return nullptr;
  return page;
}

void TABSDiskPageManager::RemoveIdleJournal() {
  if (!FJournal || ReadOnly || !DatabaseFile->IsOpen || !FJournal->MayExist()) return;
  // Every change opens and closes the journal under the database lock (the
  // only writer keeps its own open, which RemoveIfEmpty closes first), so
  // while this manager holds the lock nobody else has the journal open.
  if (!LockDatabase()) return;
  try {
    FJournal->RemoveIfEmpty();
  } catch (const Exception&) {
    // An empty journal left behind is harmless.
  }
  UnlockDatabase();
}

// ---- create, open, close ----

void TABSDiskPageManager::CreateDatabaseFile(const AnsiString& FileName, const TABSPassword& Password,
                                             Word PagesPerExtent, Word PageSize) {
  if (DatabaseFile->IsOpen) throw EABSException(10461, "Error - database file %s is in use.", {FileName});
  FEarlyJournal = false;
  // Refused before the file is touched: spans of map pages divide by these;
  // a page must hold its header and data; a cipher must be one the engine
  // knows (the coding of any other does nothing).
  if (PageSize <= DiskPageHeaderSize || PagesPerExtent < 1 ||
      (!Password.Password.empty() && Password.CryptoAlgorithm >= CryptoAlgorithmCount))
    throw EABSException(20237, "Invalid database format");
  SetPageGeometry(PageSize);
  this->Password = Password;
  DatabaseFile->CreateFile(FileName);
  // A journal of an earlier file of this name must never be applied to the
  // new one.
  DeleteFileA(TABSRollbackJournal::JournalFileNameOf(FileName).c_str());
  FJournal = std::make_unique<TABSRollbackJournal>(FileName);
  try {
    HeaderOffset = 0;
    CryptoOffset = MainHeaderSize;
    ObjectIdBlockOffset = CryptoOffset + CryptoBlockSize;
    CounterOffset = ObjectIdBlockOffset + ObjectIdBlockSize;
    PageAreaOffset = CounterOffset + 4;
    FJournal->SetDatabaseLayout(HeaderOffset, PageAreaOffset);
    Header = TABSMainHeader();
    CryptoBlock = TABSCryptoBlock();
    ObjectIdBlock = TABSObjectIdBlock();
    bool encrypted = !Password.Password.empty();
    Header.SetEncrypted(encrypted ? 255 : 0);
    Header.SetPageSize(PageSize);
    Header.SetPagesPerExtent(PagesPerExtent);
    if (encrypted) {
      CryptoBlock.SetCipherId(Password.CryptoAlgorithm);
      Byte* check = CryptoBlock.GetCheckData();
      for (Integer i = 0; i < CryptoCheckDataSize; ++i) check[i] = static_cast<Byte>(Random(255));
      CryptoBlock.SetCheckCRC(CalcCRC32(0, check, CryptoCheckDataSize));
      EncryptPage(Password.CryptoAlgorithm, check, CryptoCheckDataSize, Password);
    }
    WriteHeader();
    WriteCryptoBlock();
    WriteObjectIdBlock();
    if (!LockWithRetry([&] { return LockObjectIdCounter(); }))
      throw EABSException(30401, "Cannot get NextObjectID. File area is Locked.");
    Byte zero[4] = {};
    try {
      DatabaseFile->WriteBuffer(zero, 30406, CounterOffset, 4);
    } catch (...) {
      UnlockObjectIdCounter();
      throw;
    }
    UnlockObjectIdCounter();
    ReadOnly = false;
    Exclusive = true;
    MultiUser = false;
    FreeSpaceManager = std::make_unique<TABSDatabaseFreeSpaceManager>(this);
  } catch (...) {
    DiscardCreatedFile();
    throw;
  }
}

void TABSDiskPageManager::DiscardCreatedFile() {
  const AnsiString name = DatabaseFile->FileName;
  FJournal.reset();
  FreeSpaceManager.reset();
  try {
    if (DatabaseFile->IsOpen) DatabaseFile->CloseFile();
  } catch (const Exception&) {
    // The descriptor goes whatever close says; the file is deleted below.
  }
  DeleteFileA(name.c_str());
  DeleteFileA(TABSRollbackJournal::JournalFileNameOf(name).c_str());
}

bool TABSDiskPageManager::IsReadOnlyFile(const AnsiString& FileName, bool& MultiUser) {
  DWORD attributes = GetFileAttributesA(FileName.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    MultiUser = false;
    return true;
  }
  // The probe asks for the sharing the database will ask for, so that a
  // single-user open next to another user of the file ends up read-only.
  DWORD share = MultiUser ? (FILE_SHARE_READ | FILE_SHARE_WRITE) : FILE_SHARE_WRITE;
  THandle h = CreateFileA(FileName.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, INVALID_HANDLE_VALUE);
  if (h == INVALID_HANDLE_VALUE) return true;
  CloseHandle(h);
  return false;
}

bool TABSDiskPageManager::ProbeWrite(const AnsiString& FileName, const Byte* FirstByte) {
  // A byte read and written back through the handle the database goes on
  // with (one open of the file, not two). A file the system refuses to
  // write to opens read-only; a write that fails otherwise (an I/O error, a
  // full disk) is reported now, not by the first change.
  Byte b = FirstByte != nullptr ? *FirstByte : 0;
  if ((FirstByte == nullptr && !DatabaseFile->ReadBuffer(&b, 0, 1)) || DatabaseFile->TryWrite(&b, 0, 1)) return true;
  const DWORD err = GetLastError();
  DatabaseFile->CloseFile();
  if (err != ERROR_ACCESS_DENIED && err != ERROR_WRITE_PROTECT)
    throw EABSException(abs_error::kProbeWriteFailed, "Cannot open database file %s: a write to it failed (%s)",
                        {FileName, SysErrorMessage(err)});
  return false;
}

void TABSDiskPageManager::OpenDatabaseFile(const AnsiString& FileName, const TABSPassword& Password,
                                           bool& MultiUser, bool Exclusive, bool& RepairNeeded,
                                           bool& ReadOnly) {
  if (DatabaseFile->IsOpen) throw EABSException(10462, "Error - database file %s is in use.", {FileName});
  FEarlyJournal = false;
  this->Password = Password;
  // A file to be written is opened for writing at once. That open passing
  // answers the read-only probe as the probe's own open would have: the file
  // has no read-only attribute and opened for writing with a sharing at
  // least as strict as the probe's, except that a single-user probe refuses
  // others' reading as well, which the handle is asked. Every other outcome
  // goes the probe's way.
  bool writable = false;
  if (!ReadOnly) {
    writable = DatabaseFile->TryOpenFile(FileName, 1, Exclusive ? 0 : 1);
    if (writable && !Exclusive && !MultiUser && DatabaseFile->IsReadElsewhere()) {
      DatabaseFile->CloseFile();
      writable = false;
    }
    if (!writable && FileExists(FileName)) ReadOnly = IsReadOnlyFile(FileName, MultiUser);
  }
  const bool multiUserAsked = MultiUser;
  this->MultiUser = MultiUser;
  this->Exclusive = Exclusive;
  Byte accessMode = 1, shareMode = 1;
  if (ReadOnly) {
    accessMode = 0;
  } else if (Exclusive) {
    shareMode = 0;
    MultiUser = false;
    this->MultiUser = false;
  }
  // A read-write open refused above that the probe let through (an
  // exclusive open beside another user) is refused again here: an error, as
  // it would be without the probe.
  if (!writable) DatabaseFile->OpenFile(FileName, accessMode, shareMode);
  // The write of the probe takes its byte from the header's read, after it.
  bool probe = writable;
  bool headerRead = false;
  Int64 sizeWithHeader = 0;  // the file's size when the header was read
  // A database at the start of the file (each one the engine makes) comes
  // with its crypto block and object-id block length in one read.
  Byte head[MainHeaderSize + CryptoBlockSize + 2];
  bool headAtStart = false;
  try {
    for (;;) {
      // The header is read under the database lock, so that no commit of
      // another process is half-way through it. Before the start S is known
      // the lock is byte 4; a database further into the file is then locked at
      // its own S + 4 as well, which is the byte its users take.
      HeaderOffset = 0;
      if (!LockWithRetry([&] { return LockDatabase(); })) throw EABSException(20230, "Database is locked");
      headerRead = headAtStart = false;
      bool headBytes = false;
      try {
        sizeWithHeader = DatabaseFile->GetSize();
        headBytes = sizeWithHeader >= Int64{sizeof head} && DatabaseFile->ReadBuffer(head, 0, sizeof head);
        headAtStart = headBytes && std::memcmp(head, DatabaseSignature, DatabaseSignatureSize) == 0 &&
                      LoadLE<int16_t>(head + DatabaseSignatureSize) == MainHeaderSize;
        if (headAtStart) {
          std::memcpy(Header.Bytes, head, MainHeaderSize);
          headerRead = true;
        } else {
          Int64 start = FindDatabaseSignature(*DatabaseFile);
          HeaderOffset = start < 0 ? 0 : start;
          bool ownLock = HeaderOffset != 0;
          if (ownLock && !LockWithRetry([&] { return DatabaseFile->LockByte(HeaderOffset + 4); }))
            throw EABSException(20230, "Database is locked");
          headerRead = DatabaseFile->ReadBuffer(Header.Bytes, HeaderOffset, MainHeaderSize);
          sizeWithHeader = DatabaseFile->GetSize();
          if (ownLock) DatabaseFile->UnlockByte(HeaderOffset + 4);
        }
      } catch (...) {
        UnlockDatabase();
        throw;
      }
      UnlockDatabase();
      if (!probe) break;
      probe = false;
      if (ProbeWrite(FileName, headBytes ? head : nullptr)) break;
      // The system refuses writes: the file opens read-only, and is read
      // again through that handle.
      ReadOnly = true;
      accessMode = 0;
      shareMode = 1;
      MultiUser = multiUserAsked;
      this->MultiUser = multiUserAsked;
      DatabaseFile->OpenFile(FileName, accessMode, shareMode);
    }
    if (headerRead) {
      RepairNeeded = Header.GetState() != DatabaseStateConsistent ||
                     IsOlderFormatVersion(Header.GetVersion(), MinimumFormatVersion);
    } else {
      // Too short for a header: show what is there where the signature
      // would be.
      std::memset(Header.Bytes, 0, MainHeaderSize);
      DatabaseFile->ReadBuffer(Header.Bytes, HeaderOffset,
                               static_cast<Integer>(std::min<Int64>(
                                   DatabaseSignatureSize, std::max<Int64>(0, DatabaseFile->GetSize() - HeaderOffset))));
    }
    std::string found = Header.GetSignature();
    if (!headerRead) found = found.substr(0, std::strlen(found.c_str()));
    if (found != DatabaseSignature)
      throw EABSException(10470, "Invalid file format. Found signature: '%s', expected: '%s'",
                          {found, DatabaseSignature});
    if (!headerRead) ReadHeader();  // raises the read error
    if (Header.GetPageSize() <= DiskPageHeaderSize || Header.GetPagesPerExtent() < 1 ||
        Header.GetTotalPageCount() > 0x7FFFFFFFu)
      throw EABSException(20237, "Invalid database format");
    SetPageGeometry(Header.GetPageSize());
    CryptoOffset = HeaderOffset + Header.GetCryptoBlockOffset();
    ObjectIdBlockOffset = CryptoOffset + CryptoBlockSize;
    if (headAtStart)
      std::memcpy(CryptoBlock.Bytes, head + MainHeaderSize, CryptoBlockSize);
    else
      ReadCryptoBlock();
    if (Header.GetEncrypted() != 0) {
      // A cipher the engine does not know would take any password (its
      // coding does nothing to the check data).
      if (CryptoBlock.GetCipherId() >= CryptoAlgorithmCount) throw EABSException(20237, "Invalid database format");
      this->Password.CryptoAlgorithm = CryptoBlock.GetCipherId();
      Byte check[CryptoCheckDataSize];
      std::memcpy(check, CryptoBlock.GetCheckData(), CryptoCheckDataSize);
      DecryptPage(CryptoBlock.GetCipherId(), check, CryptoCheckDataSize, this->Password);
      if (CalcCRC32(0, check, CryptoCheckDataSize) != CryptoBlock.GetCheckCRC())
        throw EABSException(30445, "Cannot open database because incorrect password");
    }
    if (CryptoOffset + CryptoBlock.GetBlockSize() != ObjectIdBlockOffset)
      throw EABSException(20237, "Invalid database format");
    SmallInt length = 0;
    if (headAtStart) {
      std::memcpy(ObjectIdBlock.Bytes, head + MainHeaderSize + CryptoBlockSize, 2);
      length = ObjectIdBlock.GetLength();
    } else {
      length = ReadObjectIdBlockLength();
    }
    if (length < 2) throw EABSException(20237, "Invalid database format");
    CounterOffset = ObjectIdBlockOffset + length;
    PageAreaOffset = CounterOffset + 4;
    this->ReadOnly = ReadOnly;
    FreeSpaceManager = std::make_unique<TABSDatabaseFreeSpaceManager>(this);
    FJournal = std::make_unique<TABSRollbackJournal>(FileName);
    FJournal->SetDatabaseLayout(HeaderOffset, PageAreaOffset);
    // A journal that cannot be read cannot undo anything either.
    bool journalHolds = false;
    try {
      journalHolds = !ReadOnly && !FJournal->IsEmpty();
    } catch (const EABSException&) {
    }
    if (journalHolds) {
      // A change that stopped half-way (flagged by State 1, or, after a
      // power cut, with none of its headers on the disk) is undone from its
      // journal, under the database lock, so that no change in progress is
      // taken for one.
      if (!LockWithRetry([&] { return LockDatabase(); })) throw EABSException(20230, "Database is locked");
      try {
        ReadHeader();
        RollBackChange(false);
        sizeWithHeader = DatabaseFile->GetSize();
      } catch (...) {
        UnlockDatabase();
        throw;
      }
      UnlockDatabase();
      FreeSpaceManager->LoadCounters();
      RepairNeeded = Header.GetState() != DatabaseStateConsistent ||
                     IsOlderFormatVersion(Header.GetVersion(), MinimumFormatVersion);
    }
    // Every change leaves the file at least as long as its pages: a shorter
    // one outside an interrupted change was cut, and its missing pages
    // would read as empty ones.
    if (!RepairNeeded && sizeWithHeader < PageAreaOffset + Int64{PageSize} * Header.GetTotalPageCount())
      throw EABSException(20237, "Invalid database format");
  } catch (...) {
    FJournal.reset();
    FreeSpaceManager.reset();
    try {
      DatabaseFile->CloseFile();
    } catch (const Exception&) {
    }
    throw;
  }
}

void TABSDiskPageManager::CloseDatabaseFile() {
  // Deferred map changes left now are pages given out and never committed:
  // the file rightly never learns of them.
  FDeferMapWrites = FMapChangesPending = false;
  RollbackMapPages();
  try {
    // A change that could not be undone gets a last try; otherwise its
    // journal stays for the next opener. Pages kept for slots go back
    // (those that cannot keep their slot's mark for its next holder).
    EnsureUsable();
    for (size_t slot = 0; slot < FReserved.size(); ++slot) {
      ReleaseReservedPages(static_cast<Integer>(slot));
      ClearPendingMark(static_cast<Integer>(slot));
    }
  } catch (const Exception&) {
  }
  FReserved.clear();
  FFailed = false;
  // Images of changes never committed: the file is as the journal began.
  EndEarlyJournal();
  RemoveIdleJournal();
  FJournal.reset();
  FSpillFile.reset();
  if (DatabaseFile->IsOpen) DatabaseFile->CloseFile();
  FreeSpaceManager.reset();
  DatabaseLockCount = 0;
  FDatabaseLockByte = -1;
  FChangeDepth = 0;
}

// ---- pages ----

Int64 TABSDiskPageManager::GetPageOffset(Integer PageNo) const {
  if (PageNo < 0) throw EABSException(10471, "Invalid PageNo = %d", {PageNo});
  return PageAreaOffset + Int64{PageNo} * PageSize;
}

void TABSDiskPageManager::ReadPagePart(void* Buffer, Integer PageNo, Integer Count, Integer Offset) {
  if (Offset < 0 || Count < 0 || Offset + Count > PageSize)
    throw EABSException(10476, "Error - invalid page offset = %d, page size = %d",
                        {Offset + Count, Integer{PageSize}});
  DatabaseFile->ReadBufferChecked(Buffer, 10474, GetPageOffset(PageNo) + Offset, Count);
}

void TABSDiskPageManager::WritePagePart(const void* Buffer, Integer PageNo, Integer Count, Integer Offset) {
  if (Offset < 0 || Count < 0 || Offset + Count > PageSize)
    throw EABSException(10477, "Error - invalid page offset = %d, page size = %d",
                        {Offset + Count, Integer{PageSize}});
  WrittenPastCommit(PageNo);
  DatabaseFile->WriteBuffer(Buffer, 10475, GetPageOffset(PageNo) + Offset, Count);
}

void TABSDiskPageManager::WriteSpillSlot(Integer Slot, const Byte* Image) {
  if (!FSpillFile) {
    auto file = std::make_unique<TABSDatabaseFile>();
    file->Flags |= FILE_FLAG_DELETE_ON_CLOSE;
    file->CreateFile(GetTempFileNameForEngine());
    FSpillFile = std::move(file);
  }
  const Byte* bytes = Image;
  if (Header.GetEncrypted() != 0) {
    FImage.assign(Image, Image + PageSize);
    EncryptPage(Password.CryptoAlgorithm, FImage.data() + PageHeaderSize, PageDataSize, Password);
    bytes = FImage.data();
  }
  FSpillFile->WriteBuffer(bytes, 10469, Int64{Slot} * PageSize, PageSize);
}

void TABSDiskPageManager::ReadSpillSlot(Integer Slot, Byte* Image) {
  if (!FSpillFile || !FSpillFile->ReadBuffer(Image, Int64{Slot} * PageSize, PageSize))
    throw EABSException(10474, "Cannot read a changed page back from the temporary file (slot %d)", {Slot});
  if (Header.GetEncrypted() != 0)
    DecryptPage(Password.CryptoAlgorithm, Image + PageHeaderSize, PageDataSize, Password);
}

void TABSDiskPageManager::SpillStoreEmptied() {
  // The space goes back to the system; the file stays for the next spill.
  // Called while a commit or rollback finishes, which must not fail for it:
  // a file that keeps its size loses nothing.
  if (!FSpillFile) return;
  try {
    FSpillFile->SetSize(0);
  } catch (const Exception&) {
  }
}

Cardinal TABSDiskPageManager::GetPageWriteCounter(Integer PageNo) {
  if (!MultiUser) return FreedPageWriteCounter;
  Byte counter[4];
  DatabaseFile->ReadBufferChecked(counter, 20197, GetPageOffset(PageNo) + PageHeaderWriteCounterOffset, 4);
  return LoadLE<uint32_t>(counter);
}

bool TABSDiskPageManager::IsEncryptedPage(Integer PageNo, Word PageType) const {
  return Header.GetEncrypted() != 0 && !FreeSpaceManager->IsMapPage(PageNo) && !IsPlainPageType(PageType);
}

void TABSDiskPageManager::EncryptPage(Byte CipherId, void* Buffer, Integer Size, const TABSPassword& Password) {
  EncryptBuffer(CipherId, Buffer, Size, Password.Password);
}

void TABSDiskPageManager::DecryptPage(Byte CipherId, void* Buffer, Integer Size, const TABSPassword& Password) {
  DecryptBuffer(CipherId, Buffer, Size, Password.Password);
}

bool TABSDiskPageManager::InternalRead(TABSPage* Page) {
  if (Page->PageBuffer == nullptr) Page->AllocBuffer();
  bool ok = DatabaseFile->ReadBuffer(Page->PageBuffer, GetPageOffset(Page->PageNo), PageSize);
  if (!ok) {
    // A page past the end of the file (or one the read cut short) is an
    // empty freed page, whatever the buffer held before.
    std::memset(Page->PageBuffer, 0, PageSize);
    Page->InitHeader();
    Page->SetWriteCounter(FreedPageWriteCounter);
  } else if (IsEncryptedPage(Page->PageNo, Page->GetPageType())) {
    // Every enciphered page of a file carries the file's cipher: a page of
    // another (or of none, whose coding does nothing) is no page of it.
    if (Page->GetCipherId() != Password.CryptoAlgorithm)
      throw EABSException(30446, "Decrypt page error. Check CRC failed. PageNo: %d", {Page->PageNo});
    DecryptPage(Page->GetCipherId(), Page->GetPageData(), PageDataSize, Password);
    if (CalcCRC32(0, Page->GetPageData(), PageDataSize) != Page->GetDataCRC())
      throw EABSException(30446, "Decrypt page error. Check CRC failed. PageNo: %d", {Page->PageNo});
  }
  Page->IsRead = true;
  return ok;
}

void TABSDiskPageManager::InternalWrite(TABSPage* Page) {
  SaveBeforeImage(Page->PageNo);
  NoteFileWrite();
  FWrittenInChange.push_back(Page->PageNo);
  const Integer most = std::max<Integer>(1, MaxHeldWriteBytes / std::max<Integer>(1, PageSize));
  if (FHeldCount > 0 && (Page->PageNo != FHeldFirst + FHeldCount || FHeldCount >= most)) WriteHeldPages();
  if (FHeldCount == 0) FHeldFirst = Page->PageNo;
  const size_t at = static_cast<size_t>(FHeldCount) * PageSize;
  if (FHeld.size() < at + PageSize) {
    FHeld.reserve(static_cast<size_t>(most) * PageSize);
    FHeld.resize(at + PageSize);
  }
  StampPageImage(Page, FHeld.data() + at);
  ++FHeldCount;
}

void TABSDiskPageManager::InternalWritesDone() { WriteHeldPages(); }

void TABSDiskPageManager::WriteHeldPages() {
  if (FHeldCount == 0) return;
  const Integer count = FHeldCount;
  FHeldCount = 0;
  DatabaseFile->WriteBuffer(FHeld.data(), 10469, GetPageOffset(FHeldFirst), count * PageSize);
}

bool TABSDiskPageManager::CanSpillInPlace(const TABSPage* Page) const {
  return FDeferMapWrites && !ReadOnly && !FFailed && FChangeDepth == 0 && SessionSlots == nullptr &&
         Page->PageNo >= static_cast<Integer>(Header.GetTotalPageCount());
}

bool TABSDiskPageManager::SpillInPlace(TABSPage* Page) {
  if (!CanSpillInPlace(Page)) return false;
  WritePageImage(Page);
  return true;
}

void TABSDiskPageManager::InPlacePagesDropped() { CutToStoredPages(); }

void TABSDiskPageManager::CutToStoredPages() {
  if (ReadOnly || FFailed || FChangeDepth > 0 || !IsOpen() || AnyInPlacePages() ||
      Header.GetState() != DatabaseStateConsistent)
    return;
  const Int64 size = PageAreaOffset + Int64{PageSize} * Header.GetTotalPageCount();
  try {
    if (DatabaseFile->GetSize() > size) DatabaseFile->SetSize(size);
  } catch (const Exception&) {
  }
}

bool TABSDiskPageManager::StampPage(TABSPage* Page) {
  Cardinal counter = Page->GetWriteCounter() + 1;
  if (counter >= WriteCounterWrap) counter = 0;
  Page->SetWriteCounter(counter);
  if (!IsEncryptedPage(Page->PageNo, Page->GetPageType())) return false;
  Page->SetCipherId(Password.CryptoAlgorithm);
  Page->SetDataCRC(CalcCRC32(0, Page->GetPageData(), PageDataSize));
  return true;
}

void TABSDiskPageManager::StampPageImage(TABSPage* Page, Byte* Image) {
  const bool encrypted = StampPage(Page);
  std::memcpy(Image, Page->PageBuffer, PageSize);
  // Enciphered in the copy: the cached page stays plain.
  if (encrypted) EncryptPage(Password.CryptoAlgorithm, Image + PageHeaderSize, PageDataSize, Password);
}

void TABSDiskPageManager::WritePageImage(TABSPage* Page) {
  const Int64 offset = GetPageOffset(Page->PageNo);
  if (!IsEncryptedPage(Page->PageNo, Page->GetPageType())) {
    StampPage(Page);
    DatabaseFile->WriteBuffer(Page->PageBuffer, 10469, offset, PageSize);
    return;
  }
  std::vector<Byte> image(PageSize);
  StampPageImage(Page, image.data());
  DatabaseFile->WriteBuffer(image.data(), 10469, offset, PageSize);
}

Integer TABSDiskPageManager::SlotOf(Cardinal SessionID) const {
  if (SessionSlots == nullptr || FDeferMapWrites || ReadOnly || SessionID >= 0x7FFFFFFF ||
      static_cast<Integer>(SessionID) >= SessionSlots->GetMaxConnections())
    return -1;
  return static_cast<Integer>(SessionID);
}

std::vector<Integer>& TABSDiskPageManager::ReservedPages(Integer Slot) {
  if (FReserved.size() <= static_cast<size_t>(Slot)) FReserved.resize(static_cast<size_t>(Slot) + 1);
  return FReserved[static_cast<size_t>(Slot)];
}

void TABSDiskPageManager::InternalAddPage(TABSPage* Page) {
  EnsureUsable();
  const Integer slot = SlotOf(Page->SessionID);
  if (slot < 0) {
    Page->PageNo = FreeSpaceManager->AllocatePage(-1);
  } else {
    std::vector<Integer>& reserved = ReservedPages(slot);
    if (reserved.empty()) {
      // The mark goes first: a program that dies between the two leaves a
      // mark with nothing to give back, never a page nobody can find.
      if (FMarkedSlots.size() <= static_cast<size_t>(slot)) FMarkedSlots.resize(static_cast<size_t>(slot) + 1);
      if (!FMarkedSlots[static_cast<size_t>(slot)]) {
        SessionSlots->SetPendingMark(slot, true);
        FMarkedSlots[static_cast<size_t>(slot)] = true;
      }
      // Several at once: giving pages out is a synced change of the file.
      reserved = FreeSpaceManager->AllocatePages(ReservedPageBatch, slot);
      std::reverse(reserved.begin(), reserved.end());
    }
    Page->PageNo = reserved.back();
    reserved.pop_back();
  }
  Page->AllocBuffer();
}

void TABSDiskPageManager::ReleaseRolledBackPage(Cardinal SessionID, Integer PageNo) {
  // Still stamped for the slot and never written: the slot's next page.
  const Integer slot = SlotOf(SessionID);
  if (slot >= 0)
    ReservedPages(slot).push_back(PageNo);
  else
    InternalRemovePage(PageNo);
}

void TABSDiskPageManager::ReleaseReservedPages(Integer Slot) {
  if (Slot < 0 || static_cast<size_t>(Slot) >= FReserved.size() || FReserved[static_cast<size_t>(Slot)].empty())
    return;
  EnsureUsable();
  FreeSpaceManager->FreePages(FReserved[static_cast<size_t>(Slot)]);
  FReserved[static_cast<size_t>(Slot)].clear();
}

void TABSDiskPageManager::WritePendingStamp(Integer PageNo, Integer Slot) {
  if (FStagedMapChange)
    FStagedHeaders.emplace_back(PageNo, Slot);
  else
    WritePageMark(PageNo, Slot);
}

void TABSDiskPageManager::WritePageMark(Integer PageNo, Integer Slot) {
  if (Slot < 0) {
    // A page past the stored pages (given out and freed before the file
    // grew to hold it, or cut off) is in nobody's cache and holds nothing:
    // its mark would only leave bytes past the page area.
    if (PageNo >= static_cast<Integer>(Header.GetTotalPageCount())) return;
    Byte freed[4];
    StoreLE<uint32_t>(freed, FreedPageWriteCounter);
    // The image first: it may be the cached copy, which the write makes
    // stale.
    SaveBeforeImage(PageNo);
    WrittenPastCommit(PageNo);
    NoteFileWrite();
    DatabaseFile->WriteBuffer(freed, 20198, GetPageOffset(PageNo) + PageHeaderWriteCounterOffset, 4);
    return;
  }
  NoteFileWrite();
  // The header of a free page (the freed write counter) with the stamp:
  // whether the allocating change completes or is undone, the page holds
  // what a free page holds until its session writes it.
  TABSPage header(this);
  header.AllocBuffer();
  header.SetWriteCounter(FreedPageWriteCounter);
  Byte* bytes = header.PageBuffer;
  std::memcpy(bytes + PendingStampOffset, PendingStampText, 4);
  StoreLE<uint32_t>(bytes + PendingStampOffset + 4, static_cast<uint32_t>(Slot));
  WrittenPastCommit(PageNo);
  DatabaseFile->WriteBuffer(bytes, 10469, GetPageOffset(PageNo), DiskPageHeaderSize);
}

void TABSDiskPageManager::ClearPendingMark(Integer Slot) {
  if (Slot < 0 || static_cast<size_t>(Slot) >= FMarkedSlots.size() || !FMarkedSlots[static_cast<size_t>(Slot)])
    return;
  // Pages kept for the slot are still given to it.
  if (static_cast<size_t>(Slot) < FReserved.size() && !FReserved[static_cast<size_t>(Slot)].empty()) return;
  try {
    if (SessionSlots != nullptr) SessionSlots->SetPendingMark(Slot, false);
  } catch (const Exception&) {
    // A mark left set costs the slot's next holder a search for pages to
    // give back, and finds none; it is cleared at the next commit.
    return;
  }
  FMarkedSlots[static_cast<size_t>(Slot)] = false;
}

void TABSDiskPageManager::ReclaimPendingPages(Integer Slot) {
  EnsureUsable();
  if (!LockWithRetry([&] { return LockDatabase(); })) throw EABSException(20231, "Database is locked");
  try {
    if (!FDeferMapWrites) {
      ReadHeader();
      FreeSpaceManager->LoadCounters();
    }
    // A stamped page that was committed carries its content; one that still
    // looks free (the freed page's write counter, or never written) was
    // given out and never used.
    std::vector<Integer> pending;
    Byte header[DiskPageHeaderSize];
    for (Integer n = 0; n < FreeSpaceManager->TotalPageCount; ++n) {
      if (FreeSpaceManager->IsMapPage(n) || !FreeSpaceManager->IsPageUsed(n)) continue;
      if (!DatabaseFile->ReadBuffer(header, GetPageOffset(n), DiskPageHeaderSize)) continue;
      if (std::memcmp(header + PendingStampOffset, PendingStampText, 4) != 0 ||
          LoadLE<uint32_t>(header + PendingStampOffset + 4) != static_cast<uint32_t>(Slot))
        continue;
      const Cardinal counter = LoadLE<uint32_t>(header + PageHeaderWriteCounterOffset);
      const bool written = std::memcmp(header, "ABSP", 4) == 0 && counter != FreedPageWriteCounter;
      if (!written) pending.push_back(n);
    }
    for (Integer n : pending) ForgetCachedPage(n);
    if (!pending.empty()) FreeSpaceManager->FreePages(pending);
    // Pages this program kept for the slot were among them.
    if (static_cast<size_t>(Slot) < FReserved.size()) FReserved[static_cast<size_t>(Slot)].clear();
  } catch (...) {
    UnlockDatabase();
    throw;
  }
  UnlockDatabase();
}

void TABSDiskPageManager::InternalRemovePage(Integer PageNo) {
  if (!FDeferMapWrites && FChangeDepth == 0) EnsureUsable();
  FreeSpaceManager->FreePage(PageNo);
}

void TABSDiskPageManager::MarkPageFreed(Integer PageNo) {
  if (FStagedMapChange) {
    FStagedHeaders.emplace_back(PageNo, -1);
    return;
  }
  // The freed mark tells other processes' caches the page is gone; a
  // deferring manager has none to tell outside a change, and a page given
  // back by a rollback may not even be in the file yet.
  if (FDeferMapWrites && FChangeDepth == 0) return;
  WritePageMark(PageNo, -1);
}

void TABSDiskPageManager::RemovePage(Cardinal SessionID, Integer PageNo) {
  FreeSpaceManager->CheckNotMapPage(PageNo);
  TABSPageManager::RemovePage(SessionID, PageNo);
}

void TABSDiskPageManager::CheckPageNumber(Integer PageNo) { FreeSpaceManager->CheckNotMapPage(PageNo); }

TABSPage* TABSDiskPageManager::GetPage(Cardinal SessionID, Integer PageNo, Word PageType) {
  // Nothing is read that a change left half-written.
  EnsureUsable();
  TABSPage* page = TABSPageManager::GetPage(SessionID, PageNo, PageType);
  // A page asked for by its purpose that is free (or past the end of the
  // file) is a damaged file when nobody else changes it; with several
  // programs the callers' locks and revalidation see to it.
  if (PageType != AnyPageType && !MultiUser && page->GetWriteCounter() == FreedPageWriteCounter) {
    PutPage(page);
    throw EABSException(abs_error::kDatabasePageCorrupted, "Database page %d is corrupted", {PageNo});
  }
  return page;
}

TABSPage* TABSDiskPageManager::GetMapPage(Integer PageNo) {
  return TakePage(FreeSpaceSessionID, PageNo, AnyPageType, true);
}

TABSPage* TABSDiskPageManager::CreateMapPage(Integer PageNo, Word PageType) {
  return CreatePageAt(FreeSpaceSessionID, PageNo, PageType);
}

void TABSDiskPageManager::CommitMapPages() { TABSPageManager::Commit(FreeSpaceSessionID); }

void TABSDiskPageManager::RollbackMapPages() {
  try {
    TABSPageManager::Rollback(FreeSpaceSessionID);
  } catch (const Exception&) {
    // Only pages still taken refuse; they are given back by their holders.
  }
}

void TABSDiskPageManager::DiscardPagesFrom(Integer FirstPageNo) {
  DiscardPages(FreeSpaceSessionID, FirstPageNo);
}

Integer TABSDiskPageManager::GetPageCount() {
  EnsureUsable();
  if (FDeferMapWrites) return FreeSpaceManager->TotalPageCount;
  if (!LockDatabase()) throw EABSException(20236, "Database is locked");
  try {
    ReadHeader();
  } catch (...) {
    UnlockDatabase();
    throw;
  }
  UnlockDatabase();
  return static_cast<Integer>(Header.GetTotalPageCount());
}

void TABSDiskPageManager::Commit(Cardinal SessionID) {
  EnsureUsable();
  WritePendingChanges(SessionID);
  // The transaction ends here whatever it changed.
  ReleaseAllPins();
  if (!HasChanges(SessionID)) return;
  // Everything that can refuse the commit is checked before the file is
  // touched: a refused commit leaves no lock and no State 1 behind.
  CheckCommit(SessionID);
  WriteChange(SessionID);
  ClearPendingMark(static_cast<Integer>(SessionID));
}

void TABSDiskPageManager::CommitFlushed(Cardinal SessionID) {
  EnsureUsable();
  WritePendingChanges(SessionID);
  if (!HasChanges(SessionID)) {
    // Nothing to commit: what earlier commits wrote is made durable all
    // the same.
    DatabaseFile->FlushIfWritten();
    return;
  }
  const bool synced = SyncWrites;
  SyncWrites = true;
  try {
    Commit(SessionID);
  } catch (...) {
    SyncWrites = synced;
    throw;
  }
  SyncWrites = synced;
}

void TABSDiskPageManager::FlushMapChanges() {
  if (FMapChangesPending) WriteChange(InvalidSessionID);
}

void TABSDiskPageManager::SetDeferMapWrites(bool Value) {
  if (!Value) {
    FlushMapChanges();
    // Others may write the file from now on.
    EndEarlyJournal();
  }
  const bool was = FDeferMapWrites;
  FDeferMapWrites = Value && !ReadOnly;
  // The only writer from now on: what a transaction cut short spilled past
  // the file's pages goes.
  if (FDeferMapWrites && !was) CutToStoredPages();
}

void TABSDiskPageManager::WriteChange(Cardinal SessionID) {
  EnsureUsable();
  const bool session = SessionID != InvalidSessionID;
  // The change may grow the file over other sessions' pages spilled in
  // place, or undo itself to a size that cuts them off.
  MoveInPlacePagesToStore(SessionID);
  if (!LockWithRetry([&] { return LockDatabase(); })) throw EABSException(20213, "Database is locked");
  // A deferring manager is the only writer: its header is the file's, and
  // its page counts are newer than the file's.
  TMapState before;
  if (FDeferMapWrites) before = SaveMapState();
  try {
    if (!FDeferMapWrites) ReadHeader();
    BeginChange();
    if (session) {
      // The before-images in one go (one flush when writes are synced).
      // The pages the session was given since its last commit hold nothing
      // that anybody refers to until this commit is through: undoing it
      // only frees them again.
      // On a shared file their stamps must survive an undo, so that a dead
      // program's pages can still be given back: they keep whole images.
      // Pages spilled in place are written already and stay as they are
      // when the change is undone (the size the file had when it began
      // keeps them): the session may commit again.
      const std::vector<Integer> inPlace = InPlacePageNumbers(SessionID);
      for (Integer pageNo : AddedPageNumbers(SessionID)) {
        if (std::binary_search(inPlace.begin(), inPlace.end(), pageNo)) {
          if (FJournal) FJournal->MarkNeedless(pageNo);
        } else if (SessionSlots != nullptr)
          SaveBeforeImage(pageNo, false);
        else if (FJournal)
          FJournal->SaveFreePage(pageNo, true);
      }
      for (Integer pageNo : ChangedPageNumbers(SessionID)) SaveBeforeImage(pageNo, false);
      if (FJournal) FJournal->WritePending();
      if (SyncWrites && FJournal) FJournal->Sync();
      WriteSessionChanges(SessionID);
    }
    if (FMapChangesPending) WriteMapChanges();
    EndChange();
  } catch (...) {
    AbortChange();
    if (FDeferMapWrites) RestoreMapState(before);
    UnlockDatabase();
    throw;
  }
  if (session) FinishCommit(SessionID);
  if (FMapChangesPending) {
    FinishCommit(FreeSpaceSessionID);
    FMapChangesPending = false;
  }
  UnlockDatabase();
}

void TABSDiskPageManager::WriteMapChanges() {
  const Integer total = FreeSpaceManager->TotalPageCount;
  // Every page the change overwrites or cuts off is in the journal first,
  // in one go (one flush when writes are synced).
  for (Integer pageNo : ChangedPageNumbers(FreeSpaceSessionID)) SaveBeforeImage(pageNo, false);
  for (Integer n = total; n < static_cast<Integer>(Header.GetTotalPageCount()); ++n)
    if (FreeSpaceManager->IsMapPage(n)) SaveBeforeImage(n, false);
  for (const auto& [pageNo, slot] : FStagedHeaders)
    if (slot < 0) SaveBeforeImage(pageNo, false);
  if (FJournal) FJournal->WritePending();
  if (Synced() && FJournal) FJournal->Sync();
  // A change of the maps alone says it is under way only now that the
  // journal can undo it.
  if (!FStateWritten) MarkInProgress(false);
  // The file grows before any page past its old end is written.
  SetStoredPageCount(total);
  // (A page freed and cut off gets no mark; its before-image is kept.)
  for (const auto& [pageNo, slot] : FStagedHeaders) WritePageMark(pageNo, slot);
  WriteSessionChanges(FreeSpaceSessionID);
  Header.SetLastUsedPage(FreeSpaceManager->LastUsedPage);
}

void TABSDiskPageManager::BeginMapChange() {
  FStagedMapChange = true;
  BeginChange(false);
}

void TABSDiskPageManager::EndMapChange() {
  WriteMapChanges();
  EndChange();
  FStagedMapChange = false;
  FStagedHeaders.clear();
  FinishCommit(FreeSpaceSessionID);
}

TABSDiskPageManager::TMapState TABSDiskPageManager::SaveMapState() {
  TMapState state{FreeSpaceManager->TotalPageCount, FreeSpaceManager->LastUsedPage, {}};
  for (Integer pageNo : ChangedPageNumbers(FreeSpaceSessionID)) {
    TABSPage* page = GetMapPage(pageNo);
    state.Pages.emplace_back(pageNo, std::vector<Byte>(page->PageBuffer, page->PageBuffer + PageSize));
    PutPage(page);
  }
  return state;
}

void TABSDiskPageManager::RestoreMapState(const TMapState& State) {
  // Map pages the change made dirty go; the file has their old versions
  // again. Those that were pending come back as they were.
  RollbackMapPages();
  for (const auto& [pageNo, image] : State.Pages) {
    TABSPage* page = CreateMapPage(pageNo, AnyPageType);
    std::memcpy(page->PageBuffer, image.data(), PageSize);
    PutPage(page);
  }
  FreeSpaceManager->TotalPageCount = State.TotalPageCount;
  FreeSpaceManager->LastUsedPage = State.LastUsedPage;
}

// ---- size ----

void TABSDiskPageManager::AddPages(Integer N) {
  if (N <= 0) return;
  SetStoredPageCount(static_cast<Integer>(Header.GetTotalPageCount()) + N);
}

void TABSDiskPageManager::RemovePages(Integer N) {
  const Integer total = static_cast<Integer>(Header.GetTotalPageCount());
  if (N <= 0 || N > total) return;
  SetStoredPageCount(total - N);
  WriteHeader();
}

void TABSDiskPageManager::SetStoredPageCount(Integer Total) {
  const Integer stored = static_cast<Integer>(Header.GetTotalPageCount());
  if (Total == stored) return;
  // The map pages among those cut off must come back if the change is
  // undone; the other pages there are free and their bytes mean nothing.
  for (Integer n = Total; n < stored; ++n)
    if (FreeSpaceManager->IsMapPage(n)) SaveBeforeImage(n);
  NoteFileWrite();
  // Pages spilled in place (or part of one whose write failed) may lie
  // past the stored pages: those the file grows over that are free (removed
  // again, rolled back) get the freed page's write counter, as every free
  // page has. They lie past the pages the change began with, where an undo
  // leaves them: no journal needs them.
  const Int64 held = (DatabaseFile->GetSize() - PageAreaOffset) / std::max<Integer>(1, PageSize);
  if (held > stored) {
    Byte freed[4];
    StoreLE<uint32_t>(freed, FreedPageWriteCounter);
    for (Integer n = stored; n < std::min<Int64>(Total, held); ++n) {
      if (FreeSpaceManager->IsMapPage(n) || FreeSpaceManager->IsPageUsed(n)) continue;
      if (FJournal) FJournal->MarkNeedless(n);
      ForgetCachedPage(n);
      DatabaseFile->WriteBuffer(freed, 20198, GetPageOffset(n) + PageHeaderWriteCounterOffset, 4);
    }
  }
  DatabaseFile->SetSize(PageAreaOffset + Int64{Total} * PageSize);
  Header.SetTotalPageCount(static_cast<Cardinal>(Total));
}

void TABSDiskPageManager::TruncateFile() {
  EnsureUsable();
  MoveInPlacePagesToStore(InvalidSessionID);
  FreeSpaceManager->TruncateFile();
}

// ---- locks ----

bool TABSDiskPageManager::LockTables() { return DatabaseFile->LockByte(HeaderOffset + 3); }
bool TABSDiskPageManager::UnlockTables() { return DatabaseFile->UnlockByte(HeaderOffset + 3); }

bool TABSDiskPageManager::LockDatabase() {
  if (DatabaseLockCount > 0) {
    ++DatabaseLockCount;
    return true;
  }
  Int64 byte = HeaderOffset + 4;
  if (!DatabaseFile->LockByte(byte)) return false;
  FDatabaseLockByte = byte;
  DatabaseLockCount = 1;
  return true;
}

bool TABSDiskPageManager::UnlockDatabase() {
  if (DatabaseLockCount <= 0) return false;
  if (--DatabaseLockCount > 0) return true;
  bool ok = DatabaseFile->UnlockByte(FDatabaseLockByte);
  FDatabaseLockByte = -1;
  return ok;
}

bool TABSDiskPageManager::LockObjectIdCounter() { return DatabaseFile->LockByte(CounterOffset); }
bool TABSDiskPageManager::UnlockObjectIdCounter() { return DatabaseFile->UnlockByte(CounterOffset); }

bool TABSDiskPageManager::LockPageByte(Integer PageNo, Integer Offset, Integer Count) {
  return DatabaseFile->LockByte(GetPageOffset(PageNo) + Offset, Count);
}
bool TABSDiskPageManager::UnlockPageByte(Integer PageNo, Integer Offset, Integer Count) {
  return DatabaseFile->UnlockByte(GetPageOffset(PageNo) + Offset, Count);
}
bool TABSDiskPageManager::IsPageByteLocked(Integer PageNo, Integer Offset) {
  return DatabaseFile->IsByteLocked(GetPageOffset(PageNo) + Offset);
}
bool TABSDiskPageManager::IsPageRegionLocked(Integer PageNo, Integer Offset, Integer Count) {
  return DatabaseFile->IsRegionLocked(GetPageOffset(PageNo) + Offset, Count);
}

Integer TABSDiskPageManager::GetNextObjectID() {
  CheckFileOpen(30399);
  if (!LockWithRetry([&] { return LockObjectIdCounter(); }))
    throw EABSException(30401, "Cannot get NextObjectID. File area is Locked.");
  Cardinal value = 0;
  try {
    Byte counter[4];
    DatabaseFile->ReadBufferChecked(counter, 30400, CounterOffset, 4);
    value = LoadLE<uint32_t>(counter) + 1;
    if (DatabaseFile->AccessMode == 1) {
      StoreLE<uint32_t>(counter, value);
      DatabaseFile->WriteBuffer(counter, 30404, CounterOffset, 4);
    } else {
      // Read-only users cannot store the counter; they draw apart instead.
      value += static_cast<Cardinal>(Random(10000));
    }
  } catch (...) {
    UnlockObjectIdCounter();
    throw;
  }
  UnlockObjectIdCounter();
  return static_cast<Integer>(value);
}
