/*
 * Lays out, builds and orders the keys of index entries. For record keys the constructor fixes one
 * part per index column, a null byte and then the value; BuildKey fills that layout from a record,
 * and the comparisons and LowerBound read it back by the same offsets and widths. A key may hold
 * just a prefix of a string, so equal keys can be settled by full keys built from the records, and
 * last by the references. One ascending integer column takes shortcuts that must order exactly as
 * the general comparison does. Page keys are a bare 32-bit integer without a null byte.
 */
#include "engine/storage/btree_key.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/bits_array.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/field_def.h"
#include "engine/foundation/index_def.h"
#include "engine/foundation/own_error_codes.h"
#include "engine/foundation/value_conversion.h"
#include "platform/rtl/collation.h"

using engine_foundation::LoadLE;

namespace {

template <class T>
Integer Order(T a, T b) {
  // An unordered pair (NaN) compares equal, as in the value comparison.
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Relies on the string types standing next to each other in the enumeration, from bftChar to
// bftWideString.
bool IsStringType(TABSBaseFieldType t) { return t >= bftChar && t <= bftWideString; }
bool IsWideType(TABSBaseFieldType t) { return t == bftWideChar || t == bftWideString; }

// Compares two present values of one column; ValueBytes is the room the
// value has in the part, which bounds string comparisons even when damaged
// data lacks a terminator.
Integer CompareValue(const Byte* a, const Byte* b, TABSBaseFieldType t, Integer ValueBytes, bool CaseInsensitive) {
  switch (t) {
    case bftShortInt: return Order(LoadLE<int8_t>(a), LoadLE<int8_t>(b));
    case bftSmallInt: return Order(LoadLE<int16_t>(a), LoadLE<int16_t>(b));
    case bftInteger: case bftDate: case bftTime: return Order(LoadLE<int32_t>(a), LoadLE<int32_t>(b));
    case bftLargeInt: return Order(LoadLE<int64_t>(a), LoadLE<int64_t>(b));
    case bftByte: return Order(LoadLE<uint8_t>(a), LoadLE<uint8_t>(b));
    case bftWord: return Order(LoadLE<uint16_t>(a), LoadLE<uint16_t>(b));
    case bftCardinal: return Order(LoadLE<uint32_t>(a), LoadLE<uint32_t>(b));
    case bftSingle: return Order(LoadLE<float>(a), LoadLE<float>(b));
    case bftFloat: case bftCurrency: return Order(LoadLE<double>(a), LoadLE<double>(b));
    // Two 32-bit halves: the second, at offset 4, counts only when the first ones are equal.
    case bftDateTime: {
      Integer r = Order(LoadLE<int32_t>(a), LoadLE<int32_t>(b));
      return r != 0 ? r : Order(LoadLE<int32_t>(a + 4), LoadLE<int32_t>(b + 4));
    }
    // Any nonzero value is true, so 1 and -1 compare equal; false sorts before true.
    case bftLogical: return Order(LoadLE<int16_t>(a) != 0, LoadLE<int16_t>(b) != 0);
    default: {
      Integer length = KeyStringCompareLimit;
      // The limit counts characters, so a wide value's room is halved: 40 bytes bound the
      // comparison to 20 characters.
      if (IsStringType(t)) length = std::min(length, IsWideType(t) ? ValueBytes / 2 : ValueBytes);
      return CompareValuesSigned(a, b, t, t, false, false, length, CaseInsensitive, LOCALE_USER_DEFAULT, ValueBytes,
                                 ValueBytes);
    }
  }
}

// LowerBound over keys of one ascending integer column of type T: NULL
// (a null byte of 1) sorts first, then the values.
template <class T>
Integer IntegerLowerBound(const Byte* First, Integer EntrySize, Integer Low, Integer High, const Byte* Key) {
  // No entry sorts before NULL, so the first position already is the lower bound.
  if (Key[0] != 0) return Low;
  const T value = LoadLE<T>(Key + 1);
  while (Low < High) {
    const Integer mid = Low + (High - Low) / 2;
    const Byte* e = First + static_cast<size_t>(mid) * static_cast<size_t>(EntrySize);
    // A NULL entry is below every value. With the entries NULL, 3, 5, 5, 9 and key 5, the range
    // 0..5 probes 2 (not below, High = 2), 0 and 1 are left, 1 is probed (3 is below, Low = 2),
    // and 2 is returned, the first of the duplicates.
    if (e[0] != 0 || LoadLE<T>(e + 1) < value)
      Low = mid + 1;
    else
      High = mid;
  }
  return Low;
}

}  // namespace

// Entries before Low are less than Key and those from High on are not; each probe keeps that true
// while the range shrinks. The result is the first entry not less than Key, or the initial High
// when all are less. Entries must be ascending, EntrySize bytes apart, with the key at the start
// of each.
Integer TABSBTreeKeyRef::LowerBound(const Byte* First, Integer EntrySize, Integer Low, Integer High, const Byte* Key,
                                    Integer Columns) const {
  while (Low < High) {
    const Integer mid = Low + (High - Low) / 2;
    if (CompareKeys(Key, First + static_cast<size_t>(mid) * static_cast<size_t>(EntrySize), Columns) > 0)
      Low = mid + 1;
    else
      High = mid;
  }
  return Low;
}

// Without both references equal keys count as equal; with them the reference decides, which gives
// duplicates of a key a definite order.
Integer TABSBTreeKeyRef::CompareFull(const Byte* Key1, const Byte* Ref1, const Byte* Key2, const Byte* Ref2) const {
  Integer c = CompareKeys(Key1, Key2);
  if (c != 0 || Ref1 == nullptr || Ref2 == nullptr) return c;
  return CompareRefs(Ref1, Ref2);
}

Integer TABSBTreeKeyRef::CompareRefs(const Byte* Ref1, const Byte* Ref2) const {
  Integer c = std::memcmp(Ref1, Ref2, static_cast<size_t>(FLeafRefSize));
  // memcmp promises only the sign of its result, so it is brought to -1, 0 or 1.
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Takes the wider of the leaf and the child reference, so the given number of entries fits in a
// leaf and in an inner page alike. The sum is 64-bit, so a huge key size cannot overflow it and
// pass.
void TABSBTreeKeyRef::CheckFitsInPage(Integer PageDataSize, Integer Entries) const {
  Int64 widest = Int64{FKeySize} + std::max(FLeafRefSize, ChildReferenceSize);
  if (BTreePageHeaderSize + Entries * widest > PageDataSize)
    throw EABSException(abs_error::kIndexKeyTooLarge,
                        "Cannot create index. Index key is too large to fit in current database page. Please "
                        "increase page size of database file or decrease key size");
}

// Copies what it needs of each column into FColumns and keeps neither definition. Two layouts grow
// side by side: the stored key, where strings may be cut to a prefix, and the full key with whole
// values.
TABSRecordKeyRef::TABSRecordKeyRef(const TABSIndexDef* IndexDef, const TABSFieldDefs* FieldDefs,
                                   const std::vector<Integer>& PrefixLengths, Integer LeafRefSize) {
  if (IndexDef == nullptr) throw EABSException(20044, "Pointer is nil");
  if (FieldDefs == nullptr) throw EABSException(20045, "Pointer is nil");
  FLeafRefSize = LeafRefSize;
  for (Integer i = 0; i < IndexDef->GetColumnCount(); ++i) {
    const TABSIndexColumn& column = IndexDef->GetColumn(i);
    Integer fieldNo = FieldDefs->IndexOf(column.FieldName);
    if (fieldNo < 0) throw EABSException(20043, "Cannot find index field '%s'", {column.FieldName});
    const TABSFieldDef* field = FieldDefs->GetFieldDef(fieldNo);
    TABSKeyColumn c;
    c.FieldNo = fieldNo;
    c.BufferOffset = field->BufferOffset;
    c.DataType = field->BaseType;
    c.Descending = column.Descending;
    c.CaseInsensitive = column.CaseInsensitive;
    c.FullWidth = 1 + field->StoredSize;
    c.Width = c.FullWidth;
    // A column without a given length counts as 0, which means the whole value.
    Integer prefix = i < static_cast<Integer>(PrefixLengths.size()) ? PrefixLengths[static_cast<size_t>(i)] : 0;
    if (IsWideType(c.DataType)) prefix &= ~1;  // whole characters only
    // A prefix applies only to strings and only when shorter than the stored value. With a prefix
    // of 20 and a stored size of 50 the part takes 1 + 20 + 2 = 23 bytes, against 51 in the full
    // key.
    if (prefix > 0 && prefix < field->StoredSize && IsStringType(c.DataType)) {
      c.PrefixKind = 2;
      c.Width = 1 + prefix + 2;
      FHasPrefixColumns = true;
    }
    // The offsets are the sizes so far, so they must be taken before this column's widths are
    // added.
    c.KeyOffset = FKeySize;
    c.FullKeyOffset = FFullKeySize;
    FKeySize += c.Width;
    FFullKeySize += c.FullWidth;
    FColumns.push_back(c);
  }
  // Descending columns stay out because the shortcuts compare ascending only. Dates and times
  // qualify since they are compared as 32-bit integers.
  if (FColumns.size() == 1 && FColumns[0].PrefixKind == 0 && !FColumns[0].Descending) {
    switch (FColumns[0].DataType) {
      case bftShortInt: FSingleInteger = TSingleInteger::Int8; break;
      case bftSmallInt: FSingleInteger = TSingleInteger::Int16; break;
      case bftInteger: case bftDate: case bftTime: FSingleInteger = TSingleInteger::Int32; break;
      case bftLargeInt: FSingleInteger = TSingleInteger::Int64; break;
      case bftByte: FSingleInteger = TSingleInteger::UInt8; break;
      case bftWord: FSingleInteger = TSingleInteger::UInt16; break;
      case bftCardinal: FSingleInteger = TSingleInteger::UInt32; break;
      default: break;
    }
  }
}

void TABSRecordKeyRef::BuildKey(const Byte* RecordBuffer, Byte* Key) const {
  for (const TABSKeyColumn& c : FColumns) {
    Byte* part = Key + c.KeyOffset;
    // Zeroing first makes the key depend on the record alone: a NULL part has no leftover value
    // bytes, and a prefix ends in zeros.
    std::memset(part, 0, static_cast<size_t>(c.Width));
    if (GetBitValue(c.FieldNo, RecordBuffer)) {
      part[0] = 1;
      continue;
    }
    // A prefix part leaves its last two bytes zero, a terminator wide enough for wide characters
    // too: of 23 bytes, 20 are copied.
    Integer copy = c.PrefixKind == 2 ? c.Width - 3 : c.Width - 1;
    std::memcpy(part + 1, RecordBuffer + c.BufferOffset, static_cast<size_t>(copy));
  }
}

// Same parts as BuildKey but never cut, at the full offsets; FullKey needs room for FFullKeySize
// bytes.
void TABSRecordKeyRef::BuildFullKey(const Byte* RecordBuffer, Byte* FullKey) const {
  for (const TABSKeyColumn& c : FColumns) {
    Byte* part = FullKey + c.FullKeyOffset;
    std::memset(part, 0, static_cast<size_t>(c.FullWidth));
    if (GetBitValue(c.FieldNo, RecordBuffer)) {
      part[0] = 1;
      continue;
    }
    std::memcpy(part + 1, RecordBuffer + c.BufferOffset, static_cast<size_t>(c.FullWidth - 1));
  }
}

// Compares column by column until one differs. A negative Columns, or one above the column count,
// means all; 0 compares nothing and yields 0. Both keys must be in the layout that Full selects.
Integer TABSRecordKeyRef::CompareParts(const Byte* Key1, const Byte* Key2, Integer Columns, bool Full) const {
  Integer n = static_cast<Integer>(FColumns.size());
  if (Columns >= 0 && Columns < n) n = Columns;
  for (Integer i = 0; i < n; ++i) {
    const TABSKeyColumn& c = FColumns[static_cast<size_t>(i)];
    Integer offset = Full ? c.FullKeyOffset : c.KeyOffset;
    Integer width = Full ? c.FullWidth : c.Width;
    const Byte* a = Key1 + offset;
    const Byte* b = Key2 + offset;
    Integer r;
    bool null1 = a[0] != 0, null2 = b[0] != 0;
    if (null1 || null2)
      r = null1 == null2 ? 0 : (null1 ? -1 : 1);
    else
      r = CompareValue(a + 1, b + 1, c.DataType, width - 1, c.CaseInsensitive);
    // The flip covers NULLs as well: they come first in an ascending column and last in a
    // descending one.
    if (r != 0) return c.Descending ? -r : r;
  }
  return 0;
}

Integer TABSRecordKeyRef::CompareKeys(const Byte* Key1, const Byte* Key2, Integer Columns) const {
  // Zero columns must compare equal, which the shortcut below would not give, as it always
  // compares its one column.
  if (FSingleInteger == TSingleInteger::None || Columns == 0) return CompareParts(Key1, Key2, Columns, false);
  // The one part: a null byte, then the value (NULL first).
  if ((Key1[0] | Key2[0]) != 0) return Key1[0] != 0 ? (Key2[0] != 0 ? 0 : -1) : 1;
  const Byte* a = Key1 + 1;
  const Byte* b = Key2 + 1;
  switch (FSingleInteger) {
    case TSingleInteger::Int8: return Order(LoadLE<int8_t>(a), LoadLE<int8_t>(b));
    case TSingleInteger::Int16: return Order(LoadLE<int16_t>(a), LoadLE<int16_t>(b));
    case TSingleInteger::Int32: return Order(LoadLE<int32_t>(a), LoadLE<int32_t>(b));
    case TSingleInteger::Int64: return Order(LoadLE<int64_t>(a), LoadLE<int64_t>(b));
    case TSingleInteger::UInt8: return Order(LoadLE<uint8_t>(a), LoadLE<uint8_t>(b));
    case TSingleInteger::UInt16: return Order(LoadLE<uint16_t>(a), LoadLE<uint16_t>(b));
    default: return Order(LoadLE<uint32_t>(a), LoadLE<uint32_t>(b));
  }
}

Integer TABSRecordKeyRef::LowerBound(const Byte* First, Integer EntrySize, Integer Low, Integer High, const Byte* Key,
                                     Integer Columns) const {
  // Over zero columns every entry equals Key, so the first position is the answer.
  if (FSingleInteger == TSingleInteger::None || Columns == 0)
    return Columns == 0 ? Low : TABSBTreeKeyRef::LowerBound(First, EntrySize, Low, High, Key, Columns);
  switch (FSingleInteger) {
    case TSingleInteger::Int8: return IntegerLowerBound<int8_t>(First, EntrySize, Low, High, Key);
    case TSingleInteger::Int16: return IntegerLowerBound<int16_t>(First, EntrySize, Low, High, Key);
    case TSingleInteger::Int32: return IntegerLowerBound<int32_t>(First, EntrySize, Low, High, Key);
    case TSingleInteger::Int64: return IntegerLowerBound<int64_t>(First, EntrySize, Low, High, Key);
    case TSingleInteger::UInt8: return IntegerLowerBound<uint8_t>(First, EntrySize, Low, High, Key);
    case TSingleInteger::UInt16: return IntegerLowerBound<uint16_t>(First, EntrySize, Low, High, Key);
    default: return IntegerLowerBound<uint32_t>(First, EntrySize, Low, High, Key);
  }
}

Integer TABSRecordKeyRef::CompareFullKeys(const Byte* Key1, const Byte* Key2, Integer Columns) const {
  return CompareParts(Key1, Key2, Columns, true);
}

// When prefix keys tie, both records are read through FReader and their full keys compared: with a
// prefix of 3, "abcd" and "abcx" tie on "abc" and the fourth character decides. Without both
// references no record can be read, and the tie is returned as 0.
Integer TABSRecordKeyRef::CompareFull(const Byte* Key1, const Byte* Ref1, const Byte* Key2, const Byte* Ref2) const {
  Integer c = CompareParts(Key1, Key2, -1, false);
  if (c != 0 || Ref1 == nullptr || Ref2 == nullptr) return c;
  if (FHasPrefixColumns) {
    // Prefixes tie: the records decide.
    std::vector<Byte> full1(static_cast<size_t>(FFullKeySize)), full2(static_cast<size_t>(FFullKeySize));
    // Falling back to the references here would order the entries differently from their full
    // values, so a missing reader or a failed read raises instead.
    if (!FReader || !FReader(Ref1, full1.data()) || !FReader(Ref2, full2.data()))
      throw EABSException(20170, "Cannot retreive record for index");
    c = CompareParts(full1.data(), full2.data(), -1, true);
    if (c != 0) return c;
  }
  return CompareRefs(Ref1, Ref2);
}

Integer TABSRecordKeyRef::CompareRefs(const Byte* Ref1, const Byte* Ref2) const {
  // A record reference is compared as numbers, a signed 32-bit one and then an unsigned 16-bit
  // one. Being little-endian, its bytes would mislead memcmp: 256 starts with 00 and 1 with 01, so
  // 256 would sort first.
  if (FLeafRefSize != RecordIdSize) return TABSBTreeKeyRef::CompareRefs(Ref1, Ref2);
  Integer c = Order(LoadLE<int32_t>(Ref1), LoadLE<int32_t>(Ref2));
  return c != 0 ? c : Order(LoadLE<uint16_t>(Ref1 + 4), LoadLE<uint16_t>(Ref2 + 4));
}

// The key is the 4-byte number itself, so Width has no extra byte for NULL, unlike the parts of a
// record key.
TABSPageKeyRef::TABSPageKeyRef() {
  FLeafRefSize = PageUsageReferenceSize;
  FKeySize = 4;
  TABSKeyColumn c;
  c.Width = c.FullWidth = 4;
  c.DataType = bftInteger;
  FColumns.push_back(c);
}

// The column count is ignored: the one number is compared even when Columns is 0.
Integer TABSPageKeyRef::CompareKeys(const Byte* Key1, const Byte* Key2, Integer) const {
  return Order(LoadLE<int32_t>(Key1), LoadLE<int32_t>(Key2));
}

// References play no part, so two entries with the same number are equal whatever they refer to.
Integer TABSPageKeyRef::CompareFull(const Byte* Key1, const Byte*, const Byte* Key2, const Byte*) const {
  return Order(LoadLE<int32_t>(Key1), LoadLE<int32_t>(Key2));
}
