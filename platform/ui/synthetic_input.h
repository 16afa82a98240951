#pragma once
// Synthetic user input for tests and scripted runs: the pointer and keys
// as the display back ends deliver them, addressed by control and client
// coordinates. Each call posts the input and handles the pending messages
// (Application->ProcessMessages), so the effects are visible on return.
// UI thread only.

#include <functional>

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

// Input for loops that do not return to the caller until the user ends
// them (modal forms, popup menus). A step runs once the program is idle
// (nothing posted waiting, everything painted), as a user acts on what is
// shown, and only after the step before it has returned, unless that step
// is waiting in a modal loop it started: then the next step runs inside
// that loop. Steps typically call the functions above.
void ScheduleInput(std::function<void()> Step);
// Steps scheduled and not yet run.
int PendingInputSteps();
// Drops the steps not yet run (end of a test).
void ClearScheduledInput();

// Marks a modal loop (a modal form, a popup menu) for its lifetime, so
// that scheduled input can reach it.
class TModalLoopScope {
 public:
  TModalLoopScope();
  ~TModalLoopScope();
  TModalLoopScope(const TModalLoopScope&) = delete;
  TModalLoopScope& operator=(const TModalLoopScope&) = delete;
};

}  // namespace ui
