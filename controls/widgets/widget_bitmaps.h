#pragma once
// The small bitmaps of the data grid and the outlook bar ("JvDBGrid...",
// "JvCustomOutlookBar..."): bitmap resources linked into the program,
// drawn by tools/make_glyph_bitmaps.py, loaded on first use and shared for
// the rest of the run.
//
// UI thread only.

#include "platform/ui/bitmap.h"

// The bitmap of that resource name; nullptr when the program has none.
TBitmap* WidgetBitmap(const char* Name);

// Links the widgets' resources (bitmaps and form resources) into the program.
void LinkWidgetResources();
