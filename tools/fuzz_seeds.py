#!/usr/bin/env python3
"""Seed inputs for the picture fuzz targets, made by independent writers.

Writes small valid files into CORPUS/<target>/ (created when missing):
GIF files (still, animated with a loop count, interlaced, transparent)
and ICO, BMP and JPEG files written by PIL, and animated cursors built
from the RIFF "ACON" layout around PIL's icons. The fuzzers start from
these instead of from nothing, so they reach the decoders at once.

Usage: fuzz_seeds.py CORPUS
"""
import io
import os
import struct
import sys

try:
    from PIL import Image
except ImportError:  # no PIL: the fuzzers start from nothing
    sys.exit(0)


def picture(w, h, mode="RGB", step=37):
    im = Image.new(mode, (w, h))
    im.putdata([((x * step) % 256, (y * step) % 256, ((x + y) * 11) % 256, 255)[: len(mode)]
                if mode != "P" else (x + y) % 16 for y in range(h) for x in range(w)])
    return im


def save(im, fmt, **kw):
    out = io.BytesIO()
    im.save(out, fmt, **kw)
    return out.getvalue()


def gifs():
    still = save(picture(5, 4, "P"), "GIF")
    frames = [picture(6, 6, "P", s) for s in (3, 5, 7)]
    out = io.BytesIO()
    frames[0].save(out, "GIF", save_all=True, append_images=frames[1:], duration=[40, 80, 120], loop=3,
                   disposal=2, transparency=1)
    interlaced = save(picture(9, 17, "P"), "GIF", interlace=True)
    return {"still.gif": still, "animated.gif": out.getvalue(), "interlaced.gif": interlaced}


def icon(size, step, dib=True):
    # DIB images by default (with their AND mask), PNG ones when asked.
    extra = {"bitmap_format": "bmp"} if dib else {}
    return save(picture(size, size, "RGBA", step), "ICO", sizes=[(size, size)], **extra)


def chunk(ident, data):
    return ident + struct.pack("<I", len(data)) + data + (b"\0" if len(data) & 1 else b"")


def ani():
    frames = [icon(16, s) for s in (3, 9)]
    cursor = bytearray(frames[1])
    cursor[2] = 2  # a cursor: the hot spot in the planes and bit-count words
    struct.pack_into("<HH", cursor, 10, 4, 5)
    frames[1] = bytes(cursor)
    anih = struct.pack("<9I", 36, 2, 3, 16, 16, 32, 1, 10, 3)
    body = (chunk(b"LIST", b"INFO" + chunk(b"INAM", b"Seed\0") + chunk(b"IART", b"Velto\0")) +
            chunk(b"anih", anih) + chunk(b"rate", struct.pack("<3I", 6, 12, 0)) +
            chunk(b"seq ", struct.pack("<3I", 0, 1, 0)) +
            chunk(b"LIST", b"fram" + b"".join(chunk(b"icon", f) for f in frames)))
    return {"seed.ani": chunk(b"RIFF", b"ACON" + body)}


def main():
    corpus = sys.argv[1]
    icons = {"small.ico": icon(16, 5), "large.ico": icon(32, 13), "png.ico": icon(16, 7, dib=False),
             "paletted.ico": save(picture(16, 16, "P"), "ICO", sizes=[(16, 16)], bitmap_format="bmp")}
    seeds = {
        "jv_gif_image_fuzz": gifs(),
        "jv_ani_fuzz": ani(),
        "jv_icon_helpers_fuzz": icons,
        "picture_fuzz": dict(icons, **{"seed.bmp": save(picture(7, 3), "BMP"),
                                       "paletted.bmp": save(picture(5, 5, "P"), "BMP"),
                                       "seed.jpg": save(picture(16, 8), "JPEG", quality=80)}),
    }
    for target, files in seeds.items():
        folder = os.path.join(corpus, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(folder, "seed-" + name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
