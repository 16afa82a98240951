#pragma once
// Standard controls: `TLabel`, `TButton`, `TCheckBox`, and the edits
// `TEdit` (one line) and `TMemo` (lines), with selection, caret, the
// clipboard commands (WM_CUT, WM_COPY, WM_PASTE, WM_CLEAR, WM_UNDO) and
// the EM_ messages the program sends (EM_GETSEL, EM_SETSEL, EM_REPLACESEL,
// EM_LINEFROMCHAR, EM_LINEINDEX, EM_GETLINECOUNT, EM_CANUNDO, EM_UNDO,
// EM_SETREADONLY, EM_GETMODIFY, EM_SETMODIFY, EM_LIMITTEXT).
// The clipboard is the process's own (text only). UI thread only.

#include <memory>

#include "platform/rtl/strings.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/control_parts.h"
#include "platform/ui/controls.h"
#include "platform/ui/scroll_bars.h"

constexpr UINT EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_GETLINECOUNT = 0x00BA, EM_LINEINDEX = 0x00BB,
               EM_REPLACESEL = 0x00C2, EM_GETLINE = 0x00C4, EM_LIMITTEXT = 0x00C5, EM_CANUNDO = 0x00C6,
               EM_LINEFROMCHAR = 0x00C9, EM_GETMODIFY = 0x00B8, EM_SETMODIFY = 0x00B9,
               EM_SETREADONLY = 0x00CF, EM_SCROLLCARET = 0x00B7, EM_EMPTYUNDOBUFFER = 0x00CD;
constexpr DWORD ES_LEFT = 0, ES_CENTER = 1, ES_RIGHT = 2, ES_MULTILINE = 4, ES_AUTOVSCROLL = 0x40,
                ES_AUTOHSCROLL = 0x80, ES_NOHIDESEL = 0x100, ES_READONLY = 0x800, ES_WANTRETURN = 0x1000;

VELTO_ENUM(TEditCharCase, uint8_t, ecNormal, ecUpperCase, ecLowerCase)

class TCustomLabel : public TGraphicControl {
  VELTO_CLASS(TCustomLabel, TGraphicControl)
 public:
  explicit TCustomLabel(TComponent* AOwner);
  TAlignment Alignment = taLeftJustify;
  TTextLayout Layout = tlTop;
  bool WordWrap = false;
  bool ShowAccelChar = true;
  bool GetTransparent() const { return !ControlStyle.Contains(csOpaque); }
  void SetTransparent(bool V);
  TWinControl* FocusControl = nullptr;
  // The format flags Paint hands to DrawText.
  UINT DrawTextFlags() const;
  static void DescribeClass(TClassBuilder<TCustomLabel>& c);

 protected:
  void Paint() override;
  void AdjustSize() override;
  void CMTextChanged(TMessage& M);
  void CMDialogChar(TMessage& M);
};

class TLabel : public TCustomLabel {
  VELTO_CLASS(TLabel, TCustomLabel)
 public:
  using TCustomLabel::TCustomLabel;
};

// The base of the buttons: they look different while they have the focus,
// so they are drawn again when they take or lose it.
class TButtonControl : public TCustomControl {
  VELTO_CLASS(TButtonControl, TCustomControl)
 public:
  using TCustomControl::TCustomControl;
  static void DescribeClass(TClassBuilder<TButtonControl>& c);

 protected:
  TActionLinkClass GetActionLinkClass() const override;
};

// A push button: Click on a left click, on Space, and (Default / Cancel)
// on Enter / Escape in its form; ModalResult closes a modal form.
class TButton : public TButtonControl {
  VELTO_CLASS(TButton, TButtonControl)
 public:
  explicit TButton(TComponent* AOwner);
  bool Default = false;
  bool Cancel = false;
  Integer ModalResult = 0;
  void Click() override;
  static void DescribeClass(TClassBuilder<TButton>& c);

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void CMDialogKey(TMessage& M);
  void CMDialogChar(TMessage& M);
  void WMGetDlgCode(TMessage& M);
  bool FPressed = false;
};

class TCheckBox : public TButtonControl {
  VELTO_CLASS(TCheckBox, TButtonControl)
 public:
  explicit TCheckBox(TComponent* AOwner);
  bool GetChecked() const { return FState == cbChecked; }
  void SetChecked(bool V) { SetState(V ? cbChecked : cbUnchecked); }
  TCheckBoxState GetState() const { return FState; }
  void SetState(TCheckBoxState V);
  bool AllowGrayed = false;
  TAlignment Alignment = taRightJustify;
  static void DescribeClass(TClassBuilder<TCheckBox>& c);

 protected:
  void Paint() override;
  void Click() override;
  virtual void Toggle();
  void KeyPress(char& Key) override;
  void CMDialogChar(TMessage& M);

 private:
  TCheckBoxState FState = cbUnchecked;
  bool FClicking = false;
};

class TCustomEdit;

// The lines of a memo, over its text.
class TMemoStrings : public TStrings {
 public:
  explicit TMemoStrings(TCustomEdit* Memo) : FMemo(Memo) {}
  AnsiString Get(Integer Index) const override;
  Integer GetCount() const override;
  void Clear() override;
  void Delete(Integer Index) override;
  void Insert(Integer Index, const AnsiString& S) override;
  void Put(Integer Index, const AnsiString& S) override;
  void SetTextStr(std::string_view Value) override;
  AnsiString GetTextStr() const override;

 private:
  TCustomEdit* FMemo;
};

class TCustomEdit : public TWinControl {
  VELTO_CLASS(TCustomEdit, TWinControl)
 public:
  explicit TCustomEdit(TComponent* AOwner);
  ~TCustomEdit() override;

  Integer GetSelStart() const { return FSelStart; }
  void SetSelStart(Integer V);
  Integer GetSelLength() const { return FSelLength; }
  void SetSelLength(Integer V);
  AnsiString GetSelText() const;
  void SetSelText(const AnsiString& V);
  void SelectAll();
  void ClearSelection();
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();
  void Undo();
  bool CanUndo() const { return FCanUndo; }
  void ClearUndo() { FCanUndo = false; }
  void Clear() { SetText(""); }
  bool GetModified() const;
  void SetModified(bool V);
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool V);
  Integer GetMaxLength() const { return FMaxLength; }
  void SetMaxLength(Integer V) { FMaxLength = V; }
  bool AutoSelect = true;
  bool HideSelection = true;
  TEditCharCase CharCase = ecNormal;
  char PasswordChar = 0;
  TBorderStyle BorderStyle = bsSingle;
  TNotifyEvent OnChange;

  static void DescribeClass(TClassBuilder<TCustomEdit>& c);
  void DefaultHandler(TMessage& Message) override;

 protected:
  friend class TMemoStrings;
  virtual bool IsMultiLine() const { return false; }
  // True for an edit whose window is a system edit class (the rich edit):
  // the window then edits, paints and keeps the text, and this class only
  // passes messages on and mirrors the text in Text.
  virtual bool HasEditWindow() const { return false; }
  // Copies the window's text into Text when it changed (or always).
  void SyncWindowText(bool Force);
  void CreateWnd() override;
  virtual void Change();
  void Paint(HDC DC);
  void PaintWindow(HDC DC) override;
  void CreateParams(TCreateParams& Params) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void DoEnter() override;
  // Replaces the selection (typing, pasting, EM_REPLACESEL).
  void ReplaceSel(const AnsiString& S, bool CanUndo);
  Integer PosFromPoint(Integer X, Integer Y);
  void WMGetDlgCode(TMessage& M);
  void WMClipboard(TMessage& M);
  void EMMessage(TMessage& M);
  void CMTextChanged(TMessage& M);
  void WMSetText(TMessage& M);
  void CNCommand(TMessage& M);

  Integer FSelStart = 0, FSelLength = 0;
  bool FModified = false, FReadOnly = false, FCanUndo = false;
  Integer FMaxLength = 0;
  AnsiString FUndoText;
  Integer FUndoSel = 0;
  bool FChanging = false;
  uint32_t FWindowTextVersion = 0;
};

class TEdit : public TCustomEdit {
  VELTO_CLASS(TEdit, TCustomEdit)
 public:
  using TCustomEdit::TCustomEdit;
};

class TCustomMemo : public TCustomEdit {
  VELTO_CLASS(TCustomMemo, TCustomEdit)
 public:
  explicit TCustomMemo(TComponent* AOwner);
  ~TCustomMemo() override;
  TStrings* GetLines() const { return FLines.get(); }
  void SetLines(TStrings* V) { FLines->Assign(*V); }
  TScrollStyle ScrollBars = ssNone;
  bool WantReturns = true;
  bool WantTabs = false;
  bool WordWrap = true;
  TAlignment Alignment = taLeftJustify;
  // The caret's line and column.
  TPoint GetCaretPos() const;
  static void DescribeClass(TClassBuilder<TCustomMemo>& c);

 protected:
  bool IsMultiLine() const override { return true; }
  void CreateParams(TCreateParams& Params) override;

 private:
  std::unique_ptr<TMemoStrings> FLines;
};

class TMemo : public TCustomMemo {
  VELTO_CLASS(TMemo, TCustomMemo)
 public:
  using TCustomMemo::TCustomMemo;
};
