#pragma once
// Printing: the one printer of this platform writes a PDF file.
//
// `TPrinter` (Printer()) is used as the platform's: BeginDoc, draw on
// Canvas (or Handle) with the page's pixels, NewPage, EndDoc. Each page is
// drawn on a raster of A4 paper (portrait or landscape) at Resolution
// dots per inch and goes into the PDF as one image when it ends; EndDoc
// finishes the file. The file is FileName, or, without one, the title
// (or "document") with ".pdf" in the working folder. Abort, or a document
// that cannot be written, leaves no file behind.
//
// The document calls of the platform (StartDoc, StartPage, EndPage,
// EndDoc, AbortDoc) work on the printer's handle as well.
//
// UI thread only.

#include <memory>

#include "platform/rtl/strings.h"
#include "platform/ui/graphics.h"

VELTO_DECLARE_EXCEPTION(EPrinter, Exception)
VELTO_ENUM(TPrinterOrientation, uint8_t, poPortrait, poLandscape)

struct DOCINFOA {
  int cbSize = sizeof(DOCINFOA);
  const char* lpszDocName = nullptr;
  const char* lpszOutput = nullptr;  // the PDF file; nullptr: the printer's
  const char* lpszDatatype = nullptr;
  DWORD fwType = 0;
};
constexpr int SP_ERROR = -1;

// The job number (> 0), or SP_ERROR.
int StartDoc(HDC DC, const DOCINFOA* Info);
int StartPage(HDC DC);
int EndPage(HDC DC);
int EndDoc(HDC DC);
int AbortDoc(HDC DC);

class TPrinter {
 public:
  TPrinter();
  ~TPrinter();
  TPrinter(const TPrinter&) = delete;
  TPrinter& operator=(const TPrinter&) = delete;

  // Starts a document with its first page; EPrinter "Printing in progress"
  // while one runs, or with the reason the file cannot be written.
  void BeginDoc();
  void NewPage();
  void EndDoc();
  void Abort();
  bool GetPrinting() const { return FPrinting; }
  bool GetAborted() const { return FAborted; }
  Integer GetPageNumber() const { return FPageNumber; }
  // The page's drawing surface (valid while printing).
  TCanvas* GetCanvas();
  HDC GetHandle();
  Integer GetPageWidth() const;
  Integer GetPageHeight() const;
  TPrinterOrientation GetOrientation() const { return FOrientation; }
  // EPrinter "Printing in progress" while printing.
  void SetOrientation(TPrinterOrientation Value);
  Integer GetResolution() const { return FResolution; }
  void SetResolution(Integer Value);
  AnsiString Title;
  AnsiString FileName;
  // The file the last (or current) document went to.
  const AnsiString& OutputFile() const { return FOutput; }

 private:
  void CheckPrinting(bool Value) const;
  void ReleaseHandle();
  HDC FHandle = 0;
  std::unique_ptr<TCanvas> FCanvas;
  HDC FCanvasHandle = 0;
  TPrinterOrientation FOrientation = poPortrait;
  Integer FResolution = 150;
  bool FPrinting = false;
  bool FAborted = false;
  Integer FPageNumber = 0;
  AnsiString FOutput;
};

TPrinter* Printer();
