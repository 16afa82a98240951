#pragma once
// The registry, as a stand-in: an in-memory hive per root key, empty when
// the program starts (the program keeps no settings of its own). Tests fill
// it through RegistryStandIn. Key and value names compare ignoring case;
// the value named "" is the key's default value. Sub-key paths separate
// their parts with "\" (a leading "\" is skipped).
//
// Thread-safety: every call may come from any thread (one mutex).

#include <string>

#include "platform/os/windows_error.h"
#include "platform/os/windows_types.h"

using HKEY = uintptr_t;
using REGSAM = DWORD;

constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr HKEY HKEY_USERS = 0x80000003u;
constexpr HKEY HKEY_PERFORMANCE_DATA = 0x80000004u;
constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;
constexpr HKEY HKEY_DYN_DATA = 0x80000006u;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

// These answer with the error number (0 = ERROR_SUCCESS) rather than
// through GetLastError, as the registry calls do.
LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, HKEY* phkResult);
LONG RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, HKEY* phkResult);
// With lpData null only the type and size are reported; a buffer smaller
// than the value gives ERROR_MORE_DATA with the size needed. Text values
// carry their terminator.
LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData,
                      DWORD* lpcbData);
// The names of a key's sub-keys in index order (the order they were made);
// ERROR_NO_MORE_ITEMS past the last. lpcchName holds the buffer size in
// characters and receives the name's length.
LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD* lpcchName, DWORD* lpReserved,
                   LPSTR lpClass, DWORD* lpcchClass, FILETIME* lpftLastWriteTime);
LONG RegCloseKey(HKEY hKey);

// Filling and emptying the hive (tests). Keys along the path are created.
class RegistryStandIn {
 public:
  static void SetValue(HKEY root, const std::string& key, const std::string& name, DWORD type,
                       const std::string& data);
  // A REG_SZ value; the terminator is added.
  static void SetString(HKEY root, const std::string& key, const std::string& name,
                        const std::string& value);
  static void SetDword(HKEY root, const std::string& key, const std::string& name, DWORD value);
  static void CreateKey(HKEY root, const std::string& key);
  // Empties the hive; open key handles stay valid but name nothing.
  static void Clear();
};
