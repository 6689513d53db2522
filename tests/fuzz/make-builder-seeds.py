#!/usr/bin/env python3
"""Writes the branding seeds of tvx_fuzz_builder_inputs into the folder given:
a settings text, no file names, --version-info lines (one value that fits a
version resource, one repeated past it) and a small .ico of two images (and
one whose images overlap).

usage: make-builder-seeds.py tests/fuzz/seeds/builder_inputs
"""
import os
import struct
import sys


def ico(images, overlap=False):
    """An .ico of the given (width, payload) images, offsets behind the directory."""
    head = struct.pack("<HHH", 0, 1, len(images))
    at = 6 + 16 * len(images)
    entries, data = b"", b""
    for width, payload in images:
        entries += struct.pack("<BBBBHHII", width, width, 0, 0, 1, 32, len(payload), at)
        data += payload
        at += 0 if overlap else len(payload)
    return head + entries + data


def bmp(width):
    return struct.pack("<IiiHHIIiiII", 40, width, 2 * width, 1, 32, 0, 0, 0, 0, 0, 0) + b"\x80" * (4 * width * width)


def main():
    out = sys.argv[1]
    settings = b"[CONFIG]\nTITLE=Seed\n"
    lines = b"CompanyName=Example Ltd\nFileVersion=1.2.3.4\nComments=long *40000\n"
    for name, icon in (("branding", ico([(16, bmp(16)), (32, bmp(32))])),
                       ("branding-overlap", ico([(16, bmp(16)), (16, bmp(16))], overlap=True))):
        with open(os.path.join(out, name), "wb") as f:
            f.write(settings + b"\xff\xff\xff\xff" + lines + b"\xff" + icon)


if __name__ == "__main__":
    main()
