/*
 * Tests the shared test helpers by their side effects on the disk and the environment. Destruction
 * is the step under test, so objects are ended early, by a reset or an inner scope, and the state
 * is examined afterwards.
 */
#include "platform/os/test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// The scratch folder goes with everything in it, even below a folder a
// test made unreadable; a forked child that lets go of its copy leaves it.
TEST(ScratchDir, GoesWithLockedContentsButNotWithAChildsCopy) {
  // The optional lets the test run the destructor at a chosen moment, once in the child and once
  // here.
  std::optional<os_test::TScratchDir> dir(std::in_place, "velto_scratch");
  const std::string path = dir->Path;
  EXPECT_EQ(fs::path(path).filename().string().rfind("velto_scratch_", 0), 0u);
  fs::create_directories(*dir / "a/b");
  os_test::WriteFile(*dir / "a/b/data", "x");
  ASSERT_EQ(chmod((*dir / "a/b").c_str(), 0), 0);
  ASSERT_EQ(chmod((*dir / "a").c_str(), 0500), 0);
  const pid_t child = fork();
  if (child == 0) {
    // The child's process id differs from the maker's, so this destructor removes nothing; _exit
    // then skips the rest of the test run.
    dir.reset();
    _exit(0);
  }
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_TRUE(fs::exists(path)) << "the child left the parent's folder";
  dir.reset();
  EXPECT_FALSE(fs::exists(path));
}

TEST(TempDirSetting, PutsBackWhatWasThereOrNothing) {
  const char* before = getenv("TMPDIR");
  const std::string saved = before ? before : "";
  const os_test::TScratchDir dir;
  {
    const os_test::TTempDirSetting outer(dir.Path);
    EXPECT_EQ(fs::temp_directory_path(), fs::path(dir.Path));
    // Unset here so that the inner object finds no old value to save.
    unsetenv("TMPDIR");
    {
      const os_test::TTempDirSetting inner(dir / "x");
      EXPECT_STREQ(getenv("TMPDIR"), (dir / "x").c_str());
    }
    EXPECT_EQ(getenv("TMPDIR"), nullptr);
  }
  EXPECT_EQ(getenv("TMPDIR") ? std::string(getenv("TMPDIR")) : "", saved);
  // Tells an unset variable from an empty one, which the line above cannot.
  EXPECT_EQ(getenv("TMPDIR") != nullptr, before != nullptr);
}

}  // namespace
