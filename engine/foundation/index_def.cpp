/*
 * Fills, stores, compares and searches index definitions. A definition's columns come from three
 * parallel text lists or from a stream; loading has to follow the field order of saving, though
 * the two use different error codes. The list leaves temporary definitions out of its stream but
 * keeps them in searches for their owner. A search goes through the list from the front and takes
 * the first fit, so the order of the definitions matters.
 */
#include "engine/foundation/index_def.h"

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/field_def.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

using namespace engine_foundation;

namespace {

[[noreturn]] void RaiseListLengths(Integer Code, Integer L1, Integer L2) {
  throw EABSException(Code, "Error - different lists length. L1 = %d, L2 = %d", {L1, L2});
}

// The texts are compared ignoring case. One that is neither word counts as ascending or
// case-sensitive in SetColumns, but as no demand at all in FindIndexByFields.
bool IsDescending(std::string_view Direction) { return SameText(Direction, "DESC"); }
bool IsAscending(std::string_view Direction) { return SameText(Direction, "ASC"); }
bool IsNoCase(std::string_view Flag) { return SameText(Flag, "NO_CASE"); }
bool IsCase(std::string_view Flag) { return SameText(Flag, "CASE"); }

}  // namespace

void TABSIndexDef::Assign(const TABSMetaObjectDef& Source) {
  TABSMetaObjectDef::Assign(Source);
  const auto* i = dynamic_cast<const TABSIndexDef*>(&Source);
  // A source of another class gives only its base part. Assigning to itself ends here too.
  if (i == nullptr || i == this) return;
  Flags = i->Flags;
  Unique = i->Unique;
  Primary = i->Primary;
  RootPageNo = i->RootPageNo;
  FColumns = i->FColumns;
  Temporary = i->Temporary;
  Owner = i->Owner;
  Reserved = i->Reserved;
  ReservedFlag = i->ReservedFlag;
}

bool TABSIndexDef::SameAs(const TABSMetaObjectDef& Other) const {
  if (!TABSMetaObjectDef::SameAs(Other)) return false;
  // The cast checks nothing, so Other has to be an index definition once the base comparison has
  // passed.
  const auto& i = static_cast<const TABSIndexDef&>(Other);
  if (Flags != i.Flags || Unique != i.Unique || Primary != i.Primary || Temporary != i.Temporary ||
      Owner != i.Owner || ReservedFlag != i.ReservedFlag || FColumns.size() != i.FColumns.size())
    return false;
  // Columns are compared by position, so A, B differs from B, A. Field names must agree in case
  // here, unlike in FindIndexByFields.
  for (size_t k = 0; k < FColumns.size(); ++k) {
    const TABSIndexColumn &a = FColumns[k], &b = i.FColumns[k];
    if (a.FieldName != b.FieldName || a.Descending != b.Descending || a.CaseInsensitive != b.CaseInsensitive ||
        a.Value != b.Value)
      return false;
  }
  return true;
}

void TABSIndexDef::SaveToStream(TStream& Stream) const {
  TABSMetaObjectDef::SaveToStream(Stream);
  WriteByte(Stream, Flags, 10344);
  WriteFlag(Stream, Unique, 10345);
  WriteFlag(Stream, Primary, 10346);
  // The column count comes before the root page, and the columns follow both. Loading depends on
  // exactly this order.
  WriteInt32(Stream, GetColumnCount(), 10347);
  WriteInt32(Stream, RootPageNo, 10348);
  for (const TABSIndexColumn& c : FColumns) {
    WriteShortName(Stream, c.FieldName, 10354, 10355);
    WriteFlag(Stream, c.Descending, 10356);
    WriteFlag(Stream, c.CaseInsensitive, 10357);
    WriteInt32(Stream, c.Value, 20169);
  }
}

void TABSIndexDef::LoadFromStream(TStream& Stream) {
  TABSMetaObjectDef::LoadFromStream(Stream);
  Flags = ReadByte(Stream, 10349);
  Unique = ReadFlag(Stream, 10350);
  Primary = ReadFlag(Stream, 10351);
  // Read as unsigned, a stored count of -1 becomes 4294967295 and runs into the end of the stream,
  // instead of passing as an index without columns.
  Cardinal count = static_cast<Cardinal>(ReadInt32(Stream, 10352));
  RootPageNo = ReadInt32(Stream, 10353);
  // What comes from a stream is permanent. Were an earlier true kept, the next save of the list
  // would skip this index.
  Temporary = false;
  FColumns.clear();
  // Column by column: a damaged count ends at the end of the stream rather
  // than in one huge allocation.
  for (Cardinal k = 0; k < count; ++k) {
    TABSIndexColumn c;
    c.FieldName = ReadShortName(Stream, 10358, 10359);
    c.Descending = ReadFlag(Stream, 10360);
    c.CaseInsensitive = ReadFlag(Stream, 10361);
    c.Value = ReadInt32(Stream, 20168);
    FColumns.push_back(std::move(c));
  }
}

TABSIndexColumn& TABSIndexDef::GetColumn(Integer Index) {
  if (Index < 0 || Index >= GetColumnCount()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return FColumns[Index];
}

const TABSIndexColumn& TABSIndexDef::GetColumn(Integer Index) const {
  // Shares the range check. Casting const away is harmless, as the other overload changes nothing
  // itself.
  return const_cast<TABSIndexDef*>(this)->GetColumn(Index);
}

void TABSIndexDef::SetColumnCount(Integer Count) {
  if (Count < 0) throw EListError(Format("List count out of bounds (%d)", {Count}));
  // Added columns have no field name, are ascending and case-sensitive, and carry the value 0, not
  // the 20 that SetColumns gives.
  FColumns.resize(static_cast<size_t>(Count));
}

void TABSIndexDef::SetColumns(const TStrings& FieldNames, const TStrings& Directions, const TStrings& CaseFlags) {
  // Both lengths are checked before the old columns are cleared, so a mismatch leaves the
  // definition as it was.
  if (FieldNames.Count() != Directions.Count()) RaiseListLengths(10278, FieldNames.Count(), Directions.Count());
  if (FieldNames.Count() != CaseFlags.Count()) RaiseListLengths(10279, FieldNames.Count(), CaseFlags.Count());
  FColumns.clear();
  for (Integer k = 0; k < FieldNames.Count(); ++k) {
    TABSIndexColumn c;
    c.FieldName = FieldNames[k];
    c.Descending = IsDescending(Directions[k]);
    c.CaseInsensitive = IsNoCase(CaseFlags[k]);
    c.Value = DefaultIndexColumnValue;
    FColumns.push_back(std::move(c));
  }
}

// ---------------------------------------------------------------------------

void TABSIndexDefs::SaveToStream(TStream& Stream) const {
  // The count stands in front of the items, so it takes a pass of its own. Both loops must skip by
  // the same test, or a load would read too many or too few items.
  Integer stored = 0;
  for (Integer i = 0; i < GetCount(); ++i)
    if (!GetItem(i)->Temporary) ++stored;
  WriteInt32(Stream, stored, 10158);
  for (Integer i = 0; i < GetCount(); ++i)
    if (!GetItem(i)->Temporary) GetItem(i)->SaveToStream(Stream);
}

void TABSIndexDefs::PutItem(Integer Index, std::unique_ptr<TABSIndexDef> Item) {
  CheckIndex(Index);
  // The assignment frees the old definition, so pointers to it obtained from GetItem or AddCreated
  // are no longer valid.
  FItems[Index] = std::move(Item);
}

TABSIndexDef* TABSIndexDefs::GetIndexDefByName(std::string_view Name) const {
  Integer i = IndexOf(Name);
  return i < 0 ? nullptr : GetItem(i);
}

// Matches leading columns only: an index on NAME, CITY serves a search for NAME, but not one for
// CITY. With empty lists nothing can fail to match, and the first index not skipped is returned.
Integer TABSIndexDefs::FindIndexByFields(const TStrings* FieldNames, const TStrings* Directions,
                                         const TStrings* CaseFlags, Integer Owner,
                                         const TABSFieldDefs* FieldDefs) const {
  if (FieldNames == nullptr) throw EABSException(10389, "Nil pointer occured");
  if (Directions == nullptr) throw EABSException(10390, "Nil pointer occured");
  if (CaseFlags == nullptr) throw EABSException(10391, "Nil pointer occured");
  Integer n = FieldNames->Count();
  if (n != Directions->Count()) RaiseListLengths(10276, n, Directions->Count());
  if (n != CaseFlags->Count()) RaiseListLengths(10277, n, CaseFlags->Count());
  auto isStringField = [&](std::string_view Name) {
    if (FieldDefs == nullptr) return true;
    const TABSFieldDef* f = FieldDefs->GetFieldDefByName(Name);
    // A name missing from FieldDefs counts as no string field, so its case option is ignored.
    return f != nullptr && IsStringBaseType(f->BaseType);
  };
  for (Integer i = 0; i < GetCount(); ++i) {
    const TABSIndexDef* index = GetItem(i);
    // Owner matters for temporary indexes only; permanent ones are open to every caller.
    if (index->Temporary && index->Owner != Owner) continue;
    // Also keeps GetColumn below within range, as k stays under n.
    if (index->GetColumnCount() < n) continue;
    bool match = true;
    for (Integer k = 0; k < n && match; ++k) {
      const TABSIndexColumn& c = index->GetColumn(k);
      AnsiString name = (*FieldNames)[k], direction = (*Directions)[k], caseFlag = (*CaseFlags)[k];
      // A column fails only on a contradiction: another field, the opposite direction or, for
      // string fields, the opposite case option.
      if (!AnsiSameText(c.FieldName, name)) match = false;
      else if ((IsAscending(direction) && c.Descending) || (IsDescending(direction) && !c.Descending)) match = false;
      else if (isStringField(name) &&
               ((IsCase(caseFlag) && c.CaseInsensitive) || (IsNoCase(caseFlag) && !c.CaseInsensitive)))
        match = false;
    }
    // The object ID is returned, not the position in the list, so the result cannot be passed to
    // GetItem.
    if (match) return index->ObjectID;
  }
  return -1;
}
