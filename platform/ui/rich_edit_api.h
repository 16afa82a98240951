#pragma once
// The rich edit control's messages, notifications, styles and records, with
// the numbers and layouts Windows gives them. The control itself (window
// classes "RichEdit20A", "RichEdit20W" and "RICHEDIT") is in
// rich_edit_window.h.
//
// Character formats: the record's size says its layout (60 and 84 bytes:
// CHARFORMATA / CHARFORMAT2A, 92 and 116: the UTF-16 forms) on any window.
//
// Text in messages: WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH always carry
// Windows-1250 text (the platform's ANSI controls use them on every window);
// EM_SETTEXTEX, EM_GETTEXTEX and EM_GETTEXTLENGTHEX name their code page
// (1200 is UTF-16); EM_GETLINE, EM_GETSELTEXT, EM_GETTEXTRANGE,
// EM_REPLACESEL and EM_FINDTEXT carry UTF-16 on a "RichEdit20W" window and
// Windows-1250 on the others. WM_CHAR below 256 is a Windows-1250 byte (what
// the display back ends type), above it a UTF-16 unit.

#include <cstdint>

#include "platform/ui/messages.h"
#include "platform/ui/win_types.h"

// Edit messages the rich edit answers beside those of std_controls.h.
constexpr UINT EM_GETRECT = 0x00B2, EM_SETRECT = 0x00B3, EM_SCROLL = 0x00B5, EM_LINESCROLL = 0x00B6,
               EM_LINELENGTH = 0x00C1, EM_GETFIRSTVISIBLELINE = 0x00CE, EM_GETLIMITTEXT = 0x00D5, EM_POSFROMCHAR = 0x00D6,
               EM_CHARFROMPOS = 0x00D7;
constexpr UINT EM_CANPASTE = WM_USER + 50, EM_EXGETSEL = WM_USER + 52, EM_EXLIMITTEXT = WM_USER + 53,
               EM_EXLINEFROMCHAR = WM_USER + 54, EM_EXSETSEL = WM_USER + 55, EM_FINDTEXT = WM_USER + 56,
               EM_FORMATRANGE = WM_USER + 57, EM_GETCHARFORMAT = WM_USER + 58, EM_GETEVENTMASK = WM_USER + 59,
               EM_GETOLEINTERFACE = WM_USER + 60, EM_GETPARAFORMAT = WM_USER + 61, EM_GETSELTEXT = WM_USER + 62,
               EM_HIDESELECTION = WM_USER + 63, EM_REQUESTRESIZE = WM_USER + 65, EM_SELECTIONTYPE = WM_USER + 66,
               EM_SETBKGNDCOLOR = WM_USER + 67, EM_SETCHARFORMAT = WM_USER + 68, EM_SETEVENTMASK = WM_USER + 69,
               EM_SETOLECALLBACK = WM_USER + 70, EM_SETPARAFORMAT = WM_USER + 71,
               EM_SETTARGETDEVICE = WM_USER + 72, EM_STREAMIN = WM_USER + 73, EM_STREAMOUT = WM_USER + 74,
               EM_GETTEXTRANGE = WM_USER + 75, EM_SETOPTIONS = WM_USER + 77, EM_GETOPTIONS = WM_USER + 78,
               EM_SETUNDOLIMIT = WM_USER + 82, EM_SETTEXTMODE = WM_USER + 89, EM_GETTEXTMODE = WM_USER + 90,
               EM_AUTOURLDETECT = WM_USER + 91, EM_GETAUTOURLDETECT = WM_USER + 92, EM_GETTEXTEX = WM_USER + 94,
               EM_GETTEXTLENGTHEX = WM_USER + 95, EM_SETTEXTEX = WM_USER + 97,
               EM_SETLANGOPTIONS = WM_USER + 120, EM_GETLANGOPTIONS = WM_USER + 121,
               EM_SETTYPOGRAPHYOPTIONS = WM_USER + 202, EM_GETTYPOGRAPHYOPTIONS = WM_USER + 203,
               EM_SETEDITSTYLE = WM_USER + 204, EM_GETEDITSTYLE = WM_USER + 205, EM_GETZOOM = WM_USER + 224,
               EM_SETZOOM = WM_USER + 225;

// Notifications: EN_CHANGE through WM_COMMAND, the others through WM_NOTIFY.
constexpr UINT EN_SETFOCUS = 0x0100, EN_KILLFOCUS = 0x0200, EN_CHANGE = 0x0300, EN_UPDATE = 0x0400,
               EN_MAXTEXT = 0x0501, EN_HSCROLL = 0x0601, EN_VSCROLL = 0x0602;
constexpr UINT EN_REQUESTRESIZE = 0x0701, EN_SELCHANGE = 0x0702, EN_PROTECTED = 0x0704,
               EN_SAVECLIPBOARD = 0x0708, EN_LINK = 0x070B;
constexpr DWORD ENM_NONE = 0, ENM_CHANGE = 0x1, ENM_UPDATE = 0x2, ENM_SCROLL = 0x4, ENM_KEYEVENTS = 0x10000,
                ENM_MOUSEEVENTS = 0x20000, ENM_REQUESTRESIZE = 0x40000, ENM_SELCHANGE = 0x80000,
                ENM_PROTECTED = 0x200000, ENM_LINK = 0x4000000;

// Styles.
constexpr DWORD ES_SAVESEL = 0x8000, ES_SELECTIONBAR = 0x01000000, ES_NOOLEDRAGDROP = 0x8,
                ES_DISABLENOSCROLL = 0x2000;

// Character formats.
constexpr DWORD CFM_BOLD = 0x1, CFM_ITALIC = 0x2, CFM_UNDERLINE = 0x4, CFM_STRIKEOUT = 0x8,
                CFM_PROTECTED = 0x10, CFM_LINK = 0x20, CFM_WEIGHT = 0x400000, CFM_BACKCOLOR = 0x04000000,
                CFM_CHARSET = 0x08000000, CFM_OFFSET = 0x10000000, CFM_FACE = 0x20000000,
                CFM_COLOR = 0x40000000, CFM_SIZE = 0x80000000;
constexpr DWORD CFM_EFFECTS = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_PROTECTED | CFM_LINK |
                              CFM_COLOR;
constexpr DWORD CFE_BOLD = 0x1, CFE_ITALIC = 0x2, CFE_UNDERLINE = 0x4, CFE_STRIKEOUT = 0x8, CFE_PROTECTED = 0x10,
                CFE_LINK = 0x20, CFE_AUTOCOLOR = 0x40000000;
constexpr WPARAM SCF_DEFAULT = 0, SCF_SELECTION = 1, SCF_WORD = 2, SCF_ALL = 4;
constexpr int LF_FACESIZE = 32;

struct CHARFORMATA {
  UINT cbSize;
  DWORD dwMask;
  DWORD dwEffects;
  LONG yHeight;  // twips
  LONG yOffset;
  COLORREF crTextColor;
  BYTE bCharSet;
  BYTE bPitchAndFamily;
  char szFaceName[LF_FACESIZE];
};
static_assert(sizeof(CHARFORMATA) == 60);

struct CHARFORMAT2A {
  UINT cbSize;
  DWORD dwMask;
  DWORD dwEffects;
  LONG yHeight;
  LONG yOffset;
  COLORREF crTextColor;
  BYTE bCharSet;
  BYTE bPitchAndFamily;
  char szFaceName[LF_FACESIZE];
  WORD wWeight;
  int16_t sSpacing;
  COLORREF crBackColor;
  DWORD lcid;
  DWORD dwReserved;
  int16_t sStyle;
  WORD wKerning;
  BYTE bUnderlineType;
  BYTE bAnimation;
  BYTE bRevAuthor;
  BYTE bReserved1;
};
static_assert(sizeof(CHARFORMAT2A) == 84);

struct CHARFORMAT2W {
  UINT cbSize;
  DWORD dwMask;
  DWORD dwEffects;
  LONG yHeight;
  LONG yOffset;
  COLORREF crTextColor;
  BYTE bCharSet;
  BYTE bPitchAndFamily;
  char16_t szFaceName[LF_FACESIZE];
  WORD wWeight;
  int16_t sSpacing;
  COLORREF crBackColor;
  DWORD lcid;
  DWORD dwReserved;
  int16_t sStyle;
  WORD wKerning;
  BYTE bUnderlineType;
  BYTE bAnimation;
  BYTE bRevAuthor;
  BYTE bReserved1;
};
static_assert(sizeof(CHARFORMAT2W) == 116);
constexpr UINT kCharFormatWSize = 92;  // CHARFORMATW: the first fields of CHARFORMAT2W

// Paragraph formats.
constexpr DWORD PFM_STARTINDENT = 0x1, PFM_RIGHTINDENT = 0x2, PFM_OFFSET = 0x4, PFM_ALIGNMENT = 0x8,
                PFM_TABSTOPS = 0x10, PFM_NUMBERING = 0x20, PFM_SPACEBEFORE = 0x40, PFM_SPACEAFTER = 0x80,
                PFM_OFFSETINDENT = 0x80000000;
constexpr WORD PFA_LEFT = 1, PFA_RIGHT = 2, PFA_CENTER = 3, PFA_JUSTIFY = 4;
constexpr WORD PFN_BULLET = 1;
constexpr int MAX_TAB_STOPS = 32;

struct PARAFORMAT {
  UINT cbSize;
  DWORD dwMask;
  WORD wNumbering;
  WORD wEffects;
  LONG dxStartIndent;  // twips, the first line
  LONG dxRightIndent;
  LONG dxOffset;  // the other lines, from the first
  WORD wAlignment;
  int16_t cTabCount;
  LONG rgxTabs[MAX_TAB_STOPS];
};
static_assert(sizeof(PARAFORMAT) == 156);

struct PARAFORMAT2 {
  UINT cbSize;
  DWORD dwMask;
  WORD wNumbering;
  WORD wEffects;
  LONG dxStartIndent;
  LONG dxRightIndent;
  LONG dxOffset;
  WORD wAlignment;
  int16_t cTabCount;
  LONG rgxTabs[MAX_TAB_STOPS];
  LONG dySpaceBefore;
  LONG dySpaceAfter;
  LONG dyLineSpacing;
  int16_t sStyle;
  BYTE bLineSpacingRule;
  BYTE bOutlineLevel;
  WORD wShadingWeight;
  WORD wShadingStyle;
  WORD wNumberingStart;
  WORD wNumberingStyle;
  WORD wNumberingTab;
  WORD wBorderSpace;
  WORD wBorderWidth;
  WORD wBorders;
};
static_assert(sizeof(PARAFORMAT2) == 188);

// Selections and ranges.
struct CHARRANGE {
  LONG cpMin;
  LONG cpMax;
};
struct TEXTRANGEA {
  CHARRANGE chrg;
  char* lpstrText;  // on "RichEdit20W", a char16_t buffer
};
struct FINDTEXTA {
  CHARRANGE chrg;
  const char* lpstrText;  // on "RichEdit20W", char16_t text
};
constexpr WPARAM FR_DOWN = 0x1, FR_WHOLEWORD = 0x2, FR_MATCHCASE = 0x4;
constexpr WORD SEL_EMPTY = 0, SEL_TEXT = 1, SEL_OBJECT = 2, SEL_MULTICHAR = 4, SEL_MULTIOBJECT = 8;

// Streams. The callback moves up to cb bytes into or out of pbBuff and
// reports the count in *pcb; a non-zero answer stops the transfer and is
// left in dwError.
using EDITSTREAMCALLBACK = DWORD (*)(uintptr_t dwCookie, BYTE* pbBuff, LONG cb, LONG* pcb);
struct EDITSTREAM {
  uintptr_t dwCookie;
  DWORD dwError;
  EDITSTREAMCALLBACK pfnCallback;
};
constexpr WPARAM SF_TEXT = 0x1, SF_RTF = 0x2, SF_RTFNOOBJS = 0x3, SF_UNICODE = 0x10, SFF_PLAINRTF = 0x4000,
                 SFF_SELECTION = 0x8000;

// Whole-text access with a code page (0 the ANSI code page, 1200 UTF-16).
struct GETTEXTLENGTHEX {
  DWORD flags;
  UINT codepage;
};
constexpr DWORD GTL_DEFAULT = 0, GTL_USECRLF = 1, GTL_PRECISE = 2, GTL_CLOSE = 4, GTL_NUMCHARS = 8,
                GTL_NUMBYTES = 16;
struct SETTEXTEX {
  DWORD flags;
  UINT codepage;
};
constexpr DWORD ST_DEFAULT = 0, ST_KEEPUNDO = 1, ST_SELECTION = 2;
struct GETTEXTEX {
  DWORD cb;  // bytes in the buffer
  DWORD flags;
  UINT codepage;
  const char* lpDefaultChar;
  BOOL* lpUsedDefChar;
};
constexpr DWORD GT_DEFAULT = 0, GT_USECRLF = 1, GT_SELECTION = 2;
constexpr UINT CP_UTF16 = 1200;

// Printing: renders chrg (cpMax -1 to the end) into rc of hdc (twips) and
// answers the first character that did not fit.
struct FORMATRANGE {
  HDC hdc;
  HDC hdcTarget;
  TRect rc;
  TRect rcPage;
  CHARRANGE chrg;
};

// Options, text modes, language and typography options, edit styles.
constexpr WPARAM ECOOP_SET = 1, ECOOP_OR = 2, ECOOP_AND = 3, ECOOP_XOR = 4;
constexpr DWORD ECO_AUTOWORDSELECTION = 0x1, ECO_AUTOVSCROLL = 0x40, ECO_AUTOHSCROLL = 0x80,
                ECO_NOHIDESEL = 0x100, ECO_READONLY = 0x800, ECO_WANTRETURN = 0x1000, ECO_SAVESEL = 0x8000,
                ECO_SELECTIONBAR = 0x01000000;
constexpr WPARAM TM_PLAINTEXT = 1, TM_RICHTEXT = 2, TM_SINGLELEVELUNDO = 4, TM_MULTILEVELUNDO = 8;
constexpr DWORD IMF_AUTOKEYBOARD = 1, IMF_AUTOFONT = 2, IMF_IMECANCELCOMPLETE = 4, IMF_IMEALWAYSSENDNOTIFY = 8;
constexpr DWORD TO_ADVANCEDTYPOGRAPHY = 1;
constexpr DWORD SES_USEAIMM = 64;

// Notification records (after NMHDR, win_types.h).
struct SELCHANGE {
  NMHDR nmhdr;
  CHARRANGE chrg;
  WORD seltyp;
};
struct REQRESIZE {
  NMHDR nmhdr;
  TRect rc;
};
struct ENPROTECTED {
  NMHDR nmhdr;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  CHARRANGE chrg;
};
struct ENSAVECLIPBOARD {
  NMHDR nmhdr;
  LONG cObjectCount;
  LONG cch;
};
struct ENLINK {
  NMHDR nmhdr;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  CHARRANGE chrg;
};

