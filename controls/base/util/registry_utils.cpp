/*
 * Reads registry values as byte strings below a given root key. RelativeKey first strips any root
 * name from the path, then RegReadString opens the key, asks for the value's type and size, and
 * fetches the data in a second query. Failures on the way are raised as EJclRegistryError with the
 * caller's original path in the text, and RegReadStringDef turns exactly that exception into a
 * default.
 */
#include "controls/base/util/registry_utils.h"

#include <cctype>
#include <string_view>
#include <vector>

namespace {

struct TRootName {
  const char* Full;
  const char* Short;
  HKEY Key;
};

// Each name includes its backslash, so only a whole first path component matches; a bare "HKLM" is
// treated as an ordinary key name.
constexpr TRootName kRoots[] = {
    {"HKEY_CLASSES_ROOT\\", "HKCR\\", HKEY_CLASSES_ROOT},
    {"HKEY_CURRENT_USER\\", "HKCU\\", HKEY_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE\\", "HKLM\\", HKEY_LOCAL_MACHINE},
    {"HKEY_USERS\\", "HKUS\\", HKEY_USERS},
    {"HKEY_PERFORMANCE_DATA\\", "HKPD\\", HKEY_PERFORMANCE_DATA},
    {"HKEY_CURRENT_CONFIG\\", "HKCC\\", HKEY_CURRENT_CONFIG},
    {"HKEY_DYN_DATA\\", "HKDD\\", HKEY_DYN_DATA},
};

// Registry names ignore case, so root names do too.
bool StartsWithText(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

[[noreturn]] void AccessError(const AnsiString& Key, const AnsiString& Name) {
  throw EJclRegistryError("Unable to open key \"%s\" and access value \"%s\"", {Key, Name});
}

// Closes the key on every way out.
class TOpenKey {
 public:
  explicit TOpenKey(HKEY key) : FKey(key) {}
  ~TOpenKey() { RegCloseKey(FKey); }
  TOpenKey(const TOpenKey&) = delete;
  TOpenKey& operator=(const TOpenKey&) = delete;
  HKEY Get() const { return FKey; }

 private:
  HKEY FKey;
};

}  // namespace

AnsiString RelativeKey(HKEY RootKey, const AnsiString& Key) {
  std::string_view rest = Key;
  if (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
  for (const TRootName& r : kRoots) {
    for (std::string_view name : {std::string_view(r.Full), std::string_view(r.Short)}) {
      if (!StartsWithText(rest, name)) continue;
      if (r.Key != RootKey) throw EJclRegistryError("\"%s\" does not match RootKey", {Key});
      return AnsiString(rest.substr(name.size()));
    }
  }
  return AnsiString(rest);
}

AnsiString RegReadString(HKEY RootKey, const AnsiString& Key, const AnsiString& Name) {
  const AnsiString relative = RelativeKey(RootKey, Key);
  HKEY handle = 0;
  if (RegOpenKeyExA(RootKey, relative.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
    throw EJclRegistryError("Unable to open key \"%s\" for read", {Key});
  // The guard is built only after a successful open, so it never closes a handle that was not
  // obtained, and the throws below still release the key.
  TOpenKey key(handle);
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key.Get(), Name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
    AccessError(Key, Name);
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_BINARY)
    throw EJclRegistryError("\"%s\\%s\" is of wrong kind or size", {Key, Name});
  // The extra byte keeps the buffer non-empty for a zero-length value; with a null data pointer
  // the query would report only the size.
  std::vector<BYTE> buffer(std::size_t{size} + 1, 0);
  DWORD got = size;
  // The call takes the capacity in got and leaves the byte count there. A value that has grown
  // since the size query does not fit and ends in AccessError.
  if (RegQueryValueExA(key.Get(), Name.c_str(), nullptr, &type, buffer.data(), &got) != ERROR_SUCCESS)
    AccessError(Key, Name);
  AnsiString value(reinterpret_cast<const char*>(buffer.data()), got);
  // Only a text's terminator goes: binary data and unterminated texts keep
  // their last byte, and an empty value stays empty.
  if (type != REG_BINARY && !value.empty() && value.back() == '\0') value.pop_back();
  return value;
}

AnsiString RegReadStringDef(HKEY RootKey, const AnsiString& Key, const AnsiString& Name, const AnsiString& Def) {
  // A path naming another root also yields Def, since RelativeKey raises the same exception type;
  // exceptions of other types pass through.
  try {
    return RegReadString(RootKey, Key, Name);
  } catch (const EJclRegistryError&) {
    return Def;
  }
}
