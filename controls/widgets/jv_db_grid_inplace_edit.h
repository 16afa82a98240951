#pragma once
// The library grid's in-place editor: the platform's pick-list editor that
// for a lookup field drops down a `TJvPopupDataList` over the field's
// lookup dataset (choosing a record writes its key into the key field),
// reports its text changes to the grid (OnEditChange) and lets the grid
// see the characters typed into it (incremental search, the decimal
// separator, posting on Enter).
//
// While the data list is down, Up, Down, PageUp, PageDown, Home and End
// move through its records and typed characters search it; Enter, F4 and
// Alt+Up/Down take its record, Escape closes it, and a release of the left
// button over it takes the record under the pointer.
//
// UI thread only.

#include <memory>
#include <vector>

#include "platform/db/field.h"
#include "platform/ui/grids.h"

class TDataSource;
class TJvDBGrid;
class TJvPopupDataList;

class TInternalInplaceEdit : public TInplaceEditList {
  VELTO_CLASS(TInternalInplaceEdit, TInplaceEditList)
 public:
  explicit TInternalInplaceEdit(TComponent* AOwner);
  ~TInternalInplaceEdit() override;

  // The drop-down of lookup fields (nullptr until one first drops down).
  TJvPopupDataList* GetDataList() const { return FDataList; }
  bool GetDataListVisible() const { return FDataListShown; }
  void DropDown() override;
  void CloseUp(bool Accept) override;

 protected:
  void Change() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void FillPickList() override;
  void ApplyListValue(Integer Index, const AnsiString& Value) override;

 private:
  TJvDBGrid* Grid() const;
  // The current lookup field when its key is a single field the data list
  // can take; compound keys drop down a plain list of result texts.
  TField* DataListField() const;
  void DataListMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  TJvPopupDataList* FDataList = nullptr;
  std::unique_ptr<TDataSource> FLookupSource;
  bool FDataListShown = false;
  // The lookup keys of the rows of a compound-key lookup's plain list.
  std::vector<Variant> FLookupKeys;
};
