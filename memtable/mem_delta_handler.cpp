/*
 * Walks every stored row of the attached table, works out the net change from its version chain
 * and calls the matching hook. During a hook, GetValue and GetOrigValue read the newest and oldest
 * version by pointing the table's RecordOverride at that record. Outside Resolve both record
 * pointers are null, so these reads give Null.
 */
#include "memtable/mem_delta_handler.h"

#include "memtable/mem_table.h"

using namespace memtable;

TzrkCustomDeltaHandler::~TzrkCustomDeltaHandler() {
  if (FTable) FTable->SetDeltaHandler(nullptr);
}

void TzrkCustomDeltaHandler::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  // The table is being destroyed, so the pointer is dropped before the destructor or Resolve could
  // use it.
  if (Operation == opRemove && AComponent && AComponent == FTable) FTable = nullptr;
}

void TzrkCustomDeltaHandler::InsertRecord(bool&, TUpdateStatus&) {}
void TzrkCustomDeltaHandler::DeleteRecord(bool&, TUpdateStatus&) {}
void TzrkCustomDeltaHandler::ModifyRecord(bool&, TUpdateStatus&) {}
void TzrkCustomDeltaHandler::UnmodifiedRecord(bool&, TUpdateStatus&) {}

Variant TzrkCustomDeltaHandler::ValueOf(Byte* Record, TField* Field) {
  if (!FTable || !Record) return Null();
  Byte* saved = FTable->RecordOverride;
  FTable->RecordOverride = Record;
  Variant v;
  try {
    v = Field->GetValue();
  } catch (...) {
    FTable->RecordOverride = saved;
    throw;
  }
  // Restored before OnGetValue runs, so an event handler that reads other fields sees the table's
  // usual record. The handler may replace the value.
  FTable->RecordOverride = saved;
  if (OnGetValue) OnGetValue(this, Field, v);
  return v;
}

Variant TzrkCustomDeltaHandler::GetValue(TField* Field) { return ValueOf(FRecord, Field); }
Variant TzrkCustomDeltaHandler::GetOrigValue(TField* Field) { return ValueOf(FOrigRecord, Field); }

void TzrkCustomDeltaHandler::Resolve() {
  if (!FTable) throw EMemTableError(SDeltaHandlerNotAssigned);
  TzrkCustomMemTable* table = FTable;
  const bool autoRefresh = table->AttachedAutoRefresh;
  // Attached tables are not refreshed during the walk; one refresh follows at the end, and none if
  // a hook throws.
  table->AttachedAutoRefresh = false;
  TzrkCommon* store = table->Store();
  store->Lock();
  try {
    for (Integer id = 0; id < store->RowCount(); ++id) {
      Byte* row = store->Row(id);
      if (!row) continue;
      Byte* first = row;
      while (Byte* older = store->RecordOfHandle(PrevVersionOf(first))) first = older;
      // Combines the oldest and newest state: inserted then deleted cancels out to unmodified,
      // inserted then modified stays inserted, and modified then deleted is deleted.
      TUpdateStatus status;
      if (StatusOf(row) == usDeleted) status = StatusOf(first) == usInserted ? usUnmodified : usDeleted;
      else status = StatusOf(first) == usInserted ? usInserted : StatusOf(row);
      FRecord = row;
      FOrigRecord = first;
      // A hook that sets Retry is called again for the same row. Status is passed by reference, so
      // a hook can also change which hook the retry reaches.
      bool retry = false;
      do {
        retry = false;
        switch (status) {
          case usUnmodified: UnmodifiedRecord(retry, status); break;
          case usModified: ModifyRecord(retry, status); break;
          case usInserted: InsertRecord(retry, status); break;
          case usDeleted: DeleteRecord(retry, status); break;
        }
      } while (retry);
    }
  } catch (...) {
    FRecord = FOrigRecord = nullptr;
    store->Unlock();
    table->AttachedAutoRefresh = autoRefresh;
    throw;
  }
  FRecord = FOrigRecord = nullptr;
  store->Unlock();
  table->AttachedAutoRefresh = autoRefresh;
  if (autoRefresh) table->RefreshAttached(true);
}
