/*
 * Streams, copies, compares and looks up named definitions kept in an ordered list that owns them.
 * Small helpers turn integers and short names into little-endian bytes and back, raising the code
 * the caller passes. Loading and copying a list both clear it and then make each item through
 * InternalAddCreated, which asks CreateItem for the right kind and appends the result before its
 * fields are filled.
 */
#include "engine/foundation/meta_object_def.h"

#include <string>
#include <typeinfo>
#include <unordered_set>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_stream.h"
#include "engine/foundation/byte_order.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/text_case.h"

using namespace engine_foundation;

namespace engine_foundation {

void WriteByte(TStream& Stream, Byte Value, Integer Code) { WriteBufferChecked(&Value, 1, Stream, Code); }

void WriteInt32(TStream& Stream, Integer Value, Integer Code) {
  Byte b[4];
  StoreLE<int32_t>(b, Value);
  WriteBufferChecked(b, 4, Stream, Code);
}

void WriteInt64(TStream& Stream, Int64 Value, Integer Code) {
  Byte b[8];
  StoreLE<int64_t>(b, Value);
  WriteBufferChecked(b, 8, Stream, Code);
}

Byte ReadByte(TStream& Stream, Integer Code) {
  Byte v;
  ReadBufferChecked(&v, 1, Stream, Code);
  return v;
}

Integer ReadInt32(TStream& Stream, Integer Code) {
  Byte b[4];
  ReadBufferChecked(b, 4, Stream, Code);
  return LoadLE<int32_t>(b);
}

Int64 ReadInt64(TStream& Stream, Integer Code) {
  Byte b[8];
  ReadBufferChecked(b, 8, Stream, Code);
  return LoadLE<int64_t>(b);
}

void WriteShortName(TStream& Stream, std::string_view Name, Integer LengthCode, Integer TextCode) {
  // The length must fit the single byte written below: a 256-character name would be cast to 0.
  // Testing first means that a refused name leaves the stream untouched.
  if (Name.size() > 255)
    throw EABSException(LengthCode, "Name '%s' is longer than 255 characters", {Name});
  WriteByte(Stream, static_cast<Byte>(Name.size()), LengthCode);
  WriteBufferChecked(Name.data(), static_cast<Integer>(Name.size()), Stream, TextCode);
}

AnsiString ReadShortName(TStream& Stream, Integer LengthCode, Integer TextCode) {
  Byte length = ReadByte(Stream, LengthCode);
  AnsiString name(length, '\0');
  ReadBufferChecked(name.data(), length, Stream, TextCode);
  return name;
}

}  // namespace engine_foundation

// ---------------------------------------------------------------------------

void TABSMetaObjectDef::Assign(const TABSMetaObjectDef& Source) {
  Name = Source.Name;
  ObjectID = Source.ObjectID;
  Text = Source.Text;
  Tag = Source.Tag;
}

bool TABSMetaObjectDef::SameAs(const TABSMetaObjectDef& Other) const {
  // typeid compares run-time kinds, so two kinds with equal base fields still differ.
  return typeid(*this) == typeid(Other) && Name == Other.Name && ObjectID == Other.ObjectID && Text == Other.Text &&
         Tag == Other.Tag;
}

void TABSMetaObjectDef::LoadFromStream(TStream& Stream) {
  Name = ReadShortName(Stream, 10166, 10167);
  ObjectID = ReadInt32(Stream, 10169);
}

void TABSMetaObjectDef::SaveToStream(TStream& Stream) const {
  WriteShortName(Stream, Name, 10164, 10165);
  WriteInt32(Stream, ObjectID, 10168);
}

// ---------------------------------------------------------------------------

void TABSMetaObjectDefs::CheckIndex(Integer Index, bool AllowEnd) const {
  // With three items the valid indexes are 0 to 2, or 0 to 3 with AllowEnd. In an empty list only
  // AllowEnd lets 0 through.
  if (Index < 0 || Index > GetCount() - (AllowEnd ? 0 : 1))
    throw EListError(Format("List index out of bounds (%d)", {Index}));
}

Integer TABSMetaObjectDefs::Add(std::unique_ptr<TABSMetaObjectDef> Item) {
  FItems.push_back(std::move(Item));
  return GetCount() - 1;
}

std::unique_ptr<TABSMetaObjectDef> TABSMetaObjectDefs::CreateItem() const {
  throw EABSException(30339, "The method '%s' not overrided in class '%s'", {"InternalAddCreated", ClassName()});
}

TABSMetaObjectDef* TABSMetaObjectDefs::InternalAddCreated() {
  std::unique_ptr<TABSMetaObjectDef> item = CreateItem();
  // Taken before the move empties item. The pointer stays good when FItems grows, because only the
  // owning pointers are relocated.
  TABSMetaObjectDef* p = item.get();
  Add(std::move(item));
  return p;
}

void TABSMetaObjectDefs::LoadFromStream(TStream& Stream) {
  Clear();
  Cardinal count = static_cast<Cardinal>(ReadInt32(Stream, 10159));
  // A read that fails leaves the unfinished item last in the list, after the items already loaded.
  for (Cardinal i = 0; i < count; ++i) InternalAddCreated()->LoadFromStream(Stream);
}

void TABSMetaObjectDefs::SaveToStream(TStream& Stream) const {
  WriteInt32(Stream, GetCount(), 10158);
  for (const auto& item : FItems) item->SaveToStream(Stream);
}

void TABSMetaObjectDefs::Assign(const TABSMetaObjectDefs& Source) {
  // Clearing first would destroy the very items to be copied.
  if (&Source == this) return;
  Clear();
  // The names taken so far, folded as AnsiSameText folds them: a list of
  // many definitions is checked in one pass.
  std::unordered_set<std::string> taken;
  taken.reserve(Source.FItems.size());
  for (const auto& item : Source.FItems) {
    std::string folded(item->Name);
    // The inner cast keeps bytes above 127 from turning negative where char is signed. Price and
    // PRICE fold to the same text, so the second insert fails and raises 10424.
    for (char& c : folded) c = static_cast<char>(rtl::AnsiCharLower(static_cast<unsigned char>(c)));
    if (!taken.insert(std::move(folded)).second) throw EABSException(10424, "Duplicate field name %s", {item->Name});
    InternalAddCreated()->Assign(*item);
  }
}

bool TABSMetaObjectDefs::SameAs(const TABSMetaObjectDefs& Other) const {
  if (GetCount() != Other.GetCount()) return false;
  for (Integer i = 0; i < GetCount(); ++i)
    if (!FItems[static_cast<size_t>(i)]->SameAs(*Other.FItems[static_cast<size_t>(i)])) return false;
  return true;
}

void TABSMetaObjectDefs::Delete(Integer Index) {
  CheckIndex(Index);
  FItems.erase(FItems.begin() + Index);
}

void TABSMetaObjectDefs::Insert(Integer Index, std::unique_ptr<TABSMetaObjectDef> Item) {
  CheckIndex(Index, true);
  FItems.insert(FItems.begin() + Index, std::move(Item));
}

void TABSMetaObjectDefs::Move(Integer From, Integer To) {
  if (From == To) return;
  CheckIndex(From);
  CheckIndex(To);
  // Holding the item here keeps the erase from destroying it. To is its final index: in A, B, C,
  // D, moving 0 to 2 gives B, C, D after the erase and B, C, A, D after the insert.
  std::unique_ptr<TABSMetaObjectDef> item = std::move(FItems[From]);
  FItems.erase(FItems.begin() + From);
  FItems.insert(FItems.begin() + To, std::move(item));
}

void TABSMetaObjectDefs::Clear() { FItems.clear(); }

Integer TABSMetaObjectDefs::IndexOf(std::string_view Name) const {
  for (Integer i = 0; i < GetCount(); ++i)
    if (AnsiSameText(FItems[i]->Name, Name)) return i;
  return -1;
}

// Returns the first match, so -1 finds the first definition that has no ID assigned yet.
Integer TABSMetaObjectDefs::IndexOfObjectID(Integer ID) const {
  for (Integer i = 0; i < GetCount(); ++i)
    if (FItems[i]->ObjectID == ID) return i;
  return -1;
}

// The list keeps ownership, so the pointer is good only until the item is deleted or the list is
// cleared, reloaded or assigned to.
TABSMetaObjectDef* TABSMetaObjectDefs::FindByObjectID(Integer ID) const {
  Integer i = IndexOfObjectID(ID);
  return i < 0 ? nullptr : FItems[i].get();
}
