/*
 * Runs the two temporary-name calls against a scratch folder and checks both the strings returned
 * and what then exists on disk. The path test points TMPDIR at that folder for its own duration.
 * The name test creates files with number 0, reopens one as a delete-on-close file, then forms a
 * name from a given number.
 */
#include "platform/os/temp_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/os/file_api.h"
#include "platform/os/test_support.h"

namespace {

TEST(TempFiles, TempPathComesFromTheEnvironmentWithATrailingSlash) {
  os_test::TScratchDir dir;
  const os_test::TTempDirSetting tmp(dir.Path);
  char buf[MAX_PATH];
  DWORD n = GetTempPathA(sizeof buf, buf);
  EXPECT_EQ(std::string(buf, n), dir.Path + "/");
  EXPECT_EQ(GetTempPathA(3, buf), n + 1);  // too small: the size needed
}

TEST(TempFiles, UniqueNamesAreCreatedAndNeverRepeat) {
  os_test::TScratchDir dir;
  char a[MAX_PATH], b[MAX_PATH];
  UINT ua = GetTempFileNameA(dir.Path.c_str(), "ABSXYZ", 0, a);
  // The folder now ends in a slash, while the call above had none.
  UINT ub = GetTempFileNameA((dir.Path + "/").c_str(), "ABS", 0, b);
  ASSERT_NE(ua, 0u);
  ASSERT_NE(ub, 0u);
  EXPECT_STRNE(a, b);
  char expected[MAX_PATH];
  // Only "ABS" of "ABSXYZ" survives, and exactly one slash joins folder and name.
  snprintf(expected, sizeof expected, "%s/ABS%04X.TMP", dir.Path.c_str(), ua);
  EXPECT_STREQ(a, expected);
  struct stat st;
  ASSERT_EQ(stat(a, &st), 0);  // created, empty
  EXPECT_EQ(st.st_size, 0);
  // The engine then re-creates it as its delete-on-close spill file.
  THandle h = CreateFileA(a, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, INVALID_HANDLE_VALUE);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_NE(stat(a, &st), 0);

  // A given number only forms the name.
  EXPECT_EQ(GetTempFileNameA(dir.Path.c_str(), "up", 0x1A2B, a), 0x1A2Bu);
  EXPECT_EQ(std::string(a), dir.Path + "/up1A2B.TMP");
  EXPECT_NE(stat(a, &st), 0);

  // With number 0 a file must be created, so a missing folder is an error.
  EXPECT_EQ(GetTempFileNameA((dir.Path + "/none").c_str(), "ABS", 0, a), 0u);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

}  // namespace
