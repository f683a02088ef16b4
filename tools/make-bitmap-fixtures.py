#!/usr/bin/env python3
"""Writes the .bmp fixtures of the bitmap loader tests (tests/data/bitmaps/).

Written from the file format alone, without any imaging library, so that the
loader is checked against an independent writer. Every good picture is 5 x 3
pixels; pixel (x, y) counted from the top-left corner has the palette index
(x + 2 * y) % colours, and a 24-bit pixel the colour (B, G, R) =
(10 * x, 20 * y, 30 + x + y).
Run: python3 tools/make-bitmap-fixtures.py [output directory]
"""
import os
import struct
import sys

WIDTH, HEIGHT = 5, 3


def stride(bits):
    return ((WIDTH * bits + 31) // 32) * 4


def pack_row(indices, bits):
    out = bytearray()
    if bits == 8:
        out.extend(indices)
    else:
        per = 8 // bits
        for start in range(0, len(indices), per):
            byte = 0
            for k, v in enumerate(indices[start:start + per]):
                byte |= v << (8 - bits * (k + 1))
            out.append(byte)
    out.extend(b"\0" * (stride(bits) - len(out)))
    return bytes(out)


def pixel_rows(bits, colours, top_down):
    rows = []
    for y in range(HEIGHT):
        if bits == 24:
            row = bytearray()
            for x in range(WIDTH):
                row.extend((10 * x, 20 * y, 30 + x + y))
            row.extend(b"\0" * (stride(24) - len(row)))
            rows.append(bytes(row))
        else:
            rows.append(pack_row([(x + 2 * y) % colours for x in range(WIDTH)], bits))
    # Bottom-up files store the last row first.
    return b"".join(rows if top_down else reversed(rows))


def palette(colours):
    return b"".join(struct.pack("<BBBB", (7 * i) % 256, (11 * i) % 256, (13 * i) % 256, 0)
                    for i in range(colours))


def bitmap(bits, clr_used=0, top_down=False, header_size=40, gap=0):
    colours = 0 if bits == 24 else (clr_used or (1 << bits))
    table = palette(colours)
    pixels = pixel_rows(bits, colours or 1, top_down)
    info = struct.pack("<IiiHHIIiiII", header_size, WIDTH, -HEIGHT if top_down else HEIGHT, 1,
                       bits, 0, len(pixels), 2835, 2835, clr_used, 0)
    info += b"\0" * (header_size - 40)
    offset = 14 + len(info) + len(table) + gap
    size = offset + len(pixels)
    head = struct.pack("<2sIHHI", b"BM", size, 0, 0, offset)
    return bytearray(head + info + table + b"\0" * gap + pixels)


GOOD = {
    "mono_1bit.bmp": dict(bits=1),
    "mono_1bit_clrused.bmp": dict(bits=1, clr_used=2),
    "sixteen_4bit.bmp": dict(bits=4),
    "short_table_4bit.bmp": dict(bits=4, clr_used=5),
    "indexed_8bit.bmp": dict(bits=8),
    "short_table_8bit.bmp": dict(bits=8, clr_used=3),
    "true_24bit.bmp": dict(bits=24),
    "top_down_24bit.bmp": dict(bits=24, top_down=True),
    "v5_header_8bit.bmp": dict(bits=8, clr_used=4, header_size=124),
    "gap_before_bits_4bit.bmp": dict(bits=4, gap=6),
}


def damaged():
    files = {}
    files["bad_truncated_bits.bmp"] = bitmap(8)[:-5]
    b = bitmap(8)
    struct.pack_into("<I", b, 10, len(b) + 100)  # bits offset past the end
    files["bad_offset_past_end.bmp"] = b
    b = bitmap(8)
    struct.pack_into("<I", b, 10, 20)  # bits offset inside the headers
    files["bad_offset_in_header.bmp"] = b
    b = bitmap(4)
    struct.pack_into("<I", b, 14 + 32, 4096)  # more colours than 4 bits hold
    files["bad_colour_count.bmp"] = b
    b = bitmap(24)
    struct.pack_into("<i", b, 14 + 4, 1 << 30)  # width far beyond the file
    files["bad_huge_width.bmp"] = b
    b = bitmap(24)
    struct.pack_into("<i", b, 14 + 4, 0)
    files["bad_zero_width.bmp"] = b
    b = bitmap(24)
    struct.pack_into("<H", b, 14 + 14, 16)
    files["bad_16bit.bmp"] = b
    b = bitmap(8)
    b[0:2] = b"XX"
    files["bad_magic.bmp"] = b
    files["bad_short_header.bmp"] = bitmap(8)[:30]
    b = bitmap(8)
    struct.pack_into("<I", b, 14, 0xFFFFFFF0)  # information header size
    files["bad_header_size.bmp"] = b
    return files


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "tests", "data", "bitmaps")
    os.makedirs(out, exist_ok=True)
    for name, args in GOOD.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(bitmap(**args))
    for name, data in damaged().items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    with open(os.path.join(out, "picture.gif"), "wb") as f:
        f.write(b"GIF89a")


if __name__ == "__main__":
    main()
