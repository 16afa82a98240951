/*
 * Reads and runs INSERT, UPDATE and DELETE. Each constructor parses the statement, and Execute can
 * then run it repeatedly, keeping table objects and field numbers between runs where they still
 * hold. INSERT appends rows itself, either from its VALUES expressions or from the rows of a
 * nested query. UPDATE and DELETE share a base that finds the rows with an internal SELECT
 * (SelectRows), then locks (BeginChange), changes them by position and cleans up (EndChange), in
 * that order. Outside a transaction the table is locked around the changes; inside one no lock is
 * taken here.
 */
#include "engine/query/sql_dml.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/exact_cast.h"
#include "engine/foundation/own_error_codes.h"
#include "engine/query/ao_table.h"
#include "platform/rtl/collation.h"

namespace {

const Word kwINSERT = SQLKeyword("INSERT"), kwINTO = SQLKeyword("INTO"), kwMEMORY = SQLKeyword("MEMORY"),
           kwPASSWORD = SQLKeyword("PASSWORD"), kwVALUES = SQLKeyword("VALUES"), kwSELECT = SQLKeyword("SELECT"),
           kwSET = SQLKeyword("SET"), kwWHERE = SQLKeyword("WHERE"), kwFROM = SQLKeyword("FROM");

// The current row of a table as the fields of an expression.
class TTableRowSource : public TABSExprRowSource {
 public:
  // Holds only a reference, so the table object must outlive the source. UPDATE therefore binds
  // anew once its scan has been dropped.
  explicit TTableRowSource(TABSSQLTable& Table) : FTable(Table) {}
  Integer FindExprField(std::string_view Qualifier, std::string_view Name, Integer& MatchCount) override {
    MatchCount = 0;
    // A qualifier naming another table gives -1 with MatchCount 0. Without a qualifier, or with
    // this table's name, MatchCount is 1 for a known field and 0 otherwise.
    if (!Qualifier.empty() && !AnsiSameText(Qualifier, FTable.TableName)) return -1;
    Integer no = FTable.FindField(AnsiString(Name));
    MatchCount = no >= 0 ? 1 : 0;
    return no;
  }
  TABSAdvancedFieldType GetExprFieldType(Integer i) override {
    // at() throws on a bad number: the -1 of a failed search turns into a huge size_t instead of
    // reading outside the list.
    return FTable.FieldDefs.at(static_cast<size_t>(i)).DataType;
  }
  Integer GetExprFieldSize(Integer i) override { return FTable.FieldDefs.at(static_cast<size_t>(i)).Size; }
  void GetExprFieldValue(Integer i, TABSVariant& Value) override { FTable.GetFieldValue(i, Value); }
  AnsiString GetExprFieldName(Integer i) override { return FTable.FieldDefs.at(static_cast<size_t>(i)).Name; }

 private:
  TABSSQLTable& FTable;
};

// Sleeps after each failed try, the last one included: 3 tries with a delay of 100 ms give up
// after about 300 ms. With Tries at 0 it returns false without trying the lock.
bool LockWithRetries(TABSSQLTable& Table, Integer Tries, Integer DelayMs) {
  for (Integer i = 0; i < Tries; ++i) {
    if (Table.LockTableForChange()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(DelayMs));
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// INSERT

TABSSQLInsert::TABSSQLInsert(TABSLexer* Lexer, TABSSQLQueryContext* Query) : TABSSQLCommand(Lexer, Query) {
  // During construction a virtual call reaches this class's own Parse, not an override in a
  // derived class.
  Parse();
}

void TABSSQLInsert::Parse() {
  if (AtEnd()) RaiseBlank(30204);
  Next();
  if (AtEnd()) RaiseEnd(30205);
  if (!IsKeyword(kwINTO)) RaiseExpected(30206, "INTO");
  Next();
  if (AtEnd()) RaiseEnd(30209);
  if (IsKeyword(kwMEMORY)) {
    InMemory = true;
    Next();
    if (!IsName()) RaiseFound(30208, "Table name expected, but '%s' found at line %d, column %d");
  }
  if (!IsName()) RaiseFound(30207, "Table name expected, but '%s' found at line %d, column %d");
  TableName = FToken.Text;
  // From here FToken is whatever follows the table name; PASSWORD, the column list and the VALUES
  // or query part are tested in that order.
  Next();
  if (IsKeyword(kwPASSWORD)) {
    Next();
    if (FToken.TokenType != tktQuotedString)
      RaiseFound(30210, "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d");
    Password = FToken.Text;
    Next();
  }
  if (AtEnd()) RaiseEnd(30211);
  if (IsLeft()) {
    // "(" may open a column list or a query in parentheses, so the token behind it decides without
    // being consumed. "(a, b) VALUES" is read as a list here, while "(SELECT" and "((" are left
    // for the query branch below.
    TToken ahead;
    FLexer->LookAhead(ahead);
    if (!TABSLexer::IsReservedWord(ahead, kwSELECT) && ahead.TokenType != tktLeftParenthesis) {
      Next();
      for (;;) {
        if (AtEnd()) RaiseEnd(30213);
        if (!IsName()) RaiseFound(2156, "Field name expected, but '%s' found at line %d, column %d");
        FieldNames.push_back(FToken.Text);
        Next();
        // After a comma the loop starts over and needs another name, so "(a,)" is refused with
        // 2156.
        if (IsComma()) {
          Next();
          continue;
        }
        if (IsRight()) {
          Next();
          break;
        }
        if (AtEnd())
          throw EABSException(20256, "Missing symbol ')' at line %d, column %d", {Line(), Column()});
        RaiseFound(30212, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
      }
    }
  }
  if (AtEnd()) RaiseEnd(30213);
  // The place is kept because column counts may be compared only in Execute, long after the lexer
  // has moved past it.
  FValuesLine = Line();
  FValuesColumn = Column();
  if (IsKeyword(kwVALUES)) {
    Next();
    if (!IsLeft()) RaiseFound(30214, "'(' symbol expected, but '%s' found at line %d, column %d");
    Next();
    for (;;) {
      auto e = std::make_unique<TABSExpression>();
      TToken at = FToken;
      // The position before the parse tells below whether the value was one token only.
      const Integer start = FLexer->GetPosition();
      TABSExprNode* root = AtEnd() ? nullptr : e->ParseValueExpression(this, FLexer);
      Sync();
      if (!root) throw EABSException(30357, "Error parsing parameter '%s' at line %d, column %d", {at.Text, Line(), Column()});
      // A parameter standing by itself moves the lexer by exactly one token: for ":p" the position
      // goes from 7 to 8 and it gets a slot, for ":p + 1" it goes further and the slot is -1. The
      // expression is stored in both cases, so FParameterSlots and Values stay parallel.
      const bool alone = at.TokenType == tktParameter && FLexer->GetPosition() == start + 1;
      FParameterSlots.push_back(alone ? FLexer->LoosenParameter(at.ParamValue) : -1);
      Values.push_back(std::move(e));
      if (IsComma()) {
        Next();
        continue;
      }
      if (IsRight()) {
        Next();
        break;
      }
      if (AtEnd()) throw EABSException(20256, "Missing symbol ')' at line %d, column %d", {Line(), Column()});
      RaiseFound(30212, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
    }
    // With a column list both counts are known now. Without one the number of fields is known only
    // once the table is open, so Execute makes that comparison.
    if (!FieldNames.empty() && FieldNames.size() != Values.size())
      throw EABSException(
          20259, "Number of field names doesn't equal to the number of field values: %d <> %d. Found at line %d, column %d",
          {static_cast<Integer>(FieldNames.size()), static_cast<Integer>(Values.size()), FValuesLine, FValuesColumn});
  } else if (IsKeyword(kwSELECT) || IsLeft()) {
    // The nested query reads from the same lexer, which is why Sync must follow before FToken is
    // looked at again.
    Source = std::make_unique<TABSSQLUnion>(FLexer, FQuery, true);
    Sync();
  } else {
    RaiseExpected(abs_error::kInsertValuesExpected, "VALUES");
  }
  if (!AtEnd()) RaiseFound(abs_error::kInsertEndExpected, "Unexpected token '%s' found at line %d, column %d");
  // The VALUES loop stores at least one slot before it can end, so all_of never answers true for
  // an empty list here.
  FAllParameters = !Source && std::all_of(FParameterSlots.begin(), FParameterSlots.end(), [](Integer s) { return s >= 0; });
  // Running again without a new parse needs each parameter to be loose, and no expression may keep
  // a result worked out in an earlier run. An INSERT from a query never qualifies.
  FCanRunAgain = !Source && FLexer->AllParametersLoose() &&
                 std::none_of(Values.begin(), Values.end(), [](const std::unique_ptr<TABSExpression>& v) {
                   return engine_query::KeepsWorkedOutStateAnywhere(v->Root.get());
                 });
}

bool TABSSQLInsert::CanRunAgain() const { return FCanRunAgain; }

// Opens the target, locks it if needed, then appends and posts one row, or one for each row of the
// nested query. On an error the pending row is cancelled, a lock taken here is released and the
// table is closed before the exception goes on.
void TABSSQLInsert::Execute(bool, bool& ReadOnlyResult, bool) {
  ReadOnlyResult = true;
  RowsAffected = 0;
  if (!FTarget) FTarget = FQuery->CreateTable();
  TABSSQLTable* t = FTarget.get();
  // The kept target holds the names of the run before: a load runs this for
  // every row, and a copy of a name costs more than a look at it.
  auto keep = [](AnsiString& To, const AnsiString& From) {
    if (To != From) To = From;
  };
  keep(t->DatabaseName, FQuery->DatabaseName);
  keep(t->SessionName, FQuery->SessionName);
  keep(t->TableName, TableName);
  t->InMemory = InMemory || FQuery->InMemory;
  keep(t->Password, Password);
  t->Open();
  // The field numbers found by the last run hold while the table object
  // keeps the definitions it read then, and while the fields there still
  // bear the names (a table changed between runs is searched again).
  FFieldNos.resize(FieldNames.size(), -1);
  // Must be compared before FFieldNosRead is reset on the next line. The reset makes a run that
  // fails halfway leave its numbers unconfirmed; only a completed assignment of VALUES sets the
  // mark again.
  const bool fieldsHold = FFieldNosRead == t->DefinitionsRead;
  FFieldNosRead = -1;
  // Gives the field for value i, by the cheapest means that still holds: its own position without
  // a column list, the confirmed number, the old number if that field still has the name, and last
  // a search by name.
  auto fieldOf = [&](size_t i) {
    if (FieldNames.empty()) return static_cast<Integer>(i);
    Integer& no = FFieldNos[i];
    if (fieldsHold && no >= 0) return no;
    if (no >= 0 && static_cast<size_t>(no) < t->FieldDefs.size()) {
      const AnsiString& name = t->FieldDefs[static_cast<size_t>(no)].Name;
      // The exact comparison comes first and spares the case-insensitive one when the spelling is
      // the same.
      if (name == FieldNames[i] || AnsiSameText(name, FieldNames[i])) return no;
    }
    no = t->FindField(FieldNames[i]);
    if (no < 0) throw EABSException(30349, "Field '%s' not found", {FieldNames[i]});
    return no;
  };
  bool locked = false;
  try {
    // The flag records whether the lock was taken here, so that neither exit releases one that
    // this run does not hold.
    if (!FQuery->InTransaction()) {
      if (!LockWithRetries(*t, FQuery->ChangeLockTries, FQuery->ChangeLockDelayMs))
        throw EABSException(20224, "Table is locked");
      locked = true;
    }
    if (!Source) {
      // Fewer values than fields are accepted and fill the first fields: 2 values go to fields 0
      // and 1 of a table with 3, while 4 values raise 20259.
      if (FieldNames.empty() && Values.size() > t->FieldDefs.size())
        throw EABSException(20259,
                            "Number of field names doesn't equal to the number of field values: %d <> %d. Found at "
                            "line %d, column %d",
                            {static_cast<Integer>(t->FieldDefs.size()), static_cast<Integer>(Values.size()),
                             FValuesLine, FValuesColumn});
      t->Append();
      // Parameters alone, into fields the last run found: the row goes in
      // one call, with nothing found again and nothing that can fail before
      // its values are stored in their order.
      const bool asRow = FAllParameters && (FieldNames.empty() || fieldsHold);
      if (asRow) {
        // Both arrays are members and keep their memory, so repeated runs with the same number of
        // values need no new allocation.
        FRowFieldNos.resize(Values.size());
        FRowValues.resize(Values.size());
        for (size_t i = 0; i < Values.size(); ++i) {
          FRowFieldNos[i] = FieldNames.empty() ? static_cast<Integer>(i) : FFieldNos[i];
          FRowValues[i] = FLexer->LooseParameterValue(FParameterSlots[i]);
        }
        t->AssignFieldValues(FRowFieldNos.data(), FRowValues.data(), Values.size());
      }
      // With asRow set the loop does not run at all, as the row is already filled.
      for (size_t i = 0; !asRow && i < Values.size(); ++i) {
        Integer no = fieldOf(i);
        // A lone parameter is taken straight from its slot; its parsed expression is not
        // evaluated.
        if (FParameterSlots[i] >= 0) {
          t->AssignFieldValue(no, FLexer->LooseParameterValue(FParameterSlots[i]));
          continue;
        }
        TABSVariant* v = Values[i]->GetValue(true);
        if (!v) {
          const TABSSQLColumn& c = t->FieldDefs[static_cast<size_t>(no)];
          throw EABSException(30356, "Parameter Value undefined (FieldName='%s', Type='%s')",
                              {c.Name, AdvancedTypeToName(c.DataType)});
        }
        t->AssignFieldValue(no, v);
      }
      // Set only after all values found their fields, so the next run may trust each number in
      // FFieldNos.
      FFieldNosRead = t->DefinitionsRead;
      t->Post();
      RowsAffected = 1;
    } else {
      bool ro;
      Source->Execute(true, ro, false);
      TABSAO* root = Source->GetResultTable();
      // These are the query's result columns as field numbers of its root, so outputs[i] is read
      // and fieldOf(i) is written.
      std::vector<Integer> outputs = root->OutputLinks();
      size_t targets = FieldNames.empty() ? t->FieldDefs.size() : FieldNames.size();
      // Without a column list the query may return fewer columns than the table has; with one the
      // counts must match. For a table of 3 fields, 2 columns pass, but under a list of 3 names
      // they raise 20259.
      if ((FieldNames.empty() && outputs.size() > targets) || (!FieldNames.empty() && outputs.size() != targets))
        throw EABSException(20259,
                            "Number of field names doesn't equal to the number of field values: %d <> %d. Found at "
                            "line %d, column %d",
                            {static_cast<Integer>(targets), static_cast<Integer>(outputs.size()), FValuesLine,
                             FValuesColumn});
      TABSVariant v;
      // Rows are posted one at a time. From the second row on, fieldOf finds a named column by
      // checking the remembered number's name and needs no further search.
      for (root->First(); !root->Eof(); root->Next()) {
        t->Append();
        for (size_t i = 0; i < outputs.size(); ++i) {
          root->GetFieldValue(v, outputs[i], true);
          t->AssignFieldValue(fieldOf(i), &v);
        }
        t->Post();
        ++RowsAffected;
      }
    }
  } catch (...) {
    // The unfinished row is given up while the lock is still held, and the table is closed last.
    t->Cancel();
    if (locked) t->UnlockTableForChange();
    t->Close();
    throw;
  }
  if (locked) t->UnlockTableForChange();
  t->CloseForNextRun();
}

// ---------------------------------------------------------------------------
// UPDATE and DELETE

void TABSSQLChangeCommand::ParseTarget(Integer NameCode, Integer MemoryNameCode, Integer PasswordCode) {
  if (IsKeyword(kwMEMORY)) {
    InMemory = true;
    Next();
    // Checked before the general test below, so that a name missing after MEMORY is reported under
    // its own code.
    if (!IsName()) RaiseFound(MemoryNameCode, "Table name expected, but '%s' found at line %d, column %d");
  }
  if (!IsName()) RaiseFound(NameCode, "Table name expected, but '%s' found at line %d, column %d");
  TableName = FToken.Text;
  Next();
  if (IsKeyword(kwPASSWORD)) {
    Next();
    if (FToken.TokenType != tktQuotedString)
      RaiseFound(PasswordCode,
                 "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d");
    Password = FToken.Text;
    Next();
  }
}

void TABSSQLChangeCommand::ParseWhere() {
  // Without WHERE the condition stays null and the internal SELECT takes the whole table.
  if (!IsKeyword(kwWHERE)) return;
  Next();
  Where = std::make_unique<TABSExpression>();
  Where->ParseCondition(this, FLexer);
  Sync();
}

// A parse only ever sets InMemory, Password and Where when it meets them, so values left from the
// last parse would otherwise survive into the next.
void TABSSQLChangeCommand::ForgetParse() {
  InMemory = false;
  TableName.clear();
  Password.clear();
  Where.reset();
}

TABSSQLChangeCommand::~TABSSQLChangeCommand() {
  // The scan's operators go before the table object they may hand back.
  FSelect.reset();
}

// Decides whether the scan may serve later runs: not if WHERE or one of the Others keeps a result
// from an earlier evaluation. It must be called after ParseWhere and before SelectRows, which
// moves Where away.
void TABSSQLChangeCommand::NoteWhetherScanStays(const std::vector<std::unique_ptr<TABSExpression>>& Others) {
  auto keepsState = [](const TABSExpression* e) {
    return e != nullptr && engine_query::KeepsWorkedOutStateAnywhere(e->Root.get());
  };
  FScanStays = !keepsState(Where.get()) &&
               std::none_of(Others.begin(), Others.end(),
                            [&](const std::unique_ptr<TABSExpression>& e) { return keepsState(e.get()); });
}

void TABSSQLChangeCommand::ParseAgainIfRebound() {
  // The WHERE and SET expressions hold the values their parameters had
  // when they were read, and a scan built before took the WHERE.
  if (!FParseAgain && !FWhereTaken) return;
  // Both reasons are cleared by one new parse, which fills Where again.
  FParseAgain = FWhereTaken = false;
  ForgetParse();
  ParseAgain();
}

void TABSSQLChangeCommand::TakeParameterValues() {
  // The condition now belongs to the scan, so new parameter values are put in there, without a
  // parse.
  if (TABSAO* scan = FSelect->GetResultTable(); scan != nullptr && scan->Condition)
    scan->Condition->TakeParameterValues();
}

void TABSSQLChangeCommand::DropScan() {
  // FKeyValue points into the scan's condition and would dangle once FSelect is gone.
  FKeyValue = nullptr;
  if (!FSelect) return;
  // The table object is taken out before the tree is destroyed, so the next SELECT can use it
  // again. A root of another type has none to hand over. FChangesBound must fall too, as the SET
  // bindings refer to the cursor of this scan.
  if (auto* scan = ExactCast<TABSAOTable>(FSelect->GetResultTable())) FScan = scan->TakeClosedTable();
  FSelect.reset();
  FChangesBound = false;
}

// Opens the kept table and tells whether the kept tree still fits it. On false the scan is already
// dropped, and the caller builds a new one.
bool TABSSQLChangeCommand::ReopenScan() {
  TABSSQLTable* t = FSelect->GetResultCursor();
  bool open = false;
  try {
    t->Open();
    open = true;
  } catch (const Exception&) {
    // Gone: a new parse meets it as a statement made afresh would.
  }
  // Definitions that were read again are accepted if the columns came out equal, since field
  // numbers in the tree then still hold; the new mark is stored to make the next comparison quick.
  if (open && (t->DefinitionsRead == FScanDefinitionsRead || t->FieldDefs == FScanColumns)) {
    FScanDefinitionsRead = t->DefinitionsRead;
    return true;
  }
  DropScan();
  return false;
}

// Recognizes a WHERE that is just one field equal to one constant, in either order: "id = 5"
// matches with side 0, "5 = id" with side 1. "a = b" and "id > 5" leave FKeyValue null. Whether
// the field has a unique key is not decided here; FindByUniqueKey answers that at run time.
void TABSSQLChangeCommand::NoteKeyCondition() {
  FKeyValue = nullptr;
  const auto* scan = ExactCast<TABSAOTable>(FSelect->GetResultTable());
  const auto* equal = scan != nullptr && scan->Condition ? ExactCast<TABSExprNodeComparison>(scan->Condition->Root.get())
                                                         : nullptr;
  if (equal == nullptr || equal->Operator != eoEqual || equal->Quantifier != 0 || equal->GetOperandCount() != 2) return;
  for (Integer side = 0; side < 2; ++side) {
    const auto* field = ExactCast<TABSExprNodeField>(equal->GetOperand(side));
    TABSExprNode* value = equal->GetOperand(1 - side);
    if (field == nullptr || field->IsOuterReference || ExactCast<TABSExprNodeConst>(value) == nullptr) continue;
    FKeyFieldNo = FSelect->GetResultCursor()->FindField(field->FieldName);
    // Points at the node inside the condition rather than copying its value, so each later run
    // reads the value the node has then.
    if (FKeyFieldNo >= 0) FKeyValue = value;
    return;
  }
}

// Returns false when the scan has to do the work, and true when the key gave the answer, even if
// that is "no such row". FRows stays empty in both cases; FKeyed and FKeyRowFound carry the
// result.
bool TABSSQLChangeCommand::FindRowByKey() {
  FKeyed = false;
  // A NULL or a value other than an integer compares by the condition's
  // own rules: the scan finds its rows.
  Int64 key;
  if (FKeyValue == nullptr || !FKeyValue->ReadInteger(key)) return false;
  const Integer found = FSelect->GetResultCursor()->FindByUniqueKey(FKeyFieldNo, key);
  // Negative means the key search cannot answer, 0 that no row has the key, and above 0 that one
  // was found.
  if (found < 0) return false;
  FKeyed = true;
  FKeyRowFound = found > 0;
  return true;
}

// Collects all positions before the first change, so an UPDATE that alters the fields its own
// WHERE tests cannot make the scan meet a row twice or miss one. The result refers to FRows and is
// overwritten by the next call.
const std::vector<TABSBookmark>& TABSSQLChangeCommand::SelectRows() {
  bool ro;
  FKeyed = false;
  FRows.clear();
  // The order of the tests matters: ReopenScan uses FSelect, and when it fails it has dropped the
  // scan already, which the other branch tolerates.
  if (FSelect && FScanStays && ReopenScan()) {
    // The tree of the last run finds this run's rows: its condition is
    // bound and its index chosen again as it executes.
    FParseAgain = false;
    // Must precede FindRowByKey and RunTree, as both read the values from the condition.
    TakeParameterValues();
    if (FindRowByKey()) return FRows;
    FSelect->RunTree(ro, true);
  } else {
    // The old scan goes first, which puts its table object into FScan for use below; the new parse
    // then restores Where before it is moved into the SELECT.
    DropScan();
    ParseAgainIfRebound();
    FSelect = std::make_unique<TABSSQLSelect>(nullptr, FQuery);
    FSelect->AllFields = true;
    auto ref = std::make_unique<TABSTableReference>();
    ref->TableName = TableName;
    ref->InMemory = InMemory;
    ref->Password = Password;
    ref->KeepTable = true;
    ref->Kept = std::move(FScan);
    FSelect->TableReferences.push_back(std::move(ref));
    FSelect->WhereCondition = std::move(Where);
    // Where is now empty, so the next build has to parse again first; ParseAgainIfRebound looks at
    // this flag.
    FWhereTaken = true;
    // Live: the positions must be those of the table itself.
    FSelect->Execute(true, ro, true);
    FScanColumns = FSelect->GetResultCursor()->FieldDefs;
    FScanDefinitionsRead = FSelect->GetResultCursor()->DefinitionsRead;
    // A scan that does not stay is dropped in EndChange, so looking for a key in its condition
    // would gain nothing.
    if (FScanStays) NoteKeyCondition();
  }
  TABSSQLTable* result = FSelect->GetResultCursor();
  for (result->First(); !result->Eof(); result->Next()) FRows.push_back(result->GetBookmark());
  return FRows;
}

// Expects SelectRows to have run, since it works on that scan's cursor. A failure here is handled
// like one during the changes: the callers reach EndChange either way.
TABSSQLTable& TABSSQLChangeCommand::BeginChange(Integer LockCode) {
  FInTransaction = FQuery->InTransaction();
  TABSSQLTable& t = *FSelect->GetResultCursor();
  // The rows were found under the condition; they change by position. A
  // scan that stays sets the same condition again on its next run. A row
  // found by key was found without it.
  if (!FKeyed) {
    if (FScanStays)
      t.LiftCursorExpression();
    else
      t.SetCursorExpression(nullptr);
  }
  if (!FInTransaction) {
    if (!LockWithRetries(t, FQuery->ChangeLockTries, FQuery->ChangeLockDelayMs))
      throw EABSException(LockCode, "Table is locked");
    // Set as soon as the lock is held and before the batch begins, so that EndChange knows to
    // release it if a later step throws.
    FLocked = true;
    t.BeginBatch();
  }
  return t;
}

// Runs after success and after an error alike. FLocked is false if the lock was refused or a
// transaction is open, and then neither the batch nor the lock is touched.
void TABSSQLChangeCommand::EndChange() {
  TABSSQLTable* t = FSelect ? FSelect->GetResultCursor() : nullptr;
  if (t != nullptr && t->Active()) {
    t->Cancel();
    // The batch is committed while the lock is still held; the unlock follows.
    if (FLocked) t->CommitBatch();
  }
  if (FLocked && t != nullptr) t->UnlockTableForChange();
  FLocked = false;
  // A scan that stays keeps its tree and is only closed, ready for ReopenScan.
  if (t != nullptr && t->Active() && FScanStays) {
    t->CloseForNextRun();
    return;
  }
  // The scan's table object stays, closed, for the next run's SELECT.
  DropScan();
}

TABSSQLUpdate::TABSSQLUpdate(TABSLexer* Lexer, TABSSQLQueryContext* Query) : TABSSQLChangeCommand(Lexer, Query) {
  Parse();
}

TABSSQLUpdate::~TABSSQLUpdate() = default;

// Parse appends to both lists, so without clearing them a second parse would double the
// assignments. The new expressions are also not yet bound to a row.
void TABSSQLUpdate::ForgetParse() {
  TABSSQLChangeCommand::ForgetParse();
  SetFields.clear();
  SetValues.clear();
  FChangesBound = false;
}

void TABSSQLUpdate::TakeParameterValues() {
  TABSSQLChangeCommand::TakeParameterValues();
  // SET expressions hold parameters too; SelectRows reaches this override through its virtual
  // call.
  for (auto& v : SetValues) v->TakeParameterValues();
}

void TABSSQLUpdate::Parse() {
  if (AtEnd()) RaiseBlank(30216);
  Next();
  if (AtEnd()) RaiseEnd(30223);
  ParseTarget(30217, 30218, 30219);
  if (AtEnd()) RaiseEnd(30223);
  if (!IsKeyword(kwSET)) RaiseExpected(30220, "SET");
  Next();
  for (;;) {
    if (AtEnd()) RaiseEnd(30223);
    if (!IsName()) RaiseExpected(30221, "=");
    AnsiString field = FToken.Text;
    Next();
    // A qualifier is accepted only if it is the updated table's own name: "UPDATE t SET t.a = 1"
    // stores just "a".
    if (IsDot()) {
      Next();
      if (!IsName() || !AnsiSameText(field, TableName)) RaiseExpected(30221, "=");
      field = FToken.Text;
      Next();
    }
    if (AtEnd()) RaiseEnd(30223);
    if (!IsSymbol("=")) RaiseExpected(30221, "=");
    Next();
    if (AtEnd()) RaiseEnd(30223);
    auto e = std::make_unique<TABSExpression>();
    // Copied because parsing moves on, and the error should name the token where the value began.
    TToken at = FToken;
    if (!e->ParseValueExpression(this, FLexer))
      throw EABSException(30357, "Error parsing parameter '%s' at line %d, column %d", {at.Text, at.LineNum, at.ColumnNum});
    Sync();
    // The two lists are filled in step: SetValues[i] is assigned to SetFields[i].
    SetFields.push_back(field);
    SetValues.push_back(std::move(e));
    if (IsComma()) {
      Next();
      continue;
    }
    if (AtEnd() || IsKeyword(kwWHERE)) break;
    RaiseExpected(30222, ",");
  }
  ParseWhere();
  if (!AtEnd()) RaiseFound(abs_error::kUpdateEndExpected, "Unexpected token '%s' found at line %d, column %d");
  NoteWhetherScanStays(SetValues);
}

void TABSSQLUpdate::Execute(bool, bool& ReadOnlyResult, bool) {
  ReadOnlyResult = true;
  RowsAffected = 0;
  const std::vector<TABSBookmark>& rows = SelectRows();
  try {
    TABSSQLTable& t = BeginChange(20223);
    // Binding is done once and kept over runs for as long as the scan is. The flag is set last, so
    // an unknown field leaves it false and the next run starts the binding afresh.
    if (!FChangesBound) {
      FRow = std::make_unique<TTableRowSource>(t);
      FFieldNos.clear();
      for (size_t i = 0; i < SetFields.size(); ++i) {
        const Integer no = t.FindField(SetFields[i]);
        if (no < 0) throw EABSException(30349, "Field '%s' not found", {SetFields[i]});
        FFieldNos.push_back(no);
        SetValues[i]->ResolveFieldReferences(FRow.get(), nullptr, nullptr);
      }
      FNewValues.resize(SetValues.size());
      for (auto& v : FNewValues)
        if (!v) v = std::make_unique<TABSVariant>();
      FChangesBound = true;
    }
    ForEachRow(t, rows, [&] {
      // Every SET expression reads the row as it was.
      for (size_t i = 0; i < SetValues.size(); ++i) {
        // All new values are computed into FNewValues before the row is edited. With a = 1 and b =
        // 2, "SET a = b, b = a" stores 2 and 1 there and so swaps the fields; a failing expression
        // leaves the row unedited.
        TABSVariant* v = SetValues[i]->GetValue(true);
        if (!v) throw EABSException(30359, "Value is Null");
        // Copied out of the expression's own result, so that it remains available until the
        // assignments below.
        FNewValues[i]->Assign(*v, true);
      }
      t.Edit();
      for (size_t i = 0; i < FFieldNos.size(); ++i) t.AssignFieldValue(FFieldNos[i], FNewValues[i].get());
      t.Post();
      ++RowsAffected;
    });
  } catch (...) {
    EndChange();
    throw;
  }
  EndChange();
}

TABSSQLDelete::TABSSQLDelete(TABSLexer* Lexer, TABSSQLQueryContext* Query) : TABSSQLChangeCommand(Lexer, Query) {
  Parse();
}

void TABSSQLDelete::Parse() {
  if (AtEnd()) RaiseBlank(30216);
  Next();
  if (AtEnd()) RaiseEnd(30224);
  if (!IsKeyword(kwFROM)) RaiseExpected(abs_error::kDeleteFromExpected, "FROM");
  Next();
  if (AtEnd()) RaiseEnd(30224);
  ParseTarget(30217, 30218, 30219);
  ParseWhere();
  if (!AtEnd()) RaiseFound(abs_error::kDeleteEndExpected, "Unexpected token '%s' found at line %d, column %d");
  // DELETE has no expressions besides WHERE, so that alone decides whether the scan stays.
  NoteWhetherScanStays({});
}

void TABSSQLDelete::Execute(bool, bool& ReadOnlyResult, bool) {
  ReadOnlyResult = true;
  RowsAffected = 0;
  // The positions are complete before the first row is deleted, so the deletions do not disturb
  // the search.
  const std::vector<TABSBookmark>& rows = SelectRows();
  try {
    TABSSQLTable& t = BeginChange(20223);
    ForEachRow(t, rows, [&] {
      t.Delete();
      // Counted after Delete returns, so a row whose deletion throws is not included.
      ++RowsAffected;
    });
  } catch (...) {
    EndChange();
    throw;
  }
  EndChange();
}
