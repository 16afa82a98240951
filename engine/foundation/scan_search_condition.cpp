/*
 * Turns the condition nodes of a filter into index scan conditions, each an operator and an index
 * id with a key laid out as a record buffer. LinkConditions takes the nodes from the entries
 * without an operator, asks them which indexes they can use and appends a condition for each term
 * whose key can be built. RelinkKeys later renews the keys of those conditions from the nodes'
 * present values, and returns false when one no longer links as it did. The methods that take
 * First and Second treat those two positions as the conditions to be left alone.
 */
#include "engine/foundation/scan_search_condition.h"

#include <cstring>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/bits_array.h"
#include "engine/foundation/field_def.h"
#include "engine/foundation/index_def.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/value_conversion.h"

// A borrowed buffer is only forgotten, since its memory belongs to the lender. The fields go back
// to the state without a key, so both setters can start with this call.
void TABSScanSearchCondition::FreeKeyBuffer() {
  if (FKeyBuffer != nullptr && !FBorrowed) MemoryManager.FreeMem(FKeyBuffer);
  FKeyBuffer = nullptr;
  FKeyBufferSize = 0;
  FBorrowed = false;
}

// Keeps its own copy; a nil Key or a size of 0 or less leaves no key. The old buffer is freed
// before the copy, so Key must not point into it.
void TABSScanSearchCondition::SetKey(const Byte* Key, Integer Size) {
  FreeKeyBuffer();
  if (Key == nullptr || Size <= 0) return;
  FKeyBuffer = static_cast<Byte*>(MemoryManager.AllocMem(Size));
  std::memcpy(FKeyBuffer, Key, static_cast<size_t>(Size));
  FKeyBufferSize = Size;
}

// The lender must keep Key alive until this condition gets another key or is freed.
void TABSScanSearchCondition::SetBorrowedKey(Byte* Key, Integer Size) {
  FreeKeyBuffer();
  FKeyBuffer = Key;
  FKeyBufferSize = Key != nullptr ? Size : 0;
  FBorrowed = true;
}

void TABSScanSearchCondition::Assign(const TABSScanSearchCondition& Other) {
  // Without this, SetKey would free the very buffer it is about to copy from.
  if (&Other == this) return;
  Node = Other.Node;
  Operator = Other.Operator;
  KeyFieldCount = Other.KeyFieldCount;
  IndexID = Other.IndexID;
  Satisfied = Other.Satisfied;
  LinkedNodes = Other.LinkedNodes;
  DetachedNodes = Other.DetachedNodes;
  // The copy owns its key even where Other only borrowed one.
  SetKey(Other.FKeyBuffer, Other.FKeyBufferSize);
}

void TABSScanSearchConditionArray::Add(const TABSScanSearchCondition& Condition) {
  // An entry without an operator stands for a node alone and needs no index; a condition with one
  // cannot be scanned without it.
  if (Condition.Operator != scoNone && Condition.IndexID == -1)
    throw EABSException(10388, "Invalid scan condition - indexID = %d, count = %d",
                        {Condition.IndexID, GetCount()});
  auto copy = std::make_unique<TABSScanSearchCondition>();
  copy->Assign(Condition);
  FItems.push_back(std::move(copy));
}

// Positions gives both the choice and the new order: {2, 0} of three items leaves the old item 2,
// then the old item 0, and drops item 1. A position given twice raises 10413, because the first
// move leaves its slot empty.
void TABSScanSearchConditionArray::KeepInOrder(const std::vector<Integer>& Positions) {
  std::vector<std::unique_ptr<TABSScanSearchCondition>> kept;
  kept.reserve(Positions.size());
  for (Integer i : Positions) {
    if (i < 0 || i >= GetCount() || !FItems[static_cast<size_t>(i)])
      throw EABSException(10413, "Invalid item number - ItemNo = %d, ItemCount = %d", {i, GetCount()});
    kept.push_back(std::move(FItems[static_cast<size_t>(i)]));
  }
  FItems = std::move(kept);
}

// Sets nothing but Node; LinkConditions later gathers its nodes from entries whose Operator is
// scoNone.
void TABSScanSearchConditionArray::AddNodeCondition(TABSConditionNode* Node) {
  auto c = std::make_unique<TABSScanSearchCondition>();
  c->Node = Node;
  FItems.push_back(std::move(c));
}

void TABSScanSearchConditionArray::Delete(Integer ItemNo) {
  if (ItemNo < 0 || ItemNo >= GetCount())
    throw EABSException(10413, "Invalid item number - ItemNo = %d, ItemCount = %d", {ItemNo, GetCount()});
  if (!FItems[static_cast<size_t>(ItemNo)]) throw EABSException(10414, "Nil pointer occured");
  FItems.erase(FItems.begin() + ItemNo);
}

namespace {

// Fills Index in place: one kept between relinks allocates nothing once its
// columns' names have room.
void FillScanIndex(const TABSIndexDef& Def, TABSScanIndex& Index) {
  Index.IndexID = Def.ObjectID;
  // The owner matters for a temporary index alone; any other gets -1.
  Index.Owner = Def.Temporary ? Def.Owner : -1;
  Index.Columns.resize(static_cast<size_t>(Def.GetColumnCount()));
  for (Integer c = 0; c < Def.GetColumnCount(); ++c) {
    const TABSIndexColumn& col = Def.GetColumn(c);
    TABSScanIndexColumn& to = Index.Columns[static_cast<size_t>(c)];
    to.FieldName.assign(col.FieldName);
    to.Descending = col.Descending;
    to.CaseInsensitive = col.CaseInsensitive;
  }
}

TABSScanIndex ScanIndexOf(const TABSIndexDef& Def) {
  TABSScanIndex index;
  FillScanIndex(Def, index);
  return index;
}

// The term's key values written into a record buffer laid out by FieldDefs;
// false when a column has no field, or when an integer column cannot hold
// a number (10000000000 or 2.5 for an INTEGER column): cut to the column's
// type it would stand for another value, so the condition is left to the
// filter.
// Writes Value into field FieldNo of the zeroed key record Buffer, and its
// null bit; false when an integer column cannot hold the number.
bool WriteKeyValue(const TABSVariant* Value, const TABSFieldDef& Field, Integer FieldNo, Byte* Buffer) {
  // A missing value counts as NULL: its bytes stay zero and only the null bit is set.
  bool isNull = Value == nullptr || Value->IsNull();
  if (!isNull && Value->GetDataType() == Field.BaseType) {
    // Of the column's own type: its bytes go in as they are.
    isNull = !Value->GetDataBuffer(Buffer + Field.BufferOffset, Field.BufferDataSize);
  } else if (!isNull) {
    TABSVariant converted;
    converted.Assign(*Value);
    converted.ConvertTo(Field.BaseType);
    // Relies on the integer types standing together in the enum, from bftShortInt to bftCardinal.
    const bool integerColumn = Field.BaseType >= bftShortInt && Field.BaseType <= bftCardinal;
    // Comparing the converted number with the original shows whether anything was lost: 7.0 passes
    // as 7, 2.5 does not. Values that are not numeric, such as text, skip this test.
    if (integerColumn && Value->IsNumeric() && converted.Compare(*Value, false, false, false) != cmpEqual)
      return false;
    isNull = !converted.GetDataBuffer(Buffer + Field.BufferOffset, Field.BufferDataSize);
  }
  // Written for both outcomes, because RewriteKeyValue reuses a key whose bit may still be set
  // from an earlier NULL.
  SetBitValue(isNull, FieldNo, Buffer);
  return true;
}

bool BuildKeyBuffer(const TABSScanTerm& Term, const TABSScanIndex& Index, const TABSFieldDefs& FieldDefs,
                    std::vector<Byte>& Buffer) {
  // The key spans a whole record, though only the key columns are filled in. Columns are found by
  // name, as index order need not be field order: an index on (City, Name) over the fields ID,
  // Name, City writes field 2 and then field 1.
  Buffer.assign(static_cast<size_t>(FieldDefs.GetRecordBufferSize()), 0);
  for (Integer k = 0; k < Term.GetKeyFieldCount(); ++k) {
    const Integer fieldNo = FieldDefs.IndexOf(Index.Columns[static_cast<size_t>(k)].FieldName);
    if (fieldNo < 0) return false;
    if (!WriteKeyValue(Term.KeyValues[static_cast<size_t>(k)], *FieldDefs.GetFieldDef(fieldNo), fieldNo,
                       Buffer.data()))
      return false;
  }
  return true;
}

// The key of C written again from the value its last relink read in place,
// where the index definition and the key field stand as they were then;
// false where they do not, or the value does not fit the column (a relink
// in full then decides).
bool RewriteKeyValue(TABSScanSearchCondition& C, const TABSIndexDef& Def, const TABSFieldDefs& FieldDefs) {
  const TABSScanSearchCondition::TKeySource& s = C.KeySource;
  // KeySource holds plain pointers and a copy of the field's layout, so each is compared with the
  // present definitions before the value is read.
  if (s.Def != &Def || s.Value == nullptr || C.IsBorrowed() || C.GetKeyBuffer() == nullptr ||
      FieldDefs.GetCount() != s.FieldCount || s.FieldNo < 0 || s.FieldNo >= FieldDefs.GetCount())
    return false;
  const TABSFieldDef* field = FieldDefs.GetFieldDef(s.FieldNo);
  // The layout is compared as well as the address, since a definition can change while staying at
  // the same place.
  if (field != s.Field || field->BufferOffset != s.Offset || field->BufferDataSize != s.Size ||
      field->BaseType != s.Type || s.Offset < 0 || s.Size < 0 || s.Offset + s.Size > C.GetKeyBufferSize())
    return false;
  // Clears what the last value left, so that a NULL or shorter one does not keep old bytes. If the
  // write then fails, RelinkKeys goes on to build the whole key anew.
  std::memset(C.GetKeyBuffer() + s.Offset, 0, static_cast<size_t>(s.Size));
  return WriteKeyValue(s.Value, *field, s.FieldNo, C.GetKeyBuffer());
}

}  // namespace

void TABSScanSearchConditionArray::LinkConditions(const TABSIndexDefs& IndexDefs, const TABSFieldDefs& FieldDefs,
                                                  Integer OwnerId) {
  // Gathered before the loops, because FItems grows inside them.
  std::vector<TABSConditionNode*> nodes;
  for (const auto& c : FItems)
    if (c->Operator == scoNone && c->Node != nullptr) nodes.push_back(c->Node);
  if (nodes.empty()) return;
  for (Integer i = 0; i < IndexDefs.GetCount(); ++i) {
    const TABSIndexDef* def = IndexDefs.GetItem(i);
    if (def == nullptr || def->GetColumnCount() == 0) continue;
    // A temporary index serves only the owner that made it.
    if (def->Temporary && def->Owner != OwnerId) continue;
    TABSScanIndex index = ScanIndexOf(*def);
    for (TABSConditionNode* node : nodes) {
      if (!node->CanUseIndexColumn(0, false, OwnerId, index)) continue;
      std::vector<TABSScanTerm> terms;
      node->AddScanCondition(terms, index);
      for (TABSScanTerm& term : terms) {
        // An index of several columns: the other nodes may fix the columns
        // that follow, one after the other, by equality.
        while (term.Operator == scoEqual && term.GetKeyFieldCount() < def->GetColumnCount()) {
          // With an index on A, B, C and the nodes A = 1 and B = 2, the key field count goes from
          // 1 to 2; no node takes C, so the condition keeps a key of two fields.
          TABSConditionNode* extender = nullptr;
          for (TABSConditionNode* other : nodes)
            if (other->CanUseIndexColumn(term.GetKeyFieldCount(), true, OwnerId, index)) {
              extender = other;
              break;
            }
          if (extender == nullptr) break;
          Integer before = term.GetKeyFieldCount();
          extender->ExtendScanCondition(term, index);
          // An extender that added no column would be found again and again, and the loop would
          // not end.
          if (term.GetKeyFieldCount() <= before) break;
        }
        std::vector<Byte> key;
        // A term without a usable key is dropped, while the entries of its nodes stay in the
        // array.
        if (!BuildKeyBuffer(term, index, FieldDefs, key)) continue;
        // Made in place: the array takes it as it is, without a copy.
        auto condition = std::make_unique<TABSScanSearchCondition>();
        condition->Operator = term.Operator;
        condition->IndexID = index.IndexID;
        condition->KeyFieldCount = term.GetKeyFieldCount();
        condition->LinkedNodes = std::move(term.Nodes);
        condition->SetKey(key.data(), static_cast<Integer>(key.size()));
        FItems.push_back(std::move(condition));
      }
    }
  }
}

// Repeats the linking of each condition with the index and nodes it already has. On false, the
// conditions before the failing one already have their new keys, so the array holds old and new
// keys side by side.
bool TABSScanSearchConditionArray::RelinkKeys(const TABSIndexDefs& IndexDefs, const TABSFieldDefs& FieldDefs,
                                              Integer OwnerId) {
  // Kept between calls: a scan run again relinks without allocating.
  thread_local std::vector<TABSScanTerm> terms;
  thread_local std::vector<Byte> key;
  thread_local TABSScanIndex index;
  for (const auto& c : FItems) {
    // Conditions emptied by DetachNodes are passed over too and keep the key they had.
    if (c->Operator == scoNone || c->LinkedNodes.empty()) continue;
    const TABSIndexDef* def = nullptr;
    for (Integer i = 0; i < IndexDefs.GetCount() && def == nullptr; ++i) {
      const TABSIndexDef* d = IndexDefs.GetItem(i);
      if (d != nullptr && d->ObjectID == c->IndexID) def = d;
    }
    // Position k in LinkedNodes stands for index column k, with the leading node first, so the
    // counts have to agree.
    const size_t columns = c->LinkedNodes.size();
    if (def == nullptr || static_cast<size_t>(def->GetColumnCount()) < columns ||
        c->KeyFieldCount != static_cast<Integer>(columns))
      return false;
    if (RewriteKeyValue(*c, *def, FieldDefs)) continue;
    // Cleared before the full relink, so that a failure below leaves no outdated source for the
    // next call.
    c->KeySource = {};
    FillScanIndex(*def, index);
    TABSConditionNode* lead = c->LinkedNodes[0];
    if (!lead->CanUseIndexColumn(0, false, OwnerId, index)) return false;
    terms.clear();
    lead->AddScanCondition(terms, index);
    // Two terms or another operator would call for a different condition from the one kept here.
    if (terms.size() != 1 || terms[0].Operator != c->Operator || terms[0].GetKeyFieldCount() != 1) return false;
    TABSScanTerm& term = terms[0];
    for (size_t k = 1; k < columns; ++k) {
      TABSConditionNode* extender = c->LinkedNodes[k];
      if (term.Operator != scoEqual ||
          !extender->CanUseIndexColumn(static_cast<Integer>(k), true, OwnerId, index))
        return false;
      extender->ExtendScanCondition(term, index);
      if (term.GetKeyFieldCount() != static_cast<Integer>(k + 1)) return false;
    }
    if (!BuildKeyBuffer(term, index, FieldDefs, key)) return false;
    // A key of the same size is overwritten where it lies, which saves an allocation; a borrowed
    // buffer is not written to but replaced by an own copy.
    if (c->GetKeyBufferSize() == static_cast<Integer>(key.size()) && !c->IsBorrowed())
      std::memcpy(c->GetKeyBuffer(), key.data(), key.size());
    else
      c->SetKey(key.data(), static_cast<Integer>(key.size()));
    // Only a key of one column whose value the term read in place can later be renewed by
    // RewriteKeyValue alone.
    const Integer fieldNo = columns == 1 && term.ValueInPlace ? FieldDefs.IndexOf(index.Columns[0].FieldName) : -1;
    if (fieldNo >= 0) {
      const TABSFieldDef* field = FieldDefs.GetFieldDef(fieldNo);
      c->KeySource = {def,           field, FieldDefs.GetCount(), fieldNo, field->BufferOffset, field->BufferDataSize,
                      field->BaseType, term.KeyValues[0]};
    }
  }
  return true;
}

void TABSScanSearchConditionArray::DeleteMarkedConditions(Integer& First, Integer& Second) {
  // The loop runs downwards, so an item not yet visited still has its old position and is compared
  // with these copies, while First and Second follow the erasures. With First = 3, Second = 1 and
  // items 0 and 2 marked, First ends as 1 and Second as 0.
  Integer firstIn = First, secondIn = Second;
  for (Integer i = GetCount() - 1; i >= 0; --i) {
    if (i == firstIn || i == secondIn || !FItems[static_cast<size_t>(i)]->Satisfied) continue;
    FItems.erase(FItems.begin() + i);
    if (First > i) --First;
    if (Second > i) --Second;
  }
}

// Sets the nodes of the other conditions aside, which makes RelinkKeys skip those conditions until
// AttachNodes gives the nodes back.
void TABSScanSearchConditionArray::DetachNodes(Integer First, Integer Second) {
  for (Integer i = 0; i < GetCount(); ++i) {
    if (i == First || i == Second) continue;
    TABSScanSearchCondition& c = *FItems[static_cast<size_t>(i)];
    c.DetachedNodes.insert(c.DetachedNodes.end(), c.LinkedNodes.begin(), c.LinkedNodes.end());
    c.LinkedNodes.clear();
  }
}

// Undoes DetachNodes and needs the same two positions, or a condition could stay detached. Nodes
// return in their old order, on which RelinkKeys depends.
void TABSScanSearchConditionArray::AttachNodes(Integer First, Integer Second) {
  for (Integer i = 0; i < GetCount(); ++i) {
    if (i == First || i == Second) continue;
    TABSScanSearchCondition& c = *FItems[static_cast<size_t>(i)];
    c.LinkedNodes.insert(c.LinkedNodes.end(), c.DetachedNodes.begin(), c.DetachedNodes.end());
    c.DetachedNodes.clear();
  }
}
