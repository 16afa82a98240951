#include "platform/ui/synthetic_input.h"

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
  Modifiers(Shift, true);
  InputKey(VirtualKey, true);
  if (Ch) InputChar(static_cast<uint8_t>(Ch));
  InputKey(VirtualKey, false);
  Modifiers(Shift, false);
  Pump();
}

void TypeChar(char Ch, TShiftState Shift) {
  auto c = static_cast<uint8_t>(Ch);
  Word vk = c;
  if (c >= 'a' && c <= 'z') vk = static_cast<Word>(c - 32);
  if (c >= 'A' && c <= 'Z') Shift.Include(ssShift);
  PressKey(vk, Shift, Ch);
}

}  // namespace ui
