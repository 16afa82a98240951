#pragma once
// Dataset helpers shared by the data grid and the lookup controls: finding
// the first record whose field matches a text (exactly or as a prefix,
// with or without case), and keeping the order, display width and
// visibility of a dataset's fields in an application storage.
//
// TJvLocateObject is not thread-safe; one search at a time. A failed search
// leaves the dataset on the record it started from.

#include <functional>
#include <memory>

#include "controls/base/jv_app_storage.h"
#include "platform/db/dataset.h"

class TJvLocateObject {
 public:
  TJvLocateObject() = default;
  virtual ~TJvLocateObject() = default;
  TJvLocateObject(const TJvLocateObject&) = delete;
  TJvLocateObject& operator=(const TJvLocateObject&) = delete;

  // Leaves the dataset on the first record whose KeyField matches KeyValue.
  bool Locate(const AnsiString& KeyField, const AnsiString& KeyValue, bool Exact, bool CaseSensitive);
  TDataSet* GetDataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* Value) {
    ActiveChanged();
    FDataSet = Value;
  }
  // Whether the switch to an index may be used (kept for the lookup controls).
  bool IndexSwitch = true;

 protected:
  virtual void CheckFieldType(TField* Field) { (void)Field; }
  virtual void ActiveChanged() {}
  virtual bool LocateFilter();
  virtual bool LocateKey() { return false; }
  virtual bool LocateFull();
  virtual bool UseKey() { return false; }
  virtual bool FilterApplicable();
  bool MatchesLookup(TField* Field) const;

  TDataSet* FDataSet = nullptr;
  TField* FLookupField = nullptr;
  AnsiString FLookupValue;
  bool FLookupExact = false;
  bool FCaseSensitive = false;
  TBookmark FBookmark;
};

// Makes locate objects of another class when set.
using TCreateLocateObject = std::function<TJvLocateObject*()>;
void SetCreateLocateObjectHook(TCreateLocateObject Hook);
std::unique_ptr<TJvLocateObject> CreateLocate(TDataSet* DataSet);

// The storage section of a dataset's field layout.
AnsiString DataSetSectionName(TDataSet* DataSet);
void SaveFields(TDataSet* DataSet, TJvCustomAppStorage* AppStorage, const AnsiString& Section);
void RestoreFields(TDataSet* DataSet, TJvCustomAppStorage* AppStorage, const AnsiString& Section,
                   bool RestoreVisible);
bool IsDataSetEmpty(TDataSet* DataSet);
