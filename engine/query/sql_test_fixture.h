#pragma once
// Test support: a query over a fresh table store, with results rendered as
// text rows (integers as numbers, floating values with three decimals,
// NULL as "NULL") and errors as their native codes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/foundation/abs_exception.h"
#include "engine/query/sql_processor.h"
#include "engine/query/sql_table_store.h"

namespace sql_test {

using TRows = std::vector<std::vector<std::string>>;

inline std::string FormatValue(const TABSVariant& v) {
  if (v.IsNull()) return "NULL";
  switch (v.GetDataType()) {
    case bftSingle:
    case bftFloat:
    case bftExtended:
    case bftCurrency: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(v.GetAsDouble()));
      return buf;
    }
    case bftShortInt:
    case bftSmallInt:
    case bftInteger:
    case bftLargeInt:
    case bftByte:
    case bftWord:
    case bftCardinal:
      return std::to_string(v.GetAsLargeInt());
    default:
      return v.GetAsString();
  }
}

inline TRows ReadRows(TABSSQLTable* Cursor) {
  TRows rows;
  if (!Cursor) return rows;
  TABSVariant v;
  for (Cursor->First(); !Cursor->Eof(); Cursor->Next()) {
    std::vector<std::string> row;
    for (Integer i = 0; i < Cursor->GetVisibleFieldCount(); ++i) {
      Cursor->GetFieldValue(Cursor->GetVisibleFieldNo(i), v);
      row.push_back(FormatValue(v));
    }
    rows.push_back(row);
  }
  return rows;
}

inline std::string RowsText(const TRows& Rows) {
  std::string out;
  for (const auto& r : Rows) {
    for (size_t i = 0; i < r.size(); ++i) out += (i ? "|" : "") + r[i];
    out += "\n";
  }
  return out;
}

class TSQLFixture {
 public:
  TSQLFixture() : Context(Store) {
    Context.DatabaseName = "db";
    Context.SessionName = "s1";
    Context.SelectLockTries = 3;
    Context.SelectLockDelayMs = 1;
    Context.ChangeLockTries = 3;
    Context.ChangeLockDelayMs = 1;
  }

  // Runs a script; RowsAffected of the run.
  Int64 Exec(const std::string& Sql) {
    TABSSQLProcessor p(&Context);
    p.SetSQLText(Sql);
    p.ExecSQL();
    return p.RowsAffected;
  }

  TRows Query(const std::string& Sql, bool RequestLive = false) {
    Processor = std::make_unique<TABSSQLProcessor>(&Context);
    Processor->RequestLive = RequestLive;
    Processor->SetSQLText(Sql);
    Cursor = Processor->OpenResultCursor(ReadOnly);
    return ReadRows(Cursor);
  }

  std::vector<std::string> Columns() const {
    std::vector<std::string> out;
    for (Integer i = 0; Cursor && i < Cursor->GetVisibleFieldCount(); ++i) out.push_back(Cursor->GetVisibleFieldName(i));
    return out;
  }

  // The native code of the error the script raises (0 when none), and its
  // message.
  Integer Error(const std::string& Sql, std::string* Message = nullptr) {
    try {
      Query(Sql);
    } catch (const EABSException& e) {
      if (Message) *Message = e.Message;
      return e.NativeError;
    }
    return 0;
  }

  TABSSQLTableStore Store;
  TABSSQLStoreContext Context;
  std::unique_ptr<TABSSQLProcessor> Processor;
  TABSSQLTable* Cursor = nullptr;
  bool ReadOnly = true;
};

}  // namespace sql_test
