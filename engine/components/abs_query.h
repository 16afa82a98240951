#pragma once
// TABSQuery: runs SQL text through the engine's SQL processor; a SELECT's
// result cursor is shown as the dataset's rows. Parameters are written
// ":name" in the text; with ParamCheck the list Params follows the text,
// and a detail query fills the parameters left unbound from the fields of
// its master DataSource.
//
// Not thread-safe: a dataset belongs to the thread that made it.

#include <memory>
#include <utility>
#include <vector>

#include "engine/components/abs_dataset.h"
#include "engine/components/abs_sql_binding.h"
#include "platform/db/data_source.h"
#include "platform/db/params.h"
#include "platform/rtl/strings.h"

class TABSLocalSQLProcessor;
class TABSQuery;

// Refreshes the query when its master opens, closes or moves.
class TABSQueryDataLink : public TDetailDataLink {
 public:
  explicit TABSQueryDataLink(TABSQuery* Query) : FQuery(Query) {}
  TDataSet* GetDetailDataSet() override;

 protected:
  void ActiveChanged() override;
  void RecordChanged(TField* Field) override;
  void CheckBrowseMode() override;

 private:
  TABSQuery* FQuery;
};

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
  TParams* GetParams() { return &FParams; }
  // Takes the values of the parameters of the same names.
  void SetParams(TParams* Value);
  TParam* ParamByName(std::string_view Name) const { return FParams.ParamByName(Name); }
  Integer GetParamCount() const { return FParams.GetCount(); }
  TDataSource* GetDataSource() const override { return FDataLink.GetDataSource(); }
  // Refuses a link that leads back to this query.
  void SetDataSource(TDataSource* Value);
  // The text as parsed for parameters.
  const AnsiString& GetText() const { return FText; }

  bool CanModify() override { return !ReadOnly && !FResultReadOnly; }
  bool GetPrepared() const { return FPrepared; }
  void Prepare() { SetPrepared(true); }
  void UnPrepare() { SetPrepared(false); }
  void SetPrepared(bool Value);
  // Runs the statements without a result cursor.
  void ExecSQL();
  // While prepared the processor's count, else the one of the last run.
  Integer GetRowsAffected() const;
  Integer RowsAffected() const { return GetRowsAffected(); }
  // Closes and unprepares.
  void Disconnect() override;
  void SetDBFlag(Integer Flag, bool Value) override;
  // Closes and reopens the query on the master's current values.
  void RefreshParams();

  // --- provider interface
  void PSExecute() { ExecSQL(); }
  TParams* PSGetParams() { return &FParams; }
  // Takes the values of a non-empty list and closes.
  void PSSetParams(TParams* Params) override;
  void PSSetCommandText(const AnsiString& Text) override;
  // The first table the SQL text reads (after FROM), or "".
  AnsiString PSGetTableName() override;
  // The inherited order, else the fields of the text's ORDER BY (nil
  // without one).
  std::unique_ptr<TIndexDef> PSGetDefaultOrder() override;

  // A block of bytes the form resource keeps as "Data" for the query.
  const std::string& GetData() const { return FData; }
  void SetData(const std::string& Value) { FData = Value; }

 protected:
  std::unique_ptr<TABSLocalCursor> CreateCursor() override;
  void InternalOpen() override;
  void InternalRefresh() override;
  void ReleaseExternalCursor() override;
  void Loaded() override;
  void DefineProperties(TFiler* Filer) override;

 private:
  void SQLChanged();
  void Execute(bool WithResult);
  // Whether the processor was made for the query's database, session and
  // flags as they are now (they may change while the query is closed).
  bool PreparedAsNow();
  // Hands the parameter values to the processor.
  void BindParams(bool ForParseOnly);
  void FillParamsFromMaster();

  TStringList FSQL;
  TParams FParams;
  TABSQueryDataLink FDataLink;
  AnsiString FText;
  std::unique_ptr<TABSCursorQueryContext> FContext;
  std::unique_ptr<TABSLocalSQLProcessor> FProcessor;
  // The names versions of FParams and of the processor's list when
  // BindParams last gave the names over: while both hold, they are equal.
  Int64 FNamedVersion = -1, FNamedStamp = -1;
  // Each parameter's declared type when BindParams last bound it, and the
  // engine type that stands for it.
  std::vector<std::pair<TFieldType, TABSBaseFieldType>> FBindTypes;
  bool FPrepared = false;
  Integer FRowsAffected = -1;
  bool FResultReadOnly = true;
  bool FExecuting = false;
  std::string FData;

 public:
  static void DescribeClass(TClassBuilder<TABSQuery>& c);
};
