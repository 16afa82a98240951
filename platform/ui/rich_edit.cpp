/*
 * Drives a Windows rich edit window through messages and presents it as a component. The free
 * functions wrap selection, text and streaming and translate between TFont and the window's
 * character format; the attribute objects, the line list and the control build on them. Text and
 * formatting live in the window: a getter asks for them, and a format setter sends a structure
 * whose mask names the fields to change. When the window goes but the control stays, DestroyWnd
 * saves the text and CreateWnd loads it into the next window. Notifications reach the events
 * through CNNotify.
 */
#include "platform/ui/rich_edit.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/code_page.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/rich_edit_printing.h"
#include "platform/ui/rich_edit_window.h"

namespace ui {

CHARRANGE RichEditGetSel(HWND Wnd) {
  CHARRANGE r{0, 0};
  SendMessage(Wnd, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&r));
  return r;
}

void RichEditSetSel(HWND Wnd, Integer Start, Integer End) {
  CHARRANGE r{Start, End};
  SendMessage(Wnd, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
}

// Fetches the characters from Start up to but not including End in the window's own encoding and
// returns them as ANSI. An empty or reversed range gives an empty string without asking the
// window.
AnsiString RichEditTextRange(HWND Wnd, Integer Start, Integer End) {
  if (End <= Start) return {};
  // One character more than the range, because the message also writes a terminating zero.
  const auto size = static_cast<size_t>(End - Start) + 1;
  if (IsRichEditUnicode(Wnd)) {
    std::u16string buf(size, u'\0');
    // The structure declares a char pointer, but a Unicode window writes UTF-16 through it. The
    // result of the message counts characters, not bytes, so it can be used to resize the buffer
    // directly.
    TEXTRANGEA tr{{Start, End}, reinterpret_cast<char*>(buf.data())};
    const auto n = SendMessage(Wnd, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&tr));
    buf.resize(static_cast<size_t>(std::clamp<LRESULT>(n, 0, End - Start)));
    return WideToAnsi(buf);
  }
  std::string buf(size, '\0');
  TEXTRANGEA tr{{Start, End}, buf.data()};
  const auto n = SendMessage(Wnd, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&tr));
  buf.resize(static_cast<size_t>(std::clamp<LRESULT>(n, 0, End - Start)));
  return buf;
}

void RichEditReplaceSel(HWND Wnd, const AnsiString& Text, bool CanUndo) {
  if (IsRichEditUnicode(Wnd)) {
    const std::u16string wide = AnsiToWide(Text);
    SendMessage(Wnd, EM_REPLACESEL, CanUndo ? 1 : 0, reinterpret_cast<LPARAM>(wide.c_str()));
  } else {
    SendMessage(Wnd, EM_REPLACESEL, CanUndo ? 1 : 0, reinterpret_cast<LPARAM>(Text.c_str()));
  }
}

namespace {
// Feeds the window from a TStream whose address travels as the cookie. An exception must not pass
// through the window's code that calls this, so it becomes a nonzero result, which ends the
// transfer and turns up in dwError.
DWORD ReadBlock(uintptr_t Cookie, BYTE* Buffer, LONG Count, LONG* Done) {
  try {
    *Done = reinterpret_cast<TStream*>(Cookie)->Read(Buffer, Count);
    return 0;
  } catch (...) {
    *Done = 0;
    return 1;
  }
}
DWORD WriteBlock(uintptr_t Cookie, BYTE* Buffer, LONG Count, LONG* Done) {
  try {
    *Done = reinterpret_cast<TStream*>(Cookie)->Write(Buffer, Count);
    return 0;
  } catch (...) {
    *Done = 0;
    return 1;
  }
}
}  // namespace

DWORD RichEditStreamIn(HWND Wnd, TStream& Stream, WPARAM Format) {
  EDITSTREAM es{reinterpret_cast<uintptr_t>(&Stream), 0, &ReadBlock};
  SendMessage(Wnd, EM_STREAMIN, Format, reinterpret_cast<LPARAM>(&es));
  return es.dwError;
}

DWORD RichEditStreamOut(HWND Wnd, TStream& Stream, WPARAM Format) {
  EDITSTREAM es{reinterpret_cast<uintptr_t>(&Stream), 0, &WriteBlock};
  SendMessage(Wnd, EM_STREAMOUT, Format, reinterpret_cast<LPARAM>(&es));
  return es.dwError;
}

TFontStyles StylesOfEffects(DWORD Effects) {
  TFontStyles s;
  if (Effects & CFE_BOLD) s.Include(fsBold);
  if (Effects & CFE_ITALIC) s.Include(fsItalic);
  if (Effects & CFE_UNDERLINE) s.Include(fsUnderline);
  if (Effects & CFE_STRIKEOUT) s.Include(fsStrikeOut);
  return s;
}

DWORD EffectsOfStyles(TFontStyles Styles) {
  DWORD e = 0;
  if (Styles.Contains(fsBold)) e |= CFE_BOLD;
  if (Styles.Contains(fsItalic)) e |= CFE_ITALIC;
  if (Styles.Contains(fsUnderline)) e |= CFE_UNDERLINE;
  if (Styles.Contains(fsStrikeOut)) e |= CFE_STRIKEOUT;
  return e;
}

TFontPitch PitchOfFamily(BYTE PitchAndFamily) {
  switch (PitchAndFamily & 3) {
    case FIXED_PITCH: return fpFixed;
    case VARIABLE_PITCH: return fpVariable;
    default: return fpDefault;
  }
}

TColor ColorOfCharFormat(const CHARFORMAT2A& Format) {
  return (Format.dwEffects & CFE_AUTOCOLOR) ? clWindowText : static_cast<TColor>(Format.crTextColor);
}

void SetCharFormatColor(CHARFORMAT2A& Format, TColor Color) {
  // Both of these become the automatic colour, so clDefault reads back as clWindowText. Any other
  // colour has to clear the flag, or the window would ignore crTextColor.
  if (Color == clWindowText || Color == clDefault) {
    Format.dwEffects |= CFE_AUTOCOLOR;
  } else {
    Format.dwEffects &= ~CFE_AUTOCOLOR;
    Format.crTextColor = ColorToRGB(Color);
  }
}

CHARFORMAT2A CharFormatOfFont(TFont* Font) {
  CHARFORMAT2A f{};
  f.cbSize = sizeof f;
  f.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_SIZE | CFM_COLOR | CFM_FACE | CFM_CHARSET;
  f.dwEffects = EffectsOfStyles(Font->GetStyle());
  // yHeight is in twips, 20 to a point: a 10 point font gives 200.
  f.yHeight = Font->GetSize() * 20;
  SetCharFormatColor(f, Font->GetColor());
  const AnsiString& name = Font->GetName();
  // Copies at most LF_FACESIZE - 1 characters into a zeroed array, so that even a shortened name
  // ends in a zero.
  std::strncpy(f.szFaceName, name.c_str(), LF_FACESIZE - 1);
  f.bCharSet = Font->GetCharset();
  switch (Font->GetPitch()) {
    case fpFixed: f.bPitchAndFamily = FIXED_PITCH; break;
    case fpVariable: f.bPitchAndFamily = VARIABLE_PITCH; break;
    default: f.bPitchAndFamily = DEFAULT_PITCH; break;
  }
  return f;
}

void FontOfCharFormat(const CHARFORMAT2A& Format, TFont* Font) {
  Font->SetColor(ColorOfCharFormat(Format));
  Font->SetName(std::string(Format.szFaceName, std::find(Format.szFaceName, Format.szFaceName + LF_FACESIZE, '\0')));
  Font->SetCharset(Format.bCharSet);
  Font->SetStyle(StylesOfEffects(Format.dwEffects));
  // The division drops fractions: 210 twips, or 10.5 points, become 10.
  Font->SetSize(Format.yHeight / 20);
  Font->SetPitch(PitchOfFamily(Format.bPitchAndFamily));
}

}  // namespace ui

// ---------------------------------------------------------- TTextAttributes

TTextAttributes::TTextAttributes(TCustomRichEdit* AOwner, TAttributeType AttributeType)
    : FRichEdit(AOwner), FType(AttributeType) {}

// FType picks the target here and in Set: the selection for atSelected, otherwise the window's
// default format.
CHARFORMAT2A TTextAttributes::Get() {
  CHARFORMAT2A f{};
  f.cbSize = sizeof f;
  SendMessage(FRichEdit->GetHandle(), EM_GETCHARFORMAT, FType == atSelected ? SCF_SELECTION : SCF_DEFAULT,
              reinterpret_cast<LPARAM>(&f));
  return f;
}

// Changes just the attributes named in Mask, so a setter can pass a structure that is otherwise
// zero. The format comes by value, which leaves the caller's copy and its mask alone.
void TTextAttributes::Set(CHARFORMAT2A Format, DWORD Mask) {
  Format.cbSize = sizeof Format;
  Format.dwMask = Mask;
  SendMessage(FRichEdit->GetHandle(), EM_SETCHARFORMAT, FType == atSelected ? SCF_SELECTION : SCF_DEFAULT,
              reinterpret_cast<LPARAM>(&Format));
}

TColor TTextAttributes::GetColor() { return ui::ColorOfCharFormat(Get()); }
void TTextAttributes::SetColor(TColor Value) {
  CHARFORMAT2A f{};
  ui::SetCharFormatColor(f, Value);
  Set(f, CFM_COLOR);
}
TFontName TTextAttributes::GetName() {
  const CHARFORMAT2A f = Get();
  return std::string(f.szFaceName, std::find(f.szFaceName, f.szFaceName + LF_FACESIZE, '\0'));
}
void TTextAttributes::SetName(const TFontName& Value) {
  CHARFORMAT2A f{};
  std::strncpy(f.szFaceName, Value.c_str(), LF_FACESIZE - 1);
  Set(f, CFM_FACE);
}
TFontPitch TTextAttributes::GetPitch() { return ui::PitchOfFamily(Get().bPitchAndFamily); }
void TTextAttributes::SetPitch(TFontPitch Value) {
  // The face carries the pitch: set both, keeping the face.
  CHARFORMAT2A f = Get();
  f.bPitchAndFamily = Value == fpFixed ? FIXED_PITCH : Value == fpVariable ? VARIABLE_PITCH : DEFAULT_PITCH;
  Set(f, CFM_FACE);
}
Integer TTextAttributes::GetSize() { return Get().yHeight / 20; }
void TTextAttributes::SetSize(Integer Value) {
  CHARFORMAT2A f{};
  f.yHeight = Value * 20;
  Set(f, CFM_SIZE);
}
Integer TTextAttributes::GetHeight() {
  const int ppi = FRichEdit->GetFont()->PixelsPerInch;
  // Negative by the Windows convention for a height without internal leading. Adding 36, half of
  // 72, rounds to the nearest pixel: 10 points at 96 dpi give (960 + 36) / 72 = 13, returned as
  // -13.
  return -((GetSize() * ppi + 36) / 72);
}
void TTextAttributes::SetHeight(Integer Value) {
  const int ppi = FRichEdit->GetFont()->PixelsPerInch;
  // The sign is dropped. At 96 dpi a height of -13 gives (936 + 48) / 96 = 10 points, the size
  // GetHeight turns into -13.
  SetSize((std::abs(Value) * 72 + ppi / 2) / ppi);
}
TFontStyles TTextAttributes::GetStyle() { return ui::StylesOfEffects(Get().dwEffects); }
void TTextAttributes::SetStyle(TFontStyles Value) {
  CHARFORMAT2A f{};
  f.dwEffects = ui::EffectsOfStyles(Value);
  // All four bits are in the mask, so a style absent from Value is switched off.
  Set(f, CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT);
}
TFontCharset TTextAttributes::GetCharset() { return Get().bCharSet; }
void TTextAttributes::SetCharset(TFontCharset Value) {
  CHARFORMAT2A f{};
  f.bCharSet = Value;
  Set(f, CFM_CHARSET);
}
bool TTextAttributes::GetProtected() { return Get().dwEffects & CFE_PROTECTED; }
void TTextAttributes::SetProtected(bool Value) {
  CHARFORMAT2A f{};
  f.dwEffects = Value ? CFE_PROTECTED : 0;
  Set(f, CFM_PROTECTED);
}

void TTextAttributes::Assign(TPersistent* Source) {
  if (auto* font = dynamic_cast<TFont*>(Source)) {
    const CHARFORMAT2A f = ui::CharFormatOfFont(font);
    Set(f, f.dwMask);
  } else if (auto* t = dynamic_cast<TTextAttributes*>(Source)) {
    // CFM_EFFECTS includes the protected flag, which a TFont does not carry, so copying from
    // another attributes object copies the protection as well.
    Set(t->Get(), CFM_EFFECTS | CFM_SIZE | CFM_FACE | CFM_CHARSET);
  } else {
    TPersistent::Assign(Source);
  }
}

void TTextAttributes::AssignTo(TPersistent* Dest) {
  if (auto* font = dynamic_cast<TFont*>(Dest)) ui::FontOfCharFormat(Get(), font);
  else TPersistent::AssignTo(Dest);
}

// ---------------------------------------------------------- TParaAttributes

TParaAttributes::TParaAttributes(TCustomRichEdit* AOwner) : FRichEdit(AOwner) {}

PARAFORMAT TParaAttributes::Get() {
  PARAFORMAT p{};
  p.cbSize = sizeof p;
  SendMessage(FRichEdit->GetHandle(), EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&p));
  return p;
}

void TParaAttributes::Set(PARAFORMAT Format) {
  Format.cbSize = sizeof Format;
  SendMessage(FRichEdit->GetHandle(), EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&Format));
}

TAlignment TParaAttributes::GetAlignment() {
  switch (Get().wAlignment) {
    case PFA_RIGHT: return taRightJustify;
    case PFA_CENTER: return taCenter;
    default: return taLeftJustify;
  }
}
void TParaAttributes::SetAlignment(TAlignment Value) {
  PARAFORMAT p{};
  p.dwMask = PFM_ALIGNMENT;
  p.wAlignment = Value == taRightJustify ? PFA_RIGHT : Value == taCenter ? PFA_CENTER : PFA_LEFT;
  Set(p);
}
// Shared by the three indent setters. Mask has to name the same field as Member, or the window
// would ignore the value. Points become twips: 36 points are 720.
void TParaAttributes::SetIndent(DWORD Mask, LONG PARAFORMAT::*Member, Integer Points) {
  PARAFORMAT p{};
  p.dwMask = Mask;
  p.*Member = Points * 20;
  Set(p);
}
Integer TParaAttributes::GetFirstIndent() { return Get().dxStartIndent / 20; }
void TParaAttributes::SetFirstIndent(Integer Value) { SetIndent(PFM_STARTINDENT, &PARAFORMAT::dxStartIndent, Value); }
// dxOffset is measured from the first line's indent, so this is the indent of the following lines
// relative to FirstIndent.
Integer TParaAttributes::GetLeftIndent() { return Get().dxOffset / 20; }
void TParaAttributes::SetLeftIndent(Integer Value) { SetIndent(PFM_OFFSET, &PARAFORMAT::dxOffset, Value); }
Integer TParaAttributes::GetRightIndent() { return Get().dxRightIndent / 20; }
void TParaAttributes::SetRightIndent(Integer Value) { SetIndent(PFM_RIGHTINDENT, &PARAFORMAT::dxRightIndent, Value); }
// Any kind of numbering in the window, not just bullets, is reported as nsBullet.
TNumberingStyle TParaAttributes::GetNumbering() { return Get().wNumbering ? nsBullet : nsNone; }
void TParaAttributes::SetNumbering(TNumberingStyle Value) {
  PARAFORMAT p{};
  p.dwMask = PFM_NUMBERING;
  p.wNumbering = Value == nsBullet ? PFN_BULLET : 0;
  Set(p);
}
Integer TParaAttributes::GetTab(Byte Index) {
  // The low 24 bits of an entry are the position in twips; the high byte holds the alignment and
  // leader of the stop and is masked off. An index out of range gives 0.
  return Index < MAX_TAB_STOPS ? (Get().rgxTabs[Index] & 0xFFFFFF) / 20 : 0;
}
void TParaAttributes::SetTab(Byte Index, Integer Value) {
  if (Index >= MAX_TAB_STOPS) return;
  // Starts from the current stops, because the window takes the whole list at once.
  PARAFORMAT p = Get();
  p.dwMask = PFM_TABSTOPS;
  // Setting index 3 when there is one stop raises the count to 4; the slots between keep what Get
  // returned.
  if (p.cTabCount < Index + 1) p.cTabCount = static_cast<int16_t>(Index + 1);
  p.rgxTabs[Index] = Value * 20;
  Set(p);
}
Integer TParaAttributes::GetTabCount() { return Get().cTabCount; }
void TParaAttributes::SetTabCount(Integer Value) {
  PARAFORMAT p = Get();
  p.dwMask = PFM_TABSTOPS;
  p.cTabCount = static_cast<int16_t>(std::clamp(Value, 0, MAX_TAB_STOPS));
  Set(p);
}

void TParaAttributes::Assign(TPersistent* Source) {
  if (auto* p = dynamic_cast<TParaAttributes*>(Source)) {
    PARAFORMAT f = p->Get();
    f.dwMask = PFM_STARTINDENT | PFM_RIGHTINDENT | PFM_OFFSET | PFM_ALIGNMENT | PFM_TABSTOPS | PFM_NUMBERING;
    Set(f);
  } else {
    TPersistent::Assign(Source);
  }
}

// --------------------------------------------------------- TRichEditStrings

namespace {
// The display lines of the window without the empty one after a final break.
Integer LineCountOf(HWND Wnd) {
  // An empty control has one line of length zero and so counts 0. The lines "one" and "two" with a
  // break after each make three lines in the window and count 2.
  auto n = static_cast<Integer>(SendMessage(Wnd, EM_GETLINECOUNT, 0, 0));
  const auto last = static_cast<Integer>(SendMessage(Wnd, EM_LINEINDEX, static_cast<WPARAM>(n - 1), 0));
  if (SendMessage(Wnd, EM_LINELENGTH, static_cast<WPARAM>(last), 0) == 0) --n;
  return n;
}
}  // namespace

AnsiString TRichEditStrings::Get(Integer Index) const {
  const HWND h = FRichEdit->GetHandle();
  const auto start = static_cast<Integer>(SendMessage(h, EM_LINEINDEX, static_cast<WPARAM>(Index), 0));
  // EM_LINEINDEX reads -1 as the line with the caret, so a negative Index needs its own test; a
  // negative start means that the line does not exist.
  if (Index < 0 || start < 0) return {};
  const auto length = static_cast<Integer>(SendMessage(h, EM_LINELENGTH, static_cast<WPARAM>(start), 0));
  AnsiString s = ui::RichEditTextRange(h, start, start + length);
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

Integer TRichEditStrings::GetCount() const { return LineCountOf(FRichEdit->GetHandle()); }

void TRichEditStrings::Clear() { FRichEdit->Clear(); }

void TRichEditStrings::Delete(Integer Index) {
  const HWND h = FRichEdit->GetHandle();
  const auto start = static_cast<Integer>(SendMessage(h, EM_LINEINDEX, static_cast<WPARAM>(Index), 0));
  if (Index < 0 || start < 0) return;
  auto end = static_cast<Integer>(SendMessage(h, EM_LINEINDEX, static_cast<WPARAM>(Index + 1), 0));
  // The last line has no successor, so just its text is removed and a break before it stays.
  // LineCountOf does not count the empty line this leaves.
  if (end < 0) end = start + static_cast<Integer>(SendMessage(h, EM_LINELENGTH, static_cast<WPARAM>(start), 0));
  // Insert, Delete and Put all edit through the selection, so the selection that was there before
  // is lost.
  ui::RichEditSetSel(h, start, end);
  ui::RichEditReplaceSel(h, "");
}

// Before an existing line, the text brings a break after it. One past the last line, it goes
// behind that line with the break in front: with "one" and "two" and no final break, Insert(2,
// "x") puts a break and x at position 7. Indexes further on are ignored.
void TRichEditStrings::Insert(Integer Index, const AnsiString& S) {
  if (Index < 0) return;
  const HWND h = FRichEdit->GetHandle();
  auto at = static_cast<Integer>(SendMessage(h, EM_LINEINDEX, static_cast<WPARAM>(Index), 0));
  AnsiString text = S + "\r";
  if (at < 0) {
    const auto prev = static_cast<Integer>(SendMessage(h, EM_LINEINDEX, static_cast<WPARAM>(Index - 1), 0));
    if (prev < 0) return;
    const auto length = static_cast<Integer>(SendMessage(h, EM_LINELENGTH, static_cast<WPARAM>(prev), 0));
    at = prev + length;
    text = "\r" + S;
  }
  ui::RichEditSetSel(h, at, at);
  ui::RichEditReplaceSel(h, text);
}

void TRichEditStrings::Put(Integer Index, const AnsiString& S) {
  const HWND h = FRichEdit->GetHandle();
  const auto start = static_cast<Integer>(SendMessage(h, EM_LINEINDEX, static_cast<WPARAM>(Index), 0));
  if (Index < 0 || start < 0) return;
  const auto length = static_cast<Integer>(SendMessage(h, EM_LINELENGTH, static_cast<WPARAM>(start), 0));
  // The selection stops before the line's break, so the line keeps its place and does not join the
  // next one.
  ui::RichEditSetSel(h, start, start + length);
  ui::RichEditReplaceSel(h, S);
}

AnsiString TRichEditStrings::GetTextStr() const {
  FRichEdit->HandleNeeded();
  return FRichEdit->GetText();
}

void TRichEditStrings::SetTextStr(std::string_view Value) {
  FRichEdit->HandleNeeded();
  FRichEdit->SetText(AnsiString(Value));
}

// Redrawing is off while an update runs. At its end the control repaints and CM_TEXTCHANGED
// announces the new text.
void TRichEditStrings::SetUpdateState(bool Updating) {
  if (FRichEdit->GetShowing()) SendMessage(FRichEdit->GetHandle(), WM_SETREDRAW, Updating ? 0 : 1, 0);
  if (!Updating) {
    FRichEdit->Refresh();
    FRichEdit->Perform(CM_TEXTCHANGED, 0, 0);
  }
}

// Tries RTF first unless PlainText is set. A failed attempt may have consumed part of the stream,
// so it is rewound to where it stood on entry, which need not be 0, and read again as text. An
// exception follows when that fails too.
void TRichEditStrings::LoadFromStream(TStream& Stream) {
  const HWND h = FRichEdit->GetHandle();
  const Int64 start = Stream.GetPosition();
  if (!FRichEdit->GetPlainText()) {
    if (ui::RichEditStreamIn(h, Stream, SF_RTF) == 0) return;
    Stream.SetPosition(start);
  }
  if (ui::RichEditStreamIn(h, Stream, SF_TEXT) != 0) throw EOutOfResources("Failed to Load Stream");
}

void TRichEditStrings::SaveToStream(TStream& Stream) const {
  if (ui::RichEditStreamOut(FRichEdit->GetHandle(), Stream, FRichEdit->GetPlainText() ? SF_TEXT : SF_RTF) != 0)
    throw EOutOfResources("Failed to Save Stream");
}

// ---------------------------------------------------------- TCustomRichEdit

TCustomRichEdit::TCustomRichEdit(TComponent* AOwner)
    : TCustomMemo(AOwner),
      FLines(std::make_unique<TRichEditStrings>(this)),
      FSelAttributes(std::make_unique<TTextAttributes>(this, atSelected)),
      FDefAttributes(std::make_unique<TTextAttributes>(this, atDefaultText)),
      FParagraph(std::make_unique<TParaAttributes>(this)) {}

TCustomRichEdit::~TCustomRichEdit() {
  // The window goes while this is still a rich edit, so that its last
  // notifications (EN_SAVECLIPBOARD) reach the events.
  FDestroying = true;
  // FDestroying is set by now, so DestroyWnd does not save text that no later window would take
  // back.
  DestroyHandle();
}

void TCustomRichEdit::DescribeClass(TClassBuilder<TCustomRichEdit>& c) {
  c.Property("HideScrollBars", &TCustomRichEdit::GetHideScrollBars, &TCustomRichEdit::SetHideScrollBars)
      .Default(true);
  c.Property("Lines", &TCustomRichEdit::GetLines, &TCustomRichEdit::SetLines);
  c.Property("PlainText", &TCustomRichEdit::GetPlainText, &TCustomRichEdit::SetPlainText).Default(false);
  c.Property("OnProtectChange", &TCustomRichEdit::OnProtectChange);
  c.Property("OnResizeRequest", &TCustomRichEdit::OnResizeRequest);
  c.Property("OnSaveClipboard", &TCustomRichEdit::OnSaveClipboard);
  c.Property("OnSelectionChange", &TCustomRichEdit::OnSelectionChange);
  c.Message(CN_NOTIFY, &TCustomRichEdit::CNNotify);
  c.Message(CM_FONTCHANGED, &TCustomRichEdit::CMFontChanged);
  c.Message(CM_COLORCHANGED, &TCustomRichEdit::CMColorChanged);
}

void TCustomRichEdit::CreateParams(TCreateParams& Params) {
  TCustomMemo::CreateParams(Params);
  // The class has to be registered before CreateSubClass derives this window's class from it.
  ui::RegisterRichEditClasses();
  CreateSubClass(Params, ui::kRichEditClassA);
  // With this style, bars that have nothing to scroll are shown disabled instead of vanishing. It
  // is applied at creation, which is why SetHideScrollBars recreates the window.
  if (!FHideScrollBars) Params.Style |= ES_DISABLENOSCROLL;
  Params.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
}

void TCustomRichEdit::CreateWnd() {
  TCustomMemo::CreateWnd();
  const HWND h = FHandle;
  // A rich edit does not send these notifications until asked. CNNotify depends on the last three.
  SendMessage(h, EM_SETEVENTMASK, 0, ENM_CHANGE | ENM_SELCHANGE | ENM_REQUESTRESIZE | ENM_PROTECTED);
  SendMessage(h, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(ColorToRGB(GetColor())));
  // EM_EXLIMITTEXT reads 0 as a default limit of 64K characters, so an FMaxLength of 0, meaning no
  // limit, is sent as a very large number.
  SendMessage(h, EM_EXLIMITTEXT, 0, FMaxLength > 0 ? FMaxLength : 0x7FFFFFFE);
  // Has to come before the saved text is loaded, because the mode cannot change once there is
  // text.
  if (FPlainText) SendMessage(h, EM_SETTEXTMODE, TM_PLAINTEXT, 0);
  if (FSaved) {
    FSaved->SetPosition(0);
    ui::RichEditStreamIn(h, *FSaved, FPlainText ? SF_TEXT : SF_RTF);
    FSaved.reset();
    // Set after the text is loaded, so that the flag saved with it has the last word.
    SendMessage(h, EM_SETMODIFY, FSavedModified ? 1 : 0, 0);
  }
}

void TCustomRichEdit::DestroyWnd() {
  // Saves text and modified flag for the next window, for example when RecreateWnd replaces this
  // one. A control that is being destroyed skips this.
  if (FHandle && !FDestroying) {
    FSavedModified = SendMessage(FHandle, EM_GETMODIFY, 0, 0) != 0;
    FSaved = std::make_unique<TMemoryStream>();
    ui::RichEditStreamOut(FHandle, *FSaved, FPlainText ? SF_TEXT : SF_RTF);
  }
  TCustomMemo::DestroyWnd();
}

Integer TCustomRichEdit::GetSelStart() { return ui::RichEditGetSel(GetHandle()).cpMin; }
// Collapses the selection to a caret, so SelStart has to be set before SelLength.
void TCustomRichEdit::SetSelStart(Integer Value) { ui::RichEditSetSel(GetHandle(), Value, Value); }
Integer TCustomRichEdit::GetSelLength() {
  const CHARRANGE r = ui::RichEditGetSel(GetHandle());
  return r.cpMax - r.cpMin;
}
void TCustomRichEdit::SetSelLength(Integer Value) {
  const CHARRANGE r = ui::RichEditGetSel(GetHandle());
  ui::RichEditSetSel(GetHandle(), r.cpMin, r.cpMin + Value);
  SendMessage(GetHandle(), EM_SCROLLCARET, 0, 0);
}
AnsiString TCustomRichEdit::GetSelText() {
  const CHARRANGE r = ui::RichEditGetSel(GetHandle());
  return ui::RichEditTextRange(GetHandle(), r.cpMin, r.cpMax);
}
void TCustomRichEdit::SetSelText(const AnsiString& Value) {
  ui::RichEditReplaceSel(GetHandle(), Value, true);
}
void TCustomRichEdit::SelectAll() { ui::RichEditSetSel(GetHandle(), 0, -1); }
void TCustomRichEdit::Clear() {
  HandleNeeded();
  Perform(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
}

void TCustomRichEdit::SetPlainText(bool Value) {
  if (FPlainText == Value) return;
  FPlainText = Value;
  if (!FHandle) return;
  // The mode changes only on an empty control: keep the text across it.
  TMemoryStream keep;
  // Written in the format of the new mode, since it is read back that way: a switch to plain text
  // loses the formatting here.
  ui::RichEditStreamOut(FHandle, keep, Value ? SF_TEXT : SF_RTF);
  // Returns the old mask while setting an empty one, so that emptying the control is not reported
  // as a change by the user.
  const DWORD mask = static_cast<DWORD>(SendMessage(FHandle, EM_SETEVENTMASK, 0, 0));
  SendMessage(FHandle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
  SendMessage(FHandle, EM_SETTEXTMODE, Value ? TM_PLAINTEXT : TM_RICHTEXT, 0);
  SendMessage(FHandle, EM_SETEVENTMASK, 0, static_cast<LPARAM>(mask));
  keep.SetPosition(0);
  ui::RichEditStreamIn(FHandle, keep, Value ? SF_TEXT : SF_RTF);
  SyncWindowText(true);
}

void TCustomRichEdit::SetHideScrollBars(bool Value) {
  if (FHideScrollBars == Value) return;
  FHideScrollBars = Value;
  RecreateWnd();
}

void TCustomRichEdit::SetMaxLength(Integer Value) {
  TCustomMemo::SetMaxLength(Value);
  if (FHandle) SendMessage(FHandle, EM_EXLIMITTEXT, 0, Value > 0 ? Value : 0x7FFFFFFE);
}

// Searches forwards and returns the position of the match, or -1 when there is none. StartPos 10
// and Length 20 cover the characters from 10 up to 30.
Integer TCustomRichEdit::FindText(const AnsiString& SearchStr, Integer StartPos, Integer Length,
                                  TSearchTypes Options) {
  const std::u16string wide = AnsiToWide(SearchStr);
  FINDTEXTA ft{{StartPos, StartPos + Length}, SearchStr.c_str()};
  // A Unicode window expects UTF-16 behind the char pointer. The wide string is declared outside
  // this branch because it has to outlive the search.
  if (ui::IsRichEditUnicode(GetHandle())) ft.lpstrText = reinterpret_cast<const char*>(wide.c_str());
  WPARAM flags = FR_DOWN;
  if (Options.Contains(stWholeWord)) flags |= FR_WHOLEWORD;
  if (Options.Contains(stMatchCase)) flags |= FR_MATCHCASE;
  return static_cast<Integer>(SendMessage(GetHandle(), EM_FINDTEXT, flags, reinterpret_cast<LPARAM>(&ft)));
}

void TCustomRichEdit::Print(const AnsiString& Caption) { ui::PrintRichEdit(GetHandle(), Caption, PageRect); }

void TCustomRichEdit::RequestSize(const TRect& Rect) {
  if (OnResizeRequest) OnResizeRequest(this, Rect);
}

void TCustomRichEdit::SelectionChange() {
  if (OnSelectionChange) OnSelectionChange(this);
}

bool TCustomRichEdit::ProtectChange(Integer StartPos, Integer EndPos) {
  // Without a handler, a change to protected text is refused.
  bool allow = false;
  if (OnProtectChange) OnProtectChange(this, StartPos, EndPos, allow);
  return allow;
}

bool TCustomRichEdit::SaveClipboard(Integer NumObj, Integer NumChars) {
  // The default is the opposite of the one in ProtectChange: without a handler, the clipboard
  // content is kept.
  bool save = true;
  if (OnSaveClipboard) OnSaveClipboard(this, NumObj, NumChars, save);
  return save;
}

void TCustomRichEdit::CNNotify(TMessage& M) {
  const auto* h = reinterpret_cast<const NMHDR*>(M.LParam);
  switch (h->code) {
    case EN_SELCHANGE: SelectionChange(); break;
    case EN_REQUESTRESIZE: RequestSize(reinterpret_cast<const REQRESIZE*>(h)->rc); break;
    case EN_PROTECTED: {
      const auto* p = reinterpret_cast<const ENPROTECTED*>(h);
      // The window reads nonzero as a refusal, the reverse of the handler's answer; the clipboard
      // case below works the same way.
      M.Result = ProtectChange(p->chrg.cpMin, p->chrg.cpMax) ? 0 : 1;
      break;
    }
    case EN_SAVECLIPBOARD: {
      const auto* s = reinterpret_cast<const ENSAVECLIPBOARD*>(h);
      M.Result = SaveClipboard(s->cObjectCount, s->cch) ? 0 : 1;
      break;
    }
    default: break;
  }
}

void TCustomRichEdit::CMFontChanged(TMessage& M) {
  InheritedDispatch(TCustomRichEdit::StaticClass(), M);
  // The new font also becomes the window's default character format, by way of CharFormatOfFont.
  // Text formatted through SelAttributes is not addressed here.
  if (FHandle) FDefAttributes->Assign(GetFont());
}

void TCustomRichEdit::CMColorChanged(TMessage& M) {
  InheritedDispatch(TCustomRichEdit::StaticClass(), M);
  // The window keeps a background colour of its own and has to be told. CreateWnd does the same
  // for a window made later.
  if (FHandle) SendMessage(FHandle, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(ColorToRGB(GetColor())));
}
