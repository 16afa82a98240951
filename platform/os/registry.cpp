/*
 * Keeps a registry in memory as trees of keys, one for each root, behind the Windows registry
 * calls. The Reg functions read it, and RegistryStandIn fills and clears it. Each call takes the
 * one mutex, resolves a handle to a key and, where a path is given, walks down from there. Nothing
 * is written to disk, so the contents last as long as the process or until Clear.
 */
#include "platform/os/registry.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/os/ansi_path.h"
#include "platform/os/windows_error.h"
#include "platform/rtl/collation.h"

namespace {

struct TValue {
  std::string Name;
  DWORD Type = REG_NONE;
  std::string Data;
};

// Subkeys are held by pointer so that a key keeps its address when the vector grows; open handles
// store that address.
struct TKey {
  std::string Name;
  std::vector<std::unique_ptr<TKey>> SubKeys;  // in order of creation
  std::vector<TValue> Values;
};

// Open and OpenGeneration have the same handles as keys: opening adds to both and closing removes
// from both. The mutex guards all the other fields.
struct THive {
  std::mutex Mutex;
  std::map<HKEY, std::unique_ptr<TKey>> Roots;
  std::map<HKEY, TKey*> Open;  // opened handles
  HKEY NextHandle = 0x1000;
  uint64_t Generation = 0;     // bumped by Clear
  std::map<HKEY, uint64_t> OpenGeneration;
};

THive& Hive() {
  static THive* hive = new THive;
  return *hive;
}

bool IsRoot(HKEY k) { return k >= HKEY_CLASSES_ROOT && k <= HKEY_DYN_DATA; }

// The key a handle names; null when the handle is unknown or stale.
TKey* Resolve(THive& h, HKEY k) {
  if (IsRoot(k)) {
    // A root comes into being on first use, so a predefined root resolves even when nothing was
    // stored under it.
    auto& root = h.Roots[k];
    if (!root) root = std::make_unique<TKey>();
    return root.get();
  }
  auto it = h.Open.find(k);
  // After Clear the stored pointer refers to a destroyed key, so the generation must match before
  // the pointer is handed out.
  if (it == h.Open.end() || h.OpenGeneration[k] != h.Generation) return nullptr;
  return it->second;
}

// Follows the path one part at a time from key. Empty parts are skipped, so an empty path returns
// key itself, and "A\\B" with a doubled backslash equals a single one. A missing part is added
// when create is set; otherwise the result is null.
TKey* Walk(TKey* key, const std::string& path, bool create) {
  size_t pos = 0;
  while (key && pos < path.size()) {
    size_t end = path.find('\\', pos);
    std::string part = path.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? path.size() : end + 1;
    if (part.empty()) continue;
    TKey* next = nullptr;
    for (auto& sub : key->SubKeys) {
      if (AnsiSameText(sub->Name, part)) {
        next = sub.get();
        break;
      }
    }
    if (!next && create) {
      key->SubKeys.push_back(std::make_unique<TKey>());
      next = key->SubKeys.back().get();
      next->Name = part;
    }
    key = next;
  }
  return key;
}

}  // namespace

LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM, HKEY* phkResult) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  *phkResult = 0;
  THive& h = Hive();
  std::lock_guard<std::mutex> g(h.Mutex);
  TKey* base = Resolve(h, hKey);
  if (!base) return ERROR_INVALID_HANDLE;
  TKey* key = Walk(base, lpSubKey ? lpSubKey : "", false);
  if (!key) return ERROR_FILE_NOT_FOUND;
  // Opening the same key twice gives two handles, each to be closed on its own.
  HKEY handle = h.NextHandle++;
  h.Open[handle] = key;
  h.OpenGeneration[handle] = h.Generation;
  *phkResult = handle;
  return ERROR_SUCCESS;
}

LONG RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, HKEY* phkResult) {
  return RegOpenKeyExA(hKey, lpSubKey, 0, KEY_ALL_ACCESS, phkResult);
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, DWORD*, DWORD* lpType, BYTE* lpData,
                      DWORD* lpcbData) {
  THive& h = Hive();
  std::lock_guard<std::mutex> g(h.Mutex);
  TKey* key = Resolve(h, hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  const std::string name = lpValueName ? lpValueName : "";
  for (const TValue& v : key->Values) {
    if (!AnsiSameText(v.Name, name)) continue;
    if (lpType) *lpType = v.Type;
    // Without a size pointer the call only tells whether the value exists and what type it has.
    if (!lpcbData) return ERROR_SUCCESS;
    // The caller's room is saved first because the same variable then receives the full size. With
    // room 2 for a 4-byte value, the caller gets ERROR_MORE_DATA and the size 4, and no data is
    // copied.
    DWORD room = *lpcbData;
    *lpcbData = static_cast<DWORD>(v.Data.size());
    if (!lpData) return ERROR_SUCCESS;
    if (room < v.Data.size()) return ERROR_MORE_DATA;
    memcpy(lpData, v.Data.data(), v.Data.size());
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_NOT_FOUND;
}

LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD* lpcchName, DWORD*, LPSTR lpClass,
                   DWORD* lpcchClass, FILETIME* lpftLastWriteTime) {
  THive& h = Hive();
  std::lock_guard<std::mutex> g(h.Mutex);
  TKey* key = Resolve(h, hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
  // Indexes follow the order of creation, and the first one past the end tells the caller to stop.
  if (dwIndex >= key->SubKeys.size()) return ERROR_NO_MORE_ITEMS;
  const std::string& name = key->SubKeys[dwIndex]->Name;
  // The room must include the terminating zero, but the length reported back does not: "App" needs
  // 4 and reports 3.
  if (*lpcchName < name.size() + 1) return ERROR_MORE_DATA;
  memcpy(lpName, name.c_str(), name.size() + 1);
  *lpcchName = static_cast<DWORD>(name.size());
  if (lpClass && lpcchClass && *lpcchClass > 0) {
    lpClass[0] = 0;
    *lpcchClass = 0;
  }
  if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME();
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey) {
  // Roots are never entered in Open, so closing one changes nothing.
  if (IsRoot(hKey)) return ERROR_SUCCESS;
  THive& h = Hive();
  std::lock_guard<std::mutex> g(h.Mutex);
  // The generation is not checked, so a handle left over from before Clear can still be closed.
  if (h.Open.erase(hKey) == 0) return ERROR_INVALID_HANDLE;
  h.OpenGeneration.erase(hKey);
  return ERROR_SUCCESS;
}

void RegistryStandIn::SetValue(HKEY root, const std::string& key, const std::string& name, DWORD type,
                               const std::string& data) {
  THive& h = Hive();
  std::lock_guard<std::mutex> g(h.Mutex);
  TKey* base = Resolve(h, root);
  TKey* k = base ? Walk(base, key, true) : nullptr;
  if (!k) return;
  // An existing value is overwritten in place, type included, so a name that matches is not stored
  // twice.
  for (TValue& v : k->Values) {
    if (AnsiSameText(v.Name, name)) {
      v.Type = type;
      v.Data = data;
      return;
    }
  }
  k->Values.push_back({name, type, data});
}

void RegistryStandIn::SetString(HKEY root, const std::string& key, const std::string& name,
                                const std::string& value) {
  // The terminating zero is stored as part of the data, so a query for "abc" reports 4 bytes.
  SetValue(root, key, name, REG_SZ, value + '\0');
}

void RegistryStandIn::SetDword(HKEY root, const std::string& key, const std::string& name, DWORD value) {
  std::string data(4, '\0');
  // The lowest byte goes first whatever the host's byte order: 0x1234 is stored as 34 12 00 00.
  for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  SetValue(root, key, name, REG_DWORD, data);
}

void RegistryStandIn::CreateKey(HKEY root, const std::string& key) {
  THive& h = Hive();
  std::lock_guard<std::mutex> g(h.Mutex);
  TKey* base = Resolve(h, root);
  if (base) Walk(base, key, true);
}

void RegistryStandIn::Clear() {
  THive& h = Hive();
  std::lock_guard<std::mutex> g(h.Mutex);
  h.Roots.clear();
  // Handles opened earlier stay in the maps but no longer resolve. Destroying the keys and raising
  // the number under one lock keeps other threads from seeing a stale pointer as current.
  ++h.Generation;
}
