#!/usr/bin/env python3
"""Draws the program's icons: a parcel with a zip and an arrow out of it.

Writes icons/app-107.ico (the window's large icon: 16, 20, 24, 32, 48 and
256 pixels) and icons/app-130.grp (the small icon: 16, 20, 24 and 32 pixels)
beside this script: the program is aware of the system's DPI, so Windows asks
for larger images on displays above 96 DPI. Every byte is part of the stub,
so every image is a PNG (RGBA), drawn with 4 x 4 supersampling, and the small
icon has no images of its own: app-130.grp is its icon group resource as
stored, naming the large icon's first four images by their resource numbers
1 to 4 (the numbers windres gives the images of the .rc file's first ICON).
Run it again after changing the drawing and commit both files.
"""
import os
import struct
import zlib

SAMPLES = 4

BOX = (0x1F, 0x6F, 0xB2)
BOX_DARK = (0x12, 0x44, 0x73)
LID = (0x4A, 0x9B, 0xE0)
TOOTH = (0xF2, 0xC1, 0x4E)
ARROW = (0xF5, 0x84, 0x1F)
ARROW_EDGE = (0xA8, 0x4E, 0x05)


def inside_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_triangle(x, y, a, b, c):
    def side(p, q):
        return (x - q[0]) * (p[1] - q[1]) - (p[0] - q[0]) * (y - q[1])
    d1, d2, d3 = side(a, b), side(b, c), side(c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def colour_at(x, y, px):
    """The colour (r, g, b) at unit coordinates (x, y), or None for transparent."""
    edge = 1.0 / px  # about one pixel
    # The arrow, pointing down out of the parcel's front.
    tip = (0.5, 0.97)
    left, right = (0.24, 0.66), (0.76, 0.66)
    if inside_triangle(x, y, left, right, tip):
        inner = inside_triangle(x, y, (left[0] + 1.6 * edge, left[1] + 0.8 * edge),
                                (right[0] - 1.6 * edge, right[1] + 0.8 * edge), (tip[0], tip[1] - 2.2 * edge))
        return ARROW if inner else ARROW_EDGE
    if 0.40 <= x <= 0.60 and 0.50 <= y <= 0.67:
        inner = 0.40 + edge <= x <= 0.60 - edge
        return ARROW if inner else ARROW_EDGE
    # The parcel.
    x0, y0, x1, y1, r = 0.08, 0.10, 0.92, 0.80, 0.10
    if inside_round_rect(x, y, x0, y0, x1, y1, r):
        if not inside_round_rect(x, y, x0 + edge, y0 + edge, x1 - edge, y1 - edge, max(r - edge, 0.01)):
            return BOX_DARK
        # The zip down the middle of the lid.
        if 0.44 <= x <= 0.56 and y <= 0.52:
            tooth = int((y - y0) / 0.06) % 2 == 0
            return TOOTH if tooth else BOX_DARK
        if y <= 0.30:
            return LID
        shade = (y - 0.30) / 0.50
        return tuple(int(BOX[i] + (BOX_DARK[i] - BOX[i]) * 0.6 * shade) for i in range(3))
    return None


def render(px):
    """Rows top to bottom of (r, g, b, a)."""
    rows = []
    for j in range(px):
        row = []
        for i in range(px):
            acc = [0, 0, 0, 0]
            for sj in range(SAMPLES):
                for si in range(SAMPLES):
                    x = (i + (si + 0.5) / SAMPLES) / px
                    y = (j + (sj + 0.5) / SAMPLES) / px
                    c = colour_at(x, y, px)
                    if c is not None:
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        acc[3] += 1
            n = acc[3]
            if n == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((acc[0] // n, acc[1] // n, acc[2] // n, 255 * n // (SAMPLES * SAMPLES)))
        rows.append(row)
    return rows


def png_entry(px):
    """The image as a PNG file: 8-bit RGBA, no interlace, no row filter (the flat colours of the
    drawing compress best without one)."""
    rows = render(px)
    data = zlib.compress(b''.join(b'\0' + bytes(v for pixel in row for v in pixel) for row in rows), 9)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', px, px, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', data) + chunk(b'IEND', b''))


def write_ico(path, sizes):
    """PNG images, which Windows reads since Vista (the program needs Windows 7):
    several times smaller than bitmaps with their masks. Returns the images."""
    images = [png_entry(px) for px in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for px, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', px % 256, px % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, 'wb') as f:
        f.write(out + b''.join(images))
    return images


def write_group(path, sizes, images):
    """An icon group resource (GRPICONDIR) naming images[i] as icon resource i + 1: per image
    the .ico entry's first 12 bytes, then the resource number instead of the file offset."""
    out = struct.pack('<HHH', 0, 1, len(sizes))
    for i, (px, data) in enumerate(zip(sizes, images)):
        out += struct.pack('<BBBBHHIH', px % 256, px % 256, 0, 0, 1, 32, len(data), i + 1)
    with open(path, 'wb') as f:
        f.write(out)


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'icons')
    os.makedirs(here, exist_ok=True)
    # The large icon (also the file's icon in Explorer) at the sizes of 96 to
    # 192 DPI and Explorer's largest view; the small icon, loaded at the
    # system's small-icon size, at 100 % to 200 %.
    large = [16, 20, 24, 32, 48, 256]
    images = write_ico(os.path.join(here, 'app-107.ico'), large)
    write_group(os.path.join(here, 'app-130.grp'), large[:4], images[:4])


if __name__ == '__main__':
    main()
