#pragma once
// Whether a COM class is registered as an in-process server, by the
// registry (platform/os's stand-in hive).
// Thread-safe.

#include "platform/rtl/types.h"

// ClassID in braces ("{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"). True when
// the class has a ProgID (HKEY_CLASSES_ROOT\CLSID\<id>\ProgID), the key
// "\SOFTWARE\Classes\CLSID\<id>" opens under HKEY_LOCAL_MACHINE, the default
// value of its "InProcServer32" sub-key (else of "InProcServer") is not
// empty, and that file exists.
bool IsComServerRegistered(const AnsiString& ClassID);
