#pragma once
// The file checker in GoogleTest programs: each problem of a checked file
// becomes a test failure (a non-fatal one, so that all of them show), and
// leaks fail only where a test asks for none. Link velto_tools_file_checker.

#include <gtest/gtest.h>

#include <string>

#include "tools/file_checker/file_checker.h"

namespace file_checker {

inline TFileFacts ReportProblems(TFileFacts Facts, const std::string& Path) {
  for (const std::string& p : Facts.Problems) ADD_FAILURE() << Path << ": " << p;
  return Facts;
}

// Header, file size, map pages of the database that starts
// at byte Start of the file at Path.
inline TFileFacts ExpectSoundFile(const std::string& Path, size_t Start = 0) {
  return ReportProblems(CheckFile(ReadFileBytes(Path), Start), Path);
}

// ExpectSoundFile, then the walk of the whole content; leaks are listed in
// the result, not failed.
inline TFileFacts ExpectSoundContents(const std::string& Path, size_t Start = 0) {
  return ReportProblems(CheckContents(ReadFileBytes(Path), Start), Path);
}

// For callers whose work was committed or rolled back cleanly: no page and
// no shared BLOB entry is left that nothing reaches.
inline void ExpectNoLeaks(const TFileFacts& Facts) {
  const std::string leaks = DescribeLeaks(Facts);
  EXPECT_TRUE(leaks.empty()) << leaks;
}

}  // namespace file_checker
