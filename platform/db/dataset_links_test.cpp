/*
 * Tests the field, link and registration side of the dataset layer on tables the tests fill
 * themselves. Calculated and lookup fields are checked by moving and editing an article table next
 * to a category table; master/detail and field links by moving a team table and watching what
 * follows. Further tests build a field and an open table from registered class names and form
 * text, and search index definitions. Tables are joined by raw pointers, so dependents are deleted
 * before what they point to, and links made in a test are cut at its end.
 */
#include <gtest/gtest.h>

#include "platform/classes/class_registry.h"
#include "platform/classes/form_reader.h"
#include "platform/db/dataset_test_support.h"
#include "platform/db/db_register.h"

using namespace dbtest;

namespace {

// A category table and an article table with a calculated and a lookup
// field, as the application's articles show their category by name.
class CalcLookupTest : public ::testing::Test {
 protected:
  // Fills the categories first and leaves them on category 1, which a test later checks has not
  // moved. The articles stay closed, so a test can still change a field before it calls Open.
  void SetUp() override {
    cats = new TVectorDataSet(nullptr);
    cats->GetFieldDefs()->Add("idfrub", ftInteger);
    cats->GetFieldDefs()->Add("jmenor", ftString, 35);
    cats->Open();
    cats->AppendRecord({Variant(1), Variant("Liga")});
    cats->AppendRecord({Variant(2), Variant("Pohár")});
    cats->First();

    arts = new TTraceDataSet(nullptr);
    arts->GetFieldDefs()->Add("titulek", ftString, 20);
    arts->GetFieldDefs()->Add("idfrub", ftSmallint);
    arts->GetFieldDefs()->Add("price", ftFloat);
    // Fields attached before Open take the place of the default ones, which is why DefaultFields()
    // is false later.
    auto add = [&](TField* f, const char* name) {
      f->SetFieldName(name);
      f->SetDataSet(arts);
      return f;
    };
    add(new TStringField(arts), "titulek")->SetSize(20);
    add(new TSmallintField(arts), "idfrub");
    add(new TFloatField(arts), "price");
    twice = add(new TFloatField(arts), "twice");
    twice->SetFieldKind(fkCalculated);
    // The lookup is set up in full before add attaches it. KeyFields names a field of arts, the
    // other two names belong to cats: an article with idfrub 2 finds the category row with idfrub
    // 2 and shows its jmenor, "Pohár".
    auto* lookup = new TStringField(arts);
    lookup->SetSize(30);
    lookup->SetFieldKind(fkLookup);
    lookup->KeyFields = "idfrub";
    lookup->SetLookupDataSet(cats);
    lookup->LookupKeyFields = "idfrub";
    lookup->LookupResultField = "jmenor";
    rubrika = add(lookup, "Rubrika");
    // A null price skips the write and leaves the calculated value null, as the third test row
    // expects; writing regardless would give it a value.
    arts->OnCalcFields = [this](TDataSet* d) {
      ++calcRuns;
      TField* p = d->FieldByName("price");
      if (!p->IsNull()) twice->SetAsFloat(p->GetAsFloat() * 2);
    };
  }
  // arts goes first because its lookup field points at cats. The fields were created with arts as
  // owner, so they are not deleted here.
  void TearDown() override {
    delete arts;
    delete cats;
  }
  TVectorDataSet* cats = nullptr;
  TTraceDataSet* arts = nullptr;
  TField* twice = nullptr;
  TField* rubrika = nullptr;
  int calcRuns = 0;
};

TEST_F(CalcLookupTest, CalculatedAndLookupFieldsFollowTheRecord) {
  arts->Open();
  EXPECT_FALSE(arts->DefaultFields());
  EXPECT_LE(twice->GetFieldNo(), 0);
  // Adds up to 41: 9 for the calculated double and 32 for the lookup string of size 30. The three
  // data fields take no part.
  EXPECT_EQ(arts->GetCalcFieldsSize(), (8 + 1) + (31 + 1));
  // Values fill the data fields in the order they were added: titulek, idfrub, price. Category 2
  // exists, 9 does not, and the last row has neither category nor price.
  arts->AppendRecord({Variant("a"), Variant(2), Variant(1.5)});
  arts->AppendRecord({Variant("b"), Variant(9), Variant(4.0)});
  arts->AppendRecord({Variant("c"), Null(), Null()});
  arts->First();
  EXPECT_EQ(twice->GetAsFloat(), 3.0);
  EXPECT_EQ(rubrika->GetAsString(), "Pohár");
  arts->Next();
  EXPECT_EQ(twice->GetAsFloat(), 8.0);
  EXPECT_TRUE(rubrika->IsNull());  // no category 9
  arts->Next();
  EXPECT_TRUE(twice->IsNull());
  EXPECT_TRUE(rubrika->IsNull());
  // The lookup does not move the lookup table.
  EXPECT_EQ(cats->FieldByName("idfrub")->GetAsInteger(), 1);
  // Editing recalculates on each data-field change (AutoCalcFields).
  arts->First();
  arts->Edit();
  // Taken after Edit, so runs caused by moving or by entering edit state do not count; the one
  // write to price must add exactly one.
  const int before = calcRuns;
  arts->FieldByName("price")->SetAsFloat(10);
  EXPECT_EQ(calcRuns, before + 1);
  EXPECT_EQ(twice->GetAsFloat(), 20.0);
  arts->FieldByName("idfrub")->SetAsInteger(1);
  EXPECT_EQ(rubrika->GetAsString(), "Liga");
  arts->Post();
  EXPECT_EQ(rubrika->GetAsString(), "Liga");
}

TEST_F(CalcLookupTest, IncompleteLookupFailsTheOpen) {
  rubrika->LookupResultField.clear();
  try {
    arts->Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message, "Lookup information for field 'Rubrika' is incomplete");
  }
  EXPECT_FALSE(arts->GetActive());
}

TEST_F(CalcLookupTest, LocateAndLookupOptions) {
  arts->Open();
  arts->AppendRecord({Variant("Sparta"), Variant(1), Variant(1.0)});
  arts->AppendRecord({Variant("Slavia"), Variant(2), Variant(2.0)});
  arts->First();
  // Take returns the trace and empties it, so a later Take shows what has happened since.
  arts->Take();
  // "spa" differs from "Sparta" in both length and case, so loPartialKey alone is not enough; the
  // two flags together match.
  EXPECT_FALSE(arts->Locate("titulek", Variant("spa"), 0));
  EXPECT_FALSE(arts->Locate("titulek", Variant("spa"), loPartialKey));
  EXPECT_TRUE(arts->Locate("titulek", Variant("spa"), loPartialKey | loCaseInsensitive));
  EXPECT_EQ(arts->FieldByName("titulek")->GetAsString(), "Sparta");
  EXPECT_TRUE(arts->Locate("titulek;idfrub", VarArrayOf({Variant("Slavia"), Variant(2)}), 0));
  const auto t = arts->Take();
  EXPECT_NE(std::find(t.begin(), t.end(), "AfterScroll"), t.end());
  EXPECT_EQ(arts->FieldByName("titulek")->GetAsString(), "Slavia");
  // Lookup answers without moving, and computes calculated fields.
  arts->First();
  arts->Take();
  // The current row is Sparta, yet the answer is 2.0 * 2 from Slavia's price: the calculation runs
  // for the row that was found.
  EXPECT_EQ(arts->Lookup("titulek", Variant("Slavia"), "twice").AsDouble(), 4.0);
  // More than one result field gives an array, indexed from 0 in the order of the names.
  const Variant pair = arts->Lookup("idfrub", Variant(2), "titulek;Rubrika");
  EXPECT_EQ(VarToStr(pair[0]), "Slavia");
  EXPECT_EQ(VarToStr(pair[1]), "Pohár");
  EXPECT_TRUE(VarIsNull(arts->Lookup("titulek", Variant("none"), "twice")));
  EXPECT_EQ(arts->FieldByName("titulek")->GetAsString(), "Sparta");
  for (const auto& s : arts->Take()) EXPECT_NE(s, "AfterScroll");
}

// Teams and results: the detail shows the results of the master's team.
class MasterDetailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    teams = new TVectorDataSet(nullptr);
    teams->GetFieldDefs()->Add("idtymy", ftInteger);
    teams->GetFieldDefs()->Add("jmeno", ftString, 20);
    teams->Open();
    for (int i = 1; i <= 3; ++i) teams->AppendRecord({Variant(i), Variant("T" + std::to_string(i))});
    teams->First();
    src = new TDataSource(nullptr);
    src->SetDataSet(teams);
    results = new TVectorDataSet(nullptr);
    results->GetFieldDefs()->Add("idvysledek", ftInteger);
    results->GetFieldDefs()->Add("domaci", ftInteger);
    results->Open();
    // Pairs of idvysledek and domaci: team 1 has results 1, 3 and 5, team 2 has 2, team 3 has 4.
    const int rows[][2] = {{1, 1}, {2, 2}, {3, 1}, {4, 3}, {5, 1}};
    for (auto& r : rows) results->AppendRecord({Variant(r[0]), Variant(r[1])});
    results->First();
  }
  void TearDown() override {
    delete results;
    delete src;
    delete teams;
  }
  // Walks the rows that results currently shows. The walk leaves it past the last row, so callers
  // must not count on the position it had.
  std::vector<int> Ids() {
    std::vector<int> out;
    for (results->First(); !results->Eof(); results->Next())
      out.push_back(results->FieldByName("idvysledek")->GetAsInteger());
    return out;
  }
  TVectorDataSet* teams = nullptr;
  TDataSource* src = nullptr;
  TVectorDataSet* results = nullptr;
};

TEST_F(MasterDetailTest, DetailFollowsTheMaster) {
  EXPECT_EQ(Ids().size(), 5u);
  // DetailFields and MasterFields pair up domaci with idtymy. Both are set before the source, so
  // the pairing is complete when the link takes effect.
  results->DetailFields = "domaci";
  results->SetMasterFields("idtymy");
  results->SetMasterSource(src);
  EXPECT_EQ(Ids(), (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(results->RecordCount(), 3);
  teams->Next();
  EXPECT_EQ(Ids(), (std::vector<int>{2}));
  teams->Last();
  EXPECT_EQ(Ids(), (std::vector<int>{4}));
  // A new detail row takes the master's key.
  results->AppendRecord({Variant(6)});
  EXPECT_EQ(results->FieldByName("domaci")->GetAsInteger(), 3);
  EXPECT_EQ(Ids(), (std::vector<int>{4, 6}));
  // Closing the master releases the detail.
  teams->Close();
  EXPECT_EQ(Ids().size(), 6u);
  results->SetMasterSource(nullptr);
}

TEST_F(MasterDetailTest, MasterEditIsPostedBeforeTheMasterMoves) {
  results->DetailFields = "domaci";
  results->SetMasterFields("idtymy");
  results->SetMasterSource(src);
  results->Edit();
  results->FieldByName("idvysledek")->SetAsInteger(100);
  teams->Next();  // the detail's pending edit is saved first
  EXPECT_EQ(results->GetState(), dsBrowse);
  // Back to team 1, because the changed row shows under its own master alone; 100 stands where 1
  // was.
  teams->First();
  EXPECT_EQ(Ids(), (std::vector<int>{100, 3, 5}));
  results->SetMasterSource(nullptr);
}

// The link stands in for an edit control: OnDataChange shows the value, OnUpdateData writes the
// pending one back. The expected log reads: attaching gives editing:0 and data:T1, Next data:T2,
// Edit editing:1 and data:T2, Post editing:0 and data:T9, then First and Next data:T1 and data:T9.
TEST_F(MasterDetailTest, FieldDataLinkFollowsItsField) {
  TFieldDataLink link;
  std::vector<std::string> log;
  link.OnDataChange = [&](TObject*) {
    log.push_back("data:" + (link.Field() ? link.Field()->GetAsString() : std::string("-")));
  };
  link.OnEditingChange = [&](TObject*) { log.push_back(std::string("editing:") + (link.Editing() ? "1" : "0")); };
  link.OnUpdateData = [&](TObject*) { link.Field()->SetAsString("T9"); };
  link.SetFieldName("jmeno");
  link.SetDataSource(src);
  EXPECT_EQ(link.Field(), teams->FieldByName("jmeno"));
  teams->Next();
  EXPECT_TRUE(link.Edit());  // AutoEdit
  link.Modified();
  teams->Post();  // the pending control value is written first
  teams->First();
  teams->Next();
  EXPECT_EQ(teams->FieldByName("jmeno")->GetAsString(), "T9");
  // The write made by UpdateData does not echo back into the control.
  EXPECT_EQ(log, (std::vector<std::string>{"editing:0", "data:T1", "data:T2", "editing:1", "data:T2", "editing:0",
                                           "data:T9", "data:T1", "data:T9"}));
  src->AutoEdit = false;
  EXPECT_FALSE(link.Edit());
  // log is declared after link and so is destroyed before it. Detaching here keeps src from
  // reaching the handlers once log is gone.
  link.SetDataSource(nullptr);
}

TEST(DbRegistration, FormResourcesCanMakeFieldsByName) {
  // Both registration tests call this, so it has to stand a second call in the same process.
  db::RegisterDbClasses();
  TComponent owner(nullptr);
  TComponent* c = CreateComponent("TStringField", &owner);
  auto* f = dynamic_cast<TStringField*>(c);
  ASSERT_NE(f, nullptr);
  PPropInfo size = f->ClassType()->FindProp("Size");
  ASSERT_NE(size, nullptr);
  size->Access->SetOrd(f, 30);
  EXPECT_EQ(f->GetSize(), 30);
  PPropInfo kind = f->ClassType()->FindProp("FieldKind");
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(GetEnumValue(kind->PropType, "fkLookup"), 2);
  EXPECT_NE(GetClass("TVectorDataSet"), nullptr);
  PPropInfo opts = TIndexDef::StaticClass()->FindProp("Options");
  ASSERT_NE(opts, nullptr);
  EXPECT_EQ(StringToSet(opts->PropType, "[ixPrimary,ixUnique]"), ixPrimary | ixUnique);
}

}  // namespace

namespace {

class TDbTestModule : public TComponent {
  VELTO_CLASS(TDbTestModule, TComponent)
 public:
  explicit TDbTestModule(TComponent* AOwner) : TComponent(AOwner) {}
};

TEST(DbRegistration, FormResourceBuildsAnOpenDataset) {
  db::RegisterDbClasses();
  RegisterClass<TDbTestModule>();
  TDbTestModule module(nullptr);
  // Active = True stands ahead of the definitions and fields, yet the table must end up open with
  // all of them in use. In the C++ string, \xFD ends at the m because m is not a hex digit; a
  // digit or a letter from a to f would be taken into the escape.
  TReader::ReadRootComponent(&module,
                             "object Module: TDbTestModule\n"
                             "  object Table1: TVectorDataSet\n"
                             "    Active = True\n"
                             "    Filter = 'bodu > 1'\n"
                             "    FieldDefs = <\n"
                             "      item\n"
                             "        Name = 'tym'\n"
                             "        DataType = ftString\n"
                             "        Size = 50\n"
                             "      end\n"
                             "      item\n"
                             "        Name = 'bodu'\n"
                             "        Attributes = [faRequired]\n"
                             "        DataType = ftSmallint\n"
                             "      end>\n"
                             "    object Table1tym: TStringField\n"
                             "      DisplayLabel = 'T\xFDm'\n"
                             "      DisplayWidth = 20\n"
                             "      FieldName = 'tym'\n"
                             "      Size = 50\n"
                             "    end\n"
                             "    object Table1bodu: TSmallintField\n"
                             "      FieldName = 'bodu'\n"
                             "    end\n"
                             "  end\n"
                             "  object ds_tabulka: TDataSource\n"
                             "    DataSet = Table1\n"
                             "  end\n"
                             "end\n");
  auto* table = dynamic_cast<TVectorDataSet*>(module.FindComponent("Table1"));
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->GetActive());
  EXPECT_FALSE(table->DefaultFields());
  EXPECT_EQ(table->GetFilter(), "bodu > 1");
  EXPECT_EQ(table->GetFieldDefs()->GetCount(), 2);
  EXPECT_TRUE(table->GetFieldDefs()->GetItem(1)->GetRequired());
  EXPECT_EQ(table->FieldByName("tym")->GetDisplayLabel(), "T\xFDm");
  EXPECT_EQ(table->FieldByName("tym")->GetDisplayWidth(), 20);
  // Field numbers count from 1, whereas GetItem above counts from 0.
  EXPECT_EQ(table->FieldByName("bodu")->GetFieldNo(), 2);
  auto* source = dynamic_cast<TDataSource*>(module.FindComponent("ds_tabulka"));
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->GetDataSet(), table);
  EXPECT_EQ(source->GetState(), dsBrowse);
  table->AppendRecord({Variant("Sparta"), Variant(25)});
  EXPECT_EQ(table->RecordCount(), 1);
}

}  // namespace

namespace {

TEST(IndexDefs, FindByNameAndFields) {
  TVectorDataSet ds(nullptr);
  TIndexDefs& defs = *ds.GetIndexDefs();
  defs.Add("idligaidx", "idliga", ixPrimary | ixUnique);
  defs.Add("byName", "jmeno;idliga", ixCaseInsensitive);
  // Names are compared without regard to case, so this is a duplicate of the first one.
  EXPECT_THROW(defs.Add("IDLIGAIDX", "x", 0), EDatabaseError);
  EXPECT_EQ(defs.Find("IdLigaIdx")->Fields, "idliga");
  // "jmeno" is the leading field of "jmeno;idliga" and is enough for a match. byName ignores case,
  // so a case-sensitive request finds nothing.
  EXPECT_EQ(defs.GetIndexForFields("jmeno", true)->GetName(), "byName");
  EXPECT_EQ(defs.GetIndexForFields("jmeno", false), nullptr);
  // This search overlooks case and the blank after the semicolon.
  EXPECT_EQ(defs.FindIndexForFields("JMENO; idliga")->GetName(), "byName");
  try {
    defs.Find("none");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message, "Index 'none' not found");
  }
  TIndexDefs copy(nullptr);
  copy.Assign(&defs);
  ASSERT_EQ(copy.GetCount(), 2);
  EXPECT_EQ(copy[0]->Options, ixPrimary | ixUnique);
}

}  // namespace
