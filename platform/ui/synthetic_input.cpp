/*
 * Turns positions in a control and key presses into raw input calls, then pumps the application's
 * messages before returning. Input meant for modal loops is queued as steps instead, and a timer
 * runs them one at a time. The queue, the timer and the modal depth live in one shared schedule,
 * which decides whether a step may run inside a loop opened by the step before it.
 */
#include "platform/ui/synthetic_input.h"

#include <deque>
#include <vector>

#include "platform/ui/application.h"

namespace ui {

namespace {

TPoint ScreenPoint(TControl* Control, Integer X, Integer Y) { return Control->ClientToScreen({X, Y}); }

void Pump() {
  if (Application) Application->ProcessMessages();
}

void Modifiers(TShiftState Shift, bool Down) {
  if (Shift.Contains(ssCtrl)) InputKey(VK_CONTROL, Down);
  if (Shift.Contains(ssShift)) InputKey(VK_SHIFT, Down);
  if (Shift.Contains(ssAlt)) InputKey(VK_MENU, Down);
}

}  // namespace

void MouseMove(TControl* Control, Integer X, Integer Y) {
  InputMouseMove(ScreenPoint(Control, X, Y));
  Pump();
}

void MouseDown(TControl* Control, Integer X, Integer Y, MouseButton Button) {
  TPoint p = ScreenPoint(Control, X, Y);
  InputMouseMove(p);
  InputMouseButton(p, Button, true);
  Pump();
}

void MouseUp(TControl* Control, Integer X, Integer Y, MouseButton Button) {
  TPoint p = ScreenPoint(Control, X, Y);
  InputMouseButton(p, Button, false);
  Pump();
}

void Click(TControl* Control, Integer X, Integer Y, MouseButton Button) {
  TPoint p = ScreenPoint(Control, X, Y);
  InputMouseMove(p);
  InputMouseButton(p, Button, true);
  InputMouseButton(p, Button, false);
  Pump();
}

void MouseLeaveAll() {
  InputMouseLeftAll();
  Pump();
}

void PressKey(Word VirtualKey, TShiftState Shift, char Ch) {
  // The modifiers go down before the key and up after it, so the key and its character both arrive
  // while they are held.
  Modifiers(Shift, true);
  InputKey(VirtualKey, true);
  if (Ch) InputChar(static_cast<uint8_t>(Ch));
  InputKey(VirtualKey, false);
  Modifiers(Shift, false);
  Pump();
}

namespace {

// The scheduled steps run from a timer that is due at once: timers come
// only when nothing posted waits and nothing needs painting.
struct TSchedule {
  std::deque<std::function<void()>> Steps;
  UINT_PTR Timer = 0;
  int ModalDepth = 0;
  // The modal depth each running step started at (innermost last).
  std::vector<int> Running;

  // If a step starts at depth 0, Running.back() is 0 and nothing else may run; a modal loop it
  // opens raises ModalDepth to 1, and 1 > 0 lets the next step in.
  bool MayRun() const { return Running.empty() || ModalDepth > Running.back(); }
  void Arm() {
    if (!Timer && !Steps.empty()) Timer = SetTimer(0, 0, 0, &TSchedule::Tick);
  }
  static void Tick(HWND, UINT, UINT_PTR, DWORD);
};

TSchedule& Schedule() {
  static TSchedule s;
  return s;
}

void TSchedule::Tick(HWND, UINT, UINT_PTR, DWORD) {
  TSchedule& s = Schedule();
  // A system timer repeats until killed; clearing the handle as well lets Arm set a new one.
  if (s.Timer) KillTimer(0, s.Timer);
  s.Timer = 0;
  // A step still at work (not waiting in a loop of its own) goes first;
  // it re-arms the timer when it returns.
  if (s.Steps.empty() || !s.MayRun()) return;
  // The step leaves the queue before it is called, because it may schedule or clear steps, or open
  // a loop in which Tick runs again.
  std::function<void()> step = std::move(s.Steps.front());
  s.Steps.pop_front();
  s.Running.push_back(s.ModalDepth);
  try {
    step();
  } catch (...) {
    // Without this pop a step that threw would still count as running and hold back later steps at
    // its depth.
    s.Running.pop_back();
    s.Arm();
    throw;
  }
  s.Running.pop_back();
  s.Arm();
}

}  // namespace

void ScheduleInput(std::function<void()> Step) {
  Schedule().Steps.push_back(std::move(Step));
  Schedule().Arm();
}

int PendingInputSteps() { return static_cast<int>(Schedule().Steps.size()); }

// A timer already armed stays set; its Tick finds the queue empty and stops.
void ClearScheduledInput() { Schedule().Steps.clear(); }

TModalLoopScope::TModalLoopScope() {
  ++Schedule().ModalDepth;
  // Tick cleared the timer before running the current step, so the loop needs a new one for the
  // remaining steps to reach it.
  Schedule().Arm();
}

TModalLoopScope::~TModalLoopScope() { --Schedule().ModalDepth; }

void TypeChar(char Ch, TShiftState Shift) {
  auto c = static_cast<uint8_t>(Ch);
  Word vk = c;
  // Letter keys are numbered by their capitals: 'a' is 97, and 97 - 32 gives 65, the key 'A'. Ch
  // itself stays lower case.
  if (c >= 'a' && c <= 'z') vk = static_cast<Word>(c - 32);
  if (c >= 'A' && c <= 'Z') Shift.Include(ssShift);
  PressKey(vk, Shift, Ch);
}

}  // namespace ui
