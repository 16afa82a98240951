/*
 * Checks the memory stream's contract and, through it, the copying and checked transfer routines
 * shared by engine streams. The first tests cover growth, zero filling, positions outside the
 * content and ownership of the block. The later ones copy between two memory streams with various
 * block sizes and compare bytes, restored positions, progress reports and exact error texts. A
 * deliberately limited stream provokes the short writes and refused seeks that a memory stream
 * does not produce.
 */
#include "engine/foundation/abs_memory_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/stream_test_util.h"

namespace {

std::vector<Byte> Pattern(size_t n) {
  std::vector<Byte> v(n);
  // As 7 is odd, any 256 consecutive bytes are all different, so data shifted by a few bytes does
  // not compare equal.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<Byte>(i * 7 + 3);
  return v;
}

using foundation_test::Contents;

TEST(ABSMemoryStream, ReadWriteSeekContract) {
  TABSMemoryStream s;
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.GetMemory(), nullptr);
  EXPECT_EQ(s.BlockSize, 102400);
  auto data = Pattern(10);
  EXPECT_EQ(s.Write(data.data(), 10), 10);
  EXPECT_EQ(s.GetPosition(), 10);
  // The first growth asks for the larger of 10 and 0 * 3 / 2, so the block is exactly 10 bytes.
  EXPECT_EQ(MemoryManager.GetMemSize(s.GetMemory()), 10);  // no spare capacity

  Byte buf[16] = {};
  EXPECT_EQ(s.Read(buf, 1), 0);  // at the end
  s.SetPosition(4);
  // 16 bytes are asked for at position 4 of 10, so 6 arrive.
  EXPECT_EQ(s.Read(buf, 16), 6);
  EXPECT_EQ(std::memcmp(buf, data.data() + 4, 6), 0);
  EXPECT_EQ(s.GetPosition(), 10);
  s.SetPosition(3);
  EXPECT_EQ(s.Read(buf, 0), 0);
  EXPECT_EQ(s.Read(buf, -1), 0);
  EXPECT_EQ(s.Seek(Int64{2}, soCurrent), 5);
  EXPECT_EQ(s.Seek(Int64{-1}, soEnd), 9);
  EXPECT_EQ(s.Seek(Integer{1}, soFromBeginning), 1);
  EXPECT_EQ(s.Seek(Int64{100}, static_cast<TSeekOrigin>(7)), 1);  // unknown origin: unchanged
}

TEST(ABSMemoryStream, WritingPastTheEndGrowsWithZeros) {
  TABSMemoryStream s;
  const Byte a = 0xAA;
  s.Write(&a, 1);
  // Size 0 frees the block and pulls the position back to 0, so the next write lands at the start
  // again.
  s.SetSize(0);
  s.Write(&a, 1);
  EXPECT_EQ(s.Seek(Int64{20}, soBeginning), 20);  // not clamped
  const Byte b = 0xBB;
  // The write ends at 21, while half again of the capacity 1 is still 1, so the block becomes 21
  // bytes. Bytes 1 to 19 are cleared before the last one is stored.
  EXPECT_EQ(s.Write(&b, 1), 1);
  ASSERT_EQ(s.GetSize(), 21);
  std::vector<Byte> expected(21, 0);
  expected[0] = 0xAA;
  expected[20] = 0xBB;
  EXPECT_EQ(Contents(s), expected);
  // Growth by SetSize zeroes as well, shrinking moves the position back.
  s.SetSize(30);
  EXPECT_EQ(Contents(s)[25], 0);
  s.SetPosition(30);
  s.SetSize(5);
  EXPECT_EQ(s.GetPosition(), 5);
  // A negative size acts like 0 and frees the block.
  s.SetSize(-3);
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.GetMemory(), nullptr);
}

TEST(ABSMemoryStream, NegativePositionNeverTouchesMemoryOutsideTheBlock) {
  TABSMemoryStream s;
  auto data = Pattern(8);
  s.Write(data.data(), 8);
  // Seek accepts a position below 0; it is Read that then returns 0 and Write that raises.
  s.Seek(Int64{-4}, soBeginning);
  Byte buf[4] = {1, 2, 3, 4};
  EXPECT_EQ(s.Read(buf, 4), 0);
  EXPECT_EQ(buf[0], 1);
  EXPECT_THROW(s.Write(buf, 4), EWriteError);
  EXPECT_EQ(Contents(s), data);
  // The base is the size, 8, and adding INT64_MAX to it does not fit in an Int64.
  EXPECT_THROW(s.Seek(Int64{INT64_MAX}, soEnd), EIntOverflow);
}

TEST(ABSMemoryStream, AdoptsAManagerBlock) {
  void* block = MemoryManager.GetMem(5);
  std::memcpy(block, "hello", 5);
  // Taken while the block is already counted, so its release shows as a drop of 5. The stream
  // takes over the block, and the test must not free it.
  const Int64 before = MemoryManager.GetAllocatedSize();
  {
    TABSMemoryStream s(block);
    EXPECT_EQ(s.GetSize(), 5);
    EXPECT_EQ(s.GetPosition(), 0);
    char buf[5];
    EXPECT_EQ(s.Read(buf, 5), 5);
    EXPECT_EQ(std::memcmp(buf, "hello", 5), 0);
  }
  EXPECT_EQ(MemoryManager.GetAllocatedSize(), before - 5);  // freed with the stream
}

TEST(ABSStream, SaveToStreamCopiesAllAndRestoresPositions) {
  // One byte at a time, a size that leaves a remainder (1000 = 142 * 7 + 6), the exact content
  // size, and one larger than the content.
  for (Integer blockSize : {1, 7, 1000, 102400}) {
    TABSMemoryStream src, dst;
    src.BlockSize = blockSize;
    auto data = Pattern(1000);
    src.Write(data.data(), 1000);
    // The copy must take all 1000 bytes wherever the source stands, but start in the target at its
    // current position 3, giving 1003 bytes.
    src.SetPosition(123);
    const Byte head[3] = {9, 9, 9};
    dst.Write(head, 3);
    std::vector<double> progress;
    src.OnProgress = [&](TABSStream& sender, double pct) {
      EXPECT_EQ(&sender, &src);
      progress.push_back(pct);
    };
    src.SaveToStream(dst);
    EXPECT_EQ(src.GetPosition(), 123);
    EXPECT_EQ(dst.GetPosition(), 3);
    auto out = Contents(dst);
    ASSERT_EQ(out.size(), 1003u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin() + 3));
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  }
}

TEST(ABSStream, SaveOfEmptyStreamReportsZeroThenHundred) {
  TABSMemoryStream src, dst;
  std::vector<double> progress;
  src.OnProgress = [&](TABSStream&, double pct) { progress.push_back(pct); };
  src.SaveToStream(dst);
  EXPECT_EQ(dst.GetSize(), 0);
  EXPECT_EQ(progress, (std::vector<double>{0, 100}));
}

TEST(ABSStream, LoadFromStreamRangeReplacesContent) {
  TABSMemoryStream src, dst;
  auto data = Pattern(500);
  src.Write(data.data(), 500);
  src.SetPosition(17);
  dst.BlockSize = 64;
  dst.Write(data.data(), 50);
  dst.SetPosition(40);
  // The count comes first, then the start: 200 bytes from position 100 replace all 50 old ones.
  dst.LoadFromStreamRange(src, 200, 100);
  EXPECT_EQ(Contents(dst), std::vector<Byte>(data.begin() + 100, data.begin() + 300));
  EXPECT_EQ(dst.GetPosition(), 40);
  EXPECT_EQ(src.GetPosition(), 17);
  dst.LoadFromStream(src);
  EXPECT_EQ(Contents(dst), data);
}

TEST(ABSStream, ZeroBlockSizeAndShortTransfersRaise) {
  TABSMemoryStream src, dst;
  auto data = Pattern(10);
  src.Write(data.data(), 10);
  // Only src gets block size 0. dst keeps its own, so the third case gets as far as the short
  // read: 20 bytes wanted, 10 present.
  src.BlockSize = 0;
  struct C { std::function<void()> f; Integer code; const char* text; };
  const C cases[] = {
      {[&] { src.SaveToStream(dst); }, 10418, "Stream block size = 0 is not allowed - Native error: 10418"},
      {[&] { src.LoadFromStream(dst); }, 10419, "Stream block size = 0 is not allowed - Native error: 10419"},
      {[&] { dst.LoadFromStreamRange(src, 20, 0); }, 10148,
       "Cannot read from stream. Position = 0, Stream size = 10, Block size = 20, Bytes Read = 10 - Native error: 10148"},
  };
  for (const C& c : cases) {
    try {
      c.f();
      ADD_FAILURE() << c.code;
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError, c.code);
      EXPECT_EQ(e.Message, c.text);
    }
  }
}

TEST(ABSStream, CheckedRoutinesRaiseTheCallersCode) {
  TABSMemoryStream s;
  auto data = Pattern(10);
  WriteBufferChecked(data.data(), 10, s, 1);
  s.SetPosition(6);
  Byte buf[8];
  try {
    // From position 6 of 10 only 4 of the 8 bytes can be read. The message gives the position from
    // before the read.
    ReadBufferChecked(buf, 8, s, 10203);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError, 10203);
    EXPECT_EQ(e.Message,
              "Cannot read from stream. Position = 6, Stream size = 10, Block size = 8, Bytes Read = 4 - Native error: 10203");
  }
  // Below 0 the stream's own Write raises first, so the caller's code 10204 does not appear.
  s.SetPosition(-1);
  try {
    WriteBufferChecked(buf, 2, s, 10204);
    FAIL();
  } catch (const EWriteError&) {
  }
  // The error code comes before the position: code 1, position 4.
  SetStreamPositionChecked(s, 1, 4);
  EXPECT_EQ(s.GetPosition(), 4);
  ReadBufferChecked(buf, 6, s, 1);
  EXPECT_EQ(std::memcmp(buf, data.data() + 4, 6), 0);
}

// A stream that writes at most 3 bytes and cannot seek past 5.
class StubbornStream : public TStream {
 public:
  Integer Read(void*, Integer) override { return 0; }
  Integer Write(const void*, Integer Count) override {
    Integer n = std::min(Count, 3);
    FSize = std::max<Int64>(FSize, FPos + n);
    FPos += n;
    return n;
  }
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override {
    Int64 t = Origin == soBeginning ? Offset : Origin == soCurrent ? FPos + Offset : FSize + Offset;
    // A refused seek leaves the position alone and returns it, so a caller notices only by
    // comparing the result with its target.
    if (t <= 5) FPos = t;
    return FPos;
  }
  Int64 FPos = 0, FSize = 0;
};

TEST(ABSStream, ShortWriteAndFailedSeekTexts) {
  StubbornStream s;
  Byte buf[8] = {};
  try {
    // 3 of 8 bytes are taken. The text reports the position before the write, 0, but the size
    // after it, 3.
    WriteBufferChecked(buf, 8, s, 10205);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.Message,
              "Cannot write to stream. Position = 0, Stream size = 3, Block size = 8, Bytes Write = 3 - Native error: 10205");
  }
  try {
    SetStreamPositionChecked(s, 10206, 9);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.Message, "Cannot set stream position to 9. Position = 3, Size = 3 - Native error: 10206");
  }
  TABSMemoryStream src;
  src.Write(buf, 8);
  try {
    // The target again accepts only 3 of the 8 bytes, so the copy stops with its own code.
    src.SaveToStream(s);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError, 10147);
  }
}

}  // namespace
