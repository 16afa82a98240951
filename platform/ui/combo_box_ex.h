#pragma once
// The extended combo box as far as this program needs it: a windowed
// control with a text that actions link to (`TComboBoxExActionLink`). It
// keeps no items, since no window of the program shows one; it paints its
// text in a sunken field with the drop-down button at the right.
// UI thread only.

#include "platform/ui/controls.h"

class TCustomComboBoxEx : public TCustomControl {
  VELTO_CLASS(TCustomComboBoxEx, TCustomControl)
 public:
  explicit TCustomComboBoxEx(TComponent* AOwner);

 protected:
  void CreateParams(TCreateParams& Params) override;
  void Paint() override;
  TActionLinkClass GetActionLinkClass() const override;
  void CMTextChanged(TMessage& M);

 public:
  static void DescribeClass(TClassBuilder<TCustomComboBoxEx>& c) {
    c.Message(CM_TEXTCHANGED, &TCustomComboBoxEx::CMTextChanged);
  }
};

class TComboBoxEx : public TCustomComboBoxEx {
  VELTO_CLASS(TComboBoxEx, TCustomComboBoxEx)
 public:
  using TCustomComboBoxEx::TCustomComboBoxEx;
};
