"""Minimal PE images for the tests of tvsfx: the part of a stub that the
payload search reads (DOS header, PE signature, file and optional header,
section table)."""
import struct


def pe_image(sections, magic=0x10B, lfanew=0x80):
    """A minimal PE image with the given (name, raw pointer, raw size) sections."""
    opt = 240 if magic == 0x20B else 224
    header_end = lfanew + 4 + 20 + opt + 40 * len(sections)
    size = max([header_end] + [p + s for _, p, s in sections if s])
    b = bytearray(size)
    b[0:2] = b"MZ"
    struct.pack_into("<i", b, 0x3C, lfanew)
    if 0 <= lfanew <= size - 26:
        b[lfanew:lfanew + 4] = b"PE\0\0"
        struct.pack_into("<HH", b, lfanew + 4, 0x14C, len(sections))
        struct.pack_into("<H", b, lfanew + 24, magic)
        at = lfanew + 24 + opt
        for name, ptr, raw in sections:
            b[at:at + 8] = name.encode().ljust(8, b"\0")[:8]
            struct.pack_into("<II", b, at + 16, raw, ptr)
            at += 40
    return bytes(b)
