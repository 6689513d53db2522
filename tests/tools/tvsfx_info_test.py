#!/usr/bin/env python3
"""End-to-end tests of `tvsfx info` on real files: self-extractors, plain
zips made by Info-ZIP and Python, and broken input.

usage: tvsfx_info_test.py TVSFX [--wine]
With --wine, TVSFX is the Windows build and runs under wine.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

from tvx_pe import pe_image
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import tvx_env  # noqa: E402

tvx_env.require_programs("zip")

TVSFX = None
WINE = False
MARKER = b"DIZEROZUVER\0"


def run(path):
    if WINE:
        cmd = ["wine", TVSFX, "info", "Z:" + path.replace("/", "\\")]
    else:
        cmd = [TVSFX, "info", path]
    env = dict(os.environ, WINEDEBUG="-all")
    p = subprocess.run(cmd, capture_output=True, env=env, timeout=120)
    # Windows text output ends its lines with CR LF.
    out = p.stdout.decode("utf-8").replace("\r\n", "\n")
    err = p.stderr.decode("utf-8").replace("\r\n", "\n")
    return p.returncode, out, err


SETTINGS = ("[CONFIG]\nTITLE=데모 Demo\nTARGET=%TEMP%\\demo\nAUTOCLOSE=1\n"
            "[LANG]\nBTN_EXTRACT=압축 풀기\nMB_OK=OK\n")


class InfoTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tvx-info-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def sfx(self, name, image, comment, marker=MARKER):
        p = self.write(name, image + marker)
        with zipfile.ZipFile(p, "a") as z:
            z.writestr("readme.txt", "hello")
            z.writestr("docs/안내.txt", "안녕하세요")
            z.comment = comment
        return p

    def test_self_extractor_with_settings(self):
        image = pe_image([(".text", 0x400, 0x800), (".rsrc", 0xC00, 0x200)])
        p = self.sfx("demo.exe", image, b"\xef\xbb\xbf" + SETTINGS.encode())
        rc, out, err = run(p)
        self.assertEqual(rc, 0, err)
        self.assertIn("image end: 3584\n", out)
        self.assertIn("marker: present at 3584\n", out)
        self.assertIn("archive base: 3596\n", out)
        self.assertIn("zip64 locator: none\n", out)
        self.assertIn("setting: [CONFIG] TITLE = 데모 Demo\n", out)
        self.assertIn("setting: [CONFIG] TARGET = %TEMP%\\demo\n", out)
        self.assertIn("setting: [LANG] BTN_EXTRACT = 압축 풀기\n", out)
        self.assertEqual(err, "")

    def test_pe32_plus_and_missing_marker(self):
        image = pe_image([(".text", 0x400, 0x200)], magic=0x20B)
        p = self.sfx("nomarker.exe", image, b"[CONFIG]\nTITLE=x\n", marker=b"NOTAMARKER!\0")
        rc, out, err = run(p)
        self.assertEqual(rc, 0, err)
        self.assertIn("image end: 1536\n", out)
        self.assertIn("marker: absent\n", out)
        self.assertIn("setting: [CONFIG] TITLE = x\n", out)

    def test_plain_zip_by_info_zip(self):
        self.write("a.txt", b"a")
        z = self.path("plain.zip")
        subprocess.run(["zip", "-q", z, "a.txt"], cwd=self.dir, check=True)
        subprocess.run(["zip", "-q", "-z", z], input=b"no settings here", cwd=self.dir, check=True)
        rc, out, err = run(z)
        self.assertEqual(rc, 0, err)
        self.assertIn("image: not a PE image\n", out)
        self.assertIn("archive base: 0\n", out)
        self.assertIn("comment:\nno settings here\ncomment end\n", out)
        self.assertIn("settings: none\n", out)

    def test_zip64_records(self):
        z = self.path("many.zip")
        with zipfile.ZipFile(z, "w") as f:
            for i in range(65536):
                f.writestr("f%05d" % i, b"")
        rc, out, err = run(z)
        self.assertEqual(rc, 0, err)
        self.assertRegex(out, r"zip64 locator: at \d+")
        self.assertIn("entries 65536 of 65536", out)
        self.assertIn("comment: none\n", out)

    def broken(self, name, data, expect):
        p = self.write(name, data)
        rc, out, err = run(p)
        self.assertEqual(rc, 2, out + err)
        lines = err.strip().split("\n")
        self.assertEqual(len(lines), 1, err)
        self.assertIn(expect, err)
        return out

    def test_broken_inputs(self):
        self.broken("empty.bin", b"", "no ZIP end record")
        self.broken("noise.bin", bytes((i * 37 + 11) % 251 for i in range(100000)), "no ZIP end record")
        good = self.sfx("good.exe", pe_image([(".text", 0x400, 0x200)]), b"x" * 10)
        with open(good, "rb") as f:
            data = f.read()
        self.broken("cut.exe", data[:-6], "ZEM_ERR_END_RECORD")
        z = self.path("big-comment.zip")
        with zipfile.ZipFile(z, "w") as f:
            f.writestr("a", "a")
            f.comment = b"c" * 65514
        with open(z, "rb") as f:
            self.broken("big-comment2.zip", f.read(), "no ZIP end record")
        # A split archive's last disk without its other volumes.
        rec = struct.pack("<IHHHHIIH", 0x06054B50, 3, 3, 0, 0, 0, 0, 0)
        self.broken("lastdisk.zip", rec, "ZEM_ERR_MISSING_VOLUME")

    def test_absurd_images_still_read(self):
        for lfanew in (-1000, 0x7FFFFFF0, 3):
            img = bytearray(pe_image([(".text", 0x400, 0x200)]))
            struct.pack_into("<i", img, 0x3C, lfanew)
            p = self.sfx("odd.exe", bytes(img), b"[CONFIG]\nTITLE=odd\n")
            rc, out, err = run(p)
            self.assertEqual(rc, 0, err)
            self.assertIn("image: not a PE image\n", out)
            self.assertIn("setting: [CONFIG] TITLE = odd\n", out)

    def test_missing_file(self):
        rc, out, err = run(self.path("does-not-exist.zip"))
        self.assertEqual(rc, 2)
        self.assertEqual(out, "")
        self.assertIn("cannot open: ", err)
        self.assertIn(" (ZEM_ERR_OPEN_FILE)", err)
        self.assertNotIn("system error", err)


if __name__ == "__main__":
    TVSFX = sys.argv[1]
    WINE = "--wine" in sys.argv[2:]
    unittest.main(argv=[sys.argv[0], "-v"])
