// Damaged system files: the input changes bytes of the pages of a small
// database from the system directory on, and the readers of the directory,
// the table list, the session slots and a table's lock file must fail with
// an exception, never crash, loop or allocate without bound.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/storage/disk/active_sessions_file.h"
#include "engine/storage/disk/database_format.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/system_directory.h"
#include "engine/storage/disk/table_list_file.h"
#include "engine/storage/disk/table_lock_manager.h"
#include "engine/storage/disk/table_locks_file.h"
#include "engine/storage/page_manager.h"
#include "platform/os/test_support.h"
#include "platform/rtl/strings.h"

namespace {

constexpr Word kPageSize = 128;

// A folder that goes when the run ends.
std::string WorkDir() {
  static const os_test::TScratchDir dir("velto_sysfuzz");
  return dir.Path;
}

std::vector<uint8_t> BaseFile() {
  std::string name = WorkDir() + "/base.abs";
  {
    TABSDiskPageManager pm;
    pm.CreateDatabaseFile(name, {}, 4, kPageSize);
    TABSSystemDirectory directory(&pm);
    directory.CreateDirectory();
    TABSActiveSessionsFile sessions(&pm);
    directory.AddEntry(SystemFileIdActiveSessions, sessions.CreateFile(8));
    TABSTableListFile tables(&pm);
    directory.AddEntry(SystemFileIdTableList, tables.CreateFile());
    TABSTableLocksFile locks(&pm);
    Cardinal lockStart = locks.CreateFile(8);
    tables.AddTable(1, "results", lockStart, 0, 0);
    tables.AddTable(2, "teams", lockStart, 0, 0);
    tables.Save();
    directory.Save();
    pm.Commit(SystemSessionID);
  }
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void ReadEverything(const std::string& Name) {
  TABSDiskPageManager pm;
  bool multiUser = true, repair = false, readOnly = false;
  pm.OpenDatabaseFile(Name, {}, multiUser, false, repair, readOnly);
  TABSSystemDirectory directory(&pm);
  directory.Load();
  TABSActiveSessionsFile sessions(&pm);
  sessions.Open(directory.FindEntry(SystemFileIdActiveSessions));
  Integer slot = sessions.Connect();
  TABSTableListFile tables(&pm);
  tables.Open(directory.FindEntry(SystemFileIdTableList));
  TStringList names;
  tables.GetTableNames(names);
  TABSDatabaseTableLockManager manager(&pm, sessions.GetMaxConnections());
  for (const auto& rec : tables.GetRecords()) {
    TABSTableLocksFile locks(&pm);
    locks.Open(static_cast<Integer>(rec.LockFileStart));
    if (manager.SetTableLock(slot, 3, locks, 1, 0)) manager.UnlockTable(slot, 3, locks, false, false);
    if (manager.LockRecord(slot, locks, TABSRecordID{5, 5}, 1, 0))
      manager.UnlockRecord(slot, locks, TABSRecordID{5, 5});
  }
  sessions.Disconnect(slot);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const std::vector<uint8_t> base = [] {
    SetRetryWaitLimit(TRetryWaitLimit{1, 0});
    return BaseFile();
  }();
  std::vector<uint8_t> file = base;
  // The input is a list of byte patches, three bytes each: a 16-bit offset
  // into the pages from page 2 (the directory) on, and the new value. The
  // undamaged structure around a patch lets the readers get far.
  const size_t from = 380 + 2 * kPageSize;
  for (size_t i = 0; i + 3 <= Size; i += 3) {
    size_t at = from + (Data[i] | size_t{Data[i + 1]} << 8);
    if (at >= file.size()) file.resize(at + 1);
    file[at] = Data[i + 2];
  }
  std::string name = WorkDir() + "/work.abs";
  {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  try {
    ReadEverything(name);
  } catch (const Exception&) {
    // Damage is reported, which is all that is asked.
  }
  return 0;
}
