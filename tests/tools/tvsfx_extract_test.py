#!/usr/bin/env python3
"""End-to-end tests of `tvsfx list` and `tvsfx extract` on the archives of the
fixture folder (TVX_FIXTURES/extract), natively or, with --wine, the Windows
build under wine.

usage: tvsfx_extract_test.py TVSFX [--wine]
"""
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

from tvx_pe import pe_image

TVSFX = None
WINE = False
FIX = os.path.join(os.environ.get("TVX_FIXTURES", ""), "extract")
PW = "Secret-pass_1"


def win(path):
    return "Z:" + path.replace("/", "\\") if WINE else path


def run(*args, stdin=None):
    cmd = (["wine", TVSFX] if WINE else [TVSFX]) + list(args)
    env = dict(os.environ, WINEDEBUG="-all")
    p = subprocess.run(cmd, capture_output=True, env=env, timeout=300, stdin=subprocess.DEVNULL)
    out = p.stdout.decode("utf-8").replace("\r\n", "\n")
    err = p.stderr.decode("utf-8").replace("\r\n", "\n")
    return p.returncode, out, err


def same_tree(a, b):
    """Lists the differences between two folders (files and their bytes)."""
    diffs = []
    for root, dirs, files in os.walk(a):
        rel = os.path.relpath(root, a)
        for d in dirs:
            if not os.path.isdir(os.path.join(b, rel, d)):
                diffs.append("missing folder " + os.path.join(rel, d))
        for f in files:
            other = os.path.join(b, rel, f)
            if not os.path.isfile(other):
                diffs.append("missing " + os.path.join(rel, f))
            elif not filecmp.cmp(os.path.join(root, f), other, shallow=False):
                diffs.append("differs " + os.path.join(rel, f))
    return diffs


@unittest.skipUnless(os.path.isdir(FIX), "no fixtures (TVX_FIXTURES)")
class ExtractTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tvx-extract-")

    def tearDown(self):
        for root, dirs, files in os.walk(self.dir):
            for f in files:
                os.chmod(os.path.join(root, f), 0o644)
        shutil.rmtree(self.dir, ignore_errors=True)

    def out(self, name="out"):
        return os.path.join(self.dir, name)

    def test_list(self):
        rc, out, err = run("list", win(os.path.join(FIX, "7zz-lzma.zip")))
        self.assertEqual(rc, 0, err)
        lines = out.strip().split("\n")
        with zipfile.ZipFile(os.path.join(FIX, "7zz-lzma.zip")) as z:
            self.assertEqual(len(lines), len(z.infolist()))
        blob = [l for l in lines if l.endswith("docs/deep/er/blob.bin")]
        self.assertEqual(len(blob), 1, out)
        self.assertIn("300000", blob[0])
        notes = [l for l in lines if l.endswith("docs/notes.md")]
        self.assertIn("LZMA", notes[0])  # random data stays stored; text is compressed
        self.assertTrue(any(l.endswith("한글 이름.txt") for l in lines), out)

    def test_extract_each_method_and_cipher(self):
        for name, pw in (("7zz-store.zip", None), ("7zz-lzma.zip", None), ("7zz-xz.zip", None),
                         ("7zz-aes256.zip", PW), ("infozip-crypt.zip", PW), ("python-lzma.zip", None)):
            with self.subTest(name):
                dest = self.out(name)
                args = ["extract", "-o", win(dest)] + (["-p", pw] if pw else []) + [win(os.path.join(FIX, name))]
                rc, out, err = run(*args)
                self.assertEqual(rc, 0, err)
                self.assertEqual(err, "")
                self.assertEqual(same_tree(os.path.join(FIX, "src"), dest) if name != "python-lzma.zip"
                                 else [d for d in same_tree(os.path.join(FIX, "src"), dest)
                                       if "empty-folder" not in d], [])

    def test_encrypted_without_password_fails_each_entry(self):
        rc, out, err = run("extract", "-o", win(self.out()), win(os.path.join(FIX, "7zz-aes128.zip")))
        self.assertEqual(rc, 1)
        lines = err.strip().split("\n")
        self.assertGreaterEqual(len(lines), 5)
        for line in lines:
            self.assertIn("ZEM_ERR_NO_PASSWORD", line)
        self.assertTrue(any("docs/deep/er/blob.bin" in l for l in lines), err)

    def test_wrong_password(self):
        rc, out, err = run("extract", "-o", win(self.out()), "-p", "nope", win(os.path.join(FIX, "7zz-zipcrypto.zip")))
        self.assertEqual(rc, 1)
        self.assertIn("ZEM_ERR_WRONG_PASSWORD", err)

    def test_no_overwrite_keeps_existing_files(self):
        dest = self.out()
        os.makedirs(dest)
        with open(os.path.join(dest, "readme.txt"), "w") as f:
            f.write("mine")
        rc, out, err = run("extract", "--no-overwrite", "-o", win(dest), win(os.path.join(FIX, "7zz-store.zip")))
        self.assertEqual(rc, 0, err)
        with open(os.path.join(dest, "readme.txt")) as f:
            self.assertEqual(f.read(), "mine")
        rc, out, err = run("extract", "-o", win(dest), win(os.path.join(FIX, "7zz-store.zip")))
        self.assertEqual(rc, 0, err)
        self.assertTrue(filecmp.cmp(os.path.join(dest, "readme.txt"), os.path.join(FIX, "src", "readme.txt"),
                                    shallow=False))

    def test_split_set_and_self_extractor(self):
        rc, out, err = run("extract", "-o", win(self.out("split")), win(os.path.join(FIX, "infozip-split.zip")))
        self.assertEqual(rc, 0, err)
        self.assertTrue(filecmp.cmp(os.path.join(self.out("split"), "big.bin"),
                                    os.path.join(FIX, "split-src", "big.bin"), shallow=False))
        sfx = os.path.join(self.dir, "demo.exe")
        with open(sfx, "wb") as f:
            f.write(pe_image([(".text", 0x400, 0x200)]) + b"DIZEROZUVER\0")
        with zipfile.ZipFile(sfx, "a") as z:
            z.writestr("inside/hello.txt", "hello from the payload")
            z.comment = b"\xef\xbb\xbf[CONFIG]\nTITLE=t\n"
        rc, out, err = run("extract", "-o", win(self.out("sfx")), win(sfx))
        self.assertEqual(rc, 0, err)
        with open(os.path.join(self.out("sfx"), "inside", "hello.txt")) as f:
            self.assertEqual(f.read(), "hello from the payload")
        rc, out, err = run("list", win(sfx))
        self.assertEqual(rc, 0, err)
        self.assertIn("inside/hello.txt", out)

    def test_unopenable_files(self):
        rc, out, err = run("extract", "-o", win(self.out()), win(os.path.join(self.dir, "missing.zip")))
        self.assertEqual(rc, 2)
        self.assertIn("ZEM_ERR_OPEN_FILE", err)
        junk = os.path.join(self.dir, "junk.zip")
        with open(junk, "wb") as f:
            f.write(os.urandom(4000))
        rc, out, err = run("list", win(junk))
        self.assertEqual(rc, 2)
        self.assertIn("ZEM_ERR_NOT_ZIP", err)
        self.assertEqual(len(err.strip().split("\n")), 1)


if __name__ == "__main__":
    TVSFX = sys.argv[1]
    WINE = "--wine" in sys.argv[2:]
    unittest.main(argv=[sys.argv[0], "-v"])
