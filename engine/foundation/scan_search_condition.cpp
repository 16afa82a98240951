#include "engine/foundation/scan_search_condition.h"

#include <cstring>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/bits_array.h"
#include "engine/foundation/field_def.h"
#include "engine/foundation/index_def.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/value_conversion.h"

void TABSScanSearchCondition::FreeKeyBuffer() {
  if (FKeyBuffer != nullptr && !FBorrowed) MemoryManager.FreeMem(FKeyBuffer);
  FKeyBuffer = nullptr;
  FKeyBufferSize = 0;
  FBorrowed = false;
}

void TABSScanSearchCondition::SetKey(const Byte* Key, Integer Size) {
  FreeKeyBuffer();
  if (Key == nullptr || Size <= 0) return;
  FKeyBuffer = static_cast<Byte*>(MemoryManager.AllocMem(Size));
  std::memcpy(FKeyBuffer, Key, static_cast<size_t>(Size));
  FKeyBufferSize = Size;
}

void TABSScanSearchCondition::SetBorrowedKey(Byte* Key, Integer Size) {
  FreeKeyBuffer();
  FKeyBuffer = Key;
  FKeyBufferSize = Key != nullptr ? Size : 0;
  FBorrowed = true;
}

void TABSScanSearchCondition::Assign(const TABSScanSearchCondition& Other) {
  if (&Other == this) return;
  Node = Other.Node;
  Operator = Other.Operator;
  KeyFieldCount = Other.KeyFieldCount;
  IndexID = Other.IndexID;
  Satisfied = Other.Satisfied;
  LinkedNodes = Other.LinkedNodes;
  DetachedNodes = Other.DetachedNodes;
  SetKey(Other.FKeyBuffer, Other.FKeyBufferSize);
}

void TABSScanSearchConditionArray::Add(const TABSScanSearchCondition& Condition) {
  if (Condition.Operator != scoNone && Condition.IndexID == -1)
    throw EABSException(10388, "Invalid scan condition - indexID = %d, count = %d",
                        {Condition.IndexID, GetCount()});
  auto copy = std::make_unique<TABSScanSearchCondition>();
  copy->Assign(Condition);
  FItems.push_back(std::move(copy));
}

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

TABSScanIndex ScanIndexOf(const TABSIndexDef& Def) {
  TABSScanIndex index;
  index.IndexID = Def.ObjectID;
  index.Owner = Def.Temporary ? Def.Owner : -1;
  for (Integer c = 0; c < Def.GetColumnCount(); ++c) {
    const TABSIndexColumn& col = Def.GetColumn(c);
    index.Columns.push_back({col.FieldName, col.Descending, col.CaseInsensitive});
  }
  return index;
}

// The term's key values written into a record buffer laid out by FieldDefs;
// false when a column has no field, or when an integer column cannot hold
// a number (10000000000 or 2.5 for an INTEGER column): cut to the column's
// type it would stand for another value, so the condition is left to the
// filter.
bool BuildKeyBuffer(const TABSScanTerm& Term, const TABSScanIndex& Index, const TABSFieldDefs& FieldDefs,
                    std::vector<Byte>& Buffer) {
  Buffer.assign(static_cast<size_t>(FieldDefs.GetRecordBufferSize()), 0);
  for (Integer k = 0; k < Term.GetKeyFieldCount(); ++k) {
    const TABSFieldDef* field = FieldDefs.GetFieldDefByName(Index.Columns[static_cast<size_t>(k)].FieldName);
    if (field == nullptr) return false;
    Integer fieldNo = FieldDefs.IndexOf(Index.Columns[static_cast<size_t>(k)].FieldName);
    const TABSVariant* value = Term.KeyValues[static_cast<size_t>(k)];
    bool isNull = value == nullptr || value->IsNull();
    if (!isNull) {
      TABSVariant converted;
      converted.Assign(*value);
      if (converted.GetDataType() != field->BaseType) {
        converted.ConvertTo(field->BaseType);
        const bool integerColumn = field->BaseType >= bftShortInt && field->BaseType <= bftCardinal;
        if (integerColumn && value->IsNumeric() && converted.Compare(*value, false, false, false) != cmpEqual)
          return false;
      }
      isNull = !converted.GetDataBuffer(Buffer.data() + field->BufferOffset, field->BufferDataSize);
    }
    SetBitValue(isNull, fieldNo, Buffer.data());
  }
  return true;
}

}  // namespace

void TABSScanSearchConditionArray::LinkConditions(const TABSIndexDefs& IndexDefs, const TABSFieldDefs& FieldDefs,
                                                  Integer OwnerId) {
  std::vector<TABSConditionNode*> nodes;
  for (const auto& c : FItems)
    if (c->Operator == scoNone && c->Node != nullptr) nodes.push_back(c->Node);
  if (nodes.empty()) return;
  for (Integer i = 0; i < IndexDefs.GetCount(); ++i) {
    const TABSIndexDef* def = IndexDefs.GetItem(i);
    if (def == nullptr || def->GetColumnCount() == 0) continue;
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
          TABSConditionNode* extender = nullptr;
          for (TABSConditionNode* other : nodes)
            if (other->CanUseIndexColumn(term.GetKeyFieldCount(), true, OwnerId, index)) {
              extender = other;
              break;
            }
          if (extender == nullptr) break;
          Integer before = term.GetKeyFieldCount();
          extender->ExtendScanCondition(term, index);
          if (term.GetKeyFieldCount() <= before) break;
        }
        std::vector<Byte> key;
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

bool TABSScanSearchConditionArray::RelinkKeys(const TABSIndexDefs& IndexDefs, const TABSFieldDefs& FieldDefs,
                                              Integer OwnerId) {
  // Kept between calls: a scan run again relinks without allocating.
  thread_local std::vector<TABSScanTerm> terms;
  thread_local std::vector<Byte> key;
  for (const auto& c : FItems) {
    if (c->Operator == scoNone || c->LinkedNodes.empty()) continue;
    const TABSIndexDef* def = nullptr;
    for (Integer i = 0; i < IndexDefs.GetCount() && def == nullptr; ++i) {
      const TABSIndexDef* d = IndexDefs.GetItem(i);
      if (d != nullptr && d->ObjectID == c->IndexID) def = d;
    }
    const size_t columns = c->LinkedNodes.size();
    if (def == nullptr || static_cast<size_t>(def->GetColumnCount()) < columns ||
        c->KeyFieldCount != static_cast<Integer>(columns))
      return false;
    const TABSScanIndex index = ScanIndexOf(*def);
    TABSConditionNode* lead = c->LinkedNodes[0];
    if (!lead->CanUseIndexColumn(0, false, OwnerId, index)) return false;
    terms.clear();
    lead->AddScanCondition(terms, index);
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
    if (c->GetKeyBufferSize() == static_cast<Integer>(key.size()) && !c->IsBorrowed())
      std::memcpy(c->GetKeyBuffer(), key.data(), key.size());
    else
      c->SetKey(key.data(), static_cast<Integer>(key.size()));
  }
  return true;
}

void TABSScanSearchConditionArray::DeleteMarkedConditions(Integer& First, Integer& Second) {
  Integer firstIn = First, secondIn = Second;
  for (Integer i = GetCount() - 1; i >= 0; --i) {
    if (i == firstIn || i == secondIn || !FItems[static_cast<size_t>(i)]->Satisfied) continue;
    FItems.erase(FItems.begin() + i);
    if (First > i) --First;
    if (Second > i) --Second;
  }
}

void TABSScanSearchConditionArray::DetachNodes(Integer First, Integer Second) {
  for (Integer i = 0; i < GetCount(); ++i) {
    if (i == First || i == Second) continue;
    TABSScanSearchCondition& c = *FItems[static_cast<size_t>(i)];
    c.DetachedNodes.insert(c.DetachedNodes.end(), c.LinkedNodes.begin(), c.LinkedNodes.end());
    c.LinkedNodes.clear();
  }
}

void TABSScanSearchConditionArray::AttachNodes(Integer First, Integer Second) {
  for (Integer i = 0; i < GetCount(); ++i) {
    if (i == First || i == Second) continue;
    TABSScanSearchCondition& c = *FItems[static_cast<size_t>(i)];
    c.LinkedNodes.insert(c.LinkedNodes.end(), c.DetachedNodes.begin(), c.DetachedNodes.end());
    c.DetachedNodes.clear();
  }
}
