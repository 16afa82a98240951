#pragma once
// Wide text of the platform's controls. A control on a Unicode window (the
// rich edit's "RichEdit20W") gives and takes its text in UTF-16 exactly;
// any other control keeps ANSI text, converted at this edge (characters the
// ANSI code page lacks become "?").
//
// UI thread only.

#include "platform/rtl/types.h"
#include "platform/ui/controls.h"

// Whether the window takes text messages in UTF-16.
bool IsWindowUnicode(HWND Wnd);

WideString GetWideControlText(TControl* Control);
void SetWideControlText(TControl* Control, const WideString& Text);
