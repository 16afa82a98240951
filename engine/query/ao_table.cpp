/*
 * Opens one table and serves its rows straight from the table's own cursor. The constructor takes
 * over or sets up the table object, opens it and makes a link for each column; SetProjection
 * narrows what the table shows, and Execute hands it the condition and ordering before moving to
 * the first row. The destructor unlocks and closes the table, or passes it back to the keeper for
 * a later run.
 */
#include "engine/query/ao_table.h"

#include "engine/foundation/abs_exception.h"
#include "platform/rtl/collation.h"

TABSAOTable::TABSAOTable(TABSSQLQueryContext* Ctx, const AnsiString& ATableName, const AnsiString& Password,
                         bool InMemory, bool ATableOption, const AnsiString& SessionName,
                         const AnsiString& DatabaseFileName, const AnsiString& DatabaseName, const AnsiString& AAlias,
                         std::unique_ptr<TABSSQLTable>* Keeper)
    : TABSAO(Ctx, nullptr, nullptr, AAlias, ATableName), FKeeper(Keeper) {
  // Moving the object out leaves the keeper empty while this operator uses it.
  if (FKeeper && *FKeeper) ResultTable = std::move(*FKeeper);
  TableOption = ATableOption;
  IsTableScan = true;
  TABSSQLTable& t = *ResultTable;
  if (!DatabaseFileName.empty()) {
    ExternalDatabase = Context->OpenExternalDatabase(DatabaseFileName, Password, TableOption);
    t.DatabaseName = ExternalDatabase->DatabaseName;
  } else {
    t.DatabaseName = DatabaseName;
  }
  t.SessionName = SessionName;
  t.TableName = TableName;
  t.InMemory = InMemory;
  t.Password = Password;
  t.TableOption = TableOption;
  try {
    t.Open();
  } catch (const Exception&) {
    throw EABSException(10303, "Cannot open table %s, InMemory = %d", {TableName, InMemory ? 1 : 0});
  }
  // FieldNo is the column's index in the table, and the alias, when there is one, replaces the
  // table name as qualifier.
  for (size_t i = 0; i < t.FieldDefs.size(); ++i) {
    const TABSSQLColumn& c = t.FieldDefs[i];
    TABSFieldLink l;
    l.FieldName = c.Name;
    l.DataType = c.DataType;
    l.Size = c.Size;
    l.Attr1 = c.Attr1;
    l.Attr2 = c.Attr2;
    l.Attr3 = c.Attr3;
    l.Table = &t;
    l.FieldNo = static_cast<Integer>(i);
    l.Hidden = true;
    l.Qualifier = Alias.empty() ? TableName : Alias;
    l.OriginName = c.Name;
    AddLink(l);
  }
}

TABSAOTable::~TABSAOTable() {
  // The table goes before the database object it lives in.
  try {
    if (ResultTable && ResultTable->Active() && TablesLocked) ResultTable->UnlockTable();
    // TakeClosedTable refuses a locked table, so the flag has to be cleared before it is called.
    TablesLocked = false;
    if (FKeeper) *FKeeper = TakeClosedTable();
    if (ResultTable && ResultTable->Active()) {
      ResultTable->SetCursorExpression(nullptr);
      ResultTable->Close();
    }
  } catch (...) {
  }
}

std::unique_ptr<TABSSQLTable> TABSAOTable::TakeClosedTable() {
  if (!ResultTable || TablesLocked) return nullptr;
  // The cursor must let go of the condition first, because the expression belongs to this operator
  // and the table object may outlive it.
  ResultTable->SetCursorExpression(nullptr);
  if (ResultTable->Active()) ResultTable->Close();
  return std::move(ResultTable);
}

void TABSAOTable::SetProjection(std::vector<TABSSelectListItem>& Items, bool ADistinct) {
  if (Items.empty()) {
    TABSAO::SetProjection(Items, ADistinct);
    return;
  }
  for (const auto& item : Items)
    if (!item.TableName.empty() && !QualifierMatches(item.TableName))
      throw EABSException(30327, "Invalid table name in reference. Table name = %s, table alias = %s, tname = %s",
                          {TableName, Alias, item.TableName});
  // A single star among the items is enough to show all the fields, and the table's projection is
  // then left alone.
  for (const auto& item : Items)
    if (item.AllFields) {
      // Every field shows; the dataset keeps all of them.
      for (auto& l : FieldLinks) l.Hidden = false;
      return;
    }
  TABSAO::SetProjection(Items, ADistinct);
  std::vector<AnsiString> names, displays;
  // The two lists run in step: entry k of each describes the same selected field.
  for (Integer i : SelectedFields) {
    names.push_back(ColumnNameOf(i));
    displays.push_back(OutputName(i));
  }
  ResultTable->SetProjection(names, displays);
}

void TABSAOTable::Execute(bool AExecuteFlag, TABSExprRowSource* AOuter) {
  ExecuteFlag = AExecuteFlag;
  if (AOuter) Outer = AOuter;
  if (Distinct) {
    // Equal rows side by side: the ORDER BY fields, then the rest.
    std::vector<TABSOrderByItem> order = OrderBy;
    // With ORDER BY on field 2 and distinct fields 0 and 2, the order becomes 2, 0. A repeated run
    // finds them all there and adds nothing.
    for (Integer i : DistinctFieldNos) {
      bool there = false;
      for (const auto& o : order) there = there || o.LinkNo == i;
      if (!there) order.push_back({i, false, false});
    }
    OrderBy = order;
  }
  if (Condition) {
    const Int64 generation = ResultTable->CursorGeneration();
    // A negative generation forces a new binding, as does a change of cursor, condition or outer
    // rows.
    if (generation < 0 || generation != FBoundGeneration || Condition.get() != FBoundCondition ||
        Outer != FBoundOuter) {
      // Forgotten first, so that if binding throws or the table declines the condition, the next
      // run binds again.
      FBoundCondition = nullptr;
      BindExpression(*Condition);
      // The table reads the condition's fields from its own record, so that
      // its indexes can answer comparisons with constants and outer values.
      std::vector<Integer> fieldNos;
      // A link that does not belong to this table is passed as -1.
      for (const auto& l : FieldLinks) fieldNos.push_back(l.Table == ResultTable.get() ? l.FieldNo : -1);
      if (ResultTable->BindCondition(*Condition, this, fieldNos)) {
        FBoundCondition = Condition.get();
        FBoundOuter = Outer;
        FBoundGeneration = generation;
      }
    } else {
      Condition->PrepareBound();
    }
    ResultTable->SetCursorExpression(Condition.get());
  }
  ApplyOrderBy();
  // Comes last, so that the condition and ordering are in place when the first row is picked.
  ResultTable->First();
}
