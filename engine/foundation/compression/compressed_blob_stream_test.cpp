/*
 * Exercises the BLOB stream over in-memory streams, mostly by writing a value, copying out the
 * descriptor and opening the same bytes again. The fixed cases pin the descriptor's bytes, the
 * splitting into blocks, appending, truncation and the error codes for short or damaged data.
 * Damage is done straight to the underlying bytes, after which a new stream is opened: headers are
 * checked at opening, a block's CRC at reading. The last test applies random operations to a
 * stream and a byte vector side by side. A descriptor has to be copied after the last write,
 * because the stream updates its own copy as it goes.
 */
#include "engine/foundation/compression/compressed_blob_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_exception_test_util.h"
#include "engine/foundation/abs_memory_stream.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/compression/crc32.h"

namespace {

using foundation_test::CodeOf;

// NumBlocks and UncompressedSize stay 0, which suits a new BLOB; a test that opens existing plain
// bytes sets the size itself. BlockSize 0 leaves the choice to the default for Mode.
TABSBLOBDescriptor NewDescriptor(Byte Alg, Byte Mode, Integer BlockSize = 0, Int64 Start = 0) {
  TABSBLOBDescriptor d;
  d.CompressionAlgorithm = Alg;
  d.CompressionMode = Mode;
  d.BlockSize = BlockSize;
  d.StartPosition = Start;
  return d;
}

// Only eight letters occur, so each byte carries about 3 bits and the data can shrink. A fixed
// Seed gives the same bytes in every run.
std::vector<Byte> Compressible(size_t n, unsigned Seed) {
  std::mt19937 rng(Seed);
  std::vector<Byte> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<Byte>("abcdefgh"[rng() % 8]);
  return v;
}

TEST(CompressedBLOBStream, DescriptorLayout) {
  TABSBLOBDescriptor d;
  d.BlockSize = 0x01020304;
  d.NumBlocks = 5;
  d.UncompressedSize = 0x1122334455LL;
  d.StartPosition = 7;
  d.CompressionAlgorithm = 2;
  d.CompressionMode = 9;
  Byte b[32];
  d.Store(b);
  // Fields lie unaligned and little-endian: BlockSize at 0, NumBlocks at 4, UncompressedSize at
  // 12, StartPosition at 20, algorithm at 28, mode at 29. The buffer is not initialised, so Store
  // has to write the two closing zeros as well.
  const Byte expected[32] = {4, 3, 2, 1, 5, 0, 0, 0, 0, 0, 0, 0, 0x55, 0x44, 0x33, 0x22, 0x11, 0, 0, 0,
                             7, 0, 0, 0, 0, 0, 0, 0, 2, 9, 0, 0};
  EXPECT_EQ(std::memcmp(b, expected, 32), 0);
  TABSBLOBDescriptor back = TABSBLOBDescriptor::Load(b);
  EXPECT_EQ(back.UncompressedSize, d.UncompressedSize);
  EXPECT_EQ(back.CompressionMode, 9);
}

TEST(CompressedBLOBStream, OneLargeWriteMakesThreeBlocks) {
  TABSMemoryStream under;
  std::vector<Byte> data = Compressible(1200000, 1);
  TABSBLOBDescriptor desc;
  {
    TABSCompressedBLOBStream s(under, NewDescriptor(1, 1), true, 0);
    EXPECT_EQ(s.BlockSize, 524288);
    EXPECT_EQ(s.Write(data.data(), static_cast<Integer>(data.size())), 1200000);
    ASSERT_EQ(s.GetBlockCount(), 3);
    // Two full blocks take 1048576 of the 1200000 bytes, which leaves 151424 for the last.
    const Cardinal sizes[] = {524288, 524288, 151424};
    Int64 expectedPosition = 0;
    for (int i = 0; i < 3; ++i) {
      TABSCompressedBlockHeader h = s.GetBlockHeader(i);
      EXPECT_EQ(h.UncompressedSize, sizes[i]);
      EXPECT_EQ(h.Distance, 20 + static_cast<Int64>(h.CompressedSize));
      EXPECT_EQ(s.GetBlockPosition(i), expectedPosition);
      EXPECT_EQ(h.CRC32, CalcCRC32(0, data.data() + 524288 * i, static_cast<Integer>(sizes[i])));
      expectedPosition += h.Distance;
    }
    EXPECT_EQ(under.GetSize(), expectedPosition);
    EXPECT_GT(s.GetCompressionRate(), 0);
    desc = s.GetDescriptor();
    EXPECT_EQ(desc.NumBlocks, 3);
    EXPECT_EQ(desc.UncompressedSize, 1200000);
  }
  // Reopened from the stored descriptor, the value reads back.
  TABSCompressedBLOBStream s(under, desc, false, 0);
  std::vector<Byte> back(data.size());
  EXPECT_EQ(s.Read(back.data(), static_cast<Integer>(back.size())), 1200000);
  EXPECT_EQ(back, data);
}

TEST(CompressedBLOBStream, WritesOnlyAppendAndGapsAreZero) {
  TABSMemoryStream under;
  TABSCompressedBLOBStream s(under, NewDescriptor(1, 5, 16), true, 0);
  s.Write("abc", 3);
  s.Seek(Int64{1}, soBeginning);
  EXPECT_EQ(s.Write("zz", 2), 0) << "a write inside the value changes nothing";
  EXPECT_EQ(s.GetSize(), 3);
  // The value ends at 3, so writing at 5 first fills bytes 3 and 4 with zeros; the size becomes 5
  // + 10 = 15, still inside one 16-byte block.
  s.Seek(Int64{5}, soBeginning);
  EXPECT_EQ(s.Write("0123456789", 10), 10);
  EXPECT_EQ(s.GetSize(), 15);
  Byte back[15];
  s.Seek(Int64{0}, soBeginning);
  ASSERT_EQ(s.Read(back, 15), 15);
  // The literal is split because "\0" followed directly by "01" would be read as the single octal
  // escape \001.
  EXPECT_EQ(std::memcmp(back, "abc\0\0" "0123456789", 15), 0);
}

TEST(CompressedBLOBStream, TruncatingToWholeBlocksKeepsTheBytesBehind) {
  TABSMemoryStream under;
  TABSCompressedBLOBStream s(under, NewDescriptor(1, 5, 16), true, 0);
  std::vector<Byte> data = Compressible(40, 2);
  s.Write(data.data(), 40);
  const Int64 underSize = under.GetSize();
  // 40 bytes are stored as 16 + 16 + 8. A cut at 32 falls on a block border, so the third block is
  // merely dropped from the chain and its bytes stay in the underlying stream. The descriptor, not
  // the stream's length, then tells where the value ends.
  s.SetSize(32);
  EXPECT_EQ(s.GetBlockCount(), 2);
  EXPECT_EQ(under.GetSize(), underSize);
  EXPECT_EQ(s.GetDescriptor().UncompressedSize, 32);
  // 20 is 16 + 4, so the second block is stored again with 4 bytes, and this time the underlying
  // stream ends right behind it.
  s.SetSize(20);
  EXPECT_EQ(s.GetBlockCount(), 2);
  EXPECT_EQ(s.GetBlockHeader(1).UncompressedSize, 4u);
  EXPECT_EQ(under.GetSize(), s.GetBlockPosition(1) + s.GetBlockHeader(1).Distance);
}

TEST(CompressedBLOBStream, TolerantAndStrictOpenOfAShortChain) {
  TABSMemoryStream under;
  TABSBLOBDescriptor desc;
  {
    TABSCompressedBLOBStream s(under, NewDescriptor(1, 5, 16), true, 0);
    std::vector<Byte> data = Compressible(48, 3);
    s.Write(data.data(), 48);
    desc = s.GetDescriptor();
  }
  // Cut inside the third block's header.
  TABSCompressedBLOBStream probe(under, desc, false, 0);
  // Ten of the header's 20 bytes remain. Strict opening fails, while tolerant opening keeps the
  // two whole blocks and reports 2 * 16 = 32 bytes instead of the descriptor's 48.
  under.SetSize(probe.GetBlockPosition(2) + 10);
  EXPECT_EQ(CodeOf([&] { TABSCompressedBLOBStream strict(under, desc, false, 0); }), 10082);
  TABSCompressedBLOBStream tolerant(under, desc, false, 1);
  EXPECT_EQ(tolerant.GetBlockCount(), 2);
  EXPECT_EQ(tolerant.GetSize(), 32);
}

TEST(CompressedBLOBStream, DamagedBlocksFailAloneAndHugeHeadersAreRefused) {
  TABSMemoryStream under;
  TABSBLOBDescriptor desc;
  std::vector<Byte> data = Compressible(48, 4);
  {
    TABSCompressedBLOBStream s(under, NewDescriptor(1, 5, 16), true, 0);
    s.Write(data.data(), 48);
    desc = s.GetDescriptor();
  }
  Int64 secondCrc;
  {
    TABSCompressedBLOBStream s(under, desc, false, 0);
    // The CRC field is 8 bytes into the block header.
    secondCrc = s.GetBlockPosition(1) + 8;
  }
  Byte* mem = static_cast<Byte*>(under.GetMemory());
  mem[secondCrc] ^= 1;
  // Opening succeeds despite the flipped bit, since the CRC is compared only when the block is
  // read. The failed read leaves the stream usable for the third block.
  TABSCompressedBLOBStream s(under, desc, false, 0);
  Byte buf[16];
  s.Seek(Int64{16}, soBeginning);
  EXPECT_EQ(CodeOf([&] { s.Read(buf, 16); }), 10089);
  s.Seek(Int64{32}, soBeginning);
  ASSERT_EQ(s.Read(buf, 16), 16);
  EXPECT_EQ(std::memcmp(buf, data.data() + 32, 16), 0);
  mem[secondCrc] ^= 1;

  // A compressed size far beyond the stream is refused before allocating.
  engine_foundation::StoreLE<Cardinal>(mem, 0x7FFFFFF0u);
  EXPECT_EQ(CodeOf([&] { TABSCompressedBLOBStream bad(under, desc, false, 0); }), 10082);
  // A compressed size of 0 fits in the stream, so the refusal now comes from the uncompressed
  // size, 1000000 against a block size of 16.
  engine_foundation::StoreLE<Cardinal>(mem, 0);
  engine_foundation::StoreLE<Cardinal>(mem + 4, 1000000);  // U beyond the block size
  EXPECT_EQ(CodeOf([&] { TABSCompressedBLOBStream bad(under, desc, false, 0); }), 10088);
  TABSBLOBDescriptor many = desc;
  // Headers for 2^40 blocks would need about 22 TB at 20 bytes each. Any error code is accepted
  // here.
  many.NumBlocks = 1LL << 40;
  engine_foundation::StoreLE<Cardinal>(mem + 4, 16);
  EXPECT_NE(CodeOf([&] { TABSCompressedBLOBStream bad(under, many, false, 0); }), 0);
}

TEST(CompressedBLOBStream, PlainBLOBChecksTheUnderlyingSize) {
  TABSMemoryStream under;
  under.Write("xxxxHELLO", 9);
  // The value starts behind the four x bytes and 4 + 5 = 9 is exactly the stream's size; a size of
  // 6 would need 10 bytes and fails in strict mode.
  TABSBLOBDescriptor d = NewDescriptor(0, 0, 0, 4);
  d.UncompressedSize = 5;
  TABSCompressedBLOBStream s(under, d, false, 0);
  char buf[6] = {};
  EXPECT_EQ(s.Read(buf, 10), 5);
  EXPECT_STREQ(buf, "HELLO");
  d.UncompressedSize = 6;
  EXPECT_EQ(CodeOf([&] { TABSCompressedBLOBStream strict(under, d, false, 0); }), 10081);
  TABSCompressedBLOBStream tolerant(under, d, false, 1);
}

// Random appends, seeks, reads and truncations against a byte vector.
class CompressedBLOBModel : public ::testing::TestWithParam<int> {};

// The seed depends only on the algorithm, so a failing step comes back when the same build runs
// again. Blocks of 64 bytes make pieces of up to 200 bytes cross block borders.
TEST_P(CompressedBLOBModel, MatchesAByteVector) {
  const Byte alg = static_cast<Byte>(GetParam());
  std::mt19937 rng(1234 + alg);
  TABSMemoryStream under;
  under.Write("prefix", 6);  // the BLOB starts inside the stream
  std::vector<Byte> model;
  TABSBLOBDescriptor desc = NewDescriptor(alg, alg == 2 ? 1 : 5, alg == 0 ? 0 : 64, 6);
  auto s = std::make_unique<TABSCompressedBLOBStream>(under, desc, true, 0);
  for (int step = 0; step < 400; ++step) {
    switch (rng() % 6) {
      case 0:
      case 1: {  // append at the end, or past it
        Int64 gap = rng() % 4 == 0 ? rng() % 100 : 0;
        std::vector<Byte> piece = Compressible(rng() % 200 + 1, static_cast<unsigned>(rng()));
        s->Seek(static_cast<Int64>(model.size()) + gap, soBeginning);
        ASSERT_EQ(s->Write(piece.data(), static_cast<Integer>(piece.size())), static_cast<Integer>(piece.size()));
        model.resize(model.size() + static_cast<size_t>(gap), 0);
        model.insert(model.end(), piece.begin(), piece.end());
        break;
      }
      case 2:
      case 3: {  // read from anywhere
        // Positions reach up to 9 bytes past the end, where Seek must still succeed and Read must
        // return 0. With 100 bytes in the model, reading 300 from 90 gives 10.
        Int64 pos = model.empty() ? 0 : rng() % (model.size() + 10);
        Integer count = static_cast<Integer>(rng() % 300);
        std::vector<Byte> buf(static_cast<size_t>(count) + 1);
        ASSERT_EQ(s->Seek(pos, soBeginning), pos);
        Integer got = s->Read(buf.data(), count);
        Integer expected = pos >= static_cast<Int64>(model.size())
                               ? 0
                               : static_cast<Integer>(std::min<Int64>(count, static_cast<Int64>(model.size()) - pos));
        ASSERT_EQ(got, expected) << "step " << step;
        if (got > 0) {
          ASSERT_EQ(std::memcmp(buf.data(), model.data() + pos, static_cast<size_t>(got)), 0) << "step " << step;
        }
        break;
      }
      case 4: {  // truncate or grow
        // One time in three the value grows by 0 to 79 zero bytes, otherwise it is cut to less
        // than its size. The test for an empty model avoids a modulo by zero.
        size_t newSize = rng() % 3 == 0 ? model.size() + rng() % 80 : (model.empty() ? 0 : rng() % model.size());
        s->SetSize(static_cast<Int64>(newSize));
        model.resize(newSize, 0);
        ASSERT_EQ(s->GetSize(), static_cast<Int64>(model.size()));
        break;
      }
      case 5: {  // reopen from the stored descriptor
        desc = s->GetDescriptor();
        ASSERT_EQ(desc.UncompressedSize, static_cast<Int64>(model.size()));
        // The new stream is built before the assignment destroys the old one, so a write from the
        // old one's destructor would go unnoticed by the new one.
        s = std::make_unique<TABSCompressedBLOBStream>(under, desc, false, 0);
        ASSERT_EQ(s->GetSize(), static_cast<Int64>(model.size()));
        break;
      }
    }
  }
  std::vector<Byte> all(model.size() + 1);
  s->Seek(Int64{0}, soBeginning);
  ASSERT_EQ(s->Read(all.data(), static_cast<Integer>(model.size())), static_cast<Integer>(model.size()));
  if (!model.empty()) {
    EXPECT_EQ(std::memcmp(all.data(), model.data(), model.size()), 0);
  }
}

// Algorithm 0 keeps plain bytes and 1 to 3 use the block chain, yet all must behave like the same
// vector.
INSTANTIATE_TEST_SUITE_P(Algorithms, CompressedBLOBModel, ::testing::Values(0, 1, 2, 3));

}  // namespace
