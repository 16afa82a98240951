#pragma once
// The rich edit control: our stand-in for the system's rich edit window
// classes "RichEdit20A", "RichEdit20W" (the same control taking UTF-16 text
// where rich_edit_api.h says) and "RICHEDIT". Controls use it as the
// platform's controls use system classes: CreateSubClass(Params,
// "RichEdit20A") makes its window procedure the default handling.
//
// The window keeps a rich-text document (rich_text_document.h), lays it out
// with word wrap (rich_edit_layout.h) and paints it, with a caret, a
// selection by mouse and keyboard, the window's scroll bars (scroll_bars.h;
// hidden while the text fits unless ES_DISABLENOSCROLL), undo with a limit, read-only, zoom, hidden selection,
// protected text, detected URLs, and the messages and notifications of
// rich_edit_api.h. Streams read and write plain text (Windows-1250 or
// UTF-16) and RTF. There are no embedded objects: EM_GETOLEINTERFACE
// answers none, and a callback given with EM_SETOLECALLBACK is never asked.
//
// Positions count characters of the document, a paragraph break being one
// (CR). Lines are display lines: with word wrap (no ES_AUTOHSCROLL, or
// EM_SETTARGETDEVICE with width 0) a paragraph may have several.
//
// Limits: the text limit (EM_EXLIMITTEXT, 32,767 at first) stops typing and
// pasting only; text set by the program is never cut.
//
// UI thread only.

#include <cstdint>

#include "platform/ui/rich_edit_api.h"

namespace ui {

constexpr const char* kRichEditClassA = "RichEdit20A";
constexpr const char* kRichEditClassW = "RichEdit20W";
constexpr const char* kRichEditClass1 = "RICHEDIT";

// Registers the three window classes; later calls do nothing. What loading
// the rich edit library does on the platform.
void RegisterRichEditClasses();

// Whether the window is a rich edit, and a counter that changes whenever
// its text changes (for controls that keep a copy of the text).
bool IsRichEditWindow(HWND Wnd);
// Whether it is a "RichEdit20W" window (text messages in UTF-16).
bool IsRichEditUnicode(HWND Wnd);
uint32_t RichEditTextVersion(HWND Wnd);

}  // namespace ui
