#pragma once
// Reading string values from the registry, with the utility library's
// errors (EJclRegistryError).
//
// Key paths may begin with a backslash and with a root name ("HKEY_LOCAL_
// MACHINE\" or its short form "HKLM\", and the other six roots); a root
// named in the path must be the RootKey passed.
//
// Thread-safety: as the registry calls (any thread).

#include "controls/base/util/jcl_error.h"
#include "platform/os/registry.h"
#include "platform/rtl/types.h"

// The path below RootKey: a leading "\" and a matching root name skipped.
// A root name of another root raises ""%s" does not match RootKey" (Key).
AnsiString RelativeKey(HKEY RootKey, const AnsiString& Key);

// A REG_SZ, REG_EXPAND_SZ or REG_BINARY value as bytes; a text's
// terminating zero is dropped, binary data comes whole. Raises EJclRegistryError:
// "Unable to open key "%s" for read" (Key), "Unable to open key "%s" and
// access value "%s"" (Key, Name), or ""%s\%s" is of wrong kind or size"
// (Key, Name) for another type.
AnsiString RegReadString(HKEY RootKey, const AnsiString& Key, const AnsiString& Name);
// The same, with Def for any registry error.
AnsiString RegReadStringDef(HKEY RootKey, const AnsiString& Key, const AnsiString& Name, const AnsiString& Def);
