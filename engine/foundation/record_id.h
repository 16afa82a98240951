#pragma once
// `TABSRecordID`: where a record lives, 6 bytes in stored and key forms: a
// signed 32-bit page number (a slot or record number in the engines that
// keep no pages) and an unsigned 16-bit slot within the page.

#include <cstring>

#include "engine/foundation/byte_order.h"
#include "platform/db/db_types.h"
#include "platform/rtl/types.h"

constexpr Integer RecordIDSize = 6;

struct TABSRecordID {
  Integer PageNo = -1;
  Word SlotNo = 0;

  bool operator==(const TABSRecordID&) const = default;

  void Store(Byte* Dest) const {
    engine_foundation::StoreLE<Integer>(Dest, PageNo);
    engine_foundation::StoreLE<Word>(Dest + 4, SlotNo);
  }
  static TABSRecordID Load(const Byte* Source) {
    return {engine_foundation::LoadLE<Integer>(Source), engine_foundation::LoadLE<Word>(Source + 4)};
  }
};

// No record: page -1.
constexpr TABSRecordID InvalidRecordID{-1, 0};

// Navigation modes and results of reading a record.
constexpr Integer grmCurrent = 0, grmNext = 1, grmPrior = 2;
// Results are the platform's TGetResult (grOK, grBOF, grEOF, grError: 0-3).
