#pragma once
// Reflection of the framework's enumerations, so that form resources can
// name their members ("DataType = ftInteger", "FieldKind = fkLookup").

#include "platform/classes/type_info.h"
#include "platform/db/db_types.h"

VELTO_REFLECT_ENUM(TFieldType, ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean,
                   ftFloat, ftCurrency, ftBCD, ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes,
                   ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle,
                   ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT, ftArray,
                   ftReference, ftDataSet, ftOraBlob, ftOraClob, ftVariant, ftInterface,
                   ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd)
VELTO_REFLECT_ENUM(TFieldKind, fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate)
VELTO_REFLECT_ENUM(TAlignment, taLeftJustify, taRightJustify, taCenter)
VELTO_REFLECT_ENUM(TParamType, ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult)

namespace db {
// The set types of the bit-mask sets (their masks are bit n = member n).
PTypeInfo FieldAttributesTypeInfo();
PTypeInfo IndexOptionsTypeInfo();
PTypeInfo FilterOptionsTypeInfo();
// Field type names as the platform spells them ("String", "Integer", ...).
const char* FieldTypeName(TFieldType Type);
}  // namespace db
