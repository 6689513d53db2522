#!/usr/bin/env python3
"""Assembles a self-extractor: stub image, the 12-byte marker, a ZIP archive
with absolute offsets whose comment is the settings text (UTF-8 with a
byte-order mark, so it reads the same on every code page).

usage: make-sfx.py --stub STUB.exe --settings SETTINGS.txt -o OUT.exe
                   [--method store|deflate|lzma] [-C DIR] [FILE_OR_FOLDER ...]
       make-sfx.py --stub STUB.exe --settings SETTINGS.txt -o OUT.exe --zip ARCHIVE.zip
                   [--split SIZE[,SIZE...]]
Entry names are relative to -C DIR (default: the current folder).
--zip takes an archive made by any tool (7zz, Info-ZIP zip ...): its offsets
are moved behind the stub and its comment is replaced by the settings text;
a warning names every entry whose method the self-extractor cannot extract.
--split cuts the result into continuation volumes: OUT.exe holds the first
SIZE bytes (the stub stays whole in it), OUT.e01 the next SIZE, and so on,
the last volume holding the rest; the archive's disk numbers and offsets are
rewritten to match (each offset counts from the start of its volume).
"""
import argparse
import os
import struct
import sys
import zipfile

MARKER = b"DIZEROZUVER\0"
EOCD_SIG = b"PK\x05\x06"
CENTRAL_SIG = b"PK\x01\x02"
ZIP64_LOCATOR_SIG = b"PK\x06\x07"
ZIP64_EOCD_SIG = b"PK\x06\x06"


def find_eocd(data):
    at = data.rfind(EOCD_SIG, max(0, len(data) - 65557))
    if at < 0:
        sys.exit("make-sfx: no end of central directory record")
    return at


def central_records(data, cd_offset, count):
    """Yields the offset of each central directory record."""
    at = cd_offset
    for _ in range(count):
        if data[at:at + 4] != CENTRAL_SIG:
            sys.exit("make-sfx: the central directory is damaged")
        yield at
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, at + 28)
        at += 46 + name_len + extra_len + comment_len


def zip64_local_offset_field(data, rec):
    """Position of the Zip64 extra field's local header offset, or None."""
    usize, = struct.unpack_from("<I", data, rec + 24)
    csize, = struct.unpack_from("<I", data, rec + 20)
    name_len, extra_len = struct.unpack_from("<HH", data, rec + 28)
    at = rec + 46 + name_len
    end = at + extra_len
    while at + 4 <= end:
        tag, size = struct.unpack_from("<HH", data, at)
        if tag == 1:
            p = at + 4
            p += 8 if usize == 0xFFFFFFFF else 0
            p += 8 if csize == 0xFFFFFFFF else 0
            return p if p + 8 <= at + 4 + size else None
        at += 4 + size
    return None


# What the self-extractor decodes, and names for the methods others write.
STUB_METHODS = {0, 8, 14, 95}
METHOD_NAMES = {1: "Shrink", 6: "Implode", 9: "Deflate64", 12: "bzip2", 93: "Zstandard",
                97: "WavPack", 98: "PPMd"}
AES_EXTRA = 0x9901


def actual_method(data, rec):
    """The method of a central record; for a WinZip AES entry (99), the one its
    extra field names."""
    method, = struct.unpack_from("<H", data, rec + 10)
    if method != 99:
        return method
    name_len, extra_len = struct.unpack_from("<HH", data, rec + 28)
    at = rec + 46 + name_len
    end = at + extra_len
    while at + 4 <= end:
        tag, size = struct.unpack_from("<HH", data, at)
        if tag == AES_EXTRA and size >= 7:
            return struct.unpack_from("<H", data, at + 4 + 5)[0]
        at += 4 + size
    return method


def warn_unsupported(archive):
    """Warns on stderr about every entry the self-extractor cannot extract."""
    data = archive
    eocd = find_eocd(data)
    count, _, cd_offset = struct.unpack_from("<HII", data, eocd + 10)
    if eocd >= 20 and data[eocd - 20:eocd - 16] == ZIP64_LOCATOR_SIG:
        zip64, = struct.unpack_from("<Q", data, eocd - 12)
        if data[zip64:zip64 + 4] == ZIP64_EOCD_SIG:
            count, = struct.unpack_from("<Q", data, zip64 + 32)
            cd_offset, = struct.unpack_from("<Q", data, zip64 + 48)
    for rec in central_records(data, cd_offset, count):
        method = actual_method(data, rec)
        if method in STUB_METHODS:
            continue
        name_len, = struct.unpack_from("<H", data, rec + 28)
        name = bytes(data[rec + 46:rec + 46 + name_len]).decode("utf-8", "replace")
        what = METHOD_NAMES.get(method, "an unknown method")
        print("make-sfx: warning: %s uses %s (method %d), which the self-extractor cannot extract"
              % (name, what, method), file=sys.stderr)


def relocate(archive, shift, comment):
    """The archive with every offset moved up by shift and the comment replaced."""
    data = bytearray(archive)
    eocd = find_eocd(data)
    count, cd_size, cd_offset = struct.unpack_from("<HII", data, eocd + 10)
    zip64 = None
    if eocd >= 20 and data[eocd - 20:eocd - 16] == ZIP64_LOCATOR_SIG:
        zip64, = struct.unpack_from("<Q", data, eocd - 12)
        struct.pack_into("<Q", data, eocd - 12, zip64 + shift)
        if data[zip64:zip64 + 4] != ZIP64_EOCD_SIG:
            sys.exit("make-sfx: the Zip64 end record is damaged")
        count, = struct.unpack_from("<Q", data, zip64 + 32)
        cd_offset, = struct.unpack_from("<Q", data, zip64 + 48)
        struct.pack_into("<Q", data, zip64 + 48, cd_offset + shift)
    for rec in central_records(data, cd_offset, count):
        local, = struct.unpack_from("<I", data, rec + 42)
        if local == 0xFFFFFFFF:
            p = zip64_local_offset_field(data, rec)
            if p is None:
                sys.exit("make-sfx: a Zip64 offset is missing")
            struct.pack_into("<Q", data, p, struct.unpack_from("<Q", data, p)[0] + shift)
        else:
            struct.pack_into("<I", data, rec + 42, local + shift)
    _, _, old_cd = struct.unpack_from("<HII", data, eocd + 10)
    if old_cd != 0xFFFFFFFF:
        struct.pack_into("<I", data, eocd + 16, old_cd + shift)
    del data[eocd + 20:]
    data += struct.pack("<H", len(comment)) + comment
    return bytes(data)


def split(data, sizes):
    """Cuts data into volumes of the given sizes (the last takes the rest),
    rewriting disk numbers and offsets; gives the volumes' bytes."""
    data = bytearray(data)
    starts = [0]
    for s in sizes:
        starts.append(starts[-1] + s)
    if starts[-1] >= len(data):
        sys.exit("make-sfx: the volumes are larger than the self-extractor")
    last = len(starts) - 1

    def where(p):
        d = max(i for i, s in enumerate(starts) if s <= p)
        return d, p - starts[d]

    eocd = find_eocd(data)
    if eocd >= 20 and data[eocd - 20:eocd - 16] == ZIP64_LOCATOR_SIG:
        sys.exit("make-sfx: --split does not take Zip64 archives")
    count, _, cd_offset = struct.unpack_from("<HII", data, eocd + 10)
    for rec in central_records(data, cd_offset, count):
        local, = struct.unpack_from("<I", data, rec + 42)
        disk, off = where(local)
        struct.pack_into("<HH", data, rec + 34, disk, struct.unpack_from("<H", data, rec + 36)[0])
        struct.pack_into("<I", data, rec + 42, off)
    cd_disk, cd_off = where(cd_offset)
    if where(eocd)[0] != last:
        sys.exit("make-sfx: the end record must lie in the last volume")
    struct.pack_into("<HH", data, eocd + 4, last, cd_disk)
    struct.pack_into("<I", data, eocd + 16, cd_off)
    bounds = starts + [len(data)]
    return [bytes(data[bounds[i]:bounds[i + 1]]) for i in range(len(starts))]


def build_zip(path, method, base, inputs):
    with zipfile.ZipFile(path, "a", compression=method) as z:
        for item in inputs:
            full = os.path.join(base, item)
            if os.path.isdir(full):
                for root, dirs, files in os.walk(full):
                    dirs.sort()
                    rel = os.path.relpath(root, base)
                    z.write(root, rel + "/")
                    for name in sorted(files):
                        p = os.path.join(root, name)
                        z.write(p, os.path.relpath(p, base))
            else:
                z.write(full, os.path.relpath(full, base))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--stub", required=True)
    ap.add_argument("--settings", required=True)
    ap.add_argument("-o", "--output", required=True)
    ap.add_argument("--method", choices=["store", "deflate", "lzma"], default="store")
    ap.add_argument("--zip", dest="archive")
    ap.add_argument("--split")
    ap.add_argument("-C", dest="base", default=".")
    ap.add_argument("inputs", nargs="*")
    a = ap.parse_args()

    with open(a.settings, "rb") as f:
        settings = f.read()
    if settings.startswith(b"\xef\xbb\xbf"):
        settings = settings[3:]
    comment = b"\xef\xbb\xbf" + settings
    if len(comment) > 65535:
        sys.exit("make-sfx: the settings text is longer than a ZIP comment can be")

    with open(a.stub, "rb") as f:
        stub = f.read()
    if a.archive:
        with open(a.archive, "rb") as f:
            archive = f.read()
        warn_unsupported(archive)
        data = stub + MARKER + relocate(archive, len(stub) + len(MARKER), comment)
    else:
        method = {"store": zipfile.ZIP_STORED, "deflate": zipfile.ZIP_DEFLATED, "lzma": zipfile.ZIP_LZMA}[a.method]
        tmp = a.output + ".part"
        with open(tmp, "wb") as f:
            f.write(stub)
            f.write(MARKER)
        # Appending to a file that is no ZIP archive keeps the offsets absolute.
        build_zip(tmp, method, a.base, a.inputs)
        with zipfile.ZipFile(tmp, "a") as z:
            z.comment = comment
        with open(tmp, "rb") as f:
            data = f.read()
        os.remove(tmp)

    volumes = [data]
    if a.split:
        sizes = [int(s) for s in a.split.split(",")]
        if sizes[0] < len(stub) + len(MARKER):
            sys.exit("make-sfx: the first volume must hold the whole stub and the marker")
        volumes = split(data, sizes)
    stem = a.output[:-4] if a.output.lower().endswith(".exe") else a.output
    for i, v in enumerate(volumes):
        name = a.output if i == 0 else "%s.e%02d" % (stem, i)
        with open(name + ".part", "wb") as f:
            f.write(v)
        os.replace(name + ".part", name)


if __name__ == "__main__":
    main()
