#include "platform/ui/printers.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <map>

#include "platform/os/windows_error.h"
#include "platform/rtl/code_page.h"
#include "platform/ui/gdi_impl.h"

namespace {

// A4 in millimetres.
constexpr double kPaperW = 210.0, kPaperH = 297.0;
constexpr double kMmPerInch = 25.4;

struct TJob {
  ui::detail::TSurface* Page = nullptr;  // the printer DC's surface
  cairo_surface_t* Pdf = nullptr;
  std::string Path;
  bool InPage = false;
  int Pages = 0;
};

// Print jobs by printer DC.
std::map<HDC, TJob>& Jobs() {
  static std::map<HDC, TJob> j;
  return j;
}

ui::detail::TSurface* PageOf(HDC DC) {
  ui::detail::TDeviceContext* dc = ui::detail::FindDC(DC);
  return dc && dc->Printer ? dc->Target : nullptr;
}

int DpiOf(HDC DC) {
  ui::detail::TDeviceContext* dc = ui::detail::FindDC(DC);
  return dc ? dc->Dpi : 96;
}

void DropJob(HDC DC, bool DeleteFile) {
  auto it = Jobs().find(DC);
  if (it == Jobs().end()) return;
  if (it->second.Pdf) cairo_surface_destroy(it->second.Pdf);
  if (DeleteFile && !it->second.Path.empty()) std::remove(it->second.Path.c_str());
  Jobs().erase(it);
}

}  // namespace

int StartDoc(HDC DC, const DOCINFOA* Info) {
  ui::detail::TSurface* page = PageOf(DC);
  if (!page || !Info || Jobs().count(DC)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  const std::string path = Info->lpszOutput ? AnsiToUtf8(Info->lpszOutput) : std::string();
  if (path.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  const double dpi = DpiOf(DC);
  cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), page->W * 72.0 / dpi, page->H * 72.0 / dpi);
  if (cairo_surface_status(pdf) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(pdf);
    SetLastError(ERROR_PATH_NOT_FOUND);
    return SP_ERROR;
  }
  if (Info->lpszDocName) cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_TITLE, AnsiToUtf8(Info->lpszDocName).c_str());
  TJob& job = Jobs()[DC];
  job.Page = page;
  job.Pdf = pdf;
  job.Path = path;
  static int next = 0;
  return ++next;
}

int StartPage(HDC DC) {
  auto it = Jobs().find(DC);
  if (it == Jobs().end() || it->second.InPage) return SP_ERROR;
  ui::detail::FillSurface(it->second.Page, TRect{0, 0, it->second.Page->W, it->second.Page->H}, 0xFFFFFF);
  it->second.InPage = true;
  return 1;
}

int EndPage(HDC DC) {
  auto it = Jobs().find(DC);
  if (it == Jobs().end() || !it->second.InPage) return SP_ERROR;
  TJob& job = it->second;
  // The page's pixels become one image filling the paper.
  cairo_surface_flush(job.Page->S);
  cairo_t* cr = cairo_create(job.Pdf);
  const double scale = 72.0 / DpiOf(DC);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, job.Page->S, 0, 0);
  cairo_paint(cr);
  cairo_show_page(cr);
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  job.InPage = false;
  ++job.Pages;
  return ok ? 1 : SP_ERROR;
}

int EndDoc(HDC DC) {
  auto it = Jobs().find(DC);
  if (it == Jobs().end()) return SP_ERROR;
  if (it->second.InPage) EndPage(DC);
  cairo_surface_finish(it->second.Pdf);
  const bool ok = cairo_surface_status(it->second.Pdf) == CAIRO_STATUS_SUCCESS;
  DropJob(DC, !ok);
  return ok ? 1 : SP_ERROR;
}

int AbortDoc(HDC DC) {
  if (!Jobs().count(DC)) return SP_ERROR;
  DropJob(DC, true);
  return 1;
}

// ------------------------------------------------------------ TPrinter

TPrinter::TPrinter() = default;

TPrinter::~TPrinter() { ReleaseHandle(); }

void TPrinter::ReleaseHandle() {
  if (!FHandle) return;
  DropJob(FHandle, true);
  if (FCanvas) FCanvas->SetHandle(0);
  FCanvasHandle = 0;
  ui::detail::TSurface* page = PageOf(FHandle);
  DeleteDC(FHandle);
  if (page) ui::detail::FreeSurface(page);
  FHandle = 0;
}

void TPrinter::CheckPrinting(bool Value) const {
  if (FPrinting != Value) throw EPrinter(Value ? "Printer is not currently printing" : "Printing in progress");
}

HDC TPrinter::GetHandle() {
  if (!FHandle) {
    const double w = FOrientation == poPortrait ? kPaperW : kPaperH;
    const double h = FOrientation == poPortrait ? kPaperH : kPaperW;
    const int pw = static_cast<int>(w * FResolution / kMmPerInch + 0.5);
    const int ph = static_cast<int>(h * FResolution / kMmPerInch + 0.5);
    ui::detail::TSurface* page = ui::detail::NewSurface(pw, ph, false, 0xFFFFFF);
    FHandle = ui::detail::CreateWindowDC(0, page, TPoint{0, 0}, ui::TRegion(TRect{0, 0, pw, ph}), nullptr);
    ui::detail::TDeviceContext* dc = ui::detail::FindDC(FHandle);
    dc->Dpi = FResolution;
    dc->Printer = true;
  }
  return FHandle;
}

TCanvas* TPrinter::GetCanvas() {
  if (!FCanvas) {
    FCanvas = std::make_unique<TCanvas>();
    FCanvas->GetFont()->PixelsPerInch = FResolution;
    FCanvas->GetFont()->SetSize(10);
  }
  if (FCanvasHandle != GetHandle()) {
    FCanvas->SetHandle(GetHandle());
    FCanvasHandle = GetHandle();
  }
  return FCanvas.get();
}

Integer TPrinter::GetPageWidth() const { return GetDeviceCaps(const_cast<TPrinter*>(this)->GetHandle(), HORZRES); }

Integer TPrinter::GetPageHeight() const { return GetDeviceCaps(const_cast<TPrinter*>(this)->GetHandle(), VERTRES); }

void TPrinter::SetOrientation(TPrinterOrientation Value) {
  CheckPrinting(false);
  if (FOrientation == Value) return;
  FOrientation = Value;
  // A new page raster for the new paper.
  ReleaseHandle();
}

void TPrinter::SetResolution(Integer Value) {
  CheckPrinting(false);
  if (Value < 36 || Value > 600 || Value == FResolution) return;
  ReleaseHandle();
  FResolution = Value;
  if (FCanvas) FCanvas->GetFont()->PixelsPerInch = Value;
}

void TPrinter::BeginDoc() {
  CheckPrinting(false);
  FOutput = !FileName.empty() ? FileName : (Title.empty() ? AnsiString("document") : Title) + ".pdf";
  DOCINFOA di;
  di.lpszDocName = Title.c_str();
  di.lpszOutput = FOutput.c_str();
  if (StartDoc(GetHandle(), &di) <= 0)
    throw EPrinter("Cannot write the printed document to " + FOutput);
  FPrinting = true;
  FAborted = false;
  FPageNumber = 1;
  StartPage(FHandle);
  GetCanvas()->Refresh();
}

void TPrinter::NewPage() {
  CheckPrinting(true);
  EndPage(FHandle);
  StartPage(FHandle);
  ++FPageNumber;
  GetCanvas()->Refresh();
}

void TPrinter::EndDoc() {
  CheckPrinting(true);
  FPrinting = false;
  if (::EndDoc(FHandle) <= 0) throw EPrinter("Cannot write the printed document to " + FOutput);
}

void TPrinter::Abort() {
  CheckPrinting(true);
  AbortDoc(FHandle);
  FPrinting = false;
  FAborted = true;
}

TPrinter* Printer() {
  static TPrinter p;
  return &p;
}
