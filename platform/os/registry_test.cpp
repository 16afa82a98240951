/*
 * Exercises the in-memory registry through the same calls the program uses. RegistryStandIn fills
 * the hive, the Reg functions open, enumerate and query it, and the fixture empties it after each
 * test because the hive outlives a single test. The DWORD size arguments are both input and
 * output, so the tests set them again before a call that depends on the buffer's capacity.
 */
#include "platform/os/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void TearDown() override { RegistryStandIn::Clear(); }
};

TEST_F(RegistryTest, EmptyByDefault) {
  HKEY k;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\RemoteAccess", 0,
                          KEY_READ, &k),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  // The root itself opens, and holds nothing.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "", 0, KEY_READ, &k), 0);
  char name[16];
  DWORD len = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(k, 0, name, &len, nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_NO_MORE_ITEMS));
  // The first close retires the handle, so closing the same value again has to report an invalid
  // handle instead of succeeding twice.
  EXPECT_EQ(RegCloseKey(k), 0);
  EXPECT_EQ(RegCloseKey(k), static_cast<LONG>(ERROR_INVALID_HANDLE));
}

TEST_F(RegistryTest, FilledValuesReadBackAsTheRegistryAnswers) {
  // The empty value name fills the key's default value, which is read below both with a null name
  // and with "".
  RegistryStandIn::SetString(HKEY_CLASSES_ROOT, ".html", "", "htmlfile");
  RegistryStandIn::SetString(HKEY_CLASSES_ROOT, "htmlfile\\shell\\open\\command", "",
                             "\"/usr/bin/browser\" %1");
  // Gives shell a second sub-key that has no values. It is made after open, and the index order
  // checked below depends on that.
  RegistryStandIn::CreateKey(HKEY_CLASSES_ROOT, "htmlfile\\shell\\print");
  RegistryStandIn::SetDword(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\RemoteAccess",
                            "Remote Connection", 1);

  HKEY k;
  ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, ".HTML", &k), 0);
  DWORD type = 0, size = 0;
  // With a null data pointer the call is a size query: the 8 characters of "htmlfile" plus the
  // terminator give 9.
  ASSERT_EQ(RegQueryValueExA(k, nullptr, nullptr, &type, nullptr, &size), 0);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 9u);  // with the terminator
  BYTE small[4];
  // Four bytes cannot hold the 9 needed, so the call fails and overwrites size with the required
  // count.
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExA(k, "", nullptr, &type, small, &size), static_cast<LONG>(ERROR_MORE_DATA));
  EXPECT_EQ(size, 9u);
  BYTE buf[16];
  // Restores the real capacity, since size still holds the 9 from the failed call.
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueExA(k, "", nullptr, &type, buf, &size), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "htmlfile");
  EXPECT_EQ(RegQueryValueExA(k, "Other", nullptr, &type, buf, &size),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  RegCloseKey(k);

  // A leading backslash, different case, and a key opened below an open key.
  HKEY shell, cmd;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "\\HTMLFILE\\Shell", 0, KEY_READ, &shell), 0);
  char name[32];
  DWORD len = sizeof name;
  ASSERT_EQ(RegEnumKeyExA(shell, 0, name, &len, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(name, "open");
  EXPECT_EQ(len, 4u);
  // The first enumeration left 4, the length of "open", in len. Without this reset the call would
  // be told the buffer has only 4 characters, too few for "print".
  len = sizeof name;
  ASSERT_EQ(RegEnumKeyExA(shell, 1, name, &len, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(name, "print");
  ASSERT_EQ(RegOpenKeyExA(shell, "open\\command", 0, KEY_READ, &cmd), 0);
  // The name buffer is reused for the value: the command is 21 characters plus a terminator, which
  // fits in 32 bytes.
  size = sizeof name;
  ASSERT_EQ(RegQueryValueExA(cmd, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(name), &size), 0);
  EXPECT_STREQ(name, "\"/usr/bin/browser\" %1");
  RegCloseKey(cmd);
  RegCloseKey(shell);

  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "system\\currentcontrolset\\services\\remoteaccess", 0,
                          KEY_READ, &k),
            0);
  DWORD value = 0;
  size = sizeof value;
  ASSERT_EQ(RegQueryValueExA(k, "REMOTE CONNECTION", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                             &size),
            0);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(value, 1u);
  // Emptying the hive leaves the open handle naming nothing.
  RegistryStandIn::Clear();
  // The key existed when k was opened, so the error is an invalid handle and not a missing value.
  EXPECT_EQ(RegQueryValueExA(k, "Remote Connection", nullptr, &type, nullptr, &size),
            static_cast<LONG>(ERROR_INVALID_HANDLE));
  RegCloseKey(k);
}

}  // namespace
