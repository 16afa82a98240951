/*
 * Turns the tokens of a SELECT, or of several combined by UNION, EXCEPT, MINUS or INTERSECT, into
 * a tree of relational operators and runs it. Parsing fills table references, select list and
 * conditions; BuildAlgebra then moves these into joins, filters, grouping, projection and row
 * limit from the bottom up, and ORDER BY is bound to the finished root. RunTree locks the tables,
 * runs the tree, unlocks and, for INTO, copies the rows into a target table. Since building
 * empties the parsed conditions, a later run either refills the kept tree with new parameter
 * values or parses again. Derived tables and subqueries go the same way, with the enclosing
 * query's row source handed down as Outer.
 */
#include "engine/query/sql_select.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/exact_cast.h"
#include "engine/foundation/own_error_codes.h"
#include "engine/foundation/value_conversion.h"
#include "engine/query/ao_group_by.h"
#include "engine/query/ao_join.h"
#include "engine/query/ao_table.h"
#include "engine/query/ao_table_expr.h"
#include "engine/query/ao_top_row_count.h"
#include "engine/query/ao_union.h"
#include "platform/rtl/collation.h"

namespace {

// Each keyword is turned into its Word code once, during static initialization, and the parser
// then compares codes instead of spellings.
const Word kwSELECT = SQLKeyword("SELECT"), kwALL = SQLKeyword("ALL"), kwDISTINCT = SQLKeyword("DISTINCT"),
           kwTOP = SQLKeyword("TOP"), kwAS = SQLKeyword("AS"), kwINTO = SQLKeyword("INTO"),
           kwMEMORY = SQLKeyword("MEMORY"), kwIMMEDIATE = SQLKeyword("IMMEDIATE"), kwFROM = SQLKeyword("FROM"),
           kwWHERE = SQLKeyword("WHERE"), kwGROUP = SQLKeyword("GROUP"), kwBY = SQLKeyword("BY"),
           kwHAVING = SQLKeyword("HAVING"), kwORDER = SQLKeyword("ORDER"), kwASC = SQLKeyword("ASC"),
           kwDESC = SQLKeyword("DESC"), kwPASSWORD = SQLKeyword("PASSWORD"), kwNATURAL = SQLKeyword("NATURAL"),
           kwCROSS = SQLKeyword("CROSS"), kwINNER = SQLKeyword("INNER"), kwLEFT = SQLKeyword("LEFT"),
           kwRIGHT = SQLKeyword("RIGHT"), kwFULL = SQLKeyword("FULL"), kwOUTER = SQLKeyword("OUTER"),
           kwJOIN = SQLKeyword("JOIN"), kwON = SQLKeyword("ON"), kwUSING = SQLKeyword("USING"),
           kwUNION = SQLKeyword("UNION"), kwEXCEPT = SQLKeyword("EXCEPT"), kwMINUS = SQLKeyword("MINUS"),
           kwINTERSECT = SQLKeyword("INTERSECT"), kwCORRESPONDING = SQLKeyword("CORRESPONDING");

using TNode = std::unique_ptr<TABSExprNode>;

// The operator code alone is not enough: the node must also be a boolean node, because
// TakeConjuncts takes its operand list as the list of conjuncts. Null is accepted and gives false.
bool IsAndNode(TABSExprNode* n) { return n && n->Operator == eoAnd && dynamic_cast<TABSExprNodeBoolean*>(n); }

// The top-level conjuncts of an expression, taken out of it.
std::vector<TNode> TakeConjuncts(std::unique_ptr<TABSExpression>& E) {
  std::vector<TNode> out;
  // No condition, or one without a root, gives an empty list, which callers read as "nothing to
  // filter".
  if (!E || !E->Root) return out;
  // The top AND alone is opened: "a AND b" gives two conjuncts, while an operand that is itself an
  // AND stays one conjunct. Any other root, an OR for example, is a single conjunct.
  if (IsAndNode(E->Root.get())) {
    out = std::move(E->Root->Operands);
    E->Root->Operands.clear();
  } else {
    out.push_back(std::move(E->Root));
  }
  // The caller's pointer becomes null, so a condition is handed out once; building a second tree
  // from the same parsed statement would find no condition at all.
  E.reset();
  return out;
}

// The reverse of TakeConjuncts. An empty list gives null, meaning no condition; a single node
// becomes the root without an AND around it; the list is left empty because its nodes have been
// moved out.
std::unique_ptr<TABSExpression> JoinConjuncts(std::vector<TNode>& Nodes) {
  if (Nodes.empty()) return nullptr;
  auto e = std::make_unique<TABSExpression>();
  if (Nodes.size() == 1) {
    e->Root = std::move(Nodes[0]);
  } else {
    e->Root = std::make_unique<TABSExprNodeBoolean>(eoAnd);
    for (auto& n : Nodes) e->Root->AddOperand(std::move(n));
  }
  Nodes.clear();
  return e;
}

// What Collect learns about one conjunct. The field pointers are borrowed from the expression tree
// and hold as long as that tree does.
struct TNodeFacts {
  std::vector<TABSExprNodeField*> Fields;
  bool Aggregate = false;
  bool Subquery = false;
};

// Adds to f instead of resetting it, so the recursion gathers the facts of the whole tree into one
// record. N must not be null.
void Collect(TABSExprNode* n, TNodeFacts& f) {
  if (auto* fld = ExactCast<TABSExprNodeField>(n)) {
    f.Fields.push_back(fld);
    return;
  }
  // The walk stops at a subquery, so the fields it reads are not in Fields and CanEvaluate does
  // not judge them. An aggregate, in contrast, is noted and its operands are still visited.
  if (dynamic_cast<TABSExprNodeSubquery*>(n)) {
    f.Subquery = true;
    return;
  }
  if (dynamic_cast<TABSExprNodeAggregated*>(n)) f.Aggregate = true;
  for (Integer i = 0; i < n->GetOperandCount(); ++i) Collect(n->GetOperand(i), f);
}

// Whether every field of the node can be read on AO (or on the enclosing
// query's row).
bool CanEvaluate(TABSAO* AO, TABSExprNode* N, TABSExprRowSource* Outer) {
  TNodeFacts f;
  Collect(N, f);
  // Aggregates have values only once rows are grouped, so any other operator refuses the conjunct
  // whatever its fields are.
  if (f.Aggregate && !AO->IsGroupBy) return false;
  for (auto* fld : f.Fields) {
    Integer n = AO->FindFields(fld->FieldName, fld->Qualifier, false, nullptr, false);
    if (n == 1) continue;
    // A name matching several fields is ambiguous and is refused at once, without trying Outer.
    // The enclosing row is asked only when AO has no match, so an inner field hides an outer one
    // of the same name.
    if (n > 1) return false;
    Integer m = 0;
    if (!Outer || Outer->FindExprField(fld->Qualifier, fld->FieldName, m) < 0) return false;
  }
  return true;
}

bool HasSubquery(TABSExprNode* N) {
  TNodeFacts f;
  Collect(N, f);
  return f.Subquery;
}

// The lowest operator of the tree that can evaluate the conjunct.
TABSAO* FindPlace(TABSAO* Node, TABSExprNode* C, TABSExprRowSource* Outer) {
  if (auto* j = dynamic_cast<TABSAOJoin*>(Node)) {
    // Join kinds are those set by ParseJoins: 0 cross, 1 inner, 2 left, 3 right, 4 full. A
    // conjunct may sink into a side only if that side's rows are not padded with nulls. Filtering
    // the right input of a LEFT JOIN first would turn rejected matches into null-padded rows
    // instead of dropping them, so such a conjunct stays on the join; for FULL it sinks into
    // neither side.
    Byte k = j->JoinKind;
    TABSAO* p = nullptr;
    if ((k == 0 || k == 1 || k == 2) && (p = FindPlace(j->Left.get(), C, Outer))) return p;
    if ((k == 0 || k == 1 || k == 3) && (p = FindPlace(j->Right.get(), C, Outer))) return p;
    return CanEvaluate(j, C, Outer) ? j : nullptr;
  }
  // A condition on a grouping node filters groups, as HAVING does, whereas the conjuncts placed
  // here must filter rows.
  if (Node->IsGroupBy) return nullptr;
  if (auto* te = dynamic_cast<TABSAOTableExpr*>(Node)) {
    // A node that computes columns lets the conjunct sink to its input first, so rows are dropped
    // before their expressions are worked out; a conjunct on a computed column fails there and
    // stays here. A derived table is not entered, because its inner names differ from the ones
    // used outside.
    if (!te->IsDerivedTable && te->Left)
      if (TABSAO* p = FindPlace(te->Left.get(), C, Outer)) return p;
  }
  return CanEvaluate(Node, C, Outer) ? Node : nullptr;
}

// Decides whether two fields may serve as join keys. Any two string types match, as do any two
// numeric types; otherwise both must share one base type that is neither unknown nor a blob. A
// pair that fails stays an ordinary condition.
bool Comparable(TABSAdvancedFieldType a, TABSAdvancedFieldType b) {
  TABSBaseFieldType x = AdvancedTypeToBaseType(a), y = AdvancedTypeToBaseType(b);
  if (IsStringBaseType(x) && IsStringBaseType(y)) return true;
  if (IsNumericBaseType(x) && IsNumericBaseType(y)) return true;
  return x == y && x != bftUnknown && !IsBlobBaseType(x);
}

// Moves "field = field" conjuncts joining Left and Right out of Conjuncts
// into the two field lists; returns the number of pairs. Without Take it
// only counts them.
Integer ExtractJoinPairs(std::vector<TNode>& Conjuncts, TABSAO* Left, TABSAO* Right, TABSFields& F1, TABSFields& F2,
                         bool Take = true) {
  Integer pairs = 0;
  for (size_t i = 0; i < Conjuncts.size();) {
    auto* cmp = dynamic_cast<TABSExprNodeComparison*>(Conjuncts[i].get());
    TABSExprNodeField* a = nullptr;
    TABSExprNodeField* b = nullptr;
    // Only a plain two-operand equality with a zero Quantifier can become a key pair. Everything
    // else keeps a and b null and stays in Conjuncts, to be evaluated as a condition.
    if (cmp && cmp->Operator == eoEqual && cmp->Quantifier == 0 && cmp->GetOperandCount() == 2) {
      a = ExactCast<TABSExprNodeField>(cmp->GetOperand(0));
      b = ExactCast<TABSExprNodeField>(cmp->GetOperand(1));
    }
    bool taken = false;
    if (a && b) {
      // Tells which input a field belongs to: 1 for Left, 2 for Right, 0 when it is in neither, in
      // both, or more than once in one. On success link and ao point at the field's description,
      // needed for the type check.
      auto side = [&](TABSExprNodeField* f, Integer& link, TABSAO*& ao) {
        std::vector<Integer> fl, fr;
        Integer nl = Left->FindFields(f->FieldName, f->Qualifier, false, &fl, false);
        Integer nr = Right->FindFields(f->FieldName, f->Qualifier, false, &fr, false);
        if (nl == 1 && nr == 0) {
          link = fl[0];
          ao = Left;
          return 1;
        }
        if (nr == 1 && nl == 0) {
          link = fr[0];
          ao = Right;
          return 2;
        }
        return 0;
      };
      Integer la = -1, lb = -1;
      TABSAO *aoa = nullptr, *aob = nullptr;
      int sa = side(a, la, aoa), sb = side(b, lb, aob);
      // The fields must come from opposite inputs. "t1.a = t1.b" compares two fields of one input,
      // so it filters that input and ties nothing together.
      if (sa && sb && sa != sb &&
          Comparable(aoa->FieldLinks[static_cast<size_t>(la)].DataType, aob->FieldLinks[static_cast<size_t>(lb)].DataType)) {
        // Puts the Left field first however the equality was written: "t2.id = t1.id" gives t1.id
        // to F1 and t2.id to F2, so entry n of one list pairs with entry n of the other.
        if (sa == 2) std::swap(a, b);
        ++pairs;
        taken = true;
        // In counting mode the lists and Conjuncts stay untouched, so the caller can pass the same
        // empty lists to the real extraction afterwards. The index is advanced here because
        // continue skips the step at the end of the loop.
        if (!Take) {
          ++i;
          continue;
        }
        TABSSelectListItem ia, ib;
        ia.TableName = a->Qualifier;
        ia.FieldName = a->FieldName;
        ib.TableName = b->Qualifier;
        ib.FieldName = b->FieldName;
        F1.Add(ia);
        F2.Add(ib);
      }
    }
    // After an erase the next conjunct has moved into position i, so the index must stay or that
    // conjunct would be skipped.
    if (taken && Take)
      Conjuncts.erase(Conjuncts.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
  return pairs;
}

// A derived table's fields come from the derived table: the tables inside
// it are not seen from outside.
void NameDerivedFields(TABSAO& Derived) {
  // A field read inside as t.id is found outside as d.id when the alias is d. OriginName takes the
  // visible name too, so that no inner name is left to match.
  for (auto& l : Derived.FieldLinks) {
    l.Qualifier = Derived.Alias;
    l.OriginName = l.FieldName;
  }
}

// Outer is set after the constructor has run, so a constructor that needs it must also receive it
// among its arguments, as BuildNode does for TABSAOUnion.
template <class T, class... Args>
std::unique_ptr<T> MakeAO(TABSExprRowSource* Outer, Args&&... args) {
  auto p = std::make_unique<T>(std::forward<Args>(args)...);
  p->Outer = Outer;
  return p;
}

}  // namespace

// ---------------------------------------------------------------------------
// The cursor command

TABSSQLCursorCommand::~TABSSQLCursorCommand() = default;

// Entered with ORDER as the current token. The items are appended to OrderBy, which is why a
// repeated parse has to clear that list first.
void TABSSQLCursorCommand::ParseOrderBy() {
  Next();
  if (!IsKeyword(kwBY)) RaiseExpected(30188, "BY");
  Next();
  for (;;) {
    if (AtEnd()) RaiseFound(30190, "Sort specification expected, but '%s' found at line %d, column %d");
    // The order of the checks picks the error code: end of text 30190, a keyword or an integer
    // 30187, anything else that is no name 30191. A column number such as ORDER BY 2 is therefore
    // refused.
    if (IsAnyKeyword() || IsInteger()) RaiseFound(30187, "Field name expected, but '%s' found at line %d, column %d");
    if (!IsName()) RaiseFound(30191, "Sort specification expected, but '%s' found at line %d, column %d");
    TABSSQLSortItem item;
    item.Name = FToken.Text;
    Next();
    if (IsDot()) {
      Next();
      if (!IsName()) RaiseFound(30186, "Unexpected token '%s' found at line %d, column %d");
      // Reading "t.f", the name taken first turns out to be the table, so it moves over before
      // Name is overwritten.
      item.TableName = item.Name;
      item.Name = FToken.Text;
      Next();
    }
    // The written form of the name, "f" or "t.f", which ApplyOrderBy puts into its error message.
    item.FieldName = item.TableName.empty() ? item.Name : item.TableName + "." + item.Name;
    if (IsKeyword(kwASC)) {
      Next();
    } else if (IsKeyword(kwDESC)) {
      item.Descending = true;
      Next();
    }
    OrderBy.push_back(item);
    if (!IsComma()) break;
    Next();
    if (AtEnd()) RaiseFound(30189, "Unexpected token '%s' found at line %d, column %d");
  }
}

// Turns the sort names into field links of the root and hands them over in one call. It needs the
// finished tree, because the links are positions in the root's own FieldLinks.
void TABSSQLCursorCommand::ApplyOrderBy(TABSAO& Root) {
  if (OrderBy.empty()) return;
  // Sorting is limited to output columns; a field the root holds without selecting it ends in
  // error 30195.
  std::vector<Integer> outputs = Root.OutputLinks();
  std::vector<TABSOrderByItem> items;
  for (const auto& s : OrderBy) {
    Integer link = -1;
    // Output names are tried over all columns before field names, so an alias wins. With field a
    // output as b and field b output as c, ORDER BY b sorts by a.
    if (s.TableName.empty()) {
      for (Integer i : outputs)
        if (AnsiSameText(Root.OutputName(i), s.Name)) {
          link = i;
          break;
        }
      if (link < 0)
        for (Integer i : outputs)
          if (AnsiSameText(Root.FieldLinks[static_cast<size_t>(i)].FieldName, s.Name)) {
            link = i;
            break;
          }
    } else {
      // FindFields may report links that are not selected, so the first one that is also an output
      // is taken.
      std::vector<Integer> found;
      Root.FindFields(s.Name, s.TableName, false, &found, false);
      for (Integer f : found)
        if (std::find(outputs.begin(), outputs.end(), f) != outputs.end()) {
          link = f;
          break;
        }
    }
    if (link < 0) throw EABSException(30195, "Column '%s' from ORDER BY clause not found", {s.FieldName});
    items.push_back({link, s.Descending, false});
  }
  Root.SetOrderByLinks(items);
}

// The names exist only once a tree has been built; before that, or after it was dropped, the list
// is empty.
std::vector<AnsiString> TABSSQLCursorCommand::GetFieldList() {
  std::vector<AnsiString> out;
  if (!FRoot) return out;
  for (Integer i : FRoot->OutputLinks()) out.push_back(FRoot->OutputName(i));
  return out;
}

// The pointer is borrowed from the root operator and ends with it; it is null while there is no
// tree.
TABSSQLTable* TABSSQLCursorCommand::GetResultCursor() { return FRoot ? FRoot->ResultTable.get() : nullptr; }

// Drops the old tree before building, so a build that throws leaves no result of an earlier run
// behind.
void TABSSQLCursorCommand::Execute(bool, bool& ReadOnlyResult, bool RequestLive) {
  RowsAffected = 0;
  FRoot.reset();
  FRoot = BuildAlgebra(RequestLive, nullptr);
  RunTree(ReadOnlyResult, RequestLive);
}

// Expects FRoot to be built. TABSSQLUnion::Execute also comes here directly with a refilled tree,
// so nothing below may depend on the tree being new.
void TABSSQLCursorCommand::RunTree(bool& ReadOnlyResult, bool RequestLive) {
  // Lock every table the tree reads, all or none, with bounded retries.
  Integer tries = 0;
  for (;;) {
    if (FRoot->LockTables()) break;
    // A failed attempt may have locked part of the tables; these are released before waiting so
    // that other users are not held up meanwhile.
    if (!FRoot->UnlockTables()) throw EABSException(20226, "Cannot unlock table");
    // With SelectLockTries at 3 there are three attempts and two pauses: the third failure raises
    // tries to 3 and throws without sleeping. A value of 0 or 1 gives a single attempt.
    if (++tries >= FQuery->SelectLockTries) throw EABSException(20225, "Table is locked");
    std::this_thread::sleep_for(std::chrono::milliseconds(FQuery->SelectLockDelayMs));
  }
  // The result is read through the selected fields only, except where it
  // is copied whole into a table of its own.
  FRoot->OutputOnly = IntoTableName.empty();
  try {
    FRoot->Execute(true, nullptr);
  } catch (...) {
    // The outcome of this unlock is ignored so that the error of the run itself reaches the
    // caller.
    FRoot->UnlockTables();
    throw;
  }
  if (!FRoot->UnlockTables()) throw EABSException(20227, "Cannot unlock table");
  bool intoTarget = !IntoTableName.empty();
  // The result can be edited only when a live one was asked for and the root is a bare table scan,
  // or when INTO is used.
  ReadOnlyResult = !(RequestLive && (ExactCast<TABSAOTable>(FRoot.get()) || intoTarget));
  if (FRoot->ResultTable && FRoot->ResultTable->Active()) FRoot->ResultTable->First();
  if (!intoTarget) return;
  auto target = FQuery->CreateTable();
  // The target is in memory when INTO MEMORY says so or when the whole query works in memory; an
  // external database name is then not looked at.
  bool inMemory = IntoMemory || FQuery->InMemory;
  target->TableName = IntoTableName;
  target->InMemory = inMemory;
  target->DatabaseName = inMemory ? AnsiString("MEMORY") : FQuery->DatabaseName;
  target->SessionName = FQuery->SessionName;
  // "file".table: a table of another database file, as in FROM.
  std::unique_ptr<TABSSQLExternalDatabase> external;
  // The external database is held by a variable of the whole function, so it stays open throughout
  // the import that writes into it.
  if (!inMemory && !IntoDatabaseName.empty()) {
    external = FQuery->OpenExternalDatabase(IntoDatabaseName, AnsiString(), false);
    target->DatabaseName = external->DatabaseName;
  }
  // The session flag is changed for the import alone. An Exception is turned into text so that the
  // old value is put back before the failure is raised as error 10403.
  Byte saved = FQuery->SessionImportFlag;
  FQuery->SessionImportFlag = 1;
  AnsiString error;
  bool ok;
  try {
    ok = target->ImportTable(*FRoot->ResultTable, error);
  } catch (const Exception& e) {
    ok = false;
    error = e.Message;
  }
  FQuery->SessionImportFlag = saved;
  if (!ok) throw EABSException(10403, "Error importing table. Cannot copy data due to error: %s\r\n", {error});
  // The count is taken from the source result, and the cursor is then put back on its first row
  // for whoever reads it next.
  RowsAffected = static_cast<Integer>(FRoot->ResultTable->RecordCount());
  FRoot->ResultTable->First();
}

// Runs without locking tables and without handling INTO. Outer is needed twice: while building, to
// accept fields of the enclosing row, and while running, to read their values.
void TABSSQLCursorCommand::ExecuteAsSubquery(TABSExprRowSource* Outer) {
  FRoot.reset();
  FRoot = BuildAlgebra(false, Outer);
  FRoot->Execute(true, Outer);
}

// ---------------------------------------------------------------------------
// Table references

TABSTableReference::TABSTableReference() = default;
TABSTableReference::~TABSTableReference() = default;

// ---------------------------------------------------------------------------
// SELECT: parsing

TABSSQLSelect::TABSSQLSelect(TABSLexer* Lexer, TABSSQLQueryContext* Query) : TABSSQLCursorCommand(Lexer, Query) {
  // Without a lexer the statement stays empty and can be filled in by other code.
  if (Lexer) Parse();
}

TABSSQLSelect::~TABSSQLSelect() {
  // The operators go before the table references they may put tables back
  // into.
  FRoot.reset();
}

// Reads the clauses in their fixed order and stops at the first token it does not know. ORDER BY
// and the set operators are left to TABSSQLUnion, which owns the whole query expression.
void TABSSQLSelect::Parse() {
  if (AtEnd()) RaiseBlank(30155);
  if (!IsKeyword(kwSELECT)) RaiseFound(30156, "SQL token expected, but '%s' found at line %d, column %d");
  Next();
  if (AtEnd()) RaiseEnd(30161);
  if (IsKeyword(kwALL)) {
    Next();
  } else if (IsKeyword(kwDISTINCT)) {
    Distinct = true;
    Next();
  }
  if (IsKeyword(kwTOP)) {
    Next();
    if (!IsInteger()) RaiseFound(30158, "Integer expected, but '%s' found at line %d, column %d");
    // "TOP 10, 5" gives TopRowCount 10 and FirstRowNo 5; "TOP 10" leaves FirstRowNo at -1, meaning
    // no start row was given. BuildAlgebra takes a TopRowCount of -1 as no TOP at all.
    TopRowCount = static_cast<Integer>(std::stoll(FToken.Text));
    FirstRowNo = -1;
    Next();
    if (IsComma()) {
      Next();
      if (!IsInteger()) RaiseFound(30159, "Integer expected, but '%s' found at line %d, column %d");
      FirstRowNo = static_cast<Integer>(std::stoll(FToken.Text));
      Next();
    }
  }
  if (AtEnd()) RaiseEnd(30161);
  ParseSelectList();
  if (IsKeyword(kwINTO)) ParseInto();
  if (AtEnd()) RaiseEnd(30161);
  if (!IsKeyword(kwFROM)) RaiseExpected(30184, "FROM");
  Next();
  // The code passed in is the error raised when no table name follows, which tells the first table
  // from those after a comma.
  TableReferences.push_back(ParseTableReference(30183));
  while (IsComma()) {
    Next();
    TableReferences.push_back(ParseTableReference(30180));
  }
  if (IsKeyword(kwWHERE)) {
    Next();
    if (AtEnd()) RaiseEnd(30161);
    WhereCondition = ParseCondition();
  }
  if (IsKeyword(kwGROUP)) {
    Next();
    if (!IsKeyword(kwBY)) RaiseExpected(30185, "BY");
    Next();
    ParseFieldNameList(GroupBy);
  }
  if (IsKeyword(kwHAVING)) {
    Next();
    if (AtEnd()) RaiseEnd(30161);
    // Aliases of expressions are not expanded here, unlike in WHERE: BuildAlgebra lets HAVING read
    // the grouping node's computed columns by name.
    HavingCondition = ParseCondition(false);
  }
}

void TABSSQLSelect::ParseSelectList() {
  // A bare star has to be the whole list. SelectList stays empty and BuildAlgebra makes the items
  // for it.
  if (IsSymbol("*")) {
    AllFields = true;
    Next();
    return;
  }
  bool first = true;
  for (;;) {
    TABSSelectListItem item;
    // "table.*"
    if (IsName()) {
      // Whether "t." starts "t.*" or "t.field" shows only at the third token, so the position is
      // noted for going back.
      Integer pos = FLexer->GetPosition();
      TToken t;
      FLexer->LookAhead(t);
      if (t.TokenType == tktDot) {
        AnsiString qualifier = FToken.Text;
        Next();
        Next();
        if (IsSymbol("*")) {
          item.TableName = qualifier;
          item.AllFields = true;
          Next();
          SelectList.push_back(item);
          // FItemPositions runs parallel to SelectList, so each item added needs an entry here as
          // well; -1 marks an item that cannot be read again as an expression.
          FItemPositions.push_back(-1);
          if (!IsComma()) return;
          Next();
          first = false;
          continue;
        }
        // It was a field after all. The lexer goes back to the qualifier and Sync brings the
        // current token in line, so that the expression parser sees the name from its start.
        FLexer->SetPosition(pos);
        Sync();
      }
    }
    if (AtEnd()) RaiseEnd(30161);
    // Kept so that ReparseItem can read the same expression again when a condition uses its alias.
    const Integer start = FLexer->GetPosition();
    auto e = std::make_shared<TABSExpression>();
    TABSExprNode* root = e->ParseValueExpression(this, FLexer, FQuery ? FQuery->DatabaseName : AnsiString());
    Sync();
    if (!root) {
      // A list that cannot start here, or an expression that starts and
      // does not come to an end.
      if (first && (IsAnyKeyword() || FToken.TokenType == tktComma || IsRight()))
        RaiseFound(30164, "Field list expected, but '%s' found at line %d, column %d");
      if (first) RaiseFound(30160, "Expression expected, but '%s' found at line %d, column %d");
      RaiseFound(30163, "Field name expected, but '%s' found at line %d, column %d");
    }
    // A lone field is kept as names instead of an expression, so BuildAlgebra does not count it as
    // a computed column and FieldAliases can translate its alias.
    if (e->IsField()) {
      e->GetFieldName(item.TableName, item.FieldName);
    } else {
      item.IsExpression = true;
      item.Expression = e;
    }
    if (IsKeyword(kwAS)) {
      Next();
      if (!IsName()) RaiseFound(30162, "Field pseudonym expected, but '%s' found at line %d, column %d");
      item.Alias = FToken.Text;
      Next();
    } else if (IsName()) {
      item.Alias = FToken.Text;
      Next();
    }
    SelectList.push_back(item);
    FItemPositions.push_back(item.IsExpression ? start : -1);
    first = false;
    if (!IsComma()) break;
    Next();
    if (AtEnd()) RaiseFound(30163, "Field name expected, but '%s' found at line %d, column %d");
  }
}

// Entered with INTO as the current token. A single name is the table; in "x.t" the first name
// turns out to be the database and is moved over before t replaces it.
void TABSSQLSelect::ParseInto() {
  Next();
  if (IsKeyword(kwMEMORY)) {
    IntoMemory = true;
    Next();
    if (IsKeyword(kwIMMEDIATE)) {
      IntoImmediate = true;
      Next();
    }
  }
  if (!IsName()) RaiseFound(30165, "Table name expected, but '%s' found at line %d, column %d");
  IntoTableName = FToken.Text;
  Next();
  if (IsDot()) {
    Next();
    if (!IsName()) RaiseFound(30166, "Table name expected, but '%s' found at line %d, column %d");
    IntoDatabaseName = IntoTableName;
    IntoTableName = FToken.Text;
    Next();
  }
}

// The alias is optional, and without one an empty string is returned and no token is used up.
// After AS a name is required, and Code is the error if it is missing.
AnsiString TABSSQLSelect::ParsePseudonym(Integer Code) {
  if (IsKeyword(kwAS)) {
    Next();
    if (!IsName()) RaiseFound(Code, "Field pseudonym expected, but '%s' found at line %d, column %d");
    AnsiString a = FToken.Text;
    Next();
    return a;
  }
  if (IsName()) {
    AnsiString a = FToken.Text;
    Next();
    return a;
  }
  return {};
}

std::unique_ptr<TABSTableReference> TABSSQLSelect::ParseTableReference(Integer NameCode) {
  auto ref = std::make_unique<TABSTableReference>();
  // Code 30176 is passed for the table right of a JOIN and doubles as a switch: that table does
  // not collect the joins after it. In "a JOIN b JOIN c" both joins therefore belong to a and are
  // built from left to right.
  bool withJoins = NameCode != 30176;
  if (IsLeft()) {
    // A derived table when SELECT follows the parentheses.
    Integer pos = FLexer->GetPosition();
    while (IsLeft()) Next();
    bool subquery = IsKeyword(kwSELECT);
    // The parentheses were skipped just to look behind them. They are read again below, by
    // ParsePrimary for a subquery or by the nested reference otherwise.
    FLexer->SetPosition(pos);
    Sync();
    if (subquery) {
      TABSLexer::TNestingGuard nest(*FLexer, FToken, TABSLexer::StatementNesting);
      ref->IsSubquery = true;
      // Nested is true, so the statement stops after its own text instead of demanding the end of
      // the command. The guard above counts the level until this block ends.
      ref->Subquery = std::make_unique<TABSSQLUnion>(FLexer, FQuery, true);
      Sync();
    } else {
      TABSLexer::TNestingGuard nest(*FLexer, FToken);
      Next();
      if (AtEnd() || !(IsName() || IsLeft() || IsKeyword(kwMEMORY)))
        RaiseFound(30179, "Field name expected, but '%s' found at line %d, column %d");
      // The inner reference is read with a code other than 30176, so it may hold joins of its own,
      // as in "(a JOIN b) JOIN c".
      ref->Nested = ParseTableReference(30179);
      if (!IsRight()) RaiseExpected(abs_error::kNestedTableEndExpected, ")");
      Next();
    }
    ref->Pseudonym = ParsePseudonym(30177);
  } else {
    if (IsKeyword(kwMEMORY)) {
      ref->InMemory = true;
      Next();
    }
    if (!IsName()) RaiseFound(NameCode, "Table name expected, but '%s' found at line %d, column %d");
    ref->TableName = FToken.Text;
    Next();
    if (IsDot()) {
      Next();
      if (!IsName()) RaiseFound(NameCode, "Table name expected, but '%s' found at line %d, column %d");
      // In "x.t" the name read first is the database, so it moves over before TableName is
      // replaced.
      ref->DatabaseName = ref->TableName;
      ref->TableName = FToken.Text;
      Next();
    }
    ref->Pseudonym = ParsePseudonym(30177);
    if (IsKeyword(kwPASSWORD)) {
      Next();
      if (FToken.TokenType != tktQuotedString)
        RaiseFound(30178,
                   "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d");
      ref->Password = FToken.Text;
      Next();
    }
  }
  if (withJoins) ParseJoins(*ref);
  return ref;
}

// Collects the joins that follow a table into Ref.Joins, in written order. Having no join at all
// is fine and leaves the list as it is.
void TABSSQLSelect::ParseJoins(TABSTableReference& Ref) {
  // Steps past one join word and demands that another keyword follows, since at least JOIN still
  // has to come.
  auto after = [&](Integer code) {
    Next();
    if (AtEnd()) RaiseEnd(30161);
    if (!IsAnyKeyword()) RaiseFound(code, "Unexpected token '%s' found at line %d, column %d");
  };
  for (;;) {
    auto join = std::make_unique<TABSJoinSpec>();
    bool words = false;
    // NATURAL may stand before a join kind, as in NATURAL LEFT JOIN, so reading goes on with the
    // kind instead of expecting JOIN at once.
    if (IsKeyword(kwNATURAL)) {
      join->Natural = true;
      words = true;
      after(30169);
    }
    if (IsKeyword(kwCROSS)) {
      join->Kind = 0;
      words = true;
      after(30168);
    } else if (IsKeyword(kwINNER)) {
      join->Kind = 1;
      words = true;
      after(30170);
    } else if (IsKeyword(kwLEFT) || IsKeyword(kwRIGHT) || IsKeyword(kwFULL)) {
      // These numbers are shared with FindPlace, which decides by them into which side a condition
      // may sink; a change here must be made there too.
      join->Kind = IsKeyword(kwLEFT) ? 2 : IsKeyword(kwRIGHT) ? 3 : 4;
      words = true;
      after(join->Kind == 2 ? 30171 : join->Kind == 3 ? 30172 : 30173);
      if (IsKeyword(kwOUTER)) after(30174);
    }
    if (!IsKeyword(kwJOIN)) {
      // Without JOIN the list has ended, unless words such as LEFT were already read; these cannot
      // be given back, so that is an error.
      if (words) RaiseExpected(30175, "JOIN");
      return;
    }
    Next();
    if (AtEnd()) RaiseFound(30176, "Table name expected, but '%s' found at line %d, column %d");
    join->Table = ParseTableReference(30176);
    // Both ON and USING may be absent. Whether equalities become keys is settled in
    // BuildReference, where the fields of both sides are known.
    if (IsKeyword(kwON)) {
      Next();
      if (AtEnd()) RaiseEnd(30161);
      join->OnCondition = ParseCondition();
    } else if (IsKeyword(kwUSING)) {
      Next();
      if (!IsLeft()) RaiseExpected(30167, "(");
      Next();
      for (;;) {
        if (!IsName()) RaiseFound(30179, "Field name expected, but '%s' found at line %d, column %d");
        join->UsingFields.push_back(FToken.Text);
        Next();
        if (IsComma()) {
          Next();
          continue;
        }
        if (!IsRight()) RaiseExpected(abs_error::kUsingListEndExpected, ")");
        Next();
        break;
      }
    }
    Ref.Joins.push_back(std::move(join));
  }
}

// Aliases of plain fields only; those of expressions are expanded by ParseCondition. With SELECT *
// there are no aliases and the list is empty.
std::vector<TABSFieldAlias> TABSSQLSelect::FieldAliases() const {
  std::vector<TABSFieldAlias> out;
  if (AllFields) return out;
  for (const auto& item : SelectList)
    if (!item.IsExpression && !item.AllFields && !item.Alias.empty())
      out.push_back({item.TableName, item.FieldName, false, item.Alias});
  return out;
}

// Gives the caller a tree of its own for the item's expression, so that binding or moving it does
// not disturb the one in the select list. Item must have a position of at least 0. The lexer
// stands in the middle of a condition at this time, so its position is put back on failure as
// well.
std::unique_ptr<TABSExprNode> TABSSQLSelect::ReparseItem(size_t Item) {
  const Integer saved = FLexer->GetPosition();
  FLexer->SetPosition(FItemPositions[Item]);
  TABSExpression e;
  try {
    e.ParseValueExpression(this, FLexer, FQuery ? FQuery->DatabaseName : AnsiString());
  } catch (...) {
    FLexer->SetPosition(saved);
    throw;
  }
  FLexer->SetPosition(saved);
  return std::move(e.Root);
}

std::unique_ptr<TABSExpression> TABSSQLSelect::ParseCondition(bool WithItemAliases) {
  auto e = std::make_unique<TABSExpression>();
  if (WithItemAliases && !AllFields)
    e->ExpandAlias = [this](const AnsiString& Name) -> std::unique_ptr<TABSExprNode> {
      for (size_t i = 0; i < SelectList.size(); ++i)
        if (SelectList[i].IsExpression && FItemPositions[i] >= 0 && AnsiSameText(SelectList[i].Alias, Name))
          return ReparseItem(i);
      return nullptr;
    };
  e->ParseCondition(this, FLexer);
  // The callback holds this object's address and is meant for the parse alone, so it does not stay
  // in an expression that moves on into the tree.
  e->ExpandAlias = nullptr;
  Sync();
  // Aliases of plain fields are swapped for the real names after the parse, when the complete tree
  // can be walked.
  auto aliases = FieldAliases();
  if (!aliases.empty()) e->ReplaceFieldAliases(aliases);
  return e;
}

// At least one name is needed, and a comma must be followed by another. Each item is "f" or "t.f";
// a name without a qualifier leaves TableName empty, which BuildAlgebra relies on to recognise
// aliases in GROUP BY.
void TABSSQLSelect::ParseFieldNameList(TABSFields& List) {
  for (;;) {
    if (AtEnd()) RaiseEnd(30161);
    if (!IsName()) RaiseFound(30163, "Field name expected, but '%s' found at line %d, column %d");
    TABSSelectListItem item;
    item.FieldName = FToken.Text;
    Next();
    if (IsDot()) {
      Next();
      if (!IsName()) RaiseFound(30163, "Field name expected, but '%s' found at line %d, column %d");
      item.TableName = item.FieldName;
      item.FieldName = FToken.Text;
      Next();
    }
    List.Add(item);
    if (!IsComma()) return;
    Next();
  }
}

// ---------------------------------------------------------------------------
// SELECT: the operator tree

std::unique_ptr<TABSAO> TABSSQLSelect::BuildReference(TABSTableReference& Ref, TABSExprRowSource* Outer) {
  // Holds the tree so far. It starts as a single table, derived table or nested reference, and
  // each join below then takes it as its left input.
  std::unique_ptr<TABSAO> tree;
  if (Ref.IsSubquery) {
    auto sub = Ref.Subquery->BuildAlgebra(false, Outer);
    auto te = MakeAO<TABSAOTableExpr>(Outer, FQuery, std::move(sub));
    te->IsDerivedTable = true;
    te->Alias = Ref.Pseudonym;
    NameDerivedFields(*te);
    tree = std::move(te);
  } else if (Ref.Nested) {
    // Parentheses without an alias change nothing outside, so the inner tables keep their own
    // names. With an alias they become a derived table and only that alias can qualify their
    // fields.
    tree = BuildReference(*Ref.Nested, Outer);
    if (!Ref.Pseudonym.empty()) {
      auto te = MakeAO<TABSAOTableExpr>(Outer, FQuery, std::move(tree));
      te->IsDerivedTable = true;
      te->Alias = Ref.Pseudonym;
      NameDerivedFields(*te);
      tree = std::move(te);
    }
  } else {
    // The last argument gives the operator a place in the reference where a table can be kept
    // between runs. The reference must therefore outlive the tree, which is why the destructors
    // drop FRoot first.
    tree = MakeAO<TABSAOTable>(Outer, FQuery, Ref.TableName, Ref.Password, Ref.InMemory || FQuery->InMemory, false,
                               FQuery->SessionName, Ref.DatabaseName, FQuery->DatabaseName, Ref.Pseudonym,
                               Ref.KeepTable ? &Ref.Kept : nullptr);
  }
  for (auto& j : Ref.Joins) {
    std::unique_ptr<TABSAO> right = BuildReference(*j->Table, Outer);
    TABSFields f1, f2;
    std::vector<TNode> on = TakeConjuncts(j->OnCondition);
    // Equalities become keys only where ON alone describes the join. For NATURAL, USING and CROSS
    // the ON conjuncts all stay conditions.
    if (!j->Natural && j->UsingFields.empty() && j->Kind != 0) ExtractJoinPairs(on, tree.get(), right.get(), f1, f2);
    bool keyed = f1.Count() > 0;
    // The key lists are passed with the right input's fields, f2, before the left input's, f1.
    // Without any pair both are null.
    auto join = MakeAO<TABSAOJoin>(Outer, FQuery, std::move(tree), nullptr, keyed ? &f2 : nullptr,
                                   keyed ? &f1 : nullptr, j->Natural, j->Kind, std::move(right),
                                   j->UsingFields.empty() ? nullptr : &j->UsingFields);
    // What is left of ON must be readable on this join: a field of a table joined later is refused
    // with error 20270.
    for (auto& c : on)
      if (!CanEvaluate(join.get(), c.get(), Outer)) throw EABSException(20270, "ON condition for JOIN is not applicable");
    // Set as the ON condition rather than added as a filter, because in an outer join it decides
    // which rows match, not which rows remain.
    join->OnCondition = JoinConjuncts(on);
    tree = std::move(join);
  }
  return tree;
}

// Joins the trees of the half-open range First to Last, which must not be empty. Five trees split
// into two and three, since middle is 0 + 5 / 2 = 2. The left half always comes first, which keeps
// the written column order, and each tree is moved out of Trees.
std::unique_ptr<TABSAO> TABSSQLSelect::BuildCrossJoin(std::vector<std::unique_ptr<TABSAO>>& Trees, size_t First,
                                                      size_t Last, TABSExprRowSource* Outer) {
  if (Last - First == 1) return std::move(Trees[First]);
  const size_t middle = First + (Last - First) / 2;
  std::unique_ptr<TABSAO> left = BuildCrossJoin(Trees, First, middle, Outer);
  std::unique_ptr<TABSAO> right = BuildCrossJoin(Trees, middle, Last, Outer);
  return MakeAO<TABSAOJoin>(Outer, FQuery, std::move(left), nullptr, nullptr, nullptr, false, Byte{0},
                            std::move(right));
}

std::unique_ptr<TABSAO> TABSSQLSelect::BuildAlgebra(bool RequestLive, TABSExprRowSource* Outer) {
  // The conditions are consumed by the tree; a statement builds once per
  // run, so they are parsed again for a later run by the owner.
  std::vector<TNode> where = TakeConjuncts(WhereCondition);
  // 1. FROM: left-deep joins; a comma join takes its equalities from WHERE.
  // A table that no equality ties to the tables before it waits for one
  // that is tied, so that equalities join rows instead of a cross product;
  // it only may where every table can be named, to keep SELECT * in the
  // written order.
  std::vector<std::unique_ptr<TABSAO>> pending;
  for (auto& ref : TableReferences) pending.push_back(BuildReference(*ref, Outer));
  std::vector<AnsiString> qualifiers;
  bool mayReorder = true;
  for (const auto& ref : TableReferences) {
    // The name by which a table's fields can be asked for. A derived or parenthesised table
    // without an alias has none.
    const AnsiString q = !ref->Pseudonym.empty() ? ref->Pseudonym : ref->IsSubquery || ref->Nested ? "" : ref->TableName;
    // Reordering needs a distinct, non-empty name for every table, since SELECT * is then rebuilt
    // as one "name.*" per table. A reference with joins of its own covers several tables and rules
    // it out.
    mayReorder = mayReorder && !q.empty() && ref->Joins.empty() &&
                 std::none_of(qualifiers.begin(), qualifiers.end(), [&](const AnsiString& o) { return AnsiSameText(o, q); });
    qualifiers.push_back(q);
  }
  bool reordered = false;
  std::unique_ptr<TABSAO> tree;
  if (where.empty() && pending.size() > 2) {
    // Nothing ties the tables together: their product, whose rows and
    // columns come out alike however it is bracketed. Bracketed evenly,
    // each join holds the columns of its own tables, so that a join of many
    // tables costs about what its tables do rather than their square.
    tree = BuildCrossJoin(pending, 0, pending.size(), Outer);
    pending.clear();
  } else {
    tree = std::move(pending.front());
    pending.erase(pending.begin());
  }
  while (!pending.empty()) {
    size_t pick = 0;
    TABSFields f1, f2;
    // For "a, b, c WHERE a.x = c.x AND c.y = b.y" nothing ties b to a, so c is picked first; b
    // then joins through c.y. Both steps are keyed joins. If no table is tied, pick stays 0 and
    // the written order holds.
    if (mayReorder && ExtractJoinPairs(where, tree.get(), pending[0].get(), f1, f2, false) == 0)
      for (size_t j = 1; j < pending.size(); ++j)
        if (ExtractJoinPairs(where, tree.get(), pending[j].get(), f1, f2, false) > 0) {
          pick = j;
          reordered = true;
          break;
        }
    std::unique_ptr<TABSAO> r = std::move(pending[pick]);
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(pick));
    // Now the pairs really leave the WHERE list, so they are not checked a second time as filters.
    // With pairs the join is inner and keyed, without them it is a cross join.
    Integer pairs = ExtractJoinPairs(where, tree.get(), r.get(), f1, f2);
    tree = MakeAO<TABSAOJoin>(Outer, FQuery, std::move(tree), nullptr, pairs ? &f2 : nullptr, pairs ? &f1 : nullptr,
                              false, static_cast<Byte>(pairs ? 1 : 0), std::move(r));
  }
  // 2. Grouping.
  std::vector<TABSSelectListItem> items;
  if (AllFields && reordered) {
    // Every table's fields in the order the tables are written.
    for (const AnsiString& q : qualifiers) {
      TABSSelectListItem all;
      all.AllFields = true;
      all.TableName = q;
      items.push_back(all);
    }
  } else if (AllFields) {
    TABSSelectListItem all;
    all.AllFields = true;
    items.push_back(all);
  } else {
    // A copy, so the changes made to items below do not reach SelectList; the expressions
    // themselves are shared by both.
    items = SelectList;
  }
  // HAVING alone is enough to group, and so is an aggregate in the select list: SELECT COUNT(*)
  // without GROUP BY still gets a grouping node.
  bool grouping = GroupBy.Count() > 0 || HavingCondition != nullptr;
  bool expressionColumns = false;
  for (const auto& item : items) {
    if (!item.IsExpression || !item.Expression) continue;
    if (item.Expression->IsAggregated())
      grouping = true;
    else
      expressionColumns = true;
  }
  // 3. Expression columns over a single table are computed by a node of
  // their own; with grouping, those named in GROUP BY are computed first.
  if (expressionColumns && !grouping && ExactCast<TABSAOTable>(tree.get())) {
    tree = MakeAO<TABSAOTableExpr>(Outer, FQuery, std::move(tree));
  } else if (expressionColumns && grouping) {
    std::vector<TABSSelectListItem> computed;
    for (auto& item : items) {
      if (!item.IsExpression || !item.Expression || item.Expression->IsAggregated() || item.Alias.empty()) continue;
      bool grouped = false;
      // In "SELECT a + b AS s, COUNT(*) ... GROUP BY s" the item s is computed beneath the
      // grouping node and then becomes a plain field named s. A qualified name such as t.s is
      // taken as a real field.
      for (const auto& g : GroupBy.Items) grouped = grouped || (g.TableName.empty() && AnsiSameText(g.FieldName, item.Alias));
      if (!grouped) continue;
      computed.push_back(item);
      item.IsExpression = false;
      item.Expression.reset();
      item.FieldName = item.Alias;
      item.TableName.clear();
    }
    if (!computed.empty()) {
      // All input fields go first into the projection, because grouping and aggregates still need
      // them beside the computed columns.
      TABSSelectListItem all;
      all.AllFields = true;
      computed.insert(computed.begin(), all);
      auto te = MakeAO<TABSAOTableExpr>(Outer, FQuery, std::move(tree));
      te->SetProjection(computed, false);
      tree = std::move(te);
    }
  }
  // 4. WHERE: each conjunct at the lowest operator that can evaluate it; one
  // with a subquery at the top of the FROM tree.
  std::vector<TNode> rest;
  for (auto& c : where) {
    // For a subquery conjunct the top of the tree is the one place tried, and it too must be able
    // to read all the fields.
    TABSAO* place = HasSubquery(c.get()) ? (CanEvaluate(tree.get(), c.get(), Outer) ? tree.get() : nullptr)
                                         : FindPlace(tree.get(), c.get(), Outer);
    if (place) {
      std::vector<TNode> one;
      one.push_back(std::move(c));
      place->AddCondition(JoinConjuncts(one));
    } else {
      rest.push_back(std::move(c));
    }
  }
  // Some conjunct found no operator: a field is unknown or ambiguous, or it uses an aggregate,
  // which belongs in HAVING.
  if (!rest.empty()) throw EABSException(30144, "Search condition is not applicable");
  // 5. Grouping.
  TABSAOGroupBy* group = nullptr;
  if (grouping) {
    // Added after WHERE was placed, so the filters lie beneath it and act on rows before they are
    // grouped. The raw pointer kept in group stays valid when step 6 wraps the node, because
    // ownership only moves.
    auto g = MakeAO<TABSAOGroupBy>(Outer, FQuery, std::move(tree), items, &GroupBy);
    group = g.get();
    tree = std::move(g);
  }
  // 6. The select list, with DISTINCT. A DISTINCT result is always a copy:
  // neither a table scan nor a grouping node drops duplicates itself.
  if ((ExactCast<TABSAOTable>(tree.get()) || tree->IsGroupBy) && Distinct) {
    tree->SetProjection(items, false);
    auto te = MakeAO<TABSAOTableExpr>(Outer, FQuery, std::move(tree));
    te->SelectAll(true);
    tree = std::move(te);
  } else {
    tree->SetProjection(items, Distinct);
  }
  // 7. HAVING.
  if (group && HavingCondition) {
    std::vector<TNode> having = TakeConjuncts(HavingCondition);
    // Outside aggregates HAVING reads grouping fields and select-list
    // names only.
    std::vector<AnsiString> names = engine_query::SplitNames(group->GroupFieldNames);
    for (const auto& l : group->FieldLinks)
      if (l.IsExpression) names.push_back(l.FieldName);
    for (auto& c : having) {
      if (!CanEvaluate(group, c.get(), Outer)) throw EABSException(20244, "Having condition is not applicable");
      // Fields are bound before the check below. A name that is neither a grouping field nor a
      // computed column of this node is refused with the same error as one that cannot be read.
      c->ResolveFieldReferences(group, Outer, nullptr);
      if (!c->UsesOnlyListedFields(names)) throw EABSException(20244, "Having condition is not applicable");
    }
    group->AddCondition(JoinConjuncts(having));
  }
  // 10. TOP.
  if (TopRowCount != -1) {
    // The limit is the topmost node, and ApplyOrderBy later hands its sort order to whatever node
    // is the root, so here to this one.
    auto top = MakeAO<TABSAOSQLTopRowCount>(Outer, FQuery, std::move(tree));
    top->SetTopRowCount(FirstRowNo, TopRowCount);
    tree = std::move(top);
  }
  // 11. A result that is not to be live is a static copy.
  if (!RequestLive && ExactCast<TABSAOTable>(tree.get())) {
    auto te = MakeAO<TABSAOTableExpr>(Outer, FQuery, std::move(tree));
    te->SelectAll(false);
    // KeptResult is set by TABSSQLUnion::Execute on the reference of a single-table statement; in
    // other cases it is null and nothing is kept between runs.
    if (TableReferences.size() == 1 && TableReferences.front()->KeptResult) {
      te->ResultKeeper = TableReferences.front()->KeptResult;
      // A condition with a subquery is bound afresh for every run, and a
      // table of another database file is not held between runs.
      auto& input = static_cast<TABSAOTable&>(*te->Left);
      const TABSExpression* condition = input.Condition.get();
      te->KeepInput = (condition == nullptr || !condition->Root || !HasSubquery(condition->Root.get())) &&
                      !input.ExternalDatabase;
      // Leaves the shape that RefillTree works on: a copying node whose Left is the table scan and
      // holds the whole condition.
      if (te->KeepInput) input.KeepTableHere();
    }
    tree = std::move(te);
  }
  return tree;
}

// ---------------------------------------------------------------------------
// Query expressions

TABSSQLUnion::TABSSQLUnion(TABSLexer* Lexer, TABSSQLQueryContext* Query, bool Nested)
    : TABSSQLCursorCommand(Lexer, Query), FNested(Nested) {
  // Comes before Parse so that subquery and autoincrement nodes find their services from the
  // moment they are created.
  RegisterSQLExpressionServices();
  Parse();
}

TABSSQLUnion::~TABSSQLUnion() {
  // The operators go before the table references they may put tables back
  // into.
  FRoot.reset();
}

void TABSSQLUnion::Parse() {
  if (AtEnd()) RaiseBlank(30155);
  Root = ParseExpression();
  // ORDER BY is read after the complete set expression, so it sorts the combined rows and not the
  // last SELECT alone.
  if (IsKeyword(kwORDER)) ParseOrderBy();
  // For a single SELECT the INTO clause is lifted to this statement, because RunTree looks for the
  // target here.
  if (Root->Kind == 0) {
    TABSSQLSelect& s = *Root->Select;
    IntoMemory = s.IntoMemory;
    IntoDatabaseName = s.IntoDatabaseName;
    IntoTableName = s.IntoTableName;
    IntoImmediate = s.IntoImmediate;
  } else {
    // Checks every SELECT of the set expression for INTO, with a stack of its own, so a long chain
    // of UNIONs does not deepen the call stack.
    std::vector<TABSQueryExprNode*> stack{Root.get()};
    while (!stack.empty()) {
      TABSQueryExprNode* n = stack.back();
      stack.pop_back();
      if (n->Select && !n->Select->IntoTableName.empty())
        throw EABSException(20272,
                            "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select ... "
                            "union select ...) instead");
      if (n->Left) stack.push_back(n->Left.get());
      if (n->Right) stack.push_back(n->Right.get());
    }
  }
  // A nested statement leaves what follows, such as a closing parenthesis or an alias, to the
  // parser around it.
  if (!FNested && !AtEnd())
    RaiseFound(20260, "End of SQL command expected, but '%s' found at line %d, column %d");
}

// Gives the table reference when the statement is one SELECT over one plain table without joins,
// otherwise null. That is the only form for which tables and results are kept between runs.
TABSTableReference* TABSSQLUnion::SingleTable() const {
  if (!Root || Root->Kind != 0 || Root->Select->TableReferences.size() != 1) return nullptr;
  TABSTableReference* ref = Root->Select->TableReferences.front().get();
  return ref->IsSubquery || ref->Nested || !ref->Joins.empty() ? nullptr : ref;
}

bool TABSSQLUnion::CanRunAgain() const { return !FNested && IntoTableName.empty() && SingleTable() != nullptr; }

// Frees the rows but keeps the tree when the root agrees to it; otherwise the whole tree goes.
void TABSSQLUnion::ReleaseResult() {
  if (FRoot && FRoot->ReleaseRows()) return;
  FRoot.reset();
}

bool TABSSQLUnion::RefillTree(TABSAO& Tree) {
  // The tests run in this order because the lines below read Tree.Left, which is relied on only
  // after the input has been reopened.
  if (!SingleTable() || !Tree.ReopenInput()) return false;
  // The constants of the condition still hold the values of the last run; without this step the
  // same rows would be selected again. No condition means nothing to refresh.
  if (TABSExpression* condition = Tree.Left->Condition.get()) condition->TakeParameterValues();
  return true;
}

void TABSSQLUnion::Execute(bool OpenResult, bool& ReadOnlyResult, bool RequestLive) {
  ReleaseResult();
  // The tree of the last run, when it is kept for runs on new values: it
  // runs again as it stands, its constants taking the parameters' values.
  std::unique_ptr<TABSAO> tree;
  // The old tree is reused only when a new parse would be due and no live result is wanted. In all
  // other cases the next line drops it.
  if (FRoot && FParseAgain && !RequestLive) tree = std::move(FRoot);
  FRoot.reset();
  if (tree && RefillTree(*tree)) {
    FParseAgain = false;
    RowsAffected = 0;
    FRoot = std::move(tree);
    RunTree(ReadOnlyResult, RequestLive);
    return;
  }
  // The tree must go before Kept is read, since its operators may put their table back into the
  // reference when they are destroyed.
  tree.reset();
  std::unique_ptr<TABSSQLTable> kept;
  // The kept table is taken out now because Root.reset() below destroys the reference that holds
  // it.
  if (TABSTableReference* ref = SingleTable()) kept = std::move(ref->Kept);
  if (FParseAgain) {
    // The expressions hold the values their parameters had when read.
    FParseAgain = false;
    // Everything the last parse filled in is cleared first; OrderBy, for one, is appended to and
    // would otherwise hold each sort item twice.
    Root.reset();
    OrderBy.clear();
    IntoMemory = IntoImmediate = false;
    IntoDatabaseName.clear();
    IntoTableName.clear();
    ParseAgain();
  }
  // Asked again because a new parse has made new references; the kept table goes to the new one,
  // so that it need not be opened afresh.
  if (TABSTableReference* ref = SingleTable()) {
    ref->KeepTable = true;
    ref->Kept = std::move(kept);
    ref->KeptResult = &FKeptResult;
  }
  TABSSQLCursorCommand::Execute(OpenResult, ReadOnlyResult, RequestLive);
}

// Reads what may follow a set operator: ALL, then CORRESPONDING, then BY with a list of names.
// Without BY, CorrespondingBy stays null, and BuildNode passes that case on as a flag of its own.
void TABSSQLUnion::ParseCorresponding(TABSQueryExprNode& Node) {
  if (IsKeyword(kwALL)) {
    Node.All = true;
    Next();
  }
  if (IsKeyword(kwCORRESPONDING)) {
    Node.Corresponding = true;
    Next();
    if (IsKeyword(kwBY)) {
      Next();
      if (!IsLeft()) RaiseExpected(30193, "(");
      Next();
      Node.CorrespondingBy = std::make_unique<TABSFields>();
      for (;;) {
        if (!IsName()) RaiseFound(30163, "Field name expected, but '%s' found at line %d, column %d");
        TABSSelectListItem item;
        item.FieldName = FToken.Text;
        Node.CorrespondingBy->Add(item);
        Next();
        if (IsComma()) {
          Next();
          continue;
        }
        if (!IsRight()) RaiseExpected(abs_error::kCorrespondingListEndExpected, ")");
        Next();
        break;
      }
    }
  }
}

// UNION, EXCEPT and MINUS share one level and group from the left: "a UNION b EXCEPT c" is "(a
// UNION b) EXCEPT c". EXCEPT and MINUS both give kind 2.
std::unique_ptr<TABSQueryExprNode> TABSSQLUnion::ParseExpression() {
  auto left = ParseTerm();
  while (IsKeyword(kwUNION) || IsKeyword(kwEXCEPT) || IsKeyword(kwMINUS)) {
    auto node = std::make_unique<TABSQueryExprNode>();
    node->Kind = IsKeyword(kwUNION) ? 1 : 2;
    Next();
    ParseCorresponding(*node);
    node->Left = std::move(left);
    node->Right = ParseTerm();
    left = std::move(node);
  }
  return left;
}

// INTERSECT binds tighter because its operands are read before the level above goes on: "a UNION b
// INTERSECT c" is "a UNION (b INTERSECT c)".
std::unique_ptr<TABSQueryExprNode> TABSSQLUnion::ParseTerm() {
  auto left = ParsePrimary();
  while (IsKeyword(kwINTERSECT)) {
    auto node = std::make_unique<TABSQueryExprNode>();
    node->Kind = 3;
    Next();
    ParseCorresponding(*node);
    node->Left = std::move(left);
    node->Right = ParsePrimary();
    left = std::move(node);
  }
  return left;
}

// Reads one SELECT or a parenthesised expression, which starts again at the lowest level. The
// guard counts the depth while the parentheses are open.
std::unique_ptr<TABSQueryExprNode> TABSSQLUnion::ParsePrimary() {
  if (IsLeft()) {
    TABSLexer::TNestingGuard nest(*FLexer, FToken);
    Next();
    auto inner = ParseExpression();
    if (!IsRight()) RaiseExpected(abs_error::kQueryExpressionEndExpected, ")");
    Next();
    return inner;
  }
  if (!IsKeyword(kwSELECT)) RaiseExpected(30194, "SELECT");
  auto node = std::make_unique<TABSQueryExprNode>();
  node->Select = std::make_unique<TABSSQLSelect>(FLexer, FQuery);
  // The SELECT has moved the shared lexer with its own current token, so this parser's token has
  // to be brought up to date.
  Sync();
  return node;
}

std::unique_ptr<TABSAO> TABSSQLUnion::BuildNode(TABSQueryExprNode& Node, bool RequestLive, TABSExprRowSource* Outer) {
  if (Node.Kind == 0) return Node.Select->BuildAlgebra(RequestLive, Outer);
  // A run of UNIONs of one kind (A UNION B UNION C ...) is the same rows
  // however it is bracketed; built balanced, each row passes a few union
  // nodes instead of every node of a long chain.
  if (Node.Kind == 1 && !Node.Corresponding) {
    std::vector<TABSQueryExprNode*> terms;
    TABSQueryExprNode* n = &Node;
    // Follows the left branches while operator and ALL stay the same. "A UNION B UNION C" collects
    // C and B, then A as the end of the chain; reversed this is the written order. A mix of UNION
    // and UNION ALL ends the run, since bracketing matters there.
    for (; n->Kind == 1 && n->All == Node.All && !n->Corresponding; n = n->Left.get()) terms.push_back(n->Right.get());
    terms.push_back(n);
    std::reverse(terms.begin(), terms.end());
    // Two terms gain nothing from balancing and take the ordinary way below.
    if (terms.size() > 2) return BuildUnionRun(terms, 0, terms.size(), !Node.All, Outer);
  }
  // The operands are asked for as live, so a plain table is read directly instead of being copied
  // first by step 11 of BuildAlgebra.
  auto left = BuildNode(*Node.Left, true, Outer);
  auto right = BuildNode(*Node.Right, true, Outer);
  // The operator numbers union 0, intersect 1 and except 2, while the parser uses 1 for union, 2
  // for except and 3 for intersect.
  Byte kind = Node.Kind == 1 ? 0 : Node.Kind == 2 ? 2 : 1;
  return MakeAO<TABSAOUnion>(Outer, FQuery, std::move(left), Node.CorrespondingBy.get(), !Node.All,
                             Node.Corresponding && !Node.CorrespondingBy, Outer, kind, std::move(right));
}

// Expects a range of at least one term. Three terms split into A and (B, C), as middle is 0 + 3 /
// 2 = 1. With Distinct set, each union node of the run drops duplicates.
std::unique_ptr<TABSAO> TABSSQLUnion::BuildUnionRun(const std::vector<TABSQueryExprNode*>& Terms, size_t First,
                                                    size_t Last, bool Distinct, TABSExprRowSource* Outer) {
  if (Last - First == 1) return BuildNode(*Terms[First], true, Outer);
  const size_t middle = First + (Last - First) / 2;
  auto left = BuildUnionRun(Terms, First, middle, Distinct, Outer);
  auto right = BuildUnionRun(Terms, middle, Last, Distinct, Outer);
  return MakeAO<TABSAOUnion>(Outer, FQuery, std::move(left), nullptr, Distinct, false, Outer, Byte{0}, std::move(right));
}

std::unique_ptr<TABSAO> TABSSQLUnion::BuildAlgebra(bool RequestLive, TABSExprRowSource* Outer) {
  auto root = BuildNode(*Root, RequestLive, Outer);
  // Sort names are looked up among the outputs of the complete tree, so for a UNION they are the
  // columns of the combined result.
  ApplyOrderBy(*root);
  return root;
}

// ---------------------------------------------------------------------------
// Subqueries

namespace {

// Gives the rows of a finished subquery to the expression that asked. It owns the statement, which
// keeps the borrowed FRoot alive, so the statement must have run before it is handed over. Field
// numbers count output columns and are mapped through FOutputs; one out of range makes at() throw.
class TSQLSubqueryResult : public TABSSubqueryResult {
 public:
  explicit TSQLSubqueryResult(std::unique_ptr<TABSSQLUnion> Statement) : FStatement(std::move(Statement)) {
    FRoot = FStatement->GetResultTable();
    FOutputs = FRoot->OutputLinks();
  }
  Integer GetFieldCount() override { return static_cast<Integer>(FOutputs.size()); }
  TABSAdvancedFieldType GetFieldType(Integer Field) override {
    return FRoot->GetFieldType(FOutputs.at(static_cast<size_t>(Field)));
  }
  Integer GetFieldSize(Integer Field) override { return FRoot->GetFieldSize(FOutputs.at(static_cast<size_t>(Field))); }
  // Like Next, returns whether there is a row to read, so an empty subquery gives false at once.
  bool First() override {
    FRoot->First();
    return !FRoot->Eof();
  }
  bool Next() override {
    FRoot->Next();
    return !FRoot->Eof();
  }
  void GetFieldValue(Integer Field, TABSVariant& Value) override {
    FRoot->GetFieldValue(Value, FOutputs.at(static_cast<size_t>(Field)), true);
  }

 private:
  std::unique_ptr<TABSSQLUnion> FStatement;
  TABSAO* FRoot;
  std::vector<Integer> FOutputs;
};

// Parses a subquery from its place in the token stream each time it is evaluated and runs it
// against the current outer row. The lexer is shared with the enclosing statement and must be
// found as it was.
class TSQLSubqueryRunner : public TABSSubqueryRunner {
 public:
  std::unique_ptr<TABSSubqueryResult> Run(TABSLexer& Lexer, Integer Position, void* Command,
                                          TABSExprRowSource* Outer) override {
    auto* command = static_cast<TABSSQLCommand*>(Command);
    if (!command || !command->GetQuery()) throw EABSException(30196, "Dataset and AO not assigned");
    // The subquery's tokens are those of its statement's command.
    Integer savedCommand = Lexer.GetCurrentCommandIndex();
    if (command->GetCommandIndex() >= 0) Lexer.SetCurrentCommand(command->GetCommandIndex());
    // Taken after the switch, so it is a position within the subquery's command. That is why
    // restore sets the position first and changes the command afterwards.
    Integer saved = Lexer.GetPosition();
    auto restore = [&]() {
      Lexer.SetPosition(saved);
      if (savedCommand >= 0 && savedCommand < Lexer.GetCommandCount()) Lexer.SetCurrentCommand(savedCommand);
      else if (savedCommand >= Lexer.GetCommandCount()) while (Lexer.NextCommand()) {}
    };
    Lexer.SetPosition(Position);
    // A subquery within a subquery runs within the run of the outer one:
    // the levels count until the run ends.
    TToken at;
    Lexer.GetCurrentToken(at);
    // Optional, so that it can be created inside the try block, where an error still restores the
    // lexer, and yet last until the function returns.
    std::optional<TABSLexer::TNestingGuard> nest;
    std::unique_ptr<TABSSQLUnion> statement;
    try {
      nest.emplace(Lexer, at, TABSLexer::StatementNesting);
      statement = std::make_unique<TABSSQLUnion>(&Lexer, command->GetQuery(), true);
    } catch (...) {
      restore();
      throw;
    }
    // Parsing is over and the lexer is given back before the run, because subqueries further in
    // will move it and save its state themselves.
    restore();
    statement->ExecuteAsSubquery(Outer);
    return std::make_unique<TSQLSubqueryResult>(std::move(statement));
  }
};

// LASTAUTOINC's table, a table object of the statement's query (and so of
// its session).
class TSQLAutoincReader : public TABSAutoincReader {
 public:
  TSQLAutoincReader(TABSSQLQueryContext& Query, const AnsiString& DatabaseName, const AnsiString& TableName,
                    const AnsiString& FieldName, bool InMemory)
      : FFieldName(FieldName) {
    FTable = Query.CreateTable();
    // MEMORY wins over any given name; otherwise the named database is used, and without a name
    // that of the query.
    FTable->DatabaseName = InMemory ? AnsiString("MEMORY") : DatabaseName.empty() ? Query.DatabaseName : DatabaseName;
    FTable->SessionName = Query.SessionName;
    FTable->TableName = TableName;
    FTable->InMemory = InMemory;
    FTable->Open();
    // Looked up while opening, so an unknown field fails here and GetFieldType can use the number
    // without a check.
    FFieldNo = FTable->FindField(FieldName);
    if (FFieldNo < 0) throw EABSException(30337, "Field '%s' not found", {FieldName});
  }
  TABSAdvancedFieldType GetFieldType() override { return FTable->FieldDefs[static_cast<size_t>(FFieldNo)].DataType; }
  Int64 GetLastValue() override { return FTable->GetLastAutoincValue(FFieldName); }

 private:
  std::unique_ptr<TABSSQLTable> FTable;
  AnsiString FFieldName;
  Integer FFieldNo = -1;
};

class TSQLAutoincReaderFactory : public TABSAutoincReaderFactory {
 public:
  std::unique_ptr<TABSAutoincReader> Open(void* Command, const AnsiString& DatabaseName, const AnsiString& TableName,
                                          const AnsiString& FieldName, bool InMemory) override {
    auto* command = static_cast<TABSSQLCommand*>(Command);
    if (!command || !command->GetQuery()) throw EABSException(30196, "Dataset and AO not assigned");
    return std::make_unique<TSQLAutoincReader>(*command->GetQuery(), DatabaseName, TableName, FieldName, InMemory);
  }
};

}  // namespace

// Both objects are local statics: created on the first call and kept until the program ends, so
// the stored pointers stay valid. Every TABSSQLUnion constructor calls this, and repeated calls
// store the same addresses again.
void RegisterSQLExpressionServices() {
  static TSQLSubqueryRunner runner;
  static TSQLAutoincReaderFactory autoinc;
  TABSExprNodeSubquery::Runner = &runner;
  TABSExprNodeSystem::ReaderFactory = &autoinc;
}
