#pragma once
// Test support for damaged database files: a sample database of every kind
// of stored value, and a reading of a whole file through the table layer as
// a program showing its tables would: every table physically and along
// every index both ways, every value as text, every memo and BLOB. An error
// of the engine ends the reading (Refused); anything else (a crash, a hang)
// is the caller's to catch. Used by the damaged-file test and the fuzz
// target over whole files; needs no GoogleTest.

#include <functional>
#include <random>
#include <string>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/data_types.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/storage_test_support.h"
#include "platform/rtl/strings.h"

namespace damaged_file {

struct TReading {
  bool Refused = false;
  std::string Error;
  std::string Text;  // what was read, in reading order
};

// A database at File with table "Items" of Rows rows holding every kind of
// stored value (an integer key, a text, a float, a date, a date-time, a
// time, a large integer, a flag, a memo shared or chained), two indexes,
// every seventh row deleted; pages of PageSize bytes.
inline void WriteSample(const std::string& File, Word PageSize, Integer Rows) {
  using namespace storage_test;
  {
    TABSDiskDatabaseData creator(File);
    creator.MaxConnections = 4;
    creator.PageSize = PageSize;
    creator.CreateDatabase();
  }
  TABSDiskDatabaseData db(File);
  TTestSession session;
  db.ConnectSession(&session);
  {
    TTestCursor c(db, session, "Items");
    TABSFieldDefs f;
    AddField(f, "K", aftInteger);
    AddField(f, "Name", aftString, 24);
    AddField(f, "Price", aftFloat);
    AddField(f, "Day", aftDate);
    AddField(f, "At", aftDateTime);
    AddField(f, "Clock", aftTime);
    AddField(f, "Big", aftLargeInt);
    AddField(f, "Flag", aftLogical);
    TABSFieldDef* memo = AddField(f, "Memo", aftMemo);
    memo->BLOBCompressionAlgorithm = 1;
    memo->BLOBCompressionMode = 1;
    memo->BLOBBlockSize = 600;
    TABSIndexDefs i;
    AddIndex(i, "ByK", {{"K", false, false}}, true);
    AddIndex(i, "ByName", {{"Name", true, true}, {"Day", false, false}});
    c.Create(f, i, TABSConstraintDefs());
    std::mt19937 rng(5);
    for (Integer k = 0; k < Rows; ++k) {
      c.BeginInsert();
      c.SetInt("K", k * 37 % 1000);
      c.SetStr("Name", ("item" + std::to_string(rng() % 500)).c_str());
      auto set = [&](const char* Field, const std::function<void(TABSVariant&)>& Value) {
        TABSVariant v;
        Value(v);
        c.SetFieldValue(c.FieldDefs.IndexOf(Field), v, nullptr, true);
      };
      set("Price", [&](TABSVariant& v) { v.SetAsDouble(static_cast<double>(rng() % 100000) / 100); });
      set("Day", [&](TABSVariant& v) { v.SetAsDate(40000 + rng() % 9000); });
      set("At", [&](TABSVariant& v) { v.SetAsDateTime(40000 + static_cast<double>(rng() % 900000) / 100); });
      set("Clock", [&](TABSVariant& v) { v.SetAsTime(static_cast<double>(rng() % 1000) / 1000); });
      set("Big", [&](TABSVariant& v) { v.SetAsLargeInt(static_cast<Int64>(rng()) << 20); });
      set("Flag", [&](TABSVariant& v) { v.SetAsBoolean(rng() % 2 == 0); });
      if (k % 3 != 0) {
        const std::string memo(k % 5 == 0 ? 3 * PageSize + k * 7 : k * 3, static_cast<char>('a' + k % 26));
        auto s = c.OpenBlob(c.FieldDefs.IndexOf("Memo"), 2);
        s->WriteBuffer(memo.data(), static_cast<Integer>(memo.size()));
        c.CloseBlob(std::move(s));
      }
      c.PostRecord();
    }
    c.SetToBegin();
    for (Integer n = 0; c.GetRecord(nullptr, grmNext) == grOK; ++n)
      if (n % 7 == 3) c.DeleteRecord();
  }
  db.DisconnectSession(&session);
}

inline void ReadRows(storage_test::TTestCursor& Cursor, const AnsiString& Index, bool Forward, std::string& Text) {
  Cursor.SetIndexName(Index);
  if (Forward)
    Cursor.SetToBegin();
  else
    Cursor.SetToEnd();
  Text += "rows of '" + Index + (Forward ? "' forward\n" : "' backward\n");
  while (Cursor.GetRecord(nullptr, Forward ? grmNext : grmPrior) == grOK) {
    for (Integer i = 0; i < Cursor.FieldDefs.GetCount(); ++i) {
      const TABSFieldDef* field = Cursor.FieldDefs.GetFieldDef(i);
      if (IsRecordFieldNull(Cursor.CurrentRecord, i)) {
        Text += "null;";
      } else if (IsBlobBaseType(field->BaseType)) {
        auto blob = Cursor.OpenBlob(i, 1);
        std::string bytes(static_cast<size_t>(blob->GetSize()), '\0');
        if (!bytes.empty()) blob->ReadBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
        Text += bytes + ";";
      } else {
        TABSVariant value;
        Cursor.GetFieldValue(i, value, true);
        Text += value.GetAsString() + ";";
      }
    }
    Text += "\n";
  }
}

inline TReading ReadWhole(const std::string& File) {
  TReading reading;
  try {
    TABSDiskDatabaseData db(File);
    storage_test::TTestSession session;
    db.ConnectSession(&session);
    try {
      TStringList tables;
      db.GetTablesList(tables);
      for (Integer t = 0; t < tables.GetCount(); ++t) {
        storage_test::TTestCursor cursor(db, session, tables.Get(t));
        cursor.OpenTable();
        reading.Text += "table '" + tables.Get(t) + "' of " + std::to_string(cursor.GetRecordCount()) + " rows\n";
        ReadRows(cursor, "", true, reading.Text);
        for (Integer i = 0; i < cursor.IndexDefs.GetCount(); ++i) {
          ReadRows(cursor, cursor.IndexDefs.GetItem(i)->Name, true, reading.Text);
          ReadRows(cursor, cursor.IndexDefs.GetItem(i)->Name, false, reading.Text);
        }
      }
    } catch (...) {
      db.DisconnectSession(&session);
      throw;
    }
    db.DisconnectSession(&session);
  } catch (const Exception& e) {
    reading.Refused = true;
    reading.Error = e.Message;
  }
  return reading;
}

}  // namespace damaged_file
