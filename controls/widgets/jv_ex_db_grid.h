#pragma once
// The extended-control layer over the platform's data grid: the hint colour,
// mouse enter/leave, parent-colour event and the change notifications turned
// into overridable methods, exactly as for every other windowed extended
// control. The base of the library's data grid.
//
// UI thread only.

#include "controls/base/jv_ex_controls.h"
#include "platform/ui/db_grids.h"

class TJvExDBGrid : public TJvExWinControlLayer<TDBGrid> {
  VELTO_CLASS(TJvExDBGrid, TJvExWinControlLayer<TDBGrid>)
 public:
  explicit TJvExDBGrid(TComponent* AOwner) : TJvExWinControlLayer<TDBGrid>(AOwner) {}
  void CMFocusChanged(TMessage& M) { HandleFocusChanged(StaticClass(), M); }
  static void DescribeClass(TClassBuilder<TJvExDBGrid>& c) {
    c.Message(CM_FOCUSCHANGED, &TJvExDBGrid::CMFocusChanged);
    PublishJvExProperties(c);
  }
};
