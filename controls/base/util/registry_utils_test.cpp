#include "controls/base/util/registry_utils.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class RegistryUtils : public ::testing::Test {
 protected:
  void SetUp() override {
    RegistryStandIn::Clear();
    RegistryStandIn::SetString(HKEY_LOCAL_MACHINE, "Software\\Velto", "Name", "S\xe1zky");
    // The explicit length keeps the final zero byte, which shows that binary data is not trimmed
    // as text is.
    RegistryStandIn::SetValue(HKEY_LOCAL_MACHINE, "Software\\Velto", "Raw", REG_BINARY,
                              std::string("\x01\x02\x00", 3));
    RegistryStandIn::SetValue(HKEY_LOCAL_MACHINE, "Software\\Velto", "Unterminated", REG_SZ, "abc");
    RegistryStandIn::SetValue(HKEY_LOCAL_MACHINE, "Software\\Velto", "Empty", REG_SZ, "");
    // Nine bytes: eight of text and the terminator that reading must drop.
    RegistryStandIn::SetValue(HKEY_LOCAL_MACHINE, "Software\\Velto", "Path", REG_EXPAND_SZ,
                              std::string("%TEMP%\\x\0", 9));
    RegistryStandIn::SetDword(HKEY_LOCAL_MACHINE, "Software\\Velto", "Count", 7);
  }
  void TearDown() override { RegistryStandIn::Clear(); }

  // Returns the message of the registry error f raises, or a marker text that matches no expected
  // message when nothing is raised. Other exception types escape and fail the test.
  static std::string Error(const std::function<void()>& f) {
    try {
      f();
    } catch (const EJclRegistryError& e) {
      return e.Message;
    }
    return "<nothing raised>";
  }
};

TEST_F(RegistryUtils, ReadsTextsWithoutTheirTerminatorAndBinaryWhole) {
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Velto", "Name"), "S\xe1zky");
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "\\Software\\Velto", "Path"), "%TEMP%\\x");
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Velto", "Raw"), std::string("\x01\x02\x00", 3));
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Velto", "Unterminated"), "abc");
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Velto", "Empty"), "");
}

TEST_F(RegistryUtils, RootNamesInThePathMustMatchTheRootKey) {
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "HKLM\\Software\\Velto", "Name"), "S\xe1zky");
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "\\HKEY_LOCAL_MACHINE\\Software\\Velto", "Name"), "S\xe1zky");
  EXPECT_EQ(Error([] { RegReadString(HKEY_CURRENT_USER, "HKLM\\Software\\Velto", "Name"); }),
            "\"HKLM\\Software\\Velto\" does not match RootKey");
  EXPECT_EQ(RelativeKey(HKEY_DYN_DATA, "HKDD\\A"), "A");
  EXPECT_EQ(RelativeKey(HKEY_CLASSES_ROOT, "\\HKEY_CLASSES_ROOT\\.txt"), ".txt");
  // HKUSX only begins like the short root name; without the backslash right after HKUS it stays
  // part of the path.
  EXPECT_EQ(RelativeKey(HKEY_USERS, "HKUSX\\A"), "HKUSX\\A");
}

TEST_F(RegistryUtils, ErrorsAndDefaults) {
  EXPECT_EQ(Error([] { RegReadString(HKEY_LOCAL_MACHINE, "Software\\Nothing", "Name"); }),
            "Unable to open key \"Software\\Nothing\" for read");
  EXPECT_EQ(Error([] { RegReadString(HKEY_LOCAL_MACHINE, "Software\\Velto", "Missing"); }),
            "Unable to open key \"Software\\Velto\" and access value \"Missing\"");
  // The key and value both exist here, so this reaches the type check rather than an access error.
  EXPECT_EQ(Error([] { RegReadString(HKEY_LOCAL_MACHINE, "Software\\Velto", "Count"); }),
            "\"Software\\Velto\\Count\" is of wrong kind or size");
  EXPECT_EQ(RegReadStringDef(HKEY_LOCAL_MACHINE, "Software\\Velto", "Count", "def"), "def");
  EXPECT_EQ(RegReadStringDef(HKEY_CURRENT_USER, "HKLM\\Software", "Name", "def"), "def");
  EXPECT_EQ(RegReadStringDef(HKEY_LOCAL_MACHINE, "Software\\Velto", "Name", "def"), "S\xe1zky");
}

}  // namespace
