#pragma once
// Message boxes and message dialogs. Both run a modal dialog form (which
// keeps serving the message queue and the synchronised calls of other
// threads) unless a responder answers for the user: tests install one, and
// the headless back end without a responder answers with the default
// button at once. Beep and MessageBeep only count (ui::BeepCount).

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/forms.h"

VELTO_ENUM(TMsgDlgType, uint8_t, mtWarning, mtError, mtInformation, mtConfirmation, mtCustom)
VELTO_ENUM(TMsgDlgBtn, uint8_t, mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll,
           mbYesToAll, mbHelp)
using TMsgDlgButtons = TSet<TMsgDlgBtn>;
inline const TMsgDlgButtons mbYesNoCancel{mbYes, mbNo, mbCancel};
inline const TMsgDlgButtons mbOKCancel{mbOK, mbCancel};
inline const TMsgDlgButtons mbAbortRetryIgnore{mbAbort, mbRetry, mbIgnore};

// MessageBox with the platform's flags (MB_OK... and icons); answers IDOK...
int MessageBox(HWND hWnd, const char* lpText, const char* lpCaption, UINT uType);
inline int MessageBoxA(HWND h, const char* t, const char* c, UINT f) { return MessageBox(h, t, c, f); }
// MessageBox with UTF-16 texts: the dialog shows every character of them.
int MessageBoxW(HWND hWnd, const char16_t* lpText, const char16_t* lpCaption, UINT uType);
// MessageDlg with the caption of its type ("Warning", "Error",
// "Information", "Confirm", or the application title); answers mr*.
Integer MessageDlg(const AnsiString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, Integer HelpCtx);
void ShowMessage(const AnsiString& Msg);
void Beep();

namespace ui {

struct TDialogRequest {
  std::string Text;     // Windows-1250 (best fit of WideText when that is given)
  std::string Caption;  // Windows-1250 (best fit of WideCaption when that is given)
  WideString WideText;     // MessageBoxW's texts in UTF-16; empty otherwise
  WideString WideCaption;
  TMsgDlgType Type = mtCustom;
  std::vector<int> Buttons;  // the answers (IDOK = mrOk, ... the same numbers), in order
  int DefaultButton = 0;
  int CancelButton = 0;
};
// The answer for a dialog, or 0 to show it and let the user answer.
using TDialogResponder = std::function<int(const TDialogRequest&)>;
// Installs a responder (an empty one removes it); returns the previous one.
TDialogResponder SetDialogResponder(TDialogResponder Responder);

}  // namespace ui
