/*
 * Prints to PDF files through cairo. Each printer DC is paired in a map with a device that holds
 * an idle surface, which only carries the page size, and a PDF surface that exists while a
 * document runs. StartDoc points the DC at the PDF surface, StartPage and EndPage alternate on it,
 * and EndDoc or AbortDoc point the DC back at the idle one. TPrinter drives these same calls,
 * creating its DC and canvas on first use and dropping the DC when orientation or resolution
 * changes.
 */
#include "platform/ui/printers.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "platform/os/windows_error.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/ui/gdi_impl.h"

namespace ui {

namespace {

std::string& Folder() {
  static auto* f = new std::string;
  return *f;
}

}  // namespace

void SetPrintFolder(const std::string& F) { Folder() = F; }
std::string PrintFolder() { return Folder().empty() ? std::string(".") : Folder(); }

// Works on the UTF-8 bytes: those of a multi-byte character are 0x80 or above and stay as they
// are, which is why the comparison with 0x20 needs the unsigned cast. "Q1/Q2: sum" becomes "Q1_Q2_
// sum.pdf".
std::string PrintFileName(const AnsiString& Title) {
  std::string name = AnsiToUtf8(Title);
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|' ||
        static_cast<unsigned char>(c) < 0x20)
      c = '_';
  // These names would give no usable file name of their own.
  if (name.empty() || name == "." || name == "..") name = "document";
  return (std::filesystem::path(PrintFolder()) / (name + ".pdf")).string();
}

}  // namespace ui

namespace {

// A4 in millimetres.
constexpr double kPaperW = 210.0, kPaperH = 297.0;
constexpr double kMmPerInch = 25.4;

// What a printer DC draws on: nothing outside a document (the page's size
// only, for the device capabilities), the document's PDF while one runs.
struct TPrinterDevice {
  ui::detail::TSurface Idle;
  // A surface in S means that a document is running; the calls below test it for that.
  ui::detail::TSurface Pdf;
  std::string Path;
  bool InPage = false;
};

// Allocated once and never destroyed, because the static printer's destructor still looks up its
// device here at program exit.
std::map<HDC, std::unique_ptr<TPrinterDevice>>& Devices() {
  static auto* d = new std::map<HDC, std::unique_ptr<TPrinterDevice>>;
  return *d;
}

TPrinterDevice* DeviceOf(HDC DC) {
  auto it = Devices().find(DC);
  return it == Devices().end() ? nullptr : it->second.get();
}

// Back to drawing nothing; the file is removed when Remove.
void EndDocument(HDC DC, TPrinterDevice* D, bool Remove) {
  // The DC is moved off the PDF surface before that surface is destroyed, so it never targets a
  // freed one. The empty visible region keeps later drawing from showing anywhere.
  if (ui::detail::TDeviceContext* dc = ui::detail::FindDC(DC)) {
    dc->Target = &D->Idle;
    dc->Visible = ui::TRegion();
  }
  if (D->Pdf.S) cairo_surface_destroy(D->Pdf.S);
  D->Pdf.S = nullptr;
  D->InPage = false;
  // Comes after the surface is destroyed, since cairo finishes writing the file at that point.
  if (Remove && !D->Path.empty()) std::remove(D->Path.c_str());
  D->Path.clear();
}

HDC CreatePrinterDC(int W, int H, int Dpi) {
  auto d = std::make_unique<TPrinterDevice>();
  // One pixel is enough, as nothing is drawn here; W and H below hold the page size in pixels.
  d->Idle.S = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  d->Idle.W = W;
  d->Idle.H = H;
  HDC dc = ui::detail::CreateWindowDC(0, &d->Idle, TPoint{0, 0}, ui::TRegion(), nullptr);
  ui::detail::TDeviceContext* rec = ui::detail::FindDC(dc);
  rec->Dpi = Dpi;
  rec->Printer = true;
  // Moving the pointer leaves the device itself in place, so the address of Idle given to the DC
  // stays valid.
  Devices()[dc] = std::move(d);
  return dc;
}

// A document still running is dropped along with its file. The DC goes before the idle surface it
// targets, and the map entry last, because erasing it frees d.
void DeletePrinterDC(HDC DC) {
  TPrinterDevice* d = DeviceOf(DC);
  if (!d) return;
  EndDocument(DC, d, true);
  DeleteDC(DC);
  cairo_surface_destroy(d->Idle.S);
  Devices().erase(DC);
}

}  // namespace

int StartDoc(HDC DC, const DOCINFOA* Info) {
  TPrinterDevice* d = DeviceOf(DC);
  ui::detail::TDeviceContext* dc = ui::detail::FindDC(DC);
  if (!d || !dc || !Info || d->Pdf.S) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  const std::string path = Info->lpszOutput ? AnsiToUtf8(Info->lpszOutput)
                                            : ui::PrintFileName(Info->lpszDocName ? Info->lpszDocName : "");
  // PDF sizes are in points, 72 to the inch. At 96 pixels per inch the scale is 0.75, so a page of
  // 794 by 1123 pixels becomes 595.5 by 842.25 points.
  const double scale = 72.0 / dc->Dpi;
  cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), d->Idle.W * scale, d->Idle.H * scale);
  // On failure cairo returns a surface in an error state rather than null, so it still has to be
  // destroyed. The device is untouched up to here and stays idle.
  if (cairo_surface_status(pdf) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(pdf);
    SetLastError(ERROR_PATH_NOT_FOUND);
    return SP_ERROR;
  }
  if (Info->lpszDocName && *Info->lpszDocName)
    cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_TITLE, AnsiToUtf8(Info->lpszDocName).c_str());
  // The page is drawn in the printer's pixels.
  cairo_surface_set_device_scale(pdf, scale, scale);
  d->Pdf.S = pdf;
  d->Pdf.W = d->Idle.W;
  d->Pdf.H = d->Idle.H;
  d->Path = path;
  dc->Target = &d->Pdf;
  dc->Visible = ui::TRegion(TRect{0, 0, d->Pdf.W, d->Pdf.H});
  static int next = 0;
  return ++next;
}

int StartPage(HDC DC) {
  TPrinterDevice* d = DeviceOf(DC);
  // The PDF surface has a blank page ready by itself, so starting one only sets the flag that
  // makes StartPage and EndPage alternate.
  if (!d || !d->Pdf.S || d->InPage) return SP_ERROR;
  d->InPage = true;
  return 1;
}

int EndPage(HDC DC) {
  TPrinterDevice* d = DeviceOf(DC);
  if (!d || !d->Pdf.S || !d->InPage) return SP_ERROR;
  cairo_surface_show_page(d->Pdf.S);
  d->InPage = false;
  return cairo_surface_status(d->Pdf.S) == CAIRO_STATUS_SUCCESS ? 1 : SP_ERROR;
}

int EndDoc(HDC DC) {
  TPrinterDevice* d = DeviceOf(DC);
  if (!d || !d->Pdf.S) return SP_ERROR;
  if (d->InPage) EndPage(DC);
  // Finishing writes out the rest of the file, so the status is read after it to catch write
  // errors, and before EndDocument destroys the surface.
  cairo_surface_finish(d->Pdf.S);
  const bool ok = cairo_surface_status(d->Pdf.S) == CAIRO_STATUS_SUCCESS;
  EndDocument(DC, d, !ok);
  return ok ? 1 : SP_ERROR;
}

int AbortDoc(HDC DC) {
  TPrinterDevice* d = DeviceOf(DC);
  if (!d || !d->Pdf.S) return SP_ERROR;
  EndDocument(DC, d, true);
  return 1;
}

// ------------------------------------------------------------ TPrinter

TPrinter::TPrinter() = default;

TPrinter::~TPrinter() { ReleaseHandle(); }

// The canvas lets go of the DC before it is deleted. Clearing FCanvasHandle makes GetCanvas attach
// the canvas again once a new DC exists.
void TPrinter::ReleaseHandle() {
  if (!FHandle) return;
  if (FCanvas) FCanvas->SetHandle(0);
  FCanvasHandle = 0;
  DeletePrinterDC(FHandle);
  FHandle = 0;
}

// Value is the state the caller needs: true throws unless a document is running, false throws
// while one is.
void TPrinter::CheckPrinting(bool Value) const {
  if (FPrinting != Value) throw EPrinter(Value ? "Printer is not currently printing" : "Printing in progress");
}

HDC TPrinter::GetHandle() {
  if (!FHandle) {
    // The page in pixels, rounded to the nearest: portrait at 96 per inch is 794 by 1123, at 300
    // it is 2480 by 3508. Landscape swaps the sides.
    const double w = FOrientation == poPortrait ? kPaperW : kPaperH;
    const double h = FOrientation == poPortrait ? kPaperH : kPaperW;
    FHandle = CreatePrinterDC(static_cast<int>(w * FResolution / kMmPerInch + 0.5),
                              static_cast<int>(h * FResolution / kMmPerInch + 0.5), FResolution);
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

// The const_cast is needed because asking for the size may create the device first.
Integer TPrinter::GetPageWidth() const { return GetDeviceCaps(const_cast<TPrinter*>(this)->GetHandle(), HORZRES); }

Integer TPrinter::GetPageHeight() const { return GetDeviceCaps(const_cast<TPrinter*>(this)->GetHandle(), VERTRES); }

void TPrinter::SetOrientation(TPrinterOrientation Value) {
  CheckPrinting(false);
  if (FOrientation == Value) return;
  FOrientation = Value;
  // New paper: a new device.
  ReleaseHandle();
}

void TPrinter::SetResolution(Integer Value) {
  CheckPrinting(false);
  // Values outside 36 to 1200 are ignored without an error, and the old resolution stays.
  if (Value < 36 || Value > 1200 || Value == FResolution) return;
  ReleaseHandle();
  FResolution = Value;
  if (FCanvas) FCanvas->GetFont()->PixelsPerInch = Value;
}

void TPrinter::BeginDoc() {
  CheckPrinting(false);
  FOutput = !FileName.empty() ? AnsiToUtf8(FileName) : ui::PrintFileName(Title);
  // Kept in a local because di only points into it, so it must live until StartDoc returns.
  const AnsiString output = Utf8ToAnsi(FOutput);
  DOCINFOA di;
  di.lpszDocName = Title.c_str();
  di.lpszOutput = output.c_str();
  if (StartDoc(GetHandle(), &di) <= 0) throw EFCreateError(Format("Cannot create file %s", {output}));
  // Set only once StartDoc has succeeded, so after the exception above BeginDoc can be called
  // again.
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
  // Cleared before the call, so the printer is ready for another document even when the next line
  // throws. The :: there picks the global function; the plain name would find this method.
  FPrinting = false;
  if (::EndDoc(FHandle) <= 0) throw EFCreateError(Format("Cannot create file %s", {Utf8ToAnsi(FOutput)}));
}

void TPrinter::Abort() {
  CheckPrinting(true);
  AbortDoc(FHandle);
  FPrinting = false;
  // Stays set until a later BeginDoc succeeds.
  FAborted = true;
}

TPrinter* Printer() {
  static TPrinter p;
  return &p;
}
