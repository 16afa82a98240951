#pragma once
// A record id of the disk engine: the record's page number and its slot on
// that page. Stored as 6 bytes: i32 page number, then u16 slot.

#include "engine/foundation/byte_order.h"
#include "platform/rtl/types.h"

constexpr Integer RecordIDSize = 6;

struct TABSRecordID {
  Integer PageNo = -1;
  Word RecordNo = 0;

  bool operator==(const TABSRecordID&) const = default;

  // REQUIRES: Buffer holds RecordIDSize bytes.
  void Store(Byte* Buffer) const {
    engine_foundation::StoreLE<int32_t>(Buffer, PageNo);
    engine_foundation::StoreLE<uint16_t>(Buffer + 4, RecordNo);
  }
  static TABSRecordID Load(const Byte* Buffer) {
    return {engine_foundation::LoadLE<int32_t>(Buffer), engine_foundation::LoadLE<uint16_t>(Buffer + 4)};
  }
};
