// The update road of the built program on a real X display (an Xvfb of the
// test's own), driven as a user would through the X server's test input:
// "Aktualizovat" against an update server the test runs on 127.0.0.1 (the
// program reaches its update address through it as through a proxy).
// First the server's faults, one after another in the same program, each
// with its message and nothing changed in the program's folder: the info
// file missing, no answer at all, the connection cut in the middle of a
// file, a file behind a password (the password window, cancelled). Then the
// upgrade itself, with one data file missing on the server (skipped): the
// question, the wizard with its progress, the helper swapping the files in
// and the program started again with "/afterupgrade", showing the newer
// data exactly as a program started on those files does. Pictures of the
// windows go to build/app/screenshots.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>

#include "app/app_test_support.h"
#include "app/program_run_test_support.h"
#include "app/x11_windows_test_support.h"
#include "controls/base/util/file_version_info.h"
#include "platform/rtl/code_page.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/test_display.h"
#include "upgrader/upgrader_test_support.h"

using namespace app_test;
using net_test::MakeReply;
using net_test::TReply;
using os_test::ReadFile;
using os_test::WriteFile;

namespace {

std::string Digest(const std::string& Bytes) {
  return std::to_string(Bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>()(Bytes));
}

// The program's own update address (its form resource), reached here
// through the test's server.
const std::string kHost = "http://update.velto.example/";
const char* const kMainCaption = "V E L T O si (program pro pomoc se s\xC3\xA1zen\xC3\xADm)";
const char* const kWizardCaption = "Pr\xC5\xAFvodce aktualizace programu";

// The folder's files, each with its size and a digest of its bytes, less
// the program's log.
std::map<std::string, std::string> FolderFiles(const std::string& Folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(Folder))
    if (e.path().filename() != "program.log") files[e.path().filename()] = Digest(ReadFile(e.path()));
  return files;
}

// The program file with another file version (the fixed part of its
// version block), as a newer build would carry.
std::string NewerProgram() {
  std::string bytes = ReadFile(VELTO_EXE);
  // The block's key in UTF-16, then the fixed part's signature.
  std::string key;
  for (char c : std::string("VS_VERSION_INFO")) key += std::string{c, '\0'};
  const size_t block = bytes.find(key);
  const size_t at = block == std::string::npos ? block : bytes.find(std::string("\xBD\x04\xEF\xFE", 4), block);
  if (at == std::string::npos) return "";
  bytes[at + 12] = static_cast<char>(bytes[at + 12] + 1);  // the least significant part of the file version
  return bytes;
}

// A process of ours running Program: its id and arguments, or 0.
pid_t FindProcess(const std::string& Program, std::vector<std::string>& Arguments) {
  const std::string wanted = fs::canonical(Program);
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    const fs::path exe = fs::read_symlink(e.path() / "exe", ec);
    if (ec || exe != wanted) continue;
    const std::string cmdline = ReadFile(e.path() / "cmdline");
    Arguments.clear();
    for (size_t at = 0; at < cmdline.size();) {
      const size_t end = cmdline.find('\0', at);
      Arguments.push_back(cmdline.substr(at, end - at));
      at = end == std::string::npos ? cmdline.size() : end + 1;
    }
    return static_cast<pid_t>(std::stoi(name));
  }
  return 0;
}

class UpgradeRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Display.Ok()) GTEST_SKIP() << "no Xvfb";
    if (!X.Ok()) GTEST_SKIP() << "no Xlib to look at the display with";
    fs::create_directories(App);
    fs::create_directories(Www);
    fs::create_directories(Tmp);
    for (const char* f : kDatabaseFiles) fs::copy_file(fs::path(VELTO_SAMPLE_DIR) / f, fs::path(App) / f);
    // The newer release: a build with a higher file version, and results
    // played since (a football match, two NBA games on the day after the last).
    sample_data::TSampleData newer = sample_data::BuildSampleData();
    sample_data::TMatch match = newer.Football.Matches.back();
    match.Id = static_cast<Integer>(newer.Football.Matches.size()) + 1;
    newer.Football.Matches.push_back(match);
    sample_data::TDay last;
    for (const auto& g : newer.Nba.Games) last = std::max(last, g.Date);
    for (int i = 0; i < 2; ++i) {
      sample_data::TNbaGame g = newer.Nba.Games[static_cast<size_t>(i)];
      g.Date = last;
      ++g.Date.Day;  // the sample season ends before the month does
      g.HomePoints = static_cast<SmallInt>(140 + i);
      newer.Nba.Games.push_back(g);
    }
    sample_data::WriteSampleDatabases(newer, Www);
    NewProgram = NewerProgram();
  }
  void TearDown() override {
    // The program started again by the helper is no child of ours.
    std::vector<std::string> args;
    for (const std::string& folder : {App, Reference})
      if (fs::exists(folder + "/velto"))
        if (pid_t pid = FindProcess(folder + "/velto", args)) kill(pid, SIGKILL);
  }

  // Starts the program in Folder on the display, through our server.
  std::unique_ptr<TProgramRun> Start(const std::string& Folder) {
    return std::make_unique<TProgramRun>(
        Folder,
        std::vector<std::string>{"http_proxy=http://127.0.0.1:" + std::to_string(Server.Http.Port()),
                                 "LANG=cs_CZ.UTF-8", "TMPDIR=" + Tmp, "SDL_MOUSE_FOCUS_CLICKTHROUGH=1", "VELTO_UPGRADE_HELPER_WAIT_MS=30000"},
        std::vector<std::string>{"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY", "LC_ALL", "LC_MESSAGES"});
  }

  // How far the program's downloads have come: the bytes the server sent
  // and the sizes of the files the program fetches into its folder.
  std::pair<size_t, uintmax_t> Fetched() const {
    uintmax_t written = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(App, ec)) {
      if (e.path().extension() != ".uTMP") continue;
      const uintmax_t size = fs::file_size(e.path(), ec);
      if (!ec) written += size;
    }
    return {Server.Http.BytesSent(), written};
  }
  // Waits for one of the upgrader's windows (all of them dialog boxes,
  // which the program frames itself here) whose part inside the frame
  // Matches, and gives that part. It waits as long as a download moves on
  // and 30 s more: a busy machine fetches slowly, and only a transfer that
  // has stopped means the window is not coming.
  template <class F>
  bool WaitForDialog(F Matches, TXWindow& Found) {
    auto progress = Fetched();
    auto moved = Clock::now();
    while (!WaitForWindowWhere(
        X, [&](const TXWindow& framed) { return Matches(InsideFrame(framed, kDialogFrame)); }, 1, Found)) {
      if (const auto now = Fetched(); now != progress) {
        progress = now;
        moved = Clock::now();
      } else if (Clock::now() - moved > std::chrono::seconds(30)) {
        return false;
      }
    }
    Found = InsideFrame(Found, kDialogFrame);
    return true;
  }
  // A window of the given title (and client size, when given), as the part
  // inside its frame; a picture of it when named.
  TXWindow Expect(const std::string& Title, int Width = 0, int Height = 0, const char* Picture = nullptr) {
    TXWindow w;
    const bool seen = WaitForDialog(
        [&](const TXWindow& c) {
          return c.Title == Title && (Width == 0 || c.Width == Width) && (Height == 0 || c.Height == Height);
        },
        w);
    // Without it nothing further can happen: the test ends here.
    if (!seen) throw std::runtime_error("no window " + Title + " " + std::to_string(Width) + "x" + std::to_string(Height));
    if (Picture) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      EXPECT_TRUE(X.SaveScreenPng(Screenshot(Picture), &w));
    }
    return w;
  }
  // Waits until the window is gone.
  bool Gone(const TXWindow& W) { return WaitForWindowGone(X, W, 30); }
  // A message box's buttons sit centred at its bottom, 75 wide, 8 apart.
  void ClickBoxButton(const TXWindow& Box, int Index, int Count) {
    const int left = (Box.Width - (Count * 75 + (Count - 1) * 8)) / 2;
    ASSERT_TRUE(X.Click(Box, left + Index * 83 + 37, Box.Height - 12 - 11));
    EXPECT_TRUE(Gone(Box));
  }
  // A message box of the wizard's caption (neither the question nor the
  // wizard).
  TXWindow ExpectErrorBox(const char* Picture) {
    TXWindow w;
    const bool seen = WaitForDialog(
        [&](const TXWindow& c) { return c.Title == kWizardCaption && c.Width != 318 && c.Width != 570; }, w);
    if (!seen) throw std::runtime_error("no message box");
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_TRUE(X.SaveScreenPng(Screenshot(Picture), &w));
    }
    return w;
  }
  // The program's folder as it was, once the program has cleaned up after
  // the message just closed (within a few seconds).
  std::map<std::string, std::string> SettledFolder(const std::map<std::string, std::string>& Expected) {
    std::map<std::string, std::string> now = FolderFiles(App);
    for (int i = 0; i < 100 && now != Expected; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      now = FolderFiles(App);
    }
    return now;
  }
  // A picture of the window once it has come to rest: painted, and the same
  // in two pictures taken a moment apart.
  void StillPicture(const TXWindow& W, const char* Name) {
    ASSERT_TRUE(X.MovePointer(TXWindow{}, 1, 1));
    const std::string path = Screenshot(Name), previous = path + ".previous.png";
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    ASSERT_TRUE(X.SaveScreenPng(previous, &W));
    for (int i = 0; i < 40; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ASSERT_TRUE(X.SaveScreenPng(path, &W));
      if (ui::ComparePngFiles(path, previous, 0, 0)) break;
      fs::copy_file(path, previous, fs::copy_options::overwrite_existing);
    }
    fs::remove(previous);
  }
  // Waits up to 30 s until the screen's Area no longer looks as in the
  // picture Before.
  bool Changed(const TXWindow& Area, const std::string& Before) {
    const std::string now = Before + ".now.png";
    const auto until = Clock::now() + std::chrono::seconds(30);
    bool changed = false;
    while (!changed && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      changed = X.SaveScreenPng(now, &Area) && !ui::ComparePngFiles(now, Before, 0, 0);
    }
    fs::remove(now);
    return changed;
  }
  // Clicks "Aktualizovat" until the program answers with a window of the
  // wizard's caption or a password window (a click the window took for
  // its activation is given again; once a window is up, the main window
  // takes no clicks).
  void Aktualizovat(const TXWindow& Main) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the window enabled again after a message
    for (int tries = 0; tries < 4; ++tries) {
      // The button on the tool bar, under the menu bar (the form resource's
      // places: 84, 2 and 97 x 33 on a bar at the top of the client area).
      ASSERT_TRUE(X.Click(Main, 84 + 48, GetSystemMetrics(SM_CYMENU) + 2 + 16));
      TXWindow w;
      if (WaitForWindowWhere(
              X, [&](const TXWindow& c) { return c.Title == kWizardCaption || c.Title == "Vlo\xC5\xBEte heslo"; }, 5,
              w))
        return;
    }
  }
  // The question, answered Yes.
  void AnswerYes(const char* Picture = nullptr) {
    TXWindow q = Expect(kWizardCaption, 318, 0, Picture);
    ASSERT_TRUE(X.Click(q, 78 + 37, q.Height - 45 + 13 + 11));
    EXPECT_TRUE(Gone(q));
  }
  void ServeInfo() {
    Server.Serve(kHost + "velto.info",
                 Utf8ToAnsi("#date=02/20/2005\r\n#url=" + kHost + "velto1.exe\r\n#url2=" + kHost +
                            "vysledkyf.abs\r\n#url3=" + kHost + "basket.abs\r\n#url4=" + kHost +
                            "hokejvys.abs\r\n#message={Verze z 20. února 2005:\r\nnové výsledky fotbalu a NBA.}\r\n"));
  }
  void ServeFiles() {
    Server.Serve(kHost + "velto1.exe", NewProgram);
    Server.Serve(kHost + "vysledkyf.abs", ReadFile(Www + "/" + sample_data::FootballFile));
    Server.Serve(kHost + "basket.abs", ReadFile(Www + "/" + sample_data::NbaFile));
    Server.Serve(kHost + "hokejvys.abs", ReadFile(Www + "/" + sample_data::HockeyFile));
  }

  ui_test::TTestDisplay Display{true, "1280x800x24"};
  TX11Session X;
  os_test::TScratchDir Dir;
  const std::string App = Dir / "app", Www = Dir / "www", Tmp = Dir / "tmp", Reference = Dir / "reference";
  std::string NewProgram;
  upgrader_test::TFileServer Server;
};

TEST_F(UpgradeRoad, AktualizovatUpdatesTheProgramAndItsDataAndSurvivesTheServersFaults) {
  ASSERT_FALSE(NewProgram.empty()) << "the program carries no version block";
  std::unique_ptr<TProgramRun> program = Start(App);
  ASSERT_TRUE(program->Started());
  TXWindow main;
  ASSERT_TRUE(WaitForWindow(X, kMainCaption, 40, main)) << program->Output();
  main = InsideFrame(main, kSizeableFrame);
  StillPicture(main, "upgrade_before.png");
  const auto installed = FolderFiles(App);

  // The info file missing.
  Aktualizovat(main);
  ClickBoxButton(ExpectErrorBox("upgrade_no_info_file.png"), 0, 1);
  // No answer at all from the update host.
  TReply nothing;
  Server.Serve(kHost + "velto.info", nothing);
  Aktualizovat(main);
  ClickBoxButton(ExpectErrorBox("upgrade_host_unreachable.png"), 0, 1);
  EXPECT_EQ(Server.Targets(), (std::vector<std::string>{kHost + "velto.info", kHost + "velto.info"}));
  EXPECT_EQ(Server.Requests()[0].Header("Pragma"), "no-cache");

  // The connection cut in the middle of the second file.
  ServeInfo();
  ServeFiles();
  TReply cut = MakeReply(200, "OK", ReadFile(Www + "/" + sample_data::FootballFile));
  cut.CloseAfter = cut.Raw.size() / 2;
  Server.Serve(kHost + "vysledkyf.abs", cut);
  Aktualizovat(main);
  AnswerYes("upgrade_question.png");
  ClickBoxButton(ExpectErrorBox("upgrade_connection_lost.png"), 0, 1);
  EXPECT_EQ(SettledFolder(installed), installed);

  // The program file behind a password: the password window, cancelled.
  ServeFiles();
  Server.Serve(kHost + "velto1.exe",
               MakeReply(401, "Unauthorized", "", {"WWW-Authenticate: Basic realm=\"Velto\""}));
  Aktualizovat(main);
  AnswerYes();
  TXWindow password = Expect("Vlo\xC5\xBEte heslo", 0, 0, "upgrade_password.png");
  ASSERT_TRUE(X.Click(password, 204 + 37, password.Height - 98 + 68 + 11));
  EXPECT_TRUE(Gone(password));
  EXPECT_EQ(SettledFolder(installed), installed);

  // The upgrade, with the hockey file missing on the server: skipped. The
  // program file comes slowly enough to see the wizard at work.
  ServeFiles();
  Server.Serve(kHost + "hokejvys.abs", MakeReply(404, "Not Found", ""));
  TReply slow = MakeReply(200, "OK", NewProgram, {"Last-Modified: Sun, 20 Feb 2005 10:00:00 GMT"});
  slow.PauseAfter = slow.Raw.size() * 2 / 5;
  slow.PauseMs = 2500;
  Server.Serve(kHost + "velto1.exe", slow);
  Aktualizovat(main);
  AnswerYes();
  TXWindow wizard = Expect(kWizardCaption, 570, 346);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_TRUE(X.SaveScreenPng(Screenshot("upgrade_wizard.png"), &wizard));
  TXWindow lost = Expect("Chyba #404", 0, 0, "upgrade_file_missing.png");
  // The wizard's OK button (its place in the form) while files are still
  // coming: disabled, under another caption. A click takes only once it
  // has turned into OK.
  TXWindow finish = wizard;
  finish.X += 364, finish.Y += 305, finish.Width = 93, finish.Height = 31;
  const std::string fetching = Dir / "finish_while_fetching.png";
  ASSERT_TRUE(X.SaveScreenPng(fetching, &finish));
  ClickBoxButton(lost, 0, 2);  // Yes: skip it and go on
  ASSERT_TRUE(Changed(finish, fetching)) << "the wizard's button turns into OK once the upgrade is complete";
  StillPicture(wizard, "upgrade_completed.png");
  ASSERT_TRUE(X.Click(wizard, 364 + 46, 305 + 15));  // OK: restart
  EXPECT_EQ(program->WaitForExit(30), 0) << program->Output();
  // The program leaves its windows to the X server, which takes them down
  // once it sees the program gone, on a busy machine a while later; until
  // then this window would be taken for the next one, which bears the same
  // caption.
  ASSERT_TRUE(Gone(main)) << "the window of the program that ended goes";

  // The program again, started by the helper, on the new files.
  TXWindow again;
  ASSERT_TRUE(WaitForWindow(X, kMainCaption, 60, again));
  std::vector<std::string> args;
  ASSERT_NE(FindProcess(App + "/velto", args), 0);
  EXPECT_EQ(args, (std::vector<std::string>{App + "/velto", "/afterupgrade"}));
  auto after = FolderFiles(App);
  EXPECT_EQ(after["velto"], Digest(NewProgram));
  EXPECT_EQ(after[sample_data::FootballFile], Digest(ReadFile(Www + "/" + sample_data::FootballFile)));
  EXPECT_EQ(after[sample_data::NbaFile], Digest(ReadFile(Www + "/" + sample_data::NbaFile)));
  EXPECT_EQ(after[sample_data::HockeyFile], installed.at(sample_data::HockeyFile));
  EXPECT_EQ(after[sample_data::ArticlesFile], installed.at(sample_data::ArticlesFile));
  after.erase("velto");
  for (const char* f : kDatabaseFiles) after.erase(f);
  EXPECT_TRUE(after.empty()) << after.begin()->first;  // no download left, no second file by another case
  struct stat st;
  ASSERT_EQ(stat((App + "/velto").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0111u);
  EXPECT_NE(TJclFileVersionInfo(App + "/velto").BinFileVersion(), TJclFileVersionInfo(VELTO_EXE).BinFileVersion());
  // Inside the frame: the captions bear the programs' versions.
  StillPicture(InsideFrame(again, kSizeableFrame), "upgrade_after.png");
  ASSERT_TRUE(X.RequestClose(again));
  // It ends, and its window goes, before the next program starts: both
  // main windows bear one caption, and the next one's must not be mistaken
  // for this one's.
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (FindProcess(App + "/velto", args) != 0 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(FindProcess(App + "/velto", args), 0) << "the program started again ends when its window closes";
  ASSERT_TRUE(Gone(again));

  // The same program started on those files shows the same.
  fs::create_directories(Reference);
  for (const char* f : {sample_data::FootballFile, sample_data::NbaFile})
    fs::copy_file(fs::path(Www) / f, fs::path(Reference) / f);
  for (const char* f : {sample_data::HockeyFile, sample_data::ArticlesFile})
    fs::copy_file(fs::path(VELTO_SAMPLE_DIR) / f, fs::path(Reference) / f);
  std::unique_ptr<TProgramRun> reference = Start(Reference);
  TXWindow shown;
  ASSERT_TRUE(WaitForWindow(X, kMainCaption, 40, shown)) << reference->Output();
  StillPicture(InsideFrame(shown, kSizeableFrame), "upgrade_reference.png");
  std::string report;
  EXPECT_TRUE(ui::ComparePngFiles(Screenshot("upgrade_after.png"), Screenshot("upgrade_reference.png"), 0, 0, &report))
      << report;
  EXPECT_FALSE(ui::ComparePngFiles(Screenshot("upgrade_before.png"), Screenshot("upgrade_after.png"), 0, 0));
  ASSERT_TRUE(X.RequestClose(shown));
  EXPECT_EQ(reference->WaitForExit(30), 0) << reference->Output();
}

}  // namespace
