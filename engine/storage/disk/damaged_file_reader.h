#pragma once
// Test support for damaged database files: opens a file and reads all of it
// through the table layer, as a program showing its tables would: every
// table physically and along every index both ways, every value as text,
// every memo and BLOB. An error of the engine ends the reading (Refused);
// anything else (a crash, a hang) is the caller's to catch. Used by the
// damaged-file test and the fuzz target over whole files; needs no
// GoogleTest.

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
