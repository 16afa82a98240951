/*
 * Implements the rich edit window classes on the program's own document, layout and RTF code. A
 * map holds one TRichEdit for each live window, and the window procedure looks it up and passes
 * the message to Handle, which edits the document, moves the selection or answers a query. Text is
 * UTF-16 with a single CR at a paragraph break, so positions differ from the CR LF text that
 * WM_GETTEXT hands out. Edits record an undo step first, then change the document, then tell the
 * layout what changed. Change and selection notifications and the scroll bars wait until the
 * outermost message of the window is finished. The classes must be registered with
 * RegisterRichEditClasses before such a window can be created.
 */
#include "platform/ui/rich_edit_window.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include "platform/rtl/code_page.h"
#include "platform/rtl/text_case.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/gdi.h"
#include "platform/ui/wide_window_api.h"
#include "platform/ui/rich_edit_layout.h"
#include "platform/ui/rich_text_document.h"
#include "platform/ui/rtf_reader.h"
#include "platform/ui/rtf_writer.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/std_controls.h"
#include "platform/ui/window_api.h"

namespace ui {

namespace {

constexpr LPARAM kPrfClient = 0x4;
// Applies to typing and pasting, which go through UserReplace; text set by messages such as
// WM_SETTEXT or EM_REPLACESEL is not measured against it.
constexpr int32_t kDefaultLimit = 32767;
constexpr int32_t kSelectionBar = 8;  // pixels left of the text that select lines
constexpr int32_t kMargin = 2;
// Put into EDITSTREAM::dwError when the failure is found here and not by the callback: input that
// is not RTF, or a callback that takes no bytes.
constexpr DWORD kStreamError = 0xFFFFFFF0u;
// The request codes in the low word of WM_VSCROLL and WM_HSCROLL. Both bars use the same numbers,
// so up and left share a value and Scroll can serve both directions.
constexpr WORD kSbLineUp = 0, kSbLineDown = 1, kSbPageUp = 2, kSbPageDown = 3, kSbThumbPosition = 4,
               kSbThumbTrack = 5, kSbTop = 6, kSbBottom = 7;

using detail::TRichLayout;
using detail::TRichLine;

// One change for undo: the text [Start, Start + InsertedLength) replaced
// Removed.
struct TUndoStep {
  // Typing "abc" at position 5 gives Start 5, InsertedLength 3 and an empty Removed; undoing it
  // replaces [5, 8) by nothing.
  int32_t Start = 0;
  int32_t InsertedLength = 0;
  TRichFragment Removed;
  // Passed on to the document when the step is undone. It is set for changes that reach the end of
  // the text, where the last paragraph has no CR of its own.
  bool TakeLastParaFormat = false;
  int32_t SelAnchor = 0, SelCaret = 0;  // the selection before the change
  // Marks a step that the next typed character may join, so that a run of typing is undone in one
  // go.
  bool Typing = false;
};

// Decides word limits for Ctrl+arrow, double clicks, whole-word search and link starts. From 0xC0
// upward everything counts except the punctuation block 0x2000 to 0x206F and the signs 0xD7 and
// 0xF7; from 0x80 to 0xBF nothing does, so a no-break space (0xA0) parts words.
bool IsWordChar(char16_t c) {
  if (c >= u'0' && c <= u'9') return true;
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_') return true;
  if (c < 0xC0) return false;
  return !(c >= 0x2000 && c <= 0x206F) && c != 0x00D7 && c != 0x00F7;
}

// Brings text into the form the document keeps, one CR for a break: "a\r\nb\nc" becomes "a\rb\rc".
// Without it a CR LF pair would count as two positions, and the LF would stay in the text.
std::u16string NormalizeBreaks(std::u16string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'\r') {
      out += u'\r';
      // Skips the LF of a pair. The test of i + 1 keeps a CR at the very end from reading past the
      // text.
      if (i + 1 < s.size() && s[i + 1] == u'\n') ++i;
    } else if (s[i] == u'\n') {
      out += u'\r';
    } else {
      out += s[i];
    }
  }
  return out;
}

// The way out for plain text: each CR becomes CR LF, and so does a vertical tab. A vertical tab
// therefore comes back as a CR if the result is fed through NormalizeBreaks.
std::u16string WithCrLf(std::u16string_view s) {
  std::u16string out;
  // The extra sixteenth is a guess at the room for added LFs; the string still grows if there are
  // more breaks.
  out.reserve(s.size() + s.size() / 16);
  for (char16_t c : s) {
    if (c == u'\r' || c == u'\v') out += u"\r\n";
    else out += c;
  }
  return out;
}

class TRichEdit;
// Created at first use and not deleted, so it is still there for messages that arrive while static
// objects are being destroyed. An entry owns its TRichEdit from the first create message until
// WM_NCDESTROY.
std::map<HWND, std::unique_ptr<TRichEdit>>& Windows() {
  static auto* m = new std::map<HWND, std::unique_ptr<TRichEdit>>;
  return *m;
}

// The clipboard format of rich text.
UINT RtfFormat() {
  // The system gives the same number for the same name, so programs that register this name can
  // exchange the data; the static saves asking again.
  static const UINT f = RegisterClipboardFormat("Rich Text Format");
  return f;
}

// The state of one window: document, layout, selection, undo history and options. The selection
// ends are kept within [0, Len()], so code that shortens the text must set them again afterwards;
// Replace leaves that to its callers.
class TRichEdit {
 public:
  // Runs during the window's first create message, when the style bits can already be read.
  // Options that the style expresses are taken over here.
  TRichEdit(HWND Wnd, bool Unicode) : FWnd(Wnd), FUnicode(Unicode) {
    LOGFONT lf{};
    GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    FDoc.SetDefaultFormat(FromLogFont(lf, FDoc.DefaultFormat()));
    const DWORD style = Style();
    FReadOnly = style & ES_READONLY;
    // Remembered apart from the style because the system changes the WS_VSCROLL and WS_HSCROLL
    // bits as bars are hidden and shown; reading the style later would lose the wish for a bar.
    FWantV = style & WS_VSCROLL;
    FWantH = style & WS_HSCROLL;
    // The ECO_ bits taken here have the same values as the matching ES_ style bits, so the style
    // can be masked straight into the options.
    FOptions = ECO_AUTOWORDSELECTION | (style & (ECO_READONLY | ECO_NOHIDESEL | ECO_SELECTIONBAR | ECO_SAVESEL));
  }

  // May be entered again for the same window, since SendMessage to the parent runs the parent's
  // handler before it returns. Most queued notifications are left to AfterMessage.
  LRESULT Handle(UINT Msg, WPARAM W, LPARAM L);
  // Raised after every message: what changed while it was handled.
  void AfterMessage();

  // Goes up with each text change, undo included, but not when a new format is set. A caller can
  // compare two values to see whether the text may have changed in between.
  uint32_t TextVersion() const { return FTextVersion; }
  bool Unicode() const { return FUnicode; }
  // The default handling, in the window's form.
  LRESULT Default(UINT Msg, WPARAM W, LPARAM L) {
    return FUnicode ? DefWindowProcW(FWnd, Msg, W, L) : DefWindowProc(FWnd, Msg, W, L);
  }
  // Raised and lowered by RichEditProc; notifications go out when it is back at 0, so one message
  // that sends others to its own window reports once.
  int Depth = 0;  // messages of this window being handled

 private:
  // ------------------------------------------------------------- basics
  DWORD Style() const { return static_cast<DWORD>(GetWindowLong(FWnd, GWL_STYLE)); }
  int32_t Len() const { return FDoc.Length(); }
  // The caret lies before the anchor when the selection was extended backwards, so ranges are
  // taken through SelMin and SelMax.
  int32_t SelMin() const { return std::min(FAnchor, FCaret); }
  int32_t SelMax() const { return std::max(FAnchor, FCaret); }
  bool PlainText() const { return FPlain; }

  // Starts from an existing format and replaces what a LOGFONT describes, so members such as the
  // colour stay as they were in f.
  static TRichCharFormat FromLogFont(const LOGFONT& lf, TRichCharFormat f) {
    f.Face = AnsiToWide(lf.lfFaceName);
    // A negative lfHeight is the character height and is used as it is. A positive one is the cell
    // height, of which three quarters are taken, and 0 stands for 13 pixels. So -13 gives 13 and
    // 16 gives 12.
    const int h = lf.lfHeight < 0 ? -lf.lfHeight : (lf.lfHeight ? lf.lfHeight * 3 / 4 : 13);
    // Pixels at 96 per inch to twips at 1440 per inch: 13 pixels are 195 twips. EnsureLayout lays
    // out at the same 96.
    f.Height = h * 1440 / 96;
    // Clears a weight left over in the format passed in, which would otherwise sit beside the new
    // font's bold flag.
    f.Weight = 0;
    f.Effects &= ~(CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_STRIKEOUT);
    // Semibold (600) and heavier count as bold; medium (500) does not.
    if (lf.lfWeight >= 600) f.Effects |= CFE_BOLD;
    if (lf.lfItalic) f.Effects |= CFE_ITALIC;
    if (lf.lfUnderline) f.Effects |= CFE_UNDERLINE;
    if (lf.lfStrikeOut) f.Effects |= CFE_STRIKEOUT;
    f.Charset = lf.lfCharSet;
    f.PitchAndFamily = lf.lfPitchAndFamily;
    return f;
  }

  // Text handed in or out through messages: UTF-16 on a Unicode window
  // for the messages that follow the window's kind, else Windows-1250.
  std::u16string InText(LPARAM p) const {
    // A null pointer reads as empty text, so a WM_SETTEXT without a string empties the control.
    if (!p) return {};
    if (FUnicode) return reinterpret_cast<const char16_t*>(p);
    return AnsiToWide(reinterpret_cast<const char*>(p));
  }
  // Copies s (and a terminator) into the buffer of Capacity characters.
  LRESULT OutText(LPARAM Buffer, std::u16string_view s, size_t Capacity, bool Terminate = true) const {
    // The result counts characters without the terminator. With Capacity 5 and "Hello!" there is
    // room for 4, so "Hell" and a zero are written and 4 is returned. Text that does not fit is
    // cut.
    if (!Buffer || Capacity == 0) return 0;
    const size_t room = Terminate ? Capacity - 1 : Capacity;
    if (FUnicode) {
      auto* b = reinterpret_cast<char16_t*>(Buffer);
      const size_t n = std::min(room, s.size());
      std::memcpy(b, s.data(), n * sizeof(char16_t));
      if (Terminate) b[n] = 0;
      return static_cast<LRESULT>(n);
    }
    // Converted before it is measured, so the cut and the returned count are in the bytes the
    // caller receives.
    const AnsiString a = WideToAnsi(s);
    auto* b = reinterpret_cast<char*>(Buffer);
    const size_t n = std::min(room, a.size());
    std::memcpy(b, a.data(), n);
    if (Terminate) b[n] = 0;
    return static_cast<LRESULT>(n);
  }

  // ------------------------------------------------------------ geometry
  TRect Client() const {
    TRect r;
    GetClientRect(FWnd, &r);
    return r;
  }
  // The client area less the margins. A client width of 200 leaves 196 for text, or 190 with the
  // selection bar. Wrapping, scrolling, painting and hit tests share this rectangle and must agree
  // on it.
  TRect TextArea() const {
    TRect r = Client();
    r.Left += (Style() & ES_SELECTIONBAR) ? kSelectionBar : kMargin;
    r.Right -= kMargin;
    r.Top += 1;
    // A window smaller than its margins would give a negative size; it becomes an empty area
    // instead.
    if (r.Right < r.Left) r.Right = r.Left;
    if (r.Bottom < r.Top) r.Bottom = r.Top;
    return r;
  }
  // EM_SETTARGETDEVICE with a width of 1 turns wrapping off whatever the style says; otherwise
  // ES_AUTOHSCROLL decides.
  bool WordWrap() const {
    if (FTargetWidth == 1) return false;
    return !(Style() & ES_AUTOHSCROLL);
  }
  // Has to run before FLayout is read after the text, width or zoom may have changed. A width of 0
  // tells the layout not to wrap, hence the minimum of 1 when it should. A zoom of 0/0 means none
  // and is passed as 1/1.
  void EnsureLayout() {
    const int zn = FZoomNum > 0 && FZoomDen > 0 ? FZoomNum : 1, zd = FZoomNum > 0 && FZoomDen > 0 ? FZoomDen : 1;
    FLayout.Configure(WordWrap() ? std::max<int32_t>(1, TextArea().Width()) : 0, zn, zd, 96);
    FLayout.Update(FDoc);
  }
  // The largest valid FScrollY: a text 500 pixels high in a 200-pixel area scrolls to 300 at most,
  // and a text that fits gives 0.
  int32_t MaxScrollY() {
    EnsureLayout();
    return std::max(0, FLayout.Height() - TextArea().Height());
  }
  // Wrapped text has nothing to scroll to sideways. Otherwise the margin is added so that the end
  // of the longest line can move clear of the right edge.
  int32_t MaxScrollX() {
    EnsureLayout();
    return WordWrap() ? 0 : std::max(0, FLayout.Width() + kMargin - TextArea().Width());
  }

  // ------------------------------------------------------- notifications
  UINT_PTR Id() const { return static_cast<UINT_PTR>(GetWindowLong(FWnd, GWL_ID)); }
  // Returns the parent's answer, or 0 when there is no parent. Callers pass the NMHDR that heads a
  // larger structure, so the parent can cast the pointer to that structure.
  LRESULT Notify(NMHDR& H, UINT Code) {
    H.hwndFrom = FWnd;
    H.idFrom = Id();
    H.code = Code;
    const HWND parent = GetParent(FWnd);
    return parent ? SendMessage(parent, WM_NOTIFY, H.idFrom, reinterpret_cast<LPARAM>(&H)) : 0;
  }
  // The plain notification form: control id and code share wParam, and lParam is the control's
  // window.
  void Command(UINT Code) {
    const HWND parent = GetParent(FWnd);
    if (parent) SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<int>(Id()), static_cast<int>(Code)), FWnd);
  }
  // Reports what the finished message changed: the text first, then the selection, then the bars
  // and the wanted size. A handler in the parent may send messages back here, which would end in
  // this method again; FInAfter turns those inner calls away.
  void NotifyChanges() {
    if (FInAfter) return;
    FInAfter = true;
    if (FTextChanged) {
      // Cleared before the parent is told, so a change made by its EN_CHANGE handler is marked
      // afresh and reported after a later message.
      FTextChanged = false;
      if (FEventMask & ENM_CHANGE) Command(EN_CHANGE);
    }
    if (IsWindow(FWnd) && (FAnchor != FNotifiedAnchor || FCaret != FNotifiedCaret)) {
      // The comparison is with the last state seen here, so several moves within one message give
      // one notification and a move there and back gives none. The pair is updated even while
      // ENM_SELCHANGE is off, so old moves are not reported when it is turned on.
      FNotifiedAnchor = FAnchor;
      FNotifiedCaret = FCaret;
      if (FEventMask & ENM_SELCHANGE) {
        SELCHANGE sc{};
        sc.chrg = {SelMin(), SelMax()};
        sc.seltyp = SelectionType();
        Notify(sc.nmhdr, EN_SELCHANGE);
      }
    }
    if (IsWindow(FWnd)) {
      UpdateScrollBars();
      if ((FEventMask & ENM_REQUESTRESIZE) && FLayout.Height() != FLastHeight) RequestResize();
    }
    FInAfter = false;
  }
  // Asks the parent for a window tall enough for the whole text. The height is noted before
  // asking, so the same height is not requested again after the next message.
  void RequestResize() {
    EnsureLayout();
    FLastHeight = FLayout.Height();
    REQRESIZE rr{};
    rr.rc = Client();
    // The extra pixel is the one TextArea leaves free at the top.
    rr.rc.Bottom = rr.rc.Top + FLayout.Height() + 1;
    Notify(rr.nmhdr, EN_REQUESTRESIZE);
  }
  // 0 characters give SEL_EMPTY, 1 gives SEL_TEXT, and 2 or more add SEL_MULTICHAR.
  WORD SelectionType() const {
    const int32_t n = SelMax() - SelMin();
    if (n == 0) return SEL_EMPTY;
    return n > 1 ? SEL_TEXT | SEL_MULTICHAR : SEL_TEXT;
  }
  // Whether the parent lets protected text in [A, B) change (an insertion
  // at A when A == B).
  bool MayChange(int32_t A, int32_t B, UINT Msg, WPARAM W, LPARAM L) {
    // Without ENM_PROTECTED the parent is not asked and protection has no effect. Plain text has
    // no formats per character, so nothing in it is protected.
    if (!(FEventMask & ENM_PROTECTED) || PlainText()) return true;
    bool prot = false;
    if (A == B) {
      // An insertion counts as protected when the characters on both sides are. Typing just before
      // or after a protected stretch, or at either end of the text, is allowed without asking.
      prot = A > 0 && A < Len() && (FDoc.CharFormatAt(A - 1).Effects & CFE_PROTECTED) &&
             (FDoc.CharFormatAt(A).Effects & CFE_PROTECTED);
    } else {
      for (int32_t i = A; i < B && !prot; ++i) prot = FDoc.CharFormatAt(i).Effects & CFE_PROTECTED;
    }
    if (!prot) return true;
    ENPROTECTED p{};
    p.msg = Msg;
    p.wParam = W;
    p.lParam = L;
    p.chrg = {A, B};
    // A parent that answers 0 allows the change; anything else refuses it. The original message
    // goes along so that the parent can judge by what caused it.
    if (Notify(p.nmhdr, EN_PROTECTED) == 0) return true;
    MessageBeep(0);
    return false;
  }

  // -------------------------------------------------------------- edits
  void Invalidate() {
    // While WM_SETREDRAW is off nothing is marked; turning it on again repaints the whole window.
    // No erasing is asked for because Paint fills the background itself.
    if (FRedraw) InvalidateRect(FWnd, nullptr, FALSE);
  }
  // Must follow the change of the document, since DetectUrls reads the new text and rebuilds its
  // ranges, whose positions would be stale otherwise.
  void TextChanged() {
    ++FTextVersion;
    FTextChanged = true;
    if (FAutoUrl) DetectUrls();
    Invalidate();
  }
  // A change that cannot be undone empties the history: the older steps hold positions in a text
  // that no longer exists, and applying them would replace the wrong range.
  void PushUndo(TUndoStep Step, bool Undoable) {
    if (!Undoable || FUndoLimit <= 0) {
      FUndo.clear();
      return;
    }
    FUndo.push_back(std::move(Step));
    // With single-level undo one step is kept whatever the limit says. The oldest steps are
    // dropped first.
    const size_t limit = FSingleUndo ? 1 : static_cast<size_t>(FUndoLimit);
    while (FUndo.size() > limit) FUndo.pop_front();
  }
  void ApplyChange(const TRichTextDocument::TChange& C) { FLayout.Changed(C); }

  // Replaces [A, B) by Fragment (formats from it) or by Text in the format
  // the insertion point has. Returns the end of the new text.
  int32_t Replace(int32_t A, int32_t B, const TRichFragment* Fragment, std::u16string_view Text, bool Undoable,
                  bool Typing = false, bool TakeLast = false, bool DefaultFormat = false) {
    // Positions outside the text are pulled in and a reversed range becomes empty at A, so the
    // document gets a valid range.
    A = std::clamp(A, 0, Len());
    B = std::clamp(B, A, Len());
    const int32_t inserted = Fragment ? static_cast<int32_t>(Fragment->Text.size()) : static_cast<int32_t>(Text.size());
    // A typed character joins the last step if it lands exactly where that step ends: "a" at 5
    // makes Start 5 and length 1, and "b" at 6 = 5 + 1 makes the length 2. Moving the caret clears
    // FTypingRun, so typing after a move begins a new step even at the same place.
    if (Typing && Undoable && B == A && !FUndo.empty() && FUndo.back().Typing &&
        FUndo.back().Start + FUndo.back().InsertedLength == A && FTypingRun) {
      FUndo.back().InsertedLength += inserted;
    } else {
      TUndoStep step;
      step.Start = A;
      step.InsertedLength = inserted;
      // Taken before the document changes; afterwards the old text and its formats are gone.
      step.Removed = FDoc.Extract(A, B);
      step.TakeLastParaFormat = TakeLast;
      step.SelAnchor = FAnchor;
      step.SelCaret = FCaret;
      step.Typing = Typing;
      PushUndo(std::move(step), Undoable);
    }
    if (Fragment) {
      // A copy, because a plain-text control rewrites the formats and the caller's fragment must
      // stay as it is.
      TRichFragment f = *Fragment;
      if (PlainText()) {
        // In a plain-text control the runs take the default character format and the paragraphs
        // that of the first one, so pasted RTF leaves only its text.
        for (TRichRun& r : f.Runs) r.IsDefault = true;
        for (TRichParaFormat& p : f.ParaFormats) p = FDoc.ParaFormat(0);
      }
      ApplyChange(FDoc.Replace(A, B, f, TakeLast));
    } else {
      // InsertionFormat is worked out before the document's method runs, while the characters
      // around A are still the old ones.
      ApplyChange(FDoc.ReplaceText(A, B, Text, DefaultFormat ? 0 : InsertionFormat(A, B)));
    }
    // The waiting format serves one insertion. Text typed next takes it from the character before
    // it.
    FPending.reset();
    FTypingRun = Typing;
    TextChanged();
    // The end of the new text, for the caller to put the caret there. The selection itself is
    // untouched here and may lie past the end of a shortened text until the caller sets it.
    return A + inserted;
  }
  // The table entry new text at [A, B) takes: a format set for the empty
  // selection, else the format of the character before it (the first one
  // at the start of a paragraph).
  uint32_t InsertionFormat(int32_t A, int32_t B) {
    if (PlainText()) return 0;
    // A waiting format belongs to the selection it was set at, so a change elsewhere does not use
    // it.
    if (FPending && A == SelMin() && B == SelMax()) return FPending->second ? 0 : FDoc.Intern(FPending->first);
    if (Len() == 0) return 0;
    // After a CR the new text starts a paragraph and takes the format of the character that
    // follows, not that of the paragraph above.
    if (A > 0 && FDoc.Text()[static_cast<size_t>(A - 1)] != u'\r') return FDoc.FormatIndexAt(A - 1);
    if (A < Len()) return FDoc.FormatIndexAt(A);
    // Reached when A is the end of the text just after a CR; nothing follows, so the CR's own
    // format is used.
    return FDoc.FormatIndexAt(A - 1);
  }
  // Clamps both ends, so callers may pass positions past the text. Any call drops the waiting
  // format and ends the run of typing, which is why code that goes on typing sets FAnchor and
  // FCaret directly.
  void SetSel(int32_t Anchor, int32_t Caret, bool Scroll = true) {
    FAnchor = std::clamp(Anchor, 0, Len());
    FCaret = std::clamp(Caret, 0, Len());
    FPending.reset();
    FTypingRun = false;
    if (Scroll) ScrollCaret();
    Invalidate();
  }
  // Replaces the whole text (WM_SETTEXT, streams, EM_SETTEXTEX). Plain
  // text takes the default format: nothing of the text it replaces.
  void ReplaceAll(const TRichFragment* Fragment, std::u16string_view Text, bool KeepUndo) {
    // The last three arguments say that this is no typing, that the last paragraph's format is
    // replaced too, and that plain text takes the default format instead of that of the old text.
    Replace(0, Len(), Fragment, Text, KeepUndo, false, true, true);
    if (!KeepUndo) FUndo.clear();
    // Text set by the program counts as unmodified, and the view returns to the start.
    FModified = false;
    FAnchor = FCaret = 0;
    FScrollX = FScrollY = 0;
    Invalidate();
  }
  // Replaces the selection on the user's behalf (typing, pasting).
  bool UserReplace(std::u16string_view Text, const TRichFragment* Fragment, bool Typing, UINT Msg, WPARAM W,
                   LPARAM L) {
    // Typing and pasting share these checks: read-only, then protected text, then the length
    // limit. The text is touched once they are passed, and false means nothing changed.
    if (FReadOnly) {
      MessageBeep(0);
      return false;
    }
    const int32_t a = SelMin(), b = SelMax();
    if (!MayChange(a, b, Msg, W, L)) return false;
    // The selection is about to go, so its length is free again: a limit of 10, a text of 8 and a
    // selection of 3 leave room for 10 - (8 - 3) = 5.
    const int32_t room = std::max(0, FLimit - (Len() - (b - a)));
    std::u16string_view text = Text;
    TRichFragment cut;
    const int32_t want = Fragment ? static_cast<int32_t>(Fragment->Text.size()) : static_cast<int32_t>(Text.size());
    if (want > room) {
      Command(EN_MAXTEXT);
      // With no room and no selection there is nothing to do. With a selection the work goes on,
      // and the selection is replaced by as much as fits, possibly nothing.
      if (room == 0 && a == b) {
        MessageBeep(0);
        return false;
      }
      if (Fragment) {
        // A fragment is cut by way of a temporary document, so that its runs and paragraph formats
        // are cut together with its text.
        TRichTextDocument tmp;
        tmp.Replace(0, 0, *Fragment, true);
        cut = tmp.Extract(0, room);
        Fragment = &cut;
      } else {
        text = text.substr(0, static_cast<size_t>(room));
      }
    }
    const int32_t end = Replace(a, b, Fragment, text, true, Typing);
    FModified = true;
    // Set directly and not through SetSel, which would end the typing run that Replace has just
    // marked.
    FAnchor = FCaret = end;
    FTypingRun = Typing;
    ScrollCaret();
    return true;
  }
  // Allowed is passed by a caller that has already asked the parent about protected text, so it is
  // not asked twice. An empty range does nothing, and a read-only control beeps.
  void DeleteRange(int32_t A, int32_t B, UINT Msg, WPARAM W, LPARAM L, bool Allowed = false) {
    if (FReadOnly || A == B) {
      if (FReadOnly) MessageBeep(0);
      return;
    }
    if (!Allowed && !MayChange(A, B, Msg, W, L)) return;
    Replace(A, B, nullptr, u"", true);
    FModified = true;
    FAnchor = FCaret = A;
    ScrollCaret();
  }
  // Puts the removed text back over the inserted range and restores the selection from before the
  // change. A step with Start 5 and InsertedLength 3 that removed "xy" turns [5, 8) back into
  // "xy".
  bool DoUndo() {
    if (FUndo.empty() || FReadOnly) return false;
    TUndoStep step = std::move(FUndo.back());
    FUndo.pop_back();
    TUndoStep inverse;
    inverse.Start = step.Start;
    inverse.InsertedLength = static_cast<int32_t>(step.Removed.Text.size());
    // Taken before the document changes, so that the inverse step holds the text about to be
    // replaced.
    inverse.Removed = FDoc.Extract(step.Start, step.Start + step.InsertedLength);
    inverse.TakeLastParaFormat = step.TakeLastParaFormat;
    inverse.SelAnchor = FAnchor;
    inverse.SelCaret = FCaret;
    ApplyChange(FDoc.Replace(step.Start, step.Start + step.InsertedLength, step.Removed, step.TakeLastParaFormat));
    // One level of undo undoes itself the next time.
    if (FSingleUndo) FUndo.push_back(std::move(inverse));
    FModified = true;
    TextChanged();
    // Comes after the text is restored, because SetSel clamps to the current length and the old
    // selection may reach beyond the shorter text.
    SetSel(step.SelAnchor, step.SelCaret);
    return true;
  }

  // ---------------------------------------------------------- clipboard
  // The selection goes on the clipboard as text and as rich text; pasting
  // takes the rich text when there is some (a plain-text control keeps only
  // its text).
  void Copy() {
    // An empty selection leaves the clipboard as it is. Both forms are prepared before the
    // clipboard is opened and emptied.
    if (SelMin() == SelMax()) return;
    const TRichFragment f = FDoc.Extract(SelMin(), SelMax());
    const AnsiString text = WideToAnsi(WithCrLf(f.Text));
    const std::string rtf = WriteRtf(f);
    if (!OpenClipboard(FWnd)) return;
    EmptyClipboard();
    ui::SetClipboardBytes(CF_TEXT, std::vector<uint8_t>(text.begin(), text.end()));
    ui::SetClipboardBytes(RtfFormat(), std::vector<uint8_t>(rtf.begin(), rtf.end()));
    CloseClipboard();
  }
  void Paste() {
    const std::vector<uint8_t> rtf = ui::GetClipboardBytes(RtfFormat());
    const std::string data(rtf.begin(), rtf.end());
    if (LooksLikeRtf(data)) {
      const TRichFragment f = ReadRtf(data, FDoc.DefaultFormat());
      if (!f.Text.empty()) UserReplace({}, &f, false, WM_PASTE, 0, 0);
      // Once the clipboard holds RTF the plain text is not looked at, even if the RTF turned out
      // to have no text.
      return;
    }
    const AnsiString text = GetClipboardText();
    // Passed as WM_PASTE also when a key started the paste, so the parent sees the same message
    // for protected text either way.
    if (!text.empty()) UserReplace(NormalizeBreaks(AnsiToWide(text)), nullptr, false, WM_PASTE, 0, 0);
  }

  // -------------------------------------------------------------- lines
  int32_t LineCount() {
    // An empty layout still counts as one line, as an edit control reports it.
    EnsureLayout();
    return std::max<int32_t>(1, static_cast<int32_t>(FLayout.Lines().size()));
  }
  // Clamps the number, so callers may ask for a line next to the first or last one. The reference
  // points into the layout's list and must not be kept across a change of the text.
  const TRichLine& LineAt(int32_t L) {
    EnsureLayout();
    return FLayout.Lines()[static_cast<size_t>(std::clamp<int32_t>(L, 0, LineCount() - 1))];
  }
  int32_t LineOf(int32_t Pos) {
    EnsureLayout();
    return FLayout.LineFromChar(std::clamp(Pos, 0, Len()));
  }

  // --------------------------------------------------------- scrolling
  void ScrollTo(int32_t X, int32_t Y) {
    // All scrolling ends here, so the offsets stay within the text. The limits lay the text out
    // first if that is needed.
    X = std::clamp(X, 0, MaxScrollX());
    Y = std::clamp(Y, 0, MaxScrollY());
    // A scroll that moves nothing stops here: no repaint, no bar update and no EN_VSCROLL or
    // EN_HSCROLL to the parent.
    if (X == FScrollX && Y == FScrollY) return;
    const bool v = Y != FScrollY;
    FScrollX = X;
    FScrollY = Y;
    Invalidate();
    if (FWantV) SetScrollPos(FWnd, SB_VERT, FScrollY, TRUE);
    if (FWantH) SetScrollPos(FWnd, SB_HORZ, FScrollX, TRUE);
    // One notification per move; when both offsets change it is the vertical one.
    if (FEventMask & ENM_SCROLL) Command(v ? EN_VSCROLL : EN_HSCROLL);
  }
  // Moves the view no further than needed vertically: to the top of the caret's line when it lies
  // above, or until its bottom shows when it lies below.
  void ScrollCaret() {
    EnsureLayout();
    const TRect area = TextArea();
    int32_t line = 0;
    const TPoint p = FLayout.PosFromChar(FCaret, &line);
    const int32_t h = FLayout.Lines().empty() ? 0 : FLayout.Lines()[static_cast<size_t>(line)].Height;
    int32_t y = FScrollY, x = FScrollX;
    if (p.Y < y) y = p.Y;
    else if (p.Y + h > y + area.Height()) y = p.Y + h - area.Height();
    if (!WordWrap()) {
      // Sideways the view jumps by a third of its width, so that it does not move with each
      // character. With a width of 300 and no scroll, a caret at 400 gives 400 + 2 - 300 + 100 =
      // 202 and then stands at 198 in the view.
      if (p.X < x) x = std::max(0, p.X - area.Width() / 3);
      else if (p.X + 2 > x + area.Width()) x = p.X + 2 - area.Width() + area.Width() / 3;
    }
    ScrollTo(x, y);
  }
  void ScrollLines(int32_t N) {
    EnsureLayout();
    if (FLayout.Lines().empty()) return;
    // The line at the top edge is the starting point, even when it is partly hidden. The target
    // line's top is then put at the edge, so the view ends on a line boundary unless the text's
    // end stops it.
    const int32_t first = FLayout.CharFromPos({0, FScrollY});
    const int32_t line = std::clamp<int32_t>(LineOf(first) + N, 0, LineCount() - 1);
    ScrollTo(FScrollX, LineAt(line).Top);
  }
  // Pos matters for the two thumb codes alone. ScrollTo clamps, so the page and line steps need no
  // tests for the ends.
  void Scroll(bool Vertical, WORD Code, int32_t Pos) {
    const TRect area = TextArea();
    if (Vertical) {
      switch (Code) {
        case kSbLineUp: ScrollLines(-1); break;
        case kSbLineDown: ScrollLines(1); break;
        // A page is the visible height less 16 pixels, so that some of the old view stays: 184 in
        // a 200-pixel area. The minimum of 1 keeps a very low window moving.
        case kSbPageUp: ScrollTo(FScrollX, FScrollY - std::max(1, area.Height() - 16)); break;
        case kSbPageDown: ScrollTo(FScrollX, FScrollY + std::max(1, area.Height() - 16)); break;
        case kSbThumbPosition:
        case kSbThumbTrack: ScrollTo(FScrollX, Pos); break;
        case kSbTop: ScrollTo(FScrollX, 0); break;
        case kSbBottom: ScrollTo(FScrollX, MaxScrollY()); break;
        default: break;
      }
    } else {
      // A tenth of the width, at least 8 pixels; text has no natural step sideways as it has lines
      // vertically.
      const int32_t step = std::max(8, area.Width() / 10);
      switch (Code) {
        case kSbLineUp: ScrollTo(FScrollX - step, FScrollY); break;
        case kSbLineDown: ScrollTo(FScrollX + step, FScrollY); break;
        case kSbPageUp: ScrollTo(FScrollX - area.Width(), FScrollY); break;
        case kSbPageDown: ScrollTo(FScrollX + area.Width(), FScrollY); break;
        case kSbThumbPosition:
        case kSbThumbTrack: ScrollTo(Pos, FScrollY); break;
        case kSbTop: ScrollTo(0, FScrollY); break;
        case kSbBottom: ScrollTo(MaxScrollX(), FScrollY); break;
        default: break;
      }
    }
  }

  // Scroll bars: the window's own, told the text's extent and the view;
  // they hide while the text fits (unless ES_DISABLENOSCROLL keeps them,
  // disabled), which changes the client area and so the wrapping: settle
  // in a few rounds.
  void UpdateScrollBars() {
    if (FUpdatingBars || (!FWantV && !FWantH)) return;
    // Setting a bar can change the client size and send WM_SIZE at once. Handle sees this flag
    // there and does not start another update inside this one.
    FUpdatingBars = true;
    const bool keep = Style() & ES_DISABLENOSCROLL;
    // An example of the rounds: the text is too high, the bar appears, the lines get narrower and
    // wrap into more, and the bar needs the new height. The limit ends a case that would flip
    // between shown and hidden.
    for (int pass = 0; pass < 3; ++pass) {
      EnsureLayout();
      const TRect before = Client();
      const TRect area = TextArea();
      if (FWantV) {
        SCROLLINFO si;
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | (keep ? SIF_DISABLENOSCROLL : 0);
        // The range is inclusive: a height of 500 gives nMax 499, and with a page of 200 the bar
        // stops at 499 - 200 + 1 = 300, the value MaxScrollY gives.
        si.nMax = std::max(0, FLayout.Height() - 1);
        si.nPage = static_cast<UINT>(std::max<int32_t>(1, area.Height()));
        si.nPos = FScrollY;
        SetScrollInfo(FWnd, SB_VERT, &si, TRUE);
      }
      if (FWantH) {
        SCROLLINFO si;
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | (keep ? SIF_DISABLENOSCROLL : 0);
        // Wrapped text gets an empty range, which hides the horizontal bar or disables it with
        // SIF_DISABLENOSCROLL.
        si.nMax = WordWrap() ? 0 : std::max(0, FLayout.Width() + kMargin - 1);
        si.nPage = static_cast<UINT>(std::max<int32_t>(1, area.Width()));
        si.nPos = FScrollX;
        SetScrollInfo(FWnd, SB_HORZ, &si, TRUE);
      }
      const TRect after = Client();
      if (after.Width() == before.Width() && after.Height() == before.Height()) break;
    }
    // The text may have become shorter or the view larger, so the offsets are checked against the
    // final layout. The flag is cleared first, as ScrollTo is an ordinary scroll that informs the
    // parent.
    const int32_t sy = std::clamp(FScrollY, 0, MaxScrollY()), sx = std::clamp(FScrollX, 0, MaxScrollX());
    FUpdatingBars = false;
    if (sy != FScrollY || sx != FScrollX) ScrollTo(sx, sy);
  }
  // The thumb's position while it is dragged, in full.
  int32_t TrackPos(bool Vertical) {
    SCROLLINFO si;
    si.fMask = SIF_TRACKPOS;
    GetScrollInfo(FWnd, Vertical ? SB_VERT : SB_HORZ, &si);
    return si.nTrackPos;
  }

  // -------------------------------------------------------------- paint
  detail::TRichPaintOptions PaintOptions() const {
    detail::TRichPaintOptions o;
    o.SelStart = SelMin();
    o.SelEnd = SelMax();
    // EM_HIDESELECTION overrides the style once it has been sent; until then ES_NOHIDESEL decides.
    // Either matters just for an unfocused control, since a focused one shows its selection.
    const bool hideSel = FHideOverride >= 0 ? FHideOverride == 1 : !(Style() & ES_NOHIDESEL);
    o.ShowSelection = FFocused || !hideSel;
    o.TextColor = GetSysColor(COLOR_WINDOWTEXT);
    o.HighlightColor = GetSysColor(COLOR_HIGHLIGHT);
    o.HighlightTextColor = GetSysColor(COLOR_HIGHLIGHTTEXT);
    o.LinkColor = RGB(0, 0, 0xFF);
    o.Links = FUrls;
    return o;
  }
  COLORREF Background() const {
    // A disabled control shows the button colour, even over a colour set with EM_SETBKGNDCOLOR.
    if (!FEnabled) return GetSysColor(COLOR_BTNFACE);
    return FSysBk ? GetSysColor(COLOR_WINDOW) : FBk;
  }
  // Draws in window coordinates with the whole update area filled first, margins included, because
  // WM_ERASEBKGND does nothing here.
  void Paint(HDC dc, const TRect& Update) {
    EnsureLayout();
    HBRUSH bk = CreateSolidBrush(Background());
    FillRect(dc, &Update, bk);
    DeleteObject(bk);
    const TRect area = TextArea();
    // The clipping to the text area must not outlast this call, since the DC may belong to the
    // sender of the message.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, area.Left, area.Top, area.Right, area.Bottom);
    // The window position of the text's top left corner. With the area at 2 and a scroll of 100
    // the origin is -98, so the pixel 100 of the text falls on 2. The clip rectangle is moved the
    // opposite way into text coordinates.
    const TPoint origin{area.Left - FScrollX, area.Top - FScrollY};
    TRect clip{Update.Left - origin.X, Update.Top - origin.Y, Update.Right - origin.X, Update.Bottom - origin.Y};
    FLayout.Paint(FDoc, dc, origin, clip, PaintOptions());
    // The caret: a steady bar where text goes in.
    if (FFocused && SelMin() == SelMax()) {
      int32_t line = 0;
      const TPoint p = FLayout.PosFromChar(FCaret, &line);
      const int32_t h = FLayout.Lines().empty() ? 16 : FLayout.Lines()[static_cast<size_t>(line)].Height;
      TRect caret{origin.X + p.X, origin.Y + p.Y, origin.X + p.X + 1, origin.Y + p.Y + h};
      HBRUSH cb = CreateSolidBrush(GetSysColor(COLOR_WINDOWTEXT));
      FillRect(dc, &caret, cb);
      DeleteObject(cb);
    }
    RestoreDC(dc, saved);
  }

  // ---------------------------------------------------------- keyboard
  int32_t WordLeft(int32_t p) const {
    // Goes back over blanks and punctuation, then over the word before them: in "foo, bar" from 8
    // to 5, then from 5 to 0. A CR is no word character, so the walk can cross into the paragraph
    // above.
    const std::u16string& t = FDoc.Text();
    while (p > 0 && !IsWordChar(t[static_cast<size_t>(p - 1)])) --p;
    while (p > 0 && IsWordChar(t[static_cast<size_t>(p - 1)])) --p;
    return p;
  }
  int32_t WordRight(int32_t p) const {
    // Goes to the end of the word and then over what follows it: in "foo, bar" from 0 to 5. A CR
    // ends the walk.
    const std::u16string& t = FDoc.Text();
    const int32_t n = Len();
    while (p < n && IsWordChar(t[static_cast<size_t>(p)])) ++p;
    while (p < n && !IsWordChar(t[static_cast<size_t>(p)]) && t[static_cast<size_t>(p)] != u'\r') ++p;
    return p;
  }
  void WordAt(int32_t p, int32_t& a, int32_t& b) const {
    const std::u16string& t = FDoc.Text();
    // p is a copy, so a caller may pass the same variable as p and a. A word is taken with the
    // spaces after it: position 1 in "foo  bar" gives [0, 5). Another character stands alone, and
    // a CR or the end of the text gives an empty range.
    a = b = p;
    if (p < Len() && IsWordChar(t[static_cast<size_t>(p)])) {
      while (a > 0 && IsWordChar(t[static_cast<size_t>(a - 1)])) --a;
      while (b < Len() && IsWordChar(t[static_cast<size_t>(b)])) ++b;
      while (b < Len() && t[static_cast<size_t>(b)] == u' ') ++b;
    } else if (p < Len() && t[static_cast<size_t>(p)] != u'\r') {
      b = p + 1;
    }
  }
  // Extend keeps the anchor and so grows or shrinks the selection. Moves along a line forget the
  // goal column; moves between lines keep it.
  void MoveCaret(int32_t To, bool Extend, bool KeepGoal = false) {
    const int32_t goal = FGoalX;
    SetSel(Extend ? FAnchor : To, To);
    if (KeepGoal) FGoalX = goal;
    else FGoalX = -1;
  }
  // Gives the position Lines away without moving the caret. The goal column is set at the first
  // vertical move and then reused, so going down through a short line and on to a long one returns
  // to the old column.
  int32_t VerticalMove(int32_t Lines) {
    EnsureLayout();
    if (FLayout.Lines().empty()) return FCaret;
    int32_t line = 0;
    const TPoint p = FLayout.PosFromChar(FCaret, &line);
    if (FGoalX < 0) FGoalX = p.X;
    const int32_t target = line + Lines;
    // Above the first line the caret goes to the start of the text, below the last one to its end.
    if (target < 0) return 0;
    if (target >= LineCount()) return Len();
    const TRichLine& l = LineAt(target);
    // Aims at the middle of the target line's height, so the hit falls on that line and not on a
    // neighbour.
    return FLayout.CharFromPos({FGoalX, l.Top + l.Height / 2});
  }
  void KeyDown(WORD Key) {
    // A negative result means that the key is down.
    const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
    const int32_t caret = FCaret;
    switch (Key) {
      case VK_LEFT:
        // An arrow without Shift closes a selection at the edge it points to and moves no further.
        if (!shift && SelMin() != SelMax()) MoveCaret(SelMin(), false);
        else MoveCaret(ctrl ? WordLeft(caret) : std::max(0, caret - 1), shift);
        break;
      case VK_RIGHT:
        if (!shift && SelMin() != SelMax()) MoveCaret(SelMax(), false);
        else MoveCaret(ctrl ? WordRight(caret) : std::min(Len(), caret + 1), shift);
        break;
      case VK_UP: MoveCaret(VerticalMove(-1), shift, true); break;
      case VK_DOWN: MoveCaret(VerticalMove(1), shift, true); break;
      case VK_PRIOR:
      case VK_NEXT: {
        const int32_t page = std::max(1, TextArea().Height());
        EnsureLayout();
        int32_t line = 0;
        const TPoint p = FLayout.PosFromChar(caret, &line);
        if (FGoalX < 0) FGoalX = p.X;
        // The target is measured from the caret's place before scrolling, so caret and view move
        // by about the same amount. Scroll changes the view but not the text coordinates used
        // here.
        const int32_t y = p.Y + (Key == VK_NEXT ? page : -page);
        Scroll(true, Key == VK_NEXT ? kSbPageDown : kSbPageUp, 0);
        MoveCaret(y < 0 ? 0 : FLayout.CharFromPos({FGoalX, std::min(y, FLayout.Height() - 1)}), shift, true);
        break;
      }
      case VK_HOME:
        // The start of the line as displayed; in a wrapped paragraph that need not be the
        // paragraph's start.
        MoveCaret(ctrl ? 0 : LineAt(LineOf(caret)).Start, shift);
        break;
      case VK_END: {
        if (ctrl) {
          MoveCaret(Len(), shift);
          break;
        }
        const int32_t li = LineOf(caret);
        const TRichLine& l = LineAt(li);
        // The position after a wrapped line's last character is also the start of the next line.
        // For "hello " with Start 0 and Length 6 the caret goes to 5, so it stays on this line.
        int32_t end = l.Start + l.Length;
        // A wrapped line ends before the blank it wrapped at.
        if (li + 1 < LineCount() && LineAt(li + 1).Para == l.Para && end > l.Start) --end;
        MoveCaret(end, shift);
        break;
      }
      case VK_DELETE:
        // Shift+Delete cuts. With an empty selection Copy and DeleteRange both do nothing.
        if (shift) {
          Copy();
          DeleteRange(SelMin(), SelMax(), WM_KEYDOWN, Key, 0);
        } else if (SelMin() != SelMax()) {
          DeleteRange(SelMin(), SelMax(), WM_KEYDOWN, Key, 0);
        } else if (caret < Len()) {
          DeleteRange(caret, ctrl ? WordRight(caret) : caret + 1, WM_KEYDOWN, Key, 0);
        }
        break;
      case VK_INSERT:
        if (ctrl) Copy();
        else if (shift) Paste();
        break;
      default:
        // Ctrl shortcuts act here, on the key. The control characters that also arrive for them as
        // WM_CHAR are dropped by Char.
        if (ctrl) {
          switch (Key) {
            case 'C': Copy(); break;
            case 'X':
              if (!FReadOnly) {
                Copy();
                DeleteRange(SelMin(), SelMax(), WM_CUT, 0, 0);
              }
              break;
            case 'V': Paste(); break;
            case 'Z': DoUndo(); break;
            case 'A': SetSel(0, Len()); break;
            default: break;
          }
        }
        break;
    }
  }
  void Char(WPARAM W) {
    // A Unicode window's characters come in UTF-16, an ANSI window's in 1250.
    char16_t c = FUnicode ? static_cast<char16_t>(W & 0xFFFF) : rtl::Cp1250ToWideChar(static_cast<uint8_t>(W));
    // Backspace removes the selection if there is one, else the character before the caret, or
    // with Ctrl back to the start of the word.
    if (c == u'\b') {
      if (SelMin() != SelMax()) DeleteRange(SelMin(), SelMax(), WM_CHAR, W, 0);
      else if (FCaret > 0) DeleteRange(GetKeyState(VK_CONTROL) < 0 ? WordLeft(FCaret) : FCaret - 1, FCaret, WM_CHAR, W, 0);
      return;
    }
    // The document knows CR alone as a break, so an LF typed as a character is turned into one.
    if (c == u'\n') c = u'\r';
    // Drops other control codes, such as the 3 that Ctrl+C sends after KeyDown has already copied.
    if (c < 0x20 && c != u'\r' && c != u'\t') return;
    if (c == u'\r' && !(Style() & ES_MULTILINE) && !(Style() & ES_WANTRETURN)) {
      // A rich edit is multi-line as the program creates it.
    }
    const char16_t s[1] = {c};
    // Marked as typing, so that Replace can join neighbouring characters into one undo step.
    UserReplace(std::u16string_view(s, 1), nullptr, true, WM_CHAR, W, 0);
  }

  // -------------------------------------------------------------- mouse
  int32_t PosAt(TPoint P) {
    EnsureLayout();
    const TRect area = TextArea();
    // Clamping y lets a point above the first or below the last line hit the nearest one, which a
    // drag outside the window relies on.
    const int32_t y = std::clamp<int32_t>(P.Y - area.Top + FScrollY, 0, std::max(0, FLayout.Height() - 1));
    return FLayout.CharFromPos({P.X - area.Left + FScrollX, y});
  }
  // The link under a point: its range, or false.
  bool LinkAt(TPoint P, CHARRANGE& R) {
    const TRect c = Client();
    if (!PtInRect(&c, P)) return false;
    EnsureLayout();
    const TRect area = TextArea();
    // PosAt would pull a point below the text onto the last line, so such a point is turned away
    // first.
    if (P.Y - area.Top + FScrollY >= FLayout.Height()) return false;
    const int32_t pos = PosAt(P);
    // The character under the point, not the caret position nearest to it.
    int32_t ch = pos;
    if (ch >= Len()) ch = Len() - 1;
    if (ch < 0) return false;
    // A point on the right half of character 4 is nearest to caret position 5. That position lies
    // right of the point, so one is taken off and character 4 is the one tested.
    const TPoint at = FLayout.PosFromChar(ch);
    if (at.X > P.X - area.Left + FScrollX && ch > 0) --ch;
    for (const auto& [a, b] : FUrls)
      if (ch >= a && ch < b) {
        R = {a, b};
        return true;
      }
    // Outside the detected addresses a link is a stretch of characters with CFE_LINK, and the
    // range grows both ways to its ends. Two such links that touch are reported as one.
    if (!(FDoc.CharFormatAt(ch).Effects & CFE_LINK)) return false;
    int32_t a = ch, b = ch + 1;
    while (a > 0 && (FDoc.CharFormatAt(a - 1).Effects & CFE_LINK)) --a;
    while (b < Len() && (FDoc.CharFormatAt(b).Effects & CFE_LINK)) ++b;
    R = {a, b};
    return true;
  }
  // EN_LINK for a mouse message over a link; true when the parent took it.
  bool LinkNotify(UINT Msg, WPARAM W, LPARAM L) {
    // For a button press or a plain move, true means that the parent took the message and the
    // caret or drag code is skipped. Without ENM_LINK no hit test is made.
    if (!(FEventMask & ENM_LINK)) return false;
    CHARRANGE r;
    if (!LinkAt(SmallPointToPoint(L), r)) return false;
    ENLINK e{};
    e.msg = Msg;
    e.wParam = W;
    e.lParam = L;
    e.chrg = r;
    return Notify(e.nmhdr, EN_LINK) != 0;
  }
  void MouseDown(TPoint P, bool Shift, int Clicks) {
    // A program may react to the focus change, so it comes before the position is looked up.
    if (GetFocus() != FWnd) SetFocus(FWnd);
    const TRect c = Client();
    if (!PtInRect(&c, P)) return;
    // The strip left of the text selects a line instead of placing the caret; it exists with
    // ES_SELECTIONBAR alone.
    const bool inBar = (Style() & ES_SELECTIONBAR) && P.X < TextArea().Left;
    const int32_t pos = PosAt(P);
    FGoalX = -1;
    if (inBar || Clicks == 3) {
      const int32_t li = LineOf(pos);
      const TRichLine& l = LineAt(li);
      FDragMode = 3;
      FDragA = l.Start;
      FDragB = std::min(Len(), l.Start + l.Length + (l.Start + l.Length < Len() ? 1 : 0));
      SetSel(FDragA, FDragB);
    } else if (Clicks == 2) {
      int32_t a, b;
      WordAt(pos, a, b);
      FDragMode = 2;
      FDragA = a;
      FDragB = b;
      SetSel(a, b);
    } else {
      FDragMode = 1;
      // With Shift the old anchor stays and the selection stretches to the click.
      SetSel(Shift ? FAnchor : pos, pos);
    }
    // With the capture, moves and the release outside the window still arrive, so the selection
    // can follow.
    SetCapture(FWnd);
  }
  void MouseMove(TPoint P) {
    // Ignores moves without a drag in progress or after another window took the capture.
    if (!FDragMode || GetCapture() != FWnd) return;
    const TRect area = TextArea();
    // Outside the text area each move message scrolls one line, and then the position under the
    // pointer is looked up in the new view.
    if (P.Y < area.Top) ScrollLines(-1);
    else if (P.Y >= area.Bottom) ScrollLines(1);
    const int32_t pos = PosAt(P);
    if (FDragMode == 1) {
      SetSel(FAnchor, pos);
    } else if (FDragMode == 2 && (FOptions & ECO_AUTOWORDSELECTION)) {
      int32_t a, b;
      WordAt(pos, a, b);
      // The word first clicked stays selected in both directions. If it is [10, 15) and the
      // pointer goes to 3, the anchor becomes 15 and the caret the start of the word at 3; to the
      // right the anchor is 10.
      if (pos < FDragA) SetSel(FDragB, a);
      else SetSel(FDragA, std::max(b, FDragB));
    } else if (FDragMode == 3) {
      const TRichLine& l = LineAt(LineOf(pos));
      if (l.Start < FDragA) SetSel(FDragB, l.Start);
      else SetSel(FDragA, std::min(Len(), l.Start + l.Length + (l.Start + l.Length < Len() ? 1 : 0)));
    } else {
      SetSel(FAnchor, pos);
    }
  }
  void MouseUp() {
    // Cleared before the capture is released, because releasing it sends WM_CAPTURECHANGED to this
    // window.
    FDragMode = 0;
    if (GetCapture() == FWnd) ReleaseCapture();
  }

  // ---------------------------------------------------------------- URLs
  void DetectUrls() {
    // Builds the list anew from the whole text. Prefixes are compared as written here, in lower
    // case. The ranges come out in text order and do not overlap.
    FUrls.clear();
    const std::u16string& t = FDoc.Text();
    static const std::u16string_view kStarts[] = {u"http://", u"https://", u"ftp://", u"mailto:", u"file://",
                                                 u"www."};
    const size_t n = t.size();
    size_t i = 0;
    while (i < n) {
      size_t best = std::u16string::npos;
      for (std::u16string_view s : kStarts) {
        size_t at = i;
        while (true) {
          at = t.find(s, at);
          if (at == std::u16string::npos) break;
          const bool boundary = at == 0 || !(IsWordChar(t[at - 1]) || t[at - 1] == u'/' || t[at - 1] == u'.');
          if (boundary) break;
          ++at;
        }
        best = std::min(best, at);
      }
      if (best == std::u16string::npos) break;
      size_t e = best;
      while (e < n && t[e] > u' ' && t[e] != u'"' && t[e] != u'<' && t[e] != u'>' && t[e] != 0x00A0) ++e;
      while (e > best && std::u16string_view(u".,;:!?)]}'").find(t[e - 1]) != std::u16string_view::npos) --e;
      if (e > best + 4) FUrls.emplace_back(static_cast<int32_t>(best), static_cast<int32_t>(e));
      // Moves past what was found, by at least one character, so the loop cannot stay in place.
      i = std::max(e, best + 1);
    }
  }

  // ------------------------------------------------------------ formats
  // CHARFORMAT records come in two layouts, told apart by their size: the
  // face name in 8-bit characters (60 and 84 bytes) or in UTF-16 (92 and
  // 116), whatever the window.
  static bool WideLayout(UINT Size) { return Size >= kCharFormatWSize && Size != sizeof(CHARFORMAT2A); }
  // Writes into the caller's structure as far as its cbSize says it reaches. The members before
  // the face name lie at the same offsets in the 8-bit and the UTF-16 layout, so one pointer type
  // serves for both.
  void ToCharFormat(const TRichCharFormat& f, DWORD Mask, LPARAM L) const {
    auto* base = reinterpret_cast<CHARFORMAT2A*>(L);
    const UINT size = base->cbSize;
    base->dwMask = Mask;
    base->dwEffects = f.Effects & (CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_STRIKEOUT | CFE_PROTECTED | CFE_LINK |
                                   CFE_AUTOCOLOR);
    base->yHeight = f.Height;
    base->yOffset = 0;
    base->crTextColor = f.Color;
    base->bCharSet = f.Charset;
    base->bPitchAndFamily = f.PitchAndFamily;
    if (WideLayout(size)) {
      auto* w = reinterpret_cast<CHARFORMAT2W*>(L);
      std::memset(w->szFaceName, 0, sizeof w->szFaceName);
      // At most 31 of the 32 characters are copied into the zeroed field, so the name is
      // terminated even when it is cut.
      std::memcpy(w->szFaceName, f.Face.data(), std::min<size_t>(f.Face.size(), LF_FACESIZE - 1) * 2);
      // The weight has a place in the longer structure alone; writing it into a short one would go
      // past the caller's memory.
      if (size >= sizeof(CHARFORMAT2W)) w->wWeight = static_cast<WORD>(f.DrawnWeight());
    } else {
      std::memset(base->szFaceName, 0, sizeof base->szFaceName);
      const AnsiString face = WideToAnsi(f.Face);
      std::memcpy(base->szFaceName, face.data(), std::min<size_t>(face.size(), LF_FACESIZE - 1));
      if (size >= sizeof(CHARFORMAT2A)) base->wWeight = static_cast<WORD>(f.DrawnWeight());
    }
  }
  // False for a null pointer or a structure that is too small; f and Mask are then untouched. On
  // success f is filled, and Mask says which of its members count.
  bool FromCharFormat(LPARAM L, TRichCharFormat& f, DWORD& Mask) const {
    if (!L) return false;
    const auto* base = reinterpret_cast<const CHARFORMAT2A*>(L);
    const UINT size = base->cbSize;
    if (size < sizeof(CHARFORMATA)) return false;
    const bool wide = WideLayout(size);
    const bool two = wide ? size >= sizeof(CHARFORMAT2W) : size >= sizeof(CHARFORMAT2A);
    Mask = base->dwMask;
    // A short structure has no such members, so their bits are taken out of the mask whatever the
    // caller set.
    if (!two) Mask &= ~(CFM_WEIGHT | CFM_BACKCOLOR);
    f.Effects = base->dwEffects;
    // Keeps a height of zero or below out of the document.
    f.Height = std::clamp<LONG>(base->yHeight, 1, 32760);
    // Drops the top byte, which is not part of the colour value.
    f.Color = base->crTextColor & 0xFFFFFF;
    f.Charset = base->bCharSet;
    f.PitchAndFamily = base->bPitchAndFamily;
    if (wide) {
      const auto* w = reinterpret_cast<const CHARFORMAT2W*>(L);
      // Ends at the zero or after 31 characters, so a name without a terminator is not read past
      // its field.
      f.Face.assign(w->szFaceName, std::find(w->szFaceName, w->szFaceName + LF_FACESIZE - 1, u'\0'));
      if (two) f.Weight = w->wWeight;
    } else {
      f.Face = AnsiToWide(std::string(base->szFaceName,
                                      std::find(base->szFaceName, base->szFaceName + LF_FACESIZE - 1, '\0')));
      if (two) f.Weight = base->wWeight;
    }
    return true;
  }
  // The format of [A, B) and the members all of its characters share.
  TRichCharFormat RangeFormat(int32_t A, int32_t B, DWORD& Mask) {
    // Begins with all bits set and takes one out for each property that differs from the first
    // character's. For bold text followed by normal text CFM_BOLD goes, while CFM_FACE stays if
    // the font is the same.
    Mask = 0xFFFFFFFFu;
    // With nothing selected the answer is the format that the next typed character would get.
    if (A >= B) {
      if (FPending) return FPending->first;
      return FDoc.FormatEntry(Len() ? InsertionFormat(A, B) : 0);
    }
    const TRichCharFormat first = FDoc.CharFormatAt(A);
    // The CFM_ bit of an effect has the same value as its CFE_ bit, so one constant serves to test
    // the effects and to clear the mask.
    constexpr DWORD kEffectBits[] = {CFM_BOLD, CFM_ITALIC, CFM_UNDERLINE, CFM_STRIKEOUT, CFM_PROTECTED, CFM_LINK};
    FDoc.ForEachRun(A, B, [&](int32_t, int32_t, const TRichCharFormat& f) {
      for (DWORD bit : kEffectBits)
        if ((f.Effects & bit) != (first.Effects & bit)) Mask &= ~bit;
      // Two runs in automatic colour agree whatever colour value they carry; the values are
      // compared when neither is automatic.
      if ((f.Effects & CFE_AUTOCOLOR) != (first.Effects & CFE_AUTOCOLOR) ||
          (!(f.Effects & CFE_AUTOCOLOR) && f.Color != first.Color))
        Mask &= ~CFM_COLOR;
      if (f.Height != first.Height) Mask &= ~CFM_SIZE;
      if (f.Face != first.Face) Mask &= ~CFM_FACE;
      if (f.Charset != first.Charset) Mask &= ~CFM_CHARSET;
      if (f.DrawnWeight() != first.DrawnWeight()) Mask &= ~CFM_WEIGHT;
    });
    return first;
  }
  LRESULT GetCharFormat(WPARAM Flags, LPARAM L) {
    if (!L) return 0;
    DWORD mask = 0xFFFFFFFFu;
    // The default format belongs to the whole document, so its mask keeps all bits.
    TRichCharFormat f = Flags == SCF_DEFAULT ? FDoc.DefaultFormat() : RangeFormat(SelMin(), SelMax(), mask);
    ToCharFormat(f, mask, L);
    return static_cast<LRESULT>(mask);
  }
  // Three cases: the default format, which is also what a plain-text control changes; an empty
  // range, where the format waits for the next typed text; and a range of characters, which
  // becomes an undo step. An unusable structure returns 0.
  LRESULT SetCharFormat(WPARAM Flags, LPARAM L) {
    TRichCharFormat f;
    DWORD mask = 0;
    if (!FromCharFormat(L, f, mask)) return 0;
    if (Flags == SCF_DEFAULT || PlainText()) {
      // Merged into the present default, so members outside the mask stay as they are.
      TRichCharFormat d = FDoc.DefaultFormat();
      MergeCharFormat(d, f, mask);
      FDoc.SetDefaultFormat(d);
      if (PlainText()) FDoc.Flatten();
      // Any paragraph may use the default format, so the whole layout is measured again.
      FLayout.InvalidateAll();
      Invalidate();
      return 1;
    }
    int32_t a = SelMin(), b = SelMax();
    if (Flags & SCF_ALL) {
      a = 0;
      b = Len();
    } else if ((Flags & SCF_WORD) && a == b) {
      WordAt(a, a, b);
    }
    if (a == b) {
      // Builds on a format already waiting, so bold and then italic set at an empty selection give
      // both for the next character. The text is unchanged, so no undo step is made and FModified
      // stays.
      TRichCharFormat cur = FPending ? FPending->first : FDoc.FormatEntry(Len() ? InsertionFormat(a, b) : 0);
      MergeCharFormat(cur, f, mask);
      FPending = std::make_pair(cur, false);
      return 1;
    }
    if (!MayChange(a, b, EM_SETCHARFORMAT, Flags, L)) return 0;
    TUndoStep step;
    step.Start = a;
    // A format change keeps the length, so the removed and the new range are equally long and undo
    // replaces the text by itself in its old formats.
    step.InsertedLength = b - a;
    step.Removed = FDoc.Extract(a, b);
    step.SelAnchor = FAnchor;
    step.SelCaret = FCaret;
    // The step is kept and the control marked as modified if the document reports a change.
    if (FDoc.SetCharFormat(a, b, f, mask)) {
      PushUndo(std::move(step), true);
      FLayout.Invalidate(FDoc.ParaOf(a), FDoc.ParaOf(b));
      FModified = true;
      Invalidate();
    }
    return 1;
  }
  // Fills the structure at L; the members it filled.
  DWORD ToParaFormat(const TRichParaFormat& p, DWORD Mask, LPARAM L) const {
    auto* pf = reinterpret_cast<PARAFORMAT2*>(L);
    // The spacing has a place only in the longer structure.
    if (pf->cbSize >= sizeof(PARAFORMAT2)) {
      pf->dySpaceBefore = p.SpaceBefore;
      pf->dySpaceAfter = p.SpaceAfter;
    } else {
      Mask &= ~(PFM_SPACEBEFORE | PFM_SPACEAFTER);
    }
    pf->dwMask = Mask;
    pf->wNumbering = p.Numbering;
    pf->dxStartIndent = p.StartIndent;
    pf->dxRightIndent = p.RightIndent;
    pf->dxOffset = p.Offset;
    pf->wAlignment = p.Alignment;
    pf->cTabCount = p.TabCount;
    for (int i = 0; i < MAX_TAB_STOPS; ++i) pf->rgxTabs[i] = p.Tabs[static_cast<size_t>(i)];
    return Mask;
  }
  // Returns the first selected paragraph's values and a mask of the members that the selected
  // paragraphs share. If two paragraphs differ in alignment alone, PFM_ALIGNMENT is the one bit
  // missing.
  LRESULT GetParaFormat(LPARAM L) {
    if (!L || reinterpret_cast<const PARAFORMAT*>(L)->cbSize < sizeof(PARAFORMAT)) return 0;
    const int32_t p0 = FDoc.ParaOf(SelMin()), p1 = FDoc.ParaOf(SelMax());
    const TRichParaFormat& first = FDoc.ParaFormat(p0);
    DWORD mask = PFM_STARTINDENT | PFM_RIGHTINDENT | PFM_OFFSET | PFM_ALIGNMENT | PFM_TABSTOPS | PFM_NUMBERING |
                 PFM_SPACEBEFORE | PFM_SPACEAFTER;
    for (int32_t p = p0 + 1; p <= p1; ++p) {
      const TRichParaFormat& f = FDoc.ParaFormat(p);
      if (f.StartIndent != first.StartIndent) mask &= ~PFM_STARTINDENT;
      if (f.RightIndent != first.RightIndent) mask &= ~PFM_RIGHTINDENT;
      if (f.Offset != first.Offset) mask &= ~PFM_OFFSET;
      if (f.Alignment != first.Alignment) mask &= ~PFM_ALIGNMENT;
      // The count is compared as well as the positions, since the tab array has a fixed size and
      // entries beyond the count say nothing.
      if (f.TabCount != first.TabCount || f.Tabs != first.Tabs) mask &= ~PFM_TABSTOPS;
      if (f.Numbering != first.Numbering) mask &= ~PFM_NUMBERING;
      if (f.SpaceBefore != first.SpaceBefore) mask &= ~PFM_SPACEBEFORE;
      if (f.SpaceAfter != first.SpaceAfter) mask &= ~PFM_SPACEAFTER;
    }
    return static_cast<LRESULT>(ToParaFormat(first, mask, L));
  }
  LRESULT SetParaFormat(LPARAM L) {
    if (!L) return 0;
    const auto* pf = reinterpret_cast<const PARAFORMAT*>(L);
    if (pf->cbSize < sizeof(PARAFORMAT)) return 0;
    TRichParaFormat v;
    v.Numbering = pf->wNumbering;
    v.StartIndent = pf->dxStartIndent;
    v.RightIndent = pf->dxRightIndent;
    v.Offset = pf->dxOffset;
    // A structure of the first version has no spacing members, so those bits are ignored unless
    // the size shows the longer one.
    DWORD mask = pf->dwMask & ~(PFM_SPACEBEFORE | PFM_SPACEAFTER);
    if (pf->cbSize >= sizeof(PARAFORMAT2)) {
      const auto* pf2 = reinterpret_cast<const PARAFORMAT2*>(L);
      v.SpaceBefore = std::max<LONG>(0, pf2->dySpaceBefore);
      v.SpaceAfter = std::max<LONG>(0, pf2->dySpaceAfter);
      mask = pf->dwMask;
    }
    // An unknown alignment falls back to left, and the tab count is brought into the array's
    // bounds before the stops are copied.
    v.Alignment = pf->wAlignment >= PFA_LEFT && pf->wAlignment <= PFA_JUSTIFY ? pf->wAlignment : PFA_LEFT;
    v.TabCount = std::clamp<int16_t>(pf->cTabCount, 0, MAX_TAB_STOPS);
    for (int i = 0; i < v.TabCount; ++i) v.Tabs[static_cast<size_t>(i)] = pf->rgxTabs[i];
    // A plain-text control has one paragraph format, so the change covers all its paragraphs and
    // not just the selected ones.
    const int32_t p0 = PlainText() ? 0 : FDoc.ParaOf(SelMin());
    const int32_t p1 = PlainText() ? FDoc.ParaCount() - 1 : FDoc.ParaOf(SelMax());
    const int32_t a = FDoc.ParaStart(p0);
    // Takes in the CR that ends the last changed paragraph. The document's last paragraph has
    // none, so there the range ends with the text.
    const int32_t b = p1 + 1 < FDoc.ParaCount() ? FDoc.ParaEnd(p1) + 1 : Len();
    TUndoStep step;
    step.Start = a;
    step.InsertedLength = b - a;
    step.Removed = FDoc.Extract(a, b);
    // True when the range ends without a CR; undo must then restore the last paragraph's format by
    // this flag.
    step.TakeLastParaFormat = p1 + 1 == FDoc.ParaCount();
    step.SelAnchor = FAnchor;
    step.SelCaret = FCaret;
    if (FDoc.SetParaFormat(p0, p1, v, mask)) {
      PushUndo(std::move(step), true);
      FLayout.Invalidate(p0, p1);
      FModified = true;
      Invalidate();
    }
    return 1;
  }

  // ------------------------------------------------------------ streams
  LRESULT StreamIn(WPARAM Flags, LPARAM L) {
    // Reads the whole stream before touching the document, so a callback that reports an error
    // leaves the text as it was.
    auto* es = reinterpret_cast<EDITSTREAM*>(L);
    if (!es || !es->pfnCallback) return 0;
    es->dwError = 0;
    std::string data;
    std::vector<BYTE> buf(4096);
    while (true) {
      LONG got = 0;
      const DWORD r = es->pfnCallback(es->dwCookie, buf.data(), static_cast<LONG>(buf.size()), &got);
      if (r) {
        es->dwError = r;
        break;
      }
      if (got <= 0) break;
      // The callback's count is not taken beyond the 4096 bytes that the buffer holds.
      data.append(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(std::min<LONG>(got, 4096)));
    }
    if (es->dwError) return 0;
    // The two low bits of the flags hold the format; higher bits such as SFF_SELECTION and
    // SF_UNICODE are separate.
    const bool rtf = (Flags & 0x3) == SF_RTF || (Flags & 0x3) == SF_RTFNOOBJS;
    TRichFragment frag;
    std::u16string text;
    if (rtf) {
      if (!LooksLikeRtf(data)) {
        es->dwError = kStreamError;
        return 0;
      }
      frag = ReadRtf(data, FDoc.DefaultFormat());
    } else if (Flags & SF_UNICODE) {
      // Pairs of bytes, low byte first: 0x41 0x01 becomes 0x0141. An odd last byte is dropped.
      for (size_t i = 0; i + 1 < data.size(); i += 2)
        text += static_cast<char16_t>(static_cast<uint8_t>(data[i]) | (static_cast<uint8_t>(data[i + 1]) << 8));
      text = NormalizeBreaks(text);
    } else {
      text = NormalizeBreaks(AnsiToWide(data));
    }
    const int32_t count = rtf ? static_cast<int32_t>(frag.Text.size()) : static_cast<int32_t>(text.size());
    if (Flags & SFF_SELECTION) {
      // Into the selection the text goes as an undoable edit that marks the control as modified. A
      // stream for the whole text goes through ReplaceAll instead, which clears the history and
      // the modified flag.
      const int32_t end = Replace(SelMin(), SelMax(), rtf ? &frag : nullptr, text, true);
      FModified = true;
      SetSel(end, end);
    } else {
      ReplaceAll(rtf ? &frag : nullptr, text, false);
    }
    return count;
  }
  // Builds the complete output first and then feeds it to the callback. The result counts
  // characters of the document, not bytes written, and is 0 after an error.
  LRESULT StreamOut(WPARAM Flags, LPARAM L) {
    auto* es = reinterpret_cast<EDITSTREAM*>(L);
    if (!es || !es->pfnCallback) return 0;
    es->dwError = 0;
    const int32_t a = (Flags & SFF_SELECTION) ? SelMin() : 0, b = (Flags & SFF_SELECTION) ? SelMax() : Len();
    const bool rtf = (Flags & 0x3) == SF_RTF || (Flags & 0x3) == SF_RTFNOOBJS;
    std::string data;
    const std::u16string text = FDoc.Text().substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
    if (rtf) {
      data = WriteRtf(FDoc, a, b);
    } else if (Flags & SF_UNICODE) {
      for (char16_t c : WithCrLf(text)) {
        data += static_cast<char>(c & 0xFF);
        data += static_cast<char>(c >> 8);
      }
    } else {
      data = WideToAnsi(WithCrLf(text));
    }
    size_t at = 0;
    while (at < data.size()) {
      // Pieces of at most 4096 bytes: 10000 bytes go out as 4096, 4096 and 1808 if the callback
      // takes each in full.
      const LONG chunk = static_cast<LONG>(std::min<size_t>(4096, data.size() - at));
      LONG done = 0;
      const DWORD r = es->pfnCallback(es->dwCookie, reinterpret_cast<BYTE*>(data.data() + at), chunk, &done);
      if (r) {
        es->dwError = r;
        return 0;
      }
      // A callback that takes nothing without reporting an error would keep the loop going for
      // ever, so it ends the stream as failed.
      if (done <= 0) {
        es->dwError = kStreamError;
        return 0;
      }
      // The callback may take less than it was offered; the next piece starts where it stopped.
      at += static_cast<size_t>(std::min(done, chunk));
    }
    return b - a;
  }

  // ----------------------------------------------------- whole text ex
  LRESULT SetTextEx(WPARAM W, LPARAM L) {
    // A null W means the default flags and 8-bit text. The string may be plain or RTF, which is
    // found out from its content and not from a flag.
    const auto* st = reinterpret_cast<const SETTEXTEX*>(W);
    const DWORD flags = st ? st->flags : ST_DEFAULT;
    const UINT cp = st ? st->codepage : 0;
    std::string bytes;
    std::u16string text;
    if (L) {
      if (cp == CP_UTF16) {
        text = reinterpret_cast<const char16_t*>(L);
        // An 8-bit copy for the RTF test and reader. RTF is ASCII, so other characters become '?'
        // here; plain text is taken from the wide string and keeps them.
        for (char16_t c : text) bytes += static_cast<char>(c < 0x80 ? c : '?');
      } else {
        bytes = reinterpret_cast<const char*>(L);
        text = AnsiToWide(bytes);
      }
    }
    TRichFragment frag;
    const bool rtf = LooksLikeRtf(bytes);
    if (rtf) frag = ReadRtf(bytes, FDoc.DefaultFormat());
    else text = NormalizeBreaks(text);
    if (flags & ST_SELECTION) {
      // Without ST_KEEPUNDO the replacement also empties the undo history.
      const int32_t end = Replace(SelMin(), SelMax(), rtf ? &frag : nullptr, text, flags & ST_KEEPUNDO);
      FModified = true;
      SetSel(end, end);
    } else {
      ReplaceAll(rtf ? &frag : nullptr, text, flags & ST_KEEPUNDO);
    }
    return 1;
  }
  LRESULT GetTextEx(WPARAM W, LPARAM L) {
    const auto* gt = reinterpret_cast<const GETTEXTEX*>(W);
    if (!gt || !L || gt->cb == 0) return 0;
    std::u16string s = (gt->flags & GT_SELECTION) ? FDoc.Text().substr(static_cast<size_t>(SelMin()),
                                                                       static_cast<size_t>(SelMax() - SelMin()))
                                                  : FDoc.Text();
    // Breaks stay as CR unless the caller asks for CR LF. The text is cut to the buffer
    // afterwards, so a cut can fall between the two.
    if (gt->flags & GT_USECRLF) s = WithCrLf(s);
    if (gt->codepage == CP_UTF16) {
      // cb counts bytes: 20 bytes hold 10 UTF-16 units, which are 9 characters and the terminator.
      const size_t room = gt->cb / 2;
      if (room == 0) return 0;
      const size_t n = std::min(room - 1, s.size());
      std::memcpy(reinterpret_cast<char16_t*>(L), s.data(), n * 2);
      reinterpret_cast<char16_t*>(L)[n] = 0;
      return static_cast<LRESULT>(n);
    }
    const AnsiString a = WideToAnsi(s);
    const size_t n = std::min<size_t>(gt->cb - 1, a.size());
    std::memcpy(reinterpret_cast<char*>(L), a.data(), n);
    reinterpret_cast<char*>(L)[n] = 0;
    return static_cast<LRESULT>(n);
  }
  LRESULT GetTextLengthEx(WPARAM W) {
    const auto* g = reinterpret_cast<const GETTEXTLENGTHEX*>(W);
    const DWORD flags = g ? g->flags : GTL_DEFAULT;
    // For "a\rb\rc" this gives 5, with GTL_USECRLF 7, and with GTL_NUMBYTES for UTF-16 as well 14.
    // The terminator is not counted.
    int64_t n = Len();
    if (flags & GTL_USECRLF) n += std::count(FDoc.Text().begin(), FDoc.Text().end(), u'\r');
    if ((flags & GTL_NUMBYTES) && g && g->codepage == CP_UTF16) n *= 2;
    return static_cast<LRESULT>(n);
  }

  // -------------------------------------------------------------- find
  LRESULT Find(WPARAM Flags, LPARAM L) {
    // Returns the position of the first match in the direction of the search, or -1. It does not
    // change the selection; that is left to the sender.
    const auto* ft = reinterpret_cast<const FINDTEXTA*>(L);
    if (!ft) return -1;
    // The search text gets the document's CR breaks, or a phrase running over a line end would not
    // be found.
    const std::u16string what = NormalizeBreaks(InText(reinterpret_cast<LPARAM>(ft->lpstrText)));
    if (what.empty()) return -1;
    const std::u16string& t = FDoc.Text();
    int32_t a = std::clamp<int32_t>(ft->chrg.cpMin, 0, Len());
    int32_t b = ft->chrg.cpMax < 0 ? Len() : std::clamp<int32_t>(ft->chrg.cpMax, 0, Len());
    const bool down = Flags & FR_DOWN;
    if (!down) std::swap(a, b);  // searching up runs from cpMin back to cpMax
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    auto eq = [&](char16_t x, char16_t y) {
      return (Flags & FR_MATCHCASE) ? x == y : rtl::WideCharUpper(x) == rtl::WideCharUpper(y);
    };
    auto matchAt = [&](int32_t p) {
      // The match has to lie wholly within the range. For "bc" in "abcabc" over the range 0 to 6,
      // a search down finds 1 and a search up finds 4.
      if (p < lo || p + static_cast<int32_t>(what.size()) > hi) return false;
      for (size_t k = 0; k < what.size(); ++k)
        if (!eq(t[static_cast<size_t>(p) + k], what[k])) return false;
      if (Flags & FR_WHOLEWORD) {
        const size_t e = static_cast<size_t>(p) + what.size();
        // The neighbours are looked at in the whole text, even outside the range, so a range that
        // starts inside a word does not make its rest a whole word.
        if (p > 0 && IsWordChar(t[static_cast<size_t>(p - 1)])) return false;
        if (e < t.size() && IsWordChar(t[e])) return false;
      }
      return true;
    };
    if (down) {
      for (int32_t p = lo; p <= hi - static_cast<int32_t>(what.size()); ++p)
        if (matchAt(p)) return p;
    } else {
      for (int32_t p = hi - static_cast<int32_t>(what.size()); p >= lo; --p)
        if (matchAt(p)) return p;
    }
    return -1;
  }

  // ---------------------------------------------------------- printing
  LRESULT FormatRange(WPARAM Render, LPARAM L) {
    // Lays out the text for the printer from the given position, draws what fits in the rectangle
    // if Render is set, and returns where the next page starts. The caller passes that result as
    // the next cpMin.
    const auto* fr = reinterpret_cast<const FORMATRANGE*>(L);
    if (!fr) return 0;  // nothing is kept between calls
    const int dpiX = std::max(1, GetDeviceCaps(fr->hdc, LOGPIXELSX));
    const int dpiY = std::max(1, GetDeviceCaps(fr->hdc, LOGPIXELSY));
    // A twip is 1/1440 inch: 2880 twips at 300 dots per inch are 600 pixels. The product is formed
    // in 64 bits so that large values do not overflow.
    auto px = [](int twips, int dpi) { return static_cast<int32_t>(int64_t{twips} * dpi / 1440); };
    const TRect r{px(fr->rc.Left, dpiX), px(fr->rc.Top, dpiY), px(fr->rc.Right, dpiX), px(fr->rc.Bottom, dpiY)};
    // A layout of its own, so that the printer's width and resolution do not disturb the one on
    // screen. The screen zoom is not applied.
    TRichLayout layout;
    layout.Configure(std::max<int32_t>(1, r.Width()), 1, 1, dpiY);
    layout.Update(FDoc);
    const int32_t from = std::clamp<int32_t>(fr->chrg.cpMin, 0, Len());
    const int32_t to = fr->chrg.cpMax < 0 ? Len() : std::clamp<int32_t>(fr->chrg.cpMax, from, Len());
    if (from >= to && from >= Len()) return Len();
    const int32_t first = layout.LineFromChar(from);
    int32_t last = first;
    // FitLines tells which lines fit the height; lines that begin at or after the end of the
    // wanted range are then taken off again.
    int32_t next = layout.FitLines(first, r.Height(), &last);
    while (last > first && layout.Lines()[static_cast<size_t>(last)].Start >= to) --last;
    next = std::min(next, last + 1 < static_cast<int32_t>(layout.Lines().size())
                              ? layout.Lines()[static_cast<size_t>(last + 1)].Start
                              : Len());
    if (last + 1 >= static_cast<int32_t>(layout.Lines().size())) next = Len();
    // With Render 0 the page is measured but not drawn; the returned position is the same.
    if (Render) {
      detail::TRichPaintOptions o;
      o.TextColor = 0;
      o.LinkColor = RGB(0, 0, 0xFF);
      const int saved = SaveDC(fr->hdc);
      IntersectClipRect(fr->hdc, r.Left, r.Top, r.Right, r.Bottom);
      layout.PaintLines(FDoc, fr->hdc, {r.Left, r.Top}, first, last, o);
      RestoreDC(fr->hdc, saved);
    }
    // The result does not go past the end of the wanted range.
    return std::min(next, to == Len() ? Len() : to);
  }

  // ---------------------------------------------------------- members
  HWND FWnd;
  // Decides whether text in messages is UTF-16 or 8-bit; fixed when the window is created.
  bool FUnicode;
  TRichTextDocument FDoc;
  TRichLayout FLayout;
  // The anchor is the end that stays while a selection is extended, the caret the end that moves.
  // They are equal when nothing is selected.
  int32_t FAnchor = 0, FCaret = 0;
  // The column in text pixels that vertical moves aim at; -1 makes the next such move take it from
  // the caret.
  int32_t FGoalX = -1;
  std::optional<std::pair<TRichCharFormat, bool>> FPending;  // format for text typed at an empty selection
  // The ENM_ bits set with EM_SETEVENTMASK; with the initial 0 the notifications that depend on
  // them are not sent.
  DWORD FEventMask = 0;
  DWORD FOptions = 0;
  bool FPlain = false;
  bool FSingleUndo = false;
  int32_t FUndoLimit = 100;
  std::deque<TUndoStep> FUndo;
  // True while the last edit was typing and the caret has not been moved since.
  bool FTypingRun = false;
  bool FModified = false;
  // Kept in step with ECO_READONLY in FOptions and with the window style by the messages that
  // change one of them.
  bool FReadOnly = false;
  bool FEnabled = true;
  int32_t FLimit = kDefaultLimit;
  // While true the system's window colour is used and FBk is not looked at.
  bool FSysBk = true;
  COLORREF FBk = 0xFFFFFF;
  bool FAutoUrl = false;
  // Ranges [first, second) found by DetectUrls; empty unless EM_AUTOURLDETECT turned the search
  // on.
  std::vector<std::pair<int32_t, int32_t>> FUrls;
  DWORD FLangOptions = IMF_AUTOFONT;
  DWORD FTypography = 0;
  DWORD FEditStyle = 0;
  // Numerator and denominator; 0/0 means no zoom.
  int32_t FZoomNum = 0, FZoomDen = 0;
  int FHideOverride = -1;  // EM_HIDESELECTION: -1 by style, 1 hide, 0 show
  bool FFocused = false;
  bool FRedraw = true;
  // 1 turns wrapping off, 0 leaves the choice to the style; no other value is stored.
  int32_t FTargetWidth = 0;
  int32_t FScrollX = 0, FScrollY = 0;
  bool FWantV = false, FWantH = false;
  bool FUpdatingBars = false;
  int FDragMode = 0;  // 1 characters, 2 words, 3 lines
  // The range selected when a word or line drag began. It stays selected while the pointer moves
  // to either side.
  int32_t FDragA = 0, FDragB = 0;
  uint32_t FTextVersion = 0;
  bool FTextChanged = false;
  bool FInAfter = false;
  int32_t FNotifiedAnchor = 0, FNotifiedCaret = 0;
  // No layout has this height, so the first one counts as changed and is reported.
  int32_t FLastHeight = -1;
  // Returned by WM_GETFONT and not owned: its properties were copied into the default format, and
  // the handle is not deleted here.
  HFONT FFont = 0;
  uintptr_t FOleCallback = 0;
};

void TRichEdit::AfterMessage() { NotifyChanges(); }

// Maps each message to the methods above and returns what the sender expects. Unknown messages go
// to the default procedure in the window's own form.
LRESULT TRichEdit::Handle(UINT Msg, WPARAM W, LPARAM L) {
  switch (Msg) {
    case WM_PAINT: {
      // A DC in wParam means the sender wants the whole client area drawn there, so there is no
      // BeginPaint and no update region.
      if (W) {
        TRect c = Client();
        Paint(static_cast<HDC>(W), c);
        return 0;
      }
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(FWnd, &ps);
      Paint(dc, ps.rcPaint);
      EndPaint(FWnd, &ps);
      return 0;
    }
    case WM_PRINTCLIENT: {
      TRect c = Client();
      if (W) Paint(static_cast<HDC>(W), c);
      return 0;
    }
    // Claims the erasing as done; Paint fills the background just before drawing, which avoids
    // flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SIZE:
      // A size change caused by a bar appearing is left to the rounds already running in
      // UpdateScrollBars.
      if (!FUpdatingBars) UpdateScrollBars();
      Invalidate();
      return 0;
    case WM_SETFOCUS:
      FFocused = true;
      Invalidate();
      // Sent at once and without an event mask bit, unlike the change notifications that wait for
      // the end of the message.
      Command(EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      FFocused = false;
      Invalidate();
      Command(EN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
      FEnabled = W != 0;
      Invalidate();
      return 0;
    case WM_SETREDRAW:
      FRedraw = W != 0;
      // Repaints all, because the changes made while drawing was off were not marked.
      if (FRedraw) InvalidateRect(FWnd, nullptr, TRUE);
      return 0;
    case WM_GETDLGCODE: {
      LRESULT r = DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
      // A multi-line control claims Enter and Tab too, which a dialog would otherwise use itself.
      if (Style() & ES_MULTILINE) r |= DLGC_WANTALLKEYS;
      return r;
    }
    case WM_SETTEXT: {
      // RTF is ASCII in either form.
      const std::u16string text = InText(L);
      const std::string bytes = FUnicode ? WideToAnsi(text) : std::string(L ? reinterpret_cast<const char*>(L) : "");
      if (!PlainText() && LooksLikeRtf(bytes)) {
        const TRichFragment f = ReadRtf(bytes, FDoc.DefaultFormat());
        ReplaceAll(&f, {}, false);
      } else {
        ReplaceAll(nullptr, NormalizeBreaks(text), false);
      }
      // The default handling gets the text as well, so the text the system keeps for the window is
      // set along with the document.
      Default(Msg, W, L);
      return 1;
    }
    // The text with CR LF breaks (EM_GETTEXTEX gives it as kept, with CR).
    case WM_GETTEXT:
      if (!L || W == 0) return 0;
      // W is the buffer size in characters, with the terminator included.
      return OutText(L, WithCrLf(FDoc.Text()), W);
    case WM_GETTEXTLENGTH: {
      // Measured on the same expanded text that WM_GETTEXT gives, so a buffer of this length plus
      // one holds it.
      const std::u16string text = WithCrLf(FDoc.Text());
      return static_cast<LRESULT>(FUnicode ? text.size() : WideToAnsi(text).size());
    }
    case WM_SETFONT: {
      LOGFONT lf{};
      // A null or invalid font leaves everything as it was. A valid one changes the default
      // format; a nonzero L asks for an immediate repaint.
      if (W && GetObject(static_cast<HGDIOBJ>(W), sizeof lf, &lf)) {
        FFont = static_cast<HFONT>(W);
        FDoc.SetDefaultFormat(FromLogFont(lf, FDoc.DefaultFormat()));
        FLayout.InvalidateAll();
        if (L) Invalidate();
      }
      return 0;
    }
    case WM_GETFONT: return static_cast<LRESULT>(FFont);
    case WM_KEYDOWN: KeyDown(static_cast<WORD>(W)); return 0;
    case WM_CHAR: Char(W); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (LinkNotify(Msg, W, L)) return 0;
      MouseDown(SmallPointToPoint(L), W & MK_SHIFT, Msg == WM_LBUTTONDBLCLK ? 2 : 1);
      return 0;
    }
    case WM_MOUSEMOVE:
      // During a drag the link test is skipped, so selecting across a link goes on.
      if (!FDragMode && LinkNotify(Msg, W, L)) return 0;
      MouseMove(SmallPointToPoint(L));
      return 0;
    case WM_LBUTTONUP:
      // Before the link notification, so the drag and the capture have ended whatever the parent
      // does on the click.
      MouseUp();
      LinkNotify(Msg, W, L);
      return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      LinkNotify(Msg, W, L);
      return 0;
    case WM_CAPTURECHANGED:
      FDragMode = 0;
      return 0;
    case WM_MOUSEWHEEL: {
      // The high word is signed. One notch forward is 120, which gives -120 * 3 / 120 = -3, three
      // lines up.
      const int delta = static_cast<int16_t>(HIWORD(W));
      ScrollLines(-delta * 3 / WHEEL_DELTA);
      return 1;
    }
    case WM_VSCROLL:
    case WM_HSCROLL: {
      const WORD code = LOWORD(W);
      const bool vertical = Msg == WM_VSCROLL;
      int32_t pos = HIWORD(W);
      // The word carries 16 bits: while the thumb moves, the bar gives the
      // full position; when it is let go, the last move has put us there.
      if (code == kSbThumbTrack) pos = TrackPos(vertical);
      else if (code == kSbThumbPosition && (vertical ? MaxScrollY() : MaxScrollX()) > 0xFFFF)
        pos = vertical ? FScrollY : FScrollX;
      Scroll(vertical, code, pos);
      return 0;
    }
    case WM_CUT:
      // Asks about protected text before copying, so a refused cut leaves the clipboard alone. The
      // true passed to DeleteRange says that the question has been answered.
      if (!FReadOnly && SelMin() != SelMax() && MayChange(SelMin(), SelMax(), Msg, W, L)) {
        Copy();
        DeleteRange(SelMin(), SelMax(), Msg, W, L, true);
      }
      return 0;
    case WM_COPY: Copy(); return 0;
    case WM_PASTE: Paste(); return 0;
    case WM_CLEAR: DeleteRange(SelMin(), SelMax(), Msg, W, L); return 0;
    case WM_UNDO:
    case EM_UNDO: return DoUndo() ? 1 : 0;
    case EM_CANUNDO: return !FUndo.empty() && !FReadOnly;
    case EM_EMPTYUNDOBUFFER: FUndo.clear(); return 0;
    case EM_SETUNDOLIMIT:
      // Capped at 1048576 so that the value fits. A lower limit takes effect at once by dropping
      // the oldest steps, and 0 turns undo off.
      FUndoLimit = static_cast<int32_t>(std::min<WPARAM>(W, 1u << 20));
      while (static_cast<int32_t>(FUndo.size()) > FUndoLimit) FUndo.pop_front();
      return FUndoLimit;
    case EM_CANPASTE: return IsClipboardFormatAvailable(CF_TEXT) || IsClipboardFormatAvailable(RtfFormat());

    case EM_GETSEL: {
      if (W) *reinterpret_cast<DWORD*>(W) = static_cast<DWORD>(SelMin());
      if (L) *reinterpret_cast<DWORD*>(L) = static_cast<DWORD>(SelMax());
      // The result has 16 bits for each end, so larger positions are given as 65535; the two
      // pointers receive them in full.
      return static_cast<LRESULT>(static_cast<uint32_t>(MAKELPARAM(std::min(SelMin(), 0xFFFF), std::min(SelMax(), 0xFFFF))));
    }
    case EM_SETSEL: {
      const auto s = static_cast<int32_t>(static_cast<intptr_t>(W)), e = static_cast<int32_t>(L);
      // A negative start removes the selection at the caret. Otherwise a negative end means the
      // end of the text, so 0 and -1 select everything. The view does not move.
      if (s < 0) SetSel(FCaret, FCaret, false);
      else SetSel(s, e < 0 ? Len() : e, false);
      return 0;
    }
    case EM_EXGETSEL:
      if (L) *reinterpret_cast<CHARRANGE*>(L) = {SelMin(), SelMax()};
      return 0;
    case EM_EXSETSEL: {
      if (!L) return SelMax();
      const CHARRANGE r = *reinterpret_cast<const CHARRANGE*>(L);
      if (r.cpMin < 0) SetSel(FCaret, FCaret, false);
      else if (r.cpMin == 0 && r.cpMax == -1) SetSel(0, Len(), false);
      else SetSel(r.cpMin, r.cpMax < 0 ? Len() : r.cpMax, false);
      return SelMax();
    }
    case EM_REPLACESEL: {
      const std::u16string text = NormalizeBreaks(InText(L));
      if (!MayChange(SelMin(), SelMax(), Msg, W, L)) return 0;
      // W says whether the edit can be undone; 0 also clears the earlier steps. Neither the length
      // limit nor read-only applies, as the program is the one changing the text.
      const int32_t end = Replace(SelMin(), SelMax(), nullptr, text, W != 0);
      FModified = true;
      FAnchor = FCaret = end;
      ScrollCaret();
      return 0;
    }
    case EM_GETSELTEXT: {
      const std::u16string s = FDoc.Text().substr(static_cast<size_t>(SelMin()), static_cast<size_t>(SelMax() - SelMin()));
      // The message carries no buffer size, so the sender must provide room for the selection and
      // a terminator.
      return OutText(L, s, s.size() + 1);
    }
    case EM_GETTEXTRANGE: {
      auto* tr = reinterpret_cast<TEXTRANGEA*>(L);
      if (!tr || !tr->lpstrText) return 0;
      const int32_t a = std::clamp<int32_t>(tr->chrg.cpMin, 0, Len());
      const int32_t b = tr->chrg.cpMax < 0 ? Len() : std::clamp<int32_t>(tr->chrg.cpMax, a, Len());
      const std::u16string s = FDoc.Text().substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
      return OutText(reinterpret_cast<LPARAM>(tr->lpstrText), s, s.size() + 1);
    }
    case EM_SELECTIONTYPE: return SelectionType();
    case EM_HIDESELECTION:
      FHideOverride = W ? 1 : 0;
      Invalidate();
      return 0;
    case EM_GETLINECOUNT: return LineCount();
    case EM_LINEINDEX: {
      const auto line = static_cast<int32_t>(static_cast<intptr_t>(W));
      // A negative number asks for the line with the caret; a line past the last one gives -1.
      if (line < 0) return LineAt(LineOf(FCaret)).Start;
      EnsureLayout();
      if (line >= static_cast<int32_t>(FLayout.Lines().size())) return -1;
      return FLayout.Lines()[static_cast<size_t>(line)].Start;
    }
    case EM_LINELENGTH: {
      const auto pos = static_cast<int32_t>(static_cast<intptr_t>(W));
      if (pos < 0) {
        const TRichLine& a = LineAt(LineOf(SelMin()));
        const TRichLine& b = LineAt(LineOf(SelMax()));
        // For -1 the answer is the number of unselected characters on the lines the selection
        // touches. With lines at 0 and 10, the second 8 long, and a selection from 3 to 12 it is 3
        // + (10 + 8 - 12) = 9.
        return (SelMin() - a.Start) + (b.Start + b.Length - SelMax());
      }
      if (pos > Len()) return 0;
      // W is a character position, not a line number, and the length is that of the displayed line
      // without its break.
      return LineAt(LineOf(pos)).Length;
    }
    case EM_LINEFROMCHAR: {
      const auto pos = static_cast<int32_t>(static_cast<intptr_t>(W));
      return LineOf(pos < 0 ? SelMin() : pos);
    }
    case EM_EXLINEFROMCHAR: return LineOf(static_cast<int32_t>(L));
    case EM_GETLINE: {
      if (!L) return 0;
      const auto line = static_cast<int32_t>(W);
      EnsureLayout();
      if (line < 0 || line >= static_cast<int32_t>(FLayout.Lines().size())) return 0;
      const TRichLine& l = FLayout.Lines()[static_cast<size_t>(line)];
      // The first word of the buffer holds its size in characters.
      const size_t capacity = *reinterpret_cast<const WORD*>(L);
      int32_t n = l.Length;
      // The CR is added where the line ends its paragraph; a line that ends by wrapping has none.
      if (l.Start + n < Len() && FDoc.ParaEnd(l.Para) == l.Start + n) ++n;  // with its CR
      const std::u16string s = FDoc.Text().substr(static_cast<size_t>(l.Start), static_cast<size_t>(n));
      // No terminator is written, so the sender goes by the returned count.
      return OutText(L, s, capacity, false);
    }
    case EM_GETFIRSTVISIBLELINE: {
      EnsureLayout();
      return LineOf(FLayout.CharFromPos({0, FScrollY}));
    }
    case EM_POSFROMCHAR: {
      EnsureLayout();
      const TPoint p = FLayout.PosFromChar(static_cast<int32_t>(L));
      const TRect area = TextArea();
      // Text coordinates become window coordinates: the area's corner is added and the scroll
      // offset taken off. PosAt does the reverse.
      if (W) *reinterpret_cast<TPoint*>(W) = {area.Left + p.X - FScrollX, area.Top + p.Y - FScrollY};
      return 0;
    }
    case EM_CHARFROMPOS: return L ? PosAt(*reinterpret_cast<const TPoint*>(L)) : 0;
    case EM_LINESCROLL:
      ScrollLines(static_cast<int32_t>(L));
      // Columns are counted as 8 pixels each, as the characters have no common width.
      if (W) ScrollTo(FScrollX + static_cast<int32_t>(static_cast<intptr_t>(W)) * 8, FScrollY);
      return 1;
    case EM_SCROLL: {
      // Calls Handle directly, so Depth does not change and no notification goes out in between.
      // The lines actually scrolled are returned in the low word, with 1 in the high word.
      const int32_t before = static_cast<int32_t>(Handle(EM_GETFIRSTVISIBLELINE, 0, 0));
      Scroll(true, static_cast<WORD>(W), 0);
      const int32_t after = static_cast<int32_t>(Handle(EM_GETFIRSTVISIBLELINE, 0, 0));
      return MAKELPARAM(after - before, 1) & 0xFFFFFFFF;
    }
    case EM_SCROLLCARET: ScrollCaret(); return 0;
    case EM_GETRECT:
      if (L) *reinterpret_cast<TRect*>(L) = TextArea();
      return 0;
    case EM_GETMODIFY: return FModified;
    case EM_SETMODIFY: FModified = W != 0; return 0;
    case EM_SETREADONLY: {
      FReadOnly = W != 0;
      const DWORD style = Style();
      // The style, FOptions and FReadOnly hold the same fact, so they are changed together.
      SetWindowLong(FWnd, GWL_STYLE, static_cast<LONG_PTR>(FReadOnly ? (style | ES_READONLY) : (style & ~ES_READONLY)));
      FOptions = FReadOnly ? (FOptions | ECO_READONLY) : (FOptions & ~ECO_READONLY);
      Invalidate();
      return 1;
    }
    case EM_LIMITTEXT:
    case EM_EXLIMITTEXT: {
      const auto v = static_cast<int64_t>(Msg == EM_LIMITTEXT ? static_cast<int64_t>(W) : static_cast<int64_t>(L));
      // Zero or less sets 65536. Text that is already longer stays; the limit matters for what is
      // typed or pasted next.
      FLimit = v <= 0 ? 65536 : static_cast<int32_t>(std::min<int64_t>(v, 0x7FFFFFFE));
      return 0;
    }
    case EM_GETLIMITTEXT: return FLimit;
    case EM_GETCHARFORMAT: return GetCharFormat(W, L);
    case EM_SETCHARFORMAT: return SetCharFormat(W, L);
    case EM_GETPARAFORMAT: return GetParaFormat(L);
    case EM_SETPARAFORMAT: return SetParaFormat(L);
    case EM_STREAMIN: return StreamIn(W, L);
    case EM_STREAMOUT: return StreamOut(W, L);
    case EM_SETTEXTEX: return SetTextEx(W, L);
    case EM_GETTEXTEX: return GetTextEx(W, L);
    case EM_GETTEXTLENGTHEX: return GetTextLengthEx(W);
    case EM_FINDTEXT: return Find(W, L);
    case EM_FORMATRANGE: return FormatRange(W, L);
    case EM_GETEVENTMASK: return static_cast<LRESULT>(FEventMask);
    case EM_SETEVENTMASK: {
      const DWORD old = FEventMask;
      FEventMask = static_cast<DWORD>(L);
      return static_cast<LRESULT>(old);
    }
    case EM_SETBKGNDCOLOR: {
      const COLORREF old = FSysBk ? GetSysColor(COLOR_WINDOW) : FBk;
      // A nonzero W goes back to the system colour. The colour in L is stored in either case, and
      // the previous one in effect is returned.
      FSysBk = W != 0;
      FBk = static_cast<COLORREF>(L) & 0xFFFFFF;
      Invalidate();
      return static_cast<LRESULT>(old);
    }
    case EM_GETOPTIONS: return static_cast<LRESULT>(FOptions);
    case EM_SETOPTIONS: {
      const auto v = static_cast<DWORD>(L);
      switch (W) {
        case ECOOP_SET: FOptions = v; break;
        case ECOOP_OR: FOptions |= v; break;
        case ECOOP_AND: FOptions &= v; break;
        case ECOOP_XOR: FOptions ^= v; break;
        default: break;
      }
      // The new options are carried over to the read-only flag and to the style, because TextArea
      // and PaintOptions read the style and not FOptions.
      FReadOnly = FOptions & ECO_READONLY;
      DWORD style = Style() & ~(ES_READONLY | ES_NOHIDESEL | ES_SELECTIONBAR);
      style |= FOptions & (ECO_READONLY | ECO_NOHIDESEL | ECO_SELECTIONBAR);
      SetWindowLong(FWnd, GWL_STYLE, static_cast<LONG_PTR>(style));
      // The selection bar changes the text width, so the lines have to be wrapped anew.
      FLayout.InvalidateAll();
      Invalidate();
      return static_cast<LRESULT>(FOptions);
    }
    case EM_SETTEXTMODE: {
      if (Len() > 0) return 1;  // only an empty control changes its mode
      if (W & TM_PLAINTEXT) FPlain = true;
      if (W & TM_RICHTEXT) FPlain = false;
      if (W & TM_SINGLELEVELUNDO) FSingleUndo = true;
      if (W & TM_MULTILEVELUNDO) FSingleUndo = false;
      // Steps recorded in the old mode are dropped.
      FUndo.clear();
      if (FPlain) FDoc.Flatten();
      return 0;
    }
    case EM_GETTEXTMODE:
      return static_cast<LRESULT>((FPlain ? TM_PLAINTEXT : TM_RICHTEXT) |
                                  (FSingleUndo ? TM_SINGLELEVELUNDO : TM_MULTILEVELUNDO));
    case EM_AUTOURLDETECT:
      FAutoUrl = W != 0;
      FUrls.clear();
      if (FAutoUrl) DetectUrls();
      Invalidate();
      return 0;
    case EM_GETAUTOURLDETECT: return FAutoUrl;
    case EM_SETLANGOPTIONS: FLangOptions = static_cast<DWORD>(L); return 1;
    case EM_GETLANGOPTIONS: return static_cast<LRESULT>(FLangOptions);
    case EM_SETTYPOGRAPHYOPTIONS:
      // L selects the bits to change and W gives their values: with 0101 stored, W 0010 and L 0011
      // the result is 0110.
      FTypography = (FTypography & ~static_cast<DWORD>(L)) | (static_cast<DWORD>(W) & static_cast<DWORD>(L));
      return 1;
    case EM_GETTYPOGRAPHYOPTIONS: return static_cast<LRESULT>(FTypography);
    case EM_SETEDITSTYLE:
      FEditStyle = (FEditStyle & ~static_cast<DWORD>(L)) | (static_cast<DWORD>(W) & static_cast<DWORD>(L));
      return static_cast<LRESULT>(FEditStyle);
    case EM_GETEDITSTYLE: return static_cast<LRESULT>(FEditStyle);
    case EM_GETZOOM:
      if (W) *reinterpret_cast<int*>(W) = FZoomNum;
      if (L) *reinterpret_cast<int*>(L) = FZoomDen;
      return 1;
    case EM_SETZOOM: {
      const auto num = static_cast<int32_t>(W), den = static_cast<int32_t>(L);
      if (num == 0 && den == 0) {
        FZoomNum = FZoomDen = 0;
      } else {
        // The ratio must lie strictly between 1/64 and 64, so 200/100 is accepted and 64/1
        // refused; a refused value leaves the zoom as it was. 0/0 turns the zoom off and is
        // handled above.
        if (num <= 0 || den <= 0 || num * 64 <= den || num >= den * 64) return 0;
        FZoomNum = num;
        FZoomDen = den;
      }
      EnsureLayout();
      ScrollCaret();
      Invalidate();
      return 1;
    }
    case EM_SETOLECALLBACK: FOleCallback = static_cast<uintptr_t>(L); return 1;
    case EM_GETOLEINTERFACE:
      // No OLE interface is offered; the pointer is cleared so that the sender does not use an old
      // value.
      if (L) *reinterpret_cast<void**>(L) = nullptr;
      return 0;
    case EM_REQUESTRESIZE: RequestResize(); return 0;
    case EM_SETTARGETDEVICE:
      // Only a line width of 1 has a meaning here; other widths leave wrapping to the window's
      // size.
      FTargetWidth = static_cast<int32_t>(L) == 1 ? 1 : 0;
      EnsureLayout();
      Invalidate();
      return 1;
    case WM_DESTROY: {
      // What this window put on the clipboard stays unless its owner says not.
      if (GetClipboardOwner() == FWnd) {
        ENSAVECLIPBOARD sc{};
        sc.cObjectCount = 0;
        sc.cch = static_cast<LONG>(GetClipboardText().size());
        // A nonzero answer from the parent means that the copied data should go, so the clipboard
        // is emptied before the window disappears.
        if (Notify(sc.nmhdr, EN_SAVECLIPBOARD) && OpenClipboard(FWnd)) {
          EmptyClipboard();
          CloseClipboard();
        }
      }
      return Default(Msg, W, L);
    }
    default: return Default(Msg, W, L);
  }
}

// Finds the window's object, runs the message and sends the waiting notifications at the end of
// the outermost one. The object is looked up by handle, so nothing has to be stored in the window
// itself.
LRESULT RichEditProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L, bool Unicode) {
  auto& windows = Windows();
  auto it = windows.find(Wnd);
  if (it == windows.end()) {
    // Windows sends some messages before WM_NCCREATE; those get the default handling and create no
    // object, and neither do messages after WM_NCDESTROY.
    if (Msg != WM_NCCREATE && Msg != WM_CREATE) return Unicode ? DefWindowProcW(Wnd, Msg, W, L) : DefWindowProc(Wnd, Msg, W, L);
    it = windows.emplace(Wnd, std::make_unique<TRichEdit>(Wnd, Unicode)).first;
  }
  if (Msg == WM_NCDESTROY) {
    // The object is removed after the default handling, because Default is one of its own methods.
    const LRESULT r = it->second->Default(Msg, W, L);
    windows.erase(Wnd);
    return r;
  }
  TRichEdit& e = *it->second;
  ++e.Depth;
  LRESULT r;
  try {
    r = e.Handle(Msg, W, L);
  } catch (...) {
    --e.Depth;
    throw;
  }
  // Notifications may destroy the window: find it again.
  auto again = windows.find(Wnd);
  // With the entry gone there is no object to report for, so the result is returned without
  // touching the old reference.
  if (again == windows.end()) return r;
  TRichEdit& e2 = *again->second;
  // An inner message, sent while an outer one is handled, lowers the count but leaves the
  // reporting to the outer one.
  if (--e2.Depth == 0) e2.AfterMessage();
  return r;
}

// The window class takes a plain function pointer without room for the extra argument, so there is
// one procedure for each kind of text.
LRESULT RichEditProcA(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) { return RichEditProc(Wnd, Msg, W, L, false); }
LRESULT RichEditProcW(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) { return RichEditProc(Wnd, Msg, W, L, true); }

}  // namespace

void RegisterRichEditClasses() {
  // Later calls do nothing, so callers need not know whether the classes exist already.
  static bool done = false;
  if (done) return;
  done = true;
  for (const char* name : {kRichEditClassA, kRichEditClass1}) {
    WNDCLASS wc{};
    // Without this class style the system sends no WM_LBUTTONDBLCLK, and a double click would not
    // select a word.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &RichEditProcA;
    wc.lpszClassName = name;
    RegisterClass(&wc);
  }
  // The wide class makes Unicode windows: ANSI senders' text is converted
  // for them.
  WNDCLASSW wc{};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &RichEditProcW;
  wc.lpszClassName = u"RichEdit20W";
  RegisterClassW(&wc);
}

// True from the window's first create message until WM_NCDESTROY, the time its object is in the
// map.
bool IsRichEditWindow(HWND Wnd) { return Windows().count(Wnd) != 0; }

// False also for a handle that is not a rich edit at all.
bool IsRichEditUnicode(HWND Wnd) {
  auto it = Windows().find(Wnd);
  return it != Windows().end() && it->second->Unicode();
}

// 0 stands both for a window that is not a rich edit and for one whose text has not changed since
// it was created.
uint32_t RichEditTextVersion(HWND Wnd) {
  auto it = Windows().find(Wnd);
  return it == Windows().end() ? 0 : it->second->TextVersion();
}

}  // namespace ui
