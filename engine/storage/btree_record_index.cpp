#include "engine/storage/btree_record_index.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/foundation/abs_exception.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/btree_page_manager_source.h"
#include "engine/storage/field_manager.h"
#include "engine/storage/record_bitmap.h"
#include "engine/storage/table_data.h"

// The tree of this index for one call: its pages taken for the caller's
// session.
class TABSBTreeRecordIndex::TTree {
 public:
  // Hold: the index's pin for the leaf its inserts change (see
  // TABSBTreePageManagerSource), for the calls of an insert.
  TTree(TABSBTreeRecordIndex& Index, Cardinal SessionID, Integer NoRootCode, TABSPagePin* Hold = nullptr)
      : FSource(Pages(Index), SessionID, Hold), FTree(*Index.FKeyRef, FSource, Index.FDef->RootPageNo) {
    Index.FSpotHint.Spot.Leaf = -1;
    Index.FLeafHint.Spot.Leaf = -1;
    Index.FStepHint.Tree.Spot.Leaf = -1;
    // Any other use of the tree lets the held leaf go too.
    if (Hold == nullptr) Index.FLeafPin.Release();
    if (NoRootCode != 0 && Index.FDef->RootPageNo == -1) throw EABSException(NoRootCode, "Invalid page number");
  }
  TABSBTree& operator*() { return FTree; }
  TABSBTree* operator->() { return &FTree; }
  TABSBTreePageSource& Source() { return FSource; }

 private:
  static TABSPageManager& Pages(TABSBTreeRecordIndex& Index) {
    TABSPageManager* pm = Index.FManager->PageManagerFor(*Index.FDef);
    if (pm == nullptr) throw EABSException(10015, "Nil pointer occured");
    return *pm;
  }
  TABSBTreePageManagerSource FSource;
  TABSBTree FTree;
};

// A walk keeps its tree from step to step: the steps of one walk run under
// one table lock, which no change to the tree comes between.
class TABSBTreeRecordIndex::TScanState : public TABSIndexScanState {
 public:
  explicit TScanState(TABSBTreeRecordIndex& Index) : FIndex(Index) {}
  // The entry given last is where a walk going on from its record starts.
  ~TScanState() override {
    if (Gave && Tree) FIndex.NoteStepGiven(SessionID, Path, Ref);
  }
  std::unique_ptr<TTree> Tree;
  Cardinal SessionID = 0;
  // Whether the last step gave an entry (at Path, its reference in Ref).
  bool Gave = false;
  TABSKeyPath Path;
  TABSKeyPath EndPath;
  bool HasEnd = false;
  // A range that is one key (its start and end the same equality) ends at
  // the first entry whose key differs, instead of at a second search from
  // the root: the key and the columns it fixes.
  std::vector<Byte> EqualKey;
  Integer EqualColumns = 0;
  std::vector<Byte> EntryKey;
  Byte Ref[RecordIDSize];
  // Given back before the tree it came from.
  TABSBTreePage Leaf;

 private:
  TABSBTreeRecordIndex& FIndex;
};

namespace {

std::vector<Byte> RefOf(const TABSRecordID& ID) {
  std::vector<Byte> r(RecordIDSize);
  ID.Store(r.data());
  return r;
}

}  // namespace

void TABSBTreeRecordIndex::BuildKeyRef() {
  const TABSFieldDefs& fields = Table().GetFieldManager().FieldDefs;
  // A column's value gives the indexed length of a longer string column;
  // the rest of such a value decides only between equal prefixes.
  // Whole values make exact keys; only a key too long for two entries in a
  // page falls back to prefix columns (a prefix tie then costs record
  // reads, and key searches become approximate, which the scans allow for
  // by testing every candidate record).
  FKeyRef = std::make_unique<TABSRecordKeyRef>(FDef.get(), &fields);
  TABSPageManager* pm = FManager->PageManagerFor(*FDef);
  if (pm != nullptr && BTreePageHeaderSize + 2 * (FKeyRef->GetKeySize() + RecordIdSize) > pm->PageDataSize) {
    std::vector<Integer> prefixes;
    for (Integer i = 0; i < FDef->GetColumnCount(); ++i) {
      const Integer v = FDef->GetColumn(i).Value;
      prefixes.push_back(v > 0 ? v : DefaultIndexColumnValue);
    }
    FKeyRef = std::make_unique<TABSRecordKeyRef>(FDef.get(), &fields, prefixes);
  }
  const Integer recordSize = fields.GetRecordBufferSize();
  TABSRecordKeyRef* ref = FKeyRef.get();
  TABSTableData* table = &Table();
  FKeyRef->SetFullKeyReader([table, ref, recordSize](const Byte* Ref, Byte* FullKey) {
    std::vector<Byte> record(static_cast<size_t>(std::max(1, recordSize)));
    if (!table->ReadRecord(TABSRecordID::Load(Ref), record.data())) return false;
    ref->BuildFullKey(record.data(), FullKey);
    return true;
  });
}

std::vector<Byte> TABSBTreeRecordIndex::KeyOf(const Byte* Record) const {
  std::vector<Byte> key(static_cast<size_t>(std::max(1, FKeyRef->GetKeySize())));
  FKeyRef->BuildKey(Record, key.data());
  return key;
}

void TABSBTreeRecordIndex::Fill(TTree& Tree) {
  TABSTableData& table = Table();
  if (!table.HasRecordManager()) return;
  const Integer size = table.GetFieldManager().FieldDefs.GetRecordBufferSize();
  std::vector<Byte> buffer(static_cast<size_t>(std::max(1, size)));
  TABSNavigationState st;
  st.Mode = grmNext;
  st.AtBeginning = true;
  while (table.GetRecordManager().GetRecord(st, buffer.data()) == grOK)
    Tree->Insert(KeyOf(buffer.data()).data(), RefOf(st.RecordID).data());
}

void TABSBTreeRecordIndex::CreateIndex(Cardinal SessionID, const TABSIndexDef& Def) {
  TABSIndex::CreateIndex(SessionID, Def);
  BuildKeyRef();
  FDef->RootPageNo = -1;
  TTree probe(*this, SessionID, 0);
  FDef->RootPageNo = TABSBTree::CreateRoot(*FKeyRef, probe.Source());
  TTree tree(*this, SessionID, 0);
  Fill(tree);
}

void TABSBTreeRecordIndex::OpenIndex(const TABSIndexDef& Def) {
  TABSIndex::OpenIndex(Def);
  BuildKeyRef();
}

void TABSBTreeRecordIndex::DropIndex(Cardinal SessionID) {
  TTree tree(*this, SessionID, 20119);
  tree->Free(false);
  FDef->RootPageNo = -1;
}

void TABSBTreeRecordIndex::EmptyIndex(Cardinal SessionID) {
  TTree tree(*this, SessionID, 20120);
  tree->Free(true);
}

void TABSBTreeRecordIndex::RebuildIndex(Cardinal SessionID) {
  if (FDef->RootPageNo != -1) DropIndex(SessionID);
  TTree probe(*this, SessionID, 0);
  FDef->RootPageNo = TABSBTree::CreateRoot(*FKeyRef, probe.Source());
  TTree tree(*this, SessionID, 0);
  Fill(tree);
}

bool TABSBTreeRecordIndex::PositionAfter(TTree& Tree, const Byte* Key, const Byte* Ref, TABSKeyPath& Path) {
  bool found = Tree->Position(Key, -1, btoGreaterOrEqual, true, Path);
  std::vector<Byte> k(static_cast<size_t>(std::max(1, FKeyRef->GetKeySize()))), r(RecordIDSize);
  while (found) {
    Tree->GetEntry(Path, k.data(), r.data());
    if (FKeyRef->CompareFull(k.data(), r.data(), Key, Ref) > 0) return true;
    found = Tree->Next(Path);
  }
  return false;
}

void TABSBTreeRecordIndex::CheckStep(const TABSKeyPath& Path, const Byte* Key, const Byte* Ref, const Byte* FromKey,
                                     const Byte* FromRef, bool Forward) const {
  // Entries out of order would lead a walk round and round a damaged index.
  const Integer order = FKeyRef->CompareFull(Key, Ref, FromKey, FromRef);
  if (Forward ? order <= 0 : order >= 0) RaiseIndexIntegrity(20028, Path.Leaf().PageNo, Path.Leaf().EntryNo);
}

Integer TABSBTreeRecordIndex::GetRecord(Cardinal SessionID, TABSNavigationState& State, Byte* Buffer,
                                        TABSIndexPositionCache* Cache, Integer CursorToken) {
  if (State.Mode == grmCurrent) throw EABSException(20053, "Invalid get record mode for index: grmCurrent");
  TTree tree(*this, SessionID, 20123);
  const Integer counter = Table().GetChangeCounter();
  const Integer direction = State.Mode == grmNext ? 1 : -1;
  // Whether this step goes on from the record the cursor's last step along
  // this index gave, with the table unchanged since.
  const bool stepsOn = Cache != nullptr && !Cache->KeyPath.IsEmpty() && Cache->Entries[0][0] == counter &&
                       Cache->Entries[0][1] == State.RecordID.PageNo &&
                       Cache->Entries[0][2] == State.RecordID.SlotNo && Cache->Entries[1][0] == CursorToken &&
                       Cache->Entries[1][1] == FDef->ObjectID;
  TABSKeyPath path;
  bool found;
  // The entry of the record the step starts from (none at a bound).
  std::vector<Byte> fromKey, fromRef;
  if (State.AtBeginning) {
    found = tree->First(path);
  } else if (State.AtEnd) {
    found = tree->Last(path);
  } else {
    fromRef = RefOf(State.RecordID);
    fromKey = KeyOf(Buffer);
    // The change counter does not tell tree states apart for sure: a
    // rollback brings it back, and the next change then repeats a value
    // this cursor may have seen with another tree. So the remembered path
    // is used only when it still leads to the current record's entry.
    if (stepsOn && tree->IsPathTo(Cache->KeyPath, fromKey.data(), fromRef.data())) {
      path = Cache->KeyPath;
      found = State.Mode == grmNext ? tree->Next(path) : tree->Prior(path);
    } else if (tree->FindExact(fromKey.data(), fromRef.data(), path)) {
      found = State.Mode == grmNext ? tree->Next(path) : tree->Prior(path);
    } else {
      // The current record is gone: step from where it stood.
      const bool after = PositionAfter(tree, fromKey.data(), fromRef.data(), path);
      if (State.Mode == grmNext)
        found = after;
      else
        found = after ? tree->Prior(path) : tree->Last(path);
    }
  }
  // A walk from one end of the index to the other counts its entries: one
  // for every record of the table, or the index is damaged. (-1: this step
  // is on no such walk.)
  Int64 walked = -1;
  if (State.AtBeginning || State.AtEnd)
    walked = 0;
  else if (stepsOn && Cache->WalkDirection == direction)
    walked = Cache->WalkLength;
  if (!found) {
    if (walked >= 0 && walked != Table().GetRecordCount()) RaiseIndexIntegrity(20028, FDef->RootPageNo, -1);
    if (Cache != nullptr) Cache->WalkDirection = 0;
    const bool next = State.AtBeginning || (!State.AtEnd && State.Mode == grmNext);
    State.AtBeginning = !next;
    State.AtEnd = next;
    return next ? grEOF : grBOF;
  }
  std::vector<Byte> ref(RecordIDSize), key(static_cast<size_t>(std::max(1, FKeyRef->GetKeySize())));
  tree->GetEntry(path, key.data(), ref.data());
  if (!fromRef.empty()) CheckStep(path, key.data(), ref.data(), fromKey.data(), fromRef.data(), direction > 0);
  const TABSRecordID id = TABSRecordID::Load(ref.data());
  // The entry must name a stored record that gives its key: a step from a
  // record whose key is not its entry's would search for it elsewhere and
  // could go round a damaged file for ever, and an entry naming no record
  // would end a walk early without a word.
  if (!Table().ReadRecord(id, Buffer) || FKeyRef->CompareKeys(key.data(), KeyOf(Buffer).data()) != 0)
    RaiseIndexIntegrity(20028, path.Leaf().PageNo, path.Leaf().EntryNo);
  const bool walkStarts = (State.AtBeginning && direction > 0) || (State.AtEnd && direction < 0);
  State.RecordID = id;
  State.AtBeginning = State.AtEnd = false;
  if (Cache != nullptr) {
    Cache->KeyPath = path;
    Cache->Entries[0][0] = counter;
    Cache->Entries[0][1] = id.PageNo;
    Cache->Entries[0][2] = id.SlotNo;
    Cache->Entries[1][0] = CursorToken;
    Cache->Entries[1][1] = FDef->ObjectID;
    Cache->WalkDirection = walkStarts || walked > 0 ? direction : 0;
    Cache->WalkLength = walkStarts ? 1 : walked + 1;
  }
  return grOK;
}

Int64 TABSBTreeRecordIndex::GetRecordNo(Cardinal SessionID, const TABSRecordID& ID, const Byte* Record) {
  TTree tree(*this, SessionID, 20124);
  TABSKeyPath path;
  if (!tree->FindExact(KeyOf(Record).data(), RefOf(ID).data(), path)) return -1;
  return tree->GetRecordNo(path);
}

bool TABSBTreeRecordIndex::FindRecord(Cardinal SessionID, const TABSRecordID& ID, const Byte* Record) {
  TTree tree(*this, SessionID, 20124);
  TABSKeyPath path;
  return tree->FindExact(KeyOf(Record).data(), RefOf(ID).data(), path);
}

TABSRecordID TABSBTreeRecordIndex::GetRecordIDByRecordNo(Cardinal SessionID, Int64 RecNo) {
  TTree tree(*this, SessionID, 20123);
  TABSKeyPath path;
  if (!tree->First(path)) throw EABSException(20074, "Cannot retreive record from empty index");
  if (!tree->LocateRecordNo(std::max<Int64>(RecNo, 1), path))
    throw EABSException(20075, "Cannot set RecNo greater than RecordCount");
  std::vector<Byte> ref(RecordIDSize);
  tree->GetEntry(path, nullptr, ref.data());
  return TABSRecordID::Load(ref.data());
}

bool TABSBTreeRecordIndex::SameFullKey(const Byte* RecordA, const TABSRecordID& IDB, Integer Columns) {
  std::vector<Byte> record(static_cast<size_t>(std::max(1, Table().GetFieldManager().FieldDefs.GetRecordBufferSize())));
  if (!Table().ReadRecord(IDB, record.data())) return false;
  return FKey.Compare(RecordA, record.data(), Columns) == 0;
}

void TABSBTreeRecordIndex::DistinctFilter(Cardinal SessionID, TABSRecordBitmap* Bitmap, Integer KeyColumns) {
  if (Bitmap == nullptr) throw EABSException(20076, "Pointer is nil");
  TTree tree(*this, SessionID, 20123);
  const Integer size = Table().GetFieldManager().FieldDefs.GetRecordBufferSize();
  std::vector<Byte> last(static_cast<size_t>(std::max(1, size))), current(last.size()), ref(RecordIDSize);
  bool haveLast = false;
  TABSKeyPath path;
  for (bool found = tree->First(path); found; found = tree->Next(path)) {
    tree->GetEntry(path, nullptr, ref.data());
    const TABSRecordID id = TABSRecordID::Load(ref.data());
    const Int64 pos = Table().RecordIDToRecordNo(id);
    if (!Bitmap->IsIncluded(pos) || !Table().ReadRecord(id, current.data())) continue;
    if (haveLast && FKey.Compare(current.data(), last.data(), KeyColumns) == 0) {
      Bitmap->Exclude(pos);
    } else {
      last.swap(current);
      haveLast = true;
    }
  }
}

void TABSBTreeRecordIndex::NoteStepGiven(Cardinal SessionID, const TABSKeyPath& Path, const Byte* Ref) {
  SetHint(FStepHint.Tree, SessionID, {Path.Leaf().PageNo, Path.Leaf().EntryNo, Path.Leaf().EntryCount});
  FStepHint.ChangeCounter = Table().GetChangeCounter();
  FStepHint.Path = Path;
  std::memcpy(FStepHint.Ref, Ref, RecordIDSize);
}

bool TABSBTreeRecordIndex::FindFirstEqual(Cardinal SessionID, const TABSScanSearchCondition& Key, TABSRecordID& ID) {
  TTree tree(*this, SessionID, 20123);
  // The key goes into a buffer the index keeps: a lookup by a unique key
  // comes here once for every run of a kept statement.
  std::vector<Byte>& key = FStepKeys[0];
  key.resize(static_cast<size_t>(std::max(1, FKeyRef->GetKeySize())));
  FKeyRef->BuildKey(Key.GetKeyBuffer(), key.data());
  TABSKeyPath path;
  Byte ref[RecordIDSize];
  if (!tree->FindFirstEqual(key.data(), Key.KeyFieldCount, path, ref)) return false;
  ID = TABSRecordID::Load(ref);
  NoteStepGiven(SessionID, path, ref);
  return true;
}

std::unique_ptr<TABSIndexScanState> TABSBTreeRecordIndex::CreateScanState() {
  return std::make_unique<TScanState>(*this);
}

bool TABSBTreeRecordIndex::ScanStep(Cardinal SessionID, bool First, TABSIndexScanState* State, TABSRecordID& ID,
                                    const TABSRecordID& CurrentID, const Byte* CurrentRecord,
                                    const TABSScanSearchCondition* Start, const TABSScanSearchCondition* End,
                                    bool Forward) {
  if (State == nullptr) throw EABSException(20077, "Pointer is nil");
  if (First && State->Started) throw EABSException(20078, "Index error: invalid params");
  auto* st = static_cast<TScanState*>(State);
  st->Gave = false;
  // Taken before the tree is: making it drops every hint.
  const TStepHint* stepHint = nullptr;
  if (!st->Tree) {
    if (!First && CurrentRecord != nullptr && HintHolds(FStepHint.Tree, SessionID) &&
        FStepHint.ChangeCounter == Table().GetChangeCounter())
      stepHint = &FStepHint;
    const Integer hintLeaf = FStepHint.Tree.Spot.Leaf;
    st->Tree = std::make_unique<TTree>(*this, SessionID, 20123);
    st->SessionID = SessionID;
    if (stepHint != nullptr) FStepHint.Tree.Spot.Leaf = hintLeaf;
  }
  TTree& tree = *st->Tree;
  if (!State->Started) {
    // Going on from the current record without a range start, the entry
    // after it is where the walk goes on: no edge of the tree to look for.
    const bool goOn = !First && CurrentRecord != nullptr;
    TABSKeyPath begin;
    bool found = true;
    if (Start != nullptr)
      found = tree->Position(KeyOf(Start->GetKeyBuffer()).data(), Start->KeyFieldCount, Start->Operator, Forward,
                             begin);
    else if (!goOn)
      found = Forward ? tree->First(begin) : tree->Last(begin);
    if (!found) return false;
    st->Path = begin;
    if (goOn) {
      // Continue after the current record, unless it lies before the
      // range's beginning in the scan direction.
      // The two keys go into buffers kept by the index: a dataset's every
      // step comes here.
      const size_t keySize = static_cast<size_t>(std::max(1, FKeyRef->GetKeySize()));
      std::vector<Byte>& key = FStepKeys[0];
      std::vector<Byte>& k = FStepKeys[1];
      key.resize(keySize);
      k.resize(keySize);
      FKeyRef->BuildKey(CurrentRecord, key.data());
      std::array<Byte, RecordIDSize> ref, r;
      CurrentID.Store(ref.data());
      TABSKeyPath current;
      bool have;
      if (stepHint != nullptr && std::memcmp(stepHint->Ref, ref.data(), RecordIDSize) == 0) {
        current = stepHint->Path;
        have = Forward ? tree->Next(current) : tree->Prior(current);
      } else if (tree->FindExact(key.data(), ref.data(), current)) {
        have = Forward ? tree->Next(current) : tree->Prior(current);
      } else {
        const bool after = PositionAfter(tree, key.data(), ref.data(), current);
        have = Forward ? after : (after ? tree->Prior(current) : tree->Last(current));
      }
      if (!have) return false;
      tree->GetEntry(current, k.data(), r.data());
      CheckStep(current, k.data(), r.data(), key.data(), ref.data(), Forward);
      const Integer cmp = Start != nullptr ? current.Compare(begin) : Forward ? 1 : -1;
      if (Forward ? cmp > 0 : cmp < 0) st->Path = current;
    }
    if (End != nullptr && End == Start && Start->Operator == scoEqual) {
      st->EqualKey = KeyOf(End->GetKeyBuffer());
      st->EqualColumns = End->KeyFieldCount;
      st->EntryKey.resize(st->EqualKey.size());
    } else if (End != nullptr) {
      if (!tree->Position(KeyOf(End->GetKeyBuffer()).data(), End->KeyFieldCount, End->Operator, !Forward,
                          st->EndPath))
        return false;
      st->HasEnd = true;
    }
    State->Started = true;
    State->Direction = Forward ? 1 : -1;
  } else if (!(State->Direction > 0 ? tree->Next(st->Path) : tree->Prior(st->Path))) {
    return false;
  }
  if (st->HasEnd) {
    const Integer cmp = st->Path.Compare(st->EndPath);
    if (State->Direction > 0 ? cmp > 0 : cmp < 0) return false;
  }
  if (!st->EqualKey.empty()) {
    tree->GetEntry(st->Path, st->EntryKey.data(), st->Ref, st->Leaf);
    if (FKeyRef->CompareKeys(st->EqualKey.data(), st->EntryKey.data(), st->EqualColumns) != 0) return false;
  } else {
    tree->GetEntry(st->Path, nullptr, st->Ref, st->Leaf);
  }
  ID = TABSRecordID::Load(st->Ref);
  st->Gave = true;
  return true;
}

Int64 TABSBTreeRecordIndex::EstimateRange(Cardinal SessionID, const TABSScanSearchCondition* Low,
                                          const TABSScanSearchCondition* High) {
  TTree tree(*this, SessionID, 20125);
  TABSKeyPath first, last;
  const bool a = Low != nullptr ? tree->Position(KeyOf(Low->GetKeyBuffer()).data(), Low->KeyFieldCount,
                                                 Low->Operator, true, first)
                                : tree->First(first);
  const bool b = High != nullptr ? tree->Position(KeyOf(High->GetKeyBuffer()).data(), High->KeyFieldCount,
                                                  High->Operator, false, last)
                                 : tree->Last(last);
  if (!a || !b) return 0;
  const double span = last.GetApproximatePosition() - first.GetApproximatePosition();
  if (span < 0) return 0;
  return static_cast<Int64>(span * static_cast<double>(Table().GetRecordCount())) + 1;
}

bool TABSBTreeRecordIndex::HintHolds(const THint& Hint, Cardinal SessionID) const {
  return Hint.Spot.Leaf >= 0 && Hint.Session == SessionID && Hint.Root == FDef->RootPageNo &&
         Hint.Generation == FManager->PageManagerFor(*FDef)->GetGeneration();
}

void TABSBTreeRecordIndex::SetHint(THint& Hint, Cardinal SessionID, const TABSBTree::TInsertSpot& Spot) {
  Hint.Session = SessionID;
  Hint.Generation = FManager->PageManagerFor(*FDef)->GetGeneration();
  Hint.Root = FDef->RootPageNo;
  Hint.Spot = Spot;
}

bool TABSBTreeRecordIndex::IsUniqueForInsert(Cardinal SessionID, const Byte* Record) {
  const THint leaf = FLeafHint;
  // The key is made in the buffer the spot keeps it in (no spot stands for
  // it until the test passes).
  FSpotHint.Spot.Leaf = -1;
  FLeafHint.Spot.Leaf = -1;
  std::vector<Byte>& key = FSpotKey;
  key.resize(static_cast<size_t>(std::max(1, FKeyRef->GetKeySize())));
  FKeyRef->BuildKey(Record, key.data());
  // Keys loaded in order: when the last insert put its key (still in
  // FKeyScratch) at the end of the tree and nothing has used the tree since,
  // on a file no other program changes, that key is the tree's greatest, and
  // a greater one is new and goes right after it. The insert reads the leaf
  // and checks its neighbour before it takes the entry.
  if (leaf.Spot.AtEnd && !FKeyRef->HasPrefixColumns() && HintHolds(leaf, SessionID) &&
      !FManager->PageManagerFor(*FDef)->MultiUser && FKeyRef->CompareKeys(key.data(), FKeyScratch.data()) > 0) {
    SetHint(FSpotHint, SessionID, leaf.Spot);
    return true;
  }
  TTree tree(*this, SessionID, 20126, &FLeafPin);
  if (!FKeyRef->HasPrefixColumns()) {
    TABSBTree::TInsertSpot spot;
    Integer found = HintHolds(leaf, SessionID) ? tree->FindSpotIn(leaf.Spot, key.data(), spot) : -1;
    if (found < 0) found = tree->FindSpot(key.data(), spot);
    if (found > 0) return false;
    if (found < 0) {
      TABSKeyPath path;
      if (tree->Position(key.data(), -1, btoEqual, true, path)) return false;
    }
    SetHint(FSpotHint, SessionID, spot);
    return true;
  }
  TABSKeyPath path;
  if (!tree->Position(key.data(), -1, btoEqual, true, path)) return true;
  // Equal prefixes: only an equal whole value is a duplicate.
  std::vector<Byte> k(key.size()), ref(RecordIDSize);
  do {
    tree->GetEntry(path, k.data(), ref.data());
    if (FKeyRef->CompareKeys(k.data(), key.data()) != 0) break;
    if (SameFullKey(Record, TABSRecordID::Load(ref.data()), -1)) return false;
  } while (tree->Next(path));
  return true;
}

bool TABSBTreeRecordIndex::IsUniqueForUpdate(Cardinal SessionID, const Byte* OldRecord, const Byte* NewRecord,
                                             const TABSRecordID&) {
  if (FKey.Compare(OldRecord, NewRecord) == 0) return true;
  // The record's own entry still holds its old key, so an entry with the
  // new key belongs to another record.
  return IsUniqueForInsert(SessionID, NewRecord);
}

void TABSBTreeRecordIndex::InsertKey(Cardinal SessionID, const Byte* Record, const TABSRecordID& ID) {
  const bool hinted = HintHolds(FSpotHint, SessionID);
  const TABSBTree::TInsertSpot spot = FSpotHint.Spot;
  const THint leafHint = FLeafHint;
  const TABSBTree::TInsertSpot& leaf = leafHint.Spot;
  TTree tree(*this, SessionID, 20127, &FLeafPin);
  FKeyScratch.resize(static_cast<size_t>(std::max(1, FKeyRef->GetKeySize())));
  FKeyRef->BuildKey(Record, FKeyScratch.data());
  Byte ref[RecordIDSize];
  ID.Store(ref);
  // The place the uniqueness test found stands while nothing else used the
  // tree since; the leaf itself is checked again before it takes the entry.
  if (hinted && FSpotKey == FKeyScratch && tree->InsertAtSpot(spot, FKeyScratch.data(), ref)) {
    // The next key loaded in order goes after this one.
    SetHint(FLeafHint, SessionID, {spot.Leaf, spot.Count + 1, spot.Count + 1, spot.AtEnd});
    return;
  }
  // Without a test for uniqueness before it (an index that allows equal
  // keys), a key loaded in order goes after the tree's last entry, into the
  // leaf the last insert left; the leaf is checked before it takes it.
  if (leaf.AtEnd && HintHolds(leafHint, SessionID) && tree->AppendAt(leaf, FKeyScratch.data(), ref)) {
    SetHint(FLeafHint, SessionID, {leaf.Leaf, leaf.Count + 1, leaf.Count + 1, true});
    return;
  }
  TABSBTree::TInsertSpot landed;
  tree->Insert(FKeyScratch.data(), ref, &landed);
  FDef->RootPageNo = tree->GetRootPageNo();
  if (landed.Leaf >= 0) SetHint(FLeafHint, SessionID, landed);
}

void TABSBTreeRecordIndex::DeleteKey(Cardinal SessionID, const Byte* Record, const TABSRecordID& ID) {
  TTree tree(*this, SessionID, 20127);
  if (!tree->Delete(KeyOf(Record).data(), RefOf(ID).data()))
    throw EABSException(20027, "Index error: cannot delete entry. Entry not found");
}

void TABSBTreeRecordIndex::UpdateKey(Cardinal SessionID, const Byte* OldRecord, const Byte* NewRecord,
                                     const TABSRecordID& ID) {
  if (FKey.Compare(OldRecord, NewRecord) == 0) return;
  TTree tree(*this, SessionID, 20127);
  if (!tree->Delete(KeyOf(OldRecord).data(), RefOf(ID).data()))
    throw EABSException(20250, "Index error: cannot delete entry. Entry not found");
  tree->Insert(KeyOf(NewRecord).data(), RefOf(ID).data());
}

Int64 TABSBTreeRecordIndex::GetEntryCount(Cardinal SessionID) {
  TTree tree(*this, SessionID, 20123);
  return tree->GetEntryCount();
}

void TABSBTreeRecordIndex::CheckIntegrity(Cardinal SessionID) {
  TTree tree(*this, SessionID, 20123);
  tree->CheckIntegrity();
}
