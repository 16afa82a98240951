#pragma once
// The rows a query answers on our side and on SQLite's, each row as
// "v1|v2|...", NULL as "N", for tests that compare the two engines.

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/db/dataset.h"

namespace sqlite_reference {

using TRows = std::vector<std::string>;

// The current row of Q.
inline std::string RowOf(TDataSet& Q) {
  std::string row;
  for (Integer i = 0; i < Q.GetFields().GetCount(); ++i) {
    const TField* f = Q.GetFields().GetField(i);
    row += (i ? "|" : "") + (f->IsNull() ? std::string("N") : f->GetAsString());
  }
  return row;
}

inline TRows ReadRows(TDataSet& Q) {
  TRows out;
  for (Q.First(); !Q.Eof(); Q.Next()) out.push_back(RowOf(Q));
  return out;
}

// Runs statements that return no rows; an error of SQLite's is raised.
inline void LiteExec(sqlite3* Db, const std::string& Sql) {
  char* err = nullptr;
  if (sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string m = err != nullptr ? err : "?";
    sqlite3_free(err);
    throw std::runtime_error("sqlite: " + m + " in " + Sql);
  }
}

inline TRows LiteRows(sqlite3* Db, const std::string& Sql) {
  TRows out;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(Db, Sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(Db) + " in " + Sql);
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      row += (i ? "|" : "") + (t ? std::string(t) : std::string("N"));
    }
    out.push_back(row);
  }
  sqlite3_finalize(st);
  return out;
}

}  // namespace sqlite_reference
