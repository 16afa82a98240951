/*
 * Holds the list of tables in memory and converts it to and from fixed-size records in a
 * transacted internal file. CreateFile or Open attaches the file, Load replaces the records in
 * memory, and Save writes them all back under the system session. Adding, deleting and renaming
 * touch memory alone, so they reach the file only through a later Save, and other openers only
 * once the caller commits.
 */
#include "engine/storage/disk/table_list_file.h"

#include <cstring>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/byte_order.h"
#include "engine/storage/disk/database_format.h"
#include "engine/storage/page_manager.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text_case.h"

using engine_foundation::LoadLE;
using engine_foundation::StoreLE;

namespace {

// 256 bytes of name field and four 32-bit numbers.
constexpr size_t kRecordSize = 272;
constexpr size_t kMaxNameLength = 255;

// Used for storing and for searching alike, so an overlong name finds the record it was cut to.
AnsiString StoredName(const AnsiString& Name) { return Name.substr(0, kMaxNameLength); }

}  // namespace

TABSTableListFile::TABSTableListFile(TABSPageManager* PageManager) : FFile(PageManager, ptTableList) {}

Cardinal TABSTableListFile::CreateFile() {
  FFile.CreateFile(SystemSessionID);
  FRecords.clear();
  return static_cast<Cardinal>(FFile.GetStartPage());
}

void TABSTableListFile::Open(Integer StartPage) {
  // A start page of -1 means that no file is attached; one made by CreateFile counts as open too.
  if (FFile.GetStartPage() != -1) throw EABSException(30393, "Table list file already opened.");
  FFile.Open(StartPage);
}

void TABSTableListFile::Load() {
  std::vector<Byte> bytes = FFile.ReadAll(SystemSessionID);
  // A remainder shorter than a record is ignored: 600 bytes give 2 records and leave 56 unread.
  size_t count = bytes.size() / kRecordSize;
  FRecords.clear();
  FRecords.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const Byte* r = bytes.data() + i * kRecordSize;
    TABSTableListRecord rec;
    // The length is one byte, so at most 255 characters are read from offset 1 and the name cannot
    // run into the numbers at 256.
    rec.Name.assign(reinterpret_cast<const char*>(r + 1), r[0]);
    rec.TableObjectID = LoadLE<uint32_t>(r + 256);
    rec.MetadataStart = LoadLE<uint32_t>(r + 260);
    rec.CountersFileStart = LoadLE<uint32_t>(r + 264);
    rec.LockFileStart = LoadLE<uint32_t>(r + 268);
    FRecords.push_back(std::move(rec));
  }
}

void TABSTableListFile::Save() {
  // Zero-filled, so the part of the name field behind a short name is written as zeros.
  std::vector<Byte> bytes(FRecords.size() * kRecordSize, 0);
  for (size_t i = 0; i < FRecords.size(); ++i) {
    Byte* r = bytes.data() + i * kRecordSize;
    const AnsiString name = StoredName(FRecords[i].Name);
    r[0] = static_cast<Byte>(name.size());
    std::memcpy(r + 1, name.data(), name.size());
    StoreLE<uint32_t>(r + 256, FRecords[i].TableObjectID);
    StoreLE<uint32_t>(r + 260, FRecords[i].MetadataStart);
    StoreLE<uint32_t>(r + 264, FRecords[i].CountersFileStart);
    StoreLE<uint32_t>(r + 268, FRecords[i].LockFileStart);
  }
  FFile.WriteFile(SystemSessionID, bytes.data(), 0, 0, static_cast<Cardinal>(bytes.size()));
}

Integer TABSTableListFile::IndexOf(const AnsiString& Name) const {
  // Names are stored cut to 255 characters, so a longer name means the
  // same table as its first 255.
  const AnsiString wanted = AnsiUpperCase(StoredName(Name));
  for (size_t i = 0; i < FRecords.size(); ++i)
    if (AnsiUpperCase(FRecords[i].Name) == wanted) return static_cast<Integer>(i);
  return -1;
}

void TABSTableListFile::AddTable(Cardinal TableObjectID, const AnsiString& Name, Cardinal LockFileStart,
                                 Cardinal CountersFileStart, Cardinal MetadataStart) {
  if (IndexOf(Name) >= 0) throw EABSException(30395, "Cannot create table. Table '%s' already exists", {Name});
  TABSTableListRecord rec;
  rec.Name = StoredName(Name);
  rec.TableObjectID = TableObjectID;
  rec.MetadataStart = MetadataStart;
  rec.CountersFileStart = CountersFileStart;
  rec.LockFileStart = LockFileStart;
  FRecords.push_back(std::move(rec));
}

void TABSTableListFile::GetTableInfo(const AnsiString& Name, Cardinal& TableObjectID, Cardinal& MetadataStart,
                                     Cardinal& CountersFileStart, Cardinal& LockFileStart) const {
  Integer i = IndexOf(Name);
  // Thrown before anything is assigned, so the caller's variables keep their values when the name
  // is unknown.
  if (i < 0) throw EABSException(30396, "Table '%s' not exists.", {Name});
  const TABSTableListRecord& rec = FRecords[static_cast<size_t>(i)];
  TableObjectID = rec.TableObjectID;
  MetadataStart = rec.MetadataStart;
  CountersFileStart = rec.CountersFileStart;
  LockFileStart = rec.LockFileStart;
}

void TABSTableListFile::DeleteTable(const AnsiString& Name) {
  Integer i = IndexOf(Name);
  if (i < 0) throw EABSException(30405, "Table '%s' not exists.", {Name});
  // Indexes from an earlier IndexOf are no longer valid for the records behind this one.
  FRecords.erase(FRecords.begin() + i);
}

void TABSTableListFile::RenameTable(const AnsiString& Name, const AnsiString& NewName) {
  Integer i = IndexOf(Name);
  if (i < 0) throw EABSException(30397, "Table '%s' not exists.", {Name});
  // Two records of one name would hide the second table for good.
  Integer other = IndexOf(NewName);
  // Finding the record itself is allowed, so "ligy" can become "LIGY".
  if (other >= 0 && other != i)
    throw EABSException(30395, "Cannot create table. Table '%s' already exists", {NewName});
  FRecords[static_cast<size_t>(i)].Name = StoredName(NewName);
}

void TABSTableListFile::GetTableNames(TStrings& List) {
  // Replaces the records in memory, so changes that were not saved are lost here.
  Load();
  List.Clear();
  for (const auto& rec : FRecords) List.Add(rec.Name);
}
