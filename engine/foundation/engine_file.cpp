/*
 * Passes each engine file operation to one Windows file call and turns its outcome into a plain
 * result: a handle, a count, a position, a flag or a name. Failure is shown by the returned value,
 * not by an exception, and the system's error number should be fetched before another call
 * replaces it. The caller owns each handle it gets and ends it with CloseEngineFile.
 */
#include "engine/foundation/engine_file.h"

#include <vector>

#include "platform/os/file_api.h"
#include "platform/os/temp_files.h"

namespace engine_foundation {

// Share mode 0 keeps others from opening the file while the handle is open. CREATE_ALWAYS discards
// the content of an existing file.
THandle CreateEngineFile(const AnsiString& FileName, bool DeleteOnClose) {
  const DWORD attributes =
      DeleteOnClose ? FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE : FILE_ATTRIBUTE_NORMAL;
  return CreateFileA(FileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes,
                     0);
}

THandle OpenEngineFile(const AnsiString& FileName, Word Mode) {
  // The platform's open modes: access in bits 0-1, share in bits 4-6
  // (compatible, exclusive, deny write, deny read, deny none).
  static constexpr DWORD kAccess[3] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
  static constexpr DWORD kShare[5] = {0, 0, FILE_SHARE_READ, FILE_SHARE_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE};
  const unsigned access = Mode & 3;
  // The mask takes in bit 7 as well, so a mode with that bit set gives 8 or more and is refused
  // below. Mode 0x42 gives access 2 (read and write) and share 4 (deny none).
  const unsigned share = (Mode & 0xF0) >> 4;
  // Both values index the tables above, so anything past their ends must stop here.
  if (access > 2 || share > 4) {
    SetLastError(87);  // ERROR_INVALID_PARAMETER
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileA(FileName.c_str(), kAccess[access], kShare[share], nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, 0);
}

void CloseEngineFile(THandle Handle) { CloseHandle(Handle); }

Integer ReadEngineFile(THandle Handle, void* Buffer, Integer Count) {
  // Cast to DWORD, a negative count would become a huge one: -1 would ask for 4294967295 bytes.
  if (Count < 0) return -1;
  DWORD done = 0;
  if (!ReadFile(Handle, Buffer, static_cast<DWORD>(Count), &done, nullptr)) return -1;
  return static_cast<Integer>(done);
}

Integer WriteEngineFile(THandle Handle, const void* Buffer, Integer Count) {
  if (Count < 0) return -1;
  DWORD done = 0;
  if (!WriteFile(Handle, Buffer, static_cast<DWORD>(Count), &done, nullptr)) return -1;
  return static_cast<Integer>(done);
}

Int64 SeekEngineFile(THandle Handle, Int64 Offset, int Origin) {
  // Origins 0, 1 and 2 (start, current position, end) are the Windows move methods themselves, so
  // the value is passed on unchanged.
  if (Origin < 0 || Origin > 2) return -1;
  LARGE_INTEGER distance, result;
  distance.QuadPart = Offset;
  if (!SetFilePointerEx(Handle, distance, &result, static_cast<DWORD>(Origin))) return -1;
  return result.QuadPart;
}

Int64 EngineFileSize(THandle Handle) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(Handle, &size)) return -1;
  return size.QuadPart;
}

bool SetEngineFileEnd(THandle Handle) { return SetEndOfFile(Handle) != 0; }

Cardinal LastEngineFileError() { return GetLastError(); }

std::string EngineFileErrorMessage(Cardinal Code) { return SysErrorMessage(Code); }

bool DeleteEngineFile(const AnsiString& FileName) { return DeleteFileA(FileName.c_str()) != 0; }

AnsiString EngineTempPath() {
  char path[MAX_PATH + 1] = {};
  DWORD n = GetTempPathA(sizeof path, path);
  // 0 means failure. When the buffer is too small the call returns the size it needs, which the
  // upper limit also catches.
  if (n == 0 || n > 255) return "";
  return AnsiString(path, n);
}

AnsiString CreateUniqueEngineFile(const AnsiString& Path, const AnsiString& Prefix) {
  char name[MAX_PATH + 1] = {};
  // The number 0 makes Windows choose a unique name and create the file, so it already exists on
  // return and is the caller's to delete.
  if (GetTempFileNameA(Path.c_str(), Prefix.c_str(), 0, name) == 0) return "";
  return AnsiString(name);
}

}  // namespace engine_foundation
