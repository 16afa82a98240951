/*
 * Keeps the state of a table cursor: its raw record and key buffers, the range, filter and index
 * that restrict it, and the list of fields it shows. FieldDefs describes the table's own fields
 * and the layout of a record buffer, while VisibleFieldDefs holds copies, possibly renamed,
 * reordered or repeated, whose BaseFieldNo leads back to the table field. Field access therefore
 * turns a visible number into a base number before it touches a buffer. Setting the range, the
 * filter or the index ends in ResetRecordBitmap, because the record bitmap and the scan plan
 * depend on them. The cursor owns its buffers and gives them back to MemoryManager.
 */
#include "engine/foundation/abs_cursor.h"

#include <cstring>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/record_buffer.h"
#include "platform/rtl/text_case.h"

namespace {

constexpr const char* InvalidFieldNoText = "Invalid field number - FieldNo = %d, FieldCount = %d";
constexpr size_t MaxNameLength = 255;

// The limit counts bytes, not characters; a name within it comes back unchanged.
AnsiString CutName(const AnsiString& Name, size_t Limit = MaxNameLength) {
  return Name.size() > Limit ? Name.substr(0, Limit) : Name;
}

}  // namespace

TABSCursor::TABSCursor() = default;

TABSCursor::~TABSCursor() {
  FreeRange();
  if (CurrentRecord != nullptr) MemoryManager.FreeMem(CurrentRecord);
  if (KeyBuffer != nullptr) MemoryManager.FreeMem(KeyBuffer);
}

// Renames the table's definition only: copies already in VisibleFieldDefs keep their names until
// the projection is set again. A field's present name counts as taken too, so renaming a field to
// itself raises 30346.
void TABSCursor::RenameField(const AnsiString& OldName, const AnsiString& NewName) {
  TABSFieldDef* field = FieldDefs.GetFieldDefByName(OldName);
  if (field == nullptr) throw EABSException(30345, "Field '%s' not found", {OldName});
  if (FieldDefs.GetFieldDefByName(NewName) != nullptr)
    throw EABSException(30346, "Cannot rename field '%s'. Field '%s' already exists", {OldName, NewName});
  field->Name = CutName(NewName);
}

TABSIndexDefs& TABSCursor::GetIndexDefs() { return IndexDefs; }

// Takes the pointer by reference and leaves it null, so a second call on the same variable does
// nothing.
void TABSCursor::FreeRecordBuffer(Byte*& Buffer) {
  if (Buffer != nullptr) MemoryManager.FreeMem(Buffer);
  Buffer = nullptr;
}

Integer TABSCursor::GetTableFieldCount() const { return FieldDefs.GetCount(); }

// Gives a table field number, or -1 when neither list has the name. Table names win: if field 0 is
// shown as "B" while field 2 is itself named "B", the answer is 2.
Integer TABSCursor::FindTableFieldForExpression(std::string_view Name) const {
  Integer no = FieldDefs.IndexOf(Name);
  if (no >= 0) return no;
  Integer visible = VisibleFieldDefs.IndexOf(Name);
  if (visible >= 0) return VisibleFieldDefs.GetFieldDef(visible)->BaseFieldNo;
  return -1;
}

// Refills the entry on each call, so a changed definition is picked up. The reference points into
// FFieldInfos: a later call for the same field overwrites it, and a call after fields were added
// may resize the vector and leave it dangling. FieldNo is a table number and is not checked here.
const TABSCursorFieldInfo& TABSCursor::GetTableFieldInfo(Integer FieldNo) const {
  if (FFieldInfos.size() < static_cast<size_t>(FieldDefs.GetCount()))
    FFieldInfos.resize(static_cast<size_t>(FieldDefs.GetCount()));
  const TABSFieldDef& f = *FieldDefs.GetFieldDef(FieldNo);
  TABSCursorFieldInfo& info = FFieldInfos[static_cast<size_t>(FieldNo)];
  info.Name = f.Name;
  info.AdvancedType = f.AdvancedType;
  info.BaseType = f.BaseType;
  info.Size = f.DeclaredSize;
  info.MemoryOffset = f.BufferOffset;
  info.MemoryDataSize = f.BufferDataSize;
  return info;
}

Byte* TABSCursor::GetCurrentRecordBuffer() { return CurrentRecord; }

bool TABSCursor::GetFieldData(Integer FieldNo, const Byte* Buffer, void* Dest) const {
  if (FieldNo < 0 || FieldNo >= VisibleFieldDefs.GetCount())
    throw EABSException(10005, InvalidFieldNoText, {FieldNo, VisibleFieldDefs.GetCount()});
  // The buffer is laid out by the table's fields, hence the base number together with FieldDefs,
  // not the visible copy.
  return GetRecordFieldData(VisibleFieldDefs.GetFieldDef(FieldNo)->BaseFieldNo, FieldDefs, Dest, Buffer);
}

void TABSCursor::SetFieldData(Integer FieldNo, Byte* Buffer, const void* Source) const {
  if (FieldNo < 0 || FieldNo >= VisibleFieldDefs.GetCount())
    throw EABSException(10006, InvalidFieldNoText, {FieldNo, VisibleFieldDefs.GetCount()});
  SetRecordFieldData(VisibleFieldDefs.GetFieldDef(FieldNo)->BaseFieldNo, FieldDefs, Source, Buffer);
}

// Reads from CurrentRecord, which must exist. ByBaseNumber chooses whether FieldNo counts table
// fields or visible ones; the two differ once a projection reorders or leaves out fields.
void TABSCursor::GetFieldValue(Integer FieldNo, TABSVariant& Value, bool ByBaseNumber) const {
  Integer base;
  if (ByBaseNumber) {
    if (FieldNo < 0 || FieldNo >= FieldDefs.GetCount())
      throw EABSException(20191, InvalidFieldNoText, {FieldNo, FieldDefs.GetCount()});
    base = FieldNo;
  } else {
    if (FieldNo < 0 || FieldNo >= VisibleFieldDefs.GetCount())
      throw EABSException(10317, InvalidFieldNoText, {FieldNo, VisibleFieldDefs.GetCount()});
    base = VisibleFieldDefs.GetFieldDef(FieldNo)->BaseFieldNo;
  }
  if (CurrentRecord == nullptr) throw EABSException(10003, "Nil pointer occured");
  ReferFieldValue(*FieldDefs.GetFieldDef(base), base, Value, CurrentRecord);
}

void TABSCursor::SetFieldValue(Integer FieldNo, const TABSVariant& Value, Byte* Buffer, bool ByBaseNumber) {
  Integer base;
  if (ByBaseNumber) {
    if (FieldNo < 0 || FieldNo >= FieldDefs.GetCount())
      throw EABSException(20192, InvalidFieldNoText, {FieldNo, FieldDefs.GetCount()});
    base = FieldNo;
  } else {
    if (FieldNo < 0 || FieldNo >= VisibleFieldDefs.GetCount())
      throw EABSException(20193, InvalidFieldNoText, {FieldNo, VisibleFieldDefs.GetCount()});
    base = VisibleFieldDefs.GetFieldDef(FieldNo)->BaseFieldNo;
  }
  // A null Buffer means the current record is changed in place.
  Byte* target = Buffer != nullptr ? Buffer : CurrentRecord;
  if (target == nullptr) throw EABSException(10003, "Nil pointer occured");
  StoreFieldValue(*FieldDefs.GetFieldDef(base), base, Value, target);
}

Byte* TABSCursor::AllocRecordBuffer() const {
  // At least one byte is requested, so a cursor whose record size is still zero gets a buffer too.
  return static_cast<Byte*>(MemoryManager.AllocMem(RecordBufferSize > 0 ? RecordBufferSize : 1));
}

Byte* TABSCursor::AllocKeyBuffer() const {
  return static_cast<Byte*>(MemoryManager.AllocMem(KeyBufferSize > 0 ? KeyBufferSize : 1));
}

// Buffer must hold KeyBufferSize bytes, as AllocKeyBuffer provides. Clearing comes first, since it
// would wipe whatever InitRecord sets.
void TABSCursor::InitKeyBuffer(Byte* Buffer) {
  std::memset(Buffer, 0, static_cast<size_t>(KeyBufferSize > 0 ? KeyBufferSize : 1));
  InitRecord(Buffer, false);
}

TABSCursorPosition TABSCursor::SavePosition() const { return {Bof, Eof, CurrentRecordID}; }

// Puts back the flags and the record ID only; the bytes in CurrentRecord are neither saved nor
// read again here.
void TABSCursor::RestorePosition(const TABSCursorPosition& Position) {
  Bof = Position.Bof;
  Eof = Position.Eof;
  CurrentRecordID = Position.RecordID;
}

void TABSCursor::ResetRecordBitmap() {
  if (RecordBitmap) RecordBitmap->Invalidate();
  // The plan's conditions may name nodes of a condition no longer set.
  ScanPlan.reset();
}

// For conditions that stay the same while the values they compare with change: the plan is kept
// and only its keys are marked stale, where ResetRecordBitmap drops it.
void TABSCursor::OutdateRestrictionValues() {
  if (RecordBitmap) RecordBitmap->Invalidate();
  if (ScanPlan) ScanPlan->KeysCurrent = false;
}

// A range does not count as a filter here.
bool TABSCursor::IsFiltered() const {
  return FFilterExpression != nullptr || ExternalFilterExpression != nullptr || OnFilterRecord != nullptr;
}

void TABSCursor::FreeRange() {
  if (StartKeyBuffer != nullptr) MemoryManager.FreeMem(StartKeyBuffer);
  if (EndKeyBuffer != nullptr) MemoryManager.FreeMem(EndKeyBuffer);
  StartKeyBuffer = EndKeyBuffer = nullptr;
}

// Copies both keys, so the caller keeps its own buffers. Each non-null key must be readable for
// RecordBufferSize bytes, and must not be the cursor's present StartKeyBuffer or EndKeyBuffer,
// which are freed before the copying. A null key leaves that end's buffer null.
void TABSCursor::SetRange(const Byte* StartKey, const Byte* EndKey, bool StartExcl, bool EndExcl,
                          Integer StartFieldCount, Integer EndFieldCount) {
  FreeRange();
  auto copy = [this](const Byte* Key) -> Byte* {
    if (Key == nullptr) return nullptr;
    Byte* b = AllocRecordBuffer();
    std::memcpy(b, Key, static_cast<size_t>(RecordBufferSize));
    return b;
  };
  StartKeyBuffer = copy(StartKey);
  EndKeyBuffer = copy(EndKey);
  StartExclusive = StartExcl ? 1 : 0;
  EndExclusive = EndExcl ? 1 : 0;
  StartKeyFieldCount = StartFieldCount;
  EndKeyFieldCount = EndFieldCount;
  ResetRecordBitmap();
}

void TABSCursor::CancelRange() {
  FreeRange();
  StartExclusive = EndExclusive = 0;
  StartKeyFieldCount = EndKeyFieldCount = 0;
  ResetRecordBitmap();
}

void TABSCursor::SetFilterExpression(std::unique_ptr<TABSCondition> Expression) {
  // Takes ownership and destroys the previous condition, to which the scan plan may still point;
  // the reset must follow before the plan is used. A null Expression removes this filter.
  FFilterExpression = std::move(Expression);
  ResetRecordBitmap();
}

void TABSCursor::SetIndexName(const AnsiString& Name) {
  IndexName = Name;
  const TABSIndexDef* def = Name.empty() ? nullptr : IndexDefs.GetIndexDefByName(Name);
  // An unknown name raises no error: it gives -1, just as an empty name does, though IndexName
  // keeps what was passed.
  CurrentIndexID = def != nullptr ? def->ObjectID : -1;
  ResetRecordBitmap();
}

// Appends a copy of Source under a name not yet in Names, ignoring case. Showing "ID", "id", "ID"
// gives "ID", "id_1", "ID_2": the counter is shared by upper-cased base, while the spelling asked
// for is kept.
void TABSCursor::AddVisibleField(const TABSFieldDef& Source, Integer BaseFieldNo, const AnsiString& DisplayName,
                                 TVisibleNames& Names) {
  auto copy = std::make_unique<TABSFieldDef>();
  copy->Assign(Source);
  // Set after Assign, so that the copy's number is the one passed in, whatever Source carried.
  copy->BaseFieldNo = BaseFieldNo;
  AnsiString base = CutName(DisplayName.empty() ? Source.Name : DisplayName);
  AnsiString name = base;
  // The suffix goes on a name already within the limit, and the base is cut
  // to leave room for it, so every counter value gives a new candidate. A
  // counter tried before for this base is taken still: the search goes on
  // from where it stopped.
  const std::string baseKey = AnsiUpperCase(base);
  Integer& n = Names.NextCounter.try_emplace(baseKey, 1).first->second;
  while (Names.Taken.count(AnsiUpperCase(name))) {
    AnsiString suffix = std::to_string(n++);
    suffix.insert(suffix.begin(), '_');
    // For a base of 255 bytes and the suffix "_1", the base is cut to 253, so the result is 255
    // again.
    name = CutName(base, MaxNameLength - suffix.size()) + suffix;
  }
  Names.Taken.insert(AnsiUpperCase(name));
  copy->Name = name;
  VisibleFieldDefs.Add(std::move(copy));
}

// Shows the listed fields in the given order; an empty display name means the field's own. A field
// may be listed twice: "A", "A" without display names shows "A" and "A_1".
void TABSCursor::SetProjection(const TStrings& FieldNames, const TStrings& DisplayNames) {
  if (FieldNames.GetCount() != DisplayNames.GetCount())
    throw EABSException(10321, "Error - different lists length. L1 = %d, L2 = %d",
                        {FieldNames.GetCount(), DisplayNames.GetCount()});
  if (FieldNames.GetCount() == 0) throw EABSException(10322, "No fields were specified while setting projection");
  // Every field in table order under its own name: nothing to look up or
  // rename.
  bool own = FieldNames.GetCount() == FieldDefs.GetCount();
  for (Integer i = 0; own && i < FieldNames.GetCount(); ++i) {
    const AnsiString& name = FieldDefs.GetFieldDef(i)->Name;
    // The comparison is exact, so a display name differing only in case takes the longer way below
    // and is shown as written. Names over the limit go there too, as cutting them could make two
    // alike.
    own = name.size() <= MaxNameLength && FieldNames.Get(i) == name &&
          (DisplayNames.Get(i).empty() || DisplayNames.Get(i) == name);
  }
  if (own) {
    ResetProjection();
    return;
  }
  // Check every name before the visible fields change; the fields by name
  // once, so that a long list is looked up in a step per name.
  std::unordered_map<std::string, Integer> byName;
  // Runs backwards so that the lowest field number is the one left if two names match ignoring
  // case.
  for (Integer i = FieldDefs.GetCount() - 1; i >= 0; --i) byName[AnsiUpperCase(FieldDefs.GetFieldDef(i)->Name)] = i;
  std::vector<Integer> numbers;
  for (Integer i = 0; i < FieldNames.GetCount(); ++i) {
    auto it = byName.find(AnsiUpperCase(FieldNames.Get(i)));
    if (it == byName.end()) throw EABSException(10323, "Cannot find field %s", {FieldNames.Get(i)});
    numbers.push_back(it->second);
  }
  VisibleFieldDefs.Clear();
  // Stays false even when the list names every field but in another order.
  AllFieldsVisible = false;
  TVisibleNames names;
  for (Integer i = 0; i < FieldNames.GetCount(); ++i)
    AddVisibleField(*FieldDefs.GetFieldDef(numbers[static_cast<size_t>(i)]), numbers[static_cast<size_t>(i)],
                    DisplayNames.Get(i), names);
}

void TABSCursor::ResetProjection() {
  // The table's own names differ already (ignoring case, as a definition
  // list keeps them): each field shows under its name, no renaming to do.
  VisibleFieldDefs.Clear();
  for (Integer i = 0; i < FieldDefs.GetCount(); ++i) {
    auto copy = std::make_unique<TABSFieldDef>();
    copy->Assign(*FieldDefs.GetFieldDef(i));
    copy->BaseFieldNo = i;
    if (copy->Name.size() > MaxNameLength) copy->Name.resize(MaxNameLength);
    VisibleFieldDefs.Add(std::move(copy));
  }
  AllFieldsVisible = true;
}
