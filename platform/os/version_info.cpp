/*
 * Builds version blocks, finds them in ELF files and answers queries on them. A lookup loads the
 * block from a built-in library or from the version section and cuts a section's data to the
 * root's stated length. GetFileVersionInfoA then lays out the caller's buffer as block, padding,
 * marker and an equally long spare area. VerQueryValueA works on that buffer alone, descending
 * through nested blocks and writing converted text into the spare area. The size call, the fill
 * call and the query must therefore agree on this layout.
 */
#include "platform/os/version_info.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/os/ansi_path.h"
#include "platform/os/libraries.h"
#include "platform/os/windows_error.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/collation.h"

namespace {

// Overwrites two bytes already in b, which is how Block fills in a header whose length is known
// only at the end.
void PutWord(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

void AppendWord(std::string& b, uint16_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>(v >> 8);
}

void AppendDword(std::string& b, uint32_t v) {
  AppendWord(b, static_cast<uint16_t>(v & 0xFFFF));
  AppendWord(b, static_cast<uint16_t>(v >> 16));
}

// Reads byte by byte, so p needs no alignment and the host's byte order does not matter.
uint16_t GetWord(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Goes from the highest byte down: the bytes 34 12 with n = 2 give 0x1234. n is at most 8.
uint64_t GetLE(const unsigned char* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void Pad4(std::string& b) {
  while (b.size() % 4) b += '\0';
}

// Rounds up to a multiple of four: 30 becomes 32, and 32 stays 32.
size_t Align4(size_t n) { return (n + 3) & ~size_t{3}; }

std::u16string Utf8ToUtf16(const std::string& s) { return Utf8ToWide(s); }

// Little-endian UTF-16 units to 1250; what 1250 cannot hold becomes "?".
std::string Utf16ToAnsi(const unsigned char* p, size_t units) {
  std::u16string w(units, u'\0');
  for (size_t i = 0; i < units; ++i) w[i] = static_cast<char16_t>(GetWord(p + 2 * i));
  return WideToAnsi(w);
}

// Assembles one block in the 32-bit layout. valueLength is passed separately because text counts
// characters and binary data counts bytes. Padding is measured from the block's own start, which
// stays right after nesting because each child is placed at a multiple of four.
std::string Block(const std::u16string& key, uint16_t type, const std::string& value,
                  uint16_t valueLength, const std::vector<std::string>& children) {
  std::string b(6, '\0');
  for (char16_t c : key) AppendWord(b, c);
  AppendWord(b, 0);
  Pad4(b);
  b += value;
  for (const std::string& child : children) {
    // The padding before a child counts towards the parent's length but not towards that of the
    // child before it.
    Pad4(b);
    b += child;
  }
  PutWord(b, 0, static_cast<uint16_t>(b.size()));
  PutWord(b, 2, valueLength);
  PutWord(b, 4, type);
  return b;
}

// One parsed block header.
struct TBlock {
  // Start, End, Value and Children are offsets from the base of the whole buffer, not from this
  // block.
  size_t Start = 0;
  size_t End = 0;  // Start + wLength
  uint16_t ValueLength = 0;
  uint16_t Type = 1;
  std::string Key;  // 8-bit
  size_t Value = 0;
  // The value's size in bytes, after scaling for text and cutting to the block; ValueLength keeps
  // the stored number.
  size_t ValueBytes = 0;
  size_t Children = 0;
};

// Reads the header at pos and works out where value and children lie. Nothing may reach beyond
// limit, which is the parent's End for a nested block. On false, b may be partly filled and must
// not be used.
bool ParseBlock(const unsigned char* base, size_t limit, size_t pos, bool wide, TBlock& b) {
  if (pos + 4 > limit) return false;
  size_t length = GetWord(base + pos);
  b.Start = pos;
  b.End = pos + length;
  // A minimum of four also keeps a walk over siblings moving, since a zero length would return to
  // the same place for ever.
  if (length < 4 || b.End > limit) return false;
  b.ValueLength = GetWord(base + pos + 2);
  size_t p = pos + 4;
  b.Key.clear();
  if (wide) {
    if (p + 2 > b.End) return false;
    b.Type = GetWord(base + p);
    p += 2;
    size_t keyStart = p;
    while (p + 2 <= b.End && GetWord(base + p) != 0) p += 2;
    if (p + 2 > b.End) return false;
    b.Key = Utf16ToAnsi(base + keyStart, (p - keyStart) / 2);
    p += 2;
    // Type 1 counts UTF-16 units, so "ACME" with its terminator is stored as 5 and takes 10 bytes;
    // other types count bytes.
    b.ValueBytes = b.Type == 1 ? size_t{b.ValueLength} * 2 : b.ValueLength;
  } else {
    b.Type = 1;
    while (p < b.End && base[p] != 0) b.Key += static_cast<char>(base[p++]);
    if (p >= b.End) return false;
    ++p;
    b.ValueBytes = b.ValueLength;
  }
  // For "CompanyName" the header, key and terminator take 6 + 22 + 2 = 30 bytes, so the value
  // starts at 32.
  b.Value = Align4(p - pos) + pos;
  if (b.Value + b.ValueBytes > b.End) {
    // Some writers count text values in bytes; keep inside the block.
    if (b.Value > b.End) return false;
    b.ValueBytes = b.End - b.Value;
  }
  // May lie at or past End when there are no children; the loop in VerQueryValueA then does not
  // start.
  b.Children = Align4(b.Value + b.ValueBytes - pos) + pos;
  return true;
}

// Written between the block and the spare area by GetFileVersionInfoA and looked for by
// VerQueryValueA before it converts text.
constexpr char kAnsiMarker[4] = {'V', 'L', 'T', 'A'};

}  // namespace

namespace os {

// Builds from the inside out, since a parent's length includes its children: strings, string
// table, StringFileInfo, then the translation branch, then the root. The DWORDs appended first
// must keep the order of VS_FIXEDFILEINFO.
std::string BuildVersionInfoBlock(const TVersionInfoSpec& spec) {
  std::string fixed;
  AppendDword(fixed, VS_FFI_SIGNATURE);
  AppendDword(fixed, VS_FFI_STRUCVERSION);
  AppendDword(fixed, (uint32_t{spec.FileVersion[0]} << 16) | spec.FileVersion[1]);
  AppendDword(fixed, (uint32_t{spec.FileVersion[2]} << 16) | spec.FileVersion[3]);
  AppendDword(fixed, (uint32_t{spec.ProductVersion[0]} << 16) | spec.ProductVersion[1]);
  AppendDword(fixed, (uint32_t{spec.ProductVersion[2]} << 16) | spec.ProductVersion[3]);
  AppendDword(fixed, VS_FFI_FILEFLAGSMASK);
  AppendDword(fixed, spec.FileFlags);
  AppendDword(fixed, VOS_NT_WINDOWS32);
  AppendDword(fixed, VFT_APP);
  AppendDword(fixed, 0);
  AppendDword(fixed, 0);
  AppendDword(fixed, 0);

  std::vector<std::string> strings;
  for (const auto& [key, value] : spec.Strings) {
    std::u16string v = Utf8ToUtf16(value);
    std::string bytes;
    for (char16_t c : v) AppendWord(bytes, c);
    AppendWord(bytes, 0);
    strings.push_back(Block(Utf8ToUtf16(key), 1, bytes, static_cast<uint16_t>(v.size() + 1), {}));
  }
  char table[9];
  // Eight hex digits and a terminator fill the nine characters; language 0x0405 with code page
  // 1250 gives "040504E2".
  snprintf(table, sizeof table, "%04X%04X", spec.Language, spec.CodePage);
  std::string stringTable = Block(Utf8ToUtf16(table), 1, "", 0, strings);
  std::string stringFileInfo = Block(u"StringFileInfo", 1, "", 0, {stringTable});
  std::string translation;
  AppendWord(translation, spec.Language);
  AppendWord(translation, spec.CodePage);
  // Type 0 marks binary data, so the length 4 is in bytes and a query returns the two words
  // unconverted.
  std::string var = Block(u"Translation", 0, translation, 4, {});
  std::string varFileInfo = Block(u"VarFileInfo", 1, "", 0, {var});
  return Block(u"VS_VERSION_INFO", 0, fixed, 52, {stringFileInfo, varFileInfo});
}

bool ReadElfSection(const std::string& ansiPath, const std::string& section, std::string& data,
                    DWORD& error) {
  TResolvedPath path = ResolvePath(ansiPath);
  if (!path.Exists) {
    error = MissingPathError(path);
    return false;
  }
  int fd = open(path.Native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = WinErrorFromErrno(errno);
    return false;
  }
  // Reads exactly n bytes or fails. Short reads are continued and interrupted ones repeated, while
  // the end of the file counts as failure, so a header pointing past the end is caught here.
  auto readAt = [fd](uint64_t off, void* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
      ssize_t r = pread(fd, static_cast<char*>(buf) + done, n - done, static_cast<off_t>(off + done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      done += static_cast<size_t>(r);
    }
    return true;
  };
  bool found = false;
  // The answer for each early break; it changes to "no such section" once the headers and names
  // have been read.
  error = ERROR_BAD_EXE_FORMAT;
  unsigned char eh[64];
  // Runs once; the loop exists so that a break from any check still reaches close(fd).
  do {
    // 52 bytes are the whole 32-bit header and enough to learn the class; a 64-bit file is read
    // again for its 64. Only little-endian files are accepted.
    if (!readAt(0, eh, 52) || memcmp(eh, "\x7F" "ELF", 4) != 0 || eh[5] != 1) break;
    const bool is64 = eh[4] == 2;
    if (!is64 && eh[4] != 1) break;
    if (is64 && !readAt(0, eh, 64)) break;
    uint64_t shoff = is64 ? GetLE(eh + 0x28, 8) : GetLE(eh + 0x20, 4);
    size_t shentsize = GetWord(eh + (is64 ? 0x3A : 0x2E));
    size_t shnum = GetWord(eh + (is64 ? 0x3C : 0x30));
    size_t shstrndx = GetWord(eh + (is64 ? 0x3E : 0x32));
    const size_t minEnt = is64 ? 64 : 40;
    if (shoff == 0 || shentsize < minEnt) {
      error = ERROR_RESOURCE_TYPE_NOT_FOUND;
      break;
    }
    std::vector<unsigned char> sh0(shentsize);
    if (!readAt(shoff, sh0.data(), shentsize)) break;
    // Extended numbering keeps the real counts in section 0.
    if (shnum == 0) shnum = static_cast<size_t>(is64 ? GetLE(sh0.data() + 32, 8) : GetLE(sh0.data() + 20, 4));
    // 0xFFFF means the index did not fit in its field; the real one is in the link field of
    // section 0.
    if (shstrndx == 0xFFFF) shstrndx = static_cast<size_t>(GetLE(sh0.data() + (is64 ? 40 : 24), 4));
    // Bounds the table before memory is taken for it and keeps the name table's index inside it.
    if (shnum == 0 || shnum > 65536 * 16 || shstrndx >= shnum) break;
    std::vector<unsigned char> headers(shnum * shentsize);
    if (!readAt(shoff, headers.data(), headers.size())) break;
    // Fetches a field of section header i by its offset and width in either class. The step is
    // shentsize, as entries may be larger than the minimum.
    auto field = [&](size_t i, size_t off64, size_t off32, int n64, int n32) {
      const unsigned char* h = headers.data() + i * shentsize;
      return is64 ? GetLE(h + off64, n64) : GetLE(h + off32, n32);
    };
    uint64_t strOff = field(shstrndx, 24, 16, 8, 4);
    uint64_t strSize = field(shstrndx, 32, 20, 8, 4);
    if (strSize > (64u << 20)) break;
    std::string names(static_cast<size_t>(strSize), '\0');
    if (!readAt(strOff, names.data(), names.size())) break;
    error = ERROR_RESOURCE_TYPE_NOT_FOUND;
    for (size_t i = 0; i < shnum; ++i) {
      uint64_t nameOff = field(i, 0, 0, 4, 4);
      // An offset inside the table is enough for strcmp: std::string keeps a zero after its last
      // byte, even if the table itself does not end in one.
      if (nameOff >= names.size()) continue;
      if (strcmp(names.c_str() + nameOff, section.c_str()) != 0) continue;
      uint64_t type = field(i, 4, 4, 4, 4);
      uint64_t off = field(i, 24, 16, 8, 4);
      uint64_t size = field(i, 32, 20, 8, 4);
      // A NOBITS section has no bytes in the file. It and one over 64 MiB end the search as "not
      // found", as the first section of that name decides.
      if (type == 8 /* SHT_NOBITS */ || size > (64u << 20)) break;
      data.assign(static_cast<size_t>(size), '\0');
      if (!readAt(off, data.data(), data.size())) {
        error = ERROR_BAD_EXE_FORMAT;
        break;
      }
      found = true;
      break;
    }
  } while (false);
  close(fd);
  return found;
}

}  // namespace os

namespace {

// The version block of a file: its section, cut to the root's length.
bool LoadVersionBlock(LPCSTR name, std::string& block) {
  if (name == nullptr || *name == 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  DWORD error = 0;
  // Asked before the disk, so a built-in library answers without a file of that name.
  if (os::BuiltInLibraryVersionBlock(name, block)) return true;
  if (!os::ReadElfSection(name, os::kVersionSectionName, block, error)) {
    SetLastError(error);
    return false;
  }
  size_t length = block.size() >= 2 ? GetWord(reinterpret_cast<const unsigned char*>(block.data())) : 0;
  if (length < 6 || length > block.size()) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
  }
  // Drops what follows the root block in the section. The size then equals the root's wLength,
  // from which VerQueryValueA works out where the marker is.
  block.resize(length);
  return true;
}

}  // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, DWORD* lpdwHandle) {
  if (lpdwHandle) *lpdwHandle = 0;
  std::string block;
  if (!LoadVersionBlock(lptstrFilename, block)) return 0;
  SetLastError(ERROR_SUCCESS);
  // Must match the total in GetFileVersionInfoA. A block of 368 bytes needs 368 + 4 + 368 = 740.
  return static_cast<DWORD>(Align4(block.size()) + sizeof kAnsiMarker + block.size());
}

BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD, DWORD dwLen, void* lpData) {
  std::string block;
  if (!LoadVersionBlock(lptstrFilename, block)) return 0;
  if (lpData == nullptr) return os::Fail(ERROR_INVALID_PARAMETER);
  unsigned char* out = static_cast<unsigned char*>(lpData);
  size_t total = Align4(block.size()) + sizeof kAnsiMarker + block.size();
  memset(out, 0, std::min<size_t>(dwLen, total));
  memcpy(out, block.data(), std::min<size_t>(dwLen, block.size()));
  // The marker is written only when the full size fits; a shorter buffer receives as much of the
  // block as it holds, without one.
  if (dwLen >= total) memcpy(out + Align4(block.size()), kAnsiMarker, sizeof kAnsiMarker);
  SetLastError(ERROR_SUCCESS);
  return 1;
}

// Starts at the root and replaces block with the matching child for each key. A path of
// backslashes alone leaves the root, whose value is the fixed block.
BOOL VerQueryValueA(const void* pBlock, LPCSTR lpSubBlock, void** lplpBuffer, UINT* puLen) {
  if (pBlock == nullptr || lpSubBlock == nullptr || lplpBuffer == nullptr) {
    return os::Fail(ERROR_INVALID_PARAMETER);
  }
  const unsigned char* base = static_cast<const unsigned char*>(pBlock);
  size_t limit = GetWord(base);
  // In the 32-bit layout this word is the type, 0 or 1. In the 16-bit layout the key starts here,
  // and its letters "VS" read as 0x5356.
  bool wide = GetWord(base + 4) < 2;
  TBlock block;
  if (!ParseBlock(base, limit, 0, wide, block)) return os::Fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
  std::string path = lpSubBlock;
  size_t pos = 0;
  while (pos < path.size()) {
    while (pos < path.size() && path[pos] == '\\') ++pos;
    if (pos >= path.size()) break;
    size_t end = path.find('\\', pos);
    std::string key = path.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? path.size() : end;
    bool found = false;
    for (size_t child = block.Children; child + 4 <= block.End;) {
      TBlock c;
      if (!ParseBlock(base, block.End, child, wide, c)) break;
      if (AnsiSameText(c.Key, key)) {
        block = c;
        found = true;
        break;
      }
      // A block's length may leave out the padding after it, so the next sibling starts at the
      // next multiple of four.
      child = Align4(c.End);
    }
    if (!found) return os::Fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
  }
  // Blocks that only group others also have type 1 but no value; they take the other branch with
  // length 0.
  if (wide && block.Type == 1 && block.ValueBytes > 0) {
    // Text: its 8-bit form goes into the room after the block.
    size_t marker = Align4(limit);
    if (memcmp(base + marker, kAnsiMarker, sizeof kAnsiMarker) != 0) {
      return os::Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::string ansi = Utf16ToAnsi(base + block.Value, block.ValueBytes / 2);
    // The text keeps its value's offset within the spare area, so different values do not
    // overwrite each other and earlier results stay valid. With a 368-byte block and a value at
    // 184, it goes to 368 + 4 + 184 = 556.
    unsigned char* room = const_cast<unsigned char*>(base) + marker + sizeof kAnsiMarker + block.Value;
    memcpy(room, ansi.data(), ansi.size());
    *lplpBuffer = room;
    if (puLen) *puLen = static_cast<UINT>(ansi.size());
  } else {
    *lplpBuffer = const_cast<unsigned char*>(base) + block.Value;
    // Binary values and 16-bit text are handed out where they lie in the block.
    if (puLen) *puLen = static_cast<UINT>(block.ValueBytes);
  }
  SetLastError(ERROR_SUCCESS);
  return 1;
}
