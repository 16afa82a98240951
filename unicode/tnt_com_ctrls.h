#pragma once
// The wide rich edit, `TTntCustomRichEdit` / `TTntRichEdit`: the platform's
// rich edit on a Unicode window ("RichEdit20W") with wide lines, wide text,
// wide selection, and positions that count a line break as two characters
// (CR LF) although the window keeps one (CR). `TTntRichEditStrings` is its
// wide line list.
//
// The rich edit library is built in, so the window's line-break style is
// CR; positions map between the caller's CR LF text and the window's
// characters, also across soft line breaks when the text wraps.
//
// UI thread only.

#include <memory>

#include "platform/ui/rich_edit.h"
#include "unicode/tnt_std_ctrls.h"

class TTntCustomRichEdit;

class TTntRichEditStrings : public TTntMemoStrings {
  VELTO_CLASS(TTntRichEditStrings, TTntMemoStrings)
 public:
  TTntRichEditStrings();
  TTntCustomRichEdit* RichEdit = nullptr;

  void SetTextStr(std::u16string_view Value) override;
  void AddStrings(const TTntStrings& Strings) override;
  // Rich text through the platform's (ANSI) line list unless the control
  // is plain text; plain text through the wide list.
  void LoadFromFile(const WideString& FileName) override;
  void LoadFromStream(TStream& Stream, bool DetectBOM = true) override;
  void SaveToFile(const WideString& FileName) const override;
  void SaveToStream(TStream& Stream, bool WithBOM = true) const override;
};

// The line-break style of the rich edit's window: CR (2) where the rich
// edit library loads on a Unicode platform, else CR LF (1).
TTntTextLineBreakStyle TntRichEditLineBreakStyle();

class TTntCustomRichEdit : public TCustomRichEdit {
  VELTO_CLASS(TTntCustomRichEdit, TCustomRichEdit)
 public:
  explicit TTntCustomRichEdit(TComponent* AOwner);
  ~TTntCustomRichEdit() override;

  TTntStrings* GetWideLines() const { return FWideLines.get(); }
  void SetWideLines(TTntStrings* Value) { FWideLines->Assign(Value); }
  WideString GetWideText();
  void SetWideText(const WideString& Value);
  WideString GetWideSelText();
  void SetWideSelText(const WideString& Value);
  // Positions with line breaks counted as two characters.
  Integer GetSelStart();
  void SetSelStart(Integer Value);
  Integer GetSelLength();
  void SetSelLength(Integer Value);
  // The ANSI form of the selected text.
  AnsiString GetSelText();
  TTntTextLineBreakStyle GetLineBreakStyle() const { return FLineBreakStyle; }
  // The wide hint, kept by the layer beside the platform's Hint.
  WideString GetWideHint();
  void SetWideHint(const WideString& Value);
  void Print(const AnsiString& Caption) override;

  static void DescribeClass(TClassBuilder<TTntCustomRichEdit>& c);

 protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWindowHandle(const TCreateParams& Params) override;
  void CreateWnd() override;
  TActionLinkClass GetActionLinkClass() const override;
  void ActionChange(TObject* Sender, bool CheckDefaults) override;
  bool IsHintStored() const;
  void WMGetTextLength(TMessage& M);
  // The caller's position of a window position, and back.
  Integer ControlToCaller(Integer Pos);
  Integer CallerToControl(Integer Pos);

 private:
  std::unique_ptr<TTntRichEditStrings> FWideLines;
  TTntTextLineBreakStyle FLineBreakStyle;
  Integer FPrintingTextLength = 0;
};

class TTntRichEdit : public TTntCustomRichEdit {
  VELTO_CLASS(TTntRichEdit, TTntCustomRichEdit)
 public:
  using TTntCustomRichEdit::TTntCustomRichEdit;
};

void RegisterTntComCtrlsClasses();

// The system's active input-method object, one for the process. It exists
// when the input-method class (kTntActiveInputMethodClassID) is registered
// as an in-process server (IsComServerRegistered): it is looked up when
// first asked for, made and activated then, and deactivated and released
// by ReleaseTntInputMethod, which the unit's shutdown calls (a later
// request looks again). Any failure leaves the input method off. A wide
// rich edit whose window is made while it is on asks the window to use it
// (EM_SETEDITSTYLE with SES_USEAIMM).
//
// The platform's windows take composed text as typed characters already,
// so the object holds no more than its activation here.
//
// UI thread only.
class TTntActiveInputMethod {
 public:
  TTntActiveInputMethod() = default;
  TTntActiveInputMethod(const TTntActiveInputMethod&) = delete;
  TTntActiveInputMethod& operator=(const TTntActiveInputMethod&) = delete;
  // RestoreLayout: the keyboard layout comes back with the activation.
  void Activate(bool RestoreLayout);
  void Deactivate();
  bool Active() const { return FActive; }
  bool RestoresLayout() const { return FRestoreLayout; }

 private:
  bool FActive = false;
  bool FRestoreLayout = false;
};

// The class id of the input-method object, in braces.
extern const char* const kTntActiveInputMethodClassID;
// The input-method object; null when it is off.
TTntActiveInputMethod* TntInputMethod();
void ReleaseTntInputMethod();
