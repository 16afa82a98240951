#pragma once
// `TGroupBox`, an etched frame with a caption around a group of controls,
// and `TRadioButton`, of which one in a group (the radio buttons with the
// same parent) is checked.
//
// A radio button is checked by a click, by Space, or by its accelerator
// ("&x" in its caption, with Alt or in a form without an edit); checking it
// unchecks the others of its group and fires OnClick. Up/Left and
// Down/Right move the focus to the previous / next enabled radio button of
// the group (wrapping) and check it, as the keyboard does in a dialog.
// The group box's accelerator focuses the first control in it that takes
// the focus.
//
// UI thread only.

#include "platform/ui/std_controls.h"

class TCustomGroupBox : public TCustomControl {
  VELTO_CLASS(TCustomGroupBox, TCustomControl)
 public:
  explicit TCustomGroupBox(TComponent* AOwner);
  static void DescribeClass(TClassBuilder<TCustomGroupBox>& c);

 protected:
  void Paint() override;
  void AdjustClientRect(TRect& Rect) override;
  void CMDialogChar(TMessage& M);
  void CMTextChanged(TMessage& M);
  Integer CaptionHeight();
};

class TGroupBox : public TCustomGroupBox {
  VELTO_CLASS(TGroupBox, TCustomGroupBox)
 public:
  using TCustomGroupBox::TCustomGroupBox;
};

class TRadioButton : public TButtonControl {
  VELTO_CLASS(TRadioButton, TButtonControl)
 public:
  explicit TRadioButton(TComponent* AOwner);
  bool GetChecked() const { return FChecked; }
  // Checking unchecks the rest of the group; fires nothing.
  void SetChecked(bool Value);
  TAlignment Alignment = taRightJustify;
  // The radio buttons of the same parent, in tab order.
  std::vector<TRadioButton*> Group() const;

  static void DescribeClass(TClassBuilder<TRadioButton>& c);

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void WMGetDlgCode(TMessage& M);
  void CMDialogChar(TMessage& M);
  // The user checked it: checks and fires OnClick.
  void UserCheck();

 private:
  bool FChecked = false;
  bool FPressed = false;
};
