/*
 * Keeps a process-wide list of pointers to linked resources and answers the Windows resource calls
 * from it. TResourceRegistrar fills the list; FindResourceA walks it and returns the matching
 * entry itself as the handle, from which LoadResource takes the start address and SizeofResource
 * the length.
 */
#include "platform/os/resources.h"

#include <string>
#include <vector>

#include "platform/os/ansi_path.h"
#include "platform/os/windows_error.h"
#include "platform/rtl/collation.h"

namespace {

std::vector<const TLinkedResource*>& Registry() {
  // Built on first use, so a registrar in another source file can add to it whatever the order of
  // static initialisation.
  static std::vector<const TLinkedResource*> registry;
  return registry;
}

// "#n" for numbers (given as MAKEINTRESOURCEA or as "#0n" text), else the text.
std::string Key(LPCSTR p) {
  // A small integer passed as a pointer must be caught before it is read as text.
  if (IS_INTRESOURCE(p)) return "#" + std::to_string(reinterpret_cast<uintptr_t>(p));
  std::string s = p;
  if (s.size() > 1 && s[0] == '#' && s.find_first_not_of("0123456789", 1) == std::string::npos) {
    // Going through a number drops leading zeros: "#007" becomes "#7", equal to
    // MAKEINTRESOURCEA(7).
    return "#" + std::to_string(std::stoul(s.substr(1)));
  }
  return s;
}

}  // namespace

namespace os {

TResourceRegistrar::TResourceRegistrar(const TLinkedResource* items, size_t count) {
  // Stores addresses into the caller's table, not copies.
  for (size_t i = 0; i < count; ++i) Registry().push_back(items + i);
}

}  // namespace os

HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
  if (lpModuleName == nullptr) return HInstance;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return 0;
}

HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
  if ((hModule != 0 && hModule != HInstance) || lpName == nullptr || lpType == nullptr) {
    SetLastError(hModule != 0 && hModule != HInstance ? ERROR_RESOURCE_DATA_NOT_FOUND
                                                      : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string name = Key(lpName);
  const std::string type = Key(lpType);
  // Remembers whether the type matched at all, which decides between the two not-found errors.
  bool typeSeen = false;
  for (const TLinkedResource* r : Registry()) {
    if (!AnsiSameText(Key(r->Type), type)) continue;
    typeSeen = true;
    if (AnsiSameText(Key(r->Name), name)) {
      SetLastError(ERROR_SUCCESS);
      return r;
    }
  }
  SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC hResInfo) {
  if (hResInfo == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return hResInfo->Begin;
}

const void* LockResource(HGLOBAL hResData) { return hResData; }

DWORD SizeofResource(HMODULE, HRSRC hResInfo) {
  if (hResInfo == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<DWORD>(hResInfo->End - hResInfo->Begin);
}
