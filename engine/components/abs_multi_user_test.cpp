// Several programs on one multi-user database file through the dataset
// components. Each program is a forked process with its own database
// component, session and file handles (forked before the parent opens the
// file, so that nothing is shared); they are sequenced through pipes and
// report through their exit status.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>

#include "engine/components/abs_engine_error.h"
#include "engine/foundation/abs_exception.h"
#include "engine/components/components_test_support.h"
#include "engine/components/multi_user_workload.h"
#include "engine/storage/disk/database_file.h"
#include "engine/storage/disk/disk_test_support.h"
#include "engine/storage/disk/table_lock_compatibility.h"
#include "platform/rtl/thread.h"

namespace {

using components_test::TDiskDatabase;
using os_test::TChild;
using os_test::Spawn;

Integer EngineErrorOf(const std::function<void()>& F, AnsiString* Message = nullptr) {
  try {
    F();
  } catch (const EABSEngineError& e) {
    if (Message) *Message = e.Message;
    return e.ErrorCode;
  }
  return 0;
}

struct MultiUserComponents : ::testing::Test {
  os_test::TScratchDir Dir;
  std::string File = Dir / "shared.abs";

  // Table T (K, V, Note) holding row K = 1, V = 0; nothing stays open.
  void SetUp() override {
    // The product waits are minutes; a refused lock here is known after a
    // few short tries.
    SetRetryWaitLimit(TRetryWaitLimit{20, 5});
    TDiskDatabase db(false, File, true);
    db.Exec("CREATE TABLE T (K INTEGER, V INTEGER, Note MEMO)");
    db.Exec("CREATE INDEX ByK ON T (K)");
    db.Exec("INSERT INTO T (K, V) VALUES (1, 0)");
  }
  void TearDown() override {
    SetRetryWaitLimit(std::nullopt);
    disk_test::ExpectNoLeaks(disk_test::CheckDatabaseContents(File));
  }
  // Another program that holds table T with a lock of LockType: it takes
  // it (after a 'g' when WaitFirst), answers 'l', and lets go 100 ms after
  // the next byte.
  std::unique_ptr<TChild> HoldingTableLock(Byte LockType, bool WaitFirst) {
    return Spawn([=, this](TChild& Parent) {
      if (WaitFirst) Parent.Receive();
      TDiskDatabase db(true, File);
      auto t = db.Table("T");
      t->Open();
      if (!t->GetCursor()->LockTable(LockType, 1, 1)) return 2;
      Parent.Send('l');
      Parent.Receive();
      Sleep(100);
      t->GetCursor()->UnlockTable(LockType, 0);
      return 0;
    });
  }
  // Another program that has table T open (exclusively when asked) until
  // it hears a byte.
  std::unique_ptr<TChild> OpenElsewhere(bool Exclusive) {
    auto child = Spawn([=, this](TChild& Parent) {
      TDiskDatabase db(true, File);
      auto t = db.Table("T");
      t->Exclusive = Exclusive;
      t->Open();
      Parent.Send('o');
      Parent.Receive();
      return 0;
    });
    EXPECT_EQ(child->Receive(), 'o');
    return child;
  }
  // V of row K through Select (a query on "... WHERE K = :k" run again on
  // the new value), or -1 when there is none.
  static Integer KeptValueOf(TABSQuery& Select, Integer K) {
    Select.ParamByName("k")->SetAsInteger(K);
    Select.Open();
    const Integer v = Select.IsEmpty() ? -1 : Select.FieldByName("V")->GetAsInteger();
    Select.Close();
    return v;
  }
  Integer ValueOf(TDiskDatabase& Db, Integer K) {
    auto q = Db.Query("SELECT V FROM T WHERE K = " + std::to_string(K));
    q->Open();
    return q->IsEmpty() ? -1 : q->FieldByName("V")->GetAsInteger();
  }
};

TEST_F(MultiUserComponents, ConcurrentEditsOfOneRecordLoseNoUpdate) {
  auto a = Spawn([&](TChild& Parent) {
    TDiskDatabase db(true, File);
    auto t = db.Table("T");
    t->Open();
    t->Edit();
    t->FieldByName("V")->SetAsInteger(t->FieldByName("V")->GetAsInteger() + 1);
    Parent.Send('e');
    Parent.Receive();
    t->Post();
    return 0;
  });
  ASSERT_EQ(a->Receive(), 'e');
  TDiskDatabase db(true, File);
  auto t = db.Table("T");
  t->Open();
  AnsiString message;
  EXPECT_EQ(EngineErrorOf([&] { t->Edit(); }, &message), -12) << "the other program holds the record";
  EXPECT_EQ(message, "Ridirura Dazezu Error # -12 Record is locked");
  EXPECT_EQ(t->State(), dsBrowse);
  a->Send('p');
  ASSERT_EQ(a->Wait(), 0);
  // This program still shows the value before the other one's post.
  EXPECT_EQ(EngineErrorOf([&] { t->Edit(); }), -4);
  t->Refresh();
  t->Edit();
  t->FieldByName("V")->SetAsInteger(t->FieldByName("V")->GetAsInteger() + 10);
  t->Post();
  EXPECT_EQ(ValueOf(db, 1), 11);
}

TEST_F(MultiUserComponents, AProgramKilledHoldingLocksBlocksNobody) {
  auto a = Spawn([&](TChild& Parent) {
    TDiskDatabase db(true, File);
    auto t = db.Table("T");
    t->Open();
    t->Edit();
    t->FieldByName("V")->SetAsInteger(99);
    Parent.Send('e');
    Parent.Receive();
    return 0;
  });
  ASSERT_EQ(a->Receive(), 'e');
  a->Kill();
  TDiskDatabase db(true, File);
  auto t = db.Table("T");
  t->Open();
  t->Edit();
  t->FieldByName("V")->SetAsInteger(5);
  t->Post();
  t->Delete();
  EXPECT_EQ(ValueOf(db, 1), -1);
}

TEST_F(MultiUserComponents, AMemoIsNotReadWhileAnotherProgramCommitsTheTable) {
  auto a = HoldingTableLock(ltCommit, true);
  TDiskDatabase db(true, File);
  auto t = db.Table("T");
  t->Open();
  t->Edit();
  t->FieldByName("Note")->SetAsString("kept");
  t->Post();
  a->Send('g');
  ASSERT_EQ(a->Receive(), 'l');
  // A refresh could not read the table either: the dataset keeps its rows.
  Integer refreshes = 0;
  t->BeforeRefresh = [&](TDataSet*) { ++refreshes; };
  EXPECT_EQ(EngineErrorOf([&] { (void)t->FieldByName("Note")->GetAsString(); }), -13);
  EXPECT_EQ(refreshes, 0);
  EXPECT_FALSE(t->IsEmpty());
  a->Send('x');
  ASSERT_EQ(a->Wait(), 0);
  EXPECT_EQ(t->FieldByName("Note")->GetAsString(), "kept");
}

// A table another program opened exclusively does not open here.
TEST_F(MultiUserComponents, ATableOpenedExclusivelyElsewhereStaysShut) {
  auto a = OpenElsewhere(true);
  TDiskDatabase db(true, File);
  auto t = db.Table("T");
  EXPECT_EQ(components_test::CodeOf([&] { t->Open(); }), 20209);
  a->Send('x');
  ASSERT_EQ(a->Wait(), 0);
  t->Open();
  EXPECT_EQ(t->RecordCount(), 1);
}

// An index is built only while no other program has the table open.
TEST_F(MultiUserComponents, AnIndexWaitsForTheTableToItself) {
  auto a = OpenElsewhere(false);
  TDiskDatabase db(true, File);
  auto t = db.Table("T");
  std::string message;
  EXPECT_EQ(components_test::CodeOf([&] { t->AddIndex("ByV", "V", 0); }, &message), 20228);
  EXPECT_NE(message.find("Cannot access table 'T' in exclusive mode. Probably the table is open by another user"),
            std::string::npos);
  a->Send('x');
  ASSERT_EQ(a->Wait(), 0);
  t->AddIndex("ByV", "V", 0);
  t->GetIndexDefs()->Update();
  EXPECT_GE(t->GetIndexDefs()->IndexOf("ByV"), 0);
}

// A memo another program is rewriting in its edit: this program reads the
// committed value, cannot start an edit of the record, and so cannot open
// the memo for writing; it sees the new value once the other one posts.
TEST_F(MultiUserComponents, AMemoInAnotherProgramsEditIsNotWrittenHere) {
  {
    TDiskDatabase db(true, File);
    db.Exec("UPDATE T SET Note = 'committed'");
  }
  auto a = Spawn([&](TChild& Parent) {
    TDiskDatabase db(true, File);
    auto t = db.Table("T");
    t->Open();
    t->Edit();
    {
      std::unique_ptr<TStream> s = t->CreateBlobStream(t->FieldByName("Note"), bmWrite);
      s->WriteBuffer("draft", 5);
    }
    Parent.Send('e');
    Parent.Receive();
    t->Post();
    Parent.Send('p');
    Parent.Receive();
    return 0;
  });
  ASSERT_EQ(a->Receive(), 'e');
  TDiskDatabase db(true, File);
  auto t = db.Table("T");
  t->Open();
  TField* note = t->FieldByName("Note");
  EXPECT_EQ(note->GetAsString(), "committed");
  EXPECT_EQ(EngineErrorOf([&] { t->Edit(); }), -12);
  try {
    t->CreateBlobStream(note, bmWrite);
    ADD_FAILURE() << "a memo opened for writing outside an edit";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError, 10111);
  }
  a->Send('g');
  ASSERT_EQ(a->Receive(), 'p');
  t->Refresh();
  EXPECT_EQ(note->GetAsString(), "draft");
  a->Send('x');
  ASSERT_EQ(a->Wait(), 0);
}

// An UPDATE waits while another program holds the table for its changes,
// and goes on once it lets go.
TEST_F(MultiUserComponents, AStatementWaitsForAnotherProgramsTableLock) {
  auto a = HoldingTableLock(ltModified, false);
  ASSERT_EQ(a->Receive(), 'l');
  TDiskDatabase db(true, File);
  EXPECT_THROW(db.Exec("UPDATE T SET V = 7"), EABSException) << "held beyond the wait";
  // Up to 20 s, so that a slow machine's other program gets to let go.
  SetRetryWaitLimit(TRetryWaitLimit{4000, 5});
  a->Send('x');
  db.Exec("UPDATE T SET V = 7");  // waits for the other program's release
  EXPECT_EQ(ValueOf(db, 1), 7);
  ASSERT_EQ(a->Wait(), 0);
}

// Statements kept prepared from run to run see what another program
// committed between their runs, and the other program sees their changes.
TEST_F(MultiUserComponents, KeptStatementsSeeAnotherProgramsChangesBetweenRuns) {
  auto other = Spawn([this](TChild& Parent) {
    TDiskDatabase db(true, File);
    for (char step; (step = Parent.Receive()) != 'x';) {
      if (step == 'i') db.Exec("INSERT INTO T (K, V) VALUES (2, 20)");
      if (step == 'u') db.Exec("UPDATE T SET V = V + 100 WHERE K = 1");
      if (step == 'd') db.Exec("DELETE FROM T WHERE K = 2");
      if (step == 'n') db.Exec("UPDATE T SET V = V + 100, Note = 'after' WHERE K = 1");
      Parent.Send(static_cast<char>('0' + ValueOf(db, 1) % 10));
    }
    return 0;
  });
  auto ask = [&](char Step) { other->Send(Step); return other->Receive(); };
  TDiskDatabase db(true, File);
  auto select = db.Query("SELECT V FROM T WHERE K = :k");
  auto update = db.Query("UPDATE T SET V = V + :d WHERE K = :k");
  auto valueOf = [&](Integer K) { return KeptValueOf(*select, K); };
  auto add = [&](Integer K, Integer D) {
    update->ParamByName("d")->SetAsInteger(D);
    update->ParamByName("k")->SetAsInteger(K);
    update->ExecSQL();
    return update->RowsAffected();
  };
  EXPECT_EQ(valueOf(1), 0);
  EXPECT_EQ(valueOf(2), -1);
  EXPECT_EQ(ask('i'), '0');
  EXPECT_EQ(valueOf(2), 20);
  EXPECT_EQ(ask('u'), '0');
  EXPECT_EQ(valueOf(1), 100);
  EXPECT_EQ(add(1, 5), 1);
  EXPECT_EQ(ask('u'), '5') << "the other program sees the kept update's change";
  EXPECT_EQ(add(2, 1), 1);
  EXPECT_EQ(valueOf(1), 205);
  EXPECT_EQ(valueOf(2), 21);
  EXPECT_EQ(ask('d'), '5');
  EXPECT_EQ(add(2, 1), 0);
  EXPECT_EQ(valueOf(2), -1);
  // An open result that is not live is the row as of its open.
  auto row = db.Query("SELECT * FROM T WHERE K = :k");
  row->ParamByName("k")->SetAsInteger(1);
  for (const char* note : {"", "after"}) {
    row->Open();
    const Integer v = row->FieldByName("V")->GetAsInteger();
    EXPECT_EQ(row->FieldByName("Note")->GetAsString(), note);
    EXPECT_EQ(ask('n'), '5');
    EXPECT_EQ(row->FieldByName("V")->GetAsInteger(), v);
    EXPECT_EQ(row->FieldByName("Note")->GetAsString(), note);
    row->Close();
  }
  EXPECT_EQ(valueOf(1), 405);
  other->Send('x');
  ASSERT_EQ(other->Wait(), 0);
  EXPECT_TRUE(select->GetPrepared());
  EXPECT_TRUE(update->GetPrepared());
}

// Between its runs a kept SELECT holds nothing another program waits on:
// that program opens the table exclusively, builds an index (which needs
// the table to itself) and adds a row, and the next run here sees the row.
TEST_F(MultiUserComponents, AKeptSelectLetsAnotherProgramHaveItsTableBetweenRuns) {
  auto other = Spawn([this](TChild& Parent) {
    if (Parent.Receive() != 'g') return 1;
    TDiskDatabase db(true, File);
    auto t = db.Table("T");
    t->Exclusive = true;
    t->Open();
    t->Close();
    t->AddIndex("ByV", "V", 0);
    db.Exec("INSERT INTO T (K, V) VALUES (2, 5)");
    Parent.Send('d');
    return 0;
  });
  TDiskDatabase db(true, File);
  auto select = db.Query("SELECT K, V FROM T WHERE K = :k");
  auto valueOf = [&](Integer K) { return KeptValueOf(*select, K); };
  for (int run = 0; run < 3; ++run) {
    EXPECT_EQ(valueOf(1), 0);
    EXPECT_EQ(valueOf(2), -1);
  }
  other->Send('g');
  EXPECT_EQ(other->Receive(), 'd');
  ASSERT_EQ(other->Wait(), 0);
  EXPECT_EQ(valueOf(2), 5);
  EXPECT_EQ(valueOf(1), 0);
  EXPECT_TRUE(select->GetPrepared());
}

// A table this program opened and closed stays loaded while nobody changes
// the file; opened again after another program altered it, grew it past
// one page of records, indexed it, or dropped and made it again, it shows
// the table as it is now.
TEST_F(MultiUserComponents, ATableOpenedAgainShowsWhatAnotherProgramChangedMeanwhile) {
  auto other = Spawn([this](TChild& Parent) {
    TDiskDatabase db(true, File);
    for (char step; (step = Parent.Receive()) != 'x';) {
      if (step == 'a') {
        db.Exec("ALTER TABLE T ADD (W INTEGER)");
        for (Integer k = 2; k <= 400; ++k)
          db.Exec("INSERT INTO T (K, V, W) VALUES (" + std::to_string(k) + ", 0, " + std::to_string(k * 10) + ")");
        db.Exec("CREATE INDEX ByW ON T (W)");
      }
      if (step == 'r') {
        db.Exec("DROP TABLE T");
        db.Exec("CREATE TABLE T (Z VARCHAR(10), K INTEGER)");
        db.Exec("INSERT INTO T (Z, K) VALUES ('nova', 7)");
      }
      Parent.Send('k');
    }
    return 0;
  });
  TDiskDatabase db(true, File);
  auto t = db.Table("T");
  auto reopen = [&] {
    t->Close();
    t->Open();
  };
  t->Open();
  EXPECT_EQ(t->RecordCount(), 1);
  reopen();
  EXPECT_EQ(t->RecordCount(), 1) << "opened again with nothing changed";
  t->Close();
  other->Send('a');
  EXPECT_EQ(other->Receive(), 'k');
  t->Open();
  ASSERT_NE(t->FindField("W"), nullptr);
  EXPECT_EQ(t->RecordCount(), 400);
  t->SetIndexName("ByW");
  t->Last();
  EXPECT_EQ(t->FieldByName("K")->GetAsInteger(), 400);
  EXPECT_TRUE(t->Locate("W", Variant(Integer{2500}), 0));
  EXPECT_EQ(t->FieldByName("K")->GetAsInteger(), 250);
  t->Close();
  t->SetIndexName("");
  other->Send('r');
  EXPECT_EQ(other->Receive(), 'k');
  t->Open();
  EXPECT_EQ(t->FindField("W"), nullptr);
  ASSERT_NE(t->FindField("Z"), nullptr);
  EXPECT_EQ(t->RecordCount(), 1);
  EXPECT_EQ(t->FieldByName("Z")->GetAsString(), "nova");
  t->Close();
  other->Send('x');
  ASSERT_EQ(other->Wait(), 0);
}

// Prepared UPDATE, DELETE and SELECT statements run again on table T do on
// each run what statements made afresh with the same values do on its twin
// U, while another program changes the rows of both between the runs,
// alters them, and drops and makes them again (with the same columns and
// with others).
TEST_F(MultiUserComponents, KeptStatementsMatchFreshOnesWhileAnotherProgramChangesTheTables) {
  {
    TDiskDatabase db(true, File);
    db.Exec("CREATE TABLE U (K INTEGER, V INTEGER, Note MEMO)");
    db.Exec("CREATE INDEX ByKU ON U (K)");
    db.Exec("INSERT INTO U (K, V) VALUES (1, 0)");
  }
  // The other program's changes, each made to both tables.
  const std::map<char, const char*> changes = {
      {'i', "INSERT INTO {t} (K, V, Note) VALUES (2, 20, 'dva'); INSERT INTO {t} (K, V) VALUES (3, 30)"},
      {'u', "UPDATE {t} SET V = V + 100, Note = 'jinde' WHERE K = 1"},
      {'d', "DELETE FROM {t} WHERE K = 2"},
      {'a', "ALTER TABLE {t} ADD (Extra INTEGER)"},
      {'r', "DROP TABLE {t}; CREATE TABLE {t} (K INTEGER, V INTEGER, Note MEMO, Extra INTEGER);"
            "INSERT INTO {t} (K, V) VALUES (1, 7); INSERT INTO {t} (K, V) VALUES (4, 40)"},
      {'c', "DROP TABLE {t}; CREATE TABLE {t} (V INTEGER, K INTEGER, Note MEMO);"
            "INSERT INTO {t} (K, V) VALUES (1, 9); INSERT INTO {t} (K, V) VALUES (5, 50)"},
  };
  auto named = [](std::string Text, const char* Table) {
    for (size_t at; (at = Text.find("{t}")) != std::string::npos;) Text.replace(at, 3, Table);
    return Text;
  };
  auto other = Spawn([&](TChild& Parent) {
    TDiskDatabase db(true, File);
    for (char step; (step = Parent.Receive()) != 'x';) {
      db.Exec(named(changes.at(step), "T").c_str());
      db.Exec(named(changes.at(step), "U").c_str());
      Parent.Send('k');
    }
    return 0;
  });
  TDiskDatabase db(true, File);
  const char* texts[] = {"UPDATE {t} SET V = V + :d, Note = 'zde' WHERE K = :k", "DELETE FROM {t} WHERE K = :k + :d",
                         "SELECT K, V, Note FROM {t} WHERE K >= :k AND V > :d ORDER BY K"};
  std::vector<std::unique_ptr<TABSQuery>> kept;
  for (const char* text : texts) kept.push_back(db.Query(named(text, "T").c_str()));
  auto rowsOf = [](TABSQuery& Q) {
    std::string out;
    for (Q.First(); !Q.Eof(); Q.Next())
      out += Q.FieldByName("K")->GetAsString() + "|" + Q.FieldByName("V")->GetAsString() + "|" +
             Q.FieldByName("Note")->GetAsString() + "\n";
    return out;
  };
  auto contents = [&](const char* Table) {
    auto q = db.Query(("SELECT K, V, Note FROM " + std::string(Table) + " ORDER BY K, V").c_str());
    q->Open();
    return rowsOf(*q);
  };
  struct Step {
    char Change;  // the other program's, before the runs ('-': none)
    Integer K, D;
  } steps[] = {{'-', 1, 5}, {'i', 2, 1}, {'u', 1, 2}, {'-', 3, 0}, {'d', 1, 1}, {'a', 1, 3},
               {'-', 0, 3}, {'r', 1, 1}, {'-', 4, -1}, {'c', 1, 2}, {'u', 5, 0}, {'i', 1, 1}};
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(1, step.Change) + " " + std::to_string(step.K) + " " + std::to_string(step.D));
    if (step.Change != '-') {
      other->Send(step.Change);
      ASSERT_EQ(other->Receive(), 'k');
    }
    for (size_t i = 0; i < kept.size(); ++i) {
      auto fresh = db.Query(named(texts[i], "U").c_str());
      for (TABSQuery* q : {kept[i].get(), fresh.get()}) {
        q->ParamByName("k")->SetAsInteger(step.K);
        q->ParamByName("d")->SetAsInteger(step.D);
      }
      if (i < 2) {
        kept[i]->ExecSQL();
        fresh->ExecSQL();
        EXPECT_EQ(kept[i]->RowsAffected(), fresh->RowsAffected()) << texts[i];
      } else {
        kept[i]->Open();
        fresh->Open();
        EXPECT_EQ(rowsOf(*kept[i]), rowsOf(*fresh));
        kept[i]->Close();
      }
      EXPECT_TRUE(kept[i]->GetPrepared());
    }
    EXPECT_EQ(contents("T"), contents("U"));
  }
  other->Send('x');
  ASSERT_EQ(other->Wait(), 0);
}

// A prepared INSERT run again inside a transaction holds the table as a
// transaction's change does until its end, and not a moment longer: the
// other program opens it exclusively, and finds its rows, once the
// transaction is committed or rolled back.
TEST_F(MultiUserComponents, AKeptInsertLetsTheTableGoWhenItsTransactionEnds) {
  auto other = Spawn([this](TChild& Parent) {
    TDiskDatabase db(true, File);
    for (char step; (step = Parent.Receive()) != 'x';) {
      if (step == 'i') db.Exec("INSERT INTO T (K, V) VALUES (50, 500)");
      auto t = db.Table("T");
      t->Exclusive = true;
      const bool opened = components_test::CodeOf([&] { t->Open(); }) == 0;
      t.reset();
      auto q = db.Query("SELECT COUNT(*) AS N FROM T");
      q->Open();
      Parent.Send(opened ? 'y' : 'n');
      Parent.Send(static_cast<char>('0' + q->FieldByName("N")->GetAsInteger()));
    }
    return 0;
  });
  auto ask = [&](char Step = '?') {
    other->Send(Step);
    std::string answer(1, other->Receive());
    return answer + other->Receive();
  };
  TDiskDatabase db(true, File);
  auto insert = db.Query("INSERT INTO T (K, V) VALUES (:k, :v)");
  auto run = [&](Integer K) {
    insert->ParamByName("k")->SetAsInteger(K);
    insert->ParamByName("v")->SetAsInteger(K * 10);
    insert->ExecSQL();
  };
  db.Db->StartTransaction();
  for (Integer k = 2; k <= 4; ++k) run(k);
  EXPECT_EQ(ask(), "n1") << "the transaction holds the table and its rows are its own";
  db.Db->Commit(false);
  EXPECT_EQ(ask(), "y4");
  run(5);
  EXPECT_EQ(ask(), "y5");
  db.Db->StartTransaction();
  run(6);
  run(7);
  db.Db->Rollback();
  EXPECT_EQ(ask('i'), "y6") << "the other program's row";
  db.Db->StartTransaction();
  run(8);
  db.Db->Commit(false);
  EXPECT_EQ(ask(), "y7");
  other->Send('x');
  ASSERT_EQ(other->Wait(), 0);
  EXPECT_EQ(ValueOf(db, 4), 40);
  EXPECT_EQ(ValueOf(db, 6), -1);
  EXPECT_EQ(ValueOf(db, 50), 500);
  EXPECT_EQ(ValueOf(db, 8), 80);
  EXPECT_TRUE(insert->GetPrepared());
}

// Another program that drops table T and makes it again while this one's
// transaction holds changes of it is refused, sees the table as it stood
// until the commit and the transaction's rows after it, and the file stays
// whole (TearDown).
TEST_F(MultiUserComponents, ATableUnderAnotherProgramsTransactionIsNotDropped) {
  auto other = Spawn([this](TChild& Parent) {
    TDiskDatabase db(true, File);
    for (char step; (step = Parent.Receive()) != 'x';) {
      if (step == 'd') {
        const Integer code = components_test::CodeOf([&] {
          db.Exec("DROP TABLE T");
          db.Exec("CREATE TABLE T (K INTEGER, V INTEGER, Note MEMO)");
          db.Exec("INSERT INTO T (K, V) VALUES (9, 90)");
        });
        Parent.Send(code == 20208 ? 'r' : code == 0 ? 'd' : '?');
      }
      auto q = db.Query("SELECT COUNT(*) AS N FROM T");
      q->Open();
      Parent.Send(static_cast<char>('0' + q->FieldByName("N")->GetAsInteger()));
    }
    return 0;
  });
  TDiskDatabase db(true, File);
  db.Db->StartTransaction();
  db.Exec("INSERT INTO T (K, V) VALUES (2, 20)");
  db.Exec("INSERT INTO T (K, V) VALUES (3, 30)");
  other->Send('d');
  EXPECT_EQ(other->Receive(), 'r') << "the drop is refused";
  EXPECT_EQ(other->Receive(), '1') << "the other program sees the table as it stood";
  db.Db->Commit(false);
  other->Send('?');
  EXPECT_EQ(other->Receive(), '3');
  other->Send('x');
  ASSERT_EQ(other->Wait(), 0);
  EXPECT_EQ(ValueOf(db, 3), 30);
  EXPECT_EQ(ValueOf(db, 9), -1);
}

// Programs changing one file at once through tables and statements: what
// each committed is there afterwards and nothing else is; the indexes and
// the file agree with the rows.
TEST_F(MultiUserComponents, ConcurrentTablesAndStatementsKeepEveryCommittedChange) {
  SetRetryWaitLimit(std::nullopt);
  multi_user_workload::TResult total =
      multi_user_workload::Run(File, /*Programs=*/3, /*Seconds=*/1.5, /*Seed=*/7, Dir.Path);
  EXPECT_GT(total.Commits, 0);
  EXPECT_EQ(total.Failures, 0) << total.FirstFailure;
}

}  // namespace
