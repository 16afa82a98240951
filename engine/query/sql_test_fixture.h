#pragma once
// Test support: a query over a fresh table store, with results rendered as
// text rows (FormatCell) and errors as their native codes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/foundation/abs_exception.h"
#include "engine/query/sql_processor.h"
#include "engine/query/sql_table_store.h"
#include "platform/rtl/date_time.h"

namespace sql_test {

using TRows = std::vector<std::vector<std::string>>;

// The text of a value: NULL, integers as numbers, floating and currency
// values with three decimals, logical values as 1 or 0, dates as
// yyyy-mm-dd, anything else as its text.
inline std::string FormatCell(const Variant& V) {
  char buf[64];
  if (VarType(V) == (varArray | varByte)) {
    // Bytes as the characters they are.
    std::string bytes;
    for (Integer i = VarArrayLowBound(V, 1); i <= VarArrayHighBound(V, 1); ++i)
      bytes.push_back(static_cast<char>(VarArrayGet(V, i).AsInteger()));
    return bytes;
  }
  switch (VarType(V)) {
    case varEmpty:
    case varNull:
      return "NULL";
    case varBoolean:
      return V.AsBoolean() ? "1" : "0";
    case varSingle:
    case varDouble:
    case varCurrency:
      std::snprintf(buf, sizeof buf, "%.3f", V.AsDouble());
      return buf;
    case varDate: {
      Word y, m, d;
      DecodeDate(V.AsDateTime(), y, m, d);
      std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", unsigned(y), unsigned(m), unsigned(d));
      return buf;
    }
    default:
      return VarTypeIsInteger(VarType(V)) ? std::to_string(V.AsInt64()) : V.AsString();
  }
}

inline std::string FormatValue(const TABSVariant& v) {
  if (v.IsNull()) return "NULL";
  const char* bytes = static_cast<const char*>(v.GetBuffer());
  if (v.GetDataType() == bftMemo || v.GetDataType() == bftWideMemo) return v.GetAsString();
  if (v.GetDataType() == bftBytes) return std::string(bytes, static_cast<size_t>(v.GetSize()));
  // A length word, then the bytes.
  if (v.GetDataType() == bftVarBytes)
    return std::string(bytes + 2, static_cast<Byte>(bytes[0]) | static_cast<size_t>(static_cast<Byte>(bytes[1])) << 8);
  // A date's variant is a plain number; its text is the date's.
  if (v.GetDataType() == bftDate || v.GetDataType() == bftDateTime)
    return FormatCell(Variant::FromDateTime(v.GetAsDateTime()));
  return FormatCell(v.GetAsVariant());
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
