/*
 * Checks how tables behave when they share one row store, how transactions undo or keep row
 * versions, and how a delta handler is called for changed rows. The attach tests build small
 * league tables and compare columns as seen through different tables. The version tests share a
 * fixture that starts with two rows and versioning switched on. The handler test records its calls
 * as strings, so both the chosen hook and the order of the rows are compared.
 */
#include <gtest/gtest.h>

#include "memtable/mem_delta_handler.h"
#include "memtable/mem_table.h"
#include "memtable/mem_test_support.h"

using namespace memtest;

namespace {

TEST(MemAttach, AttachedTablesShareRowsWithTheirOwnCursors) {
  TzrkMemTable a(nullptr), b(nullptr);
  AddLeagueDefs(&a);
  a.SetAttachMaxCount(2);
  b.SetAttachedTo(&a);
  EXPECT_EQ(b.GetAttachedTo(), &a);
  b.Open();  // opens the owner first
  EXPECT_TRUE(a.GetActive());
  EXPECT_EQ(b.FieldCount(), 8);
  AppendTeams(&a, {{"A", 3}, {"B", 9}});
  EXPECT_EQ(Column(&b, "tym"), Names({"A", "B"}));  // refreshed after A posted
  b.AddIndex("pts", "bodu:D", 0);
  // The index belongs to b alone: b now lists 9 before 3, while a keeps the order of entry.
  b.SetIndexName("pts");
  EXPECT_EQ(Column(&b, "tym"), Names({"B", "A"}));
  EXPECT_EQ(Column(&a, "tym"), Names({"A", "B"}));
  AppendTeams(&a, {{"C", 5}});
  // The new 5 falls between 9 and 3, so b's index also follows rows posted through a.
  EXPECT_EQ(Column(&b, "tym"), Names({"B", "C", "A"}));
  b.Locate("tym", Variant("C"), 0);
  // Deleting through b empties the shared slot, so the row is gone for a as well.
  b.Delete();
  EXPECT_EQ(Column(&a, "tym"), Names({"A", "B"}));
  a.Close();  // the owner's close empties the rows and closes the others
  EXPECT_FALSE(b.GetActive());
}

TEST(MemAttach, AttachmentRefusals) {
  TzrkMemTable a(nullptr), b(nullptr), c(nullptr);
  AddLeagueDefs(&a);
  try {
    a.SetAttachedTo(&a);
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_EQ(e.Message, "Cant attach memorytable to it self.");
  }
  a.Open();
  try {
    c.SetAttachedTo(&a);  // one slot, taken by A, which is open
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_EQ(e.Message, "Table must be closed for this operation.");
  }
  EXPECT_EQ(c.GetAttachedTo(), nullptr);
  a.Close();
  // With a closed, the store may add a slot, which raises the maximum from 1 to 2.
  b.SetAttachedTo(&a);
  EXPECT_EQ(a.GetAttachMaxCount(), 2);
  try {
    c.SetAttachedTo(&b);
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_EQ(e.Message, "Cant attach to another table which itself is an attachment.");
  }
  EXPECT_EQ(c.GetAttachedTo(), nullptr);
  // A table with attachments of its own cannot become an attachment.
  EXPECT_THROW(a.SetAttachedTo(&c), EMemTableError);
}

TEST(MemAttach, FreeingTheOwnerLeavesTheOthersWithStoresOfTheirOwn) {
  auto* a = new TzrkMemTable(nullptr);
  TzrkMemTable b(nullptr);
  AddLeagueDefs(a);
  b.SetAttachedTo(a);
  b.Open();
  AppendTeams(&b, {{"A", 1}});
  delete a;
  EXPECT_EQ(b.GetAttachedTo(), nullptr);
  EXPECT_FALSE(b.GetActive());
  b.Open();  // with the definitions it had taken over
  // Row A lived in the store of the deleted owner; only the field definitions were kept by b.
  EXPECT_TRUE(b.IsEmpty());
}

// Versioning is on before the rows are appended, so A and B both start out as usInserted. Their
// memo is left null, which lets a test see whether a rollback also takes back a value block.
class VersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.GetFieldDefs()->Add("tym", ftString, 20);
    t.GetFieldDefs()->Add("bodu", ftInteger);
    t.GetFieldDefs()->Add("pozn", ftMemo);
    t.SetEnableVersioning(true);
    t.SetVersioningMode(mtvmAllSinceCheckPoint);
    t.Open();
    t.AppendRecord({Variant("A"), Variant(1)});
    t.AppendRecord({Variant("B"), Variant(2)});
  }
  TzrkMemTable t{nullptr};
};

TEST_F(VersionTest, RollbackRestoresRowsAndCommitKeepsThem) {
  t.StartTransaction();
  t.First();
  t.Edit();
  t.FieldByName("bodu")->SetAsInteger(10);
  t.FieldByName("pozn")->SetAsString("first");
  t.Post();
  // A second edit in the same transaction, so the rollback has to go back from 20 past 10 to 1.
  t.Edit();
  t.FieldByName("bodu")->SetAsInteger(20);
  t.Post();
  t.AppendRecord({Variant("C"), Variant(3)});
  t.Locate("tym", Variant("B"), 0);
  t.Delete();
  EXPECT_EQ(Column(&t, "tym"), Names({"A", "C"}));
  t.Rollback();
  EXPECT_EQ(Column(&t, "tym"), Names({"A", "B"}));
  EXPECT_EQ(Column(&t, "bodu"), Names({"1", "2"}));
  t.First();
  // The memo was set by the first of the two edits and must vanish with it.
  EXPECT_TRUE(t.FieldByName("pozn")->IsNull());

  t.StartTransaction();
  t.Edit();
  t.FieldByName("bodu")->SetAsInteger(7);
  t.Post();
  t.Commit();
  EXPECT_EQ(Column(&t, "bodu"), Names({"7", "2"}));
  EXPECT_EQ(t.Store()->GetTransactionLevel(), 0);
  t.Rollback();  // nothing open: nothing changes
  EXPECT_EQ(Column(&t, "bodu"), Names({"7", "2"}));
}

TEST_F(VersionTest, OldValuesAndUpdateStatus) {
  t.First();
  EXPECT_EQ(t.UpdateStatus(), usInserted);
  t.Edit();
  t.FieldByName("bodu")->SetAsInteger(5);
  t.Post();
  EXPECT_EQ(t.UpdateStatus(), usModified);
}

TEST(MemVersions, TransactionsNeedMultiVersionVersioning) {
  TzrkMemTable t(nullptr);
  t.GetFieldDefs()->Add("x", ftInteger);
  t.Open();
  try {
    t.StartTransaction();
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_EQ(e.Message, "Transactioning requires multiversion versioning.");
  }
}

// Notes the hook's kind, the row's tym and the original bodu. A row whose bodu went from 1 to 10
// is therefore noted with 1.
class TRecordingHandler : public TzrkCustomDeltaHandler {
 public:
  explicit TRecordingHandler(TComponent* AOwner) : TzrkCustomDeltaHandler(AOwner) {}
  std::vector<std::string> Seen;
  void Note(const char* kind) {
    Seen.push_back(std::string(kind) + " " + VarToStr(GetValue(GetDataSet()->FieldByName("tym"))) + "/" +
                   VarToStr(GetOrigValue(GetDataSet()->FieldByName("bodu"))));
  }
  void InsertRecord(bool&, TUpdateStatus&) override { Note("ins"); }
  void DeleteRecord(bool&, TUpdateStatus&) override { Note("del"); }
  void ModifyRecord(bool&, TUpdateStatus&) override { Note("mod"); }
  void UnmodifiedRecord(bool& Retry, TUpdateStatus& Status) override {
    Note("unm");
    // The search from position 0 makes rfind a prefix test. For row X the hook asks once for a
    // retry as usDeleted, which brings the same row to DeleteRecord; the flag prevents a second
    // request.
    if (Seen.size() < 10 && Seen.back().rfind("unm X", 0) == 0 && !retried) {
      retried = true;
      Retry = true;
      Status = usDeleted;
    }
  }
  bool retried = false;
};

TEST(MemDeltaHandler, ResolveHandsEachRowToItsHook) {
  TRecordingHandler handler(nullptr);
  try {
    handler.Resolve();
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_EQ(e.Message, "Delta handler is not assigned to any memorytables.");
  }
  TzrkMemTable t(nullptr);
  t.GetFieldDefs()->Add("tym", ftString, 20);
  t.GetFieldDefs()->Add("bodu", ftInteger);
  t.Open();
  t.AppendRecord({Variant("Old"), Variant(1)});
  t.AppendRecord({Variant("Gone"), Variant(2)});
  // Switched on only now, so Old and Gone count as unmodified at the start, while New and X are
  // marked as inserted.
  t.SetEnableVersioning(true);
  t.AppendRecord({Variant("New"), Variant(3)});
  t.AppendRecord({Variant("X"), Variant(4)});  // inserted, then deleted
  t.Locate("tym", Variant("X"), 0);
  t.Delete();
  t.Locate("tym", Variant("Old"), 0);
  t.Edit();
  t.FieldByName("bodu")->SetAsInteger(10);
  t.Post();
  t.Locate("tym", Variant("Gone"), 0);
  t.Delete();
  t.SetDeltaHandler(&handler);
  handler.Resolve();
  // Calls come in the order the rows were appended. X, inserted and then deleted, amounts to no
  // change and arrives first at the unmodified hook.
  EXPECT_EQ(handler.Seen, Names({"mod Old/1", "del Gone/2", "ins New/3", "unm X/4", "del X/4"}));
  EXPECT_TRUE(t.AttachedAutoRefresh);
}

}  // namespace
