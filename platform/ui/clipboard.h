#pragma once
// The clipboard: one content of the process, held as bytes per format.
//
// Formats are the platform's numbers: the standard ones (CF_TEXT, text in
// Windows-1250 without its terminating zero; CF_UNICODETEXT, UTF-16) and
// the registered ones (RegisterClipboardFormat: the same number for the
// same name, ignoring case, from $C000 on), such as "Rich Text Format" or
// "GIF Image". Text put on the clipboard in one text format reads in the
// other as well, converted.
//
// Opening: as on the platform, one owner at a time opens the clipboard;
// EmptyClipboard and SetClipboardBytes need it open, and the first setting
// after an EmptyClipboard starts the new content. `TClipboard` (Clipboard())
// opens and closes around each of its calls, and between its own Open and
// Close gathers several formats into one content.
//
// UI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/classes/persistent.h"
#include "platform/rtl/strings.h"
#include "platform/ui/win_types.h"

constexpr UINT CF_TEXT = 1, CF_BITMAP = 2, CF_METAFILEPICT = 3, CF_SYLK = 4, CF_DIF = 5, CF_TIFF = 6,
               CF_OEMTEXT = 7, CF_DIB = 8, CF_PALETTE = 9, CF_UNICODETEXT = 13, CF_ENHMETAFILE = 14,
               CF_HDROP = 15, CF_LOCALE = 16, CF_DIBV5 = 17;

UINT RegisterClipboardFormat(const char* Name);
// The registered name of a format (0 for the standard ones).
int GetClipboardFormatName(UINT Format, char* Name, int MaxCount);
BOOL OpenClipboard(HWND Owner);
BOOL CloseClipboard();
// Needs the clipboard open; makes the opener the owner of a new, empty content.
BOOL EmptyClipboard();
HWND GetClipboardOwner();
HWND GetOpenClipboardWindow();
BOOL IsClipboardFormatAvailable(UINT Format);
int CountClipboardFormats();
// The format after Format in the order they were set (0: the first; 0
// answers the end).
UINT EnumClipboardFormats(UINT Format);
// Rises with every new content.
DWORD GetClipboardSequenceNumber();

namespace ui {

// Puts data of one format into the content (needs the clipboard open).
bool SetClipboardBytes(UINT Format, const std::vector<uint8_t>& Data);
// The data of a format (empty when absent); needs no opening.
std::vector<uint8_t> GetClipboardBytes(UINT Format);
// The text of the clipboard (CF_TEXT), and text as its new content.
void SetClipboardText(const AnsiString& Text);
AnsiString GetClipboardText();

}  // namespace ui

class TClipboard : public TPersistent {
  VELTO_CLASS(TClipboard, TPersistent)
 public:
  TClipboard() = default;
  ~TClipboard() override;
  // Gathers what is set until the matching Close into one content.
  void Open();
  void Close();
  void Clear();
  bool HasFormat(UINT Format) const { return IsClipboardFormatAvailable(Format) != 0; }
  Integer GetFormatCount() const { return CountClipboardFormats(); }
  UINT GetFormats(Integer Index) const;
  AnsiString GetAsText() const { return ui::GetClipboardText(); }
  void SetAsText(const AnsiString& Value);
  void SetTextBuf(const char* Buffer);
  void SetBuffer(UINT Format, const std::vector<uint8_t>& Data);
  std::vector<uint8_t> GetBuffer(UINT Format) const { return ui::GetClipboardBytes(Format); }
  // A picture or graphic goes in the format its class writes; reading fills
  // one from the first format a registered graphic class reads.
  void Assign(TPersistent* Source) override;

 protected:
  void AssignTo(TPersistent* Dest) override;

 private:
  void Adding();
  Integer FOpenRefCount = 0;
  HWND FWindow = 0;
  bool FEmptied = false;
};

// The process's clipboard object.
TClipboard* Clipboard();
