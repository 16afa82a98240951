/*
 * Keeps the catalogue's entries in a memory list and converts them to and from the packed bytes of
 * one internal file. AddEntry changes the list alone, so a new entry reaches the file with the
 * next Save; Load replaces the list, dropping entries not saved.
 */
#include "engine/storage/disk/system_directory.h"

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/byte_order.h"
#include "engine/storage/disk/database_format.h"
#include "engine/storage/page_manager.h"

using engine_foundation::LoadLE;
using engine_foundation::StoreLE;

namespace {
// One id byte plus a four-byte page number, packed; sizeof the entry struct would count its
// padding too.
constexpr Integer kEntrySize = 5;
}

TABSSystemDirectory::TABSSystemDirectory(TABSPageManager* PageManager)
    : FFile(PageManager, ptFileSystemDirectory) {}

void TABSSystemDirectory::CreateDirectory() {
  FFile.CreateFile(SystemSessionID);
  // Load opens this fixed page, so a directory that started elsewhere would not be found again.
  if (FFile.GetStartPage() != SystemDirectoryPageNo)
    throw EABSException(30392, "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.",
                        {SystemDirectoryPageNo, FFile.GetStartPage()});
  FEntries.clear();
}

void TABSSystemDirectory::Load() {
  FFile.Open(SystemDirectoryPageNo);
  std::vector<Byte> bytes = FFile.ReadAll(SystemSessionID);
  // The division drops an incomplete tail: 12 bytes give 2 entries and the last 2 bytes are
  // ignored.
  size_t count = bytes.size() / kEntrySize;
  FEntries.clear();
  for (size_t i = 0; i < count; ++i) {
    const Byte* e = bytes.data() + i * kEntrySize;
    FEntries.push_back({e[0], LoadLE<uint32_t>(e + 1)});
  }
}

void TABSSystemDirectory::Save() {
  std::vector<Byte> bytes(FEntries.size() * kEntrySize);
  for (size_t i = 0; i < FEntries.size(); ++i) {
    Byte* e = bytes.data() + i * kEntrySize;
    e[0] = FEntries[i].FileId;
    // Id 1 with start page 5 becomes the bytes 01 05 00 00 00.
    StoreLE<uint32_t>(e + 1, FEntries[i].StartPage);
  }
  FFile.WriteFile(SystemSessionID, bytes.data(), 0, 0, static_cast<Cardinal>(bytes.size()));
}

void TABSSystemDirectory::AddEntry(Byte FileId, Cardinal StartPage) { FEntries.push_back({FileId, StartPage}); }

Integer TABSSystemDirectory::FindEntry(Byte FileId) const {
  // Save and Load keep the list order, so the older of two duplicates still wins after a reload.
  for (const auto& e : FEntries)
    if (e.FileId == FileId) return static_cast<Integer>(e.StartPage);
  return -1;
}
