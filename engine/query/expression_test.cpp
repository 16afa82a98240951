/*
 * Exercises TABSExpression by parsing short texts over a one-record table held in memory, then
 * comparing the tree printed by ToString, the evaluated result or the error code with literal
 * expectations. TFixtureCursor supplies the field layout and the record buffer, and changing that
 * record between evaluations shows that a parsed tree reads its fields anew. Filter and Show turn
 * results into text so that table-driven cases can be compared as strings. The later tests cover
 * aggregates over row groups, the comparisons handed to index scans, and subqueries answered by a
 * fake runner installed in a static pointer for the length of one test.
 */
#include "engine/query/expression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/detached_cursor.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/exceptions.h"

namespace {

// A table of five fields over one record buffer:
//   ID INTEGER, NAME STRING(20), PRICE FLOAT, NOTE STRING(10), QTY SMALLINT
class TFixtureCursor : public TABSDetachedCursor {
 public:
  // The order of the Add calls fixes both the field numbers and the layout: the offsets come out
  // as 1, 5, 26, 34 and 45. The buffer can be sized only after the last call, when Offset has
  // reached the full record length of 47 bytes.
  TFixtureCursor() {
    Add("ID", aftInteger, bftInteger, 0, 4);
    Add("NAME", aftString, bftString, 20, 21);
    Add("PRICE", aftFloat, bftFloat, 0, 8);
    Add("NOTE", aftString, bftString, 10, 11);
    Add("QTY", aftSmallInt, bftSmallInt, 0, 2);
    Buffer.assign(Offset, 0);
  }
  // Rewrites the record in place, so the buffer keeps its address. The zero fill must come first:
  // it clears the null bits of the previous record and leaves a terminator behind a text that uses
  // its full 20 or 10 characters, which strncpy would not write. Passing a null pointer for name
  // or note makes that field NULL; the three numeric fields cannot be made NULL here.
  void Set(Integer id, const char* name, double price, const char* note, SmallInt qty) {
    std::fill(Buffer.begin(), Buffer.end(), 0);
    std::memcpy(&Buffer[Fields[0].MemoryOffset], &id, 4);
    // Bit i of byte 0 marks field i as NULL, so NAME, field 1, sets 2 and NOTE, field 3, sets 8. A
    // field added or moved in the constructor changes these masks.
    if (name) std::strncpy(reinterpret_cast<char*>(&Buffer[Fields[1].MemoryOffset]), name, 20); else Buffer[0] |= 2;
    std::memcpy(&Buffer[Fields[2].MemoryOffset], &price, 8);
    if (note) std::strncpy(reinterpret_cast<char*>(&Buffer[Fields[3].MemoryOffset]), note, 10); else Buffer[0] |= 8;
    std::memcpy(&Buffer[Fields[4].MemoryOffset], &qty, 2);
  }
  Integer GetTableFieldCount() const override { return static_cast<Integer>(Fields.size()); }
  // Field names match without regard to case, and -1 reports an unknown name. The case [Order] = 1
  // depends on this to reach its field-not-found error.
  Integer FindTableFieldForExpression(std::string_view Name) const override {
    for (size_t i = 0; i < Fields.size(); ++i)
      if (AnsiSameText(Fields[i].Name, Name)) return static_cast<Integer>(i);
    return -1;
  }
  const TABSCursorFieldInfo& GetTableFieldInfo(Integer FieldNo) const override { return Fields[FieldNo]; }
  Byte* GetCurrentRecordBuffer() override { return Buffer.data(); }
  // None of the five fields is a blob, so this only satisfies the interface and leaves the value
  // cleared as a string.
  void ReadBlobFieldValue(Integer, const Byte*, TABSVariant& Value) override { Value.Clear(bftString); }

  std::vector<TABSCursorFieldInfo> Fields;
  std::vector<Byte> Buffer;

 private:
  // Packs fields without alignment gaps, which is why Set copies numbers with memcpy instead of
  // writing through typed pointers. bytes is the space in the record and may exceed size: a string
  // of 20 takes 21 to hold its terminator.
  void Add(const char* name, TABSAdvancedFieldType a, TABSBaseFieldType b, Integer size, Integer bytes) {
    TABSCursorFieldInfo f;
    f.Name = name;
    f.AdvancedType = a;
    f.BaseType = b;
    f.Size = size;
    f.MemoryOffset = Offset;
    f.MemoryDataSize = bytes;
    Offset += bytes;
    Fields.push_back(f);
  }
  Integer Offset = 1;  // one byte of null bitmap
};

// Appends the value's type number so that a result of the right value but the wrong type fails
// too. A NULL also carries a type, as in NULL/13 against NULL/0.
std::string Show(const TABSVariant& v) {
  if (v.IsNull()) return "NULL/" + std::to_string(v.GetDataType());
  return v.GetAsString() + "/" + std::to_string(v.GetDataType());
}

std::string Error(const EABSException& e) { return "E" + std::to_string(e.NativeError); }

// Parses Text as a value expression over the fixture and evaluates it;
// "tree => value" or an error code.
[[maybe_unused]] std::string Eval(const std::string& text, TFixtureCursor* cursor = nullptr) {
  try {
    TABSLexer lexer(text, nullptr);
    lexer.NextCommand();
    TABSExpression e;
    e.Cursor = cursor;
    TABSExprNode* root = e.ParseValueExpression(nullptr, &lexer);
    if (!root) return "no expression";
    TToken rest;
    // A value expression may end before the text does, so a remaining token is reported instead of
    // silently ignored. The value is read while e is still in scope, because e owns the tree that
    // root points into.
    if (lexer.GetCurrentToken(rest)) return "left over: " + rest.Text;
    return Show(root->GetValue());
  } catch (const EABSException& e) {
    return Error(e);
  } catch (const Exception& e) {
    return std::string("X:") + e.Message;
  }
}

// A condition as a filter over the fixture record: tree and truth.
std::string Filter(const std::string& text, TFixtureCursor& cursor, bool partial = false) {
  // Parsing and evaluation share one try block, so an error from either becomes the returned text.
  // Unlike Eval, the message is included, which lets the cases pin the reported line and column.
  try {
    TABSExpression e;
    e.ParseForFilter(&cursor, text, partial, false);
    // Null is tested first, with KeepNull set, because GetBooleanValue returns a plain bool and
    // could not tell NULL from false.
    std::string value = e.GetValue(true)->IsNull() ? "NULL" : (e.GetBooleanValue() ? "T" : "F");
    return e.ToString() + " => " + value;
  } catch (const EABSException& e) {
    return Error(e) + " " + e.Message;
  }
}

struct Case {
  const char* text;
  const char* expected;
};

TEST(ExpressionParser, TreeShapes) {
  TFixtureCursor c;
  // The expected truths follow from this record: ID - QTY - 1 is 7 - 3 - 1 = 3, PRICE / 2 * 4 is
  // 5, and NOTE is NULL.
  c.Set(7, "Smith", 2.5, nullptr, 3);
  // The trees pin the rewrites made while parsing: a comparison with NULL by = or <> turns into a
  // null test, subtraction into a sum with negated operands, and nested ANDs into one flat AND.
  // SUBQUERY@3 carries the zero-based token position of SELECT, counting ID, = and the parenthesis
  // before it. Error columns start at 1, and a missing token is placed just past the end: ID = 1
  // AND has ten characters and reports column 11.
  const Case cases[] = {
      {"ID = 7", "=(F:ID,C:7) => T"},
      {"ID = NULL", "IS NULL(F:ID) => F"},
      {"NULL = NOTE", "IS NULL(F:NOTE) => T"},
      {"NOTE <> NULL", "IS NOT NULL(F:NOTE) => F"},
      {"ID > NULL", ">(F:ID,C:NULL) => F"},
      {"ID - QTY - 1 = 3", "=(+(F:ID,-(F:QTY),-(C:1)),C:3) => T"},
      {"PRICE / 2 * 4 = 5", "=(*(/(F:PRICE,C:2),C:4),C:5) => T"},
      {"ID=7 AND (QTY=1 OR QTY=3) AND NAME='Smith'", "AND(=(F:ID,C:7),OR(=(F:QTY,C:1),=(F:QTY,C:3)),=(F:NAME,C:Smith)) => T"},
      {"(ID=7 AND QTY=3) AND (NAME='x' AND ID>0)", "AND(=(F:ID,C:7),=(F:QTY,C:3),=(F:NAME,C:x),>(F:ID,C:0)) => F"},
      {"ID IS NOT UNKNOWN", "IS NOT NULL(F:ID) => T"},
      {"(ID = 7) IS NOT FALSE", "=(F:ID,C:7) => T"},
      {"(ID = 7) IS FALSE", "NOT(=(F:ID,C:7)) => F"},
      {"(ID = 7) IS UNKNOWN", "IS NULL(=(F:ID,C:7)) => F"},
      {"NOT ID IN (1, 7)", "NOT(#10(F:ID,C:1,C:7)) => F"},
      {"ID NOT BETWEEN 1 AND 5", "#14(F:ID,C:1,C:5) => T"},
      {"NAME LIKE 'Sm%'", "LIKE(F:NAME,C:Sm%) => T"},
      {"NAME NOT LIKE 'sm%'", "NOT LIKE(F:NAME,C:sm%) => T"},
      {"t.ID = [ID]", "=(F:t.ID,F:ID) => T"},
      {"NAME = 'ab' + 'cd'", "=(F:NAME,||(C:ab,C:cd)) => F"},
      {"NAME = 1 || 'x'", "=(F:NAME,||(C:1,C:x)) => F"},
      {"ID = 1 + 2 * 3", "=(F:ID,+(C:1,*(C:2,C:3))) => T"},
      {"UPPER(NAME) = 'SMITH'", "=(F:NAME... placeholder"},
      {"ID = (SELECT MAX(ID) FROM T)", "=(F:ID,SUBQUERY@3) => "},
      {"EXISTS (SELECT * FROM T WHERE A = (1))", "#12(SUBQUERY@2) => "},
      {"COUNT(DISTINCT ID) > 1", ">(COUNT DISTINCT(F:ID),C:1) => F"},
      {"CAST(ID AS VARCHAR(3)) = '7'", "=(CAST:STRING(F:ID,C:3),C:7) => T"},
      {"CASE WHEN ID > 5 THEN 'big' ELSE 'small' END = 'big'",
       "=(CASE?(>(F:ID,C:5),C:big,C:small)ELSE,C:big) => T"},
      // errors
      {"(ID) = 1", "E30066 Boolean expression expected, but 'ID' found at line 1, column 2 - Native error: 30066"},
      {"ID = 1 AND", "E30069 Boolean expression expected, but '' found at line 1, column 11 - Native error: 30069"},
      {"ID = 1 OR OR", "E30070 Boolean expression expected, but 'OR' found at line 1, column 11 - Native error: 30070"},
      {"NOT", "E30068 Boolean expression expected, but '' found at line 1, column 4 - Native error: 30068"},
      {"(ID = 1) IS MAYBE", "E30064 Unexpected token 'MAYBE' found at line 1, column 13 - Native error: 30064"},
      {"(ID = 1) IS", "E30063 Unexpected end of SQL command found at line 1, column 12 - Native error: 30063"},
      {"(ID = 1) IS SELECT", "E30067 Token 'TRUE, FALSE or UNKNOWN' expected, but 'SELECT' found at line 1, column 13 - Native error: 30067"},
      {"COUNT ID", "E30074 Token '(' expected, but 'ID' found at line 1, column 7 - Native error: 30074"},
      {"SUM() = 1", "E30102 Argument expected for function 'SUM' at line 1, column 5 - Native error: 30102"},
      {"CAST(ID AS BLOB) = 1", "E30077 Cannot convert an expression to specified type: 'BLOB' - Native error: 30077"},
      {"ID = 1 2", "E30064 Unexpected token '2' found at line 1, column 8 - Native error: 30064"},
      {"ORDER = 1", "E30066 Boolean expression expected, but 'ORDER' found at line 1, column 1 - Native error: 30066"},
      {"[Order] = 1", "E30115 Field 'Order' not found - Native error: 30115"},
      {"ABS 1 = 1", "E20261 Token '(' expected, but '1' found at line 1, column 5 - Native error: 20261"},
      {"POWER(2 3) = 8", "E20267 comma (\",\") expected but not found at line 1, column 9 - Native error: 20267"},
      {"CASE ID WHEN 1 'a' END = 1", "E30470 Token 'THEN' expected, but 'a' found at line 1, column 16 - Native error: 30470"},
      {"CASE WHEN ID = 1 THEN 'a' = 'a'", "E30478 Token 'END' expected, but '=' found at line 1, column 27 - Native error: 30478"},
  };
  for (const auto& k : cases) {
    std::string got = Filter(k.text, c);
    std::string want = k.expected;
    if (want.find("placeholder") != std::string::npos || want.find("SUBQUERY") != std::string::npos) {
      // Shapes whose value needs a subquery run are checked by prefix.
      if (want.find("SUBQUERY") != std::string::npos) {
        TABSExpression e;
        // Only the tree is compared for a subquery. Its expected text stops after the arrow, so
        // the same arrow is appended here and the two strings must match in full.
        e.ParseForFilter(&c, k.text, false, false);
        EXPECT_EQ(e.ToString() + " => ", want) << k.text;
      }
      continue;
    }
    EXPECT_EQ(got, want) << k.text;
  }
  // The UPPER row in the table holds just a marker and is skipped by the loop, so its tree and
  // truth are compared here.
  EXPECT_EQ(Filter("UPPER(NAME) = 'SMITH'", c), "=(UPPER(F:NAME),C:SMITH) => T");
}

TEST(ExpressionParser, PartialCompareInFilters) {
  TFixtureCursor c;
  c.Set(7, "Smith", 2.5, nullptr, 3);
  // With partial comparison on, the trailing star is dropped and = becomes a prefix match, printed
  // as =~. With it off, the star is an ordinary character and Sm* differs from Smith. A prefix
  // longer than the value, such as Smithson, does not match.
  EXPECT_EQ(Filter("NAME = 'Sm*'", c, true), "=~(F:NAME,C:Sm) => T");
  EXPECT_EQ(Filter("NAME = 'Sm*'", c, false), "=(F:NAME,C:Sm*) => F");
  EXPECT_EQ(Filter("NAME = 'Smithson*'", c, true), "=~(F:NAME,C:Smithson) => F");
}

TEST(ExpressionParser, LocateAndFieldComparison) {
  TFixtureCursor c;
  c.Set(7, nullptr, 2.5, nullptr, 3);
  TABSExpression e;
  try {
    // A Variant that is no array counts as one key value, so two field names against it must raise
    // an error. FAIL catches the case where nothing is thrown.
    e.PrepareForLocate(&c, "ID;NAME", Variant(7), false, false);
    FAIL();
  } catch (const EABSException& x) {
    EXPECT_EQ(x.Message, "Count of FieldNames (2) not equal counts of KeyValues (1) - Native error: 30112");
  }
  Variant keys = VarArrayOf({Variant(7), Variant()});
  // Spaces after a separator and a closing semicolon add no field name, so two names meet two
  // values. The NULL key stays an ordinary = in the tree, whereas a filter would have turned it
  // into a null test.
  e.PrepareForLocate(&c, "ID; NAME;", keys, false, false);
  EXPECT_EQ(e.ToString(), "AND(=(F:ID,C:7),=(F:NAME,C:NULL))");
  EXPECT_TRUE(e.GetBooleanValue());  // NULL = NULL holds in a Locate
  e.PrepareFieldComparison(&c, "QTY", 2, eoGreater);
  EXPECT_TRUE(e.GetBooleanValue());
}

// No clock is read here. A parser that tried each parenthesis twice would need about 2 to the
// power 200 steps and never finish, so reaching the end is the speed check. The prefixes compared
// only confirm that the text was parsed and not rejected.
TEST(ExpressionParser, DeepNestingParsesQuickly) {
  TFixtureCursor c;
  c.Set(7, "Smith", 2.5, nullptr, 3);
  std::string value = std::string(200, '(') + "'x'" + std::string(200, ')');
  EXPECT_EQ(Filter("NAME = " + value, c).substr(0, 20), "=(F:NAME,C:x) => F");
  std::string cond = std::string(300, '(') + "ID = 7" + std::string(300, ')');
  EXPECT_EQ(Filter(cond, c), "=(F:ID,C:7) => T");
  std::string nots;
  for (int i = 0; i < 300; ++i) nots += "NOT (";
  EXPECT_EQ(Filter(nots + "ID = 7" + std::string(300, ')'), c).substr(0, 8), "NOT(NOT(");
  // Builds a left-nested chain: for two levels the text would be ID = ((1 || 'a') || 'a'). Each
  // level is at once a parenthesised value and the left operand of the next operator.
  std::string sums = "ID = " + std::string(100, '(') + "1";
  for (int i = 0; i < 100; ++i) sums += " || 'a')";
  EXPECT_EQ(Filter(sums, c).substr(0, 10), "=(F:ID,||(");
}

// Aggregates over groups of fixture records: the grouping operator resets,
// accumulates each row, then reads the value.
TEST(ExpressionNodes, AggregatesPerGroup) {
  TFixtureCursor c;
  TABSLexer lexer("COUNT(*), COUNT(NOTE), COUNT(DISTINCT QTY), SUM(DISTINCT QTY), SUM(QTY), AVG(NOTE), "
                  "AVG(DISTINCT PRICE), MIN(NAME), MAX(NAME), SUM(PRICE)",
                  nullptr);
  lexer.NextCommand();
  std::vector<std::unique_ptr<TABSExpression>> items;
  // Parses the comma-separated list one item at a time. ParseValueExpression leaves the lexer on
  // the token after the item: none there means the list is done, otherwise the comma is stepped
  // over. The assertion on the root stops the test if an item fails to parse.
  for (;;) {
    auto e = std::make_unique<TABSExpression>();
    e->Cursor = &c;
    ASSERT_NE(e->ParseValueExpression(nullptr, &lexer), nullptr);
    EXPECT_TRUE(e->IsAggregated());
    items.push_back(std::move(e));
    TToken t;
    if (!lexer.GetCurrentToken(t)) break;
    lexer.GetNextToken(t);
  }
  struct Row { Integer id; const char* name; double price; const char* note; SmallInt qty; };
  // In the first group QTY is 2, 2, 5, so the distinct count is 2, the distinct sum 7 and the
  // plain sum 9. PRICE is 1, 2, 2, giving a distinct average of 1.5 and a sum of 5. The second
  // group has no rows.
  const std::vector<std::vector<Row>> groups = {
      {{1, "b", 1.0, nullptr, 2}, {2, "A", 2.0, nullptr, 2}, {3, "c", 2.0, nullptr, 5}},
      {},
  };
  // NULLs are left out: NOTE is NULL in all rows, so COUNT(NOTE) is 0 and AVG(NOTE) is NULL, while
  // COUNT(*) still counts 3. Without rows the counts are 0 and the rest NULL; AVG keeps its type
  // number then, but SUM, MIN and MAX show 0. Fractions are printed with a decimal comma.
  const char* expected[2][10] = {
      {"3/7", "0/7", "2/7", "7/8", "9/8", "NULL/13", "1,5/13", "A/3", "c/3", "5/13"},
      {"0/7", "0/7", "0/7", "NULL/0", "NULL/0", "NULL/13", "NULL/13", "NULL/0", "NULL/0", "NULL/0"},
  };
  for (size_t g = 0; g < groups.size(); ++g) {
    // Without this reset the empty group would still show the totals of the group before it.
    for (auto& e : items) e->ResetAggregates();
    for (const Row& r : groups[g]) {
      // The record must be in place before accumulating, since the aggregates read their arguments
      // from the cursor's buffer.
      c.Set(r.id, r.name, r.price, r.note, r.qty);
      for (auto& e : items) e->AccumulateAggregates();
    }
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(Show(*items[i]->GetValue(true)), expected[g][i]) << g << " " << i;
  }
  EXPECT_EQ(items[0]->GetDataType(), aftInteger);
  // The result type can be wider than the argument: a sum over SMALLINT is reported as a large
  // integer, and an average is a float even over a string field. MIN over NAME keeps the declared
  // length of 20, not the 21 bytes it occupies in the record.
  EXPECT_EQ(items[4]->GetDataType(), aftLargeInt);
  EXPECT_EQ(items[5]->GetDataType(), aftFloat);
  EXPECT_EQ(items[7]->GetDataType(), aftString);
  EXPECT_EQ(items[7]->GetDataSize(), 20);
  EXPECT_EQ(items[9]->GetDataType(), aftFloat);
}

TEST(ExpressionNodes, FieldValuesFollowTheRecord) {
  TFixtureCursor c;
  TABSExpression e;
  // Parsed once, before any record is set, and then evaluated on several. With NAME ab and QTY 1
  // the second part compares 2 with ID, so ID 1 passes and ID 3 fails.
  e.ParseForFilter(&c, "NAME || '!' = 'ab!' AND QTY * 2 > ID", false, false);
  c.Set(1, "ab", 0, nullptr, 1);
  EXPECT_TRUE(e.GetConditionValue());
  c.Set(3, "ab", 0, nullptr, 1);
  EXPECT_FALSE(e.GetConditionValue());
  c.Set(1, nullptr, 0, nullptr, 1);
  EXPECT_FALSE(e.GetConditionValue());  // NULL || '!' is NULL
  // Another buffer of the same layout, handed over explicitly.
  std::vector<Byte> other = c.Buffer;
  // other was copied while NAME was NULL and is not touched by this call. The false result that
  // follows therefore proves that the assigned buffer is read instead of the cursor's own, which
  // would now give true.
  c.Set(1, "ab", 0, nullptr, 1);
  e.AssignRecordBuffer(other.data(), 0);
  EXPECT_FALSE(e.GetConditionValue());
  e.AssignRecordBuffer(c.Buffer.data(), 0);
  EXPECT_TRUE(e.GetConditionValue());
}

// Which top-level comparisons a scan can take over, per index.
TEST(ExpressionConditions, ScanTerms) {
  TFixtureCursor c;
  c.Set(1, "x", 0, nullptr, 1);
  auto column = [](const char* name, bool desc = false, bool ci = false) {
    TABSScanIndexColumn k;
    k.FieldName = name;
    k.Descending = desc;
    k.CaseInsensitive = ci;
    return k;
  };
  TABSScanIndex byId{1, -1, {column("ID")}};
  TABSScanIndex byNameCi{2, -1, {column("NAME", false, true)}};
  TABSScanIndex byName{3, -1, {column("NAME")}};
  TABSScanIndex byQtyIdDesc{4, -1, {column("QTY", true), column("ID")}};
  // The second number is 99 here, unlike the owner 7 passed to CollectScanConditions below, and no
  // expected result names index 5.
  TABSScanIndex tempOfOther{5, 99, {column("ID")}};
  const std::vector<TABSScanIndex> indexes = {byId, byNameCi, byName, byQtyIdDesc, tempOfOther};

  auto terms = [&](const std::string& filter, bool partial = false) {
    TABSExpression e;
    e.ParseForFilter(&c, filter, partial, false);
    std::vector<TABSScanTerm> t;
    e.CollectScanConditions(t, indexes, 7);
    std::string out;
    for (auto& term : t) {
      // The search result is dereferenced without a check, so each collected term must name an
      // index from the list above.
      auto it = std::find_if(indexes.begin(), indexes.end(), [&](auto& i) { return i.IndexID == term.IndexID; });
      // The returned flag is not used. The term is passed by reference, so what is printed is the
      // term as this call left it. KeyValues holds pointers, and the text is built while the
      // expression is still alive.
      e.CanUseIndex(term, *it);
      out += "[" + std::to_string(term.IndexID) + " op" + std::to_string(term.Operator);
      for (auto* v : term.KeyValues) out += " " + (v->IsNull() ? std::string("NULL") : v->GetAsString());
      out += "]";
    }
    return out;
  };
  // Node by node, each over every index in turn.
  const Case cases[] = {
      {"ID = 1", "[1 op1 1]"},
      {"1 < ID", "[1 op3 1]"},
      {"ID <> 1", ""},
      {"ID = 1 AND (QTY = 2 OR NAME = 'x')", "[1 op1 1]"},
      {"NOT (ID = 1)", ""},
      {"UPPER(NAME) = 'X'", "[2 op1 X]"},
      {"NAME = 'x'", "[3 op1 x]"},
      {"NAME LIKE 'x%'", ""},
      {"NAME = 'x*'", "[3 op1 x*]"},
      {"QTY > 5", "[4 op2 5]"},
      {"QTY <= 5", "[4 op5 5]"},
      {"QTY = 5 AND ID = 2", "[4 op1 5 2][1 op1 2]"},
      {"QTY > 5 AND ID = 2", "[4 op2 5][1 op1 2]"},
      {"QTY IS NULL AND ID = 3", "[4 op1 NULL 3][1 op1 3]"},
      {"ID IS NOT NULL", "[1 op3 NULL]"},
      {"NAME = 'abcdefghijklmnopqrstuvwxyz'", ""},
      {"ID = QTY", ""},
      // IN over constants and BETWEEN bound a range, least to greatest.
      {"ID IN (5, 2, 9)", "[1 op5 2][1 op4 9]"},
      {"ID BETWEEN 3 AND 7", "[1 op5 3][1 op4 7]"},
      {"QTY IN (1, 4)", "[4 op4 1][4 op5 4]"},
      {"NAME IN ('b', 'A')", "[2 op5 A][2 op4 b]"},
      {"ID IN (1, NULL)", ""},
      {"ID NOT IN (1, 2)", ""},
  };
  // The operator is expressed in index order, so a descending column mirrors it: 1 < ID gives op3
  // on ascending ID, but QTY > 5 gives op2. An equality on QTY lets the key of index 4 go on with
  // ID, as in 5 2; a range on QTY ends the key there. IN keeps just its least and greatest
  // constants, so 5, 2, 9 is bounded by 2 and 9. A constant longer than the field's 20 characters
  // yields no term.
  for (const auto& k : cases) EXPECT_EQ(terms(k.text), k.expected) << k.text;
  EXPECT_EQ(terms("NAME = 'x*'", true), "");  // a partial comparison scans nothing

  // The chosen comparisons leave the per-record filter.
  TABSExpression e;
  e.ParseForFilter(&c, "ID = 1 AND QTY = 1 AND NAME LIKE 'x%'", false, false);
  std::vector<TABSScanTerm> t;
  // Only the index on ID is offered, so the QTY comparison gets no term and has to stay in the
  // filter.
  e.CollectScanConditions(t, {byId}, 7);
  ASSERT_EQ(t.size(), 1u);
  // The term's Nodes name the tree nodes it was made from. Taking them out leaves the AND with its
  // two other comparisons, both of which hold for the current record.
  e.RemoveScanConditionNodes(t[0].Nodes);
  EXPECT_EQ(e.ToString(), "AND(=(F:QTY,C:1),LIKE(F:NAME,C:x%))");
  std::vector<TABSConditionNode*> nodes;
  e.GetConditionNodes(nodes);
  EXPECT_EQ(nodes.size(), 2u);
  EXPECT_TRUE(e.GetConditionValue());
}

// Subqueries run through the SQL statements; a fake runner hands back the
// rows of the SELECT's first word ("SELECT empty", "SELECT one", ...).
class TRows : public TABSSubqueryResult {
 public:
  TRows(std::vector<Integer> rows, Integer fields) : FRows(std::move(rows)), FFields(fields) {}
  Integer GetFieldCount() override { return FFields; }
  TABSAdvancedFieldType GetFieldType(Integer) override { return aftInteger; }
  Integer GetFieldSize(Integer) override { return 0; }
  // The comma expression moves back to the first row only when there is one, so the same result
  // can be walked again. An empty result returns false.
  bool First() override { return !FRows.empty() && (FAt = 0, true); }
  bool Next() override { return ++FAt < FRows.size(); }
  // A negative number in the row list stands for NULL: the value is cleared to an integer NULL
  // first and filled only when the number is not negative.
  void GetFieldValue(Integer, TABSVariant& v) override {
    v.Clear(bftInteger);
    if (FRows[FAt] >= 0) v.SetAsInteger(FRows[FAt]);
  }

 private:
  std::vector<Integer> FRows;
  Integer FFields;
  size_t FAt = 0;
};

class TFakeRunner : public TABSSubqueryRunner {
 public:
  // position is that of the SELECT token, so the word after it picks the rows. A word not listed,
  // such as wide, falls through to one row of two fields, which a single-column comparison must
  // reject.
  std::unique_ptr<TABSSubqueryResult> Run(TABSLexer& lexer, Integer position, void*, TABSExprRowSource*) override {
    TToken t;
    lexer.SetPositionAndGetToken(position + 1, t);
    // Counts each execution, which is how the caching check at the end of the subquery test can
    // see whether a query ran again.
    ++Runs;
    if (t.Text == "empty") return std::make_unique<TRows>(std::vector<Integer>{}, 1);
    if (t.Text == "one") return std::make_unique<TRows>(std::vector<Integer>{5}, 1);
    if (t.Text == "nulls") return std::make_unique<TRows>(std::vector<Integer>{-1, 3}, 1);
    if (t.Text == "two") return std::make_unique<TRows>(std::vector<Integer>{1, 2}, 1);
    return std::make_unique<TRows>(std::vector<Integer>{1}, 2);
  }
  int Runs = 0;
};

TEST(ExpressionNodes, Subqueries) {
  TFakeRunner runner;
  // The runner is a static pointer to a local object, so it is set before any subquery is
  // evaluated and cleared again at the end of the test, before that object is destroyed.
  TABSExprNodeSubquery::Runner = &runner;
  TFixtureCursor c;
  c.Set(5, "x", 0, nullptr, 1);
  // ID is 5. Over no rows ALL is true, ANY is false and a scalar subquery is NULL. The rows of two
  // are 1 and 2, so >= ALL holds and < ANY does not. As a scalar, two rows raise one error, and
  // two columns raise another.
  const Case cases[] = {
      {"ID > ALL (SELECT empty)", "T"},
      {"ID > ANY (SELECT empty)", "F"},
      {"ID = (SELECT empty)", "F"},
      {"(SELECT empty) IS NULL", "T"},
      {"ID = (SELECT one)", "T"},
      {"ID >= ALL (SELECT two)", "T"},
      {"ID < ANY (SELECT two)", "F"},
      {"ID = ANY (SELECT one)", "T"},
      {"ID <> ALL (SELECT two)", "T"},
      {"ID IN (SELECT one)", "T"},
      {"ID IN (SELECT nulls)", "F"},
      {"ID NOT IN (SELECT two)", "T"},
      {"EXISTS (SELECT empty)", "F"},
      {"EXISTS ((SELECT one))", "T"},
      {"ID = (SELECT two)", "E20247"},
      {"ID IN (SELECT wide)", "E20246"},
  };
  for (const auto& k : cases) {
    std::string got;
    try {
      TABSExpression e;
      e.ParseForFilter(&c, k.text, false, false);
      TABSVariant* v = e.GetValue(true);
      got = v->IsNull() ? "NULL" : v->GetAsBoolean() ? "T" : "F";
    } catch (const EABSException& x) {
      got = "E" + std::to_string(x.NativeError);
    }
    EXPECT_EQ(got, k.expected) << k.text;
  }
  // An uncorrelated IN answers a repeated value from its cache.
  TABSExpression e;
  e.ParseForFilter(&c, "ID IN (SELECT two)", false, false);
  // Operand 0 of the IN node is ID and operand 1 the subquery.
  auto* sub = dynamic_cast<TABSExprNodeSubquery*>(e.Root->GetOperand(1));
  ASSERT_NE(sub, nullptr);
  // Set by hand so that the subquery counts as independent of the outer record, which is the
  // condition for reusing an answer.
  sub->Correlated = false;
  // The cases above have already raised the counter. Both evaluations below look for the same ID 5
  // in 1 and 2, so the second must be answered without another run.
  runner.Runs = 0;
  EXPECT_FALSE(e.GetBooleanValue());
  EXPECT_FALSE(e.GetBooleanValue());
  EXPECT_EQ(runner.Runs, 1);
  TABSExprNodeSubquery::Runner = nullptr;
}

}  // namespace
