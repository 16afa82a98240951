#pragma once
// The platform's low-level file routines over POSIX descriptors, and the
// file-name helpers.
//
// File names are AnsiString (Windows-1250), as everywhere in the program;
// they are converted for the operating system at this edge.
//
// Share modes: FileOpen honours the access part of Mode (read, write, both)
// and accepts the share bits without enforcing them. Code that needs
// Windows share-mode semantics (a second opener refused) uses the OS layer's
// CreateFileA (platform/os), which emulates them.
//
// The handle routines are as thread-safe as the descriptors beneath them:
// one handle is used by one thread at a time (its position is shared).

#include <string>
#include <string_view>

#include "platform/rtl/types.h"

// Open modes: one access value ...
constexpr Word fmCreate = 0xFFFF;
constexpr Word fmOpenRead = 0x0000;
constexpr Word fmOpenWrite = 0x0001;
constexpr Word fmOpenReadWrite = 0x0002;
// ... or'ed with one share value.
constexpr Word fmShareCompat = 0x0000;
constexpr Word fmShareExclusive = 0x0010;
constexpr Word fmShareDenyWrite = 0x0020;
constexpr Word fmShareDenyRead = 0x0030;
constexpr Word fmShareDenyNone = 0x0040;

constexpr char PathDelim = '/';

// Opens an existing file (never a folder); INVALID_HANDLE_VALUE on failure,
// with errno telling why.
THandle FileOpen(const AnsiString& FileName, LongWord Mode);
// Creates the file, or empties an existing one, for reading and writing.
THandle FileCreate(const AnsiString& FileName);
// Return the number of bytes moved, or -1 on failure.
Integer FileRead(THandle Handle, void* Buffer, LongWord Count);
Integer FileWrite(THandle Handle, const void* Buffer, LongWord Count);
// Origin 0 from the start, 1 from the current position, 2 from the end.
// Return the new position, or -1 on failure; the 32-bit form also fails
// (EOVERFLOW) when the new position does not fit, rather than wrapping.
Integer FileSeek(THandle Handle, Integer Offset, Integer Origin);
Int64 FileSeek(THandle Handle, Int64 Offset, Integer Origin);
void FileClose(THandle Handle);

// True for an existing file that is not a folder.
bool FileExists(const AnsiString& FileName);
bool DirectoryExists(const AnsiString& Directory);
bool DeleteFile(const AnsiString& FileName);
// As on the platform, an existing NewName is not replaced: the call fails.
bool RenameFile(const AnsiString& OldName, const AnsiString& NewName);

// The operating system's text for an errno value.
std::string ErrnoMessage(int ErrorCode);

// Name parts. Both "/" and "\" count as path delimiters, so that names
// written the Windows way (stored in files, typed by users) split the same.
AnsiString ExtractFilePath(std::string_view FileName);  // with the trailing delimiter
AnsiString ExtractFileDir(std::string_view FileName);   // without it
AnsiString ExtractFileName(std::string_view FileName);
AnsiString ExtractFileExt(std::string_view FileName);  // with the dot, or ""
AnsiString ChangeFileExt(std::string_view FileName, std::string_view Extension);
AnsiString IncludeTrailingPathDelimiter(std::string_view S);
AnsiString ExcludeTrailingPathDelimiter(std::string_view S);
// An absolute name with "." and ".." resolved (without following links).
AnsiString ExpandFileName(std::string_view FileName);
