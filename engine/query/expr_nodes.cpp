/*
 * Evaluates SQL expressions as a tree of nodes. GetValue returns a reference to a value the node
 * keeps, which holds only until the node is evaluated again; conditions also answer through
 * GetTruth with -1 for NULL, 0 or 1. Field nodes must first be tied to a cursor's record or to an
 * operator; then rows are fed by changing the record buffer or moving the operator. Conditions can
 * also describe themselves as index scan terms or as tests on record bytes. Aggregates take in
 * rows one by one and answer from the state of the current group.
 */
#include "engine/query/expr_nodes.h"

#include "engine/query/sql_lexer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/crypto/string_format.h"
#include "engine/foundation/value_conversion.h"
#include "engine/foundation/date_formater.h"
#include "engine/foundation/own_error_codes.h"
#include "platform/rtl/checked_arithmetic.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/random.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/text_case.h"

using engine_query::AnsiText;
using engine_query::CopyValue;
using engine_query::WideText;

namespace engine_query {

// The view points into the variant's buffer, so it is good only while the variant is unchanged. A
// memo counts in full, while other strings end at the first zero: "abc" in a 10-byte field gives 3
// characters. NULL gives an empty view.
std::string_view AnsiText(const TABSVariant& v) {
  const char* p = static_cast<const char*>(v.GetBuffer());
  if (!p || v.IsNull()) return {};
  if (v.GetDataType() == bftMemo) return {p, static_cast<size_t>(v.GetSize())};
  return {p, strnlen(p, static_cast<size_t>(v.GetSize()))};
}

std::u16string_view WideText(const TABSVariant& v) {
  if (!v.GetBuffer() || v.IsNull()) return {};
  const char16_t* p = static_cast<const char16_t*>(v.GetBuffer());
  // The size is in bytes and a character takes two, so 20 bytes hold at most 10 characters.
  size_t units = static_cast<size_t>(v.GetSize()) / 2;
  if (v.GetDataType() == bftWideMemo) return {p, units};
  size_t n = 0;
  while (n < units && p[n] != 0) ++n;
  return {p, n};
}

// A NULL source still hands over its type, so that later steps which choose by type see the
// source's type and not an old one left in Target.
void CopyValue(TABSVariant& Target, const TABSVariant& Source) {
  if (Source.IsNull()) {
    if (Target.GetDataType() != Source.GetDataType()) Target.Clear(Source.GetDataType());
    Target.SetNull();
    return;
  }
  Target.SetDataBuffer(Source.GetBuffer(), Source.GetSize(), 1, Source.GetDataType());
}

bool KeepsWorkedOutStateAnywhere(const TABSExprNode* Root) {
  if (Root == nullptr) return false;
  if (Root->KeepsWorkedOutState()) return true;
  for (Integer i = 0; i < Root->GetOperandCount(); ++i)
    if (KeepsWorkedOutStateAnywhere(Root->GetOperand(i))) return true;
  return false;
}

// Stops at an aggregate and does not look into its argument. A node already in Out is not added
// again, so Out can be filled from several roots and each aggregate still takes in a row once.
void CollectAggregates(TABSExprNode* Root, std::vector<TABSExprNodeAggregated*>& Out) {
  if (Root == nullptr) return;
  if (auto* a = dynamic_cast<TABSExprNodeAggregated*>(Root)) {
    if (std::find(Out.begin(), Out.end(), a) == Out.end()) Out.push_back(a);
    return;
  }
  for (Integer i = 0; i < Root->GetOperandCount(); ++i) CollectAggregates(Root->GetOperand(i), Out);
}

}  // namespace engine_query

namespace {

// Relies on the string types standing together in the enumeration. Memo types are outside this
// range and are tested separately where they matter.
bool IsStringAdvanced(TABSAdvancedFieldType t) { return t >= aftChar && t <= aftWideString; }

// Stores a string result of type T (a string base type) from characters.
void SetAnsi(TABSVariant& v, TABSBaseFieldType T, std::string_view s) {
  // An empty text is stored as NULL of type T, so TRIM of blanks gives NULL and not an empty
  // string.
  if (s.empty()) {
    v.Clear(T);
    return;
  }
  // The copy is needed because s may point into v's own buffer, as in CAST when it shortens its
  // value, and because a view need not end with a zero. The stored size counts the closing zero.
  std::string tmp(s);
  v.SetDataBuffer(tmp.c_str(), static_cast<Integer>(tmp.size() + 1), 1, T);
}

void SetWide(TABSVariant& v, TABSBaseFieldType T, std::u16string_view s) {
  if (s.empty()) {
    v.Clear(T);
    return;
  }
  std::u16string tmp(s);
  // Size in bytes with the two-byte closing zero: "ab" takes (2 + 1) * 2 = 6.
  v.SetDataBuffer(tmp.c_str(), static_cast<Integer>((tmp.size() + 1) * 2), 1, T);
}

// A value's logical meaning: -1 NULL, 0 false, 1 true.
int Truth(TABSVariant& v) {
  if (v.IsNull()) return -1;
  return v.GetAsBoolean() ? 1 : 0;
}

// An integer of base type T stored at P (Size bytes); false for any other
// type.
[[gnu::always_inline]] inline bool LoadInteger(const void* P, Integer Size, TABSBaseFieldType T, Int64& Out) {
  // The argument only carries the type to read. A slot smaller than that type is refused instead
  // of read past its end, and memcpy allows offsets that are not aligned.
  auto load = [&](auto v) {
    if (Size < static_cast<Integer>(sizeof v)) return false;
    std::memcpy(&v, P, sizeof v);
    Out = static_cast<Int64>(v);
    return true;
  };
  switch (T) {
    case bftShortInt: return load(int8_t{});
    case bftSmallInt: return load(int16_t{});
    case bftInteger: return load(int32_t{});
    case bftLargeInt: return load(int64_t{});
    case bftByte: return load(uint8_t{});
    case bftWord: return load(uint16_t{});
    case bftCardinal: return load(uint32_t{});
    default: return false;
  }
}

void SetLogical(TABSVariant& v, int truth) {
  if (v.GetDataType() != bftLogical) v.Clear(bftLogical);
  if (truth < 0)
    v.SetNull();
  else
    v.SetAsBoolean(truth > 0);
}

// Changes the type only if it differs, so an old value of the same type stays in place. Callers
// must therefore set a value or NULL afterwards.
void SetTyped(TABSVariant& v, TABSBaseFieldType T) {
  if (v.GetDataType() != T) v.Clear(T);
}

// Stores N as a value of type T (an integer type, a date or a time).
void StoreNumber(TABSVariant& v, TABSBaseFieldType T, Int64 N) {
  SetTyped(v, T);
  switch (T) {
    // These casts drop high bits without a check, so N must fit T. MIN and MAX hand back a number
    // that was read from that same type, and SUM asks for LARGEINT.
    case bftShortInt: v.SetAsShortInt(static_cast<ShortInt>(N)); break;
    case bftSmallInt: v.SetAsSmallInt(static_cast<SmallInt>(N)); break;
    case bftInteger: v.SetAsInteger(static_cast<Integer>(N)); break;
    case bftByte: v.SetAsByte(static_cast<Byte>(N)); break;
    case bftWord: v.SetAsWord(static_cast<Word>(N)); break;
    case bftCardinal: v.SetAsCardinal(static_cast<Cardinal>(N)); break;
    case bftDate: v.SetAsDateRaw(static_cast<Integer>(N)); break;
    case bftTime: v.SetAsTimeRaw(static_cast<Integer>(N)); break;
    default: v.SetAsLargeInt(N); break;
  }
}

// The field node under a field side: the field itself, or UPPER/LOWER of it.
TABSExprNodeField* FieldUnder(TABSExprNode* n, bool& ViaCaseFunction) {
  // The flag is cleared first so that a caller trying both sides does not see the answer for the
  // other one. Callers treat UPPER(a) and LOWER(a) like a comparison that ignores case when they
  // look for an index.
  ViaCaseFunction = false;
  if (auto* f = ExactCast<TABSExprNodeField>(n)) return f;
  if ((n->Operator == eoUpper || n->Operator == eoLower) && n->GetOperandCount() == 1 &&
      dynamic_cast<TABSExprNodeStringFunction*>(n)) {
    if (auto* f = ExactCast<TABSExprNodeField>(n->GetOperand(0))) {
      ViaCaseFunction = true;
      return f;
    }
  }
  return nullptr;
}

// A constant or a field of an outer row stays fixed while the inner table is scanned, so either
// can supply the key to search for.
bool IsValueSide(TABSExprNode* n) {
  if (ExactCast<TABSExprNodeConst>(n)) return true;
  auto* f = ExactCast<TABSExprNodeField>(n);
  return f && f->IsOuterReference;
}

// Scan codes are 1 equal, 2 less, 3 greater, 4 less or equal, 5 greater or equal, and 0 for
// operators that make no range. A descending column stores its keys the other way round, so a > 5
// becomes code 2 there.
Byte ScanOperator(TABSExprOperator op, bool Descending) {
  switch (op) {
    case eoEqual: return 1;
    case eoLess: return Descending ? 3 : 2;
    case eoGreater: return Descending ? 2 : 3;
    case eoLessOrEqual: return Descending ? 5 : 4;
    case eoGreaterOrEqual: return Descending ? 4 : 5;
    default: return 0;
  }
}

bool SameName(std::string_view a, std::string_view b) { return AnsiSameText(a, b); }

}  // namespace

// ---------------------------------------------------------------------------
// TABSExprNode

TABSExprNode::TABSExprNode(TABSExprOperator Op, bool CaseIns, bool Partial)
    : Operator(Op), CaseInsensitive(CaseIns), PartialCompare(Partial) {}

TABSExprNode::~TABSExprNode() = default;

void TABSExprNode::AddOperand(std::unique_ptr<TABSExprNode> Node) { Operands.push_back(std::move(Node)); }

// The caller becomes the owner. Operands after i move down by one, so a loop that takes out
// several must not step its index after each.
std::unique_ptr<TABSExprNode> TABSExprNode::ExtractOperand(Integer i) {
  auto node = std::move(Operands[i]);
  Operands.erase(Operands.begin() + i);
  return node;
}

void TABSExprNode::Prepare() {
  for (auto& o : Operands) o->Prepare();
}

bool TABSExprNode::IsAggregated() {
  for (auto& o : Operands)
    if (o->IsAggregated()) return true;
  return false;
}

void TABSExprNode::ResetAggregates() {
  for (auto& o : Operands) o->ResetAggregates();
}

void TABSExprNode::AccumulateAggregates() {
  for (auto& o : Operands) o->AccumulateAggregates();
}

// Walks such as this one only pass the call down. Field nodes override the step that does the
// work, and a subquery node stops the walk, since its own text is run separately.
void TABSExprNode::ResolveFieldReferences(TABSExprRowSource* AO, TABSExprRowSource* AO2, TABSCursor* Cursor) {
  for (auto& o : Operands) o->ResolveFieldReferences(AO, AO2, Cursor);
}

void TABSExprNode::BindFieldReferences(TABSCursor* Cursor, TABSExprRowSource* AO, TABSCursor* OtherCursor) {
  for (auto& o : Operands) o->BindFieldReferences(Cursor, AO, OtherCursor);
}

void TABSExprNode::BindToTableCursor(TABSExprRowSource* From, TABSCursor* Cursor,
                                     const std::vector<Integer>& FieldNos) {
  for (auto& o : Operands) o->BindToTableCursor(From, Cursor, FieldNos);
}

void TABSExprNode::AssignRecordBuffer(Byte* Buffer, Integer SourceIndex) {
  for (auto& o : Operands) o->AssignRecordBuffer(Buffer, SourceIndex);
}

TABSAdvancedFieldType TABSExprNode::GetDataType() {
  TABSAdvancedFieldType t = aftUnknown;
  for (size_t i = 0; i < Operands.size(); ++i) {
    TABSAdvancedFieldType o = Operands[i]->GetDataType();
    // The first type is taken as it is, and the others are folded into it from left to right. With
    // no operand the type stays unknown and the error below is raised.
    t = i == 0 ? o : GetCommonAdvancedDataType(t, o, false);
  }
  if (t == aftUnknown) throw EABSException(30283, "Cannot determine expression type");
  return t;
}

Integer TABSExprNode::GetDataSize() { return 0; }

// More than a question: while answering, a field found only in the cursor marks itself as an outer
// reference, and a subquery remembers AO as its outer row source. The walk ends at the first
// operand that refuses, so later ones are then not marked.
bool TABSExprNode::CanBeEvaluatedOn(TABSExprRowSource* AO, TABSCursor* Cursor) {
  for (auto& o : Operands)
    if (!o->CanBeEvaluatedOn(AO, Cursor)) return false;
  return true;
}

bool TABSExprNode::IsJoinCondition(TABSExprRowSource*, TABSExprRowSource*) { return false; }

void TABSExprNode::ReplaceFieldAliases(const std::vector<TABSFieldAlias>& Aliases) {
  for (auto& o : Operands) o->ReplaceFieldAliases(Aliases);
}

bool TABSExprNode::UsesOnlyListedFields(const std::vector<AnsiString>& FieldList) {
  for (auto& o : Operands)
    if (!o->UsesOnlyListedFields(FieldList)) return false;
  return true;
}

int TABSExprNode::GetTruth() { return Truth(GetValue()); }

// NULL is not true, so a row whose condition is unknown is treated like one whose condition is
// false.
bool TABSExprNode::IsConditionTrue() { return TruthOf(*this) > 0; }

int TABSExprNode::TruthOf(TABSExprNode& Node) {
  // The qualified call skips virtual dispatch for the most frequent kind of condition. A class
  // derived from the comparison with its own GetTruth would be passed by here unless it set
  // another Kind.
  if (Node.Kind == TKind::Comparison) return static_cast<TABSExprNodeComparison&>(Node).TABSExprNodeComparison::GetTruth();
  return Node.GetTruth();
}

bool TABSExprNode::CanUseIndexColumn(Integer, bool, Integer, const TABSScanIndex&) { return false; }
void TABSExprNode::AddScanCondition(std::vector<TABSScanTerm>&, const TABSScanIndex&) {}
void TABSExprNode::ExtendScanCondition(TABSScanTerm&, const TABSScanIndex&) {}

void TABSExprNode::PrintOperands(std::string& Out) const {
  Out += '(';
  for (size_t i = 0; i < Operands.size(); ++i) {
    if (i) Out += ',';
    Operands[i]->Print(Out);
  }
  Out += ')';
}

void TABSExprNode::Print(std::string& Out) const {
  std::string_view name = GetOperatorName(Operator);
  // Operators without a name print as their number, so that two of them do not give the same text.
  if (name == "unknown")
    Out += "#" + std::to_string(Operator);
  else
    Out += name;
  PrintOperands(Out);
}

void TABSExprNode::RaiseUnknownOperator(Integer Code) const {
  throw EABSException(Code, "Unknown operator: '%s'", {GetOperatorName(Operator)});
}

// ---------------------------------------------------------------------------
// Constants

TABSExprNodeConst::TABSExprNodeConst() : TABSExprNode(0) { Kind = TKind::Const; }

TABSExprNodeConst::TABSExprNodeConst(const TABSVariant& Source) : TABSExprNode(0) {
  Kind = TKind::Const;
  Value.Assign(Source, true);
}

// False means NULL or no integer type; the caller then has to fall back to GetValue.
bool TABSExprNodeConst::ReadInteger(Int64& Out) {
  return !Value.IsNull() && LoadInteger(Value.GetBuffer(), Value.GetSize(), Value.GetDataType(), Out);
}

TABSAdvancedFieldType TABSExprNodeConst::GetDataType() { return BaseTypeToAdvancedType(Value.GetDataType()); }

Integer TABSExprNodeConst::GetDataSize() {
  if (Value.IsNull()) return 0;
  // A stored string's size includes its closing zero, which is no part of the length: 'abc' is
  // stored in 4 bytes and reports 3. A wide zero takes two bytes.
  if (Value.IsWideString()) return Value.GetSize() - 2;
  if (Value.IsString()) return Value.GetSize() - 1;
  return 0;
}

void TABSExprNodeConst::Print(std::string& Out) const {
  Out += "C:";
  if (Value.IsNull())
    Out += "NULL";
  else if (Value.GetDataType() == bftMemo || Value.GetDataType() == bftBlob)
    Out += "<" + std::to_string(Value.GetSize()) + " bytes>";
  else
    Out += Value.GetAsString();
}

// ---------------------------------------------------------------------------
// Field references

TABSExprNodeField::TABSExprNodeField(TABSCursor* Cursor, std::string_view Qual, std::string_view Name)
    : TABSExprNode(0), Qualifier(Qual), FieldName(Name) {
  Kind = TKind::Field;
  // With a cursor the field is bound at once and an unknown name raises here; without one it stays
  // unbound until one of the binding calls.
  if (Cursor) BindFieldReferences(Cursor, nullptr, nullptr);
}

// FFieldNo must be set before this call. Operator binding is cleared, because a field reads either
// from a record or from an operator and GetValue picks by FRecordBuffer. The buffer taken here is
// the cursor's current one, until AssignRecordBuffer replaces it.
void TABSExprNodeField::BindToCursor(TABSCursor* Cursor) {
  FCursor = Cursor;
  FInfo = Cursor->GetTableFieldInfo(FFieldNo);
  FAO = nullptr;
  FAOField = -1;
  FRecordBuffer = Cursor->GetCurrentRecordBuffer();
}

void TABSExprNodeField::BindFieldReferences(TABSCursor* Cursor, TABSExprRowSource* AO, TABSCursor* OtherCursor) {
  if (!Cursor) throw EABSException(30202, "Value is Null");
  auto inAO = [&]() {
    if (!AO) return false;
    Integer matches = 0;
    Integer i = AO->FindExprField(Qualifier, FieldName, matches);
    if (i < 0) return false;
    FAO = AO;
    FAOField = i;
    FCursor = nullptr;
    FRecordBuffer = nullptr;
    return true;
  };
  auto inCursor = [&](TABSCursor* c) {
    if (!c) return false;
    Integer no = c->FindTableFieldForExpression(FieldName);
    if (no < 0) return false;
    FFieldNo = no;
    BindToCursor(c);
    return true;
  };
  // The order settles which source wins when a name exists in two. An outer reference looks in the
  // other cursor and then in the operator; an inner field prefers its own cursor and does not try
  // the operator.
  bool found = IsOuterReference ? (inCursor(OtherCursor) || inAO())
                                : (inCursor(Cursor) || inCursor(OtherCursor));
  if (!found) throw EABSException(30115, "Field '%s' not found", {FieldName});
}

// Tries AO, then AO2, and accepts only a name with exactly one match, so a name found twice in AO
// can still be resolved by AO2. An outer reference may at last fall back to the cursor. A field
// already bound to a record loses that binding when an operator takes it.
void TABSExprNodeField::ResolveFieldReferences(TABSExprRowSource* AO, TABSExprRowSource* AO2, TABSCursor* Cursor) {
  for (TABSExprRowSource* src : {AO, AO2}) {
    if (!src) continue;
    Integer matches = 0;
    Integer i = src->FindExprField(Qualifier, FieldName, matches);
    if (i >= 0 && matches == 1) {
      FAO = src;
      FAOField = i;
      FCursor = nullptr;
      FRecordBuffer = nullptr;
      return;
    }
  }
  if (IsOuterReference && Cursor) {
    Integer no = Cursor->FindTableFieldForExpression(FieldName);
    if (no >= 0) {
      FFieldNo = no;
      BindToCursor(Cursor);
      return;
    }
  }
  std::string full = Qualifier.empty() ? FieldName : Qualifier + "." + FieldName;
  throw EABSException(30197, "Field '%s' not found", {full});
}

// Turns a field that reads through operator From into one that reads the table's record directly.
// FieldNos maps link numbers to table field numbers: with {4, -1}, link 0 reads table field 4,
// while link 1 has no table field and stays with the operator. A field of another operator becomes
// an outer reference and keeps its source.
void TABSExprNodeField::BindToTableCursor(TABSExprRowSource* From, TABSCursor* Cursor,
                                          const std::vector<Integer>& FieldNos) {
  if (!FAO) return;
  if (FAO != From) {
    IsOuterReference = true;
    return;
  }
  if (FAOField < 0 || FAOField >= static_cast<Integer>(FieldNos.size()) || FieldNos[FAOField] < 0) return;
  FFieldNo = FieldNos[FAOField];
  IsOuterReference = false;
  BindToCursor(Cursor);
}

void TABSExprNodeField::AssignRecordBuffer(Byte* Buffer, Integer SourceIndex) {
  // Index 0 feeds the inner fields and 1 the outer references, so that two records can be fed to
  // the same tree. Fields that read from an operator ignore the call.
  if ((IsOuterReference ? 1 : 0) == SourceIndex && FCursor) FRecordBuffer = Buffer;
}

TABSVariant& TABSExprNodeField::GetValue() {
  if (!FRecordBuffer) {
    if (!FAO) throw EABSException(30196, "Dataset and AO not assigned");
    FAO->GetExprFieldValue(FAOField, Value);
    return Value;
  }
  // A record has one bit per field that is set for NULL. Field 10 is at byte 10 >> 3 = 1 with mask
  // 1 << (10 & 7) = 4.
  if (FRecordBuffer[FFieldNo >> 3] & (1u << (FFieldNo & 7))) {
    // A NULL still gets the field's type, so that an operator above can work out the common type.
    if (Value.GetDataType() != FInfo.BaseType) Value.Clear(FInfo.BaseType);
    Value.SetNull();
    return Value;
  }
  // Memo values are read through the cursor; for the other types the record slot holds the value
  // itself.
  if (FInfo.BaseType == bftMemo || FInfo.BaseType == bftWideMemo) {
    FCursor->ReadBlobFieldValue(FFieldNo, FRecordBuffer, Value);
    return Value;
  }
  Value.SetDataBuffer(FRecordBuffer + FInfo.MemoryOffset, FInfo.MemoryDataSize, 1, FInfo.BaseType);
  return Value;
}

bool TABSExprNodeField::IsValueNull() {
  // A value of an integer type is NULL by its record's null bit alone.
  if (!FRecordBuffer || !IsIntegerBaseType(FInfo.BaseType)) return GetValue().IsNull();
  return (FRecordBuffer[FFieldNo >> 3] & (1u << (FFieldNo & 7))) != 0;
}

bool TABSExprNodeField::ReadInteger(Int64& Out) {
  if (!FRecordBuffer || (FRecordBuffer[FFieldNo >> 3] & (1u << (FFieldNo & 7)))) return false;
  return LoadInteger(FRecordBuffer + FInfo.MemoryOffset, FInfo.MemoryDataSize, FInfo.BaseType, Out);
}

// Asked of both sides of every comparison on every record a scan reads:
// the two kinds met there are read in place.
[[gnu::always_inline]] inline bool TABSExprNode::ReadIntegerOf(TABSExprNode& Node, Int64& Out) {
  // The two inline cases repeat ReadInteger of the field and the constant node, so a change to one
  // belongs in the other. Neither touches Value, which saves building a variant per record.
  switch (Node.Kind) {
    case TKind::Field: {
      auto& f = static_cast<TABSExprNodeField&>(Node);
      const Byte* record = f.FRecordBuffer;
      if (record == nullptr || (record[f.FFieldNo >> 3] & (1u << (f.FFieldNo & 7)))) return false;
      return LoadInteger(record + f.FInfo.MemoryOffset, f.FInfo.MemoryDataSize, f.FInfo.BaseType, Out);
    }
    case TKind::Const: {
      const TABSVariant& v = Node.Value;
      return !v.IsNull() && LoadInteger(v.GetBuffer(), v.GetSize(), v.GetDataType(), Out);
    }
    default: return Node.ReadInteger(Out);
  }
}

// Tells where the field lies in a record, so that a condition can be tested on the bytes without
// evaluating the node. Only integer fields that have a record buffer qualify; for others false
// comes back before Term is written.
bool TABSExprNodeField::PlaceInRecord(TABSRecordTest::TTerm& Term) const {
  if (FRecordBuffer == nullptr || FFieldNo < 0) return false;
  Byte width;
  bool isSigned = true;
  switch (FInfo.BaseType) {
    case bftShortInt: width = 1; break;
    case bftSmallInt: width = 2; break;
    case bftInteger: width = 4; break;
    case bftLargeInt: width = 8; break;
    case bftByte: width = 1; isSigned = false; break;
    case bftWord: width = 2; isSigned = false; break;
    case bftCardinal: width = 4; isSigned = false; break;
    default: return false;
  }
  if (FInfo.MemoryDataSize < width) return false;
  Term.Record = FRecordBuffer;
  // Field 13 gives byte 1 and mask 1 << 5 = 32, the same NULL bit that GetValue tests.
  Term.NullByte = FFieldNo >> 3;
  Term.NullMask = static_cast<Byte>(1u << (FFieldNo & 7));
  Term.Offset = FInfo.MemoryOffset;
  Term.Width = width;
  Term.Signed = isSigned;
  return true;
}

// The type comes from the cursor's field first and from the operator second, in line with how the
// field was bound. An unbound field raises 30284, so names have to be bound before types are asked
// for.
TABSAdvancedFieldType TABSExprNodeField::GetDataType() {
  TABSAdvancedFieldType t = aftUnknown;
  if (FCursor && FFieldNo >= 0)
    t = FInfo.AdvancedType;
  else if (FAO)
    t = FAO->GetExprFieldType(FAOField);
  if (t == aftUnknown) throw EABSException(30284, "Cannot determine expression type");
  return t;
}

Integer TABSExprNodeField::GetDataSize() {
  if (FCursor && FFieldNo >= 0) return FInfo.Size;
  if (FAO) return FAO->GetExprFieldSize(FAOField);
  return 0;
}

bool TABSExprNodeField::CanBeEvaluatedOn(TABSExprRowSource* AO, TABSCursor* Cursor) {
  if (AO) {
    Integer matches = 0;
    if (AO->FindExprField(Qualifier, FieldName, matches) >= 0) return true;
  }
  if (Cursor && Cursor->FindTableFieldForExpression(FieldName) >= 0) {
    // The mark stays on the node after this call and decides later which record feeds the field
    // and which source is searched first.
    IsOuterReference = true;
    return true;
  }
  return false;
}

void TABSExprNodeField::ReplaceFieldAliases(const std::vector<TABSFieldAlias>& Aliases) {
  for (const auto& a : Aliases) {
    if (a.Hidden || !SameName(FieldName, a.AliasName)) continue;
    // A name written without a qualifier fits an alias of any qualifier; a written one must agree.
    if (!Qualifier.empty() && !SameName(Qualifier, a.Qualifier)) continue;
    FieldName = a.FieldName;
    Qualifier = a.Qualifier;
    // Stopping at the first hit keeps a new name from being replaced again: with a for b and b for
    // c in the list, a turns into b and not on into c.
    return;
  }
}

bool TABSExprNodeField::UsesOnlyListedFields(const std::vector<AnsiString>& FieldList) {
  // A field bound to an operator is listed under that operator's name for
  // it, which may differ from the name written.
  const AnsiString name = FAO && FAOField >= 0 ? FAO->GetExprFieldName(FAOField) : FieldName;
  for (const auto& f : FieldList)
    if (SameName(f, name)) return true;
  return false;
}

void TABSExprNodeField::Print(std::string& Out) const {
  Out += "F:";
  if (!Qualifier.empty()) Out += Qualifier + ".";
  Out += FieldName;
}

// ---------------------------------------------------------------------------
// Comparisons

TABSExprNodeComparison::TABSExprNodeComparison(TABSExprOperator Op, bool Partial, bool CaseIns, bool Three,
                                               std::unique_ptr<TABSExprNode> Left,
                                               std::unique_ptr<TABSExprNode> Right, Byte Quant)
    : TABSExprNode(Op, CaseIns, Partial), ThreeValued(Three), Quantifier(Quant) {
  Kind = TKind::Comparison;
  AddOperand(std::move(Left));
  AddOperand(std::move(Right));
}

void TABSExprNodeComparison::Prepare() {
  TABSExprNode::Prepare();
  // A wide literal against an ANSI field is converted once, not per record.
  // Run again before every execution of a kept statement: the constant is
  // looked for only beside an ANSI field bound to a cursor.
  for (int side = 0; side < 2; ++side) {
    auto* f = ExactCast<TABSExprNodeField>(Operands[side].get());
    if (!f || !f->IsBoundToCursor() || !IsStringBaseType(f->FInfo.BaseType) || IsWideStringBaseType(f->FInfo.BaseType))
      continue;
    auto* c = ExactCast<TABSExprNodeConst>(Operands[1 - side].get());
    // After this the constant is no longer wide, so running Prepare again leaves it alone.
    if (c && c->Value.IsWideString() && !c->Value.IsNull()) c->Value.ConvertTo(bftString);
  }
}

TABSVariant& TABSExprNodeComparison::GetValue() {
  // Relies on the six comparison operators standing together in the enumeration from eoEqual to
  // eoLessOrEqual.
  if (Operator < eoEqual || Operator > eoLessOrEqual) RaiseUnknownOperator(30117);
  TABSVariant& l = Operands[0]->GetValue();
  if (Quantifier != 0) {
    // With a quantifier the right side stands for many rows and not one value, so only a subquery
    // node can be there. Quantifier 1 is ALL, and Print shows 2 as ANY.
    auto* sub = dynamic_cast<TABSExprNodeSubquery*>(Operands[1].get());
    if (!sub) throw EABSException(30117, "Unknown operator: '%s'", {GetOperatorName(Operator)});
    SetLogical(Value, sub->Quantified(l, Operator, Quantifier == 1, CaseInsensitive) ? 1 : 0);
    return Value;
  }
  TABSVariant& r = Operands[1]->GetValue();
  Byte res = l.Compare(r, ThreeValued, PartialCompare, CaseInsensitive);
  // The outcome is stored as 0 or 1, so this node does not give NULL itself, even with NULL
  // operands; AND, OR and NOT above it get a plain yes or no.
  SetLogical(Value, ComparisonHolds(Operator, res, ThreeValued) ? 1 : 0);
  return Value;
}

int TABSExprNodeComparison::GetTruth() {
  // Two integers compare as numbers, without setting either side's value
  // (neither is NULL, so three-valued logic changes nothing).
  Int64 a, b;
  if (Quantifier == 0 && !PartialCompare && ReadIntegerOf(*Operands[0], a) && ReadIntegerOf(*Operands[1], b)) {
    switch (Operator) {
      case eoEqual: return a == b ? 1 : 0;
      case eoNotEqual: return a != b ? 1 : 0;
      case eoGreater: return a > b ? 1 : 0;
      case eoLess: return a < b ? 1 : 0;
      case eoGreaterOrEqual: return a >= b ? 1 : 0;
      case eoLessOrEqual: return a <= b ? 1 : 0;
      default: break;
    }
  }
  // Reached when a side is NULL, is no integer or has no direct read, and for partial and
  // quantified comparisons.
  return Truth(GetValue());
}

// Adds this comparison to a test on record bytes if it is an integer field against an integer
// constant, on either side. False means that nothing was added and the node itself has to be
// evaluated for each record.
bool TABSExprNodeComparison::AddRecordTest(TABSRecordTest& Test) {
  if (Quantifier != 0 || PartialCompare || Operands.size() != 2) return false;
  for (int side = 0; side < 2; ++side) {
    TABSExprNode& f = *Operands[side];
    TABSExprNode& c = *Operands[1 - side];
    if (f.Kind != TKind::Field || c.Kind != TKind::Const) continue;
    TABSRecordTest::TTerm t;
    Int64 value;
    // A NULL constant is no integer: such a comparison is left to the node.
    if (!static_cast<TABSExprNodeField&>(f).PlaceInRecord(t) || !ReadIntegerOf(c, value)) return false;
    using TOp = TABSRecordTest::TOp;
    // "5 < a" is tested as "a > 5".
    switch (side == 0 ? Operator : MirrorComparison(Operator)) {
      case eoEqual: t.SetTest(TOp::Equal, value); break;
      case eoNotEqual: t.SetTest(TOp::NotEqual, value); break;
      case eoGreater: t.SetTest(TOp::Greater, value); break;
      case eoLess: t.SetTest(TOp::Less, value); break;
      case eoGreaterOrEqual: t.SetTest(TOp::GreaterOrEqual, value); break;
      case eoLessOrEqual: t.SetTest(TOp::LessOrEqual, value); break;
      default: return false;
    }
    Test.Add(t);
    return true;
  }
  return false;
}

// Returns which operand is the field, 0 or 1, or -1 if the comparison is not a field of the
// scanned table against a fixed value. ViaCase describes the side looked at last, so it means
// something only when a side is found.
Integer TABSExprNodeComparison::FieldSide(TABSExprNodeField*& Field, bool& ViaCase) const {
  for (int side = 0; side < 2; ++side) {
    TABSExprNodeField* f = FieldUnder(Operands[side].get(), ViaCase);
    if (f && !f->IsOuterReference && IsValueSide(Operands[1 - side].get())) {
      Field = f;
      return side;
    }
  }
  Field = nullptr;
  return -1;
}

bool TABSExprNodeComparison::CanUseIndexColumn(Integer ColumnNo, bool EqualityOnly, Integer OwnerId,
                                               const TABSScanIndex& Index) {
  if (Quantifier != 0 || Operands.size() != 2) return false;
  TABSExprNodeField* f;
  bool viaCase;
  Integer side = FieldSide(f, viaCase);
  if (side < 0 || !f->IsBoundToCursor()) return false;
  if (ColumnNo >= static_cast<Integer>(Index.Columns.size())) return false;
  const TABSScanIndexColumn& col = Index.Columns[ColumnNo];
  // The index column is matched by name.
  if (!SameName(f->FieldName, col.FieldName)) return false;
  // An index with an owner serves only that owner's conditions; -1 stands for none. The test on
  // the first column is enough, as a scan term starts there.
  if (ColumnNo == 0 && Index.Owner != -1 && Index.Owner != OwnerId) return false;
  bool caseIns = CaseInsensitive || viaCase;
  bool isString = IsStringBaseType(f->FInfo.BaseType);
  // Key order has to follow the same case rule as the comparison. In an index that tells case
  // apart, 'abc' and 'ABC' can lie far from each other, so no single range would hold both.
  if (isString && col.CaseInsensitive != caseIns) return false;
  if (PartialCompare) return false;
  // Not equal leaves out one point in the middle and so makes no single range.
  if (Operator == eoNotEqual || Operator < eoEqual || Operator > eoLessOrEqual) return false;
  // A constant longer than the field does not fit into a key: 'abcdef' against a field of 5 could
  // only be searched for in a cut form, which is another value.
  if (isString && Operands[1 - side]->GetDataSize() > f->FInfo.Size) return false;
  // Later columns are in order only within equal earlier ones. On an index over a, b the pair a =
  // 1 AND b = 2 is one range, while a > 1 AND b = 2 is not.
  if (ColumnNo > 0 && !(Operator == eoEqual && EqualityOnly)) return false;
  return true;
}

// Starts a scan term on the first index column. The callers must have had a yes from
// CanUseIndexColumn, because what that method checks raises an error here or is not checked again.
void TABSExprNodeComparison::AddScanCondition(std::vector<TABSScanTerm>& Terms, const TABSScanIndex& Index) {
  TABSExprNodeField* f;
  bool viaCase;
  Integer side = FieldSide(f, viaCase);
  if (side < 0) throw EABSException(20055, "Pointer is nil");
  if (!f->IsBoundToCursor()) throw EABSException(20054, "Pointer is nil");
  if (Index.Columns.empty()) throw EABSException(20057, "Invalid index for search");
  if (viaCase) CaseInsensitive = true;
  // "5 < a" scans as "a > 5".
  TABSExprOperator op = side == 0 ? Operator : MirrorComparison(Operator);
  TABSScanTerm t;
  t.IndexID = Index.IndexID;
  t.Operator = ScanOperator(op, Index.Columns[0].Descending);
  t.EqualityOnly = op == eoEqual;
  // The term holds a pointer to the operand's value and no copy, so this node must outlive the
  // term, and evaluating that operand again changes the key.
  t.KeyValues.push_back(&Operands[1 - side]->GetValue());
  t.Nodes.push_back(this);
  // A text's length decides whether the index serves it; other constants
  // serve whatever their value.
  t.ValueInPlace = ExactCast<TABSExprNodeConst>(Operands[1 - side].get()) != nullptr && !IsStringBaseType(f->FInfo.BaseType);
  Terms.push_back(std::move(t));
}

void TABSExprNodeComparison::ExtendScanCondition(TABSScanTerm& Term, const TABSScanIndex& Index) {
  TABSExprNodeField* f;
  bool viaCase;
  Integer side = FieldSide(f, viaCase);
  if (side < 0) throw EABSException(20055, "Pointer is nil");
  if (!f->IsBoundToCursor()) throw EABSException(20054, "Pointer is nil");
  if (Index.Columns.empty()) throw EABSException(20057, "Invalid index for search");
  if (viaCase) CaseInsensitive = true;
  // Adds the key for the next index column. The term's operator stays as it is, since
  // CanUseIndexColumn lets only equality follow equality.
  Term.KeyValues.push_back(&Operands[1 - side]->GetValue());
  Term.Nodes.push_back(this);
  Term.ValueInPlace = false;
}

// True only for an equality with one field from each operator, each also allowed inside UPPER or
// LOWER. a.x = b.y qualifies in both orders, a.x = a.y does not.
bool TABSExprNodeComparison::IsJoinCondition(TABSExprRowSource* AO1, TABSExprRowSource* AO2) {
  if (Operator != eoEqual || Quantifier != 0 || !AO1 || !AO2) return false;
  bool via;
  TABSExprNodeField* a = FieldUnder(Operands[0].get(), via);
  TABSExprNodeField* b = FieldUnder(Operands[1].get(), via);
  if (!a || !b) return false;
  auto where = [&](TABSExprNodeField* f, Integer code) {
    Integer m1 = 0, m2 = 0;
    bool in1 = AO1->FindExprField(f->Qualifier, f->FieldName, m1) >= 0;
    bool in2 = AO2->FindExprField(f->Qualifier, f->FieldName, m2) >= 0;
    // A name that both operators know cannot be given to one side, so it is an error and not just
    // a no.
    if (in1 && in2) {
      std::string full = f->Qualifier.empty() ? f->FieldName : f->Qualifier + "." + f->FieldName;
      throw EABSException(code, "Ambiguous field reference to '%s'", {full});
    }
    return in1 ? 1 : in2 ? 2 : 0;
  };
  int wa = where(a, 10404), wb = where(b, 10405);
  return (wa == 1 && wb == 2) || (wa == 2 && wb == 1);
}

void TABSExprNodeComparison::Print(std::string& Out) const {
  Out += GetOperatorName(Operator);
  if (Quantifier == 1) Out += "ALL";
  if (Quantifier == 2) Out += "ANY";
  if (PartialCompare) Out += "~";
  PrintOperands(Out);
}

// ---------------------------------------------------------------------------
// Logical operators and predicates

TABSExprNodeBoolean::TABSExprNodeBoolean(TABSExprOperator Op, bool CaseIns, bool Partial)
    : TABSExprNode(Op, CaseIns, Partial) {}

int TABSExprNodeBoolean::GetTruth() {
  switch (Operator) {
    case eoNot: {
      int t = Operands[0]->GetTruth();
      // NOT of NULL stays NULL; otherwise 0 and 1 change places.
      return t < 0 ? -1 : 1 - t;
    }
    case eoAnd: {
      // One false settles an AND even beside NULL, so a NULL is only remembered while the loop
      // goes on: NULL AND false is 0, NULL AND true is -1. Operands after the first false are not
      // evaluated.
      int result = 1;
      for (auto& o : Operands) {
        int t = TruthOf(*o);
        if (t == 0) return 0;
        if (t < 0) result = -1;
      }
      return result;
    }
    case eoOr: {
      // The mirror of AND: NULL OR true is 1, NULL OR false is -1, and operands after the first
      // true are not evaluated.
      int result = 0;
      for (auto& o : Operands) {
        int t = TruthOf(*o);
        if (t == 1) return 1;
        if (t < 0) result = -1;
      }
      return result;
    }
    case eoIsNull:
    case eoIsNotNull: {
      TABSExprNode& o = *Operands[0];
      const bool null = o.Kind == TKind::Field ? static_cast<TABSExprNodeField&>(o).TABSExprNodeField::IsValueNull()
                                               : o.IsValueNull();
      // The answer is 0 or 1 and never NULL, whatever the operand holds.
      return null == (Operator == eoIsNull) ? 1 : 0;
    }
    case eoLike:
    case eoNotLike:
      return LikeTruth();
    default:
      return Truth(GetValue());
  }
}

bool TABSExprNodeBoolean::AddRecordTest(TABSRecordTest& Test) {
  switch (Operator) {
    case eoOr:
      // NULL OR false is not true either: the OR holds where a term does.
      for (auto& o : Operands)
        if (!o->AddRecordTest(Test)) return false;
      return !Operands.empty();
    case eoIsNull:
    case eoIsNotNull: {
      TABSExprNode& o = *Operands[0];
      TABSRecordTest::TTerm t;
      // Only a field with a fixed place in the record can be tested by its NULL bit; other
      // operands are left to the node.
      if (o.Kind != TKind::Field || !static_cast<TABSExprNodeField&>(o).PlaceInRecord(t)) return false;
      t.SetTest(Operator == eoIsNull ? TABSRecordTest::TOp::IsNull : TABSRecordTest::TOp::IsNotNull);
      Test.Add(t);
      return true;
    }
    default:
      return false;
  }
}

// Gives NULL when the text or the pattern is NULL, for NOT LIKE as well, because the result is
// turned round only after a real match.
int TABSExprNodeBoolean::LikeTruth() {
  TABSVariant& x = Operands[0]->GetValue();
  TABSVariant& p = Operands[1]->GetValue();
  int result = -1;
  if (!x.IsNull() && !p.IsNull()) {
    TABSBaseFieldType t = GetCommonBaseDataType(x.GetDataType(), p.GetDataType(), false);
    if (!IsStringBaseType(t))
      throw EABSException(30120, "Not string argument in function '%s'", {"LIKE"});
    bool m;
    // Both sides must have the same character width, so one wide side makes the match wide. A side
    // that needs converting is put into a scratch member, which keeps the text alive while the
    // views point at it.
    if (IsWideStringBaseType(t) || x.GetDataType() == bftWideMemo || p.GetDataType() == bftWideMemo) {
      std::u16string_view a =
          x.IsWideString() || x.GetDataType() == bftWideMemo ? WideText(x) : (FWideScratch1 = x.GetAsWideString());
      std::u16string_view b =
          p.IsWideString() || p.GetDataType() == bftWideMemo ? WideText(p) : (FWideScratch2 = p.GetAsWideString());
      m = MatchLike(a, b, CaseInsensitive);
    } else {
      std::string_view a = x.IsString() || x.GetDataType() == bftMemo ? AnsiText(x) : (FScratch1 = x.GetAsString());
      std::string_view b = p.IsString() || p.GetDataType() == bftMemo ? AnsiText(p) : (FScratch2 = p.GetAsString());
      m = FLike.Match(a, b, CaseInsensitive);
    }
    result = (m ? 1 : 0);
    if (Operator == eoNotLike) result = 1 - result;
  }
  return result;
}

TABSVariant& TABSExprNodeBoolean::GetValue() {
  switch (Operator) {
    case eoNot:
    case eoAnd:
    case eoOr:
    case eoIsNull:
    case eoIsNotNull:
      SetLogical(Value, GetTruth());
      break;
    case eoIn:
    case eoNotIn: {
      TABSVariant& x = Operands[0]->GetValue();
      int result;
      if (x.IsNull()) {
        // NOT IN keeps this NULL, since only results of 0 and 1 are turned round below.
        result = -1;
      } else if (auto* sub = dynamic_cast<TABSExprNodeSubquery*>(Operands.size() == 2 ? Operands[1].get() : nullptr)) {
        result = sub->Contains(x) ? 1 : 0;
      } else {
        result = 0;
        // List items are compared ignoring case, so 'abc' IN ('ABC') is true. The loop stops at
        // the first match, and a NULL item simply does not match.
        for (size_t i = 1; i < Operands.size() && !result; ++i)
          if (x.Compare(Operands[i]->GetValue(), true, false, true) == cmpEqual) result = 1;
      }
      if (Operator == eoNotIn && result >= 0) result = 1 - result;
      SetLogical(Value, result);
      break;
    }
    case eoExists: {
      auto* sub = dynamic_cast<TABSExprNodeSubquery*>(Operands[0].get());
      if (!sub) RaiseUnknownOperator(30116);
      SetLogical(Value, sub->Exists() ? 1 : 0);
      break;
    }
    case eoBetween:
    case eoNotBetween: {
      TABSVariant& x = Operands[0]->GetValue();
      TABSVariant& lo = Operands[1]->GetValue();
      TABSVariant& hi = Operands[2]->GetValue();
      int result = -1;
      // Any NULL among the three makes the result NULL. Both limits are included, so 5 BETWEEN 1
      // AND 5 is true, and limits in the wrong order hold no value.
      if (!x.IsNull() && !lo.IsNull() && !hi.IsNull()) {
        Byte a = x.Compare(lo, false, false, true), b = x.Compare(hi, false, false, true);
        result = (a == cmpEqual || a == cmpGreater) && (b == cmpEqual || b == cmpLess) ? 1 : 0;
        if (Operator == eoNotBetween) result = 1 - result;
      }
      SetLogical(Value, result);
      break;
    }
    case eoLike:
    case eoNotLike:
      SetLogical(Value, LikeTruth());
      break;
    default:
      RaiseUnknownOperator(30116);
  }
  return Value;
}

// Decides whether IN or BETWEEN can narrow a scan to one range over the first index column. For IN
// the range can hold more than the matches: IN (3, 9) covers 3 to 9 with 5 inside, so the
// condition must still be tested on the rows found.
bool TABSExprNodeBoolean::CanBoundRange(Integer ColumnNo, Integer OwnerId, const TABSScanIndex& Index) {
  if (ColumnNo != 0 || Index.Columns.empty() || (Index.Owner != -1 && Index.Owner != OwnerId)) return false;
  // IN needs the field and at least one value, BETWEEN exactly the field and two limits.
  if (Operator == eoIn ? Operands.size() < 2 : Operands.size() != 3) return false;
  auto* f = ExactCast<TABSExprNodeField>(Operands[0].get());
  if (!f || f->IsOuterReference || !f->IsBoundToCursor() || !SameName(f->FieldName, Index.Columns[0].FieldName))
    return false;
  const bool numeric = IsNumericBaseType(f->FInfo.BaseType);
  const bool text = IsStringBaseType(f->FInfo.BaseType) && !IsWideStringBaseType(f->FInfo.BaseType);
  // Strings are compared ignoring case here: only such an index orders them
  // so that the range holds every match.
  if (!numeric && !(text && Index.Columns[0].CaseInsensitive)) return false;
  // Only constants qualify, because the lowest and highest value are picked once when the scan
  // terms are made and would not follow a changing value.
  for (size_t i = 1; i < Operands.size(); ++i) {
    auto* c = ExactCast<TABSExprNodeConst>(Operands[i].get());
    if (!c || c->Value.IsNull()) return false;
    // Values must be of the field's own family, so that comparing them with each other orders them
    // as the index orders its keys.
    if (numeric ? !c->Value.IsNumeric() : !c->Value.IsString() || c->Value.IsWideString()) return false;
    if (text && c->GetDataSize() > f->FInfo.Size) return false;
  }
  return true;
}

bool TABSExprNodeBoolean::CanUseIndexColumn(Integer ColumnNo, bool EqualityOnly, Integer OwnerId,
                                            const TABSScanIndex& Index) {
  if (Operator == eoIn || Operator == eoBetween) return CanBoundRange(ColumnNo, OwnerId, Index);
  if (Operator != eoIsNull && Operator != eoIsNotNull) return false;
  auto* f = ExactCast<TABSExprNodeField>(Operands[0].get());
  if (!f || f->IsOuterReference || !f->IsBoundToCursor()) return false;
  if (ColumnNo >= static_cast<Integer>(Index.Columns.size())) return false;
  if (!SameName(f->FieldName, Index.Columns[ColumnNo].FieldName)) return false;
  if (ColumnNo == 0 && Index.Owner != -1 && Index.Owner != OwnerId) return false;
  // IS NULL works like an equality and may follow other equalities; IS NOT NULL is a range and can
  // only use the first column.
  if (ColumnNo > 0 && !(Operator == eoIsNull && EqualityOnly)) return false;
  return true;
}

// NULL keys sort first: IS NULL is "= NULL", IS NOT NULL "> NULL".
void TABSExprNodeBoolean::AddScanCondition(std::vector<TABSScanTerm>& Terms, const TABSScanIndex& Index) {
  if (Operator == eoIn || Operator == eoBetween) {
    if (Index.Columns.empty() || Operands.size() < 2) throw EABSException(20057, "Invalid index for search");
    // For IN (7, 2, 5) both ends start at 7; 2 is lower and becomes the low end, 5 changes
    // nothing, so the scan runs from 2 to 7. BETWEEN takes its limits as written.
    TABSVariant* low = &Operands[1]->GetValue();
    TABSVariant* high = Operator == eoBetween ? &Operands[2]->GetValue() : low;
    for (size_t i = 2; Operator == eoIn && i < Operands.size(); ++i) {
      TABSVariant* v = &Operands[i]->GetValue();
      if (v->Compare(*low, false, false, true) == cmpLess) low = v;
      if (v->Compare(*high, false, false, true) == cmpGreater) high = v;
    }
    // Two terms on the same index, one for each end, both naming this node. ScanOperator swaps the
    // directions for a descending column.
    for (auto [op, value] : {std::pair{eoGreaterOrEqual, low}, std::pair{eoLessOrEqual, high}}) {
      TABSScanTerm t;
      t.IndexID = Index.IndexID;
      t.Operator = ScanOperator(op, Index.Columns[0].Descending);
      t.KeyValues.push_back(value);
      t.Nodes.push_back(this);
      Terms.push_back(std::move(t));
    }
    return;
  }
  auto* f = ExactCast<TABSExprNodeField>(Operands.empty() ? nullptr : Operands[0].get());
  if (!f) throw EABSException(20255, "Pointer is nil");
  if (!f->IsBoundToCursor()) throw EABSException(20254, "Pointer is nil");
  if (Index.Columns.empty()) throw EABSException(20057, "Invalid index for search");
  if (Value.GetDataType() != bftInteger) Value.Clear(bftInteger);
  Value.SetNull();  // the key value: NULL
  TABSScanTerm t;
  t.IndexID = Index.IndexID;
  // The term points at this node's own Value as its NULL key. GetTruth for these two operators
  // leaves Value alone, while GetValue would write a logical into it.
  t.Operator = Operator == eoIsNull ? 1 : ScanOperator(eoGreater, Index.Columns[0].Descending);
  t.EqualityOnly = Operator == eoIsNull;
  t.KeyValues.push_back(&Value);
  t.Nodes.push_back(this);
  Terms.push_back(std::move(t));
}

void TABSExprNodeBoolean::ExtendScanCondition(TABSScanTerm& Term, const TABSScanIndex&) {
  auto* f = ExactCast<TABSExprNodeField>(Operands.empty() ? nullptr : Operands[0].get());
  if (!f) throw EABSException(20255, "Pointer is nil");
  if (!f->IsBoundToCursor()) throw EABSException(20254, "Pointer is nil");
  if (Value.GetDataType() != bftInteger) Value.Clear(bftInteger);
  // As in AddScanCondition, the node's own Value serves as the NULL key, here for a later index
  // column.
  Value.SetNull();
  Term.KeyValues.push_back(&Value);
  Term.Nodes.push_back(this);
}

// ---------------------------------------------------------------------------
// Arithmetic and mathematical functions

namespace {


// Integer arithmetic is done in 64 bits, as LARGEINT, whatever the width of
// its operands, as SQL engines do: 100000 * 100000 is 10000000000, where
// the operands' own width would wrap it or refuse a correct query. Only a
// value that then must go into a narrower column is refused (where it is
// stored); a result beyond 64 bits raises the platform's integer overflow
// here instead of wrapping around. Acc is widened in place; B, when given,
// is the other operand of a sum, product or quotient.
void WidenIntegerStep(TABSVariant& Acc, const TABSVariant* B, TABSExprOperator Op) {
  // If either side is no integer nothing happens, and the operation that follows works in the
  // operands' own types.
  if (!IsIntegerBaseType(Acc.GetDataType()) || (B && !IsIntegerBaseType(B->GetDataType()))) return;
  // Converting comes before the NULL test so that a NULL result is LARGEINT as well, as
  // GetDataType announces.
  Acc.ConvertTo(bftLargeInt);
  if (Acc.IsNull() || (B && B->IsNull())) return;
  // The result r is used only to detect overflow and is then dropped; the caller performs the real
  // operation on Acc after this returns.
  const Int64 a = Acc.GetAsLargeInt(), b = B ? B->GetAsLargeInt() : 0;
  Int64 r = 0;
  bool overflow = false;
  switch (Op) {
    case eoPlus: overflow = __builtin_add_overflow(a, b, &r); break;
    case eoMultiply: overflow = __builtin_mul_overflow(a, b, &r); break;
    // The lowest 64-bit number has no positive counterpart, so its negation overflows.
    case eoNegate: overflow = __builtin_sub_overflow(Int64{0}, a, &r); break;
    case eoDivide: overflow = a == INT64_MIN && b == -1; break;  // a zero divisor raises its own error
    default: return;
  }
  if (overflow) rtl::RaiseIntOverflow();
}

// The operators and functions WidenIntegerStep computes.
bool WidensIntegers(TABSExprOperator Op) {
  // Has to agree with the calls to WidenIntegerStep in the arithmetic node: an operator listed
  // here but not widened there would announce LARGEINT and deliver another type.
  return Op == eoPlus || Op == eoNegate || Op == eoMultiply || Op == eoDivide || Op == eoAbs || Op == eoSqr;
}

}  // namespace

TABSVariant& TABSExprNodeArithmetic::GetValue() {
  switch (Operator) {
    case eoPlus:
      // Works on a copy, since Add changes its target and the operand's value belongs to the
      // operand node. For a constant or an aggregate a change would carry over into the next
      // evaluation.
      CopyValue(Value, Operands[0]->GetValue());
      for (size_t i = 1; i < Operands.size(); ++i) {
        TABSVariant& next = Operands[i]->GetValue();
        WidenIntegerStep(Value, &next, eoPlus);
        Value.Add(next);
      }
      return Value;
    case eoNegate:
      CopyValue(Value, Operands[0]->GetValue());
      WidenIntegerStep(Value, nullptr, eoNegate);
      Value.Invert();
      return Value;
    case eoMultiply:
    case eoDivide: {
      CopyValue(Value, Operands[0]->GetValue());
      // Both operands have their own value, so evaluating the right one leaves the copy of the
      // left one intact.
      TABSVariant& right = Operands[1]->GetValue();
      WidenIntegerStep(Value, &right, Operator);
      if (Operator == eoMultiply)
        Value.Multiply(right);
      else
        Value.Divide(right);
      return Value;
    }
    default:
      break;
  }
  // Relies on the functions standing together in the enumeration from eoAbs to eoSqrt; the switch
  // below still refuses a gap.
  if (Operator < eoAbs || Operator > eoSqrt) RaiseUnknownOperator(30121);
  TABSVariant& a = Operands[0]->GetValue();
  if (Operator == eoRand) {
    Integer n = a.GetAsInteger();
    SetTyped(Value, bftInteger);
    // A limit of zero or less gives 0 without asking for a random number.
    Value.SetAsInteger(n > 0 ? Random(n) : 0);
    return Value;
  }
  if (Operator == eoPower) {
    double x = a.GetAsDouble();
    double y = Operands[1]->GetValue().GetAsDouble();
    SetTyped(Value, bftFloat);
    Value.SetAsDouble(rtl::CheckFloat(std::pow(x, y)));
    return Value;
  }
  // The double serves the floating-point functions and the sign test. ABS and SQR take the value
  // itself from a, because a double cannot hold every 64-bit integer exactly.
  double x = a.GetAsDouble();  // raises 30016 for NULL
  auto setFloat = [&](double r) {
    SetTyped(Value, bftFloat);
    Value.SetAsDouble(rtl::CheckFloat(r));
  };
  auto setInt = [&](long double r) {
    SetTyped(Value, bftInteger);
    // The result must fit a 32-bit integer or the checked cast raises. CEIL(2.1) gives 3,
    // FLOOR(-2.1) gives -3.
    Value.SetAsInteger(rtl::CheckedCast<Integer>(Trunc(r)));
  };
  switch (Operator) {
    case eoAbs:
      CopyValue(Value, a);
      // A negative value gets the overflow check of a negation, while others are only widened.
      // ABS(-5) is widened, inverted and gives 5 as LARGEINT.
      WidenIntegerStep(Value, nullptr, x < 0 ? eoNegate : eoAbs);
      if (x < 0) Value.Invert();
      break;
    case eoSqr:
      CopyValue(Value, a);
      // Value is a copy, so a still holds the original and serves as the second factor: 7 gives
      // 49.
      WidenIntegerStep(Value, &a, eoMultiply);
      Value.Multiply(a);
      break;
    case eoAcos: setFloat(std::acos(x)); break;
    case eoAsin: setFloat(std::asin(x)); break;
    case eoAtan: setFloat(std::atan(x)); break;
    case eoCos: setFloat(std::cos(x)); break;
    case eoSin: setFloat(std::sin(x)); break;
    case eoExp: setFloat(std::exp(x)); break;
    case eoSqrt: setFloat(std::sqrt(x)); break;
    case eoLog:
      // Zero has no logarithm; raising here keeps minus infinity from reaching setFloat.
      if (x == 0) rtl::RaiseZeroDivide();
      setFloat(std::log(x));
      break;
    case eoCeil: setInt(std::ceil(static_cast<long double>(x))); break;
    case eoFloor: setInt(std::floor(static_cast<long double>(x))); break;
    case eoRound: {
      SetTyped(Value, bftInteger);
      Value.SetAsInteger(rtl::CheckedCast<Integer>(Round(x)));
      break;
    }
    case eoSign:
      SetTyped(Value, bftInteger);
      Value.SetAsInteger(x > 0 ? 1 : x < 0 ? -1 : 0);
      break;
    default:
      RaiseUnknownOperator(30121);
  }
  return Value;
}

TABSAdvancedFieldType TABSExprNodeArithmetic::GetDataType() {
  TABSAdvancedFieldType type;
  switch (Operator) {
    case eoAcos: case eoAsin: case eoAtan: case eoCos: case eoExp: case eoLog: case eoPower:
    case eoSin: case eoSqrt:
      return aftFloat;
    case eoCeil: case eoFloor: case eoRand: case eoRound: case eoSign:
      return aftInteger;
    case eoAbs: case eoSqr:
      type = Operands[0]->GetDataType();
      break;
    default:
      type = TABSExprNode::GetDataType();
  }
  // Integer results are announced as LARGEINT, even SMALLINT plus SMALLINT, because GetValue
  // widens them. Columns made from this type would otherwise be too narrow for the value.
  return WidensIntegers(Operator) && IsIntegerBaseType(AdvancedTypeToBaseType(type)) ? aftLargeInt : type;
}

namespace {

// The characters a concatenation takes for its operands: a number, date or
// logical value as the text it converts to (the sizes of CAST), a string as
// its own size. Summing the byte sizes of non-string operands instead would
// cut "2 : 1" to "2 :".
Integer ConcatenationSize(const std::vector<std::unique_ptr<TABSExprNode>>& Operands) {
  Integer size = 0;
  for (auto& o : Operands) {
    const Integer own = o->GetDataSize();
    Integer text = own;
    try {
      text = GetCastToStringSize(o->GetDataType(), own);
    } catch (const EABSException&) {
      // A type without a text form keeps its own size.
    }
    size += text;
  }
  return size;
}

}  // namespace

Integer TABSExprNodeArithmetic::GetDataSize() {
  // Plus also joins strings, and only then is there a text length to report.
  if (Operator != eoPlus || !IsStringAdvanced(GetDataType())) return 0;
  return ConcatenationSize(Operands);
}

// ---------------------------------------------------------------------------
// String functions

namespace {

// Spaces, tabs and other control characters all count as blank. The cast matters because bytes
// above 127 are negative in a signed char and would be trimmed too.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool IsTrimmed(char16_t c) { return c <= u' '; }

template <class S>
S Trimmed(S s, bool Left, bool Right) {
  // The window from b to e only shrinks. For a text of blanks it closes and the result is empty.
  size_t b = 0, e = s.size();
  if (Left)
    while (b < e && IsTrimmed(s[b])) ++b;
  if (Right)
    while (e > b && IsTrimmed(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// 1-based Copy: a start below 1 counts from 1, a negative length is empty.
template <class S>
S Copy(S s, Int64 Start, Int64 Length) {
  // With "abcdef", start 0 and length 2 give "ab", start 5 and length 10 give "ef", and start 7
  // gives an empty text.
  if (Start < 1) Start = 1;
  if (Length <= 0 || Start > static_cast<Int64>(s.size())) return S();
  return s.substr(static_cast<size_t>(Start - 1), static_cast<size_t>(Length));
}

// The string type a string function returns for its argument's base type.
TABSBaseFieldType StringResultBase(TABSBaseFieldType t) {
  // Memo arguments come back as plain strings of the same width, and values that are no strings as
  // their ANSI text.
  if (t == bftWideMemo) return bftWideString;
  if (t == bftMemo || !IsStringBaseType(t)) return bftString;
  return t;
}

}  // namespace

TABSVariant& TABSExprNodeStringFunction::GetValue() {
  switch (Operator) {
    case eoConcat: {
      TABSVariant& first = Operands[0]->GetValue();
      // Only a NULL first operand decides here; the values after it are handed to AddEach as they
      // are.
      if (first.IsNull()) {
        SetTyped(Value, bftString);
        Value.SetNull();
        return Value;
      }
      CopyValue(Value, first);
      // The target must be a string before anything is added, else a leading number would be added
      // to and not joined.
      if (!Value.IsString()) Value.ConvertTo(Value.GetDataType() == bftWideMemo ? bftWideString : bftString);
      FOperandValues.clear();
      // All further operands are evaluated first and their addresses collected. This works because
      // each node keeps its own value, so evaluating one does not overwrite another.
      for (size_t i = 1; i < Operands.size(); ++i) FOperandValues.push_back(&Operands[i]->GetValue());
      Value.AddEach(FOperandValues.data(), FOperandValues.size());
      return Value;
    }
    case eoUpper: case eoLower: case eoTrim: case eoLTrim: case eoRTrim: case eoSubstring: {
      TABSVariant& a = Operands[0]->GetValue();
      TABSBaseFieldType rt = StringResultBase(a.GetDataType());
      if (a.IsNull()) {
        SetTyped(Value, rt);
        Value.SetNull();
        return Value;
      }
      bool wide = IsWideStringBaseType(rt);
      Int64 start = 1, length = -1;
      if (Operator == eoSubstring) {
        start = Operands[1]->GetValue().GetAsInteger();
        // A missing length means up to the end of the text. It is told from a given one by the
        // number of operands, so a negative length that was written gives an empty text.
        if (Operands.size() > 2) length = Operands[2]->GetValue().GetAsInteger();
      }
      if (wide) {
        WideString s(a.IsWideString() || a.GetDataType() == bftWideMemo ? WideString(WideText(a)) : a.GetAsWideString());
        switch (Operator) {
          case eoUpper: s = WideUpperCase(s); break;
          case eoLower: s = WideLowerCase(s); break;
          case eoTrim: s = Trimmed<WideString>(s, true, true); break;
          case eoLTrim: s = Trimmed<WideString>(s, true, false); break;
          case eoRTrim: s = Trimmed<WideString>(s, false, true); break;
          default: s = Copy<WideString>(s, start, length < 0 && Operands.size() == 2 ? static_cast<Int64>(s.size()) : length); break;
        }
        SetWide(Value, rt, s);
      } else {
        // Text made from a number or date is kept in FScratch, as the view s needs memory that
        // lasts until the result is stored.
        std::string_view s = a.IsString() || a.GetDataType() == bftMemo ? AnsiText(a) : (FScratch = a.GetAsString());
        switch (Operator) {
          case eoUpper:
          case eoLower: {
            // Case is changed in place, so the text is first copied out of the operand, whose
            // value must not change.
            FScratch.assign(s);
            if (Operator == eoUpper)
              CharUpperBuffA(FScratch.data(), static_cast<Cardinal>(FScratch.size()));
            else
              CharLowerBuffA(FScratch.data(), static_cast<Cardinal>(FScratch.size()));
            SetAnsi(Value, rt, FScratch);
            break;
          }
          case eoTrim: SetAnsi(Value, rt, Trimmed(s, true, true)); break;
          case eoLTrim: SetAnsi(Value, rt, Trimmed(s, true, false)); break;
          case eoRTrim: SetAnsi(Value, rt, Trimmed(s, false, true)); break;
          default:
            SetAnsi(Value, rt, Copy(s, start, Operands.size() == 2 ? static_cast<Int64>(s.size()) : length));
            break;
        }
      }
      return Value;
    }
    case eoLength: {
      TABSVariant& a = Operands[0]->GetValue();
      // LENGTH of NULL is 0 and not NULL. Wide text counts characters, not bytes, and other types
      // count their text form: 125 gives 3.
      Integer n = 0;
      if (!a.IsNull()) {
        if (a.IsWideString() || a.GetDataType() == bftWideMemo)
          n = static_cast<Integer>(WideText(a).size());
        else if (a.IsString() || a.GetDataType() == bftMemo)
          n = static_cast<Integer>(AnsiText(a).size());
        else
          n = static_cast<Integer>(a.GetAsString().size());
      }
      SetTyped(Value, bftInteger);
      Value.SetAsInteger(n);
      return Value;
    }
    case eoPos: {
      TABSVariant& t = Operands[0]->GetValue();
      TABSVariant& s = Operands[1]->GetValue();
      // A NULL on either side raises an error here and does not give a NULL result.
      t.CheckNotNull();
      s.CheckNotNull();
      size_t at;
      if (t.IsWideString() || s.IsWideString() || t.GetDataType() == bftWideMemo || s.GetDataType() == bftWideMemo)
        at = s.GetAsWideString().find(t.GetAsWideString());
      else
        at = s.GetAsString().find(t.GetAsString());
      SetTyped(Value, bftInteger);
      // Positions start at 1 and 0 means not found: the first operand is looked for in the second,
      // so 'b' in 'abc' gives 2.
      Value.SetAsInteger(at == std::string::npos ? 0 : static_cast<Integer>(at + 1));
      return Value;
    }
    default:
      RaiseUnknownOperator(30131);
  }
}

TABSAdvancedFieldType TABSExprNodeStringFunction::GetDataType() {
  switch (Operator) {
    case eoLength: case eoPos:
      return aftInteger;
    case eoConcat:
      return TABSExprNode::GetDataType();
    default: {
      TABSAdvancedFieldType t = Operands[0]->GetDataType();
      // The memo cases follow StringResultBase, so that the announced type agrees with what
      // GetValue stores.
      if (t == aftMemo || t == aftFormattedMemo) return aftString;
      if (t == aftWideMemo) return aftWideString;
      return t;
    }
  }
}

Integer TABSExprNodeStringFunction::GetDataSize() {
  switch (Operator) {
    case eoLength: case eoPos:
      return 0;
    case eoConcat:
      return ConcatenationSize(Operands);
    case eoSubstring: {
      Integer size = Operands[0]->GetDataSize();
      if (size > 0 || !IsStringAdvanced(GetDataType())) return size;
      // With neither a known text size nor a length operand, 4096 characters are assumed.
      if (Operands.size() < 3) return 4096;
      // The length operand is evaluated while sizes are worked out, so it must already have a
      // value at that time.
      return Operands[2]->GetValue().GetAsInteger();
    }
    default:
      return Operands[0]->GetDataSize();
  }
}

// ---------------------------------------------------------------------------
// Aggregates

TABSExprNodeAggregated::TABSExprNodeAggregated(TABSExprOperator Op, bool IsDistinct,
                                               std::unique_ptr<TABSExprNode> Argument)
    : TABSExprNode(Op), Distinct(IsDistinct) {
  if (Argument) AddOperand(std::move(Argument));
  ResetAggregates();
}

// Drops all groups and starts with one empty state, so that GetValue has a state to answer from
// even if no row follows. The mode is forgotten too, because the argument may be bound to another
// type before the next run.
void TABSExprNodeAggregated::ResetAggregates() {
  FStates.clear();
  FStates.resize(1);
  FGroup = 0;
  FMode = TMode::Unknown;
  Value.Clear(bftUnknown);
}

// Chooses once, at the first row that needs it, how values are gathered. A plain integer field
// without DISTINCT adds up in a 64-bit number; MIN and MAX do so for dates and times too. The rest
// goes through variants. The mode holds for all groups until the next reset.
void TABSExprNodeAggregated::ChooseMode() {
  FMode = TMode::Typed;
  if (Distinct || Operands.empty() || ExactCast<TABSExprNodeField>(Operands[0].get()) == nullptr) return;
  const TABSBaseFieldType t = AdvancedTypeToBaseType(Operands[0]->GetDataType());
  const bool ordinal = (Operator == eoMin || Operator == eoMax) && (t == bftDate || t == bftTime);
  if (!IsIntegerBaseType(t) && !ordinal) return;
  FMode = TMode::Number;
  FNumberType = t;
}

// Without DISTINCT each value counts. With it, a copy goes into the set and the insertion tells
// whether it was new; the copy is needed because the argument's value changes with the next row.
bool TABSExprNodeAggregated::FirstOccurrence(TTypedState& State, const TABSVariant& Argument) {
  if (!Distinct) return true;
  auto copy = std::make_unique<TABSVariant>();
  copy->Assign(Argument, true);
  return State.Seen.insert(std::move(copy)).second;
}

void TABSExprNodeAggregated::AccumulateAggregates() {
  // FGroup must be set to the row's group before this call.
  TState& s = FStates[FGroup];
  if (Operator == eoCountAll) {
    ++s.Count;
    return;
  }
  if (Operator < eoSum || Operator > eoCount) RaiseUnknownOperator(30134);
  TABSExprNode& argument = *Operands[0];
  if (Operator == eoCount && !Distinct) {
    // COUNT needs no value, so asking for NULL alone avoids building one.
    if (!argument.IsValueNull()) ++s.Count;
    return;
  }
  if (FMode == TMode::Unknown) ChooseMode();
  if (FMode == TMode::Typed) {
    TABSVariant& a = argument.GetValue();
    if (!a.IsNull()) AccumulateTyped(s, a);
    return;
  }
  Int64 x;
  // The direct read also fails for NULL, for dates and times, and for fields that read from an
  // operator. The value then tells these apart: NULL is skipped and the others come in as raw
  // numbers.
  if (!argument.ReadInteger(x)) {
    TABSVariant& a = argument.GetValue();
    if (a.IsNull()) return;
    x = FNumberType == bftDate ? a.GetAsDateRaw() : FNumberType == bftTime ? a.GetAsTimeRaw() : a.GetAsLargeInt();
  }
  switch (Operator) {
    case eoSum:
    case eoAvg:
      // SUM of integers accumulates in 64 bits (its type is LARGEINT).
      if (__builtin_add_overflow(s.Number, x, &s.Number)) rtl::RaiseIntOverflow();
      ++s.Count;
      break;
    case eoMin:
      // For MIN and MAX, Count is just a mark that a value exists. Without it the starting number
      // would take part: over 5 and 3 MIN must give 3, not the initial content of Number.
      if (s.Count == 0 || x < s.Number) s.Number = x;
      s.Count = 1;
      break;
    default:  // eoMax
      if (s.Count == 0 || x > s.Number) s.Number = x;
      s.Count = 1;
      break;
  }
}

void TABSExprNodeAggregated::AccumulateTyped(TState& State, const TABSVariant& a) {
  // Made at the first value that is not NULL, so a missing typed state later means that the group
  // had none.
  if (!State.Typed) State.Typed = std::make_unique<TTypedState>();
  TTypedState& t = *State.Typed;
  switch (Operator) {
    case eoSum:
    case eoAvg: {
      if (!a.IsNumeric())
        throw EABSException(Operator == eoSum ? 30132 : 30133, "Not numeric argument in numeric operator '%s'",
                            {GetOperatorName(Operator)});
      // A repeated value leaves both the total and the count alone: with DISTINCT, 5, 5, 7 give
      // the sum 12 and the average 6.
      if (!FirstOccurrence(t, a)) return;
      // SUM gathers directly in the value GetValue returns, AVG in a separate total that still has
      // to be divided.
      TABSVariant& acc = Operator == eoSum ? t.Value : t.Sum;
      if (acc.IsNull()) {
        // SUM of integers accumulates in 64 bits (its type is LARGEINT).
        TABSBaseFieldType type = a.GetDataType();
        bool keep = type == bftSingle || type == bftFloat || type == bftExtended || type == bftCurrency;
        acc.Assign(a, true);
        if (!keep) acc.ConvertTo(bftLargeInt);
      } else {
        WidenIntegerStep(acc, &a, eoPlus);
        acc.Add(a);
      }
      ++State.Count;
      break;
    }
    case eoMin:
    case eoMax:
      // The first value is taken as it is and replaced only by a strictly smaller or larger one,
      // so of equal values the first stays. Texts compare ignoring case. DISTINCT is not looked
      // at, as repeats cannot change a minimum or maximum.
      if (t.Value.IsNull()) {
        t.Value.Assign(a, true);
      } else {
        Byte r = a.Compare(t.Value, false, false, true);
        if ((Operator == eoMin && r == cmpLess) || (Operator == eoMax && r == cmpGreater)) t.Value.Assign(a, true);
      }
      break;
    default:  // eoCount with DISTINCT
      if (FirstOccurrence(t, a)) ++State.Count;
      break;
  }
}

TABSVariant& TABSExprNodeAggregated::GetValue() {
  const TState& s = FStates[FGroup];
  switch (Operator) {
    case eoAvg: {
      // Without any value the average is NULL; the test also keeps the division below from a zero
      // count.
      if (s.Count == 0 || (FMode != TMode::Number && (!s.Typed || s.Typed->Sum.IsNull()))) {
        Value.Clear(bftFloat);
        return Value;
      }
      const double sum = FMode == TMode::Number ? static_cast<double>(s.Number) : s.Typed->Sum.GetAsDouble();
      SetTyped(Value, bftFloat);
      // The division is done in floating point also for integers: 1 and 2 give 1.5.
      Value.SetAsDouble(sum / s.Count);
      return Value;
    }
    case eoCount:
    case eoCountAll:
      SetTyped(Value, bftInteger);
      Value.SetAsInteger(s.Count);
      return Value;
    case eoSum:
    case eoMin:
    case eoMax:
      if (FMode != TMode::Number) {
        // Returns the group's own value and not a copy, so the reference ends with the next reset.
        if (s.Typed) return s.Typed->Value;
        Value.Clear(bftUnknown);
      } else if (s.Count == 0) {
        // No value came in, so SUM, MIN and MAX are NULL here, whereas COUNT gives 0.
        Value.Clear(bftUnknown);
      } else {
        StoreNumber(Value, Operator == eoSum ? bftLargeInt : FNumberType, s.Number);
      }
      return Value;
    default:
      RaiseUnknownOperator(30134);
  }
}

TABSAdvancedFieldType TABSExprNodeAggregated::GetDataType() {
  switch (Operator) {
    case eoSum: {
      TABSAdvancedFieldType t = Operands[0]->GetDataType();
      // These are the types AccumulateTyped keeps for a sum; it converts the others to LARGEINT,
      // so the two lists must stay alike.
      if (t == aftSingle || t == aftFloat || t == aftExtended || t == aftCurrency) return t;
      return aftLargeInt;
    }
    case eoAvg: return aftFloat;
    case eoMin: case eoMax: return Operands[0]->GetDataType();
    case eoCount: case eoCountAll: return aftInteger;
    default: RaiseUnknownOperator(30134);
  }
}

Integer TABSExprNodeAggregated::GetDataSize() {
  if ((Operator == eoMin || Operator == eoMax) && !Operands.empty()) return Operands[0]->GetDataSize();
  return 0;
}

// An aggregate has a value only after grouping, so a source without groups is refused even when it
// knows all the fields of the argument.
bool TABSExprNodeAggregated::CanBeEvaluatedOn(TABSExprRowSource* AO, TABSCursor* Cursor) {
  if (!AO || !AO->IsGroupingSource()) return false;
  return TABSExprNode::CanBeEvaluatedOn(AO, Cursor);
}

void TABSExprNodeAggregated::Print(std::string& Out) const {
  Out += GetOperatorName(Operator);
  if (Distinct) Out += " DISTINCT";
  PrintOperands(Out);
}

// ---------------------------------------------------------------------------
// CAST

TABSExprNodeCast::TABSExprNodeCast(std::unique_ptr<TABSExprNode> Operand, std::unique_ptr<TABSExprNode> Size,
                                   TABSAdvancedFieldType Target)
    : TABSExprNode(eoCast), FTargetType(Target) {
  AddOperand(std::move(Operand));
  if (Size) {
    // FSize only points at the node; Operands owns it. The pointer must be taken before the move,
    // which empties Size.
    FSize = Size.get();
    AddOperand(std::move(Size));
  }
}

TABSVariant& TABSExprNodeCast::GetValue() {
  TABSVariant& a = Operands[0]->GetValue();
  TABSBaseFieldType base = AdvancedTypeToBaseType(FTargetType);
  // A NULL becomes NULL of the target type, so the column keeps one type in every row.
  if (a.IsNull()) {
    SetTyped(Value, base);
    Value.SetNull();
    return Value;
  }
  CopyValue(Value, a);
  Value.ConvertTo(base);
  if (IsStringBaseType(base) && !Value.IsNull()) {
    // The limit is in characters and is 4096 without a written size: a text 'abcdef' with size 3
    // becomes 'abc'. A limit of zero or less cuts everything away, and SetAnsi and SetWide store
    // that as NULL.
    Integer limit = FSize ? FSize->GetValue().GetAsInteger() : 4096;
    if (limit < 0) limit = 0;
    if (IsWideStringBaseType(base)) {
      std::u16string_view s = WideText(Value);
      if (static_cast<Integer>(s.size()) > limit) SetWide(Value, base, s.substr(0, limit));
    } else {
      std::string_view s = AnsiText(Value);
      if (static_cast<Integer>(s.size()) > limit) SetAnsi(Value, base, s.substr(0, limit));
    }
  }
  return Value;
}

Integer TABSExprNodeCast::GetDataSize() {
  if (!IsStringAdvanced(FTargetType) && FTargetType != aftMemo && FTargetType != aftWideMemo &&
      FTargetType != aftFormattedMemo)
    return 0;
  // A written size wins and is evaluated here; without it the size follows from the operand's type
  // and length.
  if (FSize) return FSize->GetValue().GetAsInteger();
  return GetCastToStringSize(Operands[0]->GetDataType(), Operands[0]->GetDataSize());
}

void TABSExprNodeCast::Print(std::string& Out) const {
  Out += "CAST:" + std::string(AdvancedTypeToName(FTargetType));
  PrintOperands(Out);
}

// ---------------------------------------------------------------------------
// CASE

TABSExprNodeCase::TABSExprNodeCase(std::unique_ptr<TABSExprNode> Input) : TABSExprNode(0) {
  if (Input) {
    // Operands owns the parts of the CASE, while FInput, FWhens, FResults and FElse only point at
    // them. These pointers give each part its role, which its place among the operands does not
    // show.
    FInput = Input.get();
    AddOperand(std::move(Input));
  }
}

void TABSExprNodeCase::AddWhen(std::unique_ptr<TABSExprNode> When, std::unique_ptr<TABSExprNode> Result) {
  // FWhens[i] and FResults[i] belong together, so both lists must grow in step. The pointers are
  // taken before the moves empty the arguments.
  FWhens.push_back(When.get());
  FResults.push_back(Result.get());
  AddOperand(std::move(When));
  AddOperand(std::move(Result));
}

void TABSExprNodeCase::SetElse(std::unique_ptr<TABSExprNode> Else) {
  FElse = Else.get();
  AddOperand(std::move(Else));
}

TABSVariant& TABSExprNodeCase::Take(TABSExprNode* Result) {
  // Every branch is brought to the common type of all results, so that the column has one type
  // whichever branch a row takes. Without a result, as when there is no ELSE, the value is NULL of
  // that type.
  TABSBaseFieldType base = AdvancedTypeToBaseType(GetDataType());
  if (!Result) {
    SetTyped(Value, base);
    Value.SetNull();
    return Value;
  }
  CopyValue(Value, Result->GetValue());
  if (Value.IsNull())
    SetTyped(Value, base);
  else if (Value.GetDataType() != base)
    Value.ConvertTo(base);
  return Value;
}

TABSVariant& TABSExprNodeCase::GetValue() {
  if (FInput) {
    TABSVariant& in = FInput->GetValue();
    // With an input, a NULL on either side matches nothing and leads to ELSE. The first equal WHEN
    // wins, texts compare ignoring case, and later branches are not evaluated.
    if (!in.IsNull())
      for (size_t i = 0; i < FWhens.size(); ++i) {
        TABSVariant& w = FWhens[i]->GetValue();
        if (!w.IsNull() && in.Compare(w, false, false, true) == cmpEqual) return Take(FResults[i]);
      }
  } else {
    for (size_t i = 0; i < FWhens.size(); ++i)
      if (Truth(FWhens[i]->GetValue()) > 0) return Take(FResults[i]);
  }
  return Take(FElse);
}

TABSAdvancedFieldType TABSExprNodeCase::GetDataType() {
  TABSAdvancedFieldType t = aftUnknown;
  bool first = true;
  auto add = [&](TABSExprNode* n) {
    TABSAdvancedFieldType o = n->GetDataType();
    t = first ? o : GetCommonAdvancedDataType(t, o, false);
    first = false;
  };
  // Only results and ELSE shape the type; the WHEN values are just compared and do not count.
  for (auto* r : FResults) add(r);
  if (FElse) add(FElse);
  if (t == aftUnknown) throw EABSException(30283, "Cannot determine expression type");
  return t;
}

Integer TABSExprNodeCase::GetDataSize() {
  TABSAdvancedFieldType t = GetDataType();
  Integer size = 0;
  auto add = [&](TABSExprNode* n) {
    // A branch of another type than the common one is converted to it, so for a text result its
    // length as text counts and not its own size. The widest branch sets the size.
    Integer s = n->GetDataType() == t ? n->GetDataSize()
                : IsStringAdvanced(t)  ? GetCastToStringSize(n->GetDataType(), n->GetDataSize())
                                       : 0;
    size = std::max(size, s);
  };
  for (auto* r : FResults) add(r);
  if (FElse) add(FElse);
  return size;
}

void TABSExprNodeCase::Print(std::string& Out) const {
  Out += FInput ? "CASE" : "CASE?";
  PrintOperands(Out);
  if (FElse) Out += "ELSE";
}

// ---------------------------------------------------------------------------
// MIMETOBIN

TABSExprNodeBlob::TABSExprNodeBlob(std::unique_ptr<TABSExprNode> Text) : TABSExprNode(eoMimeToBin) {
  AddOperand(std::move(Text));
  // The text is decoded once, while the node is built, so the operand must have its value by then
  // without any row. GetValue returns the stored bytes each time.
  TABSVariant& t = Operands[0]->GetValue();
  std::string_view text = AnsiText(t);
  AnsiString bytes;
  if (!TStringFormat_MIME64::Class()->StrTo(text.data(), static_cast<Integer>(text.size()), bytes))
    throw EABSException(abs_error::kInvalidMimeText,
                        "String argument expected for function '%s', but '%s' found at line %d, column %d",
                        {"MimeToBin()", std::string(text), 0, 0});
  if (bytes.empty())
    Value.Clear(bftString);
  else
    Value.SetDataBuffer(bytes.c_str(), static_cast<Integer>(bytes.size() + 1), 1, bftString);
}

TABSVariant& TABSExprNodeBlob::GetValue() { return Value; }

// ---------------------------------------------------------------------------
// Dates

TABSExprNodeDateFunction::TABSExprNodeDateFunction(TABSExprOperator Op, std::unique_ptr<TABSExprNode> Operand,
                                                   std::string_view Fmt)
    : TABSExprNode(Op), Format(Fmt) {
  if (Operand) AddOperand(std::move(Operand));
  // The format is read once and used for every row. The clock functions have no picture, so
  // FPicture may be used only under these two operators.
  if (Op == eoToDate || Op == eoToString) FPicture = std::make_unique<TDateFormater>(Fmt);
}

TABSExprNodeDateFunction::~TABSExprNodeDateFunction() = default;

TABSVariant& TABSExprNodeDateFunction::GetValue() {
  switch (Operator) {
    case eoSysDate:
      SetTyped(Value, bftDateTime);
      // The clock is read at each evaluation, so two evaluations can give different times.
      Value.SetAsDateTime(Now());
      break;
    case eoCurrentDate:
      SetTyped(Value, bftDate);
      Value.SetAsDate(Date());
      break;
    case eoCurrentTime:
      SetTyped(Value, bftTime);
      Value.SetAsTime(Time());
      break;
    case eoToDate: {
      TABSVariant& s = Operands[0]->GetValue();
      // The picture decides the type: one with only time words gives a TIME, one with only date
      // words a DATE. A NULL text gives NULL of that type.
      TABSBaseFieldType base = AdvancedTypeToBaseType(GetDataType());
      SetTyped(Value, base);
      if (s.IsNull()) {
        Value.SetNull();
        break;
      }
      TDateTime dt = FPicture->StringToDateTime(s.IsString() ? std::string(AnsiText(s)) : s.GetAsString());
      // A value without a day is a time, one without a time a date.
      if (base == bftTime)
        Value.SetAsTime(dt);
      else if (base == bftDate)
        Value.SetAsDate(dt);
      else
        Value.SetAsDateTime(dt);
      break;
    }
    case eoToString: {
      TABSVariant& v = Operands[0]->GetValue();
      if (v.IsNull()) {
        SetTyped(Value, bftString);
        Value.SetNull();
        break;
      }
      // A time of day has no day: read as a date-time it would take the
      // empty date, whose size leaves the time too few bits (14:30:15 would
      // print as 14:30:14).
      AnsiString text;
      FPicture->DateTimeToString(text, v.GetDataType() == bftTime ? v.GetAsTime() : v.GetAsDateTime());
      SetAnsi(Value, bftString, text);
      break;
    }
    default:
      RaiseUnknownOperator(30130);
  }
  return Value;
}

TABSAdvancedFieldType TABSExprNodeDateFunction::GetDataType() {
  switch (Operator) {
    case eoSysDate: return aftDateTime;
    case eoCurrentDate: return aftDate;
    case eoCurrentTime: return aftTime;
    case eoToDate: return FPicture->GetDataType();
    case eoToString: return aftString;
    default: RaiseUnknownOperator(30287);
  }
}

Integer TABSExprNodeDateFunction::GetDataSize() {
  return Operator == eoToString ? FPicture->GetMaxLength() : 0;
}

void TABSExprNodeDateFunction::Print(std::string& Out) const {
  Out += "#" + std::to_string(Operator);
  if (!Format.empty()) Out += "'" + Format + "'";
  PrintOperands(Out);
}

// ---------------------------------------------------------------------------
// System values

TABSAutoincReaderFactory* TABSExprNodeSystem::ReaderFactory = nullptr;

TABSExprNodeSystem::TABSExprNodeSystem(TABSExprOperator Op, std::string_view Table, std::string_view Field,
                                       std::string_view Database, bool Memory, void* Command)
    : TABSExprNode(Op), TableName(Table), FieldName(Field), DatabaseName(Database), InMemory(Memory),
      FCommand(Command) {
  // Other operators are refused here, so the methods below can treat whatever is not ROWNUM as the
  // last autoincrement value.
  if (Op != eoRowNum && Op != eoLastAutoInc) RaiseUnknownOperator(30338);
}

TABSExprNodeSystem::~TABSExprNodeSystem() = default;

TABSAutoincReader& TABSExprNodeSystem::Reader() {
  // Opened at first use and kept as long as the node lives. It needs both the factory and a
  // command, else there is nothing to open the field with.
  if (!FReader) {
    if (!ReaderFactory || !FCommand) throw EABSException(30337, "Field '%s' not found", {FieldName});
    FReader = ReaderFactory->Open(FCommand, DatabaseName, TableName, FieldName, InMemory);
  }
  return *FReader;
}

TABSVariant& TABSExprNodeSystem::GetValue() {
  if (Operator == eoRowNum) {
    SetTyped(Value, bftInteger);
    // Counts evaluations and not rows, starting at 1, so the node must be evaluated exactly once
    // for each row that is to be numbered.
    Value.SetAsInteger(++FRowNum);
    return Value;
  }
  TABSAutoincReader& r = Reader();
  // Reads in 64 bits first and then converts to the field's own type, which is the type
  // GetDataType announces.
  Value.Clear(bftLargeInt);
  Value.SetAsLargeInt(r.GetLastValue());
  Value.ConvertTo(AdvancedTypeToBaseType(r.GetFieldType()));
  return Value;
}

TABSAdvancedFieldType TABSExprNodeSystem::GetDataType() {
  if (Operator == eoRowNum) return aftInteger;
  return Reader().GetFieldType();
}

void TABSExprNodeSystem::Print(std::string& Out) const {
  Out += Operator == eoRowNum ? "ROWNUM" : "LASTAUTOINC:" + TableName + "." + FieldName;
}

// ---------------------------------------------------------------------------
// Subqueries

TABSSubqueryRunner* TABSExprNodeSubquery::Runner = nullptr;

// Nothing is run here. The node remembers where its text starts, and the command index with that
// position later identifies the subquery among the lexer's kept answers.
TABSExprNodeSubquery::TABSExprNodeSubquery(TABSLexer* Lexer, Integer Position, void* Command, bool Column, bool Row)
    : TABSExprNode(0), SingleColumn(Column), SingleRow(Row), FLexer(Lexer), FPosition(Position), FCommand(Command),
      FCommandIndex(Lexer ? Lexer->GetCurrentCommandIndex() : -1) {}

TABSSubqueryResult& TABSExprNodeSubquery::Result() {
  // A result that does not depend on the outer row is kept for the life of the node; a correlated
  // one is run again at each call, so callers should ask once and hold the reference.
  if (FResult && !Correlated) return *FResult;
  if (!Runner || !FLexer) throw EABSException(30196, "Dataset and AO not assigned");
  if (!FCorrelationKnown) {
    // Tried first without the outer row: a subquery that needs none is run
    // once for the statement, not once per outer row. One that names the
    // outer row fails here and runs per row from now on. The answer is kept
    // with the lexer, so that the same subquery in a statement parsed again
    // (a subquery inside a correlated one) is not tried again.
    FCorrelationKnown = true;
    const auto key = std::make_pair(FCommandIndex, FPosition);
    auto known = FLexer->SubqueryCorrelated.find(key);
    if (known != FLexer->SubqueryCorrelated.end()) {
      Correlated = known->second;
    } else {
      try {
        // No outer source is passed, so a name of the outer row cannot be found and raises an
        // error.
        FResult = Runner->Run(*FLexer, FPosition, FCommand, nullptr);
        Correlated = false;
      } catch (const EABSException& e) {
        if (e.NativeError == abs_error::kExpressionTooDeep) throw;  // too deep either way
        FResult.reset();
        Correlated = true;
      } catch (const Exception&) {
        FResult.reset();
        // A failure for some other reason also counts as correlated. The run below then repeats it
        // with the outer row, and an error that has nothing to do with that row comes up again
        // there.
        Correlated = true;
      }
      FLexer->SubqueryCorrelated[key] = Correlated;
    }
  }
  // After a successful trial the result is already there and is not run twice. If the answer came
  // from the lexer there is no result yet, and it is run here even when uncorrelated.
  if (!FResult || Correlated) FResult = Runner->Run(*FLexer, FPosition, FCommand, Correlated ? FOuter : nullptr);
  if (SingleColumn && FResult->GetFieldCount() != 1)
    throw EABSException(20246, "Subquery must have only one result field, but subquery's FieldCount=%d",
                        {FResult->GetFieldCount()});
  return *FResult;
}

TABSVariant& TABSExprNodeSubquery::GetValue() {
  TABSSubqueryResult& r = Result();
  // No row: NULL, as SQL has it.
  if (!r.First()) {
    Value.Clear(AdvancedTypeToBaseType(r.GetFieldType(0)));
    return Value;
  }
  r.GetFieldValue(0, Value);
  // The value was copied out before moving on, so the look for a second row does not disturb it.
  if (SingleRow && r.Next()) throw EABSException(20247, "Subquery must have only one row");
  return Value;
}

bool TABSExprNodeSubquery::Exists() { return Result().First(); }

// Answers IN for a value that the caller has already found not to be NULL. NULL rows are left out
// in both ways of searching, so they neither match nor make the result unknown.
bool TABSExprNodeSubquery::Contains(const TABSVariant& Probe) {
  TABSSubqueryResult& r = Result();
  auto less = [](const TABSVariant& a, const TABSVariant& b) { return a.Compare(b, false, false, false) == cmpLess; };
  if (!Correlated) {
    // A result that stays: its values sorted once, each probe a search.
    if (!FSortedValid) {
      FSorted.clear();
      for (bool ok = r.First(); ok; ok = r.Next()) {
        r.GetFieldValue(0, FRow);
        if (FRow.IsNull()) continue;
        FSorted.push_back(std::make_unique<TABSVariant>());
        FSorted.back()->Assign(FRow, true);
      }
      std::sort(FSorted.begin(), FSorted.end(), [&](const auto& a, const auto& b) { return less(*a, *b); });
      FSortedValid = true;
    }
    auto it = std::lower_bound(FSorted.begin(), FSorted.end(), Probe,
                               [&](const auto& a, const TABSVariant& p) { return less(*a, p); });
    // The search gives the first value that is not less than the probe, which may be a larger one:
    // in 2, 5, 9 the probe 6 lands on 9, so equality has to be tested.
    return it != FSorted.end() && (*it)->Compare(Probe, true, false, false) == cmpEqual;
  }
  bool found = false;
  // A correlated result changes with the outer row, so sorting it would not pay off; it is read
  // until the first match.
  for (bool ok = r.First(); ok && !found; ok = r.Next()) {
    r.GetFieldValue(0, FRow);
    found = !FRow.IsNull() && Probe.Compare(FRow, true, false, false) == cmpEqual;
  }
  return found;
}

bool TABSExprNodeSubquery::Quantified(const TABSVariant& X, TABSExprOperator Op, bool All, bool CaseIns) {
  TABSSubqueryResult& r = Result();
  // A NULL never satisfies a comparison: x op ANY is then false, and
  // x op ALL holds only over no row at all.
  if (X.IsNull()) return All && !r.First();
  // Reads "row op' x" with op' the mirror of op.
  TABSExprOperator mirrored = MirrorComparison(Op);
  // ANY looks for a row that fits, ALL for one that breaks the rule. For 5 > ALL over 3 and 7 the
  // test is row >= 5: 3 fails it, 7 holds, and the result is false. For 5 > ANY the test is row <
  // 5, and 3 already gives true.
  TABSExprOperator test = All ? NegateComparison(mirrored) : mirrored;
  for (bool ok = r.First(); ok; ok = r.Next()) {
    r.GetFieldValue(0, FRow);
    bool holds = ComparisonHolds(test, FRow.Compare(X, true, false, CaseIns), true);
    if (holds) return !All;
  }
  // ANY over no row is false; ALL over no row (or no counter-example) true.
  return All;
}

// Asking for the type or the size runs the subquery if no result is kept, so for a correlated one
// FOuter must be set before.
TABSAdvancedFieldType TABSExprNodeSubquery::GetDataType() { return Result().GetFieldType(0); }

Integer TABSExprNodeSubquery::GetDataSize() { return Result().GetFieldSize(0); }

bool TABSExprNodeSubquery::CanBeEvaluatedOn(TABSExprRowSource* AO, TABSCursor*) {
  // Remembers the source that supplies the outer row when the subquery turns out to be correlated.
  // The answer is yes for any source, because whether names fit shows only when it is run.
  FOuter = AO;
  return true;
}

void TABSExprNodeSubquery::ResolveFieldReferences(TABSExprRowSource* AO, TABSExprRowSource*, TABSCursor*) {
  // Resolving replaces the source remembered earlier, so the last call decides whose row a
  // correlated run sees.
  FOuter = AO;
}

void TABSExprNodeSubquery::Print(std::string& Out) const { Out += "SUBQUERY@" + std::to_string(FPosition); }
