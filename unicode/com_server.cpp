/*
 * Decides from the registry and the file system whether a COM class can be served in-process. The
 * checks run in order, and the first that fails settles the answer as false.
 */
#include "unicode/com_server.h"

#include <string>

#include "platform/os/registry.h"
#include "platform/rtl/file_utils.h"

namespace {

// The default value of Root\Key as text; "" when the key or value is
// missing or not text.
std::string DefaultText(HKEY Root, const std::string& Key) {
  HKEY key = 0;
  if (RegOpenKeyExA(Root, Key.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  DWORD type = 0, size = 0;
  std::string value;
  if (RegQueryValueExA(key, "", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
    // The first query gave only type and size; this one fills the buffer.
    value.resize(size);
    if (RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) !=
        ERROR_SUCCESS)
      value.clear();
    else
      value.resize(value.find('\0') == std::string::npos ? size : value.find('\0'));
  }
  RegCloseKey(key);
  return value;
}

}  // namespace

bool IsComServerRegistered(const AnsiString& ClassID) {
  if (DefaultText(HKEY_CLASSES_ROOT, "CLSID\\" + ClassID + "\\ProgID").empty()) return false;
  const std::string key = "\\SOFTWARE\\Classes\\CLSID\\" + ClassID;
  HKEY h = 0;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  std::string server = DefaultText(HKEY_LOCAL_MACHINE, key + "\\InProcServer32");
  // The older sub-key is consulted only when the first gives no text; a first path whose file is
  // missing does not fall back.
  if (server.empty()) server = DefaultText(HKEY_LOCAL_MACHINE, key + "\\InProcServer");
  return !server.empty() && FileExists(server);
}
