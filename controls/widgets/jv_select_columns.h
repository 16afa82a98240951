#pragma once
// The column chooser of the library's data grid: a small modal window in
// which the user ticks which grid columns are visible. The list is kept here
// as items (text, tick, grid column index); the window's check-list box and
// check box show them once the platform has those controls.
//
// The grid never ends with all columns hidden through this window: unticking
// the last ticked item ticks it again after a warning. Only OK applies.
//
// UI thread only.

#include <vector>

#include "controls/widgets/jv_db_grid.h"
#include "platform/ui/forms.h"

class TfrmSelectColumn : public TForm {
  VELTO_CLASS(TfrmSelectColumn, TForm)
 public:
  struct TItem {
    AnsiString Text;
    bool Checked = false;
    Integer ColumnIndex = -1;
  };
  explicit TfrmSelectColumn(TComponent* AOwner);

  void SetGrid(TJvDBGrid* Grid, TSelectColumn Mode) {
    FGrid = Grid;
    FSelectColumn = Mode;
  }
  AnsiString NoSelectionWarning;

  // Rebuilds the list from the grid (also when the field-name box changes).
  void FormActivate(TObject* Sender);
  // The user ticked or unticked item Index.
  void ClickCheck(Integer Index, bool Checked);
  void FormKeyPress(TObject* Sender, char& Key);
  // Applies the ticks when closed with OK.
  void FormClose(TObject* Sender, TCloseAction& Action);

  const std::vector<TItem>& Items() const { return FItems; }
  Integer ItemIndex() const { return FItemIndex; }
  // The "[With the real field name]" box: shown when a caption differs from
  // its field name; ticked shows the names.
  bool WithFieldNameVisible() const { return FWithFieldNameVisible; }
  void SetWithFieldName(bool Value);

 private:
  void AddItem(TColumn* Column, const AnsiString& FieldName, bool Checked, Integer Index);
  TJvDBGrid* FGrid = nullptr;
  TSelectColumn FSelectColumn = scDataBase;
  std::vector<TItem> FItems;
  Integer FItemIndex = -1;
  bool FWithFieldNameVisible = false;
  bool FWithFieldName = false;
  bool FCanHide = true;
  bool FApply = true;
};

// Opens the chooser for Grid below its top-left cell; answers the modal result.
Integer ShowSelectColumnsDialog(TJvDBGrid* Grid);
