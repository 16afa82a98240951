#pragma once
// Printing: the one printer of this platform writes a PDF file.
//
// `TPrinter` (Printer()) is used as the platform's: BeginDoc, draw on
// Canvas (or Handle) in the page's pixels, NewPage, EndDoc. A page is A4
// paper (portrait or landscape) measured at Resolution pixels per inch;
// what is drawn goes into the PDF as it is drawn (text and lines stay
// sharp), a page per page. Pixels cannot be read back from the printer.
// Outside a document the handle answers GetDeviceCaps but draws nothing.
//
// The file is FileName, or, without one, PrintFileName(Title): the title
// with the characters a file name cannot hold made '_', and ".pdf", in the
// print folder (the working folder until set). Abort, or a document that
// cannot be written, leaves no file behind.
//
// The document calls of the platform (StartDoc, StartPage, EndPage,
// EndDoc, AbortDoc) work on the printer's handle as well.
//
// UI thread only.

#include <memory>
#include <string>

#include "platform/rtl/strings.h"
#include "platform/ui/graphics.h"

VELTO_DECLARE_EXCEPTION(EPrinter, Exception)
VELTO_ENUM(TPrinterOrientation, uint8_t, poPortrait, poLandscape)

struct DOCINFOA {
  int cbSize = sizeof(DOCINFOA);
  const char* lpszDocName = nullptr;
  const char* lpszOutput = nullptr;  // the PDF file; nullptr: named after the document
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

namespace ui {

// Where printed documents go (the working folder until set).
void SetPrintFolder(const std::string& Folder);
std::string PrintFolder();
// The file a document of this name is printed to.
std::string PrintFileName(const AnsiString& Title);

}  // namespace ui

class TPrinter {
 public:
  TPrinter();
  ~TPrinter();
  TPrinter(const TPrinter&) = delete;
  TPrinter& operator=(const TPrinter&) = delete;

  // Starts a document with its first page; EPrinter "Printing in progress"
  // while one runs, EFCreateError "Cannot create file %s" when the file
  // cannot be written.
  void BeginDoc();
  void NewPage();
  void EndDoc();
  void Abort();
  bool GetPrinting() const { return FPrinting; }
  bool GetAborted() const { return FAborted; }
  Integer GetPageNumber() const { return FPageNumber; }
  // The page's drawing surface (draws while printing).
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
  // The file the last (or current) document went to (UTF-8).
  const std::string& OutputFile() const { return FOutput; }

 private:
  void CheckPrinting(bool Value) const;
  void ReleaseHandle();
  HDC FHandle = 0;
  std::unique_ptr<TCanvas> FCanvas;
  HDC FCanvasHandle = 0;
  TPrinterOrientation FOrientation = poPortrait;
  Integer FResolution = 96;
  bool FPrinting = false;
  bool FAborted = false;
  Integer FPageNumber = 0;
  std::string FOutput;
};

TPrinter* Printer();
