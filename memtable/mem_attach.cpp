// Attaching tables to another table's rows, and transactions over versions.
#include "memtable/mem_table.h"

using namespace memtable;

// Moves this table from its current store into Value's, or with nullptr stops once the current
// owner has been left. The indexes restart from row order, because the old ones describe rows of
// the store just left.
void TzrkCustomMemTable::SetAttachedTo(TzrkCustomMemTable* Value) {
  if (Value == FAttachedTo) return;
  if (Value == this) throw EMemTableError(SCantAttachToSelf);
  // Tables attached to this one would lose the rows they share.
  if (!FAttachedTo && FStore->AttachedCount() > 1 && Value) throw EMemTableError(SChildrenAttached);
  Close();
  if (FAttachedTo) {
    FAttachedTo->RemoveFreeNotification(this);
    DetachFromStore();
  }
  if (!Value) return;
  // Keeps attachments one level deep: an owner has a store of its own.
  if (Value->FAttachedTo) throw EMemTableError(SCantAttachToAttached);
  TzrkCommon* store = Value->FStore;
  // Taken before the own store is given up: AttachTable throws when it needs a new slot while a
  // table of that store is open, and this table then still has a store.
  const Integer slot = store->AttachTable(this);
  FStore->DetachTable(this);
  FOwnStore.reset();
  FStore = store;
  FAttachSlot = slot;
  FAttachedTo = Value;
  Value->FreeNotification(this);
  FIndexes->Clear();
  FIndexes->ResetRowOrder();
  FCurrentIndex = FIndexes->RowOrderIndex();
  if (InState(csDesigning) && !Value->GetActive()) {
    Value->GetFieldDefs()->Update();
    GetFieldDefs()->Assign(Value->GetFieldDefs());
    return;
  }
  if (GetFields().GetCount() == 0) return;  // default fields come from the definitions at open
  for (TField* f : Value->GetFields()) {
    if (FindField(f->GetFullName())) continue;
    if (TField* copy = CreateFieldLike(f)) CopyFieldProperties(f, copy);
  }
}

void TzrkCustomMemTable::StartTransaction() {
  if (FOpen && !(FStore->GetEnableVersioning() && FStore->GetVersioningMode() == mtvmAllSinceCheckPoint))
    throw EMemTableError(SNeedsMultiVersion);
  FStore->IncTransactionLevel();
}

void TzrkCustomMemTable::Commit() {
  if (!FOpen || FStore->GetTransactionLevel() <= 0) return;
  {
    TzrkCommon::TGuard guard(FStore);
    const Integer level = FStore->GetTransactionLevel();
    for (Integer id = 0; id < FStore->RowCount(); ++id) {
      Byte* row = FStore->Row(id);
      if (!row || TransLevelOf(row) != level) continue;
      uint32_t h = PrevVersionOf(row);
      SetPrevVersionOf(row, 0);
      while (Byte* v = FStore->RecordOfHandle(h)) {
        // The next handle is read before the version that holds it is freed.
        h = PrevVersionOf(v);
        FStore->FreeRecord(v, true, false);
      }
      // A row committed at level 2 becomes a level 1 row and so falls under the enclosing
      // transaction.
      SetTransLevelOf(row, level - 1);
    }
    FStore->DecTransactionLevel();
    RebuildAttachedIndexes();
  }
  if (GetActive() && GetState() == dsBrowse) Refresh();
}

void TzrkCustomMemTable::Rollback() {
  if (!FOpen || FStore->GetTransactionLevel() <= 0) return;
  if (GetActive() && (GetState() == dsEdit || GetState() == dsInsert)) Cancel();
  {
    TzrkCommon::TGuard guard(FStore);
    UpdateCursorPos();
    FStore->SetModified(false);
    const Integer level = FStore->GetTransactionLevel();
    for (Integer id = 0; id < FStore->RowCount(); ++id) {
      Byte* row = FStore->Row(id);
      // Steps back one version per pass until a row of another level is reached. With versions 20,
      // 10 and 1, where 20 and 10 were posted at this level, two passes leave 1 in the slot.
      while (row && TransLevelOf(row) == level && StatusOf(row) != usUnmodified) {
        if (StatusOf(row) == usInserted) {
          // DeleteRow finds the slot through the record's id, so it has to run before the record
          // is freed.
          FStore->DeleteRow(row);
          FStore->FreeRecord(row, true, true);
          row = nullptr;
          break;
        }
        Byte* prev = FStore->RecordOfHandle(PrevVersionOf(row));
        if (!prev) break;
        if (StatusOf(row) == usDeleted) FStore->SetDeletedCount(std::max(FStore->GetDeletedCount() - 1, 0));
        SetRecIdOf(prev, id);
        SetFlagsOf(prev, FlagsOf(prev) | 1);
        FStore->ReplaceRow(id, prev);
        // FreeVersions stays false because prev and the chain behind it live on as the row.
        FStore->FreeRecord(row, true, false);
        row = prev;
      }
      if (row && StatusOf(row) != usUnmodified) FStore->SetModified(true);
    }
    FStore->DecTransactionLevel();
    RebuildAttachedIndexes();
  }
  UpdateFilterState();
  CursorPosChanged();
  if (GetActive() && GetState() == dsBrowse) Refresh();
}
