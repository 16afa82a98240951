#pragma once
// The byte layout of an in-memory table record and the field-type rules
// that decide it.
//
// A record is one allocation: a 30-byte header followed at once by the data
// area. Header (little-endian):
//   0  record number   int32   position in the reading table's current
//                              index while in a buffer; -1 when fresh
//   4  record id       int32   slot in the store's record list; -1 unstored
//   8  unique id       int32   never repeats while the store lives
//  12  flags           byte    bit 0: a stored row (or stored version)
//  13  update status   byte    TUpdateStatus
//  14  trans. level    int32   store transaction level of the last change
//  18  tag             int32
//  22  prev. version   uint32  handle of the older version, 0 for none
//  26  self            uint32  the record's own handle in its store (where
//                              its data lives); 0 for none
// Data area: inline values (flag byte + value each), the calculated-field
// area, one 8-byte bookmark entry per attach slot (4-byte row handle, 1-byte
// bookmark flag, 3 spare), then 5 bytes per out-of-line field (flag byte and
// a 4-byte value-block handle).
//
// References are 32-bit handles into the store rather than pointers, so the
// sizes stay those of the 32-bit layout and a stale reference resolves to
// nothing instead of freed memory.

#include <cstring>

#include "platform/db/db_types.h"
#include "platform/rtl/types.h"

namespace memtable {

inline constexpr Integer kMaxFields = 256;
inline constexpr Integer kHeaderSize = 30;
inline constexpr Integer kBookmarkEntrySize = 8;
inline constexpr Integer kBlobSlotSize = 5;

enum : Integer {
  kOffRecNo = 0, kOffRecId = 4, kOffUniqueId = 8, kOffFlags = 12, kOffStatus = 13,
  kOffTransLevel = 14, kOffTag = 18, kOffPrevVersion = 22, kOffSelf = 26,
};

// Per-field flags of the store.
inline constexpr Byte kFieldOutOfLine = 0x01;
inline constexpr Byte kFieldCompressed = 0x02;
inline constexpr Byte kFieldChanged = 0x04;

// Null flag byte: 0 is Null; a written value stores 2.
inline constexpr Byte kValuePresent = 2;

inline Integer LoadI32(const Byte* p) {
  return static_cast<Integer>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
inline uint32_t LoadU32(const Byte* p) { return static_cast<uint32_t>(LoadI32(p)); }
inline void StoreI32(Byte* p, Integer v) {
  const auto u = static_cast<uint32_t>(v);
  p[0] = static_cast<Byte>(u);
  p[1] = static_cast<Byte>(u >> 8);
  p[2] = static_cast<Byte>(u >> 16);
  p[3] = static_cast<Byte>(u >> 24);
}
inline void StoreU32(Byte* p, uint32_t v) { StoreI32(p, static_cast<Integer>(v)); }

using PzrkRecord = Byte*;

inline Byte* RecordData(PzrkRecord r) { return r + kHeaderSize; }
inline const Byte* RecordData(const Byte* r) { return r + kHeaderSize; }
inline Integer RecNoOf(const Byte* r) { return LoadI32(r + kOffRecNo); }
inline void SetRecNoOf(Byte* r, Integer v) { StoreI32(r + kOffRecNo, v); }
inline Integer RecIdOf(const Byte* r) { return LoadI32(r + kOffRecId); }
inline void SetRecIdOf(Byte* r, Integer v) { StoreI32(r + kOffRecId, v); }
inline Integer UniqueIdOf(const Byte* r) { return LoadI32(r + kOffUniqueId); }
inline void SetUniqueIdOf(Byte* r, Integer v) { StoreI32(r + kOffUniqueId, v); }
inline Byte FlagsOf(const Byte* r) { return r[kOffFlags]; }
inline void SetFlagsOf(Byte* r, Byte v) { r[kOffFlags] = v; }
inline bool IsStored(const Byte* r) { return (r[kOffFlags] & 1) != 0; }
inline TUpdateStatus StatusOf(const Byte* r) { return static_cast<TUpdateStatus>(r[kOffStatus]); }
inline void SetStatusOf(Byte* r, TUpdateStatus v) { r[kOffStatus] = v; }
inline Integer TransLevelOf(const Byte* r) { return LoadI32(r + kOffTransLevel); }
inline void SetTransLevelOf(Byte* r, Integer v) { StoreI32(r + kOffTransLevel, v); }
inline Integer TagOf(const Byte* r) { return LoadI32(r + kOffTag); }
inline void SetTagOf(Byte* r, Integer v) { StoreI32(r + kOffTag, v); }
inline uint32_t PrevVersionOf(const Byte* r) { return LoadU32(r + kOffPrevVersion); }
inline void SetPrevVersionOf(Byte* r, uint32_t v) { StoreU32(r + kOffPrevVersion, v); }
inline uint32_t SelfOf(const Byte* r) { return LoadU32(r + kOffSelf); }

// Whether the in-memory table accepts the field type.
bool IsAcceptedType(TFieldType Type);
// The types that may go out of line when long (Size 13 or more).
bool IsVarLengthType(TFieldType Type);
// Bytes of the inline value of a field of Type and Size (without the flag).
Integer ValueSize(TFieldType Type, Integer Size);

}  // namespace memtable
