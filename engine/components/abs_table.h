#pragma once
// TABSTable: a dataset over one table of a database, with its index, and
// the table operations (create, delete, empty, rename, indexes).
//
// Not thread-safe: a dataset belongs to the thread that made it.

#include <functional>

#include "engine/components/abs_database.h"
#include "engine/components/abs_dataset.h"
#include "platform/db/data_source.h"

// What an export of a table into SQL would write (kept for the form
// resources that set it).
class TABSExportToSqlOptions : public TPersistent {
  VELTO_CLASS(TABSExportToSqlOptions, TPersistent)

 public:
  bool Structure = true;
  bool AddDropTable = true;
  bool BlobSettings = false;
  bool Data = false;
  bool FieldNamesInInserts = false;
  bool QuotedNames = false;
  void Assign(TPersistent* Source) override;

  static void DescribeClass(TClassBuilder<TABSExportToSqlOptions>& c);
};

class TABSTable : public TABSDataSet {
  VELTO_CLASS(TABSTable, TABSDataSet)

 public:
  explicit TABSTable(TComponent* AOwner);
  ~TABSTable() override;

  const AnsiString& GetTableName() const { return FTableName; }
  void SetTableName(const AnsiString& Value);
  const AnsiString& GetIndexName() const { return FIndexName; }
  void SetIndexName(const AnsiString& Value);
  const AnsiString& GetIndexFieldNames() const { return FIndexFieldNames; }
  void SetIndexFieldNames(const AnsiString& Value);

  // --- keys and ranges over the current index
  // Set-key state on the search key, emptied; GotoKey finds the first
  // record at or of the key's index fields. FindKey does both with the
  // values of the leading index fields.
  void SetKey();
  bool GotoKey();
  bool FindKey(const std::vector<Variant>& KeyValues);
  // Set-key state on the start or the end of the range, emptied; ApplyRange
  // restricts the rows to it (a key that leaves its trailing fields empty
  // compares its leading ones), CancelRange lifts it.
  void SetRangeStart();
  void SetRangeEnd();
  void ApplyRange();
  void CancelRange();
  // The Index-th field of the current index ("Field index out of range").
  TField* GetIndexField(Integer Index);
  void SetIndexField(Integer Index, TField* Value);
  void Post() override;
  void Cancel() override;

  // --- master-detail: the rows whose leading index fields hold the master
  // fields' values ("a;b").
  TDataSource* GetMasterSource() const { return FMasterLink->GetDataSource(); }
  void SetMasterSource(TDataSource* Value);
  const AnsiString& GetMasterFields() const { return FMasterLink->GetFieldNames(); }
  void SetMasterFields(const AnsiString& Value);
  TDataSource* GetDataSource() const override { return FMasterLink->GetDataSource(); }

  // --- provider interface
  AnsiString PSGetTableName() override { return FTableName; }
  void PSSetCommandText(const AnsiString& Text) override;
  TIndexDefs* PSGetIndexDefs();
  // The index of IndexName, else of IndexFieldNames, else the first
  // primary, else the first unique index (a copy), or nil.
  std::unique_ptr<TIndexDef> PSGetDefaultOrder() override;
  // The fields of the first unique index the dataset shows all of, else
  // every field.
  AnsiString PSGetKeyFields() override;
  // A range from the parameters (by the field of a parameter's name, else
  // the index field of its position); none lifts the range.
  void PSSetParams(TParams* Params) override;
  // The index over Fields (with the descending and case-insensitive ones)
  // the cursor finds or makes (10311 without a cursor).
  AnsiString GetIndexNameForFields(const AnsiString& Fields, const AnsiString& DescFields = AnsiString(),
                                   const AnsiString& CaseInsFields = AnsiString());
  // Switches to an index over Fields ("ASC"/"DESC", "CASE"/"NO_CASE" per
  // field; 10319 without a cursor).
  void SetIndexByFields(const TStrings& Fields, const TStrings& Directions, const TStrings& CaseOptions);

  bool Exists();
  // Makes the table from FieldDefs and IndexDefs (an existing one is
  // replaced).
  void CreateTable();
  void DeleteTable();
  void EmptyTable();
  void RenameTable(const AnsiString& NewTableName);
  // Adds an index under the table's exclusive lock: 20046 for an empty
  // name, 20047 for no fields, 20228 when another program keeps the table.
  void AddIndex(const AnsiString& Name, const AnsiString& Fields, TIndexOptions Options,
                const AnsiString& DescFields = AnsiString(), const AnsiString& CaseInsFields = AnsiString());
  void DeleteIndex(const AnsiString& Name);
  void UpdateIndexDefs() override;
  // Renames a field of the (closed) table.
  void RenameField(const AnsiString& OldName, const AnsiString& NewName);
  // Copies the table, its definitions (with the engine's settings) and
  // rows, into DestTableName of this database or, with
  // DestDatabaseFileName, of that database file. Errors go into Log; with
  // IgnoreErrors a refused copy returns False instead of raising. Continue
  // comes back False when the progress handler stopped the copy.
  bool CopyTable(const AnsiString& DestTableName, AnsiString& Log, Integer StartPercent, Integer EndPercent,
                 bool CopyIndexes, bool Overwrite, bool IgnoreErrors, const AnsiString& DestPassword,
                 const AnsiString& DestDatabaseFileName, bool& Continue);
  // The same with Progress in place of the table's own progress handlers.
  bool CopyTableWith(const AnsiString& DestTableName, AnsiString& Log, Integer StartPercent, Integer EndPercent,
                     bool CopyIndexes, bool Overwrite, bool IgnoreErrors, const AnsiString& DestPassword,
                     const AnsiString& DestDatabaseFileName, bool& Continue,
                     const std::function<void(Integer PercentDone, bool& Continue)>& Progress);

  // Makes the table anew from Source's definitions (a TABSDataSet gives
  // its engine settings and indexes; another dataset its FieldDefs and the
  // indexes of SourceIndexDefs that have a field list) and copies its rows.
  // Problems go into Log; the result is whether there were none.
  bool ImportTable(TDataSet* Source, AnsiString& Log, TIndexDefs* SourceIndexDefs = nullptr);
  // Makes the (closed) table anew from the editable advanced definitions
  // (GetRestructureFieldDefs, GetRestructureIndexDefs; read from the table
  // when empty) and copies its rows, each field to the definition that
  // carries its field number. On failure the table stays as it was, and
  // the error is raised; False when the progress handler stopped it.
  bool RestructureTable(AnsiString& Log);

  TABSExportToSqlOptions* GetExportToSqlOptions() const { return FExportToSqlOptions.get(); }
  void SetExportToSqlOptions(TABSExportToSqlOptions* Value) { FExportToSqlOptions->Assign(Value); }

  bool Exclusive = false;
  // The table lives in the "TEMP" database (set while closed).
  bool GetTemporary() const { return FTemporary; }
  void SetTemporary(bool Value);
  TNotifyEvent BeforeCopy, AfterCopy, BeforeImport, AfterImport, BeforeExport, AfterExport, BeforeRestructure,
      AfterRestructure, BeforeBatchMove, AfterBatchMove;
  TABSOperationProgressEvent OnCopyProgress, OnImportProgress, OnExportProgress, OnRestructureProgress,
      OnBatchMoveProgress;

 protected:
  std::unique_ptr<TABSLocalCursor> CreateCursor() override;
  void InternalOpen() override;
  void OpenRestrictions() override;
  void DoOnNewRecord() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  // The definitions go into the form resource only with StoreDefs.
  bool DefsStored();
  bool FieldDefsStored();
  // 'Cannot perform '<Operation>' operation on a database in transaction'.
  void CheckNotInTransaction(Integer Code, const char* Operation);
  void CheckTableName() const;
  void ApplyIndex();
  // Table Name of Other's database (session, database, memory, temporary).
  void PlaceBeside(const TABSTable& Other, const AnsiString& Name);
  void SetKeyBuffer(TKeyIndex Index, bool Clear);
  void PostKeyBuffer(bool Commit);
  // Puts the range being edited into force; false when it is the one in
  // force already.
  bool SetCursorRange();
  // The range of the master's current record.
  void SetLinkRanges(const std::vector<TField*>& MasterFields);
  void MasterChanged(TObject* Sender);
  void MasterDisabled(TObject* Sender);

  std::unique_ptr<TMasterDataLink> FMasterLink;
  std::unique_ptr<TABSExportToSqlOptions> FExportToSqlOptions = std::make_unique<TABSExportToSqlOptions>();
  bool FOpeningCursor = false;

  bool CopyTableImpl(const AnsiString& DestTableName, AnsiString& Log, Integer StartPercent, Integer EndPercent,
                     bool CopyIndexes, bool Overwrite, bool IgnoreErrors, const AnsiString& DestPassword,
                     const AnsiString& DestDatabaseFileName, bool& Continue, const TABSProgressHandlers& Handlers);

  AnsiString FTableName;
  AnsiString FIndexName;
  AnsiString FIndexFieldNames;
  bool FTemporary = false;

 public:
  static void DescribeClass(TClassBuilder<TABSTable>& c);
};

// Copies every row of Source into Dest (import, copy and restructure):
// fields by name, or, with FieldNoMap (Dest's definitions carrying the
// numbers of Source's fields they come from), by field number. A field that
// cannot take its value is left Null and a row that cannot be posted is
// skipped, each logged in Log; without IgnoreErrors either ends the copy
// with the error. Progress hears the percentage between StartPercent and
// EndPercent; when it answers Continue = False the copy stops and returns
// False. Source is left on the record it was on.
bool CopyDataSetRecords(TDataSet& Source, TDataSet& Dest, Integer StartPercent, Integer EndPercent,
                        const std::function<void(Integer PercentDone, bool& Continue)>& Progress,
                        const TABSAdvFieldDefs* FieldNoMap, bool IgnoreErrors, bool& Continue, AnsiString& Log);
