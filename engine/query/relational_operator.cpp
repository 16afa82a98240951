#include "engine/query/relational_operator.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/temporary_name.h"
#include "engine/foundation/value_conversion.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/text_case.h"

namespace engine_query {

std::vector<AnsiString> SplitNames(const AnsiString& List) {
  std::vector<AnsiString> out;
  AnsiString item;
  for (char c : List) {
    if (c == ';') {
      if (!item.empty()) out.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  if (!item.empty()) out.push_back(item);
  return out;
}

AnsiString TUniqueNames::Take(const AnsiString& Name) {
  const AnsiString base = AnsiUpperCase(Name);
  TChain& c = FChains.try_emplace(base, TChain{Name, 1}).first->second;
  // A base name taken before resumes where its chain stopped: every name
  // the chain passed is taken still.
  while (FTaken.count(AnsiUpperCase(c.Candidate))) {
    if (c.Candidate.size() + 12 > MaxNameLength)
      c.Candidate = Name + "_" + std::to_string(c.Count);
    else
      c.Candidate += c.Count == 1 ? AnsiString("_1") : std::to_string(c.Count);
    ++c.Count;
  }
  FTaken.insert(AnsiUpperCase(c.Candidate));
  return c.Candidate;
}

void AppendValueKey(const TABSVariant& Value, TABSBaseFieldType Type, TABSVariant& Scratch, std::string& Key) {
  if (Value.IsNull()) {
    Key += 'N';
    return;
  }
  Scratch.Assign(Value, true);
  if (Type != bftUnknown && Scratch.GetDataType() != Type) Scratch.ConvertTo(Type);
  Key += 'V';
  const TABSBaseFieldType held = Scratch.GetDataType();
  Key.append(reinterpret_cast<const char*>(&held), sizeof held);
  if (held == bftSingle || held == bftFloat || held == bftExtended) {
    // -0 and +0 are one value.
    const double d = Scratch.GetAsDouble();
    const double v = d == 0 ? 0.0 : d;
    Key.append(reinterpret_cast<const char*>(&v), sizeof v);
    return;
  }
  const Integer size = Scratch.GetSize();
  Key.append(reinterpret_cast<const char*>(&size), sizeof size);
  if (Scratch.GetBuffer() != nullptr && size > 0)
    Key.append(static_cast<const char*>(Scratch.GetBuffer()), static_cast<size_t>(size));
}

TABSBaseFieldType CommonKeyType(TABSBaseFieldType A, TABSBaseFieldType B) {
  auto integral = [](TABSBaseFieldType t) { return t >= bftShortInt && t <= bftCardinal; };
  auto ansi = [](TABSBaseFieldType t) { return t == bftChar || t == bftString; };
  if (integral(A) && integral(B)) return bftLargeInt;
  if (ansi(A) && ansi(B)) return bftString;
  if (A == B && (A == bftWideString || A == bftSingle || A == bftFloat || A == bftExtended || A == bftDate ||
                 A == bftTime || A == bftDateTime || A == bftLogical || A == bftCurrency))
    return A;
  return bftUnknown;
}

bool SameColumns(const std::vector<TABSSQLColumn>& A, const std::vector<TABSSQLColumn>& B) {
  return std::equal(A.begin(), A.end(), B.begin(), B.end(), [](const TABSSQLColumn& X, const TABSSQLColumn& Y) {
    return X.Name == Y.Name && X.DataType == Y.DataType && X.Size == Y.Size && X.Attr1 == Y.Attr1 &&
           X.Attr2 == Y.Attr2 && X.Attr3 == Y.Attr3;
  });
}

AnsiString JoinNames(const std::vector<AnsiString>& Names) {
  AnsiString out;
  for (const auto& n : Names) {
    if (!out.empty()) out += ';';
    out += n;
  }
  return out;
}

}  // namespace engine_query

using engine_query::JoinNames;
using engine_query::SplitNames;

TABSAO::TABSAO(TABSSQLQueryContext* Ctx, std::unique_ptr<TABSAO> L, std::unique_ptr<TABSAO> R,
               const AnsiString& AAlias, const AnsiString& ATableName)
    : Context(Ctx), TableName(ATableName), Alias(AAlias), Left(std::move(L)), Right(std::move(R)) {
  ResultTable = Context->CreateTable();
  TableOption = (Left && Left->TableOption) || (Right && Right->TableOption);
  SelectedFields.reserve(100);
}

void TABSAO::TKeptResult::Drop() {
  try {
    if (Table && Table->Exists()) Table->DeleteTable();
  } catch (...) {
    // Called from destructors: a table that cannot be dropped stays.
  }
  Table.reset();
}

TABSAO::~TABSAO() {
  try {
    if (ResultTable) {
      if (IsTableScan && ResultTable->Active() && TablesLocked) ResultTable->UnlockTable();
      ResultTable->SetCursorExpression(nullptr);
      if (ResultKeeper && ResultIsTemporary && (ResultTable->Active() || FRowsReleased) && !FCreatedColumns.empty()) {
        // Kept for the next run, without the rows of this one.
        if (ResultTable->Active()) {
          ResultTable->EmptyTable();
          ResultTable->Close();
        }
        ResultKeeper->Columns = std::move(FCreatedColumns);
        ResultKeeper->Table = std::move(ResultTable);
        return;
      }
      if (ResultTable->Active()) ResultTable->Close();
      if (ResultIsTemporary && ResultTable->Exists()) ResultTable->DeleteTable();
    }
  } catch (...) {
    // A destructor must not throw; a table that cannot be dropped stays.
  }
}

Int64 TABSAO::InternalRecordCount() {
  return IsMaterialized && ResultTable && ResultTable->Active() ? ResultTable->RecordCount() : 0;
}

void TABSAO::First() {
  if (IsMaterialized)
    ResultTable->First();
  else
    InternalFirst();
}

void TABSAO::Next() {
  if (IsMaterialized)
    ResultTable->Next();
  else
    InternalNext();
}

bool TABSAO::Eof() { return IsMaterialized ? ResultTable->Eof() : InternalEof(); }

Int64 TABSAO::RecordCount() { return IsMaterialized ? ResultTable->RecordCount() : InternalRecordCount(); }

Integer TABSAO::AddLink(const TABSFieldLink& Link) {
  FieldLinks.push_back(Link);
  return static_cast<Integer>(FieldLinks.size()) - 1;
}

TABSFieldLink TABSAO::MirrorLink(TABSAO* Source, Integer FieldNo) {
  const TABSFieldLink& s = Source->FieldLinks[static_cast<size_t>(FieldNo)];
  TABSFieldLink l;
  l.FieldName = s.FieldName;
  l.DataType = s.DataType;
  l.Size = s.Size;
  l.AuxiliarySize = s.AuxiliarySize;
  l.Attr1 = s.Attr1;
  l.Attr2 = s.Attr2;
  l.Attr3 = s.Attr3;
  l.Hidden = s.Hidden;
  l.Qualifier = s.Qualifier;
  l.OriginName = s.OriginName;
  l.SourceAO = Source;
  l.FieldNo = FieldNo;
  return l;
}

bool TABSAO::QualifierMatches(const AnsiString& Qualifier) const {
  if (Qualifier.empty()) return true;
  if (!Alias.empty()) return AnsiSameText(Alias, Qualifier);
  return !TableName.empty() && AnsiSameText(TableName, Qualifier);
}

AnsiString TABSAO::NameFromSource(Integer FieldNo) {
  const TABSFieldLink& l = FieldLinks[static_cast<size_t>(FieldNo)];
  // A source that named its links keeps the names its own links take
  // from their sources: one step instead of a walk down the whole tree.
  if (!l.IsExpression && !l.Table && l.SourceAO && l.FieldNo >= 0 &&
      l.SourceAO->FSourceNames.size() == l.SourceAO->FieldLinks.size() &&
      static_cast<size_t>(l.FieldNo) < l.SourceAO->FSourceNames.size())
    return l.SourceAO->FSourceNames[static_cast<size_t>(l.FieldNo)];
  return GetFieldName(FieldNo, false);
}

void TABSAO::MakeUniqueFieldNames() {
  for (size_t i = 0; i < FieldLinks.size(); ++i) {
    AnsiString name = NameFromSource(static_cast<Integer>(i));
    if (name.empty()) name = MakeTemporaryName("Expr");
    FieldLinks[i].FieldName = name;
  }
  engine_query::TUniqueNames names;
  for (auto& l : FieldLinks) l.FieldName = names.Take(l.FieldName);
  FSourceNames.clear();
  FSourceNames.reserve(FieldLinks.size());
  for (size_t i = 0; i < FieldLinks.size(); ++i) FSourceNames.push_back(NameFromSource(static_cast<Integer>(i)));
}

AnsiString TABSAO::GetFieldName(Integer FieldNo, bool FromTable) {
  if (FieldNo < 0 || FieldNo >= GetFieldCount())
    throw EABSException(10306, "Invalid field number - FieldNo = %d, FieldCount = %d", {FieldNo, GetFieldCount()});
  const TABSFieldLink& l = FieldLinks[static_cast<size_t>(FieldNo)];
  if (l.IsExpression) return l.FieldName;
  if (l.Table && l.Table != ResultTable.get()) return l.Table->FieldDefs[static_cast<size_t>(l.FieldNo)].Name;
  if (!FromTable && !l.Table && l.SourceAO) return l.SourceAO->GetFieldName(l.FieldNo, false);
  return l.FieldName;
}

AnsiString TABSAO::ColumnNameOf(Integer LinkNo) const {
  const TABSFieldLink& l = FieldLinks[static_cast<size_t>(LinkNo)];
  if (l.Table && l.FieldNo >= 0) return l.Table->FieldDefs[static_cast<size_t>(l.FieldNo)].Name;
  return l.FieldName;
}

TABSAdvancedFieldType TABSAO::GetFieldType(Integer FieldNo) const {
  if (FieldNo < 0 || FieldNo >= GetFieldCount())
    throw EABSException(10376, "Invalid field number - FieldNo = %d, FieldCount = %d", {FieldNo, GetFieldCount()});
  return FieldLinks[static_cast<size_t>(FieldNo)].DataType;
}

Integer TABSAO::GetFieldSize(Integer FieldNo) const {
  if (FieldNo < 0 || FieldNo >= GetFieldCount())
    throw EABSException(10377, "Invalid field number - FieldNo = %d, FieldCount = %d", {FieldNo, GetFieldCount()});
  return FieldLinks[static_cast<size_t>(FieldNo)].Size;
}

Integer TABSAO::GetFieldAuxiliarySize(Integer FieldNo) const {
  if (FieldNo < 0 || FieldNo >= GetFieldCount())
    throw EABSException(10378, "Invalid field number - FieldNo = %d, FieldCount = %d", {FieldNo, GetFieldCount()});
  return FieldLinks[static_cast<size_t>(FieldNo)].AuxiliarySize;
}

AnsiString TABSAO::GetOrderByDisplayName(Integer Index) const {
  if (Index >= static_cast<Integer>(SelectedFields.size()))
    throw EABSException(20243, "Invalid field number in ORDER BY clause: %d", {Index + 1});
  return FieldLinks[static_cast<size_t>(SelectedFields[static_cast<size_t>(Index)])].DisplayName;
}

std::vector<Integer> TABSAO::OutputLinks() const {
  if (HasProjection) return SelectedFields;
  std::vector<Integer> out;
  for (size_t i = 0; i < FieldLinks.size(); ++i)
    if (!FieldLinks[i].Hidden) out.push_back(static_cast<Integer>(i));
  return out;
}

AnsiString TABSAO::OutputName(Integer LinkNo) const {
  const TABSFieldLink& l = FieldLinks[static_cast<size_t>(LinkNo)];
  return l.DisplayName.empty() ? l.FieldName : l.DisplayName;
}

void TABSAO::BindExpression(TABSExpression& Expression) { Expression.ResolveFieldReferences(this, Outer, nullptr); }

namespace {

// The field of Side's result table that Side's link SideLink reads, or -1.
Integer TableFieldOf(const TABSAO& Side, Integer SideLink) {
  if (!Side.IsMaterialized || !Side.ResultTable || SideLink < 0 || SideLink >= Side.GetFieldCount()) return -1;
  const TABSFieldLink& l = Side.FieldLinks[static_cast<size_t>(SideLink)];
  return !l.IsExpression && l.SourceAO == nullptr && l.Table == Side.ResultTable.get() ? l.FieldNo : -1;
}

}  // namespace

void TABSAO::BindToInputRecord(TABSExpression& Expression, TABSAO& Side) {
  std::vector<Integer> fieldNos(FieldLinks.size(), -1);
  bool any = false;
  for (size_t i = 0; i < FieldLinks.size(); ++i) {
    const TABSFieldLink& l = FieldLinks[i];
    if (l.IsExpression || l.SourceAO != &Side) continue;
    fieldNos[i] = TableFieldOf(Side, l.FieldNo);
    any = any || fieldNos[i] >= 0;
  }
  if (any) Side.ResultTable->BindCondition(Expression, this, fieldNos);
}

std::unique_ptr<TABSExpression> TABSAO::MakeLinkReader(TABSAO& Node, Integer LinkNo) {
  const TABSFieldLink& l = Node.FieldLinks[static_cast<size_t>(LinkNo)];
  auto field = std::make_unique<TABSExprNodeField>(nullptr, l.Qualifier, l.FieldName);
  field->ReadFrom(&Node, LinkNo);
  auto reader = std::make_unique<TABSExpression>(std::move(field));
  if (TableFieldOf(Node, LinkNo) >= 0) {
    std::vector<Integer> fieldNos(Node.FieldLinks.size(), -1);
    fieldNos[static_cast<size_t>(LinkNo)] = TableFieldOf(Node, LinkNo);
    Node.ResultTable->BindCondition(*reader, &Node, fieldNos);
  }
  return reader;
}

// ---------------------------------------------------------------------------
// Field resolution

Integer TABSAO::FindFields(const AnsiString& FieldName, const AnsiString& QTable, bool SkipHidden,
                           std::vector<Integer>* Found, bool Unhide) {
  Integer count = 0;
  std::vector<Integer> local;
  if (!Found) Found = &local;
  auto take = [&](Integer i) {
    if (Found && std::find(Found->begin(), Found->end(), i) != Found->end()) return;
    if (Found) Found->push_back(i);
    ++count;
    if (Unhide) UnhideLink(i);
  };
  bool all = FieldName == "*";
  if (IsTableScan) {
    if (!QTable.empty() && !QualifierMatches(QTable)) return 0;
    for (size_t i = 0; i < FieldLinks.size(); ++i) {
      if (!all && !AnsiSameText(FieldLinks[i].FieldName, FieldName)) continue;
      if (SkipHidden && FieldLinks[i].Hidden && !all) continue;
      take(static_cast<Integer>(i));
      if (!all) break;
    }
    return count;
  }
  // A qualifier naming this node (a derived table's alias) selects among
  // its own links only.
  bool ownQualifier = !QTable.empty() && (!Alias.empty() || !TableName.empty()) && QualifierMatches(QTable);
  if (ownQualifier) {
    for (size_t i = 0; i < FieldLinks.size(); ++i) {
      const TABSFieldLink& l = FieldLinks[i];
      if (all) {
        take(static_cast<Integer>(i));
        continue;
      }
      if (SkipHidden && l.Hidden) continue;
      if (AnsiSameText(l.FieldName, FieldName) || AnsiSameText(l.DisplayName, FieldName)) {
        take(static_cast<Integer>(i));
        break;
      }
    }
    return count;
  }
  for (TABSAO* child : {Left.get(), Right.get()}) {
    if (!child) continue;
    std::vector<Integer> scratch;
    if (child->FindFields(FieldName, QTable, false, &scratch, Unhide) == 0) continue;
    // A child field is one field here, however many links show it (a field
    // selected under two names has a second link).
    for (Integer r : scratch)
      for (size_t i = 0; i < FieldLinks.size(); ++i) {
        const TABSFieldLink& l = FieldLinks[i];
        if (l.SourceAO != child || l.FieldNo != r || l.IsExpression) continue;
        if (SkipHidden && l.Hidden && !all) continue;
        take(static_cast<Integer>(i));
        break;
      }
  }
  // Without a qualifier a link matches by its own names; with one, a node
  // whose inputs are gone (materialised) still knows the table each link
  // came from.
  const bool byOrigin = !QTable.empty() && !Left && !Right;
  if (!all && (QTable.empty() || byOrigin) && count == 0) {
    for (size_t i = 0; i < FieldLinks.size(); ++i) {
      const TABSFieldLink& l = FieldLinks[i];
      if (SkipHidden && l.Hidden) continue;
      if (byOrigin && !AnsiSameText(l.Qualifier, QTable)) continue;
      if (AnsiSameText(l.FieldName, FieldName) || AnsiSameText(l.DisplayName, FieldName) ||
          (byOrigin && AnsiSameText(l.OriginName, FieldName))) {
        take(static_cast<Integer>(i));
        break;
      }
    }
  }
  return count;
}

void TABSAO::UnhideLink(Integer LinkNo) {
  TABSFieldLink& l = FieldLinks[static_cast<size_t>(LinkNo)];
  l.Hidden = false;
  // The field the link reads must reach this node's input too.
  if (l.SourceAO && l.FieldNo >= 0 && l.FieldNo < l.SourceAO->GetFieldCount()) l.SourceAO->UnhideLink(l.FieldNo);
}

Integer TABSAO::FindExprField(std::string_view Qualifier, std::string_view Name, Integer& MatchCount) {
  std::vector<Integer> found;
  MatchCount = FindFields(AnsiString(Name), AnsiString(Qualifier), false, &found, true);
  return found.empty() ? -1 : found[0];
}

TABSAdvancedFieldType TABSAO::GetExprFieldType(Integer FieldIndex) { return GetFieldType(FieldIndex); }

Integer TABSAO::GetExprFieldSize(Integer FieldIndex) { return GetFieldSize(FieldIndex); }

void TABSAO::GetExprFieldValue(Integer FieldIndex, TABSVariant& Value) { GetFieldValue(Value, FieldIndex, true); }

// ---------------------------------------------------------------------------
// Projection, ORDER BY, DISTINCT, TOP, conditions

void TABSAO::SetProjection(std::vector<TABSSelectListItem>& Items, bool ADistinct) {
  // Which links are selected already, by index: a long list asks once per
  // item.
  std::vector<bool> selected(FieldLinks.size(), false);
  for (Integer i : SelectedFields)
    if (static_cast<size_t>(i) < selected.size()) selected[static_cast<size_t>(i)] = true;
  auto select = [&](Integer i) {
    if (static_cast<size_t>(i) >= selected.size()) selected.resize(static_cast<size_t>(i) + 1, false);
    selected[static_cast<size_t>(i)] = true;
    SelectedFields.push_back(i);
  };
  for (auto& item : Items) {
    if (item.IsExpression && item.Expression && (!item.Expression->IsAggregated() || IsGroupBy)) {
      TABSFieldLink l;
      l.Expression = item.Expression;
      item.Expression.reset();
      BindExpression(*l.Expression);
      l.FieldName = item.Alias.empty() ? MakeTemporaryName("Expr") : item.Alias;
      l.DisplayName = l.FieldName;
      l.DataType = l.Expression->GetDataType();
      l.Size = l.Expression->GetDataSize();
      l.AuxiliarySize = l.Expression->GetAuxiliarySize();
      l.IsExpression = true;
      l.IsAggregate = l.Expression->IsAggregated();
      HasExpressionFields = true;
      select(AddLink(l));
      if (!IsGroupBy) {
        item.IsExpression = false;
        item.FieldName = l.FieldName;
        item.TableName.clear();
      }
      continue;
    }
    AnsiString name = item.AllFields ? AnsiString("*") : item.FieldName;
    std::vector<Integer> found;
    Integer n = FindFields(name, item.TableName, false, &found, true);
    if (n == 0) {
      AnsiString full = item.TableName.empty() ? name : item.TableName + "." + name;
      throw EABSException(10305, "Cannot find field %s", {full});
    }
    if (item.AllFields) {
      for (Integer i : found) {
        TABSFieldLink& l = FieldLinks[static_cast<size_t>(i)];
        if (l.DisplayName.empty()) l.DisplayName = l.FieldName;
        select(i);
      }
      continue;
    }
    Integer i = found[0];
    AnsiString display = item.Alias.empty() ? item.FieldName : item.Alias;
    TABSFieldLink& l = FieldLinks[static_cast<size_t>(i)];
    const bool taken = static_cast<size_t>(i) < selected.size() && selected[static_cast<size_t>(i)];
    if (taken && !AnsiSameText(l.DisplayName, display)) {
      // The same field under a second name: a link of its own.
      TABSFieldLink copy = l;
      copy.DisplayName = display;
      i = AddLink(copy);
    } else {
      l.DisplayName = display;
    }
    select(i);
  }
  if (ADistinct) SetDistinctLinks(SelectedFields);
  HasProjection = true;
}

void TABSAO::SetOrderBy(const AnsiString& Fields, const AnsiString& DescFields, const AnsiString& CaseInsFields) {
  auto in = [](const AnsiString& list, const AnsiString& name) {
    for (const auto& n : SplitNames(list))
      if (AnsiSameText(n, name)) return true;
    return false;
  };
  OrderBy.clear();
  for (const auto& name : SplitNames(Fields)) {
    Integer no = -1;
    for (size_t i = 0; i < FieldLinks.size() && no < 0; ++i)
      if (AnsiSameText(FieldLinks[i].FieldName, name)) no = static_cast<Integer>(i);
    for (size_t i = 0; i < FieldLinks.size() && no < 0; ++i)
      if (AnsiSameText(FieldLinks[i].DisplayName, name)) no = static_cast<Integer>(i);
    if (no < 0) throw EABSException(10305, "Cannot find field %s", {name});
    OrderBy.push_back({no, in(DescFields, name), in(CaseInsFields, name)});
  }
}

AnsiString TABSAO::OrderByFieldList(AnsiString& DescFields, AnsiString& CaseInsFields) const {
  std::vector<AnsiString> fields, desc, caseIns;
  for (const auto& o : OrderBy) {
    AnsiString name = ColumnNameOf(o.LinkNo);
    if (std::none_of(fields.begin(), fields.end(), [&](const AnsiString& f) { return AnsiSameText(f, name); }))
      fields.push_back(name);
    else
      continue;
    if (o.Descending) desc.push_back(name);
    if (o.CaseInsensitive) caseIns.push_back(name);
  }
  DescFields = JoinNames(desc);
  CaseInsFields = JoinNames(caseIns);
  return JoinNames(fields);
}

void TABSAO::ApplyOrderBy() {
  if (!ResultTable || !ResultTable->Active()) throw EABSException(10308, "Nil pointer occured");
  if (OrderBy.empty()) return;
  AnsiString desc, caseIns;
  AnsiString fields = OrderByFieldList(desc, caseIns);
  // A result table of this node's own has its rows put in that order where
  // they lie in memory; an index orders them otherwise.
  if (ResultIsTemporary && ResultTable->SortRows(fields, desc, caseIns)) return;
  ResultTable->SetIndexByFields(fields, desc, caseIns);
}

void TABSAO::AddCondition(std::unique_ptr<TABSExpression> Expr) {
  if (!Expr || Expr->IsEmpty()) return;
  if (!Condition)
    Condition = std::move(Expr);
  else
    Condition->AddExpressionWithAnd(*Expr);
}

void TABSAO::SetIntoTable(bool InMemory, bool Requested, const AnsiString& Name, const AnsiString& Database) {
  IntoInMemory = InMemory;
  IntoRequested = Requested;
  IntoTableName = Name;
  IntoDatabaseName = Database;
}

void TABSAO::SetTopRowCount(Int64 First, Int64 Count) {
  TopRowCount = Count;
  FirstRowNo = First >= 0 ? First : 1;
}

void TABSAO::SetDistinctLinks(const std::vector<Integer>& Links) {
  DistinctFieldNos.clear();
  for (Integer i : Links)
    if (std::find(DistinctFieldNos.begin(), DistinctFieldNos.end(), i) == DistinctFieldNos.end())
      DistinctFieldNos.push_back(i);
  Distinct = !DistinctFieldNos.empty();
}

// ---------------------------------------------------------------------------
// Values

void TABSAO::GetSpecialFieldValue(TABSVariant&, Integer FieldNo) {
  throw EABSException(10309, "Invalid field link: table name = %s, FieldNo = %d", {TableName, FieldNo});
}

void TABSAO::GetFieldValue(TABSVariant& Value, Integer FieldNo, bool AllowHidden) {
  if (FieldNo < 0 || FieldNo >= GetFieldCount())
    throw EABSException(10307, "Invalid field number - FieldNo = %d, FieldCount = %d", {FieldNo, GetFieldCount()});
  TABSFieldLink& l = FieldLinks[static_cast<size_t>(FieldNo)];
  if (l.Hidden && !AllowHidden)
    throw EABSException(10310,
                        "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d",
                        {TableName, l.FieldName, l.DisplayName, FieldNo});
  if (l.IsExpression && l.Expression) {
    TABSVariant* v = l.Expression->GetValue(true);
    if (!v || v->IsNull())
      Value.Clear(AdvancedTypeToBaseType(l.DataType));
    else
      Value.Assign(*v, true);
    return;
  }
  if (l.SourceAO) {
    if ((LeftNull && l.SourceAO == Left.get()) || (RightNull && l.SourceAO == Right.get())) {
      Value.Clear(AdvancedTypeToBaseType(l.DataType));
      return;
    }
    l.SourceAO->GetFieldValue(Value, l.FieldNo, true);
    return;
  }
  if (l.Table) {
    // A table at its end and at its beginning shows no row. Counting its
    // rows instead would test its record condition again, and the condition
    // reads its fields through here: an endless recursion.
    if (l.Table->Eof() && l.Table->Bof()) {
      Value.Clear(AdvancedTypeToBaseType(l.DataType));
      return;
    }
    l.Table->GetFieldValue(l.FieldNo, Value);
    return;
  }
  GetSpecialFieldValue(Value, FieldNo);
}

// ---------------------------------------------------------------------------
// Execution and materialisation

void TABSAO::Execute(bool AExecuteFlag, TABSExprRowSource* AOuter) {
  ExecuteFlag = AExecuteFlag;
  if (AOuter) Outer = AOuter;
  if (!IsTableScan && Condition && !IsMaterialized) BindExpression(*Condition);
  if (Left) Left->Execute(false, Outer);
  if (Right) Right->Execute(false, Outer);
  if (!Left && !Right) {
    if (ResultTable && ResultTable->Active()) ApplyOrderBy();
    return;
  }
  if (Streamed) return;
  // TOP over an ORDER BY: the input is read in that order, so that filling
  // stops once the rows that come first are in.
  FInputInOrder = TopRowCount >= 0 && !OrderBy.empty() && OrderInputByOrderBy();
  Materialize();
  ApplyOrderBy();
  // Otherwise every row is kept and those outside the window go.
  if (TopRowCount >= 0 && !OrderBy.empty() && !FInputInOrder) {
    Int64 first = FirstRowNo >= 1 ? FirstRowNo : 1;
    Int64 no = 0;
    ResultTable->First();
    while (!ResultTable->Eof()) {
      ++no;
      if (no < first || no >= first + TopRowCount)
        ResultTable->Delete();
      else
        ResultTable->Next();
    }
    ResultTable->First();
  }
  TopRowCount = -1;
}

bool TABSAO::OrderInputByOrderBy() {
  if (!Left || Right || !Left->IsMaterialized || !Left->ResultTable || !Left->ResultTable->Active()) return false;
  std::vector<AnsiString> fields, desc, caseIns;
  for (const auto& o : OrderBy) {
    const TABSFieldLink& l = FieldLinks[static_cast<size_t>(o.LinkNo)];
    if (l.SourceAO != Left.get() || l.IsExpression || l.FieldNo < 0) return false;
    AnsiString name = Left->ColumnNameOf(l.FieldNo);
    if (std::any_of(fields.begin(), fields.end(), [&](const AnsiString& f) { return AnsiSameText(f, name); }))
      continue;
    fields.push_back(name);
    if (o.Descending) desc.push_back(name);
    if (o.CaseInsensitive) caseIns.push_back(name);
  }
  Left->ResultTable->SetIndexByFields(JoinNames(fields), JoinNames(desc), JoinNames(caseIns));
  return true;
}

void TABSAO::Materialize() {
  if (IsMaterialized) return;
  CreateResultTable();
  BeforeFill();
  FillResultTable();
  FinishMaterialize();
}

void TABSAO::CreateResultTable() {
  if (FRefill) {
    // Made, named and emptied before: the columns are those of the first
    // run, as the input's are. It stays open between runs.
    FResultStayedOpen = ResultTable->Active();
    if (!FResultStayedOpen) ResultTable->Open();
    FRowsReleased = false;
    return;
  }
  TABSSQLTable& t = *ResultTable;
  t.FieldDefs.clear();
  t.IndexDefs.clear();
  for (Integer i : SelectedFields) {
    const TABSFieldLink& l = FieldLinks[static_cast<size_t>(i)];
    if (l.Hidden)
      throw EABSException(
          10312, "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d",
          {TableName, l.FieldName, l.DisplayName, i});
  }
  // A node none of whose fields is read still delivers its rows (a count
  // over a join): it keeps one field its input can give, so that its result
  // table has a column to hold them.
  if (std::all_of(FieldLinks.begin(), FieldLinks.end(), [](const TABSFieldLink& l) { return l.Hidden; })) {
    for (auto& l : FieldLinks) {
      const bool readable = !l.SourceAO || l.SourceAO->IsTableScan ||
                            !l.SourceAO->FieldLinks[static_cast<size_t>(l.FieldNo)].Hidden;
      if (!readable) continue;
      l.Hidden = false;
      break;
    }
  }
  // Column names must differ; links keep their indexes, so renaming is safe.
  engine_query::TUniqueNames names;
  for (auto& l : FieldLinks) {
    if (l.Hidden) continue;
    l.FieldName = names.Take(l.FieldName.empty() ? MakeTemporaryName("Expr") : l.FieldName);
  }
  // A top node's result keeps what is shown, ordered or kept distinct; a
  // join field or a field an expression read is not written row by row.
  std::vector<bool> kept;
  if (OutputOnly && HasProjection && !SelectedFields.empty()) {
    kept.assign(FieldLinks.size(), false);
    for (Integer i : SelectedFields) kept[static_cast<size_t>(i)] = true;
    for (const TABSOrderByItem& o : OrderBy) kept[static_cast<size_t>(o.LinkNo)] = true;
    for (Integer i : DistinctFieldNos) kept[static_cast<size_t>(i)] = true;
  }
  FColumnLinks.clear();
  for (size_t i = 0; i < FieldLinks.size(); ++i)
    if (!FieldLinks[i].Hidden && (kept.empty() || kept[i])) FColumnLinks.push_back(static_cast<Integer>(i));
  std::vector<TABSSQLColumn> columns;
  for (Integer i : FColumnLinks) {
    const TABSFieldLink& l = FieldLinks[static_cast<size_t>(i)];
    TABSSQLColumn c;
    c.Name = l.FieldName.empty() ? MakeTemporaryName("Expr") : l.FieldName;
    c.DataType = l.DataType;
    if (IsAutoIncAdvancedType(c.DataType)) c.DataType = BaseTypeToAdvancedType(AdvancedTypeToBaseType(c.DataType));
    if (c.DataType == aftUnknown) c.DataType = aftString;
    c.Size = l.Size;
    if (IsStringOrBytesAdvancedType(c.DataType) && c.Size <= 0) c.Size = 1;
    c.Attr1 = l.Attr1;
    c.Attr2 = l.Attr2;
    c.Attr3 = l.Attr3;
    columns.push_back(c);
  }
  ResultIsTemporary = true;
  if (ResultKeeper && ResultKeeper->Table && engine_query::SameColumns(ResultKeeper->Columns, columns)) {
    ResultTable = std::move(ResultKeeper->Table);
    ResultTable->Open();
    FCreatedColumns = std::move(columns);
    return;
  }
  if (ResultKeeper) ResultKeeper->Drop();
  t.FieldDefs = columns;
  FCreatedColumns = std::move(columns);
  t.InMemory = false;
  t.Temporary = true;
  t.TableOption = TableOption;
  do {
    t.TableName = MakeTemporaryName("TEMPORARY_TABLE_");
  } while (t.Exists());
  t.CreateTable();
  t.Open();
}

TABSAO::TColumnSource TABSAO::ColumnSourceOf(Integer LinkNo) const {
  TColumnSource source;
  const TABSAO* node = this;
  const TABSFieldLink* l = &FieldLinks[static_cast<size_t>(LinkNo)];
  for (;;) {
    if (l->IsExpression) return {};
    if (l->SourceAO != nullptr) {
      source.Guards.push_back({node, l->SourceAO == node->Left.get(), l->SourceAO == node->Right.get()});
      node = l->SourceAO;
      if (l->FieldNo < 0 || l->FieldNo >= node->GetFieldCount()) return {};
      l = &node->FieldLinks[static_cast<size_t>(l->FieldNo)];
      continue;
    }
    if (l->Table == nullptr) return {};
    source.Table = l->Table;
    source.FieldNo = l->FieldNo;
    return source;
  }
}

void TABSAO::FillResultTable() {
  TABSSQLTable& t = *ResultTable;
  bool cutLater = TopRowCount >= 0 && !OrderBy.empty() && !FInputInOrder;
  const std::vector<Integer>& columns = FColumnLinks;
  // DISTINCT keeps the first row of every key, adjacent or not.
  std::unordered_set<std::string> seen;
  std::vector<TABSBaseFieldType> distinctTypes;
  for (Integer i : DistinctFieldNos)
    distinctTypes.push_back(AdvancedTypeToBaseType(FieldLinks[static_cast<size_t>(i)].DataType));
  std::string key;
  Int64 rowNo = 0, written = 0;
  TABSVariant v, scratch;
  // A refill reads the kept input through the links of the first run: the
  // columns come from where they came from then.
  if (!FRefill || FColumnSources.size() != columns.size()) {
    FColumnSources.clear();
    for (Integer i : columns) FColumnSources.push_back(ColumnSourceOf(i));
    // Every column a field of one table read as it stands (no join on the
    // way: only a node of two inputs stands on no row of one): the row goes
    // over in one call that knows the pairs.
    FCopyTable = nullptr;
    FCopyPairs.clear();
    for (size_t col = 0; col < FColumnSources.size(); ++col) {
      const TColumnSource& source = FColumnSources[col];
      const bool joined = std::any_of(source.Guards.begin(), source.Guards.end(),
                                      [](const TColumnSource::TGuard& g) { return g.Node->Right != nullptr; });
      if (source.Table == nullptr || joined || (FCopyTable != nullptr && FCopyTable != source.Table)) {
        FCopyTable = nullptr;
        FCopyPairs.clear();
        break;
      }
      FCopyTable = source.Table;
      FCopyPairs.push_back({static_cast<Integer>(col), source.FieldNo});
    }
  }
  const std::vector<TColumnSource>& sources = FColumnSources;
  for (First(); !Eof(); Next()) {
    ++rowNo;
    if (!cutLater) {
      if (TopRowCount >= 0 && written >= TopRowCount) break;
      if (FirstRowNo >= 0 && rowNo < FirstRowNo) continue;
    }
    if (Condition && !Condition->GetBooleanValue()) continue;
    if (Distinct) {
      key.clear();
      for (size_t j = 0; j < DistinctFieldNos.size(); ++j) {
        GetFieldValue(v, DistinctFieldNos[j], true);
        engine_query::AppendValueKey(v, distinctTypes[j], scratch, key);
      }
      if (!seen.insert(key).second) continue;
    }
    t.Append();
    if (FCopyTable != nullptr) {
      t.CopyFieldValues(*FCopyTable, FCopyPairs);
      t.Post();
      ++written;
      continue;
    }
    for (size_t col = 0; col < columns.size(); ++col) {
      const TColumnSource& source = sources[col];
      if (source.Table == nullptr) {
        // An expression's value is written as it stands, not copied first.
        const TABSFieldLink& l = FieldLinks[static_cast<size_t>(columns[col])];
        if (l.IsExpression && l.Expression) {
          TABSVariant* e = l.Expression->GetValue(true);
          if (e == nullptr || e->IsNull()) {
            v.Clear(AdvancedTypeToBaseType(l.DataType));
            e = &v;
          }
          t.SetFieldValue(static_cast<Integer>(col), e);
          continue;
        }
        GetFieldValue(v, columns[col], true);
        t.SetFieldValue(static_cast<Integer>(col), &v);
        continue;
      }
      // A field read from a table, unless a join on the way stands on no
      // row of that side (it reads NULL then).
      bool null = false;
      for (const TColumnSource::TGuard& g : source.Guards)
        null = null || (g.Left && g.Node->LeftNull) || (g.Right && g.Node->RightNull);
      if (null) {
        v.Clear(AdvancedTypeToBaseType(FieldLinks[static_cast<size_t>(columns[col])].DataType));
        t.SetFieldValue(static_cast<Integer>(col), &v);
      } else {
        t.CopyFieldValue(static_cast<Integer>(col), *source.Table, source.FieldNo);
      }
    }
    t.Post();
    ++written;
  }
}

void TABSAO::FinishMaterialize() {
  TABSSQLTable& t = *ResultTable;
  if (KeepInput && Left && Left->IsTableScan && !Right) {
    // The input stays for the next run, closed: its table object, links,
    // order and row condition (whose parameters take the next run's values).
    // The links read the input as they do now; those of the last run
    // that read the result table are what this run's come to below.
    if (FRefill) {
      std::swap(FInputLinks, FieldLinks);
    } else {
      FInputColumns = Left->ResultTable->FieldDefs;
      FInputDefinitionsRead = Left->ResultTable->DefinitionsRead;
      FInputLinks = FieldLinks;
    }
    // Where nothing outside this process can wait on it, the input's
    // cursor stays on the table (its condition and scan plan set aside for
    // the next run): the next run neither opens it nor binds the condition
    // again.
    Left->UnlockTables();
    Left->ResultTable->LiftCursorExpression();
    Left->ResultTable->CloseForNextRead();
    FKeptInput = std::move(Left);
  }
  const bool refilled = FRefill;
  FRefill = false;
  // The links rebind to the columns the table was made with: a link shown
  // since (a correlated subquery naming an outer field while the rows were
  // written) has no column and stays hidden.
  for (auto& l : FieldLinks) {
    l.SourceAO = nullptr;
    l.Expression.reset();
    l.IsExpression = false;
    l.IsAggregate = false;
    l.Hidden = true;
    l.Table = nullptr;
    l.FieldNo = -1;
  }
  Integer col = 0;
  for (Integer i : FColumnLinks) {
    TABSFieldLink& l = FieldLinks[static_cast<size_t>(i)];
    l.Hidden = false;
    l.Table = &t;
    l.FieldNo = col++;
  }
  // A result table that stayed open since the last run shows what it
  // showed then.
  if (HasProjection && !(refilled && FResultStayedOpen)) {
    // A refill shows the columns of the first run under the same names.
    if (!refilled || FProjectionNames.size() != SelectedFields.size()) {
      FProjectionNames.clear();
      FProjectionDisplays.clear();
      for (Integer i : SelectedFields) {
        FProjectionNames.push_back(ColumnNameOf(i));
        FProjectionDisplays.push_back(OutputName(i));
      }
    }
    t.SetProjection(FProjectionNames, FProjectionDisplays);
  }
  IsMaterialized = true;
  Condition.reset();
  Left.reset();
  Right.reset();
  LeftNull = RightNull = false;
  t.First();
}

bool TABSAO::ReleaseRows() {
  if (!CanRefill() || !ResultIsTemporary || FCreatedColumns.empty()) return false;
  // Emptied, the table stays open for the next run: a table of this
  // statement's own that nobody else reads, which goes with the statement.
  if (ResultTable->Active() && !FRowsReleased) ResultTable->EmptyTable();
  FRowsReleased = true;
  return true;
}

bool TABSAO::ReopenInput() {
  if (!CanRefill() || !FRowsReleased) return false;
  TABSSQLTable& input = *FKeptInput->ResultTable;
  try {
    input.Open();
  } catch (const Exception&) {
    return false;
  }
  // Definitions not read again since the first run are those it read.
  if (input.DefinitionsRead != FInputDefinitionsRead && input.FieldDefs != FInputColumns) {
    input.Close();
    return false;
  }
  FInputDefinitionsRead = input.DefinitionsRead;
  std::swap(FieldLinks, FInputLinks);
  Left = std::move(FKeptInput);
  IsMaterialized = false;
  FRefill = true;
  return true;
}

bool TABSAO::LockTables() {
  if (IsTableScan) {
    TablesLocked = ResultTable->Active() && ResultTable->LockTable();
    return TablesLocked;
  }
  bool ok = true;
  if (Left) ok = Left->LockTables();
  if (ok && Right) ok = Right->LockTables();
  return ok;
}

bool TABSAO::UnlockTables() {
  if (IsTableScan) {
    if (!TablesLocked) return true;
    bool ok = ResultTable->UnlockTable();
    TablesLocked = !ok;
    return ok;
  }
  bool ok = true;
  if (Left) ok = Left->UnlockTables();
  if (ok && Right) ok = Right->UnlockTables();
  return ok;
}
