#include "engine/components/abs_local_session.h"

#include "engine/foundation/abs_exception.h"
#include "engine/storage/memory/memory_table_data.h"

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
