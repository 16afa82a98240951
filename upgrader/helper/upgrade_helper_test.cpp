/*
 * Checks the upgrade helper mostly from outside: each fixture test lays out a scratch program
 * folder, starts the real helper as a child process, and judges it by its exit code, the files
 * left behind and the lines the started programs write to marker.txt. The helper does not wait for
 * the program it restarts, so its exit proves nothing about that program's output, and the marker
 * is polled for a bounded time. Argument parsing and the wait for a writable file are called
 * directly, in this process.
 */
#include "upgrader/helper/upgrade_helper.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/os/test_support.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using os_test::ReadFile;
using os_test::WriteFile;

// Waits (bounded) until the stand-in program has written its marker line.
std::string WaitForMarker(const std::string& Path) {
  // At most 300 tries of 50 ms, so about 15 seconds before the test fails with a readable text.
  for (int i = 0; i < 300; ++i) {
    std::string text = ReadFile(Path);
    // The closing newline shows that the line is complete; without this check a half-written line
    // could be returned.
    if (!text.empty() && text.back() == '\n') return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "(no marker)";
}

// Waits (bounded) until the file holds Expected, as the programs the helper
// starts write it in their own time; what it holds then.
std::string WaitForText(const std::string& Path, const std::string& Expected) {
  // At most 600 tries of 50 ms, about 30 seconds. The file is read once more at the end, so a
  // failing comparison shows what was really there.
  for (int i = 0; i < 600 && ReadFile(Path) != Expected; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return ReadFile(Path);
}

// Argv[0] must be a path, because posix_spawn does not search PATH. The caller has to pass the
// returned pid to Finish, or the child is never reaped.
pid_t Start(const std::vector<std::string>& Argv, const std::vector<std::string>& ExtraEnv = {}) {
  std::vector<char*> args;
  for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) envText.emplace_back(*e);
  for (const std::string& e : ExtraEnv) envText.push_back(e);
  std::vector<char*> env;
  // The pointers are taken only once envText is complete; adding a string later could move the
  // others and leave the pointers dangling.
  for (std::string& e : envText) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, Argv[0].c_str(), nullptr, nullptr, args.data(), env.data()), 0);
  return pid;
}

// Blocks until the child ends. A child killed by a signal gives -1, which no expected exit code
// equals.
int Finish(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The last character after the "+" is the method digit and the rest are the parameters:
// "+/afterupgrade1" gives "/afterupgrade" and setup mode, "+0" gives empty parameters. Without a
// "+" argument everything is path.
TEST(UpgradeHelperCommand, ArgumentsTable) {
  struct Case {
    std::vector<std::string> Args;
    const char* Program;
    const char* Params;
    bool Setup;
  } cases[] = {
      {{"/app/velto1.exe", "+/afterupgrade0"}, "/app/velto1.exe", "/afterupgrade", false},
      {{"/app/velto1.exe", "+/afterupgrade1"}, "/app/velto1.exe", "/afterupgrade", true},
      // A "+" inside the path does not end it.
      {{"/a+b/velto1.exe", "+/afterupgrade0"}, "/a+b/velto1.exe", "/afterupgrade", false},
      // An unquoted path with blanks arrives in pieces.
      {{"/my", "apps/velto1.exe", "+/x0"}, "/my apps/velto1.exe", "/x", false},
      {{"/app/velto1.exe", "+ 0"}, "/app/velto1.exe", " ", false},
      {{"/app/velto1.exe", "+0"}, "/app/velto1.exe", "", false},
      {{"/app/velto1.exe"}, "/app/velto1.exe", "", false},
  };
  for (const Case& c : cases) {
    upgrade_helper::TCommand cmd = upgrade_helper::ParseArguments(c.Args);
    EXPECT_EQ(cmd.ProgramPath, c.Program);
    EXPECT_EQ(cmd.RestartParams, c.Params);
    EXPECT_EQ(cmd.SetupMode, c.Setup);
  }
}

class UpgradeHelperRun : public ::testing::Test {
 protected:
  void SetUp() override {
    App = Dir.Path + "/app/";
    fs::create_directories(App);
    // Every test starts with version 1 installed, so a "v2" line in the marker can only come from
    // a downloaded file.
    fs::copy_file(TESTPROG_V1, App + "velto1.exe");
  }
  std::string Marker() { return WaitForMarker(App + "marker.txt"); }

  os_test::TScratchDir Dir;
  std::string App;
};

TEST_F(UpgradeHelperRun, SwapsTheFilesInAfterTheProgramEndsAndRestartsIt) {
  fs::copy_file(TESTPROG_V2, App + "velto1.exe.uTMP");
  WriteFile(App + "vysledkyf.abs", "old");
  WriteFile(App + "vysledkyf.abs.uTMP", "new football");
  WriteFile(App + "basket.abs.uTMP", "new basket");
  WriteFile(App + "hokejvys.abs.uTMP", "new hockey");
  // An unusual mode, so that the check below can tell kept permissions from those of a newly made
  // file.
  chmod((App + "vysledkyf.abs").c_str(), 0640);

  // The old program still runs while the helper starts; it must be waited for.
  pid_t program = Start({App + "velto1.exe", "first-run"}, {"VELTO_TESTPROG_HOLD_MS=700"});
  // The 20 second limit leaves ample room for the 700 ms the old program holds on.
  pid_t helper = Start({HELPER_EXE, App + "velto1.exe", "+/afterupgrade0"}, {"VELTO_UPGRADE_HELPER_WAIT_MS=20000"});
  EXPECT_EQ(Finish(helper), 0);
  EXPECT_EQ(Finish(program), 0);

  // The old program wrote its line before the new one started.
  EXPECT_EQ(WaitForText(App + "marker.txt", "v1 first-run\nv2 /afterupgrade\n"), "v1 first-run\nv2 /afterupgrade\n");
  EXPECT_EQ(ReadFile(App + "velto1.exe"), ReadFile(TESTPROG_V2));
  EXPECT_EQ(ReadFile(App + "vysledkyf.abs"), "new football");
  EXPECT_EQ(ReadFile(App + "basket.abs"), "new basket");
  EXPECT_EQ(ReadFile(App + "hokejvys.abs"), "new hockey");
  struct stat st;
  ASSERT_EQ(stat((App + "vysledkyf.abs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file keeps its permissions
  for (const auto& e : fs::directory_iterator(App)) EXPECT_NE(e.path().extension(), ".uTMP") << e.path();
}

// The download is called velto1.exe.uTMP, but the running program is "sazky": the new executable
// has to land on the name given on the command line, with no second program left beside it.
TEST_F(UpgradeHelperRun, AProgramUnderAnotherNameIsReplacedByTheDownloadedExecutable) {
  fs::rename(App + "velto1.exe", App + "sazky");
  fs::copy_file(TESTPROG_V2, App + "velto1.exe.uTMP");
  pid_t helper = Start({HELPER_EXE, App + "sazky", "+/afterupgrade0"});
  EXPECT_EQ(Finish(helper), 0);
  EXPECT_EQ(Marker(), "v2 /afterupgrade\n");
  EXPECT_EQ(ReadFile(App + "sazky"), ReadFile(TESTPROG_V2));
  EXPECT_FALSE(fs::exists(App + "velto1.exe"));
  EXPECT_FALSE(fs::exists(App + "velto1.exe.uTMP"));
}

TEST_F(UpgradeHelperRun, SetupModeRunsTheSetupWaitsDeletesItAndRestarts) {
  // The "setup" is the v2 stand-in: it writes its line, then the program is restarted.
  fs::copy_file(TESTPROG_V2, App + "setup.exe.uTMP");
  WriteFile(App + "texty.abs.uTMP", "new texts");
  pid_t helper = Start({HELPER_EXE, App + "velto1.exe", "+/afterupgrade1"});
  EXPECT_EQ(Finish(helper), 0);
  // The order of the lines proves the waiting: the setup's "v2" line must be there before the
  // restarted program adds its "v1" line. Both get the same restart parameters.
  EXPECT_EQ(WaitForText(App + "marker.txt", "v2 /afterupgrade\nv1 /afterupgrade\n"),
            "v2 /afterupgrade\nv1 /afterupgrade\n");
  EXPECT_FALSE(fs::exists(App + "setup.exe"));
  // This setup only writes its line, so the installed program must still be version 1.
  EXPECT_EQ(ReadFile(App + "velto1.exe"), ReadFile(TESTPROG_V1));
  EXPECT_EQ(ReadFile(App + "texty.abs"), "new texts");
}

// Setup mode must not depend on a setup having been downloaded: the data file is still moved into
// place and the program is started.
TEST_F(UpgradeHelperRun, SetupModeWithoutASetupProgramOnlyRestarts) {
  WriteFile(App + "texty.abs.uTMP", "new texts");
  pid_t helper = Start({HELPER_EXE, App + "velto1.exe", "+/afterupgrade1"});
  EXPECT_EQ(Finish(helper), 0);
  EXPECT_EQ(Marker(), "v1 /afterupgrade\n");
  EXPECT_TRUE(fs::exists(App + "velto1.exe"));
  EXPECT_EQ(ReadFile(App + "texty.abs"), "new texts");
}

// With no file at the program's path there is nothing to wait for; the download simply takes its
// place.
TEST_F(UpgradeHelperRun, AMissingProgramIsNotWaitedForAndStillStarted) {
  fs::remove(App + "velto1.exe");
  fs::copy_file(TESTPROG_V2, App + "velto1.exe.uTMP");
  pid_t helper = Start({HELPER_EXE, App + "velto1.exe", "+/afterupgrade0"});
  EXPECT_EQ(Finish(helper), 0);
  EXPECT_EQ(Marker(), "v2 /afterupgrade\n");
}

TEST(UpgradeHelperWait, AReadOnlyProgramIsNotWaitedForEver) {
  os_test::TScratchDir dir;
  std::string file = dir / "ro.exe";
  WriteFile(file, "x");
  chmod(file.c_str(), 0444);
  upgrade_helper::TWaitSettings settings;
  settings.LimitMs = 60000;
  // A file that its permissions make unwritable gives false, although no program is running from
  // it.
  EXPECT_FALSE(upgrade_helper::WaitUntilWritable(file, settings));
  chmod(file.c_str(), 0644);
  // The same file succeeds once its permissions allow writing, so the refusal came from the mode
  // alone.
  EXPECT_TRUE(upgrade_helper::WaitUntilWritable(file, settings));
}

TEST(UpgradeHelperRunNoArguments, ExitsQuietly) {
  pid_t helper = Start({HELPER_EXE});
  EXPECT_EQ(Finish(helper), 0);
}

}  // namespace
