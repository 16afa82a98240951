#pragma once
// Test helpers for the disk engine: raw file access, and a checker of the
// database file format written from the format description alone (it shares
// no code with the engine), so that engine output is judged independently.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace disk_test {

inline std::vector<uint8_t> ReadAll(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& Path, const std::vector<uint8_t>& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

inline uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
inline uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
inline int32_t I32(const std::vector<uint8_t>& b, size_t at) { return static_cast<int32_t>(U32(b, at)); }

// What the checker learnt about a file.
struct TFileFacts {
  size_t Start = 0;
  size_t PageArea = 0;
  uint32_t PageSize = 0;
  int64_t Total = 0;
  int64_t LastUsed = -1;
  uint32_t ChangeCounter = 0;
  uint8_t State = 0;
  std::set<int64_t> UsedPages;  // PFS bit set, map pages excluded
};

// Checks a database file that starts at Start: header fields, file size,
// map pages of the right type at every map position below the page count,
// map pages flagged used, EAM value 3 only for full extents and never 2,
// LastUsedPage the highest used page, and the last page never a map page.
inline TFileFacts CheckDatabaseFile(const std::string& Path, size_t Start = 0) {
  TFileFacts f;
  std::vector<uint8_t> b = ReadAll(Path);
  EXPECT_GE(b.size(), Start + 380);
  if (b.size() < Start + 380) return f;
  EXPECT_EQ(std::string(b.begin() + Start, b.begin() + Start + 16), "VUD0AVOVIZADIRAR");
  f.Start = Start;
  f.PageSize = U16(b, Start + 26);
  uint32_t ppe = U16(b, Start + 28);
  f.Total = U32(b, Start + 30);
  f.LastUsed = I32(b, Start + 34);
  f.ChangeCounter = U32(b, Start + 38);
  f.State = b[Start + 42];
  size_t crypto = Start + U16(b, Start + 16);
  size_t objectIds = crypto + 280;
  EXPECT_EQ(U16(b, crypto), 280u);
  size_t counter = objectIds + U16(b, objectIds);
  f.PageArea = counter + 4;
  EXPECT_EQ(b.size(), f.PageArea + f.Total * f.PageSize) << "file size against TotalPageCount";
  const int64_t ds = f.PageSize - 40, pfsSpan = ds * 8, eamSpan = ds * 4 * ppe;
  auto isMap = [&](int64_t n) {
    return n % pfsSpan == 0 || n % eamSpan == 0 || ((n - 1) % pfsSpan == 0 && (n - 1) % eamSpan == 0);
  };
  auto page = [&](int64_t n) { return f.PageArea + n * f.PageSize; };
  auto used = [&](int64_t n) {
    size_t pfs = page(n / pfsSpan * pfsSpan);
    int64_t bit = n % pfsSpan;
    return (b[pfs + 40 + bit / 8] >> (bit % 8) & 1) != 0;
  };
  if (f.Total > 0) {
    EXPECT_FALSE(isMap(f.Total - 1)) << "the file ends on map page " << f.Total - 1;
  }
  int64_t highest = -1;
  for (int64_t n = 0; n < f.Total; ++n) {
    bool pfs = n % pfsSpan == 0;
    bool eam = !pfs && (n % eamSpan == 0 || ((n - 1) % pfsSpan == 0 && (n - 1) % eamSpan == 0));
    if (pfs || eam) {
      EXPECT_EQ(U16(b, page(n) + 8), pfs ? 3 : 2) << "map page " << n;
      EXPECT_EQ(std::string(b.begin() + page(n), b.begin() + page(n) + 4), "ABSP") << "map page " << n;
      EXPECT_TRUE(used(n)) << "map page " << n << " not flagged used";
      continue;
    }
    if (used(n)) {
      f.UsedPages.insert(n);
      highest = n;
    }
  }
  // EAM values: never 2; 3 only when every page of the extent is used.
  for (int64_t k = 0; k * eamSpan < f.Total; ++k) {
    int64_t eamPage = k * eamSpan % pfsSpan == 0 ? k * eamSpan + 1 : k * eamSpan;
    if (eamPage >= f.Total) break;
    for (int64_t s = 0; s < ds * 4; ++s) {
      int v = b[page(eamPage) + 40 + s / 4] >> (s % 4 * 2) & 3;
      EXPECT_NE(v, 2);
      int64_t e = k * ds * 4 + s;
      if (v != 3) continue;
      for (int64_t n = e * ppe; n < (e + 1) * ppe; ++n) {
        EXPECT_TRUE(n < f.Total && (used(n) || isMap(n))) << "extent " << e << " marked full";
      }
    }
  }
  EXPECT_EQ(f.LastUsed, highest) << "LastUsedPage";
  return f;
}

}  // namespace disk_test
