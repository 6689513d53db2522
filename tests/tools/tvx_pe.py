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


def pe_resources(data):
    """The resources of a PE image as {(type, name, language): bytes}, read
    from the resource directory the data directories point at; the checks a
    loader makes on the way (the section holding the directory, offsets
    inside it) raise ValueError."""
    lfanew = struct.unpack_from("<I", data, 0x3C)[0]
    if data[lfanew:lfanew + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    nsections, optsize = struct.unpack_from("<H", data, lfanew + 6)[0], struct.unpack_from("<H", data, lfanew + 20)[0]
    opt = lfanew + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    dirs = opt + (96 if magic == 0x10B else 112)
    rva, size = struct.unpack_from("<II", data, dirs + 8 * 2)
    sections = []
    for i in range(nsections):
        at = opt + optsize + 40 * i
        vsize, va, rawsize, raw = struct.unpack_from("<IIII", data, at + 8)
        sections.append((data[at:at + 8].rstrip(b"\0").decode(), va, vsize, raw, rawsize))
    sec = [s for s in sections if s[1] <= rva < s[1] + max(s[2], s[4])]
    if not sec:
        raise ValueError("the resource directory is in no section")
    _, va, _, raw, rawsize = sec[0]

    def at(r):
        off = raw + r - va
        if not raw <= off < raw + rawsize:
            raise ValueError("resource offset outside its section")
        return off

    base = at(rva)

    def key(word):
        if word & 0x80000000:
            p = base + (word & 0x7FFFFFFF)
            n = struct.unpack_from("<H", data, p)[0]
            return data[p + 2:p + 2 + 2 * n].decode("utf-16-le")
        return word

    out = {}

    def table(off, path):
        named, ids = struct.unpack_from("<HH", data, base + off + 12)
        for i in range(named + ids):
            word, target = struct.unpack_from("<II", data, base + off + 16 + 8 * i)
            if target & 0x80000000:
                table(target & 0x7FFFFFFF, path + [key(word)])
            else:
                drva, dsize = struct.unpack_from("<II", data, base + target)
                p = at(drva)
                out[tuple(path + [key(word)])] = data[p:p + dsize]

    table(0, [])
    return out


def pe_checksum(data):
    """The PE checksum of an image, its own field counted as zero."""
    lfanew = struct.unpack_from("<I", data, 0x3C)[0]
    field = lfanew + 24 + 64
    b = bytearray(data)
    b[field:field + 4] = b"\0\0\0\0"
    if len(b) % 2:
        b.append(0)
    s = 0
    for (w,) in struct.iter_unpack("<H", bytes(b)):
        s += w
        s = (s & 0xFFFF) + (s >> 16)
    s = (s & 0xFFFF) + (s >> 16)
    return s + len(data)


def version_info(blob):
    """A VS_VERSIONINFO resource as (fixed numbers (file MS, LS, product MS, LS), {key: value})."""
    def node(p):
        length, vlen, typ = struct.unpack_from("<HHH", blob, p)
        q = p + 6
        e = blob.index(b"\0\0", q)
        while (e - q) % 2:
            e = blob.index(b"\0\0", e + 1)
        k = blob[q:e].decode("utf-16-le")
        q = (e + 2 + 3) & ~3
        return p, length, vlen, typ, k, q

    p, length, vlen, typ, k, q = node(0)
    if k != "VS_VERSION_INFO":
        raise ValueError("not a version resource")
    sig, _, fms, fls, pms, pls = struct.unpack_from("<IIIIII", blob, q)
    if sig != 0xFEEF04BD:
        raise ValueError("no fixed file information")
    strings = {}
    c = (q + vlen + 3) & ~3
    while c < length:
        _, clen, _, _, ck, cq = node(c)
        if ck == "StringFileInfo":
            t = cq
            while t < c + clen:
                _, tlen, _, _, _, tq = node(t)
                s = tq
                while s < t + tlen:
                    _, slen, svlen, _, sk, sq = node(s)
                    strings[sk] = blob[sq:sq + 2 * svlen].decode("utf-16-le").rstrip("\0")
                    s = (s + slen + 3) & ~3
                t = (t + tlen + 3) & ~3
        c = (c + clen + 3) & ~3
    return (fms, fls, pms, pls), strings
