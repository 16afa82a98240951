#pragma once
// Version information: the standard version resource (VS_VERSIONINFO with
// its fixed file info, string file info and var file info) of an executable
// file. Our executables carry it in the ELF section ".velto_version",
// generated at build time (velto_add_version_info in VeltoEmbed.cmake).
//
// GetFileVersionInfoA fills the caller's buffer with the block and, after
// it, room where VerQueryValueA places the 8-bit forms of text values (as
// Windows does), so the buffer must be GetFileVersionInfoSizeA bytes long.

#include <string>
#include <utility>
#include <vector>

#include "platform/os/windows_types.h"

// The 52-byte fixed block, in the order of the stored DWORDs. Copy it out of
// the buffer with memcpy.
struct VS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BDu;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000u;
constexpr DWORD VS_FFI_FILEFLAGSMASK = 0x3Fu;
constexpr DWORD VS_FF_DEBUG = 0x1;
constexpr DWORD VS_FF_PRERELEASE = 0x2;
constexpr DWORD VS_FF_PATCHED = 0x4;
constexpr DWORD VS_FF_PRIVATEBUILD = 0x8;
constexpr DWORD VS_FF_INFOINFERRED = 0x10;
constexpr DWORD VS_FF_SPECIALBUILD = 0x20;
constexpr DWORD VOS_NT_WINDOWS32 = 0x00040004u;
constexpr DWORD VFT_APP = 1;

// Size of the buffer GetFileVersionInfoA needs; 0 with the last error set
// when the file is missing (2/3), not an executable (193) or has no version
// information (1813). *lpdwHandle is set to 0.
DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, DWORD* lpdwHandle);
BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, void* lpData);
// Walks the block by a path of keys separated by "\" (ignoring case): "\"
// gives the fixed block, "\VarFileInfo\Translation" the language and code
// page words, "\StringFileInfo\040504E2\FileVersion" a zero-terminated text
// (length in characters, terminator included). Understands both the 32-bit
// (UTF-16) and the 16-bit (8-bit text) layouts.
BOOL VerQueryValueA(const void* pBlock, LPCSTR lpSubBlock, void** lplpBuffer, UINT* puLen);

namespace os {

constexpr const char* kVersionSectionName = ".velto_version";

// What the build writes into an executable's version block. Text is UTF-8.
struct TVersionInfoSpec {
  WORD FileVersion[4] = {0, 0, 0, 0};
  WORD ProductVersion[4] = {0, 0, 0, 0};
  DWORD FileFlags = 0;
  WORD Language = 0x0405;  // Czech
  WORD CodePage = 1250;
  std::vector<std::pair<std::string, std::string>> Strings;  // key, value
};

// The block in the 32-bit layout: every block header is wLength,
// wValueLength, wType and a UTF-16 key, with 32-bit alignment after keys
// and values; text values count their characters with the terminator.
std::string BuildVersionInfoBlock(const TVersionInfoSpec& spec);

// Reads the contents of a section of an ELF file. False with `error` set to
// a Windows number: 2/3 missing, 193 not ELF, 1813 no such section.
bool ReadElfSection(const std::string& ansiPath, const std::string& section, std::string& data,
                    DWORD& error);

}  // namespace os
