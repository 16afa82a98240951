/*
 * Prints a rich edit by sending its window one EM_FORMATRANGE per page, each answer being the
 * index where the next page starts. The printer's title and file name are swapped only while the
 * job begins, then put back whether or not BeginDoc throws.
 */
#include "platform/ui/rich_edit_printing.h"

#include "platform/ui/gdi.h"
#include "platform/ui/rich_edit_api.h"
#include "platform/ui/window_api.h"

namespace ui {

void PrintRichEdit(HWND Wnd, const AnsiString& Caption, const TRect& PageRect) {
  TPrinter* p = Printer();
  const AnsiString title = p->Title, file = p->FileName;
  p->Title = Caption;
  p->FileName.clear();
  try {
    p->BeginDoc();
  } catch (...) {
    p->Title = title;
    p->FileName = file;
    throw;
  }
  p->Title = title;
  p->FileName = file;
  HDC dc = p->GetHandle();
  const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  // At 600 dpi, 300 pixels become 300 * 1440 / 600 = 720 twips; the division truncates.
  auto twips = [dpi](int px) { return px * 1440 / dpi; };
  FORMATRANGE fr{};
  fr.hdc = dc;
  fr.hdcTarget = dc;
  fr.rcPage = {0, 0, twips(p->GetPageWidth()), twips(p->GetPageHeight())};
  fr.rc = IsRectEmpty(&PageRect) ? fr.rcPage
                                 : TRect{twips(PageRect.Left), twips(PageRect.Top), twips(PageRect.Right),
                                         twips(PageRect.Bottom)};
  GETTEXTLENGTHEX gtl{GTL_DEFAULT, 0};
  const auto length = static_cast<LONG>(SendMessage(Wnd, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&gtl), 0));
  SendMessage(Wnd, EM_FORMATRANGE, 0, 0);
  fr.chrg = {0, -1};
  try {
    while (true) {
      const auto next = static_cast<LONG>(SendMessage(Wnd, EM_FORMATRANGE, 1, reinterpret_cast<LPARAM>(&fr)));
      // A page that took nothing would repeat for ever.
      if (next >= length || next < 0 || next <= fr.chrg.cpMin) break;
      // Reached only when text is left over, so the job does not end on an extra blank page.
      fr.chrg.cpMin = next;
      p->NewPage();
    }
  } catch (...) {
    // A null range drops what the window cached for this DC, before the job goes away.
    SendMessage(Wnd, EM_FORMATRANGE, 0, 0);
    p->Abort();
    throw;
  }
  SendMessage(Wnd, EM_FORMATRANGE, 0, 0);
  p->EndDoc();
}

}  // namespace ui
