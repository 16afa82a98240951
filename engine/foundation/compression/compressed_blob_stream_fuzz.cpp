// Damaged BLOBs: the input is a 32-byte descriptor followed by the stored
// bytes of a BLOB. Opening it (strict and tolerant), reading it whole and in
// pieces, and truncating it must end in an exception at worst, never crash,
// loop or allocate beyond what the stored bytes can justify.

#include <cstdint>
#include <vector>

#include "engine/foundation/abs_memory_stream.h"
#include "engine/foundation/compression/compressed_blob_stream.h"
#include "platform/rtl/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < BLOBDescriptorSize) return 0;
  TABSBLOBDescriptor d = TABSBLOBDescriptor::Load(Data);
  d.StartPosition = d.StartPosition & 0xFF;  // within or just past the bytes
  d.UncompressedSize &= 0xFFFFF;  // a plain BLOB is grown by SetSize; keep that small
  d.CompressionAlgorithm &= 3;
  d.CompressionMode %= 10;
  if (d.BlockSize > 1 << 20) d.BlockSize = 1 << 20;
  for (Byte tolerant = 0; tolerant < 2; ++tolerant) {
    TABSMemoryStream under;
    under.Write(Data + BLOBDescriptorSize, static_cast<Integer>(Size - BLOBDescriptorSize));
    try {
      TABSCompressedBLOBStream s(under, d, false, tolerant);
      std::vector<Byte> buf(4096);
      s.Seek(Int64{0}, soBeginning);
      while (s.Read(buf.data(), static_cast<Integer>(buf.size())) > 0) {
      }
      s.Seek(s.GetSize() / 2, soBeginning);
      s.Read(buf.data(), 100);
      s.SetSize(s.GetSize() / 3);
      s.Seek(Int64{0}, soEnd);
      s.Write("tail", 4);
    } catch (const Exception&) {
    }
  }
  return 0;
}
