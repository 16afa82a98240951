/*
 * Tests how a dataset moves, edits, posts and reports what it does. The dataset under test records
 * its internal calls, events and notifications as text, and a table of cases compares that trace,
 * call for call. The other tests check rows, bookmarks, post errors and field events, and what
 * links and sources see. Setup steps run with recording off or have their trace thrown away, so a
 * comparison covers the step under test. OpenWith numbers the rows from 1, so an id tells which
 * row is current.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/db/dataset_test_support.h"

using namespace dbtest;
using Trace = std::vector<std::string>;

namespace {

// Holds one dataset for a test. SetUp leaves it closed with definitions alone, so a test can still
// alter them before OpenWith.
class DataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds = new TTraceDataSet(nullptr);
    ds->GetFieldDefs()->Add("id", ftInteger);
    ds->GetFieldDefs()->Add("name", ftString, 10);
  }
  // Tests that loop over cases also call this by hand. ds is not reset here, so SetUp has to
  // follow before ds is used again.
  void TearDown() override { delete ds; }
  // Opens with rows 1..n (names r1..rn) on the first row, trace cleared.
  void OpenWith(int n) {
    // Recording is off while the rows go in, and the trace is emptied at the end, so what a test
    // reads later is its own doing. With n = 0 the dataset is open and empty.
    ds->Recording = false;
    ds->Open();
    for (int i = 1; i <= n; ++i) ds->AppendRecord({Variant(i), Variant("r" + std::to_string(i))});
    ds->First();
    ds->Recording = true;
    ds->Trace.clear();
  }
  int Id() { return ds->FieldByName("id")->GetAsInteger(); }
  // Reads all ids and returns to the row it started from, with controls disabled so that links do
  // not follow the walk. A trace gathered before the call is lost, and recording is on afterwards.
  std::vector<int> Ids() {
    std::vector<int> out;
    ds->Recording = false;
    ds->DisableControls();
    const TBookmark b = ds->GetBookmark();
    for (ds->First(); !ds->Eof(); ds->Next()) out.push_back(Id());
    if (!b.empty()) ds->GotoBookmark(b);
    ds->EnableControls();
    ds->Trace.clear();
    ds->Recording = true;
    return out;
  }
  TTraceDataSet* ds = nullptr;
};

// One row of the call-order table. prepare may be null; act is the step whose trace must equal
// expected, in content and order.
struct TraceCase {
  const char* name;
  // -1 leaves the dataset closed, 0 opens it empty, n opens it on row 1 of n.
  int rows;
  std::function<void(TTraceDataSet*)> prepare;  // untraced
  std::function<void(TTraceDataSet*)> act;
  Trace expected;
};

// Next and Prior report deDataSetScroll to the links, while First, Last and a bookmark jump report
// deDataSetChange. Next on the last row still raises both scroll events although GetRecord returns
// grEOF. Insert into an empty dataset is flagged bfBOF, whereas Edit on an empty one turns into an
// append and is flagged bfEOF. Cancelling an append finds no current record, so it tries the next
// and then the prior one.
TEST_F(DataSetTest, OperationsMakeTheirCallsInOrder) {
  const std::vector<TraceCase> cases = {
      {"open empty", -1, nullptr, [](TTraceDataSet* d) { d->Open(); },
       {"SetActive(True)", "BeforeOpen", "OpenCursor", "InternalOpen", "InternalFirst", "GetRecord(gmNext)=grEOF",
        "DataEvent(deUpdateState) dsBrowse", "AfterOpen"}},
      {"close", 2, nullptr, [](TTraceDataSet* d) { d->Close(); },
       {"SetActive(False)", "BeforeClose", "DataEvent(deUpdateState) dsInactive", "CloseCursor", "InternalClose",
        "AfterClose"}},
      {"next", 3, nullptr, [](TTraceDataSet* d) { d->Next(); },
       {"DataEvent(deCheckBrowseMode)", "BeforeScroll", "GetRecord(gmNext)=grOK", "DataEvent(deDataSetScroll)",
        "AfterScroll"}},
      {"next at the end", 1, nullptr, [](TTraceDataSet* d) { d->Next(); },
       {"DataEvent(deCheckBrowseMode)", "BeforeScroll", "GetRecord(gmNext)=grEOF", "DataEvent(deDataSetScroll)",
        "AfterScroll"}},
      {"prior", 3, [](TTraceDataSet* d) { d->Last(); }, [](TTraceDataSet* d) { d->Prior(); },
       {"DataEvent(deCheckBrowseMode)", "BeforeScroll", "GetRecord(gmPrior)=grOK", "DataEvent(deDataSetScroll)",
        "AfterScroll"}},
      {"last", 3, nullptr, [](TTraceDataSet* d) { d->Last(); },
       {"DataEvent(deCheckBrowseMode)", "BeforeScroll", "InternalLast", "GetRecord(gmPrior)=grOK",
        "DataEvent(deDataSetChange)", "AfterScroll"}},
      {"first", 3, [](TTraceDataSet* d) { d->Last(); }, [](TTraceDataSet* d) { d->First(); },
       {"DataEvent(deCheckBrowseMode)", "BeforeScroll", "InternalFirst", "GetRecord(gmNext)=grOK",
        "DataEvent(deDataSetChange)", "AfterScroll"}},
      {"insert", 3, [](TTraceDataSet* d) { d->Next(); }, [](TTraceDataSet* d) { d->Insert(); },
       {"DataEvent(deCheckBrowseMode)", "BeforeInsert", "BeforeScroll", "InitRecord", "SetBookmarkFlag(bfInserted)",
        "InternalInsert", "DataEvent(deUpdateState) dsInsert", "OnNewRecord", "DataEvent(deDataSetChange)",
        "AfterInsert", "AfterScroll"}},
      {"insert into empty", 0, nullptr, [](TTraceDataSet* d) { d->Insert(); },
       {"DataEvent(deCheckBrowseMode)", "BeforeInsert", "BeforeScroll", "InitRecord", "SetBookmarkFlag(bfInserted)",
        "SetBookmarkFlag(bfBOF)", "InternalInsert", "DataEvent(deUpdateState) dsInsert", "OnNewRecord",
        "DataEvent(deDataSetChange)", "AfterInsert", "AfterScroll"}},
      {"append", 3, nullptr, [](TTraceDataSet* d) { d->Append(); },
       {"DataEvent(deCheckBrowseMode)", "BeforeInsert", "BeforeScroll", "InitRecord", "SetBookmarkFlag(bfInserted)",
        "SetBookmarkFlag(bfEOF)", "InternalInsert", "DataEvent(deUpdateState) dsInsert", "OnNewRecord",
        "DataEvent(deDataSetChange)", "AfterInsert", "AfterScroll"}},
      {"field write", 3, [](TTraceDataSet* d) { d->Edit(); },
       [](TTraceDataSet* d) { d->FieldByName("id")->SetAsInteger(7); }, {"DataEvent(deFieldChange)"}},
      {"edit", 3, nullptr, [](TTraceDataSet* d) { d->Edit(); },
       {"DataEvent(deCheckBrowseMode)", "BeforeEdit", "InternalEdit", "DataEvent(deUpdateState) dsEdit",
        "DataEvent(deRecordChange)", "AfterEdit"}},
      {"edit of an empty dataset appends", 0, nullptr, [](TTraceDataSet* d) { d->Edit(); },
       {"DataEvent(deCheckBrowseMode)", "BeforeInsert", "BeforeScroll", "InitRecord", "SetBookmarkFlag(bfInserted)",
        "SetBookmarkFlag(bfEOF)", "InternalInsert",
        "DataEvent(deUpdateState) dsInsert", "OnNewRecord", "DataEvent(deDataSetChange)", "AfterInsert",
        "AfterScroll"}},
      {"post of an edit", 3,
       [](TTraceDataSet* d) {
         d->Edit();
         d->FieldByName("id")->SetAsInteger(7);
       },
       [](TTraceDataSet* d) { d->Post(); },
       {"DataEvent(deUpdateRecord)", "DataEvent(deCheckBrowseMode)", "BeforePost", "InternalPost",
        "DataEvent(deUpdateState) dsBrowse", "GetRecord(gmCurrent)=grOK", "DataEvent(deDataSetChange)",
        "AfterPost"}},
      {"post of an insert", 3,
       [](TTraceDataSet* d) {
         // Insert places the new row ahead of row 2, so Post first sends the cursor back there
         // with InternalSetToRecord and InternalGotoBookmark, and then calls InternalPost. A
         // posted edit needs no such move.
         d->Next();
         d->Insert();
         d->FieldByName("id")->SetAsInteger(9);
       },
       [](TTraceDataSet* d) { d->Post(); },
       {"DataEvent(deUpdateRecord)", "DataEvent(deCheckBrowseMode)", "BeforePost", "InternalSetToRecord",
        "InternalGotoBookmark", "InternalPost", "DataEvent(deUpdateState) dsBrowse", "GetRecord(gmCurrent)=grOK",
        "DataEvent(deDataSetChange)", "AfterPost"}},
      {"cancel of an edit", 3, [](TTraceDataSet* d) { d->Edit(); }, [](TTraceDataSet* d) { d->Cancel(); },
       {"DataEvent(deCheckBrowseMode)", "BeforeCancel", "InternalCancel", "DataEvent(deUpdateState) dsBrowse",
        "GetRecord(gmCurrent)=grOK", "DataEvent(deDataSetChange)", "AfterCancel"}},
      {"cancel of an append", 2, [](TTraceDataSet* d) { d->Append(); }, [](TTraceDataSet* d) { d->Cancel(); },
       {"DataEvent(deCheckBrowseMode)", "BeforeCancel", "InternalLast", "InternalCancel",
        "DataEvent(deUpdateState) dsBrowse", "GetRecord(gmCurrent)=grError", "GetRecord(gmNext)=grEOF",
        "GetRecord(gmPrior)=grOK", "DataEvent(deDataSetChange)", "AfterCancel"}},
      {"delete", 3, [](TTraceDataSet* d) { d->Next(); }, [](TTraceDataSet* d) { d->Delete(); },
       {"DataEvent(deCheckBrowseMode)", "BeforeDelete", "BeforeScroll", "InternalDelete",
        "GetRecord(gmCurrent)=grOK", "DataEvent(deDataSetChange)", "AfterDelete", "AfterScroll"}},
      {"delete while inserting cancels", 2, [](TTraceDataSet* d) { d->Insert(); },
       [](TTraceDataSet* d) { d->Delete(); },
       {"DataEvent(deCheckBrowseMode)", "BeforeCancel", "InternalSetToRecord", "InternalGotoBookmark",
        "InternalCancel", "DataEvent(deUpdateState) dsBrowse", "GetRecord(gmCurrent)=grOK",
        "DataEvent(deDataSetChange)", "AfterCancel"}},
      {"goto bookmark", 3, nullptr,
       [](TTraceDataSet* d) {
         // The bookmark has to pass from the setup to the traced call, which prepare cannot do, so
         // the setup runs here with recording off.
         d->Recording = false;
         const TBookmark b = d->GetBookmark();
         d->Last();
         d->Recording = true;
         d->GotoBookmark(b);
       },
       {"DataEvent(deCheckBrowseMode)", "BeforeScroll", "InternalGotoBookmark", "GetRecord(gmCurrent)=grOK",
        "DataEvent(deDataSetChange)", "AfterScroll"}},
      {"refresh", 3, nullptr, [](TTraceDataSet* d) { d->Refresh(); },
       {"DataEvent(deCheckBrowseMode)", "BeforeRefresh", "InternalRefresh", "GetRecord(gmCurrent)=grOK",
        "DataEvent(deDataSetChange)", "AfterRefresh"}},
      {"check browse mode posts a modified edit", 3,
       [](TTraceDataSet* d) {
         // With a modified record CheckBrowseMode goes on to Post. deUpdateRecord shows twice:
         // once from CheckBrowseMode itself and once as the first step of Post.
         d->Edit();
         d->FieldByName("name")->SetAsString("x");
       },
       [](TTraceDataSet* d) { d->CheckBrowseMode(); },
       {"DataEvent(deCheckBrowseMode)", "DataEvent(deUpdateRecord)", "DataEvent(deUpdateRecord)",
        "DataEvent(deCheckBrowseMode)", "BeforePost", "InternalPost", "DataEvent(deUpdateState) dsBrowse",
        "GetRecord(gmCurrent)=grOK", "DataEvent(deDataSetChange)", "AfterPost"}},
  };
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh dataset for the case, so rows and state left by the one before cannot alter its
    // trace.
    TearDown();
    SetUp();
    // The closed case relies on a new dataset recording from the start, since nothing here turns
    // it on.
    if (c.rows >= 0) OpenWith(c.rows);
    if (c.prepare) {
      ds->Recording = false;
      c.prepare(ds);
      ds->Recording = true;
      ds->Trace.clear();
    }
    c.act(ds);
    EXPECT_EQ(ds->Take(), c.expected);
  }
}

TEST_F(DataSetTest, OpenAndCloseRunTheAfterScrollOnlyWithRecords) {
  OpenWith(2);
  ds->Close();
  ds->Take();
  // The rows outlive Close, so this open finds one: GetRecord returns grOK and AfterScroll follows
  // AfterOpen, which the "open empty" case does not have.
  ds->Open();
  EXPECT_EQ(ds->Take(), (Trace{"SetActive(True)", "BeforeOpen", "OpenCursor", "InternalOpen", "InternalFirst",
                               "GetRecord(gmNext)=grOK", "DataEvent(deUpdateState) dsBrowse", "AfterOpen",
                               "AfterScroll"}));
  EXPECT_TRUE(ds->Bof());
  EXPECT_FALSE(ds->Eof());
}

// OnPostError decides what a failed Post does next. With daRetry and two failures there are three
// attempts and two handler calls; daAbort and daFail stop after the first attempt, ending in
// EAbort and in the database error.
TEST_F(DataSetTest, PostErrorRetriesAbortsOrFails) {
  struct Case {
    TDataAction action;
    int failures;
    const char* outcome;  // "ok", "abort", "fail"
    int attempts;
  };
  for (const Case& c : {Case{daRetry, 2, "ok", 3}, Case{daAbort, 1, "abort", 1}, Case{daFail, 1, "fail", 1}}) {
    SCOPED_TRACE(c.outcome);
    TearDown();
    SetUp();
    OpenWith(1);
    int calls = 0;
    ds->OnPostError = [&](TDataSet*, EDatabaseError& e, TDataAction& action) {
      EXPECT_EQ(e.Message, "Post failed");
      ++calls;
      action = c.action;
    };
    ds->Edit();
    ds->FieldByName("name")->SetAsString("changed");
    ds->PostFailures = c.failures;
    ds->Take();
    std::string outcome = "ok";
    try {
      ds->Post();
    } catch (const EAbort&) {
      outcome = "abort";
    } catch (const EDatabaseError&) {
      outcome = "fail";
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(calls, c.failures);
    const Trace t = ds->Take();
    EXPECT_EQ(std::count(t.begin(), t.end(), "InternalPost"), c.attempts);
    if (outcome == "ok") {
      EXPECT_EQ(ds->GetState(), dsBrowse);
      EXPECT_EQ(ds->FieldByName("name")->GetAsString(), "changed");
      EXPECT_EQ(t.back(), "AfterPost");
    } else {
      // A failed post leaves the record in edit state, its value kept.
      EXPECT_EQ(ds->GetState(), dsEdit);
      EXPECT_EQ(ds->FieldByName("name")->GetAsString(), "changed");
      // Nothing runs after the failing InternalPost, so there is no state change and no AfterPost.
      EXPECT_EQ(t.back(), "InternalPost");
    }
  }
}

TEST_F(DataSetTest, InsertPutsTheRowBeforeTheCurrentOneAndAppendAtTheEnd) {
  OpenWith(3);
  ds->Next();  // on 2
  ds->InsertRecord({Variant(10), Variant("x")});
  EXPECT_EQ(Id(), 10);
  EXPECT_EQ(Ids(), (std::vector<int>{1, 10, 2, 3}));
  // Starts from the first row to show that appending does not depend on the position.
  ds->First();
  ds->AppendRecord({Variant(20), Variant("y")});
  EXPECT_EQ(Id(), 20);
  EXPECT_EQ(Ids(), (std::vector<int>{1, 10, 2, 3, 20}));
  EXPECT_EQ(ds->RecordCount(), 5);
  // RecNo counts from 1, so the last of five rows is 5.
  EXPECT_EQ(ds->RecNo(), 5);
}

TEST_F(DataSetTest, DeletingTheLastRowMovesToTheNewLastAndEmptyingSetsBofEof) {
  OpenWith(2);
  ds->Last();
  // No row follows the deleted one, so the dataset falls back to the row before it.
  ds->Delete();
  EXPECT_EQ(Id(), 1);
  ds->Delete();
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_TRUE(ds->Bof());
  EXPECT_TRUE(ds->Eof());
  EXPECT_THROW(ds->Delete(), EDatabaseError);
}

TEST_F(DataSetTest, NavigationFlagsAndMoveByDistance) {
  OpenWith(5);
  EXPECT_TRUE(ds->Bof());
  // MoveBy returns the signed distance really covered: from row 1 by 3 reaches 4; from 4 by 5
  // covers 1 and stops on 5; from 5 by -10 covers -4 and stops on 1.
  EXPECT_EQ(ds->MoveBy(3), 3);
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(ds->MoveBy(5), 1);
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(Id(), 5);
  ds->Last();
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(ds->MoveBy(-10), -4);
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(Id(), 1);
}

TEST_F(DataSetTest, BookmarksCompareAndGoBack) {
  OpenWith(4);
  ds->Next();
  TBookmark b2 = ds->GetBookmark();
  ds->Next();
  TBookmark b3 = ds->GetBookmark();
  EXPECT_EQ(ds->CompareBookmarks(b2, b3), -1);
  EXPECT_EQ(ds->CompareBookmarks(b3, b2), 1);
  EXPECT_EQ(ds->CompareBookmarks(b2, b2), 0);
  // An empty bookmark compares as greater than a set one.
  EXPECT_EQ(ds->CompareBookmarks(TBookmark(), b2), 1);
  EXPECT_TRUE(ds->BookmarkValid(b2));
  ds->Last();
  ds->GotoBookmark(b2);
  EXPECT_EQ(Id(), 2);
  // A bookmark belongs to its row: once row 2 is deleted it is no longer valid and cannot be gone
  // to, although other rows remain.
  ds->Delete();
  EXPECT_FALSE(ds->BookmarkValid(b2));
  EXPECT_THROW(ds->GotoBookmark(b2), EDatabaseError);
  // No bookmark while inserting.
  ds->Insert();
  // The new row is not stored yet and so has nothing to mark; Ids allows for such an empty result.
  EXPECT_TRUE(ds->GetBookmark().empty());
  ds->Cancel();
}

TEST_F(DataSetTest, RequiredFieldIsCheckedOnPost) {
  // Set before OpenWith, as the fields are made from the definitions on opening. id gets a value
  // below, so name is the field Post complains about.
  ds->GetFieldDefs()->GetItem(1)->SetRequired(true);
  OpenWith(0);
  ds->Append();
  ds->FieldByName("id")->SetAsInteger(1);
  try {
    ds->Post();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message, "Field 'name' must have a value");
  }
  EXPECT_EQ(ds->GetState(), dsInsert);
}

TEST_F(DataSetTest, ReadOnlyDatasetRefusesEdits) {
  OpenWith(1);
  // Set after OpenWith, whose AppendRecord calls would be refused otherwise.
  ds->ReadOnly = true;
  EXPECT_THROW(ds->Edit(), EDatabaseError);
  EXPECT_THROW(ds->Append(), EDatabaseError);
  EXPECT_THROW(ds->FieldByName("id")->SetAsInteger(3), EDatabaseError);  // not editing
  EXPECT_EQ(ds->GetState(), dsBrowse);
}

TEST_F(DataSetTest, FieldEventsRunInOrder) {
  OpenWith(1);
  std::vector<std::string> log;
  TField* name = ds->FieldByName("name");
  // OnValidate already sees the new value through the field, though it can still be refused;
  // OnChange follows once it is accepted.
  name->OnValidate = [&](TField* f) { log.push_back("validate:" + f->GetAsString()); };
  name->OnChange = [&](TField* f) { log.push_back("change:" + f->GetAsString()); };
  ds->Edit();
  EXPECT_FALSE(ds->Modified());
  name->SetAsString("abc");
  EXPECT_TRUE(ds->Modified());
  EXPECT_EQ(log, (std::vector<std::string>{"validate:abc", "change:abc"}));
  // A validation failure keeps the old value.
  name->OnValidate = [](TField*) { throw EDatabaseError("bad"); };
  EXPECT_THROW(name->SetAsString("zzz"), EDatabaseError);
  EXPECT_EQ(name->GetAsString(), "abc");
}

TEST_F(DataSetTest, DisableControlsHoldsLinkNewsUntilTheOuterEnable) {
  OpenWith(3);
  TDataSource src(nullptr);
  TTraceLink link;
  src.SetDataSet(ds);
  link.SetDataSource(&src);
  EXPECT_EQ(link.Take(), (Trace{"ActiveChanged on"}));
  // Disabling is counted: after two calls the first EnableControls still holds the news back, and
  // the second sends a single DataSetChanged for both moves.
  ds->DisableControls();
  ds->DisableControls();
  ds->Next();
  ds->Next();
  ds->EnableControls();
  // Only the requests to save pending edits get through.
  EXPECT_EQ(link.Take(), (Trace{"CheckBrowseMode", "CheckBrowseMode"}));
  ds->EnableControls();
  EXPECT_EQ(link.Take(), (Trace{"DataSetChanged"}));
  // A state change while disabled is announced on enabling.
  ds->DisableControls();
  // CheckBrowseMode reaches the link at once; EditingChanged waits for EnableControls.
  ds->Edit();
  ds->EnableControls();
  EXPECT_EQ(link.Take(), (Trace{"CheckBrowseMode", "EditingChanged on", "DataSetChanged"}));
  ds->Cancel();
  link.Take();
  ds->Close();
  EXPECT_EQ(link.Take(), (Trace{"ActiveChanged off"}));
  link.SetDataSource(nullptr);
}

TEST_F(DataSetTest, GridLinkWindowFollowsTheActiveRecord) {
  OpenWith(10);
  TDataSource src(nullptr);
  TTraceLink link;
  src.SetDataSet(ds);
  // Asks for four rows before attaching; the dataset then takes that count as its own, and with
  // ten rows the window starts as rows 1 to 4.
  link.SetBufferCount(4);
  link.SetDataSource(&src);
  EXPECT_EQ(ds->GetBufferCount(), 4);
  EXPECT_EQ(link.RecordCount(), 4);
  EXPECT_EQ(link.ActiveRecord(), 0);
  link.Take();
  // ActiveRecord is an index in the window, so row 4 is index 3 and the window has moved by 0.
  ds->MoveBy(3);  // within the buffers
  EXPECT_EQ(link.ActiveRecord(), 3);
  EXPECT_EQ(link.Take(), (Trace{"CheckBrowseMode", "DataSetScrolled 0"}));
  // Row 5 lies just outside, so the window shifts by 1 to rows 2 to 5 and the index stays 3.
  ds->Next();  // the window moves one on
  EXPECT_EQ(link.ActiveRecord(), 3);
  EXPECT_EQ(Id(), 5);
  EXPECT_EQ(link.Take(), (Trace{"CheckBrowseMode", "DataSetScrolled 1"}));
  // The records in the window are 2..5.
  std::vector<int> window;
  // SetActiveRecord picks which buffered row the fields read. The loop ends on index 3, the row
  // that was current before it.
  for (Integer i = 0; i < link.RecordCount(); ++i) {
    link.SetActiveRecord(i);
    window.push_back(Id());
  }
  EXPECT_EQ(window, (std::vector<int>{2, 3, 4, 5}));
  link.SetDataSource(nullptr);
  EXPECT_EQ(ds->GetBufferCount(), 1);
  EXPECT_EQ(Id(), 5);
}

TEST_F(DataSetTest, SourceRefusesCircularLinks) {
  TTraceDataSet detail(nullptr);
  detail.GetFieldDefs()->Add("id", ftInteger);
  TDataSource masterSrc(nullptr), detailSrc(nullptr);
  masterSrc.SetDataSet(ds);
  // detail now follows ds. Giving ds a source on detail would close the ring ds, detail, ds.
  // Neither dataset has to be open for the check.
  detail.SetMasterSource(&masterSrc);
  detailSrc.SetDataSet(&detail);
  try {
    ds->SetMasterSource(&detailSrc);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message, "Circular datalinks are not allowed");
  }
  // The shortest ring: masterSrc shows ds itself.
  EXPECT_THROW(ds->SetMasterSource(&masterSrc), EDatabaseError);
  // masterSrc is declared after detail and so is destroyed before it; the link is cut while both
  // exist.
  detail.SetMasterSource(nullptr);
}

}  // namespace
