#pragma once
// Test helper shared by the edit controls' tests: the keys a user edits a
// line of text with, which every edit control answers alike.

#include <gtest/gtest.h>

#include "platform/ui/messages.h"
#include "platform/ui/synthetic_input.h"

namespace ui_test {

// With "hello" typed into the focused Edit and the caret at its end:
// Shift+Left twice selects "lo", Ctrl+X cuts it, Home and Ctrl+V paste it
// in front, Backspace takes one character and Ctrl+Z brings it back.
template <class TEditControl>
void ExpectCutPasteAndUndoKeys(TEditControl& Edit) {
  ui::PressKey(VK_LEFT, TShiftState{ssShift});
  ui::PressKey(VK_LEFT, TShiftState{ssShift});
  EXPECT_EQ(Edit.GetSelText(), "lo");
  ui::PressKey('X', TShiftState{ssCtrl});
  EXPECT_EQ(Edit.GetText(), "hel");
  ui::PressKey(VK_HOME);
  ui::PressKey('V', TShiftState{ssCtrl});
  EXPECT_EQ(Edit.GetText(), "lohel");
  ui::PressKey(VK_BACK, {}, '\b');
  EXPECT_EQ(Edit.GetText(), "lhel");
  ui::PressKey('Z', TShiftState{ssCtrl});
  EXPECT_EQ(Edit.GetText(), "lohel");
}

}  // namespace ui_test
