#include "engine/storage/temporary/temporary_blob_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/memory_manager.h"

namespace {

// Values appended one after the other come back byte for byte from the
// positions Append gave, whether they lie in memory, across the edges of
// its chunks, or in the file the store moved to past its limit; read in the
// order they lie, backwards, and from their middle.
TEST(TemporaryBlobStore, GivesBackEveryValueWhereverItLies) {
  const Int64 chunk = MemoryChunkSize;
  struct TCase {
    const char* Name;
    bool MemoryOnly;
    Int64 Limit;
    bool InFile;
  };
  const TCase cases[] = {
      {"in memory, across chunks", false, 4 * chunk, false},
      {"memory only, past its limit", true, chunk / 2, false},
      {"moved to its file past the limit", false, chunk + 100, true},
      {"in its file from the first byte", false, 0, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TABSTemporaryBlobStore store(c.MemoryOnly, c.Limit);
    std::mt19937 random(7);
    std::vector<std::pair<Int64, std::string>> values;
    Int64 total = 0;
    while (total < 3 * chunk) {
      // Mostly short values, some longer than the file's write buffer, and
      // one longer than a chunk.
      const size_t i = values.size();
      const size_t n = i == 40 ? static_cast<size_t>(chunk + 3) : i % 17 == 5 ? 70000 : random() % 3000;
      std::string v(n, '\0');
      for (char& ch : v) ch = static_cast<char>(random());
      EXPECT_EQ(store.Append(v.data(), static_cast<Int64>(n), 1), total);
      total += static_cast<Int64>(n);
      values.emplace_back(total - static_cast<Int64>(n), std::move(v));
    }
    EXPECT_EQ(store.GetSize(), total);
    EXPECT_EQ(store.InFile(), c.InFile);
    auto check = [&](const std::pair<Int64, std::string>& v) {
      std::string back(v.second.size(), '\0');
      ASSERT_TRUE(store.Read(v.first, back.data(), static_cast<Int64>(back.size()), 2));
      EXPECT_EQ(back, v.second) << "at " << v.first;
      // Bytes together in one chunk of memory are also there to be read in
      // place; bytes in the file or across chunks are not.
      const Int64 size = static_cast<Int64>(v.second.size());
      const bool together = v.first / chunk == (v.first + size - 1) / chunk || size == 0;
      const Byte* span = store.Span(v.first, size);
      if (!store.InFile() && together && size > 0) EXPECT_NE(span, nullptr) << "at " << v.first;
      if (store.InFile() || !together) EXPECT_EQ(span, nullptr) << "at " << v.first;
      if (span != nullptr)
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(span), v.second.size()), v.second) << "at " << v.first;
      if (v.second.size() < 3) return;
      const size_t from = v.second.size() / 3, count = v.second.size() / 2;
      std::string part(count, '\0');
      ASSERT_TRUE(store.Read(v.first + static_cast<Int64>(from), part.data(), static_cast<Int64>(count), 2));
      EXPECT_EQ(part, v.second.substr(from, count)) << "at " << v.first << " + " << from;
    };
    for (const auto& v : values) check(v);
    for (auto v = values.rbegin(); v != values.rend(); ++v) check(*v);
    char byte = 0;
    EXPECT_FALSE(store.Read(total, &byte, 1, 2));
    EXPECT_FALSE(store.Read(total - 1, &byte, 2, 2));
    EXPECT_FALSE(store.Read(-1, &byte, 1, 2));
    EXPECT_EQ(store.Span(total - 1, 2), nullptr);
    EXPECT_EQ(store.Span(-1, 1), nullptr);
    // A store in memory starts afresh in place and takes values as a new
    // one would; one in its file is left for a new store to replace.
    ASSERT_EQ(store.Clear(), !c.InFile);
    if (c.InFile) {
      EXPECT_EQ(store.GetSize(), total);
      check(values.front());
      continue;
    }
    EXPECT_EQ(store.GetSize(), 0);
    EXPECT_FALSE(store.Read(0, &byte, 1, 2));
    EXPECT_EQ(store.Span(0, 1), nullptr);
    values.resize(3);
    Int64 at = 0;
    for (auto& v : values) {
      std::reverse(v.second.begin(), v.second.end());
      v.first = at;
      EXPECT_EQ(store.Append(v.second.data(), static_cast<Int64>(v.second.size()), 1), at);
      at += static_cast<Int64>(v.second.size());
    }
    EXPECT_EQ(store.GetSize(), at);
    for (const auto& v : values) check(v);
  }
}

}  // namespace
