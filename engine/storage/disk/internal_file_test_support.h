#pragma once
// Test helpers for the internal files: a database of small pages to work in,
// and a reader of page chains straight from the file bytes, written from the
// format description alone (it shares no code with the engine).

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_exception_test_util.h"
#include "engine/storage/disk/database_file.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/disk_test_support.h"
#include "platform/os/test_support.h"
#include "platform/rtl/random.h"

namespace internal_file_test {

using disk_test::I32;
using disk_test::ReadAll;
using disk_test::U16;
using disk_test::U32;

using foundation_test::CodeOf;

// A chain as the file holds it: its pages in order, the page types seen and
// the data bytes of all its pages concatenated.
struct TRawChain {
  std::vector<int64_t> Pages;
  std::set<uint16_t> Types;
  std::vector<uint8_t> Data;
};

inline TRawChain ReadRawChain(const std::vector<uint8_t>& File, int64_t Start, size_t PageSize,
                              size_t PageArea = 380) {
  TRawChain c;
  std::set<int64_t> seen;
  for (int64_t p = Start; p != -1 && seen.insert(p).second;) {
    size_t at = PageArea + static_cast<size_t>(p) * PageSize;
    if (at + PageSize > File.size()) break;
    c.Pages.push_back(p);
    c.Types.insert(U16(File, at + 8));
    c.Data.insert(c.Data.end(), File.begin() + static_cast<long>(at + 40), File.begin() + static_cast<long>(at + PageSize));
    p = I32(File, at + 10);
  }
  return c;
}

class DiskFixture : public ::testing::Test {
 protected:
  static constexpr Word kPageSize = 256;  // 216 data bytes
  static constexpr Integer kDataSize = kPageSize - 40;

  void SetUp() override {
    SetRetryWaitLimit(TRetryWaitLimit{3, 1});
    SetRandSeed(4711);
  }
  void TearDown() override { SetRetryWaitLimit(std::nullopt); }

  void Create(TABSDiskPageManager& pm, const TABSPassword& Password = {}) {
    pm.CreateDatabaseFile(name, Password, 4, kPageSize);
  }
  void Open(TABSDiskPageManager& pm, bool MultiUser = true, const TABSPassword& Password = {}) {
    bool repair = false, readOnly = false;
    pm.OpenDatabaseFile(name, Password, MultiUser, false, repair, readOnly);
  }

  os_test::TScratchDir dir;
  std::string name = dir / "db.abs";
};

}  // namespace internal_file_test
