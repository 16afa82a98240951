#pragma once
// The column chooser of the library's data grid: a small modal window, made
// from its form resource, in which the user ticks in `clbList` which grid
// columns are visible. `cbWithFieldName` shows when a caption differs from
// its field name; ticked, the items show the field names too.
//
// The grid never ends with all columns hidden through this window: unticking
// the last ticked item ticks it again after a warning. Only OK applies.
//
// UI thread only.

#include "controls/widgets/jv_db_grid.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/list_boxes.h"
#include "platform/ui/std_controls.h"

class TfrmSelectColumn : public TForm {
  VELTO_CLASS(TfrmSelectColumn, TForm)
 public:
  explicit TfrmSelectColumn(TComponent* AOwner);
  // Made from the form resource (registered on first use).
  static TfrmSelectColumn* CreateForm(TComponent* AOwner);

  TCheckListBox* clbList = nullptr;
  TPanel* Panel1 = nullptr;
  TCheckBox* cbWithFieldName = nullptr;
  TButton* ButtonOK = nullptr;

  void SetGrid(TJvDBGrid* Grid, TSelectColumn Mode) {
    FGrid = Grid;
    FSelectColumn = Mode;
  }
  AnsiString NoSelectionWarning;

  void FormCreate(TObject* Sender);
  // Rebuilds the list from the grid (also when the field-name box changes).
  void FormActivate(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void FormDestroy(TObject* Sender);
  void FormKeyPress(TObject* Sender, char& Key);
  void clbListClickCheck(TObject* Sender);
  void cbClick(TObject* Sender);

  static void DescribeClass(TClassBuilder<TfrmSelectColumn>& c);

 private:
  void AddItem(TColumn* Column, const AnsiString& FieldName, bool Checked, Integer Index);
  TJvDBGrid* FGrid = nullptr;
  TSelectColumn FSelectColumn = scDataBase;
  bool FCanHide = true;
  bool FApply = true;
};

// Opens the chooser for Grid below its top-left cell; answers the modal result.
Integer ShowSelectColumnsDialog(TJvDBGrid* Grid);
