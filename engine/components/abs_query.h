#pragma once
// TABSQuery: runs SQL text through the engine's SQL processor; a SELECT's
// result cursor is shown as the dataset's rows.
//
// Not thread-safe: a dataset belongs to the thread that made it.

#include <memory>

#include "engine/components/abs_dataset.h"
#include "engine/components/abs_sql_binding.h"
#include "platform/rtl/strings.h"

class TABSSQLProcessor;

class TABSQuery : public TABSDataSet {
  VELTO_CLASS(TABSQuery, TABSDataSet)

 public:
  explicit TABSQuery(TComponent* AOwner);
  ~TABSQuery() override;

  // The SQL text; changing it closes and unprepares the query.
  TStringList* GetSQL() { return &FSQL; }
  TStringList* SQL() { return &FSQL; }
  void SetSQL(TStrings* Value);
  bool RequestLive = false;
  bool ParamCheck = true;

  bool CanModify() override { return !ReadOnly && !FResultReadOnly; }
  bool GetPrepared() const { return FProcessor != nullptr; }
  void Prepare() { SetPrepared(true); }
  void UnPrepare() { SetPrepared(false); }
  void SetPrepared(bool Value);
  // Runs the statements without a result cursor.
  void ExecSQL();
  Integer GetRowsAffected() const { return FRowsAffected; }
  Integer RowsAffected() const { return FRowsAffected; }
  // Closes and unprepares.
  void Disconnect();

 protected:
  std::unique_ptr<TABSLocalCursor> CreateCursor() override;
  void InternalOpen() override;
  void InternalRefresh() override;
  void ReleaseExternalCursor() override;

 private:
  void SQLChanged();
  void Execute(bool WithResult);

  TStringList FSQL;
  std::unique_ptr<TABSCursorQueryContext> FContext;
  std::unique_ptr<TABSSQLProcessor> FProcessor;
  Integer FRowsAffected = -1;
  bool FResultReadOnly = true;

 public:
  static void DescribeClass(TClassBuilder<TABSQuery>& c);
};
