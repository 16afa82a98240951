#pragma once
// The relational operators a SELECT runs as: a tree of TABSAO nodes. A
// node delivers rows either pipelined (First/Next/Eof computed from its
// children; each output field a link to a child's field or an expression)
// or materialised (its rows written once into a result table, which every
// field then reads). Base-table scans count as materialised from the start:
// their result table is the table itself. Executing a node with children
// executes them, then materialises the node into a temporary table of the
// "TEMP" database, applying the row condition, DISTINCT, TOP and ORDER BY
// on the way; the children are freed afterwards.
//
// Thread-safety: a tree is built, executed and read by one thread.
// Invariants: (1) every link reads from a table, from a child (SourceAO) or
// from its own expression; (2) after materialisation the children are gone
// and every visible link reads the result table, hidden links read nothing;
// (3) ORDER BY and DISTINCT are held as link indexes, so renaming links
// (unique names) never loses them; (4) a temporary result table is deleted
// with its node.

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/query/expr_nodes.h"
#include "engine/query/expression.h"
#include "engine/query/sql_table.h"

class TABSAO;

// One item of a select list (copied by value; the expression is shared
// until an operator takes it).
struct TABSSelectListItem {
  AnsiString TableName;
  bool AllFields = false;
  AnsiString FieldName;
  bool IsExpression = false;
  std::shared_ptr<TABSExpression> Expression;
  AnsiString Alias;
};

class TABSFields {
 public:
  Integer Count() const { return static_cast<Integer>(Items.size()); }
  void Add(const TABSSelectListItem& Item) { Items.push_back(Item); }
  std::vector<TABSSelectListItem> Items;
};

struct TABSFieldLink {
  AnsiString FieldName;
  AnsiString DisplayName;
  // The table the field comes from (its alias, else its name) and its name
  // there: "t.x" still finds the field once the nodes between are
  // materialised and gone.
  AnsiString Qualifier;
  AnsiString OriginName;
  TABSAdvancedFieldType DataType = aftUnknown;
  Integer AuxiliarySize = 0;
  Integer Size = 0;
  Byte Attr1 = 0;
  Byte Attr2 = 0;
  Integer Attr3 = 0;
  TABSAO* SourceAO = nullptr;
  TABSSQLTable* Table = nullptr;
  bool Hidden = false;
  Integer FieldNo = -1;
  bool IsExpression = false;
  bool IsAggregate = false;
  std::shared_ptr<TABSExpression> Expression;
};

struct TABSOrderByItem {
  Integer LinkNo = -1;
  bool Descending = false;
  bool CaseInsensitive = false;
};

class TABSAO : public TABSExprRowSource {
 public:
  TABSAO(TABSSQLQueryContext* Context, std::unique_ptr<TABSAO> Left, std::unique_ptr<TABSAO> Right,
         const AnsiString& Alias, const AnsiString& TableName);
  TABSAO(const TABSAO&) = delete;
  TABSAO& operator=(const TABSAO&) = delete;
  ~TABSAO() override;

  // Pipelined steps (used while the node is not materialised).
  virtual void InternalFirst() {}
  virtual void InternalNext() {}
  virtual bool InternalEof() { return false; }
  virtual Int64 InternalRecordCount();
  void First();
  void Next();
  bool Eof();
  Int64 RecordCount();

  // Gives every link a name of its own: ID, ID_1, ID_12 ...
  virtual void MakeUniqueFieldNames();
  // GetFieldName(FieldNo, false), taken from the names the link's source
  // kept when it made its own names unique, where it did.
  AnsiString NameFromSource(Integer FieldNo);
  // Outer is the current row of an enclosing query (correlated subqueries);
  // it is handed to the binding of expressions and to the children.
  virtual void Execute(bool ExecuteFlag, TABSExprRowSource* Outer);
  virtual void SetProjection(std::vector<TABSSelectListItem>& Items, bool Distinct);
  // The number of links that FieldName (qualified by TableName when not
  // empty; "*" for all) resolves to; their indexes are appended to Found.
  virtual Integer FindFields(const AnsiString& FieldName, const AnsiString& TableName, bool SkipHidden,
                             std::vector<Integer>* Found, bool Unhide);
  // ";"-separated names of links (FieldName or DisplayName).
  virtual void SetOrderBy(const AnsiString& Fields, const AnsiString& DescFields, const AnsiString& CaseInsFields);
  void SetOrderByLinks(const std::vector<TABSOrderByItem>& Items) { OrderBy = Items; }

  // ANDs Condition into the node's row condition.
  void AddCondition(std::unique_ptr<TABSExpression> Condition);
  void SetIntoTable(bool InMemory, bool IntoRequested, const AnsiString& TableName, const AnsiString& DatabaseName);
  void SetTopRowCount(Int64 FirstRowNo, Int64 RowCount);
  void SetDistinctLinks(const std::vector<Integer>& Links);

  AnsiString GetFieldName(Integer FieldNo, bool FromTable);
  void GetFieldValue(TABSVariant& Value, Integer FieldNo, bool AllowHidden);
  TABSAdvancedFieldType GetFieldType(Integer FieldNo) const;
  Integer GetFieldSize(Integer FieldNo) const;
  Integer GetFieldAuxiliarySize(Integer FieldNo) const;
  Integer GetSelectedFieldNo(Integer Index) const { return SelectedFields[static_cast<size_t>(Index)]; }
  AnsiString GetOrderByDisplayName(Integer Index) const;
  const AnsiString& GetLinkName(Integer FieldNo) const { return FieldLinks[static_cast<size_t>(FieldNo)].FieldName; }
  Integer GetFieldCount() const { return static_cast<Integer>(FieldLinks.size()); }

  // The output as the user sees it: selected links in select-list order
  // (every visible link without a projection).
  std::vector<Integer> OutputLinks() const;
  AnsiString OutputName(Integer LinkNo) const;

  bool LockTables();
  bool UnlockTables();
  void Materialize();

  // TABSExprRowSource
  Integer FindExprField(std::string_view Qualifier, std::string_view Name, Integer& MatchCount) override;
  TABSAdvancedFieldType GetExprFieldType(Integer FieldIndex) override;
  Integer GetExprFieldSize(Integer FieldIndex) override;
  void GetExprFieldValue(Integer FieldIndex, TABSVariant& Value) override;
  AnsiString GetExprFieldName(Integer FieldIndex) override { return GetLinkName(FieldIndex); }
  bool IsGroupingSource() const override { return IsGroupBy; }

  // Whether Qualifier names this node: its alias when it has one (an alias
  // hides the table name), else its table name.
  bool QualifierMatches(const AnsiString& Qualifier) const;
  // Shows the link and, through its source, the field it reads.
  void UnhideLink(Integer LinkNo);
  // The column name in the result table of Link (or of a base table).
  AnsiString ColumnNameOf(Integer LinkNo) const;

  TABSSQLQueryContext* Context;
  TABSExprRowSource* Outer = nullptr;  // the enclosing query's row, for binding
  bool ExecuteFlag = false;
  bool IsTableScan = false;
  bool IsGroupBy = false;
  std::unique_ptr<TABSExpression> Condition;
  Int64 TopRowCount = -1;
  Int64 FirstRowNo = -1;
  bool HasProjection = false;
  AnsiString IntoTableName;
  bool IntoInMemory = false;
  bool IntoRequested = false;
  AnsiString IntoDatabaseName;
  AnsiString TableName;
  AnsiString Alias;
  bool IsMaterialized = true;
  // Set by a parent that reads this node's rows once, in order, as they
  // come: executing it then copies nothing into a result table.
  bool Streamed = false;
  std::unique_ptr<TABSSQLTable> ResultTable;
  bool ResultIsTemporary = false;
  // Set on a statement's top node: its result table is read only through
  // the selected links (ordered by its ORDER BY), so a result table of its
  // own holds those columns and no other field the links could reach.
  bool OutputOnly = false;
  // Where a statement kept from run to run keeps this node's temporary
  // result table between runs (closed and emptied), or nil: a later run
  // whose result has the same columns fills it again instead of making one.
  struct TKeptResult {
    TKeptResult() = default;
    TKeptResult(const TKeptResult&) = delete;
    TKeptResult& operator=(const TKeptResult&) = delete;
    ~TKeptResult() { Drop(); }
    // Drops the table kept, if any.
    void Drop();
    std::unique_ptr<TABSSQLTable> Table;
    std::vector<TABSSQLColumn> Columns;
  };
  TKeptResult* ResultKeeper = nullptr;
  // The static copy of one table scan kept by its statement from run to
  // run: once its rows are copied its input stays, unlocked and closed (or
  // left open on its table where no other program can wait on that, see
  // CloseForNextRead), so that a later run opens the same table object
  // again and fills the same result table, the row condition's parameters
  // taking that run's values, instead of a new tree being parsed, built,
  // named and projected.
  bool KeepInput = false;
  // Whether the node holds its input and its filled result table, so that
  // ReleaseRows can keep it for another run.
  bool CanRefill() const { return FKeptInput != nullptr && IsMaterialized; }
  // Empties the result table, open still, keeping the node for a later run;
  // false, and nothing done, where the node cannot be run again.
  bool ReleaseRows();
  // Opens the kept input again for a new run: true with the input as the
  // node's child, with its row condition, its links reading it as on the
  // first run; false, and nothing changed, where the input's table is gone
  // or its columns changed.
  bool ReopenInput();
  std::vector<Integer> SelectedFields;
  bool LeftNull = false;
  bool RightNull = false;
  bool Distinct = false;
  std::vector<Integer> DistinctFieldNos;
  std::vector<TABSOrderByItem> OrderBy;
  bool HasExpressionFields = false;
  bool TablesLocked = false;
  bool TableOption = false;
  std::vector<TABSFieldLink> FieldLinks;
  std::unique_ptr<TABSAO> Left;
  std::unique_ptr<TABSAO> Right;

 protected:
  // A link appended (returns its index).
  Integer AddLink(const TABSFieldLink& Link);
  // A link mirroring link FieldNo of Source.
  static TABSFieldLink MirrorLink(TABSAO* Source, Integer FieldNo);
  // Resolves the expression's fields on this node (then on Outer).
  void BindExpression(TABSExpression& Expression);
  // Lets the expression's references to links of this node that mirror
  // fields of the child Side read the current record of Side's result table
  // in place, where the table can; they read through the links otherwise.
  // Good while Side's result table stays open.
  void BindToInputRecord(TABSExpression& Expression, TABSAO& Side);
  // An expression that reads link LinkNo of Node; where the link reads a
  // field of Node's result table, it reads the table's current record in
  // place (good while the table stays open).
  static std::unique_ptr<TABSExpression> MakeLinkReader(TABSAO& Node, Integer LinkNo);
  // Reads a link that has neither table nor source (set-operation links).
  virtual void GetSpecialFieldValue(TABSVariant& Value, Integer FieldNo);
  // Called once the children have run, before the rows are written into
  // the result table (a node may bind its expressions to its inputs then).
  virtual void BeforeFill() {}
  // Applies ORDER BY to the result table (after materialisation, or on a
  // base table).
  void ApplyOrderBy();
  AnsiString OrderByFieldList(AnsiString& DescFields, AnsiString& CaseInsFields) const;

 private:
  // Where a result column's value comes from: a table's field, reached
  // through the nodes in Guards (NULL while one of them stands on no row of
  // the side the value comes from); Table is nil for a value computed on
  // the way (an expression), which is read through the links.
  struct TColumnSource {
    struct TGuard {
      const TABSAO* Node;
      bool Left, Right;
    };
    TABSSQLTable* Table = nullptr;
    Integer FieldNo = -1;
    std::vector<TGuard> Guards;
  };
  TColumnSource ColumnSourceOf(Integer LinkNo) const;
  void CreateResultTable();
  void FillResultTable();
  void FinishMaterialize();
  // Orders the only child's result table by this node's ORDER BY, when every
  // item reads a child field; whether it did.
  bool OrderInputByOrderBy();
  bool FInputInOrder = false;
  // GetFieldName(i, false) of every link as it stood when the names were
  // made unique (a parent made next reads them instead of walking down);
  // good while the links are as many as then.
  std::vector<AnsiString> FSourceNames;
  // The links that have a column in the result table, in column order.
  std::vector<Integer> FColumnLinks;
  // The columns the result table was made with (kept with it).
  std::vector<TABSSQLColumn> FCreatedColumns;
  // With KeepInput: the input between runs, the links as they read it and
  // its table's columns on the first run; FRefill while a run fills the
  // result table made before.
  std::unique_ptr<TABSAO> FKeptInput;
  std::vector<TABSFieldLink> FInputLinks;
  std::vector<TABSSQLColumn> FInputColumns;
  Integer FInputDefinitionsRead = -1;  // the input's DefinitionsRead as they held
  bool FRefill = false;
  // Of the first run, for the refills: where each column's value comes
  // from, and the names the result table shows.
  std::vector<TColumnSource> FColumnSources;
  // Where every column is a field of one table read as it stands: that
  // table, and the pairs (column, its field) copied row by row.
  TABSSQLTable* FCopyTable = nullptr;
  std::vector<TABSSQLTable::TFieldPair> FCopyPairs;
  std::vector<AnsiString> FProjectionNames, FProjectionDisplays;
  // The result table stayed open from the last run to this refill.
  bool FResultStayedOpen = false;
  bool FRowsReleased = false;  // the result table emptied and closed
};

namespace engine_query {
// Names of their own for a list of names, in order, ignoring case: the
// first ID stays ID, the next ones become ID_1, ID_12, ID_123 ... (the
// count appended to the name tried before). A name that would grow past
// MaxNameLength goes on as ID_n, so that a thousand equal names stay short
// and apart; each name costs about its own length.
class TUniqueNames {
 public:
  static constexpr size_t MaxNameLength = 255;
  AnsiString Take(const AnsiString& Name);

 private:
  struct TChain {
    AnsiString Candidate;
    Integer Count;
  };
  std::unordered_set<std::string> FTaken;
  std::unordered_map<std::string, TChain> FChains;
};

// Splits a ";"-separated list (empty items dropped).
std::vector<AnsiString> SplitNames(const AnsiString& List);
AnsiString JoinNames(const std::vector<AnsiString>& Names);
// Appends the bytes that identify Value, taken in base type Type (unknown:
// as it is), as part of a key: two values give the same bytes exactly when
// they compare equal (case-sensitive, NULLs alike). Scratch is work space.
void AppendValueKey(const TABSVariant& Value, TABSBaseFieldType Type, TABSVariant& Scratch, std::string& Key);
// The base type in which values of types A and B compare equal exactly when
// their key bytes are equal; bftUnknown when there is none.
TABSBaseFieldType CommonKeyType(TABSBaseFieldType A, TABSBaseFieldType B);
}  // namespace engine_query
