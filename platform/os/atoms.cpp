#include "platform/os/atoms.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/os/windows_error.h"
#include "platform/rtl/collation.h"

namespace {

constexpr ATOM kFirstString = 0xC000;
constexpr std::size_t kMaxName = 255;

struct TEntry {
  std::string Name;  // empty: a free slot
  unsigned References = 0;
};

struct TTable {
  std::mutex Mutex;
  std::vector<TEntry> Entries;  // slot i is atom kFirstString + i
};

TTable& Table() {
  static TTable* t = new TTable;
  return *t;
}

// Every failure answers 0 with the last error set.
ATOM Failed(DWORD Error) {
  os::Fail(Error);
  return 0;
}

// The integer atom a name stands for: MAKEINTATOM, or "#" and decimal digits.
// Answers 0 for a string name, sets Valid false for a bad integer atom.
ATOM IntegerAtom(LPCSTR Name, bool& Valid) {
  Valid = true;
  if (IS_INTRESOURCE(Name)) {
    const auto v = static_cast<ATOM>(reinterpret_cast<uintptr_t>(Name));
    Valid = v != 0 && v < kFirstString;
    return v;
  }
  if (Name[0] != '#') return 0;
  unsigned v = 0;
  const char* p = Name + 1;
  if (*p == 0) return 0;
  for (; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;  // "#abc" is a string name
    v = v * 10 + static_cast<unsigned>(*p - '0');
    if (v >= kFirstString) break;
  }
  Valid = v != 0 && v < kFirstString;
  return static_cast<ATOM>(v);
}

// True when the argument is no string name: a null (failing, Atom 0) or an
// integer atom (Atom: it, or 0 when it is out of range).
bool NotAString(LPCSTR Name, ATOM& Atom) {
  bool valid = true;
  if (!Name || (Atom = IntegerAtom(Name, valid)) != 0 || !valid) {
    if (!Name || !valid) Atom = Failed(ERROR_INVALID_PARAMETER);
    return true;
  }
  return false;
}

bool CheckName(LPCSTR Name) {
  const std::size_t n = std::strlen(Name);
  if (n == 0 || n > kMaxName) {
    os::Fail(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

}  // namespace

ATOM GlobalAddAtomA(LPCSTR lpString) {
  if (ATOM v = 0; NotAString(lpString, v)) return v;
  if (!CheckName(lpString)) return 0;
  TTable& t = Table();
  std::lock_guard<std::mutex> lock(t.Mutex);
  std::size_t free = t.Entries.size();
  for (std::size_t i = 0; i < t.Entries.size(); ++i) {
    TEntry& e = t.Entries[i];
    if (e.References == 0) {
      free = std::min(free, i);
    } else if (SameText(e.Name, lpString)) {
      ++e.References;
      return static_cast<ATOM>(kFirstString + i);
    }
  }
  if (free == t.Entries.size()) {
    if (t.Entries.size() >= 0x10000u - kFirstString) return Failed(ERROR_NOT_ENOUGH_MEMORY);
    t.Entries.emplace_back();
  }
  t.Entries[free] = {lpString, 1};
  return static_cast<ATOM>(kFirstString + free);
}

ATOM GlobalFindAtomA(LPCSTR lpString) {
  if (ATOM v = 0; NotAString(lpString, v)) return v;
  TTable& t = Table();
  std::lock_guard<std::mutex> lock(t.Mutex);
  for (std::size_t i = 0; i < t.Entries.size(); ++i)
    if (t.Entries[i].References && SameText(t.Entries[i].Name, lpString)) return static_cast<ATOM>(kFirstString + i);
  os::Fail(ERROR_FILE_NOT_FOUND);
  return 0;
}

ATOM GlobalDeleteAtom(ATOM nAtom) {
  if (nAtom != 0 && nAtom < kFirstString) return 0;  // integer atoms are never held
  TTable& t = Table();
  std::lock_guard<std::mutex> lock(t.Mutex);
  const std::size_t i = static_cast<std::size_t>(nAtom) - kFirstString;
  if (nAtom == 0 || i >= t.Entries.size() || t.Entries[i].References == 0) {
    os::Fail(ERROR_INVALID_HANDLE);
    return nAtom;
  }
  if (--t.Entries[i].References == 0) t.Entries[i].Name.clear();
  return 0;
}

UINT GlobalGetAtomNameA(ATOM nAtom, LPSTR lpBuffer, int nSize) {
  std::string name;
  if (!lpBuffer || nSize <= 0) return Failed(ERROR_INVALID_PARAMETER);
  if (!os::AtomName(nAtom, name)) return Failed(ERROR_INVALID_HANDLE);
  const std::size_t n = std::min(name.size(), static_cast<std::size_t>(nSize - 1));
  std::memcpy(lpBuffer, name.data(), n);
  lpBuffer[n] = 0;
  return static_cast<UINT>(n);
}

namespace os {

bool AtomName(ATOM Atom, std::string& Name) {
  if (Atom == 0) return false;
  if (Atom < kFirstString) {
    Name = "#" + std::to_string(Atom);
    return true;
  }
  TTable& t = Table();
  std::lock_guard<std::mutex> lock(t.Mutex);
  const std::size_t i = static_cast<std::size_t>(Atom) - kFirstString;
  if (i >= t.Entries.size() || t.Entries[i].References == 0) return false;
  Name = t.Entries[i].Name;
  return true;
}

}  // namespace os
