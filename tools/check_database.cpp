// velto_check_database: checks disk database files against the file format
// with the independent checker of tools/file_checker, and says what it
// found. For each file: its problems (anything that breaks the format),
// its leaks (pages flagged used that nothing reaches), and a summary.
//
//   velto_check_database [--maps-only] [--start N] [--strict] FILE...
//
//   --maps-only  header, file size, map pages only (for a
//                file without a catalogue)
//   --start N    the database starts at byte N of the file (default 0)
//   --strict     leaks count as problems
//
// Exit status: 0 every file sound, 1 a file has problems, 2 wrong usage or
// a file that cannot be read.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/file_checker/file_checker.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: velto_check_database [--maps-only] [--start N] [--strict] FILE...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool mapsOnly = false, strict = false;
  size_t start = 0;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--maps-only") {
      mapsOnly = true;
    } else if (a == "--strict") {
      strict = true;
    } else if (a == "--start" && i + 1 < argc) {
      char* end = nullptr;
      start = std::strtoull(argv[++i], &end, 10);
      if (end == nullptr || *end != '\0') return Usage();
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) return Usage();
  int status = 0;
  for (const std::string& name : files) {
    std::FILE* probe = std::fopen(name.c_str(), "rb");
    if (probe == nullptr) {
      std::printf("%s: cannot be read\n", name.c_str());
      status = 2;
      continue;
    }
    std::fclose(probe);
    const std::vector<uint8_t> bytes = file_checker::ReadFileBytes(name);
    const file_checker::TFileFacts f =
        mapsOnly ? file_checker::CheckFile(bytes, start) : file_checker::CheckContents(bytes, start);
    for (const std::string& p : f.Problems) std::printf("%s: %s\n", name.c_str(), p.c_str());
    // Compressed BLOB fields, so that their settings can be seen.
    static const char* const algorithms[] = {"NONE", "ZLIB", "BZIP", "PPM"};
    for (const file_checker::TTableFacts& t : f.Tables)
      for (const file_checker::TBlobFieldFacts& b : t.BlobFields)
        if (b.Algorithm != 0)
          std::printf("%s: table '%s' field '%s': %s mode %u, blocks of %u bytes; %lld values in %lld blocks, "
                      "%lld bytes stored for %lld\n",
                      name.c_str(), t.Name.c_str(), b.Name.c_str(), b.Algorithm < 4 ? algorithms[b.Algorithm] : "?",
                      unsigned{b.Mode}, b.BlockSize, static_cast<long long>(b.Values),
                      static_cast<long long>(b.Blocks), static_cast<long long>(b.StoredBytes),
                      static_cast<long long>(b.ValueBytes));
    const std::string leaks = file_checker::DescribeLeaks(f);
    if (!leaks.empty()) std::printf("%s: leaks: %s\n", name.c_str(), leaks.c_str());
    const bool sound = f.Sound() && (!strict || leaks.empty());
    std::printf("%s: %s; %lld pages of %u bytes, %zu used, %zu tables, %zu problems\n", name.c_str(),
                sound ? "sound" : "DAMAGED", static_cast<long long>(f.Total), f.PageSize, f.UsedPages.size(),
                f.Tables.size(), f.Problems.size());
    if (!sound && status == 0) status = 1;
  }
  return status;
}
