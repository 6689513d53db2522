#!/usr/bin/env python3
"""Seeds for tvx_fuzz_deflate in the folder given: each the declared size (4
bytes, little-endian) and a raw Deflate stream, made by zlib: an empty
stream, stored, fixed and dynamic Huffman blocks, and one whose declared size
is smaller than what it inflates to."""
import os
import struct
import sys
import zlib


def raw(data, level):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


out = sys.argv[1]
os.makedirs(out, exist_ok=True)
text = b"".join(b"line %d of some text\n" % i for i in range(400))
seeds = {
    "empty": (0, raw(b"", 6)),
    "stored": (len(text), raw(text, 0)),
    "fixed": (11, raw(b"hello world", 1)),
    "dynamic": (len(text), raw(text, 9)),
    "size-too-small": (100, raw(text, 6)),
}
for name, (size, data) in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(struct.pack("<I", size) + data)
