#include "platform/rtl/memory_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/rtl/exceptions.h"

namespace {

TEST(TMemoryStream, GrowthIsZeroFilled) {
  TMemoryStream s;
  s.WriteBuffer("abc", 3);
  s.SetSize(10);
  EXPECT_EQ(s.GetSize(), 10);
  EXPECT_EQ(s.Position(), 3);
  EXPECT_EQ(std::memcmp(s.Memory(), "abc\0\0\0\0\0\0\0", 10), 0);
  EXPECT_EQ(s.Capacity(), 0x2000);

  // Shrink, scribble over the old bytes through Memory, then grow again:
  // the regrown tail must be zero, not what was there before.
  s.SetSize(1);
  EXPECT_EQ(s.Position(), 1);  // a position past the new end moves to it
  std::memset(static_cast<char*>(s.Memory()) + 1, 'x', 9);
  s.SetSize(4);
  EXPECT_EQ(std::memcmp(s.Memory(), "a\0\0\0", 4), 0);

  // A write beyond the end leaves zeros in the gap.
  std::memset(static_cast<char*>(s.Memory()) + 4, 'y', 100);
  s.Seek(Int64{20}, soBeginning);
  s.WriteBuffer("z", 1);
  EXPECT_EQ(s.GetSize(), 21);
  const char* m = static_cast<const char*>(s.Memory());
  EXPECT_EQ(std::string(m, 21), std::string("a") + std::string(19, '\0') + "z");

  // Across several 8 KB steps the contents survive reallocation.
  std::string big(50000, 'q');
  s.SetPosition(0);
  s.WriteBuffer(big.data(), static_cast<Integer>(big.size()));
  EXPECT_EQ(s.Capacity(), 57344);
  EXPECT_EQ(std::string(static_cast<const char*>(s.Memory()), big.size()), big);

  s.Clear();
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.Capacity(), 0);
  EXPECT_EQ(s.Memory(), nullptr);
}

TEST(TMemoryStream, SeekAndReadBounds) {
  TMemoryStream s;
  s.WriteBuffer("0123456789", 10);
  EXPECT_EQ(s.Seek(Int64{-3}, soEnd), 7);
  char buf[8] = {};
  EXPECT_EQ(s.Read(buf, 8), 3);
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_EQ(s.Read(buf, 8), 0);
  // Seeks are not clamped, but nothing moves at a negative position.
  EXPECT_EQ(s.Seek(Int64{-20}, soCurrent), -10);
  EXPECT_EQ(s.Read(buf, 4), 0);
  EXPECT_EQ(s.Write("x", 1), 0);
  EXPECT_EQ(s.GetSize(), 10);
  // The 32-bit seek takes the platform's origins 0, 1, 2.
  EXPECT_EQ(s.Seek(Integer{2}, soFromBeginning), 2);
  EXPECT_EQ(s.Seek(Integer{3}, soFromCurrent), 5);
  EXPECT_EQ(s.Seek(Integer{0}, soFromEnd), 10);
}

TEST(TMemoryStream, ReadBufferPastEndRaises) {
  TMemoryStream s;
  s.WriteBuffer("abc", 3);
  s.SetPosition(1);
  char buf[4];
  EXPECT_THROW(s.ReadBuffer(buf, 4), EReadError);
  EXPECT_THROW(s.SetSize(-1), EStreamError);
}

TEST(TMemoryStream, LoadAndSaveBetweenStreams) {
  TMemoryStream a;
  a.WriteBuffer("hello world", 11);
  a.SetPosition(5);
  TMemoryStream b;
  b.WriteBuffer("old contents that are longer", 28);
  b.LoadFromStream(a);  // from the start of a, whatever its position
  EXPECT_EQ(b.GetSize(), 11);
  EXPECT_EQ(std::string(static_cast<const char*>(b.Memory()), 11), "hello world");
  TMemoryStream c;
  b.SaveToStream(c);
  EXPECT_EQ(c.GetSize(), 11);
  EXPECT_EQ(c.Position(), 11);
}

}  // namespace
