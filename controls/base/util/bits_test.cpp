/*
 * Checks the single-byte helpers, then sets bits across a full 32-byte set and reads them back.
 */
#include "controls/base/util/bits.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Bits, ByteAndBufferBitsFollowTheSetLayout) {
  EXPECT_EQ(SetBitInByte(0, 0), 0x01);
  EXPECT_EQ(SetBitInByte(0x01, 7), 0x81);
  EXPECT_EQ(SetBitInByte(0, 12), 0x10);  // only the low three bits count
  EXPECT_TRUE(TestBitInByte(0x10, 4));
  EXPECT_TRUE(TestBitInByte(0x10, 12));
  EXPECT_FALSE(TestBitInByte(0x10, 3));

  unsigned char buffer[32];
  std::memset(buffer, 0, sizeof buffer);
  // Bit 100 is 12 * 8 + 4, so it shows as 0x10 in byte 12; bit 255 is the top bit of byte 31.
  for (int bit : {0, 9, 100, 255}) SetBitInBuffer(buffer, static_cast<Byte>(bit));
  EXPECT_EQ(buffer[0], 0x01);
  EXPECT_EQ(buffer[1], 0x02);
  EXPECT_EQ(buffer[12], 0x10);
  EXPECT_EQ(buffer[31], 0x80);
  int set = 0;
  // The counter is an int because a Byte would wrap at 255 and never end the loop.
  for (int bit = 0; bit < 256; ++bit) set += TestBitInBuffer(buffer, static_cast<Byte>(bit));
  EXPECT_EQ(set, 4);
  EXPECT_TRUE(TestBitInBuffer(buffer, 100));
}

}  // namespace
