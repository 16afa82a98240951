#include "engine/storage/disk/rollback_journal.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/byte_order.h"
#include "engine/foundation/compression/crc32.h"
#include "engine/foundation/own_error_codes.h"
#include "engine/storage/page.h"
#include "platform/os/file_api.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/format.h"
#include "platform/rtl/random.h"

using engine_foundation::LoadLE;
using engine_foundation::StoreLE;

namespace {

// Journals of version 1 hold page images only; version 2 adds records of
// pages that were free.
constexpr char kMagic[8] = {'V', 'E', 'L', 'T', 'O', 'J', '0', '2'};
constexpr char kMagicOfImagesOnly[8] = {'V', 'E', 'L', 'T', 'O', 'J', '0', '1'};
constexpr Integer kStartSize = 120;
constexpr Integer kStartCRCOffset = 116;
constexpr Integer kRecordHeaderSize = 8;
// Error codes of the journal file's reads and writes.
constexpr Integer kJournalWriteError = abs_error::kJournalWriteFailed;
constexpr Integer kJournalReadError = abs_error::kJournalReadFailed;

// The checksum of a record runs over the journal's salt first: with start
// value 0 the checksum of zero bytes is 0, so without a salt a stretch of
// zeros (a torn write, a sector never written) would read as a sound
// record of page 0. Journals of version 1 have salt 0.
Cardinal RecordCRC(Cardinal Salt, Integer PageNo, const Byte* Image, Integer PageSize) {
  Byte bytes[8];
  StoreLE<uint32_t>(bytes, Salt);
  StoreLE<int32_t>(bytes + 4, PageNo);
  return CalcCRC32(CalcCRC32(0, bytes, 8), Image, PageSize);
}

// A page that was free is recorded by its number as -(PageNo + 1), without
// an image. (Written so that no number, read back from any record, makes it
// overflow.)
Integer FreePageMark(Integer PageNo) { return -1 - PageNo; }

// Whether the journal that began with Start is one to undo for Header: the
// file is flagged under way (State 1; whether the journal belongs to that
// change, and fits, CheckStart tells), or its header is still, byte for
// byte, the one the journal began with (a power cut kept some of the
// change's writes and none of its headers).
bool Undoes(const TABSRollbackJournal::TStart& Start, const TABSMainHeader& Header) {
  return Header.GetState() == DatabaseStateCommitting ||
         std::memcmp(Start.Header.Bytes, Header.Bytes, MainHeaderSize) == 0;
}

Cardinal NextWriteCounter(Cardinal Counter) {
  ++Counter;
  return Counter >= WriteCounterWrap ? 0 : Counter;
}

}  // namespace

TABSRollbackJournal::TABSRollbackJournal(AnsiString DatabaseFileName)
    : FFileName(JournalFileNameOf(DatabaseFileName)) {}

TABSRollbackJournal::~TABSRollbackJournal() {
  try {
    CloseFile();
  } catch (const Exception&) {
    // Closing cannot lose what the journal holds: every write has returned.
  }
}

AnsiString TABSRollbackJournal::JournalFileNameOf(const AnsiString& DatabaseFileName) {
  return DatabaseFileName + "-journal";
}

Cardinal TABSRollbackJournal::NewSalt(Cardinal Previous) {
  Cardinal salt = 0;
  while (salt == 0 || salt == Previous) salt = static_cast<Cardinal>(Random(0x7FFFFFFF));
  return salt;
}

void TABSRollbackJournal::OpenFile() {
  if (FFile) return;
  FMayExist = true;
  auto file = std::make_unique<TABSDatabaseFile>();
  if (file->OpenOrCreateFile(FFileName)) FCreated = true;
  FFile = std::move(file);
}

void TABSRollbackJournal::CloseFile() {
  if (!FFile) return;
  FEmptied = false;
  std::unique_ptr<TABSDatabaseFile> file = std::move(FFile);
  file->CloseFile();
}

bool TABSRollbackJournal::Begin(const TStart& Start) {
  FActive = false;
  try {
    OpenFile();
  } catch (const EABSException&) {
    return false;
  }
  Byte block[kStartSize] = {};
  std::memcpy(block, kMagic, sizeof kMagic);
  StoreLE<uint32_t>(block + 8, static_cast<uint32_t>(Start.PageSize));
  FSalt = Start.Salt != 0 ? Start.Salt : NewSalt(Start.Header.GetSalt());
  StoreLE<uint32_t>(block + 12, FSalt);
  StoreLE<int64_t>(block + 16, Start.DatabaseStart);
  StoreLE<int64_t>(block + 24, Start.PageAreaOffset);
  StoreLE<int64_t>(block + 32, Start.FileSize);
  std::memcpy(block + 40, Start.Header.Bytes, MainHeaderSize);
  StoreLE<uint32_t>(block + kStartCRCOffset, CalcCRC32(0, block, kStartCRCOffset));
  // Emptied first: what a previous change left must never follow this start.
  if (!FEmptied) FFile->SetSize(0);
  FEmptied = false;
  FFile->WriteBuffer(block, kJournalWriteError, 0, kStartSize);
  FPageSize = Start.PageSize;
  FStart = Start;
  Int64 pages = Start.FileSize > Start.PageAreaOffset
                    ? (Start.FileSize - Start.PageAreaOffset + Start.PageSize - 1) / Start.PageSize
                    : 0;
  FPageCountAtBegin = static_cast<Integer>(std::min<Int64>(pages, 0x7FFFFFFF));
  FSaved.assign(static_cast<size_t>(FPageCountAtBegin), false);
  FEnd = kStartSize;
  FPending.clear();
  // Room for the most the records gather before they are written, so that
  // the buffer never grows to twice that.
  FPending.reserve(std::min<size_t>(FPendingLimit, size_t{1} << 20) + kRecordHeaderSize + FPageSize);
  FUnsynced = true;
  FActive = true;
  return true;
}

bool TABSRollbackJournal::BeganWith(const TStart& Start) const {
  return FActive && Start.PageSize == FStart.PageSize && Start.DatabaseStart == FStart.DatabaseStart &&
         Start.PageAreaOffset == FStart.PageAreaOffset && Start.FileSize == FStart.FileSize &&
         std::memcmp(Start.Header.Bytes, FStart.Header.Bytes, MainHeaderSize) == 0;
}

bool TABSRollbackJournal::NeedsSave(Integer PageNo) const {
  return FActive && PageNo >= 0 && PageNo < FPageCountAtBegin && !FSaved[static_cast<size_t>(PageNo)];
}

void TABSRollbackJournal::MarkNeedless(Integer PageNo) {
  if (PageNo >= 0 && PageNo < FPageCountAtBegin) FSaved[static_cast<size_t>(PageNo)] = true;
}

void TABSRollbackJournal::SaveFreePage(Integer PageNo, bool Deferred) {
  if (!NeedsSave(PageNo)) return;
  Byte record[kRecordHeaderSize];
  StoreLE<int32_t>(record, FreePageMark(PageNo));
  StoreLE<uint32_t>(record + 4, RecordCRC(FSalt, FreePageMark(PageNo), nullptr, 0));
  FSaved[static_cast<size_t>(PageNo)] = true;
  Append(record, nullptr, 0, Deferred);
}

void TABSRollbackJournal::SavePage(Integer PageNo, const Byte* Image, bool Deferred) {
  if (!NeedsSave(PageNo)) return;
  Byte record[kRecordHeaderSize];
  StoreLE<int32_t>(record, PageNo);
  StoreLE<uint32_t>(record + 4, RecordCRC(FSalt, PageNo, Image, FPageSize));
  // Saved once it is among the pending records, whether their write
  // succeeds now or later: a second record of the page would make the
  // journal refused.
  FSaved[static_cast<size_t>(PageNo)] = true;
  Append(record, Image, FPageSize, Deferred);
}

void TABSRollbackJournal::Append(const Byte* Header, const Byte* Image, Integer ImageSize, bool Deferred) {
  // Records are written in their order: one not deferred waits for those
  // that were.
  FPending.insert(FPending.end(), Header, Header + kRecordHeaderSize);
  if (ImageSize > 0) FPending.insert(FPending.end(), Image, Image + ImageSize);
  FEnd += kRecordHeaderSize + ImageSize;
  FUnsynced = true;
  if (!Deferred || FPending.size() >= FPendingLimit) WritePending();
}

void TABSRollbackJournal::WritePending() {
  if (FPending.empty()) return;
  const Int64 at = FEnd - static_cast<Int64>(FPending.size());
  FFile->WriteBuffer(FPending.data(), kJournalWriteError, at, static_cast<Integer>(FPending.size()));
  FPending.clear();
}

void TABSRollbackJournal::Sync() {
  if (!FActive) return;
  WritePending();
  if (FUnsynced) FFile->FlushFileBuffers();
  FUnsynced = false;
  // A journal that a power cut could take away is no journal: its folder
  // entry is made durable too.
  if (FCreated) TABSDatabaseFile::FlushFolderOf(FFileName);
  FCreated = false;
}

void TABSRollbackJournal::End(bool KeepOpen) {
  if (!FActive) return;
  FActive = false;
  FSaved.clear();
  // The buffer goes with the change: between changes it would hold memory
  // for nothing.
  std::vector<Byte>().swap(FPending);
  try {
    FFile->SetSize(0);
    FEmptied = true;
    if (!KeepOpen) CloseFile();
  } catch (const Exception&) {
    // Left as it is: the next change empties it first, and no opener takes
    // it for hot while the header says State 2.
  }
}

bool TABSRollbackJournal::ReadStart(TStart& Start, bool& FreePages) {
  Byte block[kStartSize];
  if (!FFile->ReadBuffer(block, 0, kStartSize)) return false;
  FreePages = std::memcmp(block, kMagic, sizeof kMagic) == 0;
  if ((!FreePages && std::memcmp(block, kMagicOfImagesOnly, sizeof kMagicOfImagesOnly) != 0) ||
      LoadLE<uint32_t>(block + kStartCRCOffset) != CalcCRC32(0, block, kStartCRCOffset))
    return false;
  Start.PageSize = static_cast<Integer>(LoadLE<uint32_t>(block + 8));
  Start.Salt = LoadLE<uint32_t>(block + 12);
  Start.DatabaseStart = LoadLE<int64_t>(block + 16);
  Start.PageAreaOffset = LoadLE<int64_t>(block + 24);
  Start.FileSize = LoadLE<int64_t>(block + 32);
  std::memcpy(Start.Header.Bytes, block + 40, MainHeaderSize);
  return true;
}

void TABSRollbackJournal::SetDatabaseLayout(Int64 DatabaseStart, Int64 PageAreaOffset) {
  FDatabaseStart = DatabaseStart;
  FPageAreaOffset = PageAreaOffset;
}

void TABSRollbackJournal::CheckStart(const TStart& Start, const TABSMainHeader* Header, Int64 DatabaseSize) const {
  auto doesNotFit = [&](const std::string& Why) {
    return EABSException(abs_error::kJournalDoesNotFit, "Rollback journal '%s' does not fit the database file: %s",
                         {FFileName, Why});
  };
  if (Header != nullptr) {
    const Cardinal salt = Header->GetSalt();
    // (A header still byte for byte the one the journal began with, its
    // State 1 never written, carries the salt of the change before.)
    const bool flagged = Header->GetState() == DatabaseStateCommitting;
    if (Start.Header.GetChangeCounter() != Header->GetChangeCounter() || (flagged && salt != 0 && Start.Salt != salt))
      throw EABSException(abs_error::kJournalOfAnotherChange,
                          "Rollback journal '%s' belongs to another database or change: %s",
                          {FFileName, Format("it holds change %u with salt %u, the file is in change %u with salt %u",
                                             {Start.Header.GetChangeCounter(), Start.Salt,
                                              Header->GetChangeCounter(), salt})});
    // A change alters the page count, the last used page, the state and
    // the salt; every other byte of the header it began with is the file's.
    const auto same = [&](Integer From, Integer To) {
      return std::memcmp(Start.Header.Bytes + From, Header->Bytes + From, static_cast<size_t>(To - From)) == 0;
    };
    if (!same(0, 30) || !same(38, 42) || !same(43, 44) || !same(48, MainHeaderSize))
      throw doesNotFit("its copy of the header differs from the file's header");
  }
  if (Start.Header.GetSignature() != DatabaseSignature || Start.Header.GetPageSize() != Start.PageSize ||
      Start.PageSize <= DiskPageHeaderSize || Start.Header.GetPagesPerExtent() < 1)
    throw doesNotFit(Format("its header copy is no header of pages of %d bytes", {Start.PageSize}));
  // (A page area beyond any file the format can describe is refused even
  // where this file's is not known.)
  if ((FDatabaseStart >= 0 && Start.DatabaseStart != FDatabaseStart) ||
      (FPageAreaOffset >= 0 && Start.PageAreaOffset != FPageAreaOffset) || Start.DatabaseStart < 0 ||
      Start.PageAreaOffset < Start.DatabaseStart || Start.PageAreaOffset > (Int64{1} << 48))
    throw doesNotFit(Format("its database starts at %d with pages at %d", {Start.DatabaseStart, Start.PageAreaOffset}));
  const Cardinal pages = Start.Header.GetTotalPageCount();
  const Integer lastUsed = Start.Header.GetLastUsedPage();
  const Byte state = Start.Header.GetState();
  if (pages > 0x7FFFFFFFu || lastUsed < -1 || lastUsed >= static_cast<Int64>(pages) ||
      (state != DatabaseStateConsistent && state != DatabaseStateCommitting))
    throw doesNotFit(Format("its header copy counts %u pages, the last used %d, in state %d",
                            {pages, lastUsed, Integer{state}}));
  // The file the journal gives back holds whole pages, at least those its
  // header counts; more only when the file holds them now (a file that was
  // longer than its pages when the change began).
  const Int64 counted = Start.PageAreaOffset + Int64{pages} * Start.PageSize;
  if (Start.FileSize < counted ||
      (Start.FileSize - Start.PageAreaOffset) % Start.PageSize != 0 ||
      (Start.FileSize > counted && Start.FileSize > DatabaseSize))
    throw doesNotFit(Format("it restores %d bytes for %u pages from %d, the file holds %d",
                            {Start.FileSize, pages, Start.PageAreaOffset, DatabaseSize}));
}

std::vector<TABSRollbackJournal::TRecord> TABSRollbackJournal::ReadRecords(const TStart& Start, bool FreePages,
                                                                           Int64 DatabaseSize) {
  auto doesNotFit = [&](const std::string& Why) {
    return EABSException(abs_error::kJournalDoesNotFit, "Rollback journal '%s' does not fit the database file: %s",
                         {FFileName, Why});
  };
  const Int64 restoredPages = (Start.FileSize - Start.PageAreaOffset) / Start.PageSize;
  std::vector<TRecord> records;
  const Int64 journalSize = FFile->GetSize();
  std::vector<Byte> image(static_cast<size_t>(Start.PageSize));
  // Records up to the first one whose checksum fails: that one was being
  // appended when the change stopped, so its page was never overwritten.
  for (Int64 at = kStartSize; at + kRecordHeaderSize <= journalSize;) {
    Byte head[kRecordHeaderSize];
    if (!FFile->ReadBuffer(head, at, kRecordHeaderSize)) break;
    TRecord record{at, LoadLE<int32_t>(head), false};
    if (record.PageNo < 0 && FreePages) {
      if (LoadLE<uint32_t>(head + 4) != RecordCRC(Start.Salt, record.PageNo, nullptr, 0)) break;
      record.PageNo = FreePageMark(record.PageNo);
      record.Free = true;
      at += kRecordHeaderSize;
    } else {
      if (at + kRecordHeaderSize + Start.PageSize > journalSize ||
          !FFile->ReadBuffer(image.data(), at + kRecordHeaderSize, Start.PageSize) ||
          LoadLE<uint32_t>(head + 4) != RecordCRC(Start.Salt, record.PageNo, image.data(), Start.PageSize))
        break;
      at += kRecordHeaderSize + Start.PageSize;
    }
    // A change saves only pages the file held when it began.
    if (record.PageNo < 0 || record.PageNo >= restoredPages)
      throw doesNotFit(Format("it gives back page %d, outside the page area", {record.PageNo}));
    records.push_back(record);
  }
  // ... and each of them once.
  std::vector<Integer> given;
  for (const TRecord& record : records) given.push_back(record.PageNo);
  std::sort(given.begin(), given.end());
  if (auto twice = std::adjacent_find(given.begin(), given.end()); twice != given.end())
    throw doesNotFit(Format("it gives back page %d twice", {*twice}));
  // A change that cuts the file saves the map pages it cuts off; the other
  // pages there are free, and come back as zeros. A map page that the file
  // lacks and the journal does not hold would come back as zeros too, and
  // break the maps.
  const Int64 dataSize = Start.PageSize - DiskPageHeaderSize;
  const Int64 pfsSpan = dataSize * 8;
  const Int64 eamSpan = dataSize * 4 * Start.Header.GetPagesPerExtent();
  const Int64 held = std::clamp<Int64>((DatabaseSize - Start.PageAreaOffset) / Start.PageSize, 0, restoredPages);
  auto require = [&](Int64 PageNo) {
    if (PageNo >= held && PageNo < restoredPages &&
        !std::binary_search(given.begin(), given.end(), static_cast<Integer>(PageNo)))
      throw doesNotFit(Format("it brings back map page %d without its image", {PageNo}));
  };
  for (Int64 k = held / pfsSpan; k * pfsSpan < restoredPages; ++k) require(k * pfsSpan);
  for (Int64 k = held / eamSpan; k * eamSpan < restoredPages; ++k)
    require(k * eamSpan % pfsSpan == 0 ? k * eamSpan + 1 : k * eamSpan);
  return records;
}

bool TABSRollbackJournal::Restore(TABSDatabaseFile& Database, const TABSMainHeader* Header,
                                  std::vector<Integer>& RestoredPages) {
  RestoredPages.clear();
  // Deferred records guard no page yet: none was overwritten before they
  // were written.
  FPending.clear();
  if (!Header && !FActive) return false;
  if (!FFile) {
    if (!FileExists(FFileName)) return false;
    OpenFile();
  }
  TStart start;
  bool freePages = false;
  std::vector<TRecord> records;
  try {
    // No journal of any change (or none was written), or one of a change
    // that never reached this header: the file stays as it is (and asks for
    // a repair when it is flagged).
    if (!ReadStart(start, freePages) || (Header && !Undoes(start, *Header))) {
      if (!FActive) CloseFile();
      return false;
    }
    // Everything the journal claims is checked before anything is written:
    // a journal of another file, or one that does not fit this one, is left
    // for a repair, and the file stays as it is.
    const Int64 size = Database.GetSize();
    CheckStart(start, Header, size);
    records = ReadRecords(start, freePages, size);
  } catch (...) {
    if (!FActive) CloseFile();
    throw;
  }
  // The old size first, so that pages cut off by the change have their
  // place again before they are written back.
  Database.SetSize(start.FileSize);
  std::vector<Byte> image(static_cast<size_t>(start.PageSize));
  for (const TRecord& record : records) {
    const Int64 offset = start.PageAreaOffset + Int64{record.PageNo} * start.PageSize;
    if (record.Free) {
      // The page was free when the change began: it gets the freed page's
      // write counter again, whatever the change wrote into it.
      Byte freed[4];
      StoreLE<uint32_t>(freed, FreedPageWriteCounter);
      Database.WriteBuffer(freed, kJournalWriteError, offset + PageHeaderWriteCounterOffset, 4);
      RestoredPages.push_back(record.PageNo);
      continue;
    }
    FFile->ReadBufferChecked(image.data(), kJournalReadError, record.At + kRecordHeaderSize, start.PageSize);
    // A write counter this page never had: other processes that cached
    // either version see a change and read the page again.
    Cardinal saved = LoadLE<uint32_t>(image.data() + PageHeaderWriteCounterOffset);
    Byte onDisk[4];
    Cardinal counter = NextWriteCounter(saved);
    if (Database.ReadBuffer(onDisk, offset + PageHeaderWriteCounterOffset, 4)) {
      Cardinal current = LoadLE<uint32_t>(onDisk);
      if (current < WriteCounterWrap && current != saved) counter = NextWriteCounter(current);
    }
    // A page that was free stays so: its counter says so to every reader.
    if (saved == FreedPageWriteCounter) counter = saved;
    StoreLE<uint32_t>(image.data() + PageHeaderWriteCounterOffset, counter);
    Database.WriteBuffer(image.data(), kJournalWriteError, offset, start.PageSize);
    RestoredPages.push_back(record.PageNo);
  }
  // The header as the change found it: State 2, unless the file was
  // already flagged for repair before the change began.
  TABSMainHeader restored = start.Header;
  restored.SetChangeCounter(start.Header.GetChangeCounter() + 1);
  Database.WriteBuffer(restored.Bytes, kJournalWriteError, start.DatabaseStart, MainHeaderSize);
  // The database must hold the restored state before the journal that
  // could restore it again is gone.
  Database.FlushFileBuffers();
  FActive = false;
  FSaved.clear();
  FFile->SetSize(0);
  CloseFile();
  return true;
}

bool TABSRollbackJournal::IsEmpty() {
  if (FFile) return FFile->GetSize() == 0;
  FMayExist = FileExists(FFileName);
  if (!FMayExist) return true;
  TABSDatabaseFile file;
  file.OpenFile(FFileName, 0, 1);
  const bool empty = file.GetSize() == 0;
  file.CloseFile();
  return empty;
}

void TABSRollbackJournal::RemoveIfEmpty() {
  CloseFile();
  if (FileExists(FFileName) && IsEmpty() && TABSDatabaseFile::DeleteFile(FFileName))
    TABSDatabaseFile::FlushFolderOf(FFileName);
}
