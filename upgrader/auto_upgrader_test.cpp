/*
 * Runs TauAutoUpgrader against a local HTTP server, with a scratch directory as the program's
 * folder and a recording object in place of the windows. A fixture test serves an info file and
 * downloads, then calls Check, which starts an update check and pumps messages until a handler
 * reports an outcome. What happened is then read from three records: Events for the upgrader's
 * callbacks, UI.Log for what the user would have seen, and the server's request list. The tests
 * without the fixture cover default properties, loading from a form, message texts, removal of an
 * old helper and the restart argument.
 */
#include "upgrader/auto_upgrader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "platform/classes/class_registry.h"
#include "platform/classes/form_reader.h"
#include "platform/net/test_http_server.h"
#include "platform/os/process.h"
#include "platform/os/registry.h"
#include "platform/os/test_support.h"
#include "platform/rtl/code_page.h"
#include "upgrader/upgrader_test_support.h"
#include "upgrader/upgrader_ui.h"
#include "upgrader/upgrader_utils.h"

using net_test::ClosedPort;
using net_test::MakeReply;
using net_test::TReply;
using net_test::TRequest;
using net_test::TTestHttpServer;
namespace fs = std::filesystem;

namespace {

using os_test::ReadFile;
using os_test::WriteFile;

// The user, as the upgrader sees it: every question and window is logged,
// answers are set by the test.
class TRecordingUI : public IauUpgraderUI {
 public:
  // One string per logged call, in call order, with the first word telling the kind. Tests index
  // into it by position, so logging one more kind of call would shift their expectations.
  std::vector<std::string> Log;
  bool AnswerUpgrade = true;
  int AnswerBox = upgrader::IDYES;
  bool AnswerPassword = false;
  std::string PasswordUser, PasswordPassword;
  // What the user does with the completed wizard (default: presses Finish).
  std::function<void()> OnCompleted;
  bool Wizard = false;

  int MessageBox(const WideString& Text, const WideString& Caption, UINT Flags) override {
    // The flags are logged whole, so a test can tell a plain notice (16) from the yes/no question
    // about a lost file (52).
    Log.push_back("box " + WideToUtf8(Caption) + "|" + WideToUtf8(Text) + "|" + std::to_string(Flags));
    // The low four bits select the buttons. For 52 they give 4, the yes/no set, so AnswerBox is
    // returned; for 16 they give 0 and the reply is IDOK whatever AnswerBox holds.
    return (Flags & 0xF) == upgrader::MB_YESNO ? AnswerBox : upgrader::IDOK;
  }
  std::string ApplicationTitle() override { return "Velto"; }
  bool AskUpgrade(TauAutoUpgrader*, const std::string& Msg) override {
    Log.push_back("ask " + Msg);
    return AnswerUpgrade;
  }
  // The credentials are written into the upgrader before returning true. On a cancel its fields
  // stay as they were and false is returned.
  bool AskPassword(TauAutoUpgrader* U) override {
    Log.push_back("password");
    if (AnswerPassword) {
      U->HTTPUsername = PasswordUser;
      U->HTTPPassword = PasswordPassword;
    }
    return AnswerPassword;
  }
  void ShowWizard(TauAutoUpgrader*) override {
    Wizard = true;
    Log.push_back("wizard");
  }
  bool WizardExists() override { return Wizard; }
  void WizardFile(const std::string& Url, const WideString& Count) override {
    Log.push_back("file " + Url.substr(Url.rfind('/') + 1) + " (" + WideToUtf8(Count) + ")");
  }
  // Sizes and progress are left out of the log because the number of such calls depends on how the
  // data arrives, which would make positions in Log unstable.
  void WizardFileSize(const WideString&) override {}
  void WizardProgress(Byte, Byte, const WideString&, const WideString&) override {}
  void WizardCompleted(const WideString& Note) override {
    Log.push_back("completed " + WideToUtf8(Note));
    // With a callback set, Wizard stays true, as for a user who has not pressed Finish, and the
    // callback decides what comes next, for instance Abort. Without one the flag drops at once,
    // which stands for Finish.
    if (OnCompleted)
      OnCompleted();
    else
      Wizard = false;
  }
  void CloseWindows() override {
    // Logged just when the wizard is up, so "close" proves that a visible wizard was taken down,
    // and a repeated call adds nothing.
    if (Wizard) Log.push_back("close");
    Wizard = false;
  }
};

using upgrader_test::PumpFor;
using upgrader_test::PumpUntil;

class AutoUpgraderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash matters: tests append bare file names to App, and OnFileDone cuts
    // App.size() characters off the front to get the name back.
    App = Dir.Path + "/app/";
    fs::create_directories(App);
    // The UI is installed before the upgrader is created, and TearDown destroys the upgrader
    // before removing it, so the upgrader does not outlive the UI it talks to.
    upgrader::SetUpgraderUI(&UI);
    Up = std::make_unique<TauAutoUpgrader>(nullptr);
    Up->Proxy()->AccessType = atDirect;
    Up->Wizard()->SetLanguage(wlEnglish);
    Up->SetProgramFileName(App + "velto1.exe");
    // The baseline for the date comparisons: an info file dated 02/20/2005 is one day newer and
    // offers an upgrade, while 02/19/2005 is equal and does not.
    Up->VersionDate = "02/19/2005";
    Up->InfoFileURL = Server.Url("/velto.info");
    Up->OnNoUpdateAvailable = [this](TObject*) { Event("no update"); };
    Up->OnNoInfoFile = [this](TObject*) { Event("no info file"); };
    Up->OnHostUnreachable = [this](TObject*, const std::string& url, const std::string& host) {
      Event("unreachable " + url.substr(0, 7) + " " + host);
    };
    Up->OnLaterUpgrade = [this](TObject*) { Event("later"); };
    Up->OnAborted = [this](TObject*) { Event("aborted"); };
    Up->OnConnLost = [this](TObject*) { Event("conn lost"); };
    // "end" and "done" are pushed directly instead of through Event, because more follows them. If
    // they set Ended, Check could stop waiting before "close app" or the next file.
    Up->OnEndUpgrade = [this](TObject*) { Events.push_back("end"); };
    Up->OnFileDone = [this](TObject*, const std::string& f) { Events.push_back("done " + f.substr(App.size())); };
    Up->OnDoOwnCloseAppMethod = [this](TObject*) { Event("close app"); };
  }
  void TearDown() override {
    Up.reset();
    upgrader::SetUpgraderUI(nullptr);
    os::SetShellOpener({"xdg-open"});
  }

  // An outcome that ends the check (or the whole upgrade).
  void Event(const std::string& e) {
    Events.push_back(e);
    Ended = true;
  }
  void Check() {
    // Cleared first because a test may call Check several times; an old true value would end the
    // wait at once.
    Ended = false;
    Up->CheckUpdate();
    // A fatal assertion leaves Check but not the calling test, so after a timeout the test's own
    // expectations still run and may fail too.
    ASSERT_TRUE(PumpUntil([&] { return Ended; })) << "no outcome";
    // The extra pumping lets a late or duplicate event arrive before the test compares the whole
    // list.
    PumpFor(std::chrono::milliseconds(50));
  }
  std::string Info(const std::string& Body) { return Server.Info(Body); }
  std::vector<std::string> Targets() { return Server.Targets(); }
  void Serve(const std::string& Path, const std::string& Body, const std::vector<std::string>& Headers = {}) {
    Server.Serve(Path, Body, Headers);
  }

  // Declared before Tmp, whose initializer reads Dir.Path. Members are destroyed in reverse order,
  // so the folder also outlasts the setting that points to it.
  os_test::TScratchDir Dir;
  // The upgrader's private folder and downloads go into the test's folder.
  os_test::TTempDirSetting Tmp{Dir.Path};
  std::string App;
  upgrader_test::TFileServer Server;
  TRecordingUI UI;
  std::unique_ptr<TauAutoUpgrader> Up;
  std::vector<std::string> Events;
  bool Ended = false;
};

// The message stands in braces and spans two lines. Its last word is split into two literals
// because a hex escape takes as many hex digits as follow: joined, \xe1 would swallow the "d" and
// "e" of "dek".
const char* const kFourFiles =
    "#date=02/20/2005\r\n#url=$/bin/velto1.exe\r\n#url2=$/data/vysledkyf.abs\r\n#url3=$/data/basket.abs\r\n"
    "#url4=$/data/hokejvys.abs\r\n#message={Nov\xe1 verze\r\n\xf8\xe1" "dek}\r\n";

TEST_F(AutoUpgraderTest, NoNewerVersion) {
  Up->ShowMessages.Include(mNoUpdateAvailable);
  Serve("/velto.info", Info("#date=02/19/2005\r\n#url=$/bin/velto1.exe\r\n"));
  Check();
  EXPECT_EQ(Events, (std::vector<std::string>{"no update"}));
  ASSERT_EQ(UI.Log.size(), 1u);
  EXPECT_EQ(UI.Log[0], "box Application update wizard|Newer version not found. You actually are\rusing most "
                       "recent version of this program.|16");
  // The info file is asked for with caching off.
  EXPECT_EQ(Server.Requests()[0].Header("Pragma"), "no-cache");
}

// The outcomes run one after another on the same upgrader, which also shows that a failed check
// does not block the next. Events is not cleared in between, hence the use of back().
TEST_F(AutoUpgraderTest, OutcomesOfTheCheck) {
  Up->ShowMessages.Include(mNoInfoFile);
  Up->ShowMessages.Include(mHostUnreachable);
  // No info file.
  Check();
  EXPECT_EQ(Events.back(), "no info file");
  EXPECT_EQ(UI.Log.back(), "box Application update wizard|File which contains upgrade information was not found on "
                           "developer's site.|16");
  // A date the program cannot read counts as no information.
  Serve("/velto.info", Info("#date=20.2.2005\r\n#url=$/bin/velto1.exe\r\n"));
  Check();
  EXPECT_EQ(Events.back(), "no info file");
  // No server.
  Up->InfoFileURL = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/velto.info";
  Check();
  EXPECT_EQ(Events.back(), "unreachable http:// 127.0.0.1");
  EXPECT_EQ(UI.Log.back(), "box Application update wizard|Host 'http://127.0.0.1' unreachable.\r\rPlease check your "
                           "Internet connection and\rtry to upgrade this software again later.|16");
  // An info file with no address offers nothing.
  Up->InfoFileURL = Server.Url("/velto.info");
  // The date is newer than the program's, so it is the missing address alone that turns this into
  // "no update".
  Serve("/velto.info", "#date=02/20/2005\r\n");
  Check();
  EXPECT_EQ(Events.back(), "no update");
}

TEST_F(AutoUpgraderTest, VersionNumbersDecideWithByNumber) {
  Up->VersionControl = byNumber;
  Up->VersionNumber = "1.0.0.10";
  // Setting can to false refuses the upgrade after the version test has passed, so "begin 1" (one
  // file in the list) is followed by "later" and nothing is downloaded.
  Up->OnBeginUpgrade = [this](TObject*, const std::string&, TacUpgradeMethod, TStringList* files, bool& can) {
    Event("begin " + std::to_string(files->Count()));
    can = false;
  };
  Serve("/velto.info", Info("#version=1.0.0.9\r\n#url=$/bin/velto1.exe\r\n"));
  Check();
  EXPECT_EQ(Events.back(), "no update");
  Serve("/velto.info", Info("#version=1.0.0.11\r\n#url=$/bin/velto1.exe\r\n"));
  Check();
  EXPECT_EQ(Events, (std::vector<std::string>{"no update", "begin 1", "later"}));
}

TEST_F(AutoUpgraderTest, TheUserMayPutTheUpgradeOff) {
  UI.AnswerUpgrade = false;
  Serve("/velto.info", Info(kFourFiles));
  Check();
  EXPECT_EQ(Events, (std::vector<std::string>{"later"}));
  EXPECT_EQ(UI.Log, (std::vector<std::string>{"ask Nov\xe1 verze\r\n\xf8\xe1" "dek"}));
  // The single request is the info file, so no download starts before the user has agreed.
  EXPECT_EQ(Server.Requests().size(), 1u);
}

TEST_F(AutoUpgraderTest, MethodTwoOpensTheFirstAddress) {
  std::string out = Dir / "opened.txt";
  // With sh -c, the word after the script becomes $0, so "opener" fills that place and the address
  // appended by the upgrader arrives as $1. The script appends a line, so opening twice would show
  // as two lines.
  os::SetShellOpener({"/bin/sh", "-c", "printf '%s\\n' \"$1\" >> '" + out + "'", "opener"});
  Up->OnLaterUpgrade = nullptr;
  Serve("/velto.info", Info("#date=02/20/2005\r\n#method=2\r\n#url=$/download.html\r\n"));
  Up->CheckUpdate();
  PumpUntil([&] { return !UI.Log.empty() && !Up->Busy(); });
  // The opener is a separate process; reading its output before it has ended could find no file or
  // an empty one.
  os::WaitForSpawnedProcesses();
  EXPECT_EQ(ReadFile(out), Server.Url("/download.html") + "\n");
  EXPECT_EQ(Up->UpgradeMethod(), umRedirectToURL);
  // The page is handed to the opener and not fetched by the upgrader, which leaves the info file
  // as the sole request.
  EXPECT_EQ(Server.Requests().size(), 1u);
}

TEST_F(AutoUpgraderTest, DownloadsEveryFileAsUTmpInListOrder) {
  Serve("/velto.info", Info(kFourFiles));
  const std::string lastModified = "Last-Modified: Sun, 20 Feb 2005 10:00:00 GMT";
  Serve("/bin/velto1.exe", "program v2", {lastModified});
  Serve("/data/vysledkyf.abs", "football", {lastModified});
  Serve("/data/basket.abs", "basket", {lastModified});
  Serve("/data/hokejvys.abs", "hockey", {lastModified});
  // The user closes the completed wizard with its close box and aborts
  // (the downloads are all there until then).
  std::map<std::string, std::string> downloaded;
  // Runs inside WizardCompleted, the last moment when the downloads can be read: the Abort at its
  // end removes them, so their contents and time are copied out first.
  UI.OnCompleted = [&] {
    for (const char* f : {"velto1.exe.uTMP", "hokejvys.abs.uTMP", "basket.abs.uTMP"})
      downloaded[f] = ReadFile(App + f);
    struct stat st;
    if (stat((App + "basket.abs.uTMP").c_str(), &st) == 0) downloaded["mtime"] = std::to_string(st.st_mtime);
    Up->Abort();
  };
  Check();
  EXPECT_EQ(Targets(), (std::vector<std::string>{"/velto.info", "/bin/velto1.exe", "/data/vysledkyf.abs",
                                                 "/data/basket.abs", "/data/hokejvys.abs"}));
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ(Server.Requests()[i].Header("Pragma"), "(none)");
  EXPECT_EQ(Events, (std::vector<std::string>{"done velto1.exe.uTMP", "done vysledkyf.abs.uTMP",
                                              "done basket.abs.uTMP", "done hokejvys.abs.uTMP", "aborted"}));
  EXPECT_EQ(downloaded["velto1.exe.uTMP"], "program v2");
  EXPECT_EQ(downloaded["hokejvys.abs.uTMP"], "hockey");
  EXPECT_EQ(downloaded["basket.abs.uTMP"], "basket");
  EXPECT_EQ(downloaded["mtime"], "1108893600");  // python3: calendar.timegm((2005,2,20,10,0,0))
  // An upgrade aborted leaves no download behind.
  for (const auto& e : fs::directory_iterator(App)) EXPECT_NE(e.path().extension(), ".uTMP") << e.path();
  EXPECT_EQ(UI.Log[0], "ask Nov\xe1 verze\r\n\xf8\xe1" "dek");
  EXPECT_EQ(UI.Log[1], "wizard");
  // Positions 0 and 1 are the question and the wizard, so the four files take 2 to 5 and the
  // completion note is at 6.
  EXPECT_EQ(UI.Log[2], "file velto1.exe (Downloading 1 of 4)");
  EXPECT_EQ(UI.Log[5], "file hokejvys.abs (Downloading 4 of 4)");
  EXPECT_EQ(UI.Log[6], "completed The update of Velto has been successfully completed.\r\rPress the OK button to "
                       "restart program.");
  EXPECT_TRUE(Up->Aborted());
  EXPECT_FALSE(Up->Restarting());
}

TEST_F(AutoUpgraderTest, OnlyChangedDataFilesAreFetchedWhenAsked) {
  // Sizes decide for the data files: basket.abs has 6 bytes on both sides and is skipped,
  // vysledkyf.abs has 3 against 8 and is fetched, and hokejvys.abs is absent locally and so is
  // fetched too.
  Up->MiscFilesUpgrade = mfuOnlyIfSizeDifferent;
  Up->Wizard()->Enabled = false;
  Up->ShowMessages.Exclude(mAskUpgrade);
  WriteFile(App + "velto1.exe", "program v2");  // same size, but the program is always fetched
  WriteFile(App + "basket.abs", "BASKET");      // same size: skipped
  WriteFile(App + "vysledkyf.abs", "old");      // other size: fetched
  Serve("/velto.info", Info(kFourFiles));
  Serve("/bin/velto1.exe", "program v2");
  Serve("/data/vysledkyf.abs", "football");
  Serve("/data/basket.abs", "basket");
  Serve("/data/hokejvys.abs", "hockey");
  Check();
  EXPECT_EQ(Events, (std::vector<std::string>{"done velto1.exe.uTMP", "done vysledkyf.abs.uTMP",
                                              "done hokejvys.abs.uTMP", "end", "close app"}));
  EXPECT_FALSE(fs::exists(App + "basket.abs.uTMP"));
  EXPECT_TRUE(Up->Restarting());
  // The helper was started from the scratch folder, so it has to end before the fixture removes
  // that folder.
  os::WaitForSpawnedProcesses();
}

TEST_F(AutoUpgraderTest, ALostFileIsSkippedOrAbortsAsTheUserSays) {
  Up->Wizard()->Enabled = false;
  Up->ShowMessages.Exclude(mAskUpgrade);
  Serve("/velto.info", Info("#date=02/20/2005\r\n#url=$/data/missing.abs\r\n#url2=$/data/basket.abs\r\n"));
  Serve("/data/basket.abs", "basket");
  std::vector<std::string> lost;
  // The bool argument is left untouched, so the decision falls to the yes/no box and therefore to
  // AnswerBox.
  Up->OnLostFile = [&](TObject*, const std::string& url, Integer code, bool&) {
    lost.push_back(url.substr(url.rfind('/')) + " " + std::to_string(code));
  };
  UI.AnswerBox = upgrader::IDNO;
  Check();
  EXPECT_EQ(Events, (std::vector<std::string>{"aborted"}));
  EXPECT_EQ(lost, (std::vector<std::string>{"/missing.abs 404"}));
  EXPECT_EQ(UI.Log.back(), "box Error #404|File missing.abs not found or inaccessible.\r\rTry to skip this file and "
                           "continue upgrade?|52");
  EXPECT_FALSE(fs::exists(App + "missing.abs.uTMP"));

  Events.clear();
  UI.AnswerBox = upgrader::IDYES;
  // The same upgrader checks again after the abort. Now the missing file is skipped, leaves no
  // "done" entry, and the upgrade goes on to its end with the second file.
  Check();
  EXPECT_EQ(Events, (std::vector<std::string>{"done basket.abs.uTMP", "end", "close app"}));
  os::WaitForSpawnedProcesses();
}

TEST_F(AutoUpgraderTest, AConnectionLostStopsTheUpgrade) {
  Up->Wizard()->Enabled = true;
  Up->ShowMessages.Exclude(mAskUpgrade);
  Serve("/velto.info", Info("#date=02/20/2005\r\n#url=$/data/basket.abs\r\n#url2=$/data/texty.abs\r\n"));
  TReply cut = MakeReply(200, "OK", std::string(5000, 'x'));
  // The server closes 100 bytes before the end of the reply, so the client has most of the file
  // but not all of it and must not accept it as complete.
  cut.CloseAfter = cut.Raw.size() - 100;
  Server.Serve("/data/basket.abs", cut);
  Check();
  EXPECT_EQ(Events, (std::vector<std::string>{"conn lost"}));
  EXPECT_EQ(UI.Log.back(), "close");
  // The second entry from the end: the message comes while the wizard is still up, and the wizard
  // is closed after it.
  EXPECT_EQ(UI.Log[UI.Log.size() - 2],
            "box Application update wizard|Connection with remote server lost.\r\rPlease restore connection and "
            "try to\rupgrade this software again later.|16");
  EXPECT_FALSE(fs::exists(App + "basket.abs.uTMP"));
  // The info file and the broken download. The second file in the list is not requested once the
  // connection is lost.
  EXPECT_EQ(Targets().size(), 2u);
}

// A network drop in the middle of a file spoils nothing for the next check,
// also when the update host is reached through a proxy: the question comes
// and the files come whole.
TEST_F(AutoUpgraderTest, TheCheckAfterAConnectionLostWorks) {
  Up->Proxy()->AccessType = atUseProxy;
  Up->Proxy()->ProxyServer = "127.0.0.1";
  // The test server plays the proxy. A client asks a proxy for the full address, which is why the
  // replies below are registered under the host plus the path.
  Up->Proxy()->ProxyPort = Server.Http.Port();
  // With no bypass entries the update host cannot be taken as one to reach directly.
  Up->Proxy()->ProxyBypass.clear();
  const std::string host = "http://update.velto.example";
  Up->InfoFileURL = host + "/velto.info";
  Server.Serve(host + "/velto.info",
               "#date=02/20/2005\r\n#url=" + host + "/bin/velto1.exe\r\n#url2=" + host + "/data/basket.abs\r\n");
  Server.Serve(host + "/bin/velto1.exe", "program v2");
  TReply cut = MakeReply(200, "OK", std::string(200000, 'x'));
  cut.CloseAfter = cut.Raw.size() / 2;
  Server.Serve(host + "/data/basket.abs", cut);
  Check();
  EXPECT_EQ(Events, (std::vector<std::string>{"done velto1.exe.uTMP", "conn lost"}));

  Events.clear();
  UI.Log.clear();
  Server.Serve(host + "/data/basket.abs", "basket");
  // Ends the second run with "aborted" once all files are there, so no helper is started.
  UI.OnCompleted = [&] { Up->Abort(); };
  Check();
  EXPECT_EQ(Events, (std::vector<std::string>{"done velto1.exe.uTMP", "done basket.abs.uTMP", "aborted"}));
  ASSERT_FALSE(UI.Log.empty());
  // The info file has no message line, so the question carries an empty text.
  EXPECT_EQ(UI.Log[0], "ask ");
  // Three requests per check, twice. The first program file is fetched again, not reused from the
  // failed run.
  EXPECT_EQ(Targets().size(), 6u);
}

TEST_F(AutoUpgraderTest, APasswordIsAskedForThroughTheWindow) {
  Up->ShowMessages.Exclude(mAskUpgrade);
  // The realm reaches the handler without its quotes. AnswerPassword is false by default, so the
  // window counts as cancelled and the check aborts with no further message.
  Server.Serve("/velto.info", MakeReply(401, "Unauthorized", "", {"WWW-Authenticate: Basic realm=\"Velto\""}));
  std::vector<std::string> realms;
  Up->OnPasswordRequest = [&](TObject*, const std::string& realm, bool&) { realms.push_back(realm); };
  // Cancelled: the check is aborted.
  Check();
  EXPECT_EQ(Events, (std::vector<std::string>{"aborted"}));
  EXPECT_EQ(realms, (std::vector<std::string>{"Velto"}));
  EXPECT_EQ(UI.Log, (std::vector<std::string>{"password"}));
}

TEST_F(AutoUpgraderTest, ACheckDuringADownloadDoesNothing) {
  Up->ShowMessages.Exclude(mAskUpgrade);
  Up->Wizard()->Enabled = false;
  Serve("/velto.info", Info("#date=02/20/2005\r\n#url=$/data/slow.abs\r\n"));
  TReply slow = MakeReply(200, "OK", std::string(10000, 'x'));
  slow.CloseAfter = 5000;
  // After 5000 bytes the connection stays open and silent, so the download neither ends nor fails
  // while the second check is tried.
  slow.Hang = true;
  Server.Serve("/data/slow.abs", slow);
  Up->CheckUpdate();
  // Waits until the server has seen the file request, so that the next CheckUpdate falls into a
  // download and not into the reading of the info file.
  ASSERT_TRUE(PumpUntil([&] { return Targets().size() == 2; }));
  Up->CheckUpdate();
  PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(Targets().size(), 2u);
  EXPECT_FALSE(Up->InfoMode());
  Up->Abort();
  // Compared with no pumping in between: Abort must have reported and removed the partial file by
  // the time it returns.
  EXPECT_EQ(Events, (std::vector<std::string>{"aborted"}));
  EXPECT_FALSE(fs::exists(App + "slow.abs.uTMP"));
}

TEST_F(AutoUpgraderTest, TheAutomaticCheckRetriesWhileTheHostIsUnreachable) {
  // The length 4 is given explicitly because a string built from the literal alone would stop at
  // the first zero byte and hold one byte.
  RegistryStandIn::SetValue(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\RemoteAccess",
                            "Remote Connection", REG_BINARY, std::string("\x01\0\0\0", 4));
  // The period is static and so shared by all upgraders; it is set short here and put back at the
  // end of the test.
  TauAutoUpgrader::SetAutoCheckPeriod(30);
  Up->ShowMessages.Include(mHostUnreachable);
  Up->InfoFileURL = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/velto.info";
  int unreachable = 0;
  // Replaces the fixture's handler with a counter, since several calls are expected and two are
  // enough to prove a retry.
  Up->OnHostUnreachable = [&](TObject*, const std::string&, const std::string&) { ++unreachable; };
  Up->SetAutoCheck(true);
  EXPECT_TRUE(PumpUntil([&] { return unreachable >= 2; }));
  Up->SetAutoCheck(false);
  // Automatic checks show no message.
  EXPECT_TRUE(UI.Log.empty());

  // Once the server answers, the timer stays off.
  Up->InfoFileURL = Server.Url("/velto.info");
  Serve("/velto.info", "#date=02/19/2005\r\n#url=x\r\n");
  int noUpdate = 0;
  Up->OnNoUpdateAvailable = [&](TObject*) { ++noUpdate; };
  Up->SetAutoCheck(true);
  EXPECT_TRUE(PumpUntil([&] { return noUpdate == 1; }));
  // The automatic check still counts as switched on although it has stopped asking; the pumping
  // below gives a wrong retry time to show up.
  EXPECT_TRUE(Up->AutoChecking());
  PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(noUpdate, 1);
  Up->SetAutoCheck(false);
  TauAutoUpgrader::SetAutoCheckPeriod(10000);
  RegistryStandIn::Clear();
}

// The whole road: check, question, downloads, the helper written and
// started, the files swapped in and the program restarted.
TEST_F(AutoUpgraderTest, EndToEndTheHelperSwapsTheFilesAndRestartsTheProgram) {
  fs::copy_file(TESTPROG_V1, App + "velto1.exe");
  WriteFile(App + "vysledkyf.abs", "old football");
  WriteFile(App + "basket.abs", "old basket");
  WriteFile(App + "hokejvys.abs", "old hockey");
  Serve("/velto.info", Info(kFourFiles));
  Serve("/bin/velto1.exe", ReadFile(TESTPROG_V2));
  Serve("/data/vysledkyf.abs", "new football");
  Serve("/data/basket.abs", "new basket");
  Serve("/data/hokejvys.abs", "new hockey");
  Check();
  // The handler merely records the request to close, so the test process lives on and can watch
  // the helper's work.
  EXPECT_EQ(Events.back(), "close app");
  EXPECT_TRUE(Up->Restarting());

  // The helper sits in a folder of this user's own, written just now.
  const std::string helper = TauAutoUpgrader::HelperPath();
  EXPECT_EQ(helper.substr(0, Dir.Path.size()), Dir.Path);
  struct stat st;
  ASSERT_EQ(stat(fs::path(helper).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string marker;
  // The swap and restart happen in other processes, so the marker file is polled: 300 rounds of 50
  // ms allow about 15 seconds. An empty read counts as not ready yet.
  for (int i = 0; i < 300 && marker.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    marker = ReadFile(App + "marker.txt");
  }
  // Proves two things at once: the new program is the one running, and it was given the default
  // restart parameter.
  EXPECT_EQ(marker, "v2 /afterupgrade\n");
  EXPECT_EQ(ReadFile(App + "velto1.exe"), ReadFile(TESTPROG_V2));
  EXPECT_EQ(ReadFile(App + "vysledkyf.abs"), "new football");
  EXPECT_EQ(ReadFile(App + "basket.abs"), "new basket");
  EXPECT_EQ(ReadFile(App + "hokejvys.abs"), "new hockey");
  for (const auto& e : fs::directory_iterator(App)) EXPECT_NE(e.path().extension(), ".uTMP") << e.path();

  // The restarted program's upgrader removes the helper.
  EXPECT_TRUE(fs::exists(helper));
  // Constructing an upgrader is enough to delete the helper, which is why the file is checked just
  // before and just after this line.
  TauAutoUpgrader next(nullptr);
  EXPECT_FALSE(fs::exists(helper));
  os::WaitForSpawnedProcesses();
}

// --- Published interface.

class TUpgraderForm : public TComponent {
  VELTO_CLASS(TUpgraderForm, TComponent)

 public:
  explicit TUpgraderForm(TComponent* AOwner) : TComponent(AOwner) {}
  TauAutoUpgrader* auAutoUpgrader1 = nullptr;
  static void DescribeClass(TClassBuilder<TUpgraderForm>& c) {
    // Publishes the field by name, which lets the reader set the pointer when it meets an object
    // called auAutoUpgrader1 in the form text.
    c.Field("auAutoUpgrader1", &TUpgraderForm::auAutoUpgrader1);
  }
};

TEST(AutoUpgraderProperties, DefaultsAndTheFormResource) {
  TauAutoUpgrader up(nullptr);
  EXPECT_EQ(up.InfoFileURL, "http://");
  EXPECT_EQ(up.GetRestartParams(), "/afterupgrade");
  EXPECT_EQ(up.ShowMessages.Mask(), 75u);
  EXPECT_TRUE(up.HiddenOutputFile);
  EXPECT_TRUE(up.GetVersionDateAutoSet());
  // The date set by default is not fixed, so its shape alone is checked: ten characters with a
  // slash after the first two.
  EXPECT_EQ(up.VersionDate.size(), 10u);
  EXPECT_EQ(up.VersionDate[2], '/');
  up.SetRestartParams("");
  // An empty value is turned into a single space, so the getter does not give back an empty string
  // here.
  EXPECT_EQ(up.GetRestartParams(), " ");

  // Must come before the read, as the form text refers to both classes by name.
  RegisterClasses({TauAutoUpgrader::StaticClass(), TUpgraderForm::StaticClass()});
  TUpgraderForm form(nullptr);
  TReader::ReadRootComponent(&form,
                             "object Form1: TUpgraderForm\n"
                             "  object auAutoUpgrader1: TauAutoUpgrader\n"
                             "    InfoFile.Files.Strings = (\n"
                             "      'http://server/velto1.exe'\n"
                             "      'http://server/vysledkyf.abs')\n"
                             "    InfoFile.UpgradeMsg = '2. prosince 2004'\n"
                             "    InfoFileURL = 'http://server/velto.info'\n"
                             "    VersionDate = '02/19/2005'\n"
                             "    VersionDateAutoSet = True\n"
                             "    ShowMessages = [mAskUpgrade, mLostFile]\n"
                             "    Wizard.Language = wlEnglish\n"
                             "    Proxy.AccessType = atDirect\n"
                             "  end\n"
                             "end\n");
  ASSERT_NE(form.auAutoUpgrader1, nullptr);
  TauAutoUpgrader* u = form.auAutoUpgrader1;
  EXPECT_EQ(u->InfoFile()->GetFiles()->Count(), 2);
  EXPECT_EQ(u->InfoFile()->UpgradeMsg, "2. prosince 2004");
  EXPECT_EQ(u->InfoFileURL, "http://server/velto.info");
  // VersionDateAutoSet = True follows this property in the form text, yet the date given there is
  // kept.
  EXPECT_EQ(u->VersionDate, "02/19/2005");
  EXPECT_EQ(u->ShowMessages, (TauAutoUpgraderShowMessages{mAskUpgrade, mLostFile}));
  EXPECT_EQ(u->Wizard()->GetLanguage(), wlEnglish);
  EXPECT_EQ(u->Proxy()->AccessType, atDirect);
}

// A start removes the helper an earlier upgrade left in its private
// folder, and makes no such folder when there is none.
TEST(AutoUpgraderProperties, StartRemovesThePreviousHelperAndMakesNoFolder) {
  const os_test::TScratchDir dir;
  const os_test::TTempDirSetting tmp(dir.Path);
  // The folder name ends in the effective user id, so each user has a separate one.
  const std::string folder = dir / ("velto-upgrader-" + std::to_string(geteuid()));
  { TauAutoUpgrader up(nullptr); }
  EXPECT_FALSE(fs::exists(folder));
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  os_test::WriteFile(folder + "/Upgrader3.exe", "MZ");
  os_test::WriteFile(folder + "/other", "x");
  { TauAutoUpgrader up(nullptr); }
  EXPECT_FALSE(fs::exists(folder + "/Upgrader3.exe"));
  // Just the helper is removed; another file in the same folder is left alone.
  EXPECT_TRUE(fs::exists(folder + "/other"));
}

TEST(AutoUpgraderTexts, QuestionAndPasswordTexts) {
  TRecordingUI ui;
  upgrader::SetUpgraderUI(&ui);
  TauAutoUpgrader up(nullptr);
  up.Wizard()->SetLanguage(wlEnglish);
  EXPECT_EQ(WideToAnsi(up.UpgradeQuestionText("Nov\xe1 verze")),
            "A newer version of Velto was released.\n\nNov\xe1 verze\n\nDo you want to update your version with the "
            "latest one?");
  // Without a message its paragraph goes together with its blank line, so no double gap is left
  // between the two sentences.
  EXPECT_EQ(WideToAnsi(up.UpgradeQuestionText("")),
            "A newer version of Velto was released.\n\nDo you want to update your version with the latest one?");
  up.URL = "http://server/data/basket.abs";
  EXPECT_EQ(WideToAnsi(up.PasswordRequestText().substr(0, 50)), "Access to remote file \"basket.abs\" is password pro");
  // ui is a local object, so the global pointer to it is cleared before the test returns.
  upgrader::SetUpgraderUI(nullptr);
}

TEST(AutoUpgraderProperties, AfterRestartFiresWhenTheFirstArgumentMatches) {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t end0 = all.find('\0');
  // Arguments in this file are separated by zero bytes. For "test\0--x\0", end0 is 4, the next
  // zero is at 8, and 8 - 4 - 1 = 3 characters from position 5 give "--x". With no argument, 5 is
  // not below the size 5 and first is empty.
  std::string first = end0 + 1 < all.size() ? all.substr(end0 + 1, all.find('\0', end0 + 1) - end0 - 1) : "";
  for (bool match : {false, true}) {
    TauAutoUpgrader up(nullptr);
    int fired = 0;
    up.OnAfterRestart = [&](TObject*) { ++fired; };
    // If the test was started without arguments there is nothing to match, so both rounds use the
    // unmatched text and expect no event.
    up.SetRestartParams(match && !first.empty() ? first : "/afterupgrade-not-given");
    // Sets the loading state by hand so that Loaded runs as it would at the end of reading a form.
    up.SetComponentState(csLoading, true);
    up.Loaded();
    EXPECT_EQ(fired, match && !first.empty() ? 1 : 0);
  }
}

}  // namespace
