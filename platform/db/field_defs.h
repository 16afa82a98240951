#pragma once
// `TFieldDef` and `TFieldDefs`: the column definitions a dataset reads from
// its storage (or from a form resource) and makes its default fields from.
//
// The definitions are a collection owned by the dataset; each definition
// keeps its field number (1-based, its place unless set otherwise). `Updated`
// tells whether they reflect the storage; `Update` asks the dataset to
// re-read them. Not thread-safe.

#include <memory>
#include <string>
#include <unordered_map>
#include <string_view>

#include "platform/classes/collection.h"
#include "platform/db/db_reflect.h"
#include "platform/db/db_types.h"

class TDataSet;
class TField;
class TFieldDefs;
class TComponent;

class TFieldDef : public TCollectionItem {
  VELTO_CLASS(TFieldDef, TCollectionItem)

 public:
  explicit TFieldDef(TCollection* Collection);
  TFieldDef(TFieldDefs* Owner, const AnsiString& Name, TFieldType DataType, Integer Size,
            bool Required, Integer FieldNo);

  const AnsiString& GetName() const { return FName; }
  void SetName(const AnsiString& Value);
  TFieldType GetDataType() const { return FDataType; }
  void SetDataType(TFieldType Value);
  Integer GetSize() const { return FSize; }
  void SetSize(Integer Value);
  Integer GetPrecision() const { return FPrecision; }
  void SetPrecision(Integer Value);
  TFieldAttributes GetAttributes() const { return FAttributes; }
  void SetAttributes(TFieldAttributes Value);
  bool GetRequired() const { return (FAttributes & (1u << faRequired)) != 0; }
  void SetRequired(bool Value);
  bool InternalCalcField = false;
  // 1-based; its place in the collection unless set.
  Integer GetFieldNo() const { return FFieldNo > 0 ? FFieldNo : GetIndex() + 1; }
  // The same for a caller that knows the place (Index, 0-based).
  Integer GetFieldNoAt(Integer Index) const { return FFieldNo > 0 ? FFieldNo : Index + 1; }
  void SetFieldNo(Integer Value) { FFieldNo = Value; }
  // The field class this definition makes (nil for types without one).
  TClass GetFieldClass() const;
  // A new field of that class for the definition's dataset, owned by Owner.
  TField* CreateField(TComponent* Owner);
  // The same field in no dataset and owned by none (DataSet names the
  // dataset in the error for a type without a field class).
  std::unique_ptr<TField> NewField(TDataSet* DataSet) const;

  std::string GetDisplayName() const override { return FName; }
  void SetDisplayName(const std::string& Value) override { SetName(Value); }
  void Assign(TPersistent* Source) override;

 private:
  AnsiString FName;
  TFieldType FDataType = ftUnknown;
  Integer FSize = 0;
  Integer FPrecision = 0;
  Integer FFieldNo = 0;
  TFieldAttributes FAttributes = 0;
  TDataSet* DataSetOf() const;

 public:
  static void DescribeClass(TClassBuilder<TFieldDef>& c);
};

class TFieldDefs : public TOwnedCollection {
  VELTO_CLASS(TFieldDefs, TOwnedCollection)

 public:
  explicit TFieldDefs(TPersistent* AOwner);

  TDataSet* GetDataSet() const;
  TFieldDef* GetItem(Integer Index) const { return static_cast<TFieldDef*>(TCollection::GetItem(Index)); }
  TFieldDef* operator[](Integer Index) const { return GetItem(Index); }
  TFieldDef* AddFieldDef() { return static_cast<TFieldDef*>(TCollection::Add()); }
  // Raises "Duplicate field name '%s'" for a name already there.
  void Add(const AnsiString& Name, TFieldType DataType, Integer Size = 0, bool Required = false);
  // Index by name ignoring case, -1 when absent.
  Integer IndexOf(std::string_view Name) const;
  TFieldDef* Find(std::string_view Name) const;  // raises "Field '%s' not found"
  void GetItemNames(std::vector<AnsiString>& List) const;
  // Re-reads the definitions from the dataset when not Updated.
  void Update();
  bool Updated = false;
  // A definition's name changed: the names are looked up afresh.
  void NamesChanged() const { FNamesValid = false; }
  // Whether no two definitions share a name (ignoring case).
  bool NamesDistinct() const;

 protected:
  void Update(TCollectionItem* Item) override;
  void Notify(TCollectionItem* Item, TCollectionNotification Action) override;

 private:
  // The index of each name (folded as SameText folds it; the first of
  // equal names), made when asked for after a change: a dataset of many
  // fields finds each name at once.
  mutable std::unordered_map<std::string, Integer> FNames;
  mutable bool FNamesValid = false;
  void IndexNames() const;
  mutable TDataSet* FDataSet = nullptr;
  mutable bool FDataSetKnown = false;
};
