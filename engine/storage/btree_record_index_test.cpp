/*
 * Drives the B-tree index through a table held in memory: a cursor appends, reads and deletes
 * rows, and the index is fetched from the table's index manager for what is asked of it directly,
 * such as record numbers and integrity. Walks and steps follow the index last given to
 * SetIndexName, so each test selects one before it moves. Failures are compared by error code,
 * with 0 standing for a call that raised nothing. Padded string keys keep few entries on a page,
 * so a few dozen rows already spread over several pages.
 */
#include "engine/storage/btree_record_index.h"

#include <gtest/gtest.h>

#include "engine/storage/constraint_manager.h"
#include "engine/storage/memory/memory_table_data.h"
#include "engine/storage/storage_test_support.h"

using namespace storage_test;

namespace {

struct BTreeIndexFixture : TMemoryTableFixture {
  TABSBTreeRecordIndex& Index(const char* Name) {
    auto& im = Table().GetIndexManager();
    // The name must belong to an existing index, since the definition found is used without a null
    // test, and the cast is unchecked, so that index must be a B-tree.
    return static_cast<TABSBTreeRecordIndex&>(im.GetIndex(im.IndexDefs.GetIndexDefByName(Name)->ObjectID));
  }
  // N and a long Pad indexed by ByPad, four entries to an index page; Rows
  // rows of N = 0, 1, ... with Pad ascending with N.
  void CreatePadded(bool Descending, Integer Rows) {
    TABSFieldDefs f;
    AddField(f, "N", aftInteger);
    AddField(f, "Pad", aftString, 900);
    TABSIndexDefs idx;
    AddIndex(idx, "ByPad", {{"Pad", Descending, false}});
    cursor->Create(f, idx, TABSConstraintDefs());
    AppendPadded(Rows);
  }
  // Numbering starts at 0 on each call, so a second call on a filled table would repeat the same N
  // and Pad values.
  void AppendPadded(Integer Rows) {
    for (Integer n = 0; n < Rows; ++n)
      cursor->Append([&](TTestCursor& t) {
        t.SetInt("N", n);
        // Adding 100 gives every number three digits, so string order equals numeric order: 0
        // gives pad100 and 39 gives pad139. This holds up to n = 899; pad1000 would sort before
        // pad101.
        t.SetStr("Pad", ("pad" + std::to_string(100 + n)).c_str());
      });
  }
  std::vector<AnsiString> Walk(const char* Field, bool Forward = true) {
    std::vector<AnsiString> out;
    if (Forward) cursor->SetToBegin(); else cursor->SetToEnd();
    while (cursor->GetRecord(nullptr, Forward ? grmNext : grmPrior) == grOK) out.push_back(cursor->GetStr(Field));
    return out;
  }
};

TEST_F(BTreeIndexFixture, KeysTooLongForAPageUsePrefixesAndStillOrderByTheWholeValue) {
  TABSFieldDefs f;
  AddField(f, "S", aftString, 3000);
  TABSIndexDefs idx;
  AddIndex(idx, "I", {{"S", false, false}}, true);
  TABSConstraintDefs cons;
  CreateConstraintFromIndexDef(*idx.GetItem(0), cons);
  cursor->Create(f, idx, cons);
  EXPECT_TRUE(Index("I").GetKeyRef().HasPrefixColumns());
  const AnsiString prefix(100, 'p');
  // The values differ only in their last character and arrive out of order, so the sorted walk
  // below cannot come from insertion order.
  for (const char* tail : {"c", "a", "d", "b"})
    cursor->Append([&](TTestCursor& t) { t.SetStr("S", (prefix + tail).c_str()); });
  std::vector<AnsiString> expected;
  for (const char* tail : {"a", "b", "c", "d"}) expected.push_back(prefix + tail);
  cursor->SetIndexName("I");
  EXPECT_EQ(Walk("S"), expected);
  // Equal prefixes are no duplicates; an equal whole value is.
  EXPECT_EQ(CodeOf([&] { cursor->Append([&](TTestCursor& t) { t.SetStr("S", (prefix + "e").c_str()); }); }), 0);
  EXPECT_EQ(CodeOf([&] { cursor->Append([&](TTestCursor& t) { t.SetStr("S", (prefix + "b").c_str()); }); }), 30320);
  Index("I").CheckIntegrity(0);
}

TEST_F(BTreeIndexFixture, RecordNumbersAndTheirLimits) {
  CreatePadded(true, 0);
  TABSBTreeRecordIndex& index = Index("ByPad");
  // An empty index has its own code, 20074; a number past the end of a filled one gives 20075, as
  // checked below.
  EXPECT_EQ(CodeOf([&] { index.GetRecordIDByRecordNo(0, 1); }), 20074);
  AppendPadded(40);
  index.CheckIntegrity(0);
  EXPECT_EQ(index.GetEntryCount(0), 40);
  cursor->SetIndexName("ByPad");
  for (Integer k : {1, 2, 17, 40}) {
    cursor->SetRecNo(k);
    // N runs from 0 to 39 and the order is descending, so record 1 holds 39, record 17 holds 23
    // and record 40 holds 0.
    EXPECT_EQ(cursor->GetInt("N"), 40 - k) << "descending order";
    EXPECT_EQ(cursor->GetRecNo(), k);
  }
  EXPECT_EQ(CodeOf([&] { index.GetRecordIDByRecordNo(0, 41); }), 20075);

  // Stepping on from a record deleted under the cursor goes to its
  // neighbour.
  cursor->SetRecNo(10);
  const Integer n = cursor->GetInt("N");
  TTestCursor other(db, session, "T");
  other.OpenTable();
  other.SetIndexName("ByPad");
  other.SetRecNo(10);
  other.DeleteRecord();
  ASSERT_EQ(cursor->GetRecord(nullptr, grmNext), grOK);
  EXPECT_EQ(cursor->GetInt("N"), n - 1);
  ASSERT_EQ(cursor->GetRecord(nullptr, grmPrior), grOK);
  // Record 10 held n = 30, which is now gone, so going back from 29 lands on 31.
  EXPECT_EQ(cursor->GetInt("N"), n + 1);
  index.CheckIntegrity(0);
}

// The cursor's remembered position is stamped with the table's change
// counter, but a rollback brings the counter back and the next change
// repeats a value: a stamp that matches proves nothing about the tree.
TEST_F(BTreeIndexFixture, RememberedPositionOfAnotherTreeStateIsFoundAgain) {
  CreatePadded(false, 20);
  cursor->SetIndexName("ByPad");
  for (Integer removed : {0, 1, 2, 3}) {
    SCOPED_TRACE(removed);
    // Standing on 7 with its position remembered; then entries before it
    // go (the first page empties) while the stamp claims no change.
    cursor->SetToBegin();
    Integer at = -1;
    while (at < 7 && cursor->GetRecord(nullptr, grmNext) == grOK) at = cursor->GetInt("N");
    ASSERT_EQ(at, 7);
    TTestCursor other(db, session, "T");
    other.OpenTable();
    other.SetIndexName("ByPad");
    other.SetToBegin();
    ASSERT_EQ(other.GetRecord(nullptr, grmNext), grOK);
    // Earlier rounds deleted the lower rows, so the first one left is the round's own number.
    ASSERT_EQ(other.GetInt("N"), removed);
    other.DeleteRecord();
    // Overwrites the stamp with the present counter, so the remembered position looks current
    // although the deletion has moved the entries before it.
    cursor->IndexPositionCache.Entries[0][0] = Table().GetChangeCounter();
    ASSERT_EQ(cursor->GetRecord(nullptr, grmNext), grOK);
    EXPECT_EQ(cursor->GetInt("N"), 8) << "the one after 7, none skipped";
    cursor->IndexPositionCache.Entries[0][0] = Table().GetChangeCounter();
    ASSERT_EQ(cursor->GetRecord(nullptr, grmPrior), grOK);
    EXPECT_EQ(cursor->GetInt("N"), 7);
  }
}

TEST_F(BTreeIndexFixture, DropFreesThePagesAndEmptyKeepsTheRoot) {
  TABSFieldDefs f;
  AddField(f, "Pad", aftString, 900);
  TABSIndexDefs idx;
  AddIndex(idx, "I", {{"Pad", false, false}});
  cursor->Create(f, idx, TABSConstraintDefs());
  for (Integer n = 0; n < 30; ++n) cursor->Append([&](TTestCursor& t) { t.SetStr("Pad", std::to_string(n).c_str()); });
  TABSPageManager& pages = *Table().PageManager;
  EXPECT_GT(pages.PageCount, 3);
  cursor->EmptyTable();
  Table().Commit(0, false);
  EXPECT_EQ(pages.PageCount, 1) << "only the root is left";
  // A root page number of -1 would mean an index without storage; emptying must leave the tree
  // usable for the next append.
  EXPECT_NE(Table().GetIndexManager().IndexDefs.GetItem(0)->RootPageNo, -1);
  cursor->Append([&](TTestCursor& t) { t.SetStr("Pad", "again"); });
  cursor->SetIndexName("I");
  EXPECT_EQ(Walk("Pad"), (std::vector<AnsiString>{"again"}));
  cursor->SetIndexName("");
  cursor->DeleteIndex("I");
  // The row "again" is still in the table, so the pages counted here are the index's alone, and
  // dropping it frees the root as well.
  EXPECT_EQ(pages.PageCount, 0);
}

}  // namespace
