#pragma once
// `TABSSortedStringPtrArray`: the pointer list of the metadata collections
// and of a session's named objects. Despite its name it keeps insertion
// order; it has the platform list's operations and owns nothing.

#include "platform/rtl/list.h"

class TABSSortedStringPtrArray : public TList {};
