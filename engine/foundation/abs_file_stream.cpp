/*
 * Maps the engine's stream interface onto an operating system file handle. The constructor either
 * obtains a valid handle or throws, so the other methods use it without checking. The file
 * position lives in the handle itself, which is why resizing has to save and restore it.
 */
#include "engine/foundation/abs_file_stream.h"

#include <string>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/engine_file.h"
#include "platform/rtl/exceptions.h"

using namespace engine_foundation;

TABSFileStream::TABSFileStream(const AnsiString& FileName, Byte DeleteOnClose, Word Mode)
    : FFileName(FileName), FMode(Mode), FDeleteOnClose(DeleteOnClose) {
  if (Mode == ABSCreateFileMode) {
    FHandle = CreateEngineFile(FileName, DeleteOnClose != 0);
    if (FHandle == INVALID_HANDLE_VALUE)
      throw EABSException(10104, "Cannot create file. FileName = %s", {FileName});
  } else {
    FHandle = OpenEngineFile(FileName, Mode);
    if (FHandle == INVALID_HANDLE_VALUE)
      throw EABSException(10105, "Cannot open file. FileName = %s, Mode = %d", {FileName, static_cast<int>(Mode)});
  }
}

TABSFileStream::~TABSFileStream() {
  if (FHandle != INVALID_HANDLE_VALUE) CloseEngineFile(FHandle);
}

Integer TABSFileStream::Read(void* Buffer, Integer Count) {
  Integer n = ReadEngineFile(FHandle, Buffer, Count);
  // A failed transfer looks like one that moved no bytes; no exception is raised here.
  return n < 0 ? 0 : n;
}

Integer TABSFileStream::Write(const void* Buffer, Integer Count) {
  Integer n = WriteEngineFile(FHandle, Buffer, Count);
  return n < 0 ? 0 : n;
}

Int64 TABSFileStream::Seek(Int64 Offset, TSeekOrigin Origin) {
  return SeekEngineFile(FHandle, Offset, static_cast<int>(Origin));
}

Int64 TABSFileStream::GetSize() { return EngineFileSize(FHandle); }

void TABSFileStream::SetSize(Int64 NewSize) {
  const Int64 old = GetPosition();
  // The end is set where the file is positioned, so the seek must come first and land exactly on
  // NewSize.
  if (SeekEngineFile(FHandle, NewSize, 0) != NewSize || !SetEngineFileEnd(FHandle)) {
    // Fetched before seeking back, because that call could replace the last error.
    const Cardinal err = LastEngineFileError();
    SeekEngineFile(FHandle, old, 0);
    throw EOSError("System Error.  Code: " + std::to_string(err) + ".\n" + EngineFileErrorMessage(err), err);
  }
  // From position 150, cutting to 50 leaves 50; from 30, growing to 200 leaves 30.
  SeekEngineFile(FHandle, old > NewSize ? NewSize : old, 0);
}
