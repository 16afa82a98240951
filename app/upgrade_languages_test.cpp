// The update windows in the user's language, on a real X display (an Xvfb
// of the test's own): the built program started under a Russian and then
// a Chinese locale, "Aktualizovat" against an update server the test runs
// on 127.0.0.1 (reached through it as through a proxy), the question, the
// wizard at work and the question its close asks, each titled in that
// language as the display shows it. Pictures of the windows go to
// build/app/screenshots.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "app/app_test_support.h"
#include "app/program_run_test_support.h"
#include "app/x11_windows_test_support.h"
#include "platform/rtl/code_page.h"
#include "platform/ui/test_display.h"
#include "upgrader/upgrader_test_support.h"
#include "upgrader/upgrader_texts.h"

using namespace app_test;
using net_test::MakeReply;
using net_test::TReply;

namespace {

const std::string kHost = "http://update.velto.example/";
const char* const kMainCaption = "V E L T O si (program pro pomoc se s\xC3\xA1zen\xC3\xADm)";

class UpgradeLanguages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Display.Ok()) GTEST_SKIP() << "no Xvfb";
    if (!X.Ok()) GTEST_SKIP() << "no Xlib to look at the display with";
    Server.Serve(kHost + "velto.info", "#date=02/20/2005\r\n#url=" + kHost + "velto1.exe\r\n#message={2.0}\r\n");
    // The program file comes slowly: the wizard stays at work meanwhile.
    TReply slow = MakeReply(200, "OK", std::string(200000, 'v'));
    slow.PauseAfter = slow.Raw.size() / 3;
    slow.PauseMs = 60000;
    Server.Serve(kHost + "velto1.exe", slow);
  }

  // A viewable dialog of the given title (and client width, when given)
  // within Seconds, as the part inside the frame the program draws here.
  TXWindow Expect(const std::string& Title, int Width = 0, double Seconds = 30) {
    TXWindow w;
    const bool seen = WaitForWindowWhere(
        X,
        [&](const TXWindow& framed) {
          const TXWindow c = InsideFrame(framed, kDialogFrame);
          return c.Title == Title && (Width == 0 || c.Width == Width);
        },
        Seconds, w);
    if (!seen) throw std::runtime_error("no window " + Title);
    return InsideFrame(w, kDialogFrame);
  }
  bool Gone(const TXWindow& W) { return WaitForWindowGone(X, W, 30); }
  void Picture(const TXWindow& W, const std::string& Name) {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_TRUE(X.SaveScreenPng(Screenshot(Name.c_str()), &W)) << Name;
  }

  ui_test::TTestDisplay Display{true, "1280x800x24"};
  TX11Session X;
  os_test::TScratchDir Dir;
  upgrader_test::TFileServer Server;
};

TEST_F(UpgradeLanguages, TheUpdateWindowsSpeakTheLocalesLanguageOnARealDisplay) {
  struct Case {
    const char* Locale;
    TauAutoUpgraderLanguage Language;
    const char* Name;
  } cases[] = {{"ru_RU.UTF-8", wlRussian, "ru"}, {"zh_CN.UTF-8", wlChineseSimplified, "zh_cn"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Locale);
    upgrader::SetTextLanguage(c.Language);
    const std::string caption = WideToUtf8(upgrader::GetText(upgrader::txWizardCaption));
    const std::string folder = Dir / c.Name;
    fs::create_directories(folder);
    for (const char* f : kDatabaseFiles) fs::copy_file(fs::path(VELTO_SAMPLE_DIR) / f, fs::path(folder) / f);
    TProgramRun program(folder,
                        {"http_proxy=http://127.0.0.1:" + std::to_string(Server.Http.Port()),
                         std::string("LANG=") + c.Locale, "SDL_MOUSE_FOCUS_CLICKTHROUGH=1"},
                        {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY", "LC_ALL", "LC_MESSAGES"});
    ASSERT_TRUE(program.Started());
    TXWindow main;
    ASSERT_TRUE(WaitForWindow(X, kMainCaption, 40, main)) << program.Output();
    main = InsideFrame(main, kSizeableFrame);

    // "Aktualizovat" on the tool bar (84, 2; 97 x 33 under the menu bar),
    // again if the click only activated the window.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    TXWindow question;
    for (int tries = 0; tries < 4 && question.Id == 0; ++tries) {
      ASSERT_TRUE(X.Click(main, 84 + 48, GetSystemMetrics(SM_CYMENU) + 2 + 16));
      try {
        question = Expect(caption, 318, 5);
      } catch (const std::runtime_error&) {
      }
    }
    ASSERT_NE(question.Id, 0u) << "no question titled " << caption << "\n" << program.Output();
    Picture(question, std::string("upgrade_question_") + c.Name + ".png");
    ASSERT_TRUE(X.Click(question, 78 + 37, question.Height - 45 + 13 + 11));  // Yes
    ASSERT_TRUE(Gone(question));

    const TXWindow wizard = Expect(caption, 570);
    Picture(wizard, std::string("upgrade_wizard_") + c.Name + ".png");
    // Cancel asks, in the language, whether to stop; Yes stops.
    ASSERT_TRUE(X.Click(wizard, 468 + 46, 305 + 15));
    TXWindow box;
    ASSERT_TRUE(WaitForWindowWhere(
        X, [&](const TXWindow& w) { return w.Id != wizard.Id && w.Id != main.Id && w.Viewable; }, 30, box));
    box = InsideFrame(box, kDialogFrame);
    Picture(box, std::string("upgrade_abort_question_") + c.Name + ".png");
    const int left = (box.Width - (2 * 75 + 8)) / 2;
    ASSERT_TRUE(X.Click(box, left + 37, box.Height - 12 - 11));
    EXPECT_TRUE(Gone(box));
    EXPECT_TRUE(Gone(wizard));

    ASSERT_TRUE(X.RequestClose(main));
    EXPECT_EQ(program.WaitForExit(30), 0) << program.Output();
    // The X server takes the window down once it sees the program gone, on
    // a busy machine a while later: the next case's program must not take
    // it for its own, which bears the same caption.
    EXPECT_TRUE(Gone(main)) << "the window of the program that ended goes";
  }
  upgrader::SetTextLanguage(wlCzech);
}

}  // namespace
