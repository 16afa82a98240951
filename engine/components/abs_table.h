#pragma once
// TABSTable: a dataset over one table of a database, with its index, and
// the table operations (create, delete, empty, rename, indexes).
//
// Not thread-safe: a dataset belongs to the thread that made it.

#include "engine/components/abs_dataset.h"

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

  bool Exists();
  // Makes the table from FieldDefs and IndexDefs (an existing one is
  // replaced).
  void CreateTable();
  void DeleteTable();
  void EmptyTable();
  void RenameTable(const AnsiString& NewTableName);
  void AddIndex(const AnsiString& Name, const AnsiString& Fields, TIndexOptions Options,
                const AnsiString& DescFields = AnsiString());
  void DeleteIndex(const AnsiString& Name);
  void UpdateIndexDefs() override;

 protected:
  std::unique_ptr<TABSLocalCursor> CreateCursor() override;
  void InternalOpen() override;

 private:
  void CheckTableName() const;
  void ApplyIndex();

  AnsiString FTableName;
  AnsiString FIndexName;
  AnsiString FIndexFieldNames;

 public:
  static void DescribeClass(TClassBuilder<TABSTable>& c);
};
