#pragma once
// `TIndexDef` and `TIndexDefs`: the index definitions of a dataset, read
// from its storage or from a form resource. Field lists are ";"-separated.
// Not thread-safe.

#include <string>
#include <string_view>

#include "platform/classes/collection.h"
#include "platform/db/db_reflect.h"
#include "platform/db/db_types.h"

class TDataSet;
class TIndexDefs;

class TIndexDef : public TCollectionItem {
  VELTO_CLASS(TIndexDef, TCollectionItem)

 public:
  explicit TIndexDef(TCollection* Collection);
  TIndexDef(TIndexDefs* Owner, const AnsiString& Name, const AnsiString& Fields, TIndexOptions Options);

  const AnsiString& GetName() const { return FName; }
  void SetName(const AnsiString& Value);
  AnsiString Fields;
  AnsiString DescFields;
  AnsiString CaseInsFields;
  AnsiString Expression;
  AnsiString Source;
  TIndexOptions Options = 0;
  Integer GroupingLevel = 0;
  // Fields, or the expression of an expression index.
  AnsiString GetFieldExpression() const { return (Options & ixExpression) ? Expression : Fields; }

  std::string GetDisplayName() const override { return FName; }
  void SetDisplayName(const std::string& Value) override { SetName(Value); }
  void Assign(TPersistent* Source) override;

 private:
  AnsiString FName;

 public:
  static void DescribeClass(TClassBuilder<TIndexDef>& c);
};

class TIndexDefs : public TOwnedCollection {
  VELTO_CLASS(TIndexDefs, TOwnedCollection)

 public:
  explicit TIndexDefs(TPersistent* AOwner);

  TDataSet* GetDataSet() const;
  TIndexDef* GetItem(Integer Index) const { return static_cast<TIndexDef*>(TCollection::GetItem(Index)); }
  TIndexDef* operator[](Integer Index) const { return GetItem(Index); }
  TIndexDef* AddIndexDef() { return static_cast<TIndexDef*>(TCollection::Add()); }
  void Add(const AnsiString& Name, const AnsiString& Fields, TIndexOptions Options);
  Integer IndexOf(std::string_view Name) const;  // ignoring case, -1 when absent
  TIndexDef* Find(std::string_view Name) const;  // raises "Index '%s' not found"
  TIndexDef* FindIndexForFields(std::string_view Fields) const;  // raises
  // The first index whose fields start with Fields (or, with CaseInsensitive,
  // whose case-insensitive flag matches too); nil when none.
  TIndexDef* GetIndexForFields(std::string_view Fields, bool CaseInsensitive) const;
  void GetItemNames(std::vector<AnsiString>& List) const;
  void Update();  // asks the dataset (UpdateIndexDefs) when not Updated
  bool Updated = false;
};
