/*
 * Puts wide text on the platform's rich edit and translates between the CR LF breaks its callers
 * see and the single CR a Unicode rich edit window keeps. The break style is chosen in the
 * constructor and from then on decides the window class, the text conversion and the position
 * mapping, so these must agree. The wide line list works on the same control through back pointers
 * and leaves rich files and streams to the platform's ANSI list. A process-wide input-method
 * object, looked up on first request, is consulted whenever a rich edit makes its window.
 */
#include "unicode/tnt_com_ctrls.h"

#include <algorithm>

#include "platform/classes/class_registry.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/rich_edit_window.h"
#include "unicode/com_server.h"
#include "unicode/tnt_actions.h"
#include "unicode/tnt_controls.h"
#include "unicode/tnt_exceptions.h"
#include "unicode/tnt_windows.h"
#include "unicode/wide_strings.h"

TTntTextLineBreakStyle TntRichEditLineBreakStyle() {
  // The library is loaded once, when first needed, and kept.
  static const HMODULE library = Tnt_LoadLibraryW(u"RICHED20.DLL");
  // A failed load is remembered too, since the static keeps the null handle. The answer is then CR
  // LF, under which the position functions return their input unchanged.
  return IsUnicodePlatform && library ? tlbsCR : tlbsCRLF;
}

// ------------------------------------------------------ TTntRichEditStrings

TTntRichEditStrings::TTntRichEditStrings() { RichEditMode = true; }

// Replaces the text with change notifications switched off, clearing just the ENM_CHANGE bit of
// the window's event mask. The saved mask goes back on success and on an exception alike;
// otherwise the window would stay silent about later edits.
void TTntRichEditStrings::SetTextStr(std::u16string_view Value) {
  const HWND h = RichEdit->GetHandle();
  const auto mask = static_cast<DWORD>(SendMessage(h, EM_GETEVENTMASK, 0, 0));
  SendMessage(h, EM_SETEVENTMASK, 0, static_cast<LPARAM>(mask & ~ENM_CHANGE));
  try {
    TTntMemoStrings::SetTextStr(Value);
  } catch (...) {
    SendMessage(h, EM_SETEVENTMASK, 0, static_cast<LPARAM>(mask));
    throw;
  }
  SendMessage(h, EM_SETEVENTMASK, 0, static_cast<LPARAM>(mask));
}

// Inserting lines moves the selection, so the user's handler is taken off for the whole batch and
// put back on both ways out.
void TTntRichEditStrings::AddStrings(const TTntStrings& Strings) {
  const TNotifyEvent keep = RichEdit->OnSelectionChange;
  RichEdit->OnSelectionChange = {};
  try {
    TTntMemoStrings::AddStrings(Strings);
  } catch (...) {
    RichEdit->OnSelectionChange = keep;
    throw;
  }
  RichEdit->OnSelectionChange = keep;
}

void TTntRichEditStrings::LoadFromFile(const WideString& FileName) {
  if (RichEdit->GetPlainText()) TTntMemoStrings::LoadFromFile(FileName);
  else RichEdit->GetLines()->LoadFromFile(WideToAnsi(FileName));
}

// DetectBOM matters for plain text alone; the platform's list reads rich text without it. WithBOM
// in SaveToStream is treated the same way.
void TTntRichEditStrings::LoadFromStream(TStream& Stream, bool DetectBOM) {
  if (RichEdit->GetPlainText()) TTntMemoStrings::LoadFromStream(Stream, DetectBOM);
  else RichEdit->GetLines()->LoadFromStream(Stream);
}

void TTntRichEditStrings::SaveToFile(const WideString& FileName) const {
  if (RichEdit->GetPlainText()) TTntMemoStrings::SaveToFile(FileName);
  else RichEdit->GetLines()->SaveToFile(WideToAnsi(FileName));
}

void TTntRichEditStrings::SaveToStream(TStream& Stream, bool WithBOM) const {
  if (RichEdit->GetPlainText()) TTntMemoStrings::SaveToStream(Stream, WithBOM);
  else RichEdit->GetLines()->SaveToStream(Stream);
}

// ------------------------------------------------------- TTntCustomRichEdit

TTntCustomRichEdit::TTntCustomRichEdit(TComponent* AOwner)
    : TCustomRichEdit(AOwner), FWideLines(std::make_unique<TTntRichEditStrings>()) {
  FLineBreakStyle = TntRichEditLineBreakStyle();
  // Memo serves the inherited list code and RichEdit the overrides above. Both point back to this
  // control, which owns the list, so neither pointer outlives its target.
  FWideLines->Memo = this;
  FWideLines->RichEdit = this;
  FWideLines->LineBreakStyle = FLineBreakStyle;
}

TTntCustomRichEdit::~TTntCustomRichEdit() = default;

void TTntCustomRichEdit::DescribeClass(TClassBuilder<TTntCustomRichEdit>& c) {
  c.Property("Hint", &TTntCustomRichEdit::GetWideHint, &TTntCustomRichEdit::SetWideHint)
      .Stored(&TTntCustomRichEdit::IsHintStored);
  c.Message(WM_GETTEXTLENGTH, &TTntCustomRichEdit::WMGetTextLength);
}

void TTntCustomRichEdit::CreateParams(TCreateParams& Params) {
  TCustomRichEdit::CreateParams(Params);
  // The inherited call fills in Style, so the bit can be removed only after it.
  if (WordWrap) Params.Style &= ~WS_HSCROLL;
}

void TTntCustomRichEdit::CreateWindowHandle(const TCreateParams& Params) {
  // The Unicode rich edit where the library is there, else the platform's.
  if (IsUnicodePlatform && FLineBreakStyle == tlbsCR) CreateWideWindowHandle(this, Params, u"RichEdit20W", false);
  else TCustomRichEdit::CreateWindowHandle(Params);
}

void TTntCustomRichEdit::CreateWnd() {
  TCustomRichEdit::CreateWnd();
  // The window must exist before it can be asked. The second SES_USEAIMM is the mask, so other
  // edit styles stay as they are. This call may be the one that triggers the input-method lookup.
  if (TntInputMethod() != nullptr) SendMessage(GetHandle(), EM_SETEDITSTYLE, SES_USEAIMM, SES_USEAIMM);
}

TActionLinkClass TTntCustomRichEdit::GetActionLinkClass() const {
  return TntControlActionLinkClass(const_cast<TTntCustomRichEdit*>(this), TCustomRichEdit::GetActionLinkClass());
}

void TTntCustomRichEdit::ActionChange(TObject* Sender, bool CheckDefaults) {
  TntControlActionChange(this, Sender, CheckDefaults);
  TCustomRichEdit::ActionChange(Sender, CheckDefaults);
}

// Forces the window into being and reads from it, then widens the breaks: a window text of "a\rb"
// comes back as "a\r\nb".
WideString TTntCustomRichEdit::GetWideText() {
  HandleNeeded();
  const WideString text = GetWideControlText(this);
  return FLineBreakStyle == tlbsCRLF ? text : AdjustWideLineBreaks(text, tlbsCRLF);
}

// Rich text is always sent, as its source cannot be compared with the window's plain text. Plain
// text is compared in CR LF form first, and an equal value leaves the window untouched.
void TTntCustomRichEdit::SetWideText(const WideString& Value) {
  HandleNeeded();
  if (IsUnicodePlatform && FLineBreakStyle == tlbsCR && IsRichText(Value)) {
    // Rich text goes in as RTF, whose characters are all ASCII.
    const AnsiString rtf = WideToAnsi(Value);
    // Zero flags replace the whole content, and code page zero means the ANSI one, which suits the
    // converted string.
    SETTEXTEX st{0, 0};
    SendMessage(GetHandle(), EM_SETTEXTEX, reinterpret_cast<WPARAM>(&st), reinterpret_cast<LPARAM>(rtf.c_str()));
    // The text went straight to the window, so the control's change message is sent by hand.
    Perform(CM_TEXTCHANGED, 0, 0);
    return;
  }
  if (Value == GetWideText()) return;
  SetWideControlText(this, AdjustWideLineBreaks(Value, FLineBreakStyle));
}

WideString TTntCustomRichEdit::GetWideSelText() {
  const HWND h = GetHandle();
  WideString text;
  if (IsWindowUnicode(h)) {
    const CHARRANGE r = ui::RichEditGetSel(h);
    // The extra unit is for the terminating null that EM_GETSELTEXT writes. With "\rb" selected in
    // "a\rb" the range is 1 to 3, so the buffer has 3 units and 2 are kept. The clamp below keeps
    // a negative or oversized count from reaching resize.
    text.assign(static_cast<size_t>(r.cpMax - r.cpMin) + 1, u'\0');
    const auto n = SendMessage(h, EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(std::clamp<LRESULT>(n, 0, r.cpMax - r.cpMin)));
  } else {
    text = AnsiToWide(TCustomRichEdit::GetSelText());
  }
  return FLineBreakStyle == tlbsCRLF ? text : AdjustWideLineBreaks(text, tlbsCRLF);
}

void TTntCustomRichEdit::SetWideSelText(const WideString& Value) {
  const HWND h = GetHandle();
  // The 1 makes the replacement undoable.
  if (IsWindowUnicode(h)) SendMessage(h, EM_REPLACESEL, 1, reinterpret_cast<LPARAM>(Value.c_str()));
  else TCustomRichEdit::SetSelText(WideToAnsi(Value));
}

AnsiString TTntCustomRichEdit::GetSelText() { return WideToAnsi(GetWideSelText()); }

WideString TTntCustomRichEdit::GetWideHint() { return GetWideControlHint(this); }

void TTntCustomRichEdit::SetWideHint(const WideString& Value) { SetWideControlHint(this, Value); }

bool TTntCustomRichEdit::IsHintStored() const { return IsWideHintStored(const_cast<TTntCustomRichEdit*>(this)); }

// While printing, WM_GETTEXTLENGTH is answered with the length counted in the window's own breaks,
// 3 for "a\rb" and not 4. The field returns to zero on both ways out, or later length queries
// would get a stale number.
void TTntCustomRichEdit::Print(const AnsiString& Caption) {
  if (FLineBreakStyle != tlbsCRLF)
    FPrintingTextLength = static_cast<Integer>(AdjustWideLineBreaksLength(GetWideControlText(this), FLineBreakStyle));
  try {
    TCustomRichEdit::Print(Caption);
  } catch (...) {
    FPrintingTextLength = 0;
    throw;
  }
  FPrintingTextLength = 0;
}

void TTntCustomRichEdit::WMGetTextLength(TMessage& M) {
  // Zero means no override, so an empty text being printed also takes the inherited path.
  if (FPrintingTextLength) M.Result = FPrintingTextLength;
  else InheritedDispatch(TTntCustomRichEdit::StaticClass(), M);
}

// ---------------------------------------------------------------- positions

Integer TTntCustomRichEdit::ControlToCaller(Integer Pos) {
  // Nothing precedes position 0, so there is no break to add; negative values pass through as
  // well.
  if (FLineBreakStyle == tlbsCRLF || Pos < 1) return Pos;
  if (!IsUnicodePlatform) throw ETntInternalError("Line positions need a Unicode platform");
  const HWND h = GetHandle();
  const auto line = static_cast<Integer>(SendMessage(h, EM_EXLINEFROMCHAR, 0, Pos));
  if (!WordWrap) return Pos + line;
  // Wrapped lines: only the breaks between paragraphs count, and they are
  // what the line starts have that the line lengths do not.
  Integer lengths = 0;
  for (Integer l = 0; l < line; ++l) lengths += TntMemo_LineLength(this, l);
  // Say one paragraph wraps into lines of 3 and 3 characters and the next starts at 7: 7 - 6
  // leaves one break, so position 7 becomes 8.
  return Pos + TntMemo_LineIndex(this, line) - lengths;
}

Integer TTntCustomRichEdit::CallerToControl(Integer Pos) {
  if (FLineBreakStyle == tlbsCRLF || Pos < 1) return Pos;
  if (!IsUnicodePlatform) throw ETntInternalError("Line positions need a Unicode platform");
  const auto count = static_cast<Integer>(SendMessage(GetHandle(), EM_GETLINECOUNT, 0, 0));
  // Here breaks counts the CRs passed so far, and accounted is the window position explained by
  // line lengths and those CRs. A line starting beyond accounted follows a real break; one
  // starting exactly there follows a soft wrap.
  Integer breaks = 0, accounted = 0;
  for (Integer k = 0; k <= count; ++k) {
    const Integer start = TntMemo_LineIndex(this, k);
    if (start >= 0 && Pos < start + breaks) break;
    if (start > accounted) {
      ++breaks;
      ++accounted;
    }
    const Integer length = start >= 0 ? TntMemo_LineLength(this, k, start) : 0;
    accounted += length;
    if (start >= 0 && start + breaks <= Pos && Pos < start + length + breaks) break;
    if (start < 0) break;
  }
  return Pos - breaks;
}

Integer TTntCustomRichEdit::GetSelStart() { return ControlToCaller(TntMemo_GetSelStart(this)); }

void TTntCustomRichEdit::SetSelStart(Integer Value) { TntMemo_SetSelStart(this, CallerToControl(Value)); }

Integer TTntCustomRichEdit::GetSelLength() {
  if (FLineBreakStyle == tlbsCRLF) return TntMemo_GetSelLength(this);
  const CHARRANGE r = ui::RichEditGetSel(GetHandle());
  // Mapping both ends counts each break inside the selection twice: the range 1 to 3 in "a\rb"
  // gives 4 - 1 = 3.
  return ControlToCaller(r.cpMax) - ControlToCaller(r.cpMin);
}

void TTntCustomRichEdit::SetSelLength(Integer Value) {
  if (FLineBreakStyle == tlbsCRLF) {
    TntMemo_SetSelLength(this, Value);
    return;
  }
  const Integer start = GetSelStart();
  // The length depends on where the selection starts, so both ends are mapped: start 1 and Value 3
  // in "a\r\nb" give 3 - 1 = 2 window characters.
  TntMemo_SetSelLength(this, CallerToControl(start + Value) - CallerToControl(start));
}

void RegisterTntComCtrlsClasses() { RegisterClasses({TTntCustomRichEdit::StaticClass(), TTntRichEdit::StaticClass()}); }

// ------------------------------------------------------------ input method

// Our own class id for the input-method server (no system registers it here).
const char* const kTntActiveInputMethodClassID = "{7D3B5E29-41A6-4C8F-B0E2-95C1A4D6F803}";

void TTntActiveInputMethod::Activate(bool RestoreLayout) {
  FActive = true;
  FRestoreLayout = RestoreLayout;
}

void TTntActiveInputMethod::Deactivate() { FActive = false; }

namespace {

// LookedUp tells "not asked yet" from "asked and found off", as Object is null in both cases.
struct TInputMethodState {
  bool LookedUp = false;
  std::unique_ptr<TTntActiveInputMethod> Object;
};

TInputMethodState& InputMethodState() {
  static TInputMethodState state;
  return state;
}

// The unit's shutdown gives the object back.
struct TInputMethodLifetime {
  // Statics are destroyed in reverse order of construction, and the state is complete before this
  // constructor ends, so the destructor can still use it.
  TInputMethodLifetime() { InputMethodState(); }  // so the state outlives this
  ~TInputMethodLifetime() { ReleaseTntInputMethod(); }
} gInputMethodLifetime;

}  // namespace

TTntActiveInputMethod* TntInputMethod() {
  TInputMethodState& state = InputMethodState();
  if (!state.LookedUp) {
    // Set before the attempt, so a failure is remembered and not retried on each call. The object
    // enters the state after activation has succeeded, which keeps a half-made one from being
    // handed out.
    state.LookedUp = true;
    try {
      if (IsComServerRegistered(kTntActiveInputMethodClassID)) {
        auto object = std::make_unique<TTntActiveInputMethod>();
        object->Activate(true);
        state.Object = std::move(object);
      }
    } catch (const Exception&) {
      state.Object.reset();
    }
  }
  return state.Object.get();
}

// Pointers obtained from TntInputMethod are invalid after this. Calling it again, or with no
// object, does no harm, and clearing LookedUp lets the next request check the registration afresh.
void ReleaseTntInputMethod() {
  TInputMethodState& state = InputMethodState();
  if (state.Object) state.Object->Deactivate();
  state.Object.reset();
  state.LookedUp = false;
}
