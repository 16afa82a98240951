/*
 * Answers questions about keys from one constant table of a US keyboard. A lookup searches the
 * table from the top, either by virtual key or by scan code together with the extended flag, and
 * hands back a row or null. The public functions pick the wanted column from that row and turn
 * null into 0 or an empty name. The narrow name function goes through the wide one, and no state
 * is kept between calls.
 */
#include "platform/ui/key_names.h"

#include <algorithm>
#include <string_view>

#include "platform/ui/messages.h"

namespace {

// One key of the keyboard. Scan and Extended together identify a row; neither does so alone, as
// 0x1C is both Enter and Keypad Enter.
struct TKey {
  // 0 for keys that have no virtual key of their own here, such as Right Shift or Keypad Enter;
  // those rows are found only by scan code. Other values occur once in the table, so the search
  // order does not matter.
  WORD Vk;
  BYTE Scan;
  bool Extended;
  char16_t Char;  // typed unshifted, 0 for none
  // Views a string literal, so it stays valid for the whole run. Names must remain ASCII and
  // shorter than 64 characters for GetKeyNameTextA.
  std::u16string_view Name;
};

// Set 1 scan codes of a PC keyboard with the US layout.
constexpr TKey kKeys[] = {
    {VK_ESCAPE, 0x01, false, 0x1B, u"Esc"},
    {'1', 0x02, false, u'1', u"1"}, {'2', 0x03, false, u'2', u"2"}, {'3', 0x04, false, u'3', u"3"},
    {'4', 0x05, false, u'4', u"4"}, {'5', 0x06, false, u'5', u"5"}, {'6', 0x07, false, u'6', u"6"},
    {'7', 0x08, false, u'7', u"7"}, {'8', 0x09, false, u'8', u"8"}, {'9', 0x0A, false, u'9', u"9"},
    {'0', 0x0B, false, u'0', u"0"},
    {VK_OEM_MINUS, 0x0C, false, u'-', u"-"}, {VK_OEM_PLUS, 0x0D, false, u'=', u"="},
    {VK_BACK, 0x0E, false, 0x08, u"Backspace"}, {VK_TAB, 0x0F, false, 0x09, u"Tab"},
    {'Q', 0x10, false, u'Q', u"Q"}, {'W', 0x11, false, u'W', u"W"}, {'E', 0x12, false, u'E', u"E"},
    {'R', 0x13, false, u'R', u"R"}, {'T', 0x14, false, u'T', u"T"}, {'Y', 0x15, false, u'Y', u"Y"},
    {'U', 0x16, false, u'U', u"U"}, {'I', 0x17, false, u'I', u"I"}, {'O', 0x18, false, u'O', u"O"},
    {'P', 0x19, false, u'P', u"P"},
    {VK_OEM_4, 0x1A, false, u'[', u"["}, {VK_OEM_6, 0x1B, false, u']', u"]"},
    {VK_RETURN, 0x1C, false, 0x0D, u"Enter"}, {VK_CONTROL, 0x1D, false, 0, u"Ctrl"},
    {'A', 0x1E, false, u'A', u"A"}, {'S', 0x1F, false, u'S', u"S"}, {'D', 0x20, false, u'D', u"D"},
    {'F', 0x21, false, u'F', u"F"}, {'G', 0x22, false, u'G', u"G"}, {'H', 0x23, false, u'H', u"H"},
    {'J', 0x24, false, u'J', u"J"}, {'K', 0x25, false, u'K', u"K"}, {'L', 0x26, false, u'L', u"L"},
    {VK_OEM_1, 0x27, false, u';', u";"}, {VK_OEM_7, 0x28, false, u'\'', u"'"},
    {VK_OEM_3, 0x29, false, u'`', u"`"}, {VK_SHIFT, 0x2A, false, 0, u"Shift"},
    {VK_OEM_5, 0x2B, false, u'\\', u"\\"},
    {'Z', 0x2C, false, u'Z', u"Z"}, {'X', 0x2D, false, u'X', u"X"}, {'C', 0x2E, false, u'C', u"C"},
    {'V', 0x2F, false, u'V', u"V"}, {'B', 0x30, false, u'B', u"B"}, {'N', 0x31, false, u'N', u"N"},
    {'M', 0x32, false, u'M', u"M"},
    {VK_OEM_COMMA, 0x33, false, u',', u","}, {VK_OEM_PERIOD, 0x34, false, u'.', u"."},
    {VK_OEM_2, 0x35, false, u'/', u"/"}, {0, 0x36, false, 0, u"Right Shift"},
    {VK_MULTIPLY, 0x37, false, u'*', u"Keypad *"}, {VK_MENU, 0x38, false, 0, u"Alt"},
    {VK_SPACE, 0x39, false, u' ', u"Space"}, {VK_CAPITAL, 0x3A, false, 0, u"Caps Lock"},
    {VK_F1, 0x3B, false, 0, u"F1"}, {VK_F1 + 1, 0x3C, false, 0, u"F2"}, {VK_F1 + 2, 0x3D, false, 0, u"F3"},
    {VK_F1 + 3, 0x3E, false, 0, u"F4"}, {VK_F1 + 4, 0x3F, false, 0, u"F5"}, {VK_F1 + 5, 0x40, false, 0, u"F6"},
    {VK_F1 + 6, 0x41, false, 0, u"F7"}, {VK_F1 + 7, 0x42, false, 0, u"F8"}, {VK_F1 + 8, 0x43, false, 0, u"F9"},
    {VK_F1 + 9, 0x44, false, 0, u"F10"},
    {VK_NUMLOCK, 0x45, false, 0, u"Num Lock"}, {VK_SCROLL, 0x46, false, 0, u"Scroll Lock"},
    {VK_NUMPAD0 + 7, 0x47, false, u'7', u"Keypad 7"}, {VK_NUMPAD0 + 8, 0x48, false, u'8', u"Keypad 8"},
    {VK_NUMPAD0 + 9, 0x49, false, u'9', u"Keypad 9"}, {VK_SUBTRACT, 0x4A, false, u'-', u"Keypad -"},
    {VK_NUMPAD0 + 4, 0x4B, false, u'4', u"Keypad 4"}, {VK_NUMPAD0 + 5, 0x4C, false, u'5', u"Keypad 5"},
    {VK_NUMPAD0 + 6, 0x4D, false, u'6', u"Keypad 6"}, {VK_ADD, 0x4E, false, u'+', u"Keypad +"},
    {VK_NUMPAD0 + 1, 0x4F, false, u'1', u"Keypad 1"}, {VK_NUMPAD0 + 2, 0x50, false, u'2', u"Keypad 2"},
    {VK_NUMPAD0 + 3, 0x51, false, u'3', u"Keypad 3"}, {VK_NUMPAD0, 0x52, false, u'0', u"Keypad 0"},
    {VK_DECIMAL, 0x53, false, u'.', u"Keypad ."}, {VK_OEM_102, 0x56, false, u'\\', u"\\"},
    {VK_F1 + 10, 0x57, false, 0, u"F11"}, {VK_F12, 0x58, false, 0, u"F12"},
    {VK_F1 + 12, 0x64, false, 0, u"F13"}, {VK_F1 + 13, 0x65, false, 0, u"F14"},
    {VK_F1 + 14, 0x66, false, 0, u"F15"}, {VK_F1 + 15, 0x67, false, 0, u"F16"},
    {VK_F1 + 16, 0x68, false, 0, u"F17"}, {VK_F1 + 17, 0x69, false, 0, u"F18"},
    {VK_F1 + 18, 0x6A, false, 0, u"F19"}, {VK_F1 + 19, 0x6B, false, 0, u"F20"},
    {VK_F1 + 20, 0x6C, false, 0, u"F21"}, {VK_F1 + 21, 0x6D, false, 0, u"F22"},
    {VK_F1 + 22, 0x6E, false, 0, u"F23"}, {VK_F1 + 23, 0x76, false, 0, u"F24"},
    // Extended keys: the navigation block and the right-hand modifiers
    // share scan codes with the keypad and the left-hand keys.
    {0, 0x1C, true, 0x0D, u"Keypad Enter"}, {0, 0x1D, true, 0, u"Right Ctrl"},
    {VK_DIVIDE, 0x35, true, u'/', u"Keypad /"}, {VK_SNAPSHOT, 0x37, true, 0, u"Print Screen"},
    {0, 0x38, true, 0, u"Right Alt"}, {VK_PAUSE, 0x45, true, 0, u"Pause"},
    {VK_HOME, 0x47, true, 0, u"Home"}, {VK_UP, 0x48, true, 0, u"Up"}, {VK_PRIOR, 0x49, true, 0, u"Page Up"},
    {VK_LEFT, 0x4B, true, 0, u"Left"}, {VK_RIGHT, 0x4D, true, 0, u"Right"}, {VK_END, 0x4F, true, 0, u"End"},
    {VK_DOWN, 0x50, true, 0, u"Down"}, {VK_NEXT, 0x51, true, 0, u"Page Down"},
    {VK_INSERT, 0x52, true, 0, u"Insert"}, {VK_DELETE, 0x53, true, 0, u"Delete"},
    {VK_LWIN, 0x5B, true, 0, u"Left Windows"}, {VK_RWIN, 0x5C, true, 0, u"Right Windows"},
    {VK_APPS, 0x5D, true, 0, u"Application"},
};

const TKey* ByVk(UINT vk) {
  // Without this test 0 would match the first row that has no virtual key, Right Shift, and an
  // unknown key would get its scan code.
  if (vk == 0) return nullptr;
  for (const TKey& k : kKeys)
    if (k.Vk == vk) return &k;
  return nullptr;
}

// The flag must match as well: scan code 0x47 is Keypad 7 without it and Home with it.
const TKey* ByScan(UINT scan, bool extended) {
  for (const TKey& k : kKeys)
    if (k.Scan == scan && k.Extended == extended) return &k;
  return nullptr;
}

}  // namespace

UINT MapVirtualKeyW(UINT uCode, UINT uMapType) {
  switch (uMapType) {
    case MAPVK_VK_TO_VSC: {
      // The extended flag is lost in the answer: VK_HOME and VK_NUMPAD0 + 7 both give 0x47, so the
      // result alone does not lead back to the same key.
      const TKey* k = ByVk(uCode);
      return k ? k->Scan : 0;
    }
    case MAPVK_VSC_TO_VK:
    case MAPVK_VSC_TO_VK_EX: {
      // Only the low byte counts, so 0xE047 is treated as 0x47, and only rows that are not
      // extended are searched. 0x47 therefore gives VK_NUMPAD0 + 7 and not VK_HOME, and 0x36 gives
      // 0 because its row has no virtual key. Both map types answer alike.
      const TKey* k = ByScan(uCode & 0xFF, false);
      return k ? k->Vk : 0;
    }
    case MAPVK_VK_TO_CHAR: {
      // Keys that type nothing, such as F1, hold 0 in the table and so give the same answer as an
      // unknown key.
      const TKey* k = ByVk(uCode);
      return k ? k->Char : 0;
    }
    default: return 0;
  }
}

int GetKeyNameTextW(LONG lParam, LPWSTR lpString, int cchSize) {
  // Nothing is written in this case. Past this point there is room for at least the terminator,
  // and cchSize - 1 cannot be negative.
  if (!lpString || cchSize <= 0) return 0;
  // Made unsigned so that a value with bit 31 set is shifted without its sign being carried along.
  const auto bits = static_cast<uint32_t>(lParam);
  // For example 0x01470000 has scan code 0x47 and bit 24 set, which finds Home; 0x00470000 finds
  // Keypad 7. The other bits are ignored.
  const TKey* k = ByScan((bits >> 16) & 0xFF, (bits >> 24) & 1);
  // An unknown key becomes an empty name, so the buffer still gets its terminator and the answer
  // is 0.
  const std::u16string_view name = k ? k->Name : std::u16string_view();
  // One place is kept for the terminator: "Page Up" with cchSize 5 copies min(7, 4) = 4 characters
  // and leaves "Page".
  const auto n = std::min(name.size(), static_cast<std::size_t>(cchSize - 1));
  std::copy_n(name.data(), n, lpString);
  lpString[n] = 0;
  return static_cast<int>(n);
}

int GetKeyNameTextA(LONG lParam, LPSTR lpString, int cchSize) {
  // Tested here as well, since the wide function is given the local buffer and cannot see what is
  // wrong with the caller's.
  if (!lpString || cchSize <= 0) return 0;
  char16_t wide[64];
  // The longest name, "Right Windows", has 13 characters, so 64 places never cut one; the caller's
  // limit is applied by the min. A longer name added to the table must still fit here.
  const int n = std::min(GetKeyNameTextW(lParam, wide, 64), cchSize - 1);
  // The names are ASCII.
  for (int i = 0; i < n; ++i) lpString[i] = static_cast<char>(wide[i]);
  lpString[n] = 0;
  return n;
}
