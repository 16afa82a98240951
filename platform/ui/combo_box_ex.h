#pragma once
// The extended combo box: the platform's combo box (items, an edit field or
// a chosen item, the drop-down list) that actions link to through a link
// of its own kind (`TComboBoxExActionLink`), so that a layer over it can
// tell extended combo boxes apart from other windowed controls.
// UI thread only.

#include "platform/ui/combo_boxes.h"

class TCustomComboBoxEx : public TCustomComboBox {
  VELTO_CLASS(TCustomComboBoxEx, TCustomComboBox)
 public:
  using TCustomComboBox::TCustomComboBox;

 protected:
  TActionLinkClass GetActionLinkClass() const override;
};

class TComboBoxEx : public TCustomComboBoxEx {
  VELTO_CLASS(TComboBoxEx, TCustomComboBoxEx)
 public:
  using TCustomComboBoxEx::TCustomComboBoxEx;
};
