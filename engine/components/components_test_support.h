#pragma once
// Helpers for the components' tests on a real database file: a fresh file
// in a scratch folder reached through a database component, and the
// datasets on it.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/components/abs_database.h"
#include "engine/components/abs_engine_error.h"
#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_exception_test_util.h"
#include "engine/components/abs_query.h"
#include "engine/components/abs_table.h"
#include "platform/os/test_support.h"
#include "platform/ui/headless_backend.h"

namespace components_test {

// A memo of Length bytes that tells its row and its version apart.
inline std::string MemoOf(Integer K, Integer Version, Integer Length) {
  std::string m = std::to_string(K) + "v" + std::to_string(Version) + ":";
  while (static_cast<Integer>(m.size()) < Length) m += static_cast<char>('a' + (K * 7 + m.size()) % 26);
  return m.substr(0, static_cast<size_t>(Length));
}

// The code of what F raises: an engine error's result code (-1 .. -13), an
// engine exception's native code; 0 when F raises nothing.
inline Integer CodeOf(const std::function<void()>& F, std::string* Message = nullptr) {
  try {
    return foundation_test::CodeOf(F, Message);
  } catch (const EABSEngineError& e) {
    if (Message) *Message = e.Message;
    return e.ErrorCode;
  }
}

// A database file of its own, connected through a database component of
// the default session named after the file.
class TDiskDatabase {
 public:
  // A new file of its own, or, with File, that file (created when Create);
  // enciphered with Password when one is given.
  explicit TDiskDatabase(bool MultiUser = false, const std::string& File = std::string(), bool Create = false,
                         const AnsiString& Password = AnsiString()) {
    ui::UseHeadlessBackend();
    if (File.empty()) Dir.emplace("abs_database");
    FileName = File.empty() ? *Dir / "data.abs" : File;
    Name = "Disk" + std::to_string(++Counter()) + "_" + std::to_string(static_cast<long>(getpid()));
    Db = std::make_unique<TABSDatabase>(nullptr);
    Db->SetDatabaseName(Name);
    Db->SetDatabaseFileName(FileName);
    Db->SilentMode = true;
    Db->MultiUser = MultiUser;
    Db->MaxConnections = 16;
    Db->Password = Password;
    if (File.empty() || Create) Db->CreateDatabase();
    Db->SetConnected(true);
  }
  ~TDiskDatabase() { Db.reset(); }
  TDiskDatabase(const TDiskDatabase&) = delete;
  TDiskDatabase& operator=(const TDiskDatabase&) = delete;

  std::unique_ptr<TABSTable> Table(const AnsiString& TableName) const {
    auto t = std::make_unique<TABSTable>(nullptr);
    t->SetDatabaseName(Name);
    t->SetTableName(TableName);
    return t;
  }
  std::unique_ptr<TABSQuery> Query(const AnsiString& Sql) const {
    auto q = std::make_unique<TABSQuery>(nullptr);
    q->SetDatabaseName(Name);
    q->SQL()->SetText(Sql);
    return q;
  }
  // Runs a statement that returns no rows.
  void Exec(const AnsiString& Sql) const { Query(Sql)->ExecSQL(); }

  // The folder of a file of its own; none when the caller names the file
  // (a forked program's copy would outlive a program killed mid-test).
  std::optional<os_test::TScratchDir> Dir;
  std::string FileName;
  AnsiString Name;
  std::unique_ptr<TABSDatabase> Db;

 private:
  static int& Counter() {
    static int n = 0;
    return n;
  }
};

}  // namespace components_test
