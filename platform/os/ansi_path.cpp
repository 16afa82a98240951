/*
 * Turns Windows-1250 paths into UTF-8 names the file system knows. ResolvePath first tries the
 * path as written and, only if that is missing, walks it part by part, listing a folder to find a
 * spelling that differs in case. MissingPathError then maps the result to an error code. Nothing
 * is kept between calls, so a result can be outdated once another process renames or deletes an
 * entry.
 */
#include "platform/os/ansi_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include "platform/os/windows_error.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/collation.h"

namespace os {
namespace {

std::string NormalizeSeparators(const std::string& p) {
  std::string r = p;
  std::replace(r.begin(), r.end(), '\\', '/');
  return r;
}

// lstat does not follow a final link, so a dangling symbolic link counts as existing.
bool EntryExists(const std::string& native) {
  struct stat st;
  return lstat(native.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& native) {
  struct stat st;
  return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The name of an entry of folder `dir` equal to `ansiName` ignoring case.
bool FindCaseless(const std::string& dir, const std::string& ansiName, std::string& found) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool any = false;
  while (dirent* e = readdir(d)) {
    std::string ansi;
    if (!Utf8ToAnsiStrict(e->d_name, ansi)) continue;
    if (!AnsiSameText(ansi, ansiName)) continue;
    std::string name(e->d_name);
    // readdir promises no order, so keeping the smallest name makes the choice repeatable:
    // FILE.TXT wins over File.txt.
    if (!any || name < found) found.swap(name);
    any = true;
  }
  closedir(d);
  if (!any) return false;
  return true;
}

}  // namespace

std::string AnsiToUtf8(const std::string& ansi) { return ::AnsiToUtf8(ansi); }

std::string Utf8ToAnsi(const std::string& utf8) { return ::Utf8ToAnsi(utf8); }

// On failure ansi is left holding the characters converted before the bad one.
bool Utf8ToAnsiStrict(const std::string& utf8, std::string& ansi) {
  ansi.clear();
  // Ill-formed input decodes to U+FFFD, which 1250 lacks: it fails too.
  for (char16_t c : Utf8ToWide(utf8)) {
    uint8_t b;
    if (!rtl::WideCharToCp1250(c, b)) return false;
    ansi += static_cast<char>(b);
  }
  return true;
}

TResolvedPath ResolvePath(const std::string& ansiPath) {
  TResolvedPath r;
  const std::string ansi = NormalizeSeparators(ansiPath);
  r.Native = AnsiToUtf8(ansi);
  if (EntryExists(r.Native)) {
    r.Exists = true;
    r.ParentExists = true;
    return r;
  }
  // Walk the parts, repairing the case of each one that is missing.
  std::string native = ansi.size() > 0 && ansi[0] == '/' ? "/" : "";
  size_t pos = native.size();
  // Once a folder is missing this stays false, and the remaining parts are appended as written,
  // without lookups.
  bool folderOk = true;
  while (pos <= ansi.size()) {
    size_t slash = ansi.find('/', pos);
    bool last = slash == std::string::npos;
    std::string part = ansi.substr(pos, last ? std::string::npos : slash - pos);
    pos = last ? ansi.size() + 1 : slash + 1;
    if (part.empty()) continue;
    std::string partNative = AnsiToUtf8(part);
    std::string candidate = native.empty() || native.back() == '/' ? native + partNative
                                                                   : native + "/" + partNative;
    if (folderOk && !EntryExists(candidate) && part != "." && part != "..") {
      std::string found;
      std::string dir = native.empty() ? "." : native;
      if (FindCaseless(dir, part, found)) {
        candidate = native.empty() || native.back() == '/' ? native + found : native + "/" + found;
      }
    }
    native = candidate;
    // Only a part followed by a slash must be a directory, so a missing "x/" reports error 3 while
    // a missing "x" reports 2.
    if (!last) {
      if (folderOk && !IsDirectory(native)) folderOk = false;
    }
  }
  if (!ansi.empty() && ansi.back() == '/' && native.back() != '/') native += '/';
  r.Native = native;
  r.ParentExists = folderOk;
  r.Exists = folderOk && EntryExists(native);
  return r;
}

unsigned MissingPathError(const TResolvedPath& p) {
  return p.ParentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

}  // namespace os
