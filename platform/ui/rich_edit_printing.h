#pragma once
// Printing a rich edit: EM_FORMATRANGE renders the text page after page on
// the printer (printers.h), which writes a PDF file named after the job:
// PrintFileName(job name) in the print folder.
//
// UI thread only.

#include <string>

#include "platform/rtl/types.h"
#include "platform/ui/printers.h"
#include "platform/ui/win_types.h"

namespace ui {

// Prints the whole text of a rich edit window as the job Caption. PageRect
// is the area to print in the printer's pixels; empty: the whole page.
// Raises EFCreateError ("Cannot create file %s") when the file cannot be
// written.
void PrintRichEdit(HWND Wnd, const AnsiString& Caption, const TRect& PageRect);

}  // namespace ui
