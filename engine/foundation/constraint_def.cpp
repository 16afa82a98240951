/*
 * Turns constraint definitions into stream bytes and back, and copies and compares them. A single
 * constraint writes its base part, then three IDs, then three names, then whatever its kind adds:
 * two bounds or a list of columns. The list puts an item count in front and a type byte before
 * each item; loading picks the class by that byte before the item reads its own fields. Saving and
 * loading take the fields in the same order, so a change on one side needs the same change on the
 * other. Separate tables of error codes serve writing and reading.
 */
#include "engine/foundation/constraint_def.h"

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_stream.h"

using namespace engine_foundation;

namespace {

// A name stored as a count (name length + 1) followed by the name's length
// byte and characters; the count is 1 byte wide (NOT NULL, CHECK) or 4
// bytes wide (UNIQUE, PRIMARY).
void WriteCountedName(TStream& Stream, const AnsiString& Name, bool WideCount, Integer CountCode, Integer NameCode) {
  // The check has to come before the cast to Byte, which would cut a length of 300 down to 44. It
  // also keeps the name within the 256-byte buffer below: one length byte plus 255 characters.
  if (Name.size() > 255)
    throw EABSException(CountCode, "Name '%s' is longer than 255 characters", {Name});
  Byte length = static_cast<Byte>(Name.size());
  // The count includes the length byte: "COL" gives count 4, followed by the bytes 3, C, O, L with
  // no terminating zero.
  Integer count = length + 1;
  if (WideCount)
    WriteInt32(Stream, count, CountCode);
  else
    WriteByte(Stream, static_cast<Byte>(count), CountCode);
  Byte bytes[256];
  bytes[0] = length;
  Name.copy(reinterpret_cast<char*>(bytes + 1), length);
  WriteBufferChecked(bytes, count, Stream, NameCode);
}

AnsiString ReadCountedName(TStream& Stream, bool WideCount, Integer CountCode, Integer NameCode) {
  // Taken before the count is read, so that a count out of range is reported at the place where it
  // starts.
  Int64 position = Stream.GetPosition();
  Integer count = WideCount ? ReadInt32(Stream, CountCode) : ReadByte(Stream, CountCode);
  // A name takes at most its length byte and 255 characters.
  if (count < 0 || count > 256) RaiseReadError(CountCode, position, Stream.GetSize(), count, 0);
  Byte bytes[256];
  ReadBufferChecked(bytes, count, Stream, NameCode);
  // With a count of 0 not even the length byte was read, so bytes[0] holds nothing usable.
  if (count == 0) return AnsiString();
  // The smaller length wins, so the name never takes in buffer bytes that were not read: a count
  // of 3 with a length byte of 9 gives 2 characters.
  Integer length = bytes[0] < count - 1 ? bytes[0] : count - 1;
  return AnsiString(reinterpret_cast<const char*>(bytes + 1), static_cast<size_t>(length));
}

// Codes of one layout: the three IDs, then count and name of each pair.
struct TPairCodes {
  Integer Ids[3];
  // Entry 2k is the code for the count of name k, entry 2k + 1 the code for its bytes.
  Integer Names[6];
};

void WritePairs(TStream& Stream, const TABSConstraintDef& C, bool WideCount, const TPairCodes& Codes) {
  for (int k = 0; k < 3; ++k) WriteInt32(Stream, C.PairIDs[k], Codes.Ids[k]);
  for (int k = 0; k < 3; ++k)
    WriteCountedName(Stream, C.PairNames[k], WideCount, Codes.Names[2 * k], Codes.Names[2 * k + 1]);
}

void ReadPairs(TStream& Stream, TABSConstraintDef& C, bool WideCount, const TPairCodes& Codes) {
  for (int k = 0; k < 3; ++k) C.PairIDs[k] = ReadInt32(Stream, Codes.Ids[k]);
  for (int k = 0; k < 3; ++k)
    C.PairNames[k] = ReadCountedName(Stream, WideCount, Codes.Names[2 * k], Codes.Names[2 * k + 1]);
}

constexpr TPairCodes NotNullWrite = {{10240, 10241, 10242}, {10243, 10244, 10245, 10246, 10247, 10248}};
constexpr TPairCodes NotNullRead = {{10249, 10250, 10251}, {10252, 10253, 10254, 10255, 10256, 10257}};
// The position in the table decides which step a code belongs to, not its size: here the IDs have
// higher codes than the names, yet they still come first in the stream.
constexpr TPairCodes CheckWrite = {{10227, 10228, 10229}, {10221, 10222, 10223, 10224, 10225, 10226}};
constexpr TPairCodes CheckRead = {{10230, 10231, 10232}, {10233, 10234, 10235, 10236, 10237, 10238}};
constexpr TPairCodes UniqueWrite = {{30313, 30314, 30318}, {30315, 30316, 30317, 30318, 30323, 30324}};
constexpr TPairCodes UniqueRead = {{30303, 30304, 30317}, {30305, 30306, 30307, 30308, 30321, 30322}};

}  // namespace

void TABSConstraintDef::Assign(const TABSMetaObjectDef& Source) {
  TABSMetaObjectDef::Assign(Source);
  // ConstraintType is const and stays as constructed, so the target must be created as the right
  // kind beforehand. From a source that is not a constraint, only the base class's Assign takes
  // effect.
  if (const auto* c = dynamic_cast<const TABSConstraintDef*>(&Source)) {
    PairNames = c->PairNames;
    PairIDs = c->PairIDs;
  }
}

bool TABSConstraintDef::SameAs(const TABSMetaObjectDef& Other) const {
  if (!TABSMetaObjectDef::SameAs(Other)) return false;
  const auto& c = static_cast<const TABSConstraintDef&>(Other);
  // PRIMARY and UNIQUE hold the same fields, so the type has to be compared too, or the two could
  // pass as equal.
  return ConstraintType == c.ConstraintType && PairNames == c.PairNames && PairIDs == c.PairIDs;
}

void TABSConstraintDefNotNull::SaveToStream(TStream& Stream) const {
  TABSMetaObjectDef::SaveToStream(Stream);
  WritePairs(Stream, *this, false, NotNullWrite);
}

void TABSConstraintDefNotNull::LoadFromStream(TStream& Stream) {
  TABSMetaObjectDef::LoadFromStream(Stream);
  ReadPairs(Stream, *this, false, NotNullRead);
}

void TABSConstraintDefCheck::Assign(const TABSMetaObjectDef& Source) {
  TABSConstraintDef::Assign(Source);
  // A source of another constraint kind leaves both bounds as they were. Self-assignment skips
  // them as well.
  if (const auto* c = dynamic_cast<const TABSConstraintDefCheck*>(&Source); c != nullptr && c != this) {
    MinValue.Assign(c->MinValue, true);
    MaxValue.Assign(c->MaxValue, true);
  }
}

bool TABSConstraintDefCheck::SameAs(const TABSMetaObjectDef& Other) const {
  if (!TABSConstraintDef::SameAs(Other)) return false;
  const auto& c = static_cast<const TABSConstraintDefCheck&>(Other);
  return MinValue.IsSameAs(c.MinValue) && MaxValue.IsSameAs(c.MaxValue);
}

void TABSConstraintDefCheck::SaveToStream(TStream& Stream) const {
  TABSMetaObjectDef::SaveToStream(Stream);
  WritePairs(Stream, *this, false, CheckWrite);
  MinValue.SaveToStream(Stream);
  MaxValue.SaveToStream(Stream);
}

void TABSConstraintDefCheck::LoadFromStream(TStream& Stream) {
  TABSMetaObjectDef::LoadFromStream(Stream);
  ReadPairs(Stream, *this, false, CheckRead);
  MinValue.LoadFromStream(Stream);
  MaxValue.LoadFromStream(Stream);
}

void TABSConstraintDefUnique::Assign(const TABSMetaObjectDef& Source) {
  TABSConstraintDef::Assign(Source);
  // PRIMARY derives from this class, so columns can be copied between the two in either direction
  // while the target keeps its own type.
  if (const auto* c = dynamic_cast<const TABSConstraintDefUnique*>(&Source)) Columns = c->Columns;
}

bool TABSConstraintDefUnique::SameAs(const TABSMetaObjectDef& Other) const {
  if (!TABSConstraintDef::SameAs(Other)) return false;
  const auto& c = static_cast<const TABSConstraintDefUnique&>(Other);
  if (Columns.size() != c.Columns.size()) return false;
  // Columns are compared by position, so an index on (A, B) differs from one on (B, A).
  for (size_t i = 0; i < Columns.size(); ++i)
    if (Columns[i].FieldName != c.Columns[i].FieldName || Columns[i].FieldObjectID != c.Columns[i].FieldObjectID)
      return false;
  return true;
}

void TABSConstraintDefUnique::SaveToStream(TStream& Stream) const {
  TABSMetaObjectDef::SaveToStream(Stream);
  WritePairs(Stream, *this, true, UniqueWrite);
  WriteInt32(Stream, static_cast<Integer>(Columns.size()), 30319);
  for (const TABSConstraintColumn& c : Columns) {
    WriteInt32(Stream, c.FieldObjectID, 30320);
    WriteCountedName(Stream, c.FieldName, true, 30321, 30322);
  }
}

void TABSConstraintDefUnique::LoadFromStream(TStream& Stream) {
  TABSMetaObjectDef::LoadFromStream(Stream);
  ReadPairs(Stream, *this, true, UniqueRead);
  Cardinal count = static_cast<Cardinal>(ReadInt32(Stream, 30309));
  // Loading replaces the old columns instead of adding to them. If a read throws in the loop, the
  // columns read so far stay in place.
  Columns.clear();
  for (Cardinal k = 0; k < count; ++k) {
    TABSConstraintColumn c;
    c.FieldObjectID = ReadInt32(Stream, 30310);
    c.FieldName = ReadCountedName(Stream, true, 30311, 30312);
    Columns.push_back(std::move(c));
  }
}

// ---------------------------------------------------------------------------

std::unique_ptr<TABSConstraintDef> TABSConstraintDefs::CreateByType(Byte Type) {
  switch (Type) {
    case ctPrimary: return std::make_unique<TABSConstraintDefPrimary>();
    case ctUnique: return std::make_unique<TABSConstraintDefUnique>();
    case ctNotNull: return std::make_unique<TABSConstraintDefNotNull>();
    case ctCheck: return std::make_unique<TABSConstraintDefCheck>();
    // The reserved type 1 has no case of its own and ends here too, like 5 and above.
    default: throw EABSException(30316, "Unknown Constraint Type: '%d'", {Integer{Type}});
  }
}

void TABSConstraintDefs::SaveToStream(TStream& Stream) const {
  WriteInt32(Stream, GetCount(), 10158);
  for (Integer i = 0; i < GetCount(); ++i) {
    const TABSConstraintDef* c = GetConstraintDef(i);
    WriteByte(Stream, c->ConstraintType, 10219);
    c->SaveToStream(Stream);
  }
}

void TABSConstraintDefs::LoadFromStream(TStream& Stream) {
  Clear();
  Cardinal count = static_cast<Cardinal>(ReadInt32(Stream, 10159));
  for (Cardinal i = 0; i < count; ++i) {
    std::unique_ptr<TABSConstraintDef> item = CreateByType(ReadByte(Stream, 10220));
    // The pointer is taken first because the move empties item. The list owns the constraint
    // before its fields are read, so if the load throws, the partly loaded item stays in the list.
    TABSConstraintDef* p = item.get();
    Add(std::move(item));
    p->LoadFromStream(Stream);
  }
}

void TABSConstraintDefs::Assign(const TABSMetaObjectDefs& Source) {
  // Without this return, Clear would empty the source before anything is copied.
  if (&Source == this) return;
  Clear();
  for (Integer i = 0; i < Source.GetCount(); ++i) {
    const auto* source = dynamic_cast<const TABSConstraintDef*>(Source.GetItem(i));
    if (source == nullptr) continue;  // not a constraint: nothing to copy
    // The lookup runs over the copies made so far, so it catches a name that occurs twice in the
    // source. A throw here leaves the earlier copies in the list.
    if (IndexOf(source->Name) >= 0) throw EABSException(10424, "Duplicate field name %s", {source->Name});
    // Tested before CreateByType, which would report the same type as unknown with 30316.
    if (source->ConstraintType == ctReserved) throw EABSException(30035, "Not implemented yet");
    std::unique_ptr<TABSConstraintDef> item = CreateByType(source->ConstraintType);
    item->Assign(*source);
    Add(std::move(item));
  }
}

// Adds a default-constructed T and returns it for the caller to fill in. The list keeps ownership,
// so the caller must not delete the pointer.
template <class T>
static T* AddNew(TABSConstraintDefs& Defs) {
  auto item = std::make_unique<T>();
  T* p = item.get();
  Defs.Add(std::move(item));
  return p;
}

TABSConstraintDefNotNull* TABSConstraintDefs::AddNotNull() { return AddNew<TABSConstraintDefNotNull>(*this); }
TABSConstraintDefCheck* TABSConstraintDefs::AddCheck() { return AddNew<TABSConstraintDefCheck>(*this); }
TABSConstraintDefUnique* TABSConstraintDefs::AddUnique() { return AddNew<TABSConstraintDefUnique>(*this); }
TABSConstraintDefPrimary* TABSConstraintDefs::AddPrimary() { return AddNew<TABSConstraintDefPrimary>(*this); }
