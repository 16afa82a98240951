#include "upgrader/upgrader_utils.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <fstream>
#include <sstream>

#include "platform/os/process.h"
#include "platform/os/registry.h"
#include "platform/os/resources.h"
#include "platform/os/test_support.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/memory_stream.h"

namespace {

// Pins the time zone for the test and restores it afterwards.
class TZone {
 public:
  explicit TZone(const char* Zone) {
    if (const char* old = getenv("TZ")) FOld = old, FHad = true;
    setenv("TZ", Zone, 1);
    tzset();
  }
  ~TZone() {
    if (FHad)
      setenv("TZ", FOld.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string FOld;
  bool FHad = false;
};

TDateTime Dt(int y, int m, int d, int h = 0, int n = 0, int s = 0) { return EncodeDate(y, m, d) + EncodeTime(h, n, s, 0); }

TEST(UpgraderVersions, CompareVersionsTable) {
  struct Case {
    const char* A;
    const char* B;
    int Expected;
  } cases[] = {
      {"1.10", "1.9", 1},       {"1.9", "1.10", -1},      {"1.2", "1.2.0.0", 0},  {"1.0.0.10", "1.0.0.9", 1},
      {"2", "1.99.99.99", 1},   {"1.a", "1.b", -1},       {"1.b", "1.a", 1},      {"1.a", "1.a", 0},
      {"", "0.0.0.0", -1},      {"1.2.3.4.5", "1.2.3.4", 0}, {"10.0", "9.0", 1},  {"-1", "0", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareVersions(c.A, c.B), c.Expected) << c.A << " vs " << c.B;
}

TEST(UpgraderVersions, SplitVersionFillsMissingPartsWithZero) {
  std::string p[4];
  SplitVersion("7", p);
  EXPECT_EQ(p[0] + "|" + p[1] + "|" + p[2] + "|" + p[3], "7|0|0|0");
  SplitVersion("1.2", p);
  EXPECT_EQ(p[0] + "|" + p[1] + "|" + p[2] + "|" + p[3], "1|2|0|0");
  SplitVersion("1..3.4.5", p);
  EXPECT_EQ(p[0] + "|" + p[1] + "|" + p[2] + "|" + p[3], "1||3|4");
}

TEST(UpgraderUrls, URLToFileNameTakesTheLastPart) {
  EXPECT_EQ(URLToFileName("http://host/dir/file.abs"), "file.abs");
  EXPECT_EQ(URLToFileName("http://host/dir\\velto1.exe"), "velto1.exe");
  EXPECT_EQ(URLToFileName("file.abs"), "file.abs");
  EXPECT_EQ(URLToFileName("http://host/"), "");
  EXPECT_EQ(URLToFileName("c:velto.info"), "velto.info");
}

TEST(UpgraderUrls, CrackURLAddsTheSchemeAndDefaultPorts) {
  std::string scheme, host, extra, password, user, path;
  Word port = 0;
  ASSERT_TRUE(CrackURL("www.example.cz/soft/velto.info", scheme, host, port, extra, password, user, path));
  EXPECT_EQ(scheme, "http");
  EXPECT_EQ(host, "www.example.cz");
  EXPECT_EQ(port, 80);
  EXPECT_EQ(path, "/soft/velto.info");
  EXPECT_EQ(extra, "");

  ASSERT_TRUE(CrackURL("https://jan:tajne@host.cz/a b/x.exe?v=1", scheme, host, port, extra, password, user, path));
  EXPECT_EQ(scheme, "https");
  EXPECT_EQ(port, 443);
  EXPECT_EQ(user, "jan");
  EXPECT_EQ(password, "tajne");
  EXPECT_EQ(path, "/a%20b/x.exe");
  EXPECT_EQ(extra, "?v=1");

  ASSERT_TRUE(CrackURL("http://127.0.0.1:8123/f", scheme, host, port, extra, password, user, path));
  EXPECT_EQ(port, 8123);
  EXPECT_EQ(GetHostName("http://127.0.0.1:8123/f"), "127.0.0.1");

  scheme = "kept";
  EXPECT_FALSE(CrackURL("http://host:99999/", scheme, host, port, extra, password, user, path));
  EXPECT_EQ(scheme, "kept");
}

TEST(UpgraderDates, TheThreeHttpFormsGiveTheSameTime) {
  TZone zone("Europe/Prague");
  // 1994-11-06 08:49:37 UTC is 09:49:37 in Prague (winter time).
  const TDateTime expected = Dt(1994, 11, 6, 9, 49, 37);
  for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                           "Sun Nov  6 08:49:37 1994", "  sun, 06 nov 1994 08:49:37 gmt  "}) {
    EXPECT_NEAR(ParseHTTPDate(text), expected, 1e-9) << text;
  }
}

TEST(UpgraderDates, OffsetsYearsAndBadInput) {
  TZone zone("UTC");
  struct Case {
    const char* Text;
    TDateTime Expected;
  } cases[] = {
      // Offsets are subtracted to reach UTC.
      {"Tue, 15 Feb 2005 10:00:00 +0130", Dt(2005, 2, 15, 8, 30, 0)},
      {"Tue, 15 Feb 2005 10:00:00 -0200", Dt(2005, 2, 15, 12, 0, 0)},
      // Two-digit years: below 80 in this century, 80-99 in the last.
      {"Tuesday, 15-Feb-05 10:00:00 GMT", Dt(2005, 2, 15, 10, 0, 0)},
      {"Monday, 15-Feb-82 10:00:00 GMT", Dt(1982, 2, 15, 10, 0, 0)},
      {"15 Feb 2005", Dt(2005, 2, 15)},
      {"", 0},
      {"garbage", 0},
      {"Tue, 31 Feb 2005 10:00:00 GMT", 0},
      {"Tue, 15 Foo 2005 10:00:00 GMT", 0},
      {"Tue, 15 Feb 2005 25:00:00 GMT", 0},
      {"Tue, 15 Feb year 10:00:00 GMT", 0},
  };
  for (const Case& c : cases) EXPECT_NEAR(ParseHTTPDate(c.Text), c.Expected, 1e-9) << c.Text;
}

TEST(UpgraderDates, LocalTimeFollowsTheDatesOwnDaylightState) {
  TZone zone("Europe/Prague");
  // Summer: UTC+2, winter: UTC+1, whatever the season of the test run.
  EXPECT_NEAR(ParseHTTPDate("Wed, 06 Jul 2005 10:00:00 GMT"), Dt(2005, 7, 6, 12), 1e-9);
  EXPECT_NEAR(ParseHTTPDate("Sun, 06 Feb 2005 10:00:00 GMT"), Dt(2005, 2, 6, 11), 1e-9);
  EXPECT_NEAR(upgrader::LocalToUtc(Dt(2005, 7, 6, 12)), Dt(2005, 7, 6, 10), 1e-9);
}

TEST(UpgraderFiles, SetFileTimesWritesUtcAndSizesAreRead) {
  TZone zone("Europe/Prague");
  os_test::TScratchDir dir;
  std::string file = dir / "data.abs";
  std::ofstream(file) << "12345";
  EXPECT_EQ(GetFileSize64(file), 5);
  EXPECT_EQ(GetFileSize64(dir / "missing"), -1);

  // The server said "Wed, 06 Jul 2005 10:00:00 GMT"; the file's mtime is that instant.
  TDateTime local = ParseHTTPDate("Wed, 06 Jul 2005 10:00:00 GMT");
  ASSERT_TRUE(SetFileTimes(file, local, local, -1.0));
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1120644000);  // python3: calendar.timegm((2005,7,6,10,0,0))
  EXPECT_FALSE(SetFileTimes(dir / "missing", local, local, -1.0));
}

TEST(UpgraderUtils, PercentOf) {
  EXPECT_EQ(PercentOf(1, 3), 33);
  EXPECT_EQ(PercentOf(2, 3), 67);
  EXPECT_EQ(PercentOf(5, 0), 0);
  EXPECT_EQ(PercentOf(5, -1), 0);
  EXPECT_EQ(PercentOf(10, 10), 100);
  EXPECT_EQ(PercentOf(1000, 10), 255);  // a server that sends more than it announced
}

TEST(UpgraderUtils, HasLocalAddressCountsTheLastAddress) {
  EXPECT_FALSE(upgrader::LastAddressIsNotLoopback({}));
  EXPECT_FALSE(upgrader::LastAddressIsNotLoopback({"127.0.0.1"}));
  EXPECT_FALSE(upgrader::LastAddressIsNotLoopback({"10.0.0.5", "127.0.0.1"}));
  EXPECT_TRUE(upgrader::LastAddressIsNotLoopback({"127.0.0.1", "10.0.0.5"}));
}

TEST(UpgraderUtils, IsOnlineReadsTheDialUpFlagFirst) {
  const char* key = "System\\CurrentControlSet\\Services\\RemoteAccess";
  RegistryStandIn::SetValue(HKEY_LOCAL_MACHINE, key, "Remote Connection", REG_BINARY, std::string("\x01\0\0\0", 4));
  EXPECT_TRUE(IsOnline());
  RegistryStandIn::SetValue(HKEY_LOCAL_MACHINE, key, "Remote Connection", REG_BINARY, std::string("\0\0\0\0", 4));
  EXPECT_FALSE(IsOnline());
  RegistryStandIn::Clear();
}

TEST(UpgraderCommands, SplitCommandTable) {
  struct Case {
    const char* Command;
    const char* Program;
    const char* Params;
  } cases[] = {
      {"\"C:\\Program Files\\Web\\browser.exe\" -url \"%1\"", "C:\\Program Files\\Web\\browser.exe", "-url %1"},
      {"C:\\Web\\browser.exe -nohome", "C:\\Web\\browser.exe", "-nohome"},
      {"C:\\Web\\browser.exe /u %1", "C:\\Web\\browser.exe", "/u %1"},
      {"C:\\Web\\browser.exe %1", "C:\\Web\\browser.exe", "%1"},
      {"  browser.exe  ", "browser.exe", ""},
      {"rundll32.exe url.dll,FileProtocolHandler %l", "rundll32.exe", "url.dll"},
      {"C:\\Program Files\\Web\\browser", "C:\\Program Files\\Web\\browser", ""},
  };
  for (const Case& c : cases) {
    std::string program, params;
    upgrader::SplitCommand(c.Command, program, params);
    EXPECT_EQ(program, c.Program) << c.Command;
    EXPECT_EQ(params, c.Params) << c.Command;
  }
}

class UpgraderRegistry : public ::testing::Test {
 protected:
  void TearDown() override {
    RegistryStandIn::Clear();
    os::SetShellOpener({"xdg-open"});
  }
};

TEST_F(UpgraderRegistry, RegisteredCommandFollowsTheShellKeys) {
  std::string command;
  GetRegisteredCommand(".html", command);
  EXPECT_EQ(command, "");

  RegistryStandIn::SetString(HKEY_CLASSES_ROOT, ".html", "", "htmlfile");
  RegistryStandIn::SetString(HKEY_CLASSES_ROOT, "htmlfile\\shell\\open\\command", "", "\"/opt/web/browser\" \"%1\"");
  GetRegisteredCommand(".html", command);
  EXPECT_EQ(command, "/opt/web/browser");

  // Without shell\open: the first verb whose name holds "open" wins.
  RegistryStandIn::Clear();
  RegistryStandIn::SetString(HKEY_CLASSES_ROOT, ".htm", "", "page");
  RegistryStandIn::SetString(HKEY_CLASSES_ROOT, "page\\shell\\print\\command", "", "printer.exe %1");
  RegistryStandIn::SetString(HKEY_CLASSES_ROOT, "page\\shell\\OpenNew\\command", "", "first.exe %1");
  RegistryStandIn::SetString(HKEY_CLASSES_ROOT, "page\\shell\\opensecond\\command", "", "second.exe %1");
  GetRegisteredCommand(".htm", command);
  EXPECT_EQ(command, "first.exe");

  // No verb holds "open": the first with a command.
  RegistryStandIn::Clear();
  RegistryStandIn::SetString(HKEY_CLASSES_ROOT, ".x", "", "xfile");
  RegistryStandIn::CreateKey(HKEY_CLASSES_ROOT, "xfile\\shell\\empty\\command");
  RegistryStandIn::SetString(HKEY_CLASSES_ROOT, "xfile\\shell\\view\\command", "", "viewer.exe %1");
  GetRegisteredCommand(".x", command);
  EXPECT_EQ(command, "viewer.exe");
  GetRegisteredCommand(".", command);
  EXPECT_EQ(command, "");
}

TEST_F(UpgraderRegistry, OpenURLGoesToTheOpenerWithTheSchemeAdded) {
  os_test::TScratchDir dir;
  std::string out = dir / "opened.txt";
  os::SetShellOpener({"/bin/sh", "-c", "printf '%s\\n' \"$1\" >> '" + out + "'", "opener"});
  OpenURL("www.example.cz/novinky", true);
  OpenURL("https://example.cz/", false);
  os::WaitForSpawnedProcesses();
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "http://www.example.cz/novinky\nhttps://example.cz/\n");
}

TEST(UpgraderUtils, ResourceToStreamCopiesTheHelperResource) {
  TMemoryStream stream;
  ASSERT_TRUE(ResourceToStream(HInstance, "AUUPG", "AUUPG", &stream));
  EXPECT_GT(stream.GetSize(), 1000);
  EXPECT_EQ(std::string(static_cast<const char*>(stream.Memory()), 4), "\x7f" "ELF");
  EXPECT_FALSE(ResourceToStream(HInstance, "AUUPG", "AUUPG", nullptr));
  EXPECT_FALSE(ResourceToStream(HInstance, "NOPE", "AUUPG", &stream));
}

TEST(UpgraderUtils, TempDirEndsWithADelimiter) {
  std::string dir = GetTempDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_TRUE(DirectoryExists(dir));
}

}  // namespace
