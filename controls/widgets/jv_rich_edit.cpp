/*
 * Wraps a rich edit window as a memo control. Settings live in fields and go to the window as
 * messages, so they can be set before a handle exists, and CreateWnd sends them to each new
 * window. When a window is recreated, DestroyWnd saves the text to FSaved and CreateWnd loads it
 * back. RichEditLevel, found once at start-up, decides which messages may be sent. The window's
 * notifications come in through CNNotify, which passes them to the events and returns the
 * handlers' refusals.
 */
#include "controls/widgets/jv_rich_edit.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "controls/base/jv_themes.h"
#include "controls/base/util/unit_versioning.h"
#include "controls/widgets/jv_fixed_edit_popup.h"
#include "controls/widgets/jv_rich_edit_ole.h"
#include "platform/classes/class_registry.h"
#include "platform/os/libraries.h"
#include "platform/os/version_info.h"
#include "platform/ui/find_dialog.h"
#include "platform/ui/forms.h"
#include "platform/ui/graphic.h"
#include "platform/ui/rich_edit_printing.h"
#include "platform/ui/rich_edit_window.h"

// 1 stands for the old library or none at all, 2 and up for RICHED20.DLL. Link, undo limit, text
// mode and language messages need 2; zoom and typography need 3.
Byte RichEditLevel = 1;
Word CF_EMBEDDEDOBJECT = 0, CF_LINKSOURCE = 0, CF_RTF = 0, CF_RTFNOOBJS = 0;

namespace {

constexpr DWORD kClipStyles = 0x06008000;  // WS_CLIPCHILDREN | WS_CLIPSIBLINGS | ES_SAVESEL
// The window sends these notifications only when their bits are set. CreateWnd adds ENM_LINK from
// level 2 on.
constexpr DWORD kEventMask = ENM_CHANGE | ENM_SELCHANGE | ENM_REQUESTRESIZE | ENM_PROTECTED;
// Sent in place of a MaxLength of 0.
constexpr LPARAM kNoLimit = 0xFFFFFF;

// The rich edit library, loaded once at start-up and freed at shutdown.
class TRichEditLibrary {
 public:
  TRichEditLibrary() {
    RichEditLevel = 1;
    FHandle = LoadLibraryA("RICHED20.DLL");
    // Values below 32 are error codes in the old loader convention, not handles. Turning them into
    // 0 keeps the destructor from freeing them.
    if (FHandle < 32) FHandle = 0;
    if (FHandle) {
      RichEditLevel = 2;
      DWORD handle = 0;
      const DWORD size = GetFileVersionInfoSizeA("RICHED20.DLL", &handle);
      // A library without version data stays at level 2.
      if (size) {
        std::vector<char> block(size);
        void* fixed = nullptr;
        UINT length = 0;
        if (GetFileVersionInfoA("RICHED20.DLL", handle, size, block.data()) &&
            VerQueryValueA(block.data(), "\\", &fixed, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
          VS_FIXEDFILEINFO info;
          // Copied out because the pointer leads into a plain char buffer. The length was checked
          // first, so the copy stays inside the block.
          std::memcpy(&info, fixed, sizeof info);
          // The low word is the minor version and its tens give the level: 30 gives 3, while 5
          // gives 0 and falls back to 2. The cap at 255 keeps the value within a Byte.
          const int level = (info.dwFileVersionMS & 0xFFFF) / 10;
          RichEditLevel = static_cast<Byte>(level ? std::min(level, 255) : 2);
        }
      }
    } else {
      // The older library leaves RichEditLevel at 1, which also selects the older window class in
      // CreateParams.
      FHandle = LoadLibraryA("RICHED32.DLL");
      if (FHandle < 32) FHandle = 0;
    }
    // Registering a name that is already known returns the same number, so these formats match
    // those of other programs. They are set even if no library was loaded.
    CF_EMBEDDEDOBJECT = RegisterClipboardFormat("Embedded Object");
    CF_LINKSOURCE = RegisterClipboardFormat("Link Source");
    CF_RTF = RegisterClipboardFormat("Rich Text Format");
    CF_RTFNOOBJS = RegisterClipboardFormat("Rich Text Format Without Objects");
  }
  ~TRichEditLibrary() {
    if (FHandle) FreeLibrary(FHandle);
  }
  // A copy would free the same library handle twice.
  TRichEditLibrary(const TRichEditLibrary&) = delete;
  TRichEditLibrary& operator=(const TRichEditLibrary&) = delete;

 private:
  HMODULE FHandle = 0;
};

// Its constructor writes RichEditLevel and the CF_ values at start-up. Those have constant initial
// values, so no later initialisation overwrites the result.
const TRichEditLibrary gLibrary;
const util::TUnitVersionRegistration gUnit(util::OwnUnitVersion("jv_rich_edit.cpp"));

}  // namespace

TJvCustomRichEdit::TJvCustomRichEdit(TComponent* AOwner) : TJvExCustomMemo(AOwner) {
  // Keeps the component's name from being put in as its text.
  ControlStyle.Exclude(csSetCaption);
  IncludeThemeStyle(this, 0x20000);  // csNeedsBorderPaint
  FSelectionAttributes = std::make_unique<TJvTextAttributes>(this, akSelection);
  FDefaultAttributes = std::make_unique<TJvTextAttributes>(this, akDefaultText);
  FCaretWordAttributes = std::make_unique<TJvTextAttributes>(this, akWord);
  FParagraphAttributes = std::make_unique<TJvParaAttributes>(this);
  FLines = std::make_unique<TJvRichEditStrings>(this);
  SetTabStop(true);
  FWidth = 185;
  FHeight = 89;
  SetAutoSize(false);
  WordWrap = true;
  ScrollBars = ssBoth;
  // The screen's device context is borrowed only to read its vertical resolution and has to be
  // given back.
  HDC dc = GetDC(0);
  ScreenPixelsPerInch = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(0, dc);
  // CreateWnd hands the window a bare pointer to this object, so it has to outlive every window of
  // the control.
  FCallback = std::make_unique<TRichEditOleCallback>(this);
  // Sent once the attribute objects exist, because CMBiDiModeChanged works on
  // FParagraphAttributes.
  Perform(CM_PARENTBIDIMODECHANGED, 0, 0);
}

TJvCustomRichEdit::~TJvCustomRichEdit() {
  // The window goes while this is still the editor, so that its last
  // notifications (EN_SAVECLIPBOARD) reach the events.
  FDestroying = true;
  // It also has to happen before the members are destroyed, since the window still points to
  // FCallback. With FDestroying set, DestroyWnd skips saving text that no new window would load.
  DestroyHandle();
}

void TJvCustomRichEdit::DescribeClass(TClassBuilder<TJvCustomRichEdit>& c) {
  // Whether this value is written is decided by IsAdvancedTypographyStored, not by a fixed
  // default.
  c.Property("AdvancedTypography", &TJvCustomRichEdit::GetAdvancedTypography,
             &TJvCustomRichEdit::SetAdvancedTypography)
      .Stored(&TJvCustomRichEdit::IsAdvancedTypographyStored);
  c.Property("AllowInPlace", &TJvCustomRichEdit::AllowInPlace).Default(true);
  c.Property("AllowObjects", &TJvCustomRichEdit::GetAllowObjects, &TJvCustomRichEdit::SetAllowObjects).Default(true);
  c.Property("AutoAdvancedTypography", &TJvCustomRichEdit::AutoAdvancedTypography).Default(true);
  c.Property("AutoURLDetect", &TJvCustomRichEdit::GetAutoURLDetect, &TJvCustomRichEdit::SetAutoURLDetect)
      .Default(true);
  c.Property("AutoVerbMenu", &TJvCustomRichEdit::AutoVerbMenu).Default(true);
  c.Property("ClipboardCommands", &TJvCustomRichEdit::GetClipboardCommands,
             &TJvCustomRichEdit::SetClipboardCommands)
      .Default(TJvClipboardCommands{caCopy, caCut, caPaste, caUndo});
  c.Property("HideScrollBars", &TJvCustomRichEdit::GetHideScrollBars, &TJvCustomRichEdit::SetHideScrollBars)
      .Default(true);
  c.Property("HideSelection", &TJvCustomRichEdit::GetHideSelection, &TJvCustomRichEdit::SetHideSelection)
      .Default(true);
  c.Property("LangOptions", &TJvCustomRichEdit::GetLangOptions, &TJvCustomRichEdit::SetLangOptions)
      .Default(TRichLangOptions{rlAutoFont});
  c.Property("Lines", &TJvCustomRichEdit::GetLines, &TJvCustomRichEdit::SetLines);
  c.Property("MaxLength", &TJvCustomRichEdit::GetMaxLength, &TJvCustomRichEdit::SetMaxLength).Default(0);
  c.Property("PlainText", &TJvCustomRichEdit::GetPlainText, &TJvCustomRichEdit::SetPlainText).Default(false);
  c.Property("SelectionBar", &TJvCustomRichEdit::GetSelectionBar, &TJvCustomRichEdit::SetSelectionBar).Default(true);
  c.Property("StreamFormat", &TJvCustomRichEdit::GetStreamFormat, &TJvCustomRichEdit::SetStreamFormat)
      .Default(sfDefault);
  c.Property("StreamMode", &TJvCustomRichEdit::GetStreamMode, &TJvCustomRichEdit::SetStreamMode)
      .Default(TRichStreamModes{});
  c.Property("Title", &TJvCustomRichEdit::GetTitle, &TJvCustomRichEdit::SetTitle);
  c.Property("UndoLimit", &TJvCustomRichEdit::GetUndoLimit, &TJvCustomRichEdit::SetUndoLimit).Default(100);
  c.Property("WordSelection", &TJvCustomRichEdit::GetWordSelection, &TJvCustomRichEdit::SetWordSelection)
      .Default(true);
  // Matches the value the constructor gives ScrollBars. The two have to change together, or a form
  // would come back with other scroll bars than it was saved with.
  c.Override("ScrollBars").Default(ssBoth);
  c.Property("OnCloseFindDialog", &TJvCustomRichEdit::OnCloseFindDialog);
  c.Property("OnProtectChange", &TJvCustomRichEdit::OnProtectChange);
  c.Property("OnProtectChangeEx", &TJvCustomRichEdit::OnProtectChangeEx);
  c.Property("OnResizeRequest", &TJvCustomRichEdit::OnResizeRequest);
  c.Property("OnSaveClipboard", &TJvCustomRichEdit::OnSaveClipboard);
  c.Property("OnSelectionChange", &TJvCustomRichEdit::OnSelectionChange);
  c.Property("OnTextNotFound", &TJvCustomRichEdit::OnTextNotFound);
  c.Property("OnURLClick", &TJvCustomRichEdit::OnURLClick);
  PublishJvExProperties(c);
  c.Message(CN_NOTIFY, &TJvCustomRichEdit::CNNotify);
  c.Message(EM_REPLACESEL, &TJvCustomRichEdit::EMReplaceSel);
  c.Message(CM_BIDIMODECHANGED, &TJvCustomRichEdit::CMBiDiModeChanged);
  c.Message(CM_FONTCHANGED, &TJvCustomRichEdit::CMFontChanged);
  c.Message(WM_SETFONT, &TJvCustomRichEdit::WMSetFont);
  c.Message(CM_COLORCHANGED, &TJvCustomRichEdit::CMColorChanged);
  c.Message(WM_DESTROY, &TJvCustomRichEdit::WMDestroy);
  // Both scroll messages share one handler, which tells them apart by M.Msg.
  c.Message(WM_HSCROLL, &TJvCustomRichEdit::WMScroll);
  c.Message(WM_VSCROLL, &TJvCustomRichEdit::WMScroll);
  c.Message(WM_RBUTTONUP, &TJvCustomRichEdit::WMRButtonUp);
}

// ------------------------------------------------------------ the window

void TJvCustomRichEdit::CreateParams(TCreateParams& Params) {
  TJvExCustomMemo::CreateParams(Params);
  ui::RegisterRichEditClasses();
  CreateSubClass(Params, RichEditLevel != 1 ? ui::kRichEditClassA : ui::kRichEditClass1);
  Params.Style |= kClipStyles;
  // The inherited scroll bits are cleared and chosen anew, as wrapped text needs no horizontal
  // bar: ssBoth with WordWrap on gives WS_VSCROLL alone.
  Params.Style &= ~(WS_HSCROLL | WS_VSCROLL);
  if (ScrollBars == ssVertical || ScrollBars == ssBoth) Params.Style |= WS_VSCROLL;
  if ((ScrollBars == ssHorizontal || ScrollBars == ssBoth) && !WordWrap) Params.Style |= WS_HSCROLL;
  if (!FOleDragDrop) Params.Style |= ES_NOOLEDRAGDROP;
  // With this style, bars that are not needed are shown disabled instead of being hidden.
  if (!FHideScrollBars) Params.Style |= ES_DISABLENOSCROLL;
  if (FSelectionBar) Params.Style |= ES_SELECTIONBAR;
  if (!FHideSelection) Params.Style |= ES_NOHIDESEL;
  // Without these class styles a change of size does not repaint the whole window.
  Params.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
}

void TJvCustomRichEdit::CreateWnd() {
  // GetAdvancedTypography overwrites the field from a live window, so the wanted value is taken
  // before there is one and applied further down.
  const bool typography = FAdvancedTypography;
  TJvExCustomMemo::CreateWnd();
  const HWND h = FHandle;
  SendMessage(h, EM_SETEVENTMASK, 0, RichEditLevel >= 2 ? (kEventMask | ENM_LINK) : kEventMask);
  SendMessage(h, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(ColorToRGB(GetColor())));
  // This setter and SetWordSelection do not return early on an equal value, so passing them their
  // own field sends it to the new window.
  SetMaxLength(FMaxLength);
  SetWordSelection(FWordSelection);
  if (RichEditLevel >= 2) {
    // SetAutoURLDetect would return at once for an unchanged value, so the message is sent
    // directly.
    SendMessage(h, EM_AUTOURLDETECT, FAutoURLDetect ? 1 : 0, 0);
    // The window answers with the limit it really set. This comes before SetTextMode, which picks
    // single or multiple undo from FUndoLimit.
    FUndoLimit = static_cast<Integer>(SendMessage(h, EM_SETUNDOLIMIT, static_cast<WPARAM>(FUndoLimit), 0));
    // The text mode can be changed only while the window is empty, so this has to precede the
    // loading of saved text.
    SetTextMode();
    SetLangOptions(FLangOptions);
  }
  if (FAllowObjects) {
    SendMessage(h, EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(FCallback.get()));
    void* ole = nullptr;
    SendMessage(h, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
    SetOleHostNames();
  }
  SetAdvancedTypography(typography);
  if (FSaved) {
    FSaved->SetPosition(0);
    Byte designTime = 0;
    // The first byte tells whether the text was saved at design time, as plain text. Reading it
    // leaves the stream at the text itself.
    FSaved->Read(&designTime, 1);
    // Taking the stream out leaves FSaved null, so the same text is not loaded a second time.
    std::unique_ptr<TMemoryStream> saved = std::move(FSaved);
    // Format and mode have to be those DestroyWnd saved with; otherwise rich text codes would come
    // in as ordinary text.
    TStreamFormatScope scope(*FLines, designTime == 1 ? sfPlainText : FLines->Format,
                             designTime == 1 ? TRichStreamModes{} : FLines->Mode);
    FLines->LoadFromStream(*saved);
  }
  if (RichEditLevel == 1) SendMessage(h, WM_SETFONT, 0, 0);
  // Comes last because loading the text can set the modified flag itself.
  SendMessage(h, EM_SETMODIFY, FSavedModified ? 1 : 0, 0);
}

void TJvCustomRichEdit::DestroyWnd() {
  // Saving is for a window that will be made again, not for one that goes with its control.
  if (FHandle && !FDestroying) {
    FSavedModified = SendMessage(FHandle, EM_GETMODIFY, 0, 0) != 0;
    FSaved = std::make_unique<TMemoryStream>();
    const bool design = InState(csDesigning);
    // Recorded in the stream, so that CreateWnd reads the text back in the format used here.
    const Byte marker = design ? 1 : 0;
    FSaved->Write(&marker, 1);
    {
      TStreamFormatScope scope(*FLines, design ? sfPlainText : FLines->Format,
                               design ? TRichStreamModes{} : FLines->Mode);
      FLines->SaveToStream(*FSaved);
    }
    FSaved->SetPosition(0);
  }
  // The inherited call ends the window, so flag and text have to be read before it.
  TJvExCustomMemo::DestroyWnd();
}

void TJvCustomRichEdit::SetTextMode() {
  if (RichEditLevel < 2 || !FHandle) return;
  // One mode is taken from each pair: an undo limit of 100 gives TM_MULTILEVELUNDO, a limit of 1
  // or 0 gives TM_SINGLELEVELUNDO.
  const WPARAM mode = (FPlainText ? TM_PLAINTEXT : TM_RICHTEXT) |
                      (FUndoLimit >= 2 ? TM_MULTILEVELUNDO : TM_SINGLELEVELUNDO);
  SendMessage(FHandle, EM_SETTEXTMODE, mode, 0);
}

void TJvCustomRichEdit::ApplyPlainText(bool Value) {
  if (FPlainText == Value) return;
  // Without a window the field is enough, as CreateWnd calls SetTextMode. At level 1 there is no
  // text mode to set.
  if (!FHandle || RichEditLevel < 2) {
    FPlainText = Value;
    return;
  }
  TMemoryStream keep;
  // The same format serves the save and the load below. Going to plain text drops the formatting;
  // going back to rich text keeps the characters and does not restore it.
  TStreamFormatScope scope(*FLines, Value || InState(csDesigning) ? sfPlainText : sfRichText, {});
  FLines->SaveToStream(keep);
  // The window must be empty for the mode to change. With ENM_CHANGE off, the change event does
  // not fire for that passing empty text.
  const DWORD mask = ChangeNotificationOff();
  SendMessage(FHandle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
  FPlainText = Value;
  SetTextMode();
  // Restored before the text is loaded, so that the reload can be reported as a change.
  SendMessage(FHandle, EM_SETEVENTMASK, 0, static_cast<LPARAM>(mask));
  keep.SetPosition(0);
  FLines->LoadFromStream(keep);
}

DWORD TJvCustomRichEdit::ChangeNotificationOff() {
  // Makes the window if there is none yet. The caller has to send the returned mask back, or
  // change notifications stay off.
  const HWND h = GetHandle();
  const auto mask = static_cast<DWORD>(SendMessage(h, EM_GETEVENTMASK, 0, 0));
  SendMessage(h, EM_SETEVENTMASK, 0, static_cast<LPARAM>(mask & ~ENM_CHANGE));
  return mask;
}

// ------------------------------------------------------------ properties

bool TJvCustomRichEdit::GetAdvancedTypography() {
  // A live window is the authority and refreshes the field; without one, or below level 3, the
  // last value set is returned.
  if (FHandle && RichEditLevel >= 3)
    FAdvancedTypography = SendMessage(FHandle, EM_GETTYPOGRAPHYOPTIONS, 0, 0) == TO_ADVANCEDTYPOGRAPHY;
  return FAdvancedTypography;
}

void TJvCustomRichEdit::SetAdvancedTypography(bool Value) {
  FAdvancedTypography = Value;
  // The second argument is a mask, so only the advanced typography bit changes and other
  // typography options keep their value.
  if (FHandle && RichEditLevel >= 3)
    SendMessage(FHandle, EM_SETTYPOGRAPHYOPTIONS, Value ? TO_ADVANCEDTYPOGRAPHY : 0, TO_ADVANCEDTYPOGRAPHY);
}

bool TJvCustomRichEdit::GetAutoURLDetect() {
  // At design time the field is returned as it was set, without asking the window.
  if (FHandle && RichEditLevel >= 2 && !InState(csDesigning))
    FAutoURLDetect = SendMessage(FHandle, EM_GETAUTOURLDETECT, 0, 0) != 0;
  return FAutoURLDetect;
}

void TJvCustomRichEdit::SetAutoURLDetect(bool Value) {
  if (Value == FAutoURLDetect) return;
  FAutoURLDetect = Value;
  if (FHandle && RichEditLevel >= 2) SendMessage(FHandle, EM_AUTOURLDETECT, Value ? 1 : 0, 0);
}

namespace {
// The position in this table is the numeric value of the TRichLangOption, so table and enumeration
// have to keep the same order.
constexpr DWORD kLangBits[] = {IMF_AUTOKEYBOARD, IMF_AUTOFONT, IMF_IMECANCELCOMPLETE, IMF_IMEALWAYSSENDNOTIFY};
}  // namespace

TRichLangOptions TJvCustomRichEdit::GetLangOptions() {
  if (FHandle && RichEditLevel >= 2 && !InState(csDesigning)) {
    const auto bits = static_cast<DWORD>(SendMessage(FHandle, EM_GETLANGOPTIONS, 0, 0));
    TRichLangOptions o;
    for (int i = 0; i < 4; ++i)
      if (bits & kLangBits[i]) o.Include(static_cast<TRichLangOption>(i));
    FLangOptions = o;
  }
  return FLangOptions;
}

void TJvCustomRichEdit::SetLangOptions(TRichLangOptions Value) {
  FLangOptions = Value;
  if (!FHandle || RichEditLevel < 2) return;
  // Built from zero, so language options outside the table are switched off in the window.
  DWORD bits = 0;
  for (int i = 0; i < 4; ++i)
    if (Value.Contains(static_cast<TRichLangOption>(i))) bits |= kLangBits[i];
  SendMessage(FHandle, EM_SETLANGOPTIONS, 0, static_cast<LPARAM>(bits));
}

bool TJvCustomRichEdit::GetWordSelection() {
  if (FHandle) FWordSelection = SendMessage(FHandle, EM_GETOPTIONS, 0, 0) & ECO_AUTOWORDSELECTION;
  return FWordSelection;
}

void TJvCustomRichEdit::SetWordSelection(bool Value) {
  FWordSelection = Value;
  if (!FHandle) return;
  // ECOOP_SET replaces the whole option word, so the current options are read first and only one
  // bit is changed.
  auto options = static_cast<DWORD>(SendMessage(FHandle, EM_GETOPTIONS, 0, 0));
  options = Value ? (options | ECO_AUTOWORDSELECTION) : (options & ~ECO_AUTOWORDSELECTION);
  SendMessage(FHandle, EM_SETOPTIONS, ECOOP_SET, static_cast<LPARAM>(options));
}

Integer TJvCustomRichEdit::GetZoom() {
  if (!FHandle || RichEditLevel < 3) return 100;
  int num = 0, den = 0;
  SendMessage(FHandle, EM_GETZOOM, reinterpret_cast<WPARAM>(&num), reinterpret_cast<LPARAM>(&den));
  // The window reports 0 over 0 when no zoom is set, which counts as 100 percent.
  if (den < 1) return 100;
  // Rounds to the nearest percent: 2 over 3 gives (200 + 1) / 3 = 67. The 64-bit product cannot
  // overflow.
  return static_cast<Integer>((int64_t{100} * num + den / 2) / den);
}

void TJvCustomRichEdit::SetZoom(Integer Value) {
  if (!FHandle || RichEditLevel < 3) return;
  // 0 over 0 turns zooming off. Other values go in as a fraction of 100, so 150 is sent as 150
  // over 100.
  if (Value == 0) SendMessage(FHandle, EM_SETZOOM, 0, 0);
  else SendMessage(FHandle, EM_SETZOOM, static_cast<WPARAM>(Value), 100);
}

void TJvCustomRichEdit::SetUndoLimit(Integer Value) {
  if (Value == FUndoLimit) return;
  FUndoLimit = Value;
  // Keeps the window's answer instead of the request, because EMReplaceSel and SetTextMode compare
  // this field with 2.
  if (FHandle && RichEditLevel >= 2)
    FUndoLimit = static_cast<Integer>(SendMessage(FHandle, EM_SETUNDOLIMIT, static_cast<WPARAM>(Value), 0));
}

void TJvCustomRichEdit::SetHideSelection(bool Value) {
  if (Value == FHideSelection) return;
  FHideSelection = Value;
  // The inherited field is kept in step with FHideSelection, which is the one CreateParams reads.
  HideSelection = Value;
  if (FHandle) SendMessage(FHandle, EM_HIDESELECTION, Value ? 1 : 0, 1);
}

void TJvCustomRichEdit::SetHideScrollBars(bool Value) {
  if (Value == FHideScrollBars) return;
  FHideScrollBars = Value;
  // ES_DISABLENOSCROLL is chosen in CreateParams, so a new window is needed; the text crosses over
  // in FSaved.
  RecreateWnd();
}

void TJvCustomRichEdit::SetSelectionBar(bool Value) {
  if (Value == FSelectionBar) return;
  FSelectionBar = Value;
  RecreateWnd();
}

void TJvCustomRichEdit::SetAllowObjects(bool Value) {
  if (Value == FAllowObjects) return;
  FAllowObjects = Value;
  // The callback is handed over only in CreateWnd, so switching objects on or off takes a new
  // window.
  RecreateWnd();
}

void TJvCustomRichEdit::SetTitle(const AnsiString& Value) {
  if (Value == FTitle) return;
  FTitle = Value;
  SetOleHostNames();
}

void TJvCustomRichEdit::SetMaxLength(Integer Value) {
  FMaxLength = Value;
  // A limit of 0 sent as it stands would mean the window's own default of 64K characters, not an
  // unlimited text.
  if (FHandle) SendMessage(FHandle, EM_EXLIMITTEXT, 0, Value ? Value : kNoLimit);
}

// ------------------------------------------------------ selection and text

Integer TJvCustomRichEdit::GetSelStart() { return ui::RichEditGetSel(GetHandle()).cpMin; }

// Both ends go to Value, which drops the selection. To select a range, set the start first and the
// length after it.
void TJvCustomRichEdit::SetSelStart(Integer Value) { ui::RichEditSetSel(GetHandle(), Value, Value); }

Integer TJvCustomRichEdit::GetSelLength() {
  const CHARRANGE r = ui::RichEditGetSel(GetHandle());
  return r.cpMax - r.cpMin;
}

void TJvCustomRichEdit::SetSelLength(Integer Value) {
  const CHARRANGE r = ui::RichEditGetSel(GetHandle());
  // The start stays where it is and only the end moves: from 5, a length of 3 selects 5 to 8.
  ui::RichEditSetSel(GetHandle(), r.cpMin, r.cpMin + Value);
  SendMessage(GetHandle(), EM_SCROLLCARET, 0, 0);
}

AnsiString TJvCustomRichEdit::GetSelText() {
  const CHARRANGE r = ui::RichEditGetSel(GetHandle());
  return TextRange(r.cpMin, r.cpMax);
}

void TJvCustomRichEdit::SetSelText(const AnsiString& Value) {
  // Goes through EMReplaceSel, which decides on undo and on what is selected afterwards.
  Perform(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(Value.c_str()));
}

AnsiString TJvCustomRichEdit::TextRange(Integer StartPos, Integer EndPos) {
  return ui::RichEditTextRange(GetHandle(), StartPos, EndPos);
}

Integer TJvCustomRichEdit::CopySelectedText(char* Buffer, Integer BufSize) {
  const AnsiString s = GetSelText();
  // At most BufSize characters are copied and no terminator is added: 5 selected characters with a
  // BufSize of 3 give 3. A size of 0 or less copies nothing and returns 0.
  const auto n = std::min<Integer>(BufSize, static_cast<Integer>(s.size()));
  if (n > 0) std::memcpy(Buffer, s.data(), static_cast<size_t>(n));
  return std::max(n, 0);
}

TPoint TJvCustomRichEdit::CaretPosition() {
  const HWND h = GetHandle();
  const CHARRANGE r = ui::RichEditGetSel(h);
  const auto line = static_cast<Integer>(SendMessage(h, EM_EXLINEFROMCHAR, 0, r.cpMax));
  const auto start = static_cast<Integer>(SendMessage(h, EM_LINEINDEX, static_cast<WPARAM>(-1), 0));
  // X is the column and Y the line, both counted from 0: position 12 in a line that starts at 10
  // gives column 2.
  return TPoint{r.cpMax - start, line};
}

TRichSelectionType TJvCustomRichEdit::SelectionKinds() {
  const auto bits = static_cast<DWORD>(SendMessage(GetHandle(), EM_SELECTIONTYPE, 0, 0));
  // The kinds can occur together, and an empty selection gives the empty set.
  TRichSelectionType t;
  if (bits & SEL_TEXT) t.Include(stText);
  if (bits & SEL_OBJECT) t.Include(stObject);
  if (bits & SEL_MULTICHAR) t.Include(stMultiChar);
  if (bits & SEL_MULTIOBJECT) t.Include(stMultiObject);
  return t;
}

void TJvCustomRichEdit::Clear() {
  CloseObjects();
  // The last line uses FHandle directly, so the window has to exist by then.
  HandleNeeded();
  Perform(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
  // An emptied editor counts as unmodified, even if replacing the text set the flag.
  SendMessage(FHandle, EM_SETMODIFY, 0, 0);
}

void TJvCustomRichEdit::PrintContents(const AnsiString& Caption) {
  ui::PrintRichEdit(GetHandle(), Caption, PrintRect);
}

// --------------------------------------------------------------- OLE glue

void TJvCustomRichEdit::SetOleHostNames() {
  // The host names go to the window's OLE interface, which this window does
  // not have; the title is kept for when it does.
}

void TJvCustomRichEdit::CloseObjects() {
  // Every embedded object would be deactivated and closed here; the window
  // holds none.
}

HRESULT TRichEditOleCallback::ShowContainerUI(bool Show) {
  TCustomForm* form = GetParentForm(FRichEdit);
  if (Show) {
    // The form does not scroll by itself between an object's activation and its deactivation. A
    // control without a parent form only fires the event.
    if (form) form->AutoScroll = false;
    if (FRichEdit->OnObjectActivated) FRichEdit->OnObjectActivated(FRichEdit);
  } else {
    if (form) form->AutoScroll = true;
    if (FRichEdit->OnObjectDeactivated) FRichEdit->OnObjectDeactivated(FRichEdit);
  }
  return S_OK;
}

TComponent* TJvCustomRichEdit::GetPopupMenuFor() {
  FVerbMenu.reset();
  TComponent* own = TJvExCustomMemo::GetPopupMenuFor();
  // No embedded object can be selected, so no verb menu is ever offered.
  if (!own && FixedPopup) return FixedEditPopup(this, true);
  return own;
}

// ---------------------------------------------------------- notifications

void TJvCustomRichEdit::FindTextMissed(TFindDialog* Dialog) {
  // Without a dialog the event still fires, with an empty search text.
  if (OnTextNotFound) OnTextNotFound(this, Dialog ? Dialog->GetFindText() : AnsiString());
}

void TJvCustomRichEdit::ResizeRequested(const TRect& Rect) {
  // The handler runs before the field is set, so FRequestedSize still holds the previous request
  // at that time.
  if (OnResizeRequest) OnResizeRequest(this, Rect);
  FRequestedSize = Rect;
}

void TJvCustomRichEdit::FindDialogClosed(TFindDialog* Dialog) {
  if (OnCloseFindDialog) OnCloseFindDialog(this, Dialog);
}

void TJvCustomRichEdit::CNNotify(TMessage& M) {
  // Every notification structure begins with an NMHDR, so its code tells which type the same
  // address may be cast to.
  const auto* h = reinterpret_cast<const NMHDR*>(M.LParam);
  switch (h->code) {
    case EN_REQUESTRESIZE: ResizeRequested(reinterpret_cast<const REQRESIZE*>(h)->rc); break;
    case EN_SELCHANGE:
      if (OnSelectionChange) OnSelectionChange(this);
      break;
    case EN_PROTECTED: {
      const auto* p = reinterpret_cast<const ENPROTECTED*>(h);
      bool allow = true;
      // The extended event takes precedence; when it is assigned, OnProtectChange is not called.
      // With neither assigned the change is allowed.
      if (OnProtectChangeEx) {
        // The handler gets a copy of the message, so changes it makes there do not reach the
        // window.
        TMessage msg{p->msg, p->wParam, p->lParam, 0};
        OnProtectChangeEx(this, msg, p->chrg.cpMin, p->chrg.cpMax, allow);
      } else if (OnProtectChange) {
        OnProtectChange(this, p->chrg.cpMin, p->chrg.cpMax, allow);
      }
      if (!allow) M.Result = 1;
      break;
    }
    case EN_SAVECLIPBOARD: {
      const auto* s = reinterpret_cast<const ENSAVECLIPBOARD*>(h);
      bool save = true;
      if (OnSaveClipboard) OnSaveClipboard(this, s->cObjectCount, s->cch, save);
      // A result other than 0 tells the window not to keep its clipboard data after it is gone.
      if (!save) M.Result = 1;
      break;
    }
    case EN_LINK: {
      const auto* l = reinterpret_cast<const ENLINK*>(h);
      switch (l->msg) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
          // Remembers where the press began. A link click is a press and a release of one button
          // on the same link range.
          FLinkStart = l->chrg.cpMin;
          FLinkEnd = l->chrg.cpMax;
          FLinkButton = l->msg == WM_LBUTTONDOWN ? mbLeft : mbRight;
          break;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP: {
          const TMouseButton button = l->msg == WM_LBUTTONUP ? mbLeft : mbRight;
          // A left press on 5 to 20 matches only a left release on 5 to 20; another button or
          // another link gives no click.
          const bool same = FLinkStart == l->chrg.cpMin && FLinkEnd == l->chrg.cpMax && button == FLinkButton;
          // Cleared before the event runs, so that a release without a press of its own matches no
          // link.
          FLinkStart = FLinkEnd = -1;
          // The event gets the link's text as it stands in the window.
          if (same && OnURLClick) OnURLClick(this, TextRange(l->chrg.cpMin, l->chrg.cpMax), button);
          break;
        }
        default: break;
      }
      break;
    }
    default: break;
  }
}

void TJvCustomRichEdit::EMReplaceSel(TMessage& M) {
  const HWND h = GetHandle();
  const Integer start = ui::RichEditGetSel(h).cpMin;
  // A WParam of 1 makes the replacement undoable. Ordinary replacements get it whenever several
  // undo steps are kept; those made while FInserting is set get it only with UndoableReplace.
  if (RichEditLevel >= 2 && FUndoLimit >= 2 && (!FInserting || UndoableReplace)) M.WParam = 1;
  InheritedDispatch(TJvCustomRichEdit::StaticClass(), M);
  // The window keeps a CR LF as one break, so the new text ends where the
  // caret is now, not at its length in the message.
  const Integer end = ui::RichEditGetSel(h).cpMax;
  // While inserting, the caret is left behind the new text, so the next piece follows it.
  // Otherwise the new text is selected: a, CR LF, b put in at 4 selects 4 to 7.
  if (FInserting) ui::RichEditSetSel(h, end, end);
  else ui::RichEditSetSel(h, start, end);
  SendMessage(h, EM_SCROLLCARET, 0, 0);
}

void TJvCustomRichEdit::CMBiDiModeChanged(TMessage& M) {
  // The alignment below is applied to paragraphs in the window, so the window is made first.
  HandleNeeded();
  InheritedDispatch(TJvCustomRichEdit::StaticClass(), M);
  switch (Alignment) {
    case taRightJustify: FParagraphAttributes->SetAlignment(jaRight); break;
    case taCenter: FParagraphAttributes->SetAlignment(jaCenter); break;
    default: FParagraphAttributes->SetAlignment(jaLeft); break;
  }
}

void TJvCustomRichEdit::CMFontChanged(TMessage& M) {
  InheritedDispatch(TJvCustomRichEdit::StaticClass(), M);
  // Before the window exists its creation gives it the font.
  if (FHandle) FDefaultAttributes->Assign(GetFont());
}

void TJvCustomRichEdit::WMSetFont(TMessage& M) {
  InheritedDispatch(TJvCustomRichEdit::StaticClass(), M);
  // A zero font handle, such as CreateWnd sends at level 1, leaves the default text attributes
  // alone.
  if (FHandle && M.WParam) FDefaultAttributes->Assign(GetFont());
}

void TJvCustomRichEdit::CMColorChanged(TMessage& M) {
  InheritedDispatch(TJvCustomRichEdit::StaticClass(), M);
  // A rich edit window paints its background in a colour of its own, so it has to be told of each
  // change. Before a window exists, CreateWnd does this.
  if (FHandle) SendMessage(FHandle, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(ColorToRGB(GetColor())));
}

void TJvCustomRichEdit::WMDestroy(TMessage& M) {
  CloseObjects();
  InheritedDispatch(TJvCustomRichEdit::StaticClass(), M);
}

void TJvCustomRichEdit::WMScroll(TMessage& M) {
  // The window scrolls first, so the event handlers find the new position.
  InheritedDispatch(TJvCustomRichEdit::StaticClass(), M);
  const TNotifyEvent& e = M.Msg == WM_HSCROLL ? OnHorzScrolled : OnVertScrolled;
  if (e) e(this);
}

void TJvCustomRichEdit::WMRButtonUp(TMessage& M) {
  TPoint p = SmallPointToPoint(M.LParam);
  // WM_CONTEXTMENU carries screen coordinates, while the button message has them relative to the
  // client area.
  p = ClientToScreen(p);
  Perform(WM_CONTEXTMENU, static_cast<WPARAM>(GetHandle()), MAKELPARAM(p.X, p.Y));
  InheritedDispatch(TJvCustomRichEdit::StaticClass(), M);
}

void RegisterJvRichEditClasses() {
  // Lets form resources that name these classes create them.
  RegisterClasses({TJvCustomRichEdit::StaticClass(), TJvRichEdit::StaticClass()});
}
