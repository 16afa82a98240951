/*
 * Keeps table metadata in one process-wide list of files, ordered by last use and guarded by one
 * mutex. Find and Store look a file up by its identity alone and then compare the full state, so
 * an entry left from an earlier state is dropped as soon as it is met. A file therefore has at
 * most one entry, and its tables all belong to one state.
 */
#include "engine/storage/disk/table_definitions_cache.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <utility>

bool TABSFileState::operator==(const TABSFileState& Other) const {
  return Device == Other.Device && FileNumber == Other.FileNumber &&
         std::memcmp(Header, Other.Header, sizeof Header) == 0 &&
         std::memcmp(CryptoBlock, Other.CryptoBlock, sizeof CryptoBlock) == 0 && Password == Other.Password &&
         Cipher == Other.Cipher;
}

namespace {

struct TFileEntry {
  TABSFileState State;
  // In the order they were stored, so the front is the oldest.
  std::vector<std::pair<TABSStoredTableKey, std::vector<Byte>>> Tables;
};

struct TCache {
  std::mutex Lock;
  // Most recently used first.
  std::list<TFileEntry> Files;
};

TCache& Cache() {
  // Lives for the whole process, like the registry of database objects.
  static TCache* const cache = new TCache();
  return *cache;
}

bool SameFile(const TFileEntry& Entry, const TABSFileState& State) {
  return Entry.State.Device == State.Device && Entry.State.FileNumber == State.FileNumber;
}

}  // namespace

bool TABSTableDefinitionsCache::Find(const TABSFileState& State, const TABSStoredTableKey& Table,
                                     std::vector<Byte>& Metadata) {
  TCache& c = Cache();
  std::lock_guard<std::mutex> guard(c.Lock);
  auto file = std::find_if(c.Files.begin(), c.Files.end(), [&](const TFileEntry& e) { return SameFile(e, State); });
  if (file == c.Files.end()) return false;
  if (!(file->State == State)) {
    // The file moved on (or is another one now): nothing kept fits it.
    c.Files.erase(file);
    return false;
  }
  // Splicing relinks the node without copying it, and the iterator stays valid for the loop below.
  c.Files.splice(c.Files.begin(), c.Files, file);
  for (const auto& [key, bytes] : file->Tables) {
    if (key == Table) {
      Metadata = bytes;
      return true;
    }
  }
  return false;
}

void TABSTableDefinitionsCache::Store(const TABSFileState& State, const TABSStoredTableKey& Table,
                                      const std::vector<Byte>& Metadata) {
  if (Metadata.size() > MaxTableBytes) return;
  TCache& c = Cache();
  std::lock_guard<std::mutex> guard(c.Lock);
  auto file = std::find_if(c.Files.begin(), c.Files.end(), [&](const TFileEntry& e) { return SameFile(e, State); });
  if (file != c.Files.end() && !(file->State == State)) {
    c.Files.erase(file);
    // The erased iterator may not be used again; end() leads into the branch that makes a fresh
    // entry.
    file = c.Files.end();
  }
  if (file == c.Files.end()) {
    c.Files.push_front(TFileEntry{State, {}});
    while (c.Files.size() > MaxFiles) c.Files.pop_back();
  } else {
    c.Files.splice(c.Files.begin(), c.Files, file);
  }
  auto& tables = c.Files.front().Tables;
  // A name, object id or start page that differs is another table: the
  // entry of an older one of the name goes.
  std::erase_if(tables, [&](const auto& t) { return t.first.Name == Table.Name; });
  // Runs after the same name was removed, so replacing a table in a full entry pushes out no
  // other. The one that goes was stored longest ago, however recently Find returned it.
  if (tables.size() >= MaxTablesPerFile) tables.erase(tables.begin());
  tables.emplace_back(Table, Metadata);
}

void TABSTableDefinitionsCache::Clear() {
  TCache& c = Cache();
  std::lock_guard<std::mutex> guard(c.Lock);
  c.Files.clear();
}
