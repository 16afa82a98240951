#pragma once
// SELECT statements: one SELECT block (TABSSQLSelect) with its table
// references, a query expression of such blocks combined by UNION,
// EXCEPT, MINUS and INTERSECT with its ORDER BY (TABSSQLUnion), and their
// common part (TABSSQLCursorCommand) that builds the operator tree, locks
// the tables it reads, executes it and keeps its result as the query's
// cursor or copies it into a new table (SELECT INTO). The subquery runner
// lets expression nodes run the SELECT of a subquery.
//
// Thread-safety: a statement is used by one thread. Invariants: a parsed
// statement owns its expressions; the operator tree lives from Execute to
// the next Execute or the statement's end, and the result cursor with it.

#include <memory>
#include <string>
#include <vector>

#include "engine/query/relational_operator.h"
#include "engine/query/sql_command.h"

class TABSSQLUnion;
class TABSSQLSelect;

struct TABSSQLSortItem {
  AnsiString FieldName;  // "table.field" when qualified
  AnsiString TableName;
  AnsiString Name;
  bool Descending = false;
};

class TABSSQLCursorCommand : public TABSSQLCommand {
 public:
  using TABSSQLCommand::TABSSQLCommand;
  ~TABSSQLCursorCommand() override;

  void Execute(bool OpenResult, bool& ReadOnlyResult, bool RequestLive) override;
  TABSSQLTable* GetResultCursor() override;
  TABSAO* GetResultTable() override { return FRoot.get(); }
  virtual std::unique_ptr<TABSAO> BuildAlgebra(bool RequestLive, TABSExprRowSource* Outer) = 0;
  // The names of the output columns (after Execute).
  virtual std::vector<AnsiString> GetFieldList();
  // Locks the tables of the tree built, executes it and keeps its result
  // (or copies it INTO its target).
  void RunTree(bool& ReadOnlyResult, bool RequestLive);

  // Builds and executes the tree for a subquery over Outer (no locks, no
  // INTO, never live).
  void ExecuteAsSubquery(TABSExprRowSource* Outer);

  // INTO target.
  bool IntoMemory = false;
  AnsiString IntoDatabaseName;
  AnsiString IntoTableName;
  bool IntoImmediate = false;
  std::vector<TABSSQLSortItem> OrderBy;

 protected:
  // Parses ORDER BY (the current token is ORDER).
  void ParseOrderBy();
  // Sorts the root by the ORDER BY items (30195 for an unknown column).
  void ApplyOrderBy(TABSAO& Root);

  std::unique_ptr<TABSAO> FRoot;
};

struct TABSJoinSpec;

class TABSTableReference {
 public:
  TABSTableReference();
  ~TABSTableReference();
  TABSTableReference(const TABSTableReference&) = delete;
  TABSTableReference& operator=(const TABSTableReference&) = delete;

  bool IsSubquery = false;
  AnsiString DatabaseName;  // a database file ("file".table)
  AnsiString TableName;
  AnsiString Pseudonym;
  AnsiString Password;
  bool InMemory = false;
  std::unique_ptr<TABSSQLUnion> Subquery;
  std::unique_ptr<TABSTableReference> Nested;  // "(" reference ")"
  // With KeepTable, the closed table object of this table from the last
  // run (nil before the first), which the table operator built for the
  // reference opens again and puts back.
  bool KeepTable = false;
  std::unique_ptr<TABSSQLTable> Kept;
  // Where the static copy of this one table's rows waits between runs, or
  // nil.
  TABSAO::TKeptResult* KeptResult = nullptr;
  std::vector<std::unique_ptr<TABSJoinSpec>> Joins;
};

struct TABSJoinSpec {
  Byte Kind = 1;  // 0 cross, 1 inner, 2 left, 3 right, 4 full
  bool Natural = false;
  std::unique_ptr<TABSTableReference> Table;
  std::unique_ptr<TABSExpression> OnCondition;
  std::vector<AnsiString> UsingFields;
};

class TABSSQLSelect : public TABSSQLCursorCommand {
 public:
  // Parses at once when Lexer is given; without one the statement is
  // filled by its maker (the internal SELECT of UPDATE and DELETE).
  TABSSQLSelect(TABSLexer* Lexer, TABSSQLQueryContext* Query);
  ~TABSSQLSelect() override;

  void Parse() override;
  std::unique_ptr<TABSAO> BuildAlgebra(bool RequestLive, TABSExprRowSource* Outer) override;

  bool Distinct = false;
  Integer TopRowCount = -1;
  Integer FirstRowNo = -1;
  bool AllFields = false;
  std::vector<TABSSelectListItem> SelectList;
  std::vector<std::unique_ptr<TABSTableReference>> TableReferences;
  std::unique_ptr<TABSExpression> WhereCondition;
  std::unique_ptr<TABSExpression> HavingCondition;
  TABSFields GroupBy;

 private:
  void ParseSelectList();
  void ParseInto();
  std::unique_ptr<TABSTableReference> ParseTableReference(Integer NameCode);
  void ParseJoins(TABSTableReference& Ref);
  // A WHERE or ON condition (WithItemAliases: a select-list pseudonym
  // stands for its item's expression) or HAVING.
  std::unique_ptr<TABSExpression> ParseCondition(bool WithItemAliases = true);
  // A new tree of select-list item i's expression, parsed again from its
  // tokens.
  std::unique_ptr<TABSExprNode> ReparseItem(size_t Item);
  void ParseFieldNameList(TABSFields& List);
  AnsiString ParsePseudonym(Integer Code);
  std::vector<TABSFieldAlias> FieldAliases() const;

  std::unique_ptr<TABSAO> BuildReference(TABSTableReference& Ref, TABSExprRowSource* Outer);
  // The cross join of Trees[First..Last), bracketed evenly.
  std::unique_ptr<TABSAO> BuildCrossJoin(std::vector<std::unique_ptr<TABSAO>>& Trees, size_t First, size_t Last,
                                         TABSExprRowSource* Outer);

  // The token where each select-list item's expression starts (-1 for an
  // item without one).
  std::vector<Integer> FItemPositions;
};

// A node of a parsed query expression.
class TABSQueryExprNode {
 public:
  Byte Kind = 0;  // 0 a plain SELECT block, 1 UNION, 2 EXCEPT or MINUS, 3 INTERSECT
  std::unique_ptr<TABSQueryExprNode> Left, Right;
  bool All = false;
  bool Corresponding = false;
  std::unique_ptr<TABSFields> CorrespondingBy;
  std::unique_ptr<TABSSQLSelect> Select;
};

class TABSSQLUnion : public TABSSQLCursorCommand {
 public:
  // Parses at once. Nested: a subquery, which ends before a ")" or where
  // the enclosing statement goes on; otherwise the command must end after
  // the expression (20260).
  TABSSQLUnion(TABSLexer* Lexer, TABSSQLQueryContext* Query, bool Nested = false);
  ~TABSSQLUnion() override;

  void Parse() override;
  std::unique_ptr<TABSAO> BuildAlgebra(bool RequestLive, TABSExprRowSource* Outer) override;
  void Execute(bool OpenResult, bool& ReadOnlyResult, bool RequestLive) override;
  // A SELECT of one table without INTO runs again on new parameter values:
  // it is read again from its tokens, which took them, and the table object
  // stays from run to run, closed in between.
  bool CanRunAgain() const override;
  void ParametersRebound() override { FParseAgain = true; }
  void ReleaseResult() override;

  std::unique_ptr<TABSQueryExprNode> Root;

 private:
  // The one table a plain SELECT reads, or nil.
  TABSTableReference* SingleTable() const;
  bool FParseAgain = false;
  TABSAO::TKeptResult FKeptResult;
  // Takes the tree of the last run again for this one (its static copy
  // over the one table); false, and the statement as it was, when it
  // cannot.
  bool RefillTree(TABSAO& Tree);
  std::unique_ptr<TABSQueryExprNode> ParseExpression();
  std::unique_ptr<TABSQueryExprNode> ParseTerm();
  std::unique_ptr<TABSQueryExprNode> ParsePrimary();
  void ParseCorresponding(TABSQueryExprNode& Node);
  std::unique_ptr<TABSAO> BuildNode(TABSQueryExprNode& Node, bool RequestLive, TABSExprRowSource* Outer);
  // Union nodes over Terms[First..Last), balanced.
  std::unique_ptr<TABSAO> BuildUnionRun(const std::vector<TABSQueryExprNode*>& Terms, size_t First, size_t Last,
                                        bool Distinct, TABSExprRowSource* Outer);

  bool FNested;
};

// Registers what expression nodes use of the statements: the runner of
// subqueries and the tables of LASTAUTOINC.
void RegisterSQLExpressionServices();
