/*
 * Checks the generator against known outputs, then the shared functions for replay, range, spread
 * and use from several threads. The tests reseed the one process-wide generator, so each sets its
 * own seed before relying on a sequence.
 */
#include "platform/rtl/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

TEST(Random, GeneratorMatchesThePublishedPcg32Vector) {
  // The PCG reference demo: seed 42, sequence 54.
  rtl::Pcg32 g(42, 54);
  const uint32_t expected[] = {0xa15c02b7, 0x7b47f409, 0xba1d3330, 0x83d2f293, 0xbfa4784b, 0xcbed606e};
  for (uint32_t e : expected) EXPECT_EQ(g.Next(), e);
}

TEST(Random, ASeedReplaysTheSameSequence) {
  // Expected values from an independent PCG32 written in Python.
  SetRandSeed(2024);
  std::vector<Integer> got;
  for (int i = 0; i < 10; ++i) got.push_back(Random(100));
  EXPECT_EQ(got, (std::vector<Integer>{75, 41, 49, 24, 51, 32, 65, 6, 7, 94}));
  SetRandSeed(2024);
  EXPECT_DOUBLE_EQ(Random(), 0.7598195032652361);

  SetRandSeed(7);
  std::vector<Integer> a, b;
  for (int i = 0; i < 50; ++i) a.push_back(Random(1000000));
  SetRandSeed(7);
  for (int i = 0; i < 50; ++i) b.push_back(Random(1000000));
  EXPECT_EQ(a, b);
  SetRandSeed(8);
  b.clear();
  for (int i = 0; i < 50; ++i) b.push_back(Random(1000000));
  EXPECT_NE(a, b);
}

TEST(Random, RangesAndSpread) {
  // With a fixed seed the counts below are the same on every run, so the spread check can't fail
  // by chance.
  SetRandSeed(1);
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(-5), 0);
  EXPECT_EQ(Random(1), 0);
  std::vector<int> counts(10);
  for (int i = 0; i < 100000; ++i) {
    const Integer r = Random(10);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 10);
    ++counts[static_cast<size_t>(r)];
  }
  for (int c : counts) EXPECT_NEAR(c, 10000, 500);  // ~5 sigma
  for (int i = 0; i < 1000; ++i) {
    const double d = Random();
    ASSERT_GE(d, 0.0);
    ASSERT_LT(d, 1.0);
  }
  // The largest Range there is; the result must still stay below it and not turn negative.
  EXPECT_LT(Random(0x7FFFFFFF), 0x7FFFFFFF);
}

TEST(Random, ConcurrentCallersShareOneSequence) {
  // Under the lock, four threads drawing 1000 numbers each consume exactly
  // the 4000 numbers a single thread would have drawn.
  SetRandSeed(99);
  std::vector<Integer> single;
  // A Range of 2^30 divides 2^32 evenly, so no draw is rejected and each call takes exactly one
  // number.
  for (int i = 0; i < 4000; ++i) single.push_back(Random(1 << 30));
  SetRandSeed(99);
  std::vector<std::vector<Integer>> parts(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&parts, t] {
      // Each thread appends to its own vector, so only the generator is shared.
      for (int i = 0; i < 1000; ++i) parts[static_cast<size_t>(t)].push_back(Random(1 << 30));
    });
  for (auto& th : threads) th.join();
  std::vector<Integer> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  // The threads interleave differently on each run, so only the sorted values can be compared.
  std::sort(all.begin(), all.end());
  std::sort(single.begin(), single.end());
  EXPECT_EQ(all, single);
  Randomize();  // whoever runs next draws from the clock again
}

}  // namespace
