// The upgrader's windows on the headless display: their texts in Czech,
// their sizes and answers, the wizard's close box, and the whole update
// check through them against a server on 127.0.0.1, with the server's
// faults each giving its message. Pictures of the windows go to
// build/screenshots.

#include "upgrader/upgrader_windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/net/test_http_server.h"
#include "platform/os/test_support.h"
#include "platform/rtl/code_page.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/recording_dc.h"
#include "platform/ui/wide_window_api.h"
#include "platform/ui/screenshot_test_util.h"
#include "platform/ui/synthetic_input.h"
#include "upgrader/auto_upgrader.h"
#include "upgrader/event_thread.h"
#include "upgrader/upgrader_test_support.h"
#include "upgrader/upgrader_text_table.h"
#include "upgrader/upgrader_texts.h"

using net_test::ClosedPort;
using net_test::MakeReply;
using net_test::TReply;
using net_test::TRequest;
namespace fs = std::filesystem;

// From platform/os/process.h, whose show-mode names the window layer has too.
namespace os {
// Used at the end of the test that runs a whole upgrade, because the hand-over there starts a
// program of its own.
void WaitForSpawnedProcesses();
}

namespace {

using os_test::ReadFile;
using os_test::WriteFile;

// Czech texts in the program's code page, and in UTF-16.
std::string Cs(const char* Utf8) { return Utf8ToAnsi(Utf8); }
// For the texts a test hands to the wizard as UTF-16. What a control gives back as its caption is
// compared with `Cs` instead.
WideString W(const char* Utf8) { return Utf8ToWide(Utf8); }

// The upgrader with its windows (no stand-in user interface), in Czech, on
// the headless display; message boxes are noted and answered from a list
// (the default button when it runs out).
class UpgraderWindows : public ::testing::Test {
 protected:
  // Puts the application into a known state first, then makes the upgrader and hooks its events.
  // Handlers capture the fixture, so the upgrader has to go before the fixture does; TearDown sees
  // to that.
  void SetUp() override {
    ui::UseHeadlessBackend();
    Application->ResetForTesting();
    // The title shows up in the expected texts: in the question, in the completed note and as the
    // caption of the box that asks about aborting.
    Application->SetTitle("Velto");
    upgrader::SetUpgraderUI(nullptr);
    // The previous responder is kept so that TearDown can put it back. This one answers at once,
    // so a message box never holds up a test.
    FOldResponder = ui::SetDialogResponder([this](const ui::TDialogRequest& r) {
      // Caption and text are joined with a bar, so that one comparison checks both, as in
      // "Velto|...". The UTF-16 text is kept apart for languages the code page cannot hold.
      Boxes.push_back(r.Caption + "|" + r.Text);
      WideBoxes.push_back(r.WideText);
      if (Answers.empty()) return r.DefaultButton;
      const int a = Answers.front();
      Answers.pop_front();
      return a;
    });
    // The closing slash matters: file names are appended straight to App, and the OnFileDone
    // handler cuts off App.size() characters to leave the bare name.
    App = Dir.Path + "/app/";
    fs::create_directories(App);
    Up = std::make_unique<TauAutoUpgrader>(nullptr);
    Up->Proxy()->AccessType = atDirect;
    Up->Wizard()->SetLanguage(wlCzech);
    Up->SetProgramFileName(App + "velto1.exe");
    // One day before the #date=02/20/2005 of `kTwoFiles`, so the served version counts as newer
    // and the upgrade is offered.
    Up->VersionDate = "02/19/2005";
    Up->InfoFileURL = Server.Url("/velto.info");
    Up->ShowMessages = TauAutoUpgraderShowMessages{mAskUpgrade,  mConnLost,          mHostUnreachable, mLostFile,
                                                   mNoInfoFile, mNoUpdateAvailable, mPasswordRequest};
    // Makes a handler that notes the outcome's name and ends the wait in Check. What is held as a
    // bare pointer, so pass string literals, which outlive the handler.
    auto ended = [this](const char* What) {
      return [this, What](TObject*) {
        Events.push_back(What);
        Ended = true;
      };
    };
    Up->OnNoInfoFile = ended("no info file");
    Up->OnNoUpdateAvailable = ended("no update");
    Up->OnConnLost = ended("conn lost");
    Up->OnAborted = ended("aborted");
    Up->OnLaterUpgrade = ended("later");
    Up->OnDoOwnCloseAppMethod = ended("close app");
    // This event carries two more arguments than the handlers made by `ended` take, so it needs
    // its own lambda, which does the same.
    Up->OnHostUnreachable = [this](TObject*, const std::string&, const std::string&) {
      Events.push_back("unreachable");
      Ended = true;
    };
    // Does not set Ended: a finished file is only a stage of the check, and the wait must go on to
    // the outcome.
    Up->OnFileDone = [this](TObject*, const std::string& f) { Events.push_back("done " + f.substr(App.size())); };
    // The user answers the question with Yes, and cancels the password
    // window, once they are shown (the steps run in their modal loops).
    Up->OnBeginUpgrade = [](TObject*, const std::string&, TacUpgradeMethod, TStringList*, bool&) {
      // The form is looked up when the step runs, not when it is scheduled, since the question is
      // not yet open while this event is handled.
      ui::ScheduleInput([] { ui::Click(upgrader::UpgradeMessageForm()->YesBtn, 10, 10); });
    };
    Up->OnPasswordRequest = [this](TObject*, const std::string&, bool&) {
      ui::ScheduleInput([this] {
        // Noted before the click, which closes the window and so makes `PasswordForm` return null
        // again.
        PasswordAsked = upgrader::PasswordForm() != nullptr;
        ui::Click(upgrader::PasswordForm()->CancelBtn, 10, 10);
      });
    };
  }
  // Undoes SetUp in an order that matters. Steps still scheduled go first, since they use the
  // fixture and the forms; the upgrader goes while the fixture's responder is still there to take
  // a box; only then are the responder and the application put back.
  void TearDown() override {
    ui::ClearScheduledInput();
    Up.reset();
    ui::SetDialogResponder(FOldResponder);
    Application->ResetForTesting();
  }

  // Runs a check to its end, the user acting through Steps meanwhile.
  void Check() {
    // Cleared before the check starts, so that neither the outcome of an earlier check nor one
    // that comes at once is mistaken or lost.
    Ended = false;
    Up->CheckUpdate();
    // The check goes on through messages after CheckUpdate returns, so they are pumped until an
    // outcome handler sets Ended. A timeout fails the test, but leaves only this function: the
    // caller's remaining checks still run.
    ASSERT_TRUE(upgrader_test::PumpUntil([&] { return Ended; }, std::chrono::seconds(20))) << "no outcome";
    // Goes on serving messages for a moment after the outcome, so that what is still queued is
    // done before the caller looks at windows, boxes and files.
    upgrader_test::PumpFor(std::chrono::milliseconds(50));
  }
  void Serve(const std::string& Path, TReply Reply) { Server.Serve(Path, std::move(Reply)); }
  void Serve(const std::string& Path, const std::string& Body) { Server.Serve(Path, Body); }
  std::string Info(const std::string& Body) { return Server.Info(Body); }
  // The program's folder as the user would see it: the files and their bytes.
  std::map<std::string, std::string> Folder() {
    // Directory order is not fixed; the map sorts by name, so two snapshots can be compared with
    // ==. A file added, removed or changed in a single byte makes them differ.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(App)) files[e.path().filename()] = ReadFile(e.path());
    return files;
  }

  // Must stay declared before Tmp, whose initializer reads Dir.Path; members are made in the order
  // of declaration.
  os_test::TScratchDir Dir;
  // The upgrader's private folder and downloads go into the test's folder.
  os_test::TTempDirSetting Tmp{Dir.Path};
  std::string App;
  upgrader_test::TFileServer Server;
  std::unique_ptr<TauAutoUpgrader> Up;
  std::vector<std::string> Boxes;
  std::vector<WideString> WideBoxes;
  // Taken from the front, one for each box shown. A test that expects several boxes lists the
  // answers in the order the boxes come.
  std::deque<int> Answers;
  std::vector<std::string> Events;
  // Set by the handlers of events that end a check, and polled by Check.
  bool Ended = false;
  bool PasswordAsked = false;

 private:
  ui::TDialogResponder FOldResponder;
};

// Runs the question twice, first answered with Later and then with Yes, so the second round also
// shows that a new window can be made after the first was freed.
TEST_F(UpgraderWindows, TheQuestionShowsTheMessageAndAnswersYesOrLater) {
  const std::string message = Cs("Nová verze 2. prosince 2004\r\nvýsledky: 1250 zápasů");
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    // Scheduled before AskUpgrade, because that call does not return until the window is answered.
    // The captures by reference hold for the same reason: the step runs while this round's locals
    // are alive.
    ui::ScheduleInput([&] {
      TauAutoUpgraderUpgradeMessageForm* f = upgrader::UpgradeMessageForm();
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->GetCaption(), Cs("Průvodce aktualizace programu"));
      EXPECT_EQ(f->YesBtn->GetCaption(), "&Ano");
      EXPECT_EQ(f->LaterBtn->GetCaption(), Cs("&Později"));
      EXPECT_EQ(f->Label1->GetCaption(), Cs("Novější verze programu Velto byla vydána.\n\n") + message +
                                              Cs("\n\nChcete aktualizovat vaši verzi novou?"));
      // The label wraps in the window's width; the window fits it above the buttons.
      EXPECT_EQ(f->Label1->GetWidth(), 318 - 45 - 11);
      // The text has six lines even without wrapping: the headline, a blank, two lines of message,
      // a blank and the final question. At 13 pixels each that is 78; a line that wraps adds to
      // it, hence "at least".
      EXPECT_GE(f->Label1->GetHeight(), 6 * 13);
      // The window's height follows the label's, so a longer message makes a taller window and the
      // buttons do not cover the text.
      EXPECT_EQ(f->GetClientHeight(), f->Label1->GetTop() + f->Label1->GetHeight() + 45);
      EXPECT_EQ(f->GetClientWidth(), 318);
      EXPECT_EQ(f->GetFormStyle(), fsStayOnTop);
      if (!yes) {
        EXPECT_TRUE(ui::SaveScreenshot(f->GetHandle(), "upgrader_question"));
      }
      ui::Click(yes ? f->YesBtn : f->LaterBtn, 10, 10);
    });
    // Blocks in the modal loop, where the step above checks the window and clicks. The result must
    // match the button that was clicked.
    EXPECT_EQ(upgrader::WindowsUI()->AskUpgrade(Up.get(), message), yes);
    EXPECT_EQ(upgrader::UpgradeMessageForm(), nullptr);
  }
}

// Opens the window directly, with no server involved: the label's file name, basket.abs, is the
// last part of URL, and the user name is filled in from HTTPUsername.
TEST_F(UpgraderWindows, ThePasswordWindowTakesTheUserNameAndPassword) {
  Up->URL = "http://127.0.0.1/data/basket.abs";
  Up->HTTPUsername = "jan";
  // Cancel has to come first. It must leave HTTPPassword empty, which could not be checked once
  // the OK round had set it to "tajne".
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok);
    ui::ScheduleInput([&] {
      TauAutoUpgraderPasswordForm* f = upgrader::PasswordForm();
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->GetCaption(), Cs("Vložte heslo"));
      EXPECT_EQ(f->Label1->GetCaption(),
                Cs("Přistup ke vzdálenému souboru \"basket.abs\" je chráněn heslem.\n\nProsím vložte vaše "
                   "uživatelské jméno a heslo (obdržené po registraci) pro pokračování v aktualizaci."));
      EXPECT_EQ(f->UsernameLab->GetCaption(), Cs("Uživatelské jméno"));
      EXPECT_EQ(f->PasswordLab->GetCaption(), "Heslo");
      EXPECT_EQ(f->UsernameEdit->GetText(), "jan");
      // No caption runs under its edit, and the edits keep their right edge.
      for (auto [label, edit] : {std::pair{f->UsernameLab, f->UsernameEdit}, std::pair{f->PasswordLab, f->PasswordEdit}}) {
        EXPECT_LT(label->GetLeft() + label->GetWidth(), edit->GetLeft()) << label->GetCaption();
        EXPECT_EQ(edit->GetLeft() + edit->GetWidth(), 279);
      }
      EXPECT_EQ(f->OKBtn->GetCaption(), "&OK");
      EXPECT_EQ(f->CancelBtn->GetCaption(), Cs("&Zruš"));
      EXPECT_EQ(f->GetClientHeight(), f->Label1->GetTop() + f->Label1->GetHeight() + 98);
      // The click gives the edit the keyboard focus; the characters typed next go to the focused
      // control.
      ui::Click(f->PasswordEdit, 5, 5);
      for (char c : std::string("tajne")) ui::TypeChar(c);
      EXPECT_EQ(f->PasswordEdit->GetText(), "tajne");
      if (!ok) {
        EXPECT_TRUE(ui::SaveScreenshot(f->GetHandle(), "upgrader_password"));
      }
      ui::Click(ok ? f->OKBtn : f->CancelBtn, 10, 10);
    });
    EXPECT_EQ(upgrader::WindowsUI()->AskPassword(Up.get()), ok);
    // Text typed before Cancel must not reach the upgrader; only OK hands it over.
    EXPECT_EQ(Up->HTTPPassword, ok ? "tajne" : "");
    EXPECT_EQ(upgrader::PasswordForm(), nullptr);
  }
}

TEST_F(UpgraderWindows, TheWizardAsksBeforeAbortingAndClosesWhenComplete) {
  IauUpgraderUI* ui = upgrader::WindowsUI();
  // The wizard is not modal, so this returns with the window open and the test can check it
  // directly, without scheduled steps.
  ui->ShowWizard(Up.get());
  TauAutoUpgraderWizardForm* w = upgrader::WizardForm();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->GetCaption(), Cs("Průvodce aktualizace programu"));
  EXPECT_EQ(w->WizardTitle->GetCaption(), "Stahuji soubory...");
  EXPECT_EQ(w->LCurrentFile->GetCaption(), Cs(" Nynější soubor "));
  EXPECT_EQ(w->LAllFiles->GetCaption(), Cs(" Všechny soubory "));
  EXPECT_EQ(w->LDownloadingFileFrom->GetCaption(), "Stahuji soubor z");
  EXPECT_EQ(w->EstimatedTimeLeftLab->GetCaption(), Cs("Připravuji. . ."));
  EXPECT_EQ(w->AboutLabel->GetCaption(), " AutoUpgrader ");
  EXPECT_EQ(w->FinishBtn->GetCaption(), Cs("&Další >"));
  // Finish stays disabled until the download is complete; until then Cancel and the close box are
  // the ways out.
  EXPECT_FALSE(w->FinishBtn->GetEnabled());
  EXPECT_EQ(w->CancelBtn->GetCaption(), Cs("&Zruš"));
  EXPECT_EQ(w->GetClientWidth(), 570);
  EXPECT_EQ(w->GetClientHeight(), 346);
  EXPECT_FALSE(w->Image1->GetPicture()->GetGraphic()->GetEmpty());
  ui->WizardFile("http://update.velto.example/data/vysledkyf.abs", W("Stahování 2 z 4"));
  ui->WizardFileSize(W("Velikost souboru: 812,5 Kb"));
  // The first number is the percentage of the current file, the second that of all files; each
  // must reach its own bar.
  ui->WizardProgress(40, 35, W("Rychlost stahování: 96,0 Kb/s"), W("Odhad zbývajícího času: 0:00:05"));
  EXPECT_EQ(w->ProgressCurrentFile->GetPosition(), 40);
  EXPECT_EQ(w->ProgressAllFiles->GetPosition(), 35);
  EXPECT_TRUE(ui::SaveScreenshot(w->GetHandle(), "upgrader_wizard"));
  // Keys do not change the address shown.
  ui::Click(w->FileURL, 5, 5);
  ui::TypeChar('x');
  EXPECT_EQ(w->FileURL->GetText(), "http://update.velto.example/data/vysledkyf.abs");

  // The close box asks; No keeps the download, Yes aborts it.
  bool aborted = false;
  Up->OnAborted = [&](TObject*) { aborted = true; };
  // Consumed in this order by the two passes of the loop: pass 0 answers No, pass 1 answers Yes.
  Answers = {upgrader::IDNO, upgrader::IDYES};
  for (int answer = 0; answer < 2; ++answer) {
    // Posts the command that a click on the close box gives. It is only queued here; the next line
    // handles it, and the question is answered within that call.
    PostMessage(w->GetHandle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    ui::ProcessPendingMessages();
    ASSERT_EQ(Boxes.size(), static_cast<size_t>(answer + 1));
    EXPECT_EQ(Boxes.back(), Cs("Velto|Aktulalizace není dokončena.\nChcete přerušit aktualizaci?"));
    // After No there is one box, no abort and the wizard is still open, so its handle serves for
    // the second pass. After Yes there are two boxes, the abort is reported and the wizard is
    // gone.
    EXPECT_EQ(aborted, answer == 1);
    EXPECT_EQ(ui->WizardExists(), answer == 0);
  }
  // Serves whatever the aborted wizard left in the queue before a new one is made.
  ui::ProcessPendingMessages();

  // Complete: the note and OK; closing asks nothing.
  ui->ShowWizard(Up.get());
  // Fetched again, because the old pointer belongs to the window that was freed by the abort.
  w = upgrader::WizardForm();
  ui->WizardCompleted(upgrader::FormatText(upgrader::txCompletedNote, {"Velto"}));
  EXPECT_EQ(w->WizardTitle->GetCaption(), Cs("Aktualizace dokončena!"));
  EXPECT_EQ(w->AfterNote->GetCaption(),
            Cs("Aktualizace programu Velto byla úspěšně dokončena.\r\rZmáčkněte OK pro restart programu."));
  EXPECT_TRUE(w->AfterNote->GetVisible());
  EXPECT_FALSE(w->LCurrentFile->GetVisible());
  EXPECT_FALSE(w->LAllFiles->GetVisible());
  EXPECT_FALSE(w->CancelBtn->GetEnabled());
  EXPECT_TRUE(w->FinishBtn->GetEnabled());
  EXPECT_EQ(w->FinishBtn->GetCaption(), "&OK");
  EXPECT_TRUE(ui::SaveScreenshot(w->GetHandle(), "upgrader_wizard_completed"));
  PostMessage(w->GetHandle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  ui::ProcessPendingMessages();
  EXPECT_FALSE(ui->WizardExists());
  // Still the two boxes from the closings during the download: the completed wizard closed without
  // a question.
  EXPECT_EQ(Boxes.size(), 2u);
}

// An info file with two downloads, dated one day after the fixture's VersionDate. The message is
// in the program's code page, not UTF-8: \xe1 is the single byte of "á", and the space after it
// ends the hex escape.
const char* const kTwoFiles =
    "#date=02/20/2005\r\n#url=$/bin/velto1.exe\r\n#url2=$/data/vysledkyf.abs\r\n#message={Nov\xe1 verze}\r\n";

// The whole check through the windows: the question, the wizard with its
// progress, the completed wizard's OK, then the hand-over.
TEST_F(UpgraderWindows, TheUpgradeRunsThroughTheWindows) {
  Serve("/velto.info", Info(kTwoFiles));
  Serve("/bin/velto1.exe", ReadFile(TESTPROG_V2));  // a program the helper can start
  Serve("/data/vysledkyf.abs", std::string(9000, 'f'));
  std::vector<Byte> filePercents;
  // Small enough that the 9000-byte file needs at least three reads (4096 + 4096 + 808), so
  // progress is reported within a file and not just at its end.
  Up->SetTransferBufferSize(4096);
  Up->OnProgress = [&](TObject*, const std::string&, Integer, Integer, Integer, Integer, Byte pct, Byte, Single) {
    filePercents.push_back(pct);
  };
  // The wizard's bars as each file is done.
  std::vector<std::string> bars;
  bool sawCompleted = false;
  // Notes the event without setting Ended, so the wait runs on to the request to close the
  // application, which comes last.
  Up->OnEndUpgrade = [&](TObject*) { Events.push_back("end"); };
  // Replaces the fixture's handler, so it has to write the same "done" entry itself before it
  // reads the wizard's bars.
  Up->OnFileDone = [&](TObject*, const std::string& f) {
    Events.push_back("done " + f.substr(App.size()));
    if (TauAutoUpgraderWizardForm* w = upgrader::WizardForm())
      bars.push_back(std::to_string(w->ProgressCurrentFile->GetPosition()) + " " +
                     std::to_string(w->ProgressAllFiles->GetPosition()) + " " + w->AllDownloading->GetCaption());
    // The last file is done, but the wizard is not yet completed while this event is handled. The
    // click on Finish is therefore scheduled, and runs once messages are served again.
    if (f.ends_with("vysledkyf.abs.uTMP"))
      ui::ScheduleInput([&] {
        TauAutoUpgraderWizardForm* w = upgrader::WizardForm();
        ASSERT_NE(w, nullptr);
        // Read before the click, since the click closes the wizard and frees it.
        sawCompleted = w->Completed();
        ui::Click(w->FinishBtn, 10, 10);
      });
  };
  Check();
  EXPECT_TRUE(sawCompleted);
  EXPECT_EQ(Events, (std::vector<std::string>{"done velto1.exe.uTMP", "done vysledkyf.abs.uTMP", "end",
                                              "close app"}));
  EXPECT_GE(filePercents.size(), 5u);  // chunks of 4096 bytes
  // The bar for all files counts files and not bytes: after the first of two it stands at 50,
  // whatever their sizes.
  EXPECT_EQ(bars, (std::vector<std::string>{Cs("100 50 Stahování 1 z 2"), Cs("100 100 Stahování 2 z 2")}));
  EXPECT_EQ(upgrader::WizardForm(), nullptr);
  EXPECT_TRUE(Boxes.empty());
  // Waits for the processes the hand-over started, so that they do not run on into the teardown of
  // the test's folder.
  os::WaitForSpawnedProcesses();
}

// Each fault of the server gives its message through the windows and leaves
// the program's folder as it was.
TEST_F(UpgraderWindows, TheServersFaultsGiveTheirMessagesAndChangeNothing) {
  WriteFile(App + "velto1.exe", "program v1");
  WriteFile(App + "vysledkyf.abs", "old football");
  const auto before = Folder();
  TReply cut = MakeReply(200, "OK", std::string(9000, 'f'));
  // Raw is the whole reply with its headers, so closing 4000 bytes before its end delivers the
  // headers and 5000 of the 9000 body bytes: fewer than announced.
  cut.CloseAfter = cut.Raw.size() - 4000;
  // The Basic challenge makes the upgrader ask for a password. The fixture's scheduled step
  // cancels that window, which ends the check as aborted.
  const TReply locked = MakeReply(401, "Unauthorized", "", {"WWW-Authenticate: Basic realm=\"Velto\""});
  const std::string title = Cs("Průvodce aktualizace programu");
  struct Case {
    const char* Name;
    bool InfoServed;
    bool Unreachable;
    TReply Football;  // the answer for the second file
    std::deque<int> Answers;
    // The one box expected, as "caption|text". Empty means that no box may come and the password
    // window must have been asked for instead.
    std::string Box;
    std::vector<std::string> Events;
  } cases[] = {
      {"no info file", false, false, {}, {}, title + "|" + Cs("Soubor, který obsahuje informace o aktualizaci, nebyl "
                                                              "nalezen u výrobce."),
       {"no info file"}},
      {"host unreachable", true, true, {}, {}, title + "|" + Cs("Host 'http://127.0.0.1' je nedosažitelný.\n\nProsím, "
                                                                "zkontrolujte vaše připojení na Internet a\nzkuste "
                                                                "aktualizovat program znovu později."),
       {"unreachable"}},
      {"cut mid-file", true, false, cut, {}, title + "|" + Cs("Spojení se vzdáleným serverem bylo ztraceno.\n\nProsím, "
                                                              "obnovte spojení a zkuste\n tento program aktualizovat "
                                                              "znovu později."),
       {"done velto1.exe.uTMP", "conn lost"}},
      {"file missing, not skipped", true, false, MakeReply(404, "Not Found", ""), {upgrader::IDNO},
       Cs("Chyba #404|Soubor vysledkyf.abs nenalezený nebo nedosažitelný.\n\nZkusit přeskočit tento soubor a "
          "pokračovat v aktualizaci?"),
       {"done velto1.exe.uTMP", "aborted"}},
      {"password refused", true, false, locked, {}, "", {"done velto1.exe.uTMP", "aborted"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Drops the replies of the previous case, so that each case sees only what it serves itself.
    Server.Clear();
    if (c.InfoServed) Serve("/velto.info", Info(kTwoFiles));
    Serve("/bin/velto1.exe", "program v2");
    // The first two cases leave this reply empty: their check ends at the info file and never asks
    // for a download.
    Serve("/data/vysledkyf.abs", c.Football);
    // Nothing listens on the closed port, so the connection itself fails. That is a different
    // fault from a server that answers but has no info file.
    Up->InfoFileURL = c.Unreachable ? "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/velto.info"
                                    : Server.Url("/velto.info");
    Boxes.clear();
    Events.clear();
    Answers = c.Answers;
    PasswordAsked = false;
    Check();
    EXPECT_EQ(Events, c.Events);
    // A step left over would mean that a window the upgrader announced never opened to take its
    // click.
    EXPECT_EQ(ui::PendingInputSteps(), 0);
    if (c.Box.empty()) {
      EXPECT_TRUE(PasswordAsked);
      EXPECT_TRUE(Boxes.empty());
    } else {
      ASSERT_EQ(Boxes.size(), 1u);
      EXPECT_EQ(Boxes[0], c.Box);
    }
    EXPECT_FALSE(upgrader::WindowsUI()->WizardExists());
    // In the last three cases the first file had already been downloaded in full. It must neither
    // have replaced the old program nor have left its .uTMP file behind.
    EXPECT_EQ(Folder(), before);
  }
}

// Every text a window's painting drew (DrawText and DrawTextW), in UTF-8.
std::set<std::string> DrawnTexts(TCustomForm* Form) {
  ui::TRecordingDC recorder;
  ui::RecordWindowPaint(Form->GetHandle(), &recorder);
  // Invalidates the child windows too; otherwise controls already painted would draw nothing and
  // their texts would be missing from the record.
  RedrawWindow(Form->GetHandle(), nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  ui::UpdateAllWindows();
  // Recording has to stop before the function returns, since the recorder is a local that the
  // window would otherwise go on drawing into.
  ui::StopRecording(Form->GetHandle());
  std::set<std::string> texts;
  for (const ui::TDrawCall& c : recorder.Calls())
    if (c.Op == "DrawText" || c.Op == "DrawTextW") texts.insert(c.Text);
  return texts;
}

// The window's title as its frame and the display show it: the text the
// window keeps (its default procedure answers with it).
WideString Title(TCustomForm* Form) {
  char16_t title[256] = {};
  // Calls the default procedure directly, past the form's own message handling. The count of 256
  // includes the closing zero, so a title of up to 255 characters comes back whole.
  DefWindowProcW(Form->GetHandle(), WM_GETTEXT, 256, reinterpret_cast<LPARAM>(title));
  return title;
}

// Every language in every window: the texts the windows draw are the
// table's, whole (in UTF-16 where the code page has not the characters),
// the titles too, and the close box asks in the language. Pictures of the
// windows in Russian and Chinese go to build/screenshots.
TEST_F(UpgraderWindows, EachLanguageShowsItsOwnTextsWhole) {
  IauUpgraderUI* ui = upgrader::WindowsUI();
  Up->URL = "http://127.0.0.1/data/basket.abs";
  const std::map<TauAutoUpgraderLanguage, std::string> pictures = {
      {wlRussian, "ru"}, {wlChineseSimplified, "zh_cn"}, {wlChineseTraditional, "zh_tw"}};
  // Languages count from 1 and the last is included. Every round opens and closes all three
  // windows, so none carries over texts from the language before.
  for (int language = 1; language <= upgrader::kUpgraderLanguageCount; ++language) {
    const auto lang = static_cast<TauAutoUpgraderLanguage>(language);
    // Comes before any window is made, as the windows take their texts when they are prepared.
    // `GetText` has no language argument, so the expected texts follow this setting too.
    Up->Wizard()->SetLanguage(lang);
    SCOPED_TRACE(GetEnumName(TypeInfo<TauAutoUpgraderLanguage>(), language));
    auto text = [](int K) { return upgrader::GetText(K); };
    auto utf8 = [](const WideString& W) { return WideToUtf8(W); };
    const auto picture = pictures.find(lang);

    ui->ShowWizard(Up.get());
    TauAutoUpgraderWizardForm* w = upgrader::WizardForm();
    ASSERT_NE(w, nullptr);
    ui->WizardFile("http://update.velto.example/data/vysledkyf.abs",
                   upgrader::FormatText(upgrader::txDownloadingNofM, {2, 4}));
    ui->WizardFileSize(upgrader::FormatText(upgrader::txFileSize, {812.5}));
    ui->WizardProgress(40, 35, upgrader::FormatText(upgrader::txTransferRate, {96.0}),
                       upgrader::FormatText(upgrader::txTimeLeft, {0, 1, 5}));
    EXPECT_EQ(Title(w), text(upgrader::txWizardCaption));
    // Looks at what was painted rather than at the captions, because a caption in the code page
    // cannot hold, for example, the Chinese characters.
    std::set<std::string> drawn = DrawnTexts(w);
    for (const WideString& t :
         {text(upgrader::txDownloadingFiles), u" " + text(upgrader::txCurrentFile) + u" ",
          u" " + text(upgrader::txAllFiles) + u" ", text(upgrader::txDownloadingFrom), text(upgrader::txNext),
          text(upgrader::txCancel), upgrader::FormatText(upgrader::txDownloadingNofM, {2, 4}),
          upgrader::FormatText(upgrader::txFileSize, {812.5}), upgrader::FormatText(upgrader::txTransferRate, {96.0}),
          upgrader::FormatText(upgrader::txTimeLeft, {0, 1, 5}), WideString(u" AutoUpgrader ")})
      EXPECT_TRUE(drawn.count(utf8(t))) << utf8(t);
    if (picture != pictures.end()) {
      EXPECT_TRUE(ui::SaveScreenshot(w->GetHandle(), "upgrader_wizard_" + picture->second));
    }
    // The close box asks in the language.
    Boxes.clear();
    // No keeps the wizard open, so the same window can go on to its completed state below.
    Answers = {upgrader::IDNO};
    PostMessage(w->GetHandle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    ui::ProcessPendingMessages();
    ASSERT_EQ(WideBoxes.size(), 1u);
    WideString asked = text(upgrader::txNotCompleted);
    // The box shows line breaks as \n where the table has \r, so the expected text is converted
    // before the comparison.
    for (char16_t& c : asked)
      if (c == u'\r') c = u'\n';
    EXPECT_EQ(WideBoxes[0], asked);
    // Emptied for the next language, which again expects exactly one box.
    WideBoxes.clear();

    ui->WizardCompleted(upgrader::FormatText(upgrader::txCompletedNote, {"Velto"}));
    // Recorded afresh: the earlier set holds what was drawn before completion and would not show
    // the new texts.
    drawn = DrawnTexts(w);
    for (const WideString& t : {text(upgrader::txUpgradeCompleted), text(upgrader::txOK),
                                upgrader::FormatText(upgrader::txCompletedNote, {"Velto"})})
      EXPECT_TRUE(drawn.count(utf8(t))) << utf8(t);
    if (picture != pictures.end()) {
      EXPECT_TRUE(ui::SaveScreenshot(w->GetHandle(), "upgrader_wizard_completed_" + picture->second));
    }
    PostMessage(w->GetHandle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    ui::ProcessPendingMessages();
    EXPECT_FALSE(ui->WizardExists());

    // Scheduled ahead of the modal AskUpgrade below. Both use the message "2.0", so the expected
    // question is built from the same input as the one shown.
    ui::ScheduleInput([&] {
      TauAutoUpgraderUpgradeMessageForm* f = upgrader::UpgradeMessageForm();
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(Title(f), text(upgrader::txWizardCaption));
      const std::set<std::string> shown = DrawnTexts(f);
      for (const WideString& t : {Up->UpgradeQuestionText("2.0"), text(upgrader::txYes), text(upgrader::txLater)})
        EXPECT_TRUE(shown.count(utf8(t))) << utf8(t);
      if (picture != pictures.end()) {
        EXPECT_TRUE(ui::SaveScreenshot(f->GetHandle(), "upgrader_question_" + picture->second));
      }
      ui::Click(f->LaterBtn, 10, 10);
    });
    EXPECT_FALSE(ui->AskUpgrade(Up.get(), "2.0"));

    ui::ScheduleInput([&] {
      TauAutoUpgraderPasswordForm* f = upgrader::PasswordForm();
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(Title(f), text(upgrader::txEnterPassword));
      const std::set<std::string> shown = DrawnTexts(f);
      for (const WideString& t : {Up->PasswordRequestText(), text(upgrader::txUserName), text(upgrader::txPassword),
                                  text(upgrader::txOK), text(upgrader::txCancel)})
        EXPECT_TRUE(shown.count(utf8(t))) << utf8(t);
      // No caption runs under its edit.
      for (auto [label, edit] : {std::pair{f->UsernameLab, f->UsernameEdit}, std::pair{f->PasswordLab, f->PasswordEdit}})
        EXPECT_LT(label->GetLeft() + label->GetWidth(), edit->GetLeft());
      if (picture != pictures.end()) {
        EXPECT_TRUE(ui::SaveScreenshot(f->GetHandle(), "upgrader_password_" + picture->second));
      }
      ui::Click(f->CancelBtn, 10, 10);
    });
    EXPECT_FALSE(ui->AskPassword(Up.get()));
  }
}

// The fonts the windows draw with have a glyph for every character of
// every text (fonts-droid-fallback carries the Chinese ones).
TEST_F(UpgraderWindows, EveryCharacterOfEveryTextHasAGlyph) {
  // A memory device context is enough here: glyphs are looked up in the selected font and no
  // window is needed.
  HDC dc = CreateCompatibleDC(0);
  struct Face {
    const char* Name;
    Integer Height;
    TFontStyles Style;
  } faces[] = {{"MS Sans Serif", -11, {}}, {"MS Sans Serif", -14, {}}, {"Times New Roman", -23, {fsBold, fsItalic}}};
  for (const Face& face : faces) {
    TFont font;
    font.SetName(face.Name);
    font.SetHeight(face.Height);
    font.SetStyle(face.Style);
    // The old font is kept to be selected again below, before `font` is destroyed at the end of
    // this pass; a font must not be deleted while a device context has it selected.
    HGDIOBJ old = SelectObject(dc, font.GetHandle());
    for (int language = 1; language <= upgrader::kUpgraderLanguageCount; ++language)
      for (int k = 0; k < upgrader::kUpgraderTextCount; ++k) {
        // Each language has a block of 50 string numbers from 41000 on: text 3 of language 2 is 1
        // * 50 + 41000 + 3 = 41053. More than 50 texts would run into the next language's block.
        const WideString text = upgrader::LoadUpgraderString((language - 1) * 50 + 41000 + k);
        // A failure does not stop the loops, so one run lists every text with missing glyphs, by
        // font, language and text number.
        EXPECT_EQ(ui::MissingGlyphCount(dc, text), 0) << face.Name << " " << language << "/" << k << ": "
                                                       << WideToUtf8(text);
      }
    SelectObject(dc, old);
  }
  DeleteDC(dc);
}

}  // namespace
