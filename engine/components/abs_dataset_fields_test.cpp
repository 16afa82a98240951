// The fields of queries and tables on a database file through open and
// close: default fields made anew for each open from what the statement or
// table then shows, persistent fields kept as they are.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/components/components_test_support.h"
#include "platform/db/dataset_test_support.h"
#include "platform/db/numeric_field.h"
#include "platform/db/string_field.h"

namespace {

using components_test::TDiskDatabase;

struct DatasetFields : ::testing::Test {
  TDiskDatabase Db;
  DatasetFields() {
    Db.Exec("CREATE TABLE T (K INTEGER, N VARCHAR(10), F FLOAT, S SMALLINT, M MEMO)");
    Db.Exec("CREATE INDEX TK ON T (K)");
    for (int k = 1; k <= 20; ++k)
      Db.Exec("INSERT INTO T (K, N, F, S, M) VALUES (" + std::to_string(k) + ", 'n" + std::to_string(k) + "', " +
              std::to_string(k * 3) + ", " + std::to_string(k * 2) + ", " + (k % 3 ? "'m'" : "NULL") + ")");
  }
  // Each field as "name:class=value" (NULL for a null value).
  static std::string Row(TDataSet& D) {
    std::string out;
    for (TField* f : D.GetFields())
      out += f->GetFieldName() + ":" + f->ClassName() + "=" + (f->IsNull() ? "NULL" : f->GetAsString()) + " ";
    return out;
  }
};

// One query, its statement changed between opens and each statement
// opened again and again with a new parameter, as a program looking rows
// up does: the fields are those of the statement at hand, with their
// values, and what the program set on a field before a close is not on the
// field of that name after the next open.
TEST_F(DatasetFields, AQuerysDefaultFieldsFollowEachOpen) {
  struct Case {
    const char* sql;
    int key;
    const char* row;
  };
  const std::vector<Case> cases = {
      {"SELECT K, N FROM T WHERE K = :k", 3, "K:TIntegerField=3 N:TStringField=n3 "},
      {"SELECT K, N FROM T WHERE K = :k", 4, "K:TIntegerField=4 N:TStringField=n4 "},
      {"SELECT F, S, K FROM T WHERE K = :k", 5, "F:TFloatField=15 S:TSmallintField=10 K:TIntegerField=5 "},
      {"SELECT * FROM T WHERE K = :k", 6,
       "K:TIntegerField=6 N:TStringField=n6 F:TFloatField=18 S:TSmallintField=12 M:TMemoField=NULL "},
      {"SELECT * FROM T WHERE K = :k", 7,
       "K:TIntegerField=7 N:TStringField=n7 F:TFloatField=21 S:TSmallintField=14 M:TMemoField=m "},
      {"SELECT K AS a, N AS b FROM T WHERE K = :k", 8, "a:TIntegerField=8 b:TStringField=n8 "},
      {"SELECT K, N FROM T WHERE K = :k", 99, "K:TIntegerField= N:TStringField= "},
  };
  auto q = Db.Query(cases[0].sql);
  std::string sql = cases[0].sql;
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.sql) + " k=" + std::to_string(c.key));
      if (sql != c.sql) q->SQL()->SetText(sql = c.sql);
      q->GetParams()->ParamByName("k")->SetAsInteger(c.key);
      q->Open();
      EXPECT_TRUE(q->DefaultFields());
      if (c.key == 99) {
        EXPECT_TRUE(q->IsEmpty());
        std::string names;
        for (TField* f : q->GetFields()) names += f->GetFieldName() + ":" + f->ClassName() + "= ";
        EXPECT_EQ(names, c.row);
      } else {
        EXPECT_EQ(Row(*q), c.row);
      }
      EXPECT_EQ(q->GetComponentCount(), q->FieldCount());
      for (TField* f : q->GetFields()) {
        EXPECT_EQ(f->GetDisplayLabel(), f->GetFieldName());
        f->SetDisplayLabel("set before the close");
      }
      q->Close();
      EXPECT_EQ(q->FieldCount(), 0);
      EXPECT_EQ(q->GetComponentCount(), 0);
    }
  }
}

// Persistent fields of a table and of a query stay through closes and
// opens, with their settings, bound again at each open; a table's keys and
// ranges work at each open.
TEST_F(DatasetFields, PersistentFieldsStayThroughCloseAndOpen) {
  auto t = Db.Table("T");
  auto* k = new TIntegerField(t.get());
  k->SetFieldName("K");
  k->SetDisplayLabel("Key");
  k->SetDataSet(t.get());
  auto* n = new TStringField(t.get());
  n->SetFieldName("N");
  n->SetSize(10);
  n->SetDataSet(t.get());
  t->SetIndexName("TK");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    t->Open();
    EXPECT_FALSE(t->DefaultFields());
    ASSERT_EQ(t->FieldCount(), 2);
    EXPECT_EQ(t->GetFields()[0], k);
    EXPECT_EQ(t->GetFields()[1], n);
    EXPECT_EQ(k->GetDisplayLabel(), "Key");
    EXPECT_EQ(k->GetFieldNo(), 1);
    EXPECT_EQ(n->GetFieldNo(), 2);
    ASSERT_TRUE(t->FindKey({Variant(11 + round)}));
    EXPECT_EQ(Row(*t), "K:TIntegerField=" + std::to_string(11 + round) + " N:TStringField=n" +
                           std::to_string(11 + round) + " ");
    t->SetRangeStart();
    k->SetAsInteger(5);
    t->Post();
    t->SetRangeEnd();
    k->SetAsInteger(7);
    t->Post();
    t->ApplyRange();
    EXPECT_EQ(t->RecordCount(), 3);
    t->Close();
    EXPECT_EQ(t->FieldCount(), 2);
    EXPECT_EQ(t->GetComponentCount(), 2);
    EXPECT_EQ(k->GetDataSet(), t.get());
  }

  auto q = Db.Query("SELECT S, K FROM T WHERE K = :k");
  auto* s = new TSmallintField(q.get());
  s->SetFieldName("S");
  s->SetDataSet(q.get());
  auto* qk = new TIntegerField(q.get());
  qk->SetFieldName("K");
  qk->SetDataSet(q.get());
  for (int key : {2, 9, 2}) {
    q->GetParams()->ParamByName("k")->SetAsInteger(key);
    q->Open();
    EXPECT_FALSE(q->DefaultFields());
    EXPECT_EQ(Row(*q), "S:TSmallintField=" + std::to_string(key * 2) + " K:TIntegerField=" + std::to_string(key) + " ");
    q->Close();
    EXPECT_EQ(q->FieldCount(), 2);
    EXPECT_EQ(q->GetFields()[0], s);
  }
}

// The same statement opened again and again: a query that listens to what
// it owns hears each default field come at the open and go at the close,
// a component linked to a field hears it go, and the fields are bound to
// their columns at every open.
TEST_F(DatasetFields, EachOpenAndCloseIsHeardByWhoeverListens) {
  struct TListeningQuery : TABSQuery {
    using TABSQuery::TABSQuery;
    std::vector<std::string> Heard;
    void Notification(TComponent* C, TOperation Op) override {
      TABSQuery::Notification(C, Op);
      if (auto* f = dynamic_cast<TField*>(C)) Heard.push_back((Op == opInsert ? "+" : "-") + f->GetFieldName());
    }
  };
  TListeningQuery q(nullptr);
  q.SetDatabaseName(Db.Name);
  q.SQL()->SetText("SELECT S, K, N FROM T WHERE K = :k");
  dbtest::TRemovalListener listener(nullptr);
  for (int key : {4, 5, 4}) {
    SCOPED_TRACE(key);
    q.Heard.clear();
    listener.Gone.clear();
    q.GetParams()->ParamByName("k")->SetAsInteger(key);
    q.Open();
    EXPECT_EQ(q.Heard, (std::vector<std::string>{"+S", "+K", "+N"}));
    ASSERT_EQ(q.FieldCount(), 3);
    for (Integer i = 0; i < 3; ++i) EXPECT_EQ(q.GetFields()[i]->GetFieldNo(), i + 1);
    EXPECT_EQ(Row(q), "S:TSmallintField=" + std::to_string(key * 2) + " K:TIntegerField=" + std::to_string(key) +
                          " N:TStringField=n" + std::to_string(key) + " ");
    TField* k = q.FieldByName("K");
    k->FreeNotification(&listener);
    q.Heard.clear();
    q.Close();
    EXPECT_EQ(q.Heard, (std::vector<std::string>{"-N", "-K", "-S"}));
    EXPECT_EQ(listener.Gone, std::vector<TComponent*>{k});
    EXPECT_EQ(q.FieldCount(), 0);
  }
}

// Definitions a program changes between two opens of the same statement
// (through the collection or by writing a definition's members) do not
// stay: the next open shows the statement's columns, as a first open does.
TEST_F(DatasetFields, DefinitionsChangedBetweenOpensGiveWayToTheStatements) {
  struct Case {
    const char* what;
    std::function<void(TFieldDefs&)> change;
  };
  const std::vector<Case> cases = {
      {"nothing", [](TFieldDefs&) {}},
      {"a definition renamed", [](TFieldDefs& d) { d.GetItem(1)->SetName("X"); }},
      {"a definition's size", [](TFieldDefs& d) { d.GetItem(2)->SetSize(3); }},
      {"a definition's type", [](TFieldDefs& d) { d.GetItem(0)->SetDataType(ftInteger); }},
      {"a definition dropped", [](TFieldDefs& d) { d.Delete(2); }},
      {"a definition added", [](TFieldDefs& d) { d.Add("Z", ftInteger); }},
      {"all cleared", [](TFieldDefs& d) { d.Clear(); }},
      {"a definition made internal", [](TFieldDefs& d) { d.GetItem(1)->InternalCalcField = true; }},
      {"a definition renumbered", [](TFieldDefs& d) { d.GetItem(0)->SetFieldNo(3); }},
  };
  auto q = Db.Query("SELECT S, K, N FROM T WHERE K = :k");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    q->GetParams()->ParamByName("k")->SetAsInteger(6);
    q->Open();
    q->Close();
    c.change(*q->GetFieldDefs());
    q->GetParams()->ParamByName("k")->SetAsInteger(7);
    q->Open();
    EXPECT_EQ(Row(*q), "S:TSmallintField=14 K:TIntegerField=7 N:TStringField=n7 ");
    const TFieldDefs& defs = *q->GetFieldDefs();
    ASSERT_EQ(defs.GetCount(), 3);
    for (Integer i = 0; i < 3; ++i) {
      EXPECT_FALSE(defs.GetItem(i)->InternalCalcField);
      EXPECT_EQ(defs.GetItem(i)->GetFieldNo(), i + 1);
      EXPECT_EQ(q->GetFields()[i]->GetFieldNo(), i + 1);
    }
    EXPECT_EQ(defs.GetItem(2)->GetSize(), 10);
    q->Close();
  }
}

}  // namespace
