/*
 * Converts column and index descriptions between their SQL form and the engine's form, and
 * rebuilds a table by filling a second one and giving it the first one's name. The two converters
 * mirror each other: a setting carried one way has to be carried back by the other, or it is lost
 * on a round trip. The rebuild depends on its order of steps: the old table is deleted once the
 * copy is complete, and the rename comes last.
 */
#include "engine/components/abs_sql_table_defs.h"

#include "engine/components/abs_adv_defs.h"
#include "engine/foundation/abs_exception.h"
#include "engine/foundation/temporary_name.h"

void SQLDefsToEngineDefs(const std::vector<TABSSQLColumn>& Columns, const std::vector<TABSSQLIndex>& Indexes,
                         TABSFieldDefs& Fields, TABSIndexDefs& IndexDefs, TABSConstraintDefs& Constraints) {
  TABSAdvFieldDefs columns;
  for (const TABSSQLColumn& s : Columns) {
    TABSAdvFieldDef& d = *columns.AddFieldDef();
    d.Name = s.Name;
    d.DataType = static_cast<Byte>(s.DataType);
    d.Size = s.Size;
    d.Required = s.Required;
    // A holder that is not given is skipped, so the definition keeps the value it was constructed
    // with.
    if (s.DefaultValue.Given) d.DefaultValue.Assign(s.DefaultValue.Value, true);
    if (s.MinValue.Given) d.MinValue.Assign(s.MinValue.Value, true);
    if (s.MaxValue.Given) d.MaxValue.Assign(s.MaxValue.Value, true);
    d.AutoincIncrement = s.AutoincIncrement;
    d.AutoincInitialValue = s.AutoincInitialValue;
    d.AutoincMinValue = s.AutoincMinValue;
    d.AutoincMaxValue = s.AutoincMaxValue;
    d.Cycled = s.AutoincCycled;
    d.BlobCompressionAlgorithm = s.BLOBCompressionAlgorithm;
    d.BlobCompressionMode = s.BLOBCompressionMode;
    d.BlobBlockSize = s.BLOBBlockSize;
  }
  // As the table component prepares its definitions before a create: sizes
  // the types fix themselves (a GUID's text), values in their field's type.
  PrepareAdvFieldDefs(columns);
  TABSAdvIndexDefs indexes;
  for (const TABSSQLIndex& s : Indexes) {
    TIndexOptions o = 0;
    if (s.Primary) o |= ixPrimary;
    // A primary index gets both flags, ixPrimary | ixUnique, so a test for ixUnique alone finds it
    // too.
    if (s.Unique || s.Primary) o |= ixUnique;
    indexes.AddIndexDef(s.Name, s.Fields, s.DescFields, s.CaseInsFields, "", o, false);
  }
  // The field definitions first: the indexes are built over them.
  TABSConstraintDefs none;
  // This pass gets an empty index list and drops its constraints into none; what counts is Fields,
  // which the index conversion needs. The last call repeats it with the finished IndexDefs and is
  // the one that fills Constraints.
  AdvFieldDefsToEngineDefs(columns, TABSIndexDefs(), false, Fields, none);
  AdvIndexDefsToEngineIndexDefs(indexes, Fields, IndexDefs);
  AdvFieldDefsToEngineDefs(columns, IndexDefs, false, Fields, Constraints);
}

void EngineDefsToSQLDefs(const TABSFieldDefs& Fields, const TABSIndexDefs& IndexDefs,
                         const TABSConstraintDefs& Constraints, std::vector<TABSSQLColumn>& Columns,
                         std::vector<TABSSQLIndex>& Indexes) {
  TABSAdvFieldDefs columns;
  EngineDefsToAdvFieldDefs(Fields, Constraints, columns);
  Columns.clear();
  for (Integer i = 0; i < columns.Count(); ++i) {
    const TABSAdvFieldDef& s = columns.Items(i);
    TABSSQLColumn c;
    c.Name = s.Name;
    c.DataType = static_cast<TABSAdvancedFieldType>(s.DataType);
    // The size is read from the engine's field, not from the advanced definition. This relies on
    // columns and Fields having the same order, as i indexes both.
    c.Size = Fields.GetFieldDef(i)->DeclaredSize;
    c.Required = s.Required;
    // A null variant becomes Given = false and its value is not copied, so Value has a meaning
    // only while Given is set.
    auto take = [](TABSValueHolder& Holder, const TABSVariant& Value) {
      Holder.Given = !Value.IsNull();
      if (Holder.Given) Holder.Value.Assign(Value, true);
    };
    take(c.DefaultValue, s.DefaultValue);
    take(c.MinValue, s.MinValue);
    take(c.MaxValue, s.MaxValue);
    c.AutoincIncrement = s.AutoincIncrement;
    c.AutoincInitialValue = s.AutoincInitialValue;
    c.AutoincMinValue = s.AutoincMinValue;
    c.AutoincMaxValue = s.AutoincMaxValue;
    c.AutoincCycled = s.Cycled;
    c.BLOBCompressionAlgorithm = s.BlobCompressionAlgorithm;
    c.BLOBCompressionMode = s.BlobCompressionMode;
    c.BLOBBlockSize = s.BlobBlockSize;
    Columns.push_back(c);
  }
  Indexes.clear();
  for (Integer i = 0; i < IndexDefs.GetCount(); ++i) {
    const TABSIndexDef* d = IndexDefs.GetItem(i);
    if (d->Temporary) continue;
    TABSSQLIndex x;
    x.Name = d->Name;
    x.Primary = d->Primary;
    x.Unique = d->Unique;
    for (Integer k = 0; k < d->GetColumnCount(); ++k) {
      const TABSIndexColumn& col = d->GetColumn(k);
      // Columns A, B (descending) and C give Fields "A;B;C" and DescFields "B". Testing k is
      // enough for Fields, which takes each column; the other two lists must test their own
      // emptiness, since B comes first in DescFields although k is 1.
      x.Fields += (k ? ";" : "") + col.FieldName;
      if (col.Descending) x.DescFields += (x.DescFields.empty() ? "" : ";") + col.FieldName;
      if (col.CaseInsensitive) x.CaseInsFields += (x.CaseInsFields.empty() ? "" : ";") + col.FieldName;
    }
    Indexes.push_back(x);
  }
}

bool RestructureByCopy(TABSSQLTable& Table, const std::function<std::unique_ptr<TABSSQLTable>()>& MakeTable,
                       AnsiString& ErrorText) {
  // Copied before Table is opened, so nothing the open does to its lists can change them; the
  // failure path also puts them back from here.
  const std::vector<TABSSQLColumn> columns = Table.FieldDefs;
  const std::vector<TABSSQLIndex> indexes = Table.IndexDefs;
  std::unique_ptr<TABSSQLTable> copy;
  try {
    if (Table.Active()) Table.Close();
    Table.Open();
    copy = MakeTable();
    copy->DatabaseName = Table.DatabaseName;
    copy->SessionName = Table.SessionName;
    copy->InMemory = Table.InMemory;
    copy->Temporary = Table.Temporary;
    copy->Password = Table.Password;
    do {
      copy->TableName = MakeTemporaryName("RESTRUCTURE_");
    } while (copy->Exists());
    copy->FieldDefs = columns;
    copy->IndexDefs = indexes;
    copy->CreateTable();
    copy->Open();
    std::vector<Integer> from;
    // Maps each new column to the old field of that name. Old fields ID, NAME and new columns
    // NAME, AGE give {1, -1}; AGE has no source and is skipped below.
    for (const TABSSQLColumn& c : columns) from.push_back(Table.FindField(c.Name));
    TABSVariant v;
    for (Table.First(); !Table.Eof(); Table.Next()) {
      copy->Append();
      for (size_t i = 0; i < from.size(); ++i) {
        if (from[i] < 0) continue;
        Table.GetFieldValue(from[i], v);
        copy->SetFieldValue(static_cast<Integer>(i), &v);
      }
      copy->Post();
    }
    copy->Close();
    Table.Close();
    // Deleting comes last in this block: by now each row is posted to the copy and both tables are
    // closed.
    Table.DeleteTable();
  } catch (const Exception& e) {
    ErrorText = e.Message;
    try {
      if (Table.Active()) Table.Close();
      if (copy && copy->Exists()) {
        if (copy->Active()) copy->Cancel();
        copy->DeleteTable();
      }
    } catch (const Exception&) {
      // The copy stays behind under its temporary name; the table is whole.
    }
    Table.FieldDefs = columns;
    Table.IndexDefs = indexes;
    return false;
  }
  // The old table is gone: the copy takes its name.
  try {
    // A failure here must not reach the cleanup above, which deletes the copy: it now holds the
    // only rows. Its temporary name goes into ErrorText so that they can be found.
    copy->RenameTable(Table.TableName);
  } catch (const Exception& e) {
    ErrorText = e.Message + " (the rows are kept in table " + copy->TableName + ")";
    return false;
  }
  return true;
}
