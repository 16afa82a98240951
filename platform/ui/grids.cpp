/*
 * Draws a grid of cells, moves a current cell and a selection through it, and edits cells in a
 * text field placed over the current one. Layout comes from CalcDrawInfo, which turns counts,
 * sizes and the first scrolled cell into pixel boundaries that painting, hit testing and scrolling
 * share. Movement ends in MoveCurrent or MoveAnchor, and scrolling in MoveTopLeft. UpdateEdit
 * decides whether the editor shows and loads it, while UpdateText writes changes back to the cell
 * it was loaded from. The string grid keeps its storage in step through SizeChanged, ColumnMoved
 * and RowMoved.
 */
#include "platform/ui/grids.h"

#include <algorithm>

#include "platform/classes/class_registry.h"
#include "platform/rtl/format.h"
#include "platform/ui/control_parts.h"
#include "platform/ui/forms.h"
#include "platform/ui/list_boxes.h"

namespace {

const char* const SIndexOutOfRange = "Grid index out of range";
const char* const SFixedColTooBig = "Fixed column count must be less than column count";
const char* const SFixedRowTooBig = "Fixed row count must be less than row count";

// Distance from a border within which the mouse sizes a column or row.
constexpr Integer SizingTolerance = 2;

// Grid rectangles include their right column and bottom row, unlike pixel rectangles, so a single
// cell has Left equal to Right.
bool PointInGridRect(Integer Col, Integer Row, const TGridRect& R) {
  return Col >= R.Left && Col <= R.Right && Row >= R.Top && Row <= R.Bottom;
}

// Yields half-open ranges of offsets without the line ending: "ab\r\nc" gives (0,2) and (4,5).
// There is at least one range, (0,0) for empty text, and text that ends in a newline gets an empty
// last line. Callers index the result without checking for empty.
void SplitLines(const AnsiString& Text, std::vector<std::pair<Integer, Integer>>& Lines) {
  Lines.clear();
  Integer start = 0;
  const auto n = static_cast<Integer>(Text.size());
  for (Integer i = 0; i < n; ++i) {
    if (Text[static_cast<std::size_t>(i)] == '\n') {
      Integer end = i;
      if (end > start && Text[static_cast<std::size_t>(end - 1)] == '\r') --end;
      Lines.emplace_back(start, end);
      start = i + 1;
    }
  }
  Lines.emplace_back(start, n);
}

}  // namespace

// ================================================================ TEditCore

namespace ui {

// The selection is kept as FSelStart and FSelLength, with FAnchor for the end that stays put while
// the other moves. FAnchor equals either the start or the end of the selection; Caret depends on
// that.
TEditCore::TEditCore(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle = TControlStyle{csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  FWidth = 121;
  FHeight = 21;
  FTabStop = true;
  FParentColor = false;
  FColor = clWindow;
}

void TEditCore::DescribeClass(TClassBuilder<TEditCore>& c) {
  c.Property("MaxLength", &TEditCore::GetMaxLength, &TEditCore::SetMaxLength).Default(0);
  c.Property("ReadOnly", &TEditCore::GetReadOnly, &TEditCore::SetReadOnly).Default(false);
  c.Property("BorderStyle", &TEditCore::GetBorderStyle, &TEditCore::SetBorderStyle).Default(bsSingle);
  c.Property("OnChange", &TEditCore::OnChange);
  c.Message(WM_GETDLGCODE, &TEditCore::WMGetDlgCode);
  c.Message(WM_SETFOCUS, &TEditCore::WMSetFocus);
  c.Message(WM_KILLFOCUS, &TEditCore::WMKillFocus);
  c.Message(CM_TEXTCHANGED, &TEditCore::CMTextChanged);
}

void TEditCore::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  if (FBorderStyle == bsSingle) {
    if (FCtl3D) Params.ExStyle |= WS_EX_CLIENTEDGE;
    else Params.Style |= WS_BORDER;
  }
}

void TEditCore::SetBorderStyle(TBorderStyle Value) {
  if (FBorderStyle == Value) return;
  FBorderStyle = Value;
  // The border is a window style set in CreateParams, so the window has to be made again for it to
  // change.
  RecreateWnd();
}

// The caret is the end opposite the anchor. With start 2 and length 3 it is 5 when the anchor is
// 2, and 2 when the anchor is 5.
Integer TEditCore::Caret() const { return FAnchor == FSelStart ? FSelStart + FSelLength : FSelStart; }

// Replaces the whole text, puts the caret at its end and announces the change. It leaves FModified
// alone, so a caller that wants the grid to store the text has to set that first, as
// ApplyListValue does.
void TEditCore::SetEditText(const AnsiString& Value) {
  if (Value == GetText()) return;
  SetText(Value);
  FSelStart = FAnchor = static_cast<Integer>(Value.size());
  FSelLength = 0;
  Invalidate();
  Change();
}

void TEditCore::SetSelStart(Integer Value) {
  const auto n = static_cast<Integer>(GetText().size());
  Value = std::clamp<Integer>(Value, 0, n);
  FSelStart = FAnchor = Value;
  FSelLength = 0;
  Invalidate();
}

void TEditCore::SetSelLength(Integer Value) {
  const auto n = static_cast<Integer>(GetText().size());
  // A negative length selects backwards: from start 5, a value of -2 gives end 3, so the selection
  // becomes start 3, length 2, with the anchor at 5 and the caret at 3.
  Integer end = std::clamp<Integer>(FSelStart + Value, 0, n);
  FAnchor = FSelStart;
  if (end < FSelStart) {
    FAnchor = FSelStart;
    FSelLength = FSelStart - end;
    FSelStart = end;
  } else {
    FSelLength = end - FSelStart;
  }
  Invalidate();
}

AnsiString TEditCore::GetSelText() const {
  return GetText().substr(static_cast<std::size_t>(FSelStart), static_cast<std::size_t>(FSelLength));
}

void TEditCore::SelectAll() {
  FSelStart = FAnchor = 0;
  FSelLength = static_cast<Integer>(GetText().size());
  Invalidate();
}

// Edits by key end here. The caret lands behind the inserted text and the selection is emptied.
void TEditCore::ReplaceText(const AnsiString& Text, Integer Start, Integer Length, const AnsiString& With) {
  // Works on a copy because callers pass the control's current text, which SetText is about to
  // replace.
  AnsiString t = Text;
  t.replace(static_cast<std::size_t>(Start), static_cast<std::size_t>(Length), With);
  SetText(t);
  FSelStart = FAnchor = Start + static_cast<Integer>(With.size());
  FSelLength = 0;
  // Must be set before Change: the cell editor answers Change by calling the grid's UpdateText,
  // which stores nothing unless the editor is marked modified.
  FModified = true;
  Invalidate();
  Change();
}

void TEditCore::SetSelText(const AnsiString& Value) {
  AnsiString with = Value;
  const auto len = static_cast<Integer>(GetText().size());
  if (FMaxLength > 0 && len - FSelLength + static_cast<Integer>(with.size()) > FMaxLength) {
    // The selected characters are about to go and so do not count. With a limit of 10, a length of
    // 9 and 3 selected, the room is 4 and longer input is cut to that.
    Integer room = FMaxLength - (len - FSelLength);
    if (room <= 0) {
      MessageBeep(0);
      return;
    }
    with.resize(static_cast<std::size_t>(room));
  }
  ReplaceText(GetText(), FSelStart, FSelLength, with);
}

void TEditCore::Change() {
  if (OnChange) OnChange(this);
}

// Without Extend the selection collapses to Pos. Pos may lie outside the text, so key handling can
// pass caret - 1 or caret + 1 unchecked. The caret is painted by Paint, hence the repaint on each
// move.
void TEditCore::MoveCaret(Integer Pos, bool Extend) {
  const auto n = static_cast<Integer>(GetText().size());
  Pos = std::clamp<Integer>(Pos, 0, n);
  if (!Extend) {
    FAnchor = FSelStart = Pos;
    FSelLength = 0;
  } else {
    // The anchor stays; the caret end is Pos (see Caret()).
    FSelStart = std::min(FAnchor, Pos);
    FSelLength = std::abs(Pos - FAnchor);
  }
  Invalidate();
}

void TEditCore::KeyDown(Word& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  // A handler run by the inherited method may have consumed the key by zeroing it.
  if (Key == 0) return;
  const AnsiString& text = GetText();
  const Integer caret = Caret();
  const bool extend = Shift.Contains(ssShift);
  std::vector<std::pair<Integer, Integer>> lines;
  TCanvas* c = GetCanvas();
  // DrawnLines measures with the canvas's font, so it has to be the control's font before the
  // call, or the line breaks would differ from the painted ones.
  c->GetFont()->Assign(GetFont());
  DrawnLines(c, lines);
  // Finds the drawn line with the caret. At a wrap, where one line ends and the next starts at the
  // same offset, the caret counts as being on the next: with (0,5) and (5,9), offset 5 is on the
  // second.
  std::size_t line = 0;
  while (line + 1 < lines.size() && caret >= lines[line + 1].first) ++line;
  switch (Key) {
    case VK_LEFT: {
      Integer p = caret - 1;
      // A "\r\n" pair counts as one step. In "a\r\nb" the caret at 3 finds the newline at 2 and
      // goes to 1, never between the two.
      if (p > 0 && text[static_cast<std::size_t>(p)] == '\n' && text[static_cast<std::size_t>(p - 1)] == '\r') --p;
      // Without Shift, a selection collapses to its left edge instead of moving by a character.
      MoveCaret(extend || FSelLength == 0 ? p : FSelStart, extend);
      break;
    }
    case VK_RIGHT: {
      Integer p = caret + 1;
      // The forward case of the same pair: from 1 in "a\r\nb" the caret goes to 3.
      if (caret < static_cast<Integer>(text.size()) && text[static_cast<std::size_t>(caret)] == '\r') ++p;
      MoveCaret(extend || FSelLength == 0 ? p : FSelStart + FSelLength, extend);
      break;
    }
    case VK_HOME: MoveCaret(Shift.Contains(ssCtrl) ? 0 : lines[line].first, extend); break;
    case VK_END:
      MoveCaret(Shift.Contains(ssCtrl) ? static_cast<Integer>(text.size()) : lines[line].second, extend);
      break;
    case VK_UP:
    case VK_DOWN: {
      if (!MultiLine) break;
      std::size_t target = line;
      if (Key == VK_UP && line > 0) --target;
      if (Key == VK_DOWN && line + 1 < lines.size()) ++target;
      // Up and down keep the character column, not the pixel position, and stop at the end of a
      // shorter line.
      Integer column = caret - lines[line].first;
      MoveCaret(std::min(lines[target].first + column, lines[target].second), extend);
      break;
    }
    case VK_DELETE: {
      if (!EditCanModify()) break;
      if (FSelLength > 0) {
        ReplaceText(text, FSelStart, FSelLength, "");
      } else if (caret < static_cast<Integer>(text.size())) {
        // Deletes both characters of a line ending, so that no lone newline is left behind.
        Integer n = (text[static_cast<std::size_t>(caret)] == '\r' && caret + 1 < static_cast<Integer>(text.size())) ? 2 : 1;
        ReplaceText(text, caret, n, "");
      }
      break;
    }
    default: return;
  }
}

void TEditCore::KeyPress(char& Key) {
  TCustomControl::KeyPress(Key);
  if (Key == 0) return;
  // Unsigned, so that characters above 127 are not negative and do not fall under the
  // control-character test below.
  const auto ch = static_cast<uint8_t>(Key);
  if (Key == '\b') {
    // Consumed before the permission check, so a backspace in a read-only field is swallowed
    // rather than passed on.
    Key = 0;
    if (!EditCanModify()) return;
    const AnsiString& text = GetText();
    if (FSelLength > 0) {
      ReplaceText(text, FSelStart, FSelLength, "");
    } else if (FSelStart > 0) {
      Integer n = (FSelStart > 1 && text[static_cast<std::size_t>(FSelStart - 1)] == '\n' &&
                   text[static_cast<std::size_t>(FSelStart - 2)] == '\r')
                      ? 2
                      : 1;
      ReplaceText(text, FSelStart - n, n, "");
    }
    return;
  }
  if (Key == '\r') {
    // Enter is left unconsumed when the field does not take line breaks.
    if (!MultiLine || !WantReturns) return;
    Key = 0;
    if (EditCanModify()) SetSelText("\r\n");
    return;
  }
  if (Key == '\t') {
    if (!WantTabs) return;
  } else if (ch < 32) {
    return;
  }
  Key = 0;
  if (!EditCanModify()) return;
  SetSelText(AnsiString(1, static_cast<char>(ch)));
}

// Gives the ranges as they appear on screen. A wrapped line ends exactly where the next starts,
// while a real line ending leaves a gap between the ranges; Paint tells the two apart by that. The
// caller sets the font of C first.
void TEditCore::DrawnLines(TCanvas* C, std::vector<std::pair<Integer, Integer>>& Lines) {
  const AnsiString& text = GetText();
  SplitLines(text, Lines);
  // Paint leaves 2 pixels free on either side of the text.
  const Integer width = GetClientWidth() - 4;
  if (!MultiLine || !WordWrap || width <= 0) return;
  auto fits = [&](Integer B, Integer E) {
    return C->TextWidth(text.substr(static_cast<std::size_t>(B), static_cast<std::size_t>(E - B))) <= width;
  };
  std::vector<std::pair<Integer, Integer>> wrapped;
  for (auto [b, e] : Lines) {
    while (!fits(b, e)) {
      // The longest start that fits (one character at least), then back to
      // the last space within it; the spaces at the break stay on this line.
      Integer lo = b + 1, hi = e;
      // Binary search for the longest prefix that fits; rounding mid up makes lo advance when two
      // candidates remain.
      while (lo < hi) {
        const Integer mid = (lo + hi + 1) / 2;
        if (fits(b, mid)) lo = mid;
        else hi = mid - 1;
      }
      // With "aaa bbb" and room for five characters, lo is 5, the search back stops at the space
      // at 3, and skipping spaces gives 4: the lines are (0,4) and (4,7). A word with no space
      // before the limit is cut at lo. The break lies beyond b either way, so the loop advances.
      Integer brk = lo;
      for (Integer i = lo; i > b; --i)
        if (text[static_cast<std::size_t>(i)] == ' ') {
          brk = i;
          break;
        }
      while (brk < e && text[static_cast<std::size_t>(brk)] == ' ') ++brk;
      // Only spaces remain beyond the limit, or a single character too wide for the field; the
      // rest stays on one line.
      if (brk >= e) break;
      wrapped.emplace_back(b, brk);
      b = brk;
    }
    wrapped.emplace_back(b, e);
  }
  Lines = std::move(wrapped);
}

// Finds the caret offset for a click. Points above or below the text count as the first or last
// line, and a point to the right of a line gives its end.
Integer TEditCore::PosFromPoint(Integer X, Integer Y) {
  const AnsiString& text = GetText();
  TCanvas* c = GetCanvas();
  c->GetFont()->Assign(GetFont());
  std::vector<std::pair<Integer, Integer>> lines;
  DrawnLines(c, lines);
  Integer lh = std::max<Integer>(1, c->TextHeight("Wg"));
  auto line = static_cast<std::size_t>(std::clamp<Integer>((Y - 1) / lh, 0, static_cast<Integer>(lines.size()) - 1));
  auto [b, e] = lines[line];
  for (Integer i = b; i < e; ++i) {
    Integer w = c->TextWidth(text.substr(static_cast<std::size_t>(b), static_cast<std::size_t>(i - b + 1)));
    Integer wPrev = c->TextWidth(text.substr(static_cast<std::size_t>(b), static_cast<std::size_t>(i - b)));
    // The caret goes to the nearer side of a character. With characters 10 pixels wide the first
    // one's middle is at 2 + 5, so X = 6 gives its left side and X = 8 its right.
    if (X < 2 + (w + wPrev) / 2) return i;
  }
  return e;
}

void TEditCore::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft && !InState(csDesigning)) {
    // Focus is taken first, before the caret moves to the clicked position.
    if (!Focused() && CanFocus()) SetFocus();
    MoveCaret(PosFromPoint(X, Y), Shift.Contains(ssShift));
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TEditCore::Paint() {
  TCanvas* c = GetCanvas();
  TRect r = GetClientRect();
  c->GetBrush()->SetColor(FColor);
  c->GetBrush()->SetStyle(bsSolid);
  c->FillRect(r);
  c->GetFont()->Assign(GetFont());
  // Text is drawn with a clear brush, which makes the background mode transparent. The style has
  // to follow SetColor, because setting a colour turns a clear brush solid.
  c->GetBrush()->SetStyle(bsClear);
  const AnsiString& text = GetText();
  std::vector<std::pair<Integer, Integer>> lines;
  DrawnLines(c, lines);
  const Integer lh = c->TextHeight("Wg");
  const bool focused = Focused();
  const Integer caret = Caret();
  Integer y = 1;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const auto [b, e] = lines[l];
    // At a break within a paragraph the caret shows at the next line's start.
    const bool brokenHere = l + 1 < lines.size() && lines[l + 1].first == e;
    AnsiString s = text.substr(static_cast<std::size_t>(b), static_cast<std::size_t>(e - b));
    Integer x = 2;
    Integer w = c->TextWidth(s);
    if (Alignment == taRightJustify) x = r.Right - w - 2;
    else if (Alignment == taCenter) x = (r.Right - w) / 2;
    c->TextOut(x, y, s);
    // Selection within this line.
    Integer sb = std::max(FSelStart, b), se = std::min(FSelStart + FSelLength, e);
    // The selection is clipped to this line's range, so a selection over several lines is painted
    // piece by piece. It goes on top of the plain text already drawn.
    if (FSelLength > 0 && sb < se && (focused || !HideSelection)) {
      Integer x1 = x + c->TextWidth(text.substr(static_cast<std::size_t>(b), static_cast<std::size_t>(sb - b)));
      AnsiString sel = text.substr(static_cast<std::size_t>(sb), static_cast<std::size_t>(se - sb));
      c->GetBrush()->SetStyle(bsSolid);
      c->GetBrush()->SetColor(clHighlight);
      c->GetFont()->SetColor(clHighlightText);
      c->TextRect(Rect(x1, y, x1 + c->TextWidth(sel), y + lh), x1, y, sel);
      // The highlight colour must not carry over to the text of the following lines.
      c->GetFont()->SetColor(GetFont()->GetColor());
      c->GetBrush()->SetStyle(bsClear);
    }
    // The caret is a filled bar one pixel wide, painted here rather than a system caret. At a wrap
    // it is skipped at this line's end, since the next line draws it at its start.
    if (focused && caret >= b && (caret < e || (caret == e && !brokenHere))) {
      Integer cx = x + c->TextWidth(text.substr(static_cast<std::size_t>(b), static_cast<std::size_t>(caret - b)));
      c->GetBrush()->SetStyle(bsSolid);
      c->GetBrush()->SetColor(GetFont()->GetColor());
      c->FillRect(Rect(cx, y, cx + 1, y + lh));
      c->GetBrush()->SetStyle(bsClear);
    }
    y += lh;
  }
  c->GetBrush()->SetStyle(bsSolid);
}

void TEditCore::WMGetDlgCode(TMessage& M) {
  M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL;
  // Asking for all keys keeps a dialog from using Enter for its default button.
  if (MultiLine && WantReturns) M.Result |= DLGC_WANTALLKEYS;
  if (WantTabs) M.Result |= DLGC_WANTTAB;
}

void TEditCore::WMSetFocus(TMessage& M) {
  DefaultHandler(M);
  Invalidate();
}

void TEditCore::WMKillFocus(TMessage& M) {
  DefaultHandler(M);
  Invalidate();
}

// Brings the selection back inside the text after any change to it. The start is cut before the
// length: start 8, length 4 in a text now 5 long become 5 and 0.
void TEditCore::CMTextChanged(TMessage&) {
  const auto n = static_cast<Integer>(GetText().size());
  if (FSelStart > n) FSelStart = n;
  if (FSelStart + FSelLength > n) FSelLength = n - FSelStart;
  if (FAnchor > n) FAnchor = n;
  Invalidate();
}

}  // namespace ui

// ============================================================= TInplaceEdit

TInplaceEdit::TInplaceEdit(TComponent* AOwner) : ui::TEditCore(AOwner) {
  // Starts hidden and without a border, as the grid lines already frame the cell. The grid fills
  // in FGrid, shows the field and places it in UpdateEdit.
  FCtl3D = false;
  FBorderStyle = bsNone;
  FTabStop = false;
  FVisible = false;
}

void TInplaceEdit::WndProc(TMessage& M) {
  // The wheel is passed to the grid, which moves its current cell, instead of being handled by the
  // field.
  if (M.Msg == WM_MOUSEWHEEL && FGrid) {
    M.Result = FGrid->Perform(M.Msg, M.WParam, M.LParam);
    return;
  }
  ui::TEditCore::WndProc(M);
}

void TInplaceEdit::WMGetDlgCode(TMessage& M) {
  M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTALLKEYS;
  if (FGrid && FGrid->GetOptions().Contains(goTabs)) M.Result |= DLGC_WANTTAB;
}

// Loads style, length limit and text of the grid's current cell. FUpdating keeps Change from
// writing to the grid while that happens, and it is cleared on an exception too, or later typing
// would never reach the grid.
void TInplaceEdit::UpdateContents() {
  if (!FGrid) return;
  FUpdating = true;
  try {
    EditStyle = FGrid->GetEditStyle(FGrid->GetCol(), FGrid->GetRow());
    FMaxLength = FGrid->GetEditLimit();
    SetText(FGrid->GetEditText(FGrid->GetCol(), FGrid->GetRow()));
  } catch (...) {
    FUpdating = false;
    throw;
  }
  FUpdating = false;
  // Cleared after loading, so a cell that was only visited is not written back. Selecting
  // everything lets the first typed character replace the content.
  FModified = false;
  SelectAll();
}

void TInplaceEdit::Move(const TRect& Loc) {
  SetBounds(Loc.Left, Loc.Top, Loc.Width(), Loc.Height());
  if (!FVisible) SetVisible(true);
  Invalidate();
}

void TInplaceEdit::Hide() {
  if (!FVisible) return;
  // Focus goes back to the grid's window before this one disappears, so keys keep reaching the
  // grid.
  if (Focused() && FGrid && FGrid->HandleAllocated()) ::SetFocus(FGrid->GetHandle());
  SetVisible(false);
}

bool TInplaceEdit::EditCanModify() { return !FReadOnly && FGrid && FGrid->CanEditModify(); }

// Each edit is written through to the cell at once rather than when the editor closes.
void TInplaceEdit::Change() {
  ui::TEditCore::Change();
  if (!FUpdating && FGrid) FGrid->UpdateText();
}

// Splits the keys between grid and field. Row movement, paging, Escape and Tab go to the grid;
// keys sent there are zeroed so that the field does not act on them as well.
void TInplaceEdit::KeyDown(Word& Key, TShiftState Shift) {
  auto toGrid = [&] {
    if (FGrid) FGrid->KeyDown(Key, Shift);
    Key = 0;
  };
  const bool always = FGrid && FGrid->GetOptions().Contains(goAlwaysShowEditor);
  const auto len = static_cast<Integer>(GetText().size());
  switch (Key) {
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_ESCAPE: toGrid(); break;
    case VK_INSERT:
      if (Shift.Empty()) toGrid();
      break;
    case VK_LEFT:
    case VK_HOME:
      // With an editor that is always shown, Left and Home leave the cell when the caret is at the
      // start, or when the whole text is selected as it is after loading. Otherwise they move
      // within the text. Right and End mirror this at the other end.
      if (always && (Shift.Contains(ssCtrl) || (FSelStart == 0 && (FSelLength == 0 || FSelLength == len))))
        toGrid();
      break;
    case VK_RIGHT:
    case VK_END:
      if (always && (Shift.Contains(ssCtrl) || (FSelStart + FSelLength == len && (FSelLength == 0 || FSelLength == len))))
        toGrid();
      break;
    case VK_TAB:
      if (!Shift.Contains(ssAlt)) toGrid();
      break;
    case VK_DELETE:
      if (Shift.Contains(ssCtrl)) toGrid();
      break;
    default: break;
  }
  if (Key != 0) ui::TEditCore::KeyDown(Key, Shift);
}

void TInplaceEdit::KeyPress(char& Key) {
  if (!FGrid) return;
  switch (Key) {
    case '\t':
    // The characters for Tab and Escape are dropped because KeyDown has already dealt with the
    // keys.
    case 27: Key = 0; return;
    case '\r':
      // Lets the grid close the editor on Enter, after which the field has nothing left to do with
      // the character.
      FGrid->KeyPress(Key);
      Key = 0;
      return;
    default: break;
  }
  const auto ch = static_cast<uint8_t>(Key);
  // The grid may refuse a character for its cell. Control characters other than backspace skip
  // this test, as they enter no text.
  if ((ch >= 32 || Key == '\b') && !FGrid->CanEditAcceptKey(Key)) {
    Key = 0;
    MessageBeep(0);
    return;
  }
  ui::TEditCore::KeyPress(Key);
}

// ========================================================= TInplaceEditList

TInplaceEditList::TInplaceEditList(TComponent* AOwner) : TInplaceEdit(AOwner) {
  FPickList = new TPopupListBox(this);
  // The popup reports its own closing here, so a choice in the list and one made by key both end
  // in CloseUp.
  FPickList->OnCloseUp = TDelegate<void(bool)>([this](bool Accept) { CloseUp(Accept); });
}

TInplaceEditList::~TInplaceEditList() = default;

Integer TInplaceEditList::ButtonWidth() const { return GetSystemMetrics(SM_CXVSCROLL); }

// FFrameStyle is the style the window frame currently has, while EditStyle is the one the cell
// asks for; the test follows what is on screen.
bool TInplaceEditList::InButton(Integer X) const { return FFrameStyle != esSimple && X >= FWidth - ButtonWidth(); }

void TInplaceEditList::UpdateContents() {
  // An open list belongs to the previous cell, so it is closed without taking its value before the
  // new cell is loaded.
  CloseUp(false);
  TInplaceEdit::UpdateContents();
  if (EditStyle != FFrameStyle && HandleAllocated()) {
    FFrameStyle = EditStyle;
    // SWP_FRAMECHANGED makes Windows send WM_NCCALCSIZE again, which reserves or frees the room
    // for the button. Without it the client area would keep the width of the former style.
    SetWindowPos(GetHandle(), 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  FFrameStyle = EditStyle;
}

// A cell narrower than the button ends up with an empty client area, not one of negative width.
void TInplaceEditList::WMNCCalcSize(TMessage& M) {
  DefaultHandler(M);
  // The button takes the right of the cell, outside the text.
  if (EditStyle != esSimple)
    if (auto* r = reinterpret_cast<TRect*>(M.LParam)) r->Right = std::max(r->Left, r->Right - ButtonWidth());
}

void TInplaceEditList::WMNCPaint(TMessage& M) {
  DefaultHandler(M);
  if (FFrameStyle == esSimple || !HandleAllocated()) return;
  HDC dc = GetWindowDC(GetHandle());
  // Window coordinates, because the button lies outside the client area that WMNCCalcSize leaves.
  TRect b{FWidth - ButtonWidth(), 0, FWidth, FHeight};
  ui::DrawButtonFace(dc, b, FButtonPressed || FListVisible);
  if (FButtonPressed || FListVisible) OffsetRect(&b, 1, 1);
  if (FFrameStyle == esPickList) {
    ui::DrawDownArrow(dc, b, GetEnabled());
  } else {
    // Three dots.
    const int cx = (b.Left + b.Right) / 2, cy = (b.Top + b.Bottom) / 2 + 2;
    // Squares of 2 pixels, 4 apart: with cx = 92 they cover 87 to 89, 91 to 93 and 95 to 97.
    for (int dx : {-4, 0, 4}) {
      TRect d{cx + dx - 1, cy - 1, cx + dx + 1, cy + 1};
      FillRect(dc, &d, GetSysColorBrush(COLOR_BTNTEXT));
    }
  }
  ReleaseDC(GetHandle(), dc);
}

void TInplaceEditList::FillPickList() {
  if (FGrid) FGrid->GetPickListItems(FGrid->GetCol(), FGrid->GetRow(), FPickList->GetItems());
}

void TInplaceEditList::DropDown() {
  if (FListVisible || EditStyle != esPickList) return;
  FPickList->GetFont()->Assign(GetFont());
  FillPickList();
  const Integer n = FPickList->GetCount();
  TRect outer;
  GetWindowRect(GetHandle(), &outer);
  // Shows as many rows as there are items, up to DropDownRows: 20 items with a limit of 8 give 8
  // rows. An empty list still opens with one.
  FPickList->Popup(outer, std::clamp<Integer>(n, 1, std::max<Integer>(1, DropDownRows)), outer.Width());
  FPickList->SetItemIndex(FPickList->GetItems()->IndexOf(GetText()));
  FListVisible = true;
  RedrawWindow(GetHandle(), nullptr, 0, RDW_FRAME | RDW_INVALIDATE);
}

void TInplaceEditList::CloseUp(bool Accept) {
  if (!FListVisible) return;
  // Cleared first, so that a nested call while the popup is being hidden returns at once. The
  // index and text are read before Hide for the caller's choice to survive it.
  FListVisible = false;
  const Integer i = FPickList->GetItemIndex();
  const AnsiString value = i >= 0 ? FPickList->GetItems()->Get(i) : AnsiString();
  FPickList->Hide();
  if (HandleAllocated()) RedrawWindow(GetHandle(), nullptr, 0, RDW_FRAME | RDW_INVALIDATE);
  // Accepting with nothing highlighted closes the list and changes nothing.
  if (Accept && i >= 0) ApplyListValue(i, value);
}

void TInplaceEditList::ApplyListValue(Integer, const AnsiString& Value) {
  if (Value == GetText() || !EditCanModify()) return;
  // SetEditText does not mark the field as modified, and the grid stores only modified text, so
  // the mark has to come before it.
  FModified = true;
  SetEditText(Value);
  SelectAll();
}

void TInplaceEditList::DoEditButtonClick() {
  if (FGrid) FGrid->EditButtonClick();
}

void TInplaceEditList::KeyDown(Word& Key, TShiftState Shift) {
  // While the list is open these keys steer it and are consumed; others go on to the text field
  // with the list still open.
  if (FListVisible) {
    // One row less than a full page, so that a row from the former view stays visible.
    const Integer page = std::max<Integer>(1, FPickList->VisibleItemCount() - 1);
    const Integer n = FPickList->GetCount();
    switch (Key) {
      case VK_RETURN:
        // Its character is the list's too, not the grid's.
        FSwallowReturn = true;
        CloseUp(true);
        break;
      case VK_ESCAPE: CloseUp(false); break;
      case VK_F4: CloseUp(true); break;
      case VK_UP: Shift.Contains(ssAlt) ? CloseUp(true) : FPickList->MoveHighlight(-1); break;
      case VK_DOWN: Shift.Contains(ssAlt) ? CloseUp(true) : FPickList->MoveHighlight(1); break;
      case VK_PRIOR: FPickList->MoveHighlight(-page); break;
      case VK_NEXT: FPickList->MoveHighlight(page); break;
      case VK_HOME: FPickList->MoveHighlight(-n); break;
      case VK_END: FPickList->MoveHighlight(n); break;
      default: TInplaceEdit::KeyDown(Key, Shift); return;
    }
    Key = 0;
    return;
  }
  // F4 or Alt+Down opens the list, and the same keys close it again with the highlighted value
  // taken.
  if (EditStyle == esPickList && (Key == VK_F4 || (Key == VK_DOWN && Shift.Contains(ssAlt)))) {
    DropDown();
    Key = 0;
    return;
  }
  if (EditStyle == esEllipsis && Key == VK_RETURN && Shift.Contains(ssCtrl)) {
    DoEditButtonClick();
    Key = 0;
    return;
  }
  TInplaceEdit::KeyDown(Key, Shift);
}

void TInplaceEditList::KeyPress(char& Key) {
  // The Enter that accepted a list entry is followed by its character, which would otherwise reach
  // the grid and close the editor. The flag covers one character only and is cleared by the next
  // of any kind.
  if (Key == '\r' && FSwallowReturn) {
    FSwallowReturn = false;
    Key = 0;
    return;
  }
  FSwallowReturn = false;
  TInplaceEdit::KeyPress(Key);
}

void TInplaceEditList::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft && InButton(X)) {
    if (!Focused() && CanFocus()) SetFocus();
    if (EditStyle == esPickList) {
      if (FListVisible) CloseUp(false);
      else DropDown();
    } else {
      // The click is not delivered yet; MouseUp does that if the button is released over the same
      // area.
      FButtonPressed = true;
      RedrawWindow(GetHandle(), nullptr, 0, RDW_FRAME | RDW_INVALIDATE);
    }
    return;
  }
  CloseUp(false);
  TInplaceEdit::MouseDown(Button, Shift, X, Y);
}

void TInplaceEditList::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (FButtonPressed && Button == mbLeft) {
    // Cleared and repainted before the click is delivered, so the button is not drawn pressed
    // while a handler is at work. Releasing outside the button cancels the click.
    FButtonPressed = false;
    RedrawWindow(GetHandle(), nullptr, 0, RDW_FRAME | RDW_INVALIDATE);
    if (InButton(X) && Y >= 0 && Y < FHeight) DoEditButtonClick();
  }
  TInplaceEdit::MouseUp(Button, Shift, X, Y);
}

void TInplaceEditList::WMKillFocus(TMessage& M) {
  TInplaceEdit::WMKillFocus(M);
  CloseUp(false);
}

// Cancelling drops a half-finished button press and closes the list without taking its value.
void TInplaceEditList::WMCancelMode(TMessage& M) {
  CloseUp(false);
  FButtonPressed = false;
  DefaultHandler(M);
}

// ============================================================== TCustomGrid

TCustomGrid::TCustomGrid(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle = TControlStyle{csCaptureMouse, csOpaque, csDoubleClicks};
  FWidth = 320;
  FHeight = 120;
  FTabStop = true;
  FParentColor = false;
  FColor = clWindow;
  // The same set is declared as the default of Options in TDrawGrid::DescribeClass, so the two
  // have to change together.
  FOptions = TGridOptions{goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect};
}

TCustomGrid::~TCustomGrid() = default;

void TCustomGrid::DescribeClass(TClassBuilder<TCustomGrid>& c) {
  c.Message(WM_GETDLGCODE, &TCustomGrid::WMGetDlgCode);
  c.Message(WM_SETFOCUS, &TCustomGrid::WMSetFocus);
  c.Message(WM_KILLFOCUS, &TCustomGrid::WMKillFocus);
  c.Message(WM_SIZE, &TCustomGrid::WMSize);
  c.Message(WM_VSCROLL, &TCustomGrid::WMVScroll);
  c.Message(WM_HSCROLL, &TCustomGrid::WMHScroll);
  c.Message(WM_CANCELMODE, &TCustomGrid::WMCancelMode);
  c.Message(WM_ERASEBKGND, &TCustomGrid::WMEraseBkgnd);
  c.Message(CM_FONTCHANGED, &TCustomGrid::CMFontChanged);
  c.Message(CM_CANCELMODE, &TCustomGrid::CMCancelMode);
}

void TCustomGrid::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  Params.Style |= WS_TABSTOP;
  if (FScrollBars == ssVertical || FScrollBars == ssBoth) Params.Style |= WS_VSCROLL;
  if (FScrollBars == ssHorizontal || FScrollBars == ssBoth) Params.Style |= WS_HSCROLL;
  if (FBorderStyle == bsSingle) {
    if (FCtl3D) Params.ExStyle |= WS_EX_CLIENTEDGE;
    else Params.Style |= WS_BORDER;
  }
}

void TCustomGrid::CreateWnd() {
  TCustomControl::CreateWnd();
  // UpdateScrollBars does nothing without a window, so the bars are first set here.
  UpdateScrollBars();
}

void TCustomGrid::CheckIndex(Integer Index, Integer Count) const {
  if (Index < 0 || Index >= Count) throw EInvalidGridOperation(SIndexOutOfRange);
}

// --- dimensions

void TCustomGrid::ChangeSize(Integer NewColCount, Integer NewRowCount) {
  const Integer oldCols = FColCount, oldRows = FRowCount;
  if (NewColCount == oldCols && NewRowCount == oldRows) return;
  // An empty size array means that every column has the default width, and it stays empty. An
  // array in use grows with the default width and loses the sizes cut off.
  if (!FColWidths.empty()) FColWidths.resize(static_cast<std::size_t>(NewColCount), FDefaultColWidth);
  if (!FRowHeights.empty()) FRowHeights.resize(static_cast<std::size_t>(NewRowCount), FDefaultRowHeight);
  FColCount = NewColCount;
  FRowCount = NewRowCount;
  if (FFixedCols > FColCount) FFixedCols = FColCount;
  if (FFixedRows > FRowCount) FFixedRows = FRowCount;
  auto clampCoord = [&](TGridCoord& c) {
    // std::clamp needs a lower bound that is not above the upper, hence the min for a grid made of
    // fixed columns only. With 3 columns, 1 of them fixed, an X of 7 becomes 2.
    c.X = std::clamp<Integer>(c.X, std::min(FFixedCols, FColCount - 1), FColCount - 1);
    c.Y = std::clamp<Integer>(c.Y, std::min(FFixedRows, FRowCount - 1), FRowCount - 1);
  };
  clampCoord(FCurrent);
  clampCoord(FAnchor);
  clampCoord(FTopLeft);
  // A negative width marks a hidden column. The current cell moves to the next visible column on
  // the right, or failing that on the left.
  if (GetColWidths(FCurrent.X) < 0) {
    Integer c = NextVisibleCol(FCurrent.X, 1);
    if (c < 0) c = NextVisibleCol(FCurrent.X, -1);
    if (c >= 0) FCurrent.X = FAnchor.X = c;
  }
  // Called with the new counts already in place, so a descendant can size its storage from
  // FColCount and FRowCount. It has to come before UpdateEdit, which may read a cell.
  SizeChanged(oldCols, oldRows);
  UpdateScrollBars();
  if (FEditorMode) UpdateEdit();
  Invalidate();
}

void TCustomGrid::SetColCount(Integer Value) {
  if (Value < 1) Value = 1;
  // Fixed columns give way so that at least one column can scroll: with 2 fixed, a count of 2
  // leaves 1 fixed. A count below 1 is raised to 1.
  if (Value <= FFixedCols) FFixedCols = Value - 1;
  ChangeSize(Value, FRowCount);
}

void TCustomGrid::SetRowCount(Integer Value) {
  if (Value < 1) Value = 1;
  if (Value <= FFixedRows) FFixedRows = Value - 1;
  ChangeSize(FColCount, Value);
}

void TCustomGrid::SetFixedCols(Integer Value) {
  if (Value < 0) throw EInvalidGridOperation(SIndexOutOfRange);
  if (Value >= FColCount) throw EInvalidGridOperation(SFixedColTooBig);
  if (Value == FFixedCols) return;
  FFixedCols = Value;
  // The first scrolled column, the current cell and the anchor must all lie beyond the fixed
  // columns. FFixedCols is already updated, which NextVisibleCol relies on when it looks for a
  // visible column from Value on.
  if (FTopLeft.X < Value) FTopLeft.X = Value;
  if (FCurrent.X < Value) {
    FCurrent.X = Value;
    Integer c = NextVisibleCol(Value - 1, 1);
    if (c >= 0) FCurrent.X = c;
  }
  if (FAnchor.X < Value) FAnchor.X = FCurrent.X;
  if (FEditorMode) UpdateEdit();
  Invalidate();
}

void TCustomGrid::SetFixedRows(Integer Value) {
  // Unlike SetRowCount, which adapts the other count, an unsuitable number of fixed rows is
  // refused with an exception.
  if (Value < 0) throw EInvalidGridOperation(SIndexOutOfRange);
  if (Value >= FRowCount) throw EInvalidGridOperation(SFixedRowTooBig);
  if (Value == FFixedRows) return;
  FFixedRows = Value;
  if (FTopLeft.Y < Value) FTopLeft.Y = Value;
  if (FCurrent.Y < Value) FCurrent.Y = Value;
  if (FAnchor.Y < Value) FAnchor.Y = Value;
  if (FEditorMode) UpdateEdit();
  Invalidate();
}

void TCustomGrid::SetDefaultColWidth(Integer Value) {
  // Setting the default discards all individual widths, so setting the same value again still
  // matters when there are some.
  if (Value == FDefaultColWidth && FColWidths.empty()) return;
  FDefaultColWidth = Value;
  FColWidths.clear();
  ColWidthsChanged();
}

void TCustomGrid::SetDefaultRowHeight(Integer Value) {
  if (Value == FDefaultRowHeight && FRowHeights.empty()) return;
  FDefaultRowHeight = Value;
  FRowHeights.clear();
  RowHeightsChanged();
}

Integer TCustomGrid::GetColWidths(Integer Index) const {
  // Layout code may ask for any index, so one outside the array gives the default width instead of
  // an exception.
  if (FColWidths.empty() || Index < 0 || Index >= static_cast<Integer>(FColWidths.size())) return FDefaultColWidth;
  return FColWidths[static_cast<std::size_t>(Index)];
}

void TCustomGrid::SetColWidths(Integer Index, Integer Value) {
  CheckIndex(Index, FColCount);
  // The first individual width creates the array, filled with the default so that the other
  // columns keep their size.
  if (FColWidths.empty()) FColWidths.assign(static_cast<std::size_t>(FColCount), FDefaultColWidth);
  if (FColWidths[static_cast<std::size_t>(Index)] == Value) return;
  FColWidths[static_cast<std::size_t>(Index)] = Value;
  ColWidthsChanged();
}

Integer TCustomGrid::GetRowHeights(Integer Index) const {
  if (FRowHeights.empty() || Index < 0 || Index >= static_cast<Integer>(FRowHeights.size())) return FDefaultRowHeight;
  return FRowHeights[static_cast<std::size_t>(Index)];
}

void TCustomGrid::SetRowHeights(Integer Index, Integer Value) {
  CheckIndex(Index, FRowCount);
  if (FRowHeights.empty()) FRowHeights.assign(static_cast<std::size_t>(FRowCount), FDefaultRowHeight);
  if (FRowHeights[static_cast<std::size_t>(Index)] == Value) return;
  FRowHeights[static_cast<std::size_t>(Index)] = Value;
  RowHeightsChanged();
}

void TCustomGrid::SetGridLineWidth(Integer Value) {
  if (Value < 0) Value = 0;
  if (Value == FGridLineWidth) return;
  FGridLineWidth = Value;
  ColWidthsChanged();
  RowHeightsChanged();
}

Integer TCustomGrid::GetGridWidth() {
  TGridDrawInfo info;
  // Needed for the effective line width that ColSpan adds. The sum runs over all columns,
  // including those scrolled out of view.
  CalcFixedInfo(info);
  Integer w = 0;
  for (Integer i = 0; i < FColCount; ++i) w += ColSpan(i, info);
  return w;
}

Integer TCustomGrid::GetGridHeight() {
  TGridDrawInfo info;
  CalcFixedInfo(info);
  Integer h = 0;
  for (Integer i = 0; i < FRowCount; ++i) h += RowSpan(i, info);
  return h;
}

// The common tail of changes in width: the scroll range follows the new sizes, an open editor
// moves to its cell's new place, and the grid is repainted.
void TCustomGrid::ColWidthsChanged() {
  UpdateScrollBars();
  if (FEditorMode) UpdateEdit();
  Invalidate();
}

void TCustomGrid::RowHeightsChanged() {
  UpdateScrollBars();
  if (FEditorMode) UpdateEdit();
  Invalidate();
}

// These three do nothing here. Descendants override them to move stored cells or raise events when
// the structure changes.
void TCustomGrid::SizeChanged(Integer, Integer) {}
void TCustomGrid::ColumnMoved(Integer, Integer) {}
void TCustomGrid::RowMoved(Integer, Integer) {}

// --- drawing information

Integer TCustomGrid::ColSpan(Integer ACol, const TGridDrawInfo& Info) const {
  Integer w = GetColWidths(ACol);
  // A hidden column takes no room at all, not even for its line, whereas a column of width 0 still
  // takes the line. A 64 pixel column with a 1 pixel line spans 65.
  return w < 0 ? 0 : w + Info.Horz.EffectiveLineWidth;
}

Integer TCustomGrid::RowSpan(Integer ARow, const TGridDrawInfo& Info) const {
  Integer h = GetRowHeights(ARow);
  return h < 0 ? 0 : h + Info.Vert.EffectiveLineWidth;
}

void TCustomGrid::CalcFixedInfo(TGridDrawInfo& Info) {
  const TGridOptions o = GetOptions();
  // The line widths must be set before the loops below, as ColSpan and RowSpan read them. Space
  // for a line is kept everywhere as soon as either the fixed or the scrolled part shows lines, so
  // the two parts stay aligned.
  Info.Horz.EffectiveLineWidth =
      (o.Contains(goFixedVertLine) || o.Contains(goVertLine)) ? FGridLineWidth : 0;
  Info.Vert.EffectiveLineWidth =
      (o.Contains(goFixedHorzLine) || o.Contains(goHorzLine)) ? FGridLineWidth : 0;
  TRect client = GetClientRect();
  Info.Horz.GridExtent = client.Right;
  Info.Vert.GridExtent = client.Bottom;
  Info.Horz.FixedCellCount = FFixedCols;
  Info.Vert.FixedCellCount = FFixedRows;
  Info.Horz.GridCellCount = FColCount;
  Info.Vert.GridCellCount = FRowCount;
  Info.Horz.FirstGridCell = FTopLeft.X;
  Info.Vert.FirstGridCell = FTopLeft.Y;
  Integer x = 0;
  for (Integer i = 0; i < FFixedCols; ++i) x += ColSpan(i, Info);
  // The pixel at which the scrolled cells begin: 65 for one fixed column of 64 with a line of 1.
  Info.Horz.FixedBoundary = x;
  Integer y = 0;
  for (Integer i = 0; i < FFixedRows; ++i) y += RowSpan(i, Info);
  Info.Vert.FixedBoundary = y;
}

void TCustomGrid::CalcDrawInfo(TGridDrawInfo& Info) {
  CalcFixedInfo(Info);
  auto axis = [&](TGridAxisDrawInfo& a, bool horz) {
    Integer pos = a.FixedBoundary;
    // One before the first cell, which remains the answer when not a single cell fits whole.
    Integer last = a.FirstGridCell - 1;
    bool partial = false;
    for (Integer i = a.FirstGridCell; i < a.GridCellCount; ++i) {
      Integer span = horz ? ColSpan(i, Info) : RowSpan(i, Info);
      if (span == 0) continue;
      if (pos >= a.GridExtent) break;
      // The line that closes a cell need not fit for the cell to count as whole. With an extent of
      // 320, a fixed boundary of 65 and spans of 65, cells 1 to 3 end at 260; cell 4 would need
      // 324 and is partial, so the grid boundary becomes 320.
      if (pos + span - a.EffectiveLineWidth > a.GridExtent) {
        partial = true;
        break;
      }
      pos += span;
      last = i;
    }
    a.LastFullVisibleCell = last;
    a.FullVisBoundary = pos;
    a.GridBoundary = partial ? a.GridExtent : std::min(pos, a.GridExtent);
  };
  axis(Info.Horz, true);
  axis(Info.Vert, false);
}

Integer TCustomGrid::GetVisibleColCount() {
  TGridDrawInfo info;
  CalcDrawInfo(info);
  Integer n = 0;
  // Counts scrolled columns in full view only; fixed, hidden and partly visible ones are left out.
  for (Integer i = FTopLeft.X; i <= info.Horz.LastFullVisibleCell; ++i)
    if (GetColWidths(i) >= 0) ++n;
  return n;
}

Integer TCustomGrid::GetVisibleRowCount() {
  TGridDrawInfo info;
  CalcDrawInfo(info);
  Integer n = 0;
  for (Integer i = FTopLeft.Y; i <= info.Vert.LastFullVisibleCell; ++i)
    if (GetRowHeights(i) >= 0) ++n;
  return n;
}

// Limits a top-left cell so that scrolling stops once the last cell is in full view.
TGridCoord TCustomGrid::CalcMaxTopLeft(const TGridCoord& Coord, const TGridDrawInfo& Info) {
  auto maxFirst = [&](const TGridAxisDrawInfo& a, bool horz) {
    Integer room = a.GridExtent - a.FixedBoundary;
    Integer i = a.GridCellCount - 1;
    Integer first = i;
    Integer used = 0;
    // Walks back from the last cell while cells still fit. With 95 pixels of room and rows
    // spanning 25, three rows use 75 and a fourth would need 99, so in a grid of 10 rows the limit
    // is row 7.
    for (; i >= a.FixedCellCount; --i) {
      Integer span = horz ? ColSpan(i, Info) : RowSpan(i, Info);
      if (span == 0) continue;
      // The test on used lets the last cell through even if it is larger than the room.
      if (used + span - a.EffectiveLineWidth > room && used > 0) break;
      used += span;
      first = i;
    }
    return std::max(first, a.FixedCellCount);
  };
  TGridCoord r = Coord;
  r.X = std::min(r.X, maxFirst(Info.Horz, true));
  r.Y = std::min(r.Y, maxFirst(Info.Vert, false));
  return r;
}

// --- cells and pixels

TRect TCustomGrid::CellRect(Integer ACol, Integer ARow) {
  // An empty rectangle is the answer for a cell that is out of range, hidden, or scrolled out of
  // view, and callers test for it by width or height. A partly visible cell gets its full size,
  // which may reach beyond the client area.
  if (ACol < 0 || ARow < 0 || ACol >= FColCount || ARow >= FRowCount) return TRect{};
  TGridDrawInfo info;
  CalcDrawInfo(info);
  auto start = [&](Integer index, const TGridAxisDrawInfo& a, bool horz, Integer& out) {
    if ((horz ? GetColWidths(index) : GetRowHeights(index)) < 0) return false;
    // Fixed cells are measured from the edge of the grid, the others from the fixed boundary and
    // the first scrolled cell.
    if (index < a.FixedCellCount) {
      Integer p = 0;
      for (Integer i = 0; i < index; ++i) p += horz ? ColSpan(i, info) : RowSpan(i, info);
      out = p;
      return true;
    }
    if (index < a.FirstGridCell) return false;
    Integer p = a.FixedBoundary;
    for (Integer i = a.FirstGridCell; i < index; ++i) p += horz ? ColSpan(i, info) : RowSpan(i, info);
    if (p >= a.GridExtent) return false;
    out = p;
    return true;
  };
  Integer x = 0, y = 0;
  if (!start(ACol, info.Horz, true, x) || !start(ARow, info.Vert, false, y)) return TRect{};
  // The rectangle covers the cell without the line that follows it.
  return TRect{x, y, x + GetColWidths(ACol), y + GetRowHeights(ARow)};
}

TGridCoord TCustomGrid::MouseCoord(Integer X, Integer Y) {
  TGridDrawInfo info;
  CalcDrawInfo(info);
  auto find = [&](Integer p, const TGridAxisDrawInfo& a, bool horz) -> Integer {
    if (p < 0) return -1;
    Integer pos = 0;
    for (Integer i = 0; i < a.FixedCellCount; ++i) {
      Integer span = horz ? ColSpan(i, info) : RowSpan(i, info);
      if (span == 0) continue;
      // The line behind a cell counts as part of that cell, so a click on it still hits something.
      if (p < pos + span) return i;
      pos += span;
    }
    pos = a.FixedBoundary;
    for (Integer i = a.FirstGridCell; i < a.GridCellCount && pos < a.GridExtent; ++i) {
      Integer span = horz ? ColSpan(i, info) : RowSpan(i, info);
      if (span == 0) continue;
      if (p < pos + span) return p < a.GridExtent ? i : -1;
      pos += span;
    }
    return -1;
  };
  TGridCoord r{find(X, info.Horz, true), find(Y, info.Vert, false)};
  // A miss on one axis is a miss altogether: both coordinates become -1. Callers rely on that when
  // they compare with the fixed counts.
  if (r.X < 0 || r.Y < 0) return TGridCoord{-1, -1};
  return r;
}

void TCustomGrid::MouseToCell(Integer X, Integer Y, Integer& ACol, Integer& ARow) {
  TGridCoord c = MouseCoord(X, Y);
  ACol = c.X;
  ARow = c.Y;
}

void TCustomGrid::InvalidateCell(Integer ACol, Integer ARow) {
  if (!HandleAllocated()) return;
  TRect r = CellRect(ACol, ARow);
  if (r.Width() <= 0 && r.Height() <= 0) return;
  // Takes in the lines to the right and below, which lie outside CellRect.
  r.Right += FGridLineWidth;
  r.Bottom += FGridLineWidth;
  ::InvalidateRect(GetHandle(), &r, FALSE);
}

void TCustomGrid::InvalidateCol(Integer ACol) {
  if (!HandleAllocated()) return;
  TRect r = CellRect(ACol, FTopLeft.Y);
  if (r.Width() <= 0) {
    // A column that cannot be located on screen leads to a full repaint.
    Invalidate();
    return;
  }
  TRect full{r.Left, 0, r.Right + FGridLineWidth, GetClientHeight()};
  ::InvalidateRect(GetHandle(), &full, FALSE);
}

void TCustomGrid::InvalidateRow(Integer ARow) {
  if (!HandleAllocated()) return;
  TRect r = CellRect(FTopLeft.X, ARow);
  // Tries the first scrolled column, then column 0, since either may be hidden. If neither gives a
  // height the row is not in view and nothing needs painting.
  if (r.Height() <= 0) r = CellRect(0, ARow);
  if (r.Height() <= 0) return;
  TRect full{0, r.Top, GetClientWidth(), r.Bottom + FGridLineWidth};
  ::InvalidateRect(GetHandle(), &full, FALSE);
}

void TCustomGrid::InvalidateRect(const TGridRect&) { Invalidate(); }

TRect TCustomGrid::BoxRect(Integer ALeft, Integer ATop, Integer ARight, Integer ABottom) {
  // Both corner cells have to be in view, because CellRect gives zeros for one that is not.
  TRect a = CellRect(ALeft, ATop), b = CellRect(ARight, ABottom);
  return TRect{a.Left, a.Top, b.Right, b.Bottom};
}

// Forgetting the cell makes UpdateEdit load it again, which brings in a value changed from
// outside. It also keeps UpdateText from writing the old text back on the way.
void TCustomGrid::InvalidateEditor() {
  FInplaceCol = -1;
  FInplaceRow = -1;
  UpdateEdit();
}

// --- position and selection

TGridRect TCustomGrid::GetSelection() const {
  // Row selection spans all scrolled columns, whatever the two X values are. Otherwise the anchor
  // and current cell may lie in any order: anchor (3,4) and current (1,2) give columns 1 to 3 and
  // rows 2 to 4.
  if (GetOptions().Contains(goRowSelect))
    return TGridRect{FFixedCols, std::min(FCurrent.Y, FAnchor.Y), FColCount - 1, std::max(FCurrent.Y, FAnchor.Y)};
  return TGridRect{std::min(FCurrent.X, FAnchor.X), std::min(FCurrent.Y, FAnchor.Y), std::max(FCurrent.X, FAnchor.X),
                   std::max(FCurrent.Y, FAnchor.Y)};
}

// Sets both ends directly, with no range check and without asking SelectCell or scrolling; the
// caller has to pass cells that exist.
void TCustomGrid::SetSelection(const TGridRect& Value) {
  TGridRect old = GetSelection();
  FAnchor = TGridCoord{Value.Left, Value.Top};
  FCurrent = TGridCoord{Value.Right, Value.Bottom};
  SelectionMoved(old);
}

void TCustomGrid::SelectionMoved(const TGridRect& OldSel) {
  if (!HandleAllocated()) return;
  if (!(OldSel == GetSelection())) Invalidate();
}

// Starts beside ACol and not on it, so FFixedCols - 1 with step 1 finds the first visible column
// and FColCount with step -1 the last. Fixed columns are never returned; -1 means there is none.
Integer TCustomGrid::NextVisibleCol(Integer ACol, Integer Step) const {
  for (Integer c = ACol + Step; c >= FFixedCols && c < FColCount; c += Step)
    if (GetColWidths(c) >= 0) return c;
  return -1;
}

void TCustomGrid::MoveCurrent(Integer ACol, Integer ARow, bool MoveAnchor, bool Show) {
  if (ACol < 0 || ARow < 0 || ACol >= FColCount || ARow >= FRowCount)
    throw EInvalidGridOperation(SIndexOutOfRange);
  // A descendant can refuse the cell, and does so before anything has changed.
  if (!SelectCell(ACol, ARow)) return;
  const TGridRect old = GetSelection();
  const bool cellChanged = ACol != FCurrent.X || ARow != FCurrent.Y;
  if (cellChanged) {
    // The text is saved and the editor closed while the old cell is still current. An editor that
    // is always shown stays open and is loaded with the new cell below.
    UpdateText();
    if (!GetOptions().Contains(goAlwaysShowEditor)) HideEditor();
  }
  InvalidateCell(FCurrent.X, FCurrent.Y);
  FCurrent = TGridCoord{ACol, ARow};
  // Without range selection the anchor follows in any case, which keeps the selection at one cell.
  if (MoveAnchor || !GetOptions().Contains(goRangeSelect)) FAnchor = FCurrent;
  if (Show) ClampInView(FCurrent);
  InvalidateCell(FCurrent.X, FCurrent.Y);
  SelectionMoved(old);
  if (cellChanged && (GetOptions().Contains(goAlwaysShowEditor) || FEditorMode)) {
    // Marks the editor as belonging to no cell, so that UpdateEdit loads the new one.
    FInplaceCol = -1;
    UpdateEdit();
  }
}

void TCustomGrid::MoveAnchor(const TGridCoord& NewAnchor) {
  // With no range to extend, the call becomes an ordinary move of the current cell.
  if (!GetOptions().Contains(goRangeSelect)) {
    MoveCurrent(NewAnchor.X, NewAnchor.Y, true, true);
    return;
  }
  const TGridRect old = GetSelection();
  FAnchor = NewAnchor;
  ClampInView(NewAnchor);
  SelectionMoved(old);
}

void TCustomGrid::MoveColRow(Integer ACol, Integer ARow, bool MoveAnchor, bool Show) {
  MoveCurrent(ACol, ARow, MoveAnchor, Show);
}

void TCustomGrid::FocusCell(Integer ACol, Integer ARow, bool MoveAnchor) {
  MoveCurrent(ACol, ARow, MoveAnchor, true);
  UpdateEdit();
  Click();
}

void TCustomGrid::SetCol(Integer Value) {
  if (Value != FCurrent.X) FocusCell(Value, FCurrent.Y, true);
}

void TCustomGrid::SetRow(Integer Value) {
  if (Value != FCurrent.Y) FocusCell(FCurrent.X, Value, true);
}

void TCustomGrid::MoveTopLeft(Integer ALeft, Integer ATop) {
  if (ALeft == FTopLeft.X && ATop == FTopLeft.Y) return;
  // Pending text is stored before the view moves, since TopLeftChanged may hide the editor.
  UpdateText();
  FTopLeft = TGridCoord{ALeft, ATop};
  TopLeftChanged();
  UpdateScrollBars();
  Invalidate();
}

void TCustomGrid::SetLeftCol(Integer Value) {
  if (Value < FFixedCols || Value >= FColCount) throw EInvalidGridOperation(SIndexOutOfRange);
  MoveTopLeft(Value, FTopLeft.Y);
}

void TCustomGrid::SetTopRow(Integer Value) {
  if (Value < FFixedRows || Value >= FRowCount) throw EInvalidGridOperation(SIndexOutOfRange);
  MoveTopLeft(FTopLeft.X, Value);
}

void TCustomGrid::TopLeftChanged() {
  if (FEditorMode && FInplaceEdit && FInplaceEdit->GetVisible()) {
    TRect r = CellRect(FCurrent.X, FCurrent.Y);
    // An editor whose cell has scrolled away is only hidden. FEditorMode stays set, so a later
    // UpdateEdit can show it again.
    if (r.Width() <= 0 || r.Height() <= 0) FInplaceEdit->Hide();
    else FInplaceEdit->Move(r);
  }
}

void TCustomGrid::ClampInView(const TGridCoord& Coord) {
  if (!HandleAllocated()) return;
  TGridDrawInfo info;
  CalcDrawInfo(info);
  TGridCoord tl = FTopLeft;
  auto firstFor = [&](Integer target, const TGridAxisDrawInfo& a, bool horz) {
    // The first cell that lets target show whole.
    Integer room = a.GridExtent - a.FixedBoundary;
    Integer used = 0, first = target;
    // The same backward walk as in CalcMaxTopLeft, but started from the target, so the view
    // scrolls no further than needed.
    for (Integer i = target; i >= a.FixedCellCount; --i) {
      Integer span = horz ? ColSpan(i, info) : RowSpan(i, info);
      if (span == 0) continue;
      if (used + span - a.EffectiveLineWidth > room && used > 0) break;
      used += span;
      first = i;
    }
    return first;
  };
  // Fixed cells are in view anyway and cause no scrolling on their axis. A cell before the view
  // becomes its first one; a cell after it becomes the last whole one.
  if (Coord.X >= FFixedCols) {
    if (Coord.X < tl.X) tl.X = Coord.X;
    else if (Coord.X > info.Horz.LastFullVisibleCell) tl.X = firstFor(Coord.X, info.Horz, true);
  }
  if (Coord.Y >= FFixedRows) {
    if (Coord.Y < tl.Y) tl.Y = Coord.Y;
    else if (Coord.Y > info.Vert.LastFullVisibleCell) tl.Y = firstFor(Coord.Y, info.Vert, false);
  }
  MoveTopLeft(tl.X, tl.Y);
}

bool TCustomGrid::SelectCell(Integer, Integer) { return true; }

bool TCustomGrid::HasFocus() {
  HWND f = GetFocus();
  if (!f || !HandleAllocated()) return false;
  // Focus in the editor counts as focus of the grid; otherwise opening it would make the grid
  // paint and behave as if it had been left.
  return f == FHandle || (FInplaceEdit && FInplaceEdit->HandleAllocated() && f == FInplaceEdit->GetHandle());
}

// --- options

void TCustomGrid::SetOptions(TGridOptions Value) {
  if (Value == FOptions) return;
  // Selecting whole rows and a permanent editor exclude each other, and row selection wins.
  if (Value.Contains(goRowSelect)) Value.Exclude(goAlwaysShowEditor);
  // Stored before the editor is shown or hidden, because CanEditShow reads the options.
  FOptions = Value;
  if (!FEditorMode) {
    if (Value.Contains(goAlwaysShowEditor)) ShowEditor();
  } else if (!Value.Contains(goEditing) || Value.Contains(goRowSelect)) {
    HideEditor();
  }
  if (Value.Contains(goRowSelect)) FAnchor.X = FColCount - 1;
  Invalidate();
}

void TCustomGrid::SetFixedColor(TColor Value) {
  if (Value == FFixedColor) return;
  FFixedColor = Value;
  Invalidate();
}

void TCustomGrid::SetDefaultDrawing(bool Value) {
  if (Value == FDefaultDrawing) return;
  FDefaultDrawing = Value;
  Invalidate();
}

void TCustomGrid::SetBorderStyle(TBorderStyle Value) {
  if (Value == FBorderStyle) return;
  FBorderStyle = Value;
  RecreateWnd();
}

void TCustomGrid::SetScrollBars(TScrollStyle Value) {
  if (Value == FScrollBars) return;
  FScrollBars = Value;
  RecreateWnd();
}

// --- editor

TInplaceEdit* TCustomGrid::CreateEditor() { return new TInplaceEdit(this); }

bool TCustomGrid::CanEditShow() {
  const TGridOptions o = GetOptions();
  if (!o.Contains(goEditing) || o.Contains(goRowSelect) || !FEditorMode || InState(csDesigning) ||
      !HandleAllocated())
    return false;
  // A permanent editor shows even without focus. Otherwise the focus must be in the grid or its
  // editor, or the grid must be the form's active control.
  if (o.Contains(goAlwaysShowEditor)) return true;
  if (HasFocus()) return true;
  TCustomForm* f = GetParentForm(this);
  return f && f->GetActiveControl() == this;
}

bool TCustomGrid::CanEditModify() { return FCanEditModify; }

bool TCustomGrid::CanEditAcceptKey(char) { return true; }

bool TCustomGrid::CanGridAcceptKey(Word, TShiftState) { return true; }

AnsiString TCustomGrid::GetEditText(Integer, Integer) { return ""; }

void TCustomGrid::SetEditText(Integer, Integer, const AnsiString&) {}

AnsiString TCustomGrid::GetEditMask(Integer, Integer) { return ""; }

// 0 stands for no limit, as SetSelText checks the length only when FMaxLength is above 0.
Integer TCustomGrid::GetEditLimit() { return 0; }

TEditStyle TCustomGrid::GetEditStyle(Integer, Integer) { return esSimple; }

void TCustomGrid::GetPickListItems(Integer, Integer, TStrings* Items) { Items->Clear(); }

void TCustomGrid::UpdateText() {
  // Text goes to the cell the editor was loaded from, which need not be the current one any more.
  // Nothing is written when no cell is attached or nothing was typed.
  if (FInplaceCol < 0 || FInplaceRow < 0 || !FInplaceEdit || !FInplaceEdit->GetModified()) return;
  // Cleared before the write, so that a handler that leads back here does not store the text
  // twice.
  FInplaceEdit->SetModified(false);
  SetEditText(FInplaceCol, FInplaceRow, FInplaceEdit->GetText());
}

void TCustomGrid::UpdateEdit() {
  // When editing is no longer allowed, the text is stored before the cell is forgotten; after that
  // UpdateText would have no target.
  if (!CanEditShow()) {
    if (FInplaceEdit && FInplaceEdit->GetVisible()) {
      UpdateText();
      FInplaceCol = FInplaceRow = -1;
      FInplaceEdit->Hide();
    }
    return;
  }
  if (!FInplaceEdit) {
    // The editor is made on first need, through a virtual method that lets a descendant supply
    // another kind. FGrid is set before the parent, as the editor's message handlers use it.
    FInplaceEdit = CreateEditor();
    FInplaceEdit->FGrid = this;
    FInplaceEdit->SetParent(this);
  }
  TRect r = CellRect(FCurrent.X, FCurrent.Y);
  // Loads only for another cell or a hidden editor. Loading on each call would select all the text
  // again while the user is typing.
  if (FInplaceCol != FCurrent.X || FInplaceRow != FCurrent.Y || !FInplaceEdit->GetVisible()) {
    FInplaceCol = FCurrent.X;
    FInplaceRow = FCurrent.Y;
    FInplaceEdit->UpdateContents();
    FInplaceOriginal = FInplaceEdit->GetText();
  }
  if (r.Width() <= 0 || r.Height() <= 0) {
    FInplaceEdit->Hide();
    return;
  }
  FInplaceEdit->Move(r);
  // Keyboard focus follows into the editor only if the grid had it, so a repositioned editor does
  // not take focus from other controls.
  if (HasFocus() && !FInplaceEdit->Focused()) ::SetFocus(FInplaceEdit->GetHandle());
}

void TCustomGrid::ShowEditor() {
  // The mode has to be on before UpdateEdit, since CanEditShow requires it.
  FEditorMode = true;
  UpdateEdit();
}

void TCustomGrid::HideEditor() {
  FEditorMode = false;
  if (FInplaceEdit && FInplaceEdit->GetVisible()) {
    UpdateText();
    FInplaceCol = FInplaceRow = -1;
    FInplaceEdit->Hide();
  }
}

void TCustomGrid::ShowEditorChar(char Ch) {
  ShowEditor();
  if (FInplaceEdit && FInplaceEdit->GetVisible()) {
    // The character that opened the editor replaces the old text because everything is selected
    // first. The unsigned cast keeps characters above 127 from being sign-extended in the message.
    FInplaceEdit->SelectAll();
    FInplaceEdit->Perform(WM_CHAR, static_cast<uint8_t>(Ch), 0);
  }
}

void TCustomGrid::SetEditorMode(bool Value) {
  if (!Value) {
    HideEditor();
  } else {
    ShowEditor();
    if (FInplaceEdit && FInplaceEdit->GetVisible()) FInplaceEdit->SelectAll();
  }
}

// --- moving and deleting

void TCustomGrid::MoveColumn(Integer FromIndex, Integer ToIndex) {
  CheckIndex(FromIndex, FColCount);
  CheckIndex(ToIndex, FColCount);
  if (FromIndex == ToIndex) return;
  if (!FColWidths.empty()) {
    Integer w = FColWidths[static_cast<std::size_t>(FromIndex)];
    // ToIndex is the position after the move: widths 10, 20, 30, 40 moved from 0 to 2 become 20,
    // 30, 10, 40. TStringGrid::ColumnMoved moves its cells the same way, so widths and texts stay
    // together.
    FColWidths.erase(FColWidths.begin() + FromIndex);
    FColWidths.insert(FColWidths.begin() + ToIndex, w);
  }
  ColumnMoved(FromIndex, ToIndex);
  Invalidate();
}

void TCustomGrid::MoveRow(Integer FromIndex, Integer ToIndex) {
  CheckIndex(FromIndex, FRowCount);
  CheckIndex(ToIndex, FRowCount);
  if (FromIndex == ToIndex) return;
  if (!FRowHeights.empty()) {
    Integer h = FRowHeights[static_cast<std::size_t>(FromIndex)];
    FRowHeights.erase(FRowHeights.begin() + FromIndex);
    FRowHeights.insert(FRowHeights.begin() + ToIndex, h);
  }
  RowMoved(FromIndex, ToIndex);
  Invalidate();
}

void TCustomGrid::DeleteColumn(Integer ACol) {
  // Moving the column to the end shifts the others left along with their widths and contents, and
  // the shrink then cuts it off. Move notifications fire for this too. SetColCount keeps at least
  // one column, so the last one stays.
  MoveColumn(ACol, FColCount - 1);
  SetColCount(FColCount - 1);
}

void TCustomGrid::DeleteRow(Integer ARow) {
  MoveRow(ARow, FRowCount - 1);
  SetRowCount(FRowCount - 1);
}

// --- painting

void TCustomGrid::DrawCell(Integer, Integer, const TRect&, TGridDrawState) {}

void TCustomGrid::DrawCells(Integer ACol, Integer ARow, Integer StartX, Integer StartY, Integer StopX, Integer StopY,
                            TGridDrawState IncludeDrawState, const TGridDrawInfo& Info) {
  TCanvas* canvas = GetCanvas();
  const TGridOptions o = GetOptions();
  const bool fixed = IncludeDrawState.Contains(gdFixed);
  // Fixed cells are drawn in three bands. Those that start in the fixed columns end with them,
  // while the heading band starts at the first scrolled column and may run to the last. Without
  // fixed columns StopX is 0 and nothing is drawn.
  const Integer colEnd = (fixed && ACol < FFixedCols) ? FFixedCols : FColCount;
  const Integer rowEnd = (ARow < FFixedRows) ? FFixedRows : FRowCount;
  const TGridRect sel = GetSelection();
  const bool focused = HasFocus();
  Integer y = StartY;
  for (Integer r = ARow; r < rowEnd && y < StopY; ++r) {
    Integer h = GetRowHeights(r);
    if (h < 0) continue;
    Integer x = StartX;
    for (Integer c = ACol; c < colEnd && x < StopX; ++c) {
      Integer w = GetColWidths(c);
      if (w < 0) continue;
      TRect where{x, y, x + w, y + h};
      TGridDrawState state = IncludeDrawState;
      if (!fixed) {
        // Fixed cells are never marked selected or focused.
        if (PointInGridRect(c, r, sel)) state.Include(gdSelected);
        if (c == FCurrent.X && r == FCurrent.Y && focused) state.Include(gdFocused);
      }
      // Cells outside the area to be repainted are skipped, and their drawing events with them.
      if (RectVisible(canvas->GetHandle(), &where)) {
        // Set again for each cell, because the highlight or a drawing handler may have changed the
        // font.
        canvas->GetFont()->Assign(GetFont());
        canvas->GetBrush()->SetStyle(bsSolid);
        // With default drawing off, DrawCell has to paint the background as well.
        if (FDefaultDrawing) {
          if (fixed) {
            canvas->GetBrush()->SetColor(FFixedColor);
          } else if (state.Contains(gdSelected) &&
                     (!state.Contains(gdFocused) || o.Contains(goDrawFocusSelected) || o.Contains(goRowSelect))) {
            canvas->GetBrush()->SetColor(clHighlight);
            canvas->GetFont()->SetColor(clHighlightText);
          } else {
            canvas->GetBrush()->SetColor(FColor);
          }
          canvas->FillRect(where);
        }
        // Font and brush are already set for the cell's state, so a descendant can draw its text
        // straight away.
        DrawCell(c, r, where, state);
        if (FDefaultDrawing && fixed && FCtl3D && o.Contains(goFixedVertLine) && o.Contains(goFixedHorzLine)) {
          TRect edge = where;
          DrawEdge(canvas->GetHandle(), &edge, BDR_RAISEDINNER, BF_RECT);
        }
        // No focus rectangle while an editor covers the cell, nor with row selection, where the
        // highlighted row already shows the position.
        if (FDefaultDrawing && state.Contains(gdFocused) && !o.Contains(goRowSelect) &&
            !(FEditorMode && FInplaceEdit && FInplaceEdit->GetVisible())) {
          canvas->GetBrush()->SetColor(FColor);
          canvas->DrawFocusRect(where);
        }
      }
      x += w + Info.Horz.EffectiveLineWidth;
    }
    y += h + Info.Vert.EffectiveLineWidth;
  }
}

void TCustomGrid::DrawLines(const TGridDrawInfo& Info) {
  TCanvas* canvas = GetCanvas();
  const TGridOptions o = GetOptions();
  const Integer lw = FGridLineWidth;
  // Lines are filled rectangles in the gaps that DrawCells leaves between the cells.
  if (lw <= 0) return;
  auto fill = [&](const TRect& r, TColor color) {
    if (r.Right <= r.Left || r.Bottom <= r.Top) return;
    canvas->GetBrush()->SetStyle(bsSolid);
    canvas->GetBrush()->SetColor(color);
    canvas->FillRect(r);
  };
  const TColor fixedLine = clBlack, gridLine = clSilver;
  const Integer bottom = Info.Vert.GridBoundary, right = Info.Horz.GridBoundary;
  const Integer vfb = Info.Vert.FixedBoundary, hfb = Info.Horz.FixedBoundary;
  // Vertical lines.
  if (Info.Horz.EffectiveLineWidth > 0) {
    Integer x = 0;
    auto column = [&](Integer c, bool fixedCol) {
      Integer w = GetColWidths(c);
      if (w < 0) return;
      x += w;
      if (fixedCol) {
        if (o.Contains(goFixedVertLine)) fill(TRect{x, 0, x + lw, bottom}, fixedLine);
      } else {
        // A scrolled column's line is drawn in two parts, the stretch beside the fixed rows in the
        // fixed colour and the rest in the grid colour, as separate options control them.
        if (o.Contains(goFixedVertLine)) fill(TRect{x, 0, x + lw, vfb}, fixedLine);
        if (o.Contains(goVertLine)) fill(TRect{x, vfb, x + lw, bottom}, gridLine);
      }
      // Advances even where no line was drawn, so x stays in step with the positions DrawCells
      // used.
      x += lw;
    };
    for (Integer c = 0; c < FFixedCols; ++c) column(c, true);
    for (Integer c = FTopLeft.X; c < FColCount && x < Info.Horz.GridExtent; ++c) column(c, false);
  }
  // Horizontal lines.
  if (Info.Vert.EffectiveLineWidth > 0) {
    Integer y = 0;
    auto row = [&](Integer r, bool fixedRow) {
      Integer h = GetRowHeights(r);
      if (h < 0) return;
      y += h;
      if (fixedRow) {
        if (o.Contains(goFixedHorzLine)) fill(TRect{0, y, right, y + lw}, fixedLine);
      } else {
        if (o.Contains(goFixedHorzLine)) fill(TRect{0, y, hfb, y + lw}, fixedLine);
        if (o.Contains(goHorzLine)) fill(TRect{hfb, y, right, y + lw}, gridLine);
      }
      y += lw;
    };
    for (Integer r = 0; r < FFixedRows; ++r) row(r, true);
    for (Integer r = FTopLeft.Y; r < FRowCount && y < Info.Vert.GridExtent; ++r) row(r, false);
  }
}

void TCustomGrid::Paint() {
  TCanvas* canvas = GetCanvas();
  TGridDrawInfo info;
  CalcDrawInfo(info);
  const Integer hfb = info.Horz.FixedBoundary, vfb = info.Vert.FixedBoundary;
  const Integer right = info.Horz.GridBoundary, bottom = info.Vert.GridBoundary;
  // The corner, the heading rows, the fixed columns and the scrolled cells, each from its own
  // start cell and pixel. The three fixed parts carry gdFixed.
  DrawCells(0, 0, 0, 0, hfb, vfb, TGridDrawState{gdFixed}, info);
  DrawCells(FTopLeft.X, 0, hfb, 0, right, vfb, TGridDrawState{gdFixed}, info);
  DrawCells(0, FTopLeft.Y, 0, vfb, hfb, bottom, TGridDrawState{gdFixed}, info);
  DrawCells(FTopLeft.X, FTopLeft.Y, hfb, vfb, right, bottom, TGridDrawState{}, info);
  DrawLines(info);
  // The room beyond the last column and row; the boundaries already lie
  // past the lines that close the last cells.
  canvas->GetBrush()->SetStyle(bsSolid);
  canvas->GetBrush()->SetColor(FColor);
  if (right < info.Horz.GridExtent) canvas->FillRect(TRect{right, 0, info.Horz.GridExtent, info.Vert.GridExtent});
  // Ends at the grid's right boundary, because the strip beyond it has just been filled to full
  // height.
  if (bottom < info.Vert.GridExtent) canvas->FillRect(TRect{0, bottom, right, info.Vert.GridExtent});
}

// --- keys

void TCustomGrid::KeyDown(Word& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  if (Key == 0) return;
  // A refused key is consumed, so it does nothing at all.
  if (!CanGridAcceptKey(Key, Shift)) {
    Key = 0;
    return;
  }
  const TGridOptions o = GetOptions();
  const bool rowSelect = o.Contains(goRowSelect);
  TGridDrawInfo info;
  CalcDrawInfo(info);
  // Shift with range selection moves the anchor end, the rest the current cell.
  const bool shiftSelect = Shift.Contains(ssShift) && o.Contains(goRangeSelect) && Key != VK_TAB;
  // The switch changes copies and may take them out of range; everything is brought back into
  // bounds once, after it.
  TGridCoord cur = shiftSelect ? FAnchor : FCurrent, tl = FTopLeft;
  const Integer pageRows = std::max<Integer>(1, GetVisibleRowCount());
  const Integer firstCol = NextVisibleCol(FFixedCols - 1, 1), lastCol = NextVisibleCol(FColCount, -1);
  bool handled = true;
  const bool ctrl = Shift.Contains(ssCtrl);
  switch (Key) {
    case VK_UP: --cur.Y; break;
    case VK_DOWN: ++cur.Y; break;
    case VK_LEFT:
      if (rowSelect) {
        // With whole rows selected there is no column to move to, so Left and Right scroll by one
        // column.
        Integer c = NextVisibleCol(tl.X, -1);
        if (c >= 0) tl.X = c;
      } else if (Integer c = NextVisibleCol(cur.X, -1); c >= 0) {
        cur.X = c;
      }
      break;
    case VK_RIGHT:
      if (rowSelect) {
        Integer c = NextVisibleCol(tl.X, 1);
        if (c >= 0) tl.X = c;
      } else if (Integer c = NextVisibleCol(cur.X, 1); c >= 0) {
        cur.X = c;
      }
      break;
    case VK_NEXT:
      // Cell and view move by the same amount, which keeps the cell at its place on screen until
      // one of the ends is reached.
      cur.Y += pageRows;
      tl.Y += pageRows;
      break;
    case VK_PRIOR:
      cur.Y -= pageRows;
      tl.Y -= pageRows;
      break;
    case VK_HOME:
      // Home goes to the first column, and with Ctrl to the first row as well. With row selection
      // it goes to the first row and scrolls fully left, while Ctrl then leaves the horizontal
      // position alone. End mirrors this.
      if (ctrl || rowSelect) cur.Y = FFixedRows;
      if (!ctrl || !rowSelect) {
        if (rowSelect) tl.X = FFixedCols;
        else if (firstCol >= 0) cur.X = firstCol;
      }
      break;
    case VK_END:
      if (ctrl || rowSelect) cur.Y = FRowCount - 1;
      if (!ctrl || !rowSelect) {
        if (rowSelect) tl.X = CalcMaxTopLeft(TGridCoord{FColCount - 1, tl.Y}, info).X;
        else if (lastCol >= 0) cur.X = lastCol;
      }
      break;
    case VK_TAB:
      // Left unconsumed when the grid does not use Tab, so it can still move between controls.
      if (!o.Contains(goTabs) || Shift.Contains(ssAlt)) {
        handled = false;
        break;
      }
      if (!Shift.Contains(ssShift)) {
        Integer c = NextVisibleCol(cur.X, 1);
        // Past the last column Tab goes on to the first column of the next row, and from the last
        // row back to the first. With row selection each Tab goes down one row.
        if (c < 0 || rowSelect) {
          c = firstCol;
          ++cur.Y;
          if (cur.Y >= FRowCount) cur.Y = FFixedRows;
        }
        if (c >= 0) cur.X = c;
      } else {
        Integer c = NextVisibleCol(cur.X, -1);
        if (c < 0 || rowSelect) {
          c = lastCol;
          --cur.Y;
          if (cur.Y < FFixedRows) cur.Y = FRowCount - 1;
        }
        if (c >= 0) cur.X = c;
      }
      break;
    case VK_F2:
      SetEditorMode(true);
      Key = 0;
      return;
    default: handled = false; break;
  }
  if (!handled) return;
  Key = 0;
  const TGridCoord maxTl = CalcMaxTopLeft(TGridCoord{FColCount - 1, FRowCount - 1}, info);
  // The max covers a limit below the fixed columns, as std::clamp needs ordered bounds.
  tl.X = std::clamp<Integer>(tl.X, FFixedCols, std::max(FFixedCols, maxTl.X));
  tl.Y = std::clamp<Integer>(tl.Y, FFixedRows, std::max(FFixedRows, maxTl.Y));
  cur.X = std::clamp<Integer>(cur.X, FFixedCols, FColCount - 1);
  cur.Y = std::clamp<Integer>(cur.Y, FFixedRows, FRowCount - 1);
  // The view is scrolled before the cell moves, so that ClampInView finds the cell in view and
  // seldom has to scroll again.
  if (tl.X != FTopLeft.X || tl.Y != FTopLeft.Y) MoveTopLeft(tl.X, tl.Y);
  if (shiftSelect) {
    if (cur.X != FAnchor.X || cur.Y != FAnchor.Y) MoveAnchor(cur);
  } else if (cur.X != FCurrent.X || cur.Y != FCurrent.Y) {
    FocusCell(cur.X, cur.Y, true);
  }
}

void TCustomGrid::KeyPress(char& Key) {
  TCustomControl::KeyPress(Key);
  if (Key == 0) return;
  const TGridOptions o = GetOptions();
  if (Key == '\r' && !o.Contains(goAlwaysShowEditor)) {
    // Enter switches the editor on and off, except for one that is always shown.
    if (FEditorMode) HideEditor();
    else ShowEditor();
    Key = 0;
    return;
  }
  const auto ch = static_cast<uint8_t>(Key);
  if (o.Contains(goEditing) && (Key == '\b' || ch >= 32)) {
    // Kept aside because Key is cleared first: the character reaches the editor as a message and
    // must not be processed twice.
    char k = Key;
    Key = 0;
    ShowEditorChar(k);
  }
}

// --- mouse

void TCustomGrid::CalcSizingState(Integer X, Integer Y, TGridState& State, Integer& Index, Integer& SizingPos,
                                  Integer& SizingOfs, TGridDrawInfo& FixedInfo) {
  State = gsNormal;
  Index = -1;
  CalcDrawInfo(FixedInfo);
  const TGridOptions o = GetOptions();
  auto axis = [&](Integer p, const TGridAxisDrawInfo& a, bool horz, TGridState s) {
    Integer pos = 0;
    auto test = [&](Integer i) {
      // Walks the visible edges and compares p with the middle of each line. A first column of 64
      // with a line of 1 has its edge at 64, so positions 62 to 66 catch it.
      Integer size = horz ? GetColWidths(i) : GetRowHeights(i);
      if (size < 0) return false;
      Integer start = pos;
      pos += size;
      Integer mid = pos + a.EffectiveLineWidth / 2;
      if (std::abs(p - mid) <= SizingTolerance) {
        State = s;
        Index = i;
        SizingPos = pos;
        // The distance between mouse and edge is kept, so the edge does not jump when the drag
        // starts. FSizingStart holds the cell's near side, from which MouseUp works out the new
        // size.
        SizingOfs = pos - p;
        FSizingStart = start;
        return true;
      }
      pos += a.EffectiveLineWidth;
      return false;
    };
    for (Integer i = 0; i < a.FixedCellCount; ++i)
      if (test(i)) return;
    for (Integer i = a.FirstGridCell; i < a.GridCellCount && pos < a.GridExtent; ++i)
      if (test(i)) return;
  };
  // Columns are sized only from the fixed rows and rows only from the fixed columns. In the
  // corner, columns are tested first.
  if (o.Contains(goColSizing) && Y >= 0 && Y < FixedInfo.Vert.FixedBoundary) axis(X, FixedInfo.Horz, true, gsColSizing);
  if (State == gsNormal && o.Contains(goRowSizing) && X >= 0 && X < FixedInfo.Horz.FixedBoundary)
    axis(Y, FixedInfo.Vert, false, gsRowSizing);
}

void TCustomGrid::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (!InState(csDesigning) && (CanFocus() || !GetParentForm(this))) {
    if (!HasFocus()) SetFocus();
    // If focus could not be taken, the click is abandoned and the mouse released, so that no drag
    // begins in a grid without focus.
    if (!HasFocus()) {
      SetMouseCapture(false);
      return;
    }
  }
  // The second press of a double click only raises the event; it neither moves the cell nor starts
  // a drag.
  if (Button == mbLeft && Shift.Contains(ssDouble)) {
    DblClick();
  } else if (Button == mbLeft) {
    TGridDrawInfo info;
    // Sizing is tested before cells, since an edge lies inside the area that MouseCoord gives to a
    // cell.
    CalcSizingState(X, Y, FGridState, FSizingIndex, FSizingPos, FSizingOfs, info);
    if (FGridState == gsNormal) {
      TGridCoord cell = MouseCoord(X, Y);
      const TGridOptions o = GetOptions();
      if (cell.X >= FFixedCols && cell.Y >= FFixedRows) {
        if (o.Contains(goEditing)) {
          // In a grid that can be edited, a click on the current cell opens the editor and one
          // elsewhere moves there. Such a grid starts no drag selection.
          if (cell.X == FCurrent.X && cell.Y == FCurrent.Y) {
            ShowEditor();
          } else {
            MoveCurrent(cell.X, cell.Y, true, true);
            UpdateEdit();
          }
          Click();
        } else {
          FGridState = gsSelecting;
          if (Shift.Contains(ssShift)) MoveAnchor(cell);
          else MoveCurrent(cell.X, cell.Y, true, true);
        }
      } else if (o.Contains(goColMoving) && cell.Y >= 0 && cell.Y < FFixedRows && cell.X >= FFixedCols) {
        FGridState = gsColMoving;
        // Source and target start out equal, so releasing without a drag moves nothing.
        FMoveIndex = FMovePos = cell.X;
      } else if (o.Contains(goRowMoving) && cell.X >= 0 && cell.X < FFixedCols && cell.Y >= FFixedRows) {
        FGridState = gsRowMoving;
        FMoveIndex = FMovePos = cell.Y;
      }
    }
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomGrid::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  switch (FGridState) {
    case gsSelecting: {
      TGridCoord cell = MouseCoord(X, Y);
      // Outside the scrolled cells the selection stays at the last valid cell; a miss gives -1 and
      // fails the test too.
      if (cell.X >= FFixedCols && cell.Y >= FFixedRows) MoveAnchor(cell);
      break;
    }
    case gsColSizing:
    // Only the position is tracked during the drag; the new size is set on release.
    case gsRowSizing: FSizingPos = (FGridState == gsColSizing ? X : Y) + FSizingOfs; break;
    case gsColMoving: {
      TGridCoord cell = MouseCoord(X, Y);
      if (cell.X >= FFixedCols) FMovePos = cell.X;
      break;
    }
    case gsRowMoving: {
      TGridCoord cell = MouseCoord(X, Y);
      if (cell.Y >= FFixedRows) FMovePos = cell.Y;
      break;
    }
    default: break;
  }
  TCustomControl::MouseMove(Shift, X, Y);
}

void TCustomGrid::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  const TGridState state = FGridState;
  // Reset before anything else runs, so that a handler or an exception cannot leave the grid in
  // the middle of a drag.
  FGridState = gsNormal;
  try {
    switch (state) {
      case gsSelecting:
        // Put back for a moment so that MouseMove extends the selection to the point of release.
        FGridState = gsSelecting;
        MouseMove(Shift, X, Y);
        FGridState = gsNormal;
        UpdateEdit();
        Click();
        break;
      case gsColSizing:
      case gsRowSizing: {
        Integer pos = (state == gsColSizing ? X : Y) + FSizingOfs;
        // At least 1, because a negative width would hide the column. With the start at 65, an
        // offset of 1 and the mouse at 120, the size is 121 - 65 = 56.
        Integer size = std::max<Integer>(1, pos - FSizingStart);
        if (state == gsColSizing) SetColWidths(FSizingIndex, size);
        else SetRowHeights(FSizingIndex, size);
        break;
      }
      case gsColMoving:
        if (FMovePos != FMoveIndex) MoveColumn(FMoveIndex, FMovePos);
        break;
      case gsRowMoving:
        if (FMovePos != FMoveIndex) MoveRow(FMoveIndex, FMovePos);
        break;
      default: break;
    }
  } catch (...) {
    // The inherited part still sees the button go up before the exception travels on.
    TCustomControl::MouseUp(Button, Shift, X, Y);
    throw;
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

bool TCustomGrid::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  bool r = TCustomControl::DoMouseWheelDown(Shift, MousePos);
  if (!r) {
    // The wheel moves the current cell by a row and scrolls only when the cell would leave the
    // view. It counts as handled even at the last row.
    if (FCurrent.Y < FRowCount - 1) FocusCell(FCurrent.X, FCurrent.Y + 1, true);
    r = true;
  }
  return r;
}

bool TCustomGrid::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  bool r = TCustomControl::DoMouseWheelUp(Shift, MousePos);
  if (!r) {
    if (FCurrent.Y > FFixedRows) FocusCell(FCurrent.X, FCurrent.Y - 1, true);
    r = true;
  }
  return r;
}

// --- messages

void TCustomGrid::WMGetDlgCode(TMessage& M) {
  M.Result = DLGC_WANTARROWS;
  const TGridOptions o = GetOptions();
  if (o.Contains(goRowSelect)) return;
  if (o.Contains(goTabs)) M.Result |= DLGC_WANTTAB;
  if (o.Contains(goEditing)) M.Result |= DLGC_WANTCHARS;
}

void TCustomGrid::WMSetFocus(TMessage& M) {
  DefaultHandler(M);
  // A visible editor takes the focus over at once, so typing continues there after the window has
  // been reactivated.
  if (FInplaceEdit && FInplaceEdit->GetVisible() && FEditorMode && FInplaceEdit->HandleAllocated()) {
    ::SetFocus(FInplaceEdit->GetHandle());
    return;
  }
  Invalidate();
}

void TCustomGrid::WMKillFocus(TMessage& M) {
  DefaultHandler(M);
  Invalidate();
}

void TCustomGrid::WMSize(TMessage& M) {
  TCustomControl::WMSize(M);
  UpdateScrollBars();
  if (FEditorMode) UpdateEdit();
  Invalidate();
}

void TCustomGrid::VertScrollRange(Integer& Last, Integer& Page, Integer& Pos) {
  TGridDrawInfo info;
  CalcDrawInfo(info);
  const TGridCoord maxTl = CalcMaxTopLeft(TGridCoord{FColCount - 1, FRowCount - 1}, info);
  // Scroll positions count from the first row that can scroll. With 1 fixed row and a limit of row
  // 7 the last position is 6, and top row 4 is position 3.
  Last = std::max<Integer>(0, maxTl.Y - FFixedRows);
  Page = std::max<Integer>(1, GetVisibleRowCount());
  Pos = std::clamp<Integer>(FTopLeft.Y - FFixedRows, 0, Last);
}

void TCustomGrid::UpdateScrollBars() {
  if (!HandleAllocated() || FUpdatingScrollBars || FScrollBars == ssNone) return;
  // Setting a bar can resize the client area, which comes back here through WMSize; the flag stops
  // that recursion.
  FUpdatingScrollBars = true;
  // Showing or hiding one bar narrows or widens the room of the other: a
  // few rounds settle it.
  for (int round = 0; round < 3; ++round) {
    const TRect before = GetClientRect();
    auto set = [&](int Bar, Integer Last, Integer Page, Integer Pos) {
      SCROLLINFO si;
      si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
      si.nMin = 0;
      // With a page, the range is widened so that the last position puts
      // the last page in view.
      si.nMax = Last > 0 ? Last + std::max<Integer>(Page, 1) - 1 : 0;
      // With Last 6 and Page 3 the maximum is 8, and the furthest thumb position is 8 - 3 + 1 = 6.
      // When everything fits, range and page are 0 and Windows hides the bar.
      si.nPage = static_cast<UINT>(Last > 0 ? std::max<Integer>(Page, 1) : 0);
      si.nPos = Pos;
      SetScrollInfo(GetHandle(), Bar, &si, TRUE);
    };
    if (FScrollBars == ssHorizontal || FScrollBars == ssBoth) {
      TGridDrawInfo info;
      CalcDrawInfo(info);
      const TGridCoord maxTl = CalcMaxTopLeft(TGridCoord{FColCount - 1, FRowCount - 1}, info);
      const Integer last = std::max<Integer>(0, maxTl.X - FFixedCols);
      set(SB_HORZ, last, GetVisibleColCount(), std::clamp<Integer>(FTopLeft.X - FFixedCols, 0, last));
    }
    if (FScrollBars == ssVertical || FScrollBars == ssBoth) {
      Integer last = 0, page = 0, pos = 0;
      VertScrollRange(last, page, pos);
      set(SB_VERT, last, page, pos);
    }
    // The client area has kept its size, so the figures just set are final.
    if (GetClientRect() == before) break;
  }
  FUpdatingScrollBars = false;
}

void TCustomGrid::ModifyScrollBar(bool Vertical, Integer ScrollCode, Integer Pos) {
  TGridDrawInfo info;
  CalcDrawInfo(info);
  const TGridCoord maxTl = CalcMaxTopLeft(TGridCoord{FColCount - 1, FRowCount - 1}, info);
  TGridCoord tl = FTopLeft;
  // A reference into tl, so one switch serves both directions. The horizontal scroll codes have
  // the same values as the vertical ones.
  Integer& v = Vertical ? tl.Y : tl.X;
  const Integer lo = Vertical ? FFixedRows : FFixedCols;
  const Integer hi = std::max(lo, Vertical ? maxTl.Y : maxTl.X);
  const Integer page = std::max<Integer>(1, Vertical ? GetVisibleRowCount() : GetVisibleColCount());
  switch (ScrollCode) {
    case ui::SB_LINEUP: --v; break;
    case ui::SB_LINEDOWN: ++v; break;
    case ui::SB_PAGEUP: v -= page; break;
    case ui::SB_PAGEDOWN: v += page; break;
    case ui::SB_THUMBPOSITION:
    case ui::SB_THUMBTRACK:
      // Without goThumbTracking the view waits for the thumb to be released, which arrives as
      // SB_THUMBPOSITION.
      if (ScrollCode == ui::SB_THUMBTRACK && !GetOptions().Contains(goThumbTracking)) return;
      v = lo + Pos;
      break;
    case ui::SB_TOP: v = lo; break;
    case ui::SB_BOTTOM: v = hi; break;
    default: return;
  }
  // The steps above may overshoot either end; this is the only check they get.
  v = std::clamp(v, lo, hi);
  MoveTopLeft(tl.X, tl.Y);
}

void TCustomGrid::WMVScroll(TMessage& M) {
  ModifyScrollBar(true, LOWORD(M.WParam), static_cast<int16_t>(HIWORD(M.WParam)));
}

void TCustomGrid::WMHScroll(TMessage& M) {
  ModifyScrollBar(false, LOWORD(M.WParam), static_cast<int16_t>(HIWORD(M.WParam)));
}

void TCustomGrid::WMCancelMode(TMessage& M) {
  // A drag in progress is dropped, and its sizing or move is not carried out.
  FGridState = gsNormal;
  TCustomControl::WMCancelMode(M);
}

void TCustomGrid::CMCancelMode(TMessage&) { FGridState = gsNormal; }

// Reports the background as erased, since Paint covers the whole client area and erasing first
// would only flicker.
void TCustomGrid::WMEraseBkgnd(TMessage& M) { M.Result = 1; }

void TCustomGrid::CMFontChanged(TMessage& M) {
  TCustomControl::CMFontChanged(M);
  // The editor keeps its own copy of the font, which has to follow the grid's.
  if (FInplaceEdit) FInplaceEdit->GetFont()->Assign(GetFont());
}

// ================================================================ TDrawGrid

TDrawGrid::TDrawGrid(TComponent* AOwner) : TCustomGrid(AOwner) {}

void TDrawGrid::DescribeClass(TClassBuilder<TDrawGrid>& c) {
  c.Property("BorderStyle", &TDrawGrid::GetBorderStyle, &TDrawGrid::SetBorderStyle).Default(bsSingle);
  c.Property("ScrollBars", &TDrawGrid::GetScrollBars, &TDrawGrid::SetScrollBars).Default(ssBoth);
  c.Property("ColCount", &TDrawGrid::GetColCount, &TDrawGrid::SetColCount).Default(5);
  c.Property("DefaultColWidth", &TDrawGrid::GetDefaultColWidth, &TDrawGrid::SetDefaultColWidth).Default(64);
  c.Property("DefaultRowHeight", &TDrawGrid::GetDefaultRowHeight, &TDrawGrid::SetDefaultRowHeight).Default(24);
  c.Property("DefaultDrawing", &TDrawGrid::GetDefaultDrawing, &TDrawGrid::SetDefaultDrawing).Default(true);
  c.Property("FixedColor", &TDrawGrid::GetFixedColor, &TDrawGrid::SetFixedColor)
      .Type(TypeInfoTColor())
      .Default(clBtnFace);
  c.Property("FixedCols", &TDrawGrid::GetFixedCols, &TDrawGrid::SetFixedCols).Default(1);
  c.Property("RowCount", &TDrawGrid::GetRowCount, &TDrawGrid::SetRowCount).Default(5);
  c.Property("FixedRows", &TDrawGrid::GetFixedRows, &TDrawGrid::SetFixedRows).Default(1);
  c.Property("GridLineWidth", &TDrawGrid::GetGridLineWidth, &TDrawGrid::SetGridLineWidth).Default(1);
  c.Property("Options", &TDrawGrid::GetOptions, &TDrawGrid::SetOptions)
      .Default(TGridOptions{goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect});
  c.Override("TabStop").Default(true);
  c.Property("OnColumnMoved", &TDrawGrid::OnColumnMoved);
  c.Property("OnDrawCell", &TDrawGrid::OnDrawCell);
  c.Property("OnGetEditMask", &TDrawGrid::OnGetEditMask);
  c.Property("OnGetEditText", &TDrawGrid::OnGetEditText);
  c.Property("OnRowMoved", &TDrawGrid::OnRowMoved);
  c.Property("OnSelectCell", &TDrawGrid::OnSelectCell);
  c.Property("OnSetEditText", &TDrawGrid::OnSetEditText);
  c.Property("OnTopLeftChanged", &TDrawGrid::OnTopLeftChanged);
}

void TDrawGrid::DrawCell(Integer ACol, Integer ARow, const TRect& ARect, TGridDrawState AState) {
  if (OnDrawCell) OnDrawCell(this, ACol, ARow, ARect, AState);
}

bool TDrawGrid::SelectCell(Integer ACol, Integer ARow) {
  // Without a handler every cell may be selected.
  bool can = true;
  if (OnSelectCell) OnSelectCell(this, ACol, ARow, can);
  return can;
}

AnsiString TDrawGrid::GetEditText(Integer ACol, Integer ARow) {
  AnsiString v;
  if (OnGetEditText) OnGetEditText(this, ACol, ARow, v);
  return v;
}

void TDrawGrid::SetEditText(Integer ACol, Integer ARow, const AnsiString& Value) {
  if (OnSetEditText) OnSetEditText(this, ACol, ARow, Value);
}

AnsiString TDrawGrid::GetEditMask(Integer ACol, Integer ARow) {
  AnsiString v;
  if (OnGetEditMask) OnGetEditMask(this, ACol, ARow, v);
  return v;
}

void TDrawGrid::ColumnMoved(Integer FromIndex, Integer ToIndex) {
  if (OnColumnMoved) OnColumnMoved(this, FromIndex, ToIndex);
}

void TDrawGrid::RowMoved(Integer FromIndex, Integer ToIndex) {
  if (OnRowMoved) OnRowMoved(this, FromIndex, ToIndex);
}

void TDrawGrid::TopLeftChanged() {
  // The inherited part goes first, so the editor already sits in its new place when the event
  // fires.
  TCustomGrid::TopLeftChanged();
  if (OnTopLeftChanged) OnTopLeftChanged(this);
}

// ============================================================== TStringGrid

TStringGrid::TStringGrid(TComponent* AOwner) : TDrawGrid(AOwner) { SizeChanged(0, 0); }

// Also called by the constructor to create the first cells. Rows are the outer vector, so a cell
// is FCells[row][column]. Cells that remain keep their contents; those cut off lose their text and
// their object pointer, and the object itself is not freed.
void TStringGrid::SizeChanged(Integer, Integer) {
  FCells.resize(static_cast<std::size_t>(FRowCount));
  for (auto& row : FCells) row.resize(static_cast<std::size_t>(FColCount));
}

TStringGrid::TCell* TStringGrid::CellAt(Integer ACol, Integer ARow) {
  // Raises for a cell that does not exist, so the accessors built on this need no checks of their
  // own. The pointer is good only until the grid is resized or rows and columns are moved.
  if (ACol < 0 || ARow < 0 || ACol >= FColCount || ARow >= FRowCount) throw EInvalidGridOperation(SIndexOutOfRange);
  return &FCells[static_cast<std::size_t>(ARow)][static_cast<std::size_t>(ACol)];
}

const TStringGrid::TCell* TStringGrid::CellAt(Integer ACol, Integer ARow) const {
  return const_cast<TStringGrid*>(this)->CellAt(ACol, ARow);
}

AnsiString TStringGrid::GetCells(Integer ACol, Integer ARow) const { return CellAt(ACol, ARow)->Text; }

void TStringGrid::SetCells(Integer ACol, Integer ARow, const AnsiString& Value) {
  TCell* c = CellAt(ACol, ARow);
  // An unchanged text causes no repaint, which keeps repeated filling of the grid cheap.
  if (c->Text == Value) return;
  c->Text = Value;
  InvalidateCell(ACol, ARow);
}

void* TStringGrid::GetObjects(Integer ACol, Integer ARow) const { return CellAt(ACol, ARow)->Object; }

void TStringGrid::SetObjects(Integer ACol, Integer ARow, void* Value) { CellAt(ACol, ARow)->Object = Value; }

std::vector<AnsiString> TStringGrid::GetCols(Integer Index) const {
  std::vector<AnsiString> r;
  for (Integer row = 0; row < FRowCount; ++row) r.push_back(GetCells(Index, row));
  return r;
}

void TStringGrid::SetCols(Integer Index, const std::vector<AnsiString>& Values) {
  // Covers the whole column, fixed rows included. Missing values empty their cells and surplus
  // ones are ignored.
  for (Integer row = 0; row < FRowCount; ++row)
    SetCells(Index, row, row < static_cast<Integer>(Values.size()) ? Values[static_cast<std::size_t>(row)] : "");
}

std::vector<AnsiString> TStringGrid::GetRows(Integer Index) const {
  std::vector<AnsiString> r;
  for (Integer col = 0; col < FColCount; ++col) r.push_back(GetCells(col, Index));
  return r;
}

void TStringGrid::SetRows(Integer Index, const std::vector<AnsiString>& Values) {
  for (Integer col = 0; col < FColCount; ++col)
    SetCells(col, Index, col < static_cast<Integer>(Values.size()) ? Values[static_cast<std::size_t>(col)] : "");
}

void TStringGrid::DrawCell(Integer ACol, Integer ARow, const TRect& ARect, TGridDrawState AState) {
  // TextRect clips the text to the cell and fills the background with the colour DrawCells chose.
  // The event comes after it, so a handler can draw over the text.
  if (FDefaultDrawing) GetCanvas()->TextRect(ARect, ARect.Left + 2, ARect.Top + 2, GetCells(ACol, ARow));
  TDrawGrid::DrawCell(ACol, ARow, ARect, AState);
}

AnsiString TStringGrid::GetEditText(Integer ACol, Integer ARow) {
  AnsiString v = GetCells(ACol, ARow);
  // The handler receives the cell's text and may replace it with another form for editing.
  if (OnGetEditText) OnGetEditText(this, ACol, ARow, v);
  return v;
}

void TStringGrid::SetEditText(Integer ACol, Integer ARow, const AnsiString& Value) {
  // Stored before the event, so a handler already reads the new value from the grid.
  SetCells(ACol, ARow, Value);
  TDrawGrid::SetEditText(ACol, ARow, Value);
}

void TStringGrid::ColumnMoved(Integer FromIndex, Integer ToIndex) {
  // Every row gets the same erase and insert as the widths in MoveColumn, and the event follows
  // when text and objects are in their new places.
  for (auto& row : FCells) {
    TCell c = row[static_cast<std::size_t>(FromIndex)];
    row.erase(row.begin() + FromIndex);
    row.insert(row.begin() + ToIndex, c);
  }
  TDrawGrid::ColumnMoved(FromIndex, ToIndex);
}

void TStringGrid::RowMoved(Integer FromIndex, Integer ToIndex) {
  // The row is copied out before the erase, so its cells and object pointers travel together.
  auto r = FCells[static_cast<std::size_t>(FromIndex)];
  FCells.erase(FCells.begin() + FromIndex);
  FCells.insert(FCells.begin() + ToIndex, r);
  TDrawGrid::RowMoved(FromIndex, ToIndex);
}

void RegisterGridClasses() {
  RegisterClasses({TDrawGrid::StaticClass(), TStringGrid::StaticClass(), TInplaceEdit::StaticClass()});
}
