#pragma once
// Icon helpers: the size of an icon handle, and drawing an icon at its own
// size instead of the system icon size.
//
// The icon reader picks one image of an .ico file: the one whose colour
// count (bytes 2-3 of its directory entry) is the screen's (2 to the power
// planes x bits per pixel; 0 on a screen of 24 bits or more), else the one
// with the most colours below that, else the first. Every offset and size
// of the file is checked against the data; a malformed file raises
// EInvalidGraphic "Icon image is not valid". UI thread only.

#include <cstddef>
#include <cstdint>

#include "platform/ui/icon.h"

// The size of the icon's colour bitmap; with only a mask, its width and
// half its height; without either, SM_CXICON x SM_CYICON.
void GetIconSize(HICON Icon, Integer& W, Integer& H);
// A new handle of the icon at its own size: the stock application icon
// for a directory of type 0, a copy of the handle for one of type 2.
HICON CreateRealSizeIcon(TIcon* Icon);
void DrawRealSizeIcon(TCanvas* Canvas, TIcon* Icon, Integer X, Integer Y);
// The icon reader: a new icon handle from the bytes of an .ico file.
HICON ReadIconFile(const uint8_t* Data, std::size_t Size);
