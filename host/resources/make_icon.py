#!/usr/bin/env python3
"""Draws the program's icon (a grey rock with a quill on a rounded blue tile) as a .ico file with
16, 32 and 48 pixel images, each a 32-bit bitmap with its mask."""
import struct
import sys


def pixel(size, x, y):
    u = (x + 0.5) / size
    v = (y + 0.5) / size  # 0 at the top
    corner = 0.18
    cx = min(max(u, corner), 1 - corner)
    cy = min(max(v, corner), 1 - corner)
    if (u - cx) ** 2 + (v - cy) ** 2 > corner ** 2:
        return (0, 0, 0, 0)
    # quill: a slanted white band from the lower left to the upper right, with a dark nib
    d = (u - 0.25) + (v - 0.80) * 0.9  # distance along the band's normal, roughly
    along = (u - 0.25) * 0.9 - (v - 0.80)
    if abs(d) < 0.07 and 0.0 < along < 0.85:
        return (40, 40, 40, 255) if along < 0.12 else (245, 245, 235, 255)
    # rock: a grey ellipse at the bottom
    if ((u - 0.55) / 0.38) ** 2 + ((v - 0.78) / 0.2) ** 2 < 1:
        shade = 150 - int(60 * v)
        return (shade, shade, shade + 8, 255)
    return (40, 70, 150, 255)


def image(size):
    rows = []
    mask_rows = []
    mask_stride = ((size + 31) // 32) * 4
    for y in reversed(range(size)):  # bitmaps are stored bottom-up
        row = bytearray()
        mask = bytearray(mask_stride)
        for x in range(size):
            r, g, b, a = pixel(size, x, y)
            row += bytes((b, g, r, a))
            if a == 0:
                mask[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(row))
        mask_rows.append(bytes(mask))
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b''.join(rows) + b''.join(mask_rows)


def main(path):
    sizes = (16, 32, 48)
    images = [image(s) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, 'wb') as f:
        f.write(out + b''.join(images))


if __name__ == '__main__':
    main(sys.argv[1])
