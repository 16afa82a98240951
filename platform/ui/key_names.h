#pragma once
// The keyboard's names for keys: virtual keys, the scan codes of a PC
// keyboard with the US layout, the characters its keys type and the names
// of the keys, as MapVirtualKey and GetKeyNameText give them.
//
// A key that types a character is named by that character (letters in
// upper case); the other keys have names of this program's own ("Caps
// Lock", "Keypad 7", "Page Up"). The extended bit (bit 24 of the key data)
// tells the navigation keys from the keypad keys that share their scan
// codes.
//
// Pure functions; thread-safe.

#include "platform/os/windows_types.h"

constexpr UINT MAPVK_VK_TO_VSC = 0, MAPVK_VSC_TO_VK = 1, MAPVK_VK_TO_CHAR = 2, MAPVK_VSC_TO_VK_EX = 3;

constexpr WORD VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD,
               VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC,
               VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE, VK_OEM_102 = 0xE2;

// MAPVK_VK_TO_VSC: the key's scan code (without the extended bit);
// MAPVK_VSC_TO_VK(_EX): the virtual key of a scan code; MAPVK_VK_TO_CHAR:
// the character the key types unshifted (letters in upper case). 0 when
// there is none.
UINT MapVirtualKeyW(UINT uCode, UINT uMapType);
inline UINT MapVirtualKeyA(UINT uCode, UINT uMapType) { return MapVirtualKeyW(uCode, uMapType); }

// The name of the key whose scan code is in bits 16-23 of lParam (bit 24:
// extended), cut to cchSize - 1 characters and terminated; answers the
// characters copied, 0 for an unknown key.
int GetKeyNameTextW(LONG lParam, LPWSTR lpString, int cchSize);
int GetKeyNameTextA(LONG lParam, LPSTR lpString, int cchSize);
