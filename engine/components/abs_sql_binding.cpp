/*
 * Gives the SQL layer a table interface over a storage engine cursor, so that a statement reads,
 * writes, creates and restructures tables without knowing the session behind them. A query context
 * picks the session: the statement's own, a temporary or memory one, or one registered for an
 * external database file. MakeCursor makes the cursor on that session; Open, First, Settle and
 * Next walk it, and Append or Edit, then field writes, then Post change it. FEof, FBof,
 * FPendingFirst and FEditing hold the position and edit state beside the cursor's own. Generation
 * numbers tell cached field places, copy plans and definitions whether they still fit the open
 * cursor.
 */
#include "engine/components/abs_sql_binding.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/components/abs_engine_error.h"
#include "engine/components/abs_sql_table_defs.h"
#include "engine/foundation/abs_exception.h"
#include "engine/foundation/exact_cast.h"
#include "engine/storage/disk/table_lock_compatibility.h"
#include "engine/foundation/cursor_blob_stream.h"
#include "engine/foundation/own_error_codes.h"
#include "engine/foundation/record_buffer.h"
#include "engine/foundation/temporary_name.h"
#include "engine/query/expression.h"
#include "engine/storage/constraint_manager.h"
#include "engine/storage/field_manager.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/table_data.h"
#include "engine/storage/temporary/temporary_table_data.h"
#include "platform/rtl/text_case.h"

namespace {
// Generations are unique in the process: a plan kept for a table object
// and its generation never matches another object made where it was.
Int64 NewCursorGeneration() {
  // Atomic, so two threads cannot draw the same number; the first one handed out is 1.
  static std::atomic<Int64> last{0};
  return ++last;
}
}  // namespace

// Nothing is opened here: MakeCursor makes the cursor when it is first needed. Context may be
// null, and then all work runs on Session.
TABSCursorSQLTable::TABSCursorSQLTable(TABSLocalSession* Session, TABSCursorQueryContext* Context)
    : FSession(Session), FContext(Context) {}

TABSCursorSQLTable::~TABSCursorSQLTable() = default;

// Returns the cursor for the present TableName and session, keeping the old one while both still
// match. It does not open the table, so callers that need it open test IsOpen first.
TABSLocalCursor& TABSCursorSQLTable::MakeCursor() {
  std::shared_ptr<TABSLocalSession> other = FContext ? FContext->OtherSessionFor(*this) : nullptr;
  TABSLocalSession* session = other ? other.get() : FSession;
  if (!FCursor || FCursor->TableName != TableName || FCursorSession != session) {
    // The old cursor goes before the new one is made, and FOtherSession is replaced only
    // afterwards, so the session the old cursor ran on outlives it.
    FCursor.reset();
    FCursor = std::make_unique<TABSLocalCursor>(session, TableName);
    FCursorGeneration = NewCursorGeneration();
    // Nothing has been read through this cursor yet, so Open must not take the definitions of the
    // previous one for its own.
    FReadGeneration = -1;
    FCursorSession = session;
    FOtherSession = std::move(other);
  }
  // Only a statement makes a table of its own in "TEMP" so.
  FCursor->StatementResult = Temporary;
  return *FCursor;
}

// Asking Active also takes a parked cursor back, so after this check the cursor is this table's to
// use.
void TABSCursorSQLTable::CheckActive() const {
  if (!Active()) throw EABSException(abs_error::kTableNotOpen, "Table '%s' is not open", {TableName});
}

// Asks the session MakeCursor would choose, without making a cursor for a table that may not be
// there.
bool TABSCursorSQLTable::Exists() {
  std::shared_ptr<TABSLocalSession> other = FContext ? FContext->OtherSessionFor(*this) : nullptr;
  return (other ? other.get() : FSession)->TableExists(TableName);
}

// Needs an open cursor, whose TableData it reads, and replaces any changes made to FieldDefs and
// IndexDefs. The generation kept here is what the next Open compares.
void TABSCursorSQLTable::ReadDefinitions() {
  EngineDefsToSQLDefs(FCursor->FieldDefs, FCursor->IndexDefs,
                      FCursor->TableData->GetConstraintManager().ConstraintDefs, FieldDefs, IndexDefs);
  FReadGeneration = FCursor->DefinitionsGeneration;
  ++DefinitionsRead;
}

void TABSCursorSQLTable::Open() {
  // A cursor left open for this run is on the table still, with the
  // definitions it had: nothing could change them without closing it.
  if (FParkedOn && FCursor->Unpark() && FCursorSession == FSession && FCursor->TableName == TableName &&
      (!FContext || !FContext->HasOtherSessionFor(*this))) {
    // Only the position is reset. FCursorGeneration stays as it was, so the field places and copy
    // plans made for this cursor remain usable in the next run.
    FParkedOn = false;
    FEof = false;
    FBof = true;
    FEditing = 0;
    return;
  }
  // Reached also when Unpark failed or the table now belongs elsewhere; the flag must go, or
  // Active would unpark the cursor a second time.
  FParkedOn = false;
  // A lifted condition's plan stays for the condition's next setting: the
  // storage engine tells then whether the table and its indexes are still
  // those it was made for.
  FCursorGeneration = NewCursorGeneration();
  TABSLocalCursor& c = MakeCursor();
  c.OpenTable();
  // Opened again on a table that did not change, with definitions nobody
  // changed here since: they hold. A table reopened so keeps a copy of what
  // it read, to tell.
  const bool sameTable = FReadGeneration == c.DefinitionsGeneration;
  // With an unchanged table, the first Open reads the definitions and keeps no copy, the second
  // reads them again and keeps one in FRead, and from the third on the comparison succeeds and the
  // reading is skipped. A caller's edit to FieldDefs makes the comparison fail and brings the
  // stored definitions back.
  if (!(sameTable && FRead && FieldDefs == FRead->FieldDefs && IndexDefs == FRead->IndexDefs)) {
    ReadDefinitions();
    if (sameTable)
      FRead = std::make_unique<TReadDefinitions>(TReadDefinitions{FieldDefs, IndexDefs});
    else
      FRead.reset();
  }
  // Not at an end while the first scan runs: conditions evaluated during it
  // read the record under test.
  FEof = false;
  // No row is read yet: a walk starts with First.
  FBof = true;
  FEditing = 0;
}

// The new generation makes field places and copy plans of this opening stale. The cursor object
// itself stays for MakeCursor to use again, and a row still being edited is not posted.
void TABSCursorSQLTable::Close() {
  FCursorGeneration = NewCursorGeneration();
  FPendingFirst = false;
  FParkedOn = false;
  if (FCursor) FCursor->CloseTable();
  FEditing = 0;
}

// Leaves the cursor parked instead of closed when the next run can take it back: open, not
// editing, on the statement's own session and inside a transaction. A cursor on another session is
// closed, since Open would not accept it parked.
void TABSCursorSQLTable::CloseForNextRun() {
  if (!Active() || FEditing || FCursorSession != FSession || FSession->InTransaction == 0) {
    Close();
    return;
  }
  FPendingFirst = false;
  FCursor->Park();
  FParkedOn = true;
}

// As CloseForNextRun, but what decides is whether other programs share the table, not whether a
// transaction is open. Active comes first in the test because the later parts use FCursor.
void TABSCursorSQLTable::CloseForNextRead() {
  if (!Active() || FEditing || FCursorSession != FSession || FCursor->SharedWithOtherPrograms()) {
    Close();
    return;
  }
  FPendingFirst = false;
  FCursor->Park();
  FParkedOn = true;
}

bool TABSCursorSQLTable::Active() const {
  // Asked of a cursor parked for the next run, which another thread may be
  // closing: taken back first (it stays the owner's until the run after,
  // where Open opens it as it finds it, or until it is closed).
  if (FParkedOn) {
    // With the flag cleared the next Open takes the full way through OpenTable, even if the cursor
    // is still open.
    FParkedOn = false;
    // The result is not looked at: IsOpen below tells whether the cursor is still open.
    FCursor->Unpark();
  }
  return FCursor && FCursor->IsOpen();
}

void TABSCursorSQLTable::CreateTable() {
  // Never over a table that exists: its rows would be lost.
  if (Exists()) throw EABSException(abs_error::kTableAlreadyExists, "Table '%s' already exists", {TableName});
  TABSLocalCursor& c = MakeCursor();
  // The session checked is the cursor's, not FSession: a temporary or memory table lives in
  // another session with a transaction state of its own.
  CheckNotInTransaction(*c.Session, 20182, "CreateTable");
  SQLDefsToEngineDefs(FieldDefs, IndexDefs, c.NewFieldDefs, c.NewIndexDefs, c.NewConstraintDefs);
  c.CreateTable();
}

// Closing first also ends a parked cursor, so the table is not held open by this object when it is
// deleted.
void TABSCursorSQLTable::DeleteTable() {
  Close();
  TABSLocalCursor& c = MakeCursor();
  CheckNotInTransaction(*c.Session, 20183, "DeleteTable");
  c.DeleteTable();
}

void TABSCursorSQLTable::EmptyTable() {
  // A table of a database file empties through an open cursor.
  TABSLocalCursor& c = MakeCursor();
  // Opens the table only if it was closed and leaves it as it was found; the other methods with
  // wasOpen do the same. Unlike the changes of structure, emptying is not refused here inside a
  // transaction.
  const bool wasOpen = c.IsOpen();
  if (!wasOpen) c.OpenTable();
  c.EmptyTable();
  if (!wasOpen) c.CloseTable();
}

void TABSCursorSQLTable::RenameTable(const AnsiString& NewName) {
  TABSLocalCursor& c = MakeCursor();
  CheckNotInTransaction(*c.Session, 20181, "RenameTable");
  c.RenameTable(NewName);
  // Set last, so a rename that throws leaves the old name, which MakeCursor compares with the
  // cursor's.
  TableName = NewName;
}

void TABSCursorSQLTable::RenameField(const AnsiString& OldName, const AnsiString& NewName) {
  TABSLocalCursor& c = MakeCursor();
  CheckNotInTransaction(*c.Session, 20179, "RenameField");
  const bool wasOpen = c.IsOpen();
  if (!wasOpen) c.OpenTable();
  c.RenameField(OldName, NewName);
  // Must come before the closing below, because the definitions are read from the open cursor's
  // table data.
  ReadDefinitions();
  if (!wasOpen) c.CloseTable();
}

// FieldDefs and IndexDefs hold the wanted structure on entry, and the table on disk the old one. A
// transaction in progress throws to the caller, as this check stands outside the try block; an
// engine error while the counters are read comes back as false with ErrorText.
bool TABSCursorSQLTable::RestructureTable(AnsiString& ErrorText) {
  CheckNotInTransaction(*MakeCursor().Session, 20180, "RestructureTable");
  // An autoincrement column that stays goes on counting where it stood.
  try {
    TABSLocalCursor& c = MakeCursor();
    const bool wasOpen = c.IsOpen();
    // The cursor is opened directly and not through Open, which would overwrite the wanted
    // FieldDefs with the stored ones.
    if (!wasOpen) c.OpenTable();
    for (TABSSQLColumn& col : FieldDefs) {
      // Columns are matched by name, so a new or renamed one is not found and keeps the initial
      // value it was given.
      const Integer no = c.FieldDefs.IndexOf(col.Name);
      if (no < 0 || !IsAutoIncAdvancedType(col.DataType) ||
          !IsAutoIncAdvancedType(c.FieldDefs.GetFieldDef(no)->AdvancedType))
        continue;
      // The larger of the two wins: a counter at 57 raises a wanted start of 1 to 57, while a
      // wanted start of 100 stays 100.
      col.AutoincInitialValue =
          std::max(col.AutoincInitialValue, c.TableData->GetFieldManager().GetAutoincCounter(no));
    }
    if (!wasOpen) c.CloseTable();
  } catch (const Exception& e) {
    ErrorText = e.Message;
    return false;
  }
  // The copy gets its further tables from this factory, on the same session and context as this
  // one.
  return RestructureByCopy(
      *this, [this] { return std::make_unique<TABSCursorSQLTable>(FSession, FContext); }, ErrorText);
}

namespace {

// An index definition over ";"-separated fields with their options.
void FillIndexColumns(TABSIndexDef& D, const AnsiString& Fields, const AnsiString& DescFields,
                      const AnsiString& CaseInsFields) {
  // Fields gives the columns and their order; the two other lists only mark names that occur in
  // it. With Fields "A;B" and DescFields "B", A is ascending and B descending, and a name found
  // only in DescFields has no effect.
  TStringList f, desc, ci;
  SplitFieldList(Fields, f);
  SplitFieldList(DescFields, desc);
  SplitFieldList(CaseInsFields, ci);
  D.SetColumnCount(f.GetCount());
  for (Integer k = 0; k < f.GetCount(); ++k) {
    TABSIndexColumn& col = D.GetColumn(k);
    col.FieldName = f.Get(k);
    col.Descending = desc.IndexOf(f.Get(k)) >= 0;
    col.CaseInsensitive = ci.IndexOf(f.Get(k)) >= 0;
    col.Value = DefaultIndexColumnValue;
  }
}

}  // namespace

// Puts the rows themselves in order, without an index, which only a temporary table can do. False
// means the rows were not sorted and the caller has to order them another way; a closed table
// throws.
bool TABSCursorSQLTable::SortRows(const AnsiString& Fields, const AnsiString& DescFields,
                                  const AnsiString& CaseInsFields) {
  CheckActive();
  auto* temporary = dynamic_cast<TABSTemporaryTableData*>(FCursor->TableData);
  if (temporary == nullptr) return false;
  TABSIndexDef def;
  FillIndexColumns(def, Fields, DescFields, CaseInsFields);
  for (Integer k = 0; k < def.GetColumnCount(); ++k)
    if (FCursor->FieldDefs.IndexOf(def.GetColumn(k).FieldName) < 0) return false;
  if (!temporary->SortRecords(TABSRecordKeyComparer(def, FCursor->FieldDefs))) return false;
  // The old position and record bitmap belong to the order before the sort. No row is read here,
  // so a walk begins with First.
  FCursor->SetToBegin();
  FCursor->ResetRecordBitmap();
  FPendingFirst = false;
  FEof = false;
  FBof = true;
  return true;
}

// Builds the index first and then, for a unique one, walks the rows in its order, where equal keys
// are neighbours. On a repeated key the index is removed again and a key violation thrown. An open
// cursor ends at the beginning of the table, with its former index order.
void TABSCursorSQLTable::AddIndex(const AnsiString& Name, const AnsiString& Fields, const AnsiString& CaseInsFields,
                                  const AnsiString& DescFields, bool Unique) {
  TABSIndexDefs defs;
  TABSIndexDef* d = defs.AddCreated();
  d->Name = Name;
  d->Unique = Unique;
  FillIndexColumns(*d, Fields, DescFields, CaseInsFields);
  TABSLocalCursor& c = MakeCursor();
  CheckNotInTransaction(*c.Session, 20175, "AddIndex");
  const bool wasOpen = c.IsOpen();
  if (!wasOpen) c.OpenTable();
  c.AddIndex(*d);
  // A unique index over rows that repeat its key would be a broken promise:
  // walked in its own order, equal neighbours refuse it.
  if (Unique) {
    std::vector<Integer> fieldNos;
    std::vector<bool> caseIns;
    for (Integer k = 0; k < d->GetColumnCount(); ++k) {
      fieldNos.push_back(c.FieldDefs.IndexOf(d->GetColumn(k).FieldName));
      caseIns.push_back(d->GetColumn(k).CaseInsensitive);
    }
    // The cursor's own order is remembered, since the check has to walk by the new index.
    const AnsiString order = c.IndexName;
    c.SetIndexName(Name);
    c.ResetRecordBitmap();
    c.SetToBegin();
    std::vector<TABSVariant> previous(fieldNos.size()), current(fieldNos.size());
    TABSVariant borrowed;
    bool first = true, repeated = false;
    while (!repeated && c.GetRecord(nullptr, grmNext) == grOK) {
      // The first row has no neighbour to compare with, so it cannot count as repeated.
      bool same = !first;
      for (size_t k = 0; k < fieldNos.size(); ++k) {
        c.GetFieldValue(fieldNos[k], borrowed, true);
        // The key gets a variant of its own because it is compared again after the cursor has
        // moved to the next row.
        current[k].Assign(borrowed, true);
        if (same) {
          const Byte r = current[k].Compare(previous[k], caseIns[k], false, false);
          // Two NULLs count as equal, so two rows whose whole key is NULL refuse the index. For
          // keys (1,2) and (1,3) the first column matches and the second clears the flag; the loop
          // still runs to the end, because the next comparison needs the complete key.
          same = r == cmpEqual || r == cmpBothNull;
        }
      }
      repeated = same;
      // The key just read becomes the previous one without a copy; the old one's variants are
      // filled again on the next row.
      std::swap(previous, current);
      first = false;
    }
    // The former order is restored before the outcome is looked at, so success and refusal leave
    // the same cursor state.
    c.SetIndexName(order);
    c.ResetRecordBitmap();
    c.SetToBegin();
    if (repeated) {
      // Everything done so far is undone before the throw: the index goes, the definitions are
      // read without it, and a table that was closed is closed again.
      c.DeleteIndex(Name);
      ReadDefinitions();
      if (!wasOpen) c.CloseTable();
      throw EABSException(abs_error::kKeyViolation, "Key violation in index '%s'", {Name});
    }
  }
  ReadDefinitions();
  if (!wasOpen) c.CloseTable();
}

void TABSCursorSQLTable::DeleteIndex(const AnsiString& Name) {
  TABSLocalCursor& c = MakeCursor();
  CheckNotInTransaction(*c.Session, 20177, "DeleteIndex");
  const bool wasOpen = c.IsOpen();
  if (!wasOpen) c.OpenTable();
  c.DeleteIndex(Name);
  ReadDefinitions();
  if (!wasOpen) c.CloseTable();
}

// Makes a new table from the visible fields and the rows of Source, without its indexes. An engine
// error, including that the table already exists, is returned as false with its text in ErrorText.
bool TABSCursorSQLTable::ImportTable(TABSSQLTable& Source, AnsiString& ErrorText) {
  try {
    FieldDefs.clear();
    for (Integer i = 0; i < Source.GetVisibleFieldCount(); ++i) {
      TABSSQLColumn c = Source.FieldDefs.at(static_cast<size_t>(Source.GetVisibleFieldNo(i)));
      // The column takes the name the source shows, so an alias in a projection becomes a real
      // column name.
      c.Name = Source.GetVisibleFieldName(i);
      FieldDefs.push_back(c);
    }
    IndexDefs.clear();
    CreateTable();
    Open();
    TABSVariant v;
    for (Source.First(); !Source.Eof(); Source.Next()) {
      Append();
      for (Integer i = 0; i < Source.GetVisibleFieldCount(); ++i) {
        // Visible field i of the source goes to field i here: if the source shows its fields 2 and
        // 0, they become fields 0 and 1.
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

void TABSCursorSQLTable::SetIndexName(const AnsiString& Name) {
  CheckActive();
  FCursor->SetIndexName(Name);
  // The bitmap was made for the former order; the walk in the new one starts with First.
  FCursor->ResetRecordBitmap();
}

AnsiString TABSCursorSQLTable::GetIndexName() const { return FCursor ? FCursor->IndexName : AnsiString(); }

AnsiString TABSCursorSQLTable::GetIndexNameForFields(const AnsiString& Fields, const AnsiString& DescFields,
                                                     const AnsiString& CaseInsFields) {
  CheckActive();
  AnsiString n = FCursor->GetIndexNameForFields(Fields, DescFields, CaseInsFields);
  // Reads the definitions again so that IndexDefs agrees with the cursor after the search.
  ReadDefinitions();
  return n;
}

// Puts a condition on the cursor, or takes it off with null. When it is the very object that
// LiftCursorExpression took off last, its scan plan goes back with it, provided the cursor is
// open.
void TABSCursorSQLTable::SetCursorExpression(TABSExpression* Condition) {
  std::unique_ptr<TABSScanPlanBase> plan;
  // The plan is taken out before the two lines below forget the lifted condition. Any other
  // condition loses it, as a plan fits only the condition it was made for.
  if (Condition != nullptr && Condition == FLifted) plan = std::move(FLiftedPlan);
  FLifted = nullptr;
  FLiftedPlan.reset();
  if (!FCursor) return;
  FCursor->ExternalFilterExpression = Condition;
  FCursor->ScanPlan.reset();
  // The bitmap reflects the rows the former condition let through.
  if (FCursor->IsOpen()) FCursor->ResetRecordBitmap();
  if (plan && FCursor->IsOpen()) {
    // Its keys are made again from the condition's values when a walk
    // starts.
    plan->KeysCurrent = false;
    FCursor->ScanPlan = std::move(plan);
  }
}

// Takes the condition off but remembers it with its plan, for a later SetCursorExpression with the
// same object. The order matters: SetCursorExpression(nullptr) drops the cursor's plan and clears
// FLifted, so the plan is moved out before that call and both members are set after it.
void TABSCursorSQLTable::LiftCursorExpression() {
  TABSExpression* lifted = FCursor ? ExactCast<TABSExpression>(FCursor->ExternalFilterExpression) : nullptr;
  std::unique_ptr<TABSScanPlanBase> plan = FCursor ? std::move(FCursor->ScanPlan) : nullptr;
  SetCursorExpression(nullptr);
  FLifted = lifted;
  FLiftedPlan = std::move(plan);
}

bool TABSCursorSQLTable::BindCondition(TABSExpression& Condition, TABSExprRowSource* From,
                                       const std::vector<Integer>& FieldNos) {
  if (!Active()) return false;
  Condition.BindToTableCursor(From, FCursor.get(), FieldNos);
  return true;
}

// Tells whether the cursor already shows exactly these fields, in this order and under these
// names. Both the shown name and the name of the underlying field must agree, as an alias may
// equal another field's name. FCursor must exist; SetProjection tests that first.
bool TABSCursorSQLTable::ShowsProjection(const std::vector<AnsiString>& FieldNames,
                                         const std::vector<AnsiString>& DisplayNames) const {
  const TABSFieldDefs& visible = FCursor->VisibleFieldDefs;
  if (FieldNames.empty() || visible.GetCount() != static_cast<Integer>(FieldNames.size())) return false;
  for (Integer i = 0; i < visible.GetCount(); ++i) {
    const TABSFieldDef& v = *visible.GetFieldDef(i);
    const size_t k = static_cast<size_t>(i);
    // A missing or empty display name means the field's own name: fields "A", "B" with display
    // names "X" alone are shown as "X" and "B".
    const AnsiString& shown = k < DisplayNames.size() && !DisplayNames[k].empty() ? DisplayNames[k] : FieldNames[k];
    if (v.Name != shown || v.BaseFieldNo < 0 || v.BaseFieldNo >= FCursor->FieldDefs.GetCount() ||
        FCursor->FieldDefs.GetFieldDef(v.BaseFieldNo)->Name != FieldNames[k])
      return false;
  }
  return true;
}

void TABSCursorSQLTable::SetProjection(const std::vector<AnsiString>& FieldNames,
                                       const std::vector<AnsiString>& DisplayNames) {
  // The names are kept even while the table is closed; the cursor is changed only when it is open.
  if (FieldNames != FProjectionNames) FProjectionNames = FieldNames;
  if (DisplayNames != FProjectionDisplayNames) FProjectionDisplayNames = DisplayNames;
  if (!Active()) return;
  // A cursor that shows these fields under these names already (a result
  // table filled again) keeps what it shows.
  if (ShowsProjection(FieldNames, DisplayNames)) return;
  if (FieldNames.empty()) {
    // An empty list takes the projection off instead of showing no fields.
    FCursor->ResetProjection();
    return;
  }
  TStringList f, d;
  for (size_t i = 0; i < FieldNames.size(); ++i) {
    f.Add(FieldNames[i]);
    d.Add(i < DisplayNames.size() && !DisplayNames[i].empty() ? DisplayNames[i] : FieldNames[i]);
  }
  FCursor->SetProjection(f, d);
}

// Only moves before the first row; the row itself is read by Settle when a method needs it.
void TABSCursorSQLTable::First() {
  CheckActive();
  FCursor->SetToBegin();
  // The condition may read outer values that changed since the last walk.
  if (FCursor->IsRestricted()) FCursor->OutdateRestrictionValues();
  FEof = false;
  FBof = true;
  FPendingFirst = true;
}

void TABSCursorSQLTable::Settle() const {
  if (!FPendingFirst) return;
  // Cleared before the read: a condition tested during GetRecord may ask this table for a value,
  // and GetFieldValue calls Settle again, which must then return at once.
  FPendingFirst = false;
  FEof = FCursor->GetRecord(nullptr, grmNext) != grOK;
}

void TABSCursorSQLTable::Next() {
  CheckActive();
  // After First this reads row 1, and the read below moves on to row 2. On an empty table Settle
  // already sets FEof and nothing more is read.
  Settle();
  if (FEof) return;
  FEof = FCursor->GetRecord(nullptr, grmNext) != grOK;
  FBof = false;
}

Int64 TABSCursorSQLTable::RecordCount() {
  CheckActive();
  return FCursor->GetRecordCount();
}

TABSBookmark TABSCursorSQLTable::GetBookmark() const {
  CheckActive();
  Settle();
  // The page number sits above the 16 bits of the slot: page 3, slot 5 gives 3 * 65536 + 5 =
  // 196613. The cast comes before the shift so that a large page number keeps its upper bits.
  return (static_cast<Int64>(FCursor->CurrentRecordID.PageNo) << 16) | FCursor->CurrentRecordID.SlotNo;
}

namespace {
TABSRecordID BookmarkRecordID(TABSBookmark Bookmark) {
  TABSRecordID id;
  // The reverse of GetBookmark: 196613 >> 16 is page 3, and its low 16 bits are slot 5.
  id.PageNo = static_cast<Integer>(Bookmark >> 16);
  id.SlotNo = static_cast<Word>(Bookmark & 0xFFFF);
  return id;
}
}  // namespace

// The view points into the cursor's own record buffer, so it must be copied to be kept once the
// cursor moves. Empty means there is no row to give: the table is closed, at its end or being
// edited.
std::string_view TABSCursorSQLTable::CurrentRowBytes() const {
  if (!Active() || FEditing) return {};
  Settle();
  if (FEof) return {};
  return {reinterpret_cast<const char*>(FCursor->CurrentRecord), static_cast<size_t>(FCursor->RecordBufferSize)};
}

// Makes a row current from bytes that CurrentRowBytes gave for the same bookmark, without reading
// the table. Bytes of another length, such as an empty view, lead to a real read through
// GotoBookmark.
bool TABSCursorSQLTable::ShowRow(TABSBookmark Bookmark, std::string_view Bytes) {
  CheckActive();
  if (FEditing || Bytes.size() != static_cast<size_t>(FCursor->RecordBufferSize)) return GotoBookmark(Bookmark);
  FPendingFirst = false;
  FCursor->ShowRecord(BookmarkRecordID(Bookmark), reinterpret_cast<const Byte*>(Bytes.data()));
  FEof = false;
  FBof = false;
  return true;
}

bool TABSCursorSQLTable::GotoBookmark(TABSBookmark Bookmark) {
  CheckActive();
  const TABSRecordID id = BookmarkRecordID(Bookmark);
  FPendingFirst = false;
  // The position was taken from a row this table showed: the row is read
  // again as it is, without testing the record condition on it once more.
  const bool ok = FCursor->ReadRecordAt(id);
  // A row that cannot be read leaves the table at its end, where fields read as NULL.
  FEof = !ok;
  FBof = false;
  return ok;
}

Integer TABSCursorSQLTable::FindByUniqueKey(Integer FieldNo, Int64 Key) {
  CheckActive();
  if (FEditing) return -1;
  const Integer found = FCursor->FindByUniqueKey(FieldNo, Key);
  // A negative result means this search could not be used, and the position is untouched. Zero
  // means no such row and puts the table at its end; a positive result leaves it on the row found.
  if (found < 0) return found;
  FPendingFirst = false;
  FEof = found == 0;
  FBof = false;
  return found;
}

void TABSCursorSQLTable::GetFieldValue(Integer FieldNo, TABSVariant& Value) {
  CheckActive();
  if (FieldNo < 0 || FieldNo >= FCursor->FieldDefs.GetCount())
    throw EABSException(20191, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {FieldNo, FCursor->FieldDefs.GetCount()});
  // While a row is edited, the record buffer holds the new values, and a pending first read would
  // overwrite them.
  if (!FEditing) Settle();
  const Byte* rec = FCursor->CurrentRecord;
  if (FEof && !FEditing) {
    // At the end the value is NULL without a type, whereas a NULL field of a real row keeps its
    // field's base type.
    Value.Clear();
    Value.SetNull();
    return;
  }
  if (IsRecordFieldNull(rec, FieldNo)) {
    Value.Clear(FCursor->FieldDefs.GetFieldDef(FieldNo)->BaseType);
    Value.SetNull();
    return;
  }
  const TABSFieldDef* f = FCursor->FieldDefs.GetFieldDef(FieldNo);
  if (IsBlobAdvancedType(f->AdvancedType)) {
    std::string bytes;
    auto* temporary = dynamic_cast<TABSTemporaryTableData*>(FCursor->TableData);
    // A temporary table may hand over the bytes directly; when it declines, the value is read in
    // the general way below.
    if (temporary != nullptr && temporary->ReadBlobBytes(FCursor.get(), FieldNo, bytes)) {
      // Text as the cursor reads it; binary values with every byte.
      if (f->BaseType != bftBlob) {
        TABSLocalCursor::TextBlobValue(f->BaseType, bytes, Value);
        return;
      }
      Value.Clear(bftBlob);
      if (!bytes.empty()) Value.SetDataBuffer(bytes.data(), static_cast<Integer>(bytes.size()), 1, bftBlob);
      return;
    }
    if (f->BaseType == bftBlob)
      ReadBinaryBlob(FieldNo, Value);
    else
      FCursor->ReadBlobFieldValue(FieldNo, rec, Value);
    return;
  }
  // The value is read into a borrowed variant and then assigned, so that the caller's value does
  // not hang on a record buffer that the next read fills again.
  TABSVariant borrowed;
  FCursor->GetFieldValue(FieldNo, borrowed, true);
  Value.Assign(borrowed, true);
}

// A closed table counts as locked, and unlocking it does nothing. The lock kind must match between
// the two calls: ltRead here, ltModified in the pair for changes.
bool TABSCursorSQLTable::LockTable() { return !Active() || FCursor->LockTable(ltRead, 0, 1); }

bool TABSCursorSQLTable::UnlockTable() {
  if (Active()) FCursor->UnlockTable(ltRead, 0);
  return true;
}

bool TABSCursorSQLTable::LockTableForChange() { return !Active() || FCursor->LockTable(ltModified, 0, 1); }

bool TABSCursorSQLTable::UnlockTableForChange() {
  if (Active()) FCursor->UnlockTable(ltModified, 0);
  return true;
}

void TABSCursorSQLTable::Append() {
  CheckActive();
  // A first read still pending would fill the buffer with an old row over the new one.
  FPendingFirst = false;
  FCursor->InitRecord(FCursor->CurrentRecord, true);
  // 2 marks a new row and 1, set by Edit, an existing one; Post, Cancel and CheckConstraints tell
  // the two apart by it.
  FEditing = 2;
}

void TABSCursorSQLTable::Edit() {
  CheckActive();
  // A pending First must be carried out before FEof says whether there is a row to edit.
  Settle();
  if (FEof) throw EABSException(abs_error::kNoCurrentRecord, "No current record");
  FEditing = 1;
}

void TABSCursorSQLTable::SetFieldValue(Integer FieldNo, const TABSVariant* Value) {
  CheckActive();
  if (Value == nullptr) throw EABSException(30359, "Value is Null");
  if (!FEditing) throw EABSException(abs_error::kTableNotInEditMode, "Table '%s' is not in edit mode", {TableName});
  if (FieldNo >= 0 && FieldNo < FCursor->FieldDefs.GetCount() &&
      IsBlobAdvancedType(FCursor->FieldDefs.GetFieldDef(FieldNo)->AdvancedType) && !Value->IsNull()) {
    // Only a value that is not NULL goes this way; NULL for a BLOB field is set in the record
    // below like any other.
    WriteBlob(FieldNo, *Value);
    return;
  }
  FCursor->SetFieldValue(FieldNo, *Value, FCursor->CurrentRecord, true);
}

// Works out once where each field lies in the record, so that StoreAsIs need not look at
// definitions for each row. FStorePlaces is indexed by field number, and BLOB fields are marked as
// not storable in this way.
void TABSCursorSQLTable::PlaceFields() {
  FStorePlaces.clear();
  const TABSFieldDefs& defs = FCursor->FieldDefs;
  for (Integer i = 0; i < defs.GetCount(); ++i) {
    const TABSFieldDef& f = *defs.GetFieldDef(i);
    TStorePlace p{TABSFieldPlace(f),
                  !IsBlobBaseType(f.BaseType) && !IsBlobAdvancedType(f.AdvancedType) && f.BufferDataSize > 0};
    // Bytes take NULL only as they are.
    if (f.BaseType == bftBytes || f.BaseType == bftVarBytes) p.Place.TakesOwnType = false;
    FStorePlaces.push_back(p);
  }
  // Both numbers are needed: the first changes with a new or reopened cursor, the second with the
  // definitions of the same one.
  FStorePlacesCursor = FCursorGeneration;
  FStorePlacesDefinitions = FCursor->DefinitionsGeneration;
}

// Stores leading values that need no conversion and returns how many it stored, so the caller goes
// on from there with SetFieldValue. With five values of which the third is for a memo, it returns
// 2.
size_t TABSCursorSQLTable::StoreAsIs(const Integer* FieldNos, const TABSVariant* const* Values, size_t Count) {
  if (!FEditing || !FCursor || !FCursor->IsOpen()) return 0;
  if (FStorePlacesCursor != FCursorGeneration || FStorePlacesDefinitions != FCursor->DefinitionsGeneration)
    PlaceFields();
  Byte* record = FCursor->CurrentRecord;
  size_t i = 0;
  for (; i < Count; ++i) {
    const Integer no = FieldNos[i];
    if (Values[i] == nullptr || no < 0 || static_cast<size_t>(no) >= FStorePlaces.size()) break;
    const TStorePlace& f = FStorePlaces[static_cast<size_t>(no)];
    if (!f.Stores || !StoreFieldValueAsIs(f.Place, no, *Values[i], record)) break;
  }
  return i;
}

void TABSCursorSQLTable::SetFieldText(Integer FieldNo, std::string_view Text) {
  CheckActive();
  // A memo takes the text's bytes as a string value gives them, up to a
  // first zero, without the value in between.
  const size_t end = Text.find('\0');
  // "ab", a zero and "cd" become "ab". Text left empty by this goes to the base class, not to the
  // BLOB writer.
  if (end != std::string_view::npos) Text = Text.substr(0, end);
  if (FEditing && !Text.empty() && FieldNo >= 0 && FieldNo < FCursor->FieldDefs.GetCount() &&
      IsBlobAdvancedType(FCursor->FieldDefs.GetFieldDef(FieldNo)->AdvancedType)) {
    WriteBlobBytes(FieldNo, Text);
    return;
  }
  TABSSQLTable::SetFieldText(FieldNo, Text);
}

// True when a field's bytes can be copied between the two records without conversion: the same
// base type and size, and no BLOB, whose data needs its own handling. The offsets may differ. Both
// tables must have a cursor.
bool TABSCursorSQLTable::SameStoredForm(Integer FieldNo, const TABSCursorSQLTable& Source,
                                        Integer SourceFieldNo) const {
  if (FieldNo < 0 || FieldNo >= FCursor->FieldDefs.GetCount() || SourceFieldNo < 0 ||
      SourceFieldNo >= Source.FCursor->FieldDefs.GetCount())
    return false;
  const TABSFieldDef& to = *FCursor->FieldDefs.GetFieldDef(FieldNo);
  const TABSFieldDef& from = *Source.FCursor->FieldDefs.GetFieldDef(SourceFieldNo);
  return to.BaseType == from.BaseType && to.BufferDataSize == from.BufferDataSize && !IsBlobBaseType(to.BaseType) &&
         !IsBlobAdvancedType(to.AdvancedType) && !IsBlobAdvancedType(from.AdvancedType);
}

// Copies the fields of one source row into the row being edited. Pairs of the same stored form go
// as raw bytes by a plan kept between rows, the others one by one through CopyFieldValue. Any
// other kind of source table, or a closed one, is left to the base class.
void TABSCursorSQLTable::CopyFieldValues(TABSSQLTable& Source, const std::vector<TFieldPair>& Pairs) {
  CheckActive();
  auto* source = ExactCast<TABSCursorSQLTable>(&Source);
  if (source == nullptr || !source->Active() || !FEditing) {
    TABSSQLTable::CopyFieldValues(Source, Pairs);
    return;
  }
  // Worked out for the first row of a fill, and again only where a cursor
  // or its definitions changed since.
  TCopyPlan& plan = FCopyPlan;
  if (plan.Source != source || plan.Cursor != FCursorGeneration || plan.SourceCursor != source->FCursorGeneration ||
      plan.Definitions != FCursor->DefinitionsGeneration ||
      plan.SourceDefinitions != source->FCursor->DefinitionsGeneration || plan.Pairs != Pairs) {
    plan.Pairs = Pairs;
    plan.Source = source;
    plan.Cursor = FCursorGeneration;
    plan.SourceCursor = source->FCursorGeneration;
    plan.Definitions = FCursor->DefinitionsGeneration;
    plan.SourceDefinitions = source->FCursor->DefinitionsGeneration;
    plan.Bytes.clear();
    plan.Others.clear();
    for (const TFieldPair& p : Pairs) {
      if (!SameStoredForm(p.FieldNo, *source, p.SourceFieldNo)) {
        plan.Others.push_back(p);
        continue;
      }
      const TABSFieldDef& to = *FCursor->FieldDefs.GetFieldDef(p.FieldNo);
      const TABSFieldDef& from = *source->FCursor->FieldDefs.GetFieldDef(p.SourceFieldNo);
      plan.Bytes.push_back({p.FieldNo, p.SourceFieldNo, to.BufferOffset, from.BufferOffset, to.BufferDataSize});
    }
  }
  source->Settle();
  const Byte* record = source->FCursor->CurrentRecord;
  // A source at its end gives NULL for the pairs copied as bytes, since its buffer holds no
  // current row.
  const bool atEnd = source->FEof && !source->FEditing;
  Byte* target = FCursor->CurrentRecord;
  for (const TBytesCopy& c : plan.Bytes) {
    const bool null = atEnd || IsRecordFieldNull(record, c.SourceFieldNo);
    // The flag is written for values too, because the target may carry a NULL mark from its
    // initialisation.
    SetRecordFieldNull(target, c.FieldNo, null);
    if (!null) std::memcpy(target + c.Offset, record + c.SourceOffset, static_cast<size_t>(c.Size));
  }
  for (const TFieldPair& p : plan.Others) CopyFieldValue(p.FieldNo, Source, p.SourceFieldNo);
}

// Tries the cheapest way first: stored bytes for equal forms, then memo text as bytes, and last a
// value converted by SetFieldValue.
void TABSCursorSQLTable::CopyFieldValue(Integer FieldNo, TABSSQLTable& Source, Integer SourceFieldNo) {
  CheckActive();
  // Asked for every column of every row a result is filled with.
  auto* source = ExactCast<TABSCursorSQLTable>(&Source);
  if (source != nullptr && source->Active() && FEditing && FieldNo >= 0 && FieldNo < FCursor->FieldDefs.GetCount() &&
      SourceFieldNo >= 0 && SourceFieldNo < source->FCursor->FieldDefs.GetCount()) {
    const TABSFieldDef& to = *FCursor->FieldDefs.GetFieldDef(FieldNo);
    const TABSFieldDef& from = *source->FCursor->FieldDefs.GetFieldDef(SourceFieldNo);
    // The same stored form on both sides: the bytes themselves, without a
    // value in between.
    if (SameStoredForm(FieldNo, *source, SourceFieldNo)) {
      source->Settle();
      const Byte* record = source->FCursor->CurrentRecord;
      const bool null = (source->FEof && !source->FEditing) || IsRecordFieldNull(record, SourceFieldNo);
      SetRecordFieldNull(FCursor->CurrentRecord, FieldNo, null);
      if (!null)
        std::memcpy(FCursor->CurrentRecord + to.BufferOffset, record + from.BufferOffset,
                    static_cast<size_t>(to.BufferDataSize));
      return;
    }
    // A memo to a memo: its text, where the source gives its bytes without
    // a stream, goes over as it is.
    if (to.BaseType == bftMemo && from.BaseType == bftMemo) {
      source->Settle();
      if (source->FEof || IsRecordFieldNull(source->FCursor->CurrentRecord, SourceFieldNo)) {
        SetRecordFieldNull(FCursor->CurrentRecord, FieldNo, true);
        return;
      }
      if (source->FCursor->TableData->ReadBlobBytes(source->FCursor.get(), SourceFieldNo, FCopyBytes)) {
        // The text ends at a first zero, as its value would.
        WriteBlobBytes(FieldNo, std::string_view(FCopyBytes).substr(0, FCopyBytes.find('\0')));
        return;
      }
    }
  }
  // The value is a member, so a fill uses the same variant again for each row and column.
  Source.GetFieldValue(SourceFieldNo, FCopyValue);
  SetFieldValue(FieldNo, &FCopyValue);
}

void TABSCursorSQLTable::ReadBinaryBlob(Integer FieldNo, TABSVariant& Value) {
  // Every byte counts: a string value would end at the first zero.
  std::string bytes;
  FCursor->EnterTable();
  try {
    std::unique_ptr<TABSCursorBLOBStream> s = FCursor->TableData->OpenBlobStream(FCursor.get(), FieldNo, 1);
    // Without a stream the result is an empty BLOB value, not an error.
    if (s) {
      bytes.resize(static_cast<size_t>(s->GetSize()));
      if (!bytes.empty()) s->ReadBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    }
  } catch (...) {
    // EnterTable and LeaveTable must pair, so the table is left on the error path too before the
    // exception goes on.
    FCursor->LeaveTable();
    throw;
  }
  FCursor->LeaveTable();
  Value.Clear(bftBlob);
  if (!bytes.empty()) Value.SetDataBuffer(bytes.data(), static_cast<Integer>(bytes.size()), 1, bftBlob);
}

void TABSCursorSQLTable::WriteBlob(Integer FieldNo, const TABSVariant& Value) {
  // A BLOB value is its bytes, as a BLOB field reads (wide text as UTF-16).
  AnsiString converted;
  std::string_view bytes;
  if (Value.GetDataType() == bftBlob) {
    bytes = std::string_view(static_cast<const char*>(Value.GetBuffer()), static_cast<size_t>(Value.GetSize()));
  } else if (Value.IsWideString()) {
    const WideString w = Value.GetAsWideString();
    // Each UTF-16 unit gives two bytes, so "ab" is stored as four. The view taken next points into
    // converted, which therefore lives until the write is done.
    converted.assign(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(char16_t));
    bytes = converted;
  } else {
    converted = Value.GetAsString();
    bytes = converted;
  }
  WriteBlobBytes(FieldNo, bytes);
}

void TABSCursorSQLTable::WriteBlobBytes(Integer FieldNo, std::string_view Bytes) {
  if (Bytes.empty()) {
    // No bytes means no BLOB is written: the field is set from an empty variant instead.
    FCursor->SetFieldValue(FieldNo, TABSVariant(), FCursor->CurrentRecord, true);
    return;
  }
  // A table that can takes the bytes as they are, without a stream for each.
  if (FCursor->TableData != nullptr &&
      FCursor->TableData->WriteBlobBytes(FCursor.get(), FieldNo, Bytes.data(), static_cast<Integer>(Bytes.size())))
    return;
  FCursor->EnterTable();
  try {
    std::unique_ptr<TABSCursorBLOBStream> s = FCursor->TableData->OpenBlobStream(FCursor.get(), FieldNo, 2);
    if (!s) throw EABSException(10144, "Nil pointer occured");
    // The old contents go first; otherwise 4 new bytes over 10 old ones would leave a tail of 6.
    s->SetSize(0);
    s->WriteBuffer(Bytes.data(), static_cast<Integer>(Bytes.size()));
    // The stream is handed to the table data only after it is completely written.
    FCursor->TableData->WriteBlobData(FCursor.get(), FieldNo, *s);
  } catch (...) {
    FCursor->LeaveTable();
    throw;
  }
  FCursor->LeaveTable();
}

bool TABSCursorSQLTable::CheckConstraints() {
  CheckActive();
  return FCursor->CheckConstraints(FEditing == 2);
}

// Stores the row in the buffer: a new row straight from the cursor's record, a changed one from a
// copy that also carries its record id. Without an edit in progress it does nothing.
void TABSCursorSQLTable::Post() {
  CheckActive();
  if (!FEditing) return;
  const bool insert = FEditing == 2;
  // A row of the statement's own result goes in from the buffer it was
  // written in, without a copy to hand on.
  if (Integer result; insert && FCursor->InsertPlainRecord(result)) {
    // Edit mode ends before the result is checked, so a refused row that throws is no longer being
    // edited and a Cancel after it has nothing to do. The two ways below keep the same order.
    FEditing = 0;
    CheckEngineResult(result);
    FEof = false;
    return;
  }
  // A new row goes in from the buffer it was written in: nothing of it is
  // handed back but its id, which the cursor keeps.
  if (insert) {
    FEditing = 0;
    CheckEngineResult(FCursor->PostRecordResult(FCursor->CurrentRecord, true));
    FEof = false;
    return;
  }
  std::vector<Byte>& buf = FPostBuffer;
  buf.resize(static_cast<size_t>(FCursor->RecordBufferSize + 7));
  std::memcpy(buf.data(), FCursor->CurrentRecord, static_cast<size_t>(FCursor->RecordBufferSize));
  std::fill(buf.begin() + FCursor->RecordBufferSize, buf.end(), Byte{0});
  // The id follows the record: with a RecordBufferSize of 100 the buffer has 107 bytes and the id
  // starts at offset 100.
  FCursor->CurrentRecordID.Store(buf.data() + FCursor->RecordBufferSize);
  FEditing = 0;
  CheckEngineResult(FCursor->PostRecordResult(buf.data(), insert));
  FEof = false;
}

void TABSCursorSQLTable::Cancel() {
  if (!FEditing || !Active()) return;
  FCursor->CancelRecordResult(FEditing == 2);
  FEditing = 0;
  // The buffer still holds the abandoned values, so the current row is read back; at the end there
  // is none to read.
  if (!FEof) FCursor->GetRecord(nullptr, grmCurrent);
}

void TABSCursorSQLTable::Delete() {
  CheckActive();
  // After First the row to delete has not been read yet, so the read is done now.
  Settle();
  CheckEngineResult(FCursor->DeleteRecordResult(nullptr));
}

Int64 TABSCursorSQLTable::GetLastAutoincValue(const AnsiString& FieldName) {
  CheckActive();
  return FCursor->GetLastAutoIncValue(FCursor->FieldDefs.IndexOf(FieldName));
}

TABSCursorQueryContext::~TABSCursorQueryContext() = default;

std::unique_ptr<TABSSQLTable> TABSCursorQueryContext::CreateTable() {
  // The table keeps a pointer to this context and asks it for sessions, so the context must
  // outlive it. The caller still has to set TableName.
  auto t = std::make_unique<TABSCursorSQLTable>(FSession, this);
  t->DatabaseName = DatabaseName;
  t->SessionName = SessionName;
  t->InMemory = InMemory;
  return t;
}

// Chooses the session for a table: temporary ones first, then memory ones, then databases
// registered by name. Null means the statement's own session, also for a name that is not
// registered.
std::shared_ptr<TABSLocalSession> TABSCursorQueryContext::OtherSessionFor(const TABSSQLTable& Table) {
  auto own = [](std::shared_ptr<TABSLocalSession>& Slot, TABSDatabaseData* Database) {
    // The session is made and connected on first use and then shared by later tables of the same
    // kind.
    if (!Slot) {
      Slot = std::make_shared<TABSLocalSession>(Database);
      Slot->SetConnected(true);
    }
    return Slot;
  };
  // Result tables: in memory (spilling to a temporary file), never in the
  // user's database.
  if (Table.Temporary) return own(FTemporarySession, GetTemporaryDatabaseData());
  if (Table.InMemory || IsMemoryDatabaseName(Table.DatabaseName)) {
    // A statement that already runs on the memory database needs no second session for it.
    if (FSession->GetDatabaseData() == GetMemoryDatabaseData()) return nullptr;
    return own(FMemorySession, GetMemoryDatabaseData());
  }
  // Asked at every run of a kept statement: no name is made up to search
  // no databases.
  if (FDatabases.empty()) return nullptr;
  auto it = FDatabases.find(AnsiUpperCase(Table.DatabaseName));
  return it == FDatabases.end() ? nullptr : it->second;
}

// Remembers the answer for the last database name asked, as Open asks at each run. Temporary and
// InMemory tables bypass the memory, because their answer depends on flags and not on the name.
bool TABSCursorQueryContext::HasOtherSessionFor(const TABSSQLTable& Table) {
  if (Table.Temporary || Table.InMemory) return OtherSessionFor(Table) != nullptr;
  // Otherwise the answer follows from the name alone.
  if (!FAskedValid || FAskedName != Table.DatabaseName) {
    FAskedHas = OtherSessionFor(Table) != nullptr;
    FAskedName = Table.DatabaseName;
    FAskedValid = true;
  }
  return FAskedHas;
}

void TABSCursorQueryContext::RegisterDatabase(const AnsiString& Name, std::shared_ptr<TABSLocalSession> Session) {
  // A new or removed registration can change the remembered answer, so it is dropped in both
  // methods. Names are stored in upper case, which makes the search ignore case.
  FAskedValid = false;
  FDatabases[AnsiUpperCase(Name)] = std::move(Session);
}

void TABSCursorQueryContext::UnregisterDatabase(const AnsiString& Name) {
  FAskedValid = false;
  // Only the context's share of the session ends here; a table with a cursor on it holds its own
  // share in FOtherSession.
  FDatabases.erase(AnsiUpperCase(Name));
}

namespace {

// A database file reached by a statement for its own time: a session of
// its own, known to the context by a generated name while the object lives.
class TABSCursorExternalDatabase : public TABSSQLExternalDatabase {
 public:
  TABSCursorExternalDatabase(TABSCursorQueryContext& Context, const AnsiString& FileName, const AnsiString& Password)
      : FContext(Context) {
    auto session = std::make_shared<TABSLocalSession>();
    session->DatabaseFileName = FileName;
    session->Password.Password = Password;
    // Connecting comes before registering: if the file cannot be opened, the exception leaves no
    // name behind, as the destructor does not run for an object not fully made.
    session->SetConnected(true);
    DatabaseName = MakeTemporaryName("ExternalDb");
    FContext.RegisterDatabase(DatabaseName, std::move(session));
  }
  ~TABSCursorExternalDatabase() override { FContext.UnregisterDatabase(DatabaseName); }

 private:
  // A reference, used again in the destructor, so the context must outlive this object.
  TABSCursorQueryContext& FContext;
};

}  // namespace

std::unique_ptr<TABSSQLExternalDatabase> TABSCursorQueryContext::OpenExternalDatabase(const AnsiString& FileName,
                                                                                     const AnsiString& Password,
                                                                                     bool) {
  // Each call opens a session of its own, even for the same file. Tables reach it by the object's
  // DatabaseName until the object is destroyed.
  return std::make_unique<TABSCursorExternalDatabase>(*this, FileName, Password);
}
