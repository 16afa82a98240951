#pragma once
// TABSAOTableExpr: a table-like operator over a whole subquery: a derived
// table of the FROM clause, the computing node over a single table scan
// (expression columns), or the static copy of a result that is not to be
// live. Its rows are the subquery's rows; executing it materialises them.
//
// Thread-safety: as TABSAO.

#include "engine/query/relational_operator.h"

class TABSAOTableExpr : public TABSAO {
 public:
  // One link per output field of Subquery (its selected fields, named by
  // their display names; every link, named by its field name, without a
  // projection), each hidden until the outer query names it.
  TABSAOTableExpr(TABSSQLQueryContext* Context, std::unique_ptr<TABSAO> Subquery);

  // Shows every link as the subquery shows it (the static copy).
  void SelectAll(bool Distinct);

  // A table of the FROM clause (a subquery or a named parenthesised
  // reference): conditions stay on it and are not pushed into it.
  bool IsDerivedTable = false;

  void InternalFirst() override { Left->First(); }
  void InternalNext() override { Left->Next(); }
  bool InternalEof() override { return Left->Eof(); }
  Int64 InternalRecordCount() override { return Left->RecordCount(); }
};
