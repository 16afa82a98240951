/*
 * Checks command-line splitting on literal cases, then runs real programs to see what reaches
 * them. A fixture writes a shell script that records its arguments and working folder in files,
 * and the tests compare those files after the children have ended. The opener is replaced by a
 * shell command for the same purpose, so no desktop program is needed.
 */
#include "platform/os/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/test_support.h"

namespace {

using Args = std::vector<std::string>;

struct TSplitCase {
  const char* Text;
  Args Expected;
};

// The documented examples of Windows argument parsing.
TEST(CommandLine, ArgumentsSplitByTheWindowsRules) {
  const TSplitCase cases[] = {
      {R"("a b c" d e)", {"a b c", "d", "e"}},
      {R"("ab\"c" "\\" d)", {"ab\"c", "\\", "d"}},
      {R"(a\\\b d"e f"g h)", {R"(a\\\b)", "de fg", "h"}},
      {R"(a\\\"b c d)", {R"(a\"b)", "c", "d"}},
      {R"(a\\\\"b c" d e)", {R"(a\\b c)", "d", "e"}},
      {R"(a"b"" c d)", {"ab\" c d"}},
      {"  \t ", {}},
      {R"("" x)", {"", "x"}},
      {R"(/afterupgrade +params0)", {"/afterupgrade", "+params0"}},
  };
  for (const TSplitCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(os::SplitArguments(c.Text), c.Expected);
  }
  // The program name takes quotes without escapes.
  EXPECT_EQ(os::SplitCommandLine(R"("C:\Program Files\up\" a\\"b c")"),
            (Args{R"(C:\Program Files\up\)", R"(a\b c)"}));
  EXPECT_EQ(os::SplitCommandLine(R"(  prog.exe one)"), (Args{"prog.exe", "one"}));
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A program in a folder whose name has a blank: it writes its
    // arguments, one per line, next to itself.
    mkdir((dir / "my dir").c_str(), 0777);
    program = dir / "my dir/record.sh";
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n"
                              "pwd > \"$(dirname \"$0\")/cwd.txt\"\n";
    // Without execute bits WinExec would refuse the script and ShellExecuteA would treat it as a
    // document. The stream above is a temporary, so the file is already closed here.
    chmod(program.c_str(), 0755);
    std::ofstream(dir / "doc.txt") << "document";
  }
  // The opener is process-wide, so one set by a test would otherwise carry over to the next.
  void TearDown() override { os::SetShellOpener({"xdg-open"}); }

  std::string Read(const std::string& name) {
    // Programs are started without waiting, so reading before they end could find a missing or
    // partial file.
    os::WaitForSpawnedProcesses();
    std::ifstream f(dir / name);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  os_test::TScratchDir dir;
  std::string program;
};

TEST_F(ProcessTest, WinExecStartsTheProgramWithWindowsArguments) {
  // Unquoted path with a blank: the shortest prefix naming a file wins.
  UINT rc = WinExec((program + R"( C:\app\velto.exe "+/after upgrade0" a\"b)").c_str(), SW_SHOWNORMAL);
  EXPECT_GT(rc, 31u);
  EXPECT_EQ(Read("my dir/args.txt"), "C:\\app\\velto.exe\n+/after upgrade0\na\"b\n");
  // The literal is split after \xe8 because the following "e" is a hex digit and would become part
  // of the escape.
  rc = WinExec(("\"" + program + "\" \xe8" "esky").c_str(), SW_SHOWNORMAL);  // 1250 "česky"
  EXPECT_GT(rc, 31u);
  EXPECT_EQ(Read("my dir/args.txt"), "\xc4\x8d" "esky\n");  // arrives in UTF-8
}

TEST_F(ProcessTest, WinExecFailuresGiveWindowsCodes) {
  EXPECT_EQ(WinExec((dir / "missing.exe").c_str(), SW_SHOWNORMAL), ERROR_FILE_NOT_FOUND);
  // Here the folder is missing, not just the file, which gives a different code from the case
  // above.
  EXPECT_EQ(WinExec((dir / "nowhere/x.exe a").c_str(), SW_SHOWNORMAL), ERROR_PATH_NOT_FOUND);
  // The document exists but has no execute bits.
  EXPECT_EQ(WinExec((dir / "doc.txt").c_str(), SW_SHOWNORMAL), ERROR_BAD_FORMAT);
  EXPECT_EQ(WinExec("", SW_SHOWNORMAL), ERROR_FILE_NOT_FOUND);
}

TEST_F(ProcessTest, ShellExecuteOpensUrlsAndDocumentsThroughTheOpener) {
  const std::string out = dir / "opened.txt";
  // With sh -c, the word after the script becomes $0, so "opener" fills that place and the
  // appended URL or path arrives in "$@". Output is appended because two opens share the file.
  os::SetShellOpener({"/bin/sh", "-c", "printf '%s\\n' \"$@\" >> '" + out + "'", "opener"});
  EXPECT_GT(ShellExecuteA(0, "open", "http://example.com/a?b=1", nullptr, nullptr, SW_SHOWNORMAL), 32u);
  // Waiting between the two opens fixes the order of their lines.
  os::WaitForSpawnedProcesses();
  EXPECT_GT(ShellExecuteA(0, nullptr, "DOC.TXT", nullptr, dir.Path.c_str(), SW_SHOWNORMAL), 32u);
  EXPECT_EQ(Read("opened.txt"), "http://example.com/a?b=1\n" + dir.Path + "/doc.txt\n");

  // A program is started, with its parameters, in the folder given.
  EXPECT_GT(ShellExecuteA(0, "open", program.c_str(), "\"two words\" x", (dir / "my dir").c_str(),
                          SW_SHOWNORMAL),
            32u);
  EXPECT_EQ(Read("my dir/args.txt"), "two words\nx\n");
  EXPECT_EQ(Read("my dir/cwd.txt"), dir.Path + "/my dir\n");

  // The operation is rejected before the file is looked up.
  EXPECT_EQ(ShellExecuteA(0, "print", "doc.txt", nullptr, dir.Path.c_str(), SW_SHOWNORMAL), SE_ERR_NOASSOC);
  EXPECT_EQ(ShellExecuteA(0, "open", (dir / "none.txt").c_str(), nullptr, nullptr, SW_SHOWNORMAL),
            SE_ERR_FNF);
  // The failed start would map to file not found, but for an opener it is reported as no
  // association.
  os::SetShellOpener({dir / "no-such-opener"});
  EXPECT_EQ(ShellExecuteA(0, "open", "https://example.com", nullptr, nullptr, SW_SHOWNORMAL), SE_ERR_NOASSOC);
}

}  // namespace
