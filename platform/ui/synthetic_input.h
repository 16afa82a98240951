#pragma once
// Synthetic user input for tests and scripted runs: the pointer and keys
// as the display back ends deliver them, addressed by control and client
// coordinates. Each call posts the input and handles the pending messages
// (Application->ProcessMessages), so the effects are visible on return.
// UI thread only.

#include "platform/ui/controls.h"

namespace ui {

// Moves the pointer to (X, Y) in Control's client area.
void MouseMove(TControl* Control, Integer X, Integer Y);
void MouseDown(TControl* Control, Integer X, Integer Y, MouseButton Button = MouseButton::Left);
void MouseUp(TControl* Control, Integer X, Integer Y, MouseButton Button = MouseButton::Left);
// Move, press and release.
void Click(TControl* Control, Integer X, Integer Y, MouseButton Button = MouseButton::Left);
// The pointer leaves every window.
void MouseLeaveAll();
// Presses and releases a key with the modifiers of Shift (ssShift, ssCtrl,
// ssAlt) held, typing Ch (Windows-1250, 0 for none) while it is down.
void PressKey(Word VirtualKey, TShiftState Shift = {}, char Ch = 0);
// Types a character (its key, with Shift for capitals).
void TypeChar(char Ch, TShiftState Shift = {});

}  // namespace ui
