#pragma once
// The SQL engine's table definitions (TABSSQLColumn, TABSSQLIndex) in the
// engine's form and back, through the advanced definitions the table
// component uses: a column's NOT NULL and bounds travel as constraints, a
// primary or unique index as its key constraint, so that the engine checks
// them on every change; and a table's restructuring by copying its rows.
//
// Plain functions over values; no state.

#include <functional>
#include <memory>
#include <vector>

#include "engine/foundation/constraint_def.h"
#include "engine/foundation/field_def.h"
#include "engine/foundation/index_def.h"
#include "engine/query/sql_table.h"

// The engine's definitions of Columns and Indexes (each target cleared).
void SQLDefsToEngineDefs(const std::vector<TABSSQLColumn>& Columns, const std::vector<TABSSQLIndex>& Indexes,
                         TABSFieldDefs& Fields, TABSIndexDefs& IndexDefs, TABSConstraintDefs& Constraints);

// The SQL engine's description of a table's definitions; temporary
// indexes (made for one scan's order) are left out.
void EngineDefsToSQLDefs(const TABSFieldDefs& Fields, const TABSIndexDefs& IndexDefs,
                         const TABSConstraintDefs& Constraints, std::vector<TABSSQLColumn>& Columns,
                         std::vector<TABSSQLIndex>& Indexes);

// Gives Table (closed, its FieldDefs and IndexDefs holding the new
// definitions) those definitions, keeping its rows: a new table of a
// temporary name in the same database (made by MakeTable) takes the new
// definitions, every row is copied into it column by name, then it takes
// the place of the old table. A failure leaves the old table as it was and
// answers false with ErrorText.
bool RestructureByCopy(TABSSQLTable& Table, const std::function<std::unique_ptr<TABSSQLTable>()>& MakeTable,
                       AnsiString& ErrorText);
