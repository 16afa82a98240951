#include "upgrader/upgrader_ui.h"

#include <atomic>
#include <cstdio>

#include "platform/os/file_api.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/file_utils.h"

namespace {

// Without a user interface: messages go to standard error, every question
// is answered No, and there are no windows.
class TNoUpgraderUI final : public IauUpgraderUI {
 public:
  int MessageBox(const std::string& Text, const std::string& Caption, UINT Flags) override {
    std::string text = Text;
    for (char& c : text)
      if (c == '\r') c = '\n';
    std::fprintf(stderr, "%s: %s\n", AnsiToUtf8(Caption).c_str(), AnsiToUtf8(text).c_str());
    return (Flags & 0xF) == upgrader::MB_YESNO ? upgrader::IDNO : upgrader::IDOK;
  }
  std::string ApplicationTitle() override {
    char name[MAX_PATH + 1] = {};
    GetModuleFileNameA(0, name, MAX_PATH);
    return ChangeFileExt(ExtractFileName(name), "");
  }
  bool AskUpgrade(TauAutoUpgrader*, const std::string&) override { return false; }
  bool AskPassword(TauAutoUpgrader*) override { return false; }
  void ShowWizard(TauAutoUpgrader*) override {}
  bool WizardExists() override { return false; }
  void WizardFile(const std::string&, const std::string&) override {}
  void WizardFileSize(const std::string&) override {}
  void WizardProgress(Byte, Byte, const std::string&, const std::string&) override {}
  void WizardCompleted(const std::string&) override {}
  void CloseWindows() override {}
};

TNoUpgraderUI gNoUI;
std::atomic<IauUpgraderUI*> gUI{nullptr};

}  // namespace

namespace upgrader {

void SetUpgraderUI(IauUpgraderUI* UI) { gUI = UI; }

IauUpgraderUI* UpgraderUI() {
  IauUpgraderUI* ui = gUI;
  return ui ? ui : &gNoUI;
}

}  // namespace upgrader
