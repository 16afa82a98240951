#pragma once
// An engine stream over a file handle.
// Mode fmCreate (0xFFFF) creates the file (emptying an existing one) for
// reading and writing, unshared, and with DeleteOnClose makes it a temporary
// file that disappears when the stream closes it; any other Mode opens an
// existing file with that platform open mode.
// Not thread-safe (see TABSStream).

#include "engine/foundation/abs_stream.h"

constexpr Word ABSCreateFileMode = 0xFFFF;

class TABSFileStream : public TABSStream {
 public:
  // Raises 10104 when the file cannot be created, 10105 when it cannot be
  // opened.
  TABSFileStream(const AnsiString& FileName, Byte DeleteOnClose, Word Mode);
  ~TABSFileStream() override;

  // 0 when the transfer fails.
  Integer Read(void* Buffer, Integer Count) override;
  Integer Write(const void* Buffer, Integer Count) override;
  // The new position, or -1 when the file cannot be positioned there.
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
  using TStream::Seek;
  Int64 GetSize() override;
  // Cuts or extends the file; the position stays, or becomes the new end
  // when it lay beyond it. A failure raises EOSError.
  void SetSize(Int64 NewSize) override;

  const AnsiString& GetFileName() const { return FFileName; }
  THandle GetHandle() const { return FHandle; }
  Word GetMode() const { return FMode; }
  bool GetDeleteOnClose() const { return FDeleteOnClose != 0; }

 private:
  THandle FHandle = INVALID_HANDLE_VALUE;
  AnsiString FFileName;
  Word FMode;
  Byte FDeleteOnClose;
};
