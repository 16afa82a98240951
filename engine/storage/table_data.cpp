#include "engine/storage/table_data.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_session.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/compression/compressed_blob_stream.h"
#include "engine/foundation/exact_cast.h"
#include "engine/foundation/record_buffer.h"
#include "engine/storage/constraint_manager.h"
#include "engine/storage/database_data.h"
#include "engine/storage/field_manager.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/record_bitmap.h"
#include "engine/storage/record_key.h"
#include "engine/storage/record_manager.h"

bool TABSTableData::AllowTablesWithoutFields = false;

namespace {

bool IsLowerBound(Byte Op) { return Op == scoGreater || Op == scoGreaterOrEqual; }
bool IsUpperBound(Byte Op) { return Op == scoLess || Op == scoLessOrEqual; }
bool IsStrict(Byte Op) { return Op == scoLess || Op == scoGreater; }

// Whether a key comparison result (record key against condition key)
// satisfies the operator.
bool OperatorHolds(Byte Op, Integer Cmp) {
  switch (Op) {
    case scoEqual: return Cmp == 0;
    case scoLess: return Cmp < 0;
    case scoGreater: return Cmp > 0;
    case scoLessOrEqual: return Cmp <= 0;
    case scoGreaterOrEqual: return Cmp >= 0;
    default: return true;
  }
}

enum class TRelation { Both, DropNew, ReplaceKept, Contradiction };

// How a new index condition C relates to a kept one K on the same index.
TRelation Relate(const TABSIndex& Index, const TABSScanSearchCondition& C, const TABSScanSearchCondition& K) {
  const Integer kc = C.KeyFieldCount, kk = K.KeyFieldCount;
  const Integer cmp = Index.CompareRecordKeys(C.GetKeyBuffer(), K.GetKeyBuffer(), std::min(kc, kk));
  const Byte oc = C.Operator, ok = K.Operator;
  if (oc == scoEqual && ok == scoEqual) {
    if (cmp != 0) return TRelation::Contradiction;
    return kc > kk ? TRelation::ReplaceKept : TRelation::DropNew;
  }
  if (oc == scoEqual || ok == scoEqual) {
    const bool newIsEq = oc == scoEqual;
    const TABSScanSearchCondition& e = newIsEq ? C : K;
    const TABSScanSearchCondition& b = newIsEq ? K : C;
    const Integer cmpEB = newIsEq ? cmp : -cmp;
    // A strict bound over more columns than "=" fixes cannot be judged.
    if (IsStrict(b.Operator) && e.KeyFieldCount < b.KeyFieldCount) return TRelation::Both;
    bool implied, contradicts;
    if (e.KeyFieldCount >= b.KeyFieldCount) {
      implied = OperatorHolds(b.Operator, cmpEB);
      contradicts = !implied;
    } else if (IsUpperBound(b.Operator)) {
      implied = cmpEB < 0;
      contradicts = cmpEB > 0;
    } else {
      implied = cmpEB > 0;
      contradicts = cmpEB < 0;
    }
    if (contradicts) return TRelation::Contradiction;
    if (!implied) return TRelation::Both;
    return newIsEq ? TRelation::ReplaceKept : TRelation::DropNew;
  }
  if (kc != kk) return TRelation::Both;
  const bool cLower = IsLowerBound(oc), kLower = IsLowerBound(ok);
  if (cLower == kLower) {
    // Two bounds on one side: the tighter one stays.
    const Integer tighter = cLower ? cmp : -cmp;  // > 0: the new one is tighter
    if (tighter > 0) return TRelation::ReplaceKept;
    if (tighter < 0) return TRelation::DropNew;
    return IsStrict(oc) && !IsStrict(ok) ? TRelation::ReplaceKept : TRelation::DropNew;
  }
  const Integer cmpLU = cLower ? cmp : -cmp;  // lower bound against upper bound
  if (cmpLU > 0 || (cmpLU == 0 && (IsStrict(oc) || IsStrict(ok)))) return TRelation::Contradiction;
  return TRelation::Both;
}

}  // namespace

Cardinal CursorSessionID(const TABSCursor* Cursor) {
  if (Cursor == nullptr || Cursor->Session == nullptr) return SystemSessionID;
  return static_cast<Cardinal>(Cursor->Session->SessionID);
}

struct TABSTableData::TScan {
  TABSCursor* Cursor;
  Cardinal SessionID;
  TABSScanSearchConditionArray* Conditions;
  Integer First;
  Integer Second;
  TABSRecordBitmap* Bitmap;
  // The conditions' nodes as record tests (an empty one where a node has
  // no such form), made once the walk reads a second record: a lookup that
  // reads one goes without.
  std::vector<TABSRecordTest> Tests;
  bool Tested = false;
  Integer Read = 0;

  // Whether the record in the cursor's buffer passes.
  bool Passes(TABSTableData& Table) {
    if (!Tested && ++Read > 1) MakeTests();
    return Table.RecordPassesConditions(Cursor, *Conditions, First, Second, Tested ? &Tests : nullptr);
  }
  void MakeTests() {
    Tested = true;
    Tests.resize(static_cast<size_t>(Conditions->GetCount()));
    for (Integer i = 0; i < Conditions->GetCount(); ++i) {
      TABSConditionNode* node = Conditions->Item(i)->Node;
      TABSRecordTest& t = Tests[static_cast<size_t>(i)];
      t.Clear();
      if (node != nullptr && !node->AddRecordTest(t)) t.Clear();
    }
  }
};

// A scan's conditions as collected, optimised and chosen from, with what
// they were made of: the steps of one walk take them as they are instead
// of linking every condition again for every record found.
class TABSTableData::TScanPlan final : public TABSScanPlanBase {
 public:
  TScanPlan(const TABSTableData& Table, const TABSCursor& Cursor)
      : FTable(&Table),
        FFilter(Cursor.GetFilterExpression()),
        FExternal(Cursor.ExternalFilterExpression),
        FIndexID(Cursor.CurrentIndexID),
        FChangeCounter(Table.GetChangeCounter()),
        FIndexCount(IndexCountOf(Table)),
        FDefinitions(DefinitionsStampOf(Table)),
        FSessionID(CursorSessionID(&Cursor)),
        FRecordSize(Cursor.RecordBufferSize),
        FStartCount(Cursor.StartKeyFieldCount),
        FEndCount(Cursor.EndKeyFieldCount),
        FStartExclusive(Cursor.StartExclusive),
        FEndExclusive(Cursor.EndExclusive),
        FHasStart(Cursor.StartKeyBuffer != nullptr),
        FHasEnd(Cursor.EndKeyBuffer != nullptr) {
    const size_t size = static_cast<size_t>(Cursor.RecordBufferSize);
    if (Cursor.StartKeyBuffer != nullptr) FStartKey.assign(Cursor.StartKeyBuffer, Cursor.StartKeyBuffer + size);
    if (Cursor.EndKeyBuffer != nullptr) FEndKey.assign(Cursor.EndKeyBuffer, Cursor.EndKeyBuffer + size);
  }
  // Asked at every step of a walk: compared in place, nothing made.
  bool Matches(const TABSTableData& Table, const TABSCursor& Cursor) const {
    return (Stable || FChangeCounter == Table.GetChangeCounter()) && SameRestrictions(Table, Cursor);
  }
  // Whether a walk from the start may take the plan again, its keys made
  // anew from its nodes' values: a plan whose choice no data or value
  // decided, over the same nodes of the same conditions (Nodes is scratch).
  bool MayRunAgain(const TABSTableData& Table, const TABSCursor& Cursor,
                   std::vector<TABSConditionNode*>& Nodes) const {
    if (!Stable || !SameRestrictions(Table, Cursor)) return false;
    NodesOf(Cursor, Nodes);
    return Nodes == FNodes;
  }
  static void NodesOf(const TABSCursor& Cursor, std::vector<TABSConditionNode*>& Nodes) {
    Nodes.clear();
    thread_local std::vector<TABSConditionNode*> more;
    if (Cursor.GetFilterExpression() != nullptr) Cursor.GetFilterExpression()->GetConditionNodes(Nodes);
    if (Cursor.ExternalFilterExpression != nullptr) {
      Cursor.ExternalFilterExpression->GetConditionNodes(more);
      Nodes.insert(Nodes.end(), more.begin(), more.end());
    }
  }
  void Refreshed(const TABSTableData& Table) { FChangeCounter = Table.GetChangeCounter(); }
  // Notes, once the plan is made, whether it holds whatever the data and
  // the nodes' values: no condition absorbed another or contradicted it (a
  // matter of values), and the index chosen by its kind alone.
  void NoteWhetherStable(const TABSCursor& Cursor, bool ChoiceByKind) {
    Stable = false;
    if (NoRecords || !ChoiceByKind || First < 0) return;
    std::vector<Integer> indexes;
    for (Integer i = 0; i < Conditions.GetCount(); ++i) {
      const TABSScanSearchCondition* c = Conditions.Item(i);
      if (c->Node != nullptr) continue;
      if (std::find(indexes.begin(), indexes.end(), c->IndexID) != indexes.end()) return;
      indexes.push_back(c->IndexID);
    }
    if (static_cast<Integer>(indexes.size()) != FIndexConditions) return;
    NodesOf(Cursor, FNodes);
    Stable = true;
  }
  // Index conditions as linked, before any was absorbed.
  void NoteLinked() {
    FIndexConditions = 0;
    for (Integer i = 0; i < Conditions.GetCount(); ++i) FIndexConditions += Conditions.Item(i)->Node == nullptr;
  }

  TABSScanSearchConditionArray Conditions;
  Integer First = -1;
  Integer Second = -1;
  bool NoRecords = false;
  bool Stable = false;
  // The field of the one-column unique key chosen, once asked (-2: not yet).
  Integer KeyField = -2;
  // Records the walk in the cursor's order has stepped over since it
  // started, and whether going over the table in stored order instead was
  // tried (it fails on equal keys, or where the cursor's record no longer
  // passes).
  Int64 Walked = 0;
  bool StoredOrderTried = false;

 private:
  bool SameRestrictions(const TABSTableData& Table, const TABSCursor& Cursor) const {
    const size_t size = static_cast<size_t>(Cursor.RecordBufferSize);
    auto sameKey = [size](bool Had, const std::vector<Byte>& Kept, const Byte* Key) {
      if (Key == nullptr || !Had) return Key == nullptr && !Had;
      return Kept.size() == size && (size == 0 || std::memcmp(Kept.data(), Key, size) == 0);
    };
    return FTable == &Table && FFilter == Cursor.GetFilterExpression() &&
           FExternal == Cursor.ExternalFilterExpression && FIndexID == Cursor.CurrentIndexID &&
           FIndexCount == IndexCountOf(Table) && FDefinitions == DefinitionsStampOf(Table) &&
           FSessionID == CursorSessionID(&Cursor) && FRecordSize == Cursor.RecordBufferSize &&
           FStartCount == Cursor.StartKeyFieldCount && FEndCount == Cursor.EndKeyFieldCount &&
           FStartExclusive == Cursor.StartExclusive && FEndExclusive == Cursor.EndExclusive &&
           sameKey(FHasStart, FStartKey, Cursor.StartKeyBuffer) && sameKey(FHasEnd, FEndKey, Cursor.EndKeyBuffer);
  }

  static Integer IndexCountOf(const TABSTableData& Table) {
    return Table.IndexManager ? Table.IndexManager->IndexDefs.GetCount() : 0;
  }
  // Unique to the indexes (and fields) as they are now, also against a
  // table data made anew where an old one was: a plan kept while its
  // cursor was closed meets no other table's indexes by chance.
  static std::uint64_t DefinitionsStampOf(const TABSTableData& Table) {
    return Table.IndexManager ? Table.IndexManager->GetDefinitionsStamp() : 0;
  }

  const TABSTableData* FTable;
  const TABSCondition* FFilter;
  const TABSCondition* FExternal;
  Integer FIndexID;
  Integer FChangeCounter;
  Integer FIndexCount;
  std::uint64_t FDefinitions;
  Cardinal FSessionID;
  Integer FRecordSize;
  Integer FStartCount;
  Integer FEndCount;
  Byte FStartExclusive;
  Byte FEndExclusive;
  bool FHasStart;
  bool FHasEnd;
  std::vector<Byte> FStartKey;
  std::vector<Byte> FEndKey;
  Integer FIndexConditions = 0;
  std::vector<TABSConditionNode*> FNodes;
};

TABSTableData::TScanPlan* TABSTableData::CurrentPlan(TABSCursor* Cursor) {
  auto* plan = ExactCast<TScanPlan>(Cursor->ScanPlan.get());
  return plan != nullptr && plan->KeysCurrent && plan->Matches(*this, *Cursor) ? plan : nullptr;
}

TABSTableData::TABSTableData(TABSDatabaseData* Database) : FDatabase(Database) {}

TABSTableData::~TABSTableData() {
  // The index objects use the field layout; they go first.
  IndexManager.reset();
  ConstraintManager.reset();
  FieldManager.reset();
  RecordManager.reset();
}

void TABSTableData::Lock() { FDatabase->Lock(); }
void TABSTableData::Unlock() { FDatabase->Unlock(); }

TABSBaseFieldManager& TABSTableData::GetFieldManager() const {
  if (!FieldManager) throw EABSException(10015, "Nil pointer occured");
  return *FieldManager;
}
TABSBaseIndexManager& TABSTableData::GetIndexManager() const {
  if (!IndexManager) throw EABSException(10015, "Nil pointer occured");
  return *IndexManager;
}
TABSBaseConstraintManager& TABSTableData::GetConstraintManager() const {
  if (!ConstraintManager) throw EABSException(10015, "Nil pointer occured");
  return *ConstraintManager;
}
TABSBaseRecordManager& TABSTableData::GetRecordManager() const {
  if (!RecordManager) throw EABSException(10015, "Nil pointer occured");
  return *RecordManager;
}

Integer TABSTableData::GetChangeCounter() const { return RecordManager ? RecordManager->GetChangeCounter() : 0; }

Integer TABSTableData::GetPageSize() const { return PageManager != nullptr ? PageManager->PageSize : 0; }

void TABSTableData::AssignObjectIDs(TABSMetaObjectDefs& Defs) {
  for (Integer i = 0; i < Defs.GetCount(); ++i) Defs.GetItem(i)->ObjectID = FDatabase->GetNextObjectID();
}

void TABSTableData::InitFieldManager(const TABSFieldDefs& FieldDefs) {
  if (!FieldManager) FieldManager = std::make_unique<TABSBaseFieldManager>(this);
  FieldManager->SetFieldDefs(FieldDefs);
  AssignObjectIDs(FieldManager->FieldDefs);
  for (Integer i = 0; i < FieldManager->FieldDefs.GetCount(); ++i) FieldManager->FieldDefs.GetFieldDef(i)->BaseFieldNo = i;
  // Keys laid out by the old fields are no longer the table's.
  if (IndexManager) IndexManager->DefinitionsChanged();
}

void TABSTableData::InitIndexManager(const TABSIndexDefs& IndexDefs) {
  if (!IndexManager) IndexManager = std::make_unique<TABSBaseIndexManager>(this, PageManager);
  IndexManager->PageManager = PageManager;
  IndexManager->SetIndexDefs(IndexDefs);
  AssignObjectIDs(IndexManager->IndexDefs);
}

void TABSTableData::InitConstraintManager(const TABSConstraintDefs& ConstraintDefs) {
  for (Integer i = 0; i < ConstraintDefs.GetCount(); ++i) {
    Byte type = ConstraintDefs.GetConstraintDef(i)->ConstraintType;
    if (type != ctPrimary && type != ctUnique && type != ctNotNull && type != ctCheck)
      throw EABSException(30058, "Not implemented yet");
  }
  if (!ConstraintManager) ConstraintManager = std::make_unique<TABSBaseConstraintManager>(this);
  TABSConstraintDefs& defs = ConstraintManager->ConstraintDefs;
  // Copied one by one: unnamed constraints (named below) share the empty
  // name, which a collection copy would refuse as a duplicate.
  defs.Clear();
  for (Integer i = 0; i < ConstraintDefs.GetCount(); ++i) {
    const TABSConstraintDef& source = *ConstraintDefs.GetConstraintDef(i);
    TABSConstraintDef* copy = nullptr;
    switch (source.ConstraintType) {
      case ctPrimary: copy = defs.AddPrimary(); break;
      case ctUnique: copy = defs.AddUnique(); break;
      case ctNotNull: copy = defs.AddNotNull(); break;
      default: copy = defs.AddCheck(); break;
    }
    copy->Assign(source);
  }
  AssignObjectIDs(defs);
  for (Integer i = 0; i < defs.GetCount(); ++i) {
    TABSConstraintDef& c = *defs.GetConstraintDef(i);
    c.PairNames[0] = TableName.size() > 255 ? TableName.substr(0, 255) : TableName;
  }
  ConstraintManager->ResolveAllConstraints();
  ConstraintManager->GenerateConstraintNames();
}

Integer TABSTableData::CheckFieldsAndGetRecordSize() const {
  const TABSFieldDefs& defs = GetFieldManager().FieldDefs;
  if (defs.GetCount() == 0 && !AllowTablesWithoutFields)
    throw EABSException(10131, "Error creating table - no fields were specified");
  return defs.GetRecordBufferSize();
}

void TABSTableData::InitCursorRecordLayout(TABSCursor* Cursor) {
  const TABSFieldDefs& defs = GetFieldManager().FieldDefs;
  Cursor->FirstFieldOffset = defs.GetCount() == 0 ? 0 : defs.GetNullBitmapSize();
  Cursor->RecordBufferSize = CheckFieldsAndGetRecordSize();
}

void TABSTableData::Commit(Integer SessionID, bool InTransaction) {
  if (!InTransaction && PageManager != nullptr) PageManager->Commit(static_cast<Cardinal>(SessionID));
}

void TABSTableData::Rollback(Integer SessionID, bool InTransaction) {
  if (InTransaction) return;
  if (PageManager != nullptr) PageManager->Rollback(static_cast<Cardinal>(SessionID));
  ForgetChangeStamps();
}

void TABSTableData::ForgetChangeStamps() {
  TABSTableLock lock(*this);
  for (TABSCursor* cursor : Cursors) {
    cursor->IndexPositionCache.Clear();
    if (cursor->RecordBitmap) cursor->RecordBitmap->Invalidate();
  }
  if (IndexManager) IndexManager->InvalidateTemporaryIndexes();
}

void TABSTableData::CommitIfNotInTransaction(TABSCursor* Cursor) {
  // Inside a transaction a table commits nothing: each change of a load
  // would only take the table's lock again.
  if (Cursor != nullptr && Cursor->Session != nullptr && Cursor->Session->InTransaction != 0) return;
  Commit(static_cast<Integer>(CursorSessionID(Cursor)), false);
}

void TABSTableData::DeleteTable(TABSCursor*, bool Force) {
  if (!Force && !Cursors.empty())
    throw EABSException(20017, "Cannot delete table '%s'. Table is open by another dataset", {TableName});
}

void TABSTableData::EmptyTable(TABSCursor* Cursor) {
  GetFieldManager().ResetAutoincCounters();
  GetIndexManager().EmptyAllIndexes(CursorSessionID(Cursor));
}

void TABSTableData::RenameTable(const AnsiString& NewName, bool Force) {
  if (!Force && !Cursors.empty())
    throw EABSException(10150, "Cannot rename table '%s'. Table is open by another dataset", {TableName});
  TableName = NewName;
}

void TABSTableData::ConnectCursor(TABSCursor* Cursor) {
  TABSTableLock lock(*this);
  Cursors.push_back(Cursor);
}

void TABSTableData::DisconnectCursor(TABSCursor* Cursor) {
  TABSTableLock lock(*this);
  Cursors.erase(std::remove(Cursors.begin(), Cursors.end(), Cursor), Cursors.end());
}

void TABSTableData::RenameField(const AnsiString& OldName, const AnsiString& NewName) {
  TABSTableLock lock(*this);
  TABSFieldDefs& defs = GetFieldManager().FieldDefs;
  TABSFieldDef* f = defs.GetFieldDefByName(OldName);
  if (f == nullptr) throw EABSException(30343, "Field '%s' not found", {OldName});
  if (defs.GetFieldDefByName(NewName) != nullptr)
    throw EABSException(30344, "Cannot rename field '%s'. Field '%s' already exists", {OldName, NewName});
  f->Name = NewName.size() > 255 ? NewName.substr(0, 255) : NewName;
  GetIndexManager().RenameIndexColumns(OldName, f->Name);
}

Integer TABSTableData::CreateIndex(const TABSIndexDef& IndexDef, TABSCursor* Cursor) {
  TABSTableLock lock(*this);
  TABSCursorPosition saved;
  if (Cursor != nullptr) saved = Cursor->SavePosition();
  Integer id = GetIndexManager().CreateIndex(CursorSessionID(Cursor), IndexDef);
  if (!IndexDef.Temporary && (Cursor == nullptr || Cursor->NoConstraints == 0))
    GetConstraintManager().AddIndexConstraint(*GetIndexManager().IndexDefByID(id));
  if (Cursor != nullptr) Cursor->RestorePosition(saved);
  return id;
}

void TABSTableData::DeleteIndex(Integer IndexID, TABSCursor* Cursor) {
  TABSTableLock lock(*this);
  const TABSIndexDef* def = GetIndexManager().IndexDefByID(IndexID);
  if (def != nullptr && !def->Temporary && (Cursor == nullptr || Cursor->NoConstraints == 0))
    GetConstraintManager().DropIndexConstraint(IndexID);
  GetIndexManager().DeleteIndex(CursorSessionID(Cursor), IndexID);
}

void TABSTableData::DeleteAllIndexes(TABSCursor* Cursor) {
  TABSTableLock lock(*this);
  while (GetIndexManager().IndexDefs.GetCount() > 0)
    DeleteIndex(GetIndexManager().IndexDefs.GetItem(0)->ObjectID, Cursor);
}

AnsiString TABSTableData::GetIndexNameForFields(TABSCursor* Cursor, const TStrings& Fields,
                                                const TStrings& Directions, const TStrings& CaseFlags) {
  TABSTableLock lock(*this);
  TABSCursorPosition saved;
  if (Cursor != nullptr) saved = Cursor->SavePosition();
  const Cardinal session = CursorSessionID(Cursor);
  Integer id = GetIndexManager().FindOrCreateTemporaryIndex(session, static_cast<Integer>(session), Fields,
                                                            Directions, CaseFlags);
  const TABSIndexDef* def = GetIndexManager().IndexDefByID(id);
  if (def == nullptr) throw EABSException(10324, "Cannot find index by ID = %d", {id});
  AnsiString name = def->Name;
  // Changes another session's transaction holds under this cursor's
  // session ID are not this read's to commit.
  if (Cursor == nullptr || Cursor->Session == nullptr || !GetDatabase().SharedTransactionHoldsChanges(*Cursor->Session))
    CommitIfNotInTransaction(Cursor);
  if (Cursor != nullptr) Cursor->RestorePosition(saved);
  return name;
}

void TABSTableData::DiscardRecordBlobs(Byte* Record) {
  if (!GetFieldManager().HasBlobFields()) return;
  const TABSFieldDefs& defs = GetFieldManager().FieldDefs;
  for (Integer i = 0; i < defs.GetCount(); ++i)
    if (IsBlobBaseType(defs.GetFieldDef(i)->BaseType)) FreeBlobData(Record, i);
}

TABSBLOBDescriptor TABSTableData::NewBlobDescriptor(Integer FieldNo, Integer ErrorCode) const {
  const TABSFieldDef& f = *GetFieldManager().FieldDefs.GetFieldDef(FieldNo);
  if (f.BLOBBlockSize == 0) throw EABSException(ErrorCode, "Stream block size = 0 is not allowed");
  TABSBLOBDescriptor descriptor;
  descriptor.CompressionAlgorithm = f.BLOBCompressionAlgorithm;
  descriptor.CompressionMode = f.BLOBCompressionMode;
  descriptor.BlockSize = f.BLOBBlockSize;
  return descriptor;
}

bool TABSTableData::ReadRecord(const TABSRecordID& ID, Byte* Buffer) {
  TABSNavigationState st;
  st.Mode = grmCurrent;
  st.RecordID = ID;
  st.AtBeginning = st.AtEnd = false;
  return GetRecordManager().GetRecord(st, Buffer) == grOK;
}

const Byte* TABSTableData::StoredOrRead(const TABSRecordID& ID, const Byte* Stored, std::vector<Byte>& Scratch) {
  if (Stored != nullptr) return Stored;
  Scratch.resize(static_cast<size_t>(std::max(1, GetFieldManager().FieldDefs.GetRecordBufferSize())));
  return ReadRecord(ID, Scratch.data()) ? Scratch.data() : nullptr;
}

bool TABSTableData::IsDuplicateKey(Cardinal SessionID, Integer IndexID, const Byte* Record, bool Insert,
                                   const Byte* OldRecord, const TABSRecordID& RecordID) {
  TABSIndex& index = GetIndexManager().GetIndex(IndexID);
  // A table without records has no duplicates. Its count is asked only where
  // it can change the answer (the index finds the key, or has no tree to
  // ask): a load checks each row, and the index tells most of them apart
  // without it.
  if (index.GetDef().RootPageNo == -1 && GetRecordCount() == 0) return false;
  const bool unique = Insert || OldRecord == nullptr ? index.IsUniqueForInsert(SessionID, Record)
                                                     : index.IsUniqueForUpdate(SessionID, OldRecord, Record, RecordID);
  return !unique && GetRecordCount() != 0;
}

bool TABSTableData::CheckConstraints(TABSCursor* Cursor, bool Insert, bool RaiseErrors, const Byte* Stored) {
  TABSTableLock lock(*this);
  // Kept between calls under the lock: a change checks without allocating.
  if (!Insert) Stored = StoredOrRead(Cursor->CurrentRecordID, Stored, FOldRecord);
  return GetConstraintManager().CheckConstraints(CursorSessionID(Cursor), Cursor->CurrentRecord, RaiseErrors,
                                                 Cursor->CurrentRecordID, Insert, Insert ? nullptr : Stored);
}

// --- Scan conditions -------------------------------------------------------

void TABSTableData::CollectScanConditions(TABSCursor* Cursor, TABSScanSearchConditionArray& Conditions,
                                          const TABSScanSearchConditionArray* Extra,
                                          const TABSScanSearchCondition* KeyCondition) {
  if (KeyCondition != nullptr) {
    if (KeyCondition->IndexID == -1)
      throw EABSException(20258,
                          "No active index is set for Key search. Set Table.IndexName to the index on search fields.");
    Conditions.Add(*KeyCondition);
  }
  if (Extra != nullptr)
    for (Integer i = 0; i < Extra->GetCount(); ++i) Conditions.Add(*Extra->Item(i));
  std::vector<TABSConditionNode*> nodes;
  if (Cursor->GetFilterExpression() != nullptr) Cursor->GetFilterExpression()->GetConditionNodes(nodes);
  if (Cursor->ExternalFilterExpression != nullptr) Cursor->ExternalFilterExpression->GetConditionNodes(nodes);
  for (TABSConditionNode* n : nodes) Conditions.AddNodeCondition(n);
  if (Cursor->IsRangeSet()) {
    auto addRange = [&](Byte* Key, Byte Op, Integer FieldCount) {
      TABSScanSearchCondition c;
      c.Operator = Op;
      c.KeyFieldCount = FieldCount;
      c.IndexID = Cursor->CurrentIndexID;
      c.SetKey(Key, Cursor->RecordBufferSize);
      Conditions.Add(c);
    };
    if (Cursor->StartKeyBuffer != nullptr)
      addRange(Cursor->StartKeyBuffer, Cursor->StartExclusive ? scoGreater : scoGreaterOrEqual,
               Cursor->StartKeyFieldCount);
    if (Cursor->EndKeyBuffer != nullptr)
      addRange(Cursor->EndKeyBuffer, Cursor->EndExclusive ? scoLess : scoLessOrEqual, Cursor->EndKeyFieldCount);
  }
  // Usable WHERE terms become index conditions.
  Conditions.LinkConditions(GetIndexManager().IndexDefs, GetFieldManager().FieldDefs,
                            static_cast<Integer>(CursorSessionID(Cursor)));
}

void TABSTableData::OptimizeScanConditions(TABSScanSearchConditionArray& Conditions, bool& NoRecords) {
  NoRecords = false;
  std::vector<Integer> ids;
  for (Integer i = 0; i < Conditions.GetCount(); ++i) {
    const TABSScanSearchCondition* c = Conditions.Item(i);
    if (c->Node == nullptr && std::find(ids.begin(), ids.end(), c->IndexID) == ids.end()) ids.push_back(c->IndexID);
  }
  // The conditions that stay, by position: moved into place, not copied.
  std::vector<Integer> order;
  for (Integer id : ids) {
    TABSIndex& index = GetIndexManager().GetIndex(id);
    std::vector<Integer> kept;
    for (Integer i = 0; i < Conditions.GetCount(); ++i) {
      const TABSScanSearchCondition* c = Conditions.Item(i);
      if (c->Node != nullptr || c->IndexID != id) continue;
      bool absorbed = false;
      for (size_t j = 0; j < kept.size() && !absorbed; ++j) {
        switch (Relate(index, *c, *Conditions.Item(kept[j]))) {
          case TRelation::Contradiction:
            NoRecords = true;
            return;
          case TRelation::DropNew:
            absorbed = true;
            break;
          case TRelation::ReplaceKept:
            kept[j] = i;
            absorbed = true;
            break;
          case TRelation::Both:
            break;
        }
      }
      if (!absorbed) kept.push_back(i);
    }
    order.insert(order.end(), kept.begin(), kept.end());
  }
  for (Integer i = 0; i < Conditions.GetCount(); ++i)
    if (Conditions.Item(i)->Node != nullptr) order.push_back(i);
  Conditions.KeepInOrder(order);
}

bool TABSTableData::ChooseScanIndex(TABSCursor* Cursor, TABSScanSearchConditionArray& Conditions, Integer& First,
                                    Integer& Second) {
  First = Second = -1;
  std::vector<Integer> indexConditions;
  for (Integer i = 0; i < Conditions.GetCount(); ++i)
    if (Conditions.Item(i)->Node == nullptr) indexConditions.push_back(i);
  if (indexConditions.empty()) return true;
  TABSBaseIndexManager& im = GetIndexManager();
  const TABSFieldDefs& fields = GetFieldManager().FieldDefs;
  auto mark = [&] {
    Conditions.Item(First)->Satisfied = true;
    if (Second >= 0) Conditions.Item(Second)->Satisfied = true;
  };
  // 1. "=" on a one-column unique, primary or autoincrement index.
  for (Integer i : indexConditions) {
    const TABSScanSearchCondition* c = Conditions.Item(i);
    const TABSIndexDef* def = im.IndexDefByID(c->IndexID);
    if (c->Operator != scoEqual || def == nullptr || def->GetColumnCount() != 1) continue;
    const TABSFieldDef* f = fields.GetFieldDefByName(def->GetColumn(0).FieldName);
    if (def->Unique || def->Primary || (f != nullptr && IsAutoIncAdvancedType(f->AdvancedType))) {
      First = i;
      mark();
      return true;
    }
  }
  // 2. The only index condition, on the cursor's own index.
  if (indexConditions.size() == 1 && Conditions.Item(indexConditions[0])->IndexID == Cursor->CurrentIndexID) {
    First = indexConditions[0];
    mark();
    return true;
  }
  // 3. The cheapest key range, unless a full scan is cheaper still.
  const double pageSize = GetPageSize();
  const double storedSize = fields.GetStoredRecordSize();
  const double recordCount = static_cast<double>(GetRecordCount());
  const Cardinal session = CursorSessionID(Cursor);
  double bestCost = std::numeric_limits<double>::max();
  Integer best = -1, bestSecond = -1;
  for (size_t p = 0; p < indexConditions.size(); ++p) {
    const Integer i = indexConditions[p];
    const TABSScanSearchCondition* c = Conditions.Item(i);
    Integer partner = -1;
    for (size_t q = p + 1; q < indexConditions.size() && partner < 0; ++q) {
      const TABSScanSearchCondition* d = Conditions.Item(indexConditions[q]);
      if (d->IndexID == c->IndexID &&
          TABSIndex::GetConditionDirection(c->Operator) * TABSIndex::GetConditionDirection(d->Operator) == -1)
        partner = indexConditions[q];
    }
    TABSIndex& index = im.GetIndex(c->IndexID);
    const TABSScanSearchCondition* low = c;
    const TABSScanSearchCondition* high = c;
    if (partner >= 0) {
      const TABSScanSearchCondition* d = Conditions.Item(partner);
      if (TABSIndex::GetConditionDirection(c->Operator) == -1) high = d; else low = d;
    }
    const double e = static_cast<double>(index.EstimateRange(session, low, high));
    const bool others = Conditions.GetCount() > (partner >= 0 ? 2 : 1) || c->IndexID != Cursor->CurrentIndexID ||
                        Cursor->OnFilterRecord != nullptr;
    double cost;
    if (pageSize > 0)
      cost = e * index.GetEntrySize() / pageSize + (others ? e * storedSize / pageSize : 0);
    else
      cost = e;
    if (cost < recordCount && cost < bestCost) {
      bestCost = cost;
      best = i;
      bestSecond = partner;
    }
  }
  if (best < 0) return false;
  if (pageSize > 0) {
    const double full = Cursor->CurrentIndexID == -1 ? recordCount * storedSize / pageSize : recordCount;
    if (full < bestCost) return false;
  }
  First = best;
  Second = bestSecond;
  mark();
  return false;
}

bool TABSTableData::RecordPassesConditions(TABSCursor* Cursor, const TABSScanSearchConditionArray& Conditions,
                                           Integer First, Integer Second, const std::vector<TABSRecordTest>* Tests) {
  const Byte* record = Cursor->CurrentRecord;
  // The chosen conditions are tested too: a key range over prefix columns
  // may hold more than they say.
  (void)First;
  (void)Second;
  for (Integer i = 0; i < Conditions.GetCount(); ++i) {
    const TABSScanSearchCondition* c = Conditions.Item(i);
    if (Tests != nullptr && !(*Tests)[static_cast<size_t>(i)].IsEmpty()) {
      if (!(*Tests)[static_cast<size_t>(i)].Holds()) return false;
    } else if (c->Node == nullptr) {
      const Integer cmp =
          GetIndexManager().GetIndex(c->IndexID).CompareRecordKeys(record, c->GetKeyBuffer(), c->KeyFieldCount);
      if (!OperatorHolds(c->Operator, cmp)) return false;
    } else if (!c->Node->IsConditionTrue()) {
      // The nodes behind the chosen key range are evaluated too: a range
      // in key order also holds the NULL keys (they sort first, or last on
      // a descending column), for which a comparison is not true.
      return false;
    }
  }
  return !Cursor->OnFilterRecord || Cursor->OnFilterRecord();
}

bool TABSTableData::RecordMeetsRestrictions(TABSCursor* Cursor) {
  // The conditions themselves decide: the index conditions linked from them
  // only narrow a walk, so one record is judged without linking them.
  if (Cursor->GetFilterExpression() != nullptr && !Cursor->GetFilterExpression()->GetConditionValue()) return false;
  if (Cursor->ExternalFilterExpression != nullptr && !Cursor->ExternalFilterExpression->GetConditionValue())
    return false;
  if (Cursor->IsRangeSet()) {
    const TABSIndex& index = GetIndexManager().GetIndex(Cursor->CurrentIndexID);
    const Byte* record = Cursor->CurrentRecord;
    if (Cursor->StartKeyBuffer != nullptr &&
        !OperatorHolds(Cursor->StartExclusive ? scoGreater : scoGreaterOrEqual,
                       index.CompareRecordKeys(record, Cursor->StartKeyBuffer, Cursor->StartKeyFieldCount)))
      return false;
    if (Cursor->EndKeyBuffer != nullptr &&
        !OperatorHolds(Cursor->EndExclusive ? scoLess : scoLessOrEqual,
                       index.CompareRecordKeys(record, Cursor->EndKeyBuffer, Cursor->EndKeyFieldCount)))
      return false;
  }
  return !Cursor->OnFilterRecord || Cursor->OnFilterRecord();
}

bool TABSTableData::EvaluateCandidate(TScan& Scan, const TABSRecordID& ID) {
  if (!ReadRecord(ID, Scan.Cursor->CurrentRecord)) return false;
  return Scan.Passes(*this);
}

bool TABSTableData::PassingInKeyOrder(TScan& Scan, const TABSIndex& Order, std::vector<TABSRecordID>& Result) {
  const TABSRecordKeyComparer& key = Order.GetKey();
  if (key.Columns.empty() || !HasByteOrderedKey(key)) return false;
  const size_t width = static_cast<size_t>(EncodedKeyWidth(key));
  std::vector<Byte> keys;
  std::vector<TABSRecordID> ids;
  // Records stored in key order (keys given as records are added) need no
  // sort: their keys only grow.
  bool ascending = true;
  TABSNavigationState st;
  st.Mode = grmNext;
  st.AtBeginning = true;
  st.AtEnd = false;
  TABSCursor* cursor = Scan.Cursor;
  if (!Scan.Tested) Scan.MakeTests();
  RecordManager->WalkRecords(st, cursor->CurrentRecord, [&](const TABSRecordID& ID) {
    if (!Scan.Passes(*this)) return false;
    const size_t at = keys.size();
    keys.resize(at + width);
    EncodeKey(key, cursor->CurrentRecord, keys.data() + at);
    if (at > 0 && std::memcmp(keys.data() + at - width, keys.data() + at, width) >= 0) ascending = false;
    ids.push_back(ID);
    return false;
  });
  if (!ascending) {
    std::vector<Cardinal> order(ids.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<Cardinal>(i);
    auto keyOf = [&](Cardinal I) { return keys.data() + static_cast<size_t>(I) * width; };
    std::sort(order.begin(), order.end(),
              [&](Cardinal A, Cardinal B) { return std::memcmp(keyOf(A), keyOf(B), width) < 0; });
    for (size_t i = 1; i < order.size(); ++i)
      if (std::memcmp(keyOf(order[i - 1]), keyOf(order[i]), width) == 0) return false;
    std::vector<TABSRecordID> sorted;
    sorted.reserve(ids.size());
    for (Cardinal i : order) sorted.push_back(ids[i]);
    ids = std::move(sorted);
  }
  Result = std::move(ids);
  return true;
}

bool TABSTableData::FindFirstByConditions(TABSCursor* Cursor, bool Forward, bool FromCurrent,
                                          const TABSScanSearchConditionArray* Extra,
                                          const TABSScanSearchCondition* KeyCondition, TABSRecordBitmap* Bitmap,
                                          TABSRecordID& Result, bool* Loaded, Int64 RecordCount) {
  TABSTableLock lock(*this);
  // Set where the record found is the last one read into the buffer.
  bool loaded = false;
  if (Loaded != nullptr) *Loaded = false;
  if (!RecordManager || !IndexManager || Cursor == nullptr || Cursor->CurrentRecord == nullptr)
    throw EABSException(10015, "Nil pointer occured");
  if ((RecordCount < 0 ? GetRecordCount() : RecordCount) == 0) return false;
  const Cardinal session = CursorSessionID(Cursor);
  IndexManager->RefreshTemporaryIndexes(session);
  if (Bitmap != nullptr) {
    Forward = true;
    FromCurrent = false;
  }
  if (FromCurrent && (Forward ? Cursor->Eof : Cursor->Bof)) return false;
  const bool fromStart = !FromCurrent || (Forward ? Cursor->Bof : Cursor->Eof);
  const TABSRecordID currentID = Cursor->CurrentRecordID;
  const size_t recordSize = static_cast<size_t>(Cursor->RecordBufferSize);
  // The current record as it was: the walks position on it, and a failed
  // scan gives it back to the cursor.
  // Kept in the table between finds (a lookup allocates nothing for it); a
  // find started while one runs (a condition that reads this table again)
  // takes its own.
  std::vector<Byte> own;
  const bool nested = FSavedRecordInUse;
  std::vector<Byte>& current = nested ? own : FSavedRecord;
  current.assign(Cursor->CurrentRecord, Cursor->CurrentRecord + recordSize);
  struct TRelease {
    bool& InUse;
    bool Nested;
    ~TRelease() {
      if (!Nested) InUse = false;
    }
  } release{FSavedRecordInUse, nested};
  FSavedRecordInUse = true;
  auto restore = [&] { std::memcpy(Cursor->CurrentRecord, current.data(), recordSize); };

  // A walk of the cursor's own conditions collects them when it starts and
  // goes on with them step by step; anything else collects its own.
  const bool planned = Extra == nullptr && KeyCondition == nullptr && Bitmap == nullptr;
  TScanPlan* plan = planned && !fromStart ? CurrentPlan(Cursor) : nullptr;
  if (planned && fromStart) {
    // A walk run again (a kept statement on new values) takes the plan of
    // the last one where its choice holds whatever the values and the
    // data: only the keys are made again from the nodes.
    thread_local std::vector<TABSConditionNode*> nodes;
    auto* kept = ExactCast<TScanPlan>(Cursor->ScanPlan.get());
    if (kept != nullptr && kept->MayRunAgain(*this, *Cursor, nodes) &&
        kept->Conditions.RelinkKeys(GetIndexManager().IndexDefs, GetFieldManager().FieldDefs,
                                    static_cast<Integer>(session))) {
      kept->Refreshed(*this);
      kept->KeysCurrent = true;
      kept->Walked = 0;
      kept->StoredOrderTried = false;
      plan = kept;
    }
  }
  std::unique_ptr<TScanPlan> made;
  if (plan == nullptr) {
    made = std::make_unique<TScanPlan>(*this, *Cursor);
    CollectScanConditions(Cursor, made->Conditions, Extra, KeyCondition);
    made->NoteLinked();
    OptimizeScanConditions(made->Conditions, made->NoRecords);
    bool byKind = false;
    if (!made->NoRecords) byKind = ChooseScanIndex(Cursor, made->Conditions, made->First, made->Second);
    if (planned) made->NoteWhetherStable(*Cursor, byKind);
    plan = made.get();
    if (planned) Cursor->ScanPlan = std::move(made);
  }
  if (plan->NoRecords) return false;
  TABSScanSearchConditionArray& conditions = plan->Conditions;
  const Integer first = plan->First, second = plan->Second;
  if (first >= conditions.GetCount() || second >= conditions.GetCount())
    throw EABSException(10382, "Invalid condition number = %d, count = %d",
                        {std::max(first, second), conditions.GetCount()});
  TScan scan{Cursor, session, &conditions, first, second, Bitmap, {}, false, 0};

  bool found = false;
  const Integer chosenIndex = first >= 0 ? conditions.Item(first)->IndexID : -1;
  const Integer cursorIndex = Cursor->CurrentIndexID;
  // The passing records of a bitmap over an index, in its order.
  std::vector<TABSRecordID> ordered;

  if (chosenIndex == -1) {
    // 1. The cursor's own order.
    TABSIndex* order = cursorIndex != -1 && Bitmap == nullptr ? &IndexManager->GetIndex(cursorIndex) : nullptr;
    if (Bitmap != nullptr && Bitmap->IsByIndex()) order = &IndexManager->GetIndex(Bitmap->GetIndexID());
    // Each record that passes: in the bitmap, or the one found.
    auto take = [&](const TABSRecordID& ID) {
      if (Bitmap == nullptr) {
        Result = ID;
        found = true;
        loaded = true;
        return true;
      }
      // In the bitmap's order already: the passing records are its ranks.
      if (Bitmap->IsByIndex())
        ordered.push_back(ID);
      else
        Bitmap->Include(RecordIDToRecordNo(ID));
      return false;
    };
    // A bitmap over the index takes every passing record: read in stored
    // order and sorted by key, they cost a read each instead of a step
    // through the index and a record page looked up for each.
    const bool wholeInOrder = order != nullptr && Bitmap != nullptr && PassingInKeyOrder(scan, *order, ordered);
    // A walk that has stepped over many records of the index (from the
    // start with nothing passing among the first of them, or over the steps
    // of a dataset reading on) goes over the records in stored order once,
    // into the cursor's bitmap, which the steps after it then move through
    // (a dataset asks for its first record again after it opens). A step
    // through the index costs a search of the record's page and a read of
    // it: past a sixteenth of the table, one pass over all of them costs
    // less than the steps still to come.
    TABSRecordBitmap* marks = nullptr;
    if (order != nullptr && Bitmap == nullptr && planned && !plan->StoredOrderTried)
      marks = ExactCast<TABSRecordBitmap>(Cursor->RecordBitmap.get());
    const Int64 probe = 64 + GetRecordCount() / 16;
    if (order != nullptr && !wholeInOrder) {
      // The index is walked along its leaves from the place the walk holds,
      // as a key range is: a search from the root only where it starts.
      auto state = order->CreateScanState();
      TABSRecordID id;
      bool firstStep = true;
      while (order->ScanStep(session, firstStep && fromStart, state.get(), id, currentID,
                             fromStart ? nullptr : current.data(), nullptr, nullptr, Forward)) {
        firstStep = false;
        if (EvaluateCandidate(scan, id) && take(id)) break;
        if (marks == nullptr || ++plan->Walked < probe) continue;
        plan->StoredOrderTried = true;
        std::vector<TABSRecordID> passing;
        marks->Prepare(cursorIndex);
        // Going on from the cursor's record, the walk goes on from its
        // place among the passing ones: a record that no longer passes has
        // none.
        Int64 from = -1;
        if (!fromStart) {
          from = -2;
          if (PassingInKeyOrder(scan, *order, passing))
            for (size_t k = 0; k < passing.size() && from < 0; ++k)
              if (passing[k] == currentID) from = static_cast<Int64>(k);
        } else if (!PassingInKeyOrder(scan, *order, passing)) {
          from = -2;
        }
        if (from == -2) {
          // Equal keys: the index's own order it is, from where it stands.
          marks = nullptr;
          continue;
        }
        const Int64 next = fromStart ? (Forward ? 0 : static_cast<Int64>(passing.size()) - 1)
                                     : from + (Forward ? 1 : -1);
        if (next >= 0 && next < static_cast<Int64>(passing.size())) {
          Result = passing[static_cast<size_t>(next)];
          found = true;
        }
        marks->SetOrderedRecords(std::move(passing));
        marks->SetValid();
        break;
      }
    } else if (order == nullptr) {
      TABSNavigationState st;
      st.Mode = Forward ? grmNext : grmPrior;
      st.AtBeginning = fromStart && Forward;
      st.AtEnd = fromStart && !Forward;
      st.RecordID = currentID;
      RecordManager->WalkRecords(st, Cursor->CurrentRecord, [&](const TABSRecordID& ID) {
        return scan.Passes(*this) && take(ID);
      });
    }
  } else {
    TABSIndex& index = IndexManager->GetIndex(chosenIndex);
    const TABSScanSearchCondition* c1 = conditions.Item(first);
    const TABSScanSearchCondition* c2 = second >= 0 ? conditions.Item(second) : nullptr;
    const TABSScanSearchCondition* lower = c1;
    const TABSScanSearchCondition* upper = c1;
    if (c2 != nullptr) {
      if (TABSIndex::GetConditionDirection(c1->Operator) == -1) upper = c2; else lower = c2;
    }
    TABSRecordID id;
    if (chosenIndex == cursorIndex && Bitmap == nullptr) {
      // 2. The key range of the cursor's own index, from its position.
      const TABSScanSearchCondition* start = Forward ? lower : upper;
      const TABSScanSearchCondition* end = Forward ? upper : lower;
      auto state = index.CreateScanState();
      bool firstStep = true;
      while (index.ScanStep(session, firstStep && fromStart, state.get(), id, currentID,
                            fromStart ? nullptr : current.data(), start, end, Forward)) {
        firstStep = false;
        if (EvaluateCandidate(scan, id)) {
          Result = id;
          found = true;
          loaded = true;
          break;
        }
      }
    } else {
      // 3 / 4. The whole key range; the passing record nearest to the
      // cursor's position in its own order wins.
      const TABSIndexDef* def = IndexManager->IndexDefByID(chosenIndex);
      const bool stopAtFirst = c2 == nullptr && c1->Operator == scoEqual && def != nullptr &&
                               def->GetColumnCount() == 1 && (def->Unique || def->Primary);
      const bool alone = fromStart && Bitmap == nullptr && Extra == nullptr && KeyCondition == nullptr;
      // A key other than NULL is held once by the unique index: the record
      // found from the start is the only one that passes, and the cursor's
      // bitmap says so, so that the step past it ends without walking the
      // range again.
      auto markOnly = [&](const TABSRecordID& Only) {
        // Found by name once for the plan: its definitions hold while it does.
        if (plan->KeyField == -2) plan->KeyField = GetFieldManager().FieldDefs.IndexOf(def->GetColumn(0).FieldName);
        const Integer keyField = plan->KeyField;
        auto* cursorMarks = ExactCast<TABSRecordBitmap>(Cursor->RecordBitmap.get());
        if (cursorMarks != nullptr && keyField >= 0 && !IsRecordFieldNull(Cursor->CurrentRecord, keyField)) {
          cursorMarks->SetSingleRecord(cursorIndex, Only);
          cursorMarks->SetValid();
        }
      };
      if (stopAtFirst && alone) {
        // The first entry of the key, found without a walk (a lookup or a
        // kept change by a unique key): no entry, no record; one that does
        // not pass (a key cut to the index's prefix) leaves the walk below
        // to look further.
        if (!index.FindFirstEqual(session, *c1, id)) {
          restore();
          if (Loaded != nullptr) *Loaded = false;
          return false;
        }
        if (EvaluateCandidate(scan, id)) {
          markOnly(id);
          Result = id;
          if (Loaded != nullptr) *Loaded = true;
          return true;
        }
      }
      auto state = index.CreateScanState();
      TABSIndex* order = cursorIndex != -1 ? &IndexManager->GetIndex(cursorIndex) : nullptr;
      auto positionInOrder = [&](const TABSRecordID& ID, const Byte* Record) -> Int64 {
        Int64 p = order->GetRecordNo(session, ID, Record);
        if (p < 0)
          throw EABSException(10387, "Cannot find record position in index %d, RecordID = %d %d",
                              {cursorIndex, ID.PageNo, static_cast<Integer>(ID.SlotNo)});
        return p;
      };
      // A walk from the start visits every record that passes: the
      // cursor's bitmap takes them on the way, so that the steps after this
      // one move through the bitmap instead of walking the range again.
      TABSRecordBitmap* marks = Bitmap;
      if (Bitmap == nullptr && fromStart && !stopAtFirst && Extra == nullptr && KeyCondition == nullptr) {
        marks = ExactCast<TABSRecordBitmap>(Cursor->RecordBitmap.get());
        if (marks != nullptr) marks->Prepare(cursorIndex);
      }
      // Over the cursor's index the bitmap holds the passing records in
      // that order: they are sorted by key once the walk is over.
      TABSIndex* rankOrder = marks != nullptr && marks->IsByIndex() ? &IndexManager->GetIndex(marks->GetIndexID())
                                                                    : nullptr;
      std::vector<std::vector<Byte>> passedRecords;
      Int64 currentPos = 0;
      if (order != nullptr && !fromStart && marks == nullptr) currentPos = positionInOrder(currentID, current.data());
      // Negative when A comes before B in the cursor's order.
      bool haveBest = false;
      TABSRecordID best;
      Int64 bestPos = 0;
      bool firstStep = true;
      while (index.ScanStep(session, firstStep, state.get(), id, currentID, nullptr, lower, upper, true)) {
        firstStep = false;
        if (!EvaluateCandidate(scan, id)) continue;
        if (rankOrder != nullptr) {
          ordered.push_back(id);
          passedRecords.emplace_back(Cursor->CurrentRecord, Cursor->CurrentRecord + recordSize);
          continue;
        }
        if (marks != nullptr) marks->Include(RecordIDToRecordNo(id));
        if (Bitmap != nullptr) continue;
        Int64 pos = order != nullptr ? positionInOrder(id, Cursor->CurrentRecord) : 0;
        auto before = [&](const TABSRecordID& A, Int64 PA, const TABSRecordID& B, Int64 PB) {
          if (order != nullptr) return PA < PB;
          return RecordManager->CompareRecordIDs(A, B) < 0;
        };
        if (!fromStart) {
          const bool beyond = Forward ? before(currentID, currentPos, id, pos) : before(id, pos, currentID, currentPos);
          if (!beyond) {
            if (stopAtFirst) break;
            continue;
          }
        }
        if (!haveBest || (Forward ? before(id, pos, best, bestPos) : before(best, bestPos, id, pos))) {
          haveBest = true;
          best = id;
          bestPos = pos;
        }
        if (stopAtFirst) break;
      }
      if (rankOrder != nullptr) {
        // Equal keys keep their records' physical order.
        std::vector<size_t> rank(ordered.size());
        for (size_t k = 0; k < rank.size(); ++k) rank[k] = k;
        const Integer columns = rankOrder->GetDef().GetColumnCount();
        std::stable_sort(rank.begin(), rank.end(), [&](size_t a, size_t b) {
          const Integer c = rankOrder->CompareRecordKeys(passedRecords[a].data(), passedRecords[b].data(), columns);
          return c != 0 ? c < 0 : RecordManager->CompareRecordIDs(ordered[a], ordered[b]) < 0;
        });
        std::vector<TABSRecordID> sorted;
        sorted.reserve(rank.size());
        for (size_t k : rank) sorted.push_back(ordered[k]);
        ordered = std::move(sorted);
        if (Bitmap == nullptr && !ordered.empty()) {
          best = Forward ? ordered.front() : ordered.back();
          haveBest = true;
        }
      }
      if (marks != nullptr && marks != Bitmap) {
        if (rankOrder != nullptr) marks->SetOrderedRecords(std::move(ordered));
        marks->SetValid();
      }
      if (haveBest && stopAtFirst && alone) markOnly(best);
      if (haveBest) {
        Result = best;
        found = true;
        // A walk that stops at its first passing record read nothing after it.
        loaded = stopAtFirst && rankOrder == nullptr && Bitmap == nullptr;
      }
    }
  }
  if (Bitmap != nullptr) {
    if (Bitmap->IsByIndex()) Bitmap->SetOrderedRecords(std::move(ordered));
    Bitmap->SetValid();
  }
  if (!found) restore();
  if (Loaded != nullptr) *Loaded = found && loaded && Bitmap == nullptr;
  return found;
}

// --- Navigation ------------------------------------------------------------

TABSRecordBitmap& TABSTableData::CursorBitmap(TABSCursor* Cursor) {
  auto* bitmap = ExactCast<TABSRecordBitmap>(Cursor->RecordBitmap.get());
  if (bitmap == nullptr) {
    Cursor->RecordBitmap = std::make_unique<TABSRecordBitmap>(this);
    bitmap = static_cast<TABSRecordBitmap*>(Cursor->RecordBitmap.get());
  }
  return *bitmap;
}

Int64 TABSTableData::BitmapPositionOf(TABSRecordBitmap& Bitmap, Cardinal, const TABSRecordID& ID, const Byte*) {
  return Bitmap.IsByIndex() ? Bitmap.RankOf(ID) : RecordIDToRecordNo(ID);
}

TABSRecordID TABSTableData::BitmapRecordIDOf(TABSRecordBitmap& Bitmap, Cardinal, Int64 Pos) {
  return Bitmap.IsByIndex() ? Bitmap.RecordAt(Pos) : RecordNoToRecordID(Pos);
}

void TABSTableData::UpdateCursorBitmap(TABSCursor*, const TABSRecordID&) {
  // A record change moves the table's change counter on, which outdates
  // every cursor's bitmap: the next count or record number rebuilds it.
}

void TABSTableData::RefreshRecordBitmap(TABSCursor* Cursor) {
  if (!Cursor->IsRestricted()) return;
  TABSTableLock lock(*this);
  TABSRecordBitmap& bitmap = CursorBitmap(Cursor);
  if (bitmap.IsValid() && bitmap.GetIndexID() == Cursor->CurrentIndexID) return;
  const TABSCursorPosition saved = Cursor->SavePosition();
  bitmap.Prepare(Cursor->CurrentIndexID);
  if (GetRecordCount() > 0) {
    TABSRecordID ignored;
    FindFirstByConditions(Cursor, true, false, nullptr, nullptr, &bitmap, ignored);
    // The candidates went through the record buffer.
    if (!saved.Bof && !saved.Eof) ReadRecord(saved.RecordID, Cursor->CurrentRecord);
  }
  bitmap.SetValid();
  Cursor->RestorePosition(saved);
}

Int64 TABSTableData::GetVisibleRecordCount(TABSCursor* Cursor) {
  TABSTableLock lock(*this);
  if (!Cursor->IsRestricted()) return GetRecordCount();
  RefreshRecordBitmap(Cursor);
  return CursorBitmap(Cursor).Count();
}

bool TABSTableData::NavigateBitmap(TABSCursor* Cursor, Integer Mode, TABSRecordID& Result) {
  TABSRecordBitmap& bitmap = CursorBitmap(Cursor);
  const bool forward = Mode == grmNext;
  if (forward ? Cursor->Eof : Cursor->Bof) return false;
  const bool first = forward ? Cursor->Bof : Cursor->Eof;
  const Cardinal session = CursorSessionID(Cursor);
  Int64 current = first ? -1 : BitmapPositionOf(bitmap, session, Cursor->CurrentRecordID, Cursor->CurrentRecord);
  Int64 pos = bitmap.FindNext(first, forward, current);
  if (pos < 0) return false;
  Result = BitmapRecordIDOf(bitmap, session, pos);
  return true;
}

Integer TABSTableData::GetRecord(TABSCursor* Cursor, Integer Mode) {
  TABSTableLock lock(*this);
  if (!RecordManager) throw EABSException(10015, "Nil pointer occured");
  return ReadStep(Cursor, Mode, GetRecordCount());
}

Integer TABSTableData::ReadStep(TABSCursor* Cursor, Integer Mode, Int64 RecordCount) {
  auto setBounds = [&](Integer Result) {
    if (Result == grEOF) {
      Cursor->Eof = 1;
      Cursor->Bof = 0;
    } else if (Result == grBOF) {
      Cursor->Bof = 1;
      Cursor->Eof = 0;
    }
    return Result;
  };
  if (RecordCount == 0) return Mode == grmCurrent ? grEOF : setBounds(Mode == grmPrior ? grBOF : grEOF);
  const Cardinal session = CursorSessionID(Cursor);
  if (Cursor->IsRestricted()) {
    if (Mode == grmCurrent) {
      if (Cursor->Bof || Cursor->Eof || !ReadRecord(Cursor->CurrentRecordID, Cursor->CurrentRecord)) return grError;
      return RecordMeetsRestrictions(Cursor) ? grOK : grError;
    }
    TABSRecordID id;
    TABSRecordBitmap* bitmap = ExactCast<TABSRecordBitmap>(Cursor->RecordBitmap.get());
    bool found;
    bool loaded = false;
    if (bitmap != nullptr && bitmap->IsValid() && bitmap->GetIndexID() == Cursor->CurrentIndexID)
      found = NavigateBitmap(Cursor, Mode, id);
    else
      found = FindFirstByConditions(Cursor, Mode == grmNext, true, nullptr, nullptr, nullptr, id, &loaded, RecordCount);
    if (found && (loaded || ReadRecord(id, Cursor->CurrentRecord))) {
      Cursor->CurrentRecordID = id;
      Cursor->Bof = Cursor->Eof = 0;
      return grOK;
    }
    return setBounds(Mode == grmNext ? grEOF : grBOF);
  }
  if ((Mode == grmPrior && Cursor->Bof) || (Mode == grmNext && Cursor->Eof))
    return setBounds(Mode == grmPrior ? grBOF : grEOF);
  TABSNavigationState st;
  st.Mode = Mode;
  st.RecordID = Cursor->CurrentRecordID;
  st.AtBeginning = Cursor->Bof != 0;
  st.AtEnd = Cursor->Eof != 0;
  Integer r;
  if (Cursor->CurrentIndexID != -1 && Mode != grmCurrent) {
    IndexManager->RefreshTemporaryIndexes(session);
    r = IndexManager->GetIndex(Cursor->CurrentIndexID)
            .GetRecord(session, st, Cursor->CurrentRecord, &Cursor->IndexPositionCache, 0);
  } else {
    r = RecordManager->GetRecord(st, Cursor->CurrentRecord);
  }
  if (r == grOK) {
    Cursor->CurrentRecordID = st.RecordID;
    Cursor->Bof = Cursor->Eof = 0;
  }
  return setBounds(r);
}

bool TABSTableData::LocateRecord(TABSCursor* Cursor, TABSScanSearchConditionArray* Conditions) {
  if (Conditions == nullptr) throw EABSException(10272, "Nil pointer occured");
  TABSTableLock lock(*this);
  const TABSCursorPosition saved = Cursor->SavePosition();
  TABSRecordID id;
  bool loaded = false;
  if (FindFirstByConditions(Cursor, true, false, Conditions, nullptr, nullptr, id, &loaded) &&
      (loaded || ReadRecord(id, Cursor->CurrentRecord))) {
    Cursor->CurrentRecordID = id;
    Cursor->Bof = Cursor->Eof = 0;
    return true;
  }
  Cursor->RestorePosition(saved);
  return false;
}

bool TABSTableData::FindKey(TABSCursor* Cursor, Byte Operator) {
  TABSTableLock lock(*this);
  TABSScanSearchCondition key(true);
  key.Operator = Operator;
  key.KeyFieldCount = Cursor->KeyFieldCount;
  key.IndexID = Cursor->CurrentIndexID;
  key.SetBorrowedKey(Cursor->KeyBuffer, Cursor->KeyBufferSize);
  const TABSCursorPosition saved = Cursor->SavePosition();
  TABSRecordID id;
  bool loaded = false;
  if (FindFirstByConditions(Cursor, true, false, nullptr, &key, nullptr, id, &loaded) &&
      (loaded || ReadRecord(id, Cursor->CurrentRecord))) {
    Cursor->CurrentRecordID = id;
    Cursor->Bof = Cursor->Eof = 0;
    return true;
  }
  Cursor->RestorePosition(saved);
  return false;
}

Integer TABSTableData::FindByUniqueKey(TABSCursor* Cursor, Integer FieldNo, Int64 Key) {
  TABSTableLock lock(*this);
  if (!RecordManager || !IndexManager || Cursor == nullptr || Cursor->CurrentRecord == nullptr)
    throw EABSException(10015, "Nil pointer occured");
  const TABSFieldDefs& fields = GetFieldManager().FieldDefs;
  if (FieldNo < 0 || FieldNo >= fields.GetCount()) return -1;
  const TABSFieldDef& field = *fields.GetFieldDef(FieldNo);
  // The key in the field's own stored form: a value the field cannot hold
  // is left to the caller's comparison rules.
  const TABSBaseFieldType type = field.BaseType;
  if (!IsIntegerBaseType(type) || !IntegerFitsType(Key, type) || field.BufferDataSize != GetValueByteSize(type, 0)) return -1;
  // The index is found by name once while the definitions stand: a kept
  // change by key comes here on every run.
  const std::uint64_t stamp = IndexManager->GetDefinitionsStamp();
  if (FUniqueKeyIndex.Stamp != stamp || FUniqueKeyIndex.FieldNo != FieldNo) {
    Integer found = -1;
    const TABSIndexDefs& defs = IndexManager->IndexDefs;
    for (Integer i = 0; i < defs.GetCount() && found < 0; ++i) {
      const TABSIndexDef& def = *defs.GetItem(i);
      if (!def.Temporary && (def.Unique || def.Primary) && def.GetColumnCount() == 1 &&
          fields.IndexOf(def.GetColumn(0).FieldName) == FieldNo)
        found = def.ObjectID;
    }
    FUniqueKeyIndex = {stamp, FieldNo, found};
  }
  const Integer indexID = FUniqueKeyIndex.IndexID;
  if (indexID < 0) return -1;
  Cursor->Bof = 0;
  Cursor->Eof = 1;
  if (GetRecordCount() == 0) return 0;
  // Only the key field is read from the key record; its other bytes stay
  // as they were first made.
  const size_t recordSize = static_cast<size_t>(std::max(1, Cursor->RecordBufferSize));
  if (FUniqueKey.size() != recordSize) FUniqueKey.assign(recordSize, 0);
  Byte* keyField = FUniqueKey.data() + field.BufferOffset;
  switch (field.BufferDataSize) {
    case 1: engine_foundation::StoreLE(keyField, static_cast<std::uint8_t>(Key)); break;
    case 2: engine_foundation::StoreLE(keyField, static_cast<std::uint16_t>(Key)); break;
    case 4: engine_foundation::StoreLE(keyField, static_cast<std::uint32_t>(Key)); break;
    default: engine_foundation::StoreLE(keyField, static_cast<std::uint64_t>(Key)); break;
  }
  SetRecordFieldNull(FUniqueKey.data(), FieldNo, false);
  TABSScanSearchCondition key(true);
  key.Operator = scoEqual;
  key.KeyFieldCount = 1;
  key.IndexID = indexID;
  key.SetBorrowedKey(FUniqueKey.data(), static_cast<Integer>(recordSize));
  TABSRecordID id;
  if (!IndexManager->GetIndex(indexID).FindFirstEqual(CursorSessionID(Cursor), key, id) ||
      !ReadRecord(id, Cursor->CurrentRecord))
    return 0;
  Cursor->CurrentRecordID = id;
  Cursor->Eof = 0;
  return 1;
}

void TABSTableData::SetRecNo(TABSCursor* Cursor, Int64 RecNo) {
  TABSTableLock lock(*this);
  const Int64 count = GetVisibleRecordCount(Cursor);
  if (count == 0) return;
  RecNo = std::clamp<Int64>(RecNo, 1, count);
  const Cardinal session = CursorSessionID(Cursor);
  TABSRecordID id;
  if (Cursor->IsRestricted()) {
    TABSRecordBitmap& bitmap = CursorBitmap(Cursor);
    Int64 pos = bitmap.PositionOf(RecNo);
    if (pos < 0) return;
    id = BitmapRecordIDOf(bitmap, session, pos);
  } else if (Cursor->CurrentIndexID != -1) {
    IndexManager->RefreshTemporaryIndexes(session);
    id = GetIndexManager().GetIndex(Cursor->CurrentIndexID).GetRecordIDByRecordNo(session, RecNo);
  } else {
    SetPhysicalRecNo(Cursor, RecNo);
    id = Cursor->CurrentRecordID;
  }
  Cursor->Bof = Cursor->Eof = 0;
  if (ReadRecord(id, Cursor->CurrentRecord)) Cursor->CurrentRecordID = id;
}

Int64 TABSTableData::GetRecNo(TABSCursor* Cursor) {
  TABSTableLock lock(*this);
  if (Cursor->Bof || Cursor->Eof || GetRecordCount() == 0) return -1;
  const Cardinal session = CursorSessionID(Cursor);
  if (Cursor->IsRestricted()) {
    RefreshRecordBitmap(Cursor);
    TABSRecordBitmap& bitmap = CursorBitmap(Cursor);
    return bitmap.RecNoOf(BitmapPositionOf(bitmap, session, Cursor->CurrentRecordID, Cursor->CurrentRecord));
  }
  if (Cursor->CurrentIndexID != -1) {
    IndexManager->RefreshTemporaryIndexes(session);
    return GetIndexManager().GetIndex(Cursor->CurrentIndexID).GetRecordNo(session, Cursor->CurrentRecordID,
                                                                          Cursor->CurrentRecord);
  }
  return GetPhysicalRecNo(Cursor);
}
