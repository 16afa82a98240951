#include "engine/storage/disk/rollback_journal.h"

#include <cstring>

#include "engine/foundation/byte_order.h"
#include "engine/foundation/compression/crc32.h"
#include "engine/storage/page.h"
#include "platform/os/file_api.h"
#include "platform/rtl/file_utils.h"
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
constexpr Integer kJournalWriteError = 20275;
constexpr Integer kJournalReadError = 20276;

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
// an image.
Integer FreePageMark(Integer PageNo) { return -PageNo - 1; }

// Whether the journal that began with Start undoes the change Header's
// database is in: one flagged under way (State 1) with the change counter
// and page size the journal began with, or one whose header is still,
// byte for byte, the one the journal began with (a power cut kept some of
// the change's writes and none of its headers).
bool Undoes(const TABSRollbackJournal::TStart& Start, const TABSMainHeader& Header) {
  if (Header.GetState() != DatabaseStateCommitting)
    return std::memcmp(Start.Header.Bytes, Header.Bytes, MainHeaderSize) == 0;
  return Start.Header.GetChangeCounter() == Header.GetChangeCounter() && Start.PageSize == Header.GetPageSize();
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

void TABSRollbackJournal::OpenFile() {
  if (FFile) return;
  auto file = std::make_unique<TABSDatabaseFile>();
  if (file->OpenOrCreateFile(FFileName)) FCreated = true;
  FFile = std::move(file);
}

void TABSRollbackJournal::CloseFile() {
  if (!FFile) return;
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
  FSalt = 0;
  while (FSalt == 0) FSalt = static_cast<Cardinal>(Random(0x7FFFFFFF)) ^ (Start.Header.GetChangeCounter() << 1);
  StoreLE<uint32_t>(block + 12, FSalt);
  StoreLE<int64_t>(block + 16, Start.DatabaseStart);
  StoreLE<int64_t>(block + 24, Start.PageAreaOffset);
  StoreLE<int64_t>(block + 32, Start.FileSize);
  std::memcpy(block + 40, Start.Header.Bytes, MainHeaderSize);
  StoreLE<uint32_t>(block + kStartCRCOffset, CalcCRC32(0, block, kStartCRCOffset));
  // Emptied first: what a previous change left must never follow this start.
  FFile->SetSize(0);
  FFile->WriteBuffer(block, kJournalWriteError, 0, kStartSize);
  FPageSize = Start.PageSize;
  Int64 pages = Start.FileSize > Start.PageAreaOffset
                    ? (Start.FileSize - Start.PageAreaOffset + Start.PageSize - 1) / Start.PageSize
                    : 0;
  FPageCountAtBegin = static_cast<Integer>(std::min<Int64>(pages, 0x7FFFFFFF));
  FSaved.assign(static_cast<size_t>(FPageCountAtBegin), false);
  FEnd = kStartSize;
  FUnsynced = true;
  FActive = true;
  return true;
}

bool TABSRollbackJournal::NeedsSave(Integer PageNo) const {
  return FActive && PageNo >= 0 && PageNo < FPageCountAtBegin && !FSaved[static_cast<size_t>(PageNo)];
}

void TABSRollbackJournal::MarkNeedless(Integer PageNo) {
  if (PageNo >= 0 && PageNo < FPageCountAtBegin) FSaved[static_cast<size_t>(PageNo)] = true;
}

void TABSRollbackJournal::SaveFreePage(Integer PageNo) {
  if (!NeedsSave(PageNo)) return;
  Byte record[kRecordHeaderSize];
  StoreLE<int32_t>(record, FreePageMark(PageNo));
  StoreLE<uint32_t>(record + 4, RecordCRC(FSalt, FreePageMark(PageNo), nullptr, 0));
  FFile->WriteBuffer(record, kJournalWriteError, FEnd, kRecordHeaderSize);
  FEnd += kRecordHeaderSize;
  FSaved[static_cast<size_t>(PageNo)] = true;
  FUnsynced = true;
}

void TABSRollbackJournal::SavePage(Integer PageNo, const Byte* Image) {
  if (!NeedsSave(PageNo)) return;
  FRecord.resize(static_cast<size_t>(kRecordHeaderSize + FPageSize));
  StoreLE<int32_t>(FRecord.data(), PageNo);
  StoreLE<uint32_t>(FRecord.data() + 4, RecordCRC(FSalt, PageNo, Image, FPageSize));
  std::memcpy(FRecord.data() + kRecordHeaderSize, Image, static_cast<size_t>(FPageSize));
  FFile->WriteBuffer(FRecord.data(), kJournalWriteError, FEnd, static_cast<Integer>(FRecord.size()));
  FEnd += static_cast<Int64>(FRecord.size());
  FSaved[static_cast<size_t>(PageNo)] = true;
  FUnsynced = true;
}

void TABSRollbackJournal::Sync() {
  if (!FActive) return;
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
  try {
    FFile->SetSize(0);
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
  return Start.PageSize > 0 && Start.PageSize <= 65535 && Start.FileSize >= Start.PageAreaOffset;
}

bool TABSRollbackJournal::Restore(TABSDatabaseFile& Database, const TABSMainHeader* Header,
                                  std::vector<Integer>& RestoredPages) {
  RestoredPages.clear();
  if (!Header && !FActive) return false;
  if (!FFile) {
    if (!FileExists(FFileName)) return false;
    OpenFile();
  }
  TStart start;
  bool freePages = false;
  if (!ReadStart(start, freePages) || (Header && !Undoes(start, *Header))) {
    // Not the journal of this interrupted change (or none was written): the
    // file stays as it is and asks for a repair.
    if (!FActive) CloseFile();
    return false;
  }
  // The old size first, so that pages cut off by the change have their
  // place again before they are written back.
  Database.SetSize(start.FileSize);
  const Int64 journalSize = FFile->GetSize();
  std::vector<Byte> image(static_cast<size_t>(start.PageSize));
  for (Int64 at = kStartSize; at + kRecordHeaderSize <= journalSize;) {
    Byte head[kRecordHeaderSize];
    if (!FFile->ReadBuffer(head, at, kRecordHeaderSize)) break;
    Integer pageNo = LoadLE<int32_t>(head);
    if (pageNo < 0 && freePages) {
      // The page was free when the change began: it gets the freed page's
      // write counter again, whatever the change wrote into it.
      if (LoadLE<uint32_t>(head + 4) != RecordCRC(start.Salt, pageNo, nullptr, 0)) break;
      pageNo = FreePageMark(pageNo);
      const Int64 offset = start.PageAreaOffset + Int64{pageNo} * start.PageSize;
      if (offset + start.PageSize > start.FileSize) break;
      Byte freed[4];
      StoreLE<uint32_t>(freed, FreedPageWriteCounter);
      Database.WriteBuffer(freed, kJournalWriteError, offset + PageHeaderWriteCounterOffset, 4);
      RestoredPages.push_back(pageNo);
      at += kRecordHeaderSize;
      continue;
    }
    if (at + kRecordHeaderSize + start.PageSize > journalSize ||
        !FFile->ReadBuffer(image.data(), at + kRecordHeaderSize, start.PageSize))
      break;
    at += kRecordHeaderSize + start.PageSize;
    if (LoadLE<uint32_t>(head + 4) != RecordCRC(start.Salt, pageNo, image.data(), start.PageSize)) break;
    Int64 offset = start.PageAreaOffset + Int64{pageNo} * start.PageSize;
    if (pageNo < 0 || offset + start.PageSize > start.FileSize) break;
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
    RestoredPages.push_back(pageNo);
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
  if (!FileExists(FFileName)) return true;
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
