/*
 * Presents the part of a stream from StartPosition on as a BLOB that is read, written and resized
 * in uncompressed positions. Without compression the calls go on to the underlying stream with the
 * start added. With compression the data is a chain of blocks, each a 20-byte header followed by
 * its compressed bytes, and every block but the last holds exactly BlockSize uncompressed bytes,
 * so a division finds the block of a position. The constructor loads the headers, Read
 * decompresses block by block, Write only appends, and SetSize pads with zeros or cuts the chain.
 */
#include "engine/foundation/compression/compressed_blob_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/compression/compression.h"
#include "engine/foundation/compression/crc32.h"
#include "engine/foundation/memory_manager.h"

using engine_foundation::LoadLE;
using engine_foundation::StoreLE;

namespace {

constexpr const char* PositionText = "Cannot set stream position to %d. Position = %d, Size = %d";
constexpr const char* TooSmallText = "Stream size = %d too small. Should be at least = %d";
constexpr const char* WriteText =
    "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d";
constexpr Int64 HeaderSize = CompressedBlockHeaderSize;

// A block of the C heap (compression output), freed on every way out.
struct HeapBlock {
  void* P = nullptr;
  ~HeapBlock() { std::free(P); }
};

// A block of the engine memory manager, freed on every way out.
struct EngineBlock {
  void* P = nullptr;
  explicit EngineBlock(Integer Size) : P(MemoryManager.GetMem(Size)) {}
  ~EngineBlock() { MemoryManager.FreeMem(P); }
  EngineBlock(const EngineBlock&) = delete;
  EngineBlock& operator=(const EngineBlock&) = delete;
};

}  // namespace

void TABSBLOBDescriptor::Store(Byte* Dest) const {
  // The fields take bytes 0 to 29; clearing the block first gives a fixed value to bytes that no
  // field covers.
  std::memset(Dest, 0, BLOBDescriptorSize);
  StoreLE<Integer>(Dest, BlockSize);
  StoreLE<Int64>(Dest + 4, NumBlocks);
  StoreLE<Int64>(Dest + 12, UncompressedSize);
  StoreLE<Int64>(Dest + 20, StartPosition);
  Dest[28] = CompressionAlgorithm;
  Dest[29] = CompressionMode;
}

// Takes the values as they are. The constructor and LoadHeaders deal with a negative size, a
// negative block count or a block size of 0 or less.
TABSBLOBDescriptor TABSBLOBDescriptor::Load(const Byte* Source) {
  TABSBLOBDescriptor d;
  d.BlockSize = LoadLE<Integer>(Source);
  d.NumBlocks = LoadLE<Int64>(Source + 4);
  d.UncompressedSize = LoadLE<Int64>(Source + 12);
  d.StartPosition = LoadLE<Int64>(Source + 20);
  d.CompressionAlgorithm = Source[28];
  d.CompressionMode = Source[29];
  return d;
}

// Three 4-byte fields and one 8-byte field fill the 20 bytes exactly, so Distance starts at the
// unaligned offset 12.
TABSCompressedBlockHeaderBytes TABSCompressedBlockHeader::ToBytes() const {
  TABSCompressedBlockHeaderBytes b{};
  StoreLE<Cardinal>(b.data(), CompressedSize);
  StoreLE<Cardinal>(b.data() + 4, UncompressedSize);
  StoreLE<Cardinal>(b.data() + 8, CRC32);
  StoreLE<Int64>(b.data() + 12, Distance);
  return b;
}

TABSCompressedBlockHeader TABSCompressedBlockHeader::FromBytes(const TABSCompressedBlockHeaderBytes& b) {
  return {LoadLE<Cardinal>(b.data()), LoadLE<Cardinal>(b.data() + 4), LoadLE<Cardinal>(b.data() + 8),
          LoadLE<Int64>(b.data() + 12)};
}

Integer DefaultBLOBBlockSizeForMode(Byte Mode) {
  if (Mode == 0) return 102400;
  if (Mode <= 3) return 524288;
  if (Mode <= 6) return 1048576;
  return 1572864;
}

TABSCompressedBLOBStream::TABSCompressedBLOBStream(TStream& Stream, const TABSBLOBDescriptor& Descriptor,
                                                   bool NewBLOB, Byte Tolerant)
    : FStream(Stream), FTolerant(Tolerant), FDescriptor(Descriptor) {
  FCompressionAlgorithm = Descriptor.CompressionAlgorithm;
  FCompressionMode = Descriptor.CompressionMode;
  if (FStream.Seek(Descriptor.StartPosition, soBeginning) != Descriptor.StartPosition)
    RaisePosition(10103, Descriptor.StartPosition);
  BlockSize = Descriptor.BlockSize;
  FStartPosition = Descriptor.StartPosition;
  if (!IsCompressed()) {
    if (FStream.Seek(FStartPosition, soBeginning) != FStartPosition) RaisePosition(10079, FStartPosition);
    if (NewBLOB) {
      FUncompressedSize = FCompressedSize = 0;
    } else {
      // An existing uncompressed BLOB gets its length from the descriptor, with a negative one
      // taken as 0. With start 100 and length 50 the stream must hold at least 150 bytes, unless
      // the caller asked for tolerance.
      FUncompressedSize = FCompressedSize = std::max<Int64>(0, Descriptor.UncompressedSize);
      if (!FTolerant && FStream.GetSize() < FStartPosition + FUncompressedSize)
        throw EABSException(10081, TooSmallText, {FStream.GetSize(), FStartPosition + FUncompressedSize});
    }
    FDescriptor.UncompressedSize = FUncompressedSize;
    return;
  }
  // A block size of 0 (a new descriptor) or one that no writer makes takes
  // the default by mode.
  if (FDescriptor.BlockSize <= 0) FDescriptor.BlockSize = DefaultBLOBBlockSizeForMode(FCompressionMode);
  // With no blocks to look for, LoadHeaders reads nothing, so a new BLOB starts empty whatever
  // count its descriptor carries.
  if (NewBLOB) FDescriptor.NumBlocks = 0;
  // Set again because the default may have replaced the descriptor's value, and before
  // LoadHeaders, which checks each header against it.
  BlockSize = FDescriptor.BlockSize;
  FUncompressedSize = FCompressedSize = 0;
  LoadHeaders();
  FCurrentBlock = 0;
  FPosition = 0;
}

void TABSCompressedBLOBStream::RaisePosition(Integer Code, Int64 Target) {
  throw EABSException(Code, PositionText, {Target, FStream.GetPosition(), FStream.GetSize()});
}

// Follows the chain from header to header and adds up the sizes. The first header that fails a
// check ends the walk: in tolerant mode the blocks before it are kept, otherwise an exception is
// thrown.
void TABSCompressedBLOBStream::LoadHeaders() {
  if (FStream.Seek(FStartPosition, soBeginning) != FStartPosition) RaisePosition(10080, FStartPosition);
  const Int64 streamSize = FStream.GetSize();
  const Int64 wanted = std::max<Int64>(0, FDescriptor.NumBlocks);
  Int64 position = FStartPosition;
  for (Int64 i = 0; i < wanted; ++i) {
    if (streamSize - position < HeaderSize) {
      if (FTolerant) break;
      throw EABSException(10082, TooSmallText, {streamSize, position + HeaderSize});
    }
    TABSCompressedBlockHeaderBytes bytes;
    ReadBufferChecked(bytes.data(), CompressedBlockHeaderSize, FStream, 10082);
    TABSCompressedBlockHeader h = TABSCompressedBlockHeader::FromBytes(bytes);
    // The block's data must lie within the stream and the next header
    // after it; only the last block may hold less than the block size.
    const Int64 dataEnd = position + HeaderSize + static_cast<Int64>(h.CompressedSize);
    const bool last = i == wanted - 1;
    // A partial block in the middle would shift all data after it, because Read finds block 2 for
    // position 250 at block size 100 by division alone.
    const bool sizeOk = h.UncompressedSize >= 1 && h.UncompressedSize <= static_cast<Cardinal>(BlockSize) &&
                        (last || h.UncompressedSize == static_cast<Cardinal>(BlockSize));
    // Distance runs from the start of this header to the start of the next, so 300 compressed
    // bytes need at least 320. A smaller value would place the next header inside this block, or
    // keep the walk from moving forward.
    if (dataEnd > streamSize || h.Distance < HeaderSize + static_cast<Int64>(h.CompressedSize)) {
      if (FTolerant) break;
      throw EABSException(10082, TooSmallText, {streamSize, dataEnd});
    }
    if (!sizeOk) {
      if (FTolerant) break;
      throw EABSException(10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
                          {BlockSize, static_cast<Int64>(h.UncompressedSize)});
    }
    FUncompressedSize += h.UncompressedSize;
    FCompressedSize += h.CompressedSize;
    // Appended only after the checks, so a tolerant stop leaves no bad header in the list.
    FHeaders.Append(bytes, position);
    position += h.Distance;
    if (i + 1 < wanted && FStream.Seek(position, soBeginning) != position) {
      if (FTolerant) break;
      RaisePosition(10083, position);
    }
  }
  // The descriptor now describes the blocks that were loaded, which may be fewer than it asked
  // for.
  FDescriptor.NumBlocks = FHeaders.GetCount();
  FDescriptor.UncompressedSize = FUncompressedSize;
  UpdateCompressionRate();
}

TABSCompressedBlockHeader TABSCompressedBLOBStream::GetBlockHeader(Int64 i) const {
  // The cast is needed because Header has no const form; the bytes are only read, and the caller
  // gets a decoded copy.
  return TABSCompressedBlockHeader::FromBytes(const_cast<TABSCompressedStreamBlockHeadersArray&>(FHeaders).Header(i));
}

// Fetches one block, decompresses it and compares its length and checksum with the header before
// any byte is handed out.
std::vector<Byte> TABSCompressedBLOBStream::ReadBlock(Int64 Index) {
  const TABSCompressedBlockHeader h = GetBlockHeader(Index);
  const Int64 dataPosition = FHeaders.Position(Index) + HeaderSize;
  // A compressed size above 2147483647 becomes negative here and is caught by the c < 0 test
  // below.
  const Integer c = static_cast<Integer>(h.CompressedSize);
  // The header was checked on loading; the stream may have shrunk since.
  if (dataPosition + c > FStream.GetSize() || c < 0)
    engine_foundation::RaiseReadError(10086, dataPosition, FStream.GetSize(), c, 0);
  // Asks for at least one byte, so that a block with no compressed data does not lead to a request
  // for 0 bytes.
  EngineBlock compressed(c > 0 ? c : 1);
  if (FStream.Seek(dataPosition, soBeginning) != dataPosition)
    engine_foundation::RaiseReadError(10086, dataPosition, FStream.GetSize(), c, 0);
  ReadBufferChecked(compressed.P, c, FStream, 10086);
  void* out = nullptr;
  Integer outSize = static_cast<Integer>(h.UncompressedSize);
  if (!DecompressBuffer(FCompressionAlgorithm, compressed.P, c, out, outSize))
    throw EABSException(10087, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d",
                        {FCompressionAlgorithm, c, outSize});
  HeapBlock output{out};
  if (outSize != static_cast<Integer>(h.UncompressedSize))
    throw EABSException(10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
                        {outSize, static_cast<Int64>(h.UncompressedSize)});
  // The checksum covers the uncompressed bytes, as in CompressBlock, so it also notices a
  // decompression that gave the right length but the wrong content.
  const Cardinal crc = CalcCRC32(0, out, outSize);
  if (crc != h.CRC32)
    throw EABSException(10089, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d",
                        {static_cast<Int64>(crc), static_cast<Int64>(h.CRC32)});
  const Byte* bytes = static_cast<const Byte*>(out);
  return std::vector<Byte>(bytes, bytes + outSize);
}

// Fills the header for Count bytes and returns the compressed data in a C heap block that the
// caller must free; both callers put it in a HeapBlock. The distance leaves no gap, so the next
// block follows directly.
void* TABSCompressedBLOBStream::CompressBlock(const Byte* Buffer, Integer Count, TABSCompressedBlockHeader& Header) {
  Header.UncompressedSize = static_cast<Cardinal>(Count);
  Header.CRC32 = CalcCRC32(0, Buffer, Count);
  void* out = nullptr;
  Integer outSize = 0;
  if (!CompressBuffer(FCompressionAlgorithm, FCompressionMode, Buffer, Count, out, outSize)) {
    std::free(out);
    throw EABSException(10085, "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
                        {FCompressionAlgorithm, FCompressionMode, Count, outSize});
  }
  Header.CompressedSize = static_cast<Cardinal>(outSize);
  Header.Distance = HeaderSize + outSize;
  return out;
}

// Compresses before it seeks, so a failed compression leaves the stream untouched. The block needs
// an entry in FHeaders that holds its position, and it must be the last one: a new compressed
// length could otherwise run over the block behind it.
void TABSCompressedBLOBStream::WriteBlock(Int64 Index, const Byte* Buffer, Integer Count) {
  TABSCompressedBlockHeader h;
  HeapBlock data{CompressBlock(Buffer, Count, h)};
  const Int64 position = FHeaders.Position(Index);
  if (FStream.Seek(position, soBeginning) != position) RaisePosition(10099, position);
  TABSCompressedBlockHeaderBytes bytes = h.ToBytes();
  if (FStream.Write(bytes.data(), CompressedBlockHeaderSize) != CompressedBlockHeaderSize)
    throw EABSException(10100, WriteText, {position, FStream.GetSize(), BlockSize, Int64{0}});
  const Integer c = static_cast<Integer>(h.CompressedSize);
  if (FStream.Write(data.P, c) != c)
    throw EABSException(10101, WriteText, {position + HeaderSize, FStream.GetSize(), BlockSize, Int64{0}});
  // The list takes the new header only after both writes succeeded.
  FHeaders.Header(Index) = bytes;
}

Integer TABSCompressedBLOBStream::Read(void* Buffer, Integer Count) {
  if (!IsCompressed()) {
    if (Count <= 0 || FPosition < 0 || FPosition >= FUncompressedSize) return 0;
    const Integer n = static_cast<Integer>(std::min<Int64>(Count, FUncompressedSize - FPosition));
    if (FStream.Seek(FStartPosition + FPosition, soBeginning) != FStartPosition + FPosition) return 0;
    const Integer got = FStream.Read(Buffer, n);
    FPosition = FStream.GetPosition() - FStartPosition;
    return got;
  }
  if (Count <= 0 || FPosition < 0 || FPosition >= FUncompressedSize) return 0;
  Byte* out = static_cast<Byte*>(Buffer);
  Integer done = 0;
  // At block size 100, position 250 lies in block 2 at offset 50. A read of 120 bytes then takes
  // 50 from block 2 and 70 from block 3.
  FCurrentBlock = FPosition / BlockSize;
  while (FPosition < FUncompressedSize && done < Count) {
    // No decompressed data is kept between calls, so each Read decompresses again the blocks it
    // touches.
    const std::vector<Byte> block = ReadBlock(FCurrentBlock);
    const Int64 offset = FPosition % BlockSize;
    Int64 n = BlockSize - offset;
    n = std::min<Int64>(n, Count - done);
    n = std::min<Int64>(n, FUncompressedSize - FPosition);
    n = std::min<Int64>(n, static_cast<Int64>(block.size()) - offset);
    // A pass that moves nothing would repeat forever, so it is raised as an error.
    if (n <= 0) throw EABSException(10090, "Cannot read from stream. ReadSize = %d", {n});
    std::memcpy(out + done, block.data() + offset, static_cast<size_t>(n));
    done += static_cast<Integer>(n);
    FPosition += n;
    // If the request is not filled yet, this block has been used up and the next one is read from
    // offset 0.
    if (done < Count) ++FCurrentBlock;
  }
  return done;
}

Integer TABSCompressedBLOBStream::Write(const void* Buffer, Integer Count) {
  if (!IsCompressed()) {
    if (Count <= 0) return 0;
    if (FStream.Seek(FStartPosition + FPosition, soBeginning) != FStartPosition + FPosition)
      RaisePosition(10079, FStartPosition + FPosition);
    const Integer put = FStream.Write(Buffer, Count);
    // The length is everything from the start position to the end of the underlying stream, so an
    // uncompressed BLOB is taken to reach to that end.
    FUncompressedSize = FCompressedSize = FStream.GetSize() - FStartPosition;
    FPosition = FStream.GetPosition() - FStartPosition;
    UpdateDescriptor();
    return put;
  }
  if (Count < 1) return 0;
  // A position past the end, left by Seek, first has the gap filled with zeros: size 100 and
  // position 250 add 150 bytes. Extend calls Write again, but with the position at the end, so the
  // nested call does not come back here.
  if (FPosition > FUncompressedSize) {
    const Int64 target = FPosition;
    Extend(target - FUncompressedSize);
    FPosition = target;
    if (FPosition != target) RaisePosition(10091, target);
    if (FUncompressedSize != target)
      throw EABSException(10092, "Invalid stream size = %d. Should be = %d", {FUncompressedSize, target});
  }
  // Data inside a compressed BLOB cannot be overwritten; the caller sees 0 bytes written.
  if (FPosition < FUncompressedSize) return 0;

  const Byte* in = static_cast<const Byte*>(Buffer);
  Integer left = Count;
  const Int64 count = FHeaders.GetCount();
  FCurrentBlock = count > 0 ? count - 1 : 0;
  const Int64 r = FUncompressedSize % BlockSize;
  if (r > 0 && count > 0) {
    // The last block is partial: fill it up first.
    std::vector<Byte> block = ReadBlock(FCurrentBlock);
    // With block size 100 and size 250, a write of 120 bytes puts 50 into the partial last block,
    // and the other 70 start a new one.
    const Integer k = static_cast<Integer>(std::min<Int64>(left, BlockSize - r));
    block.insert(block.end(), in, in + k);
    WriteBlock(FCurrentBlock, block.data(), static_cast<Integer>(block.size()));
    in += k;
    left -= k;
  }
  if (left > 0) {
    Int64 position = FStartPosition;
    if (FHeaders.GetCount() > 0) {
      const Int64 last = FHeaders.GetCount() - 1;
      // Worked out after the partial block was rewritten, because that changed its distance.
      position = FHeaders.Position(last) + GetBlockHeader(last).Distance;
    }
    if (FStream.Seek(position, soBeginning) != position) RaisePosition(10102, position);
    std::vector<Byte> piece(static_cast<size_t>(BlockSize));
    while (left > 0) {
      const Integer n = std::min<Integer>(left, BlockSize);
      std::memcpy(piece.data(), in, static_cast<size_t>(n));
      // The empty header only reserves the entry, since WriteBlock looks up the position there and
      // fills in the real header. The stream stands right behind the previous block at this point.
      FHeaders.Append({}, FStream.GetPosition());
      FCurrentBlock = FHeaders.GetCount() - 1;
      WriteBlock(FCurrentBlock, piece.data(), n);
      in += n;
      left -= n;
    }
  }
  // Size and position move on only after all blocks are written.
  FUncompressedSize += Count;
  FPosition += Count;
  UpdateDescriptor();
  UpdateCompressionRate();
  return Count;
}

void TABSCompressedBLOBStream::Extend(Int64 Count) {
  if (Count <= 0)
    throw EABSException(10098, "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d",
                        {FUncompressedSize + Count, FUncompressedSize, Count});
  std::vector<Byte> zeros(static_cast<size_t>(BlockSize), 0);
  // Write returns 0 before the end and calls Extend beyond it, so the position has to be exactly
  // at the end. Extend leaves it at the new end, and both callers then set the position they want.
  FPosition = FUncompressedSize;
  while (Count > 0) {
    // An extension by 250 at block size 100 goes out as writes of 100, 100 and 50 bytes; Write
    // itself splits them when the last block is partial.
    const Integer n = static_cast<Integer>(std::min<Int64>(BlockSize, Count));
    const Int64 before = FUncompressedSize;
    const Integer put = Write(zeros.data(), n);
    if (put != n) throw EABSException(10097, WriteText, {before, FStream.GetSize(), BlockSize, put});
    Count -= n;
  }
}

void TABSCompressedBLOBStream::SetSize(Int64 NewSize) {
  if (!IsCompressed()) {
    // Without compression a negative size counts as 0, while the compressed branch raises 10098
    // for it.
    if (NewSize < 0) NewSize = 0;
    FStream.SetSize(FStartPosition + NewSize);
    FUncompressedSize = FCompressedSize = NewSize;
    if (FPosition > NewSize) FPosition = NewSize;
    UpdateDescriptor();
    return;
  }
  if (NewSize == FUncompressedSize) return;
  if (NewSize > FUncompressedSize) {
    const Int64 saved = FPosition;
    Extend(NewSize - FUncompressedSize);
    // Growing does not move the caller's position.
    FPosition = saved;
  } else {
    if (NewSize < 0)
      throw EABSException(10098, "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d",
                          {NewSize, FUncompressedSize, NewSize - FUncompressedSize});
    // Cutting to 250 at block size 100 keeps two full blocks and the first 50 bytes of block 2,
    // which has to be compressed again.
    const Int64 kept = NewSize / BlockSize;
    const Int64 r = NewSize % BlockSize;
    if (r > 0) {
      // The block is read and compressed again before anything is cut, because the cut removes its
      // old bytes. An error up to that point leaves the BLOB as it was.
      std::vector<Byte> block = ReadBlock(kept);
      TABSCompressedBlockHeader h;
      HeapBlock data{CompressBlock(block.data(), static_cast<Integer>(r), h)};
      const Int64 position = FHeaders.Position(kept);
      FHeaders.SetCount(kept + 1);
      // Cutting at the start of this block drops it and all blocks behind it; the shorter version
      // is then written in its place.
      FStream.SetSize(position);
      if (FStream.GetSize() != position)
        throw EABSException(10093, "Invalid stream size = %d. Should be = %d", {FStream.GetSize(), position});
      if (FStream.Seek(position, soBeginning) != position) RaisePosition(10094, position);
      TABSCompressedBlockHeaderBytes bytes = h.ToBytes();
      if (FStream.Write(bytes.data(), CompressedBlockHeaderSize) != CompressedBlockHeaderSize)
        throw EABSException(10095, "Error writing to stream");
      const Integer c = static_cast<Integer>(h.CompressedSize);
      if (FStream.Write(data.P, c) != c) throw EABSException(10096, "Error writing to stream");
      FHeaders.Header(kept) = bytes;
    } else {
      // On a block boundary nothing has to be rewritten, so only the list gets shorter. The stream
      // keeps its length, and a later append starts right behind the last kept block.
      FHeaders.SetCount(kept);
    }
    FUncompressedSize = NewSize;
  }
  if (FPosition > FUncompressedSize) FPosition = FUncompressedSize;
  // At size 200 and block size 100 a position at the end gives block 2, though the last one is 1,
  // hence the limit.
  FCurrentBlock = FHeaders.GetCount() > 0 ? std::min<Int64>(FPosition / BlockSize, FHeaders.GetCount() - 1) : 0;
  UpdateDescriptor();
  UpdateCompressionRate();
}

Int64 TABSCompressedBLOBStream::Seek(Int64 Offset, TSeekOrigin Origin) {
  Int64 target = Offset;
  if (Origin == soCurrent)
    target = FPosition + Offset;
  else if (Origin == soEnd)
    target = FUncompressedSize + Offset;
  if (!IsCompressed()) {
    if (target < 0) target = 0;
    FStream.Seek(FStartPosition + target, soBeginning);
    // The position is taken back from the underlying stream, so it shows where that stream really
    // went.
    FPosition = FStream.GetPosition() - FStartPosition;
    return FPosition;
  }
  if (target <= 0) {
    FPosition = 0;
    FCurrentBlock = 0;
  } else if (FUncompressedSize == 0 || FHeaders.GetCount() == 0) {
    FPosition = target;
    FCurrentBlock = 0;
  } else {
    // The position may lie past the end: Read returns 0 there, and the next Write fills the gap.
    FPosition = target;
    FCurrentBlock = std::min<Int64>(target / BlockSize, FHeaders.GetCount() - 1);
  }
  return FPosition;
}

void TABSCompressedBLOBStream::UpdateCompressionRate() {
  // An empty BLOB has no rate, and the division below would be by 0.
  if (!IsCompressed() || FUncompressedSize == 0) {
    FCompressedSize = FUncompressedSize;
    FCompressionRate = 0;
    return;
  }
  FCompressedSize = 0;
  for (Int64 i = 0; i < FHeaders.GetCount(); ++i) FCompressedSize += GetBlockHeader(i).CompressedSize;
  // The rate is the share saved: 1000 bytes stored in 250 give 75, and in 1100 give -10. The block
  // headers are not counted.
  FCompressionRate = (1.0 - static_cast<double>(FCompressedSize) / static_cast<double>(FUncompressedSize)) * 100.0;
}

// Changes only the descriptor held by this object. Without compression, its block count and block
// size stay as they were given.
void TABSCompressedBLOBStream::UpdateDescriptor() {
  FDescriptor.UncompressedSize = FUncompressedSize;
  if (IsCompressed()) {
    FDescriptor.NumBlocks = FHeaders.GetCount();
    FDescriptor.BlockSize = BlockSize;
  }
}
