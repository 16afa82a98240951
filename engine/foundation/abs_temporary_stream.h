#pragma once
// An engine stream that keeps its bytes in memory until a write would take
// it past MemoryLimit bytes, and from then on in a temporary file of its own
// ("ABS" prefix, deleted on close). The data never moves back to memory;
// with MemoryOnly it never moves to a file.
// Invariant: exactly one of the inner streams is current: the memory stream
// while InMemory, the file stream after.
// Not thread-safe (see TABSStream).

#include <memory>

#include "engine/foundation/abs_file_stream.h"
#include "engine/foundation/abs_memory_stream.h"

constexpr Integer TemporaryStreamMemoryLimit = 1048576;

class TABSTemporaryStream : public TABSStream {
 public:
  explicit TABSTemporaryStream(bool MemoryOnly, Integer MemoryLimit = TemporaryStreamMemoryLimit);

  Integer Read(void* Buffer, Integer Count) override;
  Integer Write(const void* Buffer, Integer Count) override;
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
  using TStream::Seek;
  Int64 GetSize() override;
  void SetSize(Int64 NewSize) override;

  bool GetInMemory() const { return FInMemory != 0; }
  bool GetMemoryOnly() const { return FMemoryOnly != 0; }
  // The temporary file's name once the data lives in a file, else "".
  const AnsiString& GetFileName() const { return FFileName; }

 private:
  TABSStream& Current();

  std::unique_ptr<TABSMemoryStream> FMemoryStream;
  std::unique_ptr<TABSFileStream> FFileStream;
  AnsiString FFileName;
  Byte FInMemory = 1;
  Byte FMemoryOnly;
  Integer FMemoryLimit = TemporaryStreamMemoryLimit;
};

// A new empty file in the temporary folder with the prefix "ABS"; its name.
AnsiString GetTempFileNameForEngine();
