#pragma once
// TABSAOTable: the leaf of every operator tree, one table of the FROM
// clause. Its result table is the base table itself, so it never copies
// rows: its WHERE part becomes the table's record condition, its ORDER BY
// an index choice and its select list the table's projection. Every field
// starts hidden and is unhidden as the query names it.
//
// Thread-safety: as TABSAO. Invariant: the base table is open from
// construction to destruction.

#include "engine/query/relational_operator.h"

class TABSAOTable final : public TABSAO {
 public:
  // DatabaseFileName names another database file (empty: the DatabaseName
  // database). Raises 10303 when the table cannot be opened. Keeper, when
  // given, keeps a statement's table object from run to run: the operator
  // opens the closed one it holds instead of a new one, and puts it back
  // closed when the operator goes (which a copy of the rows may make early).
  TABSAOTable(TABSSQLQueryContext* Context, const AnsiString& TableName, const AnsiString& Password, bool InMemory,
              bool TableOption, const AnsiString& SessionName, const AnsiString& DatabaseFileName,
              const AnsiString& DatabaseName, const AnsiString& Alias,
              std::unique_ptr<TABSSQLTable>* Keeper = nullptr);
  ~TABSAOTable() override;

  void Execute(bool ExecuteFlag, TABSExprRowSource* Outer) override;
  void SetProjection(std::vector<TABSSelectListItem>& Items, bool Distinct) override;
  // Closes the table and hands its object over, to be opened again by a
  // later run's operator; nil while the table is locked for the statement.
  std::unique_ptr<TABSSQLTable> TakeClosedTable();
  // The table object stays with the operator to its end: an operator kept
  // from run to run by the node above it holds it itself.
  void KeepTableHere() { FKeeper = nullptr; }

  std::unique_ptr<TABSSQLExternalDatabase> ExternalDatabase;

 private:
  std::unique_ptr<TABSSQLTable>* FKeeper;
  // What the condition was last bound to: a run on the same table cursor
  // and outer rows takes the binding as it is (constants may have taken new
  // values; they are prepared again).
  const TABSExpression* FBoundCondition = nullptr;
  TABSExprRowSource* FBoundOuter = nullptr;
  Int64 FBoundGeneration = -1;
};
