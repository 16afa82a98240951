#pragma once
// What the upgrader asks of the user-interface layer: message boxes, the
// three upgrader windows (the upgrade question, the download wizard and the
// password window) and the application's title. The user-interface layer
// windows (upgrader_windows.h) serve unless another implementation is
// installed with SetUpgraderUI (tests script the user that way). The
// upgrader's texts come in UTF-16 (upgrader_texts.h); the application's
// title and the info file's message are in the program's code page.
//
// Every call comes on the main thread. The wizard's close box asks text 27
// and calls TauAutoUpgrader::Abort on Yes; its Finish button closes it.

#include <string>

#include "platform/os/windows_types.h"
#include "platform/rtl/types.h"

class TauAutoUpgrader;

namespace upgrader {

// Message-box flags and answers, as on Windows.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

}  // namespace upgrader

class IauUpgraderUI {
 public:
  virtual ~IauUpgraderUI() = default;

  // A message box (a lone CR breaks the line). Returns the button pressed
  // (IDOK, IDYES, IDNO...).
  virtual int MessageBox(const WideString& Text, const WideString& Caption, UINT Flags) = 0;
  virtual std::string ApplicationTitle() = 0;

  // The upgrade question with the info file's message: true for Yes.
  virtual bool AskUpgrade(TauAutoUpgrader* Upgrader, const std::string& UpgradeMsg) = 0;
  // The password window (it shows and copies HTTPUsername/HTTPPassword of
  // the upgrader): true for OK.
  virtual bool AskPassword(TauAutoUpgrader* Upgrader) = 0;

  // The download wizard: shown, filled as files come, put in its completed
  // state, closed. The texts come formatted.
  virtual void ShowWizard(TauAutoUpgrader* Upgrader) = 0;
  virtual bool WizardExists() = 0;
  virtual void WizardFile(const std::string& FileURL, const WideString& CountText) = 0;
  virtual void WizardFileSize(const WideString& SizeText) = 0;
  virtual void WizardProgress(Byte FilePercent, Byte TotalPercent, const WideString& RateText,
                              const WideString& TimeLeftText) = 0;
  virtual void WizardCompleted(const WideString& NoteText) = 0;
  // Closes the windows the upgrader opened (after Abort or a fatal outcome).
  virtual void CloseWindows() = 0;
};

namespace upgrader {

// The implementation in use (not owned; null for the windows).
void SetUpgraderUI(IauUpgraderUI* UI);
IauUpgraderUI* UpgraderUI();

}  // namespace upgrader
