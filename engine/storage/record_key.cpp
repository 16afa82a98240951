/*
 * Compares and sorts records by an index key read straight from their buffers. The comparer turns
 * an index definition into a list of columns with offsets, and Compare walks that list. Sorting
 * has two routes that must agree with Compare: keys whose columns all have a byte order are
 * encoded and compared as 64-bit words, while the others are copied into a flat array and compared
 * value by value. In both routes the record number breaks ties, so equal keys keep their input
 * order.
 */
#include "engine/storage/record_key.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/record_buffer.h"
#include "engine/foundation/value_conversion.h"
#include "platform/rtl/collation.h"

// Offsets and sizes are copied here, so the field layout must be final before a comparer is built;
// a later change to the definitions does not reach it.
TABSRecordKeyComparer::TABSRecordKeyComparer(const TABSIndexDef& Def, const TABSFieldDefs& FieldDefs) {
  for (Integer i = 0; i < Def.GetColumnCount(); ++i) {
    const TABSIndexColumn& c = Def.GetColumn(i);
    Integer no = FieldDefs.IndexOf(c.FieldName);
    if (no < 0) throw EABSException(20043, "Cannot find index field '%s'", {c.FieldName});
    const TABSFieldDef& f = *FieldDefs.GetFieldDef(no);
    Columns.push_back({no, f.BufferOffset, f.BufferDataSize, f.BaseType, c.Descending, c.CaseInsensitive});
  }
}

Integer TABSRecordKeyComparer::Compare(const Byte* A, const Byte* B, Integer KeyFieldCount) const {
  // A count of 0 compares no column and reports the keys equal; only a negative or too large count
  // means the whole key.
  const size_t n = KeyFieldCount < 0 || KeyFieldCount > GetColumnCount() ? Columns.size()
                                                                           : static_cast<size_t>(KeyFieldCount);
  for (size_t i = 0; i < n; ++i) {
    const TABSRecordKeyColumn& c = Columns[i];
    const bool nullA = IsRecordFieldNull(A, c.FieldNo), nullB = IsRecordFieldNull(B, c.FieldNo);
    Integer r;
    if (nullA || nullB) {
      // Two NULLs are equal and a lone NULL is the smaller one, decided without looking at the
      // value bytes.
      r = nullA == nullB ? 0 : (nullA ? -1 : 1);
    } else {
      const Byte code = CompareValues(A + c.Offset, B + c.Offset, c.DataType, c.DataType, false, false, -1,
                                      c.CaseInsensitive, LOCALE_USER_DEFAULT, c.Size, c.Size);
      // CompareValues answers 0 for equal and 1 for less; any other code is taken as greater.
      r = code == 0 ? 0 : (code == 1 ? -1 : 1);
    }
    // The reversal covers the NULL result too, so in a descending column NULLs come last.
    if (c.Descending) r = -r;
    if (r != 0) return r;
  }
  return 0;
}

Integer CompareRecordIDs(const TABSRecordID& A, const TABSRecordID& B) {
  if (A.PageNo != B.PageNo) return A.PageNo < B.PageNo ? -1 : 1;
  if (A.SlotNo != B.SlotNo) return A.SlotNo < B.SlotNo ? -1 : 1;
  return 0;
}

namespace {

// Whether a column's values order as the bytes EncodeColumn makes of them.
bool HasByteOrder(TABSBaseFieldType T) {
  switch (T) {
    case bftShortInt: case bftSmallInt: case bftInteger: case bftLargeInt: case bftByte: case bftWord:
    case bftCardinal: case bftDate: case bftTime: case bftDateTime: case bftLogical:
      return true;
    default:
      return false;
  }
}

// Bytes of an integer, most significant first; a signed one with its sign
// bit turned, so that the bytes order as the values.
template <class T>
void PutOrdered(Byte* Out, T Value) {
  using U = std::make_unsigned_t<T>;
  // For int16_t, -3 is FFFD and becomes 7FFD, while 2 becomes 8002, so the negative value has the
  // smaller first byte. Shifting out the high byte first gives the same bytes on any host byte
  // order.
  U u = static_cast<U>(Value);
  if constexpr (std::is_signed_v<T>) u ^= static_cast<U>(U{1} << (sizeof(U) * 8 - 1));
  for (size_t i = 0; i < sizeof(U); ++i) Out[i] = static_cast<Byte>(u >> (8 * (sizeof(U) - 1 - i)));
}

template <class T>
T Load(const Byte* P) {
  // Copied rather than read through a cast pointer, because a field's offset need not suit the
  // alignment of T.
  T v;
  std::memcpy(&v, P, sizeof v);
  return v;
}

// Width of a column's encoding: a byte for NULL, then the value's bytes.
Integer EncodedWidth(const TABSRecordKeyColumn& C) {
  // Must equal what EncodeColumn writes, since EncodeKey advances by this width. A logical value
  // is loaded as two bytes but encoded as one.
  return 1 + (C.DataType == bftLogical ? 1 : C.DataType == bftDateTime ? 8 : C.Size);
}

// Writes column C of Record in its byte order: NULL before every value,
// every byte turned for a descending column.
void EncodeColumn(const TABSRecordKeyColumn& C, const Byte* Record, Byte* Out) {
  const Integer width = EncodedWidth(C);
  if (IsRecordFieldNull(Record, C.FieldNo)) {
    // The value bytes are zeroed as well, so two NULLs encode alike whatever their records hold
    // there.
    std::memset(Out, 0, static_cast<size_t>(width));
  } else {
    Out[0] = 1;
    const Byte* v = Record + C.Offset;
    switch (C.DataType) {
      case bftShortInt: PutOrdered(Out + 1, Load<int8_t>(v)); break;
      case bftSmallInt: PutOrdered(Out + 1, Load<int16_t>(v)); break;
      case bftInteger: case bftDate: case bftTime: PutOrdered(Out + 1, Load<int32_t>(v)); break;
      case bftLargeInt: PutOrdered(Out + 1, Load<int64_t>(v)); break;
      case bftByte: PutOrdered(Out + 1, Load<uint8_t>(v)); break;
      case bftWord: PutOrdered(Out + 1, Load<uint16_t>(v)); break;
      case bftCardinal: PutOrdered(Out + 1, Load<uint32_t>(v)); break;
      case bftDateTime:
        // The first half is the more significant one; the second decides only when the first
        // halves are equal.
        PutOrdered(Out + 1, Load<int32_t>(v));
        PutOrdered(Out + 5, Load<int32_t>(v + 4));
        break;
      // Any nonzero value becomes 1, so -1 and 1 give equal keys.
      default: Out[1] = Load<int16_t>(v) != 0 ? 1 : 0; break;  // logical
    }
  }
  // Turning the NULL byte along with the rest makes it FF against FE for a value, which puts NULLs
  // last, as in Compare.
  if (C.Descending)
    for (Integer i = 0; i < width; ++i) Out[i] = static_cast<Byte>(~Out[i]);
}

// Sorts keys of up to 8 * Words bytes held beside their record numbers.
template <size_t Words>
std::vector<Cardinal> SortWords(Int64 Count, Integer Width, const std::function<void(Int64, Byte*)>& Encode) {
  struct TEntry {
    uint64_t Key[Words];
    Cardinal Row;
  };
  std::vector<TEntry> entries(static_cast<size_t>(Count));
  Byte bytes[8 * Words];
  for (Int64 i = 0; i < Count; ++i) {
    // Bytes past the key's width stay zero in each entry and so never decide a comparison.
    std::memset(bytes, 0, sizeof bytes);
    Encode(i, bytes);
    TEntry& e = entries[static_cast<size_t>(i)];
    for (size_t w = 0; w < Words; ++w) {
      uint64_t k = 0;
      // The first byte ends up highest in the word, so comparing words as numbers gives the same
      // answer as comparing the bytes in turn.
      for (size_t b = 0; b < 8; ++b) k = k << 8 | bytes[w * 8 + b];
      e.Key[w] = k;
    }
    e.Row = static_cast<Cardinal>(i);
  }
  (void)Width;
  std::sort(entries.begin(), entries.end(), [](const TEntry& A, const TEntry& B) {
    for (size_t w = 0; w < Words; ++w)
      if (A.Key[w] != B.Key[w]) return A.Key[w] < B.Key[w];
    // std::sort is not stable; the row number keeps equal keys in input order.
    return A.Row < B.Row;
  });
  std::vector<Cardinal> order(entries.size());
  for (size_t k = 0; k < entries.size(); ++k) order[k] = entries[k].Row;
  return order;
}

}  // namespace

bool HasByteOrderedKey(const TABSRecordKeyComparer& Key) {
  return std::all_of(Key.Columns.begin(), Key.Columns.end(),
                     [](const TABSRecordKeyColumn& C) { return HasByteOrder(C.DataType); });
}

Integer EncodedKeyWidth(const TABSRecordKeyComparer& Key) {
  Integer width = 0;
  for (const auto& c : Key.Columns) width += EncodedWidth(c);
  return width;
}

void EncodeKey(const TABSRecordKeyComparer& Key, const Byte* Record, Byte* Out) {
  for (const auto& c : Key.Columns) {
    EncodeColumn(c, Record, Out);
    Out += EncodedWidth(c);
  }
}

// Record is called once per record, in ascending order, and its result is used up before the next
// call, so a callback may refill one buffer.
std::vector<Cardinal> SortedRecordOrder(const TABSRecordKeyComparer& Key, Int64 Count,
                                        const std::function<const Byte*(Int64)>& Record) {
  const std::vector<TABSRecordKeyColumn>& columns = Key.Columns;
  if (HasByteOrderedKey(Key)) {
    const Integer width = EncodedKeyWidth(Key);
    auto encode = [&](Int64 I, Byte* Out) { EncodeKey(Key, Record(I), Out); };
    // A two-byte integer and a date take (1 + 2) + (1 + 4) = 8 bytes and fit one word. A key
    // without columns has width 0 and leaves the records in their order. Byte-ordered keys wider
    // than 32 bytes fall through to the column route.
    if (width <= 8) return SortWords<1>(Count, width, encode);
    if (width <= 16) return SortWords<2>(Count, width, encode);
    if (width <= 32) return SortWords<4>(Count, width, encode);
  }
  // Column by column: each record's key columns (their NULL flags and
  // bytes) side by side in one array, compared as Compare compares them.
  std::vector<Integer> offsets;
  Integer width = 0;
  for (const auto& c : columns) {
    offsets.push_back(width);
    width += 1 + c.Size;
  }
  const size_t w = static_cast<size_t>(std::max(width, 1));
  std::vector<Byte> keys(static_cast<size_t>(Count) * w);
  for (Int64 i = 0; i < Count; ++i) {
    const Byte* record = Record(i);
    Byte* out = keys.data() + static_cast<size_t>(i) * w;
    for (size_t k = 0; k < columns.size(); ++k) {
      const TABSRecordKeyColumn& c = columns[k];
      Byte* at = out + offsets[k];
      // Here 1 marks NULL, the reverse of EncodeColumn's leading byte. The comparison below tests
      // it as a flag, and the value bytes copied beside it are not read when it is set.
      at[0] = IsRecordFieldNull(record, c.FieldNo) ? 1 : 0;
      std::memcpy(at + 1, record + c.Offset, static_cast<size_t>(c.Size));
    }
  }
  std::vector<Cardinal> order(static_cast<size_t>(Count));
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<Cardinal>(i);
  // Only row numbers move; the keys stay in place and are found by row * w. The column logic
  // repeats Compare, so a change to NULL, descending or case handling belongs in both.
  std::sort(order.begin(), order.end(), [&](Cardinal A, Cardinal B) {
    const Byte* a = keys.data() + A * w;
    const Byte* b = keys.data() + B * w;
    for (size_t k = 0; k < columns.size(); ++k) {
      const TABSRecordKeyColumn& c = columns[k];
      const Byte* ka = a + offsets[k];
      const Byte* kb = b + offsets[k];
      Integer r;
      if (ka[0] || kb[0]) {
        r = ka[0] == kb[0] ? 0 : (ka[0] ? -1 : 1);
      } else {
        const Byte code = CompareValues(ka + 1, kb + 1, c.DataType, c.DataType, false, false, -1, c.CaseInsensitive,
                                        LOCALE_USER_DEFAULT, c.Size, c.Size);
        r = code == 0 ? 0 : (code == 1 ? -1 : 1);
      }
      if (c.Descending) r = -r;
      if (r != 0) return r < 0;
    }
    return A < B;
  });
  return order;
}
