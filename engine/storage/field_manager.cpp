/*
 * Lays out a table's fields, fills in the values a new record lacks and converts records between
 * their memory and stored forms. SetFieldDefs has to run first, because the other methods rely on
 * its offsets, its two lists of field numbers and the counters it resets. For an insert,
 * ApplyAutoincValues either draws a value from a field's counter or lets an explicit value raise
 * it, and a counter moved this way is also recorded in the session. SaveAutoincState before that
 * call and RestoreAutoincState after a refusal put both places back.
 */
#include "engine/storage/field_manager.h"

#include <cstring>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_session.h"
#include "engine/foundation/exact_cast.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/record_buffer.h"

using engine_foundation::LoadLE;

namespace {

// The value of an autoincrement field in a record buffer, widened to 64
// bits with the sign of its type.
Int64 ReadIntegerField(const TABSFieldDef& f, const Byte* p) {
  switch (f.BaseType) {
    case bftShortInt: return static_cast<ShortInt>(p[0]);
    case bftSmallInt: return LoadLE<SmallInt>(p);
    case bftInteger: return LoadLE<Integer>(p);
    case bftLargeInt: return LoadLE<Int64>(p);
    case bftByte: return p[0];
    case bftWord: return LoadLE<Word>(p);
    case bftCardinal: return LoadLE<Cardinal>(p);
    default: {
      // Other types take at most 8 bytes, and the zeroed v supplies the rest, so a shorter value
      // is not sign-extended.
      Int64 v = 0;
      std::memcpy(&v, p, static_cast<size_t>(std::min<Integer>(f.BufferDataSize, 8)));
      return v;
    }
  }
}

// The session's value of the sequence of that ID, nil when it has none.
// Asked for every row a load numbers: told by its type, without the search
// through the hierarchy a dynamic_cast makes.
TABSSessionNamedObjectSequenceValue* SequenceValueOf(TABSBaseSession& Session, Integer ID) {
  return ExactCast<TABSSessionNamedObjectSequenceValue>(Session.FindNamedObjectByID(ID));
}

}  // namespace

void TABSBaseFieldManager::SetFieldDefs(const TABSFieldDefs& Defs) {
  FieldDefs.Assign(Defs);
  FDefaultFields.clear();
  for (Integer i = 0; i < FieldDefs.GetCount(); ++i) {
    TABSFieldDef& f = *FieldDefs.GetFieldDef(i);
    f.CalculateSizes();
    if (!f.DefaultValue.IsNull()) FDefaultFields.push_back(i);
  }
  // Runs after the loop because the offsets build on the sizes just calculated for all fields.
  FieldDefs.CalculateOffsets();
  ResetAutoincCounters();
}

void TABSBaseFieldManager::ResetAutoincCounters() {
  // Fields without autoincrement keep a counter of 0, so that a field number can index the array
  // directly.
  FCounters.assign(static_cast<size_t>(FieldDefs.GetCount()), 0);
  FAutoincFields.clear();
  for (Integer i = 0; i < FieldDefs.GetCount(); ++i) {
    const TABSFieldDef& f = *FieldDefs.GetFieldDef(i);
    if (!IsAutoIncAdvancedType(f.AdvancedType)) continue;
    // The counter holds the last value used, not the next one: an initial value of 5 with
    // increment 1 makes the first generated value 6.
    FCounters[static_cast<size_t>(i)] = f.AutoincInitialValue;
    FAutoincFields.push_back(i);
  }
}

Int64 TABSBaseFieldManager::GetNextAutoincValue(Integer FieldNo) {
  if (FieldNo < 0 || FieldNo >= FieldDefs.GetCount()) throw EABSException(30402, "Field #%d not found", {FieldNo});
  if (FieldNo >= static_cast<Integer>(FCounters.size())) throw EABSException(30403, "Field #%d not found", {FieldNo});
  const TABSFieldDef& f = *FieldDefs.GetFieldDef(FieldNo);
  Int64& counter = FCounters[static_cast<size_t>(FieldNo)];
  // The counter is passed both as the current value and as the place for the next one, so a
  // successful call has already stored the advance.
  if (!NextAutoincValue(counter, f.AutoincIncrement, f.AutoincMinValue, f.AutoincMaxValue, f.AutoincCycled != 0,
                        f.BaseType, counter))
    throw EABSException(20160, "Autoinc max value exceeded for field '%s'", {f.Name});
  return counter;
}

void TABSBaseFieldManager::ApplyDefaults(Byte* Buffer) {
  for (const Integer i : FDefaultFields) {
    const TABSFieldDef& f = *FieldDefs.GetFieldDef(i);
    // Overwrites what the buffer holds for the field, so defaults must be applied before the
    // record's own values are put in.
    StoreFieldValue(f, i, f.DefaultValue, Buffer);
  }
}

void TABSBaseFieldManager::RecordSequenceValue(TABSBaseSession* Session, Integer FieldNo, Int64 Value) {
  if (Session == nullptr) return;
  const TABSFieldDef& f = *FieldDefs.GetFieldDef(FieldNo);
  // A load raises the value with every row: the session's object for the
  // field takes it in place.
  if (f.ObjectID != -1)
    if (auto* held = SequenceValueOf(*Session, f.ObjectID); held != nullptr && held->Name == f.Name) {
      held->Value = Value;
      return;
    }
  auto object = std::make_unique<TABSSessionNamedObjectSequenceValue>(f.ObjectID, f.Name);
  object->Value = Value;
  Session->SetNamedObject(std::move(object));
}

Int64 TABSBaseFieldManager::GetNextSequenceValue(TABSBaseSession* Session, Integer FieldNo) {
  // The counter moves first: if it is exhausted, the exception leaves the session's last value as
  // it was.
  Int64 v = GetNextAutoincValue(FieldNo);
  RecordSequenceValue(Session, FieldNo, v);
  return v;
}

Int64 TABSBaseFieldManager::GetLastSequenceValue(TABSBaseSession* Session, Integer FieldNo) {
  if (FieldNo < 0 || FieldNo >= FieldDefs.GetCount()) throw EABSException(30402, "Field #%d not found", {FieldNo});
  const TABSFieldDef& f = *FieldDefs.GetFieldDef(FieldNo);
  // A null session is treated like one that has drawn no value, and ends in the same 30012.
  auto* o = Session != nullptr ? SequenceValueOf(*Session, f.ObjectID) : nullptr;
  if (o == nullptr)
    throw EABSException(30012, "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first", {f.Name});
  return o->Value;
}

void TABSBaseFieldManager::RaiseAutoincCounter(TABSBaseSession* Session, Integer FieldNo, Int64 Value) {
  Int64& counter = FCounters.at(static_cast<size_t>(FieldNo));
  // With the counter at 100, explicit values of 100 or 50 change neither the counter nor the
  // session's last value; 101 changes both.
  if (Value > counter) {
    counter = Value;
    RecordSequenceValue(Session, FieldNo, Value);
  }
}

void TABSBaseFieldManager::SaveAutoincState(TABSBaseSession* Session, TAutoincState& State) const {
  // A table without autoincrement fields has nothing an insert could use
  // up: its state stays empty (no copy for every row). Only the
  // autoincrement fields' counters can move before a restore; the state's
  // own buffers are filled again, so a load allocates nothing per row.
  State.Saved = !FAutoincFields.empty();
  if (!State.Saved) return;
  State.Counters.resize(FAutoincFields.size());
  State.SessionValues.resize(FAutoincFields.size());
  for (size_t k = 0; k < FAutoincFields.size(); ++k) {
    const Integer i = FAutoincFields[k];
    State.Counters[k] = FCounters[static_cast<size_t>(i)];
    std::optional<Int64>& value = State.SessionValues[k];
    // The state is reused from row to row, so a value left from an earlier save must not survive
    // when the session has none now.
    value.reset();
    if (Session == nullptr) continue;
    if (auto* o = SequenceValueOf(*Session, FieldDefs.GetFieldDef(i)->ObjectID)) value = o->Value;
  }
}

void TABSBaseFieldManager::RestoreAutoincState(TABSBaseSession* Session, const TAutoincState& State) {
  if (!State.Saved) return;
  for (size_t k = 0; k < FAutoincFields.size() && k < State.Counters.size(); ++k) {
    const Integer i = FAutoincFields[k];
    FCounters[static_cast<size_t>(i)] = State.Counters[k];
    if (Session == nullptr) continue;
    // A session that had no value at the save loses the one drawn since, so GetLastSequenceValue
    // raises 30012 for it again.
    if (const auto& value = State.SessionValues[k]) RecordSequenceValue(Session, i, *value);
    else Session->RemoveNamedObject(FieldDefs.GetFieldDef(i)->ObjectID);
  }
}

void TABSBaseFieldManager::ApplyAutoincValues(TABSBaseSession* Session, Byte* Buffer) {
  // Fields are handled one after another, so when a later one throws, earlier counters have
  // already moved; RestoreAutoincState takes them back.
  for (const Integer i : FAutoincFields) {
    const TABSFieldDef& f = *FieldDefs.GetFieldDef(i);
    Byte* p = Buffer + f.BufferOffset;
    if (IsRecordFieldNull(Buffer, i)) {
      Int64 v = GetNextSequenceValue(Session, i);
      // Copies only as many bytes as the field has. On a little-endian machine these are the
      // low-order ones, so 101 in a 4-byte field becomes 65 00 00 00 in hex.
      std::memcpy(p, &v, static_cast<size_t>(std::min<Integer>(f.BufferDataSize, 8)));
      SetRecordFieldNull(Buffer, i, false);
    } else {
      RaiseAutoincCounter(Session, i, ReadIntegerField(f, p));
    }
  }
}

void TABSBaseFieldManager::LoadAutoincCounters(const Byte* Buffer, Integer Size, Integer& Pos) {
  if (Pos < 0 || Size - Pos < 4) throw EABSException(30403, "Field #%d not found", {Integer{-1}});
  Integer count = LoadLE<Integer>(Buffer + Pos);
  // Dividing the remaining bytes by 8 avoids the overflow that multiplying an unchecked count
  // could cause. With 20 bytes from Pos, (20 - 4) / 8 allows at most 2 counters. Pos has not moved
  // yet when this throws.
  if (count < 0 || count > FieldDefs.GetCount() || (Size - Pos - 4) / 8 < count)
    throw EABSException(30403, "Field #%d not found", {count});
  Pos += 4;
  // When the buffer holds fewer counters than there are fields, the remaining ones stay 0 and do
  // not get their initial values.
  FCounters.assign(static_cast<size_t>(FieldDefs.GetCount()), 0);
  for (Integer i = 0; i < count; ++i, Pos += 8) FCounters[static_cast<size_t>(i)] = LoadLE<Int64>(Buffer + Pos);
}

void TABSBaseFieldManager::SaveAutoincCounters(Byte* Buffer, Integer& Pos) const {
  // The caller must provide GetAutoincCountersSize() bytes from Pos on, which is 4 + 2 * 8 = 20
  // for two fields.
  engine_foundation::StoreLE<Integer>(Buffer + Pos, static_cast<Integer>(FCounters.size()));
  Pos += 4;
  for (Int64 v : FCounters) {
    engine_foundation::StoreLE<Int64>(Buffer + Pos, v);
    Pos += 8;
  }
}

void TABSBaseFieldManager::StoredToMemory(const Byte* Stored, Byte* Memory) const {
  // Only StoredSize bytes of each field are copied below, so clearing first gives the rest of the
  // record buffer a defined content.
  std::memset(Memory, 0, static_cast<size_t>(FieldDefs.GetRecordBufferSize()));
  std::memcpy(Memory, Stored, static_cast<size_t>(FieldDefs.GetNullBitmapSize()));
  for (Integer i = 0; i < FieldDefs.GetCount(); ++i) {
    const TABSFieldDef& f = *FieldDefs.GetFieldDef(i);
    std::memcpy(Memory + f.BufferOffset, Stored + f.StoredOffset, static_cast<size_t>(f.StoredSize));
  }
}

void TABSBaseFieldManager::MemoryToStored(const Byte* Memory, Byte* Stored) const {
  // Clears the stored record first, so that bytes no field covers do not carry leftovers from
  // memory.
  std::memset(Stored, 0, static_cast<size_t>(FieldDefs.GetStoredRecordSize()));
  std::memcpy(Stored, Memory, static_cast<size_t>(FieldDefs.GetNullBitmapSize()));
  for (Integer i = 0; i < FieldDefs.GetCount(); ++i) {
    const TABSFieldDef& f = *FieldDefs.GetFieldDef(i);
    std::memcpy(Stored + f.StoredOffset, Memory + f.BufferOffset, static_cast<size_t>(f.StoredSize));
  }
}

bool TABSBaseFieldManager::CompareRecordBuffers(const Byte* A, const Byte* B) const {
  if (std::memcmp(A, B, static_cast<size_t>(FieldDefs.GetNullBitmapSize())) != 0) return false;
  for (Integer i = 0; i < FieldDefs.GetCount(); ++i) {
    const TABSFieldDef& f = *FieldDefs.GetFieldDef(i);
    // Compares just the part that survives a round trip through the stored form. The bytes of a
    // null field count too, so equal null bits alone do not make two records equal.
    if (std::memcmp(A + f.BufferOffset, B + f.BufferOffset, static_cast<size_t>(f.StoredSize)) != 0) return false;
  }
  return true;
}

bool TABSBaseFieldManager::HasBlobFields() const {
  for (Integer i = 0; i < FieldDefs.GetCount(); ++i) {
    const TABSFieldDef& f = *FieldDefs.GetFieldDef(i);
    if (IsBlobBaseType(f.BaseType)) {
      if (f.BLOBBlockSize == 0) throw EABSException(10421, "BLOB block size should be > 0 for field %s", {f.Name});
      return true;
    }
  }
  return false;
}
