/*
 * Builds and runs message boxes and message dialogs. MessageBox, MessageBoxW, MessageDlg and
 * ShowMessage turn their arguments into a ui::TDialogRequest and pass it to RunDialog, which asks
 * the installed responder first, then the headless back end, and only then shows a form. On the
 * form a click stores the button's id as the modal result, and ShowModal hands that id back as the
 * answer. RunDialog may take the first element of the button list, so a request must name at least
 * one button.
 */
#include "platform/ui/dialogs.h"

#include <algorithm>

#include "platform/rtl/code_page.h"
#include "platform/rtl/text_case.h"
#include "platform/ui/application.h"
#include "platform/ui/display_backend.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/std_controls.h"

namespace {

// The responder slot is created on first use and not deleted, so it can still be reached while
// static objects are being destroyed.
ui::TDialogResponder& Responder() {
  static auto* r = new ui::TDialogResponder;
  return *r;
}

// The ID* values of MessageBox are the same numbers as the mr* values, so one table serves both
// kinds of request. An ampersand marks the accelerator letter that CMDialogChar looks for.
const char* ButtonCaption(int id) {
  switch (id) {
    case mrOk: return "OK";
    case mrCancel: return "Cancel";
    case mrAbort: return "&Abort";
    case mrRetry: return "&Retry";
    case mrIgnore: return "&Ignore";
    case mrYes: return "&Yes";
    case mrNo: return "&No";
    case mrAll: return "&All";
    case mrNoToAll: return "N&o to All";
    case mrYesToAll: return "Yes to &All";
    default: return "&Help";
  }
}

// A push button of the dialog: closes it with its result.
class TDialogButton : public TButtonControl {
  VELTO_CLASS(TDialogButton, TButtonControl)
 public:
  using TButtonControl::TButtonControl;
  // The id the dialog answers with when this button is clicked; RunDialog sets it together with
  // the two flags below.
  TModalResult Result = mrNone;
  // Enter clicks this button through CMDialogKey, and Paint gives it the dark frame.
  bool Default = false;
  // Escape clicks this button through CMDialogKey.
  bool Cancel = false;

 protected:
  void CreateParams(TCreateParams& Params) override {
    TButtonControl::CreateParams(Params);
    Params.Style |= WS_TABSTOP;
  }
  void Paint() override {
    TCanvas* c = GetCanvas();
    TRect r = GetClientRect();
    c->GetBrush()->SetColor(clBtnFace);
    c->FillRect(r);
    TRect e = r;
    // The frame takes the outermost pixel, so the 3D edge moves in by one and is not drawn over
    // it. The caption keeps using the full rectangle r and does not shift when focus comes or
    // goes.
    if (Default || Focused()) {
      c->GetBrush()->SetColor(clWindowFrame);
      c->FrameRect(e);
      InflateRect(&e, -1, -1);
    }
    DrawEdge(c->GetHandle(), &e, ControlState.Contains(csLButtonDown) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    c->GetFont()->Assign(GetFont());
    c->GetBrush()->SetStyle(bsClear);
    DrawControlText(c->GetHandle(), this, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (Focused()) {
      TRect f = r;
      InflateRect(&f, -4, -4);
      c->DrawFocusRect(f);
    }
  }
  // The base click runs first and the result is set last. Mouse, keyboard and accelerator all end
  // here, so there is one place that closes the dialog.
  void Click() override {
    TButtonControl::Click();
    if (TCustomForm* f = GetParentForm(this)) f->SetModalResult(Result);
  }
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override {
    if (CanFocus()) SetFocus();
    // Paint picks a sunken or raised edge from csLButtonDown, so both pressing and releasing need
    // a repaint.
    Invalidate();
    TButtonControl::MouseDown(Button, Shift, X, Y);
  }
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override {
    Invalidate();
    TButtonControl::MouseUp(Button, Shift, X, Y);
  }
  void WMGetDlgCode(TMessage& M) { M.Result = DLGC_BUTTON; }
  void CMDialogKey(TMessage& M) {
    // The two flags are tested separately: a lone OK button carries both and answers to Enter as
    // well as Escape. A result of 1 reports the key as handled.
    if ((M.WParam == VK_RETURN && Default) || (M.WParam == VK_ESCAPE && Cancel)) {
      Click();
      M.Result = 1;
    }
  }
  void CMDialogChar(TMessage& M) {
    if (IsAccel(static_cast<Word>(M.WParam), FText)) {
      Click();
      M.Result = 1;
    }
  }
  void WMKeyDown(TMessage& M) {
    // Space and Enter click the button that receives the key; other keys go on to TWinControl.
    if (M.WParam == VK_SPACE || M.WParam == VK_RETURN) Click();
    else TWinControl::WMKeyDown(M);
  }

 public:
  // Binds the messages to the handlers above, which are not virtual; a further handler needs its
  // own entry here.
  static void DescribeClass(TClassBuilder<TDialogButton>& c) {
    c.Message(WM_GETDLGCODE, &TDialogButton::WMGetDlgCode);
    c.Message(CM_DIALOGKEY, &TDialogButton::CMDialogKey);
    c.Message(CM_DIALOGCHAR, &TDialogButton::CMDialogChar);
    c.Message(WM_KEYDOWN, &TDialogButton::WMKeyDown);
  }
};

// The message text of the dialog.
class TDialogText : public TGraphicControl {
  VELTO_CLASS(TDialogText, TGraphicControl)
 public:
  using TGraphicControl::TGraphicControl;

 protected:
  void Paint() override {
    TCanvas* c = GetCanvas();
    c->GetFont()->Assign(GetFont());
    c->GetBrush()->SetStyle(bsClear);
    TRect r = GetClientRect();
    // The word break and no-prefix flags match those RunDialog measures with. If they differed,
    // the text could wrap differently from the space reserved for it. DT_NOPREFIX shows an
    // ampersand in a message as it is.
    DrawControlText(c->GetHandle(), this, &r, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
  }
};

// The picture of the message's kind, 32 x 32 pixels, drawn here: a red
// disc with a white cross (error), a yellow triangle with a black "!"
// (warning), a blue disc with a white "?" (question) or "i" (information).
class TDialogIcon : public TGraphicControl {
  VELTO_CLASS(TDialogIcon, TGraphicControl)
 public:
  using TGraphicControl::TGraphicControl;
  // RunDialog sets this before the first paint and creates no icon for mtCustom.
  TMsgDlgType Kind = mtCustom;

 protected:
  void Paint() override {
    TCanvas* c = GetCanvas();
    const TRect r{0, 0, 32, 32};
    c->GetPen()->SetStyle(psSolid);
    c->GetPen()->SetWidth(1);
    c->GetBrush()->SetStyle(bsSolid);
    if (Kind == mtWarning) {
      // TColor holds blue in the high byte and red in the low one, so 0x00D8FF is full red with
      // strong green.
      c->GetPen()->SetColor(static_cast<TColor>(0x000000));
      c->GetBrush()->SetColor(static_cast<TColor>(0x00D8FF));  // amber
      c->Polygon({{16, 1}, {31, 29}, {1, 29}});
      Mark(c, "!", static_cast<TColor>(0x000000), 8);
      return;
    }
    const TColor disc = Kind == mtError ? static_cast<TColor>(0x0000CC) : static_cast<TColor>(0xCC5500);
    c->GetPen()->SetColor(static_cast<TColor>(0x404040));
    c->GetBrush()->SetColor(disc);
    c->Ellipse(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
    if (Kind == mtError) {
      c->GetPen()->SetColor(clWhite);
      c->GetPen()->SetWidth(4);
      // The two strokes of the cross use the pen, widened to 4 pixels after the disc's outline was
      // drawn with width 1.
      c->MoveTo(10, 10);
      c->LineTo(22, 22);
      c->MoveTo(22, 10);
      c->LineTo(10, 22);
      return;
    }
    Mark(c, Kind == mtConfirmation ? "?" : "i", clWhite, 5);
  }

 private:
  // One bold character centred across the icon, its top at Top.
  void Mark(TCanvas* c, const char* Text, TColor Color, Integer Top) {
    c->GetFont()->SetName("Arial");
    // A negative height asks for the character height without the font's internal leading.
    c->GetFont()->SetHeight(-20);
    c->GetFont()->SetStyle(TFontStyles{fsBold});
    c->GetFont()->SetColor(Color);
    c->GetBrush()->SetStyle(bsClear);
    // A character 8 pixels wide starts at (32 - 8) / 2 = 12.
    c->TextOut((32 - c->TextWidth(Text)) / 2, Top, Text);
  }
};

// Gets the answer for a request, from the responder, the headless back end or the user. A
// responder that returns 0 declines, and the next stage decides.
int RunDialog(const ui::TDialogRequest& req, HWND Owner) {
  if (Responder()) {
    int answer = Responder()(req);
    if (answer) return answer;
  }
  if (ui::HeadlessBackend()) return req.DefaultButton ? req.DefaultButton : req.Buttons.front();
  auto* form = new TForm(Application, 0);
  int result = req.CancelButton ? req.CancelButton : req.Buttons.front();
  try {
    form->SetBorderStyle(bsDialog);
    form->SetPosition(poScreenCenter);
    // A wide text wins when there is one; requests from the narrow calls leave it empty and have
    // their text converted here.
    form->SetWideText(req.WideCaption.empty() ? AnsiToWide(req.Caption) : req.WideCaption);
    form->GetFont()->SetName("Tahoma");
    auto* text = new TDialogText(form);
    text->SetParent(form);
    text->SetWideText(req.WideText.empty() ? AnsiToWide(req.Text) : req.WideText);
    const bool hasIcon = req.Type != mtCustom;
    if (hasIcon) {
      auto* icon = new TDialogIcon(form);
      icon->Kind = req.Type;
      icon->SetParent(form);
      icon->SetBounds(12, 12, 32, 32);
    }
    HDC dc = GetDC(0);
    HGDIOBJ old = SelectObject(dc, form->GetFont()->GetHandle());
    // 420 is the width at which the message wraps. DT_CALCRECT draws nothing and writes the size
    // the text needs into tr, from which the whole layout follows.
    TRect tr{0, 0, 420, 0};
    DrawControlText(dc, text, &tr, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    // The old font goes back before the DC is released, so the form's font is not left selected in
    // it.
    SelectObject(dc, old);
    ReleaseDC(0, dc);
    int bw = 75, bh = 23, gap = 8, margin = 12;
    // The text stands right of the icon, centred on it when it is short.
    const int textLeft = hasIcon ? margin + 32 + margin : margin;
    const int textTop = hasIcon ? margin + std::max(0, (32 - static_cast<int>(tr.Height())) / 2) : margin;
    const int bodyH = hasIcon ? std::max(32, textTop - margin + static_cast<int>(tr.Height())) : tr.Height();
    // Worked layout for a 200 x 13 text with an icon and two buttons: the text starts at 56, 21
    // and the body is 32 high. The buttons take 2 * 83 - 8 = 158, the client area is 268 x 91, and
    // the buttons start at x 55 and 138, y 56.
    int buttonsW = static_cast<int>(req.Buttons.size()) * (bw + gap) - gap;
    int cw = std::max<int>(textLeft - margin + tr.Width(), buttonsW) + 2 * margin;
    int ch = margin + bodyH + margin + bh + margin;
    text->SetBounds(textLeft, textTop, cw - margin - textLeft, tr.Height());
    int x = (cw - buttonsW) / 2;
    TDialogButton* first = nullptr;
    for (int id : req.Buttons) {
      auto* b = new TDialogButton(form);
      b->SetParent(form);
      b->SetCaption(ButtonCaption(id));
      b->Result = id;
      b->Default = id == req.DefaultButton;
      b->Cancel = id == req.CancelButton;
      b->SetBounds(x, ch - margin - bh, bw, bh);
      b->SetTabStop(true);
      if (b->Default) first = b;
      x += bw + gap;
    }
    // The form is not shown yet, so nothing on it can take the focus now; it
    // focuses the first control in tab order when it becomes active.
    if (first) first->SetTabOrder(0);
    form->SetFormClientWidth(cw);
    form->SetFormClientHeight(ch);
    // The box belongs to the window it speaks for: it stays above that one.
    if (Owner && IsWindow(Owner)) SetWindowLong(form->GetHandle(), GWL_HWNDPARENT, static_cast<LONG_PTR>(Owner));
    result = form->ShowModal();
    // Closing the form without a button can give mrCancel. When the request has no cancel button,
    // the first button's id replaces it: Abort, for an abort/retry/ignore box.
    if (result == mrCancel && !req.CancelButton) result = req.Buttons.front();
  } catch (...) {
    // The controls were created with the form as their owner and are freed with it, on this path
    // and on the normal one.
    delete form;
    throw;
  }
  delete form;
  return result;
}

}  // namespace

namespace ui {

TDialogResponder SetDialogResponder(TDialogResponder R) {
  // The old responder is moved out before the new one is stored, so a caller can put it back later
  // by passing the returned value in again.
  TDialogResponder old = std::move(Responder());
  Responder() = std::move(R);
  return old;
}

}  // namespace ui

namespace {

// The dialog of a message box of the given flags, without its texts.
ui::TDialogRequest BoxRequest(UINT uType) {
  ui::TDialogRequest req;
  switch (uType & MB_ICONMASK) {
    case MB_ICONSTOP: req.Type = mtError; break;
    case MB_ICONQUESTION: req.Type = mtConfirmation; break;
    case MB_ICONEXCLAMATION: req.Type = mtWarning; break;
    case MB_ICONINFORMATION: req.Type = mtInformation; break;
    default: req.Type = mtCustom; break;
  }
  switch (uType & MB_TYPEMASK) {
    case MB_OKCANCEL: req.Buttons = {IDOK, IDCANCEL}; req.CancelButton = IDCANCEL; break;
    case MB_ABORTRETRYIGNORE: req.Buttons = {IDABORT, IDRETRY, IDIGNORE}; break;
    case MB_YESNOCANCEL: req.Buttons = {IDYES, IDNO, IDCANCEL}; req.CancelButton = IDCANCEL; break;
    case MB_YESNO: req.Buttons = {IDYES, IDNO}; break;
    case MB_RETRYCANCEL: req.Buttons = {IDRETRY, IDCANCEL}; req.CancelButton = IDCANCEL; break;
    default: req.Buttons = {IDOK}; req.CancelButton = IDOK; break;
  }
  // The default-button bits hold an index from 0: MB_DEFBUTTON2 is 0x100 and gives 1, which is No
  // in a yes/no box. An index past the last button is clamped to the last one.
  std::size_t def = (uType & MB_DEFMASK) >> 8;
  req.DefaultButton = req.Buttons[std::min(def, req.Buttons.size() - 1)];
  return req;
}

}  // namespace

int MessageBox(HWND hWnd, const char* lpText, const char* lpCaption, UINT uType) {
  ui::TDialogRequest req = BoxRequest(uType);
  req.Text = lpText ? lpText : "";
  req.Caption = lpCaption ? lpCaption : "Error";
  return RunDialog(req, hWnd ? hWnd : GetActiveWindow());
}

int MessageBoxW(HWND hWnd, const char16_t* lpText, const char16_t* lpCaption, UINT uType) {
  ui::TDialogRequest req = BoxRequest(uType);
  req.WideText = lpText ? lpText : u"";
  req.WideCaption = lpCaption ? lpCaption : u"Error";
  // Best fit: the code page form, for whoever reads Text and Caption.
  req.Text = rtl::WideToCp1250(req.WideText);
  req.Caption = rtl::WideToCp1250(req.WideCaption);
  return RunDialog(req, hWnd ? hWnd : GetActiveWindow());
}

Integer MessageDlg(const AnsiString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, Integer) {
  ui::TDialogRequest req;
  req.Text = Msg;
  req.Type = DlgType;
  static const char* captions[] = {"Warning", "Error", "Information", "Confirm"};
  // The captions follow the order of TMsgDlgType. mtCustom has no entry, so it must be sorted out
  // before the array is indexed.
  req.Caption = DlgType == mtCustom ? (Application ? Application->GetTitle() : "") : captions[DlgType];
  // One id for each TMsgDlgBtn, in the order of that enum; the 0 for mbHelp keeps it out of the
  // list. Buttons therefore appear in enum order, however the set was written.
  static const int ids[] = {mrYes, mrNo, mrOk, mrCancel, mrAbort, mrRetry, mrIgnore, mrAll, mrNoToAll, mrYesToAll, 0};
  for (int b = mbYes; b <= mbHelp; ++b)
    if (Buttons.Contains(static_cast<TMsgDlgBtn>(b)) && ids[b]) req.Buttons.push_back(ids[b]);
  if (req.Buttons.empty()) req.Buttons = {mrOk};
  // OK is preferred to Yes as the default, then the first button. For yes/no/cancel the default is
  // Yes and, by the loop below, the cancel button is Cancel; without Cancel it is No.
  for (int id : {mrOk, mrYes})
    if (std::count(req.Buttons.begin(), req.Buttons.end(), id)) {
      req.DefaultButton = id;
      break;
    }
  if (!req.DefaultButton) req.DefaultButton = req.Buttons.front();
  for (int id : {mrCancel, mrNo})
    if (std::count(req.Buttons.begin(), req.Buttons.end(), id)) {
      req.CancelButton = id;
      break;
    }
  return RunDialog(req, GetActiveWindow());
}

void ShowMessage(const AnsiString& Msg) {
  ui::TDialogRequest req;
  req.Text = Msg;
  req.Caption = Application ? Application->GetTitle() : "";
  req.Buttons = {mrOk};
  req.DefaultButton = req.CancelButton = mrOk;
  RunDialog(req, GetActiveWindow());
}

void Beep() { MessageBeep(0); }
