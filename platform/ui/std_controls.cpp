/*
 * Draws labels, buttons, check boxes, edits and memos and handles their input. An edit works in
 * one of two modes: if HasEditWindow() is true, the native window owns text, selection and undo,
 * and FText is a copy refreshed by SyncWindowText. Otherwise this code does the editing itself,
 * with the selection in FSelStart and FSelLength. There, typing, pasting and deleting go through
 * ReplaceSel, which sets FChanging around SetText so that CMTextChanged leaves the new selection
 * and undo state alone. A memo's lines aren't stored but worked out from its text at each use.
 */
#include "platform/ui/std_controls.h"

#include <algorithm>

#include "platform/rtl/text_case.h"
#include "platform/ui/forms.h"
#include "platform/ui/menus.h"
#include "platform/ui/rich_edit_window.h"
#include "platform/ui/wide_window_api.h"

// ------------------------------------------------------------------ TLabel

TCustomLabel::TCustomLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  ControlStyle = TControlStyle{csCaptureMouse, csClickEvents, csSetCaption, csOpaque, csReplicatable, csDoubleClicks};
  FWidth = 65;
  FHeight = 17;
  FAutoSize = true;
  FColor = clBtnFace;
}

void TCustomLabel::DescribeClass(TClassBuilder<TCustomLabel>& c) {
  c.Property("Alignment", &TCustomLabel::Alignment).Default(taLeftJustify);
  c.Property("AutoSize", &TCustomLabel::GetAutoSize, &TCustomLabel::SetAutoSize).Default(true);
  c.Property("FocusControl", &TCustomLabel::FocusControl);
  c.Property("Layout", &TCustomLabel::Layout).Default(tlTop);
  c.Property("ShowAccelChar", &TCustomLabel::ShowAccelChar).Default(true);
  c.Property("Transparent", &TCustomLabel::GetTransparent, &TCustomLabel::SetTransparent).Default(false);
  c.Property("WordWrap", &TCustomLabel::WordWrap).Default(false);
  c.Message(CM_TEXTCHANGED, &TCustomLabel::CMTextChanged);
  c.Message(CM_DIALOGCHAR, &TCustomLabel::CMDialogChar);
}

void TCustomLabel::SetTransparent(bool V) {
  // Transparency is kept as the absence of csOpaque in ControlStyle, not in a field of its own.
  if (V) ControlStyle.Exclude(csOpaque);
  else ControlStyle.Include(csOpaque);
  Invalidate();
}

UINT TCustomLabel::DrawTextFlags() const {
  // Paint and AdjustSize both use these flags. If they differed, an auto-sized label would be
  // measured for another layout than the one drawn.
  UINT f = DT_EXPANDTABS | (Alignment == taCenter ? DT_CENTER : Alignment == taRightJustify ? DT_RIGHT : DT_LEFT);
  if (WordWrap) f |= DT_WORDBREAK;
  if (!ShowAccelChar) f |= DT_NOPREFIX;
  return f;
}

void TCustomLabel::Paint() {
  TCanvas* c = GetCanvas();
  TRect r = GetClientRect();
  if (!GetTransparent()) {
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(r);
  }
  c->GetBrush()->SetStyle(bsClear);
  c->SetFont(GetFont());
  if (!FEnabled) c->GetFont()->SetColor(clGrayText);
  UINT f = DrawTextFlags();
  if (Layout != tlTop) {
    // DrawText aligns vertically for single-line text only, so the text is measured first and the
    // rectangle moved. DT_CALCRECT overwrites its rectangle, hence the copy. In a height of 40,
    // text 16 high moves down 24 for tlBottom and 12 when centred.
    TRect calc = r;
    DrawControlText(c->GetHandle(), this, &calc, f | DT_CALCRECT);
    int dy = Layout == tlBottom ? r.Height() - calc.Height() : (r.Height() - calc.Height()) / 2;
    OffsetRect(&r, 0, dy);
  }
  DrawControlText(c->GetHandle(), this, &r, f);
}

void TCustomLabel::AdjustSize() {
  if (!GetAutoSize() || InState(csLoading)) return;
  // A memory DC lets the label be measured without a window or a canvas to paint on.
  HDC dc = CreateCompatibleDC(0);
  TCanvas c;
  c.SetHandle(dc);
  c.SetFont(GetFont());
  // Wrapped text keeps the current width and grows in height. Otherwise the width starts at 0 and
  // the measuring widens it to the text.
  TRect r{0, 0, WordWrap ? FWidth : 0, 0};
  // An empty caption is measured as a space, so that the label keeps the height of one line.
  if (GetCaption().empty()) DrawText(c.GetHandle(), " ", -1, &r, DrawTextFlags() | DT_CALCRECT);
  else DrawControlText(c.GetHandle(), this, &r, DrawTextFlags() | DT_CALCRECT);
  // The canvas must let go of the handle before the DC is deleted.
  c.SetHandle(0);
  DeleteDC(dc);
  Integer left = FLeft;
  // Right-aligned text keeps its right edge in place. A label at 10 with width 65 that shrinks to
  // 40 moves to 35, and its right edge stays at 75.
  if (Alignment == taRightJustify) left = FLeft + FWidth - r.Width();
  SetBounds(left, FTop, r.Width(), r.Height());
}

void TCustomLabel::CMTextChanged(TMessage&) {
  Invalidate();
  AdjustSize();
}

void TCustomLabel::CMDialogChar(TMessage& M) {
  // The label can't take the focus itself, so its accelerator passes it to FocusControl. If that
  // is unset or can't be focused, the message stays unhandled and another control may take the
  // character.
  if (FocusControl && FEnabled && ShowAccelChar && IsAccel(static_cast<Word>(M.WParam), GetCaption()) &&
      FocusControl->CanFocus()) {
    FocusControl->SetFocus();
    M.Result = 1;
  }
}

// ---------------------------------------------------------- TButtonControl

void TButtonControl::DescribeClass(TClassBuilder<TButtonControl>& c) {
  // The frame and focus rectangle depend on Focused(), so gaining or losing the focus must repaint
  // the control.
  c.Message(WM_SETFOCUS, &TButtonControl::WMFocusChangedRepaint);
  c.Message(WM_KILLFOCUS, &TButtonControl::WMFocusChangedRepaint);
}

// ----------------------------------------------------------------- TButton

TButton::TButton(TComponent* AOwner) : TButtonControl(AOwner) {
  // A release over the button clicks it (before MouseUp, as every click).
  ControlStyle = TControlStyle{csSetCaption, csDoubleClicks, csCaptureMouse, csClickEvents};
  FWidth = 75;
  FHeight = 25;
  FTabStop = true;
  FColor = clBtnFace;
}

void TButton::DescribeClass(TClassBuilder<TButton>& c) {
  c.Property("Cancel", &TButton::Cancel).Default(false);
  c.Property("Default", &TButton::Default).Default(false);
  c.Property("ModalResult", &TButton::ModalResult).Default(0);
  c.Message(CM_DIALOGKEY, &TButton::CMDialogKey);
  c.Message(CM_DIALOGCHAR, &TButton::CMDialogChar);
  c.Message(WM_GETDLGCODE, &TButton::WMGetDlgCode);
}

void TButton::Click() {
  // The form gets the modal result before the inherited click runs, so code run by the click can
  // still change it.
  if (TCustomForm* f = GetParentForm(this); f && ModalResult != 0) f->SetModalResult(ModalResult);
  TButtonControl::Click();
}

void TButton::Paint() {
  TCanvas* c = GetCanvas();
  TRect r = GetClientRect();
  c->GetBrush()->SetColor(clBtnFace);
  c->FillRect(r);
  HDC dc = c->GetHandle();
  TRect e = r;
  // The dark frame takes the outermost pixel, and the raised or sunken edge is then drawn one
  // pixel further in.
  if (Default || Focused()) {
    c->GetBrush()->SetColor(clWindowFrame);
    c->FrameRect(e);
    InflateRect(&e, -1, -1);
  }
  DrawEdge(dc, &e, FPressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
  c->SetFont(GetFont());
  c->GetBrush()->SetStyle(bsClear);
  if (!FEnabled) c->GetFont()->SetColor(clGrayText);
  // The text is centred in the full client rectangle and not in what the edge leaves, so it
  // doesn't shift when the frame appears. Only pressing moves it, by one pixel each way.
  TRect t = r;
  if (FPressed) OffsetRect(&t, 1, 1);
  DrawControlText(c->GetHandle(), this, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (Focused()) {
    TRect f = r;
    InflateRect(&f, -4, -4);
    c->DrawFocusRect(f);
  }
}

void TButton::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft && FEnabled) {
    // FPressed decides the look only. The click itself comes from the mouse handling that
    // csClickEvents switches on.
    FPressed = true;
    if (CanFocus()) SetFocus();
    Invalidate();
  }
  TButtonControl::MouseDown(Button, Shift, X, Y);
}

void TButton::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (FPressed) {
    FPressed = false;
    Invalidate();
  }
  TButtonControl::MouseUp(Button, Shift, X, Y);
}

void TButton::KeyDown(Word& Key, TShiftState Shift) {
  // The inherited call comes first, so that a key handler can clear Key and keep the space bar
  // from clicking.
  TButtonControl::KeyDown(Key, Shift);
  if (Key == VK_SPACE && FEnabled) {
    Key = 0;
    Click();
  }
}

void TButton::CMDialogKey(TMessage& M) {
  // The button needs no focus for this: Enter clicks the one marked Default and Escape the one
  // marked Cancel. A key with Shift, Ctrl or Alt held is passed on, as is one meant for a disabled
  // or hidden button.
  bool enter = M.WParam == VK_RETURN && Default, esc = M.WParam == VK_ESCAPE && Cancel;
  if ((enter || esc) && KeyDataToShiftState(M.LParam).Empty() && FEnabled && IsVisible()) {
    Click();
    M.Result = 1;
    return;
  }
  InheritedDispatch(TButton::StaticClass(), M);
}

void TButton::CMDialogChar(TMessage& M) {
  // As with Enter and Escape, the accelerator works without the focus. A character that isn't this
  // button's goes on to the inherited handler.
  if (IsAccel(static_cast<Word>(M.WParam), GetCaption()) && FEnabled && IsVisible()) {
    Click();
    M.Result = 1;
    return;
  }
  InheritedDispatch(TButton::StaticClass(), M);
}

void TButton::WMGetDlgCode(TMessage& M) { M.Result = DLGC_BUTTON | (Default ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON); }

// --------------------------------------------------------------- TCheckBox

TCheckBox::TCheckBox(TComponent* AOwner) : TButtonControl(AOwner) {
  ControlStyle = TControlStyle{csSetCaption, csDoubleClicks, csClickEvents};
  FWidth = 97;
  FHeight = 17;
  FTabStop = true;
  FColor = clBtnFace;
}

void TCheckBox::DescribeClass(TClassBuilder<TCheckBox>& c) {
  c.Property("Alignment", &TCheckBox::Alignment).Default(taRightJustify);
  c.Property("AllowGrayed", &TCheckBox::AllowGrayed).Default(false);
  c.Property("Checked", &TCheckBox::GetChecked, &TCheckBox::SetChecked).Default(false);
  c.Property("State", &TCheckBox::GetState, &TCheckBox::SetState).Default(cbUnchecked);
  c.Message(CM_DIALOGCHAR, &TCheckBox::CMDialogChar);
}

void TCheckBox::CMDialogChar(TMessage& M) {
  // Its accelerator focuses it and changes it, as a click does.
  if (IsAccel(static_cast<Word>(M.WParam), GetCaption()) && CanFocus()) {
    SetFocus();
    Click();
    M.Result = 1;
    return;
  }
  InheritedDispatch(TCheckBox::StaticClass(), M);
}

void TCheckBox::SetState(TCheckBoxState V) {
  // Setting the state it already has neither repaints nor counts as a click.
  if (V == FState) return;
  FState = V;
  Invalidate();
  // A change made from code raises the click as well, except while loading. The inherited Click is
  // called directly because TCheckBox::Click would toggle the state again.
  if (!FClicking && !InState(csLoading)) TButtonControl::Click();
}

void TCheckBox::Toggle() {
  // With AllowGrayed the order is unchecked, grayed, checked, unchecked. Without it the grayed
  // step is skipped, but a box set to cbGrayed from code still moves on to checked.
  switch (FState) {
    case cbUnchecked: SetState(AllowGrayed ? cbGrayed : cbChecked); break;
    case cbChecked: SetState(cbUnchecked); break;
    case cbGrayed: SetState(cbChecked); break;
  }
}

// The inherited Click isn't called here, since SetState calls it once the state has changed. A
// click handler therefore sees the new state.
void TCheckBox::Click() { Toggle(); }

void TCheckBox::KeyPress(char& Key) {
  TButtonControl::KeyPress(Key);
  if (Key == ' ') {
    Key = 0;
    Toggle();
  }
}

void TCheckBox::Paint() {
  TCanvas* c = GetCanvas();
  TRect r = GetClientRect();
  c->GetBrush()->SetColor(GetColor());
  c->FillRect(r);
  const int top = (r.Height() - ui::kCheckSize) / 2;
  ui::DrawCheckBox(c->GetHandle(), Alignment == taRightJustify ? 0 : r.Right - ui::kCheckSize, top, FState,
                   FEnabled);
  TRect t = r;
  // Alignment names the side of the text: with taRightJustify the box is at the left edge and the
  // text starts at x = 17.
  if (Alignment == taRightJustify) t.Left = 17;
  else t.Right -= 17;
  c->SetFont(GetFont());
  c->GetBrush()->SetStyle(bsClear);
  if (!FEnabled) c->GetFont()->SetColor(clGrayText);
  DrawControlText(c->GetHandle(), this, &t, DT_SINGLELINE | DT_VCENTER);
}

// ------------------------------------------------------------- TCustomEdit

TCustomEdit::TCustomEdit(TComponent* AOwner) : TWinControl(AOwner) {
  ControlStyle = TControlStyle{csClickEvents, csSetCaption, csDoubleClicks};
  FWidth = 121;
  FHeight = 25;
  FTabStop = true;
  FColor = clWindow;
  FParentColor = false;
  FCursor = crIBeam;
}

TCustomEdit::~TCustomEdit() = default;

void TCustomEdit::DescribeClass(TClassBuilder<TCustomEdit>& c) {
  c.Property("AutoSelect", &TCustomEdit::AutoSelect).Default(true);
  c.Property("BorderStyle", &TCustomEdit::BorderStyle).Default(bsSingle);
  c.Property("CharCase", &TCustomEdit::CharCase).Default(ecNormal);
  c.Property("HideSelection", &TCustomEdit::HideSelection).Default(true);
  c.Property("MaxLength", &TCustomEdit::GetMaxLength, &TCustomEdit::SetMaxLength).Default(0);
  c.Property("PasswordChar", &TCustomEdit::PasswordChar).Default('\0');
  c.Property("ReadOnly", &TCustomEdit::GetReadOnly, &TCustomEdit::SetReadOnly).Default(false);
  c.Property("Text", &TCustomEdit::GetText, &TCustomEdit::SetText);
  c.Property("OnChange", &TCustomEdit::OnChange);
  // WMClipboard treats any message it has no case for as an undo, so a message added to this list
  // needs its own case there.
  for (UINT m : {WM_CUT, WM_COPY, WM_PASTE, WM_CLEAR, WM_UNDO, EM_UNDO})
    c.Message(m, &TCustomEdit::WMClipboard);
  for (UINT m : {EM_GETSEL, EM_SETSEL, EM_REPLACESEL, EM_LINEFROMCHAR, EM_LINEINDEX, EM_GETLINECOUNT, EM_CANUNDO,
                 EM_SETREADONLY, EM_GETMODIFY, EM_SETMODIFY, EM_LIMITTEXT, EM_SCROLLCARET, EM_EMPTYUNDOBUFFER})
    c.Message(m, &TCustomEdit::EMMessage);
  c.Message(WM_GETDLGCODE, &TCustomEdit::WMGetDlgCode);
  c.Message(CM_TEXTCHANGED, &TCustomEdit::CMTextChanged);
  c.Message(WM_SETTEXT, &TCustomEdit::WMSetText);
  c.Message(CN_COMMAND, &TCustomEdit::CNCommand);
}

void TCustomEdit::DefaultHandler(TMessage& Message) {
  TWinControl::DefaultHandler(Message);
  // Any message that the native window has just handled may have changed its text, so the copy in
  // FText is checked here. The version number makes this cheap when nothing changed.
  if (HasEditWindow() && FHandle) SyncWindowText(false);
}

void TCustomEdit::SyncWindowText(bool Force) {
  if (!FHandle) return;
  const uint32_t version = ui::RichEditTextVersion(FHandle);
  // Reading the whole text after each message would be costly, so an unchanged version ends the
  // call. Force is for callers that can't rely on the stored version, such as CreateWnd with its
  // new window.
  if (!Force && version == FWindowTextVersion) return;
  FWindowTextVersion = version;
  // The window's own procedure, in its form: Text is the ANSI form.
  const bool wide = IsWindowUnicode(FHandle);
  // Calling the window procedure directly bypasses this control's own handlers. Sent the normal
  // way, the messages would reach DefaultHandler, which calls this method again.
  auto call = [&](UINT Msg, WPARAM W, LPARAM L) { return ui::CallWindowProcAs(false, wide, FDefWndProc, FHandle, Msg, W, L); };
  const auto n = static_cast<Integer>(call(WM_GETTEXTLENGTH, 0, 0));
  // WM_GETTEXT also writes a terminating null, so the buffer is one byte longer than the text. For
  // "abc" n is 3, the buffer 4, and got is 3.
  std::string buf(static_cast<size_t>(std::max(n, 0)) + 1, '\0');
  const auto got = call(WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
  // The reported length may be larger than the text really is, so the number of characters copied
  // decides the final size.
  buf.resize(static_cast<size_t>(std::clamp<LRESULT>(got, 0, n)));
  // FText is written directly, because SetText would send the text back to the window it came
  // from.
  FText = buf;
}

void TCustomEdit::CreateWnd() {
  TWinControl::CreateWnd();
  if (HasEditWindow()) {
    Perform(WM_SETFONT, static_cast<WPARAM>(GetFont()->GetHandle()), 0);
    // The window may have changed the text it was created with, for example by its own rules, so
    // FText is read back at once.
    SyncWindowText(true);
  }
}

void TCustomEdit::WMSetText(TMessage& M) {
  // The native window takes the text itself, and DefaultHandler then refreshes FText from it.
  if (HasEditWindow()) DefaultHandler(M);
  else TWinControl::WMSetText(M);
}

void TCustomEdit::CNCommand(TMessage& M) {
  // With a native window this is what leads to OnChange, since CMTextChanged returns before its
  // own call to Change.
  if (HIWORD(M.WParam) == EN_CHANGE) Change();
}

bool TCustomEdit::GetModified() const {
  // Once a native window exists its flag is the valid one, as typing sets it there without
  // touching FModified.
  if (HasEditWindow() && FHandle) return SendMessage(FHandle, EM_GETMODIFY, 0, 0) != 0;
  return FModified;
}

void TCustomEdit::SetModified(bool V) {
  FModified = V;
  if (HasEditWindow() && FHandle) SendMessage(FHandle, EM_SETMODIFY, V ? 1 : 0, 0);
}

void TCustomEdit::SetReadOnly(bool V) {
  FReadOnly = V;
  if (HasEditWindow() && FHandle) Perform(EM_SETREADONLY, V ? 1 : 0, 0);
}

void TCustomEdit::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.Style |= ES_AUTOHSCROLL | ES_AUTOVSCROLL;
  // Styles are read when the window is created. SetReadOnly therefore also sends EM_SETREADONLY to
  // a window that already exists.
  if (FReadOnly) Params.Style |= ES_READONLY;
  if (!HideSelection) Params.Style |= ES_NOHIDESEL;
  if (BorderStyle == bsSingle) Params.ExStyle |= WS_EX_CLIENTEDGE;
}

void TCustomEdit::SetSelStart(Integer V) {
  FSelStart = std::clamp(V, 0, GetTextLen());
  // Setting the start drops the selection, so code that sets both must set SelStart before
  // SelLength.
  FSelLength = 0;
  Invalidate();
}

void TCustomEdit::SetSelLength(Integer V) {
  // FSelStart is the fixed end of the selection, and the caret is at FSelStart + FSelLength. The
  // length may be negative: with the start at 5 in a text of 8 it ranges from -5 to 3.
  FSelLength = std::clamp(V, -FSelStart, GetTextLen() - FSelStart);
  Invalidate();
}

AnsiString TCustomEdit::GetSelText() const {
  // Turns a backward selection into a position and a count. A start of 5 with length -3 gives a =
  // 2 and n = 3.
  Integer a = std::min(FSelStart, FSelStart + FSelLength), n = std::abs(FSelLength);
  return GetText().substr(static_cast<std::size_t>(a), static_cast<std::size_t>(n));
}

void TCustomEdit::SetSelText(const AnsiString& V) { ReplaceSel(V, true); }

void TCustomEdit::SelectAll() {
  FSelStart = 0;
  FSelLength = GetTextLen();
  Invalidate();
}

void TCustomEdit::ReplaceSel(const AnsiString& S, bool Undoable) {
  AnsiString t = GetText();
  Integer a = std::min(FSelStart, FSelStart + FSelLength), n = std::abs(FSelLength);
  AnsiString ins = S;
  // A single-line edit drops line breaks from pasted text. This comes before the length check, so
  // the dropped characters don't use up room.
  if (!IsMultiLine()) ins.erase(std::remove_if(ins.begin(), ins.end(), [](char ch) { return ch == '\r' || ch == '\n'; }),
                                ins.end());
  if (CharCase == ecUpperCase) ins = AnsiUpperCase(ins);
  else if (CharCase == ecLowerCase) ins = AnsiLowerCase(ins);
  if (FMaxLength > 0) {
    // The selected text is about to go, so it doesn't count. With a limit of 10, a text of 9 and 2
    // selected, room is 3 and "abcd" is cut to "abc". A text already over the limit gives a
    // negative room, which is taken as 0.
    Integer room = FMaxLength - (static_cast<Integer>(t.size()) - n);
    if (room < static_cast<Integer>(ins.size())) ins.resize(static_cast<std::size_t>(std::max(room, 0)));
  }
  if (Undoable) {
    // There is one level of undo, holding the whole text. It must be saved before t is changed
    // below.
    FUndoText = t;
    FUndoSel = FSelStart;
    FCanUndo = true;
  }
  t.replace(static_cast<std::size_t>(a), static_cast<std::size_t>(n), ins);
  // The caret goes behind the inserted text. Both fields are set before SetText, so that a change
  // handler called from there sees the new selection.
  FSelStart = a + static_cast<Integer>(ins.size());
  FSelLength = 0;
  // Without this flag CMTextChanged would take the text for one set from outside, drop the
  // selection and disable the undo just saved.
  FChanging = true;
  SetText(t);
  FChanging = false;
  FModified = true;
}

void TCustomEdit::ClearSelection() {
  // With nothing selected, ReplaceSel would still overwrite the undo text with the current one.
  if (FSelLength) ReplaceSel("", true);
}

// These four send messages to the control, so that WMClipboard can choose between the native
// window and the code here.
void TCustomEdit::CopyToClipboard() { Perform(WM_COPY, 0, 0); }
void TCustomEdit::CutToClipboard() { Perform(WM_CUT, 0, 0); }
void TCustomEdit::PasteFromClipboard() { Perform(WM_PASTE, 0, 0); }
void TCustomEdit::Undo() { Perform(WM_UNDO, 0, 0); }

void TCustomEdit::WMClipboard(TMessage& M) {
  if (HasEditWindow()) {
    DefaultHandler(M);
    return;
  }
  switch (M.Msg) {
    case WM_COPY:
      // Text hidden by a PasswordChar can't be copied or cut, as that would reveal it.
      if (FSelLength && !PasswordChar) ui::SetClipboardText(GetSelText());
      break;
    case WM_CUT:
      if (FSelLength && !PasswordChar && !FReadOnly) {
        // The copy must come first, because ReplaceSel clears the selection.
        ui::SetClipboardText(GetSelText());
        ReplaceSel("", true);
      }
      break;
    case WM_PASTE:
      if (!FReadOnly) ReplaceSel(ui::GetClipboardText(), true);
      break;
    case WM_CLEAR:
      if (!FReadOnly) ClearSelection();
      break;
    default:  // WM_UNDO, EM_UNDO: the undo swaps with the text before the last change
      if (FCanUndo && !FReadOnly) {
        // The present text becomes the next undo text, so a second undo is a redo. After "ab"
        // became "abc", undo shows "ab" and keeps "abc" for the next call. FChanging keeps
        // CMTextChanged from clearing FCanUndo in between.
        AnsiString cur = GetText();
        Integer sel = FSelStart;
        FChanging = true;
        SetText(FUndoText);
        FChanging = false;
        FUndoText = cur;
        FSelStart = std::min(FUndoSel, GetTextLen());
        FUndoSel = sel;
        FSelLength = 0;
        M.Result = 1;
      }
      break;
  }
}

namespace {
// Line starts of a text (CR LF, LF or CR breaks).
std::vector<Integer> LineStarts(const AnsiString& t) {
  // Position 0 is always a line start, so the result is never empty and a search for any position
  // from 0 up finds a line. A CR before an LF adds nothing, as the LF does. "a\r\nb\nc" gives 0, 3
  // and 5, and a text ending in a break gets a last start equal to its length.
  std::vector<Integer> s{0};
  for (std::size_t i = 0; i < t.size(); ++i)
    if (t[i] == '\n' || (t[i] == '\r' && (i + 1 >= t.size() || t[i + 1] != '\n'))) s.push_back(static_cast<Integer>(i + 1));
  return s;
}
}  // namespace

void TCustomEdit::EMMessage(TMessage& M) {
  if (HasEditWindow()) {
    DefaultHandler(M);
    return;
  }
  switch (M.Msg) {
    case EM_GETSEL: {
      // Callers expect the lower end first, whichever way the selection was made. The result packs
      // both ends into 16 bits each, so only the pointers carry larger positions in full.
      auto a = static_cast<DWORD>(std::min(FSelStart, FSelStart + FSelLength));
      auto b = static_cast<DWORD>(std::max(FSelStart, FSelStart + FSelLength));
      if (M.WParam) *reinterpret_cast<DWORD*>(M.WParam) = a;
      if (M.LParam) *reinterpret_cast<DWORD*>(M.LParam) = b;
      M.Result = static_cast<LRESULT>(MAKELPARAM(static_cast<int>(a), static_cast<int>(b)) & 0xFFFFFFFF);
      break;
    }
    case EM_SETSEL: {
      Integer len = GetTextLen();
      auto s = static_cast<Integer>(M.WParam), e = static_cast<Integer>(M.LParam);
      // A negative start removes the selection and leaves the caret where it is. A negative end
      // means the end of the text, so 0 and -1 select everything. Ends in reverse order are
      // swapped: 5 and 2 give start 2 and length 3.
      if (s < 0) {
        FSelStart = FSelStart + FSelLength;
        FSelLength = 0;
      } else {
        if (e < 0 || e > len) e = len;
        s = std::min(s, len);
        FSelStart = std::min(s, e);
        FSelLength = std::abs(e - s);
      }
      Invalidate();
      break;
    }
    case EM_REPLACESEL:
      // A null string counts as empty and so deletes the selection. WParam says whether the change
      // can be undone.
      ReplaceSel(M.LParam ? reinterpret_cast<const char*>(M.LParam) : "", M.WParam != 0);
      break;
    case EM_GETLINECOUNT: M.Result = static_cast<LRESULT>(LineStarts(GetText()).size()); break;
    case EM_LINEINDEX: {
      auto starts = LineStarts(GetText());
      Integer line = static_cast<Integer>(M.WParam);
      // A negative line number asks for the line that holds FSelStart. A number past the last line
      // gives -1 below.
      if (line < 0) line = static_cast<Integer>(std::upper_bound(starts.begin(), starts.end(), FSelStart) - starts.begin()) - 1;
      M.Result = line < static_cast<Integer>(starts.size()) ? starts[static_cast<std::size_t>(line)] : -1;
      break;
    }
    case EM_LINEFROMCHAR: {
      auto starts = LineStarts(GetText());
      Integer ch = static_cast<Integer>(M.WParam);
      if (ch < 0) ch = FSelStart;
      // The line is the last one that starts at or before ch. With starts 0, 3 and 5 and ch = 4,
      // the first later start has index 2, so the line is 1.
      M.Result = static_cast<LRESULT>(std::upper_bound(starts.begin(), starts.end(), ch) - starts.begin()) - 1;
      break;
    }
    case EM_CANUNDO: M.Result = FCanUndo; break;
    case EM_EMPTYUNDOBUFFER: FCanUndo = false; break;
    case EM_SETREADONLY: FReadOnly = M.WParam != 0; M.Result = 1; break;
    case EM_GETMODIFY: M.Result = FModified; break;
    case EM_SETMODIFY: FModified = M.WParam != 0; break;
    // The limit applies to later insertions in ReplaceSel; text already there isn't cut.
    case EM_LIMITTEXT: FMaxLength = static_cast<Integer>(M.WParam); break;
    default: break;
  }
}

void TCustomEdit::WMGetDlgCode(TMessage& M) {
  M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL;
  if (IsMultiLine()) {
    // The cast holds only if IsMultiLine() is true for nothing but TCustomMemo and its
    // descendants. KeyPress relies on the same rule.
    auto* memo = static_cast<TCustomMemo*>(this);
    M.Result |= DLGC_WANTALLKEYS;
    if (memo->WantTabs) M.Result |= DLGC_WANTTAB;
  }
}

void TCustomEdit::CMTextChanged(TMessage& M) {
  InheritedDispatch(TCustomEdit::StaticClass(), M);
  if (HasEditWindow()) {
    // The window tells of its changes itself (EN_CHANGE); Text shows what
    // it holds, not what was given to it.
    SyncWindowText(true);
    return;
  }
  // Text set from outside makes the old positions and undo text meaningless, so the caret is
  // pulled back into the new text and undo is switched off.
  if (!FChanging) {
    FSelStart = std::min(FSelStart, GetTextLen());
    FSelLength = 0;
    FCanUndo = false;
  }
  Invalidate();
  Change();
}

void TCustomEdit::Change() {
  if (OnChange && !InState(csLoading)) OnChange(this);
}

void TCustomEdit::DoEnter() {
  // Selecting before the inherited call lets code run on entering set another selection.
  if (AutoSelect && !IsMultiLine()) SelectAll();
  TWinControl::DoEnter();
}

void TCustomEdit::KeyDown(Word& Key, TShiftState Shift) {
  TWinControl::KeyDown(Key, Shift);
  // A handler in the inherited call may have cleared the key. With a native window the window does
  // the editing itself, so the code below must not act a second time.
  if (!Key || HasEditWindow()) return;
  Integer len = GetTextLen();
  Integer caret = FSelStart + FSelLength;
  auto move = [&](Integer to) {
    to = std::clamp(to, 0, len);
    // With Shift the start stays fixed and only the length follows the caret: from a caret at 5,
    // Shift+Left gives length -1. Without Shift the selection collapses to the target. Targets
    // outside the text are clamped above, so callers may pass caret - 1 at position 0.
    if (Shift.Contains(ssShift)) FSelLength = to - FSelStart;
    else {
      FSelStart = to;
      FSelLength = 0;
    }
    Invalidate();
    Key = 0;
  };
  const AnsiString& t = GetText();
  auto starts = LineStarts(t);
  Integer line = static_cast<Integer>(std::upper_bound(starts.begin(), starts.end(), caret) - starts.begin()) - 1;
  auto lineEnd = [&](Integer l) {
    // The end of a line lies before its break characters, so End doesn't jump past them. The loop
    // stops at the line's start, which is also the end of an empty line.
    Integer e = l + 1 < static_cast<Integer>(starts.size()) ? starts[static_cast<std::size_t>(l + 1)] : len;
    while (e > starts[static_cast<std::size_t>(l)] && (t[static_cast<std::size_t>(e - 1)] == '\n' || t[static_cast<std::size_t>(e - 1)] == '\r')) --e;
    return e;
  };
  switch (Key) {
    case VK_LEFT: {
      // Without Shift, an existing selection collapses to its lower end and the caret moves no
      // further. Otherwise a CR LF pair is crossed in one step, so the caret never stops between
      // the two; VK_RIGHT mirrors this.
      if (!Shift.Contains(ssShift) && FSelLength) move(std::min(FSelStart, FSelStart + FSelLength));
      else move(caret > 0 && t[static_cast<std::size_t>(caret - 1)] == '\n' && caret > 1 && t[static_cast<std::size_t>(caret - 2)] == '\r' ? caret - 2 : caret - 1);
      break;
    }
    case VK_RIGHT: {
      if (!Shift.Contains(ssShift) && FSelLength) move(std::max(FSelStart, FSelStart + FSelLength));
      else move(caret < len && t[static_cast<std::size_t>(caret)] == '\r' && caret + 1 < len && t[static_cast<std::size_t>(caret + 1)] == '\n' ? caret + 2 : caret + 1);
      break;
    }
    case VK_HOME: move(Shift.Contains(ssCtrl) ? 0 : starts[static_cast<std::size_t>(line)]); break;
    case VK_END: move(Shift.Contains(ssCtrl) ? len : lineEnd(line)); break;
    case VK_UP:
    case VK_DOWN: {
      // A single-line edit leaves the key as it is, so that others can still use it. In a memo the
      // key is used up even at the first or last line.
      if (!IsMultiLine()) break;
      Integer target = line + (Key == VK_UP ? -1 : 1);
      if (target < 0 || target >= static_cast<Integer>(starts.size())) {
        Key = 0;
        break;
      }
      Integer col = caret - starts[static_cast<std::size_t>(line)];
      // The column is kept unless the target line is shorter. Column 10 on a line of 4 characters
      // lands at its end.
      move(std::min(starts[static_cast<std::size_t>(target)] + col, lineEnd(target)));
      break;
    }
    case VK_DELETE:
      if (FReadOnly) break;
      if (Shift.Contains(ssShift)) {
        CutToClipboard();
      } else {
        if (!FSelLength) {
          // With nothing selected, the character after the caret is selected first, or both
          // characters of a CR LF. ClearSelection then removes it along with the usual undo
          // handling, and at the end of the text it finds nothing to do.
          FSelLength = caret < len && t[static_cast<std::size_t>(caret)] == '\r' && caret + 1 < len ? 2 : (caret < len ? 1 : 0);
          FSelStart = caret;
        }
        ClearSelection();
      }
      Key = 0;
      break;
    case VK_INSERT:
      if (Shift.Contains(ssCtrl)) CopyToClipboard();
      else if (Shift.Contains(ssShift)) PasteFromClipboard();
      Key = 0;
      break;
    default:
      // AltGr arrives as Ctrl with Alt and types characters on many keyboard layouts, so that
      // combination must not trigger a shortcut.
      if (Shift.Contains(ssCtrl) && !Shift.Contains(ssAlt)) {
        switch (Key) {
          case 'C': CopyToClipboard(); Key = 0; break;
          case 'X': CutToClipboard(); Key = 0; break;
          case 'V': PasteFromClipboard(); Key = 0; break;
          case 'Z': Undo(); Key = 0; break;
          case 'A': SelectAll(); Key = 0; break;
          default: break;
        }
      }
      break;
  }
}

void TCustomEdit::KeyPress(char& Key) {
  TWinControl::KeyPress(Key);
  if (!Key || FReadOnly || HasEditWindow()) return;
  // A char may be signed, and accented letters would then be negative and fail the test for 32 and
  // above.
  unsigned char k = static_cast<unsigned char>(Key);
  if (k == VK_BACK) {
    if (!FSelLength && FSelStart > 0) {
      const AnsiString& t = GetText();
      // Backspace takes a CR LF as one. At position 3 of "a\r\n" the start moves to 1 with length
      // 2, and ClearSelection deletes both.
      Integer back = FSelStart > 1 && t[static_cast<std::size_t>(FSelStart - 1)] == '\n' && t[static_cast<std::size_t>(FSelStart - 2)] == '\r' ? 2 : 1;
      FSelStart -= back;
      FSelLength = back;
    }
    ClearSelection();
  } else if (k == '\r') {
    // When Enter or Tab isn't wanted, the method returns without clearing Key, so the key isn't
    // reported as used.
    if (IsMultiLine() && static_cast<TCustomMemo*>(this)->WantReturns) ReplaceSel("\r\n", true);
    else return;
  } else if (k == '\t') {
    if (IsMultiLine() && static_cast<TCustomMemo*>(this)->WantTabs) ReplaceSel("\t", true);
    else return;
  } else if (k >= 32) {
    ReplaceSel(AnsiString(1, Key), true);
  } else {
    return;
  }
  Key = 0;
}

Integer TCustomEdit::PosFromPoint(Integer X, Integer Y) {
  const AnsiString& t = GetText();
  auto starts = LineStarts(t);
  HDC dc = CreateCompatibleDC(0);
  TCanvas c;
  c.SetHandle(dc);
  c.SetFont(GetFont());
  // At least 1, because the line height is a divisor below.
  Integer lh = std::max(1, c.TextHeight("Wg"));
  // Paint puts the first line at y = 1, hence the subtraction. A point above the text or below it
  // counts as being on the first or last line.
  Integer line = IsMultiLine() ? std::clamp((Y - 1) / lh, 0, static_cast<Integer>(starts.size()) - 1) : 0;
  Integer s = starts[static_cast<std::size_t>(line)];
  Integer e = line + 1 < static_cast<Integer>(starts.size()) ? starts[static_cast<std::size_t>(line + 1)] : GetTextLen();
  while (e > s && (t[static_cast<std::size_t>(e - 1)] == '\n' || t[static_cast<std::size_t>(e - 1)] == '\r')) --e;
  // A point to the right of the text gives the end of the line, before its break.
  Integer best = e;
  for (Integer i = s; i <= e; ++i) {
    Integer w = c.TextWidth(t.substr(static_cast<std::size_t>(s), static_cast<std::size_t>(i - s)));
    if (w + 1 >= X) {
      best = i;
      if (i > s) {
        Integer prev = c.TextWidth(t.substr(static_cast<std::size_t>(s), static_cast<std::size_t>(i - 1 - s)));
        // Takes the nearer side of the character hit. With widths of 12 before it and 20 after it,
        // X = 15 is 2 from the left side and 6 from the right, so the position before the
        // character wins.
        if (X - 1 - prev < w - (X - 1)) best = i - 1;
      }
      break;
    }
  }
  c.SetHandle(0);
  DeleteDC(dc);
  return best;
}

void TCustomEdit::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft && !HasEditWindow()) {
    // The focus must come first, as entering the control may select all the text and would undo
    // the position set below.
    if (CanFocus() && !Focused()) SetFocus();
    Integer p = PosFromPoint(X, Y);
    // Shift with a click keeps the start of the selection and moves only its other end.
    if (Shift.Contains(ssShift)) FSelLength = p - FSelStart;
    else {
      FSelStart = p;
      FSelLength = 0;
    }
    Invalidate();
  }
  TWinControl::MouseDown(Button, Shift, X, Y);
}

void TCustomEdit::PaintWindow(HDC DC) {
  // The native window draws itself into the given DC, through its own procedure and not through
  // this control's handlers.
  if (HasEditWindow()) CallWindowProc(FDefWndProc, FHandle, WM_PRINTCLIENT, static_cast<WPARAM>(DC), 0x4);
  else Paint(DC);
}

void TCustomEdit::Paint(HDC DC) {
  TCanvas c;
  c.SetHandle(DC);
  TRect r = GetClientRect();
  c.GetBrush()->SetColor(GetColor());
  c.FillRect(r);
  c.SetFont(GetFont());
  if (!FEnabled) c.GetFont()->SetColor(clGrayText);
  AnsiString t = GetText();
  // The mask has the same length as the text, so the selection positions still fit.
  if (PasswordChar) t.assign(t.size(), PasswordChar);
  auto starts = LineStarts(t);
  Integer lh = c.TextHeight("Wg");
  Integer a = std::min(FSelStart, FSelStart + FSelLength), b = std::max(FSelStart, FSelStart + FSelLength);
  bool showSel = Focused() || !HideSelection;
  for (std::size_t l = 0; l < starts.size(); ++l) {
    Integer s = starts[l];
    Integer e = l + 1 < starts.size() ? starts[l + 1] : static_cast<Integer>(t.size());
    while (e > s && (t[static_cast<std::size_t>(e - 1)] == '\n' || t[static_cast<std::size_t>(e - 1)] == '\r')) --e;
    Integer y = 1 + static_cast<Integer>(l) * lh;
    AnsiString line = t.substr(static_cast<std::size_t>(s), static_cast<std::size_t>(e - s));
    // Set anew for each line, because drawing a selection changes the brush.
    c.GetBrush()->SetStyle(bsClear);
    c.TextOut(2, y, line);
    // Cuts the selection down to this line. For a line from 10 to 20 and a selection from 15 to
    // 30, 15 to 20 is highlighted. On a line outside the selection both values are equal and
    // nothing is drawn.
    Integer sa = std::clamp(a, s, e), sb = std::clamp(b, s, e);
    if (showSel && sb > sa) {
      // The selected part is drawn over the plain line, and the width of the text before it gives
      // its place.
      Integer x0 = 2 + c.TextWidth(line.substr(0, static_cast<std::size_t>(sa - s)));
      AnsiString part = line.substr(static_cast<std::size_t>(sa - s), static_cast<std::size_t>(sb - sa));
      c.GetBrush()->SetColor(clHighlight);
      c.GetFont()->SetColor(clHighlightText);
      c.TextOut(x0, y, part);
      // Otherwise the following lines would be drawn in the highlight text colour.
      c.GetFont()->SetColor(GetFont()->GetColor());
    }
    if (!IsMultiLine()) break;
  }
  c.SetHandle(0);
}

// ------------------------------------------------------------ TMemoStrings

AnsiString TMemoStrings::Get(Integer Index) const {
  const AnsiString& t = FMemo->GetText();
  auto starts = LineStarts(t);
  // A break at the end closes the last line and doesn't begin an empty one. "a\r\nb\r\n" has
  // starts 0, 3 and 6, of which the last is dropped, leaving two lines. GetCount must follow the
  // same rule.
  if (!t.empty() && (t.back() == '\n' || t.back() == '\r')) starts.pop_back();
  // LineStarts gives one start even for an empty text, which has no lines here, so that case is
  // tested separately.
  if (Index < 0 || Index >= static_cast<Integer>(starts.size()) || t.empty()) throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
  Integer s = starts[static_cast<std::size_t>(Index)];
  Integer e = Index + 1 < static_cast<Integer>(starts.size()) ? starts[static_cast<std::size_t>(Index + 1)] : static_cast<Integer>(t.size());
  while (e > s && (t[static_cast<std::size_t>(e - 1)] == '\n' || t[static_cast<std::size_t>(e - 1)] == '\r')) --e;
  return t.substr(static_cast<std::size_t>(s), static_cast<std::size_t>(e - s));
}

Integer TMemoStrings::GetCount() const {
  const AnsiString& t = FMemo->GetText();
  if (t.empty()) return 0;
  auto n = static_cast<Integer>(LineStarts(t).size());
  // Matches the dropped start in Get, so each index below the count can be read.
  if (t.back() == '\n' || t.back() == '\r') --n;
  return n;
}

void TMemoStrings::Clear() { FMemo->SetText(""); }

namespace {
std::vector<AnsiString> AllLines(const TStrings& s) {
  std::vector<AnsiString> v;
  // Takes copies, so the lines stay valid while the callers change the memo's text.
  for (Integer i = 0; i < s.GetCount(); ++i) v.push_back(s.Get(i));
  return v;
}
AnsiString JoinLines(const std::vector<AnsiString>& v) {
  AnsiString t;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // Breaks go between lines only. Text rewritten this way has its lone CR or LF breaks turned
    // into CR LF, with none added after the last line.
    if (i) t += "\r\n";
    t += v[i];
  }
  return t;
}
}  // namespace

void TMemoStrings::Delete(Integer Index) {
  // Delete, Insert and Put all split the text, change the list and set the whole text again. Each
  // call therefore costs time in proportion to the text, and CMTextChanged treats it as text set
  // from outside.
  auto v = AllLines(*this);
  if (Index < 0 || Index >= static_cast<Integer>(v.size())) throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
  v.erase(v.begin() + Index);
  FMemo->SetText(JoinLines(v));
}

void TMemoStrings::Insert(Integer Index, const AnsiString& S) {
  auto v = AllLines(*this);
  // An index equal to the count is allowed here, unlike in Delete and Put, and appends the line.
  if (Index < 0 || Index > static_cast<Integer>(v.size())) throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
  v.insert(v.begin() + Index, S);
  FMemo->SetText(JoinLines(v));
}

void TMemoStrings::Put(Integer Index, const AnsiString& S) {
  auto v = AllLines(*this);
  if (Index < 0 || Index >= static_cast<Integer>(v.size())) throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
  // S may itself hold line breaks, in which case it is read back as several lines.
  v[static_cast<std::size_t>(Index)] = S;
  FMemo->SetText(JoinLines(v));
}

void TMemoStrings::SetTextStr(std::string_view Value) { FMemo->SetText(AnsiString(Value)); }
AnsiString TMemoStrings::GetTextStr() const { return FMemo->GetText(); }

// ------------------------------------------------------------- TCustomMemo

TCustomMemo::TCustomMemo(TComponent* AOwner) : TCustomEdit(AOwner), FLines(std::make_unique<TMemoStrings>(this)) {
  FWidth = 185;
  FHeight = 89;
  AutoSelect = false;
}

TCustomMemo::~TCustomMemo() = default;

void TCustomMemo::DescribeClass(TClassBuilder<TCustomMemo>& c) {
  c.Property("Alignment", &TCustomMemo::Alignment).Default(taLeftJustify);
  c.Property("Lines", &TCustomMemo::GetLines, &TCustomMemo::SetLines);
  c.Property("ScrollBars", &TCustomMemo::ScrollBars).Default(ssNone);
  c.Property("WantReturns", &TCustomMemo::WantReturns).Default(true);
  c.Property("WantTabs", &TCustomMemo::WantTabs).Default(false);
  c.Property("WordWrap", &TCustomMemo::WordWrap).Default(true);
  // Lines reads and writes the same text, so storing Text as well would save it twice.
  c.Override("Text").Stored(false);
}

void TCustomMemo::CreateParams(TCreateParams& Params) {
  TCustomEdit::CreateParams(Params);
  Params.Style |= ES_MULTILINE | (WantReturns ? ES_WANTRETURN : 0);
  if (ScrollBars == ssVertical || ScrollBars == ssBoth) Params.Style |= WS_VSCROLL;
  // Wrapped lines never run past the width, so a horizontal scroll bar is given only without
  // WordWrap.
  if ((ScrollBars == ssHorizontal || ScrollBars == ssBoth) && !WordWrap) Params.Style |= WS_HSCROLL;
  // The inherited method has set ES_AUTOHSCROLL, and a multi-line edit window wraps its lines only
  // without that style.
  if (WordWrap) Params.Style &= ~ES_AUTOHSCROLL;
}

TPoint TCustomMemo::GetCaretPos() const {
  auto starts = LineStarts(GetText());
  Integer caret = FSelStart + FSelLength;
  Integer line = static_cast<Integer>(std::upper_bound(starts.begin(), starts.end(), caret) - starts.begin()) - 1;
  return TPoint{caret - starts[static_cast<std::size_t>(line)], line};
}
