#!/usr/bin/env python3
"""Writes the small bitmaps of the data grid and the outlook bar
(controls/widgets/res/*.bmp) from the pixel drawings below.

Each drawing is a list of rows; each character is one pixel, coloured by the
palette. The background character of a drawing is the colour its control
treats as transparent (olive for the field glyphs, fuchsia for the sort
markers, white for the popup arrow and the selection marks, olive for the
outlook bar's arrows).

Run from the repository root after changing a drawing:
    python3 tools/make_glyph_bitmaps.py
The bitmaps are checked in; the build only links them.
"""

import os
import struct

PALETTE = {
    'o': (128, 128, 0),    # olive (transparent for field glyphs)
    'f': (255, 0, 255),    # fuchsia (transparent for sort markers)
    'w': (255, 255, 255),  # white
    'k': (0, 0, 0),        # black
    'g': (128, 128, 128),  # grey
    's': (192, 192, 192),  # silver
    'n': (0, 0, 128),      # navy
    'b': (0, 96, 192),     # blue
    'y': (240, 200, 0),    # yellow
    'r': (192, 0, 0),      # red
    'e': (0, 128, 0),      # green
    'd': (64, 64, 64),     # dark grey
}

# Field glyphs: 18 x 14, olive background.
FIELD = {
    'JvDBGridBLOB': [
        'oooooooooooooooooo',
        'oooookkkkkkkoooooo',
        'oooookwwwwwkkooooo',
        'oooookwkwwkwkkoooo',
        'oooookwwwwwwwkoooo',
        'oooookwkwkwkwkoooo',
        'oooookwwwwwwwkoooo',
        'oooookwkkwkwwkoooo',
        'oooookwwwwwwwkoooo',
        'oooookwkwkkwwkoooo',
        'oooookwwwwwwwkoooo',
        'oooookkkkkkkkkoooo',
        'oooooooooooooooooo',
        'oooooooooooooooooo',
    ],
    'JvDBGridMEMO': [
        'oooooooooooooooooo',
        'oooookkkkkkkoooooo',
        'oooookwwwwwkkooooo',
        'oooookwggggwkkoooo',
        'oooookwwwwwwwkoooo',
        'oooookwgggggwkoooo',
        'oooookwwwwwwwkoooo',
        'oooookwggggwwkoooo',
        'oooookwwwwwwwkoooo',
        'oooookwgggggwkoooo',
        'oooookwwwwwwwkoooo',
        'oooookkkkkkkkkoooo',
        'oooooooooooooooooo',
        'oooooooooooooooooo',
    ],
    'JvDBGridPICT': [
        'oooooooooooooooooo',
        'oookkkkkkkkkkkkooo',
        'oookbbbbbbbbyybkoo',
        'oookbbbbbbbbyybkoo',
        'oookbbbbbbbbbbbkoo',
        'oookbbbbbebbbbbkoo',
        'oookbbbbeeebbbbkoo',
        'oookbbbeeeeebbbkoo',
        'oookbbeeeeeeebbkoo',
        'oookbeeeeeeeeebkoo',
        'oookeeeeeeeeeeekoo',
        'oookkkkkkkkkkkkkoo',
        'oooooooooooooooooo',
        'oooooooooooooooooo',
    ],
    'JvDBGridOLE': [
        'oooooooooooooooooo',
        'oooooooooooooooooo',
        'oookkkkkkkoooooooo',
        'oookwwwwwkoooooooo',
        'ookwwwwwwkoooooooo',
        'ookwwkkkkkkkkkoooo',
        'ookwwkrrrrrrrkoooo',
        'ookkkkrrrrrrrkoooo',
        'oooookrrrrrrrkoooo',
        'oooookrrrrrrrkoooo',
        'oooookkkkkkkkkoooo',
        'oooooooooooooooooo',
        'oooooooooooooooooo',
        'oooooooooooooooooo',
    ],
    'JvDBGridOBJECT': [
        'oooooooooooooooooo',
        'oooooooooooooooooo',
        'oooooookkkkkkkoooo',
        'oooooksssssskkoooo',
        'ooookssssssksdkooo',
        'ooookkkkkkkkddkooo',
        'ooookwwwwwwkddkooo',
        'ooookwwwwwwkddkooo',
        'ooookwwwwwwkddkooo',
        'ooookwwwwwwkdkoooo',
        'ooookwwwwwwkkooooo',
        'ooookkkkkkkkoooooo',
        'oooooooooooooooooo',
        'oooooooooooooooooo',
    ],
    'JvDBGridDATA': [
        'oooooooooooooooooo',
        'oooooooooooooooooo',
        'oookkkkkkkkkkkkooo',
        'oookbbbbbbbbbbkooo',
        'oookkkkkkkkkkkkooo',
        'oookwwkwwwkwwwkooo',
        'oookkkkkkkkkkkkooo',
        'oookwwkwwwkwwwkooo',
        'oookkkkkkkkkkkkooo',
        'oookwwkwwwkwwwkooo',
        'oookkkkkkkkkkkkooo',
        'oooooooooooooooooo',
        'oooooooooooooooooo',
        'oooooooooooooooooo',
    ],
    'JvDBGridNOTEMPTY': [
        'oooooooooooooooooo',
        'oooooooooooooooooo',
        'oooooooooooooooooo',
        'oooooooooooooooooo',
        'oooooooookkooooooo',
        'oooooooknnnnkooooo',
        'ooooooknnnnnnkoooo',
        'ooooooknnnnnnkoooo',
        'oooooooknnnnkooooo',
        'oooooooookkooooooo',
        'oooooooooooooooooo',
        'oooooooooooooooooo',
        'oooooooooooooooooo',
        'oooooooooooooooooo',
    ],
    'JvDBGridCHECKED': [
        'oooooooooooooooooo',
        'ooogggggggggggggoo',
        'ooogkkkkkkkkkkkwoo',
        'ooogkwwwwwwwwwswoo',
        'ooogkwwwwwwwkwswoo',
        'ooogkwwwwwwkkwswoo',
        'ooogkwkwwwkkkwswoo',
        'ooogkwkkwkkkwwswoo',
        'ooogkwkkkkkwwwswoo',
        'ooogkwwkkkwwwwswoo',
        'ooogkwwwkwwwwwswoo',
        'ooogksssssssssswoo',
        'ooogwwwwwwwwwwwwoo',
        'oooooooooooooooooo',
    ],
    'JvDBGridUNCHECKED': [
        'oooooooooooooooooo',
        'ooogggggggggggggoo',
        'ooogkkkkkkkkkkkwoo',
        'ooogkwwwwwwwwwswoo',
        'ooogkwwwwwwwwwswoo',
        'ooogkwwwwwwwwwswoo',
        'ooogkwwwwwwwwwswoo',
        'ooogkwwwwwwwwwswoo',
        'ooogkwwwwwwwwwswoo',
        'ooogkwwwwwwwwwswoo',
        'ooogkwwwwwwwwwswoo',
        'ooogksssssssssswoo',
        'ooogwwwwwwwwwwwwoo',
        'oooooooooooooooooo',
    ],
}

# Sort markers: 10 x 9, fuchsia background.
MARKERS = {
    'JvDBGridSMDOWN': [
        'ffffffffff',
        'ffffffffff',
        'fggggggggw',
        'ffgggggwwf',
        'ffggggggwf',
        'fffggggwff',
        'fffggggwff',
        'ffffggwfff',
        'ffffffffff',
    ],
    'JvDBGridSMUP': [
        'ffffffffff',
        'ffffgwffff',
        'fffggggwff',
        'fffggggwff',
        'ffgggggwwf',
        'ffggggggwf',
        'fggggggggw',
        'fwwwwwwwww',
        'ffffffffff',
    ],
}

# The top-left cell's arrow: 9 x 9, white background.
POPUP = {
    'JvDBGridPOPUP': [
        'wwwwwwwww',
        'wwwwwwwww',
        'wkkkkkkkw',
        'wwkkkkkww',
        'wwwkkkwww',
        'wwwwkwwww',
        'wwwwwwwww',
        'wkkkkkkkw',
        'wwwwwwwww',
    ],
}

# The selection marks of the indicator column: 6 x 11, white background.
MULTI = {
    'JvDBGridMSDOT': [
        'wwwwww',
        'wwwwww',
        'wwwwww',
        'wwwwww',
        'wwkkww',
        'wkkkkw',
        'wwkkww',
        'wwwwww',
        'wwwwww',
        'wwwwww',
        'wwwwww',
    ],
    'JvDBGridMSARROW': [
        'wwwwww',
        'wwwwww',
        'kwwwww',
        'kkwwww',
        'kkkwww',
        'kkkkww',
        'kkkwww',
        'kkwwww',
        'kwwwww',
        'wwwwww',
        'wwwwww',
    ],
}

# The outlook bar's scroll arrows: 9 x 5, olive background.
OUTLOOK = {
    'JvCustomOutlookBarUPARROW': [
        'ooookoooo',
        'oookkkooo',
        'ookkkkkoo',
        'okkkkkkko',
        'kkkkkkkkk',
    ],
    'JvCustomOutlookBarDOWNARROW': [
        'kkkkkkkkk',
        'okkkkkkko',
        'ookkkkkoo',
        'oookkkooo',
        'ooookoooo',
    ],
}


def write_bmp(path, rows):
    height = len(rows)
    width = len(rows[0])
    for r in rows:
        if len(r) != width:
            raise SystemExit('%s: rows of different widths' % path)
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for r in reversed(rows):  # bottom-up
        line = bytearray()
        for ch in r:
            red, green, blue = PALETTE[ch]
            line += bytes((blue, green, red))
        line += b'\0' * (stride - len(line))
        pixels += line
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack('<2sIHHI', b'BM', 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    with open(path, 'wb') as f:
        f.write(header + info + pixels)


def main():
    out = os.path.join(os.path.dirname(__file__), '..', 'controls', 'widgets', 'res')
    os.makedirs(out, exist_ok=True)
    for table in (FIELD, MARKERS, POPUP, MULTI, OUTLOOK):
        for name, rows in table.items():
            write_bmp(os.path.join(out, name + '.bmp'), rows)


if __name__ == '__main__':
    main()
