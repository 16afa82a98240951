#pragma once
// The few file operations the engine streams need, as one small seam.
// Stand-in until the OS layer's Windows file API is available to this
// folder: POSIX calls with the behaviour the streams rely on (a created
// temporary file that is deleted on close disappears from its folder at
// once, as it does under the OS layer when no handle shares deletion).

#include <string>

#include "platform/rtl/types.h"

namespace engine_foundation {

// Creates (or empties) FileName for reading and writing;
// INVALID_HANDLE_VALUE on failure.
THandle CreateEngineFile(const AnsiString& FileName, bool DeleteOnClose);
// Opens an existing file with a platform open mode (access in bits 0-1,
// share in bits 4-6); INVALID_HANDLE_VALUE on failure.
THandle OpenEngineFile(const AnsiString& FileName, Word Mode);
void CloseEngineFile(THandle Handle);
// -1 on failure, else the bytes moved (short only at the end of the file).
Integer ReadEngineFile(THandle Handle, void* Buffer, Integer Count);
Integer WriteEngineFile(THandle Handle, const void* Buffer, Integer Count);
// The new position, or -1 on failure.
Int64 SeekEngineFile(THandle Handle, Int64 Offset, int Origin);
Int64 EngineFileSize(THandle Handle);
// Cuts or extends (with zeros) the file at its position; false on failure,
// with errno set.
bool SetEngineFileEnd(THandle Handle);
bool DeleteEngineFile(const AnsiString& FileName);
// The temporary folder with a trailing delimiter.
AnsiString EngineTempPath();
// Creates a new empty file with a unique name "<Path><Prefix>XXXXXX.tmp"
// and returns its name; "" on failure.
AnsiString CreateUniqueEngineFile(const AnsiString& Path, const AnsiString& Prefix);

}  // namespace engine_foundation
