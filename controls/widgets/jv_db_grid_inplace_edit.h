#pragma once
// The library grid's in-place editor: the platform's pick-list editor that
// for a lookup field drops down the records of the field's lookup dataset
// (choosing one writes its key into the key field), reports its text
// changes to the grid (OnEditChange) and lets the grid see the characters
// typed into it (incremental search, the decimal separator, posting on
// Enter).
//
// UI thread only.

#include <vector>

#include "platform/db/field.h"
#include "platform/ui/grids.h"

class TJvDBGrid;

class TInternalInplaceEdit : public TInplaceEditList {
  VELTO_CLASS(TInternalInplaceEdit, TInplaceEditList)
 public:
  explicit TInternalInplaceEdit(TComponent* AOwner);

 protected:
  void Change() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void FillPickList() override;
  void ApplyListValue(Integer Index, const AnsiString& Value) override;

 private:
  TJvDBGrid* Grid() const;
  // The lookup keys of the rows of a lookup list (empty for a pick list).
  std::vector<Variant> FLookupKeys;
};
