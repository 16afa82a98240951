#pragma once
// The Windows file API over POSIX descriptors, with the Windows behaviour
// callers rely on:
//  - handles are file descriptors (THandle), so the runtime's handle stream
//    works over them; close them with CloseHandle;
//  - share modes are enforced between handles of this and other processes;
//  - a name that does not exist as written resolves ignoring case within its
//    folder; "\" and "/" both separate folders; names are in Windows-1250;
//  - the read-only attribute is the absence of write permission bits, and
//    it is honoured as Windows honours it (even when running as root);
//  - every failure sets GetLastError to a Windows error number.

#include <cstdint>

#include "platform/os/windows_error.h"
#include "platform/os/windows_types.h"

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD GENERIC_EXECUTE = 0x20000000u;
constexpr DWORD GENERIC_ALL = 0x10000000u;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;
constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000u;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

// Security attributes are not supported; pass nullptr.
struct SECURITY_ATTRIBUTES;
// Given to ReadFile/WriteFile, Offset and OffsetHigh say where the transfer
// happens; nothing is asynchronous.
struct OVERLAPPED {
  uintptr_t Internal = 0;
  uintptr_t InternalHigh = 0;
  DWORD Offset = 0;
  DWORD OffsetHigh = 0;
  THandle hEvent = 0;
};

// Opens or creates a file. Access is GENERIC_READ and/or GENERIC_WRITE (or 0
// to query only). The descriptor underneath is opened read-write whenever
// permissions allow, so that byte locks work through read-only handles; the
// access checks of ReadFile/WriteFile follow the access asked for.
// FILE_FLAG_DELETE_ON_CLOSE: the file disappears when its last handle closes
// (at once, when the handle does not share deletion: no one could open it by
// name then anyway; a handle of another process sharing deletion does not
// inherit the duty). FILE_FLAG_RANDOM_ACCESS / SEQUENTIAL_SCAN advise the
// kernel; FILE_FLAG_WRITE_THROUGH writes synchronously. CREATE_ALWAYS and
// OPEN_ALWAYS on an existing file set the last error to 183 on success.
// A running program's file refuses write access with 32, as on Windows.
THandle CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                    SECURITY_ATTRIBUTES* lpSecurityAttributes, DWORD dwCreationDisposition,
                    DWORD dwFlagsAndAttributes, THandle hTemplateFile);
BOOL CloseHandle(THandle hObject);

// Reads or writes at the file pointer and moves it, looping over partial
// transfers. A read at the end of the file succeeds with 0 bytes. With an
// OVERLAPPED the transfer happens at its offset in one call, and the file
// pointer stays where it was (Windows would move it past the transfer).
BOOL ReadFile(THandle hFile, void* lpBuffer, DWORD nNumberOfBytesToRead,
              DWORD* lpNumberOfBytesRead, OVERLAPPED* lpOverlapped);
BOOL WriteFile(THandle hFile, const void* lpBuffer, DWORD nNumberOfBytesToWrite,
               DWORD* lpNumberOfBytesWritten, OVERLAPPED* lpOverlapped);

// 64-bit positioning: the distance is lDistanceToMove plus, when given,
// *lpDistanceToMoveHigh as the upper half (else the 32-bit value sign-
// extended). Returns the low half of the new position and stores the high
// half; on failure INVALID_SET_FILE_POINTER with the last error set (and 0
// as last error on success, so that a low half of 0xFFFFFFFF is told apart).
DWORD SetFilePointer(THandle hFile, LONG lDistanceToMove, LONG* lpDistanceToMoveHigh,
                     DWORD dwMoveMethod);
BOOL SetFilePointerEx(THandle hFile, LARGE_INTEGER liDistanceToMove, LARGE_INTEGER* lpNewFilePointer,
                      DWORD dwMoveMethod);
DWORD GetFileSize(THandle hFile, DWORD* lpFileSizeHigh);
BOOL GetFileSizeEx(THandle hFile, LARGE_INTEGER* lpFileSize);
// Cuts or extends (with zeros) the file at the file pointer.
BOOL SetEndOfFile(THandle hFile);
BOOL FlushFileBuffers(THandle hFile);
// Makes the entries of the folder that holds lpFileName durable, so that a
// file created or deleted there stays so across a power cut (Windows file
// systems journal that themselves; here the folder is synced).
BOOL FlushFolderOf(LPCSTR lpFileName);
// Whether a handle other than hFile, of this process or another, has its
// file open with read access: the handle that a sharing mode refusing
// others' reading would be refused for. False where the file system keeps
// no sharing modes, and for a handle that did not come from CreateFileA.
bool FileReadElsewhere(THandle hFile);
// The identity of the file a handle has open (the device and the file's
// number on it), which another file of the same name does not share.
BOOL GetFileIdentity(THandle hFile, uint64_t* lpDevice, uint64_t* lpFileNumber);

BOOL GetFileTime(THandle hFile, FILETIME* lpCreationTime, FILETIME* lpLastAccessTime,
                 FILETIME* lpLastWriteTime);
// The creation time cannot be set on this system; it is accepted and left.
BOOL SetFileTime(THandle hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                 const FILETIME* lpLastWriteTime);

// Deleting a read-only file fails with 5, a file some handle keeps from
// deletion with 32.
BOOL DeleteFileA(LPCSTR lpFileName);
// Fails with 183 when the new name exists (a change of case alone of the
// same file is a rename); moves across file systems by copying.
BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);
BOOL CreateDirectoryA(LPCSTR lpPathName, SECURITY_ATTRIBUTES* lpSecurityAttributes);
BOOL RemoveDirectoryA(LPCSTR lpPathName);

// Read-only maps to the write permission bits; hidden, system, archive,
// temporary and normal are accepted and not stored. Files answer NORMAL (or
// READONLY), folders DIRECTORY.
BOOL SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes);
DWORD GetFileAttributesA(LPCSTR lpFileName);

// The program's own file (module 0 or the main instance), in 1250 with "/".
// A short buffer gets the name cut to nSize - 1 characters and terminated,
// the result is nSize and the last error 122.
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes = 0;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh = 0;
  DWORD nFileSizeLow = 0;
  DWORD dwReserved0 = 0;
  DWORD dwReserved1 = 0;
  char cFileName[MAX_PATH] = {};
  char cAlternateFileName[14] = {};
};

// Searches a folder: the last part of the pattern may hold "*" and "?"
// (matched ignoring case; "*.*" matches every name). Entries come in
// case-insensitive name order. A pattern without wildcards finds the file
// under the name the file system holds. No match: INVALID_HANDLE_VALUE with
// error 2 (3 when the folder is missing). The search handle is not a file
// descriptor; close it with FindClose.
THandle FindFirstFileA(LPCSTR lpFileName, WIN32_FIND_DATAA* lpFindFileData);
BOOL FindNextFileA(THandle hFindFile, WIN32_FIND_DATAA* lpFindFileData);
BOOL FindClose(THandle hFindFile);
