/*
 * Keeps the databases of the SQL table seam as maps in memory and runs table objects and a query
 * context over them. Table objects hold a shared table and read it through a view of their own, a
 * list of row ids filtered by the record condition and sorted by the chosen index. Changes to a
 * shared table raise its Version, and a view built at another Version is rebuilt before it is next
 * used. Append or Edit fills an edit buffer, SetFieldValue changes it, and Post checks it and
 * writes it to the shared rows. Transactions copy the tables of one database at the start and put
 * the copies back on rollback.
 */
#include "engine/query/sql_table_store.h"

#include <algorithm>
#include <optional>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/field_def.h"
#include "engine/foundation/own_error_codes.h"
#include "engine/foundation/temporary_name.h"
#include "engine/foundation/value_conversion.h"
#include "engine/query/expression.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/text_case.h"

using engine_query::TStoreDatabase;
using engine_query::TStoreRow;
using engine_query::TStoreTable;

namespace {

// Splits at ";" or "," and drops empty items, so "A;;B," gives A and B, and an empty list gives no
// items.
std::vector<AnsiString> SplitList(const AnsiString& List) {
  std::vector<AnsiString> out;
  AnsiString item;
  for (char c : List) {
    if (c == ';' || c == ',') {
      if (!item.empty()) out.push_back(item);
      item.clear();
    } else if (c != ' ') {
      item += c;
    }
  }
  if (!item.empty()) out.push_back(item);
  return out;
}

// Splits the list anew on each call and compares without regard to case.
bool InList(const AnsiString& List, const AnsiString& Name) {
  for (const auto& n : SplitList(List))
    if (AnsiSameText(n, Name)) return true;
  return false;
}

// A value converted to the column's base type (NULL stays NULL).
void StoreValue(TABSValueHolder& Cell, const TABSVariant& Source, TABSAdvancedFieldType Type) {
  // Set before the NULL test, because Given means that a value was declared, and NULL counts as
  // one.
  Cell.Given = true;
  TABSBaseFieldType base = AdvancedTypeToBaseType(Type);
  if (Source.IsNull()) {
    // The cleared value keeps the column's base type, so a NULL cell is still a typed value.
    Cell.Value.Clear(base);
    return;
  }
  // BLOB and memo columns hold their bytes as text, as the engine reads
  // them.
  if (IsBlobBaseType(base) && Source.GetDataType() == bftBlob) {
    Cell.Value.Clear(bftString);
    Cell.Value.SetAsString(
        AnsiString(static_cast<const char*>(Source.GetBuffer()), static_cast<size_t>(Source.GetSize())));
    return;
  }
  // A value already of the base type needs no conversion, and a string given to a BLOB or memo
  // column is kept as a string, the same form the branch above makes from BLOB bytes.
  if (Source.GetDataType() == base || (IsBlobBaseType(base) && Source.IsString())) {
    Cell.Value.Assign(Source, true);
    return;
  }
  // Other pairs of types are converted from the raw buffer into a temporary, whose bytes then
  // become the cell's value under the column's base type.
  engine_foundation::TConvertedValue out;
  engine_foundation::ConvertValue(Source.GetBuffer(), Source.GetSize(), Source.GetDataType(), base, out);
  Cell.Value.SetDataBuffer(out.Data(), out.Size(), 1, base);
}

// Returns one of the cmp codes rather than a sign. Callers must treat cmpEqual and cmpBothNull
// alike as "same", and cmpFirstNull as the NULL standing on the left side.
Byte CompareCells(const TABSValueHolder& a, const TABSValueHolder& b, bool CaseInsensitive) {
  return a.Value.Compare(b.Value, true, false, CaseInsensitive);
}

}  // namespace

// ---------------------------------------------------------------------------
// The store

TStoreDatabase& TABSSQLTableStore::Database(const AnsiString& Name) {
  // Names are looked up in upper case, an alias before a database of the same name. One alias step
  // is followed, and a database not seen before is made empty by the lookup itself, so asking for
  // a table in an unknown database raises no error here.
  AnsiString key = AnsiUpperCase(Name);
  auto alias = FAliases.find(key);
  if (alias != FAliases.end()) key = alias->second;
  return FDatabases[key];
}

void TABSSQLTableStore::SetAlias(const AnsiString& Alias, const AnsiString& Db) {
  FAliases[AnsiUpperCase(Alias)] = AnsiUpperCase(Db);
}

// Looks in both maps with count, so unlike Database it adds no entry for a name it does not find.
bool TABSSQLTableStore::IsKnownName(const AnsiString& Name) const {
  AnsiString key = AnsiUpperCase(Name);
  return FAliases.count(key) > 0 || FDatabases.count(key) > 0;
}

void TABSSQLTableStore::RemoveAlias(const AnsiString& Alias) { FAliases.erase(AnsiUpperCase(Alias)); }

// Draws names until one is neither an alias nor a database. A clash would hide that database,
// because Database resolves aliases first. The alias lives as long as this object, which therefore
// must not outlive the store it refers to.
TABSSQLStoreExternalDatabase::TABSSQLStoreExternalDatabase(TABSSQLTableStore& Store, const AnsiString& FileName)
    : FStore(Store) {
  do {
    DatabaseName = MakeTemporaryName("ExternalDb");
  } while (FStore.IsKnownName(DatabaseName));
  FStore.SetAlias(DatabaseName, FileName);
}

// Takes away the second name only. The database stays in the store under its file name, with its
// tables, and can be opened again.
TABSSQLStoreExternalDatabase::~TABSSQLStoreExternalDatabase() { FStore.RemoveAlias(DatabaseName); }

std::shared_ptr<TStoreTable> TABSSQLTableStore::FindTable(const AnsiString& Db, const AnsiString& Table) {
  auto& d = Database(Db);
  auto it = d.Tables.find(AnsiUpperCase(Table));
  return it == d.Tables.end() ? nullptr : it->second;
}

Integer TABSSQLTableStore::TableCount(const AnsiString& Db) { return static_cast<Integer>(Database(Db).Tables.size()); }

void TABSSQLTableStore::StartTransaction(const AnsiString& Db) {
  auto& d = Database(Db);
  // One snapshot per database, so transactions do not nest: a second start raises and leaves the
  // first one running.
  if (d.Snapshot) throw EABSException(abs_error::kTransactionAlreadyActive, "Transaction is already active");
  d.Snapshot = std::make_unique<std::map<AnsiString, TStoreTable>>();
  // Copies the tables by value, rows and counters included. Later changes to the shared tables
  // leave the copies alone, at the cost of a full copy of the database per transaction.
  for (auto& [name, t] : d.Tables) d.Snapshot->emplace(name, *t);
}

void TABSSQLTableStore::Commit(const AnsiString& Db) {
  auto& d = Database(Db);
  if (!d.Snapshot) throw EABSException(20229, "Database is not in transaction. Cannot perform operation");
  // The changes were made in the live tables all along, so committing only drops the copies.
  d.Snapshot.reset();
}

void TABSSQLTableStore::Rollback(const AnsiString& Db) {
  auto& d = Database(Db);
  if (!d.Snapshot) throw EABSException(20229, "Database is not in transaction. Cannot perform operation");
  std::map<AnsiString, std::shared_ptr<TStoreTable>> tables;
  for (auto& [name, saved] : *d.Snapshot) {
    auto it = d.Tables.find(name);
    // A table that still exists is restored inside its shared object, so table objects that have
    // it open see the old rows again. One dropped since the start gets a new object.
    std::shared_ptr<TStoreTable> t = it != d.Tables.end() ? it->second : std::make_shared<TStoreTable>();
    // Version and the lock fields are set aside because the assignment below overwrites them with
    // the values from the start of the transaction.
    Int64 version = t->Version;
    AnsiString lockSession = t->LockSession;
    Integer lockCount = t->LockCount;
    *t = saved;
    // Goes one past the current Version instead of back to the saved one. If the table went from 5
    // to 8 in the transaction, it gets 9. With 5 again, a view built at 5 or a later reuse of 8
    // could pass for current.
    t->Version = version + 1;
    // Locks belong to the table objects that took them and are not undone by a rollback. Their own
    // counts of locks must still match the table's.
    t->LockSession = lockSession;
    t->LockCount = lockCount;
    tables[name] = t;
  }
  // The new map holds just the names in the snapshot, so tables created since the start of the
  // transaction disappear here.
  d.Tables = std::move(tables);
  d.Snapshot.reset();
}

bool TABSSQLTableStore::InTransaction(const AnsiString& Db) { return Database(Db).Snapshot != nullptr; }

// ---------------------------------------------------------------------------
// Table objects

TABSSQLStoreTable::~TABSSQLStoreTable() {
  // Without a table UnlockTable returns false and leaves FLocks as it is, so the loop must run
  // only while one is held.
  if (FTable) {
    while (FLocks > 0) UnlockTable();
  }
}

AnsiString TABSSQLStoreTable::StoreDatabaseName() const {
  // Temporary wins over InMemory when both are set, and either one makes DatabaseName irrelevant.
  if (Temporary) return "TEMP";
  if (InMemory) return "MEMORY";
  return DatabaseName;
}

// Access to the shared table for methods that need it open: raises on a closed table instead of
// dereferencing a null pointer.
TStoreTable& TABSSQLStoreTable::Table() const {
  CheckActive();
  return *FTable;
}

void TABSSQLStoreTable::CheckActive() const {
  if (!FTable) throw EABSException(10300, "Nil pointer occured");
}

bool TABSSQLStoreTable::Exists() {
  if (TableName.empty()) return false;
  return FStore.FindTable(StoreDatabaseName(), TableName) != nullptr;
}

void TABSSQLStoreTable::Open() {
  // Opening an open table does nothing, so changed FieldDefs and IndexDefs are not overwritten by
  // a second call.
  if (FTable) return;
  FTable = FStore.FindTable(StoreDatabaseName(), TableName);
  if (!FTable) throw EABSException(10028, "Table not found, table name = %s", {TableName});
  // These are copies: changes the caller makes to them reach the stored table only through
  // RestructureTable.
  FieldDefs = FTable->Fields;
  IndexDefs = FTable->Indexes;
  ++DefinitionsRead;
  FIndexName.clear();
  FTemporaryIndexes.clear();
  // No built view carries -1, so this marks the view as out of date.
  FViewVersion = -1;
  FEditState = 0;
  // Builds the first view, with a record condition set before Open already applied.
  First();
}

void TABSSQLStoreTable::Close() {
  while (FLocks > 0) UnlockTable();
  // Must follow the release of the locks, since UnlockTable needs FTable to lower the counts.
  // FieldDefs and IndexDefs stay filled after closing, while the condition and the projection are
  // dropped and have to be set again.
  FTable.reset();
  FView.clear();
  FViewPos.clear();
  FCondition = nullptr;
  FEditState = 0;
  FProjectionNames.clear();
  FProjectionDisplayNames.clear();
}

// Checks the whole definition before anything is stored, so a refused definition leaves the
// database without the table. The object itself stays closed afterwards; Open is a separate step.
void TABSSQLStoreTable::CreateTable() {
  if (Exists()) throw EABSException(abs_error::kTableAlreadyExists, "Table '%s' already exists", {TableName});
  if (FieldDefs.empty()) throw EABSException(10131, "Error creating table - no fields were specified");
  for (size_t i = 0; i < FieldDefs.size(); ++i) {
    if (AdvancedTypeToBaseType(FieldDefs[i].DataType) == bftUnknown)
      throw EABSException(30007, "Unsupported data type '%s'", {AdvancedTypeToName(FieldDefs[i].DataType)});
    for (size_t j = 0; j < i; ++j)
      if (AnsiSameText(FieldDefs[i].Name, FieldDefs[j].Name))
        throw EABSException(10424, "Duplicate field name %s", {FieldDefs[i].Name});
  }
  auto t = std::make_shared<TStoreTable>();
  t->Name = TableName;
  t->Fields = FieldDefs;
  t->Indexes = IndexDefs;
  for (auto& c : t->Fields) {
    // An increment of 0 would not move the counter on, so the stored definition takes 1 instead.
    // The caller's FieldDefs keep their 0 until the table is opened.
    if (IsAutoIncAdvancedType(c.DataType) && c.AutoincIncrement == 0) c.AutoincIncrement = 1;
  }
  for (const auto& ix : t->Indexes)
    for (const auto& f : SplitList(ix.Fields)) {
      bool found = false;
      for (const auto& c : t->Fields) found = found || AnsiSameText(c.Name, f);
      if (!found) throw EABSException(20047, "Cannot find index field '%s'", {f});
    }
  // One counter per field, also for fields that are no autoincrement, so that the field number
  // serves as the index.
  t->AutoincCounters.assign(t->Fields.size(), 0);
  for (size_t i = 0; i < t->Fields.size(); ++i)
    t->AutoincCounters[i] = t->Fields[i].AutoincInitialValue;
  FStore.Database(StoreDatabaseName()).Tables[AnsiUpperCase(TableName)] = t;
}

void TABSSQLStoreTable::DeleteTable() {
  // Gives back this object's locks and its share of the table first.
  Close();
  auto& d = FStore.Database(StoreDatabaseName());
  auto it = d.Tables.find(AnsiUpperCase(TableName));
  if (it == d.Tables.end()) throw EABSException(20132, "Table '%s' not found", {TableName});
  // Other table objects may still hold the shared table, which then lives on outside the map until
  // they close. The raised Version makes them rebuild their views.
  it->second->Version++;
  d.Tables.erase(it);
}

void TABSSQLStoreTable::EmptyTable() {
  bool wasOpen = FTable != nullptr;
  if (!wasOpen) Open();
  // Only the rows go. The row id and autoincrement counters are kept, so numbering continues where
  // it was.
  FTable->Rows.clear();
  FTable->Version++;
  if (!wasOpen) Close();
}

void TABSSQLStoreTable::RenameTable(const AnsiString& NewName) {
  Close();
  auto& d = FStore.Database(StoreDatabaseName());
  auto it = d.Tables.find(AnsiUpperCase(TableName));
  if (it == d.Tables.end()) throw EABSException(20134, "Table '%s' not found", {TableName});
  // A name that differs only in case has the same key as the table itself, so renaming "orders" to
  // "Orders" is let through.
  if (d.Tables.count(AnsiUpperCase(NewName)) && !AnsiSameText(NewName, TableName))
    throw EABSException(30451, "Table %s already exists", {NewName});
  auto t = it->second;
  d.Tables.erase(it);
  t->Name = NewName;
  // The same shared object moves to the new key, so other table objects that have it open keep
  // working on it.
  d.Tables[AnsiUpperCase(NewName)] = t;
  TableName = NewName;
}

void TABSSQLStoreTable::RenameField(const AnsiString& OldName, const AnsiString& NewName) {
  bool wasOpen = FTable != nullptr;
  if (!wasOpen) Open();
  auto& t = *FTable;
  Integer no = -1;
  for (size_t i = 0; i < t.Fields.size(); ++i)
    if (AnsiSameText(t.Fields[i].Name, OldName)) no = static_cast<Integer>(i);
  if (no < 0) throw EABSException(30349, "Field '%s' not found", {OldName});
  // The field's own number is skipped, which allows a change of case in its name.
  for (size_t i = 0; i < t.Fields.size(); ++i)
    if (static_cast<Integer>(i) != no && AnsiSameText(t.Fields[i].Name, NewName))
      throw EABSException(30351, "Field by name '%s' already exists", {NewName});
  for (auto& ix : t.Indexes) {
    for (AnsiString* list : {&ix.Fields, &ix.DescFields, &ix.CaseInsFields}) {
      // Each list is taken apart and joined again even where the name does not occur, which also
      // normalises it: "A, B" becomes "A;B".
      auto names = SplitList(*list);
      AnsiString joined;
      for (auto& n : names) {
        if (AnsiSameText(n, OldName)) n = NewName;
        joined += (joined.empty() ? "" : ";") + n;
      }
      *list = joined;
    }
  }
  t.Fields[static_cast<size_t>(no)].Name = NewName;
  t.Version++;
  FieldDefs = t.Fields;
  IndexDefs = t.Indexes;
  ++DefinitionsRead;
  if (!wasOpen) Close();
}

// Prepares the new rows, indexes and counters beside the old ones and assigns them only at the
// end, so a failure on the way leaves the stored table as it was.
bool TABSSQLStoreTable::RestructureTable(AnsiString& ErrorText) {
  try {
    bool wasOpen = FTable != nullptr;
    // The caller's changed definitions are set aside because Open replaces FieldDefs and IndexDefs
    // with the stored ones.
    std::vector<TABSSQLColumn> fields = FieldDefs;
    std::vector<TABSSQLIndex> indexes = IndexDefs;
    if (!wasOpen) Open();
    FieldDefs = fields;
    IndexDefs = indexes;
    auto& t = *FTable;
    // For each new column, the number of the old column with the same name, or -1 for an added
    // one. Going from Id, Name to Name, City gives 1, -1. A column given a new name therefore
    // counts as added, and its old values are not carried over.
    std::vector<Integer> from(FieldDefs.size(), -1);
    for (size_t i = 0; i < FieldDefs.size(); ++i) {
      if (AdvancedTypeToBaseType(FieldDefs[i].DataType) == bftUnknown)
        throw EABSException(30007, "Unsupported data type '%s'", {AdvancedTypeToName(FieldDefs[i].DataType)});
      for (size_t j = 0; j < t.Fields.size(); ++j)
        if (AnsiSameText(FieldDefs[i].Name, t.Fields[j].Name)) from[i] = static_cast<Integer>(j);
    }
    for (const auto& ix : IndexDefs)
      for (const auto& f : SplitList(ix.Fields)) {
        bool found = false;
        for (const auto& c : FieldDefs) found = found || AnsiSameText(c.Name, f);
        if (!found) throw EABSException(20047, "Cannot find index field '%s'", {f});
      }
    std::map<Int64, TStoreRow> rows;
    for (auto& [id, row] : t.Rows) {
      TStoreRow r;
      r.Values.resize(FieldDefs.size());
      for (size_t i = 0; i < FieldDefs.size(); ++i) {
        if (from[i] >= 0) {
          StoreValue(r.Values[i], row.Values[static_cast<size_t>(from[i])].Value, FieldDefs[i].DataType);
        } else {
          // An added column takes its declared default in the existing rows, or NULL when none was
          // declared.
          const auto& d = FieldDefs[i].DefaultValue;
          TABSVariant none(AdvancedTypeToBaseType(FieldDefs[i].DataType));
          StoreValue(r.Values[i], d.Given ? d.Value : none, FieldDefs[i].DataType);
        }
      }
      // Rows keep their ids, so bookmarks taken before the change still find them.
      rows.emplace(id, std::move(r));
    }
    // Counters follow their columns to the new positions; added columns start from their initial
    // value.
    std::vector<Int64> counters(FieldDefs.size(), 0);
    for (size_t i = 0; i < FieldDefs.size(); ++i)
      counters[i] = from[i] >= 0 ? t.AutoincCounters[static_cast<size_t>(from[i])] : FieldDefs[i].AutoincInitialValue;
    t.Fields = FieldDefs;
    t.Indexes = IndexDefs;
    t.Rows = std::move(rows);
    t.AutoincCounters = counters;
    t.Version++;
    FViewVersion = -1;
    if (!wasOpen) Close();
    return true;
  } catch (const Exception& e) {
    ErrorText = e.Message;
    return false;
  }
}

void TABSSQLStoreTable::AddIndex(const AnsiString& Name, const AnsiString& Fields, const AnsiString& CaseInsFields,
                                 const AnsiString& DescFields, bool Unique) {
  bool wasOpen = FTable != nullptr;
  if (!wasOpen) Open();
  auto& t = *FTable;
  if (Name.empty()) throw EABSException(20046, "Invalid index name '%s'", {Name});
  for (const auto& ix : t.Indexes)
    if (AnsiSameText(ix.Name, Name)) throw EABSException(20046, "Invalid index name '%s'", {Name});
  for (const auto& f : SplitList(Fields)) {
    bool found = false;
    for (const auto& c : t.Fields) found = found || AnsiSameText(c.Name, f);
    if (!found) throw EABSException(20047, "Cannot find index field '%s'", {f});
  }
  TABSSQLIndex ix;
  ix.Name = Name;
  ix.Fields = Fields;
  ix.DescFields = DescFields;
  ix.CaseInsFields = CaseInsFields;
  ix.Unique = Unique;
  // The index is stored before the rows are tested, because ViolatesUnique looks at the table's
  // own index list.
  t.Indexes.push_back(ix);
  IndexDefs = t.Indexes;
  AnsiString violated;
  // Each row is compared with the others, so the test takes time in the square of the row count.
  // On the first clash the index is taken out again, and the error names the new index.
  if (Unique)
    for (auto& [id, row] : t.Rows)
      if (ViolatesUnique(row.Values, id, violated)) {
        t.Indexes.pop_back();
        IndexDefs = t.Indexes;
        throw EABSException(abs_error::kKeyViolation, "Key violation in index '%s'", {Name});
      }
  t.Version++;
  if (!wasOpen) Close();
}

void TABSSQLStoreTable::DeleteIndex(const AnsiString& Name) {
  bool wasOpen = FTable != nullptr;
  if (!wasOpen) Open();
  auto& t = *FTable;
  auto it = std::find_if(t.Indexes.begin(), t.Indexes.end(),
                         [&](const TABSSQLIndex& ix) { return AnsiSameText(ix.Name, Name); });
  if (it == t.Indexes.end()) throw EABSException(20021, "Cannot delete index '%s'. Index not found", {Name});
  t.Indexes.erase(it);
  IndexDefs = t.Indexes;
  // If the view is sorted by this index, it goes back to natural order; otherwise RebuildView
  // would raise when it failed to find the index.
  if (AnsiSameText(FIndexName, Name)) FIndexName.clear();
  t.Version++;
  if (!wasOpen) Close();
}

bool TABSSQLStoreTable::ImportTable(TABSSQLTable& Source, AnsiString& ErrorText) {
  try {
    // The definition is built from the fields Source shows, under their display names, and no
    // indexes are taken over. A source showing two of its five fields gives a table of two.
    FieldDefs.clear();
    IndexDefs.clear();
    Integer n = Source.GetVisibleFieldCount();
    for (Integer i = 0; i < n; ++i) {
      TABSSQLColumn c = Source.FieldDefs[static_cast<size_t>(Source.GetVisibleFieldNo(i))];
      c.Name = Source.GetVisibleFieldName(i);
      c.Required = false;
      // Autoincrement columns become plain columns of the same base type, so the numbers are
      // copied as they are and NULL is not replaced by a generated one.
      if (IsAutoIncAdvancedType(c.DataType)) c.DataType = BaseTypeToAdvancedType(AdvancedTypeToBaseType(c.DataType));
      FieldDefs.push_back(c);
    }
    CreateTable();
    Open();
    TABSVariant v;
    // Walks Source under its own order and condition and leaves it at its end. Field i here
    // matches visible field i there, which is why the two numbers differ in the calls below.
    for (Source.First(); !Source.Eof(); Source.Next()) {
      Append();
      for (Integer i = 0; i < n; ++i) {
        Source.GetFieldValue(Source.GetVisibleFieldNo(i), v);
        SetFieldValue(i, &v);
      }
      Post();
    }
    Close();
    return true;
  } catch (const Exception& e) {
    ErrorText = e.Message;
    return false;
  }
}

bool TABSSQLStoreTable::LockTable() {
  auto& t = Table();
  // Locks are held per session, not per table object: two objects of one session can lock
  // together, giving a LockCount of 2, while another session is refused until the count is back at
  // 0.
  if (t.LockCount > 0 && t.LockSession != SessionName) return false;
  t.LockSession = SessionName;
  t.LockCount++;
  // The object's own share of LockCount, so that Close gives back exactly the locks taken here.
  FLocks++;
  return true;
}

bool TABSSQLStoreTable::UnlockTable() {
  if (!FTable || FLocks == 0) return false;
  auto& t = *FTable;
  FLocks--;
  // The session name is cleared only with the last lock, so one object's unlock does not free a
  // table that another object of the session still holds.
  if (t.LockCount > 0 && --t.LockCount == 0) t.LockSession.clear();
  return true;
}

// ---------------------------------------------------------------------------
// Order and restriction

std::vector<TABSSQLStoreTable::TKeyColumn> TABSSQLStoreTable::KeyOf(const TABSSQLIndex& Index) const {
  // Turns the index's name lists into field numbers with their two options, in key order. Raises
  // on an unknown field, which GetIndexNameForFields also uses as its check.
  std::vector<TKeyColumn> key;
  for (const auto& f : SplitList(Index.Fields)) {
    Integer no = FindField(f);
    if (no < 0) throw EABSException(20047, "Cannot find index field '%s'", {f});
    key.push_back({no, InList(Index.DescFields, f), InList(Index.CaseInsFields, f)});
  }
  return key;
}

// Looks through the table's indexes first, then this object's temporary ones. The result points
// into one of the two lists, so it must not be kept across a change to them.
const TABSSQLIndex* TABSSQLStoreTable::FindIndex(const AnsiString& Name) const {
  for (const auto& ix : Table().Indexes)
    if (AnsiSameText(ix.Name, Name)) return &ix;
  for (const auto& ix : FTemporaryIndexes)
    if (AnsiSameText(ix.Name, Name)) return &ix;
  return nullptr;
}

void TABSSQLStoreTable::SetIndexName(const AnsiString& Name) {
  CheckActive();
  if (!Name.empty() && !FindIndex(Name))
    throw EABSException(abs_error::kIndexNotFound, "Index '%s' not found", {Name});
  FIndexName = Name;
  // Only marks the view. The next EnsureView sorts anew and stays on the row that was current.
  FViewVersion = -1;
}

AnsiString TABSSQLStoreTable::GetIndexNameForFields(const AnsiString& Fields, const AnsiString& DescFields,
                                                    const AnsiString& CaseInsFields) {
  CheckActive();
  // Key fields must agree in order, since "A;B" and "B;A" sort differently. The option lists only
  // say which fields are affected, so for them sameSet ignores the order.
  auto same = [](const AnsiString& a, const AnsiString& b) {
    auto x = SplitList(a), y = SplitList(b);
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
      if (!AnsiSameText(x[i], y[i])) return false;
    return true;
  };
  auto sameSet = [](const AnsiString& a, const AnsiString& b) {
    auto x = SplitList(a), y = SplitList(b);
    if (x.size() != y.size()) return false;
    for (const auto& n : x)
      if (std::none_of(y.begin(), y.end(), [&](const AnsiString& m) { return AnsiSameText(n, m); })) return false;
    return true;
  };
  auto matches = [&](const TABSSQLIndex& ix) {
    return same(ix.Fields, Fields) && sameSet(ix.DescFields, DescFields) && sameSet(ix.CaseInsFields, CaseInsFields);
  };
  for (const auto& ix : Table().Indexes)
    if (matches(ix)) return ix.Name;
  for (const auto& ix : FTemporaryIndexes)
    if (matches(ix)) return ix.Name;
  // A temporary index is a definition only, with no stored keys: RebuildView does the sorting when
  // it is chosen. It belongs to this table object and is gone after the next Open.
  TABSSQLIndex ix;
  do {
    ix.Name = MakeTemporaryName("TEMPORARY_INDEX_");
  } while (FindIndex(ix.Name));
  ix.Fields = Fields;
  ix.DescFields = DescFields;
  ix.CaseInsFields = CaseInsFields;
  KeyOf(ix);  // checks the fields
  FTemporaryIndexes.push_back(ix);
  return ix.Name;
}

void TABSSQLStoreTable::SetCursorExpression(TABSExpression* Condition) {
  FCondition = Condition;
  FViewVersion = -1;
}

void TABSSQLStoreTable::SetProjection(const std::vector<AnsiString>& FieldNames,
                                      const std::vector<AnsiString>& DisplayNames) {
  // All names are checked before the first assignment, so an unknown one leaves the old projection
  // in force.
  for (const auto& n : FieldNames)
    if (FindField(n) < 0) throw EABSException(30349, "Field '%s' not found", {n});
  FProjectionNames = FieldNames;
  FProjectionDisplayNames = DisplayNames;
  // Makes the two lists equally long, with empty display names filling a shorter second list, so
  // one index serves both.
  FProjectionDisplayNames.resize(FieldNames.size());
}

void TABSSQLStoreTable::RebuildView() {
  auto& t = Table();
  // Built in a local list, so an exception from the condition leaves the old view in place.
  std::vector<Int64> view;
  view.reserve(t.Rows.size());
  if (FCondition) {
    for (auto& [id, row] : t.Rows) {
      // While set, GetFieldValue reads from this row, which is how the condition sees the
      // candidate without the position moving.
      FCandidate = &row.Values;
      bool keep;
      try {
        keep = FCondition->GetBooleanValue();
      } catch (...) {
        // Must be cleared before the exception leaves; otherwise later reads would still come from
        // the candidate instead of the current row.
        FCandidate = nullptr;
        throw;
      }
      FCandidate = nullptr;
      if (keep) view.push_back(id);
    }
  } else {
    for (auto& [id, row] : t.Rows) view.push_back(id);
  }
  if (!FIndexName.empty()) {
    const TABSSQLIndex* ix = FindIndex(FIndexName);
    if (!ix) throw EABSException(abs_error::kIndexNotFound, "Index '%s' not found", {FIndexName});
    std::vector<TKeyColumn> key = KeyOf(*ix);
    // The list starts in ascending row id order, because Rows is a map over the ids, and the
    // stable sort keeps that order among equal keys.
    std::stable_sort(view.begin(), view.end(), [&](Int64 a, Int64 b) {
      const auto& ra = t.Rows.at(a).Values;
      const auto& rb = t.Rows.at(b).Values;
      for (const auto& k : key) {
        Byte c = CompareCells(ra[static_cast<size_t>(k.FieldNo)], rb[static_cast<size_t>(k.FieldNo)], k.CaseInsensitive);
        if (c == cmpEqual || c == cmpBothNull) continue;
        // NULL sorts before values in ascending order. Equal pairs were skipped above, so for a
        // descending field the opposite of less is truly greater: keys 1, NULL, 2 come out as 2,
        // 1, NULL.
        bool less = c == cmpLess || c == cmpFirstNull;
        return k.Descending ? !less : less;
      }
      return false;
    });
  }
  FView = std::move(view);
  FViewPos.clear();
  // The reverse of FView, from row id to position, so bookmarks are found without a search through
  // the list.
  for (size_t i = 0; i < FView.size(); ++i) FViewPos[FView[i]] = i;
  FViewVersion = t.Version;
}

void TABSSQLStoreTable::EnsureView() {
  // Nothing is rebuilt while a candidate is being tested, since that test runs inside RebuildView
  // and would start it again.
  if (FViewVersion == Table().Version || FCandidate) return;
  // Remembers the current row by id, as positions shift. In a view of 1, 2, 3 standing on 2, the
  // removal of row 1 moves the position from 1 to 0. If row 2 itself is removed, position 1 stays
  // and now shows row 3.
  bool had = !FView.empty() && FPos < FView.size();
  Int64 id = had ? FView[FPos] : 0;
  RebuildView();
  if (had) {
    auto it = FViewPos.find(id);
    if (it != FViewPos.end()) FPos = it->second;
  }
  if (FPos >= FView.size()) FPos = FView.empty() ? 0 : FView.size() - 1;
}

void TABSSQLStoreTable::First() {
  CheckActive();
  // Rebuilt even when the Version is unchanged, so a condition whose outcome depends on something
  // outside the table is evaluated again.
  RebuildView();
  FPos = 0;
  FBof = true;
  FEof = FView.empty();
}

void TABSSQLStoreTable::Next() {
  CheckActive();
  if (FEof) return;
  EnsureView();
  if (FPos + 1 < FView.size()) {
    ++FPos;
    FBof = false;
  } else {
    // The position stays on the last row, so the end is known by FEof alone and a field read there
    // still gives that row's values.
    FEof = true;
  }
}

Int64 TABSSQLStoreTable::RecordCount() {
  CheckActive();
  EnsureView();
  return static_cast<Int64>(FView.size());
}

// Does not refresh the view. An edited row gives its own id; during an append the view's current
// row is still the one returned, and -1 stands for no row.
TABSBookmark TABSSQLStoreTable::GetBookmark() const {
  if (FEditState == 2) return FEditId;
  if (FView.empty() || FPos >= FView.size()) return -1;
  return FView[FPos];
}

bool TABSSQLStoreTable::GotoBookmark(TABSBookmark Bookmark) {
  CheckActive();
  EnsureView();
  auto it = FViewPos.find(Bookmark);
  if (it == FViewPos.end()) return false;
  FPos = it->second;
  FEof = false;
  FBof = false;
  return true;
}

// Three sources in order of precedence: the row a condition is being tested on, the row being
// appended or edited, then the view's current row. Null when there is no row, or when it has left
// the table since the view was built.
const std::vector<TABSValueHolder>* TABSSQLStoreTable::CurrentValues() const {
  if (FCandidate) return FCandidate;
  if (FEditState != 0) return &FEditValues;
  if (!FTable || FView.empty() || FPos >= FView.size()) return nullptr;
  auto it = FTable->Rows.find(FView[FPos]);
  return it == FTable->Rows.end() ? nullptr : &it->second.Values;
}

void TABSSQLStoreTable::GetFieldValue(Integer FieldNo, TABSVariant& Value) {
  CheckActive();
  if (FieldNo < 0 || FieldNo >= static_cast<Integer>(FTable->Fields.size()))
    throw EABSException(10307, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {FieldNo, static_cast<Integer>(FTable->Fields.size())});
  // A candidate or an edit buffer does not depend on the view, so only plain reads bring it up to
  // date.
  if (!FCandidate && FEditState == 0) EnsureView();
  const auto* values = CurrentValues();
  TABSBaseFieldType base = AdvancedTypeToBaseType(FTable->Fields[static_cast<size_t>(FieldNo)].DataType);
  // With no current row the caller gets a NULL of the field's base type, not an error.
  if (!values) {
    Value.Clear(base);
    return;
  }
  const auto& cell = (*values)[static_cast<size_t>(FieldNo)];
  if (cell.Value.IsNull())
    Value.Clear(base);
  else
    Value.Assign(cell.Value, true);
}

// ---------------------------------------------------------------------------
// Changes

void TABSSQLStoreTable::Append() {
  auto& t = Table();
  // FEditState is 1 for a row being appended, 2 for one being edited and 0 for neither. Nothing
  // reaches the shared table before Post.
  FEditState = 1;
  FEditId = 0;
  FEditValues.assign(t.Fields.size(), TABSValueHolder());
  for (size_t i = 0; i < t.Fields.size(); ++i) {
    // Gives each field a typed NULL first; declared defaults then replace it.
    FEditValues[i].Value.Clear(AdvancedTypeToBaseType(t.Fields[i].DataType));
    if (t.Fields[i].DefaultValue.Given) StoreValue(FEditValues[i], t.Fields[i].DefaultValue.Value, t.Fields[i].DataType);
  }
}

void TABSSQLStoreTable::Edit() {
  auto& t = Table();
  EnsureView();
  if (FView.empty() || FPos >= FView.size()) throw EABSException(20221, "Pointer is nil");
  FEditState = 2;
  FEditId = FView[FPos];
  // Works on a copy, so the stored row stays unchanged for other table objects until Post, and
  // Cancel has nothing to undo.
  FEditValues = t.Rows.at(FEditId).Values;
}

void TABSSQLStoreTable::SetFieldValue(Integer FieldNo, const TABSVariant* Value) {
  auto& t = Table();
  if (FEditState == 0)
    throw EABSException(abs_error::kTableNotInEditMode, "Table '%s' is not in edit mode", {TableName});
  if (!Value) throw EABSException(30359, "Value is Null");
  if (FieldNo < 0 || FieldNo >= static_cast<Integer>(t.Fields.size()))
    throw EABSException(10307, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {FieldNo, static_cast<Integer>(t.Fields.size())});
  // The conversion to the column's type happens here, so a value that cannot be converted is
  // refused at this call and not at Post.
  StoreValue(FEditValues[static_cast<size_t>(FieldNo)], *Value, t.Fields[static_cast<size_t>(FieldNo)].DataType);
}

// Compares the values with all stored rows for each unique or primary index, as there is no key
// structure to search. OwnId leaves out the row's own stored version; an appended row passes 0,
// which relies on no stored row having that id.
bool TABSSQLStoreTable::ViolatesUnique(const std::vector<TABSValueHolder>& Values, Int64 OwnId,
                                       AnsiString& IndexName) const {
  const auto& t = Table();
  for (const auto& ix : t.Indexes) {
    if (!ix.Unique && !ix.Primary) continue;
    auto key = KeyOf(ix);
    for (const auto& [id, row] : t.Rows) {
      if (id == OwnId) continue;
      bool equal = true;
      for (const auto& k : key) {
        Byte c = CompareCells(Values[static_cast<size_t>(k.FieldNo)], row.Values[static_cast<size_t>(k.FieldNo)],
                              k.CaseInsensitive);
        // Two NULLs count as equal, so in a unique index over one field a second NULL is a
        // duplicate. A NULL against a value is a difference.
        if (c != cmpEqual && c != cmpBothNull) {
          equal = false;
          break;
        }
      }
      if (equal) {
        IndexName = ix.Name;
        return true;
      }
    }
  }
  return false;
}

bool TABSSQLStoreTable::CheckConstraints() {
  // Tests the unique indexes only and changes nothing. Required fields, bounds and autoincrement
  // values are dealt with in CheckRowToPost.
  if (FEditState == 0) return true;
  AnsiString name;
  return !ViolatesUnique(FEditValues, FEditState == 2 ? FEditId : 0, name);
}

// Fills the row's empty autoincrement fields (noting which in Filled) and
// checks it against the table's constraints.
void TABSSQLStoreTable::CheckRowToPost(std::vector<size_t>& Filled) {
  auto& t = Table();
  for (size_t i = 0; i < t.Fields.size(); ++i) {
    auto& c = t.Fields[i];
    auto& cell = FEditValues[i];
    // Numbers are drawn for appended rows only; an edit that sets the field to NULL leaves it so.
    if (IsAutoIncAdvancedType(c.DataType) && cell.Value.IsNull() && FEditState == 1) {
      Int64 next = 0;
      if (!NextAutoincValue(t.AutoincCounters[i], c.AutoincIncrement, c.AutoincMinValue, c.AutoincMaxValue,
                            c.AutoincCycled, AdvancedTypeToBaseType(c.DataType), next))
        throw EABSException(20160, "Autoinc max value exceeded for field '%s'", {c.Name});
      TABSVariant v;
      v.SetAsLargeInt(next);
      StoreValue(cell, v, c.DataType);
      Filled.push_back(i);
      t.AutoincCounters[i] = next;
      // Remembered by session and field name for GetLastAutoincValue. A number the statement
      // supplied itself is not recorded.
      t.LastAutoinc[AnsiUpperCase(SessionName)][AnsiUpperCase(c.Name)] = next;
    } else if (IsAutoIncAdvancedType(c.DataType) && !cell.Value.IsNull() && FEditState == 1) {
      TABSVariant v;
      v.Assign(cell.Value, true);
      v.ConvertTo(bftLargeInt);
      // A supplied number above the counter pulls it up: with the counter at 5, a given 10 sets it
      // to 10, while a given 3 leaves 5.
      if (!v.IsNull() && v.GetAsLargeInt() > t.AutoincCounters[i]) t.AutoincCounters[i] = v.GetAsLargeInt();
    }
    // The storage engine's constraint errors, the field standing for the
    // constraint's name.
    if (c.Required && cell.Value.IsNull())
      throw EABSException(30026, "Constraint '%s' violated. Value in field '%s' cannot be null", {c.Name, c.Name});
    // Bounds are inclusive: with a minimum of 1, the value 1 passes. NULL in the field, or a bound
    // declared as NULL, is not compared.
    if (!cell.Value.IsNull() && c.MinValue.Given && !c.MinValue.Value.IsNull() &&
        cell.Value.Compare(c.MinValue.Value, false, false, false) == cmpLess)
      throw EABSException(30029, "Constraint '%s' violated. Value in field '%s' cannot be lower than '%s'",
                          {c.Name, c.Name, c.MinValue.Value.GetAsString()});
    if (!cell.Value.IsNull() && c.MaxValue.Given && !c.MaxValue.Value.IsNull() &&
        cell.Value.Compare(c.MaxValue.Value, false, false, false) == cmpGreater)
      throw EABSException(30030, "Constraint '%s' violated. Value in field '%s' cannot be greater than '%s'",
                          {c.Name, c.Name, c.MaxValue.Value.GetAsString()});
  }
  // Comes after the loop so that generated numbers are already part of the keys compared.
  AnsiString violated;
  if (ViolatesUnique(FEditValues, FEditState == 2 ? FEditId : 0, violated)) {
    if (FindIndex(violated) && FindIndex(violated)->Primary)
      throw EABSException(30319, "Primary Key constraint '%s' violated. Duplicate found.", {violated});
    throw EABSException(30320, "Constraint unique '%s' violated. Duplicate found.", {violated});
  }
}

void TABSSQLStoreTable::Post() {
  auto& t = Table();
  if (FEditState == 0) return;
  // A refused row uses up no autoincrement value and keeps its own.
  std::vector<size_t> filled;
  // Taken before CheckRowToPost, which changes both the counters and the session's last values
  // while it works through the fields.
  const std::vector<Int64> counters = t.AutoincCounters;
  const AnsiString session = AnsiUpperCase(SessionName);
  const auto found = t.LastAutoinc.find(session);
  const auto lastBefore = found != t.LastAutoinc.end() ? std::optional(found->second) : std::nullopt;
  try {
    CheckRowToPost(filled);
  } catch (...) {
    // Generated numbers are emptied again, so a second Post draws them anew. The edit state is
    // kept, which lets the caller correct the row and post it again, or cancel it.
    for (size_t i : filled) FEditValues[i].Value.SetNull();
    t.AutoincCounters = counters;
    if (lastBefore) t.LastAutoinc[session] = *lastBefore;
    else t.LastAutoinc.erase(session);
    throw;
  }
  // A row appended to a view in natural order without a condition goes at
  // its end: filling a table costs a step per row, not a new view.
  const bool appendToView = FEditState == 1 && FViewVersion == t.Version && !FCondition && FIndexName.empty();
  Int64 id;
  if (FEditState == 1) {
    // Ids only grow here, so an appended row comes last in natural order. The shortcut of pushing
    // it at the end of the view rests on this.
    id = t.NextRowId++;
    t.Rows[id].Values = std::move(FEditValues);
  } else {
    id = FEditId;
    t.Rows[id].Values = std::move(FEditValues);
  }
  // Must come before EnsureView and any field read, because the buffer was moved into the table
  // and reads would still go to it.
  FEditState = 0;
  FEditValues.clear();
  // Makes the views of other table objects out of date. This object's view was compared with the
  // old Version above, which is why that comparison has to come first.
  t.Version++;
  if (appendToView) {
    FViewPos[id] = FView.size();
    FView.push_back(id);
    FViewVersion = t.Version;
  }
  EnsureView();
  // Stands on the posted row where the view shows it. If the condition leaves it out, the position
  // is the one EnsureView settled on.
  auto it = FViewPos.find(id);
  if (it != FViewPos.end()) {
    FPos = it->second;
    FEof = false;
  }
}

// Autoincrement numbers are drawn in Post, so dropping the buffer uses up none.
void TABSSQLStoreTable::Cancel() {
  FEditState = 0;
  FEditValues.clear();
}

void TABSSQLStoreTable::Delete() {
  auto& t = Table();
  EnsureView();
  if (FView.empty() || FPos >= FView.size()) throw EABSException(20221, "Pointer is nil");
  t.Rows.erase(FView[FPos]);
  t.Version++;
  // Keeping the position moves on to the following row: deleting the second of 1, 2, 3 leaves
  // position 1, now row 3. Deleting the last row sets FEof and steps back onto the new last one.
  size_t pos = FPos;
  RebuildView();
  FPos = pos;
  if (FPos >= FView.size()) {
    FEof = true;
    FPos = FView.empty() ? 0 : FView.size() - 1;
  }
}

// The numbers are kept in the shared table by session, so a value drawn through another table
// object of the same session is seen too. Returns 0 when the session has drawn none for the field.
Int64 TABSSQLStoreTable::GetLastAutoincValue(const AnsiString& FieldName) {
  const auto& bySession = Table().LastAutoinc;
  auto session = bySession.find(AnsiUpperCase(SessionName));
  if (session == bySession.end()) return 0;
  auto it = session->second.find(AnsiUpperCase(FieldName));
  return it == session->second.end() ? 0 : it->second;
}

// ---------------------------------------------------------------------------
// The query context over the store

std::unique_ptr<TABSSQLTable> TABSSQLStoreContext::CreateTable() {
  // The new object takes over the session and the database name; the InMemory and Temporary
  // settings are left for the caller to make.
  auto t = std::make_unique<TABSSQLStoreTable>(FStore);
  t->SessionName = SessionName;
  t->DatabaseName = DatabaseName;
  return t;
}

// The password and the option have no effect in this binding.
std::unique_ptr<TABSSQLExternalDatabase> TABSSQLStoreContext::OpenExternalDatabase(const AnsiString& FileName,
                                                                                  const AnsiString&, bool) {
  // The store keeps a database per file name; the object's name is a
  // second name of it while the object lives.
  return std::make_unique<TABSSQLStoreExternalDatabase>(FStore, FileName);
}

// These four pick the same "MEMORY" name as StoreDatabaseName, so the transaction covers the
// tables that lie there. It covers that one database only, so tables in "TEMP" take no part unless
// DatabaseName leads there.
bool TABSSQLStoreContext::InTransaction() { return FStore.InTransaction(InMemory ? "MEMORY" : DatabaseName); }

void TABSSQLStoreContext::StartTransaction() { FStore.StartTransaction(InMemory ? "MEMORY" : DatabaseName); }

void TABSSQLStoreContext::Commit(bool Flush) {
  FStore.Commit(InMemory ? "MEMORY" : DatabaseName);
  // Flush has no other effect than being recorded here, and only after the commit went through
  // without raising.
  LastCommitFlushed = Flush;
}

void TABSSQLStoreContext::Rollback() { FStore.Rollback(InMemory ? "MEMORY" : DatabaseName); }
