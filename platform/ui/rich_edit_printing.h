#pragma once
// Printing a rich edit: EM_FORMATRANGE renders the text page after page
// into a PDF file (A4, through cairo), which stands for the printer. The
// file is <print folder>/<job name>.pdf; characters a file name cannot
// hold become '_'.
//
// UI thread only.

#include <string>

#include "platform/rtl/types.h"
#include "platform/ui/win_types.h"

namespace ui {

// Where printed jobs go (the current folder until set).
void SetPrintFolder(const std::string& Folder);
std::string PrintFolder();
// The file a job of this name is printed to.
std::string PrintFileName(const AnsiString& Caption);

// Prints the whole text of a rich edit window as the job Caption. PageRect
// is the area to print in pixels of the page (96 per inch); empty: the
// whole page. Raises EFCreateError ("Cannot create file %s") when the
// file cannot be written.
void PrintRichEdit(HWND Wnd, const AnsiString& Caption, const TRect& PageRect);

}  // namespace ui
