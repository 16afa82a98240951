#include "platform/ui/rich_edit_printing.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <filesystem>

#include "platform/rtl/code_page.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdi_impl.h"
#include "platform/ui/region.h"
#include "platform/ui/rich_edit_api.h"
#include "platform/ui/window_api.h"

namespace ui {

namespace {

std::string& Folder() {
  static auto* f = new std::string;
  return *f;
}

// A4 in pixels at 96 per inch, and its points.
constexpr int kPageWidth = 794, kPageHeight = 1123;
constexpr double kPointsPerPixel = 72.0 / 96.0;

}  // namespace

void SetPrintFolder(const std::string& F) { Folder() = F; }
std::string PrintFolder() { return Folder().empty() ? std::string(".") : Folder(); }

std::string PrintFileName(const AnsiString& Caption) {
  std::string name = AnsiToUtf8(Caption);
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|' ||
        static_cast<unsigned char>(c) < 0x20)
      c = '_';
  if (name.empty() || name == "." || name == "..") name = "document";
  return (std::filesystem::path(PrintFolder()) / (name + ".pdf")).string();
}

void PrintRichEdit(HWND Wnd, const AnsiString& Caption, const TRect& PageRect) {
  const std::string path = PrintFileName(Caption);
  cairo_surface_t* pdf =
      cairo_pdf_surface_create(path.c_str(), kPageWidth * kPointsPerPixel, kPageHeight * kPointsPerPixel);
  if (cairo_surface_status(pdf) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(pdf);
    throw EFCreateError(Format("Cannot create file %s", {Utf8ToAnsi(path)}));
  }
  // The page's drawing is in pixels at 96 per inch, as on the screen.
  cairo_surface_set_device_scale(pdf, kPointsPerPixel, kPointsPerPixel);
  detail::TSurface page;
  page.S = pdf;
  page.W = kPageWidth;
  page.H = kPageHeight;
  HDC dc = detail::CreateWindowDC(0, &page, {0, 0}, TRegion(TRect{0, 0, kPageWidth, kPageHeight}), nullptr);
  auto twips = [](int px) { return px * 1440 / 96; };
  FORMATRANGE fr{};
  fr.hdc = dc;
  fr.hdcTarget = dc;
  fr.rcPage = {0, 0, twips(kPageWidth), twips(kPageHeight)};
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
      cairo_surface_show_page(pdf);
      // A page that took nothing would repeat for ever.
      if (next >= length || next < 0 || next <= fr.chrg.cpMin) break;
      fr.chrg.cpMin = next;
    }
  } catch (...) {
    SendMessage(Wnd, EM_FORMATRANGE, 0, 0);
    DeleteDC(dc);
    cairo_surface_destroy(pdf);
    throw;
  }
  SendMessage(Wnd, EM_FORMATRANGE, 0, 0);
  DeleteDC(dc);
  cairo_surface_finish(pdf);
  const bool ok = cairo_surface_status(pdf) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(pdf);
  if (!ok) throw EFCreateError(Format("Cannot create file %s", {Utf8ToAnsi(path)}));
}

}  // namespace ui
