/*
 * Tests the shared table object through a cursor on an in-memory table: key order, index upkeep,
 * temporary indexes, constraints, the choice of scan index, record bitmaps and index deletion. A
 * test builds field, index and constraint definitions, creates the table from them, appends
 * labelled rows, then compares the labels a walk returns, or the error code a call raises, with
 * what it expects. The scan choice tests call the collect, optimise and choose steps directly, so
 * they see the plan and not just its rows. The largest test sets random filters, ranges and
 * indexes and checks walks, counts and record numbers against a plain filter over the stored rows.
 * It runs once for each of two index implementations, swapped in through an engine-wide factory
 * that has to be put back afterwards.
 */
#include "engine/storage/table_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "engine/storage/btree_record_index.h"
#include "engine/storage/constraint_manager.h"
#include "engine/storage/memory/memory_table_data.h"
#include "engine/storage/sorted_record_index.h"
#include "engine/storage/storage_test_support.h"

using namespace storage_test;

namespace {

struct TableFixture : TMemoryTableFixture {
  // The name must belong to an existing index definition, because the result of the lookup is
  // dereferenced unchecked.
  Integer IndexID(const char* Name) {
    return Table().GetIndexManager().IndexDefs.GetIndexDefByName(Name)->ObjectID;
  }
  // The condition keeps to the fixture's current cursor, so a test that replaces the cursor has to
  // build its conditions afterwards.
  std::unique_ptr<TFieldCondition> Cond(const char* Field, Byte Op, Integer Value) {
    TABSVariant v;
    v.SetAsInteger(Value);
    return std::make_unique<TFieldCondition>(cursor.get(), Field, Op, v);
  }
  std::unique_ptr<TFieldCondition> CondS(const char* Field, Byte Op, const char* Value) {
    TABSVariant v(bftString);
    v.SetAsString(Value);
    return std::make_unique<TFieldCondition>(cursor.get(), Field, Op, v);
  }
  // The labels (field L) of the records in the cursor's order.
  std::vector<AnsiString> Walk(bool Forward = true) {
    std::vector<AnsiString> out;
    // Starting before the first or after the last record makes the first step return that end's
    // record. Anything but grOK ends the loop, so a read error shows up as a list that is too
    // short.
    if (Forward) cursor->SetToBegin(); else cursor->SetToEnd();
    while (cursor->GetRecord(nullptr, Forward ? grmNext : grmPrior) == grOK) out.push_back(cursor->GetStr("L"));
    return out;
  }
};

// --- Key order of the record index ------------------------------------------

struct KeyOrderCase {
  const char* Name;
  // Field name, descending, case-insensitive, in the order in which std::get reads them below.
  std::vector<std::tuple<const char*, bool, bool>> Columns;
  std::vector<AnsiString> Expected;
};

// Each case builds the same six rows under another index and walks it both ways. Ties on the key
// keep insertion order even when the column is descending: with N descending, r2 and r5 (both N =
// 1) still come as r2, r5, and the NULL rows r1, r4 come last in that same order. A second column
// settles ties first: with S descending, r4 ("B") precedes r1 ("A") among the NULLs of N.
TEST_F(TableFixture, KeyOrderTable) {
  // label, N, S (nullptr = NULL)
  const std::vector<std::tuple<const char*, const Integer*, const char*>> rows = {
      {"r0", new Integer(3), "b"}, {"r1", nullptr, "A"}, {"r2", new Integer(1), "a"},
      {"r3", new Integer(2), nullptr}, {"r4", nullptr, "B"}, {"r5", new Integer(1), "c"},
  };
  const std::vector<KeyOrderCase> cases = {
      {"N asc: NULL first, ties by record", {{"N", false, false}}, {"r1", "r4", "r2", "r5", "r3", "r0"}},
      {"N desc: reversed, NULL last", {{"N", true, false}}, {"r0", "r3", "r2", "r5", "r1", "r4"}},
      {"S without case", {{"S", false, true}}, {"r3", "r1", "r2", "r0", "r4", "r5"}},
      {"N asc then S desc", {{"N", false, false}, {"S", true, false}}, {"r4", "r1", "r5", "r2", "r3", "r0"}},
  };
  for (const KeyOrderCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TABSFieldDefs f;
    AddField(f, "L", aftString, 4);
    AddField(f, "N", aftInteger);
    AddField(f, "S", aftString, 40);
    TABSIndexDefs idx;
    TABSIndexDef* d = idx.AddCreated();
    d->Name = "I";
    d->SetColumnCount(static_cast<Integer>(c.Columns.size()));
    for (size_t k = 0; k < c.Columns.size(); ++k) {
      d->GetColumn(static_cast<Integer>(k)).FieldName = std::get<0>(c.Columns[k]);
      d->GetColumn(static_cast<Integer>(k)).Descending = std::get<1>(c.Columns[k]);
      d->GetColumn(static_cast<Integer>(k)).CaseInsensitive = std::get<2>(c.Columns[k]);
    }
    // Each case works on a table of its own, named after the case, so rows and index of the case
    // before play no part.
    cursor = std::make_unique<TTestCursor>(db, session, c.Name);
    cursor->Create(f, idx, TABSConstraintDefs());
    for (const auto& [label, n, s] : rows)
      cursor->Append([&](TTestCursor& t) {
        t.SetStr("L", label);
        // A null pointer leaves the field unset, and the expected orders count on it then being
        // NULL.
        if (n) t.SetInt("N", *n);
        if (s) t.SetStr("S", s);
      });
    cursor->SetIndexName("I");
    EXPECT_EQ(Walk(true), c.Expected);
    // The backward walk has to be the exact mirror, ties included: where forward gives r2, r5,
    // backward gives r5, r2.
    std::vector<AnsiString> back = c.Expected;
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(Walk(false), back);
    // Record numbers follow the index order.
    for (Integer k = 1; k <= 6; ++k) {
      // Record numbers start at 1 while the expected list starts at 0, hence k - 1. With N
      // ascending, record 3 is r2, although it was also the third row stored; record 1 is r1, the
      // second one stored.
      cursor->SetRecNo(k);
      EXPECT_EQ(cursor->GetStr("L"), c.Expected[static_cast<size_t>(k - 1)]);
      EXPECT_EQ(cursor->GetRecNo(), k);
    }
  }
  // The integers were allocated for this table of rows alone; deleting the null ones does nothing.
  for (const auto& r : rows) delete std::get<1>(r);
}

// The three values agree in their first 40 characters and differ in the 41st. An index that
// compared just a shorter prefix would see equal keys and give insertion order c, a, b instead of
// a, b, c.
TEST_F(TableFixture, LongValuesSharingAPrefixOrderByTheWholeValue) {
  TABSFieldDefs f;
  AddField(f, "L", aftString, 4);
  AddField(f, "S", aftString, 60);
  TABSIndexDefs idx;
  AddIndex(idx, "I", {{"S", false, false}});
  cursor->Create(f, idx, TABSConstraintDefs());
  const AnsiString prefix(40, 'x');
  for (const char* tail : {"c", "a", "b"})
    cursor->Append([&](TTestCursor& t) {
      t.SetStr("L", tail);
      t.SetStr("S", (prefix + tail).c_str());
    });
  cursor->SetIndexName("I");
  EXPECT_EQ(Walk(), (std::vector<AnsiString>{"a", "b", "c"}));
}

TEST_F(TableFixture, IndexEntryMaintenanceAndErrors) {
  TABSFieldDefs f;
  AddField(f, "L", aftString, 4);
  AddField(f, "N", aftInteger);
  TABSIndexDefs idx;
  AddIndex(idx, "I", {{"N", false, false}});
  cursor->Create(f, idx, TABSConstraintDefs());
  for (Integer n : {5, 3, 5, 1})
    cursor->Append([&](TTestCursor& t) {
      t.SetStr("L", std::to_string(n).c_str());
      t.SetInt("N", n);
    });
  TABSIndex& index = Table().GetIndexManager().GetIndex(IndexID("I"));
  // For a stored index, Reserved goes up with its key changes, so four appends give 4. A temporary
  // index uses the same field differently, as the stamp of the table's change counter.
  const Integer stamp = Table().GetIndexManager().IndexDefByID(IndexID("I"))->Reserved;
  EXPECT_EQ(stamp, 4) << "a stored index counts its key changes";
  // An update that keeps the key leaves the entries alone.
  cursor->SetRecNo(1);
  // The record is copied before the edit, since UpdateKey compares an old and a new record image.
  // No index is selected, so record 1 is the first row stored, with N = 5.
  std::vector<Byte> old(cursor->CurrentRecord, cursor->CurrentRecord + cursor->RecordBufferSize);
  cursor->SetStr("L", "five");
  index.UpdateKey(0, old.data(), cursor->CurrentRecord, cursor->CurrentRecordID);
  EXPECT_EQ(index.GetEntryCount(0), 4);
  // Deleting a missing entry raises and changes nothing.
  std::vector<Byte> ghost(old);
  // The ghost is a copy of a real record whose key is overwritten in place with 99, a value no row
  // has. Clearing the null flag first makes the index read those bytes as a value and not as NULL.
  SetRecordFieldNull(ghost.data(), 1, false);
  engine_foundation::StoreLE<Integer>(ghost.data() + cursor->FieldDefs.GetFieldDef(1)->BufferOffset, 99);
  EXPECT_EQ(CodeOf([&] { index.DeleteKey(0, ghost.data(), {0, 0}); }), 20027);
  // The old key is looked up before anything is entered: had the new key gone in first, the failed
  // update would leave five entries, which the count below would reveal.
  EXPECT_EQ(CodeOf([&] { index.UpdateKey(0, ghost.data(), old.data(), {0, 0}); }), 20250);
  EXPECT_EQ(index.GetEntryCount(0), 4);
  // The index holds four entries, so record number 5 is one past the end.
  EXPECT_EQ(CodeOf([&] { index.GetRecordIDByRecordNo(0, 5); }), 20075);
  TABSNavigationState st;
  st.Mode = grmCurrent;
  EXPECT_EQ(CodeOf([&] { index.GetRecord(0, st, cursor->CurrentRecord, nullptr, 0); }), 20053);
  EXPECT_EQ(CodeOf([&] { index.ScanStep(0, true, nullptr, st.RecordID, st.RecordID, nullptr, nullptr, nullptr, true); }),
            20077);

  // The distinct filter keeps the first record of each key in index order.
  TABSRecordBitmap bitmap(&Table());
  // The four appends occupy slots 0 to 3 with N = 5, 3, 5, 1. Filtering on one key column leaves
  // one record for each of 1, 3 and 5; slots 0 and 2 share the key 5, and slot 0 comes first in
  // index order.
  for (Integer slot = 0; slot < 4; ++slot) bitmap.Include(slot);
  index.DistinctFilter(0, &bitmap, 1);
  EXPECT_EQ(bitmap.Count(), 3);
  EXPECT_TRUE(bitmap.IsIncluded(0)) << "the first 5 stays";
  EXPECT_FALSE(bitmap.IsIncluded(2));
  EXPECT_EQ(CodeOf([&] { index.DistinctFilter(0, nullptr, 1); }), 20076);
}

// --- Temporary indexes ------------------------------------------------------

TEST_F(TableFixture, TemporaryIndexesAreReusedAndRebuiltAfterChanges) {
  TABSFieldDefs f;
  AddField(f, "L", aftString, 4);
  AddField(f, "N", aftInteger);
  cursor->Create(f, TABSIndexDefs(), TABSConstraintDefs());
  for (Integer n : {3, 1, 2})
    cursor->Append([&](TTestCursor& t) {
      t.SetStr("L", std::to_string(n).c_str());
      t.SetInt("N", n);
    });
  AnsiString first = cursor->GetIndexNameForFields("N", "", "");
  AnsiString second = cursor->GetIndexNameForFields("N", "", "");
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.rfind("TEMPORARY_INDEX_", 0), 0u);
  EXPECT_EQ(Table().GetIndexManager().IndexDefs.GetCount(), 1);
  // The second argument lists the descending fields, so this asks for N in descending order.
  AnsiString desc = cursor->GetIndexNameForFields("N", "N", "");
  EXPECT_NE(desc, first) << "another direction is another index";

  cursor->SetIndexName(first);
  EXPECT_EQ(Walk(), (std::vector<AnsiString>{"1", "2", "3"}));
  cursor->Append([](TTestCursor& t) {
    t.SetStr("L", "0");
    t.SetInt("N", 0);
  });
  // The same definition is read before and after the walk, so the rebuild has to stamp the
  // definition in place. Equality with the table's change counter means the index is up to date.
  const TABSIndexDef* def = Table().GetIndexManager().IndexDefs.GetIndexDefByName(first);
  EXPECT_NE(def->Reserved, Table().GetChangeCounter()) << "the insert left it outdated";
  EXPECT_EQ(Walk(), (std::vector<AnsiString>{"0", "1", "2", "3"}));
  EXPECT_EQ(def->Reserved, Table().GetChangeCounter()) << "rebuilt on use";
}

// --- Constraints ------------------------------------------------------------

TEST_F(TableFixture, ConstraintTable) {
  TABSFieldDefs f;
  AddField(f, "A", aftInteger);
  AddField(f, "B", aftInteger);
  AddField(f, "C", aftInteger);
  AddField(f, "D", aftInteger);
  TABSIndexDefs idx;
  AddIndex(idx, "PK", {{"A", false, false}, {"B", false, false}}, true, true);
  AddIndex(idx, "UC", {{"C", false, false}}, true);
  TABSConstraintDefs cons;
  CreateConstraintFromIndexDef(*idx.GetItem(0), cons);
  CreateConstraintFromIndexDef(*idx.GetItem(1), cons);
  // PairNames[2] holds the field the constraint is on. The constraint is added twice, without a
  // name, to force the table to make up two different names.
  cons.AddNotNull()->PairNames[2] = "D";
  cons.AddNotNull()->PairNames[2] = "D";
  TABSConstraintDefCheck* check = cons.AddCheck();
  check->PairNames[2] = "C";
  // Only the lower bound is set. The row with C = 10 is accepted and the one with C = 5 refused,
  // so the bound itself belongs to the permitted values.
  check->MinValue.SetAsInteger(10);
  cursor->Create(f, idx, cons);
  const TABSConstraintDefs& held = Table().GetConstraintManager().ConstraintDefs;
  EXPECT_EQ(held.GetConstraintDef(0)->Name, "C_PK$A$B");
  EXPECT_EQ(held.GetConstraintDef(2)->Name.rfind("$C_NotNull$T$D", 0), 0u);
  EXPECT_NE(held.GetConstraintDef(2)->Name, held.GetConstraintDef(3)->Name) << "unnamed twins get distinct names";

  // A null pointer leaves its column NULL. The result is the error code raised by the append, or 0
  // when the row went in.
  auto insert = [&](const Integer* a, const Integer* b, const Integer* c, const Integer* d) {
    return CodeOf([&] {
      cursor->Append([&](TTestCursor& t) {
        if (a) t.SetInt("A", *a);
        if (b) t.SetInt("B", *b);
        if (c) t.SetInt("C", *c);
        if (d) t.SetInt("D", *d);
      });
    });
  };
  const Integer one = 1, two = 2, ten = 10, eleven = 11, five = 5;
  EXPECT_EQ(insert(&one, &one, &ten, &one), 0);
  EXPECT_EQ(insert(&one, &one, &eleven, &one), 30319) << "duplicate primary key";
  EXPECT_EQ(insert(nullptr, nullptr, &eleven, &one), 30330) << "primary key all NULL";
  // A primary key is refused only when all its columns are NULL, so (1, NULL) goes in beside (1,
  // 1).
  EXPECT_EQ(insert(&one, nullptr, &eleven, &one), 0) << "one NULL column passes";
  EXPECT_EQ(insert(&two, &one, &ten, &one), 30320) << "unique";
  EXPECT_EQ(insert(&two, &one, &five, &one), 30029) << "check lower bound";
  EXPECT_EQ(insert(&two, &one, nullptr, &one), 0) << "NULL passes a check";
  const Integer twelve = 12;
  // The key (2, 2) is new; what collides is C, as the row accepted just before already has NULL
  // there. Unique keys here treat two NULLs as equal.
  EXPECT_EQ(insert(&two, &two, nullptr, &one), 30320) << "a second NULL counts as a duplicate key";
  EXPECT_EQ(insert(&two, &two, &twelve, nullptr), 30026) << "not null";
  // The accepted rows are (1, 1, 10, 1), (1, NULL, 11, 1) and (2, 1, NULL, 1).
  EXPECT_EQ(cursor->GetRecordCount(), 3);

  // Without RaiseErrors a violation is a False answer.
  cursor->BeginInsert();
  // The pair (1, 1) is already stored, and so is a NULL in C, so this record breaks both the
  // primary key and the unique index.
  cursor->SetInt("A", 1);
  cursor->SetInt("B", 1);
  cursor->SetInt("D", 1);
  EXPECT_FALSE(cursor->CheckConstraints(true));
  // An update may keep its own key.
  cursor->SetRecNo(1);
  // The first false marks a change and not an insert. The record's own entry is in each unique
  // index already, so the duplicate search has to leave that record out.
  EXPECT_TRUE(Table().CheckConstraints(cursor.get(), false, false));
  TABSConstraintDefCheck upper;
  upper.MaxValue.SetAsInteger(3);
  EXPECT_EQ(upper.MaxValue.Compare(upper.MaxValue, false, false, false), 0);
}

// The upper bound is inclusive too: with a maximum of 3, the value 4 is refused and 3 goes in. A
// constraint on a field the table doesn't have is refused when the table is created, before any
// row exists.
TEST_F(TableFixture, CheckUpperBoundAndUnknownKinds) {
  TABSFieldDefs f;
  AddField(f, "A", aftInteger);
  TABSConstraintDefs cons;
  TABSConstraintDefCheck* check = cons.AddCheck();
  check->PairNames[2] = "A";
  check->MaxValue.SetAsInteger(3);
  cursor->Create(f, TABSIndexDefs(), cons);
  EXPECT_EQ(CodeOf([&] { cursor->Append([](TTestCursor& t) { t.SetInt("A", 4); }); }), 30030);
  EXPECT_EQ(CodeOf([&] { cursor->Append([](TTestCursor& t) { t.SetInt("A", 3); }); }), 0);
  TABSConstraintDefs bad;
  bad.AddNotNull()->PairNames[2] = "Missing";
  TTestCursor other(db, session, "U");
  EXPECT_EQ(CodeOf([&] { other.Create(f, TABSIndexDefs(), bad); }), 30027);
}

// --- The optimiser and the index choice -------------------------------------

struct ScanChoiceFixture : TableFixture {
  void SetUp() override {
    TableFixture::SetUp();
    TABSFieldDefs f;
    AddField(f, "L", aftString, 4);
    AddField(f, "A", aftInteger);
    AddField(f, "B", aftInteger);
    AddField(f, "C", aftInteger);
    AddField(f, "ID", aftAutoIncInteger);
    TABSIndexDefs idx;
    AddIndex(idx, "UA", {{"A", false, false}}, true);
    AddIndex(idx, "IB", {{"B", false, false}});
    AddIndex(idx, "IAuto", {{"ID", false, false}});
    AddIndex(idx, "IBC", {{"B", false, false}, {"C", false, false}});
    cursor->Create(f, idx, TABSConstraintDefs());
    for (Integer i = 0; i < 200; ++i)
      cursor->Append([&](TTestCursor& t) {
        t.SetStr("L", std::to_string(i).c_str());
        t.SetInt("A", i);
        t.SetInt("B", i % 10);
        t.SetInt("C", i % 3);
      });
  }
  // What the optimiser and the index choice decided. First and Second read "index:operator
  // number", where 1 is scoEqual and 5 is scoGreaterOrEqual; they are empty when no index is used.
  struct Choice {
    bool NoRecords = false;
    AnsiString First, Second;
    Integer IndexConditions = 0;
    std::vector<Byte> Operators;
  };
  // Runs the planning steps in the order they depend on: the conditions are collected from the
  // cursor's filter and index, then reduced, then an index is picked. When the reduction proves
  // that no record can match, nothing is left to choose and the names stay empty.
  Choice Choose(std::vector<std::unique_ptr<TABSConditionNode>> Nodes, const char* CursorIndex = "") {
    auto filter = std::make_unique<TConjunction>();
    for (auto& n : Nodes) filter->Add(std::move(n));
    cursor->SetFilterExpression(std::move(filter));
    cursor->SetIndexName(CursorIndex);
    TABSScanSearchConditionArray a;
    Table().CollectScanConditions(cursor.get(), a, nullptr, nullptr);
    Choice c;
    Table().OptimizeScanConditions(a, c.NoRecords);
    if (c.NoRecords) return c;
    Integer first, second;
    Table().ChooseScanIndex(cursor.get(), a, first, second);
    auto name = [&](Integer i) -> AnsiString {
      // A negative position means that no condition was chosen.
      if (i < 0) return "";
      return Table().GetIndexManager().IndexDefByID(a.Item(i)->IndexID)->Name + ":" +
             std::to_string(a.Item(i)->Operator);
    };
    c.First = name(first);
    c.Second = name(second);
    // An entry without a node is a condition on an index; those with a node are the filter's own
    // conditions and aren't counted.
    for (Integer i = 0; i < a.GetCount(); ++i)
      if (a.Item(i)->Node == nullptr) {
        ++c.IndexConditions;
        c.Operators.push_back(a.Item(i)->Operator);
      }
    return c;
  }
  // A braced list can't be moved from, and the nodes are held by unique_ptr, so they are pushed
  // one by one.
  template <class... T>
  std::vector<std::unique_ptr<TABSConditionNode>> Nodes(T... n) {
    std::vector<std::unique_ptr<TABSConditionNode>> v;
    (v.push_back(std::move(n)), ...);
    return v;
  }
};

// B = 3 comes first and covers 20 rows, but A is unique, so A = 13 can match one row at most and
// needs no second index.
TEST_F(ScanChoiceFixture, UniqueEqualityWinsAtOnce) {
  Choice c = Choose(Nodes(Cond("B", scoEqual, 3), Cond("A", scoEqual, 13)));
  EXPECT_EQ(c.First, "UA:1");
  EXPECT_EQ(c.Second, "");
}

// IAuto isn't declared unique; that its column is auto-incremented is enough for an equality to
// win.
TEST_F(ScanChoiceFixture, AutoincEqualityWinsAtOnce) {
  EXPECT_EQ(Choose(Nodes(Cond("ID", scoEqual, 7))).First, "IAuto:1");
}

TEST_F(ScanChoiceFixture, OnlyConditionOnTheCursorsIndex) {
  // C appears only as the second column of IBC, and without a condition on B that index can't
  // narrow the search.
  EXPECT_EQ(Choose(Nodes(Cond("C", scoEqual, 1)), "").First, "") << "no index serves C";
  // A >= 0 covers all 200 rows. With the cursor on UA it's still taken, whereas the next test
  // gives the same condition without a cursor index and gets a full scan.
  Choice c = Choose(Nodes(Cond("A", scoGreaterOrEqual, 0)), "UA");
  EXPECT_EQ(c.First, "UA:5") << "taken however many rows it covers";
}

TEST_F(ScanChoiceFixture, SelectiveRangeBeatsAFullScan) {
  // The two bounds together leave 9 of the 200 rows, A = 11 to 19.
  Choice c = Choose(Nodes(Cond("A", scoGreater, 10), Cond("A", scoLess, 20)));
  EXPECT_EQ(c.First, "UA:3");
  EXPECT_EQ(c.Second, "UA:2") << "a lower and an upper bound go together";
  EXPECT_EQ(Choose(Nodes(Cond("A", scoGreaterOrEqual, 0))).First, "") << "all rows: the full scan is cheaper";
}

TEST_F(ScanChoiceFixture, EqualityOverTwoColumnsIsTheCheapest) {
  // The pair fits the rows 13, 43, 73 and so on up to 193, 7 in all, against 20 for B = 3 alone on
  // IB.
  Choice c = Choose(Nodes(Cond("B", scoEqual, 3), Cond("C", scoEqual, 1)));
  EXPECT_EQ(c.First, "IBC:1");
}

TEST_F(ScanChoiceFixture, ContradictionsAndImplications) {
  EXPECT_TRUE(Choose(Nodes(Cond("A", scoGreater, 5), Cond("A", scoLess, 3))).NoRecords);
  EXPECT_TRUE(Choose(Nodes(Cond("B", scoEqual, 5), Cond("B", scoEqual, 6))).NoRecords);
  // The bounds meet at 5, but one of them excludes it, so not even that value remains.
  EXPECT_TRUE(Choose(Nodes(Cond("B", scoGreaterOrEqual, 5), Cond("B", scoLess, 5))).NoRecords);
  Choice c = Choose(Nodes(Cond("B", scoEqual, 7), Cond("B", scoLessOrEqual, 7)));
  EXPECT_FALSE(c.NoRecords);
  // On IB only "= 7" remains; IBC keeps its own "=" from the first node.
  std::map<Byte, int> ops;
  for (Byte op : c.Operators) ++ops[op];
  EXPECT_EQ(ops[scoLessOrEqual], 0);
  // A > 8 implies A > 5, so just A > 8 and A < 12 remain on UA.
  Choice tighter = Choose(Nodes(Cond("A", scoGreater, 5), Cond("A", scoGreater, 8), Cond("A", scoLess, 12)));
  EXPECT_EQ(tighter.IndexConditions, 2) << "the looser lower bound went";
}

TEST_F(ScanChoiceFixture, RangeWithStartAboveEndFindsNothingAtOnce) {
  cursor->SetIndexName("UA");
  std::vector<Byte> lo(static_cast<size_t>(cursor->RecordBufferSize)), hi(lo.size());
  cursor->InitRecord(lo.data(), false);
  cursor->InitRecord(hi.data(), false);
  TABSVariant v;
  v.SetAsInteger(5);
  cursor->SetFieldValue(cursor->FieldDefs.IndexOf("A"), v, lo.data(), true);
  v.SetAsInteger(3);
  cursor->SetFieldValue(cursor->FieldDefs.IndexOf("A"), v, hi.data(), true);
  // Both bounds are exclusive and cover one key field. The start, 5, lies above the end, 3, so the
  // walk and the count must both come out empty.
  cursor->SetRange(lo.data(), hi.data(), true, true, 1, 1);
  cursor->SetToBegin();
  EXPECT_EQ(cursor->GetRecord(nullptr, grmNext), grEOF);
  EXPECT_EQ(cursor->GetRecordCount(), 0);
}

TEST_F(ScanChoiceFixture, FindKeyAndLocate) {
  cursor->SetIndexName("UA");
  cursor->InitKeyBuffer(cursor->KeyBuffer);
  TABSVariant v;
  v.SetAsInteger(42);
  cursor->SetFieldValue(cursor->FieldDefs.IndexOf("A"), v, cursor->KeyBuffer, true);
  cursor->KeyFieldCount = 1;
  ASSERT_TRUE(cursor->GotoKey(false));
  EXPECT_EQ(cursor->GetStr("L"), "42");
  v.SetAsInteger(4242);
  cursor->SetFieldValue(cursor->FieldDefs.IndexOf("A"), v, cursor->KeyBuffer, true);
  EXPECT_FALSE(cursor->GotoKey(false));
  EXPECT_EQ(cursor->GetStr("L"), "42") << "a failed search keeps the position and the record";

  TABSScanSearchConditionArray where;
  // The array gets plain pointers to the nodes, which therefore have to outlive it.
  auto node = Cond("C", scoEqual, 2);
  auto node2 = Cond("B", scoEqual, 5);
  where.AddNodeCondition(node.get());
  where.AddNodeCondition(node2.get());
  cursor->SetIndexName("");
  ASSERT_TRUE(Table().LocateRecord(cursor.get(), &where));
  // Rows 5, 35, 65 and so on match. Getting 5 shows that the search begins at the first record:
  // from row 42 onwards the first match would be 65.
  EXPECT_EQ(cursor->GetStr("L"), "5");
  EXPECT_EQ(CodeOf([&] { Table().LocateRecord(cursor.get(), nullptr); }), 10272);
  cursor->SetIndexName("");
  TABSScanSearchCondition key;
  key.Operator = scoEqual;
  EXPECT_EQ(CodeOf([&] { Table().FindKey(cursor.get(), scoEqual); }), 20258);
}

// --- Every walk returns what a brute-force filter returns -------------------

struct Row {
  TABSRecordID ID;
  bool NNull;
  Integer N;
  Integer U;
  AnsiString S;
};

// Runs with the B-tree record index (0) and with the sorted-array index (1),
// which serves as the reference.
class ScanProperty : public TableFixture, public ::testing::WithParamInterface<int> {
 protected:
  TABSBaseIndexManager::TIndexFactory FSaved;
  void SetUp() override {
    // The factory is shared by the whole process. It has to be replaced before a table builds its
    // indexes, and it's put back only after the base fixture is torn down; left in place, it would
    // change the index kind for later tests.
    FSaved = TABSBaseIndexManager::DefaultIndexFactory();
    if (GetParam() == 1)
      TABSBaseIndexManager::DefaultIndexFactory() = [](TABSBaseIndexManager* M) -> std::unique_ptr<TABSIndex> {
        return std::make_unique<TABSSortedRecordIndex>(M);
      };
    TableFixture::SetUp();
  }
  void TearDown() override {
    TableFixture::TearDown();
    TABSBaseIndexManager::DefaultIndexFactory() = FSaved;
  }
  // The fixed seed makes a failing trial repeatable by its number. Both index kinds start from the
  // same sequence and so meet the same rows and conditions.
  std::mt19937 rng{20260};
  const std::vector<const char*> words{"ant", "Bee", "cat", "dog", "Eel"};

  // The indexes cover the cases that order keys differently: ascending with NULLs, mixed
  // directions over two columns, unique, case-insensitive and wide. The rows start with U = 0 to
  // 79.
  void Build() {
    TABSFieldDefs f;
    AddField(f, "L", aftString, 8);
    AddField(f, "N", aftInteger);
    AddField(f, "U", aftInteger);
    AddField(f, "S", aftString, 8);
    AddField(f, "W", aftString, 300);
    TABSIndexDefs idx;
    AddIndex(idx, "IN", {{"N", false, false}});
    AddIndex(idx, "IW", {{"W", false, false}});
    AddIndex(idx, "INS", {{"N", true, false}, {"S", false, false}});
    AddIndex(idx, "IU", {{"U", false, false}}, true);
    AddIndex(idx, "IS", {{"S", false, true}});
    cursor->Create(f, idx, TABSConstraintDefs());
    for (Integer i = 0; i < 80; ++i) Insert(i);
  }
  void Insert(Integer U) {
    cursor->Append([&](TTestCursor& t) {
      t.SetStr("L", std::to_string(U).c_str());
      // About one row in six keeps N NULL; the others share ten values, so IN holds many equal
      // keys.
      if (rng() % 6 != 0) t.SetInt("N", static_cast<Integer>(rng() % 10));
      t.SetInt("U", U);
      const char* word = words[rng() % words.size()];
      t.SetStr("S", word);
      // Wide keys: a dozen entries fill an index page, so the trees split.
      t.SetStr("W", (std::string(250, 'w') + word + std::to_string(U % 7)).c_str());
    });
  }
  // Reads the rows straight from the record manager, past the cursor's filter, range and index, so
  // the expected results don't depend on the code under test. The navigation state carries the
  // position from one call to the next.
  std::vector<Row> AllRows() {
    std::vector<Row> rows;
    TABSNavigationState st;
    std::vector<Byte> buf(static_cast<size_t>(cursor->RecordBufferSize));
    Byte* saved = cursor->CurrentRecord;
    // The cursor's field getters read from CurrentRecord, so it's pointed at the local buffer for
    // the loop. It must be restored before returning, as that buffer is freed here.
    cursor->CurrentRecord = buf.data();
    while (Table().GetRecordManager().GetRecord(st, buf.data()) == grOK) {
      Row r;
      r.ID = st.RecordID;
      r.NNull = cursor->IsNull("N");
      r.N = r.NNull ? 0 : cursor->GetInt("N");
      r.U = cursor->GetInt("U");
      r.S = cursor->GetStr("S");
      rows.push_back(r);
    }
    cursor->CurrentRecord = saved;
    return rows;
  }
};

// Each trial sets a random index, filter and range, works out the expected rows by hand and
// compares them with what the cursor gives by scan, by bitmap, by record number and by rereading
// single records.
TEST_P(ScanProperty, WalksEqualABruteForceFilter) {
  Build();
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    // Change the table now and then, so that bitmaps and positions go stale.
    if (trial % 10 == 5) {
      // The change is made before the range, index and filter are replaced, so it falls on the
      // restrictions and the bitmap the previous trial left.
      cursor->SetToBegin();
      cursor->SetRecNo(static_cast<Int64>(rng() % 40) + 1);
      if (rng() % 2 == 0) {
        cursor->DeleteRecord();
      } else {
        cursor->SetInt("N", static_cast<Integer>(rng() % 10));
        Table().UpdateRecord(cursor.get());
      }
      // Labels from 1005 to 1295 can't clash with the first 80, which the unique index on U
      // requires.
      Insert(1000 + trial);
    }
    const char* indexes[] = {"", "IN", "INS", "IU", "IS", "IW"};
    const char* index = indexes[rng() % 6];
    cursor->CancelRange();
    cursor->SetIndexName(index);

    // Up to two conditions on N and U, maybe one "=" on S.
    struct Term {
      char Field;
      Byte Op;
      Integer V;
      const char* S;
    };
    std::vector<Term> terms;
    auto filter = std::make_unique<TConjunction>();
    const int count = static_cast<int>(rng() % 3);
    for (int k = 0; k < count; ++k) {
      Term t{"NUS"[rng() % 3], static_cast<Byte>(rng() % 5 + 1), 0, nullptr};
      // The comparison with S is by exact text below. No two of the words differ by case alone, so
      // the case-insensitive index IS can't bring in extra matches.
      if (t.Field == 'S') {
        t.Op = scoEqual;
        t.S = words[rng() % words.size()];
        filter->Add(CondS("S", t.Op, t.S));
      } else {
        // The limits go slightly beyond the data: N holds 0 to 9 but is compared with up to 10,
        // and U with up to 89, so some conditions match nothing or everything.
        t.V = static_cast<Integer>(t.Field == 'N' ? rng() % 11 : rng() % 90);
        filter->Add(Cond(t.Field == 'N' ? "N" : "U", t.Op, t.V));
      }
      terms.push_back(t);
    }
    cursor->SetFilterExpression(count > 0 ? std::move(filter) : nullptr);

    // A range on the cursor's own one-column index.
    bool ranged = false;
    Integer lo = 0, hi = 0;
    bool loEx = false, hiEx = false, hasLo = false, hasHi = false;
    const bool rangeable = std::string(index) == "IN" || std::string(index) == "IU";
    if (rangeable && rng() % 2 == 0) {
      ranged = true;
      // The end is never below the start: for IN it is 0 to 4 above it. When both are equal and
      // one is exclusive, the range is empty.
      const Integer span = std::string(index) == "IN" ? 11 : 90;
      lo = static_cast<Integer>(rng() % span);
      hi = lo + static_cast<Integer>(rng() % (span / 2));
      loEx = rng() % 2;
      hiEx = rng() % 2;
      hasLo = rng() % 4 != 0;
      hasHi = rng() % 4 != 0;
      std::vector<Byte> a(static_cast<size_t>(cursor->RecordBufferSize)), b(a.size());
      cursor->InitRecord(a.data(), false);
      cursor->InitRecord(b.data(), false);
      const Integer field = cursor->FieldDefs.IndexOf(std::string(index) == "IN" ? "N" : "U");
      TABSVariant v;
      v.SetAsInteger(lo);
      cursor->SetFieldValue(field, v, a.data(), true);
      v.SetAsInteger(hi);
      cursor->SetFieldValue(field, v, b.data(), true);
      cursor->SetRange(hasLo ? a.data() : nullptr, hasHi ? b.data() : nullptr, loEx, hiEx, 1, 1);
      // With neither end given there is no range at all, and the brute force must not apply one.
      ranged = hasLo || hasHi;
    }

    // The brute force, in the cursor's order.
    std::vector<Row> expected;
    for (const Row& r : AllRows()) {
      bool pass = true;
      for (const Term& t : terms) {
        if (t.Field == 'S') {
          pass = pass && r.S == t.S;
          continue;
        }
        if (t.Field == 'N' && r.NNull) {
          pass = false;
          continue;
        }
        const Integer x = t.Field == 'N' ? r.N : r.U;
        switch (t.Op) {
          case scoEqual: pass = pass && x == t.V; break;
          case scoLess: pass = pass && x < t.V; break;
          case scoGreater: pass = pass && x > t.V; break;
          case scoLessOrEqual: pass = pass && x <= t.V; break;
          default: pass = pass && x >= t.V; break;
        }
      }
      if (ranged) {
        const bool isN = std::string(index) == "IN";
        const bool null = isN && r.NNull;  // NULL sorts before every value
        const Integer x = isN ? r.N : r.U;
        // A range follows key order, unlike a filter. With only an upper end of 4, rows with N
        // NULL are inside the range, while the filter N <= 4 would drop them; a lower end shuts
        // them out.
        if (hasLo) pass = pass && !null && (loEx ? x > lo : x >= lo);
        if (hasHi) pass = pass && (null || (hiEx ? x < hi : x <= hi));
      }
      if (pass) expected.push_back(r);
    }
    // Without an index the rows stay in the stored order in which they were read. With one, they
    // are sorted by comparing whole records, which is why each expected row is read again into the
    // map.
    if (*index != 0) {
      TABSRecordKeyComparer key(*Table().GetIndexManager().IndexDefs.GetIndexDefByName(index),
                                Table().GetFieldManager().FieldDefs);
      std::map<std::pair<Integer, Word>, std::vector<Byte>> records;
      std::vector<Byte> buf(static_cast<size_t>(cursor->RecordBufferSize));
      for (const Row& r : expected) {
        Table().ReadRecord(r.ID, buf.data());
        records[{r.ID.PageNo, r.ID.SlotNo}] = buf;
      }
      std::stable_sort(expected.begin(), expected.end(), [&](const Row& a, const Row& b) {
        Integer c = key.Compare(records[{a.ID.PageNo, a.ID.SlotNo}].data(), records[{b.ID.PageNo, b.ID.SlotNo}].data());
        // Equal keys fall back to ascending record ID, whatever the column's direction, as the
        // index itself orders them.
        return c != 0 ? c < 0 : CompareRecordIDs(a.ID, b.ID) < 0;
      });
    }
    std::vector<AnsiString> labels;
    // Insert writes U as text into L and updates change only N, so U gives the label the walk will
    // return.
    for (const Row& r : expected) labels.push_back(std::to_string(r.U));
    std::string what = std::string("index ") + index;
    for (const Term& t : terms)
      what += std::string(" ") + t.Field + std::to_string(t.Op) + (t.S ? t.S : std::to_string(t.V));
    if (ranged)
      what += " range " + (hasLo ? std::to_string(lo) + (loEx ? "(ex)" : "") : "-") + ".." +
              (hasHi ? std::to_string(hi) + (hiEx ? "(ex)" : "") : "-");
    SCOPED_TRACE(what);

    // Walk by scans first (no bitmap yet), then count (builds it), then
    // walk again (through the bitmap).
    ASSERT_EQ(Walk(true), labels);
    std::vector<AnsiString> back(labels.rbegin(), labels.rend());
    ASSERT_EQ(Walk(false), back);
    ASSERT_EQ(cursor->GetRecordCount(), static_cast<Int64>(labels.size()));
    ASSERT_EQ(Walk(true), labels);
    // Goes to random record numbers and back: number k has to land on the k-th expected row, and
    // the cursor has to report k again.
    for (int probe = 0; probe < 3 && !labels.empty(); ++probe) {
      const Int64 k = static_cast<Int64>(rng() % labels.size()) + 1;
      cursor->SetRecNo(k);
      ASSERT_EQ(cursor->GetStr("L"), labels[static_cast<size_t>(k - 1)]);
      ASSERT_EQ(cursor->GetRecNo(), k);
    }
    // The current record is read again as the cursor's restrictions judge
    // it: a record they reject is an error, one they keep is read.
    if (cursor->IsRestricted()) {
      const std::vector<Row> all = AllRows();
      for (int probe = 0; probe < 4 && !all.empty(); ++probe) {
        const Row& r = all[rng() % all.size()];
        const bool kept = std::any_of(expected.begin(), expected.end(), [&](const Row& e) {
          return e.ID.PageNo == r.ID.PageNo && e.ID.SlotNo == r.ID.SlotNo;
        });
        // Places the cursor on an arbitrary record by hand, including ones its restrictions
        // reject. Bof and Eof are cleared because the earlier moves may have left the cursor at an
        // end.
        cursor->CurrentRecordID = r.ID;
        cursor->Bof = cursor->Eof = 0;
        ASSERT_EQ(Table().GetRecord(cursor.get(), grmCurrent), kept ? grOK : grError) << "U " << r.U;
        if (kept) {
          ASSERT_EQ(cursor->GetInt("U"), r.U);
        }
      }
    }
  }
  // The cast holds only for the run with B-tree indexes; the other run's indexes are of another
  // class. Checking at the end covers the trees after all the inserts, updates and deletions.
  if (GetParam() == 0)
    for (const char* name : {"IN", "INS", "IU", "IS", "IW"})
      static_cast<TABSBTreeRecordIndex&>(Table().GetIndexManager().GetIndex(IndexID(name))).CheckIntegrity(0);
}

INSTANTIATE_TEST_SUITE_P(Indexes, ScanProperty, ::testing::Values(0, 1));

}  // namespace

namespace {

// Without an index a bitmap marks record slots; with one, it marks positions in the index. N >= 3
// is held by slots 2 and 3, but in descending order of N the same records stand at positions 0 and
// 1.
TEST_F(TableFixture, BitmapsKeepIndexPositionsOrRecordNumbers) {
  TABSFieldDefs f;
  AddField(f, "L", aftString, 4);
  AddField(f, "N", aftInteger);
  TABSIndexDefs idx;
  AddIndex(idx, "DescN", {{"N", true, false}});
  cursor->Create(f, idx, TABSConstraintDefs());
  for (Integer n : {1, 2, 3, 4})
    cursor->Append([&](TTestCursor& t) {
      t.SetStr("L", std::to_string(n).c_str());
      t.SetInt("N", n);
    });
  auto filter = std::make_unique<TConjunction>();
  filter->Add(Cond("N", scoGreaterOrEqual, 3));
  cursor->SetFilterExpression(std::move(filter));
  EXPECT_EQ(cursor->GetRecordCount(), 2);
  // The pointer is taken once and used again after the index changes, so the cursor has to refill
  // this bitmap and not replace it.
  auto* bitmap = static_cast<TABSRecordBitmap*>(cursor->RecordBitmap.get());
  EXPECT_FALSE(bitmap->IsByIndex());
  EXPECT_TRUE(bitmap->IsIncluded(2) && bitmap->IsIncluded(3)) << "slots of N = 3 and 4";
  cursor->SetIndexName("DescN");
  EXPECT_EQ(cursor->GetRecordCount(), 2);
  EXPECT_TRUE(bitmap->IsByIndex());
  EXPECT_TRUE(bitmap->IsIncluded(0) && bitmap->IsIncluded(1)) << "the first two positions of the index";
  EXPECT_FALSE(bitmap->IsIncluded(2));
  EXPECT_EQ(CodeOf([] { TABSRecordBitmap none(nullptr); }), 10425);
}

TEST_F(TableFixture, DeletingAnIndexClosesItAndDropsItsConstraint) {
  TABSFieldDefs f;
  AddField(f, "N", aftInteger);
  TABSIndexDefs idx;
  AddIndex(idx, "U", {{"N", false, false}}, true);
  TABSConstraintDefs cons;
  CreateConstraintFromIndexDef(*idx.GetItem(0), cons);
  cursor->Create(f, idx, cons);
  cursor->Append([](TTestCursor& t) { t.SetInt("N", 1); });
  const Integer id = IndexID("U");
  // Getting the index opens it, so that the deletion below has an open index to close.
  Table().GetIndexManager().GetIndex(id);
  EXPECT_TRUE(Table().GetIndexManager().IsIndexOpen(id));
  EXPECT_EQ(Table().GetConstraintManager().ConstraintDefs.GetCount(), 1);
  cursor->DeleteIndex("U");
  EXPECT_FALSE(Table().GetIndexManager().IsIndexOpen(id));
  EXPECT_EQ(Table().GetIndexManager().IndexDefs.GetCount(), 0);
  EXPECT_EQ(Table().GetConstraintManager().ConstraintDefs.GetCount(), 0);
  // N = 1 is already stored, so this append succeeds only if the unique index and its constraint
  // are both gone.
  EXPECT_EQ(CodeOf([&] { cursor->Append([](TTestCursor& t) { t.SetInt("N", 1); }); }), 0);
  // A new unique index on existing data brings its constraint back.
  TABSIndexDef d;
  d.Name = "U2";
  d.Unique = true;
  d.SetColumnCount(1);
  d.GetColumn(0).FieldName = "N";
  cursor->AddIndex(d);
  EXPECT_EQ(Table().GetConstraintManager().ConstraintDefs.GetCount(), 1);
  EXPECT_EQ(CodeOf([&] { Table().GetIndexManager().GetIndex(12345); }), 20018);
}

}  // namespace
