#include "engine/components/abs_local_session.h"

#include "engine/foundation/abs_exception.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/memory/memory_table_data.h"
#include "platform/rtl/text_case.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

TABSLocalSession::TABSLocalSession(TABSDatabaseData* Database) : FDatabase(Database) {
  if (FDatabase == nullptr) throw EABSException(20229, "Pointer is nil");
}

TABSLocalSession::~TABSLocalSession() {
  try {
    SetConnected(false);
  } catch (...) {
  }
}

void TABSLocalSession::SetConnected(bool Value) {
  if (Value == FConnected) return;
  if (Value) {
    FDatabase->ConnectSession(this);
  } else {
    if (InTransaction) Rollback();
    FDatabase->DisconnectSession(this);
  }
  FConnected = Value;
}

void TABSLocalSession::CreateDatabase() { FDatabase->CreateDatabase(); }

void TABSLocalSession::GetTableNames(TStrings& List) { FDatabase->GetTablesList(List); }

bool TABSLocalSession::TableExists(const AnsiString& TableName) { return FDatabase->TableExists(TableName); }

void TABSLocalSession::StartTransaction() {
  // Nested transactions are not supported: a second start is a misuse that
  // would otherwise silently merge two units of work.
  if (InTransaction) throw EABSException(20230, "Transaction is already active");
  InTransaction = 1;
}

void TABSLocalSession::Commit(bool FlushBuffers) {
  if (!InTransaction) throw EABSException(20231, "Transaction is not active");
  FDatabase->Commit(SessionID);
  InTransaction = 0;
  if (FlushBuffers) FDatabase->FlushFile();
}

void TABSLocalSession::Rollback() {
  if (!InTransaction) throw EABSException(20232, "Transaction is not active");
  FDatabase->Rollback(SessionID);
  InTransaction = 0;
}

void TABSLocalSession::FlushDatabase() { FDatabase->FlushFile(); }

TABSDatabaseData* GetMemoryDatabaseData() {
  // Lives for the whole process: tables of it may be in use until exit.
  static TABSMemoryDatabaseData* const Memory = new TABSMemoryDatabaseData();
  return Memory;
}

namespace {
struct TDiskRegistry {
  std::mutex Lock;
  std::map<std::pair<dev_t, ino_t>, std::unique_ptr<TABSDiskDatabaseData>> Objects;
};

TDiskRegistry& DiskRegistry() {
  // Lives for the whole process, like the "MEMORY" object.
  static TDiskRegistry* const Registry = new TDiskRegistry();
  return *Registry;
}
}  // namespace

TABSDatabaseData* GetDiskDatabaseData(const AnsiString& FileName, bool Create) {
  TDiskRegistry& r = DiskRegistry();
  std::lock_guard<std::mutex> guard(r.Lock);
  struct stat st{};
  if (::stat(FileName.c_str(), &st) != 0) {
    if (!Create) throw EABSException(20235, "Database file '%s' not found", {FileName});
    TABSDiskDatabaseData maker(FileName);
    maker.CreateDatabase();
    if (::stat(FileName.c_str(), &st) != 0) throw EABSException(20236, "Cannot create database file '%s'", {FileName});
  }
  auto& slot = r.Objects[{st.st_dev, st.st_ino}];
  if (!slot) slot = std::make_unique<TABSDiskDatabaseData>(FileName);
  return slot.get();
}

TABSDatabaseData* GetDatabaseDataByName(const AnsiString& DatabaseName) {
  if (DatabaseName.empty() || AnsiUpperCase(DatabaseName) == "MEMORY") return GetMemoryDatabaseData();
  return GetDiskDatabaseData(DatabaseName, false);
}
