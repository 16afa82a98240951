#pragma once
// Helper of the engine's tests: a session that is always connected and
// keeps no database, noting only whether a transaction is open.

#include "engine/foundation/abs_session.h"

namespace foundation_test {

class TTestSession : public TABSBaseSession {
 public:
  bool GetConnected() override { return true; }
  void SetConnected(bool) override {}
  bool GetFreeSpaceFlag() override { return false; }
  void SetFreeSpaceFlag(bool) override {}
  void CreateDatabase() override {}
  void GetTableNames(TStrings&) override {}
  bool TableExists(const AnsiString&) override { return false; }
  void StartTransaction() override { InTransaction = 1; }
  void Commit(bool) override { InTransaction = 0; }
  void Rollback() override { InTransaction = 0; }
  void FlushDatabase() override {}
};

}  // namespace foundation_test
