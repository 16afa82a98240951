#pragma once
// The few file operations the engine streams need, over the OS layer's
// Windows file API: share modes are honoured, and a file created to be
// deleted on close disappears when its handle is closed.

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
// Cuts or extends (with zeros) the file at its position; false on failure.
bool SetEngineFileEnd(THandle Handle);
// The Windows error number of the last failed call, and its text.
Cardinal LastEngineFileError();
std::string EngineFileErrorMessage(Cardinal Code);
bool DeleteEngineFile(const AnsiString& FileName);
// The temporary folder with a trailing delimiter; "" when it cannot be had
// in 255 characters.
AnsiString EngineTempPath();
// Creates a new empty file with a unique name (Path, the prefix's first three
// characters, four hex digits, ".TMP") and returns its name; "" on failure.
AnsiString CreateUniqueEngineFile(const AnsiString& Path, const AnsiString& Prefix);

}  // namespace engine_foundation
