#pragma once
// TABSCursorBLOBStream: the stream over one BLOB field of a cursor's record
// that the storage engines' OpenBlobStream hand out. It owns the BLOB's
// compressed stream and the stream beneath that (when the engine made one
// for the BLOB), notes whether anything was written, and passes the stream
// operations through. The session layer's BLOB stream builds on it.
//
// Not thread-safe: used by the one thread of its cursor.

#include <memory>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/abs_stream.h"
#include "engine/foundation/compression/compressed_blob_stream.h"

class TABSCursor;

class TABSCursorBLOBStream : public TABSStream {
 public:
  // Mode 0 write (a new value), 1 read-only, 2 read-write; a stream of mode 1
  // refuses writes (10115, 10116). Underlying may be nil when the
  // compressed stream lies over a stream that somebody else owns; it is
  // destroyed after the compressed stream.
  TABSCursorBLOBStream(std::unique_ptr<TStream> Underlying, std::unique_ptr<TABSCompressedBLOBStream> Compressed,
                       TABSCursor* Cursor, Byte Mode, Integer FieldNo)
      : Cursor(Cursor), Mode(Mode), FieldNo(FieldNo), FUnderlying(std::move(Underlying)),
        FCompressed(std::move(Compressed)) {}
  ~TABSCursorBLOBStream() override { FCompressed.reset(); }

  Integer Read(void* Buffer, Integer Count) override { return FCompressed->Read(Buffer, Count); }
  Integer Write(const void* Buffer, Integer Count) override {
    if (Mode == 1) throw EABSException(10115, "Cannot write to read only stream");
    Changed = 1;
    return FCompressed->Write(Buffer, Count);
  }
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override { return FCompressed->Seek(Offset, Origin); }
  using TStream::Seek;
  Int64 GetSize() override { return FCompressed->GetSize(); }
  void SetSize(Int64 NewSize) override {
    if (Mode == 1) throw EABSException(10116, "Cannot write to read only stream");
    Changed = 1;
    FCompressed->SetSize(NewSize);
  }

  TABSCompressedBLOBStream& GetCompressedStream() const { return *FCompressed; }

  TABSCursor* const Cursor;
  const Byte Mode;
  const Integer FieldNo;
  // 0 while nothing was written through the stream.
  Byte Changed = 0;

 private:
  std::unique_ptr<TStream> FUnderlying;
  std::unique_ptr<TABSCompressedBLOBStream> FCompressed;
};
