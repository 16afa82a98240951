/*
 * Compresses and decompresses whole buffers through zlib, bzip2 or the PPM coder. CompressBuffer
 * and DecompressBuffer clear the out parameters, refuse bad arguments, then run one codec against
 * a HeapBuffer. The zlib and bzip2 helpers share one pattern: call the library, and when output
 * space runs out let GrowOutput enlarge the block and re-aim the stream, until the library reports
 * the end. The finished block is trimmed and handed over with Release; on a false return or an
 * exception the HeapBuffer frees it and the caller is left with nil and 0.
 */
#include "engine/foundation/compression/compression.h"

#include <bzlib.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "engine/foundation/compression/ppm_compression.h"
#include "platform/rtl/format.h"

const std::string_view CompressionAlgorithmNames[CompressionAlgorithmCount] = {"NONE", "ZLIB", "BZIP",
                                                                               "PPM"};

namespace compression {
namespace {

constexpr size_t kMaxOutput = static_cast<size_t>(std::numeric_limits<Integer>::max());

// A block of the C heap that is freed unless handed over with Release.
class HeapBuffer {
 public:
  // malloc(0) may return null, which would be taken for lack of memory, so an empty buffer still
  // owns one byte.
  explicit HeapBuffer(size_t size) : data_(static_cast<uint8_t*>(std::malloc(size ? size : 1))), size_(size) {
    if (!data_) throw EOutOfMemory("Out of memory");
  }
  ~HeapBuffer() { std::free(data_); }
  HeapBuffer(const HeapBuffer&) = delete;
  HeapBuffer& operator=(const HeapBuffer&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  void Resize(size_t size) {
    void* p = std::realloc(data_, size ? size : 1);
    // A failed realloc leaves the old block in place, and data_ still points at it, so the
    // destructor frees it after the throw.
    if (!p) throw EOutOfMemory("Out of memory");
    data_ = static_cast<uint8_t*>(p);
    size_ = size;
  }
  // Passes ownership to the caller. size() is 0 from here on, so the size must be read first; the
  // destructor then frees a null pointer, which does nothing.
  void* Release() {
    void* p = data_;
    data_ = nullptr;
    size_ = 0;
    return p;
  }

 private:
  uint8_t* data_;
  size_t size_;
};

// Room for the compressed form: InSize + InSize div 10 + 12, rounded up to a
// multiple of 256.
size_t CompressedRoom(Integer InSize) {
  // 1000 bytes give 1000 + 100 + 12 = 1112, rounded up to 1280. This is a first guess, since
  // GrowOutput adds room if it falls short.
  size_t n = static_cast<size_t>(InSize);
  return (n + n / 10 + 12 + 255) & ~size_t(255);
}

// Rounds up to a multiple of 256: 1 gives 256 and 257 gives 512. As InSize is at least 1 here, the
// step is not 0 and each growth makes real room.
size_t DecompressIncrement(Integer InSize) { return (static_cast<size_t>(InSize) + 255) & ~size_t(255); }

// Allocation callbacks: zlib gets zero-filled blocks.
voidpf ZAlloc(voidpf, uInt items, uInt size) { return std::calloc(items, size); }
void ZFree(voidpf, voidpf p) { std::free(p); }
void* BZAlloc(void*, int items, int size) {
  if (items < 0 || size < 0) return nullptr;
  return std::calloc(static_cast<size_t>(items), static_cast<size_t>(size));
}
void BZFree(void*, void* p) { std::free(p); }

class DeflateStream {
 public:
  explicit DeflateStream(int level) {
    std::memset(&s, 0, sizeof s);
    s.zalloc = ZAlloc;
    s.zfree = ZFree;
    if (deflateInit(&s, level) != Z_OK) throw ECompressionError("error");
  }
  ~DeflateStream() { deflateEnd(&s); }
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;
  z_stream s;
};

class InflateStream {
 public:
  InflateStream() {
    std::memset(&s, 0, sizeof s);
    s.zalloc = ZAlloc;
    s.zfree = ZFree;
    // Failure is kept in ok, not thrown, so ZlibDecompress can return false; ok also keeps
    // inflateEnd away from a stream that was not set up.
    ok = inflateInit(&s) == Z_OK;
  }
  ~InflateStream() {
    if (ok) inflateEnd(&s);
  }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
  z_stream s;
  bool ok;
};

class BZStream {
 public:
  BZStream() {
    std::memset(&s, 0, sizeof s);
    s.bzalloc = BZAlloc;
    s.bzfree = BZFree;
  }
  BZStream(const BZStream&) = delete;
  BZStream& operator=(const BZStream&) = delete;
  bz_stream s;
};

size_t BZTotalOut(const bz_stream& s) {
  return static_cast<size_t>((static_cast<uint64_t>(s.total_out_hi32) << 32) | s.total_out_lo32);
}

// Gives the stream `room` bytes behind what was written so far.
template <typename Stream>
void GrowOutput(HeapBuffer& out, Stream& s, size_t written, size_t room) {
  if (written + room > kMaxOutput + 1) throw EOutOfMemory("Out of memory");
  out.Resize(written + room);
  // realloc may have moved the block, so the old next_out could point into freed memory.
  s.next_out = reinterpret_cast<decltype(s.next_out)>(out.data() + written);
  s.avail_out = static_cast<unsigned>(out.size() - written);
}

void ZlibCompress(Byte Mode, const void* InBuf, Integer InSize, HeapBuffer& out) {
  DeflateStream z(Mode);
  z.s.next_in = static_cast<Bytef*>(const_cast<void*>(InBuf));
  z.s.avail_in = static_cast<uInt>(InSize);
  z.s.next_out = out.data();
  z.s.avail_out = static_cast<uInt>(out.size());
  for (;;) {
    int r = deflate(&z.s, Z_FINISH);
    if (r == Z_STREAM_END) break;
    // With Z_FINISH, Z_OK means the output filled up before the end. total_out leaves out the free
    // bytes, so adding avail_out back makes the block grow by exactly 256.
    if (r < 0) throw ECompressionError("error");
    GrowOutput(out, z.s, z.s.total_out, static_cast<size_t>(z.s.avail_out) + 256);
  }
  out.Resize(z.s.total_out);
}

void BZipCompress(Byte Mode, const void* InBuf, Integer InSize, HeapBuffer& out) {
  BZStream b;
  int r = BZ2_bzCompressInit(&b.s, Mode, 0, 0);
  if (r != BZ_OK) throw EBZCompressionError(Format("error %d", {r}));
  // Declared after the init check, so it ends only a stream that was started, and does so on every
  // exit, GrowOutput's exceptions included.
  struct End {
    bz_stream* s;
    ~End() { BZ2_bzCompressEnd(s); }
  } end{&b.s};
  b.s.next_in = static_cast<char*>(const_cast<void*>(InBuf));
  b.s.avail_in = static_cast<unsigned>(InSize);
  b.s.next_out = reinterpret_cast<char*>(out.data());
  b.s.avail_out = static_cast<unsigned>(out.size());
  for (;;) {
    r = BZ2_bzCompress(&b.s, BZ_FINISH);
    if (r == BZ_STREAM_END) break;
    if (r < 0) throw EBZCompressionError(Format("error %d", {r}));
    GrowOutput(out, b.s, BZTotalOut(b.s), static_cast<size_t>(b.s.avail_out) + 256);
  }
  out.Resize(BZTotalOut(b.s));
}

// Inflates a zlib stream. A result other than OK / STREAM_END (a preset
// dictionary included), input used up before the end, or a call that moves
// nothing, all mean damaged data: false, never a loop.
bool ZlibDecompress(const void* InBuf, Integer InSize, Integer Expected, HeapBuffer& out) {
  const size_t inc = DecompressIncrement(InSize);
  // A 3000-byte stream with Expected 20000 starts at 3072 bytes, not 20000; only 1 to 10000 is
  // taken as it stands. A wrong value costs extra growth, not a wrong result.
  out.Resize(Expected >= 1 && Expected <= 10000 ? static_cast<size_t>(Expected) : inc);
  InflateStream z;
  if (!z.ok) return false;
  z.s.next_in = static_cast<Bytef*>(const_cast<void*>(InBuf));
  z.s.avail_in = static_cast<uInt>(InSize);
  z.s.next_out = out.data();
  z.s.avail_out = static_cast<uInt>(out.size());
  for (;;) {
    const uInt inBefore = z.s.avail_in;
    const uLong outBefore = z.s.total_out;
    int r = inflate(&z.s, Z_NO_FLUSH);
    if (r == Z_STREAM_END) break;
    // Z_NEED_DICT is positive, so a test for r < 0 would let it through.
    if (r != Z_OK) return false;
    // Checked before the input: zlib may have consumed all of it and still hold output that needs
    // another call.
    if (z.s.avail_out == 0) {
      if (z.s.total_out >= kMaxOutput) return false;
      GrowOutput(out, z.s, z.s.total_out, inc);
      continue;
    }
    if (z.s.avail_in == 0) return false;  // truncated
    if (z.s.avail_in == inBefore && z.s.total_out == outBefore) return false;
  }
  if (z.s.total_out > kMaxOutput) return false;
  out.Resize(z.s.total_out);
  return true;
}

// Returns false for a stream that ends early or stops making progress;
// raises EBZDecompressionError for data that bzip2 rejects.
bool BZipDecompress(const void* InBuf, Integer InSize, Integer Expected, HeapBuffer& out) {
  const size_t inc = DecompressIncrement(InSize);
  out.Resize(Expected > 0 ? static_cast<size_t>(Expected) : inc);
  BZStream b;
  int r = BZ2_bzDecompressInit(&b.s, 0, 0);
  if (r != BZ_OK) throw EBZDecompressionError(Format("error %d", {r}));
  struct End {
    bz_stream* s;
    ~End() { BZ2_bzDecompressEnd(s); }
  } end{&b.s};
  b.s.next_in = static_cast<char*>(const_cast<void*>(InBuf));
  b.s.avail_in = static_cast<unsigned>(InSize);
  b.s.next_out = reinterpret_cast<char*>(out.data());
  b.s.avail_out = static_cast<unsigned>(out.size());
  for (;;) {
    const unsigned inBefore = b.s.avail_in;
    const size_t outBefore = BZTotalOut(b.s);
    r = BZ2_bzDecompress(&b.s);
    if (r == BZ_STREAM_END) break;
    if (r < 0) throw EBZDecompressionError(Format("error %d", {r}));
    if (b.s.avail_out == 0) {
      if (BZTotalOut(b.s) >= kMaxOutput) return false;
      GrowOutput(out, b.s, BZTotalOut(b.s), inc);
      continue;
    }
    // bzip2 answers BZ_OK when it runs out of input, so a cut stream is caught here and not by the
    // error code.
    if (b.s.avail_in == 0) return false;  // truncated
    if (b.s.avail_in == inBefore && BZTotalOut(b.s) == outBefore) return false;
  }
  if (BZTotalOut(b.s) > kMaxOutput) return false;
  out.Resize(BZTotalOut(b.s));
  return true;
}

}  // namespace
}  // namespace compression

bool CompressBuffer(Byte Alg, Byte Mode, const void* InBuf, Integer InSize, void*& OutBuf,
                    Integer& OutSize) {
  using namespace compression;
  // Cleared before any check, so early returns and exceptions leave nil and 0 behind.
  OutBuf = nullptr;
  OutSize = 0;
  if (Alg == CompressionAlgorithmNone || Alg >= CompressionAlgorithmCount || InSize < 1 || InBuf == nullptr)
    return false;
  if (Alg == CompressionAlgorithmPPM) {
    if (Mode >= sizeof PPMModelOrders) return false;
    HeapBuffer out(PPMOutputRoom(static_cast<Cardinal>(InSize)));
    Cardinal n = PPMCompress(InBuf, static_cast<Cardinal>(InSize), out.data(), PPMModelMegabytes[Mode],
                             PPMModelOrders[Mode]);
    if (n == 0) return false;
    out.Resize(n);
    OutSize = static_cast<Integer>(n);
    OutBuf = out.Release();
    return true;
  }
  HeapBuffer out(CompressedRoom(InSize));
  if (Alg == CompressionAlgorithmZLIB)
    ZlibCompress(Mode, InBuf, InSize, out);
  else
    BZipCompress(Mode, InBuf, InSize, out);
  if (out.size() == 0 || out.size() > kMaxOutput) return false;
  OutSize = static_cast<Integer>(out.size());
  OutBuf = out.Release();
  return true;
}

bool DecompressBuffer(Byte Alg, const void* InBuf, Integer InSize, void*& OutBuf, Integer& OutSize) {
  using namespace compression;
  // OutSize is both the expected size and the result, so it is saved before being cleared.
  const Integer expected = OutSize;
  OutBuf = nullptr;
  OutSize = 0;
  if (Alg == CompressionAlgorithmNone || Alg >= CompressionAlgorithmCount || InSize < 1 || InBuf == nullptr)
    return false;
  if (Alg == CompressionAlgorithmPPM) {
    // PPM decodes into a block of fixed size with no growth, so it cannot start without the
    // expected size.
    if (expected < 1) return false;
    HeapBuffer out(static_cast<size_t>(expected));
    Cardinal n = PPMDecompress(InBuf, static_cast<Cardinal>(InSize), out.data(), static_cast<Cardinal>(expected));
    if (n == 0) return false;
    out.Resize(n);
    OutSize = static_cast<Integer>(n);
    OutBuf = out.Release();
    return true;
  }
  HeapBuffer out(0);
  bool ok = Alg == CompressionAlgorithmZLIB ? ZlibDecompress(InBuf, InSize, expected, out)
                                            : BZipDecompress(InBuf, InSize, expected, out);
  // A valid stream that holds no bytes also ends as false.
  if (!ok || out.size() == 0) return false;
  OutSize = static_cast<Integer>(out.size());
  OutBuf = out.Release();
  return true;
}

// Unknown names and "NONE" both give 0, so the result cannot tell them apart. "zlib" fails on the
// first letter of "NONE", then matches entry 1.
Byte GetCompressionAlgorithmByName(std::string_view Name) {
  for (int i = 0; i < CompressionAlgorithmCount; ++i) {
    const std::string_view n = CompressionAlgorithmNames[i];
    if (n.size() != Name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < n.size() && same; ++k) {
      char c = Name[k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = c == n[k];
    }
    if (same) return static_cast<Byte>(i);
  }
  return 0;
}
