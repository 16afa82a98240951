/*
 * Supplies type information for three bit-mask sets and the spelled-out names of the field types.
 * Each set's information is built on the first call and kept in a static, so later calls return
 * the same pointer.
 */
#include "platform/db/db_reflect.h"

namespace db {

PTypeInfo FieldAttributesTypeInfo() {
  static const PTypeInfo info = SetTypeInfo(
      classes::MakeEnumTypeInfo("TFieldAttribute", "faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed"),
      "TFieldAttributes");
  return info;
}

PTypeInfo IndexOptionsTypeInfo() {
  // A name's position is its bit number: ixDescending stands third, so it is bit 2, mask 4. The
  // order must follow the enumeration.
  static const PTypeInfo info = SetTypeInfo(
      classes::MakeEnumTypeInfo("TIndexOption", "ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, "
                                                "ixExpression, ixNonMaintained"),
      "TIndexOptions");
  return info;
}

PTypeInfo FilterOptionsTypeInfo() {
  static const PTypeInfo info = SetTypeInfo(
      classes::MakeEnumTypeInfo("TFilterOption", "foCaseInsensitive, foNoPartialCompare"), "TFilterOptions");
  return info;
}

const char* FieldTypeName(TFieldType Type) {
  static const char* const names[] = {
      "Unknown", "String", "SmallInt", "Integer", "Word", "Boolean", "Float", "Currency", "BCD",
      "Date", "Time", "DateTime", "Bytes", "VarBytes", "AutoInc", "Blob", "Memo", "Graphic",
      "FmtMemo", "ParadoxOle", "dBaseOle", "TypedBinary", "Cursor", "FixedChar", "WideString",
      "Largeint", "ADT", "Array", "Reference", "DataSet", "OraBlob", "OraClob", "Variant",
      "Interface", "IDispatch", "Guid", "TimeStamp", "FMTBcd"};
  const unsigned i = Type;
  // The limit comes from the table's size. It holds 38 names, for ordinals 0 to 37; anything
  // higher gives "Unknown", just as ftUnknown does.
  return i < sizeof(names) / sizeof(names[0]) ? names[i] : "Unknown";
}

}  // namespace db
