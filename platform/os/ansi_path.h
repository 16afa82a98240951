#pragma once
// File names between the ANSI world of the callers and the file system.
// Callers name files in Windows-1250 with "\" or "/" between the parts; the
// file system stores UTF-8 names with "/". A name that does not exist as
// written resolves case-insensitively within its folder, as on Windows.
// Stateless; safe from any thread.

#include <string>

namespace os {

// Windows-1250 <-> UTF-8 for file names and command lines (the runtime's
// code page). A character 1250 cannot hold becomes "?" (as the ANSI calls
// report it), or makes the strict form fail.
std::string AnsiToUtf8(const std::string& ansi);
std::string Utf8ToAnsi(const std::string& utf8);
bool Utf8ToAnsiStrict(const std::string& utf8, std::string& ansi);

struct TResolvedPath {
  std::string Native;     // UTF-8 path with "/" to hand to the system
  bool Exists = false;    // the whole path names an existing entry
  bool ParentExists = false;  // every folder before the last part exists
};

// Resolves an ANSI path: backslashes become "/", and each part that does not
// exist as written takes the name of an entry of its folder that equals it
// ignoring case (the first in byte order when several do). A missing last
// part keeps its written name, so that it can be created.
TResolvedPath ResolvePath(const std::string& ansiPath);

// The error a failed lookup reports: 2 when only the last part is missing,
// 3 when a folder before it is.
unsigned MissingPathError(const TResolvedPath& p);

}  // namespace os
