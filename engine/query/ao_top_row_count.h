#pragma once
// TABSAOSQLTopRowCount: passes its child's rows through so that TOP n [, m]
// cuts them when the node is materialised (after its ORDER BY, when it has
// one). Its links mirror the child's, with the child's select list.
//
// Thread-safety: as TABSAO.

#include "engine/query/relational_operator.h"

class TABSAOSQLTopRowCount : public TABSAO {
 public:
  TABSAOSQLTopRowCount(TABSSQLQueryContext* Context, std::unique_ptr<TABSAO> Child);

  void InternalFirst() override { Left->First(); }
  void InternalNext() override { Left->Next(); }
  bool InternalEof() override { return Left->Eof(); }
  Int64 InternalRecordCount() override { return Left->RecordCount(); }
};
