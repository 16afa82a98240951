#pragma once
// The global atom table: short names (at most 255 characters, compared
// ignoring ASCII case) given 16-bit numbers from $C000 up, with a reference
// count each, and integer atoms ("#123", or MAKEINTATOM(123)) below $C000
// that stand for their own number. The table belongs to the process (on
// Windows it is shared by the session; nothing here needs that).
//
// Failures answer 0 and set the last error: an empty or over-long name or an
// integer atom of 0 or $C000 and above (ERROR_INVALID_PARAMETER), a full
// table (ERROR_NOT_ENOUGH_MEMORY), an unknown atom (ERROR_INVALID_HANDLE).
// Thread-safe.

#include <string>

#include "platform/os/windows_types.h"

using ATOM = uint16_t;

// A name argument that carries an integer atom in its pointer's low word.
inline LPCSTR MAKEINTATOM(ATOM Atom) { return reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(Atom)); }
inline bool IS_INTRESOURCE(LPCSTR Name) { return (reinterpret_cast<uintptr_t>(Name) >> 16) == 0; }

// Adds the name (or counts one more reference to it) and answers its atom.
ATOM GlobalAddAtomA(LPCSTR lpString);
// The atom of a name, 0 when the table does not hold it.
ATOM GlobalFindAtomA(LPCSTR lpString);
// Drops one reference; the name leaves the table with its last one. Answers
// 0 on success and the atom itself on failure, as Windows does.
ATOM GlobalDeleteAtom(ATOM nAtom);
// Copies the name ("#123" for an integer atom), cut to nSize - 1 characters
// and terminated; answers the characters copied.
UINT GlobalGetAtomNameA(ATOM nAtom, LPSTR lpBuffer, int nSize);

namespace os {

// The name of an atom ("#123" for an integer atom); false for an unknown one.
bool AtomName(ATOM Atom, std::string& Name);

}  // namespace os
