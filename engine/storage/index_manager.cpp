/*
 * Keeps a table's index definitions and the index objects opened from them, and passes each record
 * change on to the indexes. GetIndex opens an index on first use from its definition; the open
 * object works on its own copy, so changes have to be carried across or the index closed. Stored
 * indexes are updated with every record insert, update and delete, while temporary ones are
 * skipped there and rebuilt by RefreshTemporaryIndexes. Creating, deleting, replacing or renaming
 * through the manager also gives the definitions a new stamp, which tells users of the old ones
 * that they changed.
 */
#include "engine/storage/index_manager.h"

#include <atomic>

#include <algorithm>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/temporary_name.h"
#include "engine/storage/database_data.h"
#include "engine/storage/field_manager.h"
#include "engine/storage/record_manager.h"
#include "engine/storage/btree_record_index.h"
#include "engine/storage/table_data.h"
#include "platform/rtl/text_case.h"

void TABSIndex::TakeDef(const TABSIndexDef& Def) {
  auto copy = std::make_unique<TABSIndexDef>();
  copy->Assign(Def);
  FDef = std::move(copy);
  // Built from the index's own copy, which therefore has to be in place first, and from the
  // table's field definitions as they are now.
  FKey = TABSRecordKeyComparer(*FDef, Table().GetFieldManager().FieldDefs);
}

void TABSIndex::CreateIndex(Cardinal, const TABSIndexDef& Def) { TakeDef(Def); }

void TABSIndex::OpenIndex(const TABSIndexDef& Def) { TakeDef(Def); }

TABSTableData& TABSIndex::Table() const { return *FManager->GetTableData(); }

bool TABSIndex::FindFirstEqual(Cardinal SessionID, const TABSScanSearchCondition& Key, TABSRecordID& ID) {
  auto state = CreateScanState();
  // Key serves as both conditions, which narrows the scan to entries equal to it, and the new scan
  // state keeps earlier scans from influencing the result.
  return ScanStep(SessionID, true, state.get(), ID, TABSRecordID(), nullptr, &Key, &Key, true);
}

Integer TABSIndex::GetConditionDirection(Byte Operator) {
  if (Operator == scoGreater || Operator == scoGreaterOrEqual) return -1;
  if (Operator == scoLess || Operator == scoLessOrEqual) return 1;
  // Operators that are not one-sided, such as equality, give no direction.
  return 0;
}

TABSBaseIndexManager::TABSBaseIndexManager(TABSTableData* TableData, TABSPageManager* TemporaryPageManager)
    : TemporaryPageManager(TemporaryPageManager), IndexFactory(DefaultIndexFactory()), FTableData(TableData) {
  DefinitionsChanged();
}

TABSBaseIndexManager::TIndexFactory& TABSBaseIndexManager::DefaultIndexFactory() {
  // One factory for the whole process, returned by reference: assigning through it changes what
  // managers constructed later start with.
  static TIndexFactory factory = [](TABSBaseIndexManager* Manager) -> std::unique_ptr<TABSIndex> {
    return std::make_unique<TABSBTreeRecordIndex>(Manager);
  };
  return factory;
}

TABSBaseIndexManager::~TABSBaseIndexManager() = default;

TABSIndexDef* TABSBaseIndexManager::IndexDefByNo(Integer No) { return IndexDefs.GetItem(No); }

TABSIndexDef* TABSBaseIndexManager::IndexDefByID(Integer ID) {
  return static_cast<TABSIndexDef*>(IndexDefs.FindByObjectID(ID));
}

void TABSBaseIndexManager::SetIndexDefs(const TABSIndexDefs& Defs) {
  // Open indexes carry copies of the old definitions, so they are closed before the new ones
  // arrive.
  FIndexes.clear();
  IndexDefs.Assign(Defs);
  DefinitionsChanged();
}

void TABSBaseIndexManager::DefinitionsChanged() {
  static std::atomic<std::uint64_t> stamps{0};
  // The counter is shared by all managers, so two of them do not get the same stamp. The first one
  // is 1, which leaves 0 free.
  FDefinitionsStamp = stamps.fetch_add(1) + 1;
}

bool TABSBaseIndexManager::IsIndexOpen(Integer IndexID) const {
  for (const auto& i : FIndexes)
    if (i->GetDef().ObjectID == IndexID) return true;
  return false;
}

TABSIndex& TABSBaseIndexManager::GetIndex(Integer IndexID) {
  for (const auto& i : FIndexes)
    if (i->GetDef().ObjectID == IndexID) return *i;
  const TABSIndexDef* def = IndexDefByID(IndexID);
  if (def == nullptr) throw EABSException(20018, "Index not found");
  std::unique_ptr<TABSIndex> index = IndexFactory(this);
  index->OpenIndex(*def);
  // Added only after OpenIndex has succeeded, so a failed open leaves no half-open index in the
  // list. The returned reference holds until the index is closed or the list is cleared.
  FIndexes.push_back(std::move(index));
  return *FIndexes.back();
}

void TABSBaseIndexManager::CloseIndex(Integer IndexID) {
  // Does nothing when the index is not open; otherwise references obtained from GetIndex for this
  // ID become invalid.
  FIndexes.erase(std::remove_if(FIndexes.begin(), FIndexes.end(),
                                [&](const auto& i) { return i->GetDef().ObjectID == IndexID; }),
                 FIndexes.end());
}

TABSPageManager* TABSBaseIndexManager::PageManagerFor(const TABSIndexDef& Def) const {
  return Def.Temporary ? TemporaryPageManager : PageManager;
}

void TABSBaseIndexManager::CreateIndexStorage(Cardinal SessionID, TABSIndexDef& Def) {
  std::unique_ptr<TABSIndex> scratch = IndexFactory(this);
  scratch->CreateIndex(SessionID, Def);
  // The scratch object works on a copy and is discarded here, so whatever creation entered in that
  // copy must be brought back into the caller's definition.
  Def.Assign(scratch->GetDef());
}

void TABSBaseIndexManager::CreateAllIndexes(Cardinal SessionID) {
  for (Integer i = 0; i < IndexDefs.GetCount(); ++i) CreateIndexStorage(SessionID, *IndexDefs.GetItem(i));
}

Integer TABSBaseIndexManager::CreateIndex(Cardinal SessionID, const TABSIndexDef& Def) {
  auto copy = std::make_unique<TABSIndexDef>();
  copy->Assign(Def);
  // A temporary index is never stored: its number comes from a range of its
  // own instead of the database's counter, which a disk database keeps in
  // its file (a query that only reads would write the file for it).
  static std::atomic<Integer> temporaryIDs{TemporaryIndexFirstID};
  copy->ObjectID = copy->Temporary ? temporaryIDs.fetch_add(1) : FTableData->GetDatabase().GetNextObjectID();
  // The list takes over the object but does not move it in memory, so this pointer remains usable
  // after the Add.
  TABSIndexDef* def = copy.get();
  IndexDefs.Add(std::move(copy));
  DefinitionsChanged();
  try {
    CreateIndexStorage(SessionID, *def);
  } catch (...) {
    // Takes the definition out again, so that no index without storage stays listed.
    IndexDefs.Delete(IndexDefs.IndexOfObjectID(def->ObjectID));
    throw;
  }
  return def->ObjectID;
}

void TABSBaseIndexManager::DeleteIndex(Cardinal SessionID, Integer IndexID) {
  // An unknown ID throws 20018 here, before anything has changed. The definition must still exist
  // at this point, because GetIndex may need it to open the index that is to be dropped.
  GetIndex(IndexID).DropIndex(SessionID);
  CloseIndex(IndexID);
  Integer no = IndexDefs.IndexOfObjectID(IndexID);
  if (no >= 0) IndexDefs.Delete(no);
  DefinitionsChanged();
}

void TABSBaseIndexManager::EmptyAllIndexes(Cardinal SessionID) {
  for (Integer i = 0; i < IndexDefs.GetCount(); ++i) {
    const Integer id = IndexDefs.GetItem(i)->ObjectID;
    GetIndex(id).EmptyIndex(SessionID);
    // Closing after the emptying makes the next use open the index afresh from the manager's
    // definition.
    CloseIndex(id);
  }
}

void TABSBaseIndexManager::InsertRecordKeys(Cardinal SessionID, const Byte* Record, const TABSRecordID& ID) {
  for (Integer i = 0; i < IndexDefs.GetCount(); ++i) {
    TABSIndexDef* def = IndexDefs.GetItem(i);
    // A temporary index is rebuilt on its next use after any change.
    if (def->Temporary) continue;
    TABSIndex& index = GetIndex(def->ObjectID);
    index.InsertKey(SessionID, Record, ID);
    // Reserved has two uses: for a stored index it goes up with each key change, for a temporary
    // one it holds the table's change counter as of the last build.
    ++def->Reserved;
    // An insert can give the tree a new root. Without this copy, an index opened later from the
    // definition would start at the old page.
    def->RootPageNo = index.GetDef().RootPageNo;
  }
}

void TABSBaseIndexManager::UpdateRecordKeys(Cardinal SessionID, const Byte* OldRecord, const Byte* NewRecord,
                                            const TABSRecordID& ID) {
  for (Integer i = 0; i < IndexDefs.GetCount(); ++i) {
    TABSIndexDef* def = IndexDefs.GetItem(i);
    if (def->Temporary) continue;
    GetIndex(def->ObjectID).UpdateKey(SessionID, OldRecord, NewRecord, ID);
    ++def->Reserved;
  }
}

void TABSBaseIndexManager::DeleteRecordKeys(Cardinal SessionID, const Byte* Record, const TABSRecordID& ID) {
  for (Integer i = 0; i < IndexDefs.GetCount(); ++i) {
    TABSIndexDef* def = IndexDefs.GetItem(i);
    if (def->Temporary) continue;
    GetIndex(def->ObjectID).DeleteKey(SessionID, Record, ID);
    ++def->Reserved;
  }
}

void TABSBaseIndexManager::RefreshTemporaryIndexes(Cardinal SessionID) {
  // A rebuild that leads back into this method returns at once instead of starting another
  // rebuild.
  if (FRefreshing != 0) return;
  FRefreshing = 1;
  // Clears the flag on every way out, including an exception from a rebuild, which would otherwise
  // block all later refreshes.
  struct Reset {
    Byte& f;
    ~Reset() { f = 0; }
  } reset{FRefreshing};
  const Integer counter = FTableData->GetChangeCounter();
  for (Integer i = 0; i < IndexDefs.GetCount(); ++i) {
    TABSIndexDef* def = IndexDefs.GetItem(i);
    // With Reserved at 12, the index is kept while the change counter is 12 and rebuilt once it is
    // 13; FTemporaryStale forces a rebuild even when they agree.
    if (!def->Temporary || (def->Reserved == counter && !FTemporaryStale)) continue;
    TABSIndex& index = GetIndex(def->ObjectID);
    index.RebuildIndex(SessionID);
    def->RootPageNo = index.GetDef().RootPageNo;
    def->Reserved = counter;
  }
  // Reached only when all rebuilds succeeded; after an exception the flag keeps its value and the
  // next call tries again.
  FTemporaryStale = false;
}

Integer TABSBaseIndexManager::FindIndexForFields(const TStrings& Fields, const TStrings& Directions,
                                                 const TStrings& CaseFlags, Integer Owner) const {
  return IndexDefs.FindIndexByFields(&Fields, &Directions, &CaseFlags, Owner,
                                     &FTableData->GetFieldManager().FieldDefs);
}

Integer TABSBaseIndexManager::FindOrCreateTemporaryIndex(Cardinal SessionID, Integer Owner, const TStrings& Fields,
                                                         const TStrings& Directions, const TStrings& CaseFlags) {
  Integer id = FindIndexForFields(Fields, Directions, CaseFlags, Owner);
  if (id != -1) return id;
  return CreateTemporaryIndex(SessionID, Owner, Fields, Directions, CaseFlags);
}

Integer TABSBaseIndexManager::CreateTemporaryIndex(Cardinal SessionID, Integer Owner, const TStrings& Fields,
                                                   const TStrings& Directions, const TStrings& CaseFlags) {
  TABSIndexDef def;
  // Draws names until one is not yet used by another index of this table.
  do {
    def.Name = MakeTemporaryName("TEMPORARY_INDEX_");
  } while (IndexDefs.GetIndexDefByName(def.Name) != nullptr);
  def.Temporary = true;
  def.Primary = false;
  def.Unique = false;
  def.Flags = 0;
  def.SetColumns(Fields, Directions, CaseFlags);
  def.Owner = Owner;
  // Marks the new index as current, so a refresh leaves it alone until the table changes or
  // FTemporaryStale is set.
  def.Reserved = FTableData->GetChangeCounter();
  return CreateIndex(SessionID, def);
}

void TABSBaseIndexManager::RenameIndexColumns(const AnsiString& OldName, const AnsiString& NewName) {
  // Names are compared in upper case, so "Name" also matches a column stored as "NAME"; the new
  // name is stored exactly as given.
  const AnsiString old = AnsiUpperCase(OldName);
  for (Integer i = 0; i < IndexDefs.GetCount(); ++i) {
    TABSIndexDef* def = IndexDefs.GetItem(i);
    for (Integer c = 0; c < def->GetColumnCount(); ++c)
      if (AnsiUpperCase(def->GetColumn(c).FieldName) == old) def->GetColumn(c).FieldName = NewName;
  }
  // Open indexes hold copies of the definitions: reopen them on next use.
  FIndexes.clear();
  DefinitionsChanged();
}

// Splits at semicolons, strips spaces from both ends of each item and drops empty items: "A; B;;C"
// gives A, B and C. Earlier contents of List are lost.
void SplitFieldList(const AnsiString& Text, TStrings& List) {
  List.Clear();
  size_t start = 0;
  // The last item ends at the text's size, which sets start to size + 1 and ends the loop. An
  // empty text or a trailing semicolon costs one more pass, whose empty item is dropped.
  while (start <= Text.size()) {
    size_t end = Text.find(';', start);
    if (end == AnsiString::npos) end = Text.size();
    AnsiString item = Text.substr(start, end - start);
    while (!item.empty() && item.front() == ' ') item.erase(item.begin());
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (!item.empty()) List.Add(item);
    start = end + 1;
  }
}
