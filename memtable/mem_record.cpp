/*
 * Decides which field types a table accepts and how many bytes an inline value takes, leaving out
 * the flag byte.
 */
#include "memtable/mem_record.h"

namespace memtable {

bool IsAcceptedType(TFieldType Type) {
  switch (Type) {
    case ftUnknown:
    case ftCursor:
    case ftReference:
    case ftDataSet:
    case ftVariant:
    case ftInterface:
    case ftIDispatch: return false;
    default: return Type <= ftFMTBcd;
  }
}

bool IsVarLengthType(TFieldType Type) {
  return Type == ftString || Type == ftBytes || Type == ftVarBytes || Type == ftFixedChar ||
         Type == ftWideString;
}

Integer ValueSize(TFieldType Type, Integer Size) {
  switch (Type) {
    case ftString:
    // One byte more for the closing zero: Size 10 takes 11 bytes.
    case ftFixedChar: return Size + 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean: return 2;
    case ftInteger:
    case ftAutoInc: return 4;
    case ftFloat:
    case ftCurrency:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftLargeint: return 8;
    case ftBCD:
    case ftFMTBcd: return 34;
    case ftBytes: return Size;
    case ftVarBytes: return Size + 2;
    // Two bytes per character plus four: Size 10 takes 24.
    case ftWideString: return Size * 2 + 4;
    case ftGuid: return 39;
    case ftTimeStamp: return 16;
    // Blob and memo fields, among others, get no inline bytes.
    default: return 0;
  }
}

}  // namespace memtable
