#include "unicode/tnt_controls.h"

#include "platform/rtl/code_page.h"
#include "platform/ui/rich_edit_api.h"
#include "platform/ui/rich_edit_window.h"

bool IsWindowUnicode(HWND Wnd) { return ui::IsRichEditUnicode(Wnd); }

namespace {
// The Unicode window of a windowed control, or 0.
HWND UnicodeWindow(TControl* Control) {
  auto* w = dynamic_cast<TWinControl*>(Control);
  return w && w->HandleAllocated() && IsWindowUnicode(w->GetHandle()) ? w->GetHandle() : 0;
}
}  // namespace

WideString GetWideControlText(TControl* Control) {
  const HWND h = UnicodeWindow(Control);
  if (!h) return AnsiToWide(Control->GetText());
  GETTEXTLENGTHEX gl{GTL_DEFAULT, CP_UTF16};
  const auto n = static_cast<size_t>(SendMessage(h, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&gl), 0));
  WideString text(n + 1, u'\0');
  GETTEXTEX gt{static_cast<DWORD>((n + 1) * 2), GT_DEFAULT, CP_UTF16, nullptr, nullptr};
  text.resize(static_cast<size_t>(
      SendMessage(h, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&gt), reinterpret_cast<LPARAM>(text.data()))));
  return text;
}

void SetWideControlText(TControl* Control, const WideString& Text) {
  const HWND h = UnicodeWindow(Control);
  if (!h) {
    Control->SetText(WideToAnsi(Text));
    return;
  }
  SETTEXTEX st{ST_DEFAULT, CP_UTF16};
  SendMessage(h, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&st), reinterpret_cast<LPARAM>(Text.c_str()));
  // The control's ANSI text follows the window's.
  Control->Perform(CM_TEXTCHANGED, 0, 0);
}
