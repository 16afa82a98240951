#pragma once
// TABSExpression: the one expression object of the SQL engine. It owns the
// root of a node tree and builds it by parsing a search condition or a
// value expression from an SQL statement's tokens, by parsing a dataset
// filter text, or by assembling the comparisons of a Locate or of a single
// field test. It also serves the storage engine's scans (TABSCondition):
// evaluating on the current record and handing comparisons to index scans.
//
// The parser is recursive descent over the lexer's tokens with
// backtracking; a rule that has recognised its keyword raises at once.
// Predicates parse their left operand once and dispatch on what follows,
// and failed value expressions are remembered per position, so parsing
// time stays linear in practice even for deeply nested input.
//
// Thread-safety: none; one expression is used by one thread at a time.
// Invariants: after a failed parse the expression has no root; every node
// belongs to the tree under Root.

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/foundation/abs_cursor.h"
#include "engine/foundation/expression_interface.h"
#include "engine/query/expr_nodes.h"
#include "engine/query/sql_lexer.h"
#include "platform/rtl/variant.h"

class TABSExpression final : public TABSCondition {
 public:
  TABSExpression();
  explicit TABSExpression(std::unique_ptr<TABSExprNode> Root);
  TABSExpression(const TABSExpression&) = delete;
  TABSExpression& operator=(const TABSExpression&) = delete;
  ~TABSExpression() override;

  // Entry points; each replaces the root.
  void ParseCondition(void* Command, TABSLexer* Lexer);
  TABSExprNode* ParseValueExpression(void* Command, TABSLexer* Lexer, std::string_view DatabaseName = {});
  void ParseForFilter(TABSCursor* Cursor, std::string_view FilterText, bool PartialCompare, bool CaseInsensitive);
  void PrepareForLocate(TABSCursor* Cursor, std::string_view FieldNames, const Variant& KeyValues,
                        bool PartialKey, bool CaseInsensitive);
  void PrepareFieldComparison(TABSCursor* Cursor, std::string_view FieldName, Integer Value,
                              TABSExprOperator Operator);

  // Evaluation and inspection (0 / false / null without a root).
  TABSVariant* GetValue(bool KeepNull = false);
  bool GetBooleanValue();
  bool IsAggregated();
  void ResetAggregates();
  void AccumulateAggregates();
  TABSAdvancedFieldType GetDataType();
  Integer GetDataSize();
  Integer GetAuxiliarySize();
  void ResolveFieldReferences(TABSExprRowSource* AO, TABSExprRowSource* AO2, TABSCursor* Cursor);
  void BindFieldReferences(TABSCursor* Cursor, TABSExprRowSource* AO = nullptr, TABSCursor* OtherCursor = nullptr);
  // See TABSExprNode::BindToTableCursor.
  void BindToTableCursor(TABSExprRowSource* From, TABSCursor* Cursor, const std::vector<Integer>& FieldNos);
  // Prepares the nodes again, bound as they are, after their constants took
  // new values.
  void PrepareBound() {
    if (Root) Root->Prepare();
  }
  bool IsEmpty() const;
  bool IsField() const;
  // Every constant read from a parameter takes the parameter's value now.
  void TakeParameterValues();
  void GetFieldName(AnsiString& Qualifier, AnsiString& Name) const;
  void AddExpressionWithAnd(TABSExpression& Other);
  void AddConditionNode(std::unique_ptr<TABSExprNode> Node);
  bool IsGroupedBy(std::string_view FieldList);
  void ReplaceFieldAliases(const std::vector<TABSFieldAlias>& Aliases);

  // Moves the conjuncts that can be evaluated on AO (all of the root when it
  // is no AND and can) into a new expression; null when none can.
  std::unique_ptr<TABSExpression> ExtractConditionsFor(TABSExprRowSource* AO, TABSCursor* Cursor);
  // Removes every "field = field" joining AO1 and AO2 from the top-level
  // conjunction and lists the (qualifier, name) of the two sides; returns
  // the number of pairs.
  Integer ExtractJoinFieldPairs(TABSExprRowSource* AO1, TABSExprRowSource* AO2,
                                std::vector<std::pair<AnsiString, AnsiString>>& List1,
                                std::vector<std::pair<AnsiString, AnsiString>>& List2);

  // TABSCondition
  bool GetConditionValue() override;
  void AssignRecordBuffer(Byte* Buffer, Integer SourceIndex) override;
  void GetConditionNodes(std::vector<TABSConditionNode*>& Nodes) override;
  void CollectScanConditions(std::vector<TABSScanTerm>& Terms, const std::vector<TABSScanIndex>& Indexes,
                             Integer OwnerId) override;
  bool CanUseIndex(TABSScanTerm& Term, const TABSScanIndex& Index) override;
  void RemoveScanConditionNodes(const std::vector<TABSConditionNode*>& Nodes) override;

  // The tree in text form ("" without a root).
  std::string ToString() const { return Root ? Root->ToString() : std::string(); }

  std::unique_ptr<TABSExprNode> Root;
  TABSCursor* Cursor = nullptr;
  bool CaseInsensitive = false;
  bool PartialCompare = false;
  bool ThreeValued = true;
  AnsiString DatabaseName;
  bool InMemory = false;
  // While parsing: the expression an unqualified name stands for (a
  // select-list pseudonym in a WHERE or ON condition), or null for a field.
  std::function<std::unique_ptr<TABSExprNode>(const AnsiString& Name)> ExpandAlias;

 private:
  class TParser;
  void FlattenAnd();
  // A filter's own lexer, kept for as long as subquery nodes refer to it.
  std::unique_ptr<TABSLexer> FFilterLexer;
  void Prepare();
};
