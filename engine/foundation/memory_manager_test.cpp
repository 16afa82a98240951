/*
 * Exercises the memory manager's error codes, block layout, limit, chunk reuse and resizing, and
 * the overlapping copy of SafeMove. Apart from the test of the global MemoryManager, the manager
 * tests use a local instance, so totals and counters start at zero and can be compared exactly.
 * Refusals go through Raised, which hands the exception back so that its code, and sometimes its
 * message, can be checked along with the state the failed call left behind. The running total of
 * user bytes is the recurring check: it must match the live blocks and fall back once they are
 * freed. The last test repeats this under contention, with eight threads sharing one limited
 * manager.
 */
#include "engine/foundation/memory_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/own_error_codes.h"
#include "platform/rtl/memory_status.h"

namespace {

// Runs f, which must raise EABSException, and returns it.
template <class F>
EABSException Raised(F f) {
  try {
    f();
  } catch (const EABSException& e) {
    return e;
  }
  // Recorded as a non-fatal failure, so the test carries on; the dummy error with code 0 then
  // fails the caller's code comparison as well.
  ADD_FAILURE() << "no EABSException raised";
  return EABSException(0, "");
}

TEST(MemoryManager, RefusesEmptyAndNegativeSizes) {
  TABSMemoryManager mm;
  EABSException zero = Raised([&] { mm.GetMem(0); });
  EXPECT_EQ(zero.NativeError, 30286);
  EXPECT_EQ(zero.Message, "Cannot allocate 0 bytes - Native error: 30286");
  EXPECT_EQ(Raised([&] { mm.AllocMem(0); }).NativeError, 30286);
  EABSException negative = Raised([&] { mm.GetMem(-5); });
  EXPECT_EQ(negative.NativeError, abs_error::kNegativeAllocation);
  EXPECT_EQ(negative.Message,
            "Cannot allocate -5 bytes - Native error: " + std::to_string(abs_error::kNegativeAllocation));
  // Sizes are refused before anything is reserved, so a failed request must not leave bytes in the
  // total.
  EXPECT_EQ(mm.GetAllocatedSize(), 0);
}

TEST(MemoryManager, AllocMemZeroesAndBlockLayoutIsAsStored) {
  TABSMemoryManager mm;
  Byte* p = static_cast<Byte*>(mm.AllocMem(10));
  EXPECT_EQ(mm.GetMemSize(p), 10);
  EXPECT_EQ(mm.GetMemSize(nullptr), 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], 0) << i;
  // size (LE), method 2, signature, user bytes, guard
  const Byte header[9] = {10, 0, 0, 0, 2, 0xAC, 0xCC, 0xCA, 0xAC};
  // The method byte is 2 because the method table is searched from its last entry, whose bound
  // already covers 10 + 13 = 23. The signature 0xACCACCAC is stored low byte first, hence AC CC CA
  // AC.
  EXPECT_EQ(std::memcmp(p - 9, header, 9), 0);
  const Byte guard[4] = {0xCE, 0xAC, 0xCE, 0xAC};
  // The guard starts directly after the 10 user bytes with no padding, so even a one-byte overrun
  // hits it.
  EXPECT_EQ(std::memcmp(p + 10, guard, 4), 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  EXPECT_EQ(mm.GetAllocatedSize(), 10);
  mm.FreeMem(p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(mm.GetAllocatedSize(), 0);
  EXPECT_EQ(mm.GetAllocMemCount(), 1u);
  // AllocMem shares the internal allocation step with GetMem but does not call GetMem itself, so
  // one request is not counted twice.
  EXPECT_EQ(mm.GetGetMemCount(), 0u);
  EXPECT_EQ(mm.GetFreeMemCount(), 1u);
}

TEST(MemoryManager, LimitCountsUserBytesOnly) {
  TABSMemoryManager mm;
  mm.SetMemoryLimit(100);
  void* a = mm.GetMem(60);
  // 60 + 40 reaches the limit exactly and is accepted: a request is refused when the sum is
  // greater than the limit. The headers and guards of both blocks do not count.
  void* b = mm.GetMem(40);
  EXPECT_EQ(mm.GetAllocatedSize(), 100);
  mm.FreeMem(b);
  mm.SetMemoryLimit(100);
  // 60 + 41 = 101 passes the limit of 100, and the refused request must leave the total at 60.
  EABSException e = Raised([&] { mm.GetMem(41); });
  EXPECT_EQ(e.NativeError, 30004);
  EXPECT_EQ(e.Message, "Memory limit exceeded (Limit = 100 bytes) - Native error: 30004");
  EXPECT_EQ(mm.GetAllocatedSize(), 60);
  EXPECT_EQ(mm.GetAvailableMemory(), 100);
  mm.FreeMem(a);
  mm.SetMemoryLimit(0);
  EXPECT_GT(mm.GetAvailableMemory(), 0);
}

TEST(MemoryManager, AvailableMemoryIsThePlatformsCappedByTheLimit) {
  TABSMemoryManager mm;
  TMemoryFigures figures;
  figures.TotalPhys = figures.AvailPhys = 5000;
  SetMemoryFiguresOverride(figures);
  EXPECT_EQ(mm.GetAvailableMemory(), 5000);
  mm.SetMemoryLimit(100);
  EXPECT_EQ(mm.GetAvailableMemory(), 100);
  // The platform's figure is stored before the limit is applied, so it stays 5000 although the
  // call returned 100.
  EXPECT_EQ(mm.GetLastAvailableMemory(), 5000);
  mm.SetMemoryLimit(0);
  // 8 GiB does not fit in an Integer, so the result is capped at the largest one, 2147483647.
  figures.TotalPhys = figures.AvailPhys = uint64_t{8} << 30;
  SetMemoryFiguresOverride(figures);
  EXPECT_EQ(mm.GetAvailableMemory(), 2147483647);
  // The override was not set through mm and would outlive it, so it is withdrawn here for the
  // tests that follow.
  SetMemoryFiguresOverride(std::nullopt);
}

TEST(MemoryManager, WritePastEndIsDetectedOnFree) {
  TABSMemoryManager mm;
  char* p = static_cast<char*>(mm.GetMem(16));
  // The user bytes are p[0] to p[15]; p[16] is the first guard byte, 0xCE, which 'x' changes.
  p[16] = 'x';
  EABSException e = Raised([&] { mm.FreeMem(p); });
  EXPECT_EQ(e.NativeError, 30137);
  EXPECT_EQ(e.Message, "Memory overrun detected - Native error: 30137");
  // The block is released before the exception is raised, and the typed FreeMem copies the nil
  // back to p even while the exception unwinds.
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(mm.GetAllocatedSize(), 0);
}

TEST(MemoryManager, OverrunFoundByReallocLeavesNothingAllocated) {
  TABSMemoryManager mm;
  char* p = static_cast<char*>(mm.GetMem(8));
  p[8] = 0;
  // The damaged guard is noticed before any resizing: the block is freed, and that free raises
  // 30137 rather than a code of ReallocMem's own.
  EXPECT_EQ(Raised([&] { mm.ReallocMem(p, 32); }).NativeError, 30137);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(mm.GetAllocatedSize(), 0);
}

TEST(MemoryManager, ForeignPointersAreRefusedAndNothingReleased) {
  TABSMemoryManager mm;
  void* mine = mm.GetMem(4);
  std::vector<Byte> foreign(64, 0);
  // Pointing 32 bytes into the vector keeps the signature check, which reads the 4 bytes before p,
  // inside owned memory. Those bytes are zero and so do not match the signature.
  void* p = foreign.data() + 32;
  EABSException e = Raised([&] { mm.FreeMem(p); });
  EXPECT_EQ(e.NativeError, 30001);
  EXPECT_EQ(e.Message, "Invalid pointer - Native error: 30001");
  EXPECT_EQ(p, foreign.data() + 32);
  EXPECT_EQ(Raised([&] { mm.ReallocMem(p, 8); }).NativeError, 30002);
  EXPECT_EQ(Raised([&] { mm.GetMemSize(p); }).NativeError, 30005);
  EXPECT_EQ(mm.GetAllocatedSize(), 4);
  mm.FreeMem(mine);
}

TEST(MemoryManager, ReallocKeepsPrefixZeroFillsAndCountsOnce) {
  TABSMemoryManager mm;
  Byte* p = static_cast<Byte*>(mm.GetMem(8));
  for (int i = 0; i < 8; ++i) p[i] = static_cast<Byte>(0xA0 + i);
  mm.ReallocMemZeroed(p, 16);
  ASSERT_EQ(mm.GetMemSize(p), 16);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], 0xA0 + i);
  for (int i = 8; i < 16; ++i) EXPECT_EQ(p[i], 0) << i;
  // Overwrites the zeroed tail with other values, so that shrinking is tried on a block whose two
  // halves differ.
  for (int i = 8; i < 16; ++i) p[i] = static_cast<Byte>(i);
  mm.ReallocMem(p, 8);
  ASSERT_EQ(mm.GetMemSize(p), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], 0xA0 + i);
  EXPECT_EQ(mm.GetAllocatedSize(), 8);
  // A heap block is resized through realloc, so two resizes add nothing to the GetMem and FreeMem
  // counts.
  EXPECT_EQ(mm.GetGetMemCount(), 1u);
  EXPECT_EQ(mm.GetFreeMemCount(), 0u);
  EXPECT_EQ(mm.GetReallocMemCount(), 2u);
  // A refused new size leaves the block as it was.
  EXPECT_EQ(Raised([&] { mm.ReallocMem(p, 0); }).NativeError, 30286);
  EXPECT_EQ(mm.GetMemSize(p), 8);
  mm.FreeMem(p);
}

// Freed chunks are kept up to the bound and handed out again; they do not
// count as allocated, a chunk released is never kept, and a bound of 0 lets
// them all go.
TEST(MemoryManager, FreedChunksAreKeptUpToTheBoundAndReused) {
  TABSMemoryManager mm;
  // Room for exactly one chunk. Setting the bound explicitly also keeps it from being derived from
  // the memory available on the host.
  mm.SetChunkCacheLimit(MemoryChunkSize);
  void* released = mm.GetMem(MemoryChunkSize);
  mm.ReleaseMem(released);
  EXPECT_EQ(released, nullptr);
  EXPECT_EQ(mm.GetCachedChunkBytes(), 0);
  EXPECT_EQ(mm.GetAllocatedSize(), 0);
  void* a = mm.GetMem(MemoryChunkSize);
  void* b = mm.GetMem(MemoryChunkSize);
  void* other = mm.GetMem(MemoryChunkSize - 1);
  // FreeMem sets a to nil, so the address is saved for the reuse check below.
  const void* first = a;
  mm.FreeMem(a);
  EXPECT_EQ(mm.GetCachedChunkBytes(), MemoryChunkSize);
  mm.FreeMem(b);      // beyond the bound: released
  mm.FreeMem(other);  // not a chunk: released
  EXPECT_EQ(mm.GetCachedChunkBytes(), MemoryChunkSize);
  EXPECT_EQ(mm.GetAllocatedSize(), 0);
  // A kept chunk is taken before the heap is asked, hence the same address. Its first user bytes
  // held the list link while it was kept, so AllocMem has to zero reused memory too.
  void* again = mm.AllocMem(MemoryChunkSize);
  EXPECT_EQ(again, first);
  EXPECT_EQ(mm.GetCachedChunkBytes(), 0);
  EXPECT_EQ(mm.GetAllocatedSize(), MemoryChunkSize);
  const Byte* bytes = static_cast<const Byte*>(again);
  EXPECT_TRUE(std::all_of(bytes, bytes + MemoryChunkSize, [](Byte c) { return c == 0; }));
  EXPECT_EQ(mm.GetMemSize(again), MemoryChunkSize);
  mm.FreeMem(again);
  // The chunk freed just above is in the cache at this point, so this shows that lowering the
  // bound to 0 releases what is already kept.
  mm.SetChunkCacheLimit(0);
  EXPECT_EQ(mm.GetCachedChunkBytes(), 0);
  void* c = mm.GetMem(MemoryChunkSize);
  mm.FreeMem(c);
  EXPECT_EQ(mm.GetCachedChunkBytes(), 0);
}

// A block grown in place or moved keeps its bytes; the limit still holds
// for the growth, and a refused one leaves the block as it was.
TEST(MemoryManager, ReallocOfLargeBlocksKeepsBytesAndTheLimit) {
  TABSMemoryManager mm;
  mm.SetMemoryLimit(4 * MemoryChunkSize);
  Byte* p = static_cast<Byte*>(mm.GetMem(1000));
  for (int i = 0; i < 1000; ++i) p[i] = static_cast<Byte>(i * 7);
  for (Integer size : {MemoryChunkSize / 2, 2 * MemoryChunkSize, 3 * MemoryChunkSize}) {
    mm.ReallocMem(p, size);
    ASSERT_EQ(mm.GetMemSize(p), size);
    EXPECT_EQ(mm.GetAllocatedSize(), size);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], static_cast<Byte>(i * 7)) << size;
  }
  // The growth of 2 chunks is reserved before the block is touched; 3 + 2 = 5 passes the limit of
  // 4, so realloc is never reached.
  EXPECT_EQ(Raised([&] { mm.ReallocMem(p, 5 * MemoryChunkSize); }).NativeError, 30004);
  EXPECT_EQ(mm.GetMemSize(p), 3 * MemoryChunkSize);
  EXPECT_EQ(mm.GetAllocatedSize(), 3 * MemoryChunkSize);
  EXPECT_EQ(p[999], static_cast<Byte>(999 * 7));
  mm.FreeMem(p);
  EXPECT_EQ(mm.GetAllocatedSize(), 0);
}

TEST(MemoryManager, SafeMoveMatchesCopyThroughSeparateBuffer) {
  // Shifts from -5 to 5 with counts up to 17 cover overlap in both directions, an exact self-copy
  // and ranges that do not touch. The highest byte written is 15 + 17 - 1 = 31, inside the 40-byte
  // buffer.
  for (int shift = -5; shift <= 5; ++shift) {
    for (int count : {0, 1, 3, 4, 17}) {
      std::vector<Byte> buf(40), expected;
      for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<Byte>(i + 1);
      expected = buf;
      const int src = 10, dst = 10 + shift;
      std::vector<Byte> tmp(expected.begin() + src, expected.begin() + src + count);
      std::copy(tmp.begin(), tmp.end(), expected.begin() + dst);
      SafeMove(buf.data() + src, buf.data() + dst, count);
      EXPECT_EQ(buf, expected) << "shift " << shift << " count " << count;
    }
  }
  Byte one = 7, other = 9;
  // A negative count must be stopped before it is converted to size_t, where it would become a
  // huge length.
  SafeMove(&one, &other, -1);
  EXPECT_EQ(other, 9);
}

TEST(MemoryManager, GlobalManagerIsReady) {
  // Other code in the process may hold blocks of the global manager, so the test compares with the
  // total it found, not with zero.
  const Int64 before = MemoryManager.GetAllocatedSize();
  void* p = MemoryManager.AllocMem(3);
  EXPECT_EQ(MemoryManager.GetAllocatedSize(), before + 3);
  MemoryManager.FreeMem(p);
  EXPECT_EQ(MemoryManager.GetAllocatedSize(), before);
}

TEST(MemoryManager, EightThreadsAllocatingAndFreeingEndAtZero) {
  TABSMemoryManager mm;
  constexpr Integer kLimit = 1 << 20;
  mm.SetMemoryLimit(kLimit);
  std::atomic<bool> overLimit{false};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // A seed per thread gives each its own repeatable sequence of draws, though the
      // interleaving, and so which requests are refused, can vary.
      std::mt19937 rng(1234 + t);
      std::vector<void*> live;
      for (int i = 0; i < 4000; ++i) {
        // Two draws in three allocate and about one in six frees, so live blocks pile up until the
        // limit refuses requests.
        if (live.empty() || rng() % 3 != 0) {
          try {
            void* p = (i % 2) ? mm.AllocMem(1 + rng() % 2000) : mm.GetMem(1 + rng() % 70000);
            live.push_back(p);
          } catch (const EABSException& e) {
            EXPECT_EQ(e.NativeError, 30004);
            ++refused;
          }
          // Read while other threads are allocating: the total may never be seen above the limit,
          // even briefly, because check and reservation are one atomic step.
          if (mm.GetAllocatedSize() > kLimit) overLimit = true;
        } else {
          size_t k = rng() % live.size();
          if (rng() % 2) {
            try {
              // A refused growth leaves the block valid, so live[k] stays in the list and is freed
              // later.
              mm.ReallocMem(live[k], 1 + rng() % 3000, true);
            } catch (const EABSException& e) {
              EXPECT_EQ(e.NativeError, 30004);
              ++refused;
            }
          } else {
            mm.FreeMem(live[k]);
            live.erase(live.begin() + k);
          }
        }
      }
      for (void*& p : live) mm.FreeMem(p);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(overLimit.load());
  EXPECT_GT(refused.load(), 0);  // the limit really was reached
  // With all blocks freed, a lost or doubled update of the total by any thread would show here as
  // a remainder.
  EXPECT_EQ(mm.GetAllocatedSize(), 0);
}

}  // namespace
