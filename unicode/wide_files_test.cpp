#include "unicode/wide_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/os/file_api.h"
#include "platform/os/test_support.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/exceptions.h"
#include "unicode/tnt_windows.h"
#include "unicode/wide_command_line.h"

namespace {

WideString W(const std::string& utf8) { return Utf8ToWide(utf8); }

}  // namespace

TEST(WideFiles, CreateOpenAndExistWithWideNames) {
  os_test::TScratchDir dir;
  const WideString name = W(dir / "") + u"z\u00E1pas \u010D.txt";
  THandle h = WideCreateFile(name);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, "abc", 3, &written, nullptr));
  CloseHandle(h);
  // The file system holds the name in UTF-8.
  EXPECT_TRUE(std::filesystem::exists(dir / "z\xC3\xA1pas \xC4\x8D.txt"));
  EXPECT_TRUE(WideFileExists(name));
  EXPECT_FALSE(WideFileExists(W(dir.Path)));  // a folder is no file
  EXPECT_FALSE(WideFileExists(name + u"x"));

  // A name 1250 cannot hold names no file at all (not "z?pas").
  std::ofstream(dir / "a?b.txt") << "other";
  EXPECT_EQ(WideOpenFile(W(dir / "a") + u"\u263Ab.txt", 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  EXPECT_FALSE(WideFileExists(W(dir / "a") + u"\u263Ab.txt"));
  EXPECT_EQ(WideCreateFile(W(dir / "new") + u"\u263A"), INVALID_HANDLE_VALUE);
}

TEST(WideFiles, OpenModeSelectsAccessAndSharing) {
  os_test::TScratchDir dir;
  const WideString name = W(dir / "f.dat");
  CloseHandle(WideCreateFile(name));
  struct Case {
    Cardinal mode;
    Cardinal secondMode;  // a second opener while the first is open
    bool secondOpens;
  };
  const Case cases[] = {
      {0x00, 0x00, false},  // no sharing
      {0x10, 0x00, false},  // exclusive
      {0x20, 0x40, true},   // deny write: another reader sharing all may come
      {0x20, 0x41, false},  //   but not a writer
      {0x30, 0x41, true},   // deny read: a writer may come
      {0x40, 0x42, true},   // deny none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    THandle first = WideOpenFile(name, c.mode);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    THandle second = WideOpenFile(name, c.secondMode);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens);
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
    else EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(first);
  }
  // Read-only access refuses writes.
  THandle ro = WideOpenFile(name, 0x40);
  DWORD n = 0;
  EXPECT_FALSE(WriteFile(ro, "x", 1, &n, nullptr));
  CloseHandle(ro);
  EXPECT_THROW(WideOpenFile(name, 3), ERangeError);
  EXPECT_THROW(WideOpenFile(name, 0x50), ERangeError);
  EXPECT_EQ(WideOpenFile(W(dir / "missing"), 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(WideFiles, ModuleFileNameAndOsCheck) {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  ASSERT_GT(n, 0);
  const WideString self = Utf8ToWide(std::string_view(buf, static_cast<std::size_t>(n)));
  EXPECT_EQ(WideGetModuleFileName(0), self);
  EXPECT_EQ(WideCommandParam(0), self);
  // A short buffer is cut and terminated.
  char16_t small[5];
  EXPECT_EQ(Tnt_GetModuleFileNameW(0, small, 5), 5u);
  EXPECT_EQ(std::u16string(small), self.substr(0, 4));
  EXPECT_THROW(WideGetModuleFileName(12345), EOSError);
  EXPECT_EQ(Tnt_Win32Check(7), 7u);
  SetLastError(ERROR_ACCESS_DENIED);
  try {
    Tnt_Win32Check(0);
    ADD_FAILURE();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, ERROR_ACCESS_DENIED);
  }
}

TEST(WideFiles, LibrariesBuiltIntoTheProgramLoad) {
  const HMODULE h = Tnt_LoadLibraryW(u"RICHED20.DLL");
  EXPECT_NE(h, 0u);
  EXPECT_EQ(Tnt_LoadLibraryW(u"c:\\windows\\system32\\riched20"), h);
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(Tnt_LoadLibraryW(u"OLEACC.DLL"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(WideCommandLine, Tokens) {
  struct Case {
    std::u16string line;
    Integer index;
    std::u16string token;
  };
  const Case cases[] = {
      {u"prog a b", 1, u"a"},
      {u"prog a b", 2, u"b"},
      {u"prog a b", 3, u""},
      {u"\"C:\\Program Files\\p.exe\" /afterupgrade", 1, u"/afterupgrade"},
      {u"\"C:\\Program Files\\p.exe\" /afterupgrade", 0, u"C:\\Program Files\\p.exe"},
      {u"p \"a b\"c d", 1, u"a bc"},      // quotes drop, blanks inside stay
      {u"p \"\" x", 1, u"x"},             // an adjacent pair before a token is skipped
      {u"p \"open", 1, u"open"},          // an open quote runs to the end
      {u"p\t\x01x", 1, u"x"},             // control characters separate
      {u"p a\u0159b", 1, u"a\u0159b"},
      {u"", 0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(WideParamFromCommandLine(c.line, c.index), c.token);
  }
  // Long tokens are kept whole.
  const std::u16string longArg(5000, u'x');
  EXPECT_EQ(WideParamFromCommandLine(u"p " + longArg, 1), longArg);
}

TEST(WideCommandLine, ProcessCommandLineJoinsTheArguments) {
  EXPECT_EQ(unicode::JoinCommandLine({u"/x/p", u"a b", u"", u"\u010D"}), u"/x/p \"a b\" \"\" \u010D");
  // This test program's first argument is its own name.
  EXPECT_FALSE(WideParamFromCommandLine(GetCommandLineW(), 0).empty());
}
