#pragma once
// The nodes of an expression tree. Every node evaluates to a typed value it
// owns and reuses from one evaluation to the next; field nodes read the
// current record of a cursor's record buffer or the current row of a
// relational operator.
//
// Thread-safety: a tree is used by one cursor or query at a time.
// Invariants: a node owns its operands; the special children of CASE, CAST
// and subqueries are also operands (listed in Operands), so destroying the
// root destroys every node once. A failed evaluation leaves a node's value
// unspecified but the tree usable for the next record.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/abs_cursor.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/exact_cast.h"
#include "engine/foundation/expression_interface.h"
#include "engine/foundation/typed_value.h"
#include "engine/foundation/value_conversion.h"
#include "engine/query/expr_operators.h"

class TABSLexer;
class TDateFormater;

// What field references need of a relational operator's current row; the
// relational operators implement it.
class TABSExprRowSource {
 public:
  virtual ~TABSExprRowSource() = default;
  // The index of the field named Name (qualified by Qualifier when it is not
  // empty), or -1; MatchCount tells how many fields matched.
  virtual Integer FindExprField(std::string_view Qualifier, std::string_view Name, Integer& MatchCount) = 0;
  virtual TABSAdvancedFieldType GetExprFieldType(Integer FieldIndex) = 0;
  virtual Integer GetExprFieldSize(Integer FieldIndex) = 0;
  // The field's value in the current row.
  virtual void GetExprFieldValue(Integer FieldIndex, TABSVariant& Value) = 0;
  // The field's own name in the source (a join names a second "a" "a_1").
  virtual AnsiString GetExprFieldName(Integer FieldIndex) = 0;
  // Whether aggregates are computed here (a grouping operator).
  virtual bool IsGroupingSource() const { return false; }
};

// One entry of a select-list alias table (ReplaceFieldAliases).
struct TABSFieldAlias {
  AnsiString Qualifier;
  AnsiString FieldName;
  bool Hidden = false;
  AnsiString AliasName;
};

class TABSExprNode : public TABSConditionNode {
 public:
  TABSExprNode(TABSExprOperator Operator, bool CaseInsensitive = true, bool PartialCompare = false);
  TABSExprNode(const TABSExprNode&) = delete;
  TABSExprNode& operator=(const TABSExprNode&) = delete;
  ~TABSExprNode() override;

  void AddOperand(std::unique_ptr<TABSExprNode> Node);
  Integer GetOperandCount() const { return static_cast<Integer>(Operands.size()); }
  TABSExprNode* GetOperand(Integer i) const { return Operands[i].get(); }

  virtual void Prepare();
  virtual TABSVariant& GetValue() = 0;
  // The value's logical meaning (-1 NULL, 0 false, 1 true). Conditions
  // tested on every record of a scan answer it without setting a value.
  virtual int GetTruth();
  // Whether the value is NULL.
  virtual bool IsValueNull() { return GetValue().IsNull(); }
  // The value as a 64-bit integer where it is a non-NULL integer known
  // without setting a value (a constant, a field read from its record);
  // false otherwise.
  virtual bool ReadInteger(Int64&) { return false; }
  virtual bool IsAggregated();
  virtual void ResetAggregates();
  virtual void AccumulateAggregates();
  virtual void ResolveFieldReferences(TABSExprRowSource* AO, TABSExprRowSource* AO2, TABSCursor* Cursor);
  virtual void BindFieldReferences(TABSCursor* Cursor, TABSExprRowSource* AO, TABSCursor* OtherCursor);
  virtual void AssignRecordBuffer(Byte* Buffer, Integer SourceIndex);
  // Field references resolved on From (a table scan, whose link i reads
  // table field FieldNos[i]) read the record of Cursor over that table
  // instead; references to other row sources become outer values, fixed
  // while the table is scanned. An index of the table can then answer
  // comparisons with constants and outer values.
  virtual void BindToTableCursor(TABSExprRowSource* From, TABSCursor* Cursor, const std::vector<Integer>& FieldNos);
  virtual TABSAdvancedFieldType GetDataType();
  virtual Integer GetDataSize();
  virtual Integer GetAuxiliarySize() { return 0; }
  virtual bool CanBeEvaluatedOn(TABSExprRowSource* AO, TABSCursor* Cursor);
  virtual bool IsJoinCondition(TABSExprRowSource* AO1, TABSExprRowSource* AO2);
  virtual void ReplaceFieldAliases(const std::vector<TABSFieldAlias>& Aliases);
  virtual bool UsesOnlyListedFields(const std::vector<AnsiString>& FieldList);
  // Whether the node keeps what it worked out across evaluations (a
  // subquery's rows, an aggregate's sums, a row counter, a decoded BLOB),
  // so that its tree cannot simply be evaluated again on new parameters.
  virtual bool KeepsWorkedOutState() const { return false; }

  // Index services (the base node serves no index).
  bool IsConditionTrue() override;
  bool CanUseIndexColumn(Integer ColumnNo, bool EqualityOnly, Integer OwnerId, const TABSScanIndex& Index) override;
  void AddScanCondition(std::vector<TABSScanTerm>& Terms, const TABSScanIndex& Index) override;
  void ExtendScanCondition(TABSScanTerm& Term, const TABSScanIndex& Index) override;

  // The tree in a compact text form for tests and diagnostics:
  // operators by name (or code), constants as C:text, fields as F:name.
  virtual void Print(std::string& Out) const;
  std::string ToString() const {
    std::string s;
    Print(s);
    return s;
  }

  // Detaches operand i from the node and hands it over.
  std::unique_ptr<TABSExprNode> ExtractOperand(Integer i);

  // The node classes a scan's conditions call on every record, told apart
  // without a virtual call (the others are Other).
  enum class TKind : Byte { Other, Const, Field, Comparison };

  std::vector<std::unique_ptr<TABSExprNode>> Operands;
  TABSExprOperator Operator;
  TABSVariant Value;
  bool CaseInsensitive;
  bool PartialCompare;
  TKind Kind = TKind::Other;

 protected:
  void PrintOperands(std::string& Out) const;
  [[noreturn]] void RaiseUnknownOperator(Integer Code) const;
  // ReadInteger and GetTruth of Node, called directly on the kinds that
  // have their own.
  static bool ReadIntegerOf(TABSExprNode& Node, Int64& Out);
  static int TruthOf(TABSExprNode& Node);
};

class TABSExprNodeConst final : public TABSExprNode {
 public:
  TABSExprNodeConst();
  // A copy of Source.
  explicit TABSExprNodeConst(const TABSVariant& Source);
  // The parameter value the constant was read from (a statement's token,
  // which takes the parameter's value for each run), or nil.
  const TABSVariant* Parameter = nullptr;
  TABSVariant& GetValue() override { return Value; }
  bool ReadInteger(Int64& Out) override;
  TABSAdvancedFieldType GetDataType() override;
  Integer GetDataSize() override;
  bool CanBeEvaluatedOn(TABSExprRowSource*, TABSCursor*) override { return true; }
  void Print(std::string& Out) const override;
};

class TABSExprNodeField final : public TABSExprNode {
 public:
  TABSExprNodeField(TABSCursor* Cursor, std::string_view Qualifier, std::string_view Name);
  TABSVariant& GetValue() override;
  bool IsValueNull() override;
  bool ReadInteger(Int64& Out) override;
  void ResolveFieldReferences(TABSExprRowSource* AO, TABSExprRowSource* AO2, TABSCursor* Cursor) override;
  void BindFieldReferences(TABSCursor* Cursor, TABSExprRowSource* AO, TABSCursor* OtherCursor) override;
  void AssignRecordBuffer(Byte* Buffer, Integer SourceIndex) override;
  void BindToTableCursor(TABSExprRowSource* From, TABSCursor* Cursor, const std::vector<Integer>& FieldNos) override;
  TABSAdvancedFieldType GetDataType() override;
  Integer GetDataSize() override;
  bool CanBeEvaluatedOn(TABSExprRowSource* AO, TABSCursor* Cursor) override;
  void ReplaceFieldAliases(const std::vector<TABSFieldAlias>& Aliases) override;
  bool UsesOnlyListedFields(const std::vector<AnsiString>& FieldList) override;
  void Print(std::string& Out) const override;

  bool IsBoundToCursor() const { return FCursor != nullptr && FFieldNo >= 0; }
  // Where an integer field lies in the record it reads (Term's record, null
  // bit, offset and width); false for a field of another type or not read
  // from a record buffer.
  bool PlaceInRecord(TABSRecordTest::TTerm& Term) const;
  // Reads field FieldIndex of AO (as if the name had been resolved there).
  void ReadFrom(TABSExprRowSource* AO, Integer FieldIndex) {
    FAO = AO;
    FAOField = FieldIndex;
    FCursor = nullptr;
    FRecordBuffer = nullptr;
  }

  AnsiString Qualifier;
  AnsiString FieldName;
  bool IsOuterReference = false;

 private:
  friend class TABSExprNodeComparison;
  friend class TABSExprNodeBoolean;
  friend class TABSExprNode;
  void BindToCursor(TABSCursor* Cursor);

  TABSCursor* FCursor = nullptr;
  TABSExprRowSource* FAO = nullptr;
  Integer FAOField = -1;
  Byte* FRecordBuffer = nullptr;
  Integer FFieldNo = -1;
  TABSCursorFieldInfo FInfo;
};

class TABSExprNodeComparison final : public TABSExprNode {
 public:
  TABSExprNodeComparison(TABSExprOperator Operator, bool PartialCompare, bool CaseInsensitive,
                         bool ThreeValued, std::unique_ptr<TABSExprNode> Left,
                         std::unique_ptr<TABSExprNode> Right, Byte Quantifier = 0);
  void Prepare() override;
  TABSVariant& GetValue() override;
  int GetTruth() override;
  TABSAdvancedFieldType GetDataType() override { return aftLogical; }
  // A comparison with ANY, SOME or ALL holds a subquery.
  bool KeepsWorkedOutState() const override { return Quantifier != 0; }
  bool CanUseIndexColumn(Integer ColumnNo, bool EqualityOnly, Integer OwnerId, const TABSScanIndex& Index) override;
  void AddScanCondition(std::vector<TABSScanTerm>& Terms, const TABSScanIndex& Index) override;
  void ExtendScanCondition(TABSScanTerm& Term, const TABSScanIndex& Index) override;
  bool IsJoinCondition(TABSExprRowSource* AO1, TABSExprRowSource* AO2) override;
  void Print(std::string& Out) const override;
  bool AddRecordTest(TABSRecordTest& Test) override;

  bool ThreeValued;
  Byte Quantifier;  // 0 none, 1 ALL, 2 ANY/SOME

 private:
  // The field side (0 or 1) and the field node, or -1.
  Integer FieldSide(TABSExprNodeField*& Field, bool& CaseFromFunction) const;
};

class TABSExprNodeBoolean : public TABSExprNode {
 public:
  TABSExprNodeBoolean(TABSExprOperator Operator, bool CaseInsensitive = true, bool PartialCompare = false);
  TABSVariant& GetValue() override;
  int GetTruth() override;
  TABSAdvancedFieldType GetDataType() override { return aftLogical; }
  bool CanUseIndexColumn(Integer ColumnNo, bool EqualityOnly, Integer OwnerId, const TABSScanIndex& Index) override;
  void AddScanCondition(std::vector<TABSScanTerm>& Terms, const TABSScanIndex& Index) override;
  void ExtendScanCondition(TABSScanTerm& Term, const TABSScanIndex& Index) override;
  bool AddRecordTest(TABSRecordTest& Test) override;

 private:
  // LIKE's logical meaning (-1 NULL, 0 false, 1 true).
  int LikeTruth();
  // IN over constants and BETWEEN constants can bound a key range on the
  // first index column: from the least value to the greatest (the node is
  // still tested on every record of the range).
  bool CanBoundRange(Integer ColumnNo, Integer OwnerId, const TABSScanIndex& Index);
  AnsiString FScratch1, FScratch2;
  WideString FWideScratch1, FWideScratch2;
  TABSLikeMatcher FLike;
};

class TABSExprNodeArithmetic : public TABSExprNode {
 public:
  using TABSExprNode::TABSExprNode;
  TABSVariant& GetValue() override;
  TABSAdvancedFieldType GetDataType() override;
  Integer GetDataSize() override;
};

// Orders typed values as DISTINCT aggregates tell them apart.
struct TABSVariantLess {
  bool operator()(const std::unique_ptr<TABSVariant>& a, const std::unique_ptr<TABSVariant>& b) const {
    return a->Compare(*b, false, false, false) == cmpLess;
  }
};

class TABSExprNodeStringFunction : public TABSExprNode {
 public:
  using TABSExprNode::TABSExprNode;
  TABSVariant& GetValue() override;
  TABSAdvancedFieldType GetDataType() override;
  Integer GetDataSize() override;

 private:
  AnsiString FScratch;
  std::vector<const TABSVariant*> FOperandValues;  // a concatenation's, for one evaluation
};

// An aggregate function. It keeps what it accumulated for each group of rows
// apart, groups numbered from 0 in the order a grouping operator meets
// them: accumulating and reading work on the group selected last (group 0
// after a reset, the only one where nothing groups). Integer arguments of
// SUM, AVG, MIN and MAX, and dates and times of MIN and MAX, are held as
// 64-bit numbers; the rest as typed values.
class TABSExprNodeAggregated : public TABSExprNode {
 public:
  TABSExprNodeAggregated(TABSExprOperator Operator, bool Distinct, std::unique_ptr<TABSExprNode> Argument);
  TABSVariant& GetValue() override;
  bool IsAggregated() override { return true; }
  bool KeepsWorkedOutState() const override { return true; }
  void ResetAggregates() override;
  void AccumulateAggregates() override;
  TABSAdvancedFieldType GetDataType() override;
  Integer GetDataSize() override;
  bool CanBeEvaluatedOn(TABSExprRowSource* AO, TABSCursor* Cursor) override;
  bool UsesOnlyListedFields(const std::vector<AnsiString>&) override { return true; }
  void Print(std::string& Out) const override;

  // Makes Group (at most one more than the groups met so far) the group
  // that accumulating and reading work on.
  void SelectGroup(size_t Group) {
    if (Group >= FStates.size()) FStates.resize(Group + 1);
    FGroup = Group;
  }

  bool Distinct;

 private:
  // What a typed argument gathered: SUM, MIN and MAX's value, AVG's sum,
  // DISTINCT's values seen.
  struct TTypedState {
    TABSVariant Value;
    TABSVariant Sum;
    std::set<std::unique_ptr<TABSVariant>, TABSVariantLess> Seen;
  };
  struct TState {
    Integer Count = 0;  // COUNT's count, AVG's divisor, whether MIN, MAX or SUM met a value
    Int64 Number = 0;   // an argument held as a number: SUM or AVG's sum, MIN or MAX's value
    std::unique_ptr<TTypedState> Typed;
  };
  // How the argument is held (known at the first accumulation of a run).
  enum class TMode : Byte { Unknown, Number, Typed };
  void ChooseMode();
  void AccumulateTyped(TState& State, const TABSVariant& Argument);
  // Whether the value is new in this group (always true without DISTINCT).
  bool FirstOccurrence(TTypedState& State, const TABSVariant& Argument);
  std::vector<TState> FStates = std::vector<TState>(1);
  size_t FGroup = 0;
  TMode FMode = TMode::Unknown;
  TABSBaseFieldType FNumberType = bftUnknown;  // the argument's type in Number mode
};

class TABSExprNodeCast : public TABSExprNode {
 public:
  // SizeExpression may be null.
  TABSExprNodeCast(std::unique_ptr<TABSExprNode> Operand, std::unique_ptr<TABSExprNode> SizeExpression,
                   TABSAdvancedFieldType TargetType);
  TABSVariant& GetValue() override;
  TABSAdvancedFieldType GetDataType() override { return FTargetType; }
  Integer GetDataSize() override;
  void Print(std::string& Out) const override;

 private:
  TABSExprNode* FSize = nullptr;  // an operand, or null
  TABSAdvancedFieldType FTargetType;
};

class TABSExprNodeCase : public TABSExprNode {
 public:
  // Input is null for a searched CASE.
  explicit TABSExprNodeCase(std::unique_ptr<TABSExprNode> Input);
  void AddWhen(std::unique_ptr<TABSExprNode> When, std::unique_ptr<TABSExprNode> Result);
  void SetElse(std::unique_ptr<TABSExprNode> Else);
  TABSVariant& GetValue() override;
  TABSAdvancedFieldType GetDataType() override;
  Integer GetDataSize() override;
  void Print(std::string& Out) const override;

 private:
  TABSVariant& Take(TABSExprNode* Result);
  TABSExprNode* FInput = nullptr;
  std::vector<TABSExprNode*> FWhens, FResults;
  TABSExprNode* FElse = nullptr;
};

class TABSExprNodeBlob : public TABSExprNode {
 public:
  // Decodes the MIME Base64 text once.
  explicit TABSExprNodeBlob(std::unique_ptr<TABSExprNode> Text);
  TABSVariant& GetValue() override;
  bool KeepsWorkedOutState() const override { return true; }
  TABSAdvancedFieldType GetDataType() override { return aftString; }
  // The decoded bytes, whole: a column sized by less would cut them.
  Integer GetDataSize() override { return Value.IsNull() ? 0 : Value.GetSize() - 1; }
};

class TABSExprNodeDateFunction : public TABSExprNode {
 public:
  TABSExprNodeDateFunction(TABSExprOperator Operator, std::unique_ptr<TABSExprNode> Operand = nullptr,
                           std::string_view Format = {});
  ~TABSExprNodeDateFunction() override;
  TABSVariant& GetValue() override;
  TABSAdvancedFieldType GetDataType() override;
  Integer GetDataSize() override;
  void Print(std::string& Out) const override;

  AnsiString Format;

 private:
  // The picture of TODATE and TOSTRING, cut once when the node is built.
  std::unique_ptr<TDateFormater> FPicture;
};

// What LASTAUTOINC reads: a table opened by the SQL statements for the
// node, on the session of the statement that holds it.
class TABSAutoincReader {
 public:
  virtual ~TABSAutoincReader() = default;
  // The engine type of the field.
  virtual TABSAdvancedFieldType GetFieldType() = 0;
  // The value the field last took in the session.
  virtual Int64 GetLastValue() = 0;
};

class TABSAutoincReaderFactory {
 public:
  virtual ~TABSAutoincReaderFactory() = default;
  // Opens TableName for Command's query; 30337 "Field '%s' not found" when
  // the table has no field FieldName.
  virtual std::unique_ptr<TABSAutoincReader> Open(void* Command, const AnsiString& DatabaseName,
                                                  const AnsiString& TableName, const AnsiString& FieldName,
                                                  bool InMemory) = 0;
};

class TABSExprNodeSystem : public TABSExprNode {
 public:
  // ROWNUM, or LASTAUTOINC of TableName.FieldName for the statement Command.
  TABSExprNodeSystem(TABSExprOperator Operator, std::string_view TableName = {},
                     std::string_view FieldName = {}, std::string_view DatabaseName = {},
                     bool InMemory = false, void* Command = nullptr);
  ~TABSExprNodeSystem() override;
  TABSVariant& GetValue() override;
  bool KeepsWorkedOutState() const override { return true; }
  TABSAdvancedFieldType GetDataType() override;
  Integer GetDataSize() override { return 0; }
  void Print(std::string& Out) const override;

  AnsiString TableName, FieldName, DatabaseName;
  bool InMemory;

  // Who opens LASTAUTOINC's table (set by the SQL statements).
  static TABSAutoincReaderFactory* ReaderFactory;

 private:
  // The table of LASTAUTOINC, opened when first needed: a script may make
  // it in an earlier statement.
  TABSAutoincReader& Reader();
  Integer FRowNum = 0;
  void* FCommand;
  std::unique_ptr<TABSAutoincReader> FReader;
};

// The run of a subquery: built by the SQL statements over the lexer from
// the recorded position. Implemented by the SELECT machinery.
class TABSSubqueryResult {
 public:
  virtual ~TABSSubqueryResult() = default;
  virtual Integer GetFieldCount() = 0;
  virtual TABSAdvancedFieldType GetFieldType(Integer Field) = 0;
  virtual Integer GetFieldSize(Integer Field) = 0;
  // Positions on the first row; false when there is none.
  virtual bool First() = 0;
  virtual bool Next() = 0;
  virtual void GetFieldValue(Integer Field, TABSVariant& Value) = 0;
};

class TABSSubqueryRunner {
 public:
  virtual ~TABSSubqueryRunner() = default;
  // Runs the SELECT that starts at token Position of Lexer's current command,
  // with Outer (may be null) as the outer context.
  virtual std::unique_ptr<TABSSubqueryResult> Run(TABSLexer& Lexer, Integer Position, void* Command,
                                                  TABSExprRowSource* Outer) = 0;
};

class TABSExprNodeSubquery : public TABSExprNode {
 public:
  TABSExprNodeSubquery(TABSLexer* Lexer, Integer Position, void* Command, bool SingleColumn, bool SingleRow);
  TABSVariant& GetValue() override;
  bool KeepsWorkedOutState() const override { return true; }
  TABSAdvancedFieldType GetDataType() override;
  Integer GetDataSize() override;
  bool CanBeEvaluatedOn(TABSExprRowSource* AO, TABSCursor* Cursor) override;
  void ResolveFieldReferences(TABSExprRowSource* AO, TABSExprRowSource* AO2, TABSCursor* Cursor) override;
  void Print(std::string& Out) const override;

  // EXISTS: whether the run yields a row.
  bool Exists();
  // IN: whether some row's first column equals Probe (NULLs never match).
  bool Contains(const TABSVariant& Probe);
  // x op ANY / ALL: ANY when some row satisfies "x op row", ALL when every
  // row does (true for an empty result).
  bool Quantified(const TABSVariant& X, TABSExprOperator Op, bool All, bool CaseInsensitive);

  // Who runs subqueries (set by the SQL statements once per process).
  static TABSSubqueryRunner* Runner;

  bool SingleColumn, SingleRow;
  // Whether the subquery names the outer row (known after its first run).
  bool Correlated = true;

 private:
  TABSSubqueryResult& Result();
  TABSLexer* FLexer;
  Integer FPosition;
  void* FCommand;
  TABSExprRowSource* FOuter = nullptr;
  std::unique_ptr<TABSSubqueryResult> FResult;
  Integer FCommandIndex;
  bool FCorrelationKnown = false;
  // The non-NULL values of an uncorrelated IN subquery, in order.
  std::vector<std::unique_ptr<TABSVariant>> FSorted;
  bool FSortedValid = false;
  TABSVariant FRow;
};

// Node helpers shared by the expression object.
namespace engine_query {
// The ANSI characters of a string value without its terminator (a record
// field's value may carry bytes after it).
std::string_view AnsiText(const TABSVariant& Value);
std::u16string_view WideText(const TABSVariant& Value);
// Copies Source into Target, reusing Target's block when it fits.
void CopyValue(TABSVariant& Target, const TABSVariant& Source);
// Whether a node of the tree under Root (may be null) keeps what it
// worked out across evaluations.
bool KeepsWorkedOutStateAnywhere(const TABSExprNode* Root);
// Appends the aggregates of the tree under Root (may be null) that no other
// aggregate holds, each once.
void CollectAggregates(TABSExprNode* Root, std::vector<TABSExprNodeAggregated*>& Out);
}  // namespace engine_query
