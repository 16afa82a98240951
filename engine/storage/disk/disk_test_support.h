#pragma once
// Test helpers for the disk engine: raw file access, and the independent
// file checker of tools/file_checker (see its header for what it checks),
// whose problems become test failures here.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/file_checker/file_checker_expect.h"

namespace disk_test {

inline std::vector<uint8_t> ReadAll(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& Path, const std::vector<uint8_t>& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

// Little-endian numbers at a pointer, and at an offset of a file image.
inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint64_t Le64(const uint8_t* p) { return Le32(p) | uint64_t{Le32(p + 4)} << 32; }
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return Le32(b.data() + at); }
inline uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return Le16(b.data() + at); }
inline int32_t I32(const std::vector<uint8_t>& b, size_t at) { return static_cast<int32_t>(U32(b, at)); }

using file_checker::TFileFacts;
using file_checker::TTableFacts;

// The independent checker of tools/file_checker, each problem a test
// failure: header, file size, map pages.
inline TFileFacts CheckDatabaseFile(const std::string& Path, size_t Start = 0) {
  return file_checker::ExpectSoundFile(Path, Start);
}
// CheckDatabaseFile, then the walk of the whole content; leaks are listed in
// the result, not failed.
inline TFileFacts CheckDatabaseContents(const std::string& Path, size_t Start = 0) {
  return file_checker::ExpectSoundContents(Path, Start);
}
using file_checker::ExpectNoLeaks;

// The bytes of the largest temporary engine file ("ABS" prefix) this
// process holds open after deleting it, found through its descriptor: a
// transaction's spilled pages. Empty when there is none.
inline std::vector<uint8_t> SpillFileBytes() {
  std::vector<uint8_t> largest;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (ec || target.find("/ABS") == std::string::npos || target.find("(deleted)") == std::string::npos) continue;
    std::vector<uint8_t> bytes = ReadAll(e.path().string());
    if (bytes.size() > largest.size()) largest = std::move(bytes);
  }
  return largest;
}

}  // namespace disk_test
