/*
 * Reads and changes the text, lines and selection of memo controls in wide characters, mostly by
 * sending messages to their windows. The selection functions start from the control's own
 * positions and, where the platform is not Unicode, convert between byte counts of the ANSI text
 * and counts of wide characters. The line list picks a path on each read or write of a line:
 * window messages for a Unicode window, the control's ANSI list otherwise. Storing a line selects
 * a range and replaces it, so it moves the user's selection. The list's memo must be set before
 * any of its methods is called.
 */
#include "unicode/tnt_std_ctrls.h"

#include <algorithm>

#include "platform/rtl/code_page.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/rich_edit.h"
#include "unicode/tnt_controls.h"
#include "unicode/tnt_exceptions.h"
#include "unicode/wide_strings.h"

namespace {

constexpr const char* kLineTooLong = "Line too long";
constexpr const char* kInsertionError = "RichEdit line insertion error";

void RequireUnicodePlatform() {
  if (!IsUnicodePlatform) throw ETntInternalError("Line positions need a Unicode platform");
}

// The positions come back through the two pointers, because the message's return value packs each
// into 16 bits and cannot hold one above 65535.
CHARRANGE Selection(TCustomEdit* Memo) {
  DWORD start = 0, end = 0;
  Memo->Perform(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return {static_cast<LONG>(start), static_cast<LONG>(end)};
}

// The memo's own (ANSI) line list.
TStrings* AnsiLines(TCustomMemo* Memo) {
  // A rich edit is also a TCustomMemo, so it has to be tested for first.
  if (auto* re = dynamic_cast<TCustomRichEdit*>(Memo)) return re->GetLines();
  return Memo->GetLines();
}

HWND Window(TCustomEdit* Memo) {
  Memo->HandleNeeded();
  return Memo->GetHandle();
}

}  // namespace

// --------------------------------------------------------- memo operations

Integer TntMemo_GetSelStart(TCustomEdit* Memo) {
  const CHARRANGE r = Selection(Memo);
  if (IsUnicodePlatform) return r.cpMin;
  // The text in front of the selection is widened and counted. In a double-byte code page, a
  // one-byte letter followed by a two-byte character puts the caret at byte 3, which gives 2.
  return static_cast<Integer>(AnsiToWide(Memo->GetText().substr(0, static_cast<size_t>(r.cpMin))).size());
}

void TntMemo_SetSelStart(TCustomEdit* Memo, Integer Value) {
  Integer pos = Value;
  if (!IsUnicodePlatform) {
    const WideString w = AnsiToWide(Memo->GetText());
    // The reverse of TntMemo_GetSelStart: the first Value wide characters are converted and their
    // bytes counted. A negative Value counts as 0, and one past the end stops at the end of the
    // text.
    pos = static_cast<Integer>(WideToAnsi(std::u16string_view(w).substr(0, static_cast<size_t>(std::max(Value, 0)))).size());
  }
  // Start and end are the same, so any selection collapses to a caret; set the start before the
  // length.
  Memo->Perform(EM_SETSEL, static_cast<WPARAM>(pos), pos);
}

Integer TntMemo_GetSelLength(TCustomEdit* Memo) {
  const CHARRANGE r = Selection(Memo);
  if (IsUnicodePlatform) return r.cpMax - r.cpMin;
  return static_cast<Integer>(TntMemo_GetSelText(Memo).size());
}

void TntMemo_SetSelLength(TCustomEdit* Memo, Integer Value) {
  const CHARRANGE r = Selection(Memo);
  Integer length = Value;
  if (!IsUnicodePlatform) {
    const WideString w = AnsiToWide(Memo->GetText());
    const auto start = AnsiToWide(Memo->GetText().substr(0, static_cast<size_t>(r.cpMin))).size();
    // Counts the bytes taken by Value wide characters from the selection's start. If the selection
    // starts at byte 1 and the next character takes two bytes, a Value of 1 gives 2 and selects
    // bytes 1 to 3. The lower bound on the start keeps substr from throwing.
    length = static_cast<Integer>(
        WideToAnsi(std::u16string_view(w).substr(std::min(start, w.size()), static_cast<size_t>(std::max(Value, 0))))
            .size());
  }
  Memo->Perform(EM_SETSEL, static_cast<WPARAM>(r.cpMin), r.cpMin + length);
}

WideString TntMemo_GetSelText(TCustomEdit* Memo) {
  const CHARRANGE r = Selection(Memo);
  if (IsUnicodePlatform) {
    const WideString w = GetWideControlText(Memo);
    // substr throws when its start lies beyond the text, hence the limit; a count that runs too
    // far is simply cut.
    return w.substr(std::min<size_t>(static_cast<size_t>(r.cpMin), w.size()), static_cast<size_t>(r.cpMax - r.cpMin));
  }
  const AnsiString a = Memo->GetText();
  return AnsiToWide(a.substr(std::min<size_t>(static_cast<size_t>(r.cpMin), a.size()),
                             static_cast<size_t>(r.cpMax - r.cpMin)));
}

Integer TntMemo_LineIndex(TCustomEdit* Memo, Integer Line) {
  RequireUnicodePlatform();
  return static_cast<Integer>(SendMessage(Window(Memo), EM_LINEINDEX, static_cast<WPARAM>(Line), 0));
}

Integer TntMemo_LineLength(TCustomEdit* Memo, Integer Line, Integer Index) {
  RequireUnicodePlatform();
  // EM_LINELENGTH takes a character position, not a line number, so the line is first turned into
  // the position of its first character. When Index is given, Line is not used.
  if (Index == -1) Index = TntMemo_LineIndex(Memo, Line);
  // Sent on, -1 would ask the window about the selected lines instead of reporting a missing line.
  if (Index < 0) return 0;
  return static_cast<Integer>(SendMessage(Window(Memo), EM_LINELENGTH, static_cast<WPARAM>(Index), 0));
}

TSize WideCanvasTextExtent(TCanvas* Canvas, const WideString& Text) {
  TSize size{0, 0};
  const HDC dc = Canvas->GetHandle();  // made with its font selected
  GetTextExtentPoint32W(dc, Text.c_str(), static_cast<int>(Text.size()), &size);
  return size;
}

Integer WideCanvasTextWidth(TCanvas* Canvas, const WideString& Text) { return WideCanvasTextExtent(Canvas, Text).cx; }
Integer WideCanvasTextHeight(TCanvas* Canvas, const WideString& Text) { return WideCanvasTextExtent(Canvas, Text).cy; }

// --------------------------------------------------------- TTntMemoStrings

TTntMemoStrings::TTntMemoStrings() = default;

// The handle is asked for only once it exists. Callers that need the wide path call HandleNeeded
// first, since a memo without a window reports false here.
bool TTntMemoStrings::UnicodeWindow() const {
  return IsUnicodePlatform && Memo->HandleAllocated() && IsWindowUnicode(Memo->GetHandle());
}

WideString TTntMemoStrings::Get(Integer Index) const {
  Memo->HandleNeeded();
  if (!UnicodeWindow()) return AnsiToWide(AnsiLines(Memo)->Get(Index));
  const Integer length = TntMemo_LineLength(Memo, Index);
  // EM_GETLINE is told the buffer size in one 16-bit word, so a longer line cannot be requested.
  if (length > 65535) throw EOutOfResources(kLineTooLong);
  WideString buf(static_cast<size_t>(std::max(length, 1)), u'\0');
  // The first word carries the buffer size in and is then overwritten by the text. That is why the
  // buffer has at least one element, even for an empty line.
  buf[0] = static_cast<char16_t>(length);
  const auto got = SendMessage(Memo->GetHandle(), EM_GETLINE, static_cast<WPARAM>(Index),
                               reinterpret_cast<LPARAM>(buf.data()));
  // The message adds no terminating zero, so its returned count sets the length; an empty line
  // shrinks the one-element buffer to nothing.
  buf.resize(static_cast<size_t>(std::clamp<LRESULT>(got, 0, length)));
  return buf;
}

// None of these four carries line text, so the control's ANSI list serves them for either kind of
// window.
Integer TTntMemoStrings::GetCount() const { return AnsiLines(Memo)->GetCount(); }
void TTntMemoStrings::Clear() { AnsiLines(Memo)->Clear(); }
void TTntMemoStrings::Delete(Integer Index) { AnsiLines(Memo)->Delete(Index); }
void TTntMemoStrings::SetUpdateState(bool Updating) { AnsiLines(Memo)->SetUpdateState(Updating); }

void TTntMemoStrings::Put(Integer Index, const WideString& S) {
  Memo->HandleNeeded();
  if (!UnicodeWindow()) {
    AnsiLines(Memo)->Put(Index, WideToAnsi(S));
    return;
  }
  const HWND h = Memo->GetHandle();
  const Integer start = TntMemo_LineIndex(Memo, Index);
  if (start >= 0) {
    // Selects the line without its break, so the break survives the replacement: a line starting
    // at 10 with length 4 selects 10 to 14. A line past the end has a negative start and nothing
    // changes.
    SendMessage(h, EM_SETSEL, static_cast<WPARAM>(start), start + TntMemo_LineLength(Memo, Index, start));
    SendMessage(h, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(S.c_str()));
  }
}

void TTntMemoStrings::Insert(Integer Index, const WideString& S) {
  // EM_LINEINDEX would take -1 as the caret's line and insert there.
  if (Index < 0) return;
  Memo->HandleNeeded();
  if (!UnicodeWindow()) {
    AnsiLines(Memo)->Insert(Index, WideToAnsi(S));
    return;
  }
  const HWND h = Memo->GetHandle();
  Integer at = TntMemo_LineIndex(Memo, Index);
  WideString text;
  if (at >= 0) {
    text = S + u"\r\n";
  } else {
    // No line starts at Index, so the text goes behind the previous line with its break in front.
    // If that line starts at 6 and has 5 characters, insertion is at 11. When it is missing or
    // empty, the memo stays as it is.
    const Integer prev = TntMemo_LineIndex(Memo, Index - 1);
    if (prev < 0) return;
    const Integer length = TntMemo_LineLength(Memo, Index - 1, prev);
    if (length == 0) return;
    at = prev + length;
    text = u"\r\n" + S;
  }
  if (RichEditMode && LineBreakStyle != tlbsCRLF) {
    text = AdjustWideLineBreaks(text, LineBreakStyle);
    // A lone CR goes as CR LF, which the window keeps as one break.
    if (text == u"\r") text = u"\r\n";
  }
  // Its length as the window keeps it: every break one character.
  const auto length = static_cast<Integer>(AdjustWideLineBreaksLength(text, tlbsCR));
  SendMessage(h, EM_SETSEL, static_cast<WPARAM>(at), at);
  SendMessage(h, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text.c_str()));
  // After the replacement the caret stands right behind the new text. Inserting "ab" with its
  // break at 0 must leave it at 3; any other position means the control did not take the text as
  // given.
  if (RichEditMode && TntMemo_GetSelStart(Memo) != at + length) throw EOutOfResources(kInsertionError);
}

WideString TTntMemoStrings::GetTextStr() const {
  // In rich-edit mode the text is put together line by line, each ending in CR LF, rather than
  // taken from the window as a whole.
  if (RichEditMode) return TTntStrings::GetTextStr();
  return GetWideControlText(Memo);
}

void TTntMemoStrings::SetTextStr(std::u16string_view Value) {
  const WideString text = AdjustWideLineBreaks(Value, LineBreakStyle);
  // Compared after the breaks are adjusted, so a value that differs from the window only in its
  // style of line break does not set the text again.
  if (text == GetWideControlText(Memo)) return;
  Memo->HandleNeeded();
  SetWideControlText(Memo, text);
}
