#!/usr/bin/env python3
"""Assembles a self-extractor: stub image, the 12-byte marker, a ZIP archive
with absolute offsets whose comment is the settings text (UTF-8 with a
byte-order mark, so it reads the same on every code page).

usage: make-sfx.py --stub STUB.exe --settings SETTINGS.txt -o OUT.exe
                   [--method store|lzma] [-C DIR] [FILE_OR_FOLDER ...]
Entry names are relative to -C DIR (default: the current folder).
"""
import argparse
import os
import sys
import zipfile

MARKER = b"DIZEROZUVER\0"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--stub", required=True)
    ap.add_argument("--settings", required=True)
    ap.add_argument("-o", "--output", required=True)
    ap.add_argument("--method", choices=["store", "lzma"], default="store")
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

    method = zipfile.ZIP_STORED if a.method == "store" else zipfile.ZIP_LZMA
    tmp = a.output + ".part"
    with open(a.stub, "rb") as f:
        stub = f.read()
    with open(tmp, "wb") as f:
        f.write(stub)
        f.write(MARKER)
    # Appending to a file that is no ZIP archive keeps the offsets absolute.
    with zipfile.ZipFile(tmp, "a", compression=method) as z:
        for item in a.inputs:
            full = os.path.join(a.base, item)
            if os.path.isdir(full):
                for root, dirs, files in os.walk(full):
                    dirs.sort()
                    rel = os.path.relpath(root, a.base)
                    z.write(root, rel + "/")
                    for name in sorted(files):
                        p = os.path.join(root, name)
                        z.write(p, os.path.relpath(p, a.base))
            else:
                z.write(full, os.path.relpath(full, a.base))
        z.comment = comment
    os.replace(tmp, a.output)


if __name__ == "__main__":
    main()
