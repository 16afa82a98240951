#include "platform/classes/recycled_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

struct TBlock {
  void* Memory;
  std::size_t Size;
  unsigned char Mark;
};

// Fills every block with its own mark and checks that each still holds
// it: a block handed out twice, or a kept one written to while in use,
// shows as a changed mark.
void FillAll(const std::vector<TBlock>& Blocks) {
  for (const TBlock& b : Blocks) std::memset(b.Memory, b.Mark, b.Size);
}
bool AllIntact(const std::vector<TBlock>& Blocks) {
  for (const TBlock& b : Blocks)
    for (std::size_t i = 0; i < b.Size; ++i)
      if (static_cast<const unsigned char*>(b.Memory)[i] != b.Mark) return false;
  return true;
}

// Blocks of several sizes, more sizes and more blocks than are kept, taken
// and given back in rounds: no block is live twice.
TEST(RecycledMemory, NoBlockIsHandedOutWhileInUse) {
  const std::size_t sizes[] = {8, 24, 600, 640, 72, 96, 128, 256, 512, 1000, 48};
  std::vector<TBlock> live;
  unsigned char mark = 1;
  for (int round = 0; round < 6; ++round) {
    for (int n = 0; n < 70; ++n) {
      for (std::size_t size : sizes) {
        live.push_back({classes::RecycledAlloc(size), size, mark});
        mark = static_cast<unsigned char>(mark == 255 ? 1 : mark + 1);
      }
    }
    FillAll(live);
    std::set<void*> distinct;
    for (const TBlock& b : live) distinct.insert(b.Memory);
    ASSERT_EQ(distinct.size(), live.size());
    // Give back every other block, then all that remain at the next round.
    std::vector<TBlock> kept;
    for (std::size_t i = 0; i < live.size(); ++i) {
      if (i % 2) classes::RecycledFree(live[i].Memory, live[i].Size);
      else kept.push_back(live[i]);
    }
    ASSERT_TRUE(AllIntact(kept));
    live = kept;
    if (round % 2) {
      for (const TBlock& b : live) classes::RecycledFree(b.Memory, b.Size);
      live.clear();
    }
  }
  for (const TBlock& b : live) classes::RecycledFree(b.Memory, b.Size);
  classes::RecycledFree(nullptr, 16);  // nothing to give back
}

// Blocks taken on one thread and given back on another, and threads that
// end holding kept blocks.
TEST(RecycledMemory, BlocksMayChangeThreads) {
  for (int round = 0; round < 4; ++round) {
    std::vector<TBlock> made;
    std::thread maker([&] {
      for (int i = 0; i < 100; ++i) made.push_back({classes::RecycledAlloc(64 + 8 * (i % 3)), 64 + 8 * std::size_t(i % 3), 7});
      FillAll(made);
    });
    maker.join();
    ASSERT_TRUE(AllIntact(made));
    std::thread freer([&] {
      for (const TBlock& b : made) classes::RecycledFree(b.Memory, b.Size);
      // Taken again here from what this thread keeps, and some kept at its end.
      std::vector<TBlock> again;
      for (int i = 0; i < 30; ++i) again.push_back({classes::RecycledAlloc(64), 64, 9});
      FillAll(again);
      EXPECT_TRUE(AllIntact(again));
      for (const TBlock& b : again) classes::RecycledFree(b.Memory, b.Size);
    });
    freer.join();
  }
}

}  // namespace
