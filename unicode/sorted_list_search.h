#pragma once
// Binary search of a sorted pointer list.
// Pure; thread-safe for a list no one changes meanwhile.

#include <functional>

#include "platform/rtl/list.h"

// Negative when Item sorts before Target, 0 when it is Target, positive
// after.
using TListTargetCompare = std::function<int(void* Item, void* Target)>;

// True when Target is in List (sorted by Compare); Index is where it is, or
// where it belongs.
bool FindSortedListByTarget(const TList& List, const TListTargetCompare& Compare, void* Target,
                            Integer& Index);
