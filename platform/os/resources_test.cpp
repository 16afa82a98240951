/*
 * Checks lookup of the resources linked into the test program, from name and type to the actual
 * bytes, and the error left behind when a lookup fails. Resource runs the whole find, load, lock
 * and size sequence.
 */
#include "platform/os/resources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/os/windows_error.h"

namespace {

std::string Resource(HMODULE module, LPCSTR name, LPCSTR type) {
  HRSRC r = FindResourceA(module, name, type);
  // A marker instead of "" keeps a missing resource distinct from an empty one.
  if (r == nullptr) return "<none>";
  HGLOBAL g = LoadResource(module, r);
  const void* p = LockResource(g);
  // The explicit length keeps zero bytes that a C string would stop at.
  return std::string(static_cast<const char*>(p), SizeofResource(module, r));
}

std::string FileBytes(const char* name) {
  std::ifstream f(std::string(VELTO_SOURCE_DIR) + "/platform/os/testdata/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The test program links three resources (see CMakeLists.txt).
TEST(Resources, LinkedFilesAreFoundByNameAndType) {
  EXPECT_EQ(Resource(HInstance, "AUUPG", "AUUPG"), FileBytes("all_bytes.bin"));
  EXPECT_EQ(Resource(0, "auupg", "Auupg"), FileBytes("all_bytes.bin"));
  EXPECT_EQ(Resource(0, "README", RT_RCDATA), "Nov\xe1 verze\r\n");
  EXPECT_EQ(Resource(0, "Readme", "#10"), "Nov\xe1 verze\r\n");
  EXPECT_EQ(Resource(0, MAKEINTRESOURCEA(7), RT_RCDATA), "");
  EXPECT_NE(FindResourceA(0, "#007", RT_RCDATA), nullptr);
}

TEST(Resources, MissingResourcesReportWhatIsMissing) {
  // The name exists, but only under another type, so the type is what gets reported.
  EXPECT_EQ(FindResourceA(0, "AUUPG", RT_BITMAP), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  EXPECT_EQ(FindResourceA(0, "SPLASH", "AUUPG"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(FindResourceA(0x1234, "AUUPG", "AUUPG"), nullptr);
  EXPECT_EQ(LoadResource(0, nullptr), nullptr);
  EXPECT_EQ(SizeofResource(0, nullptr), 0u);
  EXPECT_EQ(GetModuleHandleA(nullptr), HInstance);
}

}  // namespace
