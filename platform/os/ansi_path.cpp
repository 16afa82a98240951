#include "platform/os/ansi_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include "platform/os/windows_error.h"

namespace os {
namespace {

// Unicode code points of the bytes 0x80..0xFF in Windows-1250.
constexpr uint16_t kHigh1250[128] = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, 0x0088, 0x2030, 0x0160,
    0x2039, 0x015A, 0x0164, 0x017D, 0x0179, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0,
    0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6,
    0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1,
    0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A,
    0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2,
    0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED,
    0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159,
    0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s[i]; a malformed byte is consumed alone
// and reported invalid.
bool DecodeUtf8(const std::string& s, size_t& i, uint32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  int extra;
  if (c < 0x80) {
    cp = c;
    ++i;
    return true;
  } else if ((c & 0xE0) == 0xC0) {
    extra = 1;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3;
    cp = c & 0x07;
  } else {
    cp = c;
    ++i;
    return false;
  }
  if (i + extra >= s.size()) {
    cp = c;
    ++i;
    return false;
  }
  for (int k = 1; k <= extra; ++k) {
    unsigned char n = static_cast<unsigned char>(s[i + k]);
    if ((n & 0xC0) != 0x80) {
      cp = c;
      ++i;
      return false;
    }
    cp = (cp << 6) | (n & 0x3F);
  }
  i += extra + 1;
  return true;
}

int AnsiFromCodePoint(uint32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  for (int k = 0; k < 128; ++k) {
    if (kHigh1250[k] == cp) return 0x80 + k;
  }
  return -1;
}

std::string NormalizeSeparators(const std::string& p) {
  std::string r = p;
  std::replace(r.begin(), r.end(), '\\', '/');
  return r;
}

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
    if (!SameTextAnsi(ansi, ansiName)) continue;
    std::string name(e->d_name);
    if (!any || name < found) found.swap(name);
    any = true;
  }
  closedir(d);
  if (!any) return false;
  return true;
}

}  // namespace

std::string AnsiToUtf8(const std::string& ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char ch : ansi) {
    unsigned char c = static_cast<unsigned char>(ch);
    AppendUtf8(out, c < 0x80 ? c : kHigh1250[c - 0x80]);
  }
  return out;
}

bool Utf8ToAnsiStrict(const std::string& utf8, std::string& ansi) {
  ansi.clear();
  size_t i = 0;
  while (i < utf8.size()) {
    uint32_t cp;
    if (!DecodeUtf8(utf8, i, cp)) return false;
    int b = AnsiFromCodePoint(cp);
    if (b < 0) return false;
    ansi += static_cast<char>(b);
  }
  return true;
}

std::string Utf8ToAnsi(const std::string& utf8) {
  std::string ansi;
  size_t i = 0;
  while (i < utf8.size()) {
    uint32_t cp;
    bool ok = DecodeUtf8(utf8, i, cp);
    int b = ok ? AnsiFromCodePoint(cp) : -1;
    ansi += b < 0 ? '?' : static_cast<char>(b);
  }
  return ansi;
}

unsigned char AnsiUpperByte(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  if (c < 0x80) return c;
  switch (c) {
    case 0x9A: case 0x9C: case 0x9D: case 0x9E: case 0x9F: return static_cast<unsigned char>(c - 0x10);
    case 0xB3: return 0xA3;
    case 0xB9: return 0xA5;
    case 0xBA: return 0xAA;
    case 0xBE: return 0xBC;
    case 0xBF: return 0xAF;
    default: break;
  }
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
  return c;
}

bool SameTextAnsi(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AnsiUpperByte(static_cast<unsigned char>(a[i])) !=
        AnsiUpperByte(static_cast<unsigned char>(b[i])))
      return false;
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
